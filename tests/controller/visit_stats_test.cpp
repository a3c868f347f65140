#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/visit_stats.h"
#include "events/stats_manager.h"
#include "core/settings.h"
#include "tests/support/test_support.h"
#include "core/settings.h"

namespace visit_stats_test {

class VisitStatsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    ResetVisitStatsProcessState();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0.0f);
    controller = std::make_unique<CMainController>();
    VisitStatsLinks.quadsUnderLeaf = [] { return std::vector<std::int32_t>{3, 5, 9}; };
    VisitStatsLinks.userInWalkByZone = [this](std::int32_t id) { return inZone.count(id) != 0; };
    VisitStatsLinks.quadWithinTurn = [](std::int32_t id, float limit, bool* within) {
      EXPECT_NEAR(limit, 0.5294f, 1e-4);
      *within = id == 3;
      return true;
    };
    VisitStatsLinks.quadItemLoaded = [](std::int32_t) { return true; };
    VisitStatsLinks.markLookedAt = [this](std::int32_t id) { return looked.insert(id).second; };
    VisitStatsLinks.addStartView = [this](const CQuadViewRecord& v) { starts.push_back(v); };
    VisitStatsLinks.addEndView = [this](const CQuadViewRecord& v) { ends.push_back(v); };
  }
  void TearDown() override {
    controller.reset();
    ResetVisitStatsProcessState();
    ResetQuadMoveProcessState();
    ResetControllerProcessState();
  }
  std::unique_ptr<CMainController> controller;
  std::set<std::int32_t> inZone;
  std::set<std::int32_t> looked;
  std::vector<CQuadViewRecord> starts, ends;
};

TEST(VisitStatsRules, HeadingBytes) {
  EXPECT_EQ(HeadingByte(-0.1f), 250.0f);
  EXPECT_EQ(HeadingByte(0.0f), 0.0f);
  EXPECT_EQ(HeadingByte(3.14159265f), 127.0f);
  EXPECT_EQ(HeadingByte(6.28f), 254.0f);
  ViewDirection = CVector3(1.0f, 0.0f, 0.0f);  // a quarter turn: 90 degrees
  EXPECT_EQ(ViewHeadingByte(), 63.0f);
  ViewDirection = CVector3();
}

TEST_F(VisitStatsTest, OverlappingZonesOpenTwoViewsAndLeavingEndsOne) {
  inZone = {3, 5};
  UserEye = CVector3(1, 0.32f, 1);
  controller->DoTrackQuadViews(0.1f);
  ASSERT_EQ(OpenQuadViews().size(), 2u);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].quadId, 3);
  EXPECT_EQ(starts[0].withinTurnAtStart, 1);
  EXPECT_EQ(starts[1].withinTurnAtStart, 0);
  EXPECT_EQ(starts[0].firstLook, 1);
  EXPECT_EQ(starts[0].eyeAtStart, UserEye);
  controller->DoTrackQuadViews(0.1f);
  EXPECT_FLOAT_EQ(OpenQuadViews().at(3).seconds, 0.2f);  // counted once per frame
  EXPECT_EQ(starts.size(), 2u);
  inZone = {5};
  UserEye = CVector3(2, 0.32f, 2);
  controller->DoTrackQuadViews(0.1f);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].quadId, 3);
  EXPECT_EQ(ends[0].eyeAtEnd, UserEye);
  EXPECT_FLOAT_EQ(ends[0].seconds, 0.2f);
  EXPECT_EQ(OpenQuadViews().size(), 1u);
  // Back in the zone: a new view, no longer a first look.
  inZone = {3, 5};
  controller->DoTrackQuadViews(0.1f);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[2].firstLook, 0);
}

TEST_F(VisitStatsTest, AQuadPassedWithinOneFrameGetsNoViewAndPrivateSessionsSendNone) {
  controller->DoTrackQuadViews(0.1f);  // the zone was entered and left between two frames
  EXPECT_TRUE(OpenQuadViews().empty());
  EXPECT_TRUE(starts.empty());
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1.0f);
  inZone = {9};
  controller->DoTrackQuadViews(0.1f);
  inZone.clear();
  controller->DoTrackQuadViews(0.1f);
  EXPECT_TRUE(starts.empty());
  EXPECT_TRUE(ends.empty());
  EXPECT_TRUE(OpenQuadViews().empty());
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0.0f);
}

TEST_F(VisitStatsTest, VisitEndCarriesFocusTimesAndTheFrameRate) {
  float rate = -1.0f;
  CVisitEndArrays sent;
  int exits = 0;
  VisitStatsLinks.addVisitEnd = [&](float frameRate, const CVisitEndArrays& arrays) {
    rate = frameRate;
    sent = arrays;
  };
  VisitStatsLinks.postExitCityStats = [&] { ++exits; };
  controller->SetActiveCounts(0.0f, 0.0f);
  controller->DoSendVisitEnd();  // no focus ever: empty arrays
  EXPECT_EQ(rate, 0.0f);
  EXPECT_TRUE(sent.quadIds.empty());
  EXPECT_TRUE(sent.milliseconds.empty());
  EXPECT_TRUE(sent.counts.empty());
  EXPECT_EQ(exits, 1);

  VisitStatsLinks.quadFocusTotals = [] {
    return std::vector<CQuadFocusTotal>{{4, 1.5f, 2}, {6, 0.0f, 1}, {8, 0.0125f, 0x10003}};
  };
  controller->SetActiveCounts(300.0f, 10.0f);
  controller->DoSendVisitEnd();
  EXPECT_FLOAT_EQ(rate, 30.0f);
  EXPECT_EQ(sent.quadIds, (std::vector<std::int32_t>{4, 8}));
  EXPECT_EQ(sent.milliseconds, (std::vector<std::int32_t>{1500, 12}));
  EXPECT_EQ(sent.counts, (std::vector<std::int16_t>{2, 3}));
}

// The session's end queues the closing record (the per-city tally) and keeps none; a private
// session sends none.
TEST_F(VisitStatsTest, EndingTheSessionQueuesItsClosingRecord) {
  vektest::TempDir folder;
  CVekSettings::GetInstance()->SetText(VS_CacheFolder, CString(folder.path().wstring().c_str()));
  for (const float sessionPrivate : {1.0f, 0.0f}) {
    CStatsManager::DestroyInstance();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, sessionPrivate);
    CStatsManager* stats = CStatsManager::GetInstance();
    ASSERT_NE(stats->ExitRecord(), nullptr);
    controller->DoEndStatsSession();
    EXPECT_EQ(stats->ExitRecord() == nullptr, sessionPrivate == 0.0f) << sessionPrivate;
  }
  CStatsManager::DestroyInstance();
  CVekSettings::GetInstance()->Reset();
}

}  // namespace visit_stats_test
