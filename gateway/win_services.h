// The Windows kernel and run-time services that the file functions call.
//
// On Windows this is the system's own headers. Elsewhere it declares the same
// calls with the same contracts, implemented in gateway/posix/, so that
// plug-in code is one source for every host. Names are zero-terminated
// UTF-16 (WideChar, see gateway.h).
#ifndef VANTREL_WIN_SERVICES_H
#define VANTREL_WIN_SERVICES_H

#include "gateway.h"

// The identity of a file: the volume it lies on, its number there and how
// many names (hard links) it has. Two names of one identity name one file.
// QueryFileIdentity(name, followLinks, identity) reads it of what `name`
// leads to, links followed, or with `followLinks` false of the entry `name`
// names, a link itself; false when there is no such entry or it cannot be
// asked.
struct FileIdentity {
    unsigned long long volume;
    unsigned long long index;
    unsigned long links;
};

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <stdio.h>
#include <wchar.h>

// Windows keeps the time zone and the current folder current in the process
// by itself: what the POSIX forms read once a call is nothing to do here.
inline void ReadTimeZoneRules(void) {}
inline void ReadCurrentDirectory(void) {}

// Asked of a handle that reads nothing (access 0), shares everything and
// opens folders too; a link is opened as itself where asked.
inline bool QueryFileIdentity(LPCWSTR name, bool followLinks, FileIdentity* identity)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, flags, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    identity->links = info.nNumberOfLinks;
    return true;
}
#else

#include <stdint.h>

typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int BOOL;
typedef int64_t LONGLONG;
typedef void* HANDLE;
typedef const WideChar* LPCWSTR;
typedef WideChar* LPWSTR;

typedef struct {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

typedef struct {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME;

typedef union {
    struct {
        DWORD LowPart;
        int32_t HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

// Opens an existing file, or a folder when `flags` has backup semantics.
// Access 0 opens for the time query only: the entry's times are read by its
// name at once, and no descriptor is opened. GENERIC_WRITE opens for writing
// (a folder for setting its times, where the caller may: its owner or a
// privileged caller, not on a read-only file system); a file without any write permission, the
// read-only file of POSIX, is refused as on Windows, and so is a FIFO,
// socket or device, without being opened for I/O. The entry judged is the
// one the handle then acts on, even when another comes to its name during
// the call. With Linux's calls nothing else is ever opened; on the portable
// path (macOS, the BSDs) the entry is judged, then its name opened without
// waiting, and a descriptor that shows another entry is closed unused: a
// FIFO or device put at the name in between is opened, never written. A
// file opens for writing where the open for writing would be granted; with
// Linux's calls no descriptor for writing data is opened until one is needed.
// POSIX has no mandatory sharing: `share` is not enforced. `security` and
// `templateFile` must be null; `disposition` must be OPEN_EXISTING.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);

// Device and inode by a stat of the name (gateway/posix/identity.cpp).
bool QueryFileIdentity(LPCWSTR name, bool followLinks, FileIdentity* identity);

// The services of each group of file functions, with the same contracts as
// their Windows namesakes.
#include "posix/time_services.h"
#include "posix/path_services.h"
#include "posix/file_services.h"

#endif  // _WIN32

#endif  // VANTREL_WIN_SERVICES_H
