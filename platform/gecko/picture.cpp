/*
 * Turns base64 text into bytes and PNG bytes into BGRA pixels, and works out how much text a
 * picture of a given size may need. A caller can bound the text with MaxEncodedPictureBytes, pass
 * it through DecodeBase64 and hand the bytes to DecodePng with the same width and height. The
 * functions share no state, and the decoders report failure by returning false.
 */
#include "platform/gecko/picture.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "platform/gecko/bidi_message.h"

namespace plat::gecko {

// Empty text is valid and gives empty output. After a failure `out` may still hold the bytes of
// the groups before the bad one, so use it only on true.
bool DecodeBase64(std::string_view text, std::string& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return false;
    }
    // Four 6-bit values make three bytes: "TWFu" gives 19, 22, 5, 46, which is 0x4d616e or "Man".
    // In "TQ==" the padding counts as zeros and only the first byte, "M", is kept.
    const std::uint32_t triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((triple >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((triple >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(triple & 0xff);
  }
  return true;
}

std::size_t MaxEncodedPictureBytes(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return 0;
  // Stored (uncompressed) deflate blocks of 16-bit RGBA rows with a filter byte each, plus
  // generous room for block, chunk and header overhead.
  const std::size_t raw = static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 8 + 1);
  const std::size_t png = raw + raw / 1000 + 64 * 1024;
  // Base64 turns each started group of three bytes into four characters. For 1 x 1, raw is 9 and
  // png 65545, so the text may take 87396 characters unless the frame limit is lower.
  return std::min((png + 2) / 3 * 4, kMaxFrameBytes);
}

bool DecodePng(std::string_view png, int width, int height, Picture& out, std::string& why) {
  out = Picture{};
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    why = "picture size out of range";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    why = std::string("not a PNG: ") + image.message;
    return false;
  }
  // Only the header has been read here, so a wrong size is refused before memory for the pixels is
  // allocated.
  if (image.width != static_cast<png_uint_32>(width) || image.height != static_cast<png_uint_32>(height)) {
    why = "picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) + ", expected " +
          std::to_string(width) + " x " + std::to_string(height);
    png_image_free(&image);
    return false;
  }
  // The format must be set before PNG_IMAGE_SIZE, which computes the buffer size from it; libpng
  // converts other colour types and depths to it while reading.
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    why = std::string("broken PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  // Filled only after a complete read, so a failed call leaves `out` as the empty picture set at
  // the top.
  out.width = width;
  out.height = height;
  out.bgra = std::move(pixels);
  return true;
}

}  // namespace plat::gecko
