/*
 * Keeps one scale and one centre in globals that both conversions read, so a pixel maps back to
 * its world point only while the transform it was drawn with is still set.
 */
#include "app/map_transform.h"

#include <algorithm>
#include <cmath>

float MapScale = 1.0f;
float MapCentrePxX = 0.0f;
float MapCentrePxY = 0.0f;
float DistrictViewSpan = 24.0f;

MapPoint WorldToMap(float x, float z, float originX, float originY) {
  return MapPoint{originX + MapScale * x - MapCentrePxX, originY - MapScale * z + MapCentrePxY};
}

MapPoint MapToWorld(float px, float py, float originX, float originY) {
  if (MapScale == 0.0f) return MapPoint{};
  return MapPoint{(px - originX + MapCentrePxX) / MapScale, (originY - py + MapCentrePxY) / MapScale};
}

void SetCityMapTransform(float minX, float minZ, float maxX, float maxZ) {
  const float w = maxX - minX;
  const float d = maxZ - minZ;
  if (w <= 0.0f || d <= 0.0f) return;
  const float byWidth = static_cast<float>(MapWidth - CityFitMargin) / w;
  const float byDepth = static_cast<float>(MapHeight - CityFitMargin) / d;
  // The scale the city is drawn at stays an integer, so a wide city may be cut by the square.
  const float scale = byDepth > byWidth ? byWidth : byDepth;
  // Bounds of 100 by 50 give 4.75 and 9.5; the smaller, floored, is 4. At 600 wide, 0.79 is raised
  // to 1.
  MapScale = std::max(1.0f, std::floor(scale));
  MapCentrePxX = (minX + w / 2.0f) * MapScale;
  MapCentrePxY = (minZ + d / 2.0f) * MapScale;
}

// The centre is stored already multiplied by the scale, so it must be computed again after this
// call.
void SetDistrictMapScale() {
  if (DistrictViewSpan > 0.0f) MapScale = static_cast<float>(MapWidth) / DistrictViewSpan;
}

void ResetMapTransform() {
  MapScale = 1.0f;
  MapCentrePxX = MapCentrePxY = 0.0f;
  DistrictViewSpan = 24.0f;
}
