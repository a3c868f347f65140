#include "platform/ui/cursor.h"

#include <atomic>
#include <cstdint>

namespace plat {

namespace {

// Both coordinates in one word, so a reader never sees half of a move.
std::atomic<std::uint64_t> g_cursor{0};

}  // namespace

POINT GetCursorPos() {
  const std::uint64_t packed = g_cursor.load();
  POINT p;
  p.x = static_cast<LONG>(static_cast<std::int32_t>(packed >> 32));
  p.y = static_cast<LONG>(static_cast<std::int32_t>(packed & 0xFFFFFFFFu));
  return p;
}

void SetCursorPos(int x, int y) {
  g_cursor.store((static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y));
}

}  // namespace plat
