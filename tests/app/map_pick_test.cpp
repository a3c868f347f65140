// The map pick over a fixture block of quads (a recording octree answers the radius queries), the
// hover's dwell and frame band, and reloading the place.
#include "app/map_pick.h"

#include <gtest/gtest.h>

#include <map>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/cursors.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/map_services.h"
#include "app/map_transform.h"
#include "app/movement.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "core/settings.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/app/map_test_host.h"

namespace {

// A wall along x from x0 to x1 at z, facing +z (the street), on the ground.
MapQuad Wall(int id, int area, float x0, float x1, float z, int kind, bool link, float height = 0.0f) {
  MapQuad quad;
  quad.kind = kind;
  quad.quadId = id;
  quad.areaId = area;
  quad.link = link;
  quad.height = height;
  quad.corners[0] = CVector3(x0, 0, z);
  quad.corners[1] = CVector3(x1, 0, z);
  quad.corners[2] = CVector3(x0, 2, z);
  quad.corners[3] = CVector3(x1, 2, z);
  quad.normal = CVector3(0, 0, 1);
  return quad;
}

class MapPickTest : public ::testing::Test {
protected:
  void SetUp() override {
    MapScale = 1.0f;
    MapCentrePxX = MapCentrePxY = 0.0f;
    // Block 7: a plain wall 1 (kind 3, no link) and the linkable wall 2 further along; a raised
    // quad 3 right at the origin.
    quads[1] = Wall(1, 7, -1, 1, 0, 3, false);
    quads[2] = Wall(2, 7, 2, 4, 0, 1, false);
    quads[3] = Wall(3, 9, -1, 1, 0.2f, 1, true, 5.0f);
    areas[7] = {1, 2};
    areas[9] = {3};
    vektest::TestMapHost().octree = true;
  }
  void TearDown() override {
    ResetMapHover();
    PopupAreaId = 0;
    PopupLayoutPending = false;
    DistrictMapShown = false;
    MapScale = 1.0f;
    CurrentView = 0;
    TaxiButtonActive = TaxiButtonPlace = TaxiButtonShown = false;
    ResetViewSwitchState();
  }
  // The map pixel of a world point (scale 1, centre at the origin).
  static float Px(float x) { return x + MapOriginX; }
  static float Py(float z) { return MapOriginY - z; }
  // The shared test host's city and the radii its octree was asked.
  std::map<int, MapQuad>& quads = vektest::TestMapHost().quads;
  std::map<int, std::vector<int>>& areas = vektest::TestMapHost().areas;
  std::vector<float>& radii = vektest::TestMapHost().quadsNearRadii;
};

TEST_F(MapPickTest, PicksTheBlockAndItsNearestLinkableQuadButNothingInTheStreet) {
  int quad = 0;
  // Just behind wall 1 (inside the block): area 7, and wall 2 since wall 1 is not linkable.
  EXPECT_EQ(MapPick(Px(0.3f), Py(-0.3f), quad), 7);
  EXPECT_EQ(quad, 2);
  EXPECT_EQ(radii, (std::vector<float>{0.5f}));

  // Three units in front of the walls: the radii are tried in turn, and the street gives 0.
  radii.clear();
  quad = 0;
  EXPECT_EQ(MapPick(Px(0.0f), Py(3.0f), quad), 0);
  EXPECT_EQ(radii, (std::vector<float>{0.5f, 0.75f, 1.25f, 5.75f}));
  EXPECT_EQ(quad, 0);

  // Nothing anywhere near.
  EXPECT_EQ(MapPick(Px(100.0f), Py(100.0f), quad), 0);

  // A linkable wall is picked itself; the raised quad never is.
  EXPECT_EQ(MapPick(Px(3.0f), Py(-0.2f), quad), 7);
  EXPECT_EQ(quad, 2);
}

TEST_F(MapPickTest, AHoverOpensThePopupAfterRestingAndNeverInTheFrameBand) {
  const auto at = [](float x, float z) {
    MousePos.x = static_cast<LONG>(MapLeft + Px(x));
    MousePos.y = static_cast<LONG>(MapWindowTop + Py(z));
  };
  at(0.3f, -0.3f);
  UpdateMapHover(0.05f);  // the first step only notes the point
  EXPECT_EQ(CandidateAreaId, 7);
  EXPECT_FLOAT_EQ(HoverTime, 0.0f);
  UpdateMapHover(0.05f);
  EXPECT_EQ(PopupAreaId, 0);
  MousePos.y += 2;  // at most 3 px (deeper into the block) keeps the dwell
  UpdateMapHover(0.06f);
  EXPECT_GT(HoverTime, 0.1f);
  EXPECT_EQ(PopupAreaId, 7);
  EXPECT_TRUE(PopupLayoutPending);

  // A jump of more than 3 px starts over.
  PopupAreaId = 0;
  MousePos.x += 4;
  UpdateMapHover(0.05f);
  EXPECT_FLOAT_EQ(HoverTime, 0.0f);

  // On the district map the 18-px frame band starts nothing.
  DistrictMapShown = true;
  MousePos.x = MapLeft + 10;
  MousePos.y = MapWindowTop + 200;
  UpdateMapHover(0.05f);
  EXPECT_EQ(CandidateAreaId, 0);
  EXPECT_TRUE(radii.size() > 0);
}

// A row picked on the subway map travels to its quad and returns to the 3D world, with no taxi
// button and no route.
TEST_F(MapPickTest, APickedRowOnTheSubwayMapJumpsToItsQuadAndReturnsToTheWorld) {
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1.0f);
  std::vector<int> jumps;
  AppClickServices clicks;
  clicks.jumpToQuad = [&](int quadId) { jumps.push_back(quadId); };
  SetAppClickServices(clicks);
  CurrentView = 2;
  SubwayMapShown = true;
  PopupAreaId = 7;
  PopupRowHovered = true;
  HoveredQuadId = 2;
  DestinationQuadId = 0;
  OnMapClick(MapLeft + 100, MapWindowTop + 100);
  EXPECT_EQ(jumps, (std::vector<int>{2}));
  EXPECT_EQ(CurrentView, 0);
  EXPECT_TRUE(ViewChangePending);
  EXPECT_FALSE(SubwayMapShown);
  EXPECT_EQ(PopupAreaId, 0);
  EXPECT_EQ(HoveredQuadId, 0);
  EXPECT_FLOAT_EQ(HoverTime, -0.5f);
  EXPECT_FALSE(TaxiButtonShown);
  EXPECT_EQ(DestinationQuadId, 0);
  SetAppClickServices({});
  ViewChangePending = false;
}

// A click on the search box gives it the keyboard and leaves the subway map without opening
// anything on the map; a click elsewhere takes the keyboard back to the world.
TEST_F(MapPickTest, AClickOnTheSearchBoxTakesTheKeyboardAndLeavesTheSubwayMap) {
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1.0f);
  CurrentView = 2;
  SubwayMapShown = true;
  KeyboardFocusTarget = 0;
  KeyboardTo2D = false;
  RouteLeftClick(kClickLeft, 460, 35);
  EXPECT_EQ(KeyboardFocusTarget, 1);
  EXPECT_TRUE(KeyboardTo2D);
  EXPECT_FALSE(SubwayMapShown);
  EXPECT_EQ(PopupAreaId, 0);
  RouteLeftClick(kClickLeft, 20, 700);
  EXPECT_EQ(KeyboardFocusTarget, 0);
  KeyboardTo2D = false;
}

TEST(Map2DAreas, BordersAreOutside) {
  EXPECT_EQ(Find2DArea(248, 114), -1);
  EXPECT_EQ(Find2DArea(249, 114), 0);
  EXPECT_EQ(Find2DArea(249, 113), -1);
  EXPECT_EQ(Find2DArea(452, 29), 1);
  EXPECT_EQ(Find2DArea(700, 50), 2);
  EXPECT_EQ(Find2DArea(900, 121), -1);  // the legend's area has no height
  EXPECT_EQ(Find2DArea(5, 5), -1);
}

TEST_F(MapPickTest, ClicksReachTheWorldTheMapOrOnlyHideTheTaxiButton) {
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1.0f);
  std::vector<int> world;
  AppClickServices clicks;
  clicks.actOnMouseClick = [&](int button) { world.push_back(button); };
  SetAppClickServices(clicks);
  const int blockX = static_cast<int>(MapLeft + Px(0.3f));
  const int blockY = static_cast<int>(MapWindowTop + Py(-0.3f));

  // A right click: the world's in the 3D view, nothing in the map view.
  CurrentView = 0;
  ViewChangePending = false;
  RouteLeftClick(kClickRight, 400, 400);
  CurrentView = 2;
  RouteLeftClick(kClickRight, blockX, blockY);
  EXPECT_EQ(world, (std::vector<int>{1}));
  EXPECT_EQ(PopupAreaId, 0);

  // With the taxi button shown, a click beside it only hides it.
  TaxiButtonActive = TaxiButtonPlace = true;
  TaxiButtonX = 300;
  TaxiButtonY = 150;
  RouteLeftClick(kClickLeft, blockX, blockY);
  EXPECT_FALSE(TaxiButtonActive);
  EXPECT_EQ(PopupAreaId, 0);

  // Then the same click opens the block's popup.
  RouteLeftClick(kClickLeft, blockX, blockY);
  EXPECT_EQ(PopupAreaId, 7);
  EXPECT_TRUE(PopupLayoutPending);
  EXPECT_EQ(world, (std::vector<int>{1}));

  // In the 3D world a left click outside the 2D areas reaches the controller.
  CurrentView = 0;
  RouteLeftClick(kClickLeft, 20, 700);
  EXPECT_EQ(world, (std::vector<int>{1, 0}));
  SetAppClickServices({});
}

// Leaving the 3D world for the web view or the map drops the demo's flags, unless recorded input
// is being played back; returning to the world or the loading screen leaves them.
TEST(ViewChange, LeavingTheWorldClearsTheDemoFlagsUnlessPlayingBack) {
  struct Case {
    int view;
    std::int32_t recorderMode;
    int clears;
  };
  const Case cases[] = {{1, 0, 1}, {2, 0, 1}, {1, 2, 0}, {2, 2, 0}, {0, 0, 0}, {3, 0, 0}};
  CAppForm view;
  int clears = 0;
  AppClickServices clicks;
  clicks.clearDemoFlags = [&] { ++clears; };
  SetAppClickServices(clicks);
  const std::int32_t savedMode = RecorderMode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view * 10 + c.recorderMode);
    clears = 0;
    RecorderMode = c.recorderMode;
    CurrentView = c.view;
    ViewChangePending = true;
    view.OnViewChanged();
    EXPECT_EQ(clears, c.clears);
  }
  RecorderMode = savedMode;
  CurrentView = 0;
  SetAppClickServices({});
}

TEST(ReloadCurrentPlace, ReloadsTheRoomOrTheCityOnlyInACity) {
  GetLoadingState().SetActive(false);
  InCity = false;
  ReloadCurrentPlace();
  EXPECT_FALSE(GetLoadingState().IsActive());

  InCity = true;
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.currentCityId = [] { return 42; };
  ReloadCurrentPlace();
  EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kCityId);
  EXPECT_EQ(GetLoadingState().CityId(), 42);

  controller.currentRoomUrl = [](CString& url) {
    url = L"https://rooms.example/r.vkx";
    return true;
  };
  ReloadCurrentPlace();
  EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kUrl);
  CString url;
  GetLoadingState().GetUrl(&url);
  EXPECT_EQ(url, CString(L"https://rooms.example/r.vkx"));
  vektest::TestAppControllerHost().Reset();
  GetLoadingState() = CLoadingState();
  Vekra::CVekEventMgr::DestroyInstance();  // the city request the reload queued
  InCity = false;
}

}  // namespace
