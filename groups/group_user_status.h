// A member's reported state: what travels in a status packet and what the own user's status
// request answers. Copied by value.
#pragma once

#include <cstdint>

#include "platform/text/cstring.h"

// View values of a status.
inline constexpr std::int32_t kStatusView3D = 0;
inline constexpr std::int32_t kStatusViewWeb = 1;
inline constexpr std::int32_t kStatusViewMapZoom1 = 2;
inline constexpr std::int32_t kStatusViewMap = 3;
inline constexpr std::int32_t kStatusViewNone = 4;
inline constexpr std::int32_t kStatusViewDistrict = 64;  // map zoomed into the district of the zoom index

class CGroupUserStatus {
public:
  // Ground coordinates: y is the world z (the 3D point is (x, height, y)).
  float m_posX = 0;
  float m_posY = 0;
  float m_lookAtX = 0;
  float m_lookAtY = 0;
  float m_velocityX = 0;  // world units per second
  float m_velocityY = 0;
  std::int32_t m_cityId = 0;  // 0 for a village, a web page or none
  std::int32_t m_view = kStatusViewNone;
  std::int32_t m_zoomIndex = 0;  // the district index with view 64, else 0
  std::int32_t m_quadId = 0;
  CString m_text;  // kept locally (the leader's web-view URL for a follower); never sent
  bool m_loading = false;     // flag 0
  bool m_statusMark = false;  // flag 1: header flag 0x08 of a received status
  bool m_moving = false;      // flag 2
  bool m_adult = false;       // flag 3
  bool m_flag4 = false;       // flag 4: the member's avatar jumps instead of walking
};
