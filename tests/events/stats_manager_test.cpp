/*
 * Tests how the statistics manager turns event calls into records and packs them for sending. A
 * call adds a record unless the session is private, the user is inside a room or the record's tag
 * is disabled. Harvest packs what has collected behind a header with tag 49 and puts the city's
 * unsent spool data in front. Tests feed inputs through State(), unpack the bytes and compare tags
 * and fields, with time moved by hand. The last test runs workers against a harvesting thread.
 */
#include "events/stats_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "net/universe.h"
#include "platform/fs/fs.h"
#include "platform/time/time.h"
#include "serialization/buffer_socket.h"
#include "serialization/connection_manager_wrapper.h"
#include "serialization/cps_reader.h"
#include "serialization/resource_messages.h"
#include "tests/events/envelope_records.h"
#include "tests/support/test_support.h"

namespace {

using eventstest::Records;

// Every record of every envelope in `bytes`, in order.
Records Unpack(const std::vector<BYTE>& bytes) { return eventstest::UnpackEnvelopes(bytes); }

// A record that could not be built shows as -1, so it cannot slip through a comparison of tags.
std::vector<int> Tags(const Records& records) {
  std::vector<int> tags;
  for (const auto& r : records) tags.push_back(r ? r->Tag() : -1);
  return tags;
}

// Counts matches of the wanted type alone, from zero, and returns null when there are too few. The
// pointer belongs to `records`, which must stay alive while it is used.
template <class T>
const T* Nth(const Records& records, int n) {
  int seen = 0;
  for (const auto& r : records)
    if (auto* t = dynamic_cast<const T*>(r.get()); t && seen++ == n) return t;
  return nullptr;
}

class StatsManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Drops an instance left by an earlier test, so that construction and its first batch happen
    // under this fixture's clock.
    CStatsManager::DestroyInstance();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
    m = CStatsManager::GetInstance();
    m->SetDataFolder(dir.path().wstring());
    m->SetUserIdSource([] { return 4242; });
  }
  void TearDown() override {
    CStatsManager::DestroyInstance();
    // Settings outlive the manager, so a test that leaves the session private would silence later
    // ones.
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  }

  // The records collected since the last harvest (header first).
  Records Harvest(LONG city = 7) {
    std::vector<BYTE> buffer;
    EXPECT_TRUE(m->Harvest(city, buffer));
    return Unpack(buffer);
  }

  // Calls every event method once.
  void CallEverything(float x) {
    m->AddVisitStart(1);
    m->AddEnterCity(3);
    m->UpdateLeaf(x, 2.5f);
    m->AddTaxi(1);
    m->AddWallClickThrough(1, 2);
    m->AddWallSelect(1);
    m->AddSelectQuad();
    m->AddMapChange();
    m->AddGenerateQuad(GenerateQuad());
    m->AddGrindByQuad(1, {}, 2);
    m->AddLoadFromCache(1, 2, {}, 1, 5);
    m->AddSearch("q");
    m->CompleteSearch(1, 2);
    m->AddMouseClick();
    m->AddMenuSelect(3);
    m->AddMapCategorySelect(4);
    m->AddMapQuadSelect(5);
    m->AddErrorReport(7, 2, 6286);
    m->AddSkinProblem({}, 1, 22);
    StatsViewRecord view;
    m->AddStartView(view, {}, {});
    m->AddEndView(view, {});
    m->AddEnterWebview();
    m->AddExitWebview();
    m->AddExitCity({});
    m->AddVisitEnd(1.0f);
    m->AddExitVek();
  }

  plat::ManualClock clock;
  plat::ScopedClock scoped{clock};
  vektest::TempDir dir;
  CStatsManager* m = nullptr;
};

TEST_F(StatsManagerTest, PrivateSessionBuildsNothingAndKeepsTheTally) {
  Harvest();  // the batch begun at construction
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1);
  CallEverything(5.5f);
  // Even a private session yields a header; it is the events that are missing.
  EXPECT_EQ(Tags(Harvest()), (std::vector<int>{49}));
  EXPECT_EQ(m->TallyWallSelections(), 0);
  EXPECT_EQ(m->TallyClickThroughs(), 0);
  EXPECT_FALSE(m->IsInCity());
  // The exit record exists from the start, but no city was added to it.
  ASSERT_NE(m->ExitRecord(), nullptr);
  EXPECT_TRUE(m->ExitRecord()->cityIds->empty());

  // The same calls outside a private session build every kind.
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  CallEverything(9.5f);
  const auto tags = Tags(Harvest());
  for (int tag : {18, 45, 35, 9, 44, 43, 30, 71, 17, 22, 26, 52, 75, 74, 70, 73, 77, 78, 89, 88, 42, 68, 69, 46, 32, 47})
    EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
}

TEST_F(StatsManagerTest, InsideARoomEventsAreDropped) {
  Harvest();
  m->State().insideRoom = true;
  m->AddMenuSelect(1);
  // What was called while the flag was set is lost, not held back: just the second command
  // arrives.
  m->State().insideRoom = false;
  m->AddMenuSelect(2);
  const auto records = Harvest();
  ASSERT_EQ(Tags(records), (std::vector<int>{49, 74}));
  EXPECT_EQ(Nth<MenuSelect>(records, 0)->menuCommand, 2);
}

TEST_F(StatsManagerTest, EmptyHarvestSendsTheHeaderOnly) {
  Harvest();
  const auto records = Harvest();
  ASSERT_EQ(Tags(records), (std::vector<int>{49}));
  const auto* header = Nth<InitStats>(records, 0);
  EXPECT_EQ(header->clientVersion, 391100);
  EXPECT_EQ(header->value1, 4242);
  EXPECT_EQ(header->startTimeMs, clock.WallNanos() / 1'000'000);
}

TEST_F(StatsManagerTest, CityEntryExitAndExitRecord) {
  m->AddVisitStart(0);
  m->AddEnterCity(10);
  m->AddEnterCity(10);
  m->AddWallSelect(1);
  m->AddWallSelect(1);
  m->AddWallClickThrough(1, 1);
  // The exit record takes its wallSelects from this counter, not from the two AddWallSelect calls,
  // so 5 is expected below.
  m->State().exitCounter1 = 5;
  m->State().exitCounter2 = 6;
  m->AddExitCity({11, 0, ""});
  m->State().exitCounter1 = 9;
  // The city has already been left, so no record is added, but the counters are cleared all the
  // same.
  m->AddExitCity({});
  EXPECT_EQ(m->State().exitCounter1, 0);  // cleared by the second call too
  m->AddEnterCity(11);
  clock.AdvanceMs(3000);
  m->AddExitCity({0, 2, "http://x/"});
  m->AddEnterCity(12);
  m->AddExitVek();
  const auto records = Harvest();
  const auto tags = Tags(records);
  // Four entry calls give three records, because entering the current city again adds none.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 45), 3);
  // City 12 is closed by AddExitVek, which lists it in the exit record without queueing an
  // ExitCity.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 46), 2);  // one per city left
  const auto* exit1 = Nth<ExitCity>(records, 0);
  EXPECT_EQ(exit1->wallSelects, 5);
  EXPECT_EQ(exit1->value3, 11);
  const auto* exit2 = Nth<ExitCity>(records, 1);
  EXPECT_EQ(exit2->value4, 2);
  EXPECT_EQ(exit2->text, "http://x/");
  const auto* vek = Nth<ExitVek>(records, 0);
  ASSERT_NE(vek, nullptr);
  // Three visits: entering again restarts the tally, leaving again adds nothing.
  EXPECT_EQ(*vek->cityIds, (std::vector<LONG>{10, 11, 12}));
  EXPECT_EQ(*vek->wallSelects, (std::vector<LONG>{2, 0, 0}));
  EXPECT_EQ(*vek->wallClickThroughs, (std::vector<LONG>{1, 0, 0}));
  // The clock moves just once, by 3000 ms, while city 11 is open.
  EXPECT_EQ(*vek->citySeconds, (std::vector<LONG>{0, 3, 0}));
  EXPECT_EQ(vek->sessionSeconds, 3);
  // Queued once.
  m->AddExitVek();
  EXPECT_EQ(Tags(Harvest()), (std::vector<int>{49}));
}

// A leaf is made of the whole parts of both coordinates: (2.5, 1.0) gives 1 * 256 + 2 = 258, while
// (1.5, 0.0) and (1.7, 0.2) both give 1. A search stays open until it is completed, replaced by
// another search or flushed by a change of activity.
TEST_F(StatsManagerTest, LeafChangesAndSearches) {
  m->AddVisitStart(0);
  m->UpdateLeaf(1.5f, 0.0f);    // leaf 1
  m->UpdateLeaf(1.7f, 0.2f);    // same leaf: nothing
  m->UpdateLeaf(2.5f, 1.0f);    // leaf 258
  clock.AdvanceMs(40);
  m->UpdateLeaf(1.1f, 0.9f);    // back to 1
  m->State().searchKind = 3;
  m->AddSearch("first");
  m->AddSearch("second");       // queues "first"
  m->CompleteSearch(4, 9);      // queues "second" with its result
  m->CompleteSearch(5, 5);      // nothing open
  m->AddSearch("third");
  m->SetStatsActivityType(2);
  EXPECT_EQ(m->SetStatsActivityType(0), 1);  // flushed "third"
  const auto records = Harvest();
  // Four leaf updates give three records, and three searches give one each. The CompleteSearch
  // without an open search adds nothing.
  EXPECT_EQ(Tags(records), (std::vector<int>{49, 18, 35, 35, 35, 52, 52, 52}));
  const auto* l0 = Nth<LeafChange>(records, 0);
  const auto* l1 = Nth<LeafChange>(records, 1);
  const auto* l2 = Nth<LeafChange>(records, 2);
  EXPECT_TRUE(l0->firstVisit);
  EXPECT_EQ(l0->leaf, 1);
  EXPECT_TRUE(l1->firstVisit);
  EXPECT_EQ(l1->leaf, 258);
  EXPECT_EQ(l1->previousLeaf, 1);
  EXPECT_FALSE(l2->firstVisit);
  EXPECT_TRUE(l2->sameLeaf);
  // The 40 ms run from the previous leaf change.
  EXPECT_EQ(l2->sinceLastMs, 40);
  EXPECT_EQ(Nth<Search>(records, 0)->query, "first");
  // A search replaced before it was completed carries no clicked entry.
  EXPECT_EQ(Nth<Search>(records, 0)->clickedEntry, 0);
  EXPECT_EQ(Nth<Search>(records, 1)->clickedEntry, 4);
  EXPECT_EQ(Nth<Search>(records, 1)->clickedEntryValue, 9);
  EXPECT_EQ(Nth<Search>(records, 1)->short1, 3);
  EXPECT_EQ(Nth<Search>(records, 2)->query, "third");
  EXPECT_FALSE(m->HasOpenSearch());
}

TEST_F(StatsManagerTest, EventTimesCountFromTheVisitStart) {
  clock.AdvanceMs(1000);
  m->AddVisitStart(0);
  clock.AdvanceMs(250);
  m->AddMenuSelect(1);
  const auto records = Harvest();
  EXPECT_EQ(Nth<VisitStart>(records, 0)->time, 0);
  // The 1000 ms that passed before the visit do not count.
  EXPECT_EQ(Nth<MenuSelect>(records, 0)->time, 250);
  EXPECT_NE(Nth<VisitStart>(records, 0)->displayText.find(" |4.8.1.881"), std::string::npos);
}

TEST_F(StatsManagerTest, EnableRecords) {
  m->SetEnabledEvents({45, 46});
  m->AddMenuSelect(1);
  m->AddEnterCity(1);
  m->AddExitCity({});
  m->AddMouseClick();
  // The list names the tags that may pass, so 74 and 75 are dropped. The header is not subject to
  // it.
  EXPECT_EQ(Tags(Harvest()), (std::vector<int>{49, 45, 46}));

  std::vector<LONG> all(std::begin(CStatsManager::kTags), std::end(CStatsManager::kTags));
  // Without tag 42, the call below leaves 68 as the sole record after the header.
  all.erase(std::find(all.begin(), all.end(), 42));
  m->SetEnabledEvents(all);
  m->State().pageQuadId = 33;
  m->AddEnterWebview();
  const auto records = Harvest();
  EXPECT_EQ(Tags(records), (std::vector<int>{49, 68}));
  EXPECT_EQ(Nth<EnterWebview>(records, 0)->quadId, 33);
  // Entering the web view moves the page's quad id to the previous slot and clears the current
  // one, after the record has taken it.
  EXPECT_EQ(m->State().previousPageQuadId, 33);
  EXPECT_EQ(m->State().pageQuadId, 0);
  EXPECT_EQ(m->State().webEntryKind, 5);
}

TEST_F(StatsManagerTest, EnabledEventsForACityComeFromTheUniverse) {
  CUniverseCity city;
  city.CityId = 812;
  // The city's object types double as the list of enabled tags.
  city.AddObjectType(74);
  city.AddObjectType(46);
  ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
  m->SetEnabledEventsForCity(999);  // unknown: no change
  // An unknown city must leave the current set as it was, not empty it.
  EXPECT_TRUE(m->IsEventEnabled(75));
  m->SetEnabledEventsForCity(812);
  EXPECT_TRUE(m->IsEventEnabled(74));
  EXPECT_TRUE(m->IsEventEnabled(46));
  EXPECT_FALSE(m->IsEventEnabled(75));
  // The universe is a singleton that the fixture does not destroy, so the added city has to be
  // removed here.
  CUniverse::DestroyInstance();
}

TEST_F(StatsManagerTest, TaxiFailedBeforeFlagAndSources) {
  struct Ride {
    BYTE status;
    bool flagSent;
  };
  // The flag tells whether the ride before this one failed. The first has none before it, the
  // second follows STATUS_EXIT, the third a success and the fourth STATUS_OTHER.
  const Ride rides[] = {{Taxi::STATUS_EXIT, false}, {Taxi::STATUS_SUCCESS, true}, {Taxi::STATUS_OTHER, false},
                        {Taxi::STATUS_SUCCESS, true}};
  m->State().taxiHasNextSource = true;
  m->State().taxiNextSource = Taxi::TAXI_POPUPMAP;
  m->State().taxiSource = Taxi::TAXI_STARTBUTTON_MAP;
  for (const auto& ride : rides) {
    // AddTaxi resets the status to 0, so it has to be set again for each ride.
    m->State().taxiStatus = ride.status;
    m->AddTaxi(8);
  }
  const auto records = Harvest();
  for (int i = 0; i < 4; ++i) {
    const auto* taxi = Nth<Taxi>(records, i);
    EXPECT_EQ(taxi->flag4, rides[i].flagSent) << i;
    EXPECT_EQ(taxi->taxiStatus, rides[i].status) << i;
    EXPECT_EQ(taxi->target, 8);
  }
  // The sources are used up one by one: the current source serves the first ride, the waiting one
  // the second, and after that TAXI_OTHER is left.
  EXPECT_EQ(Nth<Taxi>(records, 0)->taxiKind, Taxi::TAXI_STARTBUTTON_MAP);
  EXPECT_EQ(Nth<Taxi>(records, 1)->taxiKind, Taxi::TAXI_POPUPMAP);
  EXPECT_EQ(Nth<Taxi>(records, 2)->taxiKind, Taxi::TAXI_OTHER);
  EXPECT_EQ(m->State().taxiStatus, 0);
}

TEST(StatsDerivedValues, AnglesAndCodes) {
  // A full circle maps to 255, not 256, and the result is cut: 90 * 255 / 360 = 63.75 gives 63.
  // Negative angles wrap first, so -90 becomes 270 and gives 191.
  EXPECT_EQ(StatsAngleByte(static_cast<float>(M_PI / 2)), 63);
  EXPECT_EQ(StatsAngleByte(0.0f), 0);
  EXPECT_EQ(StatsAngleByte(static_cast<float>(-M_PI / 2)), 191);  // 270 degrees

  struct EndCase {
    BYTE start, now, code;
  };
  // Four pairs have codes of their own: 0 to 1, 0 to 2, 1 to 2, and 2 to 2. The other pairs here,
  // such as a step back from 2 to 1 or the unknown start 7, fall to 4.
  for (const auto& c : {EndCase{0, 0, 4}, EndCase{0, 1, 1}, EndCase{0, 2, 2}, EndCase{1, 1, 4}, EndCase{1, 2, 3},
                        EndCase{2, 2, 0}, EndCase{2, 1, 4}, EndCase{7, 2, 4}})
    EXPECT_EQ(ViewEndCode(c.start, c.now), c.code) << int(c.start) << "->" << int(c.now);

  struct ViewCase {
    LONG kind;
    bool fullScreen;
    BYTE variant, code;
  };
  // Kind 2 is split further. Full screen is decided first, so variant 1 gives 3 there; otherwise
  // variants 0 and 2 give 4, and 1 and 3 give 7. An unknown kind gives 0.
  for (const auto& c : {ViewCase{0, false, 0, 1}, ViewCase{1, false, 0, 2}, ViewCase{2, true, 1, 3},
                        ViewCase{2, false, 0, 4}, ViewCase{2, false, 2, 4}, ViewCase{2, false, 1, 7},
                        ViewCase{2, false, 3, 7}, ViewCase{3, false, 0, 8}, ViewCase{9, false, 0, 0}}) {
    StatsState s;
    s.activityKind = c.kind;
    s.mapFullScreen = c.fullScreen;
    s.mapDisplayVariant = c.variant;
    EXPECT_EQ(ActivityViewCode(s), c.code) << c.kind << " " << int(c.variant);
  }

  struct SkinCase {
    DWORD flags;
    BYTE state;
  };
  // Bit 0x80 outranks 0x02, so 0x82 gives the same state as 0x80 alone.
  for (const auto& c : {SkinCase{0, 0}, SkinCase{0x02, 1}, SkinCase{0x82, 2}, SkinCase{0x80, 2}})
    EXPECT_EQ(GetQuadSkinState({1, c.flags, 0}), c.state);
}

TEST_F(StatsManagerTest, SyncServerTime) {
  clock.AdvanceMs(5000);
  const LONGLONG server = 1'800'000'000'000LL;
  m->SyncServerTime(server, false);
  InitStats h = m->HeaderSnapshot();
  // The base is the server time less the time the local clock has run, which is the server's time
  // when that clock began.
  EXPECT_EQ(h.timeOffsetMs, server - 5000);
  EXPECT_EQ(h.stamp2, clock.WallNanos() / 1'000'000 - (server - 5000));
  EXPECT_EQ(h.stamp1, server - 5000);  // no reset yet
  // A reset makes the new base, server + 100 - 5000, the reference from which stamp1 is measured.
  m->SyncServerTime(server + 100, true);
  EXPECT_EQ(m->HeaderSnapshot().stamp1, 0);
  clock.AdvanceMs(10);
  m->SyncServerTime(server + 300, false);  // base moved by 300 - 10 - 100
  // The new base is server + 300 - 5010 = server - 4710. Against the reference server - 4900 that
  // is a shift of 190.
  EXPECT_EQ(m->HeaderSnapshot().stamp1, 190);
  m->SyncServerTime(0, false);  // keeps the remembered base
  EXPECT_EQ(m->HeaderSnapshot().timeOffsetMs, server + 300 - 5010);
}

TEST_F(StatsManagerTest, GenerationRecordAndAverages) {
  m->State().gridLeaf = 77;
  m->State().viewAngle = static_cast<float>(M_PI / 2);
  GenerateQuad record;
  LONGLONG start = 0, wait = 0;
  // Preparing copies leaf and angle from the state, so those are set first. `start` and `wait`
  // stay with the caller and carry the timing over to the matching finish call.
  m->PrepareGenerateQuadRecord(record, 5, 6, {3.0f, 4.0f}, 2, start, wait);
  clock.AdvanceMs(120);
  m->FinishGenerateQuadRecord(record, false, start, wait);
  m->PrepareGenerateQuadRecord(record, 5, 6, {3.0f, 4.0f}, 2, start, wait);
  clock.AdvanceMs(80);
  m->FinishGenerateQuadRecord(record, true, start, wait);
  m->CountCacheLoad(0.5);
  m->CountCacheLoad(0.25);
  m->AddVisitEnd(2.0f);
  const auto records = Harvest();
  const auto* g = Nth<GenerateQuad>(records, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->id1, 5);
  EXPECT_EQ(g->quadId, 6);
  EXPECT_EQ(g->leaf, 77);
  EXPECT_EQ(g->heading, 63);
  // The length of the vector (3, 4).
  EXPECT_FLOAT_EQ(g->quadDistance, 5.0f);
  EXPECT_EQ(g->generateMs, 120);
  EXPECT_EQ(g->result, 1);
  EXPECT_EQ(Nth<GenerateQuad>(records, 1)->result, 2);
  const auto* end = Nth<VisitEnd>(records, 0);
  // Both generations count, whatever their result: (120 + 80) / 2 = 100.
  EXPECT_EQ(end->averageGenerateMs, 100);
  // Loads are counted in seconds and reported in milliseconds: (0.5 + 0.25) / 2 = 0.375 s.
  EXPECT_EQ(end->averageCacheLoadMs, 375);
  EXPECT_EQ(m->State().successfulGenerations, 1);
}

// ---- spool file ----

std::vector<BYTE> Bytes(std::size_t n, BYTE fill) { return std::vector<BYTE>(n, fill); }

// A spool file holds the packed bytes of a failed post until the city's next harvest, which puts
// them ahead of the new batch. Each batch keeps its own header, so the receiver sees two complete
// ones in sequence.
TEST_F(StatsManagerTest, FailedPostIsSentAgainBeforeTheNewBatch) {
  m->AddMenuSelect(1);
  std::vector<BYTE> first;
  ASSERT_TRUE(m->Harvest(5, first));
  std::vector<BYTE> none;
  // The save gets a copy, because `first` is still needed for the comparison below.
  std::vector<BYTE> firstCopy = first;
  m->SaveStatsSpool(false, firstCopy, none, 5);  // the post failed
  m->AddMenuSelect(2);
  std::vector<BYTE> second;
  ASSERT_TRUE(m->Harvest(5, second));
  ASSERT_GT(second.size(), first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin()));
  EXPECT_EQ(Tags(Unpack(second)), (std::vector<int>{49, 74, 49, 74}));
  // Another city's spool is its own.
  std::vector<BYTE> other;
  ASSERT_TRUE(m->Harvest(6, other));
  EXPECT_EQ(Tags(Unpack(other)), (std::vector<int>{49}));

  // Sent: the file is replaced by the data that came after.
  std::vector<BYTE> later = Bytes(10, 0xAB);
  m->SaveStatsSpool(true, second, later, 5);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(vektest::ReadFile(dir / "citys_5.scache"), std::string(10, '\xAB'));
  std::vector<BYTE> nothing, nothing2;
  // With neither unsent nor later data there is nothing to keep, so the file goes away.
  m->SaveStatsSpool(true, nothing, nothing2, 5);
  EXPECT_FALSE(plat::FileExists(m->SpoolPath(5)));
}

TEST_F(StatsManagerTest, SpoolSizeLimit) {
  struct Case {
    std::size_t size;
    bool read;
  };
  // The limit is inclusive. A file one byte larger is deleted without being read, while one within
  // the limit stays on disk after loading, so `read` predicts both results.
  for (const auto& c : {Case{4'000'000, true}, Case{4'000'001, false}, Case{1, true}}) {
    std::vector<BYTE> content = Bytes(c.size, 0x11), none;
    m->SaveStatsSpool(false, content, none, 9);
    ASSERT_TRUE(plat::FileExists(m->SpoolPath(9)));
    std::vector<BYTE> loaded;
    m->LoadStatsSpool(9, loaded);
    EXPECT_EQ(loaded.size(), c.read ? c.size : 0) << c.size;
    EXPECT_EQ(plat::FileExists(m->SpoolPath(9)), c.read) << c.size;
  }
  // Filled beforehand to show that a missing file empties the buffer instead of leaving old bytes
  // in it.
  std::vector<BYTE> loaded = Bytes(3, 1);
  m->LoadStatsSpool(123, loaded);  // no file
  EXPECT_TRUE(loaded.empty());
}

// ---- threads ----

TEST(StatsManagerThreads, CacheLoadsFromWorkersAreNeitherLostNorDoubled) {
  CStatsManager::DestroyInstance();
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  CStatsManager* m = CStatsManager::GetInstance();
  vektest::TempDir dir;
  m->SetDataFolder(dir.path().wstring());
  constexpr int kThreads = 4, kPerThread = 300;
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([m, t] {
      for (int i = 0; i < kPerThread; ++i) {
        m->AddLoadFromCache(t * 1000 + i, 1, {1.0f, 2.0f}, 1, 3);
        m->CountCacheLoad(0.001);
      }
    });
  // Needs no lock: the harvesting thread alone changes it until it is joined, and the main thread
  // takes over after that.
  int loads = 0;
  auto count = [&] {
    std::vector<BYTE> buffer;
    if (!m->Harvest(1, buffer)) return;
    for (const auto& r : Unpack(buffer)) loads += r && r->Tag() == 26;
  };
  std::thread ui([&] {
    float x = 0;
    while (!stop) {
      m->UpdateLeaf(x += 0.7f, 1.0f);
      count();
    }
  });
  // The workers finish first and the harvesting thread is stopped afterwards, so harvesting
  // overlaps the workers' whole run.
  for (auto& w : workers) w.join();
  stop = true;
  ui.join();
  // Collects what was queued after the thread's last harvest.
  count();
  EXPECT_EQ(loads, kThreads * kPerThread);
  {
    std::scoped_lock guard(m->State().lock);
    // This counter runs on across harvests, so it ends at the full total.
    EXPECT_EQ(m->State().cacheLoads, kThreads * kPerThread);
  }
  CStatsManager::DestroyInstance();
}

}  // namespace
