/*
 * Exercises the per-thread message queue: posted messages and tasks, idle passes, quitting,
 * timers, and calls sent from one thread to another. Single-threaded tests fill a loop and pump it
 * on the test thread, so the order of events is fixed. Tests with a second thread pass its id back
 * through a promise, or use the test thread's own id, and post or send to that id. Where a timer
 * has to fire, a manual clock is injected and moved by hand. Handlers that cannot capture record
 * into file-level globals, which a test resets before it reads them.
 */
#include "platform/thread/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/time.h"

namespace {

// Bounds the waits on another thread, so a wake-up that never comes shows as a failed check
// instead of a hang.
constexpr auto kPatience = std::chrono::seconds(10);

// The number only serves as an identity to compare; no window is created for it.
HWND FakeWindow(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

// Needs no lock, because the tests that install the recorder pump on the test thread.
std::vector<MSG> g_dispatched;
LRESULT RecordDispatch(const MSG& msg) {
  g_dispatched.push_back(msg);
  return 0;
}

// Starts each use with an empty record and takes the recorder out again at the end of the scope,
// so later tests do not dispatch into it.
struct ScopedDispatcher {
  ScopedDispatcher() {
    g_dispatched.clear();
    plat::SetWindowMessageDispatcher(&RecordDispatch);
  }
  ~ScopedDispatcher() { plat::SetWindowMessageDispatcher(nullptr); }
};

std::vector<std::pair<UINT_PTR, DWORD>> g_timerCalls;  // (timer id, thread id)
void RecordTimer(HWND, UINT message, UINT_PTR id, DWORD) {
  EXPECT_EQ(message, WM_TIMER);
  g_timerCalls.emplace_back(id, plat::GetCurrentThreadId());
}

// Atomic because the worker's loop writes it while the test thread polls it.
std::atomic<DWORD> g_timerThread{0};
void NoteTimerThread(HWND, UINT, UINT_PTR, DWORD) { g_timerThread = plat::GetCurrentThreadId(); }

}  // namespace

TEST(MessageLoop, TaskRunsOnlyOnItsThreadAndOnlyWhileItPumps) {
  std::promise<DWORD> ready;
  std::promise<void> go;
  std::promise<void> pumped;
  std::atomic<DWORD> ranOn{0};
  std::atomic<int> runs{0};

  std::thread a([&] {
    plat::MessageLoop loop;
    ready.set_value(loop.ThreadId());
    // The queue exists from here on but is not pumped until told, so the test can post to it and
    // see that nothing runs yet.
    if (go.get_future().wait_for(kPatience) != std::future_status::ready) return;
    loop.PumpPending();
    pumped.set_value();
  });
  auto idFuture = ready.get_future();
  ASSERT_EQ(idFuture.wait_for(kPatience), std::future_status::ready);
  const DWORD idA = idFuture.get();
  ASSERT_NE(idA, plat::GetCurrentThreadId());

  const auto task = [&] {
    ranOn = plat::GetCurrentThreadId();
    ++runs;
  };
  EXPECT_TRUE(plat::PostTask(idA, task));
  // The second post comes from a third thread. Joining it first means both tasks are queued before
  // the pump is allowed, which makes the later count exactly 2.
  std::thread([&] { EXPECT_TRUE(plat::PostTask(idA, task)); }).join();
  EXPECT_EQ(runs, 0) << "posting must not run the task";

  go.set_value();
  auto pumpedFuture = pumped.get_future();
  ASSERT_EQ(pumpedFuture.wait_for(kPatience), std::future_status::ready);
  a.join();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(ranOn, idA);

  // The thread and its queue are gone.
  SetLastError(0);
  EXPECT_FALSE(plat::PostTask(idA, task));
  EXPECT_FALSE(plat::PostThreadMessage(idA, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(MessageLoop, MessagesGoThroughPreTranslateThenToTheirWindow) {
  ScopedDispatcher dispatcher;
  plat::MessageLoop loop;
  std::vector<std::string> seen;
  const auto preTranslate = [&](MSG& msg) {
    seen.push_back("pre " + std::to_string(msg.message));
    return msg.message == WM_USER + 2;  // handled here, never dispatched
  };
  loop.PostMessage(nullptr, WM_USER, 1, 2);
  loop.PostTask([&] { seen.push_back("task"); });
  loop.PostMessage(FakeWindow(0x10), WM_USER + 1, 3, 4);
  loop.PostMessage(FakeWindow(0x10), WM_USER + 2, 5, 6);
  ASSERT_TRUE(loop.PumpPending(preTranslate));

  // WM_USER is 1024, so the three messages appear as 1024, 1025 and 1026. The task keeps its place
  // between them but is not shown to the pre-translate callback.
  const std::vector<std::string> expected{"pre 1024", "task", "pre 1025", "pre 1026"};
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(g_dispatched.size(), 1u);  // the thread message has no window to go to
  EXPECT_EQ(g_dispatched[0].hwnd, FakeWindow(0x10));
  EXPECT_EQ(g_dispatched[0].message, WM_USER + 1);
  EXPECT_EQ(g_dispatched[0].wParam, 3u);
  EXPECT_EQ(g_dispatched[0].lParam, 4);
}

TEST(MessageLoop, PumpPendingLeavesWhatTasksPostForTheNextPump) {
  plat::MessageLoop loop;
  int runs = 0;
  // The task posts itself again each time it runs. A pump that went on until the queue was empty
  // would never return, so the count must grow by exactly one per pump.
  std::function<void()> again = [&] {
    ++runs;
    loop.PostTask(again);
  };
  loop.PostTask(again);
  EXPECT_TRUE(loop.PumpPending());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(loop.PumpPending());
  EXPECT_EQ(runs, 2);
}

TEST(MessageLoop, IdlePassesRunWhileTheQueueIsEmptyAndRestartAfterAMessage) {
  plat::MessageLoop loop;
  std::vector<std::string> events;
  std::thread poster;
  int round = 0;
  // Works as a small state machine over `round`. In round 0 the passes count 0, 1, 2, and the last
  // one posts a task; running it restarts the count at 0. That pass, in round 1, starts the poster
  // and returns false, so the loop sleeps until message 1024 arrives. The count restarts once
  // more, and the pass in round 2 quits with 7.
  const auto onIdle = [&](LONG count) {
    events.push_back("idle " + std::to_string(count));
    if (round == 0 && count == 2) {
      round = 1;
      loop.PostTask([&] { events.push_back("task"); });
      return true;
    }
    if (round == 1) {
      // No more idle work: the loop must sleep until a message comes from elsewhere.
      round = 2;
      poster = std::thread([&loop] {
        // Gives the loop time to fall asleep, so that the post has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.PostMessage(nullptr, WM_USER, 0, 0);
      });
      return false;
    }
    if (round == 2) {
      plat::PostQuitMessage(7);
      return false;
    }
    return true;
  };
  const auto preTranslate = [&](MSG& msg) {
    events.push_back("message " + std::to_string(msg.message));
    return true;
  };
  EXPECT_EQ(loop.Run(onIdle, preTranslate), 7);
  poster.join();
  const std::vector<std::string> expected{"idle 0", "idle 1", "idle 2", "task", "idle 0", "message 1024", "idle 0"};
  EXPECT_EQ(events, expected);
}

TEST(MessageLoop, QuitComesAfterTheMessagesAlreadyPosted) {
  plat::MessageLoop loop;
  std::vector<int> order;
  // The second task is posted after the quit and still runs, so a quit from PostQuitMessage takes
  // effect only when the queued work is done.
  loop.PostTask([&] {
    order.push_back(1);
    plat::PostQuitMessage(3);
    loop.PostTask([&] { order.push_back(2); });
  });
  EXPECT_EQ(loop.Run(), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  // A quit seen by PumpPending stays pending for the loop that owns the thread.
  loop.PostMessage(nullptr, WM_QUIT, 5, 0);
  // Asking twice shows that the first pump did not use up the quit. Run then takes it and returns
  // its wParam, 5.
  EXPECT_FALSE(loop.PumpPending());
  EXPECT_FALSE(loop.PumpPending());
  EXPECT_EQ(loop.Run(), 5);

  // A quit posted as a message ends Run where it stands in the queue.
  loop.PostMessage(nullptr, WM_QUIT, 9, 0);
  loop.PostTask([&] { order.push_back(3); });
  // Run stops at the quit and leaves the task behind it in the queue. The next pump runs that task
  // and returns true, since the quit has been used up.
  EXPECT_EQ(loop.Run(), 9);
  EXPECT_TRUE(loop.PumpPending());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MessageLoop, ThreadTimerFiresByTheInjectedClockOncePerPump) {
  plat::ManualClock clock;
  // Declared before the loop, so the injected clock is in place when the loop is made and is
  // removed only after the loop is gone.
  plat::ScopedClock useClock(clock);
  plat::MessageLoop loop;
  g_timerCalls.clear();

  const UINT_PTR id = plat::SetTimer(nullptr, 0, 100, &RecordTimer);
  ASSERT_NE(id, 0u);
  clock.AdvanceMs(99);
  EXPECT_TRUE(loop.PumpPending());
  EXPECT_TRUE(g_timerCalls.empty());
  clock.AdvanceMs(1);
  EXPECT_TRUE(loop.PumpPending());
  ASSERT_EQ(g_timerCalls.size(), 1u);
  EXPECT_EQ(g_timerCalls[0].first, id);
  EXPECT_EQ(g_timerCalls[0].second, plat::GetCurrentThreadId());

  // Three missed periods make one call, and the next period counts from that call.
  clock.AdvanceMs(350);
  // The timer fired at 100 ms and the clock now stands at 450. The first pump makes one call for
  // the periods missed and the second makes none. The next call is due at 450 + 100 = 550, not at
  // 500, which the step of 100 below reaches.
  EXPECT_TRUE(loop.PumpPending());
  EXPECT_TRUE(loop.PumpPending());
  EXPECT_EQ(g_timerCalls.size(), 2u);
  clock.AdvanceMs(100);
  EXPECT_TRUE(loop.PumpPending());
  EXPECT_EQ(g_timerCalls.size(), 3u);

  // Setting the same id again replaces the timer instead of adding one.
  EXPECT_EQ(plat::SetTimer(nullptr, id, 500, &RecordTimer), id);
  // At 650 ms the old period of 100 would have fired again. The replacement, set at 550 with a
  // period of 500, is not due before 1050.
  clock.AdvanceMs(100);
  EXPECT_TRUE(loop.PumpPending());
  EXPECT_EQ(g_timerCalls.size(), 3u);

  EXPECT_TRUE(plat::KillTimer(nullptr, id));
  EXPECT_FALSE(plat::KillTimer(nullptr, id));
  // Far enough to pass the 500 ms period, so a timer that survived KillTimer would show up as a
  // fourth call.
  clock.AdvanceMs(1000);
  EXPECT_TRUE(loop.PumpPending());
  EXPECT_EQ(g_timerCalls.size(), 3u);
}

TEST(MessageLoop, TimerWithoutProcedureDeliversWmTimer) {
  plat::ManualClock clock;
  plat::ScopedClock useClock(clock);
  ScopedDispatcher dispatcher;
  plat::MessageLoop loop;
  std::vector<UINT_PTR> threadTimers;
  // Takes only timer messages that have no window. Those of the two fake windows return false here
  // and go on to the dispatcher.
  const auto preTranslate = [&](MSG& msg) {
    if (msg.hwnd || msg.message != WM_TIMER) return false;
    threadTimers.push_back(msg.wParam);
    return true;
  };
  const UINT_PTR threadTimer = loop.SetTimer(nullptr, 0, 0, nullptr);  // 0 ms is raised to the minimum
  EXPECT_EQ(loop.SetTimer(FakeWindow(0x20), 7, 30, nullptr), 7u);
  EXPECT_EQ(loop.SetTimer(FakeWindow(0x30), 7, 30, nullptr), 7u);  // another window, another timer
  // The minimum is 10 ms, so at 9 ms a timer asked for with 0 must still be silent.
  clock.AdvanceMs(USER_TIMER_MINIMUM - 1);
  EXPECT_TRUE(loop.PumpPending(preTranslate));
  EXPECT_TRUE(threadTimers.empty());
  // The clock reaches 39 ms, past the 10 ms of the thread timer and the 30 ms of both window
  // timers. The thread timer has missed several periods by then but still delivers one message.
  clock.AdvanceMs(30);
  EXPECT_TRUE(loop.PumpPending(preTranslate));
  EXPECT_EQ(threadTimers, std::vector<UINT_PTR>{threadTimer});
  ASSERT_EQ(g_dispatched.size(), 2u);
  // Both windows use id 7, so this checks what the two messages share and leaves their order open.
  for (const MSG& msg : g_dispatched) {
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
  }
  // A timer is found by window and id together: removing the one of the first window leaves the
  // one of the second in place.
  EXPECT_TRUE(loop.KillTimer(FakeWindow(0x20), 7));
  EXPECT_FALSE(loop.KillTimer(FakeWindow(0x20), 7));
  EXPECT_TRUE(loop.KillTimer(FakeWindow(0x30), 7));
}

TEST(MessageLoop, TimerFiresOnItsOwnThreadWhileThatThreadRuns) {
  plat::ManualClock clock;
  plat::ScopedClock useClock(clock);
  g_timerThread = 0;
  std::promise<DWORD> ready;
  std::promise<int> finished;
  std::thread worker([&] {
    plat::MessageLoop loop;
    // Set before the id is handed over, because the test moves the clock as soon as it has the id.
    // A timer set after that step would start its period too late to fire.
    EXPECT_NE(plat::SetTimer(nullptr, 0, 1000, &NoteTimerThread), 0u);
    ready.set_value(loop.ThreadId());
    finished.set_value(loop.Run());
  });
  auto idFuture = ready.get_future();
  ASSERT_EQ(idFuture.wait_for(kPatience), std::future_status::ready);
  const DWORD workerId = idFuture.get();

  clock.AdvanceMs(1000);  // the sleeping loop notices the injected clock by itself
  // Measured on the real clock, as the injected one stands still unless the test moves it.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (g_timerThread == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(g_timerThread, workerId);

  ASSERT_TRUE(plat::PostThreadMessage(workerId, WM_QUIT, 4, 0));
  auto finishedFuture = finished.get_future();
  ASSERT_EQ(finishedFuture.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(finishedFuture.get(), 4);
  worker.join();
}

TEST(MessageLoop, WaitForWorkReturnsWhenWorkArrivesOrTheTimeRunsOut) {
  plat::MessageLoop loop;
  EXPECT_FALSE(loop.WaitForWork(0));
  EXPECT_FALSE(loop.WaitForWork(10));
  std::thread poster([&] { loop.PostTask([] {}); });
  // The post may come before the wait or during it; both must give true.
  EXPECT_TRUE(loop.WaitForWork(static_cast<DWORD>(std::chrono::milliseconds(kPatience).count())));
  poster.join();
  // Waiting does not take the work out of the queue, so it is still reported until a pump has run
  // it.
  EXPECT_TRUE(loop.WaitForWork(0));
  EXPECT_TRUE(loop.PumpPending());
  EXPECT_FALSE(loop.WaitForWork(0));
}

TEST(MessageLoop, AThreadHasOneQueueAndOnlyItPumpsIt) {
  EXPECT_EQ(plat::MessageLoop::Current(), nullptr);
  EXPECT_EQ(plat::SetTimer(nullptr, 0, 100, &RecordTimer), 0u);  // no queue, no timer
  plat::PostQuitMessage(1);                                     // no queue: nothing to end
  {
    plat::MessageLoop loop;
    EXPECT_EQ(plat::MessageLoop::Current(), &loop);
    EXPECT_EQ(loop.ThreadId(), plat::GetCurrentThreadId());
    // The refused second loop must also leave the first one registered, which the check of
    // Current() after it confirms.
    EXPECT_THROW(plat::MessageLoop second, std::logic_error);
    EXPECT_EQ(plat::MessageLoop::Current(), &loop);
    std::thread([&] {
      EXPECT_THROW(loop.PumpPending(), std::logic_error);
      EXPECT_THROW(loop.SetTimer(nullptr, 0, 10, nullptr), std::logic_error);
    }).join();
  }
  EXPECT_EQ(plat::MessageLoop::Current(), nullptr);
  plat::MessageLoop again;  // a new queue once the old one is gone
  // The result also shows that no earlier quit was carried over into the new queue.
  EXPECT_TRUE(again.PumpPending());
}

TEST(SentCalls, RunInTheTargetsLoopAsSentAndReturnTheirResult) {
  std::promise<DWORD> ready;
  std::thread target([&] {
    plat::MessageLoop loop;
    ready.set_value(loop.ThreadId());
    // Returning false from the idle pass lets the loop sleep, so the send below has to wake it.
    loop.Run([](LONG) { return false; });
  });
  auto idFuture = ready.get_future();
  ASSERT_EQ(idFuture.wait_for(kPatience), std::future_status::ready);
  const DWORD targetId = idFuture.get();

  // The answer packs three facts into one number: the id of the running thread times ten, plus 1
  // if InSendMessage was true in the call, plus 2 if the nested call to its own thread saw it as
  // false. On a thread with id 12 the full answer is 123.
  const auto result = plat::SendToThread(targetId, [&]() -> std::optional<LRESULT> {
    // A call the target makes on its own thread is not another thread's send.
    const auto own = plat::SendToThread(plat::GetCurrentThreadId(), [] { return std::optional<LRESULT>(plat::InSendMessage()); });
    return plat::GetCurrentThreadId() * 10 + (plat::InSendMessage() ? 1 : 0) + (own == 0 ? 2 : 0);
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, static_cast<LRESULT>(targetId) * 10 + 3);
  EXPECT_FALSE(plat::InSendMessage());
  EXPECT_FALSE(plat::ReplyMessage(5));  // not handling a send

  // PostQuitMessage acts on the thread that calls it, so it is posted as a task to run on the
  // target.
  ASSERT_TRUE(plat::PostTask(targetId, [] { plat::PostQuitMessage(0); }));
  target.join();
  SetLastError(0);
  EXPECT_EQ(plat::SendToThread(targetId, [] { return std::optional<LRESULT>(1); }), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(SentCalls, ReplyMessageReleasesTheSenderWhileTheCallGoesOn) {
  std::promise<DWORD> ready;
  std::promise<LRESULT> senderGot;
  std::atomic<bool> finished{false};
  std::thread target([&] {
    plat::MessageLoop loop;
    ready.set_value(loop.ThreadId());
    EXPECT_TRUE(loop.WaitForWork(static_cast<DWORD>(std::chrono::milliseconds(kPatience).count())));
    loop.PumpPending();
  });
  auto idFuture = ready.get_future();
  ASSERT_EQ(idFuture.wait_for(kPatience), std::future_status::ready);
  auto got = senderGot.get_future();
  // The early reply of 7 releases this thread, which then fulfils `senderGot`. The call is still
  // running and waits for exactly that. Its own return value of 99 comes too late and must not
  // replace the 7.
  const auto result = plat::SendToThread(idFuture.get(), [&]() -> std::optional<LRESULT> {
    EXPECT_TRUE(plat::ReplyMessage(7));
    // Only an early answer lets the sender report before this call returns.
    EXPECT_EQ(got.wait_for(kPatience), std::future_status::ready);
    finished = true;
    return 99;
  });
  senderGot.set_value(result.value_or(-1));
  // The call may still be running after the send has returned, and it uses locals of this test.
  // Joining comes before `finished` is read and before those locals go.
  target.join();
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(finished);
}

// A thread waiting for another without pumping runs the calls sent to it meanwhile, wakes when the
// other changes what it waits for and names it, and gives up at the deadline.
TEST(SentCalls, AWaitRunsSentCallsAndEndsWhenWokenOrAtItsDeadline) {
  // Gives this thread a place to receive sent calls without a message loop. It has to exist before
  // the other thread starts and sends.
  plat::EnsureSendQueue();
  const DWORD waiterId = plat::GetCurrentThreadId();
  std::atomic<bool> done{false};
  std::atomic<bool> answered{false};
  std::thread other([&] {
    // As a window shown by another thread asks this one first and waits for the answer.
    answered = plat::SendToThread(waiterId, [] { return std::optional<LRESULT>(5); }) == std::optional<LRESULT>(5);
    done = true;
    // Comes after `done` is set, so the woken waiter finds its condition true when it checks
    // again.
    plat::WakeSentCallWait(waiterId);
  });
  EXPECT_TRUE(plat::WaitHandlingSentCalls([&] { return done.load(); }, std::chrono::steady_clock::now() + kPatience));
  other.join();
  EXPECT_TRUE(answered);

  const auto before = std::chrono::steady_clock::now();
  // The condition never holds, so only the deadline can end this wait, and not before the 20 ms
  // are over.
  EXPECT_FALSE(plat::WaitHandlingSentCalls([] { return false; }, before + std::chrono::milliseconds(20)));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
}
