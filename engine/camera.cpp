/*
 * Moves the camera over time and turns its eye, target and up vector into the matrices of a frame.
 * Animate advances the running move, turn and orientation blend; Update then builds the view
 * matrix, the frustum and the billboard matrix, and FrameMove copies the results into the shared
 * view values. Animate therefore has to run first for a step to show in the same frame. The
 * frustum also depends on the projection held at that moment.
 */
#include "engine/camera.h"

#include <cmath>

C3DViewGlobals::C3DViewGlobals() {
  // D3DXMATRIX starts with undefined elements, so these give readers a usable value before the
  // first frame.
  D3DXMatrixIdentity(&billboard);
  D3DXMatrixIdentity(&secondLookAt);
  D3DXMatrixIdentity(&view);
  D3DXMatrixIdentity(&projection);
  D3DXMatrixIdentity(&world);
  D3DXMatrixIdentity(&worldView);
  D3DXMatrixIdentity(&worldViewProjection);
}

C3DViewGlobals& GetViewGlobals() {
  static C3DViewGlobals globals;
  return globals;
}

D3DXVECTOR3 RotateAboutY(const D3DXVECTOR3& v, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // A quarter turn takes (0, 0, 1) to (1, 0, 0).
  return D3DXVECTOR3(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

namespace {

D3DXVECTOR3 TimesMatrix(const D3DXVECTOR3& v, const CMatrix3x3& m) {
  const CVector3 r = m.Transform(CVector3(v.x, v.y, v.z));
  return D3DXVECTOR3(r.x, r.y, r.z);
}

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

}  // namespace

C3DCamera::C3DCamera() {
  D3DXMatrixIdentity(&m_view);
  D3DXMatrixIdentity(&m_projection);
  D3DXMatrixIdentity(&m_inverseViewProjection);
  Reset();
}

void C3DCamera::Reset() {
  m_eye = D3DXVECTOR3(0, 0, 0);
  m_target = D3DXVECTOR3(0, 0, 1);
  m_direction = D3DXVECTOR3(0, 0, 1);
  m_baseDirection = D3DXVECTOR3(0, 0, 0);
  m_side = D3DXVECTOR3(1, 0, 0);
  m_up = D3DXVECTOR3(0, 1, 0);
  m_moveStart = m_moveDirection = m_finalEye = m_turnBaseDirection = D3DXVECTOR3(0, 0, 0);
  m_look = D3DXVECTOR3(0, 0, 0);
  m_distance = 0.0f;
  m_orientationElapsed = m_orientationDuration = 0.0f;
  m_moveDuration = m_moveElapsed = 0.0f;
  m_turnDuration = m_turnElapsed = 0.0f;
  m_moveLength = m_turnAngle = 0.0f;
  m_orientationStart = m_orientation = m_orientationEnd = CQuaternion();
  m_turnRotation = CMatrix3x3();
  m_flags = 0;
  m_backOff = 0.0f;
  D3DXMatrixIdentity(&GetViewGlobals().billboard);
}

void C3DCamera::SetEyePosition(const D3DXVECTOR3& point) {
  m_eye = point;
  // Shared at once, so readers of the global eye need not wait for the next Update.
  GetViewGlobals().eye = point;
}

HRESULT C3DCamera::SetProjection(IDirect3DDevice8* device) {
  const C3DViewGlobals& g = GetViewGlobals();
  D3DXMatrixPerspectiveFovLH(&m_projection, g.fieldOfView, g.aspectRatio, g.nearPlane, g.farPlane);
  // Without a device the matrix is still stored, because BuildFrustum needs it.
  if (device == nullptr) return S_OK;
  return device->SetTransform(D3DTS_PROJECTION, &m_projection);
}

void C3DCamera::RefreshLook() {
  m_look = m_target - m_eye;
  if (!(m_look.x == 0.0f && m_look.y == 0.0f && m_look.z == 0.0f)) m_look = Normalised(m_look);
}

HRESULT C3DCamera::Update(IDirect3DDevice8* device) {
  C3DViewGlobals& g = GetViewGlobals();
  if (m_flags & kOrientationRunning) {
    CMatrix3x3 rotation;
    m_orientation.ToMatrix(rotation);
    m_direction = Normalised(TimesMatrix(m_baseDirection, rotation));
    m_up = Normalised(TimesMatrix(m_up, rotation));
    m_target = m_eye + m_direction * m_distance;
  }
  RefreshLook();

  // Backing off moves only the viewpoint: with the eye at the origin, look (0, 0, 1) and back-off
  // 3, the view starts at (0, 0, -3), while m_eye and the shared eye stay put.
  const D3DXVECTOR3 from = m_backOff > 0.0f ? m_eye - m_look * m_backOff : m_eye;
  D3DXMatrixLookAtLH(&m_view, &from, &m_target, &m_up);
  HRESULT hr = S_OK;
  if (device != nullptr) hr = device->SetTransform(D3DTS_VIEW, &m_view);
  BuildFrustum();

  const D3DXVECTOR3 ahead = m_eye + m_look;
  D3DXMatrixLookAtLH(&g.secondLookAt, &ahead, &m_eye, &m_up);

  // Looking straight up or down (or eye on the target) has no heading: the billboards keep the
  // last one instead of turning into NaN.
  if (!(m_look.x == 0.0f && m_look.z == 0.0f)) {
    float heading;
    if (m_look.x == 0.0f) {
      heading = m_look.z > 0.0f ? D3DX_PI / 2.0f : -D3DX_PI / 2.0f;
    } else {
      // The quotient loses the sign of x: looks along (1, 0, 1) and (-1, 0, -1) both give 45
      // degrees. The branch on m_look.x below separates them, into 45 and -135 degrees.
      heading = std::atan2(m_look.z / m_look.x, 1.0f);
    }
    m_yaw = -heading;
    if (m_look.x > 0.0f) {
      D3DXMatrixRotationY(&g.billboard, D3DX_PI / 2.0f - heading);
    } else {
      D3DXMatrixRotationY(&g.billboard, -heading - D3DX_PI / 2.0f);
    }
  }
  g.eye = m_eye;
  return hr;
}

void C3DCamera::BuildFrustum() {
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &m_view, &m_projection);
  D3DXMatrixInverse(&m_inverseViewProjection, nullptr, &viewProjection);
  // Corners of Direct3D's clip volume, whose depth runs from 0 to 1. The inverse matrix takes them
  // back to world space, and TransformCoord does the divide by w.
  static const D3DXVECTOR3 kClip[8] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                       {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
  for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&m_frustum.corners[i], &kClip[i], &m_inverseViewProjection);
  m_frustum.BuildFromCorners();
}

bool C3DCamera::Animate(IDirect3DDevice8* /*device*/, float elapsed) {
  bool moved = false;
  if (m_flags & kMoveRunning) {
    moved = true;
    m_moveElapsed += elapsed;
    // Landing on the stored end point avoids rounding drift, and a zero duration ends here before
    // the division. Otherwise a length of 10 at 0.5 of 2 seconds gives 2.5.
    if (m_moveElapsed >= m_moveDuration) {
      m_eye = m_finalEye;
      m_flags &= ~kMoveRunning;
      // Move and turn share this flag, so with both running it is set as soon as one ends.
      m_flags |= kMoveOrTurnFinished;
    } else {
      m_eye = m_moveStart + m_moveDirection * (m_moveLength * (m_moveElapsed / m_moveDuration));
    }
    m_target = m_eye + m_direction * m_distance;
  }
  if (m_flags & kTurnRunning) {
    moved = true;
    m_turnElapsed += elapsed;
    if (m_turnElapsed >= m_turnDuration) {
      m_direction = m_turnAngle == 0.0f ? m_turnBaseDirection : RotateAboutY(m_turnBaseDirection, m_turnAngle);
      m_flags &= ~kTurnRunning;
      m_flags |= kMoveOrTurnFinished;
    } else if (m_turnDuration == 0.0f || m_turnAngle == 0.0f) {
      m_direction = m_turnBaseDirection;
    } else {
      // Turns from the base direction each time, so steps do not accumulate error.
      m_direction = RotateAboutY(m_turnBaseDirection, m_turnAngle * m_turnElapsed / m_turnDuration);
    }
    m_target = m_eye + m_direction * m_distance;
  }
  if (m_flags & kOrientationRunning) {
    m_orientationElapsed += elapsed;
    if (m_orientationElapsed > m_orientationDuration) {
      m_orientation = m_orientationEnd;
      m_orientationElapsed = 0.0f;
      m_flags &= ~kOrientationRunning;
      m_flags |= kOrientationFinished;
    } else {
      // Only the quaternion changes here; Update derives direction and target from it.
      m_orientation.Slerp(m_orientationStart, m_orientationEnd, m_orientationElapsed / m_orientationDuration);
    }
    return true;
  }
  return moved;
}

HRESULT C3DCamera::FrameMove(IDirect3DDevice8* device, float /*time*/) {
  Update(device);
  C3DViewGlobals& g = GetViewGlobals();
  g.view = m_view;
  g.projection = m_projection;
  D3DXMatrixMultiply(&g.worldView, &g.world, &g.view);
  D3DXMatrixMultiply(&g.worldViewProjection, &g.worldView, &g.projection);
  g.eye = m_eye;
  return S_OK;
}

HRESULT C3DCamera::UpdateAndProject(IDirect3DDevice8* device) {
  // This frustum uses the projection held before the call; ProjectAndUpdate builds it with the new
  // one.
  const HRESULT hr = Update(device);
  const HRESULT projected = SetProjection(device);
  return FAILED(hr) ? hr : projected;
}

HRESULT C3DCamera::ProjectAndUpdate(IDirect3DDevice8* device) {
  const HRESULT projected = SetProjection(device);
  const HRESULT hr = Update(device);
  return FAILED(projected) ? projected : hr;
}

void C3DCamera::GetBackOffPoint(D3DXVECTOR3* out) { GetBackOffPointAt(out, m_backOff); }

void C3DCamera::GetBackOffPointAt(D3DXVECTOR3* out, float distance) {
  // The eye or target may have been set directly since the last Update.
  RefreshLook();
  if (out != nullptr) *out = m_eye - m_look * distance;
}

void C3DCamera::GetSideVector(D3DXVECTOR3* out) const {
  if (out == nullptr) return;
  // Dropping y keeps the side vector level however far the camera is pitched.
  const D3DXVECTOR3 flat(m_direction.x, 0.0f, m_direction.z);
  *out = Normalised(RotateAboutY(flat, D3DX_PI / 2.0f));
}
