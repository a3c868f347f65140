/*
 * Files live trigger areas in a two-level map, interface id first and area id second, and fills it
 * from an interface definition. A full create empties the interface's entry, builds its areas and
 * then binds the list boxes, while an update only adds areas whose id is not filed yet. Lookups
 * resolve the interface first and then either fetch one area or search a snapshot in ascending
 * area id. An interface that is not held makes a lookup return false or null.
 */
#include "if3d/trigger_manager.h"

#include <vector>

#include "core/debug_log.h"
#include "if3d/trigger.h"
#include "ifd/interface_mgr.h"

namespace IF3D {

namespace {

constexpr char kTriggerInvalidInput[] = "[IF3D] Warning, invalid input. %s %d";

// The interface's areas in ascending id; the copy keeps them alive while callers act on them.
std::vector<boost::shared_ptr<CTriggerArea>> TriggerAreasOf(CTMap<CTriggerArea>& areas) {
  std::vector<boost::shared_ptr<CTriggerArea>> all;
  boost::shared_ptr<CTriggerArea> area;
  // The walk ends before a caller touches an area, so a callback that changes the map cannot
  // disturb it.
  for (bool more = areas.GetFirstShared(area); more; more = areas.GetNextShared(area))
    if (area) all.push_back(area);
  return all;
}

}  // namespace

CTriggerManager::~CTriggerManager() {
  CVekDebugLog::GetInstance()->Write("[IF3D] Remove All TriggerAreas");
  m_areas.Clear();
}

void CTriggerManager::DoCreateTriggers(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog) {
  if (definition == nullptr || dialog == nullptr) {
    CVekDebugLog::GetInstance()->Write(kTriggerInvalidInput, "IF3D::CTriggerManager::DoCreateTriggers", __LINE__);
    return;
  }
  const std::uint32_t interfaceId = definition->GetId();
  // The id must not be 0 here, because RemoveTriggerAreas takes 0 as every interface and would
  // empty the whole map.
  RemoveTriggerAreas(interfaceId);
  CTMap<CTriggerArea>* areas = m_areas.CreateWithId(interfaceId);
  if (areas == nullptr) return;
  // Ids in ascending order; the definition's map is not walked while areas are made.
  std::vector<const IFD::CTriggerArea*> definitions;
  for (const auto& [id, area] : definition->TriggerAreas)
    if (area) definitions.push_back(area.get());
  for (const IFD::CTriggerArea* area : definitions) {
    CTriggerArea* live = areas->CreateWithId(area->Id);
    if (live != nullptr) live->Create(interfaceId, area, dialog);
  }
  // Runs after the loop because it visits the areas already filed; a call inside the loop would
  // miss later ones.
  RebindListBoxes(interfaceId);
}

void CTriggerManager::DoUpdateTriggers(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog) {
  if (definition == nullptr || dialog == nullptr) {
    CVekDebugLog::GetInstance()->Write(kTriggerInvalidInput, "IF3D::CTriggerManager::DoUpdateTriggers", __LINE__);
    return;
  }
  const std::uint32_t interfaceId = definition->GetId();
  CTMap<CTriggerArea>* areas = nullptr;
  // An interface not held yet gets an empty map, so every area of its definition then counts as
  // new.
  if (!m_areas.Get(interfaceId, areas) || areas == nullptr) areas = m_areas.CreateWithId(interfaceId);
  if (areas == nullptr) return;
  std::vector<const IFD::CTriggerArea*> definitions;
  for (const auto& [id, area] : definition->TriggerAreas)
    if (area) definitions.push_back(area.get());
  for (const IFD::CTriggerArea* area : definitions) {
    // With areas 1 and 2 live and 1, 2 and 3 defined, only 3 is built. Areas 1 and 2 keep their
    // state even if their definitions changed, and a live area gone from the definition stays.
    if (areas->Exists(area->Id)) continue;
    CTriggerArea* live = areas->CreateWithId(area->Id);
    if (live == nullptr) continue;
    live->Create(interfaceId, area, dialog);
    live->RebindListBoxes(interfaceId);
  }
}

void CTriggerManager::RemoveTriggerAreas(std::uint32_t interfaceId) {
  if (interfaceId == 0) {
    CVekDebugLog::GetInstance()->Write("[IF3D] Remove All TriggerAreas");
    m_areas.Clear();
    return;
  }
  CVekDebugLog::GetInstance()->Write("[IF3D] Remove TriggerAreas for IM %u", interfaceId);
  CTMap<CTriggerArea>* areas = nullptr;
  if (!m_areas.Get(interfaceId, areas) || areas == nullptr) return;
  areas->Clear();
  m_areas.Remove(interfaceId);
}

bool CTriggerManager::RemoveTriggerArea(std::uint32_t interfaceId, std::uint32_t areaId) {
  if (interfaceId == 0) return false;
  CVekDebugLog::GetInstance()->Write("[IF3D] Remove TriggerAreas for IM %u", interfaceId);
  CTMap<CTriggerArea>* areas = nullptr;
  boost::shared_ptr<CTriggerArea> area;
  if (!m_areas.Get(interfaceId, areas) || areas == nullptr || !areas->GetShared(areaId, area) || !area) return false;
  // The local shared pointer keeps the area alive through both steps. The interface's own entry
  // remains even when this was its last area.
  area->Detach();
  return areas->Remove(areaId);
}

CTriggerArea* CTriggerManager::GetTriggerArea(std::uint32_t interfaceId, std::uint32_t areaId) {
  CTMap<CTriggerArea>* areas = nullptr;
  CTriggerArea* area = nullptr;
  // The result does not keep the area alive, so a caller that may trigger a removal needs
  // GetTriggerAreaShared instead.
  if (!m_areas.Get(interfaceId, areas) || areas == nullptr || !areas->Get(areaId, area)) return nullptr;
  return area;
}

bool CTriggerManager::GetTriggerAreaShared(std::uint32_t interfaceId, std::uint32_t areaId,
                                           boost::shared_ptr<CTriggerArea>& out) {
  CTMap<CTriggerArea>* areas = nullptr;
  if (!m_areas.Get(interfaceId, areas) || areas == nullptr) return false;
  // The result is dropped on purpose: callers pass an empty pointer and test it afterwards, not
  // the return value.
  areas->GetShared(areaId, out);
  return true;
}

bool CTriggerManager::FindTriggerByLinkName(std::uint32_t interfaceId, const wchar_t* name, CTrigger*& out) {
  CTMap<CTriggerArea>* areas = nullptr;
  if (!m_areas.Get(interfaceId, areas) || areas == nullptr) return false;
  // If areas 3 and 7 both carry the link, the trigger from 3 wins. The raw pointer handed out
  // outlives this snapshot only while something else, such as the map, holds its area.
  for (const auto& area : TriggerAreasOf(*areas))
    if (area->FindTriggerByLinkName(name, out)) return true;
  return false;
}

bool CTriggerManager::FindLinkParam(std::uint32_t interfaceId, const wchar_t* linkName, const wchar_t* paramName,
                                    IFD::Param& out, CTriggerArea** areaOut) {
  CTMap<CTriggerArea>* areas = nullptr;
  if (!m_areas.Get(interfaceId, areas) || areas == nullptr) return false;
  for (const auto& area : TriggerAreasOf(*areas)) {
    if (area->FindLinkParam(linkName, paramName, out)) {
      // Written only on a match, and null is accepted from callers that need just the parameter.
      if (areaOut != nullptr) *areaOut = area.get();
      return true;
    }
  }
  return false;
}

void CTriggerManager::RebindListBoxes(std::uint32_t interfaceId) {
  CTMap<CTriggerArea>* areas = nullptr;
  if (!m_areas.Get(interfaceId, areas) || areas == nullptr) return;
  // A snapshot: areas added or removed by a rebinding do not change the walk.
  for (const auto& area : TriggerAreasOf(*areas)) area->RebindListBoxes(interfaceId);
}

}  // namespace IF3D
