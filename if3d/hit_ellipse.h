// CHitEllipse: an elliptical hit area, centred on its point.
#pragma once

#include "core/hit_area.h"

class CHitEllipse : public CHitArea {
public:
  CHitEllipse() { m_kind = kEllipse; }
  // Sets the centre and radii and keeps the squares the test divides by.
  void Set(const CVector2& centre, float rx, float ry);
  // A zero radius contains no point.
  bool HitTest(const CVector2& point) const override;

  CVector2 centre;
  float rx = 0.0f;
  float ry = 0.0f;
  float rx2 = 0.0f;
  float ry2 = 0.0f;
};
