/*
 * Holds where the user stands and looks in the 3D view and turns held keys into steps and turns of
 * that view. A camera animates on its own copy of the view, so key movement first pulls the
 * camera's state in through SyncFromCamera and stops there while a glide runs; ApplyToCamera
 * writes the result back. The free functions at the end start, stop and measure those glides
 * directly on the camera. Eye, target, direction and distance describe one line and have to be
 * changed together, while the distances set from the height are global and shared.
 */
#include "controller/user_viewpoint.h"

#include <algorithm>
#include <cmath>

#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "engine/camera.h"

// Shared by the whole program, and written by SetHeight: constructing or resetting a viewpoint
// replaces the eye height, viewing, back-off and keep-off defaults. Only `start` keeps its value
// there.
CViewDistances ViewDistances;

namespace {

D3DXVECTOR3 ToD3DX(const CVector3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }
CVector3 FromD3DX(const D3DXVECTOR3& v) { return CVector3(v.x, v.y, v.z); }

}  // namespace

CUserViewpoint::CUserViewpoint() {
  m_rotation.SetIdentity();
  Reset();
}

// With the distance at 0, SetEyeLookingAlong and turns put the target on the eye itself until
// SetEyeAndTarget has measured a real distance.
void CUserViewpoint::Reset() {
  m_eye = CVector3();
  m_target = CVector3();
  m_direction = CVector3();
  m_companion = CVector3();
  m_distance = 0.0f;
  m_up = CVector3(0.0f, 1.0f, 0.0f);
  moveSpeed = 1.0f;
  strafeSpeed = 0.7f;
  turnSpeed = 1.4835299f;
  flags = 0;
  moved = true;
  cameraFollowPending = false;
  m_sphereRadius = ViewDistances.keepOff;
  m_scratch[0] = m_scratch[1] = m_scratch[2] = 0.0f;
  SetHeight(0.25f);
}

// A taller eye shortens the viewing and back-off distances, and keep-off stays just above the
// height but never under 0.2. A height of 0.25 gives viewing 0.45, back-off 0.55 and keep-off
// 0.251; a height of 0.1 gives keep-off 0.2.
void CUserViewpoint::SetHeight(float height) {
  m_height = height;
  ViewDistances.eyeHeight = height;
  ViewDistances.viewing = 0.7f - height;
  ViewDistances.backOff = 0.8f - height;
  ViewDistances.keepOff = std::max(height + 0.001f, 0.2f);
}

void CUserViewpoint::SetEyeKeepDirection(const CVector3& eye) {
  // Taken before m_eye changes; afterwards the old offset could not be recovered.
  const CVector3 offset = m_target - m_eye;
  m_eye = eye;
  m_target = eye + offset;
}

void CUserViewpoint::ClampToCity(const CVector3& cityMin, const CVector3& cityMax) {
  const float margin = ViewDistances.keepOff;
  CVector3 eye = m_eye;
  // The lower bound is applied last and wins when the city is narrower than two margins. With a
  // margin of 0.251 and x from 0 to 10, an eye at 10 goes to 9.749. The height is left alone.
  eye.x = std::max(std::min(eye.x, cityMax.x - margin), cityMin.x + margin);
  eye.z = std::max(std::min(eye.z, cityMax.z - margin), cityMin.z + margin);
  if (!(eye == m_eye)) SetEyeKeepDirection(eye);
}

void CUserViewpoint::ClampToCity() {
  CVector3 cityMin, cityMax;
  if (controller::TheHost().CityBounds(cityMin, cityMax)) ClampToCity(cityMin, cityMax);
}

void CUserViewpoint::ApplyToCamera(C3DCamera& camera, bool placeAvatar) {
  camera.m_up = ToD3DX(m_up);
  camera.m_eye = ToD3DX(m_eye);
  camera.m_target = ToD3DX(m_target);
  camera.m_direction = ToD3DX(m_direction);
  // The shared view globals get the same eye as the camera, so code reading either one sees the
  // same place.
  GetViewGlobals().eye = camera.m_eye;
  if (placeAvatar) PlaceOwnAvatar();
}

void CUserViewpoint::PlaceOwnAvatar() {
  // The avatar stands near the ground under the eye, whatever the eye's height; only x and z come
  // from the view.
  const CVector3 position(m_eye.x, 0.01f, m_eye.z);
  const CVector3 facing(m_target.x, 0.1f, m_target.z);
  const int viewType = TwodBrowserOpen ? 1 : 0;
  const bool buttons = controller::TheHost().UserInterfaceActiveArea() != 0;
  controller::TheHost().PlaceOwnAvatar(position, facing, viewType, buttons, TaxiRideActive && !TaxiRidePaused);
}

void CUserViewpoint::SetEyeAndTarget(const CVector3& eye, const CVector3& target) {
  m_eye = eye;
  m_target = target;
  CVector3 direction = target - eye;
  m_distance = GetLength(direction);
  // When the two points nearly coincide there is no direction to normalize, so the last one is
  // kept. Eye (0,0,0) and target (3,0,4) give distance 5 and direction (0.6,0,0.8).
  if (m_distance >= 0.00001f) m_direction = Normalize(direction);
}

void CUserViewpoint::SetEyeLookingAlong(const CVector3& eye, const CVector3& direction) {
  m_eye = eye;
  m_direction = direction;
  m_target = eye + direction * m_distance;
}

// The view is copied before the running flags are tested, so the caller has the current view even
// when the answer is false. m_distance is not measured again here.
bool CUserViewpoint::SyncFromCamera(C3DCamera& camera) {
  m_direction = FromD3DX(camera.m_direction);
  m_eye = FromD3DX(camera.m_eye);
  m_target = FromD3DX(camera.m_target);
  m_up = FromD3DX(camera.m_up);
  if (camera.m_flags & (C3DCamera::kOrientationRunning | C3DCamera::kMoveRunning)) return false;
  camera.m_flags &= ~static_cast<std::uint32_t>(C3DCamera::kOrientationFinished);
  if (camera.m_flags & C3DCamera::kMoveOrTurnFinished) {
    camera.m_flags &= ~static_cast<std::uint32_t>(C3DCamera::kMoveOrTurnFinished);
    // A finished glide sets `moved` from the pending request, possibly to false, and uses that
    // request up.
    moved = cameraFollowPending;
    cameraFollowPending = false;
  }
  return true;
}

void CUserViewpoint::SetSpeedLevel(int level) {
  if (level < 0 || level > 3) return;
  moveSpeed = kSpeedTable[level];
}

void CUserViewpoint::MoveByKeys(C3DCamera& camera, const std::uint8_t* keyDown, float dt) {
  // The test order matters: a locked viewpoint or a dt that is zero, negative or not a number
  // returns before the camera's finished flags are consumed.
  if (!(dt > 0.0f) || (flags & kLocked) || !SyncFromCamera(camera)) return;
  const bool following = controller::TheHost().FollowsGroupLeader();
  controller::TheHost().SetOwnAvatarFollow(following);
  if (following) return;
  const bool companion = (flags & kCompanion) != 0;
  auto shift = [&](const CVector3& step) {
    m_eye += step;
    m_target += step;
    if (companion) m_companion += step;
  };
  auto turn = [&](float angle) {
    m_rotation.SetRotationY(angle);
    CVector3 direction = m_rotation.Transform(m_direction);
    m_direction = Normalize(direction);
    m_target = m_eye + m_direction * m_distance;
    // The companion keeps its distance from the eye but is put on the new line of view.
    if (companion) m_companion = m_eye + m_direction * ::GetDistance(m_companion, m_eye);
  };
  auto strafe = [&](float angle) {
    m_rotation.SetRotationY(angle);
    CVector3 side = m_rotation.Transform(m_direction);
    Normalize(side);
    shift(side * (dt * strafeSpeed));
    CVector3 direction = m_target - m_eye;
    m_direction = Normalize(direction);
  };
  constexpr float kQuarterTurn = 1.5707964f;
  // Held keys add up in slot order, each working on the result of the one before: a step forward
  // uses the direction from before this frame's turn, a strafe the one after it. At dt 0.1 and the
  // default speeds, forward moves 0.1 units, strafing 0.07, and a turn is about 0.148 radians.
  for (int slot = 0; slot <= 5; ++slot) {
    if (!keyDown[slot]) continue;
    switch (slot) {
      case 0: shift(m_direction * (dt * moveSpeed)); break;
      case 1: shift(m_direction * -(dt * moveSpeed)); break;
      case 2: turn(-(dt * turnSpeed)); break;
      case 3: turn(dt * turnSpeed); break;
      case 4: strafe(-kQuarterTurn); break;
      case 5: strafe(kQuarterTurn); break;
      default: break;
    }
    moved = true;
  }
}

void CameraStartTurn(C3DCamera& camera, float angle, float duration) {
  camera.m_distance = GetDistance(FromD3DX(camera.m_eye), FromD3DX(camera.m_target));
  camera.m_turnDuration = duration;
  camera.m_turnAngle = angle;
  // The starting direction is stored with the elapsed time at zero, so the turn has a fixed base
  // to be measured from.
  camera.m_turnBaseDirection = camera.m_direction;
  camera.m_turnElapsed = 0.0f;
  camera.m_flags |= C3DCamera::kTurnRunning;
}

void CameraStartMoveTo(C3DCamera& camera, float angle, const CVector3& destination, float duration) {
  CameraStartTurn(camera, angle, duration);
  const CVector3 eye = FromD3DX(camera.m_eye);
  CVector3 direction = destination - eye;
  // The length has to be read before Normalize changes the vector in place. Going from (0,0,0) to
  // (3,0,4) stores length 5 and direction (0.6,0,0.8).
  camera.m_moveLength = GetLength(direction);
  Normalize(direction);
  camera.m_moveDuration = duration;
  camera.m_moveElapsed = 0.0f;
  camera.m_moveStart = camera.m_eye;
  camera.m_finalEye = ToD3DX(destination);
  camera.m_moveDirection = ToD3DX(direction);
  camera.m_flags |= C3DCamera::kTurnRunning | C3DCamera::kMoveRunning;
}

std::uint32_t CameraStopAnimation(C3DCamera& camera) {
  const std::uint32_t previous = camera.m_flags;
  camera.m_turnDuration = camera.m_turnElapsed = 0.0f;
  camera.m_moveDuration = camera.m_moveElapsed = 0.0f;
  // Raises the finished flag as a completed glide would, so that SyncFromCamera settles `moved`
  // and the pending follow. The eye stays where the glide had brought it.
  if (previous & (C3DCamera::kMoveRunning | 0x08u)) camera.m_flags |= C3DCamera::kMoveOrTurnFinished;
  camera.m_flags &= ~(C3DCamera::kTurnRunning | C3DCamera::kMoveRunning);
  return previous;
}

// The second heading starts at `from`, not at the camera, so the turn for a glide can be worked
// out for its destination before the camera gets there.
float ShortestTurnTo(const C3DCamera& camera, const CVector3& from, const CVector3& lookAt) {
  const float current = GetHeading(FromD3DX(camera.m_eye), FromD3DX(camera.m_target));
  float amount = 0.0f;
  int direction = 0;
  GetShortestTurn(current, GetHeading(from, lookAt), amount, direction);
  return amount;
}
