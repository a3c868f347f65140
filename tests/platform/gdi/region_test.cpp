// GDI regions: rectangles combined by every mode, polygons against cairo's own fill of the path.
#include "platform/gdi/wingdi.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The right and bottom edges are exclusive, as in GDI, so {5, 5, 10, 10} holds 5 to 9 on each
// axis. This is the yardstick the regions are checked against.
bool InRect(int x, int y, const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The box starts at -1 on all sides, so a GetRgnBox that failed without writing cannot pass for an
// empty box of zeros.
RECT Box(HRGN region, int* type = nullptr) {
  RECT box{-1, -1, -1, -1};
  const int t = GetRgnBox(region, &box);
  if (type) *type = t;
  return box;
}

void ExpectRect(const RECT& actual, const RECT& expected) {
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.right, expected.right);
  EXPECT_EQ(actual.bottom, expected.bottom);
}

// Each mode is paired with a truth function of "in a" and "in b". That function predicts the
// answer for each point of a grid, and both PtInRegion and RegionPixels have to agree with it.
TEST(GdiRegionTest, CombineModesGiveTheSetOperationsOfTheirSources) {
  const RECT a{0, 0, 10, 10}, b{5, 5, 15, 15};
  struct Case {
    int mode;
    std::function<bool(bool, bool)> op;
    int type;
    RECT box;
  };
  // The box alone does not tell the shapes apart: RGN_DIFF leaves an L whose box is still all of
  // `a`, so the type and the points are needed too.
  const Case cases[] = {
      {RGN_AND, [](bool p, bool q) { return p && q; }, SIMPLEREGION, {5, 5, 10, 10}},
      {RGN_OR, [](bool p, bool q) { return p || q; }, COMPLEXREGION, {0, 0, 15, 15}},
      {RGN_XOR, [](bool p, bool q) { return p != q; }, COMPLEXREGION, {0, 0, 15, 15}},
      {RGN_DIFF, [](bool p, bool q) { return p && !q; }, COMPLEXREGION, {0, 0, 10, 10}},
      {RGN_COPY, [](bool p, bool) { return p; }, SIMPLEREGION, {0, 0, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    // Corners given the wrong way round are put in order.
    HRGN ra = CreateRectRgn(a.right, a.bottom, a.left, a.top);
    HRGN rb = CreateRectRgnIndirect(&b);
    // The target starts as a region far from both sources, so leftovers of its old content would
    // show in the box.
    HRGN dest = CreateRectRgn(100, 100, 101, 101);
    EXPECT_EQ(CombineRgn(dest, ra, rb, c.mode), c.type);
    int type = 0;
    ExpectRect(Box(dest, &type), c.box);
    EXPECT_EQ(type, c.type);
    const std::vector<std::uint8_t> pixels = plat::gdi::RegionPixels(dest, 20, 20);
    ASSERT_EQ(pixels.size(), 400u);
    // Starting at -2 also asks PtInRegion about points left of and above the sources. The pixel
    // mask begins at 0, so those points skip the second check.
    for (int y = -2; y < 20; ++y)
      for (int x = -2; x < 20; ++x) {
        const bool expected = c.op(InRect(x, y, a), InRect(x, y, b));
        ASSERT_EQ(PtInRegion(dest, x, y) != FALSE, expected) << x << "," << y;
        if (x < 0 || y < 0) continue;
        ASSERT_EQ(pixels[static_cast<std::size_t>(y * 20 + x)] != 0, expected) << x << "," << y;
      }
    // The same into one of its sources.
    EXPECT_EQ(CombineRgn(ra, ra, rb, c.mode), c.type);
    EXPECT_TRUE(EqualRgn(ra, dest));
    for (HRGN r : {ra, rb, dest}) EXPECT_TRUE(DeleteObject(r));
  }
}

TEST(GdiRegionTest, EmptyOffsetAndBadHandles) {
  HRGN empty = CreateRectRgn(3, 3, 3, 9);
  int type = 0;
  // Left equals right, so nothing is covered, and the box is reported as zeros instead of the
  // given 3 and 9.
  ExpectRect(Box(empty, &type), RECT{0, 0, 0, 0});
  EXPECT_EQ(type, NULLREGION);
  EXPECT_FALSE(PtInRegion(empty, 3, 3));

  HRGN r = CreateRectRgn(1, 2, 4, 6);
  EXPECT_EQ(OffsetRgn(r, -3, 10), SIMPLEREGION);
  // 1 - 3 = -2 and 4 - 3 = 1 across, 2 + 10 = 12 and 6 + 10 = 16 down. Negative coordinates are
  // kept, and x 1 is outside as the exclusive right edge.
  ExpectRect(Box(r), RECT{-2, 12, 1, 16});
  EXPECT_TRUE(PtInRegion(r, -2, 12));
  EXPECT_FALSE(PtInRegion(r, 1, 12));
  // A region disjoint from the other leaves nothing in common.
  EXPECT_EQ(CombineRgn(empty, r, empty, RGN_AND), NULLREGION);
  EXPECT_EQ(GetObjectType(ToGdiObject(r)), OBJ_REGION);

  HBRUSH brush = CreateSolidBrush(0);
  // A live handle of another kind: the region calls must check what the handle refers to and not
  // only that it exists.
  const HRGN notRegion = reinterpret_cast<HRGN>(brush);
  EXPECT_EQ(CombineRgn(r, r, notRegion, RGN_OR), RGN_ERROR);
  EXPECT_EQ(CombineRgn(r, r, r, 9), RGN_ERROR);
  ExpectRect(Box(r), RECT{-2, 12, 1, 16});  // unchanged by the failures
  EXPECT_EQ(OffsetRgn(notRegion, 1, 1), RGN_ERROR);
  EXPECT_EQ(plat::gdi::RegionPixels(notRegion, 4, 4).size(), 0u);
  // A region is no DC's clip here: selecting it changes nothing.
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(dc, ToGdiObject(r)), nullptr);
  DeleteDC(dc);
  DeleteObject(brush);
  EXPECT_TRUE(DeleteObject(r));
  // Nothing is created after the first delete, so the handle cannot have been given out again. It
  // must be unknown now, and the point that was inside earlier gives FALSE.
  EXPECT_FALSE(DeleteObject(r));
  EXPECT_FALSE(PtInRegion(r, -2, 12));
  DeleteObject(empty);
  EXPECT_EQ(CreatePolygonRgn(nullptr, 3, ALTERNATE), nullptr);
  const POINT two[2] = {{0, 0}, {5, 5}};
  EXPECT_EQ(CreatePolygonRgn(two, 2, 7), nullptr);
  // The shape and the mode are valid here, so the refusal is due to the coordinate 1 << 24 being
  // out of range.
  const POINT far[3] = {{0, 0}, {5, 5}, {0, 1 << 24}};
  EXPECT_EQ(CreatePolygonRgn(far, 3, WINDING), nullptr);
}

// Cairo's aliased fill of the same path: a pixel is in when its centre is.
std::vector<std::uint8_t> CairoFill(const std::vector<POINT>& points, int fillMode, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, fillMode == ALTERNATE ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_move_to(cr, points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
  cairo_close_path(cr);
  cairo_fill(cr);
  // Cairo requires a flush before the surface's memory is read directly.
  cairo_surface_flush(surface);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Cairo may pad its rows, so the source is stepped by its stride and the copy by `size`.
  // Coverage is reduced to 1 so that it can be compared for equality with RegionPixels.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) pixels[static_cast<std::size_t>(y * size + x)] = data[y * stride + x] ? 1 : 0;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return pixels;
}

TEST(GdiRegionTest, PolygonsCoverThePixelsCairoFills) {
  struct Case {
    const char* name;
    std::vector<POINT> points;
    int fillMode;
  };
  // The star crosses itself: even-odd leaves its centre empty and winding fills it. The pointer
  // appears in both directions, since the order of the points must not change what is covered.
  const Case cases[] = {
      // 45-degree edges run through pixel centres: the tie rule decides their pixels.
      {"right triangle", {{2, 2}, {30, 2}, {2, 30}}, ALTERNATE},
      {"its mirror", {{2, 2}, {30, 2}, {30, 30}}, ALTERNATE},
      {"lower half", {{2, 2}, {30, 30}, {2, 30}}, WINDING},
      {"bubble pointer", {{10, 4}, {22, 4}, {4, 37}}, ALTERNATE},
      {"wound the other way", {{4, 37}, {22, 4}, {10, 4}}, WINDING},
      {"sliver", {{1, 1}, {38, 3}, {1, 4}}, ALTERNATE},
      {"concave", {{2, 2}, {36, 2}, {36, 36}, {19, 10}, {2, 36}}, WINDING},
      {"star even-odd", {{20, 1}, {31, 37}, {2, 14}, {38, 14}, {9, 37}}, ALTERNATE},
      {"star winding", {{20, 1}, {31, 37}, {2, 14}, {38, 14}, {9, 37}}, WINDING},
  };
  constexpr int kSize = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRGN region = CreatePolygonRgn(c.points.data(), static_cast<int>(c.points.size()), c.fillMode);
    ASSERT_NE(region, nullptr);
    const std::vector<std::uint8_t> ours = plat::gdi::RegionPixels(region, kSize, kSize);
    const std::vector<std::uint8_t> cairo = CairoFill(c.points, c.fillMode, kSize);
    int filled = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * kSize + x);
        // Counts the pixels cairo filled. Without the minimum checked below, two empty masks would
        // agree and the case would prove nothing.
        filled += cairo[i];
        EXPECT_EQ(ours[i], cairo[i]) << x << "," << y;
      }
    EXPECT_GT(filled, 20);
    DeleteObject(region);
  }
}

}  // namespace
