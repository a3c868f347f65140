// A picture as the layer hands it out: 8-bit red, green, blue and alpha per pixel, top row first.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/base.h"

namespace plat::d3d8 {

struct RgbaImage {
  UINT width = 0;
  UINT height = 0;
  std::vector<BYTE> pixels;  // width * height * 4 bytes

  const BYTE* At(UINT x, UINT y) const { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

}  // namespace plat::d3d8
