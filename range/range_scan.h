// The scans of rangeBreach: the plain loop, the blocked form of it that the
// compiler vectorises, and the choice of the loop a call runs. The AVX2 forms
// are in range_avx2.h; both blocked forms run the one block loop below.
//
// A blocked scan tests a whole block with a branch-free comparison whose
// reduction (a count of the hits, or the block's least and greatest
// element) vectorises, and skips the block when nothing in it is found; a
// block that may hold a hit is searched by the plain loop, whose answer
// stands, and the blocked scan goes on after it when the plain loop finds
// nothing there (a block whose only hits are infinities under key f, or
// NaN throughout under an infinite at-or-beyond limit). Every answer is
// therefore the plain loop's: the first index, NaN never found, a NaN limit
// dropping its side, and mxIsFinite asked only about an element that has
// passed the test. An early hit costs its position plus at most one block.
//
// Kept in headers (internal linkage) so that the tests can run every path on
// the same buffers; the plug-in picks the path per call.
#ifndef VANTREL_RANGE_SCAN_H
#define VANTREL_RANGE_SCAN_H

#include "../gateway/cpu_features.h"
#include "../gateway/mex_api.h"
#include "../gateway/simd.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stddef.h>
#include <stdint.h>
#include <type_traits>

// beyond: v < lo or v > hi; at-or-beyond: v <= lo or v >= hi.
enum RangeTest { kBeyond, kAtOrBeyond };

// What is compared for an element: its value or its magnitude, and whether
// an element that is not finite is passed over (key f).
enum RangeForm { kValue, kMagnitude, kFiniteValue, kFiniteMagnitude };

// Which loop runs: the plain one, the blocked one built for the baseline
// (SSE2 on x86-64), or the blocked one built for AVX2.
enum RangePath { kPlainPath, kBaselinePath, kAvx2Path };

// The magnitude of an element, one overload per element type: for a signed
// integer the unsigned type of the same width, where the most negative value
// has its exact magnitude (128 for int8); the absolute value for double and
// single; an unsigned element is its own magnitude. All without a branch, so
// that they vectorise beside the block's minimum and maximum.
template <typename T>
static VANTREL_INLINE T Magnitude(T x)
{
    return x;
}

static VANTREL_INLINE double Magnitude(double x)
{
    return std::fabs(x);
}

static VANTREL_INLINE float Magnitude(float x)
{
    return std::fabs(x);
}

// 1 and 2 bytes: abs of the promoted int, which cannot overflow, and which
// the compiler vectorises as the processor's absolute value (one
// instruction from SSSE3 on, its result read unsigned).
static VANTREL_INLINE uint8_t Magnitude(int8_t x)
{
    return (uint8_t)std::abs((int)x);
}

static VANTREL_INLINE uint16_t Magnitude(int16_t x)
{
    return (uint16_t)std::abs((int)x);
}

// Wider: the smaller of x and -x taken as unsigned, which is |x| (-x wraps to
// a large value for a positive x).
template <typename U, typename S>
static VANTREL_INLINE U WideMagnitude(S x)
{
    U asIs = (U)x, negated = (U)(U(0) - (U)x);
    return asIs < negated ? asIs : negated;
}

static VANTREL_INLINE uint32_t Magnitude(int32_t x)
{
    return WideMagnitude<uint32_t>(x);
}

static VANTREL_INLINE uint64_t Magnitude(int64_t x)
{
    return WideMagnitude<uint64_t>(x);
}

// What is compared for an element, in V: its value or its magnitude.
template <RangeForm form, typename V, typename T>
static VANTREL_INLINE V Compared(T x)
{
    if (form == kMagnitude || form == kFiniteMagnitude)
        return (V)Magnitude(x);
    return (V)x;
}

// Bitwise | of the two comparisons, so that a block is tested without a
// branch. A comparison with a NaN is false.
template <RangeTest test, typename V>
static VANTREL_INLINE bool Outside(V v, V lo, V hi)
{
    if (test == kBeyond)
        return (v < lo) | (v > hi);
    return (v <= lo) | (v >= hi);
}

// Whether a compared value is finite, without a branch: |v| <= the largest
// finite value is false for infinities and NaN. Integers are always finite.
template <typename V>
static VANTREL_INLINE bool FiniteCompared(V)
{
    return true;
}

static VANTREL_INLINE bool FiniteCompared(double v)
{
    return std::fabs(v) <= std::numeric_limits<double>::max();
}

static VANTREL_INLINE bool FiniteCompared(float v)
{
    return std::fabs(v) <= std::numeric_limits<float>::max();
}

// The plain loop: the element's value or magnitude, the test, and for key f
// mxIsFinite of an element that has passed it.
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_INLINE uint64_t ScanPlain(const T* x, uint64_t n, V lo, V hi)
{
    for (uint64_t i = 0; i < n; i++) {
        V v = Compared<form, V>(x[i]);
        if (Outside<test>(v, lo, hi)) {
            if (form == kFiniteValue || form == kFiniteMagnitude) {
                if (mxIsFinite((double)v))
                    return i + 1;
            } else {
                return i + 1;
            }
        }
    }
    return 0;
}

// The unsigned integer of `bytes` bytes: the hits of a block of double,
// single or 64-bit integers are counted in an integer of the compared
// type's width, so that the reduction stays in one vector lane width.
template <int bytes> struct RangeMask;
template <> struct RangeMask<1> { typedef uint8_t type; };
template <> struct RangeMask<2> { typedef uint16_t type; };
template <> struct RangeMask<4> { typedef uint32_t type; };
template <> struct RangeMask<8> { typedef uint64_t type; };

// A block is 1 KB whatever the class (1024 int8 elements, 128 doubles): the
// horizontal reduction at the end of a block costs as much as several
// vectors of tests, so the small classes need blocks this long; a hit still
// costs at most one block more than its position.
const uint64_t kRangeBlockBytes = 1024;
const uint64_t kRangeLineBytes = 64;

// How far ahead of the block being tested its lines are requested: as much
// as one core must keep in flight to read at the speed of memory (about
// 40 GB/s times 100 ns).
const uint64_t kRangeAheadBytes = 4 * kRangeBlockBytes;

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
#include "range_sse2.h"  // the floating block tests for SSE2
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

// 64-bit integers: as offsets where they apply, else counted.
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_INLINE bool Block64MayHit(const T* b, V lo, V hi, RangeOffsets o)
{
    if (o.apply)
        return OffsetHits<form == kMagnitude>(b, o.lo, o.hi);
    return CountedBlockMayHit<test, form>(b, lo, hi);
}

template <RangeTest test, RangeForm form, bool sse2, typename V>
static VANTREL_INLINE bool BlockMayHit(const int64_t* b, V lo, V hi, RangeOffsets o)
{
    return Block64MayHit<test, form>(b, lo, hi, o);
}

template <RangeTest test, RangeForm form, bool sse2, typename V>
static VANTREL_INLINE bool BlockMayHit(const uint64_t* b, V lo, V hi, RangeOffsets o)
{
    return Block64MayHit<test, form>(b, lo, hi, o);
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
    const PortableBlockTest<test, form, sse2, T, V> mayHit = {lo, hi, {apply, olo, ohi}};
    return ScanBlocks<test, form>(x, n, lo, hi, mayHit);
}

// The loop each path runs for elements of `bytes` bytes, floating or not.
// SSE2 has no 64-bit integer compare: with SSE2 as the baseline, 64-bit
// integers keep the plain loop there.
enum RangeLoop { kPlainLoop, kBlockedLoop, kAvx2Loop };

#if defined(VANTREL_SIMD_SSE2)
const bool kRangeSse2Baseline = true;
#else
const bool kRangeSse2Baseline = false;
#endif

static inline constexpr RangeLoop BaselineLoop(size_t bytes, bool floating)
{
    return kRangeSse2Baseline && bytes == 8 && !floating ? kPlainLoop : kBlockedLoop;
}

// The baseline build of the blocked scan.
template <RangeTest test, RangeForm form, typename T, typename V>
static uint64_t ScanBaseline(const T* x, uint64_t n, V lo, V hi)
{
    if (BaselineLoop(sizeof(T), std::is_floating_point<T>::value) == kPlainLoop)
        return ScanPlain<test, form>(x, n, lo, hi);
    return ScanBlocked<test, form, kRangeSse2Baseline>(x, n, lo, hi);
}

#if defined(VANTREL_SIMD_AVX2)
#include "range_avx2.h"  // the AVX2 forms, built on the block loop above
const bool kRangeAvx2Built = true;
#else
const bool kRangeAvx2Built = false;
#endif

// The loop `path` runs for elements of `bytes` bytes in this build: the AVX2
// path where it is built, else the baseline's.
static inline constexpr RangeLoop RangeLoopOf(RangePath path, size_t bytes, bool floating)
{
    return path == kPlainPath                     ? kPlainLoop
           : path == kAvx2Path && kRangeAvx2Built ? kAvx2Loop
                                                  : BaselineLoop(bytes, floating);
}

// The fastest path this processor runs, asked per call (a read of the
// processor's answer, kept after the first call). The AVX2 path uses FMA too.
static inline RangePath FastestRangePath()
{
#if defined(VANTREL_SIMD_AVX2)
    if (CpuRunsAvx2Fma())
        return kAvx2Path;
#endif
    return kBaselinePath;
}

// True when `path` can run here.
static inline bool RangePathRuns(RangePath path)
{
    return path != kAvx2Path || FastestRangePath() == kAvx2Path;
}

// The scan of `n` elements at `x` by `path`, which must run here. lo and hi
// are ordered (and made magnitudes' limits) by the caller.
template <RangeTest test, RangeForm form, typename T, typename V>
static uint64_t RangeScan(RangePath path, const T* x, uint64_t n, V lo, V hi)
{
    switch (path) {
    case kPlainPath: return ScanPlain<test, form>(x, n, lo, hi);
#if defined(VANTREL_SIMD_AVX2)
    case kAvx2Path: return ScanAvx2<test, form>(x, n, lo, hi);
#endif
    default: return ScanBaseline<test, form>(x, n, lo, hi);
    }
}

#endif  // VANTREL_RANGE_SCAN_H
