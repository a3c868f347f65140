/*
 * Tests a point by dividing its squared offsets by the squared radii: with radii 4 and 2, offset
 * (4, 0) sums to exactly 1 and hits.
 */
#include "if3d/hit_ellipse.h"

void CHitEllipse::Set(const CVector2& c, float radiusX, float radiusY) {
  centre = c;
  rx = radiusX;
  ry = radiusY;
  rx2 = radiusX * radiusX;
  ry2 = radiusY * radiusY;
}

bool CHitEllipse::HitTest(const CVector2& point) const {
  if (rx2 == 0.0f || ry2 == 0.0f) return false;
  const float dx = point.x - centre.x;
  const float dy = point.y - centre.y;
  return dx * dx / rx2 + dy * dy / ry2 <= 1.0f;
}
