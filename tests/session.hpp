// The one fixture of the end-to-end tests: a private X desktop and the
// built program on it, with the probe preloaded so that every frame it
// saves can be held against the scene at that frame's angles.
#pragma once

#include "harness/desktop.hpp"
#include "harness/frames.hpp"
#include "harness/process.hpp"
#include "harness/x_client.hpp"

#include <memory>
#include <string>
#include <vector>

// Where the program's window must be at the start, and after F1 twice.
enum class Place {
    frame, // its frame, a window manager's, at (50, 50)
    // The same, but the window manager may give the size asked for to the
    // frame instead of the inside: mutter 48, coming back from full screen,
    // now and then applies the program's resize before its frames client
    // has put the title bar back, and keeps the frame at 500 x 500.
    frameMaySize,
    inside,    // the window itself at (50, 50): nothing frames it
    compositor // wherever the compositor puts it: clients have no say there
};

struct Session {
    // Starts the program with `args` on a new desktop.  Up once its window
    // is viewable and has shown its first frame, and keys reach it.
    // Everything, this and the waits of the test after it, must be done by
    // `deadline`.  From then on the desktop counts the key presses that
    // reach the window; keys held down do not repeat unless a test switches
    // repeat on, so a check made while a key is down sees its press alone.
    explicit Session(harness::WindowManager wm,
                     std::vector<std::string> args = {});

    harness::Geometry geometry() const;
    std::string describe() const; // where the window is, for messages
    // The screen's size, at (0, 0) unless a compositor places it (weston
    // 14 leaves it at (18, 18) in X's coordinates), and says so to the WM.
    bool fullScreen(Place place = Place::frame) const;
    // 500 x 500, not full screen, at `place`.
    bool atStart(Place place = Place::frame) const;
    // Waits, until the session's deadline, for `done` to hold, checking
    // the frames shown meanwhile as watch() does, but for their pictures.
    bool waitFor(const std::function<bool()>& done);
    // Lets `span` pass, checking the frames shown meanwhile as waitFor does.
    void pause(std::chrono::milliseconds span);

    // Watches the frames the program shows for `span`, and holds each one
    // against the scene: the picture at the frame's angles, at the
    // window's size; GL state as the program leaves it; no GL error; and
    // from the start (0 and 0 degrees) and frame to frame, angles that
    // advance in whole idle steps, the square 1.5 times as fast as the
    // triangle.  It goes on past `span` until the shapes have been seen and
    // have turned.  Empty if all is well, otherwise what is wrong, or what
    // a wait before found wrong.
    std::string watch(std::chrono::milliseconds span = std::chrono::seconds(1));

    // Waits (10 s at most) for the program to end; empty if it ended with
    // exit status `status` and wrote nothing to stdout or stderr (a print
    // in a handler shows there once the program has exited), otherwise
    // what is wrong.
    std::string ending(int status) const;
    // Ends the program as a user does, with Esc, and says, as ending(1)
    // does, what is wrong.
    std::string quit();

    harness::Clock::time_point deadline;
    harness::Desktop desktop;
    harness::XClient screen; // the test's own client of the desktop
    harness::FrameLog frames;
    std::unique_ptr<harness::Process> program;
    harness::Window window = 0;
    long seen = 0;       // frames held against the scene so far
    long idleSteps = 0;  // idle calls between the first and last of them
    harness::Frame last; // the last frame checked (at first: the start)
    int stale = 0;       // frames in a row drawn for a size the window has not
    std::string fault;   // found while waiting, for the next watch to report

  private:
    // Takes the frames saved since the last call and holds each against
    // the scene (see watch; the pictures only if `pictures`), counting the idle
    // steps and whether the shapes were seen; what is wrong, or empty.
    std::string take(long& steps, bool& shapes, bool pictures);
};

// The toolkit's requests so far: full screen, reshape, position.
using Requests = std::array<long, 3>;

// What F1 pressed `n` times asks for: full screen on every odd press, the
// start-up geometry back on every even one.
inline Requests afterF1(long n) { return {(n + 1) / 2, n / 2, n / 2}; }
