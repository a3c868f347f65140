// Member avatars: the curve they travel along, their jumps and moves, and their fading.
#include "groups/group_member.h"

#include <gtest/gtest.h>

#include <vector>

#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"
#include "platform/time/time.h"

namespace {

using namespace Vekra;

// The look-at point lies 1 unit ahead in x. `ms` is the time needed to get here from the point
// before, so the first point of a curve has 0.
CCurvePoint Point(float x, float y, float ms) { return CCurvePoint{CVector2(x, y), CVector2(x + 1, y), ms}; }

// The expected value, worked out apart from the curve's own code: a cubic Hermite segment from p1
// to p2 whose tangents are half the distance between the neighbouring points. For 0, 0, 4, 4 at t
// = 0.5 both tangents are 2 and their shares, +0.25 and -0.25, cancel, which leaves the midpoint
// 2.
float Hermite(float p0, float p1, float p2, float p3, float t) {
  const float m1 = 0.5f * (p2 - p0), m2 = 0.5f * (p3 - p1);
  return (2 * t * t * t - 3 * t * t + 1) * p1 + (t * t * t - 2 * t * t + t) * m1 + (-2 * t * t * t + 3 * t * t) * p2 +
         (t * t * t - t * t) * m2;
}

TEST(SplineCurve, TwoPointsGiveTheMidpointAtHalfTimeAndTheTargetAtTheEnd) {
  CSplineCurve curve;
  curve.AddPoint(Point(0, 0, 0));
  curve.AddPoint(Point(4, 2, 1000));
  CVector2 pos, look;
  // Evaluate takes the time passed since the last call, not a time from the start: two calls of
  // 500 reach the end at 1000 ms.
  ASSERT_TRUE(curve.Evaluate(500, pos, look));
  // P0 = P1 and P3 = P2: both tangents lie along the segment.
  EXPECT_FLOAT_EQ(pos.x, Hermite(0, 0, 4, 4, 0.5f));
  EXPECT_FLOAT_EQ(pos.y, Hermite(0, 0, 2, 2, 0.5f));
  EXPECT_FLOAT_EQ(look.x, Hermite(1, 1, 5, 5, 0.5f));
  EXPECT_FLOAT_EQ(curve.GetTimeIntoSegment(), 500.0f);
  EXPECT_FALSE(curve.IsFinished());
  ASSERT_TRUE(curve.Evaluate(500, pos, look));
  EXPECT_TRUE(curve.IsFinished());
  EXPECT_FLOAT_EQ(pos.x, 4);
  EXPECT_FLOAT_EQ(pos.y, 2);
  CVector2 none;
  // Without points there is no position to give, and the return value is the only sign of it.
  CSplineCurve empty;
  EXPECT_FALSE(empty.Evaluate(10, none, none));
}

TEST(SplineCurve, PassedPointsAreDroppedAndTheTimeOriginMovesWithThem) {
  CSplineCurve curve;
  curve.AddPoint(Point(0, 0, 0));
  for (int i = 1; i <= 5; ++i) curve.AddPoint(Point(static_cast<float>(i), 0, 100));
  CVector2 pos, look;
  // 350 ms pass points 1, 2 and 3 and end halfway to 4. Points 2 and 3 stay because the tangents
  // need them; 0 and 1 go. The time origin moves to point 2, so 200 ms come off both figures: 350
  // becomes 150 elapsed, and 500 becomes 300 in total.
  ASSERT_TRUE(curve.Evaluate(350, pos, look));  // inside the segment 3 -> 4
  EXPECT_EQ(curve.GetPointCount(), 4);         // two kept behind the target
  EXPECT_EQ(curve.GetP2(), 2);
  EXPECT_FLOAT_EQ(curve.GetPoint(curve.GetP2()).position.x, 4);
  EXPECT_FLOAT_EQ(curve.GetElapsed(), 150);
  EXPECT_FLOAT_EQ(curve.GetTotal(), 300);
  EXPECT_NEAR(pos.x, 3.5f, 1e-4);  // evenly spaced points: the curve runs straight
}

TEST(SplineCurve, RemovingAndInsertingKeepTheTimes) {
  CSplineCurve curve;
  curve.AddPoint(Point(0, 0, 0));
  curve.AddPoint(Point(1, 0, 100));
  curve.AddPoint(Point(2, 0, 200));
  curve.AddPoint(Point(3, 0, 300));
  // 100 + 200 = 300 for the next point, so the points behind it are still reached at the same time
  // and the total stays 600.
  curve.RemovePoint(1);  // inner: its time goes to the next point
  EXPECT_FLOAT_EQ(curve.GetPoint(1).duration, 300);
  EXPECT_FLOAT_EQ(curve.GetTotal(), 600);
  // No later point can take over its 300 ms, so the total falls from 600 to 300.
  curve.RemovePoint(curve.GetPointCount() - 1);  // last: its time is gone
  EXPECT_FLOAT_EQ(curve.GetTotal(), 300);
  // The fraction splits the 300 ms of the segment it lands in: 75 up to the new point and 225
  // after it. The duration of 0 passed with the point is not used.
  curve.InsertPoint(Point(9, 9, 0), 1, 0.25f);
  EXPECT_FLOAT_EQ(curve.GetPoint(1).duration, 75);
  EXPECT_FLOAT_EQ(curve.GetPoint(2).duration, 225);
  EXPECT_FLOAT_EQ(curve.GetTotal(), 300);
  curve.RemovePoint(7);  // beyond the end: nothing
  EXPECT_EQ(curve.GetPointCount(), 3);

  float durations = 0, lengths = 0;
  CSplineCurve straight;
  straight.AddPoint(Point(0, 0, 0));
  straight.AddPoint(Point(3, 0, 1000));
  straight.AddPoint(Point(3, 4, 1000));
  // Lengths are measured straight from point to point: 3 along x and then 4 along y.
  straight.GetRemaining(0, durations, lengths);
  EXPECT_FLOAT_EQ(durations, 2000);
  EXPECT_FLOAT_EQ(lengths, 7);
  straight.SetSpeedFrom(0, 2.0f);  // 3 and 4 units at 2 a second
  EXPECT_FLOAT_EQ(straight.GetPoint(1).duration, 1500);
  EXPECT_FLOAT_EQ(straight.GetPoint(2).duration, 2000);
  EXPECT_FLOAT_EQ(straight.GetTotal(), 3500);
}

// What the world answers and what the members post.
struct World {
  // Static, because the listeners are plain functions without an object behind them.
  static inline bool visible = true;
  static inline std::vector<CHLEvent> posted;
  // Answers during the request itself, by storing the result under the same two points that the
  // request names.
  static void Answer(CHLEvent* event) {
    CVector3 source, target;
    const auto& request = static_cast<const CHLVisibilityTestEvent&>(*event);
    (void)request.GetSrcPos(&source);
    (void)request.GetTrgPos(&target);
    CHLRequestResult::GetInstance()->SetVisibilityTest(source, target, visible);
  }
  static void Record(CHLEvent* event) { posted.push_back(*event); }
};

class MemberTest : public testing::Test {
protected:
  void SetUp() override {
    RegisterGroupsParamTable();
    CUniverse::GetInstance()->GetGroupsParams().SetDefaults();
    CHLEventsMgr::GetInstance()->AddListener(&World::Answer, HLE_Int_Request_VisibilityTest);
    for (int id : {HLE_Int_FadeAvatarIn, HLE_Int_FadeAvatarOut, HLE_Int_PositionChanged})
      CHLEventsMgr::GetInstance()->AddListener(&World::Record, id);
    // Static state survives a test, and one test below sets it to false.
    World::visible = true;
  }
  void TearDown() override {
    CHLEventsMgr::DestroyInstance();
    CHLRequestResult::DestroyInstance();
    CUniverse::DestroyInstance();
    // The table is set through a static function and is not tied to the universe destroyed above,
    // so it is taken out separately.
    CGroupsParams::SetParamTable(nullptr, 0);
  }
  // Delivers what was posted and keeps the events of `id`.
  std::vector<CHLEvent> Posted(std::int32_t id) {
    // Pumping delivers whatever is due, whatever its id, and this clears what earlier calls
    // recorded. Asking for one id therefore also uses up the waiting events of the others.
    World::posted.clear();
    CHLEventsMgr::GetInstance()->ProcessDueEvents(HLE_FILTER_NORMAL, true);
    std::vector<CHLEvent> out;
    for (const CHLEvent& e : World::posted)
      if (e.GetId() == id) out.push_back(e);
    return out;
  }
  static CGroupUserStatus Status(float x, float y, std::int32_t city, bool moving = true) {
    CGroupUserStatus status;
    status.posX = x;
    status.posY = y;
    status.lookAtX = x + 1;
    status.lookAtY = y;
    status.cityId = city;
    status.view = 0;
    status.moving = moving;
    return status;
  }
  // A status takes effect in two steps: SetStatus stores it, and OnStatusApplied decides between a
  // jump and a move. `refresh` can turn a jump into a move, as the version cases show.
  static void Apply(CGroupMember& member, const CGroupUserStatus& status, bool refresh = false) {
    member.SetStatus(status);
    member.OnStatusApplied(refresh);
  }

  plat::ManualClock clock;
  // Declared after the clock it installs, so it is undone before that clock is destroyed.
  plat::ScopedClock scoped{clock};
};

TEST_F(MemberTest, AnEleventhPointReplacesTheTenth) {
  CGroupMember member(5, L"m");
  // Reports a position `i` units along x, to be reached in 100 ms.
  auto report = [&](int i) {
    CHLUserPositionEvent event;
    (void)event.SetPosLookAtETA(CVector3(static_cast<float>(i), 0, 0), CVector3(i + 1.0f, 0, 0), 100);
    member.OnPositionEvent(event);
  };
  const CSplineCurve& curve = member.GetCurve();
  for (int i = 1; i <= 9; ++i) report(i);  // the start where the avatar stood, then nine points
  ASSERT_EQ(curve.GetPointCount(), 10);
  const float total = curve.GetTotal();
  // Before this report index i holds x = i, up to 9. Afterwards 9 is gone and 10 has its index, so
  // the curve never grows past ten points here.
  report(10);
  ASSERT_EQ(curve.GetPointCount(), 10);
  EXPECT_FLOAT_EQ(curve.GetPoint(9).position.x, 10);  // the new point
  EXPECT_FLOAT_EQ(curve.GetPoint(8).position.x, 8);   // the one before it went
  EXPECT_FLOAT_EQ(curve.GetTotal(), total);            // its 100 ms lost, the new 100 ms added
  EXPECT_EQ(member.GetMovementState(), AvatarState_Moving);
  EXPECT_EQ(member.GetAverageInterval(), 100u);
}

TEST_F(MemberTest, JumpsAndMovesFollowTheStatusAndTheClientVersion) {
  const struct {
    std::int32_t version;
    bool refresh;
    bool moves;
  } cases[] = {{240101, false, false}, {240101, true, true}, {240100, false, true}};
  // Version 240101 jumps on an ordinary status and moves only on a refresh, while 240100 moves on
  // either kind shown here without needing one.
  for (const auto& c : cases) {
    CGroupMember member(5, L"m");
    member.m_clientVersion = c.version;
    Apply(member, Status(0, 0, 7));  // the first status in a city places it
    EXPECT_EQ(member.GetCurve().GetPointCount(), 0);
    // 0.6 and 0.8 give a distance of exactly 1, so the walk takes about 606 ms. The curve then has
    // two points, the start and the target.
    Apply(member, Status(0.6f, 0.8f, 7), c.refresh);
    EXPECT_EQ(member.GetMovementState() == AvatarState_Moving, c.moves) << c.version << c.refresh;
    EXPECT_EQ(member.GetCurve().GetPointCount(), c.moves ? 2 : 0);
    if (c.moves) {
      // 1 unit at the walking limit 1.65 a second.
      EXPECT_NEAR(member.GetCurve().GetPoint(1).duration, 1 / 1.65f * 1000, 1.0f);
    }
  }

  CGroupMember member(5, L"m");
  member.m_clientVersion = 240100;
  Apply(member, Status(0, 0, 7));
  Apply(member, Status(3, 4, 7));
  ASSERT_EQ(member.GetMovementState(), AvatarState_Moving);
  CGroupUserStatus jump = Status(6, 8, 7);
  // Forces a jump although this client version would walk: the running move ends, its curve is
  // emptied and the avatar stands at the new place.
  jump.flag4 = true;
  Apply(member, jump);
  EXPECT_EQ(member.GetMovementState(), AvatarState_Wait);
  EXPECT_EQ(member.GetCurve().GetPointCount(), 0);
  EXPECT_FLOAT_EQ(member.GetPosition().x, 6);
  // Sets the avatar moving again, so that the change of city has a move to break off.
  Apply(member, Status(1, 1, 7));
  ASSERT_EQ(member.GetMovementState(), AvatarState_Moving);
  Apply(member, Status(9, 9, 8));  // a new city
  EXPECT_EQ(member.GetMovementState(), AvatarState_Wait);
  EXPECT_FLOAT_EQ(member.GetPosition().x, 9);

  World::visible = false;  // hidden behind a wall: no walk through it
  Apply(member, Status(12, 9, 8));
  EXPECT_EQ(member.GetMovementState(), AvatarState_Wait);
  EXPECT_EQ(member.GetCurve().GetPointCount(), 0);
  EXPECT_FLOAT_EQ(member.GetPosition().x, 12);
}

TEST_F(MemberTest, TheAvatarWalksAlongTheCurveFrameByFrame) {
  CGroupMember member(5, L"m");
  member.m_clientVersion = 240100;
  Apply(member, Status(0, 0, 7));
  Apply(member, Status(1.65f, 0, 7, false));  // a stop after a standstill: jump
  EXPECT_EQ(member.GetMovementState(), AvatarState_Wait);
  Apply(member, Status(3.3f, 0, 7));  // one second's walk
  ASSERT_EQ(member.GetMovementState(), AvatarState_Moving);
  member.Update();
  clock.AdvanceMs(500);
  (void)Posted(HLE_Int_PositionChanged);
  member.Update();
  EXPECT_NEAR(member.GetPosition().x, 1.65f + 1.65f / 2, 0.01f);
  // The queue was drained just before the update, so the one event counted is its own.
  EXPECT_EQ(Posted(HLE_Int_PositionChanged).size(), 1u);
  // 1100 ms in all, 100 more than the walk needs: the avatar stops at the target and is not
  // carried past it.
  clock.AdvanceMs(600);
  member.Update();
  EXPECT_FLOAT_EQ(member.GetPosition().x, 3.3f);
  EXPECT_EQ(member.GetCurve().GetPointCount(), 0);  // done and cleared
}

TEST_F(MemberTest, FollowersFadeNearTheLeaderAndMembersElsewhereFadeOut) {
  CGroupMember leader(1, L"lead");
  leader.SetMode(Mode_Leader);
  leader.SetStatus(Status(0, 0, 7));
  CGroupMember member(5, L"m");
  member.SetMode(Mode_Follower);
  member.SetStatus(Status(0.19f, 0, 7));
  (void)Posted(HLE_Int_FadeAvatarOut);
  ASSERT_TRUE(member.UpdateLeaderDistance(leader));
  EXPECT_NEAR(member.m_distanceToLeader, 0.19f, 1e-5);
  auto out = Posted(HLE_Int_FadeAvatarOut);
  ASSERT_EQ(out.size(), 1u);
  float seconds = -1;
  (void)out[0].GetParamFloat(L"Time", &seconds);
  EXPECT_FLOAT_EQ(seconds, 0.5f);
  EXPECT_FALSE(member.m_fadedIn);

  // Fading out and fading in have separate limits. The member faded out at 0.19 and stays so at
  // 0.3 and 0.39; only at 0.41 does it come back. One that hovers around a single distance
  // therefore does not flicker.
  for (const float x : {0.3f, 0.39f}) {  // between the thresholds: nothing changes
    member.SetStatus(Status(x, 0, 7));
    (void)member.UpdateLeaderDistance(leader);
    EXPECT_TRUE(Posted(HLE_Int_FadeAvatarIn).empty()) << x;
  }
  member.SetStatus(Status(0.41f, 0, 7));
  (void)member.UpdateLeaderDistance(leader);
  EXPECT_EQ(Posted(HLE_Int_FadeAvatarIn).size(), 1u);
  EXPECT_TRUE(member.m_fadedIn);

  member.SetStatus(Status(0.41f, 0, 8));  // another city
  ASSERT_TRUE(member.UpdateLeaderDistance(leader));
  // The coordinates are those of the step before, so the 20 seconds come from the difference in
  // city and not from a distance.
  EXPECT_FLOAT_EQ(member.m_timeToLeader, 20.0f);

  CGroupMember away(6, L"a");  // a detached member, faded in, not here: out at once
  away.m_here = false;
  (void)Posted(HLE_Int_FadeAvatarOut);
  // A Time of 0 hides the avatar in one step, unlike the half-second fade of a follower close to
  // its leader.
  away.Update();
  out = Posted(HLE_Int_FadeAvatarOut);
  ASSERT_EQ(out.size(), 1u);
  (void)out[0].GetParamFloat(L"Time", &seconds);
  EXPECT_FLOAT_EQ(seconds, 0.0f);
}

}  // namespace
