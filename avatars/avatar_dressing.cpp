// Dressing: the appearance record and the avatar definition become the base mesh with its
// composite skin, the item meshes bound to its skeleton and the tinted part textures.
#include <algorithm>
#include <cstring>
#include <string>

#include "avatars/avatar.h"
#include "avatars/avatar_data_manager.h"
#include "avatars/avatar_hooks.h"
#include "avatars/avatar_manager.h"
#include "city/world.h"
#include "engine/material.h"
#include "engine/raw3d_model.h"
#include "engine/skinned_mesh.h"
#include "ifd/items.h"
#include "ifd/params.h"
#include "net/vek_resource.h"

namespace {

using AVD::CAVItem;
using AVD::CBaseMesh;
using AVD::CMesh;
using AVD::CTexture;

// Fetched afresh on each call rather than kept in a static, so these helpers hold no device
// pointer between calls.
IDirect3DDevice8* WorldDevice() { return C3DWorld::GetInstance()->GetDevice(); }

// The manager id is registered before the lookup, so callers need no set-up step of their own.
// CreateMaterial still copes with a null result.
C3DMaterialManager* AvatarMaterials() {
  C3DMaterialManagerMap& managers = C3DWorld::GetInstance()->GetMaterialManagers();
  managers.AddManager(kAvatarMaterialManagerId);
  return managers.GetManager(kAvatarMaterialManagerId);
}

// Both accepted formats take four bytes a pixel, which the pixel loops below rely on when they
// step by 4.
bool Is32Bit(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }

// Level 0 of a material's texture, locked for the scope; rows of 4-byte B, G, R, A pixels.
class LockedPixels {
public:
  // Each early return leaves m_ok false, so a missing material, an odd format or a failed lock
  // looks the same to callers. They must test ok() before using Row or the sizes.
  explicit LockedPixels(const boost::shared_ptr<C3DMaterial>& material, bool readOnly = false) {
    if (!material || material->GetTexture() == nullptr) return;
    m_texture = material->GetTexture();
    if (FAILED(m_texture->GetLevelDesc(0, &m_desc)) || !Is32Bit(m_desc.Format)) return;
    if (FAILED(m_texture->LockRect(0, &m_locked, nullptr, readOnly ? D3DLOCK_READONLY : 0)) || m_locked.pBits == nullptr)
      return;
    m_ok = true;
  }
  // Unlocks only what the constructor managed to lock. Callers put the object in a narrow scope
  // where the texture is needed again straight afterwards.
  ~LockedPixels() {
    if (m_ok) m_texture->UnlockRect(0);
  }
  // A copy would unlock the same texture a second time.
  LockedPixels(const LockedPixels&) = delete;
  LockedPixels& operator=(const LockedPixels&) = delete;

  bool ok() const { return m_ok; }
  UINT width() const { return m_desc.Width; }
  UINT height() const { return m_desc.Height; }
  // Rows are found through Pitch, the byte distance between rows, because it may be larger than
  // width × 4. Stepping straight from one row into the next could land in padding.
  BYTE* Row(UINT y) const { return static_cast<BYTE*>(m_locked.pBits) + static_cast<std::size_t>(y) * m_locked.Pitch; }

private:
  // A plain pointer taken from the material, so the material must outlive the lock.
  IDirect3DTexture8* m_texture = nullptr;
  D3DSURFACE_DESC m_desc{};
  D3DLOCKED_RECT m_locked{};
  bool m_ok = false;
};

// Each channel: min(255, ((255 − a) × old) >> 8 + (layer × a) >> 8); the composite's alpha stays.
void BlendOnto(const boost::shared_ptr<C3DMaterial>& composite, const boost::shared_ptr<C3DMaterial>& layer) {
  // Blending a material onto itself would need two locks on one texture level at the same time.
  if (!composite || !layer || composite == layer) return;
  LockedPixels to(composite);
  LockedPixels from(layer, true);
  // Nothing is scaled: a layer whose size differs from the composite's is left out whole.
  if (!to.ok() || !from.ok() || to.width() != from.width() || to.height() != from.height()) return;
  for (UINT y = 0; y < to.height(); ++y) {
    BYTE* out = to.Row(y);
    const BYTE* in = from.Row(y);
    for (UINT x = 0; x < to.width(); ++x, out += 4, in += 4) {
      const unsigned a = in[3];
      // Skipping is more than a shortcut. With a = 0 the formula would still darken the pixel, as
      // 200 becomes (255 × 200) >> 8 = 199.
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        // With a = 128, old 100 and layer 200, this gives (127 × 100) >> 8 = 49 plus (200 × 128)
        // >> 8 = 100, so 149. Shifting by 8 divides by 256, not 255, so an opaque 255 lands as
        // 254.
        const unsigned value = (((255u - a) * out[c]) >> 8) + ((in[c] * a) >> 8);
        out[c] = static_cast<BYTE>(std::min(255u, value));
      }
    }
  }
}

// Filled by LookUp and meant to be read only when that returned true: a failed base mesh lookup
// can leave avatar already set.
struct Dressing {
  boost::shared_ptr<AVD::CAvatar> avatar;
  boost::shared_ptr<CBaseMesh> baseMesh;
};

// The avatar's definition and base mesh; false when the record or either lookup is missing.
bool LookUp(const boost::shared_ptr<CAvatarChoiceData>& choice, Dressing& out) {
  // Avatar id 0 counts as no choice made.
  if (!choice || choice->GetAvatarId() == 0) return false;
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  if (!registry || !registry->GetAvatar(choice->GetAvatarId(), out.avatar)) return false;
  return out.avatar->GetBaseMesh(choice->GetBaseMeshId(), out.baseMesh);
}

// The number is an item's SortOrder, the key that ties a chosen part to its item in the base mesh
// definition. The result is never null, and a new part joins the choice at once.
boost::shared_ptr<CAvatarItemData> FindOrAddPart(CAvatarChoiceData& choice, int number) {
  boost::shared_ptr<CAvatarItemData> part = choice.FindPart(number);
  if (!part) {
    part.reset(new CAvatarItemData);
    part->SetPartNumber(number);
    choice.AddPart(part);
  }
  return part;
}

CVekResource* TextureResource(const CTexture& texture) {
  return C3DAvatarManager::GetInstance()->GetResource(GetAvatarTextureType(), texture.ResourceId);
}

}  // namespace

// ---- CAvatarItemData: resources and drawing ----

void CAvatarItemData::SetTextureResource(CVekResource* resource) {
  // The change flag is cleared even for a null resource, so the flag alone does not cause another
  // request. IsTextureReady then decides whether the texture is fetched again.
  m_textureResource = resource;
  m_textureChanged = false;
}

void CAvatarItemData::SetMeshResource(CVekResource* resource) {
  m_meshResource = resource;
  m_meshChanged = false;
  // Marks the part for BuildItemMeshes, which does the real work later. The flag falls again in
  // SetItemMesh, once a mesh has actually been built.
  m_meshToBuild = true;
}

bool CAvatarItemData::IsTextureReady() const {
  // Until the plain material exists, having the resource is enough. Afterwards the material must
  // hold a real texture, so a failed load reads as not ready and ApplyAppearance tries again.
  const bool plain = m_plainMaterial ? m_plainMaterial->GetTexture() != nullptr : m_textureResource != nullptr;
  const bool coloured = !m_colouredMaterial || m_colouredMaterial->GetTexture() != nullptr;
  return plain && coloured;
}

// Returns the id under which the manager shares the material, or 0 without a manager. The material
// in out is usable either way, and it carries the id so that it can be removed from the manager
// later.
std::uint32_t CAvatarItemData::CreateMaterial(IDirect3DDevice8* device, boost::shared_ptr<C3DMaterial>& out) {
  out.reset(new C3DMaterial);
  out->SetFiltersFromCaps(device);
  C3DMaterialManager* manager = AvatarMaterials();
  const std::uint32_t id = manager != nullptr ? manager->AddShared(out) : 0;
  out->SetResourceId(id);
  return id;
}

bool CAvatarItemData::LoadTexture(IDirect3DDevice8* device) {
  // The plain material has to be created first, since this only fills it. An absent or empty
  // resource fails before the loader sees it.
  if (!m_plainMaterial || m_textureResource == nullptr || !m_textureResource->data.IsPresent() ||
      m_textureResource->data.length <= 0)
    return false;
  C3DMemoryImage image;
  // The image only points into the resource's buffer, so the resource must stay alive during the
  // load.
  image.data = m_textureResource->data.data.get();
  image.size = static_cast<std::uint32_t>(m_textureResource->data.length);
  if (FAILED(m_plainMaterial->LoadFromMemory(device, image, false, D3DX_DEFAULT))) return false;
  // Tinting needs a format LockedPixels accepts and a real alpha byte, whatever format the source
  // image had.
  return SUCCEEDED(m_plainMaterial->ConvertFormat(device, D3DFMT_A8R8G8B8));
}

// Loads the plain texture only when it first creates the plain material. A new texture resource
// therefore needs RebuildTextures, not just another call here. The changed result becomes true
// only after the copy into the coloured material succeeded.
void CAvatarItemData::BuildColoredTexture(IDirect3DDevice8* device, bool& changed) {
  changed = false;
  if (!m_plainMaterial) {
    m_plainMaterialId = CreateMaterial(device, m_plainMaterial);
    (void)LoadTexture(device);
  }
  // The first build always goes ahead. Once a coloured material exists, work is done only when
  // m_coloursSet is true.
  if (!m_colouredMaterial) {
    m_colouredMaterialId = CreateMaterial(device, m_colouredMaterial);
  } else if (!m_coloursSet) {
    return;
  }
  // Each tint starts from a fresh copy of the plain texture. Tinting the previous result would
  // multiply the colours again and darken them at every change.
  if (!m_colouredMaterial->CopyFrom(device, m_plainMaterial)) return;
  {
    LockedPixels pixels(m_colouredMaterial);
    if (pixels.ok()) {
      // Components still unset count as 255: they cannot be, once ResolveColours answered.
      const auto c = [](std::int32_t v) { return static_cast<unsigned>(v < 0 ? 255 : v); };
      const unsigned blue = c(m_blue), green = c(m_green), red = c(m_red), alpha = c(m_alpha);
      for (UINT y = 0; y < pixels.height(); ++y) {
        BYTE* p = pixels.Row(y);
        for (UINT x = 0; x < pixels.width(); ++x, p += 4) {
          // Only visible grey pixels, with equal blue, green and red, take the tint. Pixels drawn
          // in a colour of their own keep it, so one texture can mix tintable cloth with fixed
          // details.
          if (p[3] == 0 || p[0] != p[1] || p[1] != p[2]) continue;
          p[0] = static_cast<BYTE>((p[0] * blue) >> 8);
          p[1] = static_cast<BYTE>((p[1] * green) >> 8);
          // A grey of 200 with red 128 becomes (200 × 128) >> 8 = 100. Full strength loses a
          // little too: 200 with 255 gives 199.
          p[2] = static_cast<BYTE>((p[2] * red) >> 8);
          p[3] = static_cast<BYTE>((p[3] * alpha) >> 8);
        }
      }
    }
  }
  changed = true;
}

void CAvatarItemData::RebuildTextures(IDirect3DDevice8* device) {
  // Both resource pointers are saved across ReleaseResources and put back, because the rebuild
  // loads from the same texture resource.
  CVekResource* texture = m_textureResource;
  CVekResource* mesh = m_meshResource;
  ReleaseResources();
  m_textureResource = texture;
  m_meshResource = mesh;
  // Keeps BuildColoredTexture from returning early. Its changed result is not needed here, since
  // ApplyAppearance has already asked for a new composite when it takes this path.
  m_coloursSet = true;
  bool changed = false;
  BuildColoredTexture(device, changed);
}

void CAvatarItemData::SetItemMesh(const boost::shared_ptr<C3DMesh>& mesh, const boost::shared_ptr<RAW3D::CModel3D>& model,
                                  std::uint32_t key) {
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  // The old entry is found by its old key, so it must go before m_itemMeshKey is overwritten
  // below.
  if (m_itemMeshListId != 0) (void)queue.RemoveItem(m_itemMeshListId, m_itemMeshKey);
  m_itemMesh = mesh;
  m_itemModel = model;
  m_meshToBuild = false;
  m_itemMeshKey = key;
  // The id is kept so that the next SetItemMesh can take this entry out of the queue.
  m_itemMeshListId = queue.AddItem(mesh, key);
  (void)queue.SetLayerFrameMove(key, true);
}

void CAvatarItemData::AttachItemMesh(const boost::shared_ptr<C3DMesh>& parent, bool shareAnimation) {
  if (!m_itemMesh) return;
  // Parent and sharing mode are remembered for ApplyOwnTexture, which has to attach again after
  // rebinding the mesh.
  m_parentMesh = parent;
  m_sharesParentAnimation = shareAnimation;
  // The last argument depends on m_ownTexture, so that flag must be right before attaching.
  // ApplyAppearance sets it ahead of BuildItemMeshes for this reason.
  m_itemMesh->SetAnimationSource(parent, shareAnimation, m_ownTexture ? 0 : 1);
  if (shareAnimation) {
    m_itemMesh->PruneBones();
  } else {
    // An item that does not move with the body keeps its model's own pose.
    m_itemMesh->CopySourceVertices();
  }
}

void CAvatarItemData::ApplyOwnTexture(IDirect3DDevice8* device) {
  // Does nothing until both mesh and model exist, so ComposeSkin can call it for a part whose mesh
  // has not been built.
  if (!m_ownTexture || !m_itemMesh || !m_itemModel) return;
  // The engine mesh takes its material when it is bound to its model, so it is bound again.
  m_itemMesh->ReleaseAnimationSource();
  m_itemMesh->SetModel(device, m_itemModel, m_colouredMaterial, nullptr, nullptr, 1, nullptr);
  // The parent is held weakly. If the base mesh is gone, the item keeps its new material and stays
  // unattached.
  if (const boost::shared_ptr<C3DMesh> parent = m_parentMesh.lock()) AttachItemMesh(parent, m_sharesParentAnimation);
}

void CAvatarItemData::SetMeshPosition(const D3DXVECTOR3& position) {
  if (!m_itemMesh) return;
  m_itemMesh->SetPosition(position);
  // The setter is followed by a matrix update in each of these three methods, so the new placement
  // is in force when they return.
  m_itemMesh->UpdateMatrices();
}

void CAvatarItemData::SetMeshRotation(const D3DXVECTOR3& degrees) {
  if (!m_itemMesh) return;
  m_itemMesh->SetRotationDegrees(degrees);
  m_itemMesh->UpdateMatrices();
}

void CAvatarItemData::SetMeshScale(const D3DXVECTOR3& scale) {
  if (!m_itemMesh) return;
  m_itemMesh->SetScale(scale);
  m_itemMesh->UpdateMatrices();
}

// ---- C3DAvatar: the base mesh ----

void C3DAvatar::BindBaseMesh(IDirect3DDevice8* device, const boost::shared_ptr<C3DMaterial>& material) {
  // Needs both m_baseMesh and m_baseModel; SetSkinTexture checks them first. The track is set,
  // weighted and enabled again after the binding, so the body goes on with the first animation
  // name.
  m_baseMesh->SetModel(device, m_baseModel, material, nullptr, nullptr, 1, nullptr);
  (void)m_baseMesh->SetAnimationTrack(m_animationNames[0], 1);
  m_baseMesh->SetTrackWeight(1.0f, 1);
  m_baseMesh->EnableAnimation();
}

// Replaces any earlier base mesh and its two queue entries. Without a model it returns before
// touching them, so the old body stays in place.
bool C3DAvatar::CreateBaseModel(IDirect3DDevice8* device, std::uint32_t layerKey,
                                const boost::shared_ptr<RAW3D::CModel3D>& model,
                                const boost::shared_ptr<C3DMaterial>& skin) {
  if (!model) return false;
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  if (m_listItemId != 0) {
    (void)queue.RemoveItem(m_listItemId, m_layerKey);
    // The ids are zeroed as soon as they are removed, so an entry is not removed twice.
    m_listItemId = 0;
  }
  if (m_pureItemId != 0) {
    (void)queue.RemovePureItem(m_pureItemId);
    m_pureItemId = 0;
  }
  m_baseMesh.reset(new C3DMesh);
  // The engine mesh starts invisible; its owner shows it.
  m_baseMesh->SetDirty(C3DEntity::kVisible);
  // Kept because a later change of skin material binds the same model again.
  m_baseModel = model;
  m_baseMesh->SetModel(device, model, skin, nullptr, nullptr, skin ? 1 : 0, nullptr);
  (void)m_baseMesh->SetAnimationTrack(L"stand_001", 1);
  m_baseMesh->SetTrackWeight(1.0f, 1);
  m_layerKey = layerKey;
  m_listItemId = queue.AddItem(m_baseMesh, layerKey);
  queue.SetLayerOrdered(layerKey, true);
  (void)queue.SetLayerFrameMove(layerKey, false);
  // shared_from_this needs the avatar to be owned by a shared_ptr already, so this method cannot
  // be called from its constructor.
  m_pureItemId = queue.AddPureItem(shared_from_this());
  // The scale starts again from kBuiltScale; one set earlier through SetModelScale does not carry
  // over to the new mesh.
  m_scale = kBuiltScale;
  m_baseMesh->SetUniformScale(m_scale);
  m_baseMesh->UpdateMatrices();
  m_baseMesh->EnableAnimation();
  m_baseMesh->SetMinAlpha(static_cast<std::uint32_t>(m_ghostAlpha));
  m_baseMesh->SetFlags(C3DMesh::kFlagDepth);
  return true;
}

void C3DAvatar::SetSkinTexture(const boost::shared_ptr<C3DMaterial>& material) {
  if (!m_baseMesh || !m_baseModel || !material) return;
  const auto& current = m_baseMesh->GetMaterials();
  // all_of is true for an empty list, so a mesh without materials needs the extra test to get
  // bound at all. When the material is already in place, returning here avoids restarting the
  // animation.
  if (!current.empty() && std::all_of(current.begin(), current.end(), [&](const auto& m) { return m == material; }))
    return;
  // The engine mesh takes its material when it is bound to its model: bind again, keep standing,
  // and bind the item meshes to the new skeletons.
  BindBaseMesh(WorldDevice(), material);
  // Matches BindBaseMesh, which has just started animation name 0.
  m_animation = 0;
  for (const auto& part : m_choice->GetParts()) {
    if (part && part->m_itemMesh) part->AttachItemMesh(m_baseMesh, m_animatedItems);
  }
}

void C3DAvatar::ReleaseSkinMaterial() {
  // Id 0 means the manager never took the material. The instance test matters at shutdown, when
  // the world may be gone before the avatar; the avatar's own reference is dropped in either case.
  if (m_skinMaterial && m_skinMaterial->GetResourceId() != 0 && C3DWorld::HasInstance())
    (void)C3DWorld::GetInstance()->GetMaterialManagers().RemoveMaterial(kAvatarMaterialManagerId,
                                                                       m_skinMaterial->GetResourceId(), 0);
  m_skinMaterial.reset();
}

// ---- C3DAvatar: choosing ----

void C3DAvatar::DressDefaults(const AVD::CLimitManager& limits) {
  // The old parts go first, so a failed lookup below leaves the choice with no parts at all.
  m_choice->ClearParts();
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  boost::shared_ptr<AVD::CAvatar> avatar;
  if (!registry || !registry->GetAvatar(m_choice->GetAvatarId(), avatar)) return;
  boost::shared_ptr<CBaseMesh> baseMesh;
  if (!avatar->GetBaseMesh(m_choice->GetBaseMeshId(), baseMesh)) {
    if (!avatar->GetBaseMeshAt(0, baseMesh)) return;
    // The fallback is written back to the choice, so that LookUp later finds the same base mesh.
    m_choice->SetBaseMeshId(baseMesh->Id);
  }
  for (const auto& item : baseMesh->items) {
    const auto part = FindOrAddPart(*m_choice, item->SortOrder);
    boost::shared_ptr<CMesh> mesh;
    // An item with no allowed mesh still has its part in the choice, but without a mesh or texture
    // from here.
    if (!item->GetFirstAllowedMesh(mesh, limits)) continue;
    part->SetMeshId(mesh->ResourceId);
    part->SetTextureId(mesh->GetFirstAllowedTextureId(limits), false);
    boost::shared_ptr<CTexture> texture;
    item->GetTexture(part->GetMeshId(), part->GetTextureId(), texture);
    if (!texture) continue;
    part->SetOwnTexture(texture->Private == 1);
    // A default of 0 is stored as 1, because ResolveColours reads 0 as no value chosen.
    part->SetColourValue(texture->DefaultColor != 0 ? texture->DefaultColor : 1, false);
    // Assigned directly, not through SetTextureResource, so the part's change flag is not cleared
    // here and ApplyAppearance still sees it.
    part->m_textureResource = TextureResource(*texture);
  }
}

// Unlike DressDefaults, this keeps the parts and their choices where it can, and replaces only
// what the item lacks or the limits rule out.
void C3DAvatar::ApplyLimits(const AVD::CLimitManager& limits) {
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  boost::shared_ptr<AVD::CAvatar> avatar;
  if (!registry || !registry->GetAvatar(m_choice->GetAvatarId(), avatar)) return;
  boost::shared_ptr<CBaseMesh> baseMesh;
  if (!avatar->GetBaseMesh(m_choice->GetBaseMeshId(), baseMesh)) {
    if (!avatar->GetBaseMeshAt(0, baseMesh)) return;
    m_choice->SetBaseMeshId(baseMesh->Id);
  }
  for (const auto& item : baseMesh->items) {
    const auto part = FindOrAddPart(*m_choice, item->SortOrder);
    boost::shared_ptr<CMesh> mesh;
    // A chosen mesh stays if the item has it. Otherwise the first allowed one takes its place, and
    // the texture is then checked against whichever mesh resulted.
    const bool known = part->GetMeshId() != 0 && item->GetMesh(part->GetMeshId(), mesh);
    if (!known) {
      if (!item->GetFirstAllowedMesh(mesh, limits)) continue;
      part->SetMeshId(mesh->ResourceId);
    }
    boost::shared_ptr<CTexture> texture;
    const std::int32_t t = item->GetAllowedTexture(part->GetMeshId(), part->GetTextureId(), texture, limits);
    if (texture) {
      // A different id coming back means another texture was substituted, so the own-texture flag
      // has to follow it. With the same id the part is left untouched.
      if (t != part->GetTextureId()) {
        part->SetTextureId(t, false);
        part->SetOwnTexture(texture->Private == 1);
      }
      continue;
    }
    // No allowed texture was found: the part falls back to texture 1 on the shared skin, with that
    // texture's default colour.
    part->SetTextureId(1, false);
    part->SetOwnTexture(false);
    item->GetTexture(part->GetMeshId(), 1, texture);
    if (!texture) continue;
    part->SetColourValue(texture->DefaultColor != 0 ? texture->DefaultColor : 1, false);
    part->m_textureResource = TextureResource(*texture);
  }
}

void C3DAvatar::RandomAppearance(CString& out) {
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  boost::shared_ptr<AVD::CAvatar> avatar;
  if (!registry || !registry->GetRandomAvatar(avatar)) return;
  m_choice->SetAvatarId(avatar->Id);
  boost::shared_ptr<CBaseMesh> baseMesh;
  if (!avatar->GetRandomBaseMesh(baseMesh)) return;
  m_choice->SetBaseMeshId(baseMesh->Id);
  for (const auto& item : baseMesh->items) {
    const auto part = FindOrAddPart(*m_choice, item->SortOrder);
    boost::shared_ptr<CTexture> texture;
    bool isPrivate = false;
    // The call also fills texture and isPrivate, which the following lines use. The colour is
    // drawn after it because it must come from that texture's palette.
    part->SetTextureId(item->GetRandomTexture(texture, isPrivate), false);
    part->SetOwnTexture(isPrivate);
    if (!texture) continue;
    part->SetColourValue(registry->GetRandomColor(texture->PaletteId), false);
    part->m_textureResource = TextureResource(*texture);
  }
  // Reached only when both an avatar and a base mesh were picked; otherwise out keeps its old
  // content.
  m_choice->WriteAppearanceText(out);
}

// Brings the colour value and the four components into step, whichever side is known. True means
// the part is ready for tinting.
bool C3DAvatar::ResolveColours(const boost::shared_ptr<CAvatarItemData>& part,
                               const boost::shared_ptr<AVD::CTexture>& texture) {
  if (!part || !texture) return false;
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  if (!registry) return false;
  if (part->HasAllColours()) {
    // Explicit components win over the palette. Only a missing value is filled in, with the
    // nearest palette colour, and the components themselves stay as given.
    if (part->GetColourValue() == 0) {
      part->SetColourValue(registry->GetNearestColor(texture->PaletteId, part->GetRed(), part->GetGreen(),
                                                     part->GetBlue(), part->GetAlpha()),
                           true);
    }
    return true;
  }
  boost::shared_ptr<AVD::CAVColor> colour;
  if (!registry->GetColor(texture->PaletteId, part->GetColourValue(), colour)) {
    int palette = texture->PaletteId;
    int value = registry->GetDefaultColor(palette);
    // An unknown value falls back in steps: the default of the texture's palette, then the default
    // of the first palette. It fails when there is no palette or the default cannot be found
    // either.
    if (value == 0) {
      palette = registry->GetFirstPaletteId();
      if (palette == 0) return false;
      value = registry->GetDefaultColor(palette);
    }
    if (!registry->GetColor(palette, value, colour)) return false;
  }
  // The SortOrder of the colour found is stored too, so after a fallback the part names the colour
  // it really shows.
  part->SetColours(colour->Red, colour->Green, colour->Blue, colour->Alpha, colour->SortOrder);
  return true;
}

// ---- C3DAvatar: dressing ----

void C3DAvatar::ApplyAppearance(bool updateInterface, IFD::CInterfaceMgr* interfaceMgr,
                                const AVD::CLimitManager& limits) {
  Dressing dressing;
  if (!LookUp(m_choice, dressing)) return;
  IDirect3DDevice8* device = WorldDevice();
  C3DAvatarManager* manager = C3DAvatarManager::GetInstance();
  // Gathered over the loop so that meshes, skin and interface are each refreshed at most once
  // afterwards. Once texturesReloaded is set, the parts that follow are rebuilt in full as well.
  bool meshesChanged = false, recompose = false, interfaceChanged = false, texturesReloaded = false;
  for (const auto& item : dressing.baseMesh->items) {
    const boost::shared_ptr<CAvatarItemData> part = m_choice->FindPart(item->SortOrder);
    if (!part) continue;
    bool meshLoaded = false;
    if (part->IsMeshChanged()) {
      meshesChanged = true;
      // Mesh id 0 gives a null resource, which BuildItemMeshes passes over.
      part->SetMeshResource(part->GetMeshId() != 0 ? manager->GetResource(GetAvatarMeshType(), part->GetMeshId())
                                                   : nullptr);
      meshLoaded = true;
    }
    boost::shared_ptr<CTexture> texture;
    item->GetTexture(part->GetMeshId(), part->GetTextureId(), texture);
    bool reload = part->IsTextureChanged();
    if (!texture) {
      // An unknown texture id falls back to the item's first texture and forces a reload, since
      // the part's current pixels may belong to another texture.
      item->GetFirstTexture(0, texture);
      reload = true;
      if (!texture) continue;
    }
    bool counter = false;
    if (!part->IsTextureReady() || reload) {
      recompose = true;
      part->SetTextureResource(manager->GetResource(GetAvatarTextureType(), texture->ResourceId));
      part->SetOwnTexture(texture->Private == 1);
      texturesReloaded = true;
      if (updateInterface) RebuildColorControls(item, part, texture->Id, interfaceMgr);
      interfaceChanged = true;
      counter = true;
    } else if (meshLoaded) {
      counter = true;
    }
    if (counter && updateInterface) UpdateStyleCounter(item, part, limits);
    if (ResolveColours(part, texture)) {
      // After a reload the plain material still holds the old image, so everything is rebuilt.
      // Otherwise a new tint is enough, and the skin is composed again only if that tint was
      // really made.
      if (texturesReloaded) {
        part->RebuildTextures(device);
      } else {
        bool changed = false;
        part->BuildColoredTexture(device, changed);
        if (changed) recompose = true;
      }
    }
  }
  // Meshes come before the skin: ComposeSkin gives own textures to the item meshes and may bind
  // them to the body again, so they should exist by then.
  if (meshesChanged) BuildItemMeshes();
  if (recompose) ComposeSkin();
  avatars::InterfaceHost* host = avatars::GetInterfaceHost();
  if (interfaceChanged && updateInterface && host != nullptr) host->DoUpdateByType(kAvatarCreateInterface);
  m_choice->WriteAppearanceText(m_appearanceText);
}

void C3DAvatar::BuildItemMeshes() {
  if (!m_baseMesh) return;
  IDirect3DDevice8* device = WorldDevice();
  for (const auto& part : m_choice->GetParts()) {
    if (!part || !part->IsMeshToBuild() || part->m_meshResource == nullptr) continue;
    const CVekResource& resource = *part->m_meshResource;
    boost::shared_ptr<RAW3D::CModel3D> model(new RAW3D::CModel3D);
    // A failed load leaves the part marked for building, so the next call tries it again.
    if (!resource.data.IsPresent() || resource.data.length <= 0 ||
        !model->Load(resource.data.data.get(), static_cast<std::uint32_t>(resource.data.length)))
      continue;
    boost::shared_ptr<C3DMesh> mesh(new C3DMesh);
    mesh->SetDirty(C3DEntity::kVisible);
    // No materials of its own: it draws with the base mesh's skin or, with an own texture, the
    // part's coloured material.
    const CString noMaterial;
    mesh->SetModel(device, model, nullptr, &noMaterial, nullptr, 1, nullptr);
    // Item meshes go one layer key above the body: with a body key of 5 they use 6. The mesh must
    // be stored here before AttachItemMesh and ApplyOwnTexture can work on it.
    part->SetItemMesh(mesh, model, m_layerKey + 1);
    part->AttachItemMesh(m_baseMesh, m_animatedItems);
    if (part->IsOwnTexture()) part->ApplyOwnTexture(device);
    mesh->SetFlags(C3DMesh::kFlagDepth);
  }
}

void C3DAvatar::ComposeSkin() {
  if (!m_compositeMaterial) return;
  {
    // The inner scope ends the lock before BlendOnto locks the same texture for the first layer.
    LockedPixels pixels(m_compositeMaterial);
    if (pixels.ok()) {
      for (UINT y = 0; y < pixels.height(); ++y) {
        BYTE* p = pixels.Row(y);
        // Clears to opaque black. Alpha has to be set here because BlendOnto does not write it.
        for (UINT x = 0; x < pixels.width(); ++x, p += 4) p[0] = p[1] = p[2] = 0, p[3] = 255;
      }
    }
  }
  Dressing dressing;
  if (LookUp(m_choice, dressing)) {
    IDirect3DDevice8* device = WorldDevice();
    const int partCount = static_cast<int>(m_choice->GetParts().size());
    // Layers run upwards from 1, so a higher one covers those below it. Three parts mean layers 1,
    // 2 and 3; a number without an item is skipped, and layer numbers above the part count are not
    // visited.
    for (int layer = 1; layer <= partCount; ++layer) {
      boost::shared_ptr<CAVItem> item;
      if (!dressing.baseMesh->GetItemWithLayer(layer, item)) continue;
      const boost::shared_ptr<CAvatarItemData> part = m_choice->FindPart(item->SortOrder);
      if (!part) continue;
      if (part->IsOwnTexture()) {
        part->ApplyOwnTexture(device);
      } else {
        BlendOnto(m_compositeMaterial, part->GetColoredMaterial());
      }
    }
  }
  // Blended last, so it lies over the clothing layers wherever it is not transparent.
  if (m_skinMaterial) BlendOnto(m_compositeMaterial, m_skinMaterial);
  // When the composite is already bound this returns early, as its pixels were changed in place.
  SetSkinTexture(m_compositeMaterial);
}

int C3DAvatar::GetTexturePaletteId(int part, int textureId) const {
  Dressing dressing;
  boost::shared_ptr<CAVItem> item;
  boost::shared_ptr<CTexture> texture;
  if (LookUp(m_choice, dressing) && dressing.baseMesh->GetItemBySortOrder(part, item)) item->GetTexture(0, textureId, texture);
  // Palette 1 is the answer for a failed lookup as well as for a palette id of 0 or less, so
  // callers get a positive id.
  return texture && texture->PaletteId > 0 ? texture->PaletteId : 1;
}

int C3DAvatar::GetTextureDefaultColor(int part, int textureId) const {
  Dressing dressing;
  boost::shared_ptr<CAVItem> item;
  boost::shared_ptr<CTexture> texture;
  if (LookUp(m_choice, dressing) && dressing.baseMesh->GetItemBySortOrder(part, item)) item->GetTexture(0, textureId, texture);
  // Same rule as for the palette: a missing texture or an unset default colour gives 1.
  return texture && texture->DefaultColor > 0 ? texture->DefaultColor : 1;
}

void C3DAvatar::SetModelPosition(const CVector3& position) {
  const D3DXVECTOR3 value(position.x, position.y, position.z);
  if (m_baseMesh) {
    m_baseMesh->SetPosition(value);
    m_baseMesh->UpdateMatrices();
    // m_position is recorded only when there is a base mesh to move, while the item meshes are
    // moved either way.
    m_position = position;
  }
  for (const auto& part : m_choice->GetParts()) {
    if (part) part->SetMeshPosition(value);
  }
}

void C3DAvatar::SetModelRotation(const CVector3& degrees) {
  const D3DXVECTOR3 value(degrees.x, degrees.y, degrees.z);
  if (m_baseMesh) {
    m_baseMesh->SetRotationDegrees(value);
    m_baseMesh->UpdateMatrices();
  }
  // Item meshes are separate queue entries with their own matrices, so they must be turned along
  // with the body.
  for (const auto& part : m_choice->GetParts()) {
    if (part) part->SetMeshRotation(value);
  }
}

void C3DAvatar::SetModelScale(const CVector3& scale) {
  const D3DXVECTOR3 value(scale.x, scale.y, scale.z);
  // Scales per axis and leaves m_scale, the uniform value set by CreateBaseModel, as it was.
  if (m_baseMesh) {
    m_baseMesh->SetScale(value);
    m_baseMesh->UpdateMatrices();
  }
  for (const auto& part : m_choice->GetParts()) {
    if (part) part->SetMeshScale(value);
  }
}

// ---- C3DAvatar: the avatar create interface ----

namespace {

// The part number is appended to the style name, so part 3 looks for avatar_style_item3. Colour
// links share one name and are told apart by their item_sortorder parameter.
const wchar_t kDressingStyleLink[] = L"avatar_style_item";
const wchar_t kDressingColorLink[] = L"avatar_color_item";

// A parameter's number: numbers travel as decimal text in String; an image or text id is read
// from its own field when that holds one (copies mark every field as given, so the flag alone
// does not tell).
enum class ParamKind { Number, Image, Text };
int ParamNumber(const IFD::Param& param, ParamKind kind) {
  if (kind == ParamKind::Image && param.ImageId != 0) return param.ImageId;
  if (kind == ParamKind::Text && param.TextId != 0) return param.TextId;
  // Text that does not start with a number gives 0, which UpdateStyleCounter takes as no id.
  return static_cast<int>(std::wcstol(param.String.c_str(), nullptr, 10));
}

}  // namespace

void C3DAvatar::UpdateStyleCounter(const boost::shared_ptr<AVD::CAVItem>& item,
                                   const boost::shared_ptr<CAvatarItemData>& part, const AVD::CLimitManager& limits) {
  avatars::InterfaceHost* host = avatars::GetInterfaceHost();
  if (!item || !part || host == nullptr) return;
  CString name;
  name.Format(L"%s%d", kDressingStyleLink, part->GetPartNumber());
  const boost::shared_ptr<IFD::CLink> link = host->FindTriggerLink(kAvatarCreateInterface, name);
  IFD::Param param;
  if (!link || !link->FindParam(L"style_outof", param)) return;
  const int textId = ParamNumber(param, ParamKind::Text);
  if (textId == 0) return;
  boost::shared_ptr<CMesh> mesh;
  (void)item->GetMesh(part->GetMeshId(), mesh);
  const int meshOrder = mesh ? mesh->SortOrder : 0;
  int textureOrder = 0;
  if (mesh) textureOrder = mesh->GetTextureSortOrder(part->GetTextureId());
  const int m = item->CountAllowedTextures(0, limits);
  // The position counts on from the textures the item reports for the mesh's order, adds the
  // allowed ones below the current texture, and 1 for the texture itself. With 4, 2 and a total of
  // 12 the text reads "7 of 12".
  const int n = item->CountAllowedTextures(meshOrder, limits) +
                (mesh ? mesh->CountAllowedTexturesBelow(textureOrder, limits) : 0) + 1;
  CString text;
  text.Format(L"%d of %d", n, m);
  (void)host->SetText(kAvatarCreateInterface, static_cast<std::uint32_t>(textId), text);
}

bool C3DAvatar::RemoveColorControls(std::uint32_t areaId, int part) {
  avatars::InterfaceHost* host = avatars::GetInterfaceHost();
  // A local list filled by the host, so removing areas inside the loop does not disturb the
  // iteration.
  std::vector<AvatarLiveArea> areas;
  if (host == nullptr || !host->GetTriggerAreas(areaId, areas)) return false;
  for (const AvatarLiveArea& area : areas) {
    for (const auto& link : area.links) {
      IFD::Param sortOrder;
      if (!link || link->Name != kDressingColorLink || !link->FindParam(L"item_sortorder", sortOrder) ||
          ParamNumber(sortOrder, ParamKind::Number) != part)
        continue;
      IFD::Param image;
      if (link->FindParam(L"colorpalette_image", image))
        (void)host->RemoveImage(kAvatarCreateInterface, static_cast<std::uint32_t>(ParamNumber(image, ParamKind::Image)));
      (void)host->RemoveTriggerArea(kAvatarCreateInterface, area.areaId);
      // The area has just been removed, so its other links no longer matter. Areas after it are
      // still searched.
      break;
    }
  }
  // True means the areas could be read, not that a control was found.
  return true;
}

void C3DAvatar::RebuildColorControls(const boost::shared_ptr<AVD::CAVItem>& item,
                                     const boost::shared_ptr<CAvatarItemData>& part, int textureId,
                                     IFD::CInterfaceMgr* interfaceMgr) {
  if (!item) return;
  avatars::InterfaceHost* host = avatars::GetInterfaceHost();
  // Without a host the id is 0, and RemoveColorControls returns false before using it. The old
  // controls are removed before new ones are made, so the two sets do not pile up for one item.
  const std::uint32_t interfaceId = host != nullptr ? host->GetInterfaceIdByType(kAvatarCreateInterface) : 0;
  (void)RemoveColorControls(interfaceId, item->SortOrder);
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  if (!m_choice || !registry || !part) return;
  CAvatarDataManager::GetInstance()->RebuildItemColors(interfaceMgr, registry, m_choice->GetAvatarId(),
                                                       m_choice->GetBaseMeshId(), item->SortOrder, textureId);
}
