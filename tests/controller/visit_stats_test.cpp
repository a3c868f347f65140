/*
 * Drives the controller's per-frame tracking of viewed walls and its reports at the end of a visit
 * and session, then checks the records that the statistics manager queued. The fixture answers the
 * tracker's questions from a map of three walls and a set of zones that the tests edit. A test
 * changes the zones or the view direction, runs a tracking step, and compares the open views with
 * the harvested records. Settings, manager and view direction are shared by the whole process, so
 * the fixture sets them anew before each of its tests.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "city/city.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/stats_records.h"
#include "controller/visit_stats.h"
#include "core/settings.h"
#include "events/stats_manager.h"
#include "serialization/stats_events.h"
#include "tests/controller/visit_stats_test_host.h"
#include "tests/events/envelope_records.h"
#include "tests/support/test_support.h"

namespace visit_stats_test {

using eventstest::Records;

// Picks out the records whose dynamic type matches, in harvest order, so index 0 is the earliest
// of its kind. The pointers are borrowed: once the record list is assigned again, the result must
// be fetched again too.
template <class T>
std::vector<const T*> OfType(const Records& records) {
  std::vector<const T*> found;
  for (const auto& record : records)
    if (const auto* typed = dynamic_cast<const T*>(record.get())) found.push_back(typed);
  return found;
}

// Three walls under the user's leaf: 3 ahead of the user (looking along +z), 5 behind, 9 to the
// side; the statistics manager queues into a folder of the test's own.
class VisitStatsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    ResetVisitStatsProcessState();
    ResetStatsRecordsProcessState();
    QuadStatsBits().clear();
    // Has to be off here, because a private session queues no view records and the start and end
    // checks would find nothing.
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0.0f);
    // Destroying the old manager makes the next GetInstance build a new one, so no record queued
    // by an earlier test reaches this one.
    CStatsManager::DestroyInstance();
    CStatsManager::GetInstance()->SetDataFolder(dir.path().wstring());
    (void)Harvest();  // the batch begun at construction
    controller = std::make_unique<CMainController>();
    Wall(3, 0.0f, 5.0f);
    Wall(5, 0.0f, -5.0f);
    Wall(9, 8.0f, 0.0f);
    UserEye = CVector3(0, 0.32f, 0);
    ViewDirection = CVector3(0, 0, 1);
    vektest::VisitStatsTestHost& host = vektest::TestVisitStatsHost();
    // The leaf answer stays the same throughout, which leaves the zone set alone to decide which
    // walls get a view.
    host.quadsUnderLeaf = [] { return std::vector<std::int32_t>{3, 5, 9}; };
    // The set is read at call time, so an edit to inZone takes effect at the next tracking step.
    host.userInWalkByZone = [this](std::int32_t id) { return inZone.count(id) != 0; };
    host.cityQuad = [this](std::int32_t id) -> CCityQuad* {
      const auto found = quads.find(id);
      return found == quads.end() ? nullptr : &found->second;
    };
    // Stands in for the lookup of a quad's facts. The centre is the midpoint of two opposite
    // corners: for wall 3, (-1, 2, 5) and (1, 0, 5) give (0, 1, 5).
    StatsRecordLinks.quadFacts = [](CCityQuad* quad, CStatsQuadFacts& facts) {
      facts.quadId = quad->quadId;
      facts.centre = (quad->topLeft + quad->bottomRight) * 0.5f;
      facts.itemLoaded = true;
      return true;
    };
  }
  // The controller goes before the statistics manager, and the four process-state resets run in
  // the reverse of SetUp's order.
  void TearDown() override {
    controller.reset();
    CStatsManager::DestroyInstance();
    ResetStatsRecordsProcessState();
    ResetVisitStatsProcessState();
    ResetQuadMoveProcessState();
    ResetControllerProcessState();
    QuadStatsBits().clear();
  }
  // A wall two units wide facing the user, its middle at (x, z).
  void Wall(std::int32_t id, float x, float z) {
    // Wall(9, 8, 0), for example, spans x from 7 to 9 and y from 0 to 2 at z = 0.
    CCityQuad& quad = quads[id];
    quad.quadId = id;
    quad.topLeft = CVector3(x - 1, 2, z);
    quad.topRight = CVector3(x + 1, 2, z);
    quad.bottomLeft = CVector3(x - 1, 0, z);
    quad.bottomRight = CVector3(x + 1, 0, z);
  }
  // Takes the queued batch out of the manager, so each call sees only what was queued since the
  // one before. EXPECT is used because ASSERT needs a function that returns void.
  static Records Harvest() {
    std::vector<BYTE> bytes;
    EXPECT_TRUE(CStatsManager::GetInstance()->Harvest(1, bytes));
    return eventstest::UnpackEnvelopes(bytes);
  }

  vektest::TempDir dir;
  std::unique_ptr<CMainController> controller;
  // Map nodes keep their address, so a pointer handed out by cityQuad stays good until that quad
  // is erased.
  std::map<std::int32_t, CCityQuad> quads;
  std::set<std::int32_t> inZone;
};

// The expected values fit a full turn scaled to 255 with the fraction dropped: half a turn is
// 127.5 and gives 127. Negative angles wrap first, so -0.1 becomes about 6.183, which is 250.9 and
// gives 250.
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
  controller->DoTrackQuadViews(0.1f);
  ASSERT_EQ(OpenQuadViews().size(), 2u);
  EXPECT_EQ(OpenQuadViews().at(3).eyeAtStart, UserEye);
  controller->DoTrackQuadViews(0.1f);
  EXPECT_FLOAT_EQ(OpenQuadViews().at(3).seconds, 0.2f);  // counted once per frame
  Records records = Harvest();
  auto starts = OfType<StartView>(records);
  ASSERT_EQ(starts.size(), 2u) << "one start each, not one a frame";
  EXPECT_EQ(starts[0]->value1, 3);
  EXPECT_TRUE(starts[0]->flag1) << "within the turn of the view";
  EXPECT_TRUE(starts[0]->flag2) << "a first look";
  EXPECT_EQ(starts[1]->value1, 5);
  EXPECT_FALSE(starts[1]->flag1) << "behind the user";
  // This bit is what remains of the first look after the view closes; the second visit at the end
  // of the test then starts without the first-look flag.
  EXPECT_EQ(QuadStatsBits()[3] & kQuadStatsLookedAt, kQuadStatsLookedAt);

  // Wall 5 comes into view while its zone still holds the user; then wall 3's zone is left.
  ViewDirection = CVector3(0, 0, -1);
  inZone = {5};
  controller->DoTrackQuadViews(0.1f);
  EXPECT_EQ(OpenQuadViews().at(5).withinTurnLater, 1);
  inZone = {};
  controller->DoTrackQuadViews(0.1f);
  // Covers two steps: the first closed wall 3's view and the second wall 5's, hence the order of
  // the ends.
  records = Harvest();
  auto ends = OfType<EndView>(records);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0]->value1, 3);
  EXPECT_EQ(ends[1]->value1, 5);
  EXPECT_TRUE(ends[1]->flag1) << "came within the turn later";
  EXPECT_TRUE(OpenQuadViews().empty());

  // Back in the zone: a new view, no longer a first look.
  inZone = {3};
  controller->DoTrackQuadViews(0.1f);
  records = Harvest();
  starts = OfType<StartView>(records);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_FALSE(starts[0]->flag2);
}

TEST_F(VisitStatsTest, AQuadPassedWithinOneFrameGetsNoViewAndPrivateSessionsSendNone) {
  controller->DoTrackQuadViews(0.1f);  // the zone was entered and left between two frames
  EXPECT_TRUE(OpenQuadViews().empty());
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1.0f);
  inZone = {9};
  controller->DoTrackQuadViews(0.1f);
  EXPECT_EQ(OpenQuadViews().size(), 1u);
  inZone.clear();
  controller->DoTrackQuadViews(0.1f);
  EXPECT_TRUE(OpenQuadViews().empty());
  // Privacy is lifted before the harvest, so the empty result speaks for the private steps
  // themselves and not for a harvest made in private.
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0.0f);
  const Records records = Harvest();
  EXPECT_TRUE(OfType<StartView>(records).empty());
  EXPECT_TRUE(OfType<EndView>(records).empty());
}

// A quad the city does not hold, or whose page is not loaded, is tracked but never reported.
TEST_F(VisitStatsTest, QuadsWithoutALoadedPageAreNotReported) {
  // The two quads fail differently: 9 is no longer found in the city, while 5 is found but its
  // page is reported as not loaded.
  quads.erase(9);
  StatsRecordLinks.quadFacts = [](CCityQuad* quad, CStatsQuadFacts& facts) {
    facts.itemLoaded = quad->quadId != 5;
    return true;
  };
  inZone = {5, 9};
  controller->DoTrackQuadViews(0.1f);
  EXPECT_EQ(OpenQuadViews().size(), 2u);
  inZone = {};
  controller->DoTrackQuadViews(0.1f);
  const Records records = Harvest();
  EXPECT_TRUE(OfType<StartView>(records).empty());
  EXPECT_TRUE(OfType<EndView>(records).empty());
  // Uses count because operator[] would insert the very entry whose absence is checked.
  EXPECT_EQ(QuadStatsBits().count(5), 0u) << "not looked at";
}

TEST_F(VisitStatsTest, VisitEndCarriesFocusTimesAndTheFrameRate) {
  CStatsManager::GetInstance()->AddEnterCity(5);
  // With no frames and no time the rate must come out as 0, not as a division by zero.
  controller->SetActiveCounts(0.0f, 0.0f);
  controller->DoSendVisitEnd();  // no focus ever: empty arrays
  Records records = Harvest();
  auto ends = OfType<VisitEnd>(records);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]->rate, 0);
  EXPECT_TRUE(!ends[0]->entryIds || ends[0]->entryIds->empty());
  EXPECT_EQ(OfType<ExitCity>(records).size(), 1u) << "the city's exit follows";

  // Quad 4 gives 1.5 s as 1500 ms. Quad 6 has no time and is left out. Quad 8 shows both
  // narrowings: 12.5 ms is cut to 12, and 0x10003 keeps its low 16 bits, 3.
  controller->SetQuadFocusTimes({{4, {2, 1.5f, 0.0f}}, {6, {1, 0.0f, 0.0f}}, {8, {0x10003, 0.0125f, 0.0f}}});
  // 300 over 10 gives the expected rate of 30.
  controller->SetActiveCounts(300.0f, 10.0f);
  controller->DoSendVisitEnd();
  records = Harvest();
  ends = OfType<VisitEnd>(records);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]->rate, 30);
  ASSERT_TRUE(ends[0]->entryIds && ends[0]->entryMs && ends[0]->entryValues);
  EXPECT_EQ(*ends[0]->entryIds, (std::vector<LONG>{4, 8}));
  EXPECT_EQ(*ends[0]->entryMs, (std::vector<LONG>{1500, 12}));
  EXPECT_EQ(*ends[0]->entryValues, (std::vector<SHORT>{2, 3}));
}

// The session's end queues the closing record (the per-city tally) and keeps none; a private
// session sends none.
TEST_F(VisitStatsTest, EndingTheSessionQueuesItsClosingRecord) {
  vektest::TempDir folder;
  CVekSettings::GetInstance()->SetText(VS_CacheFolder, CString(folder.path().wstring().c_str()));
  for (const float sessionPrivate : {1.0f, 0.0f}) {
    // Each pass needs its own manager, as the public pass gives its closing record away.
    CStatsManager::DestroyInstance();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, sessionPrivate);
    CStatsManager* stats = CStatsManager::GetInstance();
    ASSERT_NE(stats->ExitRecord(), nullptr);
    controller->DoEndStatsSession();
    // In the private pass both sides are false, as the record stays with the manager; in the
    // public pass both are true.
    EXPECT_EQ(stats->ExitRecord() == nullptr, sessionPrivate == 0.0f) << sessionPrivate;
  }
  // The manager goes and the settings are reset before the temporary folder they refer to is
  // removed at the end of the scope.
  CStatsManager::DestroyInstance();
  CVekSettings::GetInstance()->Reset();
}

}  // namespace visit_stats_test
