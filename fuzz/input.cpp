// The decoding of a fuzz input into arguments. Every byte string decodes to
// some argument list: a choice is a byte taken modulo its count of cases.
#include "input.h"

#include "report.h"
#include "sandbox.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace fuzz {
namespace {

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
                           9223372036854775808.0, -9223372036854775808.0, 4.9e-324,
                           1.7976931348623157e308, Bits(0x7FF8000000000000ull),
                           Bits(0xFFF8000000000000ull), Bits(0x7FF0000000000001ull),
                           Bits(0x7FF0000000000000ull), Bits(0xFFF0000000000000ull),
                           125911584000000000.0, 1601.0, 2021.0, 59.9996};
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

// The bytes of an element of an integer or char class.
size_t IntegerBytes(mxClassID cls)
{
    return cls == mxINT8_CLASS || cls == mxUINT8_CLASS                            ? 1
           : cls == mxINT16_CLASS || cls == mxUINT16_CLASS || cls == mxCHAR_CLASS ? 2
           : cls == mxINT32_CLASS || cls == mxUINT32_CLASS                        ? 4
                                                                                  : 8;
}

// Longest array of the pattern form: long enough for a sorted array past
// hasCommon's direct limit to gallop through it (128 times its length).
const size_t kLongArrayMax = 8192;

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
        static_cast<mxChar*>(data)[i] =
            raw ? (mxChar)r.U16() : (mxChar)kChars[pick % Count(kChars)];
        break;
    default: {
        size_t size = IntegerBytes(cls);
        uint64_t v = (uint64_t)kIntegers[pick % Count(kIntegers)];
        if (raw)
            r.Raw(&v, size);
        // The low bytes: x86 is little-endian.
        memcpy(static_cast<uint8_t*>(data) + i * size, &v, size);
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

// Element i of a value array moved on by `steps` times `step`, in the
// class's own arithmetic (integers wrap at their width); logical stays.
void Advance(mxClassID cls, void* data, size_t i, uint64_t steps, int step)
{
    switch (cls) {
    case mxDOUBLE_CLASS: static_cast<double*>(data)[i] += (double)steps * step; break;
    case mxSINGLE_CLASS: static_cast<float*>(data)[i] += (float)((double)steps * step); break;
    case mxLOGICAL_CLASS: break;
    default: {
        size_t size = IntegerBytes(cls);
        uint64_t v = 0;
        uint8_t* at = static_cast<uint8_t*>(data) + i * size;
        memcpy(&v, at, size);
        v += steps * (uint64_t)(int64_t)step;
        memcpy(at, &v, size);
    }
    }
}

// A long row or column told in a few bytes, so that inputs reach the
// blocked scans of rangeBreach (a block is 1 KB of elements) and the bitmap
// and hash searches of hasCommon (long probes): a length, a base of 1 to 4
// values repeated, each repetition moved on by a step (0 keeps the values,
// others make a ramp of distinct values), then up to 3 values placed at
// chosen positions (the one hit among many that are not).
mxArray* LongArray(Reader& r, mxClassID cls)
{
    static const int kSteps[] = {0, 1, -1, 2, 3, 7, 1000, 65536};
    uint8_t form = r.Byte();
    size_t n = r.U16() % (kLongArrayMax + 1);
    size_t period = 1 + (form & 3);
    int step = kSteps[(form >> 2) & 7];
    size_t placed = (form >> 5) & 3;
    std::vector<mwSize> d = (form & 0x80) ? std::vector<mwSize>{n, 1} : std::vector<mwSize>{1, n};
    mxArray* a = cls == mxCHAR_CLASS      ? mxCreateCharArray(2, d.data())
        : cls == mxLOGICAL_CLASS ? mxCreateLogicalArray(2, d.data())
                                 : mxCreateNumericArray(2, d.data(), cls, mxREAL);
    void* data = mxGetData(a);
    size_t size = mxGetElementSize(a);
    std::vector<uint8_t> base(period * size);
    for (size_t k = 0; k < period; k++)
        FillElement(r, cls, base.data(), k);
    for (size_t i = 0; i < n; i++) {
        memcpy(static_cast<uint8_t*>(data) + i * size, &base[(i % period) * size], size);
        if (step != 0)
            Advance(cls, data, i, i / period, step);
    }
    for (size_t k = 0; k < placed && n != 0; k++) {
        size_t at = r.U16() % n;
        FillElement(r, cls, data, at);
    }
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

Text Units16(std::initializer_list<uint16_t> units)
{
    Text t;
    for (uint16_t u : units)
        t.push_back((char16_t)u);
    return t;
}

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
    case 36: {  // the spellings of Windows' prefixed and device forms
        static const char* const kForms[] = {"//?/C:", "\\\\?\\C:", "C:\\", "\\\\?\\UNC\\srv\\sh",
                                             "//?/UNC/srv/sh", "\\\\.\\C:", "\\\\?\\c:\\"};
        return Ascii(kForms[r.Byte() % Count(kForms)]);
    }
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

}  // namespace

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
        if ((kind & 0xC0) == 0xC0)
            return LongArray(r, cls);
        std::vector<mwSize> d = {1, 1};
        return ValueArray(r, cls, d, false);
    }
    case 14: {  // a date vector, mostly valid: the ends of the calendar, bad fields, fractions
        static const double kYears[] = {1601, 1970, 2000, 2021, 30827, 30828, 1600, 1901, 2446, 0};
        static const double kOdd[] = {13,      0,   -1,       15.2, 32,   60, 45.12,
                                      59.9996, NAN, INFINITY, 1e10, 65536};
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

}  // namespace fuzz
