// rangeBreach: is any element of a real array outside two scalar limits (or
// on one of them), and which is the first?
//
// [Found, Index] = rangeBreach(X, Limit1, Limit2, Key, ...)
//
// The array is read in place and the scan stops at the first element found.
// Options are resolved once per call: every combination of class, test,
// magnitude and finite-only has its own loop, so an element costs its
// magnitude (where asked) and one or two comparisons. The loops are the
// blocked scans of range_scan.h, on the fastest path the processor runs.
#include "../gateway/gateway.h"
#include "range_scan.h"

#include <algorithm>
#include <limits>
#include <stdint.h>
#include <type_traits>
#include <utility>

// Every error of this plug-in: the identifier's prefix and the message's head.
#define ERR_ID "Vantrel:rangeBreach:"
#define ERR_HEAD "*** rangeBreach[mex]: "

// The floating scans order the limits themselves. A comparison with a NaN
// is false, so a NaN limit drops its side of the test (no exchange happens
// either) and a NaN element is never found. The path is asked per call.
template <RangeTest test, typename T>
static uint64_t FindFloat(const T* x, uint64_t n, T first, T second, bool finiteOnly,
                          bool magnitude)
{
    T lo = first, hi = second;
    if (first > second) {
        lo = second;
        hi = first;
    }
    RangePath path = FastestRangePath();
    if (!finiteOnly && !magnitude)
        return RangeScan<test, kValue>(path, x, n, lo, hi);
    if (!finiteOnly)
        return RangeScan<test, kMagnitude>(path, x, n, lo, hi);
    if (!magnitude)
        return RangeScan<test, kFiniteValue>(path, x, n, lo, hi);
    return RangeScan<test, kFiniteMagnitude>(path, x, n, lo, hi);
}

static uint64_t FindBeyondDouble(const double* x, uint64_t n, double first, double second,
                                 bool finiteOnly, bool magnitude)
{
    return FindFloat<kBeyond>(x, n, first, second, finiteOnly, magnitude);
}

static uint64_t FindAtOrBeyondDouble(const double* x, uint64_t n, double first, double second,
                                     bool finiteOnly, bool magnitude)
{
    return FindFloat<kAtOrBeyond>(x, n, first, second, finiteOnly, magnitude);
}

// Single precision throughout: limits, magnitudes and comparisons.
static uint64_t FindBeyondSingle(const float* x, uint64_t n, float first, float second,
                                 bool finiteOnly, bool magnitude)
{
    return FindFloat<kBeyond>(x, n, first, second, finiteOnly, magnitude);
}

static uint64_t FindAtOrBeyondSingle(const float* x, uint64_t n, float first, float second,
                                     bool finiteOnly, bool magnitude)
{
    return FindFloat<kAtOrBeyond>(x, n, first, second, finiteOnly, magnitude);
}

static uint64_t FindDouble(const double* x, uint64_t n, double first, double second,
                           bool atLimit, bool finiteOnly, bool magnitude)
{
    return atLimit ? FindAtOrBeyondDouble(x, n, first, second, finiteOnly, magnitude)
                   : FindBeyondDouble(x, n, first, second, finiteOnly, magnitude);
}

// A sparse scalar without a stored value is 0, and its value slot may hold
// anything.
static double DoubleLimit(const mxArray* limit)
{
    if (mxIsSparse(limit) && mxGetJc(limit)[1] == 0)
        return 0.0;
    return mxGetPr(limit)[0];
}

// A sparse array stores its nonzero values in linear order (column by column,
// rows ascending), so the first element found is either a stored value or
// the first implied zero, whichever comes first. Only the stored values are
// read.
static uint64_t FindInSparse(const mxArray* a, double first, double second, bool atLimit,
                             bool finiteOnly, bool magnitude)
{
    const double* values = mxGetPr(a);
    const mwIndex* ir = mxGetIr(a);
    const mwIndex* jc = mxGetJc(a);
    uint64_t rows = (uint64_t)mxGetM(a);
    uint64_t cols = (uint64_t)mxGetN(a);
    uint64_t stored = (uint64_t)jc[cols];

    // Values stored before the first implied zero, when a zero would be found.
    uint64_t scanned = stored;
    uint64_t zeroIndex = 0;
    const double zero = 0.0;
    if (stored < rows * cols &&
        FindDouble(&zero, 1, first, second, atLimit, finiteOnly, magnitude)) {
        uint64_t col = 0;
        while (col + 1 < cols && (uint64_t)(jc[col + 1] - jc[col]) == rows)
            col++;
        uint64_t start = (uint64_t)jc[col];
        uint64_t count = (uint64_t)jc[col + 1] - start;
        uint64_t row = 0;
        while (row < count && (uint64_t)ir[start + row] == row)
            row++;
        scanned = start + row;
        zeroIndex = col * rows + row + 1;
    }

    uint64_t k = FindDouble(values, scanned, first, second, atLimit, finiteOnly, magnitude);
    if (k == 0)
        return zeroIndex;
    // The column of stored value k-1: the last one whose first stored value
    // is not after it (empty columns share their Jc entry with the next).
    uint64_t col = (uint64_t)(std::upper_bound(jc, jc + cols + 1, (mwIndex)(k - 1)) - jc) - 1;
    return col * rows + (uint64_t)ir[k - 1] + 1;
}

// Integer and char scans at the element's own width and signedness; the
// finite-only flag means nothing here. The limits arrive ordered.
// On integers the at-or-beyond test is the beyond test with limits one step
// inside (v <= lo is v < lo + 1, v >= hi is v > hi - 1), which the vector
// units test with fewer instructions where they have only a greater-than
// compare. Limits that cross then (hi - lo below 2) find every element, as
// the at-or-beyond test does; a limit at the end of the class's range has
// no step inside, and then every element is at or beyond it.
template <typename T>
static uint64_t FindInteger(const T* x, uint64_t n, T lo, T hi, bool atLimit)
{
    if (atLimit) {
        if (lo == std::numeric_limits<T>::max() || hi == std::numeric_limits<T>::min())
            return n != 0 ? 1 : 0;
        lo = (T)(lo + 1);
        hi = (T)(hi - 1);
    }
    return RangeScan<kBeyond, kValue>(FastestRangePath(), x, n, lo, hi);
}

// |x| > hi, for 0 <= hi, is x < -hi or x > hi, exactly for the most negative
// x too: the value scan, which costs less than forming magnitudes (a block
// of the small classes then needs only its least and greatest value).
template <typename S>
static uint64_t FindBeyondNegatedToo(const S* x, uint64_t n, S hi)
{
    return RangeScan<kBeyond, kValue>(FastestRangePath(), x, n, (S)-hi, hi);
}

// Magnitudes are formed in the unsigned type of the same width (where the
// most negative value has its exact magnitude, 128 for int8) and compared
// exactly with the signed limits: a limit below 0 lies under every magnitude.
template <typename S>
static uint64_t FindBeyondMagnitude(const S* x, uint64_t n, S lo, S hi)
{
    typedef typename std::make_unsigned<S>::type U;
    if (hi < 0)
        return n != 0 ? 1 : 0;
    if (lo <= 0)  // no magnitude lies below 0
        return FindBeyondNegatedToo(x, n, hi);
    return RangeScan<kBeyond, kMagnitude>(FastestRangePath(), x, n, (U)lo, (U)hi);
}

// The at-or-beyond test as the beyond test one step inside, as for values:
// v >= hi is v > hi - 1 (hi is at least 1 here), and v <= lo is v < lo + 1;
// no magnitude is at or below a negative limit, so that side is then empty
// (nothing lies below 0).
template <typename S>
static uint64_t FindAtOrBeyondMagnitude(const S* x, uint64_t n, S lo, S hi)
{
    typedef typename std::make_unsigned<S>::type U;
    if (hi <= 0)
        return n != 0 ? 1 : 0;
    if (lo < 0)
        return FindBeyondNegatedToo(x, n, (S)(hi - 1));
    return RangeScan<kBeyond, kMagnitude>(FastestRangePath(), x, n, (U)((U)lo + 1),
                                          (U)((U)hi - 1));
}

template <typename T>
static void OrderedLimits(const mxArray* first, const mxArray* second, T* lo, T* hi)
{
    *lo = *(const T*)mxGetData(first);
    *hi = *(const T*)mxGetData(second);
    if (*lo > *hi)
        std::swap(*lo, *hi);
}

template <typename S>
static uint64_t FindSigned(const mxArray* a, const mxArray* first, const mxArray* second,
                           bool atLimit, bool magnitude)
{
    const S* x = (const S*)mxGetData(a);
    uint64_t n = (uint64_t)mxGetNumberOfElements(a);
    S lo, hi;
    OrderedLimits(first, second, &lo, &hi);
    if (magnitude)
        return atLimit ? FindAtOrBeyondMagnitude(x, n, lo, hi) : FindBeyondMagnitude(x, n, lo, hi);
    return FindInteger(x, n, lo, hi, atLimit);
}

template <typename U>
static uint64_t FindUnsigned(const mxArray* a, const mxArray* first, const mxArray* second,
                             bool atLimit)
{
    const U* x = (const U*)mxGetData(a);
    uint64_t n = (uint64_t)mxGetNumberOfElements(a);
    U lo, hi;
    OrderedLimits(first, second, &lo, &hi);
    return FindInteger(x, n, lo, hi, atLimit);
}

// Chars are code units of the host's width: 16 bits in MATLAB, UTF-8 bytes in
// Octave. Compared unsigned.
typedef std::make_unsigned<mxChar>::type CharUnit;

// The options of the control keys, all false at the start of every call.
struct RangeKeys {
    bool magnitude;   // key a: signed elements compared by their magnitude
    bool atLimit;     // key e: an element on a limit is found too
    bool finiteOnly;  // key f: infinite elements are never found
};

// Inputs 4 and later; an empty key changes nothing.
static RangeKeys ReadKeys(int nrhs, const mxArray* prhs[])
{
    RangeKeys keys = {false, false, false};
    for (int i = 3; i < nrhs; i++) {
        if (!mxIsChar(prhs[i]))
            mexErrMsgIdAndTxt(ERR_ID "BadInput_Control", ERR_HEAD "Control key must be a CHAR.");
        if (mxGetNumberOfElements(prhs[i]) == 0)
            continue;
        switch (FirstCharUnit(prhs[i])) {
        case 'a': keys.magnitude = true; break;
        case 'e': keys.atLimit = true; break;
        case 'f': keys.finiteOnly = true; break;
        default:
            mexErrMsgIdAndTxt(ERR_ID "BadInput_Control",
                              ERR_HEAD "Control key must be one of the keys e, a and f.");
        }
    }
    return keys;
}

// The 1-based index of the first element found, 0 when there is none; a
// class not accepted raises.
static uint64_t FindFirst(const mxArray* array, const mxArray* first, const mxArray* second,
                          RangeKeys keys)
{
    const bool atLimit = keys.atLimit, finiteOnly = keys.finiteOnly, magnitude = keys.magnitude;
    switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: {
        double lo = DoubleLimit(first), hi = DoubleLimit(second);
        if (mxIsSparse(array))
            return FindInSparse(array, lo, hi, atLimit, finiteOnly, magnitude);
        return FindDouble(mxGetPr(array), (uint64_t)mxGetNumberOfElements(array), lo, hi, atLimit,
                          finiteOnly, magnitude);
    }
    case mxSINGLE_CLASS: {
        const float* x = (const float*)mxGetData(array);
        uint64_t n = (uint64_t)mxGetNumberOfElements(array);
        float lo = *(const float*)mxGetData(first), hi = *(const float*)mxGetData(second);
        return atLimit ? FindAtOrBeyondSingle(x, n, lo, hi, finiteOnly, magnitude)
                       : FindBeyondSingle(x, n, lo, hi, finiteOnly, magnitude);
    }
    case mxINT8_CLASS: return FindSigned<int8_t>(array, first, second, atLimit, magnitude);
    case mxINT16_CLASS: return FindSigned<int16_t>(array, first, second, atLimit, magnitude);
    case mxINT32_CLASS: return FindSigned<int32_t>(array, first, second, atLimit, magnitude);
    case mxINT64_CLASS: return FindSigned<int64_t>(array, first, second, atLimit, magnitude);
    case mxUINT8_CLASS: return FindUnsigned<uint8_t>(array, first, second, atLimit);
    case mxUINT16_CLASS: return FindUnsigned<uint16_t>(array, first, second, atLimit);
    case mxUINT32_CLASS: return FindUnsigned<uint32_t>(array, first, second, atLimit);
    case mxUINT64_CLASS: return FindUnsigned<uint64_t>(array, first, second, atLimit);
    case mxCHAR_CLASS: return FindUnsigned<CharUnit>(array, first, second, atLimit);
    default:
        mexErrMsgIdAndTxt(ERR_ID "BadClass", ERR_HEAD "Class not accepted: %s",
                          mxGetClassName(array));
        return 0;
    }
}

static void Gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs < 3)
        mexErrMsgIdAndTxt(ERR_ID "BadNInput", ERR_HEAD "3 inputs required.");
    if (nlhs > 2)
        mexErrMsgIdAndTxt(ERR_ID "BadNOutput", ERR_HEAD "2 outputs allowed.");
    const RangeKeys keys = ReadKeys(nrhs, prhs);

    const mxArray* array = prhs[0];
    const mxArray* first = prhs[1];
    const mxArray* second = prhs[2];
    if (mxGetNumberOfElements(first) != 1 || mxGetNumberOfElements(second) != 1)
        mexErrMsgIdAndTxt(ERR_ID "LimitsNotScalar", ERR_HEAD "Limits must be scalar.");
    mxClassID cls = mxGetClassID(array);
    if (mxGetClassID(first) != cls || mxGetClassID(second) != cls)
        mexErrMsgIdAndTxt(ERR_ID "MixedClasses",
                          ERR_HEAD "Limits and array must be the same type.");

    const uint64_t index = FindFirst(array, first, second, keys);
    plhs[0] = mxCreateLogicalScalar(index != 0);
    if (nlhs == 2)
        plhs[1] = mxCreateDoubleScalar((double)index);
}

// Text inputs, which MATLAB callers may give as strings: the control keys.
static const TextKind kTextKinds[] = {kNotText, kNotText, kNotText, kOneText};
static const TextInputs kTextInputs = {kTextKinds, 4, false, ERR_ID "NoMemory",
                                       ERR_HEAD "No memory for the control keys."};

extern "C" VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[])
{
    CallWithTextInputs(Gateway, &kTextInputs, nlhs, plhs, nrhs, prhs);
}
