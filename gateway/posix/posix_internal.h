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

// What a handle from CreateFileW stands for: the descriptor, the entry as it
// was found just before the open (its type, length, blocks and times), and
// the file pointer. Windows lets a pointer stand anywhere at or after the
// start, even beyond the largest file the file system holds, where lseek
// would refuse it: so the pointer is kept here, and the descriptor's own
// offset is not used.
struct PosixHandle {
    int fd;
    struct stat found;
    int64_t pointer;
};

// The record of a handle; null for INVALID_HANDLE_VALUE and for null.
PosixHandle* HandleRecord(HANDLE handle);

#endif  // VANTREL_POSIX_INTERNAL_H
