#include "app/map_services.h"

#include "platform/time/time.h"

namespace {

AppMapServices g_map;

}  // namespace

void SetAppMapServices(AppMapServices services) { g_map = std::move(services); }
const AppMapServices& MapServices() { return g_map; }

namespace app {

const MapQuad* FindMapQuad(int quadId) { return g_map.findQuad ? g_map.findQuad(quadId) : nullptr; }

void ForEachMapQuad(const std::function<void(const MapQuad&)>& visit) {
  if (g_map.forEachQuad) g_map.forEachQuad(visit);
}

const std::map<int, std::vector<int>>& MapAreas() {
  static const std::map<int, std::vector<int>> kNone;
  const auto* areas = g_map.areas ? g_map.areas() : nullptr;
  return areas ? *areas : kNone;
}

const std::vector<MapItem>& MapItems() {
  static const std::vector<MapItem> kNone;
  const auto* items = g_map.mapItems ? g_map.mapItems() : nullptr;
  return items ? *items : kNone;
}

Gdiplus::Image* MapIconImage(int number) { return g_map.iconImage ? g_map.iconImage(number) : nullptr; }
std::vector<MapRouteSegment> MapRoute() { return g_map.route ? g_map.route() : std::vector<MapRouteSegment>{}; }
bool InActiveParty() { return g_map.inActiveParty && g_map.inActiveParty(); }
std::vector<CVector3> PartyMemberPositions() {
  return g_map.partyMemberPositions ? g_map.partyMemberPositions() : std::vector<CVector3>{};
}
bool TaxiRideActive() { return g_map.taxiRideActive && g_map.taxiRideActive(); }
bool LegendShowsCategories() { return g_map.legendShowsCategories && g_map.legendShowsCategories(); }
ULONGLONG MapClockMs() { return g_map.clockMs ? g_map.clockMs() : plat::TickCount64(); }

}  // namespace app
