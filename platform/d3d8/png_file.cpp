/*
 * Saves and loads RGBA pictures through libpng's simplified API, refusing empty pictures and sides
 * over kMaxSide, and fills the caller's picture only after a full read.
 */
#include "platform/d3d8/png_file.h"

#include <png.h>

#include <cstdio>

namespace plat::d3d8 {
namespace {

// Pictures past this side are refused before anything is allocated for them.
constexpr png_uint_32 kMaxSide = 16384;

}  // namespace

bool WritePng(const std::string& path, const RgbaImage& image) {
  // libpng reads height rows of width * 4 bytes from the buffer, so its size must match exactly:
  // 100 x 50 needs 20000 bytes.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  const bool written = png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(),
                                               static_cast<png_int_32>(image.width * 4), nullptr) != 0;
  png_image_free(&png);
  // A write that stops midway could otherwise leave a truncated file.
  if (!written) std::remove(path.c_str());
  return written;
}

bool ReadPng(const std::string& path, RgbaImage* image) {
  if (image == nullptr) return false;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return false;
  if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
    png_image_free(&png);
    return false;
  }
  // Set after the header is read, since that call fills in the file's own format; the final read
  // then converts to RGBA.
  png.format = PNG_FORMAT_RGBA;
  RgbaImage read;
  read.width = png.width;
  read.height = png.height;
  read.pixels.resize(static_cast<std::size_t>(png.width) * png.height * 4);
  if (png_image_finish_read(&png, nullptr, read.pixels.data(), static_cast<png_int_32>(png.width * 4), nullptr) ==
      0) {
    png_image_free(&png);
    return false;
  }
  png_image_free(&png);
  *image = std::move(read);
  return true;
}

}  // namespace plat::d3d8
