// Screen-space lines of the in-scene interface (rectangle frames are four of them), kept in a
// typed table and drawn as one pre-transformed line list at the end of the world's render pass.
//
// The vertex buffer is rebuilt from the table only when it is dirty, which an addition and a
// restore make it: a line changed in place or removed shows so after the next addition.
#pragma once

#include <cstdint>

#include "core/color.h"
#include "core/geometry.h"
#include "engine/dx_manager.h"
#include "platform/d3dx/d3dx8math.h"

class C2DInterfaceLine : public CTDxEntry<C2DInterfaceLine> {
public:
  C2DInterfaceLine() = default;
  C2DInterfaceLine(const CVector2& start, const CVector2& end, const CColorARGB& colour) { Set(start, end, colour); }
  C2DInterfaceLine(const C2DInterfaceLine&) = default;
  C2DInterfaceLine& operator=(const C2DInterfaceLine&) = default;
  virtual ~C2DInterfaceLine() = default;

  // Sets the segment (in screen pixels) and colour and makes the line visible.
  void Set(const CVector2& start, const CVector2& end, const CColorARGB& colour);

  HRESULT Restore(IDirect3DDevice8*) override { return S_OK; }
  HRESULT Invalidate(IDirect3DDevice8*) override { return S_OK; }
  HRESULT Delete(IDirect3DDevice8*) override { return S_OK; }

  C2DLine line;
  CColorARGB colour;
  bool visible = false;
};

class C2DInterfaceLineManager : public CTDxManager<C2DInterfaceLine> {
public:
  static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

  C2DInterfaceLineManager() = default;
  ~C2DInterfaceLineManager();

  HRESULT InitAll() override { return S_OK; }
  HRESULT FrameMoveAll(IDirect3DDevice8*, float) override { return FillVertexBuffer(); }
  HRESULT RenderAll(IDirect3DDevice8* device) override { return Render(device); }
  HRESULT RestoreAll(IDirect3DDevice8* device) override;
  HRESULT InvalidateAll(IDirect3DDevice8*) override;
  HRESULT DeleteAll(IDirect3DDevice8*) override;

  // A visible line; its id, or 0 when the table already holds maxLines − 1 lines.
  std::uint32_t AddLine(const CVector2& start, const CVector2& end, const CColorARGB& colour);
  // Rebuilds the vertex buffer from the visible lines when dirty. Without a buffer (before the
  // first restore, after a failed one) nothing happens and the table stays dirty.
  HRESULT FillVertexBuffer();
  HRESULT Render(IDirect3DDevice8* device);

  std::uint32_t GetLineCount() const { return m_lineCount; }
  bool IsDirty() const { return m_dirty; }

private:
  struct Vertex {
    float x, y, z, rhw;
    std::uint32_t colour;
  };
  void ReleaseBuffer();

  IDirect3DVertexBuffer8* m_vertexBuffer = nullptr;
  std::uint32_t m_maxLines = 1000;
  std::uint32_t m_lineCount = 0;
  D3DXMATRIX m_world;
  D3DMATERIAL8 m_material{};
  bool m_dirty = true;
};
