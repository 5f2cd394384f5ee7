#include "harness/desktop.hpp"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xauth.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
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

Desktop::Desktop(WindowManager wm, Clock::time_point deadline, int width,
                 int height)
    : width_(width), height_(height), display_(nullptr, XCloseDisplay)
{
    // The window managers that composite draw with OpenGL too.
    useSoftwareRenderer();
    if (wm != WindowManager::none) {
        makeHome();
    }
    switch (wm) {
    case WindowManager::weston:
        startWeston(deadline);
        break;
    case WindowManager::gnomeShell:
        startGnomeShell(deadline);
        break;
    case WindowManager::kwinWayland:
        startKwinWayland(deadline);
        break;
    default:
        startXvfb(deadline);
        startWindowManager(wm, deadline);
    }
}

void Desktop::makeHome()
{
    const std::string& home = home_.emplace("desktop").path();
    for (const char* dir : {"config", "cache", "data", "runtime"}) {
        std::filesystem::create_directory(home + "/" + dir);
    }
    // Wayland and D-Bus want their runtime folder to be the user's alone.
    std::filesystem::permissions(home + "/runtime",
                                 std::filesystem::perms::owner_all);
}

std::vector<std::string> Desktop::homeEnvironment() const
{
    const std::string home = home_ ? home_->path() : std::string();
    return {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_CACHE_HOME=" + home + "/cache",
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_RUNTIME_DIR=" + home + "/runtime",
            // No settings from the user's desktop session.
            "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP",
            "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
            "WAYLAND_DISPLAY",
            // Nor the sanitizer run's preloaded driver.
            "LD_PRELOAD",
            // No accessibility bus: it would start a bus of its own.
            "NO_AT_BRIDGE=1"};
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
    openDisplay();
}

std::string Desktop::startBus(Clock::time_point deadline)
{
    const std::string socket = home_->path() + "/runtime/bus";
    // The services it starts for the window manager (KWin's shortcuts,
    // say) find its X display, where there is one already.
    auto env = homeEnvironment();
    env.push_back(name_.empty() ? "DISPLAY" : "DISPLAY=" + name_);
    bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session",
                                          "--nofork", "--print-address",
                                          "--address=unix:path=" + socket},
                 env, -1, Group::own);
    // It prints its address once it takes connections.
    waitUntil(
        [&] {
            return bus_->out().find('\n') != std::string::npos ||
                   !bus_->running();
        },
        deadline);
    std::string address = bus_->out();
    if (address.find('\n') == std::string::npos) {
        throw std::runtime_error("the session bus did not start (" +
                                 describeStatus(bus_->wait(0ms)) +
                                 "): " + bus_->err());
    }
    address.resize(address.find('\n'));
    return address;
}

void Desktop::startCompositor(const std::vector<std::string>& argv,
                              std::vector<std::string> env,
                              const std::string& line,
                              Clock::time_point deadline)
{
    env.emplace_back("DISPLAY");
    server_.emplace(argv, env, -1, Group::own);
    std::string number;
    waitUntil(
        [&] {
            const std::string log = server_->err();
            const auto at = log.find(line);
            if (at == std::string::npos || !server_->running()) {
                return !server_->running();
            }
            const auto from = at + line.size() + 1; // after the ':'
            const auto digits = log.find_first_not_of("0123456789", from);
            if (digits == std::string::npos) {
                return false; // the line is not yet complete
            }
            if (log[from - 1] == ':') { // else it names none
                number = log.substr(from, digits - from);
            }
            return true;
        },
        deadline);
    if (number.empty()) {
        throw std::runtime_error(argv[0] + " opened no X display (" +
                                 describeStatus(server_->wait(0ms)) +
                                 "): " + server_->err());
    }
    name_ = ":" + number;
}

void Desktop::startWeston(Clock::time_point deadline)
{
    // Headless: no screen, no input devices, nothing drawn.  It opens an X
    // display for Xwayland, which it starts on the first client.
    startCompositor(
        {"weston", "--backend=headless-backend.so", "--xwayland", "--no-config",
         "--idle-time=0", "--width=" + std::to_string(width_),
         "--height=" + std::to_string(height_)},
        homeEnvironment(), "xserver listening on display ", deadline);
    openDisplay();
    // Its X window manager frames windows but sets no _NET_FRAME_EXTENTS.
    awaitWindowManager("weston", false, deadline);
}

void Desktop::startGnomeShell(Clock::time_point deadline)
{
    // GNOME Shell 43 now and then hangs for good as it starts (two starts
    // in fifty, on a busy machine): the child it forks to run ibus-daemon
    // runs JavaScript before its exec, and meets a lock that another
    // thread held at the fork.  It is then not started after many times
    // the second or two it takes: it is ended, and started again, from an
    // empty runtime folder.
    const std::string runtime = home_->path() + "/runtime";
    std::string bus;
    while (!startedGnomeShell(bus, std::min(deadline, Clock::now() + 20s))) {
        if (Clock::now() >= deadline) {
            throw std::runtime_error("gnome-shell did not start: " + log());
        }
        server_.reset();
        bus_.reset();
        for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
            std::filesystem::remove_all(entry.path());
        }
    }
    // Its Xwayland takes clients with the cookie in this file only.
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.",
                                                   0) == 0) {
            authority_ = entry.path().string();
        }
    }
    openDisplay();
    // It starts in its overview, which keeps the focus from new windows: a
    // user leaves it first (with Esc, or a click on the desktop).
    Process leave({"dbus-send", "--session", "--print-reply",
                   "--dest=org.gnome.Shell", "/org/gnome/Shell",
                   "org.freedesktop.DBus.Properties.Set",
                   "string:org.gnome.Shell", "string:OverviewActive",
                   "variant:boolean:false"},
                  {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    if (describeStatus(
            leave.wait(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now()))) != "exited with status 0") {
        throw std::runtime_error("GNOME Shell's overview stays: " +
                                 leave.err() + "; " + server_->err());
    }
    awaitWindowManager("gnome-shell", true, deadline);
}

bool Desktop::startedGnomeShell(std::string& bus, Clock::time_point until)
{
    // GNOME Shell asks systemd's logind on the system bus for the session
    // where a machine has it (and this one says it has: /run/systemd/seats):
    // the session bus stands in for it, with no logind on it.
    bus = startBus(until);
    auto env = homeEnvironment();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + bus);
    startCompositor({"gnome-shell", "--wayland", "--headless",
                     "--virtual-monitor",
                     std::to_string(width_) + "x" + std::to_string(height_)},
                    env, "Using public X11 display ", until);
    // Its X display takes clients from then on.
    const auto started = [&] {
        return server_->err().find("GNOME Shell started") != std::string::npos;
    };
    waitUntil([&] { return started() || !server_->running(); }, until);
    return started() && server_->running();
}

void Desktop::startKwinWayland(Clock::time_point deadline)
{
    // Debian's kwin_wayland carries the file capability cap_sys_resource,
    // which a container's bounding set may lack, and then it cannot be run
    // at all; a copy has none.  The copy keeps the name: KWin finds its Qt
    // platform plugin by it.
    std::string installed;
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        if (std::filesystem::exists(std::string(dir) + "/kwin_wayland")) {
            installed = std::string(dir) + "/kwin_wayland";
        }
    }
    if (installed.empty()) {
        throw std::runtime_error("kwin_wayland is not installed");
    }
    // KWin 6 opens Xwayland's socket only in a socket folder that is
    // there already (an X server makes it; a fresh machine has none).
    const std::filesystem::path sockets = "/tmp/.X11-unix";
    if (!std::filesystem::exists(sockets)) {
        std::filesystem::create_directory(sockets);
        std::filesystem::permissions(sockets,
                                     std::filesystem::perms::all |
                                         std::filesystem::perms::sticky_bit);
    }
    const std::string bin = home_->path() + "/bin";
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(installed, bin + "/kwin_wayland");
    auto env = homeEnvironment();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + startBus(deadline));
    // KWin does not say which X display its Xwayland has; the programs it
    // starts once Xwayland is up find it in DISPLAY: this one says it.
    startCompositor({bin + "/kwin_wayland", "--virtual", "--xwayland",
                     "--width", std::to_string(width_), "--height",
                     std::to_string(height_),
                     "sh -c 'echo Xwayland on $DISPLAY >&2'"},
                    env, "Xwayland on ", deadline);
    openDisplay();
    awaitWindowManager("kwin_wayland", true, deadline);
}

void Desktop::openDisplay()
{
    XSetErrorHandler(ignoreXErrors);
    // The cookie, where the server wants one, for this connection alone.
    std::string cookie;
    const std::string protocol = "MIT-MAGIC-COOKIE-1";
    if (!authority_.empty()) {
        if (FILE* file = std::fopen(authority_.c_str(), "rb")) {
            while (Xauth* entry = XauReadAuth(file)) {
                if (std::string(entry->name, entry->name_length) == protocol) {
                    cookie.assign(entry->data, entry->data_length);
                }
                XauDisposeAuth(entry);
            }
            std::fclose(file);
        }
        XSetAuthorization(const_cast<char*>(protocol.c_str()),
                          static_cast<int>(protocol.size()), cookie.data(),
                          static_cast<int>(cookie.size()));
    }
    display_.reset(XOpenDisplay(name_.c_str()));
    XSetAuthorization(nullptr, 0, nullptr, 0);
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the display " + name_);
    }
    // Xlib's default handler of a lost connection ends the process itself,
    // before the exit handler is called: this one leaves it to that.
    XSetIOErrorHandler([](Display* /*display*/) { return 0; });
    XSetIOErrorExitHandler(display_.get(), lostConnection, &lost_);
}

void Desktop::startWindowManager(WindowManager wm, Clock::time_point deadline)
{
    std::vector<std::string> argv;
    switch (wm) {
    case WindowManager::openbox:
        argv = {"openbox", "--sm-disable"};
        break;
    case WindowManager::xfwm4:
        argv = {"xfwm4", "--sm-client-disable"};
        break;
    case WindowManager::kwin:
        argv = {"kwin_x11"};
        break;
    case WindowManager::mutter:
        argv = {"mutter", "--x11", "--replace", "--sm-disable"};
        break;
    default:
        return; // none, or a compositor: started as the server
    }
    auto env = homeEnvironment();
    env.push_back("DISPLAY=" + name_);
    // xfwm4, kwin_x11 and mutter each find their desktop's services (its
    // settings, its shortcuts) on the session bus, as in a session.
    if (wm != WindowManager::openbox) {
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + startBus(deadline));
    }
    // Its own group: ending it ends the helpers it started.
    wm_.emplace(argv, env, -1, Group::own);
    awaitWindowManager(argv[0], true, deadline);
}

void Desktop::awaitWindowManager(const std::string& program, bool frames,
                                 Clock::time_point deadline)
{
    if (!wm_ && !server_) {
        throw std::logic_error("no window manager to wait for");
    }
    Process& wm = wm_ ? *wm_ : *server_;
    frames_ = frames;
    // The toolkit looks for a window manager once, when it starts: wait
    // until this one has announced itself on the root window.
    const Window root = DefaultRootWindow(display_.get());
    const auto announced = [&] {
        const auto check = cardinals(root, "_NET_SUPPORTING_WM_CHECK");
        return !check.empty() && !cardinals(static_cast<Window>(check[0]),
                                            "_NET_SUPPORTING_WM_CHECK")
                                      .empty();
    };
    // One that has ended will not announce itself: say so at once.
    waitUntil([&] { return announced() || !wm.running(); }, deadline);
    if (!announced()) {
        throw std::runtime_error(program + " did not start (" +
                                 describeStatus(wm.wait(0ms)) +
                                 "): " + wm.err());
    }
    // Announced is not yet ready: openbox drops the map requests that come
    // while it is still starting up (loading fonts and theme, which takes
    // longest on a new machine), and such a window is never shown.  Ready
    // once it shows a probe window (a window manager maps it: the server
    // hands it the request) and, if it frames windows, has framed it; ask
    // again until it does.
    const Window probe =
        XCreateSimpleWindow(display_.get(), root, 0, 0, 10, 10, 0, 0, 0);
    bool managing = false;
    while (!managing && Clock::now() < deadline && wm.running()) {
        XMapWindow(display_.get(), probe);
        XSync(display_.get(), False);
        managing = waitFor(
            [&] {
                return frames
                           ? cardinals(probe, "_NET_FRAME_EXTENTS").size() == 4
                           : isViewable(probe);
            },
            500ms);
    }
    XDestroyWindow(display_.get(), probe);
    XSync(display_.get(), False);
    if (!managing) {
        throw std::runtime_error(program + " manages no windows (" +
                                 describeStatus(wm.wait(0ms)) +
                                 "): " + wm.err());
    }
}

std::string Desktop::log()
{
    std::string text;
    if (bus_) {
        text += bus_->err();
    }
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
    bus_.reset();
}

std::vector<std::string> Desktop::clientEnvironment() const
{
    return {"DISPLAY=" + name_, authority_.empty()
                                    ? std::string("XAUTHORITY")
                                    : "XAUTHORITY=" + authority_};
}

void Desktop::killServer()
{
    display_.reset();
    if (server_) {
        server_->stop();
    }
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
    return findWindowIn(DefaultRootWindow(display_.get()), title);
}

Window Desktop::findWindowIn(Window top, const std::string& title) const
{
    const auto childrenOf = [this](Window w) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> found;
        if (XQueryTree(display_.get(), w, &root, &parent, &children, &count) !=
                0 &&
            children != nullptr) {
            found.assign(children, children + count);
            XFree(children);
        }
        return found;
    };
    std::vector<Window> pending = childrenOf(top);
    while (!pending.empty()) {
        const Window w = pending.back();
        pending.pop_back();
        // A frame can bear its client's title too (mutter 44 on draws its
        // frames in a client of its own): the window inside it is the one.
        if (this->title(w) == title) {
            const Window inner = findWindowIn(w, title);
            return inner != None ? inner : w;
        }
        const auto children = childrenOf(w);
        pending.insert(pending.end(), children.begin(), children.end());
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

Geometry Desktop::frameGeometry(Window w) const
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

bool Desktop::keysReach(Window w) const
{
    const Window focused = focus();
    if (focused == w) {
        return true;
    }
    if (focused != PointerRoot || !isViewable(w)) {
        return false;
    }
    Window root = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int buttons = 0;
    XWindowAttributes a{};
    return XQueryPointer(display_.get(), w, &root, &child, &rootX, &rootY, &x,
                         &y, &buttons) != 0 &&
           XGetWindowAttributes(display_.get(), w, &a) != 0 && x >= 0 &&
           y >= 0 && x < a.width && y < a.height;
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

void Desktop::press(unsigned long keysym,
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
    XSync(d, False);
}

void Desktop::release()
{
    for (auto c = held_.rbegin(); c != held_.rend(); ++c) {
        XTestFakeKeyEvent(display_.get(), *c, False, 0);
    }
    held_.clear();
    XSync(display_.get(), False);
}

void Desktop::tap(unsigned long keysym,
                  const std::vector<unsigned long>& modifiers)
{
    press(keysym, modifiers);
    release();
}

void Desktop::keyRepeat(bool on)
{
    XKeyboardControl control{};
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(display_.get(), KBAutoRepeatMode, &control);
    XSync(display_.get(), False);
}

void Desktop::watchKeys(Window w)
{
    XSelectInput(display_.get(), w, KeyPressMask);
    XSync(display_.get(), False);
}

long Desktop::keyPresses(Window w, unsigned long keysym)
{
    Display* d = display_.get();
    XSync(d, False);
    XEvent e{};
    while (XCheckTypedWindowEvent(d, w, KeyPress, &e) != 0) {
        presses_.emplace_back(w, static_cast<unsigned char>(e.xkey.keycode));
    }
    const auto key =
        std::pair{w, static_cast<unsigned char>(XKeysymToKeycode(d, keysym))};
    return std::count(presses_.begin(), presses_.end(), key);
}

Window Desktop::openWindow(int x, int y, int width, int height,
                           Clock::time_point deadline)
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
    XMapWindow(d, w);
    XSync(d, False);
    const bool shown = waitUntil(
        [&] {
            return isViewable(w) &&
                   (!frames_ || cardinals(w, "_NET_FRAME_EXTENTS").size() == 4);
        },
        deadline);
    return shown ? w : 0;
}

void Desktop::raise(Window w)
{
    XRaiseWindow(display_.get(), w);
    XSync(display_.get(), False);
}

Window Desktop::topLevel(Window w) const
{
    for (;;) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_.get(), w, &root, &parent, &children, &count) ==
            0) {
            return None;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            return w;
        }
        w = parent;
    }
}

bool Desktop::isAbove(Window over, Window under) const
{
    const Window a = topLevel(over);
    const Window b = topLevel(under);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_.get(), DefaultRootWindow(display_.get()), &root,
                   &parent, &children, &count) == 0 ||
        children == nullptr) {
        return false;
    }
    const std::vector<Window> stack(children, children + count); // bottom first
    XFree(children);
    const auto ia = std::find(stack.begin(), stack.end(), a);
    const auto ib = std::find(stack.begin(), stack.end(), b);
    return ia != stack.end() && ib != stack.end() && ia > ib;
}

bool Desktop::inheritsCursor(Window w) const
{
    return XTestCompareCursorWithWindow(display_.get(), w, None) != 0;
}

void Desktop::pointAt(Window w)
{
    const Geometry g = clientGeometry(w);
    XTestFakeMotionEvent(display_.get(), DefaultScreen(display_.get()),
                         g.x + (g.width / 2), g.y + (g.height / 2), 0);
    XSync(display_.get(), False);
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

// The X server's time now.  A close button's click carries one: mutter
// takes a request without it for an outdated client's.
Time serverTime(Display* d)
{
    const Window w =
        XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    static const unsigned char nothing[1] = {0};
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nothing, 0);
    XFlush(d);
    XEvent e{};
    const bool seen = waitFor(
        [&] { return XCheckWindowEvent(d, w, PropertyChangeMask, &e) != 0; });
    XDestroyWindow(d, w);
    if (!seen) {
        throw std::runtime_error("the X server did not tell its time");
    }
    return e.xproperty.time;
}

} // namespace

void Desktop::askToClose(Window w)
{
    // Source 2: a pager or other tool acting for the user.
    sendMessage(display_.get(), DefaultRootWindow(display_.get()), w,
                atom(display_.get(), "_NET_CLOSE_WINDOW"),
                {static_cast<long>(serverTime(display_.get())), 2},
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
