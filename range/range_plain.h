// The plain loop of rangeBreach and the tests of one element that every
// scan shares: what is compared for an element (its value or magnitude),
// the two tests, and finiteness. The plain loop's answer is the answer of
// every scan: the first index, NaN never found, a NaN limit dropping its
// side, and mxIsFinite asked only about an element that has passed the test.
#ifndef VANTREL_RANGE_PLAIN_H
#define VANTREL_RANGE_PLAIN_H

#include "../gateway/mex_api.h"
#include "../gateway/simd.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdint.h>

// beyond: v < lo or v > hi; at-or-beyond: v <= lo or v >= hi.
enum RangeTest { kBeyond, kAtOrBeyond };

// What is compared for an element: its value or its magnitude, and whether
// an element that is not finite is passed over (key f).
enum RangeForm { kValue, kMagnitude, kFiniteValue, kFiniteMagnitude };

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

#endif  // VANTREL_RANGE_PLAIN_H
