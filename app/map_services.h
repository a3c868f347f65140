// What the 2D map reads of the main controller, the city and the legend: the quad map, the areas,
// the map items with their icons, the route, the party's positions, and the legend's and the
// toolbars' drawing, through one host the program installs at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/geometry.h"
#include "core/host_slot.h"
#include "platform/gdi/gdiplus.h"
#include "platform/text/cstring.h"

// One quad of the controller's quad map as the map reads it.
struct MapQuad {
  // 1 an ordinary page quad, 2 a quad that is not drawn on the map.
  int kind = 0;
  int quadId = 0;
  int areaId = 0;
  // 1-based position along the area's outline; 0 none.
  std::uint32_t position = 0;
  // The wall segment.
  float x1 = 0.0f, z1 = 0.0f, x2 = 0.0f, z2 = 0.0f;
  CVector3 corners[4];
  // Above 0: a raised quad, never drawn on the map.
  float height = 0.0f;
  CVector3 normal;
  bool link = false;
  CString name;
  // The wall label ("W12: ") of the city description, empty for none.
  CString wallLabel;
};

// A map item of the city description: a street label (kind 2) or a category label (kind 3), with
// an optional icon.
struct MapItem {
  int kind = 0;
  int icon = 0;
  float x = 0.0f, z = 0.0f;
  float rotation = 0.0f;
  float width = 0.0f, height = 0.0f;
  CString text;
  std::uint32_t colour = 0;
  // 1 district map, 2 city map, 4 small map.
  std::uint32_t visibility = 0;
};

struct MapRouteSegment {
  CVector3 points[4];
};

namespace app {

// What the map reads of the controller, the city, the groups, the legend and the toolbars. The
// program answers every method (program/app_map_wiring.h).
class MapHost {
public:
  // The quad of the quad map, null when missing. The pointer stays valid until the city changes.
  virtual const MapQuad* FindQuad(int quadId) = 0;
  // Every quad of the quad map in the controller's iteration order.
  virtual void ForEachQuad(const std::function<void(const MapQuad&)>& visit) = 0;
  // The areas of the city, area id to quad ids in stored order; null without a city.
  virtual const std::map<int, std::vector<int>>* Areas() = 0;
  // The city's map items; null without a city.
  virtual const std::vector<MapItem>* Items() = 0;
  // The icon image of a number (icon number + 50), null when not loaded.
  virtual Gdiplus::Image* IconImage(int number) = 0;
  virtual std::vector<MapRouteSegment> Route() = 0;
  // The user is in an active party, its mode, and the positions of its other members.
  virtual bool InActiveParty() = 0;
  virtual int PartyMode() = 0;
  virtual std::vector<CVector3> PartyMemberPositions() = 0;
  // A taxi ride is under way.
  virtual bool TaxiRideActive() = 0;
  // The legend draws its categories (with hover at the point unless the point is negative),
  // answering whether its picture changed.
  virtual bool LegendDrawCategories(Gdiplus::Graphics* graphics, bool force, int hoverX, int hoverY) = 0;
  // The legend's show-labels line is selected: the map writes its category labels.
  virtual bool LegendShowsCategories() = 0;
  // Fills the legend again from the city's categories (a city entered or restarted).
  virtual void LegendRebuild() = 0;
  // Selects a category by posting the legend's selection.
  virtual void LegendSelectCategory(int categoryId) = 0;
  // Draws the map-view toolbar into the map screen image.
  virtual void DrawMapViewToolbar(Gdiplus::Graphics* graphics) = 0;
  // Gives the small map's picture to button 9 of the main toolbar.
  virtual void SetSmallMapButtonImage(Gdiplus::Image* picture) = 0;
  // The time in milliseconds the repaint throttle counts on.
  virtual ULONGLONG ClockMs() = 0;
  // The quads the scene world's octree finds within `radius` of the point, in its order.
  virtual std::vector<int> QuadsNear(const CVector3& point, float radius) = 0;
  // The city's subway-station areas (only they can be hovered on the subway map).
  virtual bool IsSubwayStationArea(int areaId) = 0;

protected:
  ~MapHost() = default;
};

inline MapHost* InstallMapHost(MapHost& host) { return HostSlot<MapHost>::Install(host); }
inline MapHost& TheMapHost() { return HostSlot<MapHost>::Get("the map"); }

const MapQuad* FindMapQuad(int quadId);
void ForEachMapQuad(const std::function<void(const MapQuad&)>& visit);
const std::map<int, std::vector<int>>& MapAreas();
const std::vector<MapItem>& MapItems();
Gdiplus::Image* MapIconImage(int number);
std::vector<MapRouteSegment> MapRoute();
bool InActiveParty();
std::vector<CVector3> PartyMemberPositions();
bool TaxiRideActive();
bool LegendShowsCategories();
ULONGLONG MapClockMs();
}  // namespace app
