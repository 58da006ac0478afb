// The AVX2 forms of rangeBreach's blocked scan, for processors that run AVX2
// with FMA: block tests with intrinsics for double, single, int8, uint8 and
// the magnitudes of int32, and the compiler's vectorisation of the portable
// block test for the other integers. Included by range_scan.h wherever
// gateway/simd.h says this build makes AVX2 code.
#ifndef VANTREL_RANGE_AVX2_H
#define VANTREL_RANGE_AVX2_H

#include "range_portable.h"

// Double and single under AVX2 by their least and greatest element, as
// range_sse2.h says for SSE2, eight singles or four doubles a vector; key
// f's x * 0 + x is one fused instruction, the cheapest such test (every
// processor with AVX2 has FMA, and the path asks for both).
//
// The vector operations, one overload for single (8 lanes) and one for
// double (4 lanes).
#define VANTREL_AVX2 VANTREL_TARGET_AVX2_FMA VANTREL_INLINE
static VANTREL_AVX2 __m256 Avx2Load(const float* p) { return _mm256_loadu_ps(p); }
static VANTREL_AVX2 __m256d Avx2Load(const double* p) { return _mm256_loadu_pd(p); }
static VANTREL_AVX2 __m256 Avx2Set(float v) { return _mm256_set1_ps(v); }
static VANTREL_AVX2 __m256d Avx2Set(double v) { return _mm256_set1_pd(v); }
static VANTREL_AVX2 __m256 Avx2Abs(__m256 v)
{
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
}
static VANTREL_AVX2 __m256d Avx2Abs(__m256d v)
{
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
}
static VANTREL_AVX2 __m256 Avx2Min(__m256 v, __m256 acc) { return _mm256_min_ps(v, acc); }
static VANTREL_AVX2 __m256d Avx2Min(__m256d v, __m256d acc) { return _mm256_min_pd(v, acc); }
static VANTREL_AVX2 __m256 Avx2Max(__m256 v, __m256 acc) { return _mm256_max_ps(v, acc); }
static VANTREL_AVX2 __m256d Avx2Max(__m256d v, __m256d acc) { return _mm256_max_pd(v, acc); }

static VANTREL_AVX2 __m256 Avx2NotFiniteToNaN(__m256 v)
{
    return _mm256_fmadd_ps(v, _mm256_setzero_ps(), v);
}

static VANTREL_AVX2 __m256d Avx2NotFiniteToNaN(__m256d v)
{
    return _mm256_fmadd_pd(v, _mm256_setzero_pd(), v);
}

// Whether the least element lies below lo or the greatest above hi, by the
// test.
template <RangeTest test>
static VANTREL_AVX2 bool Avx2Outside(__m256 least, __m256 most, float lo, float hi)
{
    const int below = test == kBeyond ? _CMP_LT_OQ : _CMP_LE_OQ;
    const int above = test == kBeyond ? _CMP_GT_OQ : _CMP_GE_OQ;
    __m256 hit = _mm256_or_ps(_mm256_cmp_ps(least, _mm256_set1_ps(lo), below),
                              _mm256_cmp_ps(most, _mm256_set1_ps(hi), above));
    return _mm256_movemask_ps(hit) != 0;
}

template <RangeTest test>
static VANTREL_AVX2 bool Avx2Outside(__m256d least, __m256d most, double lo, double hi)
{
    const int below = test == kBeyond ? _CMP_LT_OQ : _CMP_LE_OQ;
    const int above = test == kBeyond ? _CMP_GT_OQ : _CMP_GE_OQ;
    __m256d hit = _mm256_or_pd(_mm256_cmp_pd(least, _mm256_set1_pd(lo), below),
                               _mm256_cmp_pd(most, _mm256_set1_pd(hi), above));
    return _mm256_movemask_pd(hit) != 0;
}

// Four pairs of accumulators, so that the minimum's latency does not bound
// the loop. The loops over them must be unrolled: GCC at -O2 (the shipped
// build) otherwise keeps the accumulators in memory. An empty block (NaN
// throughout) leaves least +inf and most -inf, found only by limits where
// the plain loop then decides.
template <RangeTest test, RangeForm form, typename T>
VANTREL_AVX2 bool FloatBlockHitsAvx2(const T* b, T lo, T hi)
{
    typedef decltype(Avx2Set(lo)) Vec;  // __m256 for single, __m256d for double
    const int lanes = (int)(sizeof(Vec) / sizeof(T));
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    Vec least[4], most[4];
    VANTREL_UNROLL_4
    for (int k = 0; k < 4; k++) {
        least[k] = Avx2Set(std::numeric_limits<T>::infinity());
        most[k] = Avx2Set(-std::numeric_limits<T>::infinity());
    }
    for (int j = 0; j < block; j += 4 * lanes) {
        VANTREL_UNROLL_4
        for (int k = 0; k < 4; k++) {
            Vec v = Avx2Load(b + j + k * lanes);
            if (form == kMagnitude || form == kFiniteMagnitude)
                v = Avx2Abs(v);
            if (form == kFiniteValue || form == kFiniteMagnitude)
                v = Avx2NotFiniteToNaN(v);
            least[k] = Avx2Min(v, least[k]);
            most[k] = Avx2Max(v, most[k]);
        }
    }
    Vec l = Avx2Min(Avx2Min(least[0], least[1]), Avx2Min(least[2], least[3]));
    Vec m = Avx2Max(Avx2Max(most[0], most[1]), Avx2Max(most[2], most[3]));
    return Avx2Outside<test>(l, m, lo, hi);
}

template <RangeTest test, RangeForm form>
VANTREL_AVX2 bool Avx2BlockMayHit(const double* b, double lo, double hi)
{
    return FloatBlockHitsAvx2<test, form>(b, lo, hi);
}

template <RangeTest test, RangeForm form>
VANTREL_AVX2 bool Avx2BlockMayHit(const float* b, float lo, float hi)
{
    return FloatBlockHitsAvx2<test, form>(b, lo, hi);
}

// The magnitudes of a block of int32 under AVX2: the processor's absolute
// value read unsigned is the exact magnitude (2^31 for the most negative
// value), one instruction where the portable min((U)x, (U)-x) takes two;
// the block's least and greatest magnitude then decide, as for the other
// small integers. Four pairs of accumulators, as for double and single.
template <RangeTest test, RangeForm form>
VANTREL_AVX2 bool Avx2BlockMayHit(const int32_t* b, uint32_t lo, uint32_t hi)
{
    const int block = (int)(kRangeBlockBytes / sizeof(int32_t));
    __m256i l[4], m[4];
    VANTREL_UNROLL_4
    for (int k = 0; k < 4; k++) {
        l[k] = _mm256_set1_epi32(-1);
        m[k] = _mm256_setzero_si256();
    }
    for (int j = 0; j < block; j += 32) {
        VANTREL_UNROLL_4
        for (int k = 0; k < 4; k++) {
            __m256i v = _mm256_abs_epi32(_mm256_loadu_si256((const __m256i*)(b + j + 8 * k)));
            l[k] = _mm256_min_epu32(l[k], v);
            m[k] = _mm256_max_epu32(m[k], v);
        }
    }
    __m256i lv = _mm256_min_epu32(_mm256_min_epu32(l[0], l[1]), _mm256_min_epu32(l[2], l[3]));
    __m256i mv = _mm256_max_epu32(_mm256_max_epu32(m[0], m[1]), _mm256_max_epu32(m[2], m[3]));
    __m128i l4 = _mm_min_epu32(_mm256_castsi256_si128(lv), _mm256_extracti128_si256(lv, 1));
    __m128i m4 = _mm_max_epu32(_mm256_castsi256_si128(mv), _mm256_extracti128_si256(mv, 1));
    l4 = _mm_min_epu32(l4, _mm_shuffle_epi32(l4, 0x4e));
    m4 = _mm_max_epu32(m4, _mm_shuffle_epi32(m4, 0x4e));
    l4 = _mm_min_epu32(l4, _mm_shuffle_epi32(l4, 0xb1));
    m4 = _mm_max_epu32(m4, _mm_shuffle_epi32(m4, 0xb1));
    uint32_t least = (uint32_t)_mm_cvtsi128_si32(l4);
    uint32_t most = (uint32_t)_mm_cvtsi128_si32(m4);
    return Outside<test>(least, lo, hi) || Outside<test>(most, lo, hi);
}

// int8 and uint8 under AVX2: the block's least and greatest v as vectors,
// two pairs of accumulators, compared with the limits as vectors (v < lo
// exactly when max(v, lo) differs from v, v > hi when min(v, hi) does; on a
// limit when they are equal), so that the block needs no reduction to one
// element, a fifth of a block's instructions in the compiler's form. For
// int16 the same form measured slower than the compiler's. The magnitudes
// of int8 are the processor's absolute value read unsigned, as for int32.
template <typename V> struct Avx2Lanes;
template <> struct Avx2Lanes<int8_t> {
    static VANTREL_AVX2 __m256i Min(__m256i a, __m256i b) { return _mm256_min_epi8(a, b); }
    static VANTREL_AVX2 __m256i Max(__m256i a, __m256i b) { return _mm256_max_epi8(a, b); }
    static VANTREL_AVX2 __m256i Set(int8_t v) { return _mm256_set1_epi8((char)v); }
};
template <> struct Avx2Lanes<uint8_t> {
    static VANTREL_AVX2 __m256i Min(__m256i a, __m256i b) { return _mm256_min_epu8(a, b); }
    static VANTREL_AVX2 __m256i Max(__m256i a, __m256i b) { return _mm256_max_epu8(a, b); }
    static VANTREL_AVX2 __m256i Set(uint8_t v) { return _mm256_set1_epi8((char)v); }
};

static VANTREL_AVX2 __m256i Avx2Magnitude(__m256i v, int8_t) { return _mm256_abs_epi8(v); }
template <typename T>
static VANTREL_AVX2 __m256i Avx2Magnitude(__m256i v, T)
{
    return v;
}

template <RangeTest test, RangeForm form, typename T, typename V>
VANTREL_AVX2 bool SmallBlockHitsAvx2(const T* b, V lo, V hi)
{
    typedef Avx2Lanes<V> L;
    const int lanes = (int)(sizeof(__m256i) / sizeof(T));
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    __m256i least[2], most[2];
    VANTREL_UNROLL_4
    for (int k = 0; k < 2; k++) {
        least[k] = L::Set(std::numeric_limits<V>::max());
        most[k] = L::Set(std::numeric_limits<V>::min());
    }
    for (int j = 0; j < block; j += 2 * lanes) {
        VANTREL_UNROLL_4
        for (int k = 0; k < 2; k++) {
            __m256i v = _mm256_loadu_si256((const __m256i*)(b + j + k * lanes));
            if (form == kMagnitude)
                v = Avx2Magnitude(v, T());
            least[k] = L::Min(least[k], v);
            most[k] = L::Max(most[k], v);
        }
    }
    __m256i l = L::Min(least[0], least[1]), m = L::Max(most[0], most[1]);
    __m256i vlo = L::Set(lo), vhi = L::Set(hi);
    __m256i notBelow = _mm256_cmpeq_epi8(L::Max(l, vlo), l);
    __m256i notAbove = _mm256_cmpeq_epi8(L::Min(m, vhi), m);
    if (test == kAtOrBeyond) {
        notBelow = _mm256_andnot_si256(_mm256_cmpeq_epi8(l, vlo), notBelow);
        notAbove = _mm256_andnot_si256(_mm256_cmpeq_epi8(m, vhi), notAbove);
    }
    return _mm256_movemask_epi8(_mm256_and_si256(notBelow, notAbove)) != -1;
}

template <RangeTest test, RangeForm form, typename V>
VANTREL_AVX2 bool Avx2BlockMayHit(const int8_t* b, V lo, V hi)
{
    return SmallBlockHitsAvx2<test, form>(b, lo, hi);
}

template <RangeTest test, RangeForm form>
VANTREL_AVX2 bool Avx2BlockMayHit(const uint8_t* b, uint8_t lo, uint8_t hi)
{
    return SmallBlockHitsAvx2<test, form>(b, lo, hi);
}

// The block tests with intrinsics (double, single, int32 magnitudes, int8
// and uint8).
// Compiled for AVX2 where the scan that calls them is: not forced inline, as
// the block loop is not compiled for AVX2 by itself.
template <RangeTest test, RangeForm form, typename T, typename V>
struct Avx2BlockTest {
    V lo, hi;
    VANTREL_TARGET_AVX2_FMA bool operator()(const T* b) const
    {
        return Avx2BlockMayHit<test, form>(b, lo, hi);
    }
};

// The blocked scans with intrinsics; flattened, so that the block loop and
// the block test are compiled into them for AVX2.
template <RangeTest test, RangeForm form, typename T, typename V>
VANTREL_TARGET_AVX2_FMA VANTREL_FLATTEN static uint64_t ScanAvx2Intrinsics(const T* x, uint64_t n,
                                                                          V lo, V hi)
{
    const Avx2BlockTest<test, form, T, V> mayHit = {lo, hi};
    return ScanBlocks<test, form>(x, n, lo, hi, mayHit);
}

// Other integers: the blocked scan as the compiler vectorises it for AVX2,
// without fma in the target, which makes these scans slower in cache.
template <RangeTest test, RangeForm form, typename T, typename V>
VANTREL_TARGET_AVX2 static uint64_t ScanAvx2Integers(const T* x, uint64_t n, V lo, V hi)
{
    return ScanBlocked<test, form, false>(x, n, lo, hi);
}

// The AVX2 scan of each class: one overload per element type with
// intrinsics, the compiler's vectorisation for the rest.
template <RangeTest test, RangeForm form, typename T, typename V>
static uint64_t ScanAvx2(const T* x, uint64_t n, V lo, V hi)
{
    return ScanAvx2Integers<test, form>(x, n, lo, hi);
}

template <RangeTest test, RangeForm form>
static uint64_t ScanAvx2(const double* x, uint64_t n, double lo, double hi)
{
    return ScanAvx2Intrinsics<test, form>(x, n, lo, hi);
}

template <RangeTest test, RangeForm form>
static uint64_t ScanAvx2(const float* x, uint64_t n, float lo, float hi)
{
    return ScanAvx2Intrinsics<test, form>(x, n, lo, hi);
}

template <RangeTest test, RangeForm form, typename V>
static uint64_t ScanAvx2(const int8_t* x, uint64_t n, V lo, V hi)
{
    return ScanAvx2Intrinsics<test, form>(x, n, lo, hi);
}

template <RangeTest test, RangeForm form>
static uint64_t ScanAvx2(const uint8_t* x, uint64_t n, uint8_t lo, uint8_t hi)
{
    return ScanAvx2Intrinsics<test, form>(x, n, lo, hi);
}

// int32 with unsigned limits: magnitudes.
template <RangeTest test, RangeForm form>
static uint64_t ScanAvx2(const int32_t* x, uint64_t n, uint32_t lo, uint32_t hi)
{
    if (form == kMagnitude)
        return ScanAvx2Intrinsics<test, form>(x, n, lo, hi);
    return ScanAvx2Integers<test, form>(x, n, lo, hi);
}

#endif  // VANTREL_RANGE_AVX2_H
