/*
 * Tests the event queue and its delivery: posting with a due time, pumping, filtering, cancelling,
 * saving and loading, and the gate that picks the filter mode. Events are handed over as
 * unique_ptr, wait until the clock reaches their due time, and then pass the filter before the
 * listeners are called. Listeners record what they hear in g_heard, and the tests compare that
 * list, order included. A manual clock makes due times exact, and the fixture destroys the manager
 * after every test, so no listener or queued event carries over.
 */
#include "events/hl_events_mgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "events/recorder_mode.h"
#include "events/storage_box.h"
#include "platform/time/time.h"

using namespace Vekra;

namespace {

// What the listeners heard, as (listener, id, marker) rows; the marker is the "N" parameter.
struct Heard {
  int listener;
  std::int32_t id;
  std::int32_t marker;
  // Lets whole lists of rows be compared with EXPECT_EQ.
  bool operator==(const Heard&) const = default;
};
// Needs no lock, because listeners run on the thread that pumps or dispatches.
std::vector<Heard> g_heard;

// Gives -1 for an event without the parameter, which can't be mistaken for the default marker 0.
std::int32_t MarkerOf(const CHLEvent* event) {
  std::int32_t n = -1;
  event->GetParamInt(L"N", &n);
  return n;
}
void ListenerA(CHLEvent* e) { g_heard.push_back({1, e->GetId(), MarkerOf(e)}); }
void ListenerB(CHLEvent* e) { g_heard.push_back({2, e->GetId(), MarkerOf(e)}); }

std::unique_ptr<CHLEvent> Event(std::int32_t id, std::int32_t marker = 0, std::int32_t origin = HLE_ORIGIN_LOCAL) {
  auto event = std::make_unique<CHLEvent>(id);
  event->AddParamInt(L"N", marker);
  event->SetOrigin(origin);
  return event;
}

// Counts its own destruction, to see who deletes an event.
struct CountedEvent : CHLEvent {
  explicit CountedEvent(std::int32_t id, int* deaths) : CHLEvent(id), m_deaths(deaths) {}
  ~CountedEvent() override { ++*m_deaths; }
  // Not owned. The int must outlive the event, so a counted event must not stay queued beyond the
  // test body that holds the int.
  int* m_deaths;
};

class HLEventsMgrTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_heard.clear();
    RecorderMode = 0;
  }
  void TearDown() override {
    // Drops the queue and all listeners; the next GetInstance call makes a fresh manager.
    CHLEventsMgr::DestroyInstance();
    SetHLEventGroupHooks({});
    SetHLEventMainViewStateHook(nullptr);
    RecorderMode = 0;
  }
  CHLEventsMgr& Mgr() { return *CHLEventsMgr::GetInstance(); }

  // Must be declared before useClock, which refers to it: members are built in this order and
  // destroyed in reverse, so the clock is never in use after its end.
  plat::ManualClock clock{1'000'000};
  plat::ScopedClock useClock{clock};
};

TEST_F(HLEventsMgrTest, EqualDueTimesKeepPostingOrder) {
  Mgr().AddListener(ListenerA, 5);
  Mgr().PostEvent(Event(5, 1), 100);
  // An absolute time that equals the relative delay of 100 above, so both forms land on the same
  // due time.
  Mgr().PostEventAt(Event(5, 2), HLEventClockNow() + 100);
  Mgr().PostEvent(Event(5, 3), 50);
  Mgr().PostEventTraced(Event(5, 4), L"Test::Post", __LINE__, 100);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  EXPECT_TRUE(g_heard.empty());
  clock.AdvanceMs(100);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  // Marker 3 is due at 50 and comes first. Markers 1, 2 and 4 are all due at 100 and keep the
  // order they were posted in, whichever of the three calls posted them.
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 5, 3}, {1, 5, 1}, {1, 5, 2}, {1, 5, 4}}));
  EXPECT_EQ(Mgr().QueuedCount(), 0u);
}

void PostFromListener(CHLEvent* e) {
  g_heard.push_back({3, e->GetId(), MarkerOf(e)});
  // The new event is due at once, yet must wait for the next pump; otherwise a listener that keeps
  // posting could hold a single pump forever. The id check stops event 6 from posting another.
  if (e->GetId() == 5) CHLEventsMgr::GetInstance()->PostEvent(Event(6), 0);
}

TEST_F(HLEventsMgrTest, AnEventPostedInsideAListenerWaitsForTheNextPump) {
  // HLE_MAX as a key means every id, so the one registration hears both 5 and 6.
  Mgr().AddListener(PostFromListener, HLE_MAX);
  Mgr().PostEvent(Event(5), 0);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_heard, (std::vector<Heard>{{3, 5, 0}}));
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_heard, (std::vector<Heard>{{3, 5, 0}, {3, 6, 0}}));
}

TEST_F(HLEventsMgrTest, ListenerKeysAreNeverQueued) {
  int deaths = 0;
  // HLE_EXTMAX and HLE_MAX serve as wildcard keys for listeners, so no real event may carry them.
  // Ownership passes in even when the post is refused, hence the two deaths counted below.
  EXPECT_FALSE(Mgr().PostEvent(std::make_unique<CountedEvent>(HLE_EXTMAX, &deaths), 0));
  EXPECT_FALSE(Mgr().PostEvent(std::make_unique<CountedEvent>(HLE_MAX, &deaths), 0));
  EXPECT_FALSE(Mgr().PostEvent(nullptr, 0));
  EXPECT_FALSE(Mgr().PostEventTraced(nullptr, L"Test", 1, 0));
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(Mgr().QueuedCount(), 0u);
  EXPECT_EQ(GetHLEventQueuedCount(HLE_EXTMAX), 0);
}

TEST_F(HLEventsMgrTest, DispatchCallsEachListenerOnceUnlessRegisteredTwiceUnderTheId) {
  Mgr().AddListener(ListenerA, 7);
  Mgr().AddListenerForAll(ListenerA, false);
  Mgr().AddListenerForAll(ListenerB, true);
  auto event = Event(7);
  Mgr().DispatchEvent(event.get());
  // ListenerA is registered under id 7 and under the wildcard but is called once, in its place
  // among the listeners of the id.
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 7, 0}, {2, 7, 0}}));

  g_heard.clear();
  event->SetId(40);  // internal: the external-events wildcard does not hear it
  Mgr().DispatchEvent(event.get());
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 40, 0}}));

  g_heard.clear();
  // Two registrations under the same id do count twice, and both run before the wildcard listener.
  Mgr().AddListener(ListenerB, 40);
  Mgr().AddListener(ListenerB, 40);
  Mgr().DispatchEvent(event.get());
  EXPECT_EQ(g_heard, (std::vector<Heard>{{2, 40, 0}, {2, 40, 0}, {1, 40, 0}}));

  g_heard.clear();
  // Removes every registration under id 40 in one call, not just one of the two.
  Mgr().RemoveListener(ListenerB);
  Mgr().DispatchEvent(event.get());
  Mgr().DispatchEvent(nullptr);
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 40, 0}}));

  int deaths = 0;
  // This variant takes ownership and deletes the event after delivery, whereas DispatchEvent
  // leaves it with the caller.
  Mgr().DispatchEventTraced(std::make_unique<CountedEvent>(3, &deaths), L"Test", 1);
  EXPECT_EQ(deaths, 1);
}

void AddsAndRemovesDuringDispatch(CHLEvent* e) {
  g_heard.push_back({4, e->GetId(), MarkerOf(e)});
  CHLEventsMgr::GetInstance()->AddListener(ListenerA, e->GetId());  // heard in this dispatch
  CHLEventsMgr::GetInstance()->AddListener(ListenerB, HLE_MAX);     // its turn has not come yet
  // Removes the function while it is running, so the dispatch loop must not rely on its list
  // staying the same across a call.
  CHLEventsMgr::GetInstance()->RemoveListener(AddsAndRemovesDuringDispatch);
}

TEST_F(HLEventsMgrTest, ListenersChangedDuringADispatch) {
  Mgr().AddListener(AddsAndRemovesDuringDispatch, 9);
  Mgr().AddListener(AddsAndRemovesDuringDispatch, HLE_EXTMAX);
  auto event = Event(9);
  Mgr().DispatchEvent(event.get());
  // The function runs for id 9 and adds ListenerA there, which is reached next. ListenerB under
  // HLE_MAX follows. The function's own entry under HLE_EXTMAX does not run, since it is gone by
  // then.
  EXPECT_EQ(g_heard, (std::vector<Heard>{{4, 9, 0}, {1, 9, 0}, {2, 9, 0}}));
  g_heard.clear();
  Mgr().DispatchEvent(event.get());
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 9, 0}, {2, 9, 0}}));
}

TEST_F(HLEventsMgrTest, FilterTable) {
  struct Case {
    std::int32_t id;
    std::int32_t origin;
    int mode;
    bool cityView;
    bool dropped;
  } cases[] = {
      // mode 0: only the program's own events
      {HLE_ChangeView, 0, 0, true, false},
      {HLE_ChangeView, 1, 0, true, true},
      {HLE_ChangeView, 2, 0, true, true},
      // mode 1: the leader's events and the local ones allowed while following
      {HLE_ChangeSpeed, 0, 1, true, true},             // no flag A
      {HLE_Int_InModalDialogOn, 0, 1, true, false},    // flag A
      {HLE_ChangeView, 2, 1, true, false},
      {HLE_Int_InModalDialogOn, 1, 1, true, true},
      // mode 2: only replayed events
      {HLE_ChangeView, 0, 2, true, true},
      {HLE_ChangeView, 1, 2, true, false},
      {HLE_ChangeView, 2, 2, true, true},
      // another mode: only the city-view rule
      {HLE_ChangeView, 2, 7, true, false},
      {HLE_UserPosition, 1, 7, false, true},
      // flag B without the city view, in every mode
      {HLE_UserPosition, 0, 0, false, true},
      {HLE_UserPosition, 2, 1, false, true},
      {HLE_UserPosition, 1, 2, false, true},
      {HLE_UserPosition, 0, 0, true, false},
      {HLE_ChangeView, 0, 0, false, false},  // no flag B
  };
  for (const auto& c : cases) {
    // The city-view rule applies on top of the mode: HLE_UserPosition with origin 1 would pass
    // mode 2, but is dropped without the city view. Mode 7 stands for any number outside the three
    // known ones and lets all origins through.
    auto event = Event(c.id, 0, c.origin);
    EXPECT_EQ(CHLEventsMgr::IsFilteredOut(event.get(), c.mode, c.cityView), c.dropped)
        << "id " << c.id << " origin " << c.origin << " mode " << c.mode << " city " << c.cityView;
  }
}

TEST_F(HLEventsMgrTest, DroppedEventsAreGoneAndUncounted) {
  Mgr().AddListenerForAll(ListenerA, false);
  Mgr().PostEvent(Event(HLE_UserPosition), 0);
  EXPECT_EQ(GetHLEventQueuedCount(HLE_UserPosition), 1);
  // The event is due but filtered out. It is deleted rather than kept until the city view returns,
  // and its count goes down as if it had been delivered.
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, false);
  EXPECT_TRUE(g_heard.empty());
  EXPECT_EQ(GetHLEventQueuedCount(HLE_UserPosition), 0);
  EXPECT_EQ(Mgr().QueuedCount(), 0u);
}

std::int32_t g_countSeen = -1;
void NotesQueuedCount(CHLEvent* e) { g_countSeen = GetHLEventQueuedCount(e->GetId()); }

TEST_F(HLEventsMgrTest, AListenerSeesItsOwnEventCounted) {
  Mgr().AddListener(NotesQueuedCount, 62);
  Mgr().PostEvent(Event(62), 0);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  // The count falls only after the listeners have run, so a listener that asks whether its own
  // type is queued must allow for the event in hand.
  EXPECT_EQ(g_countSeen, 1);
  EXPECT_EQ(GetHLEventQueuedCount(62), 0);
}

TEST_F(HLEventsMgrTest, Cancelling) {
  int deaths = 0;
  Mgr().PostEvent(std::make_unique<CountedEvent>(62, &deaths), 0);
  // Not due for another 500 ms; cancelling ignores the due time and takes both.
  Mgr().PostEvent(std::make_unique<CountedEvent>(62, &deaths), 500);
  Mgr().PostEvent(Event(24), 0);
  EXPECT_EQ(GetHLEventQueuedCount(62), 2);
  EXPECT_TRUE(Mgr().CancelEvents(62));
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(GetHLEventQueuedCount(62), 0);
  // The result says whether anything was removed, so a second call gives false.
  EXPECT_FALSE(Mgr().CancelEvents(62));
  EXPECT_EQ(Mgr().QueuedCount(), 1u);

  Mgr().PostEvent(Event(1, 0, HLE_ORIGIN_RECORDER), 0);
  Mgr().PostEvent(Event(2, 0, HLE_ORIGIN_RECORDER), 0);
  EXPECT_TRUE(Mgr().CancelEventsOfOrigin(HLE_ORIGIN_RECORDER));
  EXPECT_FALSE(Mgr().CancelEventsOfOrigin(HLE_ORIGIN_RECORDER));
  EXPECT_EQ(Mgr().QueuedCount(), 1u);

  // Has to lower the per-type counts along with the queue, or id 24 would look queued from then
  // on.
  Mgr().ClearQueue();
  EXPECT_EQ(Mgr().QueuedCount(), 0u);
  EXPECT_EQ(GetHLEventQueuedCount(24), 0);
}

TEST_F(HLEventsMgrTest, DeliveringOneIdLeavesTheOthersAsTheyWere) {
  Mgr().AddListenerForAll(ListenerA, false);
  Mgr().PostEvent(Event(24, 1), 0);
  Mgr().PostEvent(Event(62, 2), 0);
  Mgr().PostEvent(Event(24, 3), 50);
  Mgr().PostEvent(Event(62, 4), 50);  // not due yet
  // Delivers only the due event of id 62. Marker 4 has the right id but is due at 50, and the
  // events of id 24 are passed over without being lost or moved.
  Mgr().ProcessDueEventsOfId(HLE_FILTER_NORMAL, true, 62);
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 62, 2}}));

  CVekIOStorageBox box;
  // Serializing shows the remaining queue without delivering it: a count, then an offset from now
  // and a box for each event.
  ASSERT_TRUE(Mgr().Serialize(&box));
  std::int32_t count = 0;
  std::int64_t first = -1, second = -1, third = -1;
  box.ReadInt(&count);
  std::unique_ptr<CVekIOStorageBox> unused;
  box.ReadInt64(&first);
  // The event itself doesn't matter here, but it must be read to get to the next offset.
  box.ReadBox(&unused);
  box.ReadInt64(&second);
  box.ReadBox(&unused);
  box.ReadInt64(&third);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 50);
  EXPECT_EQ(third, 50);

  g_heard.clear();
  clock.AdvanceMs(50);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  // Marker 1 was due at 0. Markers 3 and 4 share 50 and come in posting order, so the selective
  // delivery did not disturb the order.
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 24, 1}, {1, 24, 3}, {1, 62, 4}}));
}

TEST_F(HLEventsMgrTest, SerializedQueueKeepsItsSpacingWhenLoaded) {
  Mgr().PostEvent(Event(1, 1), 0);
  Mgr().PostEvent(Event(2, 2), 100);
  Mgr().PostEvent(Event(3, 3), 250);
  CVekIOStorageBox box;
  ASSERT_TRUE(Mgr().Serialize(&box));

  // Offsets count from the moment of loading, not of saving. The three events are due 0, 100 and
  // 250 ms after Load, and the 5000 ms between don't make them overdue.
  clock.AdvanceMs(5000);
  ASSERT_TRUE(Mgr().Load(&box));  // replaces what was queued
  EXPECT_EQ(Mgr().QueuedCount(), 3u);
  Mgr().AddListenerForAll(ListenerA, false);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 1, 1}}));
  // One millisecond short of the second event; the next step reaches 100 exactly, and 150 more
  // reach 250.
  clock.AdvanceMs(99);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_heard.size(), 1u);
  clock.AdvanceMs(1);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  clock.AdvanceMs(150);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 1, 1}, {1, 2, 2}, {1, 3, 3}}));
}

TEST_F(HLEventsMgrTest, LoadOfADamagedQueue) {
  CVekIOStorageBox box;
  box.AppendInt(3);
  box.AppendInt64(0);
  auto good = box.NewBox();
  Event(5, 1)->Serialize(good.get());
  box.AppendBox(std::move(good));
  box.AppendInt64(10);
  box.AppendInt(99);  // not a box: the entry is lost
  box.AppendInt64(20);
  auto bad = box.NewBox();
  bad->AppendInt(500);  // an id outside the table: not an event
  box.AppendBox(std::move(bad));
  // One damaged entry makes the result false, but the good one is queued all the same, so false
  // does not mean that nothing was loaded.
  EXPECT_FALSE(Mgr().Load(&box));
  EXPECT_EQ(Mgr().QueuedCount(), 1u);

  CVekIOStorageBox empty;
  // A missing count is an error, while an explicit count of 0 is a valid empty queue that replaces
  // the earlier entry.
  EXPECT_FALSE(Mgr().Load(&empty));
  CVekIOStorageBox zero;
  zero.AppendInt(0);
  EXPECT_TRUE(Mgr().Load(&zero));
  EXPECT_EQ(Mgr().QueuedCount(), 0u);
}

TEST_F(HLEventsMgrTest, LoadedOffsetsOutsideTheirRangeTakeTheNearerEnd) {
  CVekIOStorageBox box;
  // Offsets are limited to 0 through kMaxLoadedOffsetMs. INT64_MIN and -5 become 0; INT64_MAX and
  // the value one above the limit become the limit. Adding INT64_MAX to the current time unchecked
  // would overflow.
  const std::int64_t offsets[] = {INT64_MAX, INT64_MIN, -5, CHLEventsMgr::kMaxLoadedOffsetMs + 1};
  box.AppendInt(4);
  std::int32_t marker = 0;
  for (std::int64_t offset : offsets) {
    box.AppendInt64(offset);
    auto entry = box.NewBox();
    Event(5, ++marker)->Serialize(entry.get());
    box.AppendBox(std::move(entry));
  }
  ASSERT_TRUE(Mgr().Load(&box));
  Mgr().AddListenerForAll(ListenerA, false);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  // Markers 2 and 3 were raised to 0 and are due at once, in the order they were stored.
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 5, 2}, {1, 5, 3}}));
  // Stops one millisecond before the limit, so nothing new may arrive; the next step delivers
  // markers 1 and 4 together.
  clock.AdvanceMs(CHLEventsMgr::kMaxLoadedOffsetMs - 1);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_heard.size(), 2u);
  clock.AdvanceMs(1);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_heard, (std::vector<Heard>{{1, 5, 2}, {1, 5, 3}, {1, 5, 1}, {1, 5, 4}}));
}

// The hooks below capture nothing and read these globals, so a test can change the state between
// pumps without installing them again.
int g_frameSteps = 0;
bool g_following = false;
bool g_catchingUp = false;
int g_viewState = 0;

void NestedPump(CHLEvent* e) {
  g_heard.push_back({5, e->GetId(), MarkerOf(e)});
  CHLEventMsgFlow::GetInstance()->PumpEvents();  // a modal loop's timer, say: skipped
}

TEST_F(HLEventsMgrTest, TheGateChoosesModeAndCityViewFromTheHooks) {
  g_frameSteps = 0;
  g_following = g_catchingUp = false;
  g_viewState = 0;
  Mgr().AddListenerForAll(ListenerA, false);
  // Posts one event, pumps through the gate and tells whether it was heard. A filtered event is
  // deleted by the pump, so it can't turn up in a later call.
  auto pumpWith = [&](std::int32_t id, std::int32_t origin) {
    g_heard.clear();
    Mgr().PostEvent(Event(id, 0, origin), 0);
    CHLEventMsgFlow::GetInstance()->PumpEvents();
    return !g_heard.empty();
  };

  // Unset hooks: normal mode, city view not shown.
  EXPECT_TRUE(pumpWith(HLE_ChangeView, HLE_ORIGIN_LOCAL));
  EXPECT_FALSE(pumpWith(HLE_UserPosition, HLE_ORIGIN_LOCAL));

  SetHLEventMainViewStateHook([] { return g_viewState; });
  HLEventGroupHooks hooks;
  hooks.isFollowerMode = [] { return g_following; };
  hooks.isCatchupMode = [] { return g_catchingUp; };
  hooks.doFrameStep = [] { ++g_frameSteps; };
  SetHLEventGroupHooks(hooks);

  g_viewState = kMainViewStateCity;
  EXPECT_TRUE(pumpWith(HLE_UserPosition, HLE_ORIGIN_LOCAL));
  // This recorder mode makes the gate choose the replay filter: local events are dropped and
  // recorded ones pass.
  RecorderMode = 6;
  EXPECT_FALSE(pumpWith(HLE_ChangeView, HLE_ORIGIN_LOCAL));
  EXPECT_TRUE(pumpWith(HLE_ChangeView, HLE_ORIGIN_RECORDER));
  g_catchingUp = true;  // following wins over the replay
  EXPECT_TRUE(pumpWith(HLE_ChangeView, HLE_ORIGIN_GROUP));
  EXPECT_FALSE(pumpWith(HLE_ChangeSpeed, HLE_ORIGIN_LOCAL));
  g_catchingUp = false;
  g_following = true;
  EXPECT_TRUE(pumpWith(HLE_Int_InModalDialogOn, HLE_ORIGIN_LOCAL));
  // Six pumps ran since the hooks were set; the two before that had no frame-step hook to call.
  EXPECT_EQ(g_frameSteps, 6);

  Mgr().AddListener(NestedPump, 5);
  g_following = false;
  RecorderMode = 0;
  g_heard.clear();
  Mgr().PostEvent(Event(5, 1), 0);
  Mgr().PostEvent(Event(6, 2), 0);
  CHLEventMsgFlow::GetInstance()->PumpEvents();
  // Had the inner pump run, event 6 would appear before ListenerA hears event 5. Instead the outer
  // pump finishes event 5 and then delivers 6.
  EXPECT_EQ(g_heard, (std::vector<Heard>{{5, 5, 1}, {1, 5, 1}, {1, 6, 2}}));
  // One more than before: the skipped inner pump makes no frame step either.
  EXPECT_EQ(g_frameSteps, 7);
}

void Ignore(CHLEvent*) {}
std::atomic<int> g_delivered{0};
void CountDelivery(CHLEvent*) { ++g_delivered; }

// Worker threads post while the user-interface thread pumps; no event or count may be lost.
TEST_F(HLEventsMgrTest, EightThreadsPostWhileThePumpRuns) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  Mgr().AddListener(Ignore, 62);
  g_delivered = 0;
  Mgr().AddListener(CountDelivery, 61);
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);  // the manager exists before the threads start

  // Counts the eight workers and this thread, so posting and pumping start together and really
  // overlap.
  std::barrier start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kPerThread; ++i) {
        // Odd steps post id 61 and even steps id 62, 250 of each per thread.
        CHLEventsMgr::GetInstance()->PostEvent(Event(i % 2 ? 61 : 62, t), 0);
        // Cancels only 62, so its deliveries vary from run to run, while those of 61 stay exact.
        if (i % 50 == 0) CHLEventsMgr::GetInstance()->CancelEvents(62);
      }
    });
  start.arrive_and_wait();
  for (int pass = 0; pass < 200; ++pass) Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);
  for (auto& thread : threads) thread.join();
  // Runs after all workers have ended. The clock stands still and the delays are 0, so this one
  // pass collects whatever is left.
  Mgr().ProcessDueEvents(HLE_FILTER_NORMAL, true);

  // 8 * 500 / 2 = 2000 events of id 61, none lost and none delivered twice.
  EXPECT_EQ(g_delivered.load(), kThreads * kPerThread / 2);
  EXPECT_EQ(Mgr().QueuedCount(), 0u);
  EXPECT_EQ(GetHLEventQueuedCount(61), 0);
  EXPECT_EQ(GetHLEventQueuedCount(62), 0);
}

}  // namespace
