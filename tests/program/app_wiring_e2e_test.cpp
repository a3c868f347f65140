// The main view's links as `vek` runs them: a universe the service refuses ends its retries in
// the connection problem dialog the program links the communication layer to (before, nothing
// was shown and the browser stayed at its splash).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

namespace {

// `tools/run-sample` with the universe's address answering 404; its output in run.log.
pid_t RunSampleWithoutUniverse(const vektest::TempDir& dir) {
  std::filesystem::create_directories(dir / "user");
  const std::string command = "HOME='" + (dir / "user").string() + "' exec python3 '" +
                              (vektest::SourceDir() / "tools" / "run-sample").string() + "' --build '" +
                              vektest::BinaryDir().string() + "' --home '" + (dir / "run-home").string() +
                              "' --service-arg=--not-found --service-arg=/UniverseFES/server > '" +
                              (dir / "run.log").string() + "' 2>&1";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t runner = 0;
  return posix_spawnp(&runner, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 ? runner : 0;
}

TEST(AppWiringRun, ARefusedUniverseEndsInTheConnectionProblemDialog) {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "tests/service/vek-test-service", "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built here";
  if (vektest::RunUnderXvfb(240)) return;
  vektest::TempDir dir;
  const pid_t runner = RunSampleWithoutUniverse(dir);
  ASSERT_NE(runner, 0);
  // The test's own environment makes `vek` log each dialog and take its default button.
  constexpr const char* kDialog = "(template 4";
  std::string log;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
       std::chrono::steady_clock::now() < end && log.find(kDialog) == std::string::npos;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    log = vektest::ReadFile(dir / "run.log");
  }
  EXPECT_NE(log.find(kDialog), std::string::npos) << log;
  // The runner stops the browser and the service on SIGTERM; past 30 s it is killed.
  ::kill(runner, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(runner, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(runner, SIGKILL);
      (void)::waitpid(runner, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace
