// Hard use and faults, end to end: F1 at key-repeat pace, a resize storm
// and command lines the toolkit refuses.  Every wait
// is bounded.

#include "session.hpp"

#include "harness/facts.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace {

using harness::Process;
using namespace std::chrono_literals;

// What the program set at the start and a user sees of its window all the
// while: its title, and the desktop's cursor over it.  Empty if both are
// as they were, otherwise what has changed.
std::string titleOrCursorChanged(const Session& s)
{
    std::string changed;
    if (const std::string now = s.screen.title(s.window);
        now != harness::facts::title) {
        changed = "the title is \"" + now + "\"";
    }
    if (!s.screen.inheritsCursor(s.window)) {
        changed += (changed.empty() ? "" : "; ") +
                   std::string("the window has a cursor of its own");
    }
    return changed;
}

// F1 at key-repeat pace (about 30 a second), some hundreds of times: every
// press reaches the window and asks for one new geometry, the title and
// the cursor stay as they were, and after an even number of presses the
// window is back at the start; one more makes it full screen.
TEST(Robustness, F1AtKeyRepeatPace)
{
    Session s(harness::desktop("Openbox"));
    const long presses = 300;
    const auto start = harness::Clock::now();
    for (long i = 1; i <= presses; ++i) {
        s.screen.tap(XK_F1);
        // The next press comes 33 ms after this one was due, however long
        // the checks took, but not before the program has acted on this
        // one, as its next frame shows (the probe saves the first frame
        // after each request).  The toolkit carries out what the presses it
        // reads in one go ask for only after the last of them: a second F1
        // read with the first finds the window not yet full screen (or
        // still so), and the toolkit and the program part ways for good.  A
        // busy machine that leaves the program unscheduled for longer than
        // a press's interval would have it read them so.
        const auto next = start + (std::chrono::milliseconds(33) * i);
        // (Acted on within a frame or two, 50 ms apart at the most on a
        // machine kept busy by twelve times as many processes as it has
        // cores: after 10 s, never.)
        ASSERT_TRUE(s.checkFramesUntil(
            [&] {
                return s.last.requests != afterF1(i - 1) &&
                       harness::Clock::now() >= next;
            },
            Pictures::skipped, std::max(next, harness::Clock::now()) + 10s))
            << "press " << i << " not acted on";
        ASSERT_EQ(titleOrCursorChanged(s), "") << "after " << i << " presses";
        const Requests& made = s.last.requests;
        ASSERT_EQ(made, afterF1(i))
            << "after " << i << " presses the program asked for full screen "
            << made[0] << " times, for the start-up size " << made[1]
            << " times";
    }
    EXPECT_EQ(s.screen.keyPresses(s.window, XK_F1), presses);
    EXPECT_TRUE(s.checkFramesUntil([&] { return s.atStart(); }))
        << s.describe();
    EXPECT_EQ(s.checkSceneFor(300ms), ""); // and it stays so
    EXPECT_TRUE(s.atStart()) << s.describe();
    s.screen.tap(XK_F1);
    EXPECT_TRUE(s.checkFramesUntil([&] { return s.fullScreen(); }))
        << s.describe();
    EXPECT_EQ(s.checkSceneFor(300ms), "");
    EXPECT_TRUE(s.fullScreen()) << s.describe();
    EXPECT_EQ(s.last.requests, afterF1(presses + 1));
    EXPECT_EQ(titleOrCursorChanged(s), "");
    EXPECT_EQ(s.quit(), "");
}

// The most the heap may grow, over the frames and presses below, in one
// state of the window.  Measured, idle and on two busy cores, with glibc's
// allocator and with AddressSanitizer's: the same to the byte after n and
// after 10 n frames; over 16000 frames, 16 bytes more now and then, and
// some kB less.  What may differ: the probe's names of the frames not yet
// taken, 8 at most, under 1 kB with their list.  What it lets through:
// glibc gives each allocation 32 bytes of the heap at the least (24 asked
// for and its header), so fewer than 128 left behind over a span; none a
// frame over 3,000 frames windowed or 1,500 in full screen (16 bytes kept
// every frame add up to over 48 kB there, and a list of one float a frame
// to 6 kB at the least), nor any per press over 200 presses (6 kB).
constexpr long heapAllowance = 4096;
// Over hundreds of presses, the most it may grow: on a busy machine the
// program draws at sizes the window passes through on its way, and the
// renderer keeps what it set up for them, up to some tens of kB (66 kB
// seen over 200 presses under a load of four times the cores).  What it
// lets through: under 1.3 kB a press over 200 presses, where 1 MB a press
// shows as 200 MB; a leak of less per press still shows in the states'
// own spans above, if it leaks per frame too.
constexpr long pressesAllowance = 256L * 1024;

// What the renderer may set up once more, for good, at any time on a busy
// machine: one more scene to bin a frame's drawing into (Mesa's llvmpipe,
// 524,800 bytes in Mesa 22, whatever the window's size), when the one
// before is still held as the next frame comes.  It comes as one step, not
// as bytes that add up.  What it lets through: one block of at most that,
// once in a span; a leak of a frame's or a press's bytes still adds up
// past the allowances with its largest step left out.
constexpr long sceneAllowance = 640L * 1024;

// Takes the frames until frame `until`, the heap held at each one (the
// probe saves one every 50 ms or so) to at most `allowance` above `from`,
// leaving out its largest single step up if that is no more than one
// scene of the renderer: empty if so, otherwise what it was, and where.
std::string heapHeldUntil(Session& s, long until, long from,
                          const std::string& when,
                          long allowance = heapAllowance)
{
    long worst = from;
    long at = 0;
    long step = 0; // the largest single step up from the highest before
    const auto grown = [&] {
        return worst - from - (step <= sceneAllowance ? step : 0);
    };
    const Waited w = s.checkFramesUntil([&] {
        if (s.last.heap > worst) {
            step = std::max(step, s.last.heap - worst);
            worst = s.last.heap;
            at = s.last.swap;
        }
        return s.last.swap >= until || grown() > allowance;
    });
    if (!w.fault.empty() || !w.done) {
        return when + ": " +
               (w.fault.empty()
                    ? "frame " + std::to_string(until) + " not shown in time"
                    : w.fault);
    }
    if (grown() > allowance) {
        return when + ": frame " + std::to_string(at) + ", " +
               std::to_string(worst) + " bytes, " +
               std::to_string(worst - from) + " more than at the start, " +
               std::to_string(from) + " (its largest step up " +
               std::to_string(step) + ")";
    }
    return "";
}

// The heap does not grow as the program runs, in either state of the
// window, over many frames and hundreds of presses of F1: a leak check,
// not a target (the benchmark measures memory).  Memory never freed, or
// kept in a list that only grows, shows as bytes that add up frame after
// frame, or press after press; it is sampled all along, so that one that
// starts late shows too, up to frame 6,000.  By the end its title and
// cursor are still as they were.
TEST(Robustness, HeapStaysTheSameInEachStateOverFramesAndPresses)
{
    // The renderer draws in the program's own thread: with threads of its
    // own it sets up another frame's worth of memory, for good, whenever
    // they fall behind (on a busy machine, some 500 kB in full screen),
    // and more than once.
    // And glibc hands every freed chunk back at once: the few of each size
    // that it would keep for the thread count as in use, and fill up
    // unevenly on a busy machine.
    Session s(
        harness::desktop("Openbox"), {},
        {"LP_NUM_THREADS=0", "GLIBC_TUNABLES=glibc.malloc.tcache_count=0"});
    const long settle = 300; // past what the first frames of a size set up
    // The heap at the first frame taken from `frame` on.
    const auto heapFrom = [&](long frame) {
        EXPECT_TRUE(s.checkFramesUntil([&] { return s.last.swap >= frame; }));
        return s.last.heap;
    };
    // F1 `times`, each press once the window manager has carried out the
    // one before and the program has drawn at the new size; then until the
    // window is `there`.
    const auto toggle = [&](long times, const std::function<bool()>& there) {
        const Requests before = s.last.requests;
        for (long i = 0; i < times; ++i) {
            const bool wasFull = s.screen.isFullscreen(s.window);
            s.screen.tap(XK_F1);
            ASSERT_TRUE(s.checkFramesUntil([&] {
                const harness::Geometry g = s.geometry();
                return s.screen.isFullscreen(s.window) != wasFull &&
                       s.stale == 0 && s.last.image.width == g.width &&
                       s.last.image.height == g.height;
            })) << "press "
                << i + 1 << "; " << s.describe();
        }
        const long presses = before[0] + before[1] + times;
        EXPECT_TRUE(s.checkFramesUntil([&] {
            return s.last.requests == afterF1(presses) && there();
        })) << presses
            << " presses; " << s.describe();
    };
    const auto full = [&] { return s.fullScreen(); };
    const auto windowed = [&] { return s.atStart(); };

    const long start = heapFrom(settle);
    EXPECT_EQ(heapHeldUntil(s, 3000, start, "windowed"), "");
    toggle(1, full);
    const long fullStart = heapFrom(s.last.swap + settle);
    EXPECT_EQ(heapHeldUntil(s, s.last.swap + 1500, fullStart, "full screen"),
              "");
    // Once it has been full screen, the heap windowed is some 30 kB more than
    // it was before, for good, and on a busy machine, where the program
    // draws at the sizes the window passes through on its way, some 60 kB
    // more again over the first presses (the renderer keeps what it set up
    // for the larger sizes): the windowed heap from then on is held to the
    // first after twenty presses.
    toggle(1, windowed);
    toggle(20, windowed);
    const long back = heapFrom(s.last.swap + settle);
    toggle(200, windowed);
    EXPECT_EQ(heapHeldUntil(s, s.last.swap + settle, back,
                            "windowed, 200 presses of F1 later",
                            pressesAllowance),
              "");
    // Each change of state after them may leave the renderer some tens of
    // kB more on a busy machine, for the sizes the window passed through on
    // its way (58 kB once, after the last round trip, at a load of 40 on 15
    // cores): each state from here on is held to its own heap once settled.
    toggle(1, full);
    const long fullAgain = heapFrom(s.last.swap + settle);
    EXPECT_EQ(heapHeldUntil(s, s.last.swap + settle, fullAgain,
                            "full screen, 221 presses of F1 later"),
              "");
    toggle(1, windowed);
    const long windowedAgain = heapFrom(s.last.swap + settle);
    EXPECT_EQ(heapHeldUntil(s, std::max(6000L, s.last.swap + settle),
                            windowedAgain, "windowed again"),
              "");
    EXPECT_EQ(titleOrCursorChanged(s), "");
    EXPECT_EQ(s.quit(), "");
}

// Sixty random sizes, down to 1 x 1 and back; then the frames fit the
// final size.
TEST(Robustness, ResizeStorm)
{
    Session s(harness::desktop("Openbox"));
    std::mt19937 random(60);
    std::uniform_int_distribution<int> width(1, 900);
    std::uniform_int_distribution<int> height(1, 700);
    for (int i = 0; i < 60; ++i) {
        const bool tiny = i % 10 == 5;
        s.screen.moveResize(s.window, 20, 20, tiny ? 1 : width(random),
                            tiny ? 1 : height(random));
        ASSERT_TRUE(s.checkFramesUntil(passed(20ms)));
    }
    s.screen.moveResize(s.window, 20, 20, 640, 360);
    ASSERT_TRUE(s.checkFramesUntil([&] {
        return s.geometry().width == 640 && s.geometry().height == 360;
    })) << s.describe();
    EXPECT_EQ(s.checkSceneFor(1s), "");
    EXPECT_EQ(s.last.image.width, 640);
    EXPECT_EQ(s.last.image.height, 360);
    EXPECT_EQ(s.quit(), "");
}

// The X server dies under the running program: it ends, not hangs, with a
// failure status of its own (Xlib's fatal I/O error, when the loss is met
// reading) or by SIGPIPE (when met writing to the closed connection, as any
// program started from a shell would), and by no other signal.
TEST(Robustness, DisplayGoingAwayEndsTheProgram)
{
    Session s(harness::desktop("NoWindowManager"));
    s.desktop.killServer();
    const auto status = s.program->wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running without its display";
    const int raw = status.value_or(0);
    if (WIFSIGNALED(raw)) {
        EXPECT_EQ(WTERMSIG(raw), SIGPIPE) << harness::describeStatus(status);
    } else {
        ASSERT_TRUE(WIFEXITED(raw)) << harness::describeStatus(status);
        EXPECT_NE(WEXITSTATUS(raw), 0);
    }
}

// While no one takes the frames, the probe keeps only a few on disk; the
// frames after the gap are checked as before.
TEST(Robustness, ProbeKeepsFewFramesWhileNoneAreTaken)
{
    Session s(harness::desktop("NoWindowManager"));
    std::this_thread::sleep_for(2s); // about 40 frames due
    const std::filesystem::directory_iterator saved(s.frames.dir());
    const auto files =
        std::count_if(begin(saved), end(saved),
                      [](const std::filesystem::directory_entry& e) {
                          return e.path().extension() == ".ppm";
                      });
    EXPECT_GE(files, 1);
    EXPECT_LE(files, 8);
    EXPECT_EQ(s.checkSceneFor(), "");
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
    const harness::RunningDesktop screen(harness::desktop("NoWindowManager"),
                                         harness::Clock::now() +
                                             std::chrono::seconds(30));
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
