/*
 * Exercises MInstrument's MIDI input queue: postMidiEvent, postRawMidi, resetControllers and
 * MMidiInputBatch append to midiInput in arrival order, and a negative offset is turned into a
 * sample position from a replaceable clock. The fixture installs testClock in SetUp and removes it
 * in TearDown, so clockValue is "now" for every fixture test. Further tests check that posting
 * never allocates and drops events past capacity, and that render or a batch goes on without the
 * queue when another thread holds queueMutex.
 */
#include "AllocationCounter.h"
#include "MInstrument.h"
#include "MRelaxed.h"
#include "PlatformClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{

// Shared by every fixture test and never reset, so a test that reads the clock sets it first.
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
        plat::setClockForTesting(&testClock);
        inst.midiInput.clear();
    }
    void TearDown() override { plat::setClockForTesting(nullptr); }
};

TEST_F(MidiQueue, PostsEventsInArrivalOrder)
{
    // Channel 3 is folded into the status, so 0x90 is stored as 0x93; postRawMidi keeps 0x81 as
    // given, and explicit offsets are stored unchanged.
    inst.postMidiEvent(0x90, 3, 60, 100, 300);
    inst.postRawMidi(0x81, 60, 0, 100);
    ASSERT_EQ(inst.midiInput.size(), 2u);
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
    // An offset of -1 means "now": (1010 - 1000) ms x 44100 / 1000 = 441 samples.
    inst.postMidiEvent(0xB0, 0, 1, 2, -1);
    EXPECT_EQ(inst.midiInput.back().sampleOffset, 441);
    clockValue = 1000.99;
    inst.postMidiEvent(0xB0, 0, 1, 2, -1);
    // 0.99 ms x 44.1 samples per ms = 43.659, truncated to 43.
    EXPECT_EQ(inst.midiInput.back().sampleOffset, 43); // truncated
    // Before the first block, or with a clock far ahead: the conversion saturates.
    inst.blockStartMs = 0.0;
    // 1e12 ms x 44.1 is far past the int32 range and is held at INT32_MAX.
    clockValue = 1e12;
    inst.postMidiEvent(0xB0, 0, 1, 2, -1);
    EXPECT_EQ(inst.midiInput.back().sampleOffset, INT32_MAX);
    // A clock behind the block start would give a negative offset, held at 0.
    clockValue = -5.0;
    inst.postMidiEvent(0xB0, 0, 1, 2, -1);
    EXPECT_EQ(inst.midiInput.back().sampleOffset, 0);
}

TEST_F(MidiQueue, ResetControllersPosts113ControllerZeros)
{
    inst.resetControllers();
    ASSERT_EQ(inst.midiInput.size(), 113u);
    std::set<int> posted;
    for (const MMidiEvent& e : inst.midiInput)
    {
        EXPECT_EQ(e.status, 0xB0);
        EXPECT_EQ(e.data2, 0);
        posted.insert(e.data1);
    }
    // These 15 controllers are left alone by a reset; 128 - 15 = 113, the number of events posted.
    for (int kept : { 6, 7, 8, 10, 11, 40, 43, 72, 73, 74, 75, 76, 89, 91, 121 })
        EXPECT_EQ(posted.count(kept), 0u) << kept;
    EXPECT_EQ(posted.count(1), 1u);
    EXPECT_EQ(posted.count(64), 1u);
    EXPECT_EQ(posted.count(123), 1u);
}

TEST_F(MidiQueue, NothingIsQueuedOnceDestructionBegan)
{
    // While busy, posts are discarded; the flag is cleared again before the instrument goes out of
    // scope.
    inst.setBusy(true);
    inst.postMidiEvent(0x90, 0, 60, 1, 0);
    EXPECT_TRUE(inst.midiInput.empty());
    inst.setBusy(false);
}

} // namespace

namespace
{

TEST_F(MidiQueue, PostingNeverGrowsTheQueueAndDropsPastItsCapacity)
{
    const size_t capacity = inst.midiInput.capacity();
    ASSERT_GE(capacity, 1024u);
    // Counts allocations from here on, so the posts past capacity and the reset must add none.
    testing_support::AllocationCounter counter;
    for (size_t i = 0; i < capacity + 500; ++i)
        inst.postMidiEvent(0xB0, 0, 1, static_cast<uint8_t>(i % 128), 0);
    inst.resetControllers(); // a full queue takes none of the set either
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(inst.midiInput.size(), capacity);
    EXPECT_EQ(inst.midiInput.capacity(), capacity);
    // The first events stay, the late ones are the ones dropped.
    EXPECT_EQ(inst.midiInput.front().data2, 0);
    // With a capacity of 1024, the last kept event is index 1023 and its data2 is 1023 % 128 =
    // 127.
    EXPECT_EQ(inst.midiInput.back().data2, static_cast<uint8_t>((capacity - 1) % 128));
}

// No fixture here, so the platform clock is the real one; the offset 0 given explicitly does not
// depend on it.
TEST(MidiQueueLock, RenderNeverWaitsForTheQueueAndPlaysTheEventsOneBlockLater)
{
    MInstrument inst;
    inst.midiInput.clear();
    inst.postMidiEvent(0xB0, 0, 7, 0, 0); // volume controller 7 at 0: -60 dB
    const float before = relaxedLoad(inst.settings.volume);
    std::vector<float> l(64), r(64);
    float* outs[2] = { l.data(), r.data() };

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // Holds queueMutex for the whole first render and releases it only after the main thread sets
    // release.
    std::thread holder(
        [&]
        {
            inst.queueMutex.lock();
            {
                std::lock_guard<std::mutex> g(m);
                held = true;
            }
            cv.notify_all();
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return release; });
            inst.queueMutex.unlock();
        });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return held; });
    }
    // Another thread holds the queue: the block renders without it.
    inst.render(outs, 2, 64);
    // Unchanged volume and a still-queued event show that the first render neither waited nor took
    // the event.
    EXPECT_EQ(relaxedLoad(inst.settings.volume), before);
    EXPECT_EQ(inst.midiInput.size(), 1u);
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    // The next block takes the waiting event over and plays it.
    inst.render(outs, 2, 64);
    EXPECT_FLOAT_EQ(relaxedLoad(inst.settings.volume), -60.0f);
    EXPECT_TRUE(inst.midiInput.empty());
}

TEST(MidiQueueLock, AHostBatchThatFindsTheQueueBusyDropsInsteadOfWaiting)
{
    MInstrument inst;
    inst.midiInput.clear();
    // Atomics and spinning stand in for the condition variable of the test above.
    std::atomic<bool> held { false }, release { false };
    std::thread holder(
        [&]
        {
            inst.queueMutex.lock();
            held = true;
            while (!release)
                std::this_thread::yield();
            inst.queueMutex.unlock();
        });
    while (!held)
        std::this_thread::yield();
    {
        // Made while the mutex is held, the batch reports not accepting and add returns false, so
        // the note is dropped.
        MMidiInputBatch batch(inst);
        EXPECT_FALSE(batch.isAccepting());
        EXPECT_FALSE(batch.add(0x90, 60, 100, 0));
    }
    release = true;
    holder.join();
    {
        // Made after the holder unlocked, this batch accepts; a size of 1 at the end shows the
        // first note was not kept for later.
        MMidiInputBatch batch(inst);
        EXPECT_TRUE(batch.isAccepting());
        EXPECT_TRUE(batch.add(0x90, 60, 100, 0));
    }
    EXPECT_EQ(inst.midiInput.size(), 1u);
}

} // namespace
