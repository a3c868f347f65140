/*
 * Runs the downloader against a local HTTP server and checks three things: what the listener is
 * told, what the cache holds and how many requests went out. A test starts a download, waits until
 * a recorder has seen its end, and then compares bytes, index rows and threads. The cache manager,
 * the count of running workers and the clock are shared by the whole process, so workers have to
 * end before the next test begins. The file slow.avi stops part way until its gate is opened,
 * which gives tests a transfer that is surely in flight. The last test needs a process of its own,
 * because it ends that process while a worker is still waiting.
 */
#include "net/file_downloader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/sqlite_db.h"
#include "net/url_downloader.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "tests/net/sqlite_shell.h"
#include "tests/service/file_server.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

using Vekra::CFileCacheInfo;
using Vekra::CFileCacheMgr;
using Vekra::CFileDownloader;
using Vekra::CFileDownloaderThread;
using vektest::FileBytes;

// Milliseconds, the unit of the wall time and index stamps used below: 60 * 60 * 1000 = 3,600,000.
constexpr std::int64_t kHour = 3'600'000;

// The limit only keeps a broken download from hanging the test; it is not a timing.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  // The condition is tried before the deadline is looked at, so one that already holds succeeds
  // even with a limit of zero. The standard steady clock keeps this wait independent of any clock
  // a test installs through ScopedClock.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Keeps what the downloader reports, together with the thread it was reported on. Callbacks arrive
// on a worker while the test thread reads, so both containers are touched under the mutex. The
// optional call counter lives outside the object, so a test can still read it after the recorder
// is gone.
class DownloadRecorder : public Vekra::CFileDownloaderCallback {
public:
  struct Event {
    // A completion fills path and leaves result and status at their defaults; a failure fills
    // result and status and leaves path empty.
    bool complete = false;
    CString path;
    CString url;
    HRESULT result = S_OK;
    LONG status = 0;
    std::thread::id thread;
  };

  // The counter is borrowed: it must outlive the recorder and any worker that may still call it.
  explicit DownloadRecorder(std::atomic<int>* calls = nullptr) : m_calls(calls) {}

  void OnDownloadComplete(const CString& path, const CString& url) override {
    Add(Event{true, path, url, S_OK, 0, std::this_thread::get_id()});
  }
  void OnDownloadFailed(const CString& url, HRESULT result, LONG status) override {
    Add(Event{false, CString(), url, result, status, std::this_thread::get_id()});
  }
  // Progress is counted but not stored as an event, so WaitForEvents reacts to the end of a
  // download and not to its progress.
  void OnDownloadProgress(ULONG, ULONG, ULONG, const CString&) override {
    if (m_calls) ++*m_calls;
    std::lock_guard lock(m_mutex);
    m_progressThreads.insert(std::this_thread::get_id());
  }

  // Hands out a copy, so the caller can go through it without the lock while a worker adds more.
  std::vector<Event> Events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  // The count is the total since the recorder was made. A second download on the same recorder
  // therefore waits for 2, not for 1.
  bool WaitForEvents(std::size_t count) {
    return WaitFor([&] { return Events().size() >= count; });
  }
  std::set<std::thread::id> ProgressThreads() {
    std::lock_guard lock(m_mutex);
    return m_progressThreads;
  }

private:
  // The counter goes up before the event is stored, so a test that sees the event also sees it
  // counted.
  void Add(const Event& event) {
    if (m_calls) ++*m_calls;
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
  }
  std::atomic<int>* m_calls;
  std::mutex m_mutex;
  std::vector<Event> m_events;
  std::set<std::thread::id> m_progressThreads;
};

// Gives each test its own cache folder, server and downloader. Members are destroyed in reverse
// order, so the downloader, declared last, goes before the server and the folder, and files has to
// follow the service it is built from.
class FileDownloaderE2E : public ::testing::Test {
protected:
  // The cache manager outlives the fixture, so its root has to be moved to the new folder before a
  // test touches the cache.
  void SetUp() override { CFileCacheMgr::GetInstance()->SetRoot(Root()); }
  void TearDown() override {
    // With the downloader gone no new worker can be started through it. The wait that follows then
    // makes sure that none is left using the folder or the server when those are destroyed.
    downloader.reset();
    EXPECT_TRUE(WaitFor([] { return CFileDownloaderThread::RunningThreads() == 0; }));
    // This is a free function and not part of the downloader, so what it sets can outlive the
    // object reset above. Clearing it keeps one test's proxy away from the next.
    SetUrlmonProxy(nullptr);
  }

  CString Root() const { return CString(dir.str().c_str()); }
  CString Url(const std::string& name) const { return CString(files.Url(name).c_str()); }
  // The count is static, so it covers workers of every downloader in the process, including one
  // whose downloader has already been destroyed.
  bool WorkersEnded() {
    return WaitFor([] { return CFileDownloaderThread::RunningThreads() == 0; });
  }
  // Reads the index file through the SQLite shell instead of the cache manager, so the check does
  // not rest on the code being tested.
  std::string Shell(const std::string& sql) const {
    return vektest::RunSqliteShell((dir / "FDB").string(), sql).output;
  }
  // On a miss `bytes` is left as it was; on a hit it gets the content of the file that the index
  // entry points to.
  bool CacheHas(const std::string& name, std::string* bytes = nullptr) {
    CFileCacheInfo info;
    if (!CFileCacheMgr::GetInstance()->Lookup(Url(name), info)) return false;
    if (bytes) *bytes = vektest::ReadFile(plat::NativePath(info.path.str()));
    return true;
  }

  vektest::TempDir dir;
  vektest::TestService service;
  // A row gives the name and size, then optionally the HTTP status and whether the body is held
  // back until GateOf(name)->Open(). The age files have 300 bytes on the server, while their test
  // stores 3 bytes, so the content alone tells a fetch from a cache hit.
  vektest::FileServer files = vektest::AddFileServer(service, {
                                                                  {"song.mp3", 20'000},
                                                                  {"slow.avi", 10'000, 200, true},
                                                                  {"missing.mp3", 0, 404},
                                                                  {"broken.mp3", 0, 500},
                                                                  {"empty.mp3", 0},
                                                                  {"age-a", 300},
                                                                  {"age-b", 300},
                                                                  {"age-c", 300},
                                                                  {"age-d", 300},
                                                              });
  std::unique_ptr<CFileDownloader> downloader = std::make_unique<CFileDownloader>();
};

TEST_F(FileDownloaderE2E, AMissIsFetchedStoredAndAnsweredOnTheWorkerThenServedFromTheCache) {
  auto listener = boost::make_shared<DownloadRecorder>();
  ASSERT_TRUE(downloader->StartDownload(Url("song.mp3"), listener));
  ASSERT_TRUE(listener->WaitForEvents(1));
  const auto first = listener->Events().at(0);
  ASSERT_TRUE(first.complete);
  EXPECT_EQ(first.url, Url("song.mp3"));
  // Cutting 11 characters removes the file name: 8 characters and the 3 of \".cf\". What remains
  // must be the cache folder with its closing backslash.
  EXPECT_EQ(first.path.Left(first.path.GetLength() - 11), Root() + L"\\FilesCache\\");
  EXPECT_EQ(first.path.Right(3), L".cf");
  EXPECT_EQ(vektest::ReadFile(plat::NativePath(first.path.str())), FileBytes("song.mp3", 20'000));
  EXPECT_NE(first.thread, std::this_thread::get_id());
  const auto progressThreads = listener->ProgressThreads();
  // All progress calls came from one thread, and the next check shows that it is the thread that
  // reported the end.
  ASSERT_EQ(progressThreads.size(), 1u);
  EXPECT_EQ(*progressThreads.begin(), first.thread);
  EXPECT_EQ(files.RequestCount("song.mp3"), 1u);
  // The shell puts a bar between columns and a line break after each row. The first file stored in
  // a fresh index is expected to get id 2.
  EXPECT_EQ(Shell("select fileid, filesize, url from filecache;"), "2|20000|" + files.Url("song.mp3") + "\n");

  ASSERT_TRUE(downloader->StartDownload(Url("song.mp3"), listener));
  ASSERT_TRUE(listener->WaitForEvents(2));
  // The recorder is reused, so the second answer is at index 1. It names the same file and again
  // comes from another thread, while the request count stays at 1: a cache hit is not answered
  // inside StartDownload.
  const auto second = listener->Events().at(1);
  EXPECT_TRUE(second.complete);
  EXPECT_EQ(second.path, first.path);
  EXPECT_NE(second.thread, std::this_thread::get_id());
  EXPECT_EQ(files.RequestCount("song.mp3"), 1u);
}

// An entry of up to 24 hours, 86,400,000 ms, is served from the cache with that limit included. An
// older one, or one stamped later than the present time, is fetched again.
TEST_F(FileDownloaderE2E, FreshnessFollowsTheAgeOfTheEntry) {
  const std::int64_t stored = 1'700'000'000'000LL;
  const struct {
    const char* name;
    std::int64_t age;
    bool fetched;
  } cases[] = {
      {"age-a", 23 * kHour, false},
      {"age-b", 24 * kHour, false},
      {"age-c", 25 * kHour, true},
      {"age-d", -1 * kHour, true},  // stamped in the future: the clock was set back
  };
  // The clock is declared before the object that installs it, so it is still alive when the
  // installation is undone.
  plat::ManualClock clock(stored);
  plat::ScopedClock scoped(clock);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before left the clock moved by its own age, so it goes back to the storing time
    // before the next entry is stored.
    clock.SetWallMs(stored);
    CFileCacheInfo info;
    ASSERT_TRUE(CFileCacheMgr::GetInstance()->Store(reinterpret_cast<const BYTE*>("old"), 3, Url(c.name), stored, info));
    clock.SetWallMs(stored + c.age);

    auto listener = boost::make_shared<DownloadRecorder>();
    ASSERT_TRUE(downloader->StartDownload(Url(c.name), listener));
    ASSERT_TRUE(listener->WaitForEvents(1));
    ASSERT_TRUE(listener->Events().at(0).complete);
    // A refetch keeps the path of the entry it replaces; what changes is the content and the
    // stamp.
    EXPECT_EQ(listener->Events().at(0).path, info.path);
    EXPECT_EQ(files.RequestCount(c.name), c.fetched ? 1u : 0u);
    std::string bytes;
    ASSERT_TRUE(CacheHas(c.name, &bytes));
    EXPECT_EQ(bytes, c.fetched ? FileBytes(c.name, 300) : "old");
    // A fetch stamps the entry with the time of the fetch: for age-c 1,700,000,000,000 +
    // 90,000,000 = 1,700,090,000,000. A hit leaves the stamp alone, so reading an entry does not
    // make it younger.
    EXPECT_EQ(Shell("select dbupdate_time from filecache where url = '" + files.Url(c.name) + "';"),
              std::to_string(c.fetched ? stored + c.age : stored) + "\n");
  }
  // A worker that has answered still reads the clock on its way out.
  ASSERT_TRUE(WorkersEnded());
}

// Holds the worker inside its first cache lookup: the index is locked, and the first busy sleep
// waits until the test lets it go on.
class HeldClock : public plat::Clock {
public:
  std::uint64_t MonotonicNanos() override { return m_real.MonotonicNanos(); }
  std::int64_t WallNanos() override { return m_real.WallNanos(); }
  std::uint64_t ProcessStartNanos() override { return m_real.ProcessStartNanos(); }
  // The first caller is held here until Release; later sleeps return at once, so retries after the
  // release cost no time. Waiting on the condition variable gives up the mutex, which lets
  // WaitUntilHeld and Release get in.
  void Sleep(DWORD) override {
    std::unique_lock lock(m_mutex);
    if (m_held) return;
    m_held = true;
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
  }
  // The flag is tested before waiting, so a worker that was held earlier is noticed too. False
  // means that nobody slept within 60 seconds.
  bool WaitUntilHeld() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_held; });
  }
  // The flag stays set, so a release that came before the hold would let the sleeper pass as well.
  void Release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

private:
  plat::SystemClock m_real;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_released = false;
};

TEST_F(FileDownloaderE2E, ACancelBeforeTheRequestSendsNothing) {
  CSQLiteDatabase holder;
  ASSERT_TRUE(holder.Open(Root() + L"\\FDB."));
  CSQLiteQuery lock;
  lock.Format("begin exclusive;");
  // The exclusive transaction must be in place before the download starts. Otherwise the worker
  // could get through its lookup and send the request before the cancel arrives.
  ASSERT_TRUE(holder.Exec(lock));
  HeldClock clock;
  plat::ScopedClock scoped(clock);

  std::atomic<int> calls{0};
  auto listener = boost::make_shared<DownloadRecorder>(&calls);
  ASSERT_TRUE(downloader->StartDownload(Url("song.mp3"), listener));
  ASSERT_TRUE(clock.WaitUntilHeld());
  downloader->CancelDownload(Url("song.mp3"));
  // Closing the connection ends its transaction. This comes before the release because later
  // sleeps no longer wait: the next try has to find the index unlocked.
  holder.Close();
  clock.Release();

  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(files.RequestCount("song.mp3"), 0u);
  EXPECT_EQ(calls, 0);
}

TEST_F(FileDownloaderE2E, ACancelDuringTheTransferEndsItAndTellsNobody) {
  std::atomic<int> calls{0};
  auto listener = boost::make_shared<DownloadRecorder>(&calls);
  ASSERT_TRUE(downloader->StartDownload(Url("slow.avi"), listener));
  // A counted request proves that the transfer has begun, so the cancel meets a running download
  // and not one still at its cache lookup.
  ASSERT_TRUE(WaitFor([&] { return files.RequestCount("slow.avi") == 1; }));
  downloader->CancelDownload(Url("slow.avi"));
  // Read after CancelDownload has returned, so the later comparison demands that no callback is
  // counted from then on.
  const int callsAtCancel = calls;  // progress of the first half may have come
  // The rest of the file never comes: only the cancel can end the worker.
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(calls, callsAtCancel);
  EXPECT_TRUE(listener->Events().empty());
  // The half that did arrive must not be stored as if it were the file.
  EXPECT_FALSE(CacheHas("slow.avi"));
  // The URL is free again.
  ASSERT_TRUE(downloader->StartDownload(Url("slow.avi"), listener));
}

TEST_F(FileDownloaderE2E, AReleasedListenerIsNotCalledButTheCacheIsFilled) {
  std::atomic<int> calls{0};
  auto listener = boost::make_shared<DownloadRecorder>(&calls);
  ASSERT_TRUE(downloader->StartDownload(Url("slow.avi"), listener));
  ASSERT_TRUE(WaitFor([&] { return files.RequestCount("slow.avi") == 1; }));
  // A weak pointer lets the test watch the listener die without keeping it alive.
  const boost::weak_ptr<DownloadRecorder> weak = listener;
  listener.reset();
  // A progress call already under way holds the listener until it returns.
  ASSERT_TRUE(WaitFor([&] { return weak.expired(); }));
  const int callsBefore = calls;
  // The gate opens when the listener is already gone, so the completion surely finds nobody to
  // tell. The download itself goes on and fills the cache.
  files.GateOf("slow.avi")->Open();
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(calls, callsBefore);
  std::string bytes;
  ASSERT_TRUE(CacheHas("slow.avi", &bytes));
  EXPECT_EQ(bytes, FileBytes("slow.avi", 10'000));
}

TEST_F(FileDownloaderE2E, FailuresReachTheListenerAndLeaveTheCacheAlone) {
  vektest::TestService gone;
  // The address is taken while the service runs. After Stop nobody listens on that port, so the
  // connection fails and there is no HTTP status to report, hence 0 in the last case.
  const CString closedPort(gone.Url("/files/song.mp3").c_str());
  gone.Stop();
  // An HTTP error gives the general failure code together with its status. An empty body fails
  // with S_OK and 200, so a listener must go by which callback was called and not by the result
  // code.
  const struct {
    CString url;
    HRESULT result;
    LONG status;
  } cases[] = {
      {Url("missing.mp3"), INET_E_DOWNLOAD_FAILURE, 404},
      {Url("broken.mp3"), INET_E_DOWNLOAD_FAILURE, 500},
      {Url("empty.mp3"), S_OK, 200},  // an empty answer is no file
      {closedPort, INET_E_CANNOT_CONNECT, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8(c.url.str()));
    auto listener = boost::make_shared<DownloadRecorder>();
    // Starting succeeds even for a URL that will fail; the failure arrives later through the
    // listener.
    ASSERT_TRUE(downloader->StartDownload(c.url, listener));
    ASSERT_TRUE(listener->WaitForEvents(1));
    const auto event = listener->Events().at(0);
    EXPECT_FALSE(event.complete);
    EXPECT_EQ(event.url, c.url);
    EXPECT_EQ(event.result, c.result);
    EXPECT_EQ(event.status, c.status);
    EXPECT_NE(event.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(Shell("select count(*) from filecache;"), "0\n");
}

TEST_F(FileDownloaderE2E, StartsThatCannotBeTakenAnswerFalse) {
  auto listener = boost::make_shared<DownloadRecorder>();
  EXPECT_FALSE(downloader->StartDownload(CString(), listener));
  // The URL is a good one, so the null listener is the one reason for the refusal.
  EXPECT_FALSE(downloader->StartDownload(Url("song.mp3"), nullptr));

  ASSERT_TRUE(downloader->StartDownload(Url("slow.avi"), listener));
  auto second = boost::make_shared<DownloadRecorder>();
  // A URL already in flight is refused, and the second listener is not joined to the running
  // download. That is checked after the workers have ended, when no late call can come.
  EXPECT_FALSE(downloader->StartDownload(Url("slow.avi"), second));
  files.GateOf("slow.avi")->Open();
  ASSERT_TRUE(listener->WaitForEvents(1));
  EXPECT_TRUE(listener->Events().at(0).complete);
  ASSERT_TRUE(WorkersEnded());
  EXPECT_TRUE(second->Events().empty());
  EXPECT_EQ(files.RequestCount("slow.avi"), 1u);
}

TEST_F(FileDownloaderE2E, AProxySetDuringADownloadTakesEveryLaterOne) {
  vektest::TestService proxy;
  proxy.SetProxyMode(true);
  auto slow = boost::make_shared<DownloadRecorder>();
  ASSERT_TRUE(downloader->StartDownload(Url("slow.avi"), slow));
  // The slow request has to reach the server before the proxy is set; otherwise it could go
  // through the proxy too.
  ASSERT_TRUE(WaitFor([&] { return files.RequestCount("slow.avi") == 1; }));

  downloader->SetProxy(CString(("127.0.0.1:" + std::to_string(proxy.Port())).c_str()), false);
  auto later = boost::make_shared<DownloadRecorder>();
  ASSERT_TRUE(downloader->StartDownload(Url("song.mp3"), later));
  ASSERT_TRUE(later->WaitForEvents(1));
  EXPECT_TRUE(later->Events().at(0).complete);
  files.GateOf("slow.avi")->Open();
  ASSERT_TRUE(slow->WaitForEvents(1));
  EXPECT_TRUE(slow->Events().at(0).complete);

  // One record shows that the later download went through the proxy and that the slow one, though
  // it finished after the change, did not.
  const auto records = proxy.ProxyRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, files.Url("song.mp3"));
}

TEST_F(FileDownloaderE2E, ShutdownWithASlowDownloadInFlightWaitsForNothing) {
  std::atomic<int> calls{0};
  auto listener = boost::make_shared<DownloadRecorder>(&calls);
  ASSERT_TRUE(downloader->StartDownload(Url("slow.avi"), listener));
  ASSERT_TRUE(WaitFor([&] { return files.RequestCount("slow.avi") == 1; }));
  // The rest of the file is held back: a shutdown that waited for the worker would not return.
  downloader.reset();
  const int callsAtShutdown = calls;
  // The worker is still counted after the downloader has been destroyed, which shows that the
  // destructor did not wait for it.
  EXPECT_EQ(CFileDownloaderThread::RunningThreads(), 1);
  // The worker leaves its transfer to end by itself, then ends without a word or a store.
  files.GateOf("slow.avi")->Open();
  // Unlike a download whose listener was released, one that outlives its downloader leaves nothing
  // in the cache.
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(calls, callsAtShutdown);
  EXPECT_TRUE(listener->Events().empty());
  EXPECT_FALSE(CacheHas("slow.avi"));
}

// A server that takes the connection and the request and never answers: nothing of it runs
// while the process ends.
class MuteServer {
public:
  // Port 0 in the zeroed address lets the system choose a free port, and getsockname reads it
  // back. If a step fails, m_port stays 0.
  MuteServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    m_port = ntohs(address.sin_port);
  }
  ~MuteServer() {
    if (m_connection >= 0) ::close(m_connection);
    if (m_listen >= 0) ::close(m_listen);
  }
  // A copy would close the same descriptors a second time.
  MuteServer(const MuteServer&) = delete;
  MuteServer& operator=(const MuteServer&) = delete;
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/slow.avi"; }
  // True once a whole request head has come in.
  bool TakeRequest() {
    // Waits up to 60 seconds for a connection, then again before each read, since the head may
    // come in pieces. The connection stays open afterwards, so the client goes on waiting for an
    // answer.
    pollfd ready{m_listen, POLLIN, 0};
    if (::poll(&ready, 1, 60'000) != 1) return false;
    m_connection = ::accept(m_listen, nullptr, nullptr);
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{m_connection, POLLIN, 0};
      if (::poll(&readable, 1, 60'000) != 1) return false;
      const ssize_t n = ::read(m_connection, buffer, sizeof buffer);
      // Zero means that the other side closed and a negative value is an error; either way the
      // head is incomplete.
      if (n <= 0) return false;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

private:
  int m_listen = -1;
  int m_connection = -1;
  std::uint16_t m_port = 0;
};

TEST(FileDownloaderExit, TheProcessEndsCleanlyWithADownloadStillRunning) {
  // In this style the child process runs the test binary anew, so it does not inherit the state of
  // a process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child and its exit code names the step that failed: 2 for a refused
  // start, 3 for a request that did not come, 4 for a listener that was told something. std::exit
  // does not unwind the block, so the server's sockets stay open while static objects are
  // destroyed, and the worker is still waiting at that time.
  EXPECT_EXIT(
      {
        // The cache has no root here: a lookup misses without touching the disk.
        MuteServer server;
        static auto listener = boost::make_shared<DownloadRecorder>();
        if (!CFileDownloader::GetInstance()->StartDownload(CString(server.Url().c_str()), listener)) std::exit(2);
        if (!server.TakeRequest()) std::exit(3);
        // The exit destroys the downloader and lets go of the file cache while the worker waits.
        std::exit(listener->Events().empty() ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
