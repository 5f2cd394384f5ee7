#include "harness/desktop.hpp"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace harness {

void useSoftwareRenderer()
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LP_NUM_THREADS", "2", 0);
}

// ---- Desktop ---------------------------------------------------------------

namespace {

// Windows vanish under the tests' feet (the program quits); that is no error.
int ignoreXErrors(Display* /*display*/, XErrorEvent* /*event*/) { return 0; }

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

} // namespace

Desktop::Desktop(WindowManager wm, Clock::time_point deadline, int width,
                 int height)
    : width_(width), height_(height), display_(nullptr, XCloseDisplay)
{
    startXvfb(deadline);
    if (wm == WindowManager::openbox) {
        startOpenbox(deadline);
    }
}

void Desktop::startXvfb(Clock::time_point deadline)
{
    // Xvfb picks a free display number and writes it to fd 3 once it is
    // ready for clients.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot start Xvfb: pipe failed");
    }
    const std::string screen =
        std::to_string(width_) + "x" + std::to_string(height_) + "x24";
    try {
        server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3",
                                                 "-screen", "0", screen,
                                                 "-nolisten", "tcp"},
                        std::vector<std::string>{}, ready[1]);
    } catch (...) {
        close(ready[0]);
        close(ready[1]);
        throw;
    }
    close(ready[1]);

    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && Clock::now() < deadline &&
           server_->running()) {
        if (poll(&p, 1, 100) > 0) {
            char c = 0;
            if (read(ready[0], &c, 1) != 1) {
                break;
            }
            number += c;
        }
    }
    close(ready[0]);
    if (number.find('\n') == std::string::npos) {
        throw std::runtime_error("Xvfb did not start (" +
                                 describeStatus(server_->wait(0ms)) +
                                 "): " + server_->err());
    }
    number.pop_back();
    name_ = ":" + number;

    XSetErrorHandler(ignoreXErrors);
    display_.reset(XOpenDisplay(name_.c_str()));
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the display " + name_);
    }
}

void Desktop::startOpenbox(Clock::time_point deadline)
{
    wm_.emplace(std::vector<std::string>{"openbox", "--sm-disable"},
                std::vector<std::string>{"DISPLAY=" + name_});
    // The toolkit looks for a window manager once, when it starts: wait
    // until openbox has announced itself on the root window.
    const Window root = DefaultRootWindow(display_.get());
    const bool announced = waitUntil(
        [&] {
            const auto check = cardinals(root, "_NET_SUPPORTING_WM_CHECK");
            return !check.empty() && !cardinals(static_cast<Window>(check[0]),
                                                "_NET_SUPPORTING_WM_CHECK")
                                          .empty();
        },
        deadline);
    if (!announced) {
        throw std::runtime_error("openbox did not start (" +
                                 describeStatus(wm_->wait(0ms)) +
                                 "): " + wm_->err());
    }
    // Announced is not yet ready: openbox drops the map requests that come
    // while it is still starting up (loading fonts and theme, which takes
    // longest on a new machine), and such a window is never shown.  Ready
    // once it frames a probe window; ask again until it does.
    const Window probe =
        XCreateSimpleWindow(display_.get(), root, 0, 0, 10, 10, 0, 0, 0);
    bool managing = false;
    while (!managing && Clock::now() < deadline) {
        XMapWindow(display_.get(), probe);
        XSync(display_.get(), False);
        managing = waitFor(
            [&] { return cardinals(probe, "_NET_FRAME_EXTENTS").size() == 4; },
            500ms);
    }
    XDestroyWindow(display_.get(), probe);
    XSync(display_.get(), False);
    if (!managing) {
        throw std::runtime_error("openbox manages no windows (" +
                                 describeStatus(wm_->wait(0ms)) +
                                 "): " + wm_->err());
    }
}

std::string Desktop::log()
{
    std::string text;
    if (server_) {
        text += server_->err();
    }
    if (wm_) {
        text += wm_->err();
    }
    return text;
}

Desktop::~Desktop()
{
    wm_.reset();
    display_.reset();
    server_.reset(); // SIGTERM first: Xvfb then removes its socket and lock
}

void Desktop::killServer()
{
    display_.reset();
    server_->stop();
}

std::vector<long> Desktop::cardinals(Window w, const char* property) const
{
    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_.get(), w, atom(display_.get(), property), 0,
                           64, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* longs = reinterpret_cast<long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

Window Desktop::findWindow(const std::string& title) const
{
    XSync(display_.get(), False);
    std::vector<Window> pending{DefaultRootWindow(display_.get())};
    while (!pending.empty()) {
        const Window w = pending.back();
        pending.pop_back();
        if (this->title(w) == title) {
            return w;
        }
        Window root;
        Window parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_.get(), w, &root, &parent, &children, &count) !=
                0 &&
            children != nullptr) {
            pending.insert(pending.end(), children, children + count);
            XFree(children);
        }
    }
    return None;
}

std::string Desktop::title(Window w) const
{
    char* fetched = nullptr;
    std::string text;
    if (XFetchName(display_.get(), w, &fetched) != 0 && fetched != nullptr) {
        text = fetched;
        XFree(fetched);
    }
    return text;
}

bool Desktop::isViewable(Window w) const
{
    XWindowAttributes a{};
    return XGetWindowAttributes(display_.get(), w, &a) != 0 &&
           a.map_state == IsViewable;
}

Geometry Desktop::clientGeometry(Window w) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(display_.get(), w, &a);
    int x = 0;
    int y = 0;
    Window child;
    XTranslateCoordinates(display_.get(), w, DefaultRootWindow(display_.get()),
                          0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

std::pair<int, int> Desktop::framePosition(Window w) const
{
    const Geometry g = clientGeometry(w);
    const auto extents = cardinals(w, "_NET_FRAME_EXTENTS"); // l, r, t, b
    if (extents.size() != 4) {
        return {g.x, g.y};
    }
    return {g.x - static_cast<int>(extents[0]),
            g.y - static_cast<int>(extents[2])};
}

bool Desktop::isFullscreen(Window w) const
{
    const auto states = cardinals(w, "_NET_WM_STATE");
    const auto full =
        static_cast<long>(atom(display_.get(), "_NET_WM_STATE_FULLSCREEN"));
    return std::find(states.begin(), states.end(), full) != states.end();
}

GlVisual Desktop::glVisual(Window w) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(display_.get(), w, &a);
    XVisualInfo want{};
    want.visualid = XVisualIDFromVisual(a.visual);
    int count = 0;
    XVisualInfo* info =
        XGetVisualInfo(display_.get(), VisualIDMask, &want, &count);
    GlVisual visual{false, false};
    if (info != nullptr) {
        int rgba = 0;
        int doubleBuffered = 0;
        glXGetConfig(display_.get(), info, GLX_RGBA, &rgba);
        glXGetConfig(display_.get(), info, GLX_DOUBLEBUFFER, &doubleBuffered);
        visual = {rgba != 0, doubleBuffered != 0};
        XFree(info);
    }
    return visual;
}

Window Desktop::focus() const
{
    Window w = None;
    int revert = 0;
    XGetInputFocus(display_.get(), &w, &revert);
    return w;
}

Image Desktop::capture(Window w) const
{
    if (!isViewable(w)) {
        return {};
    }
    const Geometry g = clientGeometry(w);
    XImage* shot = XGetImage(display_.get(), w, 0, 0, g.width, g.height,
                             AllPlanes, ZPixmap);
    if (shot == nullptr) {
        return {};
    }
    Image image;
    image.width = g.width;
    image.height = g.height;
    image.rgb.reserve(static_cast<std::size_t>(g.width) * g.height * 3);
    for (int y = g.height - 1; y >= 0; --y) {
        for (int x = 0; x < g.width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            image.rgb.push_back(static_cast<std::uint8_t>(p >> 16));
            image.rgb.push_back(static_cast<std::uint8_t>(p >> 8));
            image.rgb.push_back(static_cast<std::uint8_t>(p));
        }
    }
    XDestroyImage(shot);
    return image;
}

void Desktop::tap(unsigned long keysym,
                  const std::vector<unsigned long>& modifiers)
{
    Display* d = display_.get();
    const auto code = [&](unsigned long sym) {
        const KeyCode c = XKeysymToKeycode(d, sym);
        if (c == 0) {
            throw std::runtime_error("no key types " +
                                     std::string(XKeysymToString(sym)));
        }
        return c;
    };
    // A symbol on the shifted level of its key ('Q', '!') needs Shift held.
    const KeyCode main = code(keysym);
    std::vector<KeyCode> held;
    std::transform(modifiers.begin(), modifiers.end(), std::back_inserter(held),
                   code);
    if (XkbKeycodeToKeysym(d, main, 0, 0) != keysym &&
        XkbKeycodeToKeysym(d, main, 0, 1) == keysym) {
        held.push_back(code(XK_Shift_L));
    }
    for (const KeyCode c : held) {
        XTestFakeKeyEvent(d, c, True, 0);
    }
    XTestFakeKeyEvent(d, main, True, 0);
    XTestFakeKeyEvent(d, main, False, 0);
    for (auto c = held.rbegin(); c != held.rend(); ++c) {
        XTestFakeKeyEvent(d, *c, False, 0);
    }
    XSync(d, False);
}

void Desktop::moveResize(Window w, int x, int y, int width, int height)
{
    XMoveResizeWindow(display_.get(), w, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XSync(display_.get(), False);
}

namespace {

// A client message of 32-bit values about `w`, sent to `to`.
void sendMessage(Display* d, Window to, Window w, Atom type,
                 std::initializer_list<long> values, long mask)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    std::copy(values.begin(), values.end(), e.xclient.data.l);
    XSendEvent(d, to, False, mask, &e);
    XSync(d, False);
}

} // namespace

void Desktop::askToClose(Window w)
{
    // Source 2: a pager or other tool acting for the user.
    sendMessage(display_.get(), DefaultRootWindow(display_.get()), w,
                atom(display_.get(), "_NET_CLOSE_WINDOW"), {CurrentTime, 2},
                SubstructureRedirectMask | SubstructureNotifyMask);
}

void Desktop::sendDeleteWindow(Window w)
{
    sendMessage(display_.get(), w, w, atom(display_.get(), "WM_PROTOCOLS"),
                {static_cast<long>(atom(display_.get(), "WM_DELETE_WINDOW")),
                 CurrentTime},
                NoEventMask);
}

} // namespace harness
