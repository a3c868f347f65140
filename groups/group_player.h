// CGroupPlayer: one player of the group as the players list shows it.
#pragma once

#include <cstdint>

#include "platform/text/cstring.h"

struct CGroupPlayer {
  CString name;
  std::uint32_t userId = 0;
};
