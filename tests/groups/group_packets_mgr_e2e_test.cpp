// The group connection against the test service's group server on loopback.
#include "groups/group_packets_mgr.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "groups/buddy_data_mgr.h"
#include "groups/group_pkts.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"
#include "tests/service/group_server.h"

namespace {

using namespace Vekra;
using vektest::GroupServer;
using Clock = std::chrono::steady_clock;

const std::uint32_t kLoopback = GroupAddressFromBytes(127, 0, 0, 1);

// Polls every 5 ms on the calling thread, so `done` may itself drive the manager, as Open does
// with CheckConnection. The condition is tested before the time, so it runs at least once, and
// once more after the last sleep.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class GroupConnection : public testing::Test {
protected:
  void SetUp() override {
    RegisterGroupsParamTable();
    CUniverse::GetInstance()->GetGroupsParams().SetDefaults();
    (void)CHLEventsMgr::GetInstance();
  }
  // Managers local to a test are gone by now, but the one reached through CGroups may still be
  // connected. It goes before the server it talks to and before the event manager.
  void TearDown() override {
    CBuddyDataMgr::DestroyInstance();
    CGroups::DestroyInstance();
    server.Stop();
    CHLEventsMgr::DestroyInstance();
    CUniverse::DestroyInstance();
    CGroupsParams::SetParamTable(nullptr, 0);
    // A connection thread still alive here would run on into the next test, with the singletons it
    // uses destroyed.
    EXPECT_EQ(GetGroupConnectionThreadCount(), 0);
  }

  // Connects and completes the connection as the session does.
  static bool Open(CGroupPacketsMgr& mgr, std::uint16_t port) {
    // Connect only begins the attempt. CheckConnection has to be polled until IsConnecting turns
    // false, and CompleteConnect then says whether there is a usable connection.
    if (!mgr.Connect(kLoopback, port, false)) return false;
    EXPECT_TRUE(WaitUntil(
        [&] {
          mgr.CheckConnection();
          return !mgr.IsConnecting();
        },
        5000));
    return mgr.CompleteConnect(kLoopback, port);
  }

  // The next received packet that `match` accepts; the others are dropped.
  static std::unique_ptr<CGroupPkt> Next(CGroupPacketsMgr& mgr, const std::function<bool(const CGroupPkt&)>& match,
                                         int timeoutMs = 5000) {
    std::unique_ptr<CGroupPkt> found;
    // On a timeout `found` stays null, which is what the callers test for.
    WaitUntil(
        [&] {
          // Taking a packet removes it for good. A test has to wait for the types in the order
          // they arrive, or it loses the earlier ones.
          while (auto packet = mgr.TakeReceivedPacket())
            if (match(*packet)) {
              found = std::move(packet);
              return true;
            }
          return false;
        },
        timeoutMs);
    return found;
  }

  // Captures the type by value, since the returned function outlives this call.
  static std::function<bool(const CGroupPkt&)> OfType(std::int32_t type) {
    return [type](const CGroupPkt& p) { return p.GetType() == type; };
  }

  // Connects and joins; the own id is the one the server gave.
  std::uint32_t Join(CGroupPacketsMgr& mgr) {
    EXPECT_TRUE(Open(mgr, server.Port()));
    EXPECT_TRUE(mgr.QueuePacket(std::make_unique<CJoinGroupPkt>()));
    auto response = Next(mgr, OfType(MSGT_JoinGroupResponse));
    // ASSERT macros need a function returning void, so the failure is recorded by hand and 0
    // stands for no id.
    if (!response) {
      ADD_FAILURE() << "no join response";
      return 0;
    }
    const std::uint32_t id = static_cast<CJoinGroupResponsePkt&>(*response).m_ownUserId;
    // Has to come before any further sending, because packets carry this id as their sender.
    mgr.SetOwnUserId(id);
    return id;
  }

  // Packets the server received from a member, of one type.
  std::vector<vektest::GroupPacket> From(std::uint32_t user, std::uint8_t type) {
    std::vector<vektest::GroupPacket> out;
    for (const auto& r : server.ReceivedPackets())
      if (r.fromUser == user && r.packet.type == type) out.push_back(r.packet);
    return out;
  }

  // Earlier packets count too, so several of these waits can follow each other in any order.
  // `count` is a minimum: more packets also satisfy it.
  bool ServerHas(std::uint32_t user, std::uint8_t type, std::size_t count = 1, int timeoutMs = 5000) {
    return server.WaitFor(
        [&](const std::vector<GroupServer::Received>& all) {
          std::size_t n = 0;
          // The comparison yields true or false, which adds 1 or 0.
          for (const auto& r : all) n += r.fromUser == user && r.packet.type == type;
          return n >= count;
        },
        timeoutMs);
  }

  GroupServer server;
};

// Atomic, because packets are received on the connection's threads while the test thread reads
// these counters.
std::atomic<int> g_wakeUps{0};
std::atomic<int> g_grants{0};

// The packet's body as it goes over the wire, for comparing with what the server got. A packet
// without a payload gives an empty string.
std::string PayloadBytes(const CGroupPkt& packet) {
  std::unique_ptr<CGroupRawPkt> raw;
  EXPECT_TRUE(packet.Serialize(raw));
  return raw->payload ? std::string(reinterpret_cast<const char*>(raw->payload.get()), raw->payloadLength) : "";
}

TEST_F(GroupConnection, PacketsTravelByteIdenticalWithTheSenderStamped) {
  CGroupPacketsMgr a, b;
  const std::uint32_t idA = Join(a);
  const std::uint32_t idB = Join(b);
  // The server numbers members from 1000 in the order they join.
  ASSERT_EQ(idA, 1000u);
  ASSERT_EQ(idB, 1001u);
  // Both read on until they are told that B is online, so the joining traffic up to that point is
  // behind them before the hooks start to count.
  for (CGroupPacketsMgr* mgr : {&a, &b})
    ASSERT_TRUE(Next(*mgr, [&](const CGroupPkt& p) {
      return p.GetType() == MSGT_UserOnline && static_cast<const CUserOnlinePkt&>(p).GetValue() == idB;
    }));

  CChatMsgPkt chat;
  // Letters outside ASCII, so that the text encoding is tested in both directions.
  chat.SetText(L"Gr\u00fc\u00dfe");
  CGroupUserStatus s;
  s.posX = -12.5f;
  s.view = 1;
  CStatusPkt status;
  status.SetFromStatus(s);
  CHLEventPkt event{CHLEvent(HLE_ChangeView)};
  (void)event.AddParamInt(L"View", 2);
  // Serialised before sending, to serve as the expected bytes for the server's side.
  const std::string chatBytes = PayloadBytes(chat), statusBytes = PayloadBytes(status), eventBytes = PayloadBytes(event);

  // Each received packet wakes the main loop and grants it full-rate time when little is left.
  GroupFrameRateHooks hooks;
  hooks.wakeUp = [] { ++g_wakeUps; };
  hooks.getActiveTime = [] { return 0.1f; };
  // Counts a grant only when it is exactly 0.2 seconds, so a total of 3 also proves the amounts.
  hooks.addActiveTime = [](float seconds) { g_grants += seconds == 0.2f; };
  g_wakeUps = 0;
  g_grants = 0;
  SetGroupFrameRateHooks(hooks);

  // Away is switched off again right after the chat line is queued, whether or not it has been
  // written by then. The line must still carry the flag and the status after it must not, so the
  // flag is fixed at queueing.
  a.SetAway(true);
  ASSERT_TRUE(a.QueuePacket(std::make_unique<CChatMsgPkt>(chat)));
  a.SetAway(false);
  auto statusCopy = std::make_unique<CStatusPkt>();
  statusCopy->SetFromStatus(s);
  ASSERT_TRUE(a.QueuePacket(std::move(statusCopy)));
  ASSERT_TRUE(a.QueuePacket(std::make_unique<CHLEventPkt>(event)));
  // The event was queued last on a connection that keeps the order, so once it has arrived the two
  // packets before it have as well.
  ASSERT_TRUE(ServerHas(idA, MSGT_HLEvent));

  const struct {
    std::uint8_t type;
    const std::string& payload;
    std::uint32_t flags;
  } sent[] = {{MSGT_ChatMsg, chatBytes, 0x01 | PktFlag_SenderAway}, {MSGT_Status, statusBytes, 0x03},
              {MSGT_HLEvent, eventBytes, 0x00}};
  for (const auto& expected : sent) {
    const auto got = From(idA, expected.type);
    ASSERT_EQ(got.size(), 1u) << int(expected.type);
    EXPECT_EQ(got[0].payload, expected.payload) << int(expected.type);
    EXPECT_EQ(got[0].flags, expected.flags) << int(expected.type);
    EXPECT_EQ(got[0].sender, idA) << int(expected.type);
    EXPECT_EQ(got[0].version, 2);
  }

  // B takes each, decoded, with one event 61 per packet.
  auto chatIn = Next(b, OfType(MSGT_ChatMsg));
  ASSERT_TRUE(chatIn);
  EXPECT_EQ(static_cast<CChatMsgPkt&>(*chatIn).GetText(), chat.GetText());
  EXPECT_EQ(chatIn->GetSenderId(), idA);
  auto statusIn = Next(b, OfType(MSGT_Status));
  ASSERT_TRUE(statusIn);
  CGroupUserStatus read;
  static_cast<CStatusPkt&>(*statusIn).GetStatus(read);
  EXPECT_FLOAT_EQ(read.posX, -12.5f);
  ASSERT_TRUE(Next(b, OfType(MSGT_HLEvent)));
  // Removed before more packets reach B, which would otherwise be counted too.
  SetGroupFrameRateHooks({});
  EXPECT_EQ(g_wakeUps, 3);
  EXPECT_EQ(g_grants, 3);

  // A type above 23 from the server is dropped before it is queued and posts nothing.
  a.Disconnect();
  // The server tells of A's leaving and, A having led, of B leading: the last it sends about it.
  ASSERT_TRUE(Next(b, OfType(MSGT_NewLeader)));
  // Empties the queue, so that the size of 1 awaited below can only come from the packets sent
  // next.
  while (b.TakeReceivedPacket()) {
  }
  CHLEventsMgr::GetInstance()->ClearQueue();
  // Taken as a baseline, so only events posted after this point are measured.
  const std::int32_t before = GetHLEventQueuedCount(HLE_Int_MsgPacketReceived);
  vektest::GroupPacket unknown;
  unknown.type = 24;
  vektest::PutU32(unknown.payload, 7);
  ASSERT_TRUE(server.SendTo(idB, unknown));
  // Sent behind the unknown type on the same connection. When this line is in the queue the
  // unknown packet has already been dealt with, so no waiting is needed to show that it was
  // dropped.
  vektest::GroupPacket line;
  line.type = MSGT_ChatMsg;
  vektest::PutText(line.payload, "after");
  ASSERT_TRUE(server.SendTo(idB, line));
  ASSERT_TRUE(WaitUntil([&] { return b.GetReceiveQueueSize() == 1; }, 5000));
  EXPECT_EQ(GetHLEventQueuedCount(HLE_Int_MsgPacketReceived) - before, 1);
  auto after = b.TakeReceivedPacket();
  ASSERT_TRUE(after);
  // The sender id of packets that come from the server itself and not from a member.
  EXPECT_EQ(after->GetSenderId(), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<CChatMsgPkt&>(*after).GetText(), L"after");
  b.Disconnect();
}

TEST_F(GroupConnection, ConnectingRefusedRunningAndNoAddress) {
  // A loopback port nobody listens on.
  std::uint16_t closed = 0;
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is 0, so the system picks a free one and getsockname tells which.
    // The socket never listens and is then closed, so connecting to that port is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    closed = ntohs(address.sin_port);
    ::close(fd);
  }
  CGroupPacketsMgr mgr;
  // Fails at once, without an attempt being started that would have to be polled.
  EXPECT_FALSE(mgr.Connect(kGroupNoAddress, server.Port(), false));
  EXPECT_FALSE(mgr.IsConnecting());
  EXPECT_FALSE(Open(mgr, closed));
  EXPECT_EQ(mgr.GetConnectError(), kGroupConnectRefused);
  EXPECT_FALSE(mgr.IsRunning());

  // A socket that connected is still refused for address 0 and port 0.
  ASSERT_TRUE(mgr.Connect(kLoopback, server.Port(), false));
  ASSERT_TRUE(WaitUntil(
      [&] {
        mgr.CheckConnection();
        return !mgr.IsConnecting();
      },
      5000));
  EXPECT_FALSE(mgr.CompleteConnect(0, 0));
  EXPECT_FALSE(mgr.IsRunning());

  ASSERT_TRUE(Open(mgr, server.Port()));
  EXPECT_EQ(mgr.GetConnectError(), kGroupConnectNoError);
  // Asking for the address and port already connected succeeds and leaves the connection as it is.
  // While it runs, another address or another port is turned down, and the connection survives
  // that as well.
  EXPECT_TRUE(mgr.StartConnect(kLoopback, server.Port(), false));
  EXPECT_TRUE(mgr.IsRunning());
  EXPECT_FALSE(mgr.IsConnecting());
  EXPECT_FALSE(mgr.StartConnect(GroupAddressFromBytes(127, 0, 0, 2), server.Port(), false));
  EXPECT_FALSE(mgr.StartConnect(kLoopback, static_cast<std::uint16_t>(server.Port() + 1), false));
  EXPECT_TRUE(mgr.IsRunning());
  mgr.Disconnect();
  EXPECT_FALSE(mgr.IsRunning());
  // Without a connection Disconnect only clears.
  mgr.Disconnect();
  EXPECT_FALSE(mgr.IsStopping());
}

TEST_F(GroupConnection, CongestionKeepsWhatWasAcceptedAndEndsAfterTheEcho) {
  CGroupPacketsMgr mgr;
  const std::uint32_t id = Join(mgr);
  server.StallReads(true);

  // Big chat lines fill the socket buffers until a write blocks: the queue then stops shrinking.
  // Meanwhile no write counts as congestion, however slow the machine; the small packets below
  // are queued behind the blocked write before the limit goes back to 500 ms.
  CGroupsParams& params = CUniverse::GetInstance()->GetGroupsParams();
  params.SetParam(L"WriteCongestionDetect", L"600000");
  const CString line(L'x', 60000);
  std::size_t big = 0;
  auto still = Clock::now();
  // Each accepted line restarts the 300 ms. The loop therefore ends only when two or more packets
  // have stayed queued for that long, which means that the sender is stuck in a write.
  while (Clock::now() - still < std::chrono::milliseconds(300)) {
    if (mgr.GetSendQueueSize() >= 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // Ends the test with a failure if the buffers keep taking lines, instead of looping for ever.
    ASSERT_LT(big, 5000u) << "no write blocked";
    auto packet = std::make_unique<CChatMsgPkt>();
    packet->SetText(line);
    ASSERT_TRUE(mgr.QueuePacket(std::move(packet)));
    ++big;
    still = Clock::now();
  }
  auto hlEvent = [] { return std::make_unique<CHLEventPkt>(CHLEvent(HLE_UserPosition)); };
  auto statusWithCity = [](std::int32_t city) {
    CGroupUserStatus s;
    s.cityId = city;
    auto packet = std::make_unique<CStatusPkt>();
    packet->SetFromStatus(s);
    return packet;
  };
  ASSERT_TRUE(mgr.QueuePacket(hlEvent()));          // dropped by the ping
  ASSERT_TRUE(mgr.QueuePacket(statusWithCity(1)));  // dropped: a newer status follows
  // A chat line has to survive the congestion: only the events and the outdated status around it
  // are given up.
  auto kept = std::make_unique<CChatMsgPkt>();
  kept->SetText(L"kept");
  ASSERT_TRUE(mgr.QueuePacket(std::move(kept)));
  params.SetParam(L"WriteCongestionDetect", L"500");
  ASSERT_TRUE(WaitUntil([&] { return mgr.IsCongested(); }, 10000)) << "no write stalled";
  // Congestion describes the blocked write. The mode is entered only when the next packet is
  // queued, as the following call shows.
  EXPECT_FALSE(mgr.IsInCongestionMode());

  EXPECT_FALSE(mgr.QueuePacket(hlEvent()));  // enters congestion mode, and is itself discarded
  EXPECT_TRUE(mgr.IsInCongestionMode());
  // A status is still taken in this mode. It goes out behind the ping with 0x04 added, 0x03
  // becoming 0x07.
  EXPECT_TRUE(mgr.QueuePacket(statusWithCity(2)));
  server.StallReads(false);

  // The ping is addressed to the member itself, so the server sends it back after reading what was
  // queued before it. The echo alone does not end the mode; that takes the next status.
  ASSERT_TRUE(Next(mgr, OfType(MSGT_Ping), 20000)) << "no echo";
  EXPECT_TRUE(mgr.IsInCongestionMode());
  EXPECT_TRUE(mgr.QueuePacket(statusWithCity(3)));  // carries 0x04 and ends the mode
  EXPECT_FALSE(mgr.IsInCongestionMode());
  EXPECT_TRUE(mgr.QueuePacket(statusWithCity(4)));
  // Cities 2, 3 and 4, since the status for city 1 was dropped. The last one was queued last, so
  // after this wait the server has the whole sequence.
  ASSERT_TRUE(ServerHas(id, MSGT_Status, 3, 20000));

  EXPECT_TRUE(From(id, MSGT_HLEvent).empty());
  std::vector<std::pair<std::uint8_t, std::uint32_t>> order;  // type and flags after the big lines
  std::vector<std::uint32_t> cities;
  for (const auto& r : server.ReceivedPackets()) {
    if (r.fromUser != id || r.packet.type == MSGT_JoinGroup) continue;
    // The size separates the 60000-character lines from the short line that has to appear in the
    // order.
    if (r.packet.type == MSGT_ChatMsg && r.packet.payload.size() > 100) continue;
    order.emplace_back(r.packet.type, r.packet.flags);
    if (r.packet.type == MSGT_Status) {
      std::uint32_t city = 0;  // the word after the four coordinates
      // Bytes 16 to 19, lowest first. The payload holds plain chars, which may be signed, so
      // without the inner cast a byte of 0x80 or more would fill the higher bits with ones.
      for (int i = 0; i < 4; ++i) city |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(r.packet.payload[16 + i])) << (8 * i);
      cities.push_back(city);
    }
    if (r.packet.type == MSGT_Ping) {
      EXPECT_EQ(r.packet.target, id);
    }
  }
  const std::vector<std::pair<std::uint8_t, std::uint32_t>> expected = {
      {MSGT_ChatMsg, 0x01}, {MSGT_Ping, 0x01}, {MSGT_Status, 0x07}, {MSGT_Status, 0x07}, {MSGT_Status, 0x03}};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(cities, (std::vector<std::uint32_t>{2, 3, 4}));
  // The big lines plus the short one: no accepted chat line was lost.
  EXPECT_EQ(From(id, MSGT_ChatMsg).size(), big + 1);
  mgr.Disconnect();
}

TEST_F(GroupConnection, EndingByTheServerByThePeerAndByDisconnect) {
  // A disconnect notice sets stopping at once; the close after it leaves no code.
  {
    CGroupPacketsMgr mgr;
    const std::uint32_t id = Join(mgr);
    vektest::GroupPacket bye;
    bye.type = MSGT_Disconnect;
    vektest::PutText(bye.payload, "closing");
    ASSERT_TRUE(server.SendTo(id, bye));
    ASSERT_TRUE(Next(mgr, OfType(MSGT_Disconnect)));
    EXPECT_TRUE(mgr.IsStopping());
    // Taken before the server closes the connection, so that a lower count afterwards shows a
    // thread has ended.
    const int threads = GetGroupConnectionThreadCount();
    server.CloseUser(id);
    // The receive thread ends on the close.
    ASSERT_TRUE(WaitUntil([&] { return GetGroupConnectionThreadCount() < threads; }, 20000));
    EXPECT_EQ(mgr.GetThreadError(), 0);
    mgr.Disconnect();
    EXPECT_FALSE(mgr.IsStopping());
  }
  // The peer closing: code 4, only cleared; the next writes end the connection, with no signal.
  {
    CGroupPacketsMgr mgr;
    const std::uint32_t id = Join(mgr);
    server.CloseUser(id);
    ASSERT_TRUE(WaitUntil([&] { return mgr.GetThreadError() == kGroupIOPeerClosed; }, 5000));
    mgr.CheckConnection();
    EXPECT_EQ(mgr.GetThreadError(), 0);
    EXPECT_TRUE(mgr.IsRunning());
    // A write can still succeed after the other side has closed, so one packet may not be enough.
    // Packets are queued until a write fails and CheckConnection ends the connection.
    EXPECT_TRUE(WaitUntil(
        [&] {
          (void)mgr.QueuePacket(std::make_unique<CChatMsgPkt>());
          mgr.CheckConnection();
          return !mgr.IsRunning();
        },
        5000));
  }
  // Disconnect while the server stalls and a write is blocked: bounded, and every thread ends.
  {
    CGroupPacketsMgr mgr;
    (void)Join(mgr);
    server.StallReads(true);
    // 24 million characters that the server does not read. The wait below then continues only once
    // a write has been stuck long enough to count as congestion.
    for (int i = 0; i < 400; ++i) {
      auto big = std::make_unique<CChatMsgPkt>();
      big->SetText(CString(L'y', 60000));
      ASSERT_TRUE(mgr.QueuePacket(std::move(big)));
    }
    ASSERT_TRUE(WaitUntil([&] { return mgr.IsCongested(); }, 10000));
    // The server is still stalled here and stays so until the checks are done, so Disconnect
    // cannot rely on the blocked write getting through.
    const auto start = Clock::now();
    mgr.Disconnect();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(mgr.IsRunning());
    EXPECT_EQ(GetGroupConnectionThreadCount(), 0);
    server.StallReads(false);
  }
}

TEST_F(GroupConnection, BuddyCommandsAndTheServersAnswers) {
  // The commands are events that name no connection, and they go out through the manager that
  // CGroups holds, so the test has to join with that one.
  CGroupPacketsMgr& mgr = CGroups::GetInstance()->GetPacketsMgr();
  const std::uint32_t id = Join(mgr);
  (void)CBuddyDataMgr::GetInstance();
  server.SetBuddyScript([](std::uint32_t, std::uint32_t user, std::uint8_t flags) {
    std::vector<vektest::GroupPacket> answers;
    // Only an add is answered, so exactly one list entry comes back for the three commands.
    if (flags != 0x01) return answers;
    vektest::GroupPacket entry;
    entry.type = MSGT_ListEntry;
    // The fields follow in wire order: user id, last login time, name and the flag byte.
    vektest::PutU32(entry.payload, user);
    vektest::PutU32(entry.payload, 1700000000);
    vektest::PutText(entry.payload, "buddy");
    vektest::PutU8(entry.payload, 0x82);  // buddy, online
    answers.push_back(entry);
    return answers;
  });

  const struct {
    std::int32_t event;
    std::uint8_t flags;
  } commands[] = {{Buddy_AddToBuddies, 0x01}, {Buddy_AddToBlocked, 0x04}, {Buddy_Remove, 0x00}};
  for (const auto& c : commands) {
    CHLEvent event(c.event);
    (void)event.AddParamInt(L"UserId", 2001);
    // Dispatching runs the listeners within the call, so the commands go out without pumping the
    // queue.
    CHLEventsMgr::GetInstance()->DispatchEvent(&event);
  }
  ASSERT_TRUE(ServerHas(id, MSGT_ListUpdate, 3));
  const auto updates = From(id, MSGT_ListUpdate);
  for (std::size_t i = 0; i < 3; ++i) {
    // The update is not addressed to the user it concerns. That id fills the first four bytes of
    // the payload, and the flag byte follows as the fifth.
    EXPECT_EQ(updates[i].target, 0xFFFFFFFFu);
    EXPECT_EQ(updates[i].payload.size(), 5u);
    EXPECT_EQ(static_cast<std::uint8_t>(updates[i].payload[4]), commands[i].flags);
  }

  auto entry = Next(mgr, OfType(MSGT_ListEntry));
  ASSERT_TRUE(entry);
  // Receiving an entry does not change the list by itself; the packet has to be handed over.
  EXPECT_TRUE(CBuddyDataMgr::GetInstance()->DispatchBuddyPacket(*entry));
  const CBuddyEntry* buddy = CBuddyDataMgr::GetInstance()->FindEntry(2001);
  ASSERT_TRUE(buddy);
  EXPECT_EQ(buddy->GetNickName(), L"buddy");
  EXPECT_TRUE(buddy->m_isOnline);
  // Nothing has pumped the queue, so the event posted by the update is still waiting and can be
  // counted there.
  EXPECT_EQ(GetHLEventQueuedCount(Buddy_ListUpdate), 1);
  mgr.Disconnect();
}

// The group server relays by target and moves the leadership as the members announce it.
TEST_F(GroupConnection, TheGroupServerRelaysByTargetAndMovesTheLeadership) {
  CGroupPacketsMgr a, b, c;
  const std::uint32_t idA = Join(a), idB = Join(b), idC = Join(c);
  // Members stand in the order they joined, and the first one leads.
  ASSERT_EQ(server.MemberOrder(), (std::vector<std::uint32_t>{idA, idB, idC}));
  auto announce = [&](CGroupPacketsMgr& mgr, std::uint32_t city, std::int32_t mode) {
    auto data = std::make_unique<CUserDataPkt>();
    data->SetLocation(city, CString(), false);
    // A mode of -1 leaves the mode out of the packet. The test is for 0 or more because 0 is
    // itself a mode, that of the leader.
    if (mode >= 0) data->SetMode(mode, false);
    return mgr.QueuePacket(std::move(data));
  };
  // A and C are both in city 5, while B is in 6 and a follower. A line for those here therefore
  // goes from A to C alone, and one for the followers to B alone.
  ASSERT_TRUE(announce(a, 5, -1));
  ASSERT_TRUE(announce(b, 6, Mode_Follower));
  ASSERT_TRUE(announce(c, 5, -1));
  // The three announcements travel over separate connections in no fixed order. The relaying
  // depends on them, so each has to have arrived before the first chat line is sent.
  ASSERT_TRUE(ServerHas(idC, MSGT_UserData));
  ASSERT_TRUE(ServerHas(idB, MSGT_UserData));
  ASSERT_TRUE(ServerHas(idA, MSGT_UserData));
  for (CGroupPacketsMgr* mgr : {&a, &b, &c})
    while (mgr->TakeReceivedPacket()) {
    }

  auto chat = [](const wchar_t* text, std::int32_t target) {
    auto packet = std::make_unique<CChatMsgPkt>();
    packet->SetText(text);
    packet->SetTargetId(static_cast<std::uint32_t>(target));
    return packet;
  };
  auto chatText = [](const CGroupPkt& p) { return static_cast<const CChatMsgPkt&>(p).GetText(); };
  ASSERT_TRUE(a.QueuePacket(chat(L"here", kTargetAllOthersHere)));
  ASSERT_TRUE(a.QueuePacket(chat(L"followers", kTargetAllFollowers)));
  ASSERT_TRUE(c.QueuePacket(chat(L"leader", kTargetLeader)));
  ASSERT_TRUE(c.QueuePacket(chat(L"to b", static_cast<std::int32_t>(idB))));
  auto inC = Next(c, OfType(MSGT_ChatMsg));
  ASSERT_TRUE(inC);
  EXPECT_EQ(chatText(*inC), L"here");
  // B's two lines come from two senders, in either order.
  std::map<std::wstring, std::uint32_t> toB;
  for (int i = 0; i < 2; ++i) {
    auto inB = Next(b, OfType(MSGT_ChatMsg));
    ASSERT_TRUE(inB);
    // Keyed by text, so the comparison below does not depend on which line came first.
    toB[chatText(*inB).str()] = inB->GetSenderId();
  }
  EXPECT_EQ(toB, (std::map<std::wstring, std::uint32_t>{{L"followers", idA}, {L"to b", idC}}));
  auto inA = Next(a, OfType(MSGT_ChatMsg));
  ASSERT_TRUE(inA);
  EXPECT_EQ(chatText(*inA), L"leader");

  // A declined offer goes nowhere; an offer reaches the member, whose mode 0 makes it leader.
  auto offer = [&](std::uint32_t to) {
    // The packet is sent by A, the leader at this point, and its value names the member that is to
    // take over.
    auto packet = std::make_unique<CChangeOfLeaderPkt>();
    packet->SetValue(to);
    return a.QueuePacket(std::move(packet));
  };
  ASSERT_TRUE(offer(0xFFFFFFFF));
  ASSERT_TRUE(offer(idC));
  auto offered = Next(c, OfType(MSGT_ChangeOfLeader));
  ASSERT_TRUE(offered);
  EXPECT_EQ(static_cast<CChangeOfLeaderPkt&>(*offered).GetValue(), idC);
  EXPECT_EQ(offered->GetSenderId(), idA);
  ASSERT_TRUE(announce(c, 5, Mode_Leader));
  // The new leader is told as well, not only the other two.
  for (CGroupPacketsMgr* mgr : {&a, &b, &c}) {
    auto leader = Next(*mgr, OfType(MSGT_NewLeader));
    ASSERT_TRUE(leader);
    EXPECT_EQ(static_cast<CNewLeaderPkt&>(*leader).GetValue(), idC);
    EXPECT_EQ(leader->GetSenderId(), 0xFFFFFFFFu);
  }
  EXPECT_EQ(server.MemberOrder().front(), idC);
  EXPECT_FALSE(Next(b, OfType(MSGT_ChangeOfLeader), 100));

  // The leader leaving: the others hear it offline, then the next in order leads.
  ASSERT_TRUE(c.QueuePacket(std::make_unique<CDisconnectPkt>()));
  for (CGroupPacketsMgr* mgr : {&a, &b}) {
    // The order of the waits matters: Next would drop a leader notice that came before the offline
    // notice, and the second wait would then fail.
    auto offline = Next(*mgr, OfType(MSGT_UserOffline));
    ASSERT_TRUE(offline);
    EXPECT_EQ(static_cast<CUserOfflinePkt&>(*offline).GetValue(), idC);
    auto leader = Next(*mgr, OfType(MSGT_NewLeader));
    ASSERT_TRUE(leader);
    // After the handover the order is C, A, B, so A follows once C has left.
    EXPECT_EQ(static_cast<CNewLeaderPkt&>(*leader).GetValue(), idA);
  }
}

}  // namespace
