// Screenshots: the engine's base64 PNG turned into 32-bit BGRA rows. Every length is checked
// against a cap and the expected picture size before anything is decoded; a picture of another
// size than the one asked for is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::gecko {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;  // rows top to bottom, width * 4 bytes each

  // Blue, green, red, alpha of a pixel inside the picture.
  const std::uint8_t* At(int x, int y) const { return &bgra[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// The largest picture side accepted.
inline constexpr int kMaxPictureSide = 16384;

// Strict base64 (padding required, no white space). False for anything else.
[[nodiscard]] bool DecodeBase64(std::string_view text, std::string& out);
// The most base64 text a PNG of a width x height picture may take.
std::size_t MaxEncodedPictureBytes(int width, int height);
// Decodes a PNG that must be exactly width x height. False with `why`.
[[nodiscard]] bool DecodePng(std::string_view png, int width, int height, Picture& out, std::string& why);

}  // namespace plat::gecko
