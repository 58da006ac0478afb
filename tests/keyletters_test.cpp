// Key letters beyond ASCII, for every key and style reader of the plug-ins
// (hasCommon and PackRow read none). A reader judges the first char either
// as a whole 16-bit unit (rangeBreach, ChangeLength, MoveEntry: U+0166 is no
// "f") or by its low 8 bits (StampRead, StampWrite, Absolutize: U+0177 is
// "w"). Each row gives a letter, the ASCII key it must act as, and the key
// of the other reading, which must act otherwise, so that a reader of the
// wrong width fails its row.
#include "disk_support.h"
#include "test_support.h"

#include "../host/loader.h"

#include <map>
#include <string>
#include <vector>

namespace {

using namespace disk;

std::string Render(const mxArray* a)
{
    if (a == nullptr)
        return "(none)";
    std::string out;
    size_t n = mxGetNumberOfElements(a);
    if (mxIsChar(a))
        return "'" + Utf8(std::u16string(mxGetChars(a), mxGetChars(a) + n)) + "'";
    if (mxIsLogical(a)) {
        for (size_t i = 0; i < n; i++)
            out += mxGetLogicals(a)[i] ? "T " : "F ";
        return out;
    }
    if (mxIsDouble(a)) {
        for (size_t i = 0; i < n; i++)
            out += std::to_string(mxGetPr(a)[i]) + " ";
        return out;
    }
    return std::string("(") + mxGetClassName(a) + ")";
}

class KeyLetters : public ::testing::Test {
protected:
    void SetUp() override
    {
        host::CheckOpenHandles(true);
        dir_ = NewTempFolder("KeyLetters");
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        file_ = dir_ + kSep + u"f.bin";
        other_ = dir_ + kSep + u"g.bin";
    }
    void TearDown() override
    {
        host::Release();
        for (auto& p : plugins_)
            host::Unload(p.second);
        RemoveTree(dir_);
    }
    // The outcome of one call: the error raised, or the outputs, followed
    // by what the call left on disk.
    std::string Call(const char* name, int nlhs, const std::vector<const mxArray*>& inputs)
    {
        host::Plugin*& plugin = plugins_[name];
        if (plugin == nullptr) {
            std::string error;
            plugin = host::Load(ts::PluginPath(name), &error);
            if (plugin == nullptr) {
                ADD_FAILURE() << error;
                return "(not loaded)";
            }
        }
        host::CallResult r = host::Call(plugin, nlhs, inputs);
        for (const std::string& fault : r.faults)
            ADD_FAILURE() << name << ": " << fault;
        std::string out = r.raised ? "error " + r.id : "";
        for (const mxArray* a : r.outputs)
            out += Render(a) + "; ";
        uint64_t times[3] = {0, 0, 0};
        OsTimes(file_, times);
        for (const auto& entry : TreeOf(dir_))
            out += entry.first + "=" + entry.second + " ";
        return out + "write " + std::to_string(times[2]);
    }
    // The folder as every call finds it: a file of ten bytes with a known
    // last-write time, and another one.
    void Lay()
    {
        RemoveEntry(file_);
        RemoveEntry(other_);
        ASSERT_TRUE(WriteBytes(file_, "0123456789"));
        ASSERT_TRUE(WriteBytes(other_, "other"));
        uint64_t t = k2000;
        ASSERT_TRUE(OsSetTimes(file_, &t, &t));
    }
    std::string Outcome(const char* name, const std::u16string& key)
    {
        Lay();
        const mxArray* k = in.Text(key);
        std::string f = name;
        if (f == "rangeBreach")
            return Call("rangeBreach", 2,
                        {in.Row(mxINT16_CLASS, {-4, 3, 5}), in.Row(mxINT16_CLASS, {0}),
                         in.Row(mxINT16_CLASS, {5}), k});
        if (f == "StampRead type")
            return Call("StampRead", 1, {in.Text(file_), k, in.Text("w")});
        if (f == "StampRead field")
            return Call("StampRead", 1, {in.Text(file_), in.Text("u"), k});
        if (f == "StampWrite spec")
            return Call("StampWrite", 0,
                        {in.Text(file_), k, in.Double({2021, 6, 15, 8, 5, 30}), in.Text("u")});
        if (f == "StampWrite type")
            return Call("StampWrite", 0,
                        {in.Text(file_), in.Text("w"), in.Double({2021, 6, 15, 8, 5, 30}), k});
        if (f == "Absolutize")
            return Call("Absolutize", 1, {in.Text(u"s"), k});
        if (f == "ChangeLength")
            return Call("ChangeLength", 2, {in.Text(file_), in.Scalar(4), k});
        if (f == "MoveEntry")
            return Call("MoveEntry", 2, {in.Text(other_), in.Text(file_), k});
        ADD_FAILURE() << "no reader " << name;
        return "";
    }
    ts::Arrays in;
    std::map<std::string, host::Plugin*> plugins_;
    std::u16string dir_, file_, other_;
};

TEST_F(KeyLetters, BeyondAsciiAsEachReaderDocumentsIt)
{
    struct Row {
        const char* reader;
        char16_t letter;
        const char* actsAs;     // the key it must answer as
        const char* notAs;      // the key of the other reading
    } rows[] = {
        // Whole units, case as each documents it.
        {"rangeBreach", u'\u0161', "A", "a"},
        {"rangeBreach", u'\u0165', "A", "e"},
        {"rangeBreach", u'\u0166', "A", "f"},
        {"ChangeLength", u'\u0173', "x", "s"},
        {"ChangeLength", u'\u014D', "x", "M"},
        {"MoveEntry", u'\u0166', "x", "f"},
        {"MoveEntry", u'\u0146', "x", "F"},
        // Low 8 bits, either case.
        {"StampRead type", u'\u0175', "u", "x"},
        {"StampRead type", u'\u014E', "n", "x"},
        {"StampRead field", u'\u0177', "w", "x"},
        {"StampRead field", u'\u0141', "a", "x"},
        {"StampWrite spec", u'\u0177', "w", "x"},
        {"StampWrite spec", u'\u0141', "a", "x"},
        {"StampWrite type", u'\u0175', "u", "x"},
        {"StampWrite type", u'\u024E', "n", "x"},
        {"Absolutize", u'\u0141', "A", "x"},
        {"Absolutize", u'\u016C', "l", "x"},
        {"Absolutize", u'\u0166', "f", "x"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.reader << " U+" << std::hex << (int)r.letter);
        std::u16string key(1, r.letter);
        std::string got = Outcome(r.reader, key);
        EXPECT_EQ(got, Outcome(r.reader, Utf16(r.actsAs)));
        EXPECT_NE(got, Outcome(r.reader, Utf16(r.notAs)));
        // Only the first character counts.
        EXPECT_EQ(Outcome(r.reader, key + u"\u0177z"), got);
    }
}

}  // namespace
