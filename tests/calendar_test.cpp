// The calendar split and join that the POSIX services use (pure arithmetic)
// against an answer made without them, for a large set of FILETIMEs and
// SYSTEMTIMEs, valid and invalid: on Windows the kernel32 calls themselves
// (under Wine), natively the C library's gmtime_r and timegm with the
// documented ranges of the Windows calls.
#include "../gateway/posix/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// A fixed pseudo-random sequence (splitmix64), so that every run and every
// tier tries the same values.
struct Sequence {
    uint64_t state;
    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    unsigned int Below(unsigned int n) { return (unsigned int)(Next() % n); }
};

const uint64_t kEpochTicks = 116444736000000000ULL;
const uint64_t kDay = 864000000000ULL;

FILETIME FileTimeOf(uint64_t ticks)
{
    FILETIME t;
    t.dwLowDateTime = (DWORD)ticks;
    t.dwHighDateTime = (DWORD)(ticks >> 32);
    return t;
}

SYSTEMTIME Fields(unsigned int y, unsigned int mo, unsigned int d, unsigned int h = 0,
                  unsigned int mi = 0, unsigned int s = 0, unsigned int ms = 0,
                  unsigned int dow = 0)
{
    SYSTEMTIME t;
    t.wYear = (WORD)y;
    t.wMonth = (WORD)mo;
    t.wDayOfWeek = (WORD)dow;
    t.wDay = (WORD)d;
    t.wHour = (WORD)h;
    t.wMinute = (WORD)mi;
    t.wSecond = (WORD)s;
    t.wMilliseconds = (WORD)ms;
    return t;
}

std::string Show(const SYSTEMTIME& t)
{
    char b[96];
    snprintf(b, sizeof b, "%u-%u-%u (dow %u) %u:%u:%u.%u", t.wYear, t.wMonth, t.wDay,
             t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return b;
}

bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// FILETIMEs: the ends of the range and beyond, the first ticks, both sides of
// every year's start and of the leap days around century years, and random
// ones over the whole 64 bits and over the valid half.
std::vector<uint64_t> FileTimes()
{
    std::vector<uint64_t> v = {0, 1, 9999, 10000, 10001, kDay - 1, kDay, kEpochTicks - 1,
                               kEpochTicks, 0x7FFFFFFFFFFFFFFFULL, 0x7FFFFFFFFFFFFFFEULL,
                               0x7FFFFFFFFFFFD8F0ULL, 0x8000000000000000ULL,
                               0x8000000000000001ULL, 0xFFFFFFFFFFFFFFFFULL};
    for (unsigned int year = 1601; year <= 30828; year += year < 1700 || year > 30700 ? 1 : 7) {
        FILETIME start;
        SYSTEMTIME jan = Fields(year, 1, 1);
        if (CalendarJoin(&jan, &start)) {
            uint64_t t = ((uint64_t)start.dwHighDateTime << 32) | start.dwLowDateTime;
            v.push_back(t);
            if (t > 0)
                v.push_back(t - 1);
        }
    }
    for (unsigned int year : {1700u, 1800u, 1900u, 2000u, 2004u, 2100u, 2400u, 30800u}) {
        FILETIME march;
        SYSTEMTIME first = Fields(year, 3, 1);
        if (CalendarJoin(&first, &march)) {
            uint64_t t = ((uint64_t)march.dwHighDateTime << 32) | march.dwLowDateTime;
            for (uint64_t back : {(uint64_t)1, kDay - 1, kDay, kDay + 1, 2 * kDay})
                v.push_back(t - back);
        }
    }
    Sequence random = {20211015};
    for (int k = 0; k < 100000; k++)
        v.push_back(random.Next());
    for (int k = 0; k < 100000; k++)
        v.push_back(random.Next() >> 1);
    return v;
}

// SYSTEMTIMEs: every field at and beyond its limits, every day 0..32 of
// every month of common, leap and century years, and random records whose
// fields crowd around the limits; wDayOfWeek random, as it is ignored.
std::vector<SYSTEMTIME> SystemTimes()
{
    std::vector<SYSTEMTIME> v;
    const unsigned int years[] = {0, 1, 1600, 1601, 1602, 1700, 1900, 1999, 2000, 2001, 2004,
                                  2100, 2400, 9999, 30000, 30826, 30827, 30828, 30829, 32767,
                                  32768, 60056, 65535};
    for (unsigned int y : years)
        for (unsigned int mo = 0; mo <= 13; mo++)
            for (unsigned int d = 0; d <= 32; d++)
                v.push_back(Fields(y, mo, d, 12, 30, 30, 500, 3));
    for (unsigned int h : {0u, 23u, 24u, 65535u})
        for (unsigned int mi : {0u, 59u, 60u, 65535u})
            for (unsigned int s : {0u, 59u, 60u, 65535u})
                for (unsigned int ms : {0u, 999u, 1000u, 65535u})
                    v.push_back(Fields(2021, 6, 15, h, mi, s, ms, 9));
    v.push_back(Fields(30827, 12, 31, 23, 59, 59, 999));
    v.push_back(Fields(30828, 9, 14, 2, 48, 5, 477));
    v.push_back(Fields(30828, 9, 14, 2, 48, 5, 478));
    Sequence random = {16010101};
    auto pick = [&random](std::initializer_list<unsigned int> edges, unsigned int span) {
        if (random.Below(4) == 0) {
            unsigned int k = random.Below((unsigned int)edges.size());
            return *(edges.begin() + k);
        }
        return random.Below(span);
    };
    for (int k = 0; k < 200000; k++) {
        unsigned int y = random.Below(3) == 0 ? pick({1600, 1601, 30827, 30828, 65535}, 65536)
                                              : 1601 + random.Below(29300);
        v.push_back(Fields(y, pick({0, 1, 12, 13}, 14), pick({0, 1, 28, 29, 30, 31, 32}, 33),
                           pick({23, 24}, 25), pick({59, 60}, 61), pick({59, 60}, 61),
                           pick({999, 1000, 65535}, 1001), random.Below(65536)));
    }
    return v;
}

#ifdef _WIN32

// What Wine takes and Windows refuses: 29 February of a common year and the
// years 30828 to 32767 (Wine keeps the year in a signed 16-bit field and
// checks no upper end), the other fields being valid.
bool WineTakesWhatWindowsRefuses(const SYSTEMTIME& t)
{
    bool rest = t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wHour <= 23 &&
                t.wMinute <= 59 && t.wSecond <= 59 && t.wMilliseconds <= 999;
    if (!rest || t.wYear < 1601 || t.wYear > 32767)
        return false;
    bool leapDay = t.wMonth == 2 && t.wDay == 29 && !CalendarIsLeapYear(t.wYear);
    bool dayFits = leapDay || t.wDay <= CalendarMonthLength(t.wYear, t.wMonth);
    return dayFits && (leapDay || t.wYear > 30827);
}

TEST(Calendar, SplitAgreesWithKernel32)
{
    size_t compared = 0;
    for (uint64_t ticks : FileTimes()) {
        FILETIME in = FileTimeOf(ticks);
        SYSTEMTIME ours, theirs;
        std::memset(&ours, 0xAB, sizeof ours);
        std::memset(&theirs, 0xAB, sizeof theirs);
        BOOL a = CalendarSplit(&in, &ours);
        BOOL b = FileTimeToSystemTime(&in, &theirs);
        ASSERT_EQ(a != 0, b != 0) << "ticks " << ticks;
        ASSERT_TRUE(Same(ours, theirs)) << "ticks " << ticks << ": " << Show(ours) << " against "
                                        << Show(theirs);
        compared++;
    }
    EXPECT_GT(compared, 200000u);
}

TEST(Calendar, JoinAgreesWithKernel32)
{
    size_t compared = 0, valid = 0;
    for (const SYSTEMTIME& t : SystemTimes()) {
        if (WineTakesWhatWindowsRefuses(t))
            continue;  // the test below
        FILETIME ours = {0xDEADBEEF, 0xDEADBEEF}, theirs = {0xDEADBEEF, 0xDEADBEEF};
        BOOL a = CalendarJoin(&t, &ours);
        BOOL b = SystemTimeToFileTime(&t, &theirs);
        ASSERT_EQ(a != 0, b != 0) << Show(t);
        ASSERT_EQ(ours.dwLowDateTime, theirs.dwLowDateTime) << Show(t);
        ASSERT_EQ(ours.dwHighDateTime, theirs.dwHighDateTime) << Show(t);
        compared++;
        valid += a != 0;
    }
    // Both kinds are well represented.
    EXPECT_GT(valid, 50000u);
    EXPECT_GT(compared - valid, 50000u);
}

TEST(Calendar, RefusesWhatWindowsDocumentsAsInvalidWhereWineIsLenient)
{
    size_t seen = 0, wineTakes = 0;
    for (const SYSTEMTIME& t : SystemTimes()) {
        if (!WineTakesWhatWindowsRefuses(t))
            continue;
        FILETIME ours = {0xDEADBEEF, 0xDEADBEEF}, theirs;
        EXPECT_FALSE(CalendarJoin(&t, &ours)) << Show(t);
        EXPECT_EQ(ours.dwLowDateTime, 0xDEADBEEFu);
        wineTakes += SystemTimeToFileTime(&t, &theirs) != 0;
        seen++;
    }
    EXPECT_GT(seen, 100u);
    printf("Wine takes %zu of the %zu records that Windows refuses\n", wineTakes, seen);
}

#else

TEST(Calendar, SplitAgreesWithGmtime)
{
    size_t valid = 0;
    for (uint64_t ticks : FileTimes()) {
        FILETIME in = FileTimeOf(ticks);
        SYSTEMTIME ours;
        std::memset(&ours, 0xAB, sizeof ours);
        SYSTEMTIME untouched = ours;
        BOOL ok = CalendarSplit(&in, &ours);
        if (ticks >> 63) {
            ASSERT_FALSE(ok) << "ticks " << ticks;
            ASSERT_TRUE(Same(ours, untouched)) << "ticks " << ticks;
            continue;
        }
        ASSERT_TRUE(ok) << "ticks " << ticks;
        time_t t = (time_t)((int64_t)(ticks / 10000000) - (int64_t)(kEpochTicks / 10000000));
        struct tm parts;
        ASSERT_NE(gmtime_r(&t, &parts), nullptr);
        SYSTEMTIME expected = Fields((unsigned int)(parts.tm_year + 1900), parts.tm_mon + 1,
                                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                                     (unsigned int)(ticks / 10000 % 1000), parts.tm_wday);
        ASSERT_TRUE(Same(ours, expected)) << "ticks " << ticks << ": " << Show(ours)
                                          << " against " << Show(expected);
        valid++;
    }
    EXPECT_GT(valid, 100000u);
}

TEST(Calendar, JoinAgreesWithTimegmInTheWindowsRanges)
{
    size_t valid = 0, refused = 0;
    for (const SYSTEMTIME& t : SystemTimes()) {
        // Valid: within the documented ranges, and a day that timegm does
        // not move into the next month.
        bool inRange = t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 &&
                       t.wDay >= 1 && t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59 &&
                       t.wMilliseconds <= 999;
        struct tm parts = {};
        parts.tm_year = t.wYear - 1900;
        parts.tm_mon = t.wMonth - 1;
        parts.tm_mday = t.wDay;
        parts.tm_hour = t.wHour;
        parts.tm_min = t.wMinute;
        parts.tm_sec = t.wSecond;
        int64_t seconds = inRange ? (int64_t)timegm(&parts) : 0;
        bool isValid = inRange && parts.tm_mday == t.wDay && parts.tm_mon == t.wMonth - 1;
        FILETIME ours = {0xDEADBEEF, 0xDEADBEEF};
        BOOL ok = CalendarJoin(&t, &ours);
        ASSERT_EQ(ok != 0, isValid) << Show(t);
        if (!isValid) {
            ASSERT_EQ(ours.dwLowDateTime, 0xDEADBEEFu) << Show(t);
            ASSERT_EQ(ours.dwHighDateTime, 0xDEADBEEFu) << Show(t);
            refused++;
            continue;
        }
        uint64_t expected = (uint64_t)(seconds + (int64_t)(kEpochTicks / 10000000)) * 10000000 +
                            t.wMilliseconds * 10000ULL;
        ASSERT_EQ(((uint64_t)ours.dwHighDateTime << 32) | ours.dwLowDateTime, expected) << Show(t);
        valid++;
    }
    EXPECT_GT(valid, 50000u);
    EXPECT_GT(refused, 50000u);
}

#endif

// Split then join gives the FILETIME back without its ticks below the
// millisecond, for every valid one; the ends of the documented range.
TEST(Calendar, SplitThenJoinDropsOnlyTheTicksBelowAMillisecond)
{
    for (uint64_t ticks : FileTimes()) {
        if (ticks >> 63)
            continue;
        FILETIME in = FileTimeOf(ticks), back;
        SYSTEMTIME parts;
        ASSERT_TRUE(CalendarSplit(&in, &parts));
        if (parts.wYear > 30827)
            continue;  // splits, but lies beyond the years a join takes
        ASSERT_TRUE(CalendarJoin(&parts, &back)) << Show(parts);
        ASSERT_EQ(((uint64_t)back.dwHighDateTime << 32) | back.dwLowDateTime,
                  ticks / 10000 * 10000);
    }
    SYSTEMTIME first;
    FILETIME zero = FileTimeOf(0), last = FileTimeOf(0x7FFFFFFFFFFFFFFFULL);
    ASSERT_TRUE(CalendarSplit(&zero, &first));
    EXPECT_TRUE(Same(first, Fields(1601, 1, 1, 0, 0, 0, 0, 1)));  // a Monday
    ASSERT_TRUE(CalendarSplit(&last, &first));
    EXPECT_TRUE(Same(first, Fields(30828, 9, 14, 2, 48, 5, 477, 4)));
}

}  // namespace
