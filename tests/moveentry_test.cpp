// MoveEntry through the stand-in host, on real files in a temporary folder
// of the test's own: the rename, forced replacement, the diagnosis in its
// order, the checks, the outputs and the Failed error. Every case checks
// afterwards the whole folder, names and contents, so that no status can
// hide a lost or damaged file.
#include "disk_support.h"
#include "test_support.h"

#include "../host/loader.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace disk;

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

class MoveEntry : public FolderTest {
protected:
    MoveEntry() : FolderTest("MoveEntry") {}
    void TearDown() override
    {
        RemoveTree(other_);
        FolderTest::TearDown();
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
            std::u16string path = Path(Utf16(entry.first));
            if (entry.second == "<folder>")
                ASSERT_TRUE(MakeFolder(path)) << entry.first;
            else
                ASSERT_TRUE(WriteBytes(path, entry.second)) << entry.first;
        }
        ASSERT_EQ(TreeOf(dir_), tree);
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
    // Each case twice: with char arrays, and with the same texts as strings.
    void Check(const std::vector<Case>& cases)
    {
        for (bool strings : {false, true}) {
            asStrings_ = strings;
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.label) + (strings ? ", as strings" : ""));
                Lay(c.before);
                Outcome o = Move(Path(c.source), Path(c.dest), c.mode);
                EXPECT_EQ(o.status, c.status);
                EXPECT_EQ(o.text, TextOf(c.status));
                EXPECT_EQ(TreeOf(dir_), c.after);
            }
        }
        asStrings_ = false;
    }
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
// The calls end a name at its first zero: a name holding one would act on
// the entry named by its prefix. It names no entry; the rename is not tried.
TEST_F(MoveEntry, NamesHoldingAZeroNameNoEntry)
{
    const Tree before = {{"other.txt", "first"}, {"moved.txt", "second"}};
    struct ZeroCase {
        const char* label;
        std::u16string source, dest;
        const char* mode;
        int status;
    } cases[] = {
        {"source", u"other.txt" + std::u16string(1, u'\0') + u"junk", u"new.txt", nullptr, -1},
        {"source, forced onto an existing dest",
         u"other.txt" + std::u16string(1, u'\0') + u"junk", u"moved.txt", "f", -1},
        {"dest, the source existing", u"other.txt",
         u"new.txt" + std::u16string(1, u'\0') + u"x", nullptr, -4},
        {"dest, forced, its prefix existing", u"other.txt",
         u"moved.txt" + std::u16string(1, u'\0') + u"x", "f", -4},
        {"dest, the source missing", u"missing.txt",
         u"new.txt" + std::u16string(1, u'\0') + u"x", nullptr, -1},
        {"both", u"other.txt" + std::u16string(1, u'\0'), u"new.txt" + std::u16string(1, u'\0'),
         nullptr, -1},
    };
    for (const ZeroCase& c : cases) {
        SCOPED_TRACE(c.label);
        Lay(before);
        Outcome o = Move(Path(c.source), Path(c.dest), c.mode);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.text, TextOf(c.status));
        EXPECT_EQ(TreeOf(dir_), before);
    }
}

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
        {"Greek to CJK", {{greek, "greek"}}, Utf16(greek), Utf16(cjk), nullptr, 1,
         {{cjk, "greek"}}},
        {"onto an existing name", cjkAndClef, Utf16(cjk), Utf16(clef), nullptr, -2,
         cjkAndClef},
        {"onto an existing name, forced", cjkAndClef, Utf16(cjk), Utf16(clef), "f", 1,
         {{clef, "cjk"}}},
        {"out of a folder", {{"\u03B1", "<folder>"}, {"\u03B1/" + cjk, "in"}},
         Utf16("\u03B1/" + cjk), Utf16(clef), nullptr, 1,
         {{"\u03B1", "<folder>"}, {clef, "in"}}},
        {"a missing source", {{cjk, "cjk"}}, Utf16(greek), Utf16(clef), nullptr, -1,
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

// Forced replacement never removes the file that Source leads to: a link to
// Dest's file (however either is spelled, through a chain of links too) is
// refused with -3 and both names stay. A link onto another entry, and any
// entry onto a link, is replaced as usual.
TEST_F(MoveEntry, LinkOntoTheFileItLeadsTo)
{
#ifdef _WIN32
    GTEST_SKIP() << "making a link needs a privilege on Windows, and Wine opens a Unix link as "
                    "its target, so that the rename onto that target does nothing and succeeds";
#else
    struct LinkCase {
        const char* label;
        std::vector<std::pair<const char*, const char*>> links;  // name, target
        std::u16string source, dest;
        const char* mode;
        int status;
        Tree after;
    } cases[] = {
        {"a link onto its target", {{"lnk", "data"}}, u"lnk", u"data", "f", -3,
         {{"data", "kept"}, {"lnk", "<link>data"}, {"other", "o"}, {"sub", "<folder>"}}},
        {"not forced", {{"lnk", "data"}}, u"lnk", u"data", nullptr, -2,
         {{"data", "kept"}, {"lnk", "<link>data"}, {"other", "o"}, {"sub", "<folder>"}}},
        {"dest spelled through '.'", {{"lnk", "data"}}, u"lnk", u"./data", "F", -3,
         {{"data", "kept"}, {"lnk", "<link>data"}, {"other", "o"}, {"sub", "<folder>"}}},
        {"dest spelled through '..'", {{"lnk", "./data"}}, u"lnk", u"sub/../data", "f", -3,
         {{"data", "kept"}, {"lnk", "<link>./data"}, {"other", "o"}, {"sub", "<folder>"}}},
        {"a relative link in a folder", {{"sub/lnk", "../data"}}, u"sub/lnk", u"data", "f", -3,
         {{"data", "kept"}, {"other", "o"}, {"sub", "<folder>"}, {"sub/lnk", "<link>../data"}}},
        {"a chain of links", {{"one", "data"}, {"two", "one"}}, u"two", u"data", "f", -3,
         {{"data", "kept"}, {"one", "<link>data"}, {"other", "o"}, {"sub", "<folder>"},
          {"two", "<link>one"}}},
        {"a link onto another file", {{"lnk", "data"}}, u"lnk", u"other", "f", 1,
         {{"data", "kept"}, {"other", "<link>data"}, {"sub", "<folder>"}}},
        {"a link onto another link to its target", {{"lnk", "data"}, {"lnk2", "data"}}, u"lnk",
         u"lnk2", "f", 1,
         {{"data", "kept"}, {"lnk2", "<link>data"}, {"other", "o"}, {"sub", "<folder>"}}},
        {"the target onto its link", {{"lnk", "data"}}, u"data", u"lnk", "f", 1,
         {{"lnk", "kept"}, {"other", "o"}, {"sub", "<folder>"}}},
        {"a link onto itself", {{"lnk", "data"}}, u"lnk", u"lnk", "f", 1,
         {{"data", "kept"}, {"lnk", "<link>data"}, {"other", "o"}, {"sub", "<folder>"}}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.label);
        Lay({{"data", "kept"}, {"other", "o"}, {"sub", "<folder>"}});
        for (const auto& l : c.links)
            ASSERT_EQ(symlink(l.second, Os(Path(Utf16(l.first))).c_str()), 0) << l.first;
        Outcome o = Move(Path(c.source), Path(c.dest), c.mode);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.text, TextOf(c.status));
        EXPECT_EQ(TreeOf(dir_), c.after);
    }
#endif
}

// A second hard link of the file keeps the file alive, but not the name
// Dest: the forced move would turn Dest into a link to itself. Refused with
// -3 as for a file of one name, and all three names stay.
TEST_F(MoveEntry, LinkOntoItsTargetThatHasASecondName)
{
#ifdef _WIN32
    GTEST_SKIP() << "making a link needs a privilege on Windows, and Wine opens a Unix link as "
                    "its target";
#else
    Lay({{"data", "kept"}});
    ASSERT_EQ(link(Os(Path(u"data")).c_str(), Os(Path(u"second")).c_str()), 0);
    ASSERT_EQ(symlink("data", Os(Path(u"lnk")).c_str()), 0);
    Outcome o = Move(Path(u"lnk"), Path(u"data"), "f");
    EXPECT_EQ(o.status, -3);
    EXPECT_EQ(o.text, TextOf(-3));
    EXPECT_EQ(TreeOf(dir_), (Tree{{"data", "kept"}, {"lnk", "<link>data"}, {"second", "kept"}}));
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
#endif
    std::u16string root = TmpfsRoot();
    if (root.empty())
        return u"";
    std::u16string made = NewTempFolder("MoveEntry", root);
#ifndef _WIN32
    struct stat here, there;
    if (!made.empty() && (stat(Os(folder).c_str(), &here) != 0 ||
                          stat(Os(made).c_str(), &there) != 0 || here.st_dev == there.st_dev)) {
        rmdir(Os(made).c_str());
        return u"";
    }
#endif
    return made;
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
    const ts::ErrorCase cases[] = {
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
    for (const ts::ErrorCase& c : cases) {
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
