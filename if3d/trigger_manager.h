// IF3D::CTriggerManager: the live trigger areas of every live interface, filed under the interface
// id and the area's definition id. It builds and updates them from a definition, removes them and
// answers lookups (an area, the trigger that carries a link, a link parameter). User-interface
// thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "core/singleton.h"
#include "core/tmap.h"

class C3DInterfaceDialog;

namespace IFD {
class CInterfaceMgr;
class Param;
}  // namespace IFD

namespace IF3D {

class CTrigger;
class CTriggerArea;

class CTriggerManager : public CTVekSingleton<CTriggerManager> {
public:
  CTriggerManager() = default;
  ~CTriggerManager() override;
  CTriggerManager(const CTriggerManager&) = delete;
  CTriggerManager& operator=(const CTriggerManager&) = delete;

  // Every area of the interface afresh, then the list boxes bind their rows.
  void DoCreateTriggers(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog);
  // Only areas whose id has none yet; each new one rebinds its own list boxes.
  void DoUpdateTriggers(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog);
  // 0: every interface. The areas stay controls of their dialogs.
  void RemoveTriggerAreas(std::uint32_t interfaceId);
  // Detaches the area from its dialog first; interface id 0 is refused.
  bool RemoveTriggerArea(std::uint32_t interfaceId, std::uint32_t areaId);
  CTriggerArea* GetTriggerArea(std::uint32_t interfaceId, std::uint32_t areaId);
  // True whenever the interface is held; `out` is left alone when the area is not.
  bool GetTriggerAreaShared(std::uint32_t interfaceId, std::uint32_t areaId, boost::shared_ptr<CTriggerArea>& out);
  // In ascending area id.
  bool FindTriggerByLinkName(std::uint32_t interfaceId, const wchar_t* name, CTrigger*& out);
  bool FindLinkParam(std::uint32_t interfaceId, const wchar_t* linkName, const wchar_t* paramName, IFD::Param& out,
                     CTriggerArea** area);
  void RebindListBoxes(std::uint32_t interfaceId);

  CTMap<CTMap<CTriggerArea>>& GetAreas() { return m_areas; }

private:
  CTMap<CTMap<CTriggerArea>> m_areas;
};

}  // namespace IF3D
