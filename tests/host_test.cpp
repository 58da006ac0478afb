// The stand-in host must catch what MATLAB would punish; each check is shown
// to fail on a plug-in that commits the fault.
#include "test_support.h"

#include "../host/host_control.h"

#include <cstdint>
#include <cstring>

namespace {

// Fixture for the tests that send requests to the plug-in "faulty", where the request text selects
// what the plug-in does. Tests that expect faults call through Raw and search the result with Has;
// the others use the inherited Run. Both work on plugin_, which one test below replaces in
// mid-run.
class Host : public ts::PluginTest {
protected:
    Host() : PluginTest("faulty") {}
    // Calls without failing the test on faults: here they are the point.
    host::CallResult Raw(int nlhs, const std::vector<const mxArray*>& inputs)
    {
        return host::Call(plugin_, nlhs, inputs);
    }
    // Matches by substring, so a case need only give part of a fault's text, and further faults in
    // the same result do no harm.
    static bool Has(const host::CallResult& r, const std::string& fault)
    {
        for (const std::string& f : r.faults)
            if (f.find(fault) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(Host, SoundCallHasNoFaults)
{
    host::CallResult r = Raw(1, {in.Text("ok")});
    EXPECT_FALSE(r.raised);
    // The message is built only when the expectation fails, that is when faults is not empty, so
    // the index is valid there.
    EXPECT_TRUE(r.faults.empty()) << r.faults[0];
    ASSERT_EQ(r.outputs.size(), 1u);
    // "ok" returns a running count held in the plug-in, so 1.0 holds only while this loaded copy
    // has had no earlier "ok" call.
    EXPECT_EQ(mxGetScalar(r.outputs[0]), 1.0);
}

TEST_F(Host, EachFaultIsCaught)
{
    // The fault texts number slots from 1. With nlhs 0 one output is still allowed, so slot 2 is
    // the first excess one; with nlhs 2 it is slot 3.
    struct Case {
        const char* request;
        int nlhs;
        const char* fault;
    } cases[] = {
        {"leak_block", 1, "mxMalloc block(s) still held"},
        {"leak_array", 1, "array(s) made by the call and not handed out"},
        {"write_input", 1, "input 2 was changed"},
        {"extra_slot", 0, "output slot 2 filled, but only 1 allowed"},
        {"extra_slot", 2, "output slot 3 filled, but only 2 allowed"},
        {"return_input", 1, "output 1 is not an array made by this call"},
        {"input_in_output", 1, "an output holds an array not made by this call"},
        {"free_twice", 1, "mxFree of a block that mxMalloc did not hand out"},
    };
    for (const Case& c : cases) {
        mxArray* request = in.Text(c.request);
        mxArray* data = in.Double({1, 2});
        // Counted after both inputs exist, so they belong to the baseline and only arrays from the
        // call can change it.
        size_t arrays = host::LiveArrays();
        host::CallResult r = Raw(c.nlhs, {request, data});
        EXPECT_FALSE(r.raised) << c.request;
        EXPECT_TRUE(Has(r, c.fault)) << c.request << ": expected \"" << c.fault << "\"";
        host::Release();
        // Whatever the plug-in left behind is gone; the test's own arrays stay.
        EXPECT_EQ(host::LiveArrays(), arrays) << c.request;
        // Some cases hand an input back as output or inside one; reading data after Release shows
        // that it was not freed with the call's own arrays.
        EXPECT_EQ(mxGetNumberOfElements(data), 2u);
    }
}

TEST_F(Host, RaisedErrorReclaimsEverythingTheCallTook)
{
    mxArray* request = in.Text("raise");
    // Baselines include the request. No Release precedes the later comparison, so the cleanup must
    // happen within Run.
    size_t blocks = host::LiveBlocks(), arrays = host::LiveArrays();
    host::CallResult r = Run(1, {request});
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.id, "Vantrel:faulty:Raised");
    EXPECT_EQ(r.message, "*** faulty[mex]: raised 7 after work.");
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_EQ(host::LiveBlocks(), blocks);
    EXPECT_EQ(host::LiveArrays(), arrays);
}

TEST_F(Host, PrintedTextIsCaptured)
{
    host::CallResult r = Run(1, {in.Text("print")});
    EXPECT_EQ(r.printed, "line 1\ntwo\n");
    // A second call that prints nothing shows that captured text belongs to one call and does not
    // pile up.
    EXPECT_EQ(Run(1, {in.Text("ok")}).printed, "");
}

TEST_F(Host, AllocationCanBeMadeToFail)
{
    host::FailAllocationNumber(1);
    host::CallResult failed = Run(1, {in.Text("malloc")});
    // Zero switches the forced failure off; without it the setting could reach later calls.
    host::FailAllocationNumber(0);
    EXPECT_EQ(failed.id, "Vantrel:faulty:NoMemory");
    // The plug-in reports success through an error id as well, so the id, not raised, tells the
    // two outcomes apart.
    EXPECT_EQ(Run(1, {in.Text("malloc")}).id, "Vantrel:faulty:Got");
}

TEST_F(Host, UnloadDropsStaticStateAndLoadStartsAnew)
{
    EXPECT_EQ(mxGetScalar(Run(1, {in.Text("ok")}).outputs[0]), 1.0);
    EXPECT_EQ(mxGetScalar(Run(1, {in.Text("ok")}).outputs[0]), 2.0);
    host::Release();
    host::Unload(plugin_);
    std::string error;
    // Stored back in plugin_ because Run calls through that member; the count then restarts at 1
    // instead of going on to 3.
    plugin_ = host::Load(ts::PluginPath("faulty"), &error);
    ASSERT_NE(plugin_, nullptr) << error;
    EXPECT_EQ(mxGetScalar(Run(1, {in.Text("ok")}).outputs[0]), 1.0);
}

TEST_F(Host, StringsAreReadByNoAccessorButMexCallMatlab)
{
    mxArray* s = in.Strings({1, 2}, {{false, u"ab"}, {true, u""}});
    host::CallResult r = Raw(1, {in.Text("read_string"), s});
    for (const char* accessor : {"mxGetData", "mxGetChars", "mxGetM"})
        EXPECT_TRUE(Has(r, std::string(accessor) + " of a string array")) << accessor;
    EXPECT_FALSE(Has(Raw(1, {in.Text("read_string"), in.Text("ab")}), "string array"));
}

// The probe plug-in's view of the host's string class and of the four
// functions mexCallMATLAB converts with.
class HostStrings : public ts::PluginTest {
protected:
    HostStrings() : PluginTest("frameprobe") {}
    // The function's result, or the error it raised; leaves no array behind.
    std::string Converted(const char* function, const mxArray* input)
    {
        const mxArray* call = in.Text("call");
        const mxArray* name = in.Text(function);
        size_t arrays = host::LiveArrays();
        host::CallResult r = Run(1, {call, name, input});
        std::string out = r.raised ? "error " + r.id : ts::Render(r.outputs[0]);
        host::Release();
        EXPECT_EQ(host::LiveArrays(), arrays) << "a conversion left an array behind";
        return out;
    }
};

TEST_F(HostStrings, ClassAndSizeAreAllAPlugInSees)
{
    struct Case {
        const char* label;
        mxArray* input;
        const char* className;
        bool isString;
        std::vector<double> sizeAndCount;
    } cases[] = {
        {"scalar", in.Str("abc"), "string", true, {1, 1, 1}},
        {"2x3", in.Strings({2, 3}, std::vector<host::StringElement>(6, {false, u"x"})), "string",
         true, {2, 3, 6}},
        {"0x0", in.Strings({0, 0}, {}), "string", true, {0, 0, 0}},
        {"<missing>", in.Missing(), "string", true, {1, 1, 1}},
        {"char", in.Text("string"), "char", false, {1, 6, 6}},
        {"cell", in.Empty(mxCELL_CLASS, 1, 2), "cell", false, {1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host::CallResult r = Run(3, {in.Text("class"), c.input});
        ASSERT_FALSE(r.raised) << r.message;
        EXPECT_EQ(ts::Render(r.outputs[0]), ts::Render(in.Text(c.className)));
        EXPECT_EQ(mxGetLogicals(r.outputs[1])[0] != 0, c.isString);
        const double* got = mxGetPr(r.outputs[2]);
        EXPECT_EQ(std::vector<double>(got, got + mxGetNumberOfElements(r.outputs[2])),
                  c.sizeAndCount);
    }
}

TEST_F(HostStrings, MexCallMatlabConvertsAsMatlabDocumentsIt)
{
    using E = host::StringElement;
    mxArray* cell = in.Keep(mxCreateCellMatrix(2, 1));
    mxSetCell(cell, 0, mxCreateString("ab"));
    mxSetCell(cell, 1, mxCreateString(""));
    mwSize dims[2] = {2, 2};
    mxArray* matrix = in.Keep(mxCreateCharArray(2, dims));
    memcpy(mxGetChars(matrix), u"acbd", 8);  // rows "ab" and "cd"
    mxArray* padded = in.Keep(mxCreateCharArray(2, dims));
    memcpy(mxGetChars(padded), u"acb ", 8);  // rows "ab" and "c "
    struct Case {
        const char* function;
        mxArray* input;
        std::string expected;
    } cases[] = {
        {"char", in.Str("abc"), ts::Render(in.Text("abc"))},
        {"char", in.Str(""), "text[1x1x]'',"},
        {"char", in.Strings({2, 1}, {E{false, u"ab"}, E{false, u"c"}}), ts::Render(padded)},
        {"char", in.Text("ab"), "text[1x1x]'ab',"},
        {"cellstr", in.Strings({2, 3}, std::vector<E>(6, E{false, u"q"})),
         "text[2x3x]'q','q','q','q','q','q',"},
        {"cellstr", in.Strings({0, 0}, {}), "text[0x0x]"},
        {"cellstr", in.Text("ab"), "text[1x1x]'ab',"},
        {"string", cell, "text[2x1x]'ab','',"},
        {"string", in.Text("ab"), "text[1x1x]'ab',"},
        {"string", matrix, "text[2x1x]'ab','cd',"},
        {"string", in.Empty(mxCELL_CLASS, 0, 0), "text[0x0x]"},
        {"ismissing", in.Strings({1, 3}, {E{false, u"a"}, E{true, u""}, E{false, u""}}),
         ts::Render(in.Make<double>(mxLOGICAL_CLASS, {0, 1, 0}, 1, 3))},
        // The documentation leaves these open: a plug-in must never ask them.
        {"char", in.Missing(), "error vhost:notModelled"},
        {"cellstr", in.Strings({1, 2}, {E{false, u"a"}, E{true, u""}}), "error vhost:notModelled"},
        {"string", in.Empty(mxCHAR_CLASS), "error vhost:notModelled"},
        {"ismissing", in.Text("a b"), "error vhost:notModelled"},
        {"upper", in.Str("a"), "error MATLAB:UndefinedFunction"},
        {"convertStringsToChars", in.Str("a"), "error MATLAB:UndefinedFunction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " of " + ts::Render(c.input));
        EXPECT_EQ(Converted(c.function, c.input), c.expected);
    }
    // The outputs are strings of the host's own class, not char look-alikes.
    host::CallResult r = Run(1, {in.Text("call"), in.Text("string"), cell});
    std::vector<host::StringElement> elements;
    ASSERT_TRUE(host::ReadStrings(r.outputs[0], &elements));
    EXPECT_FALSE(mxIsChar(r.outputs[0]) || mxIsCell(r.outputs[0]));
}

TEST(HostLoader, RefusesPluginsMatlabWouldRefuse)
{
    // One string serves all three loads; each check looks for different wording, so an earlier
    // message cannot satisfy a later check.
    std::string error;
    EXPECT_EQ(host::Load(ts::PluginPath("noversion"), &error), nullptr);
    EXPECT_NE(error.find("does not export mexfilerequiredapiversion"), std::string::npos) << error;
    EXPECT_EQ(host::Load(ts::PluginPath("otherapi"), &error), nullptr);
    EXPECT_NE(error.find("interface 0x7200000"), std::string::npos) << error;
    EXPECT_EQ(host::Load(ts::PluginPath("missing"), &error), nullptr);
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
}

// A new block holds what a real host's reused memory would, so that a
// plug-in that reads what it did not write reads old data, not zeros: the
// bytes of the block freed last, then no word of zeros; 0xA5 as the second
// mode. Every block starts 16 bytes past a 64-byte line, the least alignment
// a host gives and the same line offsets as the block before.
TEST(HostMemory, NewBlocksHoldWhatReusedMemoryWould)
{
    const size_t n = 1000;
    unsigned char* first = static_cast<unsigned char*>(mxMalloc(n));
    ASSERT_NE(first, nullptr);
    for (size_t i = 0; i < n; i++)
        first[i] = (unsigned char)(i * 7 + 1);
    mxFree(first);
    unsigned char* second = static_cast<unsigned char*>(mxMalloc(2 * n));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ((uintptr_t)second % 64, 16u);
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(second[i], (unsigned char)(i * 7 + 1)) << "byte " << i;
    for (size_t i = n; i + 8 <= 2 * n; i += 8) {
        uint64_t word;
        std::memcpy(&word, second + i, sizeof word);
        ASSERT_NE(word, 0u) << "byte " << i;
    }
    unsigned char* grown = static_cast<unsigned char*>(mxRealloc(second, 3 * n));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ((uintptr_t)grown % 64, 16u);
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(grown[i], (unsigned char)(i * 7 + 1)) << "byte " << i << " after mxRealloc";
    mxFree(grown);
    unsigned char* zeroed = static_cast<unsigned char*>(mxCalloc(n, 1));
    ASSERT_NE(zeroed, nullptr);
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(zeroed[i], 0) << "byte " << i << " of mxCalloc";
    mxFree(zeroed);

    vhost_fill_blocks(2);
    unsigned char* marked = static_cast<unsigned char*>(mxMalloc(n));
    ASSERT_NE(marked, nullptr);
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(marked[i], 0xA5) << "byte " << i;
    mxFree(marked);
    vhost_fill_blocks(1);
}

TEST(HostArrays, NeverAssignedCellsAndSparseAreFaithful)
{
    ts::Arrays in;
    mxArray* cell = in.Keep(mxCreateCellMatrix(2, 2));
    // Index 3 is the last of the 2 by 2 cells, counted from 0.
    EXPECT_EQ(mxGetCell(cell, 3), nullptr);
    EXPECT_EQ(mxGetElementSize(cell), sizeof(mxArray*));
    mxArray* sparse = in.Keep(mxCreateSparse(3, 2, 1, mxREAL));
    EXPECT_TRUE(mxIsSparse(sparse));
    // The element count is the full 3 * 2, whatever the room for nonzeros, which is 1 here.
    EXPECT_EQ(mxGetNumberOfElements(sparse), 6u);
    EXPECT_EQ(mxGetNzmax(sparse), 1u);
    EXPECT_EQ(mxGetData(in.Empty(mxDOUBLE_CLASS)), nullptr);
    mxArray* logical = in.Keep(mxCreateNumericMatrix(1, 2, mxLOGICAL_CLASS, mxREAL));
    EXPECT_TRUE(mxIsLogical(logical));
    EXPECT_STREQ(mxGetClassName(in.Keep(host::MakeFunctionHandle())), "function_handle");
    // Trailing dimensions of 1 are dropped, so 2x3x1x1 is reported as two-dimensional with 3
    // columns.
    mwSize dims[4] = {2, 3, 1, 1};
    mxArray* trailing = in.Keep(mxCreateNumericArray(4, dims, mxINT8_CLASS, mxREAL));
    EXPECT_EQ(mxGetNumberOfDimensions(trailing), 2u);
    EXPECT_EQ(mxGetN(trailing), 3u);
}

}  // namespace
