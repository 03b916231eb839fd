// Zones that name the same sample, read the same way, hold its data once: the
// load counts it once, the last zone to go frees it, and every note sounds as
// it does when each zone reads a copy of its own.
#include "HeapInUse.h"
#include "MEngineConstants.h"
#include "PlaybackHelpers.h"
#include "TestDelegate.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using fixtures::heapInUse;
using namespace playback;

namespace
{

constexpr int kFrames = 20000;
constexpr int kChannels = 2;
constexpr int kZones = 4;

enum class Source
{
    Wave16,
    Wave24, // converted on reading
    Embedded,
};

struct Case
{
    const char* what;
    Source source;
    bool int16;
    bool streaming;
    int streamFrames;
    // Zones with the same number hold one buffer; others hold their own.
    std::vector<int> holders;
};

// Four zones over four key ranges, each reading the sample its own way: plain,
// looped with a short crossfade, from a later start with a loop, looped with a
// longer crossfade.
std::vector<MZoneSettings> zoneSettingsOfFour()
{
    struct Reading
    {
        int64_t start, loopStart, loopEnd;
        int32_t loopMode, crossfadeType;
    };
    constexpr Reading kReadings[kZones] = {
        { 0, 0, kFrames - 1, 0, 0 },
        { 0, 6000, 15000, 2, 1 },
        { 500, 2000, 12000, 2, 0 },
        { 0, 10000, 19000, 2, 2 },
    };
    std::vector<MZoneSettings> out;
    for (int i = 0; i < kZones; ++i)
    {
        MZoneSettings z = fixtures::zoneSettings(i * 32, i * 32 + 31, i * 32 + 16);
        const Reading& r = kReadings[i];
        z.start = r.start;
        z.loopStart = r.loopStart;
        z.loopEnd = r.loopEnd;
        z.loopMode = r.loopMode;
        z.crossfadeType = r.crossfadeType;
        out.push_back(z);
    }
    return out;
}

struct SharedSamples : ::testing::Test
{
    fixtures::TempDir dir { "lumo_shared" };
    const std::vector<float> frames = noiseFrames(kFrames, kChannels, 7);

    // The instrument of the case, its zones naming one sample (shared) or each
    // naming an identical copy of it.
    fixtures::FixtureInstrument build(const Case& c, bool shared)
    {
        const bool embedded = c.source == Source::Embedded;
        fixtures::FixtureInstrument fi = instrument({}, c.streaming, c.int16, c.streamFrames);
        fi.embedded = embedded;
        fi.settings.requestedPolyphony = fi.settings.polyphony = 8;
        fixtures::WaveDescription wave;
        wave.channels = kChannels;
        wave.bits = c.source == Source::Wave24 ? 24 : 16;
        for (int16_t s : toInt16(frames))
            wave.samples.push_back(wave.bits == 24 ? s * 256 : s);
        std::vector<fixtures::FixtureZone> zones;
        const std::vector<MZoneSettings> settings = zoneSettingsOfFour();
        for (int i = 0; i < kZones; ++i)
        {
            fixtures::FixtureZone z;
            z.settings = settings[static_cast<size_t>(i)];
            z.sampleName = shared ? "s" : numbered("s", i);
            if (embedded)
                z.audio = c.int16 ? fixtures::EmbeddedAudio::fromInt16(toInt16(frames), kChannels)
                                  : fixtures::EmbeddedAudio::fromFloat(frames, kChannels);
            else
            {
                z.sampleName += ".wav";
                EXPECT_TRUE(fixtures::writeWave(dir.file(z.sampleName), wave));
            }
            zones.push_back(z);
        }
        fi.groups = { group("G", zones) };
        return fi;
    }

    // One note in each zone's range, off pitch (near enough to the root key that a
    // streamed voice never outruns its buffers within a block), held and released.
    static std::vector<float> play(MInstrument& inst)
    {
        constexpr int kNotes[] = { 19, 45, 75, 118 };
        for (int note : kNotes)
            noteOn(inst, note, 127);
        fixtures::EngineRenderer r(inst, 2, 256);
        r.render(30000);
        for (int note : kNotes)
            noteOff(inst, note);
        r.render(8000);
        std::vector<float> out = r.channel(0);
        out.insert(out.end(), r.channel(1).begin(), r.channel(1).end());
        return out;
    }
};

TEST_F(SharedSamples, ZonesHoldOneSampleOnceAndSoundAsWithCopies)
{
    const std::vector<Case> cases = {
        { "WAVE, int16, in memory", Source::Wave16, true, false, 1024, { 0, 0, 0, 0 } },
        { "WAVE, float, in memory", Source::Wave16, false, false, 1024, { 0, 0, 0, 0 } },
        { "24-bit WAVE, float, in memory", Source::Wave24, false, false, 1024, { 0, 0, 0, 0 } },
        { "embedded, int16, in memory", Source::Embedded, true, false, 1024, { 0, 0, 0, 0 } },
        { "embedded, float, in memory", Source::Embedded, false, false, 1024, { 0, 0, 0, 0 } },
        // Streaming, the sample shorter than a stream buffer: held whole and
        // shared as in memory (a crossfaded loop end is each zone's own, apart).
        { "WAVE, int16, streamed but held whole", Source::Wave16, true, true, 32768, { 0, 0, 0, 0 } },
        { "embedded, float, streamed but held whole", Source::Embedded, false, true, 32768, { 0, 0, 0, 0 } },
        // Streaming heads are each zone's own.
        { "WAVE, int16, streamed heads", Source::Wave16, true, true, 4096, { 0, 1, 2, 3 } },
        { "embedded, float, streamed heads", Source::Embedded, false, true, 4096, { 0, 1, 2, 3 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MInstrument shared, copies;
        ASSERT_TRUE(load(shared, build(c, true), dir, "shared.vyx"));
        ASSERT_TRUE(load(copies, build(c, false), dir, "copies.vyx"));
        const auto& zones = shared.getGroup(0)->zones;
        const auto& copyZones = copies.getGroup(0)->zones;
        ASSERT_EQ(zones.size(), static_cast<size_t>(kZones));
        ASSERT_EQ(copyZones.size(), static_cast<size_t>(kZones));

        std::map<int, const MSampleData*> byHolder;
        std::set<const MSampleData*> distinct;
        std::set<const MSampleData*> distinctCopies;
        for (int i = 0; i < kZones; ++i)
        {
            const MSampleData* data = zones[static_cast<size_t>(i)]->getSampleData();
            ASSERT_NE(data, nullptr);
            const int holder = c.holders[static_cast<size_t>(i)];
            if (byHolder.count(holder))
            {
                EXPECT_EQ(data, byHolder[holder]) << "zone " << i << " holds a copy of its own";
            }
            byHolder.emplace(holder, data);
            distinct.insert(data);
            distinctCopies.insert(copyZones[static_cast<size_t>(i)]->getSampleData());
        }
        EXPECT_EQ(distinct.size(), byHolder.size());
        EXPECT_EQ(distinctCopies.size(), static_cast<size_t>(kZones));

        // Each buffer held once less is counted once less against the budget.
        const bool heads = c.streaming && c.streamFrames < kFrames;
        const uint64_t dataBytes = heads ? 0 : static_cast<uint64_t>(kFrames) * kChannels * (c.int16 ? 2 : 4);
        EXPECT_EQ(copies.getLoadMemoryUsed() - shared.getLoadMemoryUsed(), (kZones - distinct.size()) * dataBytes);

        const std::vector<float> a = play(shared);
        const std::vector<float> b = play(copies);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_GT(fixtures::rms(a, 0, 30000), 0.01);
        size_t differing = 0;
        for (size_t i = 0; i < a.size(); ++i)
            differing += a[i] != b[i] ? 1 : 0; // bit for bit
        EXPECT_EQ(differing, 0u);
    }
}

// A sample named by many zones costs its size once against the load's budget:
// what fits once loads, while copies of it under other names do not.
TEST_F(SharedSamples, TheBudgetCountsASharedSampleOnce)
{
    const Case c { "WAVE, int16, in memory", Source::Wave16, true, false, 1024, {} };
    fixtures::FixtureInstrument shared = build(c, true);
    fixtures::FixtureInstrument copies = build(c, false);
    for (auto* fi : { &shared, &copies })
        for (auto& z : fi->groups[0].zones)
            z.settings.crossfadeType = 0;
    MInstrument inst;
    ASSERT_TRUE(load(inst, shared, dir, "probe.vyx"));
    const uint64_t oneCopy = static_cast<uint64_t>(kFrames) * kChannels * 2;
    const uint64_t budget = inst.getLoadMemoryUsed() + oneCopy; // less than one more copy in each zone
    inst.setLoadMemoryBudget(budget);
    EXPECT_TRUE(load(inst, shared, dir, "shared.vyx")) << inst.getLoadError();
    EXPECT_LE(inst.getLoadMemoryUsed(), budget - oneCopy);
    EXPECT_FALSE(load(inst, copies, dir, "copies.vyx"));
    EXPECT_FALSE(inst.getLoadError().empty());
}

// Whatever ends a load, what it read goes: the shared buffer with the last zone
// holding it, when the instrument is cleared or replaced, or at once when the
// load failed. ASan's leak check watches the same.
TEST_F(SharedSamples, EveryBufferGoesWithTheLastZoneHoldingIt)
{
    if (heapInUse() == 0)
        GTEST_SKIP() << "the heap in use cannot be seen here";
    // A longer sample, so that one buffer stands out from what a load keeps anyway.
    constexpr int kLong = 1 << 20; // 2 MB as mono int16
    fixtures::WaveDescription wave;
    for (int i = 0; i < kLong; ++i)
        wave.samples.push_back((i * 37) % 20000 - 10000);
    ASSERT_TRUE(fixtures::writeWave(dir.file("long.wav"), wave));
    wave.samples[0] = 5;
    ASSERT_TRUE(fixtures::writeWave(dir.file("other.wav"), wave));
    wave = {};
    fixtures::WaveDescription shortWave;
    shortWave.samples = { 1, 2, 3 };
    ASSERT_TRUE(fixtures::writeWave(dir.file("short.wav"), shortWave));
    auto naming = [](const std::string& sample, int zones)
    {
        fixtures::FixtureInstrument fi = instrument({}, false, true);
        fi.embedded = false;
        std::vector<fixtures::FixtureZone> list;
        for (int i = 0; i < zones; ++i)
            list.push_back({ sample, fixtures::zoneSettings(i * 8, i * 8 + 7, 60), {} });
        fi.groups = { group("G", list) };
        return fi;
    };
    constexpr size_t kOneBuffer = static_cast<size_t>(kLong) * 2;
    constexpr size_t kSlack = kOneBuffer / 8;

    MInstrument inst;
    fixtures::RecordingDelegate delegate;
    inst.setDelegate(&delegate);
    const fixtures::FixtureInstrument small = naming("short.wav", 1);
    ASSERT_TRUE(load(inst, small, dir, "small.vyx"));
    ASSERT_TRUE(load(inst, small, dir, "small.vyx"));
    const size_t baseline = heapInUse();
    uint64_t tenZonesCounted = 0;

    {
        SCOPED_TRACE("loaded, then replaced");
        ASSERT_TRUE(load(inst, naming("long.wav", 10), dir, "ten.vyx"));
        tenZonesCounted = inst.getLoadMemoryUsed();
        EXPECT_GE(heapInUse(), baseline + kOneBuffer);
        EXPECT_LT(heapInUse(), baseline + kOneBuffer + kSlack) << "held more than once";
        ASSERT_TRUE(load(inst, small, dir, "small.vyx"));
        EXPECT_LT(heapInUse(), baseline + kSlack);
    }
    {
        SCOPED_TRACE("cancelled at the sixth zone, then cleared");
        delegate.progress.clear();
        delegate.cancelAt = 6;
        EXPECT_FALSE(load(inst, naming("long.wav", 10), dir, "ten.vyx"));
        delegate.cancelAt = -1;
        ASSERT_EQ(inst.getGroup(0)->zones.size(), 5u); // the zones before it stay
        EXPECT_LT(heapInUse(), baseline + kOneBuffer + kSlack);
        inst.clear();
        EXPECT_LT(heapInUse(), baseline + kSlack);
    }
    {
        SCOPED_TRACE("failed over the budget");
        fixtures::FixtureInstrument two = naming("long.wav", 10);
        two.groups[0].zones.push_back({ "short.wav", fixtures::zoneSettings(100, 127, 60), {} });
        two.groups[0].zones.push_back({ "other.wav", fixtures::zoneSettings(100, 127, 60), {} });
        ASSERT_TRUE(load(inst, small, dir, "small.vyx"));
        inst.setLoadMemoryBudget(tenZonesCounted + kOneBuffer / 2); // the ten zones fit, the other file not
        EXPECT_FALSE(load(inst, two, dir, "two.vyx"));
        EXPECT_EQ(inst.getGroupCount(), 0);
        EXPECT_LT(heapInUse(), baseline + kSlack);
    }
    inst.setDelegate(nullptr);
}

} // namespace

