/*
 * Replays mouse actions on a window as synthetic XTest input through a display connection that
 * each call opens and closes itself. For each action it maps the window point to root coordinates
 * and moves the pointer there. It then presses and releases button 1, pressing and releasing once
 * more beforehand for a double click, or moving in twenty steps while the button is held for a
 * drag. Every event is flushed and followed by a short sleep, so the receiving event loop sees
 * each one as separate and in order.
 */
#include "EditorInput.h"


#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{

// Deleter for DisplayPtr, so every return path below closes the connection it opened.
struct DisplayCloser
{
    void operator()(Display* display) const
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A drag is split into this many moves, each followed by a 15 ms pause, so the movement takes
// about 0.3 s.
constexpr int kDragSteps = 20;
constexpr auto kStepPause = std::chrono::milliseconds(15);
// The pointer rests on its place before pressing, as a hand does.
constexpr auto kArrivePause = std::chrono::milliseconds(100);
// Well inside the double-click time, long enough for the two clicks to be seen as two.
constexpr auto kBetweenClicksPause = std::chrono::milliseconds(60);

// Flushes first: XTest requests wait in Xlib's output buffer until flushed, and without this the
// sleep would not separate the events.
void pause(Display* display, std::chrono::milliseconds length = kStepPause)
{
    XFlush(display);
    std::this_thread::sleep_for(length);
}

} // namespace

bool sendEditorActions(unsigned long windowId, const std::vector<EditorAction>& actions, std::string& error)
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
        error = "the X server has no XTest extension";
        return false;
    }
    const Window root = DefaultRootWindow(display.get());
    const int screen = DefaultScreen(display.get());
    for (const auto& action : actions)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        // Only the root coordinates are used, not the child window; the call fails when the window
        // and the root are on different screens.
        if (!XTranslateCoordinates(display.get(), static_cast<Window>(windowId), root, action.x, action.y, &rootX,
                &rootY, &child))
        {
            error = "the editor's window is not on the display";
            return false;
        }
        XTestFakeMotionEvent(display.get(), screen, rootX, rootY, CurrentTime);
        pause(display.get(), kArrivePause);
        if (action.kind == EditorAction::Kind::doubleClick)
        {
            XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
            pause(display.get());
            XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
            pause(display.get(), kBetweenClicksPause);
        }
        XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
        pause(display.get());
        if (action.kind == EditorAction::Kind::drag)
            for (int step = 1; step <= kDragSteps; ++step)
            {
                // Integer steps: with dx = 30 the pointer goes to rootX + 1, + 3, + 4, and so on,
                // and step 20 lands exactly on rootX + 30, so the release happens at the drag's
                // end.
                XTestFakeMotionEvent(display.get(), screen, rootX + action.dx * step / kDragSteps,
                    rootY + action.dy * step / kDragSteps, CurrentTime);
                pause(display.get());
            }
        XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
        pause(display.get());
    }
    // Waits until the server has handled every fake event before reporting success.
    XSync(display.get(), False);
    return true;
}

unsigned long rootXWindow()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    // 0 when no display can be opened; the connection is closed again on return.
    return display != nullptr ? static_cast<unsigned long>(DefaultRootWindow(display.get())) : 0;
}
