// Renderer slots: free-slot search, the dispatcher's submit and retry, renderer slot states and
// the image listener against the process-wide page records.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "city/page_pool.h"
#include "city/page_slots.h"
#include "city/skin_table.h"
#include "platform/time/time.h"
#include "tests/support/test_support.h"

namespace {

// Sleeps return at once; each is recorded.
class LockedRecordingClock final : public plat::Clock {
public:
  // Time stands still here, even across a Sleep; waits can be judged by the recorded sleeps but
  // not by elapsed time.
  std::uint64_t MonotonicNanos() override { return 0; }
  std::int64_t WallNanos() override { return 0; }
  std::uint64_t ProcessStartNanos() override { return 0; }
  void Sleep(DWORD ms) override {
    // The dispatcher's thread sleeps on this clock while the test thread reads the list, so both
    // go through the lock, and Sleeps() hands out a copy.
    std::lock_guard<std::mutex> hold(lock);
    sleeps.push_back(ms);
  }
  std::vector<DWORD> Sleeps() {
    std::lock_guard<std::mutex> hold(lock);
    return sleeps;
  }
  std::mutex lock;
  std::vector<DWORD> sleeps;
};

// These tests use the process-wide pool, because the slot table and its listener work on that one.
// Whatever touches it while the dispatcher may run takes ItemLock().
class PageSlotsTest : public ::testing::Test {
protected:
  void SetUp() override {
    CSingleLock lock(&ItemLock(), TRUE);
    Pool().Clear();
    Pool().pendingWakes = 0;
  }
  void TearDown() override {
    CSingleLock lock(&ItemLock(), TRUE);
    // The pool outlives the fixture, whose skins array its records point into, so the records have
    // to go before the fixture does.
    Pool().Clear();
  }
  static CGenerateQuadPool& Pool() { return *CGenerateQuadPool::GetInstance(); }

  // Resets the record and its skin for one id: skin ids are 200 + id, and id must be below 16, the
  // size of skins. The array never moves, so the table may keep the address.
  CSkinInfo& Skin(int id, int state) {
    CSingleLock lock(&ItemLock(), TRUE);
    CSkinInfo& skin = skins[id];
    skin.skinId = 200 + id;
    skin.jobId = id;
    skin.width = 64;
    skin.height = 32;
    CGenerateQuadSlot& item = Pool().Insert(id);
    item.item = &skin;
    item.state = state;
    return skin;
  }
  int State(int id) {
    CSingleLock lock(&ItemLock(), TRUE);
    return Pool().GetItemState(id);
  }
  std::vector<BYTE> Block(CSkinInfo& skin, std::uint32_t length = kPageFileBytes) {
    CGenerateQuadSlot scratch;
    scratch.item = &skin;
    WriteBitmapHeader(&scratch);
    std::vector<BYTE> block(scratch.buffer.get(), scratch.buffer.get() + kPageBufferBytes);
    std::memcpy(block.data() + kPageLengthOffset, &length, 4);
    return block;
  }

  CSkinInfo skins[16];
};

TEST_F(PageSlotsTest, FreeSlotsFollowTheCountAndGeneration) {
  // A count of 0 is raised to 1, so a table has at least one slot.
  EXPECT_EQ(CPageSlotTable(0).count(), 1);
  CPageSlotTable table(3);
  int index = -1;
  EXPECT_FALSE(table.FindFreeSlot(index));  // generation not enabled yet
  EXPECT_FALSE(table.IsAnySlotFree());
  table.RendererAvailabilityChanged(true);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(table.FindFreeSlot(index));
    EXPECT_EQ(index, i);
    // No dispatcher runs here; the assignment alone makes the slot count as taken, so the next
    // search returns the following index.
    table.AssignRendererSlot(index, &Skin(i + 1, 0), 7);
    EXPECT_EQ(skins[i + 1].slotIndex, i);
    EXPECT_EQ(skins[i + 1].loadSequence, i + 1);
    EXPECT_EQ(skins[i + 1].flags & (kSkinFlagInSlot | kSkinFlagExcluded), kSkinFlagInSlot | kSkinFlagExcluded);
  }
  EXPECT_FALSE(table.FindFreeSlot(index));
  EXPECT_EQ(table.slot(2).mode, 1);
  EXPECT_EQ(table.slot(2).requestValue, 7);

  table.ResetSlots();
  ASSERT_TRUE(table.FindFreeSlot(index));
  for (int id = 1; id <= 8; ++id) Skin(id, 9);  // eight images wait to be stored
  // All three slots are empty after the reset, yet none is offered: the eight waiting images hold
  // back new pages.
  EXPECT_FALSE(table.FindFreeSlot(index));
}

TEST_F(PageSlotsTest, RendererSlotStates) {
  CPageSlotTable table(2);
  table.RendererAvailabilityChanged(true);
  CSkinInfo& skin = Skin(1, 0);
  table.AssignRendererSlot(0, &skin, 0);
  // State 1 means that the renderer has the slot, which is also flagged on the skin. State 2 then
  // raises send.
  table.SlotStateChanged(0, 1);
  EXPECT_EQ(table.slot(0).rendererBusy, 1);
  EXPECT_TRUE(skin.flags & kSkinFlagRendererHeld);
  table.SlotStateChanged(0, 2);
  EXPECT_EQ(table.slot(0).send, 1);
  table.SlotStateChanged(1, 1);  // a free slot the renderer took
  EXPECT_EQ(table.slot(1).send, 0);
  table.stopping() = true;
  table.SlotStateChanged(1, 3);
  // During a stop, state 3 clears the busy mark but defers the release. Outside a stop the same
  // state raises send at once, as the test on stopping shows.
  EXPECT_EQ(table.slot(1).deferredRelease, 1);
  EXPECT_EQ(table.slot(1).rendererBusy, 0);
  table.SlotStateChanged(9, 1);  // beyond the table: ignored
}

TEST_F(PageSlotsTest, DispatcherSubmitsAndRetriesRefusedRequests) {
  LockedRecordingClock clock;
  plat::ScopedClock use(clock);
  // Atomic because the submit callback runs on the dispatcher's thread while the test thread reads
  // the values.
  std::atomic<int> calls{0};
  std::atomic<int> lastTimeout{0};
  CPageSlotTable table(2, [&](CSkinInfo&, int slotIndex, int timeoutMs, BYTE) {
    lastTimeout = timeoutMs;
    // The increment comes first, so every call is counted. The first returns false, and the second
    // succeeds for slot 1.
    return ++calls > 1 && slotIndex == 1;
  });
  table.RendererAvailabilityChanged(true);
  table.StartDispatcher();
  table.AssignRendererSlot(1, &Skin(1, 0), 3);
  // Assigning sets mode to 1, and it falls back to 0 once the submit has been accepted, which
  // makes it the signal that the retry is over.
  ASSERT_TRUE(vektest::WaitUntil([&] { return table.slot(1).mode == 0; }));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(lastTimeout, 45000);
  EXPECT_EQ(clock.Sleeps(), std::vector<DWORD>{1000});
  EXPECT_EQ(table.slot(1).inGeneration, 0);
  table.StopDispatcher();
  EXPECT_TRUE(table.dispatcherExited());
}

TEST_F(PageSlotsTest, DispatcherSubmitsBelowNormalPriority) {
  // getpriority may validly return -1, so an error shows only in errno, which has to be cleared
  // beforehand.
  errno = 0;
  const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  ASSERT_EQ(errno, 0);
  // Outside the nice range of -20 to 19, so it cannot be mistaken for a real result while waiting.
  std::atomic<int> nice{-100};
  CPageSlotTable table(1, [&](CSkinInfo&, int, int, BYTE) {
    // On Linux a thread id passed here gives the nice value of that one thread, so the dispatcher
    // can differ from the rest of the process.
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return true;
  });
  table.RendererAvailabilityChanged(true);
  table.StartDispatcher();
  table.AssignRendererSlot(0, &Skin(1, 0), 0);
  ASSERT_TRUE(vektest::WaitUntil([&] { return nice != -100; }));
  // Five steps below the process's own priority, capped at 19, the highest nice value there is.
  EXPECT_EQ(nice, std::min(processNice + 5, 19));
  table.StopDispatcher();
}

TEST_F(PageSlotsTest, StoppingEmptiesTheSlotsAndMarksTheItemsInWorkAndGenerationResubmitsHeldPages) {
  LockedRecordingClock clock;
  plat::ScopedClock use(clock);
  std::atomic<int> calls{0};
  std::atomic<int> lastSkinId{0};
  CPageSlotTable table(3, [&](CSkinInfo& skin, int, int, BYTE) {
    lastSkinId = skin.skinId;
    ++calls;
    return true;
  });
  table.RendererAvailabilityChanged(true);
  table.StartDispatcher();
  table.AssignRendererSlot(0, &Skin(1, 0), 0);
  table.AssignRendererSlot(1, &Skin(2, 8), 0);
  // Both submits must be over before the call count is read and generation starts again; otherwise
  // the later count of 4 could not be told from late first submits.
  ASSERT_TRUE(vektest::WaitUntil([&] { return table.slot(0).mode == 0 && table.slot(1).mode == 0; }));
  ASSERT_EQ(calls, 2);

  // Generation starts again: the two held pages are submitted once more, the empty slot is not.
  table.StartGenerationWait();
  ASSERT_TRUE(vektest::WaitUntil([&] { return calls == 4; }));
  ASSERT_TRUE(vektest::WaitUntil([&] { return table.slot(0).mode == 0 && table.slot(1).mode == 0; }));
  EXPECT_EQ(table.slot(2).mode, 0);
  EXPECT_EQ(table.slot(2).inGeneration, 0);

  Skin(3, 9);  // past the states in work
  skins[3].skinId = 203;
  table.StopLoading();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(table.slot(i).skin, nullptr) << i;
    EXPECT_EQ(table.slot(i).send, 0) << i;
  }
  int index = -1;
  EXPECT_FALSE(table.FindFreeSlot(index)) << "nothing is free until the table is reset";
  // Skins 1 and 2 sat in slots when loading stopped; both are marked and reported as failed. Skin
  // 3, in state 9, is neither.
  EXPECT_TRUE(skins[1].flags & kSkinFlagMarked);
  EXPECT_TRUE(skins[2].flags & kSkinFlagMarked);
  EXPECT_FALSE(skins[3].flags & kSkinFlagMarked);
  const std::set<int> failed = Pool().FailedQuads();
  EXPECT_EQ(failed.count(201) + failed.count(202), 2u);
  EXPECT_EQ(failed.count(203), 0u);
  // Generation starting again ends the stop: nothing is held, so nothing is submitted, and the
  // slots are free; one the renderer gives back is free at once.
  table.SlotStateChanged(2, 1);
  table.StartGenerationWait();
  EXPECT_FALSE(table.stopping());
  ASSERT_TRUE(table.FindFreeSlot(index));
  EXPECT_EQ(index, 0);
  // A new page makes the dispatcher go over the slots in order: once every slot is settled, that
  // page alone was sent, none held before the stop.
  table.AssignRendererSlot(0, &Skin(4, 0), 0);
  ASSERT_TRUE(vektest::WaitUntil([&] {
    for (int i = 0; i < 3; ++i)
      if (table.slot(i).mode != 0 || table.slot(i).inGeneration != 0) return false;
    return true;
  }));
  // Four submits came before the stop and one after it. Had a page held earlier been sent again,
  // the count would be higher.
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(lastSkinId, 204);
  EXPECT_EQ(table.slot(2).send, 0) << "the renderer holds it";
  table.SlotStateChanged(2, 3);
  EXPECT_EQ(table.slot(2).send, 1);
  EXPECT_EQ(table.slot(2).deferredRelease, 0);
  table.StopDispatcher();
}

TEST_F(PageSlotsTest, ImagesAreTakenOverOnlyForWaitingSkins) {
  LockedRecordingClock clock;
  plat::ScopedClock use(clock);
  CPageSlotTable table(2);
  table.RendererAvailabilityChanged(true);

  CSkinInfo& good = Skin(1, 0);
  table.AssignRendererSlot(0, &good, 0);
  std::vector<BYTE> block = Block(good);
  block[kPageHeaderBytes] = 0x77;
  table.OnImageUpdate(&good, {{0, 0, 0, 0}, block.data(), block.size(), 1});
  // An image with status 1 takes the record from state 0 to 6, and exactly the build worker is
  // woken, since its texture has to be made next.
  EXPECT_EQ(State(1), 6);
  EXPECT_EQ(Pool().pendingWakes.load(), WakeBit(kJobBuild));
  EXPECT_TRUE(table.imageApplied());
  EXPECT_EQ(Pool().Find(1)->buffer[kPageHeaderBytes], 0x77);

  CSkinInfo& failed = Skin(2, 0);
  table.AssignRendererSlot(1, &failed, 0);
  std::vector<BYTE> failedBlock = Block(failed);
  table.OnImageUpdate(&failed, {{0, 0, 0, 0}, failedBlock.data(), failedBlock.size(), 2});
  // Status 2 reports a failed image: the record is back in state 0 and the skin is listed as
  // failed, even though the block itself is well formed.
  EXPECT_EQ(State(2), 0);
  EXPECT_EQ(Pool().FailedQuads().count(202), 1u);

  std::vector<BYTE> tooLong = Block(failed, kPageBufferBytes + 1);
  // The declared length is one byte more than the buffer holds. The image is refused, and
  // updateCount, which counts the images taken over, stays 0.
  table.OnImageUpdate(&failed, {{0, 0, 0, 0}, tooLong.data(), tooLong.size(), 1});
  EXPECT_EQ(State(2), 0);
  EXPECT_EQ(failed.updateCount, 0);

  // Withdrawn slot: dropped.
  table.SlotStateChanged(1, 2);
  table.OnImageUpdate(&failed, {{0, 0, 0, 0}, failedBlock.data(), failedBlock.size(), 1});
  EXPECT_EQ(State(2), 0);
  EXPECT_EQ(failed.updateCount, 0);

  // An item a worker keeps loading loses the image after 50 polls.
  CSkinInfo& loading = Skin(3, 2);
  table.AssignRendererSlot(1, &loading, 0);
  std::vector<BYTE> loadingBlock = Block(loading);
  // Cleared without the lock, which is fine here because no dispatcher was started and this thread
  // alone uses the clock.
  clock.sleeps.clear();
  table.OnImageUpdate(&loading, {{0, 0, 0, 0}, loadingBlock.data(), loadingBlock.size(), 1});
  EXPECT_EQ(State(3), 2);
  EXPECT_EQ(clock.Sleeps(), std::vector<DWORD>(50, 100));
  EXPECT_EQ(loading.updateCount, 0);
}

}  // namespace

namespace {

// The hooks are lambdas without captures, so what they read and write lives in globals. They are
// atomic because hooks can be called from other threads than the test's.
std::atomic<int> g_focusSkin{0};
std::atomic<bool> g_inGroup{false};
std::atomic<int> g_deliveries{0};
std::atomic<int> g_deliveredId{0};

class PageSlotHooksTest : public PageSlotsTest {
protected:
  void SetUp() override {
    PageSlotsTest::SetUp();
    g_focusSkin = 0;
    g_inGroup = false;
    g_deliveries = 0;
    g_deliveredId = 0;
    SetPageSlotHooks({[] { return g_inGroup.load(); },
                      [](std::int32_t id) {
                        // The id is stored before the count goes up, so whoever sees the new count
                        // also sees the id that belongs to it.
                        g_deliveredId = id;
                        ++g_deliveries;
                      },
                      [] { return g_focusSkin.load(); }});
  }
  void TearDown() override {
    // The hooks are process-wide too; empty ones go in so that later tests do not reach these
    // globals.
    SetPageSlotHooks({});
    PageSlotsTest::TearDown();
  }
};

TEST_F(PageSlotHooksTest, AssigningRaisesTheSlotAndFocusFlags) {
  LockedRecordingClock clock;
  plat::ScopedClock use(clock);
  CPageSlotTable table(2);
  g_focusSkin = 202;
  table.AssignRendererSlot(0, &Skin(1, 0), 0);
  EXPECT_TRUE(table.slotAssigned());
  EXPECT_FALSE(table.focusedQuadLoading());  // skin 201 is not in focus
  table.extraDelay() = 1;
  table.AssignRendererSlot(1, &Skin(2, 0), 0);
  EXPECT_TRUE(table.focusedQuadLoading());
  EXPECT_EQ(table.extraDelay(), 0);
  // The extra delay costs a single pause of 200 ms and is used up by it, as it reads 0 afterwards.
  EXPECT_EQ(clock.Sleeps(), std::vector<DWORD>{200});
  for (LONGLONG ticks : table.assignStepTimes()) EXPECT_GE(ticks, 0);
}

TEST_F(PageSlotHooksTest, WaitingForABusySlotKeepsGroupStatusFlowing) {
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  // Keeps the dispatcher inside the submit until release is set, so that slot 0 stays busy for as
  // long as the test needs. It sleeps with std::this_thread and so leaves no entry in the
  // recording clock.
  CPageSlotTable table(1, [&](CSkinInfo&, int, int, BYTE) {
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  });
  table.RendererAvailabilityChanged(true);
  table.StartDispatcher();
  table.AssignRendererSlot(0, &Skin(1, 0), 0);
  ASSERT_TRUE(vektest::WaitUntil([&] { return inside.load(); }));
  {
    LockedRecordingClock clock;
    plat::ScopedClock use(clock);
    table.WaitForCityWorkersIdle();  // not in a group: nothing delivered
    EXPECT_EQ(g_deliveries, 0);
    const std::vector<DWORD> sleeps = clock.Sleeps();
    ASSERT_EQ(sleeps.size(), 75u);  // 74 short pauses, then one long, then it gives up
    EXPECT_EQ(sleeps[73], 200u);
    EXPECT_EQ(sleeps[74], 5000u);
    g_inGroup = true;
    table.WaitForCityWorkersIdle();
    // One status goes out for each of the 74 short pauses and none for the long one.
    EXPECT_EQ(g_deliveries, 74);
    EXPECT_EQ(g_deliveredId, CPageSlotTable::kGroupStatusEvent);
  }
  // Has to come before StopDispatcher: the dispatcher's thread is still in the callback, which
  // returns only once release is set.
  release = true;
  table.StopDispatcher();
}

}  // namespace
