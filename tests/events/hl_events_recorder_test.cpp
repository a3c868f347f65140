/*
 * Exercises recording and replay of high-level events against a clock that the tests move by hand.
 * Raised events go straight through the event manager, the recorder stores them by offset from its
 * start, and the saved file under a temporary home is loaded back. During a replay the event
 * manager hands them out when the test pumps due events, and a logging listener notes id, origin
 * and time in one global list. The singletons and that list outlive a test, so the fixture clears
 * them.
 */
#include "events/hl_events_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "events/file_storage.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "platform/time/time.h"
#include "tests/support/test_support.h"

using namespace Vekra;

namespace {

// The defaulted comparison lets a test check a whole run, order included, with a single EXPECT_EQ.
struct Delivered {
  std::int32_t id;
  std::int32_t origin;
  std::int64_t at;
  bool operator==(const Delivered&) const = default;
};
std::vector<Delivered> g_recorded;
// Notes the clock at delivery, not the time an event was due, so the expected times depend on when
// the test pumps.
void Log(CHLEvent* e) { g_recorded.push_back({e->GetId(), e->GetOrigin(), HLEventClockNow()}); }

class HLEventsRecorderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Must come before the first file name is resolved, since bare recorder names land in this
    // folder.
    setenv("VEK_HOME", m_home.str().c_str(), 1);
    g_recorded.clear();
  }
  void TearDown() override {
    CHLEventsRecorder::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    CVekEventMgr::DestroyInstance();
    unsetenv("VEK_HOME");
  }

  // The event lives on the stack and is gone on return, so whatever the recorder's store holds
  // afterwards has to be its own copy.
  static void Raise(std::int32_t id) {
    CHLEvent e(id);
    CHLEventsMgr::GetInstance()->DispatchEvent(&e);
  }

  // Pumps as the main view does during a replay, at each of the given times after `start`.
  void PumpAt(std::int64_t start, std::initializer_list<std::int64_t> offsets) {
    // Each offset counts from `start`, not from the previous entry, and must not decrease if time
    // is to run forward.
    for (auto offset : offsets) {
      m_clock.SetWallMs(start + offset);
      CHLEventsMgr::GetInstance()->ProcessDueEvents(HLE_FILTER_REPLAYING, true);
    }
  }

  vektest::TempDir m_home;
  plat::ManualClock m_clock{1'800'000'000'000LL};
  // Declared after m_clock, so it is destroyed first and does not outlive the clock it refers to.
  plat::ScopedClock m_scoped{m_clock};
};

TEST_F(HLEventsRecorderTest, RecordsExternalEventsAndReplaysThemAtTheirOffsets) {
  auto* rec = CHLEventsRecorder::GetInstance();
  rec->StartRecording();
  const std::int64_t start = rec->GetStartTime();
  Raise(HLE_ChangeView);
  m_clock.AdvanceMs(1500);
  rec->StartRecording();  // already running: the first start stays
  EXPECT_EQ(rec->GetStartTime(), start);
  Raise(HLE_StartTaxi);
  Raise(HLE_Int_GoToFocusQuad);  // internal: not heard
  m_clock.AdvanceMs(2500);
  Raise(HLE_RequestCity);
  // The offsets are 0, 1500 and 1500 + 2500 = 4000. The internal event adds no entry.
  ASSERT_EQ(rec->GetStore().size(), 3u);
  for (const auto& [offset, event] : rec->GetStore()) EXPECT_EQ(event->GetOrigin(), HLE_ORIGIN_RECORDER);

  rec->SaveRecording();
  EXPECT_EQ(rec->GetStartTime(), 0);
  Raise(HLE_ChangeView);  // no longer listening
  EXPECT_EQ(rec->GetStore().size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(m_home / "HLEventsRec.bin"));
  EXPECT_TRUE(std::filesystem::exists(m_home / "HLEventsRec.txt"));

  // Replay later, into a fresh run.
  CHLEventsRecorder::DestroyInstance();
  // The gap shows that replayed offsets count from the start of the replay and not from the
  // original recording.
  m_clock.AdvanceMs(60'000);
  const std::int64_t now = HLEventClockNow();
  CHLEventsMgr::GetInstance()->AddListener(&Log, HLE_MAX);
  EXPECT_TRUE(CHLEventsRecorder::GetInstance()->ReplayRecording());
  // The times straddle each due moment: nothing comes at 1499 or 3999. The closing event follows
  // the last recorded one by 10 ms, so 4009 is still too early.
  PumpAt(now, {0, 1499, 1500, 3999, 4000, 4009, 4010});
  const std::vector<Delivered> expected = {{HLE_ChangeView, 1, now},
                                           {HLE_StartTaxi, 1, now + 1500},
                                           {HLE_RequestCity, 1, now + 4000},
                                           {HLE_Int_HLEPlaybackEnded, 1, now + 4010}};
  EXPECT_EQ(g_recorded, expected);
  // The end of the replay asks the main view to stop it.
  EXPECT_TRUE(CVekEventMgr::GetInstance()->FindEvent(StopRecording, nullptr, nullptr, VEK_LIST_BOTH));
}

// Both recordings place their event at offset 0, so a leftover from the first would show up as a
// second entry.
TEST_F(HLEventsRecorderTest, ASecondRecordingSavesOnlyItsOwnEvents) {
  auto* rec = CHLEventsRecorder::GetInstance();
  rec->StartRecording();
  Raise(HLE_ChangeView);
  rec->SaveRecording();
  m_clock.AdvanceMs(10);
  rec->StartRecording();
  Raise(HLE_StartTaxi);
  rec->SaveRecording();
  // Loads from disk so that the check covers what was written and not just what is in memory.
  rec->LoadFile(ResolveRecorderFileName(kHLEventsRecBinFile));
  ASSERT_EQ(rec->GetStore().size(), 1u);
  EXPECT_EQ(rec->GetStore().begin()->second->GetId(), HLE_StartTaxi);
}

TEST_F(HLEventsRecorderTest, EditedFileReplaysWithoutInternalEvents) {
  CVekIOBinFileStorage storage;
  storage.SetFileName(ResolveRecorderFileName(kHLEventsRecBinFile));
  auto* box = storage.GetBox();
  box->AppendInt(3);
  // One internal id, one external id and the bound itself. The middle one alone survives loading,
  // so HLE_EXTMAX is outside the accepted range.
  const std::int32_t ids[] = {HLE_Int_GoToFocusQuad, HLE_ChangeMapZoom, HLE_EXTMAX};
  std::int64_t offset = 0;
  for (auto id : ids) {
    // The offset grows before it is appended, which gives 100, 200 and 300.
    box->AppendInt64(offset += 100);
    auto nested = box->NewBox();
    CHLEvent e(id);
    e.SetOrigin(HLE_ORIGIN_RECORDER);
    ASSERT_TRUE(e.Serialize(nested.get()));
    box->AppendBox(std::move(nested));
  }
  ASSERT_TRUE(storage.Save());

  CHLEventsMgr::GetInstance()->AddListener(&Log, HLE_MAX);
  const std::int64_t now = HLEventClockNow();
  CHLEventsRecorder::GetInstance()->ReplayRecording();
  EXPECT_EQ(CHLEventsRecorder::GetInstance()->GetStore().size(), 1u);
  // A single late pump delivers both overdue events in order, each stamped with the pump time.
  PumpAt(now, {1000});
  const std::vector<Delivered> expected = {{HLE_ChangeMapZoom, 1, now + 1000}, {HLE_Int_HLEPlaybackEnded, 1, now + 1000}};
  EXPECT_EQ(g_recorded, expected);
}

TEST_F(HLEventsRecorderTest, MissingOrDamagedFilesReplayOnlyTheEnd) {
  const std::int64_t now = HLEventClockNow();
  CHLEventsMgr::GetInstance()->AddListener(&Log, HLE_MAX);
  CHLEventsRecorder::GetInstance()->ReplayRecording();  // no file at all
  // With nothing to replay, the closing event is still due 10 ms after the start: not at 9, but at
  // 10.
  PumpAt(now, {9, 10});
  ASSERT_EQ(g_recorded.size(), 1u);
  EXPECT_EQ(g_recorded[0].at, now + 10);

  // A count far beyond what the box holds, and an offset past any clock.
  CVekIOStorageBox box;
  box.AppendInt(0x7FFFFFFF);
  box.AppendInt64(INT64_MAX);
  auto nested = box.NewBox();
  CHLEvent(HLE_ChangeView).Serialize(nested.get());
  box.AppendBox(std::move(nested));
  auto* rec = CHLEventsRecorder::GetInstance();
  // Loading reports failure once the box runs out, yet keeps the entry it could read, with its
  // offset capped at the maximum.
  EXPECT_FALSE(rec->LoadFrom(&box));
  ASSERT_EQ(rec->GetStore().size(), 1u);
  EXPECT_EQ(rec->GetStore().begin()->first, CHLEventsMgr::kMaxLoadedOffsetMs);
}

TEST_F(HLEventsRecorderTest, TextFileFollowsTheBoxLayout) {
  auto* rec = CHLEventsRecorder::GetInstance();
  rec->StartRecording();
  Raise(HLE_SelectCategory);
  m_clock.AdvanceMs(1500);
  Raise(HLE_StartTaxi);
  rec->SaveRecording();

  const std::string text = vektest::ReadFile(m_home / "HLEventsRec.txt");
  // The leading number counts the values in a box: the outer one has the event count plus an
  // offset and a nested box for each of two events, 1 + 2 * 2 = 5. The number after STR is the
  // text length, 18 for HLE_SelectCategory.
  const std::string expected =
      "_TXT_\r\n"
      "MAINBOX\r\n"
      "5;INT;2;I64;0;BIN\r\n"
      "  4;INT;3;STR;18;\"HLE_SelectCategory\";INT;1;INT;0\r\n"
      "/BIN;I64;1500;BIN\r\n"
      "  4;INT;7;STR;13;\"HLE_StartTaxi\";INT;1;INT;0\r\n"
      "/BIN\r\n"
      "/MAINBOX";
  EXPECT_EQ(text, expected);
}

TEST_F(HLEventsRecorderTest, BareNamesResolveInTheDataRoot) {
  EXPECT_EQ(ResolveRecorderFileName(L"a.rec"), CString((m_home.path().wstring() + L"/a.rec").c_str()));
  EXPECT_EQ(ResolveRecorderFileName(L"/tmp/x/a.rec"), L"/tmp/x/a.rec");
  // Either kind of slash marks a name as a path, which is then returned unchanged.
  EXPECT_EQ(ResolveRecorderFileName(L"sub\\a.rec"), L"sub\\a.rec");
  EXPECT_TRUE(ResolveRecorderFileName(L"").IsEmpty());
}

}  // namespace
