// The tour record: what Clear leaves, the first quad of a sort order, and the city's tour
// elements reaching the record.
#include <gtest/gtest.h>

#include "city/city.h"
#include "city/city_tour.h"

namespace {

TEST(CityTourTest, ClearEmptiesEverything) {
  CityTour tour;
  tour.SetTour(L"Old town", 4.5f);
  tour.AddTourQuad(1, 10);
  // These two fields are set directly so that Clear has values other than zero to reset.
  tour.TourElapsedTime = 2;
  tour.TourPosition = 1;
  tour.Clear();
  EXPECT_TRUE(tour.CityTourQuadMap.empty());
  EXPECT_EQ(tour.TourName, nullptr);
  EXPECT_EQ(tour.TourDelayTime, 0);
  EXPECT_EQ(tour.TourElapsedTime, 0);
  EXPECT_EQ(tour.TourPosition, 0u);
}

TEST(CityTourTest, FirstQuadOfASortOrderStays) {
  CityTour tour;
  tour.AddTourQuad(1, 10);
  tour.AddTourQuad(1, 20);
  tour.AddTourQuad(2, 30);
  // Quad 20 arrives under order 1, which quad 10 already holds, and is dropped.
  EXPECT_EQ(tour.CityTourQuadMap, (std::map<std::uint32_t, std::uint32_t>{{1, 10}, {2, 30}}));
  tour.SetTour(L"A", 1);
  tour.SetTour(L"B", 2);
  ASSERT_NE(tour.TourName, nullptr);
  // Unlike a sort order, the name is replaced by a later call. It is held by pointer, which is
  // null after Clear.
  EXPECT_EQ(*tour.TourName, CString(L"B"));
}

TEST(CityTourTest, TheCityFillsTheProcessRecord) {
  // The record is shared by the whole process, so it is emptied before and after use.
  GetCityTour().Clear();
  CCity city;
  city.SetTour(L"Harbour", 3.0f);
  city.AddTourQuad(1, 10);
  city.AddTourQuad(1, 20);
  EXPECT_EQ(GetCityTour().CityTourQuadMap.at(1), 10u);
  EXPECT_EQ(city.GetTourQuads().at(1), 10);
  EXPECT_FLOAT_EQ(GetCityTour().TourDelayTime, 3.0f);
  GetCityTour().Clear();
}

}  // namespace
