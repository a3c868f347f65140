/*
 * Turns an .x mesh into a progressive mesh and adjusts its vertex count to the distance from a
 * shared eye point. SetSource runs Load, which repairs, completes and simplifies the mesh and cuts
 * it into pieces by vertex range. FrameMove then converts distance to a count, SetVertexCount
 * picks the piece that covers it, and RefreshPiece fetches the buffers and attribute table that
 * DrawSubset draws from. The full mesh gets the same count as the current piece, so RenderSubset
 * shows the same level of detail.
 */
#include "engine/pmesh.h"

#include <algorithm>

#include "engine/material.h"
#include "engine/mesh_opt.h"

namespace {

// One pointer serves all meshes. The vector is read afresh at each update, so it must outlive its
// use here, and camera movement needs no further call.
const D3DXVECTOR3* g_eye = nullptr;

constexpr DWORD kPmeshCompletedParts = D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace

void C3DProMesh::SetEyePosition(const D3DXVECTOR3* eye) { g_eye = eye; }
const D3DXVECTOR3* C3DProMesh::GetEyePosition() { return g_eye; }

std::vector<std::pair<DWORD, DWORD>> C3DProMesh::PieceRanges(DWORD minimum, DWORD maximum) {
  std::vector<std::pair<DWORD, DWORD>> pieces;
  // The counts are unsigned, so a maximum below the minimum would wrap to a huge range without
  // this test.
  const DWORD range = maximum > minimum ? maximum - minimum : 0;
  const DWORD perPiece = range / 10;
  // A range below ten vertices has no tenth to cut: one piece spans it.
  if (perPiece == 0) {
    pieces.emplace_back(minimum, maximum);
    return pieces;
  }
  // Rounds up so that the remainder gets a piece too. For 100 to 205 the range is 105 and a piece
  // is 10, which gives 11 pieces; the last spans 200 to 210. Neighbours share their boundary
  // count.
  const DWORD count = std::max<DWORD>(1, (range + perPiece - 1) / perPiece);
  for (DWORD i = 0; i < count; ++i) {
    pieces.emplace_back(minimum + i * perPiece, minimum + (i + 1) * perPiece);
  }
  return pieces;
}

DWORD C3DProMesh::LodVertexCount(float d2, float nearSquared, float farSquared, DWORD minimum, DWORD range,
                                 DWORD maximum) {
  // These two exits also keep the division below from meeting a zero divisor when both distances
  // are equal.
  if (d2 <= nearSquared) return maximum;
  if (d2 >= farSquared) return minimum;
  // The line is straight in squared distance, not in distance. With limits 100 and 900, d2 = 500
  // gives a share of 0.5, so a minimum of 100 and a range of 700 yield 450 vertices; distance 20
  // (d2 = 400) still has a share of 0.625.
  const float share = 1.0f - (d2 - nearSquared) / (farSquared - nearSquared);
  return minimum + static_cast<DWORD>(static_cast<float>(range) * share);
}

// Load overwrites both limits, so call this after SetSource. The range is derived from them and
// must be recomputed whenever either changes.
void C3DProMesh::SetVertexLimits(DWORD maximum, DWORD minimum) {
  if (maximum != 0) m_maxVertices = maximum;
  if (minimum != 0) m_minVertices = minimum;
  m_vertexRange = m_maxVertices > m_minVertices ? m_maxVertices - m_minVertices : 0;
}

HRESULT C3DProMesh::SetSource(IDirect3DDevice8* device, const BYTE* memory, DWORD size) {
  m_memory = memory;
  m_memorySize = size;
  m_path.Empty();
  // Dropping the old mesh first means a failed load leaves nothing of it to draw.
  Delete(device);
  return Load(device);
}

// The full mesh and the pieces are built in locals and stored only after the last step that can
// fail.
HRESULT C3DProMesh::Load(IDirect3DDevice8* device) {
  if (device == nullptr) return E_FAIL;
  CComRef<ID3DXBuffer> adjacencyBuffer;
  CComRef<ID3DXMesh> mesh;
  DWORD materialCount = 0;
  HRESULT hr =
      LoadXMesh(device, &m_memory, &m_memorySize, m_path, D3DXMESH_MANAGED, &adjacencyBuffer, &materialCount, &mesh);
  if (FAILED(hr)) return hr;
  // Carries the 32-bit index option into the clone below; 16-bit indices could not address a mesh
  // with more than 65535 vertices.
  const DWORD keptOptions = mesh->GetOptions() & D3DXMESH_32BIT;
  auto* adjacency = static_cast<DWORD*>(adjacencyBuffer->GetBufferPointer());

  // Simplification needs a clean, welded, valid mesh.
  CComRef<ID3DXMesh> clean;
  hr = D3DXCleanMesh(mesh.Get(), adjacency, clean.Receive(), adjacency, nullptr);
  if (SUCCEEDED(hr)) {
    mesh = clean;
    D3DXWELDEPSILONS exact;
    hr = D3DXWeldVertices(mesh.Get(), &exact, adjacency, adjacency, nullptr, nullptr);
  }
  if (SUCCEEDED(hr)) hr = D3DXValidMesh(mesh.Get(), adjacency, nullptr);
  if (FAILED(hr)) {
    m_materialCount = 0;
    return hr;
  }

  hr = ComputeMeshBounds(mesh.Get(), &m_boxMin, &m_boxMax, &m_sphereCentre, &m_sphereRadius);
  if (FAILED(hr)) return hr;
  const DWORD loadedFvf = mesh->GetFVF();
  if ((loadedFvf & kPmeshCompletedParts) != kPmeshCompletedParts) {
    CComRef<ID3DXMesh> completed;
    hr = mesh->CloneMeshFVF(keptOptions | D3DXMESH_MANAGED, loadedFvf | kPmeshCompletedParts, device, completed.Receive());
    if (FAILED(hr)) return hr;
    mesh = completed;
    // The clone only makes room for normals, so they are computed here. This also replaces normals
    // the file did have if just the colour or texture coordinates were missing.
    hr = D3DXComputeNormals(mesh.Get(), nullptr);
    if (FAILED(hr)) return hr;
  }

  CComRef<ID3DXPMesh> progressive;
  // A target of one vertex lets D3DX simplify as far as it can; the minimum it reaches becomes the
  // lower end of the pieces.
  hr = D3DXGeneratePMesh(mesh.Get(), adjacency, nullptr, nullptr, 1, D3DXMESHSIMP_VERTEX, progressive.Receive());
  if (FAILED(hr)) return hr;

  const DWORD fvf = progressive->GetFVF();
  const auto ranges = PieceRanges(progressive->GetMinVertices(), progressive->GetMaxVertices());
  CComRef<ID3DXPMesh> full;
  // With the same vertex format and the share option, the full mesh and the pieces use one vertex
  // buffer, so splitting does not multiply the vertex data.
  hr = progressive->ClonePMeshFVF(D3DXMESH_MANAGED | D3DXMESH_VB_SHARE, fvf, device, full.Receive());
  if (FAILED(hr)) return hr;
  std::vector<CComRef<ID3DXPMesh>> pieces(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    hr = progressive->ClonePMeshFVF(D3DXMESH_MANAGED | D3DXMESH_VB_SHARE, fvf, device, pieces[i].Receive());
    // Trimming comes before optimising because it sets the piece's own lowest level, which is the
    // level OptimizeBaseLOD reorders for the vertex cache.
    if (SUCCEEDED(hr)) hr = pieces[i]->TrimByVertices(ranges[i].first, ranges[i].second, nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = pieces[i]->OptimizeBaseLOD(D3DXMESHOPT_VERTEXCACHE, nullptr);
    if (FAILED(hr)) return hr;
  }

  m_fvf = fvf;
  m_hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0 ? 1 : 0;
  m_materialCount = materialCount;
  m_full = full;
  m_pieces = std::move(pieces);
  m_pieceCount = static_cast<DWORD>(m_pieces.size());
  // PieceRanges returns at least one range, so this cannot wrap. The last piece covers the highest
  // counts, and the mesh starts at full detail.
  m_currentPiece = m_pieceCount - 1;
  const DWORD maximum = m_full->GetMaxVertices();
  m_pieces[m_currentPiece]->SetNumVertices(maximum);
  m_full->SetNumVertices(maximum);
  m_maxVertices = m_currentVertices = maximum;
  // The default floor is an eighth: 800 vertices give a minimum of 100 and a range of 700.
  m_minVertices = maximum / 8;
  m_vertexRange = m_maxVertices - m_minVertices;
  RefreshPiece();
  return S_OK;
}

// Must follow each change of piece or count, since the face and vertex ranges in the attribute
// table change with the count. If the table can't be read it stays empty, and DrawSubset then
// draws nothing.
void C3DProMesh::RefreshPiece() {
  m_attributes.clear();
  m_vertexBuffer.Reset();
  m_indexBuffer.Reset();
  if (m_currentPiece >= m_pieces.size()) return;
  ID3DXPMesh* piece = m_pieces[m_currentPiece].Get();
  DWORD count = 0;
  if (SUCCEEDED(piece->GetAttributeTable(nullptr, &count)) && count > 0) {
    m_attributes.assign(count, D3DXATTRIBUTERANGE{});
    if (FAILED(piece->GetAttributeTable(m_attributes.data(), &count))) m_attributes.clear();
  }
  (void)piece->GetVertexBuffer(m_vertexBuffer.Receive());
  (void)piece->GetIndexBuffer(m_indexBuffer.Receive());
  m_fvf = piece->GetFVF();
  m_vertexSize = D3DXGetFVFVertexSize(m_fvf);
}

HRESULT C3DProMesh::FrameMove(IDirect3DDevice8* /*device*/, float elapsedSeconds) {
  if (m_lodEnabled == 0 || !m_full) return S_OK;
  m_elapsed += elapsedSeconds;
  if (m_elapsed < m_updateInterval) return S_OK;
  // The timer restarts from zero and the excess is dropped, so an interval is at least the set
  // time. It restarts even when no eye is set.
  m_elapsed = 0;
  if (g_eye == nullptr) return S_OK;
  const float dx = g_eye->x - m_position.x, dy = g_eye->y - m_position.y, dz = g_eye->z - m_position.z;
  m_lastDistanceSquared = dx * dx + dy * dy + dz * dz;
  SetVertexCount(
      LodVertexCount(m_lastDistanceSquared, m_nearSquared, m_farSquared, m_minVertices, m_vertexRange, m_maxVertices));
  return S_OK;
}

void C3DProMesh::SetVertexCount(DWORD count) {
  if (count == m_currentVertices || !m_full || m_pieces.empty()) return;
  m_full->SetNumVertices(count);
  ID3DXPMesh* piece = m_pieces[m_currentPiece].Get();
  // The current piece is kept while it covers the count, which avoids a switch at a boundary that
  // two pieces share.
  if (count < piece->GetMinVertices() || count > piece->GetMaxVertices()) {
    DWORD found = 0;
    // Searches from the most detailed piece down. With pieces starting at 100, 110 and 120, a
    // count of 115 skips the last and settles on the second. If no piece starts low enough, piece
    // 0 is used.
    for (DWORD i = m_pieceCount; i-- > 0;) {
      if (m_pieces[i]->GetMinVertices() <= count) {
        found = i;
        break;
      }
    }
    m_currentPiece = found;
  }
  m_pieces[m_currentPiece]->SetNumVertices(count);
  m_currentVertices = count;
  RefreshPiece();
}

// The attribute is a position in the current piece's table, not an attribute id. Apart from
// dithering, no material, texture or vertex shader is set here, so the caller must have set them.
HRESULT C3DProMesh::DrawSubset(IDirect3DDevice8* device, DWORD attribute) {
  if (device == nullptr || m_pieces.empty() || !m_vertexBuffer || !m_indexBuffer) return S_OK;
  if (attribute >= m_attributes.size()) return S_OK;
  const D3DXATTRIBUTERANGE& range = m_attributes[attribute];
  device->SetRenderState(D3DRS_DITHERENABLE, m_dither != 0 ? TRUE : FALSE);
  device->SetStreamSource(0, m_vertexBuffer.Get(), m_vertexSize);
  device->SetIndices(m_indexBuffer.Get(), 0);
  HRESULT hr = S_OK;
  if (range.FaceCount > 0) {
    // FaceStart counts triangles while the call wants a first index, hence three per face.
    hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, range.VertexStart, range.VertexCount, range.FaceStart * 3,
                                      range.FaceCount);
  }
  device->SetTexture(1, nullptr);
  device->SetTexture(0, nullptr);
  return hr;
}

HRESULT C3DProMesh::RenderSubset(IDirect3DDevice8* device, C3DMaterial* material, DWORD subset) {
  if (device == nullptr || !m_full) return E_FAIL;
  SetMeshRenderStates(device, material, m_hasDiffuse != 0, m_alpha != 0, m_dither != 0, m_cull != 0, m_fvf);
  const HRESULT hr = m_full->DrawSubset(subset);
  device->SetTexture(1, nullptr);
  device->SetTexture(0, nullptr);
  return hr;
}

HRESULT C3DProMesh::Restore(IDirect3DDevice8* /*device*/) { return S_OK; }

HRESULT C3DProMesh::Invalidate(IDirect3DDevice8* /*device*/) {
  m_reserved = 0;
  return S_OK;
}

// Position, distances and vertex limits are kept. With the meshes gone, FrameMove and DrawSubset
// do nothing and RenderSubset returns E_FAIL.
HRESULT C3DProMesh::Delete(IDirect3DDevice8* /*device*/) {
  m_vertexBuffer.Reset();
  m_indexBuffer.Reset();
  m_attributes.clear();
  m_full.Reset();
  m_pieces.clear();
  m_pieceCount = 0;
  m_currentPiece = 0;
  m_materialCount = 0;
  return S_OK;
}
