// The city build, entry and stop: the delay rules, the octree levels, the route particles and the
// place name, and a build driven through the process-event queue from the loaded city to state 26.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "tests/controller/comm_layer_test_host.h"
#include "controller/city_entry.h"
#include "controller/city_scene_links.h"
#include "city/city.h"
#include "city/city3d.h"
#include "city/quad_area_db.h"
#include "city/skin_table.h"
#include "city/video_quad_manager.h"
#include "engine/entity_object.h"
#include "engine/octree.h"
#include "city/world.h"
#include "controller/command_urls.h"
#include "controller/system/cache_files.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/quad_tooltip.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/stats_posting_test_host.h"
#include "tests/support/test_support.h"
#include "tests/controller/quad_move_test_host.h"

using namespace Vekra;

namespace {

// The delay comes back in seconds although the inputs are milliseconds. On a first entry the
// first-entry delay decides and the city's own is ignored: 3000 gives 3 s even with 8000 set for
// the city, and 0 falls back to the renderers, 2 * 4 + 4 = 12 s. A first delay of 200 ms would be
// 0.2 s and is raised to 1 s.
TEST(CityEntryRules, EntryDelays) {
  struct Case {
    bool first;
    std::int32_t firstDelayMs;
    int renderers;
    bool known;
    std::int32_t cityDelayMs;
    // Fraction of the pages ahead that is already loaded, taken off the city's delay. With 8000
    // ms, 0.5 leaves 8 * 0.5 = 4 s, while 0.95 would leave 0.4 s and is raised to the 1 s floor.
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
  // The first argument is elapsed milliseconds, the second a rate per second: 1000 ms at 12 a
  // second gives 12 ticks. 10 ms at that rate is 0.12 of a tick and still yields one, so short
  // frames make progress.
  EXPECT_EQ(LoadingTickCount(1000, 12), 12);
  EXPECT_EQ(LoadingTickCount(10, 12), 1);       // at least one
  EXPECT_EQ(LoadingTickCount(100, 5000), 100);  // limited to 1000 a second, not a division by zero
  EXPECT_EQ(LoadingTickCount(100, 0), 1);
}

TEST(CityEntryRules, OctreeLevelsAndRouteParticles) {
  struct Case {
    float x, z, height;
    // The level count is the smallest power of two that covers the longer ground side: 16 needs 4,
    // 16.5 needs 5, 33 needs 6. The vertical count follows the height alone and steps up at 4 and
    // at 8, which is why the rows sit just below and exactly on those values.
    int levels, vertical;
  } cases[] = {
      {16.0f, 3.0f, 8.0f, 4, 2}, {3.0f, 16.5f, 7.9f, 5, 1}, {33.0f, 33.0f, 3.9f, 6, 0}, {32.0f, 1.0f, 4.0f, 5, 1},
  };
  for (const Case& c : cases) {
    const COctreeLevels levels = ComputeOctreeLevels(c.x, c.z, c.height);
    EXPECT_EQ(levels.levels, c.levels) << c.x << " " << c.z;
    EXPECT_EQ(levels.verticalLevels, c.vertical) << c.height;
    // The longer side is divided by two to the power of the level count, so 16 / 16 gives cells of
    // 1 and 16.5 / 32 gives about 0.516. Cells are sized by the longer side even when the city is
    // narrow the other way.
    EXPECT_FLOAT_EQ(levels.cellSize, std::max(c.x, c.z) / static_cast<float>(1 << c.levels));
  }
  // 1.0 / 0.24 is about 4.17 and the count is 5, so the last partial step gets a particle too. A
  // zero first argument still yields one particle, not none.
  EXPECT_EQ(RouteParticleCount(1.0f, 0.24f), 5);
  EXPECT_EQ(RouteParticleCount(0.0f, 0.24f), 1);
}

TEST(CityEntryRules, PlaceNames) {
  std::map<std::int32_t, CString> names;
  // With an empty map the call does more than return the default: it also stores it under key 1,
  // which the next check relies on.
  EXPECT_EQ(ChoosePlaceName(false, nullptr, names, 1033), CString(L"No City Name Set."));
  EXPECT_EQ(names[1], CString(L"No City Name Set."));
  SetCityNameForLanguage(names, 1033, L"Harbour");
  EXPECT_EQ(ChoosePlaceName(false, nullptr, names, 1033), CString(L"Harbour"));
  CString village(L"My room");
  EXPECT_EQ(ChoosePlaceName(true, &village, names, 1033), CString(L"My room"));
  // The defaults are the program's texts 1 and 121.
  CString unnamed;
  // An empty room name is replaced through the pointer, so the caller's string changes along with
  // the returned text. The city's names play no part when the first argument is true.
  EXPECT_EQ(ChoosePlaceName(true, &unnamed, names, 1033), CString(L"Room"));
  EXPECT_EQ(unnamed, CString(L"Room"));
  // A language whose stored name is empty gives a different default from a map with no names at
  // all: "City" here, against "No City Name Set." above.
  SetCityNameForLanguage(names, 1036, L"");
  EXPECT_EQ(ChoosePlaceName(false, nullptr, names, 1036), CString(L"City"));
}

// Offers the build's process events to the layer the way the main view does, advancing the
// application state after each build event.
class EntryDispatcher : public CVekEventProcessCallback {
public:
  // The code is recorded before its handler runs, so a step that fails is still listed, and a hook
  // called from inside a handler already finds the current event counted in codes.size().
  bool ProcessEvent(std::int32_t code) override {
    codes.push_back(code);
    CInterfaceCommunicationLayer& layer = *g_interfaceCommunicationLayer;
    switch (code) {
      case CityLoaded_NoThumbnails: return layer.DoCityLoaded();
      case CreateCity: layer.DoCreateCity(); return true;
      case TemplateCityLoaded_NoThumbnails: return layer.DoTemplateCityLoaded();
      case TemplateCreateCity: layer.DoCreateRoomCity(); return true;
      case CC_Start_TextureCache:
        // The state moves on only when the step reports success. A failing step leaves the state
        // where it was, and the tests see that as a missing entry in states.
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
        // The offset from CC_Init3D serves as both step number and state offset: step 0 leads to
        // state 17 and step 7 to state 24. This depends on the eight codes being consecutive, so
        // inserting or reordering one shifts the steps and the states together.
        if (layer.DoCityBuildStep(code - CC_Init3D)) Advance(17 + code - CC_Init3D);
        return true;
      case CC_SetInCity_Delay: return layer.DoSetInCityDelay();
      case TimerInDelayUpdate: return layer.DoInDelayUpdate();
      case Vekra::EnterCity: layer.DoCityEntered(); return true;
      // The second call finishes the stop and runs only if the first returned true; otherwise the
      // event reports false.
      case StopLoading: return layer.DoStopLoading() && layer.DoFinishStopLoading();
      default: return true;
    }
  }
  // The list holds just the states set through this function. States the layer sets by itself do
  // not show up in it, so a complete run ends at 24 here while MainViewState reads 26.
  void Advance(int state) {
    g_interfaceCommunicationLayer->SetApplicationState(state, false, false, 0);
    states.push_back(state);
  }
  std::vector<std::int32_t> codes;
  std::vector<int> states;
};

// The layer, the event manager, the universe, the settings and the build hooks are all
// process-wide, so the fixture resets them on both sides of a test. Tests then replace single
// hooks in CityBuildLinks or the test hosts and drive the build either through Run or by calling
// the layer directly.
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
    // The id must match the city added above, because the entry delay is looked up in the universe
    // by it; an id not found there gets the 20 s wait for unknown cities.
    vektest::TestControllerHost().currentCityId = [] { return 5; };
    vektest::TestCommLayerHost().pageRendererCount = [] { return 1; };
    // The address of a plain int serves as the graphics object, since here it needs only to be
    // non-null. A null pointer makes the tree step fail and stop the load.
    CityBuildLinks.stepGraphics = [this] { return static_cast<void*>(&graphicsStandIn); };
    // Registered last, on the event manager created after the old instance was destroyed above;
    // set any earlier, the callback would be lost with that instance.
    CVekEventMgr::GetInstance()->SetEventProcessCallback(&dispatcher);
  }
  void TearDown() override {
    // The dispatcher is a member of the fixture, so the event manager has to let go of it before
    // the fixture is destroyed, or it would keep a dangling pointer.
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
  // The clock and the event timers move by the same amount, so code that reads the time and code
  // that waits on a timer agree. The clock goes first, so handlers see the new time. Milliseconds
  // are truncated: a step of 0.1 s adds 100, and one under a millisecond would add nothing.
  void Run(float seconds, float step) {
    for (float t = 0.0f; t < seconds; t += step) {
      clock.AdvanceMs(static_cast<std::uint64_t>(step * 1000.0f));
      CVekEventMgr::GetInstance()->ProcessEvents(step);
    }
  }

  // Must stay declared before scopedClock, which refers to it: members are built in declaration
  // order and destroyed in reverse.
  plat::ManualClock clock;
  plat::ScopedClock scopedClock{clock};
  EntryDispatcher dispatcher;
  int graphicsStandIn = 0;
};

TEST_F(CityEntryTest, LoadedCityIsBuiltAndEntered) {
  int loaderTicks = 0;
  std::int32_t countdownWhileLoading = -1;
  // Returning the full count tells the layer that the ticks were done. The countdown is sampled on
  // each call, so the value kept is the one from the last tick.
  CityBuildLinks.loaderSteps = [&loaderTicks, &countdownWhileLoading](int count) {
    loaderTicks += count;
    countdownWhileLoading = EntryCountdown;
    return count;
  };
  // The loader turns idle after three ticks, so the entry depends on the ticks as well as on the
  // delay.
  CityBuildLinks.loaderIdle = [&loaderTicks] { return loaderTicks >= 3; };
  std::vector<bool> entryLoading;
  CityBuildLinks.setEntryLoading = [&entryLoading](bool on) { entryLoading.push_back(on); };
  int placements = 0;
  CityBuildLinks.finishPlacement = [&placements, &entryLoading] {
    // Checked inside the hook because only there is the order visible: by the end of the test the
    // list has a further false in it.
    EXPECT_EQ(entryLoading, (std::vector<bool>{true, false})) << "the flag is cleared before the placement";
    ++placements;
  };
  // Without this the first-entry rule would choose the wait, not the city's 3000 ms.
  FirstEntryRequest = false;
  vektest::TempDir cacheDir;
  const CString cache(plat::Utf8ToWide((cacheDir / "cache").string()).c_str());
  CVekSettings::GetInstance()->SetText(VS_CacheFolder, cache);
  ASSERT_TRUE(MarkCacheFolder(cache));
  vektest::WriteFile(cacheDir / "cache" / "placed.ttv", "x");
  vektest::WriteFile(cacheDir / "cache" / "kept.cto", "x");
  // A new load stops the user, which locks the movement keys.
  CMainController* controller = CMainController::GetInstance();
  controller->DoStopUserMovement();
  CVekEventMgr::GetInstance()->PostEvent(CityLoaded_NoThumbnails, false, 0, 0, VEK_LIST_BOTH);
  // Six seconds leave room for the build events, each handled from the queue, and then the 3 s
  // delay.
  Run(6.0f, 0.1f);
  EXPECT_EQ(dispatcher.states, (std::vector<int>{16, 17, 18, 19, 20, 21, 22, 23, 24}));
  EXPECT_EQ(MainViewState, 26);
  EXPECT_EQ(controller->GetViewpoint().flags & CUserViewpoint::kLocked, 0u) << "the keys move the user in the city";
  EXPECT_TRUE(InCity);
  EXPECT_TRUE(ThreeDInterfaceCreated);
  // Timers and other events are mixed in with the build codes, so they are filtered out by range
  // first.
  std::vector<std::int32_t> build;
  for (std::int32_t code : dispatcher.codes)
    if (code >= CC_Start_TextureCache && code <= CC_SetInCity_Delay) build.push_back(code);
  std::vector<std::int32_t> expected;
  // Counting through the range demands that each build code arrives exactly once and in ascending
  // order; a skipped, repeated or swapped step breaks the equality.
  for (std::int32_t code = CC_Start_TextureCache; code <= CC_SetInCity_Delay; ++code) expected.push_back(code);
  EXPECT_EQ(build, expected);
  // Entered no earlier than the city's delay (3 s), after the ticks it needed.
  EXPECT_NE(std::find(dispatcher.codes.begin(), dispatcher.codes.end(), Vekra::EnterCity), dispatcher.codes.end());
  EXPECT_GE(loaderTicks, 3);
  // The loader counts down from the entry's start value; the city ends it.
  EXPECT_EQ(countdownWhileLoading, kEntryCountdownStart);
  EXPECT_EQ(EntryCountdown, 0);
  // The loader's entry-loading flag spans the ticks; the placement ends them once, and the entry's
  // end clears the flag again in case no tick did.
  EXPECT_EQ(entryLoading, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(placements, 1);
  // Once the ticks have placed their thumbnails, their temporary files go.
  EXPECT_FALSE(std::filesystem::exists(cacheDir / "cache" / "placed.ttv"));
  EXPECT_TRUE(std::filesystem::exists(cacheDir / "cache" / "kept.cto"));
  // The settings are a singleton and outlast the temporary folder, so the path is removed before a
  // later test can pick it up.
  CVekSettings::GetInstance()->ClearText(VS_CacheFolder);
}

// The loaded city's statistics tick comes after the city's own interval, or after a minute when
// the city sets none.
TEST_F(CityEntryTest, TheLoadedCitysStatisticsTickFollowsItsInterval) {
  for (const float interval : {5.0f, 0.0f}) {
    SCOPED_TRACE(interval);
    vektest::TestStatsPostingHost().cityStatsInterval = [interval] { return interval; };
    // Drops the tick queued by the previous pass; otherwise the search below could find the 5 s
    // timer while checking the 60 s one.
    CVekEventMgr::GetInstance()->RemoveEvents(TimerInCityStatsUpdate);
    ASSERT_TRUE(g_interfaceCommunicationLayer->DoCityLoaded());
    float total = 0.0f;
    ASSERT_TRUE(CVekEventMgr::GetInstance()->FindEvent(TimerInCityStatsUpdate, nullptr, &total, VEK_LIST_BOTH));
    EXPECT_EQ(total, interval != 0.0f ? interval : 60.0f);
  }
  // The test host outlives this test, so its hook is taken out again.
  vektest::TestStatsPostingHost().cityStatsInterval = nullptr;
}

// A room's template city goes the city's way once the room has taken over its quads; one that
// fails its check or whose warning is declined is not built.
TEST_F(CityEntryTest, ARoomsTemplateCityIsBuiltWithTheRoomAndEntered) {
  // The first two fields are the answers of the validity check and of the warning prompt; the city
  // is built only when both are true.
  struct Case {
    bool valid, entered, built;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    // The fixture is set up and torn down by hand around each case, on top of what the framework
    // does, so both functions have to work when run twice in a row.
    SetUp();
    CityBuildLinks.loaderSteps = [](int count) { return count; };
    CityBuildLinks.loaderIdle = [] { return true; };
    CityBuildLinks.cityValid = [&c] { return c.valid; };
    vektest::TestCommLayerHost().confirmCityWarning = [&c] { return c.entered; };
    // SIZE_MAX marks a room that was never built, since no event count can reach it.
    std::size_t roomBuiltAt = SIZE_MAX;
    vektest::TestCommLayerHost().buildRoom = [this, &roomBuiltAt] { roomBuiltAt = dispatcher.codes.size(); };
    FirstEntryRequest = false;
    (void)CMainController::GetInstance();
    CVekEventMgr::GetInstance()->PostEvent(TemplateCityLoaded_NoThumbnails, false, 0, 0, VEK_LIST_BOTH);
    Run(6.0f, 0.1f);
    const auto& codes = dispatcher.codes;
    const auto texture = std::find(codes.begin(), codes.end(), CC_Start_TextureCache);
    EXPECT_EQ(texture != codes.end(), c.built) << c.valid << c.entered;
    EXPECT_EQ(MainViewState == 26, c.built) << c.valid << c.entered;
    EXPECT_EQ(RoomMode, c.built);
    if (c.built) {
      // The handler's own event is already counted when the room is built. If the template event
      // has index 0, the value is 1, and the texture event comes at index 1 or later. Building the
      // room during the texture event itself would give its index plus one and fail.
      EXPECT_LE(roomBuiltAt, static_cast<std::size_t>(texture - codes.begin())) << "the room is in before the build";
    } else {
      EXPECT_EQ(roomBuiltAt, SIZE_MAX);
    }
    TearDown();
    // Assigning a fresh object empties both lists but keeps the address. It comes after TearDown
    // has detached the dispatcher, and the next SetUp registers it again.
    dispatcher = EntryDispatcher();
    // Neither SetUp nor TearDown assigns this flag directly, and the next case expects it to be
    // false.
    RoomMode = false;
  }
}

TEST_F(CityEntryTest, AStopDuringTheEntryDelayClearsTheEntryLoadingFlag) {
  CityBuildLinks.loaderSteps = [](int count) { return count; };
  // A loader that is never idle keeps the entry waiting, so the stop is sure to arrive during the
  // delay.
  CityBuildLinks.loaderIdle = [] { return false; };
  std::vector<bool> entryLoading;
  CityBuildLinks.setEntryLoading = [&entryLoading](bool on) { entryLoading.push_back(on); };
  FirstEntryRequest = false;
  (void)CMainController::GetInstance();
  CVekEventMgr::GetInstance()->PostEvent(CityLoaded_NoThumbnails, false, 0, 0, VEK_LIST_BOTH);
  // 1.5 s is enough for the build to reach the entry delay, and only half of the city's 3 s.
  Run(1.5f, 0.1f);
  ASSERT_EQ(entryLoading, (std::vector<bool>{true})) << "still in the entry delay";
  CVekEventMgr::GetInstance()->PostEvent(StopLoading, false, 0, 0, VEK_LIST_BOTH);
  Run(0.3f, 0.1f);
  ASSERT_FALSE(entryLoading.empty());
  // Just the last value counts, so clearing the flag more than once during a stop is allowed.
  EXPECT_FALSE(entryLoading.back());
}

TEST_F(CityEntryTest, CityWithoutQuadsStopsAtTheFirstStep) {
  // A failed bounding box is how a city without quads shows itself to step 0. The step then
  // returns false, so no state is recorded, and StopLoading is dispatched in place of the next
  // build code.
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
    // Discards the timers of the previous case, so the minimum wait found below belongs to this
    // one. City 77 is not in the universe and waits 20 s; 400 ms would be 0.4 s and is raised to 1
    // s.
    CVekEventMgr::DestroyInstance();
    CUniverse::GetInstance()->Clear();
    CUniverseCity city;
    city.CityId = 5;
    city.CityEntryDelay = c.cityDelay;
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
    vektest::TestControllerHost().currentCityId = [&c] { return c.cityId; };
    FirstEntryRequest = false;
    g_interfaceCommunicationLayer->DoStartCityEntryTimers();
    float timer = 0.0f;
    ASSERT_TRUE(CVekEventMgr::GetInstance()->FindEvent(TimerMinCityInDelayWait, &timer, nullptr, VEK_LIST_BOTH));
    EXPECT_FLOAT_EQ(timer, c.expected) << c.cityId;
    // The maximum wait is queued together with the minimum, so a loader that never turns idle has
    // an upper limit.
    EXPECT_TRUE(Queued(TimerMaxCityInDelayWait));
  }
}

// The pages already loaded ahead of the user shorten the entry wait by their share: one of two
// quads before the eye is loaded, so half of the city's 4 s is left.
TEST_F(CityEntryTest, LoadedPagesAheadShortenTheEntryWait) {
  CVekEventMgr::DestroyInstance();
  CUniverse::GetInstance()->Clear();
  CUniverseCity city;
  city.CityId = 5;
  city.CityEntryDelay = 4000;
  city.CityEntryDelaySelectionDistance = 0.0f;
  city.CityEntryDelaySelectionRadius = 1.0f;
  ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
  vektest::TestControllerHost().currentCityId = [] { return 5; };
  C3DOctree& tree = C3DWorld::GetInstance()->GetOctree();
  tree.Create(0, 30, 0, 6, 0, 30);
  tree.SetLimitsFromBounds();
  tree.Prebuild(0, 6);
  C3DObject loaded, waiting;
  // Boxes list the three minimums and then the three maximums, whereas Create above takes a
  // minimum and maximum per axis. Mixing up the two orders puts an object in the wrong place.
  const float box[6] = {14.9f, 2.9f, 15.0f, 15.1f, 3.1f, 15.0f};
  for (C3DObject* object : {&loaded, &waiting}) tree.Insert(object, box, 0);
  vektest::TestControllerHost().describeQuadItem = [&](C3DObject* item, CQuadShareInfo& quad) {
    quad.secondId = 1;
    quad.hasTexture = true;
    quad.itemExists = true;
    quad.centre = CVector3(15.0f, 3.0f, 15.08f);
    // Bit value 2 marks the quad as loaded. One of the two carries it, so the share is 0.5 and the
    // wait is 4 * (1 - 0.5) = 2 s.
    quad.itemFlags = item == &loaded ? 2u : 0u;
    return true;
  };
  UserEye = CVector3(15.0f, 3.0f, 15.0f);
  // The user looks along +z, which puts both quad centres, 0.08 further along that axis, in front
  // of the eye.
  CMainController::GetInstance()->GetViewpoint().SetEyeAndTarget(UserEye, CVector3(15.0f, 3.0f, 16.0f));
  FirstEntryRequest = false;
  g_interfaceCommunicationLayer->DoStartCityEntryTimers();
  float timer = 0.0f;
  ASSERT_TRUE(CVekEventMgr::GetInstance()->FindEvent(TimerMinCityInDelayWait, &timer, nullptr, VEK_LIST_BOTH));
  EXPECT_FLOAT_EQ(timer, 2.0f);
  // The hook refers to local objects and the octree holds pointers to them, so both are let go
  // before those objects leave scope.
  vektest::TestControllerHost().describeQuadItem = nullptr;
  C3DWorld::DestroyInstance();
}

TEST_F(CityEntryTest, EntryStateStartsTheTimersWithAFreshTickTotal) {
  vektest::TestControllerHost().currentCityId = [] { return 5; };
  // A leftover from an earlier entry; reaching state 25 has to zero it, or the new entry would
  // start with ticks it never ran.
  EntryTickTotal = 40;
  g_interfaceCommunicationLayer->SetApplicationState(25, false, false, 0);
  EXPECT_EQ(EntryTickTotal, 0);
  EXPECT_TRUE(Queued(TimerMinCityInDelayWait));
}

TEST_F(CityEntryTest, SplashKeepsTheEntryTwoSecondsAway) {
  CityBuildLinks.loaderIdle = [] { return true; };
  CitySplashShown = true;
  // The splash went up 500 ms ago, so 1.5 s of its two seconds remain. The tick count is made
  // signed before the subtraction, so a clock reading below 500 gives a negative stamp and does
  // not wrap.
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
  // Step 8 lies past the last build step, 7, and succeeds even with no graphics object.
  EXPECT_TRUE(CMainController::GetInstance()->RunCityBuildStep(8, nullptr));
}

TEST_F(CityEntryTest, StopWithACityRequestQueuedGoesToState8) {
  // The dispatcher takes no part here: the test calls the layer directly and looks at the state it
  // leaves.
  CVekEventMgr::GetInstance()->SetEventProcessCallback(nullptr);
  MainViewState = 20;
  CVekEventMgr::GetInstance()->PostEvent(RequestCityLoad, false, 0, 0, VEK_LIST_BOTH);
  ASSERT_TRUE(g_interfaceCommunicationLayer->DoStopLoading());
  EXPECT_EQ(MainViewState, 8);

  // Destroying the manager removes the queued city request. The same stop from state 20 then goes
  // to state 1 and also clears the start mode.
  CVekEventMgr::DestroyInstance();
  MainViewState = 20;
  CityStartMode = 3;
  ASSERT_TRUE(g_interfaceCommunicationLayer->DoStopLoading());
  EXPECT_EQ(MainViewState, 1);
  EXPECT_EQ(CityStartMode, 0);
}

}  // namespace

namespace {

// Nodes 1, 2, 3 linked 1-2 (value 2.5), 3-1 (value 4) and 1-9 (a node the city lacks).
class PathGraphTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (int id : {1, 2, 3}) city.AddPathNode(id);
    Link(10, 1, 2, 2.5f);
    Link(11, 3, 1, 4.0f);
    Link(12, 1, 9, 1.0f);
  }
  // Links are added in call order, and the neighbour slots and the searches below depend on that
  // order.
  void Link(int serial, int from, int to, float value) {
    CPathConnection link;
    link.serial = serial;
    link.startId = from;
    link.endId = to;
    link.distance = value;
    city.AddPathConnection(link);
  }
  CCity city;
};

TEST_F(PathGraphTest, NeighboursNameTheOtherEndOrNothing) {
  CPathNeighbourTable table;
  DoBuildPathNeighbours(city, table);
  ASSERT_EQ(table.size(), 3u);
  const CPathNeighbours& one = table[1];
  // A link counts for both of its ends whichever way it runs, so 3-1 appears here and under node
  // 3. The link to the absent node 9 also takes a slot, with a null node, so code walking the
  // slots below count has to check for null.
  ASSERT_EQ(one.count, 3);
  EXPECT_EQ(one.nodes[0]->id, 2);
  EXPECT_FLOAT_EQ(one.values[0], 2.5f);
  EXPECT_EQ(one.nodes[1]->id, 3);
  EXPECT_FLOAT_EQ(one.values[1], 4.0f);
  EXPECT_EQ(one.nodes[2], nullptr);
  EXPECT_EQ(table[3].count, 1);
  EXPECT_EQ(table[3].nodes[0]->id, 1);
}

TEST_F(PathGraphTest, ANodeKeepsItsFirst32Links) {
  for (int i = 0; i < 40; ++i) Link(100 + i, 2, 3, static_cast<float>(i));
  CPathNeighbourTable table;
  DoBuildPathNeighbours(city, table);
  EXPECT_EQ(table[2].count, CPathNeighbours::kSlots);
  // Slot 0 already holds the 1-2 link from SetUp, so the first of the 40 new links, with value 0,
  // lands in slot 1. Finding it there shows that the links beyond the limit are dropped and do not
  // overwrite earlier ones.
  EXPECT_FLOAT_EQ(table[2].values[1], 0.0f);
}

TEST_F(PathGraphTest, FindPathLinkByDirectionAndPart) {
  struct Case {
    int from, to;
    // Directed accepts a link only from start to end; without it 1 to 3 matches the link 3-1.
    // Partial lets the from node suffice when the pair has no link: 3 to 2 yields 3-1 with 4.0,
    // and 1 to 7 yields the first link, 2.5. Both together fail for 2 to 7, because no link starts
    // at node 2.
    bool directed, partial;
    bool found;
    float value;
  };
  const Case cases[] = {
      {1, 2, true, false, true, 2.5f},   {2, 1, true, false, false, 0},   {1, 3, true, false, false, 0},
      {1, 3, false, false, true, 4.0f},  {3, 2, true, true, true, 4.0f},  {1, 7, true, true, true, 2.5f},
      {2, 7, true, true, false, 0},      {2, 7, false, true, true, 2.5f}, {3, 9, false, false, false, 0},
  };
  for (const Case& c : cases) {
    const CPathConnection* link = nullptr;
    float value = -1.0f;
    EXPECT_EQ(FindPathLink(city, c.from, c.to, c.directed, c.partial, &link, &value), c.found)
        << c.from << "->" << c.to << " " << c.directed << c.partial;
    if (c.found) {
      EXPECT_FLOAT_EQ(value, c.value) << c.from << "->" << c.to;
    }
  }
  std::vector<int> links;
  // The count includes the link to the absent node 9. A node without links returns false.
  EXPECT_TRUE(CountPathLinks(city, 1, links));
  EXPECT_EQ(links.size(), 3u);  // the city numbers its links itself
  EXPECT_FALSE(CountPathLinks(city, 5, links));
}

TEST(WalkByZoneTest, TheZoneLiesInFrontOfTheWallAndOneUnitBeyondItsSides) {
  CCityQuad quad;
  quad.quadId = 4;
  // A wall 2 wide in the plane z = 5, its front toward -z.
  quad.bottomLeft = CVector3(3.0f, 0.0f, 5.0f);
  quad.bottomRight = CVector3(1.0f, 0.0f, 5.0f);
  quad.topLeft = CVector3(3.0f, 1.0f, 5.0f);
  quad.topRight = CVector3(1.0f, 1.0f, 5.0f);
  quad.normal = CVector3(0.0f, 0.0f, -1.0f);
  CWalkByZone zone;
  ASSERT_TRUE(MakeWalkByZone(quad, zone));
  EXPECT_TRUE(IsInWalkByZone(zone, CVector3(2.0f, 0.3f, 4.5f)));
  EXPECT_TRUE(IsInWalkByZone(zone, CVector3(0.7f, 0.3f, 4.5f)));   // beyond the side, within one unit
  EXPECT_FALSE(IsInWalkByZone(zone, CVector3(2.0f, 0.3f, 3.5f)));  // more than a unit out
  EXPECT_FALSE(IsInWalkByZone(zone, CVector3(2.0f, 0.3f, 5.5f)));  // behind the wall
  EXPECT_FALSE(IsInWalkByZone(zone, CVector3(-0.5f, 0.3f, 4.9f)));
  // The order is minimum x, maximum x, minimum z, maximum z. One unit past the sides gives x from
  // 0 to 4, one unit in front gives z from 4 to 5, and a further half unit all round gives these
  // numbers. The rectangle is thus wider than the zone itself, and a point on its edge is not yet
  // inside.
  EXPECT_FLOAT_EQ(zone.rect[0], -0.5f);
  EXPECT_FLOAT_EQ(zone.rect[1], 4.5f);
  EXPECT_FLOAT_EQ(zone.rect[2], 3.5f);
  EXPECT_FLOAT_EQ(zone.rect[3], 5.5f);

  // A raised quad of another kind gets none.
  quad.kind = kQuadKindWindow + 1;
  quad.bottomLeft.y = quad.bottomRight.y = 2.0f;
  EXPECT_FALSE(MakeWalkByZone(quad, zone));
}

}  // namespace

namespace {

// A ring of four walls from (1, 1) to (3, 3), one unit high, as one object's strip.
std::vector<D3DXVECTOR3> RingStrip(float x0, float z0, float x1, float z1) {
  // The fifth corner repeats the first to close the ring. Each corner adds a bottom and a top
  // vertex, so the strip has 10 vertices and 8 triangles, two per wall.
  const float xs[5] = {x0, x1, x1, x0, x0};
  const float zs[5] = {z0, z0, z1, z1, z0};
  std::vector<D3DXVECTOR3> strip;
  for (int i = 0; i < 5; ++i) {
    strip.emplace_back(xs[i], 0.0f, zs[i]);
    strip.emplace_back(xs[i], 1.0f, zs[i]);
  }
  return strip;
}

class EnclosureTest : public ::testing::Test {
protected:
  // The tree gets its bounds, limits and levels before the first object goes in, as the insertion
  // depends on them.
  void SetUp() override {
    tree.Create(0, 8, 0, 4, 0, 8);
    tree.SetLimitsFromBounds();
    tree.Prebuild(0, 4);
    ring.SetVertexCopy(RingStrip(1, 1, 3, 3));
    ring.m_renderPath = 0;
    const float box[6] = {1, 0, 1, 3, 1, 3};
    tree.Insert(&ring, box, 0);
  }
  // A 0.4 wide panel facing z at (x, z).
  void AddPanel(C3DObject& panel, float x, float z) {
    panel.SetVertexCopy({{x - 0.2f, 0, z}, {x - 0.2f, 1, z}, {x + 0.2f, 0, z}, {x + 0.2f, 1, z}});
    panel.m_renderPath = 0;
    const float box[6] = {x - 0.2f, 0, z, x + 0.2f, 1, z};
    tree.Insert(&panel, box, 0);
  }
  C3DOctree tree;
  C3DObject ring;
};

TEST_F(EnclosureTest, APointInsideTheRingIsEnclosedOneOutsideIsNot) {
  EXPECT_TRUE(IsEnclosedIn(tree, &ring, CVector3(2.0f, 0.3f, 2.0f), 0.0f));
  EXPECT_TRUE(IsEnclosedIn(tree, &ring, CVector3(1.2f, 0.3f, 2.8f), 0.0f));
  EXPECT_FALSE(IsEnclosedIn(tree, &ring, CVector3(5.0f, 0.3f, 2.0f), 0.0f));
  // This point faces the ring's near wall at the same x as the centre, so having the ring on one
  // side is not enough to be enclosed.
  EXPECT_FALSE(IsEnclosedIn(tree, &ring, CVector3(2.0f, 0.3f, 0.5f), 0.0f));
  EXPECT_FALSE(IsEnclosedIn(tree, nullptr, CVector3(2.0f, 0.3f, 2.0f), 0.0f));
}

TEST_F(EnclosureTest, AnotherObjectInFrontCountsOnlyWhenItTouchesTheWall) {
  C3DObject door;
  AddPanel(door, 2.0f, 3.0f);  // in the ring's far wall
  EXPECT_TRUE(IsEnclosedIn(tree, &ring, CVector3(2.0f, 0.3f, 2.0f), 0.0f));
  C3DObject screen;
  // The panel stands at z = 2.5, between the point at z = 2 and the wall at z = 3, and hides the
  // wall without touching it. The door, still in the tree, lies in the plane of the wall and does
  // no harm.
  AddPanel(screen, 2.0f, 2.5f);  // half a unit in front of it
  EXPECT_FALSE(IsEnclosedIn(tree, &ring, CVector3(2.0f, 0.3f, 2.0f), 0.0f));
}

}  // namespace

namespace {

// The video quads are made ready with the controller, on the city's video layer.
TEST(VideoQuadLinksTest, TheControllerMakesTheVideoQuadsReadyOnTheVideoLayer) {
  ResetControllerProcessState();
  // Removing any earlier instance lets the HasInstance check below prove that constructing the
  // controller created the manager. The host hook therefore has to be in place before the
  // controller is built.
  CVideoQuadManager::DestroyInstance();
  InstallVideoQuadLinks();
  vektest::TestControllerHost().initVideoQuads = CityScene::InitVideoQuads;  // as the program's host
  {
    CMainController controller;
    ASSERT_TRUE(CVideoQuadManager::HasInstance());
    EXPECT_EQ(CVideoQuadManager::GetInstance()->GetOwnerKey(), CitySceneLayers::kVideo);
    CityScene::StopVideo();
    CityScene::ResetVideoQuads();
    EXPECT_EQ(CVideoQuadManager::GetInstance()->GetCurrentQuadId(), 0u);
  }
  SetVideoQuadHooks({});
  CVideoQuadManager::DestroyInstance();
  ResetControllerProcessState();
}

TEST(VideoQuadLinksTest, APageSizeIsTheRenderedOneElseTheRequestedOne) {
  CSkinTable::GetInstance()->Clear();
  CCityQuad quad;
  std::uint32_t width = 0, height = 0;
  EXPECT_FALSE(QuadPageSize(quad, &width, &height)) << "no skin";
  quad.skinId = 71;
  CSkinInfo& skin = CSkinTable::GetInstance()->Add(71);
  EXPECT_FALSE(QuadPageSize(quad, &width, &height)) << "no size yet";
  skin.contentWidth = 800;
  skin.contentHeight = 600;
  ASSERT_TRUE(QuadPageSize(quad, &width, &height));
  EXPECT_EQ(width, 800u);
  EXPECT_EQ(height, 600u);
  skin.width = 1024;
  skin.height = 768;
  // Once width and height are set they win over contentWidth and contentHeight, which are still
  // there: 1024 by 768 replaces 800 by 600.
  ASSERT_TRUE(QuadPageSize(quad, &width, &height));
  EXPECT_EQ(width, 1024u);
  EXPECT_EQ(height, 768u);
  CSkinTable::GetInstance()->Clear();
}

// The tooltip's video check asks the quad's own area manager: whether it holds a video area,
// and whether one is loading, playing or paused; an unknown manager answers nothing.
TEST(VideoQuadLinksTest, TheVideoCheckReadsTheQuadsAreaManager) {
  InstallVideoQuadLinks();
  auto manager = boost::make_shared<CQuadAreaMgr>();
  const unsigned id = CQuadAreaMgrDB::GetInstance()->GetManagers().AddShared(manager);
  ASSERT_NE(id, 0u);
  // Both start as true, so the false results below must have been written by the call.
  bool hasVideo = true, active = true;
  EXPECT_TRUE(controller::QuadTooltipOwn::QuadArea(static_cast<std::int32_t>(id), &hasVideo, &active));
  EXPECT_FALSE(hasVideo);
  EXPECT_FALSE(active);
  boost::shared_ptr<CQuadArea> video;
  ASSERT_TRUE(manager->AddArea(L"", L"", L"rect", L"1,2,3,4", L"Video", 0, 0, video));
  EXPECT_TRUE(controller::QuadTooltipOwn::QuadArea(static_cast<std::int32_t>(id), &hasVideo, &active));
  EXPECT_TRUE(hasVideo);
  EXPECT_FALSE(active);
  // Adding a video area makes hasVideo true but not active; that takes a state such as playing.
  video->SetState(kAreaStatePlaying);
  EXPECT_TRUE(controller::QuadTooltipOwn::QuadArea(static_cast<std::int32_t>(id), &hasVideo, &active));
  EXPECT_TRUE(active);
  EXPECT_FALSE(controller::QuadTooltipOwn::QuadArea(0, &hasVideo, &active));
  // Neither id 0 nor an id that was never handed out finds a manager, and the check returns false.
  EXPECT_FALSE(controller::QuadTooltipOwn::QuadArea(static_cast<std::int32_t>(id) + 1000, &hasVideo, &active));
  // The database is a singleton and would keep its share of the manager after this test.
  CQuadAreaMgrDB::GetInstance()->GetManagers().Remove(id);
  SetVideoQuadHooks({});
  ResetControllerProcessState();
  vektest::TestQuadMoveHost().Reset();
}

}  // namespace
