#pragma once
// A person's mouse on the editor's window: a click or a double click at a point
// of the window, sent through the X server's test extension on a display
// connection of its own (any thread), and the screen's root window.
#include <string>

// False, with the reason in error, when the display or the window cannot be used.
bool clickInXWindow(unsigned long windowId, int x, int y, int clicks, std::string& error);

// The root window of the default screen (0 without a display).
unsigned long rootXWindow();
