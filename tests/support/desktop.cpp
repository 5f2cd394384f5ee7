/*
 * Runs child programs and a private X display for tests, and reads pictures and window state back
 * from it. A Process puts its child's stdout and stderr on pipes; running() reaps the child, while
 * wait(), out() and err() drain the pipes into strings that only grow. A Desktop starts Xvfb as
 * such a Process, opens one connection that its window queries and key presses share, and can
 * start openbox as a second Process. Images, whether read from a PPM file or captured from a
 * window, hold packed RGB rows with the bottom row first, so the two can be compared directly.
 */
#include "desktop.hpp"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace desktop {

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of zero. A slow condition is not interrupted, so the wait can overrun its limit.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Changes this process's own environment, which children inherit at fork: call it before starting
// the program that is to render in software.
void useSoftwareRenderer()
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
}

// Row 0 is the bottom one. In an image 4 wide, (1, 2) starts at byte (2 * 4 + 1) * 3 = 27. x must
// be below width, as a larger one lands in the next row.
Rgb Image::at(int x, int y) const
{
    const auto* p = &rgb.at((static_cast<std::size_t>(y) * width + x) * 3);
    return {p[0], p[1], p[2]};
}

// Gives an empty Image for a file that is missing, cut short or not an 8-bit P6. A header with #
// comment lines is turned down too, since the numbers are read straight after the magic.
Image readPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int max = 0;
    in >> magic >> width >> height >> max;
    // Exactly one whitespace byte parts the header from the pixels. Skipping whitespace in general
    // would eat pixel bytes that happen to look like it.
    in.get();
    if (!in || magic != "P6" || max != 255 || width <= 0 || height <= 0) {
        return {};
    }
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // With 2 rows of 3 pixels, a row is 9 bytes: the first read fills bytes 9 to 17, the second 0
    // to 8.
    for (int y = height - 1; y >= 0; --y) { // PPM runs top to bottom
        in.read(reinterpret_cast<char*>(&image.rgb[y * row]),
                static_cast<std::streamsize>(row));
    }
    // A short read sets the stream's fail state, so a file still being written comes back empty,
    // not half filled.
    return in ? image : Image{};
}

// ---- Process ---------------------------------------------------------------

namespace {

// Starts argv with the extra environment; the child's fd 3 is `passFd`.
pid_t spawn(const std::vector<std::string>& argv,
            const std::vector<std::string>& env, int outFd, int errFd,
            int passFd)
{
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // Never outlive the test that started us, even if it crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // putenv keeps the pointer and does not copy; the strings live in the child's copy of memory
    // until exec replaces it.
    for (const auto& kv : env) {
        putenv(const_cast<char*>(kv.c_str()));
    }
    // The pipe ends are close-on-exec, but the copies dup2 makes are not, so the new program keeps
    // just these.
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    if (passFd >= 0) {
        dup2(passFd, 3);
    }
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    // The extra null element ends the list, as execvp requires.
    std::vector<char*> args(argv.size() + 1, nullptr);
    std::transform(
        argv.begin(), argv.end(), args.begin(),
        [](const std::string& a) { return const_cast<char*>(a.c_str()); });
    execvp(args[0], args.data());
    // Reached only if execvp failed. _exit leaves out the exit handlers and unflushed output
    // copied from the test; the caller sees a program that could not be run as exit status 127.
    _exit(127);
}

void readAll(int fd, std::string& into)
{
    char buffer[4096];
    ssize_t n;
    // Ends at end of file and also when a non-blocking pipe is empty for now, so it takes what is
    // there without waiting for more.
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

Process::Process(const std::vector<std::string>& argv,
                 const std::vector<std::string>& env)
    : Process(argv, env, -1)
{
}

Process::Process(const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, int passFd)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = spawn(argv, env, outPipe[1], errPipe[1], passFd);
    // The child has its own copies. While the parent held these open, the read ends could never
    // report end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    // Only the read ends become non-blocking; the child's writes still block when a pipe is full.
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
    fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

// SIGKILL cannot be caught, and the wait after it reaps the child so that no zombie stays behind.
Process::~Process()
{
    if (running()) {
        kill(SIGKILL);
        wait(5s);
    }
    close(outFd_);
    close(errFd_);
}

void Process::drain()
{
    readAll(outFd_, out_);
    readAll(errFd_, err_);
}

// Reaps the child once it has ended and keeps the raw wait status: on Linux, exit status 2 is
// stored as 512, to be taken apart with WIFEXITED and WEXITSTATUS. Later calls answer from
// status_, as the pid may by then belong to another process.
bool Process::running()
{
    if (status_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

// Drains on every poll, because a child that fills a pipe blocks in its write and would never end.
// Empty if the limit passes first; the child is then left running.
std::optional<int> Process::wait(std::chrono::milliseconds limit)
{
    waitFor(
        [this] {
            drain();
            return !running();
        },
        limit);
    // Picks up what the child wrote between the last drain and its end.
    drain();
    return status_;
}

void Process::kill(int signal)
{
    // A child not yet reaped keeps its pid, so the signal cannot hit a stranger that was given the
    // same number.
    if (running()) {
        ::kill(pid_, signal);
    }
}

// Everything written so far, not just what is new since the last call.
std::string Process::out()
{
    drain();
    return out_;
}

std::string Process::err()
{
    drain();
    return err_;
}

// ---- Desktop ---------------------------------------------------------------

namespace {

// Windows vanish under the tests' feet (the program quits); that is no error.
int ignoreXErrors(Display* /*display*/, XErrorEvent* /*event*/) { return 0; }

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

} // namespace

Desktop::Desktop(Wm wm, int width, int height) : width_(width), height_(height)
{
    // Xvfb picks a free display number and writes it to fd 3 once it is ready.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3",
                                             "-screen", "0", screen,
                                             "-nolisten", "tcp"},
                    std::vector<std::string>{}, ready[1]);
    // With our copy closed, the read below gets end of file if Xvfb dies before it writes its
    // number, and the loop stops early.
    close(ready[1]);

    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos && Clock::now() < end) {
        // Waits in slices of 100 ms so that the time limit is looked at even if nothing arrives.
        if (poll(&p, 1, 100) > 0) {
            char c;
            if (read(ready[0], &c, 1) != 1) {
                break;
            }
            number += c;
        }
    }
    close(ready[0]);
    if (number.find('\n') == std::string::npos) {
        throw std::runtime_error("Xvfb did not start: " + server_->err());
    }
    // The loop stops at the newline, so that is the last character: "99\n" becomes ":99".
    number.pop_back();
    name_ = ":" + number;

    // Xlib's default handler ends the whole process on a protocol error. This setting holds for
    // the process, not for one connection.
    XSetErrorHandler(ignoreXErrors);
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open " + name_);
    }

    if (wm == Wm::openbox) {
        wm_.emplace(std::vector<std::string>{"openbox", "--sm-disable"},
                    std::vector<std::string>{"DISPLAY=" + name_});
        // The toolkit looks for a window manager once, when it starts: wait
        // until openbox has announced itself on the root window.
        const Window root = DefaultRootWindow(display_);
        const bool announced = waitFor(
            [&] {
                // The root's property holds the id of a window that must carry the same property
                // itself; only both together count as announced.
                const auto check = cardinals(root, "_NET_SUPPORTING_WM_CHECK");
                return !check.empty() &&
                       !cardinals(static_cast<Window>(check[0]),
                                  "_NET_SUPPORTING_WM_CHECK")
                            .empty();
            },
            std::chrono::seconds(10));
        if (!announced) {
            throw std::runtime_error("openbox did not start: " + wm_->err());
        }
        // Announced is not yet ready: openbox drops the map requests that
        // come while it is still starting up (loading fonts and theme, which
        // takes longest on a new machine), and such a window is never shown.
        // Ready once it frames a probe window; ask again until it does.
        const Window probe =
            XCreateSimpleWindow(display_, root, 0, 0, 10, 10, 0, 0, 0);
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        bool managing = false;
        while (!managing && Clock::now() < giveUp) {
            XMapWindow(display_, probe);
            XSync(display_, False);
            managing = waitFor(
                [&] {
                    // The window manager sets this property, four widths, on windows it handles;
                    // the probe has it only once openbox has taken it on.
                    return cardinals(probe, "_NET_FRAME_EXTENTS").size() == 4;
                },
                500ms);
        }
        // Done before the result is looked at, so the probe goes away on failure too.
        XDestroyWindow(display_, probe);
        XSync(display_, False);
        if (!managing) {
            throw std::runtime_error(std::string("openbox manages no windows") +
                                     (wm_->running() ? "" : " (it has ended)") +
                                     ": " + wm_->err());
        }
    }
}

std::string Desktop::windowManagerLog()
{
    return wm_ ? wm_->err() : std::string();
}

// The order matters: the window manager goes while its server still runs, and our connection
// closes before the server does, since Xlib ends the process when it loses a connection.
Desktop::~Desktop()
{
    wm_.reset();
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    server_.reset();
}

// Closes our own connection first, for the reason the destructor does, and nulls it so that the
// destructor does not close it again. The window queries need the connection and must not be
// called afterwards.
void Desktop::killServer()
{
    XCloseDisplay(display_);
    display_ = nullptr;
    server_->kill(SIGKILL);
    server_->wait(5s);
}

// Reads up to 64 values of a 32-bit property of whatever type, so atoms and window ids come back
// as well as numbers. Empty if the property is absent or has another format.
std::vector<long> Desktop::cardinals(Window w, const char* property) const
{
    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_, w, atom(display_, property), 0, 64, False,
                           AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            // Xlib hands out 32-bit items as an array of long, even where long has 64 bits.
            const auto* longs = reinterpret_cast<long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

// Searches the whole tree, not just the root's children, because a window manager puts client
// windows inside its frames. The title must match exactly; a window that vanishes during the
// search is passed over.
Window Desktop::findWindow(const std::string& title) const
{
    XSync(display_, False);
    std::vector<Window> pending{DefaultRootWindow(display_)};
    while (!pending.empty()) {
        const Window w = pending.back();
        pending.pop_back();
        char* windowName = nullptr;
        if (XFetchName(display_, w, &windowName) != 0 &&
            windowName != nullptr) {
            const bool match = title == windowName;
            XFree(windowName);
            if (match) {
                return w;
            }
        }
        Window root;
        Window parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, w, &root, &parent, &children, &count) != 0 &&
            children != nullptr) {
            pending.insert(pending.end(), children, children + count);
            XFree(children);
        }
    }
    return None;
}

Geometry Desktop::clientGeometry(Window w) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    int x = 0;
    int y = 0;
    Window child;
    // The attributes give a position relative to the parent, which may be a frame; this gives the
    // one on the screen.
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x,
                          &y, &child);
    return {x, y, a.width, a.height};
}

std::pair<int, int> Desktop::framePosition(Window w) const
{
    const Geometry g = clientGeometry(w);
    const auto extents = cardinals(w, "_NET_FRAME_EXTENTS"); // l, r, t, b
    if (extents.size() != 4) {
        return {g.x, g.y};
    }
    // A client at (101, 120) with extents 1, 1, 20, 5 has its frame at (100, 100).
    return {g.x - static_cast<int>(extents[0]),
            g.y - static_cast<int>(extents[2])};
}

bool Desktop::isFullscreen(Window w) const
{
    const auto states = cardinals(w, "_NET_WM_STATE");
    const auto full =
        static_cast<long>(atom(display_, "_NET_WM_STATE_FULLSCREEN"));
    // The property lists the atoms of the states now in force, so full screen may stand beside
    // others.
    return std::find(states.begin(), states.end(), full) != states.end();
}

GlVisual Desktop::glVisual(Window w) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    XVisualInfo want{};
    want.visualid = XVisualIDFromVisual(a.visual);
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display_, VisualIDMask, &want, &count);
    GlVisual visual{false, false};
    if (info != nullptr) {
        int rgba = 0;
        int doubleBuffered = 0;
        glXGetConfig(display_, info, GLX_RGBA, &rgba);
        glXGetConfig(display_, info, GLX_DOUBLEBUFFER, &doubleBuffered);
        visual = {rgba != 0, doubleBuffered != 0};
        XFree(info);
    }
    return visual;
}

// May also be None or PointerRoot, which are not windows.
Window Desktop::focus() const
{
    Window w = None;
    int revert = 0;
    XGetInputFocus(display_, &w, &revert);
    return w;
}

Image Desktop::capture(Window w) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    // XGetImage fails with an error on a window that is not viewable.
    if (a.map_state != IsViewable) {
        return {};
    }
    const Geometry g = clientGeometry(w);
    XImage* shot =
        XGetImage(display_, w, 0, 0, g.width, g.height, AllPlanes, ZPixmap);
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
            // Relies on the 24-bit screen the constructor asks for, with red in the top byte:
            // 0xFF8000 gives 255, 128, 0.
            image.rgb.push_back(static_cast<std::uint8_t>(p >> 16));
            image.rgb.push_back(static_cast<std::uint8_t>(p >> 8));
            image.rgb.push_back(static_cast<std::uint8_t>(p));
        }
    }
    XDestroyImage(shot);
    return image;
}

// The keys go through the server as real ones do, to whichever window has the focus. A keysym only
// picks a key, so a capital letter needs Shift among the modifiers.
void Desktop::tap(unsigned long keysym, std::vector<unsigned long> modifiers)
{
    auto key = [this](unsigned long sym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym),
                          down ? True : False, 0);
    };
    for (const auto m : modifiers) {
        key(m, true);
    }
    key(keysym, true);
    key(keysym, false);
    // Released in reverse order, as nested presses, so none stays held for the next tap.
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
        key(*m, false);
    }
    XSync(display_, False);
}

void Desktop::moveResize(Window w, int x, int y, int width, int height)
{
    XMoveResizeWindow(display_, w, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    // The server has the request by now, but a window manager may still have to act on it: wait
    // for the new geometry before relying on it.
    XSync(display_, False);
}

} // namespace desktop
