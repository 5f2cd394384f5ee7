// The layout of the six-order figure (docs/orders.png), for the tool that
// draws it and the test that checks which of its panels are equal.
#pragma once

namespace orders {

// The orders of the three calls, as a product read left to right (the
// call written first stands first), in the figure's reading order.
constexpr const char* names[] = {"TSR", "TRS", "STR", "SRT", "RST", "RTS"};
constexpr int count = 6;
constexpr int columns = 3;
constexpr int rows = 2;

constexpr int panel = 300;  // each panel's drawing is panel x panel pixels
constexpr int caption = 30; // under a strip that names its product
constexpr int width = columns * panel;
constexpr int height = rows * (caption + panel);

struct Rect {
    int x, y, width, height; // from the picture's lower-left corner
};

// Where panel `i`'s drawing lies, its caption left out.
constexpr Rect drawing(int i)
{
    const int column = i % columns;
    const int row = i / columns; // from the top
    return {column * panel, (rows - 1 - row) * (caption + panel), panel, panel};
}

} // namespace orders
