// The program's 3D-interface links: what the players list reads of a group member, and the
// group-session answers the installed hooks give outside a group.
#include "program/interface_wiring.h"
#include "tests/app/app_controller_test_host.h"

#include <gtest/gtest.h>

#include <string>

#include "app/app_services.h"
#include "if3d/group_player.h"
#include "if3d/group_players_list_view.h"
#include "app/loading_state.h"
#include "avatars/avatar_emotes_mgr.h"
#include "avatars/avatar_events.h"
#include "city/city_rmi.h"
#include "city/group_object_map.h"
#include "city/reply_documents.h"
#include "city/village.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "groups/group_member.h"
#include "groups/group_pkt.h"
#include "groups/groups_param_table.h"
#include "if3d/buddies_interface.h"
#include "if3d/interface_manager.h"
#include "net/universe.h"
#include "program/main_view_wiring.h"

namespace {

TEST(InterfaceWiring, MemberViewCarriesWhatThePlayersListShows) {
  Vekra::CGroupMember member(42, CString(L"Ada"));
  member.SetMode(Vekra::Mode_Follower);
  member.m_serverMark = true;
  member.m_appearanceText = L"1 2 3";
  member.m_currentStatus.loading = true;
  member.m_timeToLeader = 4.5f;
  member.m_here = false;
  member.m_fadedIn = false;
  GroupMemberView view = GroupMemberViewOf(member, false);
  EXPECT_EQ(view.userId, 42u);
  EXPECT_EQ(view.nickName, CString(L"Ada"));
  EXPECT_FALSE(view.leader);
  EXPECT_TRUE(view.serverMark);
  EXPECT_EQ(view.appearanceText, CString(L"1 2 3"));
  EXPECT_TRUE(view.loading);
  EXPECT_FALSE(view.statusMark);
  EXPECT_EQ(view.mode, GroupMemberView::ModeFollower);
  EXPECT_FLOAT_EQ(view.timeToLeader, 4.5f);
  EXPECT_FALSE(view.here);
  EXPECT_FALSE(view.fadedIn);
  EXPECT_FALSE(view.hasLimits);

  struct Case {
    std::int32_t mode;
    GroupMemberView::Mode view;
  };
  for (const Case& c : {Case{Vekra::Mode_Leader, GroupMemberView::ModeLeader},
                        Case{Vekra::Mode_Detached, GroupMemberView::ModeDetached},
                        Case{Vekra::Mode_Catchup, GroupMemberView::ModeCatchup}, Case{7, GroupMemberView::ModeNone}}) {
    member.SetMode(c.mode);
    EXPECT_EQ(GroupMemberViewOf(member, true).mode, c.view) << c.mode;
  }
  member.SetLimitsText(CString(L"gold silver"));
  view = GroupMemberViewOf(member, true);
  EXPECT_TRUE(view.leader);
  EXPECT_TRUE(view.hasLimits);
}

TEST(InterfaceWiring, OutsideAGroupTheHooksAnswerNone) {
  Vekra::RegisterGroupsParamTable();
  InstallInterfaceWiring();
  const InterfaceManagerHooks& hooks = GetInterfaceManagerHooks();
  ASSERT_NE(hooks.isInGroup, nullptr);
  EXPECT_FALSE(hooks.isInGroup());
  EXPECT_FALSE(hooks.isFollowerOrCatchup());
  EXPECT_EQ(hooks.memberIgnored(5), -1);
  EXPECT_EQ(hooks.memberFadedIn(5), -1);
  EXPECT_TRUE(hooks.memberNickName(5).IsEmpty());
  std::vector<GroupMemberView> members;
  EXPECT_FALSE(hooks.groupMembers(members));
  GroupMemberView view;
  EXPECT_FALSE(hooks.findMember(5, view));
  CString name;
  EXPECT_FALSE(hooks.groupName(name));
  // The group settings by name, as the universe holds them: numbers only.
  CUniverse::GetInstance()->GetGroupsParams().SetParam(L"TimeMSAutoResetLocation", L"750");
  EXPECT_EQ(hooks.groupParameter(L"TimeMSAutoResetLocation"), 750);
  EXPECT_EQ(hooks.groupParameter(L"ListedGroupsUrl"), 0);
  EXPECT_EQ(hooks.groupParameter(L"NoSuchSetting"), 0);
  EXPECT_EQ(hooks.groupParameter(nullptr), 0);

  // The view's side: an interface link's address becomes the loading state's URL target; a
  // village without rooms has no first room object to name.
  GetLoadingState() = CLoadingState();
  hooks.setUrlLoadTarget(CString(L"http://127.0.0.1/village.xml"));
  EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kUrl);
  CString url;
  GetLoadingState().GetUrl(&url);
  EXPECT_EQ(url, CString(L"http://127.0.0.1/village.xml"));
  GetLoadingState() = CLoadingState();
  CVillage::GetInstance()->Clear();
  CString title;
  EXPECT_FALSE(hooks.firstRoomObjectTitle(title));
  // The title is the controller's village's once it keeps one, not the parse's emptied one.
  {
    CVillage kept;
    CObject3DInfo room;
    room.objectKeyId = 4;
    room.hasMds = true;
    room.displayName = L"Reading room";
    (void)kept.AddRoomObject(room);
    SetCurrentVillage(&kept);
    EXPECT_TRUE(hooks.firstRoomObjectTitle(title));
    EXPECT_EQ(title, CString(L"Reading room"));
    ReleaseCurrentVillage(&kept);
  }
  EXPECT_FALSE(hooks.firstRoomObjectTitle(title));
  // The controller's village questions: an empty village is nobody's own and has no room object
  // to move to.
  ASSERT_TRUE(hooks.isInOwnVillage && hooks.moveToFirstRoomObject);
  EXPECT_FALSE(hooks.isInOwnVillage());
  hooks.moveToFirstRoomObject();
  // An interface window shown or hidden redraws the main toolbar; outside a group no member has
  // a figure.
  EXPECT_EQ(hooks.redrawToolbar, &RedrawMainToolbar);
  EXPECT_FALSE(hooks.createMemberAvatar(5, CString(L""), false, nullptr));

  const AvatarEventTargets& targets = GetAvatarEventTargets();
  ASSERT_TRUE(targets.playerAvatar);
  EXPECT_FALSE(targets.playerAvatar(5));
  bool fadedIn = true;
  EXPECT_FALSE(targets.memberFadedIn(5, fadedIn));
  AVD::CLimitManager limits;
  EXPECT_FALSE(targets.ownLimits(limits));
}

std::vector<GroupMemberView> g_members;
std::vector<std::uint32_t> g_asked;

Vekra::CHLEvent GroupNotification(std::int32_t type, std::int32_t userId) {
  Vekra::CHLEvent event(Vekra::HLE_Int_UserGroupNotification);
  (void)event.AddParamInt(L"NotifyType", type);
  (void)event.AddParamInt(L"SatId", userId);
  return event;
}

TEST(InterfaceWiring, GroupNotificationsKeepThePlayersInStep) {
  InstallInterfaceWiring();
  InterfaceManagerHooks hooks = GetInterfaceManagerHooks();
  hooks.groupMembers = [](std::vector<GroupMemberView>& out) {
    out = g_members;
    return true;
  };
  hooks.findMember = [](std::uint32_t userId, GroupMemberView&) {
    g_asked.push_back(userId);
    return false;
  };
  SetInterfaceManagerHooks(hooks);
  C3DInterfaceManager* manager = C3DInterfaceManager::GetInstance();
  manager->DoClearPlayers();
  GroupMemberView ada, bo;
  ada.userId = 7;
  ada.nickName = L"Ada";
  bo.userId = 8;
  bo.nickName = L"Bo";
  g_members = {ada, bo};

  Vekra::CHLEvent listChange = GroupNotification(0, 0);
  OnGroupNotificationForPlayers(&listChange);
  EXPECT_TRUE(manager->GetPlayer(7));
  EXPECT_TRUE(manager->GetPlayer(8));
  // The players' commands name a player as the list does.
  CString name;
  ASSERT_TRUE(hooks.findPlayerName(8, name));
  EXPECT_EQ(name, CString(L"Bo"));
  EXPECT_FALSE(hooks.findPlayerName(9, name));

  // A member's change refreshes that player alone.
  g_asked.clear();
  Vekra::CHLEvent memberChange = GroupNotification(2, 8);
  OnGroupNotificationForPlayers(&memberChange);
  EXPECT_EQ(g_asked, std::vector<std::uint32_t>{8});
  Vekra::CHLEvent avatarChange = GroupNotification(3, 7);
  OnGroupNotificationForPlayers(&avatarChange);
  EXPECT_EQ(g_asked, (std::vector<std::uint32_t>{8, 7}));

  // Other notifications and other events leave the list alone; a list change drops a member gone.
  g_members = {ada};
  Vekra::CHLEvent logBook = GroupNotification(5, 0);
  OnGroupNotificationForPlayers(&logBook);
  Vekra::CHLEvent other(Vekra::HLE_Int_GroupEstablished);
  (void)other.AddParamInt(L"NotifyType", 0);
  OnGroupNotificationForPlayers(&other);
  EXPECT_TRUE(manager->GetPlayer(8));
  OnGroupNotificationForPlayers(&listChange);
  EXPECT_TRUE(manager->GetPlayer(7));
  EXPECT_FALSE(manager->GetPlayer(8));

  manager->DoClearPlayers();
  InstallInterfaceWiring();
}

// Whispers sent and received enter the recent partners the chat's partner menu offers: in
// ascending id order, five at most, the least used going first.
TEST(InterfaceWiring, WhisperPartnersAreRememberedAndOffered) {
  CGroupObjectMap::DestroyInstance();
  InstallInterfaceWiring();
  const InterfaceManagerHooks& hooks = GetInterfaceManagerHooks();
  hooks.rememberPartner(7, CString(L"Ada"));
  hooks.recordWhisperName(3, CString(L"Bo"));
  hooks.rememberPartner(7, CString(L"Ada L."));
  CString name;
  ASSERT_TRUE(hooks.findPartnerName(7, name));
  EXPECT_EQ(name, CString(L"Ada L."));
  EXPECT_FALSE(hooks.findPartnerName(9, name));
  std::vector<std::pair<std::int32_t, CString>> partners;
  hooks.recentPartners(partners);
  EXPECT_EQ(partners, (std::vector<std::pair<std::int32_t, CString>>{{3, L"Bo"}, {7, L"Ada L."}}));

  for (std::int32_t id : {11, 12, 13, 14}) hooks.recordWhisperName(id, CString(L"x"));
  partners.clear();
  hooks.recentPartners(partners);
  ASSERT_EQ(partners.size(), 5u);
  EXPECT_EQ(partners.front().first, 7) << "Bo, never whispered with again, gave way";
  CGroupObjectMap::DestroyInstance();
}

// The buddies commands and the party popup ask the buddies list for a buddy's name.
TEST(InterfaceWiring, BuddiesAreNamedAsTheBuddiesListHoldsThem) {
  InstallInterfaceWiring();
  const InterfaceManagerHooks& hooks = GetInterfaceManagerHooks();
  CString name;
  EXPECT_FALSE(hooks.findBuddyName(5, name));
  EXPECT_FALSE(hooks.isBuddy(5));
  CBuddiesInterface::GetInstance()->DoUpdateBuddy(5, true, 0, CString(L"Cy"), 1, false);
  ASSERT_TRUE(hooks.findBuddyName(5, name));
  EXPECT_EQ(name, CString(L"Cy"));
  EXPECT_TRUE(hooks.isBuddy(5));
  EXPECT_FALSE(hooks.isBuddy(6));
  CBuddiesInterface::DestroyInstance();
}

// The chat's emote questions go to the universe's emote table; the own avatar's words and
// forbidden words need the own member's limits, so outside a group there are none.
TEST(InterfaceWiring, TheChatAsksTheUniversesEmoteTable) {
  Vekra::RegisterAvatarEmotesWithUniverse();
  CUniverse::DestroyInstance();
  CUniverse* universe = CUniverse::GetInstance();
  universe->BeginUniverseParams(L"AvatarEmotes");
  universe->AddUniverseParam(L"/wave", L"Wave");
  universe->EndUniverseParams();
  InstallInterfaceWiring();
  const InterfaceManagerHooks& hooks = GetInterfaceManagerHooks();
  CString text;
  ASSERT_TRUE(hooks.emoteChatText(CString(L"Wave"), text));
  EXPECT_EQ(text, CString(L"/wave"));
  EXPECT_FALSE(hooks.emoteChatText(CString(L"Dance"), text));
  EXPECT_FALSE(hooks.isEmoteCommand(CString(L"hello there")));
  std::vector<CString> words;
  EXPECT_FALSE(hooks.emoteCommandWords(false, words));
  EXPECT_FALSE(hooks.isChatWordForbidden(CString(L"/wave")));
  CUniverse::DestroyInstance();
}

// The memory report's city line counts the data the city's resource holder keeps.
TEST(InterfaceWiring, TheMemoryReportCountsTheCitysResources) {
  InstallInterfaceWiring();
  CCityRMI& city = GetCityRMI();
  city.InitTypeSet(true, ResourceTypeSetEnd);
  const std::string description = "<CityDescription/>";
  ASSERT_NE(city.GetManager(0)->AddFromMemory(reinterpret_cast<const BYTE*>(description.data()),
                                              static_cast<LONG>(description.size()), 1, L""),
            nullptr);
  LONGLONG bytes = 0;
  GetInterfaceManagerHooks().cityMemory(L"City/Village", &bytes);
  EXPECT_EQ(bytes, static_cast<LONGLONG>(description.size()));
  city.InitTypeSet(false, ResourceTypeSetEnd);
}

// The players list's throttle advances once per frame: the controller's timer step ticks it, so
// the interface wiring adds no tick of its own to the frame.
TEST(InterfaceWiring, ThePlayersListIsNotTickedASecondTimePerFrame) {
  vektest::AppControllerTestHost& services = vektest::TestAppControllerHost();
  int frames = 0;
  services.frameMove = [&frames](float) {
    ++frames;
    return S_OK;
  };
  InstallInterfaceWiring();
  CGroupPlayersListView& list = C3DInterfaceManager::GetInstance()->GetPlayersListView();
  CGroupPlayer player;
  player.userId = 4711;
  ASSERT_TRUE(list.AddPlayer(&player, false, false));
  list.SetPlayerStatus(4711, 3);
  ASSERT_TRUE(list.IsRefreshPending());
  EXPECT_EQ(app::ControllerFrameMove(0.5f), S_OK);
  EXPECT_EQ(frames, 1);
  EXPECT_TRUE(list.IsRefreshPending()) << "ticked outside the controller's step";
  list.Clear();
}

}  // namespace
