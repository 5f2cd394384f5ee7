#include "window.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <stdexcept>

namespace {

// A connection of its own: the desktop's is its own business.
std::unique_ptr<Display, int (*)(Display*)> connect(
    const harness::Desktop& screen)
{
    std::unique_ptr<Display, int (*)(Display*)> display(
        XOpenDisplay(screen.name().c_str()), XCloseDisplay);
    if (!display) {
        throw std::runtime_error("cannot open display " + screen.name());
    }
    return display;
}

// The window's title as the window manager shows it: _NET_WM_NAME, in
// UTF-8 (Chromium's WM_NAME is UTF-8 too, which XFetchName refuses).
std::string titleOf(Display* d, Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0,
                           1024, False, XInternAtom(d, "UTF8_STRING", False),
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return text;
}

} // namespace

std::string titleOf(const harness::Desktop& screen, harness::Window w)
{
    const std::string text = titleOf(connect(screen).get(), w);
    return text.empty() ? screen.title(w) : text;
}

harness::Window focusedTopLevel(const harness::Desktop& screen)
{
    const auto display = connect(screen);
    Window w = screen.focus();
    // Up to the window with a title, below the root (or a frame).
    while (w != None && w != PointerRoot && titleOf(screen, w).empty()) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display.get(), w, &root, &parent, &children, &count) ==
            0) {
            return 0;
        }
        if (children != nullptr) {
            XFree(children);
        }
        w = parent == root ? None : parent;
    }
    return w == PointerRoot ? 0 : w;
}

void clickInto(harness::Desktop& screen, harness::Window w)
{
    screen.pointAt(w);
    const auto display = connect(screen);
    XTestFakeButtonEvent(display.get(), 1, True, 0);
    XTestFakeButtonEvent(display.get(), 1, False, 0);
    XSync(display.get(), False);
}
