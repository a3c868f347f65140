// Textures saved in each file kind and read back; BMP and DDS headers checked by python3.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/platform/d3d8/run_process.h"
#include "tests/platform/d3dx/d3dx_fixture.h"
#include "tests/support/test_support.h"

namespace {

using d3dxtest::Bytes;

// Lets a separate script read the header, so that the writer is not judged only by the loader it
// is paired with. A non-zero exit is reported with the script's output, which is returned either
// way for the caller to compare.
std::string HeaderOf(const char* kind, const std::filesystem::path& file) {
  const std::string script = (vektest::SourceDir() / "tests/platform/d3dx/header_check.py").string();
  const d3d8gltest::Finished done = d3d8gltest::RunProcess({"python3", script, kind, file.string()}, {}, {});
  EXPECT_EQ(done.status, 0) << done.output;
  return done.output;
}

class D3DXSave : public d3dxtest::D3DXDeviceTest {
protected:
  // 8x4 texels of varied colour; alpha varies only when `alpha`.
  static std::vector<D3DCOLOR> Texels(bool alpha) {
    std::vector<D3DCOLOR> out;
    for (UINT y = 0; y < 4; ++y) {
      for (UINT x = 0; x < 8; ++x) {
        // Alpha runs from 0x20 to 0xE4 across the eight columns and so stays within a byte. Red
        // depends on x alone and green on y alone, which makes swapped channels or flipped rows
        // visible in the comparison.
        const DWORD a = alpha ? 0x20 + 0x1C * x : 0xFF;
        out.push_back(D3DCOLOR_ARGB(a, 0x10 * x + 3, 0x30 * y + 7, 0xF0 - 0x10 * x - y));
      }
    }
    return out;
  }

  // Loads without resampling, with no colour key, and with a format of D3DFMT_UNKNOWN taken from
  // the file. `info` may be null. The check is an EXPECT because the function returns a value, so
  // callers test the pointer before using it.
  IDirect3DTexture8* Reload(const std::filesystem::path& file, D3DFORMAT format, D3DXIMAGE_INFO* info) {
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileExW(device, file.wstring().c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                           format, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, info, nullptr,
                                           &texture),
              D3D_OK);
    return texture;
  }

  vektest::TempDir dir;
};

TEST_F(D3DXSave, EveryKindReloadsEqual) {
  struct Case {
    D3DXIMAGE_FILEFORMAT kind;
    const char* name;
    bool alpha;
    // The format the file itself is reported to have. It can differ from the saved texture's: an
    // opaque BMP or DIB is stored with 24 bits per texel.
    D3DFORMAT reported;
  } cases[] = {
      {D3DXIFF_BMP, "x.bmp", false, D3DFMT_R8G8B8},   {D3DXIFF_BMP, "a.bmp", true, D3DFMT_A8R8G8B8},
      {D3DXIFF_TGA, "x.tga", false, D3DFMT_X8R8G8B8}, {D3DXIFF_TGA, "a.tga", true, D3DFMT_A8R8G8B8},
      {D3DXIFF_PPM, "x.ppm", false, D3DFMT_X8R8G8B8}, {D3DXIFF_DIB, "x.dib", false, D3DFMT_R8G8B8},
      {D3DXIFF_DIB, "a.dib", true, D3DFMT_A8R8G8B8},  {D3DXIFF_DDS, "a.dds", true, D3DFMT_A8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<D3DCOLOR> texels = Texels(c.alpha);
    IDirect3DTexture8* texture = TextureOf(8, 4, texels, c.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
    const std::filesystem::path file = dir / c.name;
    ASSERT_EQ(D3DXSaveTextureToFileW(file.wstring().c_str(), c.kind, texture, nullptr), D3D_OK);
    D3DXIMAGE_INFO info;
    IDirect3DTexture8* again = Reload(file, D3DFMT_UNKNOWN, &info);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(info.ImageFileFormat, c.kind);
    EXPECT_EQ(info.Format, c.reported);
    // The comparison includes alpha. The opaque cases use 0xFF throughout, so a file that stores
    // no alpha must come back fully opaque.
    EXPECT_EQ(Argb(again), texels);
    again->Release();
    texture->Release();
  }
}

TEST_F(D3DXSave, JpegReloadsWithinAPsnrBound) {
  std::vector<D3DCOLOR> texels;
  for (UINT y = 0; y < 16; ++y) {
    // Smooth ramps in red and green, the kind of picture JPEG keeps well; noise would lose far
    // more at the same quality.
    for (UINT x = 0; x < 16; ++x) texels.push_back(D3DCOLOR_XRGB(x * 16, y * 16, 128));
  }
  IDirect3DTexture8* texture = TextureOf(16, 16, texels, D3DFMT_X8R8G8B8);
  const std::filesystem::path file = dir / "x.jpg";
  ASSERT_EQ(D3DXSaveTextureToFileW(file.wstring().c_str(), D3DXIFF_JPG, texture, nullptr), D3D_OK);
  IDirect3DTexture8* again = Reload(file, D3DFMT_UNKNOWN, nullptr);
  ASSERT_NE(again, nullptr);
  const std::vector<D3DCOLOR> got = Argb(again);
  double squared = 0;
  for (std::size_t i = 0; i < texels.size(); ++i) {
    // Blue, green and red; alpha is left out, as JPEG does not store it.
    for (int shift : {0, 8, 16}) {
      const double d = static_cast<double>((got[i] >> shift) & 0xFF) - ((texels[i] >> shift) & 0xFF);
      squared += d * d;
    }
  }
  // Peak signal to noise in decibels over 256 * 3 samples. The bound of 35 allows a mean squared
  // error of about 20.6, or roughly 4.5 steps per channel. The tiny term prevents a division by
  // zero when the pictures are identical.
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (texels.size() * 3.0) + 1e-9));
  EXPECT_GT(psnr, 35.0);
  again->Release();
  texture->Release();
}

TEST_F(D3DXSave, BmpHeadersReadByPython) {
  IDirect3DTexture8* opaque = TextureOf(3, 2, std::vector<D3DCOLOR>(6, 0xFF112233), D3DFMT_R5G6B5);
  ASSERT_EQ(D3DXSaveTextureToFileW((dir / "o.bmp").wstring().c_str(), D3DXIFF_BMP, opaque, nullptr), D3D_OK);
  // 3 texels of 3 bytes padded to 12 per row; R5G6B5 of 0x112233 widens back to 0x102031.
  EXPECT_EQ(HeaderOf("bmp", dir / "o.bmp"), "BM 78 54 40 3 2 1 24 0 312010\n");
  IDirect3DTexture8* alpha = TextureOf(2, 2, std::vector<D3DCOLOR>(4, 0x80445566), D3DFMT_A8R8G8B8);
  ASSERT_EQ(D3DXSaveTextureToFileW((dir / "a.bmp").wstring().c_str(), D3DXIFF_BMP, alpha, nullptr), D3D_OK);
  // With alpha the information header is 108 bytes, so the texels start at 14 + 108 = 122 and the
  // file is 122 + 2 * 2 * 4 = 138 bytes long. Compression 3 means channel masks, which follow it,
  // and the first texel is stored as blue, green, red, alpha.
  EXPECT_EQ(HeaderOf("bmp", dir / "a.bmp"), "BM 138 122 108 2 2 1 32 3 00ff0000 0000ff00 000000ff ff000000 66554480\n");
  opaque->Release();
  alpha->Release();
}

TEST_F(D3DXSave, DdsKeepsTheChainAndBlocks) {
  std::vector<D3DCOLOR> texels(64);
  // Every third texel is blue and the others red, so the 4x4 blocks mix two colours and are not
  // plain fills.
  for (UINT i = 0; i < 64; ++i) texels[i] = i % 3 ? 0xFFFF0000 : 0xFF0000FF;
  IDirect3DTexture8* dxt = TextureOf(8, 8, texels, D3DFMT_DXT1, 4);
  // Builds the three smaller levels from the top one, so that the file has a full chain to save.
  ASSERT_EQ(D3DXFilterTexture(dxt, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
  const std::filesystem::path file = dir / "chain.dds";
  ASSERT_EQ(D3DXSaveTextureToFileW(file.wstring().c_str(), D3DXIFF_DDS, dxt, nullptr), D3D_OK);
  // Flags CAPS|HEIGHT|WIDTH|PIXELFORMAT|MIPMAPCOUNT|LINEARSIZE; linear size 32 (four blocks);
  // levels of 32, 8, 8 and 8 bytes.
  EXPECT_EQ(HeaderOf("dds", file), "DDS  124 a1007 8 8 32 4 32 4 DXT1 0 56\n");
  D3DXIMAGE_INFO info;
  IDirect3DTexture8* again = Reload(file, D3DFMT_UNKNOWN, &info);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(info.MipLevels, 4u);
  ASSERT_EQ(again->GetLevelCount(), 4u);
  // Compares the compressed blocks themselves and not the decoded colours, so decoding and
  // compressing again on the way would not go unnoticed if it changed a byte.
  for (UINT level = 0; level < 4; ++level) EXPECT_EQ(Raw(again, level), Raw(dxt, level)) << level;
  again->Release();

  // Eight texels of two bytes make the pitch of 16 expected below.
  IDirect3DTexture8* r565 = TextureOf(8, 2, std::vector<D3DCOLOR>(16, 0xFF00FF00), D3DFMT_R5G6B5);
  ASSERT_EQ(D3DXSaveTextureToFileW((dir / "r.dds").wstring().c_str(), D3DXIFF_DDS, r565, nullptr), D3D_OK);
  // Flags CAPS|HEIGHT|WIDTH|PIXELFORMAT|PITCH, pitch 16, one level; RGB at 16 bits.
  EXPECT_EQ(HeaderOf("dds", dir / "r.dds"), "DDS  124 100f 2 8 16 1 32 40 - 16 32\n");
  again = Reload(dir / "r.dds", D3DFMT_UNKNOWN, &info);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(info.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(Raw(again, 0), Raw(r565, 0));
  again->Release();
  r565->Release();
  dxt->Release();
}

// Covers a kind that cannot be saved and a folder that does not exist. Both must fail and leave
// the directory empty, without a partial file.
TEST_F(D3DXSave, FailedSaveLeavesNoFile) {
  IDirect3DTexture8* texture = TextureOf(2, 2, std::vector<D3DCOLOR>(4, 0xFF000000), D3DFMT_X8R8G8B8);
  EXPECT_EQ(D3DXSaveTextureToFileW((dir / "x.png").wstring().c_str(), D3DXIFF_PNG, texture, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXSaveTextureToFileW((dir / "no/such/folder.bmp").wstring().c_str(), D3DXIFF_BMP, texture, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A save over an existing file replaces it whole.
  vektest::WriteFile(dir / "old.bmp", "old");
  ASSERT_EQ(D3DXSaveTextureToFileW((dir / "old.bmp").wstring().c_str(), D3DXIFF_BMP, texture, nullptr), D3D_OK);
  // Two texels of 3 bytes are padded from 6 to 8 per row, so the file is 54 + 16 = 70 bytes, with
  // nothing left of the old content.
  EXPECT_EQ(std::filesystem::file_size(dir / "old.bmp"), 54u + 2 * 8);
  // One entry only: replacing the file leaves no temporary one beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  texture->Release();
}

}  // namespace
