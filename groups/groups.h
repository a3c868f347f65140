// The group session: the user's group, its own mode in it, and the per-frame step.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/singleton.h"

namespace Vekra {

// A member's mode in its group; 4 stands for no mode (not in a group, or unknown).
enum GroupMode : std::int32_t { Mode_Leader = 0, Mode_Follower = 1, Mode_Detached = 2, Mode_Catchup = 3 };
inline constexpr std::int32_t kGroupModeNone = 4;

class CGroups : public CTVekSingleton<CGroups> {
public:
  bool IsFollowerMode() const { return m_inGroup && m_ownMode == Mode_Follower; }
  bool IsCatchupMode() const { return m_inGroup && m_ownMode == Mode_Catchup; }
  // Once per frame, from the high-level event pump.
  void DoFrameStep();

  // Assigned by the group server; 0 until known.
  std::int32_t GetUserId() const { return m_userId; }
  void SetUserId(std::int32_t userId) { m_userId = userId; }
  bool IsActive() const { return m_active; }
  void SetActive(bool active) { m_active = active; }

  // Set by the join and leave handling of the session.
  bool m_inGroup = false;
  std::int32_t m_ownMode = kGroupModeNone;

private:
  // Read from the request and login threads too.
  std::atomic<std::int32_t> m_userId{0};
  std::atomic<bool> m_active{false};
};

// Lets the high-level event pump ask the session whether the user follows a leader and run its
// frame step. Called once at start-up.
void RegisterGroupsEventHooks();

}  // namespace Vekra
