// The bitmap of hasCommon for the 8- and 16-bit classes.
#ifndef VANTREL_COMMON_BITMAP_H
#define VANTREL_COMMON_BITMAP_H

#include "common_direct.h"  // kCommonBlock

#include <stdint.h>
#include <string.h>

// Bitmap: one bit for each value of an 8- or 16-bit class (32 bytes or 8 KB,
// on the stack), set for the probe values; then each scanned element tests
// its bit, a block at a time. O(nProbe + nScanned); nothing to allocate, so
// nothing can be refused.

template <typename T>
static inline bool BitmapCommon(const T* probe, uint64_t nProbe, const T* scanned,
                                uint64_t nScanned)
{
    uint64_t bits[((uint64_t)1 << (8 * sizeof(T))) / 64];
    memset(bits, 0, sizeof bits);
    for (uint64_t i = 0; i < nProbe; i++)
        bits[probe[i] >> 6] |= (uint64_t)1 << (probe[i] & 63);
    for (uint64_t start = 0; start < nScanned; start += kCommonBlock) {
        const uint64_t end = nScanned - start < kCommonBlock ? nScanned : start + kCommonBlock;
        uint64_t acc = 0;
        for (uint64_t j = start; j < end; j++)
            acc |= bits[scanned[j] >> 6] >> (scanned[j] & 63);
        if ((acc & 1) != 0)
            return true;
    }
    return false;
}

#endif  // VANTREL_COMMON_BITMAP_H
