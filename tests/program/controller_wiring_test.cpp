// The program's controller links: the statistics facts of a city quad, the frame-rate line the
// first-light benchmark reads, and what the install leaves set.
#include "program/controller_wiring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "app/main_view_state.h"
#include "city/city.h"
#include "city/skin_table.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "controller/quad_highlight.h"
#include "controller/quad_movement.h"
#include "controller/ride_legs.h"
#include "controller/startup_work.h"
#include "controller/system_work_links.h"

namespace {

TEST(ControllerWiring, StatsFactsTakeTheQuadsLoadedSkin) {
  CCityQuad quad;
  quad.quadId = 12;
  quad.skinId = 9001;
  quad.topLeft = CVector3(0.0f, 4.0f, 2.0f);
  quad.bottomRight = CVector3(4.0f, 0.0f, 2.0f);
  CSkinTable::GetInstance()->Remove(9001);
  CStatsQuadFacts missing = StatsQuadFactsOf(quad);
  EXPECT_FALSE(missing.itemLoaded);
  EXPECT_EQ(missing.quadId, 12);
  EXPECT_EQ(missing.cityItemId, 9001);
  EXPECT_FLOAT_EQ(missing.centre.x, 2.0f);
  EXPECT_FLOAT_EQ(missing.centre.y, 2.0f);

  CSkinInfo& skin = CSkinTable::GetInstance()->Add(9001);
  skin.flags = 0x80u;
  skin.updateCount = 3;
  const CStatsQuadFacts loaded = StatsQuadFactsOf(quad);
  EXPECT_TRUE(loaded.itemLoaded);
  EXPECT_EQ(loaded.skin.id, 9001);
  EXPECT_EQ(loaded.skin.flags, 0x80u);
  EXPECT_EQ(loaded.skin.updateCount, 3);
  EXPECT_EQ(GetQuadSkinState(loaded.skin), 2);
  CSkinTable::GetInstance()->Remove(9001);

  quad.skinId = 0;  // a quad without a page
  EXPECT_FALSE(StatsQuadFactsOf(quad).itemLoaded);
}

TEST(ControllerWiring, RouteParticlesEverySpacingAlongEachPiece) {
  CBezierPath curve;
  curve.points = {CVector3(0.0f, 1.7f, 0.0f), CVector3(1.0f, 1.7f, 0.0f), CVector3(1.0f, 0.3f, 0.5f)};
  const std::vector<CVector3> points = RouteParticlePoints(curve, 0.05f, 0.24f);
  // A piece 1.0 long holds 4 whole spacings: 5 particles; the 0.5 piece 2: 3 particles.
  ASSERT_EQ(points.size(), 8u);
  for (const CVector3& p : points) EXPECT_FLOAT_EQ(p.y, 0.05f);
  EXPECT_FLOAT_EQ(points[0].x, 0.0f);
  EXPECT_FLOAT_EQ(points[4].x, 0.96f);
  EXPECT_FLOAT_EQ(points[5].x, 1.0f);
  EXPECT_FLOAT_EQ(points[5].z, 0.0f);
  EXPECT_FLOAT_EQ(points[7].z, 0.48f);
  // No spacing, or a curve of one point, gives none.
  EXPECT_TRUE(RouteParticlePoints(curve, 0.05f, 0.0f).empty());
  curve.points.resize(1);
  EXPECT_TRUE(RouteParticlePoints(curve, 0.05f, 0.24f).empty());
}

TEST(ControllerWiring, FrameRateLineIsWhatTheBenchmarkReads) {
  // The pattern bench/first_light matches.
  const std::regex fps(R"(([0-9]+(?:\.[0-9]+)?)\s*fps)", std::regex::icase);
  const std::string line = FrameRateLine(29.874f);
  EXPECT_EQ(line, "vek: 29.87 fps");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(line, match, fps));
  EXPECT_EQ(match[1].str(), "29.87");
  // Nothing measured yet: no line, so the benchmark's median sees no zeros.
  EXPECT_EQ(FrameRateLine(0.0f), "");
  EXPECT_EQ(FrameRateLine(-1.0f), "");
  EXPECT_EQ(FrameRateLine(std::nanf("")), "");
}

TEST(ControllerWiring, FrameRateLogWritesOnceASecondFromTheFirstValue) {
  CFrameRateLog log;
  struct Step {
    std::int64_t at;
    float rate;
    bool due;
  };
  const Step steps[] = {
      {4000, 0.0f, false},  // nothing measured yet
      {4500, 30.0f, true},  // the first measured second
      {5000, 30.0f, false}, {5499, 31.0f, false}, {5500, 31.0f, true}, {6000, 0.0f, false},
      {6499, 29.0f, false}, {9000, 29.0f, true},
  };
  for (const Step& step : steps) EXPECT_EQ(log.Due(step.at, step.rate), step.due) << step.at;
}

TEST(ControllerWiring, InstallFillsTheRideStatisticsAndListenerLinks) {
  // The program fills the controller's own system-work links first (the city's workers and
  // loading); the wiring adds the listener and the view's end.
  InstallSystemWorkLinks();
  InstallControllerWiring();
  EXPECT_TRUE(QuadMoveLinks.buildTaxiLegs);
  EXPECT_TRUE(QuadMoveLinks.findNearestWindow);
  EXPECT_TRUE(QuadMoveLinks.isWindowOfQuad);
  EXPECT_TRUE(RideLegLinks.findPathLink);
  EXPECT_TRUE(RideLegLinks.emitRouteParticles);
  EXPECT_TRUE(RideLegLinks.addToHistory);
  EXPECT_TRUE(QuadHighlightLinks.quadFacts);
  EXPECT_TRUE(StatsRecordLinks.quadFacts);
  EXPECT_TRUE(ControllerLinks.hover);
  EXPECT_TRUE(ControllerLinks.hoverReset);
  EXPECT_EQ(GetSystemWorkLinks().controllerListener, &CMainController::OnHLEvent);
  EXPECT_TRUE(GetSystemWorkLinks().sendVisitEnd);
  EXPECT_TRUE(GetSystemWorkLinks().waitForCityWorkersIdle);
  EXPECT_TRUE(GetSystemWorkLinks().stopCityLoading);
  GetSystemWorkLinks().waitForCityWorkersIdle();  // without a city: nothing to wait for
  GetSystemWorkLinks().stopCityLoading();

  // The facts link reads a city quad; a null record is no quad.
  CCityQuad quad;
  quad.quadId = 5;
  CStatsQuadFacts facts;
  EXPECT_TRUE(StatsRecordLinks.quadFacts(reinterpret_cast<QuadRecord*>(&quad), facts));
  EXPECT_EQ(facts.quadId, 5);
  EXPECT_FALSE(StatsRecordLinks.quadFacts(nullptr, facts));
  ResetStatsRecordsProcessState();

  // The controller's steps ask the main view's state for the application state.
  ASSERT_TRUE(ControllerLinks.applicationState);
  for (const int state : {1, 26, 0}) {
    MainViewState = state;
    EXPECT_EQ(ControllerLinks.applicationState(), state);
  }
}

}  // namespace
