/*
 * Fits a popup menu to the current situation just before it is shown. OnPopupEvent picks the menu
 * or its open pull-right, CurrentState takes a snapshot of the group, the avatars and the own
 * user, and DoPrepare walks the items and applies what DecideItem answers. Emote and chat menus
 * are refilled as a whole instead. Joining or ignoring a user comes back as an event to
 * DoProcessPlayerPopupMenu. The constructor registers both static handlers and the destructor
 * removes them.
 */
#include "if3d/group_popup_menu.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/d3d_app.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"
#include "if3d/popup_menu.h"

namespace {

constexpr float kMenuActiveSeconds = 20.0f;
constexpr std::size_t kMaxPartnerItems = 5;
// The tooltips that name where a user is.
constexpr int kUserLocationTooltip = 12;
constexpr std::int32_t kPopupEvents[] = {Vekra::HLE_Int_ShowPopupMenu, Vekra::HLE_Int_ShowPopupMenuPullRight,
                                         Vekra::HLE_Int_ShowPopupMenuPrev, Vekra::HLE_Int_ShowPopupMenuNext};

// A missing hook counts as no.
bool AskHook(bool (*query)()) { return query != nullptr && query(); }

bool IsPlayerItem(const std::wstring& n) {
  return n == L"join_user" || n == L"go_home" || n == L"go_my_home" || n == L"add_as_buddy" ||
         n == L"ask_for_help" || n == L"ignore_user" || n == L"stop_ignore_user" || n == L"chat_to_user";
}

// A missing subparameter, text that is no number and a number out of range for stol give 0, which
// DecideItem treats as no player.
std::int32_t ItemPlayerId(const IF3D::CPopupMenuItem& item) {
  IFD::CParamData sub;
  if (!item.param.FindSubParam(L"player_id", sub)) return 0;
  try {
    return static_cast<std::int32_t>(std::stol(sub.String));
  } catch (...) {
    return 0;
  }
}

// The deepest open pull-right of the menu.
IF3D::CPopupMenu* Deepest(IF3D::CPopupMenu* menu) {
  while (menu != nullptr && menu->GetChild()) menu = menu->GetChild().get();
  return menu;
}

}  // namespace

CGroupPopupMenu::CGroupPopupMenu() {
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  for (std::int32_t id : kPopupEvents) events->AddListener(&OnPopupEvent, id);
  for (std::int32_t id : {Vekra::HLE_Int_JoinUser, Vekra::HLE_Int_IgnoreUser, Vekra::HLE_Int_StopIgnoreUser})
    events->AddListener(&DoProcessPlayerPopupMenu, id);
}

CGroupPopupMenu::~CGroupPopupMenu() {
  // The events manager can be gone before this object at shutdown, and there is then nothing to
  // unregister.
  if (!Vekra::CHLEventsMgr::HasInstance()) return;
  Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&OnPopupEvent);
  Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&DoProcessPlayerPopupMenu);
}

void CGroupPopupMenu::DoProcessPlayerPopupMenu(Vekra::CHLEvent* event) {
  if (event == nullptr) return;
  // Stays 0 when the event has no SatId, and a join is then dropped.
  std::int32_t satId = 0;
  (void)event->GetParamInt(L"SatId", &satId);
  const InterfaceManagerHooks& h = GetInterfaceManagerHooks();
  switch (event->GetId()) {
    case Vekra::HLE_Int_JoinUser: {
      if (satId == 0) return;
      auto go = std::make_unique<Vekra::CHLEvent>(Vekra::GoToUser);
      go->AddParamInt(L"UserId", satId);
      Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(go), L"CGroupPopupMenu::DoProcessPlayerPopupMenu",
                                                          __LINE__, 0);
      break;
    }
    case Vekra::HLE_Int_IgnoreUser:
    case Vekra::HLE_Int_StopIgnoreUser:
      // One hook serves both events; the flag is true for ignoring and false for stopping.
      if (h.setMemberIgnored != nullptr) h.setMemberIgnored(satId, event->GetId() == Vekra::HLE_Int_IgnoreUser);
      break;
    default: break;
  }
}

void CGroupPopupMenu::DoHideUserLocationTooltips() {
  const InterfaceManagerHooks& h = GetInterfaceManagerHooks();
  if (h.hideTooltipKind != nullptr) h.hideTooltipKind(kUserLocationTooltip);
}

// Pairs item numbers with emotes one to one; a forbidden emote uses up its item rather than
// shifting the later ones. With four items and three emotes of which the second is not allowed,
// items 1 and 3 are filled and 2 and 4 removed. Without an answer from the hook the menu stays as
// it was.
void CGroupPopupMenu::DoFillEmoteItems(IF3D::CPopupMenu& menu, bool attitudes) {
  const InterfaceManagerHooks& h = GetInterfaceManagerHooks();
  std::vector<std::pair<CString, bool>> emotes;
  if (h.ownEmotes == nullptr || !h.ownEmotes(attitudes, emotes)) return;
  const wchar_t* linkName = attitudes ? L"change_attitude" : L"change_action";
  const std::uint32_t count = menu.GetMenuItemCount();
  std::size_t next = 0;
  for (std::uint32_t number = 1; number <= count; ++number) {
    // An emote the own limits do not allow takes its item with it.
    if (next >= emotes.size() || !emotes[next].second) {
      ++next;
      menu.DoRemoveMenuItem(number);
      continue;
    }
    const CString& name = emotes[next++].first;
    IFD::Param param;
    param.Value = linkName;
    param.String = name.GetString();
    param.ValueSet = param.StringSet = true;
    menu.DoChangeMenuItem(number, name, linkName, param);
  }
}

void CGroupPopupMenu::DoFillPartnerItems(IF3D::CPopupMenu& menu) {
  const InterfaceManagerHooks& h = GetInterfaceManagerHooks();
  std::vector<std::pair<std::int32_t, CString>> partners;
  if (h.recentPartners != nullptr) h.recentPartners(partners);
  // Sorted by id before the cut, so of more than five partners the five with the lowest ids stay.
  std::sort(partners.begin(), partners.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  if (partners.size() > kMaxPartnerItems) partners.resize(kMaxPartnerItems);
  const std::uint32_t count = menu.GetMenuItemCount();
  std::size_t next = 0;
  // Item 1 is left alone and the partners start at item 2. With three partners and seven items, 2
  // to 4 are filled and 5 to 7 disabled rather than removed.
  for (std::uint32_t number = 2; number <= count; ++number) {
    if (next >= partners.size()) {
      menu.DoDisableMenuItem(number);
      continue;
    }
    IFD::Param param;
    param.Value = L"player_satid";
    param.String = std::to_wstring(partners[next].first);
    param.ValueSet = param.StringSet = true;
    menu.DoChangeMenuItem(number, partners[next].second, L"chat_to_friend", param);
    ++next;
  }
}

// Decides from its arguments alone and changes nothing; the first rule that matches wins. The
// player rules come last, because they rely on the player id having been tested before them.
CGroupPopupMenu::ItemRule CGroupPopupMenu::DecideItem(const CString& linkName, std::int32_t playerId,
                                                      const State& state, const Player& player) {
  const std::wstring n(linkName.GetString());
  const bool in = state.inGroup;
  if (n == L"group_send_invite" || n == L"group_leave") return in ? ItemRule::Keep : ItemRule::Remove;
  if (n == L"join_random") return in ? ItemRule::Remove : ItemRule::Keep;
  // Outside a group the leading and following items are disabled, while inside one an item that
  // does not apply is removed.
  if (n == L"group_become_leader") return !in ? ItemRule::Disable : state.ownLeader ? ItemRule::Remove : ItemRule::Keep;
  if (n == L"group_start_following")
    return !in ? ItemRule::Disable
               : (state.avatarWindowOpen || state.leadingFollowingOrCatchingUp) ? ItemRule::Remove : ItemRule::Keep;
  if (n == L"group_stop_following")
    return !in ? ItemRule::Disable : (state.detached || state.ownLeader) ? ItemRule::Remove : ItemRule::Keep;
  if (n == L"group_stop_leading") return !in ? ItemRule::Disable : !state.ownLeader ? ItemRule::Remove : ItemRule::Keep;
  // Hide and show exclude each other: in a group an alpha of 0 leaves the show item and a higher
  // one the hide item.
  if (n == L"hide_avatar") return (!in || state.ownAlpha == 0) ? ItemRule::Remove : ItemRule::Keep;
  if (n == L"show_avatar") return (!in || state.ownAlpha > 0) ? ItemRule::Remove : ItemRule::Keep;
  if (n == L"hide_avatar_others") return (!in || state.othersAlpha == 0) ? ItemRule::Remove : ItemRule::Keep;
  if (n == L"show_avatar_others") return (!in || state.othersAlpha > 0) ? ItemRule::Remove : ItemRule::Keep;
  if (n == L"change_attitude" || n == L"change_action") return in ? ItemRule::FillEmotesAndStop : ItemRule::Remove;
  if (n == L"customize_object") return state.inOwnVillage ? ItemRule::Keep : ItemRule::Remove;
  if (n == L"chat_to_friend" || n == L"chat_to_group" || n == L"chat_to_world") return ItemRule::FillChatTargetsAndStop;
  if (!IsPlayerItem(n)) return ItemRule::Keep;
  // Without a player the item has no target, so the whole menu is given up; go_my_home is the
  // exception, as it needs none.
  if (playerId == 0) return n == L"go_my_home" ? ItemRule::Keep : ItemRule::HideMenuAndStop;
  const bool own = playerId == state.ownId;
  // For the own player go_my_home is what remains of the player items.
  if (own && (n == L"join_user" || n == L"add_as_buddy" || n == L"ignore_user" || n == L"stop_ignore_user" ||
              n == L"chat_to_user" || n == L"go_home" || n == L"ask_for_help"))
    return ItemRule::Remove;
  if (n == L"go_my_home") return own ? ItemRule::Keep : ItemRule::Remove;
  if (n == L"add_as_buddy" && player.buddy) return ItemRule::Remove;
  if (n == L"join_user" && player.shownMember) return ItemRule::Remove;
  // A state of -1, which DoPrepare uses without the hook, matches neither test and leaves both the
  // ignore and the stop item.
  if (n == L"ignore_user" && player.ignored == 1) return ItemRule::Remove;
  if (n == L"stop_ignore_user" && player.ignored == 0) return ItemRule::Remove;
  if (n == L"ask_for_help" && !player.userDataFlag) return ItemRule::Remove;
  return ItemRule::Keep;
}

// Taken once per event, so the items of a menu are judged by the same state.
CGroupPopupMenu::State CGroupPopupMenu::CurrentState() {
  const InterfaceManagerHooks& h = GetInterfaceManagerHooks();
  C3DInterfaceManager* ifm = C3DInterfaceManager::GetInstance();
  State state;
  state.inGroup = AskHook(h.isInGroup);
  state.ownLeader = AskHook(h.isOwnLeader);
  state.avatarWindowOpen = ifm->IsAvatarCreateWindowOpen() || ifm->IsAvatarSelectWindowOpen();
  state.leadingFollowingOrCatchingUp = AskHook(h.isLeadingFollowingOrCatchingUp);
  state.detached = AskHook(h.isDetachedMode);
  state.inOwnVillage = AskHook(h.isInOwnVillage);
  state.ownAlpha = ifm->GetOwnAvatarAlpha();
  state.othersAlpha = ifm->GetOthersAvatarAlpha();
  state.ownId = h.ownUserId != nullptr ? h.ownUserId() : 0;
  return state;
}

bool CGroupPopupMenu::DoPrepare(IF3D::CPopupMenu& menu, const State& state) {
  const InterfaceManagerHooks& h = GetInterfaceManagerHooks();
  // Items keep their numbers when others go, so the walk runs over the numbers there were.
  const std::uint32_t count = menu.GetMenuItemCount();
  for (std::uint32_t number = 1; number <= count; ++number) {
    const boost::shared_ptr<IF3D::CPopupMenuItem> item = menu.GetMenuItem(number);
    if (!item) continue;
    const std::int32_t playerId = ItemPlayerId(*item);
    Player player;
    // The hooks are asked for a real id alone; with 0 the defaults stand, and DecideItem returns
    // before the rules that read them.
    if (playerId != 0) {
      player.buddy = h.isBuddy != nullptr && h.isBuddy(playerId);
      player.shownMember = h.isMemberShown != nullptr && h.isMemberShown(playerId);
      player.ignored = h.memberIgnored != nullptr ? h.memberIgnored(playerId) : -1;
      player.userDataFlag = h.memberUserDataFlag != nullptr && h.memberUserDataFlag(playerId);
    }
    switch (DecideItem(item->callback, playerId, state, player)) {
      case ItemRule::Keep: break;
      case ItemRule::Remove: menu.DoRemoveMenuItem(number); break;
      case ItemRule::Disable: menu.DoDisableMenuItem(number); break;
      case ItemRule::FillEmotesAndStop:
        DoFillEmoteItems(menu, item->callback == CString(L"change_attitude"));
        // A break would leave just the switch; setting the number to the last one ends the walk,
        // as the refill has dealt with the items.
        number = count;
        break;
      case ItemRule::FillChatTargetsAndStop:
        DoFillPartnerItems(menu);
        number = count;
        break;
      // Returns before SetStartVisible, so the hidden menu is not shown again here.
      case ItemRule::HideMenuAndStop: menu.DoHide(); return false;
    }
  }
  // Removed items may leave the last page empty.
  menu.DoCheckNextButton();
  DoHideUserLocationTooltips();
  menu.SetStartVisible();
  CFrameRate* rate = CFrameRate::GetInstance();
  // Raises the active time to 20 seconds but does not shorten a longer one: 5 becomes 20 and 30
  // stays.
  if (rate->GetActiveTime() < kMenuActiveSeconds) rate->SetActiveTime(kMenuActiveSeconds);
  return true;
}

void CGroupPopupMenu::OnPopupEvent(Vekra::CHLEvent* event) {
  if (event == nullptr) return;
  // The shared pointer keeps the root menu alive while the plain pointers below are in use.
  boost::shared_ptr<IF3D::CPopupMenu> root = IF3D::CManager::GetInstance()->GetPopupMenu();
  if (!root) return;
  IF3D::CPopupMenu* menu = root.get();
  switch (event->GetId()) {
    case Vekra::HLE_Int_ShowPopupMenu: break;
    case Vekra::HLE_Int_ShowPopupMenuNext:
      // Pages are turned through the root, and the menu prepared afterwards is the deepest one
      // open.
      root->ShowNextPage();
      menu = Deepest(menu);
      break;
    case Vekra::HLE_Int_ShowPopupMenuPrev:
      root->ShowPreviousPage();
      menu = Deepest(menu);
      break;
    // A pull-right event concerns the menu opened last, so the deepest one is prepared and its
    // parents are not gone through again.
    default: menu = Deepest(menu); break;
  }
  (void)DoPrepare(*menu, CurrentState());
}
