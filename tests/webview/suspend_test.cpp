// The bridge's timer, the suspension hand-shake over the network lock, and the quit that ends the
// bridge's threads; with the attempt's bound shortened to 300 ms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "webview/bitmap_source_proxy.h"
#include "webview/update_timer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Recorder {
public:
  void Add(const std::string& name) {
    std::scoped_lock lock(m_lock);
    m_fired.push_back(name);
  }
  std::vector<std::string> fired() {
    std::scoped_lock lock(m_lock);
    return m_fired;
  }

private:
  std::mutex m_lock;
  std::vector<std::string> m_fired;
};

class Entry final : public Timeable {
public:
  Entry(Recorder& recorder, std::int32_t delay, const std::string& name, bool* deleted = nullptr)
      : Timeable(delay, name, false), m_recorder(recorder), m_deleted(deleted) {}
  ~Entry() override {
    if (m_deleted) *m_deleted = true;
  }
  void fire() override { m_recorder.Add(name); }

private:
  Recorder& m_recorder;
  bool* m_deleted;
};

template <class F>
bool Eventually(F done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class BridgeThreads : public ::testing::Test {
protected:
  BridgeThreads() { folders.suspendAttemptMs = 300; }
  void TearDown() override { proxy.quit(); }

  ThreadContext context;
  NetworkLock network;
  Context<ThreadContext> folders;
  UpdateTimer timer{context};
  BitmapSourceProxy proxy{context, timer, network, folders};
  Recorder recorder;
};

TEST_F(BridgeThreads, TimerFiresInDueOrderAndNothingWhileHeld) {
  // The later-scheduled entry has the smaller delay but is due 50 ms after the first.
  timer.Schedule(new Entry(recorder, 500, "first"));
  std::this_thread::sleep_for(450ms);
  timer.Schedule(new Entry(recorder, 100, "second"));
  ASSERT_TRUE(Eventually([&] { return recorder.fired().size() == 2; }, 5s));
  EXPECT_EQ(recorder.fired(), (std::vector<std::string>{"first", "second"}));

  timer.SetHold(true);
  timer.Schedule(new Entry(recorder, 0, "held"));
  // Due at once: the timer reaches it and holds it.
  ASSERT_TRUE(Eventually([&] { return timer.heldSteps() >= 1; }, 5s));
  EXPECT_EQ(recorder.fired().size(), 2u);
  timer.SetHold(false);
  EXPECT_TRUE(Eventually([&] { return recorder.fired().size() == 3; }, 3s));
}

TEST_F(BridgeThreads, SuspensionHoldsTheNetworkUntilItEnds) {
  proxy.StartSuspender();
  auto timed = [&](bool& result) {
    const auto start = Clock::now();
    result = proxy.preSuspend(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  };
  bool result = false;
  // Nobody reads the network: held at once (an attempt that waited out its bound answers false).
  (void)timed(result);
  EXPECT_TRUE(result);
  EXPECT_TRUE(context.networkWriteLocked);

  // Again without an end: the suspender blocks on the lock, the attempt ends false after its bound.
  const auto second = timed(result);
  EXPECT_FALSE(result);
  EXPECT_GE(second, 300ms);
  EXPECT_LT(second, 3000ms);
  // While that suspender is still blocked, a further attempt is answered at once, long before
  // its own bound.
  folders.suspendAttemptMs = 60000;
  EXPECT_LT(timed(result), 30000ms);
  EXPECT_FALSE(result);
  folders.suspendAttemptMs = 300;

  // The end releases the lock; the blocked suspender's late lock is released again by itself.
  proxy.EndSuspend();
  EXPECT_FALSE(context.networkWriteLocked);
  EXPECT_TRUE(Eventually([&] { return proxy.preSuspend(0); }, 3s));
  proxy.EndSuspend();

  // A reader keeps the attempt from succeeding; the lock taken after it left is given back.
  network.AcquireRead();
  EXPECT_FALSE(proxy.preSuspend(0));
  network.ReleaseRead();
  EXPECT_TRUE(Eventually([&] { return proxy.preSuspend(0); }, 3s));
  proxy.EndSuspend();
  network.AcquireRead();  // free again
  network.ReleaseRead();
}

// The timer and the waiting thread may both end a timed-out attempt (the timer fires just as the
// wait runs out): the attempt ends once, and the next one still waits for its own answer.
TEST_F(BridgeThreads, AnAttemptEndedTwiceEndsOnce) {
  proxy.StartSuspender();
  folders.suspendAttemptMs = 60000;  // only the ends below finish the first attempt
  network.AcquireRead();             // the suspender blocks on the lock
  std::atomic<bool> done{false};
  bool first = true;
  std::thread ui([&] {
    first = proxy.preSuspend(0);
    done = true;
  });
  while (!done) {
    proxy.fireSuspendTimeoutReached(1);  // the first attempt's number
    proxy.fireSuspendTimeoutReached(1);
  }
  ui.join();
  EXPECT_FALSE(first);
  network.ReleaseRead();  // the blocked suspender takes the lock late and gives it back
  ASSERT_TRUE(Eventually([&] { return proxy.SuspenderIdle() && !context.networkWriteLocked; }, 5s));

  folders.suspendAttemptMs = 300;
  network.AcquireRead();
  const auto start = Clock::now();
  EXPECT_FALSE(proxy.preSuspend(0));
  // A post left from the attempt before would answer at once; the attempt's own end comes near 300 ms
  // (its clock counts whole milliseconds, so a little under by this one).
  EXPECT_GE(Clock::now() - start, 250ms) << "answered by a post left from the attempt before";
  network.ReleaseRead();
  EXPECT_TRUE(Eventually([&] { return proxy.SuspenderIdle(); }, 5s));
}

TEST_F(BridgeThreads, QuitEndsEveryBridgeThreadAndLaterWorkIsRefused) {
  proxy.StartSuspender();
  ASSERT_TRUE(Eventually([&] { return proxy.joinableThreadCount() == 2; }, 2s));
  const auto start = Clock::now();
  proxy.quit();
  EXPECT_FALSE(context.appRunning);
  EXPECT_TRUE(context.ShouldQuit());
  EXPECT_EQ(proxy.joinableThreadCount(), 0u);
  EXPECT_LT(Clock::now() - start, 15s);  // not the 20 s a thread that ignores the quit costs
  EXPECT_TRUE(timer.finished());

  bool deleted = false;
  timer.Schedule(new Entry(recorder, 0, "late", &deleted));
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(proxy.preSuspend(0));
  proxy.quit();  // once only
}

}  // namespace
