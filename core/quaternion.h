// The engine's rotation type: four floats kept in the order w, x, y, z.
#pragma once

#include "core/geometry.h"

class CQuaternion {
public:
  float w = 0.0f;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  CQuaternion() = default;
  CQuaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}
  CQuaternion(const CQuaternion&) = default;
  CQuaternion& operator=(const CQuaternion&) = default;
  virtual ~CQuaternion() = default;

  // Scales to unit length; a squared length below the geometry guard gives (0, 0, 0, 0).
  void Normalize();
  float Dot(const CQuaternion& o) const { return w * o.w + x * o.x + y * o.y + z * o.z; }
  CQuaternion operator*(float f) const { return {w * f, x * f, y * f, z * f}; }
  void GetVector(CVector3& out) const { out = CVector3(x, y, z); }
  // From a rotation matrix; the inverse of ToMatrix.
  void FromMatrix(const CMatrix3x3& m);
  // Normalises this quaternion in place, then writes its rotation matrix.
  void ToMatrix(CMatrix3x3& out);
  // The spherical interpolation of q1 and q2 at t, the shorter way round; not normalised.
  void Slerp(const CQuaternion& q1, const CQuaternion& q2, float t);
};
