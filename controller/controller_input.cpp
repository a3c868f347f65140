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
  if (!ControllerLinks.checkSignalUserPosition)
    ControllerLinks.checkSignalUserPosition = [] { CMainController::GetInstance()->DoCheckIfSignalUserPosition(); };
}
