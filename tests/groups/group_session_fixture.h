// The group session fixture for suites that run it against the test service's group server on
// loopback: the main view's answers played by listeners, frames pumped in real time, the
// high-level clock manual, a raw second member.
#pragma once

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
#include "groups/groups.h"
#include "groups/group_pkts.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"
#include "platform/dns/dns.h"
#include "platform/strings/lingvex.h"
#include "platform/time/time.h"
#include "tests/service/group_server.h"

namespace grouptest {

using namespace Vekra;
using vektest::GroupPacket;
using vektest::GroupServer;

// Stands for the server itself: the default sender in GroupSession::Send and the target of
// RawMember's join.
constexpr std::uint32_t kServerId = 0xFFFFFFFF;

// Reads four bytes from `at`, lowest first. Bytes past the end count as zero, so "\x01\x02" at 0
// gives 0x0201 and an `at` beyond the end gives 0.
inline std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The inner cast to uint8_t keeps a char of 0x80 or more from being sign-extended over the
  // higher bytes.
  for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
    value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// The texts from `at` on, in order.
inline std::vector<std::string> Texts(const std::string& bytes, std::size_t at) {
  std::vector<std::string> out;
  // Two bytes must remain for a length; a single trailing byte is ignored. This also keeps `at +
  // 2` within what substr accepts as a start.
  while (at + 2 <= bytes.size()) {
    // The length is little-endian and counts a terminating NUL if the writer included one. For 03
    // 00 'a' 'b' 00, n is 3, the text becomes "ab" and `at` moves on by 5.
    const std::size_t n = static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
    std::string text = bytes.substr(at + 2, n);
    out.push_back(text.substr(0, text.find('\0')));
    // A length that runs past the end yields the clipped text, then carries `at` beyond the size
    // and ends the loop.
    at += 2 + n;
  }
  return out;
}

inline std::string Utf8(const CString& text) {
  std::string out;
  for (const wchar_t c : text.str()) out.push_back(static_cast<char>(c));  // ASCII texts in these tests
  return out;
}

inline CString Lingvex(enumLangStringTable id) {
  CString text;
  (void)CLingvex::GetString(id, text);
  return text;
}

// A port where nothing listens.
inline std::uint16_t ClosedPort() {
  // The zeroed address asks bind for port 0, so the kernel picks a free port and getsockname tells
  // which. The socket never listens and is closed before the port is returned.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// What the main view would answer and do, and everything delivered.
struct View {
  static inline std::vector<CHLEvent> heard;
  static inline CString location = L"http://city.example/c";
  static inline bool loading = false;
  static inline int statuses = 0;

  // Keeps a copy, so tests can inspect the event long after its delivery.
  static void Record(CHLEvent* event) { heard.push_back(*event); }
  // Answers by storing into CHLRequestResult. `location` is read at each request, so a test can
  // change it between two joins.
  static void JoinData(CHLEvent*) {
    CHLRequestResult::GetInstance()->SetExtJoinGroupData(77, 5, location, HLEventClockNow());
  }
  static void SendStatus(CHLEvent*) {
    CGroupUserStatus status;
    status.cityId = 5;
    status.view = 0;
    status.loading = loading;
    // Counted before sending, so this is the number of requests for a status, not of packets that
    // reached the server.
    ++statuses;
    CGroups::GetInstance()->SendStatusPacket(status);
  }
  // Hands the requested pair of points back with the answer true. The cast relies on this being
  // registered for HLE_Int_Request_VisibilityTest alone.
  static void Visibility(CHLEvent* event) {
    CVector3 source, target;
    const auto& request = static_cast<const CHLVisibilityTestEvent&>(*event);
    (void)request.GetSrcPos(&source);
    (void)request.GetTrgPos(&target);
    CHLRequestResult::GetInstance()->SetVisibilityTest(source, target, true);
  }
};

// Each test gets a fresh fixture object with its own server, but the managers are singletons, so
// SetUp configures them and TearDown must destroy them again.
class GroupSession : public testing::Test {
protected:
  void SetUp() override {
    RegisterGroupsParamTable();
    CGroupsParams& params = CUniverse::GetInstance()->GetGroupsParams();
    // Defaults first, then the two overrides; the other way round the defaults would replace the
    // loopback address and the server's port.
    params.SetDefaults();
    params.SetParam(L"ServerAddress", L"127.0.0.1");
    params.SetParam(L"ServerPort", std::to_wstring(server.Port()).c_str());
    View::heard.clear();
    View::location = L"http://city.example/c";
    View::loading = false;
    View::statuses = 0;
    CHLEventsMgr* events = CHLEventsMgr::GetInstance();
    // Send depends on this recorder: it finds out that a packet was handled by looking through
    // `heard`.
    events->AddListenerForAll(&View::Record, false);
    events->AddListener(&View::JoinData, HLE_Int_Request_ExtJoinGroupData);
    events->AddListener(&View::SendStatus, HLE_Int_SendStatusPacket);
    events->AddListener(&View::Visibility, HLE_Int_Request_VisibilityTest);
    RegisterGroupsEventHooks();
    SetHLEventMainViewStateHook([] { return kMainViewStateCity; });
    Groups().SetAdultContentAllowed(true);
  }
  void TearDown() override {
    // The groups go first, while the server, the events manager and the universe still exist.
    CGroups::DestroyInstance();
    CBuddyDataMgr::DestroyInstance();
    server.Stop();
    SetHLEventGroupHooks({});
    SetHLEventMainViewStateHook(nullptr);
    CHLEventsMgr::DestroyInstance();
    CHLRequestResult::DestroyInstance();
    CUniverse::DestroyInstance();
    CGroupsParams::SetParamTable(nullptr, 0);
    // Checked last, when everything that could own a connection is gone; a thread still counted
    // here fails the test that left it.
    EXPECT_EQ(GetGroupConnectionThreadCount(), 0);
  }

  static CGroups& Groups() { return *CGroups::GetInstance(); }

  // Runs frames until `done` holds; false after the time-out (real time: the network is real),
  // which only ends a run whose condition never comes: under the thread sanitizer on a loaded
  // machine a packet took more than 5 s.
  static bool Pump(const std::function<bool()>& done, int timeoutMs = 20000) {
    // Uses the steady clock, since the fixture's ManualClock would not advance the deadline by
    // itself.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      // Pumps and checks before looking at the deadline, so even a time-out of 0 runs one frame
      // and tests the condition once.
      CHLEventMsgFlow::GetInstance()->PumpEvents();
      if (done()) {
        // What the last frame posted reaches its listeners at the next one.
        CHLEventMsgFlow::GetInstance()->PumpEvents();
        return true;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      // Leaves the network threads time to work between frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Can run over everything heard, because GetNotifyType answers NotifyType_None for an event that
  // is no notification.
  static std::vector<CHLEvent> Notified(std::int32_t type) {
    std::vector<CHLEvent> out;
    for (const CHLEvent& e : View::heard)
      if (CGroups::GetNotifyType(&e) == type) out.push_back(e);
    return out;
  }
  static int Heard(std::int32_t id) {
    int n = 0;
    for (const CHLEvent& e : View::heard) n += e.GetId() == id;
    return n;
  }

  // A `from` of 0 means any sender.
  std::vector<GroupPacket> ServerGot(std::uint8_t type, std::uint32_t from = 0) const {
    std::vector<GroupPacket> out;
    for (const auto& r : server.ReceivedPackets())
      if (r.packet.type == type && (from == 0 || r.fromUser == from)) out.push_back(r.packet);
    return out;
  }
  // Counts from the start of the test, not from this call: to wait for a second packet of a type,
  // pass 2.
  bool ServerWaits(std::uint8_t type, std::size_t count = 1) {
    return Pump([&] { return ServerGot(type).size() >= count; });
  }

  // Creates the group on the universe's server; the own user leads as member 1000.
  void Create() {
    // A failing ASSERT returns from this helper only; the calling test goes on unless it checks
    // for the failure itself.
    ASSERT_TRUE(Groups().DoCreateGroup(L"a@b", L"pw", L"party", true));
    ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->IsOnlineInGroup(); }));
  }

  // A packet from the server to the own user, delivered and handled.
  void Send(std::uint8_t type, const std::string& payload, std::uint32_t sender = kServerId,
            std::uint32_t target = 0xFFFFFFFA) {
    GroupPacket packet;
    packet.type = type;
    packet.sender = sender;
    packet.target = target;
    packet.payload = payload;
    // Taken before sending, so received-packet events of earlier packets can't end the wait.
    const std::size_t before = View::heard.size();
    ASSERT_TRUE(server.SendTo(static_cast<std::uint32_t>(Groups().GetUserId()), packet));
    // Handled once its received-packet event has been delivered.
    ASSERT_TRUE(Pump([&] {
      for (std::size_t i = before; i < View::heard.size(); ++i)
        if (View::heard[i].GetId() == HLE_Int_MsgPacketReceived) return true;
      return false;
    }));
  }
  void Online(std::uint32_t id, std::uint32_t version, const std::string& nick) {
    // The payload has the version before the id, the reverse of the parameters.
    std::string payload;
    vektest::PutU32(payload, version);
    vektest::PutU32(payload, id);
    vektest::PutText(payload, nick);
    Send(MSGT_UserOnline, payload);
  }
  // A status at the origin of `city`, neither moving nor loading.
  static std::string StatusInCity(std::uint32_t city) {
    // Four zero words, the city, another zero word and two zero bytes: 16 + 4 + 4 + 2 = 26 bytes.
    std::string payload;
    for (int i = 0; i < 4; ++i) vektest::PutU32(payload, 0);
    vektest::PutU32(payload, city);
    vektest::PutU32(payload, 0);
    vektest::PutU8(payload, 0);
    vektest::PutU8(payload, 0);
    return payload;
  }
  // Three words, then four empty texts, so the texts start at byte 12.
  static std::string UserDataMode(std::uint32_t word) {
    std::string payload;
    vektest::PutU32(payload, kUserDataMode);
    vektest::PutU32(payload, word);
    vektest::PutU32(payload, 0);
    for (int i = 0; i < 4; ++i) vektest::PutText(payload, "");
    return payload;
  }

  // The order matters: scopedClock refers to clock, so it is built after it and destroyed before
  // it.
  plat::ManualClock clock;
  plat::ScopedClock scopedClock{clock};
  GroupServer server;
};

// Connects and joins in its constructor by writing packets straight to a socket, because CGroups
// is a singleton and already plays the own user. It never reads what the server sends.
class RawMember {
public:
  explicit RawMember(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The socket is blocking, so the connection stands before the join is written.
    EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    GroupPacket join;
    join.type = MSGT_JoinGroup;
    join.target = kServerId;
    join.payload.assign(30, '\0');
    Send(join);
  }
  ~RawMember() { Close(); }
  void Send(const GroupPacket& packet) {
    const std::string bytes = packet.Bytes();
    // With MSG_NOSIGNAL a connection closed by the server fails this check instead of ending the
    // test process with SIGPIPE.
    EXPECT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // May be called during a test to drop the member; the -1 makes the destructor's second call do
  // nothing.
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

private:
  int m_fd = -1;
};

}  // namespace grouptest
