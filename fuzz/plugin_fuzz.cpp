// The fuzz target: every plug-in called through the stand-in host with an
// argument list decoded from the fuzz input. A finding is a fault the host
// reports (a leak, a changed input, a bad output), an answer that differs
// from a small model (rangeBreach, hasCommon, PackRow, Absolutize), an error
// outside the function's own identifiers, or a file function that changed the
// sandbox folder where it must not. A finding prints the call and aborts, so
// that libFuzzer keeps the input.
#include "../host/loader.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The input, read as a stream; past its end every byte is 0.

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    uint16_t U16()
    {
        uint16_t lo = Byte();
        return (uint16_t)(lo | (uint16_t)(Byte() << 8));
    }
    void Raw(void* out, size_t n)
    {
        uint8_t* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; i++)
            o[i] = Byte();
    }
};

// ---------------------------------------------------------------------------
// Findings

std::string g_call;  // the call being made, for the report

std::string Hex(uint64_t v)
{
    char b[24];
    snprintf(b, sizeof b, "%llx", (unsigned long long)v);
    return b;
}

std::string Describe(const mxArray* a, int depth = 0);

void RemoveRoot();

// The sandbox goes too: abort runs no exit handler, and a replay makes its own.
[[noreturn]] void Finding(const std::string& what)
{
    fprintf(stderr, "\nFINDING: %s\n  call: %s\n", what.c_str(), g_call.c_str());
    fflush(stderr);
    RemoveRoot();
    abort();
}

void Require(bool ok, const std::string& what)
{
    if (!ok)
        Finding(what);
}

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
    size_t stored = mxIsSparse(a) ? mxGetJc(a)[mxGetN(a)] : n;
    size_t size = mxGetElementSize(a);
    const uint8_t* re = static_cast<const uint8_t*>(mxGetData(a));
    s += "(";
    for (size_t i = 0; i < stored && i < 12; i++) {
        uint64_t v = 0;
        memcpy(&v, re + i * size, size);
        if (cls == mxDOUBLE_CLASS) {
            double x;
            memcpy(&x, &v, 8);
            char b[40];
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

// ---------------------------------------------------------------------------
// Arguments

const mxClassID kValueClasses[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,
                                   mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                                   mxINT64_CLASS,  mxUINT64_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS};
const size_t kValueClassCount = sizeof kValueClasses / sizeof kValueClasses[0];

double Bits(uint64_t b)
{
    double x;
    memcpy(&x, &b, 8);
    return x;
}

// Values where the functions turn: limits, signs, NaNs of other payloads,
// infinities, the ends of the 64-bit range, denormals.
const double kDoubles[] = {0.0, -0.0, 1.0, -1.0, 2.0, 3.0, 5.0, 7.0, 10.0, 2.9, -2.9, 0.5,
                           97.0, 122.0, 72.0, 255.0, 256.0, 65535.0, 1e19, -1e19,
                           9223372036854775808.0, -9223372036854775808.0, 4.9e-324, 1.7976931348623157e308,
                           Bits(0x7FF8000000000000ull), Bits(0xFFF8000000000000ull),
                           Bits(0x7FF0000000000001ull), Bits(0x7FF0000000000000ull),
                           Bits(0xFFF0000000000000ull), 125911584000000000.0, 1601.0, 2021.0, 59.9996};
const int64_t kIntegers[] = {0, 1, -1, 2, 3, 5, 7, 10, 'a', 'z', 'H', 127, -128, 128, 255, 256,
                             32767, -32768, 65535, 2147483647, -2147483647 - 1, 4294967295LL,
                             INT64_MAX, INT64_MIN, 125911584000000000LL};
const uint16_t kChars[] = {'a', 'e', 'f', 'z', 'H', 'A', 's', 'm', ' ', '/', '.', 0, 0x00E9,
                           0x03BB, 0x0141, 0xD800, 0xDC00, 0xDCE9, 0xFFFF, 0x7F, 0x80};

template <typename T, size_t N>
size_t Count(const T (&)[N])
{
    return N;
}

// Element i of a value array: a value from the tables above or raw bytes.
void FillElement(Reader& r, mxClassID cls, void* data, size_t i)
{
    uint8_t pick = r.Byte();
    bool raw = pick >= 200;
    switch (cls) {
    case mxDOUBLE_CLASS: {
        double x = kDoubles[pick % Count(kDoubles)];
        if (raw)
            r.Raw(&x, 8);
        static_cast<double*>(data)[i] = x;
        break;
    }
    case mxSINGLE_CLASS: {
        float x = (float)kDoubles[pick % Count(kDoubles)];
        if (raw)
            r.Raw(&x, 4);
        static_cast<float*>(data)[i] = x;
        break;
    }
    case mxLOGICAL_CLASS: static_cast<mxLogical*>(data)[i] = (mxLogical)(pick & 1); break;
    case mxCHAR_CLASS:
        static_cast<mxChar*>(data)[i] = raw ? (mxChar)r.U16() : (mxChar)kChars[pick % Count(kChars)];
        break;
    default: {
        size_t size = cls == mxINT8_CLASS || cls == mxUINT8_CLASS     ? 1
                      : cls == mxINT16_CLASS || cls == mxUINT16_CLASS ? 2
                      : cls == mxINT32_CLASS || cls == mxUINT32_CLASS ? 4
                                                                      : 8;
        uint64_t v = (uint64_t)kIntegers[pick % Count(kIntegers)];
        if (raw)
            r.Raw(&v, size);
        memcpy(static_cast<uint8_t*>(data) + i * size, &v, size);  // low bytes: x86 is little-endian
        break;
    }
    }
}

// Dimensions: scalars, rows, columns, empties of several shapes, and up to
// four dimensions; at most `cap` elements.
std::vector<mwSize> MakeDims(Reader& r, size_t cap)
{
    uint8_t b = r.Byte();
    size_t n = r.Byte() % 17;
    if (b & 0x80)
        n = (size_t)r.Byte() * 4;
    std::vector<mwSize> d;
    switch (b & 7) {
    case 0: d = {1, 1}; break;
    case 1: d = {1, n}; break;
    case 2: d = {n, 1}; break;
    case 3: d = {0, 0}; break;
    case 4: d = {1, 0}; break;
    case 5: d = {0, (mwSize)(1 + n % 4)}; break;
    default: {
        size_t nd = 2 + (b >> 3) % 3;
        for (size_t k = 0; k < nd; k++)
            d.push_back(r.Byte() % 4);
    }
    }
    size_t total = 1;
    for (mwSize& x : d) {
        if (total * x > cap)
            x = total == 0 ? x : cap / total;
        total *= x;
    }
    return d;
}

mxArray* ValueArray(Reader& r, mxClassID cls, const std::vector<mwSize>& d, bool complex)
{
    mxArray* a = cls == mxCHAR_CLASS      ? mxCreateCharArray(d.size(), d.data())
                 : cls == mxLOGICAL_CLASS ? mxCreateLogicalArray(d.size(), d.data())
                                          : mxCreateNumericArray(d.size(), d.data(), cls,
                                                                 complex ? mxCOMPLEX : mxREAL);
    size_t n = mxGetNumberOfElements(a);
    for (size_t i = 0; i < n; i++)
        FillElement(r, cls, mxGetData(a), i);
    if (mxIsComplex(a))
        for (size_t i = 0; i < n; i++)
            FillElement(r, cls, mxGetImagData(a), i);
    return a;
}

// A valid sparse array (rows ascending in each column) whose spare slots
// beyond the stored values hold a filler, so that reading past them shows.
mxArray* SparseArray(Reader& r)
{
    uint8_t b = r.Byte();
    bool logical = b & 1, complex = !logical && (b & 2);
    size_t rows = r.Byte() % 6, cols = r.Byte() % 6, spare = (b >> 2) % 3;
    std::vector<double> values(rows * cols, 0.0), imag(rows * cols, 0.0);
    size_t stored = 0;
    for (size_t k = 0; k < rows * cols; k++) {
        if (r.Byte() & 1) {
            double v = logical ? 1.0 : kDoubles[r.Byte() % Count(kDoubles)];
            values[k] = v == 0.0 ? 4.0 : v;  // a stored zero is not what MATLAB makes
            if (complex)
                imag[k] = kDoubles[r.Byte() % Count(kDoubles)];
            stored++;
        }
    }
    mxArray* a = logical ? mxCreateSparseLogicalMatrix(rows, cols, stored + spare)
                         : mxCreateSparse(rows, cols, stored + spare, complex ? mxCOMPLEX : mxREAL);
    mwIndex* ir = mxGetIr(a);
    mwIndex* jc = mxGetJc(a);
    size_t k = 0;
    for (size_t c = 0; c < cols; c++) {
        jc[c] = k;
        for (size_t row = 0; row < rows; row++) {
            size_t at = c * rows + row;
            if (values[at] == 0.0)
                continue;
            if (logical) {
                static_cast<mxLogical*>(mxGetData(a))[k] = 1;
            } else {
                mxGetPr(a)[k] = values[at];
                if (complex)
                    mxGetPi(a)[k] = imag[at];
            }
            ir[k++] = row;
        }
    }
    jc[cols] = k;
    for (size_t i = 0; i < spare; i++) {
        if (logical)
            static_cast<mxLogical*>(mxGetData(a))[k + i] = 1;
        else
            mxGetPr(a)[k + i] = -7.0;
        ir[k + i] = 0;
    }
    return a;
}

typedef std::u16string Text;

Text Units16(std::initializer_list<uint16_t> units)
{
    Text t;
    for (uint16_t u : units)
        t.push_back((char16_t)u);
    return t;
}

Text Ascii(const char* s)
{
    Text t;
    for (; *s; ++s)
        t.push_back((char16_t)(unsigned char)*s);
    return t;
}

std::string g_box;  // the sandbox folder, the current directory

// Names: entries of the sandbox, paths into and around it, the prefixed
// forms of Windows, non-ASCII, lone surrogates, NUL, and long runs.
Text NamePiece(Reader& r)
{
    uint8_t b = r.Byte();
    switch (b % 40) {
    case 0: return Ascii("f0");
    case 1: return Ascii("f1.txt");
    case 2: return Units16({0x03BB, '.', 'b', 'i', 'n'});
    case 3: return Ascii("ro");
    case 4: return Ascii("dir");
    case 5: return Ascii("dir/inner");
    case 6: return Ascii("empty");
    case 7: return Ascii("link");
    case 8: return Ascii("dangle");
    case 9: return Ascii("fifo");
    case 10: return Units16({'c', 'a', 'f', 0xDCE9, '.', 't', 'x', 't'});  // a Latin-1 byte
    case 11: return Ascii("missing");
    case 12: return Ascii(".");
    case 13: return Ascii("..");
    case 14: return Ascii("/");
    case 15: return Ascii("./");
    case 16: return Ascii("dir/");
    case 17: return Ascii("\\\\?\\");
    case 18: return Ascii("\\\\?\\UNC\\");
    case 19: return Ascii("\\\\server\\share\\f");
    case 20: return Ascii("\\");
    case 21: return Ascii("C:");
    case 22: return Units16({0xD83D, 0xDE00});  // a pair
    case 23: return Units16({0xD800});          // lone high
    case 24: return Units16({0xDC00});          // lone low
    case 25: return Units16({0});
    case 26: return Ascii(g_box.c_str());
    case 27: return Ascii("new");
    case 28: return Ascii("dir/new");
    case 29: return Ascii("empty/x");
    case 30: return Units16({0x00E9});
    case 31: return Ascii(" ");
    case 32: return Text((size_t)r.Byte() * 275 + r.Byte(), u'a');  // up to 70,380
    case 33: return Text(8191 - 1 + r.Byte() % 3, u'n');
    case 34: return Text(255 + r.Byte() % 8, u'x');
    case 35: return Ascii("../box/f1.txt");
    default: {
        Text t;
        size_t n = r.Byte() % 6;
        for (size_t i = 0; i < n; i++)
            t.push_back((char16_t)kChars[r.Byte() % Count(kChars)]);
        return t;
    }
    }
}

Text MakeName(Reader& r)
{
    uint8_t b = r.Byte();
    size_t pieces = 1 + b % 4;
    Text name;
    for (size_t i = 0; i < pieces; i++) {
        if (i != 0 && (b & (0x10 << (i - 1))))
            name.push_back(u'/');
        name += NamePiece(r);
        if (name.size() > 70000)
            name.resize(70000);
    }
    return name;
}

// Key letters of every kind: each function's own, their other case, letters
// whose low byte is one (U+0141 is A there), NUL, surrogates.
const uint16_t kKeys[] = {'a', 'e', 'f', 'A', 'E', 'F', 's', 'S', 'm', 'M', 'l', 'L', 'u', 'U',
                          'w', 'W', 'n', 'N', 'c', 'C', 'x', 0, 0x0141, 0x0161, 0x0173, 0x016D,
                          0x0165, 0x0166, 0x0175, 0x0177, 0x016E, 0x016C, 0x0163, 0x0146,
                          0xFF41, 0xD800, 0xDC73, 0x00C9, 0x00E9, 0x0100};

Text MakeKey(Reader& r)
{
    uint8_t b = r.Byte();
    Text t;
    t.push_back((char16_t)kKeys[b % Count(kKeys)]);
    static const char* const kTails[] = {"", "", "et", "ove", "tc", "ocal", "rite", "x"};
    t += Ascii(kTails[(b >> 5) & 7]);
    return t;
}

mxArray* TextArray(const Text& t, bool column)
{
    mwSize d[2] = {column ? (mwSize)t.size() : 1, column ? 1 : (mwSize)t.size()};
    mxArray* a = mxCreateCharArray(2, d);
    if (!t.empty())
        memcpy(mxGetChars(a), t.data(), t.size() * sizeof(char16_t));
    return a;
}

struct Maker {
    Reader& r;
    mxClassID last;  // the class of the last value array, for limits and partners
};

mxArray* MakeArray(Maker& m, int depth)
{
    Reader& r = m.r;
    uint8_t kind = r.Byte();
    switch (kind % 16) {
    case 0:
    case 1:
    case 2: {
        mxClassID cls = kValueClasses[r.Byte() % kValueClassCount];
        m.last = cls;
        std::vector<mwSize> d = MakeDims(r, 300);
        return ValueArray(r, cls, d, (kind & 0x30) == 0x30);
    }
    case 3:
    case 4: {  // a scalar or a small row of the last class: limits and partners
        std::vector<mwSize> d = {1, (mwSize)((kind & 0x40) ? r.Byte() % 9 : 1)};
        return ValueArray(r, m.last, d, (kind & 0x30) == 0x30);
    }
    case 5:
    case 6: return TextArray(MakeKey(r), false);
    case 7:
    case 8: return TextArray(MakeName(r), (kind & 0x30) == 0x30);
    case 9: {
        if (depth >= 2)
            return mxCreateDoubleScalar(kDoubles[r.Byte() % Count(kDoubles)]);
        std::vector<mwSize> d = MakeDims(r, 6);
        mxArray* c = mxCreateCellArray(d.size(), d.data());
        for (size_t i = 0; i < mxGetNumberOfElements(c); i++)
            if (r.Byte() % 4 != 0)
                mxSetCell(c, i, MakeArray(m, depth + 1));
        return c;
    }
    case 10: {
        static const char* kFields[] = {"a", "b", "c"};
        std::vector<mwSize> d = MakeDims(r, 3);
        int nf = r.Byte() % 4;
        mxArray* s = mxCreateStructArray(d.size(), d.data(), nf, kFields);
        if (depth < 2)
            for (size_t i = 0; i < mxGetNumberOfElements(s); i++)
                for (int f = 0; f < nf; f++)
                    if (r.Byte() & 1)
                        mxSetFieldByNumber(s, i, f, MakeArray(m, depth + 1));
        return s;
    }
    case 11: return host::MakeFunctionHandle();
    case 12: return SparseArray(r);
    case 13: {
        mxClassID cls = kValueClasses[r.Byte() % kValueClassCount];
        m.last = cls;
        std::vector<mwSize> d = {1, 1};
        return ValueArray(r, cls, d, false);
    }
    case 14: {  // a date vector, mostly valid: the ends of the calendar, bad fields, fractions
        static const double kYears[] = {1601, 1970, 2000, 2021, 30827, 30828, 1600, 1901, 2446, 0};
        static const double kOdd[] = {13, 0, -1, 15.2, 32, 60, 45.12, 59.9996, NAN, INFINITY, 1e10, 65536};
        static const double kRange[] = {12, 31, 24, 60, 60};
        mwSize d[2] = {(kind & 0x80) ? (mwSize)6 : 1, (kind & 0x80) ? 1 : (mwSize)6};
        mxArray* a = mxCreateDoubleMatrix(d[0], d[1], mxREAL);
        double* v = mxGetPr(a);
        v[0] = kYears[r.Byte() % Count(kYears)];
        for (int k = 1; k < 6; k++) {
            uint8_t b = r.Byte();
            v[k] = b >= 224 ? kOdd[b % Count(kOdd)] : (k <= 2 ? 1 : 0) + b % (int)kRange[k - 1];
        }
        return a;
    }
    case 15: {  // a raw time
        static const uint64_t kRaw[] = {0, 1, 125911584000000000ull, 116444736000000000ull,
                                        ~0ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                                        94969899520000000ull, 130000000000000000ull};
        mxArray* a = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
        uint64_t v = kRaw[r.Byte() % Count(kRaw)];
        if (kind & 0x80)
            r.Raw(&v, 8);
        *static_cast<uint64_t*>(mxGetData(a)) = v;
        return a;
    }
    default: return mxCreateDoubleScalar(kDoubles[r.Byte() % Count(kDoubles)]);
    }
}

// ---------------------------------------------------------------------------
// Reading arrays back

bool IsChar(const mxArray* a) { return mxGetClassID(a) == mxCHAR_CLASS; }

Text TextOf(const mxArray* a)
{
    size_t n = mxGetNumberOfElements(a);
    const mxChar* c = mxGetChars(a);
    Text t;
    for (size_t i = 0; i < n; i++)
        t.push_back((char16_t)c[i]);
    return t;
}

bool IsReal2D(const mxArray* a, mxClassID cls, mwSize rows, mwSize cols)
{
    return a != nullptr && mxGetClassID(a) == cls && !mxIsComplex(a) && !mxIsSparse(a) &&
           mxGetNumberOfDimensions(a) == 2 && mxGetDimensions(a)[0] == rows &&
           mxGetDimensions(a)[1] == cols;
}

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
    return IsReal2D(a, mxCHAR_CLASS, 1, expected.size()) && TextOf(a) == expected;
}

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

unsigned FirstUnit(const mxArray* a) { return mxGetChars(a)[0]; }

// The key letter of the time functions and Absolutize: the low byte of the
// first character, lower-cased.
int LowLetter(const mxArray* a)
{
    int c = (int)(FirstUnit(a) & 0xFF);
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// ---------------------------------------------------------------------------
// What a call must give: an error (identifier and, where known, message) or
// an answer that a check of the outputs accepts.

struct Expect {
    bool error = false;
    std::string id, message;  // message empty: any
};

Expect Error(const char* fn, const char* mnemonic, const std::string& message)
{
    Expect e;
    e.error = true;
    e.id = std::string("Vantrel:") + fn + ":" + mnemonic;
    e.message = message;
    return e;
}

std::string Head(const char* fn) { return std::string("*** ") + fn + "[mex]: "; }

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
    return r.raised && r.id == std::string("Vantrel:") + fn + ":NoMemory";
}

// ---------------------------------------------------------------------------
// rangeBreach

template <typename T>
uint64_t BreachFloat(const std::vector<T>& x, T first, T second, bool at, bool finite, bool mag)
{
    T lo = first, hi = second;
    if (first > second) {
        lo = second;
        hi = first;
    }
    for (size_t i = 0; i < x.size(); i++) {
        T v = mag ? std::fabs(x[i]) : x[i];
        bool hit = at ? (v <= lo || v >= hi) : (v < lo || v > hi);
        if (hit && (!finite || std::isfinite(v)))
            return i + 1;
    }
    return 0;
}

// Integers compared exactly, magnitudes included (128 for int8's -128).
template <typename T>
uint64_t BreachInteger(const std::vector<T>& x, T first, T second, bool at, bool mag)
{
    __int128 lo = first, hi = second;
    if (lo > hi)
        std::swap(lo, hi);
    for (size_t i = 0; i < x.size(); i++) {
        __int128 v = x[i];
        if (mag && v < 0)
            v = -v;
        if (at ? (v <= lo || v >= hi) : (v < lo || v > hi))
            return i + 1;
    }
    return 0;
}

template <typename T>
uint64_t BreachIntegerOf(const mxArray* a, const mxArray* l1, const mxArray* l2, bool at, bool mag)
{
    return BreachInteger<T>(Dense<T>(a), Dense<T>(l1)[0], Dense<T>(l2)[0], at, mag);
}

void CheckRangeBreach(int nlhs, const std::vector<const mxArray*>& in, const host::CallResult& r,
                      bool failingAllocation)
{
    const char* fn = "rangeBreach";
    Expect e;
    bool at = false, finite = false, mag = false;
    if (in.size() < 3)
        e = Error(fn, "BadNInput", Head(fn) + "3 inputs required.");
    else if (nlhs > 2)
        e = Error(fn, "BadNOutput", Head(fn) + "2 outputs allowed.");
    for (size_t k = 3; !e.error && k < in.size(); k++) {
        if (!IsChar(in[k])) {
            e = Error(fn, "BadInput_Control", Head(fn) + "Control key must be a CHAR.");
        } else if (mxGetNumberOfElements(in[k]) != 0) {
            unsigned c = FirstUnit(in[k]);
            if (c == 'a')
                mag = true;
            else if (c == 'e')
                at = true;
            else if (c == 'f')
                finite = true;
            else
                e = Error(fn, "BadInput_Control", "");
        }
    }
    mxClassID cls = in.size() >= 3 ? mxGetClassID(in[0]) : mxUNKNOWN_CLASS;
    if (!e.error && (mxGetNumberOfElements(in[1]) != 1 || mxGetNumberOfElements(in[2]) != 1))
        e = Error(fn, "LimitsNotScalar", Head(fn) + "Limits must be scalar.");
    else if (!e.error && (mxGetClassID(in[1]) != cls || mxGetClassID(in[2]) != cls))
        e = Error(fn, "MixedClasses", Head(fn) + "Limits and array must be the same type.");
    else if (!e.error && !(cls == mxCHAR_CLASS || (cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS)))
        e = Error(fn, "BadClass", Head(fn) + "Class not accepted: " + kClassNames[cls]);
    if (e.error) {
        if (e.id.find("BadInput_Control") != std::string::npos && e.message.empty()) {
            CheckError(e, r);
            Require(r.message.rfind(Head(fn), 0) == 0 && r.message.find('e') != std::string::npos,
                    "bad key message: " + r.message);
            return;
        }
        return CheckError(e, r);
    }
    if (failingAllocation && NoMemory(fn, r))
        return;
    uint64_t index = 0;
    const mxArray *a = in[0], *l1 = in[1], *l2 = in[2];
    switch (cls) {
    case mxDOUBLE_CLASS:
        index = BreachFloat<double>(Dense<double>(a), Dense<double>(l1)[0], Dense<double>(l2)[0],
                                    at, finite, mag);
        break;
    case mxSINGLE_CLASS:
        index = BreachFloat<float>(Dense<float>(a), Dense<float>(l1)[0], Dense<float>(l2)[0], at,
                                   finite, mag);
        break;
    case mxINT8_CLASS: index = BreachIntegerOf<int8_t>(a, l1, l2, at, mag); break;
    case mxINT16_CLASS: index = BreachIntegerOf<int16_t>(a, l1, l2, at, mag); break;
    case mxINT32_CLASS: index = BreachIntegerOf<int32_t>(a, l1, l2, at, mag); break;
    case mxINT64_CLASS: index = BreachIntegerOf<int64_t>(a, l1, l2, at, mag); break;
    case mxUINT8_CLASS: index = BreachIntegerOf<uint8_t>(a, l1, l2, at, false); break;
    case mxUINT16_CLASS: index = BreachIntegerOf<uint16_t>(a, l1, l2, at, false); break;
    case mxCHAR_CLASS: index = BreachIntegerOf<uint16_t>(a, l1, l2, at, false); break;
    case mxUINT32_CLASS: index = BreachIntegerOf<uint32_t>(a, l1, l2, at, false); break;
    default: index = BreachIntegerOf<uint64_t>(a, l1, l2, at, false); break;
    }
    Require(!r.raised, "unexpected error " + r.id + ": " + r.message);
    bool found;
    Require(LogicalScalar(r.outputs[0], &found), "found flag is not a logical scalar");
    Require(found == (index != 0), "found flag " + std::to_string(found) + ", model index " +
                                       std::to_string(index));
    if (nlhs == 2) {
        double got;
        Require(DoubleScalar(r.outputs[1], &got), "index is not a double scalar");
        Require(got == (double)index,
                "index " + std::to_string(got) + ", model " + std::to_string(index));
    }
}

// ---------------------------------------------------------------------------
// hasCommon

template <typename T>
bool CommonOf(const mxArray* a, const mxArray* b)
{
    std::vector<T> x = Dense<T>(a), y = Dense<T>(b);
    for (T p : x)
        for (T q : y)
            if (p == q)
                return true;
    return false;
}

template <typename T>
bool CommonFloatOf(const mxArray* a, const mxArray* b)
{
    std::vector<T> x = Dense<T>(a), y = Dense<T>(b);
    for (T p : x)
        for (T q : y)
            if (p == q || (std::isnan(p) && std::isnan(q)))
                return true;
    return false;
}

bool CommonLogicalOf(const mxArray* a, const mxArray* b)
{
    std::vector<mxLogical> x = Dense<mxLogical>(a), y = Dense<mxLogical>(b);
    for (mxLogical p : x)
        for (mxLogical q : y)
            if ((p != 0) == (q != 0))
                return true;
    return false;
}

void CheckHasCommon(int nlhs, const std::vector<const mxArray*>& in, const host::CallResult& r)
{
    const char* fn = "hasCommon";
    Expect e;
    if (in.size() != 2)
        e = Error(fn, "BadNInput", Head(fn) + "2 inputs required.");
    else if (nlhs > 1)
        e = Error(fn, "BadNOutput", Head(fn) + "1 output allowed.");
    else if (mxGetClassID(in[0]) != mxGetClassID(in[1]))
        e = Error(fn, "NotMatchingClass", Head(fn) + "Both inputs must have the same class.");
    else if (mxIsComplex(in[0]) || mxIsSparse(in[0]) || mxIsComplex(in[1]) || mxIsSparse(in[1]))
        e = Error(fn, "Complex", Head(fn) + "Complex and sparse arrays are not handled.");
    mxClassID cls = in.size() == 2 ? mxGetClassID(in[0]) : mxUNKNOWN_CLASS;
    if (!e.error && !(cls == mxLOGICAL_CLASS || cls == mxCHAR_CLASS ||
                      (cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS)))
        e = Error(fn, "BadClass", Head(fn) + "Inputs must be numeric, CHAR or LOGICAL.");
    if (e.error)
        return CheckError(e, r);
    bool common;
    switch (cls) {
    case mxLOGICAL_CLASS: common = CommonLogicalOf(in[0], in[1]); break;
    case mxDOUBLE_CLASS: common = CommonFloatOf<double>(in[0], in[1]); break;
    case mxSINGLE_CLASS: common = CommonFloatOf<float>(in[0], in[1]); break;
    case mxINT8_CLASS:
    case mxUINT8_CLASS: common = CommonOf<uint8_t>(in[0], in[1]); break;
    case mxCHAR_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS: common = CommonOf<uint16_t>(in[0], in[1]); break;
    case mxINT32_CLASS:
    case mxUINT32_CLASS: common = CommonOf<uint32_t>(in[0], in[1]); break;
    default: common = CommonOf<uint64_t>(in[0], in[1]); break;
    }
    Require(!r.raised, "unexpected error " + r.id + ": " + r.message);
    bool got;
    Require(LogicalScalar(r.outputs[0], &got), "answer is not a logical scalar");
    Require(got == common, "answer " + std::to_string(got) + ", model " + std::to_string(common));
}

// ---------------------------------------------------------------------------
// PackRow

void CheckPackRow(int nlhs, const std::vector<const mxArray*>& in, const host::CallResult& r)
{
    const char* fn = "PackRow";
    const char* bad = "BadCellElement";
    Expect e;
    if (in.size() != 1)
        e = Error(fn, "BadNInput", "PackRow: 1 input required.");
    else if (nlhs > 1)
        e = Error(fn, "BadNOutput", "PackRow: 1 output allowed.");
    else if (mxGetClassID(in[0]) != mxCELL_CLASS)
        e = Error(fn, "BadtypeInput1", "PackRow: Input must be a cell.");
    if (e.error)
        return CheckError(e, r);
    const mxArray* c = in[0];
    size_t n = mxGetNumberOfElements(c);
    mxClassID ref = mxDOUBLE_CLASS;
    size_t size = 8;
    if (n != 0 && mxGetCell(c, 0) != nullptr) {
        const mxArray* first = mxGetCell(c, 0);
        ref = mxGetClassID(first);
        size = mxGetElementSize(first);
        bool value = ref == mxCHAR_CLASS || ref == mxLOGICAL_CLASS ||
                     (ref >= mxDOUBLE_CLASS && ref <= mxUINT64_CLASS);
        if (!value || mxIsComplex(first))
            e = Error(fn, bad, "PackRow: Cell elements must be numeric or char arrays.");
    }
    std::string bytes;
    for (size_t i = 0; !e.error && i < n; i++) {
        const mxArray* cell = mxGetCell(c, i);
        if (cell == nullptr || mxGetNumberOfElements(cell) == 0)
            continue;
        if (mxGetClassID(cell) != ref)
            e = Error(fn, bad, "PackRow: Cell elements have different types.");
        else if (mxIsComplex(cell))
            e = Error(fn, bad, "PackRow: Complex cell elements are not handled.");
        else if (mxIsSparse(cell))
            e = Error(fn, bad, "PackRow: Sparse cell elements are not handled.");
        else
            bytes.append(static_cast<const char*>(mxGetData(cell)), mxGetNumberOfElements(cell) * size);
    }
    if (e.error)
        return CheckError(e, r);
    Require(!r.raised, "unexpected error " + r.id + ": " + r.message);
    size_t total = bytes.size() / size;
    mxClassID outClass = n == 0 ? mxDOUBLE_CLASS : ref;
    const mxArray* out = r.outputs[0];
    Require(IsReal2D(out, outClass, total == 0 ? 0 : 1, total),
            "result is not the 1xN (or 0x0) row of the first cell's class: " + Describe(out));
    Require(total == 0 || memcmp(mxGetData(out), bytes.data(), bytes.size()) == 0,
            "result values differ from the cells' values: " + Describe(out));
}

// ---------------------------------------------------------------------------
// Absolutize: the lexical fold of the POSIX full-path query.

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
    if (out.empty())
        return u"/";
    if (path.back() == u'/')
        out += u"/";
    return out;
}

Text g_cwd16;  // the current directory, as UTF-16

// The path a name resolves to, or false for the query's failure.
bool Resolve(const mxArray* name, Text* path)
{
    Text t = name == nullptr || mxGetNumberOfElements(name) == 0 ? Text(u".") : TextOf(name);
    size_t nul = t.find(u'\0');
    if (nul != Text::npos)
        t.resize(nul);  // the query reads up to the first zero
    if (t.empty())
        return false;
    *path = Fold(t[0] == u'/' ? t : g_cwd16 + u"/" + t);
    return true;
}

void CheckAbsolutize(int nlhs, const std::vector<const mxArray*>& in, const host::CallResult& r,
                     bool failingAllocation)
{
    const char* fn = "Absolutize";
    Expect e;
    if (in.empty() || in.size() > 2 || nlhs > 1)
        e = Error(fn, "BadNInput", Head(fn) + "2 inputs allowed, 1 output allowed.");
    else if (in.size() == 2 && mxGetNumberOfElements(in[1]) != 0) {
        if (!IsChar(in[1]))
            e = Error(fn, "BadType", Head(fn) + "2nd input [Style] must be a string.");
        else if (strchr("aAlLfF", (int)(FirstUnit(in[1]) & 0xFF)) == nullptr ||
                 (FirstUnit(in[1]) & 0xFF) == 0)
            e = Error(fn, "BadStyle", Head(fn) + "Unknown Style.");
    }
    const Expect badType =
        Error(fn, "BadInputType", Head(fn) + "[FileName] must be a string or cell string.");
    const Expect tooLong = Error(fn, "BadInputSize", Head(fn) + "FileName is too long: 8191 characters");
    const Expect failed = Error(fn, "API_failed_static", Head(fn) + "WindowsAPI:AbsolutizeName failed.");
    std::vector<Text> paths;
    const mxArray* names = e.error ? nullptr : in[0];
    if (names != nullptr && !IsChar(names) && mxGetClassID(names) != mxCELL_CLASS)
        e = badType;
    if (names != nullptr && !e.error) {
        bool cell = !IsChar(names);
        size_t n = cell ? mxGetNumberOfElements(names) : 1;
        paths.resize(n);
        for (size_t i = n; !e.error && i-- > 0;) {
            const mxArray* one = cell ? mxGetCell(names, i) : names;
            if (one != nullptr && !IsChar(one))
                e = badType;
            else if (one != nullptr && mxGetNumberOfElements(one) > 8191)
                e = tooLong;
            else if (!Resolve(one, &paths[i]))
                e = failed;
        }
    }
    if (failingAllocation && NoMemory(fn, r))
        return;
    if (e.error)
        return CheckError(e, r);
    Require(!r.raised, "unexpected error " + r.id + ": " + r.message);
    const mxArray* out = r.outputs[0];
    if (IsChar(names)) {
        Require(CharRow(out, paths[0]), "path " + Describe(out) + ", model " +
                                            Units((const mxChar*)paths[0].data(), paths[0].size()));
        return;
    }
    Require(out != nullptr && mxGetClassID(out) == mxCELL_CLASS &&
                mxGetNumberOfDimensions(out) == mxGetNumberOfDimensions(names) &&
                memcmp(mxGetDimensions(out), mxGetDimensions(names),
                       mxGetNumberOfDimensions(names) * sizeof(mwSize)) == 0,
            "result is not a cell array of the input's dimensions: " + Describe(out));
    for (size_t i = 0; i < paths.size(); i++)
        Require(CharRow(mxGetCell(out, i), paths[i]),
                "path " + std::to_string(i + 1) + " " + Describe(mxGetCell(out, i)) + ", model " +
                    Units((const mxChar*)paths[i].data(), paths[i].size()));
}

// ---------------------------------------------------------------------------
// The sandbox: a small tree, made anew before a file function runs after one
// that may have changed it, and compared before and after each call.

std::string g_root;  // made for this process; the sandbox is g_root/a/b/box

struct Entry {
    char type = '?';  // f file, d folder, l link, p FIFO
    mode_t mode = 0;
    int64_t size = 0;
    std::string content;  // the first kContentLimit bytes of a file
    std::string link;
    uint64_t atime = 0, mtime = 0;  // FILETIME ticks
};
typedef std::map<std::string, Entry> Tree;
const size_t kContentLimit = 1 << 20;

// A file time as ticks of 100 ns since 1601, as a FILETIME counts them;
// unsigned, so that a time no FILETIME holds wraps instead of overflowing.
uint64_t Ticks(const struct timespec& t)
{
    return ((uint64_t)(int64_t)t.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)t.tv_nsec / 100;
}

void Walk(const std::string& path, const std::string& rel, Tree& tree)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    Entry e;
    e.mode = st.st_mode & 07777;
    e.size = S_ISDIR(st.st_mode) ? 0 : (int64_t)st.st_size;
    e.atime = Ticks(st.st_atim);
    e.mtime = Ticks(st.st_mtim);
    if (S_ISREG(st.st_mode)) {
        e.type = 'f';
        // O_NOATIME: reading must not change what the next call compares.
        int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
        if (fd < 0)
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::string buf(std::min<size_t>((size_t)st.st_size, kContentLimit), '\0');
            ssize_t n = buf.empty() ? 0 : pread(fd, &buf[0], buf.size(), 0);
            buf.resize(n > 0 ? (size_t)n : 0);
            e.content = buf;
            close(fd);
        }
    } else if (S_ISDIR(st.st_mode)) {
        e.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
        e.type = 'l';
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        e.link.assign(target, n > 0 ? (size_t)n : 0);
    } else if (S_ISFIFO(st.st_mode)) {
        e.type = 'p';
    }
    tree[rel] = e;
    if (e.type != 'd')
        return;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOATIME | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* d = readdir(dir))
        if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0)
            names.push_back(d->d_name);
    closedir(dir);
    for (const std::string& n : names)
        Walk(path + "/" + n, rel.empty() ? n : rel + "/" + n, tree);
}

Tree Snapshot()
{
    Tree t;
    Walk(g_box, "", t);
    return t;
}

// The first difference between two trees; times are compared where asked,
// except for the entry `skipTimes`.
std::string Diff(const Tree& want, const Tree& got, bool times, const std::string& skipTimes = "\x01")
{
    for (const auto& w : want) {
        auto g = got.find(w.first);
        if (g == got.end())
            return "'" + w.first + "' is gone";
        const Entry &a = w.second, &b = g->second;
        if (a.type != b.type || a.mode != b.mode || a.link != b.link)
            return "'" + w.first + "' changed its type, mode or link";
        if (a.size != b.size)
            return "'" + w.first + "' has " + std::to_string(b.size) + " bytes, expected " +
                   std::to_string(a.size);
        if (a.content != b.content)
            return "'" + w.first + "' changed its content";
        // A link's own times change whenever a walk follows it.
        if (times && a.type != 'l' && w.first != skipTimes && (a.atime != b.atime || a.mtime != b.mtime))
            return "'" + w.first + "' changed its times";
    }
    for (const auto& g : got)
        if (want.count(g.first) == 0)
            return "'" + g.first + "' appeared";
    return "";
}

bool WriteFile(const std::string& path, const std::string& content, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, content.data(), content.size()) == (ssize_t)content.size();
    close(fd);
    return ok && chmod(path.c_str(), mode) == 0;
}

void RemoveChildren(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(dir + "/" + e->d_name);
    closedir(d);
    for (const std::string& p : names) {
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            chmod(p.c_str(), 0755);
            RemoveChildren(p);
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }
}

void ResetSandbox()
{
    RemoveChildren(g_box);
    const std::string b = g_box + "/";
    std::string pattern;
    for (int i = 0; i < 300; i++)
        pattern.push_back((char)(i * 7));
    bool ok = WriteFile(b + "f0", "", 0644) && WriteFile(b + "f1.txt", "hello\n", 0644) &&
              WriteFile(b + "\xCE\xBB.bin", pattern, 0644) && WriteFile(b + "ro", "ro", 0444) &&
              WriteFile(b + "caf\xE9.txt", "latin-1 name", 0644) && mkdir((b + "dir").c_str(), 0755) == 0 &&
              WriteFile(b + "dir/inner", "inner", 0644) && mkdir((b + "empty").c_str(), 0755) == 0 &&
              symlink("f1.txt", (b + "link").c_str()) == 0 &&
              symlink("missing", (b + "dangle").c_str()) == 0 && mkfifo((b + "fifo").c_str(), 0644) == 0;
    // Fixed times, so that a change shows whatever the clock does.
    const char* timed[] = {"", "f0", "f1.txt", "\xCE\xBB.bin", "ro", "caf\xE9.txt", "dir", "dir/inner", "empty", "fifo"};
    for (const char* t : timed) {
        struct timespec ts[2] = {{1500000000, 123456700}, {1600000000, 765432100}};
        ok = ok && utimensat(AT_FDCWD, (b + t).c_str(), ts, 0) == 0;
    }
    Require(ok, "the sandbox cannot be made in " + g_box);
}

// The file-system path of a wide name as the POSIX services would form it
// (the units up to the first NUL; a lone surrogate for a stray byte is that
// byte); false when the name holds another lone surrogate.
bool BytePath(const Text& name, std::string* out)
{
    std::string s;
    for (size_t i = 0; i < name.size() && name[i] != 0; i++) {
        unsigned long cp = name[i];
        if (cp >= 0xDC80 && cp <= 0xDCFF) {
            s.push_back((char)(cp & 0xFF));
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            return false;
        }
        if (cp < 0x80) {
            s.push_back((char)cp);
        } else if (cp < 0x800) {
            s.push_back((char)(0xC0 | (cp >> 6)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back((char)(0xE0 | (cp >> 12)));
            s.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            s.push_back((char)(0xF0 | (cp >> 18)));
            s.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
    *out = s;
    return true;
}

// The lexical fold of a byte path against the sandbox; the sandbox holds no
// link to a folder, so this is where the kernel's walk ends too.
std::string FoldBytes(const std::string& path)
{
    Text wide;
    std::string full = path.empty() || path[0] != '/' ? g_box + "/" + path : path;
    for (unsigned char c : full)
        wide.push_back((char16_t)c);
    Text folded = Fold(wide);
    std::string out;
    for (char16_t c : folded)
        out.push_back((char)c);
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool Within(const std::string& s, const std::string& within)
{
    std::string folded = FoldBytes(s);
    return folded.size() > within.size() && folded.compare(0, within.size() + 1, within + "/") == 0;
}

// Whether a name handed to a function that writes stays inside the folders
// made for this process, read up to its first NUL and read whole without its
// NULs. A lone low surrogate counts as its low byte (it may stand for a
// byte); every other unit that is not ASCII stands for bytes that are
// neither '/' nor '.', whatever the services make of it.
bool StaysInside(const mxArray* name, const std::string& within)
{
    if (!IsChar(name))
        return true;
    std::string prefix, whole;
    bool nul = false;
    for (char16_t u : TextOf(name)) {
        char c = u < 0x80 ? (char)u : u >= 0xDC00 && u <= 0xDCFF ? (char)(u & 0xFF) : '\x80';
        if (u == 0) {
            nul = true;
            continue;
        }
        whole.push_back(c);
        if (!nul)
            prefix.push_back(c);
    }
    return Within(prefix, within) && Within(whole, within);
}

bool HasNul(const mxArray* name) { return IsChar(name) && TextOf(name).find(u'\0') != Text::npos; }

// The sandbox entry a name leads to (links followed), relative to the box;
// false when there is none.
bool Target(const mxArray* name, std::string* rel)
{
    std::string path;
    if (!IsChar(name) || HasNul(name) || !BytePath(TextOf(name), &path) || path.empty())
        return false;
    if (path[0] != '/')
        path = g_box + "/" + path;
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr)
        return false;
    std::string r = real;
    if (r == g_box) {
        *rel = "";
        return true;
    }
    if (r.compare(0, g_box.size() + 1, g_box + "/") != 0)
        return false;
    *rel = r.substr(g_box.size() + 1);
    return true;
}

// The entry a name names (the last component not followed), relative to the
// box; false outside it.
bool Named(const mxArray* name, std::string* rel)
{
    std::string path;
    if (!IsChar(name) || HasNul(name) || !BytePath(TextOf(name), &path) || path.empty())
        return false;
    std::string folded = FoldBytes(path);
    if (folded.compare(0, g_box.size() + 1, g_box + "/") != 0)
        return false;
    *rel = folded.substr(g_box.size() + 1);
    return true;
}

// The status a status function reported: from its first output, from the
// text of its Failed error, or success when it returned without outputs.
// False for an argument error (nothing was tried).
bool ReportedStatus(const char* fn, int nlhs, const host::CallResult& r,
                    const char* const texts[], const int codes[], int count, int success, int* status)
{
    if (r.raised) {
        if (r.id != std::string("Vantrel:") + fn + ":Failed")
            return false;
        for (int k = 0; k < count; k++) {
            std::string head = Head(fn) + (fn[0] == 'C' ? "Cannot resize file: " : "Cannot rename file: ") +
                               texts[k] + "\n";
            if (codes[k] != success && r.message.rfind(head, 0) == 0) {
                *status = codes[k];
                return true;
            }
        }
        Finding("Failed error with a message of no status: " + r.message);
    }
    if (nlhs == 0) {
        Require(r.outputs[0] == nullptr, "an output was made although none was asked for");
        *status = success;
        return true;
    }
    double got;
    Require(DoubleScalar(r.outputs[0], &got), "status is not a double scalar");
    for (int k = 0; k < count; k++) {
        if (got == codes[k]) {
            *status = codes[k];
            if (nlhs >= 2)
                Require(CharRow(r.outputs[1], Ascii(texts[k])), "status text does not match status " +
                                                                    std::to_string(codes[k]));
            return true;
        }
    }
    Finding("status " + std::to_string(got) + " is none of the function's");
}

int64_t BytesFromDouble(double v)
{
    if (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
        return (int64_t)v;
    return INT64_MIN;
}

void CheckChangeLength(int nlhs, const std::vector<const mxArray*>& in, const host::CallResult& r,
                       const Tree& before, const Tree& after, const std::string& target, bool found)
{
    static const char* const texts[] = {"", "Given path is a directory, or file is read-only.",
                                        "File not found.", "No space on device.",
                                        "File length must be positive.",
                                        "File is write protected or in use."};
    static const int codes[] = {0, -1, -2, -3, -4, -5};
    int status;
    if (!ReportedStatus("ChangeLength", nlhs, r, texts, codes, 6, 0, &status)) {
        std::string d = Diff(before, after, true);
        Require(d.empty(), "an argument error changed the sandbox: " + d);
        return;
    }
    if (HasNul(in[0]))
        Require(status == -2, "a name holding NUL gave status " + std::to_string(status) + ", not -2");
    if (status != 0) {
        std::string d = Diff(before, after, true);
        Require(d.empty(), "a failed change (status " + std::to_string(status) +
                               ") changed the sandbox: " + d);
        return;
    }
    Require(found && before.count(target) && before.at(target).type == 'f',
            "success on a name that leads to no file of the sandbox");
    bool move = in.size() == 3 && mxGetNumberOfElements(in[2]) != 0 &&
                (FirstUnit(in[2]) == 'm' || FirstUnit(in[2]) == 'M');
    int64_t bytes = BytesFromDouble(mxGetScalar(in[1]));
    int64_t old = before.at(target).size, length;
    Require(!(move ? __builtin_add_overflow(old, bytes, &length) : (length = bytes, false)) && length >= 0,
            "success for a length below 0");
    Tree want = before;
    Entry& e = want[target];
    e.size = length;
    std::string kept = e.content.substr(0, (size_t)std::min<int64_t>(length, (int64_t)e.content.size()));
    e.content = kept + std::string((size_t)std::min<int64_t>(length, (int64_t)kContentLimit) - kept.size(), '\0');
    std::string d = Diff(want, after, false);
    Require(d.empty(), "after success with length " + std::to_string(length) + ": " + d);
}

void CheckMoveEntry(int nlhs, const std::vector<const mxArray*>& in, const host::CallResult& r,
                    const Tree& before, const Tree& after)
{
    static const char* const texts[] = {"", "Source is not existing.", "Destination is existing already.",
                                        "Destination is write protected or a folder.", "Unknown problem."};
    static const int codes[] = {1, -1, -2, -3, -4};
    int status;
    if (!ReportedStatus("MoveEntry", nlhs, r, texts, codes, 5, 1, &status)) {
        std::string d = Diff(before, after, true);
        Require(d.empty(), "an argument error changed the sandbox: " + d);
        return;
    }
    // A Source holding NUL is missing; a Dest holding NUL cannot be made,
    // which the diagnosis reports as -4 (or -1 for a missing Source).
    if (HasNul(in[0]))
        Require(status == -1, "a Source holding NUL gave status " + std::to_string(status) + ", not -1");
    else if (HasNul(in[1]))
        Require(status == -1 || status == -4,
                "a Dest holding NUL gave status " + std::to_string(status) + ", not -4 or -1");
    bool force = in.size() == 3 && mxGetNumberOfElements(in[2]) != 0 &&
                 (FirstUnit(in[2]) == 'f' || FirstUnit(in[2]) == 'F');
    std::string source, dest;
    bool named = Named(in[0], &source) && Named(in[1], &dest);
    // What is lost with a forced replacement: the destination's subtree.
    auto without = [](Tree t, const std::string& root) {
        for (auto it = t.begin(); it != t.end();)
            it = it->first == root || it->first.compare(0, root.size() + 1, root + "/") == 0 ? t.erase(it)
                                                                                           : ++it;
        return t;
    };
    if (status != 1) {
        std::string d = Diff(before, after, true);
        if (!d.empty() && status == -4 && force && named && before.count(dest))
            d = Diff(without(before, dest), after, false);
        Require(d.empty(), "a failed move (status " + std::to_string(status) + ") changed the sandbox: " + d);
        return;
    }
    Require(named && before.count(source), "success for a source that is no entry of the sandbox");
    if (source == dest) {
        std::string d = Diff(before, after, false);
        Require(d.empty(), "a move onto itself changed the sandbox: " + d);
        return;
    }
    Tree want = force ? without(before, dest) : before;
    Tree moved;
    for (const auto& e : want) {
        if (e.first == source)
            moved[dest] = e.second;
        else if (e.first.compare(0, source.size() + 1, source + "/") == 0)
            moved[dest + e.first.substr(source.size())] = e.second;
        else
            moved[e.first] = e.second;
    }
    std::string d = Diff(moved, after, false);
    Require(d.empty(), "after a move of '" + source + "' to '" + dest + "': " + d);
}

void CheckStampWrite(int nlhs, const std::vector<const mxArray*>& in, const host::CallResult& r,
                     const Tree& before, const Tree& after, const std::string& target, bool found)
{
    (void)nlhs;
    if (r.raised) {
        std::string d = Diff(before, after, true);
        Require(d.empty(), "a failed StampWrite (" + r.id + ") changed the sandbox: " + d);
        return;
    }
    Require(!HasNul(in[0]), "a time was set for a name holding NUL");
    Require(found && before.count(target), "success for a name that leads to no sandbox entry");
    std::string d = Diff(before, after, true, target);
    Require(d.empty(), "StampWrite changed more than one time: " + d);
    int which = LowLetter(in[1]);
    Require(which == 'a' || which == 'w', "success with the time specifier " + std::to_string(which) +
                                              " (POSIX sets no creation time)");
    const Entry &was = before.at(target), &now = after.at(target);
    Require(which == 'a' ? now.mtime == was.mtime : now.atime == was.atime,
            "StampWrite changed the other time too");
    if (in.size() == 4 && LowLetter(in[3]) == 'n') {
        uint64_t raw = *static_cast<const uint64_t*>(mxGetData(in[2]));
        uint64_t got = which == 'a' ? now.atime : now.mtime;
        Require(got == raw, "raw time " + std::to_string(raw) + " set, " + std::to_string(got) +
                                " stored");
    }
}

void CheckStampRead(int nlhs, const std::vector<const mxArray*>& in, const host::CallResult& r,
                    const Tree& before, const Tree& after, const std::string& target, bool found)
{
    (void)nlhs;
    std::string d = Diff(before, after, true);
    Require(d.empty(), "StampRead changed the sandbox: " + d);
    if (r.raised)
        return;
    Require(!HasNul(in[0]), "times read for a name holding NUL");
    int type = in.size() >= 2 && mxGetNumberOfElements(in[1]) != 0 ? LowLetter(in[1]) : 'l';
    int field = in.size() == 3 && mxGetNumberOfElements(in[2]) != 0 ? LowLetter(in[2]) : 's';
    auto checkTime = [&](const mxArray* v, int which) {
        if (type == 'n') {
            Require(IsReal2D(v, mxUINT64_CLASS, 1, 1), "raw time is not a uint64 scalar");
        } else {
            Require(IsReal2D(v, mxDOUBLE_CLASS, 1, 6), "date vector is not 1x6 double");
        }
        if (!found || which == 'c' || before.count(target) == 0)
            return;
        uint64_t ticks = which == 'a' ? before.at(target).atime : before.at(target).mtime;
        if (type == 'n') {
            Require(*static_cast<const uint64_t*>(mxGetData(v)) == ticks, "raw time differs from the disk's");
        } else if (type == 'u') {
            time_t sec = (time_t)((int64_t)(ticks / 10000000) - 11644473600LL);
            struct tm t;
            gmtime_r(&sec, &t);
            double ms = (double)((ticks / 10000) % 1000);
            double want[6] = {(double)t.tm_year + 1900, (double)t.tm_mon + 1, (double)t.tm_mday,
                              (double)t.tm_hour, (double)t.tm_min, ms / 1000.0 + t.tm_sec};
            Require(memcmp(mxGetPr(v), want, sizeof want) == 0, "UTC date vector differs from the disk's");
        }
    };
    const mxArray* out = r.outputs[0];
    if (field == 's') {
        Require(out != nullptr && mxGetClassID(out) == mxSTRUCT_CLASS && mxGetNumberOfElements(out) == 1,
                "result is not a 1x1 struct");
        const char* names[3] = {"Creation", "Access", "Write"};
        const int which[3] = {'c', 'a', 'w'};
        for (int k = 0; k < 3; k++) {
            const mxArray* v = mxGetField(out, 0, names[k]);
            Require(v == mxGetFieldByNumber(out, 0, k), std::string("field ") + names[k] + " is not field " +
                                                            std::to_string(k + 1));
            checkTime(v, which[k]);
        }
    } else {
        checkTime(out, field);
    }
}

// ---------------------------------------------------------------------------

struct Plugin {
    const char* name;
    host::Plugin* loaded;
};
Plugin g_plugins[] = {{"rangeBreach", nullptr}, {"hasCommon", nullptr}, {"PackRow", nullptr},
                      {"StampRead", nullptr},   {"StampWrite", nullptr}, {"Absolutize", nullptr},
                      {"ChangeLength", nullptr}, {"MoveEntry", nullptr}};
bool g_sandboxDirty = true;
int g_startDir = -1;  // the current directory outside calls

std::string Folder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void RemoveRoot()
{
    if (!g_root.empty()) {
        RemoveChildren(g_root);
        rmdir(g_root.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    (void)argc;
    char self[PATH_MAX] = {0};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    // The plug-ins are built beside this executable and the host libraries.
    std::string bin = Folder(self);
    for (Plugin& p : g_plugins) {
        std::string error;
        p.loaded = host::Load(bin + "/" + p.name + ".mexa64", &error);
        if (p.loaded == nullptr) {
            fprintf(stderr, "plugin_fuzz: %s\n", error.c_str());
            exit(2);
        }
    }
    // tmpfs holds every time a FILETIME can give; /dev/shm is one on Linux.
    struct stat st;
    const char* tmp = getenv("TMPDIR");
    std::string base = stat("/dev/shm", &st) == 0 && access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                       : tmp != nullptr                                             ? tmp
                                                                                    : "/tmp";
    std::string pattern = base + "/vantrel-fuzz.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) {
        perror("plugin_fuzz: mkdtemp");
        exit(2);
    }
    g_root = buf.data();
    g_box = g_root + "/a/b/box";
    if (mkdir((g_root + "/a").c_str(), 0755) != 0 || mkdir((g_root + "/a/b").c_str(), 0755) != 0 ||
        mkdir(g_box.c_str(), 0755) != 0 || (g_startDir = open(".", O_RDONLY | O_DIRECTORY)) < 0) {
        perror("plugin_fuzz: sandbox");
        exit(2);
    }
    atexit(RemoveRoot);
    for (char c : g_box)
        g_cwd16.push_back((char16_t)(unsigned char)c);
    (void)argv;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r{data, size, 0};
    uint8_t head = r.Byte();
    Plugin& plugin = g_plugins[head % 8];
    int nlhs = r.Byte() % 5;
    int nrhs = r.Byte() % 7;
    uint8_t flags = r.Byte();
    int failAllocation = (flags & 0x1F) == 0x1F ? 1 + (flags >> 5) % 4 : 0;

    size_t blocks = host::LiveBlocks(), arrays = host::LiveArrays();
    Maker maker{r, mxDOUBLE_CLASS};
    std::vector<mxArray*> owned;
    for (int i = 0; i < nrhs; i++)
        owned.push_back(MakeArray(maker, 0));
    std::vector<const mxArray*> in(owned.begin(), owned.end());

    g_call = std::string(plugin.name) + " nlhs=" + std::to_string(nlhs) +
             (failAllocation ? " failing allocation " + std::to_string(failAllocation) : "");
    for (size_t i = 0; i < in.size(); i++)
        g_call += "\n    in" + std::to_string(i + 1) + " = " + Describe(in[i]);

    const std::string name = plugin.name;
    bool files = name == "StampRead" || name == "StampWrite" || name == "ChangeLength" || name == "MoveEntry";
    bool writes = files && name != "StampRead";
    // Names that would lead out of the folders made here are not tried.
    if (writes) {
        bool inside = name == "MoveEntry"
                          ? in.size() < 2 || (StaysInside(in[0], g_box) && StaysInside(in[1], g_box))
                          : in.empty() || StaysInside(in[0], g_root);
        if (!inside) {
            for (mxArray* a : owned)
                mxDestroyArray(a);
            return -1;  // not kept in the corpus
        }
    }

    // The model of hasCommon compares every pair: long names on both sides
    // would only spend the time.
    if (name == "hasCommon" && in.size() == 2 &&
        (double)mxGetNumberOfElements(in[0]) * (double)mxGetNumberOfElements(in[1]) > 1e6) {
        for (mxArray* a : owned)
            mxDestroyArray(a);
        return -1;
    }

    Tree before;
    std::string target;
    bool found = false;
    if (files) {
        if (g_sandboxDirty)
            ResetSandbox();
        g_sandboxDirty = writes;
        before = Snapshot();
        if (!in.empty())
            found = Target(in[0], &target);
    }

    // Relative names are the sandbox's only while a plug-in runs; libFuzzer
    // keeps its own files in the directory it was started in.
    Require(chdir(g_box.c_str()) == 0, "cannot enter the sandbox");
    host::FailAllocationNumber(failAllocation);
    host::CallResult result = host::Call(plugin.loaded, nlhs, in);
    host::FailAllocationNumber(0);
    Require(fchdir(g_startDir) == 0, "cannot leave the sandbox");

    for (const std::string& f : result.faults)
        Finding("host fault: " + f);
    if (result.raised) {
        std::string own = "Vantrel:" + name + ":";
        Require(result.id.compare(0, own.size(), own) == 0 && result.id.size() > own.size(),
                "error identifier outside the function's own: '" + result.id + "': " + result.message);
        std::string head = name == "PackRow" ? "PackRow: " : Head(plugin.name);
        Require(result.message.compare(0, head.size(), head) == 0,
                "message without the function's prefix: " + result.message);
    }

    bool failing = failAllocation != 0;
    if (files) {
        Tree after = Snapshot();
        if (!(failing && NoMemory(plugin.name, result))) {
            if (name == "ChangeLength" && (!result.raised || result.id == "Vantrel:ChangeLength:Failed"))
                CheckChangeLength(nlhs, in, result, before, after, target, found);
            else if (name == "MoveEntry" && (!result.raised || result.id == "Vantrel:MoveEntry:Failed"))
                CheckMoveEntry(nlhs, in, result, before, after);
            else if (name == "StampWrite")
                CheckStampWrite(nlhs, in, result, before, after, target, found);
            else if (name == "StampRead")
                CheckStampRead(nlhs, in, result, before, after, target, found);
        }
        // A move that removed the destination may still fail for memory
        // while it reports: that change is the move's, checked above.
        bool reported = result.id.find(":Failed") != std::string::npos ||
                        (failing && name == "MoveEntry" && NoMemory(plugin.name, result));
        std::string d = Diff(before, after, true);
        Require(!result.raised || reported || d.empty(),
                "an error (" + result.id + ") left the sandbox changed: " + d);
    } else if (name == "rangeBreach") {
        CheckRangeBreach(nlhs, in, result, failing);
    } else if (name == "hasCommon") {
        CheckHasCommon(nlhs, in, result);
    } else if (name == "PackRow") {
        CheckPackRow(nlhs, in, result);
    } else {
        CheckAbsolutize(nlhs, in, result, failing);
    }

    host::Release();
    for (mxArray* a : owned)
        mxDestroyArray(a);
    Require(host::LiveBlocks() == blocks && host::LiveArrays() == arrays,
            "the host holds " + std::to_string(host::LiveBlocks()) + " blocks and " +
                std::to_string(host::LiveArrays()) + " arrays after the call, " + std::to_string(blocks) +
                " and " + std::to_string(arrays) + " before");
    return 0;
}
