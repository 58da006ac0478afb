// The portable block tests of rangeBreach, which the compiler vectorises,
// and the blocked scan built from them and the block loop: a count of the
// hits, or the block's least and greatest element, or offsets (in
// range_offsets.h), by what the vector units do cheaply for the class.
#ifndef VANTREL_RANGE_PORTABLE_H
#define VANTREL_RANGE_PORTABLE_H

#include "range_offsets.h"

// The unsigned integer of `bytes` bytes: the hits of a block of double,
// single or 64-bit integers are counted in an integer of the compared
// type's width, so that the reduction stays in one vector lane width.
template <int bytes> struct RangeMask;
template <> struct RangeMask<1> { typedef uint8_t type; };
template <> struct RangeMask<2> { typedef uint16_t type; };
template <> struct RangeMask<4> { typedef uint32_t type; };
template <> struct RangeMask<8> { typedef uint64_t type; };

// The number of hits in one block of kRangeBlockBytes; with `finite`, an
// element that is not finite counts as no hit. Counted rather than OR-ed:
// the sum vectorises as one subtraction of the compare's mask, on any
// vector pipe, where GCC turns the OR of a 0-or-all-ones mask into a blend,
// one a cycle.
template <RangeTest test, RangeForm form, bool finite, typename T, typename V>
static VANTREL_INLINE typename RangeMask<sizeof(V)>::type BlockHits(const T* b, V lo, V hi)
{
    typedef typename RangeMask<sizeof(V)>::type Mask;
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    static_assert(kRangeBlockBytes / sizeof(T) <= std::numeric_limits<Mask>::max(),
                  "a block's count of hits must not wrap to 0");
    Mask hits = 0;
    VANTREL_UNROLL_4
    for (int j = 0; j < block; j++) {
        V v = Compared<form, V>(b[j]);
        bool hit = Outside<test>(v, lo, hi);
        if (finite)
            hit = hit & FiniteCompared(v);
        hits += (Mask)hit;
    }
    return hits;
}

// Double, single and 64-bit integers: the count of the block's hits (a NaN
// has no place in a minimum, and there is no 64-bit minimum before
// AVX-512). Key f: a block with a hit is counted once more, finite elements
// only, so that infinities passed over leave their block unsearched (the
// plain loop then asks mxIsFinite); most blocks hold no hit at all and so
// cost no more than without the key.
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_INLINE bool CountedBlockMayHit(const T* b, V lo, V hi)
{
    typename RangeMask<sizeof(V)>::type any = BlockHits<test, form, false>(b, lo, hi);
    if ((form == kFiniteValue || form == kFiniteMagnitude) && any != 0)
        any = BlockHits<test, form, true>(b, lo, hi);
    return any != 0;
}

// The order in which a block's least and greatest elements are taken. SSE2
// has a minimum and a maximum for uint8 and int16 alone, so there int8 and
// uint16 are moved by half their range (the top bit flipped), which keeps
// their order: one instruction more, where an emulated minimum costs four.
template <bool sse2, typename V>
struct MinMaxOrder {
    typedef V type;
    static VANTREL_INLINE V Of(V v) { return v; }
};

template <>
struct MinMaxOrder<true, int8_t> {
    typedef uint8_t type;
    static VANTREL_INLINE uint8_t Of(int8_t v) { return (uint8_t)((uint8_t)v ^ 0x80u); }
};

template <>
struct MinMaxOrder<true, uint16_t> {
    typedef int16_t type;
    static VANTREL_INLINE int16_t Of(uint16_t v) { return (int16_t)(uint16_t)(v ^ 0x8000u); }
};

// Integers of 1, 2 and 4 bytes take the block's least and greatest v, and
// the block holds a hit exactly when one of those two does (a hit below lo
// makes the least one, above hi the greatest): a vector then costs its load
// and a minimum and a maximum, where unsigned compares would cost several
// instructions.
template <RangeTest test, RangeForm form, bool sse2, typename T, typename V>
static VANTREL_INLINE bool MinMaxBlockMayHit(const T* b, V lo, V hi)
{
    typedef MinMaxOrder<sse2, V> Order;
    typedef typename Order::type O;
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    O least = Order::Of(Compared<form, V>(b[0])), most = least;
    VANTREL_UNROLL_4
    for (int j = 0; j < block; j++) {
        O v = Order::Of(Compared<form, V>(b[j]));
        least = v < least ? v : least;
        most = v > most ? v : most;
    }
    O olo = Order::Of(lo), ohi = Order::Of(hi);
    return Outside<test>(least, olo, ohi) || Outside<test>(most, olo, ohi);
}

#if defined(VANTREL_SIMD_SSE2)
#include "range_sse2.h"  // the block tests for SSE2 with intrinsics
#endif

// Whether a block may hold a hit, one overload per shape of test; `sse2`
// picks the shapes of an SSE2 baseline.
template <RangeTest test, RangeForm form, bool sse2, typename T, typename V>
static VANTREL_INLINE bool BlockMayHit(const T* b, V lo, V hi, RangeOffsets)
{
    return MinMaxBlockMayHit<test, form, sse2>(b, lo, hi);
}

// 32-bit integers: on SSE2 as offsets where they apply.
template <RangeTest test, RangeForm form, bool sse2, typename V>
static VANTREL_INLINE bool BlockMayHit(const int32_t* b, V lo, V hi, RangeOffsets o)
{
    if (sse2 && o.apply)
        return OffsetHits<form == kMagnitude>(b, o.lo, o.hi);
    return MinMaxBlockMayHit<test, form, sse2>(b, lo, hi);
}

template <RangeTest test, RangeForm form, bool sse2, typename V>
static VANTREL_INLINE bool BlockMayHit(const uint32_t* b, V lo, V hi, RangeOffsets o)
{
    if (sse2 && o.apply)
        return OffsetHits<false>(b, o.lo, o.hi);
    return MinMaxBlockMayHit<test, form, sse2>(b, lo, hi);
}

// Double and single: on SSE2 by their least and greatest element, else
// counted.
template <RangeTest test, RangeForm form, bool sse2, typename V>
static VANTREL_INLINE bool BlockMayHit(const double* b, V lo, V hi, RangeOffsets)
{
#if defined(VANTREL_SIMD_SSE2)
    if (sse2)
        return Sse2BlockMayHit<test, form>(b, lo, hi);
#endif
    return CountedBlockMayHit<test, form>(b, lo, hi);
}

template <RangeTest test, RangeForm form, bool sse2, typename V>
static VANTREL_INLINE bool BlockMayHit(const float* b, V lo, V hi, RangeOffsets)
{
#if defined(VANTREL_SIMD_SSE2)
    if (sse2)
        return Sse2BlockMayHit<test, form>(b, lo, hi);
#endif
    return CountedBlockMayHit<test, form>(b, lo, hi);
}

// 64-bit integers: as offsets where they apply, else counted; on SSE2 by
// its offsets test, which ScanBlocked runs only where the offsets apply.
template <RangeTest test, RangeForm form, bool sse2, typename T, typename V>
static VANTREL_INLINE bool Block64MayHit(const T* b, V lo, V hi, RangeOffsets o)
{
#if defined(VANTREL_SIMD_SSE2)
    if (sse2)
        return Sse2OffsetsMayHit<form == kMagnitude>(b, o.lo, o.hi);
#endif
    if (o.apply)
        return OffsetHits<form == kMagnitude>(b, o.lo, o.hi);
    return CountedBlockMayHit<test, form>(b, lo, hi);
}

template <RangeTest test, RangeForm form, bool sse2, typename V>
static VANTREL_INLINE bool BlockMayHit(const int64_t* b, V lo, V hi, RangeOffsets o)
{
    return Block64MayHit<test, form, sse2>(b, lo, hi, o);
}

template <RangeTest test, RangeForm form, bool sse2, typename V>
static VANTREL_INLINE bool BlockMayHit(const uint64_t* b, V lo, V hi, RangeOffsets o)
{
    return Block64MayHit<test, form, sse2>(b, lo, hi, o);
}

// The block test that the compiler vectorises. The loop over a block has a
// fixed trip count (so it vectorises at -O2 too, without a remainder) and is
// unrolled; BlockMayHit picks its shape by what the vector units do cheaply
// for the class.
template <RangeTest test, RangeForm form, bool sse2, typename T, typename V>
struct PortableBlockTest {
    V lo, hi;
    RangeOffsets offsets;  // for the integers that OffsetHits tests
    VANTREL_INLINE bool operator()(const T* b) const
    {
        return BlockMayHit<test, form, sse2>(b, lo, hi, offsets);
    }
};

template <RangeTest test, RangeForm form, bool sse2, typename T, typename V>
static VANTREL_INLINE uint64_t ScanBlocked(const T* x, uint64_t n, V lo, V hi)
{
    uint64_t olo = 0, ohi = 0;
    const bool apply = OffsetLimits<test, form, sse2>(x, lo, hi, &olo, &ohi);
    // SSE2 has no 64-bit integer compare: where the offsets do not apply
    // (crossed limits, which find the first element), the plain loop.
    if (sse2 && sizeof(T) == 8 && !std::is_floating_point<T>::value && !apply)
        return ScanPlain<test, form>(x, n, lo, hi);
    const PortableBlockTest<test, form, sse2, T, V> mayHit = {lo, hi, {apply, olo, ohi}};
    return ScanBlocks<test, form>(x, n, lo, hi, mayHit);
}

#endif  // VANTREL_RANGE_PORTABLE_H
