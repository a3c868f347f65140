// Where the user stands when a place has been loaded: the city's start quad, or what a command
// URL asked for (the city start state).
#include "city/world.h"
#include "controller/command_urls.h"
#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "controller/quad_helpers.h"
#include "events/vek_event_mgr.h"

namespace {

void PostRefreshFocusQuad() {
  CVekEventMgr::GetInstance()->PostEvent(RefreshFocusQuad, false, 0.0f, 0.0f, VEK_LIST_BOTH);
}

// Nothing here clears the flag, so it asks again at each later placement until other code changes
// it.
void PostRefreshIfAsked() {
  if (CityStartRefreshOnReturn) PostRefreshFocusQuad();
}

// The quad's centre at camera height.
bool QuadCentreAtEyeHeight(std::int32_t quadId, CVector3& centre) {
  // Id 0 stands for no quad. On a false return the centre is left as it was, so callers must test
  // the result before using it.
  if (quadId == 0) return false;
  CCityQuad* record = controller::TheHost().FindQuad(quadId);
  CQuadPlacement quad;
  if (record == nullptr || !controller::TheHost().QuadPlacement(record, quad)) return false;
  centre = GetQuadCentre(quad.corner2, quad.corner3);
  centre.y = ViewDistances.eyeHeight;
  return true;
}

bool QuadExists(std::int32_t quadId) {
  return quadId != 0 && controller::TheHost().FindQuad(quadId) != nullptr;
}

// Gives a vector of length 1, or the zero vector when both points are equal; the test keeps a
// vector without length out of Normalize.
CVector3 DirectionTo(const CVector3& from, const CVector3& to) {
  CVector3 direction = to - from;
  if (!direction.IsZero()) direction = Normalize(direction);
  return direction;
}

// Looks level along +z, as eye and target share the camera height. It changes the viewpoint alone,
// so the caller still has to apply it to the camera.
void SetDefaultViewpoint(CUserViewpoint& viewpoint) {
  const float h = ViewDistances.eyeHeight;
  viewpoint.SetEyeAndTarget(CVector3(1.0f, h, 1.0f), CVector3(1.0f, h, 2.0f));
}

}  // namespace

bool CMainController::IsStartPositionBlocked(const CVector3& position) {
  return controller::TheHost().StartPositionBlocked(position);
}

// When the quad yields no view point, only m_viewpoint gets the default; the camera, UserEye and
// ViewDirection stay untouched on that path.
void CMainController::DoMoveViewpointToQuad(std::int32_t quadId, bool facing) {
  CVector3 eye, target;
  if (!GetQuadViewPoint(quadId, facing, &eye, &target)) {
    SetDefaultViewpoint(m_viewpoint);
    return;
  }
  m_viewpoint.moved = true;
  // Both remembered positions take the new eye, so neither keeps a point from before the jump.
  ControllerShared.lastWalkPosition = eye;
  ControllerShared.lastTaxiPosition = eye;
  m_viewpoint.SetEyeAndTarget(eye, target);
  // The frame takes the viewpoint back from the camera before moving it: the camera must hold it.
  C3DWorld* world = C3DWorld::GetInstance();
  m_viewpoint.ApplyToCamera(world->GetCamera(), true);
  UserEye = m_viewpoint.GetEye();
  ViewDirection = m_viewpoint.GetDirection();
  if (InCity) {
    DoPrepareView();
    (void)world->FrameMove(m_device, 0.0f);
  }
}

// The default goes in first and stands when the start quad is 0 or unknown. That branch does not
// write UserEye and ViewDirection; DoPlaceUserAtStart does so after the call.
void CMainController::DoResetViewpoint() {
  SetDefaultViewpoint(m_viewpoint);
  const std::int32_t startQuad = controller::TheHost().StartQuadId();
  if (startQuad != 0 && QuadExists(startQuad)) DoMoveViewpointToQuad(startQuad, false);
  else m_viewpoint.ApplyToCamera(C3DWorld::GetInstance()->GetCamera(), true);
}

void CMainController::DoPlaceAtStartQuad() {
  if (ShoppingMode != 1 && !QuadExists(CityStartFromQuadId)) return;
  DoMoveViewpointToQuad(CityStartFromQuadId, false);
  CVector3 centre;
  if (!QuadCentreAtEyeHeight(CityStartQuadId, centre)) return;
  // A successful move above has written UserEye, so the eye stays there and only the gaze turns to
  // the second quad: from (0, h, 0) to a centre at (0, h, 10) the direction is (0, 0, 1).
  m_viewpoint.SetEyeAndTarget(UserEye, UserEye + DirectionTo(UserEye, centre));
  m_viewpoint.ApplyToCamera(C3DWorld::GetInstance()->GetCamera(), true);
  ViewDirection = m_viewpoint.GetDirection();
  PostRefreshIfAsked();
}

void CMainController::DoPlaceUserAtStart(bool refresh) {
  C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  const std::int32_t mode = CityStartMode;
  // The mode is spent before it is acted on, so a request counts once, even when a blocked
  // position makes its case return early.
  CityStartMode = kCityStartDefault;
  switch (mode) {
    case kCityStartEyeDirection:
      if (IsStartPositionBlocked(CityStartEye)) return;
      m_viewpoint.SetEyeAndTarget(CityStartEye, CityStartEye + CityStartDirection);
      m_viewpoint.ClampToCity();
      break;
    case kCityStartEyeLookAtQuad: {
      CVector3 centre;
      // Both tests must pass; otherwise the viewpoint and the camera stay as they are.
      if (!IsStartPositionBlocked(CityStartEye) && QuadCentreAtEyeHeight(CityStartQuadId, centre)) {
        m_viewpoint.SetEyeAndTarget(CityStartEye, CityStartEye + DirectionTo(CityStartEye, centre));
        PostRefreshIfAsked();
        m_viewpoint.ClampToCity();
        m_viewpoint.ApplyToCamera(camera, true);
        UserEye = m_viewpoint.GetEye();
        ViewDirection = m_viewpoint.GetDirection();
      }
      return;
    }
    case kCityStartQuadWindow:
      DoMoveViewpointToQuad(CityStartQuadId, true);
      // DoMoveViewpointToQuad marks the viewpoint as moved when it succeeds; this start must not
      // count as a move.
      m_viewpoint.moved = false;
      break;
    case kCityStartPositionTarget:
      // With refresh the viewpoint goes to the city's start before the target is set; without it,
      // it stays where it was. The shared steps below the switch are skipped.
      if (refresh) DoResetViewpoint();
      // The user is carried there (a glide or a ride along the windows), not put there.
      SetPendingTargetPosition(CityStartPosition, CityStartTarget);
      (void)DoContinuePendingMove(0);
      return;
    case kCityStartQuadToQuad: DoPlaceAtStartQuad(); return;
    default:
      // With no special start asked for and no refresh, the user keeps the present position.
      if (!refresh) return;
      DoResetViewpoint();
      break;
  }
  // Cases that break have changed only the viewpoint for certain; here the camera and the two
  // globals are brought in line with it.
  m_viewpoint.ApplyToCamera(camera, true);
  UserEye = m_viewpoint.GetEye();
  ViewDirection = m_viewpoint.GetDirection();
  PostRefreshIfAsked();
}
