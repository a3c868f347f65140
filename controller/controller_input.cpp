#include "controller/controller_input.h"

#include "app/app_services.h"

#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/quad_tooltip.h"

namespace {

constexpr std::uint16_t kRightButton = 2;
int RoutedClickX = 0;
int RoutedClickY = 0;

}  // namespace

void RouteClickToController(std::uint16_t button, int x, int y) {
  RoutedClickX = x;
  RoutedClickY = y;
  if (!QuadMoveLinks.cursorPoint) {
    QuadMoveLinks.cursorPoint = [](int* cx, int* cy) {
      *cx = RoutedClickX;
      *cy = RoutedClickY;
      return true;
    };
  }
  CMainController::GetInstance()->DoActOnMouseClick(button == kRightButton);
}

bool HandleControllerMovementOperation(CLOp op, int argument, int* value) {
  CMainController* controller = CMainController::GetInstance();
  CUserInterface& buttons = controller->GetUserInterface();
  switch (op) {
    case CLOp::StopUserMovement: controller->DoStopUserMovement(); return true;
    case CLOp::StopTaxiRide: controller->DoStopTaxiRide(); return true;
    case CLOp::SetPendingTargetQuad: controller->SetPendingTargetQuad(argument); return true;
    case CLOp::ContinuePendingMove: return controller->DoContinuePendingMove(argument);
    case CLOp::ResumeTaxiRide:
      controller->SetPendingTargetQuad(argument);
      return controller->DoContinuePendingMove(1);
    case CLOp::StartTour: controller->DoStartTour(); return true;
    case CLOp::DoRefreshFocusQuad: controller->DoRefreshFocusQuad(); return true;
    case CLOp::FocusQuadId: {
      CMoveQuadInfo info;
      const bool known = FocusQuad != nullptr && QuadMoveLinks.quadInfo && QuadMoveLinks.quadInfo(FocusQuad, info);
      if (value != nullptr) *value = known ? info.id : 0;
      return known;
    }
    case CLOp::ShowMovementButtons:
      if (argument == 1)
        buttons.ShowAll();
      else
        buttons.HideAll();
      return true;
    case CLOp::MovementState:
      if (value != nullptr) *value = buttons.GetArea();
      return true;
    case CLOp::HaltMovement: buttons.ClearArea(); return true;
    case CLOp::WalkToPointer: buttons.SetArea(CUserInterface::kAreaWalk); return true;
    default: return false;
  }
}

void InstallControllerInputLinks() {
  AppCommunicationServices services = CommunicationServices();
  std::function<bool(CLOp, int, int*)> previous = services.handle;
  services.handle = [previous](CLOp op, int argument, int* value) {
    int ignored = 0;
    if (HandleControllerMovementOperation(op, argument, value != nullptr ? value : &ignored)) return true;
    return previous ? previous(op, argument, value) : false;
  };
  SetAppCommunicationServices(std::move(services));

  if (!ControllerLinks.tooltipUpdate) ControllerLinks.tooltipUpdate = [] { CQuadTooltip::GetInstance()->DoUpdate(); };
  if (!ControllerLinks.tooltipCheckHide)
    ControllerLinks.tooltipCheckHide = [] { CQuadTooltip::GetInstance()->DoCheckHide(); };
  CMainController* (*controller)() = &CMainController::GetInstance;
  if (!ControllerLinks.userInterfaceActiveArea)
    ControllerLinks.userInterfaceActiveArea = [controller] { return controller()->GetUserInterface().GetArea(); };
  if (!ControllerLinks.trackMouse) ControllerLinks.trackMouse = [controller](float) { controller()->DoTrackMouse(); };
  if (!ControllerLinks.updateMouse)
    ControllerLinks.updateMouse = [controller](float dt) { controller()->DoUpdateMouse(dt); };
  // The action key pauses a running ride; Escape stops any movement and marks the user moved.
  if (!ControllerLinks.stopTaxiRide) ControllerLinks.stopTaxiRide = [controller] { controller()->DoStopTaxiRide(); };
  if (!ControllerLinks.stopAnyUserMovement)
    ControllerLinks.stopAnyUserMovement = [controller] { controller()->DoStopAnyUserMovement(true); };
  if (!ControllerLinks.trackQuadViews)
    ControllerLinks.trackQuadViews = [controller](float dt) { controller()->DoTrackQuadViews(dt); };
  if (!ControllerLinks.checkSignalUserPosition)
    ControllerLinks.checkSignalUserPosition = [] { CMainController::GetInstance()->DoCheckIfSignalUserPosition(); };
}
