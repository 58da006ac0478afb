// The floating block tests of rangeBreach's baseline for SSE2, the baseline
// of x86-64. Included by range_portable.h, before the block tests that use
// them, wherever gateway/simd.h says this build makes SSE2 code; range_avx2.h
// has the same tests for AVX2.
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

#include "range_blocks.h"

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

// 64-bit integers under SSE2, which has no 64-bit compare, are prefiltered
// by their high words h, for magnitudes g = h ^ (h >> 31) (the high word of
// |x| for x >= 0, of |x| - 1 for x < 0, 2^31 - 1 for the most negative x),
// else g = h. Every x whose g lies in [glo, ghi], one word inside the high
// words of the limits, lies between the limits: x >= g * 2^32 > lo and
// x < (g + 1) * 2^32 <= hi (for a negative x under magnitudes, |x| <= hi).
// So a block whose every g lies there holds no hit by the beyond test, and
// any other block is searched by the plain loop. Four high words a vector,
// gathered from two loads by one shuffle; the range test by offsets, as in
// range_offsets.h, at 32 bits.
struct Sse2HighWords {
    int32_t shift;  // added to g
    int32_t top;    // g + shift above top: g outside [glo, ghi]
};

// The words of [glo, ghi] from those of the limits, where that range is
// not empty: high words of a signed value compared signed, the others
// unsigned (g of a magnitude lies in [0, 2^31 - 1]).
static VANTREL_INLINE bool Sse2HighWordRange(int64_t glo, int64_t ghi, Sse2HighWords* w)
{
    if (glo > ghi)
        return false;
    const uint32_t half = 0x80000000u;
    w->shift = (int32_t)(uint32_t)(half - (uint32_t)glo);
    w->top = (int32_t)(uint32_t)((uint32_t)ghi - (uint32_t)glo + half);
    return true;
}

static VANTREL_INLINE bool Sse2HighWordLimits(int64_t lo, int64_t hi, Sse2HighWords* w)
{
    return Sse2HighWordRange((lo >> 32) + 1, (hi >> 32) - 1, w);
}

static VANTREL_INLINE bool Sse2HighWordLimits(uint64_t lo, uint64_t hi, Sse2HighWords* w)
{
    return Sse2HighWordRange((int64_t)(lo >> 32) + 1, (int64_t)(hi >> 32) - 1, w);
}

template <bool magnitude, typename T>
struct Sse2HighWordTest {
    Sse2HighWords words;
    VANTREL_INLINE bool operator()(const T* b) const
    {
        const int block = (int)(kRangeBlockBytes / sizeof(T));
        const __m128i shift = _mm_set1_epi32(words.shift), top = _mm_set1_epi32(words.top);
        __m128i out[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
        for (int j = 0; j < block; j += 8) {
            VANTREL_UNROLL_4
            for (int k = 0; k < 2; k++) {
                __m128 a = _mm_castsi128_ps(_mm_loadu_si128((const __m128i*)(b + j + 4 * k)));
                __m128 c = _mm_castsi128_ps(_mm_loadu_si128((const __m128i*)(b + j + 4 * k + 2)));
                __m128i g = _mm_castps_si128(_mm_shuffle_ps(a, c, _MM_SHUFFLE(3, 1, 3, 1)));
                if (magnitude)
                    g = _mm_xor_si128(g, _mm_srai_epi32(g, 31));
                out[k] = _mm_or_si128(out[k], _mm_cmpgt_epi32(_mm_add_epi32(g, shift), top));
            }
        }
        return _mm_movemask_epi8(_mm_or_si128(out[0], out[1])) != 0;
    }
};

// The baseline scan of 64-bit integers: prefiltered where the beyond test
// leaves a range of high words between the limits, else the plain loop.
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_INLINE uint64_t Sse2ScanHighWords64(const T* x, uint64_t n, V lo, V hi)
{
    Sse2HighWords words = {0, 0};
    const bool magnitude = form == kMagnitude;
    if (test != kBeyond || (form != kValue && !magnitude) || !Sse2HighWordLimits(lo, hi, &words))
        return ScanPlain<test, form>(x, n, lo, hi);
    if (magnitude) {
        const Sse2HighWordTest<true, T> mayHit = {words};
        return ScanBlocks<test, form>(x, n, lo, hi, mayHit);
    }
    const Sse2HighWordTest<false, T> mayHit = {words};
    return ScanBlocks<test, form>(x, n, lo, hi, mayHit);
}

// One overload for each 64-bit class; the catch-all, for the classes that
// the baseline never prefilters, only keeps the choice compiling.
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_INLINE uint64_t Sse2ScanHighWords(const T* x, uint64_t n, V lo, V hi)
{
    return ScanPlain<test, form>(x, n, lo, hi);
}

template <RangeTest test, RangeForm form, typename V>
static VANTREL_INLINE uint64_t Sse2ScanHighWords(const int64_t* x, uint64_t n, V lo, V hi)
{
    return Sse2ScanHighWords64<test, form>(x, n, lo, hi);
}

template <RangeTest test, RangeForm form, typename V>
static VANTREL_INLINE uint64_t Sse2ScanHighWords(const uint64_t* x, uint64_t n, V lo, V hi)
{
    return Sse2ScanHighWords64<test, form>(x, n, lo, hi);
}

#endif  // VANTREL_RANGE_SSE2_H
