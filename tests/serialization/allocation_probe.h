// The largest single allocation through operator new since the last reset, so that tests can
// show that a length read from hostile input allocated nothing large.
#pragma once

#include <cstddef>

namespace sertest {

void ResetLargestAllocation();
std::size_t LargestAllocation();
inline constexpr std::size_t kLargeAllocation = 1 << 20;

}  // namespace sertest
