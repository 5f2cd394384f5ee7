/*
 * Holds one X connection for the object's lifetime, and both queries and clicks go through it.
 * Finding the focused window starts at the input focus and climbs the window tree until a window
 * has a non-empty title.
 */
#include "window.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

BrowserWindows::BrowserWindows(const std::string& display)
    : display_(XOpenDisplay(display.c_str()), XCloseDisplay)
{
    if (!display_) {
        throw std::runtime_error("cannot open display " + display);
    }
}

namespace {

// The window's _NET_WM_NAME, in UTF-8, or "".
std::string titleOf(Display* d, Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length 1024 counts 32-bit units, so at most 4096 bytes are read. A missing property or
    // one of another type still gives Success, but with count 0, so the text stays empty.
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024,
                           False, XInternAtom(d, "UTF8_STRING", False), &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return text;
}

} // namespace

std::pair<harness::Window, std::string> BrowserWindows::focused() const
{
    Display* d = display_.get();
    Window w = None;
    int revert = 0;
    // The focus can be None or PointerRoot, which are constants and not windows to query.
    XGetInputFocus(d, &w, &revert);
    // Up to the window with a title, below the root.
    while (w != None && w != PointerRoot) {
        std::string title = titleOf(d, w);
        if (!title.empty()) {
            return {w, title};
        }
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) {
            break;
        }
        if (children != nullptr) {
            XFree(children);
        }
        // Stopping below the root keeps the climb from returning the root's own title.
        w = parent == root ? None : parent;
    }
    return {0, ""};
}

void BrowserWindows::click()
{
    XTestFakeButtonEvent(display_.get(), 1, True, 0);
    XTestFakeButtonEvent(display_.get(), 1, False, 0);
    // Sends the buffered press and release and waits until the server has processed them; False
    // keeps queued events.
    XSync(display_.get(), False);
}
