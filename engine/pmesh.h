// C3DProMesh: a city object whose vertex count follows its distance from the camera. The
// progressive mesh is split into pieces of about a tenth of its vertex range each, so that a new
// vertex count only touches the piece in use. Everything lives in the managed pool and survives
// a device loss.
//
// The .x bytes come from the service: a load that fails returns its error and leaves the mesh
// empty, and the city's object manager removes it.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/com_ref.h"
#include "engine/dx_manager.h"
#include "platform/d3dx/d3dx8mesh.h"
#include "platform/text/cstring.h"

class C3DMaterial;

class C3DProMesh : public CTDxEntry<C3DProMesh> {
public:
  C3DProMesh() = default;
  C3DProMesh(const C3DProMesh&) = default;
  C3DProMesh& operator=(const C3DProMesh&) = delete;
  virtual ~C3DProMesh() = default;

  // Keeps the caller's .x bytes (they stay the caller's), drops what was loaded and loads them.
  [[nodiscard]] HRESULT SetSource(IDirect3DDevice8* device, const BYTE* memory, DWORD size);
  void SetPath(const CString& path) { m_path = path; }

  // At most every update interval: the vertex count for the squared distance from the eye.
  HRESULT FrameMove(IDirect3DDevice8* device, float elapsedSeconds) override;
  void SetVertexCount(DWORD count);
  // One attribute range of the current piece.
  HRESULT DrawSubset(IDirect3DDevice8* device, DWORD attribute);
  // The full progressive mesh at its current count, with the optimised mesh's states.
  HRESULT RenderSubset(IDirect3DDevice8* device, C3DMaterial* material, DWORD subset);

  HRESULT Restore(IDirect3DDevice8* device) override;
  HRESULT Invalidate(IDirect3DDevice8* device) override;
  HRESULT Delete(IDirect3DDevice8* device) override;

  // Distances as the object description gives them; they are kept squared.
  void SetDistances(float nearDistance, float farDistance) {
    m_nearSquared = nearDistance * nearDistance;
    m_farSquared = farDistance * farDistance;
  }
  // Counts of 0 leave the present ones.
  void SetVertexLimits(DWORD maximum, DWORD minimum);
  void SetAlpha(bool alpha) { m_alpha = alpha ? 1 : 0; }
  void SetDither(bool dither) { m_dither = dither ? 1 : 0; }
  void SetCull(bool cull) { m_cull = cull ? 1 : 0; }
  void SetLodEnabled(bool enabled) { m_lodEnabled = enabled ? 1 : 0; }
  void SetPosition(const D3DXVECTOR3& position) { m_position = position; }

  // The eye the distances are measured from; the world points it at its camera's eye position.
  // Null: no level-of-detail updates.
  static void SetEyePosition(const D3DXVECTOR3* eye);
  static const D3DXVECTOR3* GetEyePosition();

  // The vertex ranges of the pieces for a progressive mesh of `minimum` to `maximum` vertices.
  static std::vector<std::pair<DWORD, DWORD>> PieceRanges(DWORD minimum, DWORD maximum);
  // The vertex count at squared distance `d2`: the maximum up to `nearSquared`, the minimum from
  // `farSquared` on, a straight line between.
  static DWORD LodVertexCount(float d2, float nearSquared, float farSquared, DWORD minimum, DWORD range,
                              DWORD maximum);

  const D3DXVECTOR3& GetBoxMin() const { return m_boxMin; }
  const D3DXVECTOR3& GetBoxMax() const { return m_boxMax; }
  const D3DXVECTOR3& GetSphereCentre() const { return m_sphereCentre; }
  float GetSphereRadius() const { return m_sphereRadius; }
  bool HasDiffuse() const { return m_hasDiffuse != 0; }
  DWORD GetMaterialCount() const { return m_materialCount; }
  DWORD GetFVF() const { return m_fvf; }
  DWORD GetPieceCount() const { return m_pieceCount; }
  DWORD GetCurrentPiece() const { return m_currentPiece; }
  ID3DXPMesh* GetPiece(DWORD index) const { return index < m_pieces.size() ? m_pieces[index].Get() : nullptr; }
  ID3DXPMesh* GetFullMesh() const { return m_full.Get(); }
  DWORD GetMaxVertices() const { return m_maxVertices; }
  DWORD GetCurrentVertices() const { return m_currentVertices; }
  DWORD GetMinVertices() const { return m_minVertices; }
  DWORD GetVertexRange() const { return m_vertexRange; }
  float GetLastDistanceSquared() const { return m_lastDistanceSquared; }
  const std::vector<D3DXATTRIBUTERANGE>& GetAttributeTable() const { return m_attributes; }

private:
  HRESULT Load(IDirect3DDevice8* device);
  void RefreshPiece();

  CString m_path;
  D3DXVECTOR3 m_boxMin{0, 0, 0};
  D3DXVECTOR3 m_boxMax{0, 0, 0};
  D3DXVECTOR3 m_sphereCentre{0, 0, 0};
  float m_sphereRadius = 0;
  float m_nearSquared = 100.0f;
  float m_farSquared = 900.0f;
  float m_updateInterval = 0.25f;
  float m_elapsed = 0;
  float m_lastDistanceSquared = 0;
  BYTE m_hasDiffuse = 0;
  DWORD m_materialCount = 0;
  DWORD m_fvf = 0;
  DWORD m_vertexSize = 0;
  BYTE m_reserved = 0;
  BYTE m_lodEnabled = 1;
  BYTE m_alpha = 0;
  BYTE m_dither = 0;
  BYTE m_cull = 1;
  std::vector<CComRef<ID3DXPMesh>> m_pieces;
  CComRef<ID3DXPMesh> m_full;
  DWORD m_pieceCount = 0;
  DWORD m_currentPiece = 0;
  DWORD m_maxVertices = 0;
  DWORD m_currentVertices = 0;
  DWORD m_minVertices = 0;
  DWORD m_vertexRange = 0;
  D3DXVECTOR3 m_position{0, 0, 0};
  CComRef<IDirect3DVertexBuffer8> m_vertexBuffer;
  CComRef<IDirect3DIndexBuffer8> m_indexBuffer;
  std::vector<D3DXATTRIBUTERANGE> m_attributes;
  const BYTE* m_memory = nullptr;
  DWORD m_memorySize = 0;
};
