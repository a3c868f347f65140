/*
 * Tests one member's record: its speed limits and eye height, how statuses are stored and turned
 * into a position, and its location and limits texts. The record asks the world through request
 * events, and listeners registered here answer by storing values in CHLRequestResult. Position
 * changes come back as events, which a listener counts once they are delivered, either when Pump
 * runs the queue or at once. TearDown destroys both singletons, so answers and listeners don't
 * reach the next test.
 */
#include "groups/group_user_data.h"

#include <gtest/gtest.h>

#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"

namespace {

using namespace Vekra;

// Globals, because the listener is a plain function; SetUp resets them.
int g_positionEvents = 0;
std::int32_t g_lastSatId = 0;

void CountPositionChanged(CHLEvent* event) {
  ++g_positionEvents;
  (void)event->GetParamInt(L"SatId", &g_lastSatId);
}

// The world's answers, as the controller and the view would give them.
void AnswerMaxSpeed(CHLEvent*) { CHLRequestResult::GetInstance()->SetMaxSpeed(4.0f); }
// Differs from the walking speed, so mixing up the two requests would show.
void AnswerTaxiSpeed(CHLEvent*) { CHLRequestResult::GetInstance()->SetMaxTaxiSpeed(10.0f); }
void AnswerHeight(CHLEvent*) { CHLRequestResult::GetInstance()->SetDefHeight(1.7f); }

class GroupUserData : public testing::Test {
protected:
  void SetUp() override {
    g_positionEvents = 0;
    g_lastSatId = 0;
    CHLEventsMgr::GetInstance()->AddListener(CountPositionChanged, HLE_Int_PositionChanged);
  }
  void TearDown() override {
    CHLEventsMgr::DestroyInstance();
    CHLRequestResult::DestroyInstance();
  }
  // Delivers what is queued; until then a posted position change shows only in
  // GetHLEventQueuedCount.
  static void Pump() { CHLEventsMgr::GetInstance()->ProcessDueEvents(HLE_FILTER_NORMAL, true); }
  // Call it before building a member, since the record asks for its speeds on construction.
  static void AnswerTheWorld() {
    CHLEventsMgr::GetInstance()->AddListener(AnswerMaxSpeed, HLE_Int_Request_MaxSpeed);
    CHLEventsMgr::GetInstance()->AddListener(AnswerTaxiSpeed, HLE_Int_Request_MaxTaxiSpeed);
    CHLEventsMgr::GetInstance()->AddListener(AnswerHeight, HLE_Int_Request_DefHeight);
  }
};

// Without listeners for the requests, the record falls back on built-in values.
TEST_F(GroupUserData, ANewRecordWithNoAnswersFromTheWorld) {
  const CGroupUserData member(1001, L"nick");
  EXPECT_EQ(member.m_userId, 1001u);
  EXPECT_EQ(member.GetNickName(), L"nick");
  EXPECT_EQ(member.m_currentStatus.view, 4);
  EXPECT_EQ(member.m_previousStatus.view, 4);
  EXPECT_TRUE(member.m_here);
  EXPECT_TRUE(member.m_fadedIn);
  EXPECT_TRUE(member.m_in3DView);
  EXPECT_FALSE(member.m_inWebView);
  EXPECT_FALSE(member.m_ownMember);
  EXPECT_FALSE(member.m_statusReceived);
  EXPECT_FLOAT_EQ(member.m_timeToLeader, 100.0f);
  EXPECT_FLOAT_EQ(member.m_distanceToLeader, 100.0f);
  EXPECT_FLOAT_EQ(member.m_height, 0.01f);
  EXPECT_FLOAT_EQ(member.m_walkSpeedLimit, 1.65f);
  EXPECT_FLOAT_EQ(member.m_taxiSpeedLimit, 2.2f);
}

TEST_F(GroupUserData, OnlyTheOwnMemberTakesTheAnsweredEyeHeight) {
  AnswerTheWorld();
  CGroupUserData other(7);
  CGroupUserData own(8);
  // The flag is set after construction, and the height has to follow: 0.01 before, 1.7 after.
  own.SetOwnMember(true);
  // A limit is the answered speed plus a tenth: 4.0 gives 4.4 and 10.0 gives 11.0.
  EXPECT_FLOAT_EQ(other.m_walkSpeedLimit, 4.4f);
  EXPECT_FLOAT_EQ(other.m_taxiSpeedLimit, 11.0f);
  EXPECT_FLOAT_EQ(other.m_height, 0.01f);
  EXPECT_FLOAT_EQ(own.m_height, 1.7f);

  CGroupUserStatus status;
  // A status is flat: its X and Y become x and z of the position, and y is filled with the
  // member's height. So (3, -4) becomes (3, 1.7, -4) for the own member.
  status.posX = 3;
  status.posY = -4;
  status.lookAtX = 5;
  status.lookAtY = 6;
  status.view = 0;
  for (CGroupUserData* member : {&other, &own}) {
    member->SetStatus(status);
    const float height = member == &own ? 1.7f : 0.01f;
    EXPECT_FLOAT_EQ(member->GetPosition().x, 3);
    EXPECT_FLOAT_EQ(member->GetPosition().y, height);
    EXPECT_FLOAT_EQ(member->GetPosition().z, -4);
    EXPECT_FLOAT_EQ(member->GetLookAt().y, height);
    EXPECT_FLOAT_EQ(member->GetLookAt().z, 6);
  }

  // A copy asks again and keeps the own flag, so it keeps the eye height too.
  const CGroupUserData copy(own);
  EXPECT_TRUE(copy.m_ownMember);
  EXPECT_FLOAT_EQ(copy.m_height, 1.7f);
  EXPECT_FLOAT_EQ(copy.GetPosition().y, 1.7f);
  EXPECT_TRUE(copy.m_statusReceived);
}

TEST_F(GroupUserData, TheFirstStatusPlacesTheMemberOnce) {
  CGroupUserData member(1001);
  CGroupUserStatus first;
  first.posX = 1;
  // View 1 turns the web view flag on and the 3D view flag off.
  first.view = 1;
  member.SetStatus(first);
  EXPECT_EQ(GetHLEventQueuedCount(HLE_Int_PositionChanged), 1);
  EXPECT_TRUE(member.m_statusReceived);
  EXPECT_GT(member.m_lastStatusTime, 0);
  EXPECT_TRUE(member.m_inWebView);
  EXPECT_FALSE(member.m_in3DView);

  CGroupUserStatus second;
  second.posX = 2;
  member.SetStatus(second);
  // Still 1: the second status moves the first into m_previousStatus but posts nothing.
  EXPECT_EQ(GetHLEventQueuedCount(HLE_Int_PositionChanged), 1);
  EXPECT_FLOAT_EQ(member.m_previousStatus.posX, 1);
  EXPECT_FLOAT_EQ(member.m_currentStatus.posX, 2);
  EXPECT_FLOAT_EQ(member.GetPosition().x, 1);  // placed by the first status only

  Pump();
  EXPECT_EQ(g_positionEvents, 1);
  EXPECT_EQ(g_lastSatId, 1001);

  // The session applies a stored status (posted); at once when asked.
  member.OnStatusApplied(false);
  EXPECT_FLOAT_EQ(member.GetPosition().x, 2);
  // The position has already moved to 2, while the event is only queued.
  EXPECT_EQ(g_positionEvents, 1);
  member.DoSetPosAndLookatFromCurrentStatus(true);
  // Passing true delivers at once, ahead of the event still queued; the Pump below brings that one
  // as the third.
  EXPECT_EQ(g_positionEvents, 2);
  Pump();
  EXPECT_EQ(g_positionEvents, 3);
}

TEST_F(GroupUserData, LocationAndLimits) {
  const struct {
    std::uint32_t city;
    const wchar_t* url;
    std::uint32_t storedCity;
    const wchar_t* storedUrl;
  } cases[] = {{7, L"http://village/1", 0, L"http://village/1"}, {7, L"", 7, L""}, {0, L"", 0, L""}};
  // A location is either an address or a city. With an address, city 7 is stored as 0; with an
  // empty one, the city stays and the old address is cleared.
  for (const auto& c : cases) {
    CGroupUserData member(5);
    // Filled beforehand, so the checks see that the room name is cleared and the address replaced.
    member.m_roomName = L"room";
    member.m_locationUrl = L"old";
    member.SetLocation(c.city, c.url, true);
    EXPECT_EQ(member.m_cityId, c.storedCity);
    EXPECT_EQ(member.GetLocationText(), c.storedUrl);
    EXPECT_TRUE(member.GetRoomName().IsEmpty());
    EXPECT_TRUE(member.m_locationFlag);
  }

  CGroupUserData member(5);
  // The double space must not produce an empty third limit.
  member.SetLimitsText(L"gold  vip");
  ASSERT_EQ(member.GetLimits().limits.size(), 2u);
  AVD::CLimitManager definition;
  // Matches although the case differs and "gold" has no counterpart in the definition.
  definition.AddLimit(L"VIP");
  EXPECT_TRUE(definition.Matches(member.GetLimits()));
}

}  // namespace
