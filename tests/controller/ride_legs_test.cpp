#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdio>
#include <sstream>

#include <boost/make_shared.hpp>

#include "city/city3d.h"
#include "city/world.h"
#include "app/main_view_2d.h"
#include "city/city.h"
#include "controller/focus_detection.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/ride_legs.h"
#include "engine/particles.h"
#include "city/skin_table.h"
#include "city/thumbnail.h"
#include "core/settings.h"
#include "engine/camera.h"
#include "engine/entity_object.h"
#include "engine/d3d_app.h"
#include "engine/entity_object.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "platform/ui/answerer.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/ride_leg_test_host.h"
#include "tests/controller/quad_move_test_host.h"

namespace {

// Windows 1 (0,0,0), 2 (1,0,0), 3 (1.15,0,0), 4 (3,0,0); links 1-2 and 3-2 (written from 3's end)
// and 3-4; none between 2 and 4.
CPathLinkEnds LinkOf(int a, int b) {
  CPathLinkEnds link;
  const auto is = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
  if (is(1, 2)) {
    link.firstWindow = 1;
    link.firstVector = CVector3(0.2f, 0.0f, 0.5f);
    link.secondVector = CVector3(-0.3f, 0.0f, 0.4f);
  } else if (is(2, 3)) {
    link.firstWindow = 3;
  } else if (is(3, 4)) {
    link.firstWindow = 3;
    link.firstVector = CVector3(0.5f, 0.0f, 0.0f);
    link.secondVector = CVector3(-0.5f, 0.0f, 0.0f);
  } else {
    link.firstWindow = -1;
  }
  return link;
}

bool FindLink(int a, int b, CPathLinkEnds* link) {
  *link = LinkOf(a, b);
  return link->firstWindow != -1;
}

const std::vector<CVector3> kPoints = {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(1.15f, 0, 0), CVector3(3, 0, 0)};
const std::vector<int> kWindows = {1, 2, 3, 4};

std::uint32_t SkinFlagsOf(int id) {
  CSkinInfo* skin = nullptr;
  return FindLoadedCityItem(id, skin) ? skin->flags : 0xFFFFFFFFu;
}

bool Finite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class RideLegsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    // The instance the links reach through GetInstance.
    CMainController::DestroyInstance();
    controller = CMainController::GetInstance();
    CVekSettings::GetInstance()->SetValue(VS_TaxiMoveSpeed, 2.0f);
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
    CFrameRate::GetInstance()->SetActiveTime(0.0f);
    camera().Reset();
    camera().m_flags = 0;
    controller->GetViewpoint().SetEyeAndTarget(CVector3(0, 0.32f, -1), CVector3(0, 0.32f, 0));
    controller->GetViewpoint().ApplyToCamera(camera(), false);
    vektest::TestRideLegHost().findPathLink = FindLink;
  }
  void TearDown() override {
    CMainController::DestroyInstance();
    C3DWorld::DestroyInstance();  // the camera's glide must not carry into later tests
    FocusLinks = CFocusLinks{};
    vektest::TestQuadMoveHost().Reset();  // its approach link reaches this test's city
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    ResetControllerProcessState();
  }
  static C3DCamera& camera() { return C3DWorld::GetInstance()->GetCamera(); }
  static CCityQuad* Record(int n) {
    static CCityQuad storage[4];
    return &storage[n];
  }
  CMainController* controller = nullptr;
};

TEST(TaxiLegsTest, SampleCountTruncatesAndShortLegsHaveNone) {
  EXPECT_EQ(TaxiLegSampleCount(1.0f), 6);
  EXPECT_EQ(TaxiLegSampleCount(1.15f - 1.0f), 0);  // a leg of 0.15 as the path gives it
  EXPECT_EQ(TaxiLegSampleCount(0.29f), 1);
}

// The sampled points of a leg against python3's own evaluation of the cubic curve.
TEST(TaxiLegsTest, CurvePointsMatchAnIndependentEvaluation) {
  CTaxiLegs legs;
  int emitted = 0;
  ASSERT_TRUE(legs.Build(kPoints, kWindows, 2, FindLink, 2.0f, [&](const CBezierPath&) { ++emitted; }));
  EXPECT_EQ(emitted, 1);
  const CTaxiLeg* leg = legs.Leg(0);
  ASSERT_NE(leg, nullptr);
  ASSERT_EQ(leg->curve.count, 6);
  ASSERT_EQ(leg->curve.points.size(), 7u);
  const char* script =
      "python3 -c \""
      "A=(0,0,0);B=(1,0,0);C1=(0.2,0,0.5);C2=(0.7,0,0.4)\n"
      "for k in range(7):\n"
      " t=k/6;u=1-t\n"
      " print(*[u**3*A[i]+3*t*u*u*C1[i]+3*t*t*u*C2[i]+t**3*B[i] for i in range(3)])\"";
  FILE* pipe = popen(script, "r");
  ASSERT_NE(pipe, nullptr);
  float total = 0.0f;
  for (std::size_t k = 0; k < 7; ++k) {
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(std::fscanf(pipe, "%lf %lf %lf", &x, &y, &z), 3);
    EXPECT_NEAR(leg->curve.points[k].x, x, 1e-5);
    EXPECT_NEAR(leg->curve.points[k].y, y, 1e-5);
    EXPECT_NEAR(leg->curve.points[k].z, z, 1e-5);
    if (k > 0) total += GetDistance(leg->curve.points[k], leg->curve.points[k - 1]);
  }
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_NEAR(leg->duration, total / 2.0f, 1e-6);
}

TEST(TaxiLegsTest, AShortLegIsItsStartPointAndIsPassedOver) {
  CTaxiLegs legs;
  ASSERT_TRUE(legs.Build(kPoints, kWindows, 3, FindLink, 2.0f, {}));
  const CTaxiLeg* shortLeg = legs.Leg(1);  // 1 to 1.15, written from window 3's end
  ASSERT_NE(shortLeg, nullptr);
  EXPECT_EQ(shortLeg->curve.count, 0);
  ASSERT_EQ(shortLeg->curve.points.size(), 1u);
  EXPECT_FLOAT_EQ(shortLeg->curve.points[0].x, 1.0f);
  EXPECT_EQ(shortLeg->duration, 0.0f);
  const CVector3 point = TaxiLegPoint(*shortLeg, 0.0f);
  EXPECT_TRUE(Finite(point));
  int index = -1;
  float remainder = -1;
  EXPECT_FALSE(legs.Locate(legs.Leg(0)->duration, &index, &remainder));  // the short leg is no place to stop
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(legs.Locate(legs.Leg(0)->duration * 0.5f, &index, &remainder));
  EXPECT_EQ(index, 0);
}

TEST(TaxiLegsTest, ReversedLinkSwapsItsVectorsAndAMissingLinkClears) {
  CTaxiLegs legs;
  const std::vector<CVector3> points = {CVector3(3, 0, 0), CVector3(1.15f, 0, 0)};
  ASSERT_TRUE(legs.Build(points, {4, 3}, 2, FindLink, 2.0f, {}));
  // From 4 to 3 on a link written from 3: the first control is 4's end + the second vector.
  EXPECT_FLOAT_EQ(legs.Leg(0)->curve.control1.x, 2.5f);
  EXPECT_FLOAT_EQ(legs.Leg(0)->curve.control2.x, 1.65f);
  EXPECT_FALSE(legs.Build({CVector3(1, 0, 0), CVector3(3, 0, 0)}, {2, 4}, 2, FindLink, 2.0f, {}));
  EXPECT_EQ(legs.Count(), 0);
}

TEST(TaxiLegsTest, NearestWindowTieGoesToTheOneNearerTheEye) {
  // A quad in the plane z = 0 from x 0 to 1; its reference point lies at (0.5, 1, ±0.5).
  const CVector3 reference = QuadWindowReference(CVector3(0, 1, 0), CVector3(1, 1, 0), CVector3(0, 0, 0));
  EXPECT_FLOAT_EQ(reference.x, 0.5f);
  EXPECT_FLOAT_EQ(reference.y, 1.0f);
  EXPECT_FLOAT_EQ(std::fabs(reference.z), 0.5f);
  const std::vector<CWindowPlace> windows = {{5, reference + CVector3(1, 0, 0)}, {6, reference + CVector3(-1, 0, 0)},
                                             {7, reference + CVector3(0, 0, 3)}};
  int id = 0;
  ASSERT_TRUE(ChooseNearestWindow(windows, reference, CVector3(-5, 0, 0), &id));
  EXPECT_EQ(id, 6);
  ASSERT_TRUE(ChooseNearestWindow(windows, reference, CVector3(5, 0, 0), &id));
  EXPECT_EQ(id, 5);
  EXPECT_FALSE(ChooseNearestWindow({}, reference, CVector3(), &id));
}

TEST_F(RideLegsTest, OneNodeBuildsNoLegAndAMissingLinkShowsTheBox) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  EXPECT_TRUE(controller->BuildTaxiLegs(kPoints, kWindows, 1));
  EXPECT_EQ(controller->GetTaxiLegs().Count(), 0);
  EXPECT_TRUE(answerer->Boxes().empty());
  EXPECT_FALSE(controller->BuildTaxiLegs({CVector3(1, 0, 0), CVector3(3, 0, 0)}, {2, 4}, 2));
  const auto boxes = answerer->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].box.text.Find(L"( 0.6181 )"), -1) << boxes[0].box.text.GetString();
}

// A ride of three legs (the middle one of no length) to a quad: the turn onto the first leg, the
// travel at the taxi speed, the arrival, the glide to the quad and the end of the ride.
TEST_F(RideLegsTest, ARideRunsItsStatesToTheQuadAndEnds) {
  std::vector<CCityQuad*> history;
  int ended = 0;
  vektest::TestRideLegHost().addToHistory = [&](CCityQuad* quad) { history.push_back(quad); };
  int kind = 0;
  vektest::TestQuadMoveHost().quadInfo = [&](CCityQuad*, CMoveQuadInfo& info) {
    info.kind = kind;
    info.id = 9;
    info.url = L"http://nine/";
    return true;
  };
  std::vector<bool> approachTargets;
  vektest::TestQuadMoveHost().setApproachTarget = [&](const CVector3* point) { approachTargets.push_back(point != nullptr); };
  std::vector<CCityQuad*> taxiEnds;
  vektest::TestQuadMoveHost().recordTaxiEnd = [&](CCityQuad* quad) { taxiEnds.push_back(quad); };
  vektest::TestControllerHost().quadPlacement = [](const CCityQuad*, CQuadPlacement& out) {
    out.corner2 = CVector3(3.5f, 0, 1);
    out.corner3 = CVector3(2.5f, 1, 1);
    out.facing = CVector3(0, 0, -1);
    return true;
  };

  for (int k : {0, 1, 3}) {
    SCOPED_TRACE(k);
    kind = k;
    history.clear();
    controller->GetViewpoint().SetEyeAndTarget(CVector3(0, 0.32f, -1), CVector3(0, 0.32f, 0));
    controller->GetViewpoint().ApplyToCamera(camera(), false);
    ASSERT_TRUE(controller->BuildTaxiLegs(kPoints, kWindows, 4));
    EXPECT_EQ(controller->GetRideSegmentCount(), 4);
    controller->SetPendingTargetQuad(9);
    controller->SetMoveTargetQuad(Record(0));
    TaxiRideActive = true;
    RideFlags.userRide = true;
    TaxiState = 0;
    controller->DoTaxiStep(0.0f);
    EXPECT_EQ(TaxiState, 1);
    EXPECT_EQ(controller->GetRouteSegmentShown(), 34463);
    // From (0, 0.32, -1) onto the first point: 1 unit at 2 units a second.
    EXPECT_NEAR(controller->GetTaxiTurnDuration(), std::sqrt(1.0f + 0.32f * 0.32f) / 2.0f, 1e-3);
    camera().Animate(nullptr, 1000.0f);
    controller->DoTaxiStep(controller->GetTaxiTurnDuration());
    EXPECT_EQ(TaxiState, 2);

    const float first = controller->GetTaxiLegs().Leg(0)->duration;
    const float last = controller->GetTaxiLegs().Leg(2)->duration;
    controller->DoTaxiStep(first * 0.5f);
    EXPECT_EQ(TaxiState, 2);
    EXPECT_EQ(controller->GetRouteSegmentShown(), 0);
    const CVector3 middle = TaxiLegPoint(*controller->GetTaxiLegs().Leg(0), 0.5f);
    EXPECT_NEAR(controller->GetViewpoint().GetEye().x, middle.x, 1e-4);
    EXPECT_NEAR(controller->GetViewpoint().GetEye().z, middle.z, 1e-4);
    EXPECT_FLOAT_EQ(controller->GetViewpoint().GetEye().y, ViewDistances.eyeHeight);
    controller->DoTaxiStep(first * 0.5f + last * 0.5f);  // past the leg of no length
    EXPECT_EQ(controller->GetRouteSegmentShown(), 2);
    EXPECT_TRUE(Finite(controller->GetViewpoint().GetEye()));
    controller->DoTaxiStep(last);
    EXPECT_EQ(TaxiState, 3);

    controller->GetViewpoint().moved = true;
    controller->DoTaxiStep(0.02f);  // the glide to the quad's front starts
    EXPECT_EQ(FocusQuad, Record(0));
    EXPECT_EQ(controller->GetMoveTargetQuad(), nullptr);
    EXPECT_EQ(controller->GetRideEndQuad(), Record(0));
    EXPECT_EQ(TaxiState, 3);
    // The quad's page is the current page, and the city no longer looks toward the quad.
    EXPECT_EQ(controller->GetCurrentPage().quadId, 9);
    EXPECT_EQ(approachTargets, std::vector<bool>{false});
    approachTargets.clear();
    EXPECT_GT(CFrameRate::GetInstance()->GetActiveTime(), 0.0f);
    CFrameRate::GetInstance()->SetActiveTime(0.0f);
    RouteEndedRequest = false;
    controller->DoTaxiStep(0.02f);
    EXPECT_EQ(TaxiState, 5);
    ended += RouteEndedRequest ? 1 : 0;  // the view hears the ride ended
    EXPECT_FALSE(TaxiRideActive);
    EXPECT_FALSE(RideFlags.userRide);
    EXPECT_EQ(ClickStats.rideStopReason, 100);
    EXPECT_EQ(PreviousFocusQuad, Record(0));
    EXPECT_EQ(history.size(), k == 0 ? 1u : 0u);
  }
  EXPECT_EQ(ended, 3);
  EXPECT_EQ(taxiEnds.size(), 3u);
  RouteEndedRequest = false;
}

TEST_F(RideLegsTest, ARideToAPointEndsWithTheGlideToIt) {
  ASSERT_TRUE(controller->BuildTaxiLegs(kPoints, kWindows, 2));
  controller->SetPendingTargetPosition(CVector3(2, 0.32f, 1), CVector3(2, 0.32f, 2));
  ASSERT_EQ(controller->GetPendingTargetKind(), 1);
  TaxiRideActive = true;
  TaxiState = 2;
  controller->DoTaxiStep(100.0f);
  EXPECT_EQ(TaxiState, 4);
  controller->DoTaxiStep(0.02f);
  EXPECT_EQ(controller->GetPendingTargetKind(), 2);
  EXPECT_GT(CFrameRate::GetInstance()->GetActiveTime(), 0.0f);
  EXPECT_EQ(TaxiState, 4);
  CFrameRate::GetInstance()->SetActiveTime(0.0f);
  controller->DoTaxiStep(0.02f);
  EXPECT_EQ(TaxiState, 5);
  EXPECT_FALSE(TaxiRideActive);
  EXPECT_TRUE(RouteEndedRequest);
  RouteEndedRequest = false;
}

// The map draws the ride as its legs' curves: each from its window, through the link's two
// tangent ends (a link written from the far window swaps them), to the next window.
TEST_F(RideLegsTest, TheRouteForTheMapIsEachLegsCurve) {
  EXPECT_TRUE(controller->GetRouteSegments().empty());
  ASSERT_TRUE(controller->BuildTaxiLegs(kPoints, kWindows, 4));
  const float expected[3][4][2] = {{{0, 0}, {0.2f, 0.5f}, {0.7f, 0.4f}, {1, 0}},
                                   {{1, 0}, {1, 0}, {1.15f, 0}, {1.15f, 0}},
                                   {{1.15f, 0}, {1.65f, 0}, {2.5f, 0}, {3, 0}}};
  const auto route = controller->GetRouteSegments();
  ASSERT_EQ(route.size(), 3u);
  for (int leg = 0; leg < 3; ++leg) {
    for (int point = 0; point < 4; ++point) {
      SCOPED_TRACE(testing::Message() << "leg " << leg << " point " << point);
      EXPECT_NEAR(route[leg][point].x, expected[leg][point][0], 1e-5);
      EXPECT_NEAR(route[leg][point].z, expected[leg][point][1], 1e-5);
    }
  }
  controller->ClearTaxiLegs();
  EXPECT_TRUE(controller->GetRouteSegments().empty());
}

// The links read the city's own path graph: nodes, their links to quads and the connections.
TEST_F(RideLegsTest, InstalledLinksReadTheCitysPathGraph) {
  C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
  CCityQuad* quad = city.GetOrCreateQuad(9);
  quad->quadId = 9;
  quad->topLeft = CVector3(0, 1, 0);
  quad->topRight = CVector3(1, 1, 0);
  quad->bottomLeft = CVector3(0, 0, 0);
  for (const auto& [id, x, z] : {std::tuple{1, -0.5f, 0.5f}, {2, 1.5f, 0.5f}, {3, 0.5f, 3.0f}}) {
    city.AddPathNode(id);
    city.SetPathNodePosition(x, z);
  }
  city.AddPathNodeLink(1, 9);
  city.AddPathNodeLink(2, 9);
  city.AddPathNodeLink(3, 4);
  CPathConnection connection;
  connection.startId = 3;
  connection.endId = 1;
  connection.x1 = 0.25f;
  connection.z2 = -0.5f;
  city.AddPathConnection(connection);
  vektest::RideLegTestHost& host = vektest::TestRideLegHost();
  host.city = [&] { return &city; };
  host.findPathLink = nullptr;

  int window = 0;
  controller->GetViewpoint().SetEyeAndTarget(CVector3(-3, 0.32f, 0.5f), CVector3(-3, 0.32f, 1.5f));
  ASSERT_TRUE(controller->FindNearestWindow(&window, 9));
  EXPECT_EQ(window, 1);  // 1 and 2 lie as far from the quad's front: the eye decides
  ASSERT_TRUE(controller::QuadMoveOwn::FindNearestWindow(quad, CVector3(3, 0, 0.5f), &window));
  EXPECT_EQ(window, 2);
  EXPECT_FALSE(controller->FindNearestWindow(&window, 4));  // no such quad in the city
  EXPECT_TRUE(controller->IsWindowOfQuad(9, 2));
  EXPECT_FALSE(controller->IsWindowOfQuad(9, 3));
  EXPECT_TRUE(controller::QuadMoveOwn::IsWindowOfQuad(3, 4));

  CPathLinkEnds link;
  ASSERT_TRUE(host.FindPathLink(1, 3, &link));
  EXPECT_EQ(link.firstWindow, 3);
  EXPECT_FLOAT_EQ(link.firstVector.x, 0.25f);
  EXPECT_FLOAT_EQ(link.secondVector.z, -0.5f);
  EXPECT_FALSE(host.FindPathLink(1, 2, &link));
  ASSERT_TRUE(controller::QuadMoveOwn::BuildTaxiLegs({CVector3(-0.5f, 0, 0.5f), CVector3(0.5f, 0, 3)}, {1, 3}, 2));
  CVector3 first;
  ASSERT_TRUE(RideFirstLegPoint(first));
  EXPECT_FLOAT_EQ(first.x, -0.5f);

  // The path from window 1 to 3 over their connection, goal first; 2 is not connected; a path
  // from a window to itself is refused with the city-data box.
  std::vector<CVector3> points;
  std::vector<int> windows;
  ASSERT_TRUE(controller::QuadMoveOwn::FindPath(&city, 1, 3, &points, &windows));
  EXPECT_EQ(windows, (std::vector<int>{3, 1}));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_FLOAT_EQ(points[0].z, 3.0f);
  EXPECT_FALSE(controller::QuadMoveOwn::FindPath(&city, 1, 2, &points, &windows));
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  EXPECT_FALSE(controller::QuadMoveOwn::FindPath(&city, 3, 3, &points, &windows));
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_NE(answerer->Boxes()[0].box.text.Find(L"( 0.5796 )"), -1) << answerer->Boxes()[0].box.text.GetString();
}

// The next place is read into the same city over the same quad ids: the way from an octree
// object back to its quad follows the new objects, also when their number is what it was.
TEST_F(RideLegsTest, QuadOfObjectFollowsTheObjectsOfTheNextPlace) {
  C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
  for (int id : {1, 2, 3}) city.GetOrCreateQuad(id)->quadId = id;
  InstallRideLegLinks([&] { return &city; });
  std::vector<boost::shared_ptr<C3DObject>> first;
  for (int id : {1, 2, 3}) {
    first.push_back(boost::make_shared<C3DObject>());
    city.SetQuadObject(id, first.back());
  }
  ASSERT_EQ(FocusLinks.quadOfObject(first[1].get()), city.FindQuad(2));

  // The harbour's quads give way to the hilltop's, fewer of them, with the same first ids.
  city.ClearQuadObjects();
  std::vector<boost::shared_ptr<C3DObject>> next;
  for (int id : {1, 2}) {
    next.push_back(boost::make_shared<C3DObject>());
    city.SetQuadObject(id, next.back());
  }
  EXPECT_EQ(FocusLinks.quadOfObject(next[1].get()), city.FindQuad(2));
  EXPECT_EQ(FocusLinks.quadOfObject(first[2].get()), nullptr);

  // A quad rebuilt in place (same count of objects) is found by its new object.
  auto rebuilt = boost::make_shared<C3DObject>();
  city.SetQuadObject(1, rebuilt);
  EXPECT_EQ(FocusLinks.quadOfObject(rebuilt.get()), city.FindQuad(1));
}

// Each piece of a leg gets (length / spacing) + 1 particles on the ground, its start included:
// 1.0 gives 5, 0.5 gives 3, a piece of no length 1; built legs emit through the host, once a leg.
// A place rebuilt on the same city (a room on its template city) has new quad objects, as many as
// before: the focus finds their quads, not those of the objects that went.
TEST_F(RideLegsTest, TheFocusFindsTheQuadsOfARebuiltPlace) {
  C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
  for (int id : {4, 5}) city.GetOrCreateQuad(id)->quadId = id;
  InstallRideLegLinks([&] { return &city; });
  auto first = boost::make_shared<C3DObject>(), second = boost::make_shared<C3DObject>();
  city.SetQuadObject(4, first);
  city.SetQuadObject(5, second);
  ASSERT_NE(FocusLinks.quadOfObject(first.get()), nullptr);
  EXPECT_EQ(FocusLinks.quadOfObject(first.get())->quadId, 4);

  auto rebuilt = boost::make_shared<C3DObject>(), swapped = boost::make_shared<C3DObject>();
  city.SetQuadObject(4, rebuilt);
  city.SetQuadObject(5, swapped);
  ASSERT_NE(FocusLinks.quadOfObject(rebuilt.get()), nullptr);
  EXPECT_EQ(FocusLinks.quadOfObject(rebuilt.get())->quadId, 4);
  EXPECT_EQ(FocusLinks.quadOfObject(first.get()), nullptr);
  // The same objects on other quads.
  city.SetQuadObject(4, swapped);
  city.SetQuadObject(5, rebuilt);
  EXPECT_EQ(FocusLinks.quadOfObject(rebuilt.get())->quadId, 5);
}

TEST_F(RideLegsTest, RouteParticlesFollowEachPieceOfTheLeg) {
  controller->DoResetUserState();
  const auto count = [this] { return controller->GetParticleSystem()->GetParticleCount(); };
  CBezierPath leg;
  leg.points = {CVector3(0, 5, 0), CVector3(1, 3, 0), CVector3(1, 3, 0.5f), CVector3(1, 3, 0.5f)};
  controller->DoEmitRouteParticles(leg, 0.05f, 0.24f);
  EXPECT_EQ(count(), 5u + 3u + 1u);
  controller->ClearParticles();
  controller->DoEmitRouteParticles(CBezierPath{}, 0.05f, 0.24f);
  EXPECT_EQ(count(), 0u);

  int emitted = 0;
  vektest::TestRideLegHost().emitRouteParticles = [&emitted](const CBezierPath&, float size, float spacing) {
    EXPECT_FLOAT_EQ(size, 0.05f);
    EXPECT_FLOAT_EQ(spacing, 0.24f);
    ++emitted;
  };
  ASSERT_TRUE(controller->BuildTaxiLegs(kPoints, kWindows, 4));
  EXPECT_EQ(emitted, static_cast<int>(controller->GetTaxiLegs().Count()));
}

// Pages with content and no thumbnail become stale and waiting, their mark cleared; a page with
// a thumbnail or with no content yet is left alone.
TEST_F(RideLegsTest, PagesWithoutThumbnailsAreMarkedStale) {
  CSkinTable& skins = *CSkinTable::GetInstance();
  skins.Clear();
  struct Case {
    int id;
    std::uint32_t flags;
    std::int64_t stamp;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {1, kSkinFlagMarked | kSkinFlagInTexture, 7, kSkinFlagInTexture | kSkinFlagRefresh | kSkinFlagForcedRefresh},
      {2, kSkinFlagMarked | kItemFlagHasThumbnail, 7, kSkinFlagMarked | kItemFlagHasThumbnail},
      {3, kSkinFlagMarked, 0, kSkinFlagMarked},
  };
  for (const Case& c : cases) {
    CSkinInfo& skin = skins.Add(c.id);
    skin.flags = c.flags;
    skin.timestamp = c.stamp;
  }
  controller->DoMarkPageTexturesStale();
  for (const Case& c : cases) EXPECT_EQ(SkinFlagsOf(c.id), c.expected) << c.id;
  skins.Clear();
}

}  // namespace

// The quad the view settles on reaches the statistics with the one before it; a private session
// records nothing.
TEST_F(RideLegsTest, TheSettledQuadViewReachesTheStatistics) {
  InstallRideLegLinks([]() -> C3DCity* { return nullptr; });
  ASSERT_TRUE(FocusLinks.recordView);
  CVekSettings& settings = *CVekSettings::GetInstance();
  const float wasPrivate = settings.GetValue(VS_SessionPrivate);
  StatsState& state = CStatsManager::GetInstance()->State();

  settings.SetValue(VS_SessionPrivate, 0);
  CFocusQuadGeometry view;
  view.id = 7;
  view.secondId = 12;
  view.centre = CVector3(1, 2, 3);
  FocusLinks.recordView(view, 4);
  EXPECT_EQ(state.viewQuadId, 7);
  EXPECT_EQ(state.viewQuadSecondId, 12);
  EXPECT_FLOAT_EQ(state.viewQuadCentreX, 1.0f);
  EXPECT_FLOAT_EQ(state.viewQuadCentreZ, 3.0f);
  EXPECT_EQ(state.viewQuadPreviousId, 4);

  settings.SetValue(VS_SessionPrivate, 1);
  view.id = 8;
  FocusLinks.recordView(view, 7);
  EXPECT_EQ(state.viewQuadId, 7);
  settings.SetValue(VS_SessionPrivate, wasPrivate);
}
