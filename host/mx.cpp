// The stand-in libmx: MATLAB arrays and memory as a strict test host keeps
// them. Everything a call takes is recorded, so that the loader can report
// leaks after a normal return and reclaim it all after a raised error.
#include "host_control.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

struct mxArray_tag {
    mxClassID cls = mxUNKNOWN_CLASS;
    std::vector<mwSize> dims;
    bool complex = false;
    bool sparse = false;
    size_t elementSize = 0;
    void* re = nullptr;  // values (all elements, or nzmax stored ones when sparse)
    void* im = nullptr;
    mwIndex* ir = nullptr;
    mwIndex* jc = nullptr;
    mwSize nzmax = 0;
    std::vector<mxArray*> items;       // cells, or struct fields element by element
    std::vector<std::string> fields;   // struct field names
    bool madeInCall = false;
    // MATLAB's string class: no fixed class ID, and elements that no accessor
    // but mexCallMATLAB reads. `re` then holds bytes of a pattern, so that a
    // plug-in reading them as chars gets nonsense.
    bool isString = false;
    struct StringElements* strings = nullptr;  // a string array's elements, else none
};

// A string array's elements, apart from the array so that every other array
// stays as small as it was.
struct StringElements {
    std::vector<std::u16string> texts;  // element by element; unused where missing
    std::vector<char> missing;          // 1 where the element is <missing>
};

namespace {

std::set<mxArray*> g_arrays;               // every live array
std::set<mxArray*> g_callArrays;           // live arrays made during the current call
// A live mxMalloc block: whether a call took it, its size, past which a
// canary stands, and where the system's allocation that holds it begins.
struct Block {
    bool inCall;
    size_t size;
    void* raw;
};
std::map<void*, Block> g_blocks;
bool g_inCall = false;
bool g_brokenNaN = false;
int g_failAllocation = 0;
int g_fillBlocks = 1;  // vhost_fill_blocks: 1 earlier bytes, 2 0xA5, 0 none
// The bytes of the block freed last (its first kKeptBytes), which a new
// block holds as a real host's reused memory would.
std::vector<unsigned char> g_freedBytes;
// Allocations counted since the call began; it advances only while g_failAllocation is set.
int g_allocationCount = 0;
// Runs parallel to g_inputs: entry i is the image of input i as it was before the call.
std::vector<std::string> g_inputSnapshots;
std::vector<const mxArray*> g_inputs;
// Each fault ends in a newline, since the loader splits the text into lines. The functions that
// end a call return this string's own buffer, so it is cleared when the next call begins and not
// when one ends.
std::string g_faults;

// The product of the dimensions, so a single zero empties the array: 3 by 0 by 2 has 0 elements.
size_t NumberOfElements(const mxArray* a)
{
    size_t n = 1;
    for (mwSize d : a->dims)
        n *= d;
    return n;
}

size_t ClassElementSize(mxClassID cls)
{
    switch (cls) {
    case mxLOGICAL_CLASS: case mxINT8_CLASS: case mxUINT8_CLASS: return 1;
    case mxCHAR_CLASS: case mxINT16_CLASS: case mxUINT16_CLASS: return 2;
    case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
    case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxCELL_CLASS: case mxSTRUCT_CLASS: return sizeof(mxArray*);
    default: return 0;
    }
}

// The range test needs the class numbers from double to uint64 to be consecutive, the same order
// kClassNames relies on.
bool IsValueClass(mxClassID cls)
{
    return cls == mxLOGICAL_CLASS || cls == mxCHAR_CLASS ||
           (cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS);
}

// Values are allocated to their exact size and an empty array has none, so
// that a plug-in reading beyond its data is caught by the memory checkers.
void* NewValues(size_t bytes)
{
    return bytes == 0 ? nullptr : std::calloc(bytes, 1);
}

// Makes the bare record without values and registers it; the caller attaches the storage its class
// needs. Arrays made during a call also go into g_callArrays, the set by which the end of the call
// finds leaks and what to free.
mxArray* NewArray(mxClassID cls, mwSize ndim, const mwSize* dims)
{
    mxArray* a = new mxArray_tag;
    a->cls = cls;
    a->elementSize = ClassElementSize(cls);
    for (mwSize i = 0; i < ndim; ++i)
        a->dims.push_back(dims[i]);
    // Every array has at least two dimensions, which mxGetM and the sparse code count on: a single
    // 5 becomes 5 by 1, and no dimensions at all become 0 by 1.
    while (a->dims.size() < 2)
        a->dims.push_back(a->dims.empty() ? 0 : 1);
    // Trailing singleton dimensions beyond the second are dropped, as MATLAB does.
    while (a->dims.size() > 2 && a->dims.back() == 1)
        a->dims.pop_back();
    a->madeInCall = g_inCall;
    g_arrays.insert(a);
    if (g_inCall)
        g_callArrays.insert(a);
    return a;
}

mxArray* NewValueArray(mxClassID cls, mwSize ndim, const mwSize* dims, mxComplexity flag)
{
    // Cells, structs and function handles are refused before anything is registered, so a null
    // answer leaves nothing to clean up.
    if (!IsValueClass(cls))
        return nullptr;
    mxArray* a = NewArray(cls, ndim, dims);
    size_t bytes = NumberOfElements(a) * a->elementSize;
    a->re = NewValues(bytes);
    // The complex flag is ignored for logical and char arrays, which stay real.
    if (flag == mxCOMPLEX && cls != mxLOGICAL_CLASS && cls != mxCHAR_CLASS) {
        a->complex = true;
        a->im = NewValues(bytes);
    }
    return a;
}

// Frees the array's own storage, not the arrays it holds.
void FreeShallow(mxArray* a)
{
    std::free(a->re);
    std::free(a->im);
    std::free(a->ir);
    std::free(a->jc);
    delete a->strings;
    g_arrays.erase(a);
    g_callArrays.erase(a);
    delete a;
}

// Frees an array with everything it holds. Null and pointers not in g_arrays are passed over, so
// an array held in two cells is freed once and not twice.
void DestroyDeep(mxArray* a)
{
    if (a == nullptr || g_arrays.count(a) == 0)
        return;
    // Copied because FreeShallow deletes the array that owns the list. As the array has left the
    // register before its items are visited, an array that holds itself ends the recursion too.
    std::vector<mxArray*> items = a->items;
    FreeShallow(a);
    for (mxArray* item : items)
        DestroyDeep(item);
}

// Looks the pointer up without reading through it, so it may be asked about an array already
// freed.
bool Live(const mxArray* a)
{
    return a != nullptr && g_arrays.count(const_cast<mxArray*>(a)) != 0;
}

void AppendBytes(std::string& out, const void* p, size_t n)
{
    if (p != nullptr && n != 0)
        out.append(static_cast<const char*>(p), n);
}

// Everything an input holds, so that a change anywhere in it shows.
void Snapshot(const mxArray* a, std::string& out)
{
    if (a == nullptr) {
        out += "<null>";
        return;
    }
    out += std::to_string(a->cls) + (a->complex ? "c" : "r") + (a->sparse ? "s" : "f") + "[";
    for (mwSize d : a->dims)
        out += std::to_string(d) + ",";
    out += "]";
    size_t values = a->sparse ? a->nzmax : NumberOfElements(a);
    AppendBytes(out, a->re, values * a->elementSize);
    AppendBytes(out, a->im, values * a->elementSize);
    if (a->sparse) {
        AppendBytes(out, a->ir, a->nzmax * sizeof(mwIndex));
        AppendBytes(out, a->jc, (a->dims[1] + 1) * sizeof(mwIndex));
    }
    for (const std::string& f : a->fields)
        out += f + ";";
    for (size_t i = 0; a->isString && i < a->strings->texts.size(); ++i) {
        out += a->strings->missing[i] ? "<missing>" : "\"";
        const std::u16string& t = a->strings->texts[i];
        AppendBytes(out, t.data(), t.size() * sizeof(char16_t));
    }
    for (const mxArray* item : a->items) {
        out += "{";
        AppendBytes(out, &item, sizeof item);
        Snapshot(item, out);
        out += "}";
    }
}

// Collects an array and all it holds. The insert into seen fails on a second visit, which ends the
// walk at shared items and at cycles.
void MarkReachable(const mxArray* a, std::set<const mxArray*>& seen)
{
    if (a == nullptr || !seen.insert(a).second)
        return;
    for (const mxArray* item : a->items)
        MarkReachable(item, seen);
}

// Bytes of a known pattern after every block: a write just past the end
// (a terminating zero one unit too far) is found when the block is freed or
// the call ends, on every build, not only under a sanitizer.
const size_t kCanaryBytes = 16;
const unsigned char kCanary = 0xC5;

// The block must have been allocated with kCanaryBytes more than n; the canary begins right at
// byte n, without padding, so that even one byte too many hits it.
void SetCanary(void* p, size_t n) { std::memset((char*)p + n, kCanary, kCanaryBytes); }

// Records a fault when the canary of a block was overwritten.
void CheckCanary(const void* p, size_t n)
{
    const unsigned char* c = (const unsigned char*)p + n;
    for (size_t i = 0; i < kCanaryBytes; ++i) {
        if (c[i] != kCanary) {
            // Bytes are counted from 0: in a block of 10 bytes, the first byte past the end is
            // byte 10. One fault per block is enough, so the scan stops at the first changed byte.
            g_faults += "a write past the end of an mxMalloc block of " + std::to_string(n) +
                        " bytes, at byte " + std::to_string(n + i) + "\n";
            return;
        }
    }
}

// Every block starts 16 bytes past a 64-byte line: the least alignment a
// host gives on 64-bit systems and never more, and the same place in a line
// for every block, so that the bytes of an earlier block keep their places
// in the lines of a later one.
const size_t kLineBytes = 64;
const size_t kLeadBytes = 16;
const size_t kKeptBytes = (size_t)64 << 20;

void* AllocateRaw(size_t bytes)
{
#ifdef _WIN32
    return _aligned_malloc(bytes, kLineBytes);
#else
    void* raw = nullptr;
    return posix_memalign(&raw, kLineBytes, bytes) == 0 ? raw : nullptr;
#endif
}

void FreeRaw(void* raw)
{
#ifdef _WIN32
    _aligned_free(raw);
#else
    std::free(raw);
#endif
}

// What a block of a real host holds before the plug-in writes to it: the
// bytes of the block freed last as far as they go, then words of a fixed
// random sequence, which read as plausible values and hash keys of every
// class (few zeros, few NaNs). No plug-in may rely on zeros from mxMalloc.
void FillNewBytes(unsigned char* p, size_t from, size_t to)
{
    if (g_fillBlocks == 0 || from >= to)
        return;
    if (g_fillBlocks == 2) {
        std::memset(p + from, 0xA5, to - from);
        return;
    }
    size_t i = from;
    for (; i < to && i < g_freedBytes.size(); ++i)
        p[i] = g_freedBytes[i];
    uint64_t word = 0;
    for (; i < to; ++i) {
        if (i % 8 == 0 || i == from || word == 0) {
            // splitmix64 of the word's place in the block
            word = (i / 8 + 1) * 0x9E3779B97F4A7C15ULL;
            word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9ULL;
            word = (word ^ (word >> 27)) * 0x94D049BB133111EBULL;
            word ^= word >> 31;
        }
        p[i] = (unsigned char)(word >> (8 * (i % 8)));
    }
}

// Gives a block back to the system, its bytes kept for the next new block.
void ReleaseBlock(void* p, const Block& block)
{
    CheckCanary(p, block.size);
    if (g_fillBlocks == 1) {
        const unsigned char* bytes = (const unsigned char*)p;
        g_freedBytes.assign(bytes, bytes + (block.size < kKeptBytes ? block.size : kKeptBytes));
    }
    FreeRaw(block.raw);
}

void* TakeBlock(size_t n, bool zeroed)
{
    if (g_inCall && g_failAllocation != 0 && ++g_allocationCount == g_failAllocation)
        return nullptr;
    if (n > (size_t)-1 - kLeadBytes - kCanaryBytes)
        return nullptr;
    void* raw = AllocateRaw(kLeadBytes + n + kCanaryBytes);
    if (raw == nullptr)
        return nullptr;
    unsigned char* p = (unsigned char*)raw + kLeadBytes;
    if (zeroed)
        std::memset(p, 0, n);
    else
        FillNewBytes(p, 0, n);
    SetCanary(p, n);
    g_blocks[p] = Block{g_inCall, n, raw};
    return p;
}

// What a string's data pointer leads to: bytes no char reading makes sense
// of (U+EEEE as UTF-16), eight an element as MATLAB's handles take.
void PoisonStringData(mxArray* a)
{
    size_t bytes = NumberOfElements(a) * 8;
    a->re = NewValues(bytes);
    if (a->re != nullptr)
        std::memset(a->re, 0xEE, bytes);
}

// Records the fault of a plug-in that read a string array by an accessor
// MATLAB gives no meaning for it; out of line, so that the test inlined into
// every accessor stays one compare.
__attribute__((noinline)) void NoteStringRead(const char* accessor)
{
    g_faults += std::string(accessor) + " of a string array, which only mexCallMATLAB reads\n";
}

// True, and the fault noted, when `a` is a string array.
inline bool ReadsString(const mxArray* a, const char* accessor)
{
    if (a == nullptr || !a->isString)
        return false;
    NoteStringRead(accessor);
    return true;
}

// Indexed by the class number, so the order must follow mxClassID; a new class needs its name at
// the matching place.
const char* const kClassNames[] = {"unknown", "cell",  "struct", "logical", "char",   "void",
                                   "double",  "single", "int8",  "uint8",   "int16",  "uint16",
                                   "int32",   "uint32", "int64", "uint64",  "function_handle"};

}  // namespace

extern "C" {

// Creation

mxArray* mxCreateNumericArray_730(mwSize ndim, const mwSize* dims, mxClassID classid,
                                  mxComplexity flag)
{
    return NewValueArray(classid, ndim, dims, flag);
}

mxArray* mxCreateNumericMatrix_730(mwSize m, mwSize n, mxClassID classid, mxComplexity flag)
{
    mwSize dims[2] = {m, n};
    return NewValueArray(classid, 2, dims, flag);
}

mxArray* mxCreateDoubleMatrix_730(mwSize m, mwSize n, mxComplexity flag)
{
    return mxCreateNumericMatrix_730(m, n, mxDOUBLE_CLASS, flag);
}

mxArray* mxCreateLogicalMatrix_730(mwSize m, mwSize n)
{
    return mxCreateNumericMatrix_730(m, n, mxLOGICAL_CLASS, mxREAL);
}

mxArray* mxCreateLogicalArray_730(mwSize ndim, const mwSize* dims)
{
    return NewValueArray(mxLOGICAL_CLASS, ndim, dims, mxREAL);
}

mxArray* mxCreateCharArray_730(mwSize ndim, const mwSize* dims)
{
    return NewValueArray(mxCHAR_CLASS, ndim, dims, mxREAL);
}

mxArray* mxCreateCellArray_730(mwSize ndim, const mwSize* dims)
{
    mxArray* a = NewArray(mxCELL_CLASS, ndim, dims);
    a->items.assign(NumberOfElements(a), nullptr);  // never-assigned cells
    return a;
}

mxArray* mxCreateCellMatrix_730(mwSize m, mwSize n)
{
    mwSize dims[2] = {m, n};
    return mxCreateCellArray_730(2, dims);
}

mxArray* mxCreateStructArray_730(mwSize ndim, const mwSize* dims, int nfields,
                                 const char** fieldnames)
{
    mxArray* a = NewArray(mxSTRUCT_CLASS, ndim, dims);
    // The names are copied into strings of the array's own, so the caller's need not outlive this
    // call.
    for (int f = 0; f < nfields; ++f)
        a->fields.push_back(fieldnames[f]);
    // One slot per field and element, null until set: 2 by 3 with 4 fields makes 24 slots.
    a->items.assign(NumberOfElements(a) * (size_t)nfields, nullptr);
    return a;
}

mxArray* mxCreateStructMatrix_730(mwSize m, mwSize n, int nfields, const char** fieldnames)
{
    mwSize dims[2] = {m, n};
    return mxCreateStructArray_730(2, dims, nfields, fieldnames);
}

static mxArray* NewSparse(mxClassID cls, mwSize m, mwSize n, mwSize nzmax, mxComplexity flag)
{
    mwSize dims[2] = {m, n};
    mxArray* a = NewArray(cls, 2, dims);
    a->sparse = true;
    // Keeps room for at least one stored value, so an array made with nzmax 0 reports 1.
    a->nzmax = nzmax == 0 ? 1 : nzmax;
    a->re = std::calloc(a->nzmax, a->elementSize);
    // Of the sparse classes only double can be complex; the flag is ignored for logical.
    if (flag == mxCOMPLEX && cls == mxDOUBLE_CLASS) {
        a->complex = true;
        a->im = std::calloc(a->nzmax, a->elementSize);
    }
    a->ir = static_cast<mwIndex*>(std::calloc(a->nzmax, sizeof(mwIndex)));
    // All column starts at zero mean that nothing is stored yet; the plug-in must fill jc along
    // with ir and the values.
    a->jc = static_cast<mwIndex*>(std::calloc(n + 1, sizeof(mwIndex)));
    return a;
}

mxArray* mxCreateSparse_730(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag)
{
    return NewSparse(mxDOUBLE_CLASS, m, n, nzmax, flag);
}

mxArray* mxCreateSparseLogicalMatrix_730(mwSize m, mwSize n, mwSize nzmax)
{
    return NewSparse(mxLOGICAL_CLASS, m, n, nzmax, mxREAL);
}

mxArray* mxCreateDoubleScalar(double value)
{
    mxArray* a = mxCreateDoubleMatrix_730(1, 1, mxREAL);
    *static_cast<double*>(a->re) = value;
    return a;
}

mxArray* mxCreateLogicalScalar(bool value)
{
    mxArray* a = mxCreateLogicalMatrix_730(1, 1);
    *static_cast<mxLogical*>(a->re) = value ? 1 : 0;
    return a;
}

mxArray* mxCreateStringFromNChars_730(const char* str, mwSize n)
{
    mwSize dims[2] = {1, n};
    mxArray* a = mxCreateCharArray_730(2, dims);
    // Widening through unsigned char keeps byte 0xE9 at 0x00E9, where a signed char would give
    // 0xFFE9. No terminating zero is stored, as the length is in the dimensions.
    for (mwSize i = 0; i < n; ++i)
        static_cast<mxChar*>(a->re)[i] = (mxChar)(unsigned char)str[i];
    return a;
}

mxArray* mxCreateString(const char* str)
{
    // strlen stops at the first zero byte, so text with zeros inside has to go through
    // mxCreateStringFromNChars_730.
    return mxCreateStringFromNChars_730(str, std::strlen(str));
}

mxArray* mxDuplicateArray(const mxArray* in)
{
    if (!Live(in))
        return nullptr;
    mxArray* a = NewArray(in->cls, in->dims.size(), in->dims.data());
    a->complex = in->complex;
    a->sparse = in->sparse;
    a->nzmax = in->nzmax;
    size_t values = in->sparse ? in->nzmax : NumberOfElements(in);
    size_t bytes = values * in->elementSize;
    if (in->re != nullptr) {
        a->re = std::malloc(bytes);
        std::memcpy(a->re, in->re, bytes);
    }
    if (in->im != nullptr) {
        a->im = std::malloc(bytes);
        std::memcpy(a->im, in->im, bytes);
    }
    if (in->sparse) {
        a->ir = static_cast<mwIndex*>(std::malloc(in->nzmax * sizeof(mwIndex)));
        std::memcpy(a->ir, in->ir, in->nzmax * sizeof(mwIndex));
        a->jc = static_cast<mwIndex*>(std::malloc((in->dims[1] + 1) * sizeof(mwIndex)));
        std::memcpy(a->jc, in->jc, (in->dims[1] + 1) * sizeof(mwIndex));
    }
    a->fields = in->fields;
    a->isString = in->isString;
    if (in->isString)
        a->strings = new StringElements(*in->strings);
    if (in->isString)
        PoisonStringData(a);
    for (const mxArray* item : in->items)
        a->items.push_back(item == nullptr ? nullptr : mxDuplicateArray(item));
    return a;
}

// The items go with the array, so one that is to live on must first be replaced in its holder.
void mxDestroyArray(mxArray* pa)
{
    DestroyDeep(pa);
}

// Queries

size_t mxGetNumberOfElements(const mxArray* pa) { return NumberOfElements(pa); }
size_t mxGetElementSize(const mxArray* pa)
{
    return ReadsString(pa, "mxGetElementSize") ? 0 : pa->elementSize;
}
size_t mxGetM(const mxArray* pa)
{
    ReadsString(pa, "mxGetM");
    return pa->dims[0];
}

size_t mxGetN(const mxArray* pa)
{
    ReadsString(pa, "mxGetN");
    size_t n = 1;
    for (size_t i = 1; i < pa->dims.size(); ++i)
        n *= pa->dims[i];
    return n;
}

mwSize mxGetNumberOfDimensions_730(const mxArray* pa) { return pa->dims.size(); }
// Points into the array's own list, so changing the dimensions afterwards may leave the pointer
// stale.
const mwSize* mxGetDimensions_730(const mxArray* pa) { return pa->dims.data(); }

// Changes the shape only: values and items are not reallocated, so the caller must keep the number
// of elements within what the array holds. Unlike in NewArray, trailing ones are kept.
int mxSetDimensions_730(mxArray* pa, const mwSize* dims, mwSize ndim)
{
    pa->dims.assign(dims, dims + ndim);
    while (pa->dims.size() < 2)
        pa->dims.push_back(1);
    return 0;
}

void mxSetM_730(mxArray* pa, mwSize m) { pa->dims[0] = m; }

// Folds the shape to two dimensions: 2 by 3 by 4 set to n = 5 becomes 2 by 5. As with the other
// setters, the storage stays as it is.
void mxSetN_730(mxArray* pa, mwSize n)
{
    pa->dims.resize(2);
    pa->dims[1] = n;
}

mxClassID mxGetClassID(const mxArray* pa) { return pa->cls; }

const char* mxGetClassName(const mxArray* pa)
{
    if (pa->isString)
        return "string";
    return pa->cls <= mxFUNCTION_CLASS ? kClassNames[pa->cls] : "unknown";
}

bool mxIsChar(const mxArray* pa) { return pa->cls == mxCHAR_CLASS; }
bool mxIsCell(const mxArray* pa) { return pa->cls == mxCELL_CLASS; }
bool mxIsStruct(const mxArray* pa) { return pa->cls == mxSTRUCT_CLASS; }
bool mxIsNumeric(const mxArray* pa) { return pa->cls >= mxDOUBLE_CLASS && pa->cls <= mxUINT64_CLASS; }
bool mxIsLogical(const mxArray* pa) { return pa->cls == mxLOGICAL_CLASS; }
bool mxIsDouble(const mxArray* pa) { return pa->cls == mxDOUBLE_CLASS; }
bool mxIsSingle(const mxArray* pa) { return pa->cls == mxSINGLE_CLASS; }
bool mxIsUint64(const mxArray* pa) { return pa->cls == mxUINT64_CLASS; }
bool mxIsComplex(const mxArray* pa) { return pa->complex; }
bool mxIsSparse(const mxArray* pa) { return pa->sparse; }
// Goes by the dimensions, so a sparse array with nothing stored in it is not empty unless one of
// them is 0.
bool mxIsEmpty(const mxArray* pa) { return NumberOfElements(pa) == 0; }
bool mxIsFunctionHandle(const mxArray* pa) { return pa->cls == mxFUNCTION_CLASS; }

// Data

void* mxGetData(const mxArray* pa)
{
    ReadsString(pa, "mxGetData");
    return pa->re;
}
double* mxGetPr(const mxArray* pa)
{
    ReadsString(pa, "mxGetPr");
    return static_cast<double*>(pa->re);
}
double* mxGetPi(const mxArray* pa)
{
    ReadsString(pa, "mxGetPi");
    return static_cast<double*>(pa->im);
}
void* mxGetImagData(const mxArray* pa)
{
    ReadsString(pa, "mxGetImagData");
    return pa->im;
}
mxChar* mxGetChars(const mxArray* pa)
{
    ReadsString(pa, "mxGetChars");
    return pa->cls == mxCHAR_CLASS ? static_cast<mxChar*>(pa->re) : nullptr;
}

mxLogical* mxGetLogicals(const mxArray* pa)
{
    ReadsString(pa, "mxGetLogicals");
    return pa->cls == mxLOGICAL_CLASS ? static_cast<mxLogical*>(pa->re) : nullptr;
}

// ir and jc are null for full arrays; test mxIsSparse before reading through them.
mwIndex* mxGetIr_730(const mxArray* pa) { return pa->ir; }
mwIndex* mxGetJc_730(const mxArray* pa) { return pa->jc; }
mwSize mxGetNzmax_730(const mxArray* pa) { return pa->nzmax; }

double mxGetScalar(const mxArray* pa)
{
    if (ReadsString(pa, "mxGetScalar"))
        return 0.0;
    if (pa->re == nullptr || (pa->sparse && pa->jc[pa->dims[1]] == 0))
        return 0.0;
    const void* p = pa->re;
    switch (pa->cls) {
    case mxDOUBLE_CLASS: return *static_cast<const double*>(p);
    case mxSINGLE_CLASS: return *static_cast<const float*>(p);
    case mxLOGICAL_CLASS: return *static_cast<const mxLogical*>(p);
    case mxCHAR_CLASS: return *static_cast<const mxChar*>(p);
    case mxINT8_CLASS: return *static_cast<const int8_t*>(p);
    case mxUINT8_CLASS: return *static_cast<const uint8_t*>(p);
    case mxINT16_CLASS: return *static_cast<const int16_t*>(p);
    case mxUINT16_CLASS: return *static_cast<const uint16_t*>(p);
    case mxINT32_CLASS: return *static_cast<const int32_t*>(p);
    case mxUINT32_CLASS: return *static_cast<const uint32_t*>(p);
    case mxINT64_CLASS: return (double)*static_cast<const int64_t*>(p);
    case mxUINT64_CLASS: return (double)*static_cast<const uint64_t*>(p);
    default: return 0.0;
    }
}

int mxGetString_730(const mxArray* pa, char* buf, mwSize buflen)
{
    if (ReadsString(pa, "mxGetString") || buflen == 0)
        return 1;
    size_t n = pa->cls == mxCHAR_CLASS ? NumberOfElements(pa) : 0;
    size_t copied = n < buflen - 1 ? n : buflen - 1;
    for (size_t i = 0; i < copied; ++i)
        buf[i] = (char)static_cast<const mxChar*>(pa->re)[i];
    buf[copied] = 0;
    return pa->cls == mxCHAR_CLASS && copied == n ? 0 : 1;
}

// Column-major and counted from 0: in a 3 by 4 array the subscripts {2, 1} give 2 + 1 * 3 = 5.
// Subscripts beyond the array's dimensions are ignored, and the rest are not checked against their
// range.
mwIndex mxCalcSingleSubscript_730(const mxArray* pa, mwSize nsubs, const mwIndex* subs)
{
    mwIndex index = 0, stride = 1;
    for (mwSize i = 0; i < nsubs && i < pa->dims.size(); ++i) {
        index += subs[i] * stride;
        stride *= pa->dims[i];
    }
    return index;
}

// Cells and structs

mxArray* mxGetCell_730(const mxArray* pa, mwIndex i)
{
    ReadsString(pa, "mxGetCell");
    return pa->cls == mxCELL_CLASS && i < pa->items.size() ? pa->items[i] : nullptr;
}

// Stores the pointer itself, so the cell array now owns the value. The item that was there is not
// freed: the caller must destroy it, or it is counted as a leak if the call made it.
void mxSetCell_730(mxArray* pa, mwIndex i, mxArray* value)
{
    if (pa->cls == mxCELL_CLASS && i < pa->items.size())
        pa->items[i] = value;
}

mxArray* mxGetFieldByNumber_730(const mxArray* pa, mwIndex i, int fieldnum)
{
    size_t nf = pa->fields.size();
    if (pa->cls != mxSTRUCT_CLASS || fieldnum < 0 || (size_t)fieldnum >= nf || i >= NumberOfElements(pa))
        return nullptr;
    // The fields of one element lie side by side: with 3 fields, field 1 of element 2 is item 2 *
    // 3 + 1 = 7.
    return pa->items[i * nf + (size_t)fieldnum];
}

// Takes over the value as mxSetCell_730 does, and likewise leaves the former one to the caller. An
// index or field number out of range stores nothing, and the value then stays with the caller.
void mxSetFieldByNumber_730(mxArray* pa, mwIndex i, int fieldnum, mxArray* value)
{
    size_t nf = pa->fields.size();
    if (pa->cls == mxSTRUCT_CLASS && fieldnum >= 0 && (size_t)fieldnum < nf && i < NumberOfElements(pa))
        pa->items[i * nf + (size_t)fieldnum] = value;
}

// Answers -1 for an unknown name, which the functions by number turn away; this is why the
// functions by name need no check of their own.
static int FieldNumber(const mxArray* pa, const char* name)
{
    for (size_t f = 0; f < pa->fields.size(); ++f)
        if (pa->fields[f] == name)
            return (int)f;
    return -1;
}

mxArray* mxGetField_730(const mxArray* pa, mwIndex i, const char* fieldname)
{
    return mxGetFieldByNumber_730(pa, i, FieldNumber(pa, fieldname));
}

void mxSetField_730(mxArray* pa, mwIndex i, const char* fieldname, mxArray* value)
{
    mxSetFieldByNumber_730(pa, i, FieldNumber(pa, fieldname), value);
}

// Floating values

double mxGetNaN(void)
{
    return g_brokenNaN ? 0.0 : std::numeric_limits<double>::quiet_NaN();
}

double mxGetInf(void) { return std::numeric_limits<double>::infinity(); }
bool mxIsFinite(double x) { return std::isfinite(x); }
bool mxIsNaN(double x) { return std::isnan(x); }
bool mxIsInf(double x) { return std::isinf(x); }

// Memory

void* mxMalloc(size_t n) { return TakeBlock(n, false); }

void* mxCalloc(size_t n, size_t size)
{
    // Dividing finds an overflow before it happens; the product would otherwise wrap and give a
    // block much smaller than asked for. The test for 0 comes first to keep the division valid.
    if (size != 0 && n > (size_t)-1 / size)
        return nullptr;
    return TakeBlock(n * size, true);
}

void* mxRealloc(void* ptr, size_t size)
{
    if (ptr == nullptr)
        return mxMalloc(size);
    if (g_inCall && g_failAllocation != 0 && ++g_allocationCount == g_failAllocation)
        return nullptr;
    auto it = g_blocks.find(ptr);
    if (it == g_blocks.end()) {
        g_faults += "mxRealloc of a block that mxMalloc did not hand out\n";
        return nullptr;
    }
    if (size > (size_t)-1 - kLeadBytes - kCanaryBytes)
        return nullptr;
    Block block = it->second;
    CheckCanary(ptr, block.size);
    // Always moved, as a real host may move it: a plug-in that keeps the old
    // address reads freed memory.
    void* raw = AllocateRaw(kLeadBytes + size + kCanaryBytes);
    if (raw == nullptr)
        return nullptr;
    unsigned char* p = (unsigned char*)raw + kLeadBytes;
    const size_t kept = block.size < size ? block.size : size;
    std::memcpy(p, ptr, kept);
    g_blocks.erase(it);
    FreeRaw(block.raw);
    FillNewBytes(p, kept, size);
    SetCanary(p, size);
    g_blocks[p] = Block{block.inCall, size, raw};
    return p;
}

void mxFree(void* ptr)
{
    if (ptr == nullptr)
        return;
    auto it = g_blocks.find(ptr);
    if (it == g_blocks.end()) {
        g_faults += "mxFree of a block that mxMalloc did not hand out (or freed twice)\n";
        return;
    }
    ReleaseBlock(ptr, it->second);
    g_blocks.erase(it);
}

// Host control

void vhost_begin_call(const mxArray** inputs, int ninputs)
{
    g_faults.clear();
    g_inputs.assign(inputs, inputs + ninputs);
    g_inputSnapshots.clear();
    for (int i = 0; i < ninputs; ++i) {
        std::string s;
        Snapshot(inputs[i], s);
        g_inputSnapshots.push_back(s);
    }
    g_callArrays.clear();
    g_allocationCount = 0;
    // Set last: whatever is allocated from here on belongs to the call.
    g_inCall = true;
}

const char* vhost_end_call(mxArray** slots, int nslots, int allowed)
{
    g_inCall = false;
    std::set<const mxArray*> reachable;
    for (int i = 0; i < nslots; ++i) {
        mxArray* a = slots[i];
        if (a == nullptr)
            continue;
        if (i >= allowed) {
            g_faults += "output slot " + std::to_string(i + 1) + " filled, but only " +
                        std::to_string(allowed) + " allowed\n";
            continue;
        }
        if (g_callArrays.count(a) == 0) {
            g_faults += "output " + std::to_string(i + 1) + " is not an array made by this call\n";
            slots[i] = nullptr;  // not the host's to free
            continue;
        }
        MarkReachable(a, reachable);
    }
    // An input (or any array the call did not make) inside an output would be
    // freed twice; MATLAB crashes on it.
    for (const mxArray* a : reachable) {
        for (mxArray*& item : const_cast<mxArray*>(a)->items) {
            if (item != nullptr && g_callArrays.count(item) == 0) {
                g_faults += "an output holds an array not made by this call\n";
                item = nullptr;
            }
        }
    }
    for (int i = allowed; i < nslots; ++i) {
        DestroyDeep(slots[i]);
        slots[i] = nullptr;
    }
    std::vector<mxArray*> leaked;
    for (mxArray* a : g_callArrays)
        if (reachable.count(a) == 0)
            leaked.push_back(a);
    if (!leaked.empty())
        g_faults += std::to_string(leaked.size()) + " array(s) made by the call and not handed out\n";
    for (mxArray* a : leaked)
        FreeShallow(a);
    size_t blocks = 0;
    for (auto it = g_blocks.begin(); it != g_blocks.end();) {
        if (it->second.inCall) {
            ++blocks;
            ReleaseBlock(it->first, it->second);
            it = g_blocks.erase(it);
        } else {
            ++it;
        }
    }
    if (blocks != 0)
        g_faults += std::to_string(blocks) + " mxMalloc block(s) still held after the call\n";
    for (size_t i = 0; i < g_inputs.size(); ++i) {
        std::string s;
        Snapshot(g_inputs[i], s);
        if (s != g_inputSnapshots[i])
            g_faults += "input " + std::to_string(i + 1) + " was changed\n";
    }
    g_callArrays.clear();
    return g_faults.c_str();
}

const char* vhost_reclaim(void)
{
    g_inCall = false;
    std::vector<mxArray*> made(g_callArrays.begin(), g_callArrays.end());
    for (mxArray* a : made)
        FreeShallow(a);
    for (auto it = g_blocks.begin(); it != g_blocks.end();) {
        if (it->second.inCall) {
            ReleaseBlock(it->first, it->second);
            it = g_blocks.erase(it);
        } else {
            ++it;
        }
    }
    g_callArrays.clear();
    return g_faults.c_str();
}

void vhost_set_broken_nan(int broken) { g_brokenNaN = broken != 0; }
void vhost_fail_allocation(int count) { g_failAllocation = count; }
void vhost_fill_blocks(int fill)
{
    g_fillBlocks = fill == 1 || fill == 2 ? fill : 0;
    g_freedBytes.clear();
}

mxArray* vhost_create_function_handle(void)
{
    // Goes to NewArray directly, as NewValueArray refuses this class; the array is 1 by 1 and has
    // no values.
    mwSize dims[2] = {1, 1};
    return NewArray(mxFUNCTION_CLASS, 2, dims);
}

size_t vhost_live_blocks(void) { return g_blocks.size(); }
size_t vhost_live_arrays(void) { return g_arrays.size(); }

}  // extern "C"

// MATLAB's string class, and the four functions of mexCallMATLAB that convert
// between it and char arrays or cells of them, as MATLAB documents them for
// these inputs: char (a string array as the rows of a char matrix, padded
// with blanks), cellstr (a string array as a cell of char rows of its size),
// string (a char row as a string scalar, a cell of char rows as a string
// array of its size) and ismissing (a logical array of its size). What the
// documentation leaves open (a <missing> element to char or cellstr, an empty
// char matrix to string) raises an error here, so that no plug-in depends on it.

namespace {

size_t g_stringPathCalls = 0;  // mxIsClass and mexCallMATLAB calls in this call
std::string g_callMessage;

mxArray* NewStringArray(mwSize ndim, const mwSize* dims)
{
    mxArray* a = NewArray(mxUNKNOWN_CLASS, ndim, dims);
    a->isString = true;
    a->strings = new StringElements;
    a->strings->texts.assign(NumberOfElements(a), std::u16string());
    a->strings->missing.assign(NumberOfElements(a), 0);
    PoisonStringData(a);
    return a;
}

bool IsCharRow(const mxArray* a)
{
    return a != nullptr && a->cls == mxCHAR_CLASS && a->dims.size() == 2 &&
           (a->dims[0] == 1 || NumberOfElements(a) == 0);
}

std::u16string CharsOf(const mxArray* a)
{
    const mxChar* c = static_cast<const mxChar*>(a->re);
    return c == nullptr ? std::u16string() : std::u16string(c, c + NumberOfElements(a));
}

mxArray* NewCharRow(const std::u16string& text)
{
    mwSize dims[2] = {1, text.size()};
    mxArray* a = NewValueArray(mxCHAR_CLASS, 2, dims, mxREAL);
    if (!text.empty())
        std::memcpy(a->re, text.data(), text.size() * sizeof(mxChar));
    return a;
}

bool AnyMissing(const mxArray* a)
{
    for (char m : a->strings->missing)
        if (m)
            return true;
    return false;
}

// char of a string array: one row an element, padded with blanks.
mxArray* CharOfStrings(const mxArray* in)
{
    size_t rows = in->strings->texts.size(), cols = 0;
    for (const std::u16string& t : in->strings->texts)
        cols = t.size() > cols ? t.size() : cols;
    mwSize dims[2] = {rows, rows == 0 ? 0 : cols};
    mxArray* a = NewValueArray(mxCHAR_CLASS, 2, dims, mxREAL);
    mxChar* out = static_cast<mxChar*>(a->re);
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c)
            out[c * rows + r] = c < in->strings->texts[r].size() ? in->strings->texts[r][c] : u' ';
    return a;
}

mxArray* CellstrOfStrings(const mxArray* in)
{
    mxArray* a = NewArray(mxCELL_CLASS, in->dims.size(), in->dims.data());
    for (const std::u16string& t : in->strings->texts)
        a->items.push_back(NewCharRow(t));
    return a;
}

// string of a char row, or of a char matrix (one element a row).
mxArray* StringOfChars(const mxArray* in)
{
    size_t rows = in->dims[0], cols = NumberOfElements(in) / rows;
    mwSize dims[2] = {rows, 1};
    mxArray* a = NewStringArray(2, dims);
    const mxChar* c = static_cast<const mxChar*>(in->re);
    for (size_t r = 0; r < rows; ++r)
        for (size_t k = 0; k < cols; ++k)
            a->strings->texts[r].push_back(c[k * rows + r]);
    return a;
}

mxArray* StringOfCell(const mxArray* in)
{
    mxArray* a = NewStringArray(in->dims.size(), in->dims.data());
    for (size_t i = 0; i < in->items.size(); ++i)
        a->strings->texts[i] = CharsOf(in->items[i]);
    return a;
}

mxArray* IsMissingOf(const mxArray* in)
{
    mxArray* a = NewValueArray(mxLOGICAL_CLASS, in->dims.size(), in->dims.data(), mxREAL);
    for (size_t i = 0; i < in->strings->missing.size(); ++i)
        static_cast<mxLogical*>(a->re)[i] = in->strings->missing[i] ? 1 : 0;
    return a;
}

bool CellOfCharRows(const mxArray* a)
{
    if (a->cls != mxCELL_CLASS)
        return false;
    for (const mxArray* item : a->items)
        if (!IsCharRow(item))
            return false;
    return true;
}

// The result of `name` for the one input `in`, or null where the model has
// none (a function it does not know, or an input the documentation leaves open).
mxArray* Convert(const std::string& name, const mxArray* in)
{
    bool str = in->isString;
    if (name == "char" && str && !AnyMissing(in))
        return CharOfStrings(in);
    if (name == "char" && in->cls == mxCHAR_CLASS && !str)
        return mxDuplicateArray(in);
    if (name == "cellstr" && str && !AnyMissing(in))
        return CellstrOfStrings(in);
    if (name == "cellstr" && IsCharRow(in) && NumberOfElements(in) != 0) {
        mwSize one[2] = {1, 1};
        mxArray* a = NewArray(mxCELL_CLASS, 2, one);
        a->items.push_back(NewCharRow(CharsOf(in)));
        return a;
    }
    if (name == "cellstr" && CellOfCharRows(in))
        return mxDuplicateArray(in);
    if (name == "string" && str)
        return mxDuplicateArray(in);
    if (name == "string" && in->cls == mxCHAR_CLASS && in->dims.size() == 2 &&
        NumberOfElements(in) != 0)
        return StringOfChars(in);
    if (name == "string" && CellOfCharRows(in))
        return StringOfCell(in);
    if (name == "ismissing" && str)
        return IsMissingOf(in);
    return nullptr;
}

}  // namespace

extern "C" {

bool mxIsClass(const mxArray* pa, const char* classname)
{
    ++g_stringPathCalls;
    return std::strcmp(mxGetClassName(pa), classname) == 0;
}

int vhost_call_function(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name)
{
    ++g_stringPathCalls;
    static const char* const known[] = {"char", "cellstr", "string", "ismissing"};
    bool isKnown = false;
    for (const char* k : known)
        isKnown = isKnown || std::strcmp(name, k) == 0;
    std::string type = nrhs > 0 && Live(prhs[0]) ? mxGetClassName(prhs[0]) : "none";
    if (!isKnown) {
        g_callMessage = "Undefined function '" + std::string(name) +
                        "' for input arguments of type '" + type + "'.";
        return 1;
    }
    mxArray* out = nrhs == 1 && nlhs <= 1 && Live(prhs[0]) ? Convert(name, prhs[0]) : nullptr;
    if (out == nullptr) {
        g_callMessage = "the stand-in host does not model " + std::string(name) + " of " +
                        std::to_string(nrhs) + " input(s) of class '" + type +
                        "' (MATLAB's documentation leaves it open, or no plug-in needs it)";
        return 2;
    }
    plhs[0] = out;
    return 0;
}

const char* vhost_call_message(void) { return g_callMessage.c_str(); }

mxArray* vhost_create_strings(mwSize ndim, const mwSize* dims, const mxChar* const* texts,
                              const size_t* lengths)
{
    mxArray* a = NewStringArray(ndim, dims);
    for (size_t i = 0; i < a->strings->texts.size(); ++i) {
        if (texts[i] == nullptr)
            a->strings->missing[i] = 1;
        else
            a->strings->texts[i].assign(texts[i], texts[i] + lengths[i]);
    }
    return a;
}

int vhost_string_element(const mxArray* a, size_t i, const mxChar** text, size_t* length)
{
    if (!Live(a) || !a->isString || i >= a->strings->texts.size())
        return -1;
    *text = a->strings->texts[i].data();
    *length = a->strings->texts[i].size();
    return a->strings->missing[i] ? 0 : 1;
}

void vhost_reset_string_path_calls(void) { g_stringPathCalls = 0; }
size_t vhost_string_path_calls(void) { return g_stringPathCalls; }

}  // extern "C"
