/*
 * Implements indexed triangle meshes over Direct3D 8 vertex and index buffers, along with byte
 * buffers, bounding volumes, vertex normals and a sphere generator. Geometry is edited in a
 * MeshData, a system-memory copy of vertices, indices, face attributes and attribute table: Export
 * fills one from the buffers, free functions transform it, and Import writes it back. A Mesh is
 * built in two steps, so Create has to succeed before its buffers are used; CreateMesh does both
 * and then imports. The attribute table describes runs of faces, so it has to be rebuilt when
 * faces are reordered. COM-style reference counts govern the lifetime of meshes, buffers and the
 * device.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3dx/d3dx8mesh.h"
#include "platform/d3dx/mesh_internal.h"
#include "platform/xfile/document.h"
#include "platform/xfile/templates.h"

namespace plat::d3dx {
namespace {

// Where each part of a vertex of one FVF lies; -1 when absent.
struct Layout {
  // Offsets are in bytes from the start of the vertex. positionSize includes rhw or blend weights
  // as well as x, y and z.
  int position = -1, positionSize = 0, normal = -1, psize = -1, diffuse = -1, specular = -1;
  int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int texSize[8] = {};
  UINT stride = 0;
};

// Walks the parts in the fixed FVF order, adding up sizes. XYZ, NORMAL and one two-float texture
// set give normal at 12, texture at 24 and stride 32. An FVF without a position still succeeds, so
// callers that need one must test for it.
bool LayoutOf(DWORD fvf, Layout& layout) {
  UINT offset = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case 0: break;
    case D3DFVF_XYZ: layout.positionSize = 12; break;
    case D3DFVF_XYZRHW: layout.positionSize = 16; break;
    case D3DFVF_XYZB1: layout.positionSize = 16; break;
    case D3DFVF_XYZB2: layout.positionSize = 20; break;
    case D3DFVF_XYZB3: layout.positionSize = 24; break;
    case D3DFVF_XYZB4: layout.positionSize = 28; break;
    case D3DFVF_XYZB5: layout.positionSize = 32; break;
  }
  if (layout.positionSize > 0) layout.position = 0;
  offset += layout.positionSize;
  if (fvf & D3DFVF_NORMAL) layout.normal = static_cast<int>(offset), offset += 12;
  if (fvf & D3DFVF_PSIZE) layout.psize = static_cast<int>(offset), offset += 4;
  if (fvf & D3DFVF_DIFFUSE) layout.diffuse = static_cast<int>(offset), offset += 4;
  if (fvf & D3DFVF_SPECULAR) layout.specular = static_cast<int>(offset), offset += 4;
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field can hold more than the eight sets that tex and texSize have room for.
  if (sets > 8) return false;
  for (DWORD i = 0; i < sets; ++i) {
    static constexpr int kSizes[4] = {8, 12, 16, 4};  // formats 2, 3, 4, 1 floats
    layout.tex[i] = static_cast<int>(offset);
    // Each set has a two-bit format code starting at bit 16. Code 0 means two floats, so an FVF
    // that names no format gets 8 bytes per set.
    layout.texSize[i] = kSizes[(fvf >> (16 + i * 2)) & 3];
    offset += layout.texSize[i];
  }
  layout.stride = offset;
  return true;
}

// Reference-counted byte block. The creator owns the first reference, and the storage is never
// resized, so the data pointer holds until the last Release.
class Buffer final : public ID3DXBuffer {
public:
  explicit Buffer(DWORD size) : m_bytes(size) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXBuffer) {
      *object = static_cast<ID3DXBuffer*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone once the object is deleted.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  LPVOID GetBufferPointer() override { return m_bytes.data(); }
  DWORD GetBufferSize() override { return static_cast<DWORD>(m_bytes.size()); }

private:
  std::vector<BYTE> m_bytes;
  std::atomic<ULONG> m_refs{1};
};

// System memory wins when both bits are set, and neither bit means the default pool.
D3DPOOL PoolOf(DWORD options, DWORD systemBit, DWORD managedBit) {
  if (options & systemBit) return D3DPOOL_SYSTEMMEM;
  if (options & managedBit) return D3DPOOL_MANAGED;
  return D3DPOOL_DEFAULT;
}

// A mesh owns one reference each to its device, vertex buffer and index buffer, and gives them up
// in the final Release, not in a destructor. Face attributes live in system memory beside the
// buffers.
class Mesh final : public ID3DXMesh {
public:
  Mesh(IDirect3DDevice8* device, DWORD options, DWORD fvf, DWORD faces, DWORD vertices)
      : m_device(device), m_options(options), m_fvf(fvf), m_faces(faces), m_vertices(vertices), m_attributes(faces, 0) {
    m_device->AddRef();
  }

  // With `shared`, a buffer of the same format already holding these vertices (or more) is
  // used instead of a new one; the mesh then never writes its vertices.
  HRESULT Create(IDirect3DVertexBuffer8* shared = nullptr) {
    // Records what the buffers can hold, so that SetLevel can shrink the mesh and later grow it
    // again.
    m_roomVertices = m_vertices;
    m_roomFaces = m_faces;
    const UINT stride = D3DXGetFVFVertexSize(m_fvf);
    m_sharedVb = false;
    if (shared != nullptr) {
      D3DVERTEXBUFFER_DESC desc;
      // If the description can't be read or the buffer is too small, sharing is quietly dropped
      // and a buffer of the mesh's own is made below.
      if (SUCCEEDED(shared->GetDesc(&desc)) && desc.Size >= stride * m_vertices) {
        shared->AddRef();
        m_vb = shared;
        m_sharedVb = true;
      }
    }
    DWORD vbUsage = (m_options & D3DXMESH_VB_WRITEONLY) ? D3DUSAGE_WRITEONLY : 0;
    if (m_options & D3DXMESH_VB_DYNAMIC) vbUsage |= D3DUSAGE_DYNAMIC;
    DWORD ibUsage = (m_options & D3DXMESH_IB_WRITEONLY) ? D3DUSAGE_WRITEONLY : 0;
    if (m_options & D3DXMESH_IB_DYNAMIC) ibUsage |= D3DUSAGE_DYNAMIC;
    if (m_vb == nullptr) {
      // The minimum of one byte means an empty mesh still asks for a real buffer, so the methods
      // that use m_vb need no special case.
      const HRESULT hr = m_device->CreateVertexBuffer(std::max<UINT>(1, stride * m_vertices), vbUsage, m_fvf,
                                                      PoolOf(m_options, D3DXMESH_VB_SYSTEMMEM, D3DXMESH_VB_MANAGED),
                                                      &m_vb);
      if (FAILED(hr)) return hr;
    }
    const UINT indexSize = Is32() ? 4 : 2;
    // A failure here leaves the vertex buffer in m_vb; the caller frees it, through Release in
    // CreateMesh or by the rollback in Import.
    return m_device->CreateIndexBuffer(std::max<UINT>(1, indexSize * 3 * m_faces), ibUsage,
                                       Is32() ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                       PoolOf(m_options, D3DXMESH_IB_SYSTEMMEM, D3DXMESH_IB_MANAGED), &m_ib);
  }

  bool Is32() const { return (m_options & D3DXMESH_32BIT) != 0; }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXBaseMesh || riid == IID_ID3DXMesh) {
      *object = static_cast<ID3DXMesh*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) {
      if (m_vb != nullptr) m_vb->Release();
      if (m_ib != nullptr) m_ib->Release();
      m_device->Release();
      delete this;
    }
    return left;
  }

  // Draws with the FVF as the vertex shader, leaving materials and textures to the caller. An
  // attribute that no face uses draws nothing and still succeeds.
  HRESULT DrawSubset(DWORD attribId) override {
    HRESULT hr = m_device->SetStreamSource(0, m_vb, D3DXGetFVFVertexSize(m_fvf));
    if (SUCCEEDED(hr)) hr = m_device->SetIndices(m_ib, 0);
    if (SUCCEEDED(hr)) hr = m_device->SetVertexShader(m_fvf);
    if (FAILED(hr)) return hr;
    if (!m_table.empty()) {
      for (const D3DXATTRIBUTERANGE& range : m_table) {
        if (range.AttribId != attribId || range.FaceCount == 0) continue;
        // Returns after the first match, so the table must hold a single range per attribute, as
        // SortByAttribute leaves it.
        return m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, range.VertexStart, range.VertexCount,
                                              range.FaceStart * 3, range.FaceCount);
      }
      return D3D_OK;
    }
    // Without a table: one call per run of faces of the attribute.
    const std::vector<DWORD> indices = Indices();
    // The face index advances inside the body. For attributes 0 0 1 0, subset 0 takes two calls:
    // two faces from index 0, then one face from index 9.
    for (DWORD face = 0; face < m_faces;) {
      if (m_attributes[face] != attribId) {
        ++face;
        continue;
      }
      const DWORD first = face;
      // Finds the span of vertices the run touches: indices 4, 7, 5 give a start of 4 and a count
      // of 4.
      DWORD low = 0xFFFFFFFFu, high = 0;
      for (; face < m_faces && m_attributes[face] == attribId; ++face) {
        for (int k = 0; k < 3; ++k) low = std::min(low, indices[face * 3 + k]), high = std::max(high, indices[face * 3 + k]);
      }
      hr = m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, low, high - low + 1, first * 3, face - first);
      if (FAILED(hr)) return hr;
    }
    return D3D_OK;
  }

  DWORD GetNumFaces() override { return m_faces; }
  DWORD GetNumVertices() override { return m_vertices; }
  DWORD GetFVF() override { return m_fvf; }
  DWORD GetOptions() override { return m_options; }
  HRESULT GetDevice(IDirect3DDevice8** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
  }

  // Copies through system memory: Export, conversion to the new FVF, then CreateMesh on the target
  // device, which may differ from this one. The attributes and the table come along, and the
  // caller owns the clone.
  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice8* device, ID3DXMesh** clone) override {
    if (clone == nullptr || device == nullptr) return D3DERR_INVALIDCALL;
    *clone = nullptr;
    if (D3DXGetFVFVertexSize(fvf) == 0 || (fvf & D3DFVF_POSITION_MASK) == 0) return D3DERR_INVALIDCALL;
    // A 16-bit index reaches 65535, which allows exactly 0x10000 vertices.
    if (!(options & D3DXMESH_32BIT) && m_vertices > 0x10000) return D3DERR_INVALIDCALL;
    MeshData data;
    Export(data);
    HRESULT hr = ConvertVertices(data, fvf);
    if (FAILED(hr)) return hr;
    ID3DXMesh* made = nullptr;
    hr = CreateMesh(device, options, data, made);
    if (FAILED(hr)) return hr;
    *clone = made;
    return D3D_OK;
  }

  HRESULT GetVertexBuffer(IDirect3DVertexBuffer8** buffer) override {
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    // The reference added here belongs to the caller, who must release it. After an Import that
    // changes the mesh's shape, this buffer is no longer the mesh's own.
    m_vb->AddRef();
    *buffer = m_vb;
    return D3D_OK;
  }
  HRESULT GetIndexBuffer(IDirect3DIndexBuffer8** buffer) override {
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    m_ib->AddRef();
    *buffer = m_ib;
    return D3D_OK;
  }
  HRESULT LockVertexBuffer(DWORD flags, BYTE** data) override { return m_vb->Lock(0, 0, data, flags); }
  HRESULT UnlockVertexBuffer() override { return m_vb->Unlock(); }
  HRESULT LockIndexBuffer(DWORD flags, BYTE** data) override { return m_ib->Lock(0, 0, data, flags); }
  HRESULT UnlockIndexBuffer() override { return m_ib->Unlock(); }

  HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override {
    if (size == nullptr) return D3DERR_INVALIDCALL;
    // A null table asks for the size alone. Otherwise *size is the caller's room on entry and the
    // number copied on return: room for 4 with 3 ranges gives 3.
    if (table == nullptr) {
      *size = static_cast<DWORD>(m_table.size());
      return D3D_OK;
    }
    const DWORD count = std::min<DWORD>(*size, static_cast<DWORD>(m_table.size()));
    std::copy_n(m_table.begin(), count, table);
    *size = count;
    return D3D_OK;
  }

  HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) override {
    // Written as a negated test so that NaN is refused along with negative values. The output
    // array needs three entries per face.
    if (adjacency == nullptr || !(epsilon >= 0)) return D3DERR_INVALIDCALL;
    MeshData data;
    Export(data);
    const std::vector<DWORD> adjacent = Adjacency(data, epsilon);
    std::copy(adjacent.begin(), adjacent.end(), adjacency);
    return D3D_OK;
  }

  // Hands out the mesh's own array, not a copy, so the pointer may go stale once Import or
  // SetLevel replaces the attributes.
  HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    // The table stays as it was until the next Optimize, whatever the caller writes.
    *data = m_attributes.data();
    return D3D_OK;
  }
  HRESULT UnlockAttributeBuffer() override { return D3D_OK; }

  HRESULT Optimize(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                   ID3DXBuffer** vertexRemap, ID3DXMesh** optimized) override {
    if (optimized == nullptr) return D3DERR_INVALIDCALL;
    *optimized = nullptr;
    ID3DXMesh* copy = nullptr;
    // All the work happens on a clone, so this mesh stays as it is. The low 24 bits of the flags
    // serve as the clone's creation options, with the sharing bit removed because the clone gets
    // its own vertex buffer.
    HRESULT hr = CloneMeshFVF(flags & 0xFFFFFF & ~D3DXMESHOPT_SHAREVB, m_fvf, m_device, &copy);
    if (FAILED(hr)) return hr;
    hr = copy->OptimizeInplace(flags, adjacencyIn, adjacencyOut, faceRemap, vertexRemap);
    if (FAILED(hr)) {
      copy->Release();
      return hr;
    }
    *optimized = copy;
    return D3D_OK;
  }

  // Reorders an exported copy, prepares the adjacency and remap, and imports the result. The
  // caller's arrays are filled only after Import succeeds, so a failure leaves them unwritten.
  HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                          ID3DXBuffer** vertexRemap) override {
    if (vertexRemap != nullptr) *vertexRemap = nullptr;
    MeshData data;
    Export(data);
    std::vector<DWORD> faceOrder, vertexOrder;
    OptimizeData(data, flags, faceOrder, vertexOrder);
    // Inverts faceOrder, which lists old faces by new place. With three faces and the order 2, 0,
    // old face 2 maps to 0, old face 0 to 1, and the dropped face 1 stays unused.
    std::vector<DWORD> newFace(m_faces, D3DX_UNUSED_ADJACENCY);
    for (DWORD i = 0; i < faceOrder.size(); ++i) newFace[faceOrder[i]] = i;
    std::vector<DWORD> adjacency;
    if (adjacencyOut != nullptr) {
      if (adjacencyIn != nullptr) {
        adjacency.resize(faceOrder.size() * 3);
        for (DWORD i = 0; i < faceOrder.size(); ++i) {
          for (int k = 0; k < 3; ++k) {
            const DWORD old = adjacencyIn[faceOrder[i] * 3 + k];
            // The neighbours arrive in old face numbers and must be translated too; a number that
            // is no old face becomes the unused marker.
            adjacency[i * 3 + k] = old < newFace.size() ? newFace[old] : D3DX_UNUSED_ADJACENCY;
          }
        }
      } else {
        // The data is already reordered here, so the result is in new face numbers. Epsilon 0
        // joins only vertices with equal positions.
        adjacency = Adjacency(data, 0);
      }
    }
    ID3DXBuffer* remap = nullptr;
    if (vertexRemap != nullptr) {
      // One DWORD per entry of vertexOrder, allocated before Import so that running out of memory
      // can't leave the mesh half done.
      HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(vertexOrder.size() * 4), &remap);
      if (FAILED(hr)) return hr;
      std::memcpy(remap->GetBufferPointer(), vertexOrder.data(), vertexOrder.size() * 4);
    }
    const HRESULT hr = Import(data);
    if (FAILED(hr)) {
      if (remap != nullptr) remap->Release();
      return hr;
    }
    if (adjacencyOut != nullptr) std::copy(adjacency.begin(), adjacency.end(), adjacencyOut);
    if (faceRemap != nullptr) std::copy(faceOrder.begin(), faceOrder.end(), faceRemap);
    if (vertexRemap != nullptr) *vertexRemap = remap;
    return D3D_OK;
  }

  // A level of detail within the buffers' room: the first `vertices` vertices and these faces.
  HRESULT SetLevel(const std::vector<DWORD>& indices, const std::vector<DWORD>& attributes,
                   const std::vector<D3DXATTRIBUTERANGE>& table, DWORD vertices) {
    // Tested against the original room, not the current counts, because an earlier level may have
    // lowered those. Nothing has changed yet when this refuses.
    if (indices.size() / 3 > m_roomFaces || vertices > m_roomVertices) return D3DERR_INVALIDCALL;
    BYTE* bytes = nullptr;
    const HRESULT hr = m_ib->Lock(0, 0, &bytes, 0);
    if (FAILED(hr)) return hr;
    for (std::size_t i = 0; i < indices.size(); ++i) {
      if (Is32()) {
        std::memcpy(bytes + i * 4, &indices[i], 4);
      } else {
        // CreateMesh holds a 16-bit mesh to 0x10000 vertices, so an index below the vertex count
        // fits in a WORD.
        const WORD w = static_cast<WORD>(indices[i]);
        std::memcpy(bytes + i * 2, &w, 2);
      }
    }
    m_ib->Unlock();
    m_faces = static_cast<DWORD>(indices.size() / 3);
    // The vertex bytes are not touched: the vertices have to be stored so that each level uses a
    // leading part of them.
    m_vertices = vertices;
    m_attributes = attributes;
    m_table = table;
    return D3D_OK;
  }

  // Reads either index width into DWORDs. The result has three entries per face even if the lock
  // fails, in which case they are zero, so callers can index it without a length test.
  std::vector<DWORD> Indices() {
    std::vector<DWORD> out(m_faces * 3);
    BYTE* bytes = nullptr;
    if (FAILED(m_ib->Lock(0, 0, &bytes, D3DLOCK_READONLY))) return out;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (Is32()) {
        std::memcpy(&out[i], bytes + i * 4, 4);
      } else {
        WORD w;
        std::memcpy(&w, bytes + i * 2, 2);
        out[i] = w;
      }
    }
    m_ib->Unlock();
    return out;
  }

  // Copies only the current level's vertices, which may be fewer than the buffer holds. The mesh
  // itself doesn't change.
  void Export(MeshData& data) {
    data.fvf = m_fvf;
    data.vertexCount = m_vertices;
    data.vertices.assign(std::size_t{D3DXGetFVFVertexSize(m_fvf)} * m_vertices, 0);
    BYTE* bytes = nullptr;
    if (SUCCEEDED(m_vb->Lock(0, 0, &bytes, D3DLOCK_READONLY))) {
      std::memcpy(data.vertices.data(), bytes, data.vertices.size());
      m_vb->Unlock();
    }
    data.indices = Indices();
    data.attributes = m_attributes;
    data.table = m_table;
  }

  HRESULT Import(const MeshData& data) {
    const DWORD faces = static_cast<DWORD>(data.indices.size() / 3);
    if (data.fvf != m_fvf || data.vertexCount != m_vertices || faces != m_faces) {
      // New buffers for a new shape; holders of the old ones keep them.
      IDirect3DVertexBuffer8* oldVb = m_vb;
      IDirect3DIndexBuffer8* oldIb = m_ib;
      const DWORD oldFvf = m_fvf, oldVertices = m_vertices, oldFaces = m_faces;
      // Create makes a vertex buffer only when m_vb is null, so the old pointers are set aside
      // first. They are released once the new buffers exist.
      m_vb = nullptr, m_ib = nullptr;
      m_fvf = data.fvf, m_vertices = data.vertexCount, m_faces = faces;
      const HRESULT made = Create();
      if (FAILED(made)) {
        // Create may have made the vertex buffer before failing on the index buffer, so whatever
        // exists is released before the old pointers return.
        if (m_vb != nullptr) m_vb->Release();
        if (m_ib != nullptr) m_ib->Release();
        m_vb = oldVb, m_ib = oldIb, m_fvf = oldFvf, m_vertices = oldVertices, m_faces = oldFaces;
        return made;
      }
      if (oldVb != nullptr) oldVb->Release();
      if (oldIb != nullptr) oldIb->Release();
    }
    BYTE* bytes = nullptr;
    HRESULT hr = D3D_OK;
    // A shared buffer already holds these vertices, and writing would reach into the mesh it came
    // from. Indices are the mesh's own and are written either way.
    if (!m_sharedVb) {
      hr = m_vb->Lock(0, 0, &bytes, 0);
      if (FAILED(hr)) return hr;
      std::memcpy(bytes, data.vertices.data(), data.vertices.size());
      m_vb->Unlock();
    }
    hr = m_ib->Lock(0, 0, &bytes, 0);
    if (FAILED(hr)) return hr;
    for (std::size_t i = 0; i < data.indices.size(); ++i) {
      if (Is32()) {
        std::memcpy(bytes + i * 4, &data.indices[i], 4);
      } else {
        const WORD w = static_cast<WORD>(data.indices[i]);
        std::memcpy(bytes + i * 2, &w, 2);
      }
    }
    m_ib->Unlock();
    m_attributes = data.attributes;
    m_table = data.table;
    return D3D_OK;
  }

private:
  IDirect3DDevice8* m_device;
  DWORD m_options;
  DWORD m_fvf;
  // Counts of the current level; they can be below the room fields further down.
  DWORD m_faces;
  DWORD m_vertices;
  IDirect3DVertexBuffer8* m_vb = nullptr;
  IDirect3DIndexBuffer8* m_ib = nullptr;
  std::vector<DWORD> m_attributes;
  std::vector<D3DXATTRIBUTERANGE> m_table;
  DWORD m_roomVertices = 0;
  DWORD m_roomFaces = 0;
  bool m_sharedVb = false;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

// Zero stands both for an FVF that can't be laid out and for an empty one, and callers treat the
// two alike as invalid.
UINT VertexStride(DWORD fvf) {
  Layout layout;
  return LayoutOf(fvf, layout) ? layout.stride : 0;
}

// Rebuilds the vertices one by one in the new layout. Parts absent from the target are dropped;
// parts absent from the source become zero, except diffuse. The data is replaced only at the end,
// so a refused FVF leaves it intact.
HRESULT ConvertVertices(MeshData& data, DWORD fvf) {
  Layout from, to;
  if (!LayoutOf(data.fvf, from) || !LayoutOf(fvf, to) || to.stride == 0) return D3DERR_INVALIDCALL;
  std::vector<BYTE> out(std::size_t{to.stride} * data.vertexCount, 0);
  auto copy = [&](BYTE* dst, const BYTE* src, int dstAt, int srcAt, int dstSize, int srcSize) {
    if (dstAt < 0 || srcAt < 0) return;
    // The shorter size wins: going from two to three texture floats copies 8 bytes and leaves the
    // third at zero.
    std::memcpy(dst + dstAt, src + srcAt, static_cast<std::size_t>(std::min(dstSize, srcSize)));
  };
  for (DWORD v = 0; v < data.vertexCount; ++v) {
    const BYTE* src = data.vertices.data() + std::size_t{from.stride} * v;
    BYTE* dst = out.data() + std::size_t{to.stride} * v;
    copy(dst, src, to.position, from.position, to.positionSize, from.positionSize);
    copy(dst, src, to.normal, from.normal, 12, 12);
    copy(dst, src, to.psize, from.psize, 4, 4);
    if (to.diffuse >= 0) {
      // White is the neutral colour when multiplied with a texture or light; a diffuse value in
      // the source then overwrites it.
      const D3DCOLOR white = 0xFFFFFFFFu;
      std::memcpy(dst + to.diffuse, &white, 4);
      copy(dst, src, to.diffuse, from.diffuse, 4, 4);
    }
    copy(dst, src, to.specular, from.specular, 4, 4);
    for (int i = 0; i < 8; ++i) copy(dst, src, to.tex[i], from.tex[i], to.texSize[i], from.texSize[i]);
  }
  data.vertices = std::move(out);
  data.fvf = fvf;
  return D3D_OK;
}

// Returns a filled mesh holding one reference for the caller, or null. Without the 32-bit option,
// more than 0x10000 vertices are refused, since 16-bit indices couldn't reach them.
HRESULT CreateMesh(IDirect3DDevice8* device, DWORD options, const MeshData& data, ID3DXMesh*& mesh,
                   IDirect3DVertexBuffer8* shared) {
  mesh = nullptr;
  const DWORD faces = static_cast<DWORD>(data.indices.size() / 3);
  if (!(options & D3DXMESH_32BIT) && data.vertexCount > 0x10000) return D3DERR_INVALIDCALL;
  auto* made = new (std::nothrow) Mesh(device, options, data.fvf, faces, data.vertexCount);
  if (made == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = made->Create(shared);
  if (SUCCEEDED(hr)) hr = made->Import(data);
  if (FAILED(hr)) {
    // Release rather than delete, because it also frees the device reference and any buffer
    // already made.
    made->Release();
    return hr;
  }
  mesh = made;
  return D3D_OK;
}

HRESULT ExportMesh(ID3DXBaseMesh* mesh, MeshData& data) {
  // Works only on this implementation's Mesh, since it needs the internals; a null pointer or
  // another class fails the cast and is refused.
  auto* ours = dynamic_cast<Mesh*>(mesh);
  if (ours == nullptr) return D3DERR_INVALIDCALL;
  ours->Export(data);
  return D3D_OK;
}

// Switches the level without uploading vertices; only the vertex count of `level` is used, not its
// vertex bytes.
HRESULT SetMeshLevel(ID3DXBaseMesh* mesh, const MeshData& level) {
  auto* ours = dynamic_cast<Mesh*>(mesh);
  if (ours == nullptr) return D3DERR_INVALIDCALL;
  return ours->SetLevel(level.indices, level.attributes, level.table, level.vertexCount);
}

// Writes edited data back. A change of FVF or counts gives the mesh new buffers, so pointers
// fetched earlier then refer to the old ones.
HRESULT ImportMesh(ID3DXBaseMesh* mesh, const MeshData& data) {
  auto* ours = dynamic_cast<Mesh*>(mesh);
  if (ours == nullptr) return D3DERR_INVALIDCALL;
  return ours->Import(data);
}

D3DXVECTOR3 Position(const MeshData& data, DWORD vertex) {
  D3DXVECTOR3 p;
  // Position comes first in an FVF vertex, so no offset is needed. The FVF must have a position
  // and the vertex must be below vertexCount.
  std::memcpy(&p, data.vertices.data() + std::size_t{VertexStride(data.fvf)} * vertex, 12);
  return p;
}

// Welds vertices by position first, so faces meet across duplicates that differ in normal or
// texture, then pairs edges. Entry 3f + k names the face across the edge from corner k to corner k
// + 1 of face f.
std::vector<DWORD> Adjacency(const MeshData& data, float epsilon) {
  // Point representatives: equal positions (within epsilon per coordinate) share the smallest index.
  const DWORD count = data.vertexCount;
  std::vector<DWORD> order(count);
  for (DWORD i = 0; i < count; ++i) order[i] = i;
  std::vector<D3DXVECTOR3> positions(count);
  for (DWORD i = 0; i < count; ++i) positions[i] = Position(data, i);
  // Sorting by x lets the scan below stop at the first point too far along x. The index breaks
  // ties, so equal x values have a fixed order.
  std::sort(order.begin(), order.end(), [&](DWORD a, DWORD b) {
    return positions[a].x < positions[b].x || (positions[a].x == positions[b].x && a < b);
  });
  std::vector<DWORD> rep(count);
  for (DWORD i = 0; i < count; ++i) rep[i] = i;
  for (DWORD i = 0; i < count; ++i) {
    const D3DXVECTOR3& p = positions[order[i]];
    for (DWORD j = i + 1; j < count && positions[order[j]].x - p.x <= epsilon; ++j) {
      const D3DXVECTOR3& q = positions[order[j]];
      if (std::fabs(q.y - p.y) <= epsilon && std::fabs(q.z - p.z) <= epsilon) {
        const DWORD a = order[i], b = order[j];
        // Closeness can chain. With epsilon 1 and vertices 0, 1, 2 at x 0, 1, 2, vertex 2 takes
        // vertex 1's representative and so ends up with vertex 0, two units away.
        const DWORD low = std::min(rep[a], rep[b]);
        rep[a] = std::min(rep[a], low);
        rep[b] = std::min(rep[b], low);
      }
    }
  }
  for (DWORD i = 0; i < count; ++i) {
    // Links lead only to smaller indices, so the walk ends. Afterwards rep[i] is final and can be
    // compared directly.
    DWORD r = i;
    while (rep[r] != r) r = rep[r];
    rep[i] = r;
  }
  const std::size_t faces = data.indices.size() / 3;
  std::vector<DWORD> adjacency(faces * 3, D3DX_UNUSED_ADJACENCY);
  // Keyed by directed edge, with the face and corner as value; a multimap because more than two
  // faces may meet at an edge.
  std::multimap<std::pair<DWORD, DWORD>, std::pair<DWORD, int>> edges;
  for (std::size_t f = 0; f < faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      const DWORD a = rep[data.indices[f * 3 + k]], b = rep[data.indices[f * 3 + (k + 1) % 3]];
      edges.emplace(std::make_pair(a, b), std::make_pair(static_cast<DWORD>(f), k));
    }
  }
  for (std::size_t f = 0; f < faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      if (adjacency[f * 3 + k] != D3DX_UNUSED_ADJACENCY) continue;
      const DWORD a = rep[data.indices[f * 3 + k]], b = rep[data.indices[f * 3 + (k + 1) % 3]];
      // Both ends were welded into one point, so there is no edge to share.
      if (a == b) continue;
      // Neighbours wound the same way run along their common edge in opposite directions. Faces
      // (0,1,2) and (2,1,3) meet where the first goes 1 to 2 and the second 2 to 1.
      auto [first, last] = edges.equal_range({b, a});
      for (auto it = first; it != last; ++it) {
        const auto [g, edge] = it->second;
        // Edges are paired one to one. Where three faces meet, one is left with the unused marker,
        // and links stay mutual.
        if (g == f || adjacency[g * 3 + edge] != D3DX_UNUSED_ADJACENCY) continue;
        adjacency[f * 3 + k] = g;
        adjacency[g * 3 + edge] = static_cast<DWORD>(f);
        break;
      }
    }
  }
  return adjacency;
}

// Groups faces of equal attribute into one run each, then rebuilds the table, so DrawSubset needs
// a single call per attribute. Vertices and their numbering stay put; the indices must hold three
// entries per attribute.
void SortByAttribute(MeshData& data) {
  const std::size_t faces = data.attributes.size();
  std::vector<DWORD> order(faces);
  for (std::size_t i = 0; i < faces; ++i) order[i] = static_cast<DWORD>(i);
  // Stable, so faces within a subset keep their relative order.
  std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return data.attributes[a] < data.attributes[b]; });
  std::vector<DWORD> indices(faces * 3), attributes(faces);
  for (std::size_t i = 0; i < faces; ++i) {
    attributes[i] = data.attributes[order[i]];
    for (int k = 0; k < 3; ++k) indices[i * 3 + k] = data.indices[order[i] * 3 + k];
  }
  data.indices = std::move(indices);
  data.attributes = std::move(attributes);
  BuildTable(data);
}

// Makes one range per run of equal attributes. Unsorted faces would therefore list an attribute
// more than once, so sort first where one range each is needed.
void BuildTable(MeshData& data) {
  const std::size_t faces = data.attributes.size();
  data.table.clear();
  for (std::size_t i = 0; i < faces; ++i) {
    if (data.table.empty() || data.table.back().AttribId != data.attributes[i]) {
      D3DXATTRIBUTERANGE range;
      range.AttribId = data.attributes[i];
      range.FaceStart = static_cast<DWORD>(i);
      // The largest value, so the first index always replaces it. FaceCount and VertexCount aren't
      // set here and must start at zero.
      range.VertexStart = 0xFFFFFFFFu;
      data.table.push_back(range);
    }
    D3DXATTRIBUTERANGE& range = data.table.back();
    ++range.FaceCount;
    // Recovers the highest index before VertexStart can move. After 4, 5, 6 the range is start 4,
    // count 3, high 6; a face 2, 5, 9 makes it start 2, high 9, count 8.
    DWORD high = range.VertexCount == 0 ? 0 : range.VertexStart + range.VertexCount - 1;
    for (int k = 0; k < 3; ++k) {
      const DWORD index = data.indices[i * 3 + k];
      range.VertexStart = std::min(range.VertexStart, index);
      high = std::max(high, index);
    }
    range.VertexCount = high - range.VertexStart + 1;
  }
}

}  // namespace plat::d3dx

using plat::d3dx::MeshData;

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = new (std::nothrow) plat::d3dx::Buffer(size);
  return *buffer != nullptr ? D3D_OK : E_OUTOFMEMORY;
}

UINT D3DXGetFVFVertexSize(DWORD fvf) { return plat::d3dx::VertexStride(fvf); }

// Creates a mesh of zeroed vertices and indices with every face in attribute 0, for the caller to
// fill through the locks. The table is empty, so DrawSubset scans the attributes until an optimise
// step supplies one.
HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice8* device,
                          ID3DXMesh** mesh) {
  if (mesh == nullptr || device == nullptr || numFaces == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
  *mesh = nullptr;
  if (D3DXGetFVFVertexSize(fvf) == 0 || (fvf & D3DFVF_POSITION_MASK) == 0) return D3DERR_INVALIDCALL;
  // Oversized requests are turned away before the arrays below are allocated.
  if (numFaces > 0x40000000u || numVertices > 0x10000000u) return E_OUTOFMEMORY;
  MeshData data;
  data.fvf = fvf;
  data.vertexCount = numVertices;
  data.vertices.assign(std::size_t{D3DXGetFVFVertexSize(fvf)} * numVertices, 0);
  data.indices.assign(std::size_t{numFaces} * 3, 0);
  data.attributes.assign(numFaces, 0);
  ID3DXMesh* made = nullptr;
  const HRESULT hr = plat::d3dx::CreateMesh(device, options, data, made);
  *mesh = made;
  return hr;
}

HRESULT D3DXComputeBoundingBox(const void* points, DWORD count, DWORD fvf, D3DXVECTOR3* min, D3DXVECTOR3* max) {
  const UINT stride = D3DXGetFVFVertexSize(fvf);
  // Below 12 bytes a vertex can't hold the x, y and z read from its start.
  if (points == nullptr || min == nullptr || max == nullptr || stride < 12 || count == 0) return D3DERR_INVALIDCALL;
  const auto* bytes = static_cast<const BYTE*>(points);
  D3DXVECTOR3 low, high;
  for (DWORD i = 0; i < count; ++i) {
    D3DXVECTOR3 p;
    std::memcpy(&p, bytes + std::size_t{stride} * i, 12);
    // The first point seeds both corners; starting from the origin would stretch the box to
    // include it.
    if (i == 0) low = high = p;
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  *min = low;
  *max = high;
  return D3D_OK;
}

// Takes two passes: the average of the points becomes the centre, then the farthest point sets the
// radius. The sphere encloses the points but need not be the smallest: x values 0, 0, 3 give
// centre 1 and radius 2, where 1.5 would do.
HRESULT D3DXComputeBoundingSphere(const void* points, DWORD count, DWORD fvf, D3DXVECTOR3* center, float* radius) {
  const UINT stride = D3DXGetFVFVertexSize(fvf);
  if (points == nullptr || center == nullptr || radius == nullptr || stride < 12 || count == 0) {
    return D3DERR_INVALIDCALL;
  }
  const auto* bytes = static_cast<const BYTE*>(points);
  // Summed in double so that many points don't wear away the precision of the average.
  double sx = 0, sy = 0, sz = 0;
  for (DWORD i = 0; i < count; ++i) {
    D3DXVECTOR3 p;
    std::memcpy(&p, bytes + std::size_t{stride} * i, 12);
    sx += p.x, sy += p.y, sz += p.z;
  }
  const D3DXVECTOR3 c(static_cast<float>(sx / count), static_cast<float>(sy / count), static_cast<float>(sz / count));
  float far = 0;
  for (DWORD i = 0; i < count; ++i) {
    D3DXVECTOR3 p;
    std::memcpy(&p, bytes + std::size_t{stride} * i, 12);
    const D3DXVECTOR3 d = p - c;
    far = std::max(far, D3DXVec3Length(&d));
  }
  *center = c;
  *radius = far;
  return D3D_OK;
}

// Averages the face normals at each vertex. The adjacency argument is ignored, so only faces that
// share a vertex index are smoothed together, and duplicates at one position keep separate
// normals.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* mesh, const DWORD*) {
  if (mesh == nullptr || !(mesh->GetFVF() & D3DFVF_NORMAL)) return D3DERR_INVALIDCALL;
  MeshData data;
  HRESULT hr = plat::d3dx::ExportMesh(mesh, data);
  if (FAILED(hr)) return hr;
  std::vector<D3DXVECTOR3> sums(data.vertexCount, D3DXVECTOR3(0, 0, 0));
  for (std::size_t f = 0; f + 2 < data.indices.size(); f += 3) {
    const DWORD a = data.indices[f], b = data.indices[f + 1], c = data.indices[f + 2];
    // A face with an index outside the vertices is left out, since reading its corners would run
    // past the array.
    if (a >= data.vertexCount || b >= data.vertexCount || c >= data.vertexCount) continue;
    const D3DXVECTOR3 pa = plat::d3dx::Position(data, a);
    const D3DXVECTOR3 e1 = plat::d3dx::Position(data, b) - pa;
    const D3DXVECTOR3 e2 = plat::d3dx::Position(data, c) - pa;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    // The cross product is added unnormalised, so larger faces weigh more: legs of 2 and 3 at a
    // right angle add a vector of length 6.
    sums[a] += n, sums[b] += n, sums[c] += n;
  }
  const UINT stride = D3DXGetFVFVertexSize(data.fvf);
  plat::d3dx::Layout layout;
  plat::d3dx::LayoutOf(data.fvf, layout);
  for (DWORD v = 0; v < data.vertexCount; ++v) {
    D3DXVECTOR3 n;
    // Vertices with no usable face, or whose faces cancel out, get a zero normal.
    if (D3DXVec3Length(&sums[v]) > 0) D3DXVec3Normalize(&n, &sums[v]);
    else n = D3DXVECTOR3(0, 0, 0);
    std::memcpy(data.vertices.data() + std::size_t{stride} * v + layout.normal, &n, 12);
  }
  return plat::d3dx::ImportMesh(mesh, data);
}

// Builds the sphere around the z axis from a pole vertex at each end and stacks - 1 rings between
// them. Eight slices and four stacks give 2 + 3 * 8 = 26 vertices and 48 faces. The mesh is handed
// over only when everything, including the optional adjacency, has succeeded.
HRESULT D3DXCreateSphere(IDirect3DDevice8* device, float radius, UINT slices, UINT stacks, ID3DXMesh** mesh,
                         ID3DXBuffer** adjacency) {
  if (adjacency != nullptr) *adjacency = nullptr;
  if (device == nullptr || mesh == nullptr || !(radius >= 0) || slices < 2 || stacks < 2) return D3DERR_INVALIDCALL;
  *mesh = nullptr;
  if (slices > 4096 || stacks > 4096) return E_OUTOFMEMORY;
  // Must match the FVF set below, position then normal, because the array is copied into the
  // vertex data byte for byte.
  struct Vertex {
    D3DXVECTOR3 p, n;
  };
  std::vector<Vertex> vertices;
  const float pi = 3.14159265358979323846f;
  vertices.push_back({{0, 0, radius}, {0, 0, 1}});
  for (UINT i = 1; i < stacks; ++i) {
    // phi runs down from the +z pole; 0 and pi are skipped because the poles are single vertices.
    const float phi = pi * static_cast<float>(i) / static_cast<float>(stacks);
    for (UINT j = 0; j < slices; ++j) {
      const float theta = 2 * pi * static_cast<float>(j) / static_cast<float>(slices);
      const D3DXVECTOR3 n(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi));
      vertices.push_back({n * radius, n});
    }
  }
  vertices.push_back({{0, 0, -radius}, {0, 0, -1}});
  const DWORD bottom = static_cast<DWORD>(vertices.size() - 1);
  // Vertex 0 is the top pole, hence the 1. The remainder closes the seam: with 8 slices, ring(2,
  // 3) is 12 and ring(1, 8) is again 1.
  auto ring = [&](UINT i, UINT j) { return static_cast<DWORD>(1 + (i - 1) * slices + j % slices); };
  MeshData data;
  for (UINT j = 0; j < slices; ++j) data.indices.insert(data.indices.end(), {0, ring(1, j), ring(1, j + 1)});
  // Each band between two rings is split into two triangles per slice. With two stacks there is
  // one ring, so this adds nothing and the two fans meet.
  for (UINT i = 1; i + 1 < stacks; ++i) {
    for (UINT j = 0; j < slices; ++j) {
      data.indices.insert(data.indices.end(), {ring(i, j), ring(i + 1, j), ring(i, j + 1)});
      data.indices.insert(data.indices.end(), {ring(i + 1, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  }
  for (UINT j = 0; j < slices; ++j) {
    // j + 1 comes before j here, the reverse of the top fan, so that these faces wind outwards
    // too.
    data.indices.insert(data.indices.end(), {bottom, ring(stacks - 1, j + 1), ring(stacks - 1, j)});
  }
  data.fvf = D3DFVF_XYZ | D3DFVF_NORMAL;
  data.vertexCount = static_cast<DWORD>(vertices.size());
  data.vertices.resize(vertices.size() * sizeof(Vertex));
  std::memcpy(data.vertices.data(), vertices.data(), data.vertices.size());
  data.attributes.assign(data.indices.size() / 3, 0);
  // With one attribute the face order doesn't change; the call is here for the table it builds.
  plat::d3dx::SortByAttribute(data);
  const DWORD options = data.vertexCount > 0xFFFF ? D3DXMESH_MANAGED | D3DXMESH_32BIT : D3DXMESH_MANAGED;
  ID3DXMesh* made = nullptr;
  HRESULT hr = plat::d3dx::CreateMesh(device, options, data, made);
  if (FAILED(hr)) return hr;
  if (adjacency != nullptr) {
    // The data has the same face order as the mesh just made, so the entries match its faces.
    // Epsilon 0 is enough because the seam reuses vertices.
    const std::vector<DWORD> adjacent = plat::d3dx::Adjacency(data, 0);
    hr = D3DXCreateBuffer(static_cast<DWORD>(adjacent.size() * 4), adjacency);
    if (FAILED(hr)) {
      // The caller hasn't seen the mesh yet, so it is released here, and *mesh stays null.
      made->Release();
      return hr;
    }
    std::memcpy((*adjacency)->GetBufferPointer(), adjacent.data(), adjacent.size() * 4);
  }
  *mesh = made;
  return D3D_OK;
}
