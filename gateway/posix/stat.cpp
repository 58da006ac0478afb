// The entry queries of the POSIX services.
//
// glibc gives stat, lstat and fstat the symbol version 2.33 (where they
// became real functions), statx 2.28: asking statx lets the .mexa64 load on
// systems with glibc 2.28 (Ubuntu 20.04, RHEL 8, Debian 10). Where there is
// no statx the namesakes serve.
#include "posix_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(VANTREL_LINUX_CALLS)
#include <sys/sysmacros.h>
#endif

// ---- with Linux's calls: statx for all three, its answer mapped onto the
// ---- stat record the services read.
#if defined(VANTREL_LINUX_CALLS) && defined(STATX_BASIC_STATS)
static int StatAt(int dirfd, const char* path, int flags, struct stat* st)
{
    struct statx sx;
    if (statx(dirfd, path, flags, STATX_BASIC_STATS, &sx) != 0)
        return -1;
    *st = {};
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = sx.stx_ino;
    st->st_mode = sx.stx_mode;
    st->st_nlink = sx.stx_nlink;
    st->st_uid = sx.stx_uid;
    st->st_gid = sx.stx_gid;
    st->st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st->st_size = (off_t)sx.stx_size;
    st->st_blksize = (blksize_t)sx.stx_blksize;
    st->st_blocks = (blkcnt_t)sx.stx_blocks;
    st->st_atim.tv_sec = sx.stx_atime.tv_sec;
    st->st_atim.tv_nsec = sx.stx_atime.tv_nsec;
    st->st_mtim.tv_sec = sx.stx_mtime.tv_sec;
    st->st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
    st->st_ctim.tv_sec = sx.stx_ctime.tv_sec;
    st->st_ctim.tv_nsec = sx.stx_ctime.tv_nsec;
    return 0;
}

int StatPath(const char* path, struct stat* st)
{
    return StatAt(AT_FDCWD, path, 0, st);
}

int StatLink(const char* path, struct stat* st)
{
    return StatAt(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, st);
}

int StatDescriptor(int fd, struct stat* st)
{
    return StatAt(fd, "", AT_EMPTY_PATH, st);
}
// ---- elsewhere, and on the portable path: stat, lstat and fstat
// ---- themselves.
#else
int StatPath(const char* path, struct stat* st)
{
    return stat(path, st);
}

int StatLink(const char* path, struct stat* st)
{
    return lstat(path, st);
}

int StatDescriptor(int fd, struct stat* st)
{
    return fstat(fd, st);
}
#endif

// Every system's names for the times of a stat record, in this one place:
// macOS names them st_*timespec, POSIX 2008 st_*tim. Only macOS and the BSDs
// keep a birth time in the record; Linux's stat has none.
struct timespec AccessOf(const struct stat* st)
{
#if defined(__APPLE__)
    return st->st_atimespec;
#else
    return st->st_atim;
#endif
}

struct timespec WriteOf(const struct stat* st)
{
#if defined(__APPLE__)
    return st->st_mtimespec;
#else
    return st->st_mtim;
#endif
}

bool BirthOf(const struct stat* st, struct timespec* birth)
{
#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__)
    // FreeBSD gives -1 s where the file system records no birth.
    *birth = st->st_birthtimespec;
    return birth->tv_sec != -1;
#else
    (void)st;
    (void)birth;
    return false;
#endif
}

bool StatTimes(int fd, const char* path, EntryTimes* times, unsigned int* type)
{
#if defined(VANTREL_LINUX_CALLS) && defined(STATX_BTIME)
    struct statx sx;
    int flags = AT_STATX_SYNC_AS_STAT | (path[0] == 0 ? AT_EMPTY_PATH : 0);
    if (statx(fd, path, flags, STATX_TYPE | STATX_BTIME | STATX_ATIME | STATX_MTIME, &sx) == 0) {
        times->hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
        times->birth.tv_sec = (time_t)sx.stx_btime.tv_sec;
        times->birth.tv_nsec = (long)sx.stx_btime.tv_nsec;
        times->access.tv_sec = (time_t)sx.stx_atime.tv_sec;
        times->access.tv_nsec = (long)sx.stx_atime.tv_nsec;
        times->write.tv_sec = (time_t)sx.stx_mtime.tv_sec;
        times->write.tv_nsec = (long)sx.stx_mtime.tv_nsec;
        *type = sx.stx_mode & S_IFMT;
        return true;
    }
    if (errno != ENOSYS)  // kernels before 4.11 have no statx
        return false;
#endif
    struct stat st;
    if ((path[0] == 0 ? StatDescriptor(fd, &st) : StatPath(path, &st)) != 0)
        return false;
    times->hasBirth = BirthOf(&st, &times->birth);
    times->access = AccessOf(&st);
    times->write = WriteOf(&st);
    *type = st.st_mode & S_IFMT;
    return true;
}

bool ReadEntryTimes(const char* path, EntryTimes* times, unsigned int* type)
{
    return path[0] != 0 && StatTimes(AT_FDCWD, path, times, type);
}
