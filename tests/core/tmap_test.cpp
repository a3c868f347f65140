#include "core/tmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
  static inline int live = 0;
  int value = 0;
  Item() { ++live; }
  explicit Item(int v) : value(v) { ++live; }
  Item(const Item& o) : value(o.value) { ++live; }
  ~Item() { --live; }
};

class TMapTest : public testing::Test {
protected:
  void SetUp() override { Item::live = 0; }
  void TearDown() override { EXPECT_EQ(Item::live, 0) << "an object outlived every map"; }

  // Adds objects with the given values under the given ids.
  static void Fill(CTMap<Item>& map, std::initializer_list<std::pair<unsigned, int>> entries) {
    for (auto [id, value] : entries) ASSERT_TRUE(map.AddSharedWithId(boost::make_shared<Item>(value), id));
  }

  // The (id, value) pairs of a plain walk.
  static std::vector<std::pair<unsigned, int>> Walk(CTMap<Item>& map) {
    std::vector<std::pair<unsigned, int>> seen;
    Item* item = nullptr;
    for (bool ok = map.GetFirst(item); ok; ok = map.GetNext(item)) seen.emplace_back(map.GetCurrentId(), item->value);
    return seen;
  }
};

using Entries = std::vector<std::pair<unsigned, int>>;

TEST_F(TMapTest, NewIdsFollowTheHighestId) {
  CTMap<Item> map;
  Item* item = nullptr;
  EXPECT_EQ(map.CreateNew(item), 1u);
  EXPECT_EQ(map.CreateNew(item), 2u);
  EXPECT_TRUE(map.Remove(2));
  EXPECT_EQ(map.CreateNew(item), 2u);  // the highest id fell back to 1
  EXPECT_TRUE(map.Remove(1));
  EXPECT_EQ(map.CreateNew(item), 3u);  // 2 is still there
  EXPECT_EQ(map.GetCount(), 2u);

  CTMap<Item> other;
  Item* ten = other.CreateWithId(10);
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(other.CreateWithId(10), nullptr);
  EXPECT_EQ(other.CreateNew(item), 11u);
  EXPECT_EQ(other.GetCount(), 2u);
  Item* got = nullptr;
  EXPECT_TRUE(other.Get(10, got));
  EXPECT_EQ(got, ten);
  boost::shared_ptr<Item> shared;
  EXPECT_FALSE(other.CreateSharedWithId(11, shared));
  EXPECT_FALSE(shared);
  EXPECT_TRUE(other.CreateSharedWithId(4, shared));
  EXPECT_EQ(Item::live, 2 + 3);
  EXPECT_EQ(other.CreateNew(item), 12u);

  other.Clear();
  EXPECT_EQ(other.GetHighestId(), 0u);
  EXPECT_EQ(other.GetCount(), 0u);
  EXPECT_EQ(Item::live, 2 + 1);  // `shared` still holds id 4's object; the map held the rest
  EXPECT_EQ(other.CreateNew(item), 1u);
}

TEST_F(TMapTest, IdZeroIsNoId) {
  CTMap<Item> map;
  Fill(map, {{1, 10}});
  Item* item = nullptr;
  boost::shared_ptr<Item> shared;
  EXPECT_FALSE(map.Exists(0));
  EXPECT_FALSE(map.Get(0, item));
  EXPECT_FALSE(map.GetShared(0, shared));
  EXPECT_FALSE(map.Remove(0));
  EXPECT_EQ(map.CreateWithId(0), nullptr);  // it could never be looked up again
  EXPECT_EQ(map.GetCount(), 1u);
  EXPECT_EQ(Item::live, 1);
  EXPECT_EQ(item, nullptr);  // out arguments are written only on success
  EXPECT_FALSE(shared);
}

TEST_F(TMapTest, EmptyEntriesCountButAreNotFound) {
  CTMap<Item> map;
  EXPECT_TRUE(map.AddSharedWithId(nullptr, 5));
  EXPECT_EQ(map.GetHighestId(), 5u);
  EXPECT_EQ(map.GetCount(), 1u);
  EXPECT_FALSE(map.Exists(5));
  Item* item = nullptr;
  EXPECT_FALSE(map.Get(5, item));
  EXPECT_FALSE(map.GetFirst(item));
  EXPECT_EQ(map.GetFirstId(), 0u);
  EXPECT_EQ(map.GetCurrentId(), 5u);  // the cursor stands on it all the same
  EXPECT_FALSE(map.AddSharedWithId(boost::make_shared<Item>(1), 5));  // the id has an entry
  EXPECT_TRUE(map.Remove(5));
  EXPECT_EQ(map.GetCount(), 0u);
  EXPECT_EQ(map.GetHighestId(), 0u);
  EXPECT_FALSE(map.Remove(5));
  EXPECT_EQ(map.GetCount(), 0u);  // never below 0

  // Removing the highest id lowers it to the largest id that holds an object.
  Fill(map, {{2, 20}, {3, 30}});
  EXPECT_TRUE(map.AddSharedWithId(nullptr, 4));
  EXPECT_TRUE(map.AddSharedWithId(boost::make_shared<Item>(60), 6));
  EXPECT_TRUE(map.Remove(6));
  EXPECT_EQ(map.GetHighestId(), 3u);
  // The walk stops at the empty entry.
  EXPECT_EQ(Walk(map), (Entries{{2, 20}, {3, 30}}));

  EXPECT_EQ(map.AddShared(nullptr), 0u);  // 4 holds the empty entry: not stored, and said so
  EXPECT_EQ(map.AddShared(nullptr), 5u);
  EXPECT_EQ(map.GetCount(), 4u);
}

TEST_F(TMapTest, AddCopyHandsBackTheStoredCopy) {
  CTMap<Item> map;
  Item* mine = new Item(7);
  const unsigned id = map.AddCopy(mine);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(Item::live, 1);  // the caller's object was deleted
  Item* stored = nullptr;
  ASSERT_TRUE(map.Get(id, stored));
  EXPECT_EQ(mine, stored);
  EXPECT_EQ(stored->value, 7);

  Item* another = new Item(8);
  Item* const before = another;
  EXPECT_FALSE(map.AddCopyWithId(another, 1));  // taken: the caller keeps its object
  EXPECT_EQ(another, before);
  EXPECT_TRUE(map.AddCopyWithId(another, 9));
  EXPECT_EQ(another->value, 8);
  EXPECT_EQ(Item::live, 2);
  EXPECT_EQ(map.GetHighestId(), 9u);
  EXPECT_EQ(map.GetCount(), 2u);
}

TEST_F(TMapTest, PlainWalk) {
  CTMap<Item> map;
  Item* item = nullptr;
  EXPECT_FALSE(map.GetFirst(item));
  EXPECT_EQ(map.GetCurrentId(), 0u);
  EXPECT_FALSE(map.GetNext(item));  // never positioned: at the end

  Fill(map, {{8, 80}, {2, 20}, {5, 50}});
  EXPECT_EQ(Walk(map), (Entries{{2, 20}, {5, 50}, {8, 80}}));
  EXPECT_FALSE(map.GetNext(item));  // stays at the end
  EXPECT_EQ(map.GetCurrentId(), 0u);

  boost::shared_ptr<Item> shared;
  EXPECT_TRUE(map.GetFirstShared(shared));
  EXPECT_EQ(shared->value, 20);
  EXPECT_EQ(shared.use_count(), 2);
  EXPECT_TRUE(map.GetNextShared(shared));
  EXPECT_EQ(shared->value, 50);
  EXPECT_EQ(map.GetFirstId(), 2u);

  // Removing the entry under the cursor ends the walk rather than leave the cursor dangling.
  EXPECT_TRUE(map.Remove(2));
  EXPECT_EQ(map.GetCurrentId(), 0u);
  EXPECT_FALSE(map.GetNext(item));
  EXPECT_EQ(Walk(map), (Entries{{5, 50}, {8, 80}}));
}

TEST_F(TMapTest, SnapshotWalkSurvivesRemoval) {
  CTMap<Item> map;
  Fill(map, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  std::vector<int> visited;
  Item* item = nullptr;
  for (bool ok = map.SnapshotFirst(item); ok; ok = map.SnapshotNext(item)) {
    visited.push_back(item->value);
    // Remove the visited entry and the next one: the snapshot keeps both alive and visits both.
    map.Remove(static_cast<unsigned>(item->value / 10));
    map.Remove(static_cast<unsigned>(item->value / 10 + 1));
    Item* added = nullptr;
    map.CreateNew(added);  // not visited
    added->value = -1;
    EXPECT_EQ(item->value % 10, 0);  // still alive after its removal
  }
  EXPECT_EQ(visited, (std::vector<int>{10, 20, 30, 40}));
  EXPECT_FALSE(map.Exists(1));
  EXPECT_FALSE(map.Exists(4));
  // Only the objects added during the walk are left: the snapshot let go of the others.
  EXPECT_EQ(Item::live, static_cast<int>(map.GetCount()));
  map.Clear();
  EXPECT_EQ(Item::live, 0);
}

TEST_F(TMapTest, SnapshotLeftEarlyAndClearedInTheLoop) {
  CTMap<Item> map;
  Fill(map, {{1, 10}, {2, 20}, {3, 30}});
  Item* item = nullptr;
  ASSERT_TRUE(map.SnapshotFirst(item));
  EXPECT_TRUE(map.Remove(1));
  EXPECT_EQ(Item::live, 3);  // kept by the unfinished snapshot
  map.ClearSnapshot();
  EXPECT_EQ(Item::live, 2);

  // An unfinished snapshot's entries stay for the next walk.
  ASSERT_TRUE(map.SnapshotFirst(item));
  EXPECT_EQ(item->value, 20);
  EXPECT_TRUE(map.Remove(2));
  std::vector<int> visited;
  for (bool ok = map.SnapshotFirst(item); ok; ok = map.SnapshotNext(item)) visited.push_back(item->value);
  EXPECT_EQ(visited, (std::vector<int>{20, 30}));

  // Clear inside the loop ends the walk at its next step.
  Fill(map, {{5, 50}, {6, 60}});
  visited.clear();
  for (bool ok = map.SnapshotFirst(item); ok; ok = map.SnapshotNext(item)) {
    visited.push_back(item->value);
    map.Clear();
  }
  EXPECT_EQ(visited, (std::vector<int>{30}));
  EXPECT_EQ(Item::live, 0);

  // An empty map, and a snapshot that starts at an empty entry.
  EXPECT_FALSE(map.SnapshotFirst(item));
  EXPECT_TRUE(map.AddSharedWithId(nullptr, 1));
  Fill(map, {{2, 20}});
  EXPECT_FALSE(map.SnapshotFirst(item));
}

TEST_F(TMapTest, Renumber) {
  struct {
    bool lastEmpty;
    unsigned highest;
  } cases[] = {{false, 3}, {true, 2}};
  for (const auto& c : cases) {
    CTMap<Item> map;
    Fill(map, {{3, 30}, {7, 70}});
    ASSERT_TRUE(map.AddSharedWithId(c.lastEmpty ? nullptr : boost::make_shared<Item>(90), 9));
    EXPECT_TRUE(map.Renumber());
    EXPECT_EQ(map.GetHighestId(), c.highest);
    EXPECT_EQ(map.GetCount(), 3u);
    EXPECT_EQ(map.GetFirstId(), 1u);
    const Entries expected = c.lastEmpty ? Entries{{1, 30}, {2, 70}} : Entries{{1, 30}, {2, 70}, {3, 90}};
    EXPECT_EQ(Walk(map), expected);
    EXPECT_EQ(map.GetCurrentId(), c.lastEmpty ? 3u : 0u);
    EXPECT_FALSE(map.Exists(9));

    Item* item = nullptr;
    // After the empty entry took 3, the next new id finds it taken once, then moves on.
    if (c.lastEmpty) {
      EXPECT_EQ(map.CreateNew(item), 0u);
    }
    EXPECT_EQ(map.CreateNew(item), 4u);
  }
}

TEST_F(TMapTest, CopiesAreIndependentButShareTheObjects) {
  CTMap<Item> source;
  Fill(source, {{1, 10}, {4, 40}});
  Item* first = nullptr;
  source.Get(1, first);

  CTMap<Item> copy(source);
  CTMap<Item> assigned;
  Fill(assigned, {{2, 99}, {3, 98}});
  assigned = source;
  EXPECT_EQ(Item::live, 2);  // assignment dropped the target's own objects; nothing was copied

  for (CTMap<Item>* map : {&copy, &assigned}) {
    EXPECT_EQ(map->GetHighestId(), 4u);
    EXPECT_EQ(map->GetCount(), 2u);
    Item* shared = nullptr;
    ASSERT_TRUE(map->Get(1, shared));
    EXPECT_EQ(shared, first);
    Item* created = nullptr;
    EXPECT_EQ(map->CreateNew(created), 5u);
    EXPECT_TRUE(map->Remove(4));
  }
  // The source saw none of it.
  EXPECT_EQ(Walk(source), (Entries{{1, 10}, {4, 40}}));
  EXPECT_EQ(source.GetHighestId(), 4u);
  Item* created = nullptr;
  EXPECT_EQ(source.CreateNew(created), 5u);
  EXPECT_NE(created, nullptr);

  assigned = assigned;
  EXPECT_EQ(assigned.GetCount(), 2u);
  EXPECT_TRUE(assigned.Exists(5));

  // Maps of maps copy their inner maps through the same copy.
  CTMap<CTMap<Item>> outer;
  CTMap<Item>* inner = new CTMap<Item>(source);
  EXPECT_EQ(outer.AddCopy(inner), 1u);
  EXPECT_TRUE(inner->Exists(5));
}

}  // namespace
