/*
 * Loads the program's pictures from a chosen folder and checks which slots fill, which take an 8 x
 * 8 fallback and what a release leaves. The folder comes from the VS_ProgramFolder setting, so it
 * has to be set before LoadSkinImage runs. Further tests cover text cut with an ellipsis, labels
 * drawn on a map and the two small-map placeholders. Drawing is mostly judged by counting dark or
 * white pixels in rectangles, which does not tie a test to exact glyph shapes.
 */
#include "app/skin_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "city/city.h"
#include "core/settings.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Points the program folder at `folder` (written with a trailing backslash, as at start-up).
void UseProgramFolder(const fs::path& folder) {
  CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString((folder.wstring() + L"\\").c_str()));
}

void CopyData(const fs::path& to, const std::string& relative) {
  fs::create_directories((to / relative).parent_path());
  fs::copy_file(vektest::SourceDir() / "data" / relative, to / relative);
}

class SkinImages : public ::testing::Test {
protected:
  // Other suites of the process load pictures (the loading screen's among them) and may keep them.
  void SetUp() override { ReleaseAllSkinImages(); }
  void TearDown() override {
    ReleaseAllSkinImages();
    CVekSettings::GetInstance()->ClearText(VS_ProgramFolder);
  }
};

TEST_F(SkinImages, AllInterfacePicturesLoadFromTheProgramsOwnFiles) {
  UseProgramFolder(vektest::SourceDir() / "data");
  LoadSkinImage(kSkinAllInterface);
  for (int i = 2; i <= 20; ++i) {
    if (i == kSkinDropDownSlider) continue;
    auto image = GetSkinImage(i);
    ASSERT_TRUE(image) << i;
    EXPECT_GT(image->GetWidth(), 8u) << i;  // its own picture, not the 8 x 8 fallback
  }
  ASSERT_NE(GetSkinSliderBitmap(), nullptr);
  EXPECT_EQ(GetSkinSliderBitmap()->GetWidth(), 16u);
  EXPECT_FALSE(GetSkinImage(1));   // no slot
  EXPECT_FALSE(GetSkinImage(24));  // not part of 21
  EXPECT_EQ(TaxiButtonWidth(), 96);
  EXPECT_EQ(TaxiButtonHeight(), 28);
  EXPECT_EQ(GetSkinImage(kSkinSlideFirst)->GetWidth(), 480u);
  EXPECT_EQ(GetSkinImage(kSkinSlideFirst)->GetHeight(), 440u);

  // Loaded by its own call, and ReleaseSkinImages leaves it alone while it empties slots 2 to 20.
  LoadSkinImage(kSkinHistoryArrow);
  ASSERT_TRUE(GetSkinImage(kSkinHistoryArrow));
  ReleaseSkinImages();
  for (int i = 2; i <= 20; ++i) EXPECT_FALSE(GetSkinImage(i)) << i;
  EXPECT_EQ(GetSkinSliderBitmap(), nullptr);
  EXPECT_TRUE(GetSkinImage(kSkinHistoryArrow));  // kept until exit
}

TEST_F(SkinImages, AMissingPictureTakesTheFallbackExceptTheHistoryArrow) {
  vektest::TempDir dir;
  CopyData(dir.path(), "textures/black.png");
  CopyData(dir.path(), "interface/GoByTaxi.png");
  // A file that exists but cannot be read as a picture must end as the missing ones do: with the 8
  // pixel wide fallback, textures/black.png.
  vektest::WriteFile(dir / "interface" / "MapKey.png", "not a picture");
  UseProgramFolder(dir.path());
  LoadSkinImage(kSkinAllInterface);
  for (int i = 2; i <= 20; ++i) {
    if (i == kSkinDropDownSlider || i == kSkinTaxiButton) continue;
    auto image = GetSkinImage(i);
    ASSERT_TRUE(image) << i;
    EXPECT_EQ(image->GetWidth(), 8u) << i;
  }
  EXPECT_EQ(GetSkinSliderBitmap()->GetWidth(), 8u);
  EXPECT_EQ(GetSkinImage(kSkinTaxiButton)->GetWidth(), 96u);
  EXPECT_EQ(TaxiButtonWidth(), 96);

  LoadSkinImage(kSkinHistoryArrow);
  // This slot has no fallback and stays empty, so its users must be ready for null.
  EXPECT_FALSE(GetSkinImage(kSkinHistoryArrow));
}

TEST_F(SkinImages, WithoutTheFallbackTheSlotHoldsAPictureThatDrawsNothing) {
  vektest::TempDir dir;
  UseProgramFolder(dir.path());
  LoadSkinImage(kSkinSplashSmall);
  auto image = GetSkinImage(kSkinSplashSmall);
  ASSERT_TRUE(image);
  Gdiplus::Bitmap target(4, 4);
  Gdiplus::Graphics g(&target);
  // A known colour first: if the pixel still has it after DrawImage, the picture drew nothing. The
  // slot itself is not null, so it can be drawn like a loaded one.
  g.Clear(Gdiplus::Color(0xFF102030));
  g.DrawImage(image.get(), 0, 0, 4, 4);
  Gdiplus::Color c;
  target.GetPixel(1, 1, &c);
  EXPECT_EQ(c.GetValue(), 0xFF102030u);
}

TEST_F(SkinImages, AHeldPictureOutlivesAReload) {
  UseProgramFolder(vektest::SourceDir() / "data");
  LoadSkinImage(kSkinProgressBar);
  // A second owner of the picture. The reload and the release change only the slot, so this copy
  // still has its width of 446 at the end.
  auto held = GetSkinImage(kSkinProgressBar);
  LoadSkinImage(kSkinProgressBar);
  ReleaseSkinImages();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->GetWidth(), 446u);
  EXPECT_NE(GetSkinImage(kSkinProgressBar), held);
}

TEST(TrimWithEllipsis, Cases) {
  const struct {
    const wchar_t* text;
    // Characters to cut, accepted from 1 up to the length of the text. Cutting 6 of abcdef leaves
    // only the dots; 7, 0 and -1 return false and leave the text as it was.
    int count;
    // 1 cuts at the end and 0 at the start: 2 off abcdef gives abcd... or ...cdef. The value 2 is
    // refused.
    int mode;
    bool ok;
    const wchar_t* after;
  } cases[] = {
      {L"abcdef", 2, 1, true, L"abcd..."},
      {L"abcdef", 2, 0, true, L"...cdef"},
      {L"abcdef", 6, 1, true, L"..."},
      {L"abcdef", 6, 0, true, L"..."},
      {L"abcdef", 7, 1, false, L"abcdef"},
      {L"abcdef", 0, 1, false, L"abcdef"},
      {L"abcdef", -1, 0, false, L"abcdef"},
      {L"abcdef", 2, 2, false, L"abcdef"},
      {L"", 1, 1, false, L""},
  };
  for (const auto& c : cases) {
    CString text(c.text);
    EXPECT_EQ(TrimWithEllipsis(text, c.count, c.mode), c.ok) << c.text << " " << c.count << " " << c.mode;
    EXPECT_EQ(text, c.after) << c.text << " " << c.count << " " << c.mode;
  }
}

// Dark pixels in the rectangle [x0, x1) x [y0, y1) of the bitmap.
int DarkPixels(Gdiplus::Bitmap& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Gdiplus::Color c;
      b.GetPixel(x, y, &c);
      if (c.GetR() < 128) ++n;
    }
  return n;
}

// The bitmap comes first because the graphics object is built on it and must go before it. The
// white fill matters: an untouched bitmap has red 0 and would count as dark.
struct LabelCanvas {
  Gdiplus::Bitmap bitmap{200, 200};
  Gdiplus::Graphics graphics{&bitmap};
  LabelCanvas() { graphics.Clear(Gdiplus::Color(0xFFFFFFFF)); }
};

CCityMapLabel Label(float x, float y, float rotation, const wchar_t* name, int objectType = 2) {
  CCityMapLabel label;
  label.centrePosX = x;
  label.centrePosY = y;
  label.rotation = rotation;
  label.objectType = objectType;
  label.displayName = name;
  return label;
}

TEST(DrawMapLabels, ALabelUpTo100PixelsLeftOfTheViewIsDrawn) {
  const wchar_t* longName = L"MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";
  for (const float x : {-100.0f, -101.0f}) {
    // Scale 1 and no scroll, so world y -50 lands on row 50. The text starts 100 or 101 pixels
    // left of the view and is long enough to reach into it, so the missing pixels at -101 come
    // from the limit, not from a short name.
    std::map<int, CCityMapLabel> labels{{1, Label(x, -50.0f, 0.0f, longName)}};
    SetMapLabelView({&labels, 1.0f, 0.0f, 0.0f});
    LabelCanvas canvas;
    DrawMapLabels(&canvas.graphics, -100.0f, 0, 0, 0, 200, 200);
    const int dark = DarkPixels(canvas.bitmap, 0, 45, 100, 70);
    if (x == -100.0f) EXPECT_GT(dark, 20) << x;
    else EXPECT_EQ(dark, 0) << x;
  }
  // The view was given the address of a map local to the loop; it is emptied so that no later
  // drawing follows it.
  SetMapLabelView({});
}

TEST(DrawMapLabels, OnlyType2IsDrawnTurnedAboutItsPointWithTheMapsYAxisUp) {
  // Scale 2 and a scroll of (20, 10): world (40, -20) lands on (2*40 - 20, 2*20 + 10) = (60, 50).
  std::map<int, CCityMapLabel> labels{{1, Label(40.0f, -20.0f, 90.0f, L"MMMMMMMM")},
                                      {2, Label(60.0f, -60.0f, 0.0f, L"MMMMMMMM", 1)}};
  SetMapLabelView({&labels, 2.0f, 20.0f, 10.0f});
  LabelCanvas canvas;
  DrawMapLabels(&canvas.graphics, -100.0f, 0, 0, 0, 200, 200);
  SetMapLabelView({});
  // Turned a quarter clockwise: the text runs down from (60, 50) with its top to the right.
  EXPECT_GT(DarkPixels(canvas.bitmap, 40, 50, 61, 110), 20);
  EXPECT_EQ(DarkPixels(canvas.bitmap, 62, 0, 200, 200), 0);  // the type-1 label at (100, 130) is not drawn
  // Text turned about its middle, or the other way, would leave marks above its start at row 50;
  // two rows are spared for soft edges.
  EXPECT_EQ(DarkPixels(canvas.bitmap, 0, 0, 200, 48), 0);
}

}  // namespace

namespace {

int WhitePixels(Gdiplus::Bitmap& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Gdiplus::Color c;
      b.GetPixel(x, y, &c);
      // Both above 0xF0 picks out white and skips the 0xCC grey behind it.
      if (c.GetR() > 0xF0 && c.GetG() > 0xF0) ++n;
    }
  return n;
}

TEST(SmallMapPlaceholders, GreyPicturesWithWhiteLinesAtTheSmallMapSize) {
  auto* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_SmallMapClipWidth, 0);
  settings->SetValue(VS_SmallMapClipHeight, 0);
  BuildLoadingMapImage();
  ASSERT_NE(LoadingMapImage(), nullptr);
  EXPECT_EQ(LoadingMapImage()->GetWidth(), 81u);  // before the settings are applied

  settings->SetValue(VS_SmallMapClipWidth, 80);
  settings->SetValue(VS_SmallMapClipHeight, 80);
  // The size is read while a picture is built, so a changed setting needs a new build. The
  // pointers are fetched after it and must not be used once ReleaseSmallMapImages has run.
  BuildNoCityMapImage();
  BuildLoadingMapImage();
  Gdiplus::Bitmap* noCity = NoCityMapImage();
  Gdiplus::Bitmap* loading = LoadingMapImage();
  ASSERT_NE(noCity, nullptr);
  EXPECT_EQ(noCity->GetWidth(), 80u);
  EXPECT_EQ(noCity->GetHeight(), 80u);
  Gdiplus::Color corner;
  noCity->GetPixel(1, 1, &corner);
  EXPECT_EQ(corner.GetValue(), 0xFFCCCCCCu);
  // "No city" from (17, 22), "loaded" from (18, 34); "Loading" alone from (17, 30).
  EXPECT_GT(WhitePixels(*noCity, 17, 22, 80, 34), 10);
  EXPECT_GT(WhitePixels(*noCity, 18, 34, 80, 48), 10);
  EXPECT_EQ(WhitePixels(*noCity, 0, 0, 80, 20), 0);
  EXPECT_GT(WhitePixels(*loading, 17, 30, 80, 44), 10);
  EXPECT_EQ(WhitePixels(*loading, 0, 0, 80, 28), 0);
  ReleaseSmallMapImages();
  EXPECT_EQ(NoCityMapImage(), nullptr);
}

}  // namespace
