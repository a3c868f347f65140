// Page records: state hand-overs, queueing against the texture budget, image take-over and stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "city/page_pool.h"
#include "city/skin_table.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "platform/time/time.h"

namespace {

// Records every sleep and moves time on at once.
class RecordingClock final : public plat::Clock {
public:
  std::uint64_t MonotonicNanos() override { return now; }
  std::int64_t WallNanos() override { return static_cast<std::int64_t>(now); }
  std::uint64_t ProcessStartNanos() override { return 0; }
  void Sleep(DWORD ms) override {
    sleeps.push_back(ms);
    // The ULL factor makes the product 64-bit. A sleep of 5000 ms is 5,000,000,000 ns, which a
    // 32-bit DWORD could not hold.
    now += ms * 1'000'000ULL;
    // Runs on the sleeping thread after time has moved on, so a test can change a record between
    // two polls as if a worker had done it.
    if (onSleep) onSleep();
  }
  std::uint64_t now = 0;
  std::vector<DWORD> sleeps;
  std::function<void()> onSleep;
};

// Works on a pool of its own, not the process-wide one, so no lock is taken. The records hold raw
// pointers to skins owned by the fixture.
class PagePoolTest : public ::testing::Test {
protected:
  void SetUp() override { pool.Clear(); }
  // Members are destroyed after this, skins before pool because it is declared later. Clearing
  // here comes before the skins the records point to are freed.
  void TearDown() override { pool.Clear(); }

  // Puts a record straight into the given state, bypassing the hand-overs that would normally lead
  // there. Without a skinId no skin is attached. The skin sits behind a unique_ptr, so slot.item
  // stays valid when the vector grows.
  CGenerateQuadSlot& Add(int id, int state, int skinId = 0, float value = 0) {
    CGenerateQuadSlot& slot = pool.Insert(id);
    slot.state = state;
    slot.value = value;
    if (skinId) {
      auto skin = std::make_unique<CSkinInfo>();
      skin->skinId = skinId;
      skin->jobId = id;
      skin->width = 64;
      skin->height = 32;
      slot.item = skin.get();
      skins.push_back(std::move(skin));
    }
    return slot;
  }

  // A renderer block: the bitmap file of the skin's size with a recognisable first pixel.
  std::vector<BYTE> Block(const CSkinInfo& skin, std::uint32_t length = kPageFileBytes) {
    CGenerateQuadSlot scratch;
    scratch.item = const_cast<CSkinInfo*>(&skin);
    WriteBitmapHeader(&scratch);
    std::vector<BYTE> block(scratch.buffer.get(), scratch.buffer.get() + kPageBufferBytes);
    // Overwrites the length field in the header, so a test can declare a length that differs from
    // the block's real size, which is kPageBufferBytes whatever is passed.
    std::memcpy(block.data() + kPageLengthOffset, &length, 4);
    // A fresh record's buffer holds 0 at this place, so 0xAB there proves that the image was
    // copied.
    block[kPageHeaderBytes] = 0xAB;
    return block;
  }

  CGenerateQuadPool pool;
  std::vector<std::unique_ptr<CSkinInfo>> skins;
};

TEST_F(PagePoolTest, PickAndStartFollowTheKindsAndPriorities) {
  Add(3, 1, 0, 5.0f);
  Add(7, 1, 0, 5.0f);
  Add(9, 6, 0, 9.0f);
  Add(11, 9, 0, 1.0f);
  Add(12, 12, 0, 6.0f);
  // For loading, states 1 and 12 compete: 12 wins with 6.0 against 5.0 for records 3 and 7. Record
  // 9 has 9.0 but is in state 6, which is not a loading state.
  EXPECT_EQ(pool.PickBestItem(kJobLoad), 12);
  pool.Find(12)->state = 14;
  EXPECT_EQ(pool.PickBestItem(kJobLoad), 3);  // equal priorities: the lower id
  EXPECT_EQ(pool.PickBestItem(kJobAny), 9);   // 6 and 9 count too
  EXPECT_EQ(pool.PickBestItem(kJobBuild), 9);
  EXPECT_EQ(pool.PickBestItem(kJobFinish), 11);

  struct Case {
    int from;
    bool started;
    int to;
  };
  // Starting moves a waiting state on by one (1 to 2, 6 to 7, 9 to 10, 12 to 13). In any other
  // state tried here the call returns false and the state stays as it was.
  for (const Case c : {Case{1, true, 2}, Case{6, true, 7}, Case{9, true, 10}, Case{12, true, 13}, Case{2, false, 2},
                       Case{0, false, 0}, Case{21, false, 21}}) {
    Add(40, c.from);
    int state = -1;
    EXPECT_EQ(pool.StartItem(40, state), c.started) << c.from;
    EXPECT_EQ(pool.GetItemState(40), c.to) << c.from;
    if (c.started) {
      EXPECT_EQ(state, c.to);
    }
  }
  int state = -1;
  EXPECT_FALSE(pool.StartItem(99, state));
  EXPECT_EQ(pool.GetItemState(99), kUnknownItemState);
  // Dequeueing picks and starts in one call: record 11 goes from 9 to 10. It no longer waits after
  // that, so the second call finds nothing and returns 0.
  EXPECT_EQ(pool.DequeueItem(state, kJobFinish), 11);
  EXPECT_EQ(state, 10);
  EXPECT_EQ(pool.DequeueItem(state, kJobFinish), 0);
}

TEST_F(PagePoolTest, LoadAndFinishOutcomes) {
  struct Case {
    int from;
    bool success;
    int to;
    std::uint32_t flagsSet, flagsClear;
  };
  // A failed load sends state 2 back to 0 but state 13 to 20. A successful one moves 2 to 3 and 13
  // to 14, while 5 stays where it is and gets just the flag.
  const Case cases[] = {
      {2, false, 0, kSkinFlagRefresh, kSkinFlagInTexture},
      {13, false, 20, kSkinFlagRefresh, kSkinFlagInTexture},
      {2, true, 3, kSkinFlagInTexture, 0},
      {13, true, 14, kSkinFlagInTexture, 0},
      {5, true, 5, kSkinFlagInTexture, 0},
  };
  for (const Case& c : cases) {
    CGenerateQuadSlot& slot = Add(1, c.from, 50);
    // The skin starts with the opposite of the expected flag, so the checks pass only if the call
    // really changed it.
    slot.item->flags = c.success ? 0 : kSkinFlagInTexture;
    // Drains the process-wide flag, so that the check below sees just what this outcome raised: a
    // failure raises it, a success does not.
    CGlobalLocks::GetInstance()->TakeFlag();
    EXPECT_TRUE(pool.RecordLoadOutcome(1, c.success));
    EXPECT_EQ(slot.state, c.to) << c.from;
    EXPECT_EQ(slot.item->flags & c.flagsSet, c.flagsSet);
    EXPECT_EQ(slot.item->flags & c.flagsClear, 0u);
    EXPECT_EQ(CGlobalLocks::GetInstance()->TakeFlag(), !c.success);
  }
  Add(2, 2);
  EXPECT_FALSE(pool.RecordLoadOutcome(2, true));  // no skin
  EXPECT_FALSE(pool.RecordLoadOutcome(8, true));

  CGenerateQuadSlot& written = Add(3, 10, 51);
  EXPECT_TRUE(pool.RecordFinishOutcome(3, true));
  EXPECT_EQ(written.state, 11);
  EXPECT_TRUE(written.item->flags & kSkinFlagInTexture);
  // The record is in state 11 by now. A failed outcome still moves it to 20 and takes the
  // in-texture flag away again.
  EXPECT_TRUE(pool.RecordFinishOutcome(3, false));
  EXPECT_EQ(written.state, 20);
  EXPECT_FALSE(written.item->flags & kSkinFlagInTexture);
  EXPECT_FALSE(pool.RecordFinishOutcome(8, true));
}

TEST_F(PagePoolTest, CountsAndLookups) {
  // Id is state + 1 and skin is 100 + state: state 4 gives record 5 with skin 104. The lookups
  // below rely on this.
  for (int state : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20}) Add(state + 1, state, 100 + state);
  Add(30, 21);  // no skin
  EXPECT_EQ(pool.CountActive(), 8);  // 5 is not counted
  EXPECT_EQ(pool.CountInState(5), 1);
  EXPECT_TRUE(pool.AnyItemBusy());
  CGenerateQuadSlot* found = nullptr;
  // The number searched for is the skin's id. Searching for 0 finds the record that has no skin,
  // here 30.
  ASSERT_TRUE(pool.FindByQuad(0, found, false));
  EXPECT_EQ(found->id, 30);
  ASSERT_TRUE(pool.FindByQuad(104, found, false));
  EXPECT_EQ(found->id, 5);
  EXPECT_FALSE(pool.FindByQuad(999, found, false));

  // Record 4 holds skin 103 in state 3. Both the id pair and the state must fit: record 6 does
  // hold skin 105, so there it is state 5 that makes the check fail.
  EXPECT_TRUE(pool.IsItemValidForSkinId(4, 103));
  EXPECT_FALSE(pool.IsItemValidForSkinId(4, 104));  // another skin
  EXPECT_FALSE(pool.IsItemValidForSkinId(6, 105));  // state 5
  // The state is still the one accepted above, so the mark alone makes the record invalid.
  pool.Find(4)->item->flags |= kSkinFlagMarked;
  EXPECT_FALSE(pool.IsItemValidForSkin(pool.Find(4)->item));
  EXPECT_TRUE(pool.IsItemValidForSkin(pool.Find(1)->item));
}

TEST_F(PagePoolTest, CollectionsAndPageLoadNeed) {
  int id = 100;
  for (int state : {3, 8, 11, 14, 1, 1, 1, 9}) Add(++id, state);
  std::vector<CGenerateQuadSlot*> finished, queued;
  pool.CollectFinishedItems(finished);
  EXPECT_EQ(finished.size(), 4u);
  EXPECT_EQ(pool.CollectItemsInState(queued, 1, 2), 2);
  // A limit of -1 means no limit. Collecting appends to the vector and leaves the states alone, so
  // the two records found before are found again: 2 + 3 = 5 entries.
  EXPECT_EQ(pool.CollectItemsInState(queued, 1, -1), 3);
  EXPECT_EQ(queued.size(), 5u);

  struct Case {
    std::uint32_t flags;
    std::int64_t cached, stamp;
    bool needs;
  };
  // An arrived image needs a load even with equal stamps. For a page in the texture, a cached time
  // other than the skin's stamp (0 or 4 against 5) decides, unless a forced refresh is under way.
  for (const Case c : {Case{kSkinFlagImageArrived, 5, 5, true}, Case{0, 0, 5, false},
                       Case{kSkinFlagInTexture, 0, 5, true}, Case{kSkinFlagInTexture, 4, 5, true},
                       Case{kSkinFlagInTexture, 5, 5, false},
                       Case{kSkinFlagInTexture | kSkinFlagForcedRefresh, 4, 5, false}}) {
    CSkinInfo skin;
    skin.flags = c.flags;
    skin.cache.modificationTime = c.cached;
    skin.timestamp = c.stamp;
    EXPECT_EQ(NeedsPageLoad(&skin), c.needs) << c.flags << " " << c.cached;
  }
  EXPECT_FALSE(NeedsPageLoad(nullptr));
}

TEST_F(PagePoolTest, QueueingRespectsStateAndBudgetDistance) {
  CGenerateQuadSlot& idle = Add(1, 0, 10);
  CGenerateQuadSlot& loaded = Add(2, 3, 11);
  CPageQuad quad;
  quad.id = 5;
  quad.singleView = true;  // plain distance, plus 2 off the nearby set
  quad.centre[2] = 10.0f;
  const float position[3] = {0, 0, 0}, direction[3] = {0, 0, 1};
  pool.SetViewer(position, direction);
  pool.budget.budget[0] = 100'000'000;
  // Zeroed so that the comparison further down can demand exactly the load bit, showing that the
  // accepted request is what woke a worker.
  pool.pendingWakes = 0;

  EXPECT_FALSE(pool.QueueSkinItem(false, nullptr, &quad, 1));
  EXPECT_FALSE(pool.QueueSkinItem(false, loaded.item, &quad, 1));
  EXPECT_EQ(loaded.state, 3);
  EXPECT_TRUE(pool.QueueSkinItem(false, idle.item, &quad, 3.5f));
  EXPECT_EQ(idle.state, 1);
  EXPECT_EQ(idle.value, 3.5f);
  EXPECT_EQ(idle.quad, &quad);
  EXPECT_EQ(pool.pendingWakes.load(), WakeBit(kJobLoad));

  // No room: only quads within the granted distance of the look-ahead point (10 - 1.35 + 2).
  const float lookAhead[3] = {0, 0, 1.35f};
  // Taken from the same function the pool's distances are defined by, so that limit is the exact
  // float; a literal 10.65f could be a rounding step off and spoil the boundary checks.
  const float limit = DistanceToCityObject(quad, lookAhead, direction, {});
  EXPECT_NEAR(limit, 10.65f, 1e-5f);
  idle.state = 0;
  // Neither budget has room (the second is the thumbnails' one, which a scene may have set).
  pool.budget.used[0] = pool.budget.budget[0];
  pool.budget.used[1] = pool.budget.budget[1];
  pool.budget.farthestGranted = limit;
  EXPECT_TRUE(pool.QueueSkinItem(false, idle.item, &quad, 1));
  idle.state = 0;
  // The next float below the limit. A granted distance equal to the quad's own is enough, one step
  // less is not, so the comparison is inclusive.
  pool.budget.farthestGranted = std::nextafter(limit, 0.0f);
  EXPECT_FALSE(pool.QueueSkinItem(false, idle.item, &quad, 1));
  EXPECT_EQ(idle.state, 0);
}

TEST_F(PagePoolTest, BudgetRoomAndDistanceWeights) {
  CTextureBudget budget;
  CSkinInfo skin;
  skin.width = 100;
  skin.height = 100;  // 20,000 bytes
  budget.budget[1] = 30'000;
  budget.used[1] = 10'000;
  // 30,000 - 10,000 leaves exactly 20,000 bytes, the size of 100 x 100 pixels at 2 bytes each, and
  // that is refused. With 9,999 used, 20,001 are left and the skin fits.
  EXPECT_FALSE(HasRoomFor(budget, &skin));  // room must exceed the size
  budget.used[1] = 9'999;
  EXPECT_TRUE(HasRoomFor(budget, &skin));
  skin.width = 0;  // counts as a full page
  EXPECT_FALSE(HasRoomFor(budget, &skin));

  CPageQuad quad;
  quad.id = 4;
  quad.centre[0] = 3.0f;
  quad.centre[1] = 4.0f;
  const float origin[3] = {0, 0, 0}, forward[3] = {0, 0, 1};
  quad.normal[2] = -1.0f;  // facing the viewer
  // The plain distance is sqrt(9 + 16) = 5. Turned towards the viewer the quad counts as 2.5,
  // turned away as 10, and not being in front adds 1. Listing quad 4 in the last argument takes 2
  // off, so 11 becomes 9.
  EXPECT_FLOAT_EQ(DistanceToCityObject(quad, origin, forward, {}), 2.5f);
  quad.normal[2] = 1.0f;
  EXPECT_FLOAT_EQ(DistanceToCityObject(quad, origin, forward, {}), 10.0f);
  quad.inFront = false;
  EXPECT_FLOAT_EQ(DistanceToCityObject(quad, origin, forward, {}), 11.0f);
  EXPECT_FLOAT_EQ(DistanceToCityObject(quad, origin, forward, {4}), 9.0f);
}

TEST_F(PagePoolTest, CancelledItemIsResetWithItsBuffer) {
  CGenerateQuadSlot& slot = Add(1, 7, 10);
  slot.aux = 77;
  // The last byte of the buffer, so the reset must reach its end for the final check to hold.
  slot.buffer[kPageBufferBytes - 1] = 9;
  EXPECT_FALSE(pool.ResetIfCancelled(1));
  slot.abandon = 1;
  EXPECT_TRUE(pool.ResetIfCancelled(1));
  EXPECT_EQ(slot.state, 21);
  EXPECT_EQ(slot.item, nullptr);
  EXPECT_EQ(slot.aux, 0u);
  EXPECT_EQ(slot.buffer[kPageBufferBytes - 1], 0);
}

TEST_F(PagePoolTest, AcceptImageTakesOnlyTheSkinsBitmap) {
  CGenerateQuadSlot& slot = Add(1, 5, 10);
  CSkinInfo& skin = *slot.item;
  skin.flags = kSkinFlagForcedRefresh;
  std::vector<BYTE> block = Block(skin);
  CPageImageUpdate update{{1, 2, 3, 4}, block.data(), block.size(), 0};
  const int completeBefore = pool.completeImages;

  // In state 6 the image is refused and the buffer stays untouched; the same update is taken once
  // the record is back in state 5.
  slot.state = 6;
  EXPECT_FALSE(pool.AcceptImage(1, update));
  EXPECT_EQ(slot.buffer[kPageHeaderBytes], 0);
  slot.state = 5;
  ASSERT_TRUE(pool.AcceptImage(1, update));
  EXPECT_EQ(slot.buffer[kPageHeaderBytes], 0xAB);
  // The update's two pairs are stored in swapped order: {1, 2, 3, 4} becomes {3, 4, 1, 2}.
  EXPECT_EQ(slot.imageValues[0], 3);
  EXPECT_EQ(slot.imageValues[1], 4);
  EXPECT_EQ(slot.imageValues[2], 1);
  EXPECT_EQ(slot.imageValues[3], 2);
  EXPECT_EQ(slot.regenerate, 1);
  EXPECT_EQ(slot.thumbnailPending, 1);
  // Compared as a whole value, so this also shows that taking the image cleared the forced-refresh
  // flag.
  EXPECT_EQ(skin.flags, kSkinFlagImageArrived);  // status 0: not complete
  EXPECT_EQ(pool.completeImages, completeBefore);
  update.status = 1;
  ASSERT_TRUE(pool.AcceptImage(1, update));
  EXPECT_TRUE(skin.flags & kSkinFlagComplete);
  EXPECT_EQ(pool.completeImages, completeBefore + 1);
  EXPECT_EQ(skin.updateCount, 2);

  // Refused: each is a failed image for the skin and leaves the buffer alone.
  std::vector<BYTE> tooLong = Block(skin, kPageBufferBytes + 1);
  std::vector<BYTE> otherSize = Block(skin);
  // Byte 18 is the low byte of the width in a BMP header, so 64 becomes 65. Byte 28 below is the
  // bit count and byte 0 the first letter of the "BM" signature.
  otherSize[18] = 65;
  std::vector<BYTE> eightBits = Block(skin);
  eightBits[28] = 8;
  std::vector<BYTE> notBitmap = Block(skin);
  notBitmap[0] = 'X';
  std::vector<BYTE> small(20, 0);
  for (std::vector<BYTE>* bad : {&tooLong, &otherSize, &eightBits, &notBitmap, &small}) {
    (*bad)[std::min<std::size_t>(kPageHeaderBytes, bad->size() - 1)] = 0xCD;
    slot.buffer[kPageHeaderBytes] = 0;
    CPageImageUpdate refused{{0, 0, 0, 0}, bad->data(), bad->size(), 1};
    EXPECT_FALSE(pool.AcceptImage(1, refused));
    EXPECT_EQ(slot.buffer[kPageHeaderBytes], 0);
  }
  // Five refusals leave one entry, as the set holds skin ids and not attempts.
  EXPECT_EQ(pool.FailedQuads(), std::set<int>{10});
}

TEST_F(PagePoolTest, AcceptBitmapChecksItsSize) {
  CGenerateQuadSlot& slot = Add(1, 5, 10);
  std::vector<BYTE> pixels(64 * 32 * 2, 0x5A);
  // A negative height is accepted and counts by its magnitude: 64 x 32 x 2 = 4096 bytes, exactly
  // what pixels holds.
  CPageBitmapUpdate update{{0, 0, 0, 0}, 0, 64, -32, pixels.data(), pixels.size()};
  ASSERT_TRUE(pool.AcceptBitmap(1, update));
  EXPECT_TRUE(slot.item->flags & kSkinFlagComplete);  // status 0 counts as complete
  EXPECT_EQ(slot.buffer[kPageHeaderBytes + pixels.size() - 1], 0x5A);

  std::vector<BYTE> big(16, 0);
  // The size agrees with 2000 x 2000 x 2 bytes, but big really has 16, so the refusal has to come
  // before any pixel is read.
  CPageBitmapUpdate huge{{0, 0, 0, 0}, 1, 2000, 2000, big.data(), std::size_t{8'000'000}};
  EXPECT_FALSE(pool.AcceptBitmap(1, huge));
  // The product of these sides does not fit in 32 bits; a wrapped result could look small enough
  // to pass.
  CPageBitmapUpdate overflow{{0, 0, 0, 0}, 1, 0x7FFFFFFF, 0x7FFFFFFF, big.data(), big.size()};
  EXPECT_FALSE(pool.AcceptBitmap(1, overflow));
  CPageBitmapUpdate zero{{0, 0, 0, 0}, 1, 0, 10, big.data(), big.size()};
  EXPECT_FALSE(pool.AcceptBitmap(1, zero));
  CPageBitmapUpdate shortPixels{{0, 0, 0, 0}, 1, 64, 32, big.data(), big.size()};
  EXPECT_FALSE(pool.AcceptBitmap(1, shortPixels));
}

TEST_F(PagePoolTest, StopAllItemsWaitsThenCancelsBusyItems) {
  RecordingClock clock;
  plat::ScopedClock use(clock);
  Add(1, 1);
  Add(2, 9);
  Add(3, 12);
  Add(4, 3);
  pool.StopAllItems(false);
  EXPECT_TRUE(clock.sleeps.empty());
  // Waiting records (1, 9, 12) go to 20 at once and without a sleep, since no worker holds them.
  // State 3 is left alone.
  for (int id : {1, 2, 3}) EXPECT_EQ(pool.GetItemState(id), 20);
  EXPECT_EQ(pool.GetItemState(4), 3);

  CGenerateQuadSlot& busy = Add(5, 7);
  pool.StopAllItems(false);
  // With a record in work the stop polls four times at 200 ms, waits 1000 ms more, then gives up.
  // It sets abandon and leaves the state to the worker that holds the record.
  EXPECT_EQ(clock.sleeps, (std::vector<DWORD>{200, 200, 200, 200, 1000}));
  EXPECT_EQ(busy.abandon, 1);
  EXPECT_EQ(busy.state, 7);

  // A worker that finishes while the stop waits ends it early.
  clock.sleeps.clear();
  CGenerateQuadSlot& finishing = Add(6, 10);
  // Takes the earlier record out of work, so that the wait below depends on record 6 alone.
  busy.state = 8;
  clock.onSleep = [&] { finishing.state = 11; };
  pool.StopAllItems(false);
  EXPECT_EQ(clock.sleeps, std::vector<DWORD>{200});
  EXPECT_EQ(finishing.abandon, 0);
}

TEST_F(PagePoolTest, FinishItemStoresThenRecords) {
  CGenerateQuadSlot& slot = Add(1, 10, 10);
  int stores = 0;
  pool.storePage = [&](CGenerateQuadSlot& item) {
    ++stores;
    item.regenerate = 0;
    return true;
  };
  pool.FinishItem(1);
  EXPECT_EQ(slot.state, 11);
  pool.storePage = [&](CGenerateQuadSlot&) { return false; };
  slot.state = 10;
  pool.FinishItem(1);
  EXPECT_EQ(slot.state, 20);
  slot.state = 10;
  // An abandoned record is reset to 21 instead of ending in 11 or 20.
  slot.abandon = 1;
  pool.FinishItem(1);
  EXPECT_EQ(slot.state, 21);
  EXPECT_EQ(stores, 1);

  // Stopping: taken-over images still to be stored are stored at once, on the stopping thread.
  Add(2, 16, 11).regenerate = 1;
  Add(3, 20, 12).regenerate = 0;
  Add(4, 3, 13).regenerate = 1;
  Add(5, 17, 14).regenerate = 1;
  Add(6, 9, 15).regenerate = 1;  // queued for the finishing worker, which no longer comes
  std::vector<int> storedIds;
  pool.storePage = [&](CGenerateQuadSlot& item) {
    storedIds.push_back(item.id);
    item.regenerate = 0;
    return item.id == 2;
  };
  std::vector<int> woken;
  pool.wakeWorker = [&](int type) { woken.push_back(type); };
  pool.pendingWakes = 0;
  pool.FinishAllPending();
  // Storing needs both regenerate and a fitting state: 3 has no image to store, and 4 is in state
  // 3. Of the three that are stored, the callback reports success for record 2 alone, so 5 and 6
  // end in 20.
  EXPECT_EQ(storedIds, (std::vector<int>{2, 5, 6}));
  EXPECT_EQ(pool.GetItemState(2), 11);
  EXPECT_EQ(pool.GetItemState(3), 20);
  EXPECT_EQ(pool.GetItemState(4), 3);
  EXPECT_EQ(pool.GetItemState(5), 20);
  EXPECT_EQ(pool.GetItemState(6), 20);
  EXPECT_TRUE(woken.empty());
  EXPECT_EQ(pool.pendingWakes.load(), 0u);
}

TEST(TextureBudgetTest, SettingsGiveBudgetAndSlotCount) {
  CVekSettings& settings = *CVekSettings::GetInstance();
  const float xt = settings.GetValue(VS_Xt), xs = settings.GetValue(VS_Xs);
  settings.SetValue(VS_Xt, 16);
  settings.SetValue(VS_Xs, 3);
  CTextureBudget budget;
  ConfigureTextureBudget(budget, 4096.0f);
  EXPECT_EQ(budget.budget[0], 16 * 1048576);
  EXPECT_EQ(budget.budget[1], 4096);
  EXPECT_EQ(RendererSlotCount(), 3);
  settings.SetValue(VS_Xs, 0);
  EXPECT_EQ(RendererSlotCount(), 1);
  // The settings are shared by the whole process, so the saved values go back for later tests. The
  // checks above use EXPECT, which carries on after a failure and so reaches this.
  settings.SetValue(VS_Xt, xt);
  settings.SetValue(VS_Xs, xs);
}

}  // namespace
