// The engine's process as started, with a stand-in program in place of the engine.
#include "platform/gecko/engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using plat::gecko::EngineProcess;

std::string StatusField(pid_t pid, const std::string& name) {
  std::istringstream in(vektest::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return {};
}

// Started from a thread that ends at once, the engine outlives that thread, and it is started as
// before: its own process group, stdin and stdout on /dev/null, stderr the pipe, no other
// descriptor, no signal blocked, and the starter's ignored SIGPIPE and SIGTERM back at default.
TEST(EngineProcessStart, OutlivesTheStartingThreadAndGetsAClearStart) {
  vektest::TempDir dir;
  const auto program = dir / "engine";
  vektest::WriteFile(program, "#!/bin/sh\necho 'WebDriver BiDi listening on ws://127.0.0.1:9' >&2\nexec sleep 30\n");
  ::chmod(program.c_str(), 0700);
  const int stray = ::open("/dev/zero", O_RDONLY);  // inheritable, must not reach the engine
  ASSERT_GE(stray, 3);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldPipe {};
  struct sigaction oldTerm {};
  ::sigaction(SIGPIPE, &ignore, &oldPipe);
  ::sigaction(SIGTERM, &ignore, &oldTerm);

  EngineProcess process;
  bool started = false;
  int port = 0;
  std::string why;
  pid_t starter = 0;
  std::thread([&] {
    starter = ::gettid();
    started = process.Start(program.string(), {}, {"PATH=/usr/bin:/bin"}, 5s, port, why);
  }).join();
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  ::close(stray);
  ASSERT_TRUE(started) << why;
  EXPECT_EQ(port, 9);
  const pid_t pid = process.Pid();

  // The kernel sends a parent's death signal before it lets the thread's id go, so once the id is
  // gone any such signal is already on the engine: pending, or the engine is ended.
  ASSERT_TRUE(vektest::WaitUntil([&] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(starter)); }));
  EXPECT_FALSE(process.WaitExit(0ms)) << "the engine ended with the thread that started it";
  const auto pending = [&](const char* field) { return std::stoul(StatusField(pid, field), nullptr, 16); };
  EXPECT_EQ((pending("SigPnd") | pending("ShdPnd")) & (1UL << (SIGKILL - 1)), 0UL) << "a kill is on its way";
  // The shell holds its script open until it runs the last line: look once it is the sleep.
  ASSERT_TRUE(vektest::WaitUntil([&] { return StatusField(pid, "Name") == "sleep"; }));
  const std::string proc = "/proc/" + std::to_string(pid);
  std::set<std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) fds.insert(entry.path().filename());
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/0"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/1"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/2").string().rfind("pipe:", 0), 0u);
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_EQ(StatusField(pid, "SigBlk"), "0000000000000000");
  const unsigned long ignored = std::stoul(StatusField(pid, "SigIgn"), nullptr, 16);
  EXPECT_EQ(ignored & ((1UL << (SIGPIPE - 1)) | (1UL << (SIGTERM - 1))), 0UL);

  process.Kill();
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(EngineProcessStart, AProgramThatCannotRunIsAFailedStart) {
  vektest::TempDir dir;
  const auto program = dir / "engine";
  vektest::WriteFile(program, "#!/nonexistent/interpreter\n");
  ::chmod(program.c_str(), 0700);
  EngineProcess process;
  int port = 0;
  std::string why;
  EXPECT_FALSE(process.Start(program.string(), {}, {}, 5s, port, why));
  EXPECT_EQ(why, "cannot start the engine: No such file or directory");
  EXPECT_EQ(process.Pid(), -1);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
