// The plug-in's own dialogs in real windows (an Xvfb server of their own), as
// the processor shows them (CDialogs::createNative):
// - no form ever holds the framework's modal state, which the framework's VST2
//   wrapper ends, and keeps the editor past its host window for, when a host
//   opens or closes the editor (the cause of a crash at the end of a session);
// - each answers once: a chooser its chosen folder or file, "" or no file when
//   cancelled or closed by the window manager;
// - closing them all (the processor going) answers nothing, at once on a thread
//   that holds the framework's message lock, and later forms are cancelled.
#include "CAboutBox.h"
#include "CDialogs.h"
#include "CDialogWindows.h"
#include "CLookAndFeel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

void pump(int ms = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// The visible top-level window with this title, or nullptr.
juce::Component* windowTitled(const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->isVisible() && c->getName() == title)
            return c;
    return nullptr;
}

bool pumpUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        pump(10);
    return done();
}

class DialogWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        look.makeDefault();
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("lumo-dialog-windows-" + juce::Uuid().toDashedString());
        ASSERT_TRUE(folder.getChildFile("Samples").createDirectory().wasOk());
        ASSERT_TRUE(folder.getChildFile("Tone.vyx").replaceWithText("x"));
        ASSERT_TRUE(folder.getChildFile("notes.txt").replaceWithText("x"));
    }

    void TearDown() override
    {
        dialogs.reset();
        pump();
        folder.deleteRecursively();
    }

    std::shared_ptr<CDialogs> dialogs = CDialogs::createNative();
    CLookAndFeel look;
    juce::File folder;
};

struct FormCase
{
    const char* name;
    // Shows the form titled "Form"; answered is set when a chooser answers.
    std::function<void(CDialogs&, const juce::File& folder, juce::String& answer, bool& answered)> show;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogForms : public DialogWindows, public ::testing::WithParamInterface<FormCase>
{
};

TEST_P(DialogForms, NeverHoldTheFrameworksModalStateAndCloseWhenTheWindowManagerAsks)
{
    juce::String answer = "unanswered";
    bool answered = false;
    GetParam().show(*dialogs, folder, answer, answered);
    pump();
    juce::Component* window = windowTitled("Form");
    ASSERT_NE(window, nullptr) << "the form is on screen";
    // What the framework's VST2 wrapper asks when a host opens or closes the editor.
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // The window manager's close request (WM_DELETE_WINDOW), as plughost sends it.
    juce::Component::SafePointer<juce::Component> open(window);
    window->userTriedToCloseWindow();
    ASSERT_TRUE(pumpUntil([&] { return open == nullptr; })) << "the window goes after its answer";
    EXPECT_EQ(windowTitled("Form"), nullptr);
    if (juce::String(GetParam().name).startsWith("Choose"))
    {
        EXPECT_TRUE(answered);
        EXPECT_EQ(answer, "");
    }
}

const FormCase kForms[] = {
    { "Message", [](CDialogs& d, const juce::File&, juce::String&, bool&) { d.showMessage("Form", "Text"); } },
    { "AboutBox",
        [](CDialogs& d, const juce::File&, juce::String&, bool&)
        { d.showAboutBox(CAboutBox::makeContent("Zyq", "Form", 0xff204060)); } },
    { "ChooseFolder",
        [](CDialogs& d, const juce::File& folder, juce::String& answer, bool& answered)
        {
            d.chooseFolder("Form", folder.getFullPathName(),
                [&](const juce::String& chosen)
                {
                    answer = chosen;
                    answered = true;
                });
        } },
    { "ChooseFile",
        [](CDialogs& d, const juce::File& folder, juce::String& answer, bool& answered)
        {
            CDialogs::FileRequest request;
            request.title = "Form";
            request.start = folder;
            request.patterns = "*.vyx";
            request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
            d.chooseFile(request,
                [&](const juce::File& chosen)
                {
                    answer = chosen.getFullPathName();
                    answered = true;
                });
        } },
};

INSTANTIATE_TEST_SUITE_P(Native, DialogForms, ::testing::ValuesIn(kForms));

TEST_F(DialogWindows, AChooserAnswersOnceWithTheFolderOrTheFileChosen)
{
    // A folder: the one shown, by its button.
    {
        juce::StringArray answers;
        auto* chooser = new CChooserWindow("Folder", folder.getChildFile("Samples"), {},
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
            [&](const juce::File& chosen) { answers.add(chosen.getFullPathName()); });
        juce::Component::SafePointer<juce::Component> open(chooser);
        ASSERT_TRUE(chooser->getActionButton().isEnabled());
        chooser->getActionButton().triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return open == nullptr; }));
        EXPECT_EQ(answers, juce::StringArray { folder.getChildFile("Samples").getFullPathName() });
    }
    // A file of the pattern, by Return; nothing to choose before one is named,
    // and a second answer (the cancel button after it) is never given.
    {
        juce::StringArray answers;
        auto* chooser = new CChooserWindow("File", folder, "*.vyx",
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            [&](const juce::File& chosen) { answers.add(chosen.getFullPathName()); });
        juce::Component::SafePointer<juce::Component> open(chooser);
        EXPECT_FALSE(chooser->getActionButton().isEnabled()) << "a folder is no file";
        EXPECT_TRUE(chooser->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
        pump();
        EXPECT_TRUE(answers.isEmpty());
        chooser->getBrowser().setFileName("Tone.vyx");
        EXPECT_TRUE(chooser->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
        chooser->getCancelButton().onClick();
        ASSERT_TRUE(pumpUntil([&] { return open == nullptr; }));
        EXPECT_EQ(answers, juce::StringArray { folder.getChildFile("Tone.vyx").getFullPathName() });
    }
    // Escape cancels.
    {
        juce::StringArray answers;
        auto* chooser = new CChooserWindow("Escape", folder, {},
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
            [&](const juce::File& chosen) { answers.add(chosen.getFullPathName()); });
        juce::Component::SafePointer<juce::Component> open(chooser);
        EXPECT_TRUE(chooser->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        ASSERT_TRUE(pumpUntil([&] { return open == nullptr; }));
        EXPECT_EQ(answers, juce::StringArray { "" });
    }
}

TEST_F(DialogWindows, AMessageClosesByItsButtonReturnOrEscapeWithItsResult)
{
    struct KeyCase
    {
        int key; // 0: the button's click
        int result;
    };
    for (const auto c : { KeyCase { 0, 1 }, KeyCase { juce::KeyPress::returnKey, 1 },
             KeyCase { juce::KeyPress::escapeKey, 0 } })
    {
        auto* box = new CBesideAlertWindow("Box", "Text");
        box->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        std::vector<int> results;
        box->showBeside([&](int result) { results.push_back(result); });
        juce::Component::SafePointer<juce::Component> open(box);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        if (c.key == 0)
        {
            for (auto* child : box->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*>(child))
                    button->triggerClick();
        }
        else
            EXPECT_TRUE(box->keyPressed(juce::KeyPress(c.key)));
        ASSERT_TRUE(pumpUntil([&] { return open == nullptr; })) << c.key;
        EXPECT_EQ(results, std::vector<int> { c.result }) << c.key;
    }
}

TEST_F(DialogWindows, ClosingAllAnswersNothingAndCancelsWhatComesAfter)
{
    juce::StringArray answers;
    dialogs->chooseFolder("Form", folder.getFullPathName(), [&](const juce::String& chosen) { answers.add(chosen); });
    dialogs->showMessage("Message", "Text");
    pump();
    juce::Component::SafePointer<juce::Component> chooser(windowTitled("Form")), message(windowTitled("Message"));
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(message, nullptr);

    // From a host's thread that holds the framework's message lock, as the
    // wrappers end a processor: gone before the lock is let go.
    std::atomic<bool> goneUnderTheLock { false }, finished { false };
    std::thread host(
        [&]
        {
            {
                const juce::MessageManagerLock lock;
                dialogs->closeAll();
                goneUnderTheLock = chooser == nullptr && message == nullptr;
            }
            finished = true;
        });
    // The lock is granted by this, the message thread.
    pumpUntil([&] { return finished.load(); });
    host.join();
    EXPECT_TRUE(goneUnderTheLock);
    pump();
    EXPECT_TRUE(answers.isEmpty()) << "a chooser that goes does not answer";

    // Later questions are cancelled at once, messages dropped.
    dialogs->chooseFolder("Later", folder.getFullPathName(), [&](const juce::String& chosen) { answers.add(chosen); });
    dialogs->showMessage("Later message", "Text");
    pump();
    EXPECT_EQ(answers, juce::StringArray { "" });
    EXPECT_EQ(windowTitled("Later"), nullptr);
    EXPECT_EQ(windowTitled("Later message"), nullptr);
}

} // namespace
