// The file identity query that forced replacement relies on: the POSIX
// services' natively, the Windows form (a handle's volume and file index)
// under Wine. Two names of one file share it; a link followed is its target,
// not followed the link itself.
#include "disk_support.h"

#include "../gateway/win_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace disk;

// Keeps the query's success beside the identity, so that a failed lookup can be passed to Same
// like any other result.
struct Identity {
    bool found;
    FileIdentity id;
};

// Copies the name into a buffer of WideChar and adds the terminating zero, since the query
// receives only a pointer and no length. The identity starts as zeros, so its fields are defined
// even when the query fails.
Identity Of(const std::u16string& name, bool followLinks)
{
    std::vector<WideChar> wide(name.begin(), name.end());
    wide.push_back(0);
    Identity r;
    r.id = FileIdentity{0, 0, 0};
    r.found = QueryFileIdentity(wide.data(), followLinks, &r.id);
    return r;
}

bool Same(const Identity& a, const Identity& b)
{
    // Both lookups must have succeeded; otherwise two failed ones, both still zero, would pass as
    // the same file. The link count takes no part in the comparison.
    return a.found && b.found && a.id.volume == b.id.volume && a.id.index == b.id.index;
}

class FileIdentityQuery : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = NewTempFolder("Identity");
        // A fatal failure in SetUp keeps the test body from running without a folder.
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { RemoveTree(dir_); }
    std::u16string In(const char16_t* leaf) { return dir_ + kSep + leaf; }
    std::u16string dir_;
};

TEST_F(FileIdentityQuery, NamesOfOneFileAndOfOthers)
{
    ASSERT_TRUE(WriteBytes(In(u"a"), "a"));
    ASSERT_TRUE(WriteBytes(In(u"b"), "b"));
    ASSERT_TRUE(MakeFolder(In(u"d")));
#ifdef _WIN32
    // The new name comes first here, while POSIX link takes the existing file first; both branches
    // make h a second name of a.
    ASSERT_TRUE(CreateHardLinkW(Os(In(u"h")).c_str(), Os(In(u"a")).c_str(), nullptr));
#else
    ASSERT_EQ(link(Os(In(u"a")).c_str(), Os(In(u"h")).c_str()), 0);
#endif
    // No symbolic link is made in this test, so both modes must give the same answers.
    for (bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "links followed" : "links not followed");
        Identity a = Of(In(u"a"), follow);
        ASSERT_TRUE(a.found);
        EXPECT_EQ(a.id.links, 2u) << "a and its hard link h";
        EXPECT_TRUE(Same(a, Of(In(u"h"), follow))) << "a hard link is the same file";
        // The path goes through d and back, which needs the folder made above; a different
        // spelling must not change the identity.
        EXPECT_TRUE(Same(a, Of(dir_ + kSep + u"d" + kSep + u".." + kSep + u"a", follow)));
        EXPECT_FALSE(Same(a, Of(In(u"b"), follow)));
        Identity d = Of(In(u"d"), follow);
        EXPECT_TRUE(d.found) << "a folder has one too";
        EXPECT_FALSE(Same(a, d));
        EXPECT_FALSE(Of(In(u"missing"), follow).found);
        EXPECT_FALSE(Of(u"", follow).found);
    }
}

TEST_F(FileIdentityQuery, LinkFollowedOrNot)
{
#ifdef _WIN32
    GTEST_SKIP() << "making a link needs a privilege on Windows, and Wine opens a Unix link as "
                    "its target even when asked for the link itself";
#else
    ASSERT_TRUE(WriteBytes(In(u"a"), "a"));
    // The relative target is resolved from the folder holding the link, so it reaches the a
    // written above.
    ASSERT_EQ(symlink("a", Os(In(u"lnk")).c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Os(In(u"dangling")).c_str()), 0);
    // a is a plain file, so not following links still gives the file itself.
    Identity target = Of(In(u"a"), false);
    EXPECT_TRUE(Same(Of(In(u"lnk"), true), target));
    Identity link = Of(In(u"lnk"), false);
    EXPECT_TRUE(link.found);
    EXPECT_FALSE(Same(link, target));
    // The target was never created, so following fails, while the link itself exists and can be
    // queried.
    EXPECT_FALSE(Of(In(u"dangling"), true).found);
    EXPECT_TRUE(Of(In(u"dangling"), false).found);
#endif
}

}  // namespace
