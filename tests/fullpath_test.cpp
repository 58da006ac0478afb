// The full-path query at the edge of its buffer, with a canary past it: the
// POSIX services' own natively, the system's under Wine. A path that fits
// with its terminating zero is written, zero included, and not one unit past
// the buffer; a buffer one unit short gets the size needed and is not
// written beyond either.
#include "disk_support.h"

#include "../gateway/win_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace disk;

const size_t kCanaryUnits = 8;
const WideChar kCanary = (WideChar)0xC5C5;

struct Answer {
    DWORD n;
    std::u16string path;  // the units before the first zero, when it fit
    bool canaryIntact;
};

Answer Query(const std::u16string& name, DWORD length)
{
    std::vector<WideChar> buffer(length + kCanaryUnits, kCanary);
    std::vector<WideChar> wide(name.begin(), name.end());
    wide.push_back(0);
    ReadCurrentDirectory();
    Answer a;
    a.n = GetFullPathNameW(wide.data(), length, buffer.data(), nullptr);
    for (size_t i = 0; i < length && buffer[i] != 0 && buffer[i] != kCanary; i++)
        a.path += (char16_t)buffer[i];
    a.canaryIntact = true;
    for (size_t i = length; i < buffer.size(); i++)
        a.canaryIntact = a.canaryIntact && buffer[i] == kCanary;
    if (a.n != 0 && a.n < length) {
        EXPECT_EQ(buffer[a.n], 0) << "no terminating zero";
    }
    return a;
}

std::u16string CurrentFolder()
{
    std::vector<WideChar> buffer(32768);
    WideChar dot[] = {'.', 0};
    ReadCurrentDirectory();
    DWORD n = GetFullPathNameW(dot, (DWORD)buffer.size(), buffer.data(), nullptr);
    return std::u16string(buffer.begin(), buffer.begin() + (n < buffer.size() ? n : 0));
}

TEST(FullPathQuery, ExactlyFilledBufferAndNothingPastIt)
{
#ifdef _WIN32
    const std::u16string root = u"C:\\";
#else
    const std::u16string root = u"/";
#endif
    std::u16string cwd = CurrentFolder();
    ASSERT_FALSE(cwd.empty());
    std::vector<std::u16string> paths;
    for (size_t length : {1, 2, 5, 259, 260, 261, 300, 1000})
        if (length > root.size())
            paths.push_back(root + std::u16string(length - root.size(), u'p'));
    for (size_t leaf : {1, 7, 250})
        paths.push_back(u"relative" + std::u16string(leaf, u'r'));
    for (const std::u16string& name : paths) {
        bool relative = name.compare(0, root.size(), root) != 0;
        std::u16string expected = relative ? cwd + kSep + name : name;
        DWORD n = (DWORD)expected.size();
        SCOPED_TRACE(::testing::Message() << (relative ? "relative, " : "") << n << " units");
        Answer exact = Query(name, n + 1);
        EXPECT_EQ(exact.n, n);
        EXPECT_EQ(exact.path, expected);
        EXPECT_TRUE(exact.canaryIntact) << "a write past an exactly filled buffer";
        Answer spare = Query(name, n + 2);
        EXPECT_EQ(spare.n, n);
        EXPECT_TRUE(spare.canaryIntact);
        Answer shortBy1 = Query(name, n);
        EXPECT_EQ(shortBy1.n, n + 1) << "the size needed, zero included";
        EXPECT_TRUE(shortBy1.canaryIntact) << "a write past a buffer too small";
    }
}

}  // namespace
