// PNG files through libpng, for the README's pictures.
#pragma once

#include "harness/image.hpp"

#include <string>

namespace harness {

// An empty image if the file cannot be read.
Image readPng(const std::string& path);
// The text of the file's chunk (tEXt, zTXt or iTXt) named `keyword`
// ("comment", say); "" if it has none or cannot be read.
std::string readPngText(const std::string& path, const std::string& keyword);
// False, with the reason in `error`, if the file cannot be written.
bool writePng(const Image& image, const std::string& path,
              std::string* error = nullptr);

} // namespace harness
