// Loads that run out of memory, or would pass the engine's memory budget: the
// load fails like any other, the host lives and keeps playing, and the
// instrument loaded before stays the one the plug-in records and saves.
#include "AllocationCounter.h"
#include "CHostState.h"
#include "CPlyx.h"
#include "ProcessorTestSupport.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace processor_tests;

namespace
{

// 1 << 20 is 1,048,576 and fits in an int before widening to uint64_t.
constexpr uint64_t kMB = 1 << 20;

class LoadMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removes any stored settings and then stores the folder key, so the new processor starts
        // from First.vyx, as the assert below checks.
        removeSettingsFile();
        folder = freshFolder("load-memory");
        writeSine(folder.getChildFile("sine.wav"), 440.0);
        auto first = soundingInstrument("sine.wav", 0);
        first.name = "First";
        firstFile = writeInstrument(folder.getChildFile("First.vyx"), first);
        storeSetting(folderKey, folder.getFullPathName());
        dialogs = std::make_shared<StubDialogs>();
        processor = std::make_unique<CPlyx>();
        processor->setDialogs(dialogs);
        processor->prepareToPlay(44100.0, 256);
        ASSERT_TRUE(waitForLoader(*processor));
        ASSERT_EQ(processor->getLoadedInstrumentPath(), firstFile.getFullPathName());
        // An editor is attached so failures are reported through the dialogs; without one,
        // Loading's WithoutAnEditorAFailureShowsNothing shows no message.
        processor->attachEditor(&editor);
    }

    void TearDown() override
    {
        // The editor is detached before the processor is destroyed.
        if (processor)
            processor->detachEditor(&editor);
        processor.reset();
        // Lets messages posted by the dead instance drain before the folder is deleted.
        pumpMessages(20);
        folder.deleteRecursively();
    }

    // Twelve zones that each hold a 400,000-frame sample in memory as float.
    juce::File largeInstrument()
    {
        folder.getChildFile("Large").createDirectory();
        // Twelve files: zones naming one file would hold its data once.
        fixtures::WaveDescription wave;
        // 400,000 frames of the value 1000: 12 files × 400,000 frames × 4 bytes = 19,200,000 bytes
        // as float, over a 16 × 1,048,576 = 16,777,216 byte budget.
        wave.samples.assign(400000, 1000);
        auto large = soundingInstrument("long0.wav", 0);
        large.name = "Large";
        // Both requests are cleared so that the helper's description, samples held in memory as
        // float, is what the instrument asks for.
        large.settings.requestedStreamFromDisk = 0;
        large.settings.requestedUse16BitSamples = 0;
        // The first zone is kept as a template; the zones are then rebuilt as twelve copies, each
        // naming its own file.
        const auto zone = large.groups[0].zones[0];
        large.groups[0].zones.clear();
        for (int i = 0; i < 12; ++i)
        {
            const juce::String name = "long" + juce::String(i) + ".wav";
            EXPECT_TRUE(fixtures::writeWave(folder.getChildFile("Large/" + name).getFullPathName().toStdString(), wave));
            large.groups[0].zones.push_back(zone);
            large.groups[0].zones.back().sampleName = name.toStdString();
        }
        return writeInstrument(folder.getChildFile("Large/Large.vyx"), large);
    }

    // The peak of a few blocks with a note held.
    float playNote()
    {
        juce::MidiBuffer midi;
        // The note-on is in the first block only, because midi is cleared after each block.
        midi.addEvent(juce::MidiMessage::noteOn(1, 69, 0.8f), 0);
        juce::AudioBuffer<float> buffer(32, 256);
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            processor->processBlock(buffer, midi);
            midi.clear();
            // The peak is taken on channel 0 only, over the whole 256-frame block.
            peak = std::max(peak, buffer.getMagnitude(0, 0, 256));
        }
        juce::MidiBuffer off;
        // All notes off, so no voice carries over into a later load or playNote.
        off.addEvent(juce::MidiMessage::allNotesOff(1), 0);
        processor->processBlock(buffer, off);
        return peak;
    }

    void expectFailedWithPreviousKept(const juce::File& failed, const juce::String& reason)
    {
        EXPECT_FALSE(processor->didLastLoadSucceed());
        EXPECT_EQ(processor->getLoadedInstrumentPath(), firstFile.getFullPathName());
        // The saved state still names the first instrument's path, not the one that failed.
        EXPECT_EQ(CHostState::split(stateOf(*processor).getData(), stateOf(*processor).getSize()).path,
            firstFile.getFullPathName().toStdString());
        // Exactly one dialog for the failure, and its text starts with the failed path and
        // contains the reason.
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_TRUE(dialogs->messages[0].startsWith("Unable to load this instrument: " + failed.getFullPathName()));
        EXPECT_TRUE(dialogs->messages[0].contains(reason)) << dialogs->messages[0];
        EXPECT_FALSE(processor->isSuspended());
        // The host plays on, and the instrument of before loads again when asked.
        playNote();
        // Reloading the first instrument shows the engine is still usable after the failed load.
        processor->loadInstrument(-1, firstFile.getFullPathName(), {}, false);
        ASSERT_TRUE(waitForLoader(*processor));
        EXPECT_TRUE(processor->didLastLoadSucceed());
        EXPECT_GT(playNote(), 0.01f);
    }

    juce::File folder, firstFile;
    std::shared_ptr<StubDialogs> dialogs;
    StubEditor editor;
    std::unique_ptr<CPlyx> processor;
};

TEST_F(LoadMemory, AnAllocationThatFailsEndsAsAFailedLoad)
{
    // Skipped where the allocator cannot be made to fail.
    if (!testing_support::AllocationFailure::isAvailable())
        GTEST_SKIP() << "this allocator cannot be made to fail";
    const auto large = largeInstrument();
    {
        // Allocation failure is in force only inside this scope, so the checks after it run with
        // normal allocation.
        testing_support::AllocationFailure failing(1 * kMB);
        processor->loadInstrument(-1, large.getFullPathName(), {}, false);
        ASSERT_TRUE(waitForLoader(*processor));
        // Shows the failed load really met failing allocations and did not fail for some other
        // reason.
        EXPECT_GT(failing.failures(), 0u);
    }
    expectFailedWithPreviousKept(large, "memory");
}

TEST_F(LoadMemory, ALoadOverTheBudgetFailsWithItsReason)
{
    const auto large = largeInstrument(); // 19 MB as float
    // About 19.2 MB of float samples against a 16 MB budget, so the load must be refused.
    processor->getEngine().setLoadMemoryBudget(16 * kMB);
    processor->loadInstrument(-1, large.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    // The reason in the message must name the budget.
    expectFailedWithPreviousKept(large, "16 MB");
}

} // namespace
