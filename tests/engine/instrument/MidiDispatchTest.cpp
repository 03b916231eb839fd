// MIDI dispatch inside the render: offsets, controllers, bend, aftertouch,
// programs, group selection by MIDI, release triggers, damaged events.
#include "MEngineTables.h"
#include "PlaybackHelpers.h"
#include "TestDelegate.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace playback;
using fixtures::EngineRenderer;

namespace
{

fixtures::FixtureZone dcZone(int key, float value, int keyHigh = -1)
{
    return zone(numbered("k", key), constantFrames(44100, value), 1, key, key, keyHigh < 0 ? key : keyHigh);
}

struct MidiDispatch : ::testing::Test
{
    FakeClock clock;
    fixtures::TempDir dir;
    MInstrument inst;
    fixtures::RecordingDelegate delegate;
};

TEST_F(MidiDispatch, EventsPlayAtTheirOffsetsInArrivalOrder)
{
    ASSERT_TRUE(load(inst, instrument({ group("g", { dcZone(60, 0.25f), dcZone(62, 0.5f) }) }), dir));
    noteOn(inst, 62, 127, 300);
    noteOn(inst, 60, 127, 100); // due earlier, but it waits for the event before it
    EngineRenderer r(inst, 2, 512);
    r.render(512);
    const auto& out = r.channel(0);
    EXPECT_TRUE(fixtures::silent(out, 0, 300));
    EXPECT_FLOAT_EQ(out[300], 0.75f);

    ASSERT_TRUE(load(inst, instrument({ group("g", { dcZone(64, 0.5f) }) }), dir));
    noteOn(inst, 64, 127, 5000); // beyond the block: its last sample
    EngineRenderer r2(inst, 2, 512);
    r2.render(512);
    EXPECT_EQ(fixtures::firstAbove(r2.channel(0), 0.0f), 511);
}

TEST_F(MidiDispatch, NowMeansTheTimeSinceTheBlockStartedPlayedInTheNextBlock)
{
    ASSERT_TRUE(load(inst, instrument({ group("g", { dcZone(60, 0.5f) }) }), dir));
    EngineRenderer r(inst, 2, 512);
    clock.now = 5000.0;
    r.render(512); // the queue is taken over at 5000 ms
    clock.now = 5005.0;
    inst.postMidiEvent(0x90, 0, 60, 127, -1); // 5 ms = 220.5 samples, truncated
    r.render(512);
    EXPECT_EQ(fixtures::firstAbove(r.channel(0), 0.0f), 512 + 220);
}

TEST_F(MidiDispatch, ControllersSetVolumePanAndExpression)
{
    struct Case
    {
        const char* what;
        int number;
        int value;
        double leftDb, rightDb;
    };
    const Case cases[] = {
        { "volume 0 is -60 dB", 7, 0, -60, -60 },
        { "volume 127 is 0 dB", 7, 127, 0, 0 },
        { "pan hard left", 10, 0, 0, -999 },
        { "pan 127 is 0.984375", 8, 127, 20 * std::log10(0.015625), 0 },
        { "expression 0 is -30 dB", 11, 0, -30, -30 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(load(inst, instrument({ group("g", { dcZone(60, 0.5f) }) }), dir));
        controller(inst, c.number, c.value);
        noteOn(inst, 60);
        EngineRenderer r(inst, 2, 512);
        r.render(512); // the master gain moves 0.01 per sample
        const double left = r.channel(0).back() / 0.5, right = r.channel(1).back() / 0.5;
        if (c.leftDb == -999)
            EXPECT_EQ(left, 0.0);
        else
            EXPECT_NEAR(fixtures::toDb(left), c.leftDb, 0.1);
        if (c.rightDb == -999)
            EXPECT_EQ(right, 0.0);
        else
            EXPECT_NEAR(fixtures::toDb(right), c.rightDb, 0.1);
        controller(inst, 7, 127);
        controller(inst, 10, 64);
        controller(inst, 11, 127);
        r.render(1);
    }
}

TEST_F(MidiDispatch, ControllerTableSetsTheirFieldsAndState)
{
    auto a = group("a", { dcZone(60, 0.5f) });
    auto b = group("b", { dcZone(61, 0.5f) }, false);
    ASSERT_TRUE(load(inst, instrument({ a, b }), dir));
    inst.setDelegate(&delegate);
    EngineRenderer r(inst, 2, 64);
    controller(inst, 1, 127);
    controller(inst, 74, 64);
    controller(inst, 91, 127);
    controller(inst, 73, 127);
    controller(inst, 75, 0);
    controller(inst, 76, 127);
    controller(inst, 72, 127);
    controller(inst, 6, 0); // no change
    controller(inst, 42, 99); // only stored
    inst.postMidiEvent(0xC0, 0, 17, 0, 0);
    r.render(1);
    EXPECT_FLOAT_EQ(relaxedLoad(inst.settings.lfoDepth), 1.0f);
    EXPECT_NEAR(relaxedLoad(inst.settings.filterCutoff), std::pow(64.0 / 127.0, 5.0), 1e-6);
    EXPECT_FLOAT_EQ(relaxedLoad(inst.settings.reverbSend), 1.0f);
    for (const auto& g : inst.groups) // every group, active or not
    {
        EXPECT_FLOAT_EQ(g->settings.attackScale, 127.0f / 63.5f);
        EXPECT_FLOAT_EQ(g->settings.decayScale, 0.0f);
        EXPECT_FLOAT_EQ(g->settings.sustainScale, 2.0f);
        EXPECT_FLOAT_EQ(g->settings.releaseScale, 2.0f);
    }
    EXPECT_EQ(inst.bendRange, 2);
    EXPECT_EQ(inst.controllerValues[42], 99);
    EXPECT_EQ(inst.program, 17);
    EXPECT_GE(delegate.engineChangedCalls, 6); // 74, 91, 73, 75, 76, 72

    // Key aftertouch sets the depth only when it is the source.
    inst.postMidiEvent(0xA0, 0, 60, 64, 0);
    r.render(1);
    EXPECT_FLOAT_EQ(relaxedLoad(inst.settings.lfoDepth), 1.0f);
    relaxedStore(inst.settings.lfoDepthSource, 2);
    inst.postMidiEvent(0xA0, 0, 60, 64, 0);
    r.render(1);
    EXPECT_FLOAT_EQ(relaxedLoad(inst.settings.lfoDepth), 64.0f / 127.0f);

    // With no groups at all the envelope controllers still recompute the settings.
    inst.clear();
    const int before = delegate.engineChangedCalls;
    controller(inst, 73, 10);
    r.render(1);
    EXPECT_EQ(delegate.engineChangedCalls, before + 1);
    inst.setDelegate(nullptr);
}

TEST_F(MidiDispatch, PitchBendFollowsTheRangeAndIsSmoothedBySteps)
{
    ASSERT_TRUE(load(inst, instrument({ group("g", { zone("s", sineFrames(441.0, 44100, 88200), 1) }) }), dir));
    EngineRenderer r(inst, 2, 512);
    inst.postMidiEvent(0xE0, 0, 0, 64, 0); // 8192: centre
    r.render(1);
    EXPECT_EQ(inst.bendTarget, 1.0f);
    controller(inst, 6, 12);
    inst.postMidiEvent(0xE0, 0, 127, 127, 0); // 16383
    noteOn(inst, 60);
    r.render(1);
    // Twelve semitones times 16383 / 8192 - 1.
    const float target = semitonesToRatio(12.0f * (16383.0f / 8192.0f - 1.0f));
    EXPECT_FLOAT_EQ(inst.bendTarget, target);
    EXPECT_FLOAT_EQ(inst.getBendRatio(), 1.01f);
    EXPECT_TRUE(inst.isBendMoving());
    // 0.01 per sample: about 100 samples to the target; the sample that reaches it
    // still counts as moving.
    int samples = 1;
    while (inst.getBendRatio() != target && samples < 200)
    {
        r.render(1);
        ++samples;
        EXPECT_TRUE(inst.isBendMoving());
    }
    EXPECT_NEAR(samples, 100, 1);
    r.render(1);
    EXPECT_FALSE(inst.isBendMoving());
    r.render(22050);
    const double f = fixtures::measureFrequency(r.channel(0), 1000, 20000, 44100);
    EXPECT_NEAR(fixtures::centsBetween(f, 441.0), 1200.0 * (16383.0 / 8192.0 - 1.0), 2.0);

    // The player's bend: position and target at once.
    inst.setPitchBend(-0.5f);
    EXPECT_EQ(inst.getBendPosition(), -0.5f);
    EXPECT_EQ(inst.bendTarget, semitonesToRatio(-6.0f));
}

TEST_F(MidiDispatch, GroupsSwitchByChannelKeyControllerAndProgram)
{
    auto always = group("always", { dcZone(60, 0.5f) }, false);
    auto channel3 = group("channel", { dcZone(60, 0.5f) }, false);
    channel3.settings.selectionMode = 1;
    channel3.settings.midiChannel = 3;
    auto keyA = group("keyA", { dcZone(60, 0.5f) }, false);
    keyA.settings.selectionMode = 2;
    keyA.settings.switchKey = 36;
    auto keyB = group("keyB", { dcZone(60, 0.5f) }, false);
    keyB.settings.selectionMode = 2;
    keyB.settings.switchKey = 37;
    auto range = group("range", { dcZone(60, 0.5f) }, false);
    range.settings.selectionMode = 3;
    range.settings.switchController = 20;
    range.settings.controllerLow = 10;
    range.settings.controllerHigh = 20;
    auto prog = group("program", { dcZone(60, 0.5f) }, false);
    prog.settings.selectionMode = 4;
    prog.settings.program = 5;
    auto manual = group("manual", { dcZone(60, 0.5f) }, true);
    manual.settings.selectionMode = 5;
    auto disabled = group("disabled", { dcZone(60, 0.5f) }, true);
    disabled.settings.disabled = 1;
    ASSERT_TRUE(load(inst, instrument({ always, channel3, keyA, keyB, range, prog, manual, disabled }), dir));
    MGroup* G[8];
    for (int i = 0; i < 8; ++i)
        G[i] = inst.getGroup(i);
    inst.setDelegate(&delegate);
    EngineRenderer r(inst, 2, 64);
    auto active = [&] { return inst.getActiveGroups(); };

    // The manual and disabled groups were active from the file; the first event
    // drops the disabled one.
    controller(inst, 20, 15, 0, 3);
    r.render(1);
    EXPECT_EQ(active(), (std::vector<MGroup*> { G[6], G[0], G[1] }));
    // The controller range counts the value stored before the event.
    noteOn(inst, 61, 127, 0, 0);
    r.render(1);
    EXPECT_EQ(active(), (std::vector<MGroup*> { G[6], G[0], G[4] }));
    // A key switch empties the list first: the always-on group before it is off for
    // this event and on again from the next.
    noteOn(inst, 36, 127, 0, 0);
    r.render(1);
    EXPECT_EQ(active(), (std::vector<MGroup*> { G[2], G[4] }));
    inst.postMidiEvent(0xC0, 0, 5, 0, 0);
    r.render(1);
    EXPECT_EQ(active(), (std::vector<MGroup*> { G[2], G[4], G[0] }));
    noteOn(inst, 37, 127, 0, 0);
    r.render(1);
    EXPECT_EQ(active(), (std::vector<MGroup*> { G[3], G[4], G[5] }));
    EXPECT_GT(delegate.groupsChangedCalls, 0);

    // System messages carry no channel: they leave channel groups alone.
    controller(inst, 1, 0, 0, 3);
    r.render(1);
    ASSERT_TRUE(inst.isGroupActive(G[1]));
    inst.postRawMidi(0xF8, 0, 0, 0);
    r.render(1);
    EXPECT_TRUE(inst.isGroupActive(G[1]));
    // Data bytes of 0x80 and above make no event at all (not even for the group step).
    inst.postMidiEvent(0x90, 0, 200, 100, 0);
    inst.postMidiEvent(0xB0, 0, 20, 0x90, 0);
    r.render(1);
    EXPECT_TRUE(inst.isGroupActive(G[1]));
    EXPECT_EQ(inst.controllerValues[20], 15);
    EXPECT_EQ(playingVoices(inst), 0);
    inst.setDelegate(nullptr);
}

TEST_F(MidiDispatch, OneGroupSwitchesByTheStoredControllerOrProgram)
{
    auto range = group("range", { dcZone(60, 0.5f) }, false);
    range.settings.selectionMode = 3;
    range.settings.switchController = 21;
    range.settings.controllerLow = 5;
    range.settings.controllerHigh = 9;
    auto prog = group("program", { dcZone(60, 0.5f) }, false);
    prog.settings.selectionMode = 4;
    prog.settings.program = 2;
    auto broken = group("broken", { dcZone(60, 0.5f) }, true);
    broken.settings.selectionMode = 3;
    broken.settings.switchController = 500; // no controller has that number
    ASSERT_TRUE(load(inst, instrument({ range, prog, broken }), dir));
    MGroup* r = inst.getGroup(0);
    MGroup* p = inst.getGroup(1);
    MGroup* b = inst.getGroup(2);
    inst.controllerValues[21] = 7;
    inst.switchGroupByControllerOrProgram(r);
    inst.switchGroupByControllerOrProgram(p);
    inst.switchGroupByControllerOrProgram(b);
    EXPECT_TRUE(inst.isGroupActive(r));
    EXPECT_FALSE(inst.isGroupActive(p));
    EXPECT_TRUE(inst.isGroupActive(b)); // left as it was
    inst.controllerValues[21] = 10;
    inst.program = 2;
    inst.switchGroupByControllerOrProgram(r);
    inst.switchGroupByControllerOrProgram(p);
    EXPECT_FALSE(inst.isGroupActive(r));
    EXPECT_TRUE(inst.isGroupActive(p));
    // MIDI events leave the damaged group alone too.
    controller(inst, 1, 1);
    EngineRenderer(inst, 2, 16).render(1);
    EXPECT_TRUE(inst.isGroupActive(b));
}

TEST_F(MidiDispatch, ReleaseTriggerVelocityDecaysWithTheTimeHeld)
{
    auto g = group("release", { dcZone(60, 0.5f) });
    g.settings.releaseTrigger = 1;
    g.settings.releaseDecay = 500.0f;
    auto fi = instrument({ g });
    fi.settings.velocityCurve = 2; // v / 127
    struct Case
    {
        double heldMs;
        int velocity; // the release sample's
    };
    const Case cases[] = { { 0, 100 }, { 250, 50 }, { 600, 0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.heldMs);
        ASSERT_TRUE(load(inst, fi, dir));
        EngineRenderer r(inst, 2, 64);
        noteOn(inst, 60, 100);
        r.render(64);
        EXPECT_EQ(playingVoices(inst), 0); // nothing at note-on
        clock.now += c.heldMs;
        noteOff(inst, 60);
        r.render(64);
        const double db = c.velocity / 127.0 * 48.0 - 48.0;
        EXPECT_NEAR(fixtures::toDb(r.channel(0).back() / 0.5), db, 0.1);
    }
    // With the pedal down no release sample plays, then or when it is lifted.
    ASSERT_TRUE(load(inst, fi, dir));
    EngineRenderer r(inst, 2, 64);
    controller(inst, 64, 127);
    noteOn(inst, 60, 100);
    noteOff(inst, 60, 1);
    controller(inst, 64, 0, 2);
    r.render(64);
    EXPECT_EQ(playingVoices(inst), 0);
}

TEST_F(MidiDispatch, AllNotesOffAndResetControllers)
{
    ASSERT_TRUE(load(inst, instrument({ group("g", { dcZone(60, 0.5f, 62) }) }), dir));
    EngineRenderer r(inst, 2, 256);
    controller(inst, 7, 100);
    controller(inst, 11, 90);
    controller(inst, 91, 50);
    controller(inst, 1, 30);
    controller(inst, 64, 127);
    noteOn(inst, 60);
    noteOn(inst, 62);
    r.render(16);
    ASSERT_EQ(playingVoices(inst), 2);
    controller(inst, 121, 0); // reset: applied where it is dispatched
    r.render(1);
    EXPECT_EQ(inst.controllerValues[1], 0);
    EXPECT_EQ(inst.controllerValues[64], 0);
    EXPECT_FALSE(inst.sustainPedal);
    EXPECT_EQ(inst.controllerValues[7], 100);
    EXPECT_EQ(inst.controllerValues[11], 90);
    EXPECT_EQ(inst.controllerValues[91], 50);
    EXPECT_NEAR(relaxedLoad(inst.settings.volume), 27.0f / 127.0f * -60.0f, 1e-5);
    // The reset includes 120 and 123: every voice fast-releases.
    r.render(64);
    EXPECT_EQ(playingVoices(inst), 0);
}

} // namespace
