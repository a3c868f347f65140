#include "controller/controller_input.h"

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

void InstallControllerInputLinks() {
  if (!ControllerLinks.tooltipUpdate) ControllerLinks.tooltipUpdate = [] { CQuadTooltip::GetInstance()->DoUpdate(); };
  if (!ControllerLinks.tooltipCheckHide)
    ControllerLinks.tooltipCheckHide = [] { CQuadTooltip::GetInstance()->DoCheckHide(); };
  CMainController* (*controller)() = &CMainController::GetInstance;
  if (!ControllerLinks.userInterfaceActiveArea)
    ControllerLinks.userInterfaceActiveArea = [controller] { return controller()->GetUserInterface().GetArea(); };
  if (!ControllerLinks.trackMouse) ControllerLinks.trackMouse = [controller](float) { controller()->DoTrackMouse(); };
  if (!ControllerLinks.updateMouse)
    ControllerLinks.updateMouse = [controller](float dt) { controller()->DoUpdateMouse(dt); };
  if (!ControllerLinks.trackQuadViews)
    ControllerLinks.trackQuadViews = [controller](float dt) { controller()->DoTrackQuadViews(dt); };
  if (!ControllerLinks.checkSignalUserPosition)
    ControllerLinks.checkSignalUserPosition = [] { CMainController::GetInstance()->DoCheckIfSignalUserPosition(); };
}
