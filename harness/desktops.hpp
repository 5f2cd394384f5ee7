// The desktops the end-to-end tests run the program in, and what its window
// does in each: the tests hold the program to this table, and the "Tested
// on" table of docs/developing.md is made from it (tools/tested_on), every
// cell, so that the page says what the tests hold.
#pragma once

#include "harness/desktop.hpp"

#include <string>
#include <utility>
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
    const char* shift;
    const char* ctrl;
    const char* alt;
    const char* altEsc = nullptr;
};

// What a terminal in the desktop's session has in its environment, and so
// every program started from it, besides DISPLAY (and what the desktop
// gives, see Desktop::sessionEnvironment): XDG_CURRENT_DESKTOP and
// DESKTOP_SESSION as its display manager sets them (nullptr: unset), and
// XDG_SESSION_TYPE, "wayland" on Xwayland, else "x11".  A bare X server
// has no session: none of them.
struct SessionNames {
    bool session;
    const char* currentDesktop;
    const char* desktopSession;
};

struct Environment {
    const char* name; // the tests' name for it
    WindowManager wm;
    const char* desktop; // the page's names: whose it is,
    const char* runAs;   // and what runs (Debian 12's versions)
    Place place;
    // When the window may be elsewhere than `place` says, and why.
    const char* placeNote;
    // A window manager's full screen covers exactly the screen; without
    // one the toolkit's fallback gives the window the screen's size, moved
    // to (-x, -y) of where it was, and leaving it restores the size it had
    // before.
    bool exactFullScreen;
    // How a user's close reaches the program: through the window manager
    // (_NET_CLOSE_WINDOW), or, with none, and with weston's X window
    // manager, which has no such request, as the WM_DELETE_WINDOW message
    // a window manager sends.
    bool closeThroughWm;
    Kept kept;
    // Xwayland under a Wayland compositor: the tests' keys, typed through
    // XTest, go into Xwayland straight, past the compositor's shortcuts.
    bool onXwayland;
    // Every check runs there, or only those of what a desktop decides
    // (where the window goes, full screen, F1 with modifiers, F1 held, the
    // close), which keeps the run short where a session takes long to
    // start: the scene and the other keys are the program's alone, as the
    // rows with every check show.
    bool everyCheck;
    SessionNames session;
};

extern const std::vector<Environment> environments;

// The "Tested on" table, in Markdown, a line for each environment after
// the heading's two.
std::string testedOnTable();

// Where the first table after the line `heading` (such as "## Keys") is
// in a Markdown page's text: the offset and length of its lines; (npos, 0)
// if there is none before the next "## " heading.
std::pair<std::size_t, std::size_t> tableIn(const std::string& page,
                                            const std::string& heading);

// Where the "Tested on" table is in the developing page's text, as tableIn.
std::pair<std::size_t, std::size_t> testedOnTableIn(const std::string& page);

} // namespace harness
