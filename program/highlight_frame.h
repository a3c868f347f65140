// The light frame around the highlighted quad in the world's render list: the controller builds
// the strip (controller/quad_highlight.h), this object draws it.
#pragma once

#include <array>
#include <cstdint>

#include "controller/picking.h"
#include "controller/quad_highlight.h"
#include "engine/entity.h"

// The render-list layer of the frame: after the city's layers, so it lies over a video quad too.
inline constexpr std::uint32_t kHighlightFrameLayer = 96;

class CHighlightFrame : public C3DVisibleEntity {
public:
  // The frame's strip as the controller built it; shows the frame.
  void SetStrip(const std::array<CHighlightVertex, 10>& strip);
  void Hide() { m_shown = false; }
  bool IsShown() const { return m_shown; }
  HRESULT Render(IDirect3DDevice8* device) override;
  float GetSortDistance() override { return -0.25f; }

  struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD diffuse;
    float tu, tv;
  };
  static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  const std::array<Vertex, 10>& GetVertices() const { return m_vertices; }

private:
  std::array<Vertex, 10> m_vertices{};
  bool m_shown = false;
};

// The quad highlight's host: the controller's eye and pick, and one frame in the world's render
// list, made at its first showing and dropped at a reset with removal.
class ProgramQuadHighlightHost final : public controller::QuadHighlightHost {
public:
  CVector3 Eye() override;
  CCityQuad* QuadUnderPoint(int x, int y) override;
  void ShowFrame(const std::array<CHighlightVertex, 10>& strip) override;
  void HideFrame() override;
  void RemoveFrame() override;
};

ProgramQuadHighlightHost& TheProgramQuadHighlightHost();

// Installs the host above.
void InstallHighlightFrame();
