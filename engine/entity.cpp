/*
 * Turns a position, rotation and scale into world matrices and keeps the bounding volume in step
 * with them. The setters store their value and raise a change flag, and UpdateMatrices does the
 * matrix work once for however many setters ran before it. Matrices and volume are therefore stale
 * between a setter and the next UpdateMatrices.
 */
#include "engine/entity.h"

#include "engine/bounding.h"

C3DEntity::C3DEntity() {
  D3DXMatrixIdentity(&m_world);
  D3DXMatrixIdentity(&m_rotationWorld);
  m_rotation.SetIdentity();
  m_scaleMatrix.SetIdentity();
}

void C3DEntity::SetPosition(const D3DXVECTOR3& position) {
  m_position = position;
  m_flags |= kPositionChanged;
  TouchGeometry();
}

void C3DEntity::SetScale(const D3DXVECTOR3& scale) {
  m_scale = scale;
  m_scaleMatrix.m[0] = scale.x;
  m_scaleMatrix.m[4] = scale.y;
  m_scaleMatrix.m[8] = scale.z;
  m_flags |= kScaleChanged;
}

void C3DEntity::SetUniformScale(float scale) { SetScale(D3DXVECTOR3(scale, scale, scale)); }

void C3DEntity::SetRotationDegrees(const D3DXVECTOR3& degrees) {
  constexpr float kRadiansPerDegree = 0.017453292f;
  m_rotation.SetRotationXYZ(degrees.z * kRadiansPerDegree, degrees.y * kRadiansPerDegree,
                            degrees.x * kRadiansPerDegree);
  m_flags |= kRotationChanged;
}

void C3DEntity::SetRotationMatrix(const CMatrix3x3& rotation) {
  m_rotation = rotation;
  m_flags |= kRotationChanged;
}

void C3DEntity::UpdateMatrices() {
  if (m_flags & (kRotationChanged | kScaleChanged | kPositionChanged)) TouchGeometry();
  if (m_flags & (kRotationChanged | kScaleChanged)) {
    // The scale stands on the left, so with Direct3D's row vectors a point is scaled along its own
    // axes before it is turned.
    m_scaleRotation = m_scaleMatrix * m_rotation;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        m_world.m[r][c] = m_scaleRotation.m[3 * r + c];
        m_rotationWorld.m[r][c] = m_rotation.m[3 * r + c];
      }
      m_world.m[r][3] = 0.0f;
      m_rotationWorld.m[r][3] = 0.0f;
    }
    m_world.m[3][3] = 1.0f;
    m_rotationWorld.m[3][3] = 1.0f;
    m_flags &= ~(kRotationChanged | kScaleChanged);
    if (m_bounding != nullptr) m_bounding->Transform(&m_world);
  }
  // The translation lies in row 3, so a plain move leaves the 3x3 part alone.
  if (m_flags & kPositionChanged) {
    m_world.m[3][0] = m_rotationWorld.m[3][0] = m_position.x;
    m_world.m[3][1] = m_rotationWorld.m[3][1] = m_position.y;
    m_world.m[3][2] = m_rotationWorld.m[3][2] = m_position.z;
    m_flags &= ~kPositionChanged;
    if (m_bounding != nullptr) m_bounding->Transform(&m_world);
  }
}

// Without a volume the entity counts as inside and is not culled.
bool C3DEntity::IsInFrustum() {
  if (m_bounding == nullptr) return true;
  if (m_flags & (kPositionChanged | kRotationChanged | kScaleChanged)) UpdateMatrices();
  return m_bounding->IsInFrustum();
}
