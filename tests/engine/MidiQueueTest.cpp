/*
 * Tests MInstrument's MIDI input queue with the platform clock replaced by a function that returns
 * a settable global. Each test starts from an empty midiInput and restores the real clock
 * afterwards. Events are checked as they were queued, before any render consumes them.
 */
#include "MInstrument.h"
#include "PlatformClock.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

double clockValue = 0;
double testClock()
{
    return clockValue;
}

struct MidiQueue : ::testing::Test
{
    MInstrument inst;
    void SetUp() override
    {
        // The fake clock is installed before any posting, because an offset of -1 is timed from
        // this clock.
        plat::setClockForTesting(&testClock);
        inst.midiInput.clear();
    }
    void TearDown() override { plat::setClockForTesting(nullptr); }
};

TEST_F(MidiQueue, PostsEventsInArrivalOrder)
{
    inst.postMidiEvent(0x90, 3, 60, 100, 300);
    inst.postRawMidi(0x81, 60, 0, 100);
    ASSERT_EQ(inst.midiInput.size(), 2u);
    // The channel argument 3 is merged into the low nibble of the status: 0x90 | 3 = 0x93.
    EXPECT_EQ(inst.midiInput[0].status, 0x93);
    EXPECT_EQ(inst.midiInput[0].data1, 60);
    EXPECT_EQ(inst.midiInput[0].data2, 100);
    EXPECT_EQ(inst.midiInput[0].sampleOffset, 300);
    EXPECT_EQ(inst.midiInput[1].status, 0x81);
    EXPECT_EQ(inst.midiInput[1].sampleOffset, 100);
}

TEST_F(MidiQueue, NowIsTheTimeSinceTheBlockStartInSamples)
{
    inst.sampleRate = 44100.0f;
    inst.blockStartMs = 1000.0;
    clockValue = 1010.0;
    inst.postMidiEvent(0xB0, 0, 1, 2, -1);
    // 10 ms after the block start at 44100 Hz gives 10 * 44.1 = 441 samples.
    EXPECT_EQ(inst.midiInput.back().sampleOffset, 441);
    clockValue = 1000.99;
    inst.postMidiEvent(0xB0, 0, 1, 2, -1);
    // 0.99 ms gives 43.659 samples, which is kept as 43.
    EXPECT_EQ(inst.midiInput.back().sampleOffset, 43); // truncated
    // Before the first block, or with a clock far ahead: the conversion saturates.
    inst.blockStartMs = 0.0;
    clockValue = 1e12;
    inst.postMidiEvent(0xB0, 0, 1, 2, -1);
    EXPECT_EQ(inst.midiInput.back().sampleOffset, INT32_MAX);
    clockValue = -5.0;
    inst.postMidiEvent(0xB0, 0, 1, 2, -1);
    // A clock reading earlier than the block start clamps to offset 0.
    EXPECT_EQ(inst.midiInput.back().sampleOffset, 0);
}

TEST_F(MidiQueue, ResetControllersPosts113ControllerZeros)
{
    inst.resetControllers();
    // Every event must be a controller message on channel 0 with value 0, and the numbers listed
    // below must not appear.
    ASSERT_EQ(inst.midiInput.size(), 113u);
    std::set<int> posted;
    for (const MMidiEvent& e : inst.midiInput)
    {
        EXPECT_EQ(e.status, 0xB0);
        EXPECT_EQ(e.data2, 0);
        posted.insert(e.data1);
    }
    for (int kept : { 6, 7, 8, 10, 11, 40, 43, 72, 73, 74, 75, 76, 89, 91, 121 })
        EXPECT_EQ(posted.count(kept), 0u) << kept;
    EXPECT_EQ(posted.count(1), 1u);
    EXPECT_EQ(posted.count(64), 1u);
    EXPECT_EQ(posted.count(123), 1u);
}

TEST_F(MidiQueue, NothingIsQueuedOnceDestructionBegan)
{
    // setBusy(true) marks destruction as begun, so posting is dropped. It is cleared again before
    // the fixture's instrument is destroyed.
    inst.setBusy(true);
    inst.postMidiEvent(0x90, 0, 60, 1, 0);
    EXPECT_TRUE(inst.midiInput.empty());
    inst.setBusy(false);
}

} // namespace
