/*
 * Keeps one entry per group member and turns the entries into rows of a list box. Attach comes
 * first: it finds the list box and its link and lifts the twelve row templates out of the link.
 * AddPlayer and SetPlayerStatus change the entries alone; Refresh then throws away the old rows
 * with their trigger areas and builds new ones. Rows are told from the link's other parameters by
 * a mark subparameter that the templates pass on to their copies. Tick runs the refresh that a
 * status change has asked for.
 */
#include "if3d/group_players_list_view.h"

#include <cwctype>
#include <string>
#include <vector>

#include "if3d/group_player.h"
#include "if3d/link_params.h"
#include "if3d/list_box.h"
#include "if3d/manager.h"
#include "if3d/strings.h"
#include "if3d/trigger.h"
#include "ifd/interface_mgr.h"
#include "ifd/items.h"

namespace {

// The group chat interface's kind in the live manager.
constexpr int kGroupKind = 1;

// Name-table ids.
constexpr unsigned kGroupLinkListView = 87;
constexpr unsigned kGroupLinkPopupMenu = 61;
constexpr unsigned kGroupLinkTooltipOn = 39;
constexpr unsigned kGroupLinkTooltipOff = 40;
constexpr unsigned kGroupParamPlayerId = 1;
constexpr unsigned kGroupParamItemCallback = 21;
constexpr unsigned kGroupParamChildArea = 53;
constexpr unsigned kGroupParamPlayerGrey = 88;   // to pink, 93
constexpr unsigned kGroupParamGreeterGrey = 94;  // to pink, 99
constexpr unsigned kGroupParamNonTemplate = 100;

// Statuses in the order the templates are taken out of the link.
constexpr std::uint32_t kGroupTemplateOrder[] = {1, 2, 3, 4, 5, 0};

std::wstring GroupName(unsigned paramId) { return IF3D::CStrings::GetInstance()->GetParamWString(paramId); }

std::wstring GroupLinkName(unsigned linkId) {
  return IF3D::CStrings::GetInstance()->GetLinkString(linkId).GetString();
}

bool GroupEqualsNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

}  // namespace

// ---- calls of the group players manager ----

void CGroupPlayersListView::Attach() {
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  const std::wstring linkName = GroupLinkName(kGroupLinkListView);
  IF3D::CTrigger* trigger = manager->FindTriggerByType(kGroupKind, linkName.c_str());
  if (trigger == nullptr) return;
  boost::shared_ptr<IF3D::CListBox> listBox = trigger->GetListBox();
  // Stored before the test, so a missing list box also resets the pointer kept from an earlier
  // call.
  m_listBox = listBox;
  if (!listBox) return;
  boost::shared_ptr<IFD::CLink> link;
  if (!trigger->FindLink(linkName.c_str(), link)) return;
  m_link = link;
  if (!LoadTemplates(link)) return;
  listBox->ClearListBox();
  Refresh();
}

void CGroupPlayersListView::Clear() {
  // Rows go first: RemoveRowArea finds the trigger areas by the ids in the entries, and those ids
  // are lost once the map is empty.
  ClearRows();
  m_entries.Clear();
}

// Adds an entry but draws nothing until the next Refresh. A second call with the same id returns
// true and leaves name, flags and status alone, so new values need a Clear before it.
bool CGroupPlayersListView::AddPlayer(const CGroupPlayer* player, bool leader, bool greeter) {
  if (player == nullptr) return false;
  if (m_entries.Exists(player->userId)) return true;
  CGroupPlayersListEntry* entry = m_entries.CreateWithId(player->userId);
  if (entry == nullptr) return true;
  entry->userId = player->userId;
  entry->name = player->name;
  entry->status = 1;
  entry->leader = leader;
  entry->greeter = greeter;
  return true;
}

// Unknown ids and unchanged statuses are ignored. A real change just raises the flag, so several
// changes between two refreshes cost a single rebuild in Tick.
void CGroupPlayersListView::SetPlayerStatus(std::uint32_t userId, std::uint32_t status) {
  CGroupPlayersListEntry* entry = nullptr;
  if (!m_entries.Get(userId, entry) || entry == nullptr || entry->status == status) return;
  entry->status = status;
  m_refreshPending = true;
}

// Locks both weak pointers because the interface may have been destroyed since Attach; the entries
// then stay and nothing is drawn.
void CGroupPlayersListView::Refresh() {
  boost::shared_ptr<IF3D::CListBox> listBox = m_listBox.lock();
  boost::shared_ptr<IFD::CLink> link = m_link.lock();
  if (!listBox || !link) return;
  // ClearRows has to run before FillRows: it sets the entries' areaId back to 0, and
  // AddRowTriggerArea makes no area for an entry that still has one.
  ClearRows();
  FillRows();
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  manager->DoUpdateByType(kGroupKind);
  listBox->ReadEntries(link);
  if (IFD::CInterfaceMgr* definition = manager->GetInterfaceMgrByType(kGroupKind))
    listBox->BindChildAreas(definition->GetId());
}

// The tick that brings the countdown to 0 does not refresh; the next one does. With 1.0 left and
// ticks of 0.4 the countdown goes 0.6, 0.2, 0, and a pending refresh runs on the fourth tick. If
// the countdown already stands at 0, the first tick after a change refreshes at once.
void CGroupPlayersListView::Tick(float elapsed) {
  if (m_countdown > 0.0f) {
    m_countdown = elapsed > m_countdown ? 0.0f : m_countdown - elapsed;
  } else if (m_refreshPending) {
    m_refreshPending = false;
    m_countdown = m_refreshInterval;
    Refresh();
  }
}

// ---- templates and rows ----

bool CGroupPlayersListView::LoadTemplates(const boost::shared_ptr<IFD::CLink>& link) {
  if (!link) return false;
  // Taken out of the link so they never show as rows; on a failure the ones taken stay out.
  for (IFD::Param* slots : {m_players, m_greeters}) {
    // The two sets have name ids 88 to 93 and 94 to 99, and the status is added to the first one:
    // status 4 of the greeters is 94 + 4 = 98.
    const unsigned firstName = slots == m_players ? kGroupParamPlayerGrey : kGroupParamGreeterGrey;
    for (std::uint32_t status : kGroupTemplateOrder) {
      const std::wstring name = GroupName(firstName + status);
      // The template is copied into its slot before it is removed from the link; the removal would
      // otherwise lose it.
      if (!link->FindParamBySubParamName(name.c_str(), slots[status])) return false;
      if (!link->RemoveParamBySubParamName(name.c_str())) return false;
    }
    // Marked in the slot, so the copies made by FillRow carry the mark and RemoveNonTemplateItems
    // can find them.
    for (std::uint32_t status = 0; status < kStatusCount; ++status) MarkNonTemplate(slots[status]);
  }
  return true;
}

void CGroupPlayersListView::MarkNonTemplate(IFD::Param& param) {
  IFD::CSubParam mark;
  mark.Value = GroupName(kGroupParamNonTemplate);
  mark.ValueSet = true;
  param.SubParams.push_back(mark);
}

void CGroupPlayersListView::RemoveNonTemplateItems(IFD::CLink& link) {
  const std::wstring mark = GroupName(kGroupParamNonTemplate);
  while (link.GetParamCount() != 0 && link.RemoveParamBySubParamName(mark.c_str())) {
  }
}

void CGroupPlayersListView::ClearRows() {
  boost::shared_ptr<IFD::CLink> link = m_link.lock();
  if (!link) return;
  RemoveNonTemplateItems(*link);
  // Collected first, so the walk over the map is finished before areas are removed.
  std::vector<boost::shared_ptr<CGroupPlayersListEntry>> entries;
  boost::shared_ptr<CGroupPlayersListEntry> entry;
  for (bool more = m_entries.GetFirstShared(entry); more; more = m_entries.GetNextShared(entry))
    entries.push_back(entry);
  for (const auto& each : entries) RemoveRowArea(*each);
  if (boost::shared_ptr<IF3D::CListBox> listBox = m_listBox.lock()) listBox->ClearListBox();
}

void CGroupPlayersListView::RemoveRowArea(CGroupPlayersListEntry& entry) {
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  const std::wstring childName = GroupName(kGroupParamChildArea);
  if (childName.empty() || manager->GetInterfaceMgrByType(kGroupKind) == nullptr || entry.areaId == 0) return;
  manager->RemoveTriggerArea(kGroupKind, entry.areaId);
  boost::shared_ptr<IFD::CLink> link = m_link.lock();
  if (!link) return;
  link->RemoveParamBySubParam(childName.c_str(), std::to_wstring(entry.areaId).c_str());
  entry.areaId = 0;
}

void CGroupPlayersListView::FillRows() {
  std::vector<boost::shared_ptr<CGroupPlayersListEntry>> entries;
  boost::shared_ptr<CGroupPlayersListEntry> entry;
  for (bool more = m_entries.GetFirstShared(entry); more; more = m_entries.GetNextShared(entry))
    entries.push_back(entry);
  // The leader's row comes first.
  for (const auto& each : entries) {
    // Expects at most one leader: the search stops at the first, and the second loop passes over
    // entries with the flag. Without a leader the rows follow the map's order.
    if (each->leader) {
      FillRow(*each);
      break;
    }
  }
  for (const auto& each : entries)
    if (!each->leader) FillRow(*each);
}

void CGroupPlayersListView::FillRow(CGroupPlayersListEntry& entry) {
  boost::shared_ptr<IFD::CLink> link = m_link.lock();
  // Statuses past the last colour have no template either.
  if (!link || entry.status >= kStatusCount) return;
  IFD::Param row(entry.greeter ? m_greeters[entry.status] : m_players[entry.status]);
  row.String = entry.name.GetString();
  row.StringSet = true;
  AddRowTriggerArea(row, entry);
  link->AddParam(row);
}

// Clones the area the template names, gives the clone the id after the last one and writes that id
// into the row. With a last id of 41 the clone becomes area 42 and the row's child subparameter
// reads "42".
void CGroupPlayersListView::AddRowTriggerArea(IFD::Param& row, CGroupPlayersListEntry& entry) {
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  const std::wstring childName = GroupName(kGroupParamChildArea);
  if (entry.areaId != 0 || childName.empty()) return;
  IFD::CParamData child;
  if (!row.FindSubParam(childName.c_str(), child) || child.String.empty()) return;
  const std::int32_t templateId = IF3D::ParamNumber(child, 0);
  if (templateId == 0) return;
  IF3D::CTriggerArea* live = manager->GetTriggerAreaByType(kGroupKind, static_cast<std::uint32_t>(templateId));
  IFD::CInterfaceMgr* definition = manager->GetInterfaceMgrByType(kGroupKind);
  if (live == nullptr || definition == nullptr || live->GetDefinition() == nullptr) return;

  auto clone = std::make_unique<IFD::CTriggerArea>(*live->GetDefinition());
  const std::uint32_t id = definition->GetLastTriggerAreaId() + 1;
  clone->Id = id;
  IFD::CSubParam childId(child);
  childId.String = std::to_wstring(id);
  row.SetSubParam(childName.c_str(), childId);
  ConfigureRowArea(entry.userId, *clone);
  // Recorded on success alone, so RemoveRowArea is not sent after an area the definition refused.
  if (definition->AddTriggerArea(std::move(clone))) entry.areaId = id;
}

void CGroupPlayersListView::ConfigureRowArea(std::uint32_t userId, IFD::CTriggerArea& area) {
  const std::wstring userIdText = std::to_wstring(userId);
  // The table below keeps a pointer into this string, so it must live until the loop ends.
  const std::wstring prefix = GroupName(kGroupParamItemCallback);
  const struct {
    unsigned linkId;
    const wchar_t* prefix;
  } links[] = {{kGroupLinkPopupMenu, prefix.c_str()}, {kGroupLinkTooltipOn, L""}, {kGroupLinkTooltipOff, L""}};
  for (const auto& each : links) {
    boost::shared_ptr<IFD::CLink> link;
    if (area.FindLink(GroupLinkName(each.linkId).c_str(), link)) AddPlayerIdParams(link, true, each.prefix, userIdText);
  }
}

// Puts the user id on a link in two ways: as a subparameter of the parameters whose value starts
// with the prefix, and as a parameter of its own if none is there yet. An empty prefix, as the
// tooltip links have, leaves out the first way.
void CGroupPlayersListView::AddPlayerIdParams(const boost::shared_ptr<IFD::CLink>& link, bool addMissing,
                                              const wchar_t* prefix, const std::wstring& userIdText) {
  if (!link) return;
  const std::wstring playerId = GroupName(kGroupParamPlayerId);
  const std::wstring start = prefix != nullptr ? prefix : L"";
  IFD::CSubParam sub;
  sub.Value = playerId;
  sub.String = userIdText;
  sub.ValueSet = sub.StringSet = true;
  bool found = false;
  for (std::size_t i = 0; i < link->Params.size(); ++i) {
    const IFD::Param* param = link->Params[i].get();
    if (param == nullptr) continue;
    if (addMissing && GroupEqualsNoCase(param->Value, playerId)) found = true;
    // Case counts here, unlike in the name test above. A value shorter than the prefix compares
    // unequal and is skipped.
    if (!start.empty() && param->Value.compare(0, start.size(), start) == 0)
      link->AddSubParam(static_cast<unsigned>(i), sub);
  }
  if (addMissing && !found) {
    IFD::Param added;
    added.Value = playerId;
    added.String = userIdText;
    added.ValueSet = added.StringSet = true;
    MarkNonTemplate(added);
    link->AddParam(added);
  }
}
