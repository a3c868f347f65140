// The map's host in tests. Each method calls the member of the same name when the test set it;
// otherwise the map is empty: no quads, areas, items, icons or route, no party and no ride, the
// legend draws nothing and shows no labels, the toolbars are left alone, and the clock is the
// process's steady clock. It is installed fresh before each test.
#pragma once

#include <functional>

#include "app/map_services.h"
#include "platform/time/time.h"

namespace vektest {

class MapTestHost final : public app::MapHost {
public:
  std::function<const MapQuad*(int)> findQuad;
  std::function<void(const std::function<void(const MapQuad&)>&)> forEachQuad;
  std::function<const std::map<int, std::vector<int>>*()> areas;
  std::function<const std::vector<MapItem>*()> items;
  std::function<Gdiplus::Image*(int)> iconImage;
  std::function<std::vector<MapRouteSegment>()> route;
  std::function<bool()> inActiveParty;
  std::function<int()> partyMode;
  std::function<std::vector<CVector3>()> partyMemberPositions;
  std::function<bool()> taxiRideActive;
  std::function<bool(Gdiplus::Graphics*, bool, int, int)> legendDrawCategories;
  std::function<bool()> legendShowsCategories;
  std::function<void()> legendRebuild;
  std::function<void(int)> legendSelectCategory;
  std::function<void(Gdiplus::Graphics*)> drawMapViewToolbar;
  std::function<void(Gdiplus::Image*)> setSmallMapButtonImage;
  std::function<ULONGLONG()> clockMs;
  std::function<std::vector<int>(const CVector3&, float)> quadsNear;
  std::function<bool(int)> isSubwayStationArea;

  const MapQuad* FindQuad(int quadId) override { return findQuad ? findQuad(quadId) : nullptr; }
  void ForEachQuad(const std::function<void(const MapQuad&)>& visit) override {
    if (forEachQuad) forEachQuad(visit);
  }
  const std::map<int, std::vector<int>>* Areas() override { return areas ? areas() : nullptr; }
  const std::vector<MapItem>* Items() override { return items ? items() : nullptr; }
  Gdiplus::Image* IconImage(int number) override { return iconImage ? iconImage(number) : nullptr; }
  std::vector<MapRouteSegment> Route() override { return route ? route() : std::vector<MapRouteSegment>{}; }
  bool InActiveParty() override { return inActiveParty && inActiveParty(); }
  int PartyMode() override { return partyMode ? partyMode() : 0; }
  std::vector<CVector3> PartyMemberPositions() override {
    return partyMemberPositions ? partyMemberPositions() : std::vector<CVector3>{};
  }
  bool TaxiRideActive() override { return taxiRideActive && taxiRideActive(); }
  bool LegendDrawCategories(Gdiplus::Graphics* graphics, bool force, int hoverX, int hoverY) override {
    return legendDrawCategories && legendDrawCategories(graphics, force, hoverX, hoverY);
  }
  bool LegendShowsCategories() override { return legendShowsCategories && legendShowsCategories(); }
  void LegendRebuild() override {
    if (legendRebuild) legendRebuild();
  }
  void LegendSelectCategory(int categoryId) override {
    if (legendSelectCategory) legendSelectCategory(categoryId);
  }
  void DrawMapViewToolbar(Gdiplus::Graphics* graphics) override {
    if (drawMapViewToolbar) drawMapViewToolbar(graphics);
  }
  void SetSmallMapButtonImage(Gdiplus::Image* picture) override {
    if (setSmallMapButtonImage) setSmallMapButtonImage(picture);
  }
  ULONGLONG ClockMs() override { return clockMs ? clockMs() : static_cast<ULONGLONG>(plat::TickCount64()); }
  std::vector<int> QuadsNear(const CVector3& point, float radius) override {
    return quadsNear ? quadsNear(point, radius) : std::vector<int>{};
  }
  bool IsSubwayStationArea(int areaId) override { return isSubwayStationArea && isSubwayStationArea(areaId); }

  void Reset() { *this = MapTestHost(); }
};

inline MapTestHost& TestMapHost() {
  static MapTestHost host;
  return host;
}

}  // namespace vektest
