// What vector code this compiler builds for this target, and how the kernels
// spell it. Every compiler and vector decision of the kernels is made in this
// one header: the kernel headers and cpu_features.h test only its names.
//
// The forms a build takes (AVX2 always with FMA available to the kernels that
// ask for it; which form runs is then asked of the processor per call):
//
//   compiler, target                                  SSE2   AVX2
//   GCC or clang, x86-64 (Linux, macOS)                yes    yes
//   GCC or clang, 64-bit Windows, unaligned moves      yes    yes
//   GCC or clang, 64-bit Windows, without them         yes    no
//   MSVC, x64                                          yes    no
//   any other target (arm64, ...)                      no     no
//
// AVX2 kernels are compiled one function at a time by a target attribute, so
// that the rest of a plug-in stays on the baseline; MSVC has no such
// attribute and builds SSE2 only. On 64-bit Windows GCC cannot align the
// stack to 32 bytes, so a spilled ymm register stored with an aligned move can
// fault: the project's build assembles every vector move unaligned there
// (-Wa,-muse-unaligned-vector-move) and says so with
// VANTREL_UNALIGNED_VECTOR_MOVES; a Windows build without it keeps to SSE2.
#ifndef VANTREL_SIMD_H
#define VANTREL_SIMD_H

// The compiler family: MSVC itself, or one that takes GNU attributes and
// builtins (GCC, clang, and clang-cl, which defines _MSC_VER too).
#if defined(_MSC_VER) && !defined(__clang__)
#define VANTREL_MSVC 1
#elif defined(__GNUC__) || defined(__clang__)
#define VANTREL_GNU 1
#endif

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define VANTREL_X86 1
#endif

// The forms of the table above.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VANTREL_SIMD_SSE2 1
#endif
#if defined(VANTREL_GNU) && defined(VANTREL_X86) && \
    (!defined(_WIN32) || defined(VANTREL_UNALIGNED_VECTOR_MOVES))
#define VANTREL_SIMD_AVX2 1
#endif

// The intrinsics: MSVC's intrin.h has cpuid, xgetbv and the bit scans; GCC's
// and clang's cpuid.h the cpuid macros.
#if defined(VANTREL_MSVC)
#include <intrin.h>
#elif defined(VANTREL_X86)
#include <cpuid.h>
#endif
#if defined(VANTREL_SIMD_SSE2)
#include <emmintrin.h>
#endif
#if defined(VANTREL_SIMD_AVX2)
#include <immintrin.h>
#endif

// A function compiled for AVX2, or for AVX2 with FMA.
#if defined(VANTREL_SIMD_AVX2)
#define VANTREL_TARGET_AVX2 __attribute__((target("avx2")))
#define VANTREL_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
#endif

// Always inlined; and a function whose callees are all inlined into it, so
// that a loop template called from an AVX2 function is compiled for AVX2.
#if defined(VANTREL_GNU)
#define VANTREL_INLINE inline __attribute__((always_inline))
#define VANTREL_FLATTEN __attribute__((flatten))
#elif defined(VANTREL_MSVC)
#define VANTREL_INLINE __forceinline
#define VANTREL_FLATTEN
#else
#define VANTREL_INLINE inline
#define VANTREL_FLATTEN
#endif

// GCC needs the unroll to keep a block's loop overhead small; clang
// interleaves vectorised loops by itself, and its unroll pragma would keep the
// loop from being vectorised. GCC before 8 knows no unroll pragma.
#if defined(VANTREL_GNU) && !defined(__clang__) && __GNUC__ >= 8
#define VANTREL_UNROLL_4 _Pragma("GCC unroll 4")
#define VANTREL_UNROLL_16 _Pragma("GCC unroll 16")
#else
#define VANTREL_UNROLL_4
#define VANTREL_UNROLL_16
#endif

// A request for the cache line at p, to be read or to be written. MSVC's
// write hint needs PREFETCHW, which the baseline lacks; its read hint brings
// the line all the same.
#if defined(VANTREL_GNU)
#define VANTREL_PREFETCH(p) __builtin_prefetch(p)
#define VANTREL_PREFETCH_WRITE(p) __builtin_prefetch((p), 1)
#elif defined(VANTREL_SIMD_SSE2)
#define VANTREL_PREFETCH(p) _mm_prefetch((const char*)(p), _MM_HINT_T0)
#define VANTREL_PREFETCH_WRITE(p) _mm_prefetch((const char*)(p), _MM_HINT_T0)
#else
#define VANTREL_PREFETCH(p) ((void)(p))
#define VANTREL_PREFETCH_WRITE(p) ((void)(p))
#endif

// The index of the lowest set bit of a mask that is not 0.
static inline unsigned LowestSetBit(unsigned mask)
{
#if defined(VANTREL_GNU)
    return (unsigned)__builtin_ctz(mask);
#elif defined(VANTREL_MSVC)
    unsigned long i;
    _BitScanForward(&i, mask);
    return (unsigned)i;
#else
    unsigned i = 0;
    for (; (mask & 1) == 0; mask >>= 1)
        i++;
    return i;
#endif
}

#endif  // VANTREL_SIMD_H
