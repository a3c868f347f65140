/*
 * Turns the objects of an in-memory .x file into frames, meshes and animation sets of a model.
 * Load sets up the state and calls Parse, which hands top-level objects to ProcessObject; that
 * picks a reader by type GUID, and the frame, mesh and animation set readers walk their own
 * children. They share m_root (a plain pointer into the tree the model owns), m_currentMesh (the
 * mesh that lists and weights attach to) and m_holder (bones named by weights before their frame
 * was read). A mesh must be current before its child readers run, and mesh names are spread over
 * the frames after the last object.
 */
#include "engine/xfile_loader.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/com_ref.h"
#include "platform/xfile/templates.h"

using RAW3D::CFrame;
using RAW3D::CMesh;

// The header's extern declarations give these constants external linkage; without them, const at
// namespace scope would be private to this translation unit. ReadSkinWeights fetches members by
// the names spelled in SkinWeights, so the two must change together.
const char kXSkinTemplates[] = R"(xof 0303txt 0032
template XSkinMeshHeader {
 <3CF169CE-FF7C-44AB-93C0-F78F62D172E2>
 WORD nMaxSkinWeightsPerVertex;
 WORD nMaxSkinWeightsPerFace;
 WORD nBones;
}
template VertexDuplicationIndices {
 <B8D65549-D7C9-4995-89CF-53A9A8B031E3>
 DWORD nIndices;
 DWORD nOriginalVertices;
 array DWORD indices[nIndices];
}
template SkinWeights {
 <6F0D123B-BAD2-4167-A0D0-80224F25FABB>
 STRING transformNodeName;
 DWORD nWeights;
 array DWORD vertexIndices[nWeights];
 array FLOAT weights[nWeights];
 Matrix4x4 matrixOffset;
}
)";
const DWORD kXSkinTemplateBytes = sizeof kXSkinTemplates - 1;

namespace {

// Must equal the GUID of the SkinWeights template above; otherwise TypeIs would not recognise
// weight objects and they would be passed over.
constexpr GUID kSkinWeightsType{0x6F0D123B, 0xBAD2, 0x4167, {0xA0, 0xD0, 0x80, 0x22, 0x4F, 0x25, 0xFA, 0xBB}};

// Shared by frames, meshes, animation sets and animations, and by all loader objects. A nameless
// frame followed by a nameless mesh gives bone_name_not_set_1 and mesh_name_not_set_2.
int g_unnamedCounter = 0;

CString NextUnnamed(const wchar_t* pattern) {
  CString name;
  name.Format(pattern, ++g_unnamedCounter);
  return name;
}

// The object's name, lower-cased; empty when it has none.
CString ReadName(IDirectXFileObject* object) {
  char buffer[255] = {};
  DWORD size = sizeof buffer;
  if (FAILED(object->GetName(buffer, &size)) || size <= 1) return CString();
  buffer[sizeof buffer - 1] = '\0';
  CString name(buffer);
  name.MakeLower();
  return name;
}

// The bytes of one data block, read front to back; every read checks what remains.
class CBlock {
public:
  CBlock() = default;
  // Keeps a pointer, not a copy, so the data object must outlive the block. Null data becomes an
  // empty block.
  CBlock(const void* data, DWORD size) : m_data(static_cast<const std::uint8_t*>(data)), m_size(data ? size : 0) {}

  std::size_t Remaining() const { return m_size - m_pos; }
  bool Dword(std::uint32_t& value) { return Copy(&value, 4); }
  bool Float(float& value) { return Copy(&value, 4); }
  // Dividing the remainder instead of multiplying the count avoids overflow. With 10 bytes left,
  // 10 / 4 is 2, so a request for 3 floats fails and the position stays put.
  bool Floats(float* values, std::size_t count) { return count <= Remaining() / 4 && Copy(values, count * 4); }
  bool Skip(std::size_t bytes) {
    if (bytes > Remaining()) return false;
    m_pos += bytes;
    return true;
  }
  // True when `count` items of at least `bytes` each can still follow.
  bool Holds(std::uint32_t count, std::size_t bytes) const { return count <= Remaining() / bytes; }

private:
  bool Copy(void* out, std::size_t bytes) {
    if (bytes > Remaining()) return false;
    std::memcpy(out, m_data + m_pos, bytes);
    m_pos += bytes;
    return true;
  }

  const std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_pos = 0;
};

bool WholeBlock(IDirectXFileData* object, CBlock& block) {
  DWORD size = 0;
  void* data = nullptr;
  if (FAILED(object->GetData(nullptr, &size, &data))) return false;
  block = CBlock(data, size);
  return true;
}

bool MemberBlock(IDirectXFileData* object, const char* member, CBlock& block) {
  DWORD size = 0;
  void* data = nullptr;
  if (FAILED(object->GetData(member, &size, &data))) return false;
  block = CBlock(data, size);
  return true;
}

bool MemberDword(IDirectXFileData* object, const char* member, std::uint32_t& value) {
  CBlock block;
  return MemberBlock(object, member, block) && block.Dword(value);
}

// A STRING member: the text it points at, or false.
bool MemberString(IDirectXFileData* object, const char* member, CString& text) {
  DWORD size = 0;
  void* data = nullptr;
  // The data of a STRING member is a char pointer, not the characters, hence the size test against
  // a pointer. A null pointer yields empty text and still counts as success.
  if (FAILED(object->GetData(member, &size, &data)) || size != sizeof(const char*) || data == nullptr) return false;
  const char* utf8 = nullptr;
  std::memcpy(&utf8, data, sizeof utf8);
  text = CString(utf8 != nullptr ? utf8 : "");
  return true;
}

bool TypeIs(IDirectXFileData* object, const GUID& type) {
  const GUID* actual = nullptr;
  return SUCCEEDED(object->GetType(&actual)) && actual != nullptr && *actual == type;
}

// The next child of `object` as a data object; `reference` is set instead for a reference.
// False at the end of the walk.
bool NextChild(IDirectXFileData* object, CComRef<IDirectXFileData>& data,
               CComRef<IDirectXFileDataReference>* reference = nullptr) {
  data.Reset();
  if (reference != nullptr) reference->Reset();
  // Children of neither kind are passed over, as are references when the caller gave no place for
  // them. GetNextObject moves the object's own cursor, so a second walk continues where the first
  // stopped.
  for (;;) {
    CComRef<IDirectXFileObject> child;
    if (FAILED(object->GetNextObject(child.Receive())) || !child) return false;
    if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(data.Receive())))) return true;
    if (reference != nullptr &&
        SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(reference->Receive())))) {
      return true;
    }
  }
}

}  // namespace

CXFileLoader::CXFileLoader() : m_skinWeightsType(kSkinWeightsType) {}

CXFileLoader::~CXFileLoader() = default;

// Returns the number last handed out, or zero when no name has been made up since the last reset.
int CXFileLoader::GetUnnamedCounter() { return g_unnamedCounter; }

// Parsing adds to the model: meshes already in it stay and new ones take offsets after them, while
// the first frame read replaces its root.
bool CXFileLoader::Load(const void* data, std::uint32_t size, const boost::shared_ptr<RAW3D::CModel3D>& model) {
  if (!model) return false;
  g_unnamedCounter = 0;
  m_model = model;
  m_holder = std::make_unique<CFrame>();
  m_sourceKind = 1;
  m_data = data;
  m_dataSize = size;
  const bool parsed = Parse();
  // Bones named by skin weights whose frames never came lose their weights here.
  m_holder.reset();
  m_currentMesh.reset();
  m_model.reset();
  m_root = nullptr;
  return parsed;
}

// Needs m_model and m_holder in place, so it has to be entered through Load. The templates are
// registered before the enumerator is created because the parser needs them to understand the
// objects.
bool CXFileLoader::Parse() {
  CComRef<IDirectXFile> file;
  if (FAILED(DirectXFileCreate(file.Receive()))) return false;
  if (FAILED(file->RegisterTemplates(const_cast<char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES))) return false;
  if (FAILED(file->RegisterTemplates(const_cast<char*>(kXSkinTemplates), kXSkinTemplateBytes))) return false;
  DXFILELOADMEMORY memory;
  memory.lpMemory = const_cast<void*>(m_data);
  memory.dSize = m_dataSize;
  CComRef<IDirectXFileEnumObject> enumObject;
  if (m_data == nullptr || FAILED(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, enumObject.Receive()))) {
    return false;
  }
  for (;;) {
    CComRef<IDirectXFileData> object;
    if (FAILED(enumObject->GetNextDataObject(object.Receive())) || !object) break;
    ProcessObject(object.Get());
  }
  if (m_root != nullptr) AssignMeshNames(m_root);
  m_model->SortFrames();
  return true;
}

// Passes m_root as parent, so the first top-level frame, for which it is null, becomes the root
// and later ones its children. Reader results are ignored, which lets the walk go on past a
// failing object.
HRESULT CXFileLoader::ProcessObject(IDirectXFileData* object) {
  const GUID* type = nullptr;
  if (FAILED(object->GetType(&type)) || type == nullptr) return E_FAIL;
  if (*type == TID_D3DRMFrame) {
    ReadFrame(object, m_root);
  } else if (*type == TID_D3DRMMesh) {
    ReadMesh(object, m_root);
  } else if (*type == m_skinWeightsType) {
    ReadSkinWeights(object);
  } else if (*type == TID_D3DRMAnimationSet) {
    ReadAnimationSet(object);
  }
  // What a reader did not walk (all children of other objects) is looked at here.
  CComRef<IDirectXFileData> child;
  while (NextChild(object, child)) ProcessObject(child.Get());
  return S_OK;
}

HRESULT CXFileLoader::ReadFrame(IDirectXFileData* object, CFrame* parent) {
  CString name = ReadName(object);
  if (name.IsEmpty()) name = NextUnnamed(L"bone_name_not_set_%d");
  // A bone that skin weights named earlier waits in m_holder. Taking it from there instead of
  // creating a new frame brings its weights into the tree.
  std::unique_ptr<CFrame> owned = m_holder->FindAndDetach(name);
  if (!owned) owned = std::make_unique<CFrame>(name);
  CFrame* frame = owned.get();
  if (parent != nullptr) {
    parent->children.push_back(std::move(owned));
  } else if (m_root != nullptr) {
    m_root->children.push_back(std::move(owned));
  } else {
    m_model->root = std::move(owned);
    m_root = frame;
  }
  CComRef<IDirectXFileData> child;
  while (NextChild(object, child)) {
    if (TypeIs(child.Get(), TID_D3DRMFrame)) {
      ReadFrame(child.Get(), frame);
    } else if (TypeIs(child.Get(), TID_D3DRMMesh)) {
      if (SUCCEEDED(ReadMesh(child.Get(), frame))) frame->meshName = m_currentMesh->name;
    } else if (TypeIs(child.Get(), TID_D3DRMFrameTransformMatrix)) {
      ReadFrameTransformMatrix(child.Get(), frame);
    } else if (TypeIs(child.Get(), m_skinWeightsType)) {
      ReadSkinWeights(child.Get());
    }
  }
  return S_OK;
}

HRESULT CXFileLoader::ReadFrameTransformMatrix(IDirectXFileData* object, CFrame* frame) {
  DWORD size = 0;
  void* data = nullptr;
  if (frame == nullptr || FAILED(object->GetData(nullptr, &size, &data)) || size != 64) return E_FAIL;
  std::memcpy(&frame->transform.m[0][0], data, 64);
  return S_OK;
}

// Parses vertices and faces into local vectors and creates the mesh once both are complete, so a
// bad block adds nothing to the model.
HRESULT CXFileLoader::ReadMesh(IDirectXFileData* object, CFrame* /*parent*/) {
  CBlock block;
  std::uint32_t vertexCount = 0;
  if (!WholeBlock(object, block) || !block.Dword(vertexCount)) return E_FAIL;
  // 12 bytes is three floats. Both tests come before the allocation, so an absurd count costs no
  // memory. Counts and indices are later narrowed to 16 bits, so kMaxMeshElements must fit that
  // width.
  if (vertexCount > RAW3D::kMaxMeshElements || !block.Holds(vertexCount, 12)) return E_FAIL;
  std::vector<CVector3> positions(vertexCount);
  for (CVector3& p : positions) {
    float xyz[3];
    block.Floats(xyz, 3);
    p = CVector3(xyz[0], xyz[1], xyz[2]);
  }
  std::uint32_t faceCount = 0;
  if (!block.Dword(faceCount) || !block.Holds(faceCount, 4)) return E_FAIL;
  std::vector<RAW3D::CFaceIndices> faces(faceCount);
  for (RAW3D::CFaceIndices& face : faces) {
    std::uint32_t count = 0;
    if (!block.Dword(count)) return E_FAIL;
    // Triangles alone are stored. A face of another size is stepped over but keeps its
    // value-initialised slot, so face numbers still match the material and normal lists. A quad
    // skips 4 * 4 = 16 bytes after its count.
    if (count != 3) {
      if (!block.Holds(count, 4) || !block.Skip(std::size_t{count} * 4)) return E_FAIL;
      continue;
    }
    for (std::uint16_t& index : face.index) {
      std::uint32_t value = 0;
      if (!block.Dword(value) || value >= vertexCount) return E_FAIL;
      index = static_cast<std::uint16_t>(value);
    }
  }

  auto mesh = boost::shared_ptr<CMesh>(new CMesh);
  // Places the mesh behind the last one, as if their arrays were joined. After a mesh with vertex
  // offset 100, 50 vertices, UV offset 100 and no UVs, the new vertex offset is 150 and the UV
  // offset is max(100, 150) = 150.
  if (!m_model->meshes.empty()) {
    const CMesh& last = *m_model->meshes.back();
    mesh->vertexOffset = last.vertexOffset + last.vertexCount;
    mesh->faceOffset = last.faceOffset + last.faceCount;
    mesh->uvOffset = std::max(last.uvOffset + last.uvCount, mesh->vertexOffset);
    mesh->materialOffset = last.materialOffset + last.materialCount;
    mesh->normalOffset = std::max(last.normalOffset + last.normalCount, mesh->vertexOffset);
  }
  // Set before the children are walked, since their readers find the mesh through this member. It
  // stays set afterwards, so weights found directly under a frame apply to the mesh read last.
  m_currentMesh = mesh;
  mesh->name = ReadName(object);
  if (mesh->name.IsEmpty()) mesh->name = NextUnnamed(L"mesh_name_not_set_%d");
  mesh->vertexCount = static_cast<std::uint16_t>(vertexCount);
  mesh->positions = std::move(positions);
  mesh->faceCount = faceCount;
  mesh->faces = std::move(faces);

  CComRef<IDirectXFileData> child;
  while (NextChild(object, child)) {
    IDirectXFileData* c = child.Get();
    if (TypeIs(c, TID_D3DRMMeshMaterialList)) {
      ReadMaterialList(c);
    } else if (TypeIs(c, TID_D3DRMMeshNormals)) {
      ReadNormals(c);
    } else if (TypeIs(c, TID_D3DRMMeshTextureCoords)) {
      ReadTextureCoords(c);
    } else if (TypeIs(c, TID_D3DRMMeshVertexColors)) {
      ReadVertexColors(c);
    } else if (TypeIs(c, m_skinWeightsType)) {
      ReadSkinWeights(c);
    }
  }
  // Added after the child readers, so that the next mesh computes its offsets from final UV,
  // normal and material counts.
  m_model->meshes.push_back(mesh);
  return S_OK;
}

HRESULT CXFileLoader::ReadMaterialList(IDirectXFileData* object) {
  CMesh* mesh = m_currentMesh.get();
  std::uint32_t materialCount = 0, indexCount = 0;
  CBlock indexes;
  if (mesh == nullptr || mesh->faceCount == 0) return E_FAIL;
  if (!MemberDword(object, "nMaterials", materialCount) || !MemberDword(object, "nFaceIndexes", indexCount) ||
      !MemberBlock(object, "faceIndexes", indexes)) {
    return E_FAIL;
  }
  mesh->materialCount = materialCount;
  // Faces without an index keep material 0: with 10 faces and 4 indices, faces 4 to 9 stay at 0. A
  // second list overwrites just the entries it supplies.
  if (mesh->faceMaterials.empty()) mesh->faceMaterials.assign(mesh->faceCount, 0);
  for (std::uint32_t i = 0; i < indexCount && i < mesh->faceCount; ++i) {
    std::uint32_t value = 0;
    if (!indexes.Dword(value)) break;
    mesh->faceMaterials[i] = static_cast<std::uint16_t>(value);
  }
  CComRef<IDirectXFileData> child;
  CComRef<IDirectXFileDataReference> reference;
  // A material may stand in the list itself or be a reference to one defined elsewhere. A resolved
  // reference is read like an inline material, so each use stores its own copy.
  while (NextChild(object, child, &reference)) {
    if (child) {
      if (TypeIs(child.Get(), TID_D3DRMMaterial)) ReadMaterial(child.Get());
    } else if (reference) {
      CComRef<IDirectXFileData> target;
      if (SUCCEEDED(reference->Resolve(target.Receive())) && target && TypeIs(target.Get(), TID_D3DRMMaterial)) {
        ReadMaterial(target.Get());
      }
    }
  }
  return S_OK;
}

HRESULT CXFileLoader::ReadMaterial(IDirectXFileData* object) {
  if (!m_currentMesh) return E_FAIL;
  CBlock block;
  float values[11];
  if (!WholeBlock(object, block) || !block.Floats(values, 11)) return E_FAIL;
  auto material = std::make_unique<RAW3D::CMaterial>();
  material->faceRed = values[0];
  material->faceGreen = values[1];
  material->faceBlue = values[2];
  material->faceAlpha = values[3];
  material->power = values[4];
  material->specularRed = values[5];
  material->specularGreen = values[6];
  material->specularBlue = values[7];
  material->emissiveRed = values[8];
  material->emissiveGreen = values[9];
  material->emissiveBlue = values[10];
  // Only the first child names the texture; a reference there names none.
  CComRef<IDirectXFileData> child;
  CComRef<IDirectXFileDataReference> reference;
  if (NextChild(object, child, &reference) && child && TypeIs(child.Get(), TID_D3DRMTextureFilename)) {
    CString fileName;
    if (MemberString(child.Get(), "filename", fileName)) {
      material->name = fileName;
      material->textureFile = fileName;
      material->textureFile.MakeLower();
    }
  }
  m_currentMesh->materials.push_back(std::move(material));
  return S_OK;
}

HRESULT CXFileLoader::ReadNormals(IDirectXFileData* object) {
  CMesh* mesh = m_currentMesh.get();
  CBlock block;
  std::uint32_t normalCount = 0;
  if (mesh == nullptr || !WholeBlock(object, block) || !block.Dword(normalCount)) return E_FAIL;
  if (normalCount > RAW3D::kMaxMeshElements || !block.Holds(normalCount, 12)) return E_FAIL;
  std::vector<CVector3> normals(normalCount);
  for (CVector3& n : normals) {
    float xyz[3];
    block.Floats(xyz, 3);
    n = CVector3(xyz[0], xyz[1], xyz[2]);
  }
  std::uint32_t entryCount = 0;
  // One slot per mesh face, whatever the entry count says, so normalFaces and faces share face
  // numbers. Surplus entries are ignored and missing ones keep their initial value.
  std::vector<RAW3D::CFaceIndices> normalFaces(mesh->faceCount);
  if (block.Dword(entryCount)) {
    for (std::uint32_t i = 0; i < entryCount && i < mesh->faceCount; ++i) {
      std::uint32_t count = 0;
      if (!block.Dword(count)) break;
      if (count != 3) {
        if (!block.Holds(count, 4) || !block.Skip(std::size_t{count} * 4)) break;
        continue;
      }
      for (std::uint16_t& index : normalFaces[i].index) {
        std::uint32_t value = 0;
        // An index out of range rejects the whole object, while a missing corner count merely ends
        // the loop and keeps the earlier faces. The mesh is written after the loop, so a failure
        // here leaves it untouched.
        if (!block.Dword(value) || value >= normalCount) return E_FAIL;
        index = static_cast<std::uint16_t>(value);
      }
    }
  }
  mesh->normalCount = static_cast<std::uint16_t>(normalCount);
  mesh->normals = std::move(normals);
  mesh->normalFaces = std::move(normalFaces);
  return S_OK;
}

HRESULT CXFileLoader::ReadTextureCoords(IDirectXFileData* object) {
  CMesh* mesh = m_currentMesh.get();
  CBlock block;
  std::uint32_t count = 0;
  if (mesh == nullptr || !WholeBlock(object, block) || !block.Dword(count)) return E_FAIL;
  if (count > RAW3D::kMaxMeshElements || !block.Holds(count, 8)) return E_FAIL;
  std::vector<RAW3D::CUv> uvs(count);
  for (RAW3D::CUv& uv : uvs) {
    block.Float(uv.u);
    block.Float(uv.v);
  }
  mesh->uvCount = static_cast<std::uint16_t>(count);
  mesh->uvs = std::move(uvs);
  return S_OK;
}

HRESULT CXFileLoader::ReadVertexColors(IDirectXFileData* object) {
  CMesh* mesh = m_currentMesh.get();
  CBlock block;
  std::uint32_t count = 0;
  if (mesh == nullptr || !WholeBlock(object, block) || !block.Dword(count)) return E_FAIL;
  // 20 bytes is a 4-byte index plus four floats. Entries may come in any order: an index out of
  // range is skipped, a repeated one overwrites, and a vertex not named keeps its initial colour.
  if (count != mesh->vertexCount || !block.Holds(count, 20)) return E_FAIL;
  std::vector<RAW3D::CVertexColor> colors(mesh->vertexCount);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t index = 0;
    float rgba[4];
    block.Dword(index);
    block.Floats(rgba, 4);
    if (index >= mesh->vertexCount) continue;
    colors[index] = {rgba[0], rgba[1], rgba[2], rgba[3]};
  }
  mesh->vertexColors = std::move(colors);
  return S_OK;
}

HRESULT CXFileLoader::ReadSkinWeights(IDirectXFileData* object) {
  CString boneName;
  if (!MemberString(object, "transformNodeName", boneName)) return E_FAIL;
  boneName.MakeLower();
  CFrame* frame = m_root != nullptr ? m_root->Find(boneName) : nullptr;
  if (frame == nullptr) frame = m_holder->Find(boneName);
  // The first non-empty set of weights for a bone wins; a later one is dropped and reported as
  // success.
  if (frame != nullptr && frame->weightCount != 0) return S_OK;

  std::uint32_t weightCount = 0;
  CBlock indices, weights, offset;
  if (!MemberDword(object, "nWeights", weightCount) || !MemberBlock(object, "vertexIndices", indices) ||
      !MemberBlock(object, "weights", weights) || !MemberBlock(object, "matrixOffset", offset)) {
    return E_FAIL;
  }
  if (!indices.Holds(weightCount, 4) || !weights.Holds(weightCount, 4)) return E_FAIL;
  // The indices address the mesh being read; one past its vertices would be skinned out of bounds.
  if (!m_currentMesh) return E_FAIL;
  const std::uint32_t vertexCount = m_currentMesh->vertexCount;
  // Parsed into locals, so that a bad index or a short matrix returns before a frame is created or
  // changed.
  std::vector<std::uint32_t> vertexIndices(weightCount);
  for (std::uint32_t& index : vertexIndices) {
    indices.Dword(index);
    if (index >= vertexCount) return E_FAIL;
  }
  std::vector<float> values(weightCount);
  weights.Floats(values.data(), values.size());
  D3DXMATRIX matrixOffset;
  if (!offset.Floats(&matrixOffset.m[0][0], 16)) return E_FAIL;

  // No frame of this name has been read yet. Parking the bone here lets ReadFrame pick it up by
  // name, and lets a repeated weight object find it.
  if (frame == nullptr) {
    auto held = std::make_unique<CFrame>(boneName);
    frame = held.get();
    m_holder->children.push_back(std::move(held));
  }
  // The indices are local to the mesh being read, whatever mesh the frame's place in the tree
  // would name: merging offsets them by this mesh's position.
  frame->meshName = m_currentMesh->name;
  frame->weightCount = weightCount;
  frame->vertexIndices = std::move(vertexIndices);
  frame->weights = std::move(values);
  frame->offsetMatrix = matrixOffset;
  return S_OK;
}

HRESULT CXFileLoader::ReadAnimationSet(IDirectXFileData* object) {
  // Starts anew for this set. ReadAnimationKey raises it, and after the walk it is the set's
  // length: key times 0, 40 and 25 give 40.
  m_maxKeyTime = 0;
  auto set = std::make_unique<RAW3D::CAnimationSet>();
  set->name = ReadName(object);
  if (set->name.IsEmpty()) set->name = NextUnnamed(L"animation_name_not_set_%d");
  CComRef<IDirectXFileData> child;
  while (NextChild(object, child)) {
    if (TypeIs(child.Get(), TID_D3DRMAnimation)) ReadAnimation(child.Get(), set.get());
  }
  set->length = m_maxKeyTime;
  m_model->animationSets.push_back(std::move(set));
  return S_OK;
}

HRESULT CXFileLoader::ReadAnimation(IDirectXFileData* object, RAW3D::CAnimationSet* set) {
  auto animation = std::make_unique<RAW3D::CAnimation>();
  animation->boneName = ReadName(object);
  if (animation->boneName.IsEmpty()) animation->boneName = NextUnnamed(L"animation_bone_not_set_%d");
  CComRef<IDirectXFileData> child;
  CComRef<IDirectXFileDataReference> reference;
  while (NextChild(object, child, &reference)) {
    if (child) {
      if (TypeIs(child.Get(), TID_D3DRMAnimationKey)) ReadAnimationKey(child.Get(), animation.get());
    } else if (reference) {
      CComRef<IDirectXFileData> target;
      if (SUCCEEDED(reference->Resolve(target.Receive())) && target && TypeIs(target.Get(), TID_D3DRMFrame)) {
        // The referenced frame's name overrides the animation's own. ReadName lower-cases it, so
        // it matches the name stored in the frame tree.
        const CString frameName = ReadName(target.Get());
        if (!frameName.IsEmpty()) animation->boneName = frameName;
      }
    }
  }
  // Runs after the walk because rotation keys can be spread over several key objects.
  animation->FixQuaternionSigns();
  set->animations.push_back(std::move(animation));
  return S_OK;
}

// Collects one block of keys in local lists and appends them at the end. If a key is cut short,
// neither the animation nor m_maxKeyTime changes.
HRESULT CXFileLoader::ReadAnimationKey(IDirectXFileData* object, RAW3D::CAnimation* animation) {
  std::uint32_t keyType = 0, keyCount = 0;
  CBlock keys;
  if (!MemberDword(object, "keyType", keyType) || !MemberDword(object, "nKeys", keyCount) ||
      !MemberBlock(object, "keys", keys)) {
    return E_FAIL;
  }
  if (!keys.Holds(keyCount, 8)) return E_FAIL;
  std::uint32_t maxTime = m_maxKeyTime;
  decltype(animation->scaleKeys) vectorKeys;
  decltype(animation->rotationKeys) rotationKeys;
  decltype(animation->matrixKeys) matrixKeys;
  for (std::uint32_t i = 0; i < keyCount; ++i) {
    std::uint32_t time = 0, count = 0;
    if (!keys.Dword(time) || !keys.Dword(count) || !keys.Holds(count, 4)) return E_FAIL;
    if (time > maxTime) maxTime = time;
    float values[16] = {};
    // Up to 16 values are used, enough for a matrix, and the rest are stepped over so the next key
    // starts in the right place: a count of 20 reads 16 floats and skips 4 * 4 = 16 bytes.
    const std::uint32_t used = std::min<std::uint32_t>(count, 16);
    keys.Floats(values, used);
    keys.Skip(std::size_t{count - used} * 4);
    // Type 0 is rotation, 1 scale, 2 position and 4 matrix. Keys of another type or with too few
    // values are dropped, though their time has already counted towards the maximum.
    if (keyType == 0 && count >= 4) {
      auto key = std::make_unique<RAW3D::CRotationKey>();
      key->time = time;
      key->rotation = CQuaternion(values[0], values[1], values[2], values[3]);
      rotationKeys.push_back(std::move(key));
    } else if ((keyType == 1 || keyType == 2) && count >= 3) {
      auto key = std::make_unique<RAW3D::CVectorKey>();
      key->time = time;
      key->x = values[0];
      key->y = values[1];
      key->z = values[2];
      vectorKeys.push_back(std::move(key));
    } else if (keyType == 4 && count >= 16) {
      auto key = std::make_unique<RAW3D::CMatrixKey>();
      key->time = time;
      // The values are a 4 x 4 matrix in rows: the first three of rows 0 to 2 form the rotation
      // part, row 3 holds the translation at 12 to 14, and the last column is dropped.
      key->rotation = CMatrix3x3(values[0], values[1], values[2], values[4], values[5], values[6], values[8],
                                 values[9], values[10]);
      key->translation = CVector3(values[12], values[13], values[14]);
      key->quaternion.FromMatrix(key->rotation);
      matrixKeys.push_back(std::move(key));
    }
  }
  m_maxKeyTime = maxTime;
  auto append = [](auto& to, auto& from) {
    for (auto& key : from) to.push_back(std::move(key));
  };
  // For types other than 1 and 2 vectorKeys is empty, so falling through to positionKeys adds
  // nothing.
  append(keyType == 1 ? animation->scaleKeys : animation->positionKeys, vectorKeys);
  append(animation->rotationKeys, rotationKeys);
  append(animation->matrixKeys, matrixKeys);
  return S_OK;
}

// Fills empty mesh names from the top down. The root falls back to the mesh read last; a child
// takes its parent's name before the recursion, and a name already set is kept and handed on. With
// meshes a, then b read, an unnamed root gets b.
void CXFileLoader::AssignMeshNames(CFrame* frame) {
  if (frame == nullptr) return;
  if (frame->meshName.IsEmpty()) frame->meshName = m_currentMesh ? m_currentMesh->name : CString(L"NoMeshName");
  for (const auto& child : frame->children) {
    if (child->meshName.IsEmpty()) child->meshName = frame->meshName;
    AssignMeshNames(child.get());
  }
}
