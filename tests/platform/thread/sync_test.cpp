/*
 * Checks the locking classes, events and interlocked operations against the results Windows gives.
 * Whether something is held is asked from a second thread, because an owner may lock a critical
 * section again and would learn nothing. Checks that expect a refusal use short timeouts, while
 * those that expect success allow seconds, so a slow machine does not fail them.
 */
#include "platform/thread/sync.h"

#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kPatienceMs = 10'000;

// Whether another thread can take `object` within `timeoutMs` (released again at once).
bool OtherThreadGets(CSyncObject& object, DWORD timeoutMs) {
  // The lock object lives inside the task, so whatever it obtained is released before the result
  // is returned.
  return std::async(std::launch::async, [&] {
           CSingleLock lock(&object);
           return lock.Lock(timeoutMs) != FALSE;
         }).get();
}

}  // namespace

// Three locks need three unlocks by the owner. The attempt from the other thread does not count,
// after two unlocks the section is still held, and a fourth is refused.
TEST(Sync, CriticalSectionIsRecursiveForItsOwner) {
  CCriticalSection section;
  ASSERT_TRUE(section.Lock());
  ASSERT_TRUE(section.Lock());
  ASSERT_TRUE(section.Lock(0));  // the owner never waits
  EXPECT_FALSE(OtherThreadGets(section, 10));
  EXPECT_FALSE(std::async(std::launch::async, [&] { return section.Unlock(); }).get()) << "not the owner";
  EXPECT_TRUE(section.Unlock());
  EXPECT_TRUE(section.Unlock());
  EXPECT_FALSE(OtherThreadGets(section, 10)) << "held until unlocked as often as locked";
  EXPECT_TRUE(section.Unlock());
  EXPECT_FALSE(section.Unlock());
  EXPECT_TRUE(OtherThreadGets(section, kPatienceMs));
}

TEST(Sync, SingleLockReleasesWhatItHolds) {
  CCriticalSection section;
  {
    CSingleLock lock(&section, TRUE);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_TRUE(lock.Lock());  // already held: held once, not twice
    EXPECT_FALSE(OtherThreadGets(section, 10));
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(OtherThreadGets(section, kPatienceMs));
    // Locked again on purpose, so that the destructor has something to release.
    EXPECT_TRUE(lock.Lock(0));
  }
  EXPECT_TRUE(OtherThreadGets(section, kPatienceMs)) << "released on destruction";

  CSingleLock idle(&section);
  EXPECT_FALSE(idle.IsLocked());
  EXPECT_TRUE(idle.Unlock());  // nothing held, nothing to release
}

TEST(Sync, EventWaitsFollowTheResetMode) {
  struct Case {
    const char* name;
    BOOL manualReset;
    BOOL initiallySet;
    std::vector<BOOL> waits;  // results of consecutive 10 ms waits
  } cases[] = {
      {"auto, clear", FALSE, FALSE, {FALSE, FALSE}},
      {"auto, set", FALSE, TRUE, {TRUE, FALSE}},
      {"manual, clear", TRUE, FALSE, {FALSE}},
      {"manual, set", TRUE, TRUE, {TRUE, TRUE, TRUE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor takes the initial state first and the reset mode second, the reverse of the
    // order in the table.
    CEvent event(c.initiallySet, c.manualReset);
    for (BOOL expected : c.waits) EXPECT_EQ(event.Lock(10), expected);
    // The waits above have used up an auto-reset event that began set, so only a manual one that
    // began set still answers at once.
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), c.manualReset && c.initiallySet ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    event.SetEvent();
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), c.manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    event.ResetEvent();
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  }
}

TEST(Sync, SettingAnEventWakesItsWaiters) {
  CEvent manual(FALSE, TRUE);
  std::vector<std::future<DWORD>> waiters;
  for (int i = 0; i < 3; ++i) {
    // A waiter that starts after SetEvent passes too, since a manual event stays set.
    waiters.push_back(std::async(std::launch::async, [&] { return plat::WaitForSingleObject(manual, kPatienceMs); }));
  }
  manual.SetEvent();
  for (auto& w : waiters) EXPECT_EQ(w.get(), WAIT_OBJECT_0);

  // An auto-reset event lets exactly one of two waiters through.
  CEvent automatic;
  std::vector<std::future<BOOL>> pair;
  for (int i = 0; i < 2; ++i) pair.push_back(std::async(std::launch::async, [&] { return automatic.Lock(500); }));
  automatic.SetEvent();
  // Lock returns 1 or 0, so the sum counts the waiters let through. The other one gives up after
  // 500 ms.
  int released = 0;
  for (auto& w : pair) released += w.get();
  EXPECT_EQ(released, 1);
}

TEST(Sync, InterlockedOperationsGiveWindowsResults) {
  volatile LONG value = 5;
  // Increment and decrement return the new value; the exchange operations return the one from
  // before. So adding -4 to 11 returns 11 and leaves 7.
  EXPECT_EQ(plat::InterlockedIncrement(&value), 6);
  EXPECT_EQ(plat::InterlockedDecrement(&value), 5);
  EXPECT_EQ(plat::InterlockedExchange(&value, 11), 5);
  EXPECT_EQ(plat::InterlockedExchangeAdd(&value, -4), 11);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(plat::InterlockedCompareExchange(&value, 20, 6), 7);  // no match: unchanged
  EXPECT_EQ(value, 7);
  EXPECT_EQ(plat::InterlockedCompareExchange(&value, 20, 7), 7);
  EXPECT_EQ(value, 20);

  // 32-bit counters wrap around.
  value = INT_MAX;
  EXPECT_EQ(plat::InterlockedIncrement(&value), INT_MIN);
  EXPECT_EQ(plat::InterlockedDecrement(&value), INT_MAX);
  EXPECT_EQ(plat::InterlockedExchangeAdd(&value, 2), INT_MAX);
  EXPECT_EQ(value, INT_MIN + 1);
}

TEST(Sync, InterlockedIncrementsFromManyThreadsAreNotLost) {
  volatile LONG counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10'000; ++i) {
        plat::InterlockedIncrement(&counter);
        plat::InterlockedExchangeAdd(&counter, 2);
        plat::InterlockedDecrement(&counter);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Each pass adds 1 + 2 - 1 = 2, so four threads of 10,000 passes make 80,000. A single lost
  // update would change the total.
  EXPECT_EQ(counter, 4 * 10'000 * 2);
}
