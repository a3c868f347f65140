// IF3D::CTextureManager: the materials made from the texture resources of the live interfaces,
// keyed by interface id, resource type (the table index, not the type code) and resource id. All
// of them live in the screen material manager (id 5) of the world. User-interface thread only;
// loads do not nest.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "core/singleton.h"
#include "core/tmap.h"
#include "net/resource_types.h"

class C3DMaterial;
class CVekResource;
class CVekResourceMgr;

namespace IFD {
class CInterfaceMgr;
}  // namespace IFD

namespace IF3D {

// Makes the material of one texture resource and enters it in `typeTable` (resource id to
// material id). False, with the resource's engine-object id 0, when there is no data, the image
// does not decode or a side is not a power of two.
bool AddTextureMaterial(CVekResource* resource, CTMap<unsigned int>* typeTable);

class CTextureManager : public CTVekSingleton<CTextureManager> {
public:
  static constexpr std::uint32_t kMaterialManagerId = 5;

  CTextureManager() = default;
  // Deletes every interface material.
  ~CTextureManager() override;
  CTextureManager(const CTextureManager&) = delete;
  CTextureManager& operator=(const CTextureManager&) = delete;

  // Replaces the interface's materials by fresh ones made from its texture resources.
  void LoadInterfaceTextures(IFD::CInterfaceMgr* definition);
  void LoadTypeTextures(unsigned int interfaceId, ResourceType type, CVekResourceMgr* manager);
  // 0: every interface, and the table is emptied; otherwise the interface keeps an empty entry.
  void RemoveAllTextures(unsigned int interfaceId);
  // By the numeric type code an image's resource reference carries.
  bool GetMaterial(unsigned int interfaceId, unsigned int typeCode, unsigned int resourceId,
                   boost::shared_ptr<C3DMaterial>& out);

  bool HasInterface(unsigned int interfaceId) { return m_materials.Exists(interfaceId); }
  bool HasTypeTable(unsigned int interfaceId, ResourceType type);
  // How many resources gave the "cannot create texture" diagnostic in this process.
  static std::uint32_t GetInvalidDataCount();

private:
  void RemoveInterfaceMaterials(CTMap<CTMap<unsigned int>>& table);
  void RemoveTypeMaterials(CTMap<unsigned int>& table);

  CTMap<CTMap<CTMap<unsigned int>>> m_materials;
  CVekResUtils m_resUtils;
};

}  // namespace IF3D
