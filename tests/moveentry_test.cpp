// MoveEntry through the stand-in host, on real files in a temporary folder
// of the test's own: the rename, forced replacement, the diagnosis in its
// order, the checks, the outputs and the Failed error. Every case checks
// afterwards the whole folder, names and contents, so that no status can
// hide a lost or damaged file.
#include "test_support.h"

#include "../host/loader.h"

#include <cstdint>
#include <cstdlib>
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

namespace {

// ---- the disk, by UTF-16 names on every tier ------------------------------

#ifdef _WIN32
const char16_t kSep = u'\\';
#else
const char16_t kSep = u'/';
#endif

std::string Utf8(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned long cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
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

#ifndef _WIN32
// Valid UTF-8 only (names the system gave back).
std::u16string Utf16(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        unsigned long cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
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
#endif

#ifdef _WIN32
std::wstring Os(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }
#else
std::string Os(const std::u16string& path) { return Utf8(path); }
#endif

bool WriteBytes(const std::u16string& path, const std::string& data)
{
#ifdef _WIN32
    HANDLE h = CreateFileW(Os(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = data.empty() || (WriteFile(h, data.data(), (DWORD)data.size(), &written, nullptr) &&
                               written == data.size());
    return CloseHandle(h) && ok;
#else
    int fd = open(Os(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, data.data(), data.size()) == (ssize_t)data.size();
    return close(fd) == 0 && ok;
#endif
}

// The contents of a file; false when it cannot be read.
bool ReadBytes(const std::u16string& path, std::string* data)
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

bool MakeFolder(const std::u16string& path)
{
#ifdef _WIN32
    return CreateDirectoryW(Os(path).c_str(), nullptr) != 0;
#else
    return mkdir(Os(path).c_str(), 0755) == 0;
#endif
}

// Removes a test's own folder with everything in it.
#ifdef _WIN32
void RemoveTreeOs(const std::wstring& p)
{
    DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(p.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((p + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::wstring leaf = found.cFileName;
                if (leaf != L"." && leaf != L"..")
                    RemoveTreeOs(p + L"\\" + leaf);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    RemoveDirectoryW(p.c_str());
}
#else
void RemoveTreeOs(const std::string& p)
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
        RemoveTreeOs(p + "/" + leaf);
    rmdir(p.c_str());
}
#endif
void RemoveTree(const std::u16string& path)
{
    if (!path.empty())
        RemoveTreeOs(Os(path));
}

// A new, empty folder of the test's own under the system's temporary folder.
std::u16string NewTempFolder(const char* tag)
{
#ifdef _WIN32
    wchar_t base[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH, base);
    if (n == 0 || n > MAX_PATH)
        return u"";
    for (unsigned attempt = 0; attempt < 1000; attempt++) {
        std::wstring name = std::wstring(base) + L"vantrel-";
        for (const char* p = tag; *p; ++p)
            name += (wchar_t)*p;
        name += L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(name.c_str(), nullptr))
            return std::u16string(name.begin(), name.end());
    }
    return u"";
#else
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-" + tag + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr)
        return u"";
    return Utf16(buffer.data());
#endif
}

// Every entry under `folder`, by its path relative to it ('/' between
// parts): a file by its contents, a folder as "<folder>", a link as
// "<link>" and its target.
void AddTree(const std::u16string& folder, const std::string& prefix,
             std::map<std::string, std::string>* tree)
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

typedef std::map<std::string, std::string> Tree;

Tree TreeOf(const std::u16string& folder)
{
    Tree tree;
    AddTree(folder, "", &tree);
    return tree;
}

// Sets or clears the read-only state: the Windows attribute, or every write
// permission bit.
bool SetReadOnly(const std::u16string& path, bool readOnly)
{
#ifdef _WIN32
    return SetFileAttributesW(Os(path).c_str(),
                              readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL) != 0;
#else
    return chmod(Os(path).c_str(), readOnly ? 0444 : 0644) == 0;
#endif
}

#ifdef _WIN32
// Another handle on the file that lets nobody else open it.
HANDLE HoldAlone(const std::u16string& path)
{
    return CreateFileW(Os(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

// ---- MoveEntry ------------------------------------------------------------

std::u16string TextOf(int status)
{
    switch (status) {
    case 1: return u"";
    case -1: return u"Source is not existing.";
    case -2: return u"Destination is existing already.";
    case -3: return u"Destination is write protected or a folder.";
    case -4: return u"Unknown problem.";
    }
    return u"(no such status)";
}

struct Outcome {
    double status = std::numeric_limits<double>::quiet_NaN();
    std::u16string text = u"(none)";
};

// The status and text of a call with two outputs, after checking their form.
Outcome OutcomeOf(const host::CallResult& r)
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

// One case: the folder before, the call by names under the folder ('/'
// between parts), the status and the folder after.
struct Case {
    const char* label;
    Tree before;
    std::u16string source, dest;
    const char* mode;  // null: two inputs
    int status;
    Tree after;
};

class MoveEntry : public ts::PluginTest {
protected:
    MoveEntry() : PluginTest("MoveEntry") {}
    void SetUp() override
    {
        PluginTest::SetUp();
        dir_ = NewTempFolder("MoveEntry");
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
    }
    void TearDown() override
    {
        RemoveTree(dir_);
        RemoveTree(other_);
        PluginTest::TearDown();
    }
    // The full name of `relative` ('/' between parts) under the folder.
    std::u16string Path(const std::u16string& relative)
    {
        std::u16string out = dir_ + kSep;
        for (char16_t c : relative)
            out += c == u'/' ? kSep : c;
        return out;
    }
    // Makes the folder hold exactly `tree` (files by contents, "<folder>").
    void Lay(const Tree& tree)
    {
        RemoveTree(dir_);
        ASSERT_TRUE(MakeFolder(dir_));
        for (const auto& entry : tree) {
            std::u16string path = Path(Utf16Key(entry.first));
            if (entry.second == "<folder>")
                ASSERT_TRUE(MakeFolder(path)) << entry.first;
            else
                ASSERT_TRUE(WriteBytes(path, entry.second)) << entry.first;
        }
        ASSERT_EQ(TreeOf(dir_), tree);
    }
    // A tree key (UTF-8) as UTF-16.
    static std::u16string Utf16Key(const std::string& key)
    {
        std::u16string out;
        for (size_t i = 0; i < key.size();) {
            unsigned char b = (unsigned char)key[i];
            int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
            unsigned long cp = extra == 0 ? b
                             : extra == 1 ? (b & 0x1F)
                             : extra == 2 ? (b & 0x0F)
                                          : (b & 0x07);
            for (int k = 1; k <= extra && i + k < key.size(); k++)
                cp = (cp << 6) | ((unsigned char)key[i + k] & 0x3F);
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
    std::vector<const mxArray*> Inputs(const std::u16string& source, const std::u16string& dest,
                                       const char* mode)
    {
        std::vector<const mxArray*> inputs = {in.Text(source), in.Text(dest)};
        if (mode != nullptr)
            inputs.push_back(in.Text(mode));
        return inputs;
    }
    Outcome Move(const std::u16string& source, const std::u16string& dest, const char* mode)
    {
        return OutcomeOf(Run(2, Inputs(source, dest, mode)));
    }
    void Check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            Lay(c.before);
            Outcome o = Move(Path(c.source), Path(c.dest), c.mode);
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.text, TextOf(c.status));
            EXPECT_EQ(TreeOf(dir_), c.after);
        }
    }
    std::u16string dir_;
    std::u16string other_;  // a folder of the test's own on another file system
};

const Tree kAB = {{"a.txt", "first"}, {"b.txt", "second"}};
const Tree kOnlyB = {{"b.txt", "second"}};
const Tree kMoved = {{"b.txt", "first"}};

TEST_F(MoveEntry, Renames)
{
    Check({
        {"a new name", {{"a.txt", "first"}}, u"a.txt", u"b.txt", nullptr, 1, kMoved},
        {"a new name, mode x", {{"a.txt", "first"}}, u"a.txt", u"b.txt", "x", 1, kMoved},
        {"a new name, forced", {{"a.txt", "first"}}, u"a.txt", u"b.txt", "f", 1, kMoved},
        {"an empty file", {{"a.txt", ""}}, u"a.txt", u"c.txt", nullptr, 1, {{"c.txt", ""}}},
        {"into a folder", {{"a.txt", "first"}, {"sub", "<folder>"}}, u"a.txt", u"sub/a.txt",
         nullptr, 1, {{"sub", "<folder>"}, {"sub/a.txt", "first"}}},
        {"out of a folder", {{"sub", "<folder>"}, {"sub/a.txt", "first"}}, u"sub/a.txt",
         u"b.txt", nullptr, 1, {{"sub", "<folder>"}, {"b.txt", "first"}}},
        {"a folder with its contents", {{"sub", "<folder>"}, {"sub/a.txt", "first"}}, u"sub",
         u"other", nullptr, 1, {{"other", "<folder>"}, {"other/a.txt", "first"}}},
    });
}

TEST_F(MoveEntry, MissingSource)
{
    Check({
        {"to a new name", kOnlyB, u"a.txt", u"c.txt", nullptr, -1, kOnlyB},
        {"onto an existing dest", kOnlyB, u"a.txt", u"b.txt", nullptr, -1, kOnlyB},
        {"onto an existing dest, forced", kOnlyB, u"a.txt", u"b.txt", "f", -1, kOnlyB},
        {"to a missing folder, forced", kOnlyB, u"a.txt", u"no/c.txt", "F", -1, kOnlyB},
        {"in a missing folder", kOnlyB, u"no/a.txt", u"c.txt", nullptr, -1, kOnlyB},
    });
}

// Without forced replacement an existing destination stays; with it, it is
// replaced by the source.
TEST_F(MoveEntry, ExistingDestination)
{
    Check({
        {"two inputs", kAB, u"a.txt", u"b.txt", nullptr, -2, kAB},
        {"mode x", kAB, u"a.txt", u"b.txt", "x", -2, kAB},
        {"an empty mode", kAB, u"a.txt", u"b.txt", "", -2, kAB},
        {"mode keep", kAB, u"a.txt", u"b.txt", "keep", -2, kAB},
        {"mode ' f'", kAB, u"a.txt", u"b.txt", " f", -2, kAB},
        {"forced f", kAB, u"a.txt", u"b.txt", "f", 1, kMoved},
        {"forced F", kAB, u"a.txt", u"b.txt", "F", 1, kMoved},
        {"forced force", kAB, u"a.txt", u"b.txt", "force", 1, kMoved},
        {"forced Fxyz", kAB, u"a.txt", u"b.txt", "Fxyz", 1, kMoved},
        {"an empty dest, forced", {{"a.txt", "first"}, {"b.txt", ""}}, u"a.txt", u"b.txt", "f",
         1, kMoved},
        {"into a folder onto a file, forced",
         {{"a.txt", "first"}, {"sub", "<folder>"}, {"sub/a.txt", "old"}}, u"a.txt", u"sub/a.txt",
         "f", 1, {{"sub", "<folder>"}, {"sub/a.txt", "first"}}},
    });
}

// A folder is never removed to make room.
TEST_F(MoveEntry, FolderAsDestination)
{
    const Tree withFolder = {{"a.txt", "first"}, {"d", "<folder>"}, {"d/in.txt", "kept"}};
    const Tree emptyFolder = {{"a.txt", "first"}, {"d", "<folder>"}};
    const Tree twoFolders = {{"s", "<folder>"}, {"s/x", "1"}, {"d", "<folder>"}};
    Check({
        {"not forced", withFolder, u"a.txt", u"d", nullptr, -2, withFolder},
        {"forced", withFolder, u"a.txt", u"d", "f", -3, withFolder},
        {"an empty folder, forced", emptyFolder, u"a.txt", u"d", "f", -3, emptyFolder},
        {"a folder onto an empty folder, forced", twoFolders, u"s", u"d", "f", -3, twoFolders},
    });
}

TEST_F(MoveEntry, DestinationInAMissingFolder)
{
    const Tree a = {{"a.txt", "first"}};
    const Tree af = {{"a.txt", "first"}, {"f", "file"}};
    Check({
        {"not forced", a, u"a.txt", u"no/b.txt", nullptr, -4, a},
        {"forced", a, u"a.txt", u"no/b.txt", "f", -4, a},
        {"below a file", af, u"a.txt", u"f/b.txt", nullptr, -4, af},
    });
}

// An entry renamed to itself has nothing to do, and forced replacement must
// not remove the source as the destination.
TEST_F(MoveEntry, SameEntry)
{
    const Tree a = {{"a.txt", "first"}};
    const Tree aSub = {{"a.txt", "first"}, {"sub", "<folder>"}};
    const Tree d = {{"d", "<folder>"}, {"d/x", "1"}};
    Check({
        {"the same name", a, u"a.txt", u"a.txt", nullptr, 1, a},
        {"the same name, forced", a, u"a.txt", u"a.txt", "f", 1, a},
        {"through '.', forced", a, u"a.txt", u"./a.txt", "f", 1, a},
        {"through '..', forced", aSub, u"a.txt", u"sub/../a.txt", "f", 1, aSub},
        {"a folder, forced", d, u"d", u"d", "f", 1, d},
    });
}

TEST_F(MoveEntry, NamesOutsideAscii)
{
    const std::string greek = "\u03BB\u03CC\u03B3\u03BF\u03C2.txt";
    const std::string cjk = "\u6587\u4EF6.txt";
    const std::string clef = "\U0001D11E.txt";  // beyond the BMP
    const Tree cjkAndClef = {{cjk, "cjk"}, {clef, "clef"}};
    Check({
        {"Greek to CJK", {{greek, "greek"}}, Utf16Key(greek), Utf16Key(cjk), nullptr, 1,
         {{cjk, "greek"}}},
        {"onto an existing name", cjkAndClef, Utf16Key(cjk), Utf16Key(clef), nullptr, -2,
         cjkAndClef},
        {"onto an existing name, forced", cjkAndClef, Utf16Key(cjk), Utf16Key(clef), "f", 1,
         {{clef, "cjk"}}},
        {"out of a folder", {{"\u03B1", "<folder>"}, {"\u03B1/" + cjk, "in"}},
         Utf16Key("\u03B1/" + cjk), Utf16Key(clef), nullptr, 1,
         {{"\u03B1", "<folder>"}, {clef, "in"}}},
        {"a missing source", {{cjk, "cjk"}}, Utf16Key(greek), Utf16Key(clef), nullptr, -1,
         {{cjk, "cjk"}}},
    });
}

// Empty names go to the run-time library as they are.
TEST_F(MoveEntry, EmptyNames)
{
    Lay({{"a.txt", "first"}});
    Outcome o = Move(u"", Path(u"a.txt"), "f");
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.text, TextOf(-1));
    o = Move(Path(u"a.txt"), u"", "f");
    EXPECT_EQ(o.status, -4) << "an empty dest does not exist";
    EXPECT_EQ(o.text, TextOf(-4));
    EXPECT_EQ(TreeOf(dir_), (Tree{{"a.txt", "first"}}));
}

// A write-protected destination is not removed, even when forced.
TEST_F(MoveEntry, WriteProtectedDestination)
{
    Lay(kAB);
    ASSERT_TRUE(SetReadOnly(Path(u"b.txt"), true));
    Outcome plain = Move(Path(u"a.txt"), Path(u"b.txt"), nullptr);
    Outcome forced = Move(Path(u"a.txt"), Path(u"b.txt"), "f");
    ASSERT_TRUE(SetReadOnly(Path(u"b.txt"), false));
    EXPECT_EQ(plain.status, -2);
    EXPECT_EQ(forced.status, -3);
    EXPECT_EQ(forced.text, TextOf(-3));
    EXPECT_EQ(TreeOf(dir_), kAB);
}

// A read-only source is renamed: the protection is of its contents.
TEST_F(MoveEntry, ReadOnlySource)
{
    Lay({{"a.txt", "first"}});
    ASSERT_TRUE(SetReadOnly(Path(u"a.txt"), true));
    Outcome o = Move(Path(u"a.txt"), Path(u"b.txt"), nullptr);
    SetReadOnly(Path(u"b.txt"), false);
    SetReadOnly(Path(u"a.txt"), false);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(TreeOf(dir_), kMoved);
}

// Two hard links of one file are two entries: the rename between them is
// refused, and forced replacement removes the destination's link only.
TEST_F(MoveEntry, HardLinks)
{
#ifdef _WIN32
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr)
        GTEST_SKIP() << "Wine renames with rename(2), which between two links of one file does "
                        "nothing and reports success";
#endif
    Lay({{"a.txt", "shared"}});
#ifdef _WIN32
    ASSERT_TRUE(CreateHardLinkW(Os(Path(u"b.txt")).c_str(), Os(Path(u"a.txt")).c_str(), nullptr));
#else
    ASSERT_EQ(link(Os(Path(u"a.txt")).c_str(), Os(Path(u"b.txt")).c_str()), 0);
#endif
    const Tree both = {{"a.txt", "shared"}, {"b.txt", "shared"}};
    ASSERT_EQ(TreeOf(dir_), both);
    Outcome o = Move(Path(u"a.txt"), Path(u"b.txt"), nullptr);
    EXPECT_EQ(o.status, -2);
    EXPECT_EQ(TreeOf(dir_), both);
    o = Move(Path(u"a.txt"), Path(u"b.txt"), "f");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(TreeOf(dir_), (Tree{{"b.txt", "shared"}}));
}

// Links are entries of their own: a dangling one exists, is renamed as
// itself, and is removed as a destination without its target being made.
TEST_F(MoveEntry, DanglingLinks)
{
#ifdef _WIN32
    GTEST_SKIP() << "making a link needs a privilege on Windows";
#else
    Lay({{"a.txt", "first"}});
    ASSERT_EQ(symlink("nowhere", Os(Path(u"link")).c_str()), 0);
    Outcome o = Move(Path(u"link"), Path(u"moved"), nullptr);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(TreeOf(dir_), (Tree{{"a.txt", "first"}, {"moved", "<link>nowhere"}}));
    o = Move(Path(u"a.txt"), Path(u"moved"), nullptr);
    EXPECT_EQ(o.status, -2) << "a dangling link exists";
    EXPECT_EQ(TreeOf(dir_), (Tree{{"a.txt", "first"}, {"moved", "<link>nowhere"}}));
    o = Move(Path(u"a.txt"), Path(u"moved"), "f");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(TreeOf(dir_), (Tree{{"moved", "first"}}));
#endif
}

// Files held open by another handle with share mode 0 cannot be renamed or
// removed on Windows.
TEST_F(MoveEntry, EntriesInUse)
{
#ifdef _WIN32
    Lay(kAB);
    HANDLE dest = HoldAlone(Path(u"b.txt"));
    ASSERT_NE(dest, INVALID_HANDLE_VALUE);
    Outcome o = Move(Path(u"a.txt"), Path(u"b.txt"), "f");
    CloseHandle(dest);
    EXPECT_EQ(o.status, -3) << "a destination in use is not removed";
    EXPECT_EQ(TreeOf(dir_), kAB);

    Lay({{"a.txt", "first"}});
    HANDLE source = HoldAlone(Path(u"a.txt"));
    ASSERT_NE(source, INVALID_HANDLE_VALUE);
    o = Move(Path(u"a.txt"), Path(u"b.txt"), nullptr);
    CloseHandle(source);
    EXPECT_EQ(o.status, -4) << "a source in use, no dest";
    EXPECT_EQ(TreeOf(dir_), (Tree{{"a.txt", "first"}}));

    // Forced: the destination is removed, the second rename fails and the
    // source keeps its name and contents.
    Lay(kAB);
    source = HoldAlone(Path(u"a.txt"));
    ASSERT_NE(source, INVALID_HANDLE_VALUE);
    o = Move(Path(u"a.txt"), Path(u"b.txt"), "f");
    CloseHandle(source);
    EXPECT_EQ(o.status, -4) << "a source in use, forced over a dest";
    EXPECT_EQ(o.text, TextOf(-4));
    EXPECT_EQ(TreeOf(dir_), (Tree{{"a.txt", "first"}}));
#else
    GTEST_SKIP() << "POSIX has no mandatory sharing: another open handle keeps no entry from "
                    "being renamed or removed";
#endif
}

// A new folder of the test's own on a file system other than the one of
// `folder`; empty when there is none at hand.
std::u16string NewFolderElsewhere(const std::u16string& folder)
{
#ifdef _WIN32
    // Under Wine, Z: is the host's root; /dev/shm is a file system of its
    // own on Linux.
    (void)folder;
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr)
        return u"";
    std::u16string base = u"Z:\\dev\\shm";
    DWORD attributes = GetFileAttributesW(Os(base).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return u"";
    for (unsigned attempt = 0; attempt < 1000; attempt++) {
        std::wstring name = Os(base) + L"\\vantrel-MoveEntry-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(name.c_str(), nullptr))
            return std::u16string(name.begin(), name.end());
    }
    return u"";
#else
    char pattern[] = "/dev/shm/vantrel-MoveEntry-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return u"";
    struct stat here, there;
    if (stat(Os(folder).c_str(), &here) != 0 || stat(pattern, &there) != 0 ||
        here.st_dev == there.st_dev) {
        rmdir(pattern);
        return u"";
    }
    return Utf16(pattern);
#endif
}

// A file moves to another file system with its contents (as the run-time
// library does on Windows); it never replaces an existing name there unless
// forced, and a folder does not move there.
TEST_F(MoveEntry, AcrossFileSystems)
{
    other_ = NewFolderElsewhere(dir_);
    if (other_.empty())
        GTEST_SKIP() << "no second file system for a temporary folder here";
    auto there = [this](const std::u16string& leaf) { return other_ + kSep + leaf; };
    const Tree folderOnly = {{"d", "<folder>"}, {"d/x", "1"}};
    Lay({{"a.txt", "first"}, {"d", "<folder>"}, {"d/x", "1"}});
    ASSERT_TRUE(WriteBytes(there(u"b.txt"), "second"));
#ifndef _WIN32
    ASSERT_EQ(chmod(Os(Path(u"a.txt")).c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(Os(Path(u"a.txt")).c_str(), &before), 0);
#endif

    Outcome o = Move(Path(u"a.txt"), there(u"c.txt"), nullptr);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(TreeOf(dir_), folderOnly);
    EXPECT_EQ(TreeOf(other_), (Tree{{"b.txt", "second"}, {"c.txt", "first"}}));
#ifndef _WIN32
    struct stat after;
    ASSERT_EQ(stat(Os(there(u"c.txt")).c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u) << "permissions kept";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "last write kept";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "last write kept";
#endif

    o = Move(there(u"c.txt"), there(u"b.txt"), nullptr);
    EXPECT_EQ(o.status, -2);
    o = Move(there(u"c.txt"), Path(u"a.txt"), nullptr);
    EXPECT_EQ(o.status, 1) << "and back";
    EXPECT_EQ(TreeOf(dir_), (Tree{{"a.txt", "first"}, {"d", "<folder>"}, {"d/x", "1"}}));
    EXPECT_EQ(TreeOf(other_), (Tree{{"b.txt", "second"}}));

    o = Move(Path(u"a.txt"), there(u"b.txt"), nullptr);
    EXPECT_EQ(o.status, -2) << "an existing name there";
    EXPECT_EQ(TreeOf(dir_), (Tree{{"a.txt", "first"}, {"d", "<folder>"}, {"d/x", "1"}}));
    EXPECT_EQ(TreeOf(other_), (Tree{{"b.txt", "second"}}));
    o = Move(Path(u"a.txt"), there(u"b.txt"), "f");
    EXPECT_EQ(o.status, 1) << "an existing name there, forced";
    EXPECT_EQ(TreeOf(dir_), folderOnly);
    EXPECT_EQ(TreeOf(other_), (Tree{{"b.txt", "first"}}));

    o = Move(Path(u"d"), there(u"d"), nullptr);
    EXPECT_EQ(o.status, -4) << "a folder does not move to another file system";
    EXPECT_EQ(TreeOf(dir_), folderOnly);
    EXPECT_EQ(TreeOf(other_), (Tree{{"b.txt", "first"}}));
#ifndef _WIN32
    ASSERT_EQ(symlink("nowhere", Os(Path(u"link")).c_str()), 0);
    o = Move(Path(u"link"), there(u"link"), nullptr);
    EXPECT_EQ(o.status, 1) << "a link moves as a link";
    EXPECT_EQ(TreeOf(dir_), folderOnly);
    EXPECT_EQ(TreeOf(other_), (Tree{{"b.txt", "first"}, {"link", "<link>nowhere"}}));
#endif
}

// Outputs only for the slots asked for; a failure with an output is no error.
TEST_F(MoveEntry, OutputsAsAskedFor)
{
    Lay({{"a.txt", "first"}});
    host::CallResult r = Run(1, Inputs(Path(u"a.txt"), Path(u"b.txt"), nullptr));
    ASSERT_FALSE(r.raised) << r.message;
    ASSERT_EQ(r.outputs.size(), 1u);
    ASSERT_NE(r.outputs[0], nullptr);
    EXPECT_EQ(mxGetScalar(r.outputs[0]), 1);
    EXPECT_EQ(TreeOf(dir_), kMoved);

    r = Run(1, Inputs(Path(u"a.txt"), Path(u"c.txt"), nullptr));
    ASSERT_FALSE(r.raised) << r.message;
    ASSERT_EQ(r.outputs.size(), 1u);
    ASSERT_NE(r.outputs[0], nullptr);
    EXPECT_EQ(mxGetScalar(r.outputs[0]), -1);
    EXPECT_EQ(TreeOf(dir_), kMoved);

    // No output and success: nothing returned, nothing raised.
    r = Run(0, Inputs(Path(u"b.txt"), Path(u"c.txt"), "f"));
    EXPECT_FALSE(r.raised) << r.message;
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_EQ(r.outputs[0], nullptr);
    EXPECT_EQ(TreeOf(dir_), (Tree{{"c.txt", "first"}}));
}

// With no output a failure is the Failed error: its text, then both names.
TEST_F(MoveEntry, FailedErrorWithoutOutputs)
{
    const std::string id = "Vantrel:MoveEntry:Failed";
    auto message = [](int status, const std::u16string& source, const std::u16string& dest) {
        return "*** MoveEntry[mex]: Cannot rename file: " + Utf8(TextOf(status)) +
               "\n    Source: " + Utf8(source) + "\n    Dest:   " + Utf8(dest);
    };
    const Tree before = {{"a.txt", "first"}, {"b.txt", "second"}, {"d", "<folder>"}};
    Lay(before);
    const std::u16string a = Path(u"a.txt"), b = Path(u"b.txt"), d = Path(u"d");
    const std::u16string missing = Path(u"\u6587\u4EF6 \U0001D11E.txt");
    const std::u16string nowhere = Path(u"no/\u03BB.txt");
    ExpectError(0, Inputs(missing, b, nullptr), id, message(-1, missing, b));
    ExpectError(0, Inputs(a, b, nullptr), id, message(-2, a, b));
    ExpectError(0, Inputs(a, d, "f"), id, message(-3, a, d));
    ExpectError(0, Inputs(a, nowhere, "f"), id, message(-4, a, nowhere));
    ExpectError(0, Inputs(u"", u"", nullptr), id, message(-1, u"", u""));
    EXPECT_EQ(TreeOf(dir_), before);
}

// The checks in their order, each leaving the folder as it was.
TEST_F(MoveEntry, RefusesBadInputsInOrder)
{
    const std::string badN = "Vantrel:MoveEntry:BadNInput";
    const std::string badNText = "*** MoveEntry[mex]: 2 or 3 inputs required.";
    const std::string badOut = "Vantrel:MoveEntry:BadNOutput";
    const std::string badOutText = "*** MoveEntry[mex]: 2 outputs allowed.";
    const std::string badType = "Vantrel:MoveEntry:BadInputType";
    const std::string badTypeText = "*** MoveEntry[mex]: Inputs must be strings.";
    const std::string bad3 = "Vantrel:MoveEntry:BadTypeInput3";
    const std::string bad3Text = "*** MoveEntry[mex]: 3rd input [Mode] must be a string.";

    Lay(kAB);
    const mxArray* a = in.Text(Path(u"a.txt"));
    const mxArray* b = in.Text(Path(u"b.txt"));
    const mxArray* one = in.Scalar(1);
    struct Refusal {
        const char* label;
        int nlhs;
        std::vector<const mxArray*> inputs;
        std::string id, message;
    } cases[] = {
        {"no input", 0, {}, badN, badNText},
        {"one input", 0, {a}, badN, badNText},
        {"four inputs", 0, {a, b, in.Text("f"), in.Text("f")}, badN, badNText},
        {"three outputs", 3, {a, b, in.Text("f")}, badOut, badOutText},
        {"three outputs before the names' class", 3, {one, one}, badOut, badOutText},
        {"a numeric source", 0, {one, b}, badType, badTypeText},
        {"a numeric dest", 2, {a, one, in.Text("f")}, badType, badTypeText},
        {"a cell dest", 0, {a, in.Empty(mxCELL_CLASS, 1, 1)}, badType, badTypeText},
        {"names before the mode", 0, {a, one, one}, badType, badTypeText},
        {"an empty numeric mode", 0, {a, b, in.Empty(mxDOUBLE_CLASS)}, bad3, bad3Text},
        {"a numeric mode", 2, {a, b, one}, bad3, bad3Text},
        {"a logical mode", 0, {a, b, in.Row(mxLOGICAL_CLASS, {1})}, bad3, bad3Text},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectError(c.nlhs, c.inputs, c.id, c.message);
        EXPECT_EQ(TreeOf(dir_), kAB);
    }
}

TEST_F(MoveEntry, NoMemoryForEitherName)
{
    Lay(kAB);
    for (int n : {1, 2}) {
        host::FailAllocationNumber(n);
        ExpectError(2, Inputs(Path(u"a.txt"), Path(u"b.txt"), "f"), "Vantrel:MoveEntry:NoMemory",
                    "*** MoveEntry[mex]: Cannot get memory for wchar string.");
        host::FailAllocationNumber(0);
        EXPECT_EQ(TreeOf(dir_), kAB) << "allocation " << n;
    }
}

}  // namespace
