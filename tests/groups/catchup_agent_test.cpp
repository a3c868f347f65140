/*
 * Drives the catch-up agent through its choices for a followed target: cancel, end at once, walk,
 * take a taxi, or travel to a city or village first. Begin places both users, starts the agent and
 * hands it the target's data and then its status, on which it decides. The outcome is read from
 * the agent's state and from the events recorded in g_raised. A test that calls Begin twice clears
 * that record in between, so its counts cover one round.
 */
#include "groups/catchup_agent.h"

#include "tests/groups/agent_test_support.h"

using namespace Vekra;
using namespace agenttest;

namespace {

class CatchupAgentTest : public AgentWorld {
protected:
  void SetUp() override {
    AgentWorld::SetUp();
    own.SetOwnMember(true);
    own.m_height = 2.0f;
    // The taxi limit is ten times the walking limit, so a curve's duration tells which of the two
    // timed it.
    own.m_walkSpeedLimit = 1.1f;
    own.m_taxiSpeedLimit = 11.0f;
  }
  void TearDown() override {
    agent.Reset();
    AgentWorld::TearDown();
  }

  // Own user in city 5 at (0, 0) in `view`; the target as given; the catch-up decided.
  void Begin(const CGroupUserStatus& targetStatus, bool stay = false, std::int32_t view = 0,
             const wchar_t* targetLocation = L"") {
    own.SetStatus(Status(5, view, 0.0f, 0.0f, 0.0f, 1.0f));
    own.DoSetPosAndLookatFromCurrentStatus(false);
    target.m_locationUrl = targetLocation;
    target.SetStatus(targetStatus);
    agent.SetOwnData(&own);
    // The order matters: OnTargetData needs a started agent and brings it to CatchState_Decide,
    // and OnTargetStatus then makes it decide on the status set above. A failed ASSERT leaves only
    // Begin; the calling test goes on.
    ASSERT_TRUE(agent.Start(2, stay));
    agent.OnTargetData(&target);
    ASSERT_EQ(agent.GetState(), CatchState_Decide);
    agent.OnTargetStatus();
    Pump();
  }

  // Declared before the agent and so destroyed after it, since Begin gives the agent the addresses
  // of both.
  CGroupUserData own{1, L"me"};
  CGroupUserData target{2, L"them"};
  CCatchupAgent agent;
};

TEST_F(CatchupAgentTest, StayInPlaceCancelsATargetInAnotherCityWithoutTravel) {
  Begin(Status(9, 0, 10.0f, 10.0f, 10.0f, 11.0f), true);
  EXPECT_EQ(Count(HLE_RequestCity), 0);
  EXPECT_EQ(Count(HLE_Int_TryStopFollowing), 1);
  EXPECT_EQ(agent.GetState(), CatchState_Ready);
  EXPECT_EQ(agent.GetTargetId(), 0);
}

// The target is 1 unit away, so no walk or taxi is started. The own user begins in view 1, and the
// first two events bring it back from there.
TEST_F(CatchupAgentTest, ANearTargetEndsAtOnceBackIn3DWithOneToThreeRandomSteps) {
  Begin(Status(5, 0, 1.0f, 0.0f, 1.0f, 1.0f), false, 1);
  Pump(30);
  const std::vector<std::int32_t> ids = Ids();
  ASSERT_GE(ids.size(), 4u);
  // Only the first four events have a fixed order. The number of random steps varies, so it is
  // checked as a range.
  const std::vector<std::int32_t> head(ids.begin(), ids.begin() + 4);
  EXPECT_EQ(head, (std::vector<std::int32_t>{HLE_ReturnFromWebView, HLE_ChangeView, HLE_StopTaxi,
                                             HLE_Int_TryStopFollowing}));
  const int steps = Count(HLE_Int_MoveInRandomDirection);
  EXPECT_GE(steps, 1);
  EXPECT_LE(steps, 3);
  EXPECT_EQ(Count(HLE_UserPosition) + Count(HLE_StartTaxi), 0) << "not walked to";
  EXPECT_EQ(agent.GetState(), CatchState_Ready);
}

TEST_F(CatchupAgentTest, AnUnknownTargetCancels) {
  struct Case {
    const char* name;
    CGroupUserStatus status;
    bool tooltip;
  } cases[] = {
      {"at (0, 0)", Status(5, 0, 0.0f, 0.0f, 0.0f, 1.0f), false},
      {"in no city and no village", Status(0, 0, 7.0f, 7.0f, 7.0f, 8.0f), true},
  };
  // No Reset between the rows: a cancelled round must leave the agent ready for the next Start.
  for (const auto& c : cases) {
    g_raised.clear();
    Begin(c.status);
    Pump(30);
    EXPECT_EQ(Count(HLE_Int_TryStopFollowing), 1) << c.name;
    EXPECT_EQ(Count(HLE_Int_ShowCatchupCancelUserInNonCityState), c.tooltip ? 1 : 0) << c.name;
    EXPECT_EQ(Count(HLE_RequestCity) + Count(HLE_StartTaxi) + Count(HLE_UserPosition), 0) << c.name;
    EXPECT_EQ(agent.GetState(), CatchState_Ready) << c.name;
  }
}

TEST_F(CatchupAgentTest, AFarWalkIsTimedAtTheTaxiSpeedAndAHiddenTargetTakesATaxi) {
  Begin(Status(5, 0, 100.0f, 0.0f, 100.0f, 1.0f));
  ASSERT_EQ(agent.GetState(), CatchState_Walking);
  ASSERT_EQ(agent.GetCurve().GetPointCount(), 4);
  // 100 units at 11 a second take about 9091 ms; at the walking limit of 1.1 they would take ten
  // times as long.
  EXPECT_NEAR(agent.GetCurve().GetPoint(2).duration, 100000.0f / 11.0f, 1.0f);
  EXPECT_EQ(Count(HLE_UserPosition), 1) << "the first step at once";

  agent.Reset();
  g_raised.clear();
  // The same target, now reported as out of sight.
  g_visible = false;
  Begin(Status(5, 0, 100.0f, 0.0f, 100.0f, 1.0f));
  EXPECT_EQ(agent.GetState(), CatchState_InTaxi);
  ASSERT_EQ(Count(HLE_StartTaxi), 1);
  CVector3 to, toLookAt;
  EXPECT_TRUE(CHLEventPosInterface(*Find(HLE_StartTaxi)->event).GetTarget(&to, &toLookAt));
  EXPECT_FLOAT_EQ(to.x, 100.0f);
  EXPECT_EQ(Find(HLE_StartTaxi)->origin, HLE_ORIGIN_GROUP);
}

TEST_F(CatchupAgentTest, ACityLoadedOnTheWayPlacesTheOwnUserAtTheTarget) {
  Begin(Status(9, 0, 30.0f, 40.0f, 30.0f, 41.0f));
  ASSERT_EQ(Count(HLE_RequestCity), 1);
  EXPECT_EQ(agent.GetState(), CatchState_ChangingPlace);
  g_raised.clear();
  agent.OnCityLoaded();
  // Checked before any pump, so a position event that was merely posted would not be here yet.
  ASSERT_FALSE(g_raised.empty());
  EXPECT_EQ(g_raised.front().id, HLE_UserPosition) << "dispatched before anything posted";
  CVector3 at;
  EXPECT_TRUE(CHLEventPosInterface(*g_raised.front().event).GetPos(&at));
  EXPECT_FLOAT_EQ(at.x, 30.0f);
  // Status coordinates lie on the ground plane: the status y of 40 becomes the z of the position.
  EXPECT_FLOAT_EQ(at.z, 40.0f);
  EXPECT_FLOAT_EQ(own.m_position.x, 30.0f);
  Pump();
  EXPECT_EQ(Count(HLE_Int_TryStopFollowing), 1);
  EXPECT_EQ(agent.GetState(), CatchState_Ready);
}

// With the target in city 0 its location address decides. A script address raises no village
// request and ends the catch-up.
TEST_F(CatchupAgentTest, OnlyAWebAddressIsTravelledTo) {
  Begin(Status(0, 0, 3.0f, 3.0f, 3.0f, 4.0f), false, 0, L"javascript:alert(1)");
  EXPECT_EQ(Count(HLE_RequestVillage), 0);
  EXPECT_EQ(agent.GetState(), CatchState_Ready);
  agent.Reset();
  g_raised.clear();
  Begin(Status(0, 0, 3.0f, 3.0f, 3.0f, 4.0f), false, 0, L"https://v.example/home");
  ASSERT_EQ(Count(HLE_RequestVillage), 1);
  EXPECT_EQ(agent.GetState(), CatchState_ChangingPlace);
}

TEST_F(CatchupAgentTest, AFinishedWalkWaitsSilentlyUntilTheTargetMoves) {
  Begin(Status(5, 0, 10.0f, 0.0f, 10.0f, 1.0f));
  ASSERT_EQ(agent.GetState(), CatchState_Walking);
  // The limit of 40 seconds is ample: 10 units take about 9.1 seconds even at 1.1 a second.
  for (int i = 0; i < 40 && agent.GetCurve().GetPointCount() > 0; ++i) {
    Advance(1000);
    agent.Update();
  }
  Pump();
  g_raised.clear();
  // With the curve used up, time and updates raise nothing, but the agent keeps its walking state
  // and the target.
  Advance(1000);
  agent.Update();
  agent.Update();
  Pump();
  EXPECT_TRUE(g_raised.empty());
  EXPECT_EQ(agent.GetState(), CatchState_Walking);
  // Another 10 units on: the status alone sets the agent moving again, with no new Start.
  target.SetStatus(Status(5, 0, 20.0f, 0.0f, 20.0f, 1.0f));
  agent.OnTargetStatus();
  Pump();
  EXPECT_GE(Count(HLE_UserPosition), 1);
}

}  // namespace
