/*
 * Reads the pixels of an X window, lists the titles of the other top-level windows or asks them to
 * close, and installs a process-wide X error handler that keeps errors for later reporting. Each
 * of the three window functions opens a display connection of its own, which DisplayPtr closes on
 * every return path, and holds an OwnRequests for its whole run. While that flag is set,
 * recordError drops every error raised on that thread, whatever connection it came from. Any other
 * error is formatted, counted under keptLock, and kept only while fewer than kKeptErrors are
 * stored. recordedXErrors reports the kept lines plus a count of the rest.
 */
#include "XWindowCapture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace
{

// Used as the unique_ptr deleter, so every early return closes the connection; a null pointer from
// a failed XOpenDisplay is never passed to it.
struct DisplayCloser
{
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Set on a thread while it works on a connection of its own here: errors of
// those requests (a window that went away) are expected.
thread_local bool ownRequests = false;

// Each function declares this before its DisplayPtr, so the connection is closed first and errors
// flushed by XCloseDisplay are still ignored. The destructor sets the flag to false rather than
// restoring the earlier value, so nesting two of these ends the outer scope early.
struct OwnRequests
{
    OwnRequests() { ownRequests = true; }
    ~OwnRequests() { ownRequests = false; }
    OwnRequests(const OwnRequests&) = delete;
    OwnRequests& operator=(const OwnRequests&) = delete;
};

// keptLock guards both kept and errorCount; errorCount counts every recorded error, while kept
// holds at most kKeptErrors lines.
std::mutex keptLock;
std::vector<std::string> kept; // the first few errors
size_t errorCount = 0;
constexpr size_t kKeptErrors = 16;

// Called inside Xlib on the thread that met the error: no requests here.
int recordError(Display* display, XErrorEvent* event)
{
    if (ownRequests)
        return 0;
    // Zeroed, and given one byte less than its size, so the text stays NUL-terminated even when it
    // is cut short.
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof(text) - 1);
    char line[256] = {};
    std::snprintf(line, sizeof(line), "X error %s (request %d.%d, resource 0x%lx)", text,
        static_cast<int>(event->request_code), static_cast<int>(event->minor_code), event->resourceid);
    const std::lock_guard<std::mutex> guard(keptLock);
    // Pre-increment: the 16th error still makes errorCount 16 and is kept; from the 17th on,
    // errors are only counted.
    if (++errorCount <= kKeptErrors)
        kept.emplace_back(line);
    return 0;
}

// Counts the zero bits below the lowest set bit, for example 0xff0000 gives 16; a zero mask gives
// 0.
int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

bool captureXWindow(unsigned long windowId, XWindowPixels& pixels, std::string& error)
{
    const OwnRequests own;
    DisplayPtr display(XOpenDisplay(nullptr));
    if (display == nullptr)
    {
        error = "cannot open the X display";
        return false;
    }
    XWindowAttributes attributes {};
    // A window that has gone away makes XGetWindowAttributes return 0; an unmapped or hidden one
    // is refused before XGetImage is asked.
    if (XGetWindowAttributes(display.get(), windowId, &attributes) == 0 || attributes.map_state != IsViewable)
    {
        error = "the window is not on screen";
        return false;
    }
    XImage* image = XGetImage(
        display.get(), windowId, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr)
    {
        error = "the X server gave no image of the window";
        return false;
    }
    // The shifts move each mask down to bit 0. For RGB565, red_mask 0xf800 gives rs 11 and rm
    // 0x1f.
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
    const unsigned long rm = image->red_mask >> rs, gm = image->green_mask >> gs, bm = image->blue_mask >> bs;
    // Scales a field to 0..255, so 31 of 31 gives 255 and 16 of 31 gives 131; a mask with no bits
    // gives 0 instead of dividing by zero.
    auto channel = [](unsigned long value, unsigned long max)
    { return max == 0 ? 0u : static_cast<uint32_t>(value * 255 / max); };

    pixels.width = attributes.width;
    pixels.height = attributes.height;
    // Multiplied as size_t so that a large width times height does not overflow int.
    pixels.argb.resize(static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height));
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const unsigned long p = XGetPixel(image, x, y);
            pixels.argb[static_cast<size_t>(y) * static_cast<size_t>(pixels.width) + static_cast<size_t>(x)]
                = 0xff000000u | (channel((p >> rs) & rm, rm) << 16) | (channel((p >> gs) & gm, gm) << 8)
                | channel((p >> bs) & bm, bm);
        }
    // Only reached on success; the earlier returns happen before any image exists.
    XDestroyImage(image);
    return true;
}

namespace
{

// The top-level windows on screen other than keep, bottom first.
std::vector<Window> otherViewableWindows(Display* display, unsigned long keep)
{
    // XQueryTree lists the children bottom to top, and the order here follows it. A failed query
    // gives an empty list.
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        // Short-circuit: keep is never queried, and a child that vanished between the query and
        // this call is skipped.
        if (children[i] != keep && XGetWindowAttributes(display, children[i], &attributes) != 0
            && attributes.map_state == IsViewable)
            found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

} // namespace

// The count is of messages sent, not of windows that closed, since each client decides for itself.
int closeOtherXWindows(unsigned long keep)
{
    const OwnRequests own;
    DisplayPtr display(XOpenDisplay(nullptr));
    if (display == nullptr)
        return 0;
    const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);
    const auto windows = otherViewableWindows(display.get(), keep);
    for (Window window : windows)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        // With no event mask the event goes to the client that created the window.
        XSendEvent(display.get(), window, False, NoEventMask, &event);
    }
    // Waits until the server has handled every send, while the flag still covers any resulting
    // errors.
    XSync(display.get(), False);
    return static_cast<int>(windows.size());
}

std::vector<std::string> otherXWindowTitles(unsigned long keep)
{
    const OwnRequests own;
    std::vector<std::string> titles;
    DisplayPtr display(XOpenDisplay(nullptr));
    if (display == nullptr)
        return titles;
    // The UTF-8 name first, the ICCCM one otherwise (JUCE writes it as UTF-8 text too).
    const Atom names[] = { XInternAtom(display.get(), "_NET_WM_NAME", False), XA_WM_NAME };
    for (Window window : otherViewableWindows(display.get(), keep))
    {
        std::string title;
        for (Atom name : names)
        {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // The length is in 32-bit units, so up to 16384 bytes are read. A property that is
            // missing, empty or not 8-bit falls through to the next atom, and its data is still
            // freed.
            const bool read = XGetWindowProperty(display.get(), window, name, 0, 4096, False, AnyPropertyType, &type,
                                  &format, &items, &after, &data)
                    == Success
                && data != nullptr && format == 8 && items > 0;
            if (read)
                title.assign(reinterpret_cast<const char*>(data), items);
            if (data != nullptr)
                XFree(data);
            if (read)
                break;
        }
        // Pushed even when empty, so the list has one entry per window in otherViewableWindows
        // order.
        titles.push_back(title);
    }
    return titles;
}

void recordXErrors()
{
    // The handler replaces any earlier one for the whole process; the old handler is not kept.
    XSetErrorHandler(recordError);
}

std::vector<std::string> recordedXErrors()
{
    const std::lock_guard<std::mutex> guard(keptLock);
    // Copied under the lock. With 20 errors, this gives 16 lines plus "and 4 more X errors".
    std::vector<std::string> lines = kept;
    if (errorCount > kept.size())
        lines.push_back("and " + std::to_string(errorCount - kept.size()) + " more X errors");
    return lines;
}
