// The play thread: collapsed requests, quitting, and the outcome of an opening reported with the
// result code of the real player.
#include "city/video_play_thread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "city/media_players.h"
#include "tests/city/video_test_media.h"

namespace {

// Runs the play thread against a player that only keeps a journal, and in the last test against
// the real one. A test files requests, waits for the thread to go idle or for an outcome to
// arrive, then compares the journal and the outcomes. Both are written on the play thread and read
// on the test's thread, so each has a mutex and hands out copies.
class JournalPlayer : public CVideoGraphPlayer {
public:
  // Fails every time with code 3, so a test can follow the player's own code through to the
  // callback without any media file.
  bool Open(HWND, const std::wstring& file, bool loop, int* code, const std::atomic<bool>*) override {
    Note("open " + plat::WideToUtf8(file) + (loop ? " loop" : ""));
    *code = 3;
    return false;
  }
  HRESULT Stop() override {
    Note("stop");
    return S_OK;
  }
  void Note(const std::string& what) {
    std::scoped_lock guard(lock);
    journal.push_back(what);
  }
  std::vector<std::string> Journal() {
    std::scoped_lock guard(lock);
    return journal;
  }
  std::mutex lock;
  std::vector<std::string> journal;
};

struct Outcome {
  std::wstring file;
  bool success;
  int code;
};

class Outcomes {
public:
  // The callback keeps a plain pointer to this object, so it has to outlive the play thread. The
  // tests declare it before the thread, which is therefore destroyed first.
  CVideoPlayThread::OpenedCallback Callback() {
    return [this](const std::wstring& file, bool success, int code) {
      std::scoped_lock guard(m_lock);
      m_seen.push_back({file, success, code});
    };
  }
  std::vector<Outcome> Seen() {
    std::scoped_lock guard(m_lock);
    return m_seen;
  }

private:
  std::mutex m_lock;
  std::vector<Outcome> m_seen;
};

TEST(VideoPlayThreadTest, RequestsBeforeTheThreadWakesCollapseIntoTheLast) {
  JournalPlayer player;
  Outcomes outcomes;
  CVideoPlayThread thread([&] { return &player; }, outcomes.Callback());
  // Both requests are filed before Start, so the collapse does not depend on timing: the stop
  // replaces the play, and "a.mp4" is never opened.
  thread.RequestPlay(nullptr, L"a.mp4", true);
  thread.RequestStop();
  EXPECT_EQ(thread.GetState(), CVideoPlayThread::kStopRequested);
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.WaitIdle(10000));
  EXPECT_EQ(player.Journal(), std::vector<std::string>{"stop"});
  EXPECT_TRUE(outcomes.Seen().empty());

  // A play on its own opens and reports the player's code.
  thread.RequestPlay(nullptr, L"b.mp4", true);
  ASSERT_TRUE(vektest::WaitUntil([&] { return outcomes.Seen().size() == 1; }));
  ASSERT_TRUE(thread.WaitIdle(10000));
  EXPECT_EQ(player.Journal(), (std::vector<std::string>{"stop", "open b.mp4 loop"}));
  EXPECT_EQ(outcomes.Seen()[0].file, L"b.mp4");
  EXPECT_FALSE(outcomes.Seen()[0].success);
  EXPECT_EQ(outcomes.Seen()[0].code, 3);
}

TEST(VideoPlayThreadTest, AfterAQuitEveryRequestIsIgnored) {
  JournalPlayer player;
  {
    CVideoPlayThread thread([&] { return &player; }, nullptr);
    // The quit comes first, and the play and stop after it must not replace it.
    thread.RequestQuit();
    thread.RequestPlay(nullptr, L"a.mp4", false);
    thread.RequestStop();
    EXPECT_EQ(thread.GetState(), CVideoPlayThread::kQuitRequested);
    ASSERT_TRUE(thread.Start());
  }  // the destructor waits for the thread, which ends at once
  EXPECT_TRUE(player.Journal().empty());
}

TEST(VideoPlayThreadTest, OpeningsReportTheTableCode) {
  // SDL's dummy audio driver lets the real player run on a machine without a sound device.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  CVideoGraphPlayer::EnableVideo();
  vektest::TempDir temp("vek-playthread-");
  CVideoGraphPlayer player;
  Outcomes outcomes;
  CVideoPlayThread thread([&] { return &player; }, outcomes.Callback());
  ASSERT_TRUE(thread.Start());
  const std::wstring missing = plat::Utf8ToWide((temp / "missing.mp4").string());
  // The file exists and is named like a video but holds one repeated byte, so its opening fails
  // for another reason than the missing file's: code 10 instead of 6.
  const std::wstring noise = videotest::WriteBytes(temp, "noise.avi", std::string(4096, '\x5A'));
  thread.RequestPlay(nullptr, missing, false);
  // The first outcome has to arrive before the next request is made; otherwise the second play
  // could replace the first, and only one outcome would be reported.
  ASSERT_TRUE(vektest::WaitUntil([&] { return outcomes.Seen().size() == 1; }));
  thread.RequestPlay(nullptr, noise, false);
  ASSERT_TRUE(vektest::WaitUntil([&] { return outcomes.Seen().size() == 2; }));
  const auto seen = outcomes.Seen();
  EXPECT_EQ(seen[0].file, missing);
  EXPECT_FALSE(seen[0].success);
  EXPECT_EQ(seen[0].code, 6);
  EXPECT_EQ(seen[1].file, noise);
  EXPECT_FALSE(seen[1].success);
  EXPECT_EQ(seen[1].code, 10);
}

}  // namespace
