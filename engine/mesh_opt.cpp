/*
 * Turns a .x mesh into buffers that can be drawn subset by subset. SetSource records the bytes and
 * marks a load as pending; Reload tests that mark, clears the old state and calls Load, which
 * measures the bounds, completes the vertex format, optimises the mesh and builds the strips.
 * Restore then makes the device copy that DrawSubset takes its vertices from. Invalidate drops
 * that copy but keeps the system-memory mesh, so Restore can rebuild it, while Delete drops both.
 */
#include "engine/mesh_opt.h"

#include <cmath>
#include <cstring>

#include "core/text_utils.h"
#include "engine/material.h"

namespace {

// The parts every loaded mesh is given: normals, a diffuse colour and one set of texture
// coordinates (the low bit of the count).
constexpr DWORD kCompletedParts = D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace

// Bytes win over the path and are forgotten even when D3DX cannot read them, so a second call goes
// to the path. The file's materials are counted, then released.
HRESULT LoadXMesh(IDirect3DDevice8* device, const BYTE** memory, DWORD* memorySize, const CString& path,
                  DWORD options, CComRef<ID3DXBuffer>* adjacency, DWORD* materialCount, CComRef<ID3DXMesh>* mesh) {
  CComRef<ID3DXBuffer> materials;
  if (*memory != nullptr) {
    const HRESULT hr = D3DXLoadMeshFromXInMemory(*memory, *memorySize, options, device, adjacency->Receive(),
                                                 materials.Receive(), materialCount, mesh->Receive());
    *memory = nullptr;
    *memorySize = 0;
    return hr;
  }
  if (path.IsEmpty()) return E_FAIL;
  char* utf8 = nullptr;
  if (!CStringToUtf8(path, &utf8)) return E_FAIL;
  const HRESULT hr =
      D3DXLoadMeshFromX(utf8, options, device, adjacency->Receive(), materials.Receive(), materialCount, mesh->Receive());
  delete[] utf8;
  return hr;
}

HRESULT ComputeMeshBounds(ID3DXMesh* mesh, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax, D3DXVECTOR3* centre,
                          float* radius) {
  BYTE* vertices = nullptr;
  HRESULT hr = mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertices);
  if (FAILED(hr)) return hr;
  const DWORD count = mesh->GetNumVertices();
  const DWORD fvf = mesh->GetFVF();
  hr = D3DXComputeBoundingBox(vertices, count, fvf, boxMin, boxMax);
  if (SUCCEEDED(hr)) hr = D3DXComputeBoundingSphere(vertices, count, fvf, centre, radius);
  // Unlocked before the result is looked at, so a failed computation does not leave the buffer
  // locked.
  mesh->UnlockVertexBuffer();
  if (FAILED(hr)) return hr;
  // A lopsided point cloud pulls the points' own sphere off centre; the box's may be tighter.
  const D3DXVECTOR3 boxCentre((boxMin->x + boxMax->x) / 2, (boxMin->y + boxMax->y) / 2, (boxMin->z + boxMax->z) / 2);
  const float dx = boxMax->x - boxMin->x, dy = boxMax->y - boxMin->y, dz = boxMax->z - boxMin->z;
  // Half the box's diagonal reaches its corners: a 2 by 2 by 1 box has a diagonal of 3 and a
  // radius of 1.5, which replaces a points' sphere of 1.6 but not one of 1.4.
  const float boxRadius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
  if (boxRadius < *radius) {
    *centre = boxCentre;
    *radius = boxRadius;
  }
  return S_OK;
}

HRESULT SetMeshRenderStates(IDirect3DDevice8* device, C3DMaterial* material, bool hasDiffuse, bool alpha, bool dither,
                            bool cull, DWORD fvf) {
  if (material != nullptr) {
    device->SetMaterial(&material->GetMaterial());
    device->SetTexture(0, material->GetTexture());
  } else {
    device->SetTexture(0, nullptr);
  }
  device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  if (hasDiffuse) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  } else {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  }
  if (alpha) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Reference 1 with GREATEREQUAL rejects just the fully transparent pixels: alpha 0 fails,
    // alpha 1 of 255 passes and is blended.
    device->SetRenderState(D3DRS_ALPHAREF, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  } else {
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  }
  device->SetRenderState(D3DRS_DITHERENABLE, dither ? TRUE : FALSE);
  device->SetRenderState(D3DRS_CULLMODE, cull ? D3DCULL_CCW : D3DCULL_NONE);
  return device->SetVertexShader(fvf);
}

DWORD C3DOptMesh::OptimiseFlag(DWORD kind) {
  switch (kind) {
    case kOptimiseAttributeSort: return D3DXMESHOPT_ATTRSORT;
    case kOptimiseStripReorder: return D3DXMESHOPT_STRIPREORDER;
    default: return D3DXMESHOPT_VERTEXCACHE;
  }
}

// Emptying the path keeps a later load from falling back on an earlier file. The bytes must stay
// valid until LoadXMesh has run; with a null device Load returns before that and the pointer stays
// held.
HRESULT C3DOptMesh::SetSource(IDirect3DDevice8* device, const BYTE* memory, DWORD size) {
  m_memory = memory;
  m_memorySize = size;
  m_path.Empty();
  m_sourceSet = 1;
  return Reload(device);
}

HRESULT C3DOptMesh::SetDynamic(IDirect3DDevice8* device, DWORD dynamic) {
  const bool changed = dynamic != m_dynamic;
  m_dynamic = dynamic;
  return changed && device != nullptr ? Reload(device) : S_OK;
}

HRESULT C3DOptMesh::Reload(IDirect3DDevice8* device) {
  // Tested first because Invalidate clears the mark, which therefore lasts for one load. Any
  // result of Load but S_OK comes back as E_FAIL, so callers do not see the D3DX error itself.
  if (m_sourceSet == 0) return E_FAIL;
  if (FAILED(Invalidate(device)) || FAILED(Delete(device))) return E_FAIL;
  return Load(device) == S_OK ? S_OK : E_FAIL;
}

// Works on local objects and hands mesh and strips to m_data only when every subset is converted,
// so a failure before that leaves both as Delete left them, empty. Bounds and vertex format are
// written earlier and can outlast a failed load.
HRESULT C3DOptMesh::Load(IDirect3DDevice8* device) {
  if (device == nullptr) return E_FAIL;
  CComRef<ID3DXBuffer> adjacency;
  CComRef<ID3DXMesh> mesh;
  DWORD materialCount = 0;
  HRESULT hr =
      LoadXMesh(device, &m_memory, &m_memorySize, m_path, D3DXMESH_SYSTEMMEM, &adjacency, &materialCount, &mesh);
  if (FAILED(hr)) return hr;
  hr = ComputeMeshBounds(mesh.Get(), &m_boxMin, &m_boxMax, &m_sphereCentre, &m_sphereRadius);
  if (FAILED(hr)) return hr;

  const DWORD loadedFvf = mesh->GetFVF();
  if ((loadedFvf & kCompletedParts) != kCompletedParts) {
    CComRef<ID3DXMesh> completed;
    // Missing parts are or-ed in and present ones kept: position alone, 0x002, becomes 0x152, and
    // the vertex grows from 12 to 36 bytes.
    hr = mesh->CloneMeshFVF(mesh->GetOptions(), loadedFvf | kCompletedParts, device, completed.Receive());
    if (FAILED(hr)) return hr;
    mesh = completed;
    if ((loadedFvf & D3DFVF_NORMAL) == 0) {
      // The clone only makes room for normals, so a file without them needs them computed from its
      // faces.
      hr = D3DXComputeNormals(mesh.Get(), nullptr);
      if (FAILED(hr)) return hr;
    }
  }
  m_hasDiffuse = 1;
  m_fvf = mesh->GetFVF();
  m_vertexSize = D3DXGetFVFVertexSize(m_fvf);

  CComRef<ID3DXMesh> optimised;
  // The adjacency from the load still fits, since the clone changes the vertex layout and keeps
  // the faces.
  hr = mesh->Optimize(OptimiseFlag(m_optimisation) | D3DXMESH_SYSTEMMEM,
                      static_cast<const DWORD*>(adjacency->GetBufferPointer()), nullptr, nullptr, nullptr,
                      optimised.Receive());
  if (FAILED(hr)) return hr;
  std::vector<StripRecord> strips(materialCount);
  for (DWORD subset = 0; subset < materialCount; ++subset) {
    StripRecord& strip = strips[subset];
    // Strip indices refer to the optimised mesh's vertices and fit the device copy because cloning
    // keeps the vertex order. The managed pool survives a device reset, so Invalidate leaves these
    // buffers alone.
    hr = D3DXConvertMeshSubsetToSingleStrip(optimised.Get(), subset, D3DXMESH_IB_MANAGED, strip.singleStrip.Receive(),
                                            &strip.singleIndexCount);
    if (FAILED(hr)) return hr;
    CComRef<ID3DXBuffer> lengths;
    DWORD indexCount = 0;
    DWORD stripCount = 0;
    hr = D3DXConvertMeshSubsetToStrips(optimised.Get(), subset, D3DXMESH_IB_MANAGED, strip.manyStrips.Receive(),
                                       &indexCount, lengths.Receive(), &stripCount);
    if (FAILED(hr)) return hr;
    if (stripCount > 0) {
      if (!lengths || lengths->GetBufferSize() < stripCount * sizeof(DWORD)) return E_OUTOFMEMORY;
      const auto* from = static_cast<const DWORD*>(lengths->GetBufferPointer());
      strip.stripLengths.assign(from, from + stripCount);
    }
  }
  m_data.systemMesh = optimised;
  m_data.strips = std::move(strips);
  m_materialCount = materialCount;
  return Restore(device);
}

HRESULT C3DOptMesh::Restore(IDirect3DDevice8* device) {
  if (!m_data.systemMesh || device == nullptr) return S_OK;
  HRESULT hr = m_data.systemMesh->CloneMeshFVF(D3DXMESH_WRITEONLY, m_fvf, device, m_data.deviceMesh.Receive());
  if (FAILED(hr)) return hr;
  hr = m_data.deviceMesh->GetVertexBuffer(m_data.vertexBuffer.Receive());
  if (SUCCEEDED(hr)) hr = m_data.deviceMesh->GetIndexBuffer(m_data.indexBuffer.Receive());
  if (FAILED(hr)) return hr;
  DWORD count = 0;
  hr = m_data.deviceMesh->GetAttributeTable(nullptr, &count);
  if (FAILED(hr)) return hr;
  m_attributes.assign(count, D3DXATTRIBUTERANGE{});
  if (count > 0) hr = m_data.deviceMesh->GetAttributeTable(m_attributes.data(), &count);
  return hr;
}

HRESULT C3DOptMesh::Invalidate(IDirect3DDevice8* /*device*/) {
  // The two buffers hold references of their own, so all three are released: a default-pool
  // resource left alive would make the device's Reset fail.
  m_data.deviceMesh.Reset();
  m_data.vertexBuffer.Reset();
  m_data.indexBuffer.Reset();
  m_sourceSet = 0;
  return S_OK;
}

HRESULT C3DOptMesh::Delete(IDirect3DDevice8* device) {
  Invalidate(device);
  m_data.systemMesh.Reset();
  m_data.strips.clear();
  m_attributes.clear();
  m_materialCount = 0;
  return S_OK;
}

// After Invalidate both strip modes fail for want of a vertex buffer, while list mode returns S_OK
// and draws nothing.
HRESULT C3DOptMesh::DrawSubset(IDirect3DDevice8* device, DWORD subset) {
  if (device == nullptr || !m_data.systemMesh) return E_FAIL;
  const DWORD vertices = m_data.systemMesh->GetNumVertices();
  HRESULT hr = S_OK;
  switch (m_drawMode) {
    case kDrawOneStrip: {
      if (subset >= m_data.strips.size() || !m_data.vertexBuffer) return E_FAIL;
      const StripRecord& strip = m_data.strips[subset];
      // A strip of n indices has n - 2 triangles: 6 give 4. The count is unsigned, so fewer than 3
      // could wrap in the subtraction below.
      if (strip.singleIndexCount < 3) return S_OK;
      device->SetStreamSource(0, m_data.vertexBuffer.Get(), m_vertexSize);
      device->SetIndices(strip.singleStrip.Get(), 0);
      return device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, vertices, 0, strip.singleIndexCount - 2);
    }
    case kDrawStrips: {
      if (subset >= m_data.strips.size() || !m_data.vertexBuffer) return E_FAIL;
      const StripRecord& strip = m_data.strips[subset];
      device->SetStreamSource(0, m_data.vertexBuffer.Get(), m_vertexSize);
      device->SetIndices(strip.manyStrips.Get(), 0);
      UINT start = 0;
      for (DWORD length : strip.stripLengths) {
        hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, vertices, start, length);
        if (FAILED(hr)) return hr;
        // Strips lie back to back, and one of t triangles takes t + 2 indices: lengths 4 and 2
        // start at 0 and 6.
        start += length + 2;
      }
      return S_OK;
    }
    default: {
      if (!m_data.vertexBuffer || !m_data.indexBuffer) return S_OK;
      for (const D3DXATTRIBUTERANGE& range : m_attributes) {
        if (range.AttribId != subset || range.FaceCount == 0) continue;
        device->SetStreamSource(0, m_data.vertexBuffer.Get(), m_vertexSize);
        device->SetIndices(m_data.indexBuffer.Get(), 0);
        // FaceStart counts faces but the call wants an index: face 10 starts at index 30. Only the
        // subset's first non-empty range is drawn.
        return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, range.VertexStart, range.VertexCount,
                                            range.FaceStart * 3, range.FaceCount);
      }
      return S_OK;
    }
  }
}

HRESULT C3DOptMesh::RenderSubset(IDirect3DDevice8* device, C3DMaterial* material, DWORD subset) {
  if (device == nullptr) return E_FAIL;
  SetMeshRenderStates(device, material, m_hasDiffuse != 0, m_alpha != 0, m_dither != 0, m_cull != 0, m_fvf);
  const HRESULT hr = DrawSubset(device, subset);
  // Unbound so that the device keeps no reference to the material's texture after the draw.
  device->SetTexture(0, nullptr);
  return hr;
}

HRESULT C3DOptMesh::RenderSubsetDithered(IDirect3DDevice8* device, DWORD subset) {
  if (device == nullptr) return E_FAIL;
  // Sets dithering alone; texture, blending, culling and vertex format must already be on the
  // device.
  device->SetRenderState(D3DRS_DITHERENABLE, m_dither != 0 ? TRUE : FALSE);
  return DrawSubset(device, subset);
}
