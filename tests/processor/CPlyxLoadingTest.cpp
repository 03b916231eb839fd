// Loading on the loader thread: requests, failures, restores, what a save gives
// meanwhile, missing samples, and instances destroyed while a load waits.
#include "CHostState.h"
#include "CPlyx.h"
#include "ProcessorTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace processor_tests;

namespace
{

// What the engine says of the bad instruments these tests load (their magic is wrong).
const juce::String kNotAnInstrument = "\nThis is not an instrument file (it does not start with \"VYX \").";

// The instrument path recorded in a saved state, as CHostState::split reads it.
std::string pathOfState(const juce::MemoryBlock& block)
{
    return CHostState::split(block.getData(), block.getSize()).path;
}

// Waits without running the message loop (so that work posted to the message
// thread stays posted).
bool sleepUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    // The deadline is fixed once; done() is polled every 2 ms, and the function returns false only
    // after the deadline passes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

fixtures::FixtureZone zoneFor(const std::string& sampleName)
{
    // Every zone gets the same fixture zone settings; only the sample name differs.
    fixtures::FixtureZone zone;
    zone.sampleName = sampleName;
    zone.settings = fixtures::zoneSettings(0, 127, 60);
    return zone;
}

class Loading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No settings are stored from earlier runs, so the missing-folder question later starts
        // with an empty folder.
        removeSettingsFile();
        folder = freshFolder("loading");
        auto first = instrumentWithGroups("First", 2);
        // Volume -4 is checked later as the mark that First's settings are still in place.
        first.settings.volume = -4.0f;
        first.settings.colour = 0xff112233;
        firstFile = writeInstrument(folder.getChildFile("First.vyx"), first);
        storeSetting(folderKey, folder.getFullPathName());
        dialogs = std::make_shared<StubDialogs>();
        processor = std::make_unique<CPlyx>();
        processor->setDialogs(dialogs);
        // With the folder key stored, construction alone loads First.vyx; no prepareToPlay is
        // needed for that.
        ASSERT_TRUE(waitForLoader(*processor));
        ASSERT_EQ(processor->getLoadedInstrumentPath(), firstFile.getFullPathName());
    }

    void TearDown() override
    {
        // Detaches only when a test attached the editor; destroy in
        // DestructionEndsEveryWaitOfTheLoader clears the flag itself.
        if (processor && editorAttached)
            processor->detachEditor(&editor);
        processor.reset();
        pumpMessages(20);
        folder.deleteRecursively();
    }

    // Records the attachment so TearDown and destroy detach the editor before the processor goes.
    void attachEditor()
    {
        processor->attachEditor(&editor);
        editorAttached = true;
    }

    // An instrument that stops at a missing sample until the dialog answers.
    juce::File heldInstrument(const juce::String& name, float volume = -1.0f)
    {
        // One group plus a zone naming missing-<name>.wav, a sample never written, so loading it
        // must ask for a folder.
        auto held = instrumentWithGroups(name.toStdString(), 1);
        held.settings.volume = volume;
        held.groups[0].zones.push_back(zoneFor("missing-" + name.toStdString() + ".wav"));
        return writeInstrument(folder.getChildFile("Held/" + name + ".vyx"), held);
    }

    juce::File badInstrument(const juce::String& name)
    {
        auto bad = instrumentWithGroups(name.toStdString(), 1);
        // A wrong magic, which the engine reports with kNotAnInstrument.
        bad.magic = "XYX ";
        return writeInstrument(folder.getChildFile("Bad/" + name + ".vyx"), bad);
    }

    juce::File folder, firstFile;
    std::shared_ptr<StubDialogs> dialogs;
    StubEditor editor;
    bool editorAttached = false;
    std::unique_ptr<CPlyx> processor;
};

TEST_F(Loading, AFailedLoadIsReportedWithItsOwnPathAndCanBeRetried)
{
    attachEditor();
    const auto bad = badInstrument("Broken");
    processor->loadInstrument(-1, bad.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_FALSE(processor->didLastLoadSucceed());
    EXPECT_EQ(processor->getLoadedInstrumentPath(), firstFile.getFullPathName());
    EXPECT_EQ(processor->getFailedInstrumentPath(), bad.getFullPathName());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messageTitles[0], "Lumo62");
    EXPECT_EQ(dialogs->messages[0], "Unable to load this instrument: " + bad.getFullPathName() + kNotAnInstrument);
    // The failure hides the editor's loading display once and does not report a loaded instrument.
    EXPECT_EQ(editor.hides, 1);
    EXPECT_EQ(editor.loaded, 0);

    // Mended on disk, the same path loads when asked again.
    writeInstrument(bad, instrumentWithGroups("Mended", 3));
    processor->loadInstrument(-1, bad.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_TRUE(processor->didLastLoadSucceed());
    EXPECT_EQ(processor->getLoadedInstrumentPath(), bad.getFullPathName());
    EXPECT_EQ(processor->getEngine().getGroupCount(), 3);
    // A success clears the failed path.
    EXPECT_EQ(processor->getFailedInstrumentPath(), "");
    EXPECT_EQ(editor.loaded, 1);
}

TEST_F(Loading, APathTooLongToOpenIsReportedAsSuch)
{
    attachEditor();
    const fixtures::TempDir deep("lumo_long");
    // The file must exist, so the failure comes from the loader's path-length check, not from a
    // file that could not be written.
    const juce::File tooLong = writeInstrument(
        juce::File(juce::String::fromUTF8(deep.fileOfLength(256, 'l').c_str())), instrumentWithGroups("Long", 1));
    ASSERT_TRUE(tooLong.existsAsFile());
    processor->loadInstrument(-1, tooLong.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_FALSE(processor->didLastLoadSucceed());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0],
        "Unable to load this instrument: " + tooLong.getFullPathName()
            + "\nThe path is too long (more than 255 UTF-16 units).");
}

TEST_F(Loading, TheFailureMessageNamesTheInstrumentThatFailedNotTheOneAskedForSince)
{
    attachEditor();
    const auto bad = badInstrument("Broken");
    const auto next = writeInstrument(folder.getChildFile("Next.vyx"), instrumentWithGroups("Next", 1));
    processor->loadInstrument(-1, bad.getFullPathName(), {}, false);
    // The loader has failed and waits for the message thread to report it.
    ASSERT_TRUE(sleepUntil([&] { return !processor->isLoadingInstrument() && !processor->didLastLoadSucceed(); }));
    processor->loadInstrument(-1, next.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0], "Unable to load this instrument: " + bad.getFullPathName() + kNotAnInstrument);
    EXPECT_EQ(processor->getLoadedInstrumentPath(), next.getFullPathName());
}

TEST_F(Loading, WithoutAnEditorAFailureShowsNothing)
{
    // No editor is attached; pumping messages lets any posted report run, and it still shows
    // nothing.
    processor->loadInstrument(-1, badInstrument("Quiet").getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_FALSE(processor->didLastLoadSucceed());
    pumpMessages(20);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Loading, TheEditorIsColouredShownProgressAndToldOfTheNewInstrument)
{
    attachEditor();
    auto zones = instrumentWithGroups("Zones", 2);
    zones.settings.colour = 0xff445566;
    for (auto& g : zones.groups)
        for (int i = 0; i < 2; ++i)
            g.zones.push_back(zoneFor("gone.wav"));
    const auto file = writeInstrument(folder.getChildFile("Zones.vyx"), zones);
    processor->loadInstrument(-1, file.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(editor.colours, std::vector<juce::uint32> { 0xff445566 });
    EXPECT_EQ(editor.panelDelays, std::vector<int> { 1000 });
    EXPECT_EQ(editor.progress, (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f }));
    EXPECT_EQ(editor.hides, 1);
    EXPECT_EQ(editor.loaded, 1);
    EXPECT_EQ(processor->getLoadedInstrumentIndex(), -1) << "a file outside the list";
}

TEST_F(Loading, MissingSamplesAreFoundBelowTheirFolderThenTheChosenOneThenAsked)
{
    // A sample recorded in a folder of its own, now in a sub-folder of it.
    auto fi = instrumentWithGroups("Samples", 1);
    // a.wav is found under Lib/moved without a question; b.wav needs the chosen folder; c.wav then
    // sits directly in that folder.
    fi.groups[0].zones = { zoneFor("Lib/a.wav"), zoneFor("Elsewhere/b.wav"), zoneFor("Elsewhere/c.wav") };
    const auto file = writeInstrument(folder.getChildFile("Samples.vyx"), fi);
    writeSine(folder.getChildFile("Lib/moved/a.wav"), 440.0);
    const auto chosen = freshFolder("chosen");
    writeSine(chosen.getChildFile("deep/b.wav"), 440.0);
    writeSine(chosen.getChildFile("c.wav"), 440.0);

    // The first question starts empty because SetUp removed the settings file.
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String& start)
    {
        EXPECT_EQ(start, "") << "nothing was stored";
        return chosen.getFullPathName();
    };
    processor->loadInstrument(-1, file.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_TRUE(processor->didLastLoadSucceed());
    // a.wav without a question; b.wav after one; c.wav below the folder chosen for b.wav.
    ASSERT_EQ(dialogs->folderTitles.size(), 1u);
    EXPECT_EQ(dialogs->folderTitles[0], "Locate Sample Folder for b.wav");
    EXPECT_EQ(processor->getEngine().groups[0]->zones.size(), 3u);
    // The chosen folder is stored under "missing folder" for later questions.
    EXPECT_EQ(processor->getSettingsFile()->getValue("missing folder"), chosen.getFullPathName());

    // A cancelled question leaves the stored folder and skips the sample.
    auto other = instrumentWithGroups("Other", 1);
    other.groups[0].zones = { zoneFor("z.wav") };
    const auto otherFile = writeInstrument(folder.getChildFile("Other/Other.vyx"), other);
    // The second question starts from the stored folder; an empty answer is a cancel.
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String& start)
    {
        EXPECT_EQ(start, chosen.getFullPathName());
        return juce::String();
    };
    processor->loadInstrument(-1, otherFile.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(dialogs->folderTitles.size(), 2u);
    // The cancelled sample's zone is dropped, and the stored folder is left as it was.
    EXPECT_EQ(processor->getEngine().groups[0]->zones.size(), 0u);
    EXPECT_EQ(processor->getSettingsFile()->getValue("missing folder"), chosen.getFullPathName());
}

// The question is shown and the message thread goes on: the host may open the
// editor, close it, or ask for anything meanwhile; the load waits for the
// answer, however late it comes, or for the instance to go.
TEST_F(Loading, TheFolderQuestionLeavesTheMessageThreadFreeUntilItsAnswer)
{
    const auto chosen = freshFolder("answered-late");
    writeSine(chosen.getChildFile("missing-Late.wav"), 440.0);
    // The stub keeps each question's answer callback instead of answering it, so the test decides
    // when to answer.
    dialogs->holdFolderQuestions = true;
    processor->loadInstrument(-1, heldInstrument("Late").getFullPathName(), {}, false);
    ASSERT_TRUE(pumpUntil([&] { return dialogs->heldFolderQuestions.size() == 1; }));

    bool ran = false;
    // A posted call runs while the question is open, which shows the message loop is not blocked
    // by it.
    juce::MessageManager::callAsync([&] { ran = true; });
    ASSERT_TRUE(pumpUntil([&] { return ran; }, 2000)) << "the message thread is not held by the question";
    pumpMessages(100);
    EXPECT_TRUE(processor->isLoadingInstrument()) << "the load waits for the answer";

    // A late answer through the kept callback lets the load go on.
    dialogs->heldFolderQuestions[0](chosen.getFullPathName());
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_TRUE(processor->didLastLoadSucceed());
    EXPECT_EQ(processor->getEngine().groups[0]->zones.size(), 1u) << "found in the folder given late";
    EXPECT_EQ(processor->getSettingsFile()->getValue("missing folder"), chosen.getFullPathName());

    // Unanswered when the instance goes: the wait ends, and a late answer does nothing.
    dialogs->heldFolderQuestions.clear();
    processor->loadInstrument(-1, heldInstrument("Never").getFullPathName(), {}, false);
    ASSERT_TRUE(pumpUntil([&] { return dialogs->heldFolderQuestions.size() == 1; }));
    const auto start = juce::Time::getMillisecondCounter();
    // The instance is destroyed with its question still unanswered.
    processor.reset();
    // Only a hang check: an unanswered wait never ends; ThreadSanitizer on a busy
    // machine takes seconds to end an instance.
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 10000u);
    // An answer after the instance is gone must do nothing; the callback outlives the processor.
    dialogs->heldFolderQuestions[0](chosen.getFullPathName());
    pumpMessages(20);
}

// The question ends only with the person's answer (no wrapper ends the plug-in's
// own dialogs): a cancel is final, even with an editor opened meanwhile.
TEST_F(Loading, ACancelledQuestionIsNotAskedAgain)
{
    dialogs->holdFolderQuestions = true;
    processor->loadInstrument(-1, heldInstrument("Cancelled").getFullPathName(), {}, false);
    ASSERT_TRUE(pumpUntil([&] { return dialogs->heldFolderQuestions.size() == 1; }));
    // An editor opened while the question is open must not make the question be asked again.
    attachEditor();
    dialogs->heldFolderQuestions[0](juce::String());
    ASSERT_TRUE(waitForLoader(*processor));
    // Still one title: the cancel was final.
    EXPECT_EQ(dialogs->folderTitles.size(), 1u);
    EXPECT_EQ(processor->getEngine().groups[0]->zones.size(), 0u);
}

TEST_F(Loading, AnAnswerTooLongForTheEngineIsNoAnswer)
{
    // A chosen folder so deep that the sample's path needs more than 511 bytes.
    juce::File deep = freshFolder("deep");
    // Adds 26-character folders until the path is at least 520 characters long, so the sample path
    // is past 511 bytes.
    while (deep.getFullPathName().length() < 520)
        deep = deep.getChildFile("abcdefghijklmnopqrstuvwxyz");
    writeSine(deep.getChildFile("far.wav"), 440.0);
    auto fi = instrumentWithGroups("Far", 1);
    fi.groups[0].zones = { zoneFor("far.wav") };
    const auto file = writeInstrument(folder.getChildFile("Far/Far.vyx"), fi);
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&) { return deep.getFullPathName(); };
    processor->loadInstrument(-1, file.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    // The load still succeeds; only the zone whose path is too long is dropped.
    EXPECT_TRUE(processor->didLastLoadSucceed());
    EXPECT_EQ(processor->getEngine().groups[0]->zones.size(), 0u);
}

TEST_F(Loading, ARestoreOfTheInstrumentRequestedLastAppliesItsSettingsOnly)
{
    auto state = stateOf(*processor);
    // In the saved state the path's UTF-8 bytes and a zero byte come first, then the settings
    // block; volume is overwritten in place.
    auto* settings = static_cast<uint8_t*>(state.getData()) + firstFile.getFullPathName().getNumBytesAsUTF8() + 1;
    const float volume = -9.0f;
    std::memcpy(settings + offsetof(MInstrumentSettings, volume), &volume, 4);
    restore(*processor, state);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->getEngine().settings.volume, -9.0f);
    // Byte for byte the same state: the path matches the loaded instrument, so only the settings
    // were applied.
    EXPECT_EQ(stateOf(*processor), state);
}

TEST_F(Loading, ARestoreWhoseLoadFailsAppliesNothingAndIsSavedAsGiven)
{
    const auto engineBefore = stateOf(*processor);
    // Two failing paths: a file with a wrong magic, and a file that does not exist.
    for (const juce::String& path :
        { badInstrument("Lost").getFullPathName(), folder.getChildFile("nowhere.vyx").getFullPathName() })
    {
        SCOPED_TRACE(path);
        // A state for that path with settings of its own.
        MInstrument donor;
        donor.settings.volume = -30.0f;
        donor.settings.reverbOn = 1;
        const auto bytes = CHostState::capture(CPlyx::toStdString(path), donor);
        const juce::MemoryBlock block(bytes.data(), bytes.size());
        restore(*processor, block);
        ASSERT_TRUE(waitForLoader(*processor));
        EXPECT_FALSE(processor->didLastLoadSucceed());
        // -4 and reverb off are First's values from SetUp.
        EXPECT_EQ(processor->getEngine().settings.volume, -4.0f) << "settings stay off the other instrument";
        EXPECT_EQ(processor->getEngine().settings.reverbOn, 0);
        // The project keeps the state it gave us, and another restore of it tries again.
        EXPECT_EQ(stateOf(*processor), block);
        restore(*processor, block);
        ASSERT_TRUE(waitForLoader(*processor));
        EXPECT_EQ(processor->getEngine().settings.volume, -4.0f);
        EXPECT_EQ(stateOf(*processor), block);
    }
    // Choosing an instrument that loads makes the state the engine's again.
    processor->loadInstrument(-1, firstFile.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(pathOfState(stateOf(*processor)), firstFile.getFullPathName().toStdString());
    EXPECT_EQ(stateOf(*processor), engineBefore);
}

TEST_F(Loading, ASaveWhileARestoreIsPendingGivesTheRestoredBlock)
{
    // The file's volume is -2 and the donor's is -12; after the restore the engine must have -12.
    const auto held = heldInstrument("Pending", -2.0f);
    MInstrument donor;
    donor.settings.volume = -12.0f;
    const auto bytes = CHostState::capture(CPlyx::toStdString(held.getFullPathName()), donor);
    const juce::MemoryBlock block(bytes.data(), bytes.size());

    juce::MemoryBlock savedWhileLoading;
    // The callback runs while the load waits on the question, so the save happens mid-load; the
    // empty answer skips the missing sample and the load still succeeds.
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
    {
        savedWhileLoading = stateOf(*processor);
        return juce::String();
    };
    restore(*processor, block);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(savedWhileLoading, block);
    ASSERT_TRUE(processor->didLastLoadSucceed());
    EXPECT_EQ(processor->getEngine().settings.volume, -12.0f);
    EXPECT_EQ(pathOfState(stateOf(*processor)), held.getFullPathName().toStdString());
}

TEST_F(Loading, ASaveDuringALoadDescribesTheInstrumentLoadedBefore)
{
    // An edit made straight on the engine, which the saved state must carry.
    processor->getEngine().settings.volume = -5.5f; // an edit of the loaded instrument
    const auto before = stateOf(*processor);
    const auto held = heldInstrument("Next");
    juce::MemoryBlock savedWhileLoading;
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
    {
        savedWhileLoading = stateOf(*processor);
        return juce::String();
    };
    processor->loadInstrument(-1, held.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(savedWhileLoading, before);
    EXPECT_EQ(pathOfState(stateOf(*processor)), held.getFullPathName().toStdString());

    // After a load that failed, too.
    const auto now = stateOf(*processor);
    processor->loadInstrument(-1, badInstrument("Failing").getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    // A failed load leaves the saved state as it was.
    EXPECT_EQ(stateOf(*processor), now);
}

// Destroying an instance at each point where its loader waits: it returns at
// once (well within two seconds) and nothing posted runs on the dead instance.
TEST_F(Loading, DestructionEndsEveryWaitOfTheLoader)
{
    using Clock = std::chrono::steady_clock;
    // Times the destruction in milliseconds, detaching the editor first if it is attached.
    auto destroy = [&]
    {
        const auto start = Clock::now();
        if (editorAttached)
            processor->detachEditor(&editor);
        editorAttached = false;
        processor.reset();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    auto fresh = [&]
    {
        processor = std::make_unique<CPlyx>();
        processor->setDialogs(dialogs);
        ASSERT_TRUE(waitForLoader(*processor));
    };

    {
        SCOPED_TRACE("waiting for the missing-sample question");
        long long took = -1;
        // The processor is destroyed from inside its own question callback, while the loader waits
        // on it.
        dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
        {
            took = destroy(); // the host closes the instance while the dialog is open
            return folder.getFullPathName();
        };
        processor->loadInstrument(-1, heldInstrument("A").getFullPathName(), {}, false);
        ASSERT_TRUE(pumpUntil([&] { return took >= 0; }));
        EXPECT_LT(took, 2000);
        pumpMessages(50);
    }
    {
        SCOPED_TRACE("waiting for the message thread to complete a load");
        fresh();
        attachEditor();
        processor->loadInstrument(-1, badInstrument("B").getFullPathName(), {}, false);
        // No pumping here, so the completion stays posted: the loader is idle with work left for
        // the message thread.
        ASSERT_TRUE(sleepUntil([&] { return !processor->isLoadingInstrument() && processor->hasLoaderWork(); }));
        EXPECT_LT(destroy(), 2000);
        pumpMessages(50);
        // The posted completion must not reach the editor of a destroyed instance.
        EXPECT_EQ(editor.hides, 0) << "the completion must not run for a dead instance";
    }
    {
        SCOPED_TRACE("in the middle of a long load");
        fresh();
        attachEditor();
        writeSine(folder.getChildFile("Long/tone.wav"), 220.0);
        auto many = instrumentWithGroups("Many", 1);
        // 4000 zones make the load long enough to destroy the instance partway through.
        for (int i = 0; i < 4000; ++i)
            many.groups[0].zones.push_back(zoneFor("tone.wav"));
        const auto file = writeInstrument(folder.getChildFile("Long/Many.vyx"), many);
        processor->loadInstrument(-1, file.getFullPathName(), {}, false);
        // Waits for the first progress report, or for the load to end, which the next assert
        // treats as a failure.
        ASSERT_TRUE(sleepUntil([&] { return editor.progressCount() > 0 || !processor->isLoadingInstrument(); }));
        ASSERT_TRUE(processor->isLoadingInstrument()) << "the load should still run";
        EXPECT_LT(destroy(), 2000);
        pumpMessages(50);
    }
}

} // namespace
