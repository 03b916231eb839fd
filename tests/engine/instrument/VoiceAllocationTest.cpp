// Voice allocation: poly, mono and legato, stealing, exclusive groups, one-shot,
// release triggers, the sustain pedal, fixed velocity, channel tags, teardown.
//
// Every key plays its own constant sample, so an output sample is the sum of
// the keys sounding at their envelope levels.
#include "MVelocityCurves.h"
#include "PlaybackHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using namespace playback;
using fixtures::EngineRenderer;

namespace
{

constexpr int kFrames = 44100;

fixtures::FixtureZone keyZone(int key, float value)
{
    return zone(numbered("k", key), constantFrames(kFrames, value), 1, key, key, key);
}

struct VoiceAllocation : ::testing::Test
{
    FakeClock clock;
    fixtures::TempDir dir;
    MInstrument inst;

    void loadKeys(int polyphony, int voiceMode = 0,
        std::vector<std::pair<int, float>> keys
        = { { 60, 0.01f }, { 62, 0.02f }, { 64, 0.04f }, { 65, 0.08f }, { 67, 0.16f } })
    {
        std::vector<fixtures::FixtureZone> zones;
        for (auto [key, value] : keys)
            zones.push_back(keyZone(key, value));
        auto fi = instrument({ group("g", zones) });
        fi.settings.requestedPolyphony = polyphony;
        fi.settings.voiceMode = voiceMode;
        ASSERT_TRUE(load(inst, fi, dir));
    }
    std::vector<int> notesPlaying() const
    {
        std::vector<int> notes;
        for (const MVoice* v : inst.voiceTable)
            if (v->isPlaying())
                notes.push_back(v->getNote());
        return notes;
    }
};

TEST_F(VoiceAllocation, PolyStealFadesTheOldestOutIn44SamplesThenPlaysTheNewNote)
{
    loadKeys(2);
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    r.render(256);
    clock.now += 1;
    noteOn(inst, 62);
    r.render(256);
    clock.now += 1;
    noteOn(inst, 64);
    r.render(256);
    const auto& out = r.channel(0);
    const size_t at = 512;
    EXPECT_GT(out[at + 42], 0.02f); // the stolen note still fades
    EXPECT_FLOAT_EQ(out[at + 43], 0.02f); // its release ended: the new note starts at level 0
    EXPECT_FLOAT_EQ(out[at + 44], 0.04f + 0.02f);
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 64, 62 }));
}

// The clock stands still between these notes, as within one tick of a coarse
// clock or in an offline render: the oldest note is stolen all the same.
TEST_F(VoiceAllocation, TheOldestNoteIsStolenWhileTheClockStandsStill)
{
    loadKeys(2);
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    r.render(256);
    noteOn(inst, 62);
    r.render(256);
    // 64 steals 60's voice, the first in the pool: that voice is now the newer one.
    noteOn(inst, 64);
    r.render(256);
    ASSERT_EQ(notesPlaying(), (std::vector<int> { 64, 62 }));
    // So 65 steals 62, the oldest note still sounding, not 64.
    noteOn(inst, 65);
    r.render(256);
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 64, 65 }));
}

TEST_F(VoiceAllocation, ANoteOffDuringTheFadeCancelsTheStolenNote)
{
    loadKeys(2);
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    clock.now += 1;
    r.render(256);
    noteOn(inst, 62);
    clock.now += 1;
    r.render(256);
    noteOn(inst, 64);
    noteOff(inst, 64, 10);
    r.render(256);
    // The stolen note goes on with its own release; the third note never sounds.
    EXPECT_FALSE(inst.voiceTable[0]->isRestartPending());
    EXPECT_TRUE(inst.voiceTable[0]->isReleasing());
    EXPECT_EQ(inst.voiceTable[0]->getNote(), 60);
    r.render(44100 / 5);
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 62 }));
    EXPECT_FLOAT_EQ(r.channel(0).back(), 0.02f);
}

// All notes at one clock time: the first voice is the oldest every time. A voice
// fading out for a steal is not stolen again; the next oldest is.
TEST_F(VoiceAllocation, AVoiceFadingForAStealIsNeverStolenAgain)
{
    loadKeys(2);
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    noteOn(inst, 62);
    r.render(256);
    noteOn(inst, 64);
    noteOn(inst, 65, 127, 1);
    r.render(256);
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 64, 65 }));
    EXPECT_NEAR(r.channel(0).back(), 0.04f + 0.08f, 1e-6);
    // Each note-off releases its own sound.
    noteOff(inst, 65);
    r.render(1);
    EXPECT_TRUE(voicePlaying(inst, 65)->isReleasing());
    EXPECT_FALSE(voicePlaying(inst, 64)->isReleasing());
    r.render(44100 / 5);
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 64 }));
    EXPECT_FLOAT_EQ(r.channel(0).back(), 0.04f);
}

TEST_F(VoiceAllocation, WhenEveryVoiceWaitsTheNewNoteReplacesTheOldestStoredNote)
{
    loadKeys(2);
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    noteOn(inst, 62);
    r.render(256);
    noteOn(inst, 64); // steals the first voice
    noteOn(inst, 65, 127, 1); // steals the second
    noteOn(inst, 67, 127, 2); // replaces 64, which never sounded
    noteOff(inst, 64, 3); // releases nothing
    r.render(256);
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 67, 65 }));
    EXPECT_NEAR(r.channel(0).back(), 0.16f + 0.08f, 1e-6);
    // Again: 60 and 62 steal both voices, 64 replaces 60, and a note-off for 64
    // during the fades cancels it. The first voice finishes its own release.
    noteOn(inst, 60);
    noteOn(inst, 62, 127, 1);
    noteOn(inst, 64, 127, 2);
    noteOff(inst, 64, 3);
    r.render(256);
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 67, 62 }));
    EXPECT_TRUE(inst.voiceTable[0]->isReleasing());
    EXPECT_FALSE(inst.voiceTable[0]->isRestartPending());
    r.render(44100 / 5);
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 62 }));
}

TEST_F(VoiceAllocation, LegatoContinuesTheSoundingVoiceAndMonoStartsAnother)
{
    loadKeys(4, 2, { { 60, 0.25f }, { 64, 0.5f } });
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    r.render(256);
    noteOn(inst, 64);
    r.render(256);
    // Legato: one voice, still the first zone, now note 64.
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 64 }));
    // Between frames the "High" kind scales a constant by the sum of its weights.
    EXPECT_NEAR(r.channel(0).back(), 0.25f, 1e-5);

    loadKeys(4, 1, { { 60, 0.25f }, { 64, 0.5f } });
    EngineRenderer m(inst, 2, 256);
    noteOn(inst, 60);
    m.render(256);
    noteOn(inst, 64);
    m.render(8);
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 60, 64 }));
    EXPECT_TRUE(inst.voiceTable[0]->isReleasing());
    m.render(248);
    EXPECT_EQ(notesPlaying(), (std::vector<int> { 64 }));
    EXPECT_FLOAT_EQ(m.channel(0).back(), 0.5f);
}

TEST_F(VoiceAllocation, ExclusiveGroupsCutEachOtherAndGroupZeroCutsNothing)
{
    auto a = keyZone(60, 0.25f);
    auto b = keyZone(62, 0.5f);
    a.settings.exclusiveGroup = b.settings.exclusiveGroup = 3;
    auto c = keyZone(64, 0.25f);
    auto d = keyZone(65, 0.5f);
    ASSERT_TRUE(load(inst, instrument({ group("g", { a, b, c, d }) }), dir));
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    r.render(128);
    noteOn(inst, 62);
    r.render(128);
    EXPECT_FLOAT_EQ(r.channel(0).back(), 0.5f);
    noteOn(inst, 64);
    noteOn(inst, 65, 127, 10);
    r.render(128);
    EXPECT_FLOAT_EQ(r.channel(0).back(), 0.5f + 0.25f + 0.5f);
}

TEST_F(VoiceAllocation, OneShotZonesAndReleaseTriggerVoicesIgnoreNoteOff)
{
    auto oneShot = keyZone(60, 0.25f);
    oneShot.settings.loopMode = 1;
    auto released = group("release", { keyZone(62, 0.5f) });
    released.settings.releaseTrigger = 1;
    ASSERT_TRUE(load(inst, instrument({ group("g", { oneShot }), released }), dir));
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    noteOff(inst, 60, 10);
    r.render(64);
    EXPECT_FLOAT_EQ(r.channel(0).back(), 0.25f);
    // The release-trigger group plays on note-off, and its voice is not released by
    // the next note-off of the key.
    noteOn(inst, 62);
    r.render(64);
    EXPECT_FLOAT_EQ(r.channel(0).back(), 0.25f);
    noteOff(inst, 62);
    r.render(64);
    EXPECT_NEAR(r.channel(0).back(), 0.25f + 0.5f, 1e-6);
    noteOn(inst, 62);
    noteOff(inst, 62, 1);
    r.render(64);
    int releasing = 0;
    for (const MVoice* v : inst.voiceTable)
        releasing += v->isPlaying() && v->isReleasing() ? 1 : 0;
    EXPECT_EQ(releasing, 0);
    EXPECT_EQ(playingVoices(inst), 3);
}

TEST_F(VoiceAllocation, TheSustainPedalHoldsReleasedNotesUntilItIsLifted)
{
    loadKeys(8);
    EngineRenderer r(inst, 2, 256);
    controller(inst, 64, 127);
    noteOn(inst, 60);
    noteOff(inst, 60, 5);
    r.render(256);
    ASSERT_EQ(playingVoices(inst), 1);
    EXPECT_TRUE(inst.voiceTable[0]->isSustained());
    EXPECT_FALSE(inst.voiceTable[0]->isReleasing());
    EXPECT_FLOAT_EQ(r.channel(0).back(), 0.01f);
    controller(inst, 64, 63);
    r.render(1);
    EXPECT_TRUE(inst.voiceTable[0]->isReleasing());
}

TEST_F(VoiceAllocation, FixedVelocityPlaysAtItsLevelWhileZonesFollowTheKeyVelocity)
{
    auto soft = zone("soft", constantFrames(kFrames, 0.5f), 1, 60, 60, 60);
    soft.settings.velocityLow = 0;
    soft.settings.velocityHigh = 63;
    auto hard = zone("hard", constantFrames(kFrames, 0.25f), 1, 60, 60, 60);
    hard.settings.velocityLow = 64;
    hard.settings.velocityHigh = 127;
    auto fi = instrument({ group("g", { soft, hard }) });
    fi.settings.fixedVelocity = 100;
    fi.settings.lfoDepthSource = 3;
    ASSERT_TRUE(load(inst, fi, dir));
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60, 20);
    r.render(64);
    // Velocity 100 on the normal curve: 0.916667 x 48 - 48 dB.
    const double gain = std::pow(10.0, (0.916667 * 48.0 - 48.0) / 20.0);
    EXPECT_NEAR(r.channel(0).back(), 0.5 * gain, 0.5 * gain * 0.012);
    EXPECT_NEAR(relaxedLoad(inst.settings.lfoDepth), 0.36, 1e-6); // the curve at 20
}

TEST_F(VoiceAllocation, ChannelGroupsTagTheirVoicesAndOnlyThatChannelReleasesThem)
{
    auto g = group("ch2", { keyZone(60, 0.25f) });
    g.settings.selectionMode = 1;
    g.settings.midiChannel = 2;
    ASSERT_TRUE(load(inst, instrument({ g }), dir));
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60, 127, 0, 2);
    r.render(16);
    ASSERT_EQ(playingVoices(inst), 1);
    EXPECT_EQ(inst.voiceTable[0]->getTag(), 3);
    noteOff(inst, 60, 0, 5);
    r.render(16);
    EXPECT_FALSE(inst.voiceTable[0]->isReleasing());
    noteOff(inst, 60, 0, 2);
    r.render(16);
    EXPECT_TRUE(inst.voiceTable[0]->isReleasing());
}

TEST_F(VoiceAllocation, TeardownNeverStartsAWaitingNote)
{
    loadKeys(1);
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    r.render(16);
    noteOn(inst, 62); // the only voice fades out for it
    r.render(4);
    ASSERT_TRUE(inst.voiceTable[0]->isRestartPending());
    inst.killAllVoices();
    EXPECT_EQ(playingVoices(inst), 0);
    r.render(256);
    EXPECT_TRUE(fixtures::silent(r.channel(0), 20, 256));

    // The zones going (a new load) stop the voices without starting a stored note
    // on a zone that is about to go too.
    noteOn(inst, 60);
    r.render(16);
    noteOn(inst, 62);
    r.render(4);
    ASSERT_TRUE(inst.voiceTable[0]->isRestartPending());
    inst.clear();
    EXPECT_EQ(playingVoices(inst), 0);
    EXPECT_FALSE(inst.voiceTable[0]->isRestartPending());
}

TEST_F(VoiceAllocation, ReleaseAllFromAnotherThreadTakesEffectAtTheNextBlock)
{
    loadKeys(8);
    EngineRenderer r(inst, 2, 256);
    controller(inst, 64, 127);
    noteOn(inst, 60);
    noteOn(inst, 62);
    noteOff(inst, 62, 1); // sustained
    r.render(64);
    std::thread host([&] { inst.releaseAllVoices(true, false); });
    host.join();
    EXPECT_FALSE(voicePlaying(inst, 62)->isReleasing()); // nothing touched from that thread
    r.render(1);
    EXPECT_TRUE(voicePlaying(inst, 62)->isReleasing());
    EXPECT_FALSE(voicePlaying(inst, 60)->isReleasing());
    std::thread reset([&] { inst.releaseAllVoices(false, true); });
    reset.join();
    r.render(64);
    EXPECT_EQ(playingVoices(inst), 0); // the fast release is over within 44 samples
}

} // namespace
