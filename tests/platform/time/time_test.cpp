/*
 * Checks tick counts, wall time and calendar conversion, mostly on a manual clock that moves only
 * when advanced or slept on. While a ScopedClock is alive the readings come from that clock, and
 * afterwards from the system again.
 */
#include "platform/time/time.h"

#include <gtest/gtest.h>

TEST(Time, TickCountWrapsAt32Bits) {
  plat::ManualClock clock;
  plat::ScopedClock use(clock);
  clock.AdvanceMs(0xFFFFFFFFull - 5);
  const DWORD before = plat::TickCount();
  EXPECT_EQ(before, 0xFFFFFFFFu - 5);
  clock.AdvanceMs(10);
  const DWORD after = plat::TickCount();
  // Five steps reach 0xFFFFFFFF, the sixth wraps to 0, and the remaining four give 4.
  EXPECT_EQ(after, 4u);
  // Unsigned differences stay right across the wrap, which is how callers measure intervals.
  EXPECT_EQ(static_cast<DWORD>(after - before), 10u);
  EXPECT_EQ(plat::TickCount64(), 0xFFFFFFFFull + 5);
}

TEST(Time, InjectedClockDrivesEveryReading) {
  plat::ManualClock clock(1'000'000);  // 1970-01-01 00:16:40 UTC
  plat::ScopedClock use(clock);
  EXPECT_EQ(plat::WallMilliseconds(), 1'000'000);
  EXPECT_EQ(plat::ProcessClock(), 0);
  const LONGLONG c0 = plat::PerformanceCounter();
  plat::Sleep(250);  // a manual clock advances instead of waiting
  EXPECT_EQ(plat::ProcessClock(), 250);
  EXPECT_EQ(plat::WallMilliseconds(), 1'000'250);
  // Only the difference is checked, scaled by the frequency to milliseconds, so the counter may
  // start anywhere.
  EXPECT_EQ((plat::PerformanceCounter() - c0) * 1000 / plat::PerformanceFrequency(), 250);
  const SYSTEMTIME st = plat::UtcTime();
  EXPECT_EQ(st.wYear, 1970);
  EXPECT_EQ(st.wMinute, 16);
  EXPECT_EQ(st.wSecond, 40);
  EXPECT_EQ(st.wMilliseconds, 250);
  EXPECT_EQ(st.wDayOfWeek, 4);  // a Thursday
}

TEST(Time, ScopedClockRestoresTheSystemClock) {
  {
    plat::ManualClock clock(0);
    plat::ScopedClock use(clock);
    EXPECT_EQ(plat::WallMilliseconds(), 0);
  }
  EXPECT_GT(plat::WallMilliseconds(), 1'600'000'000'000LL);
  const DWORD t0 = plat::TickCount();
  plat::Sleep(20);
  // One millisecond less than the sleep, because both readings are cut to whole milliseconds.
  EXPECT_GE(static_cast<DWORD>(plat::TickCount() - t0), 19u);
}

TEST(Time, FileTimeCalendarRoundTrips) {
  struct Case {
    SYSTEMTIME st;
    ULONGLONG fileTime;
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0ull},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ull},  // a leap day
  };
  for (const auto& c : cases) {
    FILETIME ft;
    ASSERT_TRUE(plat::SystemTimeToFileTime(c.st, ft));
    EXPECT_EQ(FileTimeToUInt64(ft), c.fileTime) << c.st.wYear;
    SYSTEMTIME back;
    ASSERT_TRUE(plat::FileTimeToSystemTime(ft, back));
    EXPECT_EQ(back, c.st) << c.st.wYear;
  }
  // The second field is the month, and 13 must be refused.
  SYSTEMTIME bad{2000, 13, 0, 1, 0, 0, 0, 0};
  FILETIME ft;
  EXPECT_FALSE(plat::SystemTimeToFileTime(bad, ft));
  // A FILETIME counts in steps of 100 ns, so the value is a multiple of 100 to survive the round
  // trip.
  EXPECT_EQ(plat::FileTimeToUnixNanos(plat::UnixNanosToFileTime(1'234'567'800)), 1'234'567'800);
}
