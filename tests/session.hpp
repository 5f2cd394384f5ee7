// The one fixture of the end-to-end tests: a private X desktop and the
// built program on it, with the probe preloaded so that every frame it
// saves can be held against the scene at that frame's angles.
#pragma once

#include "harness/desktop.hpp"
#include "harness/desktops.hpp"
#include "harness/frames.hpp"
#include "harness/process.hpp"
#include "harness/x_client.hpp"
#include "waited.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using harness::Place;

// A condition that holds once `span` has passed from now.
std::function<bool()> passed(std::chrono::milliseconds span);

struct Session {
    // Starts the program with `args` on a new desktop, in the environment
    // that a terminal in the desktop's session has (its row's SessionNames,
    // RunningDesktop::sessionEnvironment).  Up once its window
    // is viewable and has shown its first frame, and keys reach it.  The
    // window is the first top-level window the program's own X client
    // shows, whatever its title; one titled otherwise than the program's
    // fails at once, and none at all fails after a bound well short of the
    // session's deadline.  Everything, this and the waits of the test after
    // it, must be done by `deadline`.  From then on the desktop counts the
    // key presses that reach the window; keys held down do not repeat
    // unless a test switches repeat on, so a check made while a key is down
    // sees its press alone.
    // `env` adds entries to the program's environment, or removes them
    // (as Process does).
    explicit Session(const harness::Desktop& row,
                     std::vector<std::string> args = {},
                     const std::vector<std::string>& env = {});

    harness::Geometry geometry() const;
    std::string describe() const; // where the window is, for messages
    // The screen's size, at (0, 0) unless a compositor places it (weston
    // 14 leaves it at (18, 18) in X's coordinates), and says so to the WM.
    bool fullScreen(Place place = Place::frame) const;
    // 500 x 500, not full screen, at `place`.
    bool atStart(Place place = Place::frame) const;
    // The session's one way to wait: until `done` holds, by `by` at the
    // latest (and the session's deadline), it takes every frame the program
    // shows and holds it to what the program must do: GL state as the
    // program leaves it, no GL error, and from the start (0 and 0 degrees)
    // and frame to frame, angles that advance in whole idle steps of each
    // shape; with Pictures::checked also the picture at the frame's angles,
    // at the window's size.  It stops at the first frame that is wrong, and
    // when the program has ended.
    Waited checkFramesUntil(
        const std::function<bool()>& done,
        Pictures pictures = Pictures::skipped,
        harness::Clock::time_point by = harness::Clock::time_point::max());

    // Checks the frames, their pictures too, for `span`, and on past it
    // until the shapes have been seen and have turned and the last frame
    // fits the window: the scene shown as it must be.  Empty if all is well,
    // otherwise what is wrong.
    std::string
    checkSceneFor(std::chrono::milliseconds span = std::chrono::seconds(1));

    // Waits (10 s at most) for the program to end; empty if it ended with
    // exit status `status` and wrote nothing to stdout or stderr (a print
    // in a handler shows there once the program has exited), otherwise
    // what is wrong.
    std::string ending(int status) const;
    // Ends the program as a user does, with Esc, and says, as ending does
    // with Esc's status, what is wrong.
    std::string quit();
    // Has the keys reach the window, as a user does where the focus
    // follows the pointer: by pointing at it.  Checks the frames meanwhile.
    Waited reachWithKeys();

    harness::Clock::time_point deadline;
    harness::RunningDesktop desktop;
    harness::XClient screen; // the test's own client of the desktop
    harness::FrameLog frames;
    std::unique_ptr<harness::Process> program;
    harness::Window window = 0;
    long seen = 0;       // frames held against the scene so far
    long idleSteps = 0;  // idle calls between the first and last of them
    harness::Frame last; // the last frame checked (at first: the start)
    int stale = 0;       // frames in a row drawn for a size the window has not

  private:
    // What the frames have shown in one wait.
    struct Progress {
        long steps = 0;      // idle steps
        bool shapes = false; // a frame showed the shapes, not just the ground
    };
    Waited check(const std::function<bool()>& done, Pictures pictures,
                 harness::Clock::time_point by, Progress& progress);
    // Takes the frames saved since the last call and holds each to what
    // the program must do (see checkFramesUntil); what is wrong, or empty.
    std::string take(Progress& progress, Pictures pictures);
};

// The toolkit's requests so far: full screen, reshape, position.
using Requests = std::array<long, 3>;

// What F1 pressed `n` times asks for: full screen on every odd press, the
// start-up geometry back on every even one.
inline Requests afterF1(long n) { return {(n + 1) / 2, n / 2, n / 2}; }
