// Windows has no X server: the editor command cannot picture its window there.
#include "../XWindowCapture.h"

bool captureXWindow(unsigned long, XWindowPixels&, std::string& error)
{
    error = "reading a window's pixels needs an X display, which Windows does not have";
    return false;
}

int closeOtherXWindows(unsigned long)
{
    return 0;
}

void recordXErrors() { }

std::vector<std::string> recordedXErrors()
{
    return {};
}

std::vector<std::string> otherXWindowTitles(unsigned long)
{
    return {};
}
