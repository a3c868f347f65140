// Jukeboxes, the music manager and the starter, with the downloader's side answered by the test
// and the world's music player recording what it is asked to play.
#include "city/background_music.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/media_players.h"
#include "city/world.h"
#include "events/hl_events_mgr.h"
#include "platform/thread/message_loop.h"

namespace {

using Vekra::CJukeBox;
using Vekra::CMusicMgr;

// Downloads are accepted (or refused) and remembered; the test completes them.
class TestJukeBox : public CJukeBox {
public:
  using CJukeBox::CJukeBox;
  bool RequestDownload(const CString& url) override {
    requested.push_back(url);
    return accept;
  }
  void CancelDownload(const CString& url) override { cancelled.push_back(url); }
  bool accept = true;
  std::vector<CString> requested;
  std::vector<CString> cancelled;
};

boost::shared_ptr<CJukeBox> MakeTestJukeBox(std::uint32_t id) { return boost::make_shared<TestJukeBox>(id); }

class MusicTest : public testing::Test {
protected:
  void SetUp() override {
    CMusicMgr::GetInstance()->Clear();
    CMusicMgr::GetInstance()->SetJukeBoxFactory(&MakeTestJukeBox);
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  }
  void TearDown() override {
    CMusicMgr::GetInstance()->Clear();
    CMusicMgr::GetInstance()->SetJukeBoxFactory(nullptr);
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  }

  static boost::shared_ptr<TestJukeBox> Box(std::uint32_t id, const std::vector<std::pair<const wchar_t*, int>>& tracks) {
    CMusicMgr::GetInstance()->SelectJukeBox(id);
    for (const auto& [url, key] : tracks) EXPECT_TRUE(CMusicMgr::GetInstance()->AddTrack(url, key));
    boost::weak_ptr<CJukeBox> weak;
    EXPECT_TRUE(CMusicMgr::GetInstance()->GetCurrentJukeBox(&weak));
    return boost::dynamic_pointer_cast<TestJukeBox>(weak.lock());
  }

  static std::vector<std::wstring> Play(CJukeBox& box, int count, bool wrap = true) {
    std::vector<std::wstring> files;
    CString file;
    for (int i = 0; i < count && box.NextTrack(wrap, &file); ++i) files.emplace_back(file.GetString());
    return files;
  }
};

TEST_F(MusicTest, PlayOrderBySortKeys) {
  auto box = Box(1, {{L"u:a", 3}, {L"u:b", 0}, {L"u:c", 1}, {L"u:d", 0}});
  CMusicMgr::GetInstance()->SetPlayOrder(1);
  EXPECT_EQ(box->GetPlayOrder(), (std::vector<std::int32_t>{2, 0, 1, 3}));
  for (const wchar_t* url : {L"u:a", L"u:b", L"u:c", L"u:d"}) box->OnDownloadComplete(CString(url) + L".mp3", url);
  EXPECT_EQ(Play(*box, 5), (std::vector<std::wstring>{L"u:c.mp3", L"u:a.mp3", L"u:b.mp3", L"u:d.mp3", L"u:c.mp3"}));

  // Two tracks with one key: only the later stays; mode 0 is track order, other modes change
  // nothing.
  auto same = Box(2, {{L"u:x", 5}, {L"u:y", 5}, {L"u:z", 0}});
  same->SetPlayOrder(1);
  EXPECT_EQ(same->GetPlayOrder(), (std::vector<std::int32_t>{1, 2}));
  same->SetPlayOrder(7);
  EXPECT_EQ(same->GetPlayOrder(), (std::vector<std::int32_t>{1, 2}));
  same->SetPlayOrder(0);
  EXPECT_EQ(same->GetPlayOrder(), (std::vector<std::int32_t>{0, 1, 2}));
}

TEST_F(MusicTest, NextTrackSkipsTracksWithoutAFile) {
  auto box = Box(1, {{L"u:a", 0}, {L"u:b", 0}, {L"u:c", 0}});
  CString file;
  EXPECT_FALSE(box->NextTrack(true, &file)) << "no track has a file: no endless walk";
  box->OnDownloadComplete(L"b.mp3", L"u:b");
  EXPECT_EQ(Play(*box, 4), (std::vector<std::wstring>(4, L"b.mp3")));
  // Without wrap the walk ends at the last position.
  EXPECT_EQ(box->GetPosition(), 2);
  EXPECT_FALSE(box->NextTrack(false, &file));
  EXPECT_EQ(box->GetPosition(), 3);
  EXPECT_FALSE(box->NextTrack(false, &file));
  // An empty jukebox has nothing.
  CJukeBox empty(9);
  EXPECT_FALSE(empty.NextTrack(true, &file));
}

TEST_F(MusicTest, SelectRemoveAndAdd) {
  CMusicMgr* music = CMusicMgr::GetInstance();
  EXPECT_FALSE(music->AddTrack(L"u:a", 0)) << "no current jukebox";
  music->SelectJukeBox(0);
  EXPECT_FALSE(music->GetCurrentJukeBox(nullptr)) << "an empty map has no first jukebox";
  Box(7, {});
  Box(3, {});
  music->SelectJukeBox(0);
  boost::weak_ptr<CJukeBox> current;
  ASSERT_TRUE(music->GetCurrentJukeBox(&current));
  EXPECT_EQ(current.lock()->GetId(), 3u);
  music->SelectJukeBox(7);
  ASSERT_TRUE(music->GetCurrentJukeBox(&current));
  EXPECT_EQ(current.lock()->GetId(), 7u);
  music->RemoveJukeBox(7);
  EXPECT_FALSE(music->GetCurrentJukeBox(&current));
  EXPECT_EQ(music->GetJukeBoxCount(), 1u);
  music->Clear();
  EXPECT_EQ(music->GetJukeBoxCount(), 0u);
}

TEST_F(MusicTest, DownloadsOneAtATimeAndPostsTheFirstFileOnce) {
  auto box = Box(1, {{L"u:a", 0}, {L"u:b", 0}, {L"u:c", 0}, {L"u:d", 0}});
  auto* events = Vekra::CHLEventsMgr::GetInstance();
  CMusicMgr::GetInstance()->StartAll();
  EXPECT_EQ(box->requested, std::vector<CString>{L"u:a"});
  EXPECT_TRUE(box->GetTracks()[0]->downloading);

  // An empty file name: done without a file, no event.
  box->OnDownloadComplete(L"", L"u:a");
  EXPECT_TRUE(box->GetTracks()[0]->done);
  EXPECT_FALSE(box->GetTracks()[0]->hasFile);
  EXPECT_EQ(events->QueuedCount(), 0u);
  EXPECT_EQ(box->requested.back(), CString(L"u:b"));

  box->accept = false;  // the downloader refuses c and d: both done without a file
  box->OnDownloadComplete(L"b.mp3", L"u:b");
  EXPECT_EQ(events->QueuedCount(), 1u) << "the first file";
  EXPECT_EQ(box->GetAvailableCount(), 1);
  box->OnDownloadComplete(L"b2.mp3", L"u:b");
  EXPECT_EQ(events->QueuedCount(), 1u) << "only the first file posts";
  EXPECT_TRUE(box->IsAllDone());
  EXPECT_EQ(box->GetDoneCount(), 4);

  // A restart keeps the files: a later failure of b still leaves it playable.
  box->accept = true;
  box->Restart();
  EXPECT_FALSE(box->GetTracks()[1]->hasFile);
  box->OnDownloadFailed(L"u:b", E_FAIL, 404);
  EXPECT_TRUE(box->GetTracks()[1]->hasFile);
  EXPECT_EQ(box->GetTracks()[1]->localFile, CString(L"b2.mp3"));

  // Clearing cancels the downloads under way (a, and c after b's report).
  box->Clear();
  EXPECT_EQ(box->cancelled, (std::vector<CString>{L"u:a", L"u:c"}));
  EXPECT_TRUE(box->GetTracks().empty());
}

// Reports from a download thread take effect on the user-interface thread, and not at all for a
// jukebox that is gone.
TEST_F(MusicTest, DownloadThreadReportsRunOnTheUserInterfaceThread) {
  plat::MessageLoop loop;
  auto box = Box(1, {{L"u:a", 0}});
  CMusicMgr::GetInstance()->StartAll();
  std::thread([&] { box->OnDownloadComplete(L"a.mp3", L"u:a"); }).join();
  EXPECT_FALSE(box->GetTracks()[0]->done) << "nothing changes on the download thread";
  loop.PumpPending();
  EXPECT_TRUE(box->GetTracks()[0]->hasFile);

  auto gone = Box(2, {{L"u:b", 0}});
  std::thread([&] { gone->OnDownloadFailed(L"u:b", E_FAIL, 0); }).join();
  CMusicMgr::GetInstance()->RemoveJukeBox(2);
  gone.reset();
  loop.PumpPending();  // the report finds no jukebox and does nothing
}

// The village reader makes its jukebox on the reply parser's thread, gone by the time the track
// arrives: the report still reaches the thread that started the downloads, and the first file
// is announced.
TEST_F(MusicTest, AJukeBoxReadOnAWorkerThreadHearsItsDownloadsOnTheStartingThread) {
  plat::MessageLoop loop;
  boost::shared_ptr<TestJukeBox> box;
  std::thread([&] { box = Box(1, {{L"u:a", 0}}); }).join();
  CMusicMgr::GetInstance()->StartAll();
  std::thread([&] { box->OnDownloadComplete(L"a.mp3", L"u:a"); }).join();
  loop.PumpPending();
  EXPECT_TRUE(box->GetTracks()[0]->hasFile);
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCount(), 1u) << "the first file";
}

// The world's music player, recording what it is asked to play; files named "bad" fail.
class RecordingMusicPlayer : public CAudioGraphPlayer {
public:
  explicit RecordingMusicPlayer(std::vector<std::wstring>* journal) : m_journal(journal) {}
  bool Play(const std::wstring& file) override {
    m_journal->push_back(file);
    m_playing = file.find(L"bad") == std::wstring::npos;
    return m_playing;
  }
  void Stop() override { m_playing = false; }
  float GetDuration() const override { return m_playing ? 2.0f : 0.0f; }
  std::vector<std::wstring>* m_journal;
  bool m_playing = false;
};

TEST_F(MusicTest, StarterPlaysTrackAfterTrackAndSkipsFilesThatCannotPlay) {
  CAudioGraphPlayer::EnableAudio();
  std::vector<std::wstring> journal;
  C3DWorld::GetInstance()->SetAudioPlayer(std::make_unique<RecordingMusicPlayer>(&journal));
  CJukeBoxStarter* starter = CJukeBoxStarter::GetInstance();
  starter->PlayNext();  // no jukebox: nothing
  EXPECT_FALSE(starter->IsPlaying());

  auto box = Box(1, {{L"u:a", 0}, {L"u:b", 0}});
  box->OnDownloadComplete(L"a-bad.mp3", L"u:a");
  box->OnDownloadComplete(L"b.mp3", L"u:b");
  // The event of the first file starts the music.
  Vekra::CHLEventsMgr::GetInstance()->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  EXPECT_EQ(journal, (std::vector<std::wstring>{L"a-bad.mp3", L"b.mp3"}));
  EXPECT_TRUE(starter->IsPlaying());
  EXPECT_FLOAT_EQ(starter->GetTimeLeft(), 2.0f);
  EXPECT_FALSE(box->GetTracks()[0]->hasFile);

  starter->Tick(1.5f);
  EXPECT_FLOAT_EQ(starter->GetTimeLeft(), 0.5f);
  starter->Tick(1.0f);  // the track has ended: the next one (b again, a cannot play)
  EXPECT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal.back(), L"b.mp3");

  // When no track can play any more the music stops and Tick tries nothing.
  box->MarkUnplayable(L"b.mp3");
  starter->Tick(5.0f);
  EXPECT_FALSE(starter->IsPlaying());
  const std::size_t tries = journal.size();
  for (int frame = 0; frame < 50; ++frame) starter->Tick(0.02f);
  EXPECT_EQ(journal.size(), tries);
  starter->Stop();
  EXPECT_FALSE(starter->IsPlaying());
  CJukeBoxStarter::DestroyInstance();
  C3DWorld::DestroyInstance();
}

}  // namespace
