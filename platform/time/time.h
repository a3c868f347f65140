// Clocks of the system: tick counts, the performance counter, wall time, process time, sleep.
// Every reading goes through one replaceable clock, so expiry rules are tested without waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/base/base.h"

namespace plat {

class Clock {
public:
  virtual ~Clock() = default;
  // Monotonic nanoseconds from an arbitrary origin.
  virtual std::uint64_t MonotonicNanos() = 0;
  // Nanoseconds since 1970-01-01 UTC.
  virtual std::int64_t WallNanos() = 0;
  // The monotonic reading taken when the process started.
  virtual std::uint64_t ProcessStartNanos() = 0;
  virtual void Sleep(DWORD ms) = 0;
};

// The real clock: CLOCK_MONOTONIC and CLOCK_REALTIME.
class SystemClock final : public Clock {
public:
  std::uint64_t MonotonicNanos() override;
  std::int64_t WallNanos() override;
  std::uint64_t ProcessStartNanos() override;
  void Sleep(DWORD ms) override;
};

// A clock that moves only when told to. Sleep advances it at once, so code that waits in a loop
// still makes progress under test.
class ManualClock final : public Clock {
public:
  explicit ManualClock(std::int64_t wallMillisSince1970 = 1'700'000'000'000LL);
  std::uint64_t MonotonicNanos() override { return m_monotonic.load(); }
  std::int64_t WallNanos() override { return m_wallOrigin + static_cast<std::int64_t>(m_monotonic.load()); }
  std::uint64_t ProcessStartNanos() override { return 0; }
  void Sleep(DWORD ms) override { AdvanceMs(ms); }
  void AdvanceMs(std::uint64_t ms) { m_monotonic += ms * 1'000'000ULL; }
  void SetWallMs(std::int64_t wallMillisSince1970);

private:
  std::atomic<std::uint64_t> m_monotonic{0};
  std::atomic<std::int64_t> m_wallOrigin;
};

// The clock in use (the system clock unless a test installed another).
Clock& CurrentClock();

// Installs `clock` for the scope's lifetime; restores the previous one on exit.
class ScopedClock {
public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

private:
  Clock* m_previous;
};

// Milliseconds of the monotonic clock in 32 bits: wraps after about 49.7 days, as callers expect.
DWORD TickCount();
ULONGLONG TickCount64();
// The performance counter counts nanoseconds.
LONGLONG PerformanceCounter();
LONGLONG PerformanceFrequency();
// Wall milliseconds since 1970-01-01 UTC.
LONGLONG WallMilliseconds();
// Wall milliseconds since the process started (what the system means by clock()).
LONGLONG ProcessClock();
void Sleep(DWORD ms);

FILETIME SystemTimeAsFileTime();
SYSTEMTIME UtcTime();
SYSTEMTIME LocalTime();
// Conversions between 100-ns file times since 1601 and calendar records (UTC).
bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st);
bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft);
// Unix seconds and nanoseconds to a file time, and back.
FILETIME UnixNanosToFileTime(std::int64_t nanosSince1970);
std::int64_t FileTimeToUnixNanos(const FILETIME& ft);

}  // namespace plat
