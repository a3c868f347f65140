// Which quads the user looks at while passing (their walk-by zones) and the visit's closing
// record.
#include "controller/visit_stats.h"

#include <algorithm>
#include <cmath>

#include "city/city.h"
#include "core/system_info.h"
#include "controller/main_controller.h"
#include "controller/quad_helpers.h"
#include "controller/quad_movement.h"
#include "controller/stats_posting.h"
#include "controller/stats_records.h"
#include "events/stats_manager.h"
#include "platform/text/convert.h"

namespace {

// The stop reason recorded for a taxi ride that is still running when the visit ends.
constexpr std::int32_t kStopVisitEnds = 99;

// One map for the whole program, keyed by quad id, with an entry for each quad whose walk-by zone
// the user is in. It outlives any single visit until ResetVisitStatsProcessState clears it.
CQuadViewMap& Views() {
  static CQuadViewMap views;
  return views;
}

// The quad's centre or one of its lower corners lies within the turn limit of the view.
bool WithinTurn(const CCityQuad& quad) {
  // GetHeading takes two points, so the view direction is passed as a point seen from the origin.
  return IsQuadWithinTurn(UserEye, GetHeading(CVector3(), ViewDirection), GetQuadCentre(quad.topLeft, quad.bottomRight),
                          quad.bottomLeft, quad.bottomRight, kQuadViewTurnLimit);
}

// Starts from the record stored when the view was opened, so the closing record repeats what the
// opening one held.
StatsViewRecord StatsViewOf(const CQuadViewRecord& view) {
  StatsViewRecord record = view.statistics;
  record.id = view.quadId;
  return record;
}

}  // namespace

// Hands out the live map: a change made through it affects the next DoTrackQuadViews.
CQuadViewMap& OpenQuadViews() { return Views(); }

// Open views are dropped without closing records.
void ResetVisitStatsProcessState() {
  Views().clear();
}

float HeadingByte(float heading) { return static_cast<float>(StatsAngleByte(heading)); }

float ViewHeadingByte() { return HeadingByte(GetHeading(CVector3(), ViewDirection)); }

namespace {

// Four groups of five device facts: the ten texture filters, the five compressed formats, the
// three texture memories with resource management and point sizes.
LONG DisplayStateMask(const CDeviceCapsValues& caps) {
  std::uint32_t mask = 0;
  int bit = 0;
  // The bit position moves on for a clear flag too, so each fact keeps its place. With ten filters
  // first, a device with only the first compressed format gives bit 10, or 0x400.
  const auto add = [&](BYTE flag) { mask |= (flag ? 1u : 0u) << bit++; };
  for (BYTE flag : caps.textureFilters) add(flag);
  for (BYTE flag : caps.compressedFormats) add(flag);
  for (BYTE flag : caps.textureMemory) add(flag);
  add(caps.canManageResources);
  add(caps.pointSize);
  return static_cast<LONG>(mask & 0xFFFFF);
}

}  // namespace

void CMainController::DoSendVisitStart(LONG placeId) {
  CStatsManager* stats = CStatsManager::GetInstance();
  {
    const CSystemInfo& system = *CSystemInfo::GetInstance();
    const CSystemInfoValues& values = GetSystemInfoValues();
    StatsState& state = stats->State();
    // The lock covers only the filling of the shared state; the inner scope releases it before
    // AddVisitStart, which is then free to take it.
    std::scoped_lock guard(state.lock);
    StatsMachineInfo& machine = state.machine;
    machine.cpuMHz = static_cast<LONG>(system.processorMHz);
    // The second source is used only when the first reports 0.
    const ULONGLONG freeDiskKB = system.freeSpaceKB != 0 ? system.freeSpaceKB : values.freeDiskKB;
    // This value carries the free disk space and the next one the video memory. Just the low 32
    // bits are kept, so 4294967296 KB would come out as 0.
    machine.systemValue1 = static_cast<LONG>(freeDiskKB & 0xFFFFFFFFu);
    machine.systemValue2 = static_cast<LONG>(values.videoMemoryKB & 0xFFFFFFFFu);
    machine.memoryKB = static_cast<LONG>(values.totalPhysicalKB & 0xFFFFFFFFu);
    machine.vendor = plat::WideToUtf8(system.processorVendor.str());
    machine.processorName = plat::WideToUtf8(system.processorName.str());
    machine.systemText = plat::WideToUtf8(m_deviceDescription.str());
    state.deviceMask = DisplayStateMask(m_caps);
    state.maxTextureWidth = m_caps.maxTextureWidth;
    state.maxTextureHeight = m_caps.maxTextureHeight;
  }
  stats->AddVisitStart(placeId);
}

// Works out which quads' zones hold the user this frame, extends or closes the open views against
// that list, then opens views for newly entered zones. Closing goes first, so the second loop
// meets only views that are still valid.
void CMainController::DoTrackQuadViews(float dt) {
  controller::VisitStatsHost& host = controller::TheVisitStatsHost();
  std::vector<std::int32_t> inZone;
  for (std::int32_t id : host.QuadsUnderLeaf())
    if (host.UserInWalkByZone(id)) inZone.push_back(id);
  const auto zoneHolds = [&](std::int32_t id) { return std::find(inZone.begin(), inZone.end(), id) != inZone.end(); };

  CQuadViewMap& views = Views();
  for (auto it = views.begin(); it != views.end();) {
    CQuadViewRecord& view = it->second;
    if (zoneHolds(view.quadId)) {
      view.seconds += dt;
      // Tested until it first succeeds, and only if the quad was outside the turn limit at the
      // start. The closing record's byte1 therefore means that the user turned toward the quad
      // later.
      if (!view.withinTurnAtStart && !view.withinTurnLater) {
        const CCityQuad* quad = host.CityQuad(view.quadId);
        view.withinTurnLater = quad != nullptr && WithinTurn(*quad) ? 1 : 0;
      }
      ++it;
      continue;
    }
    view.eyeAtEnd = UserEye;
    view.headingAtEnd = ViewHeadingByte();
    // A private session sends nothing, but the view is still erased below so that it does not stay
    // open.
    if (!StatsSessionPrivate()) {
      const CStatsQuadFacts facts = StatsFactsOf(host.CityQuad(view.quadId));
      if (facts.itemLoaded) {
        StatsViewRecord record = StatsViewOf(view);
        record.byte1 = view.withinTurnLater != 0;
        CStatsManager::GetInstance()->AddEndView(record, facts.skin);
      }
    }
    it = views.erase(it);
  }

  for (std::int32_t id : inZone) {
    // A view already open was counted above.
    if (views.count(id) != 0) continue;
    CQuadViewRecord view;
    // The entering frame counts in full: three frames of 0.1 s in the zone give 0.3 s.
    view.seconds = dt;
    view.headingAtStart = ViewHeadingByte();
    view.quadId = id;
    view.eyeAtStart = UserEye;
    // Without a quad the view is opened all the same, with its flags at their defaults, so the id
    // is not treated as new on every frame.
    if (CCityQuad* quad = host.CityQuad(id)) {
      view.withinTurnAtStart = WithinTurn(*quad) ? 1 : 0;
      const CStatsQuadFacts facts = StatsFactsOf(quad);
      // Checked only on entry: an item that loads while the user is already in the zone gets no
      // opening record for this view.
      if (facts.itemLoaded) {
        view.firstLook = StatsFirstTime(id, kQuadStatsLookedAt);
        if (!StatsSessionPrivate()) {
          StatsViewRecord record = StatsViewOf(view);
          record.byte1 = view.withinTurnAtStart != 0;
          record.byte2 = view.firstLook != 0;
          CStatsManager::GetInstance()->AddStartView(record, facts.skin, StatsPoint{facts.centre.x, facts.centre.z});
          // Kept for StatsViewOf, which builds the closing record from it.
          view.statistics = record;
        }
      }
    }
    // Added inside the loop, so an id listed twice in the zone list opens one view.
    views.emplace(id, view);
  }
}

void CMainController::DoSendVisitEnd() {
  if (TaxiRideActive && m_taxiDestination != nullptr) {
    // Set first, so the reason is in place when the ride's end is recorded.
    ClickStats.rideStopReason = kStopVisitEnds;
    controller::TheQuadMoveHost().RecordTaxiEnd(m_taxiDestination);
  }
  StatsVisitEntries entries;
  for (const auto& [quadId, times] : m_quadFocusTimes) {
    // Quads that never gained focus time are left out. The three lists are filled together, so one
    // index means the same quad in each.
    if (times.total == 0.0f) continue;
    entries.quadIds.push_back(quadId);
    // Fractions of a millisecond are cut off: 2.5 s gives 2500, and 0.0004 s gives an entry of 0.
    entries.milliseconds.push_back(static_cast<LONG>(times.total * 1000.0f));
    entries.counts.push_back(static_cast<SHORT>(times.count & 0xFFFF));
  }
  // Averaged over active time only, such as 900 frames in 30 s giving 30; with no active time the
  // rate is 0 instead of a division by zero.
  const float frameRate = m_activeSeconds > 0.0f ? m_activeFrames / m_activeSeconds : 0.0f;
  CStatsManager::GetInstance()->AddVisitEnd(frameRate, entries);
  // Comes after AddVisitEnd, so the closing record is already added when posting starts.
  GetStatsPosting().DoPostExitCityStats();
}

void CMainController::DoEndStatsSession() { CStatsManager::GetInstance()->AddExitVek(); }
