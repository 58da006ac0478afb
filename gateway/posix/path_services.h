// POSIX forms of the Windows path services; included by win_services.h only.
#ifndef VANTREL_POSIX_PATH_SERVICES_H
#define VANTREL_POSIX_PATH_SERVICES_H

#include <stddef.h>

// Reads the current directory for the full-path queries that follow, which
// join relative names to this reading: a call that resolves many names asks
// the system once. Windows keeps the folder in the process; here a plug-in
// reads it once a call, before its first query. Before any reading, and for
// a folder deeper than 4096 bytes, each query reads the folder itself.
void ReadCurrentDirectory(void);

// The full-path query. A relative `name` is joined to the current directory
// (see ReadCurrentDirectory), then `.`, `..` and repeated separators ('/')
// are folded lexically: nothing is looked up, links are not resolved and the
// entries need not exist. A
// `..` at the root stays at the root; a name that ends with a separator gives
// a path that ends with one. POSIX has no long-path prefix: "\\?\" is
// ordinary text here, and so is a backslash.
//
// When the path fits into `length` characters at `buffer` with its
// terminating zero, it is stored there and its length without the zero is
// the answer; `*filePart` (when `filePart` is not null) then points after its
// last separator, or is null when the path ends with one. Otherwise the
// answer is the size needed, terminating zero included, and the buffer is
// left alone. 0 on failure: a null or empty name, a current directory that
// cannot be read (removed, or not reachable), no memory.
DWORD GetFullPathNameW(LPCWSTR name, DWORD length, LPWSTR buffer, LPWSTR* filePart);

// wcsncmp for 16-bit wide text (wchar_t is 32 bits on these hosts): compares
// at most `count` units as unsigned values, stopping at the first difference
// or at a terminating zero, so a short text is never read beyond its end.
// Less than, equal to or greater than 0 as `a` sorts before, with or after
// `b`.
int wcsncmp(const WideChar* a, const WideChar* b, size_t count);

#endif
