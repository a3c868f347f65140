// Quad load scheduling: scores of the sweep list, the near-list quota and radius, stale sweep
// entries, refresh delays and page texture coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "city/city.h"
#include "city/quad_schedule.h"
#include "city/skin_table.h"
#include "platform/ui/answerer.h"

namespace {

// The scheduler's quads hold plain pointers to skin, item and scene; the three vectors own those
// objects. Each object is allocated on its own, so its address survives the growth of the vectors
// and a test may keep a reference to a skin while it adds more quads.
class QuadScheduleTest : public ::testing::Test {
protected:
  // A quad at distance `z` in front of the viewer whose skin needs its page.
  CScheduleQuad& Add(int id, float z, std::uint32_t flags = kSkinFlagRefresh) {
    auto skin = std::make_unique<CSkinInfo>();
    skin->skinId = id;
    skin->flags = flags;
    auto item = std::make_unique<CGenerateQuadSlot>();
    item->id = id;
    auto scene = std::make_unique<CPageQuad>();
    scene->id = id;
    // The tests leave the viewer where the scheduler starts it, which makes z the distance: z 30
    // gives the score 30 in the sweep test.
    scene->centre[2] = z;
    scene->singleView = true;
    CScheduleQuad& quad = scheduler.quads[id];
    quad = {id, 0, false, skin.get(), item.get(), scene.get()};
    skins.push_back(std::move(skin));
    items.push_back(std::move(item));
    scenes.push_back(std::move(scene));
    scheduler.nearbyQuads.insert(id);
    return quad;
  }

  CQuadScheduler scheduler;
  std::vector<std::unique_ptr<CSkinInfo>> skins;
  std::vector<std::unique_ptr<CGenerateQuadSlot>> items;
  std::vector<std::unique_ptr<CPageQuad>> scenes;
};

// The list runs from the lowest score up. A score is the distance plus a step for the class of the
// quad: nothing for a plain refresh, 10000 for low priority (10 gives 10010), 20000 for a loaded
// skin without a current image (5 gives 20005). So the nearest quad, 3, comes last.
TEST_F(QuadScheduleTest, SweepListScoresAndOrder) {
  Add(1, 30.0f);
  Add(2, 10.0f, kSkinFlagRefresh | kSkinFlagLowPriority);
  Add(3, 5.0f, kSkinFlagInTexture);                   // loaded, no current cached image
  CScheduleQuad& current = Add(4, 1.0f, kSkinFlagInTexture);
  current.skin->timestamp = current.skin->cache.modificationTime = 7;  // loaded and current: left out
  Add(5, 2.0f, 0);                                    // not a candidate
  // Its skin asks for a refresh like that of quad 1, so the gateway kind alone keeps it out of the
  // list.
  Add(6, 3.0f).kind = kQuadKindGateway;
  scheduler.RebuildSweepList();
  const auto& list = scheduler.sweepList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].quadId, 1);
  EXPECT_FLOAT_EQ(list[0].score, 30.0f);
  EXPECT_EQ(list[1].quadId, 2);
  EXPECT_FLOAT_EQ(list[1].score, 10010.0f);
  EXPECT_EQ(list[2].quadId, 3);
  EXPECT_FLOAT_EQ(list[2].score, 20005.0f);
}

TEST_F(QuadScheduleTest, NearListTakesTwoAndNarrowsTheRadius) {
  Add(1, 1.0f);
  Add(2, 2.0f);
  Add(3, 3.0f);
  scheduler.lookAheadRadius = 5.0f;
  // One call takes two quads at most. The third candidate is left over, and the radius drops from
  // 5 to 3.
  scheduler.BuildNearList({1, 2, 3}, 0);
  ASSERT_EQ(scheduler.selection().size(), 2u);
  EXPECT_EQ(scheduler.selection()[0].itemId, 1);
  EXPECT_EQ(scheduler.selection()[1].itemId, 2);
  EXPECT_EQ(scheduler.selection()[0].priority, 2.0f);
  EXPECT_FLOAT_EQ(scheduler.lookAheadRadius, 3.0f);
  EXPECT_EQ(scheduler.quads[1].skin->selectionState, 2);
  // Being selected clears the refresh flag, which keeps a quad from being picked twice; quad 3
  // keeps its flag and is the candidate of the next call.
  EXPECT_FALSE(scheduler.quads[1].skin->flags & kSkinFlagRefresh);
  EXPECT_TRUE(scheduler.quads[3].skin->flags & kSkinFlagRefresh);

  // Below the quota the radius grows to its maximum and marks the sweep complete.
  scheduler.BuildNearList({3}, 0);
  // The selection holds the picks of the latest call, so it is 1 here and not 3. The radius then
  // grows by 1 for each call below the quota, 3 to 4 to 5, and the sweep counts as complete on
  // reaching 5.
  EXPECT_EQ(scheduler.selection().size(), 1u);
  EXPECT_FLOAT_EQ(scheduler.lookAheadRadius, 4.0f);
  EXPECT_FALSE(scheduler.sweepComplete);
  scheduler.BuildNearList({}, 0);
  EXPECT_FLOAT_EQ(scheduler.lookAheadRadius, 5.0f);
  EXPECT_TRUE(scheduler.sweepComplete);
}

// The four quads are equally near, so their flags alone decide. Quads 3 and 4 are not loaded
// either; being marked or excluded is what stops them from taking the second place before the
// loaded quad 2.
TEST_F(QuadScheduleTest, NearListPassesByPriorityAndLoadedState) {
  Add(1, 1.0f, kSkinFlagRefresh | kSkinFlagLowPriority);
  Add(2, 1.0f, kSkinFlagRefresh | kSkinFlagInTexture);
  Add(3, 1.0f, kSkinFlagRefresh | kSkinFlagMarked);
  Add(4, 1.0f, kSkinFlagRefresh | kSkinFlagExcluded);
  scheduler.BuildNearList({1, 2, 3, 4}, 0);
  ASSERT_EQ(scheduler.selection().size(), 2u);  // pass 1 takes 1, pass 2 takes 2
  EXPECT_EQ(scheduler.selection()[0].itemId, 1);
  EXPECT_EQ(scheduler.selection()[1].itemId, 2);
}

// Scores equal the ids here, so the stale entries 1 to 6 stand before the valid 7. The first pass
// drops 1 to 5 and ends without a selection; the second drops 6 and reaches 7.
TEST_F(QuadScheduleTest, SweepDropsFiveStaleEntriesInOnePass) {
  for (int id = 1; id <= 6; ++id) Add(id, static_cast<float>(id));
  Add(7, 7.0f);
  scheduler.RebuildSweepList();
  for (int id = 1; id <= 6; ++id) scheduler.quads[id].skin->flags = 0;  // no longer candidates
  scheduler.SweepChangedItems();
  EXPECT_TRUE(scheduler.selection().empty());
  ASSERT_EQ(scheduler.sweepList().size(), 2u);
  EXPECT_EQ(scheduler.sweepList()[0].quadId, 6);
  scheduler.SweepChangedItems();
  ASSERT_EQ(scheduler.selection().size(), 1u);
  EXPECT_EQ(scheduler.selection()[0].itemId, 7);
  EXPECT_EQ(scheduler.sweepList().size(), 1u);  // a selected entry stays
}

TEST_F(QuadScheduleTest, RefreshDelaysGrowAndExpire) {
  CScheduleQuad& quad = Add(1, 1.0f, kSkinFlagMarked);
  // The delay is looked up by the number of attempts and stays at 3600 from the seventh on, while
  // the attempt count runs on to 9.
  const float expected[] = {30, 40, 60, 120, 240, 600, 3600, 3600, 3600};
  for (float delay : expected) {
    scheduler.ScheduleRefresh(1);
    EXPECT_FLOAT_EQ(scheduler.refreshTable().at(1).delaySeconds, delay);
  }
  EXPECT_EQ(scheduler.refreshTable().at(1).attempts, 9);

  CQuadScheduler fresh;
  // The copy shares the skin pointer, so flag changes made through the new scheduler show in
  // quad.skin. Its refresh table is its own and begins again at 30 seconds.
  fresh.quads[1] = quad;
  fresh.ScheduleRefresh(1);
  fresh.AdvanceRefreshTimers(5.0f);  // not above the pass threshold
  EXPECT_FLOAT_EQ(fresh.refreshTable().at(1).delaySeconds, 30.0f);
  // The 5 seconds of the call before were kept, not lost: 30 - (5 + 20) = 5.
  fresh.AdvanceRefreshTimers(20.0f);
  EXPECT_FLOAT_EQ(fresh.refreshTable().at(1).delaySeconds, 5.0f);
  EXPECT_TRUE(quad.skin->flags & kSkinFlagMarked);
  // 6 seconds exceed the 5 that remain; the delay stops at 0 instead of going negative, and the
  // skin changes from marked to a refresh candidate.
  fresh.AdvanceRefreshTimers(6.0f);
  EXPECT_FLOAT_EQ(fresh.refreshTable().at(1).delaySeconds, 0.0f);
  EXPECT_FALSE(quad.skin->flags & kSkinFlagMarked);
  EXPECT_TRUE(quad.skin->flags & kSkinFlagRefresh);
  ASSERT_EQ(fresh.sweepList().size(), 1u);  // the empty sweep list was rebuilt
}

TEST_F(QuadScheduleTest, NearListHoldsSixteenDistinctItems) {
  for (int id = 1; id <= 18; ++id) Add(id, static_cast<float>(id));
  std::vector<int> visible;
  for (int id = 1; id <= 18; ++id) visible.push_back(id);
  // Each round takes the two nearest quads that still have the refresh flag. Eight rounds fill the
  // 16 places; the ninth picks 17 and 18 and finds no room.
  for (int round = 0; round < 9; ++round) scheduler.BuildNearList(visible, 0);
  ASSERT_EQ(scheduler.nearList().size(), 16u);
  EXPECT_EQ(scheduler.nearList()[15].itemId, 16);
  // The two that did not fit are candidates again.
  EXPECT_TRUE(scheduler.quads[17].skin->flags & kSkinFlagRefresh);
  EXPECT_TRUE(scheduler.quads[18].skin->flags & kSkinFlagRefresh);
  // Two places become free, just enough for 17 and 18, which got their refresh flags back above.
  scheduler.ConsumeNearList(2);
  scheduler.BuildNearList(visible, 0);
  EXPECT_EQ(scheduler.nearList().back().itemId, 18);
}

TEST_F(QuadScheduleTest, LoadRequestsAndClassification) {
  auto answers = std::make_shared<plat::ScriptedAnswerer>();
  // The refused calls below raise message boxes. The scripted answerer has to be in place before
  // them, so that the boxes are recorded and their texts can be checked.
  plat::ScopedAnswerer scoped{answers};
  Add(1, 1.0f).value = 42;
  EXPECT_FALSE(scheduler.QueuePageLoad(1.0f, 0, 5, 0));
  EXPECT_FALSE(scheduler.QueuePageLoad(1.0f, 1, 0, 0));
  ASSERT_EQ(answers->Boxes().size(), 2u);
  EXPECT_NE(answers->Boxes()[0].box.text.Find(L"2759"), -1);
  EXPECT_NE(answers->Boxes()[1].box.text.Find(L"2765"), -1);
  EXPECT_FALSE(scheduler.pageLoadsPending);
  EXPECT_TRUE(scheduler.QueuePageLoad(3.0f, 1, 5, 0));
  EXPECT_FALSE(scheduler.QueuePageLoad(3.0f, 1, 5, 0));  // already requested
  ASSERT_EQ(scheduler.pageLoads().size(), 1u);
  // The number 42 was set on quad 1, so the request copies its value from the quad named by the
  // second argument.
  EXPECT_EQ(scheduler.pageLoads()[0].value, 42);
  EXPECT_TRUE(scheduler.pageLoadsPending);

  EXPECT_TRUE(scheduler.AddPriorityRequest(1));
  EXPECT_FALSE(scheduler.AddPriorityRequest(9));
  EXPECT_EQ(scheduler.priorityRequests().size(), 1u);

  // Three cases for the classification: a cached image with the skin's own timestamp (9 and 9),
  // one that is older (8 against 9), and no cached image. The flags set here are partly wrong on
  // purpose, since the result must follow from the cache.
  CSkinInfo& current = *Add(2, 1.0f, kSkinFlagRefresh | kSkinFlagForcedRefresh).skin;
  current.cache.textureId = 4;
  current.cache.modificationTime = current.timestamp = 9;
  CSkinInfo& stale = *Add(3, 1.0f, 0).skin;
  stale.cache.textureId = 5;
  stale.cache.modificationTime = 8;
  stale.timestamp = 9;
  CSkinInfo& uncached = *Add(4, 1.0f, kSkinFlagMarked | kSkinFlagInTexture).skin;
  scheduler.ClassifyLoadedItems();
  EXPECT_EQ(current.flags, kSkinFlagInTexture);
  // An outdated image stays in use while its replacement is requested, so the skin is both loaded
  // and due for a refresh.
  EXPECT_EQ(stale.flags, kSkinFlagInTexture | kSkinFlagRefresh | kSkinFlagForcedRefresh);
  EXPECT_EQ(uncached.flags, kSkinFlagRefresh);

  scheduler.AssignItemRandomNumbers();
  for (const auto& [id, quad] : scheduler.quads) {
    EXPECT_GE(quad.value, 0);
    EXPECT_LT(quad.value, 100);
  }
}

// Look-ups through the dense index agree with the tree as quads come and go, including ids
// too far apart for the index.
TEST(ScheduleQuadTableTest, LookUpsFollowEveryChange) {
  struct Case {
    const char* name;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"dense, out of order", {3, 1, 2, 7}},
      {"sparse ids fall back to the tree", {5, 2000000, 9}},
      {"negative id", {-4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScheduleQuadTable table;
    EXPECT_EQ(table.find(1), table.end());
    for (int id : c.ids) {
      table[id].quadId = id;
      for (int seen : c.ids) {
        // An id counts as added once its position in the list is not after that of the current id.
        // With 3, 1, 2, 7 and the current id 1, the table must find 3 and 1 but not yet 2 and 7.
        const bool added = std::find(c.ids.begin(), c.ids.end(), seen) <= std::find(c.ids.begin(), c.ids.end(), id);
        auto found = table.find(seen);
        ASSERT_EQ(found != table.end(), added) << seen;
        if (added) {
          EXPECT_EQ(found->second.quadId, seen);
        }
      }
    }
    // Neither 8 nor 0 occurs in a case; in the dense one they lie just beyond the ids on either
    // side.
    EXPECT_EQ(table.find(8), table.end());
    EXPECT_EQ(table.find(0), table.end());
    table[c.ids.front()].value = 42;  // no new quad
    EXPECT_EQ(table.find(c.ids.front())->second.value, 42);
    EXPECT_EQ(table.size(), c.ids.size());
    table.clear();
    // Clearing has to empty the index together with the tree, or a look-up would still lead to a
    // removed quad. The insertion of 4 then shows that the table can be filled again.
    for (int id : c.ids) EXPECT_EQ(table.find(id), table.end());
    table[4].quadId = 4;
    EXPECT_EQ(table.find(4)->second.quadId, 4);
  }
}

// The spans give the texture size: 256 pixels cover 0.25 of the width, which is 1024, and 128
// cover 0.25 of the height, which is 512. Centring leaves (1 - 0.25) / 2 = 0.375 on each side.
TEST(PageTextureCoordinatesTest, CentredAndTopAligned) {
  float u0, v0, u1, v1;
  PageTextureCoordinates(256, 128, false, u0, v0, u1, v1);
  EXPECT_FLOAT_EQ(u0, 0.375f);
  EXPECT_FLOAT_EQ(u1, 0.625f);
  EXPECT_FLOAT_EQ(v0, 0.375f);
  EXPECT_FLOAT_EQ(v1, 0.625f);
  // Top alignment moves the vertical range to 0 to 0.25 and keeps its length.
  PageTextureCoordinates(256, 128, true, u0, v0, u1, v1);
  EXPECT_FLOAT_EQ(v0, 0.0f);
  EXPECT_FLOAT_EQ(v1, 0.25f);
}

}  // namespace
