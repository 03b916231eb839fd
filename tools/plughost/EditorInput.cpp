#include "EditorInput.h"

#include "HostError.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace
{

struct DisplayCloser
{
    void operator()(Display* display) const
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

constexpr int kDragSteps = 20;
constexpr auto kStepPause = std::chrono::milliseconds(15);
// The pointer rests on its place before pressing, as a hand does.
constexpr auto kArrivePause = std::chrono::milliseconds(100);
// Well inside the double-click time, long enough for the two clicks to be seen as two.
constexpr auto kBetweenClicksPause = std::chrono::milliseconds(60);

void pause(Display* display, std::chrono::milliseconds length = kStepPause)
{
    XFlush(display);
    std::this_thread::sleep_for(length);
}

} // namespace

EditorAction parseEditorAction(const std::string& option, const std::string& value)
{
    std::vector<int> numbers;
    std::stringstream in(value);
    std::string part;
    while (std::getline(in, part, ','))
    {
        size_t used = 0;
        int n = 0;
        try
        {
            n = std::stoi(part, &used);
        }
        catch (const std::exception&)
        {
            used = 0;
        }
        if (part.empty() || used != part.size() || n < -10000 || n > 10000)
            throw HostError(option + " takes whole numbers separated by commas, not " + value);
        numbers.push_back(n);
    }
    EditorAction action;
    const bool isDrag = option == "--drag";
    if (numbers.size() != (isDrag ? 4u : 2u))
        throw HostError(option + (isDrag ? " takes X,Y,DX,DY" : " takes X,Y"));
    action.kind = isDrag ? EditorAction::Kind::drag
        : option == "--double-click" ? EditorAction::Kind::doubleClick
                                     : EditorAction::Kind::click;
    action.x = numbers[0];
    action.y = numbers[1];
    if (numbers.size() == 4)
    {
        action.dx = numbers[2];
        action.dy = numbers[3];
    }
    return action;
}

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
                XTestFakeMotionEvent(display.get(), screen, rootX + action.dx * step / kDragSteps,
                    rootY + action.dy * step / kDragSteps, CurrentTime);
                pause(display.get());
            }
        XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
        pause(display.get());
    }
    XSync(display.get(), False);
    return true;
}

unsigned long rootXWindow()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    return display != nullptr ? static_cast<unsigned long>(DefaultRootWindow(display.get())) : 0;
}
