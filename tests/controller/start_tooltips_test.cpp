/*
 * Shows start tooltips in a real 1024 by 768 parent window and checks the text, place and size of
 * the single main box, and whether a hide event is queued. The fixture builds the window, then the
 * manager's box, and takes them down in reverse. The event manager is shared by the whole process,
 * so hide events are removed on both sides of a test.
 */
#include "controller/start_tooltips.h"

#include <gtest/gtest.h>

#include "dialogs/tooltip_box.h"
#include "dialogs/tooltips_mgr.h"
#include "events/vek_event_mgr.h"

namespace {

class StartTooltipsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(main.CreateEx(0, nullptr, L"Main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 768), nullptr, 0));
    Vekra::CTooltipsMgr* mgr = Vekra::CTooltipsMgr::GetInstance();
    mgr->SetParentWindow(&main);
    ASSERT_TRUE(mgr->DoCreateWindow(&main, mgr->MainTooltipBox()));
    box = mgr->MainTooltipBox();
    Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::HideStartToolTip);
  }
  void TearDown() override {
    Vekra::CTooltipsMgr::GetInstance()->HideAll(true);
    Vekra::CTooltipsMgr::DestroyInstance();
    Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::HideStartToolTip);
    main.DestroyWindow();
  }
  CWnd main;
  CTooltipBoxDlg* box = nullptr;
};

TEST_F(StartTooltipsTest, MoveTipPointsAtTheGroundAndStopTipHidesItself) {
  DoShowStartTooltip(kStartTooltipMove);
  ASSERT_TRUE(box->IsWindowVisible());
  ASSERT_EQ(box->Lines().size(), 2u);
  EXPECT_EQ(box->Lines()[1], CString(L"the ground to move."));
  // 38 characters (the line break counts two) at 5 units: 190 wide, centred on 512; the pointer
  // takes the window down to the ground at y 547.
  EXPECT_EQ(box->Left(), 512 - 95);
  EXPECT_EQ(box->Top(), 238);
  EXPECT_EQ(box->Height(), 547 - 238);
  // FindEvent writes the event's time here, so the 0 set now shows that the 10 read further down
  // came from the queue.
  float timer = 0;
  EXPECT_FALSE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::HideStartToolTip, &timer, nullptr, Vekra::VEK_LIST_BOTH));

  // Shown while the move tip is still up: the same box must drop to one line and be placed afresh.
  DoShowStartTooltip(kStartTooltipStop);
  ASSERT_TRUE(box->IsWindowVisible());
  EXPECT_EQ(box->Lines().size(), 1u);
  EXPECT_EQ(box->Left(), 512 - 72);  // 24 characters at 6 units, no pointer
  EXPECT_EQ(box->Top(), 658);
  EXPECT_EQ(box->Width(), 144 + 2);
  ASSERT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::HideStartToolTip, &timer, nullptr, Vekra::VEK_LIST_BOTH));
  EXPECT_EQ(timer, 10.0f);

  HideMainTooltipWindow();
  EXPECT_FALSE(box->IsWindowVisible());
  DoShowStartTooltip(7);  // not a start tooltip
  EXPECT_FALSE(box->IsWindowVisible());
}

}  // namespace
