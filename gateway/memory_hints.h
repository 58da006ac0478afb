// Hints to the operating system about memory a plug-in takes from the
// host: they change how fast the memory is first touched and read, never
// what it holds. Header-only with internal linkage, like cpu_features.h.
#ifndef VANTREL_MEMORY_HINTS_H
#define VANTREL_MEMORY_HINTS_H

#include <stddef.h>
#include <stdint.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Linux's transparent huge pages: 2 MiB each on x86-64 and on the usual
// arm64 kernels.
static const uint64_t kHugePageBytes = (uint64_t)1 << 21;

// The whole huge pages inside [p, p + bytes): the first boundary at or
// after p, and the count of bytes from there to the last boundary at or
// before the end (0 when no whole page fits).
static inline uintptr_t HugePageSpan(const void* p, uint64_t bytes, uint64_t* spanBytes)
{
    const uintptr_t start = (uintptr_t)p;
    const uintptr_t page = (uintptr_t)kHugePageBytes;
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + (uintptr_t)bytes) & ~(page - 1);
    *spanBytes = end > first && first >= start ? (uint64_t)(end - first) : 0;
    return first;
}

// Asks that the whole huge pages inside a block not touched yet be backed
// by huge pages when first touched. A table of many megabytes read at
// random then takes one page fault per 2 MiB instead of one per 4 KiB
// and fewer TLB misses (a search of 10^7 doubles in 10^7, with its table
// of 160 MB fresh from the system: 0.6 of the time). Where the system has no such pages or
// declines, nothing changes; elsewhere than Linux it does nothing.
static inline void AdviseHugePages(void* p, uint64_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    uint64_t span = 0;
    const uintptr_t first = HugePageSpan(p, bytes, &span);
    if (span != 0)
        (void)madvise((void*)first, (size_t)span, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

#endif  // VANTREL_MEMORY_HINTS_H
