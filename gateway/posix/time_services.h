// POSIX forms of the Windows time services; included by win_services.h only.
//
// File times: the query gives the birth time as creation time where the file
// system records it and a zero FILETIME where it does not; the update sets
// access and write times to the 100 ns, and the creation time on macOS
// only (elsewhere POSIX cannot set it, and it is refused). Time zones follow the rules of the process's zone (TZ,
// else the system's) as ReadTimeZoneRules last read them.
#ifndef VANTREL_POSIX_TIME_SERVICES_H
#define VANTREL_POSIX_TIME_SERVICES_H

// Reads the rules of the process's zone (tzset): TZ when it is set, else the
// system's zone file. Windows keeps its zone current in the process by
// itself; here a plug-in reads the rules once a call, before its first
// conversion, so that a change of TZ between calls counts and a call with
// several conversions reads them once.
void ReadTimeZoneRules(void);

// Only the active time zone is offered: every call that takes a zone record
// fails unless the record is null.
typedef struct _TIME_ZONE_INFORMATION TIME_ZONE_INFORMATION;

// Any destination may be null. Fails for a handle not from CreateFileW and for
// a time that no FILETIME holds (before 1601 or from 30828-09-14 on).
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// A null pointer leaves that time unchanged. Fails, changing nothing, when a
// creation time is given (except on macOS), when a time has the high bit
// set, when the handle may not set times (not opened for writing, or not the
// owner's), and when the file system does not hold the time: each time set
// is read back, and one that differs by more than the file system's
// resolution (a time that it clamped to its range) fails the call, the
// times going back to what they were at the open.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);

// Shift by the zone's offset at the moment of the call, whatever the date
// converted; the 64-bit count wraps as on Windows.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime);

// Calendar split and join (see calendar.h for the valid ranges).
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);

// Conversions with the offset that the zone has at the date converted. A local
// time that a change skips or repeats takes the larger of the two offsets
// (daylight-saving time), as Windows takes it. Fail for an invalid date and
// for a result before 1601.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                     const SYSTEMTIME* universalTime, SYSTEMTIME* localTime);
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone,
                                     const SYSTEMTIME* localTime, SYSTEMTIME* universalTime);

#endif
