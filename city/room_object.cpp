/*
 * Links a village object's stored record to the animated model that an installed hook makes for
 * it. CreateModel builds and places the model from the record; UpdateModel then changes both
 * together, so later viewpoints follow the moved object.
 */
#include "city/room_object.h"

#include <cmath>

#include "core/hook_points.h"

namespace {

CRoomModelHooks g_roomModelHooks;
// The lambda reads the hook when it is called, so a hook installed later is seen.
const CHookPointDeclaration g_roomModelHookPoint("village rooms: avatar models",
                                                 [] { return g_roomModelHooks.createModel != nullptr; });

}  // namespace

void SetRoomModelHooks(const CRoomModelHooks& hooks) { g_roomModelHooks = hooks; }

int CRoomObject::GetObjectKeyId() const { return m_record ? m_record->objectKeyId : 0; }

bool CRoomObject::GetViewpoint(CVector3& eye, CVector3& target) const {
  if (!m_record) return false;
  target = CVector3(m_record->posX, m_record->posY, m_record->posZ);
  const float angle = m_record->viewAngle;
  const float length = m_record->viewDistance;
  // At position (5, 0, 20) with angle 0 and distance 10, the eye is at (5, 0, 10), looking towards
  // positive z.
  eye = CVector3(target.x - std::sin(angle) * length, target.y, target.z - std::cos(angle) * length);
  return true;
}

void CRoomObject::CreateModel(int number, void* resources, void* scene) {
  if (!m_record) return;
  // This is set even if no model results, and GetDisplayName depends on it.
  m_record->hasMds = true;
  if (!g_roomModelHooks.createModel) return;
  m_model = g_roomModelHooks.createModel(number, m_record->mds, resources, scene);
  if (!m_model) return;
  // SetUp resets the scale to 1, so the placement has to follow it.
  m_model->SetUp();
  m_model->SetPlacement(CVector3(m_record->posX, m_record->posY, m_record->posZ),
                        CVector3(m_record->rotX, m_record->rotY, m_record->rotZ),
                        CVector3(m_record->scaleX, m_record->scaleY, m_record->scaleZ));
}

void CRoomObject::UpdateModel(const CRoomAppearance& appearance, const CVector3& position, const CVector3& rotation,
                              const CVector3& scale) {
  if (!m_model) return;
  // The first gap ends the loop: with parts 1, 2 and 4, part 4 is not copied.
  for (int number = 1;; ++number) {
    const auto part = appearance.find(number);
    if (part == appearance.end() || !m_model->HasPart(number)) break;
    m_model->SetPartValues(number, part->second);
  }
  m_model->ApplyItems();
  if (m_record) {
    m_record->posX = position.x, m_record->posY = position.y, m_record->posZ = position.z;
    m_record->rotX = rotation.x, m_record->rotY = rotation.y, m_record->rotZ = rotation.z;
    m_record->scaleX = scale.x, m_record->scaleY = scale.y, m_record->scaleZ = scale.z;
  }
  m_model->SetPlacement(position, rotation, scale);
}

bool CRoomObject::GetDisplayName(CString& name) const {
  if (!m_record || !m_record->hasMds) return false;
  name = m_record->displayName;
  return true;
}
