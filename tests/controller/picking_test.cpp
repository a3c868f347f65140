// The pick ray, the hit pixel and the highlight frame's strip.
#include "controller/picking.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPickPi = 3.14159265358979f;

TEST(PickingTest, RayThroughKnownMatrices) {
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(1, 2, 3), at(1, 2, 4), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // A field of view of 90 degrees with aspect 1 makes the half-width at depth 1 equal to 1. The
  // camera looks along +z without turning, so the ray's x and y are simply the pixel's position on
  // a scale from -1 to 1.
  D3DXMatrixPerspectiveFovLH(&projection, kPickPi / 2, 1.0f, 0.1f, 100.0f);
  CVector3 direction, origin;
  ASSERT_TRUE(ComputePickRay(400, 300, 800, 600, projection, view, &direction, &origin));
  EXPECT_NEAR(origin.x, 1, 1e-5);
  EXPECT_NEAR(origin.y, 2, 1e-5);
  EXPECT_NEAR(origin.z, 3, 1e-5);
  EXPECT_NEAR(direction.x, 0, 1e-5);
  EXPECT_NEAR(direction.y, 0, 1e-5);
  EXPECT_NEAR(direction.z, 1, 1e-5);
  // Three quarters across and a quarter down: not normalised.
  ASSERT_TRUE(ComputePickRay(600, 150, 800, 600, projection, view, &direction, &origin));
  // Pixel 600 of 800 gives 2 * 600 / 800 - 1 = 0.5, and row 150 of 600 gives 1 - 2 * 150 / 600 =
  // 0.5, because rows count downwards. The z part stays 1, so the length is above 1.
  EXPECT_NEAR(direction.x, 0.5f, 1e-5);
  EXPECT_NEAR(direction.y, 0.5f, 1e-5);
  EXPECT_NEAR(direction.z, 1, 1e-5);
  // The first column and row and anything outside the back buffer give no ray.
  const int refused[][2] = {{0, 300}, {400, 0}, {800, 300}, {400, 600}, {-1, 300}, {900, 300}};
  for (const auto& p : refused) EXPECT_FALSE(ComputePickRay(p[0], p[1], 800, 600, projection, view, &direction, &origin));
}

TEST(PickingTest, HitPointToPixel) {
  const CVector3 corners[4] = {{0, 1, 0}, {2, 1, 0}, {0, 0, 0}, {2, 0, 0}};
  struct Case {
    CVector3 hit;
    float u, v;
    int px, py;
  };
  // u runs from the x = 2 edge towards x = 0, and v upwards from the bottom. For x 1.5 and y 0.25,
  // u = (2 - 1.5) / 2 = 0.25 and v = 0.25, so the pixel is 0.25 * 800 = 200 across and (1 - 0.25)
  // * 600 = 450 down. The second row reaches 800, 600, one past the last pixel index.
  const Case cases[] = {{{1.5f, 0.25f, 0}, 0.25f, 0.25f, 200, 450},
                        {{0, 0, 0}, 1.0f, 0.0f, 800, 600},
                        {{2, 1, 0}, 0.0f, 1.0f, 0, 0},
                        {{1, 0.5f, 0}, 0.5f, 0.5f, 400, 300}};
  for (const Case& c : cases) {
    float u = -1, v = -1;
    QuadHitUV(corners, c.hit, &u, &v);
    EXPECT_NEAR(u, c.u, 1e-6);
    EXPECT_NEAR(v, c.v, 1e-6);
    int x = -1, y = -1;
    QuadHitPixel(u, v, 800, 600, &x, &y);
    EXPECT_EQ(x, c.px);
    EXPECT_EQ(y, c.py);
  }
  // A quad of width 0 reads the left edge instead of dividing.
  const CVector3 flat[4] = {{0, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
  // Starting at -1 shows that the flat quad really writes u = 0 and does not leave it alone.
  float u = -1, v = -1;
  QuadHitUV(flat, CVector3(0, 0.5f, 0), &u, &v);
  EXPECT_EQ(u, 0.0f);
  EXPECT_NEAR(v, 0.5f, 1e-6);
}

TEST(PickingTest, HighlightStripOfAKnownQuad) {
  const CVector3 corners[4] = {{0, 1, 0}, {2, 1, 0}, {0, 0, 0}, {2, 0, 0}};
  const CVector3 facing(0, 0, -1);
  // The viewer stands 0.5 in front of the centre, near enough for scale 1, so the offsets below
  // apply unscaled.
  const auto strip = BuildHighlightFrame(corners, facing, CVector3(1, 0.5f, -0.5f));
  const float uv[10][2] = {{0.5f, 0.5f}, {1, 0}, {0.5f, 0.5f}, {1, 1}, {0.5f, 0.5f},
                           {0, 1},       {0.5f, 0.5f}, {0, 0}, {0.5f, 0.5f}, {1, 0}};
  // Vertices come in pairs, the inner one at an even index and the outer one after it, going round
  // corners 3, 1, 0, 2 and back to 3 to close the frame.
  const int corner[10] = {3, 3, 1, 1, 0, 0, 2, 2, 3, 3};
  const CVector3 centre(1, 0.5f, 0);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(strip[i].tu, uv[i][0]) << i;
    EXPECT_EQ(strip[i].tv, uv[i][1]) << i;
    EXPECT_EQ(strip[i].diffuse, 0x00FFFFFFu);
    EXPECT_EQ(strip[i].normal, facing);
    // The strip is lifted 0.004 along the facing normal, towards the viewer.
    EXPECT_NEAR(strip[i].position.z, -0.004f, 1e-6) << i;
    // Outer vertices lie 0.01 beyond their corner, inner ones 0.03 inside (scale 1 here).
    const CVector3 d = corners[corner[i]] - centre;
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    const CVector3 p = strip[i].position - centre;
    const float radius = std::sqrt(p.x * p.x + p.y * p.y);
    // Each corner is sqrt(1 + 0.25) = 1.118 from the centre, so outer vertices lie at 1.128 and
    // inner ones at 1.088.
    EXPECT_NEAR(radius, length + (i % 2 == 1 ? 0.01f : -0.03f), 1e-5) << i;
  }
  EXPECT_EQ(strip[0].position, strip[8].position);
  EXPECT_EQ(strip[1].position, strip[9].position);
}

TEST(PickingTest, HighlightScaleAndRebuild) {
  const CVector3 centre(0, 0, 0);
  EXPECT_EQ(HighlightScale(CVector3(0.5f, 3, 0), centre), 1.0f);  // height does not count
  EXPECT_EQ(HighlightScale(CVector3(4, 0, 0), centre), 3.0f);
  EXPECT_EQ(HighlightScale(CVector3(0, 0, 8), centre), 5.0f);
  // Distances 8 and 30 both give 5, so the scale has stopped growing by then; near the quad it
  // does not fall below 1.
  EXPECT_EQ(HighlightScale(CVector3(0, 0, 30), centre), 5.0f);
  // A height change of 5 is ignored and the small ground move keeps the strip, while 0.25 along x
  // is enough to rebuild it.
  EXPECT_FALSE(HighlightNeedsRebuild(CVector3(0, 0, 0), CVector3(0.2f, 5, 0.1f)));
  EXPECT_TRUE(HighlightNeedsRebuild(CVector3(0, 0, 0), CVector3(0.25f, 0, 0)));
}

}  // namespace
