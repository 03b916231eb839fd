// The editor against loads that other threads ask for: it reads the engine's
// image, layout and groups only while it holds the structure (never waiting
// for it, trying again once the load is done), and whatever its buttons and
// keys hold is let go when it closes. The threaded cases are meant for the
// sanitizer builds, which see a read of what a load frees.
#include "CPlyx.h"
#include "CPlyxGUI.h"
#include "ProcessorTestSupport.h"
#include "lumo_res.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace processor_tests;

namespace
{

const char* const kLayoutA = R"(<player width="300" height="200">
  <button x="0" y="0" width="20" height="20" 2="10" 10="62"/>
  <label x="40" y="0" width="80" height="20" 2="2"/>
  <label x="40" y="30" width="80" height="20" 2="3"/>
  <keyboard x="0" y="140" width="300" height="60" 4="36,95"/>
</player>)";
const char* const kLayoutB = R"(<player width="320" height="180">
  <label x="40" y="0" width="80" height="20" 2="2"/>
</player>)";

// Holds the engine's structure from another thread, as a load does.
class StructureHolder
{
public:
    explicit StructureHolder(MInstrument& engine)
        : thread(
              [this, &engine]
              {
                  engine.structureLock.lock();
                  held = true;
                  while (!letGo)
                      std::this_thread::yield();
                  engine.structureLock.unlock();
              })
    {
        while (!held)
            std::this_thread::yield();
    }
    ~StructureHolder() { release(); }
    void release()
    {
        letGo = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> held { false }, letGo { false };
    std::thread thread;
};

class EditorRace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeSettingsFile();
        folder = freshFolder("editor-race");
        writeSine(folder.getChildFile("a4.wav"), 440.0);
        // Two instruments with a background to decode and many groups to name.
        const std::vector<uint8_t> background(
            lumo_res::PlayerBackground_png, lumo_res::PlayerBackground_png + lumo_res::PlayerBackground_png_size);
        for (int i = 0; i < 2; ++i)
        {
            auto fi = instrumentWithGroups(i == 0 ? "A" : "B", 300);
            fi.layout = i == 0 ? kLayoutA : kLayoutB;
            fi.image = background;
            fi.groups[0].zones.push_back(soundingInstrument("a4.wav", 0).groups[0].zones[0]);
            fi.groups[0].settings.active = 1;
            files[i] = writeInstrument(folder.getChildFile(i == 0 ? "A.vyx" : "B.vyx"), fi);
        }
        storeSetting(folderKey, folder.getFullPathName());
        processor = startProcessor(dialogs);
        ASSERT_NE(processor, nullptr);
        ASSERT_EQ(processor->getLoadedInstrumentPath(), files[0].getFullPathName());
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        pumpMessages(20);
        folder.deleteRecursively();
    }

    MInstrument& engine() { return processor->getEngine(); }

    juce::File folder;
    juce::File files[2];
    std::shared_ptr<StubDialogs> dialogs = std::make_shared<StubDialogs>();
    std::unique_ptr<CPlyx> processor;
    std::unique_ptr<CPlyxGUI> editor;
};

TEST_F(EditorRace, AnEditorOpenedWhileTheStructureIsHeldBuildsItsPlayerOnlyAfter)
{
    StructureHolder holder(engine());
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getPanelGeneration(), 0u) << "nothing read from an engine being rebuilt";
    EXPECT_TRUE(editor->getPlayerPanel()->allControls.isEmpty());
    pumpMessages(60);
    EXPECT_EQ(editor->getPanelGeneration(), 0u) << "and nothing waits for it";

    holder.release();
    ASSERT_TRUE(pumpUntil([&] { return editor->getPanelGeneration() > 0; }, 2000));
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
    EXPECT_EQ(editor->getPlayerPanel()->allControls.size(), 4);
}

TEST_F(EditorRace, TheGroupMenuIsNotBuiltWhileTheStructureIsHeld)
{
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    {
        StructureHolder holder(engine());
        editor->showGroupMenu();
        EXPECT_TRUE(dialogs->menus.empty());
    }
    editor->showGroupMenu();
    ASSERT_EQ(dialogs->menus.size(), 1u);
    EXPECT_EQ(dialogs->menus[0].menu.getNumItems(), 300);
}

// A host's thread switches programs while the editor opens, closes, and fills
// its group menu on the message thread.
TEST_F(EditorRace, LoadsAskedForByAnotherThreadNeverMeetTheEditorsReads)
{
    std::atomic<bool> stop { false };
    std::atomic<int> requests { 0 };
    std::thread host(
        [&]
        {
            for (int i = 0; !stop && i < 40; ++i)
            {
                processor->loadInstrument((i + 1) % 2, {}, {}, false);
                ++requests;
                std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 5));
            }
        });
    int built = 0;
    const auto until = juce::Time::getMillisecondCounter() + 4000;
    while (requests < 40 && juce::Time::getMillisecondCounter() < until)
    {
        editor.reset(openEditor(*processor));
        for (int i = 0; i < 5; ++i)
        {
            editor->showGroupMenu();
            pumpMessages(1);
        }
        built += editor->getPanelGeneration() > 0 ? 1 : 0;
        dialogs->menus.clear();
        editor.reset();
        pumpMessages(1);
    }
    stop = true;
    host.join();
    ASSERT_TRUE(pumpUntil([&] { return !processor->hasLoaderWork() && !processor->isLoadingInstrument(); }));
    EXPECT_GT(built, 0);

    // The editor shows what was loaded last.
    editor.reset(openEditor(*processor));
    const bool lastIsA = processor->getLoadedInstrumentPath() == files[0].getFullPathName();
    EXPECT_EQ(editor->getBounds(), lastIsA ? juce::Rectangle<int>(0, 0, 300, 200) : juce::Rectangle<int>(0, 0, 320, 180));
}

// (The keyboard's own keys: PlayerKeyboardWindowTest, which needs a window.)
TEST_F(EditorRace, ClosingTheEditorLetsGoOfItsHeldNoteButton)
{
    editor.reset(openEditor(*processor));
    auto* panel = editor->getPlayerPanel();
    ASSERT_EQ(panel->buttons.size(), 1);
    {
        const plat::ScopedLock guard(engine().queueMutex);
        engine().midiInput.clear();
    }
    panel->buttons[0]->setState(juce::Button::buttonDown);
    ASSERT_EQ(countQueued(engine(), 0x90, 62), 1);

    editor.reset();
    EXPECT_EQ(countQueued(engine(), 0x80, 62), 1) << "the button's note ends with the editor";
}

} // namespace
