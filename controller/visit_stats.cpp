// Which quads the user looks at while passing (their walk-by zones) and the visit's closing
// record.
#include "controller/visit_stats.h"

#include <algorithm>
#include <cmath>

#include "city/city.h"
#include "controller/main_controller.h"
#include "controller/quad_helpers.h"
#include "controller/quad_movement.h"
#include "controller/stats_posting.h"
#include "controller/stats_records.h"
#include "events/stats_manager.h"

namespace {

constexpr std::int32_t kStopVisitEnds = 99;

CQuadViewMap& Views() {
  static CQuadViewMap views;
  return views;
}

// The quad's centre or one of its lower corners lies within the turn limit of the view.
bool WithinTurn(const CCityQuad& quad) {
  return IsQuadWithinTurn(UserEye, GetHeading(CVector3(), ViewDirection), GetQuadCentre(quad.topLeft, quad.bottomRight),
                          quad.bottomLeft, quad.bottomRight, kQuadViewTurnLimit);
}

StatsViewRecord StatsViewOf(const CQuadViewRecord& view) {
  StatsViewRecord record = view.statistics;
  record.id = view.quadId;
  return record;
}

}  // namespace

CQuadViewMap& OpenQuadViews() { return Views(); }

void ResetVisitStatsProcessState() {
  Views().clear();
}

float HeadingByte(float heading) { return static_cast<float>(StatsAngleByte(heading)); }

float ViewHeadingByte() { return HeadingByte(GetHeading(CVector3(), ViewDirection)); }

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
      if (!view.withinTurnAtStart && !view.withinTurnLater) {
        const CCityQuad* quad = host.CityQuad(view.quadId);
        view.withinTurnLater = quad != nullptr && WithinTurn(*quad) ? 1 : 0;
      }
      ++it;
      continue;
    }
    view.eyeAtEnd = UserEye;
    view.headingAtEnd = ViewHeadingByte();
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
    view.seconds = dt;
    view.headingAtStart = ViewHeadingByte();
    view.quadId = id;
    view.eyeAtStart = UserEye;
    if (CCityQuad* quad = host.CityQuad(id)) {
      view.withinTurnAtStart = WithinTurn(*quad) ? 1 : 0;
      const CStatsQuadFacts facts = StatsFactsOf(quad);
      if (facts.itemLoaded) {
        view.firstLook = StatsFirstTime(id, kQuadStatsLookedAt);
        if (!StatsSessionPrivate()) {
          StatsViewRecord record = StatsViewOf(view);
          record.byte1 = view.withinTurnAtStart != 0;
          record.byte2 = view.firstLook != 0;
          CStatsManager::GetInstance()->AddStartView(record, facts.skin, StatsPoint{facts.centre.x, facts.centre.z});
          view.statistics = record;
        }
      }
    }
    views.emplace(id, view);
  }
}

void CMainController::DoSendVisitEnd() {
  if (TaxiRideActive && m_taxiDestination != nullptr) {
    ClickStats.rideStopReason = kStopVisitEnds;
    controller::TheQuadMoveHost().RecordTaxiEnd(m_taxiDestination);
  }
  StatsVisitEntries entries;
  for (const auto& [quadId, times] : m_quadFocusTimes) {
    if (times.total == 0.0f) continue;
    entries.quadIds.push_back(quadId);
    entries.milliseconds.push_back(static_cast<LONG>(times.total * 1000.0f));
    entries.counts.push_back(static_cast<SHORT>(times.count & 0xFFFF));
  }
  const float frameRate = m_activeSeconds > 0.0f ? m_activeFrames / m_activeSeconds : 0.0f;
  CStatsManager::GetInstance()->AddVisitEnd(frameRate, entries);
  GetStatsPosting().DoPostExitCityStats();
}

void CMainController::DoEndStatsSession() { CStatsManager::GetInstance()->AddExitVek(); }
