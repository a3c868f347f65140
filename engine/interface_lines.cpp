/*
 * Keeps coloured screen-space segments in a table and draws all the visible ones with a single
 * line-list call. Adding a line or restoring the device marks the vertex buffer dirty; the
 * frame-move pass then copies the visible lines into it, and the render pass draws as many as that
 * copy counted. An added line therefore shows only once a fill has run between the addition and
 * the render. The manager owns the buffer and releases it on invalidate, delete and destruction.
 */
#include "engine/interface_lines.h"

void C2DInterfaceLine::Set(const CVector2& start, const CVector2& end, const CColorARGB& newColour) {
  line.Set(start, end, true);
  colour = newColour;
  visible = true;
}

C2DInterfaceLineManager::~C2DInterfaceLineManager() { ReleaseBuffer(); }

void C2DInterfaceLineManager::ReleaseBuffer() {
  if (m_vertexBuffer != nullptr) {
    m_vertexBuffer->Release();
    m_vertexBuffer = nullptr;
  }
}

HRESULT C2DInterfaceLineManager::RestoreAll(IDirect3DDevice8* device) {
  // Dropping the old buffer first keeps a repeated restore from leaking it.
  ReleaseBuffer();
  if (device == nullptr) return E_POINTER;
  const HRESULT hr = device->CreateVertexBuffer(m_maxLines * 2 * sizeof(Vertex), D3DUSAGE_WRITEONLY, kFvf,
                                                D3DPOOL_MANAGED, &m_vertexBuffer);
  if (FAILED(hr)) {
    m_vertexBuffer = nullptr;
    return hr;
  }
  // A new buffer has undefined contents, so the next fill must write it even if the table has not
  // changed.
  m_dirty = true;
  return S_OK;
}

HRESULT C2DInterfaceLineManager::InvalidateAll(IDirect3DDevice8*) {
  ReleaseBuffer();
  return S_OK;
}

HRESULT C2DInterfaceLineManager::DeleteAll(IDirect3DDevice8*) {
  ReleaseBuffer();
  return S_OK;
}

std::uint32_t C2DInterfaceLineManager::AddLine(const CVector2& start, const CVector2& end, const CColorARGB& colour) {
  // With the limit at 1000, the 999th line is accepted (998 + 1 < 1000) and the 1000th is refused.
  if (m_entryCount + 1 >= m_maxLines) return 0;
  const std::uint32_t id = AddShared(Ptr(new C2DInterfaceLine(start, end, colour)));
  m_dirty = true;
  return id;
}

HRESULT C2DInterfaceLineManager::FillVertexBuffer() {
  if (!m_dirty || m_vertexBuffer == nullptr) return S_OK;
  m_dirty = false;
  BYTE* data = nullptr;
  if (const HRESULT hr = m_vertexBuffer->Lock(0, 0, &data, 0); FAILED(hr)) return hr;
  auto* vertices = reinterpret_cast<Vertex*>(data);
  m_lineCount = 0;
  C2DInterfaceLine* line = nullptr;
  for (bool more = First(&line); more; more = Next(&line)) {
    // Hidden lines take no slot, so the vertices stay packed: the third visible line goes to
    // vertices 4 and 5.
    if (!line->visible) continue;
    const std::uint32_t argb = line->colour.argb;
    vertices[2 * m_lineCount] = Vertex{line->line.a.x, line->line.a.y, 0.0f, 1.0f, argb};
    vertices[2 * m_lineCount + 1] = Vertex{line->line.b.x, line->line.b.y, 0.0f, 1.0f, argb};
    ++m_lineCount;
    // Stops after 999 lines, 1998 of the buffer's 2000 vertices.
    if (m_lineCount + 1 >= m_maxLines) break;
  }
  m_vertexBuffer->Unlock();
  return S_OK;
}

HRESULT C2DInterfaceLineManager::Render(IDirect3DDevice8* device) {
  if (GetEntryCount() == 0 || m_lineCount == 0 || m_vertexBuffer == nullptr || device == nullptr) return S_OK;
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  D3DXMatrixIdentity(&m_world);
  device->SetTransform(D3DTS_WORLD, &m_world);
  device->SetTexture(0, nullptr);
  m_material = D3DMATERIAL8{};
  m_material.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
  m_material.Ambient = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
  device->SetMaterial(&m_material);
  device->SetVertexShader(kFvf);
  device->SetStreamSource(0, m_vertexBuffer, sizeof(Vertex));
  device->DrawPrimitive(D3DPT_LINELIST, 0, m_lineCount);
  return S_OK;
}
