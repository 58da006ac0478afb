// The entry queries of the POSIX services.
//
// glibc gives stat, lstat and fstat the symbol version 2.33 (where they
// became real functions), statx 2.28: asking statx lets the .mexa64 load on
// systems with glibc 2.28 (Ubuntu 20.04, RHEL 8, Debian 10). Where there is
// no statx the namesakes serve.
#include "posix_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#if defined(__linux__) && defined(STATX_BASIC_STATS)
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
