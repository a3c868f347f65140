// Meshes attached to scene objects and the bounding volumes built from them.
#include "engine/bounding.h"
#include "engine/entity_object.h"
#include "engine/light.h"
#include "engine/managers.h"
#include "engine/mesh_opt.h"
#include "engine/pmesh.h"

namespace {

// Boxes and spheres live in separate managers, so the kind decides which one takes the id back.
// Clearing the pointer and the id afterwards lets a second call return at the first test.
void ReleaseEntityBounding(C3DEntity& entity) {
  if (entity.m_bounding == nullptr) return;
  if (entity.m_bounding->GetKind() == C3DBounding::kBox)
    C3DBoundingBoxManager::GetInstance()->Remove(entity.m_boundingId);
  else if (entity.m_bounding->GetKind() == C3DBounding::kSphere)
    C3DBoundingSphereManager::GetInstance()->Remove(entity.m_boundingId);
  entity.m_bounding = nullptr;
  entity.m_boundingId = 0;
}

constexpr std::uint32_t kAllChanged =
    C3DEntity::kVisible | C3DEntity::kRotationChanged | C3DEntity::kScaleChanged | C3DEntity::kPositionChanged;

}  // namespace

void C3DObject::ReleaseBounding() { ReleaseEntityBounding(*this); }

void C3DObject::CreateBounding(int kind) {
  // Runs before the kind is checked, so any kind other than box or sphere simply leaves the object
  // without a bounding.
  ReleaseBounding();
  if (kind != C3DBounding::kBox && kind != C3DBounding::kSphere) return;
  // The box is given m_world below, so the matrix has to be current first.
  UpdateMatrices();
  D3DXVECTOR3 boxMin(0, 0, 0), boxMax(0, 0, 0), centre(0, 0, 0);
  float radius = 0.0f;
  // If neither mesh matches the render path, the extents stay zero and the volume is a point at
  // the origin.
  if (m_renderPath == 6 && m_proMesh != nullptr) {
    boxMin = m_proMesh->GetBoxMin();
    boxMax = m_proMesh->GetBoxMax();
    centre = m_proMesh->GetSphereCentre();
    radius = m_proMesh->GetSphereRadius();
  } else if (m_renderPath == 5 && m_optMesh != nullptr) {
    boxMin = m_optMesh->GetBoxMin();
    boxMax = m_optMesh->GetBoxMax();
    centre = m_optMesh->GetSphereCentre();
    radius = m_optMesh->GetSphereRadius();
  }
  if (kind == C3DBounding::kBox) {
    C3DBoundingBox* box = nullptr;
    m_boundingId = C3DBoundingBoxManager::GetInstance()->CreateNew(&box);
    if (box != nullptr) box->Set(boxMin, boxMax, &m_world);
    m_bounding = box;
  } else {
    C3DBoundingSphere* sphere = nullptr;
    m_boundingId = C3DBoundingSphereManager::GetInstance()->CreateNew(&sphere);
    if (sphere != nullptr) sphere->Set(radius, centre);
    m_bounding = sphere;
  }
  // This second update runs with m_bounding already set, whereas the first ran with none.
  SetDirty(kAllChanged);
  UpdateMatrices();
}

namespace {

template <class Mesh>
void AttachMesh(C3DObject& object, Mesh* mesh, Mesh*& slot, int meshKind, int boundingKind) {
  namespace flags = C3DObjectRenderFlags;
  // The first mesh attached to a slot stays; a later one is ignored, along with its bounding kind.
  if (mesh == nullptr || slot != nullptr) return;
  // Slot and render path must be set before CreateBounding, which reads both to choose where the
  // extents come from.
  slot = mesh;
  object.m_renderPath = meshKind;
  object.CreateBounding(boundingKind);
  object.SetDirty(kAllChanged);
  object.UpdateMatrices();
  object.m_renderFlags &= ~(flags::kLighting | flags::kClampU | flags::kClampV | flags::kCullClockwise);
  object.m_renderFlags |= flags::kDepth | flags::kCullCounterClockwise;
}

}  // namespace

void C3DObject::AttachOptMesh(C3DOptMesh* mesh, int boundingKind) {
  AttachMesh(*this, mesh, m_optMesh, 5, boundingKind);
}

void C3DObject::AttachProMesh(C3DProMesh* mesh, int boundingKind) {
  AttachMesh(*this, mesh, m_proMesh, 6, boundingKind);
}

void C3DLight::CreateUnitBounding() {
  ReleaseEntityBounding(*this);
  UpdateMatrices();
  C3DBoundingBox* box = nullptr;
  m_boundingId = C3DBoundingBoxManager::GetInstance()->CreateNew(&box);
  if (box != nullptr) {
    // A cube of edge 1 around the local origin; the world matrix gives it its place and size.
    box->Set(D3DXVECTOR3(-0.5f, -0.5f, -0.5f), D3DXVECTOR3(0.5f, 0.5f, 0.5f), &m_world);
    box->Transform(&m_world);
  }
  m_bounding = box;
}
