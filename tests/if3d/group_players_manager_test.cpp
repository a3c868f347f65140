// The group players manager: the player-state table, the players kept in line with the group's
// members, a member's avatar made on its first change, the avatar data fetched once per release,
// and the own appearance text told to the group.
#include "if3d/group_players_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "if3d/group_popup_menu.h"
#include "if3d/interface_manager.h"
#include "platform/time/time.h"

namespace {

using Vekra::CHLEventsMgr;

// What the installed hooks report to the manager (members, group and city state, texts) and what
// the manager asks of them in return (calls, sent, the counters). The defaults put user 1 in a
// group and in a city, so a test sets only what differs.
struct PlayersWorldState {
  std::vector<GroupMemberView> members;
  bool inGroup = true;
  bool cityEntered = true;
  std::int32_t ownId = 1;
  std::int32_t resetMs = 0;
  int avatarsMade = 0;
  std::vector<std::wstring> calls;
  int cachedFetches = 0;
  CString ownMemberText;
  CString previewText;
  std::vector<std::pair<std::wstring, bool>> sent;
};
PlayersWorldState g_playersWorld;
// Each heard event's id with the clock reading since SetUp, in the order heard.
std::vector<std::pair<std::int32_t, std::int64_t>> g_playersPosted;
std::int64_t g_playersStart = 0;

// Registered for every id below HLE_MAX, so it hears both the events a test dispatches itself and
// those that come due in Pump.
void HearPlayersEvent(Vekra::CHLEvent* event) { g_playersPosted.emplace_back(event->GetId(), Vekra::HLEventClockNow() - g_playersStart); }

// Avatars stand in as null-deleting pointers to distinct addresses.
boost::shared_ptr<C3DAvatar> FakeAvatar(std::uint32_t userId) {
  // The cell is chosen by userId % 64, so ids 1 and 65 would share an address; the ids used here
  // stay below 64. Each cell is a single byte, so the pointer serves for comparison and null
  // checks and must not be dereferenced.
  static char cells[64];
  return boost::shared_ptr<C3DAvatar>(reinterpret_cast<C3DAvatar*>(&cells[userId % 64]), [](C3DAvatar*) {});
}

// The defaults give a follower 0 s behind the leader with a non-empty text, which
// ComputePlayerState rates 1. Flags such as hasLimits, loading and here keep the view's own
// defaults until a test sets them.
GroupMemberView MakeMember(std::uint32_t id, const wchar_t* nick, GroupMemberView::Mode mode = GroupMemberView::ModeFollower,
                       float timeToLeader = 0.0f) {
  GroupMemberView member;
  member.userId = id;
  member.nickName = nick;
  member.appearanceText = L"look";
  member.mode = mode;
  member.timeToLeader = timeToLeader;
  return member;
}

// Runs the manager against g_playersWorld under a manual clock. The hooks read that global
// whenever they are called, so a test can change the world after SetUp and the manager sees the
// change on its next call.
class GroupPlayersManagerTest : public testing::Test {
protected:
  void SetUp() override {
    g_playersWorld = PlayersWorldState{};
    g_playersPosted.clear();
    // The scoped clock is already in place, because fixture members are constructed before SetUp
    // runs.
    g_playersStart = Vekra::HLEventClockNow();
    InterfaceManagerHooks hooks;
    hooks.isInGroup = [] { return g_playersWorld.inGroup; };
    hooks.ownUserId = [] { return g_playersWorld.ownId; };
    hooks.cityEntered = [] { return g_playersWorld.cityEntered; };
    // Fills the list even outside a group; only the return value tells the two cases apart.
    hooks.groupMembers = [](std::vector<GroupMemberView>& out) {
      out = g_playersWorld.members;
      return g_playersWorld.inGroup;
    };
    // Leaves out untouched and returns false for an id that is not in the world's list.
    hooks.findMember = [](std::uint32_t id, GroupMemberView& out) {
      for (const GroupMemberView& member : g_playersWorld.members) {
        if (member.userId != id) continue;
        out = member;
        return true;
      }
      return false;
    };
    // Answers just the one parameter name; any other name reads as 0.
    hooks.groupParameter = [](const wchar_t* name) {
      return std::wstring(name) == L"TimeMSAutoResetLocation" ? g_playersWorld.resetMs : 0;
    };
    // Logs the text and the own flag with the id, so a test can see which text the avatar was made
    // from, as in "create 7 look other".
    hooks.createMemberAvatar = [](std::uint32_t id, const CString& text, bool own, IFD::CInterfaceMgr*) {
      ++g_playersWorld.avatarsMade;
      g_playersWorld.calls.push_back(L"create " + std::to_wstring(id) + L" " + text.str() + (own ? L" own" : L" other"));
      return FakeAvatar(id);
    };
    // Differs on purpose from the members' "look", so an existing avatar counts as showing another
    // text. It is also the text expected in sent.
    hooks.avatarAppearance = [](const boost::shared_ptr<C3DAvatar>&) { return CString(L"shown look"); };
    hooks.resetAvatarAppearance = [](const boost::shared_ptr<C3DAvatar>&, const CString& text) {
      g_playersWorld.calls.push_back(L"reset " + text.str());
    };
    hooks.setAvatarAnimationActive = [](const boost::shared_ptr<C3DAvatar>&, bool active) {
      g_playersWorld.calls.push_back(active ? L"animate" : L"still");
    };
    // Logged as whole milliseconds: 0.25 s gives 250.5 after the added half and is cut to 250.
    // Without the half, a product just below a whole number would lose one.
    hooks.setAvatarAutoResetSeconds = [](const boost::shared_ptr<C3DAvatar>&, float seconds) {
      g_playersWorld.calls.push_back(L"reset after " + std::to_wstring(static_cast<int>(seconds * 1000.0f + 0.5f)) + L" ms");
    };
    hooks.updatePlayerFromMember = [](CGroupPlayer& player) {
      g_playersWorld.calls.push_back(L"update " + std::to_wstring(player.userId));
    };
    hooks.addCachedAvatarData = [] { ++g_playersWorld.cachedFetches; };
    hooks.ownMemberAppearance = [](CString& out) {
      out = g_playersWorld.ownMemberText;
      return !out.IsEmpty();
    };
    // The "record " prefix shows which of the two texts was asked for. Success depends on
    // previewText alone, so with an empty preview the result is false although out may hold the
    // prefix.
    hooks.previewAppearance = [](bool fromRecord, CString& out) {
      out = fromRecord ? CString(L"record ") + g_playersWorld.previewText : g_playersWorld.previewText;
      return !g_playersWorld.previewText.IsEmpty();
    };
    hooks.sendAvatarChange = [](const CString& text, bool flag) { g_playersWorld.sent.emplace_back(text.str(), flag); };
    SetInterfaceManagerHooks(hooks);
    // Listening to all ids makes an empty g_playersPosted mean that no event at all was heard, not
    // merely that one expected id was absent.
    for (int id = 0; id < Vekra::HLE_MAX; ++id) CHLEventsMgr::GetInstance()->AddListener(&HearPlayersEvent, id);
  }
  void TearDown() override {
    CHLEventsMgr::DestroyInstance();
    SetInterfaceManagerHooks({});
  }
  // The clock moves before the queue is processed, so an event due exactly at the new time fires.
  // Pump(0) handles what is already due without moving time.
  void Pump(std::uint64_t ms) {
    clock.AdvanceMs(ms);
    CHLEventsMgr::GetInstance()->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  }
  // Returns 99 when the list view has no entry for the user; the states in the table below run
  // from 0 to 5, so it cannot be mistaken for one.
  std::uint32_t StatusOf(std::uint32_t userId) {
    CGroupPlayersListEntry* entry = nullptr;
    return manager.GetPlayersListView().GetEntries().Get(userId, entry) ? entry->status : 99;
  }

  // Declaration order matters: the scoped clock needs the clock, and the manager is built after
  // both and destroyed before them, so it lives entirely under manual time.
  plat::ManualClock clock{1'000'000};
  plat::ScopedClock useClock{clock};
  CGroupPlayersManager manager;
};

TEST_F(GroupPlayersManagerTest, PlayerStateTable) {
  using M = GroupMemberView;
  struct Case {
    const char* what;
    M::Mode mode;
    float toLeader;
    bool here;
    // own and entered matter together: the own user before the first city is 0, while another user
    // in the same situation is still 1.
    bool noText, loading, mark, own, entered;
    std::uint32_t state;
  } cases[] = {
      {"following, 2.9 s", M::ModeFollower, 2.9f, false, false, false, false, false, true, 1},
      {"following, exactly 3.0 s", M::ModeFollower, 3.0f, false, false, false, false, false, true, 2},
      {"leading, 8.99 s", M::ModeLeader, 8.99f, false, false, false, false, false, true, 2},
      {"following, exactly 9.0 s", M::ModeFollower, 9.0f, false, false, false, false, false, true, 3},
      {"detached here", M::ModeDetached, 0, true, false, false, false, false, true, 4},
      {"catching up elsewhere", M::ModeCatchup, 0, false, false, false, false, false, true, 5},
      {"no appearance text", M::ModeFollower, 1, false, true, false, false, false, true, 0},
      {"loading", M::ModeFollower, 1, false, false, true, false, false, true, 0},
      {"status mark", M::ModeDetached, 1, true, false, false, true, false, true, 0},
      {"own user before the first city", M::ModeLeader, 0, false, false, false, false, true, false, 0},
      {"own user in a city", M::ModeLeader, 0, false, false, false, false, true, true, 1},
      {"another user before the first city", M::ModeLeader, 0, false, false, false, false, false, false, 1},
  };
  for (const Case& c : cases) {
    M member = MakeMember(5, L"m", c.mode, c.toLeader);
    member.here = c.here;
    if (c.noText) member.appearanceText.Empty();
    member.loading = c.loading;
    member.statusMark = c.mark;
    EXPECT_EQ(ComputePlayerState(member, c.own, c.entered), c.state) << c.what;
  }
}

TEST_F(GroupPlayersManagerTest, PlayersFollowTheMembersAndARenamedMemberIsANewPlayer) {
  // The expected states follow from these values: the leader at 0 s is 1, user 7 at 4 s lies
  // between 3 and 9 and is 2, and user 3 is detached without here, hence 5.
  g_playersWorld.members = {MakeMember(1, L"me", GroupMemberView::ModeLeader), MakeMember(7, L"seven", GroupMemberView::ModeFollower, 4),
                     MakeMember(3, L"three", GroupMemberView::ModeDetached)};
  manager.UpdatePlayersList();
  ASSERT_EQ(manager.GetPlayers().GetCount(), 3u);
  // Kept across the second update, to show that the same user id then leads to a different player.
  auto seven = manager.GetPlayer(7);
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->listPosition, 2) << "numbered in the order the players were added";
  EXPECT_EQ(manager.GetPlayer(3)->listPosition, 3);
  EXPECT_EQ(StatusOf(1), 1u);
  EXPECT_EQ(StatusOf(7), 2u);
  EXPECT_EQ(StatusOf(3), 5u);

  // 7 renames itself, 3 leaves, 9 joins.
  g_playersWorld.members = {MakeMember(1, L"me", GroupMemberView::ModeLeader), MakeMember(7, L"sieben"), MakeMember(9, L"nine")};
  manager.UpdatePlayersList();
  EXPECT_EQ(manager.GetPlayers().GetCount(), 3u);
  EXPECT_FALSE(manager.GetPlayer(3));
  auto renamed = manager.GetPlayer(7);
  ASSERT_TRUE(renamed);
  EXPECT_NE(renamed, seven) << "removed and added again";
  EXPECT_EQ(renamed->name, CString(L"sieben"));
  // The positions have no gap after the change: user 1 stays first, 7 comes back as 2, and 9 takes
  // the 3 that the departed user held.
  EXPECT_EQ(manager.GetPlayer(1)->listPosition, 1);
  EXPECT_EQ(renamed->listPosition, 2);
  EXPECT_EQ(manager.GetPlayer(9)->listPosition, 3);
  EXPECT_EQ(manager.GetPlayersListView().GetEntries().GetCount(), 3u);
  EXPECT_EQ(StatusOf(3), 99u);

  EXPECT_FALSE(manager.RemovePlayer(nullptr));
  // User 7 is in the map at this point, but as the renamed player. Removal therefore goes by the
  // player itself and not by its id.
  EXPECT_FALSE(manager.RemovePlayer(seven)) << "no longer in the map";
  EXPECT_TRUE(manager.RemovePlayer(renamed));
  EXPECT_FALSE(manager.GetPlayer(7));

  manager.DoClearPlayers();
  EXPECT_EQ(manager.GetPlayers().GetCount(), 0u);
  EXPECT_EQ(manager.GetPlayersListView().GetEntries().GetCount(), 0u);
}

TEST_F(GroupPlayersManagerTest, AMemberWithLimitsGetsItsAvatarOnceAndTheRemovalIsPosted) {
  GroupMemberView member = MakeMember(7, L"seven");
  member.hasLimits = true;
  member.fadedIn = true;
  // User 7 sits at index 1, which the last part of this test relies on to empty its text.
  g_playersWorld.members = {MakeMember(1, L"me"), member};
  g_playersWorld.resetMs = 250;
  manager.UpdatePlayersList();
  // Marks the cached data as due again; the next user change fetches it, and the one after that
  // does not.
  manager.MarkAvatarDataReleased();

  // One call drives the whole chain, and the log fixes its order: create the avatar, switch its
  // animation on, set the auto reset from the group parameter, then update the player from the
  // member.
  manager.DoGroupUserChange(7);
  ASSERT_TRUE(manager.GetPlayer(7)->avatar);
  EXPECT_FALSE(manager.GetOwnAvatar()) << "another user's avatar";
  EXPECT_EQ(g_playersWorld.cachedFetches, 1);
  EXPECT_EQ(g_playersWorld.calls, (std::vector<std::wstring>{L"create 7 look other", L"animate", L"reset after 250 ms",
                                                      L"update 7"}));
  // The removal is due 15000 ms after the change: nothing at 14999, one event with the next
  // millisecond.
  Pump(14999);
  EXPECT_TRUE(g_playersPosted.empty());
  Pump(1);
  ASSERT_EQ(g_playersPosted.size(), 1u);
  EXPECT_EQ(g_playersPosted[0].first, Vekra::HLE_Int_RemoveResources);

  // The avatar exists: its appearance is reset when it shows another text; nothing is made again.
  g_playersWorld.calls.clear();
  manager.DoGroupUserChange(7);
  EXPECT_EQ(g_playersWorld.calls, (std::vector<std::wstring>{L"reset look", L"update 7"}));
  EXPECT_EQ(g_playersWorld.avatarsMade, 1);
  EXPECT_EQ(g_playersWorld.cachedFetches, 1) << "fetched once per release";

  // No text: nothing; no player: nothing.
  g_playersWorld.calls.clear();
  // The world holds its own copy of the member, so the text is emptied there; changing the local
  // variable would have no effect.
  g_playersWorld.members[1].appearanceText.Empty();
  manager.DoGroupUserChange(7);
  manager.DoGroupUserChange(42);
  EXPECT_TRUE(g_playersWorld.calls.empty());
}

TEST_F(GroupPlayersManagerTest, AFigureTakenOutOfTheSceneIsMadeAgain) {
  static bool standing = true;
  // A static is initialised once per process, so a repeated run would otherwise start with the
  // false left by the previous one.
  standing = true;
  InterfaceManagerHooks hooks = GetInterfaceManagerHooks();
  hooks.isAvatarLoaded = [](const boost::shared_ptr<C3DAvatar>&) { return standing; };
  SetInterfaceManagerHooks(hooks);
  GroupMemberView member = MakeMember(1, L"me");
  member.hasLimits = true;
  g_playersWorld.members = {member};
  manager.SetOwnAppearanceText(L"mine");
  manager.UpdatePlayersList();

  manager.DoGroupUserChange(1);
  ASSERT_TRUE(manager.GetOwnAvatar());
  manager.DoGroupUserChange(1);
  EXPECT_EQ(g_playersWorld.avatarsMade, 1) << "the figure stands";
  standing = false;  // a reset for another appearance took it out
  manager.DoGroupUserChange(1);
  EXPECT_EQ(g_playersWorld.avatarsMade, 2);
  EXPECT_EQ(manager.GetOwnAvatar(), manager.GetPlayer(1)->avatar) << "the own figure follows";
}

TEST_F(GroupPlayersManagerTest, TheOwnAppearanceTextIsToldToTheGroupExceptFromTheMember) {
  GroupMemberView own = MakeMember(1, L"me");
  own.hasLimits = true;
  g_playersWorld.members = {own};
  manager.UpdatePlayersList();

  g_playersWorld.ownMemberText = L"from server";
  manager.DoUpdateOwnAvatarText(1);
  EXPECT_EQ(manager.GetOwnAppearanceText(), CString(L"from server"));
  EXPECT_TRUE(g_playersWorld.sent.empty()) << "source 1 only takes the member's text";
  EXPECT_FALSE(manager.GetOwnAvatar());

  g_playersWorld.previewText = L"preview";
  manager.DoUpdateOwnAvatarText(2);
  EXPECT_TRUE(g_playersWorld.sent.empty()) << "source 2 takes the preview's text only when empty";

  // Source 3 takes the preview although the own text is already "from server", where source 2 left
  // it alone.
  manager.DoUpdateOwnAvatarText(3);
  EXPECT_EQ(manager.GetOwnAppearanceText(), CString(L"preview"));
  EXPECT_TRUE(manager.GetOwnAvatar()) << "the own player's avatar made from the own text";
  // The log has not been cleared in this test, so create being its first entry also shows that
  // sources 1 and 2 touched no avatar.
  EXPECT_EQ(g_playersWorld.calls.front(), L"create 1 preview own");
  ASSERT_EQ(g_playersWorld.sent.size(), 1u);
  // What goes to the group is the appearance read back from the avatar, not the "preview" text it
  // was made from.
  EXPECT_EQ(g_playersWorld.sent[0], std::make_pair(std::wstring(L"shown look"), false));

  manager.DoUpdateOwnAvatarText(4);
  ASSERT_EQ(g_playersWorld.sent.size(), 2u);
  EXPECT_EQ(manager.GetOwnAppearanceText(), CString(L"record preview"));
  manager.DoUpdateOwnAvatarText(4);
  EXPECT_EQ(g_playersWorld.sent.size(), 2u) << "an unchanged text is not sent again";

  g_playersWorld.inGroup = false;
  // Emptied so that source 2 has a reason to take the preview: the text then changes, and only
  // being outside the group keeps it from being sent.
  manager.SetOwnAppearanceText(CString());
  manager.DoUpdateOwnAvatarText(2);
  EXPECT_EQ(manager.GetOwnAppearanceText(), CString(L"preview"));
  EXPECT_EQ(g_playersWorld.sent.size(), 2u) << "outside a group nothing is sent";
}

// The player menu's events: join goes to the player, ignore and stop-ignore set the flag.
TEST_F(GroupPlayersManagerTest, PlayerMenuEventsJoinAndIgnore) {
  static std::vector<std::pair<std::int32_t, bool>> ignored;
  ignored.clear();
  InterfaceManagerHooks hooks = GetInterfaceManagerHooks();
  hooks.setMemberIgnored = [](std::int32_t id, bool on) { ignored.emplace_back(id, on); };
  SetInterfaceManagerHooks(hooks);
  CGroupPopupMenu menu;
  // Dispatch is immediate, so the effect of a menu event can be checked right after the call.
  // SatId carries the user id.
  auto send = [](std::int32_t id, std::int32_t satId) {
    auto event = std::make_unique<Vekra::CHLEvent>(id);
    event->AddParamInt(L"SatId", satId);
    CHLEventsMgr::GetInstance()->DispatchEventTraced(std::move(event), L"test", __LINE__);
  };
  send(Vekra::HLE_Int_IgnoreUser, 7);
  send(Vekra::HLE_Int_StopIgnoreUser, 7);
  EXPECT_EQ(ignored, (std::vector<std::pair<std::int32_t, bool>>{{7, true}, {7, false}}));

  g_playersPosted.clear();
  send(Vekra::HLE_Int_JoinUser, 0);
  send(Vekra::HLE_Int_JoinUser, 7);
  // The listener also hears the two join events themselves. Clearing here leaves just what their
  // handling queued, which Pump(0) then delivers.
  g_playersPosted.clear();
  Pump(0);
  ASSERT_EQ(g_playersPosted.size(), 1u) << "nothing for SatId 0";
  EXPECT_EQ(g_playersPosted[0].first, Vekra::GoToUser);
}

}  // namespace
