/*
 * Pictures are held as packed RGB bytes, bottom row first, and moved between the GL, memory and
 * PPM files. Reading and writing PPM both reverse the row order, so a written image reads back the
 * same way up. Reading from the GL needs no reversal, since glReadPixels also starts at the
 * bottom.
 */
#include "harness/image.hpp"

#include <GL/gl.h>

#include <cstdlib>
#include <fstream>

namespace harness {

Rgb Image::at(int x, int y) const
{
    // Only the byte index is checked, not x by itself: with width 4, (5, 0) gives index 15, which
    // is pixel (1, 1). An index past the end throws, as does any pixel of an image read without
    // its pixels.
    const auto* p = &rgb.at((static_cast<std::size_t>(y) * width + x) * 3);
    return {p[0], p[1], p[2]};
}

void Image::set(int x, int y, Rgb c)
{
    auto* p = &rgb.at((static_cast<std::size_t>(y) * width + x) * 3);
    p[0] = static_cast<std::uint8_t>(c.r);
    p[1] = static_cast<std::uint8_t>(c.g);
    p[2] = static_cast<std::uint8_t>(c.b);
}

Image readGl(unsigned buffer, int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    glReadBuffer(buffer);
    // The default alignment of 4 would pad rows: at width 5, 15 bytes become 16, overrunning the
    // buffer. The setting stays in the context afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE,
                 image.rgb.data());
    return image;
}

Image readPpm(const std::string& path, std::string* comment, bool pixels)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic >> std::ws;
    if (in.peek() == '#') {
        std::string line;
        std::getline(in, line);
        if (comment != nullptr) {
            *comment = line.substr(line.find_first_not_of("# "));
        }
    }
    int width = 0;
    int height = 0;
    int max = 0;
    in >> width >> height >> max;
    // Exactly one whitespace byte separates the maximum from the pixels. Skipping more could
    // swallow pixel bytes that happen to look like whitespace.
    in.get();
    if (!in || magic != "P6" || max != 255 || width <= 0 || height <= 0) {
        return {};
    }
    Image image;
    image.width = width;
    image.height = height;
    if (!pixels) {
        return image;
    }
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = height - 1; y >= 0; --y) { // PPM runs top to bottom
        in.read(reinterpret_cast<char*>(&image.rgb[y * row]),
                static_cast<std::streamsize>(row));
    }
    // A file cut short fails the stream, so a partly filled image is never returned.
    return in ? image : Image{};
}

bool writePpm(const Image& image, const std::string& path,
              const std::string& comment)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n";
    if (!comment.empty()) {
        out << "# " << comment << "\n";
    }
    out << image.width << " " << image.height << "\n255\n";
    const std::size_t row = static_cast<std::size_t>(image.width) * 3;
    for (int y = image.height - 1; y >= 0; --y) {
        out.write(reinterpret_cast<const char*>(&image.rgb[y * row]),
                  static_cast<std::streamsize>(row));
    }
    return static_cast<bool>(out);
}

long countDifferences(const Image& a, const Image& b, int tolerance)
{
    if (a.width != b.width || a.height != b.height) {
        return static_cast<long>(std::max(a.rgb.size(), b.rgb.size()) / 3);
    }
    long differing = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > tolerance) {
                ++differing;
                // A pixel counts once, however many of its channels differ.
                break;
            }
        }
    }
    return differing;
}

} // namespace harness
