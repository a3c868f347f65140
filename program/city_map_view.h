// What the 2D map and the city search read of one city's quads: the map's and the search's record
// of a quad, and the city's areas.
#pragma once

#include <map>
#include <vector>

#include "app/city_search.h"
#include "app/map_services.h"

struct CCityQuad;
class CCity;

// The map's and the search's kind of a city quad: 1 a page quad, 2 scenery (never on the map nor
// searched), 0 the others.
int MapKindOf(const CCityQuad& quad);
// A city quad as the map reads it; `position` is its 1-based place in its area.
MapQuad MapQuadOf(const CCityQuad& quad, std::uint32_t position);
SearchQuad SearchQuadOf(const CCityQuad& quad);

// The map's view of one city: its quads by id and its areas (area id to quad ids, in quad-id
// order; quads of area 0 belong to none).
struct CityMapView {
  std::map<int, MapQuad> quads;
  std::map<int, std::vector<int>> areas;
};
CityMapView BuildCityMapView(const CCity& city);
