/*
 * Reads the wall clock, writes times as local text and works out how long a pair of moves takes.
 * The text functions all end in FormatTime64, which alone checks the range and converts to local
 * time. The 3D and 2D travel functions share the TravelTime template, so a change there affects
 * both.
 */
#include "core/time_utils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ctime>

#include "platform/text/format.h"
#include "platform/time/time.h"

namespace {

// The range the system's C library converts: 1970-01-01 00:00:00 to 3000-12-31 23:59:59 UTC.
constexpr LONGLONG kLastConvertibleSecond = 32535215999LL;

// Indexed by tm_wday, where Sunday is 0, and the months by tm_mon, where January is 0, so the
// order of the entries matters.
constexpr const wchar_t* kDays[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
constexpr const wchar_t* kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                      L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

// Below this distance a move counts as done.
constexpr float kArrived = 0.0001f;

// Distances of 30 and 50 at speed 10 give 5000 ms, as the longer move decides.
template <typename V>
LONGLONG TravelTime(const V& fromA, const V& fromB, const V& toA, const V& toB, float speed, float* distanceA) {
  // Avoids the division by zero and returns before *distanceA is written, so the caller's value
  // stays as it was.
  if (speed == 0.0f) return 0;
  const float dA = fromA.GetDistance(toA);
  const float dB = fromB.GetDistance(toB);
  if (distanceA) *distanceA = dA;
  if (dA < kArrived && dB < kArrived) return 0;
  // Positions from the network can be anything: a time that fits no integer saturates.
  const float ms = std::max(dA, dB) / speed * 1000.0f;
  // NaN fails both comparisons below and would reach the cast, where converting it to an integer
  // is undefined.
  if (std::isnan(ms)) return 0;
  // The bound lies a little under 2^63, about 9.223e18, so every value that passes both checks
  // fits the result type.
  if (ms >= 9.2e18f) return std::numeric_limits<LONGLONG>::max();
  if (ms <= -9.2e18f) return std::numeric_limits<LONGLONG>::min();
  return static_cast<LONGLONG>(ms);
}

}  // namespace

ULONGLONG GetTimeMs64() { return static_cast<ULONGLONG>(plat::WallMilliseconds()); }

std::wstring FormatTime64(LONGLONG seconds) {
  if (seconds < 0 || seconds > kLastConvertibleSecond) return std::wstring();
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // The reentrant form fills our own struct, so simultaneous calls do not share a static buffer.
  if (!localtime_r(&t, &local)) return std::wstring();
  // Names from our own tables: the text must not change with the process locale.
  return plat::Format(L"%s %s %02d %02d:%02d:%02d %d", kDays[local.tm_wday], kMonths[local.tm_mon], local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
}

// Division toward zero makes -999 ms format as second 0, while -1000 ms becomes -1 and gives an
// empty text.
std::wstring FormatTimeMs(LONGLONG milliseconds) { return FormatTime64(milliseconds / 1000); }

// 1005 ms gives the text of second 1 followed by ":5". Beyond the convertible range the first part
// is empty and only the suffix remains.
std::wstring FormatTimeMsWithMillis(ULONGLONG milliseconds) {
  return FormatTime64(static_cast<LONGLONG>(milliseconds / 1000)) +
         plat::Format(L":%d", static_cast<int>(milliseconds % 1000));
}

LONGLONG GetTravelTimeMs(const CVector3& fromA, const CVector3& fromB, const CVector3& toA, const CVector3& toB,
                         float speed, float* distanceA) {
  return TravelTime(fromA, fromB, toA, toB, speed, distanceA);
}

LONGLONG GetTravelTimeMs2D(const CVector2& fromA, const CVector2& fromB, const CVector2& toA, const CVector2& toB,
                           float speed, float* distanceA) {
  return TravelTime(fromA, fromB, toA, toB, speed, distanceA);
}

// Takes the same maximum as the travel time does, but without the arrival threshold, so tiny
// distances are returned as they are.
float GetMaxDistance(const CVector3& fromA, const CVector3& fromB, const CVector3& toA, const CVector3& toB) {
  return std::max(fromA.GetDistance(toA), fromB.GetDistance(toB));
}

float GetMaxDistance2D(const CVector2& fromA, const CVector2& fromB, const CVector2& toA, const CVector2& toB) {
  return std::max(fromA.GetDistance(toA), fromB.GetDistance(toB));
}
