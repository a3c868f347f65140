// CGroupPlayersListView: the group's members as rows of the group interface's list box. Each row
// is a copy of the link's template parameter for the member's status colour, carrying the name,
// with a private trigger area cloned from the template's area whose popup-menu and tooltip links
// carry the member's "player_id". Status changes are coalesced: at most one refresh per second.
// User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "core/tmap.h"
#include "if3d/util_functions.h"
#include "ifd/params.h"
#include "platform/text/cstring.h"

struct CGroupPlayer;

namespace IFD {
class CLink;
class CTriggerArea;
}  // namespace IFD

namespace IF3D {
class CListBox;
}

struct CGroupPlayersListEntry {
  std::uint32_t userId = 0;
  std::uint32_t areaId = 0;
  CString name;
  // 0 grey, 1 green, 2 yellow, 3 red, 4 blue, 5 pink; 6 none (no row).
  std::uint32_t status = 1;
  bool leader = false;
  bool greeter = false;
};

class CGroupPlayersListView : public IF3D::CUtilFunctions {
public:
  static constexpr std::uint32_t kStatusCount = 6;
  static constexpr std::uint32_t kStatusNone = 6;
  static constexpr float kRefreshInterval = 1.0f;

  CGroupPlayersListView() = default;
  ~CGroupPlayersListView() override = default;

  // After the group interface is built: takes the row templates out of its list link, then
  // refreshes; stops without a list box, link or any template.
  void Attach();
  // Every row and entry.
  void Clear();
  // False for a null record; an existing entry stays as it is.
  bool AddPlayer(const CGroupPlayer* player, bool leader, bool greeter);
  void SetPlayerStatus(std::uint32_t userId, std::uint32_t status);
  void Refresh();
  // The throttle of status changes.
  void Tick(float elapsed);

  bool IsRefreshPending() const { return m_refreshPending; }
  float GetCountdown() const { return m_countdown; }
  const IFD::Param& GetPlayerTemplate(std::uint32_t status) const { return m_players[status]; }
  const IFD::Param& GetGreeterTemplate(std::uint32_t status) const { return m_greeters[status]; }
  CTMap<CGroupPlayersListEntry>& GetEntries() { return m_entries; }

private:
  bool LoadTemplates(const boost::shared_ptr<IFD::CLink>& link);
  static void MarkNonTemplate(IFD::Param& param);
  static void RemoveNonTemplateItems(IFD::CLink& link);
  void ClearRows();
  void RemoveRowArea(CGroupPlayersListEntry& entry);
  void FillRows();
  void FillRow(CGroupPlayersListEntry& entry);
  void AddRowTriggerArea(IFD::Param& row, CGroupPlayersListEntry& entry);
  static void ConfigureRowArea(std::uint32_t userId, IFD::CTriggerArea& area);
  static void AddPlayerIdParams(const boost::shared_ptr<IFD::CLink>& link, bool addMissing, const wchar_t* prefix,
                                const std::wstring& userIdText);

  CTMap<CGroupPlayersListEntry> m_entries;
  boost::weak_ptr<IF3D::CListBox> m_listBox;
  boost::weak_ptr<IFD::CLink> m_link;
  IFD::Param m_players[kStatusCount];
  IFD::Param m_greeters[kStatusCount];
  bool m_refreshPending = false;
  float m_countdown = 0.0f;
  float m_refreshInterval = kRefreshInterval;
};
