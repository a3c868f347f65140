#include "core/quaternion.h"

#include <cmath>

void CQuaternion::Normalize() {
  const float s = w * w + x * x + y * y + z * z;
  if (s - kGeometryEpsilon >= 0.0f) {
    const float k = 1.0f / std::sqrt(s);
    w *= k;
    x *= k;
    y *= k;
    z *= k;
  } else {
    w = x = y = z = 0.0f;
  }
}

void CQuaternion::FromMatrix(const CMatrix3x3& matrix) {
  auto m = [&matrix](int r, int c) { return matrix.m[3 * r + c]; };
  const float trace = m(0, 0) + m(1, 1) + m(2, 2);
  if (trace > 0.0f) {
    const float r = SafeSqrt(trace + 1.0f);
    const float s = 0.5f / r;
    w = 0.5f * r;
    x = s * (m(2, 1) - m(1, 2));
    y = s * (m(0, 2) - m(2, 0));
    z = s * (m(1, 0) - m(0, 1));
    return;
  }
  // Start from the largest diagonal element, where the square root is best conditioned (its
  // argument is then at least 1, so the division below is safe).
  static constexpr int kNext[3] = {1, 2, 0};
  int i = m(1, 1) > m(0, 0) ? 1 : 0;
  if (m(2, 2) > m(i, i)) i = 2;
  const int j = kNext[i];
  const int k = kNext[j];
  const float r = SafeSqrt(m(i, i) - m(j, j) - m(k, k) + 1.0f);
  const float s = 0.5f / r;
  float v[3];
  v[i] = 0.5f * r;
  v[j] = s * (m(j, i) + m(i, j));
  v[k] = s * (m(k, i) + m(i, k));
  w = s * (m(k, j) - m(j, k));
  x = v[0];
  y = v[1];
  z = v[2];
}

void CQuaternion::ToMatrix(CMatrix3x3& out) {
  Normalize();
  out = CMatrix3x3(1.0f - 2.0f * (y * y + z * z), 2.0f * x * y - 2.0f * w * z,
                   2.0f * x * z + 2.0f * w * y,  //
                   2.0f * x * y + 2.0f * w * z, 1.0f - 2.0f * (x * x + z * z),
                   2.0f * y * z - 2.0f * w * x,  //
                   2.0f * x * z - 2.0f * w * y, 2.0f * y * z + 2.0f * w * x,
                   1.0f - 2.0f * (x * x + y * y));
}

void CQuaternion::Slerp(const CQuaternion& q1, const CQuaternion& q2, float t) {
  const float c = q1.Dot(q2);
  const float a = std::fabs(c);
  float s0 = 1.0f - t;
  float s1 = t;
  if (1.0f - a > 0.001f) {
    const float omega = std::acos(a);
    const float sinOmega = std::sin(omega);
    s0 = std::sin((1.0f - t) * omega) / sinOmega;
    s1 = std::sin(t * omega) / sinOmega;
  }
  // A negative dot product means q2 is the same rotation seen from the other side: go the short way.
  if (c < 0.0f) s1 = -s1;
  w = s0 * q1.w + s1 * q2.w;
  x = s0 * q1.x + s1 * q2.x;
  y = s0 * q1.y + s1 * q2.y;
  z = s0 * q1.z + s1 * q2.z;
}
