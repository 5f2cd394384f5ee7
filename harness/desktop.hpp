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

// What manages the windows.  The first five run on an Xvfb server; xfwm4
// (Xfce's), kwin (KDE Plasma's kwin_x11) and mutter (GNOME's window manager
// in its X11 mode, without GNOME Shell) each on a D-Bus session bus of
// their own.  The others are headless Wayland compositors instead, each
// with the Xwayland server it starts as the X server and its own X window
// manager in it: weston; GNOME Shell (gnome-shell, its session bus also
// standing in for the system bus, which it asks for logind); and KWin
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
    // The X authority file whose cookie its server asks of clients (GNOME
    // Shell's Xwayland does), or empty.
    const std::string& authority() const { return authority_; }
    // What a client program needs in its environment: DISPLAY, and
    // XAUTHORITY where there is an authority file.
    std::vector<std::string> clientEnvironment() const;
    // What a program started in the desktop's session finds there besides,
    // each where the desktop has one and unset where it has none: its
    // runtime folder (XDG_RUNTIME_DIR), its session bus
    // (DBUS_SESSION_BUS_ADDRESS) and its compositor's Wayland display
    // (WAYLAND_DISPLAY).
    std::vector<std::string> sessionEnvironment() const;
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
        // It takes X clients once its log has this (empty: at once).
        std::string ready;
        // Its Xwayland's authority file, in the runtime folder, starts so
        // (empty: it has none).
        std::string authority;
        // Its X window manager says how it frames with _NET_FRAME_EXTENTS.
        bool extents;
        enum class Bus {
            none,
            session,
            // the session bus standing in for the system bus too
            sessionAndSystem
        } bus;
    };

    void makeHome();
    const std::string& folder() const; // made by makeHome()
    std::vector<std::string> homeEnvironment() const;
    // The bus that the window manager and the services it starts share,
    // in the desktop's runtime folder; its address.
    std::string startBus(Clock::time_point deadline);
    void startXvfb(Clock::time_point deadline);
    void startWindowManager(WindowManager wm, Clock::time_point deadline);
    void startCompositor(const Compositor& compositor,
                         Clock::time_point deadline);
    // Starts it once: its process, or nullptr if it has not said that it
    // is ready by `until`.
    Process* startedCompositor(const Compositor& compositor,
                               Clock::time_point until);
    void startGnomeShell(Clock::time_point deadline);
    void startKwinWayland(Clock::time_point deadline);
    // Waits until `manager` (the window manager's process, or the
    // compositor's) manages windows, and frames them if `frames`.
    void awaitWindowManager(const std::string& program, Process& manager,
                            bool frames, Clock::time_point deadline);

    int width_, height_;
    std::string name_;
    std::string authority_;
    std::string busAddress_;
    bool extents_ = false;
    // HOME and the XDG folders of the window manager, so that no user
    // settings reach it and it leaves none behind; made only for one, and
    // removed when the desktop goes, also when it fails to start.
    std::optional<TempFolder> home_;
    std::optional<Process> bus_;
    std::optional<Process> server_;
    std::optional<Process> wm_;
};

} // namespace harness
