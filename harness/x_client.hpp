// One connection to an X server, as a client of the user's would have one:
// it looks at windows (which there are, their titles, places, states and
// pictures), types at them through XTest and asks the window manager to
// move and close them.
//
// X errors are no quiet zero: a request that meets one it does not expect
// throws XError, naming the request, the error and the resource.  The one
// error expected is BadWindow (BadMatch, for a picture) about a window that
// has just gone, the program's after it has ended, and only in the calls
// that say so below.
#pragma once

#include "harness/image.hpp"
#include "harness/process.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Xlib's own header is kept out of the tests: its macros (None, Bool, ...)
// clash with GoogleTest's names.
struct _XDisplay; // NOLINT(bugprone-reserved-identifier): Xlib's own name

namespace harness {

using Window = unsigned long; // Xlib's window id
using Display = _XDisplay;

struct Geometry {
    int x, y, width, height;
    bool operator==(const Geometry& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// What the window's OpenGL visual offers.
struct GlVisual {
    bool rgba;
    bool doubleBuffered;
};

// Thrown by any call of an XClient once its X server has gone away.
struct XConnectionLost : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by a call of an XClient whose request met an X error it does not
// expect: what the error was, in which request, about which resource.
struct XError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class XClient {
  public:
    // An X error as Xlib reported it, kept until the call that made the
    // request looks at it.
    struct Met {
        unsigned long resource;
        int code;
        std::string what;
    };

    // Connects to `display` (":12"), with the cookie in the X authority
    // file `authority` if one is named; throws if it cannot.
    explicit XClient(const std::string& display,
                     const std::string& authority = "");
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Window root() const;
    int width() const;  // of the screen
    int height() const; // of the screen

    // The top-level client window titled `title`, or 0.  Windows that go
    // while it looks are passed over.
    Window findWindow(const std::string& title) const;
    // The first viewable top-level window that the process `pid` made (its
    // client, as the X server knows it), whatever its title, or 0.  Not a
    // pop-up that asks no window manager (override-redirect).
    Window windowOf(pid_t pid) const;
    std::string title(Window w) const;
    // Inner area of `w` in root coordinates.
    Geometry clientGeometry(Window w) const;
    // Outer area of the frame the window manager put round `w`, in root
    // coordinates (the inner area where nothing frames `w`).
    Geometry frameGeometry(Window w) const;
    bool isFullscreen(Window w) const;
    // False also once `w` has gone.
    bool isViewable(Window w) const;
    GlVisual glVisual(Window w) const;
    Window focus() const;
    // The window with a title that holds the focus (the focus may be on a
    // window inside it), and that title as _NET_WM_NAME has it, in UTF-8
    // (Chromium sets no other); 0 and "" if there is none.
    std::pair<Window, std::string> focusedTitled() const;
    // Whether typed keys go to `w`: it has the focus, or the focus follows
    // the pointer (no window manager, or a compositor with no seat to give
    // the focus) and the pointer is over `w`.  False once `w` has gone.
    bool keysReach(Window w) const;
    // Empty while `w` is not wholly on screen, and once it has gone.
    Image capture(Window w) const;
    // Whether `over` (with its frame) is stacked above `under`.
    bool isAbove(Window over, Window under) const;
    // Whether `w` shows the pointer's cursor of the window it is in (has
    // no cursor of its own).
    bool inheritsCursor(Window w) const;
    // The window's 32-bit property `property`; empty if it has none, or,
    // if `mayBeGone`, if `w` has gone.
    std::vector<long> cardinals(Window w, const char* property,
                                bool mayBeGone = false) const;
    // The window's 8-bit property `property` (a string, such as
    // _NET_WM_NAME's UTF-8); empty if it has none.
    std::string textProperty(Window w, const char* property) const;

    // Keys through XTest, as a user presses them.  `press` holds the
    // modifiers down, then the key; `release` lets go of all that is held,
    // the key first.  A key held down repeats while key repeat is on: the
    // X server sends a release and a press again for each repeat.
    void press(unsigned long keysym,
               const std::vector<unsigned long>& modifiers =
                   std::vector<unsigned long>{});
    void release();
    // Presses and releases a key at once, with modifiers held.
    void tap(unsigned long keysym, const std::vector<unsigned long>& modifiers =
                                       std::vector<unsigned long>{});
    // Key repeat for every keyboard of the server (Xvfb's is on: 660 ms
    // after the press, then 25 times a second).
    void keyRepeat(bool on);
    // From now on this client sees the key presses that reach `w`, as the
    // program that owns it does (many clients may select a window's key
    // presses, and each gets them all).
    void watchKeys(Window w);
    // How many presses of `keysym` have reached `w` since watchKeys(w).
    long keyPresses(Window w, unsigned long keysym);
    // Moves the pointer to the middle of `w`, as a user does to type at a
    // window where the focus follows the pointer.
    void pointAt(Window w);
    // Moves the pointer to (x, y) from the top left of `w`.
    void pointAt(Window w, int x, int y);
    // A click of the pointer's first button where the pointer is.
    void click();

    // A plain window of this client's own, as another program of the
    // user's would open, at (x, y) where it asks to be; not yet shown.
    Window createWindow(int x, int y, int width, int height);
    void map(Window w);
    void destroy(Window w);
    // Opens a window as createWindow does and waits until it is shown (and
    // framed, if `framed`); 0 if it is not by `deadline`.
    Window openWindow(int x, int y, int width, int height, bool framed,
                      Clock::time_point deadline);
    // Raises `w` over the other windows, as a click on its frame does.
    void raise(Window w);
    // Moves and resizes `w` the way a user dragging its frame would.
    void moveResize(Window w, int x, int y, int width, int height);
    // Asks the window manager to close `w`, as its close button does.
    void askToClose(Window w);
    // Sends `w` the toolkit's WM_DELETE_WINDOW message directly, as a
    // window manager does when asked to close it; nothing if `w` has just
    // gone.
    void sendDeleteWindow(Window w);

  private:
    unsigned long atom(const char* name) const;
    // Waits for the replies to every request made so far.  Throws XError
    // for any error they met but `expected` about `w`; false if they met
    // that one (`w` has gone), true if none.
    bool settled(Window w = 0, std::vector<int> expected = {}) const;
    // The children of `w`, bottom first; empty if it has gone.
    std::vector<Window> children(Window w) const;
    // The first window at or below `top` titled `title`, or 0.
    Window findWindowIn(Window top, const std::string& title) const;
    // The parent of `w`; 0 if it is the root's child or has gone.
    Window parentOf(Window w) const;
    // The child of the root window that holds `w` (its frame, or itself).
    Window topLevel(Window w) const;
    // A client message of 32-bit values about `w`, sent to `to`; false if
    // `to` has gone and `mayBeGone`.
    bool sendMessage(Window to, Window w, const char* type,
                     std::vector<long> values, long mask, bool mayBeGone);
    // The X server's time now.
    unsigned long serverTime();

    bool lost_ = false; // the connection to the X server
    std::unique_ptr<Display, int (*)(Display*)> display_;
    mutable std::vector<Met> errors_; // met since the last settled()
    std::vector<unsigned char> held_; // key codes pressed, in order
    std::vector<std::pair<Window, unsigned char>> presses_; // seen so far
};

} // namespace harness
