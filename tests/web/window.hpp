// The browser's window on a private desktop, as the X server sees it, and
// a click into it through XTest, as a person clicks: kept apart from the
// tests, whose GoogleTest names clash with Xlib's macros.
#pragma once

#include "harness/desktop.hpp"

#include <string>

// The title of `w` as the window manager shows it (as UTF-8).
std::string titleOf(const harness::Desktop& screen, harness::Window w);

// The top-level window that holds the focus (the focus may be on a window
// inside it), or 0.
harness::Window focusedTopLevel(const harness::Desktop& screen);

// Moves the pointer to the middle of `w` and clicks there.
void clickInto(harness::Desktop& screen, harness::Window w);
