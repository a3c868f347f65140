/*
 * Plays two scripted members of a group over loopback TCP, and supplies the buddy list entries a
 * group server hands out. A member connects and sends its join while being constructed, then its
 * own thread reads packets and, once the reply has given it a user id, sends its position at a
 * steady interval. The walker also records and answers whispers. Senders share one write lock, the
 * whisper list and the wait for the id share another, and an event descriptor wakes the thread
 * when it has to stop.
 */
#include "tests/service/group_members.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vektest {

namespace {

enum : std::uint8_t {
  kJoinGroup = 0,
  kJoinGroupResponse = 1,
  kDisconnect = 2,
  kStatus = 11,
  kHLEvent = 12,
  kChatMsg = 13,
  kUserData = 17,
  kListEntry = 19,
};
constexpr std::uint8_t kBuddyRequest = 0x01, kBuddy = 0x02, kBlocked = 0x04, kOnline = 0x80;
constexpr std::uint32_t kServer = 0xFFFFFFFF;      // -1
constexpr std::uint32_t kAllOthers = 0xFFFFFFFC;   // -4
constexpr std::uint32_t kOthersHere = 0xFFFFFFF9;  // -7
constexpr std::uint32_t kClientVersion = 391100;
constexpr std::uint32_t kMaskLocation = 0x01, kMaskMode = 0x10;
constexpr std::uint32_t kMemberWordLeader = 1u << 2;
constexpr std::uint32_t kModeLeader = 0, kModeDetached = 2;
constexpr std::uint8_t kView3D = 0, kMoving = 0x04;
constexpr int kStatusIntervalMs = 250;
// A high-level event as a browser relays it: the user's position (its eye, the point it looks at
// and the time since the last), from the group.
constexpr std::uint8_t kUserPosition = 24, kOriginGroup = 2;
constexpr std::uint8_t kTypeInt64 = 2, kTypeFloat = 3;
constexpr float kEyeHeight = 0.32f;

// A position after `step` steps on a rectangle of four corners, four steps a side.
void LoopPosition(const float (&corners)[4][2], unsigned step, float& x, float& z) {
  // Sixteen steps make a round. Step 6 gives side 1 and at 2, halfway between the second and third
  // corners: on the walker's rectangle that is x -0.5, z 0.225. Step 16 is back at the first
  // corner, and as 16 divides the range of unsigned, the counter can wrap without a jump.
  const unsigned side = (step / 4) % 4, at = step % 4;
  const float* from = corners[side];
  const float* to = corners[(side + 1) % 4];
  x = from[0] + (to[0] - from[0]) * static_cast<float>(at) / 4.0f;
  z = from[1] + (to[1] - from[1]) * static_cast<float>(at) / 4.0f;
}

// Writes only what precedes a parameter's value; the caller must append exactly `size` bytes of
// value straight after.
void PutParamName(std::string& out, const char* name, std::uint8_t type, std::uint16_t size) {
  PutText(out, name);
  PutU8(out, type);
  PutU16(out, size);
}

// Rounds to whole thousandths and keeps the sign in two's complement: -0.5 becomes -500, sent as
// 0xFFFFFE0C.
std::uint32_t Milli(float value) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 1000.0f))); }

}  // namespace

ScriptedMember::ScriptedMember(Role role, std::uint16_t port, std::uint32_t cityId) : m_role(role), m_cityId(cityId) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  m_stopEvent = ::eventfd(0, EFD_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The connection is tried only when both descriptors exist. A constructor that throws gets no
  // destructor call, so each failing path closes by hand what was opened.
  if (m_fd < 0 || m_stopEvent < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (m_fd >= 0) ::close(m_fd);
    if (m_stopEvent >= 0) ::close(m_stopEvent);
    throw std::runtime_error("scripted member: cannot reach the group server");
  }
  GroupPacket join;
  join.type = kJoinGroup;
  join.target = kServer;
  PutU32(join.payload, kClientVersion);
  PutU32(join.payload, 1);  // the group id
  PutU32(join.payload, role == Role::Guide ? 0x0A11CE : 0x0B0B);  // browser id, low and high words
  PutU32(join.payload, 0);
  PutU32(join.payload, 0);  // join flags
  PutU32(join.payload, cityId);
  PutU32(join.payload, 0);  // no member to join
  for (const char* text : {"", "party", "", "", ""}) PutText(join.payload, text);
  if (!Send(join)) {
    ::close(m_fd);
    ::close(m_stopEvent);
    throw std::runtime_error("scripted member: the join could not be sent");
  }
  // Started last, because Run uses both descriptors and waits for the answer to the join sent
  // above.
  m_thread = std::thread([this] { Run(); });
}

// The thread has to be finished before the descriptors are closed, or it could go on using a
// number the system has since given to something else.
ScriptedMember::~ScriptedMember() {
  Stop();
  ::close(m_fd);
  ::close(m_stopEvent);
}

void ScriptedMember::Stop() {
  // Only the first call does the work, so the destructor may follow an explicit Stop. The
  // disconnect has to go out before the socket is shut down. As the thread is joined at the end,
  // this must not be called from the member's own thread.
  if (m_stopped.exchange(true)) return;
  GroupPacket bye;
  bye.type = kDisconnect;
  bye.target = kServer;
  (void)Send(bye);
  // An eventfd takes an eight-byte count. Nothing reads it back, so the descriptor stays readable
  // and the thread sees it even if it was not in poll at that moment.
  const std::uint64_t one = 1;
  (void)!::write(m_stopEvent, &one, sizeof one);
  ::shutdown(m_fd, SHUT_RDWR);
  if (m_thread.joinable()) m_thread.join();
}

// Returns a copy made under the lock, as the member's thread may be appending.
std::vector<std::pair<std::uint32_t, std::string>> ScriptedMember::Whispers() const {
  std::scoped_lock hold(m_lock);
  return m_whispers;
}

void ScriptedMember::WalkerPosition(unsigned step, float& x, float& z) {
  // A rectangle of 0.5 by 0.25 near the south-west corner.
  static constexpr float kCorners[4][2] = {{-1.0f, 0.1f}, {-0.5f, 0.1f}, {-0.5f, 0.35f}, {-1.0f, 0.35f}};
  LoopPosition(kCorners, step, x, z);
}

void ScriptedMember::GuidePosition(unsigned step, float& x, float& z) {
  // A rectangle of 0.6 by 0.08 along the south wall east of the start, behind the start's eye
  // (0.2 off the wall), so that it never stands between a newcomer and the pages.
  static constexpr float kCorners[4][2] = {{0.4f, 0.08f}, {1.0f, 0.08f}, {1.0f, 0.16f}, {0.4f, 0.16f}};
  LoopPosition(kCorners, step, x, z);
}

std::string ScriptedMember::WhisperAnswer(const std::string& whisper) {
  return "You said \"" + whisper.substr(0, 60) + "\". I walk the court; the guide leads the party.";
}

// The member's thread and the caller of Stop both write to the socket; the lock keeps the bytes of
// one packet from landing inside another.
bool ScriptedMember::Send(const GroupPacket& packet) {
  std::scoped_lock hold(m_writeLock);
  return WriteGroupPacket(m_fd, packet);
}

// Coordinates go as whole thousandths here, whereas PositionEvent sends the bits of the floats.
GroupPacket ScriptedMember::Status(float x, float z, float lookX, float lookZ) const {
  GroupPacket status;
  status.type = kStatus;
  status.target = kAllOthers;
  for (const float value : {x, z, lookX, lookZ}) PutU32(status.payload, Milli(value));
  PutU32(status.payload, m_cityId);
  PutU32(status.payload, 0);
  PutU8(status.payload, kView3D);
  PutU8(status.payload, kMoving);
  PutU32(status.payload, 0);
  PutU32(status.payload, 0);
  return status;
}

GroupPacket ScriptedMember::PositionEvent(float x, float z, float lookX, float lookZ) const {
  GroupPacket event;
  event.type = kHLEvent;
  event.flags = 0;
  // The leader's moves go to everyone (its followers walk after it); a member's to those here.
  event.target = m_role == Role::Guide ? kAllOthers : kOthersHere;
  PutU8(event.payload, kUserPosition);
  PutU8(event.payload, kOriginGroup);
  // The parameter count: the six floats of the table below and the ETA after them. It must change
  // along with them.
  PutU16(event.payload, 7);
  const std::pair<const char*, float> values[] = {{"LookAtX", lookX}, {"LookAtY", kEyeHeight}, {"LookAtZ", lookZ},
                                                  {"PosX", x},         {"PosY", kEyeHeight},    {"PosZ", z}};
  for (const auto& [name, value] : values) {
    PutParamName(event.payload, name, kTypeFloat, 4);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(event.payload, bits);
  }
  PutParamName(event.payload, "ETA", kTypeInt64, 8);
  // The ETA is declared as eight bytes and written as two halves, the low one first: 250, then 0.
  PutU32(event.payload, kStatusIntervalMs);
  PutU32(event.payload, 0);
  return event;
}

void ScriptedMember::Handle(const GroupPacket& packet) {
  if (packet.type == kJoinGroupResponse) {
    {
      std::scoped_lock lock(m_lock);
      // Set under the lock that WaitJoined holds while testing it; otherwise the notification
      // could fall between its test and its wait and be lost.
      m_userId = GetU32(packet.payload, 12);
    }
    m_joined.notify_all();
    GroupPacket data;
    data.type = kUserData;
    data.target = kAllOthers;
    PutU32(data.payload, kMaskLocation | kMaskMode);
    // The guide's word is 0 | 4 = 4, the walker's is 2.
    PutU32(data.payload, m_role == Role::Guide ? (kModeLeader | kMemberWordLeader) : kModeDetached);
    PutU32(data.payload, m_cityId);
    for (int i = 0; i < 4; ++i) PutText(data.payload, "");
    (void)Send(data);
    return;
  }
  // A whisper: a chat line addressed to this member alone.
  if (packet.type == kChatMsg && m_role == Role::Walker && m_userId != 0 && packet.target == m_userId) {
    const std::string text = GetText(packet.payload, 0);
    {
      std::scoped_lock hold(m_lock);
      // Recorded before the answer is sent, so whoever has received the answer finds the whisper
      // in the list.
      m_whispers.emplace_back(packet.sender, text);
    }
    GroupPacket answer;
    answer.type = kChatMsg;
    answer.target = packet.sender;
    PutText(answer.payload, WhisperAnswer(text));
    (void)Send(answer);
  }
}

void ScriptedMember::Run() {
  auto next = std::chrono::steady_clock::now();
  unsigned step = 0;
  while (!m_stopped) {
    const auto now = std::chrono::steady_clock::now();
    // Nothing is sent before the join is answered. As `next` starts at the thread's start time,
    // the first position goes out on the first pass after the id arrives.
    if (now >= next && m_userId != 0) {
      float x = 0, z = 0, lookX = 0, lookZ = 0;
      const auto position = m_role == Role::Walker ? &ScriptedMember::WalkerPosition : &ScriptedMember::GuidePosition;
      position(step, x, z);
      // The point looked at is the next step's position, so the member faces the way it walks.
      position(step + 1, lookX, lookZ);
      ++step;
      if (!Send(Status(x, z, lookX, lookZ)) || !Send(PositionEvent(x, z, lookX, lookZ))) return;
      // Counted from now rather than from the previous due time, so a delay is not followed by a
      // burst of late positions.
      next = now + std::chrono::milliseconds(kStatusIntervalMs);
    }
    pollfd waits[2] = {{m_fd, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
    // At least 1 ms: when the due time is already 40 ms past, the difference is -40, and a
    // negative timeout would make poll wait without end.
    const int wait = static_cast<int>(
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
    const int ready = ::poll(waits, 2, m_userId != 0 ? wait : 1000);
    // An interrupted poll leaves both revents at the zero they were set to, so the loop just goes
    // round again.
    if (ready < 0 && errno != EINTR) return;
    if (waits[1].revents) return;
    // Hang-ups and errors go on to the read as well, so that a broken connection ends the thread
    // there instead of waking poll over and over.
    if (!(waits[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    GroupPacket packet;
    if (!ReadGroupPacket(m_fd, packet)) return;
    Handle(packet);
  }
}

bool ScriptedMember::WaitJoined(std::chrono::milliseconds bound) const {
  std::unique_lock lock(m_lock);
  // The condition is tested before waiting, so a member that has already joined returns true at
  // once; false means the bound ran out.
  return m_joined.wait_for(lock, bound, [this] { return m_userId != 0; });
}

// The results of the waits are ignored: after 30 seconds without an answer the start goes on
// regardless. If the walker cannot connect, the exception leaves through the vector, which stops
// the guide.
std::vector<std::unique_ptr<ScriptedMember>> StartScriptedMembers(std::uint16_t port, std::uint32_t cityId) {
  std::vector<std::unique_ptr<ScriptedMember>> members;
  members.push_back(std::make_unique<ScriptedMember>(ScriptedMember::Role::Guide, port, cityId));
  // The guide's join is answered before the walker's is sent, so the guide leads.
  (void)members.front()->WaitJoined(std::chrono::seconds(30));
  members.push_back(std::make_unique<ScriptedMember>(ScriptedMember::Role::Walker, port, cityId));
  // Both have their ids before anyone is told of them as buddies.
  (void)members.back()->WaitJoined(std::chrono::seconds(30));
  return members;
}

GroupPacket BuddyListEntry(std::uint32_t user, std::uint8_t flags) {
  GroupPacket entry;
  entry.type = kListEntry;
  entry.target = kAllOthers;
  PutU32(entry.payload, user);
  PutU32(entry.payload, 0);  // no last login time: the buddies are on line or were never seen
  PutText(entry.payload, GroupNickName(user));
  PutU8(entry.payload, flags);
  return entry;
}

void AnswerAsBuddies(GroupServer& server, std::vector<std::uint32_t> buddies) {
  // Both scripts keep this lambda and with it a reference to the server, so the server must stay
  // in place for as long as they can be called.
  auto online = [&server](std::uint32_t user) { return server.IsOnline(user) ? kOnline : std::uint8_t{0}; };
  // The list is copied into the script, since the parameter ends with this function. A buddy who
  // joins is left out of its own list.
  server.SetJoinScript([buddies, online](std::uint32_t user) {
    std::vector<GroupPacket> list;
    for (const std::uint32_t buddy : buddies)
      if (buddy != user) list.push_back(BuddyListEntry(buddy, kBuddy | online(buddy)));
    return list;
  });
  // A request wins over a block: flags 0x05 give 0x02 and 0x04 stays 0x04, while flags with
  // neither bit give 0.
  server.SetBuddyScript([online](std::uint32_t /*from*/, std::uint32_t user, std::uint8_t flags) {
    // A request is answered by the other side at once: accepted.
    const std::uint8_t state = (flags & kBuddyRequest) ? kBuddy : (flags & kBlocked) ? kBlocked : 0;
    // Only a buddy's entry tells whether the user is on line: 0x02 | 0x80 = 0x82 when so. A
    // blocked user's entry stays 0x04 either way.
    return std::vector<GroupPacket>{BuddyListEntry(user, state == kBuddy ? state | online(user) : state)};
  });
}

}  // namespace vektest
