// What the editor shows when it cannot show a player: a layout it refuses
// (one message box per load, shown after the host's call that built the
// editor, never inside it) and an instrument that did not load (the pane with
// the failure and the folder button).
#include "CPlyx.h"
#include "CPlyxGUI.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace processor_tests;

namespace
{

struct RefusalRow
{
    const char* name;
    const char* layout;
    const char* title;
    const char* message;
};

const RefusalRow kRefusals[] = {
    { "empty", "", "Layout XML Format Error", "" },
    { "other root", "<panel width=\"300\" height=\"100\"/>", "Brisolt Sampler Player", "No Player Node found" },
    { "DOCTYPE", "<!DOCTYPE player><player width=\"300\" height=\"100\"/>", "Layout XML Format Error",
        "A layout may not carry a DOCTYPE" },
};

class Refusal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeSettingsFile();
        folder = freshFolder("refusal");
        storeSetting(folderKey, folder.getFullPathName());
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        pumpMessages(20);
        folder.deleteRecursively();
    }

    void start()
    {
        processor = std::make_unique<CPlyx>();
        processor->setDialogs(dialogs);
        ASSERT_TRUE(waitForLoader(*processor));
    }

    juce::File writeWithLayout(const juce::String& fileName, const char* layout)
    {
        auto fi = instrumentWithGroups("Refused", 1);
        fi.layout = layout;
        return writeInstrument(folder.getChildFile(fileName), fi);
    }

    juce::File folder;
    std::shared_ptr<StubDialogs> dialogs = std::make_shared<StubDialogs>();
    std::unique_ptr<CPlyx> processor;
    std::unique_ptr<CPlyxGUI> editor;
};

TEST_F(Refusal, ALayoutRefusedIsShownOncePerLoadAfterTheEditorIsBuilt)
{
    for (const auto& row : kRefusals)
    {
        SCOPED_TRACE(row.name);
        writeWithLayout("A.vyx", row.layout);
        writeWithLayout("B.vyx", row.layout);
        dialogs->messageTitles.clear();
        dialogs->messages.clear();
        start();
        ASSERT_TRUE(processor->didLastLoadSucceed());

        editor.reset(openEditor(*processor));
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(dialogs->messageTitles.empty()) << "never inside the host's call that builds the editor";
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
        pumpMessages(50);
        ASSERT_EQ(dialogs->messageTitles.size(), 1u);
        EXPECT_EQ(dialogs->messageTitles[0], row.title);
        if (*row.message != 0)
            EXPECT_EQ(dialogs->messages[0], row.message);
        else
            EXPECT_TRUE(dialogs->messages[0].isNotEmpty()) << "the parser's own message";

        // A host that builds the editor twice for one opening (VST2 asks for its
        // size first), or a person who closes and opens it again: no new box.
        for (int i = 0; i < 2; ++i)
        {
            editor.reset();
            editor.reset(openEditor(*processor));
        }
        pumpMessages(50);
        EXPECT_EQ(dialogs->messageTitles.size(), 1u);

        // The next load of a refused layout shows it again.
        processor->loadInstrument(1, {}, {}, false);
        ASSERT_TRUE(pumpUntil([&] { return !processor->hasLoaderWork(); }));
        pumpMessages(50);
        EXPECT_EQ(dialogs->messageTitles.size(), 2u);

        editor.reset();
        processor.reset();
        pumpMessages(20);
    }
}

TEST_F(Refusal, AnEditorClosedBeforeItsBoxShowsLeavesTheBoxAlone)
{
    writeWithLayout("A.vyx", "<panel/>");
    start();
    editor.reset(openEditor(*processor));
    editor.reset();
    pumpMessages(50);
    ASSERT_EQ(dialogs->messageTitles.size(), 1u);
    EXPECT_EQ(dialogs->messages[0], "No Player Node found");

    // And an instance closed before it: nothing is shown for it.
    dialogs->messageTitles.clear();
    writeWithLayout("B.vyx", "");
    processor->loadInstrument(1, {}, {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    editor.reset(openEditor(*processor));
    editor.reset();
    processor.reset();
    pumpMessages(50);
    EXPECT_TRUE(dialogs->messageTitles.empty());
}

// The pane with the folder button, shown at the default size when there is no
// player to show; a folder chosen with its button then decides the editor.
struct PaneRow
{
    const char* name;
    bool failingInstrument;   // the only instrument does not load; else the folder is empty
    const char* chosenLayout; // the layout of the instrument in the folder chosen next
    juce::Rectangle<int> afterwards;
    const char* box; // the box shown for that instrument, "" for none
};

const PaneRow kPanes[] = {
    { "no instruments, then a refused layout", false, "<panel width=\"300\" height=\"100\"/>", { 0, 0, 600, 250 },
        "Brisolt Sampler Player" },
    { "the only instrument failing, then a player", true, "<player width=\"320\" height=\"180\"/>",
        { 0, 0, 320, 180 }, "" },
};

TEST_F(Refusal, WithoutAPlayerThePaneOffersTheFolderButton)
{
    for (const auto& row : kPanes)
    {
        SCOPED_TRACE(row.name);
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory().wasOk());
        // The row before chose another folder.
        storeSetting(folderKey, folder.getFullPathName());
        dialogs = std::make_shared<StubDialogs>();
        juce::String expectedLabel = "Cannot find any instruments.";
        if (row.failingInstrument)
        {
            auto bad = instrumentWithGroups("Bad", 1);
            bad.magic = "XYX ";
            expectedLabel = "Unable to load this instrument: "
                + writeInstrument(folder.getChildFile("Bad.vyx"), bad).getFullPathName();
        }
        start();
        if (row.failingInstrument)
        {
            ASSERT_FALSE(processor->didLastLoadSucceed());
        }

        editor.reset(openEditor(*processor));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
        auto* pane = editor->getNoInstrumentsPanel();
        ASSERT_NE(pane, nullptr) << "not a blank panel";
        EXPECT_TRUE(pane->isVisible());
        EXPECT_FALSE(editor->getPlayerPanel()->isVisible());
        ASSERT_EQ(pane->getNumChildComponents(), 2);
        auto* label = dynamic_cast<juce::Label*>(pane->getChildComponent(0));
        auto* button = dynamic_cast<juce::TextButton*>(pane->getChildComponent(1));
        ASSERT_NE(label, nullptr);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(label->getText().startsWith(expectedLabel)) << label->getText();
        EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(0, 0, 600, 190));
        EXPECT_EQ(button->getButtonText(), "Choose folder...");
        EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(225, 110, 150, 30));
        pumpMessages(50);
        EXPECT_TRUE(dialogs->messageTitles.empty()) << "nothing loaded with an editor open: no box";

        // The button asks for a folder; its instrument replaces the pane.
        button->triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return !dialogs->choosers.empty(); }));
        EXPECT_EQ(dialogs->choosers[0].request.title, "Locate instrument folder");
        const auto chosen = freshFolder("refusal-chosen");
        auto next = instrumentWithGroups("Next", 1);
        next.layout = row.chosenLayout;
        writeInstrument(chosen.getChildFile("Next.vyx"), next);
        dialogs->choosers[0].done(chosen);
        ASSERT_TRUE(pumpUntil([&] { return processor->didLastLoadSucceed() && !processor->hasLoaderWork(); }));
        pumpMessages(50);
        EXPECT_FALSE(pane->isVisible());
        EXPECT_TRUE(editor->getPlayerPanel()->isVisible());
        EXPECT_EQ(editor->getBounds(), row.afterwards) << "never 0 x 0";
        EXPECT_EQ(editor->getPlayerPanel()->getBounds(), editor->getLocalBounds());
        if (*row.box != 0)
        {
            ASSERT_EQ(dialogs->messageTitles.size(), 1u);
            EXPECT_EQ(dialogs->messageTitles[0], row.box);
        }
        else
            EXPECT_TRUE(dialogs->messageTitles.empty());

        editor.reset();
        processor.reset();
        pumpMessages(20);
        chosen.deleteRecursively();
    }
}

TEST_F(Refusal, ALoadThatFailsWhileTheEmptyPaneShowsPutsItsFailureThere)
{
    start(); // an empty folder
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor->getNoInstrumentsPanel(), nullptr);
    auto* label = dynamic_cast<juce::Label*>(editor->getNoInstrumentsPanel()->getChildComponent(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getText(), "Cannot find any instruments.");

    auto bad = instrumentWithGroups("Bad", 1);
    bad.magic = "XYX ";
    const auto other = freshFolder("refusal-bad");
    const auto badFile = writeInstrument(other.getChildFile("Bad.vyx"), bad);
    processor->scanInstrumentFolders(other.getFullPathName());
    ASSERT_TRUE(pumpUntil([&] { return !processor->hasLoaderWork() && !dialogs->messageTitles.empty(); }));
    pumpMessages(50);
    EXPECT_EQ(dialogs->messageTitles.size(), 1u);
    EXPECT_TRUE(dialogs->messages[0].startsWith("Unable to load this instrument: " + badFile.getFullPathName()));
    EXPECT_TRUE(editor->getNoInstrumentsPanel()->isVisible());
    EXPECT_EQ(label->getText(), dialogs->messages[0]);
    other.deleteRecursively();
}

} // namespace
