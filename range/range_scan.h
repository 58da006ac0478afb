// The scans of rangeBreach and the choice of the loop a call runs: the
// plain loop (range_plain.h), the blocked scan as the compiler vectorises
// it for the baseline (range_portable.h, on the block loop of
// range_blocks.h), and the AVX2 forms (range_avx2.h).
//
// Kept in headers (internal linkage) so that the tests can run every path on
// the same buffers; the plug-in picks the path per call.
#ifndef VANTREL_RANGE_SCAN_H
#define VANTREL_RANGE_SCAN_H

#include "../gateway/cpu_features.h"
#include "range_portable.h"

#include <stddef.h>
#include <type_traits>

// Which loop runs: the plain one, the blocked one built for the baseline
// (SSE2 on x86-64), or the blocked one built for AVX2.
enum RangePath { kPlainPath, kBaselinePath, kAvx2Path };

// The loop each path runs for elements of `bytes` bytes, floating or not.
enum RangeLoop { kPlainLoop, kBlockedLoop, kAvx2Loop };

#if defined(VANTREL_SIMD_SSE2)
const bool kRangeSse2Baseline = true;
#else
const bool kRangeSse2Baseline = false;
#endif

// The baseline build of the blocked scan.
template <RangeTest test, RangeForm form, typename T, typename V>
static uint64_t ScanBaseline(const T* x, uint64_t n, V lo, V hi)
{
    return ScanBlocked<test, form, kRangeSse2Baseline>(x, n, lo, hi);
}

#if defined(VANTREL_SIMD_AVX2)
#include "range_avx2.h"  // the AVX2 forms, built on the block loop above
const bool kRangeAvx2Built = true;
#else
const bool kRangeAvx2Built = false;
#endif

// The loop `path` runs for elements of `bytes` bytes in this build: the AVX2
// path where it is built, else the baseline's, blocked for every class.
static inline constexpr RangeLoop RangeLoopOf(RangePath path, size_t, bool)
{
    return path == kPlainPath                     ? kPlainLoop
           : path == kAvx2Path && kRangeAvx2Built ? kAvx2Loop
                                                  : kBlockedLoop;
}

// The fastest path this processor runs, asked per call (a read of the
// processor's answer, kept after the first call). The AVX2 path uses FMA too.
static inline RangePath FastestRangePath()
{
#if defined(VANTREL_SIMD_AVX2)
    if (CpuRunsAvx2Fma())
        return kAvx2Path;
#endif
    return kBaselinePath;
}

// True when `path` can run here.
static inline bool RangePathRuns(RangePath path)
{
    return path != kAvx2Path || FastestRangePath() == kAvx2Path;
}

// The scan of `n` elements at `x` by `path`, which must run here. lo and hi
// are ordered (and made magnitudes' limits) by the caller.
template <RangeTest test, RangeForm form, typename T, typename V>
static uint64_t RangeScan(RangePath path, const T* x, uint64_t n, V lo, V hi)
{
    switch (path) {
    case kPlainPath: return ScanPlain<test, form>(x, n, lo, hi);
#if defined(VANTREL_SIMD_AVX2)
    case kAvx2Path: return ScanAvx2<test, form>(x, n, lo, hi);
#endif
    default: return ScanBaseline<test, form>(x, n, lo, hi);
    }
}

#endif  // VANTREL_RANGE_SCAN_H
