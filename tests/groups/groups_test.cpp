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
  CHLEventsMgr::GetInstance()->AddListenerForAll([](CHLEvent*) { ++g_groupsHeard; }, false);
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

  CGroups::GetInstance()->m_ownMode = Mode_Detached;
  EXPECT_EQ(ChooseHLEventFilterMode(6), HLE_FILTER_REPLAYING);
  EXPECT_EQ(ChooseHLEventFilterMode(0), HLE_FILTER_NORMAL);
}

}  // namespace

namespace {

TEST(GroupsRetry, AJoinWaitingForTheLoginRunsOnceWithTheCredentials) {
  const struct {
    std::int32_t kind;
    bool active;
    bool inGroup;
    bool joins;
  } cases[] = {
      {Retry_None, false, false, false}, {Retry_Join, false, false, true}, {Retry_Rejoin, false, false, true},
      {Retry_Join, true, false, false},  {Retry_Rejoin, false, true, false},
  };
  for (const auto& c : cases) {
    CGroups& groups = *CGroups::GetInstance();
    groups.SetRetryAfterLogin(c.kind);
    groups.SetActive(c.active);
    groups.m_inGroup = c.inGroup;
    groups.DoRetryAfterLogin(L"a@b", L"pw");
    EXPECT_EQ(groups.GetRetryKind(), Retry_None) << c.kind;
    const auto join = groups.TakeJoinRequest();
    ASSERT_EQ(join.has_value(), c.joins) << c.kind << c.active << c.inGroup;
    if (join) {
      EXPECT_EQ(join->retryKind, c.kind);
      EXPECT_EQ(join->text1, L"a@b");
      EXPECT_EQ(join->text2, L"pw");
    }
    groups.DoRetryAfterLogin(L"a@b", L"pw");  // forgotten once run
    EXPECT_FALSE(groups.TakeJoinRequest().has_value());
    CGroups::DestroyInstance();
  }
}

TEST(GroupsRetry, TheLoginManagerReadsTheConnectionThroughItsHooks) {
  RegisterGroupsLoginHooks();
  CGroups::GetInstance()->SetActive(true);
  CGroups::GetInstance()->SetUserId(31);
  boost::shared_ptr<CLoginMgr> mgr(new CLoginMgr());
  mgr->OnGroupUidAvailable();
  EXPECT_EQ(mgr->GetUserId(), 31);
  SetLoginGroupHooks({});
  CGroups::DestroyInstance();
}

}  // namespace
