/*
 * Moves a CTimeStamp past the 32-bit wrap with a hand-driven clock, then checks Difference on
 * fixed pairs.
 */
#include "core/time_stamp.h"

#include <gtest/gtest.h>

#include "platform/time/time.h"

namespace {

TEST(TimeStamp, ElapsedAndWrap) {
  plat::ManualClock clock;
  plat::ScopedClock use(clock);
  // 0xFFFFFFFF - 9 is 0xFFFFFFF6, so ten more milliseconds bring the timer to 0.
  clock.AdvanceMs(0xFFFFFFFFull - 9);
  CTimeStamp stamp;
  EXPECT_EQ(stamp.SetNow(), 0xFFFFFFF6u);
  EXPECT_EQ(stamp.Get(), 0xFFFFFFF6u);
  clock.AdvanceMs(4);
  EXPECT_EQ(stamp.Elapsed(), 4u);
  clock.AdvanceMs(10);  // the timer wrapped to 4
  EXPECT_EQ(stamp.Elapsed(), 0xFFFFFFFFu);
  stamp.Set(1);
  EXPECT_EQ(stamp.Elapsed(), 3u);
}

TEST(TimeStamp, Difference) {
  // With the smaller value first, earlier - later - 1 is expected: 10 - 5 - 1 = 4.
  struct {
    std::uint32_t later, earlier, difference;
  } cases[] = {{10, 5, 5}, {5, 10, 4}, {7, 7, 0}, {0, 0xFFFFFFFFu, 0xFFFFFFFEu}};
  for (const auto& c : cases) {
    CTimeStamp later, earlier;
    later.Set(c.later);
    earlier.Set(c.earlier);
    EXPECT_EQ(Difference(later, earlier), c.difference) << c.later << " " << c.earlier;
  }
}

}  // namespace
