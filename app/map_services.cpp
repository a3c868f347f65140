/*
 * Forwards the map's queries to the one installed host, asking it anew on each call, so no city
 * data is kept here and a host must be installed first.
 */
#include "app/map_services.h"

namespace app {

const MapQuad* FindMapQuad(int quadId) { return TheMapHost().FindQuad(quadId); }

void ForEachMapQuad(const std::function<void(const MapQuad&)>& visit) { TheMapHost().ForEachQuad(visit); }

// Without a city the host answers null; the static empty map stands in, so callers can loop
// without a check and the reference never points at a temporary.
const std::map<int, std::vector<int>>& MapAreas() {
  static const std::map<int, std::vector<int>> kNone;
  const auto* areas = TheMapHost().Areas();
  return areas ? *areas : kNone;
}

const std::vector<MapItem>& MapItems() {
  static const std::vector<MapItem> kNone;
  const auto* items = TheMapHost().Items();
  return items ? *items : kNone;
}

Gdiplus::Image* MapIconImage(int number) { return TheMapHost().IconImage(number); }
std::vector<MapRouteSegment> MapRoute() { return TheMapHost().Route(); }
bool InActiveParty() { return TheMapHost().InActiveParty(); }
std::vector<CVector3> PartyMemberPositions() { return TheMapHost().PartyMemberPositions(); }
bool TaxiRideActive() { return TheMapHost().TaxiRideActive(); }
bool LegendShowsCategories() { return TheMapHost().LegendShowsCategories(); }
ULONGLONG MapClockMs() { return TheMapHost().ClockMs(); }

}  // namespace app
