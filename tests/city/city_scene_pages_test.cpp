// Page-image records on the quads: ids and their reuse, nearby requests, the budget that grants
// large textures and thumbnails by distance, its application a few records a frame, and the
// finished work of the workers.
#include <gtest/gtest.h>

#include "city/city3d.h"
#include "city/skin_table.h"
#include "city/thumbnail.h"
#include "core/settings.h"
#include "events/stats_manager.h"
#include "tests/events/envelope_records.h"

namespace {

class PagesCity : public C3DCity {
public:
  PagesCity() : C3DCity(2, [](CSkinInfo&, int, int, BYTE) { return false; }) {}
};

class CityScenePagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    CSingleLock lock(&ItemLock(), TRUE);
    pool.Clear();
    saved = pool.budget;
  }
  void TearDown() override {
    CSingleLock lock(&ItemLock(), TRUE);
    pool.Clear();
    pool.budget = saved;
    CSkinTable::GetInstance()->Clear();
  }

  // A shown record (state) of a quad at distance z straight ahead of the viewer at the origin.
  CGenerateQuadSlot& Shown(int state, float z, int size, std::map<int, CPageQuad>& quads) {
    CSingleLock lock(&ItemLock(), TRUE);
    const int id = pool.AllocateId();
    CGenerateQuadSlot& slot = *pool.Find(id);
    CPageQuad& quad = quads[id];
    quad.centre[2] = z;
    slot.quad = &quad;
    slot.state = state;
    slot.size = size;
    slot.noLargeTexture = size == 0 ? 1 : 0;
    return slot;
  }

  int StateOf(int id) {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadSlot* slot = pool.Find(id);
    return slot ? slot->state : -1;
  }

  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  CTextureBudget saved;
};

TEST_F(CityScenePagesTest, ReleasedIdsAreKeptForReuseUpToEightThenDeletedAndTheirIdsReused) {
  CSingleLock lock(&ItemLock(), TRUE);
  pool.budget.kept = 8;
  std::vector<int> ids;
  for (int i = 0; i < 9; ++i) ids.push_back(pool.AllocateId());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (int id : ids) EXPECT_TRUE(pool.ReleaseSlot(id));
  for (int id = 1; id <= 8; ++id) {
    ASSERT_NE(pool.Find(id), nullptr) << id;
    EXPECT_EQ(pool.Find(id)->state, 21);
  }
  EXPECT_EQ(pool.Find(9), nullptr) << "the ninth is deleted";
  EXPECT_FALSE(pool.ReleaseSlot(9));
  // The kept records come back first, then the deleted id, then fresh ones.
  for (int id = 1; id <= 8; ++id) EXPECT_EQ(pool.AllocateId(), id);
  EXPECT_EQ(pool.AllocateId(), 9);
  EXPECT_EQ(pool.AllocateId(), 10);
  // Clearing starts the ids again and takes the large budget from the settings.
  CVekSettings& settings = *CVekSettings::GetInstance();
  const float savedXt = settings.GetValue(VS_Xt);
  settings.SetValue(VS_Xt, 8);
  pool.Clear();
  settings.SetValue(VS_Xt, savedXt);
  EXPECT_EQ(pool.AllocateId(), 1);
  EXPECT_EQ(pool.budget.budget[0], 8 * 1048576);
}

// Releasing every page (a city reset) starts the ids again, kept and freed ids forgotten; a
// record a worker still holds keeps its id its own until it is swept.
TEST_F(CityScenePagesTest, ReleasingEveryPageStartsTheIdsAgainUnlessAWorkerHoldsOne) {
  CSingleLock lock(&ItemLock(), TRUE);
  pool.budget.kept = 8;
  for (int i = 0; i < 4; ++i) (void)pool.AllocateId();
  ASSERT_TRUE(pool.ReleaseSlot(3));  // kept for reuse
  pool.ReleaseAllPages();
  EXPECT_EQ(pool.Find(1), nullptr);
  for (int id = 1; id <= 4; ++id) EXPECT_EQ(pool.AllocateId(), id);

  pool.Find(2)->state = 10;  // a worker makes its thumbnail
  pool.ReleaseAllPages();
  ASSERT_NE(pool.Find(2), nullptr);
  EXPECT_EQ(pool.Find(2)->abandon, 1);
  EXPECT_EQ(pool.AllocateId(), 5) << "no id restarts while record 2 is held";
  pool.Find(2)->state = 11;
  EXPECT_EQ(pool.SweepAbandoned(), 1);
}

TEST_F(CityScenePagesTest, AKeptRecordKeepsItsBufferWhichReadsZeroWhenUsedAgain) {
  CSingleLock lock(&ItemLock(), TRUE);
  pool.budget.kept = 8;
  const int id = pool.AllocateId();
  CGenerateQuadSlot& slot = *pool.Find(id);
  BYTE* const bytes = slot.buffer.get();
  bytes[0] = 'B';
  bytes[kPageHeaderBytes + 100] = 0x5A;
  bytes[kPageBufferBytes - 1] = 9;
  ASSERT_TRUE(pool.ReleaseSlot(id));
  ASSERT_EQ(pool.AllocateId(), id);
  ASSERT_EQ(pool.Find(id), &slot);
  EXPECT_EQ(slot.buffer[kPageHeaderBytes + 100], 0);
  EXPECT_EQ(slot.buffer.get(), bytes) << "the same bytes, not a new allocation";
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[kPageBufferBytes - 1], 0);
  // Written again after the clear, the page stays.
  bytes[7] = 3;
  EXPECT_EQ(slot.buffer[7], 3);
}

TEST_F(CityScenePagesTest, RestartingKeepsTheFirstRecordsAndTheirBuffersAsIfClearedAndAllocated) {
  CSingleLock lock(&ItemLock(), TRUE);
  pool.budget.kept = 8;
  CSkinInfo& skin = CSkinTable::GetInstance()->Add(7);
  for (int i = 0; i < 6; ++i) (void)pool.AllocateId();
  CGenerateQuadSlot& second = *pool.Find(2);
  BYTE* const bytes = second.buffer.get();
  bytes[kPageHeaderBytes] = 0x5A;
  second.item = &skin;
  second.state = 16;
  second.noLargeTexture = 0;
  skin.jobId = 2;
  ASSERT_TRUE(pool.ReleaseSlot(1));  // kept for reuse
  pool.budget.kept = 0;
  ASSERT_TRUE(pool.ReleaseSlot(3));  // deleted, its id free
  pool.RestartRecords(4);
  for (int id = 1; id <= 4; ++id) {
    ASSERT_NE(pool.Find(id), nullptr) << id;
    EXPECT_EQ(pool.Find(id)->state, 21) << id;
    EXPECT_EQ(pool.Find(id)->item, nullptr) << id;
  }
  EXPECT_EQ(pool.Find(5), nullptr);
  EXPECT_EQ(pool.Find(6), nullptr);
  EXPECT_EQ(skin.jobId, 0);
  EXPECT_EQ(second.noLargeTexture, 1);
  EXPECT_EQ(pool.Find(2), &second);
  EXPECT_EQ(second.buffer.get(), bytes) << "the same bytes, not a new allocation";
  EXPECT_EQ(bytes[kPageHeaderBytes], 0);
  // Neither the kept nor the freed id comes back: the next is a fresh one.
  EXPECT_EQ(pool.AllocateId(), 5);
  EXPECT_EQ(pool.AllocateId(), 6);
}

TEST_F(CityScenePagesTest, ANearbyRequestMakesARecordInStateTwelveForTheSkin) {
  CSkinInfo& skin = CSkinTable::GetInstance()->Add(4);
  CPageQuad quad;
  EXPECT_FALSE(pool.RequestSlot(false, nullptr, &quad, 1.0f));
  ASSERT_TRUE(pool.RequestSlot(false, &skin, &quad, 7.5f));
  ASSERT_NE(skin.jobId, 0);
  CSingleLock lock(&ItemLock(), TRUE);
  CGenerateQuadSlot* slot = pool.Find(skin.jobId);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->state, 12);
  EXPECT_EQ(slot->item, &skin);
  EXPECT_FLOAT_EQ(slot->value, 7.5f);
  // The cached page it reads is built into a material of its own.
  EXPECT_NE(slot->pageMaterial, nullptr);
  EXPECT_EQ(slot->noLargeTexture, 1);
}

TEST_F(CityScenePagesTest, TheBudgetGrantsLargeThenThumbnailsByDistanceAndReleasesTheRest) {
  const float origin[3] = {0, 0, 0}, ahead[3] = {0, 0, 1};
  pool.SetViewer(origin, ahead);
  pool.budget.budget[0] = 8 * 1048576;
  pool.budget.budget[1] = 5 * 1048576 + 1;
  std::map<int, CPageQuad> quads;
  // Nearest first: 5 MiB fits, 3 MiB + 1 byte passes the large budget by one byte, a record
  // without a large texture counts nothing, then 2 MiB fills the thumbnails exactly and one
  // more byte is released.
  const int a = Shown(17, 2, 5 * 1048576, quads).id;
  const int b = Shown(16, 3, 3 * 1048576 + 1, quads).id;
  const int c = Shown(17, 4, 0, quads).id;
  const int d = Shown(16, 5, 2 * 1048576, quads).id;
  const int e = Shown(17, 6, 1, quads).id;
  const int waiting = Shown(3, 1, 1, quads).id;
  pool.UpdateBudget();
  EXPECT_EQ(StateOf(a), 18);
  EXPECT_EQ(StateOf(b), 19) << "one byte over the large budget";
  EXPECT_EQ(StateOf(c), 17) << "no large texture: granted, already a thumbnail";
  EXPECT_EQ(StateOf(d), 19);
  EXPECT_EQ(StateOf(e), 20);
  EXPECT_EQ(StateOf(waiting), 3) << "only shown records are budgeted";
  EXPECT_EQ(pool.budget.used[0], 5 * 1048576);
  EXPECT_EQ(pool.budget.used[1], 5 * 1048576 + 1);
  EXPECT_NEAR(pool.budget.farthestGranted, 2 - 1.35f, 1e-5);
}

TEST_F(CityScenePagesTest, TheBudgetFollowsTheDistanceNotTheIdsAndEqualDistancesGoInIdOrder) {
  const float origin[3] = {0, 0, 0}, ahead[3] = {0, 0, 1};
  pool.SetViewer(origin, ahead);
  pool.budget.budget[0] = 2 * 1048576;
  pool.budget.budget[1] = 1048576;
  std::map<int, CPageQuad> quads;
  const int far = Shown(17, 9, 1048576, quads).id;
  const int tiedFirst = Shown(17, 3, 1048576, quads).id;
  const int tiedSecond = Shown(16, 3, 1048576, quads).id;
  const int near = Shown(17, 1.5f, 1048576, quads).id;
  pool.UpdateBudget();
  EXPECT_EQ(StateOf(near), 18);
  EXPECT_EQ(StateOf(tiedFirst), 18);
  EXPECT_EQ(StateOf(tiedSecond), 19);
  EXPECT_EQ(StateOf(far), 20);
  EXPECT_NEAR(pool.budget.farthestGranted, 3 - 1.35f, 1e-5);
}

TEST_F(CityScenePagesTest, ManyGrantsKeepTheDistanceOrder) {
  const float origin[3] = {0, 0, 0}, ahead[3] = {0, 0, 1};
  pool.SetViewer(origin, ahead);
  pool.budget.budget[0] = 20 * 1048576;
  pool.budget.budget[1] = 10 * 1048576;
  std::map<int, CPageQuad> quads;
  // 60 records whose ids do not follow their distances: rank r lies at 2 + r.
  std::vector<std::pair<int, int>> idAndRank;
  for (int i = 0; i < 60; ++i) {
    const int rank = (i * 37) % 60;
    idAndRank.emplace_back(Shown(17, 2.0f + static_cast<float>(rank), 1048576, quads).id, rank);
  }
  pool.UpdateBudget();
  // The thumbnails granted stay as they are (17).
  for (const auto& [id, rank] : idAndRank) EXPECT_EQ(StateOf(id), rank < 20 ? 18 : rank < 30 ? 17 : 20) << rank;
  EXPECT_NEAR(pool.budget.farthestGranted, 21 - 1.35f, 1e-4);
}

// The budget reads a record's quad, size and texture from the store's arrays beside the states:
// they must follow every change made through the record, and a record made again under an id
// starts from the defaults.
TEST_F(CityScenePagesTest, TheBudgetFollowsMovedQuadsChangedTexturesAndRecordsMadeAgain) {
  const float origin[3] = {0, 0, 0}, ahead[3] = {0, 0, 1};
  pool.SetViewer(origin, ahead);
  pool.budget.budget[0] = 1048576;
  pool.budget.budget[1] = 1048576;
  std::map<int, CPageQuad> quads;
  CGenerateQuadSlot& a = Shown(17, 2, 1048576, quads);
  CGenerateQuadSlot& b = Shown(17, 5, 1048576, quads);
  CGenerateQuadSlot& c = Shown(17, 8, 1048576, quads);
  pool.UpdateBudget();
  EXPECT_EQ(StateOf(a.id), 18);
  EXPECT_EQ(StateOf(b.id), 17);
  EXPECT_EQ(StateOf(c.id), 20);

  CPageQuad nearer;
  nearer.centre[2] = 1.5f;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    a.quad->centre[2] = 20;  // the quad moved away
    c.quad = &nearer;        // the record went to another quad
    b.noLargeTexture = 1;    // its large texture is gone: it counts nothing
    a.state = b.state = c.state = 17;
  }
  pool.UpdateBudget();
  EXPECT_EQ(StateOf(c.id), 18);
  EXPECT_EQ(StateOf(b.id), 18) << "counts 0 bytes";
  EXPECT_EQ(StateOf(a.id), 17);
  EXPECT_NEAR(a.value, 20 - 1.35f, 1e-5);
  EXPECT_NEAR(b.value, 5 - 1.35f, 1e-5);
  EXPECT_NEAR(c.value, 1.5f - 1.35f, 1e-5);

  CSingleLock lock(&ItemLock(), TRUE);
  const int kept = c.id, deleted = b.id;
  pool.budget.kept = 1;
  ASSERT_TRUE(pool.ReleaseSlot(kept));
  ASSERT_TRUE(pool.ReleaseSlot(deleted));
  ASSERT_EQ(pool.Find(deleted), nullptr);
  for (const int id : {pool.AllocateId(), pool.AllocateId()}) {
    const CGenerateQuadSlot& again = *pool.Find(id);
    EXPECT_EQ(again.quad, nullptr) << id;
    EXPECT_EQ(again.value, 0) << id;
    EXPECT_EQ(again.size, 0) << id;
    EXPECT_EQ(again.noLargeTexture, 1) << id;
    EXPECT_EQ(again.state, 21) << id;
  }
}

TEST_F(CityScenePagesTest, ApplyingTheBudgetReleasesAtMostThreeAFrameAndCollectsFinishedWork) {
  PagesCity city;
  std::map<int, CPageQuad> quads;
  std::vector<int> released;
  for (int i = 0; i < 4; ++i) released.push_back(Shown(20, static_cast<float>(i), 0, quads).id);
  const int large = Shown(18, 1, 0, quads).id;
  const int thumbnail = Shown(19, 1, 0, quads).id;
  city.ApplyBudget(false);
  int left = 0;
  for (int id : released) left += StateOf(id) == 20 ? 1 : 0;
  EXPECT_EQ(left, 1) << "the fourth waits a frame";
  EXPECT_EQ(StateOf(large), 16);
  EXPECT_EQ(StateOf(thumbnail), 17);
  city.ApplyBudget(false);
  for (int id : released) EXPECT_EQ(StateOf(id), 21) << "kept for reuse";

  const int loaded = Shown(3, 1, 0, quads).id;
  const int nearby = Shown(14, 1, 0, quads).id;
  const int copied = Shown(8, 1, 0, quads).id;
  const int made = Shown(11, 1, 0, quads).id;
  city.CollectFinishedPages();
  EXPECT_EQ(StateOf(loaded), 4);
  EXPECT_EQ(StateOf(nearby), 17);
  EXPECT_EQ(StateOf(copied), 17);
  EXPECT_EQ(StateOf(made), 17);
}

TEST_F(CityScenePagesTest, TheThumbnailBudgetFollowsTheGraphicsLevelAndOutlivesClearingThePool) {
  // The cache limits' table in MiB; levels outside 0 to 15 take the nearest end.
  const struct {
    int level;
    int megabytes;
  } cases[] = {{-1, 2}, {0, 2}, {4, 2}, {5, 3}, {6, 4}, {9, 5}, {10, 6}, {13, 7}, {14, 8}, {15, 10}, {16, 10}};
  for (const auto& c : cases)
    EXPECT_EQ(C3DCity::ThumbnailBudgetForLevel(c.level), std::int64_t(c.megabytes) * 1048576) << c.level;

  const std::int64_t published = PublishedThumbnailBudget();
  C3DCity::SetThumbnailBudget(C3DCity::ThumbnailBudgetForLevel(6));
  EXPECT_EQ(pool.budget.budget[1], 4 * 1048576) << "taken up at once";
  {
    CSingleLock lock(&ItemLock(), TRUE);
    pool.budget.budget[1] = 0;
    pool.Clear();
  }
  EXPECT_EQ(pool.budget.budget[1], 4 * 1048576) << "a cleared pool reloads it";
  pool.budget.budget[1] = 0;
  pool.ReleaseAllPages();
  EXPECT_EQ(pool.budget.budget[1], 4 * 1048576) << "so does releasing every page";
  PublishedThumbnailBudget() = published;
}

TEST_F(CityScenePagesTest, SavingThumbnailsFirstCarriesOutTheGrantsAndKeepsWhatIsShown) {
  PagesCity city;
  std::map<int, CPageQuad> quads;
  const int large = Shown(18, 1, 0, quads).id;
  const int thumbnail = Shown(19, 2, 0, quads).id;
  const int shown = Shown(16, 3, 0, quads).id;
  const int made = Shown(11, 4, 0, quads).id;
  std::vector<int> released;
  for (int i = 0; i < 4; ++i) released.push_back(Shown(20, 5.0f + static_cast<float>(i), 0, quads).id);
  // No cache folder: nothing is written, but the records have finished all the same.
  EXPECT_FALSE(city.SaveThumbnails());
  EXPECT_EQ(StateOf(large), 16);
  EXPECT_EQ(StateOf(thumbnail), 17);
  EXPECT_EQ(StateOf(shown), 16) << "a shown page stays";
  EXPECT_EQ(StateOf(made), 17) << "a finished thumbnail is collected";
  for (int id : released) EXPECT_EQ(StateOf(id), 21) << "every release, not three a frame";
}

}  // namespace

namespace {

class PageRequestTest : public CityScenePagesTest {
protected:
  CSkinInfo& Skin(int id, std::uint32_t flags = 0) {
    CSkinInfo& skin = CSkinTable::GetInstance()->Add(id);
    skin.flags = flags;
    return skin;
  }
  // A record of `state` working for the skin's quad.
  CGenerateQuadSlot& Record(CSkinInfo& skin, CPageQuad& quad, int state, float value = 0) {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadSlot& slot = *pool.Find(pool.AllocateId());
    slot.item = &skin;
    slot.quad = &quad;
    slot.state = state;
    slot.value = value;
    skin.jobId = slot.id;
    return slot;
  }
  const float origin[3] = {0, 0, 0};
};

TEST_F(PageRequestTest, RequestPageAcquiresActivatesOrRefusesBusyAndFullSlots) {
  CSingleLock lock(&ItemLock(), TRUE);
  pool.budget.maxActive = 2;
  CPageQuad near, far;
  near.id = 1;
  near.centre[2] = 10;
  far.id = 2;
  far.centre[2] = 70;
  // Without content: a record in 0 at the quad's distance; the skin waits no longer.
  CSkinInfo& fresh = Skin(1, kSkinFlagRefresh | kSkinFlagComplete | kSkinFlagMarked);
  EXPECT_EQ(pool.RequestPage(&fresh, &near, true, origin, 3), 0);
  ASSERT_NE(fresh.jobId, 0);
  EXPECT_EQ(pool.Find(fresh.jobId)->state, 0);
  EXPECT_FLOAT_EQ(pool.Find(fresh.jobId)->value, 10);
  EXPECT_EQ(fresh.flags, 0u);
  EXPECT_EQ(fresh.selectionState, 2);
  EXPECT_TRUE(pool.Find(fresh.jobId)->pageMaterial);
  // With content: near loads from the cache (1, worker 2 asked), far is rendered (0).
  pool.pendingWakes = 0;
  CSkinInfo& cached = Skin(2, kSkinFlagInTexture);
  pool.AcquireSlot(true, &cached, &near, origin, 3);
  EXPECT_EQ(pool.Find(cached.jobId)->state, 1);
  EXPECT_EQ(pool.TakeWakes(), WakeBit(kJobLoad));
  // Two active records: the renderer slots are all taken.
  CSkinInfo& third = Skin(3, kSkinFlagInTexture);
  EXPECT_EQ(pool.RequestPage(&third, &far, true, origin, 3), 2);
  pool.budget.maxActive = 8;
  EXPECT_EQ(pool.RequestPage(&third, &far, true, origin, 3), 0);
  EXPECT_EQ(pool.Find(third.jobId)->state, 0) << "far content is rendered";
  // A record busy with a thumbnail is skipped; a shown large page is activated as 4.
  pool.Find(third.jobId)->state = 10;
  EXPECT_EQ(pool.RequestPage(&third, &far, true, origin, 3), 1);
  pool.Find(third.jobId)->state = 16;
  EXPECT_EQ(pool.RequestPage(&third, &far, true, origin, 3), 0);
  EXPECT_EQ(pool.Find(third.jobId)->state, 4);
  // A skin whose record now works for another skin gets a new one.
  const int old = third.jobId;
  pool.Find(old)->item = &fresh;
  EXPECT_EQ(pool.RequestPage(&third, &far, true, origin, 3), 0);
  EXPECT_NE(third.jobId, old);
}

TEST_F(PageRequestTest, AFinishedPageMakesItsThumbnailOrIsReleasedAndRendererStatesAreLeft) {
  CPageQuad quads[3];
  for (int i = 0; i < 3; ++i) quads[i].id = 10 + i;
  CGenerateQuadSlot& arrived = Record(Skin(1, kSkinFlagImageArrived), quads[0], 17);
  CGenerateQuadSlot& current = Record(Skin(2, 0), quads[1], 16);
  CGenerateQuadSlot& copying = Record(Skin(3, kSkinFlagImageArrived), quads[2], 6);
  CSingleLock lock(&ItemLock(), TRUE);
  pool.pendingWakes = 0;
  const int finished = pool.finishedPages, withoutRenderer = pool.finishedWithoutRenderer;
  pool.FinishPage(10, true);
  EXPECT_EQ(arrived.state, 9);
  EXPECT_FLOAT_EQ(arrived.value, 200);
  EXPECT_EQ(pool.TakeWakes(), WakeBit(kJobFinish));
  pool.FinishPage(11, false);
  EXPECT_EQ(current.state, 20);
  pool.FinishPage(12, true);
  EXPECT_EQ(copying.state, 6);
  // Left, not lost: once its texture is shown the page makes its thumbnail and is stored.
  copying.state = 8;
  pool.FinishDeferred(copying);
  EXPECT_EQ(copying.state, 8);
  copying.state = 17;
  pool.FinishDeferred(copying);
  EXPECT_EQ(copying.state, 9);
  EXPECT_EQ(pool.TakeWakes(), WakeBit(kJobFinish));
  copying.state = 17;
  pool.FinishDeferred(copying);
  EXPECT_EQ(copying.state, 17) << "carried out once";
  EXPECT_EQ(pool.finishedPages - finished, 3);
  EXPECT_EQ(pool.finishedWithoutRenderer - withoutRenderer, 1);
  pool.FinishPage(99, true);  // no record: nothing
  EXPECT_EQ(pool.finishedPages - finished, 3);
}

// Each finished page goes to the statistics as its generation event: the quad, and whether a
// renderer slot made it (2) or not (1).
TEST_F(PageRequestTest, AFinishedPageIsCountedInTheStatistics) {
  CStatsManager* stats = CStatsManager::GetInstance();
  stats->SetEnabledEvents({17});
  stats->SwapBuffers();
  std::vector<BYTE> stale;
  (void)stats->PackSendingBatch(stale);
  CPageQuad quads[2];
  quads[0].id = 21;
  quads[1].id = 22;
  CSkinInfo& first = Skin(5, 0);
  CSkinInfo& second = Skin(6, 0);
  (void)Record(first, quads[0], 16);
  (void)Record(second, quads[1], 16);
  pool.budget.maxActive = 2;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    ASSERT_EQ(pool.RequestPage(&first, &quads[0], true, origin, 3), 0);
    ASSERT_EQ(pool.RequestPage(&second, &quads[1], true, origin, 3), 0);
    pool.FinishPage(21, true);
    pool.FinishPage(22, false);
  }
  stats->SwapBuffers();
  std::vector<BYTE> packed;
  ASSERT_TRUE(stats->PackSendingBatch(packed));
  std::vector<std::pair<LONG, BYTE>> got;
  for (const auto& record : eventstest::UnpackEnvelopes(packed))
    if (const auto* event = dynamic_cast<const GenerateQuad*>(record.get())) got.emplace_back(event->quadId, event->result);
  EXPECT_EQ(got, (std::vector<std::pair<LONG, BYTE>>{{21, 2}, {22, 1}}));
  stats->SetEnabledEvents({});
}

TEST_F(PageRequestTest, TrimmingKeepsTheLowestValuedRequestsAndReleasesTheRest) {
  std::vector<CPageQuad> quads(9);
  std::vector<int> ids;
  for (int i = 0; i < 9; ++i) {
    quads[i].id = i + 1;
    // Values out of order: 9, 8, ..., 1.
    ids.push_back(Record(Skin(i + 1), quads[i], 12, static_cast<float>(9 - i)).id);
  }
  CSingleLock lock(&ItemLock(), TRUE);
  pool.budget.maxRequests = 5;
  pool.TrimRequests(true);
  EXPECT_EQ(pool.CountInState(12), 6);
  for (int i = 0; i < 9; ++i) {
    const CGenerateQuadSlot* slot = pool.Find(ids[i]);
    ASSERT_NE(slot, nullptr);
    // The six of lowest value (the last six made) stay requested.
    EXPECT_EQ(slot->state, i >= 3 ? 12 : 21) << i;
  }
  // At most maxRequests waiting: nothing changes.
  pool.TrimRequests(true);
  EXPECT_EQ(pool.CountInState(12), 6);
  pool.budget.maxRequests = 6;
  pool.TrimRequests(true);
  EXPECT_EQ(pool.CountInState(12), 6);
}

TEST_F(PageRequestTest, ARequestIfItFitsNeedsRoomOrANearerQuad) {
  CSingleLock lock(&ItemLock(), TRUE);
  pool.budget.budget[0] = pool.budget.budget[1] = 0;
  pool.budget.farthestGranted = 5;
  const float eye[3] = {0, 0, 0}, ahead[3] = {0, 0, 1};
  pool.SetViewer(eye, ahead);
  CPageQuad near, far;
  near.centre[2] = 4;
  far.centre[2] = 20;
  CSkinInfo& a = Skin(1);
  CSkinInfo& b = Skin(2);
  EXPECT_FALSE(pool.RequestSlotIfFits(true, &b, &far, 1));
  EXPECT_TRUE(pool.RequestSlotIfFits(true, &a, &near, 1));
  EXPECT_EQ(pool.Find(a.jobId)->state, 12);
  EXPECT_FALSE(pool.RequestSlotIfFits(true, &a, &near, 1)) << "the skin has a record already";
  pool.budget.budget[0] = 4 * 1048576;
  EXPECT_TRUE(pool.RequestSlotIfFits(true, &b, &far, 1));
}

}  // namespace

namespace {

// A skin whose page is cached but has no thumbnail: the check finds it; making them all asks
// again for a page that cannot be read (here: no quad of the scene shows it).
TEST_F(PageRequestTest, MissingThumbnailsAreFoundAndAPageThatCannotBeReadIsAskedForAgain) {
  PagesCity city;
  EXPECT_FALSE(city.MakeAllThumbnails(true)) << "no quads";
  city.GetOrCreateQuad(1);
  city.FinishQuad();
  city.SetQuadSkin(1, 9);
  Skin(8, kSkinFlagInTexture | kItemFlagHasThumbnail);
  Skin(7, 0);
  EXPECT_FALSE(city.MakeAllThumbnails(true));
  EXPECT_FALSE(CitySceneGlobals().thumbnailsMissing);
  CSkinInfo& missing = Skin(9, kSkinFlagInTexture);
  EXPECT_FALSE(city.CheckMissingThumbnails()) << "not asked for";
  city.thumbnailsRequested = true;
  EXPECT_TRUE(city.CheckMissingThumbnails());
  EXPECT_TRUE(CitySceneGlobals().thumbnailsMissing);
  EXPECT_EQ(missing.flags, kSkinFlagInTexture) << "a check changes nothing";

  // A skin with a live record makes its thumbnail through that record.
  CPageQuad quad;
  quad.id = 1;
  Record(missing, quad, 16);
  EXPECT_FALSE(city.MakeAllThumbnails(false));
  EXPECT_EQ(missing.flags, kSkinFlagInTexture);
  {
    CSingleLock lock(&ItemLock(), TRUE);
    pool.Clear();
  }
  missing.jobId = 0;
  EXPECT_FALSE(city.MakeAllThumbnails(false));
  EXPECT_EQ(missing.flags, kSkinFlagRefresh);
  EXPECT_TRUE(CitySceneGlobals().thumbnailsMissing);
  CSingleLock lock(&ItemLock(), TRUE);
  EXPECT_EQ(pool.CountActive(), 0);
}

}  // namespace
