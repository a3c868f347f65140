// The controller's high-level-event listener: positions from the group agents and replayed
// recordings, the quad highlight, the request board's questions, modal dialogs and timers. A
// replayed recording therefore moves the user exactly as the live events did.
#include <memory>

#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/groups.h"

namespace {

// Connects the event manager with the controller in both directions. RegisterHLListener subscribes
// one static callback, OnHLEvent, which fetches the controller instance and switches on the event
// id. Requests are not answered by a return value: the answer is written to the shared
// CHLRequestResult board. Received positions run through SetUserTarget, while some other cases
// only set a member that the per-frame step reads later. DoHLSignalStopTaxi and
// DoHLSignalReturnFromWebview build events of their own and hand them to the manager.
constexpr float kMaxWalkSpeed = 1.5f;  // the fastest entry of the walk-speed table
constexpr float kTargetFullRateSeconds = 0.2f;
constexpr std::int32_t kTooltipTypeMovement = 16;

// Reads the three floats; a missing value stays 0.
CVector3 ReadPoint(const Vekra::CHLEvent* event, const wchar_t* x, const wchar_t* y, const wchar_t* z) {
  CVector3 v;
  (void)event->GetParamFloat(x, &v.x);
  (void)event->GetParamFloat(y, &v.y);
  (void)event->GetParamFloat(z, &v.z);
  return v;
}

}  // namespace

void CMainController::RegisterHLListener() {
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  events->RemoveListener(&CMainController::OnHLEvent);  // once per id, however often called
  using namespace Vekra;
  // An id needs both an entry in this list and a case in OnHLEvent: without the entry this
  // subscription does not deliver it, and without a case the event falls to the default and is
  // ignored.
  for (std::int32_t id : {HLE_HighlightQuad, HLE_UserPosition, HLE_UserStopped, HLE_ReturnFromWebView,
                          HLE_Int_Timer_UserPosition, HLE_Int_Request_VisibilityTest, HLE_Int_Request_MaxSpeed,
                          HLE_Int_Request_MaxTaxiSpeed, HLE_Int_Request_DefHeight, HLE_Int_Request_CityStartPos,
                          HLE_Int_StopAnyUserMovement, HLE_Int_InModalDialogOn, HLE_Int_InModalDialogOff})
    events->AddListener(&CMainController::OnHLEvent, id);
}

void CMainController::OnHLEvent(Vekra::CHLEvent* event) {
  // Only the program's controller answers; a listener never creates one.
  if (event == nullptr || !CMainController::HasInstance()) return;
  CMainController* self = CMainController::GetInstance();
  Vekra::CHLRequestResult* board = Vekra::CHLRequestResult::GetInstance();
  using namespace Vekra;
  switch (event->GetId()) {
    case HLE_HighlightQuad: self->DoProcessHLEvent_HighlightQuad(event); break;
    // The user's own signals come back here too; moving the user to them again would drop that
    // frame's key movement. Only a group agent's or a recording's positions move the user.
    case HLE_UserPosition:
      if (event->GetOrigin() != HLE_ORIGIN_LOCAL) self->DoProcessHLEvent_UserPosition(event);
      break;
    case HLE_UserStopped:
      if (event->GetOrigin() != HLE_ORIGIN_LOCAL) self->DoProcessHLEvent_UserStopped(event);
      break;
    case HLE_ReturnFromWebView: self->DoProcessReturnFromWebviewEvent(event); break;
    case HLE_Int_InModalDialogOn:
      // Only the change from closed to open clears the idle start, which makes
      // DoCheckInactivityForDemo count afresh; a repeated On event changes nothing. The flag is no
      // counter, so a single Off ends the state after however many Ons.
      if (self->m_modalDialogOpen != 1) {
        self->m_modalDialogOpen = 1;
        self->m_inactivityStart = 0;
      }
      break;
    case HLE_Int_InModalDialogOff: self->m_modalDialogOpen = 0; break;
    // The arrival only raises a flag. DoCheckIfSignalUserPosition, which posts this timer event
    // after each position signal, reads and clears the flag on a later frame.
    case HLE_Int_Timer_UserPosition: self->m_positionCheckRequested = 1; break;
    case HLE_Int_Request_VisibilityTest: self->DoProcessHLEvent_VisibilityTest(event); break;
    case HLE_Int_Request_CityStartPos: self->DoProcessHLEvent_CityStartPos(event); break;
    case HLE_Int_Request_MaxSpeed: board->SetMaxSpeed(kMaxWalkSpeed); break;
    case HLE_Int_Request_MaxTaxiSpeed:
      board->SetMaxTaxiSpeed(CVekSettings::GetInstance()->GetValue(VS_TaxiMoveSpeed));
      break;
    case HLE_Int_Request_DefHeight: board->SetDefHeight(ViewDistances.eyeHeight); break;
    case HLE_Int_StopAnyUserMovement: self->DoStopAnyUserMovement(false); break;
    default: break;
  }
}

void CMainController::DoProcessHLEvent_UserPosition(Vekra::CHLEvent* event) {
  // An event without parameters is dropped, because ReadPoint would return zeros for both points
  // and the user would be sent to the origin.
  if (event == nullptr || event->GetId() != Vekra::HLE_UserPosition || event->GetParams().empty()) return;
  SetUserTarget(ReadPoint(event, L"PosX", L"PosY", L"PosZ"), ReadPoint(event, L"LookAtX", L"LookAtY", L"LookAtZ"),
                false);
  auto cancel = std::make_unique<Vekra::CHLCancelTooltipEvent>();
  // Only a position cancels the movement tooltip, a stop does not; the cancel is posted even when
  // SetUserTarget ignored the target because of the avatar window.
  cancel->SetTooltipType(kTooltipTypeMovement);
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::move(cancel), 0);
}

void CMainController::DoProcessHLEvent_UserStopped(Vekra::CHLEvent* event) {
  if (event == nullptr || event->GetId() != Vekra::HLE_UserStopped || event->GetParams().empty()) return;
  SetUserTarget(ReadPoint(event, L"PosX", L"PosY", L"PosZ"), ReadPoint(event, L"LookAtX", L"LookAtY", L"LookAtZ"),
                false);
}

// Wraps the two-argument overload with a guard: unless force is set, a target arriving while the
// avatar window is open is dropped and not kept for later. Both event handlers pass false.
void CMainController::SetUserTarget(const CVector3& position, const CVector3& lookAt, bool force) {
  if (!force && controller::TheQuadMoveHost().AvatarWindowOpen()) return;
  (void)Vekra::CGroups::GetInstance();
  SetUserTarget(position, lookAt);
  // Adds to the pending time instead of setting it, so two targets in quick succession leave 0.4
  // seconds if the time was 0 and nothing was used up in between.
  ControllerShared.pendingFullRateTime += kTargetFullRateSeconds;
}

void CMainController::DoProcessHLEvent_HighlightQuad(Vekra::CHLEvent* event) {
  if (event == nullptr || event->GetId() != Vekra::HLE_HighlightQuad || event->GetParams().empty()) return;
  std::int32_t quadId = 0;
  std::int32_t uiState = 2;
  (void)event->GetParamInt(L"QuadId", &quadId);
  (void)event->GetParamInt(L"UIState", &uiState);
  CCityQuad* quad = controller::TheHost().FindQuad(quadId);
  controller::TheHost().HighlightQuad(quad, uiState);
}

void CMainController::DoProcessHLEvent_VisibilityTest(Vekra::CHLEvent* event) {
  if (event == nullptr || event->GetId() != Vekra::HLE_Int_Request_VisibilityTest) return;
  const CVector3 source = ReadPoint(event, L"SrcPosX", L"SrcPosY", L"SrcPosZ");
  const CVector3 target = ReadPoint(event, L"TrgPosX", L"TrgPosY", L"TrgPosZ");
  // Both end points are stored with the result, so the board shows which segment the answer
  // belongs to.
  Vekra::CHLRequestResult::GetInstance()->SetVisibilityTest(source, target, IsSegmentFree(source, target));
}

void CMainController::DoProcessHLEvent_CityStartPos(Vekra::CHLEvent* event) {
  if (event == nullptr || event->GetId() != Vekra::HLE_Int_Request_CityStartPos) return;
  std::int32_t cityId = 0;
  (void)event->GetParamInt(L"CityId", &cityId);
  // Only the current city can be answered for. With another id, or when the start quad yields no
  // view point below, this handler leaves the board as it was.
  if (controller::TheHost().CurrentCityId() != cityId)
    return;
  CVector3 position;
  CVector3 lookAt;
  if (!GetQuadViewPoint(controller::TheQuadMoveHost().StartQuadId(), false, &position, &lookAt)) return;
  Vekra::CHLRequestResult::GetInstance()->SetCityStartPos(position, lookAt, cityId);
}

void CMainController::DoHLSignalStopTaxi(bool pauseOnly, bool now) {
  auto stop = std::make_unique<Vekra::CHLStopTaxiEvent>();
  (void)stop->SetPosLookAtETA(m_viewpoint.GetEye(), m_viewpoint.GetTarget(), 0);
  (void)stop->SetPauseOnly(pauseOnly);
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  // The same event goes one of two ways: with now set it is dispatched directly, otherwise it is
  // posted with a delay of 0.
  if (now)
    events->DispatchEventTraced(std::move(stop), L"CMainController::DoHLSignalStopTaxi", __LINE__);
  else
    (void)events->PostEventTraced(std::move(stop), L"CMainController::DoHLSignalStopTaxi", __LINE__, 0);
}

void CMainController::DoHLSignalReturnFromWebview(std::int32_t action, const CString& url) {
  auto back = std::make_unique<Vekra::CHLReturnFromWebviewEvent>();
  (void)back->SetAction(action);
  (void)back->SetLastUrl(url.GetString());
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(back),
                                                            L"CMainController::DoHLSignalReturnFromWebview", __LINE__, 0);
}
