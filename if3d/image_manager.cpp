/*
 * Keeps live images in a registry of registries, interface id first and image id second, and fills
 * it from interface definitions. Creation throws away an interface's old images and starts a new
 * registry; updating needs that registry and adds just the missing ids. Both run through one
 * routine that registers an image, looks up its texture and falls back to the shared checker
 * material when there is none. Changes and borrowed looks go through the same two-step lookup, so
 * an unknown id simply has no effect.
 */
#include "if3d/image_manager.h"

#include <map>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "core/debug_log.h"
#include "core/text_utils.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "if3d/effect_stack.h"
#include "if3d/texture_manager.h"
#include "ifd/interface_mgr.h"
#include "ifd/timed_items.h"
#include "platform/fs/fs.h"

namespace IF3D {

CImageManager::~CImageManager() {
  // The world may already be gone at shutdown, and its material managers with it; the local
  // reference is dropped below in either case.
  if (m_fallbackMaterialId != 0 && C3DWorld::HasInstance()) {
    if (C3DMaterialManager* manager = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(kFallbackManagerId))
      manager->Remove(m_fallbackMaterialId);
  }
  RemoveImages(0);
  m_fallbackMaterial.reset();
}

void CImageManager::LoadFallbackTexture() {
  // The switch stops only the loading. A fallback material loaded earlier stays in use by
  // CreateImages.
  if (!m_fallbackEnabled) return;
  C3DMaterialManagerMap& managers = C3DWorld::GetInstance()->GetMaterialManagers();
  if (managers.GetManager(kFallbackManagerId) == nullptr) managers.AddManager(kFallbackManagerId);
  // A nonzero id marks a finished load. After a missing file or a failed load it stays 0, so the
  // next DoCreateImages tries again.
  if (m_fallbackMaterialId != 0) return;
  CString path;
  // The folder is joined to "textures" without a separator, so it has to end in one itself.
  path.Format(L"%s%s/check_bw_64x64.bmp", static_cast<const wchar_t*>(GetModuleFolder()), L"textures");
  if (!plat::FileExists(std::wstring(path.GetString()))) {
    CVekDebugLog::GetInstance()->Write(L"[IF3D] IFE File not found %s", path.GetString());
    return;
  }
  m_fallbackMaterial = boost::make_shared<C3DMaterial>();
  // A failed load must leave the pointer empty, because CreateImages takes a non-empty pointer as
  // a usable texture.
  if (FAILED(m_fallbackMaterial->LoadFromFile(C3DWorld::GetInstance()->GetDevice(), path, true))) {
    m_fallbackMaterial.reset();
    return;
  }
  // The id is kept so that the destructor can take the material out of this manager again.
  m_fallbackMaterialId = managers.GetManager(kFallbackManagerId)->AddShared(m_fallbackMaterial);
}

void CImageManager::CreateImages(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer,
                                 CTMap<CImage>& registry, bool update) {
  const char* operation = update ? "IF3D::CImageManager::DoUpdateImages" : "IF3D::CImageManager::DoCreateImages";
  const std::uint32_t interfaceId = definition->GetId();
  // The ids and definitions as they are now: creating an image may not change the map, but the
  // walk must not depend on that.
  std::map<unsigned, IFD::CImage*> images;
  // The copy holds raw pointers: the definition still owns its images and must keep them alive for
  // the whole walk.
  for (const auto& [id, image] : definition->Images) images.emplace(id, image.get());
  for (const auto& [key, image] : images) {
    // The registry goes by the image's own Id, not by the map's key, and 0 is not accepted as one.
    if (image == nullptr || image->Id == 0) continue;
    if (update && registry.Exists(image->Id)) continue;
    boost::shared_ptr<CImage> live;
    // The image is registered before Create because Create hands out shared pointers to it and so
    // needs an owner already in place.
    if (!registry.CreateSharedWithId(image->Id, live)) continue;
    const IFD::CImgResource resource = image->GetImgResource();
    boost::shared_ptr<C3DMaterial> material;
    if (!CTextureManager::GetInstance()->GetMaterial(interfaceId, resource.ResourceType, resource.ResourceId,
                                                     material)) {
      if (!m_fallbackMaterial) {
        CVekDebugLog::GetInstance()->Write("[IF3D] Error, no material for image %u type %u, %s %d",
                                           resource.ResourceId, resource.ResourceType, operation, __LINE__);
        // The id stays registered with an image that has no face: a later update passes over it as
        // existing, and CopyImageLooks ignores it.
        continue;
      }
      CVekDebugLog::GetInstance()->Write("[IF3D] Warning, no material for image %u type %u, %s %d",
                                         resource.ResourceId, resource.ResourceType, operation, __LINE__);
      material = m_fallbackMaterial;
    }
    live->Create(dialog, image, layer, material);
  }
}

void CImageManager::DoCreateImages(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer) {
  if (definition == nullptr || dialog == nullptr) return;
  // The old images leave their dialog and render queue here, before new ones with the same ids are
  // registered.
  RemoveImages(definition->GetId());
  CTMap<CImage>* registry = m_images.CreateWithId(definition->GetId());
  if (registry == nullptr) return;
  LoadFallbackTexture();
  CreateImages(definition, dialog, layer, *registry, false);
}

void CImageManager::DoUpdateImages(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer) {
  if (definition == nullptr || dialog == nullptr) return;
  CTMap<CImage>* registry = nullptr;
  // An interface that never went through DoCreateImages has no registry, and the update does
  // nothing.
  if (!m_images.Get(definition->GetId(), registry)) return;
  CreateImages(definition, dialog, layer, *registry, true);
}

void CImageManager::RemoveImages(std::uint32_t interfaceId) {
  if (interfaceId == 0) {
    CVekDebugLog::GetInstance()->Write("[IF3D] Remove All Images");
    // No DoReleaseResources here, unlike for a single interface below; each image cleans up in its
    // own destructor.
    m_images.Clear();
    return;
  }
  CVekDebugLog::GetInstance()->Write("[IF3D] Remove Images for IM %u", interfaceId);
  CTMap<CImage>* registry = nullptr;
  if (!m_images.Get(interfaceId, registry)) return;
  boost::shared_ptr<CImage> image;
  // Releasing explicitly takes the images off the screen even if someone else still holds a shared
  // pointer to them; clearing the registry alone would not.
  for (bool more = registry->GetFirstShared(image); more; more = registry->GetNextShared(image))
    image->DoReleaseResources();
  registry->Clear();
  m_images.Remove(interfaceId);
}

bool CImageManager::RemoveImage(std::uint32_t interfaceId, std::uint32_t imageId) {
  if (interfaceId == 0) return false;
  CVekDebugLog::GetInstance()->Write("[IF3D] Remove Image for IM %u Image %d", interfaceId, imageId);
  CTMap<CImage>* registry = nullptr;
  if (!m_images.Get(interfaceId, registry)) return false;
  boost::shared_ptr<CImage> image;
  // The release comes first for the same reason as in RemoveImages. The result then tells whether
  // the id was registered.
  if (registry->GetShared(imageId, image)) image->DoReleaseResources();
  return registry->Remove(imageId);
}

// The pointer returned owns nothing and is good only while the image stays registered, so callers
// should not keep it across a removal or a rebuild.
CImage* CImageManager::GetImage(std::uint32_t interfaceId, std::uint32_t imageId) {
  CTMap<CImage>* registry = nullptr;
  if (!m_images.Get(interfaceId, registry)) return nullptr;
  CImage* image = nullptr;
  return registry->Get(imageId, image) ? image : nullptr;
}

bool CImageManager::SetImageShow(std::uint32_t interfaceId, std::uint32_t imageId, int show) {
  CImage* image = GetImage(interfaceId, imageId);
  if (image == nullptr) return false;
  image->SetShow(show);
  return true;
}

void CImageManager::ApplyVisualChange(std::uint32_t interfaceId, std::uint32_t imageId, const CEffectStack* effects) {
  if (effects == nullptr) return;
  CImage* image = GetImage(interfaceId, imageId);
  if (image == nullptr) return;
  // Order matters, as each effect builds on the one before: from x 0, adding 5 and then setting 10
  // ends at 10, while the reverse ends at 15.
  for (const IFD::CEffect* effect : *effects)
    if (effect != nullptr) image->ApplyEffect(*effect);
}

void CImageManager::DoImageChange(std::uint32_t interfaceId, std::uint32_t imageId, int show,
                                  const CEffectStack* effects) {
  if (!m_images.Exists(interfaceId)) return;
  // The show state changes first, and also when `effects` is null; then ApplyVisualChange returns
  // at once.
  if (CImage* image = GetImage(interfaceId, imageId)) image->SetShow(show);
  ApplyVisualChange(interfaceId, imageId, effects);
}

void CImageManager::CopyImageLooks(C3DInterfaceFace* target, std::uint32_t interfaceId, std::uint32_t normalId,
                                   std::uint32_t mouseOverId, std::uint32_t pressedId) {
  if (target == nullptr) return;
  // The setter comes in as a member pointer, so the three looks share one path. Each takes the
  // source image's crop and its Normal colour, even for mouse-over and pressed, because an image
  // shows its colour only in state Normal.
  const auto look = [&](std::uint32_t id, void (C3DInterfaceFace::*set)(const boost::shared_ptr<C3DMaterial>&,
                                                                         const RECT*, const CColorARGB&)) {
    CImage* image = GetImage(interfaceId, id);
    if (image == nullptr || image->GetImageFace() == nullptr) return;
    const C3DInterfaceFace* face = image->GetImageFace();
    const RECT source = face->GetSourceRect();
    (target->*set)(face->GetTexture().lock(), &source,
                   face->m_imageColors.states[static_cast<int>(FaceState::Normal)]);
  };
  look(normalId, &C3DInterfaceFace::SetNormalLook);
  look(mouseOverId, &C3DInterfaceFace::SetMouseOverLook);
  look(pressedId, &C3DInterfaceFace::SetPressedLook);
}

}  // namespace IF3D
