#include "core/hit_area.h"

namespace {

// Written with comparisons only, so that a NaN anywhere gives false.
bool Between(float v, float a, float b) { return (a <= v && v <= b) || (b <= v && v <= a); }

}  // namespace

bool CHitRect::HitTest(const CVector2& point) const {
  return Between(point.x, corner1.x, corner2.x) && Between(point.y, corner1.y, corner2.y);
}
