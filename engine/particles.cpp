/*
 * Draws fixed points as textured squares that face the camera. Render first runs FrameMove, which
 * returns at once while the eye and view direction are unchanged and otherwise refills m_sorted
 * with the particles between two planes; DrawParticles then turns that map into triangles in a
 * dynamic vertex buffer. m_sorted holds plain pointers into the nodes of m_particles, so a node
 * must not be freed while the map still names it. Restore has to create the buffer before anything
 * appears, and a missing buffer makes Render succeed without drawing.
 */
#include "engine/particles.h"

#include <new>

#include "engine/camera.h"
#include "engine/material.h"

namespace {

// The guard returns a zero vector unchanged. A particle exactly on one of FrameMove's plane points
// thus gives a dot product of 0 and passes that test.
D3DXVECTOR3 NormalisedOrZero(const D3DXVECTOR3& v) {
  if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) return v;
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

// Clamps before the cast and rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
DWORD ColourByte(float value) {
  if (value >= 1.0f) return 255;
  if (value <= 0.0f) return 0;
  return static_cast<DWORD>(value * 255.0f + 0.5f);
}

}  // namespace

C3DParticleSystem::C3DParticleSystem() {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The corners are already computed in world space, so the world transform must stay the
  // identity.
  m_worldMatrix = identity;
}

C3DParticleSystem::~C3DParticleSystem() {
  ReleaseBuffer();
  Clear();
}

void C3DParticleSystem::ReleaseBuffer() {
  if (m_vertexBuffer == nullptr) return;
  m_vertexBuffer->Release();
  m_vertexBuffer = nullptr;
}

// A null colour is stored as four zeros. Adding at the front of a forward_list moves no existing
// node, so the pointers in m_sorted stay valid. The count is kept by hand because forward_list has
// no size(), and it rises only once the node exists.
HRESULT C3DParticleSystem::AddParticle(const D3DXVECTOR3& position, const float color[4], const float endColor[4],
                                       float life) {
  try {
    C3DParticle& particle = m_particles.emplace_front();
    particle.position = position;
    particle.startPosition = position;
    particle.age = 0.0f;
    particle.life = life;
    particle.life2 = life;
    for (int i = 0; i < 4; ++i) {
      particle.color[i] = color != nullptr ? color[i] : 0.0f;
      particle.endColor[i] = endColor != nullptr ? endColor[i] : 0.0f;
    }
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  ++m_particleCount;
  return S_OK;
}

void C3DParticleSystem::Clear() {
  // Goes first because its entries point into the list emptied next.
  m_sorted.clear();
  m_particles.clear();
  m_spareParticles.clear();
  m_particleCount = 0;
  // A zero direction matches no real camera direction, so the next FrameMove with particles
  // rebuilds even if the camera has stood still.
  m_lastEye = D3DXVECTOR3(0, 0, 0);
  m_lastDirection = D3DXVECTOR3(0, 0, 0);
}

HRESULT C3DParticleSystem::FrameMove(IDirect3DDevice8* /*device*/, float /*elapsed*/) {
  if (m_camera == nullptr || m_particleCount == 0) return S_OK;
  m_eye = m_camera->m_eye;
  m_direction = m_camera->m_direction;
  // The comparison is exact, so the slightest change of eye or direction triggers a full rebuild.
  if (m_eye == m_lastEye && m_direction == m_lastDirection) return S_OK;
  m_lastEye = m_eye;
  m_lastDirection = m_direction;

  D3DXVECTOR3 right;
  D3DXVec3Cross(&right, &m_camera->m_up, &m_direction);
  // The cross product's length shrinks as the view nears the up axis; normalising keeps the
  // squares at full width. With up (0,1,0) and direction (0,0,1) the result is (1,0,0).
  right = NormalisedOrZero(right);
  const D3DXVECTOR3 up = m_camera->m_up;

  const C3DViewGlobals& view = GetViewGlobals();
  // Both planes are pulled inwards: with a near plane of 0.1 and a far plane of 100, particles are
  // kept from 0.2 to 99.5 along the view direction.
  const D3DXVECTOR3 nearPoint = m_eye + m_direction * (2.0f * view.nearPlane);
  const D3DXVECTOR3 farPoint = m_eye + m_direction * (view.farPlane - 0.5f);

  m_sorted.clear();
  for (C3DParticle& particle : m_particles) {
    const D3DXVECTOR3 fromNear = NormalisedOrZero(particle.position - nearPoint);
    // Only the sign counts: negative means the particle lies on the eye's side of the near point.
    // The far test below is its mirror image.
    if (D3DXVec3Dot(&fromNear, &m_direction) < 0.0f) continue;
    const D3DXVECTOR3 fromFar = NormalisedOrZero(particle.position - farPoint);
    if (D3DXVec3Dot(&fromFar, &m_direction) > 0.0f) continue;
    const D3DXVECTOR3 toEye = particle.position - m_eye;
    // Squared distance gives the same order as distance and saves a square root.
    particle.distance = D3DXVec3Dot(&toEye, &toEye);
    // A multimap keeps particles at equal distances, where a map would drop all but one.
    m_sorted.emplace(particle.distance, &particle);
    const D3DXVECTOR3 h = right * kHalfSize;
    const D3DXVECTOR3 v = up * kHalfSize;
    particle.corners[0] = particle.position - h + v;
    particle.corners[1] = particle.position + h + v;
    particle.corners[2] = particle.position - h - v;
    particle.corners[3] = particle.position + h - v;
  }
  return S_OK;
}

HRESULT C3DParticleSystem::Render(IDirect3DDevice8* device) {
  if (m_particleCount == 0 || m_material == nullptr) return S_OK;
  FrameMove(device, 0.0f);
  if (m_vertexBuffer == nullptr || m_sorted.empty()) return S_OK;
  return DrawParticles(device);
}

HRESULT C3DParticleSystem::DrawParticles(IDirect3DDevice8* device) {
  device->SetVertexShader(kFvf);
  BYTE* bytes = nullptr;
  // Discard hands out fresh memory while the card may still read the previous contents, so the
  // vertices must be written anew on each draw.
  const HRESULT locked = m_vertexBuffer->Lock(0, 0, &bytes, D3DLOCK_DISCARD);
  if (FAILED(locked)) return locked;
  auto* vertex = reinterpret_cast<C3DParticleVertex*>(bytes);
  std::uint32_t written = 0;
  // Walks from the largest distance down, because blending needs what lies behind to be drawn
  // first.
  for (auto at = m_sorted.rbegin(); at != m_sorted.rend(); ++at) {
    // Stops after 341 particles: 6 * 341 = 2046 fits below 2048, 6 * 342 = 2052 does not. Since
    // the farthest go first, the nearest are the ones left out.
    if (6 * (written + 1) >= kMaxVertices) break;
    const C3DParticle& p = *at->second;
    // Packs alpha, red, green, blue from the top byte down: opaque red {1, 0, 0, 1} becomes
    // 0xFFFF0000.
    const DWORD colour = ColourByte(p.color[3]) << 24 | ColourByte(p.color[0]) << 16 | ColourByte(p.color[1]) << 8 |
                         ColourByte(p.color[2]);
    // Bottom-left, top-left, bottom-right; top-left, top-right, bottom-right.
    static constexpr int kCorner[6] = {2, 0, 3, 0, 1, 3};
    static constexpr float kU[6] = {0, 0, 1, 0, 1, 1};
    // v is 0 on the bottom corners and 1 on the top ones, so the texture's first row lands on the
    // square's lower edge.
    static constexpr float kV[6] = {0, 1, 0, 1, 1, 0};
    for (int i = 0; i < 6; ++i) {
      const D3DXVECTOR3& c = p.corners[kCorner[i]];
      *vertex++ = C3DParticleVertex{c.x, c.y, c.z, 0.0f, 1.0f, 0.0f, colour, kU[i], kV[i]};
    }
    ++written;
  }
  m_vertexBuffer->Unlock();

  if (written > 0) {
    SetRenderStates(device);
    HRESULT hr = device->SetStreamSource(0, m_vertexBuffer, sizeof(C3DParticleVertex));
    if (FAILED(hr)) return hr;
    hr = device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2 * written);
    if (FAILED(hr)) return hr;
    // The device holds a reference to a bound buffer; unbinding drops it, so ReleaseBuffer can
    // really free the buffer before a device reset.
    device->SetStreamSource(0, nullptr, 0);
  }
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
  // Depth testing and writing are switched back on for whatever is drawn next. Blending, alpha
  // test, culling, lighting and fog stay as SetRenderStates left them.
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetTexture(0, nullptr);
  return S_OK;
}

void C3DParticleSystem::SetRenderStates(IDirect3DDevice8* device) {
  device->SetTransform(D3DTS_WORLD, &m_worldMatrix);
  device->SetTexture(0, m_material->GetTexture());
  device->SetRenderState(D3DRS_ZWRITEENABLE, m_depthTest ? TRUE : FALSE);
  device->SetRenderState(D3DRS_ZENABLE, m_depthTest ? TRUE : FALSE);
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  for (DWORD stage = 1; stage <= 2; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // Adds the texture colour in full and keeps 1 - alpha of the background, which suits colours
  // already multiplied by alpha: 0.25 at alpha 0.25 over 0.8 gives 0.25 + 0.75 * 0.8 = 0.85.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAREF, 8);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

HRESULT C3DParticleSystem::Restore(IDirect3DDevice8* device) {
  ReleaseBuffer();
  if (device == nullptr) return E_FAIL;
  // Reserves 2048 * 36 = 73728 bytes. The discard lock in DrawParticles requires the dynamic
  // usage, and dynamic buffers cannot live in the managed pool.
  if (FAILED(device->CreateVertexBuffer(kMaxVertices * sizeof(C3DParticleVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                        kFvf, D3DPOOL_DEFAULT, &m_vertexBuffer))) {
    m_vertexBuffer = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT C3DParticleSystem::Invalidate(IDirect3DDevice8* /*device*/) {
  ReleaseBuffer();
  return S_OK;
}
