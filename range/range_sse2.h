// The block tests of rangeBreach's baseline for SSE2, the baseline of
// x86-64, with intrinsics: double, single and 64-bit integers. Included by
// range_portable.h, before the block tests that use them, wherever
// gateway/simd.h says this build makes SSE2 code; range_avx2.h has the same
// floating tests for AVX2.
//
// Double and single take the block's least and greatest element, as the
// small integers do: a vector then costs its load and a minimum and a
// maximum (and the magnitude's AND, and key f's test), where the OR of the
// test's masks costs two compares and two ORs. The compiler does not
// vectorise a floating minimum without fast-math, hence the intrinsics. The
// processor's minimum returns its second operand when either is NaN, so
// min(x, least) leaves a NaN out; key f turns every element that is not
// finite into a NaN first, as x * 0 + x: x * 0 is a zero for every finite x
// and NaN for an infinity or NaN, and the sum of a zero and x is x exactly,
// fused or not, in every rounding mode (only the sign of a zero x may
// change, which no comparison sees). Limits and found elements are as the
// plain loop's: a NaN limit compares false, -0 and +0 compare equal
// wherever the minimum put them.
#ifndef VANTREL_RANGE_SSE2_H
#define VANTREL_RANGE_SSE2_H

#include "range_offsets.h"

// The vector operations, one overload for single (4 lanes) and one for
// double (2 lanes). SSE2 has no fused multiply-add: key f's test is two
// instructions.
static VANTREL_INLINE __m128 Sse2Load(const float* p) { return _mm_loadu_ps(p); }
static VANTREL_INLINE __m128d Sse2Load(const double* p) { return _mm_loadu_pd(p); }
static VANTREL_INLINE __m128 Sse2Set(float v) { return _mm_set1_ps(v); }
static VANTREL_INLINE __m128d Sse2Set(double v) { return _mm_set1_pd(v); }
static VANTREL_INLINE __m128 Sse2Abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
static VANTREL_INLINE __m128d Sse2Abs(__m128d v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
static VANTREL_INLINE __m128 Sse2Min(__m128 v, __m128 acc) { return _mm_min_ps(v, acc); }
static VANTREL_INLINE __m128d Sse2Min(__m128d v, __m128d acc) { return _mm_min_pd(v, acc); }
static VANTREL_INLINE __m128 Sse2Max(__m128 v, __m128 acc) { return _mm_max_ps(v, acc); }
static VANTREL_INLINE __m128d Sse2Max(__m128d v, __m128d acc) { return _mm_max_pd(v, acc); }

static VANTREL_INLINE __m128 Sse2NotFiniteToNaN(__m128 v)
{
    return _mm_add_ps(_mm_mul_ps(v, _mm_setzero_ps()), v);
}

static VANTREL_INLINE __m128d Sse2NotFiniteToNaN(__m128d v)
{
    return _mm_add_pd(_mm_mul_pd(v, _mm_setzero_pd()), v);
}

// Whether the least element lies below lo or the greatest above hi, by the
// test.
template <RangeTest test>
static VANTREL_INLINE bool Sse2Outside(__m128 least, __m128 most, float lo, float hi)
{
    __m128 below = test == kBeyond ? _mm_cmplt_ps(least, _mm_set1_ps(lo))
                                   : _mm_cmple_ps(least, _mm_set1_ps(lo));
    __m128 above = test == kBeyond ? _mm_cmpgt_ps(most, _mm_set1_ps(hi))
                                   : _mm_cmpge_ps(most, _mm_set1_ps(hi));
    return _mm_movemask_ps(_mm_or_ps(below, above)) != 0;
}

template <RangeTest test>
static VANTREL_INLINE bool Sse2Outside(__m128d least, __m128d most, double lo, double hi)
{
    __m128d below = test == kBeyond ? _mm_cmplt_pd(least, _mm_set1_pd(lo))
                                    : _mm_cmple_pd(least, _mm_set1_pd(lo));
    __m128d above = test == kBeyond ? _mm_cmpgt_pd(most, _mm_set1_pd(hi))
                                    : _mm_cmpge_pd(most, _mm_set1_pd(hi));
    return _mm_movemask_pd(_mm_or_pd(below, above)) != 0;
}

// Four pairs of accumulators, so that the minimum's latency does not bound
// the loop; the loops over them are unrolled, or GCC at -O2 (the shipped
// build) keeps the accumulators in memory. An empty block (NaN throughout)
// leaves least +inf and most -inf, found only by limits where the plain
// loop then decides.
template <RangeTest test, RangeForm form, typename T>
static VANTREL_INLINE bool Sse2BlockMayHit(const T* b, T lo, T hi)
{
    typedef decltype(Sse2Set(lo)) Vec;  // __m128 for single, __m128d for double
    const int lanes = (int)(sizeof(Vec) / sizeof(T));
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    Vec least[4], most[4];
    VANTREL_UNROLL_4
    for (int k = 0; k < 4; k++) {
        least[k] = Sse2Set(std::numeric_limits<T>::infinity());
        most[k] = Sse2Set(-std::numeric_limits<T>::infinity());
    }
    for (int j = 0; j < block; j += 4 * lanes) {
        VANTREL_UNROLL_4
        for (int k = 0; k < 4; k++) {
            Vec v = Sse2Load(b + j + k * lanes);
            if (form == kMagnitude || form == kFiniteMagnitude)
                v = Sse2Abs(v);
            if (form == kFiniteValue || form == kFiniteMagnitude)
                v = Sse2NotFiniteToNaN(v);
            least[k] = Sse2Min(v, least[k]);
            most[k] = Sse2Max(v, most[k]);
        }
    }
    Vec l = Sse2Min(Sse2Min(least[0], least[1]), Sse2Min(least[2], least[3]));
    Vec m = Sse2Max(Sse2Max(most[0], most[1]), Sse2Max(most[2], most[3]));
    return Sse2Outside<test>(l, m, lo, hi);
}

// 64-bit integers, which SSE2 cannot compare, as offsets (range_offsets.h):
// for the tested word w and its limits lo <= hi, d = w - lo and t = hi - w in
// wrapping arithmetic, and the width r = hi - lo, w lies outside exactly
// when d >u r. Below r = 2^63 that is when d or t has its top bit set (an
// outside d wraps t = r - d below 0 by less than 2^63), from 2^63 on when
// both have. So an element costs two subtractions and an OR, and the test is
// exact: the plain loop searches only a block that holds a hit.
template <bool wide>
static VANTREL_INLINE __m128i Sse2OutsideWord(__m128i w, __m128i lo, __m128i hi)
{
    __m128i d = _mm_sub_epi64(w, lo), t = _mm_sub_epi64(hi, w);
    return wide ? _mm_and_si128(d, t) : _mm_or_si128(d, t);
}

static VANTREL_INLINE bool Sse2WideWidth(uint64_t lo, uint64_t hi)
{
    return hi - lo >= (uint64_t)1 << 63;
}

template <bool wide>
static VANTREL_INLINE bool Sse2OffsetBlockHits(const uint64_t* b, uint64_t lo, uint64_t hi)
{
    const int block = (int)(kRangeBlockBytes / sizeof(uint64_t));
    const __m128i vlo = _mm_set1_epi64x((long long)lo);
    const __m128i vhi = _mm_set1_epi64x((long long)hi);
    __m128i acc[4];
    VANTREL_UNROLL_4
    for (int k = 0; k < 4; k++)
        acc[k] = _mm_setzero_si128();
    for (int j = 0; j < block; j += 8) {
        VANTREL_UNROLL_4
        for (int k = 0; k < 4; k++) {
            __m128i w = _mm_loadu_si128((const __m128i*)(b + j + 2 * k));
            acc[k] = _mm_or_si128(acc[k], Sse2OutsideWord<wide>(w, vlo, vhi));
        }
    }
    __m128i all = _mm_or_si128(_mm_or_si128(acc[0], acc[1]), _mm_or_si128(acc[2], acc[3]));
    return _mm_movemask_pd(_mm_castsi128_pd(all)) != 0;
}

// The magnitudes of int64 for limits 1 <= lo <= hi <= 2^63 - 1, without
// forming them: |x| > hi is x outside [-hi, hi], and |x| < lo is x inside
// [-(lo - 1), lo - 1], so some element is found exactly when one lies outside
// the first (an OR of the outside words) or one lies inside the second (an
// AND of them, a top bit cleared).
template <bool wideAbove, bool wideBelow>
static VANTREL_INLINE bool Sse2MagnitudeBlockHits(const uint64_t* b, uint64_t lo, uint64_t hi)
{
    const int block = (int)(kRangeBlockBytes / sizeof(uint64_t));
    const __m128i vhi = _mm_set1_epi64x((long long)hi);
    const __m128i vnhi = _mm_set1_epi64x((long long)(0 - hi));
    const __m128i vin = _mm_set1_epi64x((long long)(lo - 1));
    const __m128i vnin = _mm_set1_epi64x((long long)(1 - lo));
    __m128i above[2], inner[2];
    VANTREL_UNROLL_4
    for (int k = 0; k < 2; k++) {
        above[k] = _mm_setzero_si128();
        inner[k] = _mm_set1_epi32(-1);
    }
    for (int j = 0; j < block; j += 8) {
        VANTREL_UNROLL_4
        for (int k = 0; k < 4; k++) {
            __m128i x = _mm_loadu_si128((const __m128i*)(b + j + 2 * k));
            above[k % 2] = _mm_or_si128(above[k % 2], Sse2OutsideWord<wideAbove>(x, vnhi, vhi));
            inner[k % 2] = _mm_and_si128(inner[k % 2], Sse2OutsideWord<wideBelow>(x, vnin, vin));
        }
    }
    int outside = _mm_movemask_pd(_mm_castsi128_pd(_mm_or_si128(above[0], above[1])));
    int notInside = _mm_movemask_pd(_mm_castsi128_pd(_mm_and_si128(inner[0], inner[1])));
    return outside != 0 || notInside != 3;
}

// The block test of the offsets' limits; magnitudes arrive as the limits of
// -|x|, -hi and -lo (range_offsets.h).
template <bool magnitude, typename T>
static VANTREL_INLINE bool Sse2OffsetsMayHit(const T* b, uint64_t olo, uint64_t ohi)
{
    const uint64_t* w = (const uint64_t*)b;
    if (magnitude) {
        const uint64_t lo = 0 - ohi, hi = 0 - olo;
        if (lo == 0)  // |x| > hi alone: x outside [-hi, hi]
            return Sse2WideWidth(0 - hi, hi) ? Sse2OffsetBlockHits<true>(w, 0 - hi, hi)
                                             : Sse2OffsetBlockHits<false>(w, 0 - hi, hi);
        if (Sse2WideWidth(1 - lo, lo - 1))
            return Sse2MagnitudeBlockHits<true, true>(w, lo, hi);
        if (Sse2WideWidth(0 - hi, hi))
            return Sse2MagnitudeBlockHits<true, false>(w, lo, hi);
        return Sse2MagnitudeBlockHits<false, false>(w, lo, hi);
    }
    if (Sse2WideWidth(olo, ohi))
        return Sse2OffsetBlockHits<true>(w, olo, ohi);
    return Sse2OffsetBlockHits<false>(w, olo, ohi);
}

#endif  // VANTREL_RANGE_SSE2_H
