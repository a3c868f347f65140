/*
 * Holds the skeleton, animations and meshes of a model and prepares them after parsing. Load lets
 * CXFileLoader fill the model, strips two prefixes from the frame names, sorts siblings by name
 * and finally merges the meshes into one. Frames, animations and meshes refer to each other by
 * name, so a renamed frame must be renamed in the animation sets too. The merge relies on the
 * offsets already stored in each mesh and shifts face and bone indices to match the joint arrays.
 */
#include "engine/raw3d_model.h"

#include <algorithm>

#include "engine/xfile_loader.h"
#include "platform/text/convert.h"

namespace RAW3D {

namespace {

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// Names sort by UTF-16 code units: wide text here holds whole code points, and a character past
// U+FFFF (a surrogate pair, D800 up) must come before U+E000 to U+FFFF, not after them.
bool Utf16Less(const CString& a, const CString& b) { return plat::WideToUtf16(a.str()) < plat::WideToUtf16(b.str()); }

}  // namespace

// ---- animations ----

void CAnimation::FixQuaternionSigns() {
  // Starts at the second key and goes forward, so each key is compared with a predecessor that has
  // already been corrected.
  for (std::size_t i = 1; i < rotationKeys.size(); ++i) {
    CQuaternion& q = rotationKeys[i]->rotation;
    // q and -q are the same rotation, but blending between keys with a negative dot product takes
    // the long way round. Negating turns a dot product of -0.9 into 0.9.
    if (rotationKeys[i - 1]->rotation.Dot(q) < 0.0f) q = q * -1.0f;
  }
}

CAnimation* CAnimationSet::FindAnimation(const CString& boneName) const {
  for (const auto& animation : animations) {
    // Bone names match regardless of case and the first match wins. The set keeps ownership of the
    // animation returned.
    if (animation->boneName.CompareNoCase(boneName) == 0) return animation.get();
  }
  return nullptr;
}

// ---- meshes ----

void CMesh::OffsetIndices() {
  // Offsets and indices were checked against the merged totals, so the sums fit in 16 bits.
  for (CFaceIndices& face : faces) {
    // Changes the indices in place, so a second call would shift them again. With a vertexOffset
    // of 120, face (0, 1, 2) becomes (120, 121, 122).
    for (std::uint16_t& index : face.index) index = static_cast<std::uint16_t>(index + vertexOffset);
  }
  for (std::uint16_t& material : faceMaterials) material = static_cast<std::uint16_t>(material + materialOffset);
  if (normalCount != 0) {
    for (CFaceIndices& face : normalFaces) {
      for (std::uint16_t& index : face.index) index = static_cast<std::uint16_t>(index + normalOffset);
    }
  }
}

void CMesh::BuildMaterialGroups() {
  materialGroups.clear();
  // Faces without a material list all count as material 0, so a mesh without materials is one
  // group, which a shared material draws.
  const std::size_t count = materials.empty() && !faces.empty() ? 1 : materials.size();
  // A group's position is its material number, so a material that no face uses still gets an empty
  // group to keep the numbering.
  for (std::size_t i = 0; i < count; ++i) {
    CMaterialGroup group;
    for (std::size_t f = 0; f < faces.size(); ++f) {
      // Faces past the end of the material list fall back to material 0.
      const std::size_t material = f < faceMaterials.size() ? faceMaterials[f] : 0;
      if (material == i) group.faces.push_back(faces[f]);
    }
    group.faceCount = static_cast<std::int16_t>(group.faces.size());
    materialGroups.push_back(std::move(group));
  }
}

// ---- frames ----

CFrame::CFrame() : transform(Identity()), combined(Identity()), offsetMatrix(Identity()) {}

CFrame::CFrame(const CString& frameName) : CFrame() { name = frameName; }

// Searches depth first, starting with this frame, and ignores case. The tree keeps ownership of
// the result.
CFrame* CFrame::Find(const CString& frameName) {
  if (name.CompareNoCase(frameName) == 0) return this;
  for (const auto& child : children) {
    if (CFrame* found = child->Find(frameName)) return found;
  }
  return nullptr;
}

// Looks only below this frame, so the frame it is called on can't be detached. The caller receives
// ownership of the frame with its whole subtree.
std::unique_ptr<CFrame> CFrame::FindAndDetach(const CString& frameName) {
  for (auto it = children.begin(); it != children.end(); ++it) {
    if ((*it)->name.CompareNoCase(frameName) == 0) {
      std::unique_ptr<CFrame> found = std::move(*it);
      // Erasing invalidates the iterator, so the function must return without continuing the loop.
      children.erase(it);
      return found;
    }
    if (auto found = (*it)->FindAndDetach(frameName)) return found;
  }
  return nullptr;
}

void CFrame::OffsetVertexIndices(std::uint32_t n) {
  for (std::uint32_t& index : vertexIndices) index += n;
}

// ---- the model ----

CModel3D::~CModel3D() = default;

bool CModel3D::Load(const void* data, std::uint32_t size) {
  {
    // The inner block destroys the loader before the model is reworked.
    CXFileLoader loader;
    if (!loader.Load(data, size, GetShared())) return false;
  }
  m_renameCounter = 0;
  RenameFrames(L"frame_", root.get());
  // Sorting depends on the names, so it is repeated after each renaming pass.
  SortChildren(root.get());
  m_renameCounter = 0;
  RenameFrames(L"anim_matrixframe_", root.get());
  SortChildren(root.get());
  // Comes last; false here means the merged mesh would exceed the element limit.
  return ConcatenateMeshes();
}

// On a miss, out keeps its former value, so callers must check the result.
bool CModel3D::FindMesh(const CString& meshName, boost::shared_ptr<CMesh>& out) const {
  for (const auto& mesh : meshes) {
    if (mesh->name.CompareNoCase(meshName) == 0) {
      out = mesh;
      return true;
    }
  }
  return false;
}

CAnimationSet* CModel3D::FindAnimation(const CString& setName) const {
  for (const auto& set : animationSets) {
    if (set->name.CompareNoCase(setName) == 0) return set.get();
  }
  return nullptr;
}

void CModel3D::SortFrames() { SortChildren(root.get()); }

void CModel3D::SortChildren(CFrame* frame) {
  if (frame == nullptr) return;
  // A stable sort leaves siblings with equal names in their existing order.
  std::stable_sort(frame->children.begin(), frame->children.end(),
                   [](const std::unique_ptr<CFrame>& a, const std::unique_ptr<CFrame>& b) {
                     return Utf16Less(a->name, b->name);
                   });
  for (const auto& child : frame->children) SortChildren(child.get());
}

void CModel3D::RenameFrames(const CString& prefix, CFrame* frame) {
  if (frame == nullptr) return;
  // The prefix must stand at the very start, and unlike the name lookups this test respects case.
  if (!prefix.IsEmpty() && frame->name.Find(prefix) == 0) {
    const CString oldName = frame->name;
    CString newName = oldName;
    // Replace removes each occurrence, not just the leading one: with the prefix "frame_",
    // "frame_arm_frame_2" becomes "arm_2".
    newName.Replace(prefix, L"");
    // A name made up of the prefix alone would end up empty, so it gets a numbered one, such as
    // rename_no_name_0.
    if (newName.IsEmpty()) newName.Format(L"rename_no_name_%d", m_renameCounter++);
    // Animations find their bone by name; without this step a renamed frame would lose its motion.
    RenameBoneInAnimations(oldName, newName);
    frame->name = newName;
  }
  for (const auto& child : frame->children) RenameFrames(prefix, child.get());
}

void CModel3D::RenameBoneInAnimations(const CString& oldName, const CString& newName) {
  for (const auto& set : animationSets) {
    if (CAnimation* animation = set->FindAnimation(oldName)) animation->boneName = newName;
  }
}

void CModel3D::AssignMergedMesh(CFrame* frame) {
  if (frame == nullptr) return;
  boost::shared_ptr<CMesh> mesh;
  // Bone vertex indices are shifted by the offset of the mesh they were written for. This needs
  // the old mesh name, so it must happen before the next line replaces it. A frame whose mesh
  // isn't found keeps its indices.
  if (FindMesh(frame->meshName, mesh)) frame->OffsetVertexIndices(mesh->vertexOffset);
  frame->meshName = L"pConcatMesh";
  for (const auto& child : frame->children) AssignMergedMesh(child.get());
}

bool CModel3D::ConcatenateMeshes() {
  // A model without meshes, such as one with only a skeleton and animations, counts as success.
  if (meshes.empty()) return true;
  const CMesh& last = *meshes.back();
  // The last mesh's offset plus its count is the total, provided the offsets grow in list order:
  // 300 and then 200 vertices give 300 + 200 = 500. Sums are made in 64 bits so they can't wrap
  // before the limit check.
  const std::uint64_t vertexTotal = std::uint64_t{last.vertexOffset} + last.vertexCount;
  const std::uint64_t faceTotal = std::uint64_t{last.faceOffset} + last.faceCount;
  std::uint64_t uvTotal = std::uint64_t{last.uvOffset} + last.uvCount;
  std::uint64_t normalTotal = std::uint64_t{last.normalOffset} + last.normalCount;
  // Coordinates and normals are read by vertex index, so a list shorter than the vertices is
  // extended; the extra entries stay zero.
  if (uvTotal != 0 && uvTotal < vertexTotal) uvTotal = vertexTotal;
  if (normalTotal != 0 && normalTotal < vertexTotal) normalTotal = vertexTotal;
  // Checked before the 16-bit casts below and before any mesh is changed, so a refusal leaves the
  // meshes as they were loaded.
  if (vertexTotal > kMaxMeshElements || uvTotal > kMaxMeshElements || normalTotal > kMaxMeshElements) return false;
  // Skinning and drawing read coordinates and normals by vertex index: absent ones are zero.
  if (uvTotal == 0) uvTotal = vertexTotal;
  if (normalTotal == 0) normalTotal = vertexTotal;

  auto merged = boost::shared_ptr<CMesh>(new CMesh);
  merged->name = L"Concatted Mesh";
  merged->vertexCount = static_cast<std::uint16_t>(vertexTotal);
  merged->faceCount = static_cast<std::uint32_t>(faceTotal);
  merged->uvCount = static_cast<std::uint16_t>(uvTotal);
  merged->normalCount = static_cast<std::uint16_t>(normalTotal);
  // The arrays get their full size up front because the loop copies each mesh to its own offset
  // instead of appending.
  merged->positions.assign(vertexTotal, CVector3());
  merged->faces.assign(faceTotal, CFaceIndices());
  merged->faceMaterials.assign(faceTotal, 0);
  merged->uvs.assign(uvTotal, CUv());
  merged->normals.assign(normalTotal, CVector3());
  merged->normalFaces.assign(faceTotal, CFaceIndices());

  for (const auto& mesh : meshes) {
    // Must run before the copies so that the faces arrive with indices into the merged arrays.
    mesh->OffsetIndices();
    std::copy(mesh->positions.begin(), mesh->positions.end(), merged->positions.begin() + mesh->vertexOffset);
    std::copy(mesh->faces.begin(), mesh->faces.end(), merged->faces.begin() + mesh->faceOffset);
    std::copy(mesh->faceMaterials.begin(), mesh->faceMaterials.end(), merged->faceMaterials.begin() + mesh->faceOffset);
    std::copy(mesh->uvs.begin(), mesh->uvs.end(), merged->uvs.begin() + mesh->uvOffset);
    std::copy(mesh->normals.begin(), mesh->normals.end(), merged->normals.begin() + mesh->normalOffset);
    std::copy(mesh->normalFaces.begin(), mesh->normalFaces.end(), merged->normalFaces.begin() + mesh->faceOffset);
    // Materials are appended in list order, which has to agree with the materialOffset already
    // added to the face materials.
    for (auto& material : mesh->materials) merged->materials.push_back(std::move(material));
    mesh->materials.clear();
  }
  merged->materialCount = static_cast<std::uint32_t>(merged->materials.size());
  // Needs the old meshes for their names and vertex offsets, so it must run before they are
  // cleared.
  AssignMergedMesh(root.get());
  meshes.clear();
  meshes.push_back(merged);
  // Grouping needs the complete faces and material list, so it follows the merge.
  merged->BuildMaterialGroups();
  return true;
}

}  // namespace RAW3D
