// Meshes of the utility library: memory buffers, triangle meshes held in device vertex and index
// buffers with a per-face attribute, loading from .x files, bounds, normals and the UV sphere.
//
// A mesh loaded from .x merges every Mesh object of the file in file order, each placed by the
// FrameTransformMatrix objects of the frames around it; faces of more than three corners are fanned into triangles; a vertex whose corners
// name different normals is split. Loaded faces are sorted by attribute (stable) and the attribute
// table is built, so DrawSubset draws each subset with one call. A file without materials gets one
// white material without texture.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8math.h"
#include "platform/d3dx/d3dx8tex.h"

inline constexpr IID IID_ID3DXBuffer{0x56454B38, 0x0002, 0x0002, {0x8D, 0x3D, 0, 0, 0, 0, 0, 0x10}};
inline constexpr IID IID_ID3DXBaseMesh{0x56454B38, 0x0002, 0x0003, {0x8D, 0x3D, 0, 0, 0, 0, 0, 0x10}};
inline constexpr IID IID_ID3DXMesh{0x56454B38, 0x0002, 0x0004, {0x8D, 0x3D, 0, 0, 0, 0, 0, 0x10}};

// Mesh options: the low bits say where the buffers live.
inline constexpr DWORD D3DXMESH_32BIT = 0x001;
inline constexpr DWORD D3DXMESH_DONOTCLIP = 0x002;
inline constexpr DWORD D3DXMESH_POINTS = 0x004;
inline constexpr DWORD D3DXMESH_RTPATCHES = 0x008;
inline constexpr DWORD D3DXMESH_VB_SYSTEMMEM = 0x010;
inline constexpr DWORD D3DXMESH_VB_MANAGED = 0x020;
inline constexpr DWORD D3DXMESH_VB_WRITEONLY = 0x040;
inline constexpr DWORD D3DXMESH_VB_DYNAMIC = 0x080;
inline constexpr DWORD D3DXMESH_IB_SYSTEMMEM = 0x100;
inline constexpr DWORD D3DXMESH_IB_MANAGED = 0x200;
inline constexpr DWORD D3DXMESH_IB_WRITEONLY = 0x400;
inline constexpr DWORD D3DXMESH_IB_DYNAMIC = 0x800;
inline constexpr DWORD D3DXMESH_VB_SHARE = 0x1000;
inline constexpr DWORD D3DXMESH_USEHWONLY = 0x2000;
inline constexpr DWORD D3DXMESH_NPATCHES = 0x4000;
inline constexpr DWORD D3DXMESH_VB_SOFTWAREPROCESSING = 0x8000;
inline constexpr DWORD D3DXMESH_IB_SOFTWAREPROCESSING = 0x10000;
inline constexpr DWORD D3DXMESH_SYSTEMMEM = 0x110;
inline constexpr DWORD D3DXMESH_MANAGED = 0x220;
inline constexpr DWORD D3DXMESH_WRITEONLY = 0x440;
inline constexpr DWORD D3DXMESH_DYNAMIC = 0x880;
inline constexpr DWORD D3DXMESH_SOFTWAREPROCESSING = 0x18000;

inline constexpr DWORD D3DXMESHOPT_COMPACT = 0x01000000;
inline constexpr DWORD D3DXMESHOPT_ATTRSORT = 0x02000000;
inline constexpr DWORD D3DXMESHOPT_VERTEXCACHE = 0x04000000;
inline constexpr DWORD D3DXMESHOPT_STRIPREORDER = 0x08000000;
inline constexpr DWORD D3DXMESHOPT_IGNOREVERTS = 0x10000000;
inline constexpr DWORD D3DXMESHOPT_SHAREVB = 0x1000;

// No neighbour across an edge, in adjacency arrays (three entries per face).
inline constexpr DWORD D3DX_UNUSED_ADJACENCY = 0xFFFFFFFFu;

struct D3DXATTRIBUTERANGE {
  DWORD AttribId = 0;
  DWORD FaceStart = 0;
  DWORD FaceCount = 0;
  DWORD VertexStart = 0;
  DWORD VertexCount = 0;
};
using LPD3DXATTRIBUTERANGE = D3DXATTRIBUTERANGE*;

struct D3DXMATERIAL {
  D3DMATERIAL8 MatD3D;
  LPSTR pTextureFilename = nullptr;  // into the same buffer, or null
};
using LPD3DXMATERIAL = D3DXMATERIAL*;

struct ID3DXBuffer : IUnknown {
  virtual LPVOID GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;

protected:
  ~ID3DXBuffer() = default;
};
using LPD3DXBUFFER = ID3DXBuffer*;

struct ID3DXMesh;

struct ID3DXBaseMesh : IUnknown {
  // Binds stream 0, the indices and the FVF, then draws the faces of attribute `attribId`.
  virtual HRESULT DrawSubset(DWORD attribId) = 0;
  virtual DWORD GetNumFaces() = 0;
  virtual DWORD GetNumVertices() = 0;
  virtual DWORD GetFVF() = 0;
  virtual DWORD GetOptions() = 0;
  virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
  // A copy with other options and vertex format: components in both formats are copied, the rest
  // are zero except a diffuse colour, which is white.
  virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice8* device, ID3DXMesh** clone) = 0;
  virtual HRESULT GetVertexBuffer(IDirect3DVertexBuffer8** buffer) = 0;
  virtual HRESULT GetIndexBuffer(IDirect3DIndexBuffer8** buffer) = 0;
  virtual HRESULT LockVertexBuffer(DWORD flags, BYTE** data) = 0;
  virtual HRESULT UnlockVertexBuffer() = 0;
  virtual HRESULT LockIndexBuffer(DWORD flags, BYTE** data) = 0;
  virtual HRESULT UnlockIndexBuffer() = 0;
  // With `table` null, only the count in `*size`; else up to `*size` entries.
  virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) = 0;
  // Faces meeting across an edge whose ends lie within `epsilon` of each other (per coordinate).
  virtual HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) = 0;

protected:
  ~ID3DXBaseMesh() = default;
};

struct ID3DXMesh : ID3DXBaseMesh {
  virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
  virtual HRESULT UnlockAttributeBuffer() = 0;
  // Faces sorted by attribute (stable) with the attribute table built; with VERTEXCACHE or
  // STRIPREORDER each subset's faces follow a greedy vertex-cache order; vertices follow the first
  // use by the new faces unless IGNOREVERTS, and COMPACT drops unused ones. `faceRemap` gets the
  // old face of each new face and `vertexRemap` the old vertex of each new vertex. Adjacency out
  // follows the faces (computed when none comes in).
  virtual HRESULT Optimize(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                           ID3DXBuffer** vertexRemap, ID3DXMesh** optimized) = 0;
  virtual HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                                  ID3DXBuffer** vertexRemap) = 0;

protected:
  ~ID3DXMesh() = default;
};
using LPD3DXMESH = ID3DXMesh*;
using LPD3DXBASEMESH = ID3DXBaseMesh*;

[[nodiscard]] HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);
// Bytes of one vertex of `fvf`.
UINT D3DXGetFVFVertexSize(DWORD fvf);
[[nodiscard]] HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                                        IDirect3DDevice8* device, ID3DXMesh** mesh);

// Any of `adjacency`, `materials` and `numMaterials` may be null. An index past the vertices or a
// count past the data gives D3DXERR_INVALIDDATA; a file without meshes D3DXERR_LOADEDMESHASNODATA.
[[nodiscard]] HRESULT D3DXLoadMeshFromX(const char* filename, DWORD options, IDirect3DDevice8* device,
                                        ID3DXBuffer** adjacency, ID3DXBuffer** materials, DWORD* numMaterials,
                                        ID3DXMesh** mesh);
[[nodiscard]] HRESULT D3DXLoadMeshFromXInMemory(const BYTE* memory, DWORD size, DWORD options,
                                                IDirect3DDevice8* device, ID3DXBuffer** adjacency,
                                                ID3DXBuffer** materials, DWORD* numMaterials, ID3DXMesh** mesh);

// Over `count` vertices of `fvf` starting at `points`.
[[nodiscard]] HRESULT D3DXComputeBoundingBox(const void* points, DWORD count, DWORD fvf, D3DXVECTOR3* min,
                                             D3DXVECTOR3* max);
// Centre at the mean of the points, radius to the farthest.
[[nodiscard]] HRESULT D3DXComputeBoundingSphere(const void* points, DWORD count, DWORD fvf, D3DXVECTOR3* center,
                                                float* radius);
// Vertex normals as the normalised sum of the area-weighted normals of the faces using the vertex;
// the mesh must have normals. `adjacency` is accepted and not needed.
[[nodiscard]] HRESULT D3DXComputeNormals(ID3DXBaseMesh* mesh, const DWORD* adjacency = nullptr);

// A UV sphere about the origin: a vertex at each pole and stacks - 1 rings of `slices` vertices,
// FVF XYZ | NORMAL, faces clockwise seen from outside.
[[nodiscard]] HRESULT D3DXCreateSphere(IDirect3DDevice8* device, float radius, UINT slices, UINT stacks,
                                       ID3DXMesh** mesh, ID3DXBuffer** adjacency);

// One strip over the faces of a subset, the triangles joined by degenerate ones; windings kept
// (the triangles at odd places of the strip are read reversed). The index buffer has the mesh's
// index size and the pool of `ibOptions`; `numIndices` counts its indices.
[[nodiscard]] HRESULT D3DXConvertMeshSubsetToSingleStrip(ID3DXBaseMesh* mesh, DWORD attribId, DWORD ibOptions,
                                                         IDirect3DIndexBuffer8** indexBuffer, DWORD* numIndices);
// The strips of a subset one after another in one buffer; `stripLengths` holds a DWORD per strip,
// its length in triangles (a strip of n triangles takes n + 2 indices).
[[nodiscard]] HRESULT D3DXConvertMeshSubsetToStrips(ID3DXBaseMesh* mesh, DWORD attribId, DWORD ibOptions,
                                                    IDirect3DIndexBuffer8** indexBuffer, DWORD* numIndices,
                                                    ID3DXBuffer** stripLengths, DWORD* numStrips);

// How far apart parts of two vertices may be for a weld to merge them; all zero merges only
// vertices whose bytes are equal.
struct D3DXWELDEPSILONS {
  float Position = 0;
  float BlendWeights = 0;
  float Normal = 0;
  float PSize = 0;
  float Specular = 0;
  float Diffuse = 0;
  float Texcoord[8] = {};
};
using LPD3DXWELDEPSILONS = D3DXWELDEPSILONS*;

// Merges matching vertices (null epsilons: all zero) and drops the unused ones; faces keep their
// places. `vertexRemap` gets the old vertex of each new vertex.
[[nodiscard]] HRESULT D3DXWeldVertices(ID3DXMesh* mesh, const D3DXWELDEPSILONS* epsilons, const DWORD* adjacencyIn,
                                       DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap);
// A copy without faces that repeat a vertex and with bow-tie vertices (two fans of faces meeting
// at one vertex, found through `adjacencyIn`) split. `adjacencyOut` may be `adjacencyIn`.
[[nodiscard]] HRESULT D3DXCleanMesh(ID3DXMesh* meshIn, const DWORD* adjacencyIn, ID3DXMesh** meshOut,
                                    DWORD* adjacencyOut, ID3DXBuffer** errorsAndWarnings);
// D3DXERR_INVALIDMESH for an index past the vertices, a face repeating a vertex, an adjacency
// entry past the faces or not answered by its neighbour, or a bow-tie vertex; D3D_OK otherwise.
[[nodiscard]] HRESULT D3DXValidMesh(ID3DXMesh* mesh, const DWORD* adjacency, ID3DXBuffer** errorsAndWarnings);

inline constexpr IID IID_ID3DXPMesh{0x56454B38, 0x0002, 0x0005, {0x8D, 0x3D, 0, 0, 0, 0, 0, 0x10}};

inline constexpr DWORD D3DXMESHSIMP_VERTEX = 0x1;
inline constexpr DWORD D3DXMESHSIMP_FACE = 0x2;

// Accepted and not used: the simplification weighs every vertex and part alike.
struct D3DXATTRIBUTEWEIGHTS {
  float Position = 1, Boundary = 1, Normal = 1, Diffuse = 0, Specular = 0;
  float Tex[8] = {};
};
using LPD3DXATTRIBUTEWEIGHTS = D3DXATTRIBUTEWEIGHTS*;

// A progressive mesh: its vertices are ordered so that the first n of them, with the faces mapped
// through the recorded edge collapses, form the mesh at n vertices. The base-mesh methods see the
// current level; faces that collapse are left out of it.
struct ID3DXPMesh : ID3DXBaseMesh {
  // A copy at the same level with its own index buffer; with D3DXMESH_VB_SHARE, the same format
  // and device, it draws from this mesh's vertex buffer (vertices never move in either).
  virtual HRESULT ClonePMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice8* device, ID3DXPMesh** clone) = 0;
  // Counts are clamped to [minimum, maximum]; a face count picks the largest level with at most
  // that many faces.
  virtual HRESULT SetNumFaces(DWORD faces) = 0;
  virtual HRESULT SetNumVertices(DWORD vertices) = 0;
  virtual DWORD GetMaxFaces() = 0;
  virtual DWORD GetMinFaces() = 0;
  virtual DWORD GetMaxVertices() = 0;
  virtual DWORD GetMinVertices() = 0;
  // The current level as an ordinary mesh, optimised as ID3DXMesh::Optimize does.
  virtual HRESULT Optimize(DWORD flags, DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                           ID3DXMesh** optimized) = 0;
  // Reorders the faces of every level for the vertex cache; vertices keep their order.
  virtual HRESULT OptimizeBaseLOD(DWORD flags, DWORD* faceRemap) = 0;
  // Narrows the vertex range to [min, max] (clamped): the mesh at `max` becomes the full mesh.
  virtual HRESULT TrimByFaces(DWORD newFacesMin, DWORD newFacesMax, DWORD* faceRemap, DWORD* vertexRemap) = 0;
  virtual HRESULT TrimByVertices(DWORD newVerticesMin, DWORD newVerticesMax, DWORD* faceRemap,
                                 DWORD* vertexRemap) = 0;
  virtual HRESULT GetAdjacency(DWORD* adjacency) = 0;

protected:
  ~ID3DXPMesh() = default;
};
using LPD3DXPMESH = ID3DXPMesh*;

// Quadric-error edge collapses onto existing vertices until `minValue` vertices (or faces, with
// D3DXMESHSIMP_FACE) remain or no collapse is valid (one that would turn a face over is not).
// The mesh starts at its maximum.
[[nodiscard]] HRESULT D3DXGeneratePMesh(ID3DXMesh* mesh, const DWORD* adjacency,
                                        const D3DXATTRIBUTEWEIGHTS* attributeWeights, const float* vertexWeights,
                                        DWORD minValue, DWORD options, ID3DXPMesh** pmesh);
