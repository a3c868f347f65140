/*
 * Checks how objects and lights obtain and give up bounding volumes. A volume is an entry in one
 * of two shared managers, one for boxes and one for spheres, and its owner keeps a pointer to it.
 * Attaching a mesh also sets the object's render path and flags. The managers outlive each test,
 * so counts are compared with a value read beforehand and the tests release the volumes they end
 * with.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "engine/bounding.h"
#include "engine/entity_object.h"
#include "engine/light.h"
#include "engine/managers.h"
#include "engine/mesh_opt.h"
#include "engine/pmesh.h"

namespace {

namespace flags = C3DObjectRenderFlags;

TEST(ObjectBoundingTest, AttachingAMeshSetsTheRenderFlagsAndABox) {
  auto object = boost::make_shared<C3DObject>();
  // Fog is the one flag here that must survive; lighting, both clamps and clockwise culling are
  // cleared by the attach, which adds depth and counter-clockwise culling.
  object->m_renderFlags = flags::kLighting | flags::kClampU | flags::kClampV | flags::kCullClockwise | flags::kFog;
  C3DOptMesh mesh;
  const std::uint32_t boxesBefore = C3DBoundingBoxManager::GetInstance()->GetEntryCount();
  object->AttachOptMesh(&mesh, C3DBounding::kBox);
  EXPECT_EQ(object->m_optMesh, &mesh);
  EXPECT_EQ(object->m_renderPath, 5);
  EXPECT_EQ(object->m_renderFlags, flags::kDepth | flags::kCullCounterClockwise | flags::kFog);
  ASSERT_NE(object->m_bounding, nullptr);
  EXPECT_EQ(object->m_bounding->GetKind(), C3DBounding::kBox);
  EXPECT_EQ(C3DBoundingBoxManager::GetInstance()->GetEntryCount(), boxesBefore + 1);
  EXPECT_TRUE(object->m_flags & C3DEntity::kVisible);

  // A second mesh of the same kind, or a null one, is ignored.
  C3DOptMesh other;
  C3DBounding* const volume = object->m_bounding;
  // A sphere is asked for, so a call that wrongly went through would change the volume as well as
  // the mesh.
  object->AttachOptMesh(&other, C3DBounding::kSphere);
  object->AttachOptMesh(nullptr, C3DBounding::kSphere);
  EXPECT_EQ(object->m_optMesh, &mesh);
  EXPECT_EQ(object->m_bounding, volume);

  // A sphere replaces the box in the other manager; an unknown kind only releases.
  const std::uint32_t spheresBefore = C3DBoundingSphereManager::GetInstance()->GetEntryCount();
  // The old box is released as part of creating the sphere, so the box count drops back.
  object->CreateBounding(C3DBounding::kSphere);
  EXPECT_EQ(C3DBoundingBoxManager::GetInstance()->GetEntryCount(), boxesBefore);
  EXPECT_EQ(C3DBoundingSphereManager::GetInstance()->GetEntryCount(), spheresBefore + 1);
  ASSERT_NE(object->m_bounding, nullptr);
  EXPECT_EQ(object->m_bounding->GetKind(), C3DBounding::kSphere);
  object->CreateBounding(2);
  EXPECT_EQ(object->m_bounding, nullptr);
  EXPECT_EQ(C3DBoundingSphereManager::GetInstance()->GetEntryCount(), spheresBefore);
  object->ReleaseBounding();  // nothing left to release

  auto progressive = boost::make_shared<C3DObject>();
  C3DProMesh pmesh;
  progressive->AttachProMesh(&pmesh, C3DBounding::kSphere);
  EXPECT_EQ(progressive->m_renderPath, 6);
  EXPECT_EQ(progressive->m_proMesh, &pmesh);
  // Takes the sphere out of the shared manager.
  progressive->ReleaseBounding();
}

TEST(ObjectBoundingTest, ALightsUnitBoxIsCentredOnItAndFollowsItsScale) {
  C3DLight light;
  light.SetPosition(D3DXVECTOR3(10, 20, 30));
  // The unit box has side 1, so scale 2 gives side 2 and reaches 1 to each side of the position: x
  // runs from 9 to 11.
  light.SetScale(D3DXVECTOR3(2, 2, 2));
  light.CreateUnitBounding();
  ASSERT_NE(light.m_bounding, nullptr);
  ASSERT_EQ(light.m_bounding->GetKind(), C3DBounding::kBox);
  const auto* box = static_cast<C3DBoundingBox*>(light.m_bounding);
  // The limits start inverted, so the first corner replaces both.
  D3DXVECTOR3 low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
  for (const D3DXVECTOR3& c : box->GetWorld().corners) {
    low = D3DXVECTOR3(std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z));
    high = D3DXVECTOR3(std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z));
  }
  EXPECT_FLOAT_EQ(low.x, 9.0f);
  EXPECT_FLOAT_EQ(high.x, 11.0f);
  EXPECT_FLOAT_EQ(low.y, 19.0f);
  EXPECT_FLOAT_EQ(high.z, 31.0f);

  // Creating it again gives the first box back to the manager.
  const std::uint32_t boxes = C3DBoundingBoxManager::GetInstance()->GetEntryCount();
  light.CreateUnitBounding();
  EXPECT_EQ(C3DBoundingBoxManager::GetInstance()->GetEntryCount(), boxes);
  // Removed by its id, so the box doesn't stay behind in the shared manager.
  C3DBoundingBoxManager::GetInstance()->Remove(light.m_boundingId);
}

}  // namespace
