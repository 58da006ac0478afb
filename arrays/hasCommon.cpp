// hasCommon: do two arrays of one class share at least one element value?
//
// tf = hasCommon(A, B)
//
// A NaN matches any NaN, -0 matches +0, logical bytes match by truth, every
// other class by bit pattern at its width. The inputs are read in place and
// nothing is allocated but the result: no copy, no sort, no hash. The
// smaller array probes and the search ends at the first match.
//
// The floating-point answer rests on the NaN test being sound, so it is
// proved on the running machine before the first answer after loading.
#include "../gateway/gateway.h"
#include "logical_scan.h"

#include <stdint.h>

// Nonzero while the NaN self-test is still due; cleared when it passes and
// set again only by loading the plug-in anew.
static int32_t selfTestDue = 1;

// A value is NaN exactly when it compares unordered with itself. Nothing
// else is used: no platform call, no bit patterns.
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
                      "Vantrel:hasCommon:");
}

// Integer and char classes: equal values of one type are equal bit patterns.
template <typename T>
static bool CommonBits(const T* probe, uint64_t nProbe, const T* scanned, uint64_t nScanned)
{
    for (uint64_t i = 0; i < nProbe; i++) {
        const T p = probe[i];
        for (uint64_t j = 0; j < nScanned; j++)
            if (scanned[j] == p)
                return true;
    }
    return false;
}

// Any NaN in the run.
static bool AnyNaN(const double* x, uint64_t n)
{
    for (uint64_t j = 0; j < n; j++)
        if (isnan_d(x[j]))
            return true;
    return false;
}

static bool AnyNaN(const float* x, uint64_t n)
{
    for (uint64_t j = 0; j < n; j++)
        if (isnan_f(x[j]))
            return true;
    return false;
}

static bool IsNaN(double x)
{
    return isnan_d(x);
}

static bool IsNaN(float x)
{
    return isnan_f(x);
}

// Double and single: IEEE equality (so -0 matches +0), and a NaN probe
// matches any NaN. The scanned array is searched for NaN at most once: the
// answer holds for every later NaN probe.
template <typename T>
static bool CommonFloat(const T* probe, uint64_t nProbe, const T* scanned, uint64_t nScanned)
{
    bool nanSearched = false;
    for (uint64_t i = 0; i < nProbe; i++) {
        const T p = probe[i];
        if (IsNaN(p)) {
            if (!nanSearched) {
                if (AnyNaN(scanned, nScanned))
                    return true;
                nanSearched = true;
            }
            continue;
        }
        for (uint64_t j = 0; j < nScanned; j++)
            if (scanned[j] == p)
                return true;
    }
    return false;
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

extern "C" VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[])
{
    if (selfTestDue)
        SelfTest();

    if (nrhs != 2)
        mexErrMsgIdAndTxt("Vantrel:hasCommon:BadNInput", "*** hasCommon[mex]: 2 inputs required.");
    if (nlhs > 1)
        mexErrMsgIdAndTxt("Vantrel:hasCommon:BadNOutput", "*** hasCommon[mex]: 1 output allowed.");
    const mxArray* a = prhs[0];
    const mxArray* b = prhs[1];
    const mxClassID cls = mxGetClassID(a);
    if (mxGetClassID(b) != cls)
        mexErrMsgIdAndTxt("Vantrel:hasCommon:NotMatchingClass",
                          "*** hasCommon[mex]: Both inputs must have the same class.");
    if (mxIsComplex(a) || mxIsSparse(a) || mxIsComplex(b) || mxIsSparse(b))
        mexErrMsgIdAndTxt("Vantrel:hasCommon:Complex",
                          "*** hasCommon[mex]: Complex and sparse arrays are not handled.");
    if (!Accepted(cls))
        mexErrMsgIdAndTxt("Vantrel:hasCommon:BadClass",
                          "*** hasCommon[mex]: Inputs must be numeric, CHAR or LOGICAL.");

    // The smaller array probes; on equal counts B does.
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

    bool tf = false;
    switch (cls) {
    case mxLOGICAL_CLASS:
        tf = CommonLogical((const mxLogical*)probe, nProbe, (const mxLogical*)scanned, nScanned);
        break;
    case mxDOUBLE_CLASS:
        tf = CommonFloat((const double*)probe, nProbe, (const double*)scanned, nScanned);
        break;
    case mxSINGLE_CLASS:
        tf = CommonFloat((const float*)probe, nProbe, (const float*)scanned, nScanned);
        break;
    // Chars are code units of the host's width: 16 bits in MATLAB, UTF-8
    // bytes in Octave.
    case mxCHAR_CLASS:
        tf = CommonBits((const mxChar*)probe, nProbe, (const mxChar*)scanned, nScanned);
        break;
    // Signed and unsigned classes of one width share a scan: only the bit
    // patterns count.
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
        tf = CommonBits((const uint8_t*)probe, nProbe, (const uint8_t*)scanned, nScanned);
        break;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
        tf = CommonBits((const uint16_t*)probe, nProbe, (const uint16_t*)scanned, nScanned);
        break;
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
        tf = CommonBits((const uint32_t*)probe, nProbe, (const uint32_t*)scanned, nScanned);
        break;
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        tf = CommonBits((const uint64_t*)probe, nProbe, (const uint64_t*)scanned, nScanned);
        break;
    default:
        break;  // refused above
    }

    plhs[0] = mxCreateLogicalScalar(tf);
}
