/*
 * Carries out the vector, matrix, plane, intersection and Bezier arithmetic on plain values, with
 * no shared state. Lengths and distances go through SafeSqrt, so a tiny vector has length exactly
 * 0 and later tests can compare with 0. The polygon test is a chain: SegmentCrossesTrianglePlane
 * yields the normal and constant, IntersectLineWithPlane turns them into a point, and
 * IsPointInPolygon judges that point by summing angles. Bezier paths work in two stages:
 * BuildBezierPath samples and measures the curve, and GetBezierPathPoint afterwards only reads
 * those arrays.
 */
#include "core/geometry.h"

#include <cmath>

#include "core/quaternion.h"

// ---- CVector2 ----

CVector2& CVector2::operator+=(const CVector2& b) {
  x += b.x;
  y += b.y;
  return *this;
}

float CVector2::GetDistanceSquared(const CVector2& b) const {
  const float dx = b.x - x;
  const float dy = b.y - y;
  return dx * dx + dy * dy;
}

float CVector2::GetDistance(const CVector2& b) const { return SafeSqrt(GetDistanceSquared(b)); }

CVector2 operator*(float s, const CVector2& v) { return {s * v.x, s * v.y}; }

// ---- CVector3 ----

float& CVector3::operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
float CVector3::operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }

CVector3& CVector3::operator+=(const CVector3& b) {
  x += b.x;
  y += b.y;
  z += b.z;
  return *this;
}

CVector3& CVector3::operator-=(const CVector3& b) {
  x -= b.x;
  y -= b.y;
  z -= b.z;
  return *this;
}

CVector3& CVector3::operator*=(float s) {
  x *= s;
  y *= s;
  z *= s;
  return *this;
}

// Undoes GetHeading for a positive length: angle π/2 with length 2 gives about (2, 0, 0).
void CVector3::SetFromHeading(float angle, float length) {
  x = std::sin(angle) * length;
  y = 0.0f;
  z = std::cos(angle) * length;
}

float CVector3::GetDistanceSquared(const CVector3& b) const { return ::GetDistanceSquared(*this, b); }
float CVector3::GetDistance(const CVector3& b) const { return ::GetDistance(*this, b); }

CVector3 operator*(float s, const CVector3& v) { return v * s; }

// ---- free functions ----

float SafeSqrt(float s) { return s - kGeometryEpsilon < 0.0f ? 0.0f : std::sqrt(s); }

CVector3 Subtract(const CVector3& a, const CVector3& b) { return a - b; }

float DotProduct(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The order of the arguments matters: x cross y gives +z, and swapping them flips the sign.
CVector3 CrossProduct(const CVector3& a, const CVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float GetLength(const CVector3& v) { return SafeSqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

CVector3 Normalize(CVector3& v) {
  const float length = GetLength(v);
  // The exact comparison works because SafeSqrt returns a true 0 for tiny input. The smallest
  // other length is about 0.0032, so the factor below stays under about 317.
  if (length == 0.0f)
    v = CVector3();  // callers test IsZero rather than meet infinities
  else
    v *= 1.0f / length;
  return v;
}

float GetDistance(const CVector3& a, const CVector3& b) { return SafeSqrt(GetDistanceSquared(a, b)); }

float GetDistanceXZ(const CVector3& a, const CVector3& b) {
  return SafeSqrt(GetDistanceSquared2D(a.x, a.z, b.x, b.z));
}

float GetDistanceXY(const CVector3& a, const CVector3& b) {
  return SafeSqrt(GetDistanceSquared2D(a.x, a.y, b.x, b.y));
}

float GetDistanceSquared(const CVector3& a, const CVector3& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float dz = b.z - a.z;
  return dx * dx + dy * dy + dz * dz;
}

float GetDistanceSquared2D(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  return dx * dx + dy * dy;
}

// Corners (0, 0, 0) and (2, 4, 4) give the middle (1, 2, 2) and radius 3. Since a is read again
// after mid is written, mid must not be the same object as a.
void GetMidpointAndRadius(const CVector3& a, const CVector3& b, CVector3& mid, float& radius) {
  mid = (a + b) * 0.5f;
  radius = GetDistance(mid, a);
}

float GetHeading(const CVector3& from, const CVector3& to) {
  const float dx = to.x - from.x;
  const float dz = to.z - from.z;
  if (std::fabs(dx) <= kGeometryEpsilon && std::fabs(dz) <= kGeometryEpsilon) return 0.0f;
  // The x difference goes first, which puts angle 0 on +z and π/2 on +x.
  return std::atan2(dx, dz);
}

float GetAngleBetween(const CVector3& a, const CVector3& b) {
  // A zero-length vector makes this 0 / 0; the NaN passes the test for opposites and comes out as
  // 0 at the end. So does a cosine that rounding pushed just above 1, where 0 is the right angle.
  const float c = DotProduct(a, b) / (GetLength(b) * GetLength(a));
  // Cosines within 0.0001 of -1 snap to π, which covers rounding below -1 and, as a side effect,
  // angles above about 179.2 degrees.
  const float nearOpposite = c + 1.0f;
  if (nearOpposite > -0.0001f && nearOpposite < 0.0001f) return kPi;
  const float angle = std::acos(c);
  return std::isnan(angle) ? 0.0f : angle;
}

void GetShortestTurn(float current, float target, float& amount, int& direction) {
  // Two headings on the same side of 0 are less than half a turn apart, so the plain difference is
  // already the shorter way.
  if (current >= 0.0f && target >= 0.0f) {
    if (current > target) {
      direction = 1;
      amount = current - target;
    } else {
      direction = 0;
      amount = target - current;
    }
  } else if (current < 0.0f && target < 0.0f) {
    if (current < target) {
      direction = 0;
      amount = target - current;
    } else {
      direction = 1;
      amount = current - target;
    }
  } else {
    // With opposite signs one way passes through 0 and the other across the ±π seam. From 3 to -3,
    // up is -3 + 6.283 - 3 = 0.283 and down is 6, so the turn goes up. A tie goes to direction 1.
    float up;
    float down;
    if (current >= 0.0f) {  // target < 0
      up = target + kTwoPi - current;
      down = current - target;
    } else {  // target >= 0
      up = target - current;
      down = current + kTwoPi - target;
    }
    if (up < down) {
      direction = 0;
      amount = up;
    } else {
      direction = 1;
      amount = down;
    }
  }
  // The sign makes current + amount land on the target, possibly a full turn away: from -3 to 3
  // the amount is -0.283, reaching -3.283, which the caller has to wrap.
  if (direction == 0 && amount < 0.0f) amount = -amount;
  if (direction == 1 && amount > 0.0f) amount = -amount;
}

// ---- CMatrix3x3 ----

CMatrix3x3::CMatrix3x3() : m{} {}

CMatrix3x3::CMatrix3x3(float m00, float m01, float m02, float m10, float m11, float m12, float m20,
                       float m21, float m22)
    : m{m00, m01, m02, m10, m11, m12, m20, m21, m22} {}

void CMatrix3x3::SetIdentity() { *this = CMatrix3x3(1, 0, 0, 0, 1, 0, 0, 0, 1); }

// For the row vectors Transform uses, the left matrix acts first. The product is built in a
// separate matrix, so the result may be assigned to either operand.
CMatrix3x3 CMatrix3x3::operator*(const CMatrix3x3& b) const {
  CMatrix3x3 r;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) sum += m[3 * row + k] * b.m[3 * k + col];
      r.m[3 * row + col] = sum;
    }
  return r;
}

CVector3 CMatrix3x3::Transform(const CVector3& v) const {
  return {v.x * m[0] + v.y * m[3] + v.z * m[6], v.x * m[1] + v.y * m[4] + v.z * m[7],
          v.x * m[2] + v.y * m[5] + v.z * m[8]};
}

// Call SetIdentity first: on a freshly constructed, all-zero matrix m[4] would stay 0 and flatten
// y. Through Transform this turns +z toward +x, the way headings grow.
void CMatrix3x3::SetRotationY(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  m[0] = c;
  m[2] = -s;
  m[6] = s;
  m[8] = c;
}

// All nine elements are written. With only y set, the result is the transpose of SetRotationY's,
// so through Transform the two turn opposite ways.
void CMatrix3x3::SetRotationXYZ(float x, float y, float z) {
  const float sx = std::sin(x), cx = std::cos(x);
  const float sy = std::sin(y), cy = std::cos(y);
  const float sz = std::sin(z), cz = std::cos(z);
  m[0] = cy * cz;
  m[1] = -cy * sz;
  m[2] = sy;
  m[3] = sx * sy * cz + cx * sz;
  m[4] = cx * cz - sx * sy * sz;
  m[5] = -sx * cy;
  m[6] = sx * sz - cx * sy * cz;
  m[7] = cx * sy * sz + sx * cz;
  m[8] = cx * cy;
}

// ---- CMatrix4x4 ----

CMatrix4x4::CMatrix4x4() : m{} {}

void CMatrix4x4::SetIdentity() {
  // The diagonal sits at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// With row vectors this matrix acts before b: scaling.Multiply(translation, out) scales first and
// leaves the translation unscaled.
CMatrix4x4& CMatrix4x4::Multiply(const CMatrix4x4& b, CMatrix4x4& out) const {
  CMatrix4x4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += m[4 * row + k] * b.m[4 * k + col];
      r.m[4 * row + col] = sum;
    }
  out = r;
  return out;
}

// The formulas hold only for a quaternion of length 1; nothing here normalizes it. Signs follow
// SetRotationXYZ: a quarter turn about y gives m[2] = 1 and m[8] = -1. Any earlier translation is
// cleared.
void CMatrix4x4::SetFromQuaternion(const CQuaternion& q) {
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  m[0] = 1.0f - 2.0f * (y * y + z * z);
  m[1] = 2.0f * (x * y - w * z);
  m[2] = 2.0f * (x * z + w * y);
  m[3] = 0.0f;
  m[4] = 2.0f * (x * y + w * z);
  m[5] = 1.0f - 2.0f * (x * x + z * z);
  m[6] = 2.0f * (y * z - w * x);
  m[7] = 0.0f;
  m[8] = 2.0f * (x * z - w * y);
  m[9] = 2.0f * (y * z + w * x);
  m[10] = 1.0f - 2.0f * (x * x + y * y);
  m[11] = 0.0f;
  m[12] = m[13] = m[14] = 0.0f;
  m[15] = 1.0f;
}

// Starts from the identity, as SetTranslation does, so former contents are lost; combine
// transforms with Multiply.
void CMatrix4x4::SetScaling(const CVector3& v) {
  SetIdentity();
  m[0] = v.x;
  m[5] = v.y;
  m[10] = v.z;
}

void CMatrix4x4::SetTranslation(const CVector3& v) {
  SetIdentity();
  m[12] = v.x;
  m[13] = v.y;
  m[14] = v.z;
}

// ---- CPlane ----

void CPlane::SetFromPoints(const CVector3& p, const CVector3& q, const CVector3& r) {
  // Points (0, 0, 0), (1, 0, 0), (0, 1, 0) give the normal (0, 0, 1). Points on one line give a
  // zero normal and distance 0, and then every finite point classifies as on the plane.
  CVector3 n = CrossProduct(q - p, r - p);
  normal = Normalize(n);
  distance = DotProduct(normal, p);
}

int CPlane::ClassifyPoint(const CVector3& p) const {
  float s;
  return ClassifyPoint(p, s);
}

int CPlane::ClassifyPoint(const CVector3& p, float& s) const {
  // With a unit normal this is the signed distance. The comparisons have no tolerance, so only an
  // exact 0 counts as on the plane.
  s = DotProduct(normal, p) - distance;
  if (s > 0.0f) return kFront;
  if (s < 0.0f) return kBehind;
  return kOnPlane;
}

// ---- triangles, polygons, segments, spheres, ellipses ----

CVector3 GetTriangleNormal(const CVector3* t) {
  CVector3 n = CrossProduct(t[2] - t[0], t[1] - t[0]);
  return Normalize(n);
}

// The sign is opposite to CPlane's distance for the same normal, because here the constant is
// added rather than subtracted.
float GetPlaneConstant(const CVector3& n, const CVector3* t) { return -DotProduct(n, t[0]); }

bool SegmentCrossesTrianglePlane(const CVector3* t, const CVector3* s, CVector3& n, float& d) {
  n = GetTriangleNormal(t);
  d = GetPlaneConstant(n, t);
  // The product is negative only for ends on different sides. An end on the plane, or a degenerate
  // triangle with a zero normal, gives 0 and so false; n and d are written either way.
  return (DotProduct(n, s[1]) + d) * (DotProduct(n, s[0]) + d) < 0.0f;
}

CVector3 IntersectLineWithPlane(const CVector3& n, const CVector3* s, float d) {
  CVector3 dir = s[1] - s[0];
  Normalize(dir);
  const float den = DotProduct(n, dir);
  if (den == 0.0f) return s[0];
  // As dir has length 1, t is a distance along the line. For the plane y = 2 (d = -2) and a
  // segment from y = 5 down to 0, den is -1 and t is 3, which lands on y = 2.
  const double t = -(static_cast<double>(DotProduct(n, s[0])) + d) / den;
  return {static_cast<float>(s[0].x + t * dir.x), static_cast<float>(s[0].y + t * dir.y),
          static_cast<float>(s[0].z + t * dir.z)};
}

bool IsPointInPolygon(const CVector3& p, const CVector3* points, int count) {
  if (count <= 0) return false;
  double sum = 0.0;
  // From inside, the edges together span a full turn: four right angles at a square's centre. From
  // outside a convex polygon they span less. A point on an edge gets π from that edge and counts
  // as inside, but one on a square's corner sums to only π/2 and does not. The point must lie in
  // the polygon's plane.
  for (int i = 0; i < count; ++i)
    sum += GetAngleBetween(points[i] - p, points[(i + 1) % count] - p);
  return sum >= 6.282557163476944;  // 2π as a float, less one part in ten thousand
}

bool IntersectSegmentWithPolygon(const CVector3* points, const CVector3* s, int count,
                                 CVector3& hit) {
  CVector3 n;
  float d;
  // The plane comes from the first three points alone, so they must not lie on one line and the
  // rest must share their plane. Once this test passes, hit is written even if the point then
  // falls outside.
  if (!SegmentCrossesTrianglePlane(points, s, n, d)) return false;
  hit = IntersectLineWithPlane(n, s, d);
  return IsPointInPolygon(hit, points, count);
}

bool IntersectSegmentWithPlane(const CVector3& s0, const CVector3& s1, float a, float b, float c,
                               float d, CVector3& hit, bool& within) {
  const CVector3 n(a, b, c);
  const float den = DotProduct(n, s0 - s1);
  if (den == 0.0f) return false;
  // The normal's length cancels out, so it need not be 1. For the plane y = 0 and ends at y = 3
  // and y = -1, den is 4 and t is 0.75. The crossing is stored even when it lies beyond the ends.
  const float t = (DotProduct(n, s0) + d) / den;
  within = t >= 0.0f && t <= 1.0f;
  hit = s0 + (s1 - s0) * t;
  return true;
}

int IntersectLineWithSphere(const CVector3& s0, const CVector3& s1, const CVector3& centre,
                            float radius, CVector3& hit1, CVector3& hit2, bool& within1,
                            bool& within2) {
  const CVector3 dv = s1 - s0;
  // Putting s0 + dv·t into the sphere's equation gives A·t² + B·t + C = 0; the sign of the
  // discriminant then tells a miss, a touch or two crossings.
  const float A = DotProduct(dv, dv);
  const float B = 2.0f * DotProduct(dv, s0 - centre);
  const float C = DotProduct(centre, centre) + DotProduct(s0, s0) - 2.0f * DotProduct(s0, centre) -
                  radius * radius;
  const float disc = B * B - 4.0f * A * C;
  if (disc < 0.0f) return 0;
  if (disc == 0.0f) {
    if (A != 0.0f) {
      const float t = -B / (2.0f * A);
      hit1 = s0 + dv * t;
      within1 = t >= 0.0f && t <= 1.0f;
      within2 = false;
    } else {
      hit1 = s0;
    }
    return 1;
  }
  if (A == 0.0f) {
    hit1 = hit2 = s0;
    return 2;
  }
  const float root = std::sqrt(disc);
  // The larger root comes first, so hit1 is the crossing farther toward s1. From (0, 0, 0) to (10,
  // 0, 0) with a unit sphere at (5, 0, 0), A = 100, B = -100, C = 24 and root = 20, giving 0.6 and
  // 0.4.
  const float t1 = (root - B) / (2.0f * A);
  const float t2 = (-B - root) / (2.0f * A);
  hit1 = s0 + dv * t1;
  hit2 = s0 + dv * t2;
  within1 = t1 >= 0.0f && t1 <= 1.0f;
  within2 = t2 >= 0.0f && t2 <= 1.0f;
  return 2;
}

CVector3 GetClosestPointOnSegment(const CVector3& s0, const CVector3& s1, const CVector3& p) {
  CVector3 dir = s1 - s0;
  Normalize(dir);
  const float length = GetDistance(s0, s1);
  // The distance of p's projection along the segment, clamped below to its ends. When the ends
  // coincide, dir is zero, the projection is 0 and s0 is returned.
  const float proj = DotProduct(dir, p - s0);
  if (proj <= 0.0f) return s0;
  if (proj >= length) return s1;
  return s0 + dir * proj;
}

bool IntersectSegments2D(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, CVector2& hit) {
  const float den = (x2 - x1) * (y4 - y3) - (x4 - x3) * (y2 - y1);
  if (den == 0.0f) return false;
  // ua and ub are the fractions along the first and second segment. For (0, 0)-(4, 0) and (1,
  // -1)-(1, 3), den is 16 and both are 0.25, so the hit is (1, 0). Without a crossing hit stays
  // untouched.
  const float ua = ((x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3)) / den;
  const float ub = ((x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3)) / den;
  if (ua > 1.0f || ua < 0.0f || ub > 1.0f || ub < 0.0f) return false;
  hit = CVector2(x1 + ua * (x2 - x1), y1 + ua * (y2 - y1));
  return true;
}

bool IsInsideEllipse(float a, float b, float x, float y) {
  if (a == 0.0f || b == 0.0f) return false;
  return x * x / (a * a) + y * y / (b * b) <= 1.0f;
}

// ---- C2DLine ----

void C2DLine::Set(const CVector2& a_, const CVector2& b_, bool flag_) {
  a = a_;
  b = b_;
  flag = flag_;
}

// ---- Bezier paths ----

void GetBezierPoint(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3,
                    float t, CVector3& out) {
  const float u = 1.0f - t;
  // The four weights add up to 1: at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8. The curve therefore
  // starts at p0 and ends at p3 but is usually only drawn toward p1 and p2.
  out = p0 * (u * u * u) + p1 * (3.0f * t * u * u) + p2 * (3.0f * t * t * u) + p3 * (t * t * t);
}

CBezierPath& BuildBezierPath(CBezierPath& path, const CVector3& p0, const CVector3& p1,
                             const CVector3& p2, const CVector3& p3, bool allocate) {
  // The caller must set count before the call; it alone decides how many pieces are made.
  const unsigned n = path.count;
  path.start = p0;
  path.end = p3;
  path.control1 = p1;
  path.control2 = p2;
  if (n == 0) return path;  // nothing to sample: the step 1 / n does not exist

  // Both branches leave the same sizes, and the loops below overwrite every element, so the
  // resulting values do not depend on the flag.
  if (allocate) {
    path.points.assign(n + 1, CVector3());
    path.directions.assign(n, CVector3());
    path.lengths.assign(n, 0.0f);
    path.fractions.assign(n, 0.0f);
  } else {
    // Reused arrays that do not fit the count are made to fit rather than overrun.
    path.points.resize(n + 1);
    path.directions.resize(n);
    path.lengths.resize(n);
    path.fractions.resize(n);
  }

  const float step = 1.0f / static_cast<float>(n);
  // The loop includes n because n pieces need n + 1 points: with n = 4, t runs 0, 0.25, 0.5, 0.75,
  // 1.
  for (unsigned i = 0; i <= n; ++i)
    GetBezierPoint(p0, p1, p2, p3, step * static_cast<float>(i), path.points[i]);

  float total = 0.0f;
  for (unsigned j = 0; j < n; ++j) {
    path.lengths[j] = GetDistance(path.points[j], path.points[j + 1]);
    CVector3 piece = path.points[j + 1] - path.points[j];
    path.directions[j] = Normalize(piece);
    total += path.lengths[j];
  }
  // A path too short to measure has no shares rather than shares of infinity.
  const float scale = total > 0.0f ? 1.0f / total : 0.0f;
  // Pieces of lengths 1 and 3 get the shares 0.25 and 0.75.
  for (unsigned j = 0; j < n; ++j) path.fractions[j] = scale * path.lengths[j];
  return path;
}

void GetBezierPathPoint(const CBezierPath& path, float x, CVector3& out) {
  const unsigned n = path.count;
  // Also catches a path whose count was raised after it was built, which would otherwise be read
  // past the end of its arrays.
  if (n == 0 || path.points.size() < n + 1 || path.fractions.size() < n) {
    out = path.start;
    return;
  }
  if (x <= 0.0f) {
    out = path.points[0];
    return;
  }
  if (x >= 1.0f) {
    out = path.points[n];
    return;
  }
  float sum = 0.0f;
  for (unsigned b = 0; b < n; ++b) {
    sum += path.fractions[b];
    // The strict comparison skips pieces with share 0, since they leave the sum unchanged, so the
    // division below never meets a zero share.
    if (x < sum) {
      // With shares 0.25 and 0.75 and lengths 1 and 3, x = 0.5 falls in the second piece: (0.5 -
      // 0.25) / 0.75 · 3 = 1 unit into it.
      const float into = (x - (sum - path.fractions[b])) / path.fractions[b] * path.lengths[b];
      out = path.points[b] + path.directions[b] * into;
      return;
    }
  }
  // Rounding left the shares short of x: the mover is at the end.
  out = path.points[n];
}
