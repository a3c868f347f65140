// Single instance between real processes: the test program starts a second copy of itself as the
// later start (HeartbeatChild, run only that way), in the same VEK_HOME.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pripcsem.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/nspr/named_semaphore.h"
#include "platform/nspr/shared_memory.h"
#include "tests/webview/heartbeat_test_support.h"
#include "webview/bitmap_source_proxy.h"
#include "webview/heartbeat.h"
#include "webview/update_timer.h"

extern char** environ;

namespace {

using webviewtest::Bridge;
using webviewtest::RecordingWatcher;

using namespace std::chrono_literals;

// Runs this program's HeartbeatChild with `url`; its exit status (0: it did what `expectOwner`
// says), or -1.
int RunLaterStart(const std::string& url, bool expectOwner) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("VEK_HEARTBEAT_HOME=" + std::string(std::getenv("VEK_HOME")));
  env.push_back("VEK_HEARTBEAT_URL=" + url);
  env.push_back(std::string("VEK_HEARTBEAT_OWNER=") + (expectOwner ? "1" : "0"));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=HeartbeatChild.DISABLED_LaterStart";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), disabled.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(HeartbeatChild, DISABLED_LaterStart) {
  const char* home = std::getenv("VEK_HEARTBEAT_HOME");
  ASSERT_NE(home, nullptr);
  ::setenv("VEK_HOME", home, 1);
  Bridge bridge;
  const std::string url = std::getenv("VEK_HEARTBEAT_URL");
  const bool owner = bridge.proxy.StartHeartBeat(&bridge.watcher, std::wstring(url.begin(), url.end()));
  EXPECT_EQ(owner, std::string(std::getenv("VEK_HEARTBEAT_OWNER")) == "1");
}

TEST(Heartbeat, LaterStartHandsItsUrlToTheRunningCopy) {
  Bridge first;
  ASSERT_TRUE(first.proxy.StartHeartBeat(&first.watcher, L""));
  first.proxy.StartHeartbeatThread();
  EXPECT_EQ(ModeOf(plat::SharedMemory::PathOf(ClientInfoSpace::kSegmentName)), 0600u);
  EXPECT_EQ(ModeOf(std::string(std::getenv("VEK_HOME")) + "/run/sem." + ClientInfoSpace::kSemaphoreName), 0600u);
  // A second start in this process is refused at once.
  EXPECT_FALSE(first.proxy.StartHeartBeat(&first.watcher, L""));

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunLaterStart("http://example.test/page?a=1", false), 0);
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_GE(ended - start, 3s);  // the later start watches the heartbeat for 3 s
  // The owner notes the request on one pass and takes it on the next.
  ASSERT_TRUE(first.watcher.WaitUrls(1, 6s));
  EXPECT_LT(std::chrono::steady_clock::now() - ended, 4s);
  EXPECT_EQ(first.watcher.urls()[0], std::make_pair(std::wstring(L"http://example.test/page?a=1"), 29));

  // Too long to hand over: the request still comes, without a URL.
  ASSERT_EQ(RunLaterStart("http://example.test/" + std::string(1004, 'x'), false), 0);
  ASSERT_TRUE(first.watcher.WaitUrls(2, 6s));
  EXPECT_EQ(first.watcher.urls()[1], std::make_pair(std::wstring(), 0));
  EXPECT_EQ(first.watcher.fronts(), 0);

  // Once the owner has quit its heartbeat stands still: the next start owns the segment.
  first.proxy.quit();
  ASSERT_EQ(RunLaterStart("http://example.test/late", true), 0);
  EXPECT_EQ(first.watcher.urls().size(), 2u);
}

}  // namespace
