// The inactivity demo, the start tooltip and the user-position signals: what they read of the
// rest of the program.
#pragma once

#include <cstdint>

#include "core/host_slot.h"
#include "core/geometry.h"
#include "platform/base/base.h"

// Set when the default demo file exists; the view clears it.
extern bool DefaultDemoAvailable;
// Read by the input side and the view.
extern BYTE StartTooltipPending;
extern BYTE StartTooltipShown;

namespace controller {

// What the inactivity demo and the user-position signals read of the rest of the program. The
// program answers every method (program/idle_wiring.h).
class InactivityHost {
public:
  // The event clock in milliseconds.
  virtual std::int64_t ClockMs() = 0;
  virtual std::int32_t LoginState() = 0;
  // A load is in progress (the loading state).
  virtual bool LoadActive() = 0;
  // The user follows a group leader or catches up with one.
  virtual bool FollowerOrCatchup() = 0;
  // The avatar-create, avatar-select or main-options window is open.
  virtual bool ModalInterfaceWindowOpen() = 0;
  // The group's user-position interval in milliseconds.
  virtual std::int32_t UserPositionIntervalMs() = 0;
  // A playback waits for the user to stop: it is told where the user stopped.
  virtual void ReactOnStop(const CVector3& eye, const CVector3& target) = 0;

protected:
  ~InactivityHost() = default;
};

inline InactivityHost* InstallInactivityHost(InactivityHost& host) { return HostSlot<InactivityHost>::Install(host); }
inline InactivityHost& TheInactivityHost() { return HostSlot<InactivityHost>::Get("the inactivity check"); }

// The controller's own answers: the high-level events' clock, the login manager's state.
namespace InactivityOwn {
std::int64_t ClockMs();
std::int32_t LoginState();
// The interval when the groups give none.
inline constexpr std::int32_t kDefaultPositionIntervalMs = 250;
}  // namespace InactivityOwn

}  // namespace controller

// The universe's demo session count is not below the setting "Demo run countdown".
bool DemoRunsLeft();
// Asks for the statistics to be sent (process event SendStatsNowIfReady).
void DoRequestStatsSend();
void ResetInactivityProcessState();
