#pragma once
// Every dialog of the plug-in goes through this one seam: the processor's
// questions and messages, the editor's menus and file choosers and the about
// box. The plug-in shows the real thing; tests put their own in place (see
// CPlyx::setDialogs), so that nothing ever waits for a person.
//
// Every form returns at once and reports on the message thread when the person
// is done, so hosts are never held in a modal loop (the plug-in is built
// without them); whoever receives the answer checks that what it refers to
// still exists. The windows sit beside the editor without the framework's modal
// state (see CDialogWindows.h); menus are dismissed by the wrappers themselves.
#include "CAboutBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class CDialogs
{
public:
    virtual ~CDialogs() = default;

    // Asks for a folder, starting at startFolder; done gets the chosen folder's
    // full path, or "" when cancelled. Message thread.
    virtual void chooseFolder(
        const juce::String& title, const juce::String& startFolder, std::function<void(const juce::String&)> done)
        = 0;

    // A message with one "OK" button. Message thread; does not wait for the answer.
    virtual void showMessage(const juce::String& title, const juce::String& text) = 0;

    // A popup menu at the mouse position; done gets the chosen item id, 0 when
    // dismissed. The menu is dismissed when watched (if any) is deleted.
    virtual void showMenu(const juce::PopupMenu& menu, juce::Component* watched, std::function<void(int)> done) = 0;

    struct FileRequest
    {
        juce::String title;
        juce::File start;
        juce::String patterns; // "" for all files
        int flags = 0;         // juce::FileBrowserComponent flags
    };
    // A file or folder chooser; done gets the chosen one, juce::File() when cancelled.
    virtual void chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done) = 0;

    // The about box, closed by its "OK" button or the Return key; one at a time.
    virtual void showAboutBox(const CAboutBoxContent& content) = 0;

    // Closes every window still open, unanswered, and shows nothing more
    // (questions are then cancelled). The processor calls it as it goes: on the
    // message thread, or on a host's thread that holds the framework's message
    // lock (both wrappers hold it while they end a processor on Linux).
    virtual void closeAll() { }

    // The platform's own dialogs. Without a display, or with one that cannot be
    // reached, there is no one to ask: questions are then cancelled, menus
    // dismissed and messages dropped.
    static std::shared_ptr<CDialogs> createNative();
};
