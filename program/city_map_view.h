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
// A city quad as the map reads it: its area is its building, its place in the area its building
// sequence (1-based; 0 outside a building).
MapQuad MapQuadOf(const CCityQuad& quad);
SearchQuad SearchQuadOf(const CCityQuad& quad);

// The map's view of one city: its quads by id and its areas (building id to quad ids, in quad-id
// order; quads of no building belong to none).
struct CityMapView {
  std::map<int, MapQuad> quads;
  std::map<int, std::vector<int>> areas;
};
CityMapView BuildCityMapView(const CCity& city);
