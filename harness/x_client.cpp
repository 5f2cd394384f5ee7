#include "harness/x_client.hpp"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xauth.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace harness {

namespace {

// Xlib reports an X error to one handler for the whole process; it keeps
// each error with the client whose connection met it, for that client to
// look at when the request's reply is in (see XClient::settled), and
// passes an error on any other connection (the toolkit's, in a test that
// links the program) to the handler it found.
struct Connection {
    Display* display;
    std::vector<XClient::Met>* errors;
};
std::vector<Connection> connections;
XErrorHandler before = nullptr;

std::string hex(unsigned long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

int recordXError(Display* d, XErrorEvent* e)
{
    const auto c =
        std::find_if(connections.begin(), connections.end(),
                     [&](const Connection& c) { return c.display == d; });
    if (c == connections.end()) {
        return before != nullptr ? before(d, e) : 0;
    }
    char error[128] = "";
    XGetErrorText(d, e->error_code, error, sizeof error);
    const std::string number = std::to_string(e->request_code);
    char request[128] = "";
    XGetErrorDatabaseText(d, "XRequest", number.c_str(),
                          ("request " + number).c_str(), request,
                          sizeof request);
    c->errors->push_back({e->resourceid, e->error_code,
                          std::string(error) + " in " + request + " (" +
                              number + "." + std::to_string(e->minor_code) +
                              ") about " + hex(e->resourceid)});
    return 0;
}

// Xlib calls this where it would otherwise end the process, when the
// connection to the X server is lost.  It throws instead, so that the test
// unwinds and its desktop, the window manager's group and folders with it,
// is ended.  The exception passes through Xlib's own frames, which is sound
// here: they have unwind tables, Xlib has unlocked the display before it
// calls this, and nothing is done with the display afterwards but closing
// it, which a lost connection allows.  Only the first loss throws: closing
// the display meets the loss again, and must not throw from a destructor.
void lostConnection(Display* /*display*/,
                    void* data) // NOLINT(bugprone-exception-escape)
{
    auto& lost = *static_cast<bool*>(data);
    if (!lost) {
        lost = true;
        throw XConnectionLost("the connection to the X server was lost");
    }
}

} // namespace

namespace {

// Opens `display` with the MIT-MAGIC-COOKIE-1 in `authority`, if named: for
// this connection alone, not through XAUTHORITY, which every later
// connection of the process would read.
Display* openWithCookie(const std::string& display,
                        const std::string& authority)
{
    if (authority.empty()) {
        return XOpenDisplay(display.c_str());
    }
    std::string protocol = "MIT-MAGIC-COOKIE-1";
    std::string cookie;
    if (FILE* file = std::fopen(authority.c_str(), "rb")) {
        while (Xauth* entry = XauReadAuth(file)) {
            if (std::string(entry->name, entry->name_length) == protocol) {
                cookie.assign(entry->data, entry->data_length);
            }
            XauDisposeAuth(entry);
        }
        std::fclose(file);
    }
    XSetAuthorization(protocol.data(), static_cast<int>(protocol.size()),
                      cookie.data(), static_cast<int>(cookie.size()));
    Display* d = XOpenDisplay(display.c_str());
    XSetAuthorization(nullptr, 0, nullptr, 0);
    return d;
}

} // namespace

XClient::XClient(const std::string& display, const std::string& authority)
    : display_(openWithCookie(display, authority), XCloseDisplay)
{
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the display " + display);
    }
    if (connections.empty()) {
        before = XSetErrorHandler(recordXError);
    }
    connections.push_back({display_.get(), &errors_});
    // Xlib's default handler of a lost connection ends the process itself,
    // before the exit handler is called: this one leaves it to that.
    XSetIOErrorHandler([](Display* /*display*/) { return 0; });
    XSetIOErrorExitHandler(display_.get(), lostConnection, &lost_);
}

XClient::~XClient()
{
    // Closing meets a connection lost by now, and must not throw for it.
    lost_ = true;
    display_.reset();
    connections.erase(std::find_if(
        connections.begin(), connections.end(),
        [&](const Connection& c) { return c.errors == &errors_; }));
    if (connections.empty()) {
        XSetErrorHandler(before);
    }
}

bool XClient::settled(Window w, std::vector<int> expected) const
{
    XSync(display_.get(), False);
    bool gone = false;
    std::string unexpected;
    for (const Met& e : errors_) {
        if (w != None && e.resource == w &&
            std::find(expected.begin(), expected.end(), e.code) !=
                expected.end()) {
            gone = true;
        } else if (unexpected.empty()) {
            unexpected = e.what;
        }
    }
    errors_.clear();
    if (!unexpected.empty()) {
        throw XError("X error " + unexpected);
    }
    return !gone;
}

unsigned long XClient::atom(const char* name) const
{
    return XInternAtom(display_.get(), name, False);
}

Window XClient::root() const { return DefaultRootWindow(display_.get()); }

int XClient::width() const
{
    return DisplayWidth(display_.get(), DefaultScreen(display_.get()));
}

int XClient::height() const
{
    return DisplayHeight(display_.get(), DefaultScreen(display_.get()));
}

std::vector<long> XClient::cardinals(Window w, const char* property,
                                     bool mayBeGone) const
{
    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_.get(), w, atom(property), 0, 64, False,
                           AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* longs = reinterpret_cast<long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    if (!settled(w, mayBeGone ? std::vector<int>{BadWindow}
                              : std::vector<int>{})) {
        return {};
    }
    return values;
}

std::string XClient::textProperty(Window w, const char* property) const
{
    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display_.get(), w, atom(property), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 8) {
            value.assign(reinterpret_cast<const char*>(data), count);
        }
        XFree(data);
    }
    settled(w, {});
    return value;
}

std::vector<Window> XClient::children(Window w) const
{
    Window top = None;
    Window parent = None;
    Window* list = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (XQueryTree(display_.get(), w, &top, &parent, &list, &count) != 0 &&
        list != nullptr) {
        found.assign(list, list + count);
        XFree(list);
    }
    settled(w, {BadWindow});
    return found;
}

Window XClient::findWindow(const std::string& title) const
{
    return findWindowIn(DefaultRootWindow(display_.get()), title);
}

Window XClient::findWindowIn(Window top, const std::string& title) const
{
    std::vector<Window> pending = children(top);
    while (!pending.empty()) {
        const Window w = pending.back();
        pending.pop_back();
        // A frame can bear its client's title too (mutter 44 on draws its
        // frames in a client of its own): the window inside it is the one.
        if (this->title(w) == title) {
            const Window inner = findWindowIn(w, title);
            return inner != None ? inner : w;
        }
        const auto below = children(w);
        pending.insert(pending.end(), below.begin(), below.end());
    }
    return None;
}

Window XClient::windowOf(pid_t pid) const
{
    // The X server tells which client has which range of resource ids, and
    // the process that each client's connection comes from.
    XResClientIdSpec all{None, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(display_.get(), 1, &all, &count, &ids) != Success) {
        throw XError("the X server does not say which client has which pid");
    }
    std::vector<XID> clients; // some id of each of the program's clients
    for (long i = 0; i < count; ++i) {
        if (XResGetClientPid(&ids[i]) == pid) {
            // The id range the answer is about, its pid's size and value.
            const auto& [range, length, value] = ids[i];
            clients.push_back(range.client);
        }
    }
    XResClientIdsDestroy(count, ids);
    settled();
    if (clients.empty()) {
        return None;
    }
    int n = 0;
    XResClient* ranges = nullptr;
    XResQueryClients(display_.get(), &n, &ranges);
    settled();
    std::vector<std::pair<XID, XID>> owned; // base and mask
    for (int i = 0; i < n; ++i) {
        const XID mask = ranges[i].resource_mask;
        for (const XID c : clients) {
            if ((c & ~mask) == (ranges[i].resource_base & ~mask)) {
                owned.emplace_back(ranges[i].resource_base & ~mask, mask);
            }
        }
    }
    XFree(ranges);
    const auto isTheProgramsWindow = [&](Window w) {
        return std::any_of(owned.begin(), owned.end(), [&](const auto& o) {
            return (w & ~o.second) == o.first;
        });
    };
    // Its top-level window is a child of the root, or the first of its
    // windows inside the frame that a window manager put round it.
    for (const Window top : children(DefaultRootWindow(display_.get()))) {
        std::vector<Window> pending{top};
        while (!pending.empty()) {
            const Window w = pending.front();
            pending.erase(pending.begin());
            if (isTheProgramsWindow(w)) {
                // Not a pop-up that no window manager manages (Wine keeps
                // some of its own on screen).
                XWindowAttributes a{};
                const bool got =
                    XGetWindowAttributes(display_.get(), w, &a) != 0;
                if (settled(w, {BadWindow}) && got &&
                    a.map_state == IsViewable && a.override_redirect == 0) {
                    return w;
                }
                break;
            }
            const auto below = children(w);
            pending.insert(pending.end(), below.begin(), below.end());
        }
    }
    return None;
}

std::string XClient::title(Window w) const
{
    char* fetched = nullptr;
    std::string text;
    if (XFetchName(display_.get(), w, &fetched) != 0 && fetched != nullptr) {
        text = fetched;
        XFree(fetched);
    }
    settled(w, {BadWindow});
    return text;
}

bool XClient::isViewable(Window w) const
{
    XWindowAttributes a{};
    const bool got = XGetWindowAttributes(display_.get(), w, &a) != 0;
    return settled(w, {BadWindow}) && got && a.map_state == IsViewable;
}

Geometry XClient::clientGeometry(Window w) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(display_.get(), w, &a);
    int x = 0;
    int y = 0;
    Window child;
    XTranslateCoordinates(display_.get(), w, DefaultRootWindow(display_.get()),
                          0, 0, &x, &y, &child);
    settled();
    return {x, y, a.width, a.height};
}

Geometry XClient::frameGeometry(Window w) const
{
    const Geometry g = clientGeometry(w);
    const auto extents = cardinals(w, "_NET_FRAME_EXTENTS"); // l, r, t, b
    if (extents.size() != 4) {
        return g;
    }
    const int left = static_cast<int>(extents[0]);
    const int right = static_cast<int>(extents[1]);
    const int top = static_cast<int>(extents[2]);
    const int bottom = static_cast<int>(extents[3]);
    return {g.x - left, g.y - top, g.width + left + right,
            g.height + top + bottom};
}

bool XClient::isFullscreen(Window w) const
{
    const auto states = cardinals(w, "_NET_WM_STATE");
    const auto full = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
    return std::find(states.begin(), states.end(), full) != states.end();
}

GlVisual XClient::glVisual(Window w) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(display_.get(), w, &a);
    settled();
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
    settled();
    return visual;
}

Window XClient::focus() const
{
    Window w = None;
    int revert = 0;
    XGetInputFocus(display_.get(), &w, &revert);
    settled();
    return w;
}

std::pair<Window, std::string> XClient::focusedTitled() const
{
    Display* d = display_.get();
    // Up from the focus to the window with a title, below the root.
    for (Window w = focus(); w != None && w != PointerRoot;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(d, w, atom("_NET_WM_NAME"), 0, 1024, False,
                               atom("UTF8_STRING"), &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            name.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        if (!settled(w, {BadWindow})) {
            break; // gone meanwhile
        }
        if (!name.empty()) {
            return {w, name};
        }
        w = parentOf(w);
    }
    return {None, ""};
}

bool XClient::keysReach(Window w) const
{
    const Window focused = focus();
    if (focused == w) {
        return true;
    }
    if (focused != PointerRoot || !isViewable(w)) {
        return false;
    }
    Window pointerRoot = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int buttons = 0;
    XWindowAttributes a{};
    const bool got = XQueryPointer(display_.get(), w, &pointerRoot, &child,
                                   &rootX, &rootY, &x, &y, &buttons) != 0 &&
                     XGetWindowAttributes(display_.get(), w, &a) != 0;
    return settled(w, {BadWindow}) && got && x >= 0 && y >= 0 && x < a.width &&
           y < a.height;
}

Image XClient::capture(Window w) const
{
    if (!isViewable(w)) {
        return {};
    }
    XWindowAttributes a{};
    XGetWindowAttributes(display_.get(), w, &a);
    if (!settled(w, {BadWindow})) {
        return {};
    }
    // A window not wholly on screen has no picture to give (BadMatch).
    XImage* shot = XGetImage(display_.get(), w, 0, 0, a.width, a.height,
                             AllPlanes, ZPixmap);
    if (!settled(w, {BadWindow, BadMatch}) || shot == nullptr) {
        if (shot != nullptr) {
            XDestroyImage(shot);
        }
        return {};
    }
    Image image;
    image.width = a.width;
    image.height = a.height;
    image.rgb.reserve(static_cast<std::size_t>(a.width) * a.height * 3);
    for (int y = a.height - 1; y >= 0; --y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            image.rgb.push_back(static_cast<std::uint8_t>(p >> 16));
            image.rgb.push_back(static_cast<std::uint8_t>(p >> 8));
            image.rgb.push_back(static_cast<std::uint8_t>(p));
        }
    }
    XDestroyImage(shot);
    return image;
}

void XClient::press(unsigned long keysym,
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
    std::vector<KeyCode> keys;
    std::transform(modifiers.begin(), modifiers.end(), std::back_inserter(keys),
                   code);
    if (XkbKeycodeToKeysym(d, main, 0, 0) != keysym &&
        XkbKeycodeToKeysym(d, main, 0, 1) == keysym) {
        keys.push_back(code(XK_Shift_L));
    }
    keys.push_back(main);
    for (const KeyCode c : keys) {
        XTestFakeKeyEvent(d, c, True, 0);
        held_.push_back(c);
    }
    settled();
}

void XClient::release()
{
    for (auto c = held_.rbegin(); c != held_.rend(); ++c) {
        XTestFakeKeyEvent(display_.get(), *c, False, 0);
    }
    held_.clear();
    settled();
}

void XClient::tap(unsigned long keysym,
                  const std::vector<unsigned long>& modifiers)
{
    press(keysym, modifiers);
    release();
}

void XClient::keyRepeat(bool on)
{
    XKeyboardControl control{};
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(display_.get(), KBAutoRepeatMode, &control);
    settled();
}

void XClient::watchKeys(Window w)
{
    XSelectInput(display_.get(), w, KeyPressMask);
    settled();
}

long XClient::keyPresses(Window w, unsigned long keysym)
{
    Display* d = display_.get();
    settled();
    XEvent e{};
    while (XCheckTypedWindowEvent(d, w, KeyPress, &e) != 0) {
        presses_.emplace_back(w, static_cast<unsigned char>(e.xkey.keycode));
    }
    const auto key =
        std::pair{w, static_cast<unsigned char>(XKeysymToKeycode(d, keysym))};
    return std::count(presses_.begin(), presses_.end(), key);
}

void XClient::pointAt(Window w)
{
    const Geometry g = clientGeometry(w);
    pointAt(w, g.width / 2, g.height / 2);
}

void XClient::pointAt(Window w, int x, int y)
{
    const Geometry g = clientGeometry(w);
    XTestFakeMotionEvent(display_.get(), DefaultScreen(display_.get()), g.x + x,
                         g.y + y, 0);
    settled();
}

void XClient::click()
{
    XTestFakeButtonEvent(display_.get(), 1, True, 0);
    XTestFakeButtonEvent(display_.get(), 1, False, 0);
    settled();
}

Window XClient::createWindow(int x, int y, int width, int height)
{
    Display* d = display_.get();
    const Window w = XCreateSimpleWindow(
        d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 0, 0, WhitePixel(d, DefaultScreen(d)));
    // Placed where it asks to be, as a user would have put it.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(d, w, &hints);
    XStoreName(d, w, "another window");
    settled();
    return w;
}

void XClient::map(Window w)
{
    XMapWindow(display_.get(), w);
    settled();
}

void XClient::destroy(Window w)
{
    XDestroyWindow(display_.get(), w);
    settled();
}

Window XClient::openWindow(int x, int y, int width, int height, bool framed,
                           Clock::time_point deadline)
{
    const Window w = createWindow(x, y, width, height);
    map(w);
    // Weston's X window manager frames windows but sets no extents.
    const bool shown = pollUntil(
        [&] {
            return isViewable(w) &&
                   (!framed || cardinals(w, "_NET_FRAME_EXTENTS").size() == 4);
        },
        deadline);
    return shown ? w : 0;
}

void XClient::raise(Window w)
{
    XRaiseWindow(display_.get(), w);
    settled();
}

Window XClient::parentOf(Window w) const
{
    Window top = None;
    Window parent = None;
    Window* list = nullptr;
    unsigned int count = 0;
    const bool got =
        XQueryTree(display_.get(), w, &top, &parent, &list, &count) != 0;
    if (list != nullptr) {
        XFree(list);
    }
    if (!settled(w, {BadWindow}) || !got || parent == top) {
        return None;
    }
    return parent;
}

Window XClient::topLevel(Window w) const
{
    for (;;) {
        Window top = None;
        Window parent = None;
        Window* list = nullptr;
        unsigned int count = 0;
        XQueryTree(display_.get(), w, &top, &parent, &list, &count);
        settled();
        if (list != nullptr) {
            XFree(list);
        }
        if (parent == top || parent == None) { // `top`: the root window
            return w;
        }
        w = parent;
    }
}

bool XClient::isAbove(Window over, Window under) const
{
    const Window a = topLevel(over);
    const Window b = topLevel(under);
    const std::vector<Window> stack =
        children(DefaultRootWindow(display_.get()));
    const auto ia = std::find(stack.begin(), stack.end(), a);
    const auto ib = std::find(stack.begin(), stack.end(), b);
    return ia != stack.end() && ib != stack.end() && ia > ib;
}

bool XClient::inheritsCursor(Window w) const
{
    const bool inherits =
        XTestCompareCursorWithWindow(display_.get(), w, None) != 0;
    settled();
    return inherits;
}

void XClient::moveResize(Window w, int x, int y, int width, int height)
{
    XMoveResizeWindow(display_.get(), w, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    settled();
}

bool XClient::sendMessage(Window to, Window w, const char* type,
                          std::vector<long> values, long mask, bool mayBeGone)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    std::copy(values.begin(), values.end(), e.xclient.data.l);
    XSendEvent(display_.get(), to, False, mask, &e);
    return settled(to, mayBeGone ? std::vector<int>{BadWindow}
                                 : std::vector<int>{});
}

unsigned long XClient::serverTime()
{
    // A change of a property of one's own tells the time of the change.
    Display* d = display_.get();
    const Window w = createWindow(0, 0, 1, 1);
    XSelectInput(d, w, PropertyChangeMask);
    static const unsigned char nothing[1] = {0};
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nothing, 0);
    settled();
    XEvent e{};
    const bool seen = pollFor(
        [&] { return XCheckWindowEvent(d, w, PropertyChangeMask, &e) != 0; });
    destroy(w);
    if (!seen) {
        throw std::runtime_error("the X server did not tell its time");
    }
    return e.xproperty.time;
}

void XClient::askToClose(Window w)
{
    // A close button's click carries the time: mutter takes a request
    // without it for an outdated client's.  Source 2: a pager or other tool
    // acting for the user.
    sendMessage(DefaultRootWindow(display_.get()), w, "_NET_CLOSE_WINDOW",
                {static_cast<long>(serverTime()), 2},
                SubstructureRedirectMask | SubstructureNotifyMask, false);
}

void XClient::sendDeleteWindow(Window w)
{
    sendMessage(w, w, "WM_PROTOCOLS",
                {static_cast<long>(atom("WM_DELETE_WINDOW")), CurrentTime},
                NoEventMask, true);
}

} // namespace harness
