/*
 * Both dialog types send every way of ending (buttons, Escape, Return, a close request) into a
 * private finish. finish passes the result to answerOnce, together with that window's own answered
 * flag and callback. answerOnce hides the window, posts its deletion to the message loop and only
 * then calls the callback, so the window still exists while the callback runs. CChooserWindow's
 * Content only lays out the browser and two buttons, which the window itself owns.
 */
#include "widgets/CDialogWindows.h"

namespace
{

// A window answers once, then deletes itself, never inside the call that gave
// the answer (a button's click or a key press still runs in it).
template<typename Callback, typename Result>
void answerOnce(juce::Component& window, bool& answered, Callback& callback, const Result& result)
{
    if (answered)
        return;
    // The flag is set before anything else, so a second ending (Escape after a click, say) returns
    // at the top without a second answer.
    answered = true;
    window.setVisible(false);
    // Through the SafePointer, the posted call deletes nothing if the window was already destroyed
    // some other way before it runs.
    juce::MessageManager::callAsync([w = juce::Component::SafePointer<juce::Component>(&window)]
        { delete w.getComponent(); });
    // Moving the callback out leaves the window's member empty, so it cannot fire again; an empty
    // callback means the window just closes.
    if (auto call = std::move(callback))
        call(result);
}

} // namespace

// ---- Message.

CBesideAlertWindow::CBesideAlertWindow(const juce::String& title, const juce::String& message)
    : juce::AlertWindow(title, message, juce::MessageBoxIconType::NoIcon, nullptr)
{
}

void CBesideAlertWindow::showBeside(std::function<void(int result)> closed)
{
    // Only buttons already added when this runs are rebound. Each answers its command ID, which is
    // the result given to addButton (okResult 1 in the about box).
    onClosed = std::move(closed);
    // The framework's buttons end a modal state, which this window never has.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            button->onClick = [this, result = button->getCommandID()] { finish(result); };
    setVisible(true);
    toFront(true);
}

void CBesideAlertWindow::userTriedToCloseWindow()
{
    finish(0);
}

bool CBesideAlertWindow::keyPressed(const juce::KeyPress& key)
{
    if (key.isKeyCode(juce::KeyPress::escapeKey))
    {
        finish(0);
        return true;
    }
    // The buttons' own keys, and Return for a single button.
    return juce::AlertWindow::keyPressed(key);
}

void CBesideAlertWindow::finish(int result)
{
    answerOnce(*this, answered, onClosed, result);
}

// ---- Chooser.

class CChooserWindow::Content : public juce::Component
{
public:
    explicit Content(CChooserWindow& w)
        : window(w)
    {
        addAndMakeVisible(window.browser);
        addAndMakeVisible(window.actionButton);
        addAndMakeVisible(window.cancelButton);
        setSize(600, 420);
    }

    void resized() override
    {
        // For the initial 600x420 the browser gets (8,8,584,368), Cancel x 502..592 and the action
        // button x 404..494, both in the bottom 28-pixel row.
        auto area = getLocalBounds().reduced(8);
        auto buttons = area.removeFromBottom(28);
        area.removeFromBottom(8);
        window.browser.setBounds(area);
        window.cancelButton.setBounds(buttons.removeFromRight(90));
        buttons.removeFromRight(8);
        window.actionButton.setBounds(buttons.removeFromRight(90));
    }

private:
    CChooserWindow& window;
};

CChooserWindow::CChooserWindow(const juce::String& title, const juce::File& start, const juce::String& patterns,
    int flags, std::function<void(const juce::File&)> done)
    : juce::DocumentWindow(title,
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::closeButton)
    , filter(patterns.isEmpty() ? juce::String("*") : patterns, "*", juce::String())
    , browser(flags, start, &filter, nullptr)
    , actionButton(browser.getActionVerb())
    , cancelButton("Cancel")
    , onDone(std::move(done))
{
    browser.addListener(this);
    actionButton.onClick = [this] { choose(); };
    cancelButton.onClick = [this] { finish(juce::File()); };
    content = std::make_unique<Content>(*this);
    // With resize-to-fit the window takes the content's 600x420 before centreWithSize reads its
    // size.
    setContentNonOwned(content.get(), true);
    setResizable(true, false);
    setResizeLimits(300, 250, 4000, 4000);
    centreWithSize(getWidth(), getHeight());
    // Sets the action button's enabled state for the start location before any listener callback
    // has arrived.
    selectionChanged();
    setVisible(true);
    toFront(true);
}

CChooserWindow::~CChooserWindow()
{
    browser.removeListener(this);
    // Detaches the content before the unique_ptr member destroys it.
    clearContentComponent();
}

void CChooserWindow::closeButtonPressed()
{
    finish(juce::File());
}

bool CChooserWindow::keyPressed(const juce::KeyPress& key)
{
    if (key.isKeyCode(juce::KeyPress::escapeKey))
    {
        finish(juce::File());
        return true;
    }
    if (key.isKeyCode(juce::KeyPress::returnKey))
    {
        choose();
        return true;
    }
    return juce::DocumentWindow::keyPressed(key);
}

void CChooserWindow::selectionChanged()
{
    actionButton.setEnabled(browser.currentFileIsValid());
}

void CChooserWindow::browserRootChanged(const juce::File&)
{
    selectionChanged();
}

void CChooserWindow::fileDoubleClicked(const juce::File&)
{
    // The browser opens a double-clicked folder itself; a file is the answer.
    choose();
}

void CChooserWindow::choose()
{
    // With no valid selection nothing happens and the window stays open.
    if (browser.currentFileIsValid())
        finish(browser.getSelectedFile(0));
}

void CChooserWindow::finish(const juce::File& result)
{
    answerOnce(*this, answered, onDone, result);
}
