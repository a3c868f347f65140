/*
 * Stores 32-bit tick readings and measures spans between them; a stamp that was never set counts
 * from tick 0, so Set or SetNow comes before Elapsed.
 */
#include "core/time_stamp.h"

#include "platform/time/time.h"

std::uint32_t CTimeStamp::SetNow() {
  m_ms = plat::TickCount();
  return m_ms;
}

std::uint32_t CTimeStamp::Elapsed() const {
  const std::uint32_t now = plat::TickCount();
  return now < m_ms ? 0xFFFFFFFFu : now - m_ms;
}

std::uint32_t Difference(const CTimeStamp& later, const CTimeStamp& earlier) {
  const std::uint32_t l = later.Get(), e = earlier.Get();
  return l >= e ? l - e : e - l - 1;
}
