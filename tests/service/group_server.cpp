#include "tests/service/group_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace vektest {

namespace {

constexpr std::uint32_t kServer = 0xFFFFFFFF;  // -1
constexpr std::uint32_t kDecline = 0xFFFFFFFF;

enum : std::uint8_t {
  kJoinGroup = 0,
  kJoinGroupResponse = 1,
  kDisconnect = 2,
  kUserOnline = 3,
  kUserOffline = 4,
  kLoginFailed = 5,
  kErrorResponse = 6,
  kChangeOfLeader = 7,
  kNewLeader = 8,
  kUserData = 17,
  kListEntry = 19,
  kListUpdate = 20,
  kListState = 21,
};

// The mode a member announced: bits 0-1 of the member word with mask bit 0x10, else none (4).
std::int32_t AnnouncedMode(std::uint32_t mask, std::uint32_t word) {
  if (!(mask & 0x10)) return 4;
  const bool bit0 = word & 1, bit1 = word & 2;
  return bit0 && bit1 ? 3 : bit0 ? 1 : bit1 ? 2 : 0;
}

}  // namespace

std::uint32_t GetU32(const std::string& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return 0;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

std::string GetText(const std::string& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return {};
  const std::size_t n = static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
  if (at + 2 + n > bytes.size()) return {};
  std::string text = bytes.substr(at + 2, n);
  return text.substr(0, text.find('\0'));
}

namespace {

bool ReadExactly(int fd, char* buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, buffer + got, n - got, 0);
    if (r == 0) return false;
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

bool ReadGroupPacket(int fd, GroupPacket& packet) {
  char header[16];
  if (!ReadExactly(fd, header, sizeof header)) return false;
  const std::string head(header, sizeof header);
  packet.version = static_cast<std::uint8_t>(head[0]);
  packet.type = static_cast<std::uint8_t>(head[1]);
  const std::size_t length = static_cast<std::uint8_t>(head[2]) | static_cast<std::uint8_t>(head[3]) << 8;
  packet.flags = GetU32(head, 4);
  packet.sender = GetU32(head, 8);
  packet.target = GetU32(head, 12);
  packet.payload.resize(length);
  return length == 0 || ReadExactly(fd, packet.payload.data(), length);
}

bool WriteGroupPacket(int fd, const GroupPacket& packet) {
  const std::string bytes = packet.Bytes();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t r = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<std::size_t>(r);
  }
  return true;
}

std::string GroupNickName(std::uint32_t userId) { return "user" + std::to_string(userId); }

void PutU8(std::string& out, std::uint8_t value) { out.push_back(static_cast<char>(value)); }

void PutU16(std::string& out, std::uint16_t value) {
  PutU8(out, static_cast<std::uint8_t>(value));
  PutU8(out, static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) PutU8(out, static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutText(std::string& out, const std::string& text) {
  if (text.empty()) {
    PutU16(out, 0);
    return;
  }
  PutU16(out, static_cast<std::uint16_t>(text.size() + 1));
  out += text;
  out.push_back('\0');
}

std::string GroupPacket::Bytes() const {
  std::string out;
  PutU8(out, version);
  PutU8(out, type);
  PutU16(out, static_cast<std::uint16_t>(payload.size()));
  PutU32(out, flags);
  PutU32(out, sender);
  PutU32(out, target);
  return out + payload;
}

struct GroupServer::Connection {
  explicit Connection(int descriptor) : fd(descriptor) {}
  ~Connection() { ::close(fd); }

  const int fd;
  std::mutex writeLock;
  // Under the server's lock:
  std::uint32_t userId = 0;
  std::int32_t mode = 4;
  std::uint32_t cityId = 0;
  std::string location;
  bool offered = false;
  bool gone = false;
};

GroupServer::GroupServer() : GroupServer(Options()) {}

GroupServer::GroupServer(Options options) : m_options(std::move(options)) {
  m_stopEvent = ::eventfd(0, EFD_CLOEXEC);
  if (m_stopEvent < 0) throw std::runtime_error("group server: no event");
  // The second address needs the first one's port; another program may hold that port on
  // every address, so a clash takes a fresh port rather than failing the test.
  for (int attempt = 0;; ++attempt) {
    if (ListenOnBothAddresses()) break;
    if (attempt == 50) throw std::runtime_error("group server: cannot listen on 127.0.0.1 and 127.0.0.2");
  }
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

bool GroupServer::ListenOnBothAddresses() {
  const auto listenOn = [](std::uint32_t host, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("group server: no socket");
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  };
  m_listen = listenOn(INADDR_LOOPBACK, 0);
  if (m_listen < 0) throw std::runtime_error("group server: cannot listen");
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("group server: no port");
  m_port = ntohs(address.sin_port);
  m_listen2 = listenOn(0x7F000002, m_port);
  if (m_listen2 >= 0) return true;
  ::close(m_listen);
  m_listen = -1;
  return false;
}

GroupServer::~GroupServer() { Stop(); }

void GroupServer::Stop() {
  if (m_stopped.exchange(true)) return;
  const std::uint64_t one = 1;
  (void)!::write(m_stopEvent, &one, sizeof one);
  {
    std::scoped_lock hold(m_lock);
    m_changed.notify_all();
    for (const auto& connection : m_connections) ::shutdown(connection->fd, SHUT_RDWR);
  }
  if (m_acceptThread.joinable()) m_acceptThread.join();
  std::vector<std::thread> readers;
  {
    std::scoped_lock hold(m_lock);
    readers.swap(m_readers);
  }
  for (std::thread& reader : readers) reader.join();
  std::scoped_lock hold(m_lock);
  m_connections.clear();
  ::close(m_listen);
  ::close(m_listen2);
  ::close(m_stopEvent);
}

void GroupServer::AcceptLoop() {
  while (!m_stopped) {
    pollfd waits[3] = {{m_listen, POLLIN, 0}, {m_listen2, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
    if (::poll(waits, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[2].revents) return;
    const int fd = ::accept4(waits[0].revents ? m_listen : m_listen2, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto connection = std::make_shared<Connection>(fd);
    std::scoped_lock hold(m_lock);
    if (m_stopped) {
      ::shutdown(fd, SHUT_RDWR);
      continue;
    }
    m_connections.push_back(connection);
    m_readers.emplace_back([this, connection] { ReadLoop(connection); });
  }
}

void GroupServer::ReadLoop(std::shared_ptr<Connection> connection) {
  while (true) {
    {
      std::unique_lock lock(m_lock);
      m_changed.wait(lock, [&] { return !m_stalled || m_stopped; });
      if (m_stopped) break;
    }
    GroupPacket packet;
    if (!ReadGroupPacket(connection->fd, packet)) break;
    Handle(connection, std::move(packet));
  }
  Leave(connection);
}

void GroupServer::Handle(const std::shared_ptr<Connection>& from, GroupPacket packet) {
  // Recorded once handled, so a test that saw it recorded sees what it changed.
  struct Record {
    GroupServer& server;
    const std::shared_ptr<Connection>& from;
    const GroupPacket packet;
    ~Record() {
      std::scoped_lock hold(server.m_lock);
      server.m_received.push_back({from->userId, packet});
      server.m_changed.notify_all();
    }
  } record{*this, from, packet};
  if (packet.type == kJoinGroup) return Join(from, packet);
  if (packet.type == kDisconnect && packet.target == kServer) {
    ::shutdown(from->fd, SHUT_RDWR);
    return;
  }
  if (packet.type == kUserData) {
    const std::uint32_t mask = GetU32(packet.payload, 0);
    const std::int32_t mode = AnnouncedMode(mask, GetU32(packet.payload, 4));
    std::uint32_t newLeader = 0, confirmedLeader = 0;
    {
      std::scoped_lock hold(m_lock);
      if (mask & 0x01) {
        from->cityId = GetU32(packet.payload, 8);
        from->location = GetText(packet.payload, 12);
      }
      if (mode != 4) {
        // Detached, catching up or not yet announced: a leader that hands over is named by the
        // hand-over itself.
        const bool wasApart = from->mode >= 2;
        from->mode = mode;
        const bool leads = !m_order.empty() && m_order.front() == from->userId;
        if (leads && mode == 1 && m_order.size() > 1) newLeader = m_order[1];
        if (!leads && mode == 0 && from->offered) newLeader = from->userId;
        if (!leads && mode == 1 && wasApart && !m_order.empty()) confirmedLeader = m_order.front();
        if (mode == 0) from->offered = false;
      }
    }
    if (newLeader) AnnounceNewLeader(newLeader);
    if (confirmedLeader) {
      GroupPacket confirm;
      confirm.type = kNewLeader;
      confirm.target = from->userId;
      PutU32(confirm.payload, confirmedLeader);
      PutText(confirm.payload, "");
      Write(from, confirm);
    }
  }
  if (packet.target == kServer) {
    if (packet.type == kChangeOfLeader) {
      const std::uint32_t named = GetU32(packet.payload, 0);
      if (named == kDecline) return;
      std::shared_ptr<Connection> to = Member(named);
      if (!to) return;
      {
        std::scoped_lock hold(m_lock);
        to->offered = true;
      }
      packet.sender = from->userId;
      Write(to, packet);
    } else if (packet.type == kListUpdate) {
      BuddyScript script;
      {
        std::scoped_lock hold(m_lock);
        script = m_buddyScript;
      }
      if (!script) return;
      for (GroupPacket& answer : script(from->userId, GetU32(packet.payload, 0),
                                        packet.payload.size() > 4 ? static_cast<std::uint8_t>(packet.payload[4]) : 0))
        Write(from, answer);
    }
    return;
  }
  Relay(from, packet);
}

void GroupServer::Join(const std::shared_ptr<Connection>& from, const GroupPacket& packet) {
  std::vector<std::shared_ptr<Connection>> others;
  std::vector<std::uint32_t> members;
  std::uint32_t userId = 0, leader = 0;
  {
    std::scoped_lock hold(m_lock);
    if (from->userId != 0) return;
    userId = from->userId = m_nextUserId++;
    from->cityId = GetU32(packet.payload, 20);
    from->location = GetText(packet.payload, 28);
    m_order.push_back(userId);
    leader = m_order.front();
    from->mode = leader == userId ? 0 : 4;
    members = m_order;
    for (const auto& connection : m_connections)
      if (connection->userId != 0 && connection != from && !connection->gone) others.push_back(connection);
  }
  GroupPacket response;
  response.type = kJoinGroupResponse;
  PutU32(response.payload, 0);
  PutU32(response.payload, m_options.groupId);
  PutU32(response.payload, m_options.groupFlags);
  PutU32(response.payload, userId);
  PutU32(response.payload, leader);
  PutU32(response.payload, m_options.responseAddress);
  PutU16(response.payload, m_port);
  PutU16(response.payload, 0);
  for (const std::string* text : {&m_options.homeText, &m_options.groupName, &m_options.invitationLink,
                                  &m_options.appearanceText, &m_options.limitsText})
    PutText(response.payload, *text);
  Write(from, response);

  auto online = [](std::uint32_t id) {
    GroupPacket packet;
    packet.type = kUserOnline;
    packet.target = 0xFFFFFFFC;  // -4
    PutU32(packet.payload, 391100);
    PutU32(packet.payload, id);
    PutText(packet.payload, GroupNickName(id));
    return packet;
  };
  for (const std::uint32_t member : members) Write(from, online(member));
  for (const auto& other : others) Write(other, online(userId));
  JoinScript script;
  {
    std::scoped_lock hold(m_lock);
    script = m_joinScript;
  }
  if (script)
    for (const GroupPacket& packet : script(userId)) Write(from, packet);
}

void GroupServer::Leave(const std::shared_ptr<Connection>& from) {
  std::vector<std::shared_ptr<Connection>> others;
  std::uint32_t userId = 0, newLeader = 0;
  {
    std::scoped_lock hold(m_lock);
    if (from->gone) return;
    from->gone = true;
    userId = from->userId;
    if (userId == 0) return;
    const bool led = !m_order.empty() && m_order.front() == userId;
    std::erase(m_order, userId);
    if (led && !m_order.empty()) newLeader = m_order.front();
    for (const auto& connection : m_connections)
      if (connection->userId != 0 && !connection->gone) others.push_back(connection);
    m_changed.notify_all();
  }
  GroupPacket offline;
  offline.type = kUserOffline;
  offline.target = 0xFFFFFFFC;
  PutU32(offline.payload, userId);
  PutText(offline.payload, "");
  for (const auto& other : others) Write(other, offline);
  if (newLeader) AnnounceNewLeader(newLeader);
}

void GroupServer::AnnounceNewLeader(std::uint32_t leader) {
  std::vector<std::shared_ptr<Connection>> all;
  {
    std::scoped_lock hold(m_lock);
    std::erase(m_order, leader);
    m_order.insert(m_order.begin(), leader);
    for (const auto& connection : m_connections)
      if (connection->userId != 0 && !connection->gone) all.push_back(connection);
  }
  GroupPacket packet;
  packet.type = kNewLeader;
  packet.target = 0xFFFFFFFA;  // -6
  PutU32(packet.payload, leader);
  PutText(packet.payload, "");
  for (const auto& to : all) Write(to, packet);
}

void GroupServer::Relay(const std::shared_ptr<Connection>& from, const GroupPacket& packet) {
  switch (packet.type) {
    case kJoinGroupResponse: case kUserOnline: case kUserOffline: case kLoginFailed: case kErrorResponse:
    case kListEntry: case kListState:
      return;  // only the server speaks these
    default: break;
  }
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::scoped_lock hold(m_lock);
    const std::uint32_t leader = m_order.empty() ? 0 : m_order.front();
    for (const auto& to : m_connections) {
      if (to->userId == 0 || to->gone) continue;
      const bool self = to == from;
      bool take = false;
      switch (static_cast<std::int32_t>(packet.target)) {
        case -2: take = to->userId == leader; break;
        case -3: take = to->mode == 1; break;
        case -4: take = !self; break;
        case -5: take = self; break;
        case -6: take = true; break;
        case -7: take = !self && to->cityId == from->cityId && to->location == from->location; break;
        default: take = to->userId == packet.target; break;
      }
      if (take) targets.push_back(to);
    }
  }
  GroupPacket relayed = packet;
  relayed.sender = from->userId;
  for (const auto& to : targets) Write(to, relayed);
}

bool GroupServer::Write(const std::shared_ptr<Connection>& to, const GroupPacket& packet) {
  std::scoped_lock hold(to->writeLock);
  return WriteGroupPacket(to->fd, packet);
}

std::shared_ptr<GroupServer::Connection> GroupServer::Member(std::uint32_t userId) const {
  std::scoped_lock hold(m_lock);
  for (const auto& connection : m_connections)
    if (connection->userId == userId && !connection->gone) return connection;
  return nullptr;
}

std::vector<GroupServer::Received> GroupServer::ReceivedPackets() const {
  std::scoped_lock hold(m_lock);
  return m_received;
}

bool GroupServer::WaitFor(const std::function<bool(const std::vector<Received>&)>& done, int timeoutMs) {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_received); });
}

void GroupServer::StallReads(bool stall) {
  std::scoped_lock hold(m_lock);
  m_stalled = stall;
  m_changed.notify_all();
}

void GroupServer::SetBuddyScript(BuddyScript script) {
  std::scoped_lock hold(m_lock);
  m_buddyScript = std::move(script);
}

void GroupServer::SetJoinScript(JoinScript script) {
  std::scoped_lock hold(m_lock);
  m_joinScript = std::move(script);
}

bool GroupServer::SendTo(std::uint32_t userId, const GroupPacket& packet) {
  std::shared_ptr<Connection> to = Member(userId);
  return to && Write(to, packet);
}

void GroupServer::CloseUser(std::uint32_t userId) {
  if (std::shared_ptr<Connection> to = Member(userId)) ::shutdown(to->fd, SHUT_RDWR);
}

std::vector<std::uint32_t> GroupServer::MemberOrder() const {
  std::scoped_lock hold(m_lock);
  return m_order;
}

}  // namespace vektest
