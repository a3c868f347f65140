// Kept apart from the controller's own header: the status line's GDI+ names clash with its COM ones.
#include <gtest/gtest.h>

#include "app/status_line.h"
#include "app/view_switching.h"
#include "controller/controller_input.h"
#include "controller/controller_state.h"
#include "controller/quad_movement.h"

namespace controller_status_links_test {

// The ride's messages reach the view's status line: the number, the quad's name as the line's
// target, the message last drawn; a stop gives way only to a ride message.
TEST(ControllerStatusLinksTest, RideMessagesReachTheStatusLine) {
  ResetControllerProcessState();
  ResetQuadMoveProcessState();
  ResetStatusLine();
  controller::QuadMoveOwn::StatusMessage(3, CString(L"Town Hall"));
  EXPECT_EQ(StatusLineState, 3);
  BuildStatusText();
  EXPECT_NE(StatusLineText.Find(L"Town Hall"), -1) << StatusLineText.GetString();
  EXPECT_EQ(LastStatusState, 3);
  const struct {
    int state;
    int after;
  } leave[] = {{1, 28}, {3, 28}, {4, 28}, {0, 0}, {5, 5}, {13, 13}};
  for (const auto& c : leave) {
    StatusLineState = c.state;
    controller::QuadMoveOwn::LeaveStatusMessage(28);
    EXPECT_EQ(StatusLineState, c.after) << c.state;
  }
  ResetStatusLine();
  StatusLineState = 0;
  ResetControllerProcessState();
  ResetQuadMoveProcessState();
}

}  // namespace controller_status_links_test
