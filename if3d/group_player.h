// CGroupPlayer: one player of the group as the players list and the group window keep it: the
// member's name and id, its place in the list and its avatar in the scene.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "platform/text/cstring.h"

class C3DAvatar;

struct CGroupPlayer {
  CString name;
  std::uint32_t userId = 0;
  // 1-based place in the players list.
  std::int32_t listPosition = 0;
  std::int32_t values[4] = {0, 0, 0, 0};
  boost::shared_ptr<C3DAvatar> avatar;
  // Not matched by any member during a list update.
  bool stale = false;
};
