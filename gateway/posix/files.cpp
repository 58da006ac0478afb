// File open and close on POSIX hosts.
#include "posix_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(VANTREL_LINUX_CALLS)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

// Octave's chars are bytes, and the frame turns a byte that is not part of
// UTF-8 into a lone surrogate U+DC80..U+DCFF (HostCharsToWide): in a name
// from such a host it is that byte again, so that a file whose name is not
// UTF-8 is reached. MATLAB's chars are UTF-16, where a lone surrogate is a
// bad name.
static const bool kStrayBytesInNames = sizeof(mxChar) == 1;

// The answer for a name that opens nothing.
static bool NoSuchName(void)
{
    errno = ENOENT;
    return false;
}

bool NameToPath(LPCWSTR name, char out[PATH_MAX])
{
    const size_t size = PATH_MAX;
    size_t n = 0;
    for (size_t i = 0; name[i] != 0;) {
        unsigned long cp = (unsigned short)name[i++];
        // A lone low surrogate: the stray byte it stands for in a name from
        // Octave, a bad name from MATLAB.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (!kStrayBytesInNames || cp < 0xDC80 || n + 2 > size)
                return NoSuchName();
            out[n++] = (char)(cp & 0xFF);
            continue;
        }
        // A high surrogate without its low one is a bad name on every host.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned long low = (unsigned short)name[i];
            if (low < 0xDC00 || low > 0xDFFF)
                return NoSuchName();
            i++;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (n + 5 > size)
            return NoSuchName();
        n += PutUtf8(cp, out + n);
    }
    if (n == 0)
        return NoSuchName();
    out[n] = 0;
    return true;
}

PosixHandle* HandleRecord(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE || handle == NULL)
        return NULL;
    return (PosixHandle*)handle;
}

// A record with no descriptor yet, holding a copy of `path` unless it is
// null; null when there is no memory for it. It comes from the host's
// allocator, as a Windows handle belongs to the call: one never closed is a
// block still held when the call returns, which a host reports or reclaims.
static PosixHandle* NewRecord(const char* path)
{
    PosixHandle* record = (PosixHandle*)mxCalloc(1, sizeof *record);
    if (record == NULL)
        return NULL;
    record->fd = -1;
    record->writeFd = -1;
    if (path != NULL) {
        size_t size = strlen(path) + 1;
        record->path = (char*)mxMalloc(size);
        if (record->path == NULL) {
            mxFree(record);
            return NULL;
        }
        memcpy(record->path, path, size);
    }
    return record;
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
    PosixHandle* record = NewRecord(NULL);
    if (record == NULL)
        return INVALID_HANDLE_VALUE;
    record->times = times;
    return (HANDLE)record;
}

// What an open for writing admits, judged by the entry's type and mode.
static bool AdmitsWriting(const struct stat* st, DWORD flags)
{
    // As on Windows, a folder opens only with backup semantics.
    if (S_ISDIR(st->st_mode))
        return (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    // Opening a FIFO, socket or device for writing acts on whatever is on
    // its other side (a FIFO's reader sees the end of its stream when the
    // handle closes): only a file opens for writing.
    if (!S_ISREG(st->st_mode))
        return false;
    // A file without any write permission is what a read-only file is on
    // Windows, where writing is refused to every user, the super-user too.
    return (st->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Whether the caller holds the privilege of setting any entry's times.
static bool Privileged(void)
{
#if defined(VANTREL_LINUX_CALLS)
    // CAP_FOWNER in the effective set, root's or not.
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2];
    if (syscall(SYS_capget, &header, data) != 0)
        return geteuid() == 0;
    return (data[CAP_FOWNER / 32].effective >> (CAP_FOWNER % 32)) & 1;
#else
    return geteuid() == 0;
#endif
}

// A folder opens for writing on Windows only where its times may then be
// set; POSIX would open it and refuse the update alone. Setting a time is
// the owner's right or a privileged caller's, and nobody's on a read-only
// file system. Asked of folders only.
static bool MaySetTimes(int fd, const struct stat* st)
{
    struct statvfs fs;
    if (fstatvfs(fd, &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0)
        return false;
    return geteuid() == st->st_uid || Privileged();
}

// ---- the open for writing with Linux's calls: O_PATH, and /proc/self/fd
// ---- wherever a name is needed; no FIFO or device is ever opened for I/O.
#if defined(VANTREL_LINUX_CALLS)

void DescriptorName(const PosixHandle* record, char out[32])
{
    snprintf(out, 32, "/proc/self/fd/%d", record->fd);
}

// Whether the descriptor `fd` holds the entry of the descriptor `judged`.
static bool SameEntryAs(int fd, int judged)
{
    struct stat st, was;
    return StatDescriptor(fd, &st) == 0 && StatDescriptor(judged, &was) == 0 &&
           st.st_dev == was.st_dev && st.st_ino == was.st_ino;
}

int WritableDescriptor(PosixHandle* record)
{
    if (record->writeFd < 0) {
        // The entry's own descriptor reopened: the file judged is the file
        // written, whatever has come to stand at its name since.
        char name[32];
        DescriptorName(record, name);
        int fd = open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        // Without /proc (a chroot, say) the name as opened does instead, as
        // on the portable path: another entry may have come to it, so the
        // descriptor must show the entry judged, else it is closed unused.
        if (fd < 0 && errno == ENOENT) {
            fd = open(record->path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd >= 0 && !SameEntryAs(fd, record->fd)) {
                close(fd);
                fd = -1;
                errno = ESTALE;
            }
        }
        record->writeFd = fd;
    }
    return record->writeFd;
}

// Whether the file may be opened for writing, as that open would judge it.
// access(2) by the effective ids tells the permissions, a read-only mount
// and an immutable file, opening nothing. A program being run refuses
// writers too (ETXTBSY), which only an open tells; only a file that may be
// run can be one, so such a file is opened for writing now, and so is any
// file where the kernel takes no empty name in access(2).
static bool MayWriteData(PosixHandle* record, const struct stat* st)
{
    if ((st->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
        if (faccessat(record->fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
    }
    return WritableDescriptor(record) >= 0;
}

// A handle for writing a file, or for setting a folder's times. The name is
// opened with O_PATH, which opens no FIFO or device for I/O (their other
// side sees nothing), and the entry is judged by that descriptor; whatever
// is then done is done through it, so that an entry swapped in at the name
// meanwhile is never touched. Setting times and truncating need no other
// descriptor; one open for writing is made only where data must be written
// through one (a growth's allocation).
static HANDLE OpenForWriting(const char* path, DWORD flags)
{
    PosixHandle* record = NewRecord(path);
    if (record == NULL)
        return INVALID_HANDLE_VALUE;
    record->fd = open(path, O_PATH | O_CLOEXEC);
    struct stat st;
    bool admitted =
        record->fd >= 0 && StatDescriptor(record->fd, &st) == 0 && AdmitsWriting(&st, flags) &&
        (S_ISDIR(st.st_mode) ? MaySetTimes(record->fd, &st) : MayWriteData(record, &st));
    if (!admitted) {
        CloseHandle((HANDLE)record);
        return INVALID_HANDLE_VALUE;
    }
    record->found = st;
    return (HANDLE)record;
}

// ---- the portable open for writing: the entry is judged, then opened in a
// ---- way no FIFO waits on, then found to be the very entry judged.
#else

int WritableDescriptor(PosixHandle* record)
{
    return record->writeFd;
}

// The entry an open of `path` reaches, judged before any open that could
// affect it: the entry itself, or a link's target. `isLink` tells which.
static bool JudgeEntry(const char* path, struct stat* st, bool* isLink)
{
    if (StatLink(path, st) != 0)
        return false;
    *isLink = S_ISLNK(st->st_mode);
    return !*isLink || StatPath(path, st) == 0;
}

// A handle for writing a file, or for setting a folder's times. Without
// O_PATH nothing opens an entry without acting on it, so the entry is judged
// first (a FIFO, socket or device is refused unopened), then opened: with
// O_NONBLOCK, so that a FIFO does not wait for a reader, O_NOCTTY, and
// O_NOFOLLOW where the name was no link; then the descriptor must show the
// entry judged (same device and inode), else it is closed unused. The one
// window left: a FIFO or device put at the name (or at a link's target)
// between the judging and the open is opened, and a FIFO's reader sees the
// end of its stream when the handle closes; nothing is written to it.
static HANDLE OpenForWriting(const char* path, DWORD flags)
{
    struct stat judged;
    bool isLink;
    if (!JudgeEntry(path, &judged, &isLink) || !AdmitsWriting(&judged, flags))
        return INVALID_HANDLE_VALUE;
    bool isDir = S_ISDIR(judged.st_mode);
    PosixHandle* record = NewRecord(path);
    if (record == NULL)
        return INVALID_HANDLE_VALUE;
    int how = (isDir ? O_RDONLY | O_DIRECTORY : O_WRONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    record->fd = open(path, how | (isLink ? 0 : O_NOFOLLOW));
    if (!isDir)
        record->writeFd = record->fd;
    struct stat st;
    bool admitted = record->fd >= 0 && StatDescriptor(record->fd, &st) == 0 &&
                    st.st_dev == judged.st_dev && st.st_ino == judged.st_ino &&
                    (!isDir || MaySetTimes(record->fd, &st));
    if (!admitted) {
        CloseHandle((HANDLE)record);
        return INVALID_HANDLE_VALUE;
    }
    record->found = st;
    return (HANDLE)record;
}

#endif

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile)
{
    (void)share;
    char path[PATH_MAX];
    if (security != NULL || templateFile != NULL || disposition != OPEN_EXISTING ||
        !NameToPath(name, path))
        return INVALID_HANDLE_VALUE;
    return (access & GENERIC_WRITE) ? OpenForWriting(path, flags) : OpenForQuery(path, flags);
}

BOOL CloseHandle(HANDLE handle)
{
    PosixHandle* record = HandleRecord(handle);
    if (record == NULL)
        return 0;
    bool closed = record->writeFd < 0 || record->writeFd == record->fd ||
                  close(record->writeFd) == 0;
    closed = (record->fd < 0 || close(record->fd) == 0) && closed;
    if (record->path != NULL)
        mxFree(record->path);
    mxFree(record);
    return closed;
}
