// The one fixture of the end-to-end tests: a private X server, maybe a
// window manager, and the program with its window up and drawn.
#pragma once

#include "desktop.hpp"

#include <memory>
#include <string>
#include <vector>

namespace session {

bool isGrey(desktop::Rgb c); // the program's background, 0.93 of white
bool isBlue(desktop::Rgb c);

struct Session {
    // Starts the program with `args` and extra `env` on a new X server; up
    // once its window is viewable and has drawn its first frame, and under
    // a window manager once it has the focus, so that keys reach it.
    explicit Session(desktop::Desktop::Wm wm,
                     std::vector<std::string> args = {},
                     std::vector<std::string> env = {});

    desktop::Geometry geometry() const;
    std::string describe() const; // where the window is, for messages
    // True once the window is 500 x 500 with its frame at (50, 50).
    bool atStartGeometry() const;

    desktop::Desktop screen;
    std::unique_ptr<desktop::Process> program;
    desktop::Window window = 0;
};

// Empty if both shapes are where they belong on the light grey background,
// at whatever angles they have reached: the triangle between 1/8 and 3/8 of
// the width, centred on half the height; the square, blue, centred on 3/4 of
// the width.  Otherwise what is wrong.
std::string sceneFault(const desktop::Image& image);

} // namespace session
