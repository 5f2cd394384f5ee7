// An X display for a server that picks its own display number (a Wayland
// compositor's Xwayland): the server runs in a network namespace of its
// own, so that its abstract sockets are its own, and with a /tmp of its
// own, so that it meets no lock or socket of another user's, another
// server's or one that has ended; the number it takes there is one kept
// free here, and clients here reach it by that number.
#pragma once

#include "harness/folder.hpp"

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace harness {

// The X display numbers whose lock files in /tmp name one of `pids`.
std::set<int> displaysLockedBy(const std::set<pid_t>& pids);

// Removes the lock files of `numbers` that still name `pid`, which has
// ended, and those displays' sockets: what a server that was ended with
// SIGKILL leaves.  A lock that names another process is another server's.
void removeLocksOf(pid_t pid, const std::set<int>& numbers);

class PrivateDisplay {
  public:
    // Whether this machine gives a process namespaces of its own: as root,
    // or as a user through a user namespace of their own (asked once), and
    // the desktops are to use them (see use).
    static bool available();
    // Whether desktops started from now on are to use them, where they
    // can; they do unless told otherwise.
    static void use(bool namespaces);

    // Keeps a display number here: its lock file, naming this process, its
    // abstract socket name, held, and its socket's place, which leads to the
    // server's socket in its own /tmp.  `home`, the server's folder, is
    // seen there at its own path.
    explicit PrivateDisplay(const std::string& home);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // The number, the same there and here.
    int number() const { return number_; }
    // `argv`, run in the namespaces and with the /tmp of its own.
    std::vector<std::string> wrap(const std::vector<std::string>& argv) const;

  private:
    // `argv` run in the namespaces, with `tmp` as its /tmp and `home` seen
    // there at its own path (neither, if empty).
    static std::vector<std::string> wrapIn(const std::vector<std::string>& argv,
                                           const std::string& home,
                                           const std::string& tmp);
    std::string home_;
    TempFolder tmp_; // the server's /tmp
    int number_ = -1;
    int abstract_ = -1; // the socket that holds the abstract name here
    std::string lock_;
    std::string link_;
};

} // namespace harness
