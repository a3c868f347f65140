/*
 * Checks a table that keeps reference-counted resources under numeric ids, using a probe type that
 * counts its live instances and writes each recorded call into a string list. The fixture points
 * the probe's static list at its own vector before a test and clears that pointer afterwards, so a
 * test can read back which operations the table ran and in what order. The live count shows when
 * the table, a caller or a walk's snapshot lets go of an object. The tests cover id assignment,
 * ownership on adding and removing, passes over the entries, the two kinds of walk, and memory
 * totals and descriptions.
 */
#include "engine/dx_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A resource that records the calls it gets.
struct DxProbe final : CTDxEntry<DxProbe> {
  // Not reset between tests, so the exact counts below rely on earlier tests having destroyed
  // their probes.
  static inline int s_alive = 0;
  // Borrowed from the running fixture. While it is null, Note records nothing but still returns
  // the result.
  static inline std::vector<std::string>* s_calls = nullptr;

  DxProbe() { ++s_alive; }
  // A copy has to count itself, because its destructor will count down. The id is not carried
  // over, so a copy starts at 0.
  DxProbe(const DxProbe& other) : CTDxEntry<DxProbe>(other), name(other.name), result(other.result), size(other.size) {
    ++s_alive;
  }
  ~DxProbe() { --s_alive; }

  HRESULT OneTimeInit() override { return Note("init"); }
  // std::to_string prints six decimals, so 0.25f is recorded as "move 0.250000", the text the pass
  // test expects.
  HRESULT FrameMove(IDirect3DDevice8*, float elapsed) override { return Note("move " + std::to_string(elapsed)); }
  // Defined further down, since its body calls into a table of DxProbe and needs the complete
  // type.
  HRESULT Render(IDirect3DDevice8*) override;
  HRESULT Restore(IDirect3DDevice8*) override { return Note("restore"); }
  HRESULT Invalidate(IDirect3DDevice8*) override { return Note("invalidate"); }
  HRESULT Delete(IDirect3DDevice8*) override { return Note("delete"); }
  void SetId(std::uint32_t newId) override { id = newId; }
  std::uint32_t GetMemorySize() override { return size; }

  HRESULT Note(const std::string& what) {
    if (s_calls != nullptr) s_calls->push_back(name + " " + what);
    return result;
  }

  std::string name = "?";
  // Returned by each recorded operation, so a test can make one chosen entry report something
  // other than S_OK.
  HRESULT result = S_OK;
  std::uint32_t size = 0;
  std::uint32_t id = 0;
};

// A resource with a description of its own.
struct Named final : CTDxEntry<Named> {
  HRESULT Restore(IDirect3DDevice8*) override { return S_OK; }
  HRESULT Invalidate(IDirect3DDevice8*) override { return S_OK; }
  HRESULT Delete(IDirect3DDevice8*) override { return S_OK; }
  // Appends instead of assigning, so what the table has already put in the text stays in front.
  void Describe(CString* text) override { *text += L"named"; }
};

using Table = CTDxManager<DxProbe>;

// While set, every render looks up id 1 in this table, as a resource that finds a sibling does.
Table* g_lookupDuringRender = nullptr;

HRESULT DxProbe::Render(IDirect3DDevice8*) {
  // The lookup runs before the call is recorded, and its answer is ignored; just its effect on the
  // running pass matters.
  if (g_lookupDuringRender != nullptr) g_lookupDuringRender->Exists(1);
  return Note("render");
}

class DxManagerTest : public ::testing::Test {
protected:
  void SetUp() override { DxProbe::s_calls = &calls; }
  void TearDown() override {
    // The vector dies with the fixture, so leaving the pointer set would let a later probe write
    // into freed memory.
    DxProbe::s_calls = nullptr;
  }
  // The returned pointer is borrowed: the table owns the object, and removing the entry can
  // destroy it. In an empty table successive calls get ids 1, 2, 3.
  DxProbe* Make(Table& table, const std::string& name, HRESULT result = S_OK) {
    DxProbe* p = nullptr;
    table.CreateNew(&p);
    p->name = name;
    p->result = result;
    return p;
  }
  std::vector<std::string> calls;
};

// A new id is the highest stored id plus one, or 1 in an empty table. With 1, 2, 3 stored,
// removing 3 makes the next id 3 again, while removing 2 leaves 3 as the highest and gives 4.
TEST_F(DxManagerTest, AutomaticIds) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> explicitIds;  // CreateWithId, in order, after three CreateNew when `three`
    bool three;
    // 0 stands for no removal, which is free to use because 0 is never a stored id.
    std::uint32_t removed;
    std::uint32_t expected;
  } cases[] = {
      {"empty table", {}, false, 0, 1},
      {"highest removed comes back", {}, true, 3, 3},
      {"lower removed is not reused", {}, true, 2, 4},
      {"explicit id raises the highest", {10}, false, 0, 11},
      {"explicit lower id leaves it", {10, 4}, false, 0, 11},
      {"rescan after removing the explicit id", {10}, true, 10, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table table;
    // The automatic entries go in before the explicit ones. Added after id 10 they would become 11
    // to 13, and removing 10 would no longer lower the highest id.
    if (c.three) {
      for (int i = 0; i < 3; ++i) table.CreateNew(nullptr);
    }
    for (std::uint32_t id : c.explicitIds) {
      ASSERT_NE(table.CreateWithId(id), nullptr);
    }
    if (c.removed != 0) {
      ASSERT_TRUE(table.Remove(c.removed));
    }
    EXPECT_EQ(table.CreateNew(nullptr), c.expected);
  }

  Table shared;
  EXPECT_EQ(shared.AddShared(boost::shared_ptr<DxProbe>(new DxProbe)), 1u);
  EXPECT_EQ(shared.AddShared(boost::shared_ptr<DxProbe>(new DxProbe)), 2u);
  EXPECT_EQ(shared.GetEntryCount(), 2u);
}

TEST_F(DxManagerTest, ClearStartsAgain) {
  Table table;
  ASSERT_NE(table.CreateWithId(5), nullptr);
  ASSERT_NE(table.CreateWithId(9), nullptr);
  EXPECT_EQ(DxProbe::s_alive, 2);
  // The table held the sole references, so both probes die here. The highest id is forgotten too:
  // the next one is 1, not 10.
  table.Clear();
  EXPECT_EQ(DxProbe::s_alive, 0);
  EXPECT_FALSE(table.Exists(5));
  EXPECT_EQ(table.CreateNew(nullptr), 1u);
  EXPECT_EQ(table.GetEntryCount(), 1u);
}

TEST_F(DxManagerTest, TakenIdsKeepTheFirstObject) {
  Table table;
  DxProbe* first = table.CreateWithId(4);
  ASSERT_NE(first, nullptr);
  first->name = "first";
  EXPECT_EQ(table.CreateWithId(4), nullptr);
  // The refused probe belongs to the temporary pointer alone and dies with this statement, which
  // the final live count of 1 depends on.
  EXPECT_FALSE(table.AddSharedWithId(boost::shared_ptr<DxProbe>(new DxProbe), 4));
  DxProbe* got = nullptr;
  ASSERT_TRUE(table.Get(4, &got));
  EXPECT_EQ(got, first);
  EXPECT_EQ(got->name, "first");
  EXPECT_EQ(table.GetEntryCount(), 1u);

  // Id 0 means no entry and is never stored.
  EXPECT_EQ(table.CreateWithId(0), nullptr);
  EXPECT_FALSE(table.AddSharedWithId(boost::shared_ptr<DxProbe>(new DxProbe), 0));
  DxProbe* mine = new DxProbe;
  EXPECT_FALSE(table.AddCopyWithId(&mine, 0));
  // A refused copy leaves ownership with the caller.
  delete mine;
  EXPECT_EQ(table.GetEntryCount(), 1u);
  EXPECT_EQ(DxProbe::s_alive, 1);
}

TEST_F(DxManagerTest, AddCopyReplacesTheCallersObject) {
  Table table;
  table.CreateWithId(2);

  DxProbe* mine = new DxProbe;
  mine->name = "mine";
  EXPECT_FALSE(table.AddCopyWithId(&mine, 2));
  EXPECT_EQ(mine->name, "mine");  // neither changed nor destroyed
  EXPECT_EQ(DxProbe::s_alive, 2);

  DxProbe* before = mine;
  // The count goes from 2 to 3 when the copy is made and back to 2 when the original is destroyed.
  // The old address is just compared afterwards, not dereferenced.
  ASSERT_TRUE(table.AddCopyWithId(&mine, 7));
  EXPECT_NE(mine, before);  // the object handed in is gone, the pointer names the stored copy
  EXPECT_EQ(DxProbe::s_alive, 2);
  DxProbe* stored = nullptr;
  ASSERT_TRUE(table.Get(7, &stored));
  EXPECT_EQ(stored, mine);
  EXPECT_EQ(stored->name, "mine");

  DxProbe* other = new DxProbe;
  other->name = "other";
  // The highest id is 7, so this entry gets 8.
  EXPECT_EQ(table.AddCopy(&other), 8u);
  ASSERT_TRUE(table.Get(8, &stored));
  EXPECT_EQ(stored, other);
  EXPECT_EQ(DxProbe::s_alive, 3);
  EXPECT_EQ(table.GetEntryCount(), 3u);

  DxProbe* none = nullptr;
  // Both a null object and a null argument yield 0, the id that means no entry.
  EXPECT_EQ(table.AddCopy(&none), 0u);
  EXPECT_EQ(table.AddCopy(nullptr), 0u);
}

TEST_F(DxManagerTest, LookupsAndRemove) {
  Table table;
  DxProbe* a = Make(table, "a");
  // Never dereferenced; it shows that a failed Get leaves the caller's pointer as it was.
  DxProbe* sentinel = reinterpret_cast<DxProbe*>(0x1);
  DxProbe* out = sentinel;
  boost::shared_ptr<DxProbe> sharedOut;

  EXPECT_FALSE(table.Exists(0));
  EXPECT_FALSE(table.Get(0, &out));
  EXPECT_FALSE(table.Get(2, &out));
  EXPECT_EQ(out, sentinel);
  EXPECT_FALSE(table.GetShared(2, &sharedOut));
  EXPECT_FALSE(sharedOut);

  // This second reference keeps the probe alive after Remove, until the reset below.
  ASSERT_TRUE(table.GetShared(1, &sharedOut));
  EXPECT_EQ(sharedOut.get(), a);
  EXPECT_TRUE(table.Exists(1));

  // The second argument of Remove does not matter; the object outlives the table's reference.
  EXPECT_FALSE(table.Remove(0, 5));
  EXPECT_FALSE(table.Remove(7, 0));
  EXPECT_TRUE(table.Remove(1, 12345));
  EXPECT_FALSE(table.Remove(1));
  EXPECT_EQ(table.GetEntryCount(), 0u);
  EXPECT_EQ(DxProbe::s_alive, 1);
  sharedOut.reset();
  EXPECT_EQ(DxProbe::s_alive, 0);
  EXPECT_TRUE(calls.empty()) << "a table calls no entry operation on add or remove";
}

TEST_F(DxManagerTest, PassesRunEveryEntry) {
  Table table;
  Make(table, "a");
  // S_FALSE passes the SUCCEEDED macro, yet the pass reports E_FAIL: a result other than S_OK
  // counts as failure, and the entries after it still run.
  Make(table, "b", S_FALSE);
  Make(table, "c");
  table.AddShared(boost::shared_ptr<DxProbe>());  // an entry without an object is skipped

  struct Pass {
    // Doubles as the text each probe should record for the pass.
    const char* what;
    HRESULT (*run)(Table&);
  } passes[] = {
      {"init", [](Table& t) { return t.InitAll(); }},
      {"move 0.250000", [](Table& t) { return t.FrameMoveAll(nullptr, 0.25f); }},
      {"render", [](Table& t) { return t.RenderAll(nullptr); }},
      {"restore", [](Table& t) { return t.RestoreAll(nullptr); }},
      {"invalidate", [](Table& t) { return t.InvalidateAll(nullptr); }},
      {"delete", [](Table& t) { return t.DeleteAll(nullptr); }},
  };
  for (const Pass& pass : passes) {
    calls.clear();
    EXPECT_EQ(pass.run(table), E_FAIL) << pass.what;
    const std::string w = pass.what;
    EXPECT_EQ(calls, (std::vector<std::string>{"a " + w, "b " + w, "c " + w}));
  }

  // A lookup in the same table from inside the pass does not disturb the pass.
  g_lookupDuringRender = &table;
  calls.clear();
  table.RenderAll(nullptr);
  // Cleared before the table goes out of scope, or a later render would look into a destroyed
  // table.
  g_lookupDuringRender = nullptr;
  EXPECT_EQ(calls, (std::vector<std::string>{"a render", "b render", "c render"}));

  DxProbe* b = nullptr;
  ASSERT_TRUE(table.Get(2, &b));
  // With b fixed, the entry without an object is still in the table and does not turn the result
  // into a failure.
  b->result = S_OK;
  EXPECT_EQ(table.InitAll(), S_OK);
  EXPECT_EQ(Table().InitAll(), S_OK);
}

TEST_F(DxManagerTest, CursorWalk) {
  Table table;
  for (const char* name : {"a", "b", "c", "d"}) Make(table, name);
  auto walk = [&] {
    std::string seen;
    DxProbe* p = nullptr;
    for (bool more = table.First(&p); more; more = table.Next(&p)) seen += p->name;
    return seen;
  };
  EXPECT_EQ(walk(), "abcd");

  // Removing the current entry leaves the cursor on the next, which Next then steps over.
  std::string seen;
  DxProbe* p = nullptr;
  for (bool more = table.First(&p); more; more = table.Next(&p)) {
    seen += p->name;
    // Removing b moves the cursor to c, and Next then goes on to d, so c is missed though still
    // stored. The removed object is gone, so p must not be read until Next has set it again.
    if (p->name == "b") table.Remove(2);
  }
  EXPECT_EQ(seen, "abd");

  // A walk ends at an entry without an object.
  ASSERT_TRUE(table.AddSharedWithId(boost::shared_ptr<DxProbe>(), 2));
  EXPECT_FALSE(table.Exists(2));
  EXPECT_EQ(walk(), "a");

  table.Clear();
  EXPECT_FALSE(table.First(&p));
  EXPECT_FALSE(table.Next(&p));
}

TEST_F(DxManagerTest, SnapshotWalk) {
  Table table;
  DxProbe* p = nullptr;
  EXPECT_FALSE(table.SnapshotFirst(&p));
  EXPECT_EQ(table.GetSnapshotId(), 0u);

  Make(table, "a");
  Make(table, "b");
  std::string seen;
  for (bool more = table.SnapshotFirst(&p); more; more = table.SnapshotNext(&p)) {
    seen += p->name + std::to_string(table.GetSnapshotId());
    // Unlike the cursor walk, this one skips nothing, because it steps through its own list of
    // references.
    table.Remove(table.GetSnapshotId());  // the walk's copy keeps the object alive
    EXPECT_EQ(DxProbe::s_alive, 2);
  }
  EXPECT_EQ(seen, "a1b2");
  EXPECT_EQ(table.GetSnapshotId(), 0u);
  EXPECT_EQ(DxProbe::s_alive, 0);  // the copy went with the end of the walk
}

TEST_F(DxManagerTest, AbandonedSnapshotKeepsItsEntries) {
  Table table;
  Make(table, "a");
  Make(table, "b");
  DxProbe* p = nullptr;
  ASSERT_TRUE(table.SnapshotFirst(&p));
  EXPECT_EQ(p->name, "a");
  ASSERT_TRUE(table.Remove(1));
  EXPECT_EQ(DxProbe::s_alive, 2);

  // Starting again while a snapshot is held rewinds that snapshot instead of taking a new one.
  // After ClearSnapshot a fresh one is taken, holding b alone.
  ASSERT_TRUE(table.SnapshotFirst(&p));
  EXPECT_EQ(p->name, "a") << "the snapshot kept the removed object";
  table.ClearSnapshot();
  EXPECT_EQ(DxProbe::s_alive, 1);
  EXPECT_FALSE(table.SnapshotNext(&p));
  ASSERT_TRUE(table.SnapshotFirst(&p));
  EXPECT_EQ(p->name, "b");
  table.Clear();  // ends the walk
  EXPECT_FALSE(table.SnapshotNext(&p));
  EXPECT_EQ(DxProbe::s_alive, 0);
}

TEST_F(DxManagerTest, MemoryIdsAndDescriptions) {
  Table table;
  EXPECT_EQ(table.GetMemorySize(), 0u);
  // The two sizes add up to 0x1FFFFFFE0, which a 32-bit sum would cut to 0xFFFFFFE0.
  Make(table, "a")->size = 0xFFFFFFF0u;
  Make(table, "b")->size = 0xFFFFFFF0u;
  table.AddShared(boost::shared_ptr<DxProbe>());
  EXPECT_EQ(table.GetMemorySize(), 2ull * 0xFFFFFFF0u);

  DxProbe* moved = nullptr;
  table.Get(2, &moved);
  // Each object receives its table id through SetId, and the entry without an object is passed
  // over.
  table.AssignIds();
  EXPECT_EQ(moved->id, 2u);

  std::vector<CString*> texts{new CString(L"kept")};
  // Adds one newly allocated string per object, which the caller has to delete.
  table.Describe(&texts);
  ASSERT_EQ(texts.size(), 3u);  // the caller's text stays; two objects, the empty entry none
  EXPECT_EQ(texts[0]->GetString(), std::wstring(L"kept"));
  // DxProbe has no Describe of its own, so what remains is the space that also precedes "named"
  // below.
  EXPECT_EQ(texts[1]->GetString(), std::wstring(L" "));
  EXPECT_EQ(texts[2]->GetString(), std::wstring(L" "));
  for (CString* t : texts) delete t;

  CTDxManager<Named> named;
  named.CreateNew(nullptr);
  named.CreateNew(nullptr);
  texts.clear();
  named.Describe(&texts);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->GetString(), std::wstring(L" named"));
  for (CString* t : texts) delete t;
}

}  // namespace
