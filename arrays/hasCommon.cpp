// hasCommon: do two arrays of one class share at least one element value?
//
// tf = hasCommon(A, B)
//
// A NaN matches any NaN, -0 matches +0, logical bytes match by truth, every
// other class by bit pattern at its width. The inputs are read in place;
// the smaller array probes and the search ends at the first match. Two long
// arrays are never compared pair by pair: 8- and 16-bit classes set a bitmap
// of the probe values, wider classes walk two sorted arrays together or
// else build a hash table of the probe in cache-line buckets (at most twice
// its bytes and one line, freed before the answer), and only a short probe
// is compared directly (common_search.h).
//
// The floating-point answer rests on the NaN test being sound, so it is
// proved on the running machine before the first answer after loading.
#include "../gateway/gateway.h"
#include "../gateway/memory_hints.h"
#include "common_search.h"
#include "logical_scan.h"

#include <stdint.h>
#include <string.h>

// Every error of this plug-in: the identifier's prefix and the message's head.
#define ERR_ID "Vantrel:hasCommon:"
#define ERR_HEAD "*** hasCommon[mex]: "

// Nonzero while the NaN self-test is still due; cleared when it passes and
// set again only by loading the plug-in anew.
static int32_t selfTestDue = 1;

// A value is NaN exactly when it compares unordered with itself. Nothing
// else is used: no platform call, no bit patterns. The search tests NaN the
// same way (common_search.h).
static bool isnan_d(double x)
{
    return x != x;
}

static bool isnan_f(float x)
{
    return x != x;
}

// The values go through volatile objects so that nothing of them is known
// when the tests are compiled: the tests see what this build does with the
// host's NaN and Inf at run time.
static void SelfTest()
{
    volatile double nanD = mxGetNaN();
    volatile double infD = mxGetInf();
    volatile float nanF = (float)nanD;
    volatile float infF = (float)infD;
    int nanIsNaN = isnan_d(nanD) ? 1 : 0;
    int infIsNaN = isnan_d(infD) ? 1 : 0;
    int nanIsNaNSingle = isnan_f(nanF) ? 1 : 0;
    int infIsNaNSingle = isnan_f(infF) ? 1 : 0;
    if (nanIsNaN && !infIsNaN && nanIsNaNSingle && !infIsNaNSingle) {
        selfTestDue = 0;
        return;
    }
    mexPrintf("Debug info: isnan_d(nan)=%i isnan_d(inf)=%i isnan_f(nan)=%i isnan_f(inf)=%i\n",
              nanIsNaN, infIsNaN, nanIsNaNSingle, infIsNaNSingle);
    mexErrMsgIdAndTxt("Vantrel:MachineDep:NaNFailed",
                      "%s: Test for NaNs failed. Try to recompile with flag:\n"
                      "  -DFPCHECK_64 or \n"
                      "  -DFPCHECK_32  (and -D_BIG_ENDIAN on demand) or\n"
                      "  -DFPCHECK_MATLAB\n",
                      ERR_ID);
}

// 8- and 16-bit classes: a short probe is compared directly, a longer one
// goes into a bitmap of all the values of the class.
template <typename T>
static bool CommonNarrow(const T* probe, uint64_t nProbe, const T* scanned, uint64_t nScanned)
{
    if (ChooseCommonStrategy(sizeof(T), nProbe) == kCommonDirect)
        return FastestDirectCommon(probe, nProbe, scanned, nScanned);
    return BitmapCommon(probe, nProbe, scanned, nScanned);
}

// 32- and 64-bit classes, single and double: a short probe is compared
// directly, two sorted arrays (in the order of O) are walked together, and
// otherwise the probe goes into a table of K keys in cache-line buckets,
// searched with the fastest vector compare this processor runs. The table
// is at most twice the probe's bytes and one line; where the host refuses
// it the direct comparison still gives the answer, only slower.
template <typename K, typename T, typename O>
static bool CommonWide(const T* probe, uint64_t nProbe, const T* scanned, uint64_t nScanned)
{
    if (ChooseCommonStrategy(sizeof(T), nProbe) == kCommonDirect)
        return FastestDirectCommon(probe, nProbe, scanned, nScanned);
    bool tf;
    if (MergeIfSorted(FastestForm(), (const O*)probe, nProbe, (const O*)scanned, nScanned, &tf))
        return tf;
    // Zeroed here rather than by mxCalloc: Octave's mxCalloc writes its
    // zeros itself, which faults the pages in at 4 KiB before the hint can
    // count (10^7 doubles: 170 ms of a 700 ms call).
    const uint64_t bytes = BucketTableBytes(nProbe, sizeof(K));
    void* table = mxMalloc((size_t)bytes);
    if (table == NULL)
        return FastestDirectCommon(probe, nProbe, scanned, nScanned);
    AdviseHugePages(table, bytes);
    memset(table, 0, (size_t)bytes);
    tf = BucketCommon<K>(FastestForm(), probe, nProbe, scanned, nScanned, table);
    mxFree(table);
    return tf;
}

// Logical: a probe byte that is not 0 looks for a true byte, a 0 for a false
// one. The first probe byte's search comes first, as in the element order;
// after it only a probe byte of the other truth can still match, and whether
// there is one is itself a word-wise scan, so no run is walked byte by byte.
static bool CommonLogical(const mxLogical* probe, uint64_t nProbe, const mxLogical* scanned,
                          uint64_t nScanned)
{
    if (nProbe == 0)
        return false;
    if (probe[0] != 0)
        return AnyTrue(scanned, nScanned) ||
               (AnyFalse(probe, nProbe) && AnyFalse(scanned, nScanned));
    return AnyFalse(scanned, nScanned) || (AnyTrue(probe, nProbe) && AnyTrue(scanned, nScanned));
}

// Logical, char and the numeric classes 6 to 15.
static bool Accepted(mxClassID cls)
{
    return cls == mxLOGICAL_CLASS || cls == mxCHAR_CLASS ||
           (cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS);
}

// Two inputs, at most one output, and two real, full arrays of one accepted
// class.
static void CheckInputs(int nlhs, int nrhs, const mxArray* prhs[])
{
    if (nrhs != 2)
        mexErrMsgIdAndTxt(ERR_ID "BadNInput", ERR_HEAD "2 inputs required.");
    if (nlhs > 1)
        mexErrMsgIdAndTxt(ERR_ID "BadNOutput", ERR_HEAD "1 output allowed.");
    const mxArray* a = prhs[0];
    const mxArray* b = prhs[1];
    const mxClassID cls = mxGetClassID(a);
    if (mxGetClassID(b) != cls)
        mexErrMsgIdAndTxt(ERR_ID "NotMatchingClass",
                          ERR_HEAD "Both inputs must have the same class.");
    if (mxIsComplex(a) || mxIsSparse(a) || mxIsComplex(b) || mxIsSparse(b))
        mexErrMsgIdAndTxt(ERR_ID "Complex", ERR_HEAD "Complex and sparse arrays are not handled.");
    if (!Accepted(cls))
        mexErrMsgIdAndTxt(ERR_ID "BadClass", ERR_HEAD "Inputs must be numeric, CHAR or LOGICAL.");
}

// The search for the class `cls` over the probe and the scanned elements;
// the input `a` tells the width of a char.
static bool CommonOfClass(mxClassID cls, const mxArray* a, const void* probe, uint64_t nProbe,
                          const void* scanned, uint64_t nScanned)
{
    bool tf = false;
    switch (cls) {
    case mxLOGICAL_CLASS:
        tf = CommonLogical((const mxLogical*)probe, nProbe, (const mxLogical*)scanned, nScanned);
        break;
    case mxDOUBLE_CLASS:
        tf = CommonWide<uint64_t, double, double>((const double*)probe, nProbe,
                                                  (const double*)scanned, nScanned);
        break;
    case mxSINGLE_CLASS:
        tf = CommonWide<uint32_t, float, float>((const float*)probe, nProbe,
                                                (const float*)scanned, nScanned);
        break;
    // Chars are code units of the host's width: 16 bits in MATLAB, UTF-8
    // bytes in Octave.
    case mxCHAR_CLASS:
        if (mxGetElementSize(a) == 1)
            tf = CommonNarrow((const uint8_t*)probe, nProbe, (const uint8_t*)scanned, nScanned);
        else
            tf = CommonNarrow((const uint16_t*)probe, nProbe, (const uint16_t*)scanned, nScanned);
        break;
    // Signed and unsigned classes of one width share a search: only the bit
    // patterns count, and the order only to tell a sorted array.
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
        tf = CommonNarrow((const uint8_t*)probe, nProbe, (const uint8_t*)scanned, nScanned);
        break;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
        tf = CommonNarrow((const uint16_t*)probe, nProbe, (const uint16_t*)scanned, nScanned);
        break;
    case mxINT32_CLASS:
        tf = CommonWide<uint32_t, uint32_t, int32_t>((const uint32_t*)probe, nProbe,
                                                     (const uint32_t*)scanned, nScanned);
        break;
    case mxUINT32_CLASS:
        tf = CommonWide<uint32_t, uint32_t, uint32_t>((const uint32_t*)probe, nProbe,
                                                      (const uint32_t*)scanned, nScanned);
        break;
    case mxINT64_CLASS:
        tf = CommonWide<uint64_t, uint64_t, int64_t>((const uint64_t*)probe, nProbe,
                                                     (const uint64_t*)scanned, nScanned);
        break;
    case mxUINT64_CLASS:
        tf = CommonWide<uint64_t, uint64_t, uint64_t>((const uint64_t*)probe, nProbe,
                                                      (const uint64_t*)scanned, nScanned);
        break;
    default:
        break;  // refused above
    }

    return tf;
}

extern "C" VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[])
{
    if (selfTestDue)
        SelfTest();
    CheckInputs(nlhs, nrhs, prhs);

    // The smaller array probes; on equal counts B does.
    const mxArray* a = prhs[0];
    const mxArray* b = prhs[1];
    const uint64_t nA = (uint64_t)mxGetNumberOfElements(a);
    const uint64_t nB = (uint64_t)mxGetNumberOfElements(b);
    const void* probe;
    const void* scanned;
    uint64_t nProbe, nScanned;
    if (nA < nB) {
        probe = mxGetData(a);
        nProbe = nA;
        scanned = mxGetData(b);
        nScanned = nB;
    } else {
        probe = mxGetData(b);
        nProbe = nB;
        scanned = mxGetData(a);
        nScanned = nA;
    }
    const bool tf = CommonOfClass(mxGetClassID(a), a, probe, nProbe, scanned, nScanned);
    plhs[0] = mxCreateLogicalScalar(tf);
}
