// The Windows build of the program, cross-built with MinGW-w64, run under
// Wine on a private Xvfb with openbox: its window, its picture and its keys.
//
// No preloaded probe sees the GL calls of a program under Wine, so the
// angles a picture was drawn at are not known from outside.  They are found
// first, as the pair that explains the picture best, and then the whole
// picture is held against the scene at those angles.  (That the angles
// advance by the right steps is shown by the tests of the Linux build.)

#include "harness/desktop.hpp"
#include "harness/process.hpp"
#include "harness/scene.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace harness;

const std::string title = "10 - Transformations";

// Windows puts the outer frame of the window, not its inside, at (50, 50),
// and Wine's frame is not openbox's: the inside comes out 3 pixels right of
// and below where it would be inside an openbox frame at (50, 50).
const std::pair<int, int> startFrame{53, 53};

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

std::string describe(const Geometry& g)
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
// Both shapes are never edge-on at once (0.2 n and 0.3 n degrees are never
// both near 90 modulo 180), so a picture with next to no shape in it is no
// picture of the scene.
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

class WindowsBuild : public testing::Test {
  protected:
    void SetUp() override
    {
        useSoftwareRenderer();
        const auto deadline = Clock::now() + 60s;
        screen = std::make_unique<Desktop>(WindowManager::openbox, deadline);
        std::vector<std::string> env = wineEnvironment();
        env.push_back("DISPLAY=" + screen->name());
        program = std::make_unique<Process>(
            std::vector<std::string>{"wine", WINDOWS_EXE}, env);
        // Up once its window is on screen with the background drawn, and
        // has the focus, so that keys reach it.
        const auto stage = [&](const char* what,
                               const std::function<bool()>& done) {
            if (waitUntil(done, deadline)) {
                return true;
            }
            ADD_FAILURE() << what << " (the program "
                          << describeStatus(program->wait(0s))
                          << "); Wine wrote:\n"
                          << program->err() << "\nthe desktop wrote:\n"
                          << screen->log();
            return false;
        };
        const bool up =
            stage("no window",
                  [&] {
                      window = screen->findWindow(title);
                      return window != 0 && screen->isViewable(window);
                  }) &&
            stage("no background drawn",
                  [&] {
                      const Image image = screen->capture(window);
                      return !image.empty() &&
                             image.at(2, 2) == scene::background;
                  }) &&
            stage("no focus", [&] { return screen->focus() == window; });
        ASSERT_TRUE(up);
    }

    void TearDown() override
    {
        if (program) {
            // Closed as a user closes it, the program ends through the C
            // run-time's exit, which flushes what it still buffers for
            // stderr (a pipe is buffered there); only then is it stopped.
            if (program->running() && window != 0) {
                screen->sendDeleteWindow(window);
                program->wait(10s);
            }
            program->stop();
            EXPECT_EQ(program->out(), "");
            EXPECT_TRUE(onlyWinesWarning(program->err()))
                << "the program wrote to stderr:\n"
                << program->err();
        }
        // Ends the prefix's Wine server, and with it anything Wine still
        // runs in the prefix for this test.
        for (const char* option : {"-k", "-w"}) {
            Process server({"wineserver", option}, wineEnvironment());
            server.wait(30s);
        }
    }

    Geometry geometry() const { return screen->clientGeometry(window); }

    std::unique_ptr<Desktop> screen;
    std::unique_ptr<Process> program;
    Window window = 0;
};

TEST_F(WindowsBuild, OpensA500x500WindowAtItsPlace)
{
    EXPECT_EQ(screen->title(window), title);
    EXPECT_EQ(geometry().width, 500) << describe(geometry());
    EXPECT_EQ(geometry().height, 500) << describe(geometry());
    EXPECT_EQ(screen->framePosition(window), startFrame)
        << "the inside is " << describe(geometry());
    EXPECT_FALSE(screen->isFullscreen(window));
}

TEST_F(WindowsBuild, ShowsTheSceneAndItTurns)
{
    const Image first = screen->capture(window);
    const scene::Angles a = expectScene(first);

    // Near 0 and 180 degrees a shape hardly changes with its angle, so it
    // has moved once the angles that explain the picture differ clearly.
    scene::Angles b{};
    Image later;
    ASSERT_TRUE(waitFor(
        [&] {
            later = screen->capture(window);
            b = fitAngles(later);
            return std::fabs(a.triangle - b.triangle) > 2.0f ||
                   std::fabs(a.square - b.square) > 2.0f;
        },
        10s))
        << "still at " << a.triangle << " and " << a.square << " degrees";
    expectScene(later);
}

TEST_F(WindowsBuild, F1GoesFullScreenAndBackToWhereItStarted)
{
    const Geometry start = geometry();
    screen->tap(XK_F1);
    const Geometry full{0, 0, screen->width(), screen->height()};
    EXPECT_TRUE(waitFor([&] {
        return screen->isFullscreen(window) && geometry() == full;
    })) << "after F1: "
        << describe(geometry());
    // The scene is drawn to the screen's size; the first frames after the
    // change may still be drawn for the old one.
    scene::Verdict v;
    EXPECT_TRUE(waitFor(
        [&] {
            const Image image = screen->capture(window);
            v = scene::compare(image, fitAngles(image));
            return image.width == full.width && image.height == full.height &&
                   v && v.shapePixels >= 1000;
        },
        10s))
        << "full screen: " << v.fault;

    screen->tap(XK_F1);
    EXPECT_TRUE(waitFor([&] {
        return !screen->isFullscreen(window) && geometry() == start &&
               screen->framePosition(window) == startFrame;
    })) << "after F1 twice: "
        << describe(geometry()) << ", at first " << describe(start);
}

TEST_F(WindowsBuild, OtherKeysDoNothing)
{
    const Geometry start = geometry();
    for (const unsigned long key :
         {XK_a, XK_q, XK_x, XK_space, XK_Return, XK_Tab, XK_BackSpace,
          XK_Delete, XK_F2, XK_F11, XK_F12, XK_Left, XK_Up, XK_Home}) {
        screen->tap(key);
    }
    // Given time to act on them, it has not.
    EXPECT_FALSE(waitFor(
        [&] {
            return !program->running() || screen->isFullscreen(window) ||
                   !(geometry() == start);
        },
        2s))
        << "after other keys: " << describeStatus(program->wait(0s)) << ", "
        << describe(geometry());
}

TEST_F(WindowsBuild, EscEndsItWithStatus1)
{
    screen->tap(XK_Escape);
    EXPECT_EQ(describeStatus(program->wait(10s)), "exited with status 1");
}

} // namespace
