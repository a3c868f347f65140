/*
 * Checks what the controller records about selections, taxi rides, web view entries and the city
 * map. The record methods take the time and the quad's facts through StatsRecordLinks, write their
 * results to the global StatsRecords and pass some of them on to CStatsManager, so the tests read
 * both places. These values belong to the process, which is why the fixture resets them before and
 * after each test. The last test goes further and reads the record tags from the harvested bytes.
 */
#include <gtest/gtest.h>

#include "city/city.h"
#include "core/settings.h"
#include "controller/command_urls.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/stats_records.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "tests/controller/controller_test_host.h"
#include "tests/events/envelope_records.h"
#include "tests/support/test_support.h"
#include "tests/controller/quad_move_test_host.h"

namespace {

// A quad at (0, 0, 5) whose item is loaded with a skin in state 2 (flag 0x80) and one update.
class StatsRecordsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    ResetStatsRecordsProcessState();
    // The instance the links reach through GetInstance.
    CMainController::DestroyInstance();
    controller = CMainController::GetInstance();
    // Time stands still unless a test assigns now, so differences between clock values are exact.
    StatsRecordLinks.clock = [this] { return now; };
    StatsRecordLinks.quadFacts = [this](CCityQuad* quad, CStatsQuadFacts& facts) {
      // The id depends on the address alone: the first dummy quad is 7, anything else is 8.
      facts.quadId = quad == Record(0) ? 7 : 8;
      facts.cityItemId = 70;
      facts.centre = CVector3(0, 0, 5);
      facts.itemLoaded = loaded;
      // The skin is filled in even when the item is not loaded, so zeros in the record must come
      // from the itemLoaded flag and not from empty skin data.
      facts.skin.flags = 0x80;
      facts.skin.updateCount = 1;
      return true;
    };
    // The eye sits at the origin and looks along +z, straight at the quad's centre, both in the
    // viewpoint and in the globals. That gives a distance of 5 and a view heading of 0.
    controller->GetViewpoint().SetEyeAndTarget(CVector3(0, 0, 0), CVector3(0, 0, 1));
    UserEye = CVector3(0, 0, 0);
    ViewDirection = CVector3(0, 0, 1);
  }
  void TearDown() override {
    CMainController::DestroyInstance();
    ResetStatsRecordsProcessState();
    Vekra::CVekEventMgr::GetInstance()->ClearCurrent();
    ResetControllerProcessState();
  }
  // The quads serve only as identities, with their facts supplied by the quadFacts link. Static
  // storage keeps the addresses the same from call to call.
  static CCityQuad* Record(int n) {
    static CCityQuad storage[2];
    return &storage[n];
  }
  CMainController* controller = nullptr;
  std::int64_t now = 1000;
  bool loaded = true;
};

TEST_F(StatsRecordsTest, SelectionMeasuresTheQuadAndMarksTheFirstSelection) {
  FocusQuad = Record(0);
  RideFlags.rideStats = true;
  // The travelled distance is the sum of both, 2 + 3 = 5. The select distance is also 5, but is
  // measured from the eye to the quad's centre.
  ControllerShared.walkDistance = 2.0f;
  ControllerShared.taxiDistance = 3.0f;
  controller->DoRecordQuadSelectStart();
  const CStatsRecordValues& r = StatsRecords;
  EXPECT_EQ(r.selectQuadId, 7);
  EXPECT_EQ(r.selectCityItemId, 70);
  EXPECT_FLOAT_EQ(r.selectDistance, 5.0f);
  EXPECT_FLOAT_EQ(r.selectTravelled, 5.0f);
  EXPECT_FLOAT_EQ(r.selectViewHeading, 0.0f);
  EXPECT_FLOAT_EQ(r.selectQuadHeading, 127.0f);  // from the quad back to the eye: π
  EXPECT_EQ(r.selectClock, 1000);
  EXPECT_EQ(r.selectSkinState, 2);
  EXPECT_EQ(r.selectSkinFlag, 1);
  EXPECT_EQ(r.firstSelection, 1);
  EXPECT_FALSE(RideFlags.rideStats);
  // The selection is also passed on to the statistics manager, so its copy has to agree with the
  // record.
  const StatsState& state = CStatsManager::GetInstance()->State();
  EXPECT_EQ(state.selectedQuadId, 7);
  EXPECT_FLOAT_EQ(state.selectMarkValues[1], 127.0f);
  EXPECT_TRUE(state.selectNewQuad);

  loaded = false;
  controller->DoRecordQuadSelectStart();
  EXPECT_EQ(StatsRecords.firstSelection, 0);
  EXPECT_EQ(StatsRecords.selectSkinState, 0);  // an item not loaded gives 0 and 0
  EXPECT_EQ(StatsRecords.selectSkinFlag, 0);
}

TEST_F(StatsRecordsTest, ARideToThePreviousRidesQuadCountsTheRepeatAndThePause) {
  // The target point is separate from the quad's centre: the distance of 4 is measured to (0, 0,
  // 4), not to the centre at 5.
  controller->DoRecordTaxiStart(Record(0), CVector3(0, 0, 4));
  EXPECT_EQ(StatsRecords.rideRepeat, 0);
  EXPECT_FLOAT_EQ(StatsRecords.rideTargetDistance, 4.0f);
  EXPECT_EQ(StatsRecords.firstRide, 1);
  now = 3000;
  controller->DoRecordTaxiEnd(Record(0));
  EXPECT_EQ(StatsRecords.lastRideQuadId, 7);
  EXPECT_EQ(StatsRecords.rideEndSkinState, 2);

  // The pause counts from the end of the last ride, not from its start: 3600 - 3000 = 600, where
  // the start at 1000 would give 2600.
  now = 3600;
  controller->DoRecordTaxiStart(Record(0), CVector3(0, 0, 4));
  EXPECT_EQ(StatsRecords.rideRepeat, 1);
  EXPECT_EQ(StatsRecords.rideRepeatTotalMs, 600);
  EXPECT_EQ(StatsRecords.firstRide, 0);
  EXPECT_EQ(StatsRecords.rideStartClock, 3600);
  // Quad 8 is not the last finished ride's quad 7, so the repeat mark is cleared again.
  controller->DoRecordTaxiStart(Record(1), CVector3(0, 0, 4));
  EXPECT_EQ(StatsRecords.rideRepeat, 0);

  RideFlags.pauseStatsMark = true;  // a paused ride going on is no new ride
  now = 5000;
  controller->DoRecordTaxiStart(Record(1), CVector3(0, 0, 1));
  // A new ride would have moved this clock to 5000.
  EXPECT_EQ(StatsRecords.rideStartClock, 3600);
}

TEST_F(StatsRecordsTest, ARequestedRideEndsWithTheSelectionsArrival) {
  // Only quad 7, the id stored by the selection below, can be found; any other id gives null.
  vektest::TestControllerHost().findQuad = [](std::int32_t id) { return id == 7 ? Record(0) : nullptr; };
  FocusQuad = Record(0);
  controller->DoRecordQuadSelectStart();
  RideFlags.rideRequested = true;
  // With rideRequested set, the end of the ride fills the arrival fields and clears the request.
  // The ride's own fields stay untouched, so lastRideQuadId keeps the 0 from the reset.
  controller->DoRecordTaxiEnd(Record(1));
  EXPECT_FALSE(RideFlags.rideRequested);
  EXPECT_EQ(StatsRecords.arrivalSkinState, 2);
  EXPECT_EQ(StatsRecords.arrivalSkinFlag, 1);
  EXPECT_EQ(StatsRecords.lastRideQuadId, 0);  // no ride recorded
  EXPECT_EQ(CStatsManager::GetInstance()->State().selectBytes[2], 2);
}

TEST_F(StatsRecordsTest, WebviewEntryAndTheCityMap) {
  now = 4321;
  // A leftover id from an earlier entry: a null quad has to clear it, while the entry's clock is
  // still taken.
  StatsRecords.webQuadId = 9;
  controller->DoRecordWebviewEntry(nullptr);
  EXPECT_EQ(StatsRecords.webEntryClock, 4321);
  EXPECT_EQ(StatsRecords.webSkinState, 0);
  EXPECT_EQ(StatsRecords.webQuadId, 0);
  controller->DoRecordWebviewEntry(Record(0));
  EXPECT_EQ(StatsRecords.webSkinState, 2);

  int requested = 0;
  StatsRecordLinks.requestMapView = [&] { ++requested; };
  StatsRecordLinks.mapZoomFlag = [] { return true; };
  controller::QuadMoveOwn::OpenCityMap();  // as a click on a map quad reaches it
  EXPECT_EQ(requested, 1);
  const StatsState& state = CStatsManager::GetInstance()->State();
  EXPECT_EQ(state.activityKind, 2);
  EXPECT_EQ(state.mapCode2, 4);
  // The two times are not checked; finding the event is enough to show that opening the map asked
  // for the statistics to be sent.
  float timer = -1, total = -1;
  EXPECT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::SendStatsNowIfReady, &timer, &total,
                                                            Vekra::VEK_LIST_BOTH));
}

// Opening the web view records the entry: its click-through first, then the EnterWebview event.
TEST_F(StatsRecordsTest, OpeningTheWebViewRecordsItsEntry) {
  vektest::TempDir dir;
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  // Built anew so that the batch holds nothing from earlier tests.
  CStatsManager::DestroyInstance();
  CStatsManager* stats = CStatsManager::GetInstance();
  stats->SetDataFolder(dir.path().wstring());
  std::vector<BYTE> bytes;
  ASSERT_TRUE(stats->Harvest(1, bytes));  // the batch begun at construction
  vektest::TestQuadMoveHost().UseControllerOwn(nullptr);
  // Bridge and browser both answer with success, so the call can go on to record the entry without
  // a real browser.
  vektest::TestQuadMoveHost().bridgeRunning = [] { return true; };
  vektest::TestQuadMoveHost().showWebBrowser = [](const CString&, const RECT&) { return true; };
  WebViewOpenPending = true;
  EXPECT_TRUE(controller->DoShowWebView());
  bytes.clear();
  ASSERT_TRUE(stats->Harvest(1, bytes));
  std::vector<int> tags;
  // An envelope that does not unpack becomes -1, so it spoils the comparison below instead of
  // being skipped.
  for (const auto& record : eventstest::UnpackEnvelopes(bytes)) tags.push_back(record ? record->Tag() : -1);
  // Comparing vectors fixes the order as well as the content, so a swapped click-through and entry
  // event would fail.
  EXPECT_EQ(tags, (std::vector<int>{49, 42, 68}));
  CStatsManager::DestroyInstance();
  ResetQuadMoveProcessState();
}

}  // namespace
