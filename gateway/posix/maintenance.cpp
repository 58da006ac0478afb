// File length, rename, existence and removal on POSIX hosts.
#include "posix_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(VANTREL_LINUX_CALLS)
#include <sys/syscall.h>
#endif

DWORD GetFileAttributesW(LPCWSTR name)
{
    char path[PATH_MAX];
    if (!NameToPath(name, path))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (StatPath(path, &st) != 0) {
        if (StatLink(path, &st) == 0 && S_ISLNK(st.st_mode))
            return FILE_ATTRIBUTE_REPARSE_POINT;
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD method)
{
    PosixHandle* record = HandleRecord(handle);
    if (record == NULL) {
        errno = EBADF;
        return 0;
    }
    int64_t base = 0;
    if (method == FILE_END) {
        // The length now, which another writer may have changed since the
        // open: POSIX has no sharing to keep it out.
        struct stat st;
        if (StatDescriptor(record->fd, &st) != 0)
            return 0;
        record->found = st;
        base = (int64_t)st.st_size;
    } else if (method != FILE_BEGIN) {
        errno = EINVAL;
        return 0;
    }
    // base is 0 or a length, never negative, so only a sum above INT64_MAX
    // can overflow; that wraps to a negative position on Windows, which
    // fails as well.
    const int64_t by = (int64_t)distance.QuadPart;
    if (by > INT64_MAX - base || base + by < 0) {
        errno = EINVAL;
        return 0;
    }
    const int64_t position = base + by;
    record->pointer = position;
    if (newPosition != NULL)
        newPosition->QuadPart = position;
    return 1;
}

// Asks the file system for the blocks of [from, from + count): 0, or the
// error. Linux's fallocate keeps the length; posix_fallocate sets it to the
// end of the range, and macOS's F_PREALLOCATE reserves past the physical end
// without changing it. EOPNOTSUPP (or EINVAL from posix_fallocate) means that
// the file system cannot allocate.
static int Allocate(int fd, int64_t from, int64_t count)
{
#if defined(VANTREL_LINUX_CALLS)
    return fallocate(fd, FALLOC_FL_KEEP_SIZE, (off_t)from, (off_t)count) == 0 ? 0 : errno;
#elif defined(__APPLE__)
    (void)from;
    fstore_t store;
    memset(&store, 0, sizeof store);
    store.fst_flags = F_ALLOCATEALL;
    store.fst_posmode = F_PEOFPOSMODE;
    store.fst_offset = 0;
    store.fst_length = (off_t)count;
    return fcntl(fd, F_PREALLOCATE, &store) == 0 ? 0 : errno;
#elif defined(_POSIX_ADVISORY_INFO) && _POSIX_ADVISORY_INFO > 0
    int failed = posix_fallocate(fd, (off_t)from, (off_t)count);
    return failed == EINVAL ? EOPNOTSUPP : failed;
#else
    (void)fd;
    (void)from;
    (void)count;
    return EOPNOTSUPP;
#endif
}

// Reserves the bytes [from, from + count) of a growing file, so that a full
// disk fails here with the file as it was, as on Windows, where a new length
// is allocated. A file system that cannot allocate gets its length without,
// as a sparse file. What a failed reservation took in part (blocks past the
// end, or a length that posix_fallocate moved) is given back.
static bool ReserveGrowth(int fd, const struct stat* before, int64_t from, int64_t count)
{
    int failed;
    do
        failed = Allocate(fd, from, count);
    while (failed == EINTR);
    if (failed == 0 || failed == EOPNOTSUPP || failed == ENOTSUP || failed == ENOSYS)
        return true;
    struct stat st;
    if (StatDescriptor(fd, &st) == 0 &&
        (st.st_blocks != before->st_blocks || st.st_size != before->st_size)) {
        // Cutting at the present length frees what lies past it; a length
        // within the range asked for is the allocation's own (posix_fallocate
        // moves it as it goes), so the length found comes back. Should the
        // cut fail too, nothing more can be done.
        off_t keep = st.st_size;
        if (st.st_size > before->st_size && (int64_t)st.st_size <= from + count)
            keep = before->st_size;
        int cut = ftruncate(fd, keep);
        (void)cut;
    }
    errno = failed;
    return false;
}

// Sets the file's length to `length`: through the descriptor open for
// writing where the handle has one; else truncate(2) of the entry's /proc
// name, which reaches the very file opened and judges the writing as an
// open would, without the open and close of one.
static bool SetLength(PosixHandle* record, int64_t length)
{
    if (record->writeFd >= 0)
        return ftruncate(record->writeFd, (off_t)length) == 0;
#if defined(VANTREL_LINUX_CALLS)
    char name[32];
    DescriptorName(record, name);
    if (truncate(name, (off_t)length) == 0)
        return true;
    if (errno != ENOENT)
        return false;
#endif
    int fd = WritableDescriptor(record);
    return fd >= 0 && ftruncate(fd, (off_t)length) == 0;
}

BOOL SetEndOfFile(HANDLE handle)
{
    PosixHandle* record = HandleRecord(handle);
    if (record == NULL || record->fd < 0) {
        errno = EBADF;
        return 0;
    }
    int64_t position = record->pointer;
    // Whether the file grows is judged by the length this handle last saw
    // (at the open, at a move from the end, or set through it): nothing
    // else asks the system for it.
    const struct stat* st = &record->found;
    if (position > (int64_t)st->st_size) {
        // Growing a file past the process's file size limit raises SIGXFSZ,
        // which ends the host session: refuse it here as the disk being full.
        struct rlimit limit;
        if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            (uint64_t)position > (uint64_t)limit.rlim_cur) {
            errno = EFBIG;
            return 0;
        }
        // The allocation needs a descriptor open for writing.
        int fd = WritableDescriptor(record);
        if (fd < 0 ||
            !ReserveGrowth(fd, st, (int64_t)st->st_size, position - (int64_t)st->st_size))
            return 0;
    }
    // A length beyond the largest file of the file system fails here.
    if (!SetLength(record, position))
        return 0;
    record->found.st_size = (off_t)position;
    return 1;
}

// The folder part of a path (up to the last separator) in `out`, "." when
// there is none, and a pointer to the last component in `path`.
static const char* SplitLast(const char* path, char* out, size_t size)
{
    size_t n = strlen(path);
    while (n > 1 && path[n - 1] == '/')
        n--;
    size_t cut = n;
    while (cut > 0 && path[cut - 1] != '/')
        cut--;
    if (cut == 0) {
        snprintf(out, size, ".");
    } else {
        size_t keep = cut > 1 ? cut - 1 : 1;  // "/" stays "/"
        if (keep >= size)
            keep = size - 1;
        memcpy(out, path, keep);
        out[keep] = 0;
    }
    return path + cut;
}

// True when both names lead to one and the same directory entry, so that a
// rename between them has nothing to do. Two hard links of one file are two
// entries: Windows refuses a rename between them, and so does this.
static bool SameEntry(const char* oldPath, const char* newPath)
{
    struct stat a, b;
    if (StatLink(oldPath, &a) != 0 || StatLink(newPath, &b) != 0)
        return false;
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return false;
    if (S_ISDIR(a.st_mode) || a.st_nlink == 1)
        return true;
    char oldFolder[PATH_MAX], newFolder[PATH_MAX];
    const char* oldLast = SplitLast(oldPath, oldFolder, sizeof oldFolder);
    const char* newLast = SplitLast(newPath, newFolder, sizeof newFolder);
    size_t oldLen = strcspn(oldLast, "/"), newLen = strcspn(newLast, "/");
    if (oldLen != newLen || memcmp(oldLast, newLast, oldLen) != 0)
        return false;
    struct stat fa, fb;
    return StatPath(oldFolder, &fa) == 0 && StatPath(newFolder, &fb) == 0 &&
           fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino;
}

// Ends a move made by a new name: the old one goes. When it cannot, the new
// one goes instead, so the entry keeps its old name only.
static int DropOldName(const char* oldPath, const char* newPath)
{
    if (unlink(oldPath) != 0) {
        int saved = errno;
        unlink(newPath);
        errno = saved;
        return -1;
    }
    return 0;
}

// rename(2) without replacing: the kernel's own no-replace rename where there
// is one, else a new hard link (which fails on an existing name) and the
// removal of the old one.
static int RenameNoReplace(const char* oldPath, const char* newPath)
{
#if defined(VANTREL_LINUX_CALLS) && defined(SYS_renameat2)
    const unsigned int renameNoReplace = 1;  // RENAME_NOREPLACE
    if (syscall(SYS_renameat2, AT_FDCWD, oldPath, AT_FDCWD, newPath, renameNoReplace) == 0)
        return 0;
    // EINVAL also means that this file system lacks the flag.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#elif defined(__APPLE__)
    // Untested at run time: nothing here runs on a Mac.
    if (renamex_np(oldPath, newPath, RENAME_EXCL) == 0)
        return 0;
    // ENOTSUP: this file system lacks the flag.
    if (errno != ENOTSUP)
        return -1;
#endif
    struct stat st;
    if (StatLink(oldPath, &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        // Folders cannot be linked. rename(2) onto an existing folder replaces
        // it only when it is empty, and onto anything else fails; so the test
        // before it can at worst let an empty folder made meanwhile be lost.
        if (StatLink(newPath, &st) == 0) {
            errno = EEXIST;
            return -1;
        }
        if (errno != ENOENT)
            return -1;
        return rename(oldPath, newPath);
    }
    if (linkat(AT_FDCWD, oldPath, AT_FDCWD, newPath, 0) != 0)
        return -1;
    return DropOldName(oldPath, newPath);
}

// Writes all of `size` bytes, across short writes and interruptions.
static bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// The copy of a move to another file system: contents, permissions and
// times into a new file that must not exist yet; on any failure the partial
// copy is removed again. The source is not touched.
static bool CopyToNewFile(const char* oldPath, const char* newPath, const struct stat* st)
{
    int in = open(oldPath, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = open(newPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st->st_mode & 07777);
    if (out < 0) {
        int saved = errno;
        close(in);
        errno = saved;
        return false;
    }
    char buffer[32768];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(out, buffer, (size_t)n)) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // The owner can be kept only by the super-user; that failing is no
        // reason to fail the move.
        if (fchown(out, st->st_uid, st->st_gid) != 0)
            errno = 0;
        struct timespec times[2] = {AccessOf(st), WriteOf(st)};
        ok = fchmod(out, st->st_mode & 07777) == 0 && futimens(out, times) == 0 &&
             fsync(out) == 0;
    }
    int saved = errno;
    if (close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    close(in);
    if (!ok) {
        unlink(newPath);
        errno = saved;
    }
    return ok;
}

// As the run-time library on Windows does, a file (or a link) moves to
// another file system by a copy and the removal of the source. Folders do
// not move there.
static int MoveAcrossFileSystems(const char* oldPath, const char* newPath)
{
    struct stat st;
    if (StatLink(oldPath, &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        ssize_t n = readlink(oldPath, target, sizeof target - 1);
        if (n < 0)
            return -1;
        target[n] = 0;
        if (symlink(target, newPath) != 0)  // fails on an existing name
            return -1;
    } else if (S_ISREG(st.st_mode)) {
        if (!CopyToNewFile(oldPath, newPath, &st))
            return -1;
    } else {
        errno = EXDEV;
        return -1;
    }
    return DropOldName(oldPath, newPath);
}

int _wrename(const WideChar* oldName, const WideChar* newName)
{
    char oldPath[PATH_MAX], newPath[PATH_MAX];
    if (!NameToPath(oldName, oldPath) || !NameToPath(newName, newPath))
        return -1;
    if (RenameNoReplace(oldPath, newPath) == 0)
        return 0;
    if (errno == EEXIST && SameEntry(oldPath, newPath))
        return 0;
    if (errno == EXDEV)
        return MoveAcrossFileSystems(oldPath, newPath);
    return -1;
}

int _waccess(const WideChar* name, int mode)
{
    char path[PATH_MAX];
    if (!NameToPath(name, path))
        return -1;
    if (mode == 0) {
        struct stat st;
        return StatLink(path, &st) == 0 ? 0 : -1;
    }
    int how = ((mode & 4) ? R_OK : 0) | ((mode & 2) ? W_OK : 0);
    return access(path, how != 0 ? how : F_OK) == 0 ? 0 : -1;
}

int _wremove(const WideChar* name)
{
    char path[PATH_MAX];
    if (!NameToPath(name, path))
        return -1;
    struct stat st;
    if (StatLink(path, &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return -1;
    }
    // unlink never removes a folder, even one put there since the test.
    return unlink(path) == 0 ? 0 : -1;
}
