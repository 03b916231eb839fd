// Every prefix of small instrument and WAVE files, and seeded random mutations of
// them, must load (or be refused) without touching memory outside the engine's
// buffers, leaking or leaving a handle open. Run under the sanitizers in CI.
#include "InstrumentWriter.h"
#include "MInstrument.h"
#include "MWaveFile.h"
#include "TempDir.h"
#include "TestDelegate.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace fixtures;

namespace
{

// Kept small so that a sweep over every prefix stays quick. Group A holds a looped zone and a
// plain zone, both given int16 ramp audio for the embedded case. Group B reuses the name "a.wav"
// with no audio of its own, so both groups refer to one sample.
FixtureInstrument smallInstrument(bool embedded)
{
    FixtureInstrument fi;
    fi.embedded = embedded;
    fi.name = "Sweep";
    fi.image = { 1, 2, 3 };
    fi.strings = { "s" };
    fi.settings.requestedStreamBufferFrames = fi.settings.streamBufferFrames = 1024;
    fi.settings.requestedPolyphony = fi.settings.polyphony = 4;
    std::vector<int16_t> pcm;
    for (int i = 0; i < 48; ++i)
        pcm.push_back(static_cast<int16_t>(i * 300));
    // Only group A is marked active in the file, so a load that reaches the end should make it the
    // one active group.
    FixtureGroup g1 { "A", defaultGroupSettings(), {} };
    g1.settings.active = 1;
    // The ramp has 48 values at two channels, which is 24 frames, so the loop from 4 to 20 lies
    // inside the sample. The largest value, 47 * 300 = 14100, fits in int16.
    MZoneSettings looped = zoneSettings(0, 63, 60);
    looped.loopMode = 2;
    looped.loopStart = 4;
    looped.loopEnd = 20;
    looped.crossfadeType = 1;
    // The second zone uses the same 48 values as one channel, giving 48 frames.
    g1.zones = { { "a.wav", looped, EmbeddedAudio::fromInt16(pcm, 2) },
        { "b.wav", zoneSettings(64, 127, 60), EmbeddedAudio::fromInt16(pcm, 1) } };
    FixtureGroup g2 { "B", defaultGroupSettings(), {} };
    g2.zones = { { "a.wav", zoneSettings(0, 127, 72), {} } };
    fi.groups = { g1, g2 };
    return fi;
}

// What must hold after any load, whatever it returned.
void expectConsistent(const MInstrument& inst)
{
    // Checked after every load, including failed and cancelled ones: the voice table and the voice
    // pool must keep the polyphony's size whatever the file declared.
    ASSERT_EQ(inst.voiceTable.size(), inst.voices.size());
    ASSERT_EQ(static_cast<size_t>(inst.settings.polyphony), inst.voices.size());
    // The stored image size must match the bytes actually held, even when the file claimed a
    // different size.
    ASSERT_EQ(inst.image.size(), static_cast<size_t>(inst.imageSize));
    // Each active group pointer must belong to a group the instrument still owns, so none dangles
    // after a rebuild.
    for (const MGroup* g : inst.activeGroups)
        ASSERT_TRUE(std::any_of(inst.groups.begin(), inst.groups.end(), [g](const auto& p) { return p.get() == g; }));
    // A current group is only allowed together with a valid index.
    ASSERT_TRUE(inst.getCurrentGroup() == nullptr || inst.getCurrentGroupIndex() >= 0);
    for (const auto& g : inst.groups)
        for (const auto& z : g->zones)
        {
            // A zone whose sample could not be read must have been dropped rather than kept half
            // loaded.
            ASSERT_TRUE(z->isLoaded());
            const MZoneSettings& s = z->settings;
            // Start, end and loop points must have been clamped into the sample. For a 24-frame
            // sample, end is at most 23; for a sample of zero or one frame, the bound is 1.
            ASSERT_GE(s.start, 0);
            ASSERT_LT(s.start, s.end);
            ASSERT_GE(s.loopStart, 0);
            ASSERT_LT(s.loopStart, s.loopEnd);
            ASSERT_LE(s.end, std::max<int64_t>(z->getFrameCount() - 1, 1));
            float l, r;
            // Reads at the last frame and at -1 must stay inside the zone's buffers. The values
            // are not checked; the sanitizers report any overrun.
            z->readFrame(s.end, l, r);
            z->readFrame(-1, l, r);
        }
}

// Each test gets its own temporary folder, a fresh instrument and a delegate that records progress
// and missing-sample questions and can cancel.
struct Sweep : ::testing::Test
{
    TempDir dir { "lumo_sweep" };
    MInstrument inst;
    RecordingDelegate delegate;

    void SetUp() override
    {
        // a.wav is 96 values over two channels (48 frames), with a sampler chunk looping 8 to 40
        // and an extra LIST chunk ahead of the data that the reader has to skip.
        WaveDescription a;
        a.channels = 2;
        for (int i = 0; i < 96; ++i)
            a.samples.push_back(i * 100);
        // The sampler chunk carries the loop listed below.
        a.withSampler = true;
        a.loops = { { 8, 40 } };
        a.chunksBeforeData.push_back({ "LIST", { 1, 2, 3 } });
        ASSERT_TRUE(writeWave(dir.file("a.wav"), a));
        // b.wav is 24-bit with 30 samples of -1000 and no sampler chunk.
        WaveDescription b;
        b.bits = 24;
        b.samples.assign(30, -1000);
        ASSERT_TRUE(writeWave(dir.file("b.wav"), b));
        // Attached once here, so every load in a sweep reports to the same delegate. loadBytes
        // clears its records each round.
        inst.setDelegate(&delegate);
    }

    // Overwrites s.vyx with the bytes, loads it, reads its header info and then checks the
    // invariants. The load's result is ignored, because a refusal is an allowed outcome.
    void loadBytes(const std::vector<uint8_t>& bytes, size_t round)
    {
        const std::string path = dir.file("s.vyx");
        ASSERT_TRUE(writeFile(path, bytes));
        // Rounds where round % 7 is 3 (3, 10, 17 and so on) cancel at the second progress report,
        // so the cancel path also runs on damaged files. Every other round loads to the end.
        delegate.cancelAt = round % 7 == 3 ? 2 : -1;
        delegate.progress.clear();
        delegate.missing.clear();
        inst.loadFromFile(path);
        std::string text;
        // Even rounds ask for the maker and odd rounds for the name, so both text paths of
        // readFileInfo run on every kind of damage.
        MInstrument::readFileInfo(path, text, round % 2 == 0);
        expectConsistent(inst);
        // A load asks about at most three missing samples, however many zone records the damage
        // produces.
        ASSERT_LE(delegate.missing.size(), 3u);
    }
};

// Sweeps every length from the empty file to the whole file, for both external and embedded
// instruments, and afterwards checks that the number of open descriptors is back where it started.
TEST_F(Sweep, EveryPrefixOfAnInstrumentFileLoadsSafely)
{
    // Counted before any load, because embedded instruments keep their file open until cleared.
    const int fds = openFileDescriptorCount();
    for (bool embedded : { false, true })
    {
        const std::vector<uint8_t> whole = buildInstrument(smallInstrument(embedded));
        // The bound is inclusive, so the last round writes the whole file and s.vyx holds it after
        // the loop.
        for (size_t n = 0; n <= whole.size(); ++n)
        {
            loadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)), n);
            // An ASSERT inside loadBytes only leaves loadBytes, so the sweep stops here at the
            // first fatal failure instead of flooding the log.
            if (HasFatalFailure())
                return;
        }
        // The last sweep round may have been a cancelling one (when the size % 7 is 3), so
        // cancelling is switched off before the whole file is loaded and checked for both groups.
        delegate.cancelAt = -1;
        EXPECT_TRUE(inst.loadFromFile(dir.file("s.vyx")));
        EXPECT_EQ(inst.getGroupCount(), 2);
    }
    // Releases the embedded file handle before the descriptor count is compared.
    inst.clear();
    EXPECT_EQ(openFileDescriptorCount(), fds);
}

TEST_F(Sweep, SeededMutationsOfAnInstrumentFileLoadSafely)
{
    const int fds = openFileDescriptorCount();
    // A fixed seed makes each mutation round the same on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(20240611u);
    for (bool embedded : { true, false })
    {
        const std::vector<uint8_t> whole = buildInstrument(smallInstrument(embedded));
        for (size_t round = 0; round < 600; ++round)
        {
            std::vector<uint8_t> m = whole;
            // Each round makes between 1 and 6 edits to a fresh copy of the whole file.
            const int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits; ++e)
            {
                // Positions are drawn from the whole file, so the header, texts, counts, records
                // and audio blocks can all be hit.
                const size_t at = rng() % m.size();
                // There are four kinds of edit: a random byte, one flipped bit, 0xff and 0. The
                // last two push any size or count byte they land on to an extreme.
                switch (rng() % 4)
                {
                case 0:
                    m[at] = static_cast<uint8_t>(rng());
                    break;
                case 1:
                    m[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    break;
                case 2:
                    m[at] = 0xff;
                    break;
                default:
                    m[at] = 0;
                    break;
                }
            }
            // Passing the round also varies the cancel and readFileInfo choices in loadBytes.
            loadBytes(m, round);
            if (HasFatalFailure())
                return;
        }
    }
    inst.clear();
    EXPECT_EQ(openFileDescriptorCount(), fds);
}

// Runs the WAVE reader and MZone loading, rather than the instrument loader, over every prefix of
// a 24-bit stereo file and over 400 mutated copies of it.
TEST_F(Sweep, EveryPrefixAndMutationOfAWaveFileOpensSafely)
{
    WaveDescription description;
    description.bits = 24;
    description.channels = 2;
    for (int i = 0; i < 40; ++i)
        description.samples.push_back(i * 1000 - 20000);
    description.withSampler = true;
    description.loops = { { 4, 30 } };
    // An odd-length chunk ahead of the data makes the reader's chunk walk handle lengths that are
    // not even.
    description.chunksBeforeData.push_back({ "odd ", { 1, 2, 3, 4, 5 } });
    const std::vector<uint8_t> whole = buildWave(description);
    const std::string path = dir.file("m.wav");
    std::mt19937 rng(77u);
    // The zone built below reads its load context from inst, so the stream buffer size is fixed
    // here once.
    inst.settings.streamBufferFrames = 1024;
    auto check = [&](const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(writeFile(path, bytes));
        MWaveFile w;
        // Refusing to open the file is an acceptable outcome; only files the reader accepts are
        // checked further.
        if (!w.open(path, nullptr, 0))
            return;
        // Frames times bytes per sample times channels may not exceed the file's size, so the
        // reader never claims more audio than there are bytes. The max with 1 keeps a zero width
        // from passing trivially.
        ASSERT_LE(w.getLength() * std::max<int64_t>(1, w.getBytesPerSample()) * w.getChannels(),
            static_cast<int64_t>(bytes.size()));
        // Room for up to 64 frames of every channel plus one spare float.
        std::vector<float> f(static_cast<size_t>(std::min<int64_t>(w.getLength(), 64) * w.getChannels() + 1));
        w.readFloat(f.data(), std::min<int64_t>(w.getLength(), 64));
        // Builds a zone on the same damaged file and finishes loading it with crossfade type 1, so
        // the zone's loading and crossfade setup also run on bad input.
        MZone z(inst.getLoadContext(), path, nullptr, 0);
        z.settings.crossfadeType = 1;
        z.finishLoading();
    };
    // Every length from 0 to the whole file, inclusive.
    for (size_t n = 0; n <= whole.size(); ++n)
        check(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
    // Each round overwrites three random positions of a fresh copy with random bytes.
    for (int round = 0; round < 400; ++round)
    {
        std::vector<uint8_t> m = whole;
        for (int e = 0; e < 3; ++e)
            m[rng() % m.size()] = static_cast<uint8_t>(rng());
        check(m);
    }
}

} // namespace
