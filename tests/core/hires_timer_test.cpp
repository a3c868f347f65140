/*
 * Checks a timer that records the time elapsed since its start on each tick and pairs the samples,
 * newest first, into intervals in milliseconds. The parameterised tests run once for each clock
 * choice under a manual clock, so each elapsed time is set by the test itself. Intervals must
 * agree for both clocks; only the raw last sample differs in unit. The final test covers the
 * record that groups several timers with lists of texts.
 */
#include "core/hires_timer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/time/time.h"

namespace {

// The machine's processor count decides the clock; each case forgets the choice of the run and
// reports one processor (the counter) or two (the millisecond tick).
class HiResTimerTest : public testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { CHiResTimer::ResetClockChoice(GetParam()); }
  // The choice is static and so outlives the test; clearing it lets later timers in this process
  // choose anew.
  void TearDown() override { CHiResTimer::ResetClockChoice(); }
  bool CounterExpected() const { return GetParam() == 1; }

  // Declared before the scope that refers to it, so it is built first and destroyed last.
  plat::ManualClock m_clock;
  plat::ScopedClock m_scope{m_clock};
};

TEST_P(HiResTimerTest, ChoosesTheCounterOnlyOnOneProcessor) {
  CHiResTimer first;
  CHiResTimer second;
  EXPECT_EQ(first.UsesCounter(), CounterExpected());
  EXPECT_EQ(second.UsesCounter(), CounterExpected());
}

TEST_P(HiResTimerTest, TwoTicks250MsApartGive250) {
  CHiResTimer timer;
  m_clock.AdvanceMs(10);
  timer.Tick();
  m_clock.AdvanceMs(250);
  timer.Tick();
  // The samples are 10 and 260, so interval 0 is 250. That pair uses up both samples, which leaves
  // interval 1 at 0.
  EXPECT_EQ(timer.GetInterval(0), 250);
  EXPECT_EQ(timer.GetInterval(1), 0);
  // Samples are kept in counter ticks (nanoseconds here) or in milliseconds.
  EXPECT_EQ(timer.GetLastElapsed(), CounterExpected() ? 260'000'000LL : 260LL);
}

TEST_P(HiResTimerTest, IntervalsPairTheSamplesFromTheNewest) {
  CHiResTimer timer;
  for (int at : {10, 20, 50, 80, 95}) {
    // AdvanceMs takes a step, not a target: with the clock at 20, the sample for 50 advances it by
    // 30.
    m_clock.AdvanceMs(static_cast<std::uint64_t>(at) - m_clock.MonotonicNanos() / 1'000'000);
    timer.Tick();
  }
  // Newest first: 95, 80, 50, 20, 10. Pairs (95, 80) and (50, 20); 10 has no partner.
  EXPECT_EQ(timer.GetInterval(0), 15);
  EXPECT_EQ(timer.GetInterval(1), 30);
  EXPECT_EQ(timer.GetInterval(2), 0);
  EXPECT_EQ(timer.GetInterval(-1), 0);
}

TEST_P(HiResTimerTest, ASampleOfZeroGivesNoInterval) {
  CHiResTimer timer;
  timer.Tick();  // at the start: elapsed 0
  m_clock.AdvanceMs(40);
  timer.Tick();
  // The pair is (40, 0), yet the answer is 0 and not 40, because an elapsed time of 0 counts as no
  // sample.
  EXPECT_EQ(timer.GetInterval(0), 0);
}

TEST_P(HiResTimerTest, HistoryStaysWithinItsBounds) {
  CHiResTimer timer;
  for (int i = 1; i <= 100; ++i) {
    m_clock.AdvanceMs(1);
    timer.Tick();
    ASSERT_LE(timer.GetSampleCount(), CHiResTimer::kHistoryLimit + 1) << "tick " << i;
    if (i == 65) {
      EXPECT_EQ(timer.GetSampleCount(), 65);
    } else if (i == 66) {
      EXPECT_EQ(timer.GetSampleCount(), 64);  // the two oldest leave together
    }
  }
  // From tick 65 on the count swings between 65 and 64, and even ticks such as the 100th end on
  // 64.
  EXPECT_EQ(timer.GetSampleCount(), 64);
  EXPECT_EQ(timer.GetInterval(0), 1);
  // 64 samples make 32 pairs, so 31 is the last index with an interval.
  EXPECT_EQ(timer.GetInterval(31), 1);
  EXPECT_EQ(timer.GetInterval(32), 0);
}

TEST_P(HiResTimerTest, ResetAndANewLimitStartAnEmptyHistory) {
  CHiResTimer timer;
  for (int i = 0; i < 4; ++i) {
    m_clock.AdvanceMs(5);
    timer.Tick();
  }
  timer.Reset();
  EXPECT_EQ(timer.GetSampleCount(), 0);
  EXPECT_EQ(timer.GetLastElapsed(), 0);
  EXPECT_EQ(timer.GetInterval(0), 0);
  // The clock was not restarted: the next pair measures from the same start.
  m_clock.AdvanceMs(5);
  timer.Tick();
  m_clock.AdvanceMs(7);
  timer.Tick();
  EXPECT_EQ(timer.GetInterval(0), 7);
  // 20 ms passed before the reset and 5 + 7 after it, which makes 32 since the original start.
  EXPECT_EQ(timer.GetLastElapsed(), CounterExpected() ? 32'000'000LL : 32LL);

  timer.SetHistoryLimit(4);
  EXPECT_EQ(timer.GetHistoryLimit(), 4);
  EXPECT_EQ(timer.GetSampleCount(), 0);
  for (int i = 1; i <= 6; ++i) {
    m_clock.AdvanceMs(1);
    timer.Tick();
    // With a bound of 4 the count climbs to 5, one above the bound, and the sixth tick drops two
    // samples: 6 - 2 = 4.
    EXPECT_EQ(timer.GetSampleCount(), i == 6 ? 4 : i) << "tick " << i;
  }
  // A negative bound counts as 0: the history keeps at most one sample.
  timer.SetHistoryLimit(-3);
  EXPECT_EQ(timer.GetHistoryLimit(), 0);
  for (int i = 1; i <= 3; ++i) {
    m_clock.AdvanceMs(1);
    timer.Tick();
    EXPECT_LE(timer.GetSampleCount(), 1) << "tick " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, HiResTimerTest, testing::Values(1u, 2u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           // The suffix puts the clock's name, not a bare index, into the test
                           // name.
                           return info.param == 1 ? std::string("Counter") : std::string("MillisecondTick");
                         });

TEST(TimingRecordTest, HoldsItsTimersAndTexts) {
  CHiResTimer::ResetClockChoice(2);
  plat::ManualClock clock;
  plat::ScopedClock scope(clock);
  CTimingRecord record;
  clock.AdvanceMs(5);
  record.GetTimer(0).Tick();
  record.GetTimer(CTimingRecord::kTimerCount - 1).Tick();
  clock.AdvanceMs(16);
  record.GetTimer(0).Tick();
  EXPECT_EQ(record.GetTimer(0).GetInterval(0), 16);
  // This timer ticked only once, so it has no pair.
  EXPECT_EQ(record.GetTimer(CTimingRecord::kTimerCount - 1).GetInterval(0), 0);
  EXPECT_THROW(record.GetTimer(CTimingRecord::kTimerCount), std::out_of_range);

  record.GetTexts(0).push_back(std::make_unique<CString>(L"frame"));
  record.GetTexts(1).push_back(std::make_unique<CString>(L"paint"));
  record.FreeTexts();
  EXPECT_TRUE(record.GetTexts(0).empty());
  EXPECT_TRUE(record.GetTexts(1).empty());

  EXPECT_EQ(&GetTimingRecord(), &GetTimingRecord());
  CHiResTimer::ResetClockChoice();
}

}  // namespace
