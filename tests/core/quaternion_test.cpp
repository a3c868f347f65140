/*
 * Checks quaternion arithmetic, the conversions to and from a rotation matrix, and spherical
 * interpolation. Expected matrices come from a separate double-precision formula, so an error
 * shared by both conversions cannot cancel itself out. One table of rotations feeds both
 * directions and is chosen to cover positive and negative traces with each diagonal element as the
 * largest. Tolerances are a few float roundings wide, or 0 where the result has to be exact.
 */
#include "core/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectQuaternionNear(const CQuaternion& q, const CQuaternion& e, float tolerance = 1e-6f) {
  EXPECT_NEAR(q.w, e.w, tolerance);
  EXPECT_NEAR(q.x, e.x, tolerance);
  EXPECT_NEAR(q.y, e.y, tolerance);
  EXPECT_NEAR(q.z, e.z, tolerance);
}

struct AxisAngle {
  double ux, uy, uz, angle;  // unit axis
};

CQuaternion FromAxisAngle(const AxisAngle& a) {
  // A quaternion holds half the angle: a turn of 3.0 about x gives w = cos 1.5, about 0.071, and x
  // = sin 1.5, about 0.997.
  const double s = std::sin(a.angle / 2);
  return CQuaternion(float(std::cos(a.angle / 2)), float(a.ux * s), float(a.uy * s), float(a.uz * s));
}

// Rodrigues' rotation formula in double precision, column-vector convention:
// R = I cos θ + (1 − cos θ) u uᵀ + sin θ [u]×.
CMatrix3x3 Rodrigues(const AxisAngle& a) {
  const double c = std::cos(a.angle), s = std::sin(a.angle), k = 1 - c;
  const double x = a.ux, y = a.uy, z = a.uz;
  return CMatrix3x3(float(c + k * x * x), float(k * x * y - s * z), float(k * x * z + s * y),
                    float(k * y * x + s * z), float(c + k * y * y), float(k * y * z - s * x),
                    float(k * z * x - s * y), float(k * z * y + s * x), float(c + k * z * z));
}

// The trace of a rotation matrix is 1 + 2 cos(angle), so it turns negative above 120 degrees,
// about 2.094: the angle 2.2 gives roughly -0.18.
const AxisAngle kRotations[] = {
    {0, 0, 1, 0.0},
    {1, 0, 0, 0.5},          // trace > 0
    {0, 1, 0, -1.2},
    {1, 0, 0, 3.0},          // trace < 0, largest diagonal element x
    {0, 1, 0, 3.0},          // ... y
    {0, 0, 1, -3.0},         // ... z
    {0.48, 0.6, 0.64, 2.2},  // an oblique axis
    {0.48, -0.6, 0.64, 3.1},
};

TEST(Quaternion, Normalize) {
  // Very short quaternions become all zeros instead of being divided by a tiny length; the third
  // case has a squared length of 8.5e-6. The last one has length 5, so -3 and 4 become -0.6 and
  // 0.8.
  struct {
    CQuaternion in, out;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0.001f, 0.001f, 0.001f, 0.001f}, {0, 0, 0, 0}},  // squared length 4e-6, below the guard
      {{-0.0015f, 0.0f, 0.0f, 0.0025f}, {0, 0, 0, 0}},
      {{2, 0, 0, 0}, {1, 0, 0, 0}},
      {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0, -3, 0, 4}, {0, -0.6f, 0, 0.8f}},
  };
  for (auto& c : cases) {
    CQuaternion q = c.in;
    q.Normalize();
    ExpectQuaternionNear(q, c.out);
  }
}

TEST(Quaternion, SmallOperations) {
  const CQuaternion a(1, 2, 3, 4), b(-1, 0.5f, 2, 0);
  EXPECT_EQ(a.Dot(b), -1 + 1 + 6 + 0);
  // A tolerance of 0 demands equality, which these values allow because floats hold them exactly.
  ExpectQuaternionNear(a * 0.5f, CQuaternion(0.5f, 1, 1.5f, 2), 0);
  CVector3 v;
  a.GetVector(v);
  EXPECT_EQ(v, CVector3(2, 3, 4));
  // The nines would show up in any component that the assignment missed.
  CQuaternion copy(9, 9, 9, 9);
  copy = a;
  ExpectQuaternionNear(copy, a, 0);
}

TEST(Quaternion, IdentityBothWays) {
  CQuaternion identity(1, 0, 0, 0);
  CMatrix3x3 m;
  identity.ToMatrix(m);
  CMatrix3x3 expected;
  expected.SetIdentity();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], expected.m[i]) << i;

  // Sevens, so that a component left unwritten by FromMatrix is noticed.
  CQuaternion q(7, 7, 7, 7);
  q.FromMatrix(expected);
  ExpectQuaternionNear(q, identity, 0);
}

TEST(Quaternion, ToMatrixMatchesRodrigues) {
  for (const auto& r : kRotations) {
    SCOPED_TRACE(testing::Message() << r.ux << " " << r.uy << " " << r.uz << " " << r.angle);
    CQuaternion q = FromAxisAngle(r) * 3.0f;  // ToMatrix normalises first
    CMatrix3x3 m;
    q.ToMatrix(m);
    const CMatrix3x3 e = Rodrigues(r);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], e.m[i], 2e-6f) << i;
    // ToMatrix normalises q itself and not a copy: its dot product with itself was 9 before the
    // call.
    EXPECT_NEAR(q.Dot(q), 1.0f, 1e-6f);
  }
}

TEST(Quaternion, FromMatrixInvertsToMatrix) {
  for (const auto& r : kRotations) {
    SCOPED_TRACE(testing::Message() << r.ux << " " << r.uy << " " << r.uz << " " << r.angle);
    CQuaternion expected = FromAxisAngle(r);
    CQuaternion q;
    q.FromMatrix(Rodrigues(r));
    // q and −q are the same rotation.
    if (q.Dot(expected) < 0) expected = expected * -1.0f;
    ExpectQuaternionNear(q, expected, 2e-6f);

    // Going back to a matrix adds the rounding of a second conversion, hence the wider tolerance.
    CMatrix3x3 back;
    q.ToMatrix(back);
    const CMatrix3x3 e = Rodrigues(r);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.m[i], e.m[i], 4e-6f) << i;
  }
}

// Compares only the matrix before and after the round trip, so the test does not depend on the
// order in which SetRotationXYZ applies its angles.
TEST(Quaternion, FromMatrixOfEulerRotations) {
  const float angles[][3] = {{0.3f, -0.2f, 0.1f}, {2.9f, 0.1f, -0.4f}, {-1.0f, 1.4f, 2.8f}};
  for (const auto& a : angles) {
    CMatrix3x3 m;
    m.SetRotationXYZ(a[0], a[1], a[2]);
    CQuaternion q;
    q.FromMatrix(m);
    CMatrix3x3 back;
    q.ToMatrix(back);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.m[i], m.m[i], 4e-6f) << a[0] << " " << i;
  }
}

TEST(Quaternion, Slerp) {
  const double quarter = std::acos(-1.0) / 4;  // half of a 90 degree turn
  const CQuaternion identity(1, 0, 0, 0);
  const CQuaternion turnY(float(std::cos(quarter)), 0, float(std::sin(quarter)), 0);
  CQuaternion q;

  for (double t : {0.0, 1.0 / 3, 0.5, 1.0}) {
    q.Slerp(identity, turnY, float(t));
    // Interpolation is linear in the angle: t = 1/3 of the 90 degree turn is 30 degrees, which the
    // quaternion holds as 15.
    const double half = quarter * t;
    ExpectQuaternionNear(q, CQuaternion(float(std::cos(half)), 0, float(std::sin(half)), 0));
    // −turnY is the same rotation: the shorter way gives the same result.
    q.Slerp(identity, turnY * -1.0f, float(t));
    ExpectQuaternionNear(q, CQuaternion(float(std::cos(half)), 0, float(std::sin(half)), 0));
  }

  // Dot product −1: q1·(1 − t) − q2·t, which is q1 again.
  const CQuaternion a(0.6f, 0.8f, 0, 0);
  // With t = 0.25 this is 0.75 a + 0.25 a, because subtracting -a adds a.
  q.Slerp(a, a * -1.0f, 0.25f);
  ExpectQuaternionNear(q, a);

  // Nearly equal: linear weights, not normalised.
  CQuaternion near(1, 0.01f, 0, 0);
  near.Normalize();
  // Makes sure the pair is close enough for the linear case; otherwise the next check would
  // compare against the wrong formula.
  ASSERT_GT(identity.Dot(near), 0.999f);
  q.Slerp(identity, near, 0.5f);
  ExpectQuaternionNear(q, CQuaternion(0.5f * (1 + near.w), 0.5f * near.x, 0, 0));

  // The result may be the first argument itself.
  q = identity;
  q.Slerp(q, turnY, 1.0f);
  ExpectQuaternionNear(q, turnY);
}

}  // namespace
