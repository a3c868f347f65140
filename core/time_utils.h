// The wall clock in milliseconds with its text forms, and the travel-time helpers of moving
// objects.
#pragma once

#include <string>

#include "core/geometry.h"
#include "platform/base/base.h"

// Milliseconds since 1970-01-01 00:00 UTC.
ULONGLONG GetTimeMs64();

// The local time of seconds since 1970 in the C library's ctime form without its newline, as the
// system's library writes it: "Sun Dec 13 15:56:07 2026" (day of month in two digits). Empty for
// a time it cannot convert: before 1970 or after the year 3000.
std::wstring FormatTime64(LONGLONG seconds);
// FormatTime64 of the milliseconds divided by 1000 (toward zero).
std::wstring FormatTimeMs(LONGLONG milliseconds);
// FormatTime64 of the whole seconds followed by ":" and the remaining milliseconds, unpadded
// ("...2026:5").
std::wstring FormatTimeMsWithMillis(ULONGLONG milliseconds);

// The milliseconds that the slower of two moves (A and B to their targets) needs at `speed`
// distance units a second. Speed 0 gives 0 at once; otherwise *distanceA (when given) receives
// A's distance, and two distances below 0.0001 give 0.
LONGLONG GetTravelTimeMs(const CVector3& fromA, const CVector3& fromB, const CVector3& toA, const CVector3& toB,
                         float speed, float* distanceA);
LONGLONG GetTravelTimeMs2D(const CVector2& fromA, const CVector2& fromB, const CVector2& toA, const CVector2& toB,
                           float speed, float* distanceA);
// The larger of the two distances from A and from B to their targets.
float GetMaxDistance(const CVector3& fromA, const CVector3& fromB, const CVector3& toA, const CVector3& toB);
float GetMaxDistance2D(const CVector2& fromA, const CVector2& fromB, const CVector2& toA, const CVector2& toB);
