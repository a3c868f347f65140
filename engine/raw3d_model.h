// RAW3D: the in-memory form of a .x model. A tree of named frames (bones) with their skin
// weights, the meshes with their materials, and the named animation sets with their keys.
// CXFileLoader fills a model; CModel3D::Load then strips exporter prefixes from the frame names
// and merges every mesh into one, which the skinned mesh (C3DMesh) draws.
//
// Models arrive from the service, so nothing here trusts a count: the loader skips an object
// whose counts or indices do not fit, and a model whose merged mesh would need more than 65,535
// vertices, coordinates or normals (the 16-bit indices of drawing) fails to load.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "core/geometry.h"
#include "core/quaternion.h"
#include "platform/d3dx/d3dx8math.h"
#include "platform/text/cstring.h"

namespace RAW3D {

// The largest count of vertices, texture coordinates or normals a mesh may hold.
inline constexpr std::uint32_t kMaxMeshElements = 0xFFFF;

struct CVectorKey {
  std::uint32_t time = 0;
  float x = 0, y = 0, z = 0;
};

struct CRotationKey {
  std::uint32_t time = 0;
  CQuaternion rotation;
};

struct CMatrixKey {
  std::uint32_t time = 0;
  CMatrix3x3 rotation;  // the first three columns of rows 0 to 2 of the key matrix
  CVector3 translation;  // the first three columns of row 3
  CQuaternion quaternion;
};

struct CFaceIndices {
  std::uint16_t index[3] = {0, 0, 0};
};

struct CUv {
  float u = 0, v = 0;
};

struct CVertexColor {
  float red = 0, green = 0, blue = 0, alpha = 0;
};

class CAnimation {
public:
  CString boneName;
  std::vector<std::unique_ptr<CVectorKey>> scaleKeys;
  std::vector<std::unique_ptr<CRotationKey>> rotationKeys;
  std::vector<std::unique_ptr<CVectorKey>> positionKeys;
  std::vector<std::unique_ptr<CMatrixKey>> matrixKeys;

  // Makes consecutive rotation keys lie on the same side, so interpolation takes the shorter arc.
  void FixQuaternionSigns();
};

class CAnimationSet {
public:
  CString name;
  std::list<std::unique_ptr<CAnimation>> animations;
  std::uint32_t length = 0;  // the largest key time of the set
  CString spare;

  CAnimation* FindAnimation(const CString& boneName) const;
};

class CMaterial {
public:
  CString name;         // the texture file as written in the model; empty without a texture
  CString textureFile;  // the same in lower case
  float faceRed = 0, faceGreen = 0, faceBlue = 0, faceAlpha = 0;
  float power = 0;
  float specularRed = 0, specularGreen = 0, specularBlue = 0;
  float emissiveRed = 0, emissiveGreen = 0, emissiveBlue = 0;
};

struct CMaterialGroup {
  std::int16_t faceCount = 0;
  std::vector<CFaceIndices> faces;
};

class CMesh {
public:
  // Counts are those of the file, at most kMaxMeshElements; offsets place this mesh's data in the
  // merged mesh and are kept in 32 bits so that a sum past 16 bits is seen, not wrapped.
  std::uint16_t vertexCount = 0;
  std::uint32_t vertexOffset = 0;
  std::vector<CVector3> positions;
  std::uint16_t uvCount = 0;
  std::uint32_t uvOffset = 0;
  std::vector<CUv> uvs;
  std::uint32_t faceCount = 0;
  std::uint32_t faceOffset = 0;
  std::vector<CFaceIndices> faces;
  std::list<CMaterialGroup> materialGroups;
  std::uint16_t normalCount = 0;
  std::uint32_t normalOffset = 0;
  std::vector<CVector3> normals;
  std::vector<CFaceIndices> normalFaces;
  std::uint32_t materialCount = 0;
  std::uint32_t materialOffset = 0;
  std::vector<std::uint16_t> faceMaterials;
  std::list<std::unique_ptr<CMaterial>> materials;
  CString name;
  std::vector<CVertexColor> vertexColors;
  bool valid = true;

  void OffsetIndices();
  void BuildMaterialGroups();
};

class CFrame {
public:
  CFrame();
  explicit CFrame(const CString& frameName);
  CFrame(const CFrame&) = delete;
  CFrame& operator=(const CFrame&) = delete;

  D3DXMATRIX transform;  // relative to the parent
  D3DXMATRIX combined;   // identity; the skinned mesh decides what it holds
  D3DXMATRIX offsetMatrix;
  std::uint32_t weightCount = 0;
  std::uint32_t reserved = 0;
  // Vertex indices, local to the mesh until the meshes are merged. 32 bits, so that adding a
  // mesh's offset cannot wrap; the skinned mesh ignores any index past its vertices.
  std::vector<std::uint32_t> vertexIndices;
  std::vector<float> weights;
  CString meshName;
  CString name;
  std::unique_ptr<CFrame> spare;
  std::vector<std::unique_ptr<CFrame>> children;
  bool flag = true;

  // This frame or the first in a depth-first walk whose name matches, ignoring case.
  CFrame* Find(const CString& frameName);
  // As Find; a frame found below this one is taken out of its parent's children.
  std::unique_ptr<CFrame> FindAndDetach(const CString& frameName);
  void OffsetVertexIndices(std::uint32_t n);
};

class CModel3D : public boost::enable_shared_from_this<CModel3D> {
public:
  CModel3D() = default;
  CModel3D(const CModel3D&) = delete;
  CModel3D& operator=(const CModel3D&) = delete;
  virtual ~CModel3D();

  virtual boost::shared_ptr<CModel3D> GetShared() { return shared_from_this(); }

  // Loads .x data held in memory and prepares the model. The model must be held by a shared
  // pointer. False when the data cannot be read as a .x file at all, or when the merged mesh
  // would be too large; the model then keeps what was read.
  [[nodiscard]] bool Load(const void* data, std::uint32_t size);

  bool FindMesh(const CString& meshName, boost::shared_ptr<CMesh>& out) const;
  CAnimationSet* FindAnimation(const CString& setName) const;
  void SortFrames();
  static void SortChildren(CFrame* frame);
  void RenameFrames(const CString& prefix, CFrame* frame);
  void RenameBoneInAnimations(const CString& oldName, const CString& newName);
  void AssignMergedMesh(CFrame* frame);
  // False, with the meshes untouched, when a merged total would pass kMaxMeshElements.
  [[nodiscard]] bool ConcatenateMeshes();

  std::unique_ptr<CFrame> root;
  std::list<boost::shared_ptr<CMesh>> meshes;
  std::list<std::unique_ptr<CAnimationSet>> animationSets;

private:
  int m_renameCounter = 0;
};

}  // namespace RAW3D
