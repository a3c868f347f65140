// The view's status line as the controller's movement and ride steps set it.
#include "app/status_line.h"
#include "app/view_switching.h"
#include "controller/controller_input.h"
#include "controller/controller_state.h"
#include "controller/quad_movement.h"

namespace {

// The quad a ride message names; the line keeps pointing at it for the ride's later messages.
CString RideStatusTarget;

}  // namespace

namespace controller::QuadMoveOwn {

void StatusMessage(int message, const CString& name) {
  RideStatusTarget = name;
  StatusTargetText = &RideStatusTarget;
  StatusLineState = message;
}

// A stopped ride's message (1 to 4) not yet drawn gives way; any other message stays.
void LeaveStatusMessage(int message) {
  if (StatusLineState >= 1 && StatusLineState <= 4) StatusLineState = message;
}

}  // namespace controller::QuadMoveOwn
