// The order test of hasCommon's walk: is an array in the order that sort
// leaves, ascending with NaN last or descending with NaN first? It stops at
// the first element out of order, so that random data pays a few compares.
// O is the type that orders the class.
#ifndef VANTREL_COMMON_ORDER_H
#define VANTREL_COMMON_ORDER_H

#include <stdint.h>

// The elements of a sorted array that are not NaN, taken in ascending
// order: element k is lo[k], or lo[n - 1 - k] for a descending array.
template <typename O>
struct SortedRun {
    const O* lo;  // the lowest address of the elements
    uint64_t n;
    bool down;
    bool hasNaN;  // NaNs lie beyond these elements
};

template <typename O>
static inline O RunAt(const SortedRun<O>& r, uint64_t k)
{
    return r.down ? r.lo[r.n - 1 - k] : r.lo[k];
}

// Pairs compared one at a time before the blocks, so that random data, out
// of order within a few pairs, stops there; then a block at a time: a fixed
// count lets the compiler vectorise the test.
static const uint64_t kOrderLead = 16;
static const uint64_t kOrderBlock = 64;

// The first i >= from with x[i], x[i+1] out of order (Down false: not
// x[i] <= x[i+1]; Down true: not x[i] >= x[i+1]; a NaN is out of any
// order), or n - 1 when there is none. n is at least 1.
template <bool Down, typename O>
static inline uint64_t InOrderUpTo(const O* x, uint64_t from, uint64_t n)
{
    uint64_t i = from;
    const uint64_t lead = n - 1 - from < kOrderLead ? n - 1 : from + kOrderLead;
    while (i < lead && (Down ? x[i] >= x[i + 1] : x[i] <= x[i + 1]))
        i++;
    if (i < lead)
        return i;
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
        const SortedRun<O> all = {x, lastNaN ? 0 : n, false, lastNaN};
        *run = all;
        return true;
    }
    // Out of order at e: a NaN at e (only where e is 0) or at e + 1 opens
    // the tail; two ordered values are a descent.
    const uint64_t tail = x[e] != x[e] ? e : e + 1;
    if (x[tail] == x[tail] || !AllNaN(x + tail, n - tail))
        return false;
    const SortedRun<O> head = {x, tail, false, true};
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
    const SortedRun<O> rest = {x + nans, n - nans, true, nans != 0};
    *run = rest;
    return true;
}

// Either order; the ascending test first, as sort gives it by default.
template <typename O>
static inline bool SortedRunOf(const O* x, uint64_t n, SortedRun<O>* run)
{
    return AscendingRun(x, n, run) || DescendingRun(x, n, run);
}

#endif  // VANTREL_COMMON_ORDER_H
