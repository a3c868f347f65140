/*
 * Measures what the user does with quads and copies the values the statistics builders need into
 * the manager's state under its lock. A selection runs from DoRecordQuadSelectStart to
 * DoRecordSelectArrival, a ride from DoRecordTaxiStart to DoRecordTaxiEnd, and that last method
 * decides whether the movement is closed as a selection or as a taxi ride. The start of each pair
 * must run first, because the end relies on ids and clocks kept in StatsRecords. QuadStatsBits
 * remembers across records which quads were already counted.
 */
#include "controller/stats_records.h"

#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "controller/visit_stats.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "platform/time/time.h"

CStatsRecordValues StatsRecords;
CStatsRecordLinks StatsRecordLinks;

namespace {

constexpr LONG kStatsActivityMap = 2;
constexpr BYTE kMapCodeZoomed = 4;
constexpr BYTE kMapCodeWhole = 7;

std::int64_t StatsClock() {
  return StatsRecordLinks.clock ? StatsRecordLinks.clock() : static_cast<std::int64_t>(plat::ProcessClock());
}

// Both outputs are written in either case, so an item that is not loaded gives 0 and 0 instead of
// bytes left from an earlier quad.
void StatsSkinOf(const CStatsQuadFacts& facts, BYTE* state, BYTE* flag) {
  *state = facts.itemLoaded ? GetQuadSkinState(facts.skin) : 0;
  *flag = facts.itemLoaded ? GetQuadSkinFlag(facts.skin) : 0;
}

// A running total of walking and riding; the records keep its reading at the moment, not a
// difference.
float StatsTravelled() { return ControllerShared.walkDistance + ControllerShared.taxiDistance; }

// Brings the shared eye and direction up to the viewpoint; a ride start needs this before it
// measures the distance to its target.
void StatsRefreshUser(const CUserViewpoint& viewpoint) {
  UserEye = viewpoint.GetEye();
  ViewDirection = viewpoint.GetDirection();
}

}  // namespace

CStatsQuadFacts StatsFactsOf(CCityQuad* quad) {
  CStatsQuadFacts facts;
  // A fresh object is returned on failure, so facts the link filled in partly are dropped.
  if (quad == nullptr || !StatsRecordLinks.quadFacts || !StatsRecordLinks.quadFacts(quad, facts))
    return CStatsQuadFacts{};
  return facts;
}

// An unknown quad enters the map with no bits set and so answers 1. With bits 0x01 and bit 0x10
// the answer is 1 and 0x11 stays behind; asking again gives 0.
BYTE StatsFirstTime(std::int32_t quadId, BYTE bit) {
  BYTE& bits = QuadStatsBits()[quadId];
  const bool first = (bits & bit) == 0;
  bits |= bit;
  return first ? 1 : 0;
}

std::map<std::int32_t, BYTE>& QuadStatsBits() {
  static std::map<std::int32_t, BYTE> bits;
  return bits;
}

void ResetStatsRecordsProcessState() {
  StatsRecords = CStatsRecordValues{};
  StatsRecordLinks = CStatsRecordLinks{};
  QuadStatsBits().clear();
}

void CMainController::DoRecordQuadSelectStart() {
  const CStatsQuadFacts facts = StatsFactsOf(FocusQuad);
  CStatsRecordValues& r = StatsRecords;
  StatsState& state = CStatsManager::GetInstance()->State();
  r.selectCityItemId = facts.cityItemId;
  r.selectQuadId = facts.quadId;
  r.selectCentre = facts.centre;
  {
    // This lock covers only the reading and ends with the block, before the same lock is taken
    // again below to publish the results.
    std::scoped_lock guard(state.lock);
    r.selectLeaf = state.leaf;
    r.selectGrid = state.gridLeaf;
  }
  r.selectDistance = GetDistance(UserEye, facts.centre);
  r.selectTravelled = StatsTravelled();
  r.selectViewHeading = ViewHeadingByte();
  r.selectQuadHeading = HeadingByte(GetHeading(facts.centre, UserEye));
  r.selectClock = StatsClock();
  r.selectRideTime = 0;
  StatsSkinOf(facts, &r.selectSkinState, &r.selectSkinFlag);
  // Without a focus quad the facts carry id 0, which must not be marked as a selected quad.
  r.firstSelection = FocusQuad != nullptr ? StatsFirstTime(facts.quadId, kQuadStatsSelected) : 0;
  RideFlags.rideStats = false;

  std::scoped_lock guard(state.lock);
  state.selectedQuadId = r.selectQuadId;
  state.selectLeaf = r.selectLeaf;
  state.selectMarkDistance = r.selectDistance;
  state.selectMarkValues[0] = r.selectViewHeading;
  state.selectMarkValues[1] = r.selectQuadHeading;
  state.selectBytes[0] = r.selectSkinState;
  state.selectBytes[1] = r.selectSkinFlag;
  state.selectNewQuad = r.firstSelection != 0;
  // The state gets the tick count, while selectClock comes from StatsClock; the two readings must
  // not be subtracted from each other.
  state.selectTimerMs = plat::TickCount();
  state.selectTotal = r.selectRideTime;
}

void CMainController::DoRecordSelectArrival() {
  CStatsQuadFacts facts;
  // The quad is looked up again by its id, so no pointer is held between start and arrival. Id 0
  // means no selection and leaves the facts empty, which makes both arrival bytes 0.
  if (StatsRecords.selectQuadId != 0)
    facts = StatsFactsOf(controller::TheHost().FindQuad(StatsRecords.selectQuadId));
  StatsSkinOf(facts, &StatsRecords.arrivalSkinState, &StatsRecords.arrivalSkinFlag);
  StatsState& state = CStatsManager::GetInstance()->State();
  std::scoped_lock guard(state.lock);
  state.selectBytes[2] = StatsRecords.arrivalSkinState;
  state.selectBytes[3] = StatsRecords.arrivalSkinFlag;
}

void CMainController::DoRecordTaxiStart(CCityQuad* quad, const CVector3& target) {
  if (RideFlags.pauseStatsMark) return;
  CStatsRecordValues& r = StatsRecords;
  const CStatsQuadFacts facts = StatsFactsOf(quad);
  r.rideRepeat = 0;
  // Riding again to the quad where the last ride ended adds the pause since then. A ride that
  // ended at 10000 and a new one at 14000 add 4000 ms; a later pause of 2000 makes 6000.
  if (quad != nullptr && facts.quadId == r.lastRideQuadId) {
    r.rideRepeat = 1;
    r.rideRepeatTotalMs += StatsClock() - r.lastRideEndClock;
  }
  StatsRefreshUser(m_viewpoint);
  // The repeat values and the user's position are already updated here; the remaining ride values
  // need a loaded item.
  if (!facts.itemLoaded) return;
  StatsSkinOf(facts, &r.rideStartSkinState, &r.rideStartSkinFlag);
  StatsState& state = CStatsManager::GetInstance()->State();
  // Held to the end of the method, so a reader taking the lock sees the start values of one ride
  // together.
  std::scoped_lock guard(state.lock);
  r.rideStartLeaf = state.leaf;
  r.rideStartGrid = state.gridLeaf;
  r.rideTargetDistance = GetDistance(UserEye, target);
  r.rideTravelled = StatsTravelled();
  r.rideTime = 0;
  r.rideStartClock = StatsClock();
  r.firstRide = StatsFirstTime(facts.quadId, kQuadStatsRiddenTo);
  state.taxiBytes[0] = r.rideStartSkinState;
  state.taxiBytes[1] = r.rideStartSkinFlag;
  state.taxiStartLeaf = r.rideStartLeaf;
  state.taxiStartValue = r.rideTargetDistance;
  state.taxiNewDestination = r.firstRide != 0;
  state.taxiStartMs = plat::TickCount();
  state.taxiTotal = static_cast<LONG>(r.rideRepeatTotalMs);
}

void CMainController::DoRecordTaxiEnd(CCityQuad* quad) {
  // Read and cleared before any return, so one request counts for one ride end only.
  const bool requested = RideFlags.rideRequested;
  RideFlags.rideRequested = false;
  // A movement begun by a request or a click finishes the selection. It returns before the
  // last-ride values are touched, so it does not count for the repeat check.
  if (requested || RideFlags.startedByClick) {
    RideFlags.startedByClick = false;
    DoRecordSelectArrival();
    CStatsManager::GetInstance()->AddSelectQuad();
    return;
  }
  if (quad == nullptr) return;
  CStatsRecordValues& r = StatsRecords;
  StatsRefreshUser(m_viewpoint);
  const CStatsQuadFacts facts = StatsFactsOf(quad);
  if (facts.itemLoaded) StatsSkinOf(facts, &r.rideEndSkinState, &r.rideEndSkinFlag);
  CStatsManager* stats = CStatsManager::GetInstance();
  {
    // The lock ends with this block, so AddTaxi is called without it.
    StatsState& state = stats->State();
    std::scoped_lock guard(state.lock);
    r.rideEndLeaf = state.leaf;
    r.rideEndGrid = state.gridLeaf;
    state.taxiBytes[2] = r.rideEndSkinState;
    state.taxiBytes[3] = r.rideEndSkinFlag;
    state.taxiEndLeaf = r.rideEndLeaf;
  }
  // These two values are what the next DoRecordTaxiStart compares and subtracts.
  r.lastRideQuadId = facts.quadId;
  r.lastRideEndClock = StatsClock();
  stats->AddTaxi(facts.quadId);
}

void CMainController::DoRecordWebviewEntry(CCityQuad* quad) {
  CStatsRecordValues& r = StatsRecords;
  r.webEntryClock = StatsClock();
  StatsSkinOf(StatsFactsOf(quad), &r.webSkinState, &r.webSkinFlag);
  r.webFirstOpenA = r.webFirstOpenB = 0;
  r.webQuadId = 0;
  r.webQuadHeading = 0.0f;
  r.webQuadDistance = 0.0f;
  r.webViewHeading = ViewHeadingByte();
}

// The lock is taken twice and released in between, so SetStatsActivityType runs without it.
// mapCode1 is set before the activity changes and mapCode2 after it; both must be in place before
// AddMapChange.
void CMainController::DoOpenCityMap() {
  if (StatsRecordLinks.requestMapView) StatsRecordLinks.requestMapView();
  CStatsManager* stats = CStatsManager::GetInstance();
  {
    StatsState& state = stats->State();
    std::scoped_lock guard(state.lock);
    state.mapCode1 = UpdateMapViewStatsState(state);
  }
  (void)stats->SetStatsActivityType(kStatsActivityMap);
  {
    StatsState& state = stats->State();
    std::scoped_lock guard(state.lock);
    // The test is the link being set and answering true; without a link the code is 7.
    state.mapCode2 = StatsRecordLinks.mapZoomFlag && StatsRecordLinks.mapZoomFlag() ? kMapCodeZoomed : kMapCodeWhole;
    state.mapChangeKind = 0;
  }
  stats->AddMapChange();
  Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::SendStatsNowIfReady, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
}

namespace controller::QuadMoveOwn {

void RecordQuadSelectStart() { CMainController::GetInstance()->DoRecordQuadSelectStart(); }
void RecordTaxiStart(CCityQuad* quad, const CVector3& centre) {
  CMainController::GetInstance()->DoRecordTaxiStart(quad, centre);
}
void RecordTaxiEnd(CCityQuad* quad) { CMainController::GetInstance()->DoRecordTaxiEnd(quad); }
void OpenCityMap() { CMainController::GetInstance()->DoOpenCityMap(); }
// Goes straight to the manager; DoRecordWebviewEntry is not called from here.
void RecordEnterWebview() { CStatsManager::GetInstance()->AddEnterWebview(); }

}  // namespace controller::QuadMoveOwn
