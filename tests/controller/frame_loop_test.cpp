#include <gtest/gtest.h>

#include "city/media_players.h"
#include "city/world.h"
#include "city/city.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "dialogs/bookmark_services.h"
#include "dialogs/history_manager.h"
#include "engine/d3d_app.h"
#include "events/vek_event_mgr.h"
#include "platform/time/time.h"
#include "tests/controller/controller_test_host.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "net/universe.h"

namespace {

class FrameLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    FrameCapEnabled = true;
    CFrameRate::GetInstance()->SetActiveTime(0.0f);
    controller = std::make_unique<CMainController>();
    // The timers' first sample is the start itself, which gives no interval.
    FrameCapEnabled = false;
    clock.AdvanceMs(1);
    (void)controller->GetFrameElapsed();
    FrameCapEnabled = true;
    origin = plat::TickCount();
  }
  void TearDown() override {
    controller.reset();
    ResetControllerProcessState();
  }
  DWORD Now() const { return plat::TickCount() - origin; }
  DWORD origin = 0;

  plat::ManualClock clock;
  plat::ScopedClock scoped{clock};
  std::unique_ptr<CMainController> controller;
};

TEST_F(FrameLoopTest, IdleSleepGrowsPerFastFrameAndShrinksPerSlowOne) {
  struct Case {
    float capFps;
    DWORD frameMs;  // between two frames, the previous frame's sleep included
    int sleepAfter;
  };
  const Case cases[] = {{30, 33, 1}, {30, 34, 0}, {30, 20, 1}, {30, 33, 2}, {30, 40, 1}, {25, 40, 2}, {25, 41, 1}};
  DWORD slept = 0;
  for (const Case& c : cases) {
    FrameCap.capFps = c.capFps;
    clock.AdvanceMs(c.frameMs - slept);
    const DWORD before = Now();
    (void)controller->GetFrameElapsed();
    slept = Now() - before;
    EXPECT_EQ(controller->GetIdleSleep(), c.sleepAfter) << c.capFps << " fps, " << c.frameMs << " ms";
  }
}

TEST_F(FrameLoopTest, FrameOfExactlyTheCapTargetCountsAsFast) {
  FrameCap.capFps = 25;
  clock.AdvanceMs(40);
  const float dt = controller->GetFrameElapsed();
  EXPECT_EQ(controller->GetIdleSleep(), 1);
  EXPECT_NEAR(dt, 0.041f, 1e-6f);
  // Without the cap nothing sleeps.
  FrameCapEnabled = false;
  const DWORD before = Now();
  clock.AdvanceMs(10);
  (void)controller->GetFrameElapsed();
  EXPECT_EQ(Now() - before, 10u);
  EXPECT_EQ(controller->GetIdleSleep(), 1);
}

TEST_F(FrameLoopTest, FirstIdleFrameArmsTheWaitAndAWaitIsBounded) {
  controller->DoIdleWait(1.0f);
  EXPECT_TRUE(ControllerShared.waitArmed);
  EXPECT_EQ(Now(), 0u);  // armed only

  int polls = 0;
  vektest::TestControllerHost().pollKeySlots = [&] { ++polls; };
  controller->DoIdleWait(1.0f);
  EXPECT_EQ(Now(), 26u * 5u);  // 26 sleeps of 5 ms
  EXPECT_EQ(polls, 26);
  EXPECT_NEAR(controller->GetUnthrottledTime(), -0.130f, 1e-6f);

  const DWORD start = Now();
  controller->DoIdleWait(0.012f);  // ends once 15 ms are waited
  EXPECT_EQ(Now() - start, 15u);

  // Keys that go to the 2D interface are not polled.
  vektest::TestControllerHost().keysTo2D = [] { return true; };
  polls = 0;
  controller->DoIdleWait(0.004f);
  EXPECT_EQ(polls, 0);

  // A movement key on the first pass sleeps 1 ms and disarms.
  MovementKeyDown = true;
  const DWORD keyStart = Now();
  controller->DoIdleWait(1.0f);
  EXPECT_EQ(Now() - keyStart, 1u);
  EXPECT_FALSE(ControllerShared.waitArmed);
}

TEST_F(FrameLoopTest, ThrottlingStopsOnlyForTheListedKeysAndActivity) {
  bool keep = false;
  EXPECT_TRUE(controller->CanThrottle(false, &keep));
  BYTE* keys = controller->KeySlotsDown();
  for (int slot : {1, 2, 3, 10}) {
    keys[slot] = 1;
    EXPECT_TRUE(controller->CanThrottle(false, &keep)) << slot;
    keys[slot] = 0;
  }
  keys[8] = 1;
  EXPECT_FALSE(controller->CanThrottle(false, &keep));
  EXPECT_TRUE(controller->GetActivitySeen());
  keys[8] = 0;

  CFrameRate::GetInstance()->SetActiveTime(2.0f);
  EXPECT_FALSE(controller->CanThrottle(false, &keep));
  EXPECT_FALSE(keep);  // the tooltip is updated while the governor owes time
  CFrameRate::GetInstance()->SetActiveTime(0.0f);
  controller->SetLoadingLock(true);
  EXPECT_FALSE(controller->CanThrottle(false, &keep));
}

TEST_F(FrameLoopTest, TheNoCappingSwitchKeepsIdleFramesFromWaitingAfterAPlaceLoad) {
  // A place load turns the cap on while the view's switch is set.
  vektest::TestControllerHost().noCapping = [] { return true; };
  FrameCapEnabled = true;
  bool keep = false;
  EXPECT_FALSE(controller->CanThrottle(false, &keep));
  for (int frame = 0; frame < 3; ++frame) {
    const DWORD before = Now();
    EXPECT_EQ(controller->DoThrottleIfIdle(1.0f), 0.0f) << frame;
    clock.AdvanceMs(10);
    (void)controller->GetFrameElapsed();
    EXPECT_EQ(Now() - before, 10u) << frame;
  }
  EXPECT_EQ(controller->GetIdleSleep(), 0);
  // Without the switch the same idle frames wait: the first arms, the second sleeps.
  vektest::TestControllerHost().noCapping = nullptr;
  (void)controller->DoThrottleIfIdle(1.0f);
  EXPECT_NEAR(controller->DoThrottleIfIdle(1.0f), 0.130f, 1e-6f);
}

TEST_F(FrameLoopTest, IdleStatisticsAreSentOnlyAfterMoreThanTenSeconds) {
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  events->RemoveEvents(68);
  controller->DoUpdateTimers(20.0f);  // nothing pending
  EXPECT_EQ(ControllerShared.statsSendCount, 0);
  ControllerShared.idleStatsTime = 0.0f;
  ControllerShared.statsSendPending = true;
  controller->DoUpdateTimers(5.0f);
  controller->DoUpdateTimers(5.0f);
  EXPECT_EQ(ControllerShared.statsSendCount, 0);  // exactly 10.0 s
  controller->DoUpdateTimers(0.5f);
  EXPECT_EQ(ControllerShared.statsSendCount, 1);
  EXPECT_TRUE(events->FindEvent(68, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  // Activity resets the idle time and counts active time.
  controller->KeySlotsDown()[29] = 1;
  controller->DoUpdateTimers(1.0f);
  EXPECT_EQ(ControllerShared.idleStatsTime, 0.0f);
  EXPECT_NEAR(controller->GetActiveSeconds(), 1.1f, 1e-6f);
  events->RemoveEvents(68);
}

TEST_F(FrameLoopTest, FramesPerSecondOverTheOneSecondWindowFromTheFirstFrame) {
  controller->DoResetUserState();
  // The machine has been up a while: the first window still opens at the first frame.
  clock.AdvanceMs(5'000'000);
  const DWORD first = plat::TickCount();
  for (int i = 0; i < 58; ++i) (void)controller->DoRender();
  clock.AdvanceMs(1000);
  (void)controller->DoRender();
  EXPECT_EQ(controller->GetFramesPerSecond(), 0.0f);  // exactly a second: the window is still open
  clock.AdvanceMs(first + 1001 - plat::TickCount());
  (void)controller->DoRender();
  // The frame that opens the window is its start, not one of its 59 frames.
  EXPECT_NEAR(controller->GetFramesPerSecond(), 58.94f, 0.005f);
}

// A frame that does not wait yields 1 ms while the cap paces the frames; without the cap (or with
// the view's no-capping switch) frames follow each other without it.
TEST_F(FrameLoopTest, TheFrameYieldsOneMillisecondOnlyWhileTheCapPaces) {
  struct Case {
    bool cap;
    bool noCapping;
    DWORD slept;
  };
  const Case cases[] = {{true, false, 1}, {false, false, 0}, {true, true, 0}};
  controller->KeySlotsDown()[8] = 1;  // an active user: no idle wait
  for (const Case& c : cases) {
    FrameCapEnabled = c.cap;
    if (c.noCapping) vektest::TestControllerHost().noCapping = [] { return true; };
    clock.AdvanceMs(50);  // a slow frame: the cap's idle sleep stays 0
    const DWORD before = Now();
    EXPECT_EQ(controller->DoFrameMove(), S_OK);
    EXPECT_EQ(Now() - before, c.slept) << c.cap << " " << c.noCapping;
    vektest::TestControllerHost().noCapping = nullptr;
  }
  C3DWorld::DestroyInstance();
}

class RenderTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    ResetControllerProcessState();
    C3DWorld::DestroyInstance();  // the frame takes the viewpoint from this world's camera
    controller = std::make_unique<CMainController>();
    controller->SetDevice(device);
  }
  void TearDown() override {
    controller.reset();
    C3DWorld::DestroyInstance();
    ResetControllerProcessState();
    d3d8test::DeviceTest::TearDown();
  }
  static bool Has(const std::vector<std::string>& log, const std::string& line) {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }
  std::unique_ptr<CMainController> controller;
};

TEST_F(RenderTest, ClearsWithTheSkyAndSetsTheDepthStates) {
  controller->GetLevels().graphicsLevel = 9;
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);  // the device logs changes only
  recorder->TakeLog();
  EXPECT_EQ(controller->DoRender(), S_OK);
  const std::vector<std::string> log = recorder->TakeLog();
  EXPECT_TRUE(Has(log, "Clear(0, 0x3, 0xFF35B1FF, 1, 0)")) << ::testing::PrintToString(log);
  EXPECT_TRUE(Has(log, "SetRenderState(D3DRS_ZFUNC, 4)")) << ::testing::PrintToString(log);
  // The device here has no multisampling, so the level does not switch it on.
  EXPECT_TRUE(Has(log, "SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 0)")) << ::testing::PrintToString(log);
  EXPECT_TRUE(Has(log, "BeginScene()"));
  EXPECT_EQ(log.back(), "EndScene()");
}

TEST_F(RenderTest, AntialiasingNeedsMultisamplingAndALevelAboveFive) {
  struct Case {
    bool multisampling;
    int level;
    DWORD antialias;
  };
  const Case cases[] = {{true, 6, TRUE}, {true, 5, FALSE}, {false, 9, FALSE}};
  for (const Case& c : cases) {
    SetMultisampleGranted(c.multisampling);
    controller->GetLevels().graphicsLevel = c.level;
    // The device logs changes only: each frame starts from the other value.
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, c.antialias ? FALSE : TRUE);
    recorder->TakeLog();
    EXPECT_EQ(controller->DoRender(), S_OK);
    const std::vector<std::string> log = recorder->TakeLog();
    const std::string line = "SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, " + std::to_string(c.antialias) + ")";
    EXPECT_TRUE(Has(log, line)) << c.multisampling << " " << c.level << ": " << ::testing::PrintToString(log);
  }
  SetMultisampleGranted(false);
}

// A video player whose frame step fails makes the world's frame update fail.
class FailingVideoPlayer : public CVideoGraphPlayer {
public:
  HRESULT FrameMove(IDirect3DDevice8*, float) override { return E_FAIL; }
};

TEST_F(RenderTest, FailingWorldUpdateLeavesTheFrameCopiesAlone) {
  InCity = true;
  int pageSteps = 0;
  vektest::TestControllerHost().updatePageTextures = [&](IDirect3DDevice8*, float) { ++pageSteps; };
  // The frame reads the viewpoint back from the camera, so the camera is placed too.
  controller->GetViewpoint().SetEyeAndTarget(CVector3(1, 0, 1), CVector3(1, 0, 2));
  controller->GetViewpoint().ApplyToCamera(C3DWorld::GetInstance()->GetCamera(), false);
  controller->SetActivitySeen(true);
  EXPECT_EQ(controller->DoUpdateUnderLock(), S_OK);
  EXPECT_EQ(pageSteps, 1);
  EXPECT_EQ(UserEye, CVector3(1, 0, 1));

  UserEye = CVector3(7, 7, 7);
  C3DWorld::GetInstance()->SetVideoPlayer(std::make_unique<FailingVideoPlayer>());
  controller->SetActivitySeen(true);
  EXPECT_EQ(controller->DoUpdateUnderLock(), E_FAIL);
  EXPECT_EQ(pageSteps, 1);
  EXPECT_EQ(UserEye, CVector3(7, 7, 7));
}

// Entering a city gives the world's video player the universe's buffering times (its first pause,
// its longest and the multiple between them).
TEST_F(RenderTest, EnteringACityTakesTheUniversesVideoBuffering) {
  Vekra::CGeneralUniParams& params = CUniverse::GetInstance()->GetGeneralParams();
  const auto setBuffering = [&params](const wchar_t* min, const wchar_t* max, const wchar_t* multiple) {
    params.SetParamByName(L"VideoBufferMinSecs", min);
    params.SetParamByName(L"VideoBufferMaxSecs", max);
    params.SetParamByName(L"VideoBufferMultiple", multiple);
  };
  setBuffering(L"9", L"20", L"3");
  controller->DoEnterCityView();
  CVideoGraphPlayer& player = C3DWorld::GetInstance()->GetVideoPlayer();
  EXPECT_EQ(player.GetBufferingTimes(), (std::array<float, 3>{9.0f, 20.0f, 3.0f}));
  setBuffering(L"5", L"40", L"2");
  player.SetBufferingTimes(5, 40, 2);
}

// Entering a city puts it into the history; the frame that ends the arrival at a wall adds the
// wall to that city's entry, and a wall the history does not keep adds nothing.
TEST_F(RenderTest, EnteredCitiesAndArrivedWallsGoToTheHistory) {
  CHistoryManager::DestroyInstance();
  BookmarkServices services;
  services.currentLocation = [] {
    BookmarkLocation location;
    location.cityId = 1000;
    location.displayName = L"Court";
    return location;
  };
  SetBookmarkServices(services);
  controller->DoEnterCityView();
  CHistoryManager* history = CHistoryManager::GetInstance();
  ASSERT_EQ(history->GetCityCount(), 1u);
  EXPECT_EQ(history->GetCity(0)->GetCityId(), 1000);

  static CCityQuad walls[2];
  vektest::TestControllerHost().historyPlace = [](const CCityQuad* record, CString& name, CString& tooltip, std::int32_t& id) {
    if (record != &walls[0]) return false;
    name = L"Grid";
    tooltip = L"http://pages.test/grid.html";
    id = 2;
    return true;
  };
  InCity = true;
  controller->GetViewpoint().SetEyeAndTarget(CVector3(1, 0, 1), CVector3(1, 0, 2));
  controller->GetViewpoint().ApplyToCamera(C3DWorld::GetInstance()->GetCamera(), false);
  for (CCityQuad& wall : walls) {
    FocusQuad = &wall;
    ControllerShared.arrivalPending = true;
    CFrameRate::GetInstance()->SetActiveTime(0.0f);
    ASSERT_EQ(controller->DoUpdateUnderLock(), S_OK);
    EXPECT_FALSE(ControllerShared.arrivalPending);
  }
  const CHistoryCity* court = history->GetCity(0);
  ASSERT_EQ(court->GetPlaceCount(), 1u);
  EXPECT_EQ(*court->GetPlaceName(0), CString(L"Grid"));
  EXPECT_EQ(*court->GetPlaceQuadId(0), 2);
  SetBookmarkServices({});
  CHistoryManager::DestroyInstance();
}

}  // namespace
