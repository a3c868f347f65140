// The world's one camera: eye, target and orientation, the timed moves, turns and orientation
// blends the controller starts, and each frame the view matrix, the culling frustum, the
// billboard matrix and the process-wide copies that sort distances and effects read.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "core/quaternion.h"
#include "engine/frustum.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8math.h"

// Values of the current view shared by the whole scene layer. The settings and the city set the
// projection values; the camera writes the rest once per frame.
struct C3DViewGlobals {
  float fieldOfView = D3DX_PI / 4.0f;
  float aspectRatio = 4.0f / 3.0f;
  float nearPlane = 0.1f;
  float farPlane = 100.0f;
  D3DXVECTOR3 eye;
  D3DXMATRIX billboard;
  D3DXMATRIX secondLookAt;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  D3DXMATRIX world;  // the identity that the world's render sets
  D3DXMATRIX worldView;
  D3DXMATRIX worldViewProjection;
  float halfPi = D3DX_PI / 2.0f;

  C3DViewGlobals();
};

C3DViewGlobals& GetViewGlobals();

class C3DCamera {
public:
  enum Flags : std::uint32_t {
    kOrientationRunning = 0x1,
    kOrientationFinished = 0x2,
    kMoveRunning = 0x4,
    kMoveOrTurnFinished = 0x10,
    kTurnRunning = 0x20,
  };

  C3DCamera();

  void Reset();
  void SetEyePosition(const D3DXVECTOR3& point);
  HRESULT SetProjection(IDirect3DDevice8* device);
  HRESULT Update(IDirect3DDevice8* device);
  // True while, or in the step when, an animation ran.
  bool Animate(IDirect3DDevice8* device, float elapsed);
  void BuildFrustum();
  HRESULT FrameMove(IDirect3DDevice8* device, float time);
  HRESULT UpdateAndProject(IDirect3DDevice8* device);
  HRESULT ProjectAndUpdate(IDirect3DDevice8* device);
  void GetBackOffPoint(D3DXVECTOR3* out);
  void GetBackOffPointAt(D3DXVECTOR3* out, float distance);
  void GetSideVector(D3DXVECTOR3* out) const;

  // The controller sets these fields directly.
  float m_backOff = 0.0f;
  D3DXMATRIX m_view;
  D3DXMATRIX m_projection;
  C3DFrustum m_frustum;
  D3DXMATRIX m_inverseViewProjection;
  D3DXVECTOR3 m_eye;
  D3DXVECTOR3 m_target;
  D3DXVECTOR3 m_direction;
  D3DXVECTOR3 m_baseDirection;
  D3DXVECTOR3 m_side;
  D3DXVECTOR3 m_up;
  D3DXVECTOR3 m_moveStart;
  D3DXVECTOR3 m_moveDirection;
  D3DXVECTOR3 m_finalEye;
  D3DXVECTOR3 m_turnBaseDirection;
  D3DXVECTOR3 m_look;
  float m_distance = 0.0f;
  float m_orientationElapsed = 0.0f;
  float m_orientationDuration = 0.0f;
  float m_moveDuration = 0.0f;
  float m_moveElapsed = 0.0f;
  float m_turnDuration = 0.0f;
  float m_turnElapsed = 0.0f;
  float m_moveLength = 0.0f;
  float m_turnAngle = 0.0f;
  float m_yaw = 0.0f;
  CQuaternion m_orientationStart;
  CQuaternion m_orientation;
  CQuaternion m_orientationEnd;
  std::uint32_t m_flags = 0;
  CMatrix3x3 m_turnRotation;

private:
  void RefreshLook();
};

// v · R(angle), R being the rotation about y [[cos, 0, −sin], [0, 1, 0], [sin, 0, cos]].
D3DXVECTOR3 RotateAboutY(const D3DXVECTOR3& v, float angle);
