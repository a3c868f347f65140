/*
 * Checks the geometry helpers, from vectors, headings and matrices to planes, polygons, spheres
 * and Bezier paths. Where a result can be had another way, the tests compute it that way: matrices
 * are compared with a plain double-precision product, curve points with De Casteljau's
 * construction. The other expectations are small numbers that can be worked by hand. Output
 * parameters are often preset to odd values such as 7, 9 or 99, so that a written result can be
 * told from one left alone. Several cases sit exactly on a tolerance or boundary and fix which
 * side it belongs to.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "core/quaternion.h"

namespace {

using Mat3d = std::array<std::array<double, 3>, 3>;

// Compares each component on its own, so the tolerance holds per axis and is not a distance.
void ExpectNear(const CVector3& actual, const CVector3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(Geometry, SafeSqrtAndNormalizeGuardTinyLengths) {
  struct {
    float in;
    float out;
  } cases[] = {
      {0.00001f, std::sqrt(0.00001f)},  // the guard itself passes
      {0.0000099f, 0.0f},
      {0.0f, 0.0f},
      {-4.0f, 0.0f},
      {4.0f, 2.0f},
  };
  // Exact comparison, because the cases sit on both sides of the 0.00001 guard. Anything below it
  // gives 0, negative input included, so no NaN comes out.
  for (const auto& c : cases) EXPECT_EQ(SafeSqrt(c.in), c.out) << c.in;

  CVector3 tiny(0.001f, 0.001f, 0.001f);
  // The squared length is 3 × 0.000001 = 0.000003, below the guard, so the length is 0 although no
  // component is.
  EXPECT_EQ(GetLength(tiny), 0.0f);
  // Normalize changes its argument and also returns the result. A vector too short to measure
  // becomes zero instead of being divided by its length, which is why both are checked.
  const CVector3 normalizedTiny = Normalize(tiny);
  EXPECT_TRUE(tiny.IsZero());
  EXPECT_TRUE(normalizedTiny.IsZero());

  // The length is 5, so the components become 3/5 and -4/5.
  CVector3 v(3.0f, 0.0f, -4.0f);
  const CVector3 copy = Normalize(v);
  ExpectNear(v, CVector3(0.6f, 0.0f, -0.8f));
  EXPECT_EQ(copy, v);
  EXPECT_NEAR(GetLength(v), 1.0f, 1e-6f);
}

TEST(Geometry, VectorBasics) {
  CVector3 v(1.0f, 2.0f, 3.0f);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[2], 3.0f);
  EXPECT_EQ(v[7], 3.0f);  // every other index is z
  v[-1] = 9.0f;
  EXPECT_EQ(v.z, 9.0f);

  EXPECT_EQ(2.0f * CVector3(1, 2, 3), CVector3(1, 2, 3) * 2.0f);
  EXPECT_EQ(CrossProduct(CVector3(1, 0, 0), CVector3(0, 1, 0)), CVector3(0, 0, 1));
  EXPECT_EQ(CVector3(1, -2, 0).Negate(), CVector3(-1, 2, -0.0f));
  // IsZero has no tolerance, unlike GetLength: the tiny vector above has length 0 without being
  // zero itself until Normalize clears it.
  EXPECT_FALSE(CVector3(0, 0, 1e-30f).IsZero());

  // The differences are 3, 4 and 0, so the distance is 5 in space as well as in the XY plane.
  const CVector3 a(1, 2, 3), b(4, 6, 3);
  EXPECT_EQ(GetDistance(a, b), 5.0f);
  EXPECT_EQ(a.GetDistance(b), 5.0f);
  EXPECT_EQ(GetDistanceSquared(a, b), 25.0f);
  EXPECT_EQ(GetDistanceXY(a, b), 5.0f);
  // Differences of 3 in x and 4 in z give 5; the height of 100 must not count.
  EXPECT_EQ(GetDistanceXZ(a, CVector3(4, 100, 7)), 5.0f);
  EXPECT_EQ(GetDistanceSquared2D(0, 0, 3, 4), 25.0f);
  EXPECT_EQ(CVector2(0, 0).GetDistance(CVector2(0.001f, 0.001f)), 0.0f);  // below the guard
  EXPECT_EQ(CVector2(1, 1).GetDistance(CVector2(4, 5)), 5.0f);

  CVector3 heading;
  // A heading is measured from +z towards +x: x takes the sine and z the cosine, so a quarter turn
  // with length 2 gives (2, 0, 0).
  heading.SetFromHeading(kPi / 2, 2.0f);
  ExpectNear(heading, CVector3(2, 0, 0));

  CVector3 mid;
  float radius = 0;
  // The radius is half the distance between the two points: sqrt(12) / 2 = sqrt(3).
  GetMidpointAndRadius(CVector3(0, 0, 0), CVector3(2, 2, 2), mid, radius);
  EXPECT_EQ(mid, CVector3(1, 1, 1));
  EXPECT_NEAR(radius, std::sqrt(3.0f), 1e-6f);
}

TEST(Geometry, AngleBetween) {
  // Equal vectors whose cosine rounds above 1.
  const CVector3 v(0.1f, 0.1f, 0.1f);
  // The arc cosine of a value above 1 is NaN, so the case of v with itself tests something only if
  // rounding really carries this cosine past 1. The assertion stops the test where it does not.
  ASSERT_GT(DotProduct(v, v) / (GetLength(v) * GetLength(v)), 1.0f);
  struct {
    CVector3 a, b;
    float angle;
  } cases[] = {
      {{1, 2, 3}, {-1, -2, -3}, 3.1415927f},
      {{0, 0, 5}, {0, 0, -0.5f}, 3.1415927f},
      {v, v, 0.0f},
      {{0, 0, 0}, {1, 0, 0}, 0.0f},
      {{1, 0, 0}, {0, 0, 0}, 0.0f},
      {{1, 0, 0}, {0, 3, 0}, kPi / 2},
      {{1, 0, 0}, {1, 1, 0}, kPi / 4},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(GetAngleBetween(c.a, c.b), c.angle, 1e-6f) << c.a.x << "," << c.a.y << "," << c.a.z;
  // Exactly opposite vectors must give this very float, not merely one within the tolerance used
  // above.
  EXPECT_EQ(GetAngleBetween(CVector3(1, 2, 3), CVector3(-1, -2, -3)), 3.1415927f);
}

TEST(Geometry, Heading) {
  const CVector3 origin;
  struct {
    CVector3 to;
    float heading;
  } cases[] = {
      {{0, 0, 0}, 0.0f},
      {{0.00001f, 5.0f, -0.00001f}, 0.0f},  // within the guard on the ground, whatever the height
      {{1, 0, 0}, kPi / 2},
      {{0, 0, -1}, kPi},
      {{0, 0, 1}, 0.0f},
      {{-1, 0, 0}, -kPi / 2},
      {{0.00002f, 0, 0}, kPi / 2},
  };
  // The angle runs from +z towards +x and is negative towards -x. An offset of 0.00001 on both
  // ground axes counts as no movement and gives 0, while 0.00002 along x already gives a full
  // quarter turn.
  for (const auto& c : cases) EXPECT_NEAR(GetHeading(origin, c.to), c.heading, 1e-6f) << c.to.x;
}

TEST(Geometry, ShortestTurn) {
  // Going from 3 to -3 directly would be a turn of 6 radians. Passing through the half turn takes
  // only 2π - 6, about 0.283, in the opposite direction.
  const float rest = kTwoPi - 6.0f;
  struct {
    float current, target;
    int direction;
    float amount;
  } cases[] = {
      {3.0f, -3.0f, 0, rest},
      {-3.0f, 3.0f, 1, -rest},
      {0.5f, 0.5f, 0, 0.0f},
      {-0.5f, -0.5f, 1, 0.0f},
      {0.1f, 0.5f, 0, 0.4f},
      {0.5f, 0.1f, 1, -0.4f},
      {-0.5f, -0.1f, 0, 0.4f},
      {-0.1f, -0.5f, 1, -0.4f},
      {-0.1f, 0.2f, 0, 0.3f},
      {0.2f, -0.1f, 1, -0.3f},
      {0.5f, 0.5f - kPi, 1, -kPi},  // an exact half turn (up and down equal in floats) goes down
  };
  for (const auto& c : cases) {
    float amount = 99.0f;
    int direction = 99;
    // The amount is signed and the direction repeats its sign: 0 turns up, 1 turns down. A turn of
    // nothing still gets a direction, which differs with the angle: 0 at 0.5 and 1 at -0.5.
    GetShortestTurn(c.current, c.target, amount, direction);
    EXPECT_EQ(direction, c.direction) << c.current << " -> " << c.target;
    EXPECT_NEAR(amount, c.amount, 1e-6f) << c.current << " -> " << c.target;
  }
}

// ---- matrices, against an independent product in double precision ----

Mat3d Product(const Mat3d& a, const Mat3d& b) {
  // The braces zero the matrix, which the += in the loop relies on.
  Mat3d r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// The axis rotations of the column-vector convention.
Mat3d Rx(double a) { return {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}}; }
// The sines have the opposite signs to those in Rx and Rz, because a turn about y carries z
// towards x.
Mat3d Ry(double a) { return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}}; }
Mat3d Rz(double a) { return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }

// The matrix under test is a flat array stored row by row, so row r and column c are at 3 * r + c.
void ExpectMatrixNear(const CMatrix3x3& m, const Mat3d& expected, double tolerance = 1e-6) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[3 * r + c], expected[r][c], tolerance) << r << "," << c;
}

TEST(Geometry, RotationXYZMatchesTheProductOfAxisRotations) {
  const float angles[][3] = {
      {0, 0, 0}, {0.3f, 0, 0}, {0, -1.2f, 0}, {0, 0, 2.5f}, {0.4f, 1.1f, -0.7f}, {3.0f, -2.0f, 1.5f},
  };
  for (const auto& a : angles) {
    CMatrix3x3 m;
    m.SetRotationXYZ(a[0], a[1], a[2]);
    SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
    // Rotations do not commute, so the nesting (Rx · Ry) · Rz is part of what is tested. The cases
    // with a single angle cannot show a wrong order; the last two, with three angles, can.
    ExpectMatrixNear(m, Product(Product(Rx(a[0]), Ry(a[1])), Rz(a[2])));
  }
}

TEST(Geometry, Matrix3x3ProductTransformAndRotationY) {
  const CMatrix3x3 a(1, 2, 3, 4, 5, 6, 7, 8, 10);
  const CMatrix3x3 b(0, -1, 2, 3, 1, 0, -2, 5, 1);
  const Mat3d ad{{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
  const Mat3d bd{{{0, -1, 2}, {3, 1, 0}, {-2, 5, 1}}};
  // The tolerance is 0 because products and sums of small integers are exact in floats.
  ExpectMatrixNear(a * b, Product(ad, bd), 0.0);
  EXPECT_EQ(a.GetRow(2)[2], 10.0f);

  // The row vector times the matrix.
  const CVector3 t = a.Transform(CVector3(1, -1, 2));
  // The first component uses column 0: 1·1 - 1·4 + 2·7 = 11. Treating the input as a column vector
  // would use row 0 instead and give 1 - 2 + 6 = 5.
  EXPECT_EQ(t, CVector3(1 - 4 + 14, 2 - 5 + 16, 3 - 6 + 20));

  // The 9s show which entries SetRotationY leaves alone: 1, 3, 4, 5 and 7. The matrix therefore
  // has to be an identity beforehand, as below, to end up as a pure rotation.
  CMatrix3x3 r(9, 9, 9, 9, 9, 9, 9, 9, 9);
  r.SetRotationY(0.7f);
  EXPECT_EQ(r.m[1], 9.0f);
  EXPECT_EQ(r.m[3], 9.0f);
  EXPECT_EQ(r.m[4], 9.0f);
  EXPECT_EQ(r.m[5], 9.0f);
  EXPECT_EQ(r.m[7], 9.0f);
  // On an identity, rotating +z goes the way a heading turns.
  CMatrix3x3 ry;
  ry.SetIdentity();
  ry.SetRotationY(0.7f);
  CVector3 byHeading;
  byHeading.SetFromHeading(0.7f, 1.0f);
  // Transforming +z picks out row 2 of the matrix, (sin 0.7, 0, cos 0.7), which is what
  // SetFromHeading builds.
  ExpectNear(ry.Transform(CVector3(0, 0, 1)), byHeading);
}

TEST(Geometry, Matrix4x4) {
  CMatrix4x4 scale, move, out;
  scale.SetScaling(CVector3(2, 3, 4));
  move.SetTranslation(CVector3(10, 20, 30));
  const CMatrix4x4& result = scale.Multiply(move, out);
  // Comparing addresses shows that Multiply returns a reference to its output and not a copy.
  EXPECT_EQ(&result, &out);
  // A point (1, 1, 1, 1) scaled, then moved: row vector times scale × move.
  const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1};
  // With row vectors the translation sits in the last row, at 12 to 14. The other order, move ×
  // scale, would scale the translation as well and put 20, 60, 120 there.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out.m[i], expected[i]) << i;

  // The output may be one of the operands.
  CMatrix4x4 aliased = scale;
  // Writing entries straight into the output would spoil operands that later entries still need.
  // Here the output is the left operand, below it is the right one.
  aliased.Multiply(move, aliased);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(aliased.m[i], expected[i]) << i;
  CMatrix4x4 right = move;
  scale.Multiply(right, right);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(right.m[i], expected[i]) << i;

  // The rotation block from a quaternion is the quaternion's own 3x3 matrix.
  const float half = 0.6f;
  // The scalar part comes first, and both parts use half the angle, so this turns by 1.2 radians.
  // The axis (0.48, 0.6, 0.64) has length 1, as a rotation needs.
  CQuaternion q(std::cos(half), std::sin(half) * 0.48f, std::sin(half) * 0.6f, std::sin(half) * 0.64f);
  CMatrix4x4 rotation;
  rotation.SetFromQuaternion(q);
  CMatrix3x3 m3;
  q.ToMatrix(m3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rotation.m[4 * r + c], m3.m[3 * r + c], 1e-6f);
    // Outside the 3x3 block the matrix must be that of an identity: the last column and last row
    // are 0 except for the 1 in the corner.
    EXPECT_EQ(rotation.m[4 * r + 3], 0.0f);
    EXPECT_EQ(rotation.m[12 + r], 0.0f);
  }
  EXPECT_EQ(rotation.m[15], 1.0f);
}

// ---- planes, triangles, polygons ----

TEST(Geometry, PlanesAndTriangles) {
  const CVector3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  CPlane plane;
  EXPECT_TRUE(plane.normal.IsZero());
  EXPECT_EQ(plane.distance, 0.0f);
  // The normal is (p1 - p0) × (p2 - p0), so the order of the points decides which side is the
  // front.
  plane.SetFromPoints(tri[0], tri[1], tri[2]);
  EXPECT_EQ(plane.normal, CVector3(0, 0, 1));
  EXPECT_EQ(GetTriangleNormal(tri), CVector3(0, 0, -1));  // the opposite winding

  CPlane raised;
  raised.SetFromPoints(CVector3(0, 2, 0), CVector3(0, 2, 1), CVector3(1, 2, 0));
  EXPECT_EQ(raised.normal, CVector3(0, 1, 0));
  // CPlane stores n·p, here +2. GetPlaneConstant and the line functions below use the d of n·x + d
  // = 0, which has the opposite sign.
  EXPECT_EQ(raised.distance, 2.0f);
  float s = 0;
  // The second argument receives the signed distance from the plane, positive on the side the
  // normal points to: heights 2 and 3 against a plane at 2 give 0 and 1.
  EXPECT_EQ(raised.ClassifyPoint(CVector3(5, 2, -7), s), CPlane::kOnPlane);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(raised.ClassifyPoint(CVector3(0, 3, 0), s), CPlane::kFront);
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(raised.ClassifyPoint(CVector3(0, -1, 0)), CPlane::kBehind);

  const CVector3 n = GetTriangleNormal(tri);
  const CVector3 shifted[3] = {{0, 0, 3}, {1, 0, 3}, {0, 1, 3}};
  EXPECT_EQ(GetPlaneConstant(n, shifted), 3.0f);  // n = (0, 0, -1): -n·p0

  struct {
    CVector3 s0, s1;
    bool crosses;
  } segments[] = {
      {{0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}, true},
      {{5, 5, -1}, {5, 5, 2}, true},  // the plane, not the triangle
      {{0, 0, 0}, {0, 0, 1}, false},  // one end exactly on the plane
      {{0, 0, 1}, {1, 1, 2}, false},
  };
  for (const auto& c : segments) {
    const CVector3 seg[2] = {c.s0, c.s1};
    CVector3 normal;
    // Preset to 7 because the normal and the constant are written even when the answer is false.
    // The triangle touches the origin, so the constant is 0.
    float d = 7;
    EXPECT_EQ(SegmentCrossesTrianglePlane(tri, seg, normal, d), c.crosses) << c.s0.z << " " << c.s1.z;
    EXPECT_EQ(normal, CVector3(0, 0, -1));
    EXPECT_EQ(d, 0.0f);
  }
}

TEST(Geometry, LineAndSegmentAgainstPlanes) {
  const CVector3 up(0, 1, 0);
  // y = 2 as n·x + d = 0.
  const CVector3 seg[2] = {{1, 0, 1}, {1, 1, 1}};
  // The two points define an endless line: it climbs 1 per segment length and needs 2 to reach the
  // plane, so the result lies a whole length past the second point.
  ExpectNear(IntersectLineWithPlane(up, seg, -2.0f), CVector3(1, 2, 1));  // beyond the end
  const CVector3 flat[2] = {{1, 0, 1}, {3, 0, 1}};
  // The function returns nothing but a point, so a line that never meets the plane is answered
  // with its own first point.
  EXPECT_EQ(IntersectLineWithPlane(up, flat, -2.0f), flat[0]);  // parallel
  const CVector3 point[2] = {{1, 5, 1}, {1, 5, 1}};
  EXPECT_EQ(IntersectLineWithPlane(up, point, -2.0f), point[0]);  // no direction at all

  CVector3 hit(7, 7, 7);
  bool within = false;
  // The return value says that the line meets the plane, and the flag says whether it does so
  // between the two ends. Here the plane y = 1 is a quarter of the way along; the next one, y = 8,
  // is at twice the length, so only the flag turns false.
  EXPECT_TRUE(IntersectSegmentWithPlane(CVector3(0, 0, 0), CVector3(0, 4, 0), 0, 1, 0, -1, hit, within));
  EXPECT_EQ(hit, CVector3(0, 1, 0));
  EXPECT_TRUE(within);
  EXPECT_TRUE(IntersectSegmentWithPlane(CVector3(0, 0, 0), CVector3(0, 4, 0), 0, 1, 0, -8, hit, within));
  EXPECT_EQ(hit, CVector3(0, 8, 0));
  EXPECT_FALSE(within);
  // Both outputs are preset to show that a parallel segment changes neither, so they mean
  // something only after a true result.
  hit = CVector3(7, 7, 7);
  within = true;
  EXPECT_FALSE(IntersectSegmentWithPlane(CVector3(0, 0, 0), CVector3(4, 0, 0), 0, 1, 0, -1, hit, within));
  EXPECT_EQ(hit, CVector3(7, 7, 7));
  EXPECT_TRUE(within);
}

TEST(Geometry, Polygons) {
  const CVector3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
  // A count of zero or below encloses nothing and gives false, even for a point inside the square.
  EXPECT_FALSE(IsPointInPolygon(CVector3(1, 0, 1), square, 0));
  EXPECT_FALSE(IsPointInPolygon(CVector3(1, 0, 1), square, -3));
  // Seen from the centre each side spans a right angle, and 4 × π/2 makes the full turn that marks
  // an inside point. From (3, 0, 1) the four angles add up to only half a turn.
  EXPECT_TRUE(IsPointInPolygon(CVector3(1, 0, 1), square, 4));
  EXPECT_TRUE(IsPointInPolygon(CVector3(1.9f, 0, 0.1f), square, 4));
  EXPECT_FALSE(IsPointInPolygon(CVector3(3, 0, 1), square, 4));
  EXPECT_FALSE(IsPointInPolygon(CVector3(1, 1, 1), square, 4));  // above the centre: angles sum short

  CVector3 hit(9, 9, 9);
  const CVector3 through[2] = {{1.5f, 1, 0.5f}, {1.5f, -1, 0.5f}};
  EXPECT_TRUE(IntersectSegmentWithPolygon(square, through, 4, hit));
  ExpectNear(hit, CVector3(1.5f, 0, 0.5f));
  const CVector3 beside[2] = {{5, 1, 5}, {5, -1, 5}};
  EXPECT_FALSE(IntersectSegmentWithPolygon(square, beside, 4, hit));
  ExpectNear(hit, CVector3(5, 0, 5));  // the plane's crossing is written all the same
  hit = CVector3(9, 9, 9);
  // This segment stays above the plane, so there is no crossing to report and hit keeps its
  // preset, unlike the case before it.
  const CVector3 above[2] = {{1, 1, 1}, {1, 2, 1}};
  EXPECT_FALSE(IntersectSegmentWithPolygon(square, above, 4, hit));
  EXPECT_EQ(hit, CVector3(9, 9, 9));
}

TEST(Geometry, Segments2D) {
  struct {
    float x1, y1, x2, y2, x3, y3, x4, y4;
    bool hits;
    CVector2 at;
  } cases[] = {
      {0, 0, 2, 2, 0, 2, 2, 0, true, {1, 1}},          // a cross
      {0, 0, 1, 1, 1, 1, 2, 0, true, {1, 1}},          // touching only at a shared end
      {0, 0, 2, 0, 1, 0, 1, 5, true, {1, 0}},          // a T: the end lies on the other segment
      {0, 0, 2, 0, 0, 1, 2, 1, false, {}},             // parallel
      {0, 0, 2, 0, 1, 0, 3, 0, false, {}},             // collinear and overlapping
      {0, 0, 1, 1, 3, 0, 2, 1, false, {}},             // the lines cross beyond both ends
      {0, 0, 2, 0, 1, 0.5f, 1, 3, false, {}},          // beyond one end only
  };
  for (const auto& c : cases) {
    CVector2 hit(-9, -9);
    EXPECT_EQ(IntersectSegments2D(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, hit), c.hits)
        << c.x3 << "," << c.y3 << " " << c.x4 << "," << c.y4;
    // A miss must leave the output alone, so the expected point is then the preset.
    const CVector2 expected = c.hits ? c.at : CVector2(-9, -9);
    EXPECT_NEAR(hit.x, expected.x, 1e-6f);
    EXPECT_NEAR(hit.y, expected.y, 1e-6f);
  }
}

TEST(Geometry, Ellipse) {
  // A half-axis of 0 gives false even for the centre, which also keeps it from being used as a
  // divisor.
  EXPECT_FALSE(IsInsideEllipse(0, 2, 0, 0));
  EXPECT_FALSE(IsInsideEllipse(2, 0, 0, 0));
  EXPECT_TRUE(IsInsideEllipse(2, 1, 2, 0));   // on the ellipse
  EXPECT_TRUE(IsInsideEllipse(2, 1, 0, -1));  // on the ellipse
  // (1/2)² + (0.5/1)² = 0.5, within the limit of 1. The next point gives 0.5625 + 0.64 = 1.2025
  // and is outside.
  EXPECT_TRUE(IsInsideEllipse(2, 1, 1, 0.5f));
  EXPECT_FALSE(IsInsideEllipse(2, 1, 1.5f, 0.8f));
}

TEST(Geometry, LineWithSphere) {
  const CVector3 centre(1, 2, 3);
  const float radius = 2;
  const CVector3 untouched(-7, -7, -7);
  CVector3 h1 = untouched, h2 = untouched;
  bool w1 = true, w2 = true;

  // A line that misses returns 0 and writes nothing: the points keep -7 and the flags keep true.
  EXPECT_EQ(IntersectLineWithSphere(CVector3(10, 0, 0), CVector3(10, 1, 0), centre, radius, h1, h2, w1, w2), 0);
  EXPECT_EQ(h1, untouched);
  EXPECT_EQ(h2, untouched);
  EXPECT_TRUE(w1);
  EXPECT_TRUE(w2);

  // A segment starting at the centre and leaving along +x: one crossing on it, one behind it.
  w1 = w2 = false;
  // The second point is 4 away and the radius is 2, so the crossings are at 0.5 and -0.5 of the
  // segment. The one further along comes first, in h1, and only it lies on the segment.
  EXPECT_EQ(IntersectLineWithSphere(centre, CVector3(5, 2, 3), centre, radius, h1, h2, w1, w2), 2);
  ExpectNear(h1, CVector3(3, 2, 3));
  ExpectNear(h2, CVector3(-1, 2, 3));
  EXPECT_TRUE(w1);
  EXPECT_FALSE(w2);

  // An oblique line: both crossings lie on the sphere.
  EXPECT_EQ(IntersectLineWithSphere(CVector3(-3, 1, 2), CVector3(4, 3, 4), centre, radius, h1, h2, w1, w2), 2);
  EXPECT_NEAR(GetDistanceSquared(h1, centre), radius * radius, 1e-4f);
  EXPECT_NEAR(GetDistanceSquared(h2, centre), radius * radius, 1e-4f);
  EXPECT_TRUE(w1);
  EXPECT_TRUE(w2);

  // Tangent at (3, 2, 3).
  w1 = false;
  // Both flags start as the opposite of what is expected, so passing needs a write to each: a
  // single hit still sets w2 to false.
  w2 = true;
  EXPECT_EQ(IntersectLineWithSphere(CVector3(3, 0, 3), CVector3(3, 4, 3), centre, radius, h1, h2, w1, w2), 1);
  EXPECT_EQ(h1, CVector3(3, 2, 3));
  EXPECT_TRUE(w1);
  EXPECT_FALSE(w2);

  // No direction: the discriminant is 0 and the one hit is the start; nothing else is written.
  h2 = untouched;
  w1 = w2 = true;
  EXPECT_EQ(IntersectLineWithSphere(centre, centre, centre, radius, h1, h2, w1, w2), 1);
  EXPECT_EQ(h1, centre);
  EXPECT_EQ(h2, untouched);
  EXPECT_TRUE(w1);
  EXPECT_TRUE(w2);
}

TEST(Geometry, ClosestPointOnSegment) {
  const CVector3 s0(0, 0, 0), s1(4, 0, 0);
  struct {
    CVector3 p, closest;
  } cases[] = {
      {{-3, 5, 0}, {0, 0, 0}},
      {{9, -1, 2}, {4, 0, 0}},
      {{1.5f, 3, -3}, {1.5f, 0, 0}},
      {{4, 1, 0}, {4, 0, 0}},
  };
  // The projection is clamped to the segment: x = -3 falls at -0.75 of its length and goes to the
  // start, x = 9 at 2.25 and goes to the end, while 1.5 stays where it is.
  for (const auto& c : cases) ExpectNear(GetClosestPointOnSegment(s0, s1, c.p), c.closest);
  // With no length to divide by, the shared end point is the answer.
  EXPECT_EQ(GetClosestPointOnSegment(s0, s0, CVector3(1, 1, 1)), s0);  // a segment of no length
}

// ---- Bezier paths ----

// De Casteljau's construction, an independent way to the same curve.
CVector3 DeCasteljau(CVector3 p0, CVector3 p1, CVector3 p2, CVector3 p3, float t) {
  // Repeated interpolation at the same t reduces the four points to three, then two, then one. It
  // uses no polynomial weights, so a wrong weight in GetBezierPoint cannot be repeated here.
  auto lerp = [t](const CVector3& a, const CVector3& b) { return a + (b - a) * t; };
  const CVector3 a = lerp(p0, p1), b = lerp(p1, p2), c = lerp(p2, p3);
  const CVector3 d = lerp(a, b), e = lerp(b, c);
  return lerp(d, e);
}

TEST(Geometry, BezierPointMatchesDeCasteljau) {
  const CVector3 p0(0, 0, 0), p1(1, 4, -2), p2(5, -3, 1), p3(6, 2, 8);
  for (float t : {0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f}) {
    CVector3 out;
    GetBezierPoint(p0, p1, p2, p3, t, out);
    ExpectNear(out, DeCasteljau(p0, p1, p2, p3, t), 1e-5f);
  }
}

TEST(Geometry, BezierPathOfAStraightLineRunsEvenly) {
  // Controls at the thirds make the curve run at a constant speed: sample i is at x = i.
  CBezierPath path;
  // The count is set before the build and means pieces, not points: 4 pieces need 5 points but
  // only 4 directions, lengths and fractions.
  path.count = 4;
  BuildBezierPath(path, CVector3(0, 0, 0), CVector3(4.0f / 3, 0, 0), CVector3(8.0f / 3, 0, 0),
                  CVector3(4, 0, 0), true);
  ASSERT_EQ(path.points.size(), 5u);
  ASSERT_EQ(path.directions.size(), 4u);
  for (int i = 0; i <= 4; ++i) ExpectNear(path.points[i], CVector3(float(i), 0, 0));
  for (int j = 0; j < 4; ++j) {
    ExpectNear(path.directions[j], CVector3(1, 0, 0));
    EXPECT_NEAR(path.lengths[j], 1.0f, 1e-5f);
    // A fraction is the piece's share of the total length, here 1 of 4.
    EXPECT_NEAR(path.fractions[j], 0.25f, 1e-6f);
  }
  EXPECT_EQ(path.start, CVector3(0, 0, 0));
  EXPECT_EQ(path.end, CVector3(4, 0, 0));

  CVector3 out;
  GetBezierPathPoint(path, 0.0f, out);
  EXPECT_EQ(out, path.points[0]);
  // Positions before the start are held at the first point.
  GetBezierPathPoint(path, -2.0f, out);
  EXPECT_EQ(out, path.points[0]);
  GetBezierPathPoint(path, 1.0f, out);
  EXPECT_EQ(out, path.points[4]);
  GetBezierPathPoint(path, 0.5f, out);
  ExpectNear(out, CVector3(2, 0, 0));
  // Two pieces cover the first 0.5. The remaining 0.1 is 0.4 of the third piece's 0.25 share, so x
  // = 2 + 0.4.
  GetBezierPathPoint(path, 0.6f, out);
  ExpectNear(out, CVector3(2.4f, 0, 0));
}

TEST(Geometry, BezierPathCurvedAndReused) {
  const CVector3 p0(0, 0, 0), p1(0, 0, 10), p2(10, 0, 10), p3(10, 0, 0);
  CBezierPath path;
  path.count = 16;
  BuildBezierPath(path, p0, p1, p2, p3, true);
  float total = 0;
  for (float f : path.fractions) total += f;
  EXPECT_NEAR(total, 1.0f, 1e-5f);
  // The samples are evenly spaced in the curve's parameter, i/16, and not in distance. On a curve
  // the pieces therefore differ in length, which the fractions make up for.
  for (int i = 0; i <= 16; ++i) ExpectNear(path.points[i], DeCasteljau(p0, p1, p2, p3, i / 16.0f), 1e-4f);
  // Halfway along a symmetric curve is its apex.
  CVector3 mid;
  GetBezierPathPoint(path, 0.5f, mid);
  // At t = 0.5 the weights are 1, 3, 3, 1 over 8: x = (30 + 10) / 8 = 5 and z = (30 + 30) / 8 =
  // 7.5.
  ExpectNear(mid, CVector3(5, 0, 7.5f), 1e-4f);

  // Rebuilding into the same arrays, and into arrays of the wrong size, fits them to the count.
  path.count = 8;
  // The control points are passed in reverse, so the last sample must now be p0. The arrays still
  // hold the 17 points and 16 fractions of the first build and have to shrink.
  BuildBezierPath(path, p3, p2, p1, p0, false);
  EXPECT_EQ(path.points.size(), 9u);
  EXPECT_EQ(path.fractions.size(), 8u);
  EXPECT_EQ(path.points[8], p0);
}

TEST(Geometry, BezierPathEdgeCases) {
  // No pieces: the path stays empty and a mover stays at its start.
  CBezierPath empty;
  BuildBezierPath(empty, CVector3(1, 2, 3), CVector3(), CVector3(), CVector3(4, 5, 6), true);
  EXPECT_TRUE(empty.points.empty());
  EXPECT_TRUE(empty.fractions.empty());
  // The start is recorded even without pieces, and GetBezierPathPoint falls back on it below.
  EXPECT_EQ(empty.start, CVector3(1, 2, 3));
  CVector3 out(9, 9, 9);
  GetBezierPathPoint(empty, 0.5f, out);
  EXPECT_EQ(out, CVector3(1, 2, 3));

  // A path too short to measure: finite shares, and every point is a sample point.
  CBezierPath still;
  still.count = 3;
  const CVector3 p(2, 2, 2);
  BuildBezierPath(still, p, p, p, p, true);
  // Dividing by a total length of 0 would give NaN, which this comparison would reject.
  for (float f : still.fractions) EXPECT_EQ(f, 0.0f);
  // With all shares 0 no piece can be chosen by its share, so positions between the ends are tried
  // too.
  for (float x : {0.0f, 0.3f, 0.99f, 1.0f}) {
    GetBezierPathPoint(still, x, out);
    EXPECT_EQ(out, p) << x;
  }
}

TEST(Geometry, TwoDLine) {
  C2DLine line;
  EXPECT_EQ(line.a.x, 0.0f);
  EXPECT_EQ(line.b.y, 0.0f);
  EXPECT_FALSE(line.flag);
  line.Set(CVector2(1, 2), CVector2(3, 4), true);
  EXPECT_EQ(line.b.x, 3.0f);
  EXPECT_TRUE(line.flag);
  // The single argument fills both components: 1.5 + 1 = 2.5 and 1.5 + 2 = 3.5.
  CVector2 v(1.5f);
  v += CVector2(1, 2);
  EXPECT_EQ(v.x, 2.5f);
  EXPECT_EQ(v.y, 3.5f);
  const CVector2 scaled = 2.0f * (v - CVector2(0.5f, 0.5f));
  EXPECT_EQ(scaled.x, 4.0f);
  EXPECT_EQ(scaled.y, 6.0f);
}

}  // namespace
