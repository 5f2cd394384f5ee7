#include "harness/desktops.hpp"

namespace harness {

namespace {

// Where mutter 48 (Debian 13's, GNOME Shell 48's too) differs.
const char* const mutter48 =
    "after F1 twice, now and then under Debian 13's mutter 48, the frame "
    "500 × 500 instead: mutter 48 may apply the program's resize before its "
    "frames client has put the title bar back";

} // namespace

const std::vector<Environment> environments = {
    {"NoWindowManager", WindowManager::none, "none", "bare Xvfb", Place::inside,
     nullptr, false, false, Kept{}, false, true,
     SessionNames{false, nullptr, nullptr}},
    {"Openbox", WindowManager::openbox, "Openbox", "openbox", Place::frame,
     nullptr, true, true,
     Kept{nullptr, nullptr, nullptr, "openbox's `A-Escape`, which lowers it"},
     false, true, SessionNames{true, nullptr, "openbox"}},
    {"Xfwm4", WindowManager::xfwm4, "Xfce's xfwm4", "xfwm4 4.18, compositing",
     Place::frame, nullptr, true, true,
     Kept{nullptr, "xfwm4's `workspace_1_key`", nullptr}, false, true,
     SessionNames{true, "XFCE", "xfce"}},
    {"KWinX11", WindowManager::kwin,
     "KDE Plasma's KWin (X11), without plasmashell", "kwin_x11 5.27, Breeze",
     Place::frame, nullptr, true, true,
     Kept{nullptr,
          "KWin 5's \"Switch to Desktop 1\"; Debian 13's KWin 6 lets it "
          "through",
          nullptr},
     false, true, SessionNames{true, "KDE", "plasma"}},
    {"MutterX11", WindowManager::mutter,
     "GNOME's mutter (X11), without GNOME Shell", "mutter 43 `--x11`",
     Place::frameMaySize, mutter48, true, true,
     Kept{nullptr, nullptr, nullptr, "mutter's `cycle-windows`"}, false, true,
     SessionNames{true, "GNOME", "gnome-xorg"}},
    {"XwaylandOnWeston", WindowManager::weston, "weston (Wayland)",
     "Xwayland 22.1 under a headless weston 10", Place::compositor, nullptr,
     true, false, Kept{}, true, true, SessionNames{true, nullptr, "weston"}},
    {"GnomeShellWayland", WindowManager::gnomeShell,
     "GNOME Shell (Wayland), without gnome-session",
     "Xwayland 22.1 under gnome-shell 43 `--wayland --headless`, its overview "
     "left",
     Place::frameMaySize, mutter48, true, true, Kept{}, true, false,
     SessionNames{true, "GNOME", "gnome"}},
    {"KWinWayland", WindowManager::kwinWayland,
     "KDE Plasma's KWin (Wayland), without plasmashell",
     "Xwayland 22.1 under kwin_wayland 5.27 `--virtual --xwayland`, Breeze",
     Place::frame, nullptr, true, true, Kept{}, true, false,
     SessionNames{true, "KDE", "plasmawayland"}},
};

namespace {

std::string placeCell(const Environment& e)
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

std::string keptCell(const Environment& e)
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
    for (const Environment& e : environments) {
        const std::string cells[] = {
            e.desktop,
            e.runAs,
            placeCell(e),
            e.exactFullScreen ? "exactly the screen"
                              : "the toolkit's fallback (see "
                                "[Troubleshooting](#troubleshooting))",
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

std::pair<std::size_t, std::size_t> tableIn(const std::string& page,
                                            const std::string& heading)
{
    const std::size_t under = page.find("\n" + heading + "\n");
    if (under == std::string::npos) {
        return {std::string::npos, 0};
    }
    const std::size_t first = page.find("\n|", under);
    const std::size_t next = page.find("\n## ", under + 1);
    if (first == std::string::npos || first > next) {
        return {std::string::npos, 0};
    }
    // To the end of the last line that starts with '|'.
    std::size_t end = first + 1;
    while (end < page.size() && page[end] == '|') {
        const std::size_t line = page.find('\n', end);
        end = line == std::string::npos ? page.size() : line + 1;
    }
    return {first + 1, end - first - 1};
}

std::pair<std::size_t, std::size_t> testedOnTableIn(const std::string& page)
{
    return tableIn(page, "## Tested on");
}

} // namespace harness
