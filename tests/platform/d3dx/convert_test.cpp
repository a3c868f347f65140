// Surface copies between formats, resizing filters, mip-chain filtering and DXT blocks.
#include <gtest/gtest.h>

#include "tests/platform/d3dx/d3dx_fixture.h"

namespace {

using d3dxtest::Bytes;

class D3DXConvert : public d3dxtest::D3DXDeviceTest {
protected:
  HRESULT Copy(IDirect3DTexture8* to, UINT toLevel, const RECT* toRect, IDirect3DTexture8* from, UINT fromLevel,
               const RECT* fromRect, DWORD filter, D3DCOLOR key = 0) {
    IDirect3DSurface8* a = nullptr;
    IDirect3DSurface8* b = nullptr;
    to->GetSurfaceLevel(toLevel, &a);
    from->GetSurfaceLevel(fromLevel, &b);
    const HRESULT hr = D3DXLoadSurfaceFromSurface(a, nullptr, toRect, b, nullptr, fromRect, filter, key);
    a->Release();
    b->Release();
    return hr;
  }

  std::vector<WORD> Words16(IDirect3DTexture8* texture) {
    const Bytes raw = Raw(texture, 0);
    std::vector<WORD> out;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) out.push_back(static_cast<WORD>(raw[i] | raw[i + 1] << 8));
    return out;
  }

  void Fill16(IDirect3DTexture8* texture, const std::vector<WORD>& words) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, words.data(), words.size() * 2);
    texture->UnlockRect(0);
  }
};

TEST_F(D3DXConvert, SixteenBitWordsConvertThroughThirtyTwoBits) {
  // R5G6B5 words, the X8R8G8B8 words they widen to (high bits repeated into the low ones), and
  // the A4R4G4B4 words those narrow to (nearest level, alpha full).
  struct Case {
    WORD r5g6b5;
    D3DCOLOR x8r8g8b8;
    WORD a4r4g4b4;
  } cases[] = {
      {0x0000, 0xFF000000, 0xF000}, {0xFFFF, 0xFFFFFFFF, 0xFFFF}, {0xF800, 0xFFFF0000, 0xFF00},
      {0x07E0, 0xFF00FF00, 0xF0F0}, {0x001F, 0xFF0000FF, 0xF00F}, {0x8410, 0xFF848284, 0xF888},
      {0x1234, 0xFF1045A5, 0xF14A}, {0xA5A5, 0xFFA5B629, 0xFAB2},
  };
  const UINT n = std::size(cases);
  IDirect3DTexture8* r565 = MakeTexture(n, 1, 1, D3DFMT_R5G6B5);
  IDirect3DTexture8* x888 = MakeTexture(n, 1, 1, D3DFMT_X8R8G8B8);
  IDirect3DTexture8* a444 = MakeTexture(n, 1, 1, D3DFMT_A4R4G4B4);
  IDirect3DTexture8* back = MakeTexture(n, 1, 1, D3DFMT_R5G6B5);
  std::vector<WORD> words;
  for (const Case& c : cases) words.push_back(c.r5g6b5);
  Fill16(r565, words);
  ASSERT_EQ(Copy(x888, 0, nullptr, r565, 0, nullptr, D3DX_FILTER_NONE), D3D_OK);
  ASSERT_EQ(Copy(a444, 0, nullptr, x888, 0, nullptr, D3DX_FILTER_NONE), D3D_OK);
  ASSERT_EQ(Copy(back, 0, nullptr, x888, 0, nullptr, D3DX_FILTER_POINT), D3D_OK);
  const Bytes wide = Raw(x888, 0);
  const std::vector<WORD> narrow = Words16(a444);
  const std::vector<WORD> again = Words16(back);
  for (UINT i = 0; i < n; ++i) {
    const D3DCOLOR got = wide[i * 4] | wide[i * 4 + 1] << 8 | wide[i * 4 + 2] << 16 | static_cast<DWORD>(wide[i * 4 + 3]) << 24;
    EXPECT_EQ(got, cases[i].x8r8g8b8) << std::hex << cases[i].r5g6b5;
    EXPECT_EQ(narrow[i], cases[i].a4r4g4b4) << std::hex << cases[i].r5g6b5;
    EXPECT_EQ(again[i], cases[i].r5g6b5) << "R5G6B5 survives the round trip";
  }
  r565->Release();
  x888->Release();
  a444->Release();
  back->Release();
}

TEST_F(D3DXConvert, RectanglesScaleWithEachFilter) {
  // 2x2 source: red, green / blue, white. Its top-left texel into the middle of a 4x4 target
  // keeps the rest as it was.
  IDirect3DTexture8* source = TextureOf(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, D3DFMT_A8R8G8B8);
  IDirect3DTexture8* target = TextureOf(4, 4, std::vector<D3DCOLOR>(16, 0xFF000000), D3DFMT_X8R8G8B8);
  const RECT one{0, 0, 1, 1}, middle{1, 1, 3, 3};
  ASSERT_EQ(Copy(target, 0, &middle, source, 0, &one, D3DX_FILTER_POINT), D3D_OK);
  std::vector<D3DCOLOR> got = Argb(target);
  EXPECT_EQ(got[0], 0xFF000000u);
  EXPECT_EQ(got[5], 0xFFFF0000u);
  EXPECT_EQ(got[10], 0xFFFF0000u);
  EXPECT_EQ(got[15], 0xFF000000u);

  // Doubling: POINT repeats texels; LINEAR blends between centres; NONE copies the overlap and
  // leaves the rest transparent black.
  IDirect3DTexture8* big = MakeTexture(4, 4, 1, D3DFMT_A8R8G8B8);
  ASSERT_EQ(Copy(big, 0, nullptr, source, 0, nullptr, D3DX_FILTER_POINT), D3D_OK);
  got = Argb(big);
  EXPECT_EQ(got[0], 0xFFFF0000u);
  EXPECT_EQ(got[1], 0xFFFF0000u);
  EXPECT_EQ(got[2], 0xFF00FF00u);
  EXPECT_EQ(got[15], 0xFFFFFFFFu);
  ASSERT_EQ(Copy(big, 0, nullptr, source, 0, nullptr, D3DX_FILTER_LINEAR), D3D_OK);
  got = Argb(big);
  EXPECT_EQ(got[0], 0xFFFF0000u);  // clamped at the edge
  EXPECT_EQ(got[1], 0xFFBF4000u);  // three quarters red, one quarter green
  ASSERT_EQ(Copy(big, 0, nullptr, source, 0, nullptr, D3DX_FILTER_NONE), D3D_OK);
  got = Argb(big);
  EXPECT_EQ(got[1], 0xFF00FF00u);
  EXPECT_EQ(got[2], 0x00000000u);
  // Halving with BOX and TRIANGLE: the mean.
  IDirect3DTexture8* small = MakeTexture(1, 1, 1, D3DFMT_A8R8G8B8);
  for (DWORD filter : {D3DX_FILTER_BOX, D3DX_FILTER_TRIANGLE}) {
    ASSERT_EQ(Copy(small, 0, nullptr, source, 0, nullptr, filter), D3D_OK);
    EXPECT_EQ(Argb(small)[0], 0xFF808080u) << filter;
  }
  // Colour key and rectangles outside the surface.
  ASSERT_EQ(Copy(small, 0, nullptr, source, 0, &one, D3DX_FILTER_NONE, 0xFFFF0000), D3D_OK);
  EXPECT_EQ(Argb(small)[0], 0u);
  const RECT outside{1, 1, 3, 3};
  EXPECT_EQ(Copy(small, 0, nullptr, source, 0, &outside, D3DX_FILTER_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(Copy(small, 0, nullptr, source, 0, nullptr, 77), D3DERR_INVALIDCALL);
  source->Release();
  target->Release();
  big->Release();
  small->Release();
}

TEST_F(D3DXConvert, BoxChainAveragesExactly) {
  // Quadrant means 0x10, 0x30 / 0x50, 0x70 (blue channel), overall mean 0x40; red and green stay.
  const std::vector<D3DCOLOR> texels = {
      0xFF200008, 0xFF200018, 0xFF200028, 0xFF200038,  //
      0xFF200010, 0xFF200010, 0xFF200030, 0xFF200030,  //
      0xFF200040, 0xFF200060, 0xFF200070, 0xFF200070,  //
      0xFF200050, 0xFF200050, 0xFF200070, 0xFF200070,
  };
  IDirect3DTexture8* texture = TextureOf(4, 4, texels, D3DFMT_A8R8G8B8, 3);
  ASSERT_EQ(D3DXFilterTexture(texture, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
  EXPECT_EQ(Argb(texture, 1), (std::vector<D3DCOLOR>{0xFF200010, 0xFF200030, 0xFF200050, 0xFF200070}));
  EXPECT_EQ(Argb(texture, 2), (std::vector<D3DCOLOR>{0xFF200040}));
  // LINEAR from level 1 leaves level 1 alone.
  ASSERT_EQ(D3DXFilterTexture(texture, nullptr, 1, D3DX_FILTER_LINEAR), D3D_OK);
  EXPECT_EQ(Argb(texture, 1)[0], 0xFF200010u);
  EXPECT_EQ(D3DXFilterTexture(texture, nullptr, 3, D3DX_DEFAULT), D3DERR_INVALIDCALL);
  texture->Release();
}

TEST_F(D3DXConvert, DxtBlocksOfTwoColoursSurvive) {
  // Two colours exactly representable in R5G6B5, in a pattern.
  std::vector<D3DCOLOR> texels(16);
  for (UINT i = 0; i < 16; ++i) texels[i] = (i * 7) % 3 == 0 ? 0xFFFF0000 : 0xFF0000FF;
  for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
    IDirect3DTexture8* texture = TextureOf(4, 4, texels, format);
    EXPECT_EQ(Raw(texture, 0).size(), format == D3DFMT_DXT1 ? 8u : 16u);
    EXPECT_EQ(Argb(texture), texels) << plat::d3d8::FormatName(format);
    texture->Release();
  }
  // DXT3 and DXT5 keep alpha; DXT2 and DXT4 store colour premultiplied and give it back.
  std::vector<D3DCOLOR> translucent(16, 0x80FF0000);
  translucent[3] = 0xFF00FF00;
  for (D3DFORMAT format : {D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5}) {
    IDirect3DTexture8* texture = TextureOf(4, 4, translucent, format);
    const std::vector<D3DCOLOR> got = Argb(texture);
    for (UINT i = 0; i < 16; ++i) {
      const int expectedAlpha = static_cast<int>(translucent[i] >> 24);
      EXPECT_NEAR(static_cast<int>(got[i] >> 24), expectedAlpha, 9) << plat::d3d8::FormatName(format) << " " << i;
      EXPECT_NEAR(static_cast<int>((got[i] >> 16) & 0xFF), static_cast<int>((translucent[i] >> 16) & 0xFF), 8);
      EXPECT_NEAR(static_cast<int>((got[i] >> 8) & 0xFF), static_cast<int>((translucent[i] >> 8) & 0xFF), 8);
    }
    texture->Release();
  }
  // DXT2 stores premultiplied colour: its blocks read as DXT3 give half red at half alpha.
  IDirect3DTexture8* dxt2 = TextureOf(4, 4, std::vector<D3DCOLOR>(16, 0x80FF0000), D3DFMT_DXT2);
  IDirect3DTexture8* asDxt3 = MakeTexture(4, 4, 1, D3DFMT_DXT3);
  const Bytes block = Raw(dxt2, 0);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(asDxt3->LockRect(0, &locked, nullptr, 0), D3D_OK);
  std::memcpy(locked.pBits, block.data(), block.size());
  asDxt3->UnlockRect(0);
  const D3DCOLOR stored = Argb(asDxt3)[0];
  EXPECT_NEAR(static_cast<int>((stored >> 16) & 0xFF), 0x80, 6) << std::hex << stored;
  EXPECT_NEAR(static_cast<int>(stored >> 24), 0x88, 8) << std::hex << stored;
  asDxt3->Release();
  dxt2->Release();
}

TEST_F(D3DXConvert, LuminanceAndAlphaFormats) {
  IDirect3DTexture8* grey = TextureOf(2, 1, {0xFFFFFFFF, 0xFF808080}, D3DFMT_L8);
  EXPECT_EQ(Raw(grey, 0), (Bytes{0xFF, 0x80}));
  IDirect3DTexture8* alpha = TextureOf(2, 1, {0x40FFFFFF, 0xC0000000}, D3DFMT_A8);
  EXPECT_EQ(Raw(alpha, 0), (Bytes{0x40, 0xC0}));
  IDirect3DTexture8* rgb = TextureOf(1, 1, {0x80123456}, D3DFMT_R8G8B8);
  EXPECT_EQ(Raw(rgb, 0), (Bytes{0x56, 0x34, 0x12}));
  EXPECT_EQ(Argb(rgb)[0], 0xFF123456u);
  grey->Release();
  alpha->Release();
  rgb->Release();
}

}  // namespace
