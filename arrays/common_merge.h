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

#include <stdint.h>

// The elements of a sorted array that are not NaN, in ascending order:
// element k is at[k * step], step -1 for a descending array read backwards.
template <typename O>
struct SortedRun {
    const O* at;
    uint64_t n;
    int64_t step;
    bool hasNaN;  // NaNs lie beyond these elements
};

template <typename O>
static inline O RunAt(const SortedRun<O>& r, uint64_t k)
{
    return r.at[(int64_t)k * r.step];
}

// Pairs compared at a time by the order test: a fixed count lets the
// compiler vectorise it, and an unsorted array costs one block.
static const uint64_t kOrderBlock = 64;

// The first i >= from with x[i], x[i+1] out of order (Down false: not
// x[i] <= x[i+1]; Down true: not x[i] >= x[i+1]; a NaN is out of any
// order), or n - 1 when there is none. n is at least 1.
template <bool Down, typename O>
static inline uint64_t InOrderUpTo(const O* x, uint64_t from, uint64_t n)
{
    uint64_t i = from;
    while (n - 1 - i >= kOrderBlock) {
        unsigned bad = 0;
        for (uint64_t k = 0; k < kOrderBlock; k++)
            bad |= (Down ? x[i + k] >= x[i + k + 1] : x[i + k] <= x[i + k + 1]) ? 0u : 1u;
        if (bad != 0)
            break;
        i += kOrderBlock;
    }
    while (i + 1 < n && (Down ? x[i] >= x[i + 1] : x[i] <= x[i + 1]))
        i++;
    return i;
}

template <typename O>
static inline bool AllNaN(const O* x, uint64_t n)
{
    for (uint64_t i = 0; i < n; i++)
        if (x[i] == x[i])
            return false;
    return true;
}

// Ascending with NaN last: the ordered elements, then NaNs only.
template <typename O>
static inline bool AscendingRun(const O* x, uint64_t n, SortedRun<O>* run)
{
    const uint64_t e = n == 0 ? 0 : InOrderUpTo<false>(x, 0, n);
    if (n == 0 || e + 1 == n) {
        const bool lastNaN = n != 0 && x[n - 1] != x[n - 1];
        const SortedRun<O> all = {x, lastNaN ? 0 : n, 1, lastNaN};
        *run = all;
        return true;
    }
    // Out of order at e: a NaN at e (only where e is 0) or at e + 1 opens
    // the tail; two ordered values are a descent.
    const uint64_t tail = x[e] != x[e] ? e : e + 1;
    if (x[tail] == x[tail] || !AllNaN(x + tail, n - tail))
        return false;
    const SortedRun<O> head = {x, tail, 1, true};
    *run = head;
    return true;
}

// Descending with NaN first: NaNs only, then the ordered elements.
template <typename O>
static inline bool DescendingRun(const O* x, uint64_t n, SortedRun<O>* run)
{
    uint64_t nans = 0;
    while (nans < n && x[nans] != x[nans])
        nans++;
    if (nans + 1 < n && InOrderUpTo<true>(x, nans, n) + 1 != n)
        return false;
    const SortedRun<O> rest = {x + n - 1, n - nans, -1, nans != 0};
    *run = rest;
    return true;
}

// Either order; the ascending test first, as sort gives it by default.
template <typename O>
static inline bool SortedRunOf(const O* x, uint64_t n, SortedRun<O>* run)
{
    return AscendingRun(x, n, run) || DescendingRun(x, n, run);
}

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

template <typename O>
static inline bool WalkCommon(const SortedRun<O>& a, const SortedRun<O>& b)
{
    uint64_t i = 0, j = 0;
    while (a.n - i >= kWalkBlock && b.n - j >= kWalkBlock) {
        O x[kWalkBlock], y[kWalkBlock];
        for (uint64_t k = 0; k < kWalkBlock; k++) {
            x[k] = RunAt(a, i + k);
            y[k] = RunAt(b, j + k);
        }
        unsigned equal = 0;
        for (uint64_t p = 0; p < kWalkBlock; p++)
            for (uint64_t q = 0; q < kWalkBlock; q++)
                equal |= x[p] == y[q] ? 1u : 0u;
        if (equal != 0)
            return true;
        const O xLast = x[kWalkBlock - 1], yLast = y[kWalkBlock - 1];
        i += xLast <= yLast ? kWalkBlock : 0;
        j += yLast <= xLast ? kWalkBlock : 0;
    }
    // Fewer than a block left on one side: its elements searched for in
    // the other.
    return a.n - i < kWalkBlock ? GallopCommon(a, i, b, j) : GallopCommon(b, j, a, i);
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
