// End to end: the built program on a private X desktop, as a user meets it
// -- its window, every frame it shows held against the scene, and real key
// presses through XTest -- in each desktop of the desktops' table
// (harness/desktops.cpp).

#include "key_behaviours.hpp"
#include "session.hpp"

#include "harness/desktops.hpp"
#include "harness/facts.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <sys/wait.h>

namespace harness {
// Tests are named after the desktop they run in.
void PrintTo(const Desktop& d, std::ostream* out) { *out << d.name; }
} // namespace harness

namespace {

using harness::Desktop;
using harness::desktops;
using harness::Geometry;
using harness::Place;
namespace facts = harness::facts;
using namespace std::chrono_literals;

std::string nameOf(const ::testing::TestParamInfo<Desktop>& info)
{
    return info.param.name;
}

// Whether the window is full screen, having been at `before` (see
// Desktop::exactFullScreen).
bool fullScreen(const Session& s, const Desktop& e, const Geometry& before)
{
    if (e.exactFullScreen) {
        return s.fullScreen(e.place);
    }
    return s.geometry() ==
           Geometry{-before.x, -before.y, s.screen.width(), s.screen.height()};
}

// What a desktop decides: where the window goes, full screen, the close.
class Program : public ::testing::TestWithParam<Desktop> {};
// What the program does alone, the same in every desktop: run where every
// check runs (Desktop::everyCheck).
class ProgramAlone : public ::testing::TestWithParam<Desktop> {};

// The rows that `keep` says.
std::vector<Desktop> rows(bool (*keep)(const Desktop&))
{
    std::vector<Desktop> chosen;
    std::copy_if(desktops.begin(), desktops.end(), std::back_inserter(chosen),
                 keep);
    return chosen;
}

bool oneMonitor(const Desktop& e) { return e.monitors == 1; }
bool withEveryCheck(const Desktop& e) { return e.everyCheck; }

TEST_P(Program, OpensItsWindow)
{
    Session s(GetParam());
    EXPECT_EQ(s.screen.title(s.window), facts::title);
    EXPECT_TRUE(s.atStart(GetParam().place)) << s.describe();
    const auto visual = s.screen.glVisual(s.window);
    EXPECT_TRUE(visual.rgba);
    EXPECT_TRUE(visual.doubleBuffered);
    EXPECT_EQ(s.quit(), "");
}

// Every frame saved while it runs is the scene at that frame's angles, and
// the angles go on advancing: the shapes turn.
TEST_P(ProgramAlone, ShowsTheSceneTurning)
{
    Session s(GetParam());
    EXPECT_EQ(s.checkSceneFor(2s), "");
    EXPECT_GE(s.seen, 10);
    EXPECT_GT(s.idleSteps, 100) << "the picture hardly moves";
    EXPECT_EQ(s.quit(), "");
}

// F1 goes full screen and F1 again returns to the start, also after the
// user has moved and resized the window; each press acts while the key is
// still down.  The scene fills whatever size the window has, and goes on
// turning.  Esc pressed in full screen ends the program.
TEST_P(Program, F1SwitchesFullScreenAndBack)
{
    const Desktop& e = GetParam();
    Session s(e);
    Geometry before = s.geometry();
    const auto full = [&] { return fullScreen(s, e, before); };

    s.screen.press(XK_F1);
    ASSERT_TRUE(s.checkFramesUntil(full)) << s.describe();
    EXPECT_EQ(s.checkSceneFor(), "");
    EXPECT_EQ(s.last.image.width, s.screen.width());
    EXPECT_EQ(s.last.requests, afterF1(1));
    s.screen.release();
    s.screen.press(XK_F1);
    ASSERT_TRUE(s.checkFramesUntil([&] { return s.atStart(e.place); }))
        << s.describe();
    EXPECT_EQ(s.checkSceneFor(), "");
    EXPECT_EQ(s.last.requests, afterF1(2));
    s.screen.release();

    // Where no window manager gives the focus, keys go to the window under
    // the pointer, which rests in the middle of the screen: the window
    // stays over it.  (A compositor places the window where it likes.)
    s.screen.moveResize(s.window, 200, 150, 640, 480);
    ASSERT_TRUE(s.checkFramesUntil([&] { return s.geometry().width == 640; }))
        << s.describe();
    ASSERT_TRUE(
        s.checkFramesUntil([&] { return s.screen.keysReach(s.window); }));
    EXPECT_EQ(s.checkSceneFor(), "");
    EXPECT_EQ(s.last.image.width, 640);
    before = s.geometry();
    s.screen.press(XK_F1);
    ASSERT_TRUE(s.checkFramesUntil(full)) << s.describe();
    s.screen.release();
    s.screen.press(XK_F1);
    if (e.exactFullScreen) {
        EXPECT_TRUE(s.checkFramesUntil([&] { return s.atStart(e.place); }))
            << s.describe();
    } else {
        // The toolkit's fallback gives back the size from before F1.
        EXPECT_TRUE(s.checkFramesUntil([&] {
            const Geometry g = s.geometry();
            return g.x == facts::startX && g.y == facts::startY &&
                   g.width == 640 && g.height == 480;
        })) << s.describe();
    }
    s.screen.release();
    EXPECT_EQ(s.checkSceneFor(), "");
    EXPECT_EQ(s.last.requests, afterF1(4));

    // Esc in full screen ends the program as anywhere else.  (Where the
    // focus follows the pointer, the compositor may have put the window
    // back away from it.)
    ASSERT_TRUE(s.reachWithKeys()) << s.describe();
    const Geometry back = s.geometry();
    s.screen.tap(XK_F1);
    ASSERT_TRUE(s.checkFramesUntil([&] { return fullScreen(s, e, back); }))
        << s.describe();
    EXPECT_EQ(s.quit(), "");
}

// Waits until the window's corner is `wanted` (any, if none) and has
// stayed there over the next frames the program shows; the corner it holds.
// A compositor that places the window itself moves it after the X server
// has put it where the program asked (weston shows it there for a frame or
// two, on its start and after each F1 back): it is done once the place
// holds while the program draws on.
Waited cornerHolds(Session& s, std::optional<std::pair<int, int>> wanted,
                   std::pair<int, int>& corner)
{
    long since = -1;
    return s.checkFramesUntil([&] {
        const Geometry g = s.geometry();
        if (since < 0 || std::pair{g.x, g.y} != corner) {
            corner = {g.x, g.y};
            since = s.seen;
        }
        return (!wanted || corner == *wanted) && s.seen >= since + 5;
    });
}

// The major version that `program --version` prints ("weston 14.0.2":
// 14), or 0 if it prints none.
int majorVersion(const std::string& program)
{
    harness::Process version({program, "--version"});
    version.wait();
    const std::string out = version.out() + version.err();
    const auto digit = out.find_first_of("0123456789");
    return digit == std::string::npos ? 0 : std::atoi(out.c_str() + digit);
}

// The row's drift for the compositor that runs here: none from the
// version it names on.
Desktop::Step driftHere(const Desktop& e)
{
    if (e.drift.until == 0) {
        return e.drift;
    }
    return majorVersion(e.drift.program) < e.drift.until ? e.drift
                                                         : Desktop::Step{};
}

// F1 twice, twice over: after each time the window is back where its row
// says (where a compositor places it: moved by the row's drift from where
// it was), and the program asked for one new geometry a press.
TEST_P(Program, F1TwiceTwiceOverLeavesTheWindowWhereItsRowSays)
{
    const Desktop& e = GetParam();
    Session s(e);
    const bool placedByCompositor = e.place == Place::compositor;
    const Desktop::Step drift = driftHere(e);
    std::pair<int, int> start;
    if (placedByCompositor) {
        ASSERT_TRUE(cornerHolds(s, std::nullopt, start)) << s.describe();
    }
    // Each press once the program has drawn at the size the last one gave:
    // until the toolkit has heard of the new size, a full screen of its
    // fallback (no window manager) moves the window without resizing it.
    const auto drawnAtSize = [&] {
        const Geometry g = s.geometry();
        return s.stale == 0 && s.last.image.width == g.width &&
               s.last.image.height == g.height;
    };
    for (int round = 1; round <= 2; ++round) {
        const Geometry before = s.geometry();
        s.screen.press(XK_F1);
        ASSERT_TRUE(s.checkFramesUntil([&] {
            return fullScreen(s, e, before) && drawnAtSize();
        })) << "F1, "
            << round << " time(s): " << s.describe();
        s.screen.release();
        // (Its step is the same each time once the compositor has placed
        // the window full screen too.)
        std::pair<int, int> full;
        if (placedByCompositor) {
            ASSERT_TRUE(cornerHolds(s, std::nullopt, full)) << s.describe();
        }
        s.screen.press(XK_F1);
        ASSERT_TRUE(s.checkFramesUntil([&] {
            return s.atStart(e.place) && drawnAtSize();
        })) << "after F1 twice, "
            << round << " time(s): " << s.describe();
        s.screen.release();
        if (placedByCompositor) {
            const std::pair wanted{start.first + (round * drift.x),
                                   start.second + (round * drift.y)};
            std::pair<int, int> corner;
            EXPECT_TRUE(cornerHolds(s, wanted, corner))
                << "after F1 twice, " << round << " time(s), from ("
                << start.first << ", " << start.second << "): wanted at ("
                << wanted.first << ", " << wanted.second << "), "
                << s.describe();
        }
    }
    ASSERT_TRUE(s.checkFramesUntil([&] {
        return s.last.requests == afterF1(4);
    })) << "the program asked for full screen "
        << s.last.requests[0] << " times, for the start-up size "
        << s.last.requests[1] << " times";
    EXPECT_EQ(s.quit(), "");
}

// F1 held down toggles again on every repeat of it that the X server
// sends: as many toggles as presses reached the window, counted by a
// second client.  Held until six have, or, where the focus follows the
// pointer and the compositor puts the window back where it likes, the
// window has left the pointer after a repeat.
TEST_P(Program, F1HeldDownTogglesOnEveryRepeat)
{
    Session s(GetParam());
    s.screen.keyRepeat(true);
    s.screen.press(XK_F1);
    const auto presses = [&] { return s.screen.keyPresses(s.window, XK_F1); };
    ASSERT_TRUE(s.checkFramesUntil([&] {
        return presses() >= 6 ||
               (presses() >= 2 && !s.screen.keysReach(s.window));
    })) << presses()
        << " presses of F1 held down reached the window";
    s.screen.release();
    ASSERT_TRUE(s.checkFramesUntil(
        [&] { return s.last.requests == afterF1(presses()); },
        Pictures::checked))
        << presses() << " presses, and the program asked for full screen "
        << s.last.requests[0] << " times, for the start-up size "
        << s.last.requests[1] << " times";
    EXPECT_EQ(s.checkSceneFor(0ms), "");
    EXPECT_EQ(s.quit(), "");
}

// No key but Esc and F1 does anything: the window stays where it is, and
// the scene goes on turning.  Esc after them still ends the process: the
// keys reached it.
TEST_P(ProgramAlone, OtherKeysChangeNothing)
{
    const Desktop& e = GetParam();
    Session s(e);
    behaviours::expectOthersChangeNothing(
        s, [&] { return s.atStart(e.place); },
        "wanted: the start-up size, not full screen, where it started");
    EXPECT_GT(s.idleSteps, 100) << "the picture hardly moves";
    EXPECT_EQ(s.last.requests, afterF1(0))
        << "a key asked for a new window geometry";
}

// Closing the window, as a user does with the window manager's close
// button, ends the process silently with status 0: the toolkit's default.
TEST_P(Program, ClosingTheWindowEndsTheProcess)
{
    Session s(GetParam());
    ASSERT_EQ(s.checkSceneFor(200ms), "");
    if (GetParam().closeThroughWm) {
        s.screen.askToClose(s.window);
    } else {
        s.screen.sendDeleteWindow(s.window);
    }
    EXPECT_EQ(s.ending(0), "");
}

INSTANTIATE_TEST_SUITE_P(Desktops, Program,
                         ::testing::ValuesIn(rows(oneMonitor)), nameOf);
INSTANTIATE_TEST_SUITE_P(Desktops, ProgramAlone,
                         ::testing::ValuesIn(rows(withEveryCheck)), nameOf);

// The desktop's name, then the case's.
template <typename Case>
std::string
pairName(const ::testing::TestParamInfo<std::tuple<Desktop, Case>>& info)
{
    return std::string(std::get<0>(info.param).name) +
           std::get<1>(info.param).name;
}

// The desktop's shortcut that keeps `key` (F1 or Esc with one modifier)
// from the program, or nullptr.
const char* keptBy(const Desktop& e, const behaviours::Press& key)
{
    const unsigned long modifier = key.modifiers.at(0);
    if (key.keysym == XK_Escape) {
        return modifier == XK_Alt_L ? e.kept.altEsc : nullptr;
    }
    if (modifier == XK_Shift_L) {
        return e.kept.shift;
    }
    return modifier == XK_Control_L ? e.kept.ctrl : e.kept.alt;
}

// F1 with Shift, with Ctrl or with Alt held toggles once, on its press, as
// bare F1 does, unless the desktop keeps the combination for itself (its
// row names the shortcut).
class F1With
    : public ::testing::TestWithParam<std::tuple<Desktop, behaviours::Press>> {
};

TEST_P(F1With, TogglesAsBareF1Does)
{
    const Desktop& e = std::get<0>(GetParam());
    const behaviours::Press& key = std::get<1>(GetParam());
    const char* kept = keptBy(e, key);
    Session s(e);
    const Geometry start = s.geometry();
    bool reached = true;
    behaviours::expectModifiedF1Toggles(
        s, key, kept, [&] { return fullScreen(s, e, start); },
        [&] { return s.atStart(e.place); }, reached);
    // Each press that reached the window asked for one new geometry.
    const long toggles = reached ? 2 : 1;
    EXPECT_EQ(s.screen.keyPresses(s.window, XK_F1), toggles);
    EXPECT_EQ(s.last.requests, afterF1(toggles));
    EXPECT_EQ(s.quit(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, F1With,
    ::testing::Combine(::testing::ValuesIn(rows(oneMonitor)),
                       ::testing::ValuesIn(behaviours::modifiedF1s())),
    pairName<behaviours::Press>);

// Esc, and anything else the toolkit delivers as character 27, ends the
// process with status 1, silently, on its press.
class Esc
    : public ::testing::TestWithParam<std::tuple<Desktop, behaviours::Press>> {
};

TEST_P(Esc, EndsTheProcessWithStatus1)
{
    const auto& [desktop, key] = GetParam();
    Session s(desktop);
    behaviours::expectEscapeEnds(s, key);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, Esc,
    ::testing::Combine(::testing::ValuesIn(rows(withEveryCheck)),
                       ::testing::ValuesIn(behaviours::escapes())),
    pairName<behaviours::Press>);

// On monitors side by side, F1 fills the monitor the window is on, exactly
// (the second, the window moved there), and F1 again gives the start-up
// size and place, which are on the first.
class Monitors : public ::testing::TestWithParam<Desktop> {};

TEST_P(Monitors, F1FillsTheWindowsMonitorAndBringsItBackToTheFirst)
{
    const Desktop& e = GetParam();
    Session s(e);
    const int width = s.desktop.width();
    const int height = s.desktop.height();
    ASSERT_EQ(s.screen.width(), e.monitors * width);
    s.screen.moveResize(s.window, width + 100, 100, 500, 500);
    ASSERT_TRUE(s.checkFramesUntil([&] {
        return s.screen.frameGeometry(s.window).x >= width;
    })) << s.describe();
    s.screen.press(XK_F1);
    ASSERT_TRUE(s.checkFramesUntil([&] {
        return s.screen.isFullscreen(s.window) &&
               s.geometry() == Geometry{width, 0, width, height};
    })) << s.describe();
    s.screen.release();
    EXPECT_EQ(s.checkSceneFor(), "");
    EXPECT_EQ(s.last.image.width, width);
    s.screen.press(XK_F1);
    ASSERT_TRUE(s.checkFramesUntil([&] { return s.atStart(e.place); }))
        << s.describe();
    s.screen.release();
    EXPECT_EQ(s.checkSceneFor(), "");
    EXPECT_EQ(s.last.requests, afterF1(2));
    EXPECT_EQ(s.quit(), "");
}

INSTANTIATE_TEST_SUITE_P(Desktops, Monitors,
                         ::testing::ValuesIn(rows([](const Desktop& e) {
                             return e.monitors > 1;
                         })),
                         nameOf);

// Esc with Shift, with Ctrl or with Alt held ends the process so also in
// full screen, where the desktop leaves it to the program (its row names
// what it keeps).
class EscInFullScreen
    : public ::testing::TestWithParam<std::tuple<Desktop, behaviours::Press>> {
};

TEST_P(EscInFullScreen, EndsTheProcessWithStatus1)
{
    const Desktop& e = std::get<0>(GetParam());
    const behaviours::Press& key = std::get<1>(GetParam());
    Session s(e);
    const Geometry start = s.geometry();
    behaviours::expectEscapeEndsInFullScreen(
        s, key, [&] { return fullScreen(s, e, start); });
}

std::vector<std::tuple<Desktop, behaviours::Press>> escapesLeftThrough()
{
    std::vector<std::tuple<Desktop, behaviours::Press>> chosen;
    for (const Desktop& e : rows(withEveryCheck)) {
        for (const behaviours::Press& key : behaviours::modifiedEscapes()) {
            if (keptBy(e, key) == nullptr) {
                chosen.emplace_back(e, key);
            }
        }
    }
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Desktops, EscInFullScreen,
                         ::testing::ValuesIn(escapesLeftThrough()),
                         pairName<behaviours::Press>);

// The program leaves its window's place among the others and the pointer's
// cursor to the desktop: a window that the user puts over it stays over
// it while it draws, and its window has no cursor of its own.
TEST(Openbox, LeavesStackingAndCursorToTheDesktop)
{
    Session s(harness::desktop("Openbox"));
    const harness::Window other = s.screen.openWindow(
        300, 300, 400, 300, s.desktop.setsFrameExtents(), s.deadline);
    ASSERT_NE(other, 0U) << "the other window is not shown";
    s.screen.raise(other);
    ASSERT_TRUE(
        s.checkFramesUntil([&] { return s.screen.isAbove(other, s.window); }));
    EXPECT_EQ(s.checkSceneFor(1s), "");
    EXPECT_TRUE(s.screen.isAbove(other, s.window));
    EXPECT_TRUE(s.screen.inheritsCursor(s.window));
    s.screen.askToClose(s.window);
    EXPECT_EQ(s.ending(0), "");
}

// The window's size and place are the program's, whatever the toolkit read
// from the command line, and words it does not know are ignored.
class CommandLine : public ::testing::TestWithParam<std::vector<std::string>> {
};

TEST_P(CommandLine, LeavesTheWindowAsTheProgramSetsIt)
{
    Session s(harness::desktop("Openbox"), GetParam());
    EXPECT_TRUE(s.atStart()) << s.describe();
    EXPECT_EQ(s.checkSceneFor(300ms), "");
    EXPECT_EQ(s.quit(), "");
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
