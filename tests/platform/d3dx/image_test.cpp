// Image files described and made into textures on the recording device.
#include <gtest/gtest.h>

#include "tests/platform/d3dx/d3dx_fixture.h"

namespace {

using d3dxtest::Bytes;

// The checks use EXPECT because a gtest ASSERT needs a function returning void. When a failure is
// expected, the returned struct means nothing, and such callers drop it.
D3DXIMAGE_INFO InfoOf(const Bytes& bytes, HRESULT expected = D3D_OK) {
  D3DXIMAGE_INFO info;
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &info), expected);
  return info;
}

// DXT1 8x8 with three levels: four blocks, one, one (8 bytes each).
Bytes Dxt1Chain() {
  // The last argument is the size of the top level: 8x8 texels make 2x2 blocks of 8 bytes, so 32.
  // With the 4x4 and 2x2 levels at one block each, the data is 48 bytes and the file 128 + 48 =
  // 176.
  Bytes b = d3dxtest::DdsHeader(D3DFMT_DXT1, 8, 8, 3, 32);
  for (int i = 0; i < 6; ++i) {
    // Colour 0 pure red, colour 1 pure blue (R5G6B5), indices cycling per block.
    const BYTE block[8] = {0x00, 0xF8, 0x1F, 0x00, static_cast<BYTE>(0x1B * i), 0xE4, 0x55, 0xAA};
    // The fifth byte is 0x00, 0x1B, 0x36, 0x51, 0x6C and 0x87 in turn, so no two blocks are equal
    // and a level copied from the wrong offset fails a raw comparison.
    b.insert(b.end(), block, block + 8);
  }
  return b;
}

TEST(D3DXImageInfo, ReportsSizeLevelsFormatAndKind) {
  const auto picture = d3dxtest::PictureOf(3, 2, {0x80FF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0x00123456});
  struct Case {
    const char* name;
    Bytes bytes;
    UINT width, height, levels;
    D3DFORMAT format;
    D3DXIMAGE_FILEFORMAT kind;
  } cases[] = {
      {"PNG with alpha", d3dxtest::Png(picture, true), 3, 2, 1, D3DFMT_A8R8G8B8, D3DXIFF_PNG},
      {"opaque PNG", d3dxtest::Png(picture, false), 3, 2, 1, D3DFMT_X8R8G8B8, D3DXIFF_PNG},
      {"grey PNG", d3dxtest::GreyPng(2, 2, {0, 85, 170, 255}), 2, 2, 1, D3DFMT_L8, D3DXIFF_PNG},
      {"JPEG", d3dxtest::Jpeg(picture), 3, 2, 1, D3DFMT_X8R8G8B8, D3DXIFF_JPG},
      {"24-bit BMP", d3dxtest::Bmp24(3, 2, std::vector<D3DCOLOR>(6, 0xFF102030)), 3, 2, 1, D3DFMT_R8G8B8,
       D3DXIFF_BMP},
      {"16-bit BMP 565", d3dxtest::Bmp565(5, 3, 0xF800), 5, 3, 1, D3DFMT_R5G6B5, D3DXIFF_BMP},
      {"DDS DXT1", Dxt1Chain(), 8, 8, 3, D3DFMT_DXT1, D3DXIFF_DDS},
      {"TGA", d3dxtest::TgaRle(4, 1, {0x83, 1, 2, 3}), 4, 1, 1, D3DFMT_X8R8G8B8, D3DXIFF_TGA},
      {"PPM", Bytes{'P', '6', '\n', '#', ' ', 'c', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3, 4, 5, 6}, 2,
       1, 1, D3DFMT_X8R8G8B8, D3DXIFF_PPM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const D3DXIMAGE_INFO info = InfoOf(c.bytes);
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    EXPECT_EQ(info.Depth, 1u);
    EXPECT_EQ(info.MipLevels, c.levels);
    EXPECT_EQ(info.Format, c.format);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    EXPECT_EQ(info.ImageFileFormat, c.kind);
  }
}

TEST(D3DXImageInfo, ReadsFilesByWideName) {
  vektest::TempDir dir;
  const Bytes bmp = d3dxtest::Bmp24(2, 2, std::vector<D3DCOLOR>(4, 0));
  vektest::WriteFile(dir / "a.bmp", std::string(bmp.begin(), bmp.end()));
  D3DXIMAGE_INFO info;
  EXPECT_EQ(D3DXGetImageInfoFromFileW((std::wstring(dir.path().wstring()) + L"\\a.bmp").c_str(), &info), D3D_OK);
  EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
  // A file that cannot be found has its own code, apart from the D3DXERR_INVALIDDATA given for one
  // that is there but damaged.
  EXPECT_EQ(D3DXGetImageInfoFromFileW((dir.path().wstring() + L"/missing.png").c_str(), &info), D3DERR_NOTFOUND);
}

class D3DXTextureFromFile : public d3dxtest::D3DXDeviceTest {
protected:
  // Runs the in-memory loader with the pool fixed to managed and usage 0, and checks its result
  // code. The caller owns the returned texture and must release it; after an expected failure
  // there is nothing to release.
  IDirect3DTexture8* Load(const Bytes& bytes, UINT width, UINT height, UINT levels, D3DFORMAT format,
                          D3DCOLOR colorKey = 0, D3DXIMAGE_INFO* info = nullptr, HRESULT expected = D3D_OK,
                          DWORD filter = D3DX_DEFAULT) {
    // Starts as a non-null dummy, so the null check after an expected failure shows that the
    // loader cleared the pointer itself.
    IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), width,
                                                  height, levels, 0, format, D3DPOOL_MANAGED, filter, D3DX_DEFAULT,
                                                  colorKey, info, nullptr, &texture),
              expected);
    if (expected != D3D_OK) {
      EXPECT_EQ(texture, nullptr);
    }
    return texture;
  }
};

TEST_F(D3DXTextureFromFile, DefaultSizesRoundUpToPowersOfTwoWithAFullChain) {
  std::vector<D3DCOLOR> texels(3 * 5, 0xFF336699);
  texels[0] = 0x40FF0000;
  D3DXIMAGE_INFO info;
  IDirect3DTexture8* texture =
      Load(d3dxtest::Png(d3dxtest::PictureOf(3, 5, texels), true), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
           D3DFMT_UNKNOWN, 0, &info);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(info.Width, 3u);
  EXPECT_EQ(info.Height, 5u);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 8u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  // Halving 4x8 gives 2x4, 1x2 and 1x1, the short side stopping at 1: four levels.
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  // The last level is one texel of the mean colour; the corner's part lowers its alpha.
  const std::vector<D3DCOLOR> last = Argb(texture, 3);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_LT(last[0] >> 24, 0xFFu);
  texture->Release();
}

TEST_F(D3DXTextureFromFile, KeepsGivenSizesFormatAndColourKey) {
  // 2x2 BMP: red, colour-key magenta, green, blue; loaded as A1R5G5B5 with the key cleared.
  const Bytes bmp = d3dxtest::Bmp24(2, 2, {0xFFFF0000, 0xFFFF00FF, 0xFF00FF00, 0xFF0000FF});
  // The key is a full A8R8G8B8 value. The BMP texels have no alpha and count as opaque, so the key
  // needs 0xFF on top to match the magenta texel.
  IDirect3DTexture8* texture = Load(bmp, 2, 2, 1, D3DFMT_A1R5G5B5, 0xFFFF00FF);
  ASSERT_NE(texture, nullptr);
  const Bytes raw = Raw(texture, 0);
  ASSERT_EQ(raw.size(), 8u);
  const WORD words[4] = {static_cast<WORD>(raw[0] | raw[1] << 8), static_cast<WORD>(raw[2] | raw[3] << 8),
                         static_cast<WORD>(raw[4] | raw[5] << 8), static_cast<WORD>(raw[6] | raw[7] << 8)};
  // A1R5G5B5 has alpha in bit 15 and red in bits 10 to 14: 0x8000 + (31 << 10) = 0x8000 + 0x7C00 =
  // 0xFC00.
  EXPECT_EQ(words[0], 0xFC00);
  // The key clears the whole texel, alpha and colour, so the word is 0 and not just magenta's
  // 0x7C1F without its alpha bit.
  EXPECT_EQ(words[1], 0x0000);
  EXPECT_EQ(words[2], 0x83E0);
  EXPECT_EQ(words[3], 0x801F);
  texture->Release();
}

TEST_F(D3DXTextureFromFile, ReadsEveryKindItDescribes) {
  const std::vector<D3DCOLOR> two = {0xFF102030, 0xFFA0B0C0};
  // 2x1 TGA as one run of two texels (blue, green, red order): 0x81 = a run of 2.
  IDirect3DTexture8* tga = Load(d3dxtest::TgaRle(2, 1, {0x81, 0x30, 0x20, 0x10}), 0, 0, 1, D3DFMT_UNKNOWN);
  ASSERT_NE(tga, nullptr);
  EXPECT_EQ(Argb(tga), (std::vector<D3DCOLOR>{0xFF102030, 0xFF102030}));
  tga->Release();

  IDirect3DTexture8* ppm = Load(Bytes{'P', '6', ' ', '2', ' ', '1', ' ', '2', '5', '5', '\n', 0x10, 0x20, 0x30, 0xA0,
                                      0xB0, 0xC0},
                                0, 0, 1, D3DFMT_UNKNOWN);
  ASSERT_NE(ppm, nullptr);
  EXPECT_EQ(Argb(ppm), two);
  ppm->Release();

  IDirect3DTexture8* grey = Load(d3dxtest::GreyPng(2, 1, {0x40, 0xC0}), 0, 0, 1, D3DFMT_UNKNOWN);
  ASSERT_NE(grey, nullptr);
  // Compared raw because an unknown format keeps the file's L8, one byte per texel.
  EXPECT_EQ(Raw(grey, 0), (Bytes{0x40, 0xC0}));
  grey->Release();

  // A packed DIB: the BMP without its 14-byte file header.
  const Bytes bmp = d3dxtest::Bmp24(2, 1, two);
  // The dropped header holds the BM mark and the offset of the pixels, so the loader must know the
  // DIB by its info header and work out where the pixels start.
  IDirect3DTexture8* dib = Load(Bytes(bmp.begin() + 14, bmp.end()), 0, 0, 1, D3DFMT_UNKNOWN);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(Argb(dib), two);
  dib->Release();
}

TEST_F(D3DXTextureFromFile, FillsTexturesOfTheDefaultPool) {
  const Bytes bmp = d3dxtest::Bmp24(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  IDirect3DTexture8* texture = nullptr;
  // Called directly because Load always asks for the managed pool. ASSERT ends the test on a
  // failed call, before the texture is used below.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, bmp.data(), static_cast<UINT>(bmp.size()), 0, 0, 1, 0,
                                                D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &texture),
            D3D_OK);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(Argb(texture), (std::vector<D3DCOLOR>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
  texture->Release();
}

TEST_F(D3DXTextureFromFile, DdsThatFitsIsCopiedAsStored) {
  const Bytes dds = Dxt1Chain();
  D3DXIMAGE_INFO info;
  IDirect3DTexture8* texture = Load(dds, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, 0, &info);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(info.MipLevels, 3u);
  ASSERT_EQ(texture->GetLevelCount(), 4u);  // the full chain of 8x8; the fourth level is filtered
  // The texels start at 128, after the 4-byte mark and the 124-byte header; level 0 is 32 bytes,
  // up to 160. Comparing the stored bytes, not colours, shows that the blocks went through
  // unchanged.
  EXPECT_EQ(Raw(texture, 0), Bytes(dds.begin() + 128, dds.begin() + 160));
  texture->Release();

  // Asked for three levels: every level is the file's.
  texture = Load(dds, D3DX_DEFAULT, D3DX_DEFAULT, 3, D3DFMT_UNKNOWN);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(Raw(texture, 0), Bytes(dds.begin() + 128, dds.begin() + 160));
  EXPECT_EQ(Raw(texture, 1), Bytes(dds.begin() + 160, dds.begin() + 168));
  EXPECT_EQ(Raw(texture, 2), Bytes(dds.begin() + 168, dds.begin() + 176));
  texture->Release();

  // Decoded into another format: the first block's first row is red, blue, blue, red
  // (indices 0x1B*0 = 0 → all colour 0 for block 0).
  texture = Load(dds, 8, 8, 1, D3DFMT_X8R8G8B8);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(Argb(texture)[0], 0xFFFF0000u);
  texture->Release();
}

TEST_F(D3DXTextureFromFile, DamagedFilesAreInvalidData) {
  const Bytes png = d3dxtest::Png(d3dxtest::PictureOf(16, 16, std::vector<D3DCOLOR>(256, 0xFF808080)), true);
  const Bytes truncatedPng(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  // Header of an 8192x8192 DXT5 file with one level, and 100 bytes in all.
  Bytes hugeDds = d3dxtest::DdsHeader(D3DFMT_DXT5, 8192, 8192, 1, 8192 * 8192);
  hugeDds.resize(100);
  // The header is whole here, but none of the 8192 * 8192 = 67,108,864 bytes it announces follow.
  Bytes hugeDdsFullHeader = d3dxtest::DdsHeader(D3DFMT_DXT5, 8192, 8192, 1, 8192 * 8192);
  // 4x1 TGA: a run of 3 then a raw packet of 2 that passes the fourth texel.
  const Bytes tgaOverrun = d3dxtest::TgaRle(4, 1, {0x82, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9});
  // 4x1 TGA whose data stops inside a raw packet.
  const Bytes tgaShort = d3dxtest::TgaRle(4, 1, {0x03, 1, 2, 3, 4, 5});
  // A DDS claiming more levels than 4x4 has.
  Bytes tooManyMips = d3dxtest::DdsHeader(D3DFMT_DXT1, 4, 4, 4, 8);
  // 4x4 has three levels (4, 2, 1) and the header says four. The 64 added bytes would hold four
  // one-block levels, so missing data is not the reason to refuse it.
  tooManyMips.resize(tooManyMips.size() + 64, 0);
  // A 2000x2000 BMP of 60 bytes: its rows are missing.
  Bytes shortBmp = d3dxtest::Bmp24(2, 2, {0, 0, 0, 0});
  // Width is at offset 18 and height at 22, low byte first: 0x07D0 = 2000. Such a picture needs
  // 2000 * 2000 * 3 = 12,000,000 bytes of texels.
  shortBmp[18] = 0xD0, shortBmp[19] = 0x07, shortBmp[22] = 0xD0, shortBmp[23] = 0x07;
  // A 17000-wide BMP.
  Bytes wideBmp = d3dxtest::Bmp24(1, 1, {0});
  wideBmp[18] = 0x68, wideBmp[19] = 0x42;
  // TGA has no mark at its start, so bytes like these can be told from one only by their header
  // fields; 20 bytes is longer than the 18-byte TGA header.
  const Bytes garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {{"truncated PNG", truncatedPng},     {"DDS 8192x8192 in 100 bytes", hugeDds},
               {"DDS header only", hugeDdsFullHeader}, {"TGA run past its end", tgaOverrun},
               {"TGA data short", tgaShort},          {"DDS mip count", tooManyMips},
               {"BMP too wide", wideBmp}, {"BMP rows missing", shortBmp},             {"garbage", garbage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.bytes, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, 0, nullptr, D3DXERR_INVALIDDATA);
  }
  InfoOf(hugeDds, D3DXERR_INVALIDDATA);
  InfoOf(garbage, D3DXERR_INVALIDDATA);
}

TEST_F(D3DXTextureFromFile, RequirementsFollowTheDeviceAndPool) {
  UINT width = D3DX_DEFAULT, height = 0, levels = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  ASSERT_EQ(D3DXCheckTextureRequirements(device, &width, &height, &levels, 0, &format, D3DPOOL_MANAGED), D3D_OK);
  // D3DX_DEFAULT and 0 both ask for a default size, here 256; 0 levels asks for the full chain,
  // 256 down to 1, which is 9.
  EXPECT_EQ(width, 256u);
  EXPECT_EQ(height, 256u);
  EXPECT_EQ(levels, 9u);
  EXPECT_EQ(format, D3DFMT_A8R8G8B8);

  // Each row gives a request and what it must become. 5000 is cut to 2048, and 20 levels to the 12
  // that 2048 allows. DXT1 sides go up to whole 4x4 blocks, 6 to 8 and 10 to 12, while a 2x2 DXT5
  // stays as it is. 300x17 is kept, so powers of two are not forced here.
  struct Case {
    UINT width, height, levels;
    D3DFORMAT format;
    D3DPOOL pool;
    UINT wantWidth, wantHeight, wantLevels;
    D3DFORMAT wantFormat;
  } cases[] = {
      {300, 17, 1, D3DFMT_R5G6B5, D3DPOOL_MANAGED, 300, 17, 1, D3DFMT_R5G6B5},
      {5000, 64, 20, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, 2048, 64, 12, D3DFMT_X8R8G8B8},
      {6, 10, 1, D3DFMT_DXT1, D3DPOOL_MANAGED, 8, 12, 1, D3DFMT_DXT1},
      {2, 2, 1, D3DFMT_DXT5, D3DPOOL_MANAGED, 2, 2, 1, D3DFMT_DXT5},
      {64, 64, 1, D3DFMT_R3G3B2, D3DPOOL_MANAGED, 64, 64, 1, D3DFMT_R5G6B5},
      {64, 64, 1, D3DFMT_A8L8, D3DPOOL_MANAGED, 64, 64, 1, D3DFMT_A8R8G8B8},
  };
  for (const Case& c : cases) {
    UINT w = c.width, h = c.height, l = c.levels;
    D3DFORMAT f = c.format;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, &l, 0, &f, c.pool), D3D_OK);
    EXPECT_EQ(w, c.wantWidth) << c.width;
    EXPECT_EQ(h, c.wantHeight) << c.height;
    EXPECT_EQ(l, c.wantLevels) << c.levels;
    EXPECT_EQ(f, c.wantFormat) << c.format;
  }
}

}  // namespace
