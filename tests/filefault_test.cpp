// The file functions on file systems that misbehave, through the stand-in
// host: a full disk and one without free inodes, a read-only mount, folders
// another user may not search or write, FIFOs, sockets and devices handed in
// as file names, dangling and looping links, moves from one file system to
// another, and entries replaced between calls and during them. Every case
// reads the disk afterwards (names, types, sizes, contents, free space), so
// that no answer can hide a damaged or lost file.
//
// The small file systems are tmpfs mounts of the test's own, in a mount
// namespace of this process's own, so that none outlives it; the second user
// is "nobody", taken by a child process. Where the machine refuses either
// (not root, no such user), the case is skipped with the reason.
#include "disk_support.h"
#include "test_support.h"

#include "../host/loader.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kOriginal = "0123456789";
const uint64_t kRaw = 132551856000000000ULL;  // 2021-01-15 12:00 UTC

const char* const kNoSpace = "-3 No space on device.";
const char* const kNotFound = "-2 File not found.";
const char* const kFolder = "-1 Given path is a directory, or file is read-only.";
const char* const kProtected = "-5 File is write protected or in use.";
const char* const kNoSource = "-1 Source is not existing.";
const char* const kDestExists = "-2 Destination is existing already.";
const char* const kDestKept = "-3 Destination is write protected or a folder.";
const char* const kUnknown = "-4 Unknown problem.";
const char* const kMissFile = "error Vantrel:StampRead:MissFile";
const char* const kMissingFile = "error Vantrel:StampWrite:MissingFile";

std::string Errno(const char* what)
{
    return std::string(what) + ": " + strerror(errno);
}

// ---- the disk as it is --------------------------------------------------

// Every entry under a folder by its path relative to it: a file by its
// contents (a long one by its length and a checksum), a folder, a link and
// its target, a FIFO, a socket or a device by its kind. Only regular files
// are opened, so that reading the disk disturbs no FIFO's reader.
typedef std::map<std::string, std::string> Disk;

std::string Contents(const std::string& path)
{
    std::string data;
    return disk::ReadBytes(disk::Utf16(path), &data) ? data : "<unreadable>";
}

std::string Shown(const std::string& data)
{
    if (data.size() <= 4096)
        return data;
    uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : data)
        hash = (hash ^ c) * 1099511628211ULL;
    return "<" + std::to_string(data.size()) + " bytes, fnv " + std::to_string(hash) + ">";
}

void AddEntries(const std::string& folder, const std::string& prefix, Disk* out)
{
    std::vector<std::string> leaves;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                leaves.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string& leaf : leaves) {
        std::string path = folder + "/" + leaf, key = prefix + leaf;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            (*out)[key] = "<vanished>";
        } else if (S_ISDIR(st.st_mode)) {
            (*out)[key] = "<folder>";
            AddEntries(path, key + "/", out);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            (*out)[key] = "<link>" + std::string(target, n > 0 ? (size_t)n : 0);
        } else if (S_ISFIFO(st.st_mode)) {
            (*out)[key] = "<fifo>";
        } else if (S_ISSOCK(st.st_mode)) {
            (*out)[key] = "<socket>";
        } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            (*out)[key] = "<device>";
        } else {
            (*out)[key] = Shown(Contents(path));
        }
    }
}

Disk DiskOf(const std::string& folder)
{
    Disk out;
    AddEntries(folder, "", &out);
    return out;
}

bool Write(const std::string& path, const std::string& data)
{
    return disk::WriteBytes(disk::Utf16(path), data);
}

// `n` bytes that differ from block to block, so that a copy put together
// in the wrong order shows.
std::string Pattern(size_t n)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i++)
        out[i] = (char)('a' + (i * 7 + i / 4096) % 26);
    return out;
}

uint64_t FreeBlocks(const std::string& folder)
{
    struct statvfs s;
    return statvfs(folder.c_str(), &s) == 0 ? (uint64_t)s.f_bfree : UINT64_MAX;
}

int64_t WriteTimeNs(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}

// ---- mounts of the tests' own -------------------------------------------

// A mount namespace of this process's own, made once, so that every mount
// below vanishes with the process however it ends; false with the reason
// when the machine refuses.
bool OwnMountNamespace(std::string* why)
{
    static int state = 0;
    static std::string reason;
    if (state == 0) {
        if (geteuid() != 0)
            reason = "not root: no file system of the test's own can be mounted";
        else if (unshare(CLONE_NEWNS) != 0)
            reason = Errno("unshare(CLONE_NEWNS) refused");
        else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            reason = Errno("mount --make-rprivate / refused");
        state = reason.empty() ? 1 : -1;
    }
    *why = reason;
    return state == 1;
}

// A FIFO reader that has not seen a writer yet. A writer that opens and
// closes the FIFO ends the reader's stream: poll then reports it.
struct Reader {
    int fd = -1;
    bool Open(const std::string& fifo)
    {
        fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0;
    }
    bool Disturbed() const
    {
        struct pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 0) != 0;
    }
    void Close()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

// ---- the fixture --------------------------------------------------------

class FileFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* names[] = {"ChangeLength", "MoveEntry", "StampRead", "StampWrite",
                               "Absolutize"};
        for (const char* name : names) {
            std::string error;
            host::Plugin* p = host::Load(ts::PluginPath(name), &error);
            ASSERT_NE(p, nullptr) << error;
            plugins_[name] = p;
        }
        host::CheckOpenHandles(true);
        dir_ = disk::Utf8(disk::NewTempFolder("faults"));
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        // Searchable by the second user, writable by the owner only.
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        for (size_t k = mounts_.size(); k-- > 0;)
            umount2(mounts_[k].c_str(), MNT_DETACH);
        for (const std::string& folder : elsewhere_)
            disk::RemoveTree(disk::Utf16(folder));
        disk::RemoveTree(disk::Utf16(dir_));
        host::Release();
        for (auto& p : plugins_)
            host::Unload(p.second);
    }

    std::string In(const std::string& leaf) const { return dir_ + "/" + leaf; }

    // A new folder in the test's folder with a tmpfs of `options` mounted on
    // it; "" with the reason in `why_` when the machine refuses.
    std::string NewMount(const std::string& leaf, const std::string& options)
    {
        if (!OwnMountNamespace(&why_))
            return "";
        std::string at = In(leaf);
        if (mkdir(at.c_str(), 0755) != 0) {
            why_ = Errno("mkdir");
            return "";
        }
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_ = Errno(("mount -t tmpfs -o " + options).c_str());
            rmdir(at.c_str());
            return "";
        }
        mounts_.push_back(at);
        return at;
    }

    // A new folder in the test's folder with an ext4 of `mebibytes` mounted
    // on it, from an image of the test's own on a loop device; "" with the
    // reason in `why_` when the machine has no mkfs.ext4 or refuses the mount.
    std::string NewExt4Mount(const std::string& leaf, int mebibytes)
    {
        if (!OwnMountNamespace(&why_))
            return "";
        const std::string image = In(leaf + ".img"), at = In(leaf);
        int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool sized = fd >= 0 && ftruncate(fd, (off_t)mebibytes << 20) == 0;
        if (fd >= 0)
            close(fd);
        if (!sized || mkdir(at.c_str(), 0755) != 0) {
            why_ = Errno("the ext4 image or its mount point");
            return "";
        }
        // The child processes share this process's mount namespace.
        const std::string command = "PATH=\"$PATH:/usr/sbin:/sbin\"; mkfs.ext4 -q -F -b 4096 '" + image +
                                    "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + at +
                                    "' >/dev/null 2>&1";
        if (system(command.c_str()) != 0) {
            why_ = "no ext4 on a loop device here (mkfs.ext4 missing or the loop mount refused)";
            rmdir(at.c_str());
            return "";
        }
        mounts_.push_back(at);
        return at;
    }

    // The answer of a call in one line: "status text" for the status
    // functions, "ok" for a time function that returned, "error ID" for any
    // call that raised; each fault the host found follows.
    std::string Call(const char* plugin, int nlhs, const std::vector<const mxArray*>& inputs)
    {
        host::CallResult r = host::Call(plugins_[plugin], nlhs, inputs);
        std::ostringstream out;
        if (r.raised) {
            out << "error " << r.id;
        } else if (nlhs == 2) {
            const mxArray* status = r.outputs.size() == 2 ? r.outputs[0] : nullptr;
            const mxArray* text = r.outputs.size() == 2 ? r.outputs[1] : nullptr;
            if (status == nullptr || text == nullptr || !mxIsDouble(status) || !mxIsChar(text)) {
                out << "(not a status and a text)";
            } else {
                out << mxGetScalar(status);
                std::u16string t;
                const mxChar* chars = mxGetChars(text);
                for (size_t i = 0; i < mxGetNumberOfElements(text); i++)
                    t += (char16_t)chars[i];
                if (!t.empty())
                    out << " " << disk::Utf8(t);
            }
        } else {
            out << "ok";
        }
        for (const std::string& fault : r.faults)
            out << " FAULT: " << fault;
        host::Release();
        return out.str();
    }
    const mxArray* Name(const std::string& path) { return in.Text(disk::Utf16(path)); }
    std::string Change(const std::string& path, double bytes, const char* mode = "set")
    {
        return Call("ChangeLength", 2, {Name(path), in.Scalar(bytes), in.Text(mode)});
    }
    std::string Move(const std::string& source, const std::string& dest, const char* mode = "")
    {
        return Call("MoveEntry", 2, {Name(source), Name(dest), in.Text(mode)});
    }
    // The last-write time, raw.
    std::string Read(const std::string& path)
    {
        return Call("StampRead", 1, {Name(path), in.Text("n"), in.Text("w")});
    }
    std::string Stamp(const std::string& path, uint64_t raw = kRaw)
    {
        return Call("StampWrite", 0,
                    {Name(path), in.Text("w"), in.Make<uint64_t>(mxUINT64_CLASS, {raw}, 1, 1),
                     in.Text("n")});
    }

    // One call of a table, its answer expected.
    struct Row {
        const char* label;
        std::function<std::string()> call;
        std::string answer;
    };

    // Runs `rows` in a child process as the user "nobody" and returns their
    // answers in order; false with the reason in `why_` when the machine has
    // no second user for it.
    bool AnswersAsNobody(const std::vector<Row>& rows, std::vector<std::string>* answers)
    {
        if (geteuid() != 0) {
            why_ = "not root: no second user can be taken";
            return false;
        }
        struct passwd* user = getpwnam("nobody");
        if (user == nullptr) {
            why_ = "no user 'nobody' here";
            return false;
        }
        uid_t uid = user->pw_uid;
        gid_t gid = user->pw_gid;
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            why_ = Errno("pipe");
            return false;
        }
        fflush(nullptr);
        pid_t child = fork();
        if (child < 0) {
            why_ = Errno("fork");
            return false;
        }
        if (child == 0) {
            close(pipeFds[0]);
            std::string out;
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
                out = "cannot become nobody\n";
            } else {
                for (const Row& row : rows)
                    out += row.call() + "\n";
            }
            ssize_t written = write(pipeFds[1], out.data(), out.size());
            _exit(written == (ssize_t)out.size() ? 0 : 1);
        }
        close(pipeFds[1]);
        std::string got;
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            got.append(buffer, (size_t)n);
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child as nobody";
        std::istringstream lines(got);
        std::string line;
        answers->clear();
        while (std::getline(lines, line))
            answers->push_back(line);
        return true;
    }

    // Fills the file system of `folder` with `leaf` until no block is left.
    void Fill(const std::string& folder, const std::string& leaf)
    {
        int fd = open((folder + "/" + leaf).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << Errno("open the filler");
        const std::string chunk(65536, 'F');
        for (size_t size = chunk.size(); size > 0; size /= 2)
            while (write(fd, chunk.data(), size) == (ssize_t)size) {
            }
        close(fd);
        ASSERT_EQ(FreeBlocks(folder), 0u) << "the file system is not full";
    }

    ts::Arrays in;
    std::map<std::string, host::Plugin*> plugins_;
    std::string dir_;
    std::vector<std::string> mounts_;
    std::vector<std::string> elsewhere_;  // folders of the test's own outside dir_
    std::string why_;
};

// ---- a full disk --------------------------------------------------------

// Growing a file on a full disk is refused with -3, and the file keeps its
// length and contents, with no block taken. Cutting still works, and so
// does growing within the block the file has already.
TEST_F(FileFaults, GrowingOnAFullDisk)
{
    std::string full = NewMount("full", "size=256k");
    if (full.empty())
        GTEST_SKIP() << why_;
    const std::string data = full + "/data.bin";
    ASSERT_TRUE(Write(data, kOriginal));
    ASSERT_NO_FATAL_FAILURE(Fill(full, "filler"));
    const std::string filler = DiskOf(full)["filler"];
    struct Case {
        const char* label;
        double bytes;
        const char* mode;
        std::string answer, after;
    } cases[] = {
        {"set 1 MiB", 1 << 20, "set", kNoSpace, kOriginal},
        {"set one block beyond the file's", 8192, "set", kNoSpace, kOriginal},
        {"move +64 KiB", 65536, "move", kNoSpace, kOriginal},
        {"move +1 MiB", 1 << 20, "m", kNoSpace, kOriginal},
        {"within the file's own block", 4096, "set", "0", kOriginal + std::string(4086, '\0')},
        {"move 0", 0, "move", "0", kOriginal},
        {"cut to 4", 4, "set", "0", "0123"},
        {"empty", 0, "set", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Write(data, kOriginal));
        uint64_t free = FreeBlocks(full);
        EXPECT_EQ(Change(data, c.bytes, c.mode), c.answer);
        EXPECT_EQ(DiskOf(full), (Disk{{"data.bin", c.after}, {"filler", filler}}));
        if (c.answer != "0") {
            EXPECT_EQ(FreeBlocks(full), free) << "a refused growth takes no block";
        }
    }
    // The times need no block.
    EXPECT_EQ(Stamp(data), "ok");
    EXPECT_EQ(Read(data), "ok");
}

// A growth that the file system allocates in part before it runs out (ext4
// does; tmpfs undoes a failed allocation by itself) is refused with -3, and
// what the allocation took is given back: the file keeps its length,
// contents and blocks, and the disk its free space.
TEST_F(FileFaults, GrowthThatFailsPartWayGivesBackWhatItTook)
{
    for (const char* mode : {"set", "move"}) {
        SCOPED_TRACE(mode);
        // A new file system each time: blocks freed on ext4 come back only when
        // its journal commits, and a second allocation meanwhile would spread
        // over more extents than the inode holds (an index block stays).
        std::string disk = NewExt4Mount(std::string("ext4-") + mode, 8);
        if (disk.empty())
            GTEST_SKIP() << why_;
        const std::string data = disk + "/data.bin";
        ASSERT_TRUE(Write(data, kOriginal));
        struct stat before, after;
        ASSERT_EQ(stat(data.c_str(), &before), 0);
        uint64_t free = FreeBlocks(disk);
        EXPECT_EQ(Change(data, 64 << 20, mode), kNoSpace);
        ASSERT_EQ(stat(data.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_blocks, before.st_blocks) << "blocks of the failed allocation kept";
        EXPECT_EQ(FreeBlocks(disk), free);
        EXPECT_EQ(DiskOf(disk)["data.bin"], kOriginal);
    }
}

// A move onto a full disk that needs blocks there fails and loses nothing:
// the source stays whole, no partial copy is left. What needs no block (a
// rename within the disk, an empty file) still moves. A disk without free
// inodes refuses even an empty file.
TEST_F(FileFaults, MovingOntoAFullDisk)
{
    std::string full = NewMount("full", "size=256k");
    if (full.empty())
        GTEST_SKIP() << why_;
    std::string local = In("local");
    ASSERT_EQ(mkdir(local.c_str(), 0755), 0);
    const std::string big = Pattern(100000);
    ASSERT_TRUE(Write(local + "/big.bin", big));
    ASSERT_TRUE(Write(local + "/empty.bin", ""));
    ASSERT_TRUE(Write(full + "/small.txt", "small"));
    ASSERT_TRUE(Write(full + "/here.txt", "here"));
    ASSERT_NO_FATAL_FAILURE(Fill(full, "filler"));
    const std::string filler = DiskOf(full)["filler"];
    const uint64_t free = FreeBlocks(full);

    EXPECT_EQ(Move(local + "/big.bin", full + "/big.bin"), kUnknown);
    EXPECT_EQ(DiskOf(local), (Disk{{"big.bin", Shown(big)}, {"empty.bin", ""}}));
    EXPECT_EQ(DiskOf(full), (Disk{{"filler", filler}, {"here.txt", "here"}, {"small.txt", "small"}}));
    EXPECT_EQ(FreeBlocks(full), free) << "no partial copy left";

    // Forced: the destination goes first (as asked), the copy still does not
    // fit; the source keeps its name and contents.
    EXPECT_EQ(Move(local + "/big.bin", full + "/small.txt", "f"), kUnknown);
    EXPECT_EQ(DiskOf(local), (Disk{{"big.bin", Shown(big)}, {"empty.bin", ""}}));
    EXPECT_EQ(DiskOf(full), (Disk{{"filler", filler}, {"here.txt", "here"}}));

    EXPECT_EQ(Move(full + "/here.txt", full + "/there.txt"), "1") << "a rename needs no block";
    EXPECT_EQ(Move(local + "/empty.bin", full + "/empty.bin"), "1") << "an empty file needs none";
    EXPECT_EQ(DiskOf(local), (Disk{{"big.bin", Shown(big)}}));
    EXPECT_EQ(DiskOf(full), (Disk{{"empty.bin", ""}, {"filler", filler}, {"there.txt", "here"}}));

    std::string noInodes = NewMount("noinodes", "size=256k,nr_inodes=2");
    if (noInodes.empty())
        GTEST_SKIP() << why_;
    ASSERT_TRUE(Write(noInodes + "/only.txt", "only"));
    ASSERT_TRUE(Write(local + "/empty.bin", ""));
    ASSERT_FALSE(Write(noInodes + "/probe", "")) << "the file system has inodes left";
    EXPECT_EQ(Move(local + "/empty.bin", noInodes + "/empty.bin"), kUnknown);
    ASSERT_EQ(symlink("nowhere", (local + "/link").c_str()), 0);
    EXPECT_EQ(Move(local + "/link", noInodes + "/link"), kUnknown);
    EXPECT_EQ(DiskOf(local), (Disk{{"big.bin", Shown(big)}, {"empty.bin", ""}, {"link", "<link>nowhere"}}));
    EXPECT_EQ(DiskOf(noInodes), (Disk{{"only.txt", "only"}}));
}

// ---- read-only folders --------------------------------------------------

// A read-only mount refuses every change, and each function says so in its
// own terms; nothing changes on either file system, not even a time.
TEST_F(FileFaults, ReadOnlyMount)
{
    std::string ro = NewMount("ro", "size=256k");
    if (ro.empty())
        GTEST_SKIP() << why_;
    ASSERT_TRUE(Write(ro + "/a.txt", "first"));
    ASSERT_TRUE(Write(ro + "/b.txt", "second"));
    ASSERT_EQ(mkdir((ro + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(Write(In("local.txt"), "local"));
    ASSERT_EQ(mount("tmpfs", ro.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << Errno("remount read-only");
    const Disk roBefore = DiskOf(ro), localBefore = DiskOf(dir_);
    const int64_t aTime = WriteTimeNs(ro + "/a.txt"), subTime = WriteTimeNs(ro + "/sub");

    const Row rows[] = {
        {"ChangeLength set", [&] { return Change(ro + "/a.txt", 0); }, kProtected},
        {"ChangeLength move", [&] { return Change(ro + "/a.txt", 5, "move"); }, kProtected},
        {"ChangeLength of a folder", [&] { return Change(ro + "/sub", 0); }, kFolder},
        {"StampWrite", [&] { return Stamp(ro + "/a.txt"); }, kMissingFile},
        {"StampRead", [&] { return Read(ro + "/a.txt"); }, "ok"},
        {"a rename", [&] { return Move(ro + "/a.txt", ro + "/c.txt"); }, kUnknown},
        {"onto an existing name", [&] { return Move(ro + "/a.txt", ro + "/b.txt"); }, kDestExists},
        {"onto it, forced", [&] { return Move(ro + "/a.txt", ro + "/b.txt", "f"); }, kDestKept},
        {"out to another disk", [&] { return Move(ro + "/a.txt", In("a.txt")); }, kUnknown},
        {"in from another disk", [&] { return Move(In("local.txt"), ro + "/local.txt"); }, kUnknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.call(), row.answer);
        EXPECT_EQ(DiskOf(ro), roBefore);
        EXPECT_EQ(DiskOf(dir_), localBefore);
        EXPECT_EQ(WriteTimeNs(ro + "/a.txt"), aTime);
        EXPECT_EQ(WriteTimeNs(ro + "/sub"), subTime);
    }
}

// As another user: a folder without search permission hides what is in it
// (the entries count as missing), and a folder without write permission
// keeps its entries where they are. Nothing changes on the disk.
TEST_F(FileFaults, FoldersAnotherUserMayNotSearchOrWrite)
{
    const std::string closed = In("closed"), shut = In("shut"), mine = In("mine");
    ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(shut.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(mine.c_str(), 0777), 0);
    ASSERT_EQ(chmod(mine.c_str(), 0777), 0);  // whatever the umask
    ASSERT_TRUE(Write(closed + "/f.txt", "hidden"));
    ASSERT_EQ(mkdir((closed + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(Write(shut + "/g.txt", "kept"));
    ASSERT_TRUE(Write(mine + "/m.txt", "mine"));
    ASSERT_EQ(chmod((mine + "/m.txt").c_str(), 0666), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0700), 0);  // no search for others
    const Disk before = DiskOf(dir_);
    const int64_t fTime = WriteTimeNs(closed + "/f.txt"), gTime = WriteTimeNs(shut + "/g.txt");

    const std::vector<Row> rows = {
        {"StampRead in a closed folder", [&] { return Read(closed + "/f.txt"); }, kMissFile},
        {"StampWrite in a closed folder", [&] { return Stamp(closed + "/f.txt"); }, kMissingFile},
        {"ChangeLength in a closed folder", [&] { return Change(closed + "/f.txt", 0); }, kNotFound},
        {"ChangeLength of a folder in it", [&] { return Change(closed + "/sub", 0); }, kNotFound},
        {"a move out of a closed folder", [&] { return Move(closed + "/f.txt", mine + "/f.txt"); },
         kNoSource},
        {"a move into a closed folder", [&] { return Move(mine + "/m.txt", closed + "/m.txt"); },
         kUnknown},
        {"StampRead of another's file", [&] { return Read(shut + "/g.txt"); }, "ok"},
        {"StampWrite of another's file", [&] { return Stamp(shut + "/g.txt"); }, kMissingFile},
        {"ChangeLength of another's file", [&] { return Change(shut + "/g.txt", 0); }, kProtected},
        // Writing is granted by the permissions, setting a time only to the
        // owner.
        {"ChangeLength of another's writable file", [&] { return Change(mine + "/m.txt", 4); },
         "0"},
        {"StampWrite of another's writable file", [&] { return Stamp(mine + "/m.txt"); },
         "error Vantrel:StampWrite:SetTimeFailed"},
        {"a rename in a folder without write permission",
         [&] { return Move(shut + "/g.txt", shut + "/h.txt"); }, kUnknown},
        {"a move out of it", [&] { return Move(shut + "/g.txt", mine + "/g.txt"); }, kUnknown},
        {"a forced move onto its file", [&] { return Move(mine + "/m.txt", shut + "/g.txt", "f"); },
         kDestKept},
    };
    std::vector<std::string> answers;
    if (!AnswersAsNobody(rows, &answers))
        GTEST_SKIP() << why_;
    ASSERT_EQ(answers.size(), rows.size()) << (answers.empty() ? "" : answers[0]);
    for (size_t k = 0; k < rows.size(); k++)
        EXPECT_EQ(answers[k], rows[k].answer) << rows[k].label;
    EXPECT_EQ(DiskOf(dir_), before);
    EXPECT_EQ(WriteTimeNs(closed + "/f.txt"), fTime);
    EXPECT_EQ(WriteTimeNs(shut + "/g.txt"), gTime);
}

// A folder whose times the caller may not set (on a read-only mount, or
// another user's) does not open for writing, as on Windows, where such an
// open is refused: StampWrite answers as for a file it cannot open, and the
// times stay. Its owner and the super-user may set them, whatever its
// write permission.
TEST_F(FileFaults, FolderWhoseTimesCannotBeSet)
{
    std::string ro = NewMount("ro", "size=64k");
    if (ro.empty())
        GTEST_SKIP() << why_;
    ASSERT_EQ(mkdir((ro + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mount("tmpfs", ro.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << Errno("remount read-only");
    const std::string shut = In("shut");
    ASSERT_EQ(mkdir(shut.c_str(), 0755), 0);
    const int64_t subTime = WriteTimeNs(ro + "/sub"), shutTime = WriteTimeNs(shut);
    const int64_t roTime = WriteTimeNs(ro);
    EXPECT_EQ(Stamp(ro + "/sub"), kMissingFile) << "a folder on a read-only mount";
    EXPECT_EQ(Stamp(ro), kMissingFile) << "the read-only mount's own root";
    EXPECT_EQ(WriteTimeNs(ro + "/sub"), subTime);
    EXPECT_EQ(WriteTimeNs(ro), roTime);

    // The owner may set the times of a folder it may not write, and a
    // privileged caller those of anyone's folder.
    struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "no user 'nobody' here";
    const std::string own = In("own"), theirs = In("theirs");
    for (const std::string& folder : {own, theirs}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << Errno("chown");
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    std::vector<std::string> answers;
    if (!AnswersAsNobody({{"another's folder", [&] { return Stamp(shut); }, kMissingFile},
                          {"its own folder", [&] { return Stamp(own); }, "ok"}},
                         &answers))
        GTEST_SKIP() << why_;
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], kMissingFile) << "another user's folder";
    EXPECT_EQ(WriteTimeNs(shut), shutTime);
    EXPECT_EQ(answers[1], "ok") << "its own folder, without write permission";
    const int64_t rawNs = ((int64_t)(kRaw / 10000000) - 11644473600LL) * 1000000000;
    EXPECT_EQ(WriteTimeNs(own), rawNs);
    EXPECT_EQ(Stamp(theirs), "ok") << "the super-user, on another's folder";
    EXPECT_EQ(WriteTimeNs(theirs), rawNs);
}

// ---- FIFOs, sockets and devices -----------------------------------------

// An entry that is neither a file nor a folder is never opened for writing:
// a FIFO's reader sees no writer come and go (its stream does not end),
// ChangeLength answers -5 and StampWrite refuses as for a file it cannot
// open, in every mode and through a link. Its times can still be read.
TEST_F(FileFaults, FifosAndSocketsAreNotOpenedForWriting)
{
    const std::string fifo = In("pipe"), lonely = In("lonely"), sock = In("sock");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(mkfifo(lonely.c_str(), 0666), 0);
    ASSERT_EQ(symlink("pipe", In("to-pipe").c_str()), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof address.sun_path);
    memcpy(address.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(bind(listener, (struct sockaddr*)&address, sizeof address), 0) << Errno("bind");
    ASSERT_EQ(listen(listener, 1), 0);
    const Disk before = DiskOf(dir_);

    struct Case {
        const char* label;
        std::string name;
        bool reader;  // a reader waits on the FIFO
    } entries[] = {
        {"a FIFO with a reader", fifo, true},
        {"a link to it", In("to-pipe"), true},
        {"a FIFO without a reader", lonely, false},
        {"a listening socket", sock, false},
    };
    for (const Case& e : entries) {
        const Row rows[] = {
            {"ChangeLength set", [&] { return Change(e.name, 0); }, kProtected},
            {"ChangeLength move", [&] { return Change(e.name, 4, "move"); }, kProtected},
            {"StampWrite", [&] { return Stamp(e.name); }, kMissingFile},
            {"StampRead", [&] { return Read(e.name); }, "ok"},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(e.label) + ": " + row.label);
            Reader reader;
            if (e.reader) {
                ASSERT_TRUE(reader.Open(fifo));
            }
            const int64_t time = WriteTimeNs(e.name);
            EXPECT_EQ(row.call(), row.answer);
            if (e.reader) {
                EXPECT_FALSE(reader.Disturbed()) << "a writer came and went";
            }
            reader.Close();
            EXPECT_EQ(WriteTimeNs(e.name), time);
            EXPECT_EQ(DiskOf(dir_), before);
        }
    }
    close(listener);
}

// A device node of the test's own (the null device): its length cannot be
// set and its times are not to be written through an open for writing.
TEST_F(FileFaults, DevicesAreNotOpenedForWriting)
{
    const std::string node = In("null");
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << Errno("mknod of a character device refused");
    const Disk before = DiskOf(dir_);
    const int64_t time = WriteTimeNs(node);
    EXPECT_EQ(Change(node, 0), kProtected);
    EXPECT_EQ(Change(node, 10, "move"), kProtected);
    EXPECT_EQ(Stamp(node), kMissingFile);
    EXPECT_EQ(Read(node), "ok");
    EXPECT_EQ(WriteTimeNs(node), time);
    EXPECT_EQ(DiskOf(dir_), before);
}

// ---- a program being run ------------------------------------------------

// A program being run refuses writers (ETXTBSY), as Windows refuses to open
// a running program for writing: ChangeLength answers -5 and StampWrite as
// for a file it cannot open, though the permissions alone would let both
// write. The program file is untouched.
TEST_F(FileFaults, ProgramBeingRun)
{
    const std::string program = In("prog");
    std::string image;
    ASSERT_TRUE(disk::ReadBytes(u"/bin/sleep", &image)) << "no /bin/sleep to run";
    ASSERT_TRUE(Write(program, image));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0) << Errno("fork");
    if (child == 0) {
        execl(program.c_str(), "prog", "30", (char*)nullptr);
        _exit(127);
    }
    // Running once an open for writing is refused; it may take a moment.
    bool running = false;
    for (int k = 0; k < 200 && !running; k++) {
        int fd = open(program.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        running = fd < 0 && errno == ETXTBSY;
        if (!running && waitpid(child, nullptr, WNOHANG) == child) {
            child = -1;
            break;
        }
        if (!running)
            usleep(10000);
    }
    if (!running) {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        GTEST_SKIP() << "the program copied to the temporary folder cannot be run there";
    }
    const Disk before = DiskOf(dir_);
    const int64_t time = WriteTimeNs(program);
    EXPECT_EQ(Change(program, 0), kProtected);
    EXPECT_EQ(Change(program, 4096, "move"), kProtected);
    EXPECT_EQ(Stamp(program), kMissingFile);
    EXPECT_EQ(Read(program), "ok");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(DiskOf(dir_), before);
    EXPECT_EQ(WriteTimeNs(program), time);
}

// ---- links --------------------------------------------------------------

// A link whose target is missing, a chain ending in nothing, a loop and a
// link into a missing folder: the file functions follow them, find no file
// and make none; MoveEntry takes each as the entry it is.
TEST_F(FileFaults, DanglingAndLoopingLinks)
{
    ASSERT_EQ(mkdir(In("sub").c_str(), 0755), 0);
    ASSERT_TRUE(Write(In("a.txt"), "first"));
    const struct {
        const char* leaf;
        const char* target;
    } links[] = {{"dangling", "nowhere.bin"},
                 {"chain", "dangling"},
                 {"loop", "loop"},
                 {"deep", "sub/missing/x.bin"},
                 {"to-sub", "sub"}};
    for (const auto& l : links)
        ASSERT_EQ(symlink(l.target, In(l.leaf).c_str()), 0) << l.leaf;
    const Disk before = DiskOf(dir_);

    std::vector<Row> rows;
    for (const char* leaf : {"dangling", "chain", "loop", "deep"}) {
        std::string link = In(leaf);
        rows.push_back({leaf, [=] { return Change(link, 4); }, kProtected});
        rows.push_back({leaf, [=] { return Change(link, 4, "move"); }, kProtected});
        rows.push_back({leaf, [=] { return Read(link); }, kMissFile});
        rows.push_back({leaf, [=] { return Stamp(link); }, kMissingFile});
        rows.push_back({leaf, [=] { return Move(In("a.txt"), link); }, kDestExists});
    }
    rows.push_back({"to-sub", [&] { return Change(In("to-sub"), 0); }, kFolder});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.call(), row.answer);
        EXPECT_EQ(DiskOf(dir_), before) << "nothing made or lost";
    }

    // Each moves as itself, its target text unchanged.
    EXPECT_EQ(Move(In("loop"), In("sub/loop")), "1");
    EXPECT_EQ(Move(In("deep"), In("sub/deep")), "1");
    Disk after = before;
    after.erase("loop");
    after.erase("deep");
    after["sub/loop"] = "<link>loop";
    after["sub/deep"] = "<link>sub/missing/x.bin";
    EXPECT_EQ(DiskOf(dir_), after);
}

// ---- moves across file systems ------------------------------------------

// From a tmpfs to the work disk: what moves arrives whole (contents,
// permissions, last-write time) and leaves its old name; what cannot move
// stays whole where it was, with nothing left at the destination.
TEST_F(FileFaults, MovesFromATmpfsToTheWorkDiskLoseNothing)
{
    std::string there = NewMount("tmp", "size=8m");
    if (there.empty()) {
        // Without a mount of its own, the system's tmpfs does as well.
        std::u16string shm = disk::TmpfsRoot();
        there = shm.empty() ? "" : disk::Utf8(disk::NewTempFolder("faults", shm));
        if (there.empty())
            GTEST_SKIP() << why_ << ", and there is no tmpfs at hand";
        elsewhere_.push_back(there);
    }
    const std::string here = In("here");
    ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
    struct stat a, b;
    ASSERT_EQ(stat(there.c_str(), &a), 0);
    ASSERT_EQ(stat(here.c_str(), &b), 0);
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "the temporary folder is on the tmpfs too";

    const std::string big = Pattern((1 << 20) + 7);  // many copy buffers, and a tail
    ASSERT_TRUE(Write(there + "/big.bin", big));
    ASSERT_EQ(chmod((there + "/big.bin").c_str(), 0640), 0);
    ASSERT_TRUE(Write(there + "/empty.bin", ""));
    ASSERT_TRUE(Write(there + "/locked.bin", "locked"));
    ASSERT_EQ(chmod((there + "/locked.bin").c_str(), 0444), 0);
    ASSERT_TRUE(Write(there + "/again.txt", "again"));
    ASSERT_EQ(mkdir((there + "/folder").c_str(), 0755), 0);
    ASSERT_TRUE(Write(there + "/folder/inner.txt", "inner"));
    ASSERT_EQ(mkfifo((there + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere", (there + "/link").c_str()), 0);
    ASSERT_TRUE(Write(here + "/again.txt", "old"));
    const int64_t bigTime = WriteTimeNs(there + "/big.bin");

    EXPECT_EQ(Move(there + "/big.bin", here + "/big.bin"), "1");
    EXPECT_EQ(Move(there + "/empty.bin", here + "/empty.bin"), "1");
    EXPECT_EQ(Move(there + "/locked.bin", here + "/locked.bin"), "1");
    EXPECT_EQ(Move(there + "/link", here + "/link"), "1");
    EXPECT_EQ(Move(there + "/again.txt", here + "/again.txt"), kDestExists);
    EXPECT_EQ(Move(there + "/folder", here + "/folder"), kUnknown);
    EXPECT_EQ(Move(there + "/pipe", here + "/pipe"), kUnknown);
    EXPECT_EQ(DiskOf(there), (Disk{{"again.txt", "again"},
                                   {"folder", "<folder>"},
                                   {"folder/inner.txt", "inner"},
                                   {"pipe", "<fifo>"}}));
    EXPECT_EQ(DiskOf(here), (Disk{{"again.txt", "old"},
                                  {"big.bin", Shown(big)},
                                  {"empty.bin", ""},
                                  {"link", "<link>nowhere"},
                                  {"locked.bin", "locked"}}));
    struct stat st;
    ASSERT_EQ(stat((here + "/big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(WriteTimeNs(here + "/big.bin"), bigTime);
    ASSERT_EQ(stat((here + "/locked.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);

    EXPECT_EQ(Move(there + "/again.txt", here + "/again.txt", "f"), "1");
    EXPECT_EQ(Contents(here + "/again.txt"), "again");
    EXPECT_EQ(DiskOf(there).count("again.txt"), 0u);
}

// ---- one file system reached twice, two that look alike ---------------

// A forced move from one spelling of a file to another of the same file, its
// folder reached twice through a bind mount: rename(2) refuses across the
// two mounts, and removing Dest would remove the file, its only name. Refused
// with -3, and the file stays.
TEST_F(FileFaults, ForcedMoveOntoTheSameFileThroughABindMount)
{
    if (!OwnMountNamespace(&why_))
        GTEST_SKIP() << why_;
#if defined(VANTREL_PORTABLE_POSIX) || !defined(__linux__)
    // The portable rename makes a new hard link, which the kernel refuses for
    // the existing name before it looks at the mounts; the rename then finds
    // the two names to be one entry, with nothing to do.
    const bool oneEntry = true;
#else
    const bool oneEntry = false;
#endif
    const std::string real = In("real"), alias = In("alias");
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(alias.c_str(), 0755), 0);
    ASSERT_EQ(mount(real.c_str(), alias.c_str(), nullptr, MS_BIND, nullptr), 0)
        << Errno("mount --bind");
    mounts_.push_back(alias);
    ASSERT_TRUE(Write(real + "/only.txt", "only"));
    struct Case {
        const char* label;
        std::string source, dest;
        const char* mode;
        const char* answer;
    } cases[] = {
        {"forced, real to alias", real + "/only.txt", alias + "/only.txt", "f",
         oneEntry ? "1" : kDestKept},
        {"forced, alias to real", alias + "/only.txt", real + "/only.txt", "F",
         oneEntry ? "1" : kDestKept},
        {"not forced", real + "/only.txt", alias + "/only.txt", "", oneEntry ? "1" : kDestExists},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Move(c.source, c.dest, c.mode), c.answer) << c.label;
        EXPECT_EQ(DiskOf(real), (Disk{{"only.txt", "only"}})) << c.label;
    }
}

// Two fresh tmpfs mounts number their first files alike: files on two file
// systems with one inode number are two files. A forced move of a link to the
// one onto the other replaces it, and the file the link leads to stays.
TEST_F(FileFaults, FilesOfTwoFileSystemsWithOneInodeNumber)
{
    const std::string one = NewMount("one", "size=256k"), two = NewMount("two", "size=256k");
    if (one.empty() || two.empty())
        GTEST_SKIP() << why_;
    ASSERT_TRUE(Write(one + "/f.txt", "one"));
    ASSERT_TRUE(Write(two + "/g.txt", "two"));
    struct stat a, b;
    ASSERT_EQ(stat((one + "/f.txt").c_str(), &a), 0);
    ASSERT_EQ(stat((two + "/g.txt").c_str(), &b), 0);
    ASSERT_NE(a.st_dev, b.st_dev);
    if (a.st_ino != b.st_ino)
        GTEST_SKIP() << "the first files of two fresh tmpfs mounts have inode numbers "
                     << a.st_ino << " and " << b.st_ino << " here";
    ASSERT_EQ(symlink((one + "/f.txt").c_str(), (two + "/lnk").c_str()), 0);
    EXPECT_EQ(Move(two + "/lnk", two + "/g.txt", "f"), "1");
    EXPECT_EQ(DiskOf(two), (Disk{{"g.txt", "<link>" + one + "/f.txt"}}));
    EXPECT_EQ(DiskOf(one), (Disk{{"f.txt", "one"}}));
}

// ---- entries replaced ---------------------------------------------------

// One name, its entry replaced between calls by one of another kind: each
// call answers for the entry there now, and nothing of the one before is
// remembered.
TEST_F(FileFaults, EntryReplacedBetweenCalls)
{
    const std::string name = In("e");
    const std::string fifo = In("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    auto replaceBy = [&](const char* kind) {
        disk::RemoveTree(disk::Utf16(name));
        std::string k = kind;
        if (k == "file")
            return Write(name, kOriginal);
        if (k == "folder")
            return mkdir(name.c_str(), 0755) == 0;
        if (k == "fifo")
            return link(fifo.c_str(), name.c_str()) == 0;
        if (k == "link")
            return symlink("nowhere", name.c_str()) == 0;
        // Another file put over the name in one step, as an editor saves.
        return Write(In("new"), "abc") && rename(In("new").c_str(), name.c_str()) == 0;
    };
    struct Case {
        const char* kind;
        std::function<std::string()> call;
        std::string answer, after;
    } cases[] = {
        {"file", [&] { return Change(name, 4); }, "0", "0123"},
        {"folder", [&] { return Change(name, 4); }, kFolder, "<folder>"},
        {"file", [&] { return Change(name, 2, "move"); }, "0", kOriginal + std::string(2, '\0')},
        {"fifo", [&] { return Change(name, 4); }, kProtected, "<fifo>"},
        {"file", [&] { return Stamp(name); }, "ok", kOriginal},
        {"link", [&] { return Stamp(name); }, kMissingFile, "<link>nowhere"},
        {"folder", [&] { return Stamp(name); }, "ok", "<folder>"},
        {"fifo", [&] { return Stamp(name); }, kMissingFile, "<fifo>"},
        {"file", [&] { return Move(name, In("moved")); }, "1", kOriginal},
        {"renamed over", [&] { return Change(name, 1, "move"); }, "0", std::string("abc\0", 4)},
        {"link", [&] { return Change(name, 4); }, kProtected, "<link>nowhere"},
        {"file", [&] { return Read(name); }, "ok", kOriginal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        disk::RemoveTree(disk::Utf16(In("moved")));
        ASSERT_TRUE(replaceBy(c.kind));
        Reader reader;
        ASSERT_TRUE(reader.Open(fifo));
        EXPECT_EQ(c.call(), c.answer);
        Disk d = DiskOf(dir_);
        EXPECT_EQ(d.count("e") ? d["e"] : d["moved"], c.after);
        EXPECT_FALSE(reader.Disturbed()) << "a writer came and went";
        reader.Close();
    }

    // The times read are those of the entry there now.
    ASSERT_TRUE(replaceBy("file"));
    EXPECT_EQ(Stamp(name, kRaw), "ok");
    ASSERT_TRUE(replaceBy("renamed over"));
    EXPECT_EQ(Stamp(name, kRaw + 10000000), "ok");
    host::CallResult r =
        host::Call(plugins_["StampRead"], 1, {Name(name), in.Text("n"), in.Text("w")});
    ASSERT_FALSE(r.raised) << r.message;
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_EQ(*(const uint64_t*)mxGetData(r.outputs[0]), kRaw + 10000000);
    host::Release();

    // The current folder changed between calls.
    const std::string other = In("other");
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    std::string answers[2];
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(chdir(k == 0 ? dir_.c_str() : other.c_str()), 0);
        r = host::Call(plugins_["Absolutize"], 1, {in.Text("f.txt")});
        ASSERT_FALSE(r.raised) << r.message;
        std::u16string path;
        for (size_t i = 0; i < mxGetNumberOfElements(r.outputs[0]); i++)
            path += (char16_t)mxGetChars(r.outputs[0])[i];
        answers[k] = disk::Utf8(path);
        host::Release();
    }
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(answers[0], In("f.txt"));
    EXPECT_EQ(answers[1], other + "/f.txt");
}

// The name switches between a file and a FIFO while the calls run: a
// function that looks at the entry and then opens the name may open the FIFO
// that came between. No call may wait for a reader, none may touch the FIFO
// (its times stay), none may end a reader's stream, and every answer is the
// one for a file or the one for a FIFO. Where the build judges an entry
// before opening its name (the portable path), a FIFO with a reader may see
// a writer come and go in that window, which the help states: that check
// alone is skipped there.
TEST_F(FileFaults, EntryReplacedDuringCalls)
{
    const std::string name = In("target"), fifo = In("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const int64_t fifoTime = WriteTimeNs(fifo);
    for (bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "a FIFO with a reader" : "a FIFO without a reader");
        const bool watchReader = withReader && disk::kOpensNoFifoEver;
        ASSERT_TRUE(Write(name, kOriginal));
        Reader reader;
        if (withReader) {
            ASSERT_TRUE(reader.Open(fifo));
        }
        std::atomic<bool> stop(false);
        std::atomic<long> swaps(0);
        // The swapper opens files of its own while the calls run.
        host::CheckOpenHandles(false);
        std::thread swapper([&] {
            const std::string fifoLink = In("fifo.tmp"), file = In("file.tmp");
            while (!stop.load()) {
                if (link(fifo.c_str(), fifoLink.c_str()) == 0)
                    rename(fifoLink.c_str(), name.c_str());
                if (Write(file, kOriginal))
                    rename(file.c_str(), name.c_str());
                swaps++;
            }
        });
        std::map<std::string, int> seen;
        const int kCalls = 20000;
        for (int k = 0; k < kCalls && !(watchReader && reader.Disturbed()); k++) {
            std::string answer = k % 2 == 0 ? Change(name, 0) : Stamp(name);
            seen[answer]++;
        }
        stop = true;
        swapper.join();
        if (watchReader) {
            EXPECT_FALSE(reader.Disturbed()) << "a writer came and went";
        }
        reader.Close();
        EXPECT_EQ(WriteTimeNs(fifo), fifoTime) << "a call set the FIFO's times";
        for (const auto& s : seen) {
            bool known = s.first == "0" || s.first == kProtected || s.first == "ok" ||
                         s.first == kMissingFile;
            EXPECT_TRUE(known) << s.first << " (" << s.second << " times)";
        }
        EXPECT_GT(swaps.load(), 0);
        EXPECT_EQ(DiskOf(dir_).count("target"), 1u);
    }
    if (!disk::kOpensNoFifoEver)
        GTEST_SKIP() << "whether a FIFO's reader sees a writer come and go is not checked: this "
                        "build judges an entry, then opens its name, and a FIFO put there between "
                        "the two may be opened (the window its help states)";
}

}  // namespace

#else  // _WIN32

// Mounts, FIFOs, device nodes and a second user are POSIX matters; the
// Windows tier's file faults are in the tests of each function.
TEST(FileFaults, PosixOnly)
{
    GTEST_SKIP() << "tmpfs mounts, FIFOs, device nodes and a second user exist on POSIX hosts only";
}

#endif  // _WIN32
