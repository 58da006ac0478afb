// The search strategies of hasCommon for every class but logical: a direct
// comparison, a bitmap of the probe values (8- and 16-bit classes) and a
// hash table of the probe array in cache-line buckets (wider classes).
// Each gives the answer of the plain pairwise comparison; the gateway picks
// one by element size and probe count, and the vector form of the buckets
// and of the direct comparison by the processor. Kept in a header of their own (internal linkage) so that the
// tests can run every strategy on the same inputs.
//
// Matching: integer and char classes by bit pattern at their width; double
// and single by IEEE equality (so -0 matches +0), and a NaN matches any NaN.
// A value is NaN exactly when it compares unordered with itself.
#ifndef VANTREL_COMMON_SEARCH_H
#define VANTREL_COMMON_SEARCH_H

#include "../gateway/cpu_features.h"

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
// out of the bytes, so no double is read through an integer type. `mask`
// clears the sign bit for a zero double probe, so that -0 and +0 match;
// it keeps every bit of the low half.
static inline bool BlockHas64(const void* data, uint64_t n, uint64_t p, uint64_t mask)
{
    const unsigned char* x = (const unsigned char*)data;
    const uint32_t lo = (uint32_t)p;
    const uint32_t hi = (uint32_t)(p >> 32);
    const uint32_t hiMask = (uint32_t)(mask >> 32);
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

static const uint64_t kAllBits = ~(uint64_t)0;
static const uint64_t kAllButSign = kAllBits >> 1;

static inline bool BlockHas(const uint64_t* x, uint64_t n, uint64_t p)
{
    return BlockHas64(x, n, p, kAllBits);
}

// A double that is not NaN equals exactly the doubles of its bit pattern,
// except zero, which equals both zeros. A NaN probe equals nothing here; the
// NaN rule is settled before the blocks (DirectCommon). Block64 is the
// 64-bit compare of the form.
template <bool (*Block64)(const void*, uint64_t, uint64_t, uint64_t)>
static inline bool DoubleBlockHas(const double* x, uint64_t n, double p)
{
    if (p != p)
        return false;
    if (p == 0)
        return Block64(x, n, 0, kAllButSign);
    uint64_t bits;
    memcpy(&bits, &p, sizeof bits);
    return Block64(x, n, bits, kAllBits);
}

static inline bool BlockHas(const double* x, uint64_t n, double p)
{
    return DoubleBlockHas<BlockHas64>(x, n, p);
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

// The block tests of the baseline build (SSE2 on x86-64).
struct BaselineBlocks {
    template <typename T>
    static inline bool Has(const T* x, uint64_t n, T p)
    {
        return BlockHas(x, n, p);
    }
};

// T is uint8_t, uint16_t, uint32_t, uint64_t, float or double. A NaN probe
// matches when the scanned array holds any NaN, which one scan of each side
// settles; every other probe value is compared block by block, by the
// block tests of Blocks.
template <typename Blocks, typename T>
static inline bool DirectCommonBy(const T* probe, uint64_t nProbe, const T* scanned,
                                  uint64_t nScanned)
{
    if (AnyNaNIn(probe, nProbe) && AnyNaNIn(scanned, nScanned))
        return true;
    for (uint64_t start = 0; start < nScanned; start += kCommonBlock) {
        const uint64_t n = nScanned - start < kCommonBlock ? nScanned - start : kCommonBlock;
        for (uint64_t i = 0; i < nProbe; i++)
            if (Blocks::Has(scanned + start, n, probe[i]))
                return true;
    }
    return false;
}

template <typename T>
static inline bool DirectCommon(const T* probe, uint64_t nProbe, const T* scanned,
                                uint64_t nScanned)
{
    return DirectCommonBy<BaselineBlocks>(probe, nProbe, scanned, nScanned);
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
// Buckets: the probe array's keys in a hash table of 64-byte buckets, one
// cache line each (8 keys of 64 bits or 16 of 32), 2 slots per probe
// element, so its bytes are at most twice the probe array's plus one line
// for the alignment; then each scanned key is looked up, and the first
// member ends the search. A lookup reads its home bucket with one vector
// compare, and a miss costs that one line: a slot-by-slot table touched one
// or more random lines a miss (1e6 x 1e6 doubles: 1.4-2.1 times slower).
// O(nProbe + nScanned) expected whatever the values, since the bucket comes
// from a strong mixer of the whole key.
//
// A bucket fills from its front and a full one spills into the next, so a
// key of the table lies in its home bucket or past it, before the first
// bucket whose last slot is empty. Keys are stored mixed: the mixers are
// bijective, so equal mixed keys are equal keys, and map 0 to 0, so 0 marks
// an empty slot and a key 0 in the probe is kept aside instead.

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

// The splitmix64 finaliser and, for 32-bit keys, murmur3's: every input bit
// moves every output bit, so multiples of a power of two, values that
// differ only in high bits and other regular patterns spread over the table
// like random keys. Each step (xor with a right shift, product with an odd
// number) can be undone, and none moves a 0.
static inline uint64_t MixKey(uint64_t k)
{
    k = (k ^ (k >> 30)) * 0xBF58476D1CE4E5B9ull;
    k = (k ^ (k >> 27)) * 0x94D049BB133111EBull;
    return k ^ (k >> 31);
}

static inline uint32_t MixKey(uint32_t k)
{
    k = (k ^ (k >> 16)) * 0x85EBCA6Bu;
    k = (k ^ (k >> 13)) * 0xC2B2AE35u;
    return k ^ (k >> 16);
}

static const uint64_t kBucketBytes = 64;

// Buckets for n probe keys: 2n slots in whole buckets, and always more
// slots than keys, so that some bucket keeps an empty last slot and every
// walk ends. 32-bit keys take at most 2^32 buckets (the reach of their
// home), which hold every distinct key 16 times over.
static inline uint64_t BucketCount(uint64_t n, uint64_t keyBytes)
{
    const uint64_t perBucket = kBucketBytes / keyBytes;
    uint64_t buckets = 2 * n / perBucket;
    if (buckets * perBucket <= n)
        buckets = n / perBucket + 1;
    if (keyBytes == 4 && buckets > ((uint64_t)1 << 32))
        buckets = (uint64_t)1 << 32;
    return buckets;
}

// Bytes to take for the table of n keys: the buckets and one line more, so
// that the buckets can start on a line of their own.
static inline uint64_t BucketTableBytes(uint64_t n, uint64_t keyBytes)
{
    return (BucketCount(n, keyBytes) + 1) * kBucketBytes;
}

// The home bucket of a mixed key: its top 32 bits scaled to the bucket
// count, a multiply where a remainder would cost a division; the remainder
// only for more than 2^32 buckets, where the product would overflow.
static inline uint64_t HomeBucket(uint64_t mixed, uint64_t buckets)
{
    if (buckets <= ((uint64_t)1 << 32))
        return ((mixed >> 32) * buckets) >> 32;
    return mixed % buckets;
}

static inline uint64_t HomeBucket(uint32_t mixed, uint64_t buckets)
{
    return ((uint64_t)mixed * buckets) >> 32;
}

// Keys go through the table a batch at a time, and a batch is hashed and
// its buckets requested from memory while the batch before it is looked
// up, so that the cache and TLB misses of a large table overlap instead of
// following one another. Where the compiler offers no prefetch the batch
// still lets the loads run ahead.
static const uint64_t kBucketBatch = 32;

template <typename K, typename T>
static inline void HashBucketBatch(const T* x, uint64_t count, const K* table, uint64_t buckets,
                                   K* mixed, uint64_t* homes)
{
    const uint64_t perBucket = kBucketBytes / sizeof(K);
    for (uint64_t i = 0; i < count; i++) {
        mixed[i] = MixKey(KeyOf(x[i]));
        homes[i] = HomeBucket(mixed[i], buckets);
        VANTREL_PREFETCH(table + homes[i] * perBucket);
    }
}

// The one compare per bucket (does a slot of the bucket hold `key`?), in
// three forms: a plain loop (any processor), SSE2 (every x86-64) and AVX2
// (chosen at run time). Only this compare differs between the forms.
struct PlainBuckets {
    template <typename K>
    static inline bool Has(const K* bucket, K key)
    {
        unsigned hit = 0;
        for (uint64_t i = 0; i < kBucketBytes / sizeof(K); i++)
            hit |= bucket[i] == key ? 1u : 0u;
        return hit != 0;
    }
    // The first empty slot, or the slot count when the bucket is full:
    // front-filled, that is the count of used slots, summed without a
    // branch per slot.
    template <typename K>
    static inline uint64_t FirstFree(const K* bucket)
    {
        uint64_t used = 0;
        for (uint64_t i = 0; i < kBucketBytes / sizeof(K); i++)
            used += bucket[i] != 0 ? 1 : 0;
        return used;
    }
    template <typename K>
    static inline void Put(K* bucket, K key, uint64_t slot)
    {
        bucket[slot] = key;
    }
};

// The index of the lowest set bit of a mask that is not 0.
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
static inline uint64_t LowestBit(unsigned mask)
{
#if defined(__GNUC__) || defined(__clang__)
    return (uint64_t)__builtin_ctz(mask);
#elif defined(_MSC_VER)
    unsigned long i;
    _BitScanForward(&i, mask);
    return i;
#else
    uint64_t i = 0;
    for (; (mask & 1) == 0; mask >>= 1)
        i++;
    return i;
#endif
}

// The first empty slot of a bucket from the mask of its 32-bit units that
// are 0 (bit i for unit i), or the slot count when there is none: a 32-bit
// slot is one unit, a 64-bit slot the pair of units 2i and 2i+1. Both
// vector forms compare units, so they share this.
static inline uint64_t FirstFreeSlot(unsigned zeroUnits, uint32_t)
{
    return zeroUnits != 0 ? LowestBit(zeroUnits) : 16;
}

static inline uint64_t FirstFreeSlot(unsigned zeroUnits, uint64_t)
{
    const unsigned empty = zeroUnits & (zeroUnits >> 1) & 0x5555u;
    return empty != 0 ? LowestBit(empty) / 2 : 8;
}

#if defined(__SSE2__) || defined(_M_X64)
#define VANTREL_BUCKETS_SSE2 1
#include <emmintrin.h>

// SSE2 has no 64-bit compare: the 32-bit halves are compared, the 16 lane
// results packed into one byte mask, and a key matches where both of its
// halves do.
struct Sse2Buckets {
    static inline bool Has(const uint32_t* bucket, uint32_t key)
    {
        const __m128i k = _mm_set1_epi32((int)key);
        const __m128i* b = (const __m128i*)bucket;
        const __m128i e0 = _mm_or_si128(_mm_cmpeq_epi32(_mm_load_si128(b), k),
                                        _mm_cmpeq_epi32(_mm_load_si128(b + 1), k));
        const __m128i e1 = _mm_or_si128(_mm_cmpeq_epi32(_mm_load_si128(b + 2), k),
                                        _mm_cmpeq_epi32(_mm_load_si128(b + 3), k));
        return _mm_movemask_epi8(_mm_or_si128(e0, e1)) != 0;
    }
    static inline bool Has(const uint64_t* bucket, uint64_t key)
    {
        const unsigned halves = HalvesEqual(bucket, _mm_set1_epi64x((long long)key));
        return (halves & (halves >> 1) & 0x5555u) != 0;
    }
    template <typename K>
    static inline uint64_t FirstFree(const K* bucket)
    {
        return FirstFreeSlot(HalvesEqual(bucket, _mm_setzero_si128()), K());
    }
    // Bit i set where the i-th 32-bit unit of the bucket equals that of k:
    // the 16 compare results packed into one byte mask.
    static inline unsigned HalvesEqual(const void* bucket, __m128i k)
    {
        const __m128i* b = (const __m128i*)bucket;
        const __m128i e01 = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(b), k),
                                            _mm_cmpeq_epi32(_mm_load_si128(b + 1), k));
        const __m128i e23 = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(b + 2), k),
                                            _mm_cmpeq_epi32(_mm_load_si128(b + 3), k));
        return (unsigned)_mm_movemask_epi8(_mm_packs_epi16(e01, e23));
    }
    template <typename K>
    static inline void Put(K* bucket, K key, uint64_t slot)
    {
        bucket[slot] = key;
    }
};
#endif

// AVX2 needs GCC or clang on x86, and on 64-bit Windows the build's
// unaligned vector moves (range/range_scan.h says why); MSVC builds SSE2.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && \
    (!defined(_WIN32) || defined(VANTREL_UNALIGNED_VECTOR_MOVES))
#define VANTREL_BUCKETS_AVX2 1
#include <immintrin.h>

struct Avx2Buckets {
    __attribute__((target("avx2"))) static inline bool Has(const uint32_t* bucket, uint32_t key)
    {
        const __m256i k = _mm256_set1_epi32((int)key);
        const __m256i* b = (const __m256i*)bucket;
        const __m256i e = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_load_si256(b), k),
                                          _mm256_cmpeq_epi32(_mm256_load_si256(b + 1), k));
        return !_mm256_testz_si256(e, e);
    }
    __attribute__((target("avx2"))) static inline bool Has(const uint64_t* bucket, uint64_t key)
    {
        const __m256i k = _mm256_set1_epi64x((long long)key);
        const __m256i* b = (const __m256i*)bucket;
        const __m256i e = _mm256_or_si256(_mm256_cmpeq_epi64(_mm256_load_si256(b), k),
                                          _mm256_cmpeq_epi64(_mm256_load_si256(b + 1), k));
        return !_mm256_testz_si256(e, e);
    }
    template <typename K>
    __attribute__((target("avx2"))) static inline uint64_t FirstFree(const K* bucket)
    {
        return FirstFreeSlot(ZeroUnits(bucket), K());
    }
    // Bit i set where the i-th 32-bit unit of the bucket is 0.
    __attribute__((target("avx2"))) static inline unsigned ZeroUnits(const void* bucket)
    {
        const __m256i z = _mm256_setzero_si256();
        const __m256i* b = (const __m256i*)bucket;
        const __m256 low = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_load_si256(b), z));
        const __m256 high = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_load_si256(b + 1), z));
        return (unsigned)_mm256_movemask_ps(low) | (unsigned)_mm256_movemask_ps(high) << 8;
    }
    // A key goes into its empty slot by storing the whole bucket (the OR
    // of the key where the lanes' slot numbers equal `slot`): the next
    // vector loads of the bucket then meet stores of their own width,
    // which the processor forwards, where a store of the key alone made
    // them wait (a table in cache filled up to 1.6 times slower; the SSE2
    // form gained nothing from it).
    __attribute__((target("avx2"))) static inline void Put(uint32_t* bucket, uint32_t key,
                                                           uint64_t slot)
    {
        const __m256i k = _mm256_set1_epi32((int)key), at = _mm256_set1_epi32((int)slot);
        const __m256i low = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i high = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
        __m256i* b = (__m256i*)bucket;
        _mm256_store_si256(b, _mm256_or_si256(_mm256_load_si256(b),
                                              _mm256_and_si256(k, _mm256_cmpeq_epi32(low, at))));
        _mm256_store_si256(b + 1, _mm256_or_si256(_mm256_load_si256(b + 1),
                                                  _mm256_and_si256(k, _mm256_cmpeq_epi32(high, at))));
    }
    __attribute__((target("avx2"))) static inline void Put(uint64_t* bucket, uint64_t key,
                                                           uint64_t slot)
    {
        const __m256i k = _mm256_set1_epi64x((long long)key);
        const __m256i at = _mm256_set1_epi64x((long long)slot);
        const __m256i low = _mm256_setr_epi64x(0, 1, 2, 3), high = _mm256_setr_epi64x(4, 5, 6, 7);
        __m256i* b = (__m256i*)bucket;
        _mm256_store_si256(b, _mm256_or_si256(_mm256_load_si256(b),
                                              _mm256_and_si256(k, _mm256_cmpeq_epi64(low, at))));
        _mm256_store_si256(b + 1, _mm256_or_si256(_mm256_load_si256(b + 1),
                                                  _mm256_and_si256(k, _mm256_cmpeq_epi64(high, at))));
    }
};
#endif

// Puts a mixed key (not 0) into the table unless it is there, in the first
// empty slot of the first bucket with room, found without a branch per slot.
template <typename Form, typename K>
static inline void AddToBuckets(K* table, uint64_t buckets, K key, uint64_t home)
{
    const uint64_t perBucket = kBucketBytes / sizeof(K);
    for (;;) {
        K* bucket = table + home * perBucket;
        if (Form::Has(bucket, key))
            return;
        const uint64_t free = Form::FirstFree(bucket);
        if (free < perBucket) {
            Form::Put(bucket, key, free);
            return;
        }
        home = home + 1 == buckets ? 0 : home + 1;
    }
}

// Is a mixed key (not 0) in the table? A bucket with an empty last slot
// ends the walk: nearly every miss reads its home bucket only.
template <typename Form, typename K>
static inline bool InBuckets(const K* table, uint64_t buckets, K key, uint64_t home)
{
    const uint64_t perBucket = kBucketBytes / sizeof(K);
    for (;;) {
        const K* bucket = table + home * perBucket;
        if (Form::Has(bucket, key))
            return true;
        if (bucket[perBucket - 1] == 0)
            return false;
        home = home + 1 == buckets ? 0 : home + 1;
    }
}

// `memory` holds BucketTableBytes(nProbe, sizeof(K)) bytes, all 0. T is
// uint32_t, uint64_t, float or double and K its key type.
template <typename Form, typename K, typename T>
static inline bool BucketSearch(const T* probe, uint64_t nProbe, const T* scanned,
                                uint64_t nScanned, void* memory)
{
    if (nProbe == 0)
        return false;
    const uint64_t buckets = BucketCount(nProbe, sizeof(K));
    K* table = (K*)(((uintptr_t)memory + kBucketBytes - 1) & ~(uintptr_t)(kBucketBytes - 1));
    K mixed[2][kBucketBatch];
    uint64_t homes[2][kBucketBatch];
    bool zeroInProbe = false;
    uint64_t count = nProbe < kBucketBatch ? nProbe : kBucketBatch;
    HashBucketBatch(probe, count, table, buckets, mixed[0], homes[0]);
    for (uint64_t start = 0, now = 0; start < nProbe; start += kBucketBatch, now ^= 1) {
        const uint64_t next = start + kBucketBatch, batch = count;
        if (next < nProbe) {
            count = nProbe - next < kBucketBatch ? nProbe - next : kBucketBatch;
            HashBucketBatch(probe + next, count, table, buckets, mixed[now ^ 1], homes[now ^ 1]);
        }
        for (uint64_t i = 0; i < batch; i++) {
            if (mixed[now][i] == 0)
                zeroInProbe = true;
            else
                AddToBuckets<Form>(table, buckets, mixed[now][i], homes[now][i]);
        }
    }
    count = nScanned < kBucketBatch ? nScanned : kBucketBatch;
    HashBucketBatch(scanned, count, table, buckets, mixed[0], homes[0]);
    for (uint64_t start = 0, now = 0; start < nScanned; start += kBucketBatch, now ^= 1) {
        const uint64_t next = start + kBucketBatch, batch = count;
        if (next < nScanned) {
            count = nScanned - next < kBucketBatch ? nScanned - next : kBucketBatch;
            HashBucketBatch(scanned + next, count, table, buckets, mixed[now ^ 1], homes[now ^ 1]);
        }
        for (uint64_t i = 0; i < batch; i++) {
            const K key = mixed[now][i];
            if (key == 0 ? zeroInProbe : InBuckets<Form>(table, buckets, key, homes[now][i]))
                return true;
        }
    }
    return false;
}

// The forms this build has, and the one the gateway takes: the fastest
// that this processor runs, asked per call (a read of the processor's
// answer, kept after the first call).
enum BucketForm { kPlainBuckets, kSse2Buckets, kAvx2Buckets };

static inline BucketForm FastestBucketForm()
{
#if defined(VANTREL_BUCKETS_AVX2)
    if (CpuRunsAvx2())
        return kAvx2Buckets;
#endif
#if defined(VANTREL_BUCKETS_SSE2)
    return kSse2Buckets;
#else
    return kPlainBuckets;
#endif
}

// True when `form` is built and can run here.
static inline bool BucketFormRuns(BucketForm form)
{
    switch (form) {
    case kPlainBuckets: return true;
#if defined(VANTREL_BUCKETS_SSE2)
    case kSse2Buckets: return true;
#endif
#if defined(VANTREL_BUCKETS_AVX2)
    case kAvx2Buckets: return CpuRunsAvx2();
#endif
    default: return false;
    }
}

#if defined(VANTREL_BUCKETS_AVX2)
// Flattened so that the whole search, the compare with it, is compiled for
// AVX2 in this one function (the search itself is not marked AVX2, so that
// the other forms can share it).
template <typename K, typename T>
__attribute__((target("avx2"), flatten)) static bool BucketSearchAvx2(const T* probe,
                                                                       uint64_t nProbe,
                                                                       const T* scanned,
                                                                       uint64_t nScanned,
                                                                       void* memory)
{
    return BucketSearch<Avx2Buckets, K>(probe, nProbe, scanned, nScanned, memory);
}
#endif

// The search by `form`, which must run here (BucketFormRuns).
template <typename K, typename T>
static bool BucketCommon(BucketForm form, const T* probe, uint64_t nProbe, const T* scanned,
                         uint64_t nScanned, void* memory)
{
    switch (form) {
#if defined(VANTREL_BUCKETS_AVX2)
    case kAvx2Buckets: return BucketSearchAvx2<K>(probe, nProbe, scanned, nScanned, memory);
#endif
#if defined(VANTREL_BUCKETS_SSE2)
    case kSse2Buckets:
        return BucketSearch<Sse2Buckets, K>(probe, nProbe, scanned, nScanned, memory);
#endif
    default: return BucketSearch<PlainBuckets, K>(probe, nProbe, scanned, nScanned, memory);
    }
}

// ---------------------------------------------------------------------------
// The direct comparison by AVX2, where the processor has it: 64-bit
// patterns four to a compare, which SSE2 lacks, and the other classes by
// the baseline loops compiled for vectors twice as wide.
#if defined(VANTREL_BUCKETS_AVX2)
__attribute__((target("avx2"))) static inline bool BlockHas64Avx2(const void* data, uint64_t n,
                                                                  uint64_t p, uint64_t mask)
{
    const unsigned char* x = (const unsigned char*)data;
    const __m256i key = _mm256_set1_epi64x((long long)p);
    const __m256i keep = _mm256_set1_epi64x((long long)mask);
    __m256i acc = _mm256_setzero_si256();
    uint64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256i v = _mm256_loadu_si256((const __m256i*)(x + 8 * j));
        acc = _mm256_or_si256(acc, _mm256_cmpeq_epi64(_mm256_and_si256(v, keep), key));
    }
    unsigned rest = 0;
    for (; j < n; j++) {
        uint64_t v;
        memcpy(&v, x + 8 * j, sizeof v);
        rest |= (v & mask) == p ? 1u : 0u;
    }
    return !_mm256_testz_si256(acc, acc) || rest != 0;
}

struct Avx2Blocks {
    template <typename T>
    __attribute__((target("avx2"))) static inline bool Has(const T* x, uint64_t n, T p)
    {
        return BlockHas(x, n, p);
    }
    __attribute__((target("avx2"))) static inline bool Has(const uint64_t* x, uint64_t n,
                                                           uint64_t p)
    {
        return BlockHas64Avx2(x, n, p, kAllBits);
    }
    __attribute__((target("avx2"))) static inline bool Has(const double* x, uint64_t n, double p)
    {
        return DoubleBlockHas<BlockHas64Avx2>(x, n, p);
    }
};

// Flattened, as BucketSearchAvx2, so that the loops are compiled for AVX2.
template <typename T>
__attribute__((target("avx2"), flatten)) static bool DirectCommonAvx2(const T* probe,
                                                                      uint64_t nProbe,
                                                                      const T* scanned,
                                                                      uint64_t nScanned)
{
    return DirectCommonBy<Avx2Blocks>(probe, nProbe, scanned, nScanned);
}
#endif

// The direct comparison in the fastest form this processor runs.
template <typename T>
static inline bool FastestDirectCommon(const T* probe, uint64_t nProbe, const T* scanned,
                                       uint64_t nScanned)
{
#if defined(VANTREL_BUCKETS_AVX2)
    if (CpuRunsAvx2())
        return DirectCommonAvx2(probe, nProbe, scanned, nScanned);
#endif
    return DirectCommon(probe, nProbe, scanned, nScanned);
}

// ---------------------------------------------------------------------------
// The choice. The direct comparison wins while the probe is short: it costs
// nProbe vector compares per scanned element, the others a table lookup.

enum CommonStrategy { kCommonDirect, kCommonBitmap, kCommonBuckets };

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
        return nProbe <= kDirectUpTo32 ? kCommonDirect : kCommonBuckets;
    default:
        return nProbe <= kDirectUpTo64 ? kCommonDirect : kCommonBuckets;
    }
}

#endif  // VANTREL_COMMON_SEARCH_H
