#include "harness/desktop.hpp"

#include "harness/desktops.hpp"
#include "harness/x_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

void useSoftwareRenderer()
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LP_NUM_THREADS", "2", 0);
}

RunningDesktop::RunningDesktop(const Desktop& desktop,
                               Clock::time_point deadline, int width,
                               int height)
    : width_(width), height_(height)
{
    // The window managers that composite draw with OpenGL too.
    useSoftwareRenderer();
    desktop.start(*this, deadline);
    // What runs is what the row says runs: the window manager that has
    // announced itself on the root window, by its own name.
    const XClient x(name_, authority_);
    const auto check = x.cardinals(x.root(), "_NET_SUPPORTING_WM_CHECK");
    if (!check.empty()) {
        announced_ =
            x.textProperty(static_cast<Window>(check[0]), "_NET_WM_NAME");
    }
    if (announced_ != desktop.announces) {
        throw std::runtime_error(
            std::string("the desktop ") + desktop.name +
            " has a window manager that announces itself as \"" + announced_ +
            "\", not as \"" + desktop.announces + "\"");
    }
}

const std::string& RunningDesktop::folder()
{
    if (home_) {
        return home_->path();
    }
    const std::string& home = home_.emplace("desktop").path();
    for (const char* dir : {"config", "cache", "data", "runtime"}) {
        std::filesystem::create_directory(home + "/" + dir);
    }
    // Wayland and D-Bus want their runtime folder to be the user's alone.
    std::filesystem::permissions(home + "/runtime",
                                 std::filesystem::perms::owner_all);
    return home;
}

std::vector<std::string> RunningDesktop::homeEnvironment()
{
    const std::string home = folder();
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

std::string RunningDesktop::startBus(Clock::time_point deadline)
{
    const std::string socket = folder() + "/runtime/bus";
    // The services it starts for the window manager (KWin's shortcuts,
    // say) find its X display, where there is one already.
    auto env = homeEnvironment();
    env.push_back(name_.empty() ? "DISPLAY" : "DISPLAY=" + name_);
    bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session",
                                          "--nofork", "--print-address",
                                          "--address=unix:path=" + socket},
                 env, -1, Group::own);
    // It prints its address once it takes connections.
    pollUntil(
        [&] {
            return bus_->out().find('\n') != std::string::npos ||
                   !bus_->running();
        },
        deadline);
    std::string address = bus_->out();
    if (address.find('\n') == std::string::npos) {
        throw std::runtime_error("the session bus did not start (" +
                                 describeStatus(bus_->wait(0ms)) +
                                 "): " + bus_->err());
    }
    address.resize(address.find('\n'));
    return address;
}

void RunningDesktop::startXvfb(Clock::time_point deadline)
{
    // Xvfb picks a free display number and writes it to fd 3 once it is
    // ready for clients.  It does not reset when its last client leaves
    // (the harness's own looks come and go), which would refuse the next
    // client for a moment.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot start Xvfb: pipe failed");
    }
    const std::string screen =
        std::to_string(width_) + "x" + std::to_string(height_) + "x24";
    try {
        server_.emplace(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                     screen, "-nolisten", "tcp", "-noreset"},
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

void RunningDesktop::startCompositor(const Compositor& compositor,
                                     Clock::time_point deadline)
{
    // GNOME Shell 43 now and then hangs for good as it starts (two starts
    // in fifty, on a busy machine): the child it forks to run ibus-daemon
    // runs JavaScript before its exec, and meets a lock that another of
    // its threads held at the fork.  Hung, it says nothing more; starting,
    // it writes a line every second or two (every few seconds on a machine
    // busy with four times as many processes as it has cores), however
    // long it takes in all.  One that has said nothing for 20 s before it
    // is ready is ended, and started again from an empty runtime folder.
    // So is one that a signal ends before it is ready (GNOME Shell 43 now
    // and then crashes with SIGSEGV within its first half second, on a
    // busy machine: seen once in a run of the suite beside busy loops), up
    // to its fourth start.
    const std::string runtime = folder() + "/runtime";
    Process* server = nullptr;
    for (int starts = 1; (server = startedCompositor(compositor, deadline,
                                                     starts < 4)) == nullptr;
         ++starts) {
        endServer();
        bus_.reset();
        for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
            std::filesystem::remove_all(entry.path());
        }
    }
    if (!compositor.authority.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
            if (entry.path().filename().string().rfind(compositor.authority,
                                                       0) == 0) {
                authority_ = entry.path().string();
            }
        }
    }
    extents_ = compositor.extents;
    awaitWindowManager(compositor.program, *server, compositor.extents,
                       deadline);
}

Process* RunningDesktop::startedCompositor(const Compositor& compositor,
                                           Clock::time_point deadline,
                                           bool againIfCrashed)
{
    auto env = homeEnvironment();
    env.emplace_back("DISPLAY");
    if (compositor.bus != Compositor::Bus::none) {
        busAddress_ = startBus(deadline);
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    }
    if (compositor.bus == Compositor::Bus::sessionAndSystem) {
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + busAddress_);
    }
    // Where it can be, it is kept from whatever other servers, other users
    // and servers that have ended hold or have left in /tmp and among the
    // abstract sockets, and takes a display number kept free for it here.
    std::vector<std::string> argv = compositor.argv;
    if (PrivateDisplay::available()) {
        argv = display_.emplace(folder()).wrap(argv);
    }
    Process& server = server_.emplace(argv, env, -1, Group::own);
    // What it and the services it has the bus start have written, and when
    // they last wrote something new.
    std::size_t said = 0;
    Clock::time_point lastSaid = Clock::now();
    const auto silent = [&] {
        const std::size_t now = log().size();
        if (now != said) {
            said = now;
            lastSaid = Clock::now();
        }
        return Clock::now() - lastSaid > std::chrono::seconds(20);
    };
    const auto fail = [&](const std::string& what) {
        return std::runtime_error(compositor.program + " " + what + " (" +
                                  describeStatus(server.wait(0ms)) +
                                  "): " + log());
    };
    const std::string& line = compositor.says;
    std::string number;
    pollUntil(
        [&] {
            const std::string log = server.err();
            const auto at = log.find(line);
            if (at == std::string::npos || !server.running()) {
                return !server.running() || silent();
            }
            const auto digits =
                log.find_first_not_of("0123456789", at + line.size());
            if (digits == std::string::npos) {
                return silent(); // the line is not yet complete
            }
            number = log.substr(at + line.size(), digits - at - line.size());
            return true;
        },
        deadline);
    const auto startAgain = [&] {
        if (server.running()) {
            return silent();
        }
        const std::optional<int> status = server.wait(0ms);
        return againIfCrashed && status && WIFSIGNALED(*status);
    };
    if (number.empty()) {
        if (startAgain()) {
            return nullptr;
        }
        throw fail("opened no X display");
    }
    if (display_ && number != std::to_string(display_->number())) {
        throw std::runtime_error(
            compositor.program + " took the X display :" + number +
            ", not :" + std::to_string(display_->number()) +
            ", which was kept for it: " + server.err());
    }
    name_ = ":" + number;
    const auto ready = [&] {
        return server.err().find(compositor.ready) != std::string::npos;
    };
    pollUntil([&] { return ready() || !server.running() || silent(); },
              deadline);
    if (!display_) {
        picked_ = displaysLockedBy({server.pid()});
    }
    if (ready() && server.running()) {
        return &server;
    }
    if (startAgain()) {
        return nullptr;
    }
    throw fail("is not ready");
}

void RunningDesktop::startWindowManager(const std::vector<std::string>& argv,
                                        bool bus, Clock::time_point deadline)
{
    auto env = homeEnvironment();
    env.push_back("DISPLAY=" + name_);
    // xfwm4, kwin_x11 and mutter each find their desktop's services (its
    // settings, its shortcuts) on the session bus, as in a session.
    if (bus) {
        busAddress_ = startBus(deadline);
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    }
    // Its own group: ending it ends the helpers it started.
    wm_.emplace(argv, env, -1, Group::own);
    extents_ = true;
    awaitWindowManager(argv[0], *wm_, true, deadline);
}

void RunningDesktop::awaitWindowManager(const std::string& program,
                                        Process& manager, bool frames,
                                        Clock::time_point deadline)
{
    XClient x(name_, authority_);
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

std::string RunningDesktop::log()
{
    std::string text;
    if (bus_) {
        text += bus_->err();
    }
    if (server_) {
        text += server_->err();
    }
    if (wm_) {
        text += wm_->err();
    }
    return text;
}

RunningDesktop::~RunningDesktop()
{
    wm_.reset();
    endServer();
    bus_.reset();
}

void RunningDesktop::endServer()
{
    if (!server_) {
        return;
    }
    const pid_t pid = server_->pid();
    server_.reset(); // SIGTERM first: Xvfb then removes its socket and lock
    display_.reset();
    // A compositor that has had to pick its number here may have left its
    // locks (GNOME Shell 43 does, SIGKILL or not).
    removeLocksOf(pid, picked_);
    picked_.clear();
}

std::vector<std::string> RunningDesktop::clientEnvironment() const
{
    return {"DISPLAY=" + name_, authority_.empty()
                                    ? std::string("XAUTHORITY")
                                    : "XAUTHORITY=" + authority_};
}

std::vector<std::string> RunningDesktop::sessionEnvironment() const
{
    std::vector<std::string> env{"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                                 "WAYLAND_DISPLAY"};
    if (!home_) {
        return env;
    }
    const std::string runtime = home_->path() + "/runtime";
    env[0] = "XDG_RUNTIME_DIR=" + runtime;
    if (!busAddress_.empty()) {
        env[1] = "DBUS_SESSION_BUS_ADDRESS=" + busAddress_;
    }
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
        const std::string socket = entry.path().filename().string();
        if (socket.rfind("wayland-", 0) == 0 && entry.is_socket()) {
            env[2] = "WAYLAND_DISPLAY=" + socket;
        }
    }
    return env;
}

void RunningDesktop::killServer()
{
    if (server_) {
        server_->stop();
    }
}

} // namespace harness
