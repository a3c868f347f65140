// C3DInterfaceManager: the 3D interface manager of the main view. It keeps the in-scene
// interfaces of the view (16 slots), the avatars shown in the scene and the modal windows. This
// is its start: the queries the main controller makes each frame; interfaces and avatars are
// added by the interface manager's own operations as they are built.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/geometry.h"
#include "core/singleton.h"

class C3DInterfaceManager : public CTVekSingleton<C3DInterfaceManager> {
public:
  static constexpr int kInterfaceSlotCount = 16;

  // What the controller's avatar culling reads and sets of one scene avatar.
  struct AvatarView {
    std::int32_t userId = 0;
    std::int32_t value = 0;
    CVector3 position;
    float radius = 0.0f;
    bool memberShown = true;  // the user is a shown group member
    bool hidden = false;      // render flag 64 on the avatar's model
  };

  C3DInterfaceManager() = default;
  ~C3DInterfaceManager() override = default;
  C3DInterfaceManager(const C3DInterfaceManager&) = delete;
  C3DInterfaceManager& operator=(const C3DInterfaceManager&) = delete;

  // Either of the two modal kinds.
  bool IsModalWindowOpen() const { return m_modalKinds[0] || m_modalKinds[1]; }
  void SetModalWindowOpen(int kind, bool open) { m_modalKinds[kind & 1] = open; }

  void AddAvatar(const AvatarView& avatar) { m_avatars.push_back(avatar); }
  void ClearAvatars() { m_avatars.clear(); }
  void ForEachAvatar(const std::function<void(AvatarView&)>& visit);
  // The avatar's value, 0 when no avatar has the user id.
  std::int32_t GetAvatarValue(std::int32_t userId) const;

  bool IsInterfaceSlotOpen(int slot) const;
  void SetInterfaceSlotOpen(int slot, bool open);
  void CloseAllInterfaceSlots();

private:
  bool m_modalKinds[2] = {false, false};
  std::vector<AvatarView> m_avatars;
  bool m_slots[kInterfaceSlotCount] = {};
};
