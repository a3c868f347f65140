// The inactivity demo, the start tooltip and the user-position signals: what they read of the
// rest of the program.
#pragma once

#include <cstdint>
#include <functional>

#include "core/geometry.h"
#include "platform/base/base.h"

// Set when the default demo file exists; the view clears it.
extern bool DefaultDemoAvailable;
// Read by the input side and the view.
extern BYTE StartTooltipPending;
extern BYTE StartTooltipShown;

struct CInactivityLinks {
  // The event clock in milliseconds; unset: the high-level events' clock.
  std::function<std::int64_t()> clockMs;
  // The login manager's state; unset: the login manager's.
  std::function<std::int32_t()> loginState;
  // A load is in progress (the loading state).
  std::function<bool()> loadActive;
  // The user follows a group leader or catches up with one.
  std::function<bool()> followerOrCatchup;
  // The avatar-create, avatar-select or main-options window is open.
  std::function<bool()> modalInterfaceWindowOpen;
  // The group's user-position interval in milliseconds; unset: the groups' parameter.
  std::function<std::int32_t()> userPositionIntervalMs;
  // A playback waits for the user to stop: it is told where the user stopped.
  std::function<void(const CVector3& eye, const CVector3& target)> reactOnStop;
};
extern CInactivityLinks InactivityLinks;

// The universe's demo session count is not below the setting "Demo run countdown".
bool DemoRunsLeft();
// Asks for the statistics to be sent (process event SendStatsNowIfReady).
void DoRequestStatsSend();
void ResetInactivityProcessState();
