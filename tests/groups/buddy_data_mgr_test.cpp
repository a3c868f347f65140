/*
 * Checks how the buddy flag byte is decoded and encoded, then how the buddy list follows the
 * server's packets. The list and the event manager are singletons, so the fixture registers its
 * listener before a test and destroys both afterwards. Events wait in the manager's queue until
 * Heard pumps them, so a test applies a packet, calls Heard and reads the copies that Keep stored.
 */
#include "groups/buddy_data_mgr.h"

#include <gtest/gtest.h>

#include <vector>

#include "events/hl_events_mgr.h"

namespace {

using namespace Vekra;

// The valid rows have at most one of the bits 0x01, 0x02 and 0x04, which give the type. 0x08 means
// blocked-by and goes with no type or with 0x04, so 0x0C is valid and 0x0A is not. 0x06 is refused
// because it names two types.
TEST(BuddyFlags, DecodeAndEncode) {
  const struct {
    std::uint8_t byte;
    bool valid;
    std::int32_t type;
    bool blockedBy, online;
  } cases[] = {
      {0x00, true, BuddyType_None, false, false},    {0x02, true, BuddyType_Buddy, false, false},
      {0x82, true, BuddyType_Buddy, false, true},    {0x04, true, BuddyType_Blocked, false, false},
      {0x01, true, BuddyType_BuddyRequest, false, false}, {0x08, true, BuddyType_None, true, false},
      {0x0C, true, BuddyType_Blocked, true, false},  {0x70, true, BuddyType_None, false, false},
      {0x06, false, 0, false, false},                {0x03, false, 0, false, false},
      {0x05, false, 0, false, false},                {0x0A, false, 0, false, false},
      {0x09, false, 0, false, false},
  };
  for (const auto& c : cases) {
    CBuddyState state;
    // A value that no row decodes to, so a write by a refused byte would show.
    state.type = 99;
    ASSERT_EQ(DecodeBuddyFlags(c.byte, state), c.valid) << int(c.byte);
    if (!c.valid) {
      EXPECT_EQ(state.type, 99);  // untouched
      continue;
    }
    EXPECT_EQ(state.type, c.type) << int(c.byte);
    EXPECT_EQ(state.isBlockedBy, c.blockedBy) << int(c.byte);
    EXPECT_EQ(state.isOnline, c.online) << int(c.byte);
    // Starting from 0xFF shows that the encoder writes the whole byte: 0x70 has to come back as
    // 0x00, with no bit left over from here.
    std::uint8_t back = 0xFF;
    ASSERT_TRUE(EncodeBuddyFlags(state, back));
    EXPECT_EQ(back, c.byte & 0x8F) << int(c.byte);  // unknown bits are not written
  }
  std::uint8_t byte = 0;
  // The counterpart of byte 0x0A: a buddy with blocked-by set has no encoding either.
  EXPECT_FALSE(EncodeBuddyFlags({BuddyType_Buddy, true, false}, byte));
  EXPECT_EQ(GetBuddyTypeName(3), L"BuddyType_BuddyRequest");
  EXPECT_EQ(GetBuddyTypeName(4), L"Invalid value");
  // Clearing 0x04 in 0x05 leaves 0x01. The flag test wants the whole mask: 0x05 has the 0x04 of
  // 0x06 but lacks 0x02.
  EXPECT_EQ(SetByteFlags(0x05, 0x04, false), 0x01);
  EXPECT_FALSE(HasByteFlags(0x05, 0x06));
}

std::vector<std::unique_ptr<CHLEvent>> g_events;
// Stores a copy, because the tests read the events after the pump has returned.
void Keep(CHLEvent* event) { g_events.push_back(std::make_unique<CHLEvent>(*event)); }

class BuddyList : public testing::Test {
protected:
  void SetUp() override {
    g_events.clear();
    for (const std::int32_t id : {Buddy_ListUpdate, Buddy_OnlineState, Buddy_Receive_Request})
      CHLEventsMgr::GetInstance()->AddListener(Keep, id);
  }
  // Gives the next test an empty list and an event manager without this test's listeners.
  void TearDown() override {
    CBuddyDataMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    g_events.clear();
  }
  // The events posted since the last call.
  static std::vector<std::unique_ptr<CHLEvent>> Heard() {
    CHLEventsMgr::GetInstance()->ProcessDueEvents(HLE_FILTER_NORMAL, true);
    // The result is move-constructed from the global, which leaves g_events empty for the next
    // call.
    return std::move(g_events);
  }
  static std::int32_t Int(const CHLEvent& event, const wchar_t* name) {
    std::int32_t value = -1;
    EXPECT_TRUE(event.GetParamInt(name, &value)) << name;
    return value;
  }
  static CString Nick(const CHLEvent& event) {
    CString text;
    EXPECT_TRUE(event.GetParamString(L"Nickname", &text));
    return text;
  }
  static CListEntryPkt Entry(std::uint32_t user, const wchar_t* nick, std::uint8_t flags) {
    CListEntryPkt packet;
    packet.m_userId = user;
    packet.m_lastLoginTime = 1234;
    packet.m_nickName = nick;
    packet.m_buddyFlags = flags;
    return packet;
  }
};

TEST_F(BuddyList, EntriesComeAndGoWithTheServersPackets) {
  CBuddyDataMgr& list = *CBuddyDataMgr::GetInstance();
  // The flags are valid here; it is the empty name that keeps a new user off the list, with no
  // event posted.
  EXPECT_FALSE(list.DoUpdateFromListEntry(Entry(7, L"", 0x82)));  // unknown and nameless
  EXPECT_EQ(list.GetEntryCount(), 0u);
  EXPECT_TRUE(Heard().empty());

  // Goes through the dispatcher, which picks the handler by packet kind. ListState is 1 for a
  // buddy, 2 for a blocked user and 0 on removal.
  EXPECT_TRUE(list.DispatchBuddyPacket(Entry(7, L"ann", 0x82)));
  auto heard = Heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]->GetId(), Buddy_ListUpdate);
  EXPECT_EQ(Int(*heard[0], L"UserId"), 7);
  EXPECT_EQ(Int(*heard[0], L"ListState"), 1);
  EXPECT_EQ(Int(*heard[0], L"IsOnline"), 1);
  EXPECT_EQ(Int(*heard[0], L"LastLoginTime"), 1234);
  EXPECT_EQ(Nick(*heard[0]), L"ann");
  ASSERT_TRUE(list.FindEntry(7));
  EXPECT_EQ(list.FindEntry(7)->m_type, BuddyType_Buddy);

  // A later entry keeps the name it was made with.
  EXPECT_TRUE(list.DoUpdateFromListEntry(Entry(7, L"renamed", 0x0C)));
  EXPECT_EQ(list.FindEntry(7)->GetNickName(), L"ann");
  EXPECT_EQ(list.FindEntry(7)->m_type, BuddyType_Blocked);
  heard = Heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(Int(*heard[0], L"ListState"), 2);
  EXPECT_EQ(Int(*heard[0], L"IsBlockedBy"), 1);

  // List states refresh known users only.
  CListStatePkt state;
  state.m_userId = 8;
  state.m_buddyFlags = 0x80;
  state.m_lastLoginTime = 99;
  EXPECT_FALSE(list.DoUpdateFromListState(state));
  EXPECT_TRUE(Heard().empty());
  state.m_userId = 7;
  EXPECT_TRUE(list.DispatchBuddyPacket(state));
  // 0x80 has no type bits, yet user 7 stays blocked: a list state sets the online flag and leaves
  // the type alone.
  EXPECT_TRUE(list.FindEntry(7)->m_isOnline);
  EXPECT_EQ(list.FindEntry(7)->m_type, BuddyType_Blocked);
  heard = Heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]->GetId(), Buddy_OnlineState);
  EXPECT_EQ(Int(*heard[0], L"LastLoginTime"), 99);
  // Two type bits at once, so the update fails even for a known user.
  state.m_buddyFlags = 0x06;
  EXPECT_FALSE(list.DoUpdateFromListState(state));

  // Removal without a name reports the old one.
  EXPECT_TRUE(list.DoUpdateFromListEntry(Entry(7, L"", 0x00)));
  EXPECT_FALSE(list.FindEntry(7));
  heard = Heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(Int(*heard[0], L"ListState"), 0);
  EXPECT_EQ(Nick(*heard[0]), L"ann");

  // A request for a listed user takes it off the list.
  EXPECT_TRUE(list.DoUpdateFromListEntry(Entry(9, L"bob", 0x02)));
  (void)Heard();
  // The events of the add were drained above, so the single event heard next is the request, with
  // no list update for the removal.
  EXPECT_TRUE(list.DoUpdateFromListEntry(Entry(9, L"bob", 0x01)));
  EXPECT_FALSE(list.FindEntry(9));
  heard = Heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]->GetId(), Buddy_Receive_Request);
  EXPECT_EQ(Nick(*heard[0]), L"bob");

  EXPECT_FALSE(list.DoUpdateFromListEntry(Entry(10, L"x", 0x0A)));
  EXPECT_FALSE(list.DispatchBuddyPacket(CListUpdatePkt()));
  // 0x08 gives no type, but blocked-by alone keeps a user listed, where 0x00 removed one. Users 7
  // and 9 are off the list again and 10 was refused, so this is the one entry.
  EXPECT_TRUE(list.DoUpdateFromListEntry(Entry(11, L"carl", 0x08)));
  EXPECT_EQ(list.GetEntryCount(), 1u);
  list.ClearEntries();
  EXPECT_EQ(list.GetEntryCount(), 0u);
}

}  // namespace
