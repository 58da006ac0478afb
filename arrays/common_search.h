// The search strategies of hasCommon for every class but logical: a direct
// comparison, a bitmap of the probe values (8- and 16-bit classes) and a
// hash set of the probe array (wider classes). Each gives the answer of the
// plain pairwise comparison; the gateway picks one by element size and
// probe count. Kept in a header of their own (internal linkage) so that the
// tests can run every strategy on the same inputs.
//
// Matching: integer and char classes by bit pattern at their width; double
// and single by IEEE equality (so -0 matches +0), and a NaN matches any NaN.
// A value is NaN exactly when it compares unordered with itself.
#ifndef VANTREL_COMMON_SEARCH_H
#define VANTREL_COMMON_SEARCH_H

#include <stdint.h>
#include <string.h>

// Scanned elements tested at a time. A fixed count lets the compiler
// vectorise the loop with no remainder; 256 elements (at most 2 KB) stay in
// the L1 cache while every probe value passes over them, and an early match
// costs one block.
static const uint64_t kCommonBlock = 256;

// ---------------------------------------------------------------------------
// Direct comparison: every probe value against each block of the scanned
// array, branch-free inside the block; O(nProbe * nScanned), no memory.

// One value against n elements (n at most a block). Only the comparison
// differs between the classes of 8, 16 and 32 bits and single: equal bit
// patterns for the integers, IEEE equality for single (-0 == +0, a NaN never
// equal). The accumulator has the width of the element so that SSE2 keeps
// one lane per element.
template <typename T, typename Lane>
static inline bool BlockEquals(const T* x, uint64_t n, T p)
{
    Lane acc = 0;
    if (n == kCommonBlock) {
        for (uint64_t j = 0; j < kCommonBlock; j++)
            acc |= x[j] == p ? 1 : 0;
    } else {
        for (uint64_t j = 0; j < n; j++)
            acc |= x[j] == p ? 1 : 0;
    }
    return acc != 0;
}

static inline bool BlockHas(const uint8_t* x, uint64_t n, uint8_t p)
{
    return BlockEquals<uint8_t, uint8_t>(x, n, p);
}

static inline bool BlockHas(const uint16_t* x, uint64_t n, uint16_t p)
{
    return BlockEquals<uint16_t, uint16_t>(x, n, p);
}

static inline bool BlockHas(const uint32_t* x, uint64_t n, uint32_t p)
{
    return BlockEquals<uint32_t, uint32_t>(x, n, p);
}

static inline bool BlockHas(const float* x, uint64_t n, float p)
{
    return BlockEquals<float, uint32_t>(x, n, p);
}

// 64-bit patterns as two 32-bit halves: SSE2 has no 64-bit compare, and the
// halves vectorise (about 3x the plain 64-bit loop). The halves are copied
// out of the bytes, so no double is read through an integer type. hiMask
// clears the sign bit for a zero double probe, so that -0 and +0 match.
static inline bool BlockHas64(const void* data, uint64_t n, uint64_t p, uint32_t hiMask)
{
    const unsigned char* x = (const unsigned char*)data;
    const uint32_t lo = (uint32_t)p;
    const uint32_t hi = (uint32_t)(p >> 32);
    uint32_t acc = 0;
    uint32_t l, h;
    if (n == kCommonBlock) {
        for (uint64_t j = 0; j < kCommonBlock; j++) {
            memcpy(&l, x + 8 * j, 4);
            memcpy(&h, x + 8 * j + 4, 4);
            acc |= (l == lo) & ((h & hiMask) == hi);
        }
    } else {
        for (uint64_t j = 0; j < n; j++) {
            memcpy(&l, x + 8 * j, 4);
            memcpy(&h, x + 8 * j + 4, 4);
            acc |= (l == lo) & ((h & hiMask) == hi);
        }
    }
    return acc != 0;
}

static inline bool BlockHas(const uint64_t* x, uint64_t n, uint64_t p)
{
    return BlockHas64(x, n, p, 0xFFFFFFFFu);
}

// A double that is not NaN equals exactly the doubles of its bit pattern,
// except zero, which equals both zeros. A NaN probe equals nothing here; the
// NaN rule is settled before the blocks (DirectCommon).
static inline bool BlockHas(const double* x, uint64_t n, double p)
{
    if (p != p)
        return false;
    if (p == 0)
        return BlockHas64(x, n, 0, 0x7FFFFFFFu);
    uint64_t bits;
    memcpy(&bits, &p, sizeof bits);
    return BlockHas64(x, n, bits, 0xFFFFFFFFu);
}

// Any NaN among n elements; integers hold none.
template <typename T>
static inline bool AnyNaNIn(const T*, uint64_t)
{
    return false;
}

template <typename F>
static inline bool AnyFloatNaN(const F* x, uint64_t n)
{
    for (uint64_t start = 0; start < n; start += kCommonBlock) {
        const uint64_t end = n - start < kCommonBlock ? n : start + kCommonBlock;
        unsigned acc = 0;
        for (uint64_t j = start; j < end; j++)
            acc |= x[j] != x[j] ? 1u : 0u;
        if (acc != 0)
            return true;
    }
    return false;
}

static inline bool AnyNaNIn(const double* x, uint64_t n)
{
    return AnyFloatNaN(x, n);
}

static inline bool AnyNaNIn(const float* x, uint64_t n)
{
    return AnyFloatNaN(x, n);
}

// T is uint8_t, uint16_t, uint32_t, uint64_t, float or double. A NaN probe
// matches when the scanned array holds any NaN, which one scan of each side
// settles; every other probe value is compared block by block.
template <typename T>
static inline bool DirectCommon(const T* probe, uint64_t nProbe, const T* scanned,
                                uint64_t nScanned)
{
    if (AnyNaNIn(probe, nProbe) && AnyNaNIn(scanned, nScanned))
        return true;
    for (uint64_t start = 0; start < nScanned; start += kCommonBlock) {
        const uint64_t n = nScanned - start < kCommonBlock ? nScanned - start : kCommonBlock;
        for (uint64_t i = 0; i < nProbe; i++)
            if (BlockHas(scanned + start, n, probe[i]))
                return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
// Hash set: the probe array's keys in an open-addressing table (linear
// probing) of twice as many slots as probe elements, so it is at most half
// full and its bytes are at most twice the probe array's; then each scanned
// key is looked up, and the first member ends the search. O(nProbe +
// nScanned) expected whatever the values, since the slot comes from a strong
// mixer of the whole key.

// Keys: the bit pattern that decides a match. Every NaN becomes one NaN and
// -0 becomes +0, so that equal keys are exactly matching elements.
static inline uint32_t KeyOf(uint32_t x)
{
    return x;
}

static inline uint64_t KeyOf(uint64_t x)
{
    return x;
}

static inline uint32_t KeyOf(float x)
{
    if (x != x)
        return 0x7FC00000u;
    if (x == 0)
        return 0;
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

static inline uint64_t KeyOf(double x)
{
    if (x != x)
        return 0x7FF8000000000000ull;
    if (x == 0)
        return 0;
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The splitmix64 finaliser: every input bit moves every output bit, so
// multiples of a power of two, values that differ only in high bits and
// other regular patterns spread over the table like random keys.
static inline uint64_t MixKey(uint64_t k)
{
    k = (k ^ (k >> 30)) * 0xBF58476D1CE4E5B9ull;
    k = (k ^ (k >> 27)) * 0x94D049BB133111EBull;
    return k ^ (k >> 31);
}

// Slots of the table for n probe elements.
static inline uint64_t HashSlots(uint64_t n)
{
    return 2 * n;
}

// The home slot of a mixed key: its top 32 bits scaled to the slot count,
// a multiply where a remainder would cost a division; the remainder only for
// tables of more than 2^32 slots, where the product would overflow.
static inline uint64_t HomeSlot(uint64_t mixed, uint64_t slots)
{
    if (slots <= ((uint64_t)1 << 32))
        return ((mixed >> 32) * slots) >> 32;
    return mixed % slots;
}

// Keys go through the table a batch at a time: their home slots are
// computed and requested from memory first, so that the cache misses of a
// large table overlap instead of following one another (a table of 2 * 10^6
// doubles: build and lookups 2x faster). Where the compiler offers no
// prefetch the batch still lets the loads run ahead.
static const uint64_t kHashBatch = 16;

#if defined(__GNUC__) || defined(__clang__)
#define VANTREL_PREFETCH(address) __builtin_prefetch(address)
#else
#define VANTREL_PREFETCH(address) ((void)0)
#endif

template <typename K, typename T>
static inline void HashBatch(const T* x, uint64_t count, const K* table, uint64_t slots, K* keys,
                             uint64_t* homes)
{
    for (uint64_t i = 0; i < count; i++) {
        keys[i] = KeyOf(x[i]);
        homes[i] = HomeSlot(MixKey(keys[i]), slots);
        VANTREL_PREFETCH(table + homes[i]);
    }
}

// Is `key` (not 0) in the table? The first four slots from home are tested
// without a branch: a key absent from a half-full table nearly always meets
// an empty slot among them, so the one branch taken per key is predictable
// (a branch per slot mispredicts about once a key and cost 1.5-2x). A key of
// the table lies between its home and the first empty slot after it.
template <typename K>
static inline bool InTable(const K* table, uint64_t slots, K key, uint64_t home)
{
    bool hit = false, empty = false;
    for (uint64_t k = 0; k < 4; k++) {
        const uint64_t at = home + k < slots ? home + k : home + k - slots;
        hit |= table[at] == key;
        empty |= table[at] == 0;
    }
    if (hit)
        return true;
    if (empty)
        return false;
    uint64_t s = home + 4 < slots ? home + 4 : home + 4 - slots;
    while (table[s] != 0) {
        if (table[s] == key)
            return true;
        s = s + 1 == slots ? 0 : s + 1;
    }
    return false;
}

// `table` holds HashSlots(nProbe) keys, all 0: key 0 marks an empty slot, so
// a key 0 in the probe is kept aside in `zeroInProbe` instead. T is uint32_t,
// uint64_t, float or double and K its key type.
template <typename K, typename T>
static inline bool HashCommon(const T* probe, uint64_t nProbe, const T* scanned,
                              uint64_t nScanned, K* table)
{
    if (nProbe == 0)
        return false;
    const uint64_t slots = HashSlots(nProbe);
    K keys[kHashBatch];
    uint64_t homes[kHashBatch];
    bool zeroInProbe = false;
    for (uint64_t start = 0; start < nProbe; start += kHashBatch) {
        const uint64_t count = nProbe - start < kHashBatch ? nProbe - start : kHashBatch;
        HashBatch(probe + start, count, table, slots, keys, homes);
        for (uint64_t i = 0; i < count; i++) {
            if (keys[i] == 0) {
                zeroInProbe = true;
                continue;
            }
            uint64_t s = homes[i];
            while (table[s] != 0 && table[s] != keys[i])
                s = s + 1 == slots ? 0 : s + 1;
            table[s] = keys[i];
        }
    }
    for (uint64_t start = 0; start < nScanned; start += kHashBatch) {
        const uint64_t count = nScanned - start < kHashBatch ? nScanned - start : kHashBatch;
        HashBatch(scanned + start, count, table, slots, keys, homes);
        for (uint64_t i = 0; i < count; i++) {
            if (keys[i] == 0 ? zeroInProbe : InTable(table, slots, keys[i], homes[i]))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The choice. The direct comparison wins while the probe is short: it costs
// nProbe vector compares per scanned element, the others a table lookup.

enum CommonStrategy { kCommonDirect, kCommonBitmap, kCommonHash };

// Probe counts up to which the direct comparison is the faster, by element
// size in bytes. Measured on 10^6 scanned elements without a match, the
// crossings lay at 24-32 probe values for 8 bits, 8-12 for 16 bits, 48-64
// for single (96-128 for the 32-bit integers) and 48-64 for 64 bits; each
// limit sits at the low end, where the direct comparison is still no
// slower.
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
        return nProbe <= kDirectUpTo32 ? kCommonDirect : kCommonHash;
    default:
        return nProbe <= kDirectUpTo64 ? kCommonDirect : kCommonHash;
    }
}

#endif  // VANTREL_COMMON_SEARCH_H
