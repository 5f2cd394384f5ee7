/*
 * Claims an X display number in the real /tmp and builds the command that runs a server under the
 * same number in network and mount namespaces of its own. The constructor claims it by lock file,
 * abstract socket name and a symlink into a private folder; the wrapped command mounts that folder
 * over /tmp, so the server's socket appears where the symlink points. The claim ends with the
 * object, which must therefore outlive the server's use.
 */
#include "harness/private_display.hpp"

#include "harness/process.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace harness {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string sockets = "/tmp/.X11-unix";

std::string lockOf(const std::string& tmp, int n)
{
    return tmp + "/.X" + std::to_string(n) + "-lock";
}

// An X server's lock file: its pid, as X servers write it.
bool writeLock(const std::string& path)
{
    // O_EXCL makes creating the file the claim itself: of two processes after the same number,
    // only one succeeds.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) {
        return false;
    }
    char pid[16];
    const int length =
        std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(fd, pid, length) == length;
    close(fd);
    if (!written) {
        unlink(path.c_str());
    }
    return written;
}

// A socket bound to display `n`'s abstract name, or -1 if another holds it.
// It takes no connections: a client refused there goes on to the socket's
// path, as Xlib's does.
int holdAbstractName(int n)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = sockets + "/X" + std::to_string(n);
    // The first byte of sun_path stays zero, which marks an abstract name on Linux. The size
    // counts no closing zero, as that would become part of the name: for display 7 it covers 1 +
    // 17 bytes.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                             1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void makeSocketFolder(const std::string& path)
{
    if (!fs::exists(path)) {
        fs::create_directory(path);
        fs::permissions(path, fs::perms::all | fs::perms::sticky_bit);
    }
}

} // namespace

namespace {
bool wanted = true;
} // namespace

void PrivateDisplay::use(bool namespaces) { wanted = namespaces; }

std::set<int> displaysLockedBy(const std::set<pid_t>& pids)
{
    std::set<int> numbers;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/tmp", error)) {
        const std::string name = entry.path().filename().string();
        int number = -1;
        char end = 0;
        // %d also takes forms such as 007, so the name is rebuilt and compared: .X007-lock reads
        // as 7 but is not .X7-lock.
        if (std::sscanf(name.c_str(), ".X%d-loc%c", &number, &end) != 2 ||
            end != 'k' || name != ".X" + std::to_string(number) + "-lock") {
            continue;
        }
        std::ifstream lock(entry.path());
        pid_t pid = 0;
        if (lock >> pid && pids.contains(pid)) {
            numbers.insert(number);
        }
    }
    return numbers;
}

void removeLocksOf(pid_t pid, const std::set<int>& numbers)
{
    // The locks are read afresh, so a number since taken by another process is left alone. The
    // socket goes before the lock, which keeps the number claimed until both are gone.
    for (const int n : displaysLockedBy({pid})) {
        if (numbers.contains(n)) {
            unlink((sockets + "/X" + std::to_string(n)).c_str());
            unlink(lockOf("/tmp", n).c_str());
        }
    }
}

bool PrivateDisplay::available()
{
    // With both folders empty, the trial tests making the namespaces but mounts nothing. Its
    // answer is kept for the life of the process, while `wanted` is read at each call.
    static const bool can = [] {
        Process trial(PrivateDisplay::wrapIn({"true"}, "", ""), {});
        const auto status = trial.wait(10s);
        return describeStatus(status) == "exited with status 0";
    }();
    return wanted && can;
}

PrivateDisplay::PrivateDisplay(const std::string& home)
    : home_(home), tmp_("xtmp")
{
    makeSocketFolder(sockets);
    for (int n = 0; n < 1000 && number_ < 0; ++n) {
        const std::string lock = lockOf("/tmp", n);
        const std::string link = sockets + "/X" + std::to_string(n);
        std::error_code error;
        // symlink_status does not follow the link, so one whose target does not exist yet still
        // counts as taken.
        if (fs::exists(fs::symlink_status(link, error)) || !writeLock(lock)) {
            continue;
        }
        const int held = holdAbstractName(n);
        if (held < 0 ||
            symlink((tmp_.path() + "/.X11-unix/X" + std::to_string(n)).c_str(),
                    link.c_str()) != 0) {
            if (held >= 0) {
                close(held);
            }
            unlink(lock.c_str());
            continue;
        }
        number_ = n;
        abstract_ = held;
        lock_ = lock;
        link_ = link;
    }
    if (number_ < 0) {
        throw std::runtime_error("no X display number is free");
    }
    // There, the numbers below are taken, by this process: the server takes
    // this one.
    makeSocketFolder(tmp_.path() + "/.X11-unix");
    // The server gets no pid namespace of its own, so these locks name a process it can see is
    // alive. With number_ 2 they are .X0-lock and .X1-lock.
    for (int n = 0; n < number_; ++n) {
        writeLock(lockOf(tmp_.path(), n));
    }
    // The server's folder, seen at its own path there.
    const fs::path tmp = fs::canonical("/tmp");
    // A home of /tmp/a/b gives a/b, made here as the mount point the script looks for; /home/u
    // gives ../home/u and is skipped, as the mount over /tmp does not hide it.
    const fs::path inHome = fs::path(home_).lexically_relative(tmp);
    if (!inHome.empty() && *inHome.begin() != "..") {
        fs::create_directories(tmp_.path() / inHome);
    }
}

PrivateDisplay::~PrivateDisplay()
{
    unlink(link_.c_str());
    close(abstract_);
    unlink(lock_.c_str());
}

std::vector<std::string>
PrivateDisplay::wrap(const std::vector<std::string>& argv) const
{
    return wrapIn(argv, home_, tmp_.path());
}

std::vector<std::string>
PrivateDisplay::wrapIn(const std::vector<std::string>& argv,
                       const std::string& home, const std::string& tmp)
{
    // A user has the rights to make the namespaces in a user namespace of
    // their own, as root there.
    std::vector<std::string> wrapped{"unshare"};
    if (geteuid() != 0) {
        wrapped.emplace_back("--map-root-user");
    }
    // The home is bound into the new folder first, because the mount over /tmp hides the original;
    // --rbind carries that inner mount along, which a plain --bind would not. The closing exec
    // keeps the pid, so the shell becomes the server itself.
    const std::string script =
        "set -e\n"
        "if [ -n \"$2\" ]; then\n"
        "    inside=\"$2/${1#/tmp/}\"\n"
        "    if [ -d \"$inside\" ]; then mount --bind \"$1\" \"$inside\"; fi\n"
        "    mount --rbind \"$2\" /tmp\n"
        "fi\n"
        "shift 2\n"
        "exec \"$@\"\n";
    wrapped.insert(wrapped.end(), {"--net", "--mount", "--", "sh", "-c", script,
                                   "sh", home, tmp});
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

} // namespace harness
