// What a load may cost in memory: short samples and empty groups stay cheap,
// a load past the memory budget fails with a message before it allocates, and
// a load whose allocation fails ends as a failed load with the engine usable.
#include "AllocationCounter.h"
#include "InstrumentWriter.h"
#include "MDSVoice.h"
#include "MEngineConstants.h"
#include "MInstrument.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace fixtures;

namespace
{

constexpr uint64_t kMB = 1 << 20;

WaveDescription monoSine(int frames)
{
    WaveDescription w;
    for (int i = 0; i < frames; ++i)
        w.samples.push_back(static_cast<int32_t>(8000.0 * std::sin(i * 0.05)));
    return w;
}

FixtureZone zoneNaming(const std::string& sample, int keyLow = 0, int keyHigh = 127)
{
    FixtureZone z;
    z.sampleName = sample;
    z.settings = zoneSettings(keyLow, keyHigh, 60);
    return z;
}

struct LoadMemory : ::testing::Test
{
    TempDir dir { "lumo_memory" };
    MInstrument inst;

    std::string instrumentPath() const { return dir.file("i.vyx"); }
    bool load(const FixtureInstrument& fi)
    {
        EXPECT_TRUE(writeInstrument(instrumentPath(), fi));
        return inst.loadFromFile(instrumentPath());
    }

    // A small instrument that loads in every case: the "previous" one.
    FixtureInstrument plainInstrument()
    {
        EXPECT_TRUE(writeWave(dir.file("plain.wav"), monoSine(2000)));
        FixtureInstrument fi;
        FixtureGroup g { "Plain", defaultGroupSettings(), {} };
        g.zones = { zoneNaming("plain.wav") };
        fi.groups = { g };
        return fi;
    }

    // After a failed load: the instrument is empty, its pool matches its settings
    // and it renders (silence) and plays again after the next load.
    void expectUsableAfterFailure()
    {
        EXPECT_EQ(inst.getGroupCount(), 0);
        EXPECT_EQ(static_cast<int32_t>(inst.voiceTable.size()), inst.settings.polyphony);
        EXPECT_EQ(inst.voices.size(), inst.voiceTable.size());
        EXPECT_EQ(inst.isStreamingPool(), inst.settings.streamFromDisk != 0);
        float left[256] = {}, right[256] = {};
        float* outs[2] = { left, right };
        inst.postMidiEvent(0x90, 0, 60, 100, 0);
        inst.render(outs, 2, 256);
        ASSERT_TRUE(load(plainInstrument()));
        EXPECT_TRUE(inst.getLoadError().empty());
        inst.postMidiEvent(0x90, 0, 60, 100, 0);
        float peak = 0.0f;
        for (int block = 0; block < 4; ++block)
        {
            inst.render(outs, 2, 256);
            for (float v : left)
                peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(peak, 0.01f);
    }
};

// The measured cases, each small enough to run here: under a budget far below
// what the unbounded loads took, they load and hold what their samples need.
TEST_F(LoadMemory, ShortSamplesWithLongStreamBuffersHoldOnlyTheSample)
{
    FixtureInstrument fi;
    fi.embedded = true;
    fi.settings.requestedStreamFromDisk = 1;
    fi.settings.requestedStreamBufferFrames = engine_limits::kMaxStreamBufferFrames;
    fi.settings.requestedPolyphony = 1;
    FixtureGroup g { "G", defaultGroupSettings(), {} };
    for (int i = 0; i < 1000; ++i)
    {
        FixtureZone z = zoneNaming("tiny", i % 128, i % 128);
        z.settings.loopMode = i % 2 == 0 ? 0 : 2; // with and without a loop
        z.settings.loopStart = 0;
        z.settings.loopEnd = 1;
        z.audio = EmbeddedAudio::fromInt16({ 1000, -1000 }, 1);
        g.zones.push_back(z);
    }
    fi.groups = { g };
    inst.setLoadMemoryBudget(64 * kMB); // the pool alone takes 7 MB
    ASSERT_TRUE(load(fi)) << inst.getLoadError();
    ASSERT_EQ(inst.getGroup(0)->zones.size(), 1000u);
    for (const auto& z : inst.getGroup(0)->zones)
        ASSERT_LE(z->getHeldFrames(), z->getFrameCount());
    EXPECT_LT(inst.getLoadMemoryUsed(), 64 * kMB);
}

TEST_F(LoadMemory, EmptyGroupsCostNoKeyMap)
{
    FixtureInstrument fi;
    fi.groups.assign(20000, FixtureGroup { "Empty", defaultGroupSettings(), {} });
    inst.setLoadMemoryBudget(64 * kMB);
    ASSERT_TRUE(load(fi)) << inst.getLoadError();
    ASSERT_EQ(inst.getGroupCount(), 20000);
    size_t mapBytes = 0;
    for (const auto& g : inst.groups)
        mapBytes += g->keyMapBytes();
    EXPECT_EQ(mapBytes, 0u);
}

TEST_F(LoadMemory, KeyMapCostsWhatItsRangesNeed)
{
    ASSERT_TRUE(writeWave(dir.file("s.wav"), monoSine(100)));
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> keyRanges;
        size_t atMost;
    };
    const std::vector<Case> cases = {
        { "one zone over every key", { { 0, 127 } }, 4096 },
        { "one zone on one key", { { 60, 60 } }, 4096 },
        { "three zones, three ranges", { { 0, 40 }, { 41, 90 }, { 91, 127 } }, 8192 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MGroup group("g");
        for (const auto& [low, high] : c.keyRanges)
        {
            auto z = std::make_unique<MZone>(inst.getLoadContext(), dir.file("s.wav"), nullptr, 0);
            z->settings.keyLow = low;
            z->settings.keyHigh = high;
            z->settings.velocityLow = 0;
            z->settings.velocityHigh = 127;
            ASSERT_TRUE(group.addZone(std::move(z)));
        }
        EXPECT_LE(group.keyMapBytes(), c.atMost);
        for (const auto& [low, high] : c.keyRanges)
            EXPECT_EQ(group.cell(low, 64).size(), 1u);
    }
}

TEST_F(LoadMemory, ZonesNamingLargeFilesFailOverTheBudgetWithAMessage)
{
    // Twelve files of 400 kB in memory pass a 4 MB budget (zones naming one
    // file would hold it once).
    FixtureInstrument fi;
    fi.settings.requestedUse16BitSamples = 1;
    fi.settings.requestedStreamFromDisk = 0;
    FixtureGroup g { "G", defaultGroupSettings(), {} };
    for (int i = 0; i < 12; ++i)
    {
        const std::string name = "big" + std::to_string(i) + ".wav";
        ASSERT_TRUE(writeWave(dir.file(name), monoSine(200000)));
        g.zones.push_back(zoneNaming(name));
    }
    fi.groups = { g };
    inst.setLoadMemoryBudget(4 * kMB);
    EXPECT_FALSE(load(fi));
    EXPECT_GT(inst.getLoadMemoryUsed(), 3 * kMB) << "ten zones fit, the eleventh does not";
    EXPECT_NE(inst.getLoadError().find("4 MB"), std::string::npos) << inst.getLoadError();
    EXPECT_LE(inst.getLoadMemoryUsed(), 4 * kMB);
    inst.setLoadMemoryBudget(engine_limits::kLoadMemoryBudget);
    expectUsableAfterFailure();
}

TEST_F(LoadMemory, FileLargerThanTheBudgetFailsBeforeAnythingIsRead)
{
    // A sparse WAVE file of 3.75 GB: as float it would take 7.5 GB.
    const std::string big = dir.file("huge.wav");
    {
        WaveDescription w = monoSine(4);
        w.dataSizeOverride = 0xF0000000LL;
        ASSERT_TRUE(writeWave(big, w));
        std::error_code ec;
        std::filesystem::resize_file(big, 44 + 0xF0000000ULL, ec);
        if (ec)
            GTEST_SKIP() << "no sparse file here: " << ec.message();
    }
    FixtureInstrument fi;
    fi.settings.requestedUse16BitSamples = 0;
    fi.settings.requestedStreamFromDisk = 0;
    FixtureGroup g { "G", defaultGroupSettings(), {} };
    g.zones = { zoneNaming("huge.wav") };
    fi.groups = { g };
    ASSERT_EQ(inst.getLoadMemoryBudget(), engine_limits::kLoadMemoryBudget);
    EXPECT_FALSE(load(fi));
    EXPECT_NE(inst.getLoadError().find("4096 MB"), std::string::npos) << inst.getLoadError();
    EXPECT_LT(inst.getLoadMemoryUsed(), 64 * kMB);
    expectUsableAfterFailure();
}

TEST_F(LoadMemory, StreamBuffersOfThePoolCountInTheBudget)
{
    ASSERT_TRUE(load(plainInstrument()));
    const int32_t polyphonyBefore = inst.settings.polyphony;
    const int32_t framesBefore = inst.settings.streamBufferFrames;
    const int32_t streamingBefore = inst.settings.streamFromDisk;
    FixtureInstrument fi = plainInstrument();
    fi.settings.requestedStreamFromDisk = 1;
    fi.settings.requestedStreamBufferFrames = engine_limits::kMaxStreamBufferFrames;
    fi.settings.requestedPolyphony = engine_limits::kMaxPolyphony; // 1.8 GB of buffers
    inst.setLoadMemoryBudget(256 * kMB);
    EXPECT_FALSE(load(fi));
    EXPECT_FALSE(inst.getLoadError().empty());
    // The pool of before stays, with the settings it was built for.
    EXPECT_EQ(inst.settings.polyphony, polyphonyBefore);
    EXPECT_EQ(inst.settings.streamBufferFrames, framesBefore);
    EXPECT_EQ(inst.settings.streamFromDisk, streamingBefore);
    expectUsableAfterFailure();
}

// An allocation that fails inside a load (as under an address-space limit)
// ends the load, never the process, wherever it happens.
TEST_F(LoadMemory, FailedAllocationEndsAsAFailedLoad)
{
    if (!testing_support::AllocationFailure::isAvailable())
        GTEST_SKIP() << "this allocator cannot be made to fail";
    ASSERT_TRUE(writeWave(dir.file("long.wav"), monoSine(400000))); // 1.6 MB as float
    struct Case
    {
        const char* what;
        bool streaming;
    };
    for (const Case& c : { Case { "sample data", false }, Case { "stream buffers of the pool", true } })
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(load(plainInstrument()));
        FixtureInstrument fi;
        fi.settings.requestedUse16BitSamples = 0;
        fi.settings.requestedStreamFromDisk = c.streaming ? 1 : 0;
        fi.settings.requestedStreamBufferFrames = engine_limits::kMaxStreamBufferFrames; // 3.5 MB per buffer
        FixtureGroup g { "G", defaultGroupSettings(), {} };
        g.zones = { zoneNaming("long.wav") };
        fi.groups = { g };
        ASSERT_TRUE(writeInstrument(instrumentPath(), fi));
        bool loaded;
        {
            testing_support::AllocationFailure failing(1 * kMB);
            loaded = inst.loadFromFile(instrumentPath());
            EXPECT_GT(failing.failures(), 0u);
        }
        EXPECT_FALSE(loaded);
        EXPECT_NE(inst.getLoadError().find("memory"), std::string::npos) << inst.getLoadError();
        expectUsableAfterFailure();
    }
}

} // namespace
