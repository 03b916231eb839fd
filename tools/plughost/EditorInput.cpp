#include "EditorInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <thread>
#include <chrono>

namespace
{

struct DisplayCloser
{
    void operator()(Display* d) const
    {
        if (d != nullptr)
            XCloseDisplay(d);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

} // namespace

bool clickInXWindow(unsigned long windowId, int x, int y, int clicks, std::string& error)
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (display == nullptr)
    {
        error = "cannot open the X display";
        return false;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor))
    {
        error = "the X server has no test extension";
        return false;
    }
    const Window root = DefaultRootWindow(display.get());
    int rootX = 0, rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display.get(), static_cast<Window>(windowId), root, x, y, &rootX, &rootY, &child))
    {
        error = "cannot place the click on the window";
        return false;
    }
    XTestFakeMotionEvent(display.get(), DefaultScreen(display.get()), rootX, rootY, CurrentTime);
    XFlush(display.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < clicks; ++i)
    {
        XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
        XFlush(display.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
        XFlush(display.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    XSync(display.get(), False);
    return true;
}

unsigned long rootXWindow()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    return display != nullptr ? static_cast<unsigned long>(DefaultRootWindow(display.get())) : 0;
}
