// The video request and the video download manager, with the downloader's side answered by the
// test and the quad manager's side recorded.
#include "city/video_download_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "platform/thread/message_loop.h"

namespace {

// Checks the video request record and the bookkeeping of the download manager without any network.
// TestDownloads replaces the two calls that go out to the downloader with lists, and the tests
// play the downloader by calling the completion, failure and progress handlers themselves. What
// the manager passes on reaches Recorder, which writes it down as text lines to compare. Reports
// made on another thread go through a message loop and arrive only when the test pumps it.
class TestDownloads : public CVideoDownloadManager {
public:
  using CVideoDownloadManager::CVideoDownloadManager;
  // The URL is noted before the answer is given, so a refused request is listed as well.
  bool RequestDownload(const CString& url) override {
    requested.push_back(url);
    return accept;
  }
  void CancelUrl(const CString& url) override { cancelled.push_back(url); }
  bool accept = true;
  std::vector<CString> requested;
  std::vector<CString> cancelled;
};

// Writes one line per call, so a single comparison checks the kind, the arguments and the order.
// "play 3 5 /tmp/a.mp4" means quad 3, entry 5 and that file.
class Recorder : public CVideoDownloadListener {
public:
  void PlayDownloadedVideo(std::uint32_t quadId, const boost::shared_ptr<CQuadArea>& entry,
                           const CString& file) override {
    log.push_back("play " + std::to_string(quadId) + " " + std::to_string(entry->GetId()) + " " + Narrow(file));
  }
  void OnDownloadFailed(const boost::shared_ptr<CQuadArea>& entry) override {
    // A failure may come without an entry and is then logged with id 0; a play is expected to have
    // one.
    log.push_back("failed " + std::to_string(entry ? entry->GetId() : 0));
  }
  // std::to_string prints six decimals, so a fraction of 0.25 is logged as "progress 0.250000".
  void SetDownloadProgress(float fraction) override { log.push_back("progress " + std::to_string(fraction)); }
  static std::string Narrow(const CString& text) {
    std::string out;
    // Each wide character is cut down to one char, which is enough for the ASCII paths used here.
    for (const wchar_t c : std::wstring(text.GetString())) out += static_cast<char>(c);
    return out;
  }
  std::vector<std::string> log;
};

boost::shared_ptr<CQuadArea> Entry(std::uint32_t id) {
  auto entry = boost::make_shared<CQuadArea>();
  entry->SetId(id);
  return entry;
}

TEST(VideoRequestTest, SetGetCountDownAndReset) {
  CVideoRequest request;
  EXPECT_EQ(request.GetResultCode(), 12);
  request.SetOpened(true);
  request.SetFailed(true);
  const auto entry = Entry(4);
  // Set also clears the opened and failed marks made above, so a new request does not inherit the
  // outcome of the one before.
  request.Set(true, 9, entry, L"http://v.test/a.flv", 2);
  EXPECT_TRUE(request.IsPending());
  EXPECT_FALSE(request.IsOpened());
  EXPECT_FALSE(request.IsFailed());
  bool loop = false;
  std::uint32_t quad = 0;
  boost::shared_ptr<CQuadArea> got;
  CString file;
  request.Get(&loop, &quad, &got, &file);
  EXPECT_TRUE(loop);
  EXPECT_EQ(quad, 9u);
  EXPECT_EQ(got, entry);
  EXPECT_EQ(file, CString(L"http://v.test/a.flv"));
  // The delay was set to 2: it goes to 1, then 0, and stays at 0 instead of turning negative.
  for (const int expected : {1, 0, 0}) {
    request.CountDown();
    EXPECT_EQ(request.GetDelay(), expected);
  }
  request.SetResultCode(6);
  request.Reset();
  EXPECT_FALSE(request.IsPending());
  EXPECT_EQ(request.GetResultCode(), 12);
  // The variables still hold the values of the first Get, so the checks below show that Get
  // overwrites them with empty ones after a Reset.
  request.Get(&loop, &quad, &got, &file);
  EXPECT_FALSE(got);
  EXPECT_TRUE(file.IsEmpty());
}

class VideoDownloadTest : public testing::Test {
protected:
  // Must stay above the manager, which is constructed from it: members are initialised in the
  // order of declaration.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  boost::shared_ptr<TestDownloads> downloads = boost::make_shared<TestDownloads>(recorder);
};

TEST_F(VideoDownloadTest, CompletionsAreMatchedByUrl) {
  // An empty URL, a quad id of 0 and a null entry are each enough to stop a start before the
  // downloader is asked.
  downloads->StartDownload(L"", 1, Entry(1));
  downloads->StartDownload(L"http://v.test/a.mp4", 0, Entry(1));
  downloads->StartDownload(L"http://v.test/a.mp4", 1, nullptr);
  EXPECT_TRUE(downloads->requested.empty());

  downloads->StartDownload(L"http://v.test/a.mp4", 3, Entry(5));
  EXPECT_TRUE(downloads->IsDownloading());
  downloads->OnDownloadComplete(L"/tmp/b.mp4", L"http://v.test/b.mp4");
  EXPECT_TRUE(downloads->IsDownloading()) << "another URL's completion is ignored";
  EXPECT_TRUE(recorder->log.empty());
  // The URL matches although its case differs. The test kept no reference to entry 5, so the
  // manager must have held on to it until now.
  downloads->OnDownloadComplete(L"/tmp/a.mp4", L"HTTP://V.TEST/A.MP4");
  EXPECT_FALSE(downloads->IsDownloading());
  EXPECT_EQ(recorder->log, std::vector<std::string>{"play 3 5 /tmp/a.mp4"});

  // An entry that is gone plays nothing, and the record is cleared all the same.
  auto entry = Entry(6);
  downloads->StartDownload(L"http://v.test/c.mp4", 3, entry);
  // A new start cancels nothing when nothing runs; a running one is cancelled first.
  downloads->StartDownload(L"http://v.test/d.mp4", 3, entry);
  // Only c is listed: the download of a had already completed when c started, so there was nothing
  // to cancel then.
  EXPECT_EQ(downloads->cancelled, std::vector<CString>{L"http://v.test/c.mp4"});
  downloads->CancelDownload();
  EXPECT_FALSE(downloads->IsDownloading());
  EXPECT_TRUE(downloads->GetUrl().IsEmpty());

  // The downloader refuses: nothing stays marked.
  downloads->accept = false;
  downloads->StartDownload(L"http://v.test/e.mp4", 3, entry);
  EXPECT_FALSE(downloads->IsDownloading());
}

TEST_F(VideoDownloadTest, FailureAndProgress) {
  downloads->StartDownload(L"http://v.test/a.mp4", 3, Entry(5));
  // A total of 0 means the size is not known yet. The byte counts are stored, but no fraction is
  // worked out from them.
  downloads->OnDownloadProgress(10, 0, 0, L"");
  EXPECT_EQ(downloads->GetBytesDone(), 10u);
  EXPECT_EQ(downloads->GetBytesTotal(), 0u);
  EXPECT_TRUE(recorder->log.empty()) << "no fraction without a total";
  downloads->OnDownloadProgress(25, 100, 0, L"");
  downloads->OnDownloadFailed(L"http://v.test/other.mp4", E_FAIL, 404);
  EXPECT_TRUE(downloads->IsDownloading());
  downloads->OnDownloadFailed(L"http://v.test/A.mp4", E_FAIL, 404);
  EXPECT_FALSE(downloads->IsDownloading());
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"progress 0.250000", "failed 5"}));
}

// Reports from a download thread reach the listener on the user-interface thread only, and not
// at all once the listener is gone.
TEST_F(VideoDownloadTest, ReportsFromDownloadThreadsArePostedToTheUserInterfaceThread) {
  plat::MessageLoop loop;
  auto local = boost::make_shared<TestDownloads>(recorder);
  local->StartDownload(L"http://v.test/a.mp4", 3, Entry(5));
  std::thread([&] {
    local->OnDownloadProgress(1, 2, 0, L"");
    local->OnDownloadComplete(L"/tmp/a.mp4", L"http://v.test/a.mp4");
  }).join();
  // The thread has already been joined, so an empty log means the reports are waiting in the
  // queue, not that they are late.
  EXPECT_TRUE(recorder->log.empty());
  loop.PumpPending();
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"progress 0.500000", "play 3 5 /tmp/a.mp4"}));

  local->StartDownload(L"http://v.test/b.mp4", 3, Entry(7));
  std::thread([&] { local->OnDownloadFailed(L"http://v.test/b.mp4", E_FAIL, 0); }).join();
  // Drops the fixture's reference while the failure report is still queued. The manager must not
  // keep its listener alive for this to work.
  recorder.reset();
  loop.PumpPending();  // the listener is gone: nothing runs
}

}  // namespace
