// The missing-sample search: exact names, bounded walks, bounded answers.
#include "CSampleSearch.h"
#include "PlatformDirectory.h"
#include "PlatformFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

// Creates any missing parent folders, then a file holding one byte.
void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// A path written with '/' as this system spells it.
std::string native(const std::string& path)
{
    return plat::nativePath(path);
}

// Gathers every file path walkFiles reports, in order; the visitor returns true so the walk goes
// on.
std::vector<std::string> walkAll(const std::string& folder)
{
    std::vector<std::string> seen;
    plat::walkFiles(folder,
        [&](const std::string& path, const std::string&)
        {
            seen.push_back(path);
            return true;
        });
    return seen;
}

TEST(DirectoryWalk, VisitsEveryFileDepthFirstInNameOrder)
{
    fixtures::TempDir dir;
    const fs::path root = dir.path();
    touch(root / "b.wav");
    touch(root / "a" / "z.wav");
    touch(root / "a" / "c" / "y.wav");
    touch(root / ".hidden" / "h.wav");
    fs::create_directories(root / "empty");

    const std::string r = dir.path();
    // The walk is depth first, with each folder's entries in name order: ".hidden" sorts before
    // "a", and inside "a" the folder "c" comes before "z.wav". Hidden folders are walked, and the
    // empty folder adds nothing.
    const std::vector<std::string> expected { native(r + "/.hidden/h.wav"), native(r + "/a/c/y.wav"),
        native(r + "/a/z.wav"), native(r + "/b.wav") };
    EXPECT_EQ(walkAll(r), expected);
    // A trailing separator or backslashes name the same folder.
    EXPECT_EQ(walkAll(r + "/"), expected);
    // A missing folder and a plain file both give an empty walk.
    EXPECT_TRUE(walkAll(r + "/missing").empty());
    EXPECT_TRUE(walkAll(r + "/b.wav").empty()) << "a file is no folder to walk";
}

TEST(DirectoryWalk, FollowsLinksButWalksEachFolderOnce)
{
    fixtures::TempDir dir;
    const fs::path root = dir.path();
    touch(root / "lib" / "s.wav");
    // A loop back to the top, a link to a sibling and a dangling link.
#ifdef _WIN32
    std::error_code linkError;
    // The error-code form lets the test skip instead of throwing when the account may not make
    // links.
    fs::create_directory_symlink(root, root / "lib" / "loop", linkError);
    if (linkError)
        GTEST_SKIP() << "this Windows account may not make folder links: " << linkError.message();
#else
    fs::create_directory_symlink(root, root / "lib" / "loop");
#endif
    fs::create_directory_symlink(root / "lib", root / "again");
    fs::create_symlink(root / "gone", root / "dangling");
    fs::create_directories(root / "other");
    touch(root / "other" / "t.wav");
    fs::create_directory_symlink(root / "other", root / "lib" / "to-other");

    const auto seen = walkAll(dir.path());
    // "again" (first in name order) reaches lib; lib's own entry is then known.
    const std::string r = dir.path();
    // Top-level names sort as again, dangling, lib, other. Through "again" the walk enters lib:
    // "loop" leads back to the root already being walked and is skipped, s.wav is seen, and
    // "to-other" reaches other for t.wav. The dangling link yields nothing, and lib and other are
    // not walked a second time.
    EXPECT_EQ(seen, (std::vector<std::string> { native(r + "/again/s.wav"), native(r + "/again/to-other/t.wav") }));
}

TEST(DirectoryWalk, StopsWhenTheVisitorSaysSo)
{
    fixtures::TempDir dir;
    touch(fs::path(dir.path()) / "a.wav");
    touch(fs::path(dir.path()) / "b.wav");
    int visits = 0;
    // The visitor returns false on its first call, since ++visits < 1 is 1 < 1; walkFiles then
    // stops and returns false.
    EXPECT_FALSE(plat::walkFiles(dir.path(), [&](const std::string&, const std::string&) { return ++visits < 1; }));
    EXPECT_EQ(visits, 1);
}

TEST(DirectoryWalk, KnowsTheRootsOfFileSystems)
{
    fixtures::TempDir dir;
    // "/tmp/.." counts as a root because it names "/", and bare drive letters count too. "C:a"
    // below is relative to that drive's current folder, so it is not absolute.
    for (const char* root : { "/", "//", "\\", "C:", "c:\\", "D:/", "/tmp/.." })
        EXPECT_TRUE(plat::isFileSystemRoot(root)) << root;
    for (const std::string& other : { std::string(), dir.path(), std::string("/tmp"), std::string("C:\\Samples") })
        EXPECT_FALSE(plat::isFileSystemRoot(other)) << other;
    for (const char* absolute : { "/a", "\\a", "C:\\a", "c:/a" })
        EXPECT_TRUE(plat::isAbsolutePath(absolute)) << absolute;
    for (const char* relative : { "", "a", "./a", "..", "C:a" })
        EXPECT_FALSE(plat::isAbsolutePath(relative)) << relative;
}

TEST(SampleSearch, SplitsTheEnginesPathIntoFolderAndName)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* name;
    };
    // Either separator splits the path, and the folder comes back in native form. The name is what
    // follows the last separator: empty after a trailing one, the whole path when there is none,
    // and the folder is "/" for a file at the top.
    const std::vector<Case> cases {
        { "/lib/Strings\\A 3.wav", "/lib/Strings", "A 3.wav" },
        { "C:\\Old\\Strings\\A 3.wav", "C:/Old/Strings", "A 3.wav" },
        { "/x.wav", "/", "x.wav" },
        { "x.wav", "", "x.wav" },
        { "/lib/", "/lib", "" },
    };
    for (const auto& c : cases)
    {
        const auto place = CSampleSearch::placeOf(c.path);
        EXPECT_EQ(place.folder, native(c.folder)) << c.path;
        EXPECT_EQ(place.fileName, c.name) << c.path;
    }
}

TEST(SampleSearch, FindsTheExactNameBelowTheFolders)
{
    fixtures::TempDir dir;
    const fs::path root = dir.path();
    touch(root / "one" / "deep" / "er" / "A 3.wav");
    touch(root / "one" / "a 3.wav");
    touch(root / "one" / "A 3.wav.bak");
    touch(root / "two" / "x.wav");
    touch(root / "two" / "[x].wav");
    touch(root / "two" / "sub" / "x.wav");
    const std::string one = (root / "one").string();
    const std::string two = (root / "two").string();

    // The exact name deep below wins over "a 3.wav", which differs only in case, and over "A
    // 3.wav.bak", which only begins with the name.
    EXPECT_EQ(CSampleSearch::findFileInFolder(one, "A 3.wav"), native(one + "/deep/er/A 3.wav"));
    // In name order "sub" comes before "x.wav", so the depth-first walk answers from sub first.
    EXPECT_EQ(CSampleSearch::findFileInFolder(two, "x.wav"), native(two + "/sub/x.wav")) << "sub comes before x.wav";
    // Wildcard characters in a sample's name are just characters.
    EXPECT_EQ(CSampleSearch::findFileInFolder(two, "*.wav"), "");
    EXPECT_EQ(CSampleSearch::findFileInFolder(two, "?.wav"), "");
    EXPECT_EQ(CSampleSearch::findFileInFolder(two, "[x].wav"), native(two + "/[x].wav"));
    // Names must match whole: a prefix and an empty name find nothing.
    EXPECT_EQ(CSampleSearch::findFileInFolder(one, "A 3.wa"), "");
    EXPECT_EQ(CSampleSearch::findFileInFolder(one, ""), "");

    // A list is searched folder by folder; the first that holds the name answers.
    const std::string list
        = std::string(1, '"').append(root.string()).append("/none\";").append(two).append(";").append(one);
    // The quoted missing folder is skipped, and "two" answers before "one" is reached.
    EXPECT_EQ(CSampleSearch::findFileInFolders(list, "x.wav"), native(two + "/sub/x.wav"));
    EXPECT_EQ(CSampleSearch::findFileInFolders(one + ";" + two, "A 3.wav"), native(one + "/deep/er/A 3.wav"));
    // One folder is taken whole, semicolons and all.
    const fs::path odd = root / "a;b";
    touch(odd / "y.wav");
    // findFileInFolder takes its argument as one folder, so the semicolon stays part of the name.
    EXPECT_EQ(CSampleSearch::findFileInFolder(odd.string(), "y.wav"), native(odd.string() + "/y.wav"));
}

TEST(SampleSearch, NeverWalksARootOrAFolderRelativeToTheCurrentOne)
{
    // Each of these would walk the whole disk or the host's current folder.
    for (const char* folder : { "/", "", ".", "tmp", "/tmp/..", "C:", "c:\\" })
    {
        // Roots, empty and relative folders, and "/tmp/.." are refused by both calls before any
        // walk.
        EXPECT_EQ(CSampleSearch::findFileInFolder(folder, "passwd"), "") << folder;
        EXPECT_EQ(CSampleSearch::findFileInFolders(folder, "passwd"), "") << folder;
    }
}

TEST(SampleSearch, AnswersFitTheEnginesBufferOrAreEmpty)
{
    char buffer[CSampleSearch::kAnswerBytes];
    const std::string fits(511, 'a');
    // 511 characters and their zero fit the buffer.
    EXPECT_TRUE(CSampleSearch::copyAnswer(fits, buffer));
    EXPECT_EQ(std::string(buffer), fits);

    // Cut short a path would name another file: a path that does not fit is no answer.
    std::memset(buffer, 'z', sizeof(buffer));
    // Filling the buffer with 'z' first shows that a refused copy still writes the ending zero,
    // leaving an empty string rather than a cut path.
    EXPECT_FALSE(CSampleSearch::copyAnswer(std::string(512, 'a'), buffer));
    EXPECT_EQ(std::string(buffer), "");
    std::memset(buffer, 'z', sizeof(buffer));
    // An empty answer is refused too, and the buffer's first byte is zeroed.
    EXPECT_FALSE(CSampleSearch::copyAnswer("", buffer));
    EXPECT_EQ(buffer[0], 0);
}

} // namespace
