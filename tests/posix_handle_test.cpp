// The POSIX services' handle for writing where /proc is missing (a chroot, a
// container without it). With Linux's calls the handle holds its file by an
// O_PATH descriptor, and writing then needs the name the file was opened by:
// whatever has come to stand at that name since is not the file judged at
// the open, and must not be written in its place. The portable path holds
// the file open for writing from the start. Windows holds the file itself,
// so the cases run natively only. /proc is hidden by an empty file system
// mounted over it in a mount namespace of a child process, where the system
// allows one.
#include "disk_support.h"

#include "../gateway/win_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#endif

namespace {

struct Case {
    const char* what;
    int64_t length;  // the length asked of a file of 10 bytes
    bool swapped;    // another file of 10 bytes put at the name after the open
};

const Case kCases[] = {
    {"shrink", 3, false},
    {"grow", 20, false},
    {"shrink after another file came to the name", 3, true},
    {"grow after another file came to the name", 20, true},
};

#ifndef _WIN32

// What the child saw; plain, as it crosses a pipe.
struct Seen {
    bool hidden;          // whether /proc could be hidden
    bool opened;          // whether the handle opened
    bool ended;           // SetEndOfFile's answer
    long long judged;     // the length of the file opened (moved aside when swapped)
    long long atName;     // the length of whatever stands at the name afterwards
    bool descriptorsKept; // whether the lowest free descriptor is the one before the open
};

long long LengthOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

int LowestFreeDescriptor()
{
    int fd = dup(0);
    if (fd >= 0)
        close(fd);
    return fd;
}

bool HideProc()
{
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, "size=4k") == 0 &&
           access("/proc/self/fd", F_OK) != 0;
}

// In the child: /proc hidden, the file opened, perhaps swapped, its end set.
Seen Run(const std::u16string& folder, const Case& c)
{
    Seen seen = {false, false, false, -1, -1, false};
    seen.hidden = HideProc();
    if (!seen.hidden)
        return seen;
    const std::u16string name = folder + u"/f";
    const std::string path = disk::Os(name), aside = disk::Os(folder + u"/judged");
    const int lowest = LowestFreeDescriptor();
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    seen.opened = h != INVALID_HANDLE_VALUE;
    if (!seen.opened)
        return seen;
    if (c.swapped && (rename(path.c_str(), aside.c_str()) != 0 ||
                      !disk::MakeNewFile(name, "bbbbbbbbbb"))) {
        CloseHandle(h);
        return seen;
    }
    LARGE_INTEGER to;
    to.QuadPart = c.length;
    seen.ended = SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    seen.descriptorsKept = LowestFreeDescriptor() == lowest;
    seen.judged = LengthOf(c.swapped ? aside : path);
    seen.atName = LengthOf(path);
    return seen;
}

// Runs the case in a child of its own, so that the mount namespace and the
// hidden /proc end with it.
bool RunInChild(const std::u16string& folder, const Case& c, Seen* seen)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(fds[0]);
        Seen s = Run(folder, c);
        ssize_t written = write(fds[1], &s, sizeof s);
        _exit(written == (ssize_t)sizeof s ? 0 : 1);
    }
    close(fds[1]);
    ssize_t got = read(fds[0], seen, sizeof *seen);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == (ssize_t)sizeof *seen && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#if defined(VANTREL_PORTABLE_POSIX)
// The file opened for writing at the open is the file written.
const bool kJudgedFileWritten = true;
#else
// Another file at the name is refused, and the judged one is left as it was.
const bool kJudgedFileWritten = false;
#endif

#endif  // !_WIN32

TEST(PosixHandle, WithoutProcOnlyTheFileJudgedIsWritten)
{
#ifdef _WIN32
    GTEST_SKIP() << "the POSIX services' handle; Windows holds the file itself";
#else
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::u16string folder = disk::NewTempFolder("PosixHandle");
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(disk::MakeNewFile(folder + u"/f", "aaaaaaaaaa"));
        Seen seen;
        bool ran = RunInChild(folder, c, &seen);
        disk::RemoveTree(folder);
        ASSERT_TRUE(ran) << "the child reported nothing";
        if (!seen.hidden)
            GTEST_SKIP() << "no mount namespace here, so /proc cannot be hidden";
        ASSERT_TRUE(seen.opened);
        EXPECT_TRUE(seen.descriptorsKept) << "a descriptor was left open";
        if (!c.swapped) {
            EXPECT_TRUE(seen.ended) << "the name is the only way to the file without /proc";
            EXPECT_EQ(seen.atName, c.length);
            continue;
        }
        EXPECT_EQ(seen.atName, 10) << "the file that came to the name was changed";
        EXPECT_EQ(seen.ended, kJudgedFileWritten);
        EXPECT_EQ(seen.judged, kJudgedFileWritten ? c.length : 10);
    }
#endif
}

}  // namespace
