/*
 * Checks how the controller finds the quad the user looks at, times it, and keeps the user off
 * walls and objects. The focus tests put one wall in the world's octree and replace FocusLinks
 * with lambdas, so that the probes are real but the quad's data comes from the fixture. A test
 * places the eye, runs a frame of detection, then reads the focus quad, its times and the
 * corrected eye. The correction functions are also tested directly with small tables of points.
 * The last fixture loads objects through the city's resource manager and needs a Direct3D device.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "city/city_rmi.h"
#include "city/walk_by_objects.h"
#include "city/world.h"
#include "city/city.h"
#include "controller/focus_detection.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "tests/controller/octree_wall.h"
#include "controller/ride_legs.h"
#include "engine/bounding.h"
#include "engine/entity_object.h"
#include "engine/octree.h"
#include "platform/ui/answerer.h"
#include "tests/engine/x_mesh_text.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

// A wall in the plane z = 10 from x 8 to 12 and height 0 to 2, its front toward -z, in a real
// octree; the probes find it through the octree's own segment test.
class FocusDetectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Process-wide state is reset before the controller is made and again after it is destroyed,
    // so neither the previous test nor the next one shares focus, times or distances with this
    // one.
    ResetControllerProcessState();
    FocusLinks = CFocusLinks{};
    // The instance the links reach through GetInstance.
    CMainController::DestroyInstance();
    controller = CMainController::GetInstance();
    InsertOctreeWall(wall);
    // Clearing wallIsQuad makes the same wall a plain item: the octree still finds it, but the
    // lookup gives null.
    FocusLinks.quadOfObject = [this](C3DObject* object) { return object == &wall && wallIsQuad ? Record() : nullptr; };
    FocusLinks.quadGeometry = [](CCityQuad*, CFocusQuadGeometry& out) {
      out.id = 5;
      out.secondId = 55;
      out.centre = CVector3(10, 1, 10);
      out.normal = CVector3(0, 0, -1);
      out.lowerA = CVector3(8, 0, 10);
      out.lowerB = CVector3(12, 0, 10);
      return true;
    };
    // The exchange returns the old flag, so the first call answers true and later calls in the
    // same test answer false.
    FocusLinks.markSeen = [this](CCityQuad*) { return !std::exchange(seen, true); };
    // Keeps the pair of the viewed quad's id and the id before it, so a test can check both the
    // number of views and what preceded them.
    FocusLinks.recordView = [this](const CFocusQuadGeometry& quad, std::int32_t previous) {
      views.emplace_back(quad.id, previous);
    };
  }
  void TearDown() override {
    CMainController::DestroyInstance();
    // The lambdas capture this fixture, so they must be gone from the global links before it is
    // destroyed.
    FocusLinks = CFocusLinks{};
    // The wall is a member of the fixture; the tree is emptied while the wall still exists.
    C3DWorld::GetInstance()->GetOctree().Destroy();
    ResetControllerProcessState();
  }
  // The record serves only as an address to compare: the fixture's lambdas take the geometry from
  // constants and never read the record.
  static CCityQuad* Record() {
    static CCityQuad storage;
    return &storage;
  }
  // The target is the eye plus the direction, so the direction may have any length but zero.
  void Look(const CVector3& eye, const CVector3& direction) {
    controller->GetViewpoint().SetEyeAndTarget(eye, eye + direction);
  }
  const CVector3& Eye() { return controller->GetViewpoint().GetEye(); }

  CMainController* controller = nullptr;
  C3DObject wall;
  bool wallIsQuad = true;
  bool seen = false;
  std::vector<std::pair<std::int32_t, std::int32_t>> views;
};

TEST_F(FocusDetectionTest, TheQuadAheadBecomesTheFocusAndCountsItsTime) {
  Look(CVector3(10, 0.25f, 7), CVector3(0, 0, 1));
  controller->DoDetectFocusQuad(0.1f);
  EXPECT_EQ(FocusQuad, Record());
  EXPECT_EQ(controller->GetFocusQuadId(), 5);
  EXPECT_TRUE(ControllerShared.focusChanged);
  EXPECT_FLOAT_EQ(Eye().z, 7.0f);  // 3 units away: not pushed
  // Lowered by hand, so that a raised flag after the next frame could only come from that frame.
  ControllerShared.focusChanged = false;
  controller->DoDetectFocusQuad(0.2f);
  EXPECT_FALSE(ControllerShared.focusChanged);
  const auto* times = controller->GetQuadFocusTimes(5);
  ASSERT_NE(times, nullptr);
  EXPECT_EQ(times->count, 1);
  // The two frames add up, 0.1 + 0.2 = 0.3, while the count stays 1 because the quad never left
  // the focus.
  EXPECT_NEAR(times->total, 0.3f, 1e-6);
  EXPECT_TRUE(controller->IsStatsFirstView());
  // One view while the quad stays ahead, recorded with no quad before it.
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0], std::make_pair(5, 0));
  EXPECT_EQ(controller->GetStatsFocusId(), 5);

  Look(CVector3(10, 0.25f, 5), CVector3(0, 0, -1));  // turned away, out of every probe's reach
  controller->DoDetectFocusQuad(0.1f);
  EXPECT_EQ(FocusQuad, nullptr);
  EXPECT_EQ(controller->GetFocusQuadId(), 0);
  EXPECT_TRUE(ControllerShared.focusChanged);
  EXPECT_EQ(controller->GetStatsFocusId(), 0);
  Look(CVector3(10, 0.25f, 5), CVector3(0, 0, 1));
  controller->DoDetectFocusQuad(0.1f);
  EXPECT_EQ(controller->GetQuadFocusTimes(5)->count, 2);
  // Coming back starts a second look: the current time restarts and holds only this frame's 0.1,
  // though the count goes on from the first look.
  EXPECT_FLOAT_EQ(controller->GetQuadFocusTimes(5)->current, 0.1f);
  EXPECT_EQ(views.size(), 2u);
}

// Standing still before an unchanged scene, the frames after the one that changed nothing ask
// the octree nothing, yet the focus time goes on; a move of the user, of the scene or of the focus
// quad probes again.
TEST_F(FocusDetectionTest, AUserStandingStillIsProbedAgainOnlyWhenSomethingMoved) {
  int probes = 0;
  // The fixture's lambda is copied first, because the replacement below both counts the call and
  // passes it on to this copy.
  const auto geometry = FocusLinks.quadGeometry;
  FocusLinks.quadGeometry = [&](CCityQuad* quad, CFocusQuadGeometry& out) {
    ++probes;
    return geometry(quad, out);
  };
  // Runs one frame of 0.1 and tells whether the quad's geometry was asked for at least once. Each
  // call therefore also adds to the focus time, which the sums below rely on.
  const auto probedIn = [&](const char* what) {
    SCOPED_TRACE(what);
    const int before = probes;
    controller->DoDetectFocusQuad(0.1f);
    return probes > before;
  };
  Look(CVector3(10, 0.25f, 7), CVector3(0, 0, 1));
  EXPECT_TRUE(probedIn("a new place"));
  EXPECT_TRUE(probedIn("the first frame moved the probe position and the statistics' focus"));
  EXPECT_FALSE(probedIn("nothing changed"));
  EXPECT_FALSE(probedIn("still nothing"));
  EXPECT_EQ(FocusQuad, Record());
  // Four frames of 0.1 have run, and the two that did not probe are counted as well.
  EXPECT_NEAR(controller->GetQuadFocusTimes(5)->total, 0.4f, 1e-6);
  EXPECT_NEAR(controller->GetQuadFocusTimes(5)->current, 0.4f, 1e-6);
  EXPECT_EQ(controller->GetQuadFocusTimes(5)->count, 1);
  EXPECT_EQ(views.size(), 1u);

  wall.SetPosition(D3DXVECTOR3(0, 0, 0));
  EXPECT_TRUE(probedIn("the wall was placed again"));
  FocusQuad = nullptr;
  EXPECT_TRUE(probedIn("someone else cleared the focus quad"));
  EXPECT_EQ(FocusQuad, Record());
  // Over the 3 units to the wall this direction drifts 0.3 sideways and meets it at x = 10.3, well
  // inside 8 to 12.
  Look(CVector3(10, 0.25f, 7), CVector3(0.1f, 0, 1));
  EXPECT_TRUE(probedIn("turned (the same quad ahead, so nothing else changed)"));
  EXPECT_FALSE(probedIn("standing again"));
  Look(CVector3(10, 0.25f, 9.9f), CVector3(0, 0, 1));
  EXPECT_TRUE(probedIn("stepped too close: pushed out"));
  EXPECT_TRUE(probedIn("after the push"));
  EXPECT_FALSE(probedIn("held off the wall"));
  EXPECT_FLOAT_EQ(Eye().z, 10.0f - ViewDistances.keepOff);
  // Eleven frames of 0.1 by now. Neither the cleared focus quad nor the push started a new look.
  EXPECT_NEAR(controller->GetQuadFocusTimes(5)->total, 1.1f, 1e-5);
  EXPECT_EQ(controller->GetQuadFocusTimes(5)->count, 1) << "the same quad ahead throughout";
}

TEST_F(FocusDetectionTest, AUserTooCloseIsPushedOutAndTheDirectionBent) {
  Look(CVector3(10, 0.25f, 9.9f), CVector3(0, 0, 1));
  controller->DoDetectFocusQuad(0.1f);
  EXPECT_FLOAT_EQ(Eye().z, 10.0f - ViewDistances.keepOff);
  EXPECT_FLOAT_EQ(Eye().x, 10.0f);
  // The push also sets the height: the eye came in at 0.25 and leaves at eye height.
  EXPECT_FLOAT_EQ(Eye().y, ViewDistances.eyeHeight);
  // Bent by the normal × 0.075 (not walking): (0, 0, 1 − 0.075) normalised stays (0, 0, 1).
  EXPECT_FLOAT_EQ(controller->GetViewpoint().GetDirection().z, 1.0f);
  // The remembered probe position is the one after the push, not the 9.9 the user had stepped to.
  CVector3 probe = controller->GetLastProbePosition();
  EXPECT_FLOAT_EQ(probe.z, Eye().z);

  // Walking along the wall: a side probe pushes out and bends the heading away from the wall.
  Look(CVector3(10, 0.25f, 9.9f), CVector3(1, 0, 0));
  controller->DoDetectFocusQuad(0.1f);
  EXPECT_FLOAT_EQ(Eye().z, 10.0f - ViewDistances.keepOff);
  // The wall's normal points toward -z, so bending a heading along +x by it gives a negative z.
  EXPECT_LT(controller->GetViewpoint().GetDirection().z, 0.0f);
  EXPECT_EQ(FocusQuad, nullptr);  // nothing straight ahead
}

TEST_F(FocusDetectionTest, AnItemWithoutAQuadShowsTheBoxOncePerCity) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  // Installed before the first frame so that the message box is answered by the script and
  // recorded.
  plat::ScopedAnswerer scoped(answerer);
  wallIsQuad = false;
  Look(CVector3(10, 0.25f, 7), CVector3(0, 0, 1));
  controller->DoDetectFocusQuad(0.1f);
  controller->DoDetectFocusQuad(0.1f);
  const auto boxes = answerer->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].box.text.Find(L"( 0.2618 )"), -1) << boxes[0].box.text.GetString();
  EXPECT_EQ(FocusQuad, nullptr);
  EXPECT_TRUE(views.empty());
}

// The items near a point come from the octree's vertex query with the quad's facing and centre;
// an item without a quad still counts; nothing within the radius gives none.
TEST_F(FocusDetectionTest, NearestItemsAreTheOctreesWithTheirQuads) {
  CNearItem items[3];
  ASSERT_EQ(FindNearestItems(CVector3(8.5f, 0.3f, 9), 5.0f, items), 1) << "one object in the tree";
  EXPECT_EQ(items[0].quad, Record());
  // The nearest point is a vertex, not the closest spot on the surface: from (8.5, 0.3, 9) that
  // spot would be (8.5, 0.3, 10), but the corner (8, 0, 10) is returned, about 1.16 away.
  EXPECT_EQ(items[0].nearest, CVector3(8, 0, 10));
  EXPECT_EQ(items[0].facing, CVector3(0, 0, -1));
  EXPECT_EQ(items[0].centre, CVector3(10, 1, 10));
  wallIsQuad = false;
  ASSERT_EQ(FindNearestItems(CVector3(8.5f, 0.3f, 9), 5.0f, items), 1);
  // The slot still held the record from the first search, so null here shows that it was written
  // again.
  EXPECT_EQ(items[0].quad, nullptr);
  // The closest corner is about 11.4 away, beyond the radius of 5.
  EXPECT_EQ(FindNearestItems(CVector3(1, 0.3f, 1), 5.0f, items), 0);
}

TEST(FocusProbeTest, CorrectionNeedsTheBaseLineWithinTheRadius) {
  CFocusQuadGeometry quad;
  quad.normal = CVector3(0, 0, -1);
  quad.lowerA = CVector3(8, 0, 10);
  quad.lowerB = CVector3(12, 0, 10);
  CVector3 out;
  // The base line is 0.3 away in z, more than the radius of 0.2.
  EXPECT_FALSE(FocusProbeCorrection(CVector3(10, 0.01f, 9.7f), quad, 0.2f, &out));
  EXPECT_FALSE(FocusProbeCorrection(CVector3(13, 0.01f, 9.9f), quad, 0.2f, &out));  // beside the wall
  // The probe stands 0.01 above the base line, and this does not put it out of reach at a distance
  // of exactly 0.2.
  ASSERT_TRUE(FocusProbeCorrection(CVector3(10, 0.01f, 9.8f), quad, 0.2f, &out));  // touching counts
  EXPECT_FLOAT_EQ(out.z, 9.8f);
  // The factor scales the normal that is added to the heading, so 0.075 turns the view much more
  // than 0.001 or 0.005.
  EXPECT_FLOAT_EQ(FocusBendFactor(0, false), 0.075f);
  EXPECT_FLOAT_EQ(FocusBendFactor(4, false), 0.001f);
  EXPECT_FLOAT_EQ(FocusBendFactor(7, true), 0.005f);
}

// A user at eye height 0.32 against a cylinder of radius 1 at (5, 0, 0) (user radius 1: kept 0.75
// off) and the unit box at the origin (user radius 0.2: kept 0.15 off).
TEST(WalkByTest, TheUserIsKeptOffCylindersAndBoxWalls) {
  C3DBoundingSphere round;
  round.Set(1.0f, D3DXVECTOR3(0, 0, 0));
  round.MoveTo(D3DXVECTOR3(5, 0, 0));
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  C3DBoundingBox block;
  block.Set(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), &identity);
  // The objects hold plain pointers to the two volumes above. Those are declared first and so are
  // destroyed last, after the objects that point at them.
  const auto cylinderObject = boost::make_shared<C3DObject>();
  cylinderObject->m_bounding = &round;
  const auto boxObject = boost::make_shared<C3DObject>();
  boxObject->m_bounding = &block;
  const CWalkByObject cylinder(cylinderObject), box(boxObject), none;

  // The distance kept is three quarters of the user radius. For the cylinder, 5 + 1 + 0.75 gives x
  // = 6.75 on the far side, and 5 - 1.75 = 3.25 on the side a user walking through came from. For
  // the box, 0.75 × 0.2 = 0.15 puts the user at x = -0.15. Passing by reports a move although the
  // point comes back unchanged, so true does not mean that the user was displaced.
  const struct {
    const char* what;
    const CWalkByObject* object;
    float userRadius;
    CVector3 last, point;
    bool moves;
    CVector3 expected;
  } cases[] = {
      {"within reach: out to radius + keep", &cylinder, 1, {9, 0, 0}, {5.5f, 0, 0}, true, {6.75f, 0.32f, 0}},
      {"exactly at reach counts as within", &cylinder, 1, {9, 0, 0}, {6.75f, 0, 0}, true, {6.75f, 0.32f, 0}},
      {"passing by: taken with its own height", &cylinder, 1, {8, 0, 3}, {8, 0.5f, 2}, true, {8, 0.5f, 2}},
      {"walking through: put where it went in", &cylinder, 1, {1, 0, 0}, {9, 0, 0}, true, {3.25f, 0.32f, 0}},
      {"walking into a wall: kept off its face", &box, 0.2f, {-1, 0.32f, 0.5f}, {-0.1f, 0.32f, 0.5f}, true,
       {-0.15f, 0.32f, 0.5f}},
      {"near but not touching: stays", &box, 0.2f, {-1, 0.32f, 3}, {-0.5f, 0.32f, 3}, false, {}},
      {"another kind: stays", &none, 0.2f, {-1, 0.32f, 3}, {0.5f, 0.32f, 0.5f}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Values no case expects, so a function that answers true without writing the result fails the
    // comparisons.
    CVector3 corrected(-99, -99, -99);
    // A wrong answer ends the test here, since the coordinates below mean nothing without a
    // correction.
    ASSERT_EQ(WalkByCorrection(*c.object, c.last, c.point, c.userRadius, 0.32f, &corrected), c.moves);
    if (!c.moves) continue;
    EXPECT_NEAR(corrected.x, c.expected.x, 1e-4);
    EXPECT_NEAR(corrected.y, c.expected.y, 1e-4);
    EXPECT_NEAR(corrected.z, c.expected.z, 1e-4);
  }
}

TEST_F(FocusDetectionTest, TheWalkByAdjustmentAsksNothingAtTheLastProbePosition) {
  controller->SetLastProbePosition(CVector3(1, 0.32f, 1));
  // Starts as a known pointer, so that the last check can tell whether the call wrote to it.
  C3DObject* object = &wall;
  EXPECT_FALSE(controller->DoWalkByAdjust(CVector3(1, 0.32f, 1), &object));
  EXPECT_FALSE(controller->DoWalkByAdjust(CVector3(2, 0.32f, 1), &object)) << "an empty city has no zones";
  EXPECT_EQ(object, &wall) << "untouched without a zone";
}

// The city's own objects: a box over the unit cube at the origin and a cylinder at x = 5, both
// collidable. A user stepping into the box's face is put back off it; the zone bits the search
// clears come back; a user away from both stays where it is.
class WalkByZonesTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    ResetControllerProcessState();
    C3DWorld::GetInstance()->SetDevice(device);
    rmi.InitTypeSet(true, ResourceTypeSetEnd);
    // The source refers to this fixture's maps by address, so they can still be filled below, but
    // they must outlive its use by the resource manager.
    rmi.SetObjectSource({&objects, &parents});
    for (int key : {4, 6}) {
      CObject3DInfo& o = objects[key];
      o.objectKeyId = key;
      // Ties both objects to the one model loaded below under the same number, 12.
      o.objectResourceId = 12;
      o.scaleX = o.scaleY = o.scaleZ = 1;
      o.opt = 2;
      o.show = 1;
      o.boundingCollidable = true;
    }
    objects[6].boundingType = 1;
    objects[6].posX = 5;
    enginetest::XMesh mesh;
    // The points reach from 0 to 1 on all three axes, which gives the objects the extent of the
    // unit cube.
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 4, 2}};
    const std::string bytes = enginetest::XText(mesh);
    CVekResource* model = rmi.GetManager(1)->AddFromMemory(reinterpret_cast<const BYTE*>(bytes.data()),
                                                           static_cast<LONG>(bytes.size()), 12, L"fixture");
    // If this fails, the test body is skipped and TearDown still runs; resetting the empty
    // controller pointer there does no harm.
    ASSERT_TRUE(rmi.GetObjectManager()->Load(model));
    controller = std::make_unique<CMainController>();
  }
  void TearDown() override {
    controller.reset();
    rmi.InitTypeSet(false, ResourceTypeSetEnd);
    // The former source goes back before the maps are cleared, so the resource manager no longer
    // refers to them.
    rmi.SetObjectSource(source);
    objects.clear();
    C3DWorld::DestroyInstance();
    ResetControllerProcessState();
    d3d8test::DeviceTest::TearDown();
  }
  CCityRMI& rmi = GetCityRMI();
  // Taken when the fixture is constructed, before SetUp installs its own source, so this is the
  // one to restore.
  const CCityObjectSource source = GetCityRMI().GetObjectSource();
  std::map<int, CObject3DInfo> objects;
  std::multimap<int, int> parents;
  std::unique_ptr<CMainController> controller;
};

TEST_F(WalkByZonesTest, AUserSteppingIntoABoxIsPutBackOffItsFace) {
  ViewDistances.keepOff = 0.2f;  // kept 0.15 off
  ViewDistances.eyeHeight = 0.32f;
  controller->SetLastProbePosition(CVector3(-1, 0.32f, 0.3f));
  // The eye is still 0.05 outside the face at x = 0, but nearer than the 0.15 kept, so it is moved
  // back to x = -0.15. Its z of 0.3 lies within the face and stays.
  controller->GetViewpoint().SetEyeAndTarget(CVector3(-0.05f, 0.32f, 0.3f), CVector3(1, 0.32f, 0.3f));
  controller->DoWalkByZones();
  const CVector3 eye = controller->GetViewpoint().GetEye();
  EXPECT_NEAR(eye.x, -0.15f, 1e-4);
  EXPECT_NEAR(eye.y, 0.32f, 1e-4);
  EXPECT_NEAR(eye.z, 0.3f, 1e-4);
  // A second search in the middle of the box: it would find nothing if the first one had left the
  // object's zone bit cleared.
  CWalkByObject found;
  ASSERT_TRUE(rmi.FindWalkByObject(
      [] {
        C3DBoundingSphere sphere;
        sphere.Set(0.2f, D3DXVECTOR3(0, 0, 0));
        sphere.MoveTo(D3DXVECTOR3(0.5f, 0.32f, 0.5f));
        return sphere;
      }(),
      CWalkByObject::kZoneMask, &found))
      << "the zone bit is back";

  controller->SetLastProbePosition(CVector3(3, 0.32f, 3));
  // This point is 2.5 from the nearest edge of the box. The eye is compared exactly, because
  // nothing should have recalculated it.
  controller->GetViewpoint().SetEyeAndTarget(CVector3(3, 0.32f, 2.5f), CVector3(3, 0.32f, 4));
  controller->DoWalkByZones();
  EXPECT_EQ(controller->GetViewpoint().GetEye(), CVector3(3, 0.32f, 2.5f)) << "no zone here";
}

}  // namespace
