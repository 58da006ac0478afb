// The block test of rangeBreach by offsets: one addition and one signed
// compare an element, for the integers whose vector units lack a cheaper
// test (64 bits, and 32 bits under SSE2).
#ifndef VANTREL_RANGE_OFFSETS_H
#define VANTREL_RANGE_OFFSETS_H

#include "range_blocks.h"

#include <type_traits>

// The word w that the offsets test for an element: the element's own bits;
// for the magnitudes of int32 its magnitude, formed from the sign without a
// compare (exact, 2^31 for the most negative value); for the magnitudes of
// int64, -|x|: the element's own bits when it is negative, else its
// negation.
template <bool magnitude>
static VANTREL_INLINE uint32_t OffsetWord(int32_t x)
{
    uint32_t sign = 0u - ((uint32_t)x >> 31);
    return magnitude ? ((uint32_t)x ^ sign) - sign : (uint32_t)x;
}

template <bool magnitude>
static VANTREL_INLINE uint32_t OffsetWord(uint32_t x)
{
    return x;
}

template <bool magnitude>
static VANTREL_INLINE uint64_t OffsetWord(int64_t x)
{
    if (!magnitude)
        return (uint64_t)x;
    return x < 0 ? (uint64_t)x : (uint64_t)0 - (uint64_t)x;
}

template <bool magnitude>
static VANTREL_INLINE uint64_t OffsetWord(uint64_t x)
{
    return x;
}

// A block of 32- or 64-bit integers by the beyond test, as offsets: for
// limits lo <= hi of the tested w, w < lo or w > hi is w - lo >u hi - lo in
// wrapping arithmetic, for signed and unsigned w alike, and an unsigned
// compare is the signed one with both sides moved by half the range. So an
// element costs one addition and one signed compare, where two compares and
// their OR cost more and unsigned compares are emulated in several
// instructions each: for 64 bits under AVX2, which has their signed compare,
// and for 32 bits under SSE2, which has no 32-bit minimum. The magnitudes of
// int64 are tested as w = -|x|: |x| < lo is -|x| > -lo and |x| > hi is
// -|x| < -hi, exactly for every x (the most negative one is its own -|x|),
// which is one negation and a select by the sign in place of an unsigned
// minimum that AVX2 lacks.
template <bool magnitude, typename T>
static VANTREL_INLINE bool OffsetHits(const T* b, uint64_t lo, uint64_t hi)
{
    typedef decltype(OffsetWord<magnitude>(b[0])) W;
    typedef typename std::make_signed<W>::type S;
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    const W half = (W)((W)1 << (sizeof(W) * 8 - 1));
    const W shift = (W)((W)0 - (W)lo + half);
    const S top = (S)(W)((W)hi - (W)lo + half);
    W hits = 0;  // counted, as in BlockHits
    VANTREL_UNROLL_4
    for (int j = 0; j < block; j++) {
        W w = OffsetWord<magnitude>(b[j]);
        hits += (W)((S)(W)(w + shift) > top);
    }
    return hits != 0;
}

// The limits of OffsetHits for one scan, where that test applies: 64-bit
// integers, and on an SSE2 baseline 32-bit ones, by the beyond test with
// ordered limits (and, for the magnitudes of int64, both negations
// defined).
struct RangeOffsets {
    bool apply;   // OffsetHits tests the blocks
    uint64_t lo;  // the lower limit of the tested w
    uint64_t hi;  // its upper limit
};

// Whether the offsets apply, and their limits in *olo and *ohi. Filled
// through scalars, not the record: GCC then keeps the limits in registers.
template <RangeTest test, RangeForm form, bool sse2, typename T, typename V>
static VANTREL_INLINE bool OffsetLimits(const T*, V, V, uint64_t*, uint64_t*)
{
    return false;
}

// Values of either signedness, and magnitudes of int32: w is the element
// itself, or its magnitude.
template <RangeTest test, RangeForm form, typename V>
static VANTREL_INLINE bool OffsetValues(V lo, V hi, uint64_t* olo, uint64_t* ohi)
{
    *olo = (uint64_t)lo;
    *ohi = (uint64_t)hi;
    return test == kBeyond && form != kFiniteValue && form != kFiniteMagnitude && lo <= hi;
}

template <RangeTest test, RangeForm form, bool sse2, typename V>
static VANTREL_INLINE bool OffsetLimits(const int32_t*, V lo, V hi, uint64_t* olo,
                                        uint64_t* ohi)
{
    return sse2 && OffsetValues<test, form>(lo, hi, olo, ohi);
}

template <RangeTest test, RangeForm form, bool sse2>
static VANTREL_INLINE bool OffsetLimits(const uint32_t*, uint32_t lo, uint32_t hi,
                                        uint64_t* olo, uint64_t* ohi)
{
    return sse2 && OffsetValues<test, form>(lo, hi, olo, ohi);
}

template <RangeTest test, RangeForm form, bool sse2>
static VANTREL_INLINE bool OffsetLimits(const int64_t*, int64_t lo, int64_t hi,
                                        uint64_t* olo, uint64_t* ohi)
{
    return OffsetValues<test, form>(lo, hi, olo, ohi);
}

template <RangeTest test, RangeForm form, bool sse2>
static VANTREL_INLINE bool OffsetLimits(const uint64_t*, uint64_t lo, uint64_t hi,
                                        uint64_t* olo, uint64_t* ohi)
{
    return OffsetValues<test, form>(lo, hi, olo, ohi);
}

// Magnitudes of int64: w is -|x|, tested against -hi and -lo, which exist
// only for hi <= INT64_MAX.
template <RangeTest test, RangeForm form, bool sse2>
static VANTREL_INLINE bool OffsetLimits(const int64_t*, uint64_t lo, uint64_t hi,
                                        uint64_t* olo, uint64_t* ohi)
{
    if (!(test == kBeyond && form == kMagnitude && lo <= hi && hi <= (uint64_t)INT64_MAX))
        return false;
    *olo = (uint64_t)-(int64_t)hi;
    *ohi = (uint64_t)-(int64_t)lo;
    return true;
}

#endif  // VANTREL_RANGE_OFFSETS_H
