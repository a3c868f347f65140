#include "if3d/interface_manager.h"

void C3DInterfaceManager::ForEachAvatar(const std::function<void(AvatarView&)>& visit) {
  for (AvatarView& avatar : m_avatars) visit(avatar);
}

std::int32_t C3DInterfaceManager::GetAvatarValue(std::int32_t userId) const {
  for (const AvatarView& avatar : m_avatars)
    if (avatar.userId == userId) return avatar.value;
  return 0;
}

bool C3DInterfaceManager::IsInterfaceSlotOpen(int slot) const {
  return slot >= 0 && slot < kInterfaceSlotCount && m_slots[slot];
}

void C3DInterfaceManager::SetInterfaceSlotOpen(int slot, bool open) {
  if (slot >= 0 && slot < kInterfaceSlotCount) m_slots[slot] = open;
}

void C3DInterfaceManager::CloseAllInterfaceSlots() {
  for (bool& slot : m_slots) slot = false;
}
