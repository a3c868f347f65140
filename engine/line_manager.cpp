/*
 * Holds lines and spheres in two fixed pools and draws the active entries of each. An add call
 * fills the first free slot, Render copies active lines into one vertex buffer and draws each
 * sphere as a scaled unit mesh, and the next FrameMove frees the one-frame entries. Two flags
 * record that the last render found a pool empty, which lets FrameMove and Render skip the scan
 * until an add call clears them. The pools live apart from the device objects, so entries survive
 * Invalidate and Restore. One-frame entries have to be added after FrameMove and before Render.
 */
#include "engine/line_manager.h"

#include <cstring>

namespace {

// Splits packed ARGB into floats from 0 to 1. For example 0x80FF4000 gives r = 255/255 = 1.0, g =
// 64/255 = 0.251, b = 0 and a = 128/255 = 0.502.
D3DCOLORVALUE ColourValue(std::uint32_t argb) {
  D3DCOLORVALUE v;
  v.r = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  v.g = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  v.b = static_cast<float>(argb & 0xFF) / 255.0f;
  v.a = static_cast<float>(argb >> 24) / 255.0f;
  return v;
}

// Nulling the pointer makes a second call harmless, so Reset, Invalidate, Restore and the
// destructor can each release without knowing which ran before.
template <class T>
void ReleaseLineAndClear(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

}  // namespace

C3DLineManager::C3DLineManager() {
  D3DXMatrixIdentity(&m_identityMatrix);
  // Allocates the pools at once, so entries can be added before the first Restore; they are drawn
  // when a vertex buffer exists.
  Reset(false);
}

C3DLineManager::~C3DLineManager() { ReleaseDeviceObjects(); }

void C3DLineManager::ReleaseDeviceObjects() {
  ReleaseLineAndClear(m_sphereLow);
  ReleaseLineAndClear(m_sphereHigh);
  ReleaseLineAndClear(m_vertexBuffer);
}

void C3DLineManager::Reset(bool release) {
  m_spheres.reset();
  m_lines.reset();
  if (release) {
    // Normally already let go by Invalidate; a reference still held here would leak.
    ReleaseDeviceObjects();
  } else {
    // This branch leaves the meshes and vertex buffer alone, so drawing goes on without another
    // Restore.
    m_spheres.reset(new C3DSphereEntry[kPoolSize]);
    m_lines.reset(new C3DLineEntry[kPoolSize]);
    // Array new leaves these plain structs uninitialised. Zeroing sets active to 0, which marks
    // each slot as free.
    std::memset(m_spheres.get(), 0, sizeof(C3DSphereEntry) * kPoolSize);
    std::memset(m_lines.get(), 0, sizeof(C3DLineEntry) * kPoolSize);
  }
  m_lineCount = 0;
  // False means "not known to be empty": the next render scans the new pools once and sets the
  // flags itself.
  m_noLines = false;
  m_noSpheres = false;
}

HRESULT C3DLineManager::AddLine(float x1, float y1, float z1, float x2, float y2, float z2, std::uint32_t colour,
                                std::uint32_t tag, bool oneFrame, std::uint8_t flag) {
  // Without this, a flag left by an empty render would make Render and FrameMove pass over the new
  // line.
  m_noLines = false;
  if (!m_lines) return S_OK;
  for (std::uint32_t i = 0; i < kPoolSize; ++i) {
    C3DLineEntry& entry = m_lines[i];
    // Slots are reused from the front: with 0, 1 and 2 filled and 1 expired, the next line lands
    // in 1. Pool order, and so drawing order, need not be the order of adding.
    if (entry.active) continue;
    entry.start[0] = x1;
    entry.start[1] = y1;
    entry.start[2] = z1;
    entry.end[0] = x2;
    entry.end[1] = y2;
    entry.end[2] = z2;
    entry.colour = colour;
    entry.tag = tag;
    entry.oneFrame = oneFrame ? 1 : 0;
    entry.flag = flag;
    entry.active = 1;
    break;
  }
  return S_OK;
}

// Uses the same first-free search as AddLine on its own pool of 500. The result is S_OK even when
// the pool is full or was let go by Reset(true), so a caller cannot tell from it that the sphere
// was dropped.
HRESULT C3DLineManager::AddSphere(const D3DXVECTOR3& centre, float radius, std::uint32_t colour, std::uint32_t tag,
                                  bool oneFrame, bool highDetail, bool wireframe) {
  m_noSpheres = false;
  if (!m_spheres) return S_OK;
  for (std::uint32_t i = 0; i < kPoolSize; ++i) {
    C3DSphereEntry& entry = m_spheres[i];
    if (entry.active) continue;
    entry.centre[0] = centre.x;
    entry.centre[1] = centre.y;
    entry.centre[2] = centre.z;
    entry.radius = radius;
    entry.colour = colour;
    entry.tag = tag;
    entry.oneFrame = oneFrame ? 1 : 0;
    entry.highDetail = highDetail ? 1 : 0;
    entry.wireframe = wireframe ? 1 : 0;
    entry.active = 1;
    break;
  }
  return S_OK;
}

// Frees slots by clearing active alone. The stale oneFrame value in a free slot does no harm,
// because the next add overwrites it. Run after the frame's adds, this would remove them before
// they are drawn.
void C3DLineManager::FrameMove() {
  if (!m_noSpheres && m_spheres) {
    for (std::uint32_t i = 0; i < kPoolSize; ++i) {
      if (m_spheres[i].oneFrame) m_spheres[i].active = 0;
    }
  }
  if (!m_noLines && m_lines) {
    for (std::uint32_t i = 0; i < kPoolSize; ++i) {
      if (m_lines[i].oneFrame) m_lines[i].active = 0;
    }
  }
}

std::uint32_t C3DLineManager::GetActiveLines() const {
  std::uint32_t n = 0;
  if (m_lines) {
    for (std::uint32_t i = 0; i < kPoolSize; ++i) n += m_lines[i].active ? 1 : 0;
  }
  return n;
}

std::uint32_t C3DLineManager::GetActiveSpheres() const {
  std::uint32_t n = 0;
  if (m_spheres) {
    for (std::uint32_t i = 0; i < kPoolSize; ++i) n += m_spheres[i].active ? 1 : 0;
  }
  return n;
}

HRESULT C3DLineManager::Restore(IDirect3DDevice8* device) {
  if (device == nullptr) return E_POINTER;
  // Creation overwrites the member pointers, so whatever they still hold must be released first.
  ReleaseDeviceObjects();
  // Sphere failures only cost the spheres: each draw checks for its mesh.
  (void)D3DXCreateSphere(device, 1.0f, 8, 8, &m_sphereLow, nullptr);
  (void)D3DXCreateSphere(device, 1.0f, 32, 32, &m_sphereHigh, nullptr);
  // Room for two vertices per pool entry: 500 * 2 * 16 = 16000 bytes. This result alone decides
  // success, since Render draws nothing, spheres included, without the buffer.
  m_lastResult = device->CreateVertexBuffer(kPoolSize * 2 * sizeof(LineVertex), D3DUSAGE_WRITEONLY, kLineFvf,
                                            D3DPOOL_MANAGED, &m_vertexBuffer);
  if (FAILED(m_lastResult)) {
    m_vertexBuffer = nullptr;
    return m_lastResult;
  }
  return S_OK;
}

HRESULT C3DLineManager::Invalidate() {
  ReleaseDeviceObjects();
  return S_OK;
}

HRESULT C3DLineManager::Render(IDirect3DDevice8* device) {
  if (m_vertexBuffer == nullptr || device == nullptr) return S_OK;
  if (!m_noLines) (void)RenderLines(device);
  // Spheres come second and ignore depth, so they cover lines that they overlap on screen.
  if (!m_noSpheres) (void)RenderSpheres(device);
  return S_OK;
}

HRESULT C3DLineManager::RenderLines(IDirect3DDevice8* device) {
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);

  m_lineCount = 0;
  BYTE* data = nullptr;
  m_lastResult = m_vertexBuffer->Lock(0, 0, &data, 0);
  // Assumes an empty pool; the first active entry found below takes this back.
  m_noLines = true;
  if (SUCCEEDED(m_lastResult) && data != nullptr) {
    auto* vertices = reinterpret_cast<LineVertex*>(data);
    if (m_lines) {
      for (m_cursor = 0; m_cursor < kPoolSize; ++m_cursor) {
        const C3DLineEntry& entry = m_lines[m_cursor];
        if (!entry.active) continue;
        m_noLines = false;
        // Active entries are packed without gaps: if only slots 3 and 7 are active, they fill
        // vertices 0 to 3 and m_lineCount ends at 2. The pool size bounds the count, so the writes
        // stay inside the buffer.
        vertices[2 * m_lineCount] = LineVertex{entry.start[0], entry.start[1], entry.start[2], entry.colour};
        vertices[2 * m_lineCount + 1] = LineVertex{entry.end[0], entry.end[1], entry.end[2], entry.colour};
        ++m_lineCount;
      }
    }
    // The buffer must be unlocked before the draw call below reads it.
    m_vertexBuffer->Unlock();
  }
  if (m_lineCount > 0) {
    D3DXMatrixIdentity(&m_worldMatrix);
    device->SetTransform(D3DTS_WORLD, &m_worldMatrix);
    // With lighting off, each line shows its own vertex colour whatever lights the scene has.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, nullptr);
    m_material = D3DMATERIAL8{};
    m_material.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    m_material.Ambient = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&m_material);
    device->SetVertexShader(kLineFvf);
    device->SetStreamSource(0, m_vertexBuffer, sizeof(LineVertex));
    device->DrawPrimitive(D3DPT_LINELIST, 0, m_lineCount);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
  }
  return S_OK;
}

// Sets the shared states once, then walks the pool and gives each active sphere its own material,
// world matrix, fill mode and mesh. Some states are set twice on the way, and the later value is
// the one in force when drawing.
HRESULT C3DLineManager::RenderSpheres(IDirect3DDevice8* device) {
  device->SetTransform(D3DTS_WORLD, &m_identityMatrix);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  // No depth test or depth write: spheres show through the geometry in front of them.
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetTexture(0, nullptr);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  // White ambient light times the material's ambient colour gives a sphere its own colour even
  // where no light reaches it.
  device->SetRenderState(D3DRS_AMBIENT, 0x00FFFFFF);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // Together with the comparison below, this drops pixels whose alpha is 0.
  device->SetRenderState(D3DRS_ALPHAREF, 1);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  device->SetTexture(0, nullptr);
  // Turning stage 0 off overrides the modulate set above, so the lit material colour is output
  // directly.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

  m_noSpheres = true;
  if (!m_spheres) return S_OK;
  for (m_cursor = 0; m_cursor < kPoolSize; ++m_cursor) {
    const C3DSphereEntry& entry = m_spheres[m_cursor];
    if (!entry.active) continue;
    m_noSpheres = false;
    D3DXMatrixScaling(&m_scaleMatrix, entry.radius, entry.radius, entry.radius);
    D3DXMatrixTranslation(&m_translationMatrix, entry.centre[0], entry.centre[1], entry.centre[2]);
    // Scale first, then move. With radius 5 and centre (10, 0, 0), the unit mesh point (1, 0, 0)
    // becomes (5, 0, 0) and then (15, 0, 0). The other order would scale the centre as well.
    D3DXMatrixMultiply(&m_worldMatrix, &m_scaleMatrix, &m_translationMatrix);
    m_material = D3DMATERIAL8{};
    m_material.Diffuse = ColourValue(entry.colour);
    m_material.Ambient = m_material.Diffuse;
    device->SetMaterial(&m_material);
    device->SetTransform(D3DTS_WORLD, &m_worldMatrix);
    if (entry.wireframe) {
      device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
      // Without culling, the far side of the wire sphere shows too.
      device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    } else {
      device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
      device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    }
    device->SetVertexShader(kSphereFvf);
    ID3DXMesh* mesh = entry.highDetail ? m_sphereHigh : m_sphereLow;
    if (mesh != nullptr) (void)mesh->DrawSubset(0);
  }
  return S_OK;
}
