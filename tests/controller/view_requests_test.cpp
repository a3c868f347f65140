#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "app/app_services.h"
#include "app/main_view_state.h"
#include "app/view_switching.h"
#include "app/movement.h"
#include "city/city.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "controller/controller_input.h"
#include "controller/main_controller.h"
#include "controller/ride_legs.h"
#include "controller/interface_comm_layer.h"
#include "controller/startup_work.h"
#include "controller/quad_movement.h"
#include "controller/stats_records.h"
#include "controller/system/cache_files.h"
#include "platform/text/convert.h"
#include "tests/controller/controller_test_host.h"
#include "tests/support/test_support.h"
#include "tests/controller/quad_move_test_host.h"
#include "tests/controller/system_work_test_host.h"
#include "core/settings.h"
#include "engine/camera.h"
#include "events/demo_player.h"
#include "events/demo_records.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/recorder_mode.h"
#include "events/stats_manager.h"
#include "net/request_layer.h"

namespace view_requests_test {

class ControllerOperationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved = CommunicationServices();
    SetAppCommunicationServices({});
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    CMainController::DestroyInstance();
    InstallControllerInputLinks();
  }
  void TearDown() override {
    CMainController::DestroyInstance();
    SetAppCommunicationServices(saved);
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    ResetStatsRecordsProcessState();
  }
  AppCommunicationServices saved;
};

// The shell asks and clears before the controller exists (at start-up, on the loading screen): the
// answers are an idle controller's, and none of them makes the controller.
TEST_F(ControllerOperationsTest, OpsThatOnlyAskOrClearDoNotCreateTheController) {
  const struct {
    CLOp op;
    bool result;
  } cases[] = {
      {CLOp::StopUserMovement, true},      {CLOp::StopTaxiRide, true},        {CLOp::HaltMovement, true},
      {CLOp::ResumeUserInput, true},       {CLOp::StartRecording, true},      {CLOp::ClearTaxiDestination, true},
      {CLOp::HidePath, true},              {CLOp::UniverseRequestFinished, false}, {CLOp::FocusQuadId, false},
      {CLOp::GoToAirport, false},  // not the controller's: the next handler's, none here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::CL(c.op), c.result) << CLOpName(c.op);
    EXPECT_FALSE(CMainController::HasInstance()) << CLOpName(c.op);
  }
  EXPECT_EQ(app::CLValue(CLOp::MovementState), CUserInterface::kAreaNone);
  EXPECT_EQ(app::CLValue(CLOp::FocusQuadId), 0);
  // Hiding the movement buttons (every stop of a load does) finds none to hide.
  EXPECT_TRUE(app::CL(CLOp::ShowMovementButtons, 0));
  ShowMovementButtons(false);
  EXPECT_FALSE(CMainController::HasInstance());
  // An op that acts on the controller's own state makes it.
  EXPECT_TRUE(app::CL(CLOp::SetPendingTargetQuad, 9));
  ASSERT_TRUE(CMainController::HasInstance());
  EXPECT_EQ(CMainController::GetInstance()->GetPendingTargetQuad(), 9);
}

// Clearing the destination ends the ride's bookkeeping: flags, state, target and a pending move to a quad.
TEST_F(ControllerOperationsTest, ClearingTheDestinationEndsTheRidesBookkeeping) {
  CMainController* controller = CMainController::GetInstance();
  static CCityQuad record;
  controller->SetPendingTargetQuad(12);
  controller->SetMoveTargetQuad(&record);
  TaxiRideActive = TaxiRidePaused = true;
  TaxiState = 2;
  DestinationQuadId = 12;
  MapRepaintNow = MapDirty = false;
  EXPECT_TRUE(app::CL(CLOp::ClearTaxiDestination));
  EXPECT_EQ(DestinationQuadId, 0);
  EXPECT_TRUE(MapRepaintNow);  // the map drops the route it showed
  EXPECT_TRUE(MapDirty);
  EXPECT_FALSE(TaxiRideActive);
  EXPECT_FALSE(TaxiRidePaused);
  EXPECT_EQ(TaxiState, 5);
  EXPECT_EQ(controller->GetMoveTargetQuad(), nullptr);
  EXPECT_EQ(controller->GetPendingTargetKind(), 2);
  EXPECT_EQ(controller->GetPendingTargetQuad(), 0);
  EXPECT_EQ(controller->GetTaxiLegs().Count(), 0);
  // A pending move to a point (the taxi target by position) is not the destination's.
  controller->SetPendingTargetPosition(CVector3(1.0f, 0.25f, 1.0f), CVector3(1.0f, 0.25f, 2.0f));
  EXPECT_TRUE(app::CL(CLOp::ClearTaxiDestination));
  EXPECT_EQ(controller->GetPendingTargetKind(), 1);
}

// A map quad's action opens the city map on the user's district with the map-change statistic of
// that zoom, and the next frame's route service ends the ride and forgets the destination.
TEST_F(ControllerOperationsTest, AMapQuadOpensTheCityMapAndTheNextFrameClearsTheRoute) {
  InCity = true;
  CurrentView = 0;
  DistrictMapShown = false;
  SubwayMapShown = true;
  MapDistrictOffsetX = 2;
  ViewChangePending = RouteClearRequest = false;
  TaxiRideActive = true;
  DestinationQuadId = 7;
  controller::QuadMoveOwn::OpenCityMap();
  EXPECT_EQ(CurrentView, 2);
  EXPECT_EQ(PreviousView, 0);
  EXPECT_TRUE(ViewChangePending);
  EXPECT_TRUE(DistrictMapShown);
  EXPECT_FALSE(SubwayMapShown);
  EXPECT_EQ(MapDistrictOffsetX, 0);
  EXPECT_TRUE(RouteClearRequest);
  const StatsState& state = CStatsManager::GetInstance()->State();
  EXPECT_EQ(state.activityKind, 2);
  EXPECT_EQ(state.mapCode2, 4);  // the district the map opens on
  EXPECT_TRUE(TaxiRideActive);   // until the next frame
  EXPECT_EQ(DestinationQuadId, 7);

  RouteClearRequest = false;
  EXPECT_TRUE(app::CL(CLOp::ClearTaxiDestination));  // what the route service asks on it
  EXPECT_FALSE(TaxiRideActive);
  EXPECT_EQ(DestinationQuadId, 0);
  InCity = false;
  CurrentView = 0;
  ViewChangePending = false;
}

// A recording's start: while the demo recorder records, the viewpoint becomes a go-to by taxi and
// its finish; the events recorder (mode 5) and no recording add nothing.
TEST_F(ControllerOperationsTest, RecordingStartsWithTheViewpoint) {
  CMainController* controller = CMainController::GetInstance();
  controller->GetViewpoint().SetEyeAndTarget(CVector3(3.0f, 0.25f, 4.0f), CVector3(3.0f, 0.25f, 5.0f));
  const std::int32_t savedMode = RecorderMode;
  for (std::int32_t mode : {0, 5}) {
    RecorderMode = mode;
    GetDemoRecorder().StartRecording(L"view_requests_test.rec");
    const std::size_t before = DemoRecords.size();
    EXPECT_TRUE(app::CL(CLOp::StartRecording));
    EXPECT_EQ(DemoRecords.size(), before) << mode;
  }
  RecorderMode = 1;
  GetDemoRecorder().StartRecording(L"view_requests_test.rec");
  EXPECT_TRUE(app::CL(CLOp::StartRecording));
  ASSERT_GE(DemoRecords.size(), 3u);
  auto last = DemoRecords.rbegin();
  EXPECT_EQ(last->second->type, kRecGoToFinished);
  ++last;
  ASSERT_EQ(last->second->type, kRecGoToLocation);
  const auto* go = static_cast<const CRecordGoToLocation*>(last->second.get());
  EXPECT_EQ(go->pos, CVector3(3.0f, 0.25f, 4.0f));
  EXPECT_EQ(go->lookAt, CVector3(3.0f, 0.25f, 5.0f));
  EXPECT_TRUE(go->byTaxi);
  DemoRecords.clear();
  RecorderMode = savedMode;
}

TEST_F(ControllerOperationsTest, UniverseRequestFinishesWhenItsRecordEnded) {
  CMainController* controller = CMainController::GetInstance();
  EXPECT_FALSE(app::CL(CLOp::UniverseRequestFinished));  // none sent
  (void)controller->RequestUniverse(1033, 1, true);
  CRequestRecord* record = FindRequestRecord(controller->UniverseHandle());
  ASSERT_NE(record, nullptr);
  record->MarkEnded(200, 0);
  EXPECT_TRUE(app::CL(CLOp::UniverseRequestFinished));
  controller->CloseUniverseRequest();
  EXPECT_FALSE(app::CL(CLOp::UniverseRequestFinished));
}

// HLE 161: only code 4 with the upload's own request id marks the upload finished.
TEST(RequestProgressTest, CodeFourOfTheUploadsRequestMarksItFinished) {
  ResetControllerProcessState();
  ResetQuadMoveProcessState();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vek_view_requests_test";
  std::filesystem::create_directories(folder);
  CVekSettings* settings = CVekSettings::GetInstance();
  const CString savedCache = settings->GetText(VS_CachePath);
  settings->SetText(VS_CachePath, CString((folder.wstring() + L"/").c_str()));
  CMainController controller;
  Vekra::CHLEvent none(Vekra::HLE_Int_SimpleRequestOnProgress);
  controller.DoRequestProgress(&none);  // no upload: nothing to look up

  // No picture file: nothing is posted, but the upload's record stands.
  EXPECT_EQ(controller.SendScreenshotUpload(L"http://127.0.0.1:1/s", L"png"), -1);
  CRequestRecord* record = FindRequestRecord(controller.UploadHandle());
  ASSERT_NE(record, nullptr);
  record->SetRequestId(5);
  const struct {
    std::int32_t id;  // -1: no "RequestID"
    std::int32_t code;
    std::int32_t eventId;
    bool finished;
  } cases[] = {
      {6, 4, Vekra::HLE_Int_SimpleRequestOnProgress, false},
      {5, 3, Vekra::HLE_Int_SimpleRequestOnProgress, false},
      {-1, 4, Vekra::HLE_Int_SimpleRequestOnProgress, false},
      {5, 4, Vekra::HLE_Int_PostScreenShot_Failed, false},
      {5, 4, Vekra::HLE_Int_SimpleRequestOnProgress, true},
  };
  for (const auto& c : cases) {
    Vekra::CHLEvent event(c.eventId);
    if (c.id >= 0) event.AddParamInt(L"RequestID", c.id);
    event.AddParamInt(L"Code", c.code);
    controller.DoRequestProgress(&event);
    EXPECT_EQ(record->IsDone(), c.finished) << c.id << " " << c.code << " " << c.eventId;
  }
  controller.CloseUploadRequest();
  settings->SetText(VS_CachePath, savedCache);
  std::filesystem::remove_all(folder);
  ResetControllerProcessState();
  ResetQuadMoveProcessState();
}

class ControllerViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    controller = std::make_unique<CMainController>();
    WebViewReturnRequested = false;
  }
  void TearDown() override {
    controller.reset();
    WebViewReturnRequested = false;
    WebViewReturnKind = 0;
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
  }
  std::unique_ptr<CMainController> controller;
};

// A web view that failed to open: in a city the user goes back to the 3D view as after a return
// (kind 0), so the loading screen does not replace the city; outside one the caller stops the load.
TEST_F(ControllerViewTest, AFailedWebViewReturnsToTheCityOrStopsTheLoad) {
  InCity = false;
  EXPECT_FALSE(controller->CanStillShowPage());
  EXPECT_FALSE(WebViewReturnRequested.load());
  InCity = true;
  WebViewReturnKind = 3;
  EXPECT_TRUE(controller->CanStillShowPage());
  EXPECT_TRUE(WebViewReturnRequested.load());
  EXPECT_EQ(WebViewReturnKind.load(), 0);
}

// The keep-position marker cancels the next step back from the wall once; entering the web view
// again drops a marker not used.
TEST_F(ControllerViewTest, KeepPositionCancelsOneStepBackFromTheWall) {
  static CCityQuad record;
  FocusQuad = &record;
  vektest::TestControllerHost().quadPlacement = [](const CCityQuad*, CQuadPlacement& out) {
    out.corner2 = CVector3(1.0f, 0.0f, 5.0f);
    out.corner3 = CVector3(3.0f, 1.0f, 5.0f);
    out.facing = CVector3(0.0f, 0.0f, -1.0f);
    return true;
  };
  C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  const auto stepBack = [&] {
    camera.Reset();
    camera.m_flags = 0;
    controller->GetViewpoint().SetEyeAndTarget(CVector3(2.0f, 0.25f, 4.5f), CVector3(2.0f, 0.25f, 5.0f));
    controller->GetViewpoint().ApplyToCamera(camera, false);
    controller->DoBackOffFromFocusQuad(2, 0.0f);
    return camera.m_flags != 0;  // a glide started
  };
  controller->KeepPosition();
  EXPECT_FALSE(stepBack());
  EXPECT_TRUE(stepBack());  // used once
  controller->KeepPosition();
  controller->OnEnterWebView();
  EXPECT_TRUE(stepBack());
}

// After an input reset the slots start up: a key held across it acts again only from the next poll,
// with its time counted afresh.
TEST_F(ControllerViewTest, InputResetStartsEverySlotAfresh) {
  std::map<int, float> down{{0, 0.1f}, {30, 0.1f}};  // Up and Space
  vektest::TestControllerHost().keyAction = [&down](int action, float* held) {
    const auto it = down.find(action);
    if (it == down.end()) return false;
    *held = it->second;
    return true;
  };
  controller->DoPollKeySlots();
  controller->DoPollKeySlots();
  EXPECT_FLOAT_EQ(controller->KeySlotHeld(0), 0.2f);
  EXPECT_EQ(controller->KeySlotsDown()[8], 1);
  controller->MarkInputForReset();
  controller->DoPollKeySlots();
  EXPECT_FALSE(controller->IsInputResetPending());
  for (int slot = 0; slot < CMainController::kKeySlotCount; ++slot) {
    EXPECT_EQ(controller->KeySlotsDown()[slot], 0) << slot;
    EXPECT_EQ(controller->KeySlotsWasDown()[slot], 0) << slot;
    EXPECT_EQ(controller->KeySlotHeld(slot), 0.0f) << slot;
  }
  EXPECT_FALSE(MovementKeyDown);
  controller->DoPollKeySlots();
  EXPECT_FLOAT_EQ(controller->KeySlotHeld(0), 0.1f);
}

// The 3D key set locks walking to the keys unless the mouse looks around; the 2D set leaves it.
TEST_F(ControllerViewTest, WalkLockIsTheInverseOfMouseLookWithThe3DKeySet) {
  EXPECT_TRUE(controller->IsWalkLocked());
  controller->SetMouseLook(true);
  controller->SelectKeySet(true);
  EXPECT_TRUE(controller->IsWalkLocked());
  controller->SelectKeySet(false);
  EXPECT_FALSE(controller->IsWalkLocked());
  controller->SetMouseLook(false);
  controller->SelectKeySet(true);
  EXPECT_FALSE(controller->IsWalkLocked());
  controller->SelectKeySet(false);
  EXPECT_TRUE(controller->IsWalkLocked());
}

// The ground answer is kept for the pointer and the camera it was made with.
TEST_F(ControllerViewTest, GroundAnswerIsCachedForThePointAndTheCamera) {
  CVector3 origin(0.0f, 0.25f, 0.0f);
  int picks = 0;
  bool itemInTheWay = false;
  vektest::TestQuadMoveHost().pickRay = [&origin](int x, int y, CVector3* o, CVector3* d) {
    if (x <= 0 || y <= 0) return false;
    *o = origin;
    *d = CVector3(0.0f, -0.1f, 1.0f);
    return true;
  };
  vektest::TestQuadMoveHost().pickSegment = [&](const CVector3&, const CVector3&) {
    ++picks;
    CPickResult result;
    result.itemHit = itemInTheWay;
    return result;
  };
  vektest::TestQuadMoveHost().groundHit = [](const CVector3&, const CVector3&, CVector3* point) {
    *point = CVector3(0.0f, 0.0f, 2.5f);
    return 1;
  };
  EXPECT_FALSE(controller->IsCursorOverGround(0, 10));  // no ray
  EXPECT_EQ(picks, 0);
  EXPECT_TRUE(controller->IsCursorOverGround(10, 10));
  itemInTheWay = true;
  EXPECT_TRUE(controller->IsCursorOverGround(10, 10));  // the kept answer
  EXPECT_EQ(picks, 1);
  EXPECT_FALSE(controller->IsCursorOverGround(11, 10));  // another point
  EXPECT_EQ(picks, 2);
  itemInTheWay = false;
  origin = CVector3(0.0f, 0.25f, 1.0f);  // the user walked on under a still pointer
  EXPECT_TRUE(controller->IsCursorOverGround(11, 10));
  EXPECT_EQ(picks, 3);
}

// The focus quad may be followed while its page is loaded and not being renewed; the focus counts as
// changed once when it becomes blocked and once when the block ends.
TEST_F(ControllerViewTest, TheFocusQuadIsLinkableUnlessItsPageIsUpdating) {
  CCityQuad quad;
  quad.skinId = 7301;
  CSkinTable::GetInstance()->Remove(quad.skinId);
  int state = 26;
  vektest::TestControllerHost().applicationState = [&state] { return state; };
  EXPECT_FALSE(controller->IsFocusQuadLinkable());  // no focus quad
  FocusQuad = &quad;
  EXPECT_FALSE(controller->IsFocusQuadLinkable());  // its page is not loaded
  EXPECT_FALSE(ControllerShared.focusChanged);
  CSkinInfo& item = CSkinTable::GetInstance()->Add(quad.skinId);
  item.flags = 0x2;
  EXPECT_TRUE(controller->IsFocusQuadLinkable());
  item.flags = 0x2 | 0x4;
  EXPECT_FALSE(controller->IsFocusQuadLinkable());
  EXPECT_TRUE(ControllerShared.linkBlocked);
  EXPECT_TRUE(ControllerShared.focusChanged);
  ControllerShared.focusChanged = false;
  EXPECT_FALSE(controller->IsFocusQuadLinkable());
  EXPECT_FALSE(ControllerShared.focusChanged);  // once per block
  item.flags = 0x2;
  EXPECT_TRUE(controller->IsFocusQuadLinkable());
  EXPECT_FALSE(ControllerShared.linkBlocked);
  EXPECT_TRUE(ControllerShared.focusChanged);
  state = 25;  // still loading the place
  EXPECT_FALSE(controller->IsFocusQuadLinkable());
  CSkinTable::GetInstance()->Remove(quad.skinId);
}

// The interface manager's "input flag 0" is the stop bit: cleared unless an avatar window is open,
// and a missing controller is not made for it.
TEST_F(ControllerViewTest, InputFlagZeroIsTheStopBit) {
  controller.reset();
  CMainController::DestroyInstance();
  ClearControllerInputFlag0();
  EXPECT_FALSE(CMainController::HasInstance());
  CMainController* program = CMainController::GetInstance();
  program->DoStopUserMovement();
  ASSERT_NE(program->GetViewpoint().flags & CUserViewpoint::kLocked, 0u);
  bool avatarWindow = true;
  vektest::TestQuadMoveHost().avatarWindowOpen = [&avatarWindow] { return avatarWindow; };
  ClearControllerInputFlag0();
  EXPECT_NE(program->GetViewpoint().flags & CUserViewpoint::kLocked, 0u);
  avatarWindow = false;
  ClearControllerInputFlag0();
  EXPECT_EQ(program->GetViewpoint().flags & CUserViewpoint::kLocked, 0u);
  CMainController::DestroyInstance();
}

// The exit steps run once: a second final shut-down deletes nothing more; the reset asks for the
// universe again. The frame's device texts are kept as the view gives them.
TEST_F(ControllerOperationsTest, TheExitStepsRunOnceAndTheResetAsksForTheUniverse) {
  namespace fs = std::filesystem;
  vektest::TempDir dir;
  CVekSettings* settings = CVekSettings::GetInstance();
  const CString cache(plat::Utf8ToWide((dir / "cache").string()));
  settings->SetText(VS_ProgramFolder, CString(plat::Utf8ToWide(dir.path().string())) + L"/");
  settings->SetText(VS_CacheFolder, cache);
  ASSERT_TRUE(MarkCacheFolder(cache));
  vektest::WriteFile(dir / "textures" / "textures.txt", "Standard 0\nCity 0\n");
  CMainController* controller = CMainController::GetInstance();
  controller->SetDeviceDescription(L"30.00 fps (1024x721)", L"HAL (hw vp): llvmpipe");
  EXPECT_EQ(controller->GetFrameStatsText(), CString(L"30.00 fps (1024x721)"));
  EXPECT_EQ(controller->GetDeviceDescription(), CString(L"HAL (hw vp): llvmpipe"));

  UniverseReRequestPending = false;
  controller->Shutdown(false);
  settings->SetText(VS_CacheFolder, cache);
  EXPECT_TRUE(UniverseReRequestPending);
  EXPECT_FALSE(ControllerShuttingDown);

  vektest::WriteFile(dir / "cache" / "temp.dds", "x");
  controller->Shutdown(true);
  EXPECT_TRUE(ControllerShuttingDown);
  EXPECT_FALSE(fs::exists(dir / "cache" / "temp.dds"));
  vektest::WriteFile(dir / "cache" / "temp.dds", "x");
  controller->Shutdown(true);
  EXPECT_TRUE(fs::exists(dir / "cache" / "temp.dds"));
  // Nor does the program's controller at its end.
  vektest::TestSystemWorkHost().atConstruction = true;
  controller->DoSystemWorkAtDestruction();
  vektest::TestSystemWorkHost().atConstruction = false;
  EXPECT_TRUE(fs::exists(dir / "cache" / "temp.dds"));
  ControllerShuttingDown = false;
  settings->ClearText(VS_CacheFolder);
}

}  // namespace view_requests_test
