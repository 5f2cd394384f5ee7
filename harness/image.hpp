// Pictures as the tests, tools and benchmark handle them: 8-bit RGB, with
// (0, 0) at the lower-left corner as OpenGL counts, read back from the GL
// or read from and written to PNG and PPM files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const
    {
        return r == o.r && g == o.g && b == o.b;
    }
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // bottom row first

    bool empty() const { return width <= 0 || height <= 0; }
    Rgb at(int x, int y) const;
    void set(int x, int y, Rgb c);
};

// The current GL context's buffer `buffer` (GL_BACK, GL_FRONT), its lower
// left `width` x `height` pixels.
Image readGl(unsigned buffer, int width, int height);

// Binary PPM (P6), with an optional comment line after the magic number.
// readPpm returns an empty image if the file is missing or bad; `comment`
// receives the text of the first comment line, if any; without `pixels`,
// only the size is read.
Image readPpm(const std::string& path, std::string* comment = nullptr,
              bool pixels = true);
bool writePpm(const Image& image, const std::string& path,
              const std::string& comment = "");

// How many pixels differ by more than `tolerance` in some channel; images
// of different sizes differ everywhere.
long countDifferences(const Image& a, const Image& b, int tolerance = 0);

} // namespace harness
