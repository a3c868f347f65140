// The controller's side of the visit statistics: which quads the user looks at and for how long,
// and the closing record of a visit. The records go to the statistics manager; what they read of
// the city comes through a host the program installs.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/geometry.h"
#include "core/host_slot.h"
#include "events/stats_manager.h"
#include "platform/base/base.h"

struct CCityQuad;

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
  // What the start record left for the end record: the skin at the start and its clock.
  StatsViewRecord statistics;
};

namespace controller {

// What the visit statistics read of the city. The program answers every method
// (program/controller_wiring.h).
class VisitStatsHost {
public:
  // The quad ids the city files under the user's quad-tree leaf, in order.
  virtual std::vector<std::int32_t> QuadsUnderLeaf() = 0;
  virtual bool UserInWalkByZone(std::int32_t quadId) = 0;
  // The city's quad of the id, null when the city has none.
  virtual CCityQuad* CityQuad(std::int32_t quadId) = 0;

protected:
  ~VisitStatsHost() = default;
};

inline VisitStatsHost* InstallVisitStatsHost(VisitStatsHost& host) { return HostSlot<VisitStatsHost>::Install(host); }
inline VisitStatsHost& TheVisitStatsHost() { return HostSlot<VisitStatsHost>::Get("the visit statistics"); }

// The controller's own answers, from the city of its scene.
namespace VisitStatsOwn {
std::vector<std::int32_t> QuadsUnderLeaf();
bool UserInWalkByZone(std::int32_t quadId);
CCityQuad* CityQuad(std::int32_t quadId);
}  // namespace VisitStatsOwn

}  // namespace controller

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
