/*
 * Checks the matrix, vector and plane functions against results worked out by hand or from the
 * formulas. Vectors are rows multiplied from the left, so a translation sits in the fourth row and
 * in a product the left matrix acts first; the expected arrays and the order of the factors depend
 * on this. The tests share only a helper that compares matrices element by element, and each
 * builds its own inputs. Where a function must leave its output alone, the output is first given a
 * known value, so that a stray write shows.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3dx/d3dx8math.h"

namespace {

void ExpectMatrixNear(const D3DXMATRIX& actual, const float (&expected)[4][4], float tolerance) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected[r][c], tolerance) << "at " << r << "," << c;
  }
}

TEST(D3DXMath, LookAtLHBuildsTheViewBasisFromTheFormulas) {
  const D3DXVECTOR3 eye(0, 0, -2), at(0, 0, 1), up(0, 1, 0);
  D3DXMATRIX view;
  ASSERT_EQ(D3DXMatrixLookAtLH(&view, &eye, &at, &up), &view);
  // z = normalize(at − eye) = (0, 0, 1); x = normalize(up × z) = (1, 0, 0); y = z × x = (0, 1, 0);
  // the last row is (−x·eye, −y·eye, −z·eye) = (0, 0, 2).
  const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 1}};
  ExpectMatrixNear(view, expected, 1e-6f);

  // An eye off the axis: the eye maps to the origin and the target onto +z.
  const D3DXVECTOR3 eye2(3, 2, -5), at2(-1, 0, 4);
  D3DXMatrixLookAtLH(&view, &eye2, &at2, &up);
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, &eye2, &view);
  EXPECT_NEAR(D3DXVec3Length(&p), 0.0f, 1e-5f);
  D3DXVec3TransformCoord(&p, &at2, &view);
  EXPECT_NEAR(p.x, 0.0f, 1e-5f);
  EXPECT_NEAR(p.y, 0.0f, 1e-5f);
  const D3DXVECTOR3 reach = at2 - eye2;
  // A view matrix only turns and moves, so distances hold: at2 - eye2 = (-4, -2, 9) has length
  // sqrt(101), about 10.05, and that is the target's depth.
  EXPECT_NEAR(p.z, D3DXVec3Length(&reach), 1e-4f);
}

TEST(D3DXMath, PerspectiveFovLHMapsNearToZeroAndFarToOne) {
  D3DXMATRIX projection;
  const float fov = D3DX_PI / 4, aspect = 4.0f / 3.0f, zn = 0.1f, zf = 100.0f;
  D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, zn, zf);
  // cot(fov / 2) is about 2.414; divided by the aspect it gives about 1.811 for x. The 1 in the
  // third row copies z into w.
  const double yScale = 1.0 / std::tan(fov / 2.0);
  const float expected[4][4] = {{static_cast<float>(yScale / aspect), 0, 0, 0},
                                {0, static_cast<float>(yScale), 0, 0},
                                {0, 0, static_cast<float>(zf / (zf - zn)), 1},
                                {0, 0, static_cast<float>(-zn * zf / (zf - zn)), 0}};
  ExpectMatrixNear(projection, expected, 1e-5f);
  D3DXVECTOR3 p;
  D3DXVECTOR3 nearPoint(0, 0, zn), farPoint(0, 0, zf);
  // The transform divides by w, which here is the point's own z; without that division the far
  // point would give 100 instead of 1.
  EXPECT_NEAR(D3DXVec3TransformCoord(&p, &nearPoint, &projection)->z, 0.0f, 1e-5f);
  EXPECT_NEAR(D3DXVec3TransformCoord(&p, &farPoint, &projection)->z, 1.0f, 1e-5f);
}

TEST(D3DXMath, InverseTimesMatrixIsTheIdentity) {
  D3DXMATRIX rx, ry, rz, s, t;
  D3DXMatrixRotationX(&rx, 0.7f);
  D3DXMatrixRotationY(&ry, -1.3f);
  D3DXMatrixRotationZ(&rz, 2.9f);
  D3DXMatrixScaling(&s, 2.0f, 0.5f, 3.0f);
  D3DXMatrixTranslation(&t, 10.0f, -4.0f, 250.0f);
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(5, 3, -20), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 4.0f / 3.0f, 1.0f, 1000.0f);
  // The single kinds come first, then products; view * projection has a last column other than (0,
  // 0, 0, 1), so an inverse made only for affine matrices would fail.
  const D3DXMATRIX cases[] = {rx, ry, rz, s, t, s * rx * t, rz * ry * rx * t, t * s * ry, view * projection};
  for (const D3DXMATRIX& m : cases) {
    D3DXMATRIX inverse;
    float determinant = 0;
    ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &m), nullptr);
    EXPECT_NEAR(determinant, D3DXMatrixDeterminant(&m), 1e-4f * std::fabs(determinant));
    const D3DXMATRIX product = inverse * m;
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    ExpectMatrixNear(product, identity, 1e-5f);
  }
  // The scaling's determinant is the product of its factors.
  float determinant = 0;
  D3DXMATRIX inverse;
  D3DXMatrixInverse(&inverse, &determinant, &s);
  EXPECT_NEAR(determinant, 3.0f, 1e-6f);
}

TEST(D3DXMath, SingularMatrixHasNoInverseAndLeavesTheOutputAlone) {
  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1.0f, 0.0f, 1.0f);
  D3DXMATRIX out;
  D3DXMatrixTranslation(&out, 1, 2, 3);
  const D3DXMATRIX before = out;
  // Neither 0 nor 1, so the test sees that the determinant is written even though the matrix is
  // not.
  float determinant = 7.0f;
  EXPECT_EQ(D3DXMatrixInverse(&out, &determinant, &flat), nullptr);
  EXPECT_EQ(determinant, 0.0f);
  EXPECT_TRUE(out == before);
}

TEST(D3DXMath, MultiplyAppliesTheLeftMatrixFirstAndMayAlias) {
  D3DXMATRIX s, t;
  D3DXMatrixScaling(&s, 2, 2, 2);
  D3DXMatrixTranslation(&t, 1, 0, 0);
  D3DXMATRIX m = s;
  // The output is also the left factor, so the result must not be written over elements still to
  // be read. (1,1,1) scales to (2,2,2) and moves to (3,2,2); the other order would give (4,2,2).
  D3DXMatrixMultiply(&m, &m, &t);  // scale, then move
  const D3DXVECTOR3 one(1, 1, 1);
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, &one, &m);
  EXPECT_EQ(p, D3DXVECTOR3(3, 2, 2));
  D3DXVec3TransformNormal(&p, &one, &m);  // directions ignore the move
  EXPECT_EQ(p, D3DXVECTOR3(2, 2, 2));
  D3DXMATRIX tr;
  D3DXMatrixTranspose(&tr, &t);
  EXPECT_EQ(tr._14, 1.0f);
  EXPECT_EQ(tr._41, 0.0f);
}

TEST(D3DXMath, RotationsTurnClockwiseLookingTowardsTheOrigin) {
  struct Case {
    D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
    D3DXVECTOR3 from, to;
  } cases[] = {
      {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
      {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
      {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    c.rotate(&m, D3DX_PI / 2);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &c.from, &m);
    EXPECT_NEAR(p.x, c.to.x, 1e-6f);
    EXPECT_NEAR(p.y, c.to.y, 1e-6f);
    EXPECT_NEAR(p.z, c.to.z, 1e-6f);
  }
}

TEST(D3DXMath, NormalizeKeepsZeroAndMakesUnitLength) {
  D3DXVECTOR3 v(3, 0, 4);
  D3DXVec3Normalize(&v, &v);
  EXPECT_NEAR(v.x, 0.6f, 1e-6f);
  EXPECT_NEAR(v.z, 0.8f, 1e-6f);
  D3DXVECTOR3 zero;
  D3DXVec3Normalize(&zero, &zero);
  EXPECT_EQ(zero, D3DXVECTOR3(0, 0, 0));
}

TEST(D3DXMath, PlaneFromPointsAndIntersection) {
  const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  D3DXPLANE plane;
  // (b − a) × (c − a) = (1,0,0) × (0,1,0) = (0,0,1), so the order of the points sets the side the
  // normal faces.
  D3DXPlaneFromPoints(&plane, &a, &b, &c);
  EXPECT_FLOAT_EQ(plane.a, 0.0f);
  EXPECT_FLOAT_EQ(plane.b, 0.0f);
  EXPECT_FLOAT_EQ(plane.c, 1.0f);
  EXPECT_FLOAT_EQ(plane.d, 0.0f);

  // A plane off the origin: z = 2, from points in clockwise order seen from +z.
  const D3DXVECTOR3 p1(0, 0, 2), p2(0, 1, 2), p3(1, 0, 2);
  D3DXPlaneFromPoints(&plane, &p1, &p2, &p3);
  EXPECT_FLOAT_EQ(plane.c, -1.0f);
  EXPECT_FLOAT_EQ(plane.d, 2.0f);

  D3DXVECTOR3 hit;
  const D3DXVECTOR3 s(1, 1, -3), e(1, 1, 5);
  // The plane gives 5 at s and -3 at e; the crossing lies 5/8 of the way, at z = -3 + 8 * 5/8 = 2.
  ASSERT_NE(D3DXPlaneIntersectLine(&hit, &plane, &s, &e), nullptr);
  EXPECT_EQ(hit, D3DXVECTOR3(1, 1, 2));

  const D3DXVECTOR3 q1(0, 0, 7), q2(5, 3, 7);  // parallel to the plane
  hit = D3DXVECTOR3(9, 9, 9);
  EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &plane, &q1, &q2), nullptr);
  EXPECT_EQ(hit, D3DXVECTOR3(9, 9, 9));

  const D3DXPLANE raw(0, 3, 4, 10);
  D3DXPLANE unit;
  // The normal (0,3,4) has length 5, and d is divided with it: 10 / 5 = 2.
  D3DXPlaneNormalize(&unit, &raw);
  EXPECT_FLOAT_EQ(unit.b, 0.6f);
  EXPECT_FLOAT_EQ(unit.c, 0.8f);
  EXPECT_FLOAT_EQ(unit.d, 2.0f);
}

}  // namespace
