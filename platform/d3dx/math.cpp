/*
 * Vector, matrix and plane arithmetic in the row-vector convention: a point is multiplied from the
 * left, so translation sits in the fourth row and the left factor of a product acts first.
 * Functions that write a result also return the output pointer, which lets calls nest. Results
 * computed from inputs of the same type are finished before the output is written, so the output
 * may be one of the inputs. Inversion and line intersection return null when there is no answer
 * and leave the output untouched.
 */
#include "platform/d3dx/d3dx8math.h"

#include <cmath>

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
    : D3DMATRIX{} {
  _11 = m11, _12 = m12, _13 = m13, _14 = m14;
  _21 = m21, _22 = m22, _23 = m23, _24 = m24;
  _31 = m31, _32 = m32, _33 = m33, _34 = m34;
  _41 = m41, _42 = m42, _43 = m43, _44 = m44;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const {
  D3DXMATRIX product;
  D3DXMatrixMultiply(&product, this, &other);
  return product;
}

// Exact comparison with no tolerance; a NaN entry makes a matrix unequal even to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (m[r][c] != other.m[r][c]) return false;
    }
  }
  return true;
}

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  // Order matters: (1,0,0) with (0,1,0) gives (0,0,1), and swapping the inputs flips the sign.
  const D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  *out = r;
  return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  // A zero vector has no direction, so it must not reach the division; a NaN length fails the test
  // below too.
  const float length = D3DXVec3Length(v);
  *out = length > 0.0f ? *v / length : D3DXVECTOR3();
  return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
  const float y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
  const float z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
  const float w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
  // Dividing by w undoes a projection: (2,4,6) with w 2 becomes (1,2,3). With w 0 the coordinates
  // stay undivided.
  const float scale = w != 0.0f ? 1.0f / w : 1.0f;
  *out = D3DXVECTOR3(x * scale, y * scale, z * scale);
  return out;
}

// Leaves out the fourth row, so translation has no effect. The result is not renormalised, and
// under uneven scaling a surface normal needs the inverse transpose matrix here.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31, v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                      v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX();
  out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
  return out;
}

bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  D3DXMATRIX identity;
  // Exact as well: a rotation by a rounded full turn does not count as identity.
  return *m == *D3DXMatrixIdentity(&identity);
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX product;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      product.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c] +
                        a->m[r][3] * b->m[3][c];
    }
  }
  *out = product;
  return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  D3DXMATRIX t;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) t.m[r][c] = m->m[c][r];
  }
  *out = t;
  return out;
}

namespace {

// Cofactor expansion in doubles: the engine inverts view × projection products, whose entries
// differ by orders of magnitude.
struct Cofactors {
  // Signed minors at their own row and column, not yet transposed.
  double c[4][4];
  double determinant;
};

Cofactors Expand(const D3DXMATRIX& m) {
  double a[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) a[r][c] = m.m[r][c];
  }
  Cofactors out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double minor[3][3];
      // i and j walk the full matrix while mi and mj advance just for kept entries, which closes
      // the gap left by row r and column c.
      for (int i = 0, mi = 0; i < 4; ++i) {
        if (i == r) continue;
        for (int j = 0, mj = 0; j < 4; ++j) {
          if (j == c) continue;
          minor[mi][mj++] = a[i][j];
        }
        ++mi;
      }
      const double det3 = minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                          minor[0][1] * (minor[1][0] * minor[2][2] - minor[1][2] * minor[2][0]) +
                          minor[0][2] * (minor[1][0] * minor[2][1] - minor[1][1] * minor[2][0]);
      out.c[r][c] = ((r + c) % 2 == 0) ? det3 : -det3;
    }
  }
  // Expansion along row 0; the other rows would give the same value apart from rounding.
  out.determinant = a[0][0] * out.c[0][0] + a[0][1] * out.c[0][1] + a[0][2] * out.c[0][2] + a[0][3] * out.c[0][3];
  return out;
}

}  // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m) { return static_cast<float>(Expand(*m).determinant); }

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  const Cofactors cof = Expand(*m);
  // Reported before the singularity test, so the caller gets the determinant even when null is
  // returned.
  if (determinant != nullptr) *determinant = static_cast<float>(cof.determinant);
  if (cof.determinant == 0.0 || !std::isfinite(cof.determinant)) return nullptr;
  D3DXMATRIX inverse;
  for (int r = 0; r < 4; ++r) {
    // The swapped indices do the transpose. For a diagonal of 2, 4, 1, 1 the determinant is 8 and
    // the first cofactor 4, giving 0.5.
    for (int c = 0; c < 4; ++c) inverse.m[r][c] = static_cast<float>(cof.c[c][r] / cof.determinant);
  }
  *out = inverse;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  D3DXMatrixIdentity(out);
  out->_11 = sx;
  out->_22 = sy;
  out->_33 = sz;
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

// A positive angle turns +y towards +z: at 90 degrees (0,1,0) becomes (0,0,1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_22 = c;
  out->_23 = s;
  out->_32 = -s;
  out->_33 = c;
  return out;
}

// A positive angle turns +z towards +x, which is why the signs sit opposite to the other two
// rotations.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_11 = c;
  out->_13 = -s;
  out->_31 = s;
  out->_33 = c;
  return out;
}

// A positive angle turns +x towards +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_11 = c;
  out->_12 = s;
  out->_21 = -s;
  out->_22 = c;
  return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  // The view direction comes first, then the right axis from `up`, then a true up axis that needs
  // no normalising because its factors are perpendicular unit vectors. `eye` must differ from
  // `at`, and `up` must not be parallel to the view. The last row moves the eye to the origin.
  D3DXVECTOR3 zaxis = *at - *eye;
  D3DXVec3Normalize(&zaxis, &zaxis);
  D3DXVECTOR3 xaxis;
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  D3DXVECTOR3 yaxis;
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0.0f,  //
                    xaxis.y, yaxis.y, zaxis.y, 0.0f,  //
                    xaxis.z, yaxis.z, zaxis.z, 0.0f,  //
                    -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye), -D3DXVec3Dot(&zaxis, eye), 1.0f);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar) {
  const float yScale = 1.0f / std::tan(fovY / 2.0f);
  *out = D3DXMATRIX();
  out->_11 = yScale / aspect;
  out->_22 = yScale;
  // Depth runs from 0 at zNear to 1 at zFar after the divide by w, which _34 sets to view z. With
  // planes 1 and 101, _33 is 1.01 and _43 is -1.01, so z 101 gives 101 / 101. The planes must
  // differ and aspect must not be zero.
  out->_33 = zFar / (zFar - zNear);
  out->_34 = 1.0f;
  out->_43 = -zNear * zFar / (zFar - zNear);
  return out;
}

// This is a signed distance only when the plane's normal has unit length.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) { return p->a * v->x + p->b * v->y + p->c * v->z + p->d; }

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                               const D3DXVECTOR3* p3) {
  // The order of the points picks the side the normal faces; swapping two of them flips it. Points
  // on one line define no plane.
  const D3DXVECTOR3 e1 = *p2 - *p1;
  const D3DXVECTOR3 e2 = *p3 - *p1;
  D3DXVECTOR3 normal;
  D3DXVec3Cross(&normal, &e1, &e2);
  D3DXVec3Normalize(&normal, &normal);
  *out = D3DXPLANE(normal.x, normal.y, normal.z, -D3DXVec3Dot(&normal, p1));
  return out;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  const float length = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  // d is scaled with the normal so the plane stays in place; a zero normal makes all four values
  // zero.
  const float scale = length > 0.0f ? 1.0f / length : 0.0f;
  *out = D3DXPLANE(p->a * scale, p->b * scale, p->c * scale, p->d * scale);
  return out;
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* p1,
                                    const D3DXVECTOR3* p2) {
  const D3DXVECTOR3 direction = *p2 - *p1;
  const D3DXVECTOR3 normal(p->a, p->b, p->c);
  const float denominator = D3DXVec3Dot(&normal, &direction);
  // The line is parallel to the plane, or lies in it.
  if (denominator == 0.0f) return nullptr;
  // t is not clamped, so the whole line counts and not just the segment. For the plane z = 0 and
  // points at z 4 and z 2, t is 2, beyond p2.
  const float t = -D3DXPlaneDotCoord(p, p1) / denominator;
  *out = *p1 + direction * t;
  return out;
}
