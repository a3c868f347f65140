/*
 * Drives a camera through its animations and updates and compares the results with geometry worked
 * out by hand. Animate advances a running move, turn or orientation blend, while Update turns the
 * camera's state into a view matrix and a billboard matrix. ProjectAndUpdate also yields the
 * frustum, and FrameMove publishes the matrices. Settings and results pass through one shared set
 * of view globals, so the fixture resets them before and after each test. The tests write the
 * camera's animation fields directly and then call these methods.
 */
#include "engine/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kTol = 1e-4f;

void ExpectNear(const D3DXVECTOR3& v, float x, float y, float z, float tol = kTol) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

class CameraTest : public ::testing::Test {
protected:
  void SetUp() override { GetViewGlobals() = C3DViewGlobals(); }
  void TearDown() override { GetViewGlobals() = C3DViewGlobals(); }
};

TEST_F(CameraTest, BackOffViewsFromBehindTheEye) {
  C3DCamera camera;
  camera.m_backOff = 2.0f;
  ASSERT_EQ(camera.Update(nullptr), S_OK);
  // A view from (0, 0, −2) looking along +z moves the origin to z = 2 in view space.
  D3DXVECTOR3 origin(0, 0, 0), viewed;
  D3DXVec3TransformCoord(&viewed, &origin, &camera.m_view);
  ExpectNear(viewed, 0, 0, 2);
  D3DXVECTOR3 from(0, 0, -2);
  D3DXVec3TransformCoord(&viewed, &from, &camera.m_view);
  ExpectNear(viewed, 0, 0, 0);
  D3DXVECTOR3 back;
  camera.GetBackOffPoint(&back);
  ExpectNear(back, 0, 0, -2);
  camera.GetBackOffPointAt(&back, 5.0f);
  ExpectNear(back, 0, 0, -5);
  // The published eye stays at the camera's own position; backing off affects only the view matrix
  // and the back-off points.
  ExpectNear(GetViewGlobals().eye, 0, 0, 0);
}

TEST_F(CameraTest, TurnStepsAndFinishes) {
  C3DCamera camera;
  camera.m_turnBaseDirection = D3DXVECTOR3(0, 0, 1);
  camera.m_turnAngle = D3DX_PI / 2;
  camera.m_turnDuration = 1.0f;
  camera.m_distance = 2.0f;
  camera.m_flags = C3DCamera::kTurnRunning;
  // Half of the one-second duration has passed, so the direction has turned by half of π/2.
  EXPECT_TRUE(camera.Animate(nullptr, 0.5f));
  const float h = std::sqrt(0.5f);
  ExpectNear(camera.m_direction, h, 0, h);  // the row vector (0, 0, 1) times R(π/4)
  EXPECT_EQ(camera.m_flags & C3DCamera::kMoveOrTurnFinished, 0u);
  EXPECT_TRUE(camera.Animate(nullptr, 0.5f));
  ExpectNear(camera.m_direction, 1, 0, 0);
  // The target is the eye plus the direction times the distance: the origin plus (1, 0, 0) times
  // 2.
  ExpectNear(camera.m_target, 2, 0, 0);
  // The whole flag word is compared, which also proves that the running bit is gone.
  EXPECT_EQ(camera.m_flags, static_cast<std::uint32_t>(C3DCamera::kMoveOrTurnFinished));
  EXPECT_FALSE(camera.Animate(nullptr, 0.5f)) << "nothing runs any more";
}

TEST_F(CameraTest, MoveReachesTheFinalEye) {
  C3DCamera camera;
  camera.m_moveStart = D3DXVECTOR3(0, 0, 0);
  camera.m_moveDirection = D3DXVECTOR3(1, 0, 0);
  camera.m_moveLength = 4.0f;
  // Agrees with start plus direction times length, so the last step does not jump.
  camera.m_finalEye = D3DXVECTOR3(4, 0, 0);
  camera.m_moveDuration = 2.0f;
  camera.m_distance = 1.0f;
  camera.m_flags = C3DCamera::kMoveRunning;
  EXPECT_TRUE(camera.Animate(nullptr, 0.5f));
  // After 0.5 s of 2 s a quarter of the length 4 is covered. The target moves along, one unit
  // ahead of the eye in z.
  ExpectNear(camera.m_eye, 1, 0, 0);
  ExpectNear(camera.m_target, 1, 0, 1);
  // The total is now 2.5 s, past the end. The eye must stop at x = 4 and not run on to 5.
  EXPECT_TRUE(camera.Animate(nullptr, 2.0f));
  ExpectNear(camera.m_eye, 4, 0, 0);
  EXPECT_EQ(camera.m_flags, static_cast<std::uint32_t>(C3DCamera::kMoveOrTurnFinished));
}

TEST_F(CameraTest, OrientationBlendEndsOnlyPastItsDuration) {
  C3DCamera camera;
  // The scalar part comes first, so this is no rotation at all. The end value holds the cosine and
  // sine of half the angle, which for a quarter turn are both √½.
  camera.m_orientationStart = CQuaternion(1, 0, 0, 0);
  const float h = std::sqrt(0.5f);
  camera.m_orientationEnd = CQuaternion(h, 0, h, 0);  // a quarter turn about y
  camera.m_orientationDuration = 1.0f;
  camera.m_baseDirection = D3DXVECTOR3(0, 0, 1);
  camera.m_distance = 1.0f;
  camera.m_flags = C3DCamera::kOrientationRunning;
  // The turn in TurnStepsAndFinishes does finish when its time is exactly used up. The blend needs
  // a little more, which the next step of 0.01 s supplies.
  EXPECT_TRUE(camera.Animate(nullptr, 1.0f));
  EXPECT_EQ(camera.m_flags & C3DCamera::kOrientationRunning, static_cast<std::uint32_t>(C3DCamera::kOrientationRunning))
      << "an elapsed time equal to the duration does not finish the blend";
  EXPECT_TRUE(camera.Animate(nullptr, 0.01f));
  EXPECT_EQ(camera.m_flags, static_cast<std::uint32_t>(C3DCamera::kOrientationFinished));
  // The elapsed time goes back to zero for the next blend, while the end orientation stays in
  // effect.
  EXPECT_EQ(camera.m_orientationElapsed, 0.0f);
  EXPECT_NEAR(camera.m_orientation.y, h, kTol);
}

TEST_F(CameraTest, OrientationTurnsTheDirectionDuringUpdate) {
  C3DCamera camera;
  camera.m_baseDirection = D3DXVECTOR3(0, 0, 1);
  camera.m_distance = 3.0f;
  const float h = std::sqrt(0.5f);
  camera.m_orientation = CQuaternion(h, 0, h, 0);
  camera.m_flags = C3DCamera::kOrientationRunning;
  ASSERT_EQ(camera.Update(nullptr), S_OK);
  // A quarter turn about y takes +z to ±x; the target follows at the distance.
  EXPECT_NEAR(std::fabs(camera.m_direction.x), 1.0f, kTol);
  EXPECT_NEAR(camera.m_direction.z, 0.0f, kTol);
  ExpectNear(camera.m_target, camera.m_direction.x * 3, 0, 0);
}

TEST_F(CameraTest, FrustumPlanesOfAKnownCamera) {
  C3DViewGlobals& g = GetViewGlobals();
  // With 90 degrees and a square view, the half width at any depth equals that depth, which gives
  // whole-number corners. These values must be in the globals before ProjectAndUpdate runs.
  g.fieldOfView = D3DX_PI / 2;
  g.aspectRatio = 1.0f;
  g.nearPlane = 1.0f;
  g.farPlane = 10.0f;
  C3DCamera camera;
  camera.SetEyePosition(D3DXVECTOR3(0, 0, 0));
  ASSERT_EQ(camera.ProjectAndUpdate(nullptr), S_OK);
  const C3DFrustum& f = camera.m_frustum;
  ExpectNear(f.corners[0], -1, -1, 1);
  ExpectNear(f.corners[7], 10, 10, 10, 1e-3f);
  const float h = std::sqrt(0.5f);
  // Inward normals: near z ≥ 1, far z ≤ 10, left x ≥ −z, right x ≤ z, top y ≤ z, bottom y ≥ −z.
  const struct {
    float a, b, c, d;
  } expected[6] = {{0, 0, 1, -1}, {0, 0, -1, 10}, {h, 0, h, 0}, {-h, 0, h, 0}, {0, -h, h, 0}, {0, h, h, 0}};
  // The normals have unit length, hence √½ in the slanted planes. For the point (0, 0, 5) the near
  // plane gives 5 − 1 = 4, its distance inward.
  for (int i = 0; i < 6; ++i) {
    const D3DXPLANE& p = f.planes[i];
    EXPECT_NEAR(p.a, expected[i].a, 1e-3f) << "plane " << i;
    EXPECT_NEAR(p.b, expected[i].b, 1e-3f) << "plane " << i;
    EXPECT_NEAR(p.c, expected[i].c, 1e-3f) << "plane " << i;
    EXPECT_NEAR(p.d, expected[i].d, 1e-2f) << "plane " << i;
  }
}

TEST_F(CameraTest, BillboardFacesTheViewerAndKeepsItsLastHeadingStraightDown) {
  C3DCamera camera;
  camera.m_target = D3DXVECTOR3(1, 0, 0);
  ASSERT_EQ(camera.Update(nullptr), S_OK);
  // Yaw is measured from +x, whereas the billboard for that heading is turned by π/2 about y.
  EXPECT_NEAR(camera.m_yaw, 0.0f, kTol);
  D3DXMATRIX expected;
  D3DXMatrixRotationY(&expected, D3DX_PI / 2);
  // A copy, because the next Update may write to the globals again.
  const D3DXMATRIX eastward = GetViewGlobals().billboard;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(eastward.m[r][c], expected.m[r][c], kTol);

  camera.m_target = D3DXVECTOR3(0, -1, 0);
  // The view now runs along y, so an up vector along y would be parallel to it and leave the view
  // matrix undefined.
  camera.m_up = D3DXVECTOR3(0, 0, 1);
  ASSERT_EQ(camera.Update(nullptr), S_OK);
  // Looking straight down has no heading. The old matrix is kept untouched, so the comparison can
  // be exact.
  EXPECT_EQ(GetViewGlobals().billboard, eastward);
  EXPECT_FALSE(std::isnan(camera.m_yaw));

  // A level view the other way shows that the heading is followed again after being held.
  camera.m_target = D3DXVECTOR3(-1, 0, 0);
  camera.m_up = D3DXVECTOR3(0, 1, 0);
  ASSERT_EQ(camera.Update(nullptr), S_OK);
  D3DXMatrixRotationY(&expected, -D3DX_PI / 2);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(GetViewGlobals().billboard.m[r][c], expected.m[r][c], kTol);
}

TEST_F(CameraTest, FrameMoveCopiesTheMatrices) {
  C3DCamera camera;
  camera.SetEyePosition(D3DXVECTOR3(1, 2, 3));
  camera.m_target = D3DXVECTOR3(1, 2, 4);
  camera.SetProjection(nullptr);
  ASSERT_EQ(camera.FrameMove(nullptr, 0.0f), S_OK);
  const C3DViewGlobals& g = GetViewGlobals();
  EXPECT_EQ(g.view, camera.m_view);
  EXPECT_EQ(g.projection, camera.m_projection);
  D3DXMATRIX product;
  // No world matrix is set in this test, so the combined matrix comes down to view times
  // projection.
  D3DXMatrixMultiply(&product, &camera.m_view, &camera.m_projection);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(g.worldViewProjection.m[r][c], product.m[r][c], kTol);
  ExpectNear(g.eye, 1, 2, 3);
  D3DXVECTOR3 side;
  camera.GetSideVector(&side);
  // Up crossed with the viewing direction: (0, 1, 0) × (0, 0, 1) = (1, 0, 0).
  ExpectNear(side, 1, 0, 0);
}

}  // namespace
