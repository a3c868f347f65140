// The room loads' answers the program gives beyond the controller's own reader and room.
#include "program/room_load_host.h"

#include <gtest/gtest.h>

#include "app/main_view_state.h"

namespace {

// The adult display and the web-view address are the view's; the start-in-web-view flag stays a
// start page's.
TEST(ProgramRoomLoadHost, TheViewTakesTheRoomsAdultDisplayAndItsWebPage) {
  controller::ProgramRoomLoadHost& host = controller::TheProgramRoomLoadHost();
  ViewAdultDisplay = false;
  host.SetAdultDisplay(true);
  EXPECT_TRUE(ViewAdultDisplay);
  host.SetAdultDisplay(false);
  EXPECT_FALSE(ViewAdultDisplay);

  StartInWebViewAddress.Empty();
  StartInWebViewFlag = false;
  host.OpenInWebView(CString(L"http://pages.test/after.html"));
  EXPECT_EQ(StartInWebViewAddress, CString(L"http://pages.test/after.html"));
  EXPECT_FALSE(StartInWebViewFlag);
  StartInWebViewAddress.Empty();

}

}  // namespace
