/*
 * Connects the 3D interface and the avatar events with the controller, the city and the groups.
 * Two tables of callbacks are built the same way: copy the table in force, set fields, let the
 * fill functions add theirs, then install the whole. Most callbacks look up their singleton only
 * when called, so the tables can be installed before those objects exist; until then they answer
 * false, 0, -1 or an empty text, or do nothing. Group notifications run the other way: a listener
 * turns them into updates of the interface manager.
 */
#include "program/interface_wiring.h"

#include <cwchar>
#include <list>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "avatars/avatar_definitions.h"
#include "avatars/avatar_events.h"
#include "avatars/avatar_manager.h"
#include "avatars/interface_manager_avatars.h"
#include "city/city_rmi.h"
#include "city/city3d.h"
#include "city/village.h"
#include "controller/controller_input.h"
#include "controller/interface_comm_layer.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "dialogs/interface_manager_tooltips.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "groups/group_member.h"
#include "if3d/group_player.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "groups/interface_manager_groups.h"
#include "if3d/buddies_interface.h"
#include "if3d/interface_manager.h"
#include "program/main_view_wiring.h"

namespace {

using Vekra::CGroups;

// These are the values of GetNotifyType that the listener below acts on. Any other value, 1 for
// example, reaches its default branch and changes nothing.
constexpr std::int32_t kNotifyGroupListChange = 0;
constexpr std::int32_t kNotifyMemberChange = 2;
constexpr std::int32_t kNotifyMemberAvatarChange = 3;
constexpr int kOwnAvatarTextFromMember = 1;

// Null while the groups do not exist, so a caller must test the pointer or, like groupName, have
// InGroup answer true first.
CGroups* Groups() { return CGroups::HasInstance() ? CGroups::GetInstance() : nullptr; }

bool InGroup() {
  CGroups* groups = Groups();
  return groups != nullptr && groups->IsInGroup();
}

// The test runs only when the groups exist; otherwise the answer is false. Word a new test so that
// false is also right for "no groups": a negated test would not turn true here.
template <class Test>
bool AskGroups(Test test) {
  CGroups* groups = Groups();
  return groups != nullptr && test(*groups);
}

// A mode outside the four listed becomes ModeNone, so the interface does not receive a number it
// has no name for.
GroupMemberView::Mode ViewModeOf(std::int32_t mode) {
  switch (mode) {
    case Vekra::Mode_Leader: return GroupMemberView::ModeLeader;
    case Vekra::Mode_Follower: return GroupMemberView::ModeFollower;
    case Vekra::Mode_Detached: return GroupMemberView::ModeDetached;
    case Vekra::Mode_Catchup: return GroupMemberView::ModeCatchup;
    default: return GroupMemberView::ModeNone;
  }
}

// Writes `out` only when the member is found; on false the caller's view is unchanged. The leader
// flag is asked of the groups and passed in separately, while the rest of the view comes from the
// member's record.
bool FindMemberView(std::uint32_t userId, GroupMemberView& out) {
  CGroups* groups = Groups();
  const Vekra::CGroupMember* member = groups ? groups->FindMember(static_cast<std::int32_t>(userId)) : nullptr;
  if (member == nullptr) return false;
  out = GroupMemberViewOf(*member, groups->IsLeader(static_cast<std::int32_t>(userId)));
  return true;
}

// False means no group, and true means the list was read, even if nothing was added. Views are
// appended in the groups' member order and `out` is not cleared, so the caller should pass an
// empty vector.
bool GroupMembers(std::vector<GroupMemberView>& out) {
  CGroups* groups = Groups();
  if (groups == nullptr || !groups->IsInGroup()) return false;
  std::list<std::int32_t> order;
  groups->CopyMemberOrder(order);
  for (std::int32_t id : order) {
    GroupMemberView view;
    // An id in the order without a member record is skipped: three ids with one unknown give two
    // views.
    if (FindMemberView(static_cast<std::uint32_t>(id), view)) out.push_back(view);
  }
  return true;
}

// The row where the name is found is also the index given to GroupParamInt, so the table's rows
// must stay in the order of the GP_ values. The name must match exactly, including case. A null or
// unknown name, or a row that is not a number, gives 0, which looks the same as a parameter whose
// value is 0.
std::int32_t GroupParameter(const wchar_t* name) {
  if (name == nullptr) return 0;
  for (int row = 0; row < Vekra::GP_Count; ++row)
    if (CGroupsParamTable[row].isNumber && std::wcscmp(CGroupsParamTable[row].name, name) == 0)
      return Vekra::GroupParamInt(row);
  return 0;
}

InterfaceManagerHooks MakeInterfaceManagerHooks() {
  // Starting from the hooks in force keeps the fields that nothing below sets.
  InterfaceManagerHooks hooks = GetInterfaceManagerHooks();
  hooks.clearInputFlag0 = ClearControllerInputFlag0;
  hooks.isInOwnVillage = [] { return CMainController::HasInstance() && CMainController::GetInstance()->IsInOwnVillage(); };
  hooks.moveToFirstRoomObject = [] {
    if (CMainController::HasInstance()) (void)CMainController::GetInstance()->DoMoveToFirstRoomObject();
  };
  // The welcome window and the airport button key on the city's start quad.
  hooks.hasCurrentQuad = [] {
    int id = 0;
    C3DCity* city = C3DCity::Current();
    return city != nullptr && city->GetCurrentQuadId(id);
  };
  // Here 0 stands for no city or no current quad; hasCurrentQuad asks the same thing as a yes or
  // no.
  hooks.currentQuadId = []() -> std::int32_t {
    int id = 0;
    C3DCity* city = C3DCity::Current();
    return city != nullptr && city->GetCurrentQuadId(id) ? id : 0;
  };
  // ---- group logic ----
  hooks.isInGroup = [] { return InGroup(); };
  hooks.isFollowerOrCatchup = [] {
    return AskGroups([](CGroups& g) { return g.IsFollowerMode() || g.IsCatchupMode(); });
  };
  // Leading counts only inside a group, so AmILeader alone is not enough for a yes.
  hooks.isOwnLeader = [] { return AskGroups([](CGroups& g) { return g.IsInGroup() && g.AmILeader(); }); };
  hooks.setGroupsWindowShown = [](bool shown) {
    // The groups keep the opposite flag: shown true is stored as hidden false.
    if (CGroups* groups = Groups()) groups->SetGroupsHidden(!shown);
  };
  hooks.isLeaderOrDetached = [] {
    return AskGroups([](CGroups& g) { return g.IsLeaderMode() || g.IsDetachedMode(); });
  };
  hooks.isDetachedWithFollowPending = [] {
    return AskGroups([](CGroups& g) { return g.IsDetachedMode() && g.IsFollowRequestPending(); });
  };
  hooks.isLeadingFollowingOrCatchingUp = [] {
    return AskGroups([](CGroups& g) { return g.IsLeaderMode() || g.IsFollowerMode() || g.IsCatchupMode(); });
  };
  hooks.isDetachedMode = [] { return AskGroups([](CGroups& g) { return g.IsDetachedMode(); }); };
  hooks.ownUserId = [] {
    CGroups* groups = Groups();
    return groups ? groups->GetUserId() : 0;
  };
  hooks.isMemberShown = [](std::int32_t userId) {
    return AskGroups([userId](CGroups& g) { return g.IsMemberShown(userId); });
  };
  // Three answers: -1 for no such member, 1 for ignored, 0 for not ignored. Compare the value with
  // 1, because -1 used as a condition would also count as true.
  hooks.memberIgnored = [](std::int32_t userId) {
    CGroups* groups = Groups();
    const Vekra::CGroupMember* member = groups ? groups->FindMember(userId) : nullptr;
    return member == nullptr ? -1 : (member->m_ignored ? 1 : 0);
  };
  hooks.memberNickName = [](std::int32_t userId) {
    CGroups* groups = Groups();
    return groups ? groups->GetMemberNickName(userId) : CString();
  };
  hooks.setMemberIgnored = [](std::int32_t userId, bool ignored) {
    CGroups* groups = Groups();
    // An unknown member is passed over silently; nothing is kept for a member who joins later.
    if (Vekra::CGroupMember* member = groups ? groups->FindMember(userId) : nullptr) member->m_ignored = ignored;
  };
  // Uses the same three answers as memberIgnored, with -1 for no such member.
  hooks.memberFadedIn = [](std::int32_t userId) {
    CGroups* groups = Groups();
    const Vekra::CGroupMember* member = groups ? groups->FindMember(userId) : nullptr;
    return member == nullptr ? -1 : (member->m_fadedIn ? 1 : 0);
  };
  hooks.sendChat = [](std::int32_t target, const CString& text) {
    // The hook takes the target first, while DoSendChatMsg takes the text first.
    if (CGroups* groups = Groups()) groups->DoSendChatMsg(text, target);
  };
  hooks.isBuddy = [](std::int32_t userId) {
    return CBuddiesInterface::HasInstance() && CBuddiesInterface::GetInstance()->IsBuddy(static_cast<std::uint32_t>(userId));
  };
  // ---- group players ----
  hooks.groupMembers = GroupMembers;
  hooks.findMember = FindMemberView;
  hooks.groupName = [](CString& out) {
    // A yes from InGroup also proves that the groups exist, which is why the next line uses the
    // pointer without a test. On false the name is left as it was.
    if (!InGroup()) return false;
    out = Groups()->GetGroupName();
    return true;
  };
  hooks.cityEntered = [] { return InCity; };
  hooks.groupParameter = GroupParameter;
  // ---- controller and view ----
  // The memory report's city line: the city's and village's resources.
  hooks.cityMemory = [](const wchar_t* label, LONGLONG* bytes) {
    const CString message(label);
    (void)GetCityRMI().DoLogInMemory(&message, bytes);
  };
  // The groups and buddies buttons show whether their windows are open.
  hooks.redrawToolbar = RedrawMainToolbar;
  hooks.stopUserMovement = [] {
    if (CMainController::HasInstance()) CMainController::GetInstance()->DoStopUserMovement();
  };
  hooks.setInterfaceViewFlags = [](bool on) {
    if (!CMainController::HasInstance()) return;
    // All four flags, 0 to 3, get the same value, so they are switched on or off as a set.
    for (int flag = 0; flag < 4; ++flag) CMainController::GetInstance()->SetInterfaceViewFlag(flag, on);
  };
  hooks.setUrlLoadTarget = [](const CString& url) { GetLoadingState().SetType3Url(url); };
  hooks.sendUrlRequest = [](const CString& url) {
    // Without a communication layer the request is dropped, not queued.
    if (g_interfaceCommunicationLayer) g_interfaceCommunicationLayer->SendUrlRequest(url, false);
  };
  hooks.firstRoomObjectTitle = [](CString& out) {
    const CVillage& village = CurrentVillage();
    // The count is tested first, so the first room's key is asked only of a village that has
    // rooms.
    return village.RoomCount() != 0 && village.GetRoomDisplayName(village.GetFirstRoomKey(), out);
  };
  // The interface layer's, the party's and the tooltips' own answers (names, recent partners,
  // emotes and limits, members' figures, hints).
  FillInterfaceManagerOwnHooks(hooks);
  // The fill functions all write into the same table, so where two of them set one field, the
  // later call wins. Moving a call can therefore change which answer the interface gets.
  FillInterfaceManagerGroupHooks(hooks);
  FillInterfaceManagerTooltipHooks(hooks);
  // Last: the avatar fields are the avatars' own, and some must stay unset.
  FillInterfaceManagerAvatarHooks(hooks);
  return hooks;
}

AvatarEventTargets MakeAvatarEventTargets() {
  AvatarEventTargets targets = GetAvatarEventTargets();
  FillAvatarEventTargetsFromInterfaceManager(targets);
  // Set after the fill function, so this answer replaces one it may have put there. Unlike the
  // hook of the same name, it reports an unknown member by returning false and leaves `fadedIn`
  // untouched.
  targets.memberFadedIn = [](std::int32_t userId, bool& fadedIn) {
    CGroups* groups = Groups();
    const Vekra::CGroupMember* member = groups ? groups->FindMember(userId) : nullptr;
    if (member == nullptr) return false;
    fadedIn = member->m_fadedIn;
    return true;
  };
  targets.ownLimits = GetOwnMemberLimits;
  return targets;
}

}  // namespace

// Copies a member's record into the interface's own form, so the view can be kept without holding
// on to the member. Whether the member leads is the caller's to supply.
GroupMemberView GroupMemberViewOf(const Vekra::CGroupMember& member, bool leader) {
  GroupMemberView view;
  view.userId = member.m_userId;
  view.nickName = member.m_nickName;
  view.leader = leader;
  view.serverMark = member.m_serverMark;
  view.appearanceText = member.m_appearanceText;
  view.loading = member.m_currentStatus.loading;
  view.statusMark = member.m_currentStatus.statusMark;
  view.mode = ViewModeOf(member.GetMode());
  view.timeToLeader = member.m_timeToLeader;
  view.here = member.m_here;
  // True for an unlimited member even when the list is empty, and for a list with at least one
  // entry. Only an empty list without the unlimited mark gives false.
  view.hasLimits = member.GetLimits().IsUnlimited() || !member.GetLimits().limits.empty();
  view.fadedIn = member.m_fadedIn;
  return view;
}

// Ignores a null event, an event of another kind, and notifications that come while there is no
// interface manager to update.
void OnGroupNotificationForPlayers(Vekra::CHLEvent* event) {
  if (event == nullptr || event->GetId() != Vekra::HLE_Int_UserGroupNotification ||
      !C3DInterfaceManager::HasInstance())
    return;
  C3DInterfaceManager* manager = C3DInterfaceManager::GetInstance();
  std::int32_t id = 0;
  switch (CGroups::GetNotifyType(event)) {
    case kNotifyGroupListChange: manager->UpdatePlayersList(); break;
    case kNotifyMemberChange:
      // The id is used only when the event yields one; otherwise the notification is dropped, so
      // no update is made for id 0 by mistake.
      if (CGroups::GetMemberChangeId(event, id)) manager->DoGroupUserChange(static_cast<std::uint32_t>(id));
      break;
    case kNotifyMemberAvatarChange:
      if (!CGroups::GetAvatarChangeId(event, id)) break;
      // The user's own change first refreshes the own avatar text, then takes the same update as
      // any member's. If the own id is 7, a change for 7 makes both calls and a change for 9 only
      // the second.
      if (CGroups* groups = Groups(); groups && id == groups->GetUserId())
        manager->DoUpdateOwnAvatarText(kOwnAvatarTextFromMember);
      manager->DoGroupUserChange(static_cast<std::uint32_t>(id));
      break;
    default: break;
  }
}

void InstallInterfaceWiring() {
  SetInterfaceManagerHooks(MakeInterfaceManagerHooks());
  SetAvatarEventTargets(MakeAvatarEventTargets());
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  // Removing the listener before adding it keeps a repeated installation from registering it
  // twice, which would run each update twice per notification.
  events->RemoveListener(&OnGroupNotificationForPlayers);
  events->AddListener(&OnGroupNotificationForPlayers, Vekra::HLE_Int_UserGroupNotification);
}
