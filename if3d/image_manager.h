// IF3D::CImageManager: every live image of every live interface, by interface id and image id.
// It builds the images of an interface from its definition with the textures of the interface
// texture manager, or a fallback checker texture (the program folder's
// textures/check_bw_64x64.bmp) while that may still be loaded. Actions, the live interface
// manager and the controls that borrow image looks reach images through it.
// User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "core/singleton.h"
#include "core/tmap.h"
#include "if3d/image.h"

class C3DMaterial;
class C3DInterfaceDialog;
class C3DInterfaceFace;

namespace IFD {
class CInterfaceMgr;
}  // namespace IFD

namespace IF3D {

class CEffectStack;

class CImageManager : public CTVekSingleton<CImageManager> {
public:
  static constexpr std::uint32_t kFallbackManagerId = 3;

  CImageManager() = default;
  ~CImageManager() override;
  CImageManager(const CImageManager&) = delete;
  CImageManager& operator=(const CImageManager&) = delete;

  // A rebuilt interface starts without images; ids 0 are skipped.
  void DoCreateImages(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer);
  // Only the ids not registered yet; existing images keep their state.
  void DoUpdateImages(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer);
  // 0: every interface (each image is released by its last holder).
  void RemoveImages(std::uint32_t interfaceId);
  bool RemoveImage(std::uint32_t interfaceId, std::uint32_t imageId);

  CImage* GetImage(std::uint32_t interfaceId, std::uint32_t imageId);
  bool SetImageShow(std::uint32_t interfaceId, std::uint32_t imageId, int show);
  // The stack's effects from the bottom up.
  void ApplyVisualChange(std::uint32_t interfaceId, std::uint32_t imageId, const CEffectStack* effects);
  void DoImageChange(std::uint32_t interfaceId, std::uint32_t imageId, int show, const CEffectStack* effects);
  // Each id that finds an image with a face gives the target that look; the others stay.
  void CopyImageLooks(C3DInterfaceFace* target, std::uint32_t interfaceId, std::uint32_t normalId,
                      std::uint32_t mouseOverId, std::uint32_t pressedId);
  void SetFallbackEnabled(bool enabled) { m_fallbackEnabled = enabled; }
  bool FallbackEnabled() const { return m_fallbackEnabled; }

  std::uint32_t GetFallbackMaterialId() const { return m_fallbackMaterialId; }
  const boost::shared_ptr<C3DMaterial>& GetFallbackMaterial() const { return m_fallbackMaterial; }
  bool HasInterface(std::uint32_t interfaceId) { return m_images.Exists(interfaceId); }

private:
  void LoadFallbackTexture();
  void CreateImages(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer,
                    CTMap<CImage>& registry, bool update);

  CTMap<CTMap<CImage>> m_images;
  std::uint32_t m_fallbackMaterialId = 0;
  boost::shared_ptr<C3DMaterial> m_fallbackMaterial;
  bool m_fallbackEnabled = true;
};

}  // namespace IF3D
