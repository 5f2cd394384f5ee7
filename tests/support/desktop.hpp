// A private X desktop for the tests: an Xvfb server (never the user's
// display), an optional window manager, the program under test as a child
// process, and the Xlib calls that look at its window and type at it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's own header is kept out of the tests: its macros (None, Bool, ...)
// clash with GoogleTest's names.
struct _XDisplay; // NOLINT(bugprone-reserved-identifier): Xlib's own name

namespace desktop {

using Window = unsigned long; // Xlib's window id
using Display = _XDisplay;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `done` until it holds or `limit` has passed; true if it held.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = 5s);

// Forces Mesa's software renderer, here and in every child started after,
// so that every machine draws alike.
void useSoftwareRenderer();

struct Rgb {
    int r, g, b;
};

// Pixels with (0, 0) at the lower-left corner, as OpenGL counts them.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // bottom row first

    Rgb at(int x, int y) const;
};

struct Geometry {
    int x, y, width, height;
};

// What the window's OpenGL visual offers.
struct GlVisual {
    bool rgba;
    bool doubleBuffered;
};

// Reads a binary PPM (P6) file; an empty image if it is missing or bad.
Image readPpm(const std::string& path);

// A child process whose standard output and error are collected.
class Process {
  public:
    explicit Process(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {});
    // As above, with `passFd` handed to the child as its fd 3.
    Process(const std::vector<std::string>& argv,
            const std::vector<std::string>& env, int passFd);
    ~Process(); // kills the child if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits at most `limit` for the child to end; its raw wait status.
    std::optional<int> wait(std::chrono::milliseconds limit = 5s);
    void kill(int signal);
    std::string out(); // all of stdout so far
    std::string err(); // all of stderr so far

  private:
    void drain();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};

// An Xvfb server of its own, optionally with the openbox window manager.
class Desktop {
  public:
    enum class Wm { none, openbox };

    explicit Desktop(Wm wm, int width = 1024, int height = 768);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    const std::string& name() const { return name_; } // e.g. ":12"
    int width() const { return width_; }
    int height() const { return height_; }
    // What the window manager wrote to its standard error so far.
    std::string windowManagerLog();
    // Ends the X server at once, as if the display had gone away.
    void killServer();

    // The top-level client window titled `title`, or None.
    Window findWindow(const std::string& title) const;
    // Inner area of `w` in root coordinates.
    Geometry clientGeometry(Window w) const;
    // Outer corner of the frame the window manager put round `w`.
    std::pair<int, int> framePosition(Window w) const;
    bool isFullscreen(Window w) const;
    GlVisual glVisual(Window w) const;
    Window focus() const;
    Image capture(Window w) const; // empty while `w` is not on screen

    // Presses and releases a key through XTest, with optional modifiers held.
    void tap(unsigned long keysym, std::vector<unsigned long> modifiers = {});
    // Moves and resizes `w` the way a user dragging its frame would.
    void moveResize(Window w, int x, int y, int width, int height);

  private:
    std::vector<long> cardinals(Window w, const char* property) const;

    int width_, height_;
    std::string name_;
    std::optional<Process> server_;
    std::optional<Process> wm_;
    Display* display_ = nullptr;
};

} // namespace desktop
