#include "events/demo_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "events/demo_input.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_events_recorder.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "platform/time/time.h"
#include "platform/ui/cursor.h"
#include "tests/support/test_support.h"

namespace {

// Menu records that note when they are played, so the order of plays shows.
std::vector<std::int32_t> g_played;
class LoggedMenu : public CRecordMenu {
public:
  void DoAction() override { g_played.push_back(commandId); }
};

// Replaces the loaded menu records by logged ones.
void LogMenus() {
  for (auto& [index, record] : DemoRecords) {
    if (record->type != kRecMenu) continue;
    auto logged = std::make_unique<LoggedMenu>();
    logged->index = record->index;
    logged->frame = record->frame;
    logged->commandId = static_cast<CRecordMenu&>(*record).commandId;
    record = std::move(logged);
  }
}

bool Queued(std::int32_t code) {
  return Vekra::CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH);
}

class DemoPlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("VEK_HOME", m_home.str().c_str(), 1);
    Reset();
  }
  void TearDown() override {
    Reset();
    unsetenv("VEK_HOME");
  }
  static void Reset() {
    DemoRecords.clear();
    DemoFrameCounter = 0;
    DemoRecordIndex = 0;
    RecorderMode = 0;
    GetPlayBack() = CPlayBack();
    GetDemoRecorder() = CDemoRecorder();
    DemoInput() = CDemoInputState{};
    SetDemoViewHooks({});
    Vekra::CVekEventMgr::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    g_played.clear();
  }

  bool Load(const std::string& text) {
    const bool ok = GetPlayBack().LoadRecordingFromText(text);
    if (ok) RecorderMode = 2;
    LogMenus();
    return ok;
  }
  static void Tick(int frames = 1) {
    for (int i = 0; i < frames; ++i) RecorderFrameTick();
  }

  vektest::TempDir m_home;
  plat::ManualClock m_clock;
  plat::ScopedClock m_scoped{m_clock};
};

TEST_F(DemoPlayerTest, RecordsPlayAtTheirFrames) {
  vektest::WriteFile(m_home / "demo.rec", "0,391100,0,0,0,0\r\n3,0,40,300\r\n2,3,1,5\r\n1,5\r\n");
  ASSERT_TRUE(GetPlayBack().LoadRecording(L"demo.rec"));
  RecorderMode = 2;
  EXPECT_EQ(DemoInput().playedCursorX, 40);  // played during the load
  EXPECT_EQ(plat::GetCursorPos().y, 300);
  Tick(2);
  EXPECT_EQ(DemoInput().keyFlags[5], 0);
  Tick();
  EXPECT_EQ(DemoInput().keyFlags[5], 1);  // frame 3
  Tick();
  EXPECT_EQ(DemoInput().keyFlags[5], 0);  // held only in its own frame
  EXPECT_EQ(RecorderMode, 2);
  Tick();
  EXPECT_EQ(RecorderMode, 0);  // the end record at frame 5 stopped the player
  EXPECT_TRUE(DemoRecords.empty());
  EXPECT_TRUE(Queued(Vekra::PlaybackStopped));
}

TEST_F(DemoPlayerTest, LoopPlaysTheStretchThreeTimes) {
  ASSERT_TRUE(Load("0,1,0,2,1,4\n6,1,1\n6,2,2\n6,3,3\n6,4,4\n1,5\n"));
  Tick(12);
  EXPECT_EQ(g_played, (std::vector<std::int32_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 4}));
  EXPECT_EQ(RecorderMode, 0);
}

TEST_F(DemoPlayerTest, LoopForEverRepeatsUntilStopped) {
  ASSERT_TRUE(Load("0,1,1,0,1,3\n6,1,1\n6,2,2\n1,5\n"));
  Tick(40);
  // After the first pass the jump back plays the loop's first record in the same frame.
  ASSERT_EQ(g_played.size(), 79u);
  EXPECT_EQ(g_played[77], 2);
  EXPECT_EQ(g_played[78], 1);
  EXPECT_EQ(RecorderMode, 2);
  GetPlayBack().Stop();
  Tick(5);
  EXPECT_EQ(g_played.size(), 79u);
}

TEST_F(DemoPlayerTest, ALoopWithinOneFrameDoesNotHang) {
  ASSERT_TRUE(Load("0,1,1,0,1,3\n6,1,1\n6,1,2\n1,5\n"));
  Tick(3);  // returns: the stretch is cut off once a frame has played too much
  EXPECT_FALSE(g_played.empty());
}

// A looping stretch within one frame that shows a tooltip: one bubble a frame, the loop goes on in
// the next frames and the playback reaches its end.
TEST_F(DemoPlayerTest, ALoopedTooltipShowsOnceAFrameAndThePlaybackEnds) {
  struct CountingTooltip : CDemoTooltipWindow {
    void DoHide() override {}
    void SetFont(const CString&, std::int32_t) override {}
    void SetText(const CString&) override {}
    void SetColors(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void SetTextRect(POINT, SIZE) override {}
    void SetPointer(bool, const POINT[3]) override {}
    void SetPointerVisible(bool) override {}
    void SetTextAlignment(std::int32_t) override {}
    void DoShow() override { ++shows; }
    int shows = 0;
  };
  static CountingTooltip tooltip;
  tooltip.shows = 0;
  SetDemoViewHooks({[]() -> CDemoTooltipWindow* { return &tooltip; }, nullptr});
  constexpr int kPasses = 40000;  // far more plays than a frame may hold
  ASSERT_TRUE(Load("0,1,0," + std::to_string(kPasses) + ",1,3\n8,1,0,0,160,40,1,1,1,1,1,1,1,1,1,0,t\n6,1,2\n1,5\n"));
  int frames = 0;
  int mostShows = 0;
  while (RecorderMode == 2 && frames < 10 * kPasses) {
    const int before = tooltip.shows;
    Tick();
    ++frames;
    mostShows = std::max(mostShows, tooltip.shows - before);
  }
  EXPECT_EQ(RecorderMode, 0) << "still playing after " << frames << " frames";
  EXPECT_EQ(tooltip.shows, kPasses + 1);
  EXPECT_LE(mostShows, 1);
  SetDemoViewHooks({});
}

TEST_F(DemoPlayerTest, DelayHoldsTheRestForItsTime) {
  ASSERT_TRUE(Load("0,1,0,0,0,0\n12,2,2000\n6,2,3\n6,3,4\n1,4\n"));
  Tick(2);
  m_clock.AdvanceMs(1999);
  Tick(5);
  EXPECT_TRUE(g_played.empty());
  m_clock.AdvanceMs(1);
  Tick();
  EXPECT_EQ(g_played, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(DemoFrameCounter, 2);  // back at the delay record's frame
  Tick();
  EXPECT_EQ(g_played, (std::vector<std::int32_t>{3, 4}));
  Tick();
  EXPECT_EQ(RecorderMode, 0);
}

TEST_F(DemoPlayerTest, ADelayOfNothingGoesOnAtOnce) {
  ASSERT_TRUE(Load("0,1,0,0,0,0\n12,1,0\n6,1,3\n6,2,4\n1,3\n"));
  Tick(2);
  EXPECT_EQ(g_played, (std::vector<std::int32_t>{3, 4}));
}

TEST_F(DemoPlayerTest, LoadFinishedWaitsOrSkipsAhead) {
  const std::string demo = "0,1,0,0,0,0\n10,100\n6,100,1\n6,101,2\n1,102\n";
  // The load takes longer: the player waits at frame 100.
  ASSERT_TRUE(Load(demo));
  Tick(150);
  EXPECT_TRUE(GetPlayBack().IsWaitingForLoad());
  EXPECT_TRUE(g_played.empty());
  GetPlayBack().OnLoadFinished();
  EXPECT_EQ(DemoFrameCounter, 99);
  Tick();
  EXPECT_EQ(g_played, (std::vector<std::int32_t>{1}));

  // The load comes first: the player skips ahead to the record after it.
  Reset();
  ASSERT_TRUE(Load(demo));
  Tick(10);
  GetPlayBack().OnLoadFinished();
  EXPECT_FALSE(GetPlayBack().IsWaitingForLoad());
  EXPECT_EQ(DemoFrameCounter, 99);
  Tick(2);
  EXPECT_EQ(g_played, (std::vector<std::int32_t>{1, 2}));
}

TEST_F(DemoPlayerTest, PauseAndResumeContinueAtTheFrame) {
  ASSERT_TRUE(Load("0,1,0,0,0,0\n6,51,1\n1,52\n"));
  Tick(50);
  GetPlayBack().SetPaused(true);
  Tick(300);
  EXPECT_TRUE(g_played.empty());
  GetPlayBack().SetPaused(false);
  EXPECT_EQ(DemoFrameCounter, 50);
  Tick();
  EXPECT_EQ(g_played, (std::vector<std::int32_t>{1}));
}

TEST_F(DemoPlayerTest, EveryArrivalOfAPlaybackIsMatched) {
  ASSERT_TRUE(Load("0,1,0,0,0,0\n14,2,0,1.00,0.00,1.00,2.00,0.00,2.00\n15,2\n6,3,1\n"
                   "14,5,1,5.00,0.00,5.00,6.00,0.00,6.00\n15,5\n6,6,2\n1,7\n"));
  Tick(2);
  EXPECT_TRUE(GetPlayBack().IsWaitingForArrival());
  GetPlayBack().DoReactOnStop({1, 0, 1.2f}, {2, 0, 2});  // not there yet
  EXPECT_TRUE(GetPlayBack().IsWaitingForArrival());
  GetPlayBack().DoReactOnStop({1, 0, 1.05f}, {2, 0, 2});
  EXPECT_FALSE(GetPlayBack().IsWaitingForArrival());
  EXPECT_EQ(Vekra::GetHLEventQueuedCount(Vekra::HLE_UserPosition), 2);  // the ride and the arrival
  Tick(3);
  EXPECT_EQ(g_played, (std::vector<std::int32_t>{1}));
  Tick(2);
  EXPECT_TRUE(GetPlayBack().IsWaitingForArrival());
  GetPlayBack().DoReactOnStop({5, 0, 5}, {6, 0, 6});  // the second wait ends too
  Tick(2);
  EXPECT_EQ(g_played, (std::vector<std::int32_t>{1, 2}));
}

TEST_F(DemoPlayerTest, RefusedFiles) {
  struct Case {
    const char* what;
    std::string text;
    bool stopsPlayer;
  } cases[] = {
      {"empty", "", false},
      {"unknown code 7", "0,1,0,0,0,0\n7,3\n1,5\n", true},
      {"code 16", "0,1,0,0,0,0\n16,3\n1,5\n", true},
      {"second start", "0,1,0,0,0,0\n0,1,0,0,0,0\n1,5\n", true},
      {"no end", "0,1,0,0,0,0\n3,1,2,3\n", true},
      {"not a number", "0,1,0,0,0,0\nabc\n1,5\n", true},
      {"1 MB line without end", "0,1,0,0,0,0\n13,3," + std::string(1 << 20, 'a'), true},
      // Tooltip bubbles larger than a screen, or beyond it, with or without their pointer.
      {"tooltip 60000 square", "0,1,0,0,0,0\n8,1,0,0,60000,60000,1,1,1,1,1,1,1,1,1,0,t\n1,5\n", true},
      {"tooltip 2000000000 square",
       "0,1,0,0,0,0\n8,1,0,0,2000000000,2000000000,1,1,1,1,1,1,1,1,1,0,t\n1,5\n", true},
      {"tooltip past the end of int", "0,1,0,0,0,0\n8,1,2147483000,5,1000,40,1,1,1,1,1,1,1,1,1,0,t\n1,5\n", true},
      {"tooltip of negative size", "0,1,0,0,0,0\n8,1,10,10,-50,40,1,1,1,1,1,1,1,1,1,0,t\n1,5\n", true},
      {"tooltip pointer far off", "0,1,0,0,0,0\n8,1,0,0,160,40,1,1,1,1,1,1,1,1,1,1,0,0,5,5,-9000,9000,t\n1,5\n",
       true},
  };
  for (const auto& c : cases) {
    Reset();
    EXPECT_FALSE(GetPlayBack().LoadRecordingFromText(c.text)) << c.what;
    EXPECT_EQ(Queued(Vekra::PlaybackStopped), c.stopsPlayer) << c.what;
    EXPECT_TRUE(DemoRecords.empty()) << c.what;
  }
  Reset();
  EXPECT_FALSE(GetPlayBack().LoadRecording(L"missing.rec"));
  vektest::WriteFile(m_home / "big.rec", std::string(kMaxRecFileBytes + 1, ' '));
  EXPECT_FALSE(GetPlayBack().LoadRecording(L"big.rec"));

  // A bubble as large as the screen, its pointer on the far side, is still played.
  Reset();
  EXPECT_TRUE(GetPlayBack().LoadRecordingFromText(
      "0,1,0,0,0,0\n8,1,-4000,0,8000,8000,1,1,1,1,1,1,1,1,1,1,4000,8000,3990,0,3980,100,t\n1,5\n"));

  // Damaged fields inside an otherwise sound file are ignored.
  Reset();
  ASSERT_TRUE(GetPlayBack().LoadRecordingFromText("0,1,0,0,0,0\n2,3,2147483648,500,7\n1,5\n"));
  EXPECT_EQ(static_cast<CRecordKey&>(*DemoRecords.at(1)).keys, (std::vector<std::int32_t>{7}));
}

// ---- recorder ----

TEST_F(DemoPlayerTest, RecorderCapturesTheFrameInput) {
  auto& input = DemoInput();
  input.hasMainWindow = true;
  input.mainWindowRect = {100, 50, 900, 650};
  auto& rec = GetDemoRecorder();
  rec.StartOrResumeRecording(L"out.rec");
  RecorderMode = 1;

  plat::SetCursorPos(140, 350);
  input.keyFlags[3] = input.keyFlags[17] = 1;
  Tick();  // frame 1: keys and the mouse
  input.keyFlags = {};
  Tick();  // frame 2: the cursor did not move: nothing
  input.keyFlags[kDemoKeyShowTooltip] = 1;
  input.tooltipX = 30;
  input.tooltipY = 40;
  Tick();  // frame 3: the author shows a tooltip; no key record
  input.keyFlags = {};
  input.keyFlags[kDemoKeyHideTooltip] = 1;
  Tick();  // frame 4: and hides it
  input.keyFlags = {};
  input.clickKind = 2;
  input.clickX = 5;
  input.clickY = 6;
  input.foundClickReport = true;
  input.foundClickReportText = L"Museum";
  input.menuCommand = 32771;
  input.returnFromWebView = input.returnFromWebViewConfirmed = true;
  Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::RequestCityLoad, false, 0, 0, Vekra::VEK_LIST_PENDING);
  input.requestedCityId = 12;
  Tick();  // frame 5: a click in the found list, a city request, a menu command, back from the web view
  EXPECT_FALSE(input.foundClickReport);
  EXPECT_TRUE(input.foundClickReportText.IsEmpty());
  input = CDemoInputState{};
  Vekra::CVekEventMgr::DestroyInstance();
  Vekra::CHLRequestCityEvent city;
  city.SetCityId(7);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&city);  // heard by the recorder's listener
  rec.AddGoToLocation({1, 2, 3}, {4, 5, 6}, true);
  rec.StopRecording();
  EXPECT_EQ(Vekra::ResolveRecorderFileName(L"out.rec"), CString((m_home.path().wstring() + L"/out.rec").c_str()));
  EXPECT_EQ(vektest::ReadFile(m_home / "out.rec"),
            "0,391100,0,0,0,0\r\n"
            "2,1,2,3,17\r\n"
            "3,1,40,300\r\n"
            "8,3,30,40,160,40,255,255,196,64,64,64,0,0,0,0,Put Tooltip text here\r\n"
            "9,4\r\n"
            "5,5,5,6,2,Museum\r\n"
            "13,5,VekCity:12/RefreshCity:0\r\n"
            "6,5,32771\r\n"
            "11,5\r\n"
            "13,5,VekCity:7/RefreshCity:0\r\n"
            "14,5,1,1.00,2.00,3.00,4.00,5.00,6.00\r\n"
            "15,5\r\n"
            "1,5\r\n");
  EXPECT_TRUE(DemoRecords.empty());
}

TEST_F(DemoPlayerTest, RecorderWritesOncePerRecordingAndAgainForTheNext) {
  auto& rec = GetDemoRecorder();
  rec.StartOrResumeRecording(L"first.rec");
  rec.AddLoadFinished();
  rec.StopRecording();
  ASSERT_TRUE(std::filesystem::remove(m_home / "first.rec"));
  rec.StopRecording();  // already stopped: nothing written
  EXPECT_FALSE(std::filesystem::exists(m_home / "first.rec"));

  // A second recording in the same run starts afresh and is written with its start record.
  DemoFrameCounter = 77;
  rec.StartOrResumeRecording(L"second.rec");
  Vekra::CHLRequestCityEvent city;
  city.SetCityId(3);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&city);
  rec.StopRecording();
  EXPECT_EQ(vektest::ReadFile(m_home / "second.rec"), "0,391100,0,0,0,0\r\n13,0,VekCity:3/RefreshCity:0\r\n1,0\r\n");

  // A recording begun afresh (not resumed) after that stop is written at its own stop too.
  DemoFrameCounter = 0;
  rec.StartRecording(L"third.rec");
  rec.StopRecording();
  EXPECT_EQ(vektest::ReadFile(m_home / "third.rec"), "0,391100,0,0,0,0\r\n1,0\r\n");
}

TEST_F(DemoPlayerTest, RecordingFromAPausedPlaybackKeepsWhatWasPlayed) {
  std::string demo = "0,1,0,0,0,0\n";
  for (int i = 1; i < 25; ++i) demo += "6," + std::to_string(i) + "," + std::to_string(i) + "\n";
  demo += "1,25\n";
  ASSERT_TRUE(Load(demo));
  Tick(19);
  GetPlayBack().SetPaused(true);
  RecorderMode = 4;
  ASSERT_EQ(DemoRecordIndex, 20);
  GetDemoRecorder().StartOrResumeRecording(L"resumed.rec");
  ASSERT_EQ(DemoRecords.size(), 20u);
  EXPECT_EQ(DemoRecords.rbegin()->first, 19);
  RecorderMode = 1;
  plat::SetCursorPos(1, 1);  // where the recorder last saw it
  DemoInput().menuCommand = 99;
  Tick();
  GetDemoRecorder().StopRecording();
  const std::string text = vektest::ReadFile(m_home / "resumed.rec");
  EXPECT_NE(text.find("6,19,19\r\n6,20,99\r\n1,20\r\n"), std::string::npos) << text;
}

}  // namespace
