// What the processor and the operating system offer, asked of the processor
// itself (cpuid, xgetbv) rather than of a compiler run-time: libgcc's
// __builtin_cpu_supports leaves __cpu_model undefined in a bundle linked by
// Apple's toolchain, and MSVC has no such builtin. Header-only with internal
// linkage, so each plug-in carries its own copy and nothing is exported.
#ifndef VANTREL_CPU_FEATURES_H
#define VANTREL_CPU_FEATURES_H

#include "simd.h"

// The compiler differences, in this one block: the two cpuid leaves and
// the extended control register 0 (which register states the operating
// system saves on a context switch).
#if defined(VANTREL_X86)
static inline void CpuidLeaf(unsigned int leaf, unsigned int r[4])
{
#if defined(VANTREL_MSVC)
    int v[4];
    __cpuidex(v, (int)leaf, 0);
    for (int i = 0; i < 4; i++)
        r[i] = (unsigned int)v[i];
#else
    __cpuid_count(leaf, 0, r[0], r[1], r[2], r[3]);
#endif
}

static inline unsigned long long OsSavedStates()
{
#if defined(VANTREL_MSVC)
    return _xgetbv(0);
#else
    // The instruction, not the intrinsic: GCC's _xgetbv needs -mxsave on
    // the whole file.
    unsigned int lo, hi;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return ((unsigned long long)hi << 32) | lo;
#endif
}

// AVX2 (leaf 7 EBX bit 5), with FMA where asked (leaf 1 ECX bit 12), and
// the YMM state saved by the system (leaf 1 ECX bit 27 OSXSAVE, then XCR0
// bits 1 and 2: SSE and AVX state). Without the last, the first AVX
// instruction faults.
static inline bool DetectAvx2(bool withFma)
{
    unsigned int r[4];
    CpuidLeaf(0, r);
    if (r[0] < 7)
        return false;
    CpuidLeaf(1, r);
    const unsigned int needs = (1u << 27) | (1u << 28) | (withFma ? 1u << 12 : 0u);
    if ((r[2] & needs) != needs)
        return false;
    if ((OsSavedStates() & 6) != 6)
        return false;
    CpuidLeaf(7, r);
    return (r[1] & (1u << 5)) != 0;
}
#endif

// True when AVX2 and FMA kernels may run here. Asked once and kept: in a
// virtual machine every cpuid traps to the hypervisor (microseconds),
// which a small call would feel; the answer cannot change while the
// process lives.
static inline bool CpuRunsAvx2Fma()
{
#if defined(VANTREL_X86)
    static const bool runs = DetectAvx2(true);
    return runs;
#else
    return false;
#endif
}

// True when AVX2 kernels that need no FMA may run here; kept as above.
static inline bool CpuRunsAvx2()
{
#if defined(VANTREL_X86)
    static const bool runs = DetectAvx2(false);
    return runs;
#else
    return false;
#endif
}

#endif  // VANTREL_CPU_FEATURES_H
