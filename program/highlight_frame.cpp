/*
 * Draws a strip of ten vertices in world space as one item of the world's render queue. The host
 * makes the entity at the first ShowFrame and afterwards only replaces its vertices; HideFrame
 * leaves it queued but drawing nothing, while RemoveFrame takes it out of the queue and forgets
 * it. The shared pointer and the queue id are file-wide and belong together: the id means
 * something only while the pointer is set. Render sets up its device states on each draw and picks
 * between a textured glow and a solid colour.
 */
#include "program/highlight_frame.h"

#include <boost/shared_ptr.hpp>

#include "city/world.h"
#include "controller/quad_highlight.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "platform/d3dx/d3dx8math.h"

namespace {

// Material 49 of the world's standard materials (manager 0).
constexpr std::uint32_t kFrameMaterial = 49;

boost::shared_ptr<CHighlightFrame> g_frame;
std::uint32_t g_frameId = 0;

// Looked up anew at each draw instead of being kept, so a null answer does not stick: once manager
// 0 can hand out the material, the next draw uses its picture.
IDirect3DTexture8* FrameTexture() {
  if (!C3DWorld::HasInstance()) return nullptr;
  C3DMaterialManager* manager = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(0);
  boost::shared_ptr<C3DMaterial> material;
  if (manager == nullptr || !manager->GetShared(kFrameMaterial, &material) || !material) return nullptr;
  return material->GetTexture();
}

}  // namespace

CVector3 ProgramQuadHighlightHost::Eye() { return controller::QuadHighlightOwn::Eye(); }

CCityQuad* ProgramQuadHighlightHost::QuadUnderPoint(int x, int y) { return controller::QuadHighlightOwn::QuadUnderPoint(x, y); }

void ProgramQuadHighlightHost::ShowFrame(const std::array<CHighlightVertex, 10>& strip) {
  if (!C3DWorld::HasInstance()) return;
  // The queue gets the frame once, under one id; later showings skip this block and only change
  // the strip.
  if (!g_frame) {
    g_frame = boost::shared_ptr<CHighlightFrame>(new CHighlightFrame());
    g_frameId = C3DWorld::GetInstance()->GetRenderQueue().AddItem(g_frame, kHighlightFrameLayer);
  }
  g_frame->SetStrip(strip);
}

void ProgramQuadHighlightHost::HideFrame() {
  if (g_frame) g_frame->Hide();
}

void ProgramQuadHighlightHost::RemoveFrame() {
  if (!g_frame) return;
  // The item is found by the id and layer it was added with. Without a world there is no queue to
  // ask, and only the share held here is dropped.
  if (C3DWorld::HasInstance()) (void)C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(g_frameId, kHighlightFrameLayer);
  g_frame.reset();
  g_frameId = 0;
}

ProgramQuadHighlightHost& TheProgramQuadHighlightHost() {
  static ProgramQuadHighlightHost host;
  return host;
}

void CHighlightFrame::SetStrip(const std::array<CHighlightVertex, 10>& strip) {
  for (std::size_t i = 0; i < strip.size(); ++i) {
    const CHighlightVertex& v = strip[i];
    // The fields are laid out in the order kFvf announces: position, normal, diffuse, one texture
    // pair. Changing Vertex or kFvf alone would make the device misread the vertices.
    m_vertices[i] = Vertex{v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z,
                           v.diffuse,    v.tu,         v.tv};
  }
  m_shown = true;
}

HRESULT CHighlightFrame::Render(IDirect3DDevice8* device) {
  // A hidden frame answers S_OK, so being hidden does not look like a failed draw.
  if (!m_shown || device == nullptr) return S_OK;
  // The strip is already in world coordinates; a matrix left over from an item drawn earlier would
  // move the frame off its quad.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  IDirect3DTexture8* texture = FrameTexture();
  device->SetTexture(0, texture);
  if (texture != nullptr) {
    // The material's picture gives the glow and its fading edge; the vertex colour only tints it.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Alpha comes from the picture alone, so the alpha in the vertex colour has no effect. A texel
    // with alpha 0.25 gives a quarter of the frame's colour and three quarters of what lies
    // behind.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else {
    // Without the standard materials the frame is drawn solid in its vertex colour.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  }
  device->SetVertexShader(kFvf);
  // A strip of n vertices makes n - 2 triangles, so the ten vertices give eight.
  const HRESULT drawn =
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(m_vertices.size() - 2), m_vertices.data(),
                              sizeof(Vertex));
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // A bound texture holds the device: left bound, the material's texture and the device would keep
  // each other alive past the device's release.
  device->SetTexture(0, nullptr);
  return drawn;
}

void InstallHighlightFrame() { controller::InstallQuadHighlightHost(TheProgramQuadHighlightHost()); }
