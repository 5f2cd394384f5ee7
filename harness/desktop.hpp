// A private X desktop: an X server of its own (never the user's display)
// and the window manager, if any, with the session bus it needs; started
// with a bound, and ended with everything they started.  Clients talk to
// it through an XClient (x_client.hpp) of their own.
#pragma once

#include "harness/folder.hpp"
#include "harness/process.hpp"

#include <optional>
#include <string>
#include <vector>

namespace harness {

// Forces Mesa's software renderer, with at most two rasteriser threads,
// here and in every child started after: every machine draws alike, and
// tests running side by side do not starve each other.
void useSoftwareRenderer();

// What manages the windows.  All but `weston` run on an Xvfb server;
// xfwm4 (Xfce's), kwin (KDE Plasma's kwin_x11) and mutter (GNOME's, in its
// X11 mode) each on a D-Bus session bus of their own.  `weston` is a
// headless Wayland compositor instead, whose Xwayland server is the X
// server, with weston's own X window manager.
enum class WindowManager { none, openbox, xfwm4, kwin, mutter, weston };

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
    int width() const { return width_; }
    int height() const { return height_; }
    // Whether its window manager frames windows and says so with
    // _NET_FRAME_EXTENTS (weston's X window manager frames them silently).
    bool setsFrameExtents() const { return extents_; }
    // What the X server and window manager wrote to stderr so far.
    std::string log();
    // Ends the X server (with SIGTERM, so that it removes its socket), as if
    // the display had gone away under its clients.
    void killServer();

  private:
    // A Wayland compositor that starts an Xwayland of its own and names its
    // X display in its log, after `says`.
    struct Compositor {
        std::string program;
        std::vector<std::string> argv;
        std::string says;
    };

    void makeHome();
    std::vector<std::string> homeEnvironment() const;
    void startXvfb(Clock::time_point deadline);
    void startWindowManager(WindowManager wm, Clock::time_point deadline);
    void startCompositor(const Compositor& compositor,
                         Clock::time_point deadline);
    // Waits until `manager` (the window manager's process, or the
    // compositor's) manages windows, and frames them if `frames`.
    void awaitWindowManager(const std::string& program, Process& manager,
                            bool frames, Clock::time_point deadline);

    int width_, height_;
    std::string name_;
    bool extents_ = false;
    // HOME and the XDG folders of the window manager, so that no user
    // settings reach it and it leaves none behind; made only for one, and
    // removed when the desktop goes, also when it fails to start.
    std::optional<TempFolder> home_;
    std::optional<Process> server_;
    std::optional<Process> wm_;
};

} // namespace harness
