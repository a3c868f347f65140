// Texel conversion between the device's formats and straight-alpha BGRA pictures, and the
// resizing filters. Every format of the device is read and written; DXT blocks go through
// libsquish, with DXT2 and DXT4 holding premultiplied colour.
#pragma once

#include "platform/d3d8/d3d8types.h"
#include "platform/image/image.h"

namespace plat::d3dx {

using plat::image::Picture;

// A region of texels in memory: rows `pitch` bytes apart (rows of 4x4 blocks when compressed).
struct TexelRect {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0;
  UINT height = 0;
  UINT pitch = 0;
  BYTE* bits = nullptr;
};

bool IsDxt(D3DFORMAT format);
bool HasAlpha(D3DFORMAT format);

// False for a format the device does not store.
[[nodiscard]] bool ReadTexels(const TexelRect& source, Picture* out);
// `picture` must have the rectangle's size. Compressed rectangles are written whole.
[[nodiscard]] bool WriteTexels(const Picture& picture, const TexelRect& destination);

// The picture resampled to `width` x `height` with a D3DX_FILTER_* code (NONE copies the
// overlap and leaves the rest transparent black; BOX and TRIANGLE average the covered area).
Picture Resize(const Picture& source, UINT width, UINT height, DWORD filter);

// Texels equal to the ARGB colour key become transparent black; a key of 0 does nothing.
void ApplyColorKey(Picture& picture, D3DCOLOR key);

}  // namespace plat::d3dx
