/*
 * Owns interface definitions in a map keyed by id and hands out borrowed pointers to them.
 * Creating, by type or for loading, enters a definition in the map before anything is read into
 * it; the two load paths then fill it and take it out again on failure. A pointer returned here
 * stays valid until its definition is removed or the registry is destroyed.
 */
#include "ifd/interfaces3d.h"

namespace IFD {

CInterfaces3D::~CInterfaces3D() {
  // Resetting one by one fixes the ascending order, which clearing the map alone does not promise.
  for (auto& [id, manager] : m_managers) manager.reset();
  m_managers.clear();
}

CInterfaceMgr* CInterfaces3D::CreateInterfaceMgr(unsigned type) {
  const unsigned id = NextId();
  std::unique_ptr<CInterfaceMgr> manager;
  switch (type) {
    case IFSplashPage: manager = std::make_unique<CSplashMgr>(id); break;
    case IFGroupChat: manager = std::make_unique<CGroupChatMgr>(id); break;
    case IFTemplates:
      manager = std::make_unique<CTemplateMgr>(0);
      // The id must be set before the map takes the manager, because failed loads are removed by
      // GetId, which has to equal the key.
      manager->SetId(id);
      break;
    case IFAvatarCreate: manager = std::make_unique<CAvatarCreateMgr>(id); break;
    case IFAvatarSelection: manager = std::make_unique<CAvatarSelectionMgr>(id); break;
    default: manager = std::make_unique<CInterfaceMgr>(id, static_cast<IFInterfaceType>(type)); break;
  }
  CInterfaceMgr* raw = manager.get();
  m_managers.emplace(id, std::move(manager));
  return raw;
}

// Removing the highest id frees it for reuse: with 1, 2 and 3 stored, removing 3 makes the next id
// 3, while removing 2 makes it 4.
bool CInterfaces3D::RemoveInterface(unsigned id) {
  auto it = m_managers.find(id);
  if (it == m_managers.end()) return false;
  m_managers.erase(it);
  return true;
}

CInterfaceMgr* CInterfaces3D::FindByResourceTypeSet(ResourceTypeSet set) const {
  for (const auto& [id, manager] : m_managers) {
    if (manager->GetRMI() && manager->GetRMI()->GetCurrentTypeSet() == set) return manager.get();
  }
  return nullptr;
}

CInterfaceMgr* CInterfaces3D::CreateFromFile(IFInterfaceType type, const CString& path) {
  if (path.IsEmpty()) return nullptr;
  CInterfaceMgr* manager = CreateInterfaceMgr(static_cast<unsigned>(type));
  if (!manager) return nullptr;
  if (manager->LoadFromFile(path, nullptr)) return manager;
  RemoveInterface(manager->GetId());
  return nullptr;
}

CInterfaceMgr* CInterfaces3D::DoLoadInterface(ResourceTypeSet set, ResMan* resMan, int selector1, int selector2,
                                              CString* error) {
  if (set == 0 || set == ResourceTypeSetEnd) return nullptr;
  CInterfaceMgr* manager = CreateInterfaceMgr(IFGeneric);
  if (!manager) return nullptr;
  (void)manager->GetRMI()->SetResourceTypeSet(set, true);
  // The set chosen above decides which cached types are loaded, so it must be selected first.
  if (manager->LoadFromResources(resMan, selector1, selector2, error)) return manager;
  RemoveInterface(manager->GetId());
  return nullptr;
}

CInterfaceMgr* CInterfaces3D::GetInterfaceMgr(unsigned id) const {
  auto it = m_managers.find(id);
  return it == m_managers.end() ? nullptr : it->second.get();
}

}  // namespace IFD
