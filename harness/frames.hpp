// The frames that the preloaded probe (harness/probe.cpp) saved from a
// running program, each with the angles it was drawn at and the GL state
// at its buffer swap.
#pragma once

#include "harness/folder.hpp"
#include "harness/image.hpp"

#include <array>
#include <string>
#include <vector>

namespace harness {

struct Frame {
    long swap = 0;                 // 1 for the program's first frame
    int rotations = 0;             // glRotatef calls made while drawing it
    std::array<float, 2> angles{}; // of the first two, in call order
    std::array<int, 4> viewport{};
    // The back buffer it was drawn into covers the window (the image): a
    // window that has grown since the frame began leaves it smaller.
    bool bufferCovers = false;
    std::array<float, 4> clear{};
    bool modelviewIdentity = false; // at the swap
    int modelviewDepth = 0;
    bool modelviewMode = false; // the matrix mode is GL_MODELVIEW
    long glErrors = 0;          // seen at every swap so far, in all
    unsigned firstGlError = 0;
    // The program's calls of glutFullScreen, glutReshapeWindow and
    // glutPositionWindow so far.
    std::array<long, 3> requests{};
    // Frames the probe did not save just before this one, for lack of
    // room: the reader was not taking them.
    long gap = 0;
    // Bytes of the program's heap in use just before the probe saved it.
    long heap = 0;
    Image image; // the back buffer, the size of the window
};

// Environment entries that preload the probe into a child and have it save
// into `dir` (kept with any LD_PRELOAD already set, as the sanitizer run
// sets one).
std::vector<std::string> probeEnvironment(const std::string& dir);

// Reads what the probe saves into a folder of its own.
class FrameLog {
  public:
    FrameLog() : dir_("frames") {} // the folder, removed with the log

    const std::string& dir() const { return dir_.path(); }
    std::vector<std::string> environment() const
    {
        return probeEnvironment(dir_.path());
    }
    // The frames saved since the last call, oldest first; each file is
    // removed once read.  Without `pixels`, their images have a size but
    // no pixels.
    std::vector<Frame> fresh(bool pixels = true);

  private:
    TempFolder dir_;
};

} // namespace harness
