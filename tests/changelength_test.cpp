// ChangeLength through the stand-in host, on real files in a temporary
// folder of the test's own: set and move, the reading of Bytes, the checks in
// their order, the diagnosis of a failed open, the outputs and the Failed
// error. Every case that touches the disk checks afterwards the file's
// length and contents, so that no status can hide a damaged file.
#include "disk_support.h"
#include "test_support.h"

#include "../host/loader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace disk;

// ---- ChangeLength ---------------------------------------------------------

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kTwoTo63 = 9223372036854775808.0;

const std::string kOriginal = "0123456789";

std::u16string TextOf(int status)
{
    switch (status) {
    case 0: return u"";
    case -1: return u"Given path is a directory, or file is read-only.";
    case -2: return u"File not found.";
    case -3: return u"No space on device.";
    case -4: return u"File length must be positive.";
    case -5: return u"File is write protected or in use.";
    }
    return u"(no such status)";
}

// The original contents cut or extended with zero bytes to `length`.
std::string Resized(int64_t length)
{
    std::string out = kOriginal.substr(0, (size_t)std::min<int64_t>(length, kOriginal.size()));
    out.resize((size_t)length, '\0');
    return out;
}

class ChangeLength : public FolderTest {
protected:
    ChangeLength() : FolderTest("ChangeLength") {}
    std::u16string Path(const std::u16string& leaf) { return dir_ + kSep + leaf; }
    // A file of the original contents, by its full name.
    std::u16string Fresh(const std::u16string& leaf = u"data.bin")
    {
        std::u16string path = Path(leaf);
        EXPECT_TRUE(WriteBytes(path, kOriginal));
        return path;
    }
    std::vector<const mxArray*> Inputs(const std::u16string& path, const mxArray* bytes,
                                       const char* mode)
    {
        std::vector<const mxArray*> inputs = {in.Text(path), bytes};
        if (mode != nullptr)
            inputs.push_back(in.Text(mode));
        return inputs;
    }
    Outcome ChangeBy(const std::u16string& path, const mxArray* bytes, const char* mode)
    {
        return OutcomeOf(Run(2, Inputs(path, bytes, mode)));
    }
    Outcome Change(const std::u16string& path, double bytes, const char* mode)
    {
        return ChangeBy(path, in.Scalar(bytes), mode);
    }
    mxArray* SparseScalar(double value)
    {
        mxArray* a = in.Keep(mxCreateSparse(1, 1, 1, mxREAL));
        mxGetJc(a)[0] = 0;
        mxGetJc(a)[1] = value != 0 ? 1 : 0;
        mxGetIr(a)[0] = 0;
        mxGetPr(a)[0] = value != 0 ? value : 99;  // a slot beyond the stored values
        return a;
    }
    mxArray* ComplexScalar(double re, double im)
    {
        mxArray* a = in.Keep(mxCreateDoubleMatrix(1, 1, mxCOMPLEX));
        mxGetPr(a)[0] = re;
        mxGetPi(a)[0] = im;
        return a;
    }
    // The file holds exactly `expected`, and the folder nothing else.
    void ExpectFile(const std::u16string& leaf, const std::string& expected, const std::string& label)
    {
        Tree want = {{Utf8(leaf), expected}};
        EXPECT_EQ(TreeOf(dir_), want) << label;
    }
};

// Set and move, in every spelling of the mode, with the truncation of Bytes.
TEST_F(ChangeLength, SetsAndMovesTheEnd)
{
    struct Case {
        const char* label;
        double bytes;
        const char* mode;  // null: two inputs
        int status;
        int64_t length;    // the length afterwards
    } cases[] = {
        {"set 4 cuts", 4, "set", 0, 4},
        {"set 0 empties", 0, "set", 0, 0},
        {"set 12 extends with zeros", 12, "set", 0, 12},
        {"set to the present length", 10, "set", 0, 10},
        {"two inputs select set", 7, nullptr, 0, 7},
        {"an empty mode selects set", 3, "", 0, 3},
        {"S", 1, "S", 0, 1},
        {"s", 2, "s", 0, 2},
        {"Set", 5, "Set", 0, 5},
        {"setting", 6, "setting", 0, 6},
        {"set 2.9 truncates to 2", 2.9, "set", 0, 2},
        {"set -0.5 truncates to 0", -0.5, "set", 0, 0},
        {"set -1", -1, "set", -4, 10},
        {"set -1e6", -1e6, "s", -4, 10},
        {"move 0 keeps the length", 0, "move", 0, 10},
        {"move -3 shortens by 3", -3, "move", 0, 7},
        {"move 5 extends by 5", 5, "M", 0, 15},
        {"m", -1, "m", 0, 9},
        {"Move -10 empties", -10, "Move", 0, 0},
        {"move -11 is before the start", -11, "move", -4, 10},
        {"move -2.9 shortens by 2", -2.9, "move", 0, 8},
        {"move 2.9 extends by 2", 2.9, "move", 0, 12},
    };
    for (const Case& c : cases) {
        std::u16string path = Fresh();
        Outcome o = Change(path, c.bytes, c.mode);
        EXPECT_EQ(o.status, c.status) << c.label;
        EXPECT_EQ(o.text, TextOf(c.status)) << c.label;
        ExpectFile(u"data.bin", Resized(c.length), c.label);
    }
}

// NaN, infinite and out-of-range values count as -2^63: before the start in
// either mode.
TEST_F(ChangeLength, UnrepresentableBytesAreBeforeTheStart)
{
    const double values[] = {kNaN, kInf, -kInf, 1e19, -1e19, kTwoTo63, -kTwoTo63, 1e300, -1e300};
    for (double v : values) {
        for (const char* mode : {"set", "move"}) {
            std::u16string path = Fresh();
            Outcome o = Change(path, v, mode);
            EXPECT_EQ(o.status, -4) << v << " " << mode;
            EXPECT_EQ(o.text, TextOf(-4)) << v << " " << mode;
            ExpectFile(u"data.bin", kOriginal, "unchanged after " + std::to_string(v) + " " + mode);
        }
    }
}

// Bytes of every numeric class, read as a double.
TEST_F(ChangeLength, BytesOfEveryNumericClass)
{
    struct Case {
        const char* label;
        mxArray* bytes;
        const char* mode;
        int status;
        int64_t length;
    } cases[] = {
        {"int8 3", in.Row(mxINT8_CLASS, {3}), "set", 0, 3},
        {"uint8 0", in.Row(mxUINT8_CLASS, {0}), "set", 0, 0},
        {"int16 -2 move", in.Row(mxINT16_CLASS, {-2}), "move", 0, 8},
        {"uint16 11", in.Row(mxUINT16_CLASS, {11}), "set", 0, 11},
        {"int32 -1 set", in.Row(mxINT32_CLASS, {-1}), "set", -4, 10},
        {"uint32 5", in.Row(mxUINT32_CLASS, {5}), "set", 0, 5},
        {"int64 4", in.Row(mxINT64_CLASS, {4}), "set", 0, 4},
        {"uint64 6", in.Row(mxUINT64_CLASS, {6}), "set", 0, 6},
        {"single 2.5", in.Row(mxSINGLE_CLASS, {2.5}), "set", 0, 2},
        {"single NaN", in.Row(mxSINGLE_CLASS, {kNaN}), "set", -4, 10},
        // 2^63-1 becomes 2^63 as a double: out of range.
        {"int64 max", in.Row(mxINT64_CLASS, {std::numeric_limits<int64_t>::max()}), "set", -4, 10},
        {"a 1x1x1 double", in.Keep(mxCreateNumericArray(3, std::vector<mwSize>{1, 1, 1}.data(),
                                                        mxDOUBLE_CLASS, mxREAL)),
         "set", 0, 0},
        {"a sparse 3", SparseScalar(3), "set", 0, 3},
        {"a sparse scalar without a stored value", SparseScalar(0), "set", 0, 0},
        {"the real part of 3+4i", ComplexScalar(3, 4), "set", 0, 3},
        {"the real part of -2-9i", ComplexScalar(-2, -9), "move", 0, 8},
    };
    for (const Case& c : cases) {
        std::u16string path = Fresh();
        Outcome o = ChangeBy(path, c.bytes, c.mode);
        EXPECT_EQ(o.status, c.status) << c.label;
        ExpectFile(u"data.bin", Resized(c.length), c.label);
    }
}

// The checks in their order, each leaving the file as it was.
TEST_F(ChangeLength, RefusesBadInputsInOrder)
{
    const std::string badN = "Vantrel:ChangeLength:BadNInput";
    const std::string badNText = "*** ChangeLength[mex]: 2 or 3 inputs required.";
    const std::string badOut = "Vantrel:ChangeLength:BadNOutput";
    const std::string badOutText = "*** ChangeLength[mex]: 2 outputs allowed.";
    const std::string bad1 = "Vantrel:ChangeLength:BadTypeInput1";
    const std::string bad1Text = "*** ChangeLength[mex]: File name must be a non-empty string.";
    const std::string bad2 = "Vantrel:ChangeLength:BadTypeInput2";
    const std::string bad2Text = "*** ChangeLength[mex]: [Bytes] must be a numerical scalar.";
    const std::string bad3 = "Vantrel:ChangeLength:BadTypeInput3";
    const std::string bad3Text = "*** ChangeLength[mex]: 3rd input [Mode] must be a string.";
    const std::string unknown = "Vantrel:ChangeLength:UnknownStringInput3";
    const std::string unknownText = "*** ChangeLength[mex]: Input [Mode] must be 'set' or 'move'.";

    std::u16string path = Fresh();
    const mxArray* name = in.Text(path);
    const mxArray* one = in.Scalar(1);
    const ts::ErrorCase cases[] = {
        {"no input", 0, {}, badN, badNText},
        {"one input", 0, {name}, badN, badNText},
        {"four inputs", 0, {name, one, in.Text("set"), in.Text("set")}, badN, badNText},
        {"three outputs", 3, {name, one}, badOut, badOutText},
        {"three outputs before the name's class", 3, {one, one}, badOut, badOutText},
        {"a numeric name", 0, {one, one}, bad1, bad1Text},
        {"an empty name", 0, {in.Text(""), one}, bad1, bad1Text},
        {"an empty name before Bytes", 0, {in.Text(""), in.Text("x")}, bad1, bad1Text},
        {"a cell as name", 0, {in.Empty(mxCELL_CLASS, 1, 1), one}, bad1, bad1Text},
        {"logical Bytes", 0, {name, in.Row(mxLOGICAL_CLASS, {1})}, bad2, bad2Text},
        {"char Bytes", 0, {name, in.Text("a")}, bad2, bad2Text},
        {"1x2 Bytes", 0, {name, in.Double({1, 2})}, bad2, bad2Text},
        {"empty Bytes", 0, {name, in.Empty(mxDOUBLE_CLASS)}, bad2, bad2Text},
        {"cell Bytes", 0, {name, in.Empty(mxCELL_CLASS, 1, 1)}, bad2, bad2Text},
        {"Bytes before Mode", 0, {name, in.Text("a"), one}, bad2, bad2Text},
        {"an empty numeric Mode", 0, {name, one, in.Empty(mxDOUBLE_CLASS)}, bad3, bad3Text},
        {"a numeric Mode", 0, {name, one, one}, bad3, bad3Text},
        {"a cell Mode", 0, {name, one, in.Empty(mxCELL_CLASS, 1, 1)}, bad3, bad3Text},
        {"Mode x", 0, {name, one, in.Text("x")}, unknown, unknownText},
        {"Mode e", 2, {name, one, in.Text("extend")}, unknown, unknownText},
        {"Mode with a blank first", 0, {name, one, in.Text(" set")}, unknown, unknownText},
        // The whole unit counts: the low byte of U+0173 is 's', of U+016D 'm'.
        {"Mode U+0173", 0, {name, one, in.Text(u"\u0173et")}, unknown, unknownText},
        {"Mode U+016D", 0, {name, one, in.Text(u"\u016Dove")}, unknown, unknownText},
    };
    for (const ts::ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectError(c.nlhs, c.inputs, c.id, c.message);
        ExpectFile(u"data.bin", kOriginal, c.label);
    }
}

TEST_F(ChangeLength, NoMemoryForTheName)
{
    std::u16string path = Fresh();
    host::FailAllocationNumber(1);
    ExpectError(2, {in.Text(path), in.Scalar(1)}, "Vantrel:ChangeLength:NoMemory",
                "*** ChangeLength[mex]: Cannot get memory for unicode string.");
    host::FailAllocationNumber(0);
    ExpectFile(u"data.bin", kOriginal, "unchanged after NoMemory");
}

// Outputs only for the slots asked for; a failure with an output is no error.
TEST_F(ChangeLength, OutputsAsAskedFor)
{
    std::u16string path = Fresh();
    host::CallResult r = Run(1, Inputs(path, in.Scalar(4), "set"));
    ASSERT_FALSE(r.raised) << r.message;
    ASSERT_EQ(r.outputs.size(), 1u);
    ASSERT_NE(r.outputs[0], nullptr);
    EXPECT_EQ(mxGetScalar(r.outputs[0]), 0);
    ExpectFile(u"data.bin", Resized(4), "set 4 with one output");

    r = Run(1, Inputs(Path(u"missing.bin"), in.Scalar(4), "set"));
    ASSERT_FALSE(r.raised) << r.message;
    ASSERT_EQ(r.outputs.size(), 1u);
    ASSERT_NE(r.outputs[0], nullptr);
    EXPECT_EQ(mxGetScalar(r.outputs[0]), -2);
    ExpectFile(u"data.bin", Resized(4), "a missing file creates nothing");

    // No output and success: nothing returned, nothing raised.
    r = Run(0, Inputs(path, in.Scalar(2), "move"));
    EXPECT_FALSE(r.raised) << r.message;
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_EQ(r.outputs[0], nullptr);
    ExpectFile(u"data.bin", std::string("0123\0\0", 6), "move 2 with no output");
}

// With no output a failure is the Failed error: its text, then the name.
TEST_F(ChangeLength, FailedErrorWithoutOutputs)
{
    const std::string id = "Vantrel:ChangeLength:Failed";
    const std::string head = "*** ChangeLength[mex]: Cannot resize file: ";
    std::u16string missing = Path(u"missing.bin");
    ExpectError(0, Inputs(missing, in.Scalar(1), nullptr), id,
                head + "File not found.\n    File: " + Utf8(missing));

    std::u16string path = Fresh();
    ExpectError(0, Inputs(path, in.Scalar(-20), "move"), id,
                head + "File length must be positive.\n    File: " + Utf8(path));
    ExpectFile(u"data.bin", kOriginal, "unchanged after the Failed error");

    ExpectError(0, Inputs(dir_, in.Scalar(1), "set"), id,
                head + "Given path is a directory, or file is read-only.\n    File: " + Utf8(dir_));
}

TEST_F(ChangeLength, MissingFile)
{
    ASSERT_TRUE(MakeFolder(Path(u"sub")));
    const std::u16string names[] = {Path(u"missing.bin"), Path(u"nofolder") + kSep + u"x.bin",
                                    Path(u"sub") + kSep + u"missing.bin"};
    for (const std::u16string& name : names) {
        for (const char* mode : {"set", "move"}) {
            Outcome o = Change(name, 5, mode);
            EXPECT_EQ(o.status, -2) << Utf8(name) << " " << mode;
            EXPECT_EQ(o.text, TextOf(-2));
            EXPECT_EQ(TreeOf(dir_), (Tree{{"sub", "<folder>"}})) << "nothing created";
        }
    }
}

// The calls end a name at its first zero: a name holding one would change
// the file named by its prefix. It names no file.
TEST_F(ChangeLength, NameHoldingAZeroNamesNoFile)
{
    std::u16string path = Fresh();
    std::u16string zeroed = path + u'\0' + u".bak";
    for (const char* mode : {"set", "move"}) {
        Outcome o = Change(zeroed, 0, mode);
        EXPECT_EQ(o.status, -2) << mode;
        EXPECT_EQ(o.text, TextOf(-2));
        ExpectFile(u"data.bin", kOriginal, std::string("the prefix's file is unchanged, ") + mode);
    }
    // With no output: the Failed error, which shows the name up to the zero.
    ExpectError(0, Inputs(zeroed, in.Scalar(0), nullptr), "Vantrel:ChangeLength:Failed",
                "*** ChangeLength[mex]: Cannot resize file: File not found.\n    File: " +
                    Utf8(path));
    ExpectFile(u"data.bin", kOriginal, "unchanged after the Failed error");
}

TEST_F(ChangeLength, Folder)
{
    std::u16string folder = Path(u"folder");
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(WriteBytes(folder + kSep + u"inside.txt", "kept"));
    for (const char* mode : {"set", "move"}) {
        Outcome o = Change(folder, 0, mode);
        EXPECT_EQ(o.status, -1) << mode;
        EXPECT_EQ(o.text, TextOf(-1));
        EXPECT_EQ(TreeOf(dir_), (Tree{{"folder", "<folder>"}, {"folder/inside.txt", "kept"}}));
    }
}

TEST_F(ChangeLength, ReadOnlyFile)
{
    std::u16string path = Fresh();
    ASSERT_TRUE(SetReadOnly(path, true));
#ifdef _WIN32
    // POSIX hosts refuse it to every user; Wine lets the super-user write.
    if (OpensForWriting(path)) {
        SetReadOnly(path, false);
        GTEST_SKIP() << "a read-only file opens for writing here (the tests run as root)";
    }
#endif
    for (const char* mode : {"set", "move"}) {
        Outcome o = Change(path, 0, mode);
        EXPECT_EQ(o.status, -5) << mode;
        EXPECT_EQ(o.text, TextOf(-5));
        ExpectFile(u"data.bin", kOriginal, "a read-only file is unchanged");
    }
    ASSERT_TRUE(SetReadOnly(path, false));
}

TEST_F(ChangeLength, FileHeldOpenByAnotherHandle)
{
#ifdef _WIN32
    std::u16string path = Fresh();
    HANDLE other = HoldAlone(path);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    for (const char* mode : {"set", "move"}) {
        Outcome o = Change(path, 3, mode);
        EXPECT_EQ(o.status, -5) << mode;
        EXPECT_EQ(o.text, TextOf(-5));
    }
    CloseHandle(other);
    ExpectFile(u"data.bin", kOriginal, "a file in use is unchanged");
    // Free again, it changes.
    EXPECT_EQ(Change(path, 3, "set").status, 0);
    ExpectFile(u"data.bin", Resized(3), "set 3 once the other handle is closed");
#else
    GTEST_SKIP() << "POSIX has no mandatory sharing: another open handle does not keep the file "
                    "from being opened";
#endif
}

// A dangling link is an entry whose file is missing: the open fails and the
// entry's attributes are read, as on Windows. Its target is never made.
TEST_F(ChangeLength, DanglingLink)
{
#ifdef _WIN32
    GTEST_SKIP() << "making a link needs a privilege on Windows";
#else
    std::u16string link = Path(u"link");
    ASSERT_EQ(symlink("nowhere.bin", Os(link).c_str()), 0);
    Outcome o = Change(link, 4, "set");
    EXPECT_EQ(o.status, -5);
    EXPECT_EQ(o.text, TextOf(-5));
    EXPECT_EQ(TreeOf(dir_), (Tree{{"link", "<link>nowhere.bin"}}));
#endif
}

// A link to a file names that file, as on Windows: the file's length
// changes, and the link stays a link. Judging the link as an entry of its own
// would refuse it as neither file nor folder.
TEST_F(ChangeLength, LinksToAFileChangeTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "making a link needs a privilege on Windows";
#else
    struct LinkCase {
        const char* label;
        std::vector<std::pair<const char*, const char*>> links;  // name, target
        const char16_t* name;
        Tree after;
    } cases[] = {
        {"a link", {{"lnk", "data.bin"}}, u"lnk",
         {{"data.bin", Resized(4)}, {"lnk", "<link>data.bin"}, {"sub", "<folder>"}}},
        {"a chain of links", {{"one", "data.bin"}, {"two", "one"}}, u"two",
         {{"data.bin", Resized(4)}, {"one", "<link>data.bin"}, {"sub", "<folder>"},
          {"two", "<link>one"}}},
        {"a relative link in a folder", {{"sub/lnk", "../data.bin"}}, u"sub/lnk",
         {{"data.bin", Resized(4)}, {"sub", "<folder>"}, {"sub/lnk", "<link>../data.bin"}}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.label);
        RemoveTree(dir_);
        ASSERT_TRUE(MakeFolder(dir_));
        Fresh();
        ASSERT_TRUE(MakeFolder(Path(u"sub")));
        for (const auto& l : c.links)
            ASSERT_EQ(symlink(l.second, Os(Path(Utf16(l.first))).c_str()), 0) << l.first;
        Outcome o = Change(Path(c.name), 4, "set");
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.text, TextOf(0));
        EXPECT_EQ(TreeOf(dir_), c.after);
    }
#endif
}

// A FIFO, socket or device named as a file is not opened for writing, which
// would act on the other side (a FIFO's reader would see its stream end):
// -5, as for a file that cannot be opened for writing.
TEST_F(ChangeLength, EntriesThatAreNeitherFileNorFolder)
{
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs or device names in the file system on Windows";
#else
    std::u16string fifo = Path(u"pipe");
    ASSERT_EQ(mkfifo(Os(fifo).c_str(), 0644), 0);
    // Without a reader the open would fail or hang; with one it would
    // succeed and its close end the reader's stream.
    EXPECT_EQ(Change(fifo, 0, "set").status, -5) << "a FIFO without reader";
    int reader = open(Os(fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const char* mode : {"set", "move"}) {
        Outcome o = Change(fifo, 0, mode);
        EXPECT_EQ(o.status, -5) << "a FIFO with a reader, " << mode;
        EXPECT_EQ(o.text, TextOf(-5));
    }
    // A writer that came and went shows to the reader as a hang-up.
    struct pollfd p = {reader, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the reader saw a writer (revents " << p.revents << ")";
    close(reader);
    if (access("/dev/null", F_OK) == 0) {
        Outcome o = Change(u"/dev/null", 0, "set");
        EXPECT_EQ(o.status, -5) << "a device";
        EXPECT_EQ(o.text, TextOf(-5));
    }
#endif
}

#ifndef _WIN32
// Tries to set the length of the file at `path` directly: true when the file
// system holds it. The file is cut back to `restore` bytes.
bool FileSystemHolds(const std::u16string& path, int64_t length, int64_t restore)
{
    int fd = open(Os(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool holds = ftruncate(fd, (off_t)length) == 0;
    if (ftruncate(fd, (off_t)restore) != 0)
        holds = true;
    close(fd);
    return holds;
}
#endif

// A length that the file system cannot hold: -3, and the file unchanged (the
// end must not be set at the old position instead). Which lengths those are
// depends on the file system, so each is tried on a scratch file first.
TEST_F(ChangeLength, LengthTheFileSystemCannotHold)
{
#ifdef _WIN32
    // Real Windows moves the pointer anywhere and refuses the end of file;
    // Wine moves it with lseek, which already refuses positions beyond the
    // file system's largest file, so for those the pointer move fails (-4).
    const int64_t candidates[] = {int64_t(1) << 62, (int64_t(1) << 44) - 4096};
#else
    const int64_t candidates[] = {int64_t(1) << 62};
#endif
    struct Probe {
        int64_t length;
        bool pointer, end;  // whether the pointer moved there, the end was set
    };
    std::vector<Probe> probes;
    std::u16string scratch = Path(u"scratch.bin");
    ASSERT_TRUE(WriteBytes(scratch, "x"));
    for (int64_t length : candidates) {
        Probe p = {length, true, true};
#ifdef _WIN32
        HANDLE h = CreateFileW(Os(scratch).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        at.QuadPart = length;
        p.pointer = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
        p.end = p.pointer && SetEndOfFile(h) != 0;
        at.QuadPart = 1;
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
#else
        p.end = FileSystemHolds(scratch, length, 1);
#endif
        probes.push_back(p);
    }
    RemoveTree(scratch);

    int64_t beyond = -1;
    for (const Probe& p : probes) {
        if (!p.pointer) {
            std::u16string path = Fresh();
            Outcome o = Change(path, (double)p.length, "set");
            EXPECT_EQ(o.status, -4) << "the pointer cannot reach " << p.length << " here";
            ExpectFile(u"data.bin", kOriginal, "unchanged after a refused pointer");
        } else if (!p.end && beyond < 0) {
            beyond = p.length;
        }
    }
    if (beyond < 0)
        GTEST_SKIP() << "the file system here holds a file of every length tried";

    std::u16string path = Fresh();
    int descriptors = OpenDescriptors();
    Outcome o = Change(path, (double)beyond, "set");
    EXPECT_EQ(o.status, -3) << "set " << beyond;
    EXPECT_EQ(o.text, TextOf(-3));
    ExpectFile(u"data.bin", kOriginal, "unchanged after set beyond the limit");
    o = Change(path, (double)(beyond - 10), "move");
    EXPECT_EQ(o.status, -3) << "move to " << beyond;
    ExpectFile(u"data.bin", kOriginal, "unchanged after move beyond the limit");
    ExpectError(0, Inputs(path, in.Scalar((double)beyond), nullptr), "Vantrel:ChangeLength:Failed",
                "*** ChangeLength[mex]: Cannot resize file: No space on device.\n    File: " +
                    Utf8(path));
    ExpectFile(u"data.bin", kOriginal, "unchanged after the Failed error");
    EXPECT_TRUE(NoHandleLeft(path, descriptors)) << "a handle of the plug-in is still open";
}

#ifndef _WIN32
// A small file system of the test's own, mounted on a folder for the life of
// the scope; mounted() is false where the machine refuses the mount.
class SmallTmpfs {
public:
    SmallTmpfs(const std::u16string& folder, const char* size) : path_(Os(folder))
    {
        std::string options = std::string("size=") + size;
        mounted_ = mkdir(path_.c_str(), 0755) == 0 &&
                   mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        error_ = errno;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
        rmdir(path_.c_str());
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }
    int error() const { return error_; }
    // The blocks the file system has free.
    unsigned long long FreeBlocks() const
    {
        struct statvfs vfs;
        return statvfs(path_.c_str(), &vfs) == 0 ? (unsigned long long)vfs.f_bfree : 0;
    }

private:
    std::string path_;
    bool mounted_ = false;
    int error_ = 0;
};
#endif

// A growth the disk cannot hold: -3 as on Windows, where a new length is
// allocated, and the file keeps its length and contents (a sparse growth
// would succeed and fail later, on a write). A growth that fits is
// allocated, not sparse.
TEST_F(ChangeLength, FullDiskKeepsTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "the test mounts a small tmpfs, which a Windows program cannot";
#else
    SmallTmpfs small(Path(u"small"), "256k");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here: " << strerror(small.error());
    const std::u16string path = Path(u"small") + kSep + u"data.bin";
    ASSERT_TRUE(WriteBytes(path, kOriginal));
    const unsigned long long free = small.FreeBlocks();
    std::string data;
    for (const char* mode : {"set", "move"}) {
        Outcome o = Change(path, 1 << 20, mode);
        EXPECT_EQ(o.status, -3) << mode;
        EXPECT_EQ(o.text, TextOf(-3));
        EXPECT_TRUE(ReadBytes(path, &data) && data == kOriginal) << "the file changed, " << mode;
        EXPECT_EQ(small.FreeBlocks(), free) << "space is still taken after " << mode;
    }
    ExpectError(0, Inputs(path, in.Scalar(1 << 20), nullptr), "Vantrel:ChangeLength:Failed",
                "*** ChangeLength[mex]: Cannot resize file: No space on device.\n    File: " +
                    Utf8(path));
    EXPECT_TRUE(ReadBytes(path, &data) && data == kOriginal) << "the file changed";

    Outcome o = Change(path, 64 << 10, "set");
    EXPECT_EQ(o.status, 0);
    struct stat st;
    ASSERT_EQ(stat(Os(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 64 << 10);
    EXPECT_GE((long long)st.st_blocks * 512, 64LL << 10) << "the growth is sparse";
    EXPECT_TRUE(ReadBytes(path, &data) && data == Resized(64 << 10));
    RemoveTree(path);
#endif
}

// The process's file size limit is a length the disk cannot hold for it: -3,
// and never the signal that would end the host's session.
TEST_F(ChangeLength, LengthBeyondTheFileSizeLimit)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file size limit per process";
#else
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlim_t limit = 65536;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit)
        GTEST_SKIP() << "the hard file size limit here is below " << limit << " bytes";
    std::u16string path = Fresh();
    struct rlimit lower = saved;
    lower.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
    Outcome over = Change(path, 2.0 * limit, "set");
    Outcome moved = Change(path, (double)limit, "move");
    Outcome at = Change(path, (double)limit, "set");
    Outcome cut = Change(path, 3, "set");
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(over.status, -3);
    EXPECT_EQ(over.text, TextOf(-3));
    EXPECT_EQ(moved.status, -3) << "move past the limit";
    EXPECT_EQ(at.status, 0) << "set to the limit itself";
    EXPECT_EQ(cut.status, 0) << "cutting a file at the limit";
    ExpectFile(u"data.bin", Resized(3), "cut to 3 bytes after the refusals");
#endif
}

TEST_F(ChangeLength, NamesOutsideAscii)
{
    const std::u16string leaves[] = {u"\u03BB\u03CC\u03B3\u03BF\u03C2.bin",  // Greek
                                     u"\u6587\u4EF6.bin",                    // CJK
                                     u"\U0001D11E clef.bin"};                // beyond the BMP
    for (const std::u16string& leaf : leaves) {
        std::u16string path = Fresh(leaf);
        Outcome o = Change(path, 3, "set");
        EXPECT_EQ(o.status, 0) << Utf8(leaf);
        ExpectFile(leaf, Resized(3), Utf8(leaf));
        o = Change(path, -1, "move");
        EXPECT_EQ(o.status, 0) << Utf8(leaf);
        ExpectFile(leaf, Resized(2), Utf8(leaf));
        RemoveTree(path);

        std::u16string missing = Path(u"missing " + leaf);
        ExpectError(0, Inputs(missing, in.Scalar(1), "set"), "Vantrel:ChangeLength:Failed",
                    "*** ChangeLength[mex]: Cannot resize file: File not found.\n    File: " +
                        Utf8(missing));
    }
}

// Every handle is closed before the call returns or raises.
TEST_F(ChangeLength, LeavesNoHandleOpen)
{
#ifndef _WIN32
    if (OpenDescriptors() < 0)
        GTEST_SKIP() << "no /proc/self/fd to count open descriptors";
#endif
    std::u16string path = Fresh();
    int before = OpenDescriptors();
    Change(path, 4, "set");                  // 0
    Change(path, -9, "move");                // -4
    Change(Path(u"missing.bin"), 1, "set");  // -2
    Change(dir_, 1, "set");                  // -1
    ExpectError(0, Inputs(path, in.Scalar(-1), "set"), "Vantrel:ChangeLength:Failed",
                "*** ChangeLength[mex]: Cannot resize file: File length must be positive.\n"
                "    File: " + Utf8(path));
    EXPECT_TRUE(NoHandleLeft(path, before)) << "a handle of the plug-in is still open";
    ExpectFile(u"data.bin", Resized(4), "only the first call changed the file");
}

}  // namespace
