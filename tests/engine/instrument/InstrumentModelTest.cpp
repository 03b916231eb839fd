/*
 * Unit tests for MInstrument's model: its defaults, which fields reset and clear touch, group
 * activation and the current group, voice pool sizing from requested settings, gain derivation,
 * and the locks it shares with other threads. Each test builds its own MInstrument. Several attach
 * a RecordingDelegate to count groupsChanged and engineChanged notifications, which checks that a
 * call reports only real changes. The lock tests use AllocationWatch or a second std::thread to
 * observe behaviour while a lock is held.
 */
#include "AllocationCounter.h"
#include "InstrumentWriter.h"
#include "MEngineThread.h"
#include "MInstrument.h"
#include "TestDelegate.h"
#include "lumo_res.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace fixtures;

namespace
{

TEST(InstrumentModel, NewInstrumentHasTheDefaults)
{
    // A fresh instrument starts with one group that is current and active, and a 32-voice pool
    // with a matching voiceTable.
    MInstrument inst;
    ASSERT_EQ(inst.getGroupCount(), 1);
    MGroup* g = inst.getGroup(0);
    EXPECT_EQ(g->name, "Default Group");
    EXPECT_EQ(inst.getCurrentGroup(), g);
    EXPECT_EQ(inst.getCurrentGroupIndex(), 0);
    EXPECT_TRUE(inst.isGroupActive(g));
    EXPECT_EQ(g->settings.active, 1);
    EXPECT_EQ(inst.voices.size(), 32u);
    EXPECT_EQ(inst.voiceTable.size(), 32u);
    EXPECT_EQ(inst.name, "Untitled");
    EXPECT_EQ(inst.maker, "Quarnetic");
    // The resource bytes are compared as a null-terminated string.
    EXPECT_EQ(inst.layoutXml, std::string(reinterpret_cast<const char*>(lumo_res::DefaultLayout_xml)));
    EXPECT_EQ(inst.imageSize, 0);
    const MInstrumentSettings expected = defaultInstrumentSettings();
    // memcmp compares raw bytes, so every field and any padding must equal
    // defaultInstrumentSettings().
    EXPECT_EQ(std::memcmp(&inst.settings, &expected, sizeof(expected)), 0);
    EXPECT_EQ(inst.lastVelocity[5], 127);
    EXPECT_EQ(inst.lastNote, 60);
    EXPECT_EQ(inst.tempo, 120.0f);
}

TEST(InstrumentModel, ResetSettingsTouchesOnlyTheResetFields)
{
    MInstrument inst;
    // Filling settings with one repeated byte marks every field. After resetSettings, a field
    // still holding the pattern was left alone, and a restored field holds its default.
    std::memset(&inst.settings, 0xAB, sizeof(inst.settings));
    inst.name = "x";
    inst.layoutXml = "y";
    inst.resetSettings();
    MInstrumentSettings pattern;
    std::memset(&pattern, 0xAB, sizeof(pattern));
    const MInstrumentSettings d = defaultInstrumentSettings();
    // want starts from the same pattern and takes defaults only in the fields listed below. The
    // memcmp then fails if reset touched any other field or missed one of these.
    MInstrumentSettings want = pattern;
    // The fields reset restores.
    want.interpolation = d.interpolation;
    want.velocityCurve = d.velocityCurve;
    want.volume = d.volume;
    want.pan = d.pan;
    want.lfoWaveform = d.lfoWaveform;
    want.lfoTarget = d.lfoTarget;
    want.lfoDepthSource = d.lfoDepthSource;
    want.lfoRate = d.lfoRate;
    want.lfoDepth = d.lfoDepth;
    want.reverbSend = d.reverbSend;
    want.velocityMinLevel = d.velocityMinLevel;
    want.velocityMaxLevel = d.velocityMaxLevel;
    want.hardClip = d.hardClip;
    want.distortionDrive = d.distortionDrive;
    want.distortionGain = d.distortionGain;
    want.distortionMix = d.distortionMix;
    want.delayTime = d.delayTime;
    want.delayFeedback = d.delayFeedback;
    want.delayMix = d.delayMix;
    want.chorusFrequency = d.chorusFrequency;
    want.chorusMod = d.chorusMod;
    want.chorusMix = d.chorusMix;
    want.reverbSize = d.reverbSize;
    want.reverbDamping = d.reverbDamping;
    want.reverbWidth = d.reverbWidth;
    want.reverbMix = d.reverbMix;
    EXPECT_EQ(std::memcmp(&inst.settings, &want, sizeof(want)), 0);
    // Besides the listed settings, resetSettings also restores the name and replaces the layout.
    EXPECT_EQ(inst.name, "Untitled");
    EXPECT_NE(inst.layoutXml, "y");
}

TEST(InstrumentModel, GroupActivationReportsOnlyChanges)
{
    MInstrument inst;
    RecordingDelegate d;
    inst.setDelegate(&d);
    MGroup* a = inst.getGroup(0);
    // addGroup makes the new group current but does not activate it, so activating b below counts
    // as a change.
    MGroup* b = inst.addGroup("B");
    EXPECT_EQ(inst.getCurrentGroup(), b);
    // The default group is already active, so no notification is sent.
    inst.activateGroup(a); // already active
    EXPECT_EQ(d.groupsChangedCalls, 0);
    inst.activateGroup(b);
    EXPECT_EQ(d.groupsChangedCalls, 1);
    EXPECT_EQ(b->settings.active, 1);
    // activeGroups keeps activation order.
    EXPECT_EQ(inst.activeGroups, (std::vector<MGroup*> { a, b }));
    inst.deactivateGroup(a);
    EXPECT_EQ(d.groupsChangedCalls, 2);
    EXPECT_EQ(a->settings.active, 0);
    // Deactivating an inactive group, or activating null, changes nothing and reports nothing.
    inst.deactivateGroup(a);
    EXPECT_EQ(d.groupsChangedCalls, 2);
    inst.activateGroup(nullptr);
    EXPECT_EQ(d.groupsChangedCalls, 2);
    inst.activateGroup(a);
    // Clearing a non-empty list reports once and zeroes each group's active flag.
    inst.clearActiveGroups();
    EXPECT_EQ(d.groupsChangedCalls, 3);
    EXPECT_TRUE(inst.activeGroups.empty());
    EXPECT_EQ(a->settings.active, 0);
    EXPECT_EQ(b->settings.active, 0);
}

TEST(InstrumentModel, CurrentGroupByIndex)
{
    MInstrument inst;
    inst.addGroup("B");
    inst.setCurrentGroup(0);
    EXPECT_EQ(inst.getCurrentGroupIndex(), 0);
    // Index -1, and index 2 when only two groups exist, leave no current group instead of being
    // clamped. getGroup returns null for both.
    inst.setCurrentGroup(-1);
    EXPECT_EQ(inst.getCurrentGroup(), nullptr);
    EXPECT_EQ(inst.getCurrentGroupIndex(), -1);
    inst.setCurrentGroup(2);
    EXPECT_EQ(inst.getCurrentGroup(), nullptr);
    EXPECT_EQ(inst.getGroup(2), nullptr);
    EXPECT_EQ(inst.getGroup(-1), nullptr);
}

TEST(InstrumentModel, ClearKeepsTextsSettingsAndVoices)
{
    MInstrument inst;
    inst.name = "N";
    inst.extraText = "E";
    inst.image = { 1, 2, 3 };
    inst.imageSize = 3;
    inst.stringList = { "s" };
    inst.settings.colour = 0xff00ff00;
    // clear drops the groups, image, extraText and stringList. It keeps the name, the settings and
    // the voice pool.
    inst.clear();
    EXPECT_EQ(inst.getGroupCount(), 0);
    EXPECT_EQ(inst.getCurrentGroup(), nullptr);
    EXPECT_TRUE(inst.activeGroups.empty());
    EXPECT_TRUE(inst.image.empty());
    EXPECT_EQ(inst.imageSize, 0);
    EXPECT_TRUE(inst.extraText.empty());
    EXPECT_TRUE(inst.stringList.empty());
    EXPECT_EQ(inst.name, "N");
    EXPECT_EQ(inst.settings.colour, 0xff00ff00u);
    EXPECT_EQ(inst.voices.size(), 32u);

    RecordingDelegate d;
    inst.setDelegate(&d);
    inst.settings.volume = -6;
    // resetToDefaultGroup rebuilds one active, current default group. It restores volume to 0 but
    // keeps colour, and reports one group change and one engine change.
    inst.resetToDefaultGroup();
    ASSERT_EQ(inst.getGroupCount(), 1);
    EXPECT_EQ(inst.getGroup(0)->name, "Default Group");
    EXPECT_TRUE(inst.isGroupActive(inst.getGroup(0)));
    EXPECT_EQ(inst.getCurrentGroupIndex(), 0);
    EXPECT_EQ(inst.settings.volume, 0.0f);
    EXPECT_EQ(inst.settings.colour, 0xff00ff00u);
    EXPECT_EQ(d.groupsChangedCalls, 1);
    EXPECT_EQ(d.engineChangedCalls, 1);
}

TEST(InstrumentModel, ActivatingGroupsNeverGrowsTheActiveList)
{
    MInstrument inst;
    for (int i = 0; i < 40; ++i)
        inst.addGroup("g");
    const MGroup* const* before = inst.activeGroups.data();
    // 40 added groups plus the default group make 41, so the list's storage must already fit all
    // of them. The unchanged data pointer afterwards shows activation never reallocated.
    const size_t capacity = inst.activeGroups.capacity();
    EXPECT_GE(capacity, 41u);
    for (int i = 0; i < inst.getGroupCount(); ++i)
        inst.activateGroup(inst.getGroup(i));
    EXPECT_EQ(inst.activeGroups.size(), 41u);
    EXPECT_EQ(inst.activeGroups.data(), before);
}

// The audio thread takes the active list's spin lock to switch groups: no
// other thread may allocate while it holds it (the editor copies the list for
// its group labels).
TEST(InstrumentModel, TheActiveListIsCopiedWithoutAllocatingUnderItsLock)
{
    MInstrument inst;
    for (int i = 0; i < 40; ++i)
        inst.activateGroup(inst.addGroup("g"));
    struct Seen
    {
        MInstrument* inst;
        int allocations = 0;
        int underLock = 0;
    } seen { &inst };
    std::vector<MGroup*> copy;
    {
        // The callback runs on every allocation while the watch lives. If try_lock on
        // activeGroupsLock fails, the lock was held when that allocation happened.
        const testing_support::AllocationWatch watch(
            [](void* context)
            {
                auto& s = *static_cast<Seen*>(context);
                ++s.allocations;
                if (s.inst->activeGroupsLock.try_lock())
                    s.inst->activeGroupsLock.unlock();
                else
                    ++s.underLock;
            },
            &seen);
        copy = inst.getActiveGroups();
    }
    EXPECT_EQ(copy, inst.activeGroups);
    EXPECT_EQ(copy.size(), 41u);
    EXPECT_GT(seen.allocations, 0) << "the copy needs storage of its own";
    // getActiveGroups must therefore get the copy's storage while not holding the lock.
    EXPECT_EQ(seen.underLock, 0);
}

TEST(InstrumentModel, VoicePoolFollowsTheRequestedSettingsWithinBounds)
{
    MInstrument inst;
    struct Case
    {
        int32_t polyphony, frames;
        size_t wantVoices;
        int32_t wantFrames;
    };
    // Requests of 8/22050 and 256/1024 are taken as given. Zero, negative and oversized requests
    // such as 1000000/2000000000 fall back to 32 voices and 44100 frames rather than being
    // clamped.
    for (const Case& c : std::vector<Case> { { 8, 22050, 8, 22050 }, { 256, 1024, 256, 1024 }, { 0, 0, 32, 44100 },
             { -3, -1, 32, 44100 }, { 1000000, 2000000000, 32, 44100 } })
    {
        inst.settings.requestedPolyphony = c.polyphony;
        inst.settings.requestedStreamBufferFrames = c.frames;
        inst.settings.requestedUse16BitSamples = 0;
        inst.settings.requestedStreamFromDisk = 0;
        // applyRequestedSettings copies the requests into the live settings. createVoices then
        // rebuilds a pool whose size equals settings.polyphony.
        inst.applyRequestedSettings();
        inst.createVoices();
        EXPECT_EQ(inst.voices.size(), c.wantVoices);
        EXPECT_EQ(inst.voiceTable.size(), c.wantVoices);
        EXPECT_EQ(inst.settings.polyphony, static_cast<int32_t>(c.wantVoices));
        EXPECT_EQ(inst.settings.streamBufferFrames, c.wantFrames);
        EXPECT_EQ(inst.settings.requestedPolyphony, c.polyphony); // the stored request stays
        EXPECT_EQ(inst.settings.use16BitSamples, 0);
        EXPECT_EQ(inst.settings.streamFromDisk, 0);
        // voiceTable holds the raw pointers of voices in the same order.
        for (size_t i = 0; i < inst.voices.size(); ++i)
            ASSERT_EQ(inst.voiceTable[i], inst.voices[i].get());
    }
}

TEST(InstrumentModel, UpdateSettingsDerivesGainsAndReports)
{
    MInstrument inst;
    RecordingDelegate d;
    inst.setDelegate(&d);
    inst.settings.volume = -60.0f;
    inst.settings.pan = -0.5f;
    inst.updateSettings();
    // -60 dB gives 10^(-60/20) = 0.001 linear gain.
    EXPECT_FLOAT_EQ(inst.masterGainTarget, 0.001f);
    // With pan -0.5, left stays at 1 and right is scaled to 1 + pan = 0.5. Pan +0.5 mirrors this.
    EXPECT_EQ(inst.panLeftGain, 1.0f);
    EXPECT_EQ(inst.panRightGain, 0.5f);
    inst.settings.volume = -121.0f;
    inst.settings.pan = 0.5f;
    inst.updateSettings();
    // -121 dB gives exactly 0, not a tiny positive gain.
    EXPECT_EQ(inst.masterGainTarget, 0.0f);
    EXPECT_EQ(inst.panLeftGain, 0.5f);
    EXPECT_EQ(inst.panRightGain, 1.0f);
    EXPECT_EQ(d.engineChangedCalls, 2);
}

// A voice the tests can set playing.
struct PlayingVoice : MVoice
{
    using MVoice::MVoice;
    // Sets the playing flag directly, without starting a note.
    void play() { playing = true; }
    int stops = 0;
    // Counts each stop, then runs the base stop, which is what clears isPlaying.
    void stop() override
    {
        ++stops;
        MVoice::stop();
    }
};

TEST(InstrumentModel, ClearingStopsEveryPlayingVoiceBeforeTheZonesGo)
{
    MInstrument instrument;
    // The pool is replaced by three test voices, with voiceTable kept in step with voices.
    instrument.voices.clear();
    instrument.voiceTable.clear();
    std::vector<PlayingVoice*> v;
    for (int i = 0; i < 3; ++i)
    {
        auto voice = std::make_unique<PlayingVoice>(instrument.getVoiceContext());
        v.push_back(voice.get());
        instrument.voiceTable.push_back(voice.get());
        instrument.voices.push_back(std::move(voice));
    }
    v[0]->play();
    v[2]->play();
    instrument.clear();
    EXPECT_FALSE(v[0]->isPlaying());
    EXPECT_FALSE(v[2]->isPlaying());
    EXPECT_EQ(v[0]->stops, 1);
    // Only voices that were playing get stop called. v[1] was never played.
    EXPECT_EQ(v[1]->stops, 0); // idle voices are left alone
    // Rebuilds a pool from settings, replacing the test voices that v still points to.
    instrument.createVoices();
}

TEST(InstrumentModel, StructureTryLockNeverWaits)
{
    MInstrument inst;
    {
        // The audio thread and the worker hold it together ...
        MStructureTryLock first(inst);
        // MStructureTryLock is a shared hold: a second thread also gets it while the first still
        // holds it.
        EXPECT_TRUE(first.ownsLock());
        bool otherGotIt = false;
        std::thread other([&] { otherGotIt = MStructureTryLock(inst).ownsLock(); });
        other.join();
        EXPECT_TRUE(otherGotIt);
        // ... and a rebuild cannot start under them.
        EXPECT_FALSE(inst.structureLock.tryLock());
    }
    {
        // While a rebuild holds it, a try fails at once.
        MStructureGuard rebuild(inst.structureLock);
        bool otherGotIt = true;
        // otherGotIt starts true, so a false result proves the try failed instead of waiting.
        std::thread other([&] { otherGotIt = MStructureTryLock(inst).ownsLock(); });
        other.join();
        EXPECT_FALSE(otherGotIt);
    }
    // Once both scopes have released, a try succeeds again.
    EXPECT_TRUE(MStructureTryLock(inst).ownsLock());
}

} // namespace
