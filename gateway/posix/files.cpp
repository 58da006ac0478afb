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

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile)
{
    (void)share;
    char path[PATH_MAX];
    if (security != NULL || templateFile != NULL || disposition != OPEN_EXISTING ||
        !WideNameToPath(name, path, sizeof path) || path[0] == 0)
        return INVALID_HANDLE_VALUE;
    struct stat st;
    if (stat(path, &st) != 0)
        return INVALID_HANDLE_VALUE;
    bool isDir = S_ISDIR(st.st_mode);
    // As on Windows, a folder opens only with backup semantics.
    if (isDir && !(flags & FILE_FLAG_BACKUP_SEMANTICS))
        return INVALID_HANDLE_VALUE;
    if ((access & GENERIC_WRITE) && !isDir) {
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
    int mode;
    if (access & GENERIC_WRITE)
        mode = isDir ? O_RDONLY | O_DIRECTORY : O_WRONLY;
    else
#ifdef O_PATH
        mode = O_PATH;  // a query needs no read permission
#else
        mode = O_RDONLY;
#endif
    // Without O_NONBLOCK a FIFO would hang the session until a reader came.
    int fd = open(path, mode | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
#ifdef O_PATH
    if (mode != O_PATH)
#endif
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    PosixHandle* record = (PosixHandle*)malloc(sizeof *record);
    if (record == NULL) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    record->fd = fd;
    record->found = st;
    record->pointer = 0;
    return (HANDLE)record;
}

BOOL CloseHandle(HANDLE handle)
{
    PosixHandle* record = HandleRecord(handle);
    if (record == NULL)
        return 0;
    bool closed = close(record->fd) == 0;
    free(record);
    return closed;
}
