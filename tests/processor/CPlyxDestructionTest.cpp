// Destroying an instance while its loader is inside a long step of a load (a
// missing-sample search through a large folder tree, the read of a large
// sample): destruction returns within two seconds and the step stops.
#include "CPlyx.h"
#include "InstanceSupport.h"
#include "LargeFiles.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace processor_tests;
namespace fs = std::filesystem;

namespace
{

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class Destruction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeSettingsFile();
        folder = freshFolder("destruction");
        first = writeInstrument(folder.getChildFile("First.vyx"), instrumentWithGroups("First", 1));
        storeSetting(folderKey, folder.getFullPathName());
        dialogs = std::make_shared<StubDialogs>();
        processor = std::make_unique<CPlyx>();
        processor->setDialogs(dialogs);
        ASSERT_TRUE(waitForLoader(*processor));
        processor->attachEditor(&editor);
    }

    void TearDown() override
    {
        closeInstance(processor, editor);
        folder.deleteRecursively();
        std::error_code error;
        if (!scratch.empty())
            fs::remove_all(scratch, error);
    }

    // How long the host waits for the instance to go.
    long long destroy()
    {
        const auto start = Clock::now();
        processor->detachEditor(&editor);
        processor.reset();
        return millisecondsSince(start);
    }

    // Waits without running the message loop (the loader must not be answered).
    bool sleepUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done())
        {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    juce::File folder, first;
    fs::path scratch;
    std::shared_ptr<StubDialogs> dialogs;
    StubEditor editor;
    std::unique_ptr<CPlyx> processor;
};

TEST_F(Destruction, DuringTheSearchForAMissingSampleThroughALargeFolderTree)
{
    // 20,000 empty folders, listed many times as the folder chosen before: a
    // search to the end walks for many seconds.
    scratch = fixtures::largeFixtureFolder("lumo-tree");
    ASSERT_FALSE(scratch.empty());
    const fs::path tree = scratch / "library";
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 20; ++b)
            for (int c = 0; c < 50; ++c)
            {
                char name[32];
                std::snprintf(name, sizeof(name), "a%d/b%d/c%d", a, b, c);
                fs::create_directories(tree / name);
            }
    juce::StringArray listed;
    for (int i = 0; i < 60; ++i)
        listed.add(juce::String(tree.string()));
    processor->getSettingsFile()->setValue("missing folder", listed.joinIntoString(";"));

    auto fi = instrumentWithGroups("Lost", 1);
    fi.groups[0].zones.push_back(wholeKeyboardZone("nowhere/lost.wav"));
    const auto file = writeInstrument(folder.getChildFile("Lost/Lost.vyx"), fi);

    processor->loadInstrument(-1, file.getFullPathName(), {}, false);
    // The zone's progress comes just before its sample is looked for.
    ASSERT_TRUE(sleepUntil([&] { return editor.progressCount() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(processor->isLoadingInstrument()) << "the search should still run";
    EXPECT_LT(destroy(), 2000);
    EXPECT_TRUE(dialogs->folderTitles.empty()) << "nobody is asked for an instance that is going away";
    pumpMessages(50);
}

TEST_F(Destruction, DuringTheReadOfALargeSample)
{
    if (fixtures::bytesReadByProcess() == 0)
        GTEST_SKIP() << "the bytes read by the process cannot be seen here";
    // 256 MB of sample data held whole in memory (no streaming), read by the
    // load in one go unless it looks for the instance going away.
    constexpr std::uint32_t dataBytes = 256u * 1024u * 1024u;
    scratch = fixtures::largeFixtureFolder("lumo-sample");
    ASSERT_FALSE(scratch.empty());
    ASSERT_TRUE(fixtures::writeSparseWave16((scratch / "big.wav").string(), dataBytes));
    auto fi = instrumentWithGroups("Big", 1);
    fi.settings.streamFromDisk = fi.settings.requestedStreamFromDisk = 0;
    fi.settings.use16BitSamples = fi.settings.requestedUse16BitSamples = 1;
    fi.groups[0].zones.push_back(wholeKeyboardZone((scratch / "big.wav").string()));
    const auto file = writeInstrument(folder.getChildFile("Big/Big.vyx"), fi);

    // The instance goes once the read is under way; what is read after that
    // shows whether the read stopped. A test thread that came too late to see
    // the read under way tries again.
    bool judged = false;
    for (int attempt = 0; attempt < 3 && !judged; ++attempt)
    {
        if (!processor)
        {
            processor = std::make_unique<CPlyx>();
            processor->setDialogs(dialogs);
            ASSERT_TRUE(waitForLoader(*processor));
            processor->attachEditor(&editor);
        }
        const long long before = fixtures::bytesReadByProcess();
        processor->loadInstrument(-1, file.getFullPathName(), {}, false);
        ASSERT_TRUE(sleepUntil([&] { return fixtures::bytesReadByProcess() - before >= 8 * 1024 * 1024; }, 20000));
        const long long atDestruction = fixtures::bytesReadByProcess();
        if (atDestruction - before > dataBytes / 2)
        {
            processor->detachEditor(&editor);
            processor.reset();
            continue;
        }
        judged = true;
        // Only a hang check: freeing the 256 MB the load holds takes ThreadSanitizer
        // seconds on a busy machine; the bytes read afterwards show whether the read stopped.
        EXPECT_LT(destroy(), 10000);
        const long long readAfter = fixtures::bytesReadByProcess() - atDestruction;
        EXPECT_LT(readAfter, static_cast<long long>(dataBytes / 8)) << "the read went on to the end";
    }
    EXPECT_TRUE(judged) << "the read was never seen under way";
    pumpMessages(50);
}

} // namespace
