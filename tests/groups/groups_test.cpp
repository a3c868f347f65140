/*
 * Drives the group session singleton by setting its fields directly, then checks the answers built
 * on it: the follower and catch-up questions, the event pump's filter mode and the login manager's
 * user id. The pump and the login manager reach the session through registered hooks, so a test
 * has to register them before it expects the session to matter. Session, event manager and hooks
 * are shared state, cleared when a test ends.
 */
#include "groups/groups.h"

#include <gtest/gtest.h>

#include "events/hl_events_mgr.h"
#include "net/login_mgr.h"

using namespace Vekra;

namespace {

class GroupsTest : public ::testing::Test {
protected:
  void TearDown() override {
    CGroups::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    // Empty hooks detach the pump again; otherwise the registration made in one test would still
    // be in force in the next.
    SetHLEventGroupHooks({});
  }
};

TEST_F(GroupsTest, FollowingMeansInAGroupAsFollowerOrCatchingUp) {
  struct Case {
    bool inGroup;
    std::int32_t mode;
    bool follower;
    bool catchup;
  } cases[] = {
      {true, Mode_Follower, true, false}, {true, Mode_Catchup, false, true}, {true, Mode_Leader, false, false},
      {true, Mode_Detached, false, false}, {false, Mode_Follower, false, false}, {false, Mode_Catchup, false, false},
      {true, kGroupModeNone, false, false},
  };
  for (const auto& c : cases) {
    CGroups& groups = *CGroups::GetInstance();
    groups.m_inGroup = c.inGroup;
    groups.m_ownMode = c.mode;
    EXPECT_EQ(groups.IsFollowerMode(), c.follower) << c.inGroup << " " << c.mode;
    EXPECT_EQ(groups.IsCatchupMode(), c.catchup) << c.inGroup << " " << c.mode;
  }
}

int g_groupsHeard = 0;

TEST_F(GroupsTest, ThePumpFollowsTheSessionOnceRegistered) {
  CHLEventsMgr::GetInstance()->AddListenerForAll([](CHLEvent* e) { g_groupsHeard += e->GetId() == HLE_ChangeView; }, false);
  // Posting hands the event over, so a new one is built for each post.
  auto leaderEvent = [] {
    auto event = std::make_unique<CHLEvent>(HLE_ChangeView);
    event->SetOrigin(HLE_ORIGIN_GROUP);
    return event;
  };

  CGroups::GetInstance()->m_inGroup = true;
  CGroups::GetInstance()->m_ownMode = Mode_Follower;
  g_groupsHeard = 0;
  CHLEventsMgr::GetInstance()->PostEvent(leaderEvent(), 0);
  CHLEventMsgFlow::GetInstance()->PumpEvents();
  EXPECT_EQ(g_groupsHeard, 0);  // not registered: the pump knows of no group

  RegisterGroupsEventHooks();
  EXPECT_EQ(ChooseHLEventFilterMode(6), HLE_FILTER_FOLLOWING);
  CHLEventsMgr::GetInstance()->PostEvent(leaderEvent(), 0);
  CHLEventMsgFlow::GetInstance()->PumpEvents();
  EXPECT_EQ(g_groupsHeard, 1);

  // The mode is the same for both checks below and the argument decides: 6 gives replaying, 0
  // gives normal.
  CGroups::GetInstance()->m_ownMode = Mode_Detached;
  EXPECT_EQ(ChooseHLEventFilterMode(6), HLE_FILTER_REPLAYING);
  EXPECT_EQ(ChooseHLEventFilterMode(0), HLE_FILTER_NORMAL);
}

}  // namespace

namespace {

TEST(GroupsRetry, TheLoginManagerReadsTheConnectionThroughItsHooks) {
  RegisterGroupsLoginHooks();
  CGroups::GetInstance()->m_inGroup = true;
  CGroups::GetInstance()->SetUserId(31);
  boost::shared_ptr<CLoginMgr> mgr(new CLoginMgr());
  // The manager is never given an id here, so the 31 must have come from the session through the
  // hooks.
  mgr->OnGroupUidAvailable();
  EXPECT_EQ(mgr->GetUserId(), 31);
  SetLoginGroupHooks({});
  CGroups::DestroyInstance();
  CHLEventsMgr::DestroyInstance();
}

}  // namespace
