/*
 * Checks the two-batch scheme that separates collecting events from sending them. Queued events go
 * into the collecting batch, an exchange swaps the roles of the two batches, and packing
 * serializes the sending batch and empties it. The tests use an event's time as its identity, then
 * unpack the envelopes to see which events came out and in what order.
 */
#include "events/stats_harvester.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "serialization/buffer_socket.h"
#include "serialization/connection_manager_wrapper.h"
#include "serialization/cps_reader.h"
#include "serialization/resource_messages.h"
#include "tests/events/envelope_records.h"

namespace {

using Times = std::vector<LONG>;

// The concrete event type does not matter here; the time alone identifies the event later.
std::unique_ptr<Event> MakeEvent(LONG time) {
  auto event = std::make_unique<MenuSelect>();
  event->time = time;
  return event;
}

// The times of the records in each envelope of `bytes`, in order, all envelopes together.
Times UnpackTimes(const std::vector<BYTE>& bytes) {
  Times times;
  for (const auto& record : eventstest::UnpackEnvelopes(bytes)) {
    auto* event = dynamic_cast<Event*>(record.get());
    if (!event) {
      ADD_FAILURE() << "not an event";
      return times;
    }
    times.push_back(event->time);
  }
  return times;
}

Times PackTimes(StatsHarvester& harvester) {
  std::vector<BYTE> out;
  // Having nothing to pack gives an empty list, so callers can compare with Times{} directly.
  if (!harvester.PackSendingBatch(out)) return {};
  return UnpackTimes(out);
}

TEST(StatsHarvester, AnExchangeHandsTheCollectedEventsToTheSendingBatch) {
  StatsHarvester harvester;
  harvester.QueueEvent(MakeEvent(1));
  harvester.QueueEvent(MakeEvent(2));
  // A null event is ignored: the packed batch below holds just 1 and 2.
  harvester.QueueEvent(nullptr);
  EXPECT_EQ(PackTimes(harvester), Times{}) << "nothing was exchanged yet";
  harvester.SwapBuffers();
  // Queued after the exchange, so it lands in the other batch and waits for the next one.
  harvester.QueueEvent(MakeEvent(3));
  EXPECT_EQ(PackTimes(harvester), (Times{1, 2}));
  EXPECT_EQ(PackTimes(harvester), Times{}) << "packed records are gone";
  harvester.SwapBuffers();
  EXPECT_EQ(PackTimes(harvester), Times{3});
}

TEST(StatsHarvester, TwoExchangesGiveEachBatchItsRoleBack) {
  StatsHarvester harvester;
  harvester.QueueEvent(MakeEvent(1));
  harvester.SwapBuffers();
  // An exchange does not clear a batch: event 1 was not packed in between, so it is still there
  // when 2 joins it.
  harvester.SwapBuffers();
  // The batch that collected 1 collects again.
  harvester.QueueEvent(MakeEvent(2));
  EXPECT_EQ(PackTimes(harvester), Times{});
  harvester.SwapBuffers();
  EXPECT_EQ(PackTimes(harvester), (Times{1, 2}));
}

// Run under the thread sanitizer too: queueing races exchanges and packing.
TEST(StatsHarvester, EventsQueuedDuringExchangesLandInExactlyOneBatch) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  StatsHarvester harvester;
  std::atomic<int> running = kThreads;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&harvester, &running, t] {
      // Times run from 0 to 7999 without repeats, so each event can be recognized afterwards.
      for (int i = 0; i < kPerThread; ++i) harvester.QueueEvent(MakeEvent(t * kPerThread + i));
      --running;
    });
  }
  Times seen;
  auto harvest = [&] {
    harvester.SwapBuffers();
    std::vector<BYTE> out;
    if (harvester.PackSendingBatch(out)) {
      const Times times = UnpackTimes(out);
      seen.insert(seen.end(), times.begin(), times.end());
    }
  };
  int rounds = 0;
  // At least three rounds run even if the producers finish before the loop begins.
  while (running > 0 || rounds < 3) {
    harvest();
    ++rounds;
  }
  for (auto& thread : threads) thread.join();
  // Two rounds after the join give both batches a turn as the sending batch, which drains whatever
  // the last queueing left behind.
  harvest();
  harvest();

  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // After sorting, each value must equal its index. A lost event would leave a gap and a doubled
  // one a repeat.
  for (int i = 0; i < kThreads * kPerThread; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

}  // namespace
