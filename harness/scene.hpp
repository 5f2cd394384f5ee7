// The picture oracle: what the program must show for given angles in a
// window of a given size, worked out from the scene's geometry alone, and
// a whole-frame comparison with it.
//
// The scene: the unit square fills the window.  A triangle with corners
// (-1/4, -1/4) red, (1/4, -1/4) green and (-1/4, 1/4) blue, its colours
// blended, is turned about X, halved and moved to (1/4, 1/2); a blue square
// with corners at (+-1/4, +-1/4) is turned about Y, halved and moved to
// (3/4, 1/2); everything else is the background, 0.93 of white.
#pragma once

#include "harness/image.hpp"

#include <string>

namespace harness::scene {

constexpr Rgb background{237, 237, 237};

struct Angles {
    float triangle; // degrees about X
    float square;   // degrees about Y
};

// The expected picture, with edges drawn half way between the shape and
// the background: for showing what was wanted next to what was drawn.
Image picture(Angles a, int width, int height);

// Pixels whose centre lies within `margin` pixels of a shape's outline are
// edges, which either side may claim.
struct Verdict {
    long differing = 0;   // pixels off by more than the tolerance
    long shapePixels = 0; // pixels checked inside a shape
    std::string fault;    // empty if none differ
    explicit operator bool() const { return differing == 0; }
};

// Holds `image` against the scene at `a`, over the whole frame: every
// pixel off the edges must be within `tolerance` of the expected colour in
// each channel.
Verdict compare(const Image& image, Angles a, int tolerance = 4,
                double margin = 1.0);

} // namespace harness::scene
