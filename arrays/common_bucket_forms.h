// The three forms of the compare of a hash-table bucket of hasCommon: a
// plain loop, SSE2 and AVX2. They differ only in the compare; the table
// and its search are common_buckets.h.
#ifndef VANTREL_COMMON_BUCKET_FORMS_H
#define VANTREL_COMMON_BUCKET_FORMS_H

#include "../gateway/simd.h"

#include <stdint.h>

// A bucket is one cache line: 8 keys of 64 bits or 16 of 32.
static const uint64_t kBucketBytes = 64;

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

// The first empty slot of a bucket from the mask of its 32-bit units that
// are 0 (bit i for unit i), or the slot count when there is none: a 32-bit
// slot is one unit, a 64-bit slot the pair of units 2i and 2i+1. Both
// vector forms compare units, so they share this.
static inline uint64_t FirstFreeSlot(unsigned zeroUnits, uint32_t)
{
    return zeroUnits != 0 ? LowestSetBit(zeroUnits) : 16;
}

static inline uint64_t FirstFreeSlot(unsigned zeroUnits, uint64_t)
{
    const unsigned empty = zeroUnits & (zeroUnits >> 1) & 0x5555u;
    return empty != 0 ? LowestSetBit(empty) / 2 : 8;
}

#if defined(VANTREL_SIMD_SSE2)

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

#if defined(VANTREL_SIMD_AVX2)

struct Avx2Buckets {
    VANTREL_TARGET_AVX2 static inline bool Has(const uint32_t* bucket, uint32_t key)
    {
        const __m256i k = _mm256_set1_epi32((int)key);
        const __m256i* b = (const __m256i*)bucket;
        const __m256i e = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_load_si256(b), k),
                                          _mm256_cmpeq_epi32(_mm256_load_si256(b + 1), k));
        return !_mm256_testz_si256(e, e);
    }
    VANTREL_TARGET_AVX2 static inline bool Has(const uint64_t* bucket, uint64_t key)
    {
        const __m256i k = _mm256_set1_epi64x((long long)key);
        const __m256i* b = (const __m256i*)bucket;
        const __m256i e = _mm256_or_si256(_mm256_cmpeq_epi64(_mm256_load_si256(b), k),
                                          _mm256_cmpeq_epi64(_mm256_load_si256(b + 1), k));
        return !_mm256_testz_si256(e, e);
    }
    template <typename K>
    VANTREL_TARGET_AVX2 static inline uint64_t FirstFree(const K* bucket)
    {
        return FirstFreeSlot(ZeroUnits(bucket), K());
    }
    // Bit i set where the i-th 32-bit unit of the bucket is 0.
    VANTREL_TARGET_AVX2 static inline unsigned ZeroUnits(const void* bucket)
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
    // which the processor forwards; a store of the key alone makes them
    // wait (a table in cache filled up to 1.6 times slower).
    VANTREL_TARGET_AVX2 static inline void Put(uint32_t* bucket, uint32_t key, uint64_t slot)
    {
        const __m256i k = _mm256_set1_epi32((int)key), at = _mm256_set1_epi32((int)slot);
        const __m256i low = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i high = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
        __m256i* b = (__m256i*)bucket;
        _mm256_store_si256(b, _mm256_or_si256(_mm256_load_si256(b),
                                              _mm256_and_si256(k, _mm256_cmpeq_epi32(low, at))));
        const __m256i keyHigh = _mm256_and_si256(k, _mm256_cmpeq_epi32(high, at));
        _mm256_store_si256(b + 1, _mm256_or_si256(_mm256_load_si256(b + 1), keyHigh));
    }
    VANTREL_TARGET_AVX2 static inline void Put(uint64_t* bucket, uint64_t key, uint64_t slot)
    {
        const __m256i k = _mm256_set1_epi64x((long long)key);
        const __m256i at = _mm256_set1_epi64x((long long)slot);
        const __m256i low = _mm256_setr_epi64x(0, 1, 2, 3), high = _mm256_setr_epi64x(4, 5, 6, 7);
        __m256i* b = (__m256i*)bucket;
        _mm256_store_si256(b, _mm256_or_si256(_mm256_load_si256(b),
                                              _mm256_and_si256(k, _mm256_cmpeq_epi64(low, at))));
        const __m256i keyHigh = _mm256_and_si256(k, _mm256_cmpeq_epi64(high, at));
        _mm256_store_si256(b + 1, _mm256_or_si256(_mm256_load_si256(b + 1), keyHigh));
    }
};
#endif

#endif  // VANTREL_COMMON_BUCKET_FORMS_H
