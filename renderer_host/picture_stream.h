// The picture stream that carries a page's bitmap to the client: a 40-byte BITMAPINFOHEADER,
// 4 zero bytes, the int32 size n of the pixel data, then the rows bottom-up, each padded to 4
// bytes, all little-endian, in an IStream over one global memory block freed with the stream.
#pragma once

#include <cstddef>

#include "platform/com/stream.h"
#include "platform/gdi/wingdi.h"
#include "platform/gecko/picture.h"

namespace vekc {

inline constexpr std::size_t kPictureHeaderBytes = 48;

// Bytes of one padded row.
constexpr std::size_t PictureStride(long width, unsigned bitsPerPixel) {
  return (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

// E_FAIL without a bitmap or out-pointer, E_OUTOFMEMORY when the block cannot be had, else the
// result of making the stream (one reference for the caller, positioned at 0).
HRESULT MakePictureStream(HBITMAP bitmap, IStream** stream);

// The same stream of a 32-bit picture, made in shared memory so that it reaches the client without
// a copy. E_FAIL without pixels or out-pointer, E_OUTOFMEMORY when the memory cannot be had.
HRESULT MakePictureStream(const plat::gecko::Picture& picture, IStream** stream);

}  // namespace vekc
