// What the view, the shell and the interface manager ask of the controller outside the frame:
// the recording's start place, the universe request's end, the upload's progress, the cleared
// destination, the web view's failure and return, and the pointer over the ground.
#include "app/main_view_state.h"
#include "city/city.h"
#include "city/skin_table.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "controller/ride_legs.h"
#include "controller/startup_work.h"
#include "events/demo_player.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/recorder_mode.h"
#include "net/request_layer.h"

namespace {

constexpr std::int32_t kDemoRecording = 1;
constexpr std::int32_t kProgressFinishedCode = 4;
constexpr float kPickLength = 1000.0f;
// The loaded item's page is being renewed.
constexpr std::uint32_t kItemUpdating = 0x4;

}  // namespace

void CMainController::DoRecordStartLocation() {
  if (RecorderMode != kDemoRecording) return;
  GetDemoRecorder().AddGoToLocation(m_viewpoint.GetEye(), m_viewpoint.GetTarget(), true);
}

bool CMainController::UniverseRequestFinished() const {
  const CRequestRecord* record = m_universe != 0 ? FindRequestRecord(m_universe) : nullptr;
  return record != nullptr && record->IsDone();
}

void CMainController::DoProcessHLEvent_RequestProgress(Vekra::CHLEvent* event) {
  if (event == nullptr || event->GetId() != Vekra::HLE_Int_SimpleRequestOnProgress || m_upload == 0) return;
  std::int32_t requestId = -1;
  std::int32_t code = 0;
  (void)event->GetParamInt(L"RequestID", &requestId);
  (void)event->GetParamInt(L"Code", &code);
  if (code != kProgressFinishedCode) return;
  CRequestRecord* record = FindRequestRecord(m_upload);
  if (record != nullptr && record->RequestId() == requestId && !record->IsDone())
    record->MarkEnded(record->HttpStatus(), record->GetStatus());
}

void CMainController::ClearTaxiDestination() {
  TaxiRideActive = false;
  TaxiRidePaused = false;
  RideFlags.userRide = false;
  TaxiState = 5;
  m_taxiDestination = nullptr;
  if (m_pendingMoveKind == 0) {
    m_pendingMoveKind = 2;
    m_pendingMoveQuad = 0;
  }
  ClearTaxiLegs();
  ClearParticles();
}

bool CMainController::CanStillShowPage() {
  if (!InCity) return false;
  // The page stays on its wall: the user goes back to the 3D view as after a normal return.
  RequestReturnFromWebView(0);
  return true;
}

bool CMainController::TakeKeepPosition() {
  const bool keep = m_keepPosition;
  m_keepPosition = false;
  return keep;
}

bool CMainController::IsCursorOverGround(int x, int y) const {
  CVector3 origin;
  CVector3 direction;
  if (!controller::TheQuadMoveHost().PickRay(x, y, &origin, &direction)) return false;
  GroundPointCache& cache = m_groundPoint;
  // The camera is part of the key: a user walking under a still pointer sees other ground.
  if (cache.valid && cache.x == x && cache.y == y && cache.origin == origin && cache.direction == direction)
    return cache.answer;
  const CVector3 end = origin + direction * kPickLength;
  bool answer = false;
  const CPickResult pick = controller::TheQuadMoveHost().PickSegment(origin, end);
  if (!pick.itemHit) {
    CVector3 point;
    answer = controller::TheQuadMoveHost().GroundHit(origin, end, &point) > 0;
  }
  cache = GroundPointCache{true, x, y, origin, direction, answer};
  return answer;
}

bool CMainController::IsFocusQuadLinkable() {
  if (FocusQuad == nullptr || controller::TheHost().ApplicationState() != 26)
    return false;
  CSkinInfo* item = nullptr;
  const int skinId = FocusQuad->skinId;
  const bool found = FindLoadedCityItem(skinId, item) && item != nullptr;
  const bool updating = found && (static_cast<std::uint32_t>(item->flags) & kItemUpdating) != 0;
  if (updating != ControllerShared.linkBlocked) {
    ControllerShared.linkBlocked = updating;
    ControllerShared.focusChanged = true;
  }
  return found && !updating;
}

void CMainController::Shutdown(bool final) {
  // The exit steps save and restore what the user had (history, system sound): twice would undo it.
  if (final && ControllerShuttingDown) return;
  DoStartOrShutDown(final);
}
