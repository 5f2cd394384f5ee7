// The picture oracle: what the program must show for given angles in a
// window of a given size, worked out from the scene's geometry alone, and
// a whole-frame comparison with it.
//
// The scene: the unit square fills the window; the triangle, turned about
// X, and the square, turned about Y, are scaled and placed in it as the
// program's facts (facts.hpp) say; everything else is the background.
#pragma once

#include "harness/facts.hpp"
#include "harness/image.hpp"

#include <string>
#include <string_view>

namespace harness::scene {

using harness::Angles;

// The order of the triangle's three calls, as the product reads, the call
// written first first (T moves, S scales, R turns): the program's is T, S,
// R; the lesson's page shows the program under all six (tools/orders.hpp).
// The square's calls keep the program's order.
inline constexpr std::string_view programsOrder = "TSR";

// The expected picture, with edges drawn half way between the shape and
// the background: for showing what was wanted next to what was drawn.
Image picture(Angles a, int width, int height,
              std::string_view order = programsOrder);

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
                double margin = 1.0, std::string_view order = programsOrder);

} // namespace harness::scene
