/*
 * Exercises the engine's platform layer through its public calls: reading files with a tracked
 * position, a bounded semaphore waking a worker thread, a replaceable millisecond clock, a
 * seedable random generator, a scoped mode that flushes denormals, and queries for the module path
 * and the open-file limit. The file tests write their own small files into one folder under the
 * system temp directory through tempFile. The clock test puts the real clock back by passing
 * nullptr, and the denormal guard restores the earlier mode when its scope ends.
 */
#include "PlatformClock.h"
#include "PlatformFile.h"
#include "PlatformFpu.h"
#include "PlatformModule.h"
#include "PlatformRandom.h"
#include "PlatformThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace
{

// Creates the folder if needed and overwrites any earlier file of that name, so every run starts
// from the given content. The ofstream is a temporary, so it is flushed and closed before the path
// is returned and openRead sees all the bytes.
std::filesystem::path tempFile(const std::string& name, const std::string& content)
{
    const auto dir = std::filesystem::temp_directory_path() / "lumo_platform_test";
    std::filesystem::create_directories(dir);
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

TEST(PlatformFile, OpensBackslashPathsAndReadsWithPositions)
{
    const auto p = tempFile("data.bin", "0123456789");
    // Each forward slash becomes a backslash, so openRead must accept Windows-style separators
    // even where the temp path was written with forward slashes.
    std::string withBackslashes = p.string();
    for (char& c : withBackslashes)
        if (c == '/')
            c = '\\';
    auto f = plat::File::openRead(withBackslashes);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size(), 10);
    char buf[4] = {};
    EXPECT_EQ(f->read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "012");
    // After a seek to 8 in a 10-byte file, asking for 4 bytes returns only the 2 that are left,
    // and that short read leaves the file at its end.
    EXPECT_TRUE(f->seek(8));
    EXPECT_EQ(f->remaining(), 2);
    EXPECT_EQ(f->read(buf, 4), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_TRUE(f->atEnd());
}

// The file keeps its own position: after each step it must be where the stream is.
TEST(PlatformFile, PositionFollowsReadsSeeksAndSkipsPastTheEnd)
{
    const auto p = tempFile("steps.bin", "0123456789");
    auto f = plat::File::openRead(p.string());
    ASSERT_NE(f, nullptr);
    struct Step
    {
        const char* what;
        char op; // r: read n, s: seek to n, k: skip n
        int64_t n;
        int64_t returned; // bytes read, or 1/0 for a seek that worked or not
        int64_t position;
        bool atEnd, pastEnd;
    };
    // Traced: "skip 3" from 4 lands on 7; the 8-byte read there gets 3 and sets both flags; the
    // seek to 15 is accepted beyond the 10-byte size; "skip back" by -14 from 15 returns to 1.
    // Once pastEnd is set it stays set, even after seeking back.
    const Step steps[] = {
        { "read 4", 'r', 4, 4, 4, false, false },
        { "skip 3", 'k', 3, 1, 7, false, false },
        { "short read", 'r', 8, 3, 10, true, true },
        { "seek back", 's', 2, 1, 2, false, true },
        { "read after seek", 'r', 2, 2, 4, false, true },
        { "negative seek refused", 's', -1, 0, 4, false, true },
        { "seek past the end", 's', 15, 1, 15, true, true },
        { "read there", 'r', 2, 0, 15, true, true },
        { "skip back", 'k', -14, 1, 1, false, true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        char buf[16] = {};
        // Chooses by op: a read reports its byte count, while a seek or a skip reports success as
        // 1 or 0 so that all three fit the returned column.
        const int64_t got = step.op == 'r' ? static_cast<int64_t>(f->read(buf, static_cast<size_t>(step.n)))
            : step.op == 's'               ? (f->seek(step.n) ? 1 : 0)
                                           : (f->skip(step.n) ? 1 : 0);
        EXPECT_EQ(got, step.returned);
        EXPECT_EQ(f->tell(), step.position);
        // remaining must be the size minus the position, clamped at zero for positions past the
        // end such as 15.
        EXPECT_EQ(f->remaining(), std::max<int64_t>(0, 10 - step.position));
        EXPECT_EQ(f->atEnd(), step.atEnd);
        EXPECT_EQ(f->wentPastEnd(), step.pastEnd);
    }
    // The last step leaves the position at 1, so a one-byte read must give '1'; this shows the
    // underlying stream moved with the reported position.
    char c = 0;
    ASSERT_EQ(f->read(&c, 1), 1u);
    EXPECT_EQ(c, '1'); // the stream is where the position says
}

// A folder, a missing path, an empty string and a path holding a NUL must all give nullptr. The
// NUL case appends text to the path of a real file, so the whole string must be taken into
// account, not only the part before the NUL.
TEST(PlatformFile, RefusesFoldersMissingFilesAndEmbeddedNul)
{
    EXPECT_EQ(plat::File::openRead(std::filesystem::temp_directory_path().string()), nullptr);
    EXPECT_EQ(plat::File::openRead("/no/such/file.wav"), nullptr);
    EXPECT_EQ(plat::File::openRead(""), nullptr);
    const auto p = tempFile("nul.bin", "x");
    EXPECT_EQ(plat::File::openRead(p.string() + std::string(1, '\0') + "tail"), nullptr);
}

TEST(PlatformSemaphore, CountsUpToItsMaximumAndLosesTheRest)
{
    // Starts at zero with a maximum of three: the fourth release returns false and the count stays
    // 3. Three zero-timeout waits then succeed and a fourth wait times out.
    plat::Semaphore s(0, 3);
    EXPECT_TRUE(s.release());
    EXPECT_TRUE(s.release());
    EXPECT_TRUE(s.release());
    EXPECT_FALSE(s.release());
    EXPECT_EQ(s.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(s.waitFor(0));
    EXPECT_FALSE(s.waitFor(10));
}

TEST(PlatformSemaphore, WakesAWaitingThread)
{
    plat::Semaphore s(0, 999);
    std::atomic<int> woke { 0 };
    plat::Thread t;
    // The thread blocks in wait until the main thread's release; join makes its store to woke
    // visible before the check.
    t.start(
        [&]
        {
            s.wait();
            woke = 1;
        });
    EXPECT_TRUE(s.release());
    t.join();
    EXPECT_EQ(woke.load(), 1);
}

// setClockForTesting takes a plain function pointer, so the fake clock is a free function with no
// captures.
double fakeClock()
{
    return 1234.5;
}

TEST(PlatformClock, CanBeReplacedByTests)
{
    // Two readings of the real clock must not go backwards.
    const double a = plat::nowMs();
    const double b = plat::nowMs();
    EXPECT_LE(a, b);
    plat::setClockForTesting(&fakeClock);
    EXPECT_EQ(plat::nowMs(), 1234.5);
    plat::setClockForTesting(nullptr);
    EXPECT_NE(plat::nowMs(), 1234.5);
}

TEST(PlatformRandom, SeedGivesARepeatableSequenceInRange)
{
    // Seeding with 42 twice must repeat the same 100 values. Every value must stay below 2^31, and
    // more than 95 of the 100 must differ.
    plat::seedRandom(42);
    std::vector<uint32_t> first;
    for (int i = 0; i < 100; ++i)
        first.push_back(plat::nextRandom());
    plat::seedRandom(42);
    std::set<uint32_t> distinct;
    for (int i = 0; i < 100; ++i)
    {
        const uint32_t r = plat::nextRandom();
        EXPECT_EQ(r, first[static_cast<size_t>(i)]);
        EXPECT_LT(r, 0x80000000u);
        distinct.insert(r);
    }
    EXPECT_GT(distinct.size(), 95u);
}

TEST(PlatformFpu, ScopedModeIsRestored)
{
    const bool before = plat::denormalsAreFlushed();
    {
        plat::ScopedNoDenormals guard;
        EXPECT_TRUE(plat::denormalsAreFlushed());
        // With flushing on, 1e-38 times 1e-3 would be a denormal near 1e-41 and must come out as
        // zero. volatile stops the product from being folded at compile time.
        volatile float tiny = 1e-38f;
        volatile float r = tiny * 1e-3f;
        EXPECT_EQ(r, 0.0f);
    }
    EXPECT_EQ(plat::denormalsAreFlushed(), before);
}

TEST(PlatformModule, KnowsItsOwnPathAndRaisesTheFileLimit)
{
    const std::string path = plat::modulePath();
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(plat::fileExists(path));
    // The returned limit must be at least the requested 256.
    EXPECT_GE(plat::raiseOpenFileLimit(256), 256);
}

} // namespace
