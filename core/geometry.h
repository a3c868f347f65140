// The system's small value types for 2D and 3D geometry and the free functions on them.
// Components are 32-bit floats; the ground is the x/z plane with y up; a heading is measured in
// the x/z plane from +z toward +x. Matrices are stored row by row: the 3x3 transform multiplies
// a row vector from the left and the 4x4 matrix keeps its translation in the last row.
//
// Every guarded square root treats a squared value below 0.00001 as exactly 0, so lengths below
// about 0.0032 read as 0; Normalize turns such a vector into the zero vector.
#pragma once

#include <vector>

class CQuaternion;

// The small-value guard applied to squared lengths.
inline constexpr float kGeometryEpsilon = 0.00001f;
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;

class CVector2 {
public:
  float x = 0.0f;
  float y = 0.0f;

  CVector2() = default;
  CVector2(float x_, float y_) : x(x_), y(y_) {}
  explicit CVector2(float v) : x(v), y(v) {}

  CVector2& operator+=(const CVector2& b);
  CVector2 operator+(const CVector2& b) const { return {x + b.x, y + b.y}; }
  CVector2 operator-(const CVector2& b) const { return {x - b.x, y - b.y}; }

  float GetDistanceSquared(const CVector2& b) const;
  float GetDistance(const CVector2& b) const;
};

CVector2 operator*(float s, const CVector2& v);

class CVector3 {
public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  CVector3() = default;
  CVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  // 0 is x, 1 is y, every other index z.
  float& operator[](int i);
  float operator[](int i) const;

  CVector3& operator+=(const CVector3& b);
  CVector3& operator-=(const CVector3& b);
  CVector3& operator*=(float s);
  CVector3 operator+(const CVector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
  CVector3 operator-(const CVector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
  CVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  CVector3 Negate() const { return {-x, -y, -z}; }
  bool operator==(const CVector3& b) const { return x == b.x && y == b.y && z == b.z; }
  bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

  // (sin(angle)·length, 0, cos(angle)·length)
  void SetFromHeading(float angle, float length);
  float GetDistanceSquared(const CVector3& b) const;
  float GetDistance(const CVector3& b) const;
};

CVector3 operator*(float s, const CVector3& v);

// ---- vectors and scalars ----
float SafeSqrt(float s);
CVector3 Subtract(const CVector3& a, const CVector3& b);
float DotProduct(const CVector3& a, const CVector3& b);
CVector3 CrossProduct(const CVector3& a, const CVector3& b);
float GetLength(const CVector3& v);
// Scales v in place to length 1 and returns a copy; a vector of length 0 (squared length below
// the guard) becomes the zero vector.
CVector3 Normalize(CVector3& v);
float GetDistance(const CVector3& a, const CVector3& b);
float GetDistanceXZ(const CVector3& a, const CVector3& b);
float GetDistanceXY(const CVector3& a, const CVector3& b);
float GetDistanceSquared(const CVector3& a, const CVector3& b);
float GetDistanceSquared2D(float x1, float y1, float x2, float y2);
// The bounding sphere of a box given by two corners.
void GetMidpointAndRadius(const CVector3& a, const CVector3& b, CVector3& mid, float& radius);
// Heading from one point to another; 0 when they coincide on the ground within the guard.
float GetHeading(const CVector3& from, const CVector3& to);
// The angle between two vectors: π for opposite ones, 0 where the arccosine is undefined.
float GetAngleBetween(const CVector3& a, const CVector3& b);
// The shorter turn between two headings in (−π, π]. Direction 0 turns toward larger angles with
// a non-negative amount, direction 1 toward smaller ones with a non-positive amount.
void GetShortestTurn(float current, float target, float& amount, int& direction);

// ---- matrices ----
class CMatrix3x3 {
public:
  float m[9];  // element (r, c) is m[3r + c]

  CMatrix3x3();  // all zero
  CMatrix3x3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
             float m22);

  void SetIdentity();
  float* GetRow(int i) { return m + 3 * i; }
  const float* GetRow(int i) const { return m + 3 * i; }
  CMatrix3x3 operator*(const CMatrix3x3& b) const;
  // The row vector v times this matrix.
  CVector3 Transform(const CVector3& v) const;
  // Writes only the four elements of the rotation about y; the other five keep their values.
  void SetRotationY(float angle);
  // Rx(x)·Ry(y)·Rz(z) of the column-vector convention.
  void SetRotationXYZ(float x, float y, float z);
};

class CMatrix4x4 {
public:
  float m[16];  // element (r, c) is m[4r + c]; m[12..14] hold the translation

  CMatrix4x4();  // all zero

  void SetIdentity();
  // out = this × b, computed in a temporary so that out may be this or b.
  CMatrix4x4& Multiply(const CMatrix4x4& b, CMatrix4x4& out) const;
  void SetFromQuaternion(const CQuaternion& q);
  void SetScaling(const CVector3& v);
  void SetTranslation(const CVector3& v);
};

// The points p with DotProduct(normal, p) = distance.
class CPlane {
public:
  CVector3 normal;
  float distance = 0.0f;

  enum : int { kFront = 0, kBehind = 1, kOnPlane = 2 };

  void SetFromPoints(const CVector3& p, const CVector3& q, const CVector3& r);
  int ClassifyPoint(const CVector3& p) const;
  int ClassifyPoint(const CVector3& p, float& s) const;
};

// ---- triangles, polygons, segments, spheres, ellipses ----
// A triangle is three vectors in a row (t[0..2]), a segment two (s[0..1]).
// Winding opposite to CPlane::SetFromPoints.
CVector3 GetTriangleNormal(const CVector3* t);
// The d of the plane n·x + d = 0 through the triangle.
float GetPlaneConstant(const CVector3& n, const CVector3* t);
// True when the segment's ends lie strictly on opposite sides of the triangle's plane.
bool SegmentCrossesTrianglePlane(const CVector3* t, const CVector3* s, CVector3& n, float& d);
// Where the line from s[0] toward s[1] meets n·x + d = 0; s[0] when they are parallel.
CVector3 IntersectLineWithPlane(const CVector3& n, const CVector3* s, float d);
bool IsPointInPolygon(const CVector3& p, const CVector3* points, int count);
bool IntersectSegmentWithPolygon(const CVector3* points, const CVector3* s, int count, CVector3& hit);
// Segment against a·x + b·y + c·z + d = 0. False (nothing written) when parallel; `within` tells
// whether the crossing lies between the ends.
bool IntersectSegmentWithPlane(const CVector3& s0, const CVector3& s1, float a, float b, float c,
                               float d, CVector3& hit, bool& within);
// 0, 1 or 2 crossings of the line through s0 and s1 with a sphere.
int IntersectLineWithSphere(const CVector3& s0, const CVector3& s1, const CVector3& centre,
                            float radius, CVector3& hit1, CVector3& hit2, bool& within1,
                            bool& within2);
CVector3 GetClosestPointOnSegment(const CVector3& s0, const CVector3& s1, const CVector3& p);
// Segments (x1, y1)-(x2, y2) and (x3, y3)-(x4, y4); touching ends count, parallel ones never do.
bool IntersectSegments2D(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, CVector2& hit);
// Inside or on the ellipse with half-axes a and b about the origin; false for a zero half-axis.
bool IsInsideEllipse(float a, float b, float x, float y);

// ---- 2D line ----
class C2DLine {
public:
  CVector2 a;
  CVector2 b;
  bool flag = false;

  void Set(const CVector2& a_, const CVector2& b_, bool flag_);
};

// ---- Bezier paths ----
// A cubic Bezier curve sampled into `count` straight pieces so a mover can travel it at an even
// speed. points has count + 1 entries, the other arrays count.
class CBezierPath {
public:
  unsigned short count = 0;
  std::vector<CVector3> points;
  std::vector<CVector3> directions;  // unit direction of each piece
  std::vector<float> lengths;
  std::vector<float> fractions;  // each piece's share of the total length
  CVector3 start;
  CVector3 end;
  CVector3 control1;
  CVector3 control2;
};

void GetBezierPoint(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3,
                    float t, CVector3& out);
// Samples the curve into the path's count pieces. With allocate the arrays start afresh (zeroed),
// otherwise they are reused. A path of count 0 stays empty.
CBezierPath& BuildBezierPath(CBezierPath& path, const CVector3& p0, const CVector3& p1,
                             const CVector3& p2, const CVector3& p3, bool allocate);
// The point at fraction x of the path's length; an empty path gives its start.
void GetBezierPathPoint(const CBezierPath& path, float x, CVector3& out);
