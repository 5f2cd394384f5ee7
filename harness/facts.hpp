// What the program is to do and show, as a user meets it: its window's
// title, size and place, its background, its two shapes, how fast they
// turn, and how Esc ends it.  The tests, the picture oracle and the tools
// hold the program to these facts; the program itself (main.cpp) keeps its
// own literals at their place of use, so a change meant there is made here
// too.
#pragma once

#include "harness/image.hpp"

#include <array>

namespace harness {

// The two shapes' angles, in degrees, as the program keeps them.
struct Angles {
    float triangle; // about X
    float square;   // about Y
};

namespace facts {

inline constexpr const char* title = "10 - Transformations";

// The window at start, and again after F1 leaves full screen: its size
// and its place, in the toolkit's screen coordinates.
inline constexpr int startWidth = 500;
inline constexpr int startHeight = 500;
inline constexpr int startX = 50;
inline constexpr int startY = 50;

// The background: the clear colour as the program sets it (red, green,
// blue, alpha), and as 8-bit pixels show it.
inline constexpr std::array<float, 4> clearColour{0.93f, 0.93f, 0.93f, 0.0f};
constexpr int eightBit(float v)
{
    const float scaled = v * 255.0f;
    const auto whole = static_cast<int>(scaled);
    return scaled - static_cast<float>(whole) < 0.5f ? whole : whole + 1;
}
inline constexpr Rgb background{eightBit(clearColour[0]),
                                eightBit(clearColour[1]),
                                eightBit(clearColour[2])};

// A corner of a shape in its own model coordinates, and its colour.
struct Corner {
    double x, y;
    Rgb colour;
};

// A shape as the scene places it in the unit square, which fills the
// window: its corners, turned about the shape's axis through its own
// origin, then scaled by `scale`, then moved to (x, y).  The colours of
// the corners are blended across the face.
template <std::size_t N> struct Shape {
    double x, y;
    double scale;
    std::array<Corner, N> corners;
};

inline constexpr Rgb red{255, 0, 0};
inline constexpr Rgb green{0, 255, 0};
inline constexpr Rgb blue{0, 0, 255};

// On the left, a right-angled triangle turning about X.
inline constexpr Shape<3> triangle{
    0.25,
    0.5,
    0.5,
    {{{-0.25, -0.25, red}, {0.25, -0.25, green}, {-0.25, 0.25, blue}}}};
// On the right, a blue square turning about Y.
inline constexpr Shape<4> square{0.75,
                                 0.5,
                                 0.5,
                                 {{{-0.25, -0.25, blue},
                                   {0.25, -0.25, blue},
                                   {0.25, 0.25, blue},
                                   {-0.25, 0.25, blue}}}};

// Both angles start at 0; every idle call adds these steps, and an angle
// that reaches a whole turn is brought back by one.
inline constexpr float triangleStep = 0.2f;
inline constexpr float squareStep = 0.3f;
inline constexpr float wholeTurn = 360.0f;

// One step of an angle, in single precision, with the wrap.
constexpr float stepped(float angle, float step)
{
    const float next = angle + step;
    return next >= wholeTurn ? next - wholeTurn : next;
}

// The angles after `idles` idle calls from the start.
constexpr Angles anglesAfter(long idles, Angles from = {0.0f, 0.0f})
{
    Angles a = from;
    for (long i = 0; i < idles; ++i) {
        a = {stepped(a.triangle, triangleStep), stepped(a.square, squareStep)};
    }
    return a;
}

// Esc ends the process at once with this status.
inline constexpr int escStatus = 1;

} // namespace facts
} // namespace harness
