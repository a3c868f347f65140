// CGroupPlayersManager: the group's members as players of the group window: one CGroupPlayer per
// member with its avatar, the players list view, the own avatar and appearance text. The group
// logic and the avatars are reached through InterfaceManagerHooks. User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "core/tmap.h"
#include "if3d/group_player.h"
#include "if3d/group_players_list_view.h"
#include "platform/text/cstring.h"

// What the players list reads of one group member.
struct GroupMemberView {
  enum Mode { ModeNone, ModeLeader, ModeFollower, ModeDetached, ModeCatchup };

  std::uint32_t userId = 0;
  CString nickName;
  bool leader = false;
  // The group server's mark of the member (a greeter).
  bool serverMark = false;
  CString appearanceText;
  // Status flags 0 (loading) and 1 (status mark).
  bool loading = false;
  bool statusMark = false;
  Mode mode = ModeNone;
  float timeToLeader = 0.0f;
  // In the same city or village as the own user.
  bool here = false;
  bool hasLimits = false;
  bool fadedIn = false;
};

// The list view's state of a member, 0 to 5: 0 grey (nothing to show yet), 1 to 3 by the time
// to the leader, 4 detached here, 5 detached elsewhere.
std::uint32_t ComputePlayerState(const GroupMemberView& member, bool ownUser, bool cityEntered);

class CGroupPlayersManager {
public:
  static constexpr float kNearLeaderSeconds = 3.0f;
  static constexpr float kFarLeaderSeconds = 9.0f;
  static constexpr std::int32_t kAvatarRemovalDelayMs = 15000;

  CGroupPlayersManager() = default;
  virtual ~CGroupPlayersManager() = default;
  CGroupPlayersManager(const CGroupPlayersManager&) = delete;
  CGroupPlayersManager& operator=(const CGroupPlayersManager&) = delete;

  // Brings the players in line with the group's members and redraws the list.
  virtual void UpdatePlayersList();
  virtual void DoGroupUserChange(std::uint32_t userId);

  // False for a null player or one not in the map.
  bool RemovePlayer(const boost::shared_ptr<CGroupPlayer>& player);
  void DoClearPlayers();
  // Hands the avatar data cached by the resource manager to the avatar data once after each release.
  void DoEnsureAvatarData();
  // Empties the avatar data and arms DoEnsureAvatarData's fetch, unless a fetch is armed already:
  // each clearing is followed by at most one fetch, at the next need.
  void InitAvatarDataOnce();
  void MarkAvatarDataReleased() { m_avatarDataReleased = true; }
  bool IsAvatarDataReleased() const { return m_avatarDataReleased; }
  boost::shared_ptr<CGroupPlayer> GetPlayer(std::uint32_t userId);
  // Source 1 the own member's text, 2 the preview's when empty, 3 the preview's, 4 its record's.
  void DoUpdateOwnAvatarText(int source);
  // The avatar creation window's rotation arrows (hidden while its picture is taken).
  void DoShowRotationArrows(bool show);
  // The frame's seconds for the list view's throttle.
  void TickPlayers(float elapsed) { m_listView.Tick(elapsed); }

  CGroupPlayersListView& GetPlayersListView() { return m_listView; }
  CTMap<CGroupPlayer>& GetPlayers() { return m_players; }
  const CString& GetOwnAppearanceText() const { return m_ownAppearanceText; }
  void SetOwnAppearanceText(const CString& text) { m_ownAppearanceText = text; }
  const boost::shared_ptr<C3DAvatar>& GetOwnAvatar() const { return m_ownAvatar; }

private:
  CGroupPlayersListView m_listView;
  boost::shared_ptr<C3DAvatar> m_ownAvatar;
  CString m_ownAppearanceText;
  CTMap<CGroupPlayer> m_players;
  bool m_avatarDataReleased = false;
};
