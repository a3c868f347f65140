// The tour of the current city: a named sequence of quads visited one after the other, each for
// the same time. One record for the whole run; the description reader fills it, the city reset
// empties it, the controller walks it and the menu offers it only while it has stops.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/text/cstring.h"

class CityTour {
public:
  CityTour();
  ~CityTour();
  CityTour(const CityTour&) = delete;
  CityTour& operator=(const CityTour&) = delete;

  // No name, no stops, the three numbers 0.
  void Clear();
  // The Tour element: a new name replaces the old one.
  void SetTour(const CString& name, float delayTime);
  // The TourQuad element: the first quad of a sort order stays.
  void AddTourQuad(std::uint32_t sortOrder, std::uint32_t quadId);

  float TourDelayTime = 0;
  float TourElapsedTime = 0;
  std::unique_ptr<CString> TourName;
  // Stops by sort order; the tour goes from key p to p + 1 and ends at the first missing key.
  std::map<std::uint32_t, std::uint32_t> CityTourQuadMap;
  std::uint32_t TourPosition = 0;
};

CityTour& GetCityTour();
