// A recording device with helpers to fill and read texture levels, and small image files built
// byte by byte (their layout spelled out beside each).
#pragma once

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d8/format.h"
#include "platform/d3dx/d3dx8.h"
#include "platform/image/image.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/support/test_support.h"

namespace d3dxtest {

using Bytes = std::vector<BYTE>;

inline void Le16(Bytes& b, unsigned v) {
  b.push_back(static_cast<BYTE>(v));
  b.push_back(static_cast<BYTE>(v >> 8));
}
inline void Le32(Bytes& b, DWORD v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}

// A picture from ARGB words, top row first.
inline plat::image::Picture PictureOf(UINT width, UINT height, const std::vector<D3DCOLOR>& argb) {
  plat::image::Picture p;
  p.width = width;
  p.height = height;
  for (D3DCOLOR c : argb) {
    p.bgra.push_back(static_cast<BYTE>(c));
    p.bgra.push_back(static_cast<BYTE>(c >> 8));
    p.bgra.push_back(static_cast<BYTE>(c >> 16));
    p.bgra.push_back(static_cast<BYTE>(c >> 24));
  }
  return p;
}

inline Bytes Png(const plat::image::Picture& picture, bool alpha) {
  Bytes out;
  plat::image::EncodeOptions options;
  options.alpha = alpha;
  EXPECT_EQ(plat::image::Encode(picture, plat::image::Format::Png, options, &out), plat::image::Error::None);
  return out;
}

inline Bytes GreyPng(UINT width, UINT height, const std::vector<BYTE>& grey) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), 0, nullptr);
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, grey.data(), 0, nullptr));
  out.resize(size);
  return out;
}

inline Bytes Jpeg(const plat::image::Picture& picture) {
  Bytes out;
  plat::image::EncodeOptions options;
  options.jpegQuality = 95;
  EXPECT_EQ(plat::image::Encode(picture, plat::image::Format::Jpeg, options, &out), plat::image::Error::None);
  return out;
}

// "BM", file size, 0, pixel offset 54; BITMAPINFOHEADER (40 bytes) with BI_RGB at 24 bits;
// rows bottom-up, each padded to 4 bytes.
inline Bytes Bmp24(UINT width, UINT height, const std::vector<D3DCOLOR>& argb) {
  const UINT row = (width * 3 + 3) & ~3u;
  Bytes b = {'B', 'M'};
  Le32(b, 54 + row * height);
  Le32(b, 0);
  Le32(b, 54);
  Le32(b, 40);
  Le32(b, width);
  Le32(b, height);
  Le16(b, 1);
  Le16(b, 24);
  Le32(b, 0);
  Le32(b, row * height);
  Le32(b, 0), Le32(b, 0), Le32(b, 0), Le32(b, 0);
  for (UINT y = height; y-- > 0;) {
    const std::size_t start = b.size();
    for (UINT x = 0; x < width; ++x) {
      const D3DCOLOR c = argb[y * width + x];
      b.push_back(static_cast<BYTE>(c)), b.push_back(static_cast<BYTE>(c >> 8)), b.push_back(static_cast<BYTE>(c >> 16));
    }
    b.resize(start + row, 0);
  }
  return b;
}

// The same at 16 bits with BI_BITFIELDS and the masks 0xF800, 0x07E0, 0x001F after the header.
inline Bytes Bmp565(UINT width, UINT height, WORD texel) {
  const UINT row = (width * 2 + 3) & ~3u;
  Bytes b = {'B', 'M'};
  Le32(b, 66 + row * height);
  Le32(b, 0);
  Le32(b, 66);
  Le32(b, 40);
  Le32(b, width);
  Le32(b, height);
  Le16(b, 1);
  Le16(b, 16);
  Le32(b, 3);
  Le32(b, row * height);
  Le32(b, 0), Le32(b, 0), Le32(b, 0), Le32(b, 0);
  Le32(b, 0xF800), Le32(b, 0x07E0), Le32(b, 0x001F);
  for (UINT y = 0; y < height; ++y) {
    const std::size_t start = b.size();
    for (UINT x = 0; x < width; ++x) Le16(b, texel);
    b.resize(start + row, 0);
  }
  return b;
}

// "DDS ", the 124-byte header (flags CAPS|HEIGHT|WIDTH|PIXELFORMAT|MIPMAPCOUNT|LINEARSIZE,
// height, width, linear size, depth 0, mip count, 11 reserved words), the 32-byte pixel format
// (FOURCC flag and the code), caps TEXTURE|MIPMAP|COMPLEX, then `payload`.
inline Bytes DdsHeader(D3DFORMAT fourcc, UINT width, UINT height, UINT mips, DWORD linearSize) {
  Bytes b = {'D', 'D', 'S', ' '};
  Le32(b, 124);
  Le32(b, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
  Le32(b, height);
  Le32(b, width);
  Le32(b, linearSize);
  Le32(b, 0);
  Le32(b, mips);
  b.resize(b.size() + 44, 0);
  Le32(b, 32);
  Le32(b, 0x4);
  Le32(b, fourcc);
  b.resize(b.size() + 20, 0);
  Le32(b, 0x1000 | 0x400000 | 0x8);
  b.resize(b.size() + 16, 0);
  return b;
}

// 18-byte header: no id, no colour map, type 10 (RLE true colour), origin 0, 0, width, height,
// 24 bits, descriptor 0x20 (top row first); then the packets.
inline Bytes TgaRle(UINT width, UINT height, const Bytes& packets) {
  Bytes b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Le16(b, width);
  Le16(b, height);
  b.push_back(24);
  b.push_back(0x20);
  b.insert(b.end(), packets.begin(), packets.end());
  return b;
}

class D3DXDeviceTest : public d3d8test::DeviceTest {
protected:
  // A managed texture whose level 0 is `argb` (top row first), converted into `format`.
  IDirect3DTexture8* TextureOf(UINT width, UINT height, const std::vector<D3DCOLOR>& argb, D3DFORMAT format,
                               UINT levels = 1) {
    IDirect3DTexture8* texture = MakeTexture(width, height, levels, format);
    if (texture == nullptr) return nullptr;
    IDirect3DTexture8* source = MakeTexture(width, height, 1, D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(source->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < height; ++y) {
      std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &argb[y * width], width * 4);
    }
    source->UnlockRect(0);
    IDirect3DSurface8* from = nullptr;
    IDirect3DSurface8* to = nullptr;
    source->GetSurfaceLevel(0, &from);
    texture->GetSurfaceLevel(0, &to);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
    to->Release();
    from->Release();
    source->Release();
    return texture;
  }

  // Level `level` as ARGB words, through a copy into A8R8G8B8.
  std::vector<D3DCOLOR> Argb(IDirect3DTexture8* texture, UINT level = 0) {
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    IDirect3DTexture8* copy = MakeTexture(desc.Width, desc.Height, 1, D3DFMT_A8R8G8B8);
    IDirect3DSurface8* from = nullptr;
    IDirect3DSurface8* to = nullptr;
    texture->GetSurfaceLevel(level, &from);
    copy->GetSurfaceLevel(0, &to);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
    to->Release();
    from->Release();
    std::vector<D3DCOLOR> out(desc.Width * desc.Height);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y) {
      std::memcpy(&out[y * desc.Width], static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
    }
    copy->UnlockRect(0);
    copy->Release();
    return out;
  }

  // The raw bytes of a level.
  Bytes Raw(IDirect3DTexture8* texture, UINT level) {
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const BYTE* p = static_cast<BYTE*>(locked.pBits);
    Bytes out(p, p + desc.Size);
    texture->UnlockRect(level);
    return out;
  }
};

}  // namespace d3dxtest
