// The search strategies of hasCommon for every class but logical, and the
// choice between them: a direct comparison, a bitmap of the probe values
// (8- and 16-bit classes), a merge of two sorted arrays and a hash table of
// the probe array in cache-line buckets (wider classes). Each gives the
// answer of the plain pairwise comparison; the gateway picks one by element
// size, probe count and order, and the vector forms by the processor. Kept
// in headers (internal linkage) so that the tests can run every strategy on
// the same inputs.
#ifndef VANTREL_COMMON_SEARCH_H
#define VANTREL_COMMON_SEARCH_H

#include "common_bitmap.h"
#include "common_buckets.h"
#include "common_direct.h"
#include "common_merge.h"

#include <stdint.h>

// The choice. The direct comparison wins while the probe is short: it costs
// nProbe vector compares per scanned element, the others a table lookup.

enum CommonStrategy { kCommonDirect, kCommonBitmap, kCommonBuckets };

// Probe counts up to which the direct comparison is the faster, by element
// size in bytes: each limit sits at the low end of the measured crossing
// (10^6 scanned elements without a match), where the direct comparison is
// still no slower.
static const uint64_t kDirectUpTo8 = 24;
static const uint64_t kDirectUpTo16 = 8;
static const uint64_t kDirectUpTo32 = 48;
static const uint64_t kDirectUpTo64 = 48;

static inline CommonStrategy ChooseCommonStrategy(uint64_t elementBytes, uint64_t nProbe)
{
    switch (elementBytes) {
    case 1:
        return nProbe <= kDirectUpTo8 ? kCommonDirect : kCommonBitmap;
    case 2:
        return nProbe <= kDirectUpTo16 ? kCommonDirect : kCommonBitmap;
    case 4:
        return nProbe <= kDirectUpTo32 ? kCommonDirect : kCommonBuckets;
    default:
        return nProbe <= kDirectUpTo64 ? kCommonDirect : kCommonBuckets;
    }
}

#endif  // VANTREL_COMMON_SEARCH_H
