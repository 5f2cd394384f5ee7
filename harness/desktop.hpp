// A private X desktop running: an X server of its own (never the user's
// display) and the window manager, if any, with the session bus it needs;
// started with a bound, and ended with everything they started.  Clients
// talk to it through an XClient (x_client.hpp) of their own.
#pragma once

#include "harness/folder.hpp"
#include "harness/private_display.hpp"
#include "harness/process.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace harness {

// Forces Mesa's software renderer, with at most two rasteriser threads,
// here and in every child started after: every machine draws alike, and
// tests running side by side do not starve each other.
void useSoftwareRenderer();

struct Desktop;

// A desktop of the table (desktops.hpp) running: its X server and what
// manages its windows.  A row's start code builds it from the parts below.
class RunningDesktop {
  public:
    // Up once the X server accepts clients and the window manager, if any,
    // manages windows and has announced itself by the name its row gives;
    // throws, saying why, if that takes past `deadline` or another one
    // announces itself.
    RunningDesktop(const Desktop& desktop, Clock::time_point deadline,
                   int width = 1024, int height = 768);
    ~RunningDesktop();
    RunningDesktop(const RunningDesktop&) = delete;
    RunningDesktop& operator=(const RunningDesktop&) = delete;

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
    // The name its window manager announced itself by (the _NET_WM_NAME of
    // the window that _NET_SUPPORTING_WM_CHECK names), or empty: none.
    const std::string& windowManager() const { return announced_; }
    // What the X server and window manager wrote to stderr so far.
    std::string log();
    // Ends the X server (with SIGTERM, so that it removes its socket), as if
    // the display had gone away under its clients.
    void killServer();

    // The parts a row's start code is made of.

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

    // Xvfb, at the desktop's size.
    void startXvfb(Clock::time_point deadline);
    // An X window manager, `argv`, on the X server started; on a session
    // bus of its own if `bus`.
    void startWindowManager(const std::vector<std::string>& argv, bool bus,
                            Clock::time_point deadline);
    void startCompositor(const Compositor& compositor,
                         Clock::time_point deadline);
    // HOME and the XDG folders of what the desktop runs, made on first use.
    const std::string& folder();
    // The session bus's address, once started.
    const std::string& busAddress() const { return busAddress_; }

  private:
    std::vector<std::string> homeEnvironment();
    // Ends the X server, Xvfb or the compositor, and removes what its
    // display left here.
    void endServer();
    // The bus that the window manager and the services it starts share,
    // in the desktop's runtime folder; its address.
    std::string startBus(Clock::time_point deadline);
    // Starts it once: its process, or nullptr if it has stopped saying
    // anything before it said that it is ready, or, `againIfCrashed`, a
    // signal has ended it by then (see startCompositor).  Throws if it is
    // not ready by `deadline`.
    Process* startedCompositor(const Compositor& compositor,
                               Clock::time_point deadline, bool againIfCrashed);
    // Waits until `manager` (the window manager's process, or the
    // compositor's) manages windows, and frames them if `frames`.
    void awaitWindowManager(const std::string& program, Process& manager,
                            bool frames, Clock::time_point deadline);

    int width_, height_;
    std::string name_;
    std::string authority_;
    std::string busAddress_;
    std::string announced_;
    bool extents_ = false;
    // HOME and the XDG folders of the window manager, so that no user
    // settings reach it and it leaves none behind; made only for one, and
    // removed when the desktop goes, also when it fails to start.
    std::optional<TempFolder> home_;
    std::optional<Process> bus_;
    // The display number and /tmp of a compositor's own X server, where the
    // machine gives it namespaces of its own.
    std::optional<PrivateDisplay> display_;
    // Else, the display numbers that its server picked here.
    std::set<int> picked_;
    std::optional<Process> server_;
    std::optional<Process> wm_;
};

} // namespace harness
