// What the POSIX services share: names in UTF-8 and handles as descriptors.
#ifndef VANTREL_POSIX_INTERNAL_H
#define VANTREL_POSIX_INTERNAL_H

#include "../win_services.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

// The UTF-8 form of a wide name, in `out` of `size` bytes. False when the name
// is not valid UTF-16 or does not fit: such a name opens nothing.
bool WideNameToPath(LPCWSTR name, char* out, size_t size);

// stat, lstat and fstat as the services ask them (stat.cpp says why).
int StatPath(const char* path, struct stat* st);
int StatLink(const char* path, struct stat* st);
int StatDescriptor(int fd, struct stat* st);

// The times of an entry as the system gives them: birth (where the file
// system keeps one), last access, last write.
struct EntryTimes {
    bool hasBirth;
    struct timespec birth, access, write;
};

// The times and the type (S_IFMT bits) of the entry that `path` names, links
// followed, in one call; false when there is no such entry.
bool ReadEntryTimes(const char* path, EntryTimes* times, unsigned int* type);

// What a handle from CreateFileW stands for. Opened for writing: the entry's
// descriptor (on Linux an O_PATH one, which no FIFO or device sees opened),
// a descriptor open for writing data where one has been needed (-1 until
// then; elsewhere the entry's descriptor is one), the name as opened (a
// copy of its own), the
// entry as it was found at the open (its length, blocks and times), and
// the file pointer; Windows lets a pointer stand anywhere at or after the
// start, even beyond the largest file the file system holds, where lseek
// would refuse it, so the pointer is kept here and no descriptor's own
// offset is used. Opened for the time query alone: no descriptor (fd is
// -1), and the times read at the open, which is what opening the entry and
// asking it would tell.
struct PosixHandle {
    int fd;
    int writeFd;
    struct stat found;
    EntryTimes times;
    int64_t pointer;
    char* path;
};

// The descriptor of a handle opened for writing through which its data can
// be written: opened now (race-free, through /proc, on Linux) when none is
// yet; -1 when it cannot be.
int WritableDescriptor(PosixHandle* record);

// The name "/proc/self/fd/N" of the handle's entry descriptor, in `out`:
// the very entry opened, whatever has come to stand at its name since.
void DescriptorName(const PosixHandle* record, char out[32]);

// The record of a handle; null for INVALID_HANDLE_VALUE and for null.
PosixHandle* HandleRecord(HANDLE handle);

#endif  // VANTREL_POSIX_INTERNAL_H
