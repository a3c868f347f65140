/*
 * Checks what a demo's start saves and what its end does with it. The tests write a recording into
 * a temporary folder that the cache-folder setting points at, start it through the shared
 * hand-over, then read back the resume point, the flags, the recorder mode and the pending load.
 * The end question is answered by the test instead of a dialog, and its calls are counted. The
 * hand-over, the recorder mode and the settings belong to the process, so the fixture resets them
 * around a test.
 */
#include <gtest/gtest.h>

#include "app/keyboard_input.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/view_input.h"
#include "controller/demo_handover.h"
#include "controller/main_controller.h"
#include "controller/inactivity.h"
#include "core/settings.h"
#include "events/demo_player.h"
#include "events/recorder_mode.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "events/vek_event_mgr.h"
#include "tests/controller/comm_layer_test_host.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/idle_test_hosts.h"
#include "tests/support/test_support.h"

namespace {

class DemoHandoverTest : public ::testing::Test {
protected:
  void SetUp() override {
    handover.Reset();
    CVekSettings::GetInstance()->SetText(VS_CacheFolder, CString(plat::Utf8ToWide(dir.str())));
    // The answer is read when the question is asked, so a test can change it between two stops.
    // The lambda holds this fixture's address and stays in the shared host until the host is reset
    // before the next test.
    vektest::TestDemoQuestionHost().askEndQuestion = [this] {
      ++questions;
      return answer;
    };
    GetLoadingState() = CLoadingState();
  }
  void TearDown() override {
    handover.Reset();
    InCity = false;
    RecorderMode = 0;
    // A demo started here keeps the frame cap off for the loads it makes; later tests load places.
    FrameCapSuspended = false;
    CVekSettings::GetInstance()->ClearText(VS_CacheFolder);
  }

  vektest::TempDir dir;
  CDemoHandover& handover = GetDemoHandover();
  int answer = kDemoEndResume;
  int questions = 0;
};

// The heights are left out of the command: the 0.3 of both points does not appear, while X and Z
// are written with six decimals, so 1.0 becomes 1.000000.
TEST_F(DemoHandoverTest, TheResumeCommandNamesTheCityAndTheCamera) {
  DemoResumePoint point;
  point.cityId = 12;
  point.eye = CVector3(1.0f, 0.3f, 2.0f);
  point.lookAt = CVector3(3.0f, 0.3f, 4.0f);
  EXPECT_EQ(CDemoHandover::ResumeCommand(point),
            CString(L"VekCity:12/RefreshCity:0/CamPosUse:4/CamPosX:1.000000/CamPosZ:2.000000/CamTargetX:3.000000/"
                    L"CamTargetZ:4.000000"));
}

TEST_F(DemoHandoverTest, ADemoStartedInACityResumesThereAndStayingAsksAgain) {
  InCity = true;
  vektest::TestControllerHost().currentCityId = [] { return 12; };
  CMainController::GetInstance()->GetViewpoint().SetEyeAndTarget(CVector3(1, 0.3f, 2), CVector3(3, 0.3f, 4));
  // This text does not load as a demo, yet the start returns true and keeps the resume point,
  // which lets the test end a playback without running one.
  vektest::WriteFile(dir / "demo.rec", "not a recording");
  ASSERT_TRUE(handover.DoStartDemoFile(CString(L"demo.rec")));
  EXPECT_TRUE(handover.ResumeFlag());
  EXPECT_EQ(handover.GetResumePoint().cityId, 12);
  EXPECT_EQ(handover.GetResumePoint().eye.z, 2.0f);
  EXPECT_EQ(RecorderMode, 0);  // the file did not load: back to live input

  // Staying leaves the resume point in place, so the second stop asks again and the count reaches
  // 2. Resuming uses the point up, so a third stop leaves the count at 2.
  answer = kDemoEndStayHere;
  EXPECT_TRUE(handover.DoPlaybackStopped());
  EXPECT_TRUE(handover.ResumeFlag());
  EXPECT_FALSE(handover.EnteredFlag());
  answer = kDemoEndResume;
  EXPECT_TRUE(handover.DoPlaybackStopped());
  EXPECT_EQ(questions, 2);
  EXPECT_FALSE(handover.ResumeFlag());
  EXPECT_TRUE(handover.EnteredFlag());
  // Without a resume point nothing is asked.
  EXPECT_TRUE(handover.DoPlaybackStopped());
  EXPECT_EQ(questions, 2);
}

// A demo that loads plays its own keys, and the user's input is watched two seconds later on the
// view's clock.
TEST_F(DemoHandoverTest, ALoadedDemoTakesTheKeysAndWatchesTheUserAfterTwoSeconds) {
  vektest::WriteFile(dir / "demo.rec", "0,391100,0,0,0,0\r\n2,5,1,0\r\n1,9\r\n");
  GetKeyboardInput().SetLiveInput(true);
  // Clock readings before and after the start bracket the deadline, so a slow machine cannot fail
  // the check.
  const ULONGLONG before = plat::TickCount64();
  ASSERT_TRUE(handover.DoStartDemoFile(CString(L"demo.rec")));
  EXPECT_EQ(RecorderMode, 2);
  EXPECT_FALSE(GetKeyboardInput().IsLiveInput());
  EXPECT_GE(PlaybackStartMs, before + 2000);
  EXPECT_LE(PlaybackStartMs, plat::TickCount64() + 2000);
  GetPlayBack().Stop();
  GetKeyboardInput().SetLiveInput(true);
  Vekra::CVekEventMgr::GetInstance()->ClearCurrent();
}

TEST_F(DemoHandoverTest, ADemoStartedOutsideACityResumesToAnEmptyTarget) {
  vektest::WriteFile(dir / "demo.rec", "x");
  ASSERT_TRUE(handover.DoStartDemoFile(CString(L"demo.rec")));
  EXPECT_EQ(handover.GetResumePoint().cityId, 0);
  EXPECT_TRUE(handover.GetResumePoint().placeName.IsEmpty());
  handover.SetInterrupted(true);  // stopped from the interruption question: not asked again
  EXPECT_TRUE(handover.DoPlaybackStopped());
  EXPECT_EQ(questions, 0);
  int id = -1;
  // Filled beforehand, so that finding it empty shows GetPending wrote an empty target.
  CString text(L"unchanged");
  bool active = false;
  GetLoadingState().GetPending(&id, &text, &active);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_FALSE(handover.ResumeFlag());
}

TEST_F(DemoHandoverTest, MissingFilesNamesLeavingTheFolderAndDemoIdZeroStartNothing) {
  // The file exists one folder up, so its refusal comes from the name and not from a missing file.
  vektest::WriteFile(dir.path().parent_path() / "outside.rec", "x");
  for (const wchar_t* name : {L"missing.rec", L"../outside.rec", L"", L".."})
    EXPECT_FALSE(handover.DoStartDemoFile(CString(name))) << plat::WideToUtf8(name);
  EXPECT_FALSE(handover.DoPlayDemoNum(0));
  EXPECT_FALSE(handover.DoPlayDemoNum(-3));
  EXPECT_FALSE(handover.ResumeFlag());
}

TEST_F(DemoHandoverTest, WithoutADefaultDemoTheStartTooltipIsShownInstead) {
  int menuUpdates = 0;
  vektest::TestCommLayerHost().updateDemoMenuItem = [&menuUpdates] { ++menuUpdates; };
  CVekSettings::GetInstance()->ClearText(VS_DefaultDemoFile);
  handover.DoCheckDefaultDemo();
  EXPECT_FALSE(handover.DefaultDemoFound());
  EXPECT_EQ(menuUpdates, 1);
  // The pending start tooltip shows, in the city's 3D view.
  InCity = true;
  vektest::TestControllerHost().applicationState = [] { return 26; };
  // The call below starts no demo and returns false, but it turns the pending tooltip into a shown
  // one.
  StartTooltipPending = 1;
  StartTooltipShown = 0;
  EXPECT_FALSE(handover.DoPlayDefaultDemo());
  EXPECT_EQ(StartTooltipShown, 1);
  EXPECT_EQ(StartTooltipPending, 0);
  EXPECT_FALSE(handover.ResumeFlag());
  StartTooltipShown = 0;
  Vekra::CVekEventMgr::GetInstance()->ClearCurrent();
}

}  // namespace
