// Findings, the description of a call, and the reading of arrays back.
#include "report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

// Turns failed checks into a report and an abort, and reads mxArrays back as text or comparable
// values. The driver fills g_call before it runs a plug-in; Require and CheckError hand a mismatch
// to Finding, which prints g_call with it. Describe, Units and Hex produce the printable forms,
// while the array predicates and readers only answer and leave the reporting to their caller. Fold
// works on path text alone and touches no file.
std::string g_call;

namespace {
void (*g_beforeAbort)() = nullptr;
}

void SetBeforeAbort(void (*hook)()) { g_beforeAbort = hook; }

void Finding(const std::string& what)
{
    fprintf(stderr, "\nFINDING: %s\n  call: %s\n", what.c_str(), g_call.c_str());
    fflush(stderr);
    if (g_beforeAbort != nullptr)
        g_beforeAbort();
    abort();
}

// The caller builds the message before ok is tested, so its expression must be valid on success
// too.
void Require(bool ok, const std::string& what)
{
    if (!ok)
        Finding(what);
}

std::string Hex(uint64_t v)
{
    char b[24];
    snprintf(b, sizeof b, "%llx", (unsigned long long)v);
    return b;
}

// Indexed by mxClassID, so the order must follow that enum; Describe prints "?" for a class past
// the end.
const char* const kClassNames[] = {"unknown", "cell",   "struct", "logical", "char",   "void",
                                   "double",  "single", "int8",   "uint8",   "int16",  "uint16",
                                   "int32",   "uint32", "int64",  "uint64",  "function_handle"};

std::string Units(const mxChar* c, size_t n)
{
    std::string s = "'";
    for (size_t i = 0; i < n && i < 48; i++) {
        unsigned u = c[i];
        if (u >= 0x20 && u < 0x7F && u != '\\')
            s += (char)u;
        else
            s += "\\u" + Hex(u);
    }
    if (n > 48)
        s += "...(" + std::to_string(n) + " units)";
    return s + "'";
}

// Cells are opened at depths 0 to 2; a cell at depth 3 shows only class and size, which bounds the
// recursion. Long arrays are cut without a mark, but the dimensions still tell the full size.
std::string Describe(const mxArray* a, int depth)
{
    if (a == nullptr)
        return "<unassigned>";
    mxClassID cls = mxGetClassID(a);
    std::string s = cls <= mxFUNCTION_CLASS ? kClassNames[cls] : "?";
    if (mxIsSparse(a))
        s += " sparse";
    if (mxIsComplex(a))
        s += " complex";
    s += "[";
    const mwSize* d = mxGetDimensions(a);
    for (mwSize i = 0; i < mxGetNumberOfDimensions(a); i++)
        s += (i ? "x" : "") + std::to_string(d[i]);
    s += "]";
    size_t n = mxGetNumberOfElements(a);
    if (cls == mxCHAR_CLASS)
        return s + Units(mxGetChars(a), n);
    if (cls == mxCELL_CLASS && depth < 3) {
        s += "{";
        for (size_t i = 0; i < n && i < 8; i++)
            s += (i ? ", " : "") + Describe(mxGetCell(a, i), depth + 1);
        return s + "}";
    }
    if (cls == mxSTRUCT_CLASS || cls == mxCELL_CLASS || cls == mxFUNCTION_CLASS)
        return s;
    // The last column offset of a sparse array is its count of stored elements, which can be far
    // below rows times columns.
    size_t stored = mxIsSparse(a) ? mxGetJc(a)[mxGetN(a)] : n;
    size_t size = mxGetElementSize(a);
    const uint8_t* re = static_cast<const uint8_t*>(mxGetData(a));
    s += "(";
    for (size_t i = 0; i < stored && i < 12; i++) {
        // Zeroed first because narrow classes fill only the low bytes: an int8 of -1 prints as
        // 0xff, not sign-extended.
        uint64_t v = 0;
        memcpy(&v, re + i * size, size);
        if (cls == mxDOUBLE_CLASS) {
            double x;
            memcpy(&x, &v, 8);
            char b[40];
            // 17 digits identify a double exactly, as 9 do a single, so values differing in the
            // last bit print differently.
            snprintf(b, sizeof b, "%.17g", x);
            s += (i ? " " : "") + std::string(b);
        } else if (cls == mxSINGLE_CLASS) {
            float x;
            memcpy(&x, &v, 4);
            char b[40];
            snprintf(b, sizeof b, "%.9g", (double)x);
            s += (i ? " " : "") + std::string(b);
        } else {
            s += (i ? " 0x" : "0x") + Hex(v);
        }
    }
    if (mxIsSparse(a)) {
        s += " | ir";
        for (size_t i = 0; i < stored && i < 12; i++)
            s += " " + std::to_string(mxGetIr(a)[i]);
    }
    return s + ")";
}

bool IsChar(const mxArray* a) { return mxGetClassID(a) == mxCHAR_CLASS; }

// Keeps NULs and runs in column order, whatever the shape.
Text TextOf(const mxArray* a)
{
    size_t n = mxGetNumberOfElements(a);
    const mxChar* c = mxGetChars(a);
    Text t;
    for (size_t i = 0; i < n; i++)
        t.push_back((char16_t)c[i]);
    return t;
}

// The null test must stay first: an unassigned output gives false here.
bool IsReal2D(const mxArray* a, mxClassID cls, mwSize rows, mwSize cols)
{
    return a != nullptr && mxGetClassID(a) == cls && !mxIsComplex(a) && !mxIsSparse(a) &&
           mxGetNumberOfDimensions(a) == 2 && mxGetDimensions(a)[0] == rows &&
           mxGetDimensions(a)[1] == cols;
}

// On false, value is left as it was.
bool LogicalScalar(const mxArray* a, bool* value)
{
    if (!IsReal2D(a, mxLOGICAL_CLASS, 1, 1))
        return false;
    *value = static_cast<const mxLogical*>(mxGetData(a))[0] != 0;
    return true;
}

bool DoubleScalar(const mxArray* a, double* value)
{
    if (!IsReal2D(a, mxDOUBLE_CLASS, 1, 1))
        return false;
    *value = mxGetPr(a)[0];
    return true;
}

bool CharRow(const mxArray* a, const Text& expected)
{
    if (expected.empty())  // an empty text may be 0x0 or 1x0
        return a != nullptr && IsChar(a) && mxGetNumberOfElements(a) == 0;
    // The shape is tested first, so a column with the right units fails.
    return IsReal2D(a, mxCHAR_CLASS, 1, expected.size()) && TextOf(a) == expected;
}

Text Ascii(const char* s)
{
    Text t;
    // Without the unsigned step a byte such as 0xE9 could widen to 0xFFE9.
    for (; *s; ++s)
        t.push_back((char16_t)(unsigned char)*s);
    return t;
}

// Needs a char array with at least one element.
unsigned FirstUnit(const mxArray* a) { return mxGetChars(a)[0]; }

bool HasNul(const mxArray* name) { return IsChar(name) && TextOf(name).find(u'\0') != Text::npos; }

Expect Error(const char* fn, const char* mnemonic, const std::string& message)
{
    Expect e;
    e.error = true;
    e.id = std::string("Vantrel:") + fn + ":" + mnemonic;
    e.message = message;
    return e;
}

// PackRow alone heads its messages with its bare name.
std::string Head(const char* fn)
{
    if (strcmp(fn, "PackRow") == 0)
        return "PackRow: ";
    return std::string("*** ") + fn + "[mex]: ";
}

// Does not look at e.error; call it only where an error is expected.
void CheckError(const Expect& e, const host::CallResult& r)
{
    Require(r.raised, "expected the error " + e.id + ", but the call returned");
    Require(r.id == e.id, "expected the error " + e.id + ", got " + r.id + ": " + r.message);
    Require(e.message.empty() || r.message == e.message,
            "expected the message \"" + e.message + "\", got \"" + r.message + "\"");
}

// Allowed in place of any answer while an allocation is made to fail.
bool NoMemory(const char* fn, const host::CallResult& r)
{
    // Whether an allocation was really made to fail is for the caller to test.
    return r.raised && r.id == std::string("Vantrel:") + fn + ":NoMemory";
}

// Keeps a stack of parts that ".." pops: "/a/./b/../c/" leaves a and c, giving "/a/c/". At the
// root ".." has no effect.
Text Fold(const Text& path)
{
    std::vector<Text> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == u'/')
            i++;
        size_t start = i;
        while (i < path.size() && path[i] != u'/')
            i++;
        Text part = path.substr(start, i - start);
        if (part.empty() || part == u".")
            continue;
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    Text out;
    for (const Text& p : parts)
        out += u"/" + p;
    // Also catches an empty path, on which back() below would be undefined.
    if (out.empty())
        return u"/";
    if (path.back() == u'/')
        out += u"/";
    return out;
}

}  // namespace fuzz
