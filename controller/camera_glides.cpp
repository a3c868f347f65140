// The glides: every automatic move of the user is a camera animation, with the frame-rate
// governor kept at full rate for its length.
#include <algorithm>

#include "city/world.h"
#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "engine/camera.h"
#include "engine/d3d_app.h"

namespace {

// Distances below this count as no movement.
constexpr float kTiny = 0.0001f;
constexpr float kNudge = 0.01f;
constexpr float kTurnSpeed = 0.8f;  // look-at travel per second of a turn or back-off
constexpr float kMinTurnSeconds = 1.5f;

CVector3 FromD3DX(const D3DXVECTOR3& v) { return CVector3(v.x, v.y, v.z); }

// Checks for a missing focus quad before asking the host, so callers need only test the result.
bool FocusPlacement(CQuadPlacement& out) {
  if (FocusQuad == nullptr) return false;
  return controller::TheHost().QuadPlacement(FocusQuad, out);
}

}  // namespace

bool CMainController::IsSegmentFree(const CVector3& from, const CVector3& to) {
  return controller::TheHost().IsSegmentFree(from, to);
}

// Takes the midpoint of corners 2 and 3 on the ground plane. Corners at x 2 and 6 give x 4. The
// height comes back as zero, so callers that need eye height set it themselves.
CVector3 CMainController::GetBoxCentreXZ(const CQuadPlacement& quad) {
  return CVector3((quad.corner2.x + quad.corner3.x) * 0.5f, 0.0f, (quad.corner2.z + quad.corner3.z) * 0.5f);
}

// Starts a glide and returns true, or returns false with the camera and viewpoint flags untouched
// when there is nothing to do, the path is blocked or the speed setting isn't positive.
bool CMainController::MoveUserTo(const CVector3& destination, const CVector3& lookAt, bool useRideSpeed) {
  C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  const CVector3 eye = m_viewpoint.GetEye();
  CVector3 to = destination;
  const float dMove = GetDistance(to, eye);
  const float dTurn = GetDistance(FromD3DX(camera.m_target), lookAt);
  if (dMove < kTiny) {
    if (dTurn < kTiny) return false;
    // The user stays in place but must turn, so the destination shifts slightly to give the glide
    // a path of non-zero length.
    to.x += kNudge;
  }
  if (!IsSegmentFree(eye, to)) return false;
  CVekSettings* settings = CVekSettings::GetInstance();
  const float speed = settings->GetValue(useRideSpeed ? VS_TaxiMoveSpeed : VS_UserAutoFocusMovementSpeed);
  if (speed <= 0.0f) return false;
  // The longer of the two travels sets the time, so neither exceeds the speed. A move of 6 with a
  // look-at travel of 3 at speed 2 takes 3 seconds, and the frame rate is held for 3.5.
  const float duration = std::max(dMove, dTurn) / speed;
  CameraStartMoveTo(camera, ShortestTurnTo(camera, to, lookAt), to, duration);
  CFrameRate::GetInstance()->SetActiveTime(0.5f + duration);
  m_viewpoint.moved = true;
  m_viewpoint.cameraFollowPending = true;
  return true;
}

// Needs a viewpoint marked as moved and a focus quad with a placement. The destination lies the
// viewing distance out along the quad's facing, looking back at its centre.
bool CMainController::MoveToFocusQuadFront(bool useRideSpeed) {
  CQuadPlacement quad;
  if (!m_viewpoint.moved || !FocusPlacement(quad)) return false;
  CVector3 base = GetBoxCentreXZ(quad);
  base.y = ViewDistances.eyeHeight;
  const CVector3 destination(base.x + quad.facing.x * ViewDistances.viewing, ViewDistances.eyeHeight,
                             base.z + quad.facing.z * ViewDistances.viewing);
  if (!MoveUserTo(destination, base, useRideSpeed)) return false;
  // Once the glide has ended, the frame's update adds the wall to the history.
  ControllerShared.arrivalPending = true;
  return true;
}

bool CMainController::DoTurnToFirstLeg() {
  CVector3 point;
  if (!controller::TheHost().FirstLegPoint(point)) return false;
  C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  // Short turns are stretched to the minimum: a travel of 0.4 would take 0.5 seconds and gets 1.5,
  // while a travel of 4 takes 5.
  const float duration = std::max(GetDistance(FromD3DX(camera.m_target), point) / kTurnSpeed, kMinTurnSeconds);
  CameraStartTurn(camera, ShortestTurnTo(camera, FromD3DX(camera.m_eye), point), duration);
  CFrameRate* rate = CFrameRate::GetInstance();
  rate->SetActiveTime(duration + 1.0f);
  rate->WakeUp();
  m_viewpoint.moved = true;
  m_viewpoint.cameraFollowPending = true;
  return true;
}

// Moves the user to the back-off distance before the focus quad. Mode 2 looks near the quad's
// centre, mode 1 turns the current heading by minus the angle, and other modes turn it by plus the
// angle.
void CMainController::DoBackOffFromFocusQuad(int mode, float angle) {
  // A return from the web view that keeps the position leaves the user before the wall.
  if (mode == 2 && TakeKeepPosition()) return;
  CQuadPlacement quad;
  if (!FocusPlacement(quad)) return;
  C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  const float height = ViewDistances.eyeHeight;
  CVector3 centre = GetBoxCentreXZ(quad);
  centre.y = height;
  CVector3 point(centre.x + quad.facing.x * ViewDistances.backOff, height,
                 centre.z + quad.facing.z * ViewDistances.backOff);
  const CVector3 eye = m_viewpoint.GetEye();
  const float dMove = GetDistance(point, eye);
  const float dTurn = GetDistance(FromD3DX(camera.m_target), centre);
  if (dMove < kTiny) {
    if (dTurn < kTiny) return;
    point.x += kNudge;
  }
  CVector3 lookAt;
  if (mode == 2) {
    const CVector3 corner(quad.corner2.x, height, quad.corner2.z);
    // This points from corner 2 to the centre, so subtracting it below leans the view toward
    // corner 2 and adding it leans the other way. The flag alternates the side between calls. A
    // zero vector isn't normalized, and the view then stays on the centre.
    CVector3 toCentre = centre - corner;
    if (!toCentre.IsZero()) Normalize(toCentre);
    if (m_backOffSide) {
      lookAt = centre - toCentre * 0.25f;  // toward c2
      m_backOffSide = 0;
    } else {
      lookAt = centre + toCentre * 0.25f;
      m_backOffSide = 1;
    }
  } else {
    const float heading = GetHeading(FromD3DX(camera.m_eye), FromD3DX(camera.m_target));
    CVector3 offset;
    offset.SetFromHeading(mode == 1 ? heading - angle : heading + angle, 1.0f);
    // The look-at point is one unit from the new position, so only its direction matters.
    lookAt = point + offset;
  }
  if (!IsSegmentFree(eye, point)) return;
  const float duration = std::max(dMove, dTurn) / kTurnSpeed;
  CameraStartMoveTo(camera, ShortestTurnTo(camera, point, lookAt), point, duration);
  CFrameRate* rate = CFrameRate::GetInstance();
  // After a return from the web view the full frame rate is held 7.5 seconds past the glide
  // instead of 1. The flag is cleared below, so this applies to one glide.
  rate->SetActiveTime(duration + (ControllerShared.returnedFromWebView ? 7.5f : 1.0f));
  ControllerShared.returnedFromWebView = false;
  rate->WakeUp();
  m_viewpoint.moved = true;
  m_viewpoint.cameraFollowPending = true;
}

// Computes a viewpoint without moving the camera. Either output pointer may be null; on false
// neither is written.
bool CMainController::GetQuadViewPoint(std::int32_t quadId, bool facing, CVector3* position, CVector3* lookAt) {
  CCityQuad* record = controller::TheHost().FindQuad(quadId);
  CQuadPlacement quad;
  if (record == nullptr || !controller::TheHost().QuadPlacement(record, quad)) return false;
  const float height = ViewDistances.eyeHeight;
  const CVector3 centre = GetBoxCentreXZ(quad);
  const float distance = facing ? ViewDistances.viewing : ViewDistances.start;
  const CVector3 pos(centre.x + quad.facing.x * distance, height, centre.z + quad.facing.z * distance);
  // Facing looks back at the quad from the viewing distance; otherwise the user stands at the
  // start distance with the quad behind. With the centre at z 5, facing +z and a viewing distance
  // of 3, the position is z 8 and the look-at z 7.
  const CVector3 look = facing ? CVector3(pos.x - quad.facing.x, height, pos.z - quad.facing.z)
                               : CVector3(pos.x + quad.facing.x, height, pos.z + quad.facing.z);
  if (position != nullptr) *position = pos;
  if (lookAt != nullptr) *lookAt = look;
  return true;
}
