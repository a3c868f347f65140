// Shared between the mesh sources: a mesh's content as plain arrays.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/d3dx/d3dx8mesh.h"

namespace plat::d3dx {

struct MeshData {
  DWORD fvf = 0;
  DWORD vertexCount = 0;
  std::vector<BYTE> vertices;     // vertexCount vertices of `fvf`
  std::vector<DWORD> indices;     // three per face
  std::vector<DWORD> attributes;  // one per face
  std::vector<D3DXATTRIBUTERANGE> table;
};

UINT VertexStride(DWORD fvf);
// Re-lays the vertices out in `fvf`: shared parts copied, others zero, a new diffuse colour white.
HRESULT ConvertVertices(MeshData& data, DWORD fvf);
// A mesh on `device` holding `data` (indices are not checked against the vertex count). With
// `shared`, a vertex buffer of the same format already holding the vertices, that buffer is used.
HRESULT CreateMesh(IDirect3DDevice8* device, DWORD options, const MeshData& data, ID3DXMesh*& mesh,
                   IDirect3DVertexBuffer8* shared = nullptr);
// Only meshes of this library.
HRESULT ExportMesh(ID3DXBaseMesh* mesh, MeshData& data);
HRESULT ImportMesh(ID3DXBaseMesh* mesh, const MeshData& data);
// Shows a smaller level in the mesh's buffers: the first `level.vertexCount` vertices (the vertex
// bytes of `level` are not read) and the faces, indices, attributes and table of `level`.
HRESULT SetMeshLevel(ID3DXBaseMesh* mesh, const MeshData& level);
HRESULT LoadMesh(std::span<const std::uint8_t> file, DWORD options, IDirect3DDevice8* device,
                 ID3DXBuffer** adjacency, ID3DXBuffer** materials, DWORD* numMaterials, ID3DXMesh** mesh);
D3DXVECTOR3 Position(const MeshData& data, DWORD vertex);
// Three neighbours per face across the edges (k, k + 1), D3DX_UNUSED_ADJACENCY where none.
std::vector<DWORD> Adjacency(const MeshData& data, float epsilon);
// Stable sort of the faces by attribute, with the attribute table built.
void SortByAttribute(MeshData& data);
// Reorders `data` as Optimize says; `faceOrder` and `vertexOrder` get the old index of each new one.
void OptimizeData(MeshData& data, DWORD flags, std::vector<DWORD>& faceOrder, std::vector<DWORD>& vertexOrder);
// The attribute table of already sorted faces.
void BuildTable(MeshData& data);

}  // namespace plat::d3dx
