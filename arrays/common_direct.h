// The direct comparison of hasCommon: every probe value against each block
// of the scanned array, branch-free inside the block; O(nProbe * nScanned),
// no memory. It answers for a short probe of every class but logical, and
// wherever the table of a longer one is refused.
//
// Matching: integer and char classes by bit pattern at their width; double
// and single by IEEE equality (so -0 matches +0), and a NaN matches any NaN.
// A value is NaN exactly when it compares unordered with itself.
#ifndef VANTREL_COMMON_DIRECT_H
#define VANTREL_COMMON_DIRECT_H

#include "../gateway/cpu_features.h"
#include "../gateway/simd.h"

#include <stdint.h>
#include <string.h>

// Scanned elements tested at a time. A fixed count lets the compiler
// vectorise the loop with no remainder; 256 elements (at most 2 KB) stay in
// the L1 cache while every probe value passes over them, and an early match
// costs one block.
static const uint64_t kCommonBlock = 256;

// Direct comparison: every probe value against each block of the scanned
// array, branch-free inside the block; O(nProbe * nScanned), no memory.

// One value against n elements (n at most a block). Only the comparison
// differs between the classes of 8, 16 and 32 bits and single: equal bit
// patterns for the integers, IEEE equality for single (-0 == +0, a NaN never
// equal). The accumulator has the width of the element so that SSE2 keeps
// one lane per element.
template <typename T, typename Lane>
static inline bool BlockEquals(const T* x, uint64_t n, T p)
{
    Lane acc = 0;
    if (n == kCommonBlock) {
        for (uint64_t j = 0; j < kCommonBlock; j++)
            acc |= x[j] == p ? 1 : 0;
    } else {
        for (uint64_t j = 0; j < n; j++)
            acc |= x[j] == p ? 1 : 0;
    }
    return acc != 0;
}

static inline bool BlockHas(const uint8_t* x, uint64_t n, uint8_t p)
{
    return BlockEquals<uint8_t, uint8_t>(x, n, p);
}

static inline bool BlockHas(const uint16_t* x, uint64_t n, uint16_t p)
{
    return BlockEquals<uint16_t, uint16_t>(x, n, p);
}

static inline bool BlockHas(const uint32_t* x, uint64_t n, uint32_t p)
{
    return BlockEquals<uint32_t, uint32_t>(x, n, p);
}

static inline bool BlockHas(const float* x, uint64_t n, float p)
{
    return BlockEquals<float, uint32_t>(x, n, p);
}

// 64-bit patterns as two 32-bit halves: SSE2 has no 64-bit compare, and the
// halves vectorise (about 3x the plain 64-bit loop). The halves are copied
// out of the bytes, so no double is read through an integer type. `mask`
// clears the sign bit for a zero double probe, so that -0 and +0 match;
// it keeps every bit of the low half.
static inline bool BlockHas64(const void* data, uint64_t n, uint64_t p, uint64_t mask)
{
    const unsigned char* x = (const unsigned char*)data;
    const uint32_t lo = (uint32_t)p;
    const uint32_t hi = (uint32_t)(p >> 32);
    const uint32_t hiMask = (uint32_t)(mask >> 32);
    uint32_t acc = 0;
    uint32_t l, h;
    if (n == kCommonBlock) {
        for (uint64_t j = 0; j < kCommonBlock; j++) {
            memcpy(&l, x + 8 * j, 4);
            memcpy(&h, x + 8 * j + 4, 4);
            acc |= (l == lo) & ((h & hiMask) == hi);
        }
    } else {
        for (uint64_t j = 0; j < n; j++) {
            memcpy(&l, x + 8 * j, 4);
            memcpy(&h, x + 8 * j + 4, 4);
            acc |= (l == lo) & ((h & hiMask) == hi);
        }
    }
    return acc != 0;
}

static const uint64_t kAllBits = ~(uint64_t)0;
static const uint64_t kAllButSign = kAllBits >> 1;

static inline bool BlockHas(const uint64_t* x, uint64_t n, uint64_t p)
{
    return BlockHas64(x, n, p, kAllBits);
}

// A double that is not NaN equals exactly the doubles of its bit pattern,
// except zero, which equals both zeros. A NaN probe equals nothing here; the
// NaN rule is settled before the blocks (DirectCommon). Block64 is the
// 64-bit compare of the form.
template <bool (*Block64)(const void*, uint64_t, uint64_t, uint64_t)>
static inline bool DoubleBlockHas(const double* x, uint64_t n, double p)
{
    if (p != p)
        return false;
    if (p == 0)
        return Block64(x, n, 0, kAllButSign);
    uint64_t bits;
    memcpy(&bits, &p, sizeof bits);
    return Block64(x, n, bits, kAllBits);
}

static inline bool BlockHas(const double* x, uint64_t n, double p)
{
    return DoubleBlockHas<BlockHas64>(x, n, p);
}

// Any NaN among n elements; integers hold none.
template <typename T>
static inline bool AnyNaNIn(const T*, uint64_t)
{
    return false;
}

template <typename F>
static inline bool AnyFloatNaN(const F* x, uint64_t n)
{
    for (uint64_t start = 0; start < n; start += kCommonBlock) {
        const uint64_t end = n - start < kCommonBlock ? n : start + kCommonBlock;
        unsigned acc = 0;
        for (uint64_t j = start; j < end; j++)
            acc |= x[j] != x[j] ? 1u : 0u;
        if (acc != 0)
            return true;
    }
    return false;
}

static inline bool AnyNaNIn(const double* x, uint64_t n)
{
    return AnyFloatNaN(x, n);
}

static inline bool AnyNaNIn(const float* x, uint64_t n)
{
    return AnyFloatNaN(x, n);
}

// The block tests of the baseline build (SSE2 on x86-64).
struct BaselineBlocks {
    template <typename T>
    static inline bool Has(const T* x, uint64_t n, T p)
    {
        return BlockHas(x, n, p);
    }
};

// T is uint8_t, uint16_t, uint32_t, uint64_t, float or double. A NaN probe
// matches when the scanned array holds any NaN, which one scan of each side
// settles; every other probe value is compared block by block, by the
// block tests of Blocks.
template <typename Blocks, typename T>
static inline bool DirectCommonBy(const T* probe, uint64_t nProbe, const T* scanned,
                                  uint64_t nScanned)
{
    if (AnyNaNIn(probe, nProbe) && AnyNaNIn(scanned, nScanned))
        return true;
    for (uint64_t start = 0; start < nScanned; start += kCommonBlock) {
        const uint64_t n = nScanned - start < kCommonBlock ? nScanned - start : kCommonBlock;
        for (uint64_t i = 0; i < nProbe; i++)
            if (Blocks::Has(scanned + start, n, probe[i]))
                return true;
    }
    return false;
}

template <typename T>
static inline bool DirectCommon(const T* probe, uint64_t nProbe, const T* scanned,
                                uint64_t nScanned)
{
    return DirectCommonBy<BaselineBlocks>(probe, nProbe, scanned, nScanned);
}

// ---------------------------------------------------------------------------
// The direct comparison by AVX2, where the processor has it: 64-bit
// patterns four to a compare, which SSE2 lacks, and the other classes by
// the baseline loops compiled for vectors twice as wide.
#if defined(VANTREL_SIMD_AVX2)
VANTREL_TARGET_AVX2 static inline bool BlockHas64Avx2(const void* data, uint64_t n,
                                                                  uint64_t p, uint64_t mask)
{
    const unsigned char* x = (const unsigned char*)data;
    const __m256i key = _mm256_set1_epi64x((long long)p);
    const __m256i keep = _mm256_set1_epi64x((long long)mask);
    __m256i acc = _mm256_setzero_si256();
    uint64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256i v = _mm256_loadu_si256((const __m256i*)(x + 8 * j));
        acc = _mm256_or_si256(acc, _mm256_cmpeq_epi64(_mm256_and_si256(v, keep), key));
    }
    unsigned rest = 0;
    for (; j < n; j++) {
        uint64_t v;
        memcpy(&v, x + 8 * j, sizeof v);
        rest |= (v & mask) == p ? 1u : 0u;
    }
    return !_mm256_testz_si256(acc, acc) || rest != 0;
}

struct Avx2Blocks {
    template <typename T>
    VANTREL_TARGET_AVX2 static inline bool Has(const T* x, uint64_t n, T p)
    {
        return BlockHas(x, n, p);
    }
    VANTREL_TARGET_AVX2 static inline bool Has(const uint64_t* x, uint64_t n,
                                                           uint64_t p)
    {
        return BlockHas64Avx2(x, n, p, kAllBits);
    }
    VANTREL_TARGET_AVX2 static inline bool Has(const double* x, uint64_t n, double p)
    {
        return DoubleBlockHas<BlockHas64Avx2>(x, n, p);
    }
};

// Flattened, as BucketSearchAvx2, so that the loops are compiled for AVX2.
template <typename T>
VANTREL_TARGET_AVX2 VANTREL_FLATTEN static bool DirectCommonAvx2(const T* probe,
                                                                      uint64_t nProbe,
                                                                      const T* scanned,
                                                                      uint64_t nScanned)
{
    return DirectCommonBy<Avx2Blocks>(probe, nProbe, scanned, nScanned);
}
#endif

// The direct comparison in the fastest form this processor runs.
template <typename T>
static inline bool FastestDirectCommon(const T* probe, uint64_t nProbe, const T* scanned,
                                       uint64_t nScanned)
{
#if defined(VANTREL_SIMD_AVX2)
    if (CpuRunsAvx2())
        return DirectCommonAvx2(probe, nProbe, scanned, nScanned);
#endif
    return DirectCommon(probe, nProbe, scanned, nScanned);
}

#endif  // VANTREL_COMMON_DIRECT_H
