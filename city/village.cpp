#include "city/village.h"

void CVillage::Clear() {
  m_templateCityId = 0;
  m_languageId = 0;
  m_defaultQuadId = 0;
  m_isAdult = 0;
  m_uid = 0;
  m_roomId = 0;
  m_contents.clear();
  m_rooms.clear();
  m_displayName.Empty();
  m_disclaimer.Empty();
  m_refreshUrl.Empty();
}

CVillageContent& CVillage::AddContent(std::uint32_t quadId) {
  auto& slot = m_contents[quadId];
  slot = std::make_unique<CVillageContent>();
  slot->quadId = quadId;
  return *slot;
}

CRoomObject& CVillage::AddRoomObject(const CObject3DInfo& object) {
  auto& slot = m_rooms[object.objectKeyId];
  slot = std::make_unique<CRoomObject>(std::make_unique<CObject3DInfo>(object));
  return *slot;
}

void CVillage::LoadRooms(int number, void* resources, void* scene) {
  for (auto& [key, room] : m_rooms) room->CreateModel(number, resources, scene);
}

bool CVillage::UpdateRoomObject(int objectKeyId, const CRoomAppearance& appearance, const CVector3& position,
                                const CVector3& rotation, const CVector3& scale) {
  auto it = m_rooms.find(objectKeyId);
  if (it == m_rooms.end()) return false;
  it->second->UpdateModel(appearance, position, rotation, scale);
  return true;
}

bool CVillage::GetRoomDisplayName(int objectKeyId, CString& name) const {
  auto it = m_rooms.find(objectKeyId);
  return it != m_rooms.end() && it->second->GetDisplayName(name);
}

bool CVillage::GetRoomViewpoint(int objectKeyId, CVector3& eye, CVector3& target) const {
  auto it = m_rooms.find(objectKeyId);
  return it != m_rooms.end() && it->second->GetViewpoint(eye, target);
}
