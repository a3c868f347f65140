// Once per frame: whether the idle user is offered the attract demo, and whether the rest of the
// program (the group, the recorder) must hear that the user moved or stopped.
#include "controller/inactivity.h"

#include <memory>

#include "controller/command_urls.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "net/login_mgr.h"
#include "net/universe.h"

// Watches the viewpoint frame by frame and turns its changes into events, and counts idle time
// towards the default demo. DoCheckIfSignalUserPosition runs the demo check first, then compares
// the viewpoint with the last signalled one. While the user moves, a delayed timer event spaces
// the signals; at rest each call compares, so a new movement is signalled at once. The members
// m_userAtRest and m_inactivityStart carry the state between calls, and a start value of 0 means
// that no idle period is running.
bool DefaultDemoAvailable = false;
BYTE StartTooltipPending = 0;
BYTE StartTooltipShown = 0;

void ResetInactivityProcessState() {
  DefaultDemoAvailable = false;
  StartTooltipPending = StartTooltipShown = 0;
}

namespace {

constexpr std::int32_t kRecorderPlaying = 2;
constexpr std::int32_t kRecorderMinimised = 4;

std::int64_t InactivityNow() { return controller::TheInactivityHost().ClockMs(); }

std::int32_t UniverseParam(std::uint32_t id) {
  return CUniverse::GetInstance()->GetGeneralParams().GetIntParam(id);
}

bool InCityView() {
  const bool state26 = controller::TheHost().ApplicationState() == 26;
  const bool view3D = controller::TheQuadMoveHost().ViewType() == 0;
  return InCity && state26 && view3D;
}

bool ModalInterfaceWindowOpen() {
  return controller::TheInactivityHost().ModalInterfaceWindowOpen();
}

}  // namespace

bool DemoRunsLeft() {
  // Equality still passes: with a parameter of 3, a setting of 3 returns true and a setting of 4
  // returns false.
  return static_cast<float>(UniverseParam(Vekra::GUP_Demo_SessionsNum)) >=
         CVekSettings::GetInstance()->GetValue(VS_DemoRunCountdown);
}

std::int64_t controller::InactivityOwn::ClockMs() { return Vekra::HLEventClockNow(); }

std::int32_t controller::InactivityOwn::LoginState() { return CLoginMgr::GetInstance()->GetLoginState(); }

void DoRequestStatsSend() { Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::SendStatsNowIfReady, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH); }

void CMainController::DoCheckIfSignalUserPosition() {
  DoCheckInactivityForDemo();
  if (!m_positionCheckRequested && !m_userAtRest) return;
  m_signalledVelocity = CVector3();
  const CVector3 eye = m_viewpoint.GetEye();
  const CVector3 target = m_viewpoint.GetTarget();
  const std::int64_t now = InactivityNow();
  const std::int64_t sinceLast = m_lastPositionSignal != 0 ? now - m_lastPositionSignal : 0;
  if (eye == m_signalledEye && target == m_signalledTarget) {
    m_userAtRest = 1;
    // A stop is signalled once: the request is cleared here, and later resting frames get in
    // through m_userAtRest alone.
    if (m_positionCheckRequested) {
      m_positionCheckRequested = 0;
      DoHLSignalUserStopped(sinceLast);
    }
    // Zero marks that no signal precedes the next movement, so the time spent at rest does not
    // enter its velocity, which stays zero for that first signal.
    m_lastPositionSignal = 0;
    // A minimised playback is paused, not over: its arrival still counts.
    const bool playing = RecorderMode == kRecorderPlaying || RecorderMode == kRecorderMinimised;
    if (playing) controller::TheInactivityHost().ReactOnStop(eye, target);
    return;
  }
  // This needs the previous eye, so it must run before m_signalledEye is overwritten. The factor
  // turns milliseconds into a rate per second: 2 units in 500 ms give 4.
  if (sinceLast != 0)
    m_signalledVelocity = (eye - m_signalledEye) * (1000.0f / static_cast<float>(static_cast<std::uint64_t>(sinceLast)));
  m_signalledTarget = target;
  m_signalledEye = eye;
  m_positionCheckRequested = 0;
  m_userAtRest = 0;
  DoHLSignalUserPosition(sinceLast);
  // DoHLSignalUserPosition has just stored a newer clock reading; this puts back the one that
  // sinceLast was measured with, so consecutive intervals join without a gap.
  m_lastPositionSignal = now;
  const std::int32_t interval = controller::TheInactivityHost().UserPositionIntervalMs();
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(
      std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_Timer_UserPosition), interval);
}

void CMainController::DoHLSignalUserPosition(std::int64_t sinceLast) {
  m_lastPositionSignal = InactivityNow();
  auto event = std::make_unique<Vekra::CHLUserPositionEvent>();
  (void)event->SetPosLookAtETA(m_viewpoint.GetEye(), m_viewpoint.GetTarget(), sinceLast);
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

void CMainController::DoHLSignalUserStopped(std::int64_t sinceLast) {
  auto event = std::make_unique<Vekra::CHLUserStoppedEvent>();
  (void)event->SetPosLookAtETA(m_viewpoint.GetEye(), m_viewpoint.GetTarget(), sinceLast);
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

void CMainController::DoCheckInactivityForDemo() {
  if (m_demoOfferDone || !DefaultDemoAvailable) return;
  if (!DemoRunsLeft()) {
    m_demoOfferDone = 1;
    return;
  }
  if (m_inactivityStart == 0 && !m_userAtRest) return;
  const std::int32_t login = controller::TheInactivityHost().LoginState();
  if (!m_userAtRest || (login != 8 && login != 7) || !m_demoAllowed) {
    m_inactivityStart = 0;
    return;
  }
  if (DoTrackLoadForDemo()) return;
  const bool follower = controller::TheInactivityHost().FollowerOrCatchup();
  if (follower || ModalInterfaceWindowOpen() || !InCityView()) {
    m_inactivityStart = 0;
    return;
  }
  const std::int64_t now = InactivityNow();
  if (m_inactivityStart == 0) m_inactivityStart = now;
  // The parameter is in seconds: 60 needs 60000 ms since the start. The offer is not repeated
  // while m_demoOfferDone is set, since that ends later checks at the top.
  if (now - m_inactivityStart >= static_cast<std::int64_t>(UniverseParam(Vekra::GUP_Demo_InactivityTime)) * 1000) {
    m_inactivityStart = 0;
    m_demoOfferDone = 1;
    StartTooltipPending = 1;
    StartTooltipShown = 0;
    (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<Vekra::CHLEvent>(Vekra::HLE_PlayDefaultDemo),
                                                        0);
  }
}

bool CMainController::DoTrackLoadForDemo() {
  const bool active = controller::TheInactivityHost().LoadActive();
  // Acts only on a change of the load state. A beginning load clears the idle start, and the
  // caller returns before setting a new one while the load lasts.
  if (active != (m_loadActiveAtLastCheck != 0)) {
    m_loadActiveAtLastCheck = active ? 1 : 0;
    if (active)
      m_inactivityStart = 0;
    else if (m_inactivityStart != 0)
      m_inactivityStart = InactivityNow();  // the load's time is not idle time
  }
  return active;
}

void CMainController::DoCheckShowStartTooltip() {
  if (!StartTooltipPending) {
    StartTooltipPending = StartTooltipShown = 0;
    return;
  }
  const bool state26 = controller::TheHost().ApplicationState() == 26;
  if (!InCity || !state26) {
    m_startTooltipDeferred = 1;
    return;
  }
  const bool view3D = controller::TheQuadMoveHost().ViewType() == 0;
  // From here the request is used up, even if another view or a modal window keeps the tooltip
  // from showing; outside the city, above, it stays pending for a later call.
  StartTooltipPending = 0;
  if (view3D && !ModalInterfaceWindowOpen()) {
    StartTooltipShown = 1;
    Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::ShowStartToolTip, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
  } else {
    StartTooltipShown = 0;
  }
}

bool CMainController::TakeNamedDemo(int& demoId) {
  // A waiting demo is handed out once, because the flag is cleared below. On false demoId is
  // untouched, and a number below 1 leaves the flag as it was.
  if (!PendingRunDemo || PendingDemoNumber < 1) return false;
  PendingRunDemo = false;
  demoId = PendingDemoNumber;
  return true;
}
