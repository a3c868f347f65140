// Geometry rules of the controller about a quad: its centre, nearness and whether it lies within
// a turn of the view heading.
#pragma once

#include "core/geometry.h"

// The midpoint of two opposite corners, per axis.
CVector3 GetQuadCentre(const CVector3& corner1, const CVector3& corner2);
// Within 8 units (a squared distance of at most 64).
bool IsNearQuadCentre(const CVector3& centre, const CVector3& point);
// Whether the shortest turn from the view heading to the heading of the centre, or of one of the
// two lower corners (taken at height 0), is below the largest turn (radians).
bool IsQuadWithinTurn(const CVector3& eye, float viewHeading, const CVector3& centre, const CVector3& lowerCorner1,
                      const CVector3& lowerCorner2, float largestTurn);
