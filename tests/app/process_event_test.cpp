// The main view's process-event dispatcher against a recording communication layer, over the
// code table and through the real queue.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/main_view_state.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"

namespace {

using namespace Vekra;
using Call = std::pair<CLOp, int>;

struct Recorder {
  std::vector<Call> calls;
  bool answer = true;
  int value = 0;
  bool finishStop = true;
};
Recorder* g_recorder = nullptr;

class ProcessEventTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    RecorderMode = 0;
    ResetFirstCityVisibleOfRun();
    g_recorder = &recorder;
    AppCommunicationServices services;
    services.handle = [](CLOp op, int argument, int* value) {
      g_recorder->calls.emplace_back(op, argument);
      if (value) *value = g_recorder->value;
      if (op == CLOp::DoFinishStopLoading) return g_recorder->finishStop;
      return g_recorder->answer;
    };
    SetAppCommunicationServices(std::move(services));
    view = new CAppForm;  // no window: the create steps have nothing to draw on
  }
  void TearDown() override {
    delete view;
    SetAppCommunicationServices({});
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    g_recorder = nullptr;
    RecorderMode = 0;
    ResetShellState();
  }
  Recorder recorder;
  CAppForm* view = nullptr;
  std::shared_ptr<plat::ScriptedAnswerer> answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scopedAnswerer{answerer};
};

struct Row {
  std::int32_t code;
  std::vector<Call> calls;  // with every handler answering true
  bool resultFromLayer;
};

TEST_F(ProcessEventTest, EveryCodeReachesItsHandlerAndAnswersWithItsResult) {
  using O = CLOp;
  const Row rows[] = {
      {StopLoading, {{O::DoStopLoading, 0}, {O::DoFinishStopLoading, 0}}, true},
      {RequestUniverse, {{O::DoRequestUniverse, 0}}, true},
      {ReRequestUniverse, {{O::DoRequestUniverse, 1}}, true},
      {ReRequestUniverseUseCachedResourceCPSOnly, {{O::DoRequestUniverse, 2}}, true},
      {UniverseLoaded, {{O::DoUniverseLoaded, 0}}, false},
      {UniverseReplyResourceSummary, {{O::ConnectionMessagePending, 0}, {O::UniverseRequestFinished, 0}}, false},
      {TimerUniverseRequestResourceSummary, {{O::DoUniverseRequestTimeout, 0}}, true},
      {UniverseConnectionError, {{O::DoUniverseConnectionError, 0}}, true},
      {UniverseConnectionErrorSetProxy, {{O::DoUniverseConnectionErrorSetProxy, 0}}, true},
      {RequestCityLoad, {{O::SetInterfaceScreenState, 4}, {O::DoRequestCity, 0}}, true},
      {ReRequestCityLoad, {{O::DoRequestCity, 1}}, true},
      {ReRequestCityUseCachedResourceCPSOnly, {{O::DoRequestCity, 2}}, true},
      {CityReplyResourceSummary, {{O::DoCityReply, 0}}, true},
      {TimerCityRequestResourceSummary, {{O::DoCityRequestTimeout, 0}}, false},
      {CityConnectionError, {{O::DoCityConnectionError, 0}}, true},
      {ForcedCityConnectionError, {{O::DoCityConnectionError, 1}}, true},
      {RequestLoad, {{O::DoRequestLoad, 0}}, true},
      {RequestVillageFile, {{O::SetInterfaceScreenState, 4}, {O::DoRequestVillageFile, 0}}, true},
      {VillageFileLoading, {{O::DoVillageFileLoading, 0}}, true},
      {RequestVillageURL, {{O::SetInterfaceScreenState, 4}, {O::DoRequestVillageURL, 0}}, true},
      {TimerVillageRequestResponce, {{O::DoVillageRequestTimeout, 0}}, true},
      {VillageResponce, {}, false},
      {VillageConnectionError, {{O::DoVillageConnectionError, 0}}, true},
      {VillageLoaded, {{O::DoVillageLoaded, 0}}, true},
      {PreRequestVillageTemplateCityLoad, {{O::DoPreRequestVillageTemplateCity, 0}}, true},
      {RequestVillageTemplateCityLoad, {{O::DoRequestVillageTemplateCity, 0}}, true},
      {ReRequestVillageTemplateCityLoad, {{O::DoRequestVillageTemplateCity, 1}}, true},
      {ReRequestVillageTemplateCityUseCachedResourceCPSOnly, {{O::DoRequestVillageTemplateCity, 2}}, true},
      {TemplateCityReplyResourceSummary, {{O::DoTemplateCityReply, 0}}, true},
      {TimerTemplateCityRequestResourceSummary, {{O::DoTemplateCityRequestTimeout, 0}}, false},
      {TemplateCityConnectionError, {{O::DoTemplateCityConnectionError, 0}}, true},
      {ForcedTemplateCityConnectionError, {{O::DoTemplateCityConnectionError, 1}}, true},
      // 32 runs the login flow of the login manager: tested with it.
      {UserReRegistration, {}, false},
      {CityLoaded_NoThumbnails, {{O::DoCityLoadedNoThumbnails, 0}}, true},
      {CityLoaded, {}, false},
      {TemplateCityLoaded_NoThumbnails, {{O::DoTemplateCityLoadedNoThumbnails, 0}}, true},
      {TemplateCityLoaded, {}, false},
      {TimerMinCityInDelayWait, {}, false},
      {TimerMaxCityInDelayWait, {{O::DoMaxCityInDelayWait, 0}}, true},
      {TimerInDelayUpdate, {{O::DoInDelayUpdate, 0}}, true},
      {TimerInDelayUpdateOnDataCheck, {{O::DoInDelayUpdateOnDataCheck, 0}}, true},
      {EnterCity, {{O::DoCityEntered, 0}}, false},
      {EnterCity3DVisible, {{O::ResumeUserInput, 0}}, false},
      {None, {}, false},
      {InCityLoadDelaySleep, {{O::InCityLoadDelayMs, 0}}, false},
      // 48 waits for the city splash: tested on its own clock.
      {Loaded_CityData, {}, false},
      {Loaded_ContentList, {}, false},
      {Loaded_LocationList, {}, false},
      {Loaded_PathData, {}, false},
      {Loaded_ContentChange, {}, false},
      {Verified_City, {}, false},
      {CC_Start_TextureCache, {{O::DoStartTextureCacheStep, 0}, {O::SetInterfaceScreenState, 16}}, false},
      {CC_Init3D, {{O::DoCityBuildStep, 0}, {O::SetInterfaceScreenState, 17}}, false},
      {CC_LoadThumbnails, {{O::DoCityBuildStep, 2}, {O::SetInterfaceScreenState, 19}}, false},
      {CC_Use3DResources, {{O::DoCityBuildStep, 3}, {O::SetInterfaceScreenState, 20}}, false},
      {CC_3DCheck, {{O::DoCityBuildStep, 4}, {O::SetInterfaceScreenState, 21}}, false},
      {CC_CreateWalkBys, {{O::DoCityBuildStep, 5}, {O::SetInterfaceScreenState, 22}}, false},
      {CC_ParticlePath, {{O::DoCityBuildStep, 6}, {O::SetInterfaceScreenState, 23}}, false},
      {CC_3DUserInterface, {{O::DoCityBuildStep, 7}, {O::SetInterfaceScreenState, 24}}, false},
      {CC_SetInCity_Delay, {{O::DoSetInCityDelay, 0}}, false},
      {CityRestart, {{O::DoCityRestart, 0}, {O::DoCityEntered, 0}, {O::ResumeUserInput, 0}}, true},
      {ChangeInstallerSlide, {{O::DoChangeInstallerSlide, 0}}, true},
      {TimerInCityStatsUpdate, {{O::DoInCityStatsTimer, 0}}, false},
      {SendStatsNowIfReady, {{O::DoSendStatsNowIfReady, 0}}, false},
      {PostStatsFailed, {{O::DoPostStatsFailed, 0}}, false},
      {PostStatsCompleted, {{O::DoPostStatsCompleted, 0}}, false},
      {CityRefreshLoadCompleted, {{O::DoCityRefreshLoadEnd, 1}}, false},
      {CityRefreshLoadFailed, {{O::DoCityRefreshLoadEnd, 0}}, false},
      {AskUserStopPlayback, {{O::DoAskUserStopPlayback, 0}}, false},
      {PlayDefaultDemo, {{O::DoPlayDefaultDemo, 0}}, false},
      {CallDoTryVekCommand, {{O::DoTryVekCommand, 0}}, false},
      {PlaybackStopped, {{O::DoPlaybackStopped, 0}}, false},
      {ShowStartToolTip, {{O::DoShowStartTooltip, 149}}, false},
      {HideStartToolTip, {{O::HideMainTooltipWindow, 0}}, false},
      {ShowClickToStopToolTip, {{O::DoShowStartTooltip, 150}}, false},
      {TooltipWasHidden, {}, false},
      {StartRecording, {{O::StartRecording, 0}}, false},
      {StartPlayback, {{O::StartPlayback, 0}}, false},
      {Vekra::StopRecording, {}, false},
      {GoingToStartInWebView, {}, false},
      {GoingToStartInVek, {}, false},
      {GoingToStartInVek_UniverseConnectionError, {{O::DoUniverseErrorAtStart, 0}}, false},
      {TestStartupWebPage, {{O::DoTestStartupWebPage, 0}}, false},
      {TimerTestStartupWebPage, {{O::DoTestStartupWebPageTimeout, 0}}, false},
      {RespondingTestStartupWebPage, {{O::DoStartupWebPageResponding, 0}}, false},
      {CannotConnectTestStartupWebPage, {{O::DoStartupWebPageFailed, 0}}, false},
      {BringWindowToFront, {}, false},
      {UpdateMouseIcon, {}, false},
      {RefreshFocusQuad, {{O::DoRefreshFocusQuad, 0}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(GetVekEventCodeRow(row.code).name);
    for (bool answer : {true, false}) {
      ResetShellState();
      recorder.calls.clear();
      recorder.answer = answer;
      recorder.finishStop = answer;
      const bool result = view->ProcessEvent(row.code);
      EXPECT_EQ(result, row.resultFromLayer ? answer : true) << "answer " << answer;
      if (answer) {
        std::vector<std::string> got, want;
        for (const Call& c : recorder.calls) got.push_back(std::string(CLOpName(c.first)) + " " + std::to_string(c.second));
        for (const Call& c : row.calls) want.push_back(std::string(CLOpName(c.first)) + " " + std::to_string(c.second));
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST_F(ProcessEventTest, TheCreateStepsWaitForTheViewportWindow) {
  for (std::int32_t code : {CreateCity, TemplateCreateCity, CC_CreateTreeAndQuads}) {
    recorder.calls.clear();
    EXPECT_FALSE(view->ProcessEvent(code)) << code;
    EXPECT_TRUE(recorder.calls.empty()) << code;
  }
}

TEST_F(ProcessEventTest, AStopThatCannotFinishHoldsTheRestOfTheQueue) {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  events->PostEvent(StopLoading, false, 0, 0, VEK_LIST_BOTH);
  events->PostEvent(RequestCityLoad, false, 0, 0, VEK_LIST_BOTH);
  recorder.finishStop = false;
  events->ProcessEvents(0.0f);
  events->ProcessEvents(0.0f);
  std::vector<CLOp> ops;
  for (const Call& c : recorder.calls) ops.push_back(c.first);
  EXPECT_EQ(ops, (std::vector<CLOp>{CLOp::DoStopLoading, CLOp::DoFinishStopLoading, CLOp::DoStopLoading,
                                    CLOp::DoFinishStopLoading}));
  EXPECT_TRUE(events->FindEvent(StopLoading, nullptr, nullptr, VEK_LIST_BOTH));

  recorder.calls.clear();
  recorder.finishStop = true;
  events->ProcessEvents(0.0f);
  ops.clear();
  for (const Call& c : recorder.calls) ops.push_back(c.first);
  EXPECT_EQ(ops, (std::vector<CLOp>{CLOp::DoStopLoading, CLOp::DoFinishStopLoading, CLOp::SetInterfaceScreenState,
                                    CLOp::DoRequestCity}));
  EXPECT_FALSE(events->FindEvent(StopLoading, nullptr, nullptr, VEK_LIST_BOTH));
}

TEST_F(ProcessEventTest, TheLoadingStagesMoveOnlyFromTheStageBefore) {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  MainViewState = 9;
  for (std::int32_t code : {Loaded_CityData, Loaded_ContentList, Loaded_LocationList, Loaded_PathData,
                            Loaded_ContentChange}) {
    const int before = MainViewState;
    events->PostEvent(code, false, 0, 0, VEK_LIST_BOTH);
    events->ProcessEvents(0.0f);
    EXPECT_EQ(MainViewState, before + 1) << code;
  }
  // Out of order: consumed, nothing changes.
  MainViewState = 12;
  events->PostEvent(Loaded_ContentList, false, 0, 0, VEK_LIST_BOTH);
  events->ProcessEvents(0.0f);
  EXPECT_EQ(MainViewState, 12);
  EXPECT_FALSE(events->FindEvent(Loaded_ContentList, nullptr, nullptr, VEK_LIST_BOTH));
  // Verified_City takes 13 and 14, nothing else.
  for (int state : {12, 13, 14, 15}) {
    MainViewState = state;
    EXPECT_TRUE(view->ProcessEvent(Verified_City));
    EXPECT_EQ(MainViewState, state == 13 || state == 14 ? 15 : state) << state;
  }
}

TEST_F(ProcessEventTest, TheDemoCountdownRisesOnceARun) {
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_DemoRunCountdown, 4);
  EXPECT_TRUE(view->ProcessEvent(EnterCity3DVisible));
  EXPECT_EQ(settings->GetValue(VS_DemoRunCountdown), 5.0f);
  EXPECT_TRUE(view->ProcessEvent(EnterCity3DVisible));
  EXPECT_EQ(settings->GetValue(VS_DemoRunCountdown), 5.0f);
  ASSERT_TRUE(settings->LoadSetting(VS_DemoRunCountdown));
  EXPECT_EQ(settings->GetValue(VS_DemoRunCountdown), 5.0f);
}

std::vector<std::pair<std::int32_t, std::size_t>>* g_modalEvents = nullptr;
plat::ScriptedAnswerer* g_answerer = nullptr;
void RecordModal(CHLEvent* event) {
  if (event->GetId() == HLE_Int_InModalDialogOn || event->GetId() == HLE_Int_InModalDialogOff)
    g_modalEvents->emplace_back(event->GetId(), g_answerer->Boxes().size());
}

TEST_F(ProcessEventTest, StopRecordingAsksTheBoxOnlyAfterAReplay) {
  std::vector<std::pair<std::int32_t, std::size_t>> modal;
  g_modalEvents = &modal;
  g_answerer = answerer.get();
  CHLEventsMgr::GetInstance()->AddListenerForAll(&RecordModal, false);

  RecorderMode = 0;
  EXPECT_TRUE(view->ProcessEvent(Vekra::StopRecording));
  EXPECT_EQ(RecorderMode, 0);
  EXPECT_TRUE(answerer->Boxes().empty());
  EXPECT_TRUE(modal.empty());

  RecorderMode = 6;
  EXPECT_TRUE(view->ProcessEvent(Vekra::StopRecording));
  EXPECT_EQ(RecorderMode, 0);
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.caption, CString(L"HLE Playback"));
  EXPECT_EQ(answerer->Boxes()[0].box.text, CString(L"High Level Events playback ended."));
  // 64 before the box, 65 after it.
  EXPECT_EQ(modal, (std::vector<std::pair<std::int32_t, std::size_t>>{{HLE_Int_InModalDialogOn, 0},
                                                                      {HLE_Int_InModalDialogOff, 1}}));
  CHLEventsMgr::GetInstance()->RemoveListener(&RecordModal);
}

TEST_F(ProcessEventTest, TheInCityLoadDelayIsLimitedToTwoSeconds) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  for (const auto& c : {std::pair{500, 500}, std::pair{5000, 2000}, std::pair{0, 0}}) {
    recorder.value = c.first;
    const auto before = plat::TickCount64();
    EXPECT_TRUE(view->ProcessEvent(InCityLoadDelaySleep));
    EXPECT_EQ(plat::TickCount64() - before, static_cast<ULONGLONG>(c.second)) << c.first;
  }
}

TEST_F(ProcessEventTest, TheCitySplashStaysAtLeastTwoSeconds) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  clock.AdvanceMs(10'000);
  const auto before = plat::TickCount64();
  EXPECT_TRUE(view->ProcessEvent(CitySplashPageLoaded));
  EXPECT_EQ(MainViewState, 9);
  EXPECT_EQ(plat::TickCount64() - before, 2000u);
}

}  // namespace
