// The device font drawn headless on llvmpipe: glyph pixels stay inside their rectangle, a single
// line is centred vertically, an ellipsis keeps a long text inside its width, and a lost device
// only drops the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

#include "platform/d3dx/d3dx8.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

struct Ink {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive
  int pixels = 0;
};

Ink InkOf(const plat::d3d8::RgbaImage& image) {
  Ink ink;
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) {
      const d3d8gltest::Rgba p = d3d8gltest::PixelAt(image, x, y);
      if (std::max({p.r, p.g, p.b}) < 40) continue;
      ++ink.pixels;
      ink.left = std::min<int>(ink.left, x), ink.right = std::max<int>(ink.right, x);
      ink.top = std::min<int>(ink.top, y), ink.bottom = std::max<int>(ink.bottom, y);
    }
  }
  return ink;
}

class D3DXFontGl : public d3d8gltest::GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    ASSERT_NE(device, nullptr);
    LOGFONTW lf{};
    lf.lfHeight = -14;
    lf.lfWeight = 700;
    std::wcscpy(lf.lfFaceName, L"DejaVu Sans");
    hfont = CreateFontIndirectW(&lf);
    ASSERT_NE(hfont, nullptr);
    ASSERT_EQ(D3DXCreateFont(device, hfont, &font), D3D_OK);
  }
  void TearDown() override {
    if (font != nullptr) {
      EXPECT_EQ(font->Release(), 0u);
    }
    if (hfont != nullptr) DeleteObject(hfont);
    GlDeviceTest::TearDown();
  }

  plat::d3d8::RgbaImage Draw(const wchar_t* text, RECT rect, DWORD format) {
    BeginFrame();
    EXPECT_EQ(font->Begin(), D3D_OK);
    EXPECT_GT(font->DrawTextW(text, -1, &rect, format, 0xFFFFFFFF), 0);
    EXPECT_EQ(font->End(), D3D_OK);
    return EndFrame();
  }

  HFONT hfont = nullptr;
  ID3DXFont* font = nullptr;
};

TEST_F(D3DXFontGl, SingleLineIsInsideAndCentredVertically) {
  const RECT rect{6, 12, 58, 52};
  const plat::d3d8::RgbaImage image = Draw(L"Vek", rect, DT_SINGLELINE | DT_VCENTER);
  const Ink ink = InkOf(image);
  ASSERT_GT(ink.pixels, 20);
  EXPECT_GE(ink.left, rect.left);
  EXPECT_LT(ink.right, rect.right);
  EXPECT_GE(ink.top, rect.top);
  EXPECT_LT(ink.bottom, rect.bottom);
  // The line's box, measured with DT_CALCRECT, sits in the middle and holds the ink.
  RECT box{0, 0, rect.right - rect.left, 0};
  const INT height = font->DrawTextW(L"Vek", -1, &box, DT_SINGLELINE | DT_CALCRECT, 0xFFFFFFFF);
  ASSERT_GT(height, 10);
  EXPECT_EQ(box.bottom, height);
  const int boxTop = rect.top + (rect.bottom - rect.top - height) / 2;
  EXPECT_NEAR(boxTop + height / 2.0, (rect.top + rect.bottom) / 2.0, 1.0);
  EXPECT_GE(ink.top, boxTop);
  EXPECT_LT(ink.bottom, boxTop + height);
  EXPECT_GT(ink.bottom, ink.top + 6);

  // DT_BOTTOM moves the same line down; a lost device only costs the cache.
  ASSERT_EQ(font->OnLostDevice(), D3D_OK);
  ASSERT_EQ(font->OnResetDevice(), D3D_OK);
  const Ink low = InkOf(Draw(L"Vek", rect, DT_SINGLELINE | DT_BOTTOM));
  EXPECT_EQ(low.pixels > 20, true);
  EXPECT_GT(low.top, ink.top);
  EXPECT_LT(low.bottom, rect.bottom);
}

TEST_F(D3DXFontGl, EllipsisKeepsALongTextInsideItsWidth) {
  const RECT rect{2, 20, 40, 44};
  const wchar_t* text = L"A long line of text that is far wider than forty pixels";
  // Without ellipsis and clipping the text runs past the right edge.
  const Ink free = InkOf(Draw(text, rect, DT_SINGLELINE | DT_NOCLIP));
  EXPECT_GT(free.right, rect.right + 10);
  const Ink kept = InkOf(Draw(text, rect, DT_SINGLELINE | DT_NOCLIP | DT_WORD_ELLIPSIS));
  ASSERT_GT(kept.pixels, 10);
  EXPECT_GE(kept.left, rect.left);
  EXPECT_LT(kept.right, rect.right);
  // Clipping alone also keeps it inside.
  const Ink clipped = InkOf(Draw(text, rect, DT_SINGLELINE));
  EXPECT_LT(clipped.right, rect.right);
  // Centred and right-aligned short text.
  const Ink centred = InkOf(Draw(L"Vek", RECT{0, 0, 64, 30}, DT_SINGLELINE | DT_CENTER));
  EXPECT_NEAR((centred.left + centred.right) / 2.0, 32.0, 3.0);
  const Ink right = InkOf(Draw(L"Vek", RECT{0, 0, 64, 30}, DT_SINGLELINE | DT_RIGHT));
  EXPECT_GE(right.right, 58);
  EXPECT_LT(right.right, 64);
}

}  // namespace
