// The world-to-map transform of the 2D map: world (x, z) to pixels of the map square and back.
// World z grows towards the top of the map. The painters take the origin as an argument, so the
// small map on the toolbar reuses them with its own origin.
#pragma once

#include "platform/base/base.h"

inline constexpr int MapWidth = 515;
inline constexpr int MapHeight = 515;
// The map square's x in the map screen image and in the window: (1012 - MapWidth) / 2.
inline constexpr int MapLeft = (1012 - MapWidth) / 2;
// The pixel of the map square on which the map centre falls.
inline constexpr int MapOriginX = MapWidth / 2;
inline constexpr int MapOriginY = MapHeight / 2;
// Pixels left free around a whole city: twice the frame band of 18 and 4 more.
inline constexpr int CityFitMargin = 40;

// Map pixels per world unit.
extern float MapScale;
// The world point shown at the origin, multiplied by MapScale.
extern float MapCentrePxX;
extern float MapCentrePxY;
// World units shown across the district map.
extern float DistrictViewSpan;

struct MapPoint {
  float x = 0.0f;
  float y = 0.0f;
};

MapPoint WorldToMap(float x, float z, float originX = MapOriginX, float originY = MapOriginY);
// The world point (x, z) of a map pixel; the inverse of WorldToMap.
MapPoint MapToWorld(float px, float py, float originX = MapOriginX, float originY = MapOriginY);

// The whole city: the larger scale at which both sides fit in the map square less its margin, cut
// to an integer and at least 1; the centre of the city bounds falls on the origin. Nothing for
// empty bounds.
void SetCityMapTransform(float minX, float minZ, float maxX, float maxZ);
// One district: MapWidth / DistrictViewSpan, not rounded.
void SetDistrictMapScale();

void ResetMapTransform();
