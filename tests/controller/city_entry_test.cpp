// The city build, entry and stop: the delay rules, the octree levels, the route particles and the
// place name, and a build driven through the process-event queue from the loaded city to state 26.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "controller/city_entry.h"
#include "controller/command_urls.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "platform/time/time.h"

using namespace Vekra;

namespace {

TEST(CityEntryRules, EntryDelays) {
  struct Case {
    bool first;
    std::int32_t firstDelayMs;
    int renderers;
    bool known;
    std::int32_t cityDelayMs;
    float share;
    float expected;
  } cases[] = {
      {false, 0, 1, false, 0, 0.0f, 20.0f},   // a city unknown to the universe
      {false, 0, 1, true, 0, 0.0f, 5.0f},     // CityEntryDelay 0
      {false, 0, 1, true, 8000, 0.5f, 4.0f},  // shortened by the loaded share ahead
      {false, 0, 1, true, 8000, 0.95f, 1.0f}, // never below 1 s
      {true, 3000, 4, true, 8000, 0.0f, 3.0f},
      {true, 0, 4, true, 8000, 0.0f, 12.0f},  // twice the renderers plus 4
      {true, 200, 4, true, 0, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(CityEntryDelaySeconds(c.first, c.firstDelayMs, c.renderers, c.known, c.cityDelayMs, c.share),
                    c.expected);
  }
}

TEST(CityEntryRules, LoadingTickCounts) {
  EXPECT_EQ(LoadingTickCount(1000, 12), 12);
  EXPECT_EQ(LoadingTickCount(10, 12), 1);       // at least one
  EXPECT_EQ(LoadingTickCount(100, 5000), 100);  // limited to 1000 a second, not a division by zero
  EXPECT_EQ(LoadingTickCount(100, 0), 1);
}

TEST(CityEntryRules, OctreeLevelsAndRouteParticles) {
  struct Case {
    float x, z, height;
    int levels, vertical;
  } cases[] = {
      {16.0f, 3.0f, 8.0f, 4, 2}, {3.0f, 16.5f, 7.9f, 5, 1}, {33.0f, 33.0f, 3.9f, 6, 0}, {32.0f, 1.0f, 4.0f, 5, 1},
  };
  for (const Case& c : cases) {
    const COctreeLevels levels = ComputeOctreeLevels(c.x, c.z, c.height);
    EXPECT_EQ(levels.levels, c.levels) << c.x << " " << c.z;
    EXPECT_EQ(levels.verticalLevels, c.vertical) << c.height;
    EXPECT_FLOAT_EQ(levels.cellSize, std::max(c.x, c.z) / static_cast<float>(1 << c.levels));
  }
  EXPECT_EQ(RouteParticleCount(1.0f, 0.24f), 5);
  EXPECT_EQ(RouteParticleCount(0.0f, 0.24f), 1);
}

TEST(CityEntryRules, PlaceNames) {
  std::map<std::int32_t, CString> names;
  EXPECT_EQ(ChoosePlaceName(false, nullptr, names, 1033), CString(L"No City Name Set."));
  EXPECT_EQ(names[1], CString(L"No City Name Set."));
  SetCityNameForLanguage(names, 1033, L"Harbour");
  EXPECT_EQ(ChoosePlaceName(false, nullptr, names, 1033), CString(L"Harbour"));
  CString village(L"My room");
  EXPECT_EQ(ChoosePlaceName(true, &village, names, 1033), CString(L"My room"));
}

// Offers the build's process events to the layer the way the main view does, advancing the
// application state after each build event.
class EntryDispatcher : public CVekEventProcessCallback {
public:
  bool ProcessEvent(std::int32_t code) override {
    codes.push_back(code);
    CInterfaceCommunicationLayer& layer = *g_interfaceCommunicationLayer;
    switch (code) {
      case CityLoaded_NoThumbnails: return layer.DoCityLoaded();
      case CreateCity: layer.DoCreateCity(); return true;
      case CC_Start_TextureCache:
        if (layer.DoStartTextureCache()) Advance(16);
        return true;
      case CC_Init3D:
      case CC_CreateTreeAndQuads:
      case CC_LoadThumbnails:
      case CC_Use3DResources:
      case CC_3DCheck:
      case CC_CreateWalkBys:
      case CC_ParticlePath:
      case CC_3DUserInterface:
        if (layer.DoCityBuildStep(code - CC_Init3D)) Advance(17 + code - CC_Init3D);
        return true;
      case CC_SetInCity_Delay: return layer.DoSetInCityDelay();
      case TimerInDelayUpdate: return layer.DoInDelayUpdate();
      case Vekra::EnterCity: layer.DoCityEntered(); return true;
      case StopLoading: return layer.DoStopLoading() && layer.DoFinishStopLoading();
      default: return true;
    }
  }
  void Advance(int state) {
    g_interfaceCommunicationLayer->SetApplicationState(state, false, false, 0);
    states.push_back(state);
  }
  std::vector<std::int32_t> codes;
  std::vector<int> states;
};

class CityEntryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetCommLayerProcessState();
    ResetControllerProcessState();
    ResetCommandUrlState();
    ResetCityEntryState();
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::GetInstance()->ClearQueue();
    CUniverse::GetInstance()->Clear();
    CVekSettings::GetInstance()->Reset();
    GetLoadingState() = CLoadingState();
    MainViewState = 0;
    InCity = false;
    CUniverseCity city;
    city.CityId = 5;
    city.URL = L"http://cities/";
    city.PublicKey = L"key";
    city.CityEntryDelay = 3000;
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
    ControllerLinks.currentCityId = [] { return 5; };
    CommLayerLinks.pageRendererCount = [] { return 1; };
    CityBuildLinks.stepGraphics = [this] { return static_cast<void*>(&graphicsStandIn); };
    CVekEventMgr::GetInstance()->SetEventProcessCallback(&dispatcher);
  }
  void TearDown() override {
    CVekEventMgr::GetInstance()->SetEventProcessCallback(nullptr);
    ResetCityEntryState();
    ResetCommandUrlState();
    ResetCommLayerProcessState();
    ResetControllerProcessState();
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::GetInstance()->ClearQueue();
    InCity = false;
  }
  static bool Queued(std::int32_t code) {
    return CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, VEK_LIST_BOTH);
  }
  void Run(float seconds, float step) {
    for (float t = 0.0f; t < seconds; t += step) {
      clock.AdvanceMs(static_cast<std::uint64_t>(step * 1000.0f));
      CVekEventMgr::GetInstance()->ProcessEvents(step);
    }
  }

  plat::ManualClock clock;
  plat::ScopedClock scopedClock{clock};
  EntryDispatcher dispatcher;
  int graphicsStandIn = 0;
};

TEST_F(CityEntryTest, LoadedCityIsBuiltAndEntered) {
  int loaderTicks = 0;
  CityBuildLinks.loaderSteps = [&loaderTicks](int count) {
    loaderTicks += count;
    return count;
  };
  CityBuildLinks.loaderIdle = [&loaderTicks] { return loaderTicks >= 3; };
  FirstEntryRequest = false;
  CVekEventMgr::GetInstance()->PostEvent(CityLoaded_NoThumbnails, false, 0, 0, VEK_LIST_BOTH);
  Run(6.0f, 0.1f);
  EXPECT_EQ(dispatcher.states, (std::vector<int>{16, 17, 18, 19, 20, 21, 22, 23, 24}));
  EXPECT_EQ(MainViewState, 26);
  EXPECT_TRUE(InCity);
  EXPECT_TRUE(ThreeDInterfaceCreated);
  std::vector<std::int32_t> build;
  for (std::int32_t code : dispatcher.codes)
    if (code >= CC_Start_TextureCache && code <= CC_SetInCity_Delay) build.push_back(code);
  std::vector<std::int32_t> expected;
  for (std::int32_t code = CC_Start_TextureCache; code <= CC_SetInCity_Delay; ++code) expected.push_back(code);
  EXPECT_EQ(build, expected);
  // Entered no earlier than the city's delay (3 s), after the ticks it needed.
  EXPECT_NE(std::find(dispatcher.codes.begin(), dispatcher.codes.end(), Vekra::EnterCity), dispatcher.codes.end());
  EXPECT_GE(loaderTicks, 3);
}

TEST_F(CityEntryTest, CityWithoutQuadsStopsAtTheFirstStep) {
  CityBuildLinks.computeBoundingBox = [] { return false; };
  CVekEventMgr::GetInstance()->PostEvent(CC_Init3D, false, 0, 0, VEK_LIST_BOTH);
  Run(0.3f, 0.1f);
  EXPECT_TRUE(dispatcher.states.empty());
  EXPECT_NE(std::find(dispatcher.codes.begin(), dispatcher.codes.end(), StopLoading), dispatcher.codes.end());
  EXPECT_EQ(std::find(dispatcher.codes.begin(), dispatcher.codes.end(), CC_CreateTreeAndQuads),
            dispatcher.codes.end());
}

TEST_F(CityEntryTest, EntryTimersByCity) {
  struct Case {
    std::int32_t cityId;
    std::int32_t cityDelay;
    float expected;
  } cases[] = {{77, 0, 20.0f}, {5, 0, 5.0f}, {5, 400, 1.0f}};
  for (const Case& c : cases) {
    CVekEventMgr::DestroyInstance();
    CUniverse::GetInstance()->Clear();
    CUniverseCity city;
    city.CityId = 5;
    city.CityEntryDelay = c.cityDelay;
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
    ControllerLinks.currentCityId = [&c] { return c.cityId; };
    FirstEntryRequest = false;
    g_interfaceCommunicationLayer->DoStartCityEntryTimers();
    float timer = 0.0f;
    ASSERT_TRUE(CVekEventMgr::GetInstance()->FindEvent(TimerMinCityInDelayWait, &timer, nullptr, VEK_LIST_BOTH));
    EXPECT_FLOAT_EQ(timer, c.expected) << c.cityId;
    EXPECT_TRUE(Queued(TimerMaxCityInDelayWait));
  }
}

TEST_F(CityEntryTest, SplashKeepsTheEntryTwoSecondsAway) {
  CityBuildLinks.loaderIdle = [] { return true; };
  CitySplashShown = true;
  CitySplashStampMs = static_cast<std::int64_t>(plat::TickCount64()) - 500;
  ASSERT_TRUE(g_interfaceCommunicationLayer->DoInDelayUpdate());
  float timer = 0.0f, total = 0.0f;
  ASSERT_TRUE(CVekEventMgr::GetInstance()->FindEvent(Vekra::EnterCity, &timer, &total, VEK_LIST_BOTH));
  EXPECT_FLOAT_EQ(timer, 1.5f);
  EXPECT_FLOAT_EQ(total, -1.0f);
}

TEST_F(CityEntryTest, TreeStepNeedsTheGraphicsObject) {
  CityBuildLinks.stepGraphics = [] { return static_cast<void*>(nullptr); };
  EXPECT_FALSE(g_interfaceCommunicationLayer->DoCityBuildStep(1));
  EXPECT_TRUE(Queued(StopLoading));
  EXPECT_FALSE(Queued(CC_LoadThumbnails));
  EXPECT_TRUE(CMainController::GetInstance()->RunCityBuildStep(8, nullptr));
}

TEST_F(CityEntryTest, StopWithACityRequestQueuedGoesToState8) {
  CVekEventMgr::GetInstance()->SetEventProcessCallback(nullptr);
  MainViewState = 20;
  CVekEventMgr::GetInstance()->PostEvent(RequestCityLoad, false, 0, 0, VEK_LIST_BOTH);
  ASSERT_TRUE(g_interfaceCommunicationLayer->DoStopLoading());
  EXPECT_EQ(MainViewState, 8);

  CVekEventMgr::DestroyInstance();
  MainViewState = 20;
  CityStartMode = 3;
  ASSERT_TRUE(g_interfaceCommunicationLayer->DoStopLoading());
  EXPECT_EQ(MainViewState, 1);
  EXPECT_EQ(CityStartMode, 0);
}

}  // namespace
