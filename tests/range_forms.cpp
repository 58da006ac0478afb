// The forms of rangeBreach's scans that this compiler builds, checked
// against the table of gateway/simd.h, which is restated here row by row
// from the compiler's own macros. Only compiled: a build whose choice
// differs from its row fails to compile. The native and the Windows builds
// compile it into range_test, and the msvc tier compiles it as MSVC would.
#include "../range/range_scan.h"

#if defined(_MSC_VER) && !defined(__clang__)
// MSVC, x64.
const bool kRowSse2 = true, kRowAvx2 = false;
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(_WIN32)
// GCC or clang, x86-64 (Linux, macOS).
const bool kRowSse2 = true, kRowAvx2 = true;
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
// GCC or clang, 64-bit Windows: AVX2 only with unaligned vector moves.
const bool kRowSse2 = true;
#if defined(VANTREL_UNALIGNED_VECTOR_MOVES)
const bool kRowAvx2 = true;
#else
const bool kRowAvx2 = false;
#endif
#elif defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#error "an x86 compiler outside the table of gateway/simd.h"
#else
// Any other target (arm64, ...).
const bool kRowSse2 = false, kRowAvx2 = false;
#endif

static_assert(kRangeSse2Baseline == kRowSse2, "the SSE2 baseline is not this row's");
static_assert(kRangeAvx2Built == kRowAvx2, "the AVX2 forms are not this row's");

// The plain path is the plain loop everywhere.
static_assert(RangeLoopOf(kPlainPath, 1, false) == kPlainLoop, "plain path, 1 byte");
static_assert(RangeLoopOf(kPlainPath, 8, true) == kPlainLoop, "plain path, double");

// The baseline: blocked for every class, 64-bit integers on SSE2 too.
static_assert(RangeLoopOf(kBaselinePath, 1, false) == kBlockedLoop, "baseline, 1 byte");
static_assert(RangeLoopOf(kBaselinePath, 2, false) == kBlockedLoop, "baseline, 2 bytes");
static_assert(RangeLoopOf(kBaselinePath, 4, false) == kBlockedLoop, "baseline, 4 bytes");
static_assert(RangeLoopOf(kBaselinePath, 4, true) == kBlockedLoop, "baseline, single");
static_assert(RangeLoopOf(kBaselinePath, 8, true) == kBlockedLoop, "baseline, double");
static_assert(RangeLoopOf(kBaselinePath, 8, false) == kBlockedLoop, "baseline, 64-bit integers");

// The AVX2 path runs the AVX2 forms where they are built, else the baseline.
static_assert(RangeLoopOf(kAvx2Path, 4, true) == (kRowAvx2 ? kAvx2Loop : kBlockedLoop),
              "AVX2 path, single");
static_assert(RangeLoopOf(kAvx2Path, 8, false) ==
                  (kRowAvx2 ? kAvx2Loop : kBlockedLoop),
              "AVX2 path, 64-bit integers");
