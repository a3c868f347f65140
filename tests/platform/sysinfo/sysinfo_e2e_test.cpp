/*
 * Starts real python3 children and compares the process list and priority changes of the platform
 * layer with what the kernel reports under /proc. Each child must be ready before it is examined,
 * because only then does it carry its new name and have its threads. What can be tested depends on
 * the user running the tests: the superuser may raise priorities and start children as someone
 * else, so some tests branch or skip on the user id.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/sysinfo/sysinfo.h"
#include "platform/text/convert.h"
#include "tests/platform/sysinfo/named_child.h"

namespace {

namespace fs = std::filesystem;

TEST(ProcessPriority, EveryThreadOfTheChildGetsTheNiceValue) {
  vektest::NamedChild child(vektest::UniqueChildName("vkthreads"), 3);
  ASSERT_TRUE(child.ready());
  const std::string tasks = "/proc/" + std::to_string(child.pid()) + "/task";

  std::vector<plat::ProcessInfo> processes;
  ASSERT_TRUE(plat::ListOwnProcesses(processes));
  const auto listed = std::find_if(processes.begin(), processes.end(),
                                   [&](const auto& p) { return p.processId == static_cast<DWORD>(child.pid()); });
  ASSERT_NE(listed, processes.end());
  EXPECT_EQ(listed->name, plat::Utf8ToWide(vektest::UniqueChildName("vkthreads")));
  EXPECT_EQ(listed->parentProcessId, static_cast<DWORD>(getpid()));
  // The three sleeping threads and the main thread make four; a lower bound allows for more.
  EXPECT_GE(listed->threadCount, 4u);

  // The nice values go up, 10 and then 19, because going back down would need privileges.
  for (const auto& [priorityClass, nice] : {std::pair{BELOW_NORMAL_PRIORITY_CLASS, 10}, {IDLE_PRIORITY_CLASS, 19}}) {
    // The child inherits the nice value of this process. At 15, for instance, the step to 10 would
    // be a raise and is skipped, while the step to 19 still runs.
    if (getpriority(PRIO_PROCESS, 0) > nice) continue;  // this test runs lower already
    // The odd start value shows that a successful call leaves the error untouched.
    DWORD error = 12345;
    ASSERT_TRUE(plat::SetProcessPriorityClass(child.pid(), priorityClass, error));
    EXPECT_EQ(error, 12345u);
    int threads = 0;
    // Linux keeps a nice value for each thread, so a change to the main thread alone would leave
    // the other entries of the task directory at their old value.
    for (const auto& task : fs::directory_iterator(tasks)) {
      EXPECT_EQ(vektest::NiceOf((task.path() / "stat").string()), nice) << task.path();
      ++threads;
    }
    EXPECT_GE(threads, 4);
  }
}

TEST(ProcessPriority, Refusals) {
  vektest::NamedChild child(vektest::UniqueChildName("vkrefuse"), 0);
  ASSERT_TRUE(child.ready());
  const std::string stat = "/proc/" + std::to_string(child.pid()) + "/stat";
  const int before = vektest::NiceOf(stat);

  DWORD error = 0;
  EXPECT_FALSE(plat::SetProcessPriorityClass(child.pid(), 0x12345, error));
  EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(vektest::NiceOf(stat), before);

  // The kernel hands out process ids below pid_max, so one above it cannot belong to a running
  // process.
  std::ifstream pidMax("/proc/sys/kernel/pid_max");
  DWORD limit = 0;
  pidMax >> limit;
  ASSERT_GT(limit, 0u);
  error = 0;
  EXPECT_FALSE(plat::SetProcessPriorityClass(limit + 1, IDLE_PRIORITY_CLASS, error));
  EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
}

TEST(ProcessPriority, OtherUsersProcessIsNotTouched) {
  // The superuser starts a child as "nobody"; anyone else uses process 1 when it is not theirs.
  std::optional<vektest::NamedChild> child;
  pid_t other = 1;
  if (getuid() == 0) {
    child.emplace(vektest::UniqueChildName("vkother"), 0, 65534);
    ASSERT_TRUE(child->ready());
    other = child->pid();
  } else {
    std::ifstream status("/proc/1/status");
    std::string line;
    // Starting with this user's own id makes an unreadable status file end in a skip rather than a
    // false failure.
    unsigned long owner = getuid();
    while (std::getline(status, line))
      if (line.rfind("Uid:", 0) == 0) owner = std::strtoul(line.c_str() + 4, nullptr, 10);
    if (owner == getuid()) GTEST_SKIP() << "process 1 runs as this user";
  }

  const std::string stat = "/proc/" + std::to_string(other) + "/stat";
  const int before = vektest::NiceOf(stat);
  DWORD error = 0;
  EXPECT_FALSE(plat::SetProcessPriorityClass(other, IDLE_PRIORITY_CLASS, error));
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(vektest::NiceOf(stat), before);

  std::vector<plat::ProcessInfo> processes;
  ASSERT_TRUE(plat::ListOwnProcesses(processes));
  EXPECT_TRUE(std::none_of(processes.begin(), processes.end(),
                           [&](const auto& p) { return p.processId == static_cast<DWORD>(other); }));
}

TEST(ProcessPriority, RaisingNeedsPrivileges) {
  if (getuid() == 0) GTEST_SKIP() << "the superuser may raise priorities";
  vektest::NamedChild child(vektest::UniqueChildName("vkraise"), 0);
  ASSERT_TRUE(child.ready());
  DWORD error = 0;
  // Lowering the child is allowed; after it the child stands at 19, so the next call is a raise
  // and must be refused.
  ASSERT_TRUE(plat::SetProcessPriorityClass(child.pid(), IDLE_PRIORITY_CLASS, error));
  EXPECT_FALSE(plat::SetProcessPriorityClass(child.pid(), HIGH_PRIORITY_CLASS, error));
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

}  // namespace
