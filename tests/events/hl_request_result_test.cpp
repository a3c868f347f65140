/*
 * Checks the question-and-answer scheme built on events. An Ask function raises a request event, a
 * listener writes its answer into a slot of the shared result board during that dispatch, and the
 * asker then reads the slot. A slot keeps its old content when nobody answers, so several Ask
 * functions compare the stored key or time with their question before they accept it. The two
 * listeners here play the answering side, and globals steer what they reply.
 */
#include "events/hl_request_result.h"

#include <gtest/gtest.h>

#include <cmath>

#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "platform/time/time.h"

using namespace Vekra;

namespace {

CHLRequestResult* Board() { return CHLRequestResult::GetInstance(); }

// Stand-ins for the answering listeners of the main view and the main controller.
float g_districtsPerRow = 16.0f;
std::int32_t g_currentCity = 7;
CVector3 g_blockedFrom(1, 0, 1);  // the visibility answer for a source that differs by one ulp
// Counts each event that reaches ViewListener, including requests it has no answer for.
int g_answers = 0;

void ViewListener(CHLEvent* e) {
  ++g_answers;
  // Runs for each event before the switch, so the helper itself has to pick out the district
  // request.
  AnswerDistrictPositionRequest(e, g_districtsPerRow);
  switch (e->GetId()) {
    case HLE_Int_Request_UserStatus: {
      CGroupUserStatus status;
      status.cityId = 7;
      status.text = L"here";
      Board()->SetUserStatus(status, HLEventClockNow());
      break;
    }
    case HLE_Int_Request_MainWindowMinimizedState: Board()->SetMainWindowMinimized(1, HLEventClockNow()); break;
    case HLE_Int_Request_ExtJoinGroupData: Board()->SetExtJoinGroupData(99, 7, L"http://x/", HLEventClockNow()); break;
    default: break;
  }
}

void ControllerListener(CHLEvent* e) {
  switch (e->GetId()) {
    case HLE_Int_Request_VisibilityTest: {
      CHLVisibilityTestEvent request;
      request.CopyFrom(e);
      CVector3 src, trg;
      request.GetSrcPos(&src);
      request.GetTrgPos(&trg);
      // Moves x from 1 to the next representable value, so the board holds a source that is
      // almost, but not exactly, the one asked about.
      if (src == g_blockedFrom) src.x = std::nextafter(src.x, 2.0f);  // answers another question
      // The height of the source decides the answer: y = 1 is visible, y = 20 is not.
      Board()->SetVisibilityTest(src, trg, src.y < 10);
      break;
    }
    case HLE_Int_Request_CityStartPos: {
      std::int32_t city = 0;
      e->GetParamInt(L"CityId", &city);
      // For another city the slot is not touched, so the asker finds the previous city's data
      // there.
      if (city == g_currentCity) Board()->SetCityStartPos({1, 2, 3}, {4, 5, 6}, city);
      break;
    }
    case HLE_Int_Request_MaxSpeed: Board()->SetMaxSpeed(1.5f); break;
    case HLE_Int_Request_MaxTaxiSpeed: Board()->SetMaxTaxiSpeed(20.0f); break;
    case HLE_Int_Request_DefHeight: Board()->SetDefHeight(1.7f); break;
    default: break;
  }
}

class RequestResultTest : public ::testing::Test {
protected:
  // Tests change these globals, so they are put back before each one.
  void SetUp() override {
    g_districtsPerRow = 16.0f;
    g_currentCity = 7;
    g_answers = 0;
    CHLEventsMgr::GetInstance()->AddListener(&ViewListener, HLE_MAX);
    CHLEventsMgr::GetInstance()->AddListener(&ControllerListener, HLE_MAX);
  }
  void TearDown() override {
    CHLEventsMgr::DestroyInstance();
    CHLRequestResult::DestroyInstance();
  }
  plat::ManualClock m_clock;
  plat::ScopedClock m_scoped{m_clock};
};

TEST_F(RequestResultTest, SlotsStartZeroed) {
  // Nonzero start values reveal a getter that fails to write its outputs.
  std::uint16_t d = 9, c = 9, r = 9;
  Board()->GetDistrictPosition(&d, &c, &r);
  EXPECT_EQ(d + c + r, 0);
  std::int64_t browser = 1, time = 1;
  std::int32_t city = 1;
  CString url = L"old";
  Board()->GetExtJoinGroupData(&browser, &city, &url, &time);
  EXPECT_EQ(browser + city + time, 0);
  EXPECT_TRUE(url.IsEmpty());
  CGroupUserStatus status;
  status.view = 0;
  Board()->GetUserStatus(&status, &time);
  EXPECT_EQ(status, CGroupUserStatus{});
  EXPECT_EQ(Board()->GetMaxSpeed(), 0.0f);
  Board()->GetVisibilityTest(nullptr, nullptr, nullptr);  // null outputs are skipped
}

TEST_F(RequestResultTest, DistrictAnswerIsCheckedAgainstTheQuestion) {
  struct Case {
    float perRow;
    std::uint16_t district;
    std::uint16_t column, row;
  } cases[] = {{16, 37, 5, 2}, {16, 0, 0, 0}, {16, 16, 0, 1}, {10.5f, 37, 5, 3}, {16, 65535, 15, 4095}};
  for (const auto& c : cases) {
    g_districtsPerRow = c.perRow;
    std::uint16_t column = 999, row = 999;
    ASSERT_TRUE(AskDistrictPosition(c.district, &column, &row)) << c.district;
    EXPECT_EQ(column, c.column) << c.district;
    EXPECT_EQ(row, c.row) << c.district;
  }

  // Another listener left district 38 on the board: the answer to 37 is refused.
  CHLEventsMgr::GetInstance()->RemoveListener(&ViewListener);
  Board()->SetDistrictPosition(38, 6, 2);
  std::uint16_t column = 999, row = 999;
  EXPECT_FALSE(AskDistrictPosition(37, &column, &row));
  // A refused answer leaves the caller's outputs as they were.
  EXPECT_EQ(column, 999);
  EXPECT_EQ(row, 999);

  // A map without rows leaves the slot alone.
  CHLEventsMgr::GetInstance()->AddListener(&ViewListener, HLE_Int_Request_DistrictPosition);
  g_districtsPerRow = 0;
  // The slot still holds district 38 from above, which does not match 37.
  EXPECT_FALSE(AskDistrictPosition(37, &column, &row));
}

TEST_F(RequestResultTest, CityStartPosForAnotherCityLeavesTheSlot) {
  CVector3 pos, lookAt;
  ASSERT_TRUE(AskCityStartPos(7, &pos, &lookAt));
  EXPECT_EQ(pos, CVector3(1, 2, 3));
  EXPECT_EQ(lookAt, CVector3(4, 5, 6));

  CVector3 untouched(9, 9, 9);
  // The controller stays silent for city 8 and the board still says 7, so the stale position is
  // refused. A null output is accepted here.
  EXPECT_FALSE(AskCityStartPos(8, &untouched, nullptr));
  EXPECT_EQ(untouched, CVector3(9, 9, 9));
  std::int32_t stored = 0;
  Board()->GetCityStartPos(&pos, nullptr, &stored);
  EXPECT_EQ(stored, 7);
  EXPECT_EQ(pos, CVector3(1, 2, 3));
}

TEST_F(RequestResultTest, VisibilityAnswerForAnotherSourceIsUnanswered) {
  bool visible = false;
  ASSERT_TRUE(AskVisibilityTest({0, 1, 0}, {5, 1, 5}, &visible));
  EXPECT_TRUE(visible);
  // The return value tells whether the question was answered; the answer itself is in the output.
  // Here it is true with `visible` false.
  ASSERT_TRUE(AskVisibilityTest({0, 20, 0}, {5, 1, 5}, &visible));
  EXPECT_FALSE(visible);

  visible = true;
  // Sources are compared exactly, so a difference in the last bit already counts as another
  // question.
  EXPECT_FALSE(AskVisibilityTest(g_blockedFrom, {5, 1, 5}, &visible));
  EXPECT_TRUE(visible);  // left alone

  CHLEventsMgr::GetInstance()->RemoveListener(&ControllerListener);
  // The target (5, 1, 6) has not been asked about before, so no earlier answer can match.
  EXPECT_FALSE(AskVisibilityTest({0, 1, 0}, {5, 1, 6}, &visible));  // nobody answered
}

TEST_F(RequestResultTest, UserStatusOlderThan15SecondsIsIgnored) {
  CGroupUserStatus status;
  ASSERT_TRUE(AskUserStatus(&status));
  EXPECT_EQ(status.cityId, 7);
  EXPECT_EQ(status.text, L"here");

  // Nobody answers from here on: the stored status ages.
  CHLEventsMgr::GetInstance()->RemoveListener(&ViewListener);
  m_clock.AdvanceMs(kUserStatusMaxAgeMs);
  // The age limit is inclusive: a status exactly that old is still accepted, and one more
  // millisecond makes it too old.
  EXPECT_TRUE(AskUserStatus(&status));
  m_clock.AdvanceMs(1);
  // Emptied first, so that the comparison below shows a refused request writes nothing.
  status = CGroupUserStatus{};
  EXPECT_FALSE(AskUserStatus(&status));
  EXPECT_EQ(status, CGroupUserStatus{});
}

TEST_F(RequestResultTest, PlainRequestsAreUsedAsTheyStand) {
  EXPECT_EQ(AskMaxSpeed(), 1.5f);
  EXPECT_EQ(AskMaxTaxiSpeed(), 20.0f);
  EXPECT_EQ(AskDefHeight(), 1.7f);
  // Reads the slot directly without raising a request, so it does not add to g_answers.
  EXPECT_EQ(Board()->GetDefaultHeight(), 1.7f);

  std::int32_t minimized = 0;
  std::int64_t time = 0;
  AskMainWindowMinimized(&minimized, &time);
  EXPECT_EQ(minimized, 1);
  // The time is the moment the answer was stored, which equals now because the clock stands still.
  EXPECT_EQ(time, HLEventClockNow());

  std::int64_t browser = 0;
  std::int32_t city = 0;
  CString url;
  AskExtJoinGroupData(&browser, &city, &url, &time);
  EXPECT_EQ(browser, 99);
  EXPECT_EQ(city, 7);
  EXPECT_EQ(url, L"http://x/");

  // Requests go out at once, never through the queue.
  EXPECT_EQ(CHLEventsMgr::GetInstance()->QueuedCount(), 0u);
  // One for each of the five Ask calls above.
  EXPECT_EQ(g_answers, 5);
}

}  // namespace
