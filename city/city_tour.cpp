/*
 * Fills and empties the single tour record that GetCityTour creates on its first call; SetTour
 * leaves the stops, the elapsed time and the position untouched.
 */
#include "city/city_tour.h"

CityTour::CityTour() { Clear(); }

CityTour::~CityTour() { Clear(); }

void CityTour::Clear() {
  TourName.reset();
  CityTourQuadMap.clear();
  TourDelayTime = 0;
  TourElapsedTime = 0;
  TourPosition = 0;
}

void CityTour::SetTour(const CString& name, float delayTime) {
  TourName = std::make_unique<CString>(name);
  TourDelayTime = delayTime;
}

void CityTour::AddTourQuad(std::uint32_t sortOrder, std::uint32_t quadId) { CityTourQuadMap.emplace(sortOrder, quadId); }

CityTour& GetCityTour() {
  static CityTour tour;
  return tour;
}
