#pragma once
// A person's mouse on the editor window, for plughost editor: clicks, double
// clicks and drags at window coordinates, sent to the X server as real input
// (XTest) through a display connection of its own, so any thread may send them.
#include <string>
#include <vector>

struct EditorAction
{
    enum class Kind
    {
        click,
        doubleClick,
        drag
    };
    Kind kind = Kind::click;
    int x = 0;
    int y = 0;
    int dx = 0; // drags: how far the pointer moves while the button is held
    int dy = 0;
};

// "X,Y" for --click and --double-click, "X,Y,DX,DY" for --drag; throws tools::UsageError otherwise.
EditorAction parseEditorAction(const std::string& option, const std::string& value);

// Sends the actions in order, each at its place in the window. False, with the
// reason in error, when the display, the window or XTest cannot be used.
bool sendEditorActions(unsigned long windowId, const std::vector<EditorAction>& actions, std::string& error);

// The root window of the default screen (0 without a display).
unsigned long rootXWindow();
