// Child processes for the tests, tools and benchmark: started with a clear
// error when they cannot be, their output collected, and ended with SIGTERM
// before SIGKILL.  A Process only ever signals the child it started, and,
// when that child leads a process group of its own, the processes it
// started in that group.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace harness {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `done` until it holds or `limit` has passed; true if it held.  For
// what has no program's frames to take meanwhile: an end-to-end test waits
// through its session instead (tests/session.hpp).
bool pollFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = 5s);
// The same, until the point in time `deadline`.
bool pollUntil(const std::function<bool()>& done, Clock::time_point deadline);

// Whether the child shares the tests' process group or leads one of its
// own.  A program that starts helpers of its own (dbus-run-session starts a
// bus and the window manager) goes in a group of its own, so that ending it
// ends them all.
enum class Group { shared, own };

class Process {
  public:
    // Starts argv[0] (looked up on PATH) with argv.  Each entry of `env` is
    // NAME=VALUE to set, or a bare NAME to remove.  The child's fd 3 is
    // `passFd` if that is not -1, its standard input /dev/null.  Throws if
    // the program cannot be started, saying why.
    explicit Process(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {}, int passFd = -1,
                     Group group = Group::shared);
    ~Process(); // stops the child if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits at most `limit` for the child to end; its raw wait status (-1
    // if it was reaped by someone else).
    std::optional<int> wait(std::chrono::milliseconds limit = 5s);
    // To the child, and to its group if it leads one; nothing once the
    // child has ended (for a group: once the group is gone).
    void signal(int number);
    // SIGTERM, then SIGKILL if it has not ended after `grace`; for a group,
    // to all of it, until none of it is left, also when the child has
    // ended first.
    void stop(std::chrono::milliseconds grace = 2s);
    std::string out(); // all of stdout so far
    std::string err(); // all of stderr so far

  private:
    void drain();

    std::string name_;
    pid_t pid_ = -1;
    Group group_ = Group::shared;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
    bool reaped_ = false; // its pid may be another process's now
};

// "exited with status 1", "killed by signal 9", "still running".
std::string describeStatus(const std::optional<int>& status);

} // namespace harness
