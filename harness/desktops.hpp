// The desktops the end-to-end tests run the program in, and what its window
// does in each: the tests hold the program to this table, the scripts
// install the packages it names (tools/desktops), and the "Tested on"
// table of docs/developing.md and the README's list of desktops are made
// from it (tools/docs), so that the pages say what the tests hold.
#pragma once

#include "harness/desktop.hpp"

#include <string>
#include <vector>

namespace harness {

// Where the program's window must be at the start, and after F1 twice.
enum class Place {
    frame, // its frame, a window manager's, at (50, 50)
    // The same, but the window manager may give the size asked for to the
    // frame instead of the inside (the row's note says when).
    frameMaySize,
    inside,    // the window itself at (50, 50): nothing frames it
    compositor // wherever the compositor puts it: clients have no say there
};

// The desktop's own shortcuts that keep F1 with Shift, with Ctrl, with Alt,
// and Alt+Esc, from the program, each as the page names it (nullptr: the
// program gets it).
struct Kept {
    const char* shift = nullptr;
    const char* ctrl = nullptr;
    const char* alt = nullptr;
    const char* altEsc = nullptr; // Esc with Alt, in its place
};

// What a terminal in the desktop's session has in its environment, and so
// every program started from it, besides DISPLAY (and what the desktop
// gives, see RunningDesktop::sessionEnvironment): XDG_CURRENT_DESKTOP and
// DESKTOP_SESSION as its display manager sets them (nullptr: unset), and
// XDG_SESSION_TYPE, "wayland" on Xwayland, else "x11".  A bare X server
// has no session: none of them.
struct SessionNames {
    bool session = true;
    const char* currentDesktop = nullptr;
    const char* desktopSession = nullptr;
};

// A desktop the end-to-end tests run the program in: how it starts, what it
// needs installed, and what the program's window does there.  Adding a
// desktop is adding its row (and the start code it needs) to the table.
struct Desktop {
    const char* name; // the tests' name for it
    // Starts it: an X server, and what manages its windows.
    void (*start)(RunningDesktop& desktop, Clock::time_point deadline);
    // The name its window manager announces itself by (see
    // RunningDesktop::windowManager), checked each time it starts; empty:
    // none.
    const char* announces;
    // The packages it needs installed beyond the X server's, by package
    // tool: Debian's and Ubuntu's names (apt), Fedora's (dnf, untried).
    const char* apt;
    const char* dnf;
    // Also run by the quick matrix (scripts/test --quick-matrix), which
    // runs only the desktops where a compiler or the sanitizers can make a
    // difference, not those only the window manager changes.
    bool quick = false;
    const char* desktop; // the page's names: whose it is,
    const char* runAs;   // and what runs (Debian 12's versions)
    // and, in the README's list of the desktops, what it is in brief.
    const char* brief;
    Place place;
    // When the window may be elsewhere than `place` says, and why.
    const char* placeNote = nullptr;
    // Where the compositor puts the window: how far each F1 twice, there
    // and back, moves it (x and y, in pixels), as the compositor has it.
    struct Step {
        int x = 0;
        int y = 0;
        // The compositor's first major version without it, as `program
        // --version` prints it, or 0: every version.
        int until = 0;
        const char* program = nullptr;
    } drift{};
    // Whose the drift is, for the page.
    const char* driftBy = nullptr;
    // A window manager's full screen covers exactly the screen; without
    // one the toolkit's fallback gives the window the screen's size, moved
    // to (-x, -y) of where it was, and leaving it restores the size it had
    // before.
    bool exactFullScreen = true;
    // How a user's close reaches the program: through the window manager
    // (_NET_CLOSE_WINDOW), or, with none, and with weston's X window
    // manager, which has no such request, as the WM_DELETE_WINDOW message
    // a window manager sends.
    bool closeThroughWm = true;
    Kept kept{};
    // Xwayland under a Wayland compositor: the tests' keys, typed through
    // XTest, go into Xwayland straight, past the compositor's shortcuts.
    bool onXwayland = false;
    // Every check runs there, or only those of what a desktop decides
    // (where the window goes, full screen, F1 with modifiers, F1 held, the
    // close), which keeps the run short where a session takes long to
    // start: the scene and the other keys are the program's alone, as the
    // rows with every check show.
    bool everyCheck = true;
    SessionNames session{};
    // Monitors side by side, each of the desktop's size: with more than
    // one, only the test of what F1 does on them runs there.
    int monitors = 1;
};

extern const std::vector<Desktop> desktops;

// The row named `name`; throws if there is none.
const Desktop& desktop(const std::string& name);

// The "Tested on" table, in Markdown: its heading's two lines, and a line
// for each desktop.
std::string testedOnTable();

// The README's list of the desktops, in brief, as words of a sentence.
std::string desktopsInBrief();

} // namespace harness
