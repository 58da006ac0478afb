// The sandbox: making it, walking it, and reading names against it.
#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace fuzz {

std::string g_root;
std::string g_box;
Text g_box16;

namespace {

bool g_bounded = false;
bool g_mounted = false;  // g_root is a tmpfs of this process's own

// Every worker of a campaign (-fork, -jobs) mounts a tmpfs of its own on its
// folder, in a mount namespace of its own: one worker's grown files then
// cannot starve another's reset, which would abort on a harmless input.
bool MountOwn(const std::string& dir)
{
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("vantrel-fuzz", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                 "size=64m,nr_inodes=4096,mode=0755") == 0;
}

// A file time as ticks of 100 ns since 1601, as a FILETIME counts them;
// unsigned, so that a time no FILETIME holds wraps instead of overflowing.
uint64_t Ticks(const struct timespec& t)
{
    return ((uint64_t)(int64_t)t.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)t.tv_nsec / 100;
}

void Walk(const std::string& path, const std::string& rel, Tree& tree)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    Entry e;
    e.mode = st.st_mode & 07777;
    e.size = S_ISDIR(st.st_mode) ? 0 : (int64_t)st.st_size;
    e.atime = Ticks(st.st_atim);
    e.mtime = Ticks(st.st_mtim);
    if (S_ISREG(st.st_mode)) {
        e.type = 'f';
        // O_NOATIME: reading must not change what the next call compares.
        int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
        if (fd < 0)
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::string buf(std::min<size_t>((size_t)st.st_size, kContentLimit), '\0');
            ssize_t n = buf.empty() ? 0 : pread(fd, &buf[0], buf.size(), 0);
            buf.resize(n > 0 ? (size_t)n : 0);
            e.content = buf;
            close(fd);
        }
    } else if (S_ISDIR(st.st_mode)) {
        e.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
        e.type = 'l';
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        e.link.assign(target, n > 0 ? (size_t)n : 0);
    } else if (S_ISFIFO(st.st_mode)) {
        e.type = 'p';
    }
    tree[rel] = e;
    if (e.type != 'd')
        return;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOATIME | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* d = readdir(dir))
        if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0)
            names.push_back(d->d_name);
    closedir(dir);
    for (const std::string& n : names)
        Walk(path + "/" + n, rel.empty() ? n : rel + "/" + n, tree);
}

bool WriteFile(const std::string& path, const std::string& content, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, content.data(), content.size()) == (ssize_t)content.size();
    close(fd);
    return ok && chmod(path.c_str(), mode) == 0;
}

void RemoveChildren(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(dir + "/" + e->d_name);
    closedir(d);
    for (const std::string& p : names) {
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            chmod(p.c_str(), 0755);
            RemoveChildren(p);
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }
}

// The file-system path of a wide name as the POSIX services would form it
// (the units up to the first NUL; a lone surrogate for a stray byte is that
// byte); false when the name holds another lone surrogate.
bool BytePath(const Text& name, std::string* out)
{
    std::string s;
    for (size_t i = 0; i < name.size() && name[i] != 0; i++) {
        unsigned long cp = name[i];
        if (cp >= 0xDC80 && cp <= 0xDCFF) {
            s.push_back((char)(cp & 0xFF));
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            return false;
        }
        if (cp < 0x80) {
            s.push_back((char)cp);
        } else if (cp < 0x800) {
            s.push_back((char)(0xC0 | (cp >> 6)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back((char)(0xE0 | (cp >> 12)));
            s.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            s.push_back((char)(0xF0 | (cp >> 18)));
            s.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
    *out = s;
    return true;
}

// The lexical fold of a byte path against the sandbox; the sandbox holds no
// link to a folder, so this is where the kernel's walk ends too.
std::string FoldBytes(const std::string& path)
{
    Text wide;
    std::string full = path.empty() || path[0] != '/' ? g_box + "/" + path : path;
    for (unsigned char c : full)
        wide.push_back((char16_t)c);
    Text folded = Fold(wide);
    std::string out;
    for (char16_t c : folded)
        out.push_back((char)c);
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool Within(const std::string& s, const std::string& within)
{
    std::string folded = FoldBytes(s);
    return folded.size() > within.size() && folded.compare(0, within.size() + 1, within + "/") == 0;
}

// The key of a path below or at the root; false outside it.
bool KeyOf(const std::string& path, std::string* key)
{
    if (path == g_root) {
        *key = "";
        return true;
    }
    if (path.compare(0, g_root.size() + 1, g_root + "/") != 0)
        return false;
    *key = path.substr(g_root.size() + 1);
    return true;
}

}  // namespace

// Read up to its first NUL and read whole without its NULs. A lone low
// surrogate counts as its low byte (it may stand for a byte); every other
// unit that is not ASCII stands for bytes that are neither '/' nor '.',
// whatever the services make of it. The check of each function takes the
// same root, so that every name let through leads to an entry it sees.
bool StaysInside(const mxArray* name)
{
    if (!IsChar(name))
        return true;
    std::string prefix, whole;
    bool nul = false;
    for (char16_t u : TextOf(name)) {
        char c = u < 0x80 ? (char)u : u >= 0xDC00 && u <= 0xDCFF ? (char)(u & 0xFF) : '\x80';
        if (u == 0) {
            nul = true;
            continue;
        }
        whole.push_back(c);
        if (!nul)
            prefix.push_back(c);
    }
    return Within(prefix, g_root) && Within(whole, g_root);
}

bool Target(const mxArray* name, std::string* key)
{
    std::string path;
    if (!IsChar(name) || HasNul(name) || !BytePath(TextOf(name), &path) || path.empty())
        return false;
    if (path[0] != '/')
        path = g_box + "/" + path;
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr && KeyOf(real, key);
}

bool Named(const mxArray* name, std::string* key)
{
    std::string path;
    if (!IsChar(name) || HasNul(name) || !BytePath(TextOf(name), &path) || path.empty())
        return false;
    return KeyOf(FoldBytes(path), key);
}

bool Bounded() { return g_bounded; }

std::string KeyOfBox() { return g_box.substr(g_root.size() + 1); }

bool MakeSandbox()
{
    const char* bounded = getenv("VANTREL_FUZZ_SANDBOX");
    const char* tmp = getenv("TMPDIR");
    g_bounded = bounded != nullptr && *bounded != 0;
    std::string base = g_bounded ? bounded : tmp != nullptr ? tmp : "/tmp";
    std::string pattern = base + "/vantrel-fuzz.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) {
        perror(("plugin_fuzz: mkdtemp in " + base).c_str());
        return false;
    }
    g_root = buf.data();
    if (g_bounded) {
        g_mounted = MountOwn(g_root);
        if (!g_mounted)
            perror(("plugin_fuzz: a tmpfs of this process's own on " + g_root).c_str());
        g_bounded = g_mounted;
    }
    g_box = g_root + "/a/b/box";
    for (char c : g_box)
        g_box16.push_back((char16_t)(unsigned char)c);
    ResetSandbox();
    return true;
}

void RemoveSandbox()
{
    if (!g_root.empty()) {
        RemoveChildren(g_root);
        if (g_mounted && umount2(g_root.c_str(), MNT_DETACH) == 0)
            g_mounted = false;
        rmdir(g_root.c_str());
    }
}

Tree Snapshot()
{
    Tree t;
    Walk(g_root, "", t);
    return t;
}

std::string Diff(const Tree& want, const Tree& got, bool times,
                 const std::set<std::string>& touched, const std::string& skipTimes)
{
    for (const auto& w : want) {
        auto g = got.find(w.first);
        if (g == got.end())
            return "'" + w.first + "' is gone";
        const Entry &a = w.second, &b = g->second;
        if (a.type != b.type || a.mode != b.mode || a.link != b.link)
            return "'" + w.first + "' changed its type, mode or link";
        if (a.size != b.size)
            return "'" + w.first + "' has " + std::to_string(b.size) + " bytes, expected " +
                   std::to_string(a.size);
        if (a.content != b.content)
            return "'" + w.first + "' changed its content";
        // A link's own times change whenever a walk follows it. Any reader
        // of an entry changes its access time, so a call answers only for
        // those of the entries its names lead to.
        if (!times || a.type == 'l' || w.first == skipTimes)
            continue;
        if (a.mtime != b.mtime)
            return "'" + w.first + "' changed its write time";
        if (touched.count(w.first) != 0 && a.atime != b.atime)
            return "'" + w.first + "' changed its access time";
    }
    for (const auto& g : got)
        if (want.count(g.first) == 0)
            return "'" + g.first + "' appeared";
    return "";
}

// The folders above the box are part of the tree, so that ".." and "../.."
// from the box lead to entries whose changes are seen.
void ResetSandbox()
{
    RemoveChildren(g_root);
    const std::string b = g_box + "/";
    std::string pattern;
    for (int i = 0; i < 300; i++)
        pattern.push_back((char)(i * 7));
    bool ok =
        mkdir((g_root + "/a").c_str(), 0755) == 0 && mkdir((g_root + "/a/b").c_str(), 0755) == 0 &&
        mkdir(g_box.c_str(), 0755) == 0 && WriteFile(b + "f0", "", 0644) &&
        WriteFile(b + "f1.txt", "hello\n", 0644) && WriteFile(b + "\xCE\xBB.bin", pattern, 0644) &&
        WriteFile(b + "ro", "ro", 0444) && WriteFile(b + "caf\xE9.txt", "latin-1 name", 0644) &&
        mkdir((b + "dir").c_str(), 0755) == 0 && WriteFile(b + "dir/inner", "inner", 0644) &&
        mkdir((b + "empty").c_str(), 0755) == 0 && symlink("f1.txt", (b + "link").c_str()) == 0 &&
        symlink("missing", (b + "dangle").c_str()) == 0 && mkfifo((b + "fifo").c_str(), 0644) == 0;
    // Fixed times, so that a change shows whatever the clock does.
    const char* timed[] = {"",         "f0",  "f1.txt", "\xCE\xBB.bin", "ro", "caf\xE9.txt",
                           "dir",      "dir/inner", "empty", "fifo", "..", "../.."};
    for (const char* t : timed) {
        struct timespec ts[2] = {{1500000000, 123456700}, {1600000000, 765432100}};
        ok = ok && utimensat(AT_FDCWD, (b + t).c_str(), ts, 0) == 0;
    }
    Require(ok, "the sandbox cannot be made in " + g_root);
}

}  // namespace fuzz
