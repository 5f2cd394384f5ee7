/*
 * Starts the program under test on a private X desktop and judges the pictures it draws. The
 * constructor brings up the screen, launches the program against it and waits in stages, each
 * relying on the window found by the first; the geometry queries then ask the screen about that
 * same window. The picture check needs no session: it takes a captured image and returns the first
 * fault found, or an empty string.
 */
#include "session.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace session {

using desktop::Geometry;
using desktop::Image;
using desktop::Process;
using desktop::Rgb;
using desktop::waitFor;
using Wm = desktop::Desktop::Wm;
using namespace std::chrono_literals;

namespace {
const std::string title = "10 - Transformations";
} // namespace

// The match is exact, with no tolerance: 0.93 * 255 = 237.15, stored as 237.
bool isGrey(Rgb c) { return c.r == 237 && c.g == 237 && c.b == 237; }
bool isBlue(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 255; }

Session::Session(Wm wm, std::vector<std::string> args,
                 std::vector<std::string> env)
    : screen(wm)
{
    args.insert(args.begin(), PROGRAM);
    env.push_back("DISPLAY=" + screen.name());
    // Must come before the process starts, since only children started afterwards inherit the
    // setting.
    desktop::useSoftwareRenderer();
    program = std::make_unique<Process>(args, env);
    // Up once its window is viewable and has drawn its first frame, and
    // under a window manager once it has the focus, so that keys reach it.
    const auto stage = [&](const char* what, auto&& done) {
        // A throw here destroys the members already built, in reverse order, so the child is
        // killed before its X server goes.
        if (!waitFor(done, 30s)) {
            throw std::runtime_error(
                std::string(what) + ": " + program->err() +
                "; window manager: " + screen.windowManagerLog());
        }
    };
    stage("no window", [&] {
        window = screen.findWindow(title);
        return window != 0;
    });
    stage("nothing drawn", [&] {
        // The capture is empty until the window is on screen, so the width is tested before any
        // pixel is read.
        const Image image = screen.capture(window);
        return image.width > 0 && isGrey(image.at(0, 0));
    });
    if (wm != Wm::none) {
        stage("no focus", [&] { return screen.focus() == window; });
    }
}

Geometry Session::geometry() const { return screen.clientGeometry(window); }

std::string Session::describe() const
{
    const Geometry g = geometry();
    const auto [fx, fy] = screen.framePosition(window);
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " +
           std::to_string(g.x) + "," + std::to_string(g.y) + ", frame at " +
           std::to_string(fx) + "," + std::to_string(fy) +
           (screen.isFullscreen(window) ? ", full screen" : "");
}

bool Session::atStartGeometry() const
{
    // The size is that of the inner area, but the position is the frame's outer corner.
    const Geometry g = geometry();
    return g.width == 500 && g.height == 500 && !screen.isFullscreen(window) &&
           screen.framePosition(window) == std::pair{50, 50};
}

std::string sceneFault(const Image& image)
{
    const int w = image.width;
    const int h = image.height;
    if (w == 0 || h == 0) {
        return "no picture";
    }
    const auto at = [](int x, int y) {
        return " at " + std::to_string(x) + "," + std::to_string(y);
    };
    // At 500 x 500 the sampled columns are 0, 499, 250, 31 and 468, all clear of both shapes.
    for (const auto& [x, y] : {std::pair{0, 0},
                               {w - 1, h - 1},
                               {w / 2, h / 2},
                               {w / 16, h / 2},
                               {w * 15 / 16, h / 2}}) {
        if (!isGrey(image.at(x, y))) {
            return "no background" + at(x, y);
        }
    }
    // Starts as an inverted box: if no pixel differs from the background, right stays -1 and the
    // bounds check is skipped. At 500 x 500, left must be 61 to 64, right at most 189, and bottom
    // + top 498 to 502.
    int left = w;
    int right = -1;
    int bottom = h;
    int top = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            if (!isGrey(image.at(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::min(bottom, y);
                top = std::max(top, y);
            }
        }
    }
    // Nothing there is the triangle edge on.  Its green corner tapers to a
    // point: nearly edge on, the last columns before it are too thin to
    // cover a pixel, so only its left side is sure to reach 1/8 of the width.
    if (right >= 0 && (std::abs(left - w / 8.0) > 2 || right > w * 3 / 8 + 2 ||
                       std::abs(bottom + top - h) > 2)) {
        return "triangle in columns " + std::to_string(left) + "-" +
               std::to_string(right) + ", rows " + std::to_string(bottom) +
               "-" + std::to_string(top);
    }
    // At 500 x 500 this samples column 375 at rows 188, 198, up to 308. Grey passes too, because a
    // square seen edge on may cover no pixel.
    for (int y = h * 3 / 8 + 1; y < h * 5 / 8 - 1; y += 10) {
        const Rgb c = image.at(w * 3 / 4, y);
        if (!isGrey(c) && !isBlue(c)) {
            return "square not blue" + at(w * 3 / 4, y);
        }
    }
    return "";
}

} // namespace session
