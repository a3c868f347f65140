// Hit-test areas of clickable regions. The owner sets the shape after construction and before the
// first test.
#pragma once

#include <cstdint>

#include "core/geometry.h"

class CHitArea {
public:
  // Shape kinds; a bare base reports kUnset.
  enum : std::int32_t { kRect = 0, kEllipse = 1, kUnset = 2 };

  virtual ~CHitArea() = default;
  virtual bool HitTest(const CVector2& point) const = 0;
  std::int32_t GetKind() const { return m_kind; }

protected:
  CHitArea() = default;
  std::int32_t m_kind = kUnset;
};

class CHitRect : public CHitArea {
public:
  CHitRect() { m_kind = kRect; }
  // Inside or on the edge, whichever corner is the smaller on each axis; NaN never hits.
  bool HitTest(const CVector2& point) const override;

  CVector2 corner1;
  CVector2 corner2;
};
