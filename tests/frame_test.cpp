// The frame compiled into every plug-in: the version report, wide names and
// their UTF-8 form for messages.
#include "test_support.h"

#include <string>

namespace {

class Frame : public ts::PluginTest {
protected:
    Frame() : PluginTest("frameprobe") {}
    std::u16string Units(const char* what, const mxArray* text)
    {
        host::CallResult r = Run(1, {in.Text(what), text});
        EXPECT_FALSE(r.raised) << r.message;
        if (r.raised)
            return u"";
        const uint16_t* p = static_cast<const uint16_t*>(mxGetData(r.outputs[0]));
        return std::u16string(p, p + mxGetNumberOfElements(r.outputs[0]));
    }
    std::string Bytes(const char* what, const mxArray* text)
    {
        host::CallResult r = Run(1, {in.Text(what), text});
        EXPECT_FALSE(r.raised) << r.message;
        if (r.raised)
            return "";
        const char* p = static_cast<const char*>(mxGetData(r.outputs[0]));
        return std::string(p, p + mxGetNumberOfElements(r.outputs[0]));
    }
};

TEST_F(Frame, WideNameCopiesUnitsAndEndsWithZero)
{
    EXPECT_EQ(Units("wide", in.Empty(mxCHAR_CLASS)), std::u16string(1, u'\0'));
    // Greek, CJK and a pair outside the Basic Multilingual Plane arrive unchanged.
    std::u16string name = u"a\u03bb\u4e2d\U0001F600.txt";
    EXPECT_EQ(Units("wide", in.Text(name)), name + u'\0');
    // A matrix gives its characters in storage order.
    mwSize dims[2] = {2, 2};
    mxArray* matrix = in.Keep(mxCreateCharArray(2, dims));
    const char16_t abcd[4] = {u'a', u'c', u'b', u'd'};
    std::memcpy(mxGetChars(matrix), abcd, sizeof abcd);
    EXPECT_EQ(Units("wide", matrix), std::u16string(u"acbd") + u'\0');
}

TEST_F(Frame, WideNameRaisesTheCallersNoMemoryError)
{
    host::FailAllocationNumber(1);
    host::CallResult r = Run(1, {in.Text("wide"), in.Text("x")});
    host::FailAllocationNumber(0);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.id, "Vantrel:frameprobe:NoMemory");
    EXPECT_EQ(r.message, "*** frameprobe[mex]: Cannot get memory.");
}

TEST_F(Frame, Utf8FormOfWideNames)
{
    EXPECT_EQ(Bytes("utf8", in.Text(u"a\u03bb\u4e2d\U0001F600")),
              "a\xce\xbb\xe4\xb8\xad\xf0\x9f\x98\x80");
    // An unpaired surrogate cannot be shown as itself.
    EXPECT_EQ(Bytes("utf8", in.Text(std::u16string(u"x") + char16_t(0xD800) + u"y")),
              "x\xef\xbf\xbdy");
    EXPECT_EQ(Bytes("utf8", in.Empty(mxCHAR_CLASS)), "");
}

TEST_F(Frame, HostStringAndFirstCharacter)
{
    std::u16string text = u"\u0141x\U0001F600";
    host::CallResult r = Run(1, {in.Text("host"), in.Text(text)});
    ASSERT_FALSE(r.raised);
    EXPECT_EQ(mxGetM(r.outputs[0]), 1u);
    ASSERT_EQ(mxGetNumberOfElements(r.outputs[0]), text.size());
    EXPECT_EQ(std::u16string(mxGetChars(r.outputs[0]), mxGetChars(r.outputs[0]) + text.size()), text);
    EXPECT_EQ(mxGetScalar(Run(1, {in.Text("first"), in.Text(text)}).outputs[0]), 0x141);

    // An empty text gives a 1x0 row, whose data the host may leave null:
    // nothing may be copied to it (the sanitizer tier sees a null memcpy).
    r = Run(1, {in.Text("host"), in.Empty(mxCHAR_CLASS)});
    ASSERT_FALSE(r.raised);
    EXPECT_EQ(mxGetM(r.outputs[0]), 1u);
    EXPECT_EQ(mxGetN(r.outputs[0]), 0u);
    EXPECT_EQ(mxGetClassID(r.outputs[0]), mxCHAR_CLASS);
}

TEST(FrameVersion, StoresReleaseAndInterfaceWhateverWasThere)
{
    // The loader fills both words with 0xDEADBEEF before asking; a report
    // that left them would be refused.
    std::string error;
    host::Plugin* plugin = host::Load(ts::PluginPath("frameprobe"), &error);
    ASSERT_NE(plugin, nullptr) << error;
    host::Unload(plugin);
}

}  // namespace
