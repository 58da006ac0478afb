// The vector forms of hasCommon's kernels: a plain loop (any processor),
// SSE2 (every x86-64) and AVX2 (chosen at run time). The bucket compare and
// the walk of sorted arrays each come in these three; the search around
// them is shared.
#ifndef VANTREL_COMMON_FORMS_H
#define VANTREL_COMMON_FORMS_H

#include "../gateway/cpu_features.h"
#include "../gateway/simd.h"

enum VectorForm { kPlainForm, kSse2Form, kAvx2Form };

static inline VectorForm FastestForm()
{
#if defined(VANTREL_SIMD_AVX2)
    if (CpuRunsAvx2())
        return kAvx2Form;
#endif
#if defined(VANTREL_SIMD_SSE2)
    return kSse2Form;
#else
    return kPlainForm;
#endif
}

// True when `form` is built and can run here.
static inline bool FormRuns(VectorForm form)
{
    switch (form) {
    case kPlainForm: return true;
#if defined(VANTREL_SIMD_SSE2)
    case kSse2Form: return true;
#endif
#if defined(VANTREL_SIMD_AVX2)
    case kAvx2Form: return CpuRunsAvx2();
#endif
    default: return false;
    }
}

#endif  // VANTREL_COMMON_FORMS_H
