/*
 * Plays clicks, key actions and events to the main controller and checks how the user is moved,
 * stopped or shown a page. The fixture replaces the world with host lambdas: picks, ground hits,
 * windows and quad facts come from members that a test changes before it acts. The controller then
 * writes process-wide state such as FocusQuad, RideFlags, TaxiState and the camera, which the
 * tests read back. Dispatched events reach Seen at once, while posted ones arrive only after Pump,
 * and several tests depend on that difference. Tests of single rules use no fixture, so those that
 * touch shared state reset it themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "city/world.h"
#include "city/city.h"
#include "city/city_tour.h"
#include "controller/command_urls.h"
#include "controller/controller_input.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/place_categories.h"
#include "controller/quad_movement.h"
#include "core/settings.h"
#include "engine/camera.h"
#include "engine/d3d_app.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "if3d/group_chat.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/quad_move_test_host.h"

namespace quad_movement_test {

CVector3 V(const D3DXVECTOR3& v) { return CVector3(v.x, v.y, v.z); }

// Quads are told apart by address: in the fixture Record(1) is quad 7 and Record(2) is quad 8. n
// must lie in 0 to 7.
CCityQuad* Record(int n) {
  static CCityQuad storage[8];
  return &storage[n];
}

// Every event the controller dispatches or that the pump delivers, in order.
std::vector<Vekra::CHLEvent> Seen;
// Stores a copy, so a test can examine the event after the manager's call has ended.
void Watch(Vekra::CHLEvent* event) { Seen.emplace_back(*event); }

CNearItem Near(CCityQuad* quad, CVector3 nearest, CVector3 facing, CVector3 centre) {
  CNearItem item;
  item.quad = quad;
  item.nearest = nearest;
  item.facing = facing;
  item.centre = centre;
  return item;
}

// A city of two quads: quad 7 (Record(1)) in the plane z = 5 facing -z with window 70, quad 8
// (Record(2)) far away with window 80. The user stands at the origin, looking along +z.
class QuadMovementTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    // An event left in the queue by an earlier test would otherwise be delivered by this test's
    // first Pump.
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    controller = CMainController::GetInstance();
    controller->GetViewpoint().SetHeight(0.32f);
    // The distance at which the user stops before a quad. The glide and ride tests expect exactly
    // this number.
    ViewDistances.viewing = 0.6171f;
    camera().Reset();
    camera().m_flags = 0;
    // The viewpoint is set first and then copied to the camera, so a glide starts from the same
    // eye in both.
    controller->GetViewpoint().SetEyeAndTarget(CVector3(0.0f, 0.32f, 0.0f), CVector3(0.0f, 0.32f, 1.0f));
    controller->GetViewpoint().ApplyToCamera(camera(), false);
    CVekSettings* settings = CVekSettings::GetInstance();
    settings->SetValue(VS_UserAutoFocusMovementSpeed, 1.7f);
    settings->SetValue(VS_TaxiMoveSpeed, 2.0f);
    settings->SetValue(VS_SessionPrivate, 0.0f);
    settings->SetValue(VS_CameraHeight, 0.32f);
    CFrameRate::GetInstance()->SetActiveTime(0.0f);

    vektest::TestControllerHost().findQuad = [](std::int32_t id) -> CCityQuad* {
      return id == 7 ? Record(1) : id == 8 ? Record(2) : nullptr;
    };
    // Quad 7 spans x 1 to 3 and y 0 to 1 at z = 5, so its base centre is (2, 0, 5) and its front
    // lies toward smaller z. Any other record has no placement.
    vektest::TestControllerHost().quadPlacement = [](const CCityQuad* record, CQuadPlacement& out) {
      if (record != Record(1)) return false;
      out.corner2 = CVector3(1.0f, 0.0f, 5.0f);
      out.corner3 = CVector3(3.0f, 1.0f, 5.0f);
      out.facing = CVector3(0.0f, 0.0f, -1.0f);
      return true;
    };
    // Copies quad7 at each call, so a test may change a field such as clickable or kind after
    // SetUp and the next click sees it.
    vektest::TestQuadMoveHost().quadInfo = [this](CCityQuad* quad, CMoveQuadInfo& info) {
      if (quad == Record(1)) {
        info = quad7;
        return true;
      }
      if (quad == Record(2)) {
        info.id = 8;
        info.name = L"Far";
        return true;
      }
      return false;
    };
    quad7.id = 7;
    quad7.name = L"Shop";
    quad7.centre = CVector3(2.0f, 0.5f, 5.0f);
    quad7.statsWallId = 77;
    // The item's nearest point plus its facing, (0, 0, 1) + (0, 0, -1), is the origin where the
    // user stands. userQuad is read at the call, so a test can take the quad away.
    vektest::TestQuadMoveHost().nearestItems = [this](const CVector3&, float, CNearItem items[3]) {
      items[0] = Near(userQuad, CVector3(0, 0, 1), CVector3(0, 0, -1), CVector3(0, 0, 1));
      return 1;
    };
    // Window ids are ten times the quad id, 70 for quad 7 and 80 for quad 8. The next lambda
    // relies on the same rule, so the two must change together.
    vektest::TestQuadMoveHost().findNearestWindow = [](CCityQuad* quad, const CVector3&, int* window) {
      *window = quad == Record(1) ? 70 : quad == Record(2) ? 80 : 0;
      return *window != 0;
    };
    vektest::TestQuadMoveHost().isWindowOfQuad = [](int window, std::int32_t quadId) { return window == quadId * 10; };
    vektest::TestQuadMoveHost().sceneReadyForInput = [] { return true; };
    vektest::TestQuadMoveHost().cursorPoint = [](int* x, int* y) {
      *x = 100;
      *y = 120;
      return true;
    };
    vektest::TestQuadMoveHost().pickRay = [](int, int, CVector3* origin, CVector3* direction) {
      *origin = CVector3(0.0f, 0.32f, 0.0f);
      *direction = CVector3(0.0f, 0.0f, 1.0f);
      return true;
    };
    vektest::TestQuadMoveHost().pickSegment = [this](const CVector3&, const CVector3&) { return pick; };
 // With the movement buttons shown, a click may be taken by a button before it reaches a quad,
 // which some tests need.
 CVekSettings::GetInstance()->SetValue(VS_Show3DMovementButtons, 1.0f);
    vektest::TestQuadMoveHost().quadHitInfo = [this](CCityQuad*, bool, int, int, CQuadLinkHit* out) {
      *out = link;
      return link.hit;
    };
    Seen.clear();
    // Seen is compared as a whole list in many tests, so listening to a further id here can break
    // their expectations.
    for (std::int32_t id : {Vekra::HLE_StopTaxi, Vekra::HLE_Int_GoToFocusQuad, Vekra::PlayQAVideo,
                            Vekra::HLE_Int_CancelTooltip, Vekra::HLE_HidePath, Vekra::HLE_ReturnFromWebView})
      Vekra::CHLEventsMgr::GetInstance()->AddListener(&Watch, id);
  }
  void TearDown() override {
    // The watcher goes first, so nothing sent while the controller is torn down is added to Seen.
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&Watch);
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    CMainController::DestroyInstance();
    ResetQuadMoveProcessState();
    ResetControllerProcessState();
  }
  C3DCamera& camera() { return C3DWorld::GetInstance()->GetCamera(); }
  void Pump() { Vekra::CHLEventsMgr::GetInstance()->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true); }
  std::vector<std::int32_t> SeenIds() const {
    std::vector<std::int32_t> ids;
    for (const auto& e : Seen) ids.push_back(e.GetId());
    return ids;
  }
  // The user stands at quad 7: the glide done.
  void StandAtQuad7() {
    // Arrival takes three things: a focus quad, the same quad as the previous focus, and an eye at
    // rest. With one of them missing, a click moves the user instead of opening the page.
    FocusQuad = PreviousFocusQuad = Record(1);
    controller->GetViewpoint().moved = false;
  }

  CMainController* controller = nullptr;
  CMoveQuadInfo quad7;
  CCityQuad* userQuad = Record(1);
  CPickResult pick{true, Record(1)};
  CQuadLinkHit link;
};

// The tour starts only in a place that gave one, and then takes its first stop.
TEST(QuadMovementRules, ATourRunsOnlyWhereThePlaceGaveOne) {
  ResetControllerProcessState();
  CMainController controller;
  // The order matters: the pass with a tour comes last and leaves it running for the step after
  // the loop.
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given);
    TourMap.clear();
    if (given) TourMap = {{1, 7}, {2, 9}};
    controller.DoStartTour();
    EXPECT_EQ(ControllerShared.tourRunning, given);
  }
  // No time has passed, yet the first stop is taken at once; the delay applies between stops.
  controller.DoTourStep(0.0f);
  EXPECT_EQ(ControllerShared.tourStep, 1);
  EXPECT_TRUE(ControllerShared.tourRunning);
  TourMap.clear();
  ResetControllerProcessState();
}

// Without a place's tour the city's own is taken, with its delay per stop; either tour ends at
// the first missing stop number, and the menu offers a tour while either has stops.
TEST(QuadMovementRules, WithoutAPlaceTourTheCitysOwnIsTaken) {
  struct Case {
    const char* what;
    std::map<std::int32_t, std::int32_t> place;
    std::map<std::uint32_t, std::uint32_t> city;
    int stopsTaken;
    float interval;
  };
  // In the third case the city has stops 1, 2 and 4. The search for stop 3 fails, so two stops are
  // taken and stop 4 is not reached. In the second case the place's tour wins, and with it the
  // interval of 5 instead of the city's 6.
  const std::vector<Case> cases = {
      {"no tour at all", {}, {}, 0, 5.0f},
      {"the place's tour comes first", {{1, 7}, {2, 9}, {3, 11}}, {{1, 3}}, 3, 5.0f},
      {"the city's tour, ended by the missing stop 3", {}, {{1, 3}, {2, 5}, {4, 8}}, 2, 6.0f},
      {"a city tour without stop 1 ends at once", {}, {{2, 5}, {3, 8}}, 0, 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetControllerProcessState();
    CMainController controller;
    TourMap = c.place;
    CityTour& city = GetCityTour();
    // The city's tour is one object for the process, so the stops of the previous case have to go
    // first.
    city.Clear();
    city.SetTour(L"Harbour walk", 6.0f);
    for (const auto& [order, quad] : c.city) city.AddTourQuad(order, quad);
    EXPECT_EQ(TourAvailable(), !c.place.empty() || !c.city.empty());
    controller.DoStartTour();
    int taken = 0;
    // Each step past the stop's delay goes on to the next stop.
    for (int step = 0; step < 6 && ControllerShared.tourRunning; ++step) {
      controller.DoTourStep(step == 0 ? 0.0f : 100.0f);
      // The step that finds no further stop ends the tour and must not count as a stop taken.
      if (ControllerShared.tourRunning) ++taken;
    }
    EXPECT_EQ(taken, c.stopsTaken);
    EXPECT_FALSE(ControllerShared.tourRunning);
    // Without any tour nothing sets the interval, so it is not checked in that case.
    if (!c.place.empty() || !c.city.empty()) {
      EXPECT_FLOAT_EQ(ControllerShared.tourInterval, c.interval);
    }
  }
  TourMap.clear();
  GetCityTour().Clear();
  ResetControllerProcessState();
}

// An item's score is the distance from the user to its nearest point plus its facing, and the
// lowest score wins. The facing is zero here, so x alone is the score: 3, 2 and 1 choose index 2.
// The result is an index into the items, with -1 for none.
TEST(QuadMovementRules, UserWindowScoringTable) {
  const CVector3 p(0.0f, 0.0f, 0.0f);
  const CVector3 none;
  // nearest + facing lands at the scored point.
  const auto at = [&](int n, float x, float centreX) {
    return Near(Record(n), CVector3(x, 0, 0), none, CVector3(centreX, 0, 0));
  };
  struct Case {
    const char* what;
    std::vector<CNearItem> items;
    int expected;
  };
  // In the first tie x = 2 and x = -2 are both 2 away, so the centres decide: 4 is nearer than 5
  // and index 1 wins. The third item is passed over although it is only 0.5 away.
  const std::vector<Case> cases = {
      {"nothing near", {}, -1},
      {"nearest item has no quad", {Near(nullptr, none, none, none), at(1, 1, 0)}, -1},
      {"only one quad", {at(1, 3, 0)}, 0},
      {"second without a quad", {at(1, 3, 0), Near(nullptr, none, none, none)}, 0},
      {"second scores lower", {at(1, 3, 0), at(2, 2, 0)}, 1},
      {"first scores lower", {at(1, 1, 0), at(2, 2, 0)}, 0},
      {"third beats both", {at(1, 3, 0), at(2, 2, 0), at(3, 1, 0)}, 2},
      {"third between them loses", {at(1, 3, 0), at(2, 1, 0), at(3, 2, 0)}, 1},
      {"tie: nearer centre, third not looked at", {at(1, 2, 5), at(2, -2, 4), at(3, 0.5f, 0)}, 1},
      {"tie: first centre nearer", {at(1, 2, 3), at(2, -2, 4), at(3, 0.5f, 0)}, 0},
      {"tie of centres too: the second", {at(1, 2, 4), at(2, -2, -4)}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseUserWindowQuad(p, c.items.data(), static_cast<int>(c.items.size())), c.expected) << c.what;
}

// The result is the number of path nodes to ride before going straight to the target. It is 0 when
// the target is seen from everywhere and 1 when only the eye's view is blocked.
TEST(QuadMovementRules, RideToAPositionIsShortenedOnlyWhereTheTargetIsSeen) {
  const std::vector<CVector3> path = {CVector3(0, 0, 1), CVector3(0, 0, 2), CVector3(0, 0, 3), CVector3(0, 0, 4)};
  const CVector3 eye(0, 0, 0);
  const CVector3 target(5, 0, 5);
  const auto all = [](const CVector3&, const CVector3&) { return true; };
  EXPECT_EQ(RideNodesForPosition(path, eye, target, all), 0);
  const auto notFromEye = [&](const CVector3& from, const CVector3&) { return !(from == eye); };
  EXPECT_EQ(RideNodesForPosition(path, eye, target, notFromEye), 1);
  const auto notFromSecond = [&](const CVector3& from, const CVector3&) { return !(from == path[1]); };
  // The eye itself sees the target here, yet the whole path of four nodes stays because the second
  // node does not. A free line from the eye is not enough to shorten the ride.
  EXPECT_EQ(RideNodesForPosition(path, eye, target, notFromSecond), 4);
  EXPECT_EQ(RideNodesForPosition({path[0]}, eye, target, all), 0);
}

TEST_F(QuadMovementTest, ClickOnAQuadOfTheUsersOwnWindowGlidesInFront) {
  controller->DoActOnMouseClick(false);
  EXPECT_EQ(FocusQuad, Record(1));
  EXPECT_EQ(PreviousFocusQuad, Record(1));
  EXPECT_EQ(controller->GetPendingTargetQuad(), 7);
  EXPECT_TRUE(RideFlags.finalApproach);
  // 2 stands for a selection by mouse; the action key tests below expect 1 in the same field.
  EXPECT_EQ(ClickStats.lastSelectionInput, 2);
  EXPECT_FLOAT_EQ(controller->GetQuadMoveState().approachTimer, 0.5f);
  EXPECT_EQ(controller->GetQuadMoveState().lastClickX, 100);
  // Played to its end: 0.6171 in front of the quad's base centre, at the eye height.
  const float duration = camera().m_moveDuration;
  camera().Animate(nullptr, 1000.0f);
  EXPECT_NEAR(camera().m_eye.x, 2.0f, 1e-4);
  EXPECT_NEAR(camera().m_eye.y, 0.32f, 1e-4);
  EXPECT_NEAR(camera().m_eye.z, 5.0f - 0.6171f, 1e-4);
  // The way from (0, 0) to (2, 4.3829) is about 4.818 units, which at the set speed of 1.7 takes
  // about 2.83 seconds.
  const float travel = std::hypot(2.0f, 5.0f - 0.6171f);
  EXPECT_NEAR(duration, travel / 1.7f, 0.05f);
  EXPECT_EQ(SeenIds(), std::vector<std::int32_t>{});  // HidePath is posted, not dispatched
  Pump();
  EXPECT_EQ(SeenIds(), std::vector<std::int32_t>{Vekra::HLE_HidePath});
}

TEST_F(QuadMovementTest, RightClickOnAQuadActsLikeALeftOne) {
  controller->DoActOnMouseClick(true);
  EXPECT_EQ(FocusQuad, Record(1));
  EXPECT_TRUE(controller->GetViewpoint().moved);
  // A right click is never the buttons': one on a button goes on to the quad.
  FocusQuad = PreviousFocusQuad = nullptr;
  // These rows put the walk button under the cursor at (100, 120). A left click there starts the
  // walk, as the next test shows.
  controller->GetUserInterface().PlaceRows(200, 240, {0, 0, 200, 0, 0, 0}, {0, 0, 240, 0, 0, 0});
  controller->DoActOnMouseClick(true);
  EXPECT_EQ(FocusQuad, Record(1));
  EXPECT_EQ(controller->GetUserInterface().GetArea(), CUserInterface::kAreaNone);
}

TEST_F(QuadMovementTest, NothingHappensForAnUnclickableQuadOrGeometryWithoutOne) {
  quad7.clickable = false;
  controller->DoActOnMouseClick(false);
  EXPECT_EQ(FocusQuad, nullptr);
  // The segment meets geometry that belongs to no quad. That is not an empty pick, so the click
  // does not fall through to the ground either.
  pick = CPickResult{true, nullptr};
  controller->DoActOnMouseClick(false);
  EXPECT_EQ(FocusQuad, nullptr);
  EXPECT_FALSE(controller->GetViewpoint().cameraFollowPending);
  // A click the walk button takes never reaches the quad.
  controller->GetUserInterface().PlaceRows(200, 240, {0, 0, 200, 0, 0, 0}, {0, 0, 240, 0, 0, 0});
  // The quad is made clickable and picked again, so the button is the one thing left that can keep
  // the click from it.
  quad7.clickable = true;
  pick = CPickResult{true, Record(1)};
  controller->DoActOnMouseClick(false);
  EXPECT_EQ(FocusQuad, nullptr);
  EXPECT_EQ(controller->GetUserInterface().GetArea(), CUserInterface::kAreaWalk);
  // Releases the walk, so the last check depends on the scene not being ready and not on the
  // button.
  controller->GetUserInterface().Reset();
  vektest::TestQuadMoveHost().sceneReadyForInput = [] { return false; };
  controller->DoActOnMouseClick(false);
  EXPECT_EQ(FocusQuad, nullptr);
}

TEST_F(QuadMovementTest, SecondClickAtTheFocusOpensItsPageOrItsLink) {
  StandAtQuad7();
  // A key held down at the click must not act on after the page opens: the slot is moved from the
  // down table to the was-down table.
  controller->KeySlotsDown()[4] = 1;
  controller->DoActOnMouseClick(false);
  ASSERT_EQ(SeenIds(), std::vector<std::int32_t>{Vekra::HLE_Int_GoToFocusQuad});
  // Starts as the opposite of the expected value, so a getter that wrote nothing would fail the
  // check.
  bool useQA = true;
  Vekra::CHLGotoFocusQuad first;
  ASSERT_TRUE(first.CopyFrom(&Seen[0]));
  EXPECT_TRUE(first.GetUseQA(&useQA));
  EXPECT_FALSE(useQA);
  // 4 marks a page opened by mouse; the action key test expects 3.
  EXPECT_EQ(StatsActionKind, 4);
  EXPECT_EQ(controller->KeySlotsDown()[4], 0);  // key states cleared
  EXPECT_EQ(controller->KeySlotsWasDown()[4], 1);

  Seen.clear();
  // A link under the cursor changes what the same event carries: it now has the link's address and
  // alternative text, and its flag tells the receiver to use them instead of the quad's page.
  link.hit = true;
  link.kind = 2;
  link.href = L"http://example.test/a";
  link.alt = L"Alt text";
  controller->DoActOnMouseClick(false);
  ASSERT_EQ(SeenIds(), std::vector<std::int32_t>{Vekra::HLE_Int_GoToFocusQuad});
  Vekra::CHLGotoFocusQuad go;
  ASSERT_TRUE(go.CopyFrom(&Seen[0]));
  CString href, alt;
  EXPECT_TRUE(go.GetUseQA(&useQA));
  EXPECT_TRUE(useQA);
  EXPECT_TRUE(go.GetQAHref(&href));
  EXPECT_TRUE(go.GetQAAlt(&alt));
  EXPECT_EQ(std::wstring(href.GetString()), L"http://example.test/a");
  EXPECT_EQ(std::wstring(alt.GetString()), L"Alt text");

  // A kind-1 quad with its action byte opens the city map instead.
  Seen.clear();
  // The link is taken away so that the quad's own kind and action byte decide what the click does.
  link = CQuadLinkHit{};
  quad7.kind = 1;
  quad7.actionByte = true;
  int maps = 0;
  vektest::TestQuadMoveHost().openCityMap = [&] { ++maps; };
  controller->DoActOnMouseClick(false);
  EXPECT_EQ(maps, 1);
  EXPECT_TRUE(Seen.empty());
}

TEST_F(QuadMovementTest, VideoLinksPostPlayVideoWithTheHitPixel) {
  link.hit = true;
  link.kind = 4;
  link.pixelX = 33;
  link.pixelY = 44;
  controller->DoActOnMouseClick(false);
  // The link is examined before any movement starts, so a video can be played from where the user
  // stands, even though the focus is not yet on the quad.
  EXPECT_EQ(FocusQuad, nullptr);  // the user is not moved
  // The play event is posted, unlike the one that opens a page, so it is missing from Seen until
  // the queue is run.
  Pump();
  ASSERT_EQ(SeenIds(), std::vector<std::int32_t>{Vekra::PlayQAVideo});
  Vekra::CHLPlayVideo play;
  ASSERT_TRUE(play.CopyFrom(&Seen[0]));
  // playDefault starts at -1 because 0 is the expected answer and must come from the event.
  std::int32_t quad = 0, x = 0, y = 0, click = 0, playDefault = -1;
  play.GetQuadID(&quad);
  play.GetPosX(&x);
  play.GetPosY(&y);
  play.GetClick(&click);
  play.GetPlayDefault(&playDefault);
  EXPECT_EQ(quad, 7);
  EXPECT_EQ(x, 33);
  EXPECT_EQ(y, 44);
  EXPECT_EQ(click, 1);
  EXPECT_EQ(playDefault, 0);
}

TEST_F(QuadMovementTest, AClickDuringARideStopsItFirstAndTakesTheQuadAgain) {
  StandAtQuad7();
  TaxiRideActive = true;
  // Marks the ride as the user's own. The focus quad then counts as a destination not yet reached,
  // so the click sets off for it again.
  RideFlags.userRide = true;
  controller->DoActOnMouseClick(false);
  ASSERT_FALSE(Seen.empty());
  // The stop is dispatched and not posted, so it is the first event seen, with no Pump, and takes
  // effect before the quad is handled.
  EXPECT_EQ(Seen[0].GetId(), Vekra::HLE_StopTaxi);
  bool pauseOnly = true;
  EXPECT_TRUE(Vekra::CHLStopTaxiEvent(Seen[0]).GetPauseOnly(&pauseOnly));
  EXPECT_FALSE(pauseOnly);
  EXPECT_EQ(ClickStats.rideStopReason, 2);
  EXPECT_FALSE(TaxiRidePaused);
  // The user had started the ride, so the focus quad is a new target rather than opened.
  for (const auto& e : Seen) EXPECT_NE(e.GetId(), Vekra::HLE_Int_GoToFocusQuad);
  EXPECT_TRUE(RideFlags.finalApproach);
  EXPECT_TRUE(controller->GetViewpoint().cameraFollowPending == false);
}

TEST_F(QuadMovementTest, GroundClicksWalkOrWithShiftGlideToThePoint) {
  // An empty pick means that no geometry was met, which lets the click go on to the ground test.
  pick = CPickResult{};
  vektest::TestQuadMoveHost().groundHit = [](const CVector3&, const CVector3&, CVector3* point) {
    *point = CVector3(1.0f, 0.0f, 2.0f);
    return 1;
  };
  CUserInterface& buttons = controller->GetUserInterface();
  controller->DoActOnMouseClick(false);
  EXPECT_EQ(buttons.GetArea(), CUserInterface::kAreaWalk);  // the walk starts outside its button
  // The target kind tells the two ground clicks apart: 2 after a click that starts a walk, 1 after
  // a Shift click that sets a point to glide to.
  EXPECT_EQ(controller->GetPendingTargetKind(), 2);

  controller->KeySlotsDown()[23] = 1;  // Shift
  controller->DoActOnMouseClick(false);
  EXPECT_EQ(buttons.GetArea(), CUserInterface::kAreaNone);  // the click also stopped the walk
  EXPECT_EQ(controller->GetPendingTargetKind(), 1);
  EXPECT_EQ(TaxiState, 4);
  camera().Animate(nullptr, 1000.0f);
  // x and z come from the ground point (1, 0, 2), while y is the eye height of 0.32 and not the
  // ground's 0.
  EXPECT_NEAR(camera().m_eye.x, 1.0f, 1e-4);
  EXPECT_NEAR(camera().m_eye.y, 0.32f, 1e-4);
  EXPECT_NEAR(camera().m_eye.z, 2.0f, 1e-4);

  // A miss goes to the buttons without a walk; no ground object: nothing at all.
  controller->KeySlotsDown()[23] = 0;
  vektest::TestQuadMoveHost().groundHit = [](const CVector3&, const CVector3&, CVector3*) { return 0; };
  controller->DoActOnMouseClick(false);
  EXPECT_EQ(buttons.GetArea(), CUserInterface::kAreaNone);
  vektest::TestQuadMoveHost().groundHit = [](const CVector3&, const CVector3&, CVector3*) { return -1; };
  controller->DoActOnMouseClick(false);
  EXPECT_EQ(buttons.GetArea(), CUserInterface::kAreaNone);
}

TEST_F(QuadMovementTest, ShiftGlideToABlockedPointWithoutAPathFails) {
  pick = CPickResult{};
  controller->KeySlotsDown()[23] = 1;
  vektest::TestQuadMoveHost().groundHit = [](const CVector3&, const CVector3&, CVector3* point) {
    *point = CVector3(1.0f, 0.0f, 2.0f);
    return 1;
  };
  // No straight line is free, and findPath is unset, so there is no way round either.
  vektest::TestControllerHost().isSegmentFree = [](const CVector3&, const CVector3&) { return false; };
  controller->DoActOnMouseClick(false);
  // A duration of zero shows that the camera was never set moving, although the state below
  // records the attempt.
  EXPECT_EQ(camera().m_moveDuration, 0.0f);
  EXPECT_EQ(TaxiState, 4);  // the same window: the glide was tried and refused
}

TEST_F(QuadMovementTest, ADistantQuadIsReachedByARideAlongTheShortenedPath) {
  // The user's window is 70 (quad 7); quad 8 has window 80.
  std::vector<CVector3> given = {CVector3(9, 0, 9), CVector3(6, 0, 6), CVector3(3, 0, 3), CVector3(1, 0, 1)};
  vektest::TestQuadMoveHost().findPath = [&](int start, int end, std::vector<CVector3>* points, std::vector<int>* windows) {
    EXPECT_EQ(start, 70);
    EXPECT_EQ(end, 80);
    *points = given;
    *windows = {80, 60, 50, 70};
    return true;
  };
  std::vector<CVector3> legPoints;
  int legCount = -1;
  vektest::TestQuadMoveHost().buildTaxiLegs = [&](const std::vector<CVector3>& points, const std::vector<int>&, int count) {
    legPoints = points;
    legCount = count;
    return true;
  };
  // The reachability question must use the viewing distance, since that is where the user will
  // finally stand.
  vektest::TestQuadMoveHost().isQuadFrontReachable = [](const CVector3&, CCityQuad*, float distance) {
    EXPECT_FLOAT_EQ(distance, 0.6171f);
    return true;
  };
  CCityQuad* roomFor = nullptr;
  vektest::TestQuadMoveHost().makeRoomForPage = [&](CCityQuad* quad) {
    roomFor = quad;
    return true;
  };
  controller->SetPendingTargetQuad(8);
  // A one-time request: the move uses it up, and it shows afterwards as startedByClick.
  RideFlags.rideRequested = true;
  EXPECT_TRUE(controller->DoContinuePendingMove(0));
  EXPECT_EQ(FocusQuad, Record(2));
  EXPECT_TRUE(TaxiRideActive);
  EXPECT_TRUE(RideFlags.userRide);
  EXPECT_EQ(TaxiState, 0);
  // Reversed, the eye sees the second node so the first is dropped, and the quad's front is
  // reachable from the second-to-last node.
  ASSERT_EQ(legPoints.size(), 3u);
  EXPECT_EQ(legPoints[0], CVector3(3, 0, 3));
  EXPECT_EQ(legPoints[2], CVector3(9, 0, 9));
  // Three points remain but the count is 2: the front of the quad is reachable from (6, 0, 6), so
  // the final glide leaves from there and (9, 0, 9) is not visited.
  EXPECT_EQ(legCount, 2);
  EXPECT_EQ(roomFor, Record(2));
  EXPECT_TRUE(RideFlags.startedByClick);
  EXPECT_FALSE(RideFlags.rideRequested);

  // A missing leg ends the ride idle.
  vektest::TestQuadMoveHost().buildTaxiLegs = [](const std::vector<CVector3>&, const std::vector<int>&, int) { return false; };
  // The call still returns true when the legs cannot be built. Failure shows in the inactive ride
  // and the state 5, so a caller must not take the result as proof of movement.
  EXPECT_TRUE(controller->DoMoveToQuad(8, true));
  EXPECT_FALSE(TaxiRideActive);
  EXPECT_EQ(TaxiState, 5);
  EXPECT_EQ(PreviousFocusQuad, Record(2));
}

// A taxi asked for by its quad (Go > Main gateway, the map's taxi button) sets off at once, also to
// a quad of the user's own window (before, the ride was only prepared and the user stayed).
TEST_F(QuadMovementTest, ATaxiToAQuadSetsOffAtOnce) {
  EXPECT_TRUE(HandleControllerMovementOperation(CLOp::ResumeTaxiRide, 7, nullptr));
  EXPECT_EQ(FocusQuad, Record(1));
  EXPECT_TRUE(TaxiRideActive);
  // State 3 is the glide straight to a quad at the user's own window, window 70 here. The ride
  // along a path in the test above has state 0.
  EXPECT_EQ(TaxiState, 3);
  camera().Animate(nullptr, 1000.0f);
  EXPECT_NEAR(camera().m_eye.z, 5.0f - 0.6171f, 1e-4) << "in front of the quad";
}

// A command URL's taxi path (TaxiPath 1 with a quad id) is ridden once the place is entered: the
// quad becomes the pending target and the controller sets off; the request is then used up.
TEST_F(QuadMovementTest, ACommandUrlsTaxiPathIsRiddenOnceThePlaceIsEntered) {
  PendingTaxiPath = true;
  // The flag and the id belong together, and both must be cleared after use, or entering the next
  // place would set off for the old quad.
  PendingTaxiPathQuadId = 7;
  g_interfaceCommunicationLayer->DoFinishCityEntry(0);
  EXPECT_EQ(FocusQuad, Record(1));
  EXPECT_TRUE(TaxiRideActive);
  EXPECT_EQ(TaxiState, 3) << "quad 7 lies at the user's own window: the glide to its front";
  EXPECT_FALSE(PendingTaxiPath);
  EXPECT_EQ(PendingTaxiPathQuadId, 0);
}

// A new place resets the user's state: a glide under way stops (and is recorded as a ride's end),
// the keys wait for the 3D view to clear the stop, the party chat is opaque again and the status
// line is to be drawn afresh.
TEST_F(QuadMovementTest, ANewPlaceStopsTheMovementUnderWay) {
  int ends = 0;
  vektest::TestQuadMoveHost().recordTaxiEnd = [&ends](CCityQuad*) { ++ends; };
  // Starts at a value that differs from the expected 28, so a call that never came would be
  // noticed.
  int lastDrawn = -1;
  vektest::TestControllerHost().setStatusMessageLastDrawn = [&lastDrawn](int message) { lastDrawn = message; };
  // Made transparent first, so that the alpha of 255 below is a change made by the reset.
  CGroupChat::GetInstance()->DoMakeTransparent();
  ASSERT_TRUE(controller->DoMoveToQuad(7, true));
  ASSERT_TRUE(TaxiRideActive);
  // Without a move really under way, the checks that the flags are clear would pass without
  // proving anything.
  ASSERT_NE(camera().m_flags & C3DCamera::kMoveRunning, 0u) << "gliding to the quad";
  controller->DoResetUserState();
  EXPECT_EQ(camera().m_flags & (C3DCamera::kMoveRunning | C3DCamera::kTurnRunning), 0u);
  EXPECT_FALSE(TaxiRideActive);
  EXPECT_FALSE(RideFlags.userRide);
  // One stopped glide is recorded as one end. The recording depends on the session not being
  // private, which SetUp arranges.
  EXPECT_EQ(ends, 1);
  EXPECT_NE(controller->GetViewpoint().flags & CUserViewpoint::kLocked, 0u);
  EXPECT_EQ(CGroupChat::GetInstance()->GetInterfaceAlpha(), 255) << "opaque";
  EXPECT_EQ(lastDrawn, 28);
  // The party chat is a singleton that TearDown does not touch, so this test destroys it itself.
  CGroupChat::DestroyInstance();
}

TEST_F(QuadMovementTest, NoUserWindowMeansNoMove) {
  userQuad = nullptr;  // the nearest item is no quad
  controller->SetPendingTargetQuad(7);
  EXPECT_FALSE(controller->DoContinuePendingMove(0));
  // The failed move also drops its target, so a later call does not try the same quad again.
  EXPECT_EQ(controller->GetPendingTargetQuad(), 0);
  controller->SetPendingTargetPosition(CVector3(1, 0.32f, 1), CVector3(1, 0.32f, 2));
  EXPECT_FALSE(controller->DoContinuePendingMove(0));
  EXPECT_EQ(controller->GetPendingTargetKind(), 2);
  // A zero position needs no move.
  controller->SetPendingTargetPosition(CVector3(), CVector3(1, 0, 1));
  EXPECT_TRUE(controller->DoContinuePendingMove(0));
}

TEST_F(QuadMovementTest, StopsPauseTheRideAndLockUntilCleared) {
  int taxiEnds = 0;
  vektest::TestQuadMoveHost().recordTaxiEnd = [&](CCityQuad*) { ++taxiEnds; };
  TaxiRideActive = true;
  RideFlags.finalApproach = true;
  controller->DoStopTaxiRide();
  EXPECT_TRUE(TaxiRidePaused);
  EXPECT_FALSE(RideFlags.finalApproach);
  EXPECT_EQ(taxiEnds, 1);
  // The pause point is the eye at the moment of stopping, not the target of the ride.
  EXPECT_EQ(RideFlags.pausePoint, controller->GetViewpoint().GetEye());

  // The pause is lifted before the next stop, so that the second stop meets a ride that is not
  // already paused and records its end.
  TaxiRidePaused = false;
  controller->DoStopAnyUserMovement(true);
  EXPECT_FALSE(TaxiRideActive);
  EXPECT_TRUE(TaxiRidePaused);
  EXPECT_EQ(taxiEnds, 2);
  EXPECT_EQ(controller->GetViewpoint().flags & CUserViewpoint::kLocked, 0u);
  EXPECT_TRUE(controller->GetViewpoint().moved);

  // With an avatar window open the lock stays.
  vektest::TestQuadMoveHost().avatarWindowOpen = [] { return true; };
  // Stopping sets the lock and ClearStopFlag normally lifts it. The open avatar window makes that
  // second call keep it.
  controller->DoStopUserMovement();
  controller->ClearStopFlag();
  EXPECT_NE(controller->GetViewpoint().flags & CUserViewpoint::kLocked, 0u);
  // A private session records nothing.
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1.0f);
  TaxiRideActive = true;
  TaxiRidePaused = false;
  controller->DoStopTaxiRide();
  EXPECT_EQ(taxiEnds, 2);
}

TEST_F(QuadMovementTest, UserAtFocusQuadNeedsRestAndNoButtonArea) {
  EXPECT_FALSE(controller->IsUserAtFocusQuad());
  StandAtQuad7();
  EXPECT_TRUE(controller->IsUserAtFocusQuad());
  // An active button area means that the user is being moved by a button, so being at rest before
  // the quad does not count.
  vektest::TestControllerHost().userInterfaceActiveArea = [] { return 2; };
  EXPECT_FALSE(controller->IsUserAtFocusQuad());
  // Taken away again so that the last check fails because of the moved flag and nothing else.
  vektest::TestControllerHost().userInterfaceActiveArea = nullptr;
  controller->GetViewpoint().moved = true;
  EXPECT_FALSE(controller->IsUserAtFocusQuad());
}

// ---- the listener ----

TEST_F(QuadMovementTest, ListenerUserPositionNeedsParameters) {
  // The event carries no position, so the listener must leave it alone: no full-rate time is added
  // and no tooltip is cancelled.
  Vekra::CHLEvent bare(Vekra::HLE_UserPosition);
  bare.SetOrigin(Vekra::HLE_ORIGIN_RECORDER);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&bare);
  EXPECT_FLOAT_EQ(ControllerShared.pendingFullRateTime, 0.0f);
  Pump();
  EXPECT_TRUE(Seen.empty());

  Vekra::CHLUserPositionEvent moved;
  moved.SetPosLookAtETA(CVector3(1, 0.32f, 2), CVector3(1, 0.32f, 3), 0);
  // The origin has not been set to the recorder yet, so the controller ignores the event and does
  // not react to the user's own movement.
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&moved);  // the user's own signal
  EXPECT_FLOAT_EQ(ControllerShared.pendingFullRateTime, 0.0f);
  moved.SetOrigin(Vekra::HLE_ORIGIN_RECORDER);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&moved);
  EXPECT_FLOAT_EQ(ControllerShared.pendingFullRateTime, 0.2f);
  Pump();
  // moved was dispatched twice, but the one without the recorder's origin posted no cancel, so
  // there is a single event.
  ASSERT_EQ(SeenIds(), std::vector<std::int32_t>{Vekra::HLE_Int_CancelTooltip});
  std::int32_t type = 0;
  Vekra::CHLCancelTooltipEvent cancel;
  ASSERT_TRUE(cancel.CopyFrom(&Seen[0]));
  cancel.GetTooltipType(&type);
  EXPECT_EQ(type, 16);

  // The avatar windows hold positions off; a stop sends no tooltip cancel.
  vektest::TestQuadMoveHost().avatarWindowOpen = [] { return true; };
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&moved);
  EXPECT_FLOAT_EQ(ControllerShared.pendingFullRateTime, 0.2f);
  vektest::TestQuadMoveHost().avatarWindowOpen = nullptr;
  Vekra::CHLUserStoppedEvent stopped;
  stopped.SetPosLookAtETA(CVector3(1, 0.32f, 2), CVector3(1, 0.32f, 3), 0);
  stopped.SetOrigin(Vekra::HLE_ORIGIN_RECORDER);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&stopped);
  // Each accepted position adds 0.2: the first gave 0.2, the held-off one nothing, and the stop
  // brings the sum to 0.4.
  EXPECT_FLOAT_EQ(ControllerShared.pendingFullRateTime, 0.4f);
  Pump();
  EXPECT_EQ(Seen.size(), 2u);  // the held-off position still cancels the tooltip; the stop does not
}

TEST_F(QuadMovementTest, ListenerAnswersTheRequestBoard) {
  Vekra::CHLRequestResult* board = Vekra::CHLRequestResult::GetInstance();
  Vekra::CHLEvent maxSpeed(Vekra::HLE_Int_Request_MaxSpeed);
  // Requests are answered during the dispatch, so the board can be read on the next line without
  // running the queue.
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&maxSpeed);
  EXPECT_FLOAT_EQ(board->GetMaxSpeed(), 1.5f);
  Vekra::CHLEvent taxi(Vekra::HLE_Int_Request_MaxTaxiSpeed);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&taxi);
  EXPECT_FLOAT_EQ(board->GetMaxTaxiSpeed(), 2.0f);
  Vekra::CHLEvent height(Vekra::HLE_Int_Request_DefHeight);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&height);
  EXPECT_FLOAT_EQ(board->GetDefHeight(), 0.32f);

  // City start position: the current city answers, another leaves the board as it was.
  vektest::TestControllerHost().currentCityId = [] { return 12; };
  vektest::TestQuadMoveHost().startQuadId = [] { return 7; };
  // Puts recognisable values on the board, so the request for city 13 can be seen to change
  // nothing.
  board->SetCityStartPos(CVector3(9, 9, 9), CVector3(8, 8, 8), 99);
  Vekra::CHLEvent other(Vekra::HLE_Int_Request_CityStartPos);
  other.SetParamInt(L"CityId", 13);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&other);
  CVector3 pos, look;
  std::int32_t city = 0;
  board->GetCityStartPos(&pos, &look, &city);
  EXPECT_EQ(city, 99);
  EXPECT_EQ(pos, CVector3(9, 9, 9));
  Vekra::CHLEvent own(Vekra::HLE_Int_Request_CityStartPos);
  own.SetParamInt(L"CityId", 12);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&own);
  board->GetCityStartPos(&pos, &look, &city);
  EXPECT_EQ(city, 12);
  // The start lies 0.26 before the quad at z = 4.74, and the look-at point one unit further on at
  // z = 3.74.
  EXPECT_NEAR(pos.z, 5.0f - 0.26f, 1e-5);  // in front of quad 7, looking away from it
  EXPECT_NEAR(look.z, 5.0f - 1.26f, 1e-5);

  // The visibility test answers the segment test.
  vektest::TestControllerHost().isSegmentFree = [](const CVector3&, const CVector3& to) { return to.x < 5.0f; };
  Vekra::CHLVisibilityTestEvent vis;
  // The target's x of 6 is not below 5, so the segment test answers no. visible starts as true and
  // has to be overwritten.
  vis.SetParamFloat(L"TrgPosX", 6.0f);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&vis);
  CVector3 src, trg;
  bool visible = true;
  board->GetVisibilityTest(&src, &trg, &visible);
  EXPECT_FALSE(visible);
  EXPECT_FLOAT_EQ(trg.x, 6.0f);
}

TEST_F(QuadMovementTest, ListenerHighlightModalAndTimer) {
  // Starts as some other quad, so both the change to quad 7 and the later change to null can be
  // seen.
  CCityQuad* highlighted = Record(5);
  int state = -1;
  vektest::TestControllerHost().highlightQuad = [&](CCityQuad* quad, int uiState) {
    highlighted = quad;
    state = uiState;
  };
  Vekra::CHLEvent highlight(Vekra::HLE_HighlightQuad);
  highlight.SetParamInt(L"QuadId", 7);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&highlight);
  EXPECT_EQ(highlighted, Record(1));
  // The event carries no UIState, and the listener then uses 2.
  EXPECT_EQ(state, 2);
  Vekra::CHLEvent off(Vekra::HLE_HighlightQuad);
  // Id 0 stands for no quad. It is passed on as a null pointer, which takes the highlight away.
  off.SetParamInt(L"QuadId", 0);
  off.SetParamInt(L"UIState", 1);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&off);
  EXPECT_EQ(highlighted, nullptr);
  EXPECT_EQ(state, 1);

  controller->SetInactivityStart(1234);
  Vekra::CHLEvent modalOn(Vekra::HLE_Int_InModalDialogOn);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&modalOn);
  EXPECT_TRUE(controller->IsModalDialogOpen());
  EXPECT_EQ(controller->GetInactivityStart(), 0);
  // Opening the dialog sets the inactivity start to 0. A value of 55 set afterwards survives the
  // repeated event, so the change happens only on the way from closed to open.
  controller->SetInactivityStart(55);  // a second "on" changes nothing
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&modalOn);
  EXPECT_EQ(controller->GetInactivityStart(), 55);
  Vekra::CHLEvent modalOff(Vekra::HLE_Int_InModalDialogOff);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&modalOff);
  EXPECT_FALSE(controller->IsModalDialogOpen());

  EXPECT_FALSE(controller->IsPositionTimerSignalled());
  Vekra::CHLEvent timer(Vekra::HLE_Int_Timer_UserPosition);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&timer);
  EXPECT_TRUE(controller->IsPositionTimerSignalled());
}

TEST_F(QuadMovementTest, SignalsCarryTheViewpointAndTheAction) {
  // With these arguments the stop is posted: Seen stays empty until Pump. The click during a ride
  // needs the dispatched form instead.
  controller->DoHLSignalStopTaxi(true, false);
  EXPECT_TRUE(Seen.empty());
  Pump();
  ASSERT_EQ(SeenIds(), std::vector<std::int32_t>{Vekra::HLE_StopTaxi});
  Vekra::CHLStopTaxiEvent stop(Seen[0]);
  CVector3 pos, look;
  std::int64_t eta = -1;
  EXPECT_TRUE(stop.GetPosLookAtETA(&pos, &look, &eta));
  EXPECT_EQ(pos, CVector3(0.0f, 0.32f, 0.0f));
  EXPECT_EQ(eta, 0);
  bool pauseOnly = false;
  stop.GetPauseOnly(&pauseOnly);
  EXPECT_TRUE(pauseOnly);

  Seen.clear();
  controller->DoHLSignalReturnFromWebview(0, CString(L"http://example.test/"));
  // Posted; the controller's own listener also hears it when pumped.
  Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&CMainController::OnHLEvent);
  Pump();
  ASSERT_EQ(SeenIds(), std::vector<std::int32_t>{Vekra::HLE_ReturnFromWebView});
  Vekra::CHLReturnFromWebviewEvent back(Seen[0]);
  std::int32_t action = -1;
  bool useDefault = true;
  CString url;
  EXPECT_TRUE(back.GetAction(&action));
  back.GetUseDefault(&useDefault);
  back.GetLastUrl(&url);
  EXPECT_EQ(action, 0);
  EXPECT_FALSE(useDefault);
  EXPECT_EQ(std::wstring(url.GetString()), L"http://example.test/");
  // Registers the listener again after the removal above, so the controller hears events as it did
  // at the start of the test.
  CMainController::RegisterHLListener();
}

// ---- the action key and the web view ----

TEST_F(QuadMovementTest, ActionKeyAtAPageQuadOpensItAsAnActionKeyEntry) {
  StandAtQuad7();
  controller->DoActionOnActionKey();
  ASSERT_EQ(SeenIds(), std::vector<std::int32_t>{Vekra::HLE_Int_GoToFocusQuad});
  bool useQA = true;
  Vekra::CHLGotoFocusQuad go;
  ASSERT_TRUE(go.CopyFrom(&Seen[0]));
  go.GetUseQA(&useQA);
  EXPECT_FALSE(useQA);
  EXPECT_EQ(StatsActionKind, 3);
  EXPECT_EQ(ClickStats.lastSelectionInput, 1);
  EXPECT_TRUE(ControllerShared.actionKeyUsed);

  // Not the 3D view: nothing opens.
  Seen.clear();
  // View type 2 is not the 3D view, so the key finds the user at the quad and still opens nothing.
  vektest::TestQuadMoveHost().viewType = [] { return 2; };
  controller->DoActionOnActionKey();
  EXPECT_TRUE(Seen.empty());
  // During a load nothing at all.
  vektest::TestQuadMoveHost().viewType = nullptr;
  vektest::TestQuadMoveHost().loadInProgress = [] { return true; };
  // Cleared so that the check below can tell whether the key was handled. During a load the call
  // must return before it marks the key as used.
  ControllerShared.actionKeyUsed = false;
  controller->DoActionOnActionKey();
  EXPECT_TRUE(Seen.empty());
  EXPECT_FALSE(ControllerShared.actionKeyUsed);
}

TEST_F(QuadMovementTest, ActionKeyAwayFromTheFocusCarriesTheUserThere) {
  FocusQuad = Record(1);
  // The focus is chosen but not reached: without a matching previous focus the key starts the
  // glide instead of opening the page.
  PreviousFocusQuad = nullptr;
  controller->DoActionOnActionKey();
  EXPECT_TRUE(Seen.empty());
  EXPECT_EQ(PreviousFocusQuad, Record(1));
  EXPECT_TRUE(RideFlags.rideStats);
  EXPECT_EQ(ClickStats.lastSelectionInput, 1);
  EXPECT_TRUE(RideFlags.finalApproach);
  EXPECT_GT(camera().m_moveDuration, 0.0f);
}

TEST(ShoppingAddress, TheCookieCannotAddQueryKeys) {
  const CString page(L"http://shop.test/shopping-notused");
  struct Case {
    const wchar_t* cookie;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"a&b", L"http://shop.test/shopping-notused?QuadId=7&Cookie=a%26b"},
      {L"NoCookie", L"http://shop.test/shopping-notused?QuadId=7&Cookie=NoCookie"},
      {L"x%26y=1", L"http://shop.test/shopping-notused?QuadId=7&Cookie=x%26y=1"},  // already encoded
      {L"a#b+c", L"http://shop.test/shopping-notused?QuadId=7&Cookie=a%23b%2Bc"},
      {L"\u00e9\u20ac", L"http://shop.test/shopping-notused?QuadId=7&Cookie=%C3%A9%E2%82%AC"},
      {L"\n", L"http://shop.test/shopping-notused?QuadId=7&Cookie=%0A"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::wstring(ShoppingPageAddress(page, 7, CString(c.cookie)).GetString()), c.expected) << c.cookie;
}

// Back from the web view the focus quad's page is made again only when the quad asks for it.
TEST_F(QuadMovementTest, TheReturnRefreshesOnlyAFocusQuadMarkedForIt) {
  std::vector<CCityQuad*> regenerated;
  vektest::TestQuadMoveHost().regeneratePage = [&](CCityQuad* quad) { regenerated.push_back(quad); };
  FocusQuad = Record(1);
  EXPECT_FALSE(controller->DoRefreshFocusQuadIfFlagged());
  EXPECT_TRUE(regenerated.empty());
  // The flag comes from the quad's info, which the host reads anew at each call, so setting it
  // here is enough for the next refresh.
  quad7.refreshOnReturn = true;
  EXPECT_TRUE(controller->DoRefreshFocusQuadIfFlagged());
  ASSERT_EQ(regenerated.size(), 1u);
  EXPECT_EQ(regenerated[0], Record(1));
  FocusQuad = nullptr;
  EXPECT_FALSE(controller->DoRefreshFocusQuadIfFlagged()) << "no focus quad";
  EXPECT_EQ(regenerated.size(), 1u);
}

TEST_F(QuadMovementTest, ShowWebViewHandsTheBridgeTheAddress) {
  std::vector<std::wstring> shown;
  vektest::TestQuadMoveHost().bridgeRunning = [] { return true; };
  vektest::TestQuadMoveHost().showWebBrowser = [&](const CString& address, const RECT&) {
    shown.emplace_back(address.GetString());
    return true;
  };
  EXPECT_FALSE(controller->DoShowWebView());  // nothing pending
  WebViewOpenPending = true;
  WebViewTargetUrl = L"http://example.test/page";
  EXPECT_TRUE(controller->DoShowWebView());
  EXPECT_FALSE(WebViewOpenPending);
  // A successful call uses up the pending flag, so it must be set again before each further
  // attempt.
  WebViewOpenPending = true;
  ShoppingMode = 1;
  WebViewQuadId = 7;
  ShoppingCookie = L"a&b";
  EXPECT_TRUE(controller->DoShowWebView());
  WebViewOpenPending = true;
  // Asks for the shopping page to be kept as it is. The bridge then gets an empty address instead
  // of a new one, and the flag is cleared after this one use.
  WebViewKeepShoppingPage = true;
  EXPECT_TRUE(controller->DoShowWebView());
  EXPECT_FALSE(WebViewKeepShoppingPage);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], L"http://example.test/page");
  EXPECT_NE(shown[1].find(L"/shopping-notused?QuadId=7&Cookie=a%26b"), std::wstring::npos);
  EXPECT_EQ(shown[1].rfind(L"http://", 0), 0u);
  EXPECT_EQ(shown[2], L"");

  // Without the bridge: StopLoading and false.
  int stops = 0;
  vektest::TestQuadMoveHost().bridgeRunning = [] { return false; };
  vektest::TestQuadMoveHost().postStopLoading = [&] { ++stops; };
  // The request is pending again, so the call fails because the bridge is not running and not
  // because there is nothing to show.
  WebViewOpenPending = true;
  EXPECT_FALSE(controller->DoShowWebView());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(shown.size(), 3u);
  // These values belong to the process and not to the controller, so they are put back for the
  // tests that follow.
  ShoppingMode = 0;
  ShoppingCookie.Empty();
  WebViewTargetUrl.Empty();
  WebViewQuadId = 0;
}

}  // namespace quad_movement_test
