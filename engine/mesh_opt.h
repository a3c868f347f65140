// C3DOptMesh: a static city object (building, street furniture, landmark) read from a .x file,
// optimised once with D3DX and drawn from prebuilt strips. A system-memory copy of the optimised
// mesh is kept, so after a device loss only the write-only device copy is made again.
//
// The .x bytes come from the service: a load that fails returns its error and leaves the mesh
// empty, and the city's object manager removes it.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/com_ref.h"
#include "engine/dx_manager.h"
#include "platform/d3dx/d3dx8mesh.h"
#include "platform/text/cstring.h"

class C3DMaterial;

// The states every mesh sets before it draws a subset: the material and its texture on stage 0,
// full ambient, no lighting, texture plus diffuse (or texture alone), alpha blending and testing
// when asked, dithering, culling and the vertex format.
HRESULT SetMeshRenderStates(IDirect3DDevice8* device, C3DMaterial* material, bool hasDiffuse, bool alpha, bool dither,
                            bool cull, DWORD fvf);

class C3DOptMesh : public CTDxEntry<C3DOptMesh> {
public:
  static constexpr DWORD kOptimiseAttributeSort = 0;
  static constexpr DWORD kOptimiseStripReorder = 1;
  static constexpr DWORD kOptimiseVertexCache = 2;
  static constexpr DWORD kDrawLists = 0;
  static constexpr DWORD kDrawOneStrip = 1;
  static constexpr DWORD kDrawStrips = 2;

  // One subset's strips: one strip over all its faces, and many strips one after another.
  struct StripRecord {
    CComRef<IDirect3DIndexBuffer8> singleStrip;
    CComRef<IDirect3DIndexBuffer8> manyStrips;
    DWORD singleIndexCount = 0;
    std::vector<DWORD> stripLengths;  // triangles of each strip
  };

  C3DOptMesh() = default;
  C3DOptMesh(const C3DOptMesh&) = default;
  C3DOptMesh& operator=(const C3DOptMesh&) = delete;
  virtual ~C3DOptMesh() = default;

  // Keeps the caller's .x bytes (they stay the caller's) and loads them.
  [[nodiscard]] HRESULT SetSource(IDirect3DDevice8* device, const BYTE* memory, DWORD size);
  // A .x file to load when no bytes are given.
  void SetPath(const CString& path) { m_path = path; }
  // E_FAIL unless a load is pending; otherwise drops everything and loads.
  [[nodiscard]] HRESULT Reload(IDirect3DDevice8* device);
  // With the states set: draws one subset as the draw mode says.
  HRESULT DrawSubset(IDirect3DDevice8* device, DWORD subset);
  HRESULT RenderSubset(IDirect3DDevice8* device, C3DMaterial* material, DWORD subset);
  HRESULT RenderSubsetDithered(IDirect3DDevice8* device, DWORD subset);

  HRESULT Restore(IDirect3DDevice8* device) override;
  HRESULT Invalidate(IDirect3DDevice8* device) override;
  HRESULT Delete(IDirect3DDevice8* device) override;

  // A change while a device exists asks for a Reload.
  HRESULT SetDynamic(IDirect3DDevice8* device, DWORD dynamic);
  // 0 attribute sort, 1 strip reorder, any other value vertex-cache order.
  void SetOptimisation(DWORD kind) { m_optimisation = kind; }
  void SetDrawMode(DWORD mode) { m_drawMode = mode; }
  DWORD GetDynamic() const { return m_dynamic; }
  DWORD GetOptimisation() const { return m_optimisation; }
  DWORD GetDrawMode() const { return m_drawMode; }
  void SetAlpha(bool alpha) { m_alpha = alpha ? 1 : 0; }
  void SetDither(bool dither) { m_dither = dither ? 1 : 0; }
  void SetCull(bool cull) { m_cull = cull ? 1 : 0; }

  const D3DXVECTOR3& GetBoxMin() const { return m_boxMin; }
  const D3DXVECTOR3& GetBoxMax() const { return m_boxMax; }
  const D3DXVECTOR3& GetSphereCentre() const { return m_sphereCentre; }
  float GetSphereRadius() const { return m_sphereRadius; }
  bool HasDiffuse() const { return m_hasDiffuse != 0; }
  DWORD GetMaterialCount() const { return m_materialCount; }
  DWORD GetFVF() const { return m_fvf; }
  DWORD GetVertexSize() const { return m_vertexSize; }
  bool IsSourceSet() const { return m_sourceSet != 0; }
  ID3DXMesh* GetSystemMesh() const { return m_data.systemMesh.Get(); }
  ID3DXMesh* GetDeviceMesh() const { return m_data.deviceMesh.Get(); }
  const std::vector<StripRecord>& GetStrips() const { return m_data.strips; }
  const std::vector<D3DXATTRIBUTERANGE>& GetAttributeTable() const { return m_attributes; }
  // The D3DX optimisation flag of a kind.
  static DWORD OptimiseFlag(DWORD kind);

private:
  HRESULT Load(IDirect3DDevice8* device);

  struct MeshData {
    CComRef<ID3DXMesh> systemMesh;
    CComRef<ID3DXMesh> deviceMesh;
    CComRef<IDirect3DVertexBuffer8> vertexBuffer;
    CComRef<IDirect3DIndexBuffer8> indexBuffer;
    std::vector<StripRecord> strips;
  };

  CString m_path;
  D3DXVECTOR3 m_boxMin{0, 0, 0};
  D3DXVECTOR3 m_boxMax{0, 0, 0};
  D3DXVECTOR3 m_sphereCentre{0, 0, 0};
  float m_sphereRadius = 0;
  BYTE m_hasDiffuse = 0;
  DWORD m_dynamic = 0;
  DWORD m_optimisation = kOptimiseVertexCache;
  DWORD m_drawMode = kDrawOneStrip;
  MeshData m_data;
  DWORD m_materialCount = 0;
  DWORD m_fvf = 0;
  DWORD m_vertexSize = 0;
  std::vector<D3DXATTRIBUTERANGE> m_attributes;
  BYTE m_sourceSet = 0;
  BYTE m_alpha = 0;
  BYTE m_dither = 0;
  BYTE m_cull = 1;
  const BYTE* m_memory = nullptr;
  DWORD m_memorySize = 0;
};

// Shared by both mesh kinds: loads a .x mesh from the bytes (which are then forgotten) or the
// path, the box and the smaller of the two bounding spheres (the points' own and the one around
// the box).
HRESULT LoadXMesh(IDirect3DDevice8* device, const BYTE** memory, DWORD* memorySize, const CString& path,
                  DWORD options, CComRef<ID3DXBuffer>* adjacency, DWORD* materialCount, CComRef<ID3DXMesh>* mesh);
HRESULT ComputeMeshBounds(ID3DXMesh* mesh, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax, D3DXVECTOR3* centre,
                          float* radius);
