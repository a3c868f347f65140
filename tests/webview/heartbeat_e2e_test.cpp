// Single instance: a segment left by a dead owner, and an owner whose id was overwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pripcsem.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/nspr/named_semaphore.h"
#include "platform/nspr/shared_memory.h"
#include "webview/bitmap_source_proxy.h"
#include "webview/heartbeat.h"
#include "webview/main_view_link.h"
#include "tests/webview/heartbeat_test_support.h"
#include "webview/update_timer.h"

namespace {

using namespace std::chrono_literals;
using webviewtest::Bridge;
using webviewtest::RecordingWatcher;

template <class F>
bool Eventually(F done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// What an owner killed long ago leaves: its segment with a stale time, and the semaphore at 1;
// or at 0 when a later start was killed while it held it; or no semaphore at all.
void LeaveDeadOwnersSegment(int semaphoreCount) {
  namespace CIS = ClientInfoSpace;
  // An earlier bridge of this process leaves its segment behind as any ended owner does; start
  // from the names alone so the stale one below is the only owner the new bridge meets.
  plat::SharedMemory::Delete(CIS::kSegmentName);
  plat::NamedSemaphore::Delete(CIS::kSemaphoreName);
  auto segment = plat::SharedMemory::Open(CIS::kSegmentName, CIS::kSize, PR_SHM_CREATE | PR_SHM_EXCL);
  ASSERT_NE(segment, nullptr);
  const std::int64_t stale = 1'600'000'000;
  const std::int32_t pid = 999999;
  std::memcpy(static_cast<char*>(segment->data()) + CIS::kTime, &stale, 8);
  std::memcpy(static_cast<char*>(segment->data()) + CIS::kOwnerId, &pid, 4);
  if (semaphoreCount >= 0) {
    ASSERT_NE(plat::NamedSemaphore::Open(CIS::kSemaphoreName, PR_SEM_CREATE, static_cast<PRUintn>(semaphoreCount)),
              nullptr);
  }
}

TEST(Heartbeat, ALockLeftTakenOrMissingAfterItsOwnerDiedIsCleared) {
  namespace CIS = ClientInfoSpace;
  HeartBeatThrobber::SetCheckWindow(1500);
  for (const int count : {0, -1}) {
    SCOPED_TRACE(count);
    LeaveDeadOwnersSegment(count);
    Bridge next;
    ASSERT_TRUE(next.proxy.StartHeartBeat(&next.watcher, L""));
    // The lock is free again for the next start.
    auto semaphore = plat::NamedSemaphore::Open(CIS::kSemaphoreName, 0, 0);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(semaphore->TimedWait(PR_INTERVAL_NO_WAIT), PR_SUCCESS);
    semaphore->Post();
  }
}

TEST(Heartbeat, SegmentOfADeadOwnerIsTakenOver) {
  namespace CIS = ClientInfoSpace;
  LeaveDeadOwnersSegment(1);
  HeartBeatThrobber::SetCheckWindow(1500);
  Bridge next;
  ASSERT_TRUE(next.proxy.StartHeartBeat(&next.watcher, L""));
  next.proxy.StartHeartbeatThread();
  auto segment = plat::SharedMemory::Open(CIS::kSegmentName, CIS::kSize, 0);
  ASSERT_NE(segment, nullptr);
  std::int32_t owner = 0;
  std::memcpy(&owner, static_cast<char*>(segment->data()) + CIS::kOwnerId, 4);
  EXPECT_EQ(owner, ::getpid());
  // The heartbeat beats on: its time (whole seconds) moves past the one it took over with.
  const auto time = [&] {
    std::int64_t t = 0;
    std::memcpy(&t, static_cast<char*>(segment->data()) + CIS::kTime, 8);
    return t;
  };
  const std::int64_t before = time();
  EXPECT_TRUE(Eventually([&] { return time() > before; }, 20s));

  // Another process's id in the segment: the owner comes to the front on each beat.
  const std::int32_t other = 999998;
  std::memcpy(static_cast<char*>(segment->data()) + CIS::kOwnerId, &other, 4);
  EXPECT_TRUE(Eventually([&] { return next.watcher.fronts() >= 2; }, 20s));
}

std::vector<bool> g_openFailed;

// A show request made before the renderers are ready waits for them: it goes on once init makes
// them ready, and gives up when the bridge quits first.
TEST(BridgeInit, AShowRequestBeforeTheRenderersAreReadyWaitsForThem) {
  SetWebViewMainViewHooks({[](bool failed) { g_openFailed.push_back(failed); }});
  const std::string webview = std::string(std::getenv("VEK_HOME")) + "/webview";
  std::filesystem::create_directories(webview);
  const std::wstring folder(webview.begin(), webview.end());
  struct Case {
    const char* what;
    bool readyLate;  // else the bridge quits during the wait
  };
  for (const Case& c : {Case{"made ready late", true}, Case{"quit while waiting", false}}) {
    SCOPED_TRACE(c.what);
    g_openFailed.clear();
    Bridge bridge;
    ASSERT_TRUE(bridge.proxy.StartHeartBeat(&bridge.watcher, L""));
    auto shown = std::async(std::launch::async, [&] {
      return bridge.proxy.requestShow2dWebBrowser(nullptr, L"http://example.test/late", RECT{0, 0, 800, 600});
    });
    ASSERT_TRUE(Eventually([&] { return bridge.proxy.showRequestWaiting(); }, 20s));
    if (c.readyLate) {
      ASSERT_TRUE(bridge.proxy.init(0, nullptr, folder.c_str(), false));
    } else {
      bridge.proxy.quit();
    }
    EXPECT_EQ(shown.get(), c.readyLate);
    // Either way the main view hears once that no page is shown (this bridge has no web view).
    EXPECT_EQ(g_openFailed, std::vector<bool>{true});
    EXPECT_EQ(bridge.proxy.lastUrl(), c.readyLate ? L"http://example.test/late" : L"");
  }
  SetWebViewMainViewHooks({});
}

TEST(BridgeInit, CountZeroIsReadyAtOnceAndASecondInitSkipsTheOneTimeSteps) {
  Bridge bridge;
  // Without the single-instance segment there is no init.
  Bridge stranger;
  EXPECT_FALSE(stranger.proxy.init(0, nullptr, nullptr, false));

  ASSERT_TRUE(bridge.proxy.StartHeartBeat(&bridge.watcher, L""));
  RECT rect{0, 0, 800, 600};
  // A web-view folder without the component: the registration's outcome does not stop init.
  const std::string webview = std::string(std::getenv("VEK_HOME")) + "/webview";
  std::filesystem::create_directories(webview);
  const std::wstring folder(webview.begin(), webview.end());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(bridge.proxy.init(0, nullptr, folder.c_str(), false));
  EXPECT_TRUE(bridge.proxy.renderersReady());
  EXPECT_EQ(bridge.proxy.webviewFolder(), folder);
  EXPECT_EQ(bridge.proxy.rootFolder(), plat::VekHome() + L"/tmp");
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(bridge.proxy.rootFolder())));
  ASSERT_TRUE(Eventually([&] { return bridge.proxy.joinableThreadCount() == 4; }, 2s));  // timer, suspender, heartbeat, renderer client

  // Shown without waiting for anything.
  EXPECT_TRUE(bridge.proxy.requestShow2dWebBrowser(nullptr, L"http://example.test/", rect));
  EXPECT_FALSE(bridge.proxy.vekraVisible());
  EXPECT_EQ(bridge.proxy.lastUrl(), L"http://example.test/");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // Again: true, and no second heartbeat or suspender (a thread is counted before it starts).
  EXPECT_TRUE(bridge.proxy.init(3, nullptr, folder.c_str(), false));
  EXPECT_EQ(bridge.proxy.joinableThreadCount(), 4u);
  EXPECT_FALSE(bridge.proxy.StartHeartBeat(&bridge.watcher, L""));
  stranger.proxy.quit();
}

}  // namespace
