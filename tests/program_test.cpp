// End to end: the built program on a private X desktop, as a user meets it
// -- its window, every frame it shows held against the scene, and real key
// presses through XTest -- in each desktop environment of the list below.

#include "keys.hpp"
#include "session.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <sys/wait.h>

namespace {

using harness::Geometry;
using harness::WindowManager;
using namespace std::chrono_literals;

// A desktop to run in, and what the program's window does there.  The
// "Tested on" table of docs/developing.md says the same: keep them together.
struct Environment {
    const char* name;
    WindowManager wm;
    const char* readme; // how the "Tested on" table names what runs there
    // Where the window is at the start and after F1 twice.
    Place place;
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
};

const Environment environments[] = {
    {"NoWindowManager", WindowManager::none, "bare Xvfb", Place::inside, false,
     false},
    {"Openbox", WindowManager::openbox, "openbox", Place::frame, true, true},
    {"Xfwm4", WindowManager::xfwm4, "xfwm4", Place::frame, true, true},
    {"KWinX11", WindowManager::kwin, "kwin_x11", Place::frame, true, true},
    {"MutterX11", WindowManager::mutter, "mutter", Place::frame, true, true},
    {"XwaylandOnWeston", WindowManager::weston, "Xwayland", Place::compositor,
     true, false},
};

void PrintTo(const Environment& e, std::ostream* out) { *out << e.name; }

// The "Tested on" table of docs/developing.md has one row for each
// environment here, in the same order, its "Run as" cell naming what runs
// there.
TEST(TestedOn, TheDevelopingPageListsEveryEnvironment)
{
    std::ifstream page(TESTED_ON);
    std::string line;
    while (std::getline(page, line) && line != "## Tested on") {
    }
    std::vector<std::string> runAs; // the second cell of each row
    while (std::getline(page, line) && line.rfind("## ", 0) != 0) {
        if (line.rfind("| ", 0) == 0) {
            const auto from = line.find('|', 1) + 2;
            runAs.push_back(line.substr(from, line.find('|', from) - from));
        }
    }
    ASSERT_FALSE(runAs.empty()) << "no table under \"## Tested on\"";
    runAs.erase(runAs.begin()); // the heading (the rule starts "|-")
    ASSERT_EQ(runAs.size(), std::size(environments));
    for (std::size_t i = 0; i < runAs.size(); ++i) {
        EXPECT_EQ(runAs[i].rfind(environments[i].readme, 0), 0U)
            << "row " << i + 1 << " is \"" << runAs[i] << "\", not "
            << environments[i].name;
    }
}

std::string nameOf(const ::testing::TestParamInfo<Environment>& info)
{
    return info.param.name;
}

class Program : public ::testing::TestWithParam<Environment> {};

TEST_P(Program, OpensItsWindow)
{
    Session s(GetParam().wm);
    EXPECT_EQ(s.screen.title(s.window), "10 - Transformations");
    EXPECT_TRUE(s.atStart(GetParam().place)) << s.describe();
    const auto visual = s.screen.glVisual(s.window);
    EXPECT_TRUE(visual.rgba);
    EXPECT_TRUE(visual.doubleBuffered);
    EXPECT_TRUE(s.program->running());
}

// Every frame saved while it runs is the scene at that frame's angles, and
// the angles go on advancing: the shapes turn.
TEST_P(Program, ShowsTheSceneTurning)
{
    Session s(GetParam().wm);
    EXPECT_EQ(s.watch(2s), "");
    EXPECT_GE(s.seen, 10);
    EXPECT_GT(s.idleSteps, 100) << "the picture hardly moves";
    EXPECT_EQ(s.program->out(), "");
    EXPECT_EQ(s.program->err(), "");
}

// F1 goes full screen and F1 again returns to the start, also after the
// user has moved and resized the window; the scene fills whatever size the
// window has, and goes on turning.
TEST_P(Program, F1SwitchesFullScreenAndBack)
{
    const Environment& e = GetParam();
    Session s(e.wm);
    Geometry before = s.geometry();
    const auto full = [&] {
        if (e.exactFullScreen) {
            return s.fullScreen(e.place);
        }
        const Geometry g = s.geometry();
        return g == Geometry{-before.x, -before.y, s.screen.width(),
                             s.screen.height()};
    };

    // The toolkit's requests so far: full screen, reshape, position.
    using Requests = std::array<long, 3>;
    s.screen.tap(XK_F1);
    ASSERT_TRUE(s.waitFor(full)) << s.describe();
    EXPECT_EQ(s.watch(), "");
    EXPECT_EQ(s.last.image.width, s.screen.width());
    EXPECT_EQ(s.last.requests, (Requests{1, 0, 0}));
    s.screen.tap(XK_F1);
    ASSERT_TRUE(s.waitFor([&] { return s.atStart(e.place); })) << s.describe();
    EXPECT_EQ(s.watch(), "");
    EXPECT_EQ(s.last.requests, (Requests{1, 1, 1}));

    // Where no window manager gives the focus, keys go to the window under
    // the pointer, which rests in the middle of the screen: the window
    // stays over it.  (A compositor places the window where it likes.)
    s.screen.moveResize(s.window, 200, 150, 640, 480);
    ASSERT_TRUE(s.waitFor([&] { return s.geometry().width == 640; }))
        << s.describe();
    ASSERT_TRUE(s.waitFor([&] { return s.screen.keysReach(s.window); }));
    EXPECT_EQ(s.watch(), "");
    EXPECT_EQ(s.last.image.width, 640);
    before = s.geometry();
    s.screen.tap(XK_F1);
    ASSERT_TRUE(s.waitFor(full)) << s.describe();
    s.screen.tap(XK_F1);
    if (e.exactFullScreen) {
        EXPECT_TRUE(s.waitFor([&] { return s.atStart(e.place); }))
            << s.describe();
    } else {
        // The toolkit's fallback gives back the size from before F1.
        EXPECT_TRUE(s.waitFor([&] {
            const Geometry g = s.geometry();
            return g.x == 50 && g.y == 50 && g.width == 640 && g.height == 480;
        })) << s.describe();
    }
    EXPECT_EQ(s.watch(), "");
    EXPECT_EQ(s.last.requests, (Requests{2, 2, 2}));
    EXPECT_TRUE(s.program->running());
    EXPECT_EQ(s.program->err(), "");
}

// No key but Esc and F1 does anything: the window stays where it is, and
// the scene goes on turning.
TEST_P(Program, OtherKeysChangeNothing)
{
    const Environment& e = GetParam();
    Session s(e.wm);
    keys::expectOthersChangeNothing(
        s, [&] { return s.atStart(e.place); },
        "wanted: 500 x 500, not full screen, where it started");
    EXPECT_GT(s.idleSteps, 100) << "the picture hardly moves";
    EXPECT_EQ(s.last.requests, (std::array<long, 3>{0, 0, 0}))
        << "a key asked for a new window geometry";
    EXPECT_EQ(s.program->out(), "");
    EXPECT_EQ(s.program->err(), "");
}

// Closing the window, as a user does with the window manager's close
// button, ends the process silently with status 0: the toolkit's default.
TEST_P(Program, ClosingTheWindowEndsTheProcess)
{
    Session s(GetParam().wm);
    ASSERT_EQ(s.watch(200ms), "");
    if (GetParam().closeThroughWm) {
        s.screen.askToClose(s.window);
    } else {
        s.screen.sendDeleteWindow(s.window);
    }
    const auto status = s.program->wait(10s);
    EXPECT_EQ(harness::describeStatus(status), "exited with status 0");
    EXPECT_EQ(s.program->out(), "");
    EXPECT_EQ(s.program->err(), "");
}

INSTANTIATE_TEST_SUITE_P(Desktops, Program, ::testing::ValuesIn(environments),
                         nameOf);

// Esc, and anything else the toolkit delivers as character 27, ends the
// process with status 1, silently.
class Esc
    : public ::testing::TestWithParam<std::tuple<Environment, keys::Press>> {};

TEST_P(Esc, EndsTheProcessWithStatus1)
{
    const auto& [environment, key] = GetParam();
    Session s(environment.wm);
    keys::expectEscapeEnds(s, key);
    EXPECT_EQ(s.program->out(), "");
    EXPECT_EQ(s.program->err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, Esc,
    ::testing::Combine(::testing::ValuesIn(environments),
                       ::testing::ValuesIn(keys::escapes())),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               std::get<1>(info.param).name;
    });

// The window's size and place are the program's, whatever the toolkit read
// from the command line, and words it does not know are ignored.
class CommandLine : public ::testing::TestWithParam<std::vector<std::string>> {
};

TEST_P(CommandLine, LeavesTheWindowAsTheProgramSetsIt)
{
    Session s(WindowManager::openbox, GetParam());
    EXPECT_TRUE(s.atStart()) << s.describe();
    EXPECT_EQ(s.watch(300ms), "");
    EXPECT_EQ(s.program->err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(std::vector<std::string>{"-geometry", "300x200+10+20"},
                      std::vector<std::string>{"-geometry", "800x600"},
                      std::vector<std::string>{"-geometry", "abc"},
                      std::vector<std::string>{"-geometry", "x+"},
                      std::vector<std::string>{"-geometry",
                                               "-5000x-5000+-1+-1"},
                      std::vector<std::string>{"stray", "words", "--help"},
                      std::vector<std::string>{"-", "--", ""}));

} // namespace
