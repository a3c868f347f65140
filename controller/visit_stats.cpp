// Which quads the user looks at while passing (their walk-by zones) and the visit's closing
// record.
#include "controller/visit_stats.h"

#include <algorithm>
#include <cmath>

#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "events/stats_manager.h"

CVisitStatsLinks VisitStatsLinks;

namespace {

constexpr std::int32_t kStopVisitEnds = 99;

CQuadViewMap& Views() {
  static CQuadViewMap views;
  return views;
}

bool QuadInCityWithinTurn(std::int32_t id, bool* withinTurn) {
  *withinTurn = false;
  return VisitStatsLinks.quadWithinTurn && VisitStatsLinks.quadWithinTurn(id, kQuadViewTurnLimit, withinTurn);
}

bool ItemLoaded(std::int32_t id) { return VisitStatsLinks.quadItemLoaded && VisitStatsLinks.quadItemLoaded(id); }

}  // namespace

CQuadViewMap& OpenQuadViews() { return Views(); }

void ResetVisitStatsProcessState() {
  Views().clear();
  VisitStatsLinks = CVisitStatsLinks{};
}

float HeadingByte(float heading) { return static_cast<float>(StatsAngleByte(heading)); }

float ViewHeadingByte() { return HeadingByte(GetHeading(CVector3(), ViewDirection)); }

void CMainController::DoTrackQuadViews(float dt) {
  std::vector<std::int32_t> inZone;
  if (VisitStatsLinks.quadsUnderLeaf && VisitStatsLinks.userInWalkByZone)
    for (std::int32_t id : VisitStatsLinks.quadsUnderLeaf())
      if (VisitStatsLinks.userInWalkByZone(id)) inZone.push_back(id);
  const auto zoneHolds = [&](std::int32_t id) { return std::find(inZone.begin(), inZone.end(), id) != inZone.end(); };

  CQuadViewMap& views = Views();
  for (auto it = views.begin(); it != views.end();) {
    CQuadViewRecord& view = it->second;
    if (zoneHolds(view.quadId)) {
      view.seconds += dt;
      if (!view.withinTurnAtStart && !view.withinTurnLater) {
        bool within = false;
        view.withinTurnLater = QuadInCityWithinTurn(view.quadId, &within) && within ? 1 : 0;
      }
      ++it;
      continue;
    }
    view.eyeAtEnd = UserEye;
    view.headingAtEnd = ViewHeadingByte();
    bool within = false;
    if (!StatsSessionPrivate() && QuadInCityWithinTurn(view.quadId, &within) && ItemLoaded(view.quadId) &&
        VisitStatsLinks.addEndView)
      VisitStatsLinks.addEndView(view);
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
    bool within = false;
    if (QuadInCityWithinTurn(id, &within)) {
      view.withinTurnAtStart = within ? 1 : 0;
      if (ItemLoaded(id)) {
        view.firstLook = VisitStatsLinks.markLookedAt && VisitStatsLinks.markLookedAt(id) ? 1 : 0;
        if (!StatsSessionPrivate() && VisitStatsLinks.addStartView) VisitStatsLinks.addStartView(view);
      }
    }
    views.emplace(id, view);
  }
}

void CMainController::DoSendVisitEnd() {
  if (TaxiRideActive && m_taxiDestination != nullptr) {
    ClickStats.rideStopReason = kStopVisitEnds;
    if (QuadMoveLinks.recordTaxiEnd) QuadMoveLinks.recordTaxiEnd(m_taxiDestination);
  }
  CVisitEndArrays arrays;
  if (VisitStatsLinks.quadFocusTotals) {
    for (const CQuadFocusTotal& quad : VisitStatsLinks.quadFocusTotals()) {
      if (quad.seconds == 0.0f) continue;
      arrays.quadIds.push_back(quad.quadId);
      arrays.milliseconds.push_back(static_cast<std::int32_t>(quad.seconds * 1000.0f));
      arrays.counts.push_back(static_cast<std::int16_t>(quad.count & 0xFFFF));
    }
  }
  const float frameRate = m_activeSeconds > 0.0f ? m_activeFrames / m_activeSeconds : 0.0f;
  if (VisitStatsLinks.addVisitEnd) VisitStatsLinks.addVisitEnd(frameRate, arrays);
  if (VisitStatsLinks.postExitCityStats) VisitStatsLinks.postExitCityStats();
}

void CMainController::DoEndStatsSession() { CStatsManager::GetInstance()->AddExitVek(); }
