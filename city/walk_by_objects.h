// The city objects the viewpoint keeps out of: an object whose bounding volume the user's sphere
// meets, seen as a box or, for a bounding sphere, as a vertical cylinder.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "platform/d3dx/d3dx8math.h"

class C3DObject;

class CWalkByObject {
public:
  enum Kind : int { kBox = 0, kCylinder = 1, kOther = 2 };
  // The volume bits an object needs to count: collidable (2) and its walk-by zone (4). A search
  // leaves an object out by clearing its zone bit for a while.
  static constexpr std::uint8_t kZoneMask = 6;
  static constexpr std::uint8_t kZoneBit = 4;

  CWalkByObject() = default;
  explicit CWalkByObject(boost::shared_ptr<C3DObject> object) : m_object(std::move(object)) {}

  C3DObject* object() const { return m_object.get(); }
  const boost::shared_ptr<C3DObject>& shared() const { return m_object; }
  // kOther for an object without a volume.
  int GetKind() const;
  // A cylinder's centre and radius are its sphere's; a box's centre is that of its corners and
  // its radius the farthest corner's distance across the ground.
  D3DXVECTOR3 GetCentre() const;
  float GetRadius() const;
  // The first point where the segment meets the volume, with the outward normal there.
  bool RayTest(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit, D3DXVECTOR3* normal) const;
  // A box's nearest point of its edges; a cylinder's nearest point of its side at the position's
  // height (the centre itself for a position on the axis). The position itself without a volume.
  D3DXVECTOR3 NearestPoint(const D3DXVECTOR3& position) const;

private:
  boost::shared_ptr<C3DObject> m_object;
};
