/*
 * Pins the text and number results of the time helpers against fixed inputs. The formatting tests
 * go through a fixture that switches the process's TZ variable, because the local zone decides the
 * text. The wall-clock test puts a manual clock in scope, and the travel and distance tests are
 * pure arithmetic on points given as both starts, then both ends.
 */
#include "core/time_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "platform/time/time.h"

namespace {

// Runs the test in a time zone of its own and restores the process's afterwards.
class TimeZoneTest : public testing::Test {
protected:
  // An empty m_saved means TZ was not set at all, which TearDown must tell apart from a value. The
  // text is copied because a later setenv may invalidate the pointer from getenv.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) m_saved = tz;
  }
  void TearDown() override {
    if (m_saved)
      setenv("TZ", m_saved->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // The C library may keep the zone it read before, so tzset has to follow the change.
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

private:
  std::optional<std::string> m_saved;
};

// Expected texts as python3's time.strftime("%a %b %d %H:%M:%S %Y", time.localtime(t)) gives them
// under the same TZ.
TEST_F(TimeZoneTest, FormatTime64InTheLocalZone) {
  // A POSIX zone offset counts westward, so XST-5:30 lies 5:30 ahead of UTC and second 0 reads
  // 05:30. The EST5EDT rows fall on both sides of the daylight rule: November is 5 hours behind
  // UTC, July 4.
  const struct {
    const char* zone;
    LONGLONG seconds;
    const wchar_t* expected;
  } cases[] = {
      {"UTC", 0, L"Thu Jan 01 00:00:00 1970"},
      {"UTC", 1797090967, L"Sat Dec 12 15:56:07 2026"},
      {"UTC", 951782400, L"Tue Feb 29 00:00:00 2000"},
      {"UTC", 32535215999LL, L"Wed Dec 31 23:59:59 3000"},
      {"XST-5:30", 0, L"Thu Jan 01 05:30:00 1970"},
      {"XST-5:30", 1700000000, L"Wed Nov 15 03:43:20 2023"},
      {"EST5EDT,M3.2.0,M11.1.0", 1700000000, L"Tue Nov 14 17:13:20 2023"},
      {"EST5EDT,M3.2.0,M11.1.0", 1690000000, L"Sat Jul 22 00:26:40 2023"},
      // Outside what the system's library converts.
      {"UTC", -1, L""},
      {"UTC", 32535216000LL, L""},
  };
  for (const auto& c : cases) {
    UseZone(c.zone);
    EXPECT_EQ(FormatTime64(c.seconds), c.expected) << c.zone << " " << c.seconds;
  }
}

TEST_F(TimeZoneTest, MillisecondForms) {
  UseZone("UTC");
  EXPECT_EQ(FormatTimeMs(1797090967999LL), L"Sat Dec 12 15:56:07 2026");
  EXPECT_EQ(FormatTimeMs(-999), L"Thu Jan 01 00:00:00 1970");  // divided toward zero
  EXPECT_EQ(FormatTimeMs(-1000), L"");
  // The milliseconds follow the colon without zero padding, so 5 is not written as 005.
  EXPECT_EQ(FormatTimeMsWithMillis(1797090967005ULL), L"Sat Dec 12 15:56:07 2026:5");
  EXPECT_EQ(FormatTimeMsWithMillis(1797090967999ULL), L"Sat Dec 12 15:56:07 2026:999");
  EXPECT_EQ(FormatTimeMsWithMillis(1797090967000ULL), L"Sat Dec 12 15:56:07 2026:0");
  // The seconds part, 32535216000, is one past the last convertible second, so the date is empty
  // and only the remainder 42 is left.
  EXPECT_EQ(FormatTimeMsWithMillis(32535216000042ULL), L":42");
}

TEST(TimeUtilsTest, GetTimeMs64ReadsTheWallClock) {
  plat::ManualClock clock(1'700'000'000'123LL);
  plat::ScopedClock scope(clock);
  EXPECT_EQ(GetTimeMs64(), 1'700'000'000'123ULL);
  clock.AdvanceMs(877);
  EXPECT_EQ(GetTimeMs64(), 1'700'000'001'000ULL);
}

TEST(TimeUtilsTest, TravelTimeOfTheSlowerMove) {
  const CVector3 origin(0, 0, 0);
  float distance = -1;
  // A moves 2, B moves 3: at speed 2 the slower needs 1.5 s.
  EXPECT_EQ(GetTravelTimeMs(origin, origin, CVector3(2, 0, 0), CVector3(0, 0, 3), 2.0f, &distance), 1500);
  // The distance handed back is A's own move, even when B is the slower one that sets the time.
  EXPECT_FLOAT_EQ(distance, 2.0f);
  EXPECT_EQ(GetTravelTimeMs(origin, origin, CVector3(0, 3, 0), CVector3(0, 2, 0), 2.0f, &distance), 1500);
  EXPECT_FLOAT_EQ(distance, 3.0f);
  EXPECT_EQ(GetTravelTimeMs(origin, origin, CVector3(1, 0, 0), origin, 3.0f, nullptr), 333);  // truncated

  // Both moves too short to count, and speed 0 (the distance is then not written).
  EXPECT_EQ(GetTravelTimeMs(origin, origin, CVector3(0.00005f, 0, 0), CVector3(0, 0.00005f, 0), 2.0f, &distance), 0);
  EXPECT_FLOAT_EQ(distance, 0.0f);
  distance = -1;
  EXPECT_EQ(GetTravelTimeMs(origin, origin, CVector3(5, 0, 0), origin, 0.0f, &distance), 0);
  EXPECT_FLOAT_EQ(distance, -1.0f);

  const CVector2 o2(0, 0);
  // A goes from (0,0) to (2,0), which is 2; B goes from (1,1) to (1,4), which is 3. The time is 3
  // / 2 = 1.5 s.
  EXPECT_EQ(GetTravelTimeMs2D(o2, CVector2(1, 1), CVector2(2, 0), CVector2(1, 4), 2.0f, &distance), 1500);
  EXPECT_FLOAT_EQ(distance, 2.0f);
  EXPECT_EQ(GetTravelTimeMs2D(o2, o2, o2, o2, 1.0f, nullptr), 0);
}

TEST(TimeUtilsTest, TravelTimeOfAnyDistanceIsDefined) {
  const CVector3 origin;
  const float inf = std::numeric_limits<float>::infinity();
  // A result too large for LONGLONG is expected as its maximum, and a NaN move gives 0 even though
  // B moves 1.
  EXPECT_EQ(GetTravelTimeMs(origin, origin, CVector3(3e38f, 0, 0), origin, 0.5f, nullptr),
            std::numeric_limits<LONGLONG>::max());
  EXPECT_EQ(GetTravelTimeMs(origin, origin, CVector3(inf, 0, 0), origin, 1.0f, nullptr),
            std::numeric_limits<LONGLONG>::max());
  EXPECT_EQ(GetTravelTimeMs(origin, origin, CVector3(std::nanf(""), 0, 0), CVector3(1, 0, 0), 1.0f, nullptr), 0);
}

TEST(TimeUtilsTest, MaxDistance) {
  // The first move is 5 long and the second 1; in the 2D call they are 2 and 5, so either move can
  // be the maximum.
  EXPECT_FLOAT_EQ(GetMaxDistance(CVector3(0, 0, 0), CVector3(1, 1, 1), CVector3(3, 4, 0), CVector3(1, 1, 2)), 5.0f);
  EXPECT_FLOAT_EQ(GetMaxDistance2D(CVector2(0, 0), CVector2(1, 1), CVector2(0, 2), CVector2(4, 5)), 5.0f);
}

}  // namespace
