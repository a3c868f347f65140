// PNG files of RGBA pictures (libpng): screenshots of the back buffer and the pictures tests
// compare them with.
#pragma once

#include <string>

#include "platform/d3d8/rgba_image.h"

namespace plat::d3d8 {

// Writes 8-bit RGBA; false (and no file left behind) when the picture is empty or the write fails.
[[nodiscard]] bool WritePng(const std::string& path, const RgbaImage& image);

// Reads any PNG as 8-bit RGBA; false for a missing, damaged or empty file.
[[nodiscard]] bool ReadPng(const std::string& path, RgbaImage* image);

}  // namespace plat::d3d8
