/*
 * Exercises the lock, its scoped holder and its condition with real threads. A contender thread
 * turns the release of a lock into a future that a test can wait on for a limited time. The
 * condition tests run their waiters through std::async, with the lock held around each wait and
 * each notice. While waiters run, the flag and the counter they share are touched under that lock.
 */
#include "platform/nspr/lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

// Another thread that takes `lock` as soon as it can. The caller must see `acquired` ready before
// the lock goes; a thread that never gets the lock is left behind rather than waited for.
struct Contender {
  explicit Contender(RCLock& lock)
      : acquired(done.get_future()), thread([&lock, this] {
          lock.Acquire();
          lock.Release();
          // Set after the release, so a ready `acquired` also means that this thread no longer
          // uses the lock.
          done.set_value();
        }) {}
  ~Contender() {
    // A zero wait polls without blocking. One of the two branches has to run, because destroying a
    // std::thread that is still joinable ends the process.
    if (acquired.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  // Members are built in this order: the future is taken from an existing promise, and the thread
  // starts last because its body uses `done`.
  std::promise<void> done;
  std::future<void> acquired;
  std::thread thread;
};

}  // namespace

TEST(Lock, EnterReleasesWhenItsScopeEndsAlsoByAnException) {
  for (const bool byException : {false, true}) {
    SCOPED_TRACE(byException ? "left by an exception" : "left normally");
    RCLock lock;
    // Declared outside the try block so that the contender can still be checked after `enter` has
    // gone, and after `lock` so that it is destroyed first.
    std::unique_ptr<Contender> other;
    try {
      RCEnter enter(&lock);
      other = std::make_unique<Contender>(lock);
      EXPECT_EQ(other->acquired.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout)
          << "the lock is held inside the scope";
      if (byException) throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(other->acquired.wait_for(kPatience), std::future_status::ready);
  }
}

TEST(Lock, ConditionWaitEndsAtItsTimeoutWithoutNotice) {
  RCLock lock;
  RCCondition condition(&lock);
  EXPECT_EQ(condition.GetTimeout(), PR_INTERVAL_NO_TIMEOUT);
  condition.SetTimeout(RCInterval::FromMilliseconds(20));
  EXPECT_EQ(condition.GetTimeout().ToMilliseconds(), 20u);
  auto waited = std::async(std::launch::async, [&] {
    RCEnter enter(&lock);
    return condition.Wait();
  });
  ASSERT_EQ(waited.wait_for(kPatience), std::future_status::ready);
  // A wait that runs out also returns PR_SUCCESS, so the status does not tell a notice from a
  // timeout and callers must check their condition again.
  EXPECT_EQ(waited.get(), PR_SUCCESS);
}

TEST(Lock, NotifyWakesWaitersThatCheckTheirCondition) {
  RCLock lock;
  RCCondition condition(&lock);
  // Bounds each single wait, so the waiter's loop gets back to its deadline check even without a
  // notice.
  condition.SetTimeout(RCInterval::FromSeconds(1));
  bool go = false;
  int awake = 0;
  const auto waiter = [&] {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    RCEnter enter(&lock);
    while (!go && std::chrono::steady_clock::now() < deadline) condition.Wait();
    if (go) ++awake;
    return go;
  };
  std::vector<std::future<bool>> waiters;
  for (int i = 0; i < 3; ++i) waiters.push_back(std::async(std::launch::async, waiter));
  {
    // With `go` set under the lock, a waiter either sees it before it waits or is already waiting
    // when the notice goes out. A waiter that arrives late skips the wait and still counts.
    RCEnter enter(&lock);
    go = true;
    EXPECT_EQ(condition.NotifyAll(), PR_SUCCESS);
  }
  for (auto& w : waiters) EXPECT_TRUE(w.get());
  EXPECT_EQ(awake, 3);

  // A single notice reaches the one waiter.
  go = false;
  auto single = std::async(std::launch::async, waiter);
  {
    RCEnter enter(&lock);
    go = true;
    EXPECT_EQ(condition.Notify(), PR_SUCCESS);
  }
  EXPECT_TRUE(single.get());
}
