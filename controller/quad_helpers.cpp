/*
 * Answers three geometry questions about a quad from the values passed in, keeping no state
 * between calls.
 */
#include "controller/quad_helpers.h"

#include <cmath>

CVector3 GetQuadCentre(const CVector3& corner1, const CVector3& corner2) {
  return {(corner1.x + corner2.x) * 0.5f, (corner1.y + corner2.y) * 0.5f, (corner1.z + corner2.z) * 0.5f};
}

bool IsNearQuadCentre(const CVector3& centre, const CVector3& point) {
  return GetDistanceSquared(point, centre) <= 64.0f;
}

bool IsQuadWithinTurn(const CVector3& eye, float viewHeading, const CVector3& centre, const CVector3& lowerCorner1,
                      const CVector3& lowerCorner2, float largestTurn) {
  const CVector3 points[3] = {centre, CVector3(lowerCorner1.x, 0.0f, lowerCorner1.z),
                              CVector3(lowerCorner2.x, 0.0f, lowerCorner2.z)};
  for (const CVector3& point : points) {
    float amount = 0.0f;
    int direction = 2;
    GetShortestTurn(viewHeading, GetHeading(eye, point), amount, direction);
    // The turn's sign is dropped, so left and right count alike, and one point inside the limit is
    // enough. A turn equal to the limit does not count.
    if (std::fabs(amount) < largestTurn) return true;
  }
  return false;
}
