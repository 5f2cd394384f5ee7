// Animated GIF files read through giflib, frame by frame as a viewer
// shows them.
#pragma once

#include "harness/image.hpp"

#include <string>
#include <vector>

namespace gif {

struct Frame {
    harness::Image image;
    int delay; // in hundredths of a second
};

// Each frame as it is shown, drawn over what the frames before it left;
// nothing if the file cannot be read.
std::vector<Frame> read(const std::string& path);

} // namespace gif
