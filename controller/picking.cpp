/*
 * Does the geometry of picking and of the highlight frame from its arguments alone, keeping no
 * state. For picking, a screen point becomes a ray, the ray a point on the quad's plane, that
 * point u and v, and these a page pixel. The quad functions share one corner order, in which 2 and
 * 3 form the bottom edge and 0 stands above 2, so a caller with another order gets wrong results
 * without an error. The frame's width depends on the eye's distance, which is why a moved eye
 * calls for a rebuild.
 */
#include "controller/picking.h"

#include <algorithm>
#include <cmath>

#include "city/quad_view.h"

namespace {

float PickXZDistance(const CVector3& a, const CVector3& b) {
  const float dx = a.x - b.x;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

bool ComputePickRay(int x, int y, int width, int height, const D3DXMATRIX& projection, const D3DXMATRIX& view,
                    CVector3* direction, CVector3* origin) {
  // The 16-bit cast turns a negative coordinate into a large one, -1 into 65535, which the upper
  // bound then rejects for usual buffer sizes.
  const auto ux = static_cast<std::uint16_t>(x);
  const auto uy = static_cast<std::uint16_t>(y);
  if (ux == 0 || uy == 0 || ux >= width || uy >= height) return false;
  // Maps the pixel to -1 to 1 and divides by the projection's scale. At x = 400 of 800 px is 0,
  // and at the exact middle the direction is simply the third row of the inverted view matrix, the
  // camera's forward axis.
  const float px = (2.0f * ux / static_cast<float>(width) - 1.0f) / projection._11;
  const float py = -((2.0f * uy / static_cast<float>(height) - 1.0f) / projection._22);
  D3DXMATRIX m;
  if (!D3DXMatrixInverse(&m, nullptr, &view)) return false;
  if (direction)
    *direction = CVector3(px * m._11 + py * m._21 + m._31, px * m._12 + py * m._22 + m._32,
                          px * m._13 + py * m._23 + m._33);
  // The fourth row of the inverted view matrix is the camera's position in the world.
  if (origin) *origin = CVector3(m._41, m._42, m._43);
  return true;
}

// Distance from corner 2 is unsigned and runs against u: on a quad 4 wide, a hit 1 unit from
// corner 2 gives u = 0.75. v uses hit.y as it is, counting the height from y = 0.
void QuadHitUV(const CVector3 corners[4], const CVector3& hit, float* u, float* v) {
  const float width = PickXZDistance(corners[2], corners[3]);
  const float dx = corners[2].x - corners[0].x;
  const float dy = corners[2].y - corners[0].y;
  const float height = std::sqrt(dx * dx + dy * dy);
  *u = width == 0.0f ? 0.0f : 1.0f - PickXZDistance(corners[2], hit) / width;
  *v = height == 0.0f ? 0.0f : hit.y / height;
}

bool RayQuadPlaneHit(const CVector3 corners[4], const CVector3& origin, const CVector3& direction, CVector3* hit) {
  const CVector3 along = corners[3] - corners[2];
  const CVector3 up = corners[0] - corners[2];
  const CVector3 normal(along.y * up.z - along.z * up.y, along.z * up.x - along.x * up.z,
                        along.x * up.y - along.y * up.x);
  const float facing = normal.x * direction.x + normal.y * direction.y + normal.z * direction.z;
  // Covers a ray parallel to the plane and also degenerate corners, whose normal is zero; both
  // would divide by zero below.
  if (facing == 0.0f) return false;
  const CVector3 toPlane = corners[2] - origin;
  const float t = (normal.x * toPlane.x + normal.y * toPlane.y + normal.z * toPlane.z) / facing;
  // Written as a negation so that a NaN is rejected together with negative values.
  if (!(t >= 0.0f)) return false;
  *hit = origin + direction * t;
  return true;
}

void QuadHitPixel(float u, float v, int width, int height, int* x, int* y) {
  *x = static_cast<int>(u * static_cast<float>(width));
  *y = static_cast<int>((1.0f - v) * static_cast<float>(height));
}

// The cap takes effect from a distance of 8, where 8 / 2 + 1 reaches 5; at distance 4 the factor
// is 3.
float HighlightScale(const CVector3& eye, const CVector3& centre) {
  const float distance = PickXZDistance(eye, centre);
  if (distance <= 1.0f) return 1.0f;
  return std::min(distance / 2.0f + 1.0f, 5.0f);
}

std::array<CHighlightVertex, 10> BuildHighlightFrame(const CVector3 corners[4], const CVector3& facing,
                                                     const CVector3& eye) {
  const CVector3 centre = QuadHighlightCentre(corners[1], corners[2]);
  const float f = HighlightScale(eye, centre);
  const CVector3 lift = facing * 0.004f;
  std::array<CVector3, 4> outer = {corners[0], corners[1], corners[2], corners[3]};
  std::array<CVector3, 4> inner = outer;
  // Both offsets grow with the factor: at a factor of 3 the corners are shifted by 0.03 for the
  // outer ring and -0.09 for the inner one.
  OffsetHighlightCorners(outer, centre, 0.01f * f);
  OffsetHighlightCorners(inner, centre, -0.03f * f);
  for (int i = 0; i < 4; ++i) {
    outer[i] = outer[i] + lift;
    inner[i] = inner[i] + lift;
  }
  struct Step {
    int corner;
    bool isOuter;
    float tu, tv;
  };
  // Walks round the quad through corners 3, 1, 0 and 2, pairing inner with outer vertices. The
  // last two entries repeat the first two, without which the band would stay open between corners
  // 2 and 3.
  constexpr Step kSteps[10] = {{3, false, 0.5f, 0.5f}, {3, true, 1, 0}, {1, false, 0.5f, 0.5f}, {1, true, 1, 1},
                               {0, false, 0.5f, 0.5f}, {0, true, 0, 1}, {2, false, 0.5f, 0.5f}, {2, true, 0, 0},
                               {3, false, 0.5f, 0.5f}, {3, true, 1, 0}};
  std::array<CHighlightVertex, 10> strip{};
  for (int i = 0; i < 10; ++i) {
    const Step& s = kSteps[i];
    strip[i].position = s.isOuter ? outer[s.corner] : inner[s.corner];
    strip[i].normal = facing;
    strip[i].tu = s.tu;
    strip[i].tv = s.tv;
  }
  return strip;
}

// Compares squares to spare the root: 0.0625 is 0.25 squared. A move of 0.2 in x and 0.1 in z
// gives 0.05 and keeps the frame; 0.3 in x alone gives 0.09 and rebuilds it. Height changes do not
// count.
bool HighlightNeedsRebuild(const CVector3& builtAt, const CVector3& eye) {
  const float dx = builtAt.x - eye.x;
  const float dz = builtAt.z - eye.z;
  return dx * dx + dz * dz >= 0.0625f;
}
