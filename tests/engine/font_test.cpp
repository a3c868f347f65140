// Screen text: safe-font textures in the screen material manager on the recording device, and
// the device font's glyphs drawn headless on llvmpipe.
#include "engine/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/material.h"
#include "engine/material_manager.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Alpha comes first, as in the packed value: (255, 1, 2, 3) packs to 0xFF010203.
CColorARGB Colour(int a, int r, int g, int b) {
  CColorARGB colour;
  colour.Set(a, r, g, b);
  return colour;
}

bool AnyDraw(const std::vector<std::string>& log) {
  // Position 0 means the logged line starts with the word, so the different Draw calls match while
  // a line that merely contains it later does not.
  return std::any_of(log.begin(), log.end(), [](const std::string& line) { return line.find("Draw") == 0; });
}

class SafeFontTest : public d3d8test::DeviceTest {
protected:
  // The temp folder and the screen manager must be in place before a text texture is made, and
  // safe-font mode before Create, which would otherwise make a device font.
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    SetTextureTempFolder((tmp.path() / "textures").wstring().c_str());
    materials.AddManager(kScreenMaterialManagerId);
    SetMaterialManagerMap(&materials);
    SetSafeFontMode(true);
    ASSERT_EQ(font.Create(device, L"DejaVu Sans", -14, FW_BOLD, 0, 0, 0), S_OK);
    font.SetText(L"Hello");
    font.SetColor(Colour(255, 255, 255, 0));
  }
  // Takes back the process-wide settings so that later tests start in normal mode. The map is
  // withdrawn before it is emptied, and the materials go before the base fixture takes down the
  // device their textures belong to.
  void TearDown() override {
    SetSafeFontMode(false);
    SetMaterialManagerMap(nullptr);
    materials.RemoveAll();
    ClearTextureTempNames();
    d3d8test::DeviceTest::TearDown();
  }
  C3DMaterialManager& Screen() { return *materials.GetManager(kScreenMaterialManagerId); }
  // Two outcomes are kept apart: GetTextMaterial returning false means no text record exists and
  // fails the test, while a null result means the record exists but its material was never made or
  // is gone.
  boost::shared_ptr<C3DMaterial> TextMaterial() {
    boost::weak_ptr<C3DMaterial> weak;
    EXPECT_TRUE(font.GetTextMaterial(&weak));
    return weak.lock();
  }

  // Declared before the materials and the font, so the folder is removed only after both are
  // destroyed.
  vektest::TempDir tmp;
  C3DMaterialManagerMap materials;
  C2DFont font;
};

TEST_F(SafeFontTest, AnEmptyRectangleMakesNoRendererAndNoMaterial) {
  // No width, no height, and neither. FrameMove still returns S_OK for them, so an empty rectangle
  // is not an error.
  const RECT empties[] = {{10, 10, 10, 30}, {10, 10, 90, 10}, {0, 0, 0, 0}};
  for (const RECT& rect : empties) {
    font.SetRect(rect);
    EXPECT_EQ(font.FrameMove(device, 0.0f), S_OK);
    EXPECT_EQ(font.GetSafeFont(), nullptr);
    boost::weak_ptr<C3DMaterial> weak;
    EXPECT_FALSE(font.GetTextMaterial(&weak));
  }
  EXPECT_EQ(Screen().GetEntryCount(), 0u);
  EXPECT_EQ(font.GetD3DXFont(), nullptr) << "no device font in safe-font mode";
}

TEST_F(SafeFontTest, TheTextureIsThePowerOfTwoAboveTheRectangleAndHoldsTheGlyphs) {
  // Once put in order the rectangle is (20, 30) to (120, 50). Its 100 x 20 is rounded up to 128 x
  // 32, and the destination keeps that full size from the top-left corner: 20 + 128 = 148 and 30 +
  // 32 = 62.
  font.SetRect(RECT{120, 50, 20, 30});  // 100 x 20, given right to left
  ASSERT_EQ(font.UpdateTexture(device), S_OK);
  EXPECT_FALSE(font.IsDirty());
  const RECT source = font.GetTextSourceRect();
  const RECT dest = font.GetTextDestRect();
  EXPECT_EQ((std::vector<LONG>{source.left, source.top, source.right, source.bottom}),
            (std::vector<LONG>{0, 0, 128, 32}));
  EXPECT_EQ((std::vector<LONG>{dest.left, dest.top, dest.right, dest.bottom}), (std::vector<LONG>{20, 30, 148, 62}));

  const boost::shared_ptr<C3DMaterial> material = TextMaterial();
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(Screen().GetEntryCount(), 1u);
  EXPECT_TRUE(Screen().Exists(font.GetSafeFont()->materialId));
  ASSERT_NE(material->GetTexture(), nullptr);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(material->GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 128u);
  EXPECT_EQ(desc.Height, 32u);

  // Yellow glyphs on transparent black, starting at the top-left corner.
  D3DLOCKED_RECT locked;
  ASSERT_EQ(material->GetTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  int ink = 0;
  int inkRight = 0;
  bool onlyYellow = true;
  for (UINT y = 0; y < desc.Height; ++y) {
    // Pitch is in bytes and may be larger than four times the width, so rows are found through a
    // byte pointer.
    const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
    for (UINT x = 0; x < desc.Width; ++x) {
      const DWORD texel = row[x];
      // Faint edge texels, less than half opaque, are left out of both the count and the colour
      // check.
      if ((texel >> 24) < 128) continue;
      ++ink;
      inkRight = std::max<int>(inkRight, x);
      if (((texel >> 16) & 0xFF) < 200 || ((texel >> 8) & 0xFF) < 200 || (texel & 0xFF) > 60) onlyYellow = false;
    }
  }
  material->GetTexture()->UnlockRect(0);
  EXPECT_GT(ink, 40);
  EXPECT_LT(inkRight, 80) << "five letters at 14 pixels from the left edge";
  EXPECT_TRUE(onlyYellow);
}

TEST_F(SafeFontTest, MovingDrawsNothingNewButResizingDoes) {
  font.SetRect(RECT{0, 0, 100, 20});
  ASSERT_EQ(font.FrameMove(device, 0.0f), S_OK);
  const std::uint32_t first = font.GetSafeFont()->materialId;
  ASSERT_NE(first, 0u);
  // Holding this pointer keeps the first material alive, so its address cannot be reused and the
  // later comparison really tells two materials apart.
  const boost::shared_ptr<C3DMaterial> firstMaterial = TextMaterial();

  // The size is still 100 x 20; only the destination moves, so the id and the material stay.
  font.SetRect(RECT{40, 70, 140, 90});
  EXPECT_FALSE(font.IsDirty());
  ASSERT_EQ(font.FrameMove(device, 0.0f), S_OK);
  EXPECT_EQ(font.GetSafeFont()->materialId, first);
  EXPECT_EQ(TextMaterial(), firstMaterial);
  EXPECT_EQ(font.GetTextDestRect().left, 40);
  EXPECT_EQ(font.GetTextDestRect().top, 70);

  // One pixel wider, 101 against 100. The texture would still be 128 wide, but the rectangle's own
  // size decides whether the text is drawn again.
  font.SetRect(RECT{40, 70, 141, 90});
  EXPECT_TRUE(font.IsDirty());
  ASSERT_EQ(font.FrameMove(device, 0.0f), S_OK);
  // The table hands out the freed highest id again, so the new material may carry the old id.
  const boost::shared_ptr<C3DMaterial> secondMaterial = TextMaterial();
  ASSERT_NE(secondMaterial, nullptr);
  EXPECT_NE(secondMaterial, firstMaterial);
  boost::shared_ptr<C3DMaterial> stored;
  ASSERT_TRUE(Screen().GetShared(font.GetSafeFont()->materialId, &stored));
  EXPECT_EQ(stored, secondMaterial);
  EXPECT_EQ(Screen().GetEntryCount(), 1u) << "the previous text's material is removed";
}

TEST_F(SafeFontTest, OnlyRealChangesMarkTheTextDirty) {
  font.SetRect(RECT{0, 0, 64, 16});
  ASSERT_EQ(font.UpdateTexture(device), S_OK);
  struct Case {
    const char* what;
    void (*change)(C2DFont&);
    bool dirty;
  };
  // The cases build on one another: "other case" leaves "hello" behind, and "single line again" is
  // clean only because the case before it set the flag. Keep the order when adding one.
  const Case cases[] = {
      {"same text", [](C2DFont& f) { f.SetText(L"Hello"); }, false},
      {"other case", [](C2DFont& f) { f.SetText(L"hello"); }, true},
      {"same packed colour", [](C2DFont& f) { f.SetColor(Colour(255, 255, 255, 0)); }, false},
      {"other colour", [](C2DFont& f) { f.SetColor(Colour(254, 255, 255, 0)); }, true},
      {"same format", [](C2DFont& f) { f.SetFormat(0); }, false},
      {"single line", [](C2DFont& f) { f.SetSingleLine(); }, true},
      {"single line again", [](C2DFont& f) { f.SetSingleLine(); }, false},
      {"invalidate", [](C2DFont& f) { f.Invalidate(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(font);
    EXPECT_EQ(font.IsDirty(), c.dirty);
    // Clears the dirty mark, so the next case sees only its own change.
    ASSERT_EQ(font.UpdateTexture(device), S_OK);
    EXPECT_FALSE(font.IsDirty());
  }
  EXPECT_EQ(font.GetFormat(), DWORD(DT_SINGLELINE));
}

TEST_F(SafeFontTest, RenderDrawsNothingInSafeFontMode) {
  font.SetRect(RECT{0, 0, 64, 16});
  ASSERT_EQ(font.FrameMove(device, 0.0f), S_OK);
  // Drops the calls FrameMove made, so that the check sees only those of Render.
  recorder->TakeLog();
  EXPECT_EQ(font.Render(device), S_OK);
  EXPECT_FALSE(AnyDraw(recorder->TakeLog()));
}

TEST_F(SafeFontTest, AFailedTextureLeavesAnExpiredMaterialAndTheNextChangeTriesAgain) {
  ClearTextureTempNames();  // no folder for the temporary image file
  font.SetRect(RECT{0, 0, 64, 16});
  // A texture that cannot be made is not reported: the call returns S_OK, and the failure shows
  // only in the expired material and the empty manager.
  ASSERT_EQ(font.UpdateTexture(device), S_OK);
  EXPECT_EQ(TextMaterial(), nullptr);
  EXPECT_EQ(Screen().GetEntryCount(), 0u);

  SetTextureTempFolder((tmp.path() / "textures").wstring().c_str());
  // Changing the text marks it dirty, which is what makes the next update try again now that the
  // folder is back.
  font.SetText(L"Again");
  ASSERT_EQ(font.UpdateTexture(device), S_OK);
  EXPECT_NE(TextMaterial(), nullptr);
  EXPECT_EQ(Screen().GetEntryCount(), 1u);
}

TEST_F(SafeFontTest, WithoutTheScreenManagerTheMaterialIsExpired) {
  SetMaterialManagerMap(nullptr);
  font.SetRect(RECT{0, 0, 64, 16});
  ASSERT_EQ(font.UpdateTexture(device), S_OK);
  EXPECT_EQ(TextMaterial(), nullptr);
  // An id of 0 stands for no material.
  EXPECT_EQ(font.GetSafeFont()->materialId, 0u);
}

TEST_F(SafeFontTest, MeasuringWorksInBothModes) {
  SIZE safe{};
  ASSERT_TRUE(font.MeasureText(L"Hello", &safe));
  EXPECT_GT(safe.cx, 20);
  EXPECT_GT(safe.cy, 10);
  SetSafeFontMode(false);
  SIZE normal{};
  ASSERT_TRUE(font.MeasureText(L"Hello", &normal));
  // The same GDI face is measured in both modes, so the widths must agree.
  EXPECT_EQ(normal.cx, safe.cx);
  EXPECT_FALSE(font.MeasureText(L"", &normal));
  // Create was never called on this font, so there is no face to measure with.
  C2DFont noFace;
  EXPECT_FALSE(noFace.MeasureText(L"Hello", &normal));
}

class FontDeviceTest : public d3d8test::DeviceTest {};

TEST_F(FontDeviceTest, ACopyGetsItsOwnGdiFontAndItsDeviceFontAtTheFirstFrameMove) {
  C2DFont font;
  ASSERT_EQ(font.Create(device, L"DejaVu Sans", -12, FW_NORMAL, 0, 0, 0), S_OK);
  ASSERT_NE(font.GetD3DXFont(), nullptr);
  font.SetText(L"Copy");
  font.SetRect(RECT{1, 2, 30, 20});
  font.SetFormat(DT_CENTER);
  font.SetColor(Colour(255, 1, 2, 3));
  {
    // The copy lives in its own block, so it is destroyed while the original is still in use. Its
    // separate GDI font is what lets both clean up independently.
    C2DFont copy(font);
    EXPECT_EQ(copy.GetText(), CString(L"Copy"));
    EXPECT_EQ(copy.GetRect().right, 30);
    EXPECT_EQ(copy.GetFormat(), DWORD(DT_CENTER));
    EXPECT_EQ(copy.GetColor().argb, 0xFF010203u);
    EXPECT_NE(copy.GetGdiFont(), nullptr);
    EXPECT_NE(copy.GetGdiFont(), font.GetGdiFont());
    // Copying has no device to hand, so the device font is only marked as pending and made by the
    // first FrameMove, which gets one.
    EXPECT_EQ(copy.GetD3DXFont(), nullptr);
    EXPECT_TRUE(copy.IsD3DXFontPending());
    ASSERT_EQ(copy.FrameMove(device, 0.0f), S_OK);
    EXPECT_NE(copy.GetD3DXFont(), nullptr);
    EXPECT_FALSE(copy.IsD3DXFontPending());
  }
  EXPECT_EQ(font.Delete(device), S_OK);
  EXPECT_EQ(font.GetD3DXFont(), nullptr);
  EXPECT_EQ(font.GetGdiFont(), nullptr);
}

// Glyph pixels of the device font, light on black.
struct Ink {
  // The bounds start inside out, so the first glyph pixel sets all four of them. With no ink they
  // stay that way and only the pixel count means anything.
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  int pixels = 0;
};

Ink InkOf(const plat::d3d8::RgbaImage& image) {
  Ink ink;
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) {
      const d3d8gltest::Rgba p = d3d8gltest::PixelAt(image, x, y);
      // The brightest channel decides, so dim edge pixels below 60 count as background.
      if (std::max({p.r, p.g, p.b}) < 60) continue;
      ++ink.pixels;
      ink.left = std::min<int>(ink.left, x), ink.right = std::max<int>(ink.right, x);
      ink.top = std::min<int>(ink.top, y), ink.bottom = std::max<int>(ink.bottom, y);
    }
  }
  return ink;
}

class FontGlTest : public d3d8gltest::GlDeviceTest {};

TEST_F(FontGlTest, NormalModeTextShowsInItsRectangleAndASecondCreateKeepsItWorking) {
  C2DFont font;
  ASSERT_EQ(font.Create(device, L"DejaVu Sans", -10, FW_NORMAL, 0, 0, 0), S_OK);
  // The second Create replaces the size and weight of the first on the same object, and the text
  // below must still draw.
  ASSERT_EQ(font.Create(device, L"DejaVu Sans", -14, FW_BOLD, 0, 0, 0), S_OK);
  font.SetText(L"Vek");
  font.SetRect(RECT{8, 20, 60, 44});
  font.SetColor(Colour(255, 255, 255, 255));

  BeginFrame();
  ASSERT_EQ(font.Render(device), S_OK);
  const Ink ink = InkOf(EndFrame());
  EXPECT_GT(ink.pixels, 30);
  EXPECT_GE(ink.left, 8);
  // The rectangle's right and bottom edges are exclusive: 60 and 44 leave 59 and 43 as the last
  // pixels that may hold ink.
  EXPECT_LE(ink.right, 59);
  EXPECT_GE(ink.top, 20);
  EXPECT_LE(ink.bottom, 43);

  font.SetText(L"");
  BeginFrame();
  ASSERT_EQ(font.Render(device), S_OK);
  EXPECT_EQ(InkOf(EndFrame()).pixels, 0) << "empty text draws nothing";
  EXPECT_EQ(font.Delete(device), S_OK);
}

}  // namespace
