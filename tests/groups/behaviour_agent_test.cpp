/*
 * Feeds CBehaviourAgent the packets a group leader would send and checks what it raises for the
 * own user. The helpers queue statuses and events, Frame runs one update and delivers its posts,
 * and the tests then read g_raised, the agent's state, its queue or its curve. The own record is
 * shared: the agent gets it by lookup, and the request board reports its status back. Time moves
 * only when a test advances the clock, so limits can be checked to the millisecond.
 */
#include "groups/behaviour_agent.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "groups/group_pkts.h"
#include "tests/groups/agent_test_support.h"

using namespace Vekra;
using namespace agenttest;

namespace {

class BehaviourAgentTest : public AgentWorld {
protected:
  void SetUp() override {
    AgentWorld::SetUp();
    own.SetOwnMember(true);
    leader.m_locationUrl = L"";
    g_reportedOwn = &own;
    agent = std::make_unique<CBehaviourAgent>();
    // The lookups capture the fixture and hand out pointers to its members, so the agent must not
    // outlive them.
    agent->SetLookups([this] { return &own; }, [this] { return &leader; });
    Pump();
    // Whatever was raised during setup is dropped, so the tests count only their own events.
    g_raised.clear();
  }
  void TearDown() override {
    // The agent goes first, while the event manager and the board still exist.
    agent.reset();
    AgentWorld::TearDown();
  }

  // The own user stands in city 5 in the 3D view.
  void StartInCity(std::int32_t cityId = 5, float x = 0.0f, float y = 0.0f) {
    agent->Start(Status(cityId, 0, x, y, x, y + 1.0f), true);
  }
  void AddStatus(const CGroupUserStatus& status) {
    auto packet = std::make_unique<CStatusPkt>();
    packet->SetFromStatus(status);
    agent->AddPacket(std::move(packet));
  }
  void AddEvent(CHLEvent& event) {
    // The origin is set before packing, marking the event as one that came from the group.
    event.SetOrigin(HLE_ORIGIN_GROUP);
    agent->AddPacket(std::make_unique<CHLEventPkt>(event));
  }
  void AddId(std::int32_t id) {
    CHLEvent event(id);
    AddEvent(event);
  }
  // The map's y becomes the z of the 3D vectors. The height of 2 matches the default height set on
  // the board.
  void AddPosition(std::int32_t id, float x, float y, std::int64_t eta) {
    CHLEventPosInterface event;
    event.SetId(id);
    (void)event.SetPosLookAtETA(CVector3(x, 2.0f, y), CVector3(x, 2.0f, y + 1.0f), eta);
    AddEvent(event);
  }
  void AddView(std::int32_t view, const wchar_t* url = nullptr) {
    CHLChangeViewEvent event;
    (void)event.SetView(view);
    if (url) (void)event.SetWebViewUrl(url);
    AddEvent(event);
  }
  // One frame at the current time, then the posts it made are delivered.
  void Frame() {
    agent->Update();
    // Pumping with 0 ms delivers the posts without moving the clock, so a frame takes no time.
    Pump();
  }

  CGroupUserData own{1, L"me"};
  CGroupUserData leader{2, L"lead"};
  std::unique_ptr<CBehaviourAgent> agent;
};

TEST_F(BehaviourAgentTest, ReplaysTheLeadersCommandsInOrderAsTheOwnUsersAndNeverTheDemoOrExit) {
  StartInCity();
  AddStatus(Status(5, 0, 0.0f, 0.0f, 0.0f, 1.0f));
  AddPosition(HLE_UserPosition, 2.0f, 0.0f, 500);
  AddId(HLE_ExitApp);
  AddId(HLE_PlayDefaultDemo);
  AddId(HLE_PlayDemoNum);
  AddView(1);
  CHLChangeZoomEvent zoom;
  (void)zoom.SetZoom(1);
  AddEvent(zoom);
  CHLRequestCityEvent city;
  (void)city.SetCityId(7);
  AddEvent(city);
  AddPosition(HLE_UserStopped, 3.0f, 0.0f, 0);
  Frame();
  Advance(6000);  // past the hold that follows entering the map
  Frame();
  agent->Stop();
  Pump();

  // Each of the three replayed commands has a HLE_StopTaxi before it. The positions, the exit and
  // both demo commands leave no event of their own.
  const std::vector<std::int32_t> golden = {HLE_StopTaxi, HLE_ChangeView, HLE_StopTaxi, HLE_ChangeMapZoom,
                                            HLE_StopTaxi, HLE_RequestCity, HLE_Int_StopAnyUserMovement,
                                            HLE_StopTaxi};
  EXPECT_EQ(Ids(), golden);
  for (const auto& r : g_raised)
    EXPECT_EQ(r.origin, r.id == HLE_Int_StopAnyUserMovement ? HLE_ORIGIN_LOCAL : HLE_ORIGIN_GROUP) << r.id;
  std::int32_t cityId = 0;
  EXPECT_TRUE(Find(HLE_RequestCity)->event->GetParamInt(L"CityId", &cityId));
  EXPECT_EQ(cityId, 7);
  // The own status already names the requested city, although no load has been reported.
  EXPECT_EQ(own.m_currentStatus.cityId, 7);
  EXPECT_EQ(agent->GetQueueSize(), 0u);
  EXPECT_FALSE(agent->IsStarted());
}

TEST_F(BehaviourAgentTest, AReturnFromTheMapWaitsOutTheHoldThenIsReplayedAtOnce) {
  StartInCity();
  AddStatus(Status(5, 0, 0.0f, 0.0f, 0.0f, 1.0f));
  AddView(1);
  Frame();
  ASSERT_EQ(agent->GetState(), BehState_InMapView);
  g_raised.clear();
  AddView(0);
  // The steps add up to 1000, 3000 and 4999 ms since the map was entered. The single millisecond
  // after the loop completes the 5000 ms hold.
  for (const std::uint64_t step : {1000, 2000, 1999}) {
    Advance(step);
    Frame();
    EXPECT_EQ(Count(HLE_ChangeView), 0) << "still held";
  }
  Advance(1);
  Frame();
  EXPECT_EQ(Count(HLE_ChangeView), 1);
  EXPECT_EQ(agent->GetState(), BehState_Wait);
  EXPECT_EQ(own.m_currentStatus.view, 0);
}

TEST_F(BehaviourAgentTest, ALeaderInAnotherCityIsRequestedOnceAndRetriedEveryFrame) {
  StartInCity(5);
  AddStatus(Status(9, 0, 4.0f, 4.0f, 4.0f, 5.0f));
  for (int i = 0; i < 4; ++i) {
    Advance(20);
    Frame();
  }
  // Four frames pass and the status is still queued, yet it must not raise a second request.
  EXPECT_EQ(Count(HLE_RequestCity), 1);
  EXPECT_EQ(agent->GetQueueSize(), 1u) << "the status waits for the city";
  EXPECT_EQ(agent->GetState(), BehState_LoadingCity);
  EXPECT_TRUE(own.m_currentStatus.loading);
}

TEST_F(BehaviourAgentTest, AWebViewChangeWaitsWhileTheWindowIsMinimized) {
  StartInCity();
  AddStatus(Status(5, 0, 0.0f, 0.0f, 0.0f, 1.0f));
  AddView(2, L"https://example.org/page");
  CHLRequestResult::GetInstance()->SetMainWindowMinimized(1, HLEventClockNow());
  Frame();
  // A second frame shows that the change stays queued instead of being dropped or replayed late.
  Frame();
  EXPECT_EQ(Count(HLE_ChangeView), 0);
  EXPECT_EQ(agent->GetQueueSize(), 1u);
  EXPECT_TRUE(agent->IsFollowedIntoWebView()) << "marked as soon as it is seen";
  CHLRequestResult::GetInstance()->SetMainWindowMinimized(0, HLEventClockNow());
  // No time has passed since the last frame: restoring the window is enough to release the change.
  Frame();
  ASSERT_EQ(Count(HLE_ChangeView), 1);
  CString url;
  EXPECT_TRUE(Find(HLE_ChangeView)->event->GetParamString(L"WebViewUrl", &url));
  EXPECT_EQ(url, CString(L"https://example.org/page"));
}

TEST_F(BehaviourAgentTest, OnlyWebAddressesFromTheLeaderChangeTheOwnPlace) {
  StartInCity();
  AddStatus(Status(5, 0, 0.0f, 0.0f, 0.0f, 1.0f));
  // The acceptable address comes last, so the three refused ones must be dropped without blocking
  // the queue.
  for (const wchar_t* url : {L"javascript:alert(1)", L"/etc/passwd", L"file:///etc/passwd", L"https://v.example/x"}) {
    CHLRequestVillageEvent village;
    (void)village.SetVillageUrl(url);
    AddEvent(village);
  }
  AddView(2, L"javascript:alert(2)");
  Frame();
  ASSERT_EQ(Count(HLE_RequestVillage), 1);
  CString url;
  EXPECT_TRUE(Find(HLE_RequestVillage)->event->GetParamString(L"VillageUrl", &url));
  EXPECT_EQ(url, CString(L"https://v.example/x"));
  EXPECT_EQ(Count(HLE_ChangeView), 0);

  // A leader in a village reached by status only.
  agent->Stop();
  g_raised.clear();
  StartInCity();
  // Here the address sits in the leader's record and not in an event, and it must be refused just
  // the same.
  leader.m_locationUrl = L"javascript:alert(1)";
  AddStatus(Status(0, 0, 0.0f, 0.0f, 0.0f, 1.0f));
  Frame();
  EXPECT_EQ(Count(HLE_RequestVillage), 0);
}

TEST_F(BehaviourAgentTest, AHiddenLeaderIsReachedByTaxiAndAStuckTaxiIsLeftAfter15s) {
  StartInCity();
  AddStatus(Status(5, 0, 0.0f, 0.0f, 0.0f, 1.0f));
  Frame();
  // The first status was handled while the leader was visible; from here on each visibility
  // request is answered with no.
  g_visible = false;
  AddPosition(HLE_UserPosition, 50.0f, 0.0f, 400);
  Advance(10);
  Frame();
  ASSERT_EQ(Count(HLE_StartTaxi), 1);
  const auto* taxi = Find(HLE_StartTaxi);
  EXPECT_EQ(taxi->origin, HLE_ORIGIN_GROUP);
  CVector3 target, targetLookAt;
  EXPECT_TRUE(CHLEventPosInterface(*taxi->event).GetTarget(&target, &targetLookAt));
  EXPECT_FLOAT_EQ(target.x, 50.0f);
  EXPECT_EQ(agent->GetState(), BehState_CatchUpInTaxi);
  g_raised.clear();
  Advance(15000);
  Frame();
  EXPECT_EQ(Count(HLE_StopTaxi), 0) << "15 s are allowed";
  // The limit is exclusive: at 15000 ms the taxi is kept, at 15001 ms it is left.
  Advance(1);
  Frame();
  EXPECT_EQ(Count(HLE_StopTaxi), 1);
  EXPECT_EQ(agent->GetState(), BehState_FollowWalking);
}

TEST_F(BehaviourAgentTest, ALongWalkIsTimedAtTheTaxiSpeed) {
  struct Case {
    float distance;
    // The limits are 1.1 times the board's speeds of 1 and 10. One unit walked takes 909 ms; 100
    // units would take about 90909 ms on foot, so they are timed at 11, giving 9091 ms.
    float expectedMs;
  } cases[] = {
      {1.0f, 1000.0f / 1.1f},       // walked
      {100.0f, 100000.0f / 11.0f},  // over 2000 ms walking: timed as a ride
  };
  for (const auto& c : cases) {
    StartInCity();
    AddStatus(Status(5, 0, c.distance, 0.0f, c.distance, 1.0f));
    // Update is called without Pump, so the curve is examined before any posted event is
    // delivered.
    agent->Update();
    ASSERT_GE(agent->GetCurve().GetPointCount(), 2) << c.distance;
    EXPECT_NEAR(agent->GetCurve().GetPoint(1).duration, c.expectedMs, 1.0f) << c.distance;
    agent->Stop();
  }
}

TEST_F(BehaviourAgentTest, TheCurveSpeedKeepsUpWithTheLeaderWithinTheLimits) {
  // The leader reports a point every 1000 ms, `spacing` apart: the speed to keep up is
  // 3 x spacing / 4 s, used as it is below the walking limit (1.1), lowered to it between the
  // limits, and capped at the taxi limit (11).
  struct Case {
    float spacing;
    float speed;
  } cases[] = {{1.0f, 0.75f}, {10.0f, 1.1f}, {20.0f, 11.0f}};
  for (const auto& c : cases) {
    StartInCity();
    AddStatus(Status(5, 0, 0.0f, 0.0f, 0.0f, 1.0f));
    Frame();
    for (int i = 1; i <= 4; ++i) AddPosition(HLE_UserPosition, c.spacing * static_cast<float>(i), 0.0f, 1000);
    Advance(1);
    Frame();
    ASSERT_EQ(agent->GetState(), BehState_FollowWalking) << c.spacing;
    // After the first frame the agent is in BehState_FollowWalking; the curve is measured after a
    // second one.
    Advance(1);
    Frame();
    ASSERT_GE(agent->GetCurve().GetPointCount(), 3) << c.spacing;
    // Spacing 1 at speed 0.75 gives 1333 ms, spacing 10 at 1.1 gives 9091 ms, and spacing 20 at 11
    // gives 1818 ms.
    EXPECT_NEAR(agent->GetCurve().GetPoint(2).duration, c.spacing / c.speed * 1000.0f, 2.0f) << c.spacing;
    agent->Stop();
  }
}

TEST_F(BehaviourAgentTest, AnAbsurdLeaderEtaLeavesTheCurveTimesFiniteAndForward) {
  // One position with an ETA at the edge of the int64 range, then ordinary ones: the speed
  // taken from the leader's average interval must stay a forward one.
  for (const std::int64_t absurd : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::max() / 9 + 1}) {
    StartInCity();
    AddStatus(Status(5, 0, 0.0f, 0.0f, 0.0f, 1.0f));
    Frame();
    AddPosition(HLE_UserPosition, 1.0f, 0.0f, absurd);
    // The ordinary intervals follow the absurd one, so the average has to cope with both together.
    for (int i = 2; i <= 6; ++i) AddPosition(HLE_UserPosition, static_cast<float>(i), 0.0f, 1000);
    for (int frame = 0; frame < 3; ++frame) {
      Advance(1);
      Frame();
    }
    const CSplineCurve& curve = agent->GetCurve();
    ASSERT_GE(curve.GetPointCount(), 3) << absurd;
    for (int i = 0; i < curve.GetPointCount(); ++i) {
      EXPECT_TRUE(std::isfinite(curve.GetPoint(i).duration)) << absurd << " point " << i;
      // Zero is allowed, but a negative duration would make the curve run backwards in time.
      EXPECT_GE(curve.GetPoint(i).duration, 0.0f) << absurd << " point " << i;
    }
    agent->Stop();
  }
}

TEST_F(BehaviourAgentTest, AfterACityLoadTheOwnUserStandsAtTheNewestQueuedPosition) {
  StartInCity();
  AddStatus(Status(5, 0, 0.0f, 0.0f, 0.0f, 1.0f));
  Frame();
  CHLEvent other(HLE_SelectCategory);
  AddEvent(other);
  AddPosition(HLE_UserPosition, 1.0f, 0.0f, 300);
  AddPosition(HLE_UserPosition, 2.0f, 0.0f, 300);
  AddPosition(HLE_UserStopped, 3.0f, 0.0f, 300);
  g_raised.clear();
  // No frame runs after the packets are added, so all four are still queued when the load is
  // reported.
  agent->OnCityLoaded();
  Pump();
  ASSERT_EQ(Count(HLE_UserPosition), 1);
  CVector3 at;
  EXPECT_TRUE(CHLEventPosInterface(*Find(HLE_UserPosition)->event).GetPos(&at));
  // The newest position came from a HLE_UserStopped packet, yet it is raised as HLE_UserPosition.
  // The two older positions raise nothing.
  EXPECT_FLOAT_EQ(at.x, 3.0f);
  EXPECT_EQ(Count(HLE_SelectCategory), 0) << "older than the position: dropped";
  EXPECT_EQ(agent->GetQueueSize(), 0u);
  EXPECT_FLOAT_EQ(own.m_currentStatus.posX, 3.0f);
  EXPECT_EQ(agent->GetState(), BehState_Wait);
}

TEST_F(BehaviourAgentTest, TheFirstLeaderStatusInTheWebViewMarksTheOwnUserAsFollowingThere) {
  StartInCity();
  agent->SetLeaderUrl(L"https://example.org/read");
  CGroupUserStatus status = Status(5, 1, 0.0f, 0.0f, 0.0f, 1.0f);
  AddStatus(status);
  Frame();
  EXPECT_TRUE(agent->IsFollowedIntoWebView());
  ASSERT_EQ(Count(HLE_ChangeView), 1);
  std::int32_t view = -1;
  CString url;
  EXPECT_TRUE(Find(HLE_ChangeView)->event->GetParamInt(L"View", &view));
  // View 1 in the leader's status leads to View 2 in the raised event, so the two numbers must not
  // be compared directly. The address comes from SetLeaderUrl.
  EXPECT_EQ(view, 2);
  EXPECT_TRUE(Find(HLE_ChangeView)->event->GetParamString(L"WebViewUrl", &url));
  EXPECT_EQ(url, CString(L"https://example.org/read"));
}

}  // namespace
