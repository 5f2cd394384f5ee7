// Hard use and faults, end to end: key floods, resize storms, a display that
// goes away and command lines the toolkit refuses.  Every wait is bounded.

#include "support/session.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <random>
#include <sys/wait.h>
#include <thread>

namespace {

using desktop::Desktop;
using desktop::Geometry;
using desktop::Process;
using desktop::waitFor;
using session::Session;
using Wm = Desktop::Wm;
using namespace std::chrono_literals;

bool fullScreen(const Session& s)
{
    const Geometry g = s.geometry();
    return s.screen.isFullscreen(s.window) && g.x == 0 && g.y == 0 &&
           g.width == s.screen.width() && g.height == s.screen.height();
}

// F1 at key-repeat pace (about 30 a second): every press toggles once, so
// an odd count ends in full screen and an even one at the start geometry.
TEST(Robustness, F1AtKeyRepeatPace)
{
    for (const int presses : {101, 100}) {
        Session s(Wm::openbox);
        for (int i = 0; i < presses; ++i) {
            s.screen.tap(XK_F1);
            std::this_thread::sleep_for(33ms);
        }
        const bool odd = presses % 2 == 1;
        EXPECT_TRUE(waitFor([&] {
            return odd ? fullScreen(s) : s.atStartGeometry();
        })) << presses
            << " presses: " << s.describe();
        std::this_thread::sleep_for(300ms); // and it stays so
        EXPECT_TRUE(odd ? fullScreen(s) : s.atStartGeometry()) << presses;
        EXPECT_TRUE(s.program->running());
        EXPECT_EQ(s.program->err(), "");
    }
}

TEST(Robustness, RandomCharacterKeysChangeNothing)
{
    Session s(Wm::openbox);
    std::mt19937 random(2026);
    std::uniform_int_distribution<unsigned long> printable(XK_space,
                                                           XK_asciitilde);
    for (int i = 0; i < 300; ++i) {
        s.screen.tap(printable(random));
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(s.program->running());
    EXPECT_TRUE(s.atStartGeometry()) << s.describe();
    EXPECT_EQ(s.program->out(), "");
    EXPECT_EQ(s.program->err(), "");
}

// Sixty random sizes, down to 1 x 1 and back; the picture then fits the
// final size.
TEST(Robustness, ResizeStorm)
{
    Session s(Wm::openbox);
    std::mt19937 random(60);
    std::uniform_int_distribution<int> width(1, 900);
    std::uniform_int_distribution<int> height(1, 700);
    for (int i = 0; i < 60; ++i) {
        const bool tiny = i % 10 == 5;
        s.screen.moveResize(s.window, 20, 20, tiny ? 1 : width(random),
                            tiny ? 1 : height(random));
        std::this_thread::sleep_for(20ms);
    }
    s.screen.moveResize(s.window, 20, 20, 640, 360);
    ASSERT_TRUE(waitFor([&] {
        const Geometry g = s.geometry();
        return g.width == 640 && g.height == 360;
    })) << s.describe();
    // The X server may show the old picture for a moment; then frame after
    // frame must fit the new size.  Ten in a row, so that a lucky one with
    // both shapes edge on, and so nothing to get wrong, is not enough.
    std::string fault;
    int good = 0;
    waitFor([&] {
        const auto image = s.screen.capture(s.window);
        fault = image.width == 640 ? session::sceneFault(image) : "old size";
        good = fault.empty() ? good + 1 : 0;
        return good == 10;
    });
    EXPECT_EQ(good, 10) << fault;
    EXPECT_TRUE(s.program->running());
    EXPECT_EQ(s.program->out(), "");
    EXPECT_EQ(s.program->err(), "");
}

// The X server dies under the running program: it ends with a failure
// status of its own, not a hang and not a signal.
TEST(Robustness, DisplayGoingAwayEndsTheProgram)
{
    Session s(Wm::none);
    s.screen.killServer();
    const auto status = s.program->wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running without its display";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_NE(WEXITSTATUS(*status), 0);
}

// Command lines the toolkit cannot start with: it says why and the process
// fails, without a crash.
TEST(Robustness, ToolkitRefusesBadCommandLines)
{
    struct Case {
        std::vector<std::string> args;
        bool display; // DISPLAY names a running server
        std::string message;
    };
    Desktop screen(Wm::none);
    for (const auto& c : std::vector<Case>{
             {{}, false, "failed to open display"},
             {{"-display", ":999"}, true, "failed to open display ':999'"},
             {{"-display"}, true, "-display parameter must be followed"},
             {{"-geometry"}, true, "-geometry parameter must be followed"}}) {
        std::vector<std::string> argv{PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Without '=', putenv removes the variable: no DISPLAY at all.
        Process program(argv, {c.display ? "DISPLAY=" + screen.name()
                                         : std::string("DISPLAY")});
        const auto status = program.wait(10s);
        const std::string what = c.args.empty() ? "no DISPLAY" : c.args[0];
        ASSERT_TRUE(status.has_value()) << what << ": still running";
        ASSERT_TRUE(WIFEXITED(*status)) << what << ": killed by a signal";
        EXPECT_EQ(WEXITSTATUS(*status), 1) << what;
        EXPECT_NE(program.err().find(c.message), std::string::npos)
            << what << ": " << program.err();
        EXPECT_EQ(program.out(), "") << what;
    }
}

// Words the toolkit does not know, and a -geometry it cannot read, are
// ignored: the window is 500 x 500 at (50, 50) all the same.
TEST(Robustness, StrayWordsAndBadGeometryAreIgnored)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"stray", "words", "--help"},
             {"-geometry", "abc"},
             {"-geometry", "x+"},
             {"-geometry", "-5000x-5000+-1+-1"},
             {"-", "--", ""}}) {
        Session s(Wm::openbox, args);
        EXPECT_TRUE(s.atStartGeometry())
            << args[0] << " " << args[1] << ": " << s.describe();
        EXPECT_TRUE(s.program->running());
        EXPECT_EQ(s.program->err(), "") << args[0] << " " << args[1];
    }
}

} // namespace
