/*
 * Reads the host name, the effective user's name and a processor speed estimate from the system;
 * failed name lookups give an empty text.
 */
#include <pwd.h>
#include <unistd.h>

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "platform/sysinfo/sysinfo.h"
#include "platform/text/convert.h"

namespace plat {

std::wstring ComputerName() {
  // One byte less than the buffer is offered, so a name cut short still ends in NUL.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return Utf8ToWide(name);
}

std::wstring UserName() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_name) return {};
  return Utf8ToWide(found->pw_name);
}

// Spins for a full second, then divides by the time really elapsed, since the loop can overshoot:
// 2995200000 ticks in 1.0 s give 2995.2, cut to 2995.
double MeasureProcessorMHz() {
#if defined(__x86_64__) || defined(__i386__)
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const unsigned long long ticks = __rdtsc();
  Clock::time_point now = start;
  while ((now = Clock::now()) - start < std::chrono::seconds(1)) {
  }
  const unsigned long long elapsed = __rdtsc() - ticks;
  const double seconds = std::chrono::duration<double>(now - start).count();
  return static_cast<double>(static_cast<unsigned long long>(static_cast<double>(elapsed) / seconds / 1e6));
#else
  return 0.0;
#endif
}

}  // namespace plat
