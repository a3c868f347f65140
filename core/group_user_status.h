// A group member's reported state: where it stands and looks, how it moves, which city and view
// it is in. The group session keeps one per member and sends the own one to the group; the
// request result board keeps the own user's as the main view composed it.
#pragma once

#include <cstdint>

#include "platform/text/cstring.h"

class CGroupUserStatus {
public:
  float posX = 0.0f;  // ground position: world x
  float posY = 0.0f;  // ground position: world z
  float lookAtX = 0.0f;
  float lookAtY = 0.0f;
  float velocityX = 0.0f;  // world units per second
  float velocityY = 0.0f;
  std::int32_t cityId = 0;  // 0 for a village, a web page or none
  std::int32_t view = 4;    // 0 3D, 1 web, 2 map at zoom 1, 3 map, 64 district, 4 none
  std::int32_t zoomIndex = 0;
  std::int32_t quadId = 0;
  CString text;
  bool loading = false;
  bool statusMark = false;
  bool moving = false;
  bool adult = false;
  bool flag4 = false;

  bool operator==(const CGroupUserStatus&) const = default;
};
