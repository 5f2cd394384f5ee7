// Hard use and faults, end to end: F1 at key-repeat pace, a resize storm, a
// display that goes away and command lines the toolkit refuses.  Every wait
// is bounded.

#include "session.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

using harness::Desktop;
using harness::Process;
using harness::WindowManager;
using namespace std::chrono_literals;

// F1 at key-repeat pace (about 30 a second): every press toggles once, so
// after 100 the window is back at the start, and one more makes it full
// screen.
TEST(Robustness, F1AtKeyRepeatPace)
{
    Session s(WindowManager::openbox);
    for (int i = 0; i < 100; ++i) {
        s.screen.tap(XK_F1);
        std::this_thread::sleep_for(33ms);
    }
    EXPECT_TRUE(s.waitFor([&] { return s.atStart(); })) << s.describe();
    EXPECT_EQ(s.watch(300ms), ""); // and it stays so
    EXPECT_TRUE(s.atStart()) << s.describe();
    s.screen.tap(XK_F1);
    EXPECT_TRUE(s.waitFor([&] { return s.fullScreen(); })) << s.describe();
    EXPECT_EQ(s.watch(300ms), "");
    EXPECT_TRUE(s.fullScreen()) << s.describe();
    EXPECT_EQ(s.quit(), "");
}

// Sixty random sizes, down to 1 x 1 and back; then the frames fit the
// final size.
TEST(Robustness, ResizeStorm)
{
    Session s(WindowManager::openbox);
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
    ASSERT_TRUE(s.waitFor([&] {
        return s.geometry().width == 640 && s.geometry().height == 360;
    })) << s.describe();
    EXPECT_EQ(s.watch(1s), "");
    EXPECT_EQ(s.last.image.width, 640);
    EXPECT_EQ(s.last.image.height, 360);
    EXPECT_EQ(s.quit(), "");
}

// The X server dies under the running program: it ends with a failure
// status of its own, not a hang and not a signal.
TEST(Robustness, DisplayGoingAwayEndsTheProgram)
{
    Session s(WindowManager::none);
    s.screen.killServer();
    const auto status = s.program->wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running without its display";
    ASSERT_TRUE(WIFEXITED(*status)) << harness::describeStatus(status);
    EXPECT_NE(WEXITSTATUS(*status), 0);
}

// Command lines the toolkit cannot start with: the process fails with
// status 1, without a crash, and the toolkit's message names what is wrong.
struct Refused {
    const char* name;
    std::vector<std::string> args;
    bool display;      // DISPLAY names a running server
    const char* named; // what the message must name
};

void PrintTo(const Refused& r, std::ostream* out) { *out << r.name; }

class Refusal : public ::testing::TestWithParam<Refused> {};

TEST_P(Refusal, FailsWithStatus1AndSaysWhy)
{
    const Refused& r = GetParam();
    Desktop screen(WindowManager::none,
                   harness::Clock::now() + std::chrono::seconds(30));
    std::vector<std::string> argv{PROGRAM};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    Process program(argv, {r.display ? "DISPLAY=" + screen.name()
                                     : std::string("DISPLAY")});
    const auto status = program.wait(10s);
    EXPECT_EQ(harness::describeStatus(status), "exited with status 1");
    EXPECT_NE(program.err().find(r.named), std::string::npos) << program.err();
    EXPECT_EQ(program.out(), "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Refusal,
    ::testing::Values(
        Refused{"NoDisplay", {}, false, "display"},
        Refused{"AbsentDisplay", {"-display", ":999"}, true, ":999"},
        Refused{"DisplayWithoutName", {"-display"}, true, "-display"},
        Refused{"GeometryWithoutValue", {"-geometry"}, true, "-geometry"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
