// The walk of hasCommon over two sorted arrays: when both are in the order
// that sort leaves (ascending with NaN last, or descending with NaN first),
// they are read together once, with no memory, where a table would read a
// random line a key. O is the type that orders the class: int32_t or
// uint32_t, int64_t or uint64_t, float or double.
//
// Matching as elsewhere: IEEE equality for single and double (-0 matches
// +0, and sort leaves the two zeros in either order), a NaN matches any
// NaN, so two NaN ends settle the answer and the walk covers the rest.
#ifndef VANTREL_COMMON_MERGE_H
#define VANTREL_COMMON_MERGE_H

#include "common_forms.h"
#include "common_order.h"
#include "../gateway/simd.h"

#include <stdint.h>

// The first k >= from with r[k] >= v, or r.n: steps that double from
// `from`, then a halving search in the last step.
template <typename O>
static inline uint64_t FirstNotBelow(const SortedRun<O>& r, uint64_t from, O v)
{
    if (from >= r.n || !(RunAt(r, from) < v))
        return from;
    uint64_t below = from, step = 1;  // r[below] < v
    while (step < r.n - below && RunAt(r, below + step) < v) {
        below += step;
        step *= 2;
    }
    uint64_t end = step < r.n - below ? below + step : r.n;  // r[end] >= v, or the end
    while (end - below > 1) {
        const uint64_t mid = below + (end - below) / 2;
        if (RunAt(r, mid) < v)
            below = mid;
        else
            end = mid;
    }
    return end;
}

// Each element of the short run searched for in the long one, from where
// the last search ended.
template <typename O>
static inline bool GallopCommon(const SortedRun<O>& shortRun, uint64_t from,
                                const SortedRun<O>& longRun, uint64_t at)
{
    for (uint64_t i = from; i < shortRun.n; i++) {
        const O v = RunAt(shortRun, i);
        at = FirstNotBelow(longRun, at, v);
        if (at == longRun.n)
            return false;
        if (RunAt(longRun, at) == v)
            return true;
    }
    return false;
}

// Elements of each run taken together by the walk: every pair of the two
// blocks compared, then the block whose last element is the smaller is
// done (all later elements of the other are at least that large). A block
// is 32 bytes, one AVX2 vector: 8 elements of 32 bits, 4 of 64.
static const uint64_t kWalkBlockBytes = 32;

template <typename O>
struct WalkBlock {
    static const uint64_t n = kWalkBlockBytes / sizeof(O);
};

// Block i (elements i to i + n - 1, n its WalkBlock) of a run is a span of
// memory in either direction, so that it loads as vectors: from lo + i
// ascending, from lo + run.n - n - i descending, which is `base` + (i ^
// flip) with flip all ones (~i is -i - 1); its largest element lies at
// offset `top`. A run shorter than a block has none.
template <typename O>
struct RunBlocks {
    const O* base;
    uint64_t flip;
    uint64_t top;
};

template <typename O>
static inline RunBlocks<O> BlocksOf(const SortedRun<O>& r)
{
    const uint64_t n = WalkBlock<O>::n;
    const RunBlocks<O> up = {r.lo, 0, n - 1};
    if (!r.down || r.n < n)
        return up;
    const RunBlocks<O> down = {r.lo + (r.n - n + 1), ~(uint64_t)0, 0};
    return down;
}

// Does an element of block x equal one of block y? The three forms differ
// only in this compare. The vector forms compare x with y rotated through
// every position of its vector, so that each element meets every other
// with no broadcast of single elements: the rotations are shuffles, which
// cost less than the loads and moves of a broadcast. Equality is the
// class's: IEEE for single and double (-0 equals +0; the runs hold no NaN),
// the bit pattern for the integers.
struct PlainWalk {
    template <typename O>
    static inline bool Meet(const O* x, const O* y)
    {
        unsigned equal = 0;
        for (uint64_t p = 0; p < WalkBlock<O>::n; p++)
            for (uint64_t q = 0; q < WalkBlock<O>::n; q++)
                equal |= x[p] == y[q] ? 1u : 0u;
        return equal != 0;
    }
};

#if defined(VANTREL_SIMD_SSE2)
// Two vectors a block; the second half of y meets x too, and its rotations.
// SSE2 has no 64-bit integer compare: a 64-bit pair is equal where both of
// its 32-bit halves are, which is the AND of each compare with its halves
// swapped.
struct Sse2Walk {
    static inline bool Meet(const double* x, const double* y)
    {
        const __m128d x0 = _mm_loadu_pd(x), x1 = _mm_loadu_pd(x + 2);
        const __m128d y0 = _mm_loadu_pd(y), y1 = _mm_loadu_pd(y + 2);
        const __m128d r0 = _mm_shuffle_pd(y0, y0, 1), r1 = _mm_shuffle_pd(y1, y1, 1);
        const __m128d e0 = _mm_or_pd(_mm_or_pd(_mm_cmpeq_pd(x0, y0), _mm_cmpeq_pd(x0, r0)),
                                     _mm_or_pd(_mm_cmpeq_pd(x0, y1), _mm_cmpeq_pd(x0, r1)));
        const __m128d e1 = _mm_or_pd(_mm_or_pd(_mm_cmpeq_pd(x1, y0), _mm_cmpeq_pd(x1, r0)),
                                     _mm_or_pd(_mm_cmpeq_pd(x1, y1), _mm_cmpeq_pd(x1, r1)));
        return _mm_movemask_pd(_mm_or_pd(e0, e1)) != 0;
    }
    static inline __m128 EqualToAny(__m128 x, __m128 y)
    {
        const __m128 e0 =
            _mm_or_ps(_mm_cmpeq_ps(x, y), _mm_cmpeq_ps(x, _mm_shuffle_ps(y, y, 0x39)));
        const __m128 e1 = _mm_or_ps(_mm_cmpeq_ps(x, _mm_shuffle_ps(y, y, 0x4E)),
                                    _mm_cmpeq_ps(x, _mm_shuffle_ps(y, y, 0x93)));
        return _mm_or_ps(e0, e1);
    }
    static inline bool Meet(const float* x, const float* y)
    {
        const __m128 x0 = _mm_loadu_ps(x), x1 = _mm_loadu_ps(x + 4);
        const __m128 y0 = _mm_loadu_ps(y), y1 = _mm_loadu_ps(y + 4);
        const __m128 e = _mm_or_ps(_mm_or_ps(EqualToAny(x0, y0), EqualToAny(x0, y1)),
                                   _mm_or_ps(EqualToAny(x1, y0), EqualToAny(x1, y1)));
        return _mm_movemask_ps(e) != 0;
    }
    static inline __m128i EqualToAny32(__m128i x, __m128i y)
    {
        const __m128i e0 = _mm_or_si128(_mm_cmpeq_epi32(x, y),
                                        _mm_cmpeq_epi32(x, _mm_shuffle_epi32(y, 0x39)));
        const __m128i e1 = _mm_or_si128(_mm_cmpeq_epi32(x, _mm_shuffle_epi32(y, 0x4E)),
                                        _mm_cmpeq_epi32(x, _mm_shuffle_epi32(y, 0x93)));
        return _mm_or_si128(e0, e1);
    }
    static inline bool Meet32(const void* x, const void* y)
    {
        const __m128i* xv = (const __m128i*)x;
        const __m128i* yv = (const __m128i*)y;
        const __m128i x0 = _mm_loadu_si128(xv), x1 = _mm_loadu_si128(xv + 1);
        const __m128i y0 = _mm_loadu_si128(yv), y1 = _mm_loadu_si128(yv + 1);
        const __m128i e = _mm_or_si128(_mm_or_si128(EqualToAny32(x0, y0), EqualToAny32(x0, y1)),
                                       _mm_or_si128(EqualToAny32(x1, y0), EqualToAny32(x1, y1)));
        return _mm_movemask_epi8(e) != 0;
    }
    static inline __m128i Equal64(__m128i x, __m128i y)
    {
        const __m128i halves = _mm_cmpeq_epi32(x, y);
        return _mm_and_si128(halves, _mm_shuffle_epi32(halves, 0xB1));
    }
    static inline bool Meet64(const void* x, const void* y)
    {
        const __m128i* xv = (const __m128i*)x;
        const __m128i* yv = (const __m128i*)y;
        const __m128i x0 = _mm_loadu_si128(xv), x1 = _mm_loadu_si128(xv + 1);
        const __m128i y0 = _mm_loadu_si128(yv), y1 = _mm_loadu_si128(yv + 1);
        const __m128i r0 = _mm_shuffle_epi32(y0, 0x4E), r1 = _mm_shuffle_epi32(y1, 0x4E);
        const __m128i e0 = _mm_or_si128(_mm_or_si128(Equal64(x0, y0), Equal64(x0, r0)),
                                        _mm_or_si128(Equal64(x0, y1), Equal64(x0, r1)));
        const __m128i e1 = _mm_or_si128(_mm_or_si128(Equal64(x1, y0), Equal64(x1, r0)),
                                        _mm_or_si128(Equal64(x1, y1), Equal64(x1, r1)));
        return _mm_movemask_epi8(_mm_or_si128(e0, e1)) != 0;
    }
    static inline bool Meet(const int32_t* x, const int32_t* y) { return Meet32(x, y); }
    static inline bool Meet(const uint32_t* x, const uint32_t* y) { return Meet32(x, y); }
    static inline bool Meet(const int64_t* x, const int64_t* y) { return Meet64(x, y); }
    static inline bool Meet(const uint64_t* x, const uint64_t* y) { return Meet64(x, y); }
};
#endif

#if defined(VANTREL_SIMD_AVX2)
// One vector a block. Rotations across the whole vector for 64-bit
// elements; for 32-bit ones rotations within each 128-bit half, of y and of
// y with its halves swapped, since the in-half shuffle is the cheap one.
struct Avx2Walk {
    VANTREL_TARGET_AVX2 static inline bool Meet(const double* x, const double* y)
    {
        const __m256d xv = _mm256_loadu_pd(x), yv = _mm256_loadu_pd(y);
        const __m256d e0 =
            _mm256_or_pd(_mm256_cmp_pd(xv, yv, _CMP_EQ_OQ),
                         _mm256_cmp_pd(xv, _mm256_permute4x64_pd(yv, 0x39), _CMP_EQ_OQ));
        const __m256d e1 =
            _mm256_or_pd(_mm256_cmp_pd(xv, _mm256_permute4x64_pd(yv, 0x4E), _CMP_EQ_OQ),
                         _mm256_cmp_pd(xv, _mm256_permute4x64_pd(yv, 0x93), _CMP_EQ_OQ));
        return _mm256_movemask_pd(_mm256_or_pd(e0, e1)) != 0;
    }
    VANTREL_TARGET_AVX2 static inline __m256 EqualToAny(__m256 x, __m256 y)
    {
        const __m256 e0 = _mm256_or_ps(_mm256_cmp_ps(x, y, _CMP_EQ_OQ),
                                       _mm256_cmp_ps(x, _mm256_permute_ps(y, 0x39), _CMP_EQ_OQ));
        const __m256 e1 = _mm256_or_ps(_mm256_cmp_ps(x, _mm256_permute_ps(y, 0x4E), _CMP_EQ_OQ),
                                       _mm256_cmp_ps(x, _mm256_permute_ps(y, 0x93), _CMP_EQ_OQ));
        return _mm256_or_ps(e0, e1);
    }
    VANTREL_TARGET_AVX2 static inline bool Meet(const float* x, const float* y)
    {
        const __m256 xv = _mm256_loadu_ps(x), yv = _mm256_loadu_ps(y);
        const __m256 e = _mm256_or_ps(EqualToAny(xv, yv),
                                      EqualToAny(xv, _mm256_permute2f128_ps(yv, yv, 1)));
        return _mm256_movemask_ps(e) != 0;
    }
    VANTREL_TARGET_AVX2 static inline __m256i EqualToAny32(__m256i x, __m256i y)
    {
        const __m256i e0 = _mm256_or_si256(_mm256_cmpeq_epi32(x, y),
                                           _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(y, 0x39)));
        const __m256i e1 = _mm256_or_si256(_mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(y, 0x4E)),
                                           _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(y, 0x93)));
        return _mm256_or_si256(e0, e1);
    }
    VANTREL_TARGET_AVX2 static inline bool Meet32(const void* x, const void* y)
    {
        const __m256i xv = _mm256_loadu_si256((const __m256i*)x);
        const __m256i yv = _mm256_loadu_si256((const __m256i*)y);
        const __m256i e = _mm256_or_si256(EqualToAny32(xv, yv),
                                          EqualToAny32(xv, _mm256_permute2x128_si256(yv, yv, 1)));
        return !_mm256_testz_si256(e, e);
    }
    VANTREL_TARGET_AVX2 static inline bool Meet64(const void* x, const void* y)
    {
        const __m256i xv = _mm256_loadu_si256((const __m256i*)x);
        const __m256i yv = _mm256_loadu_si256((const __m256i*)y);
        const __m256i e0 =
            _mm256_or_si256(_mm256_cmpeq_epi64(xv, yv),
                            _mm256_cmpeq_epi64(xv, _mm256_permute4x64_epi64(yv, 0x39)));
        const __m256i e1 =
            _mm256_or_si256(_mm256_cmpeq_epi64(xv, _mm256_permute4x64_epi64(yv, 0x4E)),
                            _mm256_cmpeq_epi64(xv, _mm256_permute4x64_epi64(yv, 0x93)));
        const __m256i e = _mm256_or_si256(e0, e1);
        return !_mm256_testz_si256(e, e);
    }
    VANTREL_TARGET_AVX2 static inline bool Meet(const int32_t* x, const int32_t* y)
    {
        return Meet32(x, y);
    }
    VANTREL_TARGET_AVX2 static inline bool Meet(const uint32_t* x, const uint32_t* y)
    {
        return Meet32(x, y);
    }
    VANTREL_TARGET_AVX2 static inline bool Meet(const int64_t* x, const int64_t* y)
    {
        return Meet64(x, y);
    }
    VANTREL_TARGET_AVX2 static inline bool Meet(const uint64_t* x, const uint64_t* y)
    {
        return Meet64(x, y);
    }
};
#endif

// One walk over two runs: blocks i of a and j of b are next.
template <typename O>
struct Walk {
    SortedRun<O> a, b;
    RunBlocks<O> blocksA, blocksB;
    uint64_t i, j;
};

template <typename O>
static inline Walk<O> WalkOf(const SortedRun<O>& a, const SortedRun<O>& b)
{
    const Walk<O> w = {a, b, BlocksOf(a), BlocksOf(b), 0, 0};
    return w;
}

template <typename O>
static inline bool BlocksLeft(const Walk<O>& w)
{
    return w.a.n - w.i >= WalkBlock<O>::n && w.b.n - w.j >= WalkBlock<O>::n;
}

// Compares the next two blocks and moves past the done one; true when they
// meet. Which block is done is arithmetic, not a branch: on interleaved
// values a branch would be mispredicted half the time. Two blocks that did
// not meet have different last elements, and the smaller one's is done.
template <typename Form, typename O>
static VANTREL_INLINE bool WalkStep(Walk<O>& w)
{
    const O* x = w.blocksA.base + (int64_t)(w.i ^ w.blocksA.flip);
    const O* y = w.blocksB.base + (int64_t)(w.j ^ w.blocksB.flip);
    if (Form::Meet(x, y))
        return true;
    const uint64_t xDone = x[w.blocksA.top] < y[w.blocksB.top] ? 1 : 0;
    w.i += xDone * WalkBlock<O>::n;
    w.j += (xDone ^ 1) * WalkBlock<O>::n;
    return false;
}

// The rest of a walk: its blocks, then, with fewer than a block left on
// one side, that side's elements searched for in the other.
template <typename Form, typename O>
static VANTREL_INLINE bool WalkToEnd(Walk<O>& w)
{
    while (BlocksLeft(w))
        if (WalkStep<Form>(w))
            return true;
    return w.a.n - w.i < WalkBlock<O>::n ? GallopCommon(w.a, w.i, w.b, w.j)
                                         : GallopCommon(w.b, w.j, w.a, w.i);
}

// Elements from..to-1 of a run.
template <typename O>
static inline SortedRun<O> Part(const SortedRun<O>& r, uint64_t from, uint64_t to)
{
    const SortedRun<O> part = {r.lo + (r.down ? r.n - to : from), to - from, r.down, r.hasNaN};
    return part;
}

// Four walks stepped together over parts of the values (split where a's
// quarters begin), so that the processor follows four chains of loads at
// once: each step waits for the load that decides it, and one walk left
// the vector units idle most of the time (1e7 x 1e7 doubles, AVX2, the
// walks in an array: 2 walks 18 ms, 4 walks 11 ms, 6 walks 10.8 ms). The
// walks are four named objects, not an array (8 ms): GCC kept an array's
// steps in memory, each step then also waiting for the store of the one
// before.
template <typename Form, typename O>
static VANTREL_INLINE bool WalkCommon(const SortedRun<O>& a, const SortedRun<O>& b)
{
    uint64_t splitA[5] = {0, 0, 0, 0, a.n}, splitB[5] = {0, 0, 0, 0, b.n};
    for (int k = 1; k < 4; k++) {
        const O split = RunAt(a, a.n / 4 * (uint64_t)k);
        splitA[k] = FirstNotBelow(a, splitA[k - 1], split);
        splitB[k] = FirstNotBelow(b, splitB[k - 1], split);
    }
    Walk<O> w0 = WalkOf(Part(a, splitA[0], splitA[1]), Part(b, splitB[0], splitB[1]));
    Walk<O> w1 = WalkOf(Part(a, splitA[1], splitA[2]), Part(b, splitB[1], splitB[2]));
    Walk<O> w2 = WalkOf(Part(a, splitA[2], splitA[3]), Part(b, splitB[2], splitB[3]));
    Walk<O> w3 = WalkOf(Part(a, splitA[3], splitA[4]), Part(b, splitB[3], splitB[4]));
    while (BlocksLeft(w0) && BlocksLeft(w1) && BlocksLeft(w2) && BlocksLeft(w3))
        if (WalkStep<Form>(w0) || WalkStep<Form>(w1) || WalkStep<Form>(w2) ||
            WalkStep<Form>(w3))
            return true;
    return WalkToEnd<Form>(w0) || WalkToEnd<Form>(w1) || WalkToEnd<Form>(w2) ||
           WalkToEnd<Form>(w3);
}

// A short run is searched for by galloping in a long one, not walked,
// where the long one is at least this many times longer: 128 where it
// fits in 8 MiB (its lines are then in cache, just read by the order
// test), 2048 beyond, where each probe of a search waits for memory while
// the walk streams. Measured, AVX2, best of 5: 1e6 x 8e3 doubles walk 0.40
// ms, gallop 0.41; 1e7 x 2e4 walk 4.1, gallop 11.9; 1e7 x 5e3 walk 3.9,
// gallop 2.9.
static const uint64_t kCachedBytes = (uint64_t)8 << 20;
static const uint64_t kGallopRatioCached = 128;
static const uint64_t kGallopRatioInMemory = 2048;

template <typename O>
static inline bool Gallops(uint64_t longN, uint64_t shortN)
{
    const uint64_t ratio =
        longN * sizeof(O) <= kCachedBytes ? kGallopRatioCached : kGallopRatioInMemory;
    return longN / ratio >= shortN;
}

// Sets *tf to the answer and returns true when both arrays are sorted;
// returns false having read each array up to its first element out of
// order (a few elements of random data).
template <typename Form, typename O>
static VANTREL_INLINE bool MergeIfSortedBy(const O* a, uint64_t na, const O* b, uint64_t nb,
                                           bool* tf)
{
    SortedRun<O> ra, rb;
    if (!SortedRunOf(a, na, &ra) || !SortedRunOf(b, nb, &rb))
        return false;
    if (ra.hasNaN && rb.hasNaN)
        *tf = true;
    else if (Gallops<O>(ra.n, rb.n))
        *tf = GallopCommon(rb, 0, ra, 0);
    else if (Gallops<O>(rb.n, ra.n))
        *tf = GallopCommon(ra, 0, rb, 0);
    else
        *tf = WalkCommon<Form>(ra, rb);
    return true;
}

#if defined(VANTREL_SIMD_AVX2)
// The order test and the walk compiled for AVX2 in this one function, as
// the bucket search is: the order test's compares are then vectorised at
// AVX2's width, and 64-bit integers at all (SSE2 has no 64-bit compare).
template <typename O>
VANTREL_TARGET_AVX2 VANTREL_FLATTEN static bool MergeIfSortedAvx2(const O* a, uint64_t na,
                                                                  const O* b, uint64_t nb,
                                                                  bool* tf)
{
    return MergeIfSortedBy<Avx2Walk>(a, na, b, nb, tf);
}
#endif

// The same by `form`, which must run here (FormRuns).
template <typename O>
static bool MergeIfSorted(VectorForm form, const O* a, uint64_t na, const O* b, uint64_t nb,
                          bool* tf)
{
    switch (form) {
#if defined(VANTREL_SIMD_AVX2)
    case kAvx2Form: return MergeIfSortedAvx2(a, na, b, nb, tf);
#endif
#if defined(VANTREL_SIMD_SSE2)
    case kSse2Form: return MergeIfSortedBy<Sse2Walk>(a, na, b, nb, tf);
#endif
    default: return MergeIfSortedBy<PlainWalk>(a, na, b, nb, tf);
    }
}

#endif  // VANTREL_COMMON_MERGE_H
