// The editor's menus, file choosers and about box on a real processor, shown
// through the test's own dialogs: what each shows, what an answer does, and
// that an answer which comes after the editor closed or the panel was rebuilt
// touches nothing.
#include "CLookAndFeel.h"
#include "CPlyx.h"
#include "CPlyxGUI.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace processor_tests;

namespace
{

// Labels coded 1 (instrument name) and 2 (group name), and one without a code.
const char* const kMenuLayout = R"(<player width="300" height="100">
  <label x="0" y="0" width="100" height="20" 2="1"/>
  <label x="0" y="30" width="100" height="20" 2="2"/>
  <label x="0" y="60" width="100" height="20"/>
</player>)";

// The alpha here is below full, so the about-box test can check that the background drops it:
// 0x40a0b0c0 is expected back as 0xffa0b0c0.
constexpr juce::uint32 kInstrumentColour = 0x40a0b0c0;

// Builds a synthetic event at (2, 2) in the component's own coordinates, with that component as
// both the event and the originating component and the given click count. Tests can then hand it
// straight to the editor's mouse handlers as if that component had been hit.
juce::MouseEvent clickOn(juce::Component& component, int clicks)
{
    const juce::Point<float> at { 2.0f, 2.0f };
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &component, &component, now, at, now, clicks, false);
}

// One menu entry as itemsOf reports it, with any sub-menu level folded into folder.
struct MenuItem
{
    int id;
    juce::String text;
    bool ticked;
    juce::String folder; // the sub-menu's title, "" in a flat menu
};

// itemsOf flattens one level of sub-menus, in menu order. A plain item is listed with folder "".
// Each item inside a sub-menu is listed with the sub-menu's text as its folder, and the sub-menu
// entry itself is not listed. Deeper sub-menus are not walked. For Keys→{Piano, piano} and
// Sub→{Organ} it gives three items, with the folders Keys, Keys and Sub.
std::vector<MenuItem> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu == nullptr)
            items.push_back({ item.itemID, item.text, item.isTicked, {} });
        else
            for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
                items.push_back({ sub.getItem().itemID, sub.getItem().text, sub.getItem().isTicked, item.text });
    }
    return items;
}

// Each test gets no stored settings, a fresh folder of three instruments, and a processor that
// starts with that folder stored. It also gets a visible editor whose menus, choosers and about
// boxes go to StubDialogs. Those only record what was asked; the test answers later through done.
class EditorMenus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removing stored settings keeps values such as "load instrument" from an earlier test out
        // of this one.
        removeSettingsFile();
        folder = freshFolder("menus");
        // Two files whose names differ only in case, a third in a sub-folder:
        // the menu has a sub-menu per folder.
        for (const auto& [file, name] : { std::pair { "Keys.instruments/Piano.vyx", "Upper" },
                 std::pair { "Keys.instruments/piano.vyx", "Lower" }, std::pair { "Keys.instruments/Sub/Organ.vyx", "Organ" } })
        {
            // Three groups each, so the group menu always has three entries, named "Group 1" to
            // "Group 3".
            auto instrument = instrumentWithGroups(name, 3);
            // Switched by keys, so that no block switches them on by itself.
            for (auto& group : instrument.groups)
                group.settings.selectionMode = 2;
            instrument.layout = kMenuLayout;
            instrument.settings.colour = kInstrumentColour;
            writeInstrument(folder.getChildFile(file), instrument);
        }
        // Stored before startProcessor so the processor's start-up scan lists these files. It
        // points at Keys.instruments itself, not at its parent.
        storeSetting(folderKey, folder.getChildFile("Keys.instruments").getFullPathName());
        dialogs = std::make_shared<StubDialogs>();
        processor = startProcessor(dialogs);
        ASSERT_NE(processor, nullptr);
        // The fixture owns the editor. dynamic_cast yields null for any other editor type, which
        // the assertion stops on.
        editor.reset(dynamic_cast<CPlyxGUI*>(processor->createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true);
    }

    // The editor is destroyed before the processor it was created from. Messages are pumped before
    // the folder is deleted.
    void TearDown() override
    {
        editor.reset();
        processor.reset();
        pumpMessages(20);
        folder.deleteRecursively();
    }

    // Files whose names differ only in case are one file where the file system
    // ignores case (Windows): the list then holds two files, not three.
    bool namesDifferingInCaseAreTwoFiles() const
    {
        // Counts only .vyx files directly in Keys.instruments; the file in Sub is not counted. Two
        // means Piano and piano stayed apart; one means the file system merged them.
        return folder.getChildFile("Keys.instruments")
                   .findChildFiles(juce::File::findFiles, false, "*.vyx")
                   .size()
            == 2;
    }

    // Expected list length: two files in Keys plus Organ in Sub makes 3, or 1 + 1 = 2 when the two
    // names collapse.
    int listedFileCount() const { return namesDifferingInCaseAreTwoFiles() ? 3 : 2; }

    // A label without the "2" property converts to 0, so code 0 finds the uncoded label. When no
    // label matches, the last label is returned.
    juce::Label& labelCoded(int code)
    {
        for (auto* label : editor->getPlayerPanel()->labels)
            if (static_cast<int>(label->getProperties()["2"]) == code)
                return *label;
        return *editor->getPlayerPanel()->labels.getLast();
    }

    // One block of 32 channels by 256 samples with no MIDI. Tests run it after an answer so that
    // whatever the processor applies while processing has taken effect before the engine is read.
    void playBlock()
    {
        juce::AudioBuffer<float> buffer(32, 256);
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
    }

    // Full paths in list order, which is the order the instrument menu's ids follow.
    juce::StringArray listPaths() const
    {
        juce::StringArray paths;
        for (const auto& f : processor->getInstrumentList())
            paths.add(f.getFullPathName());
        return paths;
    }

    juce::File folder;
    std::shared_ptr<StubDialogs> dialogs;
    std::unique_ptr<CPlyx> processor;
    std::unique_ptr<CPlyxGUI> editor;
};

TEST_F(EditorMenus, PressesAndDoubleClicksOnLabels)
{
    struct Case
    {
        int code; // 0: the label without a code; -1: the editor itself
        int clicks;
        size_t menus;
        size_t choosers;
    };
    // A press on code 1 or 2 opens one menu. A double-click opens a chooser only on code 1. The
    // uncoded label and the editor's own background open nothing either way.
    const Case cases[] = {
        { 1, 1, 1, 0 },
        { 2, 1, 1, 0 },
        { 1, 2, 0, 1 },
        { 2, 2, 0, 0 },
        { 0, 1, 0, 0 },
        { 0, 2, 0, 0 },
        { -1, 1, 0, 0 },
        { -1, 2, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", clicks " << c.clicks);
        // Cleared per case, so the counts compare one gesture at a time.
        dialogs->menus.clear();
        dialogs->choosers.clear();
        juce::Component& target = c.code < 0 ? static_cast<juce::Component&>(*editor) : labelCoded(c.code);
        // A double-click is sent through mouseDoubleClick alone, with no mouseDown before it.
        if (c.clicks == 1)
            editor->mouseDown(clickOn(target, 1));
        else
            editor->mouseDoubleClick(clickOn(target, 2));
        EXPECT_EQ(dialogs->menus.size(), c.menus);
        EXPECT_EQ(dialogs->choosers.size(), c.choosers);
    }
    // Code 1 shows the instrument list, code 2 the groups.
    dialogs->menus.clear();
    // Two presses with no answer in between: both menus are recorded, in that order.
    editor->mouseDown(clickOn(labelCoded(1), 1));
    editor->mouseDown(clickOn(labelCoded(2), 1));
    ASSERT_EQ(dialogs->menus.size(), 2u);
    // The instrument menu has one entry per listed file, 3 or 2 depending on the file system.
    EXPECT_EQ(itemsOf(dialogs->menus[0].menu).size(), static_cast<size_t>(listedFileCount()));
    EXPECT_EQ(dialogs->menus[0].watched, editor.get()) << "the menu closes with the editor";
    // The second menu lists the groups, starting with the first group's name.
    EXPECT_EQ(itemsOf(dialogs->menus[1].menu).size(), 3u);
    EXPECT_EQ(itemsOf(dialogs->menus[1].menu)[0].text, "Group 1");
}

TEST_F(EditorMenus, InstrumentMenuLoadsTheFileAtTheChosenPosition)
{
    // This case needs both Piano.vyx and piano.vyx in the list.
    if (!namesDifferingInCaseAreTwoFiles())
        GTEST_SKIP() << "the file system ignores case: no two names differ only in case";
    const auto paths = listPaths();
    ASSERT_EQ(paths.size(), 3);
    // The two case-differing paths sit at positions 0 and 1, and position 0 is what start-up
    // loaded.
    ASSERT_TRUE(paths[0].equalsIgnoreCase(paths[1]));
    ASSERT_EQ(processor->getLoadedInstrumentPath(), paths[0]);

    editor->showInstrumentMenu();
    ASSERT_EQ(dialogs->menus.size(), 1u);
    const auto items = itemsOf(dialogs->menus[0].menu);
    ASSERT_EQ(items.size(), 3u);
    // Both case-differing files fall under the Keys.instruments folder, titled Keys; Organ sits
    // under Sub.
    EXPECT_EQ(items[0].folder, "Keys");
    EXPECT_EQ(items[2].folder, "Sub");
    // Each file has its own id, its list position + 1, and only the loaded one is ticked.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(items[static_cast<size_t>(i)].id, i + 1);
        EXPECT_EQ(items[static_cast<size_t>(i)].text, processor->getInstrumentDisplayName(paths[i]));
        EXPECT_EQ(items[static_cast<size_t>(i)].ticked, i == 0);
    }

    // Id 2 is list position 1, the lower-case piano. The load completes on the loader, which the
    // test waits for before checking.
    dialogs->menus[0].done(2);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->getLoadedInstrumentPath(), paths[1]) << "the second of two names that differ in case";
    EXPECT_EQ(processor->getLoadedInstrumentIndex(), 1);
}

// An answer of 0 means a dismissed menu; neither menu may request a load, change group or queue
// loader work.
TEST_F(EditorMenus, DismissedMenusChangeNothing)
{
    const auto requested = processor->getRequestedInstrumentPath();
    const int group = processor->getEngine().getCurrentGroupIndex();
    editor->showInstrumentMenu();
    editor->showGroupMenu();
    ASSERT_EQ(dialogs->menus.size(), 2u);
    // Answering 0 to both menus, then running a block, must leave the requested path and current
    // group as they were.
    dialogs->menus[0].done(0);
    dialogs->menus[1].done(0);
    playBlock();
    EXPECT_EQ(processor->getRequestedInstrumentPath(), requested);
    EXPECT_EQ(processor->getEngine().getCurrentGroupIndex(), group);
    EXPECT_FALSE(processor->hasLoaderWork());
}

TEST_F(EditorMenus, GroupMenuMakesTheChosenGroupTheOnlyActiveAndCurrentOne)
{
    auto& engine = processor->getEngine();
    editor->showGroupMenu();
    ASSERT_EQ(dialogs->menus.size(), 1u);
    const auto items = itemsOf(dialogs->menus[0].menu);
    ASSERT_EQ(items.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(items[static_cast<size_t>(i)].id, i + 1);
        EXPECT_EQ(items[static_cast<size_t>(i)].text, "Group " + juce::String(i + 1));
        // Only the current group's entry is ticked.
        EXPECT_EQ(items[static_cast<size_t>(i)].ticked, i == engine.getCurrentGroupIndex());
    }
    // Id 3 is group index 2. No group switches on by itself here, since SetUp gives every group
    // selection mode 2. So afterwards group 2 must be the only active one.
    dialogs->menus[0].done(3);
    playBlock();
    EXPECT_EQ(engine.getCurrentGroupIndex(), 2);
    const auto active = engine.getActiveGroups();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0], engine.getGroup(2));
}

// Opens all four dialogs, then closes the editor before any of them is answered.
TEST_F(EditorMenus, AnswersAfterTheEditorClosedTouchNothing)
{
    const auto requested = processor->getRequestedInstrumentPath();
    const int group = processor->getEngine().getCurrentGroupIndex();
    editor->showInstrumentMenu();
    editor->showGroupMenu();
    editor->showOpenInstrumentChooser();
    editor->locateInstrumentFolder();
    ASSERT_EQ(dialogs->menus.size(), 2u);
    ASSERT_EQ(dialogs->choosers.size(), 2u);
    editor.reset();

    // A real file and folder, so the answers would load or scan something if they were honoured.
    const auto other = folder.getChildFile("Elsewhere");
    writeInstrument(other.getChildFile("Choir.vyx"), instrumentWithGroups("Choir", 1));
    dialogs->menus[0].done(2);
    dialogs->menus[1].done(3);
    dialogs->choosers[0].done(other.getChildFile("Choir.vyx"));
    dialogs->choosers[1].done(other);
    playBlock();
    EXPECT_EQ(processor->getRequestedInstrumentPath(), requested);
    EXPECT_EQ(processor->getEngine().getCurrentGroupIndex(), group);
    // The list is unchanged, so the folder answer did not rescan.
    EXPECT_EQ(processor->getInstrumentList().size(), listedFileCount());
    processor->getSettingsFile()->saveIfNeeded();
    // Still empty after saving, since SetUp removed the settings and the chooser answer came after
    // the editor closed.
    EXPECT_EQ(storedSetting("load instrument"), "");
    EXPECT_FALSE(processor->hasLoaderWork());
}

TEST_F(EditorMenus, GroupMenuAnsweredAfterThePanelWasRebuiltTouchesNothing)
{
    const int group = processor->getEngine().getCurrentGroupIndex();
    const auto generation = editor->getPanelGeneration();
    editor->showGroupMenu();
    ASSERT_EQ(dialogs->menus.size(), 1u);
    // instrumentLoaded rebuilds the panel and changes its generation; the menu opened under the
    // old generation is then answered.
    editor->instrumentLoaded();
    EXPECT_NE(editor->getPanelGeneration(), generation);
    dialogs->menus[0].done(2);
    playBlock();
    EXPECT_EQ(processor->getEngine().getCurrentGroupIndex(), group);
}

// The list changes between showing the menu and answering it, so position 2 now names a different
// file.
TEST_F(EditorMenus, InstrumentMenuAnsweredAfterTheListChangedLoadsNothingElse)
{
    const auto requested = processor->getRequestedInstrumentPath();
    editor->showInstrumentMenu();
    ASSERT_EQ(dialogs->menus.size(), 1u);
    // A new scan puts another file at the chosen position.
    const auto other = folder.getChildFile("Other");
    writeInstrument(other.getChildFile("A.vyx"), instrumentWithGroups("A", 1));
    writeInstrument(other.getChildFile("B.vyx"), instrumentWithGroups("B", 1));
    // Scanning another folder may itself request a load. That is why the path is taken only after
    // the loader has finished.
    processor->scanInstrumentFolders(other.getFullPathName());
    ASSERT_TRUE(waitForLoader(*processor));
    const auto afterScan = processor->getRequestedInstrumentPath();
    // Answering the stale menu must neither change the request nor queue work.
    dialogs->menus[0].done(2);
    EXPECT_EQ(processor->getRequestedInstrumentPath(), afterScan);
    EXPECT_NE(afterScan, requested);
    EXPECT_FALSE(processor->hasLoaderWork());
}

TEST_F(EditorMenus, OpenInstrumentChooserRemembersTheFolderOfTheChosenFile)
{
    // The double-click on the instrument-name label opens the Open Instrument chooser.
    editor->mouseDoubleClick(clickOn(labelCoded(1), 2));
    ASSERT_EQ(dialogs->choosers.size(), 1u);
    const auto& first = dialogs->choosers[0].request;
    EXPECT_EQ(first.title, "Open Instrument");
    EXPECT_EQ(first.patterns, "*.vyx");
    EXPECT_EQ(first.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    EXPECT_EQ(first.start, juce::File(CPlyx::getPluginFilePath()).getParentDirectory())
        << "with no folder stored it starts beside the plug-in file";

    // Cancelled: nothing stored, nothing loaded.
    const auto requested = processor->getRequestedInstrumentPath();
    // A default File is a cancelled chooser.
    dialogs->choosers[0].done(juce::File());
    EXPECT_EQ(storedSetting("load instrument"), "");
    EXPECT_EQ(processor->getRequestedInstrumentPath(), requested);

    const auto choir = folder.getChildFile("Libs/Choir");
    const auto file = writeInstrument(choir.getChildFile("Voices.vyx"), instrumentWithGroups("Voices", 1));
    editor->showOpenInstrumentChooser();
    ASSERT_EQ(dialogs->choosers.size(), 2u);
    dialogs->choosers[1].done(file);
    EXPECT_EQ(processor->getRequestedInstrumentPath(), file.getFullPathName());
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->getLoadedInstrumentPath(), file.getFullPathName());
    // A file that is not in the scanned list loads with index -1.
    EXPECT_EQ(processor->getLoadedInstrumentIndex(), -1) << "a file outside the list";
    processor->getSettingsFile()->saveIfNeeded();
    // The stored value is the chosen file's folder, not the file itself.
    EXPECT_EQ(storedSetting("load instrument"), choir.getFullPathName());

    editor->showOpenInstrumentChooser();
    ASSERT_EQ(dialogs->choosers.size(), 3u);
    // The next Open chooser starts in that stored folder.
    EXPECT_EQ(dialogs->choosers[2].request.start, choir);
}

TEST_F(EditorMenus, LoadInstrumentChooserLoadsTheChosenFileAndRemembersNothing)
{
    editor->showLoadInstrumentChooser();
    ASSERT_EQ(dialogs->choosers.size(), 1u);
    const auto& request = dialogs->choosers[0].request;
    EXPECT_EQ(request.title, "Load Instrument");
    EXPECT_EQ(request.patterns, "*.vyx");
    EXPECT_EQ(request.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    EXPECT_EQ(request.start, juce::File(CPlyx::getPluginFilePath()).getParentDirectory());

    // A file outside the listed folder, loaded straight from the chooser.
    const auto file = writeInstrument(folder.getChildFile("Elsewhere/Bells.vyx"), instrumentWithGroups("Bells", 1));
    dialogs->choosers[0].done(file);
    EXPECT_EQ(processor->getRequestedInstrumentPath(), file.getFullPathName());
    ASSERT_TRUE(waitForLoader(*processor));
    processor->getSettingsFile()->saveIfNeeded();
    // Unlike the Open chooser, Load stores nothing.
    EXPECT_EQ(storedSetting("load instrument"), "");

    // Its start does not follow the files chosen.
    editor->showLoadInstrumentChooser();
    ASSERT_EQ(dialogs->choosers.size(), 2u);
    EXPECT_EQ(dialogs->choosers[1].request.start, juce::File(CPlyx::getPluginFilePath()).getParentDirectory());
    // The last chooser is answered after the editor is gone, with no check after it: the call only
    // has to return.
    editor.reset();
    dialogs->choosers[1].done(file);
}

TEST_F(EditorMenus, LocateInstrumentFolderScansAnExistingChoice)
{
    editor->locateInstrumentFolder();
    ASSERT_EQ(dialogs->choosers.size(), 1u);
    const auto& request = dialogs->choosers[0].request;
    EXPECT_EQ(request.title, "Locate instrument folder");
    // The folder chooser starts in the user's home folder, has no file pattern and picks
    // directories.
    EXPECT_EQ(request.start, juce::File::getSpecialLocation(juce::File::userHomeDirectory));
    EXPECT_EQ(request.patterns, "");
    EXPECT_EQ(request.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories);

    const auto folders = processor->getInstrumentFolders();
    // A folder that does not exist leaves the folder setting as it was.
    dialogs->choosers[0].done(folder.getChildFile("does not exist"));
    EXPECT_EQ(processor->getInstrumentFolders(), folders);

    const auto other = folder.getChildFile("Other");
    writeInstrument(other.getChildFile("A.vyx"), instrumentWithGroups("A", 1));
    editor->locateInstrumentFolder();
    ASSERT_EQ(dialogs->choosers.size(), 2u);
    dialogs->choosers[1].done(other);
    // An existing choice replaces the folders with that one path and is scanned at once.
    EXPECT_EQ(processor->getInstrumentFolders(), other.getFullPathName());
    // The list already holds the one file before the loader is waited for.
    ASSERT_EQ(processor->getInstrumentList().size(), 1);
    ASSERT_TRUE(waitForLoader(*processor));
}

TEST_F(EditorMenus, AboutBoxShowsTheVendorAndTheInstrumentColourOpaque)
{
    editor->showAboutBox();
    ASSERT_EQ(dialogs->aboutBoxes.size(), 1u);
    const auto& box = dialogs->aboutBoxes[0];
    EXPECT_EQ(box.title, "Lumo62");
    EXPECT_EQ(box.text, "Vendor: Zyq\nEngine Version: 2.95\nPlayer Version: 2.9.5");
    // The instrument's colour with its alpha forced to 0xff; the text is opaque black.
    EXPECT_EQ(box.background.getARGB(), kInstrumentColour | 0xff000000u);
    EXPECT_EQ(box.textColour.getARGB(), 0xff000000u);
}

// Without the fixture, a processor started on an empty folder has no instrument to load.
TEST(EditorAboutBox, WithoutAnInstrumentItSaysSo)
{
    removeSettingsFile();
    const auto empty = freshFolder("about-empty");
    storeSetting(folderKey, empty.getFullPathName());
    auto dialogs = std::make_shared<StubDialogs>();
    CPlyx processor;
    // The dialogs are set before showAboutBox, so the box is recorded by the stub.
    processor.setDialogs(dialogs);
    processor.showAboutBox();
    ASSERT_EQ(dialogs->aboutBoxes.size(), 1u);
    EXPECT_EQ(dialogs->aboutBoxes[0].text, "Vendor: No instrument loaded\nEngine Version: 2.95\nPlayer Version: 2.9.5");
    // With no instrument, the background is opaque black.
    EXPECT_EQ(dialogs->aboutBoxes[0].background.getARGB(), 0xff000000u);

    // The no-instruments pane's button asks for a folder through the same seam.
    std::unique_ptr<CPlyxGUI> editor(dynamic_cast<CPlyxGUI*>(processor.createEditorIfNeeded()));
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->getNoInstrumentsPanel(), nullptr);
    editor->showInstrumentMenu();
    ASSERT_EQ(dialogs->menus.size(), 1u);
    // An empty list still shows a menu, just one with no items.
    EXPECT_EQ(dialogs->menus[0].menu.getNumItems(), 0) << "an empty list gives an empty menu";
    // Clicks every TextButton on the no-instruments pane; exactly one chooser is expected from
    // them.
    for (auto* child : editor->getNoInstrumentsPanel()->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            button->onClick();
    ASSERT_EQ(dialogs->choosers.size(), 1u);
    EXPECT_EQ(dialogs->choosers[0].request.title, "Locate instrument folder");
    // The editor goes before the folder is deleted and before the processor leaves scope.
    editor.reset();
    empty.deleteRecursively();
}

// Each editor opened makes its own CLookAndFeel the default, so the second editor's look replaces
// the first's.
TEST(ProcessorLookAndFeel, AnOpenEditorsLookIsTheDefaultAndTheRemainingOneKeepsIt)
{
    removeSettingsFile();
    const auto empty = freshFolder("laf-empty");
    storeSetting(folderKey, empty.getFullPathName());
    auto first = std::make_unique<CPlyx>();
    first->setDialogs(std::make_shared<StubDialogs>());
    std::unique_ptr<juce::AudioProcessorEditor> firstEditor(first->createEditorIfNeeded());
    auto* firstLook = dynamic_cast<CLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE(firstLook, nullptr);
    auto second = std::make_unique<CPlyx>();
    second->setDialogs(std::make_shared<StubDialogs>());
    std::unique_ptr<juce::AudioProcessorEditor> secondEditor(second->createEditorIfNeeded());
    auto* secondLook = dynamic_cast<CLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE(secondLook, nullptr);
    EXPECT_NE(firstLook, secondLook);
    // A button colour from the plug-in's look, read through the first editor.
    EXPECT_EQ(firstEditor->findColour(juce::TextButton::buttonColourId).getARGB(), 0xfffffafau);

    // The newest instance goes: the other's windows keep the plug-in's look.
    secondEditor.reset();
    second.reset();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), firstLook);
    EXPECT_EQ(&firstEditor->getLookAndFeel(), firstLook);
    firstEditor.reset();
    first.reset();
    empty.deleteRecursively();
}

} // namespace
