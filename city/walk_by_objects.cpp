/*
 * Answers obstacle questions about a city object by way of its bounding volume. The search at the
 * end walks the city's objects, keeps one whose volume passes the zone bits and meets the given
 * sphere, and wraps it in a CWalkByObject. The wrapper's queries then read the volume anew at each
 * call, so they follow the object as it moves, and they fall back to neutral answers when there is
 * no object or volume.
 */
#include "city/walk_by_objects.h"

#include <cmath>

#include "city/city_rmi.h"
#include "engine/bounding.h"
#include "engine/entity_object.h"

namespace {

C3DBounding* VolumeOf(const boost::shared_ptr<C3DObject>& object) { return object ? object->m_bounding : nullptr; }

}  // namespace

int CWalkByObject::GetKind() const {
  const C3DBounding* volume = VolumeOf(m_object);
  if (!volume) return kOther;
  switch (volume->GetKind()) {
    case C3DBounding::kBox: return kBox;
    case C3DBounding::kSphere: return kCylinder;
    default: return kOther;
  }
}

D3DXVECTOR3 CWalkByObject::GetCentre() const {
  C3DBounding* volume = VolumeOf(m_object);
  if (!volume) return m_object ? m_object->m_position : D3DXVECTOR3(0, 0, 0);
  if (volume->GetKind() == C3DBounding::kSphere) return static_cast<C3DBoundingSphere*>(volume)->GetCentre();
  const C3DFrustum& solid = static_cast<C3DBoundingBox*>(volume)->GetWorld();
  D3DXVECTOR3 sum(0, 0, 0);
  for (const D3DXVECTOR3& corner : solid.corners) sum += corner;
  // An eighth of the sum of eight corners: four x values of 2 and four of 6 add up to 32, giving
  // 4.
  return sum * 0.125f;
}

float CWalkByObject::GetRadius() const {
  C3DBounding* volume = VolumeOf(m_object);
  if (!volume) return 0;
  if (volume->GetKind() == C3DBounding::kSphere) return static_cast<C3DBoundingSphere*>(volume)->GetRadius();
  const D3DXVECTOR3 centre = GetCentre();
  float farthest = 0;
  for (const D3DXVECTOR3& corner : static_cast<C3DBoundingBox*>(volume)->GetWorld().corners) {
    const float dx = corner.x - centre.x, dz = corner.z - centre.z;
    // Height is left out: a corner 3 along x, 9 up and 4 along z from the centre counts as 5 away.
    farthest = std::fmax(farthest, std::sqrt(dx * dx + dz * dz));
  }
  return farthest;
}

bool CWalkByObject::RayTest(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit,
                            D3DXVECTOR3* normal) const {
  C3DBounding* volume = VolumeOf(m_object);
  if (!volume || !volume->IntersectSegment(hit, normal, start, end)) return false;
  if (normal) (void)D3DXVec3Normalize(normal, normal);
  return true;
}

D3DXVECTOR3 CWalkByObject::NearestPoint(const D3DXVECTOR3& position) const {
  C3DBounding* volume = VolumeOf(m_object);
  if (!volume) return position;
  if (volume->GetKind() == C3DBounding::kBox) {
    D3DXVECTOR3 nearest = position;
    static_cast<C3DBoundingBox*>(volume)->NearestEdgePoint(position, &nearest);
    return nearest;
  }
  if (volume->GetKind() != C3DBounding::kSphere) return position;
  const auto& sphere = *static_cast<C3DBoundingSphere*>(volume);
  const D3DXVECTOR3& centre = sphere.GetCentre();
  const float dx = position.x - centre.x, dz = position.z - centre.z;
  const float length = std::sqrt(dx * dx + dz * dz);
  if (length <= 0) return D3DXVECTOR3(centre.x, position.y, centre.z);
  // Moves the point along its own direction onto the side, from inside or outside: offset (6, 8)
  // with radius 5 has length 10 and scale 0.5, giving (3, 4).
  const float scale = sphere.GetRadius() / length;
  return D3DXVECTOR3(centre.x + dx * scale, position.y, centre.z + dz * scale);
}

bool CCityRMI::FindWalkByObject(const C3DBoundingSphere& sphere, std::uint8_t zoneMask, CWalkByObject* found) {
  boost::shared_ptr<C3DObject> object;
  const auto touches = [&sphere, zoneMask](C3DObject& candidate) {
    C3DBounding* volume = candidate.m_bounding;
    // Every bit of the mask must be set: with mask 6, flags of 2 leave 2 and the object is passed
    // over.
    if (!volume || (volume->GetFlags() & zoneMask) != zoneMask) return false;
    return const_cast<C3DBoundingSphere&>(sphere).Intersects(volume);
  };
  if (!FindObject(touches, 0, &object)) return false;
  // A null `found` only asks whether such an object exists; without a match `found` is left
  // untouched.
  if (found) *found = CWalkByObject(object);
  return true;
}
