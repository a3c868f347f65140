/*
 * Checks the resource cache on disk and in memory, using a temporary root folder and signed
 * envelopes like those of the server. A resource is stored as temporary in the open set and
 * becomes permanent with a commit, which moves its file from the rtemp folder of the set to its r
 * folder. One set is open at a time and its entries are held in memory; lookups in other sets read
 * the files. A set must be opened before anything is stored. The remaining tests cover setting
 * entries aside, clearing sets, unreadable files and changes of server.
 */
#include "net/res_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "serialization/connection_manager_wrapper.h"
#include "tests/net/res_man_test_util.h"
#include "tests/service/resource_server.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using restest::DataOf;
using restest::Names;

// Widens one char at a time, so it fits ASCII text only; the root folder must have an ASCII path.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

ResourceCPS MakeResource(LONG type, LONG language, LONG id, LONGLONG timestamp, const std::string& data) {
  ResourceCPS resource;
  resource.type = type;
  resource.language = language;
  resource.id = id;
  resource.timestamp = timestamp;
  resource.data.Assign(data.data(), static_cast<LONG>(data.size()));
  return resource;
}

std::string Envelope(const CppSerializable& object,
                     vektest::EnvelopeSecurity security = vektest::EnvelopeSecurity::SignedAndEncrypted) {
  return vektest::ResourceEnvelope(object, vektest::FixturePath("keys/test_private.pem"), security);
}

class ResCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The key must be the counterpart of the private key that Envelope signs with, or no stored
    // file could be read back.
    CpsSetPublicKey(restest::TestKeyText());
    cache.SetRootFolder(Wide(root.str()));
    ASSERT_EQ(cache.RootFolder(), Wide(root.str()));
  }

  // Stores the resource as a temporary entry of the open set, with its envelope as sent.
  void Store(const ResourceCPS& resource) {
    const std::string bytes = Envelope(resource);
    // A failed assertion leaves only this helper; the calling test runs on and fails again at its
    // own checks.
    ASSERT_TRUE(cache.StoreTemporary(resource, reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
  }

  vektest::TempDir root;
  ResCache cache;
};

TEST(ResCacheNames, PathsAndKeys) {
  ResCache cache;
  // The prefix tells the two states apart, N for committed and T for temporary, so both copies of
  // one resource can be held at once.
  EXPECT_EQ(ResCache::EntryKey(20005, 0, 7, false), L"N20005_0_7");
  EXPECT_EQ(ResCache::EntryKey(20005, 0, 7, true), L"T20005_0_7");
  EXPECT_EQ(ResCache::IndexKey(20005, 0), L"20005_0");
  // Numbers are written unsigned, so a type of -1 becomes 4294967295.
  EXPECT_EQ(ResCache::EntryKey(-1, 0, 1, false), L"N4294967295_0_1");

  const struct {
    const wchar_t* key;
    bool ok;
    LONG type;
    LONG language;
  } keys[] = {{L"20005_3", true, 20005, 3}, {L"_3", false, 0, 0}, {L"20005", false, 0, 0}, {L"7_0", true, 7, 0}};
  for (const auto& k : keys) {
    LONG type = 0;
    LONG language = 0;
    EXPECT_EQ(ResCache::ParseIndexKey(k.key, &type, &language), k.ok) << k.key;
    // When a key is refused, both outputs keep the 0 they started with.
    EXPECT_EQ(type, k.type) << k.key;
    EXPECT_EQ(language, k.language) << k.key;
  }
}

TEST_F(ResCacheTest, ResourcePathInItsSetFolder) {
  EXPECT_EQ(cache.ResourcePath(3, 0, 20005, 7, false), Wide(root.str()) + L"\\r3\\Lang0_Type20005_Res7.cr");
  EXPECT_EQ(cache.ResourcePath(3, 2, 20005, 7, true), Wide(root.str()) + L"\\rtemp3\\Lang2_Type20005_Res7.cr");
}

TEST_F(ResCacheTest, StoreAndCommitMoveTheFileAndReplaceTheOlderCopy) {
  ASSERT_TRUE(cache.OpenSet(3));
  const ResourceCPS first = MakeResource(20005, 0, 7, 100, "first");
  Store(first);
  EXPECT_EQ(Names(root / "rtemp3"), std::vector<std::string>{"Lang0_Type20005_Res7.cr"});
  // The file holds the envelope exactly as the server sent it.
  EXPECT_EQ(vektest::ReadFile(root / "rtemp3" / "Lang0_Type20005_Res7.cr"), Envelope(first));
  EXPECT_TRUE(cache.HasEntry(L"T20005_0_7"));

  // Only the types in the list are committed; the file changes folder but keeps its name, and the
  // key changes from T to N.
  cache.Commit({20005});
  EXPECT_TRUE(Names(root / "rtemp3").empty());
  EXPECT_EQ(Names(root / "r3"), std::vector<std::string>{"Lang0_Type20005_Res7.cr"});
  EXPECT_TRUE(cache.HasEntry(L"N20005_0_7"));
  EXPECT_FALSE(cache.HasEntry(L"T20005_0_7"));

  Store(MakeResource(20005, 0, 7, 200, "second"));
  cache.Commit({20005});
  // The second commit puts its copy in the place of the first: one entry, one file, and the newer
  // data.
  EXPECT_EQ(cache.EntryCount(), 1u);
  EXPECT_EQ(Names(root / "r3"), std::vector<std::string>{"Lang0_Type20005_Res7.cr"});
  auto found = cache.FindResource(3, 0, 20005, 7);
  ASSERT_TRUE(found);
  EXPECT_EQ(DataOf(*found), "second");
  EXPECT_EQ(found->timestamp, 200);
}

TEST_F(ResCacheTest, CommitLeavesTypesItWasNotGiven) {
  ASSERT_TRUE(cache.OpenSet(1));
  Store(MakeResource(10, 0, 1, 5, "ten"));
  Store(MakeResource(11, 0, 1, 5, "eleven"));
  cache.Commit({10});
  EXPECT_TRUE(cache.HasEntry(L"N10_0_1"));
  EXPECT_TRUE(cache.HasEntry(L"T11_0_1"));
  EXPECT_EQ(Names(root / "rtemp1"), std::vector<std::string>{"Lang0_Type11_Res1.cr"});
}

TEST_F(ResCacheTest, AnotherCacheReopensTheFilesAndReadsThemOnce) {
  ASSERT_TRUE(cache.OpenSet(2));
  Store(MakeResource(30, 0, 1, 10, "a"));
  Store(MakeResource(30, 0, 2, 20, "b"));
  Store(MakeResource(30, 4, 3, 30, "c"));
  cache.Commit({30});
  // Stored after the commit, so it stays in the rtemp folder. Reopening must load it too: three
  // committed entries and this one make 4.
  Store(MakeResource(31, 0, 9, 40, "pending"));

  ResCache reopened;
  reopened.SetRootFolder(Wide(root.str()));
  ASSERT_TRUE(reopened.OpenSet(2));
  EXPECT_TRUE(reopened.HasEntries());
  EXPECT_EQ(reopened.EntryCount(), 4u);
  EXPECT_TRUE(reopened.HasEntry(L"T31_0_9"));
  // The arguments are set, language, type and id, while the keys put the type first.
  auto found = reopened.FindResource(2, 4, 30, 3);
  ASSERT_TRUE(found);
  EXPECT_EQ(DataOf(*found), "c");
  ResCache::ResourceList list;
  reopened.ListResources(2, 0, 30, list);
  // Of the three committed resources of type 30, the one with id 3 has language 4 and is not
  // listed for language 0.
  ASSERT_EQ(list.size(), 2u);

  // The set is open: nothing is read again, even when the files are gone.
  fs::remove_all(root / "r2");
  ASSERT_TRUE(reopened.OpenSet(2));
  EXPECT_EQ(reopened.EntryCount(), 4u);
  EXPECT_TRUE(reopened.FindResource(2, 0, 30, 1));
}

TEST_F(ResCacheTest, LookupsOfASetThatIsNotOpenReadTheFiles) {
  ASSERT_TRUE(cache.OpenSet(5));
  Store(MakeResource(40, 0, 1, 1, "one"));
  Store(MakeResource(40, 0, 2, 1, "two"));
  Store(MakeResource(41, 0, 3, 1, "other"));
  cache.Commit({40, 41});
  // Opening set 6 takes set 5 out of memory, so the lookups below can only succeed through its
  // files.
  ASSERT_TRUE(cache.OpenSet(6));

  auto one = cache.FindResource(5, 0, 40, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(DataOf(*one), "one");
  EXPECT_FALSE(cache.FindResource(5, 0, 40, 9));
  auto ofType = cache.FindResourceOfType(5, 0, 41);
  ASSERT_TRUE(ofType);
  EXPECT_EQ(DataOf(*ofType), "other");
  // The language must match exactly; the copy in language 0 is not offered for language 1.
  EXPECT_FALSE(cache.FindResourceOfType(5, 1, 41));
  ResCache::ResourceList list;
  cache.ListResources(5, 0, 40, list);
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(ResCacheTest, SetAsideThenRestoreLeavesEverythingAsBefore) {
  ASSERT_TRUE(cache.OpenSet(0));
  Store(MakeResource(50, 0, 1, 10, "kept"));
  Store(MakeResource(50, 0, 2, 10, "obsolete"));
  Store(MakeResource(51, 0, 3, 10, "other type"));
  cache.Commit({50, 51});
  // Gives id 1 two copies, a committed one with timestamp 10 and a temporary one with timestamp 5.
  Store(MakeResource(50, 0, 1, 5, "older temporary"));

  // Collects the state from four sides, the entries, the list for one type and the files in both
  // folders, so that a restore which mends only memory or only the disk is noticed. The order
  // counts as well.
  auto snapshot = [&] {
    std::vector<std::string> state;
    std::vector<const ResourceCPS*> all;
    cache.ListAll(all, true);
    for (const auto* r : all) state.push_back(std::to_string(r->id) + ":" + DataOf(*r));
    ResCache::ResourceList listed;
    cache.ListResources(0, 0, 50, listed);
    for (const auto& r : listed) state.push_back("listed " + DataOf(*r));
    for (const auto& name : Names(root / "r0")) state.push_back("r0/" + name);
    for (const auto& name : Names(root / "rtemp0")) state.push_back("rtemp0/" + name);
    return state;
  };
  const auto before = snapshot();

  // The first list names the resources still wanted, the second the types to tidy. Type 51 is in
  // neither and stays, while id 2 of type 50 is not wanted and goes.
  cache.SetAsideObsolete({{50, 0, 1}}, {50});
  // Of id 1 the newer, committed copy stays; the older temporary one and id 2 wait aside.
  EXPECT_EQ(cache.SetAsideCount(), 2u);
  EXPECT_TRUE(cache.HasEntry(L"N50_0_1"));
  EXPECT_FALSE(cache.HasEntry(L"T50_0_1"));
  EXPECT_FALSE(cache.HasEntry(L"N50_0_2"));
  EXPECT_TRUE(cache.HasEntry(L"N51_0_3"));

  cache.RestoreSetAside();
  EXPECT_EQ(cache.SetAsideCount(), 0u);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ResCacheTest, CommitDeletesTheSetAsideFiles) {
  ASSERT_TRUE(cache.OpenSet(0));
  Store(MakeResource(50, 0, 1, 10, "kept"));
  Store(MakeResource(50, 0, 2, 10, "obsolete"));
  cache.Commit({50});
  cache.SetAsideObsolete({{50, 0, 1}}, {50});
  // Nothing temporary is waiting this time. The commit makes the setting aside final, and the file
  // of id 2 is deleted.
  cache.Commit({50});
  EXPECT_EQ(Names(root / "r0"), std::vector<std::string>{"Lang0_Type50_Res1.cr"});
  EXPECT_EQ(cache.EntryCount(), 1u);
}

TEST_F(ResCacheTest, NewerOfTwoCopiesAndTimestamps) {
  ASSERT_TRUE(cache.OpenSet(0));
  EXPECT_EQ(cache.NewestTimestamp(60, 0, true), 0);
  // The two timestamps lie on either side of the 32-bit limit, 4294967295 and 4294967296. Cut to
  // 32 bits, the newer one would become 0 and look older.
  Store(MakeResource(60, 0, 1, (1LL << 32) - 1, "committed"));
  cache.Commit({60});
  Store(MakeResource(60, 0, 2, 1LL << 32, "pending"));
  EXPECT_EQ(cache.NewestTimestamp(60, 0, false), (1LL << 32) - 1);
  EXPECT_EQ(cache.NewestTimestamp(60, 0, true), 1LL << 32);
  // Without an entry of that type and language the answer is 0, the same as for an empty cache.
  EXPECT_EQ(cache.NewestTimestamp(60, 1, true), 0);

  // The same resource twice: the temporary copy wins on an equal timestamp, the newer otherwise.
  const struct {
    LONGLONG temporaryStamp;
    const char* winner;
  } cases[] = {{(1LL << 32) - 1, "temporary"}, {(1LL << 32) - 2, "committed"}, {1LL << 33, "temporary"}};
  for (const auto& c : cases) {
    // Each round replaces the temporary copy of the round before, since both have the same key.
    // The committed copy keeps its timestamp of 4294967295 throughout.
    Store(MakeResource(60, 0, 1, c.temporaryStamp, "temporary"));
    std::vector<const ResourceCPS*> all;
    cache.ListAll(all, true);
    std::vector<std::string> ofId1;
    for (const auto* r : all)
      if (r->id == 1) ofId1.push_back(DataOf(*r));
    EXPECT_EQ(ofId1, std::vector<std::string>{c.winner}) << c.temporaryStamp;
    std::vector<const ResourceCPS*> committed;
    cache.ListAll(committed, false);
    // Temporary entries are left out here, so id 2 is missing and the committed copy of id 1 shows
    // whichever copy won above.
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(DataOf(*committed[0]), "committed");
  }
}

TEST_F(ResCacheTest, TypeSummary) {
  ASSERT_TRUE(cache.OpenSet(0));
  Store(MakeResource(70, 0, 1, 100, "base"));
  Store(MakeResource(70, 3, 2, 300, "local"));
  Store(MakeResource(71, 3, 3, 50, "local only"));
  Store(MakeResource(72, 4, 4, 70, "another language"));
  cache.Commit({70, 71, 72});
  Store(MakeResource(73, 0, 5, 90, "not committed"));

  // The 99 is there to show that the list is replaced, not added to.
  std::vector<LONG> types{99};
  std::vector<LONGLONG> base, local;
  cache.GetTypeSummary(3, types, base, local);
  // Type 72 exists only in language 4 and type 73 is not committed, so neither appears. The three
  // lists run in parallel: 70 has 100 in language 0 and 300 in language 3, and 71 has 0 because it
  // lacks a copy in language 0.
  EXPECT_EQ(types, (std::vector<LONG>{70, 71}));
  EXPECT_EQ(base, (std::vector<LONGLONG>{100, 0}));
  EXPECT_EQ(local, (std::vector<LONGLONG>{300, 50}));
}

TEST_F(ResCacheTest, FilesThatDoNotHoldAVerifiedResource) {
  const fs::path folder = root / "r8";
  fs::create_directories(folder);
  const ResourceCPS resource = MakeResource(80, 0, 1, 1, "x");
  // Used for a properly signed envelope around an object of another class, which must be refused
  // despite its valid signature.
  ResourceReplyCPS reply;
  const struct {
    const char* name;
    std::string bytes;
    bool stays;
  } cases[] = {
      {"Lang0_Type80_Res1.cr", "", false},
      {"Lang0_Type80_Res2.cr", Envelope(resource, vektest::EnvelopeSecurity::RawOnly), true},
      {"Lang0_Type80_Res3.cr", Envelope(resource, vektest::EnvelopeSecurity::Unsigned), true},
      {"Lang0_Type80_Res4.cr", Envelope(resource, vektest::EnvelopeSecurity::WronglySigned), true},
      {"Lang0_Type80_Res5.cr", Envelope(reply), true},
      {"Lang0_Type80_Res6.cr", "not an envelope", true},
  };
  for (const auto& c : cases) vektest::WriteFile(folder / c.name, c.bytes);
  EXPECT_FALSE(cache.ReadResourceFile(Wide((folder / "missing.cr").string())));
  for (const auto& c : cases) {
    EXPECT_FALSE(cache.ReadResourceFile(Wide((folder / c.name).string()))) << c.name;
    // Reading deletes the empty file, while the other unusable ones are left on disk.
    EXPECT_EQ(fs::exists(folder / c.name), c.stays) << c.name;
  }
  // Files that cannot be used do not stop a set from opening; they just add no entries.
  ASSERT_TRUE(cache.OpenSet(8));
  EXPECT_EQ(cache.EntryCount(), 0u);
  EXPECT_FALSE(cache.HasEntries());
}

TEST_F(ResCacheTest, AFolderThatCannotBeMadeAddsNoEntry) {
  ASSERT_TRUE(cache.OpenSet(9));
  // A plain file takes the name of the folder, so the folder cannot be created and the store has
  // to fail without leaving an entry in memory.
  vektest::WriteFile(root / "rtemp9", "a file where the folder belongs");
  const ResourceCPS resource = MakeResource(90, 0, 1, 1, "x");
  const std::string bytes = Envelope(resource);
  EXPECT_FALSE(cache.StoreTemporary(resource, reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
  EXPECT_EQ(cache.EntryCount(), 0u);

  ResCache rootless;
  // This cache has neither a root folder nor an open set.
  EXPECT_FALSE(rootless.StoreTemporary(resource, reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
  EXPECT_EQ(rootless.EntryCount(), 0u);
}

TEST_F(ResCacheTest, DiscardClearSetAndClearAll) {
  ASSERT_TRUE(cache.OpenSet(1));
  Store(MakeResource(10, 0, 1, 1, "committed"));
  cache.Commit({10});
  Store(MakeResource(10, 0, 2, 1, "pending"));
  // Lies one level deeper, to show that discarding removes the temporary folder with all its
  // contents.
  vektest::WriteFile(root / "rtemp1" / "deeper" / "Lang0_Type10_Res3.cr", "stray");
  vektest::WriteFile(root / "r1" / "keep.txt", "not a cache file");

  cache.DiscardTemporary();
  EXPECT_FALSE(fs::exists(root / "rtemp1"));
  EXPECT_EQ(cache.EntryCount(), 1u);
  EXPECT_TRUE(cache.HasEntry(L"N10_0_1"));

  ASSERT_TRUE(cache.OpenSet(2));
  Store(MakeResource(20, 0, 1, 1, "set two"));
  cache.Commit({20});
  // Set 2 is the open one, so clearing set 1 touches only files and leaves the entries in memory
  // alone. The foreign file keeps its folder alive, while r2 disappears below.
  cache.ClearSet(1);
  EXPECT_EQ(Names(root / "r1"), std::vector<std::string>{"keep.txt"});
  EXPECT_TRUE(cache.HasEntry(L"N20_0_1"));
  cache.ClearSet(2);
  EXPECT_FALSE(fs::exists(root / "r2"));
  EXPECT_EQ(cache.EntryCount(), 0u);

  // The foreign file has to go first, so that only the cache's own files are under the root when
  // the root folder itself is expected to vanish.
  fs::remove(root / "r1" / "keep.txt");
  ASSERT_TRUE(cache.OpenSet(3));
  Store(MakeResource(30, 0, 1, 1, "x"));
  cache.ClearAll();
  EXPECT_FALSE(fs::exists(root.path()));
  EXPECT_FALSE(cache.IsOpened());
  // The root comes back with the next stored resource.
  ASSERT_TRUE(cache.OpenSet(3));
  Store(MakeResource(30, 0, 1, 1, "again"));
  EXPECT_EQ(Names(root / "rtemp3"), std::vector<std::string>{"Lang0_Type30_Res1.cr"});
}

// A set follows the server it was filled from: what another server (one that moved, or a set of
// an unknown server) sent is neither kept nor offered as current; the other sets stay.
TEST_F(ResCacheTest, ASetFollowsTheServerItCameFrom) {
  const std::wstring first = L"http://127.0.0.1:4001/UniverseFES/server";
  const std::wstring moved = L"http://127.0.0.1:4002/UniverseFES/server";
  // Leaves one committed resource in the given set and that set open. Set 2 is filled first, so
  // set 1 is the open one when the server is checked.
  const auto fill = [&](LONG set) {
    ASSERT_TRUE(cache.OpenSet(set));
    Store(MakeResource(10, 0, 1, 1, "held"));
    cache.Commit({10});
  };
  fill(2);
  fill(1);
  // True means that the contents were dropped. No server is on record for the set yet, so nothing
  // vouches for what it holds.
  EXPECT_TRUE(cache.FollowServer(1, first)) << "a set of an unknown server";
  EXPECT_TRUE(Names(root / "r1").empty());
  // Only scheme, host and port are written, in a file beside the set's folder; the path is cut
  // off.
  EXPECT_EQ(vektest::ReadFile(root / "r1.server"), "http://127.0.0.1:4001");

  fill(1);
  EXPECT_FALSE(cache.FollowServer(1, first));
  // Neither the capitals in the scheme nor the other path make it a different server, so the set
  // is kept.
  EXPECT_FALSE(cache.FollowServer(1, L"HTTP://127.0.0.1:4001/CityFES/")) << "another path of the same server";
  EXPECT_EQ(Names(root / "r1"), std::vector<std::string>{"Lang0_Type10_Res1.cr"});
  EXPECT_EQ(cache.NewestTimestamp(10, 0, false), 1);

  // Only the port differs, and that is enough to count as another server.
  EXPECT_TRUE(cache.FollowServer(1, moved));
  EXPECT_TRUE(Names(root / "r1").empty());
  // With 0 as the newest timestamp, nothing in the set passes for current any more.
  EXPECT_EQ(cache.NewestTimestamp(10, 0, true), 0);
  EXPECT_EQ(vektest::ReadFile(root / "r1.server"), "http://127.0.0.1:4002");
  EXPECT_EQ(Names(root / "r2"), std::vector<std::string>{"Lang0_Type10_Res1.cr"});

  cache.ClearAll();
  // The record of the server lies in the root folder too, so clearing everything must delete it
  // for the root to go.
  EXPECT_FALSE(fs::exists(root.path()));
}

}  // namespace
