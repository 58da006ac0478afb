// The full-path query on POSIX hosts: lexical, as the Windows call is.
#include "posix_internal.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int wcsncmp(const WideChar* a, const WideChar* b, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        unsigned int x = (uint16_t)a[i], y = (uint16_t)b[i];
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
    return 0;
}

// Folds the absolute path p[0..length) (p[0] is '/') in place and returns its
// new length. The result is a row of "/component" with no "." or ".." left;
// it never grows, because each component written was read at or after the
// place it is written to.
static size_t Fold(WideChar* p, size_t length)
{
    bool trailing = p[length - 1] == '/';
    size_t w = 0, r = 0;
    while (r < length) {
        while (r < length && p[r] == '/')
            r++;
        size_t start = r;
        while (r < length && p[r] != '/')
            r++;
        size_t n = r - start;
        if (n == 0 || (n == 1 && p[start] == '.'))
            continue;
        if (n == 2 && p[start] == '.' && p[start + 1] == '.') {
            // Back to the separator before the last component; nothing above
            // the root.
            if (w > 0) {
                w--;
                while (w > 0 && p[w] != '/')
                    w--;
            }
            continue;
        }
        p[w++] = '/';
        memmove(p + w, p + start, n * sizeof(WideChar));
        w += n;
    }
    if (w == 0)
        p[w++] = '/';
    else if (trailing)
        p[w++] = '/';
    return w;
}

// Most names and folders fit here, so that a query takes no memory.
enum { kLocalUnits = 1024, kLocalBytes = 4096 };

// The current directory as ReadCurrentDirectory last read it, in UTF-16, so
// that a call resolves all its names against one reading: the folder cannot
// change during a call. Until the first reading, and for a folder deeper
// than this room, each query reads it itself.
static WideChar g_currentDir[kLocalBytes];
static size_t g_currentDirUnits = 0;
static enum { kReadEachQuery, kRead, kUnreadable } g_currentDirState = kReadEachQuery;

// The current directory in UTF-8, in `local` (kLocalBytes) or, for a deeper
// one, from malloc (*owned, to be freed); null when it cannot be read.
static char* CurrentDirectoryBytes(char* local, char** owned)
{
    *owned = NULL;
    char* dir = getcwd(local, kLocalBytes);
    if (dir == NULL && errno == ERANGE)
        dir = *owned = getcwd(NULL, 0);  // a folder deeper than the local room
    // Linux answers "(unreachable)..." for a folder outside the root.
    if (dir != NULL && dir[0] != '/') {
        free(*owned);
        *owned = NULL;
        dir = NULL;
    }
    return dir;
}

void ReadCurrentDirectory(void)
{
    char local[kLocalBytes];
    char* owned;
    const char* dir = CurrentDirectoryBytes(local, &owned);
    if (dir == NULL) {
        g_currentDirState = kUnreadable;
    } else if (strlen(dir) <= kLocalBytes) {
        // UTF-16 never has more units than UTF-8 has bytes.
        g_currentDirUnits = Utf8ToWide(dir, strlen(dir), g_currentDir);
        g_currentDirState = kRead;
    } else {
        g_currentDirState = kReadEachQuery;
    }
    free(owned);
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD length, LPWSTR buffer, LPWSTR* filePart)
{
    if (name == NULL || name[0] == 0)
        return 0;
    size_t nameUnits = 0;
    while (name[nameUnits] != 0)
        nameUnits++;

    // The current directory, for a relative name: as last read, or read now.
    char localDir[kLocalBytes];
    char* ownedDir = NULL;
    const char* dir = NULL;
    size_t dirSize = 0;  // units when read before, else bytes (no fewer units)
    bool relative = name[0] != '/';
    if (relative && g_currentDirState == kUnreadable)
        return 0;
    if (relative && g_currentDirState == kRead) {
        dirSize = g_currentDirUnits;
    } else if (relative) {
        dir = CurrentDirectoryBytes(localDir, &ownedDir);
        if (dir == NULL)
            return 0;
        dirSize = strlen(dir);
    }

    // The joined name.
    size_t units = dirSize + 1 + nameUnits;
    WideChar localWork[kLocalUnits];
    WideChar* work = localWork;
    if (units > kLocalUnits)
        work = (WideChar*)malloc(units * sizeof(WideChar));
    size_t joined = 0;
    if (work != NULL) {
        if (relative) {
            if (dir != NULL) {
                joined = Utf8ToWide(dir, dirSize, work);
            } else {
                memcpy(work, g_currentDir, dirSize * sizeof(WideChar));
                joined = dirSize;
            }
            work[joined++] = '/';
        }
        memcpy(work + joined, name, nameUnits * sizeof(WideChar));
        joined += nameUnits;
    }
    free(ownedDir);
    if (work == NULL)
        return 0;

    size_t n = Fold(work, joined);
    DWORD answer;
    if (n >= 0xFFFFFFFFu) {
        answer = 0;
    } else if (buffer != NULL && n < length) {
        memcpy(buffer, work, n * sizeof(WideChar));
        buffer[n] = 0;
        if (filePart != NULL) {
            size_t last = n;
            while (last > 0 && buffer[last - 1] != '/')
                last--;
            *filePart = last == n ? NULL : buffer + last;
        }
        answer = (DWORD)n;
    } else {
        answer = (DWORD)(n + 1);
    }
    if (work != localWork)
        free(work);
    return answer;
}
