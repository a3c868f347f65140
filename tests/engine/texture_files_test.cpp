/*
 * Exercises the ways a material's texture passes through temporary files: saved to memory over a
 * rotation of five names, saved to a path the caller gives, and loaded from a GDI+ bitmap or from
 * drawn text. The folder, the current names and the hidden encoders are global, so the fixture
 * sets the folder before each test and resets it all afterwards. Paths come in two spellings, with
 * backslashes for the engine and native for std::filesystem, and Disk turns the first into the
 * second. Read-only files provoke the fallback names, while the layout arithmetic is tested
 * without a device.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/material.h"
#include "platform/fs/fs.h"
#include "platform/gdi/gdiplus.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class TextureFilesTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    folder = tmp.path() / "textures";
    // This call also creates the folder on disk; the tests list it and write into it without
    // making it themselves.
    SetTextureTempFolder(folder.wstring().c_str());
  }
  void TearDown() override {
    // Reset here too, so that a test stopped early by a failed ASSERT does not leave encoders
    // hidden for the next one.
    plat::gdi::SetHiddenEncodersForTest({});
    ClearTextureTempNames();
    // Read-only files would stop the temporary folder's removal.
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    d3d8test::DeviceTest::TearDown();
  }

  // Sorted, because directory iteration has no defined order and the result is compared as a list.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static fs::path Disk(const CString& name) { return fs::path(plat::MapPath(name.GetString())); }

  // Puts a file at the name that the engine cannot remove. The ASSERT leaves only this helper, so
  // the calling test goes on after a failure here.
  void ReadOnlyFileAt(const CString& name) {
    vektest::WriteFile(Disk(name), "locked");
    ASSERT_TRUE(plat::SetReadOnly(name.GetString(), true));
  }

  vektest::TempDir tmp;
  fs::path folder;
};

TEST_F(TextureFilesTest, TheFolderIsPrivateAndNamesFollowIt) {
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask strips the file type bits, leaving the permissions: everything for the owner and
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The folder's own path goes into the pattern, so its special characters are escaped first; a
  // dot in it must match just a dot. In the replacement, $& is the matched character, which gets a
  // backslash in front.
  const std::wregex pattern(std::regex_replace(folder.wstring(), std::wregex(LR"([.^$|()\[\]{}*+?\\])"), LR"(\$&)") +
                            LR"(\\Temp\d{1,4}\.dds)");
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(std::regex_match(std::wstring(GetTempDdsName(i).GetString()), pattern)) << i;
  }
  EXPECT_EQ(GetTempDdsPosition(), 0);
  ClearTextureTempNames();
  EXPECT_TRUE(GetTextureTempFolder().IsEmpty());
  EXPECT_TRUE(GetCurrentTempDdsName().IsEmpty());
  // A null folder is accepted and means the same as no folder.
  SetTextureTempFolder(nullptr);
  EXPECT_TRUE(GetTextureTempFolder().IsEmpty());
}

TEST_F(TextureFilesTest, SaveToMemoryRotatesOverFiveNamesDeletingTheFileBefore) {
  C3DMaterial material;
  ASSERT_EQ(material.CreateTexture(device, 16, 8, D3DFMT_R5G6B5, true), S_OK);
  // Makes a leftover file the current one. The first save has to delete it, or the file list at
  // the end of the first round would hold two names.
  SetCurrentTempDdsName(CString((folder.wstring() + L"\\temp.dds").c_str()));
  vektest::WriteFile(folder / "temp.dds", "left by an earlier run");
  // The position moves on before the file is written, so the first save from position 0 uses 1.
  // The fifth wraps to 0 and the sixth reuses name 1.
  const int positions[] = {1, 2, 3, 4, 0, 1};
  for (int expected : positions) {
    C3DMemoryImage image;
    ASSERT_EQ(material.SaveToMemory(&image), S_OK);
    EXPECT_EQ(GetTempDdsPosition(), expected);
    EXPECT_EQ(GetCurrentTempDdsName(), GetTempDdsName(expected));
    ASSERT_NE(image.data, nullptr);
    // 128 + 16 * 8 * 2 is 384 bytes.
    EXPECT_EQ(image.size, 128u + 16 * 8 * 2) << "header and one 5-6-5 level";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data), 4), "DDS ");
    delete[] image.data;
    // Only the file of this call is left.
    EXPECT_EQ(Files(), std::vector<std::string>{Disk(GetCurrentTempDdsName()).filename().string()});
  }
}

TEST_F(TextureFilesTest, SaveToMemoryGoesAroundLockedFilesAndGivesUpAfterFour) {
  C3DMaterial material;
  ASSERT_EQ(material.CreateTexture(device, 8, 8, D3DFMT_DXT1, true), S_OK);
  C3DMemoryImage image;
  // Leaves a file at the current name, which the next step then locks.
  ASSERT_EQ(material.SaveToMemory(&image), S_OK);
  delete[] image.data;

  // The file at the current name is read-only: its position gets a fresh name and the save goes on.
  const int position = GetTempDdsPosition();
  const CString locked = GetCurrentTempDdsName();
  ASSERT_EQ(plat::SetReadOnly(locked.GetString(), true), true);
  // A fixed seed makes the fresh name the same on each run, so it cannot match the locked one by
  // chance on some runs.
  std::srand(7);
  ASSERT_EQ(material.SaveToMemory(&image), S_OK);
  delete[] image.data;
  EXPECT_TRUE(fs::exists(Disk(locked)));
  EXPECT_NE(GetTempDdsName(position), locked);
  // The locked position got a new name, yet the rotation still moves on by one as in a plain save.
  EXPECT_EQ(GetTempDdsPosition(), (position + 1) % 5);

  // Four read-only files in a row: the current one and the three fresh names rand() will give.
  ReadOnlyFileAt(GetCurrentTempDdsName());
  // Seeded twice with the same value: here to learn the numbers in advance, and below so that
  // SaveToMemory draws them again. This relies on fresh names being rand() % 10000 with no other
  // rand() call in between.
  std::srand(11);
  std::vector<int> draws;
  for (int i = 0; i < 3; ++i) draws.push_back(std::rand() % 10000);
  for (int n : draws) ReadOnlyFileAt(CString((folder.wstring() + L"\\Temp" + std::to_wstring(n) + L".dds").c_str()));
  std::srand(11);
  EXPECT_EQ(material.SaveToMemory(&image), E_FAIL);

  C3DMaterial fourBits;
  ASSERT_EQ(fourBits.CreateTexture(device, 8, 8, D3DFMT_A4R4G4B4, true), S_OK);
  EXPECT_EQ(fourBits.SaveToMemory(&image), E_FAIL);
}

TEST_F(TextureFilesTest, SaveToFileWritesEachKindAndNothingForOthers) {
  C3DMaterial material;
  ASSERT_EQ(material.CreateTexture(device, 8, 4, D3DFMT_X8R8G8B8, true), S_OK);
  struct Case {
    int kind;
    const char* name;
    D3DXIMAGE_FILEFORMAT format;
  };
  const Case cases[] = {{C3DMaterial::kFileBmp, "a.bmp", D3DXIFF_BMP}, {C3DMaterial::kFileDds, "a.dds", D3DXIFF_DDS},
                        {C3DMaterial::kFileTga, "a.tga", D3DXIFF_TGA}, {C3DMaterial::kFileJpeg, "a.jpg", D3DXIFF_JPG},
                        {C3DMaterial::kFileDib, "a.dib", D3DXIFF_DIB}, {C3DMaterial::kFilePpm, "a.ppm", D3DXIFF_PPM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Backslashes, as the program writes its paths.
    const CString path((folder.wstring() + L"\\" + fs::path(c.name).wstring()).c_str());
    ASSERT_EQ(material.SaveToFile(path, c.kind), S_OK);
    // Read back through the native path, which also shows that the backslash path led into the
    // same folder.
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileW((folder / c.name).wstring().c_str(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, c.format);
    EXPECT_EQ(info.Width, 8u);
  }
  // Neither value is one of the six kinds above, and a refused kind must not leave an empty file
  // behind.
  for (int kind : {6, -1}) {
    const CString path((folder.wstring() + L"\\other" + std::to_wstring(kind)).c_str());
    EXPECT_EQ(material.SaveToFile(path, kind), E_FAIL);
    EXPECT_FALSE(fs::exists(Disk(path)));
  }
  // A material without a texture has nothing to write, so the save fails.
  C3DMaterial empty;
  EXPECT_EQ(empty.SaveToFile(CString((folder.wstring() + L"\\none.bmp").c_str()), 0), E_FAIL);
}

TEST_F(TextureFilesTest, LoadFromBitmapFallsBackThroughTheEncoders) {
  Gdiplus::Bitmap bitmap(16, 8, Gdiplus::PixelFormat32bppARGB);
  ASSERT_EQ(bitmap.SetPixel(3, 2, Gdiplus::Color(255, 0, 0, 255)), Gdiplus::Ok);
  struct Case {
    std::vector<std::wstring> hidden;
    HRESULT result;
    D3DXIMAGE_FILEFORMAT format;
    const wchar_t* extension;
  };
  // Each row hides one encoder more than the row before, which exposes the order of preference:
  // PNG, then BMP, then JPEG. With all three hidden the load fails.
  const Case cases[] = {
      {{}, S_OK, D3DXIFF_PNG, L".png"},
      {{L"image/png"}, S_OK, D3DXIFF_BMP, L".bmp"},
      {{L"image/png", L"image/bmp"}, S_OK, D3DXIFF_JPG, L".jpg"},
      {{L"image/png", L"image/bmp", L"image/jpeg"}, E_FAIL, D3DXIFF_BMP, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden.size());
    plat::gdi::SetHiddenEncodersForTest(c.hidden);
    C3DMaterial material;
    ASSERT_EQ(material.LoadFromBitmap(device, &bitmap, D3DX_FILTER_POINT), c.result);
    // The failing row has a null extension, so it must not reach the checks below.
    if (FAILED(c.result)) continue;
    EXPECT_EQ(material.GetImageInfo().ImageFileFormat, c.format);
    EXPECT_EQ(material.GetImageInfo().Width, 16u);
    // The source path still names the temporary file, although that file is gone by now.
    EXPECT_EQ(material.GetSourcePath(), CString((folder.wstring() + L"\\Temp3DTexture" + c.extension).c_str()));
    EXPECT_TRUE(Files().empty()) << "the temporary file is removed";
  }
  // With the encoders back, the failures below can come only from the null bitmap and the cleared
  // folder.
  plat::gdi::SetHiddenEncodersForTest({});
  C3DMaterial material;
  EXPECT_EQ(material.LoadFromBitmap(device, nullptr, D3DX_FILTER_POINT), E_FAIL);
  ClearTextureTempNames();
  EXPECT_EQ(material.LoadFromBitmap(device, &bitmap, D3DX_FILTER_POINT), E_FAIL) << "no folder";
  EXPECT_EQ(material.GetTexture(), nullptr);
}

TEST(TextTextureLayoutTest, PowersOfTwoAroundTheTextWithItsMargin) {
  struct Case {
    float width, height;
    bool ok;
    UINT bitmapWidth, bitmapHeight;
    float x, y;
  };
  // Each side is the text size plus 2 texels of margin at both ends, rounded up to a power of two,
  // and the text is centred in it. 124 + 4 is exactly 128, while 125 + 4 is 129 and goes to 256,
  // giving x = (256 - 125) / 2 = 65.5. 16380 + 4 just reaches 16384; one more is refused, and so
  // is a negative size.
  const Case cases[] = {
      {100, 20, true, 128, 32, 14, 6},  {0, 0, true, 4, 4, 2, 2},           {124, 28, true, 128, 32, 2, 2},
      {125, 29, true, 256, 64, 65.5f, 17.5f}, {16380, 1, true, 16384, 8, 2, 3.5f}, {16381, 1, false, 0, 0, 0, 0},
      {-1, 5, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CTextTextureLayout layout;
    ASSERT_EQ(ComputeTextTextureLayout(c.width, c.height, &layout), c.ok) << c.width << " x " << c.height;
    // The zeros in a refused row are fillers; the layout is not looked at after a failure.
    if (!c.ok) continue;
    EXPECT_EQ(layout.width, c.bitmapWidth);
    EXPECT_EQ(layout.height, c.bitmapHeight);
    EXPECT_FLOAT_EQ(layout.x, c.x);
    EXPECT_FLOAT_EQ(layout.y, c.y);
  }
}

TEST_F(TextureFilesTest, LoadFromTextCentresTheGlyphsInTheTexture) {
  // One pixel is enough, as this bitmap exists just to supply a Graphics object for measuring.
  Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics measure(&scratch);
  Gdiplus::Font font(L"DejaVu Sans", 20, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
  const CString text(L"Vek city");
  Gdiplus::StringFormat centred;
  centred.SetAlignment(Gdiplus::StringAlignmentCenter);
  Gdiplus::RectF box;
  // Has to measure the text as LoadFromText does, with centred alignment, because the texture size
  // is compared with the layout made from this box.
  ASSERT_EQ(measure.MeasureString(text.GetString(), -1, &font, Gdiplus::PointF(0, 0), &centred, &box), Gdiplus::Ok);
  CTextTextureLayout layout;
  ASSERT_TRUE(ComputeTextTextureLayout(box.Width, box.Height, &layout));

  C3DMaterial material;
  ASSERT_EQ(material.LoadFromText(device, &measure, text, &font, nullptr, &white), S_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(material.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, layout.width);
  EXPECT_EQ(desc.Height, layout.height);
  EXPECT_EQ(GetTextTextureFileName(), CString((folder.wstring() + L"\\temptexturefont").c_str()));
  EXPECT_TRUE(Files().empty()) << "the temporary file is removed";

  // The ink's bounding box sits in the middle of the texture.
  D3DLOCKED_RECT locked;
  ASSERT_EQ(material.GetTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const UINT bytes = desc.Format == D3DFMT_R5G6B5 ? 2 : 4;
  // The box starts inside out, so a texture without ink leaves right at -1 and fails the check
  // after the loop.
  int left = int(desc.Width), right = -1, top = int(desc.Height), bottom = -1;
  for (UINT y = 0; y < desc.Height; ++y) {
    const BYTE* row = static_cast<const BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch;
    for (UINT x = 0; x < desc.Width; ++x) {
      bool ink = false;
      // In a four-byte texel the fourth byte is alpha and is left out. The threshold passes over
      // the faint edges of the glyphs.
      for (UINT b = 0; b < std::min(bytes, 3u); ++b) ink = ink || row[x * bytes + b] > 0x80;
      if (!ink) continue;
      left = std::min(left, int(x)), right = std::max(right, int(x));
      top = std::min(top, int(y)), bottom = std::max(bottom, int(y));
    }
  }
  material.GetTexture()->UnlockRect(0);
  ASSERT_GE(right, left) << "no glyph pixels";
  // The centred box is that of a text line and not of the ink, so the ink may sit somewhat high or
  // low; the vertical tolerance is therefore wider.
  EXPECT_NEAR((left + right) / 2.0, desc.Width / 2.0, 3.0);
  EXPECT_NEAR((top + bottom) / 2.0, desc.Height / 2.0, 6.0);
  EXPECT_GE(left, 2);
  // Two free columns remain on the right as well: in a texture 128 wide the last ink may be at
  // 125.
  EXPECT_LE(right, int(desc.Width) - 3);

  // A text file that cannot be removed sends the next text to a fresh name.
  ReadOnlyFileAt(GetTextTextureFileName() + L".bmp");
  C3DMaterial blocked;
  EXPECT_EQ(blocked.LoadFromText(device, &measure, text, &font, nullptr, &white), E_FAIL);
  // The blocked call itself fails and changes the name; there is no retry inside it. The next call
  // on the same material then succeeds.
  EXPECT_NE(GetTextTextureFileName(), CString((folder.wstring() + L"\\temptexturefont").c_str()));
  EXPECT_EQ(blocked.LoadFromText(device, &measure, text, &font, nullptr, &white), S_OK);

  // PNG is still available here and the load fails all the same, so the text path uses BMP or JPEG
  // and does not fall back to PNG.
  plat::gdi::SetHiddenEncodersForTest({L"image/bmp", L"image/jpeg"});
  EXPECT_EQ(blocked.LoadFromText(device, &measure, text, &font, nullptr, &white), E_FAIL) << "no encoder";
  plat::gdi::SetHiddenEncodersForTest({});
  ClearTextureTempNames();
  EXPECT_EQ(blocked.LoadFromText(device, &measure, text, &font, nullptr, &white), E_FAIL) << "no folder";
}

}  // namespace
