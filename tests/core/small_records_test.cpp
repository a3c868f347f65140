/*
 * Checks how a step number turns into a progress fraction, and a small record that points to a
 * name. Steps below 25 give fixed values, step 25 is worked out from a timed and a loaded
 * fraction, and the cap limits both.
 */
#include "core/small_records.h"

#include <gtest/gtest.h>

namespace {

TEST(StageProgress, TableAndCap) {
  for (int step = 0; step <= 8; ++step) {
    EXPECT_EQ(GetStageProgress(step, true, 0.5f, 0.5f, 1.0f), 0.0f) << step;
    EXPECT_EQ(GetStageProgress(step, false, 1.0f, 1.0f, 0.0f), 0.0f) << step;
  }
  // The cap is an upper limit: step 12 stands for 0.2, so a cap of 0.1 gives 0.1.
  const struct {
    int step;
    float cap;
    float expected;
  } cases[] = {
      {9, 1.0f, 0.05f},  {10, 1.0f, 0.1f},  {11, 1.0f, 0.15f}, {12, 1.0f, 0.2f},  {12, 0.1f, 0.1f},
      {13, 1.0f, 0.25f}, {14, 1.0f, 0.3f},  {15, 1.0f, 0.32f}, {16, 1.0f, 0.35f}, {17, 1.0f, 0.37f},
      {18, 1.0f, 0.39f}, {19, 1.0f, 0.44f}, {20, 1.0f, 0.49f}, {21, 1.0f, 0.5f},  {22, 1.0f, 0.51f},
      {23, 1.0f, 0.52f}, {24, 1.0f, 0.55f}, {24, 0.55f, 0.55f}, {24, 0.0f, 0.0f},
      // outside the table
      {-1, 1.0f, 0.0f},  {26, 1.0f, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(GetStageProgress(c.step, true, 0.0f, 0.9f, c.cap), c.expected) << c.step << " cap " << c.cap;
}

TEST(StageProgress, LastStepFollowsTheWaitAndTheLoadedItems) {
  const struct {
    bool haveCount;
    float loaded;
    float timed;
    float cap;
    float expected;
  } cases[] = {
      {false, 1.0f, 0.5f, 1.0f, 0.775f},
      {false, 1.0f, 0.0f, 1.0f, 0.55f},
      {false, 1.0f, 1.0f, 1.0f, 1.0f},
      {false, 1.0f, 0.5f, 0.7f, 0.7f},
      // a known count holds the timed progress back to the loaded fraction
      {true, 0.2f, 0.5f, 0.9f, 0.64f},
      {true, 0.2f, 0.0f, 0.9f, 0.55f},
      {true, 1.0f, 0.5f, 0.9f, 0.775f},
      // with a cap of exactly 1 the loaded fraction is not looked at
      {true, 0.2f, 0.5f, 1.0f, 0.775f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(GetStageProgress(25, c.haveCount, c.loaded, c.timed, c.cap), c.expected)
        << c.haveCount << " " << c.loaded << " " << c.timed << " " << c.cap;
}

TEST(OptionNameRecord, KeepsItsNameAndNumbers) {
  const CString name(L"ShowFPS %d");
  const OptionNameRecord named(&name, 1, 2, -3, 1);
  ASSERT_NE(named.name, nullptr);
  EXPECT_EQ(*named.name, L"ShowFPS %d");
  EXPECT_EQ(named.first, 1);
  EXPECT_EQ(named.second, 2);
  EXPECT_EQ(named.value, -3);
  EXPECT_EQ(named.flag, 1);

  // A null name still yields a pointer to an empty string, so readers of the record can
  // dereference it without a test.
  const OptionNameRecord unnamed(nullptr, 0, 0, 0, 0);
  ASSERT_NE(unnamed.name, nullptr);
  EXPECT_TRUE(unnamed.name->IsEmpty());
}

}  // namespace
