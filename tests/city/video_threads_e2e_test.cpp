// The video side's threads meeting: downloads reporting from their workers while the
// user-interface thread pumps, and the play thread opening clips while the user-interface thread
// draws. Built into the thread-sanitizer suite too, where a report handled off its thread or a
// released renderer read shows.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/media_players.h"
#include "city/video_download_manager.h"
#include "city/video_play_thread.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/city/video_download_fixture.h"
#include "tests/service/file_server.h"

namespace {

// Takes each report as the quad manager does (the entry's state) and notes the thread it came on.
class ThreadCheckingListener : public CVideoDownloadListener {
public:
  explicit ThreadCheckingListener(std::thread::id userInterface) : m_userInterface(userInterface) {}
  void PlayDownloadedVideo(std::uint32_t, const boost::shared_ptr<CQuadArea>& entry, const CString& file) override {
    Note();
    entry->SetState(kAreaStatePlaying);
    std::scoped_lock guard(m_lock);
    m_file = file;
  }
  void OnDownloadFailed(const boost::shared_ptr<CQuadArea>& entry) override {
    Note();
    if (entry) entry->SetState(kAreaStateFailed);
  }
  void SetDownloadProgress(float fraction) override {
    Note();
    std::scoped_lock guard(m_lock);
    m_fractions.push_back(fraction);
  }
  int OffThread() const { return m_offThread.load(); }
  CString File() const {
    std::scoped_lock guard(m_lock);
    return m_file;
  }
  std::vector<float> Fractions() const {
    std::scoped_lock guard(m_lock);
    return m_fractions;
  }

private:
  void Note() {
    if (std::this_thread::get_id() != m_userInterface) ++m_offThread;
  }
  const std::thread::id m_userInterface;
  std::atomic<int> m_offThread{0};
  mutable std::mutex m_lock;
  CString m_file;
  std::vector<float> m_fractions;
};

using VideoThreadsE2E = videotest::VideoDownloadTest;

// Four downloads at once, one held half-sent until the others have reported: progress and
// outcomes come on the download workers, yet every one is taken on the user-interface thread
// and each entry ends as its file did.
TEST_F(VideoThreadsE2E, FourDownloadsReportOnTheUserInterfaceThreadOnly) {
  plat::MessageLoop loop;
  const vektest::FileServer files = vektest::AddFileServer(service, {
                                                                        {"a.mp4", 40'000},
                                                                        {"b.mp4", 90'000},
                                                                        {"slow.mp4", 60'000, 200, true},
                                                                        {"gone.mp4", 0, 404},
                                                                    });
  struct Case {
    std::string name;
    std::size_t size;
    int endState;
  };
  const Case cases[] = {
      {"a.mp4", 40'000, kAreaStatePlaying},
      {"b.mp4", 90'000, kAreaStatePlaying},
      {"slow.mp4", 60'000, kAreaStatePlaying},
      {"gone.mp4", 0, kAreaStateFailed},
  };
  struct Running {
    std::shared_ptr<ThreadCheckingListener> listener;
    boost::shared_ptr<CVideoDownloadManager> downloads;
    boost::shared_ptr<CQuadArea> entry;
  };
  std::vector<Running> running;
  std::uint32_t id = 0;
  for (const Case& c : cases) {
    Running r;
    r.listener = std::make_shared<ThreadCheckingListener>(std::this_thread::get_id());
    r.downloads = boost::make_shared<CVideoDownloadManager>(r.listener);
    r.entry = boost::make_shared<CQuadArea>();
    r.entry->SetId(++id);
    r.entry->SetState(kAreaStateLoading);
    r.downloads->StartDownload(CString(files.Url(c.name).c_str()), 100 + id, r.entry);
    ASSERT_TRUE(r.downloads->IsDownloading()) << c.name;
    running.push_back(r);
  }
  const auto settled = [&](std::size_t i) { return running[i].entry->GetState() != kAreaStateLoading; };
  const auto pump = [&] {
    loop.PumpPending();
    manager->FrameMove(nullptr, &quad, 0.02f);
  };

  // The slow file's first half is reported while the others finish.
  ASSERT_TRUE(vektest::WaitUntil([&] {
    pump();
    return settled(0) && settled(1) && settled(3) && !running[2].listener->Fractions().empty();
  }));
  EXPECT_FALSE(settled(2));
  EXPECT_TRUE(running[2].downloads->IsDownloading());
  files.GateOf("slow.mp4")->Open();
  ASSERT_TRUE(vektest::WaitUntil([&] {
    pump();
    return settled(2);
  }));

  for (std::size_t i = 0; i < running.size(); ++i) {
    const Case& c = cases[i];
    const Running& r = running[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.listener->OffThread(), 0);
    EXPECT_EQ(r.entry->GetState(), c.endState);
    EXPECT_FALSE(r.downloads->IsDownloading());
    EXPECT_EQ(files.RequestCount(c.name), 1u);
    if (c.endState != kAreaStatePlaying) {
      EXPECT_TRUE(r.listener->File().IsEmpty());
      continue;
    }
    EXPECT_EQ(vektest::ReadFile(plat::NativePath(r.listener->File().str())), vektest::FileBytes(c.name, c.size));
    const std::vector<float> fractions = r.listener->Fractions();
    ASSERT_FALSE(fractions.empty());
    for (const float fraction : fractions) EXPECT_TRUE(fraction > 0.0f && fraction <= 1.0f) << fraction;
  }
  EXPECT_LT(running[2].listener->Fractions().front(), 1.0f) << "the slow file's half was reported before its end";
}

// The play thread opens two clips in turn while this thread moves the manager and the player on
// and reads the renderer's texture each frame: every read finds a live renderer, the swaps are
// seen from this thread, and the last request is what plays.
TEST_F(VideoThreadsE2E, OpeningsOnThePlayThreadWhileTheUserInterfaceThreadDraws) {
  vektest::TempDir otherDir{"vek-video-threads-other-"};
  const std::wstring clips[] = {videotest::MakeClip(temp), videotest::MakeClip(otherDir, 2.0)};
  ASSERT_FALSE(clips[0].empty());
  ASSERT_FALSE(clips[1].empty());
  CVideoPlayThread* playThread = manager->GetPlayThread();
  ASSERT_NE(playThread, nullptr);
  CVideoGraphPlayer& player = world->GetVideoPlayer();
  manager->PlayEntry(&quad, video, CString(clips[0].c_str()));

  constexpr int kFrames = 600;
  constexpr int kOpenEvery = 25;
  std::wstring lastRequested = clips[0];
  std::set<std::wstring> filesSeen;
  int texturesRead = 0;
  // At least kFrames frames, and on until both clips have been seen: a busy machine (or the
  // thread sanitizer) may open fewer of them within a fixed number of frames.
  const auto bothSeen = [&] { return filesSeen.count(clips[0]) && filesSeen.count(clips[1]); };
  for (int frame = 0; frame < kFrames || (!bothSeen() && frame < 50 * kFrames); ++frame) {
    if (frame % kOpenEvery == kOpenEvery - 1) {
      lastRequested = clips[(frame / kOpenEvery) % 2];
      playThread->RequestPlay(nullptr, lastRequested, frame % 2 == 0);
    }
    manager->FrameMove(nullptr, &quad, 0.02f);
    (void)player.FrameMove(device, 0.02f);
    filesSeen.insert(player.GetFile());
    if (const std::shared_ptr<CTextureRenderer> renderer = player.GetRenderer()) {
      const boost::shared_ptr<C3DMaterial>& material = renderer->GetTexture();
      IDirect3DTexture8* texture = material ? material->GetTexture() : nullptr;
      D3DLOCKED_RECT locked{};
      if (texture && texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        volatile WORD texel = *static_cast<const WORD*>(locked.pBits);
        (void)texel;
        texture->UnlockRect(0);
        ++texturesRead;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(playThread->WaitIdle(10000));
  EXPECT_GT(texturesRead, 0);
  EXPECT_TRUE(bothSeen()) << "both clips were opened while drawing";
  EXPECT_EQ(player.GetFile(), lastRequested);
  const std::shared_ptr<CTextureRenderer> renderer = player.GetRenderer();
  ASSERT_TRUE(renderer);
  EXPECT_EQ(renderer->GetVideoWidth(), 320);
  EXPECT_TRUE(renderer->GetTexture());
}

// Answers one connection with an HTTP header that never ends, a byte at a time, so no read of
// the opening ever times out.
class TricklingServer {
public:
  TricklingServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 1) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~TricklingServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listener);
  }
  int Port() const { return m_port; }
  int BytesSent() const { return m_sent; }

private:
  void Serve() {
    pollfd waiting{m_listener, POLLIN, 0};
    while (!m_stop && ::poll(&waiting, 1, 50) <= 0) {
    }
    if (m_stop) return;
    const int connection = ::accept(m_listener, nullptr, nullptr);
    const std::string header = "HTTP/1.1 200 OK\r\nX-Slow: ";
    if (::send(connection, header.data(), header.size(), MSG_NOSIGNAL) > 0) m_sent += static_cast<int>(header.size());
    while (!m_stop) {
      if (::send(connection, "a", 1, MSG_NOSIGNAL) != 1) break;
      ++m_sent;
      for (int i = 0; i < 10 && !m_stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(connection);
  }

  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_sent{0};
  std::thread m_thread;
};

// The play thread is ended while its opening waits on such a source: the opening is broken off
// and the thread joined, so nothing is left driving the player once its owner is gone.
TEST(VideoPlayThreadEnd, AnOpeningWaitingOnTheNetworkIsBrokenOffAndJoined) {
  class Player : public CVideoGraphPlayer {
  public:
    bool Open(HWND window, const std::wstring& file, bool loop, int* code, const std::atomic<bool>* cancel) override {
      const bool opened = CVideoGraphPlayer::Open(window, file, loop, code, cancel);
      returned = true;
      return opened;
    }
    std::atomic<bool> returned{false};
  };
  TricklingServer server;
  ASSERT_NE(server.Port(), 0);
  CVideoGraphPlayer::EnableVideo();
  auto player = std::make_unique<Player>();
  {
    CVideoPlayThread thread([&] { return static_cast<CVideoGraphPlayer*>(player.get()); }, nullptr);
    ASSERT_TRUE(thread.Start());
    thread.RequestPlay(nullptr, L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/clip.mp4", false);
    // Under way: the answer has begun and keeps coming.
    while (server.BytesSent() < 28) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(player->returned) << "the thread was left running";
  if (!player->returned) (void)player.release();  // still in use by the thread left behind
}

}  // namespace
