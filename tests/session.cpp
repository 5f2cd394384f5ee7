#include "session.hpp"

#include "harness/facts.hpp"
#include "harness/png.hpp"
#include "harness/scene.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

using harness::Frame;
using harness::Geometry;
namespace facts = harness::facts;
using namespace std::chrono_literals;

namespace {

// How far `to` is ahead of `from`, in degrees in [0, 360).
double ahead(float from, float to)
{
    const double d = std::fmod(static_cast<double>(to) - from, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// How far apart two angles are, in degrees, either way round.
double apart(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

std::string degrees(const Frame& f)
{
    return std::to_string(f.angles[0]) + " and " + std::to_string(f.angles[1]) +
           " degrees";
}

// The idle steps, for messages: the triangle's and the square's.
std::string idleStepsText()
{
    std::ostringstream text;
    text << facts::triangleStep << " and " << facts::squareStep;
    return text.str();
}

// Drawn with a viewport that covers the whole window, into a buffer that
// does.
bool fitsWindow(const Frame& f)
{
    return f.viewport ==
               std::array<int, 4>{0, 0, f.image.width, f.image.height} &&
           f.bufferCovers;
}

// What is wrong with one frame on its own, or empty.
std::string frameFault(const Frame& f, long& shapePixels, bool picture)
{
    shapePixels = 0;
    const std::string at = "frame " + std::to_string(f.swap) + ": ";
    if (f.rotations != 2) {
        return at + std::to_string(f.rotations) +
               " glRotatef calls, not one for each shape";
    }
    if (f.clear != facts::clearColour) {
        return at + "the clear colour has changed";
    }
    if (!f.modelviewIdentity || f.modelviewDepth != 1 || !f.modelviewMode) {
        return at + "the model-view matrix is not left as it was found";
    }
    if (f.glErrors != 0) {
        return at + std::to_string(f.glErrors) + " GL errors, the first " +
               std::to_string(f.firstGlError);
    }
    if (!fitsWindow(f) || !picture) {
        return ""; // drawn for the size before, see checkSceneFor()
    }
    const auto verdict =
        harness::scene::compare(f.image, {f.angles[0], f.angles[1]});
    if (!verdict) {
        // Kept for a look: the frame and what it should have been, named
        // after the test.
        const auto* test =
            ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." +
                           test->name() + "-frame-" + std::to_string(f.swap);
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string path = std::filesystem::absolute(name).string();
        harness::writePng(f.image, path + "-drawn.png");
        harness::writePng(harness::scene::picture({f.angles[0], f.angles[1]},
                                                  f.image.width,
                                                  f.image.height),
                          path + "-expected.png");
        return at + verdict.fault + " (see " + path + "-*.png)";
    }
    shapePixels = verdict.shapePixels;
    return "";
}

// What the program finds in its environment as a terminal in the desktop's
// session has it (see SessionNames), whatever the tests' own has.
std::vector<std::string> sessionNames(const harness::Desktop& row)
{
    const harness::SessionNames& names = row.session;
    const auto entry = [](const char* name, const char* value) {
        return value != nullptr ? std::string(name) + "=" + value
                                : std::string(name);
    };
    const char* type = nullptr; // a bare X server has no session
    if (names.session) {
        type = row.onXwayland ? "wayland" : "x11";
    }
    return {entry("XDG_SESSION_TYPE", type),
            entry("XDG_CURRENT_DESKTOP", names.currentDesktop),
            entry("DESKTOP_SESSION", names.desktopSession)};
}

} // namespace

std::function<bool()> passed(std::chrono::milliseconds span)
{
    const auto end = harness::Clock::now() + span;
    return [end] { return harness::Clock::now() >= end; };
}

Session::Session(const harness::Desktop& row, std::vector<std::string> args,
                 const std::vector<std::string>& env)
    : deadline(harness::Clock::now() + std::chrono::seconds(90)),
      desktop(row, deadline), screen(desktop.name(), desktop.authority())
{
    args.insert(args.begin(), PROGRAM);
    std::vector<std::string> all = frames.environment();
    for (const auto& more :
         {desktop.clientEnvironment(), desktop.sessionEnvironment(),
          sessionNames(row), env}) {
        all.insert(all.end(), more.begin(), more.end());
    }
    harness::useSoftwareRenderer();
    program = std::make_unique<harness::Process>(args, all);
    const auto require = [&](const char* what, const Waited& w) {
        if (!w.done || !w.fault.empty()) {
            throw std::runtime_error(
                std::string(what) + " (" +
                (w.fault.empty() ? "the program " + harness::describeStatus(
                                                        program->wait(0ms))
                                 : w.fault) +
                "): " + program->err() + "; desktop: " + desktop.log());
        }
    };
    // The window is the first top-level window that the program's own X
    // client shows.  The program shows it within a second or two of its
    // start even on a busy machine: 0.65 s at most, under kwin_x11 (0.15 s
    // with no window manager), on two cores that two other processes keep
    // busy; 2.2 s at most, under mutter, on four cores that twelve times as
    // many processes keep busy.  One that has not come in 30 s, with room
    // for a sanitizer build and a slower machine, will not come: no need to
    // wait out the deadline.
    require("no window within 30 s of the start",
            checkFramesUntil(
                [&] {
                    window = screen.windowOf(program->pid());
                    return window != 0;
                },
                Pictures::skipped, harness::Clock::now() + 30s));
    if (const std::string title = screen.title(window); title != facts::title) {
        throw std::runtime_error("the program's window is titled \"" + title +
                                 "\", not \"" + facts::title + "\"");
    }
    require("no frame shown", checkFramesUntil([&] { return seen > 0; }));
    require("keys do not reach it",
            checkFramesUntil([&] { return screen.keysReach(window); }));
    screen.watchKeys(window);
    screen.keyRepeat(false);
}

std::string Session::ending(int status) const
{
    const std::string how = harness::describeStatus(program->wait(10s));
    std::string wrong;
    if (how != "exited with status " + std::to_string(status)) {
        wrong = "the program " + how;
    }
    for (const auto& [name, text] :
         {std::pair{"stdout", program->out()}, {"stderr", program->err()}}) {
        if (!text.empty()) {
            wrong += std::string(wrong.empty() ? "" : "; ") + "it wrote to " +
                     name + ": " + text;
        }
    }
    return wrong;
}

std::string Session::quit()
{
    if (!program->running()) {
        return "the program has ended before Esc: " +
               harness::describeStatus(program->wait(0ms));
    }
    const Waited w = reachWithKeys();
    if (!w.fault.empty()) {
        return w.fault;
    }
    if (!w.done) {
        return "keys do not reach the window, " + describe();
    }
    screen.tap(XK_Escape);
    return ending(facts::escStatus);
}

Waited Session::reachWithKeys()
{
    if (!screen.keysReach(window)) {
        screen.pointAt(window);
    }
    return checkFramesUntil([&] { return screen.keysReach(window); });
}

Waited Session::checkFramesUntil(const std::function<bool()>& done,
                                 Pictures pictures,
                                 harness::Clock::time_point by)
{
    Progress progress;
    return check(done, pictures, by, progress);
}

Waited Session::check(const std::function<bool()>& done, Pictures pictures,
                      harness::Clock::time_point by, Progress& progress)
{
    // The frames shown meanwhile are taken as they come, so that none pile
    // up on disk.
    const auto end = std::min(by, deadline);
    Waited w;
    for (;;) {
        w.fault = take(progress, pictures);
        if (!w.fault.empty()) {
            return w;
        }
        w.done = done();
        if (w.done) {
            return w;
        }
        if (!program->running()) {
            w.fault = "the program has ended: " +
                      harness::describeStatus(program->wait(0ms));
            return w;
        }
        if (harness::Clock::now() > end) {
            return w;
        }
        std::this_thread::sleep_for(pictures == Pictures::checked ? 20ms
                                                                  : 10ms);
    }
}

Geometry Session::geometry() const { return screen.clientGeometry(window); }

bool Session::fullScreen(Place place) const
{
    const Geometry g = geometry();
    return screen.isFullscreen(window) && g.width == screen.width() &&
           g.height == screen.height() &&
           (place == Place::compositor || (g.x == 0 && g.y == 0));
}

bool Session::atStart(Place place) const
{
    const Geometry g = geometry();
    const Geometry f = screen.frameGeometry(window);
    const bool framed = place == Place::frame || place == Place::frameMaySize;
    const auto corner = framed ? std::pair{f.x, f.y} : std::pair{g.x, g.y};
    const auto startSize = std::pair{facts::startWidth, facts::startHeight};
    const bool sized = std::pair{g.width, g.height} == startSize ||
                       (place == Place::frameMaySize &&
                        std::pair{f.width, f.height} == startSize);
    return sized &&
           (place == Place::compositor ||
            corner == std::pair{facts::startX, facts::startY}) &&
           !screen.isFullscreen(window);
}

std::string Session::describe() const
{
    // Also for a message about a program that has ended with its window.
    try {
        const Geometry g = geometry();
        const Geometry f = screen.frameGeometry(window);
        return std::to_string(g.width) + " x " + std::to_string(g.height) +
               " at " + std::to_string(g.x) + ", " + std::to_string(g.y) +
               ", frame " + std::to_string(f.width) + " x " +
               std::to_string(f.height) + " at " + std::to_string(f.x) + ", " +
               std::to_string(f.y) +
               (screen.isFullscreen(window) ? ", full screen" : "");
    } catch (const harness::XError& e) {
        return std::string("no window to describe (") + e.what() + ")";
    }
}

std::string Session::take(Progress& progress, Pictures pictures)
{
    const bool checked = pictures == Pictures::checked;
    for (const Frame& f : frames.fresh(checked)) {
        long shapePixels = 0;
        if (auto wrong = frameFault(f, shapePixels, checked); !wrong.empty()) {
            return wrong;
        }
        progress.shapes = progress.shapes || shapePixels >= 1000;
        // Since the frame before (or the start, at 0 and 0 degrees) the
        // program made k idle calls, each adding one step to each angle (k
        // may be 0: a redraw after a resize).  Float steps are not
        // exact: allow a little.
        const double x = ahead(last.angles[0], f.angles[0]);
        const double y = ahead(last.angles[1], f.angles[1]);
        const double xStep = facts::triangleStep;
        const double yStep = facts::squareStep;
        // After a gap in the frames saved, how many is not known.
        const long k = f.gap == 0 ? std::lround(x / xStep) : 0;
        const auto kSteps = static_cast<double>(k);
        const double slack = 0.01 + (1e-4 * kSteps);
        if (f.swap <= last.swap ||
            (f.gap == 0 && (apart(x, xStep * kSteps) > slack ||
                            apart(y, yStep * kSteps) > slack))) {
            return "frame " + std::to_string(f.swap) + " at " + degrees(f) +
                   " does not follow " +
                   (seen == 0 ? std::string("the start at 0 and 0")
                              : "frame " + std::to_string(last.swap) + " at " +
                                    degrees(last)) +
                   " by whole idle steps of " + idleStepsText() + " degrees";
        }
        // A frame drawn just as the window changes size may still be
        // drawn for the size before (the toolkit hears of the change
        // after the server has made it), but a reshape must catch up.
        stale = fitsWindow(f) ? 0 : stale + 1;
        if (stale > 10) {
            return "frame " + std::to_string(f.swap) + " is still drawn for " +
                   std::to_string(f.viewport[2]) + " x " +
                   std::to_string(f.viewport[3]) +
                   (f.bufferCovers ? "" : ", into a smaller buffer,") +
                   " in a window of " + std::to_string(f.image.width) + " x " +
                   std::to_string(f.image.height);
        }
        idleSteps += k;
        progress.steps += k;
        last = f;
        ++seen;
    }
    return "";
}

std::string Session::checkSceneFor(std::chrono::milliseconds span)
{
    const auto end = harness::Clock::now() + span;
    // After the span, go on until the last frame fits the window, at the
    // size the window has now (a busy machine may show a window manager's
    // new size a while before the program's first frame at it), the shapes
    // have been seen, and they have turned; this long at most.
    const auto giveUp = end + std::chrono::seconds(15);
    const auto present = [&] {
        const Geometry g = geometry();
        return last.image.width == g.width && last.image.height == g.height;
    };
    Progress progress;
    const auto turned = [&] {
        return progress.steps >= 20 && idleSteps > 100 && seen >= 10;
    };
    const Waited w = check(
        [&] {
            return harness::Clock::now() >= end && stale == 0 &&
                   progress.shapes && turned() && present();
        },
        Pictures::checked, giveUp, progress);
    if (!w.fault.empty() || w.done) {
        return w.fault;
    }
    if (seen == 0) {
        return "no frames saved";
    }
    if (!progress.shapes) {
        return "no frame showed the shapes";
    }
    if (!turned()) {
        return "the shapes hardly turn: " + std::to_string(progress.steps) +
               " idle steps in this check, " + std::to_string(idleSteps) +
               " in " + std::to_string(seen) + " frames since the start";
    }
    if (!present()) {
        const Geometry g = geometry();
        return "frame " + std::to_string(last.swap) + " is " +
               std::to_string(last.image.width) + " x " +
               std::to_string(last.image.height) + ", the window " +
               std::to_string(g.width) + " x " + std::to_string(g.height);
    }
    return "frame " + std::to_string(last.swap) +
           " is still drawn for another size";
}
