#include "harness/desktops.hpp"

#include "harness/process.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace harness {

namespace {

using Bus = RunningDesktop::Compositor::Bus;

// Where mutter 48 (Debian 13's, GNOME Shell 48's too) differs.
const char* const mutter48 =
    "after F1 twice, now and then under Debian 13's mutter 48, the frame "
    "500 × 500 instead: mutter 48 may apply the program's resize before its "
    "frames client has put the title bar back";

// The start code of the desktops whose start is more than one call.

void startGnomeShell(RunningDesktop& d, Clock::time_point deadline)
{
    // Its X display takes clients once it has started.  (It asks logind on
    // the system bus for its session where a machine has systemd, as this
    // one says it has in /run/systemd/seats: the session bus stands in,
    // with no logind on it.)
    d.startCompositor(
        {"gnome-shell",
         {"gnome-shell", "--wayland", "--headless", "--virtual-monitor",
          std::to_string(d.width()) + "x" + std::to_string(d.height())},
         "Using public X11 display :",
         "GNOME Shell started",
         ".mutter-Xwaylandauth.",
         true,
         RunningDesktop::Compositor::Bus::sessionAndSystem},
        deadline);
    // It starts in its overview, which keeps the focus from new windows: a
    // user leaves it first (with Esc, or a click on the desktop).
    Process leave({"dbus-send", "--session", "--print-reply",
                   "--dest=org.gnome.Shell", "/org/gnome/Shell",
                   "org.freedesktop.DBus.Properties.Set",
                   "string:org.gnome.Shell", "string:OverviewActive",
                   "variant:boolean:false"},
                  {"DBUS_SESSION_BUS_ADDRESS=" + d.busAddress()});
    const auto left =
        leave.wait(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - Clock::now()));
    if (describeStatus(left) != "exited with status 0") {
        throw std::runtime_error("GNOME Shell's overview stays (dbus-send " +
                                 describeStatus(left) + ": " + leave.err() +
                                 "): " + d.log());
    }
}

// KWin with `outputs` virtual monitors of the desktop's size, side by side.
void startKwinWayland(RunningDesktop& d, Clock::time_point deadline,
                      int outputs)
{
    // Debian's kwin_wayland carries a file capability (cap_sys_resource in
    // KWin 5, cap_sys_nice in KWin 6) that a container's bounding set may
    // lack, and then it cannot be run at all; a copy has none.  The copy
    // keeps the name: KWin finds its Qt platform plugin by it.
    std::string installed;
    for (const char* dir : {"/usr/local/bin", "/usr/bin"}) {
        if (installed.empty() &&
            std::filesystem::exists(std::string(dir) + "/kwin_wayland")) {
            installed = std::string(dir) + "/kwin_wayland";
        }
    }
    if (installed.empty()) {
        throw std::runtime_error("kwin_wayland is not installed");
    }
    const std::string bin = d.folder() + "/bin";
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(installed, bin + "/kwin_wayland");
    // KWin 6 opens Xwayland's socket only in a socket folder that is there
    // already (X servers make it; a fresh machine has none yet).
    const std::filesystem::path sockets = "/tmp/.X11-unix";
    if (!std::filesystem::exists(sockets)) {
        std::filesystem::create_directory(sockets);
        std::filesystem::permissions(sockets,
                                     std::filesystem::perms::all |
                                         std::filesystem::perms::sticky_bit);
    }
    // KWin does not say which X display its Xwayland has; the programs it
    // starts once Xwayland is up find it in DISPLAY: this one says it.
    d.startCompositor(
        {"kwin_wayland",
         {bin + "/kwin_wayland", "--virtual", "--xwayland", "--width",
          std::to_string(d.width()), "--height", std::to_string(d.height()),
          "--output-count", std::to_string(outputs),
          "sh -c 'echo Xwayland on $DISPLAY >&2'"},
         "Xwayland on :",
         "",
         "",
         true,
         RunningDesktop::Compositor::Bus::session},
        deadline);
}

} // namespace

const std::vector<Desktop> desktops = {
    {.name = "NoWindowManager",
     .start = [](RunningDesktop& d,
                 Clock::time_point deadline) { d.startXvfb(deadline); },
     .announces = "",
     .apt = "",
     .dnf = "",
     .quick = true,
     .desktop = "none",
     .runAs = "bare Xvfb",
     .brief = "no window manager",
     .place = Place::inside,
     .exactFullScreen = false,
     .closeThroughWm = false,
     .session = {.session = false}},
    {.name = "Openbox",
     .start =
         [](RunningDesktop& d, Clock::time_point deadline) {
             d.startXvfb(deadline);
             d.startWindowManager({"openbox", "--sm-disable"}, false, deadline);
         },
     .announces = "Openbox",
     .apt = "openbox",
     .dnf = "openbox",
     .quick = true,
     .desktop = "Openbox",
     .runAs = "openbox",
     .brief = "openbox",
     .place = Place::frame,
     .kept = {.altEsc = "openbox's `A-Escape`, which lowers it"},
     .session = {.desktopSession = "openbox"}},
    {.name = "Xfwm4",
     .start =
         [](RunningDesktop& d, Clock::time_point deadline) {
             d.startXvfb(deadline);
             d.startWindowManager({"xfwm4", "--sm-client-disable"}, true,
                                  deadline);
         },
     .announces = "Xfwm4",
     .apt = "xfwm4 dbus-daemon",
     .dnf = "xfwm4 dbus-daemon",
     .desktop = "Xfce's xfwm4",
     .runAs = "xfwm4 4.18, compositing",
     .brief = "Xfce's xfwm4",
     .place = Place::frame,
     .kept = {.ctrl = "xfwm4's `workspace_1_key`"},
     .session = {.currentDesktop = "XFCE", .desktopSession = "xfce"}},
    {.name = "KWinX11",
     .start =
         [](RunningDesktop& d, Clock::time_point deadline) {
             d.startXvfb(deadline);
             d.startWindowManager({"kwin_x11"}, true, deadline);
         },
     .announces = "KWin",
     .apt = "kwin-x11 kwin-style-breeze dbus-daemon",
     .dnf = "kwin-x11 plasma-breeze dbus-daemon",
     .desktop = "KDE Plasma's KWin (X11), without plasmashell",
     .runAs = "kwin_x11 5.27, Breeze",
     .brief = "KDE Plasma's KWin",
     .place = Place::frame,
     .kept = {.ctrl = "KWin 5's \"Switch to Desktop 1\"; Debian 13's KWin 6 "
                      "lets it through"},
     .session = {.currentDesktop = "KDE", .desktopSession = "plasma"}},
    {.name = "MutterX11",
     .start =
         [](RunningDesktop& d, Clock::time_point deadline) {
             d.startXvfb(deadline);
             d.startWindowManager(
                 {"mutter", "--x11", "--replace", "--sm-disable"}, true,
                 deadline);
         },
     .announces = "Mutter",
     .apt = "mutter dbus-daemon",
     .dnf = "mutter dbus-daemon",
     .desktop = "GNOME's mutter (X11), without GNOME Shell",
     .runAs = "mutter 43 `--x11`",
     .brief = "GNOME's mutter",
     .place = Place::frameMaySize,
     .placeNote = mutter48,
     .kept = {.altEsc = "mutter's `cycle-windows`"},
     .session = {.currentDesktop = "GNOME", .desktopSession = "gnome-xorg"}},
    {.name = "XwaylandOnWeston",
     // Headless: no screen, no input devices, nothing drawn.  It opens an
     // X display for Xwayland, which it starts on the first client.  Its X
     // window manager frames windows but sets no _NET_FRAME_EXTENTS.
     .start =
         [](RunningDesktop& d, Clock::time_point deadline) {
             d.startCompositor({"weston",
                                {"weston", "--backend=headless-backend.so",
                                 "--xwayland", "--no-config", "--idle-time=0",
                                 "--width=" + std::to_string(d.width()),
                                 "--height=" + std::to_string(d.height())},
                                "xserver listening on display :",
                                "",
                                "",
                                false,
                                Bus::none},
                               deadline);
         },
     .announces = "Weston WM",
     .apt = "weston xwayland",
     .dnf = "weston xorg-x11-server-Xwayland",
     .desktop = "weston (Wayland)",
     .runAs = "Xwayland 22.1 under a headless weston 10",
     .brief = "weston",
     .place = Place::compositor,
     // Measured under weston 10 (Debian 12's): its X window manager gives
     // back the place from before full screen less its frame's margin, and
     // ignores the program's glutPositionWindow on a window it has mapped.
     // Weston 14 (Debian 13's) gives back the place itself.
     .drift = {.x = -32, .y = -32, .until = 14, .program = "weston"},
     .driftBy = "weston 10's",
     .closeThroughWm = false,
     .onXwayland = true,
     .session = {.desktopSession = "weston"}},
    {.name = "GnomeShellWayland",
     .start = startGnomeShell,
     .announces = "GNOME Shell",
     // dbus-send (dbus-bin) leaves its overview.
     .apt = "gnome-shell xwayland dbus-daemon dbus-bin",
     .dnf = "gnome-shell xorg-x11-server-Xwayland dbus-daemon",
     .desktop = "GNOME Shell (Wayland), without gnome-session",
     .runAs = "Xwayland 22.1 under gnome-shell 43 `--wayland --headless`, "
              "its overview left",
     .brief = "GNOME Shell",
     .place = Place::frameMaySize,
     .placeNote = mutter48,
     .onXwayland = true,
     .everyCheck = false,
     .session = {.currentDesktop = "GNOME", .desktopSession = "gnome"}},
    {.name = "KWinWayland",
     .start =
         [](RunningDesktop& d, Clock::time_point deadline) {
             startKwinWayland(d, deadline, 1);
         },
     .announces = "KWin",
     .apt = "kwin-wayland xwayland dbus-daemon",
     .dnf = "kwin-wayland xorg-x11-server-Xwayland dbus-daemon",
     .desktop = "KDE Plasma's KWin (Wayland), without plasmashell",
     .runAs = "Xwayland 22.1 under kwin_wayland 5.27 `--virtual --xwayland`, "
              "Breeze",
     .brief = "KDE Plasma's KWin",
     .place = Place::frame,
     .onXwayland = true,
     .everyCheck = false,
     .session = {.currentDesktop = "KDE", .desktopSession = "plasmawayland"}},
    {.name = "KWinWaylandTwoMonitors",
     .start =
         [](RunningDesktop& d, Clock::time_point deadline) {
             startKwinWayland(d, deadline, 2);
         },
     .announces = "KWin",
     .apt = "kwin-wayland xwayland dbus-daemon",
     .dnf = "kwin-wayland xorg-x11-server-Xwayland dbus-daemon",
     .desktop = "KDE Plasma's KWin (Wayland) on two monitors side by side, "
                "the window moved to the right one",
     .runAs = "Xwayland 22.1 under kwin_wayland 5.27 `--virtual --xwayland "
              "--output-count 2`, Breeze",
     .brief = "KDE Plasma's KWin",
     .place = Place::frame,
     .placeNote = "on the left monitor, from either",
     .onXwayland = true,
     .everyCheck = false,
     .session = {.currentDesktop = "KDE", .desktopSession = "plasmawayland"},
     .monitors = 2},
};

const Desktop& desktop(const std::string& name)
{
    const auto found =
        std::find_if(desktops.begin(), desktops.end(),
                     [&](const Desktop& d) { return name == d.name; });
    if (found == desktops.end()) {
        throw std::invalid_argument("no desktop named " + name);
    }
    return *found;
}

namespace {

std::string placeCell(const Desktop& e)
{
    std::string cell = "500 × 500";
    switch (e.place) {
    case Place::frame:
    case Place::frameMaySize:
        cell += ", frame at (50, 50)";
        break;
    case Place::inside:
        cell += " at (50, 50)";
        break;
    case Place::compositor:
        cell += ", where the compositor puts it";
        if (e.drift.x != 0 || e.drift.y != 0) {
            cell += "; each F1 twice, there and back, moves it by (" +
                    std::to_string(e.drift.x) + ", " +
                    std::to_string(e.drift.y) + "): " + e.driftBy + " drift";
            if (e.drift.until != 0) {
                cell += "; " + std::string(e.drift.program) + " " +
                        std::to_string(e.drift.until) +
                        " and later keep the place";
            }
        }
        break;
    }
    if (!e.exactFullScreen) {
        cell += "; after a resize, that size";
    }
    if (e.placeNote != nullptr) {
        cell += std::string("; ") + e.placeNote;
    }
    return cell;
}

std::string fullScreenCell(const Desktop& e)
{
    if (e.monitors > 1) {
        return "exactly the monitor the window is on";
    }
    if (e.exactFullScreen) {
        return "exactly the screen";
    }
    return "the toolkit's fallback (see [Troubleshooting](#troubleshooting))";
}

std::string keptCell(const Desktop& e)
{
    std::string cell;
    for (const auto& [keys, by] : {std::pair{"Shift+F1", e.kept.shift},
                                   {"Ctrl+F1", e.kept.ctrl},
                                   {"Alt+F1", e.kept.alt},
                                   {"Alt+Esc", e.kept.altEsc}}) {
        if (by != nullptr) {
            cell +=
                std::string(cell.empty() ? "" : ", ") + keys + " (" + by + ")";
        }
    }
    if (cell.empty()) {
        cell = "nothing";
    }
    if (e.onXwayland) {
        cell += " seen: keys typed through XTest reach Xwayland past the "
                "compositor's shortcuts";
    }
    return cell;
}

} // namespace

std::string testedOnTable()
{
    std::string table =
        "| Desktop | Run as | At start, and after F1 twice | F1 "
        "| Keeps for itself | Closed by | Checks |\n"
        "|---|---|---|---|---|---|---|\n";
    for (const Desktop& e : desktops) {
        const std::string cells[] = {
            e.desktop,
            e.runAs,
            placeCell(e),
            fullScreenCell(e),
            keptCell(e),
            e.closeThroughWm ? "`_NET_CLOSE_WINDOW`" : "`WM_DELETE_WINDOW`",
            e.everyCheck ? "all" : "what the desktop decides"};
        for (const std::string& cell : cells) {
            table += "| " + cell + " ";
        }
        table += "|\n";
    }
    return table;
}

std::string desktopsInBrief()
{
    // "a, b and c"
    const auto listed = [](const std::vector<std::string>& names) {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) {
                text += i + 1 == names.size() ? " and " : ", ";
            }
            text += names[i];
        }
        return text;
    };
    std::vector<std::string> bare;
    std::vector<std::string> managed;
    std::vector<std::string> compositors;
    std::vector<std::string> monitors;
    for (const Desktop& d : desktops) {
        if (d.monitors > 1) {
            monitors.emplace_back(d.brief);
        } else if (d.onXwayland) {
            compositors.emplace_back(d.brief);
        } else if (*d.announces == '\0') {
            bare.emplace_back(d.brief);
        } else {
            managed.emplace_back(d.brief);
        }
    }
    return "on X with " + listed(bare) + " and under " + listed(managed) +
           "; on Xwayland under " + listed(compositors) +
           " as Wayland compositors; and on two monitors side by side under " +
           listed(monitors);
}

} // namespace harness
