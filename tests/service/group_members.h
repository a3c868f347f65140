// Scripted members of the test service's group server: clients that speak the group protocol over
// TCP as a browser would, so that `make run` has people to meet. The guide joins first, so it
// leads the party: it announces itself as leader and walks a loop along the court's south wall
// east of the start, behind the start view, and whoever joins after it and announces following
// follows it. The walker walks a loop in the court's south-west corner (out of the start view)
// and answers every whisper it gets. Each step goes out as a browser's does: a status and a
// position event, which is what moves a member's avatar in the others' browsers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/service/group_server.h"

namespace vektest {

class ScriptedMember {
public:
  enum class Role { Guide, Walker };
  // Connects to 127.0.0.1:port and joins (std::runtime_error when it cannot connect).
  ScriptedMember(Role role, std::uint16_t port, std::uint32_t cityId);
  ~ScriptedMember();
  ScriptedMember(const ScriptedMember&) = delete;
  ScriptedMember& operator=(const ScriptedMember&) = delete;

  // The id the server gave it; 0 until its join was answered.
  std::uint32_t UserId() const { return m_userId; }
  // Until its join was answered; false when `bound` passed first (a service that never answers).
  bool WaitJoined(std::chrono::milliseconds bound) const;
  // The whispers it answered: (from user, text), in order.
  std::vector<std::pair<std::uint32_t, std::string>> Whispers() const;
  void Stop();

  // The walker's and the guide's positions after `step` status intervals: loops of 16 steps.
  static void WalkerPosition(unsigned step, float& x, float& z);
  static void GuidePosition(unsigned step, float& x, float& z);
  // The answer to a whisper.
  static std::string WhisperAnswer(const std::string& whisper);

private:
  void Run();
  bool Send(const GroupPacket& packet);
  void Handle(const GroupPacket& packet);
  GroupPacket Status(float x, float z, float lookX, float lookZ) const;
  GroupPacket PositionEvent(float x, float z, float lookX, float lookZ) const;

  const Role m_role;
  const std::uint32_t m_cityId;
  int m_fd = -1;
  int m_stopEvent = -1;
  std::atomic<std::uint32_t> m_userId{0};
  std::atomic<bool> m_stopped{false};
  std::mutex m_writeLock;
  mutable std::mutex m_lock;
  mutable std::condition_variable m_joined;
  std::vector<std::pair<std::uint32_t, std::string>> m_whispers;
  std::thread m_thread;
};

// The two members of `make run`, guide first.
std::vector<std::unique_ptr<ScriptedMember>> StartScriptedMembers(std::uint16_t port, std::uint32_t cityId);

// A buddy of the sample account who never joins: listed off line.
constexpr std::uint32_t kAwayBuddy = 900;

// Makes `buddies` the buddy list of every member that joins after
// them, online while connected, and answers the members' buddy commands as the buddies would: a
// buddy request is accepted, a block or a removal stands.
void AnswerAsBuddies(GroupServer& server, std::vector<std::uint32_t> buddies);
// The list entry of `user` with the buddy flags byte: user id, last login time, nick name, flags.
GroupPacket BuddyListEntry(std::uint32_t user, std::uint8_t flags);

}  // namespace vektest
