// The controller's side of the visit statistics: which quads the user looks at and for how long,
// and the closing record of a visit. The records go to the statistics manager through
// VisitStatsLinks, which the program fills.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/geometry.h"
#include "platform/base/base.h"

// One quad whose walk-by zone holds the user.
struct CQuadViewRecord {
  float seconds = 0.0f;
  float unused = 0.0f;
  float headingAtStart = 0.0f;
  float headingAtEnd = 0.0f;
  std::int32_t quadId = 0;
  CVector3 eyeAtStart;
  CVector3 eyeAtEnd;
  BYTE withinTurnAtStart = 0;
  BYTE withinTurnLater = 0;
  BYTE firstLook = 0;
};

// A quad's share of the visit: its focus time and how often it was the focus.
struct CQuadFocusTotal {
  std::int32_t quadId = 0;
  float seconds = 0.0f;
  std::int32_t count = 0;
};

// The arrays of the closing record.
struct CVisitEndArrays {
  std::vector<std::int32_t> quadIds;
  std::vector<std::int32_t> milliseconds;
  std::vector<std::int16_t> counts;
};

struct CVisitStatsLinks {
  // The quad ids the city files under the user's quad-tree leaf, in order.
  std::function<std::vector<std::int32_t>()> quadsUnderLeaf;
  std::function<bool(std::int32_t quadId)> userInWalkByZone;
  // Whether the quad is in the city; *withinTurn whether it lies within the turn limit of the view.
  std::function<bool(std::int32_t quadId, float turnLimit, bool* withinTurn)> quadWithinTurn;
  // Whether the quad's city item is loaded.
  std::function<bool(std::int32_t quadId)> quadItemLoaded;
  // Sets the quad's "looked at" bit; true when it was clear.
  std::function<bool(std::int32_t quadId)> markLookedAt;
  std::function<void(const CQuadViewRecord&)> addStartView;
  std::function<void(const CQuadViewRecord&)> addEndView;
  // Every quad of the city's table, in order.
  std::function<std::vector<CQuadFocusTotal>()> quadFocusTotals;
  std::function<void(float frameRate, const CVisitEndArrays&)> addVisitEnd;
  std::function<void()> postExitCityStats;
};
extern CVisitStatsLinks VisitStatsLinks;

// A heading in one byte: degrees × 255 / 360 of the heading taken in 0 to 2π.
float HeadingByte(float heading);
// The heading byte of ViewDirection seen from the origin.
float ViewHeadingByte();
// 25 degrees scaled by the first aspect ratio 4/3, less 3 degrees.
inline constexpr float kQuadViewTurnLimit = 4.0f / 3.0f * 0.43633232f - 0.05235988f;

// The open views, by quad id.
using CQuadViewMap = std::map<std::int32_t, CQuadViewRecord>;
CQuadViewMap& OpenQuadViews();
void ResetVisitStatsProcessState();
