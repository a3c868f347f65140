/*
 * Keeps a map of buddy entries by user id in step with the server's list packets, and turns the
 * user's buddy commands into list updates sent back. Both directions use one flags byte, whose
 * decoder and encoder refuse contradictory combinations. DispatchBuddyPacket hands a packet to its
 * update method, which decodes the flags first, then changes the map, then posts an event for the
 * interface. A command leaves the map as it is, so the list changes only once the server sends an
 * entry in return.
 */
#include "groups/buddy_data_mgr.h"

#include "events/hl_events_mgr.h"
#include "groups/groups.h"

CString GetBuddyTypeName(std::int32_t type) {
  static const wchar_t* const kNames[] = {L"BuddyType_None", L"BuddyType_Buddy", L"BuddyType_Blocked",
                                          L"BuddyType_BuddyRequest"};
  return type >= 0 && type < 4 ? CString(kNames[type]) : CString(L"Invalid value");
}

std::uint8_t SetByteFlags(std::uint8_t byte, std::uint8_t bits, bool set) {
  return static_cast<std::uint8_t>(set ? (byte | bits) : (byte & ~bits));
}

// Asks for all of the given bits, not just one of them: byte 0x01 tested with bits 0x03 gives
// false.
bool HasByteFlags(std::uint8_t byte, std::uint8_t bits) { return (byte & bits) == bits; }

// The state is written only after both checks have passed, so a refused byte leaves the caller's
// state untouched. For example 0x82 gives an online buddy, while 0x06 is refused.
bool DecodeBuddyFlags(std::uint8_t byte, CBuddyState& state) {
  const bool request = HasByteFlags(byte, kBuddyFlagRequest);
  const bool buddy = HasByteFlags(byte, kBuddyFlagBuddy);
  const bool blocked = HasByteFlags(byte, kBuddyFlagBlocked);
  if ((buddy && blocked) || (request && (buddy || blocked))) return false;
  const std::int32_t type = buddy     ? BuddyType_Buddy
                            : blocked ? BuddyType_Blocked
                            : request ? BuddyType_BuddyRequest
                                      : BuddyType_None;
  const bool isBlockedBy = HasByteFlags(byte, kBuddyFlagIsBlockedBy);
  // Is-blocked-by may stand alone or beside blocked: 0x08 and 0x0C pass, 0x0A does not.
  if (isBlockedBy && type != BuddyType_None && type != BuddyType_Blocked) return false;
  state.type = type;
  state.isBlockedBy = isBlockedBy;
  state.isOnline = HasByteFlags(byte, kBuddyFlagOnline);
  return true;
}

// On failure the output byte keeps its old value. A type outside the known ones adds no type bit
// and still succeeds.
bool EncodeBuddyFlags(const CBuddyState& state, std::uint8_t& byte) {
  if (state.isBlockedBy && state.type != BuddyType_None && state.type != BuddyType_Blocked) return false;
  std::uint8_t out = 0;
  switch (state.type) {
    case BuddyType_Buddy: out = kBuddyFlagBuddy; break;
    case BuddyType_Blocked: out = kBuddyFlagBlocked; break;
    case BuddyType_BuddyRequest: out = kBuddyFlagRequest; break;
    default: break;
  }
  // A blocked user who also blocks the own user goes from 0x04 to 0x0C here, and to 0x8C on the
  // next line when online.
  out = SetByteFlags(out, kBuddyFlagIsBlockedBy, state.isBlockedBy);
  byte = SetByteFlags(out, kBuddyFlagOnline, state.isOnline);
  return true;
}

namespace Vekra {

CBuddyDataMgr::CBuddyDataMgr() {
  for (const std::int32_t id : {Buddy_AddToBlocked, Buddy_AddToBuddies, Buddy_Remove})
    CHLEventsMgr::GetInstance()->AddListener(OnBuddyCommand, id);
}

CBuddyDataMgr::~CBuddyDataMgr() {
  // Skips the removal when no event manager instance is left to unregister from.
  if (CHLEventsMgr::HasInstance()) CHLEventsMgr::GetInstance()->RemoveListener(OnBuddyCommand);
  m_entries.clear();
}

void CBuddyDataMgr::OnBuddyCommand(CHLEvent* event) {
  if (!event) return;
  std::int32_t userId = 0;
  (void)event->GetParamInt(L"UserId", &userId);
  CBuddyState state;
  switch (event->GetId()) {
    // Adding a buddy goes out as a request, flag 0x01; the entry becomes a buddy only through a
    // list entry with the buddy flag.
    case Buddy_AddToBuddies: state.type = BuddyType_BuddyRequest; break;
    case Buddy_AddToBlocked: state.type = BuddyType_Blocked; break;
    // Removal keeps the default state, so the update carries a flags byte of 0.
    case Buddy_Remove: break;
    default: return;
  }
  // The encoding further down cannot fail, because isBlockedBy stays false for all three commands.
  auto packet = std::make_unique<CListUpdatePkt>();
  packet->SetTargetId(static_cast<std::uint32_t>(kTargetServer));
  packet->m_userId = static_cast<std::uint32_t>(userId);
  (void)EncodeBuddyFlags(state, packet->m_buddyFlags);
  (void)CGroups::GetInstance()->GetPacketsMgr().QueuePacket(std::move(packet));
}

bool CBuddyDataMgr::DispatchBuddyPacket(const CGroupPkt& packet) {
  switch (packet.GetType()) {
    case MSGT_ListEntry: (void)DoUpdateFromListEntry(static_cast<const CListEntryPkt&>(packet)); return true;
    case MSGT_ListState: (void)DoUpdateFromListState(static_cast<const CListStatePkt&>(packet)); return true;
    default: return false;
  }
}

CBuddyEntry* CBuddyDataMgr::FindEntry(std::uint32_t userId) const {
  const auto it = m_entries.find(userId);
  return it == m_entries.end() ? nullptr : it->second.get();
}

void CBuddyDataMgr::ClearEntries() { m_entries.clear(); }

CBuddyEntry& CBuddyDataMgr::MakeEntry(std::uint32_t userId, const CString& nickName) {
  auto& slot = m_entries[userId];
  // The nickname counts only when the entry is new; an existing entry keeps the name it has.
  if (!slot) slot = std::make_unique<CBuddyEntry>(userId, nickName);
  return *slot;
}

bool CBuddyDataMgr::DoUpdateFromListState(const CListStatePkt& packet) {
  CBuddyState state;
  if (!DecodeBuddyFlags(packet.m_buddyFlags, state)) return false;
  CBuddyEntry* entry = FindEntry(packet.m_userId);
  // A state packet only refreshes the online state and login time of a known entry; an unknown
  // user is dropped without an event.
  if (!entry) return false;
  entry->m_isOnline = state.isOnline;
  entry->m_lastLoginTime = packet.m_lastLoginTime;
  auto event = std::make_unique<CHLEvent>(Buddy_OnlineState);
  (void)event->AddParamInt(L"UserId", static_cast<std::int32_t>(packet.m_userId));
  (void)event->AddParamInt(L"IsOnline", state.isOnline ? 1 : 0);
  (void)event->AddParamInt(L"LastLoginTime", static_cast<std::int32_t>(packet.m_lastLoginTime));
  (void)CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), L"Vekra::CBuddyDataMgr::DoUpdateFromListState",
                                                     __LINE__, 0);
  return true;
}

bool CBuddyDataMgr::DoUpdateFromListEntry(const CListEntryPkt& packet) {
  CBuddyState state;
  if (!DecodeBuddyFlags(packet.m_buddyFlags, state)) return false;
  const std::uint32_t userId = packet.m_userId;
  CBuddyEntry* entry = FindEntry(userId);
  // Being blocked by someone is worth an entry even without a relation of one's own, so 0x08 is
  // kept while 0x00 and 0x01 lead to removal.
  const bool keeps = state.type == BuddyType_Buddy || state.type == BuddyType_Blocked ||
                     (state.type == BuddyType_None && state.isBlockedBy);
  if (keeps && !entry) {
    // A new entry needs a name; without one the packet is refused before any event is built.
    if (packet.m_nickName.IsEmpty()) return false;
    entry = &MakeEntry(userId, packet.m_nickName);
  }

  auto event = std::make_unique<CHLEvent>(state.type == BuddyType_BuddyRequest ? Buddy_Receive_Request : Buddy_ListUpdate);
  (void)event->AddParamInt(L"UserId", static_cast<std::int32_t>(userId));
  CString nickName = packet.m_nickName;
  if (keeps) {
    // The entry cannot be null here: it was either found or made above.
    entry->m_type = state.type;
    entry->m_isBlockedBy = state.isBlockedBy;
    entry->m_isOnline = state.isOnline;
    if (state.type != BuddyType_None) entry->m_lastLoginTime = packet.m_lastLoginTime;
    (void)event->AddParamInt(L"ListState", state.type);
    (void)event->AddParamInt(L"IsBlockedBy", state.isBlockedBy ? 1 : 0);
    if (state.type == BuddyType_Buddy) {
      (void)event->AddParamInt(L"IsOnline", state.isOnline ? 1 : 0);
      (void)event->AddParamInt(L"LastLoginTime", static_cast<std::int32_t>(packet.m_lastLoginTime));
    }
  } else {
    // Type 0 without is-blocked-by, or a request: the user leaves the list.
    if (entry) {
      // The name must be copied before the erase, which destroys the entry that owns it. The event
      // can then still name the removed user.
      if (nickName.IsEmpty() && state.type == BuddyType_None) nickName = entry->GetNickName();
      m_entries.erase(userId);
    }
    if (state.type == BuddyType_None) (void)event->AddParamInt(L"ListState", 0);
  }
  (void)event->AddParamString(L"Nickname", nickName);
  (void)CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), L"Vekra::CBuddyDataMgr::DoUpdateFromListEntry",
                                                     __LINE__, 0);
  return true;
}

}  // namespace Vekra
