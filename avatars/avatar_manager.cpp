/*
 * Creates avatars and supplies the mesh and texture resources they are built from.
 * GetOrCreateAvatar runs its steps in a fixed order: CreateAvatar settles the ids and the choice
 * data, LoadBaseModel uses them to fill m_baseModel and the avatar's skin slot, and CreateMesh
 * needs both. The steps share m_resMan and m_baseModel, which the next creation overwrites, so two
 * creations must not be interleaved. Failures after CreateAvatar are not reported; the avatar
 * comes back with whatever was built.
 */
#include "avatars/avatar_manager.h"

#include <cstdio>

#include "avatars/avatar_data_manager.h"
#include "city/world.h"
#include "engine/material.h"
#include "engine/raw3d_model.h"
#include "net/res_man.h"
#include "net/vek_resource.h"
#include "platform/text/convert.h"

ResourceType GetAvatarMeshType() { return FindResourceTypeOfKind(kAvatarResourceTypeSet, ResourceTypeKind::Mesh); }
ResourceType GetAvatarTextureType() {
  return FindResourceTypeOfKind(kAvatarResourceTypeSet, ResourceTypeKind::Texture);
}

C3DAvatarManager::C3DAvatarManager() : m_registry(new AVD::CAvatarMgr) {}

C3DAvatarManager::~C3DAvatarManager() {
  m_registry.reset();
  m_baseModel.reset();
}

boost::shared_ptr<C3DAvatar> C3DAvatarManager::GetOrCreateAvatar(ResMan* resMan, int userId, int avatarId,
                                                                 int baseMeshId, const CString& appearanceText,
                                                                 const AVD::CLimitManager& limits,
                                                                 IFD::CInterfaceMgr* interfaceMgr,
                                                                 std::uint32_t layerKey, bool keepPartResources,
                                                                 bool updateInterface, bool animatedItems,
                                                                 bool applyAppearance) {
  boost::shared_ptr<C3DAvatar> avatar;
  // On failure the avatar is still non-null, because CreateAvatar allocates it before it can fail,
  // but it has no mesh and no requested text.
  if (!CreateAvatar(avatar, resMan, userId, avatarId, baseMeshId, appearanceText, limits, animatedItems))
    return avatar;
  (void)LoadBaseModel(avatar);
  (void)CreateMesh(avatar, layerKey != 0 ? layerKey : m_defaultLayerKey);
  if (applyAppearance) avatar->ApplyAppearance(updateInterface, interfaceMgr, limits);
  // Read back from the choice data, since the avatarId argument may be 0 or name an avatar that
  // the registry's first one replaced.
  avatar->SetDefinitionId(avatar->GetChoiceData()->GetAvatarId());
  // The release comes last because CreateMesh reads the skin to fill the composite material.
  if (!keepPartResources) {
    avatar->ReleaseItemResources();
    avatar->ReleaseSkinMaterial();
  }
  avatar->SetRequestedText(appearanceText);
  return avatar;
}

bool C3DAvatarManager::CreateAvatar(boost::shared_ptr<C3DAvatar>& out, ResMan* resMan, int userId, int avatarId,
                                    int baseMeshId, const CString& appearanceText, const AVD::CLimitManager& limits,
                                    bool animatedItems) {
  out.reset(new C3DAvatar);
  out->SetAnimatedItems(animatedItems);
  // Has to be set before the first GetResource call of this creation. It stays set afterwards, and
  // GetAvatarResMan prefers it to the request layer's.
  m_resMan = resMan;
  CAvatarChoiceData& choice = *out->GetChoiceData();
  // An explicit id wins and 0 means "read it from the text". With avatarId 0 and baseMeshId 5 the
  // avatar comes from the text and the base mesh is 5.
  choice.SetAvatarId(avatarId != 0 ? avatarId : CAvatarChoiceData::ReadAvatarId(appearanceText));
  choice.SetBaseMeshId(baseMeshId != 0 ? baseMeshId : CAvatarChoiceData::ReadBaseMeshId(appearanceText));
  boost::shared_ptr<AVD::CAvatar> definition;
  bool applyText = true;
  // An id missing from the registry is replaced by the registry's first avatar. The text belongs
  // to the other avatar, so it is then not parsed and the figure keeps its default dressing.
  if (!m_registry->GetAvatar(choice.GetAvatarId(), definition)) {
    const int first = m_registry->GetFirstAvatar(definition);
    if (first == 0 && !definition) return false;
    choice.SetAvatarId(first);
    applyText = false;
  }
  out->SetUserId(userId);
  // The defaults go on first and the text is parsed over them. ParseAppearanceText takes no
  // limits, so ApplyLimits has to follow it.
  out->DressDefaults(limits);
  if (applyText && !appearanceText.IsEmpty()) {
    choice.ParseAppearanceText(appearanceText);
    out->ApplyLimits(limits);
  }
  return true;
}

// Prefers the chosen base mesh's ResourceId and falls back to the definition's ObjectId when that
// mesh is unknown or its ResourceId is 0: with base mesh 0 and ObjectId 40, resource 40 is loaded.
// The result tells whether the avatar has a skin material, not whether the model loaded.
bool C3DAvatarManager::LoadBaseModel(const boost::shared_ptr<C3DAvatar>& avatar) {
  if (!avatar || !avatar->GetChoiceData()) return false;
  m_baseModel.reset();
  const CAvatarChoiceData& choice = *avatar->GetChoiceData();
  boost::shared_ptr<AVD::CAvatar> definition;
  if (choice.GetAvatarId() == 0 || !m_registry->GetAvatar(choice.GetAvatarId(), definition)) return false;
  int modelResourceId = 0;
  boost::shared_ptr<AVD::CBaseMesh> baseMesh;
  if (choice.GetBaseMeshId() != 0 && definition->GetBaseMesh(choice.GetBaseMeshId(), baseMesh))
    modelResourceId = baseMesh->ResourceId;
  if (modelResourceId == 0) modelResourceId = definition->ObjectId;
  LoadModelAndSkin(choice.GetAvatarId(), modelResourceId, avatar->SkinMaterialSlot());
  return static_cast<bool>(avatar->GetSkinMaterial());
}

// An avatarId of 0 takes the registry's first definition. The definition supplies the base
// texture, while the model is chosen by modelResourceId alone.
void C3DAvatarManager::LoadModelAndSkin(int avatarId, int modelResourceId, boost::shared_ptr<C3DMaterial>& skin) {
  m_baseModel.reset(new RAW3D::CModel3D);
  boost::shared_ptr<AVD::CAvatar> definition;
  if (avatarId != 0) {
    (void)m_registry->GetAvatar(avatarId, definition);
  } else {
    (void)m_registry->GetFirstAvatar(definition);
  }
  if (!definition) return;
  CVekResource* model = GetResource(GetAvatarMeshType(), modelResourceId);
  if (model == nullptr) return;
  // The length is tested before the cast, which would turn a negative one into a huge unsigned
  // size. A model that does not load becomes null, and the skin is still tried below.
  if (!model->data.IsPresent() || model->data.length <= 0 ||
      !m_baseModel->Load(model->data.data.get(), static_cast<std::uint32_t>(model->data.length)))
    m_baseModel.reset();
  CVekResource* image = GetResource(GetAvatarTextureType(), definition->BaseTextureResourceId);
  if (image == nullptr || !image->data.IsPresent() || image->data.length <= 0) return;
  C3DWorld* world = C3DWorld::GetInstance();
  C3DMaterialManagerMap& managers = world->GetMaterialManagers();
  managers.AddManager(kAvatarMaterialManagerId);
  C3DMaterialManager* manager = managers.GetManager(kAvatarMaterialManagerId);
  skin.reset(new C3DMaterial);
  // The material is registered before its texture is loaded, as its id comes from AddShared. A
  // failure below must therefore remove it from the manager as well as empty the slot.
  const std::uint32_t id = manager->AddShared(skin);
  skin->SetResourceId(id);
  C3DMemoryImage bytes;
  bytes.data = image->data.data.get();
  bytes.size = static_cast<std::uint32_t>(image->data.length);
  const bool loaded = SUCCEEDED(skin->LoadFromMemory(world->GetDevice(), bytes, false, D3DX_DEFAULT));
  // A texture of, say, 256 x 200 loads but is refused like a failed load, because 200 is not a
  // power of two. Only this case writes the diagnostic.
  if (!loaded || !skin->IsPowerOfTwoSize()) {
    if (loaded) {
      m_lastDiagnostic.Format(L"Error, Cannot create texture size not POW 2, Texture Resource ID: %u Type: %u",
                              static_cast<unsigned>(image->id), static_cast<unsigned>(image->type));
      std::fprintf(stderr, "vek: %s\n", plat::WideToUtf8(m_lastDiagnostic.str()).c_str());
    }
    (void)managers.RemoveMaterial(kAvatarMaterialManagerId, id, 0);
    skin.reset();
    return;
  }
  skin->SetFiltersFromCaps(world->GetDevice());
}

bool C3DAvatarManager::CreateMesh(const boost::shared_ptr<C3DAvatar>& avatar, std::uint32_t layerKey) {
  if (!avatar || !avatar->GetSkinMaterial()) return false;
  C3DWorld* world = C3DWorld::GetInstance();
  IDirect3DDevice8* device = world->GetDevice();
  const boost::shared_ptr<C3DMaterial> skin = avatar->GetSkinMaterial();
  if (!avatar->CreateBaseModel(device, layerKey, m_baseModel, skin)) return false;
  // The conversion precedes CopyFrom, so the composite is filled from a 32-bit skin with an alpha
  // channel.
  if (FAILED(skin->ConvertFormat(device, D3DFMT_A8R8G8B8))) return false;
  C3DMaterialManagerMap& managers = world->GetMaterialManagers();
  managers.AddManager(kAvatarMaterialManagerId);
  boost::shared_ptr<C3DMaterial> composite(new C3DMaterial);
  composite->SetResourceId(managers.GetManager(kAvatarMaterialManagerId)->AddShared(composite));
  avatar->SetCompositeMaterial(composite);
  return composite->CopyFrom(device, skin);
}

// Asks the data manager first and the local cache second; the cache step is skipped while m_resMan
// is null. The pointer refers to the data manager's entry, so callers must not delete it.
CVekResource* C3DAvatarManager::GetResource(ResourceType type, LONG id) {
  CVekResourceMgr* manager = CAvatarDataManager::GetInstance()->GetManager(type);
  if (manager == nullptr) return nullptr;
  if (CVekResource* found = manager->Find(id)) return found;
  if (m_resMan == nullptr) return nullptr;
  std::unique_ptr<ResourceCPS> record = m_resMan->FindCachedResource(0, 0, GetResourceTypeCode(type), id);
  if (!record) return nullptr;
  // This object ends with the function, so the manager is given a copy and the result is looked up
  // again rather than taken from here.
  const CVekResource resource(*record, false);
  (void)manager->AddCopy(resource, id, false);
  return manager->Find(id);
}
