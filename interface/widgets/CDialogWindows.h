#pragma once
// The plug-in's dialogs as windows beside the editor: a message box and a file
// or folder chooser. None of them ever enters the framework's modal state. The
// framework's VST2 wrapper ends any modal component when a host opens or closes
// the editor, and keeps the editor alive past the host's window while one is
// up (its later repaints go to a window that no longer exists, and end the
// host); a dialog the plug-in did not open as modal is never touched there.
//
// Each window answers once, deletes itself from the message loop after its
// answer, and says nothing when it is deleted unanswered. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A message with buttons. A button, its key, Escape (result 0) or the window's
// close request (result 0) ends it.
class CBesideAlertWindow : public juce::AlertWindow
{
public:
    CBesideAlertWindow(const juce::String& title, const juce::String& message);

    // Shows the window in front; closed gets the result once.
    void showBeside(std::function<void(int result)> closed);

    void userTriedToCloseWindow() override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void finish(int result);

    std::function<void(int)> onClosed;
    bool answered = false;
};

// A file or folder chooser in a window of its own: "Cancel", Escape and the
// window's close request answer juce::File(); the action button, Return and a
// double click on a file answer the chosen one.
class CChooserWindow : public juce::DocumentWindow, private juce::FileBrowserListener
{
public:
    // flags: juce::FileBrowserComponent flags (open mode, files and/or folders);
    // patterns: wildcards for the files shown, "" for all.
    CChooserWindow(const juce::String& title, const juce::File& start, const juce::String& patterns, int flags,
        std::function<void(const juce::File&)> done);
    ~CChooserWindow() override;

    void closeButtonPressed() override;
    bool keyPressed(const juce::KeyPress& key) override;

    // The browser and its buttons, for tests.
    juce::FileBrowserComponent& getBrowser() { return browser; }
    juce::TextButton& getActionButton() { return actionButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }

private:
    void selectionChanged() override;
    void fileClicked(const juce::File&, const juce::MouseEvent&) override { }
    void fileDoubleClicked(const juce::File& file) override;
    void browserRootChanged(const juce::File&) override;

    void choose();
    void finish(const juce::File& result);

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::TextButton actionButton, cancelButton;
    std::function<void(const juce::File&)> onDone;
    bool answered = false;

    class Content;
    std::unique_ptr<Content> content;
};
