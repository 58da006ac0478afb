// File times and time-zone conversions on POSIX hosts.
#include "posix_internal.h"
#include "calendar.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#elif defined(__APPLE__)
#include <sys/attr.h>
#include <sys/mount.h>
#endif

// Seconds from 1601-01-01 to 1970-01-01, and ticks in a second.
static const int64_t kEpochSeconds = 11644473600LL;
static const int64_t kTicksPerSecond = 10000000LL;

static bool TimespecToFileTime(int64_t seconds, int64_t nanoseconds, FILETIME* out)
{
    // Windows times are signed: what lies before 1601 or beyond 2^63 ticks
    // has no FILETIME.
    if (seconds < -kEpochSeconds || seconds > INT64_MAX / kTicksPerSecond - kEpochSeconds ||
        nanoseconds < 0 || nanoseconds >= 1000000000)
        return false;
    uint64_t ticks = (uint64_t)(seconds + kEpochSeconds) * (uint64_t)kTicksPerSecond +
                     (uint64_t)nanoseconds / 100;
    if (ticks > (uint64_t)INT64_MAX)
        return false;
    out->dwLowDateTime = (DWORD)ticks;
    out->dwHighDateTime = (DWORD)(ticks >> 32);
    return true;
}

static bool FileTimeToTimespec(const FILETIME* time, struct timespec* out)
{
    uint64_t ticks = CalendarTicks(time);
    if (ticks >> 63)
        return false;
    out->tv_sec = (time_t)((int64_t)(ticks / kTicksPerSecond) - kEpochSeconds);
    out->tv_nsec = (long)(ticks % kTicksPerSecond * 100);
    return true;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    PosixHandle* record = HandleRecord(file);
    if (record == NULL)
        return 0;
    // A handle for the query holds the times read at the open; one for
    // writing asks its descriptor, as the times may have been set since.
    EntryTimes times = record->times;
    unsigned int type;
    if (record->fd >= 0 && !StatTimes(record->fd, "", &times, &type))
        return 0;
    FILETIME out[3] = {{0, 0}, {0, 0}, {0, 0}};
    if ((times.hasBirth && !TimespecToFileTime(times.birth.tv_sec, times.birth.tv_nsec, &out[0])) ||
        !TimespecToFileTime(times.access.tv_sec, times.access.tv_nsec, &out[1]) ||
        !TimespecToFileTime(times.write.tv_sec, times.write.tv_nsec, &out[2]))
        return 0;
    if (creation != NULL)
        *creation = out[0];
    if (lastAccess != NULL)
        *lastAccess = out[1];
    if (lastWrite != NULL)
        *lastWrite = out[2];
    return 1;
}

// How many seconds a stored time may lie behind the one asked for: the
// kernel cuts a time silently to its file system's resolution. FAT keeps the
// write time to 2 s and the access time to the day; the others a second or
// better. Asked only of a time that came back different.
static int64_t ResolutionSeconds(int fd, bool access)
{
    bool fat = false;
#if defined(__linux__)
    const long kFat = 0x4d44, kExFat = 0x2011BAB0;  // MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC
    struct statfs fs;
    fat = fstatfs(fd, &fs) == 0 && (fs.f_type == kFat || fs.f_type == kExFat);
#elif defined(__APPLE__)
    struct statfs fs;
    fat = fstatfs(fd, &fs) == 0 &&
          (strcmp(fs.f_fstypename, "msdos") == 0 || strcmp(fs.f_fstypename, "exfat") == 0);
#else
    (void)fd;
#endif
    if (fat)
        return access ? 86400 : 2;
    return 1;
}

// Whether the file system stored `asked` as well as it can: the same time,
// or one cut down within its resolution. A time that it clamps to its range
// (ext4 holds 1901-12-13 20:45:52 to 2446-05-10 22:38:55 UTC) lies further
// away, and the clamp is silent: the read-back is what tells.
static bool StoredAsAsked(int fd, const struct timespec* asked, const struct timespec* stored,
                          bool access)
{
    int64_t seconds = (int64_t)asked->tv_sec - (int64_t)stored->tv_sec;
    int64_t behind = (int64_t)asked->tv_nsec - (int64_t)stored->tv_nsec;
    if (seconds == 0 && behind == 0)
        return true;
    if (seconds < 0 || seconds > 86400)
        return false;
    behind += seconds * 1000000000;
    return behind >= 0 && behind < ResolutionSeconds(fd, access) * 1000000000;
}

// Sets the times of the handle's entry. With Linux's calls its descriptor
// is an O_PATH one, which futimens refuses: an empty name reaches the entry
// itself, and where the kernel takes none, its /proc name does.
static bool SetTimes(PosixHandle* record, const struct timespec times[2])
{
#if defined(VANTREL_LINUX_CALLS)
    if (utimensat(record->fd, "", times, AT_EMPTY_PATH) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    char name[32];
    DescriptorName(record, name);
    return utimensat(AT_FDCWD, name, times, 0) == 0;
#else
    return futimens(record->fd, times) == 0;
#endif
}

// Sets the birth time, which only macOS lets a caller set (its creation
// time attribute). Untested at run time: nothing here runs on a Mac.
static bool SetBirth(PosixHandle* record, const struct timespec* birth)
{
#if defined(__APPLE__)
    struct attrlist list;
    memset(&list, 0, sizeof list);
    list.bitmapcount = ATTR_BIT_MAP_COUNT;
    list.commonattr = ATTR_CMN_CRTIME;
    struct timespec value = *birth;
    return fsetattrlist(record->fd, &list, &value, sizeof value, 0) == 0;
#else
    (void)record;
    (void)birth;
    return false;
#endif
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite)
{
    PosixHandle* record = HandleRecord(file);
    if (record == NULL || record->fd < 0)
        return 0;
    struct timespec times[2], birth;
    times[0].tv_sec = times[1].tv_sec = 0;
    times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
    if ((creation != NULL && !FileTimeToTimespec(creation, &birth)) ||
        (lastAccess != NULL && !FileTimeToTimespec(lastAccess, &times[0])) ||
        (lastWrite != NULL && !FileTimeToTimespec(lastWrite, &times[1])))
        return 0;
    if (creation != NULL && !SetBirth(record, &birth))
        return 0;
    if ((lastAccess != NULL || lastWrite != NULL) && !SetTimes(record, times))
        return 0;
    struct stat st;
    if (StatDescriptor(record->fd, &st) != 0)
        return 0;
    struct timespec access = AccessOf(&st), write = WriteOf(&st), born;
    if ((creation == NULL || (BirthOf(&st, &born) && StoredAsAsked(record->fd, &birth, &born, false))) &&
        (lastAccess == NULL || StoredAsAsked(record->fd, &times[0], &access, true)) &&
        (lastWrite == NULL || StoredAsAsked(record->fd, &times[1], &write, false)))
        return 1;
    // A failed update leaves the times as they were found at the open.
    if (creation != NULL && BirthOf(&record->found, &birth))
        SetBirth(record, &birth);
    if (lastAccess != NULL)
        times[0] = AccessOf(&record->found);
    if (lastWrite != NULL)
        times[1] = WriteOf(&record->found);
    if (lastAccess != NULL || lastWrite != NULL)
        SetTimes(record, times);
    return 0;
}

void ReadTimeZoneRules(void)
{
    tzset();
}

// The zone's offset from UTC in seconds at the instant `seconds` (since
// 1970), by the rules the last ReadTimeZoneRules read (localtime_r reads
// none itself).
static bool OffsetAt(int64_t seconds, int64_t* offset)
{
    time_t t = (time_t)seconds;
    struct tm parts;
    if (localtime_r(&t, &parts) == NULL)
        return false;
    *offset = parts.tm_gmtoff;
    return true;
}

static BOOL ShiftByPresentOffset(const FILETIME* in, FILETIME* out, int sign)
{
    int64_t offset;
    if (!OffsetAt((int64_t)time(NULL), &offset))
        return 0;
    // Unsigned arithmetic wraps as the Windows call does.
    uint64_t ticks = CalendarTicks(in) + (uint64_t)(sign * offset * kTicksPerSecond);
    out->dwLowDateTime = (DWORD)ticks;
    out->dwHighDateTime = (DWORD)(ticks >> 32);
    return 1;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime)
{
    return ShiftByPresentOffset(fileTime, localFileTime, 1);
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime)
{
    return ShiftByPresentOffset(localFileTime, fileTime, -1);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime)
{
    return CalendarSplit(fileTime, systemTime);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime)
{
    return CalendarJoin(systemTime, fileTime);
}

// Splits ticks + shift (seconds); fails when the sum lies before 1601.
static BOOL SplitShifted(uint64_t ticks, int64_t shift, SYSTEMTIME* out)
{
    int64_t shifted = (int64_t)ticks + shift * kTicksPerSecond;
    if (shifted < 0)
        return 0;
    FILETIME time;
    time.dwLowDateTime = (DWORD)(uint64_t)shifted;
    time.dwHighDateTime = (DWORD)((uint64_t)shifted >> 32);
    return CalendarSplit(&time, out);
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                     const SYSTEMTIME* universalTime, SYSTEMTIME* localTime)
{
    FILETIME utc;
    if (zone != NULL || !CalendarJoin(universalTime, &utc))
        return 0;
    uint64_t ticks = CalendarTicks(&utc);
    int64_t offset;
    if (!OffsetAt((int64_t)(ticks / kTicksPerSecond) - kEpochSeconds, &offset))
        return 0;
    return SplitShifted(ticks, offset, localTime);
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone,
                                     const SYSTEMTIME* localTime, SYSTEMTIME* universalTime)
{
    FILETIME local;
    if (zone != NULL || !CalendarJoin(localTime, &local))
        return 0;
    uint64_t ticks = CalendarTicks(&local);
    int64_t wall = (int64_t)(ticks / kTicksPerSecond) - kEpochSeconds;
    // The offsets in force a day before and a day after; a wall-clock time
    // matches an offset when the instant it gives has that offset.
    int64_t before, after, atBefore, atAfter;
    if (!OffsetAt(wall - 86400, &before) || !OffsetAt(wall + 86400, &after) ||
        !OffsetAt(wall - before, &atBefore) || !OffsetAt(wall - after, &atAfter))
        return 0;
    bool beforeFits = atBefore == before, afterFits = atAfter == after;
    int64_t offset;
    if (beforeFits != afterFits)
        offset = beforeFits ? before : after;
    else
        // Repeated by a change (both fit) or skipped by one (neither): the
        // larger offset, daylight-saving time, as Windows takes it.
        offset = before > after ? before : after;
    return SplitShifted(ticks, -offset, universalTime);
}
