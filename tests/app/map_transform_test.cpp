// The map's world-to-pixel transform: the city's scale and centre, the district scale and the
// inverse that picking uses.
#include "app/map_transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class MapTransformTest : public ::testing::Test {
protected:
  void TearDown() override { ResetMapTransform(); }
};

TEST_F(MapTransformTest, TheCityScaleIsAnIntegerOfAtLeastOneAndTheCentreFallsOnTheOrigin) {
  struct Case {
    float minX, minZ, maxX, maxZ;
    float scale;
  } cases[] = {
      {0, 0, 600, 300, 1},       // floor(475 / 600) = 0, raised to 1
      {0, 0, 40, 20, 11},        // floor(475 / 40)
      {-10, 5, 10, 105, 4},      // the depth decides: floor(475 / 100)
      {100, 100, 200, 150, 4},   // floor(4.75)
  };
  for (const Case& c : cases) {
    SetCityMapTransform(c.minX, c.minZ, c.maxX, c.maxZ);
    EXPECT_EQ(MapScale, c.scale) << c.maxX;
    const MapPoint centre = WorldToMap((c.minX + c.maxX) / 2, (c.minZ + c.maxZ) / 2);
    EXPECT_FLOAT_EQ(centre.x, 257.0f);
    EXPECT_FLOAT_EQ(centre.y, 257.0f);
  }
  // z grows upwards on the map.
  SetCityMapTransform(0, 0, 40, 20);
  EXPECT_LT(WorldToMap(20, 15).y, WorldToMap(20, 5).y);
  // Empty bounds change nothing.
  SetCityMapTransform(5, 5, 5, 9);
  EXPECT_EQ(MapScale, 11.0f);
}

TEST_F(MapTransformTest, TheDistrictScaleIsNotRoundedAndPickingInvertsTheTransform) {
  DistrictViewSpan = 24.0f;
  SetDistrictMapScale();
  EXPECT_FLOAT_EQ(MapScale, 515.0f / 24.0f);
  MapCentrePxX = 100.0f * MapScale;
  MapCentrePxY = 40.0f * MapScale;
  const MapPoint p = WorldToMap(103.25f, 37.5f);
  // A whole pixel, as picking gets it, lands within 1 / scale of the point.
  const MapPoint back = MapToWorld(std::floor(p.x), std::floor(p.y));
  EXPECT_NEAR(back.x, 103.25f, 1.0f / MapScale);
  EXPECT_NEAR(back.y, 37.5f, 1.0f / MapScale);
  // With its own origin, as the small map uses it.
  const MapPoint small = WorldToMap(100.0f, 40.0f, 40.0f, 40.0f);
  EXPECT_FLOAT_EQ(small.x, 40.0f);
  EXPECT_FLOAT_EQ(small.y, 40.0f);
}

}  // namespace
