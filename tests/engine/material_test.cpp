/*
 * Tests a material that owns a texture, through loading, creation, pixel copies, mip chains,
 * downscaling, format conversion and filter states on a test device. The usual path is to create
 * or load a texture, run one operation, and compare the material's own description with the
 * device's. Level and Fill16 lock the texture directly, so the pixels checked do not depend on the
 * code under test. The retry test also replaces the clock and makes texture creation fail on
 * demand. Filter states are remembered in a cache shared by all materials, which has to be reset
 * before a test can rely on it.
 */
#include "engine/material.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "platform/d3d8/backend.h"
#include "platform/gdi/gdiplus.h"
#include "platform/time/time.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A 24-bit bottom-up BMP file of one colour.
std::string Bmp24(int width, int height, BYTE r, BYTE g, BYTE b) {
  // BMP rows are padded to a multiple of four bytes. A width of 513 needs 1539 bytes and is
  // rounded up to 1540, which leaves one padding byte.
  const int rowBytes = (width * 3 + 3) & ~3;
  const std::uint32_t imageSize = std::uint32_t(rowBytes) * height;
  std::string out;
  // BMP numbers are little-endian, so the low byte goes first; u32 follows the same rule by
  // writing its low half first.
  auto u16 = [&](std::uint32_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  out += "BM";
  // 54 is the 14-byte file header plus the 40-byte info header. It is both the offset of the
  // pixels and what the file size adds to them.
  u32(54 + imageSize), u32(0), u32(54);
  u32(40), u32(width), u32(height), u16(1), u16(24), u32(0), u32(imageSize), u32(2835), u32(2835), u32(0), u32(0);
  for (int y = 0; y < height; ++y) {
    // BMP stores a pixel as blue, green, red, the reverse of the parameter order.
    for (int x = 0; x < width; ++x) out += {char(b), char(g), char(r)};
    out.append(rowBytes - width * 3, '\0');
  }
  return out;
}

class MaterialTest : public d3d8test::DeviceTest {
protected:
  // Level `level` of a texture as bytes, row after row without padding.
  static std::vector<BYTE> Level(IDirect3DTexture8* texture, UINT level, UINT bytesPerTexel) {
    D3DSURFACE_DESC desc;
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    D3DLOCKED_RECT locked;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void and this one returns the bytes.
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Sized for whole texels, so the helper suits the uncompressed formats it is called with and
    // not block-compressed ones.
    std::vector<BYTE> bytes(std::size_t(desc.Width) * desc.Height * bytesPerTexel);
    for (UINT y = 0; y < desc.Height; ++y) {
      // Copied row by row because the locked pitch may be larger than the row's own bytes; one
      // large copy would then mix padding into the result.
      std::memcpy(bytes.data() + std::size_t(y) * desc.Width * bytesPerTexel,
                  static_cast<BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch, desc.Width * bytesPerTexel);
    }
    texture->UnlockRect(level);
    return bytes;
  }

  static void Fill16(IDirect3DTexture8* texture, WORD value) {
    D3DSURFACE_DESC desc;
    // A failed ASSERT here leaves only this helper; the calling test goes on with an unfilled
    // texture.
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y) {
      // The pitch counts bytes, so the row offset is added before the pointer is cast to 16-bit
      // texels.
      auto* row = reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch);
      for (UINT x = 0; x < desc.Width; ++x) row[x] = value;
    }
    texture->UnlockRect(0);
  }

  vektest::TempDir tmp;
};

TEST_F(MaterialTest, FileLoadsKeepAlphaFormatsAndTurnOpaqueOnesIntoThePreferredFormat) {
  const std::wstring png = (tmp / "alpha.png").wstring();
  {
    Gdiplus::Bitmap bitmap(8, 4, Gdiplus::PixelFormat32bppARGB);
    // One half-transparent pixel in a bitmap with an alpha channel; the file saved from it should
    // load in a format that keeps alpha.
    ASSERT_EQ(bitmap.SetPixel(1, 1, Gdiplus::Color(128, 255, 0, 0)), Gdiplus::Ok);
    ASSERT_EQ(bitmap.Save(png.c_str(), &Gdiplus::CLSID_VekPngEncoder), Gdiplus::Ok);
  }
  vektest::WriteFile(tmp / "opaque.bmp", Bmp24(16, 8, 255, 0, 0));
  struct Case {
    std::wstring path;
    D3DFORMAT format;
  };
  // The 24-bit BMP has no alpha, so it ends up as R5G6B5, while the PNG stays A8R8G8B8. The flag
  // passed to LoadFromFile rejects odd sizes; the third argument of LoadFromMemory further down
  // means something else, the choice of the preferred format.
  const Case cases[] = {{png, D3DFMT_A8R8G8B8}, {(tmp / "opaque.bmp").wstring(), D3DFMT_R5G6B5}};
  for (const Case& c : cases) {
    C3DMaterial material;
    ASSERT_EQ(material.LoadFromFile(device, CString(c.path.c_str()), true), S_OK);
    EXPECT_EQ(material.GetImageInfo().Format, c.format);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(material.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_TRUE(material.IsLoaded());
    EXPECT_EQ(material.GetSourcePath(), CString(c.path.c_str()));
  }

  // The same file from memory, once with and once without the preferred format.
  const std::string bytes = Bmp24(16, 8, 0, 0, 255);
  // The image only points into the string, so the string has to live through both loads.
  C3DMemoryImage image{std::uint32_t(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  C3DMaterial fromMemory;
  ASSERT_EQ(fromMemory.LoadFromMemory(device, image, true, D3DX_DEFAULT), S_OK);
  EXPECT_EQ(fromMemory.GetImageInfo().Format, D3DFMT_R5G6B5);
  // The levels are 16x8, 8x4, 4x2, 2x1 and 1x1.
  EXPECT_EQ(fromMemory.GetTexture()->GetLevelCount(), 5u) << "a full chain for 16 x 8";
  ASSERT_EQ(fromMemory.LoadFromMemory(device, image, false, D3DX_DEFAULT), S_OK);
  EXPECT_NE(fromMemory.GetImageInfo().Format, D3DFMT_R5G6B5);
  const std::string junk = "not an image";
  C3DMemoryImage bad{std::uint32_t(junk.size()), reinterpret_cast<BYTE*>(const_cast<char*>(junk.data()))};
  IDirect3DTexture8* before = fromMemory.GetTexture();
  // A failed load must leave the material as it was, so the texture from the load before is still
  // there.
  EXPECT_EQ(fromMemory.LoadFromMemory(device, bad, true, D3DX_DEFAULT), E_FAIL);
  EXPECT_EQ(fromMemory.GetTexture(), before);
}

TEST_F(MaterialTest, RejectOddAndFailedLoadsKeepTheOldTexture) {
  vektest::WriteFile(tmp / "even.bmp", Bmp24(4, 4, 0, 255, 0));
  // Only the width is off, by a single pixel, so this catches a check that looks at one side or
  // rounds.
  vektest::WriteFile(tmp / "odd.bmp", Bmp24(513, 512, 0, 255, 0));
  C3DMaterial material;
  ASSERT_EQ(material.LoadFromFile(device, CString((tmp / "even.bmp").wstring().c_str()), true), S_OK);
  IDirect3DTexture8* texture = material.GetTexture();
  // One file fails because of its size and the other because it does not exist. Both loaders must
  // leave the texture and its description untouched in either case.
  for (const char* name : {"odd.bmp", "missing.bmp"}) {
    SCOPED_TRACE(name);
    const CString path((tmp / name).wstring().c_str());
    EXPECT_EQ(material.LoadFromFile(device, path, true), E_FAIL);
    EXPECT_EQ(material.LoadFromFileEx(device, path, true, D3DX_FILTER_POINT), E_FAIL);
    EXPECT_EQ(material.GetTexture(), texture);
    EXPECT_EQ(material.GetImageInfo().Width, 4u);
  }
  // Without the rejection the odd image loads, rounded up by the loader.
  ASSERT_EQ(material.LoadFromFile(device, CString((tmp / "odd.bmp").wstring().c_str()), false), S_OK);
  // The description keeps the image's own 513 although the texture itself is larger, and
  // IsPowerOfTwoSize answers from the description.
  EXPECT_EQ(material.GetImageInfo().Width, 513u);
  EXPECT_FALSE(material.IsPowerOfTwoSize());
}

TEST_F(MaterialTest, PowerOfTwoSizes) {
  struct Case {
    UINT width, height;
    bool expected;
  };
  // Both sides have to qualify, as 640 x 512 shows. A side of 1 counts and 0 does not. 16384 is
  // accepted, but 32768 is refused although it is a power of two, so the check has an upper limit.
  const Case cases[] = {{1, 256, true}, {512, 512, true}, {16384, 1, true},   {32768, 32768, false},
                        {3, 4, false},  {640, 512, false}, {256, 0, false}};
  for (const Case& c : cases) {
    C3DMaterial material;
    // The description is written before the device is asked, so sizes it refuses still count.
    (void)material.CreateTexture(device, c.width, c.height, D3DFMT_R5G6B5, true);
    EXPECT_EQ(material.IsPowerOfTwoSize(), c.expected) << c.width << " x " << c.height;
  }
}

TEST_F(MaterialTest, CreateTextureDescribesAndPicksThePool) {
  C3DMaterial managed;
  ASSERT_EQ(managed.CreateTexture(device, 64, 32, D3DFMT_A8R8G8B8, true), S_OK);
  // The last argument of CreateTexture picks the pool: true gives managed, false gives scratch.
  // The depth in the description follows from the format, 32 bits here and 16 below.
  EXPECT_EQ(managed.GetPool(), DWORD(D3DPOOL_MANAGED));
  EXPECT_EQ(managed.GetImageInfo().Depth, 32u);
  EXPECT_EQ(managed.GetImageInfo().MipLevels, 1u);
  C3DMaterial scratch;
  ASSERT_EQ(scratch.CreateTexture(device, 64, 32, D3DFMT_R5G6B5, false), S_OK);
  EXPECT_EQ(scratch.GetPool(), DWORD(D3DPOOL_SCRATCH));
  EXPECT_EQ(scratch.GetImageInfo().Depth, 16u);
  // A failed creation leaves no texture behind.
  EXPECT_NE(scratch.CreateTexture(device, 64, 32, D3DFMT_UNKNOWN, false), S_OK);
  EXPECT_EQ(scratch.GetTexture(), nullptr);
}

TEST_F(MaterialTest, CopyPixelsCentresThePictureAndConvertsEachFormat) {
  // One picture row of distinct colours: pure red, green, blue, white, black and a mixed one.
  const WORD colours[] = {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, 0x2A95};
  struct Case {
    D3DFORMAT format;
    UINT bytes;
    std::vector<DWORD> expected;
  };
  // Take 0x2A95, which is red 10, green 20, blue 21 in 5-5-5. For 5-6-5 green widens to 41, giving
  // 0x5535. With 8-bit channels each value is multiplied by 8, giving 0x50, 0xA0 and 0xA8, so
  // white comes out as 0xF8 per channel and not 0xFF. Formats with an alpha channel, and X8R8G8B8
  // too, get it filled with ones.
  const Case cases[] = {
      {D3DFMT_R5G6B5, 2, {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x5535}},
      {D3DFMT_X1R5G5B5, 2, {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, 0x2A95}},
      {D3DFMT_A1R5G5B5, 2, {0xFC00, 0x83E0, 0x801F, 0xFFFF, 0x8000, 0xAA95}},
      {D3DFMT_A8R8G8B8, 4, {0xFFF80000, 0xFF00F800, 0xFF0000F8, 0xFFF8F8F8, 0xFF000000, 0xFF50A0A8}},
      {D3DFMT_X8R8G8B8, 4, {0xFFF80000, 0xFF00F800, 0xFF0000F8, 0xFFF8F8F8, 0xFF000000, 0xFF50A0A8}},
  };
  // 640 x 3 picture, bottom-up: memory row 2 is the top row. Every row starts with the colour
  // table; the rows differ in their last pixel.
  const UINT width = 640, height = 3;
  // The filler differs from the six colours, so a copy shifted sideways shows up in the
  // comparison.
  std::vector<WORD> picture(width * height, 0x1234);
  for (UINT row = 0; row < height; ++row) {
    for (UINT i = 0; i < 6; ++i) picture[row * width + i] = colours[i];
    // Memory rows 0, 1 and 2 end in 0x0400, 0x0800 and 0x0C00, that is red 1, 2 and 3, which makes
    // a swapped or repeated row visible.
    picture[row * width + width - 1] = static_cast<WORD>(0x0400 * (row + 1));
  }
  const auto* bits = reinterpret_cast<const BYTE*>(picture.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    C3DMaterial material;
    ASSERT_EQ(material.CreateTexture(device, 1024, 4, c.format, true), S_OK);
    // The stride is in bytes: 640 pixels of two bytes make 1280. The area to fill is 1024 x 4,
    // larger than the picture in both directions.
    ASSERT_EQ(material.CopyPixels(device, bits, width * 2, width, height, 1024, 4, 0, 0), S_OK);
    const std::vector<BYTE> level = Level(material.GetTexture(), 0, c.bytes);
    auto texel = [&](UINT x, UINT y) {
      DWORD v = 0;
      // Two-byte texels fill only the low half of the zeroed value on a little-endian machine, so
      // both texel sizes compare as plain numbers.
      std::memcpy(&v, level.data() + (std::size_t(y) * 1024 + x) * c.bytes, c.bytes);
      return v;
    };
    // Sends one pixel through the same copy into a 1 x 1 texture. The rows are thus compared in
    // the texture's own format without a second conversion table; the conversion itself is checked
    // against the fixed values.
    auto converted = [&](WORD p) {
      C3DMaterial one;
      EXPECT_EQ(one.CreateTexture(device, 1, 1, c.format, true), S_OK);
      EXPECT_EQ(one.CopyPixels(device, reinterpret_cast<const BYTE*>(&p), 2, 1, 1, 1, 1, 0, 0), S_OK);
      const std::vector<BYTE> b = Level(one.GetTexture(), 0, c.bytes);
      DWORD v = 0;
      std::memcpy(&v, b.data(), c.bytes);
      return v;
    };
    // The picture starts at column (1024 − 640) / 2 = 192, so its pixel i lands on texel 192 + i.
    for (UINT i = 0; i < 6; ++i) EXPECT_EQ(texel(192 + i, 0), c.expected[i]) << "colour " << i;
    // 192-texel margins repeat the edge pixels of each row.
    EXPECT_EQ(texel(0, 0), c.expected[0]);
    EXPECT_EQ(texel(191, 0), c.expected[0]);
    for (UINT y = 0; y < 3; ++y) {
      // Texture row 0 shows the last memory row, so it ends in 0x0400 · 3, and row 2 ends in
      // 0x0400 · 1.
      const DWORD last = converted(static_cast<WORD>(0x0400 * (height - y)));
      EXPECT_EQ(texel(192 + 639, y), last) << "row " << y;
      EXPECT_EQ(texel(1023, y), last) << "row " << y;
      // Column 831 holds the last picture pixel, so 832 is the first texel of the right margin.
      EXPECT_EQ(texel(832, y), last) << "row " << y;
    }
    // Past the picture's height the last row read (the first in memory) repeats.
    EXPECT_EQ(texel(1023, 3), texel(1023, 2));
    // Rows 1 and 2 end in different reds, so the equality above cannot hold merely because all
    // rows look alike.
    EXPECT_NE(texel(1023, 3), texel(1023, 1));
  }
}

TEST_F(MaterialTest, CopyPixelsRefusesWhatWouldReadOutsideTheSource) {
  C3DMaterial material;
  ASSERT_EQ(material.CreateTexture(device, 16, 16, D3DFMT_R5G6B5, true), S_OK);
  std::vector<WORD> picture(32 * 32, 0x7FFF);
  const auto* bits = reinterpret_cast<const BYTE*>(picture.data());
  // Eight 16-bit pixels need 16 bytes a row, but the stride is only 10.
  EXPECT_EQ(material.CopyPixels(device, bits, 10, 8, 8, 8, 8, 0, 0), E_FAIL) << "rows shorter than the width";
  EXPECT_EQ(material.CopyPixels(device, nullptr, 16, 8, 8, 8, 8, 0, 0), E_FAIL);
  // The requested 100 x 100 area is cut down to the 16 x 16 texture. The source is described
  // exactly: 32 rows of 64 bytes fill the whole vector.
  EXPECT_EQ(material.CopyPixels(device, bits, 64, 32, 32, 100, 100, 0, 0), S_OK) << "limited to the texture";
  C3DMaterial empty;
  EXPECT_EQ(empty.CopyPixels(device, bits, 64, 32, 32, 16, 16, 0, 0), E_FAIL);
  // A 4-bit-alpha texture is left unwritten.
  C3DMaterial other;
  ASSERT_EQ(other.CreateTexture(device, 4, 4, D3DFMT_A4R4G4B4, true), S_OK);
  // S_OK does not mean that pixels were written: for a format the copy does not handle, the call
  // succeeds and the texture keeps its zeros.
  EXPECT_EQ(other.CopyPixels(device, bits, 64, 32, 32, 4, 4, 0, 0), S_OK);
  for (BYTE b : Level(other.GetTexture(), 0, 2)) EXPECT_EQ(b, 0);
}

TEST_F(MaterialTest, GenerateMipMapsRetriesWithFewerLevels) {
  struct Case {
    const char* name;
    HRESULT code;
    UINT failures;
    HRESULT result;
    UINT levels;  // 0: the old one-level texture stays
    std::uint64_t sleptMs;
  };
  // Five attempts are made in all: four failures can still end in success, a fifth cannot.
  // Video-memory failures wait 10 ms each and the other two retried codes 12 ms each. No wait
  // follows the last attempt, so five failures sleep 40 ms and not 50. Two video-memory failures
  // cost two levels, 6 down to 4, and a full chain for 1024 x 512 has 11. A code outside these
  // three ends the call at once.
  const Case cases[] = {
      {"no failure", D3D_OK, 0, S_OK, 6, 0},
      {"two out-of-video-memory", D3DERR_OUTOFVIDEOMEMORY, 2, S_OK, 4, 20},
      {"three out-of-memory", E_OUTOFMEMORY, 3, S_OK, 1, 36},
      {"four invalid calls: a full chain", D3DERR_INVALIDCALL, 4, S_OK, 11, 48},
      {"five failures", D3DERR_OUTOFVIDEOMEMORY, 5, E_FAIL, 0, 40},
      {"not a retry error", D3DERR_NOTAVAILABLE, 1, E_FAIL, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The waits run on this manual clock, so the test takes no real time and can check the exact
    // sum. A new clock for each case starts the count at zero again.
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    C3DMaterial material;
    ASSERT_EQ(material.CreateTexture(device, 1024, 512, D3DFMT_R5G6B5, true), S_OK);
    Fill16(material.GetTexture(), 0xF800);
    IDirect3DTexture8* old = material.GetTexture();
    // Set up only after the first texture exists; earlier, the failures would hit CreateTexture
    // instead of the mip chain.
    if (c.failures > 0) {
      ASSERT_EQ(plat::d3d8::FailNextCreateTextures(device, c.failures, c.code), D3D_OK);
    }
    EXPECT_EQ(material.GenerateMipMaps(device, 6), c.result);
    EXPECT_EQ(clock.MonotonicNanos() / 1'000'000, c.sleptMs);
    if (c.levels == 0) {
      // A failed call must keep the old texture and its level count. The failure counter is then
      // set back to zero, so the next case does not depend on how many failures this one used up.
      EXPECT_EQ(material.GetTexture(), old);
      EXPECT_EQ(material.GetLevelCount(), 1u);
      (void)plat::d3d8::FailNextCreateTextures(device, 0, E_FAIL);
      continue;
    }
    EXPECT_EQ(material.GetTexture()->GetLevelCount(), c.levels);
    EXPECT_EQ(material.GetLevelCount(), c.levels);
    EXPECT_EQ(material.GetImageInfo().MipLevels, c.levels);
    // The chain is filtered from level 0: a one-colour picture stays that colour at every level.
    const std::vector<BYTE> last = Level(material.GetTexture(), c.levels - 1, 2);
    // The last level's first texel, low byte first, must still be the pure red written to level 0.
    EXPECT_EQ(last[0] | (last[1] << 8), 0xF800);
  }
}

TEST_F(MaterialTest, MipLevelsAverageTwoByTwoBlocksPerChannel) {
  struct Case {
    D3DFORMAT format;
    UINT bytes;
    DWORD texels[4];
    DWORD average;  // rounded per channel
  };
  // The sum of four values gets 2 added before the division by 4, so halves round up. In the first
  // row red is (31 + 31 + 2) / 4 = 16, green (63 + 63 + 2) / 4 = 32 and blue 16, which packs to
  // 0x8410. One-bit alpha follows the same rule: three set bits out of four give (3 + 2) / 4 = 1.
  const Case cases[] = {
      {D3DFMT_R5G6B5, 2, {0xF800, 0x07E0, 0x001F, 0xFFFF}, 0x8410},
      {D3DFMT_R5G6B5, 2, {0x0841, 0x0841, 0x0000, 0x0000}, 0x0821},
      {D3DFMT_X1R5G5B5, 2, {0x7C00, 0x03E0, 0x001F, 0x7FFF}, 0x4210},
      {D3DFMT_A1R5G5B5, 2, {0xFC00, 0x03E0, 0x801F, 0xFFFF}, 0xC210},
      {D3DFMT_A8R8G8B8, 4, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, 0x40404040},
      {D3DFMT_X8R8G8B8, 4, {0x00102030, 0x00102030, 0x00102032, 0x00102032}, 0x00102031},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << std::hex << c.texels[0]);
    C3DMaterial material;
    ASSERT_EQ(material.CreateTexture(device, 2, 2, c.format, true), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(material.GetTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT i = 0; i < 4; ++i) {
      // Texel i sits in row i / 2 and column i % 2; the row step uses the pitch because the locked
      // rows may be padded.
      std::memcpy(static_cast<BYTE*>(locked.pBits) + (i / 2) * locked.Pitch + (i % 2) * c.bytes, &c.texels[i], c.bytes);
    }
    material.GetTexture()->UnlockRect(0);
    // Eight levels are asked for, but a 2 x 2 texture has room for two, and the request is cut
    // down rather than refused.
    ASSERT_EQ(material.GenerateMipMaps(device, 8), S_OK);
    ASSERT_EQ(material.GetLevelCount(), 2u);
    const std::vector<BYTE> level = Level(material.GetTexture(), 1, c.bytes);
    DWORD got = 0;
    std::memcpy(&got, level.data(), c.bytes);
    EXPECT_EQ(got, c.average);
  }
  // Sides of 1 repeat their texel: a 4 x 1 row averages pairs.
  C3DMaterial row;
  ASSERT_EQ(row.CreateTexture(device, 4, 1, D3DFMT_R5G6B5, true), S_OK);
  const WORD texels[4] = {0x001F, 0x0000, 0xF800, 0xF800};
  D3DLOCKED_RECT locked;
  ASSERT_EQ(row.GetTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
  std::memcpy(locked.pBits, texels, sizeof texels);
  row.GetTexture()->UnlockRect(0);
  ASSERT_EQ(row.GenerateMipMaps(device, 8), S_OK);
  const std::vector<BYTE> half = Level(row.GetTexture(), 1, 2);
  // Blue 31 and 0 each count twice, so the result is (62 + 2) / 4 = 16.
  EXPECT_EQ(half[0] | (half[1] << 8), 0x0010);
  EXPECT_EQ(half[2] | (half[3] << 8), 0xF800);
  const std::vector<BYTE> last = Level(row.GetTexture(), 2, 2);
  // Blue 16 beside 0 gives (32 + 2) / 4 = 8 and red 0 beside 31 gives 16, which packs to 0x8008.
  EXPECT_EQ(last[0] | (last[1] << 8), 0x8008);
}

TEST_F(MaterialTest, CopyDownscaledSkipsLevelsDownToTheMaximumSize) {
  struct Case {
    UINT width, height, maxSkip, maxWidth, maxHeight;
    HRESULT result;
    UINT outWidth, outHeight;
  };
  // A level is skipped only while neither side would fall below its maximum, so the result can be
  // larger than asked. With 100 x 32 the copy stops at 128 x 64, since the next width would be 64.
  // A skip limit of 2 stops 1024 x 512 at 256 x 128. A maximum width of 1024 allows no skip at
  // all, even though the height is far above 32.
  const Case cases[] = {
      {1024, 512, 4, 64, 32, S_OK, 64, 32},     {1024, 512, 2, 64, 32, S_OK, 256, 128},
      {1024, 512, 8, 100, 32, S_OK, 128, 64},   {1024, 512, 4, 1024, 32, S_OK, 1024, 512},
      {4096, 512, 4, 64, 32, E_FAIL, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " max " << c.maxWidth << " x " << c.maxHeight << " skip "
                                    << c.maxSkip);
    C3DMaterial source;
    ASSERT_EQ(source.CreateTexture(device, c.width, c.height, D3DFMT_X1R5G5B5, true), S_OK);
    Fill16(source.GetTexture(), 0x7C00);
    // The 4096-wide source keeps its single level; the copy from it is expected to fail and to
    // leave the target without a texture.
    if (c.width <= 2048) {
      ASSERT_EQ(source.GenerateMipMaps(device, 16), S_OK);
    }
    C3DMaterial thumb;
    ASSERT_EQ(source.CopyDownscaled(device, c.maxSkip, &thumb, true, c.maxWidth, c.maxHeight), c.result);
    if (FAILED(c.result)) {
      EXPECT_EQ(thumb.GetTexture(), nullptr);
      continue;
    }
    EXPECT_EQ(thumb.GetImageInfo().Width, c.outWidth);
    EXPECT_EQ(thumb.GetImageInfo().Height, c.outHeight);
    // The source is 5-5-5 and the copy 5-6-5, so the same red changes from 0x7C00 to 0xF800.
    EXPECT_EQ(thumb.GetImageInfo().Format, D3DFMT_R5G6B5);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(thumb.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, c.outWidth);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    const std::vector<BYTE> pixels = Level(thumb.GetTexture(), 0, 2);
    EXPECT_EQ(pixels[0] | (pixels[1] << 8), 0xF800) << "red, converted to 5-6-5";
  }
}

TEST_F(MaterialTest, FormatConversions) {
  C3DMaterial odd;
  ASSERT_EQ(odd.CreateTexture(device, 30, 30, D3DFMT_R5G6B5, true), S_OK);
  // 30 is neither a power of two nor a multiple of the four-texel block that DXT formats use. The
  // refusal must leave the format as it was.
  EXPECT_EQ(odd.ConvertToCompressed(device, 0), E_FAIL);
  EXPECT_EQ(odd.GetImageInfo().Format, D3DFMT_R5G6B5);

  C3DMaterial premultiplied;
  ASSERT_EQ(premultiplied.CreateTexture(device, 32, 32, D3DFMT_A8R8G8B8, true), S_OK);
  // For this format the argument 1 selects DXT2; the 0 used further down leads to DXT1.
  ASSERT_EQ(premultiplied.ConvertToCompressed(device, 1), S_OK);
  EXPECT_EQ(premultiplied.GetImageInfo().Format, D3DFMT_DXT2);
  // DXT2 holds colours already multiplied by alpha. DXT4 does too, so that conversion is allowed,
  // while the two others are refused and leave the texture fit for the next call.
  EXPECT_EQ(premultiplied.ConvertFormat(device, D3DFMT_DXT1), E_FAIL);
  EXPECT_EQ(premultiplied.ConvertFormat(device, D3DFMT_A8R8G8B8), E_FAIL);
  ASSERT_EQ(premultiplied.ConvertFormat(device, D3DFMT_DXT4), S_OK);
  EXPECT_EQ(premultiplied.GetImageInfo().Format, D3DFMT_DXT4);
  EXPECT_TRUE(premultiplied.IsCompressed());

  // 5-5-5 pictures go through 5-6-5 on their way to DXT1; every level follows.
  C3DMaterial page;
  ASSERT_EQ(page.CreateTexture(device, 64, 32, D3DFMT_X1R5G5B5, true), S_OK);
  ASSERT_EQ(page.GenerateMipMaps(device, 3), S_OK);
  ASSERT_EQ(page.ConvertToCompressed(device, 0), S_OK);
  D3DSURFACE_DESC desc;
  // Level 2 is the smallest of the three, so its format shows that the conversion did not stop at
  // the top level.
  ASSERT_EQ(page.GetTexture()->GetLevelDesc(2, &desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_DXT1);
  // DXT1 takes half a byte per texel, 1024 bytes here. The figure covers level 0 only, although
  // the texture has three levels.
  EXPECT_EQ(page.GetMemorySize(), 64u * 32 / 2);

  // CopyFrom makes a texture of its own in the source's format.
  auto source = boost::make_shared<C3DMaterial>();
  ASSERT_EQ(source->CreateTexture(device, 8, 8, D3DFMT_X1R5G5B5, true), S_OK);
  source->SetColors(0xFF102030, 0xFF405060, 0, 0, 2.0f);
  // The order is minification, magnification, mip. Three different values make a mixed-up copy
  // visible.
  source->SetFilters(C3DMaterial::kFilterLinear, C3DMaterial::kFilterPoint, C3DMaterial::kFilterNone);
  C3DMaterial copy;
  EXPECT_FALSE(copy.CopyFrom(device, boost::shared_ptr<C3DMaterial>()));
  ASSERT_TRUE(copy.CopyFrom(device, source));
  // Unlike the copy constructor, which shares the texture, CopyFrom needs the device because it
  // creates a second one.
  EXPECT_NE(copy.GetTexture(), source->GetTexture());
  EXPECT_EQ(copy.GetImageInfo().Format, D3DFMT_X1R5G5B5);
  EXPECT_EQ(copy.GetDiffuseColor(), 0xFF102030u);
  EXPECT_EQ(copy.GetMagFilter(), C3DMaterial::kFilterPoint);
}

TEST_F(MaterialTest, DescriptionsAndSizes) {
  struct Case {
    D3DFORMAT format;
    UINT width, height;
    const wchar_t* name;
    std::uint32_t size;
    const wchar_t* describe;
    const wchar_t* texture;
  };
  const Case cases[] = {
      {D3DFMT_R5G6B5, 1024, 512, L"R5G6B5", 1048576, L"page 7 1024x512 1048576", L"7 1024x512 [ 1,048,576 ] R5G6B5"},
      {D3DFMT_A8R8G8B8, 16, 16, L"A8R8G8B8", 1024, L"page 7 16x16 1024", L"7 16x16 [ 1,024 ] A8R8G8B8"},
      {D3DFMT_DXT1, 64, 64, L"DXT1", 2048, L"page 7* 64x64 2048", L"7 64x64 [ 2,048 ] DXT1"},
      {D3DFMT_DXT3, 64, 64, L"DXT3", 0, L"page 7 64x64 0", L"7 64x64 [ 0 ] DXT3"},
  };
  for (const Case& c : cases) {
    C3DMaterial material;
    ASSERT_EQ(material.CreateTexture(device, c.width, c.height, c.format, true), S_OK);
    material.SetName(L"page");
    material.SetResourceId(7);
    // At level 0 this is width times height times bytes per texel: 1024 · 512 · 2 = 1,048,576, and
    // 16 · 16 · 4 = 1024. DXT1 takes half a byte, so 64 · 64 gives 2048.
    EXPECT_EQ(material.GetMemorySize(), c.size);
    CString text;
    material.Describe(&text);
    EXPECT_EQ(text, CString(c.describe));
    material.DescribeTexture(&text);
    EXPECT_EQ(text, CString(c.texture));
  }
  struct Name {
    DWORD format;
    const wchar_t* name;
  };
  // 0 has a name of its own, while numbers without an entry, such as 31 and 50, fall back to a
  // common one.
  const Name names[] = {{0, L"unknown"},     {20, L"R8G8B8"},   {27, L"R3G3B2"},  {29, L"A8R3G3B2"},
                        {30, L"X4R4G4B4"},   {31, L"Other"},    {D3DFMT_DXT5, L"DXT5"}, {D3DFMT_YUY2, L"YUY2"},
                        {D3DFMT_UYVY, L"UYVY"}, {50, L"Other"}};
  for (const Name& n : names) {
    CString name;
    C3DMaterial::GetFormatName(static_cast<D3DFORMAT>(n.format), &name);
    EXPECT_EQ(name, CString(n.name)) << n.format;
  }
}

TEST_F(MaterialTest, ColoursAndTheFilterStateCache) {
  C3DMaterial material;
  EXPECT_EQ(material.GetMinFilter(), C3DMaterial::kFilterNone);
  EXPECT_EQ(material.GetMaterial().Diffuse.r, 1.0f);
  EXPECT_EQ(material.GetMaterial().Diffuse.a, 0.0f);
  material.SetDiffuseColor(0x80FF0000);
  // Colour bytes are divided by 255, so 0x80 becomes 128/255, slightly more than a half.
  EXPECT_FLOAT_EQ(material.GetMaterial().Diffuse.a, 128.0f / 255.0f);
  EXPECT_EQ(material.GetMaterial().Diffuse.g, 0.0f);
  material.SetFiltersFromCaps(device);
  EXPECT_EQ(material.GetMinFilter(), C3DMaterial::kFilterLinear);
  EXPECT_EQ(material.GetMipFilter(), C3DMaterial::kFilterLinear);
  material.SetPointFilters(device);
  EXPECT_EQ(material.GetMagFilter(), C3DMaterial::kFilterPoint);

  // Stage 0 is sent only what changed since the last send; other stages always get all four.
  C3DMaterial::ResetFilterStateCache();
  material.SetFilters(C3DMaterial::kFilterLinear, C3DMaterial::kFilterLinear, 9);
  auto state = [&](DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    DWORD value = 0;
    EXPECT_EQ(device->GetTextureStageState(stage, type, &value), D3D_OK);
    return value;
  };
  ASSERT_EQ(material.Apply(device, 0), S_OK);
  EXPECT_EQ(state(0, D3DTSS_MINFILTER), DWORD(D3DTEXF_LINEAR));
  EXPECT_EQ(state(0, D3DTSS_MIPFILTER), DWORD(D3DTEXF_LINEAR)) << "an unknown code binds linear";
  // Changes the device without the material's knowledge. The second Apply still believes that
  // linear is set and sends nothing, so code that sets stage 0 filters directly must reset the
  // cache afterwards.
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  device->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTEXF_POINT);
  ASSERT_EQ(material.Apply(device, 0), S_OK);
  EXPECT_EQ(state(0, D3DTSS_MINFILTER), DWORD(D3DTEXF_POINT)) << "remembered, not sent again";
  material.ApplyFilters(device, 1);
  EXPECT_EQ(state(1, D3DTSS_MINFILTER), DWORD(D3DTEXF_LINEAR));
  C3DMaterial::ResetFilterStateCache();
  material.ApplyFilters(device, 0);
  EXPECT_EQ(state(0, D3DTSS_MINFILTER), DWORD(D3DTEXF_LINEAR));
  // The device still holds a reference to the texture bound by Apply; unbinding gives it up before
  // the material goes out of scope.
  device->SetTexture(0, nullptr);
}

TEST_F(MaterialTest, CopiesShareTheTextureAndSurviveInvalidate) {
  CTDxManager<C3DMaterial> manager;
  C3DMaterial* material = nullptr;
  const std::uint32_t id = manager.CreateNew(&material);
  ASSERT_EQ(material->CreateTexture(device, 8, 8, D3DFMT_R5G6B5, true), S_OK);
  material->SetName(L"label");
  material->SetResourceId(3);
  // The copy shares the texture and adds a reference to it, but starts without the name and the
  // resource id, which stay with the original.
  auto* copy = new C3DMaterial(*material);
  EXPECT_EQ(copy->GetTexture(), material->GetTexture());
  EXPECT_TRUE(copy->GetName().IsEmpty());
  EXPECT_EQ(copy->GetResourceId(), 0u);
  EXPECT_EQ(d3d8test::RefCount(material->GetTexture()), 2u);
  // Gives back only the copy's reference, so the manager's material keeps its texture through the
  // passes below.
  delete copy;
  EXPECT_EQ(manager.InvalidateAll(device), S_OK);
  EXPECT_EQ(manager.RestoreAll(device), S_OK);
  C3DMaterial* again = nullptr;
  ASSERT_TRUE(manager.Get(id, &again));
  EXPECT_NE(again->GetTexture(), nullptr) << "managed textures survive a device reset";
}

}  // namespace
