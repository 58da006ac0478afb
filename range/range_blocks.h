// The block loop of rangeBreach's blocked scans, and the size of a block.
//
// A blocked scan tests a whole block with a branch-free comparison whose
// reduction (a count of the hits, or the block's least and greatest
// element) vectorises, and skips the block when nothing in it is found; a
// block that may hold a hit is searched by the plain loop, whose answer
// stands, and the blocked scan goes on after it when the plain loop finds
// nothing there (a block whose only hits are infinities under key f, or
// NaN throughout under an infinite at-or-beyond limit). Every answer is
// therefore the plain loop's. An early hit costs its position plus at most
// one block.
#ifndef VANTREL_RANGE_BLOCKS_H
#define VANTREL_RANGE_BLOCKS_H

#include "range_plain.h"

// A block is 1 KB whatever the class (1024 int8 elements, 128 doubles): the
// horizontal reduction at the end of a block costs as much as several
// vectors of tests, so the small classes need blocks this long; a hit still
// costs at most one block more than its position.
const uint64_t kRangeBlockBytes = 1024;
const uint64_t kRangeLineBytes = 64;

// How far ahead of the block being tested its lines are requested: as much
// as one core must keep in flight to read at the speed of memory, its
// bandwidth times its latency (about 40 GB/s times 200 ns).
const uint64_t kRangeAheadBytes = 8 * kRangeBlockBytes;

// The lines of the block `kRangeAheadBytes` after `b` are requested, a line
// at a time. Fully unrolled: GCC at -O2 (the shipped build) otherwise keeps
// the 16 prefetches as a loop, whose counting costs a share of a block's
// instructions.
template <typename T>
static VANTREL_INLINE void PrefetchAhead(const T* b)
{
    const char* ahead = (const char*)b + kRangeAheadBytes;
    VANTREL_UNROLL_16
    for (uint64_t line = 0; line < kRangeBlockBytes; line += kRangeLineBytes)
        VANTREL_PREFETCH(ahead + line);
}

// The block loop of both blocked scans: `mayHit(b)` tests a whole block, and
// only a block that may hold a hit is searched by the plain loop. The block
// ahead is prefetched: with more instructions per load than a plain read,
// the out-of-order window holds fewer loads in flight, and the prefetch
// keeps an array larger than the cache streaming at the speed of memory (a
// prefetch never faults, past the array's end included). The elements after
// the last whole block are left to the plain loop.
template <RangeTest test, RangeForm form, typename T, typename V, typename Filter>
static VANTREL_INLINE uint64_t ScanBlocks(const T* x, uint64_t n, V lo, V hi,
                                          const Filter& mayHit)
{
    const uint64_t block = kRangeBlockBytes / sizeof(T);
    uint64_t start = 0;
    for (; n - start >= block; start += block) {
        const T* b = x + start;
        PrefetchAhead(b);
        if (mayHit(b)) {
            uint64_t k = ScanPlain<test, form>(b, block, lo, hi);
            if (k != 0)
                return start + k;
        }
    }
    uint64_t k = ScanPlain<test, form>(x + start, n - start, lo, hi);
    return k == 0 ? 0 : start + k;
}

#endif  // VANTREL_RANGE_BLOCKS_H
