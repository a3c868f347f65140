// The main view's party handlers with recording fakes of the tooltips, windows and players and a
// real party manager on the loopback group server: the notifications, joining, rejoining, the
// avatar check and the Parties menu's items.
#include "app/party_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/main_dialogs.h"
#include "app/main_view_state.h"
#include "app/party_chat.h"
#include "app/party_commands.h"
#include "app/view_switching.h"
#include "events/hl_event.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "groups/group_member.h"
#include "groups/group_packets_mgr.h"
#include "groups/groups.h"
#include "net/universe.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/answerer.h"
#include "tests/groups/group_session_fixture.h"

namespace {

using namespace grouptest;

std::vector<std::wstring>* g_log = nullptr;
void Log(const std::wstring& entry) { g_log->push_back(entry); }

constexpr int kOther = 7;

class PartyHandlersTest : public GroupSession {
protected:
  void SetUp() override {
    GroupSession::SetUp();
    ResetShellState();
    g_log = &log;
    InCity = true;
    AppPartyHandlerServices services;
    services.refreshPlayers = [] { Log(L"players"); };
    services.refreshPlayer = [](int id) { Log(L"player " + std::to_wstring(id)); };
    services.updateMemberTooltip = [](int id) { Log(L"memberTip " + std::to_wstring(id)); };
    services.hideTooltip = [](int kind) { Log(L"hide " + std::to_wstring(kind)); };
    services.setChatTitle = [](const CString& title) { Log(L"title " + title.str()); };
    services.onGroupStateChange = [] { Log(L"stateTips"); };
    services.groupsWindowOpen = [] { return false; };
    services.showGroupsWindow = [] { Log(L"groups"); };
    services.showBuddiesWindow = [] { Log(L"buddies"); };
    services.updateChatInviteButton = [] { Log(L"invite"); };
    services.updateChatFollowButtons = [] { Log(L"follow"); };
    services.updateOwnAvatarText = [](int reason) { Log(L"ownText " + std::to_wstring(reason)); };
    services.hideAllTooltips = [] { Log(L"hideAll"); };
    services.hideOpenTooltips = [] { Log(L"hideOpen"); };
    services.hideGroupTooltips = [] { Log(L"hideGroupTips"); };
    services.hidePartyDialog = [] { Log(L"hideDialog"); };
    services.showNewLeaderTooltip = [](const CString& text) { Log(L"leader " + text.str()); };
    services.showJoiningTooltip = [](const CString& text) { Log(L"joining " + text.str()); };
    services.showLeaderEnteringCityTooltip = [] { Log(L"leaderEntering"); };
    services.refreshBuddiesList = [] { Log(L"buddyList"); };
    services.startLogin = [] { Log(L"login"); };
    services.renderFrameNow = [] { Log(L"render"); };
    services.startUpComplete = [] { return true; };
    SetAppPartyHandlerServices(std::move(services));
    AppPartyServices party;
    party.closePartyAndBuddiesWindows = [] { Log(L"closeWindows"); };
    party.closePartyWindows = [] { Log(L"resetParty"); };
    SetAppPartyServices(std::move(party));
    AppViewServices view;
    view.loggedIn = [] { return s_loggedIn; };
    view.executeAfterLogin = [](const Vekra::CHLEvent& event) { Log(L"afterLogin " + std::to_wstring(event.GetId())); };
    SetAppViewServices(std::move(view));
    AppCommunicationServices communication;
    communication.handle = [](CLOp op, int, int*) {
      if (op == CLOp::GoToAirport) Log(L"airport");
      if (op == CLOp::DoFinishStopLoading) return s_stopFinishes;
      return true;
    };
    SetAppCommunicationServices(std::move(communication));
    s_loggedIn = true;
    s_stopFinishes = true;

    InstallPartyHandlers();
  }
  void TearDown() override {
    SetAppPartyHandlerServices({});
    SetAppPartyServices({});
    SetAppViewServices({});
    SetAppCommunicationServices({});
    ResetHLEventQueuedCounts();
    ResetShellState();
    g_log = nullptr;
    GroupSession::TearDown();
  }
  // In the party "party" as its leader.
  void JoinParty() {
    Create();
    log.clear();
    ResetHLEventQueuedCounts();
  }
  static int Self() { return Vekra::CGroups::GetInstance()->GetUserId(); }

  static void Notify(int type, int member = 0, const wchar_t* text = nullptr, bool flag1 = false, bool flag2 = false) {
    Vekra::CHLEvent event(Vekra::HLE_Int_UserGroupNotification);
    event.SetParamInt(L"NotifyType", type);
    event.SetParamInt(L"SatId", member);
    if (text) event.SetParamString(L"TxtMsg", text);
    event.SetParamInt(L"WasRequested", flag1 ? 1 : 0);
    event.SetParamInt(L"IsGroupInvalid", flag1 ? 1 : 0);
    event.SetParamInt(L"IsLocalFile", flag2 ? 1 : 0);
    (*FindMainViewHLHandler(Vekra::HLE_Int_UserGroupNotification))(&event);
  }
  static int Queued(std::int32_t id) { return Vekra::GetHLEventQueuedCount(id); }

  static inline bool s_loggedIn = true;
  // The loader's answer to "has the stop finished".
  static inline bool s_stopFinishes = true;
  std::vector<std::wstring> log;
  std::shared_ptr<plat::ScriptedAnswerer> answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scope{answerer};
};

using Steps = std::vector<std::wstring>;

TEST_F(PartyHandlersTest, EachNotificationRunsTheStepsOfItsType) {
  JoinParty();
  const struct {
    int type;
    int member;
    const wchar_t* text;
    bool flag1, flag2;
    Steps steps;
    const wchar_t* boxText;  // null: no box
    const wchar_t* boxCaption;
  } cases[] = {
      {0, 0, nullptr, false, false, {L"players", L"render", L"hide 12", L"title party"}, nullptr, nullptr},
      {1, 0, nullptr, false, false, {L"stateTips", L"groups", L"invite", L"buddies"}, nullptr, nullptr},
      {3, kOther, nullptr, false, false, {L"player 7"}, nullptr, nullptr},
      {4, kOther, nullptr, false, false, {L"memberTip 7"}, nullptr, nullptr},
      {5, kOther, L"log", false, false, {}, nullptr, nullptr},
      {17, kOther, nullptr, false, false, {}, nullptr, nullptr},
      {10, 0, nullptr, true, false, {L"hideAll"}, L"Party you wanted to join doesn't exist", L"Party error"},
      {10, 0, nullptr, false, true, {L"hideAll"}, L"This room is incompatible with parties", L"Party error"},
      {10, 0, nullptr, false, false, {L"hideAll"}, L"You didn't join the party because of a connection failure",
       L"Party error"},
      {11, 0, L"bye", false, false, {L"closeWindows", L"hideGroupTips", L"hideDialog"},
       L"You were disconnected from party:\n\"bye\"", L"Party"},
      {11, 0, nullptr, false, false, {L"closeWindows", L"hideGroupTips", L"hideDialog"},
       L"You were disconnected from party", L"Party"},
      {12, 0, L"server says no", false, false, {}, L"server says no", L"Party error"},
      {16, 0, L"bad login", false, false, {L"closeWindows", L"hideAll", L"login"}, L"bad login", L"Party error"},
  };
  for (const auto& c : cases) {
    log.clear();
    const std::size_t boxes = answerer->Boxes().size();
    Notify(c.type, c.member, c.text, c.flag1, c.flag2);
    EXPECT_EQ(log, c.steps) << "type " << c.type;
    if (c.boxText == nullptr) {
      EXPECT_EQ(answerer->Boxes().size(), boxes) << "type " << c.type;
      continue;
    }
    ASSERT_EQ(answerer->Boxes().size(), boxes + 1) << "type " << c.type;
    EXPECT_EQ(answerer->Boxes().back().box.text, c.boxText);
    EXPECT_EQ(answerer->Boxes().back().box.caption, c.boxCaption);
  }
  EXPECT_EQ(Queued(Vekra::HLE_Int_Request_ToolbarRefresh), 1);
}

TEST_F(PartyHandlersTest, OutsideAnyPlaceAPartyChangeSendsTheUserToTheAirport) {
  JoinParty();
  InCity = false;
  Vekra::CGroups::GetInstance()->m_ownMode = Vekra::Mode_Detached;
  Notify(1);
  EXPECT_EQ(log.back(), L"airport");
  log.clear();
  Notify(10);
  EXPECT_EQ(log.back(), L"airport");
  // A disconnect outside any place repaints the loading screen first.
  log.clear();
  Notify(11, 0, L"bye");
  EXPECT_EQ(log, (Steps{L"closeWindows", L"hideGroupTips", L"hideDialog", L"render"}));
}

TEST_F(PartyHandlersTest, TheOwnAvatarChangeChecksTheAvatarAndUpdatesTheOwnText) {
  JoinParty();
  Notify(3, Self());
  EXPECT_EQ(log, (Steps{L"ownText 1", L"player " + std::to_wstring(Self())}));
  EXPECT_EQ(Queued(Vekra::HLE_Int_OpenAvatarSelectWnd), 1) << "online without an avatar";
}

TEST_F(PartyHandlersTest, ANewLeaderTooltipHasThreeLinesOnlyForARequestWithAMessage) {
  const struct {
    bool requested;
    const wchar_t* text;
    const wchar_t* tooltip;
  } cases[] = {
      {true, L"all yours",
       L"You're the new leader\\nThe former leader has agreed to you becoming the new leader. They said:\\n\"all "
       L"yours\""},
      {true, L"", L"You're the new leader\\nThe former leader has agreed to you becoming the new leader"},
      {false, L"", L"You're the new leader\\nYou've been chosen for new leader"},
      {false, L"hey", L"You're the new leader\\nhey"},
  };
  for (const auto& c : cases) {
    log.clear();
    Notify(13, 0, c.text, c.requested);
    EXPECT_EQ(log, (Steps{L"hideOpen", std::wstring(L"leader ") + c.tooltip}));
  }
}

TEST_F(PartyHandlersTest, TheUsersOwnMemberChangeRefreshesItsButtonsAndToolbar) {
  JoinParty();
  Notify(2, Self());
  const std::wstring self = std::to_wstring(Self());
  // The user leads: a leader that is not loading also withdraws the leader-entering notice.
  EXPECT_EQ(log, (Steps{L"follow", L"hide 3", L"player " + self, L"memberTip " + self}));
  EXPECT_EQ(Queued(Vekra::HLE_Int_Request_ToolbarRefresh), 1);
  log.clear();
  Notify(2, kOther);
  EXPECT_EQ(log, (Steps{L"player 7", L"memberTip 7"}));
}

TEST_F(PartyHandlersTest, AFollowerIsToldWhileItsLeaderEntersTheCityThroughTheLeadersStatusPackets) {
  JoinParty();
  RawMember bob(server.Port());
  ASSERT_TRUE(Pump([] { return Vekra::CGroups::GetInstance()->HasMember(1001); }));
  // The user hands the lead to the second member and follows it.
  Groups().DoOfferLeadership(L"", 1001);
  Groups().DoStartFollowing();
  GroupPacket accept;
  accept.type = MSGT_UserData;
  accept.target = 0xFFFFFFFC;
  accept.payload = UserDataMode(0);
  bob.Send(accept);
  ASSERT_TRUE(Pump([] { return Vekra::CGroups::GetInstance()->GetLeaderId() == 1001; }));
  ASSERT_TRUE(Groups().IsFollowerMode());
  // The user stands in city 5 (the fixture's status answer says so too).
  CGroupUserStatus own;
  own.cityId = 5;
  Groups().SendStatusPacket(own);

  // The leader's status as the server relays it: a city, loading or not. Every notification the
  // party manager raised goes to the main view's handler, as the view's dispatcher hands it on
  // (one status raises several; the tooltip is the same each time).
  auto leaderStatus = [&](std::uint32_t city, bool loading) {
    View::heard.clear();
    log.clear();
    GroupPacket status;
    status.type = MSGT_Status;
    status.target = 0xFFFFFFFA;
    for (int i = 0; i < 4; ++i) vektest::PutU32(status.payload, 0);
    vektest::PutU32(status.payload, city);
    vektest::PutU32(status.payload, 0);
    vektest::PutU8(status.payload, 0);
    vektest::PutU8(status.payload, loading ? 0x01 : 0x00);
    bob.Send(status);
    // This status stored and its notice heard: a notice of the member raised before it (late on a
    // loaded machine) would show the leader as it was.
    ASSERT_TRUE(Pump([city, loading] {
      Vekra::CGroupMember* leader = Vekra::CGroups::GetInstance()->FindMember(1001);
      if (leader == nullptr || leader->m_currentStatus.cityId != static_cast<std::int32_t>(city) ||
          leader->m_currentStatus.loading != loading)
        return false;
      for (const Vekra::CHLEvent& event : Notified(Vekra::NotifyType_MemberChange)) {
        std::int32_t member = 0;
        if (event.GetParamInt(L"SatId", &member) && member == 1001) return true;
      }
      return false;
    }));
    for (Vekra::CHLEvent& event : Notified(Vekra::NotifyType_MemberChange))
      (*FindMainViewHLHandler(Vekra::HLE_Int_UserGroupNotification))(&event);
  };
  auto logged = [&](const std::wstring& entry) { return std::count(log.begin(), log.end(), entry); };
  leaderStatus(5, true);
  EXPECT_GE(logged(L"leaderEntering"), 1) << "the leader loads the follower's city";
  EXPECT_EQ(logged(L"hide 3"), 0);
  EXPECT_GE(logged(L"player 1001"), 1);
  leaderStatus(5, false);
  EXPECT_EQ(logged(L"leaderEntering"), 0);
  EXPECT_GE(logged(L"hide 3"), 1) << "the leader has arrived";
  // A leader loading another city is not entering the follower's.
  leaderStatus(8, true);
  EXPECT_EQ(logged(L"leaderEntering"), 0);
  EXPECT_EQ(logged(L"hide 3"), 0);
}

TEST_F(PartyHandlersTest, AJoinWaitsForStartUpAndTheLoginAndLeavesNothingForTheCurrentParty) {
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  Vekra::CHLEvent join(Vekra::HLE_Int_JoinGroupAvailable);
  AppPartyHandlerServices services = PartyHandlerServices();
  services.startUpComplete = [] { return false; };
  SetAppPartyHandlerServices(services);
  DoProcessIntHLEvent_JoinGroupAvailable(&join);
  EXPECT_EQ(Queued(Vekra::HLE_Int_JoinGroupAvailable), 1);
  services.startUpComplete = [] { return true; };
  services.loginInProgress = [] { return true; };
  SetAppPartyHandlerServices(services);
  DoProcessIntHLEvent_JoinGroupAvailable(&join);
  EXPECT_EQ(Queued(Vekra::HLE_Int_JoinGroupAvailable), 2);
  services.loginInProgress = nullptr;
  SetAppPartyHandlerServices(services);

  // The party the user is in: nothing at all.
  JoinParty();
  groups.SetJoinTarget(L"127.0.0.1", server.Port(), groups.GetGroupName(), groups.GetGroupId(), 0);
  DoProcessIntHLEvent_JoinGroupAvailable(&join);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(answerer->Boxes().empty());

  // Logged out: the party is left for the login, which runs the join afterwards.
  s_loggedIn = false;
  groups.SetJoinTarget(L"127.0.0.1", server.Port(), L"Climbers", 6, 0);
  DoProcessIntHLEvent_JoinGroupAvailable(&join);
  EXPECT_FALSE(groups.IsInGroup());
  EXPECT_EQ(log, (Steps{L"resetParty", L"afterLogin 52"}));
}

TEST_F(PartyHandlersTest, JoiningAnotherPartyAsksAndCancelKeepsTheCurrentOne) {
  JoinParty();
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  groups.SetJoinTarget(L"127.0.0.1", server.Port(), L"Climbers", 6, 0);
  InCity = false;
  answerer->QueueBoxAnswer(IDCANCEL);
  Vekra::CHLEvent join(Vekra::HLE_Int_JoinGroupAvailable);
  DoProcessIntHLEvent_JoinGroupAvailable(&join);
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.text,
            L"You're about to join \"Climbers\" party, so you will leave \"party\" party.");
  EXPECT_EQ(answerer->Boxes()[0].box.caption, L"Hang out");
  EXPECT_TRUE(groups.IsInGroup());
  EXPECT_EQ(log, (Steps{L"airport"}));
}

TEST_F(PartyHandlersTest, APartyOnAnotherServerIsJoinedOnlyWhenTheUniverseNamesItsHost) {
  JoinParty();
  GroupServer::Options options;
  options.groupName = "Climbers";
  options.groupId = 6;
  GroupServer other(options);
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  auto joins = [](const GroupServer& s) {
    const auto got = s.ReceivedPackets();
    return std::count_if(got.begin(), got.end(), [](const auto& r) { return r.packet.type == MSGT_JoinGroup; });
  };
  Vekra::CHLEvent join(Vekra::HLE_Int_JoinGroupAvailable);

  // Another server on the host the universe names: the current party is left, the new one joined.
  groups.SetJoinTarget(L"127.0.0.1", other.Port(), L"Climbers", 6, 0);
  answerer->QueueBoxAnswer(IDOK);
  DoProcessIntHLEvent_JoinGroupAvailable(&join);
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(log.back().rfind(L"joining ", 0), 0u);
  ASSERT_TRUE(Pump([&] { return groups.IsOnlineInGroup() && groups.GetGroupName() == CString(L"Climbers"); }));
  EXPECT_EQ(groups.GetGroupId(), 6);
  EXPECT_EQ(joins(other), 1);
  EXPECT_TRUE(Pump([&] { return server.MemberOrder().empty(); })) << "the first party lost its only member";

  // A server on a host the universe does not name (the first server's second address) gets
  // nothing, and the join fails as the party manager reports it.
  const auto before = joins(server);
  View::heard.clear();
  groups.SetJoinTarget(L"127.0.0.2", server.Port(), L"party", 1, 0);
  answerer->QueueBoxAnswer(IDOK);
  DoProcessIntHLEvent_JoinGroupAvailable(&join);
  ASSERT_TRUE(Pump([] { return !Notified(Vekra::NotifyType_JoinGroupError).empty(); }));
  EXPECT_FALSE(groups.IsInGroup());
  EXPECT_EQ(joins(server), before);
  EXPECT_TRUE(Pump([&] { return other.MemberOrder().empty(); })) << "Climbers was left for it";
}

TEST_F(PartyHandlersTest, AJoinThatCannotStartClosesThePartyWindows) {
  InCity = false;
  Vekra::CHLEvent join(Vekra::HLE_Int_JoinGroupAvailable);
  DoProcessIntHLEvent_JoinGroupAvailable(&join);  // no join target
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.text, L"You didn't join the party because of a connection failure");
  EXPECT_EQ(answerer->Boxes()[0].box.caption, L"Party error");
  EXPECT_EQ(Queued(Vekra::HLE_Int_HideGroupsWnd), 1);
  EXPECT_EQ(log, (Steps{L"buddyList", L"airport"}));
}

TEST_F(PartyHandlersTest, ARejoinWaitsForTheLoginAndGivesUpWithABox) {
  s_loggedIn = false;
  DoTryToRejoinGroup(nullptr);
  EXPECT_EQ(log, (Steps{L"afterLogin 92"}));
  AppPartyHandlerServices services = PartyHandlerServices();
  services.loginInProgress = [] { return true; };
  SetAppPartyHandlerServices(services);
  DoTryToRejoinGroup(nullptr);
  EXPECT_EQ(Queued(Vekra::HLE_Int_TryToRejoinGroup), 1);
  services.loginInProgress = nullptr;
  SetAppPartyHandlerServices(services);

  // Logged in, but the rejoin cannot start (the party is still the current one): told once, no
  // joining tooltip.
  s_loggedIn = true;
  JoinParty();
  const CString reason = L"You were disconnected from party: \"bye\"";
  DoTryToRejoinGroup(&reason);
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.text, L"You didn't join the party because of a connection failure");
  EXPECT_TRUE(log.empty());
}

// A stopped load tells an online party where the user is and its status, before and after the
// loader has stopped; outside a party nothing goes out.
TEST_F(PartyHandlersTest, AStoppedLoadSendsThePartyThePlaceAndTheStatus) {
  AppPartyHandlerServices services = PartyHandlerServices();
  services.villageUrl = [] { return CString(L"http://room.example/r"); };
  services.villageName = [] { return CString(L"Hut"); };
  SetAppPartyHandlerServices(services);
  // The room load that is on its way.
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  events->PostEvent(Vekra::ReRequestVillageTemplateCityLoad, false, 5.0f, 5.0f, Vekra::VEK_LIST_BOTH);
  CAppForm view;
  EXPECT_TRUE(view.ProcessEvent(Vekra::StopLoading));
  EXPECT_TRUE(ServerGot(MSGT_UserData).empty());

  JoinParty();
  const std::size_t statuses = ServerGot(MSGT_Status).size();
  const std::size_t userData = ServerGot(MSGT_UserData).size();
  EXPECT_TRUE(view.ProcessEvent(Vekra::StopLoading));
  ASSERT_TRUE(ServerWaits(MSGT_UserData, userData + 1));
  ASSERT_TRUE(ServerWaits(MSGT_Status, statuses + 2));
  const CGroupMember* own = Groups().FindMember(Self());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetLocationText(), CString(L"http://room.example/r"));
  EXPECT_EQ(own->GetRoomName(), CString(L"Hut"));
  events->RemoveEvents(Vekra::ReRequestVillageTemplateCityLoad);
}

// A restarted city tells the party's members where the user is: the city's id, or a room's
// address.
TEST_F(PartyHandlersTest, ARestartedPlaceTellsThePartyWhereItIs) {
  struct Case {
    bool room;
    const wchar_t* url;
  };
  for (const Case& c : {Case{false, L""}, Case{true, L"http://room.example/again"}}) {
    SCOPED_TRACE(c.room ? "room" : "city");
    AppPartyHandlerServices services = PartyHandlerServices();
    services.currentCityId = [] { return 3000; };
    services.villageUrl = [c] { return CString(c.url); };
    SetAppPartyHandlerServices(services);
    Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
    if (c.room) events->PostEvent(Vekra::ReRequestVillageTemplateCityLoad, false, 5.0f, 5.0f, Vekra::VEK_LIST_BOTH);
    if (!Groups().IsActive()) JoinParty();
    const std::size_t userData = ServerGot(MSGT_UserData).size();
    CAppForm view;
    EXPECT_TRUE(view.ProcessEvent(Vekra::CityRestart));
    ASSERT_TRUE(ServerWaits(MSGT_UserData, userData + 1));
    const CGroupMember* own = Groups().FindMember(Self());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetLocationText(), CString(c.url));
    EXPECT_EQ(own->m_cityId, c.room ? 0u : 3000u);
    events->RemoveEvents(Vekra::ReRequestVillageTemplateCityLoad);
  }
}

// A stop that waits for the loader over several passes sends the party its status once before
// and once after, not on every pass.
TEST_F(PartyHandlersTest, AStopThatWaitsForTheLoaderSendsItsFirstStatusOnce) {
  JoinParty();
  // One connection keeps the order: once this place has arrived, so has all the joining sent.
  const std::size_t joined = ServerGot(MSGT_UserData).size();
  SendPartyLocation();
  ASSERT_TRUE(ServerWaits(MSGT_UserData, joined + 1));
  const std::size_t statuses = ServerGot(MSGT_Status).size();
  const std::size_t userData = ServerGot(MSGT_UserData).size();
  CAppForm view;
  s_stopFinishes = false;
  for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(view.ProcessEvent(Vekra::StopLoading));
  s_stopFinishes = true;
  EXPECT_TRUE(view.ProcessEvent(Vekra::StopLoading));
  // The last status arrives after every earlier one.
  ASSERT_TRUE(ServerWaits(MSGT_UserData, userData + 1));
  ASSERT_TRUE(ServerWaits(MSGT_Status, statuses + 2));
  EXPECT_EQ(ServerGot(MSGT_Status).size(), statuses + 2);

  // The next stop is a new one: its first pass reports again.
  s_stopFinishes = false;
  EXPECT_FALSE(view.ProcessEvent(Vekra::StopLoading));
  ASSERT_TRUE(ServerWaits(MSGT_Status, statuses + 3));
  s_stopFinishes = true;
  EXPECT_TRUE(view.ProcessEvent(Vekra::StopLoading));
  ASSERT_TRUE(ServerWaits(MSGT_Status, statuses + 4));
  EXPECT_EQ(ServerGot(MSGT_Status).size(), statuses + 4);
}

// "Go home": logged out it waits for the login; a follower first in the order leads again before
// the home room opens.
std::vector<std::wstring>* g_opened = nullptr;
void RecordOpened(Vekra::CHLEvent* event) {
  CString url;
  (void)event->GetParamString(L"Url", &url);
  g_opened->push_back(url.GetString());
}

TEST_F(PartyHandlersTest, GoHomeWaitsForTheLoginAndTheFirstFollowerLeadsAgainFirst) {
  InstallPartyCommandHandlers();
  CUniverse::GetInstance()->GetGeneralParams().SetParamByName(L"Gohome", L"https://h.example/%s/.vkx");
  JoinParty();
  ASSERT_FALSE(Groups().GetMemberNickName(Self()).IsEmpty());
  std::vector<std::wstring> opened;
  g_opened = &opened;
  Vekra::CHLEventsMgr::GetInstance()->AddListener(&RecordOpened, Vekra::GoToWebBrowser);
  const MainViewHLHandler* home = FindMainViewHLHandler(Vekra::GoHome);
  ASSERT_NE(home, nullptr);
  Vekra::CHLEvent event(Vekra::GoHome);

  s_loggedIn = false;
  (*home)(&event);
  EXPECT_EQ(log, Steps{L"afterLogin " + std::to_wstring(Vekra::GoHome)});
  EXPECT_TRUE(opened.empty());

  s_loggedIn = true;
  Groups().m_ownMode = Vekra::Mode_Follower;
  (*home)(&event);
  EXPECT_TRUE(Groups().IsLeaderMode());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].rfind(L"https://h.example/", 0), 0u) << opened[0];
  Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&RecordOpened);
  g_opened = nullptr;
}

// The user's emote typed as a command while following: it plays, and the user, first in the
// order, leads again first; typed as a word it does nothing; its message names the member.
TEST_F(PartyHandlersTest, TheUsersCommandEmoteWhileFollowingPlaysAndLeadsAgainFirst) {
  AppPartyChatServices chat;
  chat.addGroupChatLine = [](const CString& line) { Log(L"line " + line.str()); };
  chat.findEmote = [](const CString& message, int, ChatEmote& emote, CString& word) {
    if (message.Find(L"wave") < 0) return false;
    word = message.Left(1) == L"/" ? CString(L"/wave") : CString(L"wave");
    emote.animationExportName = L"wave_anim";
    emote.messageSelf = L"%1 waves";
    return true;
  };
  SetAppPartyChatServices(std::move(chat));
  JoinParty();
  Groups().m_ownMode = Vekra::Mode_Follower;
  Groups().FindMember(Self())->SetMode(Vekra::Mode_Follower);
  CAppForm::AddChatMessage(Self(), L"Me", Self(), L"wave", 0);
  EXPECT_EQ(Queued(Vekra::HLE_Int_PlayAvatarAction), 0);
  EXPECT_TRUE(Groups().IsFollowerMode());
  CAppForm::AddChatMessage(Self(), L"Me", Self(), L"/wave", 0);
  EXPECT_EQ(Queued(Vekra::HLE_Int_PlayAvatarAction), 1);
  EXPECT_TRUE(Groups().IsLeaderMode());
  // "%1" is the member's nick name.
  EXPECT_EQ(log.back(), L"line " + Groups().GetMemberNickName(Self()).str() + L" waves");
  SetAppPartyChatServices({});
}

TEST_F(PartyHandlersTest, TheAvatarCheckWaitsForAnOnlinePartyAndOpensTheSelection) {
  const auto check = [](bool retried, bool selection) {
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    ResetHLEventQueuedCounts();
    DoProcessIntHLEvent_AvatarCheck();
    EXPECT_EQ(Queued(Vekra::HLE_Int_AvatarCheck) == 1, retried);
    EXPECT_EQ(Queued(Vekra::HLE_Int_OpenAvatarSelectWnd) == 1, selection);
    EXPECT_EQ(Queued(Vekra::HLE_Int_TryStopFollowing) == 1, selection);
    EXPECT_EQ(Queued(Vekra::HideMainOptionsWnd) == 1, selection);
  };
  check(false, false);  // no party
  ASSERT_TRUE(Groups().DoCreateGroup(L"a@b", L"pw", L"party", true));
  check(true, false);  // the creation is under way
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->IsOnlineInGroup(); }));
  check(false, true);  // online without an avatar
  AppPartyHandlerServices services = PartyHandlerServices();
  services.avatarWindowOpen = [] { return true; };
  SetAppPartyHandlerServices(services);
  check(false, false);  // the avatar window is open already
}

// A menu item's state as its update handler leaves it.
struct RecordedItem : CCmdUI {
  bool enabled = true;
  std::wstring text;
  void Enable(BOOL on) override { enabled = on != FALSE; }
  void SetText(LPCTSTR value) override { text = value; }
  void SetCheck(int) override {}
};

RecordedItem Update(UINT id) {
  RecordedItem item;
  item.m_nID = id;
  UpdatePartyMenuItem(&item);
  return item;
}

TEST_F(PartyHandlersTest, ThePartiesMenuReadsAndEnablesByThePartyState) {
  Vekra::CGroups& groups = Groups();
  // Outside a party with nothing under way: a party can be created, not led or left.
  EXPECT_TRUE(Update(kCmdSendInvite).enabled);
  EXPECT_EQ(Update(kCmdSendInvite).text, L"Create party");
  EXPECT_FALSE(Update(kCmdBecomeLeader).enabled);
  EXPECT_EQ(Update(kCmdBecomeLeader).text, L"Become leader");
  EXPECT_FALSE(Update(kCmdLeaveParty).enabled);
  DoPartyMenuCommand(kCmdSendInvite);
  EXPECT_EQ(Queued(Vekra::HLE_Int_CreateGroupRequest), 1);
  // While the creation is under way: no second one, but it can be left.
  ASSERT_TRUE(groups.DoCreateGroup(L"a@b", L"pw", L"party", true));
  EXPECT_FALSE(Update(kCmdSendInvite).enabled);
  EXPECT_TRUE(Update(kCmdLeaveParty).enabled);
  DoPartyMenuCommand(kCmdSendInvite);
  EXPECT_EQ(Queued(Vekra::HLE_Int_CreateGroupRequest), 1);
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->IsOnlineInGroup(); }));
  // The leader invites, stops leading, and "Stop following" reads "Start following".
  EXPECT_EQ(Update(kCmdSendInvite).text, L"Send invite");
  EXPECT_EQ(Update(kCmdBecomeLeader).text, L"Stop leading");
  EXPECT_EQ(Update(kCmdStopFollowing).text, L"Start following");
  EXPECT_TRUE(Update(kCmdStopFollowing).enabled);
  DoPartyMenuCommand(kCmdSendInvite);
  EXPECT_EQ(Queued(Vekra::HLE_Int_ShowInvitationDlg), 1);
  DoPartyMenuCommand(kCmdLeaveParty);
  EXPECT_EQ(Queued(Vekra::HLE_Int_ShowLeaveGroupDlg), 1);
  // Detached and already asking to follow again: disabled.
  Online(2000, 391100, "bob");
  groups.m_ownMode = Vekra::Mode_Detached;
  groups.DoStartFollowing();
  EXPECT_FALSE(Update(kCmdStopFollowing).enabled);
  EXPECT_EQ(Update(kCmdStopFollowing).text, L"Start following");

  // Customising the avatar waits for the universe; the chat item names what it will do.
  EXPECT_FALSE(Update(kCmdCustomizeAvatar).enabled);
  UniverseAccepted = true;
  EXPECT_TRUE(Update(kCmdCustomizeAvatar).enabled);
  EXPECT_TRUE(Update(kCmdShowGroups).enabled) << "the universe names a party server";
  EXPECT_EQ(Update(kCmdShowParties).text, L"Show &chat");
  AppPartyHandlerServices services = PartyHandlerServices();
  services.partiesEnabled = [] { return false; };
  services.groupsWindowOpen = [] { return true; };
  SetAppPartyHandlerServices(services);
  EXPECT_EQ(Update(kCmdShowParties).text, L"Hide &chat");
  EXPECT_FALSE(Update(kCmdShowGroups).enabled);
}

TEST_F(PartyHandlersTest, TheRoomChoiceWarnsTheLeaderThatFollowersMayBeLost) {
  JoinParty();
  RegisterMainDialogs();
  PartyChoiceTargetIsRoom = true;
  answerer->QueueDialogAnswer(1298);
  EXPECT_EQ(ShowPartyRoomChoice(), 1298);
  const auto shown = answerer->Dialogs().back().dialog;
  EXPECT_EQ(shown.shown.texts.at(L"1305").Find(
                L"Some of your followers will be disconnected from party if you switch to a room."),
            0);
  PartyChoiceTargetIsRoom = false;
}

}  // namespace
