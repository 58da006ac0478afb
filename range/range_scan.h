// The scans of rangeBreach: the plain loop, and the blocked form of it that
// the compiler vectorises, built for the SSE2 baseline and for AVX2.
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
// Kept in a header of their own (internal linkage) so that the tests can run
// every path on the same buffers; the plug-in picks the path per call.
#ifndef VANTREL_RANGE_SCAN_H
#define VANTREL_RANGE_SCAN_H

#include "../gateway/cpu_features.h"
#include "../gateway/mex_api.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#if defined(__GNUC__) || defined(__clang__)
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#endif
#include <stdint.h>

// AVX2 kernels need GCC or clang on x86. On 64-bit Windows GCC cannot align
// the stack to 32 bytes, so a spilled ymm register stored with an aligned
// move can fault; the project's build assembles every vector move unaligned
// there (-Wa,-muse-unaligned-vector-move) and says so with
// VANTREL_UNALIGNED_VECTOR_MOVES. A Windows build without it keeps to SSE2.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VANTREL_RANGE_X86 1
#if !defined(_WIN32) || defined(VANTREL_UNALIGNED_VECTOR_MOVES)
#define VANTREL_RANGE_AVX2 1
#endif
#endif

// GCC needs the unroll to keep a block's loop overhead small; clang
// interleaves vectorised loops by itself, and its unroll pragma would keep
// the loop from being vectorised. GCC before 8 knows no unroll pragma.
#if defined(__GNUC__) || defined(__clang__)
#define VANTREL_RANGE_INLINE inline __attribute__((always_inline))
#if !defined(__clang__) && __GNUC__ >= 8
#define VANTREL_RANGE_UNROLL _Pragma("GCC unroll 4")
#define VANTREL_RANGE_UNROLL_LINES _Pragma("GCC unroll 16")
#else
#define VANTREL_RANGE_UNROLL
#define VANTREL_RANGE_UNROLL_LINES
#endif
#define VANTREL_RANGE_PREFETCH(p) __builtin_prefetch(p)
#else
#define VANTREL_RANGE_INLINE inline
#define VANTREL_RANGE_UNROLL
#define VANTREL_RANGE_UNROLL_LINES
#define VANTREL_RANGE_PREFETCH(p) ((void)(p))
#endif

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
static VANTREL_RANGE_INLINE T Magnitude(T x)
{
    return x;
}

static VANTREL_RANGE_INLINE double Magnitude(double x)
{
    return std::fabs(x);
}

static VANTREL_RANGE_INLINE float Magnitude(float x)
{
    return std::fabs(x);
}

// 1 and 2 bytes: abs of the promoted int, which cannot overflow, and which
// the compiler vectorises as the processor's absolute value (one
// instruction from SSSE3 on, its result read unsigned).
static VANTREL_RANGE_INLINE uint8_t Magnitude(int8_t x)
{
    return (uint8_t)std::abs((int)x);
}

static VANTREL_RANGE_INLINE uint16_t Magnitude(int16_t x)
{
    return (uint16_t)std::abs((int)x);
}

// Wider: the smaller of x and -x taken as unsigned, which is |x| (-x wraps to
// a large value for a positive x).
template <typename U, typename S>
static VANTREL_RANGE_INLINE U WideMagnitude(S x)
{
    U asIs = (U)x, negated = (U)(U(0) - (U)x);
    return asIs < negated ? asIs : negated;
}

static VANTREL_RANGE_INLINE uint32_t Magnitude(int32_t x)
{
    return WideMagnitude<uint32_t>(x);
}

static VANTREL_RANGE_INLINE uint64_t Magnitude(int64_t x)
{
    return WideMagnitude<uint64_t>(x);
}

// What is compared for an element, in V: its value or its magnitude.
template <RangeForm form, typename V, typename T>
static VANTREL_RANGE_INLINE V Compared(T x)
{
    if (form == kMagnitude || form == kFiniteMagnitude)
        return (V)Magnitude(x);
    return (V)x;
}

// Bitwise | of the two comparisons, so that a block is tested without a
// branch. A comparison with a NaN is false.
template <RangeTest test, typename V>
static VANTREL_RANGE_INLINE bool Outside(V v, V lo, V hi)
{
    if (test == kBeyond)
        return (v < lo) | (v > hi);
    return (v <= lo) | (v >= hi);
}

// Whether a compared value is finite, without a branch: |v| <= the largest
// finite value is false for infinities and NaN. Integers are always finite.
template <typename V>
static VANTREL_RANGE_INLINE bool FiniteCompared(V)
{
    return true;
}

static VANTREL_RANGE_INLINE bool FiniteCompared(double v)
{
    return std::fabs(v) <= std::numeric_limits<double>::max();
}

static VANTREL_RANGE_INLINE bool FiniteCompared(float v)
{
    return std::fabs(v) <= std::numeric_limits<float>::max();
}

// The plain loop: the element's value or magnitude, the test, and for key f
// mxIsFinite of an element that has passed it.
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_RANGE_INLINE uint64_t ScanPlain(const T* x, uint64_t n, V lo, V hi)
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
// vectors of tests, so smaller blocks of the 1- and 2-byte classes run
// slower (up to 1.7 times for 128 or 256 elements); a hit still costs at
// most one block more than its position.
const uint64_t kRangeBlockBytes = 1024;
const uint64_t kRangeLineBytes = 64;

// Prefetches the block after `b`, a line at a time. Fully unrolled: GCC at
// -O2 (the shipped build) otherwise keeps the 16 prefetches as a loop, whose
// counting costs a third of a block's instructions.
template <typename T>
static VANTREL_RANGE_INLINE void PrefetchNextBlock(const T* b)
{
    const char* next = (const char*)b + kRangeBlockBytes;
    VANTREL_RANGE_UNROLL_LINES
    for (uint64_t line = 0; line < kRangeBlockBytes; line += kRangeLineBytes)
        VANTREL_RANGE_PREFETCH(next + line);
}

// The number of hits in one block of kRangeBlockBytes; with `finite`, an
// element that is not finite counts as no hit. Counted rather than OR-ed:
// the sum vectorises as one subtraction of the compare's mask, on any
// vector pipe, where GCC turns the OR of a 0-or-all-ones mask into a blend,
// one a cycle.
template <RangeTest test, RangeForm form, bool finite, typename T, typename V>
static VANTREL_RANGE_INLINE typename RangeMask<sizeof(V)>::type BlockHits(const T* b, V lo, V hi)
{
    typedef typename RangeMask<sizeof(V)>::type Mask;
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    static_assert(kRangeBlockBytes / sizeof(T) <= std::numeric_limits<Mask>::max(),
                  "a block's count of hits must not wrap to 0");
    Mask hits = 0;
    VANTREL_RANGE_UNROLL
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
static VANTREL_RANGE_INLINE bool CountedBlockMayHit(const T* b, V lo, V hi)
{
    typename RangeMask<sizeof(V)>::type any = BlockHits<test, form, false>(b, lo, hi);
    if ((form == kFiniteValue || form == kFiniteMagnitude) && any != 0)
        any = BlockHits<test, form, true>(b, lo, hi);
    return any != 0;
}

// -|x| of a 64-bit element, wrapping: the element's own bits when it is
// negative, else its negation.
static VANTREL_RANGE_INLINE uint64_t NegatedMagnitude(int64_t x)
{
    return x < 0 ? (uint64_t)x : (uint64_t)0 - (uint64_t)x;
}

static VANTREL_RANGE_INLINE uint64_t NegatedMagnitude(uint64_t x)
{
    return (uint64_t)0 - x;
}

// A block of 64-bit integers by the beyond test, as offsets: for limits
// lo <= hi of the tested w, w < lo or w > hi is w - lo >u hi - lo in
// wrapping 64-bit arithmetic, for signed and unsigned w alike, and an
// unsigned compare is the signed one with both sides moved by 2^63. So an
// element costs one addition and one signed compare, which AVX2 has for 64
// bits, where two compares and their OR cost more and unsigned compares
// are emulated in several instructions each. Signed magnitudes are tested
// as w = -|x|: |x| < lo is -|x| > -lo and |x| > hi is -|x| < -hi, exactly
// for every x (the most negative one is its own -|x|), which is one
// negation and a select by the sign in place of an unsigned minimum that
// AVX2 lacks.
template <bool negatedMagnitude, typename T>
static VANTREL_RANGE_INLINE bool OffsetHits64(const T* b, uint64_t lo, uint64_t hi)
{
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    const uint64_t shift = (uint64_t)0 - lo + ((uint64_t)1 << 63);
    const int64_t top = (int64_t)(hi - lo + ((uint64_t)1 << 63));
    uint64_t hits = 0;  // counted, as in BlockHits
    VANTREL_RANGE_UNROLL
    for (int j = 0; j < block; j++) {
        uint64_t w = negatedMagnitude ? NegatedMagnitude(b[j]) : (uint64_t)b[j];
        hits += (uint64_t)((int64_t)(w + shift) > top);
    }
    return hits != 0;
}

// The limits of OffsetHits64 for one scan, where that test applies: 64-bit
// integers by the beyond test, with ordered limits (and, for magnitudes,
// both negations defined).
struct RangeOffsets {
    bool apply;   // OffsetHits64 tests the blocks
    uint64_t lo;  // the lower limit of the tested w
    uint64_t hi;  // its upper limit
};

// Whether the offsets apply, and their limits in *olo and *ohi. Filled
// through scalars, not the record: GCC then keeps the limits in registers.
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_RANGE_INLINE bool OffsetLimits(const T*, V, V, uint64_t*, uint64_t*)
{
    return false;
}

// Values of either signedness: w is the element itself.
template <RangeTest test, RangeForm form, typename T>
static VANTREL_RANGE_INLINE bool OffsetValues(T lo, T hi, uint64_t* olo, uint64_t* ohi)
{
    *olo = (uint64_t)lo;
    *ohi = (uint64_t)hi;
    return test == kBeyond && form == kValue && lo <= hi;
}

template <RangeTest test, RangeForm form>
static VANTREL_RANGE_INLINE bool OffsetLimits(const int64_t*, int64_t lo, int64_t hi,
                                              uint64_t* olo, uint64_t* ohi)
{
    return OffsetValues<test, form>(lo, hi, olo, ohi);
}

template <RangeTest test, RangeForm form>
static VANTREL_RANGE_INLINE bool OffsetLimits(const uint64_t*, uint64_t lo, uint64_t hi,
                                              uint64_t* olo, uint64_t* ohi)
{
    return OffsetValues<test, form>(lo, hi, olo, ohi);
}

// Magnitudes of int64: w is -|x|, tested against -hi and -lo, which exist
// only for hi <= INT64_MAX.
template <RangeTest test, RangeForm form>
static VANTREL_RANGE_INLINE bool OffsetLimits(const int64_t*, uint64_t lo, uint64_t hi,
                                              uint64_t* olo, uint64_t* ohi)
{
    if (!(test == kBeyond && form == kMagnitude && lo <= hi && hi <= (uint64_t)INT64_MAX))
        return false;
    *olo = (uint64_t)-(int64_t)hi;
    *ohi = (uint64_t)-(int64_t)lo;
    return true;
}

// Whether a block may hold a hit, one overload per shape of test. Integers
// of 1, 2 and 4 bytes (the catch-all) take the block's least and greatest
// v, and the block holds a hit exactly when one of those two does (a hit
// below lo makes the least one, above hi the greatest): a vector then
// costs its load and a minimum and a maximum, signed or unsigned alike,
// where unsigned compares would cost several instructions.
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_RANGE_INLINE bool BlockMayHit(const T* b, V lo, V hi, RangeOffsets)
{
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    V least = Compared<form, V>(b[0]), most = least;
    VANTREL_RANGE_UNROLL
    for (int j = 0; j < block; j++) {
        V v = Compared<form, V>(b[j]);
        least = v < least ? v : least;
        most = v > most ? v : most;
    }
    return Outside<test>(least, lo, hi) || Outside<test>(most, lo, hi);
}

template <RangeTest test, RangeForm form, typename V>
static VANTREL_RANGE_INLINE bool BlockMayHit(const double* b, V lo, V hi, RangeOffsets)
{
    return CountedBlockMayHit<test, form>(b, lo, hi);
}

template <RangeTest test, RangeForm form, typename V>
static VANTREL_RANGE_INLINE bool BlockMayHit(const float* b, V lo, V hi, RangeOffsets)
{
    return CountedBlockMayHit<test, form>(b, lo, hi);
}

// 64-bit integers: as offsets where they apply, else counted.
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_RANGE_INLINE bool Block64MayHit(const T* b, V lo, V hi, RangeOffsets o)
{
    if (o.apply)
        return OffsetHits64<form == kMagnitude>(b, o.lo, o.hi);
    return CountedBlockMayHit<test, form>(b, lo, hi);
}

template <RangeTest test, RangeForm form, typename V>
static VANTREL_RANGE_INLINE bool BlockMayHit(const int64_t* b, V lo, V hi, RangeOffsets o)
{
    return Block64MayHit<test, form>(b, lo, hi, o);
}

template <RangeTest test, RangeForm form, typename V>
static VANTREL_RANGE_INLINE bool BlockMayHit(const uint64_t* b, V lo, V hi,
                                             RangeOffsets o)
{
    return Block64MayHit<test, form>(b, lo, hi, o);
}

// The blocked scan. The loop over a block has a fixed trip count (so the
// compiler vectorises it at -O2 too, without a remainder) and is unrolled;
// BlockMayHit picks its shape by what the vector units do cheaply for the
// class. The next block is prefetched: with more instructions per load than
// a plain read, the out-of-order window holds fewer loads in flight, and
// the prefetch keeps an array larger than the cache streaming at the speed
// of memory (a prefetch never faults, past the array's end included).
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_RANGE_INLINE uint64_t ScanBlocked(const T* x, uint64_t n, V lo, V hi)
{
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    uint64_t olo = 0, ohi = 0;
    const bool apply = OffsetLimits<test, form>(x, lo, hi, &olo, &ohi);
    const RangeOffsets offsets = {apply, olo, ohi};
    uint64_t start = 0;
    for (; n - start >= (uint64_t)block; start += block) {
        const T* b = x + start;
        PrefetchNextBlock(b);
        if (BlockMayHit<test, form>(b, lo, hi, offsets)) {
            uint64_t k = ScanPlain<test, form>(b, block, lo, hi);
            if (k != 0)
                return start + k;
        }
    }
    uint64_t k = ScanPlain<test, form>(x + start, n - start, lo, hi);
    return k == 0 ? 0 : start + k;
}

// The baseline build of the blocked scan. SSE2 has no 64-bit integer
// compare, and its blocked double scan measured slower than the plain loop:
// 8-byte elements keep the plain loop there.
template <RangeTest test, RangeForm form, typename T, typename V>
static uint64_t ScanBaseline(const T* x, uint64_t n, V lo, V hi)
{
#if defined(VANTREL_RANGE_X86)
    if (sizeof(T) == 8)
        return ScanPlain<test, form>(x, n, lo, hi);
#endif
    return ScanBlocked<test, form>(x, n, lo, hi);
}

#if defined(VANTREL_RANGE_AVX2)
// Double and single under AVX2 take the block's least and greatest element,
// as the small integers do: a vector then costs its load and a minimum and a
// maximum (and the magnitude's AND, and key f's one instruction), where
// the OR of the test's masks costs two compares and two ORs. The compiler
// does not vectorise a floating minimum without fast-math, hence the
// intrinsics. The processor's minimum returns its second operand when
// either is NaN, so min(x, least) leaves a NaN out; key f turns every
// element that is not finite into a NaN first, as the fused x * 0 + x:
// x * 0 is a zero for every finite x and NaN for an infinity or NaN, and
// the sum of a zero and x is x exactly, rounded once or not at all, in
// every rounding mode (only the sign of a zero x may change, which no
// comparison sees). One fused instruction is the cheapest such test
// (1.03-1.08 times a plain read); every processor with AVX2 has FMA, and
// the path asks for both. Limits and found elements are as the plain
// loop's: a NaN limit compares false, -0 and +0 compare equal wherever the
// minimum put them.
//
// The vector operations, one overload for single (8 lanes) and one for
// double (4 lanes).
#define VANTREL_AVX2 __attribute__((target("avx2,fma"), always_inline)) inline
static VANTREL_AVX2 __m256 Avx2Load(const float* p) { return _mm256_loadu_ps(p); }
static VANTREL_AVX2 __m256d Avx2Load(const double* p) { return _mm256_loadu_pd(p); }
static VANTREL_AVX2 __m256 Avx2Set(float v) { return _mm256_set1_ps(v); }
static VANTREL_AVX2 __m256d Avx2Set(double v) { return _mm256_set1_pd(v); }
static VANTREL_AVX2 __m256 Avx2Abs(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
static VANTREL_AVX2 __m256d Avx2Abs(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
static VANTREL_AVX2 __m256 Avx2Min(__m256 v, __m256 acc) { return _mm256_min_ps(v, acc); }
static VANTREL_AVX2 __m256d Avx2Min(__m256d v, __m256d acc) { return _mm256_min_pd(v, acc); }
static VANTREL_AVX2 __m256 Avx2Max(__m256 v, __m256 acc) { return _mm256_max_ps(v, acc); }
static VANTREL_AVX2 __m256d Avx2Max(__m256d v, __m256d acc) { return _mm256_max_pd(v, acc); }

static VANTREL_AVX2 __m256 Avx2NotFiniteToNaN(__m256 v)
{
    return _mm256_fmadd_ps(v, _mm256_setzero_ps(), v);
}

static VANTREL_AVX2 __m256d Avx2NotFiniteToNaN(__m256d v)
{
    return _mm256_fmadd_pd(v, _mm256_setzero_pd(), v);
}

// Whether the least element lies below lo or the greatest above hi, by the
// test.
template <RangeTest test>
static VANTREL_AVX2 bool Avx2Outside(__m256 least, __m256 most, float lo, float hi)
{
    const int below = test == kBeyond ? _CMP_LT_OQ : _CMP_LE_OQ;
    const int above = test == kBeyond ? _CMP_GT_OQ : _CMP_GE_OQ;
    __m256 hit = _mm256_or_ps(_mm256_cmp_ps(least, _mm256_set1_ps(lo), below),
                              _mm256_cmp_ps(most, _mm256_set1_ps(hi), above));
    return _mm256_movemask_ps(hit) != 0;
}

template <RangeTest test>
static VANTREL_AVX2 bool Avx2Outside(__m256d least, __m256d most, double lo, double hi)
{
    const int below = test == kBeyond ? _CMP_LT_OQ : _CMP_LE_OQ;
    const int above = test == kBeyond ? _CMP_GT_OQ : _CMP_GE_OQ;
    __m256d hit = _mm256_or_pd(_mm256_cmp_pd(least, _mm256_set1_pd(lo), below),
                               _mm256_cmp_pd(most, _mm256_set1_pd(hi), above));
    return _mm256_movemask_pd(hit) != 0;
}

// Four pairs of accumulators, so that the minimum's latency does not bound
// the loop. The loops over them must be unrolled: GCC at -O2 (the shipped
// build) otherwise keeps the accumulators in memory (2.4 times a plain
// read). An empty block (NaN throughout) leaves least +inf and most -inf,
// found only by limits where the plain loop then decides.
template <RangeTest test, RangeForm form, typename T>
VANTREL_AVX2 bool FloatBlockHitsAvx2(const T* b, T lo, T hi)
{
    typedef decltype(Avx2Set(lo)) Vec;  // __m256 for single, __m256d for double
    const int lanes = (int)(sizeof(Vec) / sizeof(T));
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    Vec least[4], most[4];
    VANTREL_RANGE_UNROLL
    for (int k = 0; k < 4; k++) {
        least[k] = Avx2Set(std::numeric_limits<T>::infinity());
        most[k] = Avx2Set(-std::numeric_limits<T>::infinity());
    }
    for (int j = 0; j < block; j += 4 * lanes) {
        VANTREL_RANGE_UNROLL
        for (int k = 0; k < 4; k++) {
            Vec v = Avx2Load(b + j + k * lanes);
            if (form == kMagnitude || form == kFiniteMagnitude)
                v = Avx2Abs(v);
            if (form == kFiniteValue || form == kFiniteMagnitude)
                v = Avx2NotFiniteToNaN(v);
            least[k] = Avx2Min(v, least[k]);
            most[k] = Avx2Max(v, most[k]);
        }
    }
    Vec l = Avx2Min(Avx2Min(least[0], least[1]), Avx2Min(least[2], least[3]));
    Vec m = Avx2Max(Avx2Max(most[0], most[1]), Avx2Max(most[2], most[3]));
    return Avx2Outside<test>(l, m, lo, hi);
}

template <RangeTest test, RangeForm form>
VANTREL_AVX2 bool Avx2BlockMayHit(const double* b, double lo, double hi)
{
    return FloatBlockHitsAvx2<test, form>(b, lo, hi);
}

template <RangeTest test, RangeForm form>
VANTREL_AVX2 bool Avx2BlockMayHit(const float* b, float lo, float hi)
{
    return FloatBlockHitsAvx2<test, form>(b, lo, hi);
}

// The magnitudes of a block of int32 under AVX2: the processor's absolute
// value read unsigned is the exact magnitude (2^31 for the most negative
// value), one instruction where the portable min((U)x, (U)-x) takes two;
// the block's least and greatest magnitude then decide, as for the other
// small integers. Four pairs of accumulators, as for double and single.
template <RangeTest test, RangeForm form>
VANTREL_AVX2 bool Avx2BlockMayHit(const int32_t* b, uint32_t lo, uint32_t hi)
{
    const int block = (int)(kRangeBlockBytes / sizeof(int32_t));
    __m256i l[4], m[4];
    VANTREL_RANGE_UNROLL
    for (int k = 0; k < 4; k++) {
        l[k] = _mm256_set1_epi32(-1);
        m[k] = _mm256_setzero_si256();
    }
    for (int j = 0; j < block; j += 32) {
        VANTREL_RANGE_UNROLL
        for (int k = 0; k < 4; k++) {
            __m256i v = _mm256_abs_epi32(_mm256_loadu_si256((const __m256i*)(b + j + 8 * k)));
            l[k] = _mm256_min_epu32(l[k], v);
            m[k] = _mm256_max_epu32(m[k], v);
        }
    }
    __m256i lv = _mm256_min_epu32(_mm256_min_epu32(l[0], l[1]), _mm256_min_epu32(l[2], l[3]));
    __m256i mv = _mm256_max_epu32(_mm256_max_epu32(m[0], m[1]), _mm256_max_epu32(m[2], m[3]));
    __m128i l4 = _mm_min_epu32(_mm256_castsi256_si128(lv), _mm256_extracti128_si256(lv, 1));
    __m128i m4 = _mm_max_epu32(_mm256_castsi256_si128(mv), _mm256_extracti128_si256(mv, 1));
    l4 = _mm_min_epu32(l4, _mm_shuffle_epi32(l4, 0x4e));
    m4 = _mm_max_epu32(m4, _mm_shuffle_epi32(m4, 0x4e));
    l4 = _mm_min_epu32(l4, _mm_shuffle_epi32(l4, 0xb1));
    m4 = _mm_max_epu32(m4, _mm_shuffle_epi32(m4, 0xb1));
    uint32_t least = (uint32_t)_mm_cvtsi128_si32(l4);
    uint32_t most = (uint32_t)_mm_cvtsi128_si32(m4);
    return Outside<test>(least, lo, hi) || Outside<test>(most, lo, hi);
}

// The blocked scans with intrinsics (double, single and int32 magnitudes),
// block by block as ScanBlocked does.
template <RangeTest test, RangeForm form, typename T, typename V>
__attribute__((target("avx2,fma"))) static uint64_t ScanAvx2Intrinsics(const T* x, uint64_t n,
                                                                       V lo, V hi)
{
    const int block = (int)(kRangeBlockBytes / sizeof(T));
    uint64_t start = 0;
    for (; n - start >= (uint64_t)block; start += block) {
        const T* b = x + start;
        PrefetchNextBlock(b);
        if (Avx2BlockMayHit<test, form>(b, lo, hi)) {
            uint64_t k = ScanPlain<test, form>(b, block, lo, hi);
            if (k != 0)
                return start + k;
        }
    }
    uint64_t k = ScanPlain<test, form>(x + start, n - start, lo, hi);
    return k == 0 ? 0 : start + k;
}

// Other integers: the blocked scan as the compiler vectorises it for AVX2
// (without fma in the target, which makes these scans slower in cache, up
// to 1.4 times).
template <RangeTest test, RangeForm form, typename T, typename V>
__attribute__((target("avx2"))) static uint64_t ScanAvx2Integers(const T* x, uint64_t n, V lo,
                                                                 V hi)
{
    return ScanBlocked<test, form>(x, n, lo, hi);
}

// The AVX2 scan of each class: one overload per element type with
// intrinsics, the compiler's vectorisation for the rest.
template <RangeTest test, RangeForm form, typename T, typename V>
static uint64_t ScanAvx2(const T* x, uint64_t n, V lo, V hi)
{
    return ScanAvx2Integers<test, form>(x, n, lo, hi);
}

template <RangeTest test, RangeForm form>
static uint64_t ScanAvx2(const double* x, uint64_t n, double lo, double hi)
{
    return ScanAvx2Intrinsics<test, form>(x, n, lo, hi);
}

template <RangeTest test, RangeForm form>
static uint64_t ScanAvx2(const float* x, uint64_t n, float lo, float hi)
{
    return ScanAvx2Intrinsics<test, form>(x, n, lo, hi);
}

// int32 with unsigned limits: magnitudes.
template <RangeTest test, RangeForm form>
static uint64_t ScanAvx2(const int32_t* x, uint64_t n, uint32_t lo, uint32_t hi)
{
    if (form == kMagnitude)
        return ScanAvx2Intrinsics<test, form>(x, n, lo, hi);
    return ScanAvx2Integers<test, form>(x, n, lo, hi);
}
#endif

// The fastest path this processor runs, asked per call (a read of the
// processor's answer, kept after the first call). The AVX2 path uses FMA too.
static inline RangePath FastestRangePath()
{
#if defined(VANTREL_RANGE_AVX2)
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
#if defined(VANTREL_RANGE_AVX2)
    case kAvx2Path: return ScanAvx2<test, form>(x, n, lo, hi);
#endif
    default: return ScanBaseline<test, form>(x, n, lo, hi);
    }
}

#endif  // VANTREL_RANGE_SCAN_H
