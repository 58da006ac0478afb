// The logical scans of hasCommon: is any byte of a run false, or true?
//
// Logical elements hold only 0 or 1, so eight of them can be judged by one
// 64-bit word: a word of eight true bytes is 0x0101010101010101, one of
// eight false bytes is 0. Each scan walks bytes up to the first aligned
// word, then whole aligned words that lie inside the run, then the bytes
// that remain; it never reads outside the run. Kept in a header of their
// own (internal linkage) so that the tests can sweep lengths and starting
// offsets over one buffer directly.
#ifndef VANTREL_LOGICAL_SCAN_H
#define VANTREL_LOGICAL_SCAN_H

#include "../gateway/mex_api.h"

#include <stdint.h>
#include <string.h>

// Words are read with memcpy: an aligned 8-byte load, without reading the
// logical bytes through a type they were not stored as.
static inline uint64_t LoadWord(const unsigned char* p)
{
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

// True when at least one of the `count` bytes at `run` is false (0).
static inline bool AnyFalse(const mxLogical* run, uint64_t count)
{
    const uint64_t allTrue = 0x0101010101010101ull;
    const unsigned char* p = (const unsigned char*)run;
    const unsigned char* end = p + count;
    while (p < end && ((uintptr_t)p & 7u) != 0) {
        if (*p == 0)
            return true;
        p++;
    }
    while ((uint64_t)(end - p) >= 8) {
        if (LoadWord(p) != allTrue)
            return true;
        p += 8;
    }
    while (p < end) {
        if (*p == 0)
            return true;
        p++;
    }
    return false;
}

// True when at least one of the `count` bytes at `run` is true (not 0).
static inline bool AnyTrue(const mxLogical* run, uint64_t count)
{
    const unsigned char* p = (const unsigned char*)run;
    const unsigned char* end = p + count;
    while (p < end && ((uintptr_t)p & 7u) != 0) {
        if (*p != 0)
            return true;
        p++;
    }
    while ((uint64_t)(end - p) >= 8) {
        if (LoadWord(p) != 0)
            return true;
        p += 8;
    }
    while (p < end) {
        if (*p != 0)
            return true;
        p++;
    }
    return false;
}

#endif  // VANTREL_LOGICAL_SCAN_H
