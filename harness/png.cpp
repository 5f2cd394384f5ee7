/*
 * PNG files are read and written through libpng's simplified interface, with each row order turned
 * over on the way.
 */
#include "harness/png.hpp"

#include <png.h>

namespace harness {

Image readPng(const std::string& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    Image image;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        return image;
    }
    // Set after the header is read, which fills in the file's own format; libpng then converts
    // grey, palette or 16-bit files to 8-bit RGB.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    // A negative stride: the file runs top to bottom, the image bottom up.
    if (png_image_finish_read(
            &png, nullptr, image.rgb.data(),
            -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(png)),
            nullptr) == 0) {
        return {};
    }
    return image;
}

bool writePng(const Image& image, const std::string& path, std::string* error)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // The stride is negative here too, so the last row in memory becomes the top of the file:
    // width 5 gives -15.
    const bool ok =
        png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(),
                                -image.width * 3, nullptr) != 0;
    if (!ok && error != nullptr) {
        *error = png.message;
    }
    return ok;
}

} // namespace harness
