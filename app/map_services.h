// What the 2D map reads of the main controller, the city and the legend: the quad map, the areas,
// the map items with their icons, the route, the party's positions, and the legend's and the
// toolbars' drawing. The program registers them; an unset operation gives an empty map.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/geometry.h"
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

struct AppMapServices {
  // The quad of the quad map, null when missing. The pointer stays valid until the city changes.
  std::function<const MapQuad*(int quadId)> findQuad;
  // Every quad of the quad map in the controller's iteration order.
  std::function<void(const std::function<void(const MapQuad&)>& visit)> forEachQuad;
  // The areas of the city, area id to quad ids in stored order.
  std::function<const std::map<int, std::vector<int>>*()> areas;
  std::function<const std::vector<MapItem>*()> mapItems;
  // The icon image of a number (icon number + 50), null when not loaded.
  std::function<Gdiplus::Image*(int number)> iconImage;
  std::function<std::vector<MapRouteSegment>()> route;
  // The user is in an active party, its mode, and the positions of its other members.
  std::function<bool()> inActiveParty;
  std::function<int()> partyMode;
  std::function<std::vector<CVector3>()> partyMemberPositions;
  // A taxi ride is under way.
  std::function<bool()> taxiRideActive;
  // The legend: draws its categories (with hover at the point unless the point is negative),
  // answering whether its picture changed; whether its categories are shown on the map; selects a
  // category by posting the legend's selection.
  std::function<bool(Gdiplus::Graphics* graphics, bool force, int hoverX, int hoverY)> legendDrawCategories;
  std::function<bool()> legendShowsCategories;
  // Fills the legend again from the city's categories (a city entered or restarted).
  std::function<void()> legendRebuild;
  std::function<void(int categoryId)> legendSelectCategory;
  // Draws the map-view toolbar into the map screen image.
  std::function<void(Gdiplus::Graphics* graphics)> drawMapViewToolbar;
  // Gives the small map's picture to button 9 of the main toolbar.
  std::function<void(Gdiplus::Image* picture)> setSmallMapButtonImage;
  // The time in milliseconds the repaint throttle counts on.
  std::function<ULONGLONG()> clockMs;
  // The quads the scene world's octree finds within `radius` of the point, in its order.
  std::function<std::vector<int>(const CVector3& point, float radius)> quadsNear;
  // The city's subway-station areas (only they can be hovered on the subway map).
  std::function<bool(int areaId)> isSubwayStationArea;
};
void SetAppMapServices(AppMapServices services);
const AppMapServices& MapServices();

namespace app {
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
