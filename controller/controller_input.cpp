/*
 * Answers the shell's operations on behalf of the main controller, and avoids creating one just to
 * ask or clear something. An operation passes through HandleControllerOperation, which settles the
 * process-wide ones first, then those that need no controller, and hands most of what remains to
 * the movement switch. InstallControllerInputLinks places this in front of the handler set before,
 * which still gets whatever is reported as not handled. The pending start values and map flags
 * used here are globals shared with other parts.
 */
#include "controller/controller_input.h"

#include <algorithm>
#include <iterator>

#include "app/app_services.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "controller/command_urls.h"

#include "controller/controller_state.h"
#include "controller/inactivity.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/quad_tooltip.h"
#include "controller/request_hooks.h"
#include "controller/stats_records.h"
#include "controller/room_loads.h"
#include "dialogs/tooltips_mgr.h"
#include "events/demo_player.h"

namespace {

constexpr int kMapView = 2;

// An operation missing from this list is reported as not handled before either switch below sees
// it, so a new case there needs an entry here. The operations settled earlier, such as
// TakePendingStart, need none.
bool IsControllerOperation(CLOp op) {
  switch (op) {
    case CLOp::StopUserMovement:
    case CLOp::StopTaxiRide:
    case CLOp::SetPendingTargetQuad:
    case CLOp::ContinuePendingMove:
    case CLOp::ResumeTaxiRide:
    case CLOp::TaxiRideState:
    case CLOp::PendingTargetKind:
    case CLOp::PendingTargetQuad:
    case CLOp::ClearStopFlag:
    case CLOp::StartTour:
    case CLOp::DoRefreshFocusQuad:
    case CLOp::FocusQuadId:
    case CLOp::ShowMovementButtons:
    case CLOp::MovementState:
    case CLOp::HaltMovement:
    case CLOp::WalkToPointer:
    case CLOp::ResumeUserInput:
    case CLOp::StartRecording:
    case CLOp::UniverseRequestFinished:
    case CLOp::ClearTaxiDestination:
    case CLOp::HidePath: return true;
    default: return false;
  }
}

// Without a controller there is nothing to stop, clear or hide, no focus quad, no movement and no
// universe request.
bool AnswerWithoutController(CLOp op, int* value) {
  // The default answer leaves *value as the caller set it; only the focus quad and the movement
  // state write one. FocusQuadId fails with 0, just as the movement switch does when no quad is
  // focused.
  switch (op) {
    case CLOp::FocusQuadId:
      if (value != nullptr) *value = 0;
      return false;
    case CLOp::MovementState:
      if (value != nullptr) *value = CUserInterface::kAreaNone;
      return true;
    case CLOp::UniverseRequestFinished: return false;
    default: return true;
  }
}

}  // namespace

bool HandleControllerOperation(CLOp op, int argument, int* value, bool* handled) {
  // A process-wide switch: it needs no controller and makes none.
  if (op == CLOp::SetFrameCapEnabled) {
    *handled = true;
    FrameCapEnabled = argument != 0;
    return true;
  }
  if (op == CLOp::SaveLastFromServer) {
    *handled = true;
    SaveLastFromServerSetting();
    return true;
  }
  if (op == CLOp::TakePendingStart) {
    *handled = true;
    // The place shows: a URL command's message first, then what else it asked for.
    if (!PendingUrlCommandTooltip.IsEmpty()) {
      // Copied and emptied before it is shown, so one command's message appears once and the next
      // TakePendingStart finds none.
      const CString message = PendingUrlCommandTooltip;
      PendingUrlCommandTooltip.Empty();
      Vekra::CTooltipsMgr::GetInstance()->ShowUrlCmdTooltip(message);
    }
    int pending = 0;
    // A demo goes before a random join. With both pending the answer is 1 and PendingJoinRandom
    // stays set for a later call; with demo number 0 and a join pending it is 2, and the join is
    // used up. The demo flag is not cleared here.
    if (PendingRunDemo && PendingDemoNumber >= 1) {
      pending = 1;
    } else if (PendingJoinRandom != 0) {
      pending = 2;
      PendingJoinRandom = 0;
    }
    // Only a pending demo keeps the after-entry flag; a random join or nothing pending drops it.
    if (pending != 1) PendingAfterEntryAction = false;
    if (value != nullptr) *value = pending;
    return pending != 0;
  }
  *handled = IsControllerOperation(op);
  if (!*handled) return false;
  // Ops that only ask or clear must not create the controller (and with it the request layer).
  static const CLOp kNeedNoController[] = {CLOp::StopUserMovement, CLOp::StopTaxiRide,         CLOp::FocusQuadId,
                                           CLOp::MovementState,    CLOp::HaltMovement,         CLOp::ResumeUserInput,
                                           CLOp::StartRecording,   CLOp::UniverseRequestFinished,
                                           CLOp::ClearTaxiDestination, CLOp::HidePath,
                                           CLOp::TaxiRideState,    CLOp::PendingTargetKind,    CLOp::PendingTargetQuad,
                                           CLOp::ClearStopFlag};
  // The layer's clear of the destination and route: its flags and the map's repaint, with or
  // without a controller.
  if (op == CLOp::ClearTaxiDestination && g_interfaceCommunicationLayer)
    g_interfaceCommunicationLayer->DoResetMovementFlags();
  // Must come before GetInstance below, which creates a missing controller. StartTour and
  // SetPendingTargetQuad are not in the list, so they do create one.
  if (!CMainController::HasInstance() && std::find(std::begin(kNeedNoController), std::end(kNeedNoController), op) !=
                                             std::end(kNeedNoController))
    return AnswerWithoutController(op, value);
  // Every stop of a load hides the buttons; with no controller there are none to hide.
  if (op == CLOp::ShowMovementButtons && argument != 1 && !CMainController::HasInstance()) return true;
  CMainController* controller = CMainController::GetInstance();
  switch (op) {
    case CLOp::ResumeUserInput: controller->ResumeUserInput(); return true;
    case CLOp::StartRecording: controller->DoRecordStartLocation(); return true;
    case CLOp::UniverseRequestFinished: return controller->UniverseRequestFinished();
    case CLOp::ClearTaxiDestination: controller->ClearTaxiDestination(); return true;
    case CLOp::HidePath: controller->HidePath(); return true;
    default: return HandleControllerMovementOperation(op, argument, value);
  }
}

// Called directly, this creates the controller even for an operation it then refuses; the test
// that avoids this is in HandleControllerOperation.
bool HandleControllerMovementOperation(CLOp op, int argument, int* value) {
  CMainController* controller = CMainController::GetInstance();
  CUserInterface& buttons = controller->GetUserInterface();
  switch (op) {
    case CLOp::StopUserMovement: controller->DoStopUserMovement(); return true;
    case CLOp::StopTaxiRide: controller->DoStopTaxiRide(); return true;
    case CLOp::SetPendingTargetQuad: controller->SetPendingTargetQuad(argument); return true;
    case CLOp::ContinuePendingMove: return controller->DoContinuePendingMove(argument);
    case CLOp::ResumeTaxiRide:
      // The ride starts now from where the user stands; preparing it alone (mode 1) left the user
      // in place whenever the target lay in the user's own window.
      controller->SetPendingTargetQuad(argument);
      return controller->DoContinuePendingMove(0);
    case CLOp::StartTour: controller->DoStartTour(); return true;
    case CLOp::TaxiRideState:
      // 0 is no ride, 1 a running ride, 2 a paused one. The paused flag counts only during a ride,
      // so a pause left set afterwards still reads as 0.
      if (value != nullptr) *value = !TaxiRideActive ? 0 : TaxiRidePaused ? 2 : 1;
      return true;
    case CLOp::PendingTargetKind:
      if (value != nullptr) *value = controller->GetPendingTargetKind();
      return true;
    case CLOp::PendingTargetQuad:
      if (value != nullptr) *value = controller->GetPendingTargetQuad();
      return true;
    case CLOp::ClearStopFlag: controller->ClearStopFlag(); return true;
    case CLOp::DoRefreshFocusQuad: controller->DoRefreshFocusQuad(); return true;
    case CLOp::FocusQuadId: {
      CMoveQuadInfo info;
      // The null test comes first so the host is not asked about a missing quad. A quad it cannot
      // describe counts as no focus quad: false, with 0 as the id.
      const bool known = FocusQuad != nullptr && controller::TheQuadMoveHost().QuadInfo(FocusQuad, info);
      if (value != nullptr) *value = known ? info.id : 0;
      return known;
    }
    case CLOp::ShowMovementButtons:
      ShowMovementButtons(argument == 1);
      return true;
    case CLOp::MovementState:
      if (value != nullptr) *value = buttons.GetArea();
      return true;
    case CLOp::HaltMovement: buttons.ClearArea(); return true;
    case CLOp::WalkToPointer: buttons.SetArea(CUserInterface::kAreaWalk); return true;
    default: return false;
  }
}

void ClearControllerInputFlag0() {
  if (CMainController::HasInstance()) CMainController::GetInstance()->ClearStopFlag();
}

void FinishUserInterfacePanelAnimations() {
  if (CMainController::HasInstance()) CMainController::GetInstance()->GetUserInterface().FinishPanelAnimations();
}

void ShowMovementButtons(bool show) {
  if (!show && !CMainController::HasInstance()) return;
  CUserInterface& buttons = CMainController::GetInstance()->GetUserInterface();
  if (show)
    buttons.ShowAll();
  else
    buttons.HideAll();
}

void OpenCityMapFromQuad() {
  RouteClearRequest = true;
  DistrictMapShown = true;
  SubwayMapShown = false;
  MapDistrictOffsetX = MapDistrictOffsetZ = 0;
  // PreviousView is saved only when the map is not yet up. Otherwise a second call would store the
  // map as its own previous view, and the real one would be lost.
  if (CurrentView != kMapView) {
    PreviousView = CurrentView;
    CurrentView = kMapView;
  }
  ViewChangePending = true;
  RedrawNeeded = true;
}

void InstallControllerInputLinks() {
  AppCommunicationServices services = CommunicationServices();
  // Held by value in the new handler, because this local is gone by the time an operation arrives.
  std::function<bool(CLOp, int, int*)> previous = services.handle;
  services.handle = [previous](CLOp op, int argument, int* value) {
    int ignored = 0;
    bool handled = false;
    // A caller may pass no value pointer; the local stands in for it here, while the earlier
    // handler gets the caller's own pointer, null included.
    const bool result = HandleControllerOperation(op, argument, value != nullptr ? value : &ignored, &handled);
    if (handled) return result;
    return previous ? previous(op, argument, value) : false;
  };
  SetAppCommunicationServices(std::move(services));

  if (!StatsRecordLinks.requestMapView) StatsRecordLinks.requestMapView = OpenCityMapFromQuad;
  if (!StatsRecordLinks.mapZoomFlag) StatsRecordLinks.mapZoomFlag = [] { return DistrictMapShown; };
}
