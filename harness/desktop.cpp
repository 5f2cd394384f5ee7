#include "harness/desktop.hpp"

#include "harness/x_client.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace harness {

void useSoftwareRenderer()
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LP_NUM_THREADS", "2", 0);
}

Desktop::Desktop(WindowManager wm, Clock::time_point deadline, int width,
                 int height)
    : width_(width), height_(height)
{
    // The window managers that composite draw with OpenGL too.
    useSoftwareRenderer();
    if (wm != WindowManager::none) {
        makeHome();
    }
    switch (wm) {
    case WindowManager::none:
        startXvfb(deadline);
        break;
    case WindowManager::openbox:
    case WindowManager::xfwm4:
    case WindowManager::kwin:
    case WindowManager::mutter:
        startXvfb(deadline);
        startWindowManager(wm, deadline);
        break;
    case WindowManager::weston:
        // Headless: no screen, no input devices, nothing drawn.  It opens
        // an X display for Xwayland, which it starts on the first client.
        startCompositor({"weston",
                         {"weston", "--backend=headless-backend.so",
                          "--xwayland", "--no-config", "--idle-time=0",
                          "--width=" + std::to_string(width_),
                          "--height=" + std::to_string(height_)},
                         "xserver listening on display :"},
                        deadline);
        break;
    }
}

void Desktop::makeHome()
{
    const std::string& home = home_.emplace("desktop").path();
    for (const char* dir : {"config", "cache", "data", "runtime"}) {
        std::filesystem::create_directory(home + "/" + dir);
    }
    // Wayland and D-Bus want their runtime folder to be the user's alone.
    std::filesystem::permissions(home + "/runtime",
                                 std::filesystem::perms::owner_all);
}

std::vector<std::string> Desktop::homeEnvironment() const
{
    const std::string home = home_ ? home_->path() : std::string();
    return {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_CACHE_HOME=" + home + "/cache",
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_RUNTIME_DIR=" + home + "/runtime",
            // No settings from the user's desktop session.
            "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP",
            "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
            "WAYLAND_DISPLAY",
            // Nor the sanitizer run's preloaded driver.
            "LD_PRELOAD",
            // No accessibility bus: it would start a bus of its own.
            "NO_AT_BRIDGE=1"};
}

void Desktop::startXvfb(Clock::time_point deadline)
{
    // Xvfb picks a free display number and writes it to fd 3 once it is
    // ready for clients.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot start Xvfb: pipe failed");
    }
    const std::string screen =
        std::to_string(width_) + "x" + std::to_string(height_) + "x24";
    try {
        server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3",
                                                 "-screen", "0", screen,
                                                 "-nolisten", "tcp"},
                        std::vector<std::string>{}, ready[1]);
    } catch (...) {
        close(ready[0]);
        close(ready[1]);
        throw;
    }
    close(ready[1]);

    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && Clock::now() < deadline &&
           server_->running()) {
        if (poll(&p, 1, 100) > 0) {
            char c = 0;
            if (read(ready[0], &c, 1) != 1) {
                break;
            }
            number += c;
        }
    }
    close(ready[0]);
    if (number.find('\n') == std::string::npos) {
        throw std::runtime_error("Xvfb did not start (" +
                                 describeStatus(server_->wait(0ms)) +
                                 "): " + server_->err());
    }
    number.pop_back();
    name_ = ":" + number;
}

void Desktop::startCompositor(const Compositor& compositor,
                              Clock::time_point deadline)
{
    auto env = homeEnvironment();
    env.emplace_back("DISPLAY");
    server_.emplace(compositor.argv, env, -1, Group::own);
    const std::string& line = compositor.says;
    std::string number;
    pollUntil(
        [&] {
            const std::string log = server_->err();
            const auto at = log.find(line);
            if (at == std::string::npos || !server_->running()) {
                return !server_->running();
            }
            const auto digits =
                log.find_first_not_of("0123456789", at + line.size());
            if (digits == std::string::npos) {
                return false; // the line is not yet complete
            }
            number = log.substr(at + line.size(), digits - at - line.size());
            return true;
        },
        deadline);
    if (number.empty()) {
        throw std::runtime_error(compositor.program + " opened no X display (" +
                                 describeStatus(server_->wait(0ms)) +
                                 "): " + server_->err());
    }
    name_ = ":" + number;
    // Its X window manager frames windows but sets no _NET_FRAME_EXTENTS.
    awaitWindowManager(compositor.program, *server_, false, deadline);
}

void Desktop::startWindowManager(WindowManager wm, Clock::time_point deadline)
{
    // xfwm4, kwin_x11 and mutter each find their desktop's services (its
    // settings, its shortcuts) on the session bus, as in a session.
    const std::vector<std::string> bus{"dbus-run-session", "--"};
    std::vector<std::string> argv;
    std::string program;
    switch (wm) {
    case WindowManager::none:
    case WindowManager::weston:
        throw std::logic_error("no window manager of its own to start");
    case WindowManager::openbox:
        program = "openbox";
        argv = {"openbox", "--sm-disable"};
        break;
    case WindowManager::xfwm4:
        program = "xfwm4";
        argv = bus;
        argv.insert(argv.end(), {"xfwm4", "--sm-client-disable"});
        break;
    case WindowManager::kwin:
        program = "kwin_x11";
        argv = bus;
        argv.insert(argv.end(), {"kwin_x11"});
        break;
    case WindowManager::mutter:
        program = "mutter";
        argv = bus;
        argv.insert(argv.end(),
                    {"mutter", "--x11", "--replace", "--sm-disable"});
        break;
    }
    auto env = homeEnvironment();
    env.push_back("DISPLAY=" + name_);
    // Its own group: ending it ends the bus and the services it started.
    wm_.emplace(argv, env, -1, Group::own);
    extents_ = true;
    awaitWindowManager(program, *wm_, true, deadline);
}

void Desktop::awaitWindowManager(const std::string& program, Process& manager,
                                 bool frames, Clock::time_point deadline)
{
    XClient x(name_);
    // The toolkit looks for a window manager once, when it starts: wait
    // until this one has announced itself on the root window, with a
    // window of its own that names itself.  (A window named by a window
    // manager that has since gone is gone too.)
    const Window root = x.root();
    const auto announced = [&] {
        const auto check = x.cardinals(root, "_NET_SUPPORTING_WM_CHECK");
        return !check.empty() && !x.cardinals(static_cast<Window>(check[0]),
                                              "_NET_SUPPORTING_WM_CHECK", true)
                                      .empty();
    };
    // One that has ended will not announce itself: say so at once.
    pollUntil([&] { return announced() || !manager.running(); }, deadline);
    if (!announced()) {
        throw std::runtime_error(program + " did not start (" +
                                 describeStatus(manager.wait(0ms)) +
                                 "): " + manager.err());
    }
    // Announced is not yet ready: openbox drops the map requests that come
    // while it is still starting up (loading fonts and theme, which takes
    // longest on a new machine), and such a window is never shown.  Ready
    // once it shows a probe window (a window manager maps it: the server
    // hands it the request) and, if it frames windows, has framed it; ask
    // again until it does.
    const Window probe = x.createWindow(0, 0, 10, 10);
    bool managing = false;
    while (!managing && Clock::now() < deadline && manager.running()) {
        x.map(probe);
        managing = pollFor(
            [&] {
                return frames
                           ? x.cardinals(probe, "_NET_FRAME_EXTENTS").size() ==
                                 4
                           : x.isViewable(probe);
            },
            500ms);
    }
    x.destroy(probe);
    if (!managing) {
        throw std::runtime_error(program + " manages no windows (" +
                                 describeStatus(manager.wait(0ms)) +
                                 "): " + manager.err());
    }
}

std::string Desktop::log()
{
    std::string text;
    if (server_) {
        text += server_->err();
    }
    if (wm_) {
        text += wm_->err();
    }
    return text;
}

Desktop::~Desktop()
{
    wm_.reset();
    server_.reset(); // SIGTERM first: Xvfb then removes its socket and lock
}

void Desktop::killServer()
{
    if (server_) {
        server_->stop();
    }
}

} // namespace harness
