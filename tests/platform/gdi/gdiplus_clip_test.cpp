// GDI+ clips built from rectangles and regions, pixel for pixel against cairo's own region
// arithmetic on the same rectangles.
#include <gtest/gtest.h>

#include <cairo.h>

#include <vector>

#include "platform/gdi/gdiplus.h"

namespace {

using namespace Gdiplus;

// The GDI+ bitmap and the cairo reference must share this side, as pixel (x, y) is looked up at y
// * kSide + x.
constexpr int kSide = 64;

// The number of rectangles chooses the call under test: exactly one goes to SetClip as a
// rectangle, any other count is first joined into a Region.
struct Step {
  CombineMode mode;
  std::vector<Rect> rects;  // one rectangle, or the union that forms a region
};

// The steps apply in order, each to the clip the previous one left, starting from no clip at all.
struct ClipCase {
  const char* name;
  int dx, dy;  // translation set before the clip
  std::vector<Step> steps;
};

// Which pixels cairo's regions leave inside the clip; an unclipped start is the whole bitmap.
std::vector<bool> Reference(const ClipCase& c) {
  cairo_rectangle_int_t all{0, 0, kSide, kSide};
  cairo_region_t* clip = cairo_region_create_rectangle(&all);
  for (const Step& step : c.steps) {
    cairo_region_t* shape = cairo_region_create();
    for (const Rect& r : step.rects) {
      // The translation is added by hand because cairo's regions know no transform. In
      // TranslatedExclude the hole at (10, 5) moves by (5, 7) and covers x 15 to 24 and y 12 to
      // 21.
      cairo_rectangle_int_t ri{r.X + c.dx, r.Y + c.dy, r.Width, r.Height};
      cairo_region_union_rectangle(shape, &ri);
    }
    switch (step.mode) {
      case CombineModeReplace:
        cairo_region_destroy(clip);
        // A copy is needed because shape is destroyed at the end of each step.
        clip = cairo_region_copy(shape);
        break;
      case CombineModeIntersect: cairo_region_intersect(clip, shape); break;
      case CombineModeUnion: cairo_region_union(clip, shape); break;
      // Exclude is the only other mode used in kCases. A case with a further mode needs its own
      // branch here, or it would be computed as an exclude.
      default: cairo_region_subtract(clip, shape); break;
    }
    cairo_region_destroy(shape);
  }
  std::vector<bool> inside(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) inside[y * kSide + x] = cairo_region_contains_point(clip, x, y);
  cairo_region_destroy(clip);
  return inside;
}

// GDI+ must be running before its first object is made and until the last one is gone. The objects
// are locals of the test body, so they are destroyed before TearDown shuts it down.
class GdiplusClipTest : public ::testing::TestWithParam<ClipCase> {
protected:
  void SetUp() override {
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&m_token, &input, nullptr), Ok);
  }
  void TearDown() override { GdiplusShutdown(m_token); }
  ULONG_PTR m_token = 0;
};

TEST_P(GdiplusClipTest, AFillCoversExactlyTheClip) {
  const ClipCase& c = GetParam();
  Bitmap bitmap(kSide, kSide, PixelFormat32bppARGB);
  Graphics g(&bitmap);
  ASSERT_EQ(g.Clear(Color(255, 255, 255, 255)), Ok);
  g.TranslateTransform(REAL(c.dx), REAL(c.dy));
  for (const Step& step : c.steps) {
    if (step.rects.size() == 1) {
      ASSERT_EQ(g.SetClip(step.rects[0], step.mode), Ok);
    } else {
      Region region;
      // A new Region is infinite, and a union with it would stay infinite, so it has to be emptied
      // first.
      region.MakeEmpty();
      for (const Rect& r : step.rects) region.Union(r);
      ASSERT_EQ(g.SetClip(&region, step.mode), Ok);
    }
  }
  SolidBrush red(Color(255, 200, 0, 0));
  // The rectangle reaches past the bitmap on every side even after the translation, so only the
  // clip limits what turns red.
  ASSERT_EQ(g.FillRectangle(&red, -100, -100, 300, 300), Ok);
  const std::vector<bool> inside = Reference(c);
  int wrong = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      Color px;
      ASSERT_EQ(bitmap.GetPixel(x, y, &px), Ok);
      const ARGB want = inside[y * kSide + x] ? 0xFFC80000u : 0xFFFFFFFFu;
      // The counter rises only on a mismatch, and only the first five are reported one by one. The
      // total is checked after the loops.
      if (px.GetValue() != want && wrong++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
    }
  EXPECT_EQ(wrong, 0);
}

// Rect takes x, y, width and height. In UnionRefillsAHole the last strip covers x 15 to 19 and y
// 15 to 44: it fills part of the hole and also reaches five rows below the first rectangle.
const ClipCase kCases[] = {
    {"ExcludeFromUnclipped", 0, 0, {{CombineModeExclude, {Rect(10, 12, 20, 8)}}}},
    {"ExcludeTwoOverlappingRectangles", 0, 0, {{CombineModeExclude, {Rect(5, 5, 30, 10), Rect(20, 8, 10, 40)}}}},
    {"ExcludeInsideARectangle", 0, 0, {{CombineModeReplace, {Rect(4, 4, 50, 40)}}, {CombineModeExclude, {Rect(10, 10, 8, 8)}}}},
    {"ExcludeAcrossTheEdge", 0, 0, {{CombineModeReplace, {Rect(4, 4, 30, 30)}}, {CombineModeExclude, {Rect(20, -5, 40, 20)}}}},
    {"ExcludeAllOfIt", 0, 0, {{CombineModeReplace, {Rect(8, 8, 10, 10)}}, {CombineModeExclude, {Rect(0, 0, 40, 40)}}}},
    {"IntersectAfterExclude", 0, 0, {{CombineModeExclude, {Rect(10, 10, 20, 20)}}, {CombineModeIntersect, {Rect(0, 15, 64, 10)}}}},
    {"UnionRefillsAHole", 0, 0, {{CombineModeReplace, {Rect(0, 0, 40, 40)}}, {CombineModeExclude, {Rect(10, 10, 20, 20)}}, {CombineModeUnion, {Rect(15, 15, 5, 30)}}}},
    {"ReplaceWithARegion", 0, 0, {{CombineModeExclude, {Rect(0, 0, 10, 10)}}, {CombineModeReplace, {Rect(2, 2, 10, 10), Rect(30, 30, 5, 20)}}}},
    {"TranslatedExclude", 5, 7, {{CombineModeReplace, {Rect(0, 0, 40, 30)}}, {CombineModeExclude, {Rect(10, 5, 10, 10)}}}},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, GdiplusClipTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GdiplusClipTest, BoundsAndHitsOfRegionsAndClips) {
  Region region(Rect(0, 0, 20, 10));
  region.Union(Rect(10, 5, 20, 20));
  region.Exclude(Rect(0, 0, 5, 5));
  RectF bounds;
  ASSERT_EQ(region.GetBounds(&bounds), Ok);
  EXPECT_EQ(bounds.X, 0);
  EXPECT_EQ(bounds.Y, 0);
  // The two rectangles together span x 0 to 30 and y 0 to 25. The excluded corner does not shrink
  // this, because the first rectangle still touches both axes beyond it.
  EXPECT_EQ(bounds.Width, 30);
  EXPECT_EQ(bounds.Height, 25);
  EXPECT_FALSE(region.IsVisible(2, 2));
  EXPECT_TRUE(region.IsVisible(6, 2));
  EXPECT_TRUE(region.IsVisible(29.5f, 24.5f));
  EXPECT_FALSE(region.IsVisible(30, 24));  // right edge is outside
  // This point is within the bounds but in neither rectangle, so a hit test on the bounds alone
  // would fail here.
  EXPECT_FALSE(region.IsVisible(2, 12));
  // The region is its own argument, so the result must be right even though the operand changes
  // with it.
  region.Exclude(&region);
  EXPECT_TRUE(region.IsEmpty());

  Bitmap bitmap(kSide, kSide, PixelFormat32bppARGB);
  Graphics g(&bitmap);
  g.SetClip(Rect(10, 10, 30, 30));
  g.ExcludeClip(Rect(10, 10, 30, 10));  // the top band: bounds shrink
  RectF clip;
  ASSERT_EQ(g.GetClipBounds(&clip), Ok);
  // The clip spanned y 10 to 40, and without its top 10 rows it starts at 20 and is 20 high.
  EXPECT_EQ(clip.Y, 20);
  EXPECT_EQ(clip.Height, 20);
  EXPECT_EQ(g.SetClip(Rect(0, 0, 5, 5), CombineModeXor), NotImplemented);
  // The cast picks the Region overload, since a bare nullptr does not say which pointer type is
  // meant.
  EXPECT_EQ(g.SetClip(static_cast<const Region*>(nullptr)), InvalidParameter);
}

// The clip read back as a region: infinite unclipped, and with its hole after an exclude.
TEST_F(GdiplusClipTest, TheClipReadBackHoldsItsHole) {
  Bitmap bitmap(kSide, kSide, PixelFormat32bppARGB);
  Graphics g(&bitmap);
  // The region starts as a single pixel, so a hit far outside the bitmap can only come from what
  // GetClip stored.
  Region clip(Rect(0, 0, 1, 1));
  ASSERT_EQ(g.GetClip(&clip), Ok);
  EXPECT_TRUE(clip.IsVisible(-1000, 5000));
  g.ExcludeClip(Rect(10, 10, 30, 10));
  ASSERT_EQ(g.GetClip(&clip), Ok);
  // The hole covers y 10 to 19, so (15, 15) is in it and (15, 25) lies just below. The far point
  // must still hit, as an exclude leaves the rest of the plane in the clip.
  EXPECT_FALSE(clip.IsVisible(15, 15));
  EXPECT_TRUE(clip.IsVisible(15, 25));
  EXPECT_TRUE(clip.IsVisible(-1000, 5000));
  EXPECT_EQ(g.GetClip(nullptr), InvalidParameter);
}

}  // namespace
