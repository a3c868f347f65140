// A demo recorded where a city starts plays back to where it was made: the view's opening records
// and the controller's start position go into the file, and its playback loads the city, rides to
// the recorded spot and ends when the user has arrived there.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/view_input.h"
#include "controller/command_urls.h"
#include "controller/controller_input.h"
#include "controller/controller_state.h"
#include "controller/demo_handover.h"
#include "controller/inactivity.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "core/settings.h"
#include "events/demo_input.h"
#include "events/demo_player.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "platform/text/convert.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/controller/idle_test_hosts.h"
#include "tests/support/test_support.h"

namespace demo_city_start_test {

using namespace Vekra;

struct Layer {
  std::vector<CString> commands;  // the command URLs the layer was asked to run
  bool enterCity = false;         // a command's city is loaded: the view enters it next
  int playbackStopped = 0;
  std::optional<std::pair<CVector3, CVector3>> rideTo;
};
Layer* g_layer = nullptr;

class DemoCityStartTest : public ::testing::Test {
protected:
  void SetUp() override {
    CVekSettings* settings = CVekSettings::GetInstance();
    recSet = settings->IsTextSet(VS_RecFile);
    playSet = settings->IsTextSet(VS_PlayFile);
    rec = settings->GetText(VS_RecFile);
    play = settings->GetText(VS_PlayFile);
    savedLayer = CommunicationServices();
    ResetShellState();
    GetLoadingState().Clear();
    RecorderMode = 0;
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    CMainController::DestroyInstance();
    g_layer = &layer;
    AppCommunicationServices services;
    services.handle = [](CLOp op, int, int* value) {
      if (value) *value = 0;
      if (op == CLOp::DoTryVekCommand) {
        g_layer->commands.push_back(DemoInput().pendingUrlCommand);
        g_layer->enterCity = true;
      }
      if (op == CLOp::DoPlaybackStopped) {
        ++g_layer->playbackStopped;
        return GetDemoHandover().DoPlaybackStopped();
      }
      return true;
    };
    SetAppCommunicationServices(std::move(services));
    vektest::AppControllerTestHost& city = vektest::TestAppControllerHost();
    city.currentCityId = [] { return 7; };
    InstallControllerInputLinks();
    // The ride to a position is the controller's pending target, as the program sets it; the ride
    // itself needs a city's path network (tested with the ride legs): here the user is put where
    // the played ride was sent.
    city.setTaxiTarget = [](const CVector3& position, const CVector3& lookAt) {
      CMainController::GetInstance()->SetPendingTargetPosition(position, lookAt);
      EXPECT_EQ(CMainController::GetInstance()->GetPendingTargetKind(), 1);
      g_layer->rideTo = std::make_pair(position, lookAt);
    };
    // A played demo that waits for the user's arrival hears where the user stopped, as in the
    // program.
    vektest::TestInactivityHost().reactOnStop = [](const CVector3& eye, const CVector3& target) {
      GetPlayBack().DoReactOnStop(eye, target);
    };
    vektest::TestInactivityHost().userPositionIntervalMs = [] { return 0; };
    CMainController::RegisterHLListener();
    view = new CAppForm;
  }
  void TearDown() override {
    delete view;
    CVekSettings* settings = CVekSettings::GetInstance();
    if (recSet)
      settings->SetText(VS_RecFile, rec);
    else
      settings->ClearText(VS_RecFile);
    if (playSet)
      settings->SetText(VS_PlayFile, play);
    else
      settings->ClearText(VS_PlayFile);
    CMainController::DestroyInstance();
    SetAppCommunicationServices(savedLayer);
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    DemoRecords.clear();
    RecorderMode = 0;
    ResetShellState();
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    g_layer = nullptr;
  }

  // One frame of the view as far as a demo sees it.
  void Frame() {
    RecorderFrameTick();
    CHLEventsMgr::GetInstance()->ProcessDueEvents(0, true);
    CVekEventMgr::GetInstance()->ProcessEvents(1.0f / 30.0f);
    if (layer.enterCity) {
      layer.enterCity = false;
      EXPECT_TRUE(view->ProcessEvent(Vekra::EnterCity));
      // The layer's entry step restores the frame cap; a demo keeps it off.
      CMainController::GetInstance()->RestoreFrameCapping();
      EXPECT_EQ(FrameCapEnabled, RecorderMode == 0);
    }
    if (layer.rideTo) {
      CMainController::GetInstance()->GetViewpoint().SetEyeAndTarget(layer.rideTo->first, layer.rideTo->second);
      layer.rideTo.reset();
    }
    CMainController::GetInstance()->DoCheckIfSignalUserPosition();
  }

  Layer layer;
  CAppForm* view = nullptr;
  AppCommunicationServices savedLayer;
  bool recSet = false, playSet = false;
  CString rec, play;
};

TEST_F(DemoCityStartTest, APlaybackLoadsTheCityAndEndsWhereTheRecordingStarted) {
  vektest::TempDir temp;
  CVekSettings* settings = CVekSettings::GetInstance();
  const CString file = CString(temp.path().wstring().c_str()) + L"/start.rec";
  settings->SetText(VS_RecFile, file);
  settings->SetText(VS_PlayFile, file);
  UseHLEventsRecorder = false;
  // As a new run: no recording made yet and none in memory.
  ResetDemoRecordedOfRun();
  DemoRecords.clear();
  DemoRecordIndex = 0;

  const CVector3 eye(3.25f, 0.5f, 4.75f), target(3.25f, 0.5f, 6.0f);
  CMainController* controller = CMainController::GetInstance();
  controller->GetViewpoint().SetEyeAndTarget(eye, target);
  ASSERT_TRUE(view->ProcessEvent(StartRecording));
  ASSERT_EQ(RecorderMode, 1);
  EXPECT_TRUE(FrameCapSuspended);
  EXPECT_FALSE(FrameCapEnabled);
  for (int frame = 0; frame < 5; ++frame) Frame();
  ASSERT_TRUE(view->ProcessEvent(Vekra::StopRecording));
  EXPECT_EQ(RecorderMode, 0);
  EXPECT_FALSE(FrameCapSuspended);
  EXPECT_TRUE(FrameCapEnabled);
  const std::string text = vektest::ReadFile(temp.path() / "start.rec");
  // The file's lines end in CR LF.
  for (const char* line : {"\n9,100\r", "\n10,102\r", "\n14,103,1,3.25,0.50,4.75,3.25,0.50,6.00\r", "\n15,103\r"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

  // Elsewhere, in another city, the demo is played.
  controller->GetViewpoint().SetEyeAndTarget(CVector3(-8.0f, 0.5f, 1.0f), CVector3(-8.0f, 0.5f, 2.0f));
  ASSERT_TRUE(view->ProcessEvent(StartPlayback));
  ASSERT_EQ(RecorderMode, 2);
  EXPECT_FALSE(FrameCapEnabled);
  for (int frame = 0; frame < 400 && RecorderMode == 2; ++frame) Frame();
  Frame();
  EXPECT_EQ(RecorderMode, 0);
  ASSERT_EQ(layer.commands.size(), 1u);
  // The played text keeps the line end that closed it in the file.
  EXPECT_EQ(layer.commands[0], CString(L"VekCity:7/RefreshCity:0/CamPosUse:1\n"));
  VekCommandData played;
  ASSERT_TRUE(ParseVekCommand(layer.commands[0], &played));
  EXPECT_EQ(played.cityId, 7);
  EXPECT_EQ(played.camPosUse, 1);
  EXPECT_EQ(controller->GetViewpoint().GetEye(), eye);
  EXPECT_EQ(controller->GetViewpoint().GetTarget(), target);
  EXPECT_EQ(layer.playbackStopped, 1);
  EXPECT_FALSE(FrameCapSuspended);
  EXPECT_TRUE(FrameCapEnabled);
}

}  // namespace demo_city_start_test
