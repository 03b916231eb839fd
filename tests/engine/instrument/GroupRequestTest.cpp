// Requests on the active groups and the current group from other threads:
// queued with the MIDI and applied by the audio thread at the next block, in
// order with the notes around them; dropped when a rebuild replaces the groups.
#include "EngineRender.h"
#include "MGroup.h"
#include "MInstrument.h"
#include "TestDelegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// Three empty groups, all with selection mode 5, with only group 0 active and current. Each test
// then checks what the queued requests change once a block is rendered.
struct GroupRequests : ::testing::Test
{
    MInstrument instrument;
    fixtures::RecordingDelegate delegate;

    void SetUp() override
    {
        instrument.clear();
        for (const char* name : { "a", "b", "c" })
            instrument.addGroup(name);
        // Switched by hand only: MIDI leaves the list alone.
        for (int i = 0; i < 3; ++i)
            instrument.getGroup(i)->settings.selectionMode = 5;
        // Empties the list so that group 0 is the only active group after the next line.
        instrument.clearActiveGroups();
        instrument.activateGroup(instrument.getGroup(0));
        instrument.setCurrentGroup(0);
        instrument.setDelegate(&delegate);
    }

    // The delegate member is destroyed before the instrument, so it is detached first and the
    // instrument cannot report to it afterwards.
    void TearDown() override { instrument.setDelegate(nullptr); }

    // Queued requests are applied during rendering, so one 64-frame block is the point where each
    // test looks for their effect.
    void renderBlock()
    {
        fixtures::EngineRenderer renderer(instrument, 2, 64);
        renderer.renderBlock(64, false);
    }

    std::vector<MGroup*> groups(std::initializer_list<int> indexes)
    {
        std::vector<MGroup*> out;
        for (int i : indexes)
            out.push_back(instrument.getGroup(i));
        return out;
    }
};

TEST_F(GroupRequests, ApplyAtTheNextBlockNotBefore)
{
    const int reportsBefore = delegate.groupsChangedCalls;
    // Before any render, neither the current group, the active list nor the delegate's count may
    // have changed.
    instrument.requestGroupSelection(2);
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
    EXPECT_EQ(instrument.getActiveGroups(), groups({ 0 }));
    EXPECT_EQ(delegate.groupsChangedCalls, reportsBefore);
    renderBlock();
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 2);
    EXPECT_EQ(instrument.getActiveGroups(), groups({ 2 }));
    EXPECT_EQ(instrument.getGroup(0)->settings.active, 0);
    EXPECT_EQ(instrument.getGroup(2)->settings.active, 1);
    EXPECT_GT(delegate.groupsChangedCalls, reportsBefore) << "the editor hears of it";

    // Three requests in one block are applied in order: group 0 activated, group 2 deactivated,
    // group 1 made current, leaving active {0} and current 1.
    instrument.requestGroupActive(0, true);
    instrument.requestGroupActive(2, false);
    instrument.requestCurrentGroup(1);
    renderBlock();
    EXPECT_EQ(instrument.getActiveGroups(), groups({ 0 }));
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 1);

    // Selecting the group that is already the only active one still reports.
    instrument.requestGroupSelection(0);
    // A selection that changes nothing still produces exactly one report when it is applied.
    const int before = delegate.groupsChangedCalls;
    renderBlock();
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
    EXPECT_EQ(delegate.groupsChangedCalls, before + 1);
}

TEST_F(GroupRequests, IndexesOutsideTheGroupsAndABusyEngineChangeNothing)
{
    // Negative and oversized indexes, up to 1 << 30, are dropped when applied and leave group 0
    // current and alone active.
    for (int index : { -1, 3, 200, 0x4000, 1 << 30 })
        instrument.requestGroupSelection(index);
    renderBlock();
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
    EXPECT_EQ(instrument.getActiveGroups(), groups({ 0 }));

    // A request made while the engine is busy is refused, not kept for later: it has no effect
    // after busy is cleared.
    instrument.setBusy(true);
    instrument.requestGroupSelection(1);
    instrument.setBusy(false);
    renderBlock();
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
}

TEST_F(GroupRequests, ARebuildDropsTheRequestsQueuedForTheOldGroups)
{
    instrument.requestGroupSelection(2);
    instrument.postMidiEvent(0xB0, 0, 7, 100, -1);
    // Clearing and adding new groups between the request and the render drops the queued
    // selection. The controller event queued with it is still applied.
    instrument.clear();
    instrument.addGroup("new a");
    instrument.addGroup("new b");
    instrument.addGroup("new c");
    instrument.setCurrentGroup(0);
    renderBlock();
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
    EXPECT_EQ(instrument.controllerValues[7], 100) << "the MIDI stays";
}

// An editor thread keeps selecting, activating and deactivating while 400 blocks render.
// Afterwards the active list holds 1 to 3 groups, and each one is flagged active.
TEST_F(GroupRequests, SelectionsFromAnotherThreadWhileRendering)
{
    std::atomic<bool> stop { false };
    std::thread editor(
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                instrument.requestGroupSelection(i % 3);
                instrument.requestGroupActive((i + 1) % 3, true);
                instrument.requestGroupActive((i + 2) % 3, false);
                (void)instrument.getCurrentGroup();
                (void)instrument.getActiveGroups();
                std::this_thread::yield();
            }
        });
    for (int block = 0; block < 400; ++block)
        renderBlock();
    stop.store(true);
    editor.join();
    // One more block applies whatever the editor queued before it stopped.
    renderBlock();
    const auto active = instrument.getActiveGroups();
    EXPECT_GE(active.size(), 1u);
    EXPECT_LE(active.size(), 3u);
    for (MGroup* g : active)
        EXPECT_EQ(g->settings.active, 1);
}

} // namespace
