// C3DObject: the general vertex-buffer object of the scene (buildings, quads, rooms, panels),
// with its render-flag word and the device states it stands for, sorting, distances and the
// picking tests over its system-memory vertex copy. Geometry creation and the object's drawing
// belong to its render paths; until they come, Render is the base's.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/entity.h"

class C3DMaterial;
class C3DOptMesh;
class C3DProMesh;

// Bits of the render-flag word.
namespace C3DObjectRenderFlags {
inline constexpr std::uint32_t kDepth = 0x1;
inline constexpr std::uint32_t kAlphaBlend = 0x2;
inline constexpr std::uint32_t kWireframe = 0x4;
inline constexpr std::uint32_t kLighting = 0x8;
inline constexpr std::uint32_t kFog = 0x10;
inline constexpr std::uint32_t kPretransformed = 0x20;
inline constexpr std::uint32_t kHidden = 0x40;
inline constexpr std::uint32_t kBlendOffMask = 0x80 | 0x200 | 0x800;
inline constexpr std::uint32_t kBlendOneMask = 0x100 | 0x400;
inline constexpr std::uint32_t kClampU = 0x1000;
inline constexpr std::uint32_t kClampV = 0x2000;
inline constexpr std::uint32_t kCullClockwise = 0x8000;
inline constexpr std::uint32_t kCullCounterClockwise = 0x10000;
inline constexpr std::uint32_t kBillboard = 0x20000;
inline constexpr std::uint32_t kSecondStage = 0x40000;
inline constexpr std::uint32_t kDepthBias = 0x80000;
}  // namespace C3DObjectRenderFlags

// What the last object sent to the device, shared by every object (one device, one thread).
struct C3DRenderStateCache {
  std::uint32_t flags = 0;
  float fogStart = 0.0f;
  std::uint32_t combineKey = 6;
  std::uint32_t minFilter = 5;
  std::uint32_t magFilter = 5;
  std::uint32_t mipFilter = 5;
  float lodBias = -1.0f;
};
C3DRenderStateCache& GetRenderStateCache();

class C3DObject : public C3DVisibleEntity, public C3DEntity, public boost::enable_shared_from_this<C3DObject> {
public:
  static constexpr int kNoRenderPath = 7;

  C3DObject();
  ~C3DObject() override;
  C3DObject(const C3DObject&) = delete;
  C3DObject& operator=(const C3DObject&) = delete;

  void ResetStateCache() override { ResetStateCache(nullptr); }
  HRESULT Invalidate(IDirect3DDevice8* device) override;
  HRESULT Delete(IDirect3DDevice8* device) override;
  float GetSortDistance() override;
  float GetDistanceTo(const D3DXVECTOR3& point) override;

  HRESULT ApplyRenderStates(IDirect3DDevice8* device);
  void ResetStateCache(IDirect3DDevice8* device);
  HRESULT SetWorldTransform(IDirect3DDevice8* device);
  HRESULT SetBillboardTransform(IDirect3DDevice8* device);
  void SetAlphaBlend(bool on);
  void SetSortBias(float bias);
  void SetReferencePoint(C3DObject* owner, const D3DXVECTOR3& point, std::uint32_t value);
  void SetSecondTexture(const boost::shared_ptr<C3DMaterial>& material);
  void UpdateHiddenFromFrustum();
  D3DXVECTOR3 ToLocal(const D3DXVECTOR3& point) const;
  bool IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit, float* best);
  bool IntersectSegmentFrontFaces(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit);
  bool FindNearestVertex(const D3DXVECTOR3& point, D3DXVECTOR3* vertex, float* best);
  boost::shared_ptr<C3DObject> GetShared() { return shared_from_this(); }

  // The strip's vertex positions for picking; the primitive count follows from them.
  void SetVertexCopy(std::vector<D3DXVECTOR3> positions);
  const std::vector<D3DXVECTOR3>& GetVertexCopy() const { return m_vertexCopy; }

  std::uint32_t m_renderFlags = 0;
  C3DOptMesh* m_optMesh = nullptr;  // not owned
  C3DProMesh* m_proMesh = nullptr;  // not owned
  std::uint32_t m_primitiveCount = 0;
  IDirect3DVertexBuffer8* m_vertexBuffer = nullptr;
  IDirect3DVertexBuffer8* m_secondBuffer = nullptr;
  int m_renderPath = kNoRenderPath;
  std::uint32_t m_combineKey = 6;
  boost::shared_ptr<C3DMaterial> m_stage0;
  boost::shared_ptr<C3DMaterial> m_stage1;
  D3DCOLOR m_fogColour = 0;
  float m_fogStart = 0.0f;
  float m_fogEnd = 0.0f;
  float m_fogDensity = 0.0f;
  C3DObject* m_referenceOwner = nullptr;
  D3DXVECTOR3 m_referencePoint;
  std::uint32_t m_referenceValue = 0;
  bool m_fixedDistance = false;
  bool m_hasReferencePoint = false;
  float m_fixedSortDistance = 0.0f;
  float m_sortBias = 0.0f;
  DWORD m_vertexFormat = 0;
  std::uint32_t m_effectPasses = 0;
  std::uint32_t m_vertexStride = 0;
  DWORD m_depthBias = 0;

protected:
  void ReleaseBuffers();

  std::vector<D3DXVECTOR3> m_vertexCopy;

private:
  bool HasVertexCopy() const;
  D3DXVECTOR3 ToWorld(const D3DXVECTOR3& local) const;
};
