/*
 * Checks hit testing of a rectangle given by two corners, with points on, inside and outside its
 * edges and with NaN coordinates.
 */
#include "core/hit_area.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(HitArea, RectTestsEdgesInclusiveWhicheverCornerIsSmaller) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  CHitRect rect;
  EXPECT_EQ(rect.GetKind(), CHitArea::kRect);
  EXPECT_TRUE(rect.HitTest(CVector2(0, 0)));  // both corners start at (0, 0)
  EXPECT_FALSE(rect.HitTest(CVector2(0, 0.1f)));

  rect.corner1 = CVector2(10, 20);
  rect.corner2 = CVector2(0, 0);
  struct {
    CVector2 p;
    bool hit;
  } cases[] = {
      {{0, 20}, true},    {{10, 0}, true},    {{5, 5}, true},   {{10.5f, 5}, false},
      {{-0.1f, 5}, false}, {{5, 20.1f}, false}, {{nan, 5}, false}, {{5, nan}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(rect.HitTest(c.p), c.hit) << c.p.x << "," << c.p.y;

  // With a NaN corner nothing is hit, not even x = 10, which lies exactly on the other corner.
  rect.corner2 = CVector2(nan, 0);
  EXPECT_FALSE(rect.HitTest(CVector2(5, 5)));
  EXPECT_FALSE(rect.HitTest(CVector2(10, 5)));
}

}  // namespace
