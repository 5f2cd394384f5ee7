#include "harness/png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>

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

std::string readPngText(const std::string& path, const std::string& keyword)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        return "";
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                             nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::string text;
    // libpng reports a damaged file by jumping back here.
    // NOLINTNEXTLINE(cert-err52-cpp): libpng's own way of reporting
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file.get());
        // All of it, for the text after the pixels too; libpng keeps the
        // rows, and frees them with the rest.
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_textp chunks = nullptr;
        int count = 0;
        png_get_text(png, info, &chunks, &count);
        for (int i = 0; i < count; ++i) {
            if (keyword == chunks[i].key) {
                text.assign(chunks[i].text, chunks[i].text_length != 0
                                                ? chunks[i].text_length
                                                : chunks[i].itxt_length);
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return text;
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
