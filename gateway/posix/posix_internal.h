// What the POSIX services share: names in UTF-8 and handles as descriptors.
#ifndef VANTREL_POSIX_INTERNAL_H
#define VANTREL_POSIX_INTERNAL_H

#include "../win_services.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

// The room for a path the services hand to the system, its zero included,
// where the system states none.
#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

// Linux's own calls (statx, O_PATH with /proc/self/fd, renameat2, fallocate,
// capget) serve on Linux; every other POSIX system takes the portable path,
// and a Linux build takes it too when VANTREL_PORTABLE_POSIX is defined, so
// that the code a Mac compiles runs somewhere. Every Linux-only call stands
// behind VANTREL_LINUX_CALLS.
#if !defined(__linux__) && !defined(VANTREL_PORTABLE_POSIX)
#define VANTREL_PORTABLE_POSIX 1
#endif
#if !defined(VANTREL_PORTABLE_POSIX)
#define VANTREL_LINUX_CALLS 1
#endif

// The UTF-8 form of a wide name, in `out`. False, with errno ENOENT, when the
// name is empty, is not valid UTF-16 or does not fit: such a name opens
// nothing.
bool NameToPath(LPCWSTR name, char out[PATH_MAX]);

// stat, lstat and fstat as the services ask them (stat.cpp says why).
int StatPath(const char* path, struct stat* st);
int StatLink(const char* path, struct stat* st);
int StatDescriptor(int fd, struct stat* st);

// The times of an entry as the system gives them.
struct EntryTimes {
    bool hasBirth;           // whether the system records a birth time here
    struct timespec birth;   // creation (meaningful only with hasBirth)
    struct timespec access;  // last access
    struct timespec write;   // last write of the data
};

// The times of a stat record: each system names the fields its own way.
// The birth time is false where the record holds none.
struct timespec AccessOf(const struct stat* st);
struct timespec WriteOf(const struct stat* st);
bool BirthOf(const struct stat* st, struct timespec* birth);

// The times and the type (S_IFMT bits) of `path` (AT_FDCWD as `fd`) or of
// the descriptor `fd` (path ""), links followed, in one call; false when
// there is no such entry.
bool StatTimes(int fd, const char* path, EntryTimes* times, unsigned int* type);

// The same for a name alone; false for the empty name too.
bool ReadEntryTimes(const char* path, EntryTimes* times, unsigned int* type);

// What a handle from CreateFileW stands for. A handle for the time query
// alone holds no descriptor (fd is -1), only the times read at the open,
// which is what opening the entry and asking it would tell.
struct PosixHandle {
    // The entry's descriptor: with Linux's calls an O_PATH one, which no FIFO
    // or device sees opened; on the portable path the file opened for
    // writing (a folder for reading). -1 for the time query.
    int fd;
    // A descriptor open for writing data, once one has been needed (-1 until
    // then); on the portable path the entry's descriptor itself.
    int writeFd;
    // The entry as it was judged at the open (type, length, blocks, times),
    // its length kept up to date by this handle.
    struct stat found;
    // The times read at the open, for the time query.
    EntryTimes times;
    // The file pointer. Windows lets it stand anywhere at or after the
    // start, even beyond the largest file the file system holds, where lseek
    // would refuse it: it is kept here, and no descriptor's offset is used.
    int64_t pointer;
    // The name as opened, a copy of its own (null for the time query).
    char* path;
};

// The descriptor of a handle opened for writing through which its data can
// be written: opened now (race-free, through /proc, with Linux's calls) when
// none is yet; -1 when it cannot be.
int WritableDescriptor(PosixHandle* record);

#if defined(VANTREL_LINUX_CALLS)
// The name "/proc/self/fd/N" of the handle's entry descriptor, in `out`:
// the very entry opened, whatever has come to stand at its name since.
void DescriptorName(const PosixHandle* record, char out[32]);
#endif

// The record of a handle; null for INVALID_HANDLE_VALUE and for null.
PosixHandle* HandleRecord(HANDLE handle);

#endif  // VANTREL_POSIX_INTERNAL_H
