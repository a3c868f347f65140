// CXFileLoader: reads a .x model held in memory (text, binary or compressed) into a
// RAW3D::CModel3D through the .x file API. It understands frames and their transforms, meshes
// with material lists, normals, texture coordinates, vertex colours and skin weights, and
// animation sets with their keys; other objects are walked only for the children they hold.
//
// A failing object is skipped and the load goes on. Counts and indices are checked against the
// bytes of their block and against what they index before anything is allocated or stored.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>

#include "engine/raw3d_model.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "platform/xfile/xfile.h"

class CXFileLoader {
public:
  CXFileLoader();
  CXFileLoader(const CXFileLoader&) = delete;
  CXFileLoader& operator=(const CXFileLoader&) = delete;
  ~CXFileLoader();

  // False for a null model or data that cannot be opened as a .x file.
  [[nodiscard]] bool Load(const void* data, std::uint32_t size, const boost::shared_ptr<RAW3D::CModel3D>& model);

  [[nodiscard]] bool Parse();
  HRESULT ProcessObject(IDirectXFileData* object);
  HRESULT ReadFrame(IDirectXFileData* object, RAW3D::CFrame* parent);
  HRESULT ReadFrameTransformMatrix(IDirectXFileData* object, RAW3D::CFrame* frame);
  HRESULT ReadMesh(IDirectXFileData* object, RAW3D::CFrame* parent);
  HRESULT ReadMaterialList(IDirectXFileData* object);
  HRESULT ReadMaterial(IDirectXFileData* object);
  HRESULT ReadNormals(IDirectXFileData* object);
  HRESULT ReadTextureCoords(IDirectXFileData* object);
  HRESULT ReadVertexColors(IDirectXFileData* object);
  HRESULT ReadSkinWeights(IDirectXFileData* object);
  HRESULT ReadAnimationSet(IDirectXFileData* object);
  HRESULT ReadAnimation(IDirectXFileData* object, RAW3D::CAnimationSet* set);
  HRESULT ReadAnimationKey(IDirectXFileData* object, RAW3D::CAnimation* animation);
  void AssignMeshNames(RAW3D::CFrame* frame);

  // The number the next unnamed object of a load takes; reset by every load.
  static int GetUnnamedCounter();

private:
  RAW3D::CFrame* m_root = nullptr;
  std::unique_ptr<RAW3D::CFrame> m_holder;
  boost::shared_ptr<RAW3D::CModel3D> m_model;
  boost::shared_ptr<RAW3D::CMesh> m_currentMesh;
  GUID m_skinWeightsType{};
  std::uint32_t m_maxKeyTime = 0;
  std::uint32_t m_dataSize = 0;
  std::int32_t m_sourceKind = 2;
  CString m_fileName;
  const void* m_data = nullptr;
};

// The skin templates (XSkinMeshHeader, VertexDuplicationIndices, SkinWeights) as a .x text file,
// registered beside the standard set: exporters write skin weights without declaring them.
extern const char kXSkinTemplates[];
extern const DWORD kXSkinTemplateBytes;
