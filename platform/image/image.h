// Image files in memory: decoding of PNG, JPEG, BMP, TGA and GIF (first frame) into 32-bit
// straight-alpha BGRA rows, and encoding of PNG, JPEG and BMP. Shared by the GDI+ layer and the
// Direct3D utility layer.
//
// Every size in outside data is checked before anything is allocated: a picture above
// kMaxSide pixels a side or kMaxBytes of pixels is refused, and so is one whose file is too
// small to hold it. Not decoded: animation, colour
// profiles, 16-bit depth (reduced to 8 bits).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/base.h"

namespace plat::image {

inline constexpr UINT kMaxSide = 16384;
inline constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

// Blue, green, red, alpha per pixel (straight alpha), top row first, rows of width * 4 bytes.
struct Picture {
  UINT width = 0;
  UINT height = 0;
  std::vector<BYTE> bgra;

  BYTE* Row(UINT y) { return bgra.data() + static_cast<std::size_t>(y) * width * 4; }
  const BYTE* Row(UINT y) const { return bgra.data() + static_cast<std::size_t>(y) * width * 4; }
};

enum class Format { Png, Jpeg, Bmp, Tga, Gif };

enum class Error {
  None,
  FileNotFound,  // the file is missing or cannot be opened
  Unreadable,    // not an image of a known format, or damaged
  TooLarge,      // larger than kMaxSide or kMaxBytes
  EncodeFailed,  // empty picture or an encoder failure
  WriteFailed,   // the file could not be written
};

struct EncodeOptions {
  int jpegQuality = 75;  // 0..100, clamped
  // False writes PNG and BMP without an alpha channel (every pixel taken as opaque).
  bool alpha = true;
};

// The format of an encoded image, from its first bytes; false when no known signature matches.
[[nodiscard]] bool Sniff(const void* data, std::size_t size, Format* format);

[[nodiscard]] Error Decode(const void* data, std::size_t size, Picture* out);
[[nodiscard]] Error DecodeFile(const std::string& path, Picture* out);

// Only Png, Jpeg and Bmp are encoded; the others give EncodeFailed.
[[nodiscard]] Error Encode(const Picture& picture, Format format, const EncodeOptions& options,
                           std::vector<BYTE>* out);
// Writes the whole file or, on failure, leaves none behind.
[[nodiscard]] Error EncodeFile(const Picture& picture, Format format, const EncodeOptions& options,
                               const std::string& path);

}  // namespace plat::image
