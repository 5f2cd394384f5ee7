// A private X desktop: an X server of its own (never the user's display),
// an optional window manager, and the Xlib calls that look at a window, type
// at it and move it as a user would.
#pragma once

#include "harness/folder.hpp"
#include "harness/image.hpp"
#include "harness/process.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Xlib's own header is kept out of the tests: its macros (None, Bool, ...)
// clash with GoogleTest's names.
struct _XDisplay; // NOLINT(bugprone-reserved-identifier): Xlib's own name

namespace harness {

using Window = unsigned long; // Xlib's window id
using Display = _XDisplay;

// Forces Mesa's software renderer, with at most two rasteriser threads,
// here and in every child started after: every machine draws alike, and
// tests running side by side do not starve each other.
void useSoftwareRenderer();

struct Geometry {
    int x, y, width, height;
    bool operator==(const Geometry& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// What the window's OpenGL visual offers.
struct GlVisual {
    bool rgba;
    bool doubleBuffered;
};

// What manages the windows.  The first five run on an Xvfb server; xfwm4
// (Xfce's), kwin (KDE Plasma's kwin_x11) and mutter (GNOME's window manager
// in its X11 mode, without GNOME Shell) each on a D-Bus session bus of
// their own.  The others are headless Wayland compositors instead, each
// with the Xwayland server it starts as the X server and its own X window
// manager in it: weston; GNOME Shell (gnome-shell, its session bus also
// standing in for the system bus, which it looks for); and KWin
// (kwin_wayland, KDE Plasma's compositor, on a session bus).
enum class WindowManager {
    none,
    openbox,
    xfwm4,
    kwin,
    mutter,
    weston,
    gnomeShell,
    kwinWayland
};

// Thrown by any call of a Desktop once its X server has gone away.
struct XConnectionLost : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Desktop {
  public:
    // Up once the X server accepts clients and the window manager, if any,
    // manages windows; throws, saying why, if that takes past `deadline`.
    Desktop(WindowManager wm, Clock::time_point deadline, int width = 1024,
            int height = 768);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    const std::string& name() const { return name_; } // e.g. ":12"
    // What an X client of this desktop needs in its environment: DISPLAY,
    // and XAUTHORITY where the server asks for a cookie (GNOME Shell's).
    std::vector<std::string> clientEnvironment() const;
    int width() const { return width_; }
    int height() const { return height_; }
    // What the X server and window manager wrote to stderr so far.
    std::string log();
    // Ends the X server (with SIGTERM, so that it removes its socket), as if
    // the display had gone away under its clients.
    void killServer();

    // The top-level client window titled `title`, or 0.
    Window findWindow(const std::string& title) const;
    std::string title(Window w) const;
    // Inner area of `w` in root coordinates.
    Geometry clientGeometry(Window w) const;
    // Outer area of the frame the window manager put round `w`, in root
    // coordinates (the inner area where nothing frames `w`).
    Geometry frameGeometry(Window w) const;
    bool isFullscreen(Window w) const;
    bool isViewable(Window w) const;
    GlVisual glVisual(Window w) const;
    Window focus() const;
    // Whether typed keys go to `w`: it has the focus, or the focus follows
    // the pointer (no window manager, or a compositor with no seat to give
    // the focus) and the pointer is over `w`.
    bool keysReach(Window w) const;
    Image capture(Window w) const; // empty while `w` is not on screen

    // Keys through XTest, as a user presses them.  `press` holds the
    // modifiers down, then the key; `release` lets go of all that is held,
    // the key first.  A key held down repeats while key repeat is on: the
    // X server sends a release and a press again for each repeat.
    void press(unsigned long keysym,
               const std::vector<unsigned long>& modifiers =
                   std::vector<unsigned long>{});
    void release();
    // Presses and releases a key at once, with modifiers held.
    void tap(unsigned long keysym, const std::vector<unsigned long>& modifiers =
                                       std::vector<unsigned long>{});
    // Key repeat for every keyboard of the server (Xvfb's is on: 660 ms
    // after the press, then 25 times a second).
    void keyRepeat(bool on);
    // From now on this client sees the key presses that reach `w`, as the
    // program that owns it does (many clients may select a window's key
    // presses, and each gets them all).
    void watchKeys(Window w);
    // How many presses of `keysym` have reached `w` since watchKeys(w).
    long keyPresses(Window w, unsigned long keysym);

    // Opens a plain window of the desktop's own, as another program of the
    // user's would, and waits until it is shown (and framed, where a window
    // manager frames windows); 0 if it is not by `deadline`.
    Window openWindow(int x, int y, int width, int height,
                      Clock::time_point deadline);
    // Raises `w` over the other windows, as a click on its frame does.
    void raise(Window w);
    // Whether `over` (with its frame) is stacked above `under`.
    bool isAbove(Window over, Window under) const;
    // Whether `w` shows the pointer's cursor of the window it is in (has
    // no cursor of its own).
    bool inheritsCursor(Window w) const;
    // Moves the pointer to the middle of `w`, as a user does to type at a
    // window where the focus follows the pointer.
    void pointAt(Window w);
    // Moves and resizes `w` the way a user dragging its frame would.
    void moveResize(Window w, int x, int y, int width, int height);
    // Asks the window manager to close `w`, as its close button does.
    void askToClose(Window w);
    // Sends `w` the toolkit's WM_DELETE_WINDOW message directly, as a
    // window manager does when asked to close it.
    void sendDeleteWindow(Window w);

  private:
    void makeHome();
    std::vector<std::string> homeEnvironment() const;
    void startXvfb(Clock::time_point deadline);
    // The bus that the window manager and the services it starts share,
    // in the desktop's runtime folder; its address.
    std::string startBus(Clock::time_point deadline);
    // Starts a Wayland compositor as the server, and waits for its log to
    // name the X display of its Xwayland after `line`.
    void startCompositor(const std::vector<std::string>& argv,
                         std::vector<std::string> env, const std::string& line,
                         Clock::time_point deadline);
    void startWeston(Clock::time_point deadline);
    void startGnomeShell(Clock::time_point deadline);
    // Starts it once, with a bus of its own (its address in `bus`); false
    // if it has not said that it started by `until`.
    bool startedGnomeShell(std::string& bus, Clock::time_point until);
    void startKwinWayland(Clock::time_point deadline);
    void openDisplay();
    void startWindowManager(WindowManager wm, Clock::time_point deadline);
    void awaitWindowManager(const std::string& program, bool frames,
                            Clock::time_point deadline);
    // The first window below `top` titled `title`, or 0.
    Window findWindowIn(Window top, const std::string& title) const;
    std::vector<long> cardinals(Window w, const char* property) const;
    // The child of the root window that holds `w` (its frame, or itself).
    Window topLevel(Window w) const;

    int width_, height_;
    std::string name_;
    std::string authority_; // the X authority file, where there is one
    bool frames_ = false;   // the window manager frames windows
    // HOME and the XDG folders of the window manager, so that no user
    // settings reach it and it leaves none behind; made only for one, and
    // removed when the desktop goes, also when it fails to start.
    std::optional<TempFolder> home_;
    std::optional<Process> bus_;
    std::optional<Process> server_;
    std::optional<Process> wm_;
    bool lost_ = false; // the connection to the X server
    std::unique_ptr<Display, int (*)(Display*)> display_;
    std::vector<unsigned char> held_; // key codes pressed, in order
    std::vector<std::pair<Window, unsigned char>> presses_; // seen so far
};

} // namespace harness
