/*
 * Checks three pieces that work together: the counter that numbers requests, the state record kept
 * for one request, and the board that finds or creates a record by its id. The counter and the
 * board are shared by the whole process, so the tests compare ids with each other instead of
 * expecting fixed values. The board tests draw a fresh id and remove its record at the end, so
 * that no test sees what another left.
 */
#include "net/request_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(NextRequestId, UniqueAndIncreasingAcrossFourThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  std::vector<std::vector<LONG>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The outer vector has its full size before the first thread starts, and each thread appends
    // only to its own inner vector, so no lock is needed. The index is captured by value because
    // the loop goes on changing it.
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kEach; ++i) taken[t].push_back(NextRequestId());
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<LONG> all;
  for (const auto& ids : taken) {
    // Each thread saw its ids strictly increase.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end(), [](LONG a, LONG b) { return a >= b; }), ids.end());
    all.insert(ids.begin(), ids.end());
  }
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  // No number was skipped either: the ids are one run of consecutive numbers from at least 1.
  EXPECT_GE(*all.begin(), 1);
  // With 20000 distinct ids, a span of exactly 20000 leaves no room for a gap. This holds only
  // while nothing else draws ids during the run.
  EXPECT_EQ(*all.rbegin() - *all.begin() + 1, kThreads * kEach);
  EXPECT_GT(NextRequestId(), *all.rbegin());
}

TEST(CRequestState, RatioFollowsTheCountsUntilDone) {
  struct Case {
    LONG state;
    ULONG expected;
    ULONG received;
    float ratio;
  };
  const Case cases[] = {
      {CRequestState::kReceiving, 20, 5, 0.25f}, {CRequestState::kReceiving, 20, 30, 1.0f},
      {CRequestState::kReceiving, 20, 0, 0.0f},  {CRequestState::kReceiving, 0, 30, 0.0f},
      {CRequestState::kDone, 0, 0, 1.0f},        {CRequestState::kDone, 20, 5, 1.0f},
      {CRequestState::kCreated, 4, 1, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.expected << " " << c.received);
    CRequestState record(1);
    record.AddExpected(c.expected);
    record.AddReceived(c.received);
    // Set last, so that the counting above cannot change the state under test. Of the receiving
    // cases, 30 of 20 is capped at 1 and an expected count of 0 gives 0 instead of a division.
    record.SetState(c.state);
    EXPECT_FLOAT_EQ(record.GetRatio(), c.ratio);
  }
}

TEST(CRequestState, CountingMovesOnlyFirstBytesToReceiving) {
  const struct {
    LONG before;
    LONG after;
  } cases[] = {
      {CRequestState::kCreated, CRequestState::kCreated},
      {CRequestState::kSent, CRequestState::kSent},
      {CRequestState::kFirstBytes, CRequestState::kReceiving},
      {CRequestState::kDone, CRequestState::kDone},
  };
  for (const auto& c : cases) {
    CRequestState byReceived(1);
    byReceived.SetState(c.before);
    EXPECT_EQ(byReceived.AddReceived(7), 7u);
    // The return value is the running total, 7 + 5 = 12, not the amount just added.
    EXPECT_EQ(byReceived.AddReceived(5), 12u);
    EXPECT_EQ(byReceived.GetState(), c.after);

    CRequestState byExpected(1);
    byExpected.SetState(c.before);
    byExpected.AddExpected(9);
    EXPECT_EQ(byExpected.GetExpected(), 9u);
    EXPECT_EQ(byExpected.GetState(), c.after);
  }
}

TEST(RIdMgr, GetStateCreatesOnceAndRemoveForgets) {
  RIdMgr* board = RIdMgr::GetInstance();
  const LONG id = NextRequestId();
  CRequestState* record = board->GetState(id);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetRequestId(), id);
  EXPECT_EQ(record->GetState(), CRequestState::kCreated);
  EXPECT_FLOAT_EQ(record->GetRatio(), 0.0f);
  record->SetState(CRequestState::kSent);
  EXPECT_EQ(board->GetState(id), record);
  EXPECT_EQ(board->GetState(id)->GetState(), CRequestState::kSent);

  board->Remove(id);
  board->Remove(id);
  // The record is created anew here, which is why its earlier kSent is gone and one more removal
  // has to follow.
  EXPECT_EQ(board->GetState(id)->GetState(), CRequestState::kCreated);
  board->Remove(id);
}

TEST(RIdMgr, ReadFromAnotherThreadWhileUpdated) {
  RIdMgr* board = RIdMgr::GetInstance();
  const LONG id = NextRequestId();
  CRequestState* record = board->GetState(id);
  record->SetState(CRequestState::kFirstBytes);
  record->AddExpected(1000);
  std::thread reader([board, id] {
    float last = 0;
    for (int i = 0; i < 2000; ++i) {
      const float ratio = board->GetState(id)->GetRatio();
      // The expected count stays at 1000 while the received count only grows, so a falling ratio
      // would mean a torn or stale read.
      EXPECT_GE(ratio, last);
      last = ratio;
    }
  });
  for (int i = 0; i < 1000; ++i) record->AddReceived(1);
  record->SetState(CRequestState::kDone);
  reader.join();
  EXPECT_FLOAT_EQ(record->GetRatio(), 1.0f);
  // Removal waits for the join: the reader looks the record up by id and would otherwise get a new
  // one with ratio 0.
  board->Remove(id);
}

}  // namespace
