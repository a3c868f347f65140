// The map's host in tests: a plain host whose answers are the fields a test sets. With nothing set
// the map is empty: no quads, areas, items, icons or route, no party and no ride, the legend draws
// nothing and shows no labels, the toolbars are left alone, the octree finds nothing and the clock
// is the process's steady clock. What the map hands the host (the icons asked for, the radii asked
// of the octree, the category chosen, the small map's picture) is recorded in fields as well. The
// shared host is installed fresh before each test.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/map_services.h"
#include "platform/time/time.h"

namespace vektest {

class MapTestHost : public app::MapHost {
public:
  // ---- answers ----
  std::map<int, MapQuad> quads;
  std::map<int, std::vector<int>> areas;
  std::vector<MapItem> items;
  std::vector<MapRouteSegment> route;
  std::map<int, std::shared_ptr<Gdiplus::Image>> icons;
  bool inActiveParty = false;
  int partyMode = 0;
  std::vector<CVector3> partyMembers;
  bool taxiRideActive = false;
  bool legendShowsCategories = false;
  ULONGLONG clockMs = 0;  // 0: the process's steady clock
  // The octree's answer: the quads whose wall middle (between the first two corners) lies within
  // the radius; none while unset.
  bool octree = false;
  std::set<int> subwayStationAreas;
  // ---- what the map handed over ----
  std::vector<int> iconRequests;
  std::vector<float> quadsNearRadii;
  int selectedCategory = 0;
  int legendRebuilds = 0;
  Gdiplus::Image* smallMapButtonImage = nullptr;

  const MapQuad* FindQuad(int quadId) override {
    const auto found = quads.find(quadId);
    return found == quads.end() ? nullptr : &found->second;
  }
  void ForEachQuad(const std::function<void(const MapQuad&)>& visit) override {
    for (const auto& [id, quad] : quads) visit(quad);
  }
  const std::map<int, std::vector<int>>* Areas() override { return &areas; }
  const std::vector<MapItem>* Items() override { return &items; }
  Gdiplus::Image* IconImage(int number) override {
    iconRequests.push_back(number);
    const auto found = icons.find(number);
    return found == icons.end() ? nullptr : found->second.get();
  }
  std::vector<MapRouteSegment> Route() override { return route; }
  bool InActiveParty() override { return inActiveParty; }
  int PartyMode() override { return partyMode; }
  std::vector<CVector3> PartyMemberPositions() override { return partyMembers; }
  bool TaxiRideActive() override { return taxiRideActive; }
  bool LegendDrawCategories(Gdiplus::Graphics*, bool, int, int) override { return false; }
  bool LegendShowsCategories() override { return legendShowsCategories; }
  void LegendRebuild() override { ++legendRebuilds; }
  void LegendSelectCategory(int categoryId) override { selectedCategory = categoryId; }
  void DrawMapViewToolbar(Gdiplus::Graphics*) override {}
  void SetSmallMapButtonImage(Gdiplus::Image* picture) override { smallMapButtonImage = picture; }
  ULONGLONG ClockMs() override { return clockMs != 0 ? clockMs : static_cast<ULONGLONG>(plat::TickCount64()); }
  std::vector<int> QuadsNear(const CVector3& point, float radius) override {
    quadsNearRadii.push_back(radius);
    std::vector<int> found;
    if (!octree) return found;
    for (const auto& [id, quad] : quads) {
      const float dx = (quad.corners[0].x + quad.corners[1].x) / 2 - point.x;
      const float dz = (quad.corners[0].z + quad.corners[1].z) / 2 - point.z;
      if (dx * dx + dz * dz <= radius * radius) found.push_back(id);
    }
    return found;
  }
  bool IsSubwayStationArea(int areaId) override { return subwayStationAreas.count(areaId) != 0; }

  void Reset() { *this = MapTestHost(); }
};

inline MapTestHost& TestMapHost() {
  static MapTestHost host;
  return host;
}

}  // namespace vektest
