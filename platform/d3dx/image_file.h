// Image files in memory: recognising the kind, describing, decoding and encoding them. PNG,
// JPEG and BMP pixels come from platform/image; DDS, TGA, PPM and packed DIB are read here.
#pragma once

#include <vector>

#include "platform/d3dx/d3dx8tex.h"
#include "platform/d3dx/pixels.h"

namespace plat::d3dx {

inline constexpr UINT kMaxFileSide = 16384;

// A decoded file: a picture, or for DDS the levels' texels as stored (rows packed tightly).
struct ImageData {
  D3DXIMAGE_INFO info;
  Picture picture;
  std::vector<std::vector<BYTE>> levels;
  bool stored() const { return !levels.empty(); }
};

// D3DXERR_INVALIDDATA for anything not understood, damaged or too large.
[[nodiscard]] HRESULT DescribeImage(const BYTE* data, std::size_t size, D3DXIMAGE_INFO* info);
[[nodiscard]] HRESULT DecodeImage(const BYTE* data, std::size_t size, ImageData* out);

// Level 0 of a texture in a file format other than DDS.
[[nodiscard]] HRESULT EncodePicture(const Picture& picture, bool alpha, D3DXIMAGE_FILEFORMAT format,
                                    std::vector<BYTE>* out);
// Every level as stored; `levels` in tightly packed rows.
std::vector<BYTE> EncodeDds(D3DFORMAT format, UINT width, UINT height, const std::vector<std::vector<BYTE>>& levels);

}  // namespace plat::d3dx
