// C3DObject: the general vertex-buffer object of the scene (buildings, quads, rooms, panels),
// with its render-flag word and the device states it stands for, sorting, distances and the
// picking tests over its system-memory vertex copy.
//
// Its geometry is one triangle strip in one of five vertex kinds, or an optimised or progressive
// mesh attached by the owner; the kind picks the render path and the texture-combine key. An
// object may instead be drawn through its own copy of an effect. The stage states of paths 0, 2
// and 4 are sent only when the combine key differs from the last drawn object's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/entity.h"

class C3DMaterial;
class C3DOptMesh;
class C3DProMesh;
class C3DVertexShader;

// The strip vertex layouts; each kind's record matches its vertex format byte for byte.
enum C3DVertexKind : int {
  kVertexKindNone = 0,
  kVertexTransformedDiffuse = 1,
  kVertexNormalDiffuse = 2,
  kVertexNormalDiffuseTex1 = 4,
  kVertexNormalDiffuseTex2 = 5,
  kVertexTransformedDiffuseTex1 = 6,  // kinds 6 and 7 share it
};

struct C3DVertexTD {  // kind 1
  float x, y, z, rhw;
  D3DCOLOR diffuse;
};
struct C3DVertexND {  // kind 2
  float x, y, z, nx, ny, nz;
  D3DCOLOR diffuse;
};
struct C3DVertexNDT1 {  // kind 4
  float x, y, z, nx, ny, nz;
  D3DCOLOR diffuse;
  float u, v;
};
struct C3DVertexNDT2 {  // kind 5
  float x, y, z, nx, ny, nz;
  D3DCOLOR diffuse;
  float u0, v0, u1, v1;
};
struct C3DVertexTDT1 {  // kinds 6 and 7
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};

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
  // Draws through the effect when it holds an effect object, else through the render path.
  HRESULT Render(IDirect3DDevice8* device) override;
  // Rebuilds a released buffer from the vertex copy, makes the effect again and rebinds its
  // textures; an effect that cannot be made again is dropped (the error is returned).
  HRESULT Restore(IDirect3DDevice8* device) override;
  // Releases the default-pool buffers (a managed buffer survives a reset) and the effect object.
  HRESULT Invalidate(IDirect3DDevice8* device) override;
  // Releases every buffer and the effect object.
  HRESULT Delete(IDirect3DDevice8* device) override;

  // ---- geometry ----
  // Fill the strip: E_FAIL, leaving no geometry, for fewer than 3 vertices or when the buffer
  // cannot be made; a failed lock leaves no geometry and returns its code. `restoring` keeps the
  // vertex copy as it is. `managed` puts the buffer in the managed pool, else a dynamic
  // default-pool buffer is used.
  HRESULT SetVerticesTransformedDiffuse(IDirect3DDevice8* device, const C3DVertexTD* vertices, std::uint32_t count,
                                        bool restoring, bool managed);
  HRESULT SetVerticesNormalDiffuse(IDirect3DDevice8* device, const C3DVertexND* vertices, std::uint32_t count,
                                   bool restoring, bool managed);
  HRESULT SetVerticesNormalDiffuseTex1(IDirect3DDevice8* device, const C3DVertexNDT1* vertices, std::uint32_t count,
                                       bool restoring, bool managed);
  HRESULT SetVerticesNormalDiffuseTex2(IDirect3DDevice8* device, const C3DVertexNDT2* vertices, std::uint32_t count,
                                       bool restoring, bool managed);
  HRESULT SetVerticesTransformedDiffuseTex1(IDirect3DDevice8* device, const C3DVertexTDT1* vertices,
                                            std::uint32_t count, bool restoring, bool managed);
  // E_FAIL without a vertex copy.
  HRESULT RecreateVertices(IDirect3DDevice8* device);

  // ---- materials and the effect ----
  // Not owned; replaces the stage-0 holder.
  void SetMaterial(C3DMaterial* material);
  // Stage 0 or 1; drops both holders. Stage 1 turns the second stage on. With an effect the
  // material also goes to its texture slot.
  void SetTexture(C3DMaterial* material, int stage);
  // Replaces the object's effect by its own copy of `resource` (none with null). A copy that
  // fails to make its effect object stays without one, and the object draws as if it had no
  // effect; its error is returned.
  HRESULT SetEffect(IDirect3DDevice8* device, const C3DVertexShader* resource);
  C3DVertexShader* GetEffect() const { return m_effect.get(); }
  // Binds a stage's texture and filters; false without a material, a texture or when the device
  // refuses.
  bool BindStageTexture(IDirect3DDevice8* device, int stage);
  // The stage's material: the direct pointer, else the holder's.
  C3DMaterial* GetStageMaterial(int stage) const;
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

  // ---- meshes and bounding volumes ----
  // Gives the volume back to the manager of its kind.
  void ReleaseBounding();
  // Kind C3DBounding::kBox or kSphere, sized from the attached mesh; any other kind only
  // releases the current volume.
  void CreateBounding(int kind);
  // The first mesh attached stays: a null mesh, or one while a mesh is attached, is ignored.
  void AttachOptMesh(C3DOptMesh* mesh, int boundingKind);
  void AttachProMesh(C3DProMesh* mesh, int boundingKind);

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
  C3DVertexKind m_vertexKind = kVertexKindNone;
  bool m_managed = false;
  C3DMaterial* m_stage0Material = nullptr;  // not owned
  C3DMaterial* m_stage1Material = nullptr;  // not owned

  // What the buffer was made from, to make it again after a device reset.
  struct VertexSource {
    C3DVertexKind kind = kVertexKindNone;
    std::uint32_t count = 0;
    std::vector<BYTE> bytes;
  };
  const VertexSource& GetVertexSource() const { return m_vertexSource; }

protected:
  void ReleaseBuffers();

  std::vector<D3DXVECTOR3> m_vertexCopy;

private:
  template <class V>
  HRESULT FillStrip(IDirect3DDevice8* device, C3DVertexKind kind, const V* vertices, std::uint32_t count,
                    bool restoring, bool managed);
  void DropGeometry();
  void DrawStrip(IDirect3DDevice8* device);
  void DrawWithEffect(IDirect3DDevice8* device);
  void RenderPath(IDirect3DDevice8* device);
  bool TakeCombineKey();
  void AssignEffectTextures(bool apply);

  VertexSource m_vertexSource;
  std::unique_ptr<C3DVertexShader> m_effect;

  bool HasVertexCopy() const;
  D3DXVECTOR3 ToWorld(const D3DXVECTOR3& local) const;
};
