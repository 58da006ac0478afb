// The calendar split and join of FILETIMEs, as the Windows calls answer them:
// pure arithmetic with no system call, so that the Windows tests can hold it
// against kernel32 itself.
#ifndef VANTREL_POSIX_CALENDAR_H
#define VANTREL_POSIX_CALENDAR_H

#include "../win_services.h"

#include <stdint.h>

// 100-nanosecond ticks in a millisecond and in a day; days from 1601-01-01 to
// 1970-01-01.
static const uint64_t kTicksPerMillisecond = 10000;
static const uint64_t kMillisecondsPerDay = 86400000;
static const int64_t kDaysFrom1601To1970 = 134774;

inline uint64_t CalendarTicks(const FILETIME* time)
{
    return ((uint64_t)time->dwHighDateTime << 32) | time->dwLowDateTime;
}

inline bool CalendarIsLeapYear(unsigned int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

inline unsigned int CalendarMonthLength(unsigned int year, unsigned int month)
{
    static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && CalendarIsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar,
// and back (eras of 400 years, March-based years so that the leap day ends one).
inline int64_t CalendarDaysFromCivil(int64_t year, unsigned int month, unsigned int day)
{
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

inline void CalendarCivilFromDays(int64_t days, int64_t* year, unsigned int* month,
                                  unsigned int* day)
{
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    *day = (unsigned int)(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    *month = (unsigned int)(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    *year = yearOfEra + era * 400 + (*month <= 2);
}

// FileTimeToSystemTime: fails for a FILETIME with the high bit set (a
// negative time to Windows) and then leaves `out` as it was; otherwise drops
// the ticks below a millisecond and fills every field, wDayOfWeek included
// (0 Sunday; 1601-01-01 was a Monday).
inline BOOL CalendarSplit(const FILETIME* time, SYSTEMTIME* out)
{
    uint64_t ticks = CalendarTicks(time);
    if (ticks >> 63)
        return 0;
    uint64_t milliseconds = ticks / kTicksPerMillisecond;
    uint64_t days = milliseconds / kMillisecondsPerDay;
    uint64_t ofDay = milliseconds % kMillisecondsPerDay;
    int64_t year;
    unsigned int month, day;
    CalendarCivilFromDays((int64_t)days - kDaysFrom1601To1970, &year, &month, &day);
    out->wYear = (WORD)year;
    out->wMonth = (WORD)month;
    out->wDayOfWeek = (WORD)((days + 1) % 7);
    out->wDay = (WORD)day;
    out->wHour = (WORD)(ofDay / 3600000);
    out->wMinute = (WORD)(ofDay / 60000 % 60);
    out->wSecond = (WORD)(ofDay / 1000 % 60);
    out->wMilliseconds = (WORD)(ofDay % 1000);
    return 1;
}

// SystemTimeToFileTime: wDayOfWeek is ignored; fails, leaving `out` as it
// was, for a year outside 1601..30827, a month outside 1..12, a day outside
// the month (29 February only in leap years), an hour above 23, a minute or
// second above 59, or milliseconds above 999.
inline BOOL CalendarJoin(const SYSTEMTIME* time, FILETIME* out)
{
    unsigned int year = time->wYear, month = time->wMonth, day = time->wDay;
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
        day > CalendarMonthLength(year, month) || time->wHour > 23 || time->wMinute > 59 ||
        time->wSecond > 59 || time->wMilliseconds > 999)
        return 0;
    uint64_t days = (uint64_t)(CalendarDaysFromCivil(year, month, day) + kDaysFrom1601To1970);
    uint64_t seconds = days * 86400 + time->wHour * 3600u + time->wMinute * 60u + time->wSecond;
    uint64_t ticks = (seconds * 1000 + time->wMilliseconds) * kTicksPerMillisecond;
    out->dwLowDateTime = (DWORD)ticks;
    out->dwHighDateTime = (DWORD)(ticks >> 32);
    return 1;
}

#endif  // VANTREL_POSIX_CALENDAR_H
