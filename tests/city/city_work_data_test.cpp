/*
 * Checks the start values of CCityWorkData, what its Reset restores or leaves alone, and that it
 * deletes the records it owns.
 */
#include "city/city_work_data.h"

#include <gtest/gtest.h>

#include <array>

namespace {

class Counted : public CCityWorkRecord {
public:
  explicit Counted(int& deleted) : m_deleted(deleted) {}
  // Counts deletions through a reference, so the counter must outlive each record.
  ~Counted() override { ++m_deleted; }

private:
  int& m_deleted;
};

void ExpectFreshState(const CCityWorkState& state) {
  EXPECT_EQ(state.first, 2);
  EXPECT_EQ(state.counters, (std::array<std::int32_t, 14>{}));
  EXPECT_EQ(state.modes, (std::array<std::int32_t, 3>{2, 2, 2}));
}

TEST(CCityWorkData, StartsAndResetsToTheUnstartedLoadAndOwnsItsRecords) {
  // Declared outside the inner block because the destructor of `data` still writes to it.
  int deleted = 0;
  {
    CCityWorkData data;
    ExpectFreshState(data.m_state);
    EXPECT_TRUE(data.m_records.empty() && data.m_values.empty() && data.m_text.IsEmpty());
    EXPECT_EQ(data.m_first, nullptr);

    data.m_state.first = 7;
    // Index 13 is the last of the 14 counters.
    data.m_state.counters[13] = 5;
    data.m_state.modes[0] = 0;
    data.m_records[1] = std::make_unique<Counted>(deleted);
    data.m_records[2] = std::make_unique<Counted>(deleted);
    data.m_values[1] = 9;
    data.Reset();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(data.m_records.empty());
    ExpectFreshState(data.m_state);
    EXPECT_EQ(data.m_values.size(), 1u);  // the reset leaves the second map alone

    // Left in place for the destructor, which raises the count from 2 to 3.
    data.m_records[3] = std::make_unique<Counted>(deleted);
  }
  EXPECT_EQ(deleted, 3);
}

}  // namespace
