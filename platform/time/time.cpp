/*
 * Reads time through one replaceable clock and converts between Unix nanoseconds, FILETIME and
 * calendar fields. Ticks, wall time and sleeping go through CurrentClock, which gives the clock
 * installed by a ScopedClock or else the system's. FILETIME counts 100-ns units from 1601, so
 * conversions shift by kEpochDelta100ns, and UTC calendar fields are worked out from a count of
 * days since 1970.
 */
#include "platform/time/time.h"

#include <ctime>
#include <thread>

namespace plat {
namespace {

std::uint64_t ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

const std::uint64_t g_processStart = ReadClock(CLOCK_MONOTONIC);

// Never destroyed: singletons that end at exit still read the time.
SystemClock& TheSystemClock() {
  static auto* clock = new SystemClock;
  return *clock;
}

// Null selects the system clock.
std::atomic<Clock*> g_clock{nullptr};

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDelta100ns = 116444736000000000LL;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: -1 falls in era -1 with yoe
  // 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0, and (153 * month + 2) / 5 gives the days before it: 0, 31, 61 and so on. For
  // 2000-03-01 doy and doe are 0, and era 5 gives 730485 - 719468 = 11017.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days so that dividing by 365 gives the year of the era. Day 0 has era 4 and
  // doe 135080, hence yoe 369, doy 306 and mp 10: January 1 of 1969 + 1.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

}  // namespace

std::uint64_t SystemClock::MonotonicNanos() { return ReadClock(CLOCK_MONOTONIC); }
std::int64_t SystemClock::WallNanos() { return static_cast<std::int64_t>(ReadClock(CLOCK_REALTIME)); }
std::uint64_t SystemClock::ProcessStartNanos() { return g_processStart; }
void SystemClock::Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ManualClock::ManualClock(std::int64_t wallMillisSince1970) : m_wallOrigin(wallMillisSince1970 * 1'000'000LL) {}

void ManualClock::SetWallMs(std::int64_t wallMillisSince1970) {
  // Takes off the monotonic time already run, so that origin plus m_monotonic equals the requested
  // time: at 5 ms, asking for 1000 ms stores 995 ms.
  m_wallOrigin = wallMillisSince1970 * 1'000'000LL - static_cast<std::int64_t>(m_monotonic.load());
}

Clock& CurrentClock() {
  Clock* c = g_clock.load();
  return c ? *c : TheSystemClock();
}

// The replacement holds for the whole process, not just this thread. Nested scopes must end in
// reverse order, and the clock must outlive its scope.
ScopedClock::ScopedClock(Clock& clock) : m_previous(g_clock.exchange(&clock)) {}
ScopedClock::~ScopedClock() { g_clock.store(m_previous); }

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned differences stay right across one wrap.
DWORD TickCount() { return static_cast<DWORD>(TickCount64()); }
ULONGLONG TickCount64() { return CurrentClock().MonotonicNanos() / 1'000'000ULL; }
LONGLONG PerformanceCounter() { return static_cast<LONGLONG>(CurrentClock().MonotonicNanos()); }
// Must match PerformanceCounter, which counts nanoseconds.
LONGLONG PerformanceFrequency() { return 1'000'000'000LL; }
LONGLONG WallMilliseconds() { return CurrentClock().WallNanos() / 1'000'000LL; }
LONGLONG ProcessClock() {
  // Fetched once, so both readings come from the same clock even if it is replaced meanwhile.
  Clock& c = CurrentClock();
  return static_cast<LONGLONG>((c.MonotonicNanos() - c.ProcessStartNanos()) / 1'000'000ULL);
}
void Sleep(DWORD ms) { CurrentClock().Sleep(ms); }

FILETIME UnixNanosToFileTime(std::int64_t nanosSince1970) {
  const std::int64_t t = nanosSince1970 / 100 + kEpochDelta100ns;
  // Times before 1601 become 0, as FILETIME is unsigned.
  return UInt64ToFileTime(t < 0 ? 0 : static_cast<std::uint64_t>(t));
}

std::int64_t FileTimeToUnixNanos(const FILETIME& ft) {
  return (static_cast<std::int64_t>(FileTimeToUInt64(ft)) - kEpochDelta100ns) * 100;
}

FILETIME SystemTimeAsFileTime() { return UnixNanosToFileTime(CurrentClock().WallNanos()); }

bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st) {
  const std::uint64_t v = FileTimeToUInt64(ft);
  if (v > 0x7FFFFFFFFFFFFFFFULL) return false;
  const std::int64_t units = static_cast<std::int64_t>(v) - kEpochDelta100ns;  // 100 ns since 1970
  std::int64_t days = units / 864000000000LL;
  std::int64_t rem = units % 864000000000LL;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 unit becomes day -1
  // with 863999999999 left, the last instant of 1969-12-31.
  if (rem < 0) {
    rem += 864000000000LL;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // The 11 is Thursday's 4 plus 7, which keeps the sum positive for negative days: day -1 gives 10
  // % 7 = 3, a Wednesday.
  st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
  st.wHour = static_cast<WORD>(rem / 36000000000LL);
  st.wMinute = static_cast<WORD>(rem / 600000000LL % 60);
  st.wSecond = static_cast<WORD>(rem / 10000000LL % 60);
  st.wMilliseconds = static_cast<WORD>(rem / 10000LL % 1000);
  return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft) {
  // wDayOfWeek is ignored. The lower year limit keeps the result from going negative: 1601-01-01
  // is day -134774 and gives exactly 0.
  if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31 || st.wHour > 23 || st.wMinute > 59 ||
      st.wSecond > 59 || st.wMilliseconds > 999 || st.wYear < 1601 || st.wYear > 30827)
    return false;
  const std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  const std::int64_t units = days * 864000000000LL + st.wHour * 36000000000LL + st.wMinute * 600000000LL +
                             st.wSecond * 10000000LL + st.wMilliseconds * 10000LL;
  ft = UInt64ToFileTime(static_cast<std::uint64_t>(units + kEpochDelta100ns));
  return true;
}

SYSTEMTIME UtcTime() {
  SYSTEMTIME st;
  FileTimeToSystemTime(SystemTimeAsFileTime(), st);
  return st;
}

SYSTEMTIME LocalTime() {
  // One reading supplies both the seconds and the milliseconds, so they belong to the same
  // instant.
  const std::int64_t nanos = CurrentClock().WallNanos();
  const time_t secs = static_cast<time_t>(nanos / 1'000'000'000LL);
  tm local{};
  localtime_r(&secs, &local);
  SYSTEMTIME st;
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  st.wYear = static_cast<WORD>(local.tm_year + 1900);
  st.wMonth = static_cast<WORD>(local.tm_mon + 1);
  st.wDay = static_cast<WORD>(local.tm_mday);
  st.wDayOfWeek = static_cast<WORD>(local.tm_wday);
  st.wHour = static_cast<WORD>(local.tm_hour);
  st.wMinute = static_cast<WORD>(local.tm_min);
  st.wSecond = static_cast<WORD>(local.tm_sec);
  st.wMilliseconds = static_cast<WORD>(nanos / 1'000'000LL % 1000);
  return st;
}

}  // namespace plat
