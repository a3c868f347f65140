// The main view's process-event dispatcher against a recording communication layer, over the
// code table and through the real queue.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app_form.h"
#include "app/app_resources.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "app/vek_menu.h"
#include "app/skin_images.h"
#include "avatars/avatar_emotes_mgr.h"
#include "city/background_music.h"
#include "net/universe.h"
#include "platform/gdi/gdiplus.h"
#include "core/settings.h"
#include "events/stats_manager.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "app/keyboard_input.h"
#include "app/view_input.h"
#include "events/demo_input.h"
#include "events/demo_player.h"
#include "events/hl_events_recorder.h"
#include "app/party_handlers.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"
#include "platform/ui/menu.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/app/scoped_main_menu.h"
#include "tests/events/envelope_records.h"
#include "tests/support/test_support.h"

namespace {

using namespace Vekra;
using Call = std::pair<CLOp, int>;

// These tests put a recorder in the place of the communication layer, hand process codes and
// high-level events to the main view, and compare the operations that come out, their order, the
// view's answer and the shared state left behind. A manual clock is used where a wait is measured,
// and message boxes are answered by a script. This struct holds what the layer was asked and what
// it replies: a test sets the reply fields before it calls the view, and clears the calls to look
// at one step alone.
struct Recorder {
  // Operation and argument in order of arrival. Queries land here too, not just orders to act.
  std::vector<Call> calls;
  bool answer = true;
  // The number written back for any operation that passes a place for one, so a test sets it for
  // the one query it cares about.
  int value = 0;
  // Kept apart from `answer` because a stop that cannot finish must be told from a layer that
  // refuses everything.
  bool finishStop = true;
};
// The way from the service callback, which captures nothing, to the recorder of the running test.
// SetUp points it at the fixture's member and TearDown sets it back to null, after the services
// are gone.
Recorder* g_recorder = nullptr;

// The recording file setting for one test, put back as it was afterwards.
class ScopedRecFileSetting {
public:
  // Whether the text was set is kept beside the text itself. A setting that was unset is cleared
  // again afterwards, where writing back the old text would leave it set.
  explicit ScopedRecFileSetting(const CString& file)
      : m_wasSet(CVekSettings::GetInstance()->IsTextSet(VS_RecFile)), m_was(CVekSettings::GetInstance()->GetText(VS_RecFile)) {
    CVekSettings::GetInstance()->SetText(VS_RecFile, file);
  }
  ~ScopedRecFileSetting() {
    if (m_wasSet)
      CVekSettings::GetInstance()->SetText(VS_RecFile, m_was);
    else
      CVekSettings::GetInstance()->ClearText(VS_RecFile);
  }

private:
  bool m_wasSet;
  CString m_was;
};

// The shell globals are reset and both event managers dropped before and after a test, since those
// singletons outlive it and a code left queued would run in the next one. The view is a plain
// pointer so that a test can delete it early; such a test sets it to null, and the delete in
// TearDown then does nothing.
class ProcessEventTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    // Start from empty queues, whatever an earlier suite left queued.
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    RecorderMode = 0;
    ResetFirstCityVisibleOfRun();
    ResetDemoRecordedOfRun();
    g_recorder = &recorder;
    AppCommunicationServices services;
    // `value` is null for operations that expect no number back, hence the check before writing.
    // The call is recorded first, so a refused operation appears in the list as well.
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
    // The view goes while the services and the event manager are still there, because its
    // destruction works on the queued process events.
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
  // Declared before scopedAnswerer: members are initialised in the order of declaration, and that
  // one takes this pointer.
  std::shared_ptr<plat::ScriptedAnswerer> answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scopedAnswerer{answerer};
};

// One line of the code table: the process code, the operations it must cause, and whose answer the
// view passes on.
struct Row {
  std::int32_t code;
  std::vector<Call> calls;  // with every handler answering true
  // True when ProcessEvent returns what the layer said. False when it returns true whatever the
  // layer said, so that the event counts as done even after a refusal.
  bool resultFromLayer;
};

// Each code is handed straight to the view without the queue, once with a layer that agrees and
// once with one that refuses. The table is the contract: a changed argument, an extra call or
// another order fails the row. Codes with an empty list must leave the layer alone, and some of
// them have a test of their own further down.
TEST_F(ProcessEventTest, EveryCodeReachesItsHandlerAndAnswersWithItsResult) {
  using O = CLOp;
  const Row rows[] = {
      {StopLoading, {{O::DoStopLoading, 0}, {O::ShowMovementButtons, 0}, {O::DoFinishStopLoading, 0}}, true},
      {RequestUniverse, {{O::DoRequestUniverse, 0}}, true},
      {ReRequestUniverse, {{O::DoRequestUniverse, 1}}, true},
      {ReRequestUniverseUseCachedResourceCPSOnly, {{O::DoRequestUniverse, 2}}, true},
      {UniverseLoaded, {{O::DoUniverseLoaded, 0}}, false},
      {UniverseReplyResourceSummary, {{O::SaveLastFromServer, 0}, {O::ConnectionMessagePending, 0}, {O::UniverseRequestFinished, 0}}, false},
      {TimerUniverseRequestResourceSummary, {{O::DoUniverseRequestTimeout, 0}}, true},
      {UniverseConnectionError, {{O::DoUniverseConnectionError, 0}}, true},
      {UniverseConnectionErrorSetProxy, {{O::DoUniverseConnectionErrorSetProxy, 0}}, true},
      {RequestCityLoad, {{O::SetInterfaceScreenState, 4}, {O::ShowMovementButtons, 0}, {O::DoRequestCity, 0}}, true},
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
      {Vekra::EnterCity, {{O::DoCityEntered, 0}}, false},
      {EnterCity3DVisible, {{O::TakePendingStart, 0}, {O::ResumeUserInput, 0}}, false},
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
      {CityRestart,
       {{O::DoCityRestart, 0}, {O::DoCityEntered, 0}, {O::TakePendingStart, 0}, {O::ResumeUserInput, 0}},
       true},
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
      {StartRecording, {{O::SetFrameCapEnabled, 0}, {O::StartRecording, 0}}, false},
      // Without the play file the flags go back at once.
      {StartPlayback, {{O::SetFrameCapEnabled, 0}, {O::SetFrameCapEnabled, 1}}, false},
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
    // In the refusing pass only the result is compared, because the listed calls describe the pass
    // in which the layer agrees. For a row marked true the expected result is then false; for the
    // others it stays true.
    for (bool answer : {true, false}) {
      // Earlier codes move the view state and other globals, so each pass starts from the reset
      // state and the order of the rows does not matter.
      ResetShellState();
      recorder.calls.clear();
      recorder.answer = answer;
      // StopLoading takes its result from this second reply field, so both must change together
      // for its row to hold.
      recorder.finishStop = answer;
      const bool result = view->ProcessEvent(row.code);
      EXPECT_EQ(result, row.resultFromLayer ? answer : true) << "answer " << answer;
      if (answer) {
        // Turned into texts such as "DoRequestCity 1" so that a failing row prints names and not
        // bare enum numbers.
        std::vector<std::string> got, want;
        for (const Call& c : recorder.calls) got.push_back(std::string(CLOpName(c.first)) + " " + std::to_string(c.second));
        for (const Call& c : row.calls) want.push_back(std::string(CLOpName(c.first)) + " " + std::to_string(c.second));
        EXPECT_EQ(got, want);
      }
    }
  }
}

// The view that goes leaves no step of its own to run: a timer still counting is neutralised.
TEST_F(ProcessEventTest, TheGoingViewNeutralisesTheQueuedSteps) {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  // Sixty seconds is far beyond the half second processed next, so the timer is current and still
  // counting when the view is deleted.
  events->PostEvent(TimerInCityStatsUpdate, true, 60.0f, 60.0f, VEK_LIST_BOTH);
  events->ProcessEvents(0.5f);
  ASSERT_TRUE(events->IsCurrent(TimerInCityStatsUpdate));
  delete view;
  view = nullptr;
  EXPECT_FALSE(events->FindEvent(TimerInCityStatsUpdate, nullptr, nullptr, VEK_LIST_BOTH));
  // The current entry is not removed; its code becomes None. Whoever works through the queue next
  // meets a step that does nothing, where the old code would have gone to a view that no longer
  // exists.
  EXPECT_TRUE(events->IsCurrent(Vekra::None));
}

// These three codes answer false and ask nothing of the layer when there is no viewport window. A
// false answer means "not done yet", which keeps a queued event for another try, as the stop test
// below shows.
TEST_F(ProcessEventTest, TheCreateStepsWaitForTheViewportWindow) {
  for (std::int32_t code : {CreateCity, TemplateCreateCity, CC_CreateTreeAndQuads}) {
    recorder.calls.clear();
    EXPECT_FALSE(view->ProcessEvent(code)) << code;
    EXPECT_TRUE(recorder.calls.empty()) << code;
  }
}

// StopLoading is queued ahead of RequestCityLoad. While the layer says the stop has not finished,
// the view answers false, the event stays, and the city request behind it must not start, or a new
// load would begin on top of the one being stopped.
TEST_F(ProcessEventTest, AStopThatCannotFinishHoldsTheRestOfTheQueue) {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  events->PostEvent(StopLoading, false, 0, 0, VEK_LIST_BOTH);
  events->PostEvent(RequestCityLoad, false, 0, 0, VEK_LIST_BOTH);
  recorder.finishStop = false;
  // Two rounds with the stop held back: the whole stop sequence runs again in each, which gives
  // the same three operations twice and none of the city request.
  events->ProcessEvents(0.0f);
  events->ProcessEvents(0.0f);
  std::vector<CLOp> ops;
  for (const Call& c : recorder.calls) ops.push_back(c.first);
  EXPECT_EQ(ops, (std::vector<CLOp>{CLOp::DoStopLoading, CLOp::ShowMovementButtons, CLOp::DoFinishStopLoading,
                                    CLOp::DoStopLoading, CLOp::ShowMovementButtons, CLOp::DoFinishStopLoading}));
  EXPECT_TRUE(events->FindEvent(StopLoading, nullptr, nullptr, VEK_LIST_BOTH));

  recorder.calls.clear();
  recorder.finishStop = true;
  // Once the stop finishes, the same round goes on to the request behind it, so six operations
  // come from one call.
  events->ProcessEvents(0.0f);
  ops.clear();
  for (const Call& c : recorder.calls) ops.push_back(c.first);
  EXPECT_EQ(ops, (std::vector<CLOp>{CLOp::DoStopLoading, CLOp::ShowMovementButtons, CLOp::DoFinishStopLoading,
                                    CLOp::SetInterfaceScreenState, CLOp::ShowMovementButtons, CLOp::DoRequestCity}));
  EXPECT_FALSE(events->FindEvent(StopLoading, nullptr, nullptr, VEK_LIST_BOTH));
}

TEST_F(ProcessEventTest, OnlyAStopThatFinishesAsksAgainForTheDefaultDemo) {
  static int checks = 0;
  // The static survives a repeated run of the test in the same process, so it is set back by hand.
  checks = 0;
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.checkDefaultDemo = [] { ++checks; };
  recorder.finishStop = false;
  // An unfinished stop comes round again, so a check made here would be repeated with each try;
  // the count must stay at 0 until the stop succeeds.
  EXPECT_FALSE(view->ProcessEvent(StopLoading));
  EXPECT_EQ(checks, 0);
  recorder.finishStop = true;
  EXPECT_TRUE(view->ProcessEvent(StopLoading));
  EXPECT_EQ(checks, 1);
  vektest::TestAppControllerHost().Reset();
}

TEST_F(ProcessEventTest, TheLoadingStagesMoveOnlyFromTheStageBefore) {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  // State 9 is where the loading stages begin. The five codes then raise it by one each, 9 to 14,
  // and each of them accepts just the state directly before its own.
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
  // Loaded_ContentList moves 10 to 11, so at 12 it comes too late. It still leaves the queue,
  // because an event that stayed would hold up the ones behind it.
  EXPECT_EQ(MainViewState, 12);
  EXPECT_FALSE(events->FindEvent(Loaded_ContentList, nullptr, nullptr, VEK_LIST_BOTH));
  // Verified_City takes 13 and 14, nothing else.
  for (int state : {12, 13, 14, 15}) {
    MainViewState = state;
    EXPECT_TRUE(view->ProcessEvent(Verified_City));
    // 13 is accepted as well as 14, so a city without a content change goes straight from its path
    // data to 15. From 12 or 15 the state stays as it is.
    EXPECT_EQ(MainViewState, state == 13 || state == 14 ? 15 : state) << state;
  }
}

// The first visible city of a run adds one to the counter, 4 to 5, and a second one in the same
// run leaves it at 5. SetUp resets the run's flag, otherwise an earlier test could have used up
// the single step.
TEST_F(ProcessEventTest, TheDemoCountdownRisesOnceARun) {
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_DemoRunCountdown, 4);
  EXPECT_TRUE(view->ProcessEvent(EnterCity3DVisible));
  EXPECT_EQ(settings->GetValue(VS_DemoRunCountdown), 5.0f);
  EXPECT_TRUE(view->ProcessEvent(EnterCity3DVisible));
  EXPECT_EQ(settings->GetValue(VS_DemoRunCountdown), 5.0f);
  // Loading the setting anew replaces the value in memory by the stored one, so 5 here shows that
  // the step was saved.
  ASSERT_TRUE(settings->LoadSetting(VS_DemoRunCountdown));
  EXPECT_EQ(settings->GetValue(VS_DemoRunCountdown), 5.0f);
}

// Where RecordModal writes to. The listener is a plain function, so the test lends it a local
// vector through this pointer and must remove the listener before that vector goes.
std::vector<std::pair<std::int32_t, std::size_t>>* g_modalBoxes = nullptr;
plat::ScriptedAnswerer* g_answerer = nullptr;
// Notes each modal event with the number of boxes shown up to then. A pair with 0 came before the
// first box and one with 1 after it, which is how the tests prove that the two events enclose the
// box.
void RecordModal(CHLEvent* event) {
  if (event->GetId() == HLE_Int_InModalDialogOn || event->GetId() == HLE_Int_InModalDialogOff)
    g_modalBoxes->emplace_back(event->GetId(), g_answerer->Boxes().size());
}

// With mode 0 there is nothing to stop: no box and no modal events. With mode 6, the replay of
// high-level events, the stop ends the replay, clears what it had queued and tells the user.
TEST_F(ProcessEventTest, StopRecordingAsksTheBoxOnlyAfterAReplay) {
  std::vector<std::pair<std::int32_t, std::size_t>> modal;
  g_modalBoxes = &modal;
  g_answerer = answerer.get();
  CHLEventsMgr::GetInstance()->AddListenerForAll(&RecordModal, false);

  RecorderMode = 0;
  EXPECT_TRUE(view->ProcessEvent(Vekra::StopRecording));
  EXPECT_EQ(RecorderMode, 0);
  EXPECT_TRUE(answerer->Boxes().empty());
  EXPECT_TRUE(modal.empty());

  // The replay's queued events go with it; the user's own stay.
  auto replayed = std::make_unique<CHLEvent>(HLE_ChangeView);
  // The origin is what tells a replayed event from the user's own when the queue is cleared. Both
  // events get a delay of a minute so that they are still queued when the stop comes.
  replayed->SetOrigin(HLE_ORIGIN_RECORDER);
  ASSERT_TRUE(CHLEventsMgr::GetInstance()->PostEvent(std::move(replayed), 60'000));
  ASSERT_TRUE(CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<CHLEvent>(HLE_ChangeMapZoom), 60'000));
  RecorderMode = 6;
  EXPECT_TRUE(view->ProcessEvent(Vekra::StopRecording));
  EXPECT_EQ(RecorderMode, 0);
  EXPECT_EQ(GetHLEventQueuedCount(HLE_ChangeView), 0);
  // This one has no recorder origin, so it must survive; it is cancelled right after so that it
  // does not stay behind.
  EXPECT_EQ(GetHLEventQueuedCount(HLE_ChangeMapZoom), 1);
  (void)CHLEventsMgr::GetInstance()->CancelEvents(HLE_ChangeMapZoom);
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.caption, CString(L"HLE Playback"));
  EXPECT_EQ(answerer->Boxes()[0].box.text, CString(L"High Level Events playback ended."));
  // 64 before the box, 65 after it.
  EXPECT_EQ(modal, (std::vector<std::pair<std::int32_t, std::size_t>>{{HLE_Int_InModalDialogOn, 0},
                                                                      {HLE_Int_InModalDialogOff, 1}}));
  // RecordModal would otherwise go on writing through a pointer to a vector that ends with this
  // test.
  CHLEventsMgr::GetInstance()->RemoveListener(&RecordModal);
}

// Goes through both recorders in turn. With UseHLEventsRecorder set, recording is mode 5 and
// playback 6; without it, input recording is mode 1, and a play file that is missing ends the
// playback at once. The manual clock makes the start time of the playback exact.
TEST_F(ProcessEventTest, RecordingAndPlaybackChooseTheirRecorderAndAMissingPlayFileEndsThePlayback) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  CKeyboardInput& keyboard = GetKeyboardInput();
  CVekSettings* settings = CVekSettings::GetInstance();
  vektest::TempDir temp;
  const CString folder = temp.path().wstring().c_str();
  // The file settings go back to what they were, so no later test writes into the removed folder.
  struct SavedText {
    int index;
    bool set;
    CString text;
  };
  std::vector<SavedText> saved;
  for (int index : {VS_RecFile, VS_PlayFile}) saved.push_back({index, settings->IsTextSet(index), settings->GetText(index)});
  // A destructor does the restoring so that it also happens when a failed ASSERT leaves the test
  // early. It holds a reference to the saved list, which is declared before it and therefore lives
  // longer.
  struct Restore {
    std::vector<SavedText>& saved;
    ~Restore() {
      for (const SavedText& s : saved) {
        if (s.set)
          CVekSettings::GetInstance()->SetText(s.index, s.text);
        else
          CVekSettings::GetInstance()->ClearText(s.index);
      }
    }
  } restore{saved};
  settings->SetText(VS_RecFile, folder + L"/made.rec");
  settings->SetText(VS_PlayFile, folder + L"/missing.rec");

  UseHLEventsRecorder = true;
  // Switched off first so that the check after the start shows that recording itself turns live
  // input on.
  keyboard.SetLiveInput(false);
  EXPECT_TRUE(view->ProcessEvent(Vekra::StartRecording));
  EXPECT_EQ(RecorderMode, 5);
  EXPECT_TRUE(keyboard.IsLiveInput());
  // Nothing recorded yet is still a replay.
  EXPECT_TRUE(view->ProcessEvent(Vekra::StartPlayback));
  // An empty recording may have ended by the time this is read, so both the replay mode and the
  // idle mode are accepted.
  EXPECT_TRUE(RecorderMode == 6 || RecorderMode == 0) << RecorderMode;
  EXPECT_FALSE(keyboard.IsLiveInput());
  // The recorder and the queue are singletons; what this half left there must not reach the input
  // recording below.
  CHLEventsRecorder::GetInstance()->Clear();
  CHLEventsMgr::GetInstance()->ClearQueue();

  UseHLEventsRecorder = false;
  recorder.calls.clear();
  EXPECT_TRUE(view->ProcessEvent(Vekra::StartRecording));
  EXPECT_EQ(RecorderMode, 1);
  EXPECT_EQ(GetDemoRecorder().GetFileName(), folder + L"/made.rec");
  EXPECT_EQ(recorder.calls, (std::vector<Call>{{CLOp::SetFrameCapEnabled, 0}, {CLOp::StartRecording, 0}}));
  EXPECT_TRUE(FrameCapSuspended);
  // The opening tooltip record follows the start record, once a run.
  auto tooltipCount = [] {
    return std::count_if(DemoRecords.begin(), DemoRecords.end(),
                         [](const auto& r) { return dynamic_cast<const CRecordShowTooltip*>(r.second.get()); });
  };
  // Outside a city: the start, the message and its end, no place.
  ASSERT_EQ(DemoRecords.size(), 3u);
  const auto* tooltip = dynamic_cast<const CRecordShowTooltip*>(std::next(DemoRecords.begin())->second.get());
  ASSERT_NE(tooltip, nullptr);
  EXPECT_EQ(tooltip->pos.x, 430);
  EXPECT_EQ(tooltip->pos.y, 300);
  EXPECT_NE(dynamic_cast<const CRecordHideTooltip*>(std::next(DemoRecords.begin(), 2)->second.get()), nullptr);
  // Started again, the recording in memory goes on: its message is kept and not made again.
  EXPECT_TRUE(view->ProcessEvent(Vekra::StartRecording));
  EXPECT_EQ(tooltipCount(), 1);
  EXPECT_EQ(DemoRecords.size(), 3u);
  GetDemoRecorder().StopRecording();

  // A cursor position left from an earlier replay; the start of a playback must clear it even
  // though no playback follows.
  DemoInput().playedCursorX = 7;
  EXPECT_TRUE(view->ProcessEvent(Vekra::StartPlayback));
  // The start first takes the frame cap away and live input with it, so finding both restored and
  // mode 0 shows that the failed start was undone in full, and without a box for the user.
  EXPECT_EQ(RecorderMode, 0);
  EXPECT_TRUE(keyboard.IsLiveInput());
  EXPECT_FALSE(FrameCapSuspended);
  EXPECT_EQ(DemoInput().playedCursorX, 0);
  EXPECT_FALSE(GetPlayBack().IsPlaying());
  EXPECT_TRUE(answerer->Boxes().empty());
  // The manual clock has not moved since the start, so the two seconds of lead can be compared
  // exactly.
  EXPECT_EQ(PlaybackStartMs, plat::TickCount64() + 2000);
  EXPECT_FALSE(PlaybackStartPending);
  RecorderMode = 0;
}

// The opening records of a run's first input recording: the city only in a city, outside a
// room, with nothing loading; the place where the user stands is left to the controller's start
// position (asked only with nothing loading), so a replay carries the user there once.
TEST_F(ProcessEventTest, TheFirstRecordingOpensWithTheMessageAPauseAndThePlaceOfTheUser) {
  // Static, so that the callback without captures can read it while the loop changes it from case
  // to case.
  static bool inRoom = false;
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.currentCityId = [] { return 7; };
  controller.currentRoomUrl = [](CString& url) {
    url = L"http://r/1";
    return inRoom;
  };
  controller.userPosition = [](CVector3& position, CVector3& lookAt) {
    position = CVector3(1.5f, 2.0f, 3.25f);
    lookAt = CVector3(4.0f, 5.0f, 6.0f);
    return true;
  };
  UseHLEventsRecorder = false;
  // `place` says whether the recording is expected to open with the user's position: it needs a
  // city, no room and no load under way.
  struct Case {
    bool room, loading, place;
  };
  for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << "room " << c.room << " loading " << c.loading);
    // As a new run: no recording made yet and none in memory.
    ResetDemoRecordedOfRun();
    // A recording already in memory would be continued and not opened anew, so the records and the
    // index go back to nothing along with the run's flag.
    DemoRecords.clear();
    DemoRecordIndex = 0;
    GetLoadingState().Clear();
    if (c.loading) GetLoadingState().SetType1CityId(3);
    ASSERT_EQ(GetLoadingState().IsActive(), c.loading);
    inRoom = c.room;
    recorder.calls.clear();
    EXPECT_TRUE(view->ProcessEvent(Vekra::StartRecording));
    std::vector<std::string> lines;
    for (const auto& [index, record] : DemoRecords) {
      std::string line;
      record->WriteLine(line);
      // Keeps the part before the line break; when there is none, find gives npos and the whole
      // text stays.
      lines.push_back(line.substr(0, line.find('\n')));
    }
    // The message for 100 frames; in a city its address and the wait for its load, a frame each.
    ASSERT_GE(lines.size(), 3u);
    // The second field is the frame. The message is shown at frame 0 and hidden at 100, which
    // fixes where the place records may start.
    EXPECT_EQ(lines[1].substr(0, 4), "8,0,");
    EXPECT_EQ(lines[2], "9,100");
    if (c.place) {
      // The address at frame 101 and the wait at 102 follow the hiding at 100, a frame each, so
      // the recording goes on at 103. Sharing a frame would let the wait begin before the address
      // had been acted on.
      ASSERT_EQ(lines.size(), 5u);
      EXPECT_EQ(lines[3].substr(0, 7), "13,101,") << lines[3];
      EXPECT_NE(lines[3].find("VekCity:7/RefreshCity:0/CamPosUse:1"), std::string::npos) << lines[3];
      EXPECT_EQ(lines[4], "10,102");
      EXPECT_EQ(DemoFrameCounter, 103);
    } else {
      EXPECT_EQ(lines.size(), 3u);
      // Without the two place records the next free frame is the one directly after the message's
      // end, 101.
      EXPECT_EQ(DemoFrameCounter, 101);
    }
    // In a room the controller is still asked for its start position, although no place record is
    // written. During a load it is not asked at all.
    std::vector<Call> controllerStep{{CLOp::SetFrameCapEnabled, 0}};
    if (!c.loading) controllerStep.push_back({CLOp::StartRecording, 0});
    EXPECT_EQ(recorder.calls, controllerStep);
    RecorderMode = 0;
  }
  GetLoadingState().Clear();
  CVekEventMgr::GetInstance()->RemoveEvents(StopLoading);
  CVekEventMgr::GetInstance()->RemoveEvents(RequestCityLoad);
  vektest::TestAppControllerHost().Reset();
}

TEST_F(ProcessEventTest, StopRecordingWritesTheInputRecordingFile) {
  vektest::TempDir temp;
  const CString file = CString(temp.path().wstring().c_str()) + L"/stop.rec";
  const ScopedRecFileSetting recFile(file);
  UseHLEventsRecorder = false;
  EXPECT_TRUE(view->ProcessEvent(Vekra::StartRecording));
  ASSERT_EQ(RecorderMode, 1);
  EXPECT_TRUE(FrameCapSuspended);
  // A key held at the moment of stopping. The stop must clear it, or the input state would go on
  // reporting it as pressed.
  DemoInput().keyFlags[4] = 1;
  recorder.calls.clear();
  EXPECT_TRUE(view->ProcessEvent(Vekra::StopRecording));
  EXPECT_EQ(RecorderMode, 0);
  EXPECT_TRUE(GetDemoRecorder().IsStopped());
  // The recording's flags are undone and no key stays held.
  EXPECT_FALSE(FrameCapSuspended);
  EXPECT_EQ(recorder.calls, (std::vector<Call>{{CLOp::SetFrameCapEnabled, 1}}));
  EXPECT_EQ(DemoInput().keyFlags[4], 0);
  // Shows that the file exists and has content; loading it below shows that the content can be
  // read.
  EXPECT_GT(std::filesystem::file_size(temp.path() / "stop.rec"), 0u);
  // What was written plays back.
  EXPECT_TRUE(GetPlayBack().LoadRecording(file.GetString()));
  GetPlayBack().Stop();
  RecorderMode = 0;
}

// Recording started while a loaded demo plays goes on from where the demo stands: what was played
// stays (its own start record, no second opening message) and the rest is recorded anew.
TEST_F(ProcessEventTest, RecordingDuringAPlayedDemoKeepsWhatWasPlayed) {
  vektest::TempDir temp;
  const ScopedRecFileSetting recFile(CString(temp.path().wstring().c_str()) + L"/resumed.rec");
  UseHLEventsRecorder = false;
  // Five records: the start, two at frame 0, a menu command at frame 3 and the end at 9. Loading
  // plays the first three, so the index stands at 3, on the "6,3,88" record.
  ASSERT_TRUE(GetPlayBack().LoadRecordingFromText("0,1,0,0,0,0\n3,0,5,6\n6,0,77\n6,3,88\n1,9\n"));
  ASSERT_EQ(DemoRecordIndex, 3) << "the records of frame 0 were played";
  EXPECT_TRUE(view->ProcessEvent(Vekra::StartRecording));
  EXPECT_EQ(RecorderMode, 1);
  EXPECT_TRUE(view->ProcessEvent(Vekra::StopRecording));
  const std::string written = vektest::ReadFile(temp.path() / "resumed.rec");
  // What was played is written back in the same order with CRLF line ends, and the end record
  // follows at once. The command at frame 3 had not been played, so it is gone from the new
  // recording.
  EXPECT_EQ(written.rfind("0,1,0,0,0,0\r\n3,0,5,6\r\n6,0,77\r\n1,", 0), 0u) << written;
  EXPECT_EQ(written.find("8,"), std::string::npos) << "no opening message: " << written;
  GetPlayBack().Stop();
  RecorderMode = 0;
}

// Entering a room tells the statistics that the user is inside one: what is recorded there is
// dropped; entering a city again lets it through.
TEST_F(ProcessEventTest, StatisticsMadeInsideARoomAreDropped) {
  static bool inRoom = false;
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.currentRoomUrl = [](CString& url) {
    url = L"http://r/1";
    return inRoom;
  };
  vektest::TempDir temp;
  CStatsManager::DestroyInstance();
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  CStatsManager* stats = CStatsManager::GetInstance();
  stats->SetDataFolder(temp.path().wstring());
  std::vector<BYTE> bytes;
  // Takes out what the new manager had gathered by itself, so the second harvest holds nothing but
  // what the loop adds.
  ASSERT_TRUE(stats->Harvest(1, bytes));  // the batch begun at construction
  for (const bool room : {true, false}) {
    inRoom = room;
    EXPECT_TRUE(view->ProcessEvent(Vekra::EnterCity));
    // Command 1 is made inside the room and 2 in the city, so the number in the surviving record
    // tells which of them got through.
    stats->AddMenuSelect(room ? 1 : 2);
  }
  bytes.clear();
  ASSERT_TRUE(stats->Harvest(1, bytes));
  const eventstest::Records records = eventstest::UnpackEnvelopes(bytes);
  // Unpacked records start with the header, so index 1 is the first event. A third record would
  // mean that the room's event had not been dropped.
  ASSERT_EQ(records.size(), 2u) << "the header and the city's event";
  const auto* menu = dynamic_cast<const MenuSelect*>(records[1].get());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->menuCommand, 2);
  CStatsManager::DestroyInstance();
  vektest::TestAppControllerHost().Reset();
}

// A played demo waits at its load-finished record until the city is entered or restarted, then
// goes on from the next frame; while recording, entering a city adds that record.
TEST_F(ProcessEventTest, EnteringACityEndsAPlayedLoadWaitAndMarksARecording) {
  constexpr std::int32_t kMenu = 57;
  for (const std::int32_t code : {Vekra::EnterCity, Vekra::CityRestart}) {
    SCOPED_TRACE(GetVekEventCodeRow(code).name);
    // Minimised, the player is paused (mode 4) while the load ends; the view restores it after.
    for (const bool minimised : {false, true}) {
      SCOPED_TRACE(minimised ? "minimised" : "shown");
      // Mode 2 is input playback. It is set again for each pass because the pass before ended with
      // the demo over and mode 0.
      RecorderMode = 2;
      // Start, load finished at frame 3, a menu command at 4, the end at 6.
      ASSERT_TRUE(GetPlayBack().LoadRecordingFromText("0,1,0,0,0,0\n10,3\n6,4,57\n1,6\n"));
      DemoInput().menuCommand = 0;
      // Ten ticks would reach past the end at frame 6 if the player went on. That it still waits
      // and no command has come shows that it stands at frame 3.
      for (int frame = 0; frame < 10; ++frame) RecorderFrameTick();
      EXPECT_TRUE(GetPlayBack().IsWaitingForLoad());
      EXPECT_EQ(DemoInput().menuCommand, 0);
      if (minimised) {
        // The pause is set on the player as well as in the mode, since the two are separate. The
        // city's arrival must end the wait even so.
        GetPlayBack().SetPaused(true);
        RecorderMode = 4;
      }
      EXPECT_TRUE(view->ProcessEvent(code));
      EXPECT_FALSE(GetPlayBack().IsWaitingForLoad());
      if (minimised) {
        GetPlayBack().SetPaused(false);
        RecorderMode = 2;
      }
      // The menu command lies at frame 4, directly after the wait at 3, and is due within these
      // two ticks.
      RecorderFrameTick();
      RecorderFrameTick();
      EXPECT_EQ(DemoInput().menuCommand, kMenu);
      // Two more ticks bring the player to the end record at frame 6, which returns the mode to 0.
      RecorderFrameTick();
      RecorderFrameTick();
      EXPECT_EQ(RecorderMode, 0);
    }
  }
  vektest::TempDir temp;
  const std::filesystem::path file = temp.path() / "enter.rec";
  RecorderMode = 1;
  GetDemoRecorder().StartRecording(file.wstring().c_str());
  // A frame number unlike any the recorder would reach by itself here, so that the record added on
  // entering can be recognised by its 40.
  DemoFrameCounter = 40;
  EXPECT_TRUE(view->ProcessEvent(Vekra::EnterCity));
  ASSERT_FALSE(DemoRecords.empty());
  EXPECT_EQ(DemoRecords.rbegin()->second->type, kRecLoadFinished);
  EXPECT_EQ(DemoRecords.rbegin()->second->frame, 40);
  GetDemoRecorder().StopRecording();
  // Type 10 at frame 40, looked for with its line ends so that a longer number such as 400 cannot
  // match.
  EXPECT_NE(vektest::ReadFile(file).find("\n10,40\r"), std::string::npos);
  DemoRecords.clear();
  RecorderMode = 0;
}

// The entered city ends the load for the menus too: Open comes back, Stop loading goes.
TEST_F(ProcessEventTest, EnteringACityGivesTheMenusTheIdleState) {
  vektest::ScopedMainMenu menu;
  ASSERT_TRUE(menu.Loaded());
  // Puts the menus in the state they have during a load. The two ASSERTs that follow make sure of
  // it, otherwise the checks after the city is entered could pass without any change.
  UpdateFileAndOptionsMenus(false);  // as during the load
  ASSERT_FALSE(menu.Enabled(164));
  ASSERT_TRUE(menu.Enabled(239));
  EXPECT_TRUE(view->ProcessEvent(Vekra::EnterCity));
  EXPECT_TRUE(menu.Enabled(164)) << "Open";
  EXPECT_FALSE(menu.Enabled(239)) << "Stop loading";
}

// A jukebox whose downloads are refused and remembered: a restart asks for every track, in play
// order.
class RefusingJukeBox : public CJukeBox {
public:
  using CJukeBox::CJukeBox;
  // Remembers the address and refuses. After a refusal the jukebox turns to its next track, so the
  // list ends up holding the whole play order without any network.
  bool RequestDownload(const CString& url) override {
    requested.push_back(url.str());
    return false;
  }
  std::vector<std::wstring> requested;
};

// Entering a room makes its default jukebox (the first) current, plays its keyed tracks by key and
// starts the music; entering a city leaves the jukeboxes alone.
TEST_F(ProcessEventTest, EnteringARoomStartsItsDefaultJukeBox) {
  // Static, so that the callback without captures sees the value the loop sets.
  static bool inRoom = false;
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.currentRoomUrl = [](CString& url) {
    url = L"http://r/1";
    return inRoom;
  };
  CMusicMgr* music = CMusicMgr::GetInstance();
  music->SetJukeBoxFactory([](std::uint32_t id) -> boost::shared_ptr<CJukeBox> {
    return boost::make_shared<RefusingJukeBox>(id);
  });
  // Fetches the current jukebox as the test's own type. The manager hands out a weak pointer, and
  // the result is null when there is no current box or it was not made by the factory above.
  const auto box = [&] {
    boost::weak_ptr<CJukeBox> current;
    EXPECT_TRUE(music->GetCurrentJukeBox(&current));
    return boost::dynamic_pointer_cast<RefusingJukeBox>(current.lock());
  };
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room);
    inRoom = room;
    // The second pass must not find the tracks or the request lists of the first.
    music->Clear();
    // Added in the order a, b; by key b (1) comes before a (2).
    music->SelectJukeBox(5);
    EXPECT_TRUE(music->AddTrack(L"http://m/a", 2));
    EXPECT_TRUE(music->AddTrack(L"http://m/b", 1));
    const boost::shared_ptr<RefusingJukeBox> first = box();
    // Selecting 9 also makes it the current one. It therefore stays current when a city is
    // entered, while a room has to go back to 5, the first one added.
    music->SelectJukeBox(9);
    EXPECT_TRUE(music->AddTrack(L"http://m/c", 0));
    const boost::shared_ptr<RefusingJukeBox> second = box();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(view->ProcessEvent(Vekra::EnterCity));
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->GetId(), room ? 5u : 9u);
    using Urls = std::vector<std::wstring>;
    // In the room the keyed tracks are asked for by key, so b (1) comes before a (2) although a
    // was added first. In the city the list stays empty, because the music is not started.
    EXPECT_EQ(first->requested, room ? (Urls{L"http://m/b", L"http://m/a"}) : Urls{});
    EXPECT_EQ(second->requested, room ? (Urls{L"http://m/c"}) : Urls{});
  }
  music->Clear();
  music->SetJukeBoxFactory(nullptr);
  vektest::TestAppControllerHost().Reset();
}

// "Stop recording" is on the File menu, at its place under "Save as", only while input is
// recorded: start-up takes it away (unless a recording is to start), a recording brings it back,
// a stop or a playback removes it.
TEST_F(ProcessEventTest, OnlyARecordingKeepsTheStopRecordingItem) {
  // The command id the item keeps while it is taken off the menu and put back, so it can be looked
  // up wherever it stands.
  constexpr UINT kStopRecordingItem = 249;
  RegisterAppResources();
  HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_MAINFRAME));
  ASSERT_NE(menu, nullptr);
  CVekMenu::SetMenuOverride(menu);
  HMENU file = ::GetSubMenu(menu, 0);
  // Counted while the menu is as loaded, with the item present; later counts must come back to
  // this number exactly, which also rules out a second copy.
  const int items = ::GetMenuItemCount(file);
  // GetMenuState answers -1 for a command that is not in the menu, which as a UINT is 0xFFFFFFFF.
  auto shown = [&] { return ::GetMenuState(menu, kStopRecordingItem, MF_BYCOMMAND) != static_cast<UINT>(-1); };
  // Checks the count, the position, the text and the neighbour above it. An ASSERT in here leaves
  // just this lambda, so the test itself goes on.
  auto expectAtItsPlace = [&] {
    ASSERT_EQ(::GetMenuItemCount(file), items);
    EXPECT_EQ(::GetMenuItemID(file, 3), kStopRecordingItem);
    wchar_t text[32] = {};
    ::GetMenuStringW(file, 3, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Stop &recording");
    EXPECT_EQ(::GetMenuItemID(file, 2), 57604u);
  };
  vektest::TempDir temp;
  CVekSettings* settings = CVekSettings::GetInstance();
  const bool wasSet = settings->IsTextSet(VS_RecFile);
  const CString was = settings->GetText(VS_RecFile);
  settings->SetText(VS_RecFile, CString(temp.path().wstring().c_str()) + L"/menu.rec");
  // The menu as the application's start-up leaves it: kept for a recording the command line
  // asked for, gone otherwise.
  PendingRecorderMode = 1;
  UpdateRecorderDisplay();
  expectAtItsPlace();
  // A pending playback is no reason to keep the item, so the update removes it, and the steps
  // below start from a menu without it.
  PendingRecorderMode = 2;
  UpdateRecorderDisplay();
  ASSERT_FALSE(shown());
  PendingRecorderMode = 0;
  UseHLEventsRecorder = false;
  // Two rounds, because bringing the item back must work again after it has been removed once.
  for (const int run : {1, 2}) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(view->ProcessEvent(Vekra::StartRecording));
    ASSERT_TRUE(shown());
    expectAtItsPlace();
    // Starting while already recording must not insert the item a second time; the count inside
    // the check would show it.
    EXPECT_TRUE(view->ProcessEvent(Vekra::StartRecording));
    expectAtItsPlace();
    EXPECT_TRUE(view->ProcessEvent(Vekra::StopRecording));
    EXPECT_FALSE(shown());
  }
  EXPECT_TRUE(view->ProcessEvent(Vekra::StartRecording));
  EXPECT_TRUE(shown());
  // A playback started during a recording takes the item away without a stop in between.
  EXPECT_TRUE(view->ProcessEvent(Vekra::StartPlayback));
  EXPECT_FALSE(shown());
  GetPlayBack().Stop();
  GetDemoRecorder().StopRecording();
  if (wasSet)
    settings->SetText(VS_RecFile, was);
  else
    settings->ClearText(VS_RecFile);
  // The override is taken back before the menu is destroyed, so that CVekMenu is not left with a
  // dead handle.
  CVekMenu::SetMenuOverride(nullptr);
  ::DestroyMenu(menu);
  RecorderMode = 0;
}

TEST_F(ProcessEventTest, ThePartyIsToldTheRoomOrCityThatIsPendingFirst) {
  AppPartyHandlerServices services;
  // Static, because the service callbacks capture nothing and the test changes both texts between
  // the calls.
  static CString village, room;
  services.villageUrl = [] { return village; };
  services.villageName = [] { return CString(L"Plaza"); };
  services.currentRoomUrl = [] { return room; };
  services.currentCityId = [] { return 8; };
  SetAppPartyHandlerServices(std::move(services));
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  GetLoadingState().Clear();

  // A pending room load: the village's URL, else the controller's room.
  events->PostEvent(ReRequestVillageTemplateCityLoad, false, 5.0f, 5.0f, VEK_LIST_BOTH);
  village = L"http://v/1";
  room = L"http://r/2";
  PartyLocation place = CurrentPartyLocation();
  EXPECT_TRUE(place.room);
  EXPECT_EQ(place.url, CString(L"http://v/1"));
  EXPECT_EQ(place.roomName, CString(L"Plaza"));
  // With the village's address empty the controller's room URL takes its place, so the party still
  // learns of a room.
  village.Empty();
  EXPECT_EQ(CurrentPartyLocation().url, CString(L"http://r/2"));
  events->RemoveEvents(ReRequestVillageTemplateCityLoad);

  // A pending city load: the loading record's city, else the controller's.
  events->PostEvent(RequestCityLoad, false, 5.0f, 5.0f, VEK_LIST_BOTH);
  place = CurrentPartyLocation();
  EXPECT_FALSE(place.room);
  EXPECT_EQ(place.cityId, 8);
  // The loading record names the city that is being loaded, which goes before the controller's 8,
  // the city the user is about to leave.
  GetLoadingState().SetType1CityId(3);
  EXPECT_EQ(CurrentPartyLocation().cityId, 3);
  events->RemoveEvents(RequestCityLoad);
  GetLoadingState().Clear();
  // Outside a party nothing is sent (and nothing breaks).
  SendPartyLocation();
  SetAppPartyHandlerServices({});
}

// The layer names the delay in milliseconds and the view waits that long, but no more than 2000:
// 500 stays 500, 5000 becomes 2000, and 0 does not wait.
TEST_F(ProcessEventTest, TheInCityLoadDelayIsLimitedToTwoSeconds) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  for (const auto& c : {std::pair{500, 500}, std::pair{5000, 2000}, std::pair{0, 0}}) {
    recorder.value = c.first;
    const auto before = plat::TickCount64();
    EXPECT_TRUE(view->ProcessEvent(InCityLoadDelaySleep));
    // The manual clock moves just by the waits made on it, so the difference is exactly the time
    // slept, and the test itself takes no real time.
    EXPECT_EQ(plat::TickCount64() - before, static_cast<ULONGLONG>(c.second)) << c.first;
  }
}

// The splash event waits out its two seconds and sets state 9, the one from which the loading
// stages count. On the manual clock the wait can be compared exactly.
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

namespace {

// Replaces the recording layer with one that answers the load's counters from the fields below.
// The progress shown is the least of several bounds, and a test moves one of them at a time to see
// which one holds.
class LoadingProgressTest : public ProcessEventTest {
protected:
  void SetUp() override {
    ProcessEventTest::SetUp();
    AppCommunicationServices services;
    // Captures nothing and reaches the fixture through s_self, which SetUp sets before a test body
    // runs. Queries take their number from a field, the two orders are noted, and other operations
    // write 0 if a number is asked for.
    services.handle = [](CLOp op, int argument, int* value) {
      LoadingProgressTest* self = s_self;
      int answer = 0;
      switch (op) {
        case CLOp::LoadItemsToLoad: answer = self->toLoad; break;
        case CLOp::LoadItemsLoaded: answer = self->loaded; break;
        case CLOp::LoadRequestProgress: answer = self->requestPermille; break;
        case CLOp::ShowLoadingProgress: self->shown.push_back(argument); break;
        case CLOp::SetLoadMayFinish: ++self->mayFinish; break;
        default: break;
      }
      if (value) *value = answer;
      return true;
    };
    SetAppCommunicationServices(std::move(services));
    // Set anew for each test, because the fixture is a new object every time and the static would
    // otherwise point at one already destroyed.
    s_self = this;
  }
  static inline LoadingProgressTest* s_self = nullptr;
  int toLoad = 20;
  int loaded = 10;
  // The progress of the request in thousandths: 1000 means complete and lets the other bounds
  // decide.
  int requestPermille = 1000;
  // Counts how often the view has allowed the load to finish.
  int mayFinish = 0;
  // The values sent to the display, in thousandths, one entry for each update that was let
  // through.
  std::vector<int> shown;
};

TEST_F(LoadingProgressTest, AtTheLastStageTheMinimumDelayAndTheRequestBoundTheValue) {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  MainViewState = 25;
  // The minimum delay of 20 s, half run down.
  events->PostEvent(TimerMinCityInDelayWait, true, 20.0f, 20.0f, VEK_LIST_BOTH);
  // A new event has to become current before its time runs, so it is promoted first and the ten
  // seconds then count in full.
  events->PromotePending();
  events->ProcessEvents(10.0f);
  // min(0.55 + 0.45 x 0.5, q); the items (10 of 20) give the same bound while q is below 1.
  const struct {
    int q;
    float progress;
  } steps[] = {{700, 0.7f}, {900, 0.775f}, {1000, 0.775f}};
  // The steps rise because the value does not fall within a load. With q at 700 the request is the
  // bound, 0.7; at 900 and 1000 the delay is, 0.55 + 0.45 x 0.5 = 0.775.
  for (const auto& step : steps) {
    requestPermille = step.q;
    // Time 0 forces an update, past the limit on updates per second.
    view->UpdateLoadingProgress(0.0f);
    EXPECT_NEAR(view->LoadingProgress(), step.progress, 1e-5f) << step.q;
  }
  // The display receives 0.775 as 775.
  EXPECT_EQ(shown.back(), 775);
  EXPECT_EQ(mayFinish, 0) << "the minimum delay is still queued";
}

// State 12 with a complete request gives 0.2. A smaller request value later in the load keeps the
// 0.2, so the bar does not run backwards, while a value of exactly 0 counts as a new load and
// starts it again.
TEST_F(LoadingProgressTest, TheValueNeverFallsDuringALoadAndRestartsAtZero) {
  MainViewState = 12;
  requestPermille = 1000;
  view->UpdateLoadingProgress(0.0f);
  EXPECT_NEAR(view->LoadingProgress(), 0.2f, 1e-6f);
  requestPermille = 100;  // a lower bound later in the same load
  view->UpdateLoadingProgress(0.0f);
  EXPECT_NEAR(view->LoadingProgress(), 0.2f, 1e-6f);
  requestPermille = 0;  // a new load
  view->UpdateLoadingProgress(0.0f);
  EXPECT_EQ(view->LoadingProgress(), 0.0f);
  // In state 0 no load is under way, so the value stays at zero even though the request counts as
  // complete.
  MainViewState = 0;
  requestPermille = 1000;
  view->UpdateLoadingProgress(0.0f);
  EXPECT_EQ(view->LoadingProgress(), 0.0f);
}

TEST_F(LoadingProgressTest, AtMostFifteenUpdatesASecond) {
  MainViewState = 12;
  // SetUp may have left updates in the list, and the counts below must hold just those of the
  // loop.
  shown.clear();
  // 60 frames of 1/60 s: one update every fifth frame (the sum must pass 1/15 s).
  for (int frame = 0; frame < 60; ++frame) view->UpdateLoadingProgress(1.0f / 60.0f);
  // Every fifth of 60 frames gives 12 updates. The limits of 11 and 15 leave room for the rounding
  // in the sum of sixtieths while still holding the promised rate.
  EXPECT_LE(shown.size(), 15u);
  EXPECT_GE(shown.size(), 11u);
  // Time 0 updates at once.
  const std::size_t before = shown.size();
  view->UpdateLoadingProgress(0.0f);
  EXPECT_EQ(shown.size(), before + 1);
}

TEST_F(LoadingProgressTest, AllLoadedWithoutTheMinimumDelayLetsTheLoadFinish) {
  MainViewState = 25;
  // All 20 of 20 items are loaded and no minimum delay is queued, so nothing holds the load back
  // and the layer is told so once.
  loaded = 20;
  view->UpdateLoadingProgress(0.0f);
  EXPECT_EQ(mayFinish, 1);
}

// The match is exact: 128 and 26 lie one beside a listed opacity and give 0, which means that no
// item is checked.
TEST(AvatarMenu, ExactlyTheItemOfTheOpacityIsChecked) {
  const struct {
    int opacity;
    UINT item;
  } cases[] = {{255, 50041}, {0, 50036}, {25, 50037}, {65, 50038}, {127, 50039}, {128, 0}, {26, 0}};
  for (const auto& c : cases) EXPECT_EQ(AvatarVisibilityMenuItem(c.opacity), c.item) << c.opacity;
}

TEST_F(ProcessEventTest, TheAvatarItemsSetTheirOpacityAndCheckTheCurrentOne) {
  const std::pair<UINT, int> items[] = {{50041, 255}, {50036, 0}, {50037, 25}, {50038, 65}, {50039, 127}};
  for (const auto& [item, opacity] : items) {
    recorder.calls.clear();
    // Each item sends its fixed opacity to the layer as a single call. The pairs are the same as
    // those in the test above, read the other way round.
    view->OnAvatarVisibilityCommand(item);
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{CLOp::SetAvatarVisibility, opacity}})) << item;
  }
  // The interface manager answers 65: only "75% transparent" is checked.
  recorder.value = 65;
  for (const auto& [item, opacity] : items) {
    // Starts at -1, so a check of 0 shows that the view did call SetCheck and did not merely skip
    // the item.
    struct CheckRecorder : CCmdUI {
      int check = -1;
      void SetCheck(int value) override { check = value; }
    } ui;
    ui.m_nID = item;
    view->OnUpdateAvatarVisibility(&ui);
    EXPECT_EQ(ui.check, item == 50038 ? 1 : 0) << item;
  }
  // The full page view asks for the focus quad's auto-focus.
  recorder.calls.clear();
  // The layer now reports 17 as the focus quad. With none, no auto-focus event would be queued, as
  // a later test shows.
  recorder.value = 17;
  recorder.answer = false;
  CHLEventsMgr::GetInstance()->ClearQueue();
  view->OnFullPageView(kCmdFullPageView);
  EXPECT_EQ(CHLEventsMgr::GetInstance()->QueuedCount(), 1u);
  CHLEventsMgr::GetInstance()->ClearQueue();
}

}  // namespace

namespace {

// Puts a handler that notes the id behind each of the 193 ids, so a test can tell an event that
// went to its registered handler from one the dispatcher dealt with itself, which leaves `routed`
// empty.
class HLDispatchTest : public ProcessEventTest {
protected:
  void SetUp() override {
    ProcessEventTest::SetUp();
    for (int id = 0; id < 193; ++id) {
      // The handler captures this fixture, so TearDown has to take all of them out again before
      // the object goes.
      SetMainViewHLHandler(id, [this](CHLEvent* event) { routed.push_back(event->GetId()); });
    }
  }
  void TearDown() override {
    // Cleared before the base class takes down the view and the managers, so no late event can
    // reach a fixture that is ending.
    for (int id = 0; id < 193; ++id) SetMainViewHLHandler(id, {});
    ProcessEventTest::TearDown();
  }
  std::vector<int> routed;
};

// Walks through all the ids. One dealt with inside the dispatcher must say so and is then skipped,
// since it does not go to a registered handler; any other must be routed once or not at all, as
// IsMainViewHLEventHandled says.
TEST_F(HLDispatchTest, HandledIdsReachTheirHandlersAndTheRestDoNothing) {
  // The ids written inside the dispatcher, made by a leader so that none is skipped as local.
  const std::vector<int> inlineIds = {HLE_TypingInSearch,
                                      HLE_ShowHelp,
                                      HLE_SearchTerm,
                                      HLE_Int_Search,
                                      HLE_AddMyPlaces,
                                      HLE_OrganiseMyPlaces,
                                      HLE_Int_AutoFocusQuad,
                                      HLE_RefreshFocusQuad,
                                      HLE_AutoFocusQuad,
                                      HLE_Int_SaveAvatarPicture,
                                      HLE_Int_OpenAvatarSelectWnd,
                                      HLE_Int_ShowBigSplash,
                                      HLE_Int_RedrawBringWindowToFront,
                                      HLE_Int_RePaint,
                                      HLE_StartTour,
                                      HLE_StartTaxi,
                                      HLE_StopTaxi,
                                      HLE_DrawPath,
                                      HLE_HidePath,
                                      HLE_HideDropDown,
                                      HLE_Int_RedrawOnFinishLoadingGroupURL,
                                      HLE_Int_RedrawOnFinishLoadingVillageURLHTML};
  for (int id = 0; id < 193; ++id) {
    EXPECT_EQ(IsMainViewHLEventHandledInline(id), std::find(inlineIds.begin(), inlineIds.end(), id) != inlineIds.end())
        << id;
    if (std::find(inlineIds.begin(), inlineIds.end(), id) != inlineIds.end()) continue;
    routed.clear();
    CHLEvent event(id);
    // An event of local origin is passed over for some ids, so the group origin is used to see the
    // routing of all of them.
    event.SetOrigin(HLE_ORIGIN_GROUP);
    view->DoProcessHLEvent(&event);
    // The ids from 180 up are not routed, even though a handler is registered for them here.
    const bool handled = id <= 179 && IsMainViewHLEventHandled(id);
    EXPECT_EQ(routed, handled ? std::vector<int>{id} : std::vector<int>{}) << id;
  }
  // Spot checks written out by hand, because the loop above takes its expectation from the same
  // function and could not notice a wrong answer from it.
  for (int id : {3, 4, 5, 10, 44, 50, 64, 99, 178, 180, 192}) EXPECT_FALSE(IsMainViewHLEventHandled(id)) << id;
}

// These events repeat on another machine or in a replay what the user has already seen done here.
// The local one must therefore change nothing, and the same event with recorder origin must do the
// work.
TEST_F(HLDispatchTest, LocallyMadeDrawingEventsChangeNothing) {
  using O = CLOp;
  struct Case {
    int id;
    std::vector<Call> replayedCalls;
  } cases[] = {
      {HLE_DrawPath, {{O::SetPendingTargetQuad, 42}, {O::ContinuePendingMove, 1}}},
      {HLE_HidePath, {{O::HidePath, 0}}},
      {HLE_HideDropDown, {}},
      {HLE_DrawGoByTaxiBtn, {}},
  };
  for (const Case& c : cases) {
    // Values unlike those the events would set, so any change shows. They are put back for each
    // case because the replayed event of the case before altered them.
    DestinationQuadId = 7;
    KeyboardFocusTarget = 3;
    RouteHidden = ViewChangePending = LegendApplyRequest = false;
    routed.clear();
    recorder.calls.clear();
    // Left with the origin a new event has, which the dispatcher takes as made locally.
    CHLEvent local(c.id);
    local.SetParamInt(L"QuadId", 42);
    view->DoProcessHLEvent(&local);
    EXPECT_TRUE(routed.empty()) << c.id;
    EXPECT_TRUE(recorder.calls.empty()) << c.id;
    EXPECT_EQ(DestinationQuadId, 7) << c.id;
    EXPECT_EQ(KeyboardFocusTarget, 3) << c.id;
    EXPECT_FALSE(RouteHidden || ViewChangePending) << c.id;

    CHLEvent replayed(c.id);
    replayed.SetOrigin(HLE_ORIGIN_RECORDER);
    replayed.SetParamInt(L"QuadId", 42);
    view->DoProcessHLEvent(&replayed);
    EXPECT_EQ(recorder.calls, c.replayedCalls) << c.id;
    // Of the four ids just HLE_DrawGoByTaxiBtn goes on to a registered handler; the others are
    // carried out in the dispatcher.
    EXPECT_EQ(routed, c.id == HLE_DrawGoByTaxiBtn ? std::vector<int>{c.id} : std::vector<int>{}) << c.id;
    EXPECT_EQ(DestinationQuadId, c.id == HLE_DrawPath ? 42 : 7) << c.id;
    EXPECT_EQ(RouteHidden, c.id == HLE_HidePath) << c.id;
    EXPECT_EQ(KeyboardFocusTarget, c.id == HLE_HideDropDown ? 0 : 3) << c.id;
    EXPECT_EQ(ViewChangePending, c.id == HLE_HideDropDown) << c.id;
    // The legend's selection is applied at the view change that follows.
    EXPECT_EQ(LegendApplyRequest, c.id == HLE_HideDropDown) << c.id;
  }
  KeyboardFocusTarget = 0;
  LegendApplyRequest = false;
}

// Without the "PauseOnly" parameter the stop counts as a pause, so the destination 42 stays and
// the ride can be taken up again. Given as false, the destination is cleared, and the layer is
// told of it between the stop and the hiding of the path.
TEST_F(HLDispatchTest, AStopWithoutPauseOnlyKeepsTheDestination) {
  using O = CLOp;
  struct Case {
    const char* name;
    int pauseOnly;  // -1: missing
    int destinationAfter;
    std::vector<Call> calls;
  } cases[] = {
      {"missing", -1, 42, {{O::StopTaxiRide, 0}, {O::HidePath, 0}}},
      {"pause", 1, 42, {{O::StopTaxiRide, 0}, {O::HidePath, 0}}},
      {"stop", 0, 0, {{O::StopTaxiRide, 0}, {O::ClearTaxiDestination, 0}, {O::HidePath, 0}}},
  };
  for (const Case& c : cases) {
    DestinationQuadId = 42;
    SubwayMapShown = true;
    MapDirty = MapRepaintNow = false;
    recorder.calls.clear();
    CHLEvent event(HLE_StopTaxi);
    if (c.pauseOnly >= 0) SetHLEventBool(&event, L"PauseOnly", c.pauseOnly != 0);
    view->DoProcessHLEvent(&event);
    EXPECT_EQ(DestinationQuadId, c.destinationAfter) << c.name;
    EXPECT_EQ(recorder.calls, c.calls) << c.name;
    EXPECT_FALSE(SubwayMapShown) << c.name;
    // The map is marked for repainting in all three cases, since the path disappears from it
    // whether or not the destination stays.
    EXPECT_TRUE(MapDirty && MapRepaintNow) << c.name;
  }
}

// By default the ride goes to the quad in "QuadId". With "GoToQuad" false it goes to the position
// in the event, which is handed to the controller. Both first stop the user's own movement and
// both switch from view 2 to the 3D view.
TEST_F(HLDispatchTest, ATaxiGoesToTheQuadOrToTheTargetPosition) {
  using O = CLOp;
  CurrentView = 2;
  ViewChangePending = false;
  CHLEvent toQuad(HLE_StartTaxi);
  toQuad.SetParamInt(L"QuadId", 31);
  view->DoProcessHLEvent(&toQuad);
  EXPECT_EQ(DestinationQuadId, 31);
  EXPECT_EQ(recorder.calls, (std::vector<Call>{{O::StopUserMovement, 0}, {O::ResumeTaxiRide, 31}}));
  EXPECT_EQ(CurrentView, 0) << "the ride shows in the 3D view";
  EXPECT_TRUE(ViewChangePending);

  CVector3 target, lookAt;
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  // The callback writes to locals of this test, so the host is reset right after the event and
  // before those locals end.
  controller.setTaxiTarget = [&](const CVector3& p, const CVector3& l) {
    target = p;
    lookAt = l;
  };
  recorder.calls.clear();
  CurrentView = 2;
  ViewChangePending = false;
  CHLEvent toPosition(HLE_StartTaxi);
  SetHLEventBool(&toPosition, L"GoToQuad", false);
  toPosition.SetParamFloat(L"TrgPosX", 1.5f);
  toPosition.SetParamFloat(L"TrgPosZ", -2.0f);
  toPosition.SetParamFloat(L"TrgLookAtY", 3.0f);
  view->DoProcessHLEvent(&toPosition);
  vektest::TestAppControllerHost().Reset();
  EXPECT_EQ(recorder.calls, (std::vector<Call>{{O::StopUserMovement, 0}, {O::ContinuePendingMove, 0}}));
  EXPECT_EQ(target.x, 1.5f);
  // "TrgPosY" was not given, and a missing coordinate counts as 0.
  EXPECT_EQ(target.y, 0.0f);
  EXPECT_EQ(target.z, -2.0f);
  EXPECT_EQ(lookAt.y, 3.0f);
  EXPECT_EQ(CurrentView, 0);
  EXPECT_TRUE(ViewChangePending);
  EXPECT_EQ(DestinationQuadId, 31) << "a ride to a position keeps the destination quad";
}

// The window's focus lost during a ride stops it; its return lets the ride go on: to its position
// as it was (not to an earlier destination quad), to its quad again, or, with no quad, not at all
// (status 12). A ride the user had paused, or none, is left alone and the stop flag cleared.
TEST_F(ProcessEventTest, ARideStoppedByTheLossOfFocusGoesOnToItsTarget) {
  using O = CLOp;
  struct Case {
    const char* name;
    // On return, a ride stopped by the loss of focus and one the user had paused both read 2. The
    // view has to remember whether it made the stop itself, and the first and fourth cases differ
    // in nothing else.
    int rideState;  // before the loss: 0 none, 1 under way, 2 paused
    int kind, quad;  // the controller's pending target
    std::vector<Call> onLoss, onReturn;
    int destination, status, view;
  };
  const Case cases[] = {
      {"to a position", 1, 1, 0, {{O::StopTaxiRide, 0}}, {{O::ContinuePendingMove, 0}}, 31, 0, 0},
      {"to a quad", 1, 0, 7, {{O::StopTaxiRide, 0}}, {{O::SetPendingTargetQuad, 7}, {O::ContinuePendingMove, 0}},
       7, 0, 0},
      {"to no quad", 1, 0, 0, {{O::StopTaxiRide, 0}}, {}, 0, 12, 2},
      {"paused by the user", 2, 1, 0, {}, {{O::ClearStopFlag, 0}}, 31, 0, 2},
      {"no ride", 0, 2, 0, {}, {{O::ClearStopFlag, 0}}, 31, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int rideState = c.rideState;
    std::vector<Call> calls;
    AppCommunicationServices services;
    services.handle = [&](CLOp op, int argument, int* value) {
      // The three queries are answered here and not recorded, so the lists hold just the orders
      // that change something.
      if (op == O::TaxiRideState || op == O::PendingTargetKind || op == O::PendingTargetQuad) {
        *value = op == O::TaxiRideState ? rideState : op == O::PendingTargetKind ? c.kind : c.quad;
        return true;
      }
      calls.emplace_back(op, argument);
      // After the stop the ride reads as paused, as the layer would report it when the focus
      // returns.
      if (op == O::StopTaxiRide) rideState = 2;
      return true;
    };
    SetAppCommunicationServices(std::move(services));
    ApplicationHasFocus = true;
    // An earlier destination. It must still be 31 after a ride to a position, becomes 7 for the
    // quad, and falls to 0 when the ride has no quad to go back to.
    DestinationQuadId = 31;
    StatusLineState = 0;
    CurrentView = 2;
    view->SetApplicationFocus(false);
    EXPECT_EQ(calls, c.onLoss);
    calls.clear();
    view->SetApplicationFocus(true);
    EXPECT_EQ(calls, c.onReturn);
    EXPECT_EQ(DestinationQuadId, c.destination);
    EXPECT_EQ(StatusLineState, c.status);
    EXPECT_EQ(CurrentView, c.view);
  }
  // The last callback refers to locals of the loop that have ended, so it is taken out before the
  // view is deleted.
  SetAppCommunicationServices({});
}

// A finished page leads out of the loading screen under two conditions: a load is under way, and
// view 3, the loading screen, is showing. The three parts below break the first, break the second
// and then meet both.
TEST_F(HLDispatchTest, AFinishedRoomPageLeavesTheLoadingScreenOnlyFromIt) {
  using O = CLOp;
  for (int id : {HLE_Int_RedrawOnFinishLoadingGroupURL, HLE_Int_RedrawOnFinishLoadingVillageURLHTML}) {
    GetLoadingState().Reset();  // a load under way
    CurrentView = 3;
    MainViewState = 25;
    GetLoadingState().EndLoad();  // out of the city: the loading screen stays
    recorder.calls.clear();
    CHLEvent ended(id);
    view->DoProcessHLEvent(&ended);
    EXPECT_TRUE(recorder.calls.empty()) << id;
    EXPECT_EQ(CurrentView, 3) << id;

    GetLoadingState().Reset();
    // A load is under way but another view is open. The page must not pull the user into the city
    // from there, and the state stays at 25.
    CurrentView = 2;
    MainViewState = 25;
    recorder.calls.clear();
    CHLEvent elsewhere(id);
    view->DoProcessHLEvent(&elsewhere);
    EXPECT_TRUE(recorder.calls.empty()) << id;
    EXPECT_EQ(MainViewState, 25) << id;

    CurrentView = 3;
    CHLEvent loading(id);
    view->DoProcessHLEvent(&loading);
    // With both conditions met the splash goes, the city's interface comes with state 26, and the
    // movement buttons are shown, in that order.
    EXPECT_EQ(CurrentView, 0) << id;
    EXPECT_EQ(MainViewState, 26) << id;
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{O::DestroySplashInterface, 0},
                                                 {O::ShowCityInterface, 0},
                                                 {O::SetInterfaceScreenState, 26},
                                                 {O::ShowMovementButtons, 1}}))
        << id;
  }
}

// The high-level event does not stop the load on the spot; it queues the process event, so the
// stop takes its turn among the other steps.
TEST_F(HLDispatchTest, AStopLoadingEventPostsTheProcessEvent) {
  CHLEvent event(HLE_StopLoading);
  view->DoProcessHLEvent(&event);
  EXPECT_TRUE(CVekEventMgr::GetInstance()->FindEvent(StopLoading, nullptr, nullptr, VEK_LIST_BOTH));
}

// The avatar window opens at once when the party is online. Otherwise the event posts itself again
// with 500 ms of delay, and what else is posted depends on the party: outside one the groups
// window is asked for, unless the user is already joining, and inside an offline one an attempt to
// stop following comes after 10 ms.
TEST_F(HLDispatchTest, TheAvatarWindowWaitsForAPartyThatIsOnline) {
  struct Case {
    bool inParty, online, joining;
    std::vector<std::pair<std::int32_t, std::int64_t>> posted;  // id and delay
    bool opened;
  };
  // The fixture's view would receive the events that come due below and post them again, so it
  // goes first. Each case makes its own view and deletes it before the clock moves.
  delete view;
  view = nullptr;
  const Case cases[] = {
      {false, false, false, {{HLE_Int_ShowGroupsWnd, 0}, {HLE_Int_OpenAvatarSelectWnd, 500}}, false},
      {false, false, true, {{HLE_Int_OpenAvatarSelectWnd, 500}}, false},
      {true, false, false, {{HLE_Int_TryStopFollowing, 10}, {HLE_Int_OpenAvatarSelectWnd, 500}}, false},
      {true, true, false, {}, true},
  };
  static const Case* current = nullptr;
  for (const Case& c : cases) {
    current = &c;
    AppCommunicationServices services;
    services.handle = [](CLOp op, int, int*) {
      // The argument is noted as 0 whatever it was, which lets the check further down look for one
      // fixed pair.
      g_recorder->calls.emplace_back(op, 0);
      if (op == CLOp::InParty) return current->inParty;
      if (op == CLOp::PartyOnline) return current->online;
      if (op == CLOp::PartyJoining) return current->joining;
      return op == CLOp::OpenAvatarSelection;
    };
    SetAppCommunicationServices(std::move(services));
    recorder.calls.clear();
    CHLEventsMgr* events = CHLEventsMgr::GetInstance();
    events->ClearQueue();
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    view = new CAppForm;
    CHLEvent event(HLE_Int_OpenAvatarSelectWnd);
    view->DoProcessHLEvent(&event);
    // The view would take the repeated event again; only its delivery is of interest here.
    delete view;
    view = nullptr;
    // Each posted event comes due exactly after its delay.
    std::vector<std::pair<std::int32_t, std::int64_t>> posted;
    static std::vector<std::int32_t>* seen = nullptr;
    std::vector<std::int32_t> due;
    seen = &due;
    const auto listener = [](CHLEvent* e) { seen->push_back(e->GetId()); };
    // The listener reaches the local list through the static pointer, and it is removed again
    // before that list ends.
    events->AddListenerForAll(listener, false);
    std::int64_t elapsed = 0;
    // The steps add up to 0, 10 and 500 ms, the three delays in the table. An event seen at 500
    // was not yet due at 10, so the delay is known to within these steps.
    for (std::int64_t step : {0, 10, 490}) {
      clock.AdvanceMs(static_cast<std::uint64_t>(step));
      elapsed += step;
      due.clear();
      events->ProcessDueEvents(HLE_FILTER_NORMAL, false);
      for (std::int32_t id : due) posted.emplace_back(id, elapsed);
    }
    events->RemoveListener(listener);
    EXPECT_EQ(posted, c.posted) << c.inParty << c.online << c.joining;
    const bool opened = std::count(recorder.calls.begin(), recorder.calls.end(), Call{CLOp::OpenAvatarSelection, 0});
    EXPECT_EQ(opened, c.opened);
    events->ClearQueue();
  }
}

// Three tries: with no focus quad, with one during a load, and with one and no load. Just the last
// puts an event in the queue.
TEST_F(HLDispatchTest, AutoFocusAsksForTheFocusQuadOnlyWhenThereIsOneAndNoLoad) {
  AppCommunicationServices services;
  static int focus = 0;
  services.handle = [](CLOp op, int, int* value) {
    if (op == CLOp::FocusQuadId && value) *value = focus;
    // The answer is false throughout; the quad is read from the number written back, so 17 still
    // counts as a focus quad.
    return false;
  };
  SetAppCommunicationServices(std::move(services));
  CHLEventsMgr* events = CHLEventsMgr::GetInstance();
  events->ClearQueue();
  focus = 0;
  view->DoHLAutofocusQuad();
  EXPECT_EQ(events->QueuedCount(), 0u);
  focus = 17;
  GetLoadingState().SetType1CityId(3);
  view->DoHLAutofocusQuad();
  EXPECT_EQ(events->QueuedCount(), 0u);
  GetLoadingState().Clear();
  view->DoHLAutofocusQuad();
  EXPECT_EQ(events->QueuedCount(), 1u);
  events->ClearQueue();
}

TEST_F(HLDispatchTest, RefreshWallActsOutsideTheWebViewOnly) {
  // View 1 is the web view, where the refresh does reach the layer, as do the others except the
  // loading screen, view 3. The second member is the layer's reply, which must make no difference
  // to the calls.
  for (const auto& [view3, refreshed] : {std::pair{3, true}, std::pair{1, false}, std::pair{2, true}}) {
    CurrentView = view3;
    recorder.calls.clear();
    recorder.answer = refreshed;
    CHLEvent event(HLE_RefreshFocusQuad);
    view->DoProcessHLEvent(&event);
    const std::vector<Call> expected =
        view3 == 3 ? std::vector<Call>{} : std::vector<Call>{{CLOp::DoRefreshFocusQuad, 0}};
    EXPECT_EQ(recorder.calls, expected) << view3;
  }
  // The dispatcher handles this event itself, so no registered handler may have seen it in any of
  // the three views.
  EXPECT_TRUE(routed.empty());
}

// The tests come in a fixed order: a load ends the matter before the layer is asked anything, open
// avatar windows end it next, and then the posted quad is compared with the focus.
TEST_F(HLDispatchTest, AutoFocusMakesThePostedQuadTheFocusAndActsOnIt) {
  using O = CLOp;
  struct Case {
    bool loading;
    bool modal;  // the avatar windows of the 3D interface are open
    // With no focus quad, 0, the posted quad is not made the focus, but the action is still
    // carried out.
    int focus;
    // A missing "QuadId" reads as -1. That differs from the focus 17, so the focus is set to -1
    // before the action.
    int posted;  // 0: no "QuadId"
    std::vector<Call> calls;
  } cases[] = {
      {true, false, 17, 5, {}},
      {false, true, 17, 5, {{O::InterfaceModalOpen, 0}}},
      {false, false, 17, 17,
       {{O::InterfaceModalOpen, 0}, {O::FocusQuadId, 0}, {O::DoActionOnActionKey, 0}}},
      {false, false, 17, 5,
       {{O::InterfaceModalOpen, 0}, {O::FocusQuadId, 0}, {O::SetFocusQuad, 5}, {O::DoActionOnActionKey, 0}}},
      {false, false, 0, 5, {{O::InterfaceModalOpen, 0}, {O::FocusQuadId, 0}, {O::DoActionOnActionKey, 0}}},
      {false, false, 17, 0,
       {{O::InterfaceModalOpen, 0}, {O::FocusQuadId, 0}, {O::SetFocusQuad, -1}, {O::DoActionOnActionKey, 0}}},
  };
  for (const Case& c : cases) {
    GetLoadingState().Clear();
    if (c.loading) GetLoadingState().SetType1CityId(3);
    recorder.calls.clear();
    recorder.value = c.focus;
    CHLEvent event(HLE_AutoFocusQuad);
    if (c.posted) event.SetParamInt(L"QuadId", c.posted);
    // Only the modal query answers true.
    recorder.answer = c.modal;
    view->DoProcessHLEvent(&event);
    EXPECT_EQ(recorder.calls, c.calls) << c.loading << c.modal << c.focus << c.posted;
  }
  GetLoadingState().Clear();
}

// The failure goes to its registered handler and also shows a box, enclosed by the two modal
// events. A cancel by the user brings no box, so the count stays at 1.
TEST_F(HLDispatchTest, AFailedUploadEndsItAndTellsTheUserBetweenTheModalEvents) {
  std::vector<std::pair<std::int32_t, std::size_t>> modal;
  g_modalBoxes = &modal;
  g_answerer = answerer.get();
  CHLEventsMgr::GetInstance()->AddListenerForAll(&RecordModal, false);
  CHLEvent failed(HLE_Int_PostScreenShot_Failed);
  view->DoProcessHLEvent(&failed);
  EXPECT_EQ(routed, std::vector<int>{HLE_Int_PostScreenShot_Failed});
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.caption, CString(L"Vek Error"));
  EXPECT_EQ(answerer->Boxes()[0].box.text,
            CString(L"Failed to send data please check internet connection and try again."));
  EXPECT_EQ(modal, (std::vector<std::pair<std::int32_t, std::size_t>>{{HLE_Int_InModalDialogOn, 0},
                                                                      {HLE_Int_InModalDialogOff, 1}}));
  // A cancel by the user ends the upload without a word.
  CHLEvent cancelled(HLE_Int_PostScreenShot_UserCancel);
  view->DoProcessHLEvent(&cancelled);
  EXPECT_EQ(answerer->Boxes().size(), 1u);
  // As in the replay test, the listener must go before the vector it writes to.
  CHLEventsMgr::GetInstance()->RemoveListener(&RecordModal);
}

}  // namespace

namespace {

// The loading page by the stage of the load: stages with a page of their own, else the city's
// splash (the shopping splash before it while shopping), else the page of the kind of load; a city
// other than the airport with bit 0 of "Flags" set has its own page.
TEST_F(ProcessEventTest, TheLoadingPageFollowsTheStageTheCityAndTheShoppingMode) {
  struct Case {
    int state;
    int cityId;
    bool room;
    float flags;
    bool shopping;
    // `opening` is what the layer would agree to and `tried` what the view asks for, in order.
    // With just slot 0 opening while shopping, the view tries 1 and then 0, and the page is shown.
    std::vector<int> opening;  // the slots that open a page
    std::vector<int> tried;
    bool shown;
  };
  const Case cases[] = {
      {0, 5, false, 0, true, {0, 1}, {}, false},
      {26, 5, false, 0, true, {0, 1}, {}, false},
      {1, 5, false, 0, false, {6}, {6}, true},
      {4, 5, false, 0, false, {}, {5}, false},
      {8, 5, false, 0, false, {5}, {5}, true},
      {7, 5, false, 0, false, {5}, {5}, true},
      {9, 5, false, 0, false, {0}, {0}, true},
      {9, 5, false, 0, true, {1}, {1}, true},
      {9, 5, false, 0, true, {0}, {1, 0}, true},
      {9, 5, false, 0, true, {}, {1, 0, 3}, false},
      {12, 5, true, 0, false, {4}, {0, 4}, true},
      {12, 5, false, 1, true, {1, 2}, {2}, true},
      {12, CLoadingState::kAirportCityId, false, 1, true, {1}, {1}, true},
  };
  static const Case* s_case = nullptr;
  static std::vector<int> s_tried;
  AppCommunicationServices services;
  services.handle = [](CLOp op, int argument, int*) {
    // Shopping mode is a question with its own answer. Operations other than opening a slot are
    // agreed to and left out of the list.
    if (op == CLOp::ShoppingMode) return s_case->shopping;
    if (op != CLOp::OpenInterfaceSlot) return true;
    s_tried.push_back(argument);
    return std::count(s_case->opening.begin(), s_case->opening.end(), argument) != 0;
  };
  SetAppCommunicationServices(std::move(services));
  CVekSettings* settings = CVekSettings::GetInstance();
  // The flags belong to the shared settings, so the value is kept and written back after the loop.
  const float flags = settings->GetValue(VS_Flags);
  for (const Case& c : cases) {
    s_case = &c;
    s_tried.clear();
    settings->SetValue(VS_Flags, c.flags);
    GetLoadingState().SetType1CityId(c.cityId);
    // A room adds to the city's load and changes the last resort from slot 3 to slot 4, as the
    // room case without flags shows.
    if (c.room) GetLoadingState().SetType2RoomId(3);
    MainViewState = c.state;
    EXPECT_EQ(view->ShowLoadingPage(), c.shown) << "state " << c.state << " city " << c.cityId;
    // With the flag set, city 5 tries slot 2 alone, even while shopping. The airport with the same
    // flag goes by the shopping splash and asks for slot 1.
    EXPECT_EQ(s_tried, c.tried) << "state " << c.state << " city " << c.cityId << " shopping " << c.shopping;
  }
  settings->SetValue(VS_Flags, flags);
  GetLoadingState().EndLoad();
}

TEST_F(ProcessEventTest, TheLoadingBackgroundIsGreyWithTheSplashPictureInTheMiddle) {
  // The images are cached, so those loaded before would be used in spite of the program folder set
  // below.
  ReleaseAllSkinImages();  // pictures an earlier start loaded from another folder
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetText(VS_ProgramFolder, CString(((vektest::SourceDir() / "data").wstring() + L"\\").c_str()));
  // The bitmap comes out 1024 wide for a viewport of 1020. The pixel at x = 1023 thus lies beyond
  // the viewport and must be grey all the same.
  settings->SetValue(VS_3DViewportWidth, 1020);
  settings->SetValue(VS_3DViewportHeight, 570);
  CurrentView = 3;
  MainViewState = 9;
  recorder.answer = false;  // no loading page, and the 3D interface manager declines slot 5
  Gdiplus::Bitmap* background = view->DrawLoadingBackground();
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->GetWidth(), 1024u);
  EXPECT_EQ(background->GetHeight(), 570u);
  EXPECT_TRUE(std::count(recorder.calls.begin(), recorder.calls.end(), Call{CLOp::OpenInterfaceSlot, 5}));
  Gdiplus::Color pixel;
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1019, 569}, std::pair{1023, 100}}) {
    background->GetPixel(x, y, &pixel);
    EXPECT_EQ(pixel.GetValue(), 0xFFA3A3A3u) << x << "," << y;
  }
  std::shared_ptr<Gdiplus::Image> splash = GetSkinImage(kSkinSplashSmall);
  ASSERT_TRUE(splash);
  const INT w = static_cast<INT>(splash->GetWidth()), h = static_cast<INT>(splash->GetHeight());
  // The picture on its own, to compare with.
  Gdiplus::Bitmap reference(w, h, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&reference);
    g.DrawImage(splash.get(), 0, 0, w, h);
  }
  Gdiplus::Bitmap* splashBitmap = &reference;
  // Centred on the viewport's 1020 and not on the bitmap's 1024. Each size is halved before
  // subtracting, because with odd sizes another order would move the picture by a pixel.
  const INT left = 1020 / 2 - w / 2, top = 570 / 2 - h / 2;
  int compared = 0;
  for (const auto& [sx, sy] : {std::pair{w / 2, h / 2}, std::pair{1, 1}, std::pair{w - 2, h - 2}, std::pair{w / 3, h / 4}}) {
    Gdiplus::Color want;
    splashBitmap->GetPixel(sx, sy, &want);
    if ((want.GetValue() >> 24) != 0xFF) continue;  // only opaque pixels show as they are
    background->GetPixel(left + sx, top + sy, &pixel);
    EXPECT_EQ(pixel.GetValue(), want.GetValue()) << sx << "," << sy;
    ++compared;
  }
  // If every sample were transparent the loop would compare nothing and still pass; this demands
  // at least one real comparison.
  EXPECT_GT(compared, 0);
  // The same viewport height keeps the bitmap.
  EXPECT_EQ(view->DrawLoadingBackground(), background);
  // Another height makes the kept bitmap unfit, so the next call has to give one of 500 lines.
  settings->SetValue(VS_3DViewportHeight, 500);
  Gdiplus::Bitmap* taller = view->DrawLoadingBackground();
  EXPECT_EQ(taller->GetHeight(), 500u);
  // Outside the loading screen and the map nothing is drawn.
  CurrentView = 0;
  EXPECT_EQ(view->DrawLoadingBackground(), nullptr);
  // Drops the pictures loaded from the test's data folder, so a later test does not get them from
  // the cache.
  ReleaseAllSkinImages();
}

}  // namespace

namespace {

TEST_F(ProcessEventTest, AnEmoteCommandMatchesOnceTheUniverseIsLoaded) {
  // Registered before the universe is dropped, so that the one made next is built with the emotes
  // manager.
  RegisterAvatarEmotesWithUniverse();
  CUniverse::DestroyInstance();
  CAvatarEmotesMgr* emotes = CAvatarEmotesMgr::GetUniverseEmotes();
  ASSERT_NE(emotes, nullptr);
  emotes->AddWord(L"/wave", L"wave");
  boost::shared_ptr<AVD::CEmote> definition(new AVD::CEmote);
  definition->AnimationName = L"wave";
  emotes->AddEmoteDefinition(1, definition);
  CString word;
  // Word and definition are both there, yet the command is not found, because the two are not
  // joined until the universe has loaded.
  EXPECT_EQ(emotes->FindCommand(L"/wave", word), nullptr);

  // The UniverseLoaded step joins the word "/wave" with the emote whose animation name is "wave",
  // and the same lookup now succeeds.
  EXPECT_TRUE(view->ProcessEvent(UniverseLoaded));
  EXPECT_NE(emotes->FindCommand(L"/wave", word), nullptr);
  EXPECT_EQ(word, L"/wave");
  CUniverse::DestroyInstance();
  // The factory outlives the universe, so it is taken out as well; universes made by later tests
  // then come without it.
  CUniverse::SetAvatarEmotesFactory(nullptr);
}

}  // namespace
