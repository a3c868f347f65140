/*
 * Turns the texture resources of an interface into engine materials and records their ids in
 * nested tables, so that a lookup by interface, type and resource finds the material again. The
 * tables hold plain ids while the materials belong to a manager of the world, so removal has to
 * delete them there as well as empty the tables. Loading an interface first removes what it had,
 * then visits the texture types and tries to make one material per resource. A resource that
 * cannot be used is skipped and the load goes on.
 */
#include "if3d/texture_manager.h"

#include "city/world.h"
#include "core/debug_log.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "ifd/interface_mgr.h"
#include "net/vek_resource.h"

namespace IF3D {

namespace {

// Counts resources without data and images that fail to load, but not images refused for their
// size. Nothing here resets it.
std::uint32_t g_invalidData = 0;

// Null when the world has no manager under this id.
C3DMaterialManager* InterfaceMaterials() {
  return C3DWorld::GetInstance()->GetMaterialManagers().GetManager(CTextureManager::kMaterialManagerId);
}

void InvalidData(const CVekResource* resource) {
  ++g_invalidData;
  CVekDebugLog::GetInstance()->Write("Error, Cannot create texture. Invalid data, Texture Resource ID: %d",
                                     resource->id);
}

}  // namespace

bool AddTextureMaterial(CVekResource* resource, CTMap<unsigned int>* typeTable) {
  if (typeTable == nullptr || resource == nullptr) return false;
  if (resource->data.data == nullptr || resource->data.length <= 0) {
    InvalidData(resource);
    return false;
  }
  C3DMaterialManager* materials = InterfaceMaterials();
  if (materials == nullptr) return false;
  C3DMaterial* created = nullptr;
  const std::uint32_t materialId = materials->CreateNew(&created);
  boost::shared_ptr<C3DMaterial> material;
  // The shared pointer keeps the material valid through loading and checking, even once Remove has
  // taken it out of the manager.
  if (materialId == 0 || !materials->GetShared(materialId, &material)) return false;
  // Set before the load, so each failure below must put it back to 0 as well as remove the
  // material; otherwise the resource would name a material that is gone.
  resource->engineObjectId = static_cast<LONG>(materialId);
  C3DMemoryImage image;
  // The image points at the resource's own bytes, so the resource must keep its data until
  // LoadFromMemory returns.
  image.data = resource->data.data.get();
  image.size = static_cast<std::uint32_t>(resource->data.length);
  const HRESULT hr = material->LoadFromMemory(C3DWorld::GetInstance()->GetDevice(), image, true,
                                              static_cast<DWORD>(-1));
  if (FAILED(hr)) {
    materials->Remove(materialId);
    resource->engineObjectId = 0;
    InvalidData(resource);
    return false;
  }
  // The size is known once the image is loaded, hence the late check. An image of 256 by 100 is
  // refused here, without the diagnostic.
  if (!material->IsPowerOfTwoSize()) {
    materials->Remove(materialId);
    resource->engineObjectId = 0;
    return false;
  }
  material->SetResourceId(static_cast<std::uint32_t>(resource->id));
  unsigned int* entry = typeTable->CreateWithId(static_cast<unsigned int>(resource->id));
  if (entry != nullptr) *entry = materialId;
  CVekDebugLog::GetInstance()->Write("[IF3D TEX] Adding material %u", materialId);
  return true;
}

CTextureManager::~CTextureManager() { RemoveAllTextures(0); }

std::uint32_t CTextureManager::GetInvalidDataCount() { return g_invalidData; }

void CTextureManager::LoadInterfaceTextures(IFD::CInterfaceMgr* definition) {
  if (definition == nullptr) return;
  C3DMaterialManagerMap& managers = C3DWorld::GetInstance()->GetMaterialManagers();
  // AddTextureMaterial gives up without this manager, so it has to exist before the first resource
  // is handled.
  if (managers.GetManager(kMaterialManagerId) == nullptr) managers.AddManager(kMaterialManagerId);
  const unsigned int interfaceId = definition->GetId();
  RemoveAllTextures(interfaceId);
  CIF3DRMI* rmi = definition->GetRMI();
  for (ResourceType type = 0; type < ResourceTypeCount; ++type) {
    if (GetResourceTypeKind(type) != ResourceTypeKind::Texture) continue;
    // Without an RMI object each texture type gets a null manager and is skipped, so the interface
    // ends up with no materials.
    LoadTypeTextures(interfaceId, type, rmi != nullptr ? rmi->GetManager(type) : nullptr);
  }
}

void CTextureManager::LoadTypeTextures(unsigned int interfaceId, ResourceType type, CVekResourceMgr* manager) {
  if (manager == nullptr) return;
  CTMap<CTMap<unsigned int>>* interfaceTable = nullptr;
  // Both table levels are reused when present, so loading one type after another fills a single
  // interface entry.
  if (!m_materials.Get(interfaceId, interfaceTable)) interfaceTable = m_materials.CreateWithId(interfaceId);
  if (interfaceTable == nullptr) return;
  const auto typeKey = static_cast<unsigned int>(type);
  CTMap<unsigned int>* typeTable = nullptr;
  if (!interfaceTable->Get(typeKey, typeTable)) typeTable = interfaceTable->CreateWithId(typeKey);
  // Type 0 cannot be a key of the table; no texture type has that index.
  if (typeTable == nullptr) return;
  // The walk holds a pointer into m_materials, so these tables must not be removed while it runs.
  manager->ForEach([typeTable](CVekResource* resource) { AddTextureMaterial(resource, typeTable); });
}

void CTextureManager::RemoveAllTextures(unsigned int interfaceId) {
  if (interfaceId != 0) {
    CVekDebugLog::GetInstance()->Write("[IF3D] Remove All Texture with IM %u", interfaceId);
    CTMap<CTMap<unsigned int>>* table = nullptr;
    // Because the interface's entry survives, HasInterface still answers true after this, while
    // HasTypeTable answers false.
    if (m_materials.Get(interfaceId, table)) RemoveInterfaceMaterials(*table);
    return;
  }
  CVekDebugLog::GetInstance()->Write("[IF3D] Remove All Texture");
  CTMap<CTMap<unsigned int>>* table = nullptr;
  for (bool more = m_materials.GetFirst(table); more; more = m_materials.GetNext(table))
    RemoveInterfaceMaterials(*table);
  m_materials.Clear();
}

void CTextureManager::RemoveInterfaceMaterials(CTMap<CTMap<unsigned int>>& table) {
  CTMap<unsigned int>* types = nullptr;
  for (bool more = table.GetFirst(types); more; more = table.GetNext(types)) RemoveTypeMaterials(*types);
  table.Clear();
}

void CTextureManager::RemoveTypeMaterials(CTMap<unsigned int>& table) {
  // At exit the world may be gone already, and its materials with it.
  C3DMaterialManager* materials = C3DWorld::HasInstance() ? InterfaceMaterials() : nullptr;
  unsigned int* materialId = nullptr;
  for (bool more = table.GetFirst(materialId); more; more = table.GetNext(materialId)) {
    CVekDebugLog::GetInstance()->Write("[IF3D TEX] Remove material %u", *materialId);
    if (materials != nullptr) materials->Remove(*materialId);
  }
  // Emptied even when the manager is gone, since the ids lead nowhere without it.
  table.Clear();
}

bool CTextureManager::HasTypeTable(unsigned int interfaceId, ResourceType type) {
  CTMap<CTMap<unsigned int>>* table = nullptr;
  return m_materials.Get(interfaceId, table) && table->Exists(static_cast<unsigned int>(type));
}

bool CTextureManager::GetMaterial(unsigned int interfaceId, unsigned int typeCode, unsigned int resourceId,
                                  boost::shared_ptr<C3DMaterial>& out) {
  CTMap<CTMap<unsigned int>>* table = nullptr;
  if (!m_materials.Get(interfaceId, table)) return false;
  // The tables are keyed by the type's index, so the code is translated first; a raw code could
  // miss or hit the table of another type.
  const ResourceType type = FindResourceTypeByCode(static_cast<LONG>(typeCode));
  CTMap<unsigned int>* types = nullptr;
  if (!table->Get(static_cast<unsigned int>(type), types)) return false;
  unsigned int* materialId = nullptr;
  if (!types->Get(resourceId, materialId)) return false;
  C3DMaterialManager* materials = InterfaceMaterials();
  // An id in the table does not prove that the material still exists, so the manager decides the
  // result.
  return materials != nullptr && materials->GetShared(*materialId, &out);
}

}  // namespace IF3D
