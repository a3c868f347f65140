// World-space debug lines and spheres, drawn at the end of the world's render pass from two
// fixed pools. Bounding-volume outlines come through here, added again each frame with the
// one-frame flag; entries without it stay until Reset.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8.h"

struct C3DLineEntry {
  float start[3];
  float end[3];
  std::uint32_t colour;  // packed ARGB
  std::uint32_t tag;     // the caller's; not used in drawing
  std::uint8_t active;
  std::uint8_t oneFrame;
  std::uint8_t flag;  // the caller's; not used in drawing
  std::uint8_t padding;
};

struct C3DSphereEntry {
  float centre[3];
  float radius;
  std::uint32_t colour;  // packed ARGB
  std::uint32_t tag;     // the caller's; not used in drawing
  std::uint8_t active;
  std::uint8_t oneFrame;
  std::uint8_t highDetail;
  std::uint8_t wireframe;
};

class C3DLineManager {
public:
  static constexpr std::uint32_t kPoolSize = 500;
  static constexpr DWORD kLineFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
  static constexpr DWORD kSphereFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

  C3DLineManager();
  virtual ~C3DLineManager();
  C3DLineManager(const C3DLineManager&) = delete;
  C3DLineManager& operator=(const C3DLineManager&) = delete;

  // Drops every line and sphere. With `release` the pools stay unallocated (the world is ending)
  // and the device objects are let go.
  void Reset(bool release);

  // Stores the line in the first free entry; a full pool drops it silently. Returns 0.
  HRESULT AddLine(float x1, float y1, float z1, float x2, float y2, float z2, std::uint32_t colour,
                  std::uint32_t tag, bool oneFrame, std::uint8_t flag);
  HRESULT AddSphere(const D3DXVECTOR3& centre, float radius, std::uint32_t colour, std::uint32_t tag,
                    bool oneFrame, bool highDetail, bool wireframe);

  // Ends the one-frame entries of the frame before.
  void FrameMove();
  HRESULT Restore(IDirect3DDevice8* device);
  HRESULT Invalidate();
  HRESULT Render(IDirect3DDevice8* device);

  // For tests and inspection.
  std::uint32_t GetLineCount() const { return m_lineCount; }
  std::uint32_t GetActiveLines() const;
  std::uint32_t GetActiveSpheres() const;
  bool HasNoLines() const { return m_noLines; }
  bool HasNoSpheres() const { return m_noSpheres; }
  HRESULT GetLastResult() const { return m_lastResult; }
  // The pools, kPoolSize entries each; null after Reset(true).
  const C3DLineEntry* GetLines() const { return m_lines.get(); }
  const C3DSphereEntry* GetSpheres() const { return m_spheres.get(); }

private:
  struct LineVertex {
    float x, y, z;
    std::uint32_t colour;
  };

  HRESULT RenderLines(IDirect3DDevice8* device);
  HRESULT RenderSpheres(IDirect3DDevice8* device);
  void ReleaseDeviceObjects();

  std::unique_ptr<C3DSphereEntry[]> m_spheres;
  std::unique_ptr<C3DLineEntry[]> m_lines;
  std::uint32_t m_lineCount = 0;
  std::uint32_t m_cursor = 0;
  ID3DXMesh* m_sphereLow = nullptr;
  ID3DXMesh* m_sphereHigh = nullptr;
  D3DXMATRIX m_scaleMatrix;
  D3DXMATRIX m_translationMatrix;
  D3DXMATRIX m_worldMatrix;
  D3DXMATRIX m_identityMatrix;
  D3DMATERIAL8 m_material{};
  IDirect3DVertexBuffer8* m_vertexBuffer = nullptr;
  HRESULT m_lastResult = S_OK;
  bool m_noLines = false;
  bool m_noSpheres = false;
};
