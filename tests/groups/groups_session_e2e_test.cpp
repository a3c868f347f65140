// The group session against the test service's group server on loopback: connecting, creating,
// joining, the packets the server sends, and leaving. The main view's answers and handlers are
// played by listeners; high-level time runs on a manual clock.
#include "groups/groups.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/buddy_data_mgr.h"
#include "groups/group_pkts.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"
#include "platform/dns/dns.h"
#include "platform/strings/lingvex.h"
#include "platform/time/time.h"
#include "core/time_utils.h"
#include "tests/service/group_server.h"

#include "tests/groups/group_session_fixture.h"

namespace {

using namespace Vekra;
using namespace grouptest;
using vektest::GroupPacket;
using vektest::GroupServer;

TEST_F(GroupSession, ACreateJoinsAsLeaderAndStartsTheStatusCadence) {
  CUniverse::GetInstance()->GetGroupsParams().SetParam(L"StatusInterval", L"200");
  Create();
  const auto joins = ServerGot(MSGT_JoinGroup);
  ASSERT_EQ(joins.size(), 1u);
  const std::string& p = joins[0].payload;
  EXPECT_EQ(U32(p, 0), 391100u);
  EXPECT_EQ(U32(p, 4), 0u);   // group id
  EXPECT_EQ(U32(p, 8), 77u);  // browser id
  EXPECT_EQ(U32(p, 16), (1u << 6) | (1u << 7) | (1u << 31));  // mode 0, create, listed, adult
  EXPECT_EQ(U32(p, 20), 5u);
  EXPECT_EQ(Texts(p, 28), (std::vector<std::string>{"http://city.example/c", "party", "a@b", "pw", ""}));

  EXPECT_EQ(Groups().GetUserId(), 1000);
  EXPECT_TRUE(Groups().IsLeaderMode());
  EXPECT_TRUE(Groups().AmILeader());
  EXPECT_EQ(Notified(NotifyType_GroupStateChange).size(), 1u);
  EXPECT_EQ(Heard(HLE_Int_SendCityVillageData), 2);  // after the response and once online
  EXPECT_EQ(Heard(HLE_Int_ShowInvitationDlg), 1);

  // One status at once, then one every 200 ms of high-level time, marked while loading.
  ASSERT_TRUE(ServerWaits(MSGT_Status, 1));
  EXPECT_EQ(View::statuses, 1);
  clock.AdvanceMs(199);
  (void)Pump([] { return false; }, 30);
  EXPECT_EQ(View::statuses, 1);
  clock.AdvanceMs(1);
  View::loading = true;
  ASSERT_TRUE(ServerWaits(MSGT_Status, 2));
  EXPECT_EQ(View::statuses, 2);
  const auto statuses = ServerGot(MSGT_Status);
  EXPECT_EQ(statuses[0].flags & PktFlag_Loading, 0u);
  EXPECT_EQ(statuses[1].flags & PktFlag_Loading, PktFlag_Loading);
  clock.AdvanceMs(200);
  ASSERT_TRUE(ServerWaits(MSGT_Status, 3));

  // A join time-out that arrives after the response changes nothing.
  CHLEvent late(HLE_Int_JoinGroupTimeout);
  CHLEventsMgr::GetInstance()->DispatchEvent(&late);
  EXPECT_TRUE(Groups().IsOnlineInGroup());
  EXPECT_TRUE(Notified(NotifyType_JoinGroupError).empty());
}

// Answers one name with three loopback addresses where nothing listens.
struct ThreeDeadAddresses : plat::DnsResolver {
  std::atomic<int> queries{0};
  bool QueryA(const std::string& name, std::vector<plat::DnsRecord>& records) override {
    records.clear();
    if (name != "groups.test") return false;
    ++queries;
    for (std::uint8_t last : {3, 4, 5}) {
      plat::DnsRecord record;
      record.ownerName = name;
      record.type = DNS_TYPE_A;
      record.ipv4 = {127, 0, 0, last};
      records.push_back(record);
    }
    return true;
  }
};

TEST_F(GroupSession, ConnectFailuresEndInOneErrorEach) {
  ThreeDeadAddresses resolver;
  plat::ScopedDnsResolver scoped(resolver);
  const std::uint16_t closed = ClosedPort();
  ASSERT_TRUE(Groups().DoCreateGroupAt(L"a@b", L"pw", L"groups.test", closed, L"party", false));
  ASSERT_TRUE(Pump([] { return !Notified(NotifyType_CreateGroupError).empty(); }));
  (void)Pump([] { return false; }, 50);
  EXPECT_EQ(Notified(NotifyType_CreateGroupError).size(), 1u);
  EXPECT_EQ(resolver.queries, 5);  // one address of the round robin per attempt
  EXPECT_EQ(Groups().GetConnectAttempts(), 5);
  EXPECT_FALSE(Groups().IsConnectPending());

  View::heard.clear();
  Groups().SetJoinTarget(L"127.0.0.1", closed, L"gone", 3, 0);
  ASSERT_TRUE(Groups().DoJoinTarget(L"a@b", L"pw", 3, false));
  ASSERT_TRUE(Pump([] { return !Notified(NotifyType_JoinGroupError).empty(); }));
  bool invalid = false, local = true;
  ASSERT_TRUE(CGroups::GetJoinGroupError(&Notified(NotifyType_JoinGroupError)[0], invalid, local));
  EXPECT_TRUE(invalid);
  EXPECT_FALSE(local);

  // From a room loaded from a local file: nothing reaches the server and no socket stays.
  View::heard.clear();
  View::location = L"file:///home/u/room.vkx";
  Groups().SetJoinTarget(L"127.0.0.1", server.Port(), L"party", 1, 0);
  ASSERT_TRUE(Groups().DoJoinTarget(L"a@b", L"pw", 3, false));
  ASSERT_TRUE(Pump([] { return !Notified(NotifyType_JoinGroupError).empty(); }));
  ASSERT_TRUE(CGroups::GetJoinGroupError(&Notified(NotifyType_JoinGroupError)[0], invalid, local));
  EXPECT_FALSE(invalid);
  EXPECT_TRUE(local);
  EXPECT_FALSE(Groups().GetPacketsMgr().IsRunning());
  EXPECT_FALSE(Groups().GetPacketsMgr().IsConnecting());
  EXPECT_TRUE(ServerGot(MSGT_JoinGroup).empty());
}

TEST_F(GroupSession, CredentialsGoOnlyToServersTheUniverseNames) {
  // 127.0.0.2 reaches the same server, but no universe row names it.
  Groups().SetJoinTarget(L"127.0.0.2", server.Port(), L"party", 1, 0);
  ASSERT_TRUE(Groups().DoJoinTarget(L"a@b", L"pw", 3, false));
  ASSERT_TRUE(Pump([] { return !Notified(NotifyType_JoinGroupError).empty(); }));
  EXPECT_FALSE(Groups().GetPacketsMgr().IsRunning());
  EXPECT_FALSE(Groups().IsConnectPending());
  (void)Pump([] { return false; }, 50);
  EXPECT_TRUE(ServerGot(MSGT_JoinGroup).empty());
  bool logged = false;
  for (const CHLEvent& e : Notified(NotifyType_LogBookChange)) {
    CString text;
    (void)e.GetParamString(L"TxtMsg", &text);
    logged |= text.str().find(L"Nothing was sent") != std::wstring::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(GroupSession, ARejoinGoesToTheGroupATrustedResponseNamed) {
  server.Stop();
  GroupServer::Options options;
  options.responseAddress = 0x0200007F;  // the group lives on 127.0.0.2
  GroupServer second(options);
  CUniverse::GetInstance()->GetGroupsParams().SetParam(L"ServerPort", std::to_wstring(second.Port()).c_str());
  ASSERT_TRUE(Groups().DoCreateGroup(L"a@b", L"pw", L"party", true));
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->IsOnlineInGroup(); }));
  EXPECT_EQ(Groups().GetCurrentGroup().address, L"127.0.0.2");

  // Leaving for a new login, then the login: the same group is joined again, once.
  Groups().DoLeaveForRelogin();
  EXPECT_FALSE(Groups().IsInGroup());
  EXPECT_EQ(Groups().GetRetryKind(), Retry_Rejoin);
  Groups().DoRetryAfterLogin(L"a@b", L"pw2");
  EXPECT_EQ(Groups().GetRetryKind(), Retry_None);
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->IsOnlineInGroup(); }));
  Groups().DoRetryAfterLogin(L"a@b", L"pw3");  // nothing waits any more
  (void)Pump([] { return false; }, 50);
  std::vector<GroupPacket> joins;
  for (const auto& r : second.ReceivedPackets())
    if (r.packet.type == MSGT_JoinGroup) joins.push_back(r.packet);
  ASSERT_EQ(joins.size(), 2u);
  EXPECT_EQ(Texts(joins[1].payload, 28)[3], "pw2");
  EXPECT_EQ(U32(joins[1].payload, 16) & 3u, 3u);  // a rejoin asks for kind 3
  second.Stop();
}

// A rejoin of the party the user is still in is refused and changes nothing; once out of it, the
// same party is joined again.
TEST_F(GroupSession, ARejoinWaitsUntilThePartyIsLeft) {
  Create();
  const std::int32_t groupId = Groups().GetGroupId();
  ASSERT_NE(groupId, 0);
  const CString target = Groups().GetJoinTargetName();
  const std::size_t sent = ServerGot(MSGT_JoinGroup).size();  // the create's
  EXPECT_FALSE(Groups().DoRejoinCurrentGroup(L"a@b", L"pw2", 0));
  EXPECT_TRUE(Groups().IsOnlineInGroup());
  EXPECT_EQ(Groups().GetJoinTargetName(), target);
  (void)Pump([] { return false; }, 50);
  EXPECT_EQ(ServerGot(MSGT_JoinGroup).size(), sent);
  EXPECT_TRUE(ServerGot(MSGT_Disconnect).empty());

  Groups().DoLeaveGroup();
  ASSERT_FALSE(Groups().IsInGroup());
  ASSERT_TRUE(Groups().DoRejoinCurrentGroup(L"a@b", L"pw2", 0));
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->IsOnlineInGroup(); }));
  const auto joins = ServerGot(MSGT_JoinGroup);
  ASSERT_EQ(joins.size(), sent + 1);
  EXPECT_EQ(Groups().GetGroupId(), groupId);
  EXPECT_EQ(U32(joins.back().payload, 16) & 3u, 3u) << "kind 0 asks for 3";
  EXPECT_EQ(Texts(joins.back().payload, 28)[3], "pw2");
}

TEST_F(GroupSession, ReceivedPacketsUpdateMembersAndTellTheInterface) {
  Create();
  const std::uint32_t own = 1000;
  Online(2000, 391100, "bob");
  Online(2001, 230100, "old");
  ASSERT_TRUE(Groups().HasMember(2000));
  EXPECT_EQ(Groups().GetMemberMode(2000), Mode_Detached);

  // Chat: whisper states by sender and target; an ignored member says nothing.
  const struct {
    std::uint32_t sender, target;
    std::int32_t state;
  } chats[] = {{own, 42, 1}, {own, 0xFFFFFFFA, 0}, {2000, own, 2}, {2000, 0xFFFFFFFA, 0}};
  for (const auto& c : chats) {
    View::heard.clear();
    std::string payload;
    vektest::PutText(payload, "hi");
    Send(MSGT_ChatMsg, payload, c.sender, c.target);
    const auto lines = Notified(NotifyType_NewChatMessage);
    ASSERT_EQ(lines.size(), 1u);
    CString text;
    std::int32_t from = 0, to = 0, state = -1;
    ASSERT_TRUE(CGroups::GetNewChatMessage(&lines[0], text, from, to, state));
    EXPECT_EQ(state, c.state) << c.sender << " " << static_cast<std::int32_t>(c.target);
    EXPECT_EQ(text, L"hi");
  }
  Groups().FindMember(2000)->m_ignored = true;
  View::heard.clear();
  std::string hi;
  vektest::PutText(hi, "hi");
  Send(MSGT_ChatMsg, hi, 2000);
  EXPECT_TRUE(Notified(NotifyType_NewChatMessage).empty());
  Groups().FindMember(2000)->m_ignored = false;

  // A mode alone: a follower withdraws the leader's lonely tooltip at once; the last follower
  // leaving asks for it 10 ms later.
  View::heard.clear();
  Send(MSGT_UserData, UserDataMode(1), 2000);
  EXPECT_EQ(Groups().GetMemberMode(2000), Mode_Follower);
  ASSERT_EQ(Heard(HLE_Int_CancelTooltip), 1);
  for (const CHLEvent& e : View::heard)
    if (e.GetId() == HLE_Int_CancelTooltip) {
      std::int32_t kind = 0;
      (void)e.GetParamInt(L"TooltipType", &kind);
      EXPECT_EQ(kind, Tooltip_NobodyIsFollowing);
    }
  Send(MSGT_UserData, UserDataMode(2), 2000);
  EXPECT_EQ(GetHLEventQueuedCount(HLE_Int_ShowNobodyIsFollowingTooltip), 1);
  EXPECT_EQ(Heard(HLE_Int_ShowNobodyIsFollowingTooltip), 0);
  clock.AdvanceMs(10);
  ASSERT_TRUE(Pump([] { return Heard(HLE_Int_ShowNobodyIsFollowingTooltip) == 1; }));

  // An appearance from the own id is not taken.
  std::string look;
  vektest::PutU32(look, kUserDataAppearance);
  vektest::PutU32(look, 0);
  vektest::PutU32(look, 0);
  for (const char* t : {"", "", "", "hat=1"}) vektest::PutText(look, t);
  Send(MSGT_UserData, look, own);
  EXPECT_TRUE(Groups().FindMember(own)->GetAvatarText().IsEmpty());
  Send(MSGT_UserData, look, 2000);
  EXPECT_EQ(Groups().FindMember(2000)->GetAvatarText(), L"hat=1");

  // A status moves an old client's location to its city, not a newer one's.
  const std::string status = StatusInCity(9);
  for (std::uint32_t sender : {2000u, 2001u}) Send(MSGT_Status, status, sender);
  EXPECT_EQ(Groups().FindMember(2001)->m_cityId, 9u);
  EXPECT_EQ(Groups().FindMember(2000)->m_cityId, 0u);

  // Going offline without a reason logs the library's text.
  View::heard.clear();
  std::string offline;
  vektest::PutU32(offline, 2001);
  vektest::PutText(offline, "");
  Send(MSGT_UserOffline, offline);
  EXPECT_FALSE(Groups().HasMember(2001));
  const auto logs = Notified(NotifyType_LogBookChange);
  ASSERT_EQ(logs.size(), 1u);
  CString text, nick;
  (void)logs[0].GetParamString(L"TxtMsg", &text);
  (void)logs[0].GetParamString(L"Nickname", &nick);
  EXPECT_EQ(text, Lingvex(LS_GroupMemberOffline));
  EXPECT_EQ(nick, L"old");
}

// A packet that names the leader's slot as its sender is the leader's own.
TEST_F(GroupSession, APacketFromTheLeadersSlotIsTheLeaders) {
  Create();
  Online(2000, 391100, "bob");
  std::string lead;
  vektest::PutU32(lead, 2000);
  vektest::PutText(lead, "");
  Send(MSGT_NewLeader, lead);
  ASSERT_EQ(Groups().GetLeaderId(), 2000);
  Send(MSGT_Status, StatusInCity(9), 0xFFFFFFFE);
  EXPECT_EQ(Groups().FindMember(2000)->m_currentStatus.cityId, 9u);
}

// When the leader moves, each member's way to it is timed at the quickest user speed (not the
// member's own walking limit), also while the leader's page loads.
void AnswerMaxSpeedOf3(CHLEvent*) { CHLRequestResult::GetInstance()->SetMaxSpeed(3.0f); }

TEST_F(GroupSession, TheLeadersMoveTimesEachMemberAtTheQuickestSpeed) {
  CHLEventsMgr::GetInstance()->AddListener(&AnswerMaxSpeedOf3, HLE_Int_Request_MaxSpeed);
  // The answer is this case's alone: later cases ask with no listener.
  struct Unlisten {
    ~Unlisten() { CHLEventsMgr::GetInstance()->RemoveListener(&AnswerMaxSpeedOf3); }
  } unlisten;
  Create();
  Online(2000, 391100, "bob");
  ASSERT_EQ(Groups().GetLeaderId(), 1000);
  CGroupMember& leader = *Groups().FindMember(1000);
  CGroupMember& bob = *Groups().FindMember(2000);
  leader.m_currentStatus.cityId = 5;
  leader.m_currentStatus.loading = true;
  bob.m_currentStatus.cityId = 5;
  bob.m_currentStatus.posX = 30.0f;
  bob.m_currentStatus.lookAtX = 31.0f;
  ASSERT_NE(bob.m_walkSpeedLimit, 3.0f);
  View::heard.clear();
  CHLEvent moved(HLE_Int_PositionChanged);
  (void)moved.AddParamInt(L"SatId", 1000);
  CHLEventsMgr::GetInstance()->DispatchEvent(&moved);

  float distance = 0.0f;
  const LONGLONG ms = GetTravelTimeMs(CVector3(30.0f, 0.0f, 0.0f), CVector3(31.0f, 0.0f, 0.0f), CVector3(), CVector3(),
                                      3.0f, &distance);
  EXPECT_FLOAT_EQ(bob.m_timeToLeader, static_cast<float>(ms) * 0.001f);
  EXPECT_FLOAT_EQ(bob.m_distanceToLeader, distance);
  std::int32_t changed = 0;
  ASSERT_TRUE(Pump([] { return !Notified(NotifyType_MemberChange).empty(); }));
  const auto notes = Notified(NotifyType_MemberChange);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(CGroups::GetMemberChangeId(&notes[0], changed));
  EXPECT_EQ(changed, 2000);
}

// A second member that speaks raw packets through the same server.

TEST_F(GroupSession, OnlyTheServerSpeaksForTheServerWhileMembersMayNameTheLeader) {
  Create();
  RawMember bob(server.Port());
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->HasMember(1001); }));

  // A member's forged "member offline" is not relayed; the chat after it is.
  GroupPacket forged;
  forged.type = MSGT_UserOffline;
  forged.target = 0xFFFFFFFA;
  vektest::PutU32(forged.payload, 1001);
  vektest::PutText(forged.payload, "");
  bob.Send(forged);
  GroupPacket chat;
  chat.type = MSGT_ChatMsg;
  chat.target = 0xFFFFFFFA;
  vektest::PutText(chat.payload, "after");
  bob.Send(chat);
  ASSERT_TRUE(Pump([] { return !Notified(NotifyType_NewChatMessage).empty(); }));
  EXPECT_TRUE(Groups().HasMember(1001));

  // A new leader stamped with the member's own id is applied.
  GroupPacket leader;
  leader.type = MSGT_NewLeader;
  leader.target = 0xFFFFFFFA;
  vektest::PutU32(leader.payload, 1001);
  vektest::PutText(leader.payload, "mine now");
  bob.Send(leader);
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->IsLeader(1001); }));
  EXPECT_EQ(Groups().GetLeaderId(), 1001);
  EXPECT_TRUE(Groups().IsDetachedMode());
  EXPECT_EQ(Heard(HLE_Int_ShowLeadershipLostTimeOuted), 1);

  // The server's own notice of a member leaving reaches the group.
  bob.Close();
  ASSERT_TRUE(Pump([] { return !CGroups::GetInstance()->HasMember(1001); }));
}

TEST_F(GroupSession, LeavingSendsTheReasonAndResets) {
  Create();
  // The chat is cut to the configured length.
  Groups().DoSendChatText(CString(std::wstring(150, L'x')), kTargetAll);
  Groups().DoSendChatText(CString(), kTargetAll);  // nothing
  ASSERT_TRUE(ServerWaits(MSGT_ChatMsg));
  EXPECT_EQ(Texts(ServerGot(MSGT_ChatMsg)[0].payload, 0)[0], std::string(100, 'x'));

  // A location on the group server's own web host is neither announced nor forwarded; another
  // is forwarded without its ";auth=" part.
  const std::size_t userData = ServerGot(MSGT_UserData).size();
  Groups().DoSendLocationChange(0, L"http://127.0.0.1/village");
  CHLEvent village(HLE_RequestVillage);
  (void)village.AddParamString(L"VillageUrl", L"http://127.0.0.1/v");
  CHLEventsMgr::GetInstance()->DispatchEvent(&village);
  CHLEvent other(HLE_RequestVillage);
  (void)other.AddParamString(L"VillageUrl", L"http://other.example/v;auth=secret;a=1");
  CHLEventsMgr::GetInstance()->DispatchEvent(&other);
  ASSERT_TRUE(ServerWaits(MSGT_HLEvent));
  (void)Pump([] { return false; }, 50);
  EXPECT_EQ(ServerGot(MSGT_UserData).size(), userData);
  const auto forwarded = ServerGot(MSGT_HLEvent);
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].payload.find("secret"), std::string::npos);
  CGroupRawPkt raw;
  raw.type = MSGT_HLEvent;
  raw.payloadLength = static_cast<std::uint16_t>(forwarded[0].payload.size());
  raw.payload = std::make_unique<std::uint8_t[]>(raw.payloadLength);
  std::memcpy(raw.payload.get(), forwarded[0].payload.data(), raw.payloadLength);
  const auto decoded = DecodeGroupPacket(raw);
  ASSERT_NE(decoded, nullptr);
  const auto& event = dynamic_cast<const CHLEventPkt&>(*decoded);
  CString location;
  ASSERT_TRUE(event.GetParamString(L"VillageUrl", &location));
  EXPECT_EQ(location, L"http://other.example/v;a=1");
  EXPECT_EQ(event.GetOrigin(), HLE_ORIGIN_GROUP);

  // Joining elsewhere while in the group leaves it first with the library's reason.
  CBuddyDataMgr::GetInstance();
  std::string entry;
  vektest::PutU32(entry, 3000);
  vektest::PutU32(entry, 0);
  vektest::PutText(entry, "pal");
  vektest::PutU8(entry, 0x02);
  Send(MSGT_ListEntry, entry);
  ASSERT_EQ(CBuddyDataMgr::GetInstance()->GetEntryCount(), 1u);
  ASSERT_TRUE(Groups().DoCreateGroup(L"a@b", L"pw", L"second", false));
  ASSERT_TRUE(ServerWaits(MSGT_Disconnect));
  EXPECT_EQ(Texts(ServerGot(MSGT_Disconnect)[0].payload, 0)[0], Utf8(Lingvex(LS_GroupLeftForAnother)));
  EXPECT_EQ(CBuddyDataMgr::GetInstance()->GetEntryCount(), 0u);
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->IsOnlineInGroup(); }));

  Groups().DoLeaveGroup();
  ASSERT_TRUE(ServerWaits(MSGT_Disconnect, 2));
  EXPECT_EQ(ServerGot(MSGT_Disconnect)[1].payload, std::string(2, '\0'));  // an empty reason
  std::list<std::int32_t> order{1};
  Groups().CopyMemberOrder(order);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(Groups().GetOwnMode(), kGroupModeNone);
  EXPECT_FALSE(Groups().IsInGroup());
  EXPECT_EQ(Groups().GetUserId(), 0);
}

TEST_F(GroupSession, ALeaderAnswersRequestsAndAFollowerWatchesItsLeader) {
  Create();
  RawMember bob(server.Port());
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->HasMember(1001); }));

  // Once the leader has offered the leadership, every request is refused at once.
  Groups().DoOfferLeadership(L"take it", 1001);
  EXPECT_TRUE(Groups().IsHandOverOffered());
  GroupPacket request;
  request.type = MSGT_LeaderRequest;
  request.target = 0xFFFFFFFE;  // the leader
  vektest::PutText(request.payload, "me?");
  bob.Send(request);
  ASSERT_TRUE(ServerWaits(MSGT_RejectLeaderRequest));
  const auto refusals = ServerGot(MSGT_RejectLeaderRequest, 1000);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].target, 1001u);
  EXPECT_EQ(Texts(refusals[0].payload, 0)[0], Utf8(Lingvex(LS_LeaderRequestRefused)));
  EXPECT_TRUE(Notified(NotifyType_LeaderRequest).empty());

  // The member takes the offer: the server names it, and after an offer the old leader gets no
  // "leadership lost" warning. The old leader asked to follow, so it follows.
  Groups().DoStartFollowing();
  EXPECT_TRUE(Groups().IsFollowRequestPending());
  GroupPacket accept;
  accept.type = MSGT_UserData;
  accept.target = 0xFFFFFFFC;
  accept.payload = UserDataMode(0);
  bob.Send(accept);
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->GetLeaderId() == 1001; }));
  EXPECT_TRUE(Groups().IsFollowerMode());
  EXPECT_EQ(Heard(HLE_Int_ShowLeadershipLostTimeOuted), 0);

  // A leader that never sent a status is reported at the first check; its status withdraws it.
  ASSERT_TRUE(Pump([] { return Heard(HLE_Int_ShowLeaderNotResponding) == 1; }));
  GroupPacket status;
  status.type = MSGT_Status;
  status.target = 0xFFFFFFFA;
  for (int i = 0; i < 6; ++i) vektest::PutU32(status.payload, 0);
  vektest::PutU16(status.payload, 0);
  status.flags = PktFlag_SenderAway;  // and it is away from its window
  bob.Send(status);
  ASSERT_TRUE(Pump([] {
    for (const CHLEvent& e : View::heard) {
      std::int32_t kind = 0;
      if (e.GetId() == HLE_Int_CancelTooltip && e.GetParamInt(L"TooltipType", &kind) && kind == Tooltip_LeaderNotResponding)
        return true;
    }
    return false;
  }));
  EXPECT_TRUE(Groups().FindMember(1001)->m_away);
  (void)Pump([] { return false; }, 30);
  EXPECT_EQ(Heard(HLE_Int_ShowLeaderOutOfFocus), 0);
  clock.AdvanceMs(5000);
  ASSERT_TRUE(Pump([] { return Heard(HLE_Int_ShowLeaderOutOfFocus) == 1; }));
  EXPECT_EQ(Heard(HLE_Int_ShowLeaderNotResponding), 1);  // its status is 5 s old: still answering

  // The follower replays its leader's events as its own commands; only a web address moves it.
  auto sendEvent = [&bob](CHLEvent& event) {
    CHLEventPkt packet(event);
    packet.SetOrigin(HLE_ORIGIN_GROUP);
    std::unique_ptr<CGroupRawPkt> raw;
    ASSERT_TRUE(packet.Serialize(raw));
    GroupPacket forwarded;
    forwarded.type = MSGT_HLEvent;
    forwarded.target = 0xFFFFFFFA;  // all
    forwarded.payload.assign(reinterpret_cast<const char*>(raw->payload.get()), raw->payloadLength);
    bob.Send(forwarded);
  };
  for (const wchar_t* url : {L"javascript:alert(1)", L"/etc/passwd", L"https://v.example/ok"}) {
    CHLEvent village(HLE_RequestVillage);
    (void)village.AddParamString(L"VillageUrl", url);
    sendEvent(village);
  }
  auto replayed = [] {
    std::vector<CString> urls;
    for (const CHLEvent& e : View::heard) {
      CString url;
      if (e.GetId() == HLE_RequestVillage && e.GetOrigin() == HLE_ORIGIN_GROUP && e.GetParamString(L"VillageUrl", &url))
        urls.push_back(url);
    }
    return urls;
  };
  ASSERT_TRUE(Pump([&] { return !replayed().empty(); }));
  (void)Pump([] { return false; }, 50);
  EXPECT_EQ(replayed(), std::vector<CString>{CString(L"https://v.example/ok")});

  // Following the leader into the web view, its out-of-focus bit is no warning.
  CHLEvent page(HLE_ChangeView);
  (void)page.AddParamInt(L"View", 2);
  (void)page.AddParamString(L"WebViewUrl", L"https://v.example/page");
  sendEvent(page);
  ASSERT_TRUE(Pump([] { return Groups().IsFollowedIntoWebView() && !Groups().FindMember(1001)->m_away; }));
  bob.Send(status);  // away again
  ASSERT_TRUE(Pump([] { return Groups().FindMember(1001)->m_away; }));
  const int warnings = Heard(HLE_Int_ShowLeaderOutOfFocus);
  clock.AdvanceMs(6000);
  (void)Pump([] { return false; }, 50);
  EXPECT_EQ(Heard(HLE_Int_ShowLeaderOutOfFocus), warnings);
}

// A server that answers every join with a disconnect.
class RefusingServer {
public:
  RefusingServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_fd, 8);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      while (true) {
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0) return;
        char header[16];
        if (::recv(client, header, sizeof header, MSG_WAITALL) == 16) {
          std::string rest(static_cast<std::uint8_t>(header[2]) | static_cast<std::uint8_t>(header[3]) << 8, '\0');
          if (!rest.empty()) (void)::recv(client, rest.data(), rest.size(), MSG_WAITALL);
          GroupPacket bye;
          bye.type = MSGT_Disconnect;
          vektest::PutText(bye.payload, "full");
          const std::string bytes = bye.Bytes();
          (void)::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
          ++joins;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(client);
      }
    });
  }
  ~RefusingServer() {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_thread.join();
  }
  std::uint16_t port = 0;
  std::atomic<int> joins{0};

private:
  int m_fd = -1;
  std::thread m_thread;
};

TEST_F(GroupSession, ADisconnectDuringACreateTriesTheNextAttemptQuietly) {
  RefusingServer refusing;
  CUniverse::GetInstance()->GetGroupsParams().SetParam(L"ServerPort", std::to_wstring(refusing.port).c_str());
  CUniverse::GetInstance()->GetGroupsParams().SetParam(L"CreateConnectAttempts", L"2");
  ASSERT_TRUE(Groups().DoCreateGroup(L"a@b", L"pw", L"party", false));
  ASSERT_TRUE(Pump([&] { return refusing.joins >= 1 && Groups().GetConnectAttempts() == 2; }));
  EXPECT_TRUE(Notified(NotifyType_CreateGroupError).empty());
  EXPECT_TRUE(Notified(NotifyType_Disconnected).empty());
  ASSERT_TRUE(Pump([] { return !Notified(NotifyType_CreateGroupError).empty(); }));
  EXPECT_EQ(refusing.joins, 2);
  EXPECT_TRUE(Notified(NotifyType_Disconnected).empty());
  EXPECT_FALSE(Groups().IsConnectPending());
}

}  // namespace
