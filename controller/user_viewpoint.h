// CUserViewpoint: the user's place in the 3D view (eye, look-at, direction and up), the key
// speeds, the locked bit and the flags that tell the frame to copy a glide back. Also the
// distances every glide measures with, and the camera's animation starters the glides use.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "platform/d3dx/d3dx8math.h"

class C3DCamera;

// The distances of the viewpoint; the settings replace the eye height, keep-off and viewing
// distances when they are applied.
struct CViewDistances {
  float eyeHeight = 0.32f;   // CameraHeight
  float keepOff = 0.2f;      // DistanceOffQuads
  float viewing = 0.6171f;   // DistanceToViewQuads
  float backOff = 0.55f;
  float start = 0.26f;
};
extern CViewDistances ViewDistances;

class CUserViewpoint {
public:
  static constexpr std::uint32_t kLocked = 0x1;     // keys do not move the viewpoint
  static constexpr std::uint32_t kCompanion = 0x2;  // the companion point moves with the eye
  // Units per second of the speed levels 0 to 3.
  static constexpr float kSpeedTable[4] = {0.5f, 1.0f, 1.25f, 1.5f};

  CUserViewpoint();

  void Reset();
  // Also sets the distances that follow from the height.
  void SetHeight(float height);
  // The look-at point moves with the eye: the direction and the eye-to-look-at distance stay.
  void SetEyeKeepDirection(const CVector3& eye);
  // Keeps the eye inside the city's bounds (min and max corners) with the keep-off margin.
  void ClampToCity(const CVector3& cityMin, const CVector3& cityMax);
  // Keeps the eye inside the bounds the city reports; nothing without a city.
  void ClampToCity();
  void ApplyToCamera(C3DCamera& camera, bool placeAvatar);
  void PlaceOwnAvatar();

  // The direction follows unless eye and target (nearly) coincide; the distance always does.
  void SetEyeAndTarget(const CVector3& eye, const CVector3& target);
  // The target follows at the present distance.
  void SetEyeLookingAlong(const CVector3& eye, const CVector3& direction);
  // Takes the camera's view; false while the camera animates by itself.
  bool SyncFromCamera(C3DCamera& camera);
  // Moves and turns by the controller's key slots that are down.
  void MoveByKeys(C3DCamera& camera, const std::uint8_t* keyDown, float dt);
  // A level outside 0 to 3 leaves the move speed as it was.
  void SetSpeedLevel(int level);
  void SetCompanionPoint(const CVector3& point) { m_companion = point; }
  const CVector3& GetCompanionPoint() const { return m_companion; }
  float GetDistance() const { return m_distance; }
  const CVector3& GetEye() const { return m_eye; }
  const CVector3& GetTarget() const { return m_target; }
  const CVector3& GetDirection() const { return m_direction; }
  const CVector3& GetUp() const { return m_up; }
  float GetHeight() const { return m_height; }
  float GetSphereRadius() const { return m_sphereRadius; }

  float moveSpeed = 1.0f;
  float strafeSpeed = 0.7f;
  float turnSpeed = 1.4835299f;  // 85 degrees per second
  std::uint32_t flags = 0;
  bool moved = true;
  bool cameraFollowPending = false;

private:
  CVector3 m_eye;
  CVector3 m_target;
  CVector3 m_companion;
  CVector3 m_direction;
  float m_distance = 0.0f;
  CVector3 m_up{0.0f, 1.0f, 0.0f};
  float m_height = 0.25f;
  float m_sphereRadius = 0.2f;
  CMatrix3x3 m_rotation;
  float m_scratch[3] = {0.0f, 0.0f, 0.0f};
};

// ---- the camera's animation starters ----
// A turn of the view direction by a signed angle (radians) over the duration (seconds).
void CameraStartTurn(C3DCamera& camera, float angle, float duration);
// The turn and a straight move of the eye to the destination.
void CameraStartMoveTo(C3DCamera& camera, float angle, const CVector3& destination, float duration);
// Ends a running move or turn; returns the flags from before.
std::uint32_t CameraStopAnimation(C3DCamera& camera);
// The signed shortest turn from the camera's heading to the heading from `from` toward `lookAt`.
float ShortestTurnTo(const C3DCamera& camera, const CVector3& from, const CVector3& lookAt);
