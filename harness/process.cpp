#include "harness/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace harness {

bool pollUntil(const std::function<bool()>& done, Clock::time_point deadline)
{
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool pollFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return pollUntil(done, Clock::now() + limit);
}

namespace {

// This process's environment with `changes` made: NAME=VALUE sets, a bare
// NAME removes.
std::vector<std::string> environment(const std::vector<std::string>& changes)
{
    const auto nameOf = [](const std::string& entry) {
        return entry.substr(0, entry.find('='));
    };
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const bool changed =
            std::any_of(changes.begin(), changes.end(), [&](const auto& c) {
                return nameOf(c) == nameOf(entry);
            });
        if (!changed) {
            result.push_back(entry);
        }
    }
    std::copy_if(
        changes.begin(), changes.end(), std::back_inserter(result),
        [](const std::string& c) { return c.find('=') != std::string::npos; });
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), result.begin(),
                   [](std::string& s) { return s.data(); });
    return result;
}

// Whether a process that has not ended is in the process group `group`.
// A group's ended members stay in it until they are reaped, so kill(-group,
// 0) alone cannot tell.
bool groupAlive(pid_t group)
{
    if (::kill(-group, 0) != 0) {
        return false;
    }
    // pid (command) state parent group ...; the command may hold spaces
    // and parentheses, so it is skipped to its last ')'.
    const auto inGroup = [group](const std::filesystem::directory_entry& e) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        std::ifstream file(e.path() / "stat");
        std::string line;
        std::getline(file, line);
        const auto end = line.rfind(')');
        if (end == std::string::npos) {
            return false;
        }
        std::istringstream fields(line.substr(end + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t in = 0;
        return fields >> state >> parent >> in && in == group && state != 'Z' &&
               state != 'X';
    };
    std::error_code error;
    const std::filesystem::directory_iterator processes("/proc", error);
    return std::any_of(begin(processes), end(processes), inGroup);
}

// The wait status that waitpid would give for what waitid saw.
int waitStatus(const siginfo_t& info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        return (info.si_status & 0xff) << 8;
    case CLD_DUMPED:
        return info.si_status | 0x80;
    default:
        return info.si_status;
    }
}

void readAll(int fd, std::string& into)
{
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

Process::Process(const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, int passFd, Group group)
    : name_(argv.at(0)), group_(group)
{
    // Everything the child needs is made before the fork: between fork and
    // exec it only duplicates descriptors and calls exec.
    std::vector<std::string> args = argv;
    std::vector<std::string> vars = environment(env);
    const std::vector<char*> argp = pointers(args);
    const std::vector<char*> envp = pointers(vars);

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int execPipe[2] = {-1, -1}; // the child's errno if exec fails
    const auto fail = [&](const char* what) {
        const int error = errno;
        for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1],
                             execPipe[0], execPipe[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        throw std::runtime_error("cannot start " + name_ + ": " + what + ": " +
                                 std::strerror(error));
    };
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
        pipe2(execPipe, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        fail("fork");
    }
    if (child == 0) {
        // Never outlive the test that started us, even if it crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        if (group == Group::own) {
            setpgid(0, 0);
        }
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (passFd == 3) {
            fcntl(3, F_SETFD, 0); // keep it open across exec
        } else if (passFd >= 0) {
            dup2(passFd, 3); // dup2 clears close-on-exec on the copy
        }
        const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devNull < 0 || dup2(devNull, STDIN_FILENO) < 0) {
            _exit(127);
        }
        // Nothing else of ours, or of whoever started us, goes along.
        close_range(passFd >= 0 ? 4 : 3, ~0U, CLOSE_RANGE_CLOEXEC);
        execvpe(argp[0], argp.data(), envp.data());
        const int error = errno;
        if (write(execPipe[1], &error, sizeof error) < 0) {
            _exit(126);
        }
        _exit(127);
    }
    pid_ = child;
    if (group == Group::own) {
        setpgid(child, child); // as the child does: whichever runs first
    }
    close(outPipe[1]);
    close(errPipe[1]);
    close(execPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
    fcntl(errFd_, F_SETFL, O_NONBLOCK);

    int error = 0;
    ssize_t n = 0;
    do {
        n = read(execPipe[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(execPipe[0]);
    if (n == sizeof error) {
        stop();
        close(outFd_);
        close(errFd_);
        throw std::runtime_error("cannot start " + name_ + ": " +
                                 std::strerror(error));
    }
}

Process::~Process()
{
    stop();
    close(outFd_);
    close(errFd_);
}

void Process::drain()
{
    readAll(outFd_, out_);
    readAll(errFd_, err_);
}

bool Process::running()
{
    if (status_) {
        return false;
    }
    // The leader of a group is only looked at, not reaped, when it ends:
    // while it is not reaped, its pid, and so the group's id, cannot be
    // given to another process, and the group can still be signalled and
    // emptied (see stop).
    siginfo_t info{};
    int got = 0;
    do {
        got = waitid(P_PID, static_cast<id_t>(pid_), &info,
                     WEXITED | WNOHANG | (group_ == Group::own ? WNOWAIT : 0));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // Reaped elsewhere, or not ours to wait for: its pid may already
        // belong to another process, so it is never signalled again.
        status_ = -1;
        reaped_ = true;
        return false;
    }
    if (info.si_pid == pid_) {
        status_ = waitStatus(info);
        reaped_ = group_ == Group::shared;
        return false;
    }
    return true;
}

std::optional<int> Process::wait(std::chrono::milliseconds limit)
{
    pollFor(
        [this] {
            drain();
            return !running();
        },
        limit);
    drain();
    return status_;
}

void Process::signal(int number)
{
    // While the child is not yet reaped, its pid, and so its group's id,
    // cannot have been given to another process.
    if (pid_ <= 0) {
        return;
    }
    if (group_ == Group::own) {
        running();
        if (!reaped_) {
            ::kill(-pid_, number);
        }
    } else if (running()) {
        ::kill(pid_, number);
    }
}

void Process::stop(std::chrono::milliseconds grace)
{
    if (group_ == Group::shared) {
        if (running()) {
            signal(SIGTERM);
            if (!wait(grace)) {
                signal(SIGKILL);
                wait(5s);
            }
        }
        return;
    }
    running();
    if (pid_ <= 0 || reaped_) {
        return;
    }
    // The whole group goes, also when its leader has ended first, before
    // the leader is reaped.  The others may take longer than the leader (a
    // settings daemon saves its settings as it goes); their files must be
    // written before the caller cleans up.
    const auto left = [this] {
        drain();
        return running() || groupAlive(pid_);
    };
    if (left()) {
        signal(SIGTERM);
        if (!pollFor([&] { return !left(); }, grace)) {
            signal(SIGKILL);
            pollFor([&] { return !left(); }, 5s);
        }
    }
    // Now the leader, if it has ended (one that outlives SIGKILL, stuck in
    // the kernel, is left unreaped rather than waited for without end).
    if (!running()) {
        int status = 0;
        pid_t got = 0;
        do {
            got = waitpid(pid_, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        reaped_ = true;
    }
}

std::string Process::out()
{
    drain();
    return out_;
}

std::string Process::err()
{
    drain();
    return err_;
}

std::string describeStatus(const std::optional<int>& status)
{
    if (!status) {
        return "still running";
    }
    if (*status == -1) {
        return "ended, its status taken by someone else";
    }
    if (WIFEXITED(*status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(*status));
    }
    if (WIFSIGNALED(*status)) {
        return "killed by signal " + std::to_string(WTERMSIG(*status));
    }
    return "ended with wait status " + std::to_string(*status);
}

} // namespace harness
