// Single instance between real processes: the test program starts a second copy of itself as the
// later start (HeartbeatChild.LaterStart, which exists only in that copy), in the same VEK_HOME.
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
  std::string filter = "--gtest_filter=HeartbeatChild.LaterStart";
  char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), nullptr};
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

// The later start's side, in the copy RunLaterStart spawns. It is registered there alone: in the
// suite's own run it would have no running copy to meet.
class HeartbeatLaterStart : public testing::Test {
public:
  void TestBody() override {
    ::setenv("VEK_HOME", std::getenv("VEK_HEARTBEAT_HOME"), 1);
    Bridge bridge;
    const char* url = std::getenv("VEK_HEARTBEAT_URL");
    const char* owner = std::getenv("VEK_HEARTBEAT_OWNER");
    ASSERT_TRUE(url && owner);
    const std::string text = url;
    EXPECT_EQ(bridge.proxy.StartHeartBeat(&bridge.watcher, std::wstring(text.begin(), text.end())),
              std::string(owner) == "1");
  }
};
[[maybe_unused]] const bool kHeartbeatLaterStartRegistered =
    std::getenv("VEK_HEARTBEAT_HOME") &&
    (testing::RegisterTest("HeartbeatChild", "LaterStart", nullptr, nullptr, __FILE__, __LINE__,
                           []() -> testing::Test* { return new HeartbeatLaterStart; }),
     true);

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
  // The owner notes the request on one beat and takes it on the next (2 s; 10 times that for a
  // busy machine).
  ASSERT_TRUE(first.watcher.WaitUrls(1, 20s));
  EXPECT_EQ(first.watcher.urls()[0], std::make_pair(std::wstring(L"http://example.test/page?a=1"), 29));

  // Too long to hand over: the request still comes, without a URL.
  ASSERT_EQ(RunLaterStart("http://example.test/" + std::string(1004, 'x'), false), 0);
  ASSERT_TRUE(first.watcher.WaitUrls(2, 20s));
  EXPECT_EQ(first.watcher.urls()[1], std::make_pair(std::wstring(), 0));
  EXPECT_EQ(first.watcher.fronts(), 0);

  // Once the owner has quit its heartbeat stands still: the next start owns the segment.
  first.proxy.quit();
  ASSERT_EQ(RunLaterStart("http://example.test/late", true), 0);
  EXPECT_EQ(first.watcher.urls().size(), 2u);
}

}  // namespace
