/*
 * Checks how the user's view is moved: by timed camera glides, by keys, and by the start placement
 * after a place is loaded. The viewpoint holds the user's eye and target and is copied to the
 * camera; a glide runs the other way, animating the camera first and handing its end position back
 * to the viewpoint. World, key and quad queries are answered by hooks on the test hosts, which
 * each test sets to lambdas. Controller, settings, frame rate and camera state is shared by the
 * process, so the fixtures reset it before and after a test, and hooks are set after that reset.
 * Expected values are worked out from a quad at z = 5 and a user who starts at the origin looking
 * along +z.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

#include "city/world.h"
#include "city/city.h"
#include "controller/command_urls.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "engine/camera.h"
#include "engine/d3d_app.h"
#include "events/vek_event_mgr.h"
#include "controller/quad_movement.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/quad_move_test_host.h"

namespace {

// The camera stores D3DX vectors; converting them allows a direct comparison with the viewpoint's
// type.
CVector3 V(const D3DXVECTOR3& v) { return CVector3(v.x, v.y, v.z); }

// Plays the camera's animation to its end and gives the heading it then looks along.
float FinalHeading(C3DCamera& camera) {
  // A step of 1000 is far longer than the glides started here, so one call reaches the end.
  camera.Animate(nullptr, 1000.0f);
  return std::atan2(camera.m_direction.x, camera.m_direction.z);
}

// Angle about the vertical axis: 0 looks along +z, and a positive value is turned toward +x.
float Heading(const CVector3& from, const CVector3& to) { return std::atan2(to.x - from.x, to.z - from.z); }

// Gives each test a fresh controller, a camera at rest and one known quad with id 7. Some tests
// call SetUp again in their body to start over with the same values.
class CameraGlidesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    controller = std::make_unique<CMainController>();
    // The camera belongs to the world singleton and outlives the controller, so its animation
    // state from an earlier test has to go.
    camera().Reset();
    camera().m_flags = 0;
    Place(CVector3(0.0f, 0.25f, 0.0f), CVector3(0.0f, 0.25f, 1.0f));
    // With the active time at 0, the value read after a glide is exactly what that glide asked
    // for.
    CFrameRate::GetInstance()->SetActiveTime(0.0f);
    CFrameRate::GetInstance()->ClearWake();
    // The two speeds differ so that a test can tell from a glide's duration which of them was
    // used.
    CVekSettings::GetInstance()->SetValue(VS_UserAutoFocusMovementSpeed, 1.7f);
    CVekSettings::GetInstance()->SetValue(VS_TaxiMoveSpeed, 2.0f);
    // A quad in the plane z = 5, its front toward -z.
    quad.corner2 = CVector3(1.0f, 0.0f, 5.0f);
    // Together with corner2 this puts the centre at x = (1 + 3) / 2 = 2 and z = 5, the point the
    // expected positions start from.
    quad.corner3 = CVector3(3.0f, 1.0f, 5.0f);
    quad.facing = CVector3(0.0f, 0.0f, -1.0f);
    // The lambda reads the fixture's quad at each call, so it has to be set again whenever a reset
    // drops the hooks.
    vektest::TestControllerHost().quadPlacement = [this](const CCityQuad* record, CQuadPlacement& out) {
      if (record != fakeRecord()) return false;
      out = quad;
      return true;
    };
    vektest::TestControllerHost().findQuad = [](std::int32_t id) { return id == 7 ? fakeRecord() : nullptr; };
  }
  void TearDown() override {
    // The controller goes first, while the shared state it was built on is still in place.
    controller.reset();
    ResetControllerProcessState();
  }
  // One static object whose address serves as the quad's identity; its geometry comes from the
  // quadPlacement hook instead.
  static CCityQuad* fakeRecord() {
    static CCityQuad storage;
    return &storage;
  }
  C3DCamera& camera() { return C3DWorld::GetInstance()->GetCamera(); }
  // Sets the viewpoint and copies it to the camera, so both agree before a glide starts from the
  // camera.
  void Place(const CVector3& eye, const CVector3& target) {
    controller->GetViewpoint().SetEyeAndTarget(eye, target);
    controller->GetViewpoint().ApplyToCamera(camera(), false);
  }

  CQuadPlacement quad;
  std::unique_ptr<CMainController> controller;
};

TEST(UserViewpointTest, HeightSetsTheDistancesAndResetTheStartValues) {
  ResetControllerProcessState();
  CUserViewpoint viewpoint;
  EXPECT_FLOAT_EQ(ViewDistances.backOff, 0.55f);
  EXPECT_FLOAT_EQ(ViewDistances.keepOff, 0.251f);
  EXPECT_FLOAT_EQ(ViewDistances.viewing, 0.45f);
  EXPECT_FLOAT_EQ(ViewDistances.eyeHeight, 0.25f);
  EXPECT_FLOAT_EQ(viewpoint.moveSpeed, 1.0f);
  EXPECT_FLOAT_EQ(viewpoint.strafeSpeed, 0.7f);
  // 85 degrees a second is about 1.4835 radians.
  EXPECT_NEAR(viewpoint.turnSpeed, 85.0 * M_PI / 180.0, 1e-6);
  EXPECT_TRUE(viewpoint.moved);
  EXPECT_FALSE(viewpoint.cameraFollowPending);
  EXPECT_EQ(viewpoint.GetUp(), CVector3(0.0f, 1.0f, 0.0f));
  // Lowering the eye from 0.25 to 0.1 brings keepOff down from 0.251 to 0.2 but raises backOff
  // from 0.55 to 0.7. ViewDistances is global, hence the reset at the end.
  viewpoint.SetHeight(0.1f);
  EXPECT_FLOAT_EQ(ViewDistances.keepOff, 0.2f);
  EXPECT_FLOAT_EQ(ViewDistances.backOff, 0.7f);
  ResetControllerProcessState();
}

TEST(UserViewpointTest, ClampKeepsTheEyeInsideTheCityAndTheDirection) {
  ResetControllerProcessState();
  CUserViewpoint viewpoint;
  // The eye is past the upper x limit and below the lower z limit, so one call covers both ends: x
  // becomes 10 - 0.251 = 9.749 and z becomes 0.251.
  viewpoint.SetEyeAndTarget(CVector3(12.0f, 0.3f, -1.0f), CVector3(13.0f, 0.3f, 0.0f));
  const CVector3 direction = viewpoint.GetDirection();
  viewpoint.ClampToCity(CVector3(0.0f, 0.0f, 0.0f), CVector3(10.0f, 5.0f, 10.0f));
  EXPECT_FLOAT_EQ(viewpoint.GetEye().x, 10.0f - 0.251f);
  EXPECT_FLOAT_EQ(viewpoint.GetEye().z, 0.251f);
  // The target is shifted by the same amount as the eye and is not clamped itself; at 10.749 it
  // lies outside the city. Clamping it separately would turn the view.
  EXPECT_FLOAT_EQ(viewpoint.GetTarget().x, 10.0f - 0.251f + 1.0f);
  EXPECT_FLOAT_EQ(viewpoint.GetTarget().z, 0.251f + 1.0f);
  EXPECT_EQ(viewpoint.GetDirection(), direction);
  // Inside: untouched.
  viewpoint.SetEyeAndTarget(CVector3(5.0f, 0.3f, 5.0f), CVector3(5.0f, 0.3f, 6.0f));
  viewpoint.ClampToCity(CVector3(0.0f, 0.0f, 0.0f), CVector3(10.0f, 5.0f, 10.0f));
  EXPECT_EQ(viewpoint.GetEye(), CVector3(5.0f, 0.3f, 5.0f));
  // Without a city nothing moves.
  viewpoint.SetEyeAndTarget(CVector3(50.0f, 0.3f, 5.0f), CVector3(50.0f, 0.3f, 6.0f));
  // The overload without arguments asks the cityBounds hook, which is not set yet.
  viewpoint.ClampToCity();
  EXPECT_EQ(viewpoint.GetEye().x, 50.0f);
  vektest::TestControllerHost().cityBounds = [](CVector3& lo, CVector3& hi) {
    lo = CVector3(0, 0, 0);
    hi = CVector3(10, 5, 10);
    return true;
  };
  viewpoint.ClampToCity();
  EXPECT_FLOAT_EQ(viewpoint.GetEye().x, 10.0f - 0.251f);
  ResetControllerProcessState();
}

TEST_F(CameraGlidesTest, ApplyToCameraCopiesAndPlacesTheOwnAvatar) {
  CVector3 placed, facing;
  int viewType = -1;
  bool walking = true;
  vektest::TestControllerHost().placeOwnAvatar = [&](const CVector3& p, const CVector3& f, int view, bool, bool walk) {
    placed = p;
    facing = f;
    viewType = view;
    walking = walk;
  };
  controller->GetViewpoint().SetEyeAndTarget(CVector3(2.0f, 0.3f, 3.0f), CVector3(2.0f, 0.3f, 4.0f));
  controller->GetViewpoint().ApplyToCamera(camera(), true);
  EXPECT_EQ(V(camera().m_eye), CVector3(2.0f, 0.3f, 3.0f));
  EXPECT_EQ(V(camera().m_target), CVector3(2.0f, 0.3f, 4.0f));
  EXPECT_EQ(V(GetViewGlobals().eye), CVector3(2.0f, 0.3f, 3.0f));
  // The avatar takes x and z from the eye and the target, but its heights are fixed at 0.01 and
  // 0.1 and do not follow the eye's 0.3.
  EXPECT_EQ(placed, CVector3(2.0f, 0.01f, 3.0f));
  EXPECT_EQ(facing, CVector3(2.0f, 0.1f, 4.0f));
  EXPECT_EQ(viewType, 0);
  EXPECT_FALSE(walking);
  // With both flags set, the same call reports view type 1 and a walking avatar.
  TwodBrowserOpen = true;
  TaxiRideActive = true;
  controller->GetViewpoint().ApplyToCamera(camera(), true);
  EXPECT_EQ(viewType, 1);
  EXPECT_TRUE(walking);
}

TEST_F(CameraGlidesTest, StartersSetTheAnimationAndStopReportsTheFlags) {
  CameraStartMoveTo(camera(), 0.5f, CVector3(3.0f, 0.25f, 4.0f), 2.0f);
  // 0x20 is the turn, as the turn started alone below shows, and 0x04 the move.
  EXPECT_EQ(camera().m_flags, 0x24u);
  // From (0, 0, 0) to (3, 0, 4) on the ground the length is 5, so the unit direction is (3/5, 4/5)
  // = (0.6, 0.8).
  EXPECT_FLOAT_EQ(camera().m_moveLength, 5.0f);
  EXPECT_FLOAT_EQ(camera().m_moveDirection.x, 0.6f);
  EXPECT_FLOAT_EQ(camera().m_moveDirection.z, 0.8f);
  EXPECT_FLOAT_EQ(camera().m_distance, 1.0f);
  EXPECT_FLOAT_EQ(camera().m_turnAngle, 0.5f);
  // Returns the flags as they were before the stop, so a caller can see what it interrupted; 0x10
  // then stays behind as the mark of a stopped move.
  EXPECT_EQ(CameraStopAnimation(camera()), 0x24u);
  EXPECT_EQ(camera().m_flags, 0x10u);
  EXPECT_EQ(camera().m_moveDuration, 0.0f);
  EXPECT_EQ(camera().m_turnDuration, 0.0f);
  // A turn alone does not mark a stopped move.
  camera().m_flags = 0;
  CameraStartTurn(camera(), -0.5f, 1.0f);
  EXPECT_EQ(camera().m_flags, 0x20u);
  EXPECT_EQ(CameraStopAnimation(camera()), 0x20u);
  EXPECT_EQ(camera().m_flags, 0u);
}

TEST_F(CameraGlidesTest, MoveUserToGlidesAndEndsFacingTheLookAt) {
  struct Case {
    CVector3 destination, lookAt;
    bool ride;
  };
  const Case cases[] = {
      {{3.0f, 0.25f, 4.0f}, {3.0f, 0.25f, 9.0f}, false},   // straight on
      {{3.0f, 0.25f, 4.0f}, {-2.0f, 0.25f, 4.0f}, true},   // a left turn
      {{-1.0f, 0.25f, -1.0f}, {-1.0f, 0.25f, -5.0f}, false},  // turned round
  };
  for (const Case& c : cases) {
    // Each case must start from the same eye and look-at, because the previous one has moved the
    // camera.
    SetUp();
    ASSERT_TRUE(controller->MoveUserTo(c.destination, c.lookAt, c.ride));
    const float dMove = GetDistance(c.destination, CVector3(0.0f, 0.25f, 0.0f));
    const float dTurn = GetDistance(c.lookAt, CVector3(0.0f, 0.25f, 1.0f));
    // The longer of the two ways, eye or look-at, sets the time for both. First case: the eye goes
    // 5, the look-at sqrt(9 + 64) = 8.54, so 8.54 / 1.7 = 5.03 seconds. Second case: the eye's 5
    // is longer than 3.61 and the ride speed gives 5 / 2 = 2.5 seconds.
    const float duration = std::max(dMove, dTurn) / (c.ride ? 2.0f : 1.7f);
    EXPECT_FLOAT_EQ(camera().m_moveDuration, duration);
    // Frames stay active for half a second beyond the glide.
    EXPECT_FLOAT_EQ(CFrameRate::GetInstance()->GetActiveTime(), 0.5f + duration);
    EXPECT_TRUE(controller->GetViewpoint().cameraFollowPending);
    const float heading = FinalHeading(camera());
    // Headings of pi and -pi are the same direction; remainder folds the difference into that
    // range, which the turned-round case needs.
    EXPECT_NEAR(std::remainder(heading - Heading(c.destination, c.lookAt), 2.0f * M_PI), 0.0, 1e-4);
    EXPECT_EQ(V(camera().m_eye), c.destination);
    TearDown();
  }
  // The loop has torn the last case down, so the fixture is built again for the TearDown that
  // gtest calls itself.
  SetUp();
}

TEST_F(CameraGlidesTest, MoveUserToOwnEyeNudgesAndBlockedRefuses) {
  // Same place and look-at: nothing.
  EXPECT_FALSE(controller->MoveUserTo(CVector3(0.0f, 0.25f, 0.0f), CVector3(0.0f, 0.25f, 1.0f), false));
  EXPECT_EQ(camera().m_flags, 0u);
  // Same place, another look-at: the destination moves 0.01 in x.
  ASSERT_TRUE(controller->MoveUserTo(CVector3(0.0f, 0.25f, 0.0f), CVector3(1.0f, 0.25f, 0.0f), false));
  EXPECT_FLOAT_EQ(camera().m_finalEye.x, 0.01f);
  EXPECT_FLOAT_EQ(camera().m_finalEye.z, 0.0f);
  // A blocked segment refuses without moving.
  SetUp();
  CVector3 from, to;
  vektest::TestControllerHost().isSegmentFree = [&](const CVector3& a, const CVector3& b) {
    from = a;
    to = b;
    return false;
  };
  EXPECT_FALSE(controller->MoveUserTo(CVector3(3.0f, 0.25f, 0.0f), CVector3(3.0f, 0.25f, 1.0f), false));
  EXPECT_EQ(camera().m_flags, 0u);
  // Without this the blocked segment would refuse the next glide too, and the speed of 0 would not
  // be tested.
  vektest::TestControllerHost().isSegmentFree = nullptr;
  // A speed of 0 from the settings would give an endless glide: refused.
  CVekSettings::GetInstance()->SetValue(VS_UserAutoFocusMovementSpeed, 0.0f);
  EXPECT_FALSE(controller->MoveUserTo(CVector3(3.0f, 0.25f, 0.0f), CVector3(3.0f, 0.25f, 1.0f), false));
  EXPECT_EQ(camera().m_flags, 0u);
  // Recorded by the hook in the blocked attempt: the segment tested runs from the present eye to
  // the destination.
  EXPECT_EQ(from, CVector3(0.0f, 0.25f, 0.0f));
  EXPECT_EQ(to, CVector3(3.0f, 0.25f, 0.0f));
  // Refused glides must not keep the frames active.
  EXPECT_EQ(CFrameRate::GetInstance()->GetActiveTime(), 0.0f);
}

TEST_F(CameraGlidesTest, FocusQuadFrontNeedsTheFocusAndTheMovedFlag) {
  // Cleared so that the later checks see a change made by the glide and nothing older.
  ControllerShared.arrivalPending = false;
  EXPECT_FALSE(controller->MoveToFocusQuadFront(false));
  FocusQuad = fakeRecord();
  // With a focus quad now present, the moved flag is the one condition still unmet.
  controller->GetViewpoint().moved = false;
  EXPECT_FALSE(controller->MoveToFocusQuadFront(false));
  EXPECT_FALSE(ControllerShared.arrivalPending);  // a refused glide is no arrival
  controller->GetViewpoint().moved = true;
  ASSERT_TRUE(controller->MoveToFocusQuadFront(false));
  // The glide's end is an arrival at the wall, which the frame's update adds to the history.
  EXPECT_TRUE(ControllerShared.arrivalPending);
  // Centre (2, 5); the front is 0.45 (0.7 - 0.25) toward -z, at eye height.
  EXPECT_FLOAT_EQ(camera().m_finalEye.x, 2.0f);
  EXPECT_FLOAT_EQ(camera().m_finalEye.y, 0.25f);
  EXPECT_FLOAT_EQ(camera().m_finalEye.z, 5.0f - 0.45f);
  EXPECT_NEAR(FinalHeading(camera()), 0.0, 1e-4);  // facing the quad
}

TEST_F(CameraGlidesTest, QuadViewPointFacingAndAway) {
  CVector3 pos, look;
  // Id 8 is unknown to the findQuad hook.
  EXPECT_FALSE(controller->GetQuadViewPoint(8, true, &pos, &look));
  ASSERT_TRUE(controller->GetQuadViewPoint(7, true, &pos, &look));
  EXPECT_EQ(pos, CVector3(2.0f, 0.25f, 5.0f - 0.45f));
  // The look-at is one unit from the position along the view: from z = 4.55 to 5.55, toward the
  // quad.
  EXPECT_EQ(look, CVector3(2.0f, 0.25f, 6.0f - 0.45f));
  ASSERT_TRUE(controller->GetQuadViewPoint(7, false, &pos, &look));
  // Facing away, the user stands closer, 0.26 from the wall, and looks from z = 4.74 to 3.74.
  EXPECT_EQ(pos, CVector3(2.0f, 0.25f, 5.0f - 0.26f));
  EXPECT_FLOAT_EQ(look.z, 4.0f - 0.26f);
  // The height is dropped: the corners reach from 0 to 1, yet y is 0 and not 0.5.
  EXPECT_EQ(CMainController::GetBoxCentreXZ(quad), CVector3(2.0f, 0.0f, 5.0f));
}

TEST_F(CameraGlidesTest, TurnToFirstLegTakesAtLeastOneAndAHalfSeconds) {
  // No firstLegPoint hook is set yet, so there is nothing to turn to.
  EXPECT_FALSE(controller->DoTurnToFirstLeg());
  CVector3 leg(0.5f, 0.25f, 1.0f);
  vektest::TestControllerHost().firstLegPoint = [&](CVector3& out) {
    out = leg;
    return true;
  };
  ASSERT_TRUE(controller->DoTurnToFirstLeg());
  // A turn without a move: the eye stays where it is.
  EXPECT_EQ(camera().m_flags, 0x20u);
  EXPECT_FLOAT_EQ(camera().m_turnDuration, 1.5f);  // |look-at - point| = 0.5 / 0.8 < 1.5
  // The turn's 1.5 seconds plus one more.
  EXPECT_FLOAT_EQ(CFrameRate::GetInstance()->GetActiveTime(), 2.5f);
  EXPECT_TRUE(CFrameRate::GetInstance()->IsAwake());
  EXPECT_NEAR(FinalHeading(camera()), std::atan2(0.5, 1.0), 1e-4);
  SetUp();
  leg = CVector3(0.0f, 0.25f, -3.0f);  // 4 units from the look-at
  vektest::TestControllerHost().firstLegPoint = [&](CVector3& out) {
    out = leg;
    return true;
  };
  ASSERT_TRUE(controller->DoTurnToFirstLeg());
  // 4 units at 0.8 a second take 5 seconds, above the minimum of 1.5.
  EXPECT_FLOAT_EQ(camera().m_turnDuration, 5.0f);
}

TEST_F(CameraGlidesTest, BackOffModeTwoLooksTowardCornerTwoThenAway) {
  FocusQuad = fakeRecord();
  // This flag makes the active time longer once; the back-off clears it, and the second one below
  // gets the usual time.
  ControllerShared.returnedFromWebView = true;
  Place(CVector3(2.0f, 0.25f, 4.5f), CVector3(2.0f, 0.25f, 5.0f));
  // backOff is 0.55, so the user goes from z = 4.5 to 4.45, a little further from the wall.
  const CVector3 point(2.0f, 0.25f, 5.0f - 0.55f);
  // The side starts at 1 and flips with each back-off in mode 2, so repeated ones look past the
  // quad's centre to alternate sides.
  EXPECT_EQ(controller->GetBackOffSide(), 1);
  controller->DoBackOffFromFocusQuad(2, 0.0f);
  EXPECT_EQ(V(camera().m_finalEye), point);
  const float duration = camera().m_moveDuration;
  EXPECT_FLOAT_EQ(CFrameRate::GetInstance()->GetActiveTime(), duration + 7.5f);
  EXPECT_FALSE(ControllerShared.returnedFromWebView);
  // Toward c2 = (1, 5): the look-at is the centre moved 0.25 toward negative x.
  EXPECT_NEAR(FinalHeading(camera()), Heading(point, CVector3(1.75f, 0.25f, 5.0f)), 1e-4);
  EXPECT_EQ(controller->GetBackOffSide(), 0);

  Place(CVector3(2.0f, 0.25f, 4.5f), CVector3(2.0f, 0.25f, 5.0f));
  // Drops the flags of the first glide, so the second starts from a camera at rest.
  camera().m_flags = 0;
  controller->DoBackOffFromFocusQuad(2, 0.0f);
  EXPECT_NEAR(FinalHeading(camera()), Heading(point, CVector3(2.25f, 0.25f, 5.0f)), 1e-4);
  // Less than the first back-off's extra 7.5 seconds: the active time is set anew and not added to
  // the old one.
  EXPECT_FLOAT_EQ(CFrameRate::GetInstance()->GetActiveTime(), camera().m_moveDuration + 1.0f);
  EXPECT_EQ(controller->GetBackOffSide(), 1);
}

TEST_F(CameraGlidesTest, BackOffSideModesAndRefusals) {
  controller->DoBackOffFromFocusQuad(0, 0.3f);  // no focus quad
  EXPECT_EQ(camera().m_flags, 0u);
  FocusQuad = fakeRecord();
  // Looking along +z; mode 0 adds the angle to the heading, mode 1 takes it away.
  for (int mode : {0, 1}) {
    // Back to a heading of 0 for each mode, so the final heading is the angle itself, 0.3 or -0.3.
    Place(CVector3(2.0f, 0.25f, 3.0f), CVector3(2.0f, 0.25f, 4.0f));
    camera().m_flags = 0;
    controller->DoBackOffFromFocusQuad(mode, 0.3f);
    ASSERT_EQ(camera().m_flags, 0x24u);
    EXPECT_NEAR(FinalHeading(camera()), mode == 0 ? 0.3 : -0.3, 1e-4) << mode;
  }
  vektest::TestControllerHost().isSegmentFree = [](const CVector3&, const CVector3&) { return false; };
  Place(CVector3(2.0f, 0.25f, 3.0f), CVector3(2.0f, 0.25f, 4.0f));
  camera().m_flags = 0;
  controller->DoBackOffFromFocusQuad(2, 0.0f);
  EXPECT_EQ(camera().m_flags, 0u);
  EXPECT_EQ(controller->GetBackOffSide(), 0);  // the side still alternates, as the look is chosen first
}

}  // namespace

namespace {

// Tests the viewpoint's key movement without a controller: a press fills the slot array, moves the
// viewpoint for a frame of 0.1 seconds and copies the result to the camera.
class MoveByKeysTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    camera.m_flags = 0;
    viewpoint.SetEyeAndTarget(CVector3(1.0f, 0.3f, 1.0f), CVector3(1.0f, 0.3f, 3.0f));
    viewpoint.ApplyToCamera(camera, false);
    // Level 2 is a speed of 1.25, which makes a step of 0.125 in a frame of 0.1 seconds; the
    // strafe speed of 2 below makes 0.2.
    viewpoint.SetSpeedLevel(2);
    viewpoint.strafeSpeed = 2.0f;
    // Cleared so that a true value afterwards comes from the key.
    viewpoint.moved = false;
  }
  void TearDown() override { ResetControllerProcessState(); }
  void Press(int slot) {
    // Releases the slot of an earlier press, so exactly one slot is down.
    keys = {};
    keys[slot] = 1;
    viewpoint.MoveByKeys(camera, keys.data(), 0.1f);
    viewpoint.ApplyToCamera(camera, false);  // as the frame does after the keys
  }

  C3DCamera camera;
  CUserViewpoint viewpoint;
  std::array<std::uint8_t, 30> keys{};
};

TEST_F(MoveByKeysTest, EachSlotMovesOrTurnsByItsSpeed) {
  struct Case {
    int slot;
    CVector3 eye;
    float heading;
  };
  // One frame's turn, 8.5 degrees or about 0.148 radians; slot 2 turns toward -x and slot 3 toward
  // +x.
  const float turn = 0.1f * 85.0f * static_cast<float>(M_PI) / 180.0f;
  const Case cases[] = {
      {0, {1.0f, 0.3f, 1.125f}, 0.0f},  {1, {1.0f, 0.3f, 0.875f}, 0.0f},
      {2, {1.0f, 0.3f, 1.0f}, -turn},   {3, {1.0f, 0.3f, 1.0f}, turn},
      {4, {0.8f, 0.3f, 1.0f}, 0.0f},    {5, {1.2f, 0.3f, 1.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    // Steps would add up from one slot to the next without starting over.
    SetUp();
    Press(c.slot);
    EXPECT_NEAR(viewpoint.GetEye().x, c.eye.x, 1e-5) << c.slot;
    EXPECT_NEAR(viewpoint.GetEye().z, c.eye.z, 1e-5) << c.slot;
    EXPECT_NEAR(std::atan2(viewpoint.GetDirection().x, viewpoint.GetDirection().z), c.heading, 1e-5) << c.slot;
    // The target keeps its distance of 2 along the direction.
    EXPECT_NEAR(GetDistance(viewpoint.GetEye(), viewpoint.GetTarget()), 2.0f, 1e-5) << c.slot;
    // Turning on the spot counts as having moved, just as a step does.
    EXPECT_TRUE(viewpoint.moved) << c.slot;
  }
}

TEST_F(MoveByKeysTest, CompanionPointFollowsWithItsFlag) {
  viewpoint.SetCompanionPoint(CVector3(1.0f, 0.3f, 2.0f));
  viewpoint.flags = CUserViewpoint::kCompanion;
  Press(0);
  // It takes the eye's step of 0.125, from z = 2 to 2.125, and so stays 1 unit ahead of the eye at
  // 1.125.
  EXPECT_NEAR(viewpoint.GetCompanionPoint().z, 2.125f, 1e-5);
  Press(3);  // turned about the eye at its distance of 1
  EXPECT_NEAR(GetDistance(viewpoint.GetCompanionPoint(), viewpoint.GetEye()), 1.0f, 1e-5);
  EXPECT_GT(viewpoint.GetCompanionPoint().x, 1.0f);
  // Without the flag the point stays behind when the user moves.
  viewpoint.flags = 0;
  const CVector3 kept = viewpoint.GetCompanionPoint();
  Press(0);
  EXPECT_EQ(viewpoint.GetCompanionPoint(), kept);
}

TEST_F(MoveByKeysTest, NothingMovesWhenLockedAnimatingFollowingOrWithoutTime) {
  const CVector3 eye = viewpoint.GetEye();
  viewpoint.flags = CUserViewpoint::kLocked;
  Press(0);
  EXPECT_EQ(viewpoint.GetEye(), eye);
  viewpoint.flags = 0;
  keys = {};
  keys[0] = 1;
  // Called directly because Press uses a frame of 0.1 seconds.
  viewpoint.MoveByKeys(camera, keys.data(), 0.0f);
  EXPECT_EQ(viewpoint.GetEye(), eye);
  // While a glide moves the camera, the keys must not pull the viewpoint away from it.
  camera.m_flags = C3DCamera::kMoveRunning;
  Press(0);
  EXPECT_EQ(viewpoint.GetEye(), eye);
  // The camera is at rest again, so following the leader is the one thing left that can hold the
  // user.
  camera.m_flags = 0;
  int follow = -1;
  vektest::TestControllerHost().followsGroupLeader = [] { return true; };
  vektest::TestControllerHost().setOwnAvatarFollow = [&](bool f) { follow = f; };
  Press(0);
  EXPECT_EQ(viewpoint.GetEye(), eye);
  // The hook is told the follow state on a press in either case: true here, then false once the
  // leader is no longer followed and the step goes through.
  EXPECT_EQ(follow, 1);
  vektest::TestControllerHost().followsGroupLeader = [] { return false; };
  Press(0);
  EXPECT_EQ(follow, 0);
  EXPECT_NE(viewpoint.GetEye(), eye);
}

TEST_F(MoveByKeysTest, SyncFromCameraHandsTheFinishedGlideOver) {
  camera.m_eye = D3DXVECTOR3(4.0f, 0.3f, 4.0f);
  camera.m_flags = C3DCamera::kOrientationFinished | C3DCamera::kMoveOrTurnFinished;
  // Set when a glide starts; the hand-over has to clear it.
  viewpoint.cameraFollowPending = true;
  EXPECT_TRUE(viewpoint.SyncFromCamera(camera));
  EXPECT_EQ(viewpoint.GetEye(), CVector3(4.0f, 0.3f, 4.0f));
  // The finished flags are used up, so the same glide is not handed over twice.
  EXPECT_EQ(camera.m_flags, 0u);
  EXPECT_TRUE(viewpoint.moved);
  EXPECT_FALSE(viewpoint.cameraFollowPending);
  camera.m_flags = C3DCamera::kOrientationRunning;
  // A turn still running is not taken over.
  EXPECT_FALSE(viewpoint.SyncFromCamera(camera));
}

TEST(UserViewpointTest, SpeedLevelsOutsideTheTableAreIgnoredAndTinyTargetsKeepTheDirection) {
  ResetControllerProcessState();
  CUserViewpoint viewpoint;
  const float expected[] = {0.5f, 1.0f, 1.25f, 1.5f};
  for (int level = 0; level < 4; ++level) {
    viewpoint.SetSpeedLevel(level);
    EXPECT_EQ(viewpoint.moveSpeed, expected[level]);
  }
  // 4 is one past the table's end and -1 is before its start; both leave the speed at level 3's
  // 1.5.
  viewpoint.SetSpeedLevel(4);
  viewpoint.SetSpeedLevel(-1);
  EXPECT_EQ(viewpoint.moveSpeed, 1.5f);
  viewpoint.SetEyeAndTarget(CVector3(0, 0, 0), CVector3(0, 0, 2));
  // The target is about a millionth from the eye, too short to give a reliable direction, so the
  // earlier +z is kept.
  viewpoint.SetEyeAndTarget(CVector3(1, 0, 1), CVector3(1, 0, 1.000001f));
  EXPECT_EQ(viewpoint.GetDirection(), CVector3(0, 0, 1));
  viewpoint.SetEyeLookingAlong(CVector3(2, 0, 2), CVector3(1, 0, 0));
  // Given a direction instead of a target, the viewpoint puts the target just in front of the eye,
  // not a full unit away.
  EXPECT_NEAR(viewpoint.GetTarget().x, 2.000001f, 1e-6);
  ResetControllerProcessState();
}

}  // namespace

namespace {

// Tests how pressed keys become slots. The keyAction hook answers from the down map, so editing
// the map between two polls plays a press or a release.
class KeySlotsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    controller = std::make_unique<CMainController>();
    vektest::TestControllerHost().keyAction = [this](int action, float* held) {
      const auto it = down.find(action);
      // A key that is not in the map is up, and the held time is left unwritten.
      if (it == down.end()) return false;
      *held = it->second;
      return true;
    };
  }
  void TearDown() override {
    controller.reset();
    ResetControllerProcessState();
  }
  std::map<int, float> down;  // key action -> held time
  std::unique_ptr<CMainController> controller;
};

TEST_F(KeySlotsTest, TwoKeysOfASlotCountOnceWithTheFirstKeysTime) {
  struct Case {
    std::map<int, float> keys;
    int slot;
    float held;
  };
  const Case cases[] = {
      {{{0, 0.3f}, {26, 0.7f}}, 0, 0.3f},  // Up and W: Up's time
      {{{26, 0.7f}}, 0, 0.7f},             // W alone
      {{{2, 0.2f}, {4, 0.9f}}, 2, 0.2f},   // Left and A: Left's time
      {{{33, 0.1f}}, 4, 0.1f},             // Comma
      {{{29, 0.4f}}, 4, 0.4f},             // Z
      {{{52, 0.5f}}, 23, 0.5f},            // right Shift
      {{{49, 0.6f}}, 29, 0.6f},            // Enter
  };
  for (const Case& c : cases) {
    SetUp();
    // Filled after SetUp, which does not clear the map; the assignment replaces the keys of the
    // previous case.
    down = c.keys;
    controller->DoPollKeySlots();
    int downCount = 0;
    // Adds up all slots, so a key that set a second slot by mistake would be noticed.
    for (int slot = 0; slot < CMainController::kKeySlotCount; ++slot) downCount += controller->KeySlotsDown()[slot];
    EXPECT_EQ(downCount, 1) << c.slot;
    EXPECT_EQ(controller->KeySlotsDown()[c.slot], 1) << c.slot;
    // Up and W together give 0.3, neither the sum of 1.0 nor the longer 0.7.
    EXPECT_FLOAT_EQ(controller->KeySlotHeld(c.slot), c.held) << c.slot;
    TearDown();
  }
  SetUp();
}

TEST_F(KeySlotsTest, HeldTimeAddsUpWhileDownAndTheMovementFlagFollows) {
  down = {{0, 0.1f}};
  controller->DoPollKeySlots();
  EXPECT_TRUE(ControllerShared.movementKeyPressed);
  EXPECT_TRUE(MovementKeyDown);
  controller->DoPollKeySlots();
  // The hook reports 0.1 at each poll and the slot adds them: 0.1 + 0.1 = 0.2.
  EXPECT_FLOAT_EQ(controller->KeySlotHeld(0), 0.2f);
  EXPECT_EQ(controller->KeySlotsWasDown()[0], 1);
  down.clear();
  controller->DoPollKeySlots();
  EXPECT_EQ(controller->KeySlotsDown()[0], 0);
  // Down is 0 and was-down still 1 for the poll after the release, which is how a release can be
  // recognised; the held time is already back to 0.
  EXPECT_EQ(controller->KeySlotsWasDown()[0], 1);
  EXPECT_EQ(controller->KeySlotHeld(0), 0.0f);
  EXPECT_FALSE(MovementKeyDown);
  // Page Up only keeps the frame awake: not a movement key.
  down = {{46, 0.1f}};
  controller->DoPollKeySlots();
  EXPECT_EQ(controller->KeySlotsDown()[18], 1);
  EXPECT_FALSE(ControllerShared.movementKeyPressed);
  // A dialog control with the keyboard focus keeps the slots as they were.
  ControllerShared.actionKeyUsed = true;
  vektest::TestControllerHost().interfaceDialogHasKeyFocus = [] { return true; };
  down = {{0, 0.1f}};
  controller->DoPollKeySlots();
  // Key 0 is pressed in the map but not taken over, and slot 18 stays down although its key is no
  // longer in the map.
  EXPECT_EQ(controller->KeySlotsDown()[0], 0);
  EXPECT_EQ(controller->KeySlotsDown()[18], 1);
  // Cleared even in a poll that leaves the slots alone.
  EXPECT_FALSE(ControllerShared.actionKeyUsed);
}

}  // namespace

namespace {

// The start placement of a loaded place by the city start state, one mode at a time, with the
// fixture's quad 7 (front toward -z, centre (2, 5)).
using namespace Vekra;

// Adds the start placement's needs to the glide fixture: an empty event queue, refreshes switched
// on and a hook that can declare the start position blocked.
class StartPlacementTest : public CameraGlidesTest {
protected:
  void SetUp() override {
    // Must run first, because it resets the shared state and would undo the settings below.
    CameraGlidesTest::SetUp();
    // Events still queued from an earlier test would make RefreshPosted true without a placement.
    CVekEventMgr::DestroyInstance();
    CityStartRefreshOnReturn = true;
    // The hook reads the member at each call, so a test can switch it between two placements.
    vektest::TestControllerHost().startPositionBlocked = [this](const CVector3&) { return blocked; };
  }
  static bool RefreshPosted() {
    return CVekEventMgr::GetInstance()->FindEvent(RefreshFocusQuad, nullptr, nullptr, VEK_LIST_BOTH);
  }
  CUserViewpoint& viewpoint() { return controller->GetViewpoint(); }
  bool blocked = false;
};

// Compares by component with a small tolerance, as the placements are computed in floats.
void ExpectNear(const CVector3& a, const CVector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(StartPlacementTest, Mode1KeepsThePreviousPositionUnlessBlocked) {
  const float h = ViewDistances.eyeHeight;
  CityStartMode = kCityStartEyeDirection;
  CityStartEye = CVector3(2.0f, h, 1.0f);
  CityStartDirection = CVector3(1.0f, 0.0f, 0.0f);
  controller->DoPlaceUserAtStart(false);
  ExpectNear(viewpoint().GetEye(), CityStartEye);
  ExpectNear(viewpoint().GetDirection(), CVector3(1.0f, 0.0f, 0.0f));
  ExpectNear(V(camera().m_eye), CityStartEye);
  // The mode is used up by the placement, also when it is blocked, so a later call does not place
  // the user again.
  EXPECT_EQ(CityStartMode, 0);
  EXPECT_TRUE(RefreshPosted());

  // Drops the refresh of the first half, so the check below is about the blocked placement.
  CVekEventMgr::DestroyInstance();
  blocked = true;
  CityStartMode = kCityStartEyeDirection;
  CityStartEye = CVector3(4.0f, h, 4.0f);
  controller->DoPlaceUserAtStart(false);
  // Still the eye of the first half; the new one at (4, 4) was refused.
  ExpectNear(viewpoint().GetEye(), CVector3(2.0f, h, 1.0f));
  EXPECT_EQ(CityStartMode, 0);
  EXPECT_FALSE(RefreshPosted());
}

TEST_F(StartPlacementTest, Mode2LooksAtTheQuadCentreAndABlockedEyeStays) {
  const float h = ViewDistances.eyeHeight;
  CityStartMode = kCityStartEyeLookAtQuad;
  CityStartEye = CVector3(2.0f, h, 1.0f);
  CityStartQuadId = 7;
  controller->DoPlaceUserAtStart(false);
  ExpectNear(viewpoint().GetEye(), CityStartEye);
  // The eye and the quad's centre share x = 2, so the view runs straight along +z with no tilt.
  ExpectNear(viewpoint().GetDirection(), CVector3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(CityStartMode, 0);
  EXPECT_TRUE(RefreshPosted());

  CVekEventMgr::DestroyInstance();
  blocked = true;
  CityStartMode = kCityStartEyeLookAtQuad;
  // Differs from the present eye in both x and z, so a move despite the block would show.
  CityStartEye = CVector3(0.0f, h, 0.0f);
  controller->DoPlaceUserAtStart(false);
  ExpectNear(viewpoint().GetEye(), CVector3(2.0f, h, 1.0f));
  ExpectNear(V(camera().m_eye), CVector3(2.0f, h, 1.0f));
  EXPECT_EQ(CityStartMode, 0);
  EXPECT_FALSE(RefreshPosted());
}

TEST_F(StartPlacementTest, Mode3StandsAtTheQuadFacingIt) {
  CityStartMode = kCityStartQuadWindow;
  CityStartQuadId = 7;
  controller->DoPlaceUserAtStart(false);
  const float h = ViewDistances.eyeHeight;
  ExpectNear(viewpoint().GetEye(), CVector3(2.0f, h, 5.0f - ViewDistances.viewing));
  ExpectNear(viewpoint().GetDirection(), CVector3(0.0f, 0.0f, 1.0f));
  // With moved at false, MoveToFocusQuadFront refuses, so the user who already stands at the quad
  // is not glided there again.
  EXPECT_FALSE(viewpoint().moved);
  EXPECT_EQ(CityStartMode, 0);
  EXPECT_TRUE(RefreshPosted());
}

// Mode 4 carries the user to the position: a glide when both lie at the same window; without a
// window the user stays where the entry put them.
TEST_F(StartPlacementTest, Mode4CarriesTheUserToThePosition) {
  for (const bool window : {true, false}) {
    SCOPED_TRACE(window);
    // The viewpoint is the same in both passes, as a glide moves the camera and leaves the
    // viewpoint behind until it ends.
    const CVector3 before = viewpoint().GetEye();
    // Returns the number of items filled in: one quad near the user, or none.
    vektest::TestQuadMoveHost().nearestItems = [window](const CVector3&, float, CNearItem items[3]) {
      if (!window) return 0;
      items[0] = CNearItem{};
      items[0].quad = fakeRecord();
      return 1;
    };
    // Gives window 70 for whatever position is asked, so the user and the destination count as
    // being at the same window.
    vektest::TestQuadMoveHost().findNearestWindow = [](CCityQuad*, const CVector3&, int* id) {
      *id = 70;
      return true;
    };
    CityStartMode = kCityStartPositionTarget;
    CityStartPosition = CVector3(3.0f, 0.25f, 2.0f);
    CityStartTarget = CVector3(3.0f, 0.25f, 5.0f);
    controller->DoPlaceUserAtStart(false);
    EXPECT_FALSE(controller->GetPendingUserTarget(nullptr)) << "no jump on the next frame";
    ExpectNear(viewpoint().GetEye(), before);
    // The ride is in state 4 while the glide runs; without a window it is in state 5.
    EXPECT_EQ(TaxiState, window ? 4 : 5);
    EXPECT_EQ((camera().m_flags & C3DCamera::kMoveRunning) != 0, window);
    if (window) ExpectNear(V(camera().m_finalEye), CityStartPosition);
    EXPECT_EQ(CityStartMode, 0);
    EXPECT_FALSE(RefreshPosted());
    (void)CameraStopAnimation(camera());
    // Puts the ride back to rest by hand, because the loop does not run SetUp between its passes.
    TaxiRideActive = false;
    TaxiState = 5;
  }
}

TEST_F(StartPlacementTest, Mode5StandsAtTheStartQuadAndTurnsToTheOther) {
  const float h = ViewDistances.eyeHeight;
  // Without a quad to look at: in front of the start quad, looking away from it.
  CityStartMode = kCityStartQuadToQuad;
  CityStartFromQuadId = 7;
  // Id 0 finds no quad, which leaves the view turned away from the start quad.
  CityStartQuadId = 0;
  controller->DoPlaceUserAtStart(false);
  const CVector3 front(2.0f, h, 5.0f - ViewDistances.start);
  ExpectNear(viewpoint().GetEye(), front);
  ExpectNear(viewpoint().GetDirection(), CVector3(0.0f, 0.0f, -1.0f));
  EXPECT_FALSE(RefreshPosted());

  // Looking at quad 7 from there turns the view back toward it.
  CityStartMode = kCityStartQuadToQuad;
  CityStartQuadId = 7;
  controller->DoPlaceUserAtStart(false);
  // The same place as before; the look-at quad changes the direction and also causes the refresh.
  ExpectNear(viewpoint().GetEye(), front);
  ExpectNear(viewpoint().GetDirection(), CVector3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(CityStartMode, 0);
  EXPECT_TRUE(RefreshPosted());

  // A start quad that is missing moves nothing.
  CityStartMode = kCityStartQuadToQuad;
  CityStartFromQuadId = 9;
  // A known position away from the front of quad 7, so staying put can be told from being placed
  // there again.
  Place(CVector3(0.0f, h, 0.0f), CVector3(0.0f, h, 1.0f));
  controller->DoPlaceUserAtStart(false);
  ExpectNear(viewpoint().GetEye(), CVector3(0.0f, h, 0.0f));
}

}  // namespace
