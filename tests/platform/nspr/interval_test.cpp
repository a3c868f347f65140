/*
 * Checks that RCInterval maps its reserved values to NSPR's own, converts between units of time,
 * and gives correct differences when the 32-bit tick count wraps.
 */
#include "platform/nspr/interval.h"

#include <gtest/gtest.h>

TEST(Interval, ReservedValuesAndConversions) {
  EXPECT_EQ(PRIntervalTime{RCInterval(RCInterval::NoWait)}, PR_INTERVAL_NO_WAIT);
  EXPECT_EQ(PRIntervalTime{RCInterval(RCInterval::NoTimeout)}, PR_INTERVAL_NO_TIMEOUT);
  EXPECT_EQ(PRIntervalTime{RCInterval()}, 0u);

  EXPECT_EQ(RCInterval::FromMilliseconds(1500).ToMilliseconds(), 1500u);
  EXPECT_EQ(RCInterval::FromSeconds(2).ToMilliseconds(), 2000u);
  EXPECT_EQ(RCInterval::FromMilliseconds(3000).ToSeconds(), 3u);
  EXPECT_EQ(RCInterval::FromMicroseconds(5000).ToMilliseconds(), 5u);
}

TEST(Interval, DifferencesSurviveTheWrapOfTheTickCount) {
  const RCInterval before = 0xFFFFFFF0u;
  // 0xFFFFFFF0 + 0x20 is 0x100000010, which 32 bits cut to 0x10. The unsigned subtraction below
  // wraps back the same way, so 0x10 - 0xFFFFFFF0 gives 0x20 again.
  const RCInterval after = before + RCInterval(0x20u);  // past the wrap
  EXPECT_EQ(PRIntervalTime{after}, 0x10u);
  EXPECT_EQ(RCInterval(after - before), RCInterval(0x20u));

  const RCInterval now = RCInterval::Now();
  EXPECT_LT(PRIntervalTime(RCInterval::Now() - now), RCInterval::FromSeconds(60));
}
