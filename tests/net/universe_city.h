// A city of the universe named in one language, for the tests that read a city's name.
#pragma once

#include <cstdint>

#include "net/universe.h"

namespace vektest {

// False when the universe already holds a city of that id.
inline bool AddNamedCity(std::int32_t cityId, std::int32_t language, const wchar_t* name) {
  CUniverseCity city;
  city.CityId = cityId;
  CCityLanguageData data;
  data.Language = language;
  data.IsValid = true;
  data.DisplayName = name;
  city.AddLanguageData(data);
  return CUniverse::GetInstance()->AddCity(city) != nullptr;
}

}  // namespace vektest
