/*
 * Keeps one CGroupPlayer per group member and feeds the list view from them. UpdatePlayersList
 * fetches the members, drops players that no longer match, adds the missing ones and refills the
 * list. Avatars are made later, in DoGroupUserChange, which DoUpdateOwnAvatarText also calls when
 * the own appearance text has changed. The group logic and the avatars are reached through hooks
 * that may be null; a null hook is skipped or counts as a neutral answer.
 */
#include "if3d/group_players_manager.h"

#include <vector>

#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "if3d/image.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"

namespace {

const InterfaceManagerHooks& PlayersHooks() { return GetInterfaceManagerHooks(); }

std::int32_t OwnId() {
  return PlayersHooks().ownUserId != nullptr ? PlayersHooks().ownUserId() : 0;
}

// The avatar creation window's kind in the live manager.
constexpr int kAvatarCreateKind = 3;

}  // namespace

std::uint32_t ComputePlayerState(const GroupMemberView& member, bool ownUser, bool cityEntered) {
  if (member.appearanceText.IsEmpty() || member.loading || member.statusMark) return 0;
  if (ownUser && !cityEntered) return 0;
  switch (member.mode) {
    case GroupMemberView::ModeLeader:
    case GroupMemberView::ModeFollower:
      if (member.timeToLeader < CGroupPlayersManager::kNearLeaderSeconds) return 1;
      return member.timeToLeader < CGroupPlayersManager::kFarLeaderSeconds ? 2 : 3;
    case GroupMemberView::ModeDetached:
    case GroupMemberView::ModeCatchup:
      return member.here ? 4 : 5;
    default:
      return 0;
  }
}

void CGroupPlayersManager::UpdatePlayersList() {
  std::vector<GroupMemberView> members;
  // Without the hook the vector stays empty, and the steps below then remove every player.
  if (PlayersHooks().groupMembers != nullptr) (void)PlayersHooks().groupMembers(members);

  CGroupPlayer* player = nullptr;
  // Every player starts as stale and is kept by a member with the same id and the same name. A
  // renamed member therefore loses its old record here and gets a new one, without an avatar,
  // further down.
  for (bool more = m_players.GetFirst(player); more; more = m_players.GetNext(player)) player->stale = true;
  for (const GroupMemberView& member : members) {
    for (bool more = m_players.GetFirst(player); more; more = m_players.GetNext(player))
      if (player->userId == member.userId && player->name == member.nickName) player->stale = false;
  }
  // Collected first because RemovePlayer walks the same map itself, which would upset a walk still
  // in progress here.
  std::vector<boost::shared_ptr<CGroupPlayer>> stale;
  boost::shared_ptr<CGroupPlayer> shared;
  for (bool more = m_players.GetFirstShared(shared); more; more = m_players.GetNextShared(shared))
    if (shared->stale) stale.push_back(shared);
  for (const auto& gone : stale) (void)RemovePlayer(gone);

  // AddPlayer leaves existing entries alone, so the view is emptied to take over changed names and
  // flags.
  m_listView.Clear();
  for (const GroupMemberView& member : members) {
    // Also keeps an id that occurs twice among the members from getting two players.
    if (GetPlayer(member.userId)) continue;
    auto added = boost::make_shared<CGroupPlayer>();
    added->name = member.nickName;
    added->userId = member.userId;
    (void)m_players.AddShared(added);
  }

  const std::int32_t ownId = OwnId();
  const bool entered = PlayersHooks().cityEntered != nullptr && PlayersHooks().cityEntered();
  std::int32_t position = 0;
  for (bool more = m_players.GetFirst(player); more; more = m_players.GetNext(player)) {
    player->listPosition = ++position;
    for (const GroupMemberView& member : members) {
      if (member.userId != player->userId) continue;
      (void)m_listView.AddPlayer(player, member.leader, member.serverMark);
      m_listView.SetPlayerStatus(member.userId,
                                 ComputePlayerState(member, static_cast<std::int32_t>(member.userId) == ownId, entered));
      break;
    }
  }
  m_listView.Refresh();
}

// Compares the pointers, not the user ids. The walk is needed to reach the map's own id of the
// entry, and it ends with the removal.
bool CGroupPlayersManager::RemovePlayer(const boost::shared_ptr<CGroupPlayer>& player) {
  if (!player) return false;
  boost::shared_ptr<CGroupPlayer> entry;
  for (bool more = m_players.GetFirstShared(entry); more; more = m_players.GetNextShared(entry))
    if (entry == player) return m_players.Remove(m_players.GetCurrentId());
  return false;
}

// The own avatar and its text are left as they are; m_ownAvatar keeps the avatar alive after its
// player is gone.
void CGroupPlayersManager::DoClearPlayers() {
  m_listView.Clear();
  m_players.Clear();
}

void CGroupPlayersManager::DoEnsureAvatarData() {
  if (!m_avatarDataReleased) return;
  // Cleared before the hook runs, so a nested call returns at the top.
  m_avatarDataReleased = false;
  if (PlayersHooks().addCachedAvatarData != nullptr) PlayersHooks().addCachedAvatarData();
}

void CGroupPlayersManager::InitAvatarDataOnce() {
  if (m_avatarDataReleased) return;
  if (PlayersHooks().releaseAvatarData != nullptr) PlayersHooks().releaseAvatarData();
  m_avatarDataReleased = true;
}

boost::shared_ptr<CGroupPlayer> CGroupPlayersManager::GetPlayer(std::uint32_t userId) {
  boost::shared_ptr<CGroupPlayer> player;
  for (bool more = m_players.GetFirstShared(player); more; more = m_players.GetNextShared(player))
    if (player->userId == userId) return player;
  return {};
}

void CGroupPlayersManager::DoGroupUserChange(std::uint32_t userId) {
  const InterfaceManagerHooks& hooks = PlayersHooks();
  boost::shared_ptr<CGroupPlayer> player = GetPlayer(userId);
  if (!player) return;
  GroupMemberView member;
  if (hooks.findMember == nullptr || !hooks.findMember(userId, member)) return;
  const bool own = static_cast<std::int32_t>(userId) == OwnId();
  // The own avatar follows the locally kept text, not the member's, so DoUpdateOwnAvatarText has
  // to store a new text before it calls here.
  const CString text = own ? m_ownAppearanceText : member.appearanceText;
  if (text.IsEmpty()) return;
  if (player->avatar && hooks.avatarAppearance != nullptr && hooks.avatarAppearance(player->avatar) != text &&
      hooks.resetAvatarAppearance != nullptr)
    hooks.resetAvatarAppearance(player->avatar, text);
  // Without the hook an avatar that exists counts as loaded and is not made again.
  const bool loaded = player->avatar && (hooks.isAvatarLoaded == nullptr || hooks.isAvatarLoaded(player->avatar));
  if (member.hasLimits && !loaded) {
    // The avatar data may have been emptied by InitAvatarDataOnce and is fetched again before the
    // new avatar is created.
    DoEnsureAvatarData();
    IFD::CInterfaceMgr* definition =
        C3DInterfaceManager::HasInstance() ? C3DInterfaceManager::GetInstance()->GetAvatarCreateDefinition() : nullptr;
    if (hooks.createMemberAvatar != nullptr) player->avatar = hooks.createMemberAvatar(userId, text, own, definition);
    if (own) m_ownAvatar = player->avatar;
    if (player->avatar) {
      if (hooks.setAvatarAnimationActive != nullptr) hooks.setAvatarAnimationActive(player->avatar, member.fadedIn);
      // Milliseconds are turned into seconds below: 1500 becomes 1.5. A value of 0 or less, or no
      // hook, leaves the avatar's setting alone.
      const std::int32_t resetMs =
          hooks.groupParameter != nullptr ? hooks.groupParameter(L"TimeMSAutoResetLocation") : 0;
      if (resetMs > 0 && hooks.setAvatarAutoResetSeconds != nullptr)
        hooks.setAvatarAutoResetSeconds(player->avatar, static_cast<float>(resetMs) * 0.001f);
    }
    Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(
        std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_RemoveResources), L"CGroupPlayersManager::DoGroupUserChange",
        __LINE__, kAvatarRemovalDelayMs);
  }
  if (hooks.updatePlayerFromMember != nullptr) hooks.updatePlayerFromMember(*player);
}

void CGroupPlayersManager::DoUpdateOwnAvatarText(int source) {
  const InterfaceManagerHooks& hooks = PlayersHooks();
  CString text = m_ownAppearanceText;
  switch (source) {
    case 1:
      // Emptied first, so a member without a text clears the own one instead of keeping the old.
      text.Empty();
      if (hooks.ownMemberAppearance != nullptr) (void)hooks.ownMemberAppearance(text);
      break;
    case 2:
      // The preview just fills a gap here; sources 3 and 4 replace an existing text.
      if (text.IsEmpty() && hooks.previewAppearance != nullptr) (void)hooks.previewAppearance(false, text);
      break;
    case 3:
    case 4: {
      CString preview;
      if (hooks.previewAppearance != nullptr && hooks.previewAppearance(source == 4, preview)) text = preview;
      break;
    }
    default:
      return;
  }
  if (text == m_ownAppearanceText) return;
  m_ownAppearanceText = text;
  const std::int32_t ownId = OwnId();
  const bool inGroup = hooks.isInGroup != nullptr && hooks.isInGroup();
  // A text from source 1 came from the group's own member data and is not sent back; it is already
  // stored when this returns.
  if (source == 1 || !inGroup || ownId == 0) return;
  // Runs before the sending so that the avatar read below can already have the new text.
  DoGroupUserChange(static_cast<std::uint32_t>(ownId));
  if (hooks.sendAvatarChange == nullptr) return;
  // What the group hears is the own player's avatar's text once it exists.
  boost::shared_ptr<CGroupPlayer> own = GetPlayer(static_cast<std::uint32_t>(ownId));
  const CString sent = own && own->avatar && hooks.avatarAppearance != nullptr ? hooks.avatarAppearance(own->avatar)
                                                                                : m_ownAppearanceText;
  hooks.sendAvatarChange(sent, source == 2);
}

void CGroupPlayersManager::DoShowRotationArrows(bool show) {
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  for (const wchar_t* name : {L"RotArrowLeft", L"RotArrowRight", L"RotArrowStop"}) {
    IF3D::CTriggerArea* area = nullptr;
    if (IF3D::CImage* image = manager->GetTriggerParamImageByType(kAvatarCreateKind, L"avatar_item_resources", name,
                                                                  &area))
      image->SetShow(show ? 1 : 0);
  }
}
