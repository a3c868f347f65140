// The client's copy of the user's buddy list on the group server: buddies, blocked users and
// pending requests with their online state. Updated from the server's list packets; every change
// is told to the interface by a high-level event; the user's buddy commands become list updates
// to the server.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/singleton.h"
#include "groups/group_pkts.h"
#include "platform/text/cstring.h"

// Bits of the buddy flags byte.
inline constexpr std::uint8_t kBuddyFlagRequest = 0x01;
inline constexpr std::uint8_t kBuddyFlagBuddy = 0x02;
inline constexpr std::uint8_t kBuddyFlagBlocked = 0x04;
inline constexpr std::uint8_t kBuddyFlagIsBlockedBy = 0x08;
inline constexpr std::uint8_t kBuddyFlagOnline = 0x80;

enum BuddyType : std::int32_t {
  BuddyType_None = 0,
  BuddyType_Buddy = 1,
  BuddyType_Blocked = 2,
  BuddyType_BuddyRequest = 3,
};
// The names of 0 to 3; "Invalid value" for anything else.
CString GetBuddyTypeName(std::int32_t type);

struct CBuddyState {
  std::int32_t type = BuddyType_None;
  bool isBlockedBy = false;
  bool isOnline = false;
};

std::uint8_t SetByteFlags(std::uint8_t byte, std::uint8_t bits, bool set);
bool HasByteFlags(std::uint8_t byte, std::uint8_t bits);
// False for a combination that means nothing: buddy with blocked, a request with either, or
// is-blocked-by with a buddy or a request.
bool DecodeBuddyFlags(std::uint8_t byte, CBuddyState& state);
// False when is-blocked-by goes with a buddy or a request.
bool EncodeBuddyFlags(const CBuddyState& state, std::uint8_t& byte);

class CBuddyEntry {
public:
  CBuddyEntry(std::uint32_t userId, const CString& nickName) : m_userId(userId), m_nickName(nickName) {}
  virtual ~CBuddyEntry() = default;

  const CString& GetNickName() const { return m_nickName; }

  std::uint32_t m_userId;
  CString m_nickName;
  std::int32_t m_type = BuddyType_None;
  bool m_isBlockedBy = false;
  bool m_isOnline = false;
  std::uint32_t m_lastLoginTime = 0;  // as the server sends it
};

namespace Vekra {

class CBuddyDataMgr : public CTVekSingleton<CBuddyDataMgr> {
public:
  // Listens to the buddy commands (Buddy_AddToBlocked, Buddy_AddToBuddies, Buddy_Remove).
  CBuddyDataMgr();
  ~CBuddyDataMgr() override;

  // List entries and list states are taken (true, whatever came of them); other packets are
  // left to the session (false).
  bool DispatchBuddyPacket(const CGroupPkt& packet);
  bool DoUpdateFromListEntry(const CListEntryPkt& packet);
  bool DoUpdateFromListState(const CListStatePkt& packet);
  CBuddyEntry* FindEntry(std::uint32_t userId) const;
  // Empties the list without telling anyone; a new group connection starts from nothing.
  void ClearEntries();
  std::size_t GetEntryCount() const { return m_entries.size(); }

  // The command listener: a list update to the server for the event's "UserId", queued on the
  // session's connection.
  static void OnBuddyCommand(CHLEvent* event);

private:
  CBuddyEntry& MakeEntry(std::uint32_t userId, const CString& nickName);

  std::map<std::uint32_t, std::unique_ptr<CBuddyEntry>> m_entries;
};

}  // namespace Vekra
