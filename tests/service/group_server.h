// The group server of the test service: the binary group protocol over TCP on 127.0.0.1 and a
// free port, and on 127.0.0.2 with the same port (a second host for tests of which servers the
// client trusts). It reads and writes the packets itself (16-byte little-endian header, then the
// payload), so the client's packet code is checked against a second reading.
//
// Where the protocol leaves the server's part open, it does this:
// - MSGT_JoinGroup: the connection becomes member 1000, 1001, … in order; the first member leads.
//   It answers MSGT_JoinGroupResponse (127.0.0.1 and its port, the group id, the texts and group
//   flags of the Options), sends the newcomer an MSGT_UserOnline for every member, itself
//   included, and the others one for the newcomer. Nick names are "user<id>".
// - Relaying: by the target: -2 the leader, -3 the members announced as followers, -4 all but
//   the sender, -5 the sender, -6 all, -7 the others whose announced location equals the
//   sender's, or a member's user id. The sender id is overwritten with the sending member's id;
//   packets the server makes itself carry sender -1. A ping addressed to the own id comes back.
//   A member's packet of a type only the server sends (1, 3, 4, 5, 6, 19, 21) is not relayed, so
//   no member can speak for the server.
// - To the server (-1): MSGT_ChangeOfLeader goes to the member it names (a decline, -1, is
//   dropped); MSGT_ListUpdate is answered by the buddy script; MSGT_Disconnect ends the member.
// - After the join's own packets, the join script's packets go to the newcomer (its buddy list).
// - MSGT_NewLeader to all, naming the next member in order, when the leader leaves or announces
//   Mode_Follower; naming the member, when a member offered the leadership announces mode 0; to
//   the member alone, naming the leader, when a detached, catching-up or new member announces
//   Mode_Follower (the client follows only once the server has named the leader).
// - A member that leaves (MSGT_Disconnect or a closed connection) is announced to the others by
//   MSGT_UserOffline.
// - StallReads(true) stops reading from every connection, so writes to it back up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vektest {

struct GroupPacket {
  std::uint8_t version = 2;
  std::uint8_t type = 0;
  std::uint32_t flags = 1;
  std::uint32_t sender = 0xFFFFFFFF;
  std::uint32_t target = 0;
  std::string payload;

  // The header and payload as they travel.
  std::string Bytes() const;
};

// Payload readers: 0 or the empty text when the field does not fit.
std::uint32_t GetU32(const std::string& bytes, std::size_t at);
std::string GetText(const std::string& bytes, std::size_t at);
// One whole packet from, or to, a blocking socket; false at the stream's end or an error.
bool ReadGroupPacket(int fd, GroupPacket& packet);
bool WriteGroupPacket(int fd, const GroupPacket& packet);

// The nick name the server gives a member.
std::string GroupNickName(std::uint32_t userId);

// Payload writers for packets a test makes itself.
void PutU8(std::string& out, std::uint8_t value);
void PutU16(std::string& out, std::uint16_t value);
void PutU32(std::string& out, std::uint32_t value);
// u16 length, UTF-8, NUL; an empty text is the length 0 alone.
void PutText(std::string& out, const std::string& text);

class GroupServer {
public:
  struct Options {
    std::uint32_t groupId = 1;
    std::uint32_t groupFlags = 0;
    std::string homeText;
    std::string groupName = "party";
    std::string invitationLink;
    std::string appearanceText;
    std::string limitsText;
    // The group's address in the join response, bytes in address order (127.0.0.1).
    std::uint32_t responseAddress = 0x0100007F;
  };
  struct Received {
    std::uint32_t fromUser = 0;  // the member's id (its join packet included); 0 before it joined
    GroupPacket packet;          // as it arrived, before relaying
  };
  // Answers a list update (from user, about user, flags) with packets back to the sender.
  using BuddyScript = std::function<std::vector<GroupPacket>(std::uint32_t from, std::uint32_t user, std::uint8_t flags)>;
  // Packets for a member whose join was just answered (its id).
  using JoinScript = std::function<std::vector<GroupPacket>(std::uint32_t user)>;

  GroupServer();
  explicit GroupServer(Options options);
  ~GroupServer();
  GroupServer(const GroupServer&) = delete;
  GroupServer& operator=(const GroupServer&) = delete;

  std::uint16_t Port() const { return m_port; }
  void Stop();

  std::vector<Received> ReceivedPackets() const;
  // Waits until `done` holds for the packets received so far; false after `timeoutMs`.
  bool WaitFor(const std::function<bool(const std::vector<Received>&)>& done, int timeoutMs);
  void StallReads(bool stall);
  void SetBuddyScript(BuddyScript script);
  void SetJoinScript(JoinScript script);
  // Whether a member of that id is connected.
  bool IsOnline(std::uint32_t userId) const { return Member(userId) != nullptr; }
  // Sends a packet to a member; false when there is no such member or the write fails.
  bool SendTo(std::uint32_t userId, const GroupPacket& packet);
  // Closes a member's connection from the server's side.
  void CloseUser(std::uint32_t userId);
  std::vector<std::uint32_t> MemberOrder() const;

private:
  bool ListenOnBothAddresses();
  struct Connection;
  void AcceptLoop();
  void ReadLoop(std::shared_ptr<Connection> connection);
  void Handle(const std::shared_ptr<Connection>& from, GroupPacket packet);
  void Join(const std::shared_ptr<Connection>& from, const GroupPacket& packet);
  void Leave(const std::shared_ptr<Connection>& from);
  void Relay(const std::shared_ptr<Connection>& from, const GroupPacket& packet);
  void AnnounceNewLeader(std::uint32_t leader);
  bool Write(const std::shared_ptr<Connection>& to, const GroupPacket& packet);
  std::shared_ptr<Connection> Member(std::uint32_t userId) const;

  Options m_options;
  int m_listen = -1;
  int m_listen2 = -1;  // 127.0.0.2, same port
  int m_stopEvent = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stopped{false};
  std::thread m_acceptThread;

  mutable std::mutex m_lock;  // everything below
  std::condition_variable m_changed;
  std::vector<std::shared_ptr<Connection>> m_connections;
  std::vector<std::thread> m_readers;
  std::vector<std::uint32_t> m_order;  // members in join order; the first leads
  std::vector<Received> m_received;
  std::uint32_t m_nextUserId = 1000;
  bool m_stalled = false;
  BuddyScript m_buddyScript;
  JoinScript m_joinScript;
};

}  // namespace vektest
