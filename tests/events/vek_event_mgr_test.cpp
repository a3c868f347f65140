/*
 * Drives the event manager through its two lists: a posted event starts as pending, and a pass of
 * ProcessEvents moves it to the current list and offers it to the callback once its timer has run
 * out. The callback's answer decides what follows, as true drops the event and false keeps it
 * current for the next pass. The fixture plugs a Recorder into the singleton, and tests compare
 * the codes that Pass returns with the expected sequence. Time advances by the elapsed value
 * handed to a pass, so delays are tested without sleeping. The last two tests post from eight
 * threads while one thread runs the passes.
 */
#include "events/vek_event_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <thread>
#include <vector>

using namespace Vekra;

namespace {

// Records the codes offered to it; answers from `answer` (true when unset).
struct Recorder : CVekEventProcessCallback {
  bool ProcessEvent(std::int32_t code) override {
    // The code is recorded before the answer is worked out, so refused events and None entries
    // appear in the list too.
    offered.push_back(code);
    return answer ? answer(code) : true;
  }
  std::vector<std::int32_t> offered;
  std::function<bool(std::int32_t)> answer;
};

class VekEventMgrTest : public ::testing::Test {
protected:
  void SetUp() override { Mgr().SetEventProcessCallback(&recorder); }
  // Destroying the singleton keeps queued events out of the next test, and it happens while the
  // recorder the manager was given still exists.
  void TearDown() override { CVekEventMgr::DestroyInstance(); }
  static CVekEventMgr& Mgr() { return *CVekEventMgr::GetInstance(); }
  // Posts an untimed event. The lists argument names where a unique code is looked for before it
  // is added, not where the event goes.
  static void Post(std::int32_t code, std::int32_t lists = VEK_LIST_BOTH) { Mgr().PostEvent(code, false, 0, 0, lists); }
  std::vector<std::int32_t> Pass(float elapsed = 0) {
    // Cleared first, so the result holds the codes of this one pass.
    recorder.offered.clear();
    Mgr().ProcessEvents(elapsed);
    return recorder.offered;
  }

  Recorder recorder;
};

using Codes = std::vector<std::int32_t>;

TEST_F(VekEventMgrTest, Uniqueness) {
  Post(CityLoaded);
  Post(CityLoaded);
  EXPECT_EQ(Pass(), Codes{CityLoaded});

  Post(CityLoaded);
  Post(CityLoaded, VEK_LIST_CURRENT);  // the first one is still pending
  EXPECT_EQ(Pass(), (Codes{CityLoaded, CityLoaded}));

  for (int i = 0; i < 3; ++i) Post(TimerInDelayUpdate);  // not unique
  EXPECT_EQ(Pass(), (Codes{TimerInDelayUpdate, TimerInDelayUpdate, TimerInDelayUpdate}));

  recorder.answer = [](std::int32_t) { return false; };
  Post(Vekra::EnterCity);
  Pass();  // now current, kept
  // The first post looks at the pending list alone, misses the current event and is added. The
  // next two find that pending one and are dropped, which leaves one current and one pending: two
  // offers.
  Post(Vekra::EnterCity, VEK_LIST_PENDING);
  Post(Vekra::EnterCity, VEK_LIST_PENDING);
  Post(Vekra::EnterCity, VEK_LIST_BOTH);
  EXPECT_EQ(Pass(), (Codes{Vekra::EnterCity, Vekra::EnterCity}));
}

TEST_F(VekEventMgrTest, DefaultDelayCountsDownInFrameTime) {
  Mgr().PostDefaultEvent(TimerInCityStatsUpdate, VEK_LIST_BOTH);
  float timer = 0, total = 0;
  ASSERT_TRUE(Mgr().FindEvent(TimerInCityStatsUpdate, &timer, &total, VEK_LIST_PENDING));
  EXPECT_EQ(timer, 60.0f);
  EXPECT_EQ(total, 60.0f);
  EXPECT_EQ(Pass(0.5f), Codes{});
  EXPECT_FALSE(Mgr().FindEvent(TimerInCityStatsUpdate, nullptr, nullptr, VEK_LIST_PENDING));
  ASSERT_TRUE(Mgr().FindEvent(TimerInCityStatsUpdate, &timer, &total, VEK_LIST_CURRENT));
  // The pass that promotes the event already counts it down, 60 - 0.5 = 59.5, while the total
  // stays as posted.
  EXPECT_EQ(timer, 59.5f);
  EXPECT_EQ(total, 60.0f);

  // Starts at 1 for the pass above. The pass that fires ends the loop uncounted, hence the + 1
  // below: 120 passes of 0.5 s make 60 s. The limit of 1000 ends the loop if the event never
  // fires.
  int passes = 1;
  while (Pass(0.5f).empty() && passes < 1000) ++passes;
  EXPECT_EQ(passes + 1, 120);  // fired at the pass where 60 s were reached
  EXPECT_FALSE(Mgr().FindEvent(TimerInCityStatsUpdate, nullptr, nullptr, VEK_LIST_BOTH));
}

TEST_F(VekEventMgrTest, TimersMoveOnlyByTheElapsedTimeGiven) {
  Mgr().PostEvent(Vekra::EnterCity, true, 5, 20, VEK_LIST_BOTH);
  Mgr().PostEvent(RefreshFocusQuad, true, 1.5f, 0, VEK_LIST_BOTH);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Pass(0), Codes{});
  float timer = 0, total = 0;
  ASSERT_TRUE(Mgr().FindEvent(Vekra::EnterCity, &timer, &total, VEK_LIST_BOTH));
  EXPECT_EQ(timer, 5.0f);
  EXPECT_EQ(total, 20.0f);
  EXPECT_EQ(Pass(1.5f), Codes{RefreshFocusQuad});  // a timer equal to the elapsed time fires
  // EnterCity goes from 5 to 3.5 in the pass before and to 0.5 here, so the final pass of 1 s is
  // more than enough to fire it.
  EXPECT_EQ(Pass(3), Codes{});
  ASSERT_TRUE(Mgr().FindEvent(Vekra::EnterCity, &timer, &total, VEK_LIST_BOTH));
  EXPECT_EQ(timer, 0.5f);
  EXPECT_EQ(total, 20.0f);
  EXPECT_EQ(Pass(1), Codes{Vekra::EnterCity});
}

TEST_F(VekEventMgrTest, RemovedEventsComeOnceAsNoneWithoutWaiting) {
  Mgr().PostEvent(CityConnectionError, true, 30, 0, VEK_LIST_BOTH);
  Pass(1);
  Post(CityConnectionError, VEK_LIST_PENDING);  // only the current one is timed
  // Removal turns both entries into None instead of taking them out. They are offered at the next
  // pass even with no time elapsed, although the current one still had 29 s to wait.
  Mgr().RemoveEvents(CityConnectionError);
  EXPECT_FALSE(Mgr().FindEvent(CityConnectionError, nullptr, nullptr, VEK_LIST_BOTH));
  EXPECT_EQ(Pass(0), (Codes{None, None}));
  EXPECT_EQ(Pass(0), Codes{});
}

TEST_F(VekEventMgrTest, WithoutACallbackEventsAreDroppedWhenDue) {
  Mgr().SetEventProcessCallback(nullptr);
  Post(CityLoaded);
  Mgr().PostEvent(Vekra::EnterCity, true, 2, 0, VEK_LIST_BOTH);
  // CityLoaded is due at once and dropped; EnterCity has 1 s left and goes in the second pass.
  Mgr().ProcessEvents(1);
  EXPECT_FALSE(Mgr().IsCurrent(CityLoaded));
  EXPECT_TRUE(Mgr().IsCurrent(Vekra::EnterCity));
  Mgr().ProcessEvents(1);
  EXPECT_FALSE(Mgr().IsCurrent(Vekra::EnterCity));
}

TEST_F(VekEventMgrTest, StopLoadingResetsTheQueue) {
  recorder.answer = [](std::int32_t code) { return code != TimerCityRequestResourceSummary; };
  Mgr().PostEvent(TimerCityRequestResourceSummary, true, 30, 0, VEK_LIST_BOTH);
  Pass(0);  // now current, and posted again it is pending too
  Post(TimerCityRequestResourceSummary, VEK_LIST_PENDING);
  Post(GoingToStartInVek);           // persistent
  Post(StopLoading);
  Post(CityLoaded);                  // not kept during a reset
  Post(RequestCityLoad);             // kept
  EXPECT_FALSE(Mgr().FindEvent(TimerCityRequestResourceSummary, nullptr, nullptr, VEK_LIST_PENDING));
  // The two resource summary entries leave a single None. The persistent event posted before the
  // reset survives and keeps its place ahead of StopLoading.
  EXPECT_EQ(Pass(0), (Codes{None, GoingToStartInVek, StopLoading, RequestCityLoad}));
}

TEST_F(VekEventMgrTest, AnUnfinishedStopLoadingHoldsTheQueue) {
  bool resetDone = false;
  recorder.answer = [&](std::int32_t code) { return code != StopLoading || resetDone; };
  Post(StopLoading);
  Mgr().PostEvent(CityConnectionError, true, 1, 0, VEK_LIST_BOTH);
  EXPECT_EQ(Pass(0.5f), Codes{StopLoading});
  float timer = 0;
  // Behind the reset in the same promotion, and not kept during a reset: discarded.
  EXPECT_FALSE(Mgr().FindEvent(CityConnectionError, &timer, nullptr, VEK_LIST_BOTH));

  // While the reset is current, only the codes kept during a reset get in, and nothing behind
  // it fires or counts down.
  Post(CityLoaded);
  Mgr().PostEvent(RequestCityLoad, true, 1, 0, VEK_LIST_BOTH);
  EXPECT_EQ(Pass(0.5f), Codes{StopLoading});
  EXPECT_EQ(Pass(5), Codes{StopLoading});
  ASSERT_TRUE(Mgr().FindEvent(RequestCityLoad, &timer, nullptr, VEK_LIST_CURRENT));
  // Still the full second, although passes worth 5.5 s have run since it was posted.
  EXPECT_EQ(timer, 1.0f);
  EXPECT_FALSE(Mgr().FindEvent(CityLoaded, nullptr, nullptr, VEK_LIST_BOTH));

  // Once StopLoading is accepted, the rest of that same pass goes on: RequestCityLoad drops from 1
  // to 0.5 there and fires in the next pass of 0.5 s.
  resetDone = true;
  EXPECT_EQ(Pass(0.5f), Codes{StopLoading});
  EXPECT_EQ(Pass(0.5f), Codes{RequestCityLoad});
}

TEST_F(VekEventMgrTest, ARefusedEventStaysAndThePassGoesOn) {
  recorder.answer = [](std::int32_t code) { return code != CreateCity; };
  Post(CreateCity);
  Post(Vekra::EnterCity);
  EXPECT_EQ(Pass(), (Codes{CreateCity, Vekra::EnterCity}));
  // EnterCity was accepted and is gone; the refused CreateCity is offered again.
  EXPECT_EQ(Pass(), (Codes{CreateCity}));
  EXPECT_TRUE(Mgr().IsCurrent(CreateCity));
}

TEST_F(VekEventMgrTest, TheCallbackMayPostFindAndRemove) {
  // These calls re-enter the manager from inside its own pass, so the pass must cope with both
  // lists changing. CreateCity is already current and becomes None before its turn comes.
  recorder.answer = [](std::int32_t code) {
    if (code == CityLoaded) {
      Post(Vekra::EnterCity);
      Mgr().RemoveEvents(CreateCity);
      EXPECT_TRUE(Mgr().FindEvent(Vekra::EnterCity, nullptr, nullptr, VEK_LIST_PENDING));
    }
    return true;
  };
  Post(CityLoaded);
  Post(CreateCity);
  EXPECT_EQ(Pass(), (Codes{CityLoaded, None}));  // the new event waits for the next pass
  EXPECT_EQ(Pass(), Codes{Vekra::EnterCity});
}

TEST_F(VekEventMgrTest, ClearCurrentNeutralisesTheCurrentList) {
  recorder.answer = [](std::int32_t) { return false; };
  Post(CityLoaded);
  Pass();
  Post(Vekra::EnterCity);
  Mgr().ClearCurrent();
  // An unset answer accepts everything again. The current CityLoaded comes out as None, while
  // EnterCity, still pending when the list was cleared, is untouched.
  recorder.answer = nullptr;
  EXPECT_EQ(Pass(), (Codes{None, Vekra::EnterCity}));
}

TEST_F(VekEventMgrTest, APassStartedInsideTheCallbackDoesNothing) {
  recorder.answer = [](std::int32_t code) {
    // Had the inner call run a pass of its own, events would be offered twice or out of turn.
    if (code == CityLoaded) Mgr().ProcessEvents(0);
    return true;
  };
  Post(CityLoaded);
  Post(Vekra::EnterCity);
  EXPECT_EQ(Pass(), (Codes{CityLoaded, Vekra::EnterCity}));
}

TEST_F(VekEventMgrTest, CodeTable) {
  EXPECT_STREQ(GetVekEventCodeRow(StopLoading).name, L"StopLoading");
  EXPECT_STREQ(GetVekEventCodeRow(46).name, L"None");
  EXPECT_STREQ(GetVekEventCodeRow(93).name, L"RefreshFocusQuad");
  EXPECT_EQ(GetVekEventCodeRow(TimerInDelayUpdate).defaultDelay, 0.1f);
  EXPECT_EQ(GetVekEventCodeRow(TimerMaxCityInDelayWait).defaultDelay, 600.0f);
  EXPECT_EQ(GetVekEventCodeRow(UpdateMouseIcon).defaultDelay, 0.05f);
  EXPECT_FALSE(GetVekEventCodeRow(UpdateMouseIcon).fourthFlag);
  EXPECT_TRUE(GetVekEventCodeRow(BringWindowToFront).fourthFlag);
  EXPECT_STREQ(GetVekEventCodeRow(94).name, L"");
  // Even a negative code gets a row back, and it counts as not unique.
  EXPECT_FALSE(GetVekEventCodeRow(-1).unique);

  // A default delay of 0 fires at the next pass.
  Mgr().PostDefaultEvent(CityLoaded, VEK_LIST_BOTH);
  EXPECT_EQ(Pass(0), Codes{CityLoaded});
}

// Eight threads post the same unique code at once, round after round: the lock held from the
// uniqueness check to the append lets exactly one in each round.
TEST_F(VekEventMgrTest, EightThreadsPostAUniqueCodeOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  // The extra place is for the test thread. In a round the first meeting releases the posts and
  // the second marks them finished.
  std::barrier sync(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        sync.arrive_and_wait();
        Post(CityLoaded);
        Post(TimerInDelayUpdate);
        sync.arrive_and_wait();
      }
    });
  for (int round = 0; round < kRounds; ++round) {
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    // The workers now wait at the next round's first meeting, so nothing is posted during this
    // pass.
    const Codes offered = Pass();
    // EXPECT lets the loop go on after a failure; returning early would destroy threads not yet
    // joined, which terminates the program.
    EXPECT_EQ(std::count(offered.begin(), offered.end(), CityLoaded), 1) << round;
    EXPECT_EQ(std::count(offered.begin(), offered.end(), TimerInDelayUpdate), kThreads) << round;
  }
  for (auto& thread : threads) thread.join();
}

// Worker threads post, find and remove while the user-interface thread runs passes.
TEST_F(VekEventMgrTest, EightThreadsPostWhileThePassRuns) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 400;
  std::atomic<int> delivered{0};
  recorder.answer = [&](std::int32_t code) {
    if (code == TimerInDelayUpdate) ++delivered;
    return true;
  };
  std::barrier start(kThreads + 1);
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kPerThread; ++i) {
        // Not a unique code, so every post must lead to its own delivery: 8 * 400 = 3200 in the
        // final count.
        Mgr().PostEvent(TimerInDelayUpdate, true, 0.01f, 0, VEK_LIST_BOTH);
        Post(CityLoaded);
        Mgr().RemoveEvents(CityLoaded);
        Mgr().FindEvent(TimerInDelayUpdate, nullptr, nullptr, VEK_LIST_BOTH);
      }
      // Lowered after the thread's last post, so when the loop below sees 0 no further event can
      // arrive.
      --running;
    });
  start.arrive_and_wait();
  while (running > 0) Mgr().ProcessEvents(0.01f);
  for (auto& thread : threads) thread.join();
  // Events posted after the loop's last promotion are still pending. A pass promotes them and
  // takes off 0.01 s, which is their whole delay.
  Mgr().ProcessEvents(0.01f);
  Mgr().ProcessEvents(0.01f);
  EXPECT_EQ(delivered.load(), kThreads * kPerThread);
  EXPECT_FALSE(Mgr().FindEvent(TimerInDelayUpdate, nullptr, nullptr, VEK_LIST_BOTH));
}

}  // namespace
