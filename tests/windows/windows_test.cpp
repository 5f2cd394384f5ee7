// The Windows build of the program, cross-built with MinGW-w64, run under
// Wine on a private Xvfb with openbox: its window, its picture and its keys,
// the same behaviours as the Linux build's end-to-end tests in one more
// environment.
//
// Where the window is, is what Windows says: a helper program in the same
// Wine prefix reports its window rectangle, which Windows places at the
// program's (50, 50) (caption and border included, whatever their size in
// Wine's theme), its inside and its monitor.  From X only what no window
// manager's or Wine's decoration changes is taken: the inside's size, and
// that full screen covers the screen.
//
// No preloaded probe sees the GL calls of a program under Wine, so the
// angles a picture was drawn at are not known from outside.  They are found
// first, as the pair that explains the picture best, and then the whole
// picture is held against the scene at those angles.  (That the angles
// advance by the right steps is shown by the tests of the Linux build.)

#include "harness/desktops.hpp"
#include "harness/facts.hpp"
#include "harness/process.hpp"
#include "harness/scene.hpp"
#include "harness/x_client.hpp"
#include "key_behaviours.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace harness;

// The prefix made for the tests, without the Mono and Gecko installers and
// without Wine's debug output; freeglut's DLL is found on WINEPATH.
std::vector<std::string> wineEnvironment()
{
    return {"WINEPREFIX=" WINDOWS_WINEPREFIX, "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=", "WINEPATH=" WINDOWS_DLL_PATH};
}

// freeglut's Win32 start-up asks for a device context with a null driver
// name, which Wine refuses; freeglut says so in these two lines and goes
// on.  That is the one thing the program may write.
bool onlyWinesWarning(const std::string& err)
{
    static const std::regex warning(
        "(freeglut \\([^)\\r\\n]*\\): fgPlatformInitialize: CreateDC failed, "
        "Screen size info may be incorrect\\r?\\n"
        "This is quite likely caused by a bad '-display' parameter\\r?\\n)?");
    return std::regex_match(err, warning);
}

std::string show(const Geometry& g)
{
    return std::to_string(g.width) + " x " + std::to_string(g.height) +
           " at (" + std::to_string(g.x) + ", " + std::to_string(g.y) + ")";
}

// The angle in [0, 180] degrees with the fewest `misfits`, narrowed down
// in rounds: every 2 degrees, then quarters of a degree round the best so
// far, then twentieths.  Where several angles in a row fit equally well
// (near 0 and 180 degrees a shape hardly changes with its angle), the one
// in the middle of them is taken.
float bestAngle(const std::function<long(float)>& misfits)
{
    struct Round {
        float step;
        int steps; // each side of the best so far
    };
    float best = 90.0f;
    for (const Round round :
         {Round{2.0f, 45}, Round{0.25f, 8}, Round{0.05f, 5}}) {
        const float centre = best;
        long least = LONG_MAX;
        int first = 0; // the first run of angles that fit best
        int last = 0;
        bool inRun = false;
        for (int i = -round.steps; i <= round.steps; ++i) {
            const long n =
                misfits(centre + (round.step * static_cast<float>(i)));
            if (n < least) {
                least = n;
                first = last = i;
                inRun = true;
            } else if (n == least && inRun) {
                last = i;
            } else {
                inRun = false;
            }
        }
        best = centre + round.step * static_cast<float>(first + last) / 2.0f;
    }
    return best;
}

// The angles that explain `image` best.  The triangle keeps to the left
// half of the window and the square to the right half, so the pixels that
// differ from the scene are those of the triangle's half, which only its
// angle changes, and those of the square's: the triangle's angle is found
// first, with any square, and then the square's.  Each shape looks the
// same at a and 360 - a, so [0, 180] holds every picture there is.
scene::Angles fitAngles(const Image& image)
{
    const auto triangleOff = [&](float a) {
        return scene::compare(image, {a, 0.0f}).differing;
    };
    const float triangle = bestAngle(triangleOff);
    const auto squareOff = [&](float a) {
        return scene::compare(image, {triangle, a}).differing;
    };
    return {triangle, bestAngle(squareOff)};
}

// The picture the program shows is the scene at some angles; which ones.
// Both shapes are never edge-on at once (after n idle steps the angles,
// n times each shape's step, are never both near 90 modulo 180), so a
// picture with next to no shape in it is no picture of the scene.
scene::Angles expectScene(const Image& image)
{
    const scene::Angles a = fitAngles(image);
    const scene::Verdict v = scene::compare(image, a);
    EXPECT_TRUE(v) << v.fault;
    EXPECT_GE(v.shapePixels, 1000)
        << "next to nothing drawn: " << v.shapePixels
        << " shape pixels at the best angles, " << a.triangle << " and "
        << a.square << " degrees";
    return a;
}

// A rectangle in Windows' screen coordinates, right and bottom exclusive.
struct Rect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
    bool operator==(const Rect& o) const
    {
        return left == o.left && top == o.top && right == o.right &&
               bottom == o.bottom;
    }
};

std::string show(const Rect& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// Where Windows has put the window, as the helper reports it.
struct Placement {
    bool found = false;
    // The window's rectangle, its caption and border included.
    Rect window;
    // The size of its inside.
    long clientWidth = 0;
    long clientHeight = 0;
    // The rectangle of the monitor it is on.
    Rect monitor;
};

// One of the helper's lines: "none", or "window L T R B client W H
// monitor L T R B".
Placement parsePlacement(const std::string& line)
{
    Placement p;
    std::istringstream in(line);
    std::string window;
    std::string client;
    std::string monitor;
    in >> window >> p.window.left >> p.window.top >> p.window.right >>
        p.window.bottom >> client >> p.clientWidth >> p.clientHeight >>
        monitor >> p.monitor.left >> p.monitor.top >> p.monitor.right >>
        p.monitor.bottom;
    p.found = !in.fail() && window == "window" && client == "client" &&
              monitor == "monitor";
    return p;
}

// Ends the prefix's Wine server when it goes, and with it anything Wine
// still runs in the prefix, also when the session fails to start: as the
// scripts end it (windows_end_server, in the scripts' Windows library).
struct WineServerEnd {
    WineServerEnd() = default;
    WineServerEnd(const WineServerEnd&) = delete;
    WineServerEnd& operator=(const WineServerEnd&) = delete;
    ~WineServerEnd()
    {
        Process end(
            {"bash", "-c", ". \"$0\" && windows_end_server", WINDOWS_SCRIPTS},
            wineEnvironment(), -1, Group::own);
        end.wait(70s); // and stopped if it takes longer
    }
};

// The Windows build on a private desktop, started as Session starts the
// Linux build, with the same surface for the tests: `screen`, `program`,
// `window`, `geometry()`, `atStart()`, `fullScreen()`, `describe()`,
// `checkFramesUntil()` and `checkSceneFor()`.
struct WineSession {
    WineSession();
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    // The inside of the window, as X has it.
    Geometry geometry() const { return screen.clientGeometry(window); }
    // Where Windows has the window now (the helper's last line).
    Placement placement() const;
    // As Windows started it: the window's rectangle at (50, 50), its inside
    // 500 x 500; on X, not full screen, the inside 500 x 500.
    bool atStart() const;
    // The window's rectangle and its inside are the monitor's; on X, full
    // screen, the inside covering the screen.
    bool fullScreen() const;
    // Where the window is, as Windows and X have it, for messages.
    std::string describe() const;
    // The session's one way to wait: until `done` holds, by `by` at the
    // latest (and the session's deadline).  No probe sees the frames of a
    // program under Wine, and finding the angles of one picture takes a
    // while: it checks only that the program still runs, and leaves the
    // pictures, whatever `pictures` says, to checkSceneFor.
    Waited
    checkFramesUntil(const std::function<bool()>& done,
                     Pictures pictures = Pictures::skipped,
                     Clock::time_point by = Clock::time_point::max()) const;
    // Empty if, within `span` (and a while past it, on a busy machine, for
    // the first picture at a new size), the window shows the scene at its
    // size, with the shapes in it; otherwise what it showed.
    std::string checkSceneFor(std::chrono::milliseconds span = 1s) const;
    // Waits (10 s at most) for the program to end; empty if it ended with
    // exit status `status` and wrote nothing but Wine's warning, otherwise
    // what is wrong.
    std::string ending(int status) const;
    // Ends the program as a user does, with Esc, and says, as ending(1)
    // does, what is wrong.
    std::string quit();

    WineServerEnd wineServerEnd; // ended last
    Clock::time_point deadline;
    RunningDesktop desktop;
    XClient screen;
    std::unique_ptr<Process> program;
    Window window = 0;
    std::unique_ptr<Process> report; // the helper
};

// What Windows must say at the start and after F1 twice, and at full
// screen, for the failure messages.
const char* const wantStart = "wanted: the window's rectangle at (50, 50), "
                              "its inside 500 x 500; on X, not full screen, "
                              "the inside 500 x 500";
const char* const wantFull = "wanted: the window's rectangle the monitor's, "
                             "its inside the monitor's size; on X, full "
                             "screen, the inside covering the screen";

// Everything, the start and the waits of the test after it, must be done in
// 90 s: finding the angles of a full-screen picture takes a core a second
// or more, and the test's own limit is 120 s.
WineSession::WineSession()
    : deadline(Clock::now() + std::chrono::seconds(90)),
      desktop(harness::desktop("Openbox"), deadline), screen(desktop.name())
{
    useSoftwareRenderer();
    std::vector<std::string> env = wineEnvironment();
    env.push_back("DISPLAY=" + desktop.name());
    program = std::make_unique<Process>(
        std::vector<std::string>{"wine", WINDOWS_EXE}, env);
    const auto stage = [&](const char* what,
                           const std::function<bool()>& done) {
        const Waited w = checkFramesUntil(done);
        if (!w.done || !w.fault.empty()) {
            throw std::runtime_error(
                std::string(what) + " (the program " +
                describeStatus(program->wait(0s)) + "); Wine wrote:\n" +
                program->err() + "\nthe desktop wrote:\n" + desktop.log() +
                (report
                     ? "\nthe helper wrote:\n" + report->out() + report->err()
                     : ""));
        }
    };
    // Up once its window is on screen with the background drawn, has the
    // focus, so that keys reach it, and Windows' view of it is known.
    // The window is the first top-level window that the program's X client
    // (Wine's, in the program's process) shows, whatever its title.
    stage("no window", [&] {
        window = screen.windowOf(program->pid());
        return window != 0;
    });
    if (const std::string title = screen.title(window); title != facts::title) {
        throw std::runtime_error("the program's window is titled \"" + title +
                                 "\", not \"" + facts::title + "\"");
    }
    stage("no background drawn", [&] {
        const Image image = screen.capture(window);
        return !image.empty() && image.at(2, 2) == facts::background;
    });
    stage("no focus", [&] { return screen.focus() == window; });
    // Held keys do not repeat: a check made while a key is down sees its
    // press alone.
    screen.keyRepeat(false);
    // The helper ends itself in time, should nothing end it.
    report = std::make_unique<Process>(
        std::vector<std::string>{"wine", WINDOWS_REPORT, facts::title, "300"},
        env);
    stage("no report of the window from inside Wine",
          [&] { return placement().found; });
}

WineSession::~WineSession()
{
    report->stop();
    // Closed as a user closes it, the program ends through the C run-time's
    // exit, which flushes what it still buffers for stderr (a pipe is
    // buffered there), with status 0; only then is it stopped.
    if (program->running()) {
        screen.sendDeleteWindow(window);
        EXPECT_EQ(ending(0), "") << "closed";
    }
    program->stop();
}

std::string WineSession::ending(int status) const
{
    const std::string how = describeStatus(program->wait(10s));
    std::string wrong;
    if (how != "exited with status " + std::to_string(status)) {
        wrong = "the program " + how;
    }
    if (!program->out().empty()) {
        wrong += (wrong.empty() ? "" : "; ") +
                 std::string("it wrote to stdout: ") + program->out();
    }
    if (!onlyWinesWarning(program->err())) {
        wrong += (wrong.empty() ? "" : "; ") +
                 std::string("it wrote to stderr: ") + program->err();
    }
    return wrong;
}

std::string WineSession::quit()
{
    screen.tap(XK_Escape);
    return ending(facts::escStatus);
}

Placement WineSession::placement() const
{
    const std::string out = report->out();
    const auto end = out.rfind('\n');
    if (end == std::string::npos) {
        return {};
    }
    const auto start = out.rfind('\n', end - 1);
    return parsePlacement(
        out.substr(start == std::string::npos ? 0 : start + 1,
                   end - (start == std::string::npos ? 0 : start + 1)));
}

bool WineSession::atStart() const
{
    const Placement p = placement();
    const Geometry g = geometry();
    return p.found && p.window.left == facts::startX &&
           p.window.top == facts::startY &&
           p.clientWidth == facts::startWidth &&
           p.clientHeight == facts::startHeight &&
           !screen.isFullscreen(window) && g.width == facts::startWidth &&
           g.height == facts::startHeight;
}

bool WineSession::fullScreen() const
{
    const Placement p = placement();
    const Rect& m = p.monitor;
    return p.found && p.window == m && p.clientWidth == m.right - m.left &&
           p.clientHeight == m.bottom - m.top && screen.isFullscreen(window) &&
           geometry() == Geometry{0, 0, screen.width(), screen.height()};
}

std::string WineSession::describe() const
{
    if (!screen.isViewable(window)) {
        return "the window is not on screen";
    }
    const Placement p = placement();
    const std::string windows =
        p.found ? "Windows has the window's rectangle at " + show(p.window) +
                      ", its inside " + std::to_string(p.clientWidth) + " x " +
                      std::to_string(p.clientHeight) + ", the monitor at " +
                      show(p.monitor)
                : "Windows has no such window";
    return windows + "; on X, " +
           (screen.isFullscreen(window) ? "full screen" : "not full screen") +
           ", the inside " + show(geometry());
}

Waited WineSession::checkFramesUntil(const std::function<bool()>& done,
                                     Pictures /*pictures*/,
                                     Clock::time_point by) const
{
    Waited w;
    w.done = pollUntil(
        [&] {
            if (!program->running()) {
                w.fault = "the program has ended: " +
                          describeStatus(program->wait(0s));
            }
            return !w.fault.empty() || done();
        },
        std::min(by, deadline));
    w.done = w.done && w.fault.empty();
    return w;
}

std::string WineSession::checkSceneFor(std::chrono::milliseconds span) const
{
    const auto end = Clock::now() + span;
    const auto giveUp = std::min(deadline, end + 10s);
    std::string fault;
    bool shown = false;
    do {
        const Geometry g = geometry();
        const Image image = screen.capture(window);
        if (image.width != g.width || image.height != g.height) {
            fault = "a picture of " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " in a window of " +
                    std::to_string(g.width) + " x " + std::to_string(g.height);
            continue;
        }
        const scene::Angles a = fitAngles(image);
        const scene::Verdict v = scene::compare(image, a);
        if (!v) {
            fault = v.fault;
        } else if (v.shapePixels < 1000) {
            fault = "next to nothing drawn: " + std::to_string(v.shapePixels) +
                    " shape pixels at the best angles, " +
                    std::to_string(a.triangle) + " and " +
                    std::to_string(a.square) + " degrees";
        } else {
            shown = true;
        }
        if (!program->running()) {
            return "the program has ended: " +
                   describeStatus(program->wait(0s));
        }
    } while (Clock::now() < (shown ? end : giveUp));
    return shown ? "" : fault;
}

TEST(Program, OpensItsWindow)
{
    WineSession s;
    EXPECT_EQ(s.screen.title(s.window), facts::title);
    EXPECT_TRUE(s.atStart()) << s.describe() << "; " << wantStart;
}

TEST(Program, ShowsTheSceneTurning)
{
    WineSession s;
    const Image first = s.screen.capture(s.window);
    const scene::Angles a = expectScene(first);

    // Near 0 and 180 degrees a shape hardly changes with its angle, so it
    // has moved once the angles that explain the picture differ clearly.
    scene::Angles b{};
    Image later;
    ASSERT_TRUE(s.checkFramesUntil([&] {
        later = s.screen.capture(s.window);
        b = fitAngles(later);
        return std::fabs(a.triangle - b.triangle) > 2.0f ||
               std::fabs(a.square - b.square) > 2.0f;
    })) << "still at "
        << a.triangle << " and " << a.square << " degrees";
    expectScene(later);
}

// F1 goes full screen, with the scene drawn at the screen's size, and F1
// again back to where the window started, also after the user has moved and
// resized it.
TEST(Program, F1SwitchesFullScreenAndBack)
{
    WineSession s;
    // Each press acts while the key is still down.
    const auto thereAndBack = [&](const char* when) {
        s.screen.press(XK_F1);
        ASSERT_TRUE(s.checkFramesUntil([&] { return s.fullScreen(); }))
            << when << ", after F1: " << s.describe() << "; " << wantFull;
        EXPECT_EQ(s.checkSceneFor(), "");
        EXPECT_EQ(s.geometry().width, s.screen.width());
        s.screen.release();
        s.screen.press(XK_F1);
        ASSERT_TRUE(s.checkFramesUntil([&] { return s.atStart(); }))
            << when << ", after F1 twice: " << s.describe() << "; "
            << wantStart;
        s.screen.release();
        EXPECT_EQ(s.checkSceneFor(), "");
    };
    ASSERT_NO_FATAL_FAILURE(thereAndBack("at first"));
    s.screen.moveResize(s.window, 200, 150, 640, 480);
    ASSERT_TRUE(s.checkFramesUntil([&] {
        const Placement p = s.placement();
        return p.clientWidth == 640 && p.clientHeight == 480 &&
               s.geometry().width == 640;
    })) << "moved and resized to 640 x 480: "
        << s.describe();
    EXPECT_EQ(s.checkSceneFor(), "");
    thereAndBack("moved and resized");
    EXPECT_EQ(s.quit(), "");
}

// F1 with Shift, with Ctrl or with Alt held toggles as bare F1 does.
class F1With : public testing::TestWithParam<behaviours::Press> {};

TEST_P(F1With, TogglesAsBareF1Does)
{
    WineSession s;
    bool reached = true;
    behaviours::expectModifiedF1Toggles(
        s, GetParam(), nullptr, [&] { return s.fullScreen(); },
        [&] { return s.atStart(); }, reached);
    EXPECT_EQ(s.quit(), "");
}

INSTANTIATE_TEST_SUITE_P(Windows, F1With,
                         testing::ValuesIn(behaviours::modifiedF1s()),
                         [](const auto& info) {
                             return std::string(info.param.name);
                         });

TEST(Program, OtherKeysChangeNothing)
{
    WineSession s;
    const auto atStart = [&] { return s.atStart(); };
    behaviours::expectOthersChangeNothing(s, atStart, wantStart);
}

class Esc : public testing::TestWithParam<behaviours::Press> {};

TEST_P(Esc, EndsTheProcessWithStatus1)
{
    WineSession s;
    behaviours::expectEscapeEnds(s, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Windows, Esc, testing::ValuesIn(behaviours::escapes()),
                         [](const auto& info) {
                             return std::string(info.param.name);
                         });

} // namespace
