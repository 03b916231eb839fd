// Folder walks and sample searches end as soon as their stop flag is set, also
// in trees of folders that hold no file at all.
#include "CSampleSearch.h"
#include "PlatformDirectory.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(WalkStop, AStopSetDuringTheWalkEndsItAtTheNextEntry)
{
    fixtures::TempDir dir;
    const fs::path root = dir.path();
    touch(root / "a" / "first.wav");
    touch(root / "a" / "second.wav");
    touch(root / "b" / "c" / "third.wav");
    touch(root / "d.wav");

    std::atomic<bool> stop { false };
    std::vector<std::string> seen;
    const bool finished = plat::walkFiles(
        dir.path(),
        [&](const std::string&, const std::string& name)
        {
            seen.push_back(name);
            stop = true; // the visitor itself wants to go on
            return true;
        },
        &stop);
    EXPECT_FALSE(finished);
    EXPECT_EQ(seen, std::vector<std::string> { "first.wav" });

    // Without the flag set the same walk reaches every file.
    stop = false;
    seen.clear();
    EXPECT_TRUE(plat::walkFiles(
        dir.path(),
        [&](const std::string&, const std::string& name)
        {
            seen.push_back(name);
            return true;
        },
        &stop));
    EXPECT_EQ(seen.size(), 4u);
}

TEST(WalkStop, ATreeOfEmptyFoldersStopsWithoutAnyFileToVisit)
{
    fixtures::TempDir dir;
    const fs::path root = dir.path();
    for (int a = 0; a < 30; ++a)
        for (int b = 0; b < 30; ++b)
        {
            char name[16];
            std::snprintf(name, sizeof(name), "a%d/b%d", a, b);
            fs::create_directories(root / name);
        }
    touch(root / "z" / "last.wav");

    // Set before the walk comes to the file behind the empty folders: there is
    // no visit at which a visitor could have said stop.
    std::atomic<bool> stop { true };
    int visits = 0;
    EXPECT_FALSE(plat::walkFiles(
        dir.path(),
        [&](const std::string&, const std::string&)
        {
            ++visits;
            return true;
        },
        &stop));
    EXPECT_EQ(visits, 0);
}

TEST(WalkStop, AStoppedSearchFindsNothing)
{
    fixtures::TempDir dir;
    touch(fs::path(dir.path()) / "deep" / "er" / "piano.wav");
    std::atomic<bool> stop { false };
    ASSERT_NE(CSampleSearch::findFileInFolder(dir.path(), "piano.wav", &stop), "");
    ASSERT_NE(CSampleSearch::findFileInFolders(dir.path() + ";" + dir.path(), "piano.wav", &stop), "");
    stop = true;
    EXPECT_EQ(CSampleSearch::findFileInFolder(dir.path(), "piano.wav", &stop), "");
    EXPECT_EQ(CSampleSearch::findFileInFolders(dir.path() + ";" + dir.path(), "piano.wav", &stop), "");
}

} // namespace
