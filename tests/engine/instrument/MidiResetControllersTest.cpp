// Controller 121 (reset all controllers) arrives on the audio thread: it must
// never make the render wait for the MIDI queue, which any other thread may hold.
#include "MInstrument.h"
#include "MRelaxed.h"
#include "TestDelegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// On the render's first group report (mid-block, before the reset is
// dispatched) another thread takes the queue and keeps it until the render has
// returned, or at most the deadline.
class QueueGrabbingDelegate : public fixtures::RecordingDelegate
{
public:
    explicit QueueGrabbingDelegate(MInstrument& i)
        : inst(i)
    {
    }
    ~QueueGrabbingDelegate()
    {
        if (holder.joinable())
            holder.join();
    }

    void groupsChanged() override
    {
        RecordingDelegate::groupsChanged();
        if (!armed || holder.joinable())
            return;
        holder = std::thread(
            [this]
            {
                inst.queueMutex.lock();
                held = true;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (!renderReturned && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                heldToTheDeadline = !renderReturned;
                inst.queueMutex.unlock();
            });
        while (!held)
            std::this_thread::yield();
    }

    void finish()
    {
        renderReturned = true;
        if (holder.joinable())
            holder.join();
    }

    MInstrument& inst;
    bool armed = false;
    std::thread holder;
    std::atomic<bool> held { false };
    std::atomic<bool> renderReturned { false };
    bool heldToTheDeadline = false;
};

TEST(MidiResetControllers, TheRenderNeverWaitsForTheQueueAndTheResetIsApplied)
{
    MInstrument inst;
    QueueGrabbingDelegate delegate(inst);
    inst.setDelegate(&delegate);
    MGroup* group = inst.getGroup(0);
    ASSERT_NE(group, nullptr);
    // A group switched by controller 20: its report comes mid-block.
    relaxedStore(group->settings.selectionMode, 3);
    relaxedStore(group->settings.switchController, 20);
    relaxedStore(group->settings.controllerLow, 64);
    relaxedStore(group->settings.controllerHigh, 127);
    relaxedStore(inst.settings.lfoDepthSource, 1);

    float l[256], r[256];
    float* outs[2] = { l, r };
    inst.postMidiEvent(0xB0, 0, 64, 127, 0); // sustain down
    inst.postMidiEvent(0xB0, 0, 1, 100, 0); // modulation: the LFO depth
    inst.postMidiEvent(0xB0, 0, 7, 100, 0); // volume: kept by a reset
    inst.postMidiEvent(0xB0, 0, 33, 90, 0);
    inst.render(outs, 2, 256);
    ASSERT_EQ(inst.controllerValues[64], 127);
    ASSERT_TRUE(inst.sustainPedal);
    ASSERT_GT(relaxedLoad(inst.settings.lfoDepth), 0.5f);

    delegate.armed = true;
    inst.postMidiEvent(0xB0, 0, 20, 100, 10);
    inst.postMidiEvent(0xB0, 0, 2, 0, 20);
    inst.postMidiEvent(0xB0, 0, 121, 0, 30);
    inst.render(outs, 2, 256);
    delegate.finish();
    ASSERT_TRUE(delegate.held) << "the queue was never taken mid-block";
    EXPECT_FALSE(delegate.heldToTheDeadline) << "the render waited for the queue";

    // Applied in this block or, at the latest, the next one.
    inst.render(outs, 2, 256);
    EXPECT_EQ(inst.controllerValues[64], 0);
    EXPECT_FALSE(inst.sustainPedal);
    EXPECT_EQ(inst.controllerValues[1], 0);
    EXPECT_EQ(relaxedLoad(inst.settings.lfoDepth), 0.0f);
    EXPECT_EQ(inst.controllerValues[33], 0);
    EXPECT_EQ(inst.controllerValues[20], 0);
    // The controllers a reset leaves alone.
    EXPECT_EQ(inst.controllerValues[7], 100);
    EXPECT_EQ(inst.controllerValues[121], 0);
    inst.setDelegate(nullptr);
}

TEST(MidiResetControllers, TheResetPlaysWhereItIsDispatched)
{
    MInstrument inst;
    float l[64], r[64];
    float* outs[2] = { l, r };
    inst.postMidiEvent(0xB0, 0, 64, 127, 0);
    inst.postMidiEvent(0xB0, 0, 121, 0, 10);
    // A controller after the reset in the same block keeps its new value.
    inst.postMidiEvent(0xB0, 0, 64, 100, 20);
    inst.postMidiEvent(0xB0, 0, 71, 50, 20);
    inst.render(outs, 2, 64);
    inst.render(outs, 2, 64);
    EXPECT_EQ(inst.controllerValues[64], 100);
    EXPECT_TRUE(inst.sustainPedal);
    EXPECT_EQ(inst.controllerValues[71], 50);
    EXPECT_TRUE(inst.midiInput.empty()) << "nothing is left queued for later blocks";
}

} // namespace
