#pragma once
// Reads what an X window shows on screen (its own drawing and that of every
// window inside it, such as a plug-in's embedded editor), through a display
// connection of its own, so any thread may call it.
#include <cstdint>
#include <string>
#include <vector>

struct XWindowPixels
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb; // row by row, opaque
};

// False, with the reason in error, when the display or the window cannot be read.
bool captureXWindow(unsigned long windowId, XWindowPixels& pixels, std::string& error);

// Asks every top-level window except keep to close, as a window manager's close
// button does (WM_DELETE_WINDOW). Returns how many were asked.
int closeOtherXWindows(unsigned long keep);

// The titles of the top-level windows on screen other than keep (dialogs and
// message boxes the plug-in opened), in the server's stacking order; a window
// without a title gives "".
std::vector<std::string> otherXWindowTitles(unsigned long keep);

// Makes every X error of the process harmless and keeps it, except those of the
// connections the functions above open (they read windows that may be gone).
// Without it Xlib's default handler ends the process at the first error, and
// no JUCE code installs one in a host that is not a JUCE application.
void recordXErrors();

// The X errors kept so far, one line each.
std::vector<std::string> recordedXErrors();
