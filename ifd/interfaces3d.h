// The registry of every interface definition of the running program: gives each new definition
// its id (the highest plus 1, or 1), creates the manager class of an interface type, loads
// definitions from the resource cache or from interface files, and deletes them. A definition
// that fails to load is removed again, so the registry holds only loaded definitions.
#pragma once

#include <map>
#include <memory>

#include "core/singleton.h"
#include "ifd/if3d_rmi.h"
#include "ifd/interface_mgr.h"
#include "net/resource_types.h"
#include "platform/text/cstring.h"

class ResMan;

namespace IFD {

class CInterfaces3D : public CTVekSingleton<CInterfaces3D> {
public:
  CInterfaces3D() = default;
  // Deletes the remaining definitions in ascending id order.
  ~CInterfaces3D() override;
  CInterfaces3D(const CInterfaces3D&) = delete;
  CInterfaces3D& operator=(const CInterfaces3D&) = delete;

  // 0 splash, 1 group chat, 2 templates, 3 avatar creation, 4 avatar selection; a plain manager
  // of that type otherwise.
  CInterfaceMgr* CreateInterfaceMgr(unsigned type);
  bool RemoveInterface(unsigned id);
  // The lowest id whose holder's current set is `set`; null when none.
  CInterfaceMgr* FindByResourceTypeSet(ResourceTypeSet set) const;
  // Null for an empty path or a file that does not load.
  CInterfaceMgr* CreateFromFile(IFInterfaceType type, const CString& path);
  // A generic definition read from the cached resources of `set`; null for the sets 0 and 16 or
  // when it does not load (`error` then holds the definition's message).
  CInterfaceMgr* DoLoadInterface(ResourceTypeSet set, ResMan* resMan, int selector1, int selector2, CString* error);

  CInterfaceMgr* GetInterfaceMgr(unsigned id) const;
  std::size_t GetCount() const { return m_managers.size(); }

private:
  unsigned NextId() const { return m_managers.empty() ? 1 : m_managers.rbegin()->first + 1; }

  std::map<unsigned, std::unique_ptr<CInterfaceMgr>> m_managers;
  CIF3DRMI m_rmi;
};

}  // namespace IFD
