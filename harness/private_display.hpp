// An X display for a server that picks its own display number (a Wayland
// compositor's Xwayland): the server runs in a network namespace of its
// own, so that its abstract sockets are its own, and with a /tmp of its
// own, so that it meets no lock or socket of another user's, another
// server's or one that has ended; the number it takes there is one kept
// free here, and clients here reach it by that number.
#pragma once

#include "harness/folder.hpp"

#include <string>
#include <vector>

namespace harness {

class PrivateDisplay {
  public:
    // Whether this machine gives a process namespaces of its own: as root,
    // or as a user through a user namespace of their own.  Asked once.
    static bool available();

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
