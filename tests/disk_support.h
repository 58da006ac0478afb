// What the tests of the file plug-ins share: the disk by UTF-16 names on
// every tier (temporary folders, files, trees, read-only state, handles),
// file times and the time zone as the system itself reports them, and the
// fixture of the time plug-ins. The expected answers are made with the
// system's own calls, never with the plug-ins' code.
#ifndef VANTREL_DISK_SUPPORT_H
#define VANTREL_DISK_SUPPORT_H

#include "test_support.h"

#include "../host/loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace disk {

// ---- names ----------------------------------------------------------------

#ifdef _WIN32
constexpr char16_t kSep = u'\\';
#else
constexpr char16_t kSep = u'/';
#endif

// Greek, CJK and a character outside the Basic Multilingual Plane.
inline const std::u16string kWideLeaf = u"\u03bb\u4e2d\U0001F600";

// UTF-8 as the plug-ins show names: an unpaired surrogate becomes U+FFFD, so
// the result is always valid UTF-8.
inline std::string Utf8(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned long cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | (cp >> 6));
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | (cp >> 12));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | (cp >> 18));
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Valid UTF-8 only (names the system gave back, keys of a Tree).
inline std::u16string Utf16(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        unsigned long cp = extra == 0   ? b
                           : extra == 1 ? (b & 0x1F)
                           : extra == 2 ? (b & 0x0F)
                                        : (b & 0x07);
        for (int k = 1; k <= extra && i + k < s.size(); k++)
            cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3F);
        i += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += (char16_t)(0xD800 | (cp >> 10));
            out += (char16_t)(0xDC00 | (cp & 0x3FF));
        } else {
            out += (char16_t)cp;
        }
    }
    return out;
}

// The name as the system's own calls take it.
#ifdef _WIN32
inline std::wstring Os(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }
#else
inline std::string Os(const std::u16string& path) { return Utf8(path); }
#endif

// ---- files and folders ----------------------------------------------------

namespace detail {
inline bool Write(const std::u16string& path, const std::string& data, bool replace)
{
#ifdef _WIN32
    HANDLE h = CreateFileW(Os(path).c_str(), GENERIC_WRITE, 0, nullptr,
                           replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = data.empty() || (WriteFile(h, data.data(), (DWORD)data.size(), &written, nullptr) &&
                               written == data.size());
    return CloseHandle(h) && ok;
#else
    int fd = open(Os(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL),
                  0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, data.data(), data.size()) == (ssize_t)data.size();
    return close(fd) == 0 && ok;
#endif
}
}  // namespace detail

// A file of exactly `data`, made or replaced.
inline bool WriteBytes(const std::u16string& path, const std::string& data)
{
    return detail::Write(path, data, true);
}

// A new file of `data`; false when the name exists already.
inline bool MakeNewFile(const std::u16string& path, const std::string& data)
{
    return detail::Write(path, data, false);
}

// The contents of a file; false when it cannot be read.
inline bool ReadBytes(const std::u16string& path, std::string* data)
{
    data->clear();
    char buffer[4096];
#ifdef _WIN32
    HANDLE h = CreateFileW(Os(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD got = 0;
    BOOL ok;
    while ((ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr)) && got > 0)
        data->append(buffer, got);
    CloseHandle(h);
    return ok != 0;
#else
    int fd = open(Os(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        data->append(buffer, (size_t)got);
    close(fd);
    return got == 0;
#endif
}

inline bool MakeFolder(const std::u16string& path)
{
#ifdef _WIN32
    return CreateDirectoryW(Os(path).c_str(), nullptr) != 0;
#else
    return mkdir(Os(path).c_str(), 0755) == 0;
#endif
}

inline bool IsFolder(const std::u16string& path)
{
#ifdef _WIN32
    DWORD a = GetFileAttributesW(Os(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat st;
    return stat(Os(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

// Removes one file or empty folder, read-only or not.
inline void RemoveEntry(const std::u16string& path)
{
#ifdef _WIN32
    std::wstring p = Os(path);
    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(p.c_str()))
        RemoveDirectoryW(p.c_str());
#else
    std::string p = Os(path);
    if (unlink(p.c_str()) != 0)
        rmdir(p.c_str());
#endif
}

namespace detail {
#ifdef _WIN32
inline void RemoveTree(const std::wstring& p)
{
    DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(p.c_str());
        return;
    }
    // A link to a folder goes as itself; what it points to stays.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((p + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::wstring leaf = found.cFileName;
                if (leaf != L"." && leaf != L"..")
                    RemoveTree(p + L"\\" + leaf);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    RemoveDirectoryW(p.c_str());
}
#else
inline void RemoveTree(const std::string& p)
{
    struct stat st;
    if (lstat(p.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        unlink(p.c_str());
        return;
    }
    chmod(p.c_str(), 0755);
    std::vector<std::string> leaves;
    if (DIR* d = opendir(p.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                leaves.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string& leaf : leaves)
        RemoveTree(p + "/" + leaf);
    rmdir(p.c_str());
}
#endif
}  // namespace detail

// Removes a test's own folder with everything in it ("" is nothing).
inline void RemoveTree(const std::u16string& path)
{
    if (!path.empty())
        detail::RemoveTree(Os(path));
}

// A new, empty folder "vantrel-TAG-..." of the test's own under `base`, or
// under the system's temporary folder; "" when none can be made.
inline std::u16string NewTempFolder(const char* tag, const std::u16string& base = u"")
{
#ifdef _WIN32
    std::wstring root = Os(base);
    if (root.empty()) {
        wchar_t buffer[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH, buffer);
        if (n == 0 || n > MAX_PATH)
            return u"";
        root.assign(buffer, n);
    }
    if (root.back() != L'\\')
        root += L'\\';
    for (unsigned attempt = 0; attempt < 1000; attempt++) {
        std::wstring name = root + L"vantrel-";
        for (const char* p = tag; *p; ++p)
            name += (wchar_t)*p;
        name += L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(name.c_str(), nullptr))
            return std::u16string(name.begin(), name.end());
    }
    return u"";
#else
    std::string root = Os(base);
    if (root.empty()) {
        const char* tmp = getenv("TMPDIR");
        root = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = root + "/vantrel-" + tag + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr)
        return u"";
    return Utf16(buffer.data());
#endif
}

// The folder of a tmpfs (/dev/shm, Z:\dev\shm under Wine), a file system of
// its own that holds every FILETIME; "" when there is none.
inline std::u16string TmpfsRoot()
{
#ifdef _WIN32
    const std::u16string root = u"Z:\\dev\\shm";
#else
    const std::u16string root = u"/dev/shm";
#endif
    return IsFolder(root) ? root : u"";
}

// Every entry under a folder, by its path relative to it ('/' between
// parts): a file by its contents, a folder as "<folder>", a link as
// "<link>" and its target.
typedef std::map<std::string, std::string> Tree;

namespace detail {
inline void AddTree(const std::u16string& folder, const std::string& prefix, Tree* tree)
{
#ifdef _WIN32
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((Os(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring w = found.cFileName;
        if (w == L"." || w == L"..")
            continue;
        std::u16string leaf(w.begin(), w.end());
        std::string key = prefix + Utf8(leaf);
        std::u16string path = folder + kSep + leaf;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            (*tree)[key] = "<folder>";
            AddTree(path, key + "/", tree);
        } else {
            std::string data;
            (*tree)[key] = ReadBytes(path, &data) ? data : "<unreadable>";
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
#else
    std::vector<std::string> leaves;
    if (DIR* d = opendir(Os(folder).c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                leaves.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string& leaf : leaves) {
        std::string key = prefix + leaf;
        std::u16string path = folder + kSep + Utf16(leaf);
        struct stat st;
        if (lstat(Os(path).c_str(), &st) != 0) {
            (*tree)[key] = "<vanished>";
        } else if (S_ISDIR(st.st_mode)) {
            (*tree)[key] = "<folder>";
            AddTree(path, key + "/", tree);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(Os(path).c_str(), target, sizeof target);
            (*tree)[key] = "<link>" + std::string(target, n > 0 ? (size_t)n : 0);
        } else {
            std::string data;
            (*tree)[key] = ReadBytes(path, &data) ? data : "<unreadable>";
        }
    }
#endif
}
}  // namespace detail

inline Tree TreeOf(const std::u16string& folder)
{
    Tree tree;
    detail::AddTree(folder, "", &tree);
    return tree;
}

// ---- protection and handles -----------------------------------------------

// Sets or clears the read-only state: the Windows attribute, or every write
// permission bit.
inline bool SetReadOnly(const std::u16string& path, bool readOnly)
{
#ifdef _WIN32
    return SetFileAttributesW(Os(path).c_str(),
                              readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL) != 0;
#else
    return chmod(Os(path).c_str(), readOnly ? 0444 : 0644) == 0;
#endif
}

// Whether this process can open the file for writing (a read-only file can,
// for root and for Wine run as root).
inline bool OpensForWriting(const std::u16string& path)
{
#ifdef _WIN32
    HANDLE h = CreateFileW(Os(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
#else
    int fd = open(Os(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
#endif
}

#ifdef _WIN32
// Another handle on the file that lets nobody else open it.
inline HANDLE HoldAlone(const std::u16string& path)
{
    return CreateFileW(Os(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

// The number of open descriptors of this process, natively; -1 when they
// cannot be counted, 0 on Windows (NoHandleLeft asks the file there).
inline int OpenDescriptors()
{
#ifdef _WIN32
    return 0;
#else
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    int n = 0;
    while (readdir(d) != nullptr)
        n++;
    closedir(d);
    return n;
#endif
}

// Whether the plug-in left no handle open on `path`: natively the number of
// open descriptors is what it was (`before`, from OpenDescriptors()); on
// Windows an exclusive open succeeds.
inline bool NoHandleLeft(const std::u16string& path, int before)
{
#ifdef _WIN32
    (void)before;
    HANDLE h = CreateFileW(Os(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
#else
    (void)path;
    return before < 0 || OpenDescriptors() == before;
#endif
}

// ---- the status and text outputs (ChangeLength, MoveEntry) -----------------

struct Outcome {
    double status = std::numeric_limits<double>::quiet_NaN();
    std::u16string text = u"(none)";
};

// The status and text of a call with two outputs, after checking their form.
inline Outcome OutcomeOf(const host::CallResult& r)
{
    Outcome o;
    if (r.raised) {
        ADD_FAILURE() << "raised " << r.id << ": " << r.message;
        return o;
    }
    if (r.outputs.size() != 2 || r.outputs[0] == nullptr || r.outputs[1] == nullptr) {
        ADD_FAILURE() << "two outputs expected";
        return o;
    }
    const mxArray* status = r.outputs[0];
    const mxArray* text = r.outputs[1];
    EXPECT_EQ(mxGetClassID(status), mxDOUBLE_CLASS);
    EXPECT_EQ(mxGetNumberOfElements(status), 1u);
    EXPECT_FALSE(mxIsComplex(status));
    EXPECT_EQ(mxGetClassID(text), mxCHAR_CLASS);
    EXPECT_LE(mxGetM(text), 1u) << "the text is a row";
    o.status = mxGetScalar(status);
    o.text.clear();
    const mxChar* chars = mxGetChars(text);
    for (size_t i = 0; i < mxGetNumberOfElements(text); i++)
        o.text += (char16_t)chars[i];
    return o;
}

// The fixture of ChangeLength and MoveEntry: a temporary folder of the
// test's own, named after the plug-in, removed with all in it at the end.
class FolderTest : public ts::PluginTest {
protected:
    explicit FolderTest(const char* name) : PluginTest(name) {}
    void SetUp() override
    {
        PluginTest::SetUp();
        dir_ = NewTempFolder(name_.c_str());
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
    }
    void TearDown() override
    {
        RemoveTree(dir_);
        PluginTest::TearDown();
    }
    std::u16string dir_;
};

// ---- file times and the time zone (StampRead, StampWrite) -----------------

// 100 ns ticks from 1601 to 1970, per second, per millisecond.
constexpr uint64_t kEpochTicks = 116444736000000000ULL;
constexpr uint64_t kSecond = 10000000ULL;
constexpr uint64_t kMilli = 10000ULL;

// 2000-01-01 00:00:00 UTC, and two dates on either side of a change of the
// European zones: 2021-01-15 12:00 (winter) and 2021-07-15 12:00 (summer) UTC.
constexpr uint64_t k2000 = 125911584000000000ULL;
constexpr uint64_t kWinter = 132551856000000000ULL;
constexpr uint64_t kSummer = 132708240000000000ULL;

// What the build's POSIX services can tell, asked of the build: its portable
// path (VANTREL_PORTABLE_POSIX, what macOS and the BSDs take) reads a birth
// time from the stat record, which Linux's has not; Linux's own calls read it
// with statx.
// Linux's own calls open no FIFO or device at all; the portable path judges
// an entry, then opens its name, and states the window between the two.
#if defined(VANTREL_PORTABLE_POSIX) && defined(__linux__)
constexpr bool kBuildReadsBirthTimes = false;
#else
constexpr bool kBuildReadsBirthTimes = true;
#endif
#if defined(VANTREL_PORTABLE_POSIX) || !defined(__linux__)
constexpr bool kOpensNoFifoEver = false;
#else
constexpr bool kOpensNoFifoEver = true;
#endif

// The times of a file or folder as the system itself reports them:
// creation (zero where the build cannot read it), last access, last write.
// False when they cannot be read.
inline bool OsTimes(const std::u16string& path, uint64_t times[3])
{
#ifdef _WIN32
    HANDLE h = CreateFileW(Os(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILETIME t[3];
    bool ok = GetFileTime(h, &t[0], &t[1], &t[2]) != 0;
    CloseHandle(h);
    for (int k = 0; ok && k < 3; k++)
        times[k] = ((uint64_t)t[k].dwHighDateTime << 32) | t[k].dwLowDateTime;
    return ok;
#else
    struct statx sx;
    if (statx(AT_FDCWD, Os(path).c_str(), AT_STATX_SYNC_AS_STAT,
              STATX_BTIME | STATX_ATIME | STATX_MTIME, &sx) != 0)
        return false;
    const struct statx_timestamp* t[3] = {&sx.stx_btime, &sx.stx_atime, &sx.stx_mtime};
    for (int k = 0; k < 3; k++)
        times[k] = (uint64_t)((int64_t)t[k]->tv_sec * (int64_t)kSecond + (int64_t)kEpochTicks) +
                   t[k]->tv_nsec / 100;
    if (!(sx.stx_mask & STATX_BTIME) || !kBuildReadsBirthTimes)
        times[0] = 0;
    return true;
#endif
}

// Sets the last-access and last-write times (null: unchanged) through the
// system, to the 100 ns.
inline bool OsSetTimes(const std::u16string& path, const uint64_t* access, const uint64_t* write)
{
#ifdef _WIN32
    HANDLE h = CreateFileW(Os(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILETIME a = {(DWORD)(access ? *access : 0), (DWORD)(access ? *access >> 32 : 0)};
    FILETIME w = {(DWORD)(write ? *write : 0), (DWORD)(write ? *write >> 32 : 0)};
    bool ok = SetFileTime(h, nullptr, access ? &a : nullptr, write ? &w : nullptr) != 0;
    CloseHandle(h);
    return ok;
#else
    struct timespec ts[2];
    const uint64_t* values[2] = {access, write};
    for (int k = 0; k < 2; k++) {
        if (values[k] == nullptr) {
            ts[k].tv_sec = 0;
            ts[k].tv_nsec = UTIME_OMIT;
        } else {
            int64_t ticks = (int64_t)*values[k];
            int64_t fromEpoch = ticks - (int64_t)kEpochTicks;
            int64_t sec = fromEpoch / (int64_t)kSecond;
            int64_t rest = fromEpoch % (int64_t)kSecond;
            if (rest < 0) {
                rest += (int64_t)kSecond;
                sec--;
            }
            ts[k].tv_sec = (time_t)sec;
            ts[k].tv_nsec = (long)(rest * 100);
        }
    }
    return utimensat(AT_FDCWD, Os(path).c_str(), ts, 0) == 0;
#endif
}

// Whether the process's zone is Europe/Berlin, and whether daylight saving is
// in force there now. Natively the zone is set per test (ZoneScope); under
// Wine the zone is read once, when the process starts.
#ifdef _WIN32
inline bool ZoneIsBerlin()
{
    TIME_ZONE_INFORMATION zone;
    DWORD id = GetTimeZoneInformation(&zone);
    return id != TIME_ZONE_ID_INVALID && zone.Bias == -60 && zone.DaylightBias == -60 &&
           zone.DaylightDate.wMonth == 3 && zone.StandardDate.wMonth == 10;
}
inline bool SummerTimeNow()
{
    TIME_ZONE_INFORMATION zone;
    return GetTimeZoneInformation(&zone) == TIME_ZONE_ID_DAYLIGHT;
}
inline const char* const kNeedsBerlin =
    "Wine reads the time zone when the process starts: run this test with TZ=Europe/Berlin";
#else
inline bool SummerTimeNow()
{
    time_t now = time(nullptr);
    struct tm parts;
    return localtime_r(&now, &parts) != nullptr && parts.tm_isdst > 0;
}
#endif

// Sets TZ for the life of the scope, natively; restores the previous value.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
#ifndef _WIN32
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
#else
        (void)zone;
#endif
    }
    ~ZoneScope()
    {
#ifndef _WIN32
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
#endif
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// The fixture of the time plug-ins: a temporary folder of the test's own and
// every entry made for the test, removed in reverse order at its end.
class StampTest : public ts::PluginTest {
protected:
    explicit StampTest(const char* name) : PluginTest(name) {}
    void SetUp() override
    {
        PluginTest::SetUp();
        folder_ = NewTempFolder("stamp");
        ASSERT_FALSE(folder_.empty()) << "no temporary folder";
        made_.push_back(folder_);
    }
    void TearDown() override
    {
        for (size_t k = made_.size(); k-- > 0;)
            RemoveEntry(made_[k]);
        PluginTest::TearDown();
    }

    std::u16string Path(const std::u16string& leaf) const { return folder_ + kSep + leaf; }
    // A new file (or folder) in the test's folder, or in `parent`, with its
    // last access and last write set to `access` and `write`.
    std::u16string NewEntry(const std::u16string& leaf, bool folder, uint64_t access,
                            uint64_t write, const std::u16string& parent = u"")
    {
        std::u16string path = (parent.empty() ? folder_ : parent) + kSep + leaf;
        bool made = folder ? MakeFolder(path) : MakeNewFile(path, "stamp");
        EXPECT_TRUE(made) << "cannot make " << Utf8(path);
        if (made)
            made_.push_back(path);
        EXPECT_TRUE(OsSetTimes(path, &access, &write)) << "cannot set the times of " << Utf8(path);
        return path;
    }
    std::u16string NewFile(const std::u16string& leaf = u"f.txt", uint64_t access = kSummer,
                           uint64_t write = kWinter)
    {
        return NewEntry(leaf, false, access, write);
    }
    // A new folder of the test's own under `root`, removed at the end; ""
    // when none can be made.
    std::u16string NewFolderIn(const std::u16string& root)
    {
        std::u16string folder = NewTempFolder("stamp", root);
        if (!folder.empty())
            made_.push_back(folder);
        return folder;
    }
    // The three times as the system reports them.
    std::vector<uint64_t> Os3(const std::u16string& path)
    {
        uint64_t t[3] = {0, 0, 0};
        EXPECT_TRUE(OsTimes(path, t)) << "cannot read the times of " << Utf8(path);
        return {t[0], t[1], t[2]};
    }

    std::u16string folder_;
    std::vector<std::u16string> made_;
};

}  // namespace disk

#endif  // VANTREL_DISK_SUPPORT_H
