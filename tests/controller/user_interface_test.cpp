/*
 * Checks the on-screen movement buttons: where they answer, how the mouse steers a walk and how
 * the camera moves as a result. A click picks an area, UpdateWalkFactors turns the pointer's place
 * into factors, and the controller's step turns these into a camera move, which the tests finish
 * with Animate. The camera belongs to the C3DWorld singleton, and settings, ride flags and frame
 * capping are process-wide too, so the fixture resets state around each test. The last tests cover
 * the shell's operations and the view switches.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "city/world.h"
#include "app/app_services.h"
#include "app/view_input.h"
#include "city/city.h"
#include "controller/controller_input.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/user_interface.h"
#include "core/settings.h"
#include "engine/camera.h"
#include "engine/d3d_app.h"
#include "events/hl_events_mgr.h"
#include "tests/controller/user_interface_test_host.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/quad_move_test_host.h"

namespace user_interface_test {

// The pixel positions in the tests are worked out for this window of 800 x 600, whose centre is at
// 400, 300.
constexpr float kW = 800.0f;
constexpr float kH = 600.0f;

// The six rows with 64 x 64 pictures, except the step-back picture of 128 x 40.
void Place(CUserInterface& ui) { ui.PlaceRows(kW, kH, {64, 64, 64, 128, 64, 64}, {64, 64, 64, 40, 64, 64}); }

class UserInterfaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    CVekSettings::GetInstance()->SetValue(VS_Show3DMovementButtons, 1.0f);
    C3DWorld::DestroyInstance();  // a camera still moving from an earlier test would move here
    controller = std::make_unique<CMainController>();
    // The hit tests need the rows' places, so a new controller is laid out before any click.
    Place(ui());
  }
  // The controller goes first, while the world and the shared state still exist.
  void TearDown() override {
    controller.reset();
    C3DWorld::DestroyInstance();
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    ResetQuadMoveProcessState();
    ResetControllerProcessState();
  }
  CUserInterface& ui() { return controller->GetUserInterface(); }
  C3DCamera& camera() { return C3DWorld::GetInstance()->GetCamera(); }
  std::unique_ptr<CMainController> controller;
};

// The ellipse has its centre at 400, 600 and reaches 32 px sideways and 30 px up. For 422, 580 the
// sum (22/32)² + (20/30)² is about 0.92, a hit; for 430, 575 it is about 1.57, a miss.
TEST_F(UserInterfaceTest, StepBackIsAHalfEllipseAtTheBottomCentre) {
  struct Case {
    float x, y;
    bool hit;
  };
  const Case cases[] = {
      {400, 600, true},  {432, 600, true},  {433, 600, false}, {368, 600, true}, {400, 570, true},
      {400, 569, false}, {422, 580, true},  {430, 575, false}, {400, 601, false},
      // Inside the 128 x 40 picture but outside the ellipse.
      {345, 590, false}, {460, 565, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ui().HitStepBack(c.x, c.y), c.hit) << c.x << "," << c.y;
  // Such a click does nothing: not consumed, no area.
  EXPECT_TRUE(ui().HitPanelRow(3, 345, 590));
  // The picture covers 336 to 464 across and 560 to 600 down, so this point is in the row's panel
  // but 55 px from the centre, beyond the ellipse's 32.
  EXPECT_FALSE(ui().DoActOnMouseClick(345, 590, false, false));
  EXPECT_EQ(ui().GetArea(), CUserInterface::kAreaNone);
  EXPECT_TRUE(ui().DoActOnMouseClick(400, 590, false, false));
  EXPECT_EQ(ui().GetArea(), CUserInterface::kAreaStepBack);
  // Off, no button answers.
  CVekSettings::GetInstance()->SetValue(VS_Show3DMovementButtons, 0.0f);
  EXPECT_FALSE(ui().HitStepBack(400, 600));
  EXPECT_FALSE(ui().HitsPanel(10, 300));
}

// A 64 px picture centred on a height of 600 covers 268 to 332, and at the left edge it ends
// before x = 64. A point one pixel outside the window at the left still counts as a hit.
TEST_F(UserInterfaceTest, PanelsSitWhereTheTableSays) {
  EXPECT_TRUE(ui().HitPanelRow(0, -1, 268));   // left edge, centred vertically
  EXPECT_TRUE(ui().HitPanelRow(0, 63, 332));
  EXPECT_FALSE(ui().HitPanelRow(0, 64, 300));
  EXPECT_TRUE(ui().HitPanelRow(1, 799, 300));  // right edge
  EXPECT_TRUE(ui().HitPanelRow(2, 400, 0));    // top centre
  EXPECT_FALSE(ui().HitPanelRow(2, 400, 64));
  EXPECT_TRUE(ui().HitPanelRow(4, 340, 590));  // left of the bottom centre
  EXPECT_TRUE(ui().HitPanelRow(5, 460, 590));
  // A row without its picture has no panel.
  ui().PlaceRows(kW, kH, {0, 64, 64, 128, 64, 64}, {0, 64, 64, 40, 64, 64});
  EXPECT_FALSE(ui().HitPanelRow(0, 10, 300));
  ui().PlaceRows(0, kH, {64, 64, 64, 64, 64, 64}, {64, 64, 64, 64, 64, 64});
  EXPECT_FLOAT_EQ(ui().width, 0.0f);
}

// Forward speed depends on the pointer's height, turning on its distance from the centre. At or
// above 60 percent of the height, here 360, the factor is 1; below that it falls, and in the last
// 50 px it is negative.
TEST_F(UserInterfaceTest, WalkFactorsFollowTheMouse) {
  ASSERT_TRUE(ui().DoActOnMouseClick(400, 20, false, false));
  ASSERT_EQ(ui().GetArea(), CUserInterface::kAreaWalk);
  // This is 310. Just below 360 the factor drops at once to 1 - 50/310, about 0.84, and at 550 it
  // is 1 - 240/310, about 0.23.
  const float m = 0.6f * kH - 50.0f;
  ui().UpdateWalkFactors(400, 0.6f * kH);
  EXPECT_FLOAT_EQ(ui().forwardFactor, 1.0f);
  ui().UpdateWalkFactors(400, std::nextafter(0.6f * kH, kH));
  EXPECT_NEAR(ui().forwardFactor, 1.0f - 50.0f / m, 1e-4);
  ui().UpdateWalkFactors(400, kH - 50.0f);
  EXPECT_NEAR(ui().forwardFactor, 1.0f - (kH - 50.0f - m) / m, 1e-5);
  ui().UpdateWalkFactors(400, kH - 10.0f);  // backward near the bottom
  // At 590 the pointer is 40 px into the backward strip, which gives -0.64.
  EXPECT_NEAR(ui().forwardFactor, 40.0f * -0.016f, 1e-6);
  // The dead zone from 40 px left to 80 px right of the centre.
  ui().UpdateWalkFactors(360, 100);
  EXPECT_EQ(ui().leftAmount, 0.0f);
  ui().UpdateWalkFactors(480, 100);
  EXPECT_EQ(ui().rightAmount, 0.0f);
  // 180 px beyond the dead zone gives a half on either side: 360 - 180 on the left, 660 - 480 on
  // the right.
  ui().UpdateWalkFactors(180, 100);
  EXPECT_NEAR(ui().leftAmount, 0.5f, 1e-6);
  ui().UpdateWalkFactors(660, 100);
  EXPECT_NEAR(ui().rightAmount, 0.5f, 1e-6);
  // Turning right has to clear the left amount of the call before, or both would act together.
  EXPECT_EQ(ui().leftAmount, 0.0f);
  // Out of the side: factors 0, the walk goes on; out through the top: the walk ends.
  ui().UpdateWalkFactors(kW, 100);
  EXPECT_EQ(ui().forwardFactor, 0.0f);
  EXPECT_EQ(ui().GetArea(), CUserInterface::kAreaWalk);
  ui().UpdateWalkFactors(400, 0);
  EXPECT_EQ(ui().GetArea(), CUserInterface::kAreaNone);
  // In the background everything stops.
  ASSERT_TRUE(ui().DoActOnMouseClick(400, 20, false, false));
  vektest::TestUserInterfaceHost().foreground = [] { return false; };
  ui().UpdateWalkFactors(400, 100);
  EXPECT_EQ(ui().GetArea(), CUserInterface::kAreaNone);
}

// The click's place is taken from the move state, not passed in. At 10, 300 it hits the left
// panel, and the area is none again right after the call, since a turn is a single camera move and
// not a lasting state as the walk is.
TEST_F(UserInterfaceTest, EdgeTurnsTakeAboutTwoSecondsAndTheStepBackAFraction) {
  controller->GetViewpoint().SetEyeAndTarget(CVector3(0, 0.32f, 0), CVector3(0, 0.32f, 1));
  controller->GetViewpoint().ApplyToCamera(camera(), false);
  controller->GetQuadMoveState().lastClickX = 10;
  controller->GetQuadMoveState().lastClickY = 300;
  CFrameRate::GetInstance()->SetActiveTime(0.0f);
  ASSERT_TRUE(controller->DoActOnUserInterface(0.0f, true, false, false));
  EXPECT_EQ(ui().GetArea(), CUserInterface::kAreaNone);
  // A quarter turn is about 1.571 radians, so 1.963 seconds makes 0.8 radians a second. The active
  // time becomes one second more than the turn.
  EXPECT_NEAR(camera().m_turnDuration, 1.963f, 0.001f);
  EXPECT_NEAR(CFrameRate::GetInstance()->GetActiveTime(), 2.963f, 0.001f);
  // The time given is far beyond the move's duration, so the camera arrives at its end in one
  // call.
  camera().Animate(nullptr, 1000.0f);
  // Left by a quarter turn: looking along -x.
  EXPECT_NEAR(camera().m_direction.x, -1.0f, 0.02f);
  EXPECT_TRUE(controller->GetViewpoint().moved);

  // Takes over the turned camera, so that the step back starts from looking along -x and leads
  // towards +x.
  controller->GetViewpoint().SyncFromCamera(camera());
  controller->GetQuadMoveState().lastClickX = 400;
  controller->GetQuadMoveState().lastClickY = 598;
  ASSERT_TRUE(controller->DoActOnUserInterface(0.0f, true, false, false));
  EXPECT_NEAR(camera().m_moveDuration, 0.4f, 1e-6);
  const CVector3 before = controller->GetViewpoint().GetEye();
  camera().Animate(nullptr, 1000.0f);
  EXPECT_NEAR(camera().m_eye.x, before.x + 0.2f, 0.02f);  // 0.2 back from looking along -x
}

// At walk speed 1 and forward factor 1, a frame of 0.1 seconds moves the eye 0.1 along +z. The
// pointer at x = 400 is in the dead zone, so no turn is mixed in.
TEST_F(UserInterfaceTest, AWalkStepMovesAlongTheViewUnlessBlocked) {
  controller->GetViewpoint().SetEyeAndTarget(CVector3(0, 0.32f, 0), CVector3(0, 0.32f, 1));
  controller->GetViewpoint().ApplyToCamera(camera(), false);
  ui().turnSpeed = 1.0f;
  ui().walkSpeed = 1.0f;
  ASSERT_TRUE(ui().DoActOnMouseClick(400, 20, false, false));
  ui().UpdateWalkFactors(400, 100);
  // Starts as true so that the false below can only come from the callback.
  bool hard = true;
  vektest::TestControllerHost().selectCityUpdatePeriods = [&](bool turning) { hard = turning; };
  ASSERT_TRUE(controller->DoActOnUserInterface(0.1f, false, false, false));
  EXPECT_FALSE(hard);
  EXPECT_NEAR(camera().m_moveDuration, 0.1f, 1e-6);
  camera().Animate(nullptr, 1000.0f);
  EXPECT_NEAR(camera().m_eye.z, 0.1f, 1e-4);
  // A blocked way: no move.
  vektest::TestControllerHost().isSegmentFree = [](const CVector3&, const CVector3&) { return false; };
  // Cleared so that a move started in spite of the blocked way would show as a duration.
  camera().m_moveDuration = 0.0f;
  ui().UpdateWalkFactors(10, 100);  // turning hard left
  ASSERT_TRUE(controller->DoActOnUserInterface(0.1f, false, false, false));
  // The update periods are chosen for the hard turn even though the step itself is blocked.
  EXPECT_TRUE(hard);
  EXPECT_EQ(camera().m_moveDuration, 0.0f);
}

// An unmoved viewpoint brings the viewing state, which pushes the two lower buttons 16 px outwards
// each. The left one then covers 320 to 384, so 324 hits and 385 misses.
TEST_F(UserInterfaceTest, ViewingStateSpreadsTheLowerButtonsAndTheWalkLeavesIt) {
  int fades = 0;
  // Entering adds 1 and leaving takes 10 away, so a single number tells both: 1 after the first
  // entry, -9 after the first exit.
  vektest::TestUserInterfaceHost().viewingFade = [&](bool viewing) { fades += viewing ? 1 : -10; };
  CUserViewpoint viewpoint;
  viewpoint.moved = false;
  ui().UpdateViewingState(viewpoint);
  EXPECT_EQ(ui().GetViewingState(), 1);
  EXPECT_EQ(fades, 1);
  EXPECT_FLOAT_EQ(ControllerShared.pendingFullRateTime, 0.75f);
  EXPECT_TRUE(ui().HitPanelRow(4, 340 - 16, 590));  // 16 px apart
  EXPECT_FALSE(ui().HitPanelRow(4, 400 - 15, 590));
  // In the viewing state the lower buttons turn; a walk click leaves the state.
  EXPECT_TRUE(ui().DoActOnMouseClick(340 - 16, 590, false, false));
  EXPECT_EQ(ui().GetArea(), CUserInterface::kAreaTurnLeft);
  EXPECT_EQ(ui().GetViewingState(), 0);
  EXPECT_EQ(fades, -9);
  ui().UpdateViewingState(viewpoint);
  ASSERT_EQ(ui().GetViewingState(), 1);
  EXPECT_TRUE(ui().DoActOnMouseClick(400, 20, false, false));
  EXPECT_TRUE(ui().walkPending);
  // The viewpoint has not moved yet, which alone would bring the state back at once; walkPending
  // holds it off until the walk has moved the viewpoint.
  ui().UpdateViewingState(viewpoint);  // stays 0 while the walk is pending
  EXPECT_EQ(ui().GetViewingState(), 0);
  viewpoint.moved = true;
  ui().UpdateViewingState(viewpoint);
  EXPECT_FALSE(ui().walkPending);
  // A user ride in the viewing state leaves the click to the pick.
  viewpoint.moved = false;
  // The walk has to end and the viewing state return before the ride is tried.
  ui().ClearArea();
  ui().UpdateViewingState(viewpoint);
  ASSERT_EQ(ui().GetViewingState(), 1);
  TaxiRideActive = true;
  RideFlags.userRide = true;
  // The same point started a walk above; with the ride on it is not consumed.
  EXPECT_FALSE(ui().DoActOnMouseClick(400, 20, false, false));
}

// The second click ends the walk but returns false, so the caller may still use it to pick
// something in the scene.
TEST_F(UserInterfaceTest, ClickingWhileWalkingStopsTheWalkAndGoesOnToThePick) {
  ASSERT_TRUE(ui().DoActOnMouseClick(400, 20, false, false));
  EXPECT_FALSE(ui().DoActOnMouseClick(400, 20, false, false));
  EXPECT_EQ(ui().GetArea(), CUserInterface::kAreaNone);
  EXPECT_EQ(ui().forwardFactor, 0.0f);
}

// The two frame steps have separate tasks: DoTrackMouse sets the factors from the pointer,
// DoUpdateMouse moves the camera by them. Tracking has to come first, or the move would use old
// factors.
TEST_F(UserInterfaceTest, TheFrameStepsWalkWhileTheWalkRuns) {
  controller->GetViewpoint().SetEyeAndTarget(CVector3(0, 0.32f, 0), CVector3(0, 0.32f, 1));
  controller->GetViewpoint().ApplyToCamera(camera(), false);
  ui().walkSpeed = 1.0f;
  vektest::TestUserInterfaceHost().mouseClientPoint = [](int* x, int* y) {
    *x = 400;
    *y = 100;
    return true;
  };
  controller->DoUpdateMouse(0.1f);  // no walk: nothing moves
  EXPECT_EQ(camera().m_moveDuration, 0.0f);
  ASSERT_TRUE(ui().DoActOnMouseClick(400, 20, false, false));
  controller->DoTrackMouse();
  EXPECT_FLOAT_EQ(ui().forwardFactor, 1.0f);
  controller->DoUpdateMouse(0.1f);
  EXPECT_NEAR(camera().m_moveDuration, 0.1f, 1e-6);
  // In the web view the mouse steps rest.
  vektest::TestQuadMoveHost().viewType = [] { return 1; };
  // With the pointer still at 400, 100 a tracking step would set this to 1 again, so a 0
  // afterwards shows that it did nothing.
  ui().forwardFactor = 0.0f;
  controller->DoTrackMouse();
  EXPECT_EQ(ui().forwardFactor, 0.0f);
}

// Works on the singleton and not on the fixture's controller, because the installed links reach
// that one.
TEST_F(UserInterfaceTest, TheProgramsLinksReachTheSingleton) {
  // Kept because InstallControllerInputLinks replaces the process-wide services.
  const AppCommunicationServices saved = CommunicationServices();
  CMainController* program = CMainController::GetInstance();
  InstallControllerInputLinks();
  program->GetUserInterface().SetArea(CUserInterface::kAreaWalk);

  // The shell's movement operations.
  EXPECT_EQ(app::CLValue(CLOp::MovementState), CUserInterface::kAreaWalk);
  EXPECT_TRUE(app::CL(CLOp::HaltMovement));
  EXPECT_EQ(app::CLValue(CLOp::MovementState), CUserInterface::kAreaNone);
  EXPECT_TRUE(app::CL(CLOp::WalkToPointer));
  EXPECT_EQ(program->GetUserInterface().GetArea(), CUserInterface::kAreaWalk);
  EXPECT_TRUE(app::CL(CLOp::SetPendingTargetQuad, 42));
  EXPECT_EQ(program->GetPendingTargetQuad(), 42);
  EXPECT_EQ(program->GetPendingTargetKind(), 0);
  // A pending move that cannot go on answers false and also forgets its target, so 42 becomes 0.
  EXPECT_FALSE(app::CL(CLOp::ContinuePendingMove, 0));  // no window near the user
  EXPECT_EQ(program->GetPendingTargetQuad(), 0);
  EXPECT_EQ(app::CLValue(CLOp::FocusQuadId), 0);
  // Static because FocusQuad keeps its address after this function has returned.
  static CCityQuad record;
  FocusQuad = &record;
  vektest::TestQuadMoveHost().quadInfo = [](CCityQuad*, CMoveQuadInfo& info) {
    info.id = 7;
    return true;
  };
  EXPECT_EQ(app::CLValue(CLOp::FocusQuadId), 7);
  TaxiRideActive = true;
  // The ride is paused by this operation; TaxiRideActive is checked only after StopUserMovement,
  // which ends the ride.
  EXPECT_TRUE(app::CL(CLOp::StopTaxiRide));
  EXPECT_TRUE(TaxiRidePaused);
  EXPECT_TRUE(app::CL(CLOp::StopUserMovement));
  EXPECT_FALSE(TaxiRideActive);
  EXPECT_FALSE(app::CL(CLOp::GoToAirport));  // not the controller's
  // The services are put back before the singleton is destroyed, so no link is left that leads to
  // it.
  SetAppCommunicationServices(saved);
  CMainController::DestroyInstance();
}

TEST_F(UserInterfaceTest, ViewSwitchesSetCappingAndButtons) {
  bool layers = true;
  vektest::TestUserInterfaceHost().layersVisible = [&](bool v) { layers = v; };
  // Starts a walk so that entering the map view can be seen to end it.
  ASSERT_TRUE(ui().DoActOnMouseClick(400, 20, false, false));
  controller->OnEnterMapView();
  // The map view waits 5 steps, the 3D view 25.
  EXPECT_EQ(FrameCap.waitStepCount, 5);
  EXPECT_FALSE(layers);
  EXPECT_EQ(ui().GetArea(), CUserInterface::kAreaNone);
  controller->OnEnter3DView();
  EXPECT_EQ(FrameCap.waitStepCount, 25);
  EXPECT_TRUE(FrameCapEnabled);
  EXPECT_TRUE(layers);
  vektest::TestControllerHost().noCapping = [] { return true; };
  controller->OnEnterWebView();
  EXPECT_FALSE(FrameCapEnabled);
  // While a demo records or plays its frames stay uncapped through the switches.
  vektest::TestControllerHost().noCapping = nullptr;
  // The suspension wins although noCapping is no longer set. Clearing it changes nothing by itself
  // here: the next view switch turns the cap on again.
  FrameCapSuspended = true;
  controller->OnEnter3DView();
  EXPECT_FALSE(FrameCapEnabled);
  controller->OnEnterWebView();
  EXPECT_FALSE(FrameCapEnabled);
  FrameCapSuspended = false;
  controller->OnEnter3DView();
  EXPECT_TRUE(FrameCapEnabled);
}

}  // namespace user_interface_test
