#include "city/village.h"

void CVillage::Clear() {
  m_templateCityId = 0;
  m_languageId = 0;
  m_defaultQuadId = 0;
  m_isAdult = 0;
  m_uid = 0;
  m_roomId = 0;
  m_contents.clear();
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
