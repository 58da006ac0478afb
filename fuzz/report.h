// Findings and the reading of arrays, shared by the driver and the checks.
// A finding prints the call being made and aborts, so that the driver keeps
// the input.
#ifndef VANTREL_FUZZ_REPORT_H
#define VANTREL_FUZZ_REPORT_H

#include "../host/loader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

typedef std::u16string Text;

extern std::string g_call;  // the call being made, for the report

// Run by a finding after its report and before the abort, which runs no exit
// handler: the driver sets what must not outlive the process (its sandbox,
// the input kept).
void SetBeforeAbort(void (*hook)());
[[noreturn]] void Finding(const std::string& what);
void Require(bool ok, const std::string& what);

std::string Hex(uint64_t v);
std::string Units(const mxChar* c, size_t n);
std::string Describe(const mxArray* a, int depth = 0);
extern const char* const kClassNames[];

// Reading arrays back.
bool IsChar(const mxArray* a);
Text TextOf(const mxArray* a);
Text Ascii(const char* s);
bool IsReal2D(const mxArray* a, mxClassID cls, mwSize rows, mwSize cols);
bool LogicalScalar(const mxArray* a, bool* value);
bool DoubleScalar(const mxArray* a, double* value);
bool CharRow(const mxArray* a, const Text& expected);  // an empty text may be 0x0 or 1x0
unsigned FirstUnit(const mxArray* a);
bool HasNul(const mxArray* name);

// The value of element i of a real array, as the class stores it; sparse
// double and logical arrays read as the dense arrays they stand for.
template <typename T>
std::vector<T> Dense(const mxArray* a)
{
    size_t n = mxGetNumberOfElements(a);
    std::vector<T> v(n, T(0));
    const T* data = static_cast<const T*>(mxGetData(a));
    if (!mxIsSparse(a)) {
        for (size_t i = 0; i < n; i++)
            v[i] = data[i];
        return v;
    }
    size_t rows = mxGetM(a), cols = mxGetN(a);
    for (size_t c = 0; c < cols; c++)
        for (mwIndex k = mxGetJc(a)[c]; k < mxGetJc(a)[c + 1]; k++)
            v[c * rows + mxGetIr(a)[k]] = data[k];
    return v;
}

// What a call must give: an error (identifier and, where known, message).
struct Expect {
    bool error = false;
    std::string id, message;  // message empty: any
};

Expect Error(const char* fn, const char* mnemonic, const std::string& message);
std::string Head(const char* fn);  // "*** fn[mex]: ", "PackRow: "
void CheckError(const Expect& e, const host::CallResult& r);

// Allowed in place of any answer while an allocation is made to fail.
bool NoMemory(const char* fn, const host::CallResult& r);

// The lexical fold of an absolute path: no empty, "." or ".." parts; a
// trailing slash kept.
Text Fold(const Text& path);

}  // namespace fuzz

#endif  // VANTREL_FUZZ_REPORT_H
