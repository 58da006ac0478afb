// Absolutize through the stand-in host: the checks in their order, char names
// and cell arrays, the copy and its limit, which buffers a resolution takes
// (seen through failing allocations), the long-path prefix on Windows, and
// the lexical full-path query of the POSIX services elsewhere.
#include "disk_support.h"
#include "test_support.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

const char* const kId = "Vantrel:Absolutize:";
const char* const kPrefix = "*** Absolutize[mex]: ";

// ---------------------------------------------------------------------------
// The file system of the tier: separator, current directory, folders.

using disk::kSep;
using disk::MakeFolder;
using disk::NewTempFolder;
using disk::Os;
using disk::Utf16;
using disk::Utf8;

std::u16string CurrentDir()
{
#ifdef _WIN32
    std::vector<wchar_t> b(32768);
    DWORD n = GetCurrentDirectoryW((DWORD)b.size(), b.data());
    return std::u16string(b.data(), b.data() + n);
#else
    char* dir = getcwd(nullptr, 0);
    std::u16string out = dir != nullptr ? Utf16(dir) : u"";
    free(dir);
    return out;
#endif
}

bool ChangeDir(const std::u16string& dir)
{
#ifdef _WIN32
    return SetCurrentDirectoryW(Os(dir).c_str()) != 0;
#else
    return chdir(Os(dir).c_str()) == 0;
#endif
}

bool RemoveDir(const std::u16string& dir)
{
#ifdef _WIN32
    return RemoveDirectoryW(Os(dir).c_str()) != 0;
#else
    return rmdir(Os(dir).c_str()) == 0;
#endif
}

std::u16string Join(const std::u16string& dir, const std::u16string& name)
{
    if (!dir.empty() && dir.back() == kSep)
        return dir + name;
    return dir + kSep + name;
}

std::u16string Repeat(char16_t c, size_t n)
{
    return std::u16string(n, c);
}

std::string Show(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += (char)c;
        } else {
            char hex[16];
            snprintf(hex, sizeof hex, "\\u%04x", (unsigned)c);
            out += hex;
        }
    }
    return out;
}

// A folder of the test's own, nested until its path has `length`
// characters, made the current directory while the object lives; the former
// current directory comes back and the folders go when it ends. Each level
// is made from the one above it, so that no call sees a name longer than one
// folder name (the deepest may be longer than the system takes whole).
class DeepFolder {
public:
    explicit DeepFolder(size_t length)
    {
        previous_ = CurrentDir();
        root_ = NewTempFolder("abs");
        if (root_.empty() || !ChangeDir(root_))
            return;
        std::u16string dir = root_;
        while (dir.size() + 1 < length) {
            size_t n = length - dir.size() - 1;
            // Short enough for any folder name limit; never one character
            // left over for the next level.
            if (n > 60)
                n = n - 60 < 2 ? n - 2 : 60;
            std::u16string level = Repeat(u'd', n);
            if (!MakeFolder(level))
                return;
            levels_.push_back(level);
            if (!ChangeDir(level))
                return;
            dir = Join(dir, level);
        }
        path_ = dir;
        ok_ = dir.size() == length && CurrentDir() == dir;
    }
    ~DeepFolder()
    {
        for (size_t i = levels_.size(); i-- > 0;) {
            ChangeDir(u"..");
            RemoveDir(levels_[i]);
        }
        ChangeDir(previous_);
        if (!root_.empty())
            RemoveDir(root_);
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;
    bool ok() const { return ok_; }
    const std::u16string& path() const { return path_; }
    // A relative name that resolves to a path of `length` characters here.
    std::u16string NameFor(size_t length) const
    {
        return Repeat(u'n', length - path_.size() - 1);
    }

private:
    std::u16string previous_, root_, path_;
    std::vector<std::u16string> levels_;
    bool ok_ = false;
};

// ---------------------------------------------------------------------------

class Absolutize : public ts::PluginTest {
protected:
    Absolutize() : PluginTest("Absolutize") {}
    void TearDown() override
    {
        host::FailAllocationNumber(0);
        PluginTest::TearDown();
    }

    mxArray* Name(const std::u16string& text) { return in.Text(text); }
    mxArray* Style(const char* text) { return in.Text(text); }

    // The text of a 1xN char array, or "<not a char row>".
    static std::u16string TextOf(const mxArray* a)
    {
        if (a == nullptr || !mxIsChar(a) || mxGetNumberOfDimensions(a) != 2 || mxGetM(a) != 1)
            return u"<not a char row>";
        const mxChar* p = mxGetChars(a);
        return std::u16string(p, p + mxGetN(a));
    }
    // The path a call gives, or "<raised>" (failing the test).
    std::u16string Resolve(std::initializer_list<const mxArray*> inputs, int nlhs = 1)
    {
        host::CallResult r = Run(nlhs, std::vector<const mxArray*>(inputs));
        if (r.raised) {
            ADD_FAILURE() << "raised " << r.id << ": " << r.message;
            return u"<raised>";
        }
        return TextOf(r.outputs[0]);
    }
    std::u16string Resolve(const std::u16string& name, const char* style = nullptr)
    {
        if (style == nullptr)
            return Resolve({Name(name)});
        return Resolve({Name(name), Style(style)});
    }
    void ExpectFailure(const std::vector<const mxArray*>& inputs, const std::string& mnemonic,
                       const std::string& text, int nlhs = 1)
    {
        ExpectError(nlhs, inputs, kId + mnemonic, kPrefix + text);
    }

    // What a call takes from mxMalloc/mxCalloc, in order: the NoMemory
    // message raised when each allocation in turn is made to fail, until the
    // call no longer allocates that many times and returns normally.
    std::vector<std::string> Allocations(const std::vector<const mxArray*>& inputs)
    {
        std::vector<std::string> taken;
        for (int k = 1; k <= 16; k++) {
            host::FailAllocationNumber(k);
            host::CallResult r = Run(1, inputs);
            host::FailAllocationNumber(0);
            if (!r.raised)
                return taken;
            if (r.id != std::string(kId) + "NoMemory") {
                ADD_FAILURE() << "allocation " << k << ": raised " << r.id << ": " << r.message;
                return taken;
            }
            taken.push_back(r.message.substr(std::string(kPrefix).size()));
        }
        ADD_FAILURE() << "more than 16 allocations";
        return taken;
    }
};

typedef std::vector<std::string> Trail;
const char* const kCopy = "No memory for FileName.";
const char* const kBuffer = "No memory for Buffer.";
const char* const kSecond = "No memory for dynamic buffer.";

// ---------------------------------------------------------------------------
// Checks, in their order.

TEST_F(Absolutize, InputAndOutputCounts)
{
    const char* text = "2 inputs allowed, 1 output allowed.";
    mxArray* name = Name(u"a");
    ExpectFailure({}, "BadNInput", text);
    ExpectFailure({name, Style("a"), Style("a")}, "BadNInput", text);
    ExpectFailure({name}, "BadNInput", text, 2);
    // Counted before anything else is looked at.
    ExpectFailure({in.Scalar(1), in.Scalar(2), in.Scalar(3)}, "BadNInput", text);
    ExpectFailure({in.Scalar(1), Style("x")}, "BadNInput", text, 2);
    // No output asked for: the result still fills the first slot.
    host::CallResult r = Run(0, {name});
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(TextOf(r.outputs[0]), Join(CurrentDir(), u"a"));
}

TEST_F(Absolutize, StyleIsCheckedBeforeTheName)
{
    mxArray* name = Name(u"a");
    const char* notText = "2nd input [Style] must be a string.";
    ExpectFailure({name, in.Scalar(1)}, "BadType", notText);
    mxArray* cell = in.Keep(mxCreateCellMatrix(1, 1));
    mxSetCell(cell, 0, mxCreateString("a"));
    ExpectFailure({name, cell}, "BadType", notText);
    ExpectFailure({name, in.Keep(mxCreateLogicalScalar(true))}, "BadType", notText);
    ExpectFailure({name, Style("x")}, "BadStyle", "Unknown Style.");
    ExpectFailure({name, Style(" a")}, "BadStyle", "Unknown Style.");
    // Judged by the low eight bits: U+0158 counts as X, U+0141 as A.
    ExpectFailure({name, Name(u"\u0158")}, "BadStyle", "Unknown Style.");
    ExpectFailure({in.Scalar(1), Style("x")}, "BadStyle", "Unknown Style.");
    ExpectFailure({in.Scalar(1), in.Scalar(1)}, "BadType", notText);
    // An empty Style of any class is the automatic style: the name is
    // checked next.
    const char* badName = "[FileName] must be a string or cell string.";
    ExpectFailure({in.Scalar(1), in.Empty(mxCHAR_CLASS)}, "BadInputType", badName);
    ExpectFailure({in.Scalar(1), in.Empty(mxDOUBLE_CLASS, 0, 3)}, "BadInputType", badName);
    ExpectFailure({in.Scalar(1), in.Empty(mxCELL_CLASS)}, "BadInputType", badName);
    ExpectFailure({in.Scalar(1), Name(u"\u0141")}, "BadInputType", badName);
}

TEST_F(Absolutize, NameMustBeCharOrCell)
{
    const char* text = "[FileName] must be a string or cell string.";
    const char* fields[] = {"a"};
    std::vector<const mxArray*> bad = {
        in.Scalar(1),
        in.Empty(mxDOUBLE_CLASS),
        in.Keep(mxCreateLogicalScalar(true)),
        in.Row(mxUINT16_CLASS, {97, 98}),
        in.Keep(mxCreateStructMatrix(1, 1, 1, fields)),
        in.Keep(host::MakeFunctionHandle()),
    };
    for (const mxArray* name : bad)
        ExpectFailure({name}, "BadInputType", text);
    mxArray* cell = in.Keep(mxCreateCellMatrix(1, 2));
    mxSetCell(cell, 0, mxCreateString("a"));
    mxSetCell(cell, 1, mxCreateCellMatrix(0, 0));
    ExpectFailure({cell}, "BadInputType", text);
}

// ---------------------------------------------------------------------------
// Names.

TEST_F(Absolutize, RelativeNameJoinsTheCurrentDirectory)
{
    std::u16string cwd = CurrentDir();
    EXPECT_EQ(Resolve(u"a.txt"), Join(cwd, u"a.txt"));
    EXPECT_EQ(Resolve(u"sub" + std::u16string(1, kSep) + u"b"),
              Join(Join(cwd, u"sub"), u"b"));
    // Characters outside ASCII, a pair outside the BMP included, arrive as
    // they are.
    std::u16string wide = u"\u03bb\u4e2d\U0001F600.txt";
    EXPECT_EQ(Resolve(wide), Join(cwd, wide));
}

// The folder is read once a call, for all its names, and again by the next
// call: a change between calls counts, for one name and for a cell array.
TEST_F(Absolutize, ChangeOfTheCurrentDirectoryBetweenCallsCounts)
{
    std::u16string cwd = CurrentDir();
    std::u16string other = NewTempFolder("absolutize");
    ASSERT_FALSE(other.empty());
    ASSERT_TRUE(ChangeDir(other));
    std::u16string there = CurrentDir();  // as the system spells it
    std::u16string first = Resolve(u"a.txt");
    mxArray* cell = in.Keep(mxCreateCellMatrix(1, 2));
    mxSetCell(cell, 0, mxCreateString("b"));
    mxSetCell(cell, 1, mxCreateString("c"));
    host::CallResult many = Run(1, {cell});
    ASSERT_TRUE(ChangeDir(cwd));
    EXPECT_EQ(first, Join(there, u"a.txt"));
    ASSERT_FALSE(many.raised);
    EXPECT_EQ(TextOf(mxGetCell(many.outputs[0], 1)), Join(there, u"c"));
    EXPECT_EQ(Resolve(u"a.txt"), Join(cwd, u"a.txt"));
    disk::RemoveTree(other);
}

TEST_F(Absolutize, EmptyNameIsTheCurrentDirectory)
{
    std::u16string cwd = CurrentDir();
    EXPECT_EQ(Resolve({in.Empty(mxCHAR_CLASS)}), cwd);
    EXPECT_EQ(Resolve({in.Empty(mxCHAR_CLASS, 1, 0)}), cwd);
    EXPECT_EQ(Resolve({in.Empty(mxCHAR_CLASS, 0, 3)}), cwd);
    // A never-assigned cell too; nothing is allocated for either.
    mxArray* cell = in.Keep(mxCreateCellMatrix(1, 2));
    host::CallResult r = Run(1, {cell});
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(TextOf(mxGetCell(r.outputs[0], 0)), cwd);
    EXPECT_EQ(TextOf(mxGetCell(r.outputs[0], 1)), cwd);
    EXPECT_EQ(Allocations({cell}), Trail{});
    EXPECT_EQ(Allocations({in.Empty(mxCHAR_CLASS)}), Trail{});
}

TEST_F(Absolutize, CharArrayIsOneNameInColumnOrder)
{
    std::u16string cwd = CurrentDir();
    mwSize dims[2] = {2, 2};
    mxArray* matrix = in.Keep(mxCreateCharArray(2, dims));
    const char16_t abcd[4] = {u'a', u'c', u'b', u'd'};  // rows ab and cd
    std::memcpy(mxGetChars(matrix), abcd, sizeof abcd);
    EXPECT_EQ(Resolve({matrix}), Join(cwd, u"acbd"));
    mwSize column[2] = {3, 1};
    mxArray* xyz = in.Keep(mxCreateCharArray(2, column));
    std::memcpy(mxGetChars(xyz), u"xyz", 6);
    host::CallResult r = Run(1, {xyz});
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(mxGetM(r.outputs[0]), 1u);
    EXPECT_EQ(TextOf(r.outputs[0]), Join(cwd, u"xyz"));
    mwSize cube[3] = {1, 2, 2};
    mxArray* three = in.Keep(mxCreateCharArray(3, cube));
    std::memcpy(mxGetChars(three), u"pqrs", 8);
    EXPECT_EQ(Resolve({three}), Join(cwd, u"pqrs"));
}

TEST_F(Absolutize, NameLimitIs8191Characters)
{
    std::u16string cwd = CurrentDir();
    // Compared as a whole: a failure would print 8000 characters.
    EXPECT_TRUE(Resolve(Repeat(u'a', 8191), "l") == Join(cwd, Repeat(u'a', 8191)));
    const char* text = "FileName is too long: 8191 characters";
    ExpectFailure({Name(Repeat(u'a', 8192))}, "BadInputSize", text);
    ExpectFailure({Name(Repeat(u'a', 20000))}, "BadInputSize", text);
    // Refused before anything is allocated for it.
    host::FailAllocationNumber(1);
    ExpectFailure({Name(Repeat(u'a', 8192))}, "BadInputSize", text);
    host::FailAllocationNumber(0);
    mxArray* cell = in.Keep(mxCreateCellMatrix(1, 2));
    mxSetCell(cell, 0, mxCreateString("short"));
    mxSetCell(cell, 1, mxDuplicateArray(Name(Repeat(u'b', 8192))));
    ExpectFailure({cell}, "BadInputSize", text);
}

TEST_F(Absolutize, ZeroCharacterEndsTheName)
{
    std::u16string cwd = CurrentDir();
    EXPECT_EQ(Resolve(std::u16string(u"ab\0cd", 5)), Join(cwd, u"ab"));
    // A name that begins with it is an empty name to the query, which fails.
    ExpectFailure({Name(std::u16string(u"\0ab", 3))}, "API_failed_static",
                  "WindowsAPI:AbsolutizeName failed.");
}

TEST_F(Absolutize, StyleLetters)
{
    std::u16string cwd = CurrentDir();
    std::u16string bare = Join(cwd, u"s");
#ifdef _WIN32
    std::u16string prefixed = u"\\\\?\\" + bare;
#else
    std::u16string prefixed = bare;  // no long-path prefix on POSIX
#endif
    struct Case {
        const mxArray* style;
        std::u16string expected;
    } cases[] = {
        {Style("a"), bare},          {Style("A"), bare},          {Style("auto"), bare},
        {Name(u"\u0141"), bare},     {Style("l"), bare},          {Style("L"), bare},
        {Style("long"), bare},       {Name(u"\u014c"), bare},     {Style("f"), prefixed},
        {Style("F"), prefixed},      {Style("full"), prefixed},   {Style("fxyz"), prefixed},
        {in.Empty(mxCHAR_CLASS), bare}, {in.Empty(mxDOUBLE_CLASS), bare},
        {in.Empty(mxCELL_CLASS, 0, 2), bare},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolve({Name(u"s"), c.style}), c.expected)
            << "style " << Show(TextOf(c.style));
}

// ---------------------------------------------------------------------------
// Cell arrays.

TEST_F(Absolutize, CellArrayKeepsItsDimensions)
{
    std::u16string cwd = CurrentDir();
    mwSize dims[3] = {2, 3, 4};
    mxArray* cell = in.Keep(mxCreateCellArray(3, dims));
    for (size_t i = 0; i < 24; i++) {
        if (i == 7)
            continue;  // never assigned
        std::string name = "n" + std::to_string(i);
        mxSetCell(cell, i, mxCreateString(name.c_str()));
    }
    host::CallResult r = Run(1, {cell});
    ASSERT_FALSE(r.raised) << r.message;
    const mxArray* out = r.outputs[0];
    ASSERT_TRUE(mxIsCell(out));
    ASSERT_EQ(mxGetNumberOfDimensions(out), 3u);
    EXPECT_EQ(mxGetDimensions(out)[0], 2u);
    EXPECT_EQ(mxGetDimensions(out)[1], 3u);
    EXPECT_EQ(mxGetDimensions(out)[2], 4u);
    for (size_t i = 0; i < 24; i++) {
        std::string name = "n" + std::to_string(i);
        std::u16string expected =
            i == 7 ? cwd : Join(cwd, std::u16string(name.begin(), name.end()));
        EXPECT_EQ(TextOf(mxGetCell(out, i)), expected) << "element " << i;
    }

    struct Empty {
        mwSize rows, cols;
    } empties[] = {{0, 3}, {0, 0}, {3, 0}};
    for (const Empty& e : empties) {
        host::CallResult er = Run(1, {in.Keep(mxCreateCellMatrix(e.rows, e.cols))});
        ASSERT_FALSE(er.raised) << er.message;
        ASSERT_TRUE(mxIsCell(er.outputs[0]));
        EXPECT_EQ(mxGetM(er.outputs[0]), e.rows);
        EXPECT_EQ(mxGetN(er.outputs[0]), e.cols);
    }
}

TEST_F(Absolutize, CellElementsAreVisitedFromTheLast)
{
    const char* text = "[FileName] must be a string or cell string.";
    // Whichever element is reached first decides the error.
    mxArray* longFirst = in.Keep(mxCreateCellMatrix(1, 2));
    mxSetCell(longFirst, 0, mxDuplicateArray(Name(Repeat(u'x', 9000))));
    mxSetCell(longFirst, 1, mxCreateDoubleScalar(1));
    ExpectFailure({longFirst}, "BadInputType", text);
    mxArray* numberFirst = in.Keep(mxCreateCellMatrix(1, 2));
    mxSetCell(numberFirst, 0, mxCreateDoubleScalar(1));
    mxSetCell(numberFirst, 1, mxDuplicateArray(Name(Repeat(u'x', 9000))));
    ExpectFailure({numberFirst}, "BadInputSize", "FileName is too long: 8191 characters");

    // A bad last element: raised before any element is resolved, so before
    // the first allocation.
    mxArray* badLast = in.Keep(mxCreateCellMatrix(1, 4));
    mxSetCell(badLast, 0, mxCreateString("a"));
    mxSetCell(badLast, 1, mxCreateString("b"));
    mxSetCell(badLast, 2, mxCreateString("c"));
    mxSetCell(badLast, 3, mxCreateDoubleScalar(1));
    host::FailAllocationNumber(1);
    ExpectFailure({badLast}, "BadInputType", text);
    host::FailAllocationNumber(0);

    // A bad first element: raised after the three others were resolved, one
    // copy each.
    mxArray* badFirst = in.Keep(mxCreateCellMatrix(2, 2));
    mxSetCell(badFirst, 0, mxCreateLogicalScalar(false));
    mxSetCell(badFirst, 1, mxCreateString("b"));
    mxSetCell(badFirst, 2, mxCreateString("c"));
    mxSetCell(badFirst, 3, mxCreateString("d"));
    host::FailAllocationNumber(3);
    ExpectFailure({badFirst}, "NoMemory", kCopy);
    host::FailAllocationNumber(4);
    ExpectFailure({badFirst}, "BadInputType", text);
    host::FailAllocationNumber(0);
    ExpectFailure({badFirst}, "BadInputType", text);
}

TEST_F(Absolutize, OneAllocationPerName)
{
    const size_t n = 200;
    mxArray* cell = in.Keep(mxCreateCellMatrix(n, 1));
    size_t names = 0;
    for (size_t i = 0; i < n; i++) {
        if (i % 10 == 3)
            continue;  // never assigned: no copy
        std::string name = "dir/../file" + std::to_string(i) + ".dat";
        mxSetCell(cell, i, mxCreateString(name.c_str()));
        names++;
    }
    host::FailAllocationNumber((int)names + 1);
    host::CallResult r = Run(1, {cell});
    EXPECT_FALSE(r.raised) << r.message;
    host::FailAllocationNumber((int)names);
    ExpectFailure({cell}, "NoMemory", kCopy);
    host::FailAllocationNumber(0);
    EXPECT_EQ(Allocations({Name(u"x")}), (Trail{kCopy}));
}

// Neither the input nor a cell element is changed, the UNC form included
// (the host checks every input after each call as well).
TEST_F(Absolutize, InputsStayAsTheyWere)
{
    std::u16string unc = u"\\\\?\\UNC\\server\\share\\f";
    mxArray* name = Name(unc);
    mxArray* cell = in.Keep(mxCreateCellMatrix(1, 2));
    mxSetCell(cell, 0, mxDuplicateArray(name));
    mxSetCell(cell, 1, mxDuplicateArray(Name(u"\\\\?\\C:\\data")));
    for (const char* style : {"a", "l", "f"}) {
        Resolve({name, Style(style)});
        EXPECT_EQ(TextOf(name), unc);
        host::CallResult r = Run(1, {cell, Style(style)});
        EXPECT_FALSE(r.raised) << r.message;
        EXPECT_EQ(TextOf(mxGetCell(cell, 0)), unc);
        EXPECT_EQ(TextOf(mxGetCell(cell, 1)), u"\\\\?\\C:\\data");
    }
}

// ---------------------------------------------------------------------------
// Buffers and queries around the static buffer of 261 characters.

TEST_F(Absolutize, BoundaryLengthsInADeepCurrentDirectory)
{
    DeepFolder deep(200);
    ASSERT_TRUE(deep.ok()) << "cannot make a folder of 200 characters: " << Show(deep.path());
    struct Case {
        size_t length;      // of the resolved path
        const char* style;
        size_t resultLength;
        bool prefixed;
        Trail allocations;
    } cases[] = {
        // 261 characters need 262 with the zero: the static buffer is too
        // small and a second query follows.
        {259, "a", 259, false, {kCopy}},
        {259, "l", 259, false, {kCopy}},
        {260, "l", 260, false, {kCopy}},
        {261, "l", 261, false, {kCopy, kSecond}},
#ifdef _WIN32
        {259, "f", 263, true, {kCopy}},
        {260, "a", 264, true, {kCopy}},
        {261, "a", 265, true, {kCopy, kSecond}},
#else
        {259, "f", 259, false, {kCopy}},
        {260, "a", 260, false, {kCopy}},
        {261, "a", 261, false, {kCopy, kSecond}},
#endif
    };
    for (const Case& c : cases) {
        std::u16string name = deep.NameFor(c.length);
        std::u16string path = Join(deep.path(), name);
        ASSERT_EQ(path.size(), c.length);
        std::u16string got = Resolve({Name(name), Style(c.style)});
        EXPECT_EQ(got.size(), c.resultLength) << c.length << " " << c.style;
        EXPECT_EQ(got, c.prefixed ? u"\\\\?\\" + path : path) << c.length << " " << c.style;
        EXPECT_EQ(Allocations({Name(name), Style(c.style)}), c.allocations)
            << c.length << " " << c.style;
    }
}

TEST_F(Absolutize, LongNameGetsABufferFromItsLength)
{
    DeepFolder deep(100);
    ASSERT_TRUE(deep.ok()) << "cannot make a folder of 100 characters";
    // 261 characters of name: a buffer of 269, too small for the 362 of the
    // path, so a second query.
    std::u16string name = Repeat(u'm', 261);
    EXPECT_EQ(Resolve(name, "l"), Join(deep.path(), name));
    EXPECT_EQ(Allocations({Name(name)}), (Trail{kCopy, kBuffer, kSecond}));
    // A long name that resolves to itself fits its own buffer: one query.
#ifdef _WIN32
    std::u16string absolute = u"C:\\" + Repeat(u'q', 258);
#else
    std::u16string absolute = u"/" + Repeat(u'q', 260);
#endif
    ASSERT_EQ(absolute.size(), 261u);
    EXPECT_EQ(Resolve(absolute, "l"), absolute);
    EXPECT_EQ(Allocations({Name(absolute)}), (Trail{kCopy, kBuffer}));
    // Up to 8 characters more than the name still fit it (".." folded away
    // gives room as well).
    std::u16string shrinking = absolute + kSep + u"x" + kSep + u"..";
    EXPECT_EQ(Resolve(shrinking, "l"), absolute);
    EXPECT_EQ(Allocations({Name(shrinking)}), (Trail{kCopy, kBuffer}));
}

TEST_F(Absolutize, DynamicBuffersAreFreedOnEveryPathThatReturns)
{
    DeepFolder deep(150);
    ASSERT_TRUE(deep.ok()) << "cannot make a folder of 150 characters";
    // The host reports any block still held after a call that returned.
    mxArray* cell = in.Keep(mxCreateCellMatrix(1, 4));
    mxSetCell(cell, 0, mxDuplicateArray(Name(deep.NameFor(261))));
    mxSetCell(cell, 1, mxDuplicateArray(Name(Repeat(u'm', 300))));
    mxSetCell(cell, 2, mxDuplicateArray(Name(u"short")));
    size_t blocks = host::LiveBlocks();
    host::CallResult r = Run(1, {cell, Style("l")});
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(TextOf(mxGetCell(r.outputs[0], 0)), Join(deep.path(), deep.NameFor(261)));
    EXPECT_EQ(TextOf(mxGetCell(r.outputs[0], 1)), Join(deep.path(), Repeat(u'm', 300)));
    EXPECT_EQ(TextOf(mxGetCell(r.outputs[0], 3)), deep.path());
    EXPECT_EQ(host::LiveBlocks(), blocks);
}

// ---------------------------------------------------------------------------
// The full-path query of each tier.

#ifdef _WIN32

TEST_F(Absolutize, WindowsFolding)
{
    std::u16string cwd = CurrentDir();
    struct Case {
        const char16_t* name;
        std::u16string expected;
    } cases[] = {
        {u"C:\\a\\.\\b\\\\c\\..\\d", u"C:\\a\\b\\d"},
        {u"C:/a/b/../c", u"C:\\a\\c"},
        {u"C:\\a\\..\\..\\..", u"C:\\"},
        {u"C:\\a\\b\\", u"C:\\a\\b\\"},
        {u"x\\..\\y", Join(cwd, u"y")},
        {u".", cwd},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.name, "l"), c.expected) << Show(c.name);
}

// The system's full path of a name, asked directly.
std::u16string SystemFullPath(const std::u16string& name)
{
    std::vector<wchar_t> b(32768);
    DWORD n = GetFullPathNameW(Os(name).c_str(), (DWORD)b.size(), b.data(), nullptr);
    return std::u16string(b.data(), b.data() + (n < b.size() ? n : 0));
}

TEST_F(Absolutize, LongPathPrefixOfNamesAndResults)
{
    struct Case {
        std::u16string name;
        const char* style;
        std::u16string expected;
    } cases[] = {
        {u"\\\\?\\C:\\data", "l", u"C:\\data"},
        {u"\\\\?\\C:\\data", "a", u"C:\\data"},
        {u"\\\\?\\C:\\data", "f", u"\\\\?\\C:\\data"},
        {u"\\\\?\\UNC\\server\\share\\f", "l", u"\\\\server\\share\\f"},
        {u"\\\\?\\UNC\\server\\share\\f", "a", u"\\\\server\\share\\f"},
        {u"\\\\?\\UNC\\server\\share\\f", "f", u"\\\\?\\UNC\\server\\share\\f"},
        {u"\\\\server\\share\\f", "f", u"\\\\?\\UNC\\server\\share\\f"},
        {u"\\\\server\\share\\f", "a", u"\\\\server\\share\\f"},
        {u"C:\\data", "f", u"\\\\?\\C:\\data"},
        // The query writes the prefix itself for these spellings: a result
        // that has it is not prefixed again, loses it where the style says
        // never, and is a drive or network path as its bare form is.
        {u"//?/c:/dir", "l", u"c:\\dir"},
        {u"//?/c:/dir", "a", u"c:\\dir"},
        {u"//?/c:/dir", "f", u"\\\\?\\c:\\dir"},
        {u"\\\\?/c:/dir", "l", u"c:\\dir"},
        {u"\\\\?/c:/dir", "f", u"\\\\?\\c:\\dir"},
        {u"//?/UNC/srv/share/f", "l", u"\\\\srv\\share\\f"},
        {u"//?/UNC/srv/share/f", "f", u"\\\\?\\UNC\\srv\\share\\f"},
        {u"//?/c:/" + Repeat(u'r', 300), "a", u"\\\\?\\c:\\" + Repeat(u'r', 300)},
        // After the prefix neither a drive nor UNC\: absolute already, with
        // no form without the prefix, so it stays as it is in every style
        // (lower-case unc, UNC without its backslash and volume names alike).
        {u"\\\\?\\Volume{1234}\\x", "l", u"\\\\?\\Volume{1234}\\x"},
        {u"\\\\?\\Volume{1234}\\x", "a", u"\\\\?\\Volume{1234}\\x"},
        {u"\\\\?\\Volume{1234}\\x", "f", u"\\\\?\\Volume{1234}\\x"},
        {u"\\\\?\\GLOBALROOT\\Device\\x", "l", u"\\\\?\\GLOBALROOT\\Device\\x"},
        {u"//?/GLOBALROOT/Device/x", "f", u"\\\\?\\GLOBALROOT\\Device\\x"},
        {u"\\\\?\\unc\\server\\share", "l", u"\\\\?\\unc\\server\\share"},
        {u"\\\\?\\UNC", "f", u"\\\\?\\UNC"},
        // A device path counts as a network path.
        {u"\\\\.\\COM1", "l", u"\\\\.\\COM1"},
        {u"\\\\.\\COM1", "f", u"\\\\?\\UNC\\.\\COM1"},
        {u"//./COM1", "a", u"\\\\.\\COM1"},
        // Where the query of the name without the prefix drops nothing, the
        // prefix goes as above.
        {u"\\\\?\\C:\\a.b\\c", "l", u"C:\\a.b\\c"},
        {u"\\\\?\\C:\\a.b\\c", "f", u"\\\\?\\C:\\a.b\\c"},
        {u"\\\\?\\C:\\.x\\a b", "l", u"C:\\.x\\a b"},
        {u"\\\\?\\C:\\a\\.\\b", "l", u"C:\\a\\b"},
        {u"\\\\?\\C:\\a\\..\\b", "f", u"\\\\?\\C:\\b"},
        {u"\\\\?\\C:\\a\\.", "l", u"C:\\a"},
        {u"\\\\?\\C:\\a\\..", "a", u"C:\\"},
        {u"\\\\?\\C:\\", "l", u"C:\\"},
        {u"\\\\?\\UNC\\server\\share\\a.b", "l", u"\\\\server\\share\\a.b"},
        {u"\\\\?\\UNC\\server\\share\\a.b", "f", u"\\\\?\\UNC\\server\\share\\a.b"},
        // No drive or UNC\ after the prefix: the query's own answer for the
        // whole name, trailing dot or not.
        {u"\\\\?\\Volume{1234}\\x.", "l", SystemFullPath(u"\\\\?\\Volume{1234}\\x.")},
        {u"\\\\?\\unc\\srv\\share.", "f", SystemFullPath(u"\\\\?\\unc\\srv\\share.")},
        // Without the prefix the query's folding is the answer, trailing
        // dots and spaces dropped.
        {u"C:\\Foo.", "l", u"C:\\Foo"},
        {u"C:\\Foo ", "f", u"\\\\?\\C:\\Foo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.name, c.style), c.expected) << Show(c.name) << " " << c.style;
    // \\server\share\f with style F: six characters more than the path.
    EXPECT_EQ(Resolve(u"\\\\server\\share\\f", "f").size(),
              Resolve(u"\\\\server\\share\\f", "l").size() + 6);
}

TEST_F(Absolutize, NameThatIsExactlyThePrefix)
{
    ExpectFailure({Name(u"\\\\?\\")}, "API_failed_static", "WindowsAPI:AbsolutizeName failed.");
}

TEST_F(Absolutize, DriveAndNetworkBoundaries)
{
    struct Case {
        std::u16string head;  // what the path begins with
        size_t length;        // of the resolved path
        const char* style;
        std::u16string prefix;  // what the result has before the path
        size_t dropped;         // characters of the path the prefix replaces
        Trail allocations;
    } cases[] = {
        {u"C:\\", 259, "a", u"", 0, {kCopy}},
        {u"C:\\", 260, "a", u"\\\\?\\", 0, {kCopy}},
        {u"C:\\", 261, "a", u"\\\\?\\", 0, {kCopy, kBuffer}},
        {u"C:\\", 259, "f", u"\\\\?\\", 0, {kCopy}},
        {u"C:\\", 261, "l", u"", 0, {kCopy, kBuffer}},
        {u"\\\\server\\share\\", 259, "a", u"", 0, {kCopy}},
        {u"\\\\server\\share\\", 260, "a", u"\\\\?\\UNC", 1, {kCopy}},
        {u"\\\\server\\share\\", 261, "a", u"\\\\?\\UNC", 1, {kCopy, kBuffer}},
        {u"\\\\server\\share\\", 259, "f", u"\\\\?\\UNC", 1, {kCopy}},
        {u"\\\\server\\share\\", 260, "l", u"", 0, {kCopy}},
    };
    for (const Case& c : cases) {
        std::u16string path = c.head + Repeat(u'p', c.length - c.head.size());
        std::u16string got = Resolve(path, c.style);
        EXPECT_EQ(got, c.prefix + path.substr(c.dropped)) << Show(c.head) << c.length << c.style;
        EXPECT_EQ(got.size(), c.length + c.prefix.size() - c.dropped);
        EXPECT_EQ(Allocations({Name(path), Style(c.style)}), c.allocations)
            << Show(c.head) << c.length << c.style;
    }
    // A network path of 260 characters comes back with 266 in all.
    std::u16string network = u"\\\\server\\share\\" + Repeat(u'p', 245);
    EXPECT_EQ(Resolve(network).size(), 266u);
}

TEST_F(Absolutize, PrefixedNamesLongerThan260)
{
    // Longer before and after stripping: a buffer from the name's length.
    std::u16string tail = u"C:\\" + Repeat(u'r', 300);
    std::u16string name = u"\\\\?\\" + tail;
    EXPECT_EQ(Resolve(name, "l"), tail);
    EXPECT_EQ(Resolve(name, "a"), name);
    EXPECT_EQ(Allocations({Name(name)}), (Trail{kCopy, kBuffer}));
    // Longer only before: 262 characters with the prefix, 258 without; the
    // static buffer serves.
    std::u16string shortTail = u"C:\\" + Repeat(u'r', 255);
    std::u16string shortName = u"\\\\?\\" + shortTail;
    ASSERT_EQ(shortName.size(), 262u);
    EXPECT_EQ(Resolve(shortName), shortTail);
    EXPECT_EQ(Allocations({Name(shortName)}), (Trail{kCopy}));
    // The UNC form: six characters go.
    std::u16string share = u"\\\\server\\share\\" + Repeat(u'u', 300);
    std::u16string uncName = u"\\\\?\\UNC" + share.substr(1);
    EXPECT_EQ(Resolve(uncName, "l"), share);
    EXPECT_EQ(Resolve(uncName, "a"), uncName);
    EXPECT_EQ(Allocations({Name(uncName)}), (Trail{kCopy, kBuffer}));
    std::u16string shortShare = u"\\\\server\\share\\" + Repeat(u'u', 243);
    std::u16string shortUnc = u"\\\\?\\UNC" + shortShare.substr(1);
    ASSERT_EQ(shortUnc.size(), 264u);
    EXPECT_EQ(Resolve(shortUnc), shortShare);
    EXPECT_EQ(Allocations({Name(shortUnc)}), (Trail{kCopy}));
}

// A component that ends in a dot or a space is reached only through the
// prefix: without it the query drops those characters and names another
// file. Such a name comes back as given in every style, with no query and
// no buffer but the copy.
TEST_F(Absolutize, PrefixedNameThatTheQueryWouldChangeComesBackAsGiven)
{
    const std::u16string names[] = {
        u"\\\\?\\C:\\Foo.",
        u"\\\\?\\C:\\Foo ",
        u"\\\\?\\C:\\Foo. ",
        u"\\\\?\\C:\\Foo .",
        u"\\\\?\\C:\\dir.\\f",
        u"\\\\?\\C:\\dir \\f",
        u"\\\\?\\C:\\dir.\\",
        u"\\\\?\\c:\\a\\...",
        u"\\\\?\\C:\\a\\..\\b.",
        u"\\\\?\\C:\\a\\.\\b ",
        u"\\\\?\\C:\\a. /b",
        u"\\\\?\\UNC\\server\\share\\f.",
        u"\\\\?\\UNC\\server \\share\\f",
        u"\\\\?\\UNC\\server\\share.\\",
        u"\\\\?\\C:\\" + Repeat(u'r', 300) + u".",
        u"\\\\?\\UNC\\server\\share\\" + Repeat(u'u', 300) + u" ",
    };
    for (const std::u16string& name : names) {
        for (const char* style : {"a", "l", "f"})
            EXPECT_EQ(Resolve(name, style), name) << Show(name) << " " << style;
        EXPECT_EQ(Allocations({Name(name)}), (Trail{kCopy})) << Show(name);
    }
    // Up to a zero character, as every name.
    std::u16string zero = u"\\\\?\\C:\\Foo.";
    zero += u'\0';
    zero += u"bar";
    EXPECT_EQ(Resolve(zero, "l"), u"\\\\?\\C:\\Foo.");
}

#else

TEST_F(Absolutize, PosixFoldingIsLexical)
{
    std::u16string cwd = CurrentDir();
    struct Case {
        const char16_t* name;
        std::u16string expected;
    } cases[] = {
        {u"x/./y//z/../w", Join(cwd, u"x/y/w")},
        {u"x/", Join(cwd, u"x/")},
        {u"x/.", Join(cwd, u"x")},
        {u"x/..", cwd},
        {u"x/../", cwd == u"/" ? cwd : cwd + u"/"},
        {u".", cwd},
        {u"./", cwd == u"/" ? cwd : cwd + u"/"},
        {u"/", u"/"},
        {u"//", u"/"},
        {u"//a//b", u"/a/b"},
        {u"/..", u"/"},
        {u"/a/b/../../../..", u"/"},
        {u"/a/../../b", u"/b"},
        {u"/.../a", u"/.../a"},
        {u"/a/.b/..c", u"/a/.b/..c"},
        {u"/no/such/folder/f.txt", u"/no/such/folder/f.txt"},
        // A backslash is an ordinary character on POSIX.
        {u"a\\b", Join(cwd, u"a\\b")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.name), c.expected) << Show(c.name);
    // "..": the parent of the current directory, as text.
    std::u16string parent = cwd.substr(0, cwd.find_last_of(u'/'));
    EXPECT_EQ(Resolve(u".."), parent.empty() ? u"/" : parent);
}

TEST_F(Absolutize, PosixLinksAreNotResolved)
{
    std::u16string dir = NewTempFolder("abs");
    ASSERT_FALSE(dir.empty());
    std::u16string real = dir + u"/real", sub = real + u"/sub", link = dir + u"/link";
    ASSERT_TRUE(MakeFolder(real));
    ASSERT_TRUE(MakeFolder(sub));
    ASSERT_EQ(symlink(Utf8(sub).c_str(), Utf8(link).c_str()), 0);
    EXPECT_EQ(Resolve(link + u"/.."), dir);  // not real
    EXPECT_EQ(Resolve(link + u"/x"), link + u"/x");
    unlink(Utf8(link).c_str());
    RemoveDir(sub);
    RemoveDir(real);
    RemoveDir(dir);
}

TEST_F(Absolutize, PosixHasNoLongPathPrefix)
{
    std::u16string cwd = CurrentDir();
    // Kept as text, never stripped; nothing is added in any style.
    for (const char16_t* name :
         {u"\\\\?\\C:\\data", u"\\\\?\\UNC\\server\\share\\f", u"\\\\?\\", u"\\\\server\\s"}) {
        for (const char* style : {"a", "l", "f"})
            EXPECT_EQ(Resolve(name, style), Join(cwd, name)) << Show(name) << " " << style;
    }
    std::u16string longPath = u"/" + Repeat(u'z', 299);
    EXPECT_EQ(Resolve(longPath, "a"), longPath);
    EXPECT_EQ(Resolve(longPath, "f"), longPath);
}

TEST_F(Absolutize, PosixRemovedCurrentDirectoryFailsTheQuery)
{
    std::u16string previous = CurrentDir();
    std::u16string dir = NewTempFolder("abs");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(ChangeDir(dir));
    if (RemoveDir(dir)) {
        ExpectFailure({Name(u"a")}, "API_failed_static", "WindowsAPI:AbsolutizeName failed.");
        ExpectFailure({in.Empty(mxCHAR_CLASS)}, "API_failed_static",
                      "WindowsAPI:AbsolutizeName failed.");
        // An absolute name needs no current directory.
        EXPECT_EQ(Resolve(u"/a/../b"), u"/b");
    } else {
        ADD_FAILURE() << "cannot remove the current directory " << Show(dir);
    }
    // The following tests need a current directory again.
    ASSERT_TRUE(ChangeDir(previous));
}

TEST_F(Absolutize, PosixDeepCurrentDirectoryBeyondTheLocalRoom)
{
    // Deeper than the service's own room for the folder (4096 bytes) and the
    // joined name (1024 units).
    DeepFolder deep(4200);
    ASSERT_TRUE(deep.ok()) << "cannot make a folder of 4200 characters";
    EXPECT_EQ(Resolve(u"f"), Join(deep.path(), u"f"));
    EXPECT_EQ(Resolve(u"../f"),
              Join(deep.path().substr(0, deep.path().find_last_of(u'/')), u"f"));
    EXPECT_EQ(Resolve({in.Empty(mxCHAR_CLASS)}), deep.path());
}

#endif

}  // namespace
