// File open and close on POSIX hosts.
#include "posix_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

// Octave's chars are bytes, and the frame turns a byte that is not part of
// UTF-8 into a lone surrogate U+DC80..U+DCFF (HostCharsToWide): in a name
// from such a host it is that byte again, so that a file whose name is not
// UTF-8 is reached. MATLAB's chars are UTF-16, where a lone surrogate is a
// bad name.
static const bool kStrayBytesInNames = sizeof(mxChar) == 1;

bool WideNameToPath(LPCWSTR name, char* out, size_t size)
{
    size_t n = 0;
    for (size_t i = 0; name[i] != 0;) {
        unsigned long cp = (unsigned short)name[i++];
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (!kStrayBytesInNames || cp < 0xDC80 || n + 2 > size)
                return false;
            out[n++] = (char)(cp & 0xFF);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned long low = (unsigned short)name[i];
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            i++;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (n + 5 > size)
            return false;
        if (cp < 0x80) {
            out[n++] = (char)cp;
        } else if (cp < 0x800) {
            out[n++] = (char)(0xC0 | (cp >> 6));
            out[n++] = (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out[n++] = (char)(0xE0 | (cp >> 12));
            out[n++] = (char)(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (cp & 0x3F));
        } else {
            out[n++] = (char)(0xF0 | (cp >> 18));
            out[n++] = (char)(0x80 | ((cp >> 12) & 0x3F));
            out[n++] = (char)(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (cp & 0x3F));
        }
    }
    out[n] = 0;
    return true;
}

PosixHandle* HandleRecord(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE || handle == NULL)
        return NULL;
    return (PosixHandle*)handle;
}

// A handle for the time query: the entry's times, read by its name at once.
// No descriptor is needed for them, and none is opened.
static HANDLE OpenForQuery(const char* path, DWORD flags)
{
    EntryTimes times;
    unsigned int type;
    if (!ReadEntryTimes(path, &times, &type))
        return INVALID_HANDLE_VALUE;
    // As on Windows, a folder opens only with backup semantics.
    if (type == S_IFDIR && !(flags & FILE_FLAG_BACKUP_SEMANTICS))
        return INVALID_HANDLE_VALUE;
    PosixHandle* record = (PosixHandle*)calloc(1, sizeof *record);
    if (record == NULL)
        return INVALID_HANDLE_VALUE;
    record->fd = -1;
    record->times = times;
    return (HANDLE)record;
}

// A handle for writing a file, or for setting a folder's times. The entry is
// looked at before it is opened: a FIFO, socket or device must not be.
static HANDLE OpenForWriting(const char* path, DWORD flags)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return INVALID_HANDLE_VALUE;
    bool isDir = S_ISDIR(st.st_mode);
    // As on Windows, a folder opens only with backup semantics.
    if (isDir && !(flags & FILE_FLAG_BACKUP_SEMANTICS))
        return INVALID_HANDLE_VALUE;
    if (!isDir) {
        // Opening a FIFO, socket or device for writing acts on whatever is
        // on its other side (a FIFO's reader sees the end of its stream
        // when the handle closes): only a file opens for writing.
        if (!S_ISREG(st.st_mode))
            return INVALID_HANDLE_VALUE;
        // A file without any write permission is what a read-only file is
        // on Windows, where writing is refused to every user, the
        // super-user too.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK: should a FIFO take the file's place after the look above,
    // the open fails at once rather than wait for a reader. On a file or a
    // folder it changes nothing, so it stays set.
    int fd = open(path, (isDir ? O_RDONLY | O_DIRECTORY : O_WRONLY) | O_CLOEXEC | O_NOCTTY |
                            O_NONBLOCK);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    PosixHandle* record = (PosixHandle*)calloc(1, sizeof *record);
    if (record == NULL) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    record->fd = fd;
    record->found = st;
    return (HANDLE)record;
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile)
{
    (void)share;
    char path[PATH_MAX];
    if (security != NULL || templateFile != NULL || disposition != OPEN_EXISTING ||
        !WideNameToPath(name, path, sizeof path) || path[0] == 0)
        return INVALID_HANDLE_VALUE;
    return (access & GENERIC_WRITE) ? OpenForWriting(path, flags) : OpenForQuery(path, flags);
}

BOOL CloseHandle(HANDLE handle)
{
    PosixHandle* record = HandleRecord(handle);
    if (record == NULL)
        return 0;
    bool closed = record->fd < 0 || close(record->fd) == 0;
    free(record);
    return closed;
}
