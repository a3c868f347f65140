// A 32-bit millisecond time stamp on the multimedia timer (the monotonic tick count).
#pragma once

#include <cstdint>

class CTimeStamp {
public:
  void Set(std::uint32_t ms) { m_ms = ms; }
  // Stores the timer's reading and returns it.
  std::uint32_t SetNow();
  std::uint32_t Get() const { return m_ms; }
  // Milliseconds since the stored value; 0xFFFFFFFF when the timer has wrapped since.
  std::uint32_t Elapsed() const;

private:
  std::uint32_t m_ms = 0;
};

// later − earlier; when later is the smaller, earlier − later − 1 (not the wrap-around difference).
std::uint32_t Difference(const CTimeStamp& later, const CTimeStamp& earlier);
