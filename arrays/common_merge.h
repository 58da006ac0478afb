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

#include "common_order.h"
#include "../gateway/simd.h"

#include <stdint.h>
#include <string.h>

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
// done (all later elements of the other are at least that large).
static const uint64_t kWalkBlock = 4;

// Block i (elements i to i + kWalkBlock - 1) of a run is a span of memory
// in either direction, so that it loads as vectors: from lo + i ascending,
// from lo + n - kWalkBlock - i descending, which is `base` + (i ^ flip)
// with flip all ones (~i is -i - 1); its largest element lies at offset
// `top`. A run shorter than a block has none.
template <typename O>
struct RunBlocks {
    const O* base;
    uint64_t flip;
    uint64_t top;
};

template <typename O>
static inline RunBlocks<O> BlocksOf(const SortedRun<O>& r)
{
    const RunBlocks<O> up = {r.lo, 0, kWalkBlock - 1};
    if (!r.down || r.n < kWalkBlock)
        return up;
    const RunBlocks<O> down = {r.lo + (r.n - kWalkBlock + 1), ~(uint64_t)0, 0};
    return down;
}

// Does an element of block x equal one of block y? Plain pairs where the
// build has no SSE2; with it each element of y against all of x at once.
template <typename O>
static inline bool BlocksMeet(const O* x, const O* y)
{
    unsigned equal = 0;
    for (uint64_t p = 0; p < kWalkBlock; p++)
        for (uint64_t q = 0; q < kWalkBlock; q++)
            equal |= x[p] == y[q] ? 1u : 0u;
    return equal != 0;
}

#if defined(VANTREL_SIMD_SSE2)
static inline bool BlocksMeet(const double* x, const double* y)
{
    const __m128d x01 = _mm_loadu_pd(x), x23 = _mm_loadu_pd(x + 2);
    __m128d e = _mm_setzero_pd();
    for (uint64_t q = 0; q < kWalkBlock; q++) {
        const __m128d v = _mm_set1_pd(y[q]);
        e = _mm_or_pd(e, _mm_or_pd(_mm_cmpeq_pd(x01, v), _mm_cmpeq_pd(x23, v)));
    }
    return _mm_movemask_pd(e) != 0;
}

static inline bool BlocksMeet(const float* x, const float* y)
{
    const __m128 x4 = _mm_loadu_ps(x);
    __m128 e = _mm_setzero_ps();
    for (uint64_t q = 0; q < kWalkBlock; q++)
        e = _mm_or_ps(e, _mm_cmpeq_ps(x4, _mm_set1_ps(y[q])));
    return _mm_movemask_ps(e) != 0;
}

// 32-bit patterns; SSE2 has no 64-bit compare, so a 64-bit pair is equal
// where both of its halves are.
static inline bool PatternBlocksMeet(const void* x, const void* y, uint64_t bytes)
{
    const __m128i* xv = (const __m128i*)x;
    __m128i e = _mm_setzero_si128();
    if (bytes == 4) {
        const __m128i x4 = _mm_loadu_si128(xv);
        for (uint64_t q = 0; q < kWalkBlock; q++) {
            uint32_t v;
            memcpy(&v, (const char*)y + 4 * q, 4);
            e = _mm_or_si128(e, _mm_cmpeq_epi32(x4, _mm_set1_epi32((int)v)));
        }
        return _mm_movemask_epi8(e) != 0;
    }
    const __m128i x01 = _mm_loadu_si128(xv), x23 = _mm_loadu_si128(xv + 1);
    for (uint64_t q = 0; q < kWalkBlock; q++) {
        uint64_t v;
        memcpy(&v, (const char*)y + 8 * q, 8);
        const __m128i vv = _mm_set1_epi64x((long long)v);
        const __m128i h = _mm_cmpeq_epi32(x01, vv);
        const __m128i g = _mm_cmpeq_epi32(x23, vv);
        e = _mm_or_si128(e, _mm_and_si128(h, _mm_shuffle_epi32(h, 0xB1)));
        e = _mm_or_si128(e, _mm_and_si128(g, _mm_shuffle_epi32(g, 0xB1)));
    }
    return _mm_movemask_epi8(e) != 0;
}

static inline bool BlocksMeet(const int32_t* x, const int32_t* y)
{
    return PatternBlocksMeet(x, y, 4);
}

static inline bool BlocksMeet(const uint32_t* x, const uint32_t* y)
{
    return PatternBlocksMeet(x, y, 4);
}

static inline bool BlocksMeet(const int64_t* x, const int64_t* y)
{
    return PatternBlocksMeet(x, y, 8);
}

static inline bool BlocksMeet(const uint64_t* x, const uint64_t* y)
{
    return PatternBlocksMeet(x, y, 8);
}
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
    return w.a.n - w.i >= kWalkBlock && w.b.n - w.j >= kWalkBlock;
}

// Compares the next two blocks and moves past the done one; true when they
// meet. Which block is done is arithmetic, not a branch: on interleaved
// values a branch would be mispredicted half the time. Two blocks that did
// not meet have different last elements, and the smaller one's is done.
template <typename O>
static inline bool WalkStep(Walk<O>& w)
{
    const O* x = w.blocksA.base + (int64_t)(w.i ^ w.blocksA.flip);
    const O* y = w.blocksB.base + (int64_t)(w.j ^ w.blocksB.flip);
    if (BlocksMeet(x, y))
        return true;
    const uint64_t xDone = x[w.blocksA.top] < y[w.blocksB.top] ? 1 : 0;
    w.i += xDone * kWalkBlock;
    w.j += (xDone ^ 1) * kWalkBlock;
    return false;
}

// The rest of a walk: its blocks, then, with fewer than a block left on
// one side, that side's elements searched for in the other.
template <typename O>
static inline bool WalkToEnd(Walk<O>& w)
{
    while (BlocksLeft(w))
        if (WalkStep(w))
            return true;
    return w.a.n - w.i < kWalkBlock ? GallopCommon(w.a, w.i, w.b, w.j)
                                    : GallopCommon(w.b, w.j, w.a, w.i);
}

// Elements from..to-1 of a run.
template <typename O>
static inline SortedRun<O> Part(const SortedRun<O>& r, uint64_t from, uint64_t to)
{
    const SortedRun<O> part = {r.lo + (r.down ? r.n - to : from), to - from, r.down, r.hasNaN};
    return part;
}

// Two walks stepped together, the elements below the middle one of a and
// those from it on, so that the processor follows two chains of loads at
// once: each step waits for the load that decides it.
template <typename O>
static inline bool WalkCommon(const SortedRun<O>& a, const SortedRun<O>& b)
{
    const O middle = RunAt(a, a.n / 2);
    const uint64_t splitA = FirstNotBelow(a, 0, middle), splitB = FirstNotBelow(b, 0, middle);
    Walk<O> low = WalkOf(Part(a, 0, splitA), Part(b, 0, splitB));
    Walk<O> high = WalkOf(Part(a, splitA, a.n), Part(b, splitB, b.n));
    while (BlocksLeft(low) && BlocksLeft(high))
        if (WalkStep(low) || WalkStep(high))
            return true;
    return WalkToEnd(low) || WalkToEnd(high);
}

// A run this many times longer than the other is searched by galloping
// rather than walked.
static const uint64_t kGallopRatio = 32;

// Sets *tf to the answer and returns true when both arrays are sorted;
// returns false having read each array up to its first element out of
// order (a few elements of random data).
template <typename O>
static inline bool MergeIfSorted(const O* a, uint64_t na, const O* b, uint64_t nb, bool* tf)
{
    SortedRun<O> ra, rb;
    if (!SortedRunOf(a, na, &ra) || !SortedRunOf(b, nb, &rb))
        return false;
    if (ra.hasNaN && rb.hasNaN)
        *tf = true;
    else if (ra.n / kGallopRatio >= rb.n)
        *tf = GallopCommon(rb, 0, ra, 0);
    else if (rb.n / kGallopRatio >= ra.n)
        *tf = GallopCommon(ra, 0, rb, 0);
    else
        *tf = WalkCommon(ra, rb);
    return true;
}

#endif  // VANTREL_COMMON_MERGE_H
