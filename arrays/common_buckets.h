// The hash table of hasCommon for the 32- and 64-bit classes, single and
// double, in three forms that differ only in the compare of a bucket.
#ifndef VANTREL_COMMON_BUCKETS_H
#define VANTREL_COMMON_BUCKETS_H

#include "common_bucket_forms.h"
#include "common_forms.h"
#include "../gateway/simd.h"

#include <stdint.h>
#include <string.h>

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

// Keys go through the table by a ring: each key is hashed and its home
// bucket requested from memory kKeysAhead keys before its turn, so that
// that many misses of a large table are in flight at once, about what a
// core sustains in independent reads.
static const uint64_t kKeysAhead = 128;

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

// The per-key steps of the two passes; each requests the lines it will
// touch in the way it touches them (a write prefetch when building).
template <typename Form, typename K>
struct AddKeys {
    K* table;
    uint64_t buckets;
    bool zeroInProbe;  // the key 0, whose mixed image marks empty slots
    static inline void Request(const K* bucket) { VANTREL_PREFETCH_WRITE(bucket); }
    inline bool Take(K key, uint64_t home)
    {
        if (key == 0)
            zeroInProbe = true;
        else
            AddToBuckets<Form>(table, buckets, key, home);
        return false;
    }
};

template <typename Form, typename K>
struct FindKeys {
    const K* table;
    uint64_t buckets;
    bool zeroInProbe;
    static inline void Request(const K* bucket) { VANTREL_PREFETCH(bucket); }
    inline bool Take(K key, uint64_t home) const
    {
        return key == 0 ? zeroInProbe : InBuckets<Form>(table, buckets, key, home);
    }
};

// Hashes `x` into a slot of the ring and requests its home bucket.
template <typename K, typename T, typename Step>
static inline void KeyAhead(T x, const Step& step, K* mixed, uint64_t* home)
{
    *mixed = MixKey(KeyOf(x));
    *home = HomeBucket(*mixed, step.buckets);
    Step::Request(step.table + *home * (kBucketBytes / sizeof(K)));
}

// Hands every key of x, mixed and with its home bucket, to step.Take in
// order, until one returns true; the ring keeps kKeysAhead keys hashed and
// requested ahead of the one taken.
template <typename K, typename T, typename Step>
static inline bool EachKeyAhead(const T* x, uint64_t n, Step& step)
{
    K mixed[kKeysAhead];
    uint64_t homes[kKeysAhead];
    for (uint64_t i = 0; i < n && i < kKeysAhead; i++)
        KeyAhead(x[i], step, &mixed[i], &homes[i]);
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t r = i % kKeysAhead;
        const K key = mixed[r];
        const uint64_t home = homes[r];
        if (i + kKeysAhead < n)
            KeyAhead(x[i + kKeysAhead], step, &mixed[r], &homes[r]);
        if (step.Take(key, home))
            return true;
    }
    return false;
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
    AddKeys<Form, K> add = {table, buckets, false};
    EachKeyAhead<K>(probe, nProbe, add);
    FindKeys<Form, K> find = {table, buckets, add.zeroInProbe};
    return EachKeyAhead<K>(scanned, nScanned, find);
}

// The forms this build has, and the one the gateway takes: the fastest
// that this processor runs, asked per call (a read of the processor's
// answer, kept after the first call).
#if defined(VANTREL_SIMD_AVX2)
// Flattened so that the whole search, the compare with it, is compiled for
// AVX2 in this one function (the search itself is not marked AVX2, so that
// the other forms can share it).
template <typename K, typename T>
VANTREL_TARGET_AVX2 VANTREL_FLATTEN static bool BucketSearchAvx2(const T* probe,
                                                                       uint64_t nProbe,
                                                                       const T* scanned,
                                                                       uint64_t nScanned,
                                                                       void* memory)
{
    return BucketSearch<Avx2Buckets, K>(probe, nProbe, scanned, nScanned, memory);
}
#endif

// The search by `form`, which must run here (FormRuns).
template <typename K, typename T>
static bool BucketCommon(VectorForm form, const T* probe, uint64_t nProbe, const T* scanned,
                         uint64_t nScanned, void* memory)
{
    switch (form) {
#if defined(VANTREL_SIMD_AVX2)
    case kAvx2Form: return BucketSearchAvx2<K>(probe, nProbe, scanned, nScanned, memory);
#endif
#if defined(VANTREL_SIMD_SSE2)
    case kSse2Form:
        return BucketSearch<Sse2Buckets, K>(probe, nProbe, scanned, nScanned, memory);
#endif
    default: return BucketSearch<PlainBuckets, K>(probe, nProbe, scanned, nScanned, memory);
    }
}

#endif  // VANTREL_COMMON_BUCKETS_H
