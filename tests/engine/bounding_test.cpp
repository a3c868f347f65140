/*
 * Checks box and sphere volumes against a camera frustum, line segments and each other, then
 * checks the outlines they hand to a line manager. The fixture builds one frustum with known
 * corners for each test. The frustum and the line manager reach the volumes through global setters
 * rather than arguments, so a test that culls or draws must set them first, and teardown clears
 * both. Most checks are tables of small cases whose coordinates are chosen so that the answer can
 * be worked out by hand.
 */
#include "engine/bounding.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/line_manager.h"

namespace {

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// The camera's frustum at the origin looking along +z: 90 degrees, square, near 1, far 10. Its
// near face spans x, y in [−1, 1] at z = 1, its far face [−10, 10] at z = 10.
C3DFrustum CameraFrustum() {
  D3DXMATRIX view, projection, both, inverse;
  const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 10.0f);
  // Row vectors are used, so the view comes first and the projection second. The inverse of this
  // product then leads from clip space straight back to the world.
  D3DXMatrixMultiply(&both, &view, &projection);
  D3DXMatrixInverse(&inverse, nullptr, &both);
  C3DFrustum f;
  for (int i = 0; i < 8; ++i) {
    // Bit 0 of the index picks the side in x, bit 1 in y and bit 2 in depth. Direct3D's clip depth
    // runs from 0 to 1, not from −1, so corner 0 comes out at (−1, −1, 1) and corner 7 at (10, 10,
    // 10).
    const D3DXVECTOR3 clip((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f);
    D3DXVec3TransformCoord(&f.corners[i], &clip, &inverse);
  }
  // The planes are derived from the corners, so all eight must be filled in first. EXPECT is used
  // because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(f.BuildFromCorners());
  return f;
}

class BoundingTest : public ::testing::Test {
protected:
  void SetUp() override { frustum = CameraFrustum(); }
  // Both pointers are global and refer to the fixture's member or a test's local object. Left in
  // place, they would dangle into the next test.
  void TearDown() override {
    SetCurrentFrustum(nullptr);
    SetBoundingLineManager(nullptr);
  }
  C3DFrustum frustum;
};

void ExpectNear(const D3DXVECTOR3& v, const D3DXVECTOR3& e, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, e.x, tolerance);
  EXPECT_NEAR(v.y, e.y, tolerance);
  EXPECT_NEAR(v.z, e.z, tolerance);
}

TEST_F(BoundingTest, FrustumCornersAndPlanes) {
  ExpectNear(frustum.corners[0], D3DXVECTOR3(-1, -1, 1), 1e-4f);
  ExpectNear(frustum.corners[7], D3DXVECTOR3(10, 10, 10), 1e-3f);
  // Every plane faces inward: the point on the axis half-way lies on the positive side of all.
  const D3DXVECTOR3 middle(0, 0, 5);
  for (const D3DXPLANE& p : frustum.planes) EXPECT_GT(D3DXPlaneDotCoord(&p, &middle), 0.0f);
}

TEST_F(BoundingTest, BoxInFrustum) {
  D3DXMATRIX diagonal;  // a thin bar along (−1, 1, 0) at z = 7 beyond the top-right edge
  {
    // The turn comes first, about the bar's own centre, and the move second. In the other order
    // the bar would swing around the world's origin.
    D3DXMATRIX turn, move;
    D3DXMatrixRotationZ(&turn, 3 * D3DX_PI / 4);
    D3DXMatrixTranslation(&move, 8.5f, 8.5f, 7.0f);
    D3DXMatrixMultiply(&diagonal, &turn, &move);
  }
  const D3DXMATRIX identity = Identity();
  // Half the bar's length, so that its ends lie 3.5 away from the centre in x and in y: about (5,
  // 12, 7) and (12, 5, 7). At z = 7 the frustum reaches to 7. One end is above the top plane only,
  // the other beyond the right plane only, so no single frustum plane has the whole bar outside,
  // although the two never touch.
  const float halfBar = 3.5f * std::sqrt(2.0f);
  struct Case {
    const char* what;
    D3DXVECTOR3 minimum, maximum;
    const D3DXMATRIX* world;
    // When false, the tested bit is cleared and the box must count as inside wherever it lies.
    bool tested;
    bool inside;
  } cases[] = {
      {"small box in the middle", {-0.5f, -0.5f, 4}, {0.5f, 0.5f, 5}, &identity, true, true},
      {"behind the near plane", {-1, -1, -5}, {1, 1, -3}, &identity, true, false},
      {"right of the frustum", {20, -1, 4}, {21, 1, 5}, &identity, true, false},
      {"encloses the whole frustum", {-100, -100, -100}, {100, 100, 100}, &identity, true, true},
      {"bar across, no corner inside", {-50, -0.1f, 5}, {50, 0.1f, 5.1f}, &identity, true, true},
      {"corners outside different planes, no contact", {-halfBar, -0.1f, -0.1f}, {halfBar, 0.1f, 0.1f}, &diagonal,
       true, false},
      {"untested box behind", {-1, -1, -5}, {1, 1, -3}, &identity, false, true},
      {"untested box far away", {500, 500, 500}, {501, 501, 501}, &identity, false, true},
  };
  SetCurrentFrustum(&frustum);
  for (const Case& c : cases) {
    C3DBoundingBox box;
    box.Set(c.minimum, c.maximum, c.world);
    // Only the tested bit changes here; the other flags stay as Set left them.
    box.SetFlags(c.tested ? (box.GetFlags() | C3DBounding::kTested) : (box.GetFlags() & ~C3DBounding::kTested));
    EXPECT_EQ(box.IsInFrustum(), c.inside) << c.what;
  }

  // No frustum: everything is inside.
  SetCurrentFrustum(nullptr);
  // The same box as in the "behind the near plane" case, which was outside while a frustum was
  // current.
  C3DBoundingBox behind;
  behind.Set({-1, -1, -5}, {1, 1, -3}, &identity);
  behind.SetFlags(behind.GetFlags() | C3DBounding::kTested);
  EXPECT_TRUE(behind.IsInFrustum());
}

TEST_F(BoundingTest, BoxSetAndTransform) {
  C3DBoundingBox box;
  EXPECT_EQ(box.GetKind(), C3DBounding::kBox);
  EXPECT_EQ(box.GetFlags(), 6);
  EXPECT_FALSE(box.IsSet());

  const D3DXMATRIX identity = Identity();
  box.Set({0, 0, 0}, {1, 2, 3}, &identity);
  ASSERT_TRUE(box.IsSet());
  // The bits of a corner's index choose minimum or maximum for x, y and z, as with the frustum's
  // corners. Index 5 is binary 101: maximum x, minimum y, maximum z. Index 6 is 110, which gives
  // (0, 2, 3).
  ExpectNear(box.GetWorld().corners[5], D3DXVECTOR3(1, 0, 3));  // c5 = (M.x, m.y, M.z)
  ExpectNear(box.GetWorld().corners[6], D3DXVECTOR3(0, 2, 3));

  const D3DXMATRIX moved = Translation(10, 0, 0);
  box.Transform(&moved);
  ExpectNear(box.GetWorld().corners[5], D3DXVECTOR3(11, 0, 3));
  ExpectNear(box.GetWorld().edges[0][1], D3DXVECTOR3(11, 0, 0));
  box.Transform(nullptr);  // nothing happens
  ExpectNear(box.GetWorld().corners[5], D3DXVECTOR3(11, 0, 3));

  // A matrix that flattens the box: the degenerate planes keep their value, the faces turn invalid.
  const D3DXPLANE before = box.GetWorld().planes[0];
  D3DXMATRIX flat;
  // A zero scale in y puts all corners on one plane. Face 0 lies across z and shrinks to a line,
  // and three points on a line define no plane.
  D3DXMatrixScaling(&flat, 1, 0, 1);
  box.Transform(&flat);
  EXPECT_EQ(box.GetFlags() & C3DBounding::kFacesValid, 0);
  EXPECT_EQ(box.GetWorld().planes[0].c, before.c);

  // Equal corners switch the box off: untested, so inside any frustum.
  C3DBoundingBox point;
  // The bit is set before Set is called, to show that Set itself takes it away.
  point.SetFlags(point.GetFlags() | C3DBounding::kTested);
  point.Set({3, 3, 3}, {3, 3, 3}, &identity);
  EXPECT_FALSE(point.IsSet());
  EXPECT_EQ(point.GetFlags() & (C3DBounding::kTested | C3DBounding::kFacesValid), 0);
  // A current frustum rules out the other reason for being inside, namely that there is none.
  SetCurrentFrustum(&frustum);
  EXPECT_TRUE(point.IsInFrustum());

  // Numbers come from one counter.
  C3DBoundingSphere next;
  // Compared with the volume made just before, because earlier tests have already moved the
  // counter. Another volume constructed between the two would break this check. It also shows that
  // boxes and spheres share the counter.
  EXPECT_EQ(next.GetNumber(), point.GetNumber() + 1);
}

TEST_F(BoundingTest, BoxSegment) {
  const D3DXMATRIX identity = Identity();
  C3DBoundingBox box;
  box.Set({0, 0, 0}, {1, 1, 1}, &identity);
  D3DXVECTOR3 hit, normal;
  // The segment crosses x = 0 and then x = 1. The crossing nearer to its start is the one
  // returned.
  ASSERT_TRUE(box.IntersectSegment(&hit, &normal, {-5, 0.5f, 0.5f}, {5, 0.5f, 0.5f}));
  ExpectNear(hit, D3DXVECTOR3(0, 0.5f, 0.5f));
  // The plane through c2, c6, c4 is x = 0 facing inward; the normal given back is its negation.
  const D3DXPLANE& side = box.GetWorld().planes[2];
  ExpectNear(D3DXVECTOR3(side.a, side.b, side.c), D3DXVECTOR3(1, 0, 0));
  ExpectNear(normal, D3DXVECTOR3(-side.a, -side.b, -side.c));

  // From the other side the nearer face wins.
  ASSERT_TRUE(box.IntersectSegment(&hit, &normal, {5, 0.5f, 0.5f}, {-5, 0.5f, 0.5f}));
  ExpectNear(hit, D3DXVECTOR3(1, 0.5f, 0.5f));
  ExpectNear(normal, D3DXVECTOR3(1, 0, 0));

  // The zero-length segment lies exactly on the face x = 0 and still does not hit. Spheres treat
  // such a segment differently, see SphereSegment.
  struct Miss {
    const char* what;
    D3DXVECTOR3 start, end;
  } misses[] = {
      {"passes beside", {-5, 2, 0.5f}, {5, 2, 0.5f}},
      {"stops short", {-5, 0.5f, 0.5f}, {-1, 0.5f, 0.5f}},
      {"zero length", {0, 0.5f, 0.5f}, {0, 0.5f, 0.5f}},
  };
  for (const Miss& m : misses) EXPECT_FALSE(box.IntersectSegment(&hit, &normal, m.start, m.end)) << m.what;

  D3DXVECTOR3 nearest;
  // The nearest edge is the one along x at y = 1, z = 1. The point's own x of 0.5 falls within it
  // and is kept.
  box.NearestEdgePoint({0.5f, 3, 3}, &nearest);
  ExpectNear(nearest, D3DXVECTOR3(0.5f, 1, 1));
}

TEST_F(BoundingTest, SphereInFrustum) {
  SetCurrentFrustum(&frustum);
  // A sphere is outside once its centre is further behind a plane than its radius. With the near
  // plane at z = 1 and radius 1, a centre at z = −0.5 is 1.5 behind and outside, while z = 0.5 is
  // only 0.5 behind and still reaches in. At z = 13 the centre is 3 beyond the far plane, more
  // than the radius of 2.
  struct Case {
    const char* what;
    float radius;
    D3DXVECTOR3 centre;
    bool inside;
  } cases[] = {
      {"1.5 behind the near plane", 1, {0, 0, 1 - 1.5f}, false},
      {"0.5 behind the near plane", 1, {0, 0, 1 - 0.5f}, true},
      {"in the middle", 1, {0, 0, 5}, true},
      {"beyond the far plane", 2, {0, 0, 13}, false},
      {"switched off by its radius", 0, {0, 0, -50}, true},
  };
  for (const Case& c : cases) {
    C3DBoundingSphere sphere;
    sphere.Set(c.radius, {0, 0, 0});
    sphere.MoveTo(c.centre);
    EXPECT_EQ(sphere.IsInFrustum(), c.inside) << c.what;
  }

  // The radius follows the matrix's scale along x.
  C3DBoundingSphere sphere;
  sphere.Set(2, {1, 0, 0});
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 3, 3, 3);
  sphere.Transform(&scale);
  // A scale of 3 takes the radius from 2 to 6 and the centre from x = 1 to x = 3.
  EXPECT_NEAR(sphere.GetRadius(), 6, 1e-5f);
  ExpectNear(sphere.GetCentre(), D3DXVECTOR3(3, 0, 0));
}

TEST_F(BoundingTest, SphereSegment) {
  C3DBoundingSphere sphere;
  D3DXVECTOR3 hit, normal;
  // A sphere has no radius until Set is called, and until then no segment hits it.
  EXPECT_FALSE(sphere.IntersectSegment(&hit, &normal, {-5, 0, 0}, {5, 0, 0})) << "disabled";
  sphere.Set(1, {0, 0, 0});
  sphere.MoveTo({0, 0, 0});

  // Positions along a segment count from 0 at its start to 1 at its end. "Through" meets the
  // sphere at 0.4 and 0.6 and takes the first. "Starts inside" meets it at −1/3 and 1/3, so only
  // the exit remains. "Fully inside" and "stops short" meet it only outside 0 to 1 and therefore
  // miss.
  struct Case {
    const char* what;
    D3DXVECTOR3 start, end;
    bool hits;
    D3DXVECTOR3 point;
  } cases[] = {
      {"through, nearer point first", {-5, 0, 0}, {5, 0, 0}, true, {-1, 0, 0}},
      {"through from the other side", {5, 0, 0}, {-5, 0, 0}, true, {1, 0, 0}},
      {"starts inside: the exit point", {0, 0, 0}, {0, 3, 0}, true, {0, 1, 0}},
      {"fully inside", {-0.2f, 0, 0}, {0.2f, 0, 0}, false, {}},
      {"misses", {-5, 2, 0}, {5, 2, 0}, false, {}},
      {"stops short", {-5, 0, 0}, {-2, 0, 0}, false, {}},
      {"touches", {-5, 1, 0}, {5, 1, 0}, true, {0, 1, 0}},
      {"a point projects onto the sphere", {0, 0, 4}, {0, 0, 4}, true, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ASSERT stops the test on a wrong answer, so that a point left over from an earlier case is
    // never compared.
    ASSERT_EQ(sphere.IntersectSegment(&hit, &normal, c.start, c.end), c.hits);
    if (!c.hits) continue;
    ExpectNear(hit, c.point);
    ExpectNear(normal, c.point);  // hit − centre, the centre at the origin
  }
}

TEST_F(BoundingTest, VolumesMeet) {
  const D3DXMATRIX identity = Identity();
  C3DBoundingBox a, b, far;
  a.Set({0, 0, 0}, {2, 2, 2}, &identity);
  b.Set({1, 1, 1}, {3, 3, 3}, &identity);
  far.Set({10, 10, 10}, {11, 11, 11}, &identity);
  // The centre of near lies outside box a, whose side is at x = 2, but its surface reaches back to
  // x = 1.5. The surface of away only reaches x = 5. off is never given a radius and so stays
  // disabled.
  C3DBoundingSphere near, away, off;
  near.Set(1, {0, 0, 0});
  near.MoveTo({2.5f, 1, 1});
  away.Set(1, {0, 0, 0});
  away.MoveTo({6, 1, 1});

  EXPECT_TRUE(a.Intersects(&b));
  EXPECT_TRUE(b.Intersects(&a));
  EXPECT_FALSE(a.Intersects(&far));
  EXPECT_FALSE(a.Intersects(nullptr));
  EXPECT_TRUE(a.Intersects(&near));
  EXPECT_FALSE(a.Intersects(&away));
  EXPECT_TRUE(near.Intersects(&a));
  EXPECT_FALSE(away.Intersects(&a));
  EXPECT_FALSE(near.Intersects(&away));  // centres 3.5 apart, radii sum 2
  EXPECT_FALSE(off.Intersects(&a)) << "a disabled sphere meets nothing";
  EXPECT_FALSE(a.Intersects(&off));
  EXPECT_FALSE(near.Intersects(nullptr));

  C3DBoundingSphere touching;
  // The centres are again 3.5 apart, but the radii now add up to 3.6.
  touching.Set(2.6f, {0, 0, 0});
  touching.MoveTo({6, 1, 1});
  EXPECT_TRUE(near.Intersects(&touching));
}

TEST_F(BoundingTest, PointInPolygon) {
  // The corners must follow the outline in order. Seen from a point inside, the four sides then
  // span angles that add up to 2π; from beside the quad or above it they add up to less.
  const D3DXVECTOR3 quad[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  struct Case {
    D3DXVECTOR3 point;
    bool inside;
  } cases[] = {
      {{0.5f, 0.5f, 0}, true},
      {{1.5f, 0.5f, 0}, false},
      {{0.5f, 0, 0}, true},  // on an edge: π on that edge
      {{0.5f, 0.5f, 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPointInPolygon(c.point, quad, 4), c.inside) << c.point.x;
  // The point is a corner of the quad, but with a count of zero there is no polygon to be in.
  EXPECT_FALSE(IsPointInPolygon({0, 0, 0}, quad, 0));

  D3DXPLANE plane;
  D3DXPlaneFromPoints(&plane, &quad[0], &quad[1], &quad[2]);
  // The quad lies in z = 0. The first segment crosses that plane within the quad and the second
  // crosses it at x = 2, outside. The third has both ends on the same side and never crosses it.
  const D3DXVECTOR3 through[2] = {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}};
  const D3DXVECTOR3 beside[2] = {{2, 0.5f, -1}, {2, 0.5f, 1}};
  const D3DXVECTOR3 oneSide[2] = {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 2}};
  EXPECT_TRUE(IntersectSegmentQuad(through, quad, plane));
  EXPECT_FALSE(IntersectSegmentQuad(beside, quad, plane));
  EXPECT_FALSE(IntersectSegmentQuad(oneSide, quad, plane));
}

TEST_F(BoundingTest, OutlinesGoToTheLineManager) {
  const D3DXMATRIX identity = Identity();
  C3DBoundingBox box;
  box.Set({0, 0, 0}, {1, 1, 1}, &identity);
  box.SetFlags(box.GetFlags() | C3DBounding::kTested);
  C3DBoundingSphere sphere;
  sphere.Set(2, {0, 0, 0});
  sphere.MoveTo({1, 2, 3});

  C3DLineManager lines;
  // The last one wraps the same box but passes false, so it must add nothing even when a manager
  // is set.
  C3DBoundingRenderObject boxOutline(&box, true), sphereOutline(&sphere, true), off(&box, false);
  EXPECT_EQ(boxOutline.FrameMove(nullptr, 0), S_OK);  // no manager set: nothing drawn
  EXPECT_EQ(lines.GetActiveLines(), 0u);

  SetBoundingLineManager(&lines);
  EXPECT_EQ(off.FrameMove(nullptr, 0), S_OK);
  EXPECT_EQ(lines.GetActiveLines(), 0u);
  EXPECT_EQ(boxOutline.FrameMove(nullptr, 0), S_OK);
  EXPECT_EQ(sphereOutline.FrameMove(nullptr, 0), S_OK);
  // Six faces with four lines each, so each of the box's twelve edges is entered twice. The sphere
  // adds no lines, only one sphere entry.
  ASSERT_EQ(lines.GetActiveLines(), 24u);
  ASSERT_EQ(lines.GetActiveSpheres(), 1u);
  const C3DLineEntry& first = lines.GetLines()[0];
  EXPECT_EQ(first.colour, 0xFFFF00u);  // faces valid
  EXPECT_TRUE(first.oneFrame);
  // The first line runs from c0 at (0, 0, 0) to c2 at (0, 1, 0), which is why its end has y = 1.
  EXPECT_EQ(first.start[0], 0.0f);  // face 0 runs c0, c2, c3, c1
  EXPECT_EQ(first.end[1], 1.0f);
  const C3DSphereEntry& s = lines.GetSpheres()[0];
  EXPECT_EQ(s.colour, 0x4BFFFF00u);  // bit 2 stays from construction
  EXPECT_EQ(s.radius, 2.0f);
  EXPECT_EQ(s.centre[2], 3.0f);

  lines.FrameMove();  // one frame only
  EXPECT_EQ(lines.GetActiveLines(), 0u);
  EXPECT_EQ(lines.GetActiveSpheres(), 0u);
}

}  // namespace
