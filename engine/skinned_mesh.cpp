/*
 * Plays a model's animation sets on two tracks, skins the merged mesh on the CPU and draws it with
 * Direct3D 8. SetModel builds a bone tree per track and the materials; PlayAnimation loads a track
 * and fades to it. FrameMove updates the weights, advances the times, poses the trees, blends
 * their matrices and skins into m_positions and m_normals, which Render copies to vertex buffers.
 * A mesh linked through SetAnimationSource takes its pose, world matrix and opacity from that
 * source instead. Bones point into the model's frames and the skin table into the bones, so
 * changed trees need a new table.
 */
#include "engine/skinned_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/camera.h"
#include "engine/material.h"
#include "engine/material_manager.h"

namespace {

D3DXMATRIX IdentityMatrix() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// out = a × b; out must be neither a nor b. Inline: every bone of both tracks makes a few of these
// each step.
inline void Multiply(D3DXMATRIX& out, const D3DXMATRIX& a, const D3DXMATRIX& b) {
  // Vectors are rows here, so the product applies a first and b second. Writing into a or b would
  // overwrite values that later entries still read.
  for (int r = 0; r < 4; ++r) {
    const float a0 = a.m[r][0], a1 = a.m[r][1], a2 = a.m[r][2], a3 = a.m[r][3];
    for (int c = 0; c < 4; ++c) out.m[r][c] = a0 * b.m[0][c] + a1 * b.m[1][c] + a2 * b.m[2][c] + a3 * b.m[3][c];
  }
}

// Rows of a 3 × 3 rotation and a translation as a 4 × 4 row-vector matrix.
D3DXMATRIX RotationTranslation(const CMatrix3x3& rotation, float x, float y, float z) {
  // The 3 × 3 matrix is a flat array by rows: row 1, column 2 is element 5. Row 3 takes the
  // translation, and the last column stays that of the identity.
  D3DXMATRIX m = IdentityMatrix();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] = rotation.m[3 * r + c];
  }
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Moves `cursor` to the key at or before `t` and answers the interpolation factor towards the
// next key; `last` when the cursor is on the last key. Equal key times take the first key.
template <class Keys>
float SeekKey(const Keys& keys, std::uint32_t t, std::uint32_t& cursor, bool& last) {
  // The keys must not be empty, or count - 1 wraps. The cursor is kept between calls, so forward
  // playback moves only a few keys each time. With keys at 0, 10 and 20, time 15 gives cursor 1
  // and factor 0.5, while time 10 gives cursor 0 and factor 1.
  const std::size_t count = keys.size();
  if (cursor >= count) cursor = static_cast<std::uint32_t>(count - 1);
  while (cursor > 0 && keys[cursor]->time > t) --cursor;
  while (cursor + 1 < count && keys[cursor + 1]->time < t) ++cursor;
  last = cursor + 1 >= count;
  if (last) return 0.0f;
  // Doubles hold each 32-bit time exactly, and their difference cannot wrap as an unsigned one
  // would.
  const double t0 = keys[cursor]->time;
  const double t1 = keys[cursor + 1]->time;
  if (t1 == t0) return 0.0f;
  return static_cast<float>((static_cast<double>(t) - t0) / (t1 - t0));
}

// Linear between two keys; the last key is held from its time on. The cursor must be moved by
// SeekKey before it is used as an index, since it may come from an earlier time.
void InterpolateVector(const std::vector<std::unique_ptr<RAW3D::CVectorKey>>& keys, std::uint32_t t,
                       std::uint32_t& cursor, float& x, float& y, float& z) {
  bool last = false;
  const float f = SeekKey(keys, t, cursor, last);
  const RAW3D::CVectorKey& a = *keys[cursor];
  if (last) {
    x = a.x, y = a.y, z = a.z;
    return;
  }
  const RAW3D::CVectorKey& b = *keys[cursor + 1];
  x = a.x + (b.x - a.x) * f;
  y = a.y + (b.y - a.y) * f;
  z = a.z + (b.z - a.z) * f;
}

// Writes only the local matrices of the bone and all below it; CombineBone must follow before
// anything is skinned. Matrix keys win over separate scale, rotation and position keys. A bone
// without an animation keeps the frame's own transform, while one with an animation takes scale 1,
// no rotation or position 0 for each kind of key it lacks.
void AnimateBone(C3DBone& bone, std::uint32_t t) {
  bone.local = bone.frame != nullptr ? bone.frame->transform : IdentityMatrix();
  if (t == 0) bone.scaleCursor = bone.rotationCursor = bone.positionCursor = bone.matrixCursor = 0;
  const RAW3D::CAnimation* keys = bone.keys;
  if (keys != nullptr && !keys->matrixKeys.empty()) {
    bool last = false;
    const float f = SeekKey(keys->matrixKeys, t, bone.matrixCursor, last);
    const RAW3D::CMatrixKey& a = *keys->matrixKeys[bone.matrixCursor];
    if (last) {
      bone.local = RotationTranslation(a.rotation, a.translation.x, a.translation.y, a.translation.z);
    } else {
      const RAW3D::CMatrixKey& b = *keys->matrixKeys[bone.matrixCursor + 1];
      // The rotation is interpolated on the quaternions, because a blend of matrix entries would
      // not stay a rotation. The translation is linear.
      CQuaternion q;
      q.Slerp(a.quaternion, b.quaternion, f);
      CMatrix3x3 rotation;
      q.ToMatrix(rotation);
      bone.local = RotationTranslation(rotation, a.translation.x + (b.translation.x - a.translation.x) * f,
                                       a.translation.y + (b.translation.y - a.translation.y) * f,
                                       a.translation.z + (b.translation.z - a.translation.z) * f);
    }
  } else if (keys != nullptr) {
    // Scaling × rotation × translation, written out: row i of the rotation scaled by the i-th
    // scale factor, the translation in row 3.
    float sx = 1, sy = 1, sz = 1, px = 0, py = 0, pz = 0;
    if (!keys->scaleKeys.empty()) InterpolateVector(keys->scaleKeys, t, bone.scaleCursor, sx, sy, sz);
    CMatrix3x3 rotation;
    rotation.SetIdentity();
    if (!keys->rotationKeys.empty()) {
      bool last = false;
      const float f = SeekKey(keys->rotationKeys, t, bone.rotationCursor, last);
      CQuaternion q = keys->rotationKeys[bone.rotationCursor]->rotation;
      // On the last key there is no next key to read, so its rotation is used as it is.
      if (!last) q.Slerp(keys->rotationKeys[bone.rotationCursor]->rotation, keys->rotationKeys[bone.rotationCursor + 1]->rotation, f);
      q.ToMatrix(rotation);
    }
    if (!keys->positionKeys.empty()) InterpolateVector(keys->positionKeys, t, bone.positionCursor, px, py, pz);
    const float scale[3] = {sx, sy, sz};
    D3DXMATRIX local = IdentityMatrix();
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) local.m[r][c] = scale[r] * rotation.m[3 * r + c];
    }
    local.m[3][0] = px, local.m[3][1] = py, local.m[3][2] = pz;
    // A combined matrix other than identity in the frame is applied after the animated one.
    // Testing for identity saves a product per bone.
    if (bone.frame != nullptr && !D3DXMatrixIsIdentity(&bone.frame->combined)) {
      Multiply(bone.local, local, bone.frame->combined);
    } else {
      bone.local = local;
    }
  }
  for (const auto& child : bone.children) AnimateBone(*child, t);
}

// Goes from parent to child, since a child's matrix needs its parent's finished one. The skin
// matrix first applies the frame's offset matrix to a vertex and then the posed bone. A bone
// without a frame keeps the identity it was built with.
void CombineBone(C3DBone& bone, const D3DXMATRIX* parent) {
  if (parent != nullptr) {
    Multiply(bone.combined, bone.local, *parent);
  } else {
    bone.combined = bone.local;
  }
  if (bone.frame != nullptr) Multiply(bone.skin, bone.frame->offsetMatrix, bone.combined);
  for (const auto& child : bone.children) CombineBone(*child, &bone.combined);
}

// The bone keeps a plain pointer to the keys in the model, null when the set does not animate it.
// The cursors index the previous keys, so they go back to 0 with each binding.
void BindAnimation(C3DBone& bone, const RAW3D::CAnimationSet* set) {
  bone.keys = set != nullptr ? set->FindAnimation(bone.name) : nullptr;
  bone.scaleCursor = bone.rotationCursor = bone.positionCursor = bone.matrixCursor = 0;
  for (const auto& child : bone.children) BindAnimation(*child, set);
}

// Copies the frame tree in the same child order. Both tracks' trees come from here, which lets
// them be matched bone by bone. The bone does not own its frame, so the model must outlive the
// tree.
boost::shared_ptr<C3DBone> BuildBone(RAW3D::CFrame& frame) {
  auto bone = boost::shared_ptr<C3DBone>(new C3DBone);
  bone->frame = &frame;
  bone->name = frame.name;
  bone->local = frame.transform;
  for (const auto& child : frame.children) bone->children.push_back(BuildBone(*child));
  return bone;
}

// Pairs the two nodes without comparing their own names, then matches children by name in order.
// With children a, b, c here and a, c in the source, a and c are linked and b stays without a
// link. A source child that matches nothing holds back the siblings after it, so both trees need
// the same order.
void LinkBones(C3DBone& bone, const boost::shared_ptr<C3DBone>& source) {
  bone.linked = source;
  std::size_t next = 0;
  for (const auto& child : bone.children) {
    if (next >= source->children.size()) break;
    if (child->name == source->children[next]->name) {
      LinkBones(*child, source->children[next]);
      ++next;
    }
  }
}

void UnlinkBones(C3DBone& bone) {
  bone.linked.reset();
  for (const auto& child : bone.children) UnlinkBones(*child);
}

// Children are pruned before their parent is tested, so a whole branch without links disappears
// from its tips upward. A bone without a link stays while something below it is linked, and the
// root stays in any case.
void PruneBone(C3DBone& bone) {
  for (const auto& child : bone.children) PruneBone(*child);
  std::erase_if(bone.children, [](const boost::shared_ptr<C3DBone>& child) {
    return child->children.empty() && !child->linked;
  });
}

// Each channel × 255, held within a byte.
BYTE Channel(float value) {
  const float scaled = value * 255.0f;
  // Written as a negated test so that NaN also gives 0. Converting a value outside the byte range
  // would be undefined, hence both limits; 0.5 becomes 127.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<BYTE>(scaled);
}

DWORD Argb(float a, float r, float g, float b) {
  // The casts come before the shifts because a plain byte widens to a signed int, which a shift by
  // 24 could overflow. Alpha 1, red 1, green 0.5 and blue 0 give 0xFFFF7F00.
  return (DWORD{Channel(a)} << 24) | (DWORD{Channel(r)} << 16) | (DWORD{Channel(g)} << 8) | Channel(b);
}

// The texture name of a model material: only the part after the last separator, so that a model
// names no file outside the texture folder. Empty when nothing usable remains.
CString TextureFileName(const CString& textureFile) {
  const int backslash = textureFile.ReverseFind(L'\\');
  const int slash = textureFile.ReverseFind(L'/');
  // A separator that is not found gives -1, so the larger value is the last separator of either
  // kind: `skins\a/b.dds` is cut at 7 and leaves `b.dds`.
  const int cut = std::max(backslash, slash);
  CString name = cut >= 0 ? textureFile.Mid(cut + 1) : textureFile;
  if (name == L"." || name == L"..") name.Empty();
  return name;
}

}  // namespace

C3DBone::C3DBone() : local(IdentityMatrix()), combined(IdentityMatrix()), skin(IdentityMatrix()) {}

C3DMesh::C3DMesh() = default;

C3DMesh::~C3DMesh() { ReleaseAnimationSource(); }

// With `keep`, the tracks, weights and fade stay as they are and only the stepping stops. Without
// it both tracks are emptied as well.
void C3DMesh::DisableAnimation(bool keep) {
  m_animating = false;
  if (keep) return;
  m_weights[0] = m_weights[1] = 0.0f;
  m_animations[0] = m_animations[1] = nullptr;
  m_blendDuration = m_blendElapsed = 0.0f;
}

// UpdateBlend runs before the weights are read and sets them in each state it handles, so a weight
// given here lasts only while the blend state is none of those.
void C3DMesh::SetTrackWeight(float weight, int track) { m_weights[Index(track)] = weight; }

// The weights are not touched here; the next UpdateBlend computes them from the new state.
void C3DMesh::StartBlend(int state, float duration) {
  m_blendState = state;
  m_blendDuration = duration;
  m_blendElapsed = 0.0f;
}

// The weights of a fade add up to 1. After 0.125 of a fade to track 1 lasting 0.5, track 1 has
// 0.25 and track 2 has 0.75. The fade also ends at once when the track being left has no
// animation, as there is nothing to fade from.
void C3DMesh::UpdateBlend(float elapsed) {
  switch (m_blendState) {
    case kTrack1Only:
      m_weights[0] = 1.0f, m_weights[1] = 0.0f;
      break;
    case kTrack2Only:
      m_weights[0] = 0.0f, m_weights[1] = 1.0f;
      break;
    case kFadeToTrack1:
    case kFadeToTrack2: {
      const bool toTrack1 = m_blendState == kFadeToTrack1;
      m_blendElapsed += elapsed;
      // A duration of 0 ends the fade at once instead of dividing by it.
      const bool done = m_blendElapsed > m_blendDuration || !(m_blendDuration > 0.0f) ||
                        m_animations[toTrack1 ? 1 : 0] == nullptr;
      if (done) {
        m_blendState = toTrack1 ? kTrack1Only : kTrack2Only;
        m_weights[0] = toTrack1 ? 1.0f : 0.0f;
        m_weights[1] = toTrack1 ? 0.0f : 1.0f;
        m_blendDuration = m_blendElapsed = 0.0f;
      } else {
        const float f = m_blendElapsed / m_blendDuration;
        m_weights[0] = toTrack1 ? f : 1.0f - f;
        m_weights[1] = toTrack1 ? 1.0f - f : f;
      }
      break;
    }
    default:
      break;
  }
}

// ---- the model ----

void C3DMesh::SetModel(IDirect3DDevice8* device, const boost::shared_ptr<RAW3D::CModel3D>& model,
                       const boost::shared_ptr<C3DMaterial>& sharedMaterial, const CString* texturePath,
                       const CString* textureFolder, BYTE oneMaterial, CString* errorText) {
  // The old model may be released here, so the track animations, which point into it, are cleared
  // below and must be set again by the caller.
  m_model = model;
  m_positions.clear();
  m_normals.clear();
  if (model && !model->meshes.empty()) {
    // Only the first mesh is used, since loading merges all meshes into one.
    m_meshBuffers = model->meshes.front();
  } else {
    // An empty mesh stands in, so the steps below can read its counts and materials without a null
    // test.
    m_meshBuffers = boost::shared_ptr<RAW3D::CMesh>(new RAW3D::CMesh);
  }
  m_positions.assign(m_meshBuffers->vertexCount, D3DXVECTOR3(0, 0, 0));
  m_normals.assign(m_meshBuffers->vertexCount, D3DXVECTOR3(0, 0, 0));
  m_animations[0] = m_animations[1] = nullptr;
  BuildBoneTrees();
  BuildMaterials(device, sharedMaterial, texturePath, textureFolder, oneMaterial, errorText);
}

// One tree per track, so that two animations can pose the same skeleton at once. The skin table
// holds pointers to the old bones and is marked stale. New bones carry no links, so a mesh that
// follows a source has to be linked again.
void C3DMesh::BuildBoneTrees() {
  m_skinTableReady = false;
  for (auto& tree : m_trees) {
    // Dropped even when the new model has no root: the bones point into the frames of the model
    // they were built from, which the new one may have released.
    tree.reset();
    if (m_model && m_model->root) tree = BuildBone(*m_model->root);
  }
}

void C3DMesh::BuildMaterials(IDirect3DDevice8* device, const boost::shared_ptr<C3DMaterial>& sharedMaterial,
                             const CString* texturePath, const CString* textureFolder, BYTE oneMaterial,
                             CString* errorText) {
  // Render pairs entry i of this list with material group i of the mesh, so the list has to keep
  // the model's order without gaps.
  m_materials.clear();
  C3DMaterialManagerMap* registry = GetMaterialManagerMap();
  if (!sharedMaterial && registry != nullptr) registry->AddManager(kScreenMaterialManagerId);
  C3DMaterialManager* manager = registry != nullptr ? registry->GetManager(kScreenMaterialManagerId) : nullptr;
  const auto& materials = m_meshBuffers->materials;
  // A model without materials still gets one entry, which serves the first material group.
  if (sharedMaterial && materials.empty()) {
    m_materials.push_back(sharedMaterial);
    return;
  }
  // Here the shared material is repeated for each material of the model; without one the list
  // stays empty and Render draws no group.
  if (oneMaterial != 0) {
    if (sharedMaterial) m_materials.assign(materials.size(), sharedMaterial);
    return;
  }
  for (const auto& source : materials) {
    // The shared material stands in for every material of the model, with a texture name or not.
    if (sharedMaterial) {
      m_materials.push_back(sharedMaterial);
      continue;
    }
    const CString fileName = TextureFileName(source->textureFile);
    auto material = boost::shared_ptr<C3DMaterial>(new C3DMaterial);
    if (!fileName.IsEmpty()) {
      CString name = fileName;
      // The folder is put straight before the name, so it must end with its own separator.
      if (textureFolder != nullptr) name.Format(L"%s%s", textureFolder->GetString(), fileName.GetString());
      // A given texture path replaces the name for each material that has a texture; a material
      // without a texture name loads nothing.
      const CString& file = texturePath != nullptr && !texturePath->IsEmpty() ? *texturePath : name;
      if (device == nullptr || FAILED(material->LoadFromFile(device, file, false))) {
        // A texture that fails to load is only reported. The material is still added below, which
        // keeps the later entries beside their groups.
        if (errorText != nullptr) errorText->AppendFormat(L"Failed to load %s", file.GetString());
      }
    }
    material->SetFiltersFromCaps(device);
    if (manager != nullptr) material->SetResourceId(manager->AddShared(material));
    (void)material->SetColors(Argb(source->faceAlpha, source->faceRed, source->faceGreen, source->faceBlue),
                              Argb(source->faceAlpha, source->faceRed, source->faceGreen, source->faceBlue),
                              Argb(1.0f, source->specularRed, source->specularGreen, source->specularBlue),
                              Argb(1.0f, source->emissiveRed, source->emissiveGreen, source->emissiveBlue),
                              source->power);
    material->SetFiltersFromCaps(device);
    m_materials.push_back(material);
  }
}

// ---- animation tracks ----

bool C3DMesh::SetAnimationTrack(const CString& name, int track) {
  if (!m_model) return false;
  const int i = Index(track);
  // The time and the pointer change before the name is known to exist, so an unknown name leaves
  // the track without an animation. The stored name is replaced only on success.
  m_times[i] = 0;
  m_animations[i] = m_model->FindAnimation(name);
  if (m_animations[i] == nullptr) return false;
  if (m_trees[i]) BindAnimation(*m_trees[i], m_animations[i]);
  m_animationNames[i] = name;
  return true;
}

bool C3DMesh::PlayAnimation(const CString& name, float blendDuration, CAnimController* listener) {
  // A fade still running towards track 2 counts as being on track 2, so the new animation goes to
  // track 1, and the other way round. The listener is replaced even when the animation is not
  // found.
  const bool toTrack1 = m_blendState == kTrack2Only || m_blendState == kFadeToTrack2;
  const bool loaded = SetAnimationTrack(name, toTrack1 ? 1 : 2);
  if (loaded) StartBlend(toTrack1 ? kFadeToTrack1 : kFadeToTrack2, blendDuration);
  m_listener = listener;
  return loaded;
}

bool C3DMesh::HasAnimation(const CString& name) const { return m_model && m_model->FindAnimation(name) != nullptr; }

// Tree i is linked to the source's tree i, which matches the source's track weights used in
// SkinFromSource. Without `link` the source is only kept, for instance for its materials, and this
// mesh goes on playing its own tracks.
void C3DMesh::SetAnimationSource(const boost::shared_ptr<C3DMesh>& source, bool link, BYTE usesSourceMaterials) {
  m_source = source;
  if (link && source) {
    m_sharesAnimation = true;
    for (int i = 0; i < 2; ++i) {
      if (m_trees[i] && source->m_trees[i]) LinkBones(*m_trees[i], source->m_trees[i]);
    }
  }
  m_usesSourceMaterials = usesSourceMaterials != 0;
}

// Acts only on a mesh that shares its source's animation; a source set without a link stays.
void C3DMesh::ReleaseAnimationSource() {
  if (!m_sharesAnimation) return;
  m_sharesAnimation = false;
  m_usesSourceMaterials = false;
  m_source.reset();
  for (auto& tree : m_trees) {
    if (tree) UnlinkBones(*tree);
  }
}

// Meant for after linking, as bones without links are what it removes. Bones disappear from the
// trees, so the skin table and its pointers are marked stale.
void C3DMesh::PruneBones() {
  m_skinTableReady = false;
  for (auto& tree : m_trees) {
    if (tree) PruneBone(*tree);
  }
}

// ---- the animation step ----

bool C3DMesh::StepTrack(int index, float elapsed) {
  // An accumulated time of exactly 0 asks for a pose now, so a new track shows its first pose
  // without waiting for a full step. A frame that ended exactly on a step has the same effect on
  // the next call.
  const bool first = m_accumulated[index] == 0.0f;
  m_accumulated[index] += elapsed;
  // Sums of frame times that make a whole number of steps in exact arithmetic fall short of it by
  // a rounding error in floats; such a sum still counts as the steps.
  constexpr float kRounding = 1e-6f;
  std::uint64_t steps = 0;
  if (m_accumulated[index] + kRounding >= m_stepInterval) {
    // Whole steps at once, so a long pause costs no more than a short one.
    const double whole = std::floor(static_cast<double>(m_accumulated[index]) / m_stepInterval);
    // The cap keeps the conversion to an integer within range for extreme times.
    steps = whole < 1e12 ? static_cast<std::uint64_t>(whole) : std::uint64_t{1000000000000};
    m_accumulated[index] = static_cast<float>(m_accumulated[index] - whole * m_stepInterval);
    // Takes the step that rounding kept out of the floor. With an interval of 0.1 and 0.2999999
    // accumulated, the floor gives 2 steps; the remainder of 0.0999999 lies within the tolerance
    // and makes the third. It ends just below 0, which is why it is raised to 0 afterwards.
    while (m_accumulated[index] + kRounding >= m_stepInterval) {
      m_accumulated[index] -= m_stepInterval;
      ++steps;
    }
    if (m_accumulated[index] < 0.0f) m_accumulated[index] = 0.0f;
  }
  // The smaller wait of both tracks remains, at most 1; FrameMove sets it back to 1 before the
  // tracks step.
  m_timeToNextStep = std::min(m_timeToNextStep, std::min(m_stepInterval - m_accumulated[index], 1.0f));
  if (steps == 0 && !first) return false;

  const std::uint64_t length = m_animations[index]->length;
  std::uint64_t time = m_times[index] + steps * m_ticksPerStep[index];
  bool wrapped = false;
  if (length == 0) {
    time = 0;
  } else if (time > length) {
    // Past the end the time wraps into 1 to length, not 0 to length - 1, so the end itself is
    // still shown. With length 100, time 100 stays, 101 becomes 1 and 250 becomes 50.
    time = (time - 1) % length + 1;
    wrapped = true;
  }
  m_times[index] = static_cast<std::uint32_t>(time);
  // Loops are reported only when the blend has settled on this track, so neither track reports
  // during a fade.
  const int listeningState = index == 0 ? kTrack1Only : kTrack2Only;
  if (wrapped && m_listener != nullptr && m_blendState == listeningState) {
    // The listener is dropped when it answers false. This also drops a listener set during the
    // call, so one that starts another animation with a listener has to answer true.
    if (!m_listener->OnTrackLoop(static_cast<std::uint16_t>(index + 1), m_animationNames[index])) m_listener = nullptr;
  }
  return true;
}

HRESULT C3DMesh::FrameMove(IDirect3DDevice8* /*device*/, float elapsed) {
  // A linked mesh does not step its own tracks. It is skinned on each call while the source is
  // animating, using the pose the source reached in its latest step.
  if (m_sharesAnimation && m_source) {
    if (m_source->m_animating) SkinFromSource();
    return S_OK;
  }
  if (!m_animating) return S_OK;
  UpdateBlend(elapsed);
  m_timeToNextStep = 1.0f;
  bool stepped = false;
  for (int i = 0; i < 2; ++i) {
    // A track with weight 0 is not stepped, so its time stands still. Both tracks are tried even
    // when the first has stepped.
    if (m_animations[i] != nullptr && m_weights[i] > 0.0f && StepTrack(i, elapsed)) stepped = true;
  }
  if (!stepped) return S_OK;
  bool active[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    active[i] = m_animations[i] != nullptr && m_weights[i] > 0.0f && m_trees[i];
    if (!active[i]) continue;
    // When either track steps, both active trees are posed again, because the blend below reads
    // the matrices of both.
    AnimateBone(*m_trees[i], m_times[i]);
    CombineBone(*m_trees[i], nullptr);
  }
  if (!active[0] && !active[1]) return S_OK;
  BuildSkinTable();
  // Both trees come from the same frames; only a model without frames has no match, and then
  // no bone moves any vertex.
  if (!m_treesMatch) {
    ClearWorking();
    ComputeBounds();
    return S_OK;
  }
  // Skinning is linear in the bone matrices: the two tracks' matrices are blended by the track
  // weights first, and every vertex is skinned once.
  for (std::size_t k = 0; k < m_slotMatrices.size(); ++k) {
    D3DXMATRIX& blended = m_slotMatrices[k];
    blended = D3DXMATRIX();
    for (int i = 0; i < 2; ++i) {
      if (!active[i]) continue;
      const float scale = TrackScale(m_weights[i]);
      // Slot k means the same frame in both trees, which is what makes adding the two matrices
      // meaningful; BuildSkinTable checks this.
      const D3DXMATRIX& skin = m_slots[i][k]->skin;
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) blended.m[r][c] += skin.m[r][c] * scale;
      }
    }
  }
  SkinByTable(true);
  return S_OK;
}

void C3DMesh::ClearWorking() {
  std::fill(m_positions.begin(), m_positions.end(), D3DXVECTOR3(0, 0, 0));
  std::fill(m_normals.begin(), m_normals.end(), D3DXVECTOR3(0, 0, 0));
}

// Compares the frame pointers and child counts in order, not the names. Equal shapes give the same
// depth-first numbering in both trees.
bool C3DMesh::SameShape(const C3DBone& a, const C3DBone& b) {
  if (a.frame != b.frame || a.children.size() != b.children.size()) return false;
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!SameShape(*a.children[i], *b.children[i])) return false;
  }
  return true;
}

// Turns the weights stored per bone into a list per vertex, so that skinning passes over the
// vertices once. The entries of vertex v run from m_skinBegin[v] up to, but not including,
// m_skinBegin[v + 1]. The table stays until SetModel or PruneBones marks it stale, and a mismatch
// of the trees is remembered in the same way.
void C3DMesh::BuildSkinTable() {
  if (m_skinTableReady) return;
  m_skinTableReady = true;
  std::function<void(C3DBone&, std::vector<C3DBone*>&)> collect = [&](C3DBone& bone, std::vector<C3DBone*>& into) {
    into.push_back(&bone);
    for (const auto& child : bone.children) collect(*child, into);
  };
  for (int i = 0; i < 2; ++i) {
    m_slots[i].clear();
    if (m_trees[i]) collect(*m_trees[i], m_slots[i]);
  }
  m_treesMatch = m_trees[0] && m_trees[1] && SameShape(*m_trees[0], *m_trees[1]);
  m_slotMatrices.assign(m_slots[0].size(), D3DXMATRIX());
  const std::size_t vertexCount = m_positions.size();
  m_skinBegin.assign(vertexCount + 1, 0);
  m_skinSlot.clear();
  m_skinWeight.clear();
  if (!m_treesMatch) return;
  auto each = [&](auto&& use) {
    for (std::size_t k = 0; k < m_slots[0].size(); ++k) {
      const RAW3D::CFrame* frame = m_slots[0][k]->frame;
      if (frame == nullptr) continue;
      // The shorter list counts, so an index without a weight, or the reverse, is never read.
      const std::size_t count = std::min(frame->vertexIndices.size(), frame->weights.size());
      for (std::size_t i = 0; i < count; ++i) {
        // Indices past the vertices (weights addressed to another mesh) are not skinned.
        if (frame->vertexIndices[i] < vertexCount) use(frame->vertexIndices[i], static_cast<std::uint32_t>(k), frame->weights[i]);
      }
    }
  };
  // Each count goes one place up, so the running sum turns counts into start positions. Vertices
  // with 2, 0 and 1 weights give 0, 2, 0, 1 and then 0, 2, 2, 3: vertex 1 has an empty range and
  // vertex 2 starts at entry 2.
  each([&](std::uint32_t v, std::uint32_t, float) { ++m_skinBegin[v + 1]; });
  for (std::size_t v = 0; v < vertexCount; ++v) m_skinBegin[v + 1] += m_skinBegin[v];
  m_skinSlot.resize(m_skinBegin[vertexCount]);
  m_skinWeight.resize(m_skinBegin[vertexCount]);
  // A separate copy of the starts moves on as entries are written, leaving m_skinBegin intact.
  // This pass must visit the same weights as the counting pass, or entries would land in another
  // vertex's range.
  std::vector<std::uint32_t> next(m_skinBegin.begin(), m_skinBegin.end() - 1);
  each([&](std::uint32_t v, std::uint32_t slot, float weight) {
    m_skinSlot[next[v]] = slot;
    m_skinWeight[next[v]++] = weight;
  });
}

namespace {

// Four floats in one register: a matrix row at a time.
typedef float Row4 __attribute__((vector_size(16)));

inline Row4 LoadRow(const float* row) {
  Row4 r;
  // Copied rather than read through a cast pointer, so the matrix need not have the 16-byte
  // alignment of the register type.
  std::memcpy(&r, row, sizeof r);
  return r;
}

}  // namespace

// Needs m_slotMatrices filled for the current pose and a mesh position for each working vertex.
// The weights are used as stored, without being scaled to a sum of 1; a vertex without any weight
// gets a zero matrix and lands on the origin.
void C3DMesh::SkinByTable(bool bounds) {
  const RAW3D::CMesh& mesh = *m_meshBuffers;
  const std::size_t vertexCount = m_positions.size();
  const bool hasNormals = mesh.normals.size() >= vertexCount;
  const D3DXMATRIX* matrices = m_slotMatrices.data();
  const std::uint32_t* begin = m_skinBegin.data();
  const std::uint32_t* slots = m_skinSlot.data();
  const float* weights = m_skinWeight.data();
  D3DXVECTOR3 low(0, 0, 0), high(0, 0, 0);
  for (std::size_t v = 0; v < vertexCount; ++v) {
    // The vertex's matrix: its bones' matrices by their weights.
    Row4 r0 = {0, 0, 0, 0}, r1 = r0, r2 = r0, r3 = r0;
    for (std::uint32_t i = begin[v]; i < begin[v + 1]; ++i) {
      const D3DXMATRIX& bone = matrices[slots[i]];
      const float w = weights[i];
      r0 += LoadRow(bone.m[0]) * w;
      r1 += LoadRow(bone.m[1]) * w;
      r2 += LoadRow(bone.m[2]) * w;
      r3 += LoadRow(bone.m[3]) * w;
    }
    const CVector3& p = mesh.positions[v];
    // The position counts as having a fourth component of 1, hence r3 is added whole. Two
    // unrotated bones that move x by 2 and by 4, each with weight 0.5, take x = 1 to 4. The normal
    // below leaves r3 out, as a direction does not move.
    const Row4 position = r0 * p.x + r1 * p.y + r2 * p.z + r3;
    D3DXVECTOR3& out = m_positions[v];
    out.x = position[0], out.y = position[1], out.z = position[2];
    if (hasNormals) {
      const CVector3& n = mesh.normals[v];
      const Row4 normal = r0 * n.x + r1 * n.y + r2 * n.z;
      m_normals[v] = D3DXVECTOR3(normal[0], normal[1], normal[2]);
    } else {
      m_normals[v] = D3DXVECTOR3(0, 0, 0);
    }
    if (!bounds) continue;
    // The first vertex starts the box; starting from the zeros above would always include the
    // origin.
    if (v == 0) low = high = out;
    low.x = out.x < low.x ? out.x : low.x;
    low.y = out.y < low.y ? out.y : low.y;
    low.z = out.z < low.z ? out.z : low.z;
    high.x = out.x > high.x ? out.x : high.x;
    high.y = out.y > high.y ? out.y : high.y;
    high.z = out.z > high.z ? out.z : high.z;
  }
  if (bounds && vertexCount != 0) {
    m_boundsMin = low;
    m_boundsMax = high;
    m_boundsCentre = low + (high - low) / 2.0f;
  }
}

// Uses the source's track weights and bone poses but this mesh's own offset matrices and vertex
// weights, so a differently shaped mesh can follow the same skeleton. When both source weights are
// 0 the last skinned vertices stay. The bounds are not updated here.
void C3DMesh::SkinFromSource() {
  if (!m_meshBuffers) return;
  BuildSkinTable();
  if (m_treesMatch) {
    bool any = false;
    std::fill(m_slotMatrices.begin(), m_slotMatrices.end(), D3DXMATRIX());
    for (int i = 0; i < 2; ++i) {
      const float weight = m_source->m_weights[i];
      if (!(weight > 0.0f)) continue;
      any = true;
      const float scale = TrackScale(weight);
      for (std::size_t k = 0; k < m_slotMatrices.size(); ++k) {
        const C3DBone& bone = *m_slots[i][k];
        // A bone without a link adds nothing to its slot matrix, so vertices weighted to it lose
        // that share.
        if (!bone.linked || bone.frame == nullptr) continue;
        D3DXMATRIX skin;
        Multiply(skin, bone.frame->offsetMatrix, bone.linked->combined);
        for (int r = 0; r < 4; ++r) {
          for (int c = 0; c < 4; ++c) m_slotMatrices[k].m[r][c] += skin.m[r][c] * scale;
        }
      }
    }
    if (any) SkinByTable(false);
    return;
  }
  if (m_source->m_weights[0] > 0.0f || m_source->m_weights[1] > 0.0f) ClearWorking();
}

// Puts the mesh's unskinned vertices into the working arrays. The source here is the mesh's own
// data, not m_source. With fewer normals than vertices the working normals stay as they were.
void C3DMesh::CopySourceVertices() {
  if (!m_meshBuffers) return;
  const RAW3D::CMesh& mesh = *m_meshBuffers;
  const bool hasNormals = mesh.normals.size() >= m_positions.size();
  for (std::size_t v = 0; v < m_positions.size(); ++v) {
    const CVector3 p = v < mesh.positions.size() ? mesh.positions[v] : CVector3{};
    m_positions[v] = D3DXVECTOR3(p.x, p.y, p.z);
    if (hasNormals) m_normals[v] = D3DXVECTOR3(mesh.normals[v].x, mesh.normals[v].y, mesh.normals[v].z);
  }
  ComputeBounds();
}

// An empty mesh keeps its previous bounds. The centre is the middle of the box: -2 to 6 on an axis
// gives 2.
void C3DMesh::ComputeBounds() {
  if (m_positions.empty()) return;
  D3DXVECTOR3 low = m_positions.front(), high = low;
  for (const D3DXVECTOR3& p : m_positions) {
    low.x = p.x < low.x ? p.x : low.x;
    low.y = p.y < low.y ? p.y : low.y;
    low.z = p.z < low.z ? p.z : low.z;
    high.x = p.x > high.x ? p.x : high.x;
    high.y = p.y > high.y ? p.y : high.y;
    high.z = p.z > high.z ? p.z : high.z;
  }
  m_boundsMin = low;
  m_boundsMax = high;
  m_boundsCentre = low + (high - low) / 2.0f;
}

// ---- drawing ----

bool C3DMesh::IsDrawable() const {
  if ((m_flags & C3DEntity::kVisible) == 0 || (m_meshFlags & kFlagHidden) != 0) return false;
  // A linked mesh is shown only if its source is drawable too. The test follows a chain of
  // sources, so links must not form a circle.
  if (m_sharesAnimation && m_source) return m_source->IsDrawable();
  return true;
}

// The squared distance sorts the same as the true one and saves the root; an offset of 3, 4, 0
// from the eye gives 25. A mesh that is not drawn answers 0 and so sorts with the nearest.
float C3DMesh::GetSortDistance() {
  if (!IsDrawable() || !m_meshBuffers) return 0.0f;
  const D3DXVECTOR3 d = GetViewGlobals().eye - m_position;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The alpha is stored inverted because Render subtracts it from the texture's alpha. If the limits
// allow it, opacity 0.5 becomes 127 and is stored as 128, giving 0x80FFFFFF; a solid texel of 255
// then ends at 127. White leaves the texture's colours unchanged.
D3DCOLOR C3DMesh::GetVertexColor() const {
  const C3DMesh& from = m_sharesAnimation && m_source ? *m_source : *this;
  float a = from.m_opacity * 255.0f;
  // NaN is the one value unequal to itself; it is turned into 0 before the limits and the
  // conversion. The upper limit is applied after the lower one and wins if they cross.
  if (!(a == a)) a = 0.0f;
  a = std::max(a, static_cast<float>(from.m_minAlpha));
  a = std::min(a, static_cast<float>(from.m_maxAlpha));
  a = std::clamp(a, 0.0f, 255.0f);
  const DWORD alpha = static_cast<DWORD>(a);
  return ((255u - alpha) << 24) + 0xFFFFFFu;
}

HRESULT C3DMesh::Render(IDirect3DDevice8* device) {
  // Having nothing to draw counts as success, since the render queue stops the whole pass on a
  // failure.
  if (!IsDrawable() || !m_meshBuffers || device == nullptr) return S_OK;
  const bool fromSource = m_sharesAnimation && m_source;
  if (fromSource) {
    // The source's matrices are brought up to date here, so this mesh may be drawn before its
    // source.
    m_source->UpdateMatrices();
    device->SetTransform(D3DTS_WORLD, &m_source->m_world);
  } else {
    UpdateMatrices();
    device->SetTransform(D3DTS_WORLD, &m_world);
  }
  if (m_meshBuffers->vertexCount == 0) return S_OK;

  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // With reference 1 and greater-or-equal, pixels whose final alpha is 0 are dropped and write
  // neither colour nor depth.
  device->SetRenderState(D3DRS_ALPHAREF, 1);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  if (m_meshFlags & kFlagDepth) {
    device->SetRenderState(D3DRS_ZBIAS, 0);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  } else {
    // Without the depth flag nothing is tested or written in the depth buffer, so the draw order
    // alone decides what covers what.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  }
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  device->SetRenderState(D3DRS_FILLMODE, (m_meshFlags & kFlagWireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

  if (m_usesSourceMaterials && !m_source) return E_FAIL;
  const auto& materials = m_usesSourceMaterials ? m_source->m_materials : m_materials;
  const D3DCOLOR color = GetVertexColor();
  auto group = m_meshBuffers->materialGroups.begin();
  // Both sides advance together even when an entry is skipped, which keeps each material with its
  // own group. Surplus groups or materials are not drawn, nor is a group whose material has no
  // texture.
  for (std::size_t i = 0; i < materials.size() && group != m_meshBuffers->materialGroups.end(); ++i, ++group) {
    C3DMaterial* material = materials[i].get();
    if (material == nullptr) continue;
    device->SetMaterial(&material->GetMaterial());
    if (material->GetTexture() == nullptr) continue;
    device->SetTexture(0, material->GetTexture());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Texture alpha minus vertex alpha, the counterpart of the inverted value from GetVertexColor.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SUBTRACT);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTexture(1, nullptr);
    material->ApplyFilters(device, 0);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    if (FAILED(DrawFaces(device, *group, color))) return E_FAIL;
  }
  return S_OK;
}

// Writes the faces out as separate triangles, three vertices each, into a buffer made for this one
// draw; 10 faces need 30 vertices.
HRESULT C3DMesh::DrawFaces(IDirect3DDevice8* device, const RAW3D::CMaterialGroup& group, D3DCOLOR color) {
  if (group.faces.empty()) return S_OK;
  const UINT vertices = static_cast<UINT>(group.faces.size() * 3);
  IDirect3DVertexBuffer8* buffer = nullptr;
  if (FAILED(device->CreateVertexBuffer(vertices * kVertexSize, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kVertexFormat,
                                        D3DPOOL_DEFAULT, &buffer)) ||
      buffer == nullptr) {
    return E_FAIL;
  }
  BYTE* data = nullptr;
  if (FAILED(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || data == nullptr) {
    buffer->Release();
    return E_FAIL;
  }
  const RAW3D::CMesh& mesh = *m_meshBuffers;
  const std::size_t vertexCount = m_positions.size();
  for (const RAW3D::CFaceIndices& face : group.faces) {
    for (std::uint16_t v : face.index) {
      // Nine floats of 4 bytes: position in 0 to 2, normal in 3 to 5, colour in 6, texture
      // coordinates in 7 and 8. The order has to agree with kVertexFormat, and kVertexSize must
      // not exceed these 36 bytes. An index past the vertices leaves zeros but still writes a
      // record, so the buffer is filled completely.
      float record[9] = {};
      if (v < vertexCount) {
        record[0] = m_positions[v].x, record[1] = m_positions[v].y, record[2] = m_positions[v].z;
        record[3] = m_normals[v].x, record[4] = m_normals[v].y, record[5] = m_normals[v].z;
        if (v < mesh.uvs.size()) record[7] = mesh.uvs[v].u, record[8] = mesh.uvs[v].v;
      }
      // The colour's bits are copied unchanged; an assignment would convert the number to a float.
      std::memcpy(&record[6], &color, 4);
      std::memcpy(data, record, kVertexSize);
      data += kVertexSize;
    }
  }
  buffer->Unlock();
  device->SetVertexShader(kVertexFormat);
  device->SetStreamSource(0, buffer, kVertexSize);
  const HRESULT drawn = device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(group.faces.size()));
  // The device holds its own reference to a bound buffer, so it is unbound first and the release
  // below can free it, whether the draw succeeded or not.
  device->SetStreamSource(0, nullptr, 0);
  buffer->Release();
  return FAILED(drawn) ? E_FAIL : S_OK;
}
