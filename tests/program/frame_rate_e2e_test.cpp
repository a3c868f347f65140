// The frame-rate log of the real browser: on the sample city `vek` writes the controller's
// measured frames per second once a second, in the form bench/first_light reads.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

namespace {

bool FrameRateProgramsBuilt() {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "renderer_host/vekc", "tests/service/vek-test-service",
                              "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), X_OK) != 0) return false;
  return true;
}

// Runs `tools/run-sample` to the first page and `linger` seconds on; its exit status.
int RunSampleToFirstPage(const vektest::TempDir& dir, int linger) {
  const auto userHome = dir / "user";
  std::filesystem::create_directories(userHome);
  const std::string tool = (vektest::SourceDir() / "tools" / "run-sample").string();
  const std::string command = "HOME='" + userHome.string() + "' exec python3 '" + tool + "' --build '" +
                              vektest::BinaryDir().string() + "' --home '" + (dir / "run-home").string() +
                              "' --exit-after-first-page --first-page-linger " + std::to_string(linger) + " > '" +
                              (dir / "run.log").string() + "' 2>&1";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t runner = 0;
  if (posix_spawnp(&runner, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = -1;
  (void)::waitpid(runner, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FrameRateLog, TheBrowserWritesItsFrameRateOnceASecond) {
  if (!FrameRateProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(240)) return;
  vektest::TempDir dir;
  constexpr int kLinger = 8;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunSampleToFirstPage(dir, kLinger), 0) << vektest::ReadFile(dir / "run.log");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  const std::string log = vektest::ReadFile(dir / "run.log");
  // The benchmark's pattern, on lines of the browser's own.
  const std::regex line(R"(^vek: ([0-9]+(?:\.[0-9]+)?) fps$)");
  std::vector<double> rates;
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = std::min(log.find('\n', start), log.size());
    std::smatch match;
    const std::string text = log.substr(start, end - start);
    if (std::regex_match(text, match, line)) rates.push_back(std::stod(match[1].str()));
    start = end + 1;
  }
  // The city shows for at least the linger: a line a second, each a measured rate.
  EXPECT_GE(rates.size(), static_cast<std::size_t>(kLinger - 2)) << log;
  for (double rate : rates) {
    EXPECT_GT(rate, 0.0) << log;
    EXPECT_LT(rate, 10000.0);
  }
  // Once a second, not once a frame: no more lines than seconds the run took.
  EXPECT_LE(rates.size(), static_cast<std::size_t>(seconds.count()) + 1) << log;
}

}  // namespace
