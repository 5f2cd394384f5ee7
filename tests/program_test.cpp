// End to end: the built program on a private Xvfb server, as a user meets
// it -- its window, what it shows, and real key presses through XTest.

#include "support/session.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using desktop::Geometry;
using desktop::Image;
using desktop::waitFor;
using session::isBlue;
using session::isGrey;
using session::Session;
using Wm = desktop::Desktop::Wm;
using namespace std::chrono_literals;

TEST(Program, OpensItsWindowUnderAWindowManager)
{
    Session s(Wm::openbox);
    EXPECT_TRUE(s.atStartGeometry()) << s.describe();
    const auto visual = s.screen.glVisual(s.window);
    EXPECT_TRUE(visual.rgba);
    EXPECT_TRUE(visual.doubleBuffered);
    EXPECT_TRUE(s.program->running());
}

TEST(Program, OpensItsWindowWithoutAWindowManager)
{
    Session s(Wm::none);
    const Geometry g = s.geometry();
    EXPECT_EQ(g.x, 50);
    EXPECT_EQ(g.y, 50);
    EXPECT_EQ(g.width, 500);
    EXPECT_EQ(g.height, 500);
}

class Picture : public ::testing::TestWithParam<Wm> {};

// The first frame, saved by a preloaded wrapper of the buffer swap: both
// shapes face on (or nearly: the idle steps may run a few times before the
// window is first drawn), the triangle's corners red, green and blue.
TEST_P(Picture, FirstFrameShowsTheSceneFaceOn)
{
    char path[] = "/tmp/first-frame-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        Session s(GetParam(), {},
                  {"LD_PRELOAD=" FIRST_FRAME,
                   std::string("FIRST_FRAME_FILE=") + path});
        ASSERT_TRUE(waitFor([&] { return desktop::readPpm(path).width > 0; }));
        EXPECT_TRUE(s.program->running());
    }
    const Image image = desktop::readPpm(path);
    std::remove(path);
    ASSERT_EQ(image.width, 500);
    ASSERT_EQ(image.height, 500);
    EXPECT_EQ(session::sceneFault(image), "");
    const auto red = image.at(66, 200);
    const auto green = image.at(170, 200);
    const auto blue = image.at(66, 300);
    EXPECT_GT(red.r, 200);
    EXPECT_GT(green.g, 160);
    EXPECT_GT(blue.b, 160);
    EXPECT_TRUE(isBlue(image.at(320, 200)));
}

// What is on the screen while it runs, read from the X server.
TEST_P(Picture, LiveWindowShowsTheScene)
{
    Session s(GetParam());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(session::sceneFault(s.screen.capture(s.window)), "");
    }
    EXPECT_EQ(s.program->out(), "");
    EXPECT_EQ(s.program->err(), "");
}

INSTANTIATE_TEST_SUITE_P(Desktops, Picture,
                         ::testing::Values(Wm::openbox, Wm::none),
                         [](const auto& info) {
                             return info.param == Wm::none ? "NoWindowManager"
                                                           : "Openbox";
                         });

// The window's size and place are the program's, whatever the toolkit read
// from the command line.
TEST(Program, CommandLineDoesNotMoveTheWindow)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-geometry", "300x200+10+20"}, {"-geometry", "800x600"}}) {
        Session s(Wm::openbox, args);
        EXPECT_TRUE(s.atStartGeometry()) << args[0] << " " << args[1];
        EXPECT_TRUE(s.program->running());
    }
}

TEST(Program, F1SwitchesFullScreenAndBack)
{
    Session s(Wm::openbox);
    auto fullScreen = [&] {
        const Geometry g = s.geometry();
        return s.screen.isFullscreen(s.window) && g.x == 0 && g.y == 0 &&
               g.width == s.screen.width() && g.height == s.screen.height();
    };
    auto back = [&] { return s.atStartGeometry(); };

    s.screen.tap(XK_F1);
    ASSERT_TRUE(waitFor(fullScreen));
    // The scene follows the new size: the square's centre is at 3/4 width.
    EXPECT_TRUE(waitFor([&] {
        const Image image = s.screen.capture(s.window);
        return isBlue(image.at(768, 384)) && isGrey(image.at(10, 10));
    }));
    s.screen.tap(XK_F1);
    ASSERT_TRUE(waitFor(back)) << s.describe();

    // Moved and resized by the user, F1 twice still ends at the start.
    s.screen.moveResize(s.window, 300, 200, 320, 240);
    ASSERT_TRUE(waitFor([&] { return s.geometry().width == 320; }));
    s.screen.tap(XK_F1);
    ASSERT_TRUE(waitFor(fullScreen));
    s.screen.tap(XK_F1);
    EXPECT_TRUE(waitFor(back));

    EXPECT_TRUE(s.program->running());
    EXPECT_EQ(s.program->err(), "");
}

TEST(Program, OtherKeysChangeNothing)
{
    Session s(Wm::openbox);
    for (const auto key : {XK_a, XK_q, XK_x, XK_space, XK_Return, XK_F2, XK_F11,
                           XK_Left, XK_Up, XK_Right, XK_Down, XK_Page_Up,
                           XK_Page_Down, XK_Home, XK_End, XK_Insert}) {
        s.screen.tap(key);
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(s.program->running());
    EXPECT_TRUE(s.atStartGeometry());
    EXPECT_EQ(s.program->out(), "");
    EXPECT_EQ(s.program->err(), "");
}

// Esc, and anything else the toolkit delivers as character 27, ends the
// process with status 1, silently.  (The toolkit's own failures exit with 1
// too, so the process must have been running before the key.)
TEST(Program, EscEndsTheProcessWithStatus1)
{
    struct Case {
        const char* name;
        unsigned long key;
        std::vector<unsigned long> modifiers;
    };
    for (const Case& c : {Case{"Esc", XK_Escape, {}},
                          Case{"Shift+Esc", XK_Escape, {XK_Shift_L}},
                          Case{"Ctrl+[", XK_bracketleft, {XK_Control_L}}}) {
        Session s(Wm::openbox);
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(s.program->running()) << c.name;
        s.screen.tap(c.key, c.modifiers);
        const auto status = s.program->wait(5s);
        ASSERT_TRUE(status.has_value()) << c.name << " did not end it";
        EXPECT_TRUE(WIFEXITED(*status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(*status), 1) << c.name;
        EXPECT_EQ(s.program->out(), "") << c.name;
        EXPECT_EQ(s.program->err(), "") << c.name;
    }
}

} // namespace
