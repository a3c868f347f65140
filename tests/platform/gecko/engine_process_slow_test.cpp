// The real engine when the process that started it is killed outright: it ends, and a new engine
// can start on the same profile.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/gecko/engine.h"
#include "platform/gecko/engine_process.h"
#include "platform/gecko/profile.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace plat::gecko;

bool Zombie(pid_t pid) {
  const std::string stat = vektest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.size() < close + 3 || stat[close + 2] == 'Z';
}

// Forks a starter that starts the engine from a thread that ends at once and then waits; the pid
// of its engine, or -1.
pid_t ForkStarter(const std::string& profile, pid_t& starter) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  starter = ::fork();
  if (starter == 0) {
    ::close(fds[0]);
    auto* process = new EngineProcess;  // this process ends only by the kill
    pid_t pid = -1;
    std::thread([&] {
      int port = 0;
      std::string why;
      if (process->Start("/usr/bin/firefox-esr", EngineArguments(true, profile), EngineEnvironment({"HOME=/tmp"}),
                         60s, port, why)) {
        pid = process->Pid();
      }
    }).join();
    (void)!::write(fds[1], &pid, sizeof pid);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  pid_t pid = -1;
  pollfd p{fds[0], POLLIN, 0};
  if (starter > 0 && ::poll(&p, 1, 90000) == 1 && ::read(fds[0], &pid, sizeof pid) != sizeof pid) pid = -1;
  ::close(fds[0]);
  return pid;
}

TEST(EngineProcessDeath, EngineEndsWithAStarterKilledOutright) {
  vektest::TempDir home;
  const std::string profile = (home / "profile").string();
  std::string why;
  ASSERT_TRUE(PrepareProfile(profile, true, {}, why)) << why;
  // Orphans come to this process, so that their end can be seen and reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  pid_t starter = -1;
  const pid_t engine = ForkStarter(profile, starter);
  ASSERT_GT(starter, 0);
  if (engine <= 0) ::kill(starter, SIGKILL);
  ASSERT_GT(engine, 0) << "the engine did not start";

  std::this_thread::sleep_for(1s);
  EXPECT_EQ(::kill(engine, 0), 0);
  EXPECT_FALSE(Zombie(engine)) << "the engine ended with the thread that started it";

  ASSERT_EQ(::kill(starter, SIGKILL), 0);
  ASSERT_EQ(::waitpid(starter, nullptr, 0), starter);
  // The engine's group holds its content processes: all of them end.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    while (::waitpid(-engine, nullptr, WNOHANG) > 0) {
    }
    gone = ::kill(-engine, 0) == -1 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  if (!gone) ::kill(-engine, SIGKILL);
  EXPECT_TRUE(gone) << "the engine outlived its starter";
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }

  EngineOptions options;
  options.profileFolder = profile;
  options.freshProfile = false;
  Engine next(options, {});
  const auto result = next.Start();
  EXPECT_TRUE(result) << result.error;
  next.Stop();
}

}  // namespace
