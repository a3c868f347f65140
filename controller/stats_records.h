// The controller's records of the usage statistics: what is measured when a quad is selected, a
// ride starts and ends and a web page is opened, and the city-map action of map quads. The values
// stay in StatsRecords (process-wide); the ones the statistics manager's builders read are also
// written into its state. The city's answers come through StatsRecordLinks (unset: a quad whose
// item is not loaded).
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "core/geometry.h"
#include "events/stats_state.h"
#include "platform/base/base.h"

struct CCityQuad;

// What the records read of a quad.
struct CStatsQuadFacts {
  std::int32_t cityItemId = 0;
  std::int32_t quadId = 0;
  CVector3 centre;
  bool itemLoaded = false;
  StatsSkin skin;  // of the loaded item
};

struct CStatsRecordValues {
  // ---- selection ----
  std::int32_t selectCityItemId = 0;
  std::int32_t selectQuadId = 0;
  CVector3 selectCentre;
  SHORT selectLeaf = 0;
  SHORT selectGrid = 0;
  float selectDistance = 0.0f;
  float selectTravelled = 0.0f;
  float selectViewHeading = 0.0f;
  float selectQuadHeading = 0.0f;
  std::int64_t selectClock = 0;
  std::int32_t selectRideTime = 0;
  BYTE selectSkinState = 0, selectSkinFlag = 0;
  BYTE arrivalSkinState = 0, arrivalSkinFlag = 0;
  BYTE firstSelection = 0;
  // ---- ride ----
  BYTE rideStartSkinState = 0, rideStartSkinFlag = 0;
  BYTE rideEndSkinState = 0, rideEndSkinFlag = 0;
  SHORT rideStartLeaf = 0, rideStartGrid = 0;
  SHORT rideEndLeaf = 0, rideEndGrid = 0;
  float rideTargetDistance = 0.0f;
  float rideTravelled = 0.0f;
  std::int32_t rideTime = 0;
  std::int64_t rideStartClock = 0;
  BYTE firstRide = 0;
  BYTE rideRepeat = 0;
  std::int64_t rideRepeatTotalMs = 0;
  std::int32_t lastRideQuadId = 0;
  std::int64_t lastRideEndClock = 0;
  // ---- web page ----
  std::int64_t webEntryClock = 0;
  BYTE webSkinState = 0, webSkinFlag = 0;
  std::int32_t webQuadId = 0;
  float webQuadHeading = 0.0f;
  float webQuadDistance = 0.0f;
  BYTE webFirstOpenA = 0, webFirstOpenB = 0;
  float webViewHeading = 0.0f;
};
extern CStatsRecordValues StatsRecords;

// The quad statistics bits of this visit, by quad id: 0x01 selected, 0x02 looked at, 0x10 ridden to.
inline constexpr BYTE kQuadStatsSelected = 0x01;
inline constexpr BYTE kQuadStatsLookedAt = 0x02;
inline constexpr BYTE kQuadStatsRiddenTo = 0x10;
std::map<std::int32_t, BYTE>& QuadStatsBits();
// Sets the bit of the quad and answers 1 when it was clear.
BYTE StatsFirstTime(std::int32_t quadId, BYTE bit);
// The facts of a quad; a quad the city cannot describe counts as not loaded.
CStatsQuadFacts StatsFactsOf(CCityQuad* quad);

struct CStatsRecordLinks {
  std::function<bool(CCityQuad*, CStatsQuadFacts&)> quadFacts;
  // The statistics clock in milliseconds; unset: the process clock.
  std::function<std::int64_t()> clock;
  // ---- the main view, for the city map ----
  // The map-reset, movement-reset and redraw-pending bytes of the main view are set.
  std::function<void()> requestMapView;
  std::function<bool()> mapZoomFlag;
};
extern CStatsRecordLinks StatsRecordLinks;

// Back to the start: the values, the bits and the links.
void ResetStatsRecordsProcessState();
