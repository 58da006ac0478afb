// MATLAB's strings wherever a plug-in takes text: a string scalar is the char
// row it holds, a string array the cell of char rows of its size (Absolutize's
// names), and a string that holds no one text (several elements, <missing>,
// none) raises the error that any input which is not text raises there.
// Every char case of the plug-ins without side effects is also called with
// strings by the fixture itself (test_support.h); here are the cases that
// only strings have, and the file functions on names of every kind.
#include "disk_support.h"
#include "test_support.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace disk;
using host::StringElement;

// Loads plug-ins by name and calls them with every host check on.
class Strings : public ::testing::Test {
protected:
    void SetUp() override
    {
        host::CheckOpenHandles(true);
        dir_ = NewTempFolder("Strings");
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
    }
    void TearDown() override
    {
        host::Release();
        for (auto& p : plugins_)
            host::Unload(p.second);
        RemoveTree(dir_);
    }
    host::CallResult Call(const char* name, int nlhs, const std::vector<const mxArray*>& inputs)
    {
        host::Plugin*& plugin = plugins_[name];
        if (plugin == nullptr) {
            std::string error;
            plugin = host::Load(ts::PluginPath(name), &error);
            EXPECT_NE(plugin, nullptr) << error;
            if (plugin == nullptr)
                return host::CallResult();
        }
        host::CallResult r = host::Call(plugin, nlhs, inputs);
        for (const std::string& fault : r.faults)
            ADD_FAILURE() << name << ": " << fault;
        return r;
    }
    // What a call gave: its error, or its outputs.
    std::string Outcome(const char* name, int nlhs, const std::vector<const mxArray*>& inputs)
    {
        host::CallResult r = Call(name, nlhs, inputs);
        std::string out = r.raised ? "error " + r.id + ": " + r.message : "";
        for (const mxArray* a : r.outputs)
            out += ts::Render(a) + "; ";
        return out;
    }
    std::u16string Path(const std::u16string& leaf) const { return dir_ + kSep + leaf; }

    ts::Arrays in;
    std::u16string dir_;
    std::map<std::string, host::Plugin*> plugins_;
};

// A call of one plug-in whose inputs are all sound, and the inputs it takes
// as text.
struct SoundCall {
    const char* plugin;
    int nlhs;
    std::vector<const mxArray*> inputs;
    std::vector<size_t> textInputs;
};

TEST_F(Strings, StringsHoldingNoOneTextRaiseTheErrorOfAnyOtherClass)
{
    std::u16string file = Path(u"f.bin"), other = Path(u"g.bin");
    ASSERT_TRUE(MakeNewFile(file, "0123456789"));
    const mxArray* name = in.Text(file);
    std::vector<SoundCall> calls = {
        {"rangeBreach", 2, {in.Double({1, 2, 3}), in.Scalar(0), in.Scalar(5), in.Text("e")}, {3}},
        {"StampRead", 1, {name, in.Text("utc"), in.Text("w")}, {0, 1, 2}},
        {"StampWrite", 0, {name, in.Text("w"), in.Double({2021, 6, 15, 8, 5, 1}), in.Text("utc")},
         {0, 1, 3}},
        {"Absolutize", 1, {in.Text("a/b"), in.Text("long")}, {0, 1}},
        {"ChangeLength", 2, {name, in.Scalar(4), in.Text("set")}, {0, 2}},
        {"MoveEntry", 2, {name, in.Text(other), in.Text("x")}, {0, 1, 2}},
    };
    // Each string beside an input of another class and the same size, which
    // must fare alike.
    struct Bad {
        const char* label;
        mxArray* value;
        mxArray* other;
    } bad[] = {
        {"a 1x2 string", in.Strings({1, 2}, {{false, u"w"}, {false, u"w"}}), in.Double({1, 2})},
        {"a <missing> string", in.Missing(), in.Scalar(1.5)},
        {"a 0x0 string", in.Strings({0, 0}, {}), in.Empty(mxDOUBLE_CLASS)},
        {"a 2x1 string with one <missing>", in.Strings({2, 1}, {{false, u"w"}, {true, u""}}),
         in.Make(mxDOUBLE_CLASS, {1.0, 2.0}, 2, 1)},
    };
    for (const SoundCall& c : calls) {
        for (size_t i : c.textInputs) {
            for (const Bad& b : bad) {
                // Absolutize takes a string array of any size for its names.
                bool any = std::string(c.plugin) == "Absolutize" && i == 0;
                if (any && std::string(b.label).find("missing") == std::string::npos)
                    continue;
                SCOPED_TRACE(std::string(c.plugin) + ", input " + std::to_string(i + 1) + ": " +
                             b.label);
                std::string answer[2];
                for (int k = 0; k < 2; k++) {
                    // A file made anew has a creation time of its own.
                    std::string data;
                    RemoveEntry(other);
                    if (!ReadBytes(file, &data) || data != "0123456789") {
                        RemoveEntry(file);
                        ASSERT_TRUE(MakeNewFile(file, "0123456789"));
                    }
                    uint64_t set[2] = {kSummer, kWinter};
                    ASSERT_TRUE(OsSetTimes(file, &set[0], &set[1]));
                    std::vector<const mxArray*> inputs = c.inputs;
                    inputs[i] = k == 0 ? b.other : b.value;
                    size_t arrays = host::LiveArrays(), blocks = host::LiveBlocks();
                    answer[k] = Outcome(c.plugin, c.nlhs, inputs);
                    host::Release();
                    // What the call converted is gone with the rest.
                    EXPECT_EQ(host::LiveArrays(), arrays);
                    EXPECT_EQ(host::LiveBlocks(), blocks);
                }
                EXPECT_EQ(answer[1], answer[0]);
                // An empty input may stand for a default; any other is refused.
                if (mxGetNumberOfElements(b.other) != 0) {
                    EXPECT_EQ(answer[0].find("error"), 0u) << answer[0];
                }
            }
        }
    }
}

// A string array of names comes back as a string array of its size, each
// element what the same name gives as char.
TEST_F(Strings, AbsolutizeAnswersStringsWithStringsOfTheSameSize)
{
    std::vector<std::u16string> texts = {u"a", u"b/c", u"../d", u"e/./f", kWideLeaf, u"g"};
    struct Case {
        const char* label;
        std::vector<size_t> dims;
        size_t count;  // the first `count` of the texts
        const char* style;  // null: none
    } cases[] = {
        {"2x3", {2, 3}, 6, nullptr},
        {"2x3, style l", {2, 3}, 6, "l"},
        {"3x1x2", {3, 1, 2}, 6, "f"},
        {"1x2", {1, 2}, 2, "a"},
        {"scalar", {1, 1}, 1, nullptr},
        {"scalar, style l", {1, 1}, 1, "l"},
        {"0x0", {0, 0}, 0, nullptr},
        {"0x0, style l", {0, 0}, 0, "l"},
        {"1x0", {1, 0}, 0, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<StringElement> elements;
        for (size_t k = 0; k < c.count; k++)
            elements.push_back({false, texts[k]});
        std::vector<const mxArray*> inputs = {in.Strings(c.dims, elements)};
        if (c.style != nullptr)
            inputs.push_back(in.Str(c.style));
        host::CallResult r = Call("Absolutize", 1, inputs);
        ASSERT_FALSE(r.raised) << r.id << ": " << r.message;
        std::vector<StringElement> got;
        ASSERT_TRUE(host::ReadStrings(r.outputs[0], &got)) << mxGetClassName(r.outputs[0]);
        const mwSize* dims = mxGetDimensions(r.outputs[0]);
        EXPECT_EQ(std::vector<size_t>(dims, dims + mxGetNumberOfDimensions(r.outputs[0])), c.dims);
        ASSERT_EQ(got.size(), c.count);
        std::vector<std::u16string> resolved;
        for (const StringElement& e : got)
            resolved.push_back(e.missing ? u"<missing>" : e.text);
        for (size_t k = 0; k < c.count; k++) {
            std::vector<const mxArray*> one = {in.Text(texts[k])};
            if (c.style != nullptr)
                one.push_back(in.Text(c.style));
            host::CallResult expected = Call("Absolutize", 1, one);
            ASSERT_FALSE(expected.raised);
            const mxArray* row = expected.outputs[0];
            EXPECT_EQ(resolved[k], std::u16string(mxGetChars(row),
                                                  mxGetChars(row) + mxGetNumberOfElements(row)))
                << Utf8(texts[k]);
        }
    }
}

// Char and cell names keep their classes: a string result only for strings.
TEST_F(Strings, AbsolutizeKeepsCharAndCellAnswers)
{
    mxArray* cell = in.Keep(mxCreateCellMatrix(1, 2));
    mxSetCell(cell, 0, mxCreateString("a"));
    mxSetCell(cell, 1, mxCreateString("b"));
    host::CallResult r = Call("Absolutize", 1, {in.Text("a")});
    ASSERT_FALSE(r.raised);
    EXPECT_TRUE(mxIsChar(r.outputs[0]));
    r = Call("Absolutize", 1, {cell, in.Str("l")});
    ASSERT_FALSE(r.raised);
    EXPECT_TRUE(mxIsCell(r.outputs[0]));
}

// A name of more than 260 characters, as a string, gives what it gives as
// char: with the long-path prefix on Windows where the style asks for it.
TEST_F(Strings, AbsolutizeTakesLongNamesAsStrings)
{
    std::u16string longName = dir_ + kSep + std::u16string(150, u'p') + kSep +
                              std::u16string(150, u'q');
    for (const char* style : {"a", "l", "f"}) {
        SCOPED_TRACE(style);
        std::string asChar = Outcome("Absolutize", 1, {in.Text(longName), in.Text(style)});
        EXPECT_EQ(Outcome("Absolutize", 1, {in.Str(longName), in.Str(style)}), asChar);
        EXPECT_EQ(asChar.find("error"), std::string::npos) << asChar;
    }
}

// The names a file function may be given: plain, beyond ASCII, and longer
// than 260 characters (with the long-path prefix on Windows, which needs it).
std::vector<std::u16string> NamesIn(const std::u16string& dir)
{
#ifdef _WIN32
    std::u16string longDir = u"\\\\?\\" + dir + kSep + std::u16string(200, u'p');
#else
    std::u16string longDir = dir + kSep + std::u16string(200, u'p');
#endif
    return {dir + kSep + u"plain.txt", dir + kSep + kWideLeaf + u".txt",
            longDir + kSep + std::u16string(100, u'q') + u".txt"};
}

// Each file function on each kind of name, once with char arrays and once
// with the same texts as strings, on fresh files: the same answer and the
// same files after.
TEST_F(Strings, FileFunctionsTakeNamesAndKeysAsStrings)
{
    std::vector<std::u16string> names = NamesIn(dir_);
    ASSERT_TRUE(MakeFolder(names[2].substr(0, names[2].find_last_of(kSep))));
    mxArray* vector = in.Double({2021, 6, 15, 8, 5, 1});
    struct Case {
        const char* label;
        const char* plugin;
        int nlhs;
        // The inputs for a name, as char (strings false) or as strings.
        std::function<std::vector<const mxArray*>(const std::u16string&, bool)> inputs;
    };
    auto text = [this](const std::u16string& t, bool strings) -> const mxArray* {
        return strings ? in.Str(t) : in.Text(t);
    };
    auto key = [this](const char* t, bool strings) -> const mxArray* {
        return strings ? in.Str(t) : in.Text(t);
    };
    std::vector<Case> cases = {
        // Fresh files differ in their creation times: those are not read.
        {"StampRead n w", "StampRead", 1,
         [&](const std::u16string& n, bool s) {
             return std::vector<const mxArray*>{text(n, s), key("n", s), key("w", s)};
         }},
        {"StampRead utc a", "StampRead", 1,
         [&](const std::u16string& n, bool s) {
             return std::vector<const mxArray*>{text(n, s), key("utc", s), key("a", s)};
         }},
        {"StampRead F", "StampRead", 1,
         [&](const std::u16string& n, bool s) {
             return std::vector<const mxArray*>{text(n, s), key("l", s), key("Write", s)};
         }},
        {"StampWrite w utc", "StampWrite", 0,
         [&](const std::u16string& n, bool s) {
             return std::vector<const mxArray*>{text(n, s), key("w", s), vector, key("utc", s)};
         }},
        {"ChangeLength set", "ChangeLength", 2,
         [&](const std::u16string& n, bool s) {
             return std::vector<const mxArray*>{text(n, s), in.Scalar(4), key("set", s)};
         }},
        {"ChangeLength Move", "ChangeLength", 2,
         [&](const std::u16string& n, bool s) {
             return std::vector<const mxArray*>{text(n, s), in.Scalar(-3), key("move", s)};
         }},
        {"MoveEntry force", "MoveEntry", 2,
         [&](const std::u16string& n, bool s) {
             return std::vector<const mxArray*>{text(n, s), text(n + u"2", s), key("force", s)};
         }},
        {"MoveEntry, no mode", "MoveEntry", 2,
         [&](const std::u16string& n, bool s) {
             return std::vector<const mxArray*>{text(n, s), text(n + u"2", s)};
         }},
    };
    for (const Case& c : cases) {
        for (size_t k = 0; k < names.size(); k++) {
            SCOPED_TRACE(std::string(c.label) + ", name " + std::to_string(k + 1));
            std::string answer[2];
            std::vector<uint64_t> times[2];
            for (bool strings : {false, true}) {
                RemoveEntry(names[k] + u"2");
                RemoveEntry(names[k]);
                ASSERT_TRUE(MakeNewFile(names[k], "0123456789"));
                uint64_t set[2] = {kSummer, kWinter};
                ASSERT_TRUE(OsSetTimes(names[k], &set[0], &set[1]));
                answer[strings] = Outcome(c.plugin, c.nlhs, c.inputs(names[k], strings));
                uint64_t now[3] = {0, 0, 0};
                OsTimes(names[k], now);
                std::string data;
                bool there = ReadBytes(names[k], &data);
                answer[strings] += there ? " data " + data : " gone";
                // ChangeLength sets the last write to the time of the call.
                bool writes = std::string(c.plugin) == "ChangeLength";
                times[strings] = {now[1], writes ? 0 : now[2]};
            }
            EXPECT_EQ(answer[1], answer[0]);
            EXPECT_EQ(times[1], times[0]);
            EXPECT_EQ(answer[0].find("error"), std::string::npos) << answer[0];
        }
    }
}

// A raised error after the conversion (a file that is not there) leaves no
// array and no block behind.
TEST_F(Strings, RaisedErrorsReclaimWhatTheConversionMade)
{
    std::u16string missing = Path(u"none.txt");
    struct Case {
        const char* plugin;
        int nlhs;
        std::vector<const mxArray*> inputs;
    } cases[] = {
        {"StampRead", 1, {in.Str(missing), in.Str("utc")}},
        {"StampWrite", 0, {in.Str(missing), in.Str("w"), in.Double({2021, 6, 15, 8, 5, 1})}},
        {"ChangeLength", 2, {in.Str(missing), in.Scalar(1), in.Str("nope")}},
        {"MoveEntry", 3, {in.Str(missing), in.Str(missing), in.Str("f")}},
        {"rangeBreach", 1, {in.Double({1}), in.Scalar(0), in.Scalar(2), in.Str("z")}},
        {"Absolutize", 1, {in.Strings({1, 2}, {{false, u"a"}, {false, u"b"}}), in.Str("?")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        size_t arrays = host::LiveArrays(), blocks = host::LiveBlocks();
        host::CallResult r = Call(c.plugin, c.nlhs, c.inputs);
        EXPECT_TRUE(r.raised);
        host::Release();
        EXPECT_GT(host::StringPathCalls(), 0u) << "no string was converted";
        EXPECT_EQ(host::LiveArrays(), arrays);
        EXPECT_EQ(host::LiveBlocks(), blocks);
    }
}

}  // namespace
