// The browser ends cleanly however the user quits it after using it: `tools/run-sample` enters
// the sample city, the user walks, clicks the view and opens and closes About, then quits by the
// window's close box, by File > Exit or with an interrupt (Ctrl+C in `make run`'s terminal). Each
// run ends with status 0 and leaves none of its processes behind. VEK_QUIT_RUNS sets how many runs
// (the ways taken in turn; tools/quit-check runs twenty), VEK_QUIT_DWELL the seconds each run
// stays in the city before it quits (0 here; tools/quit-check stays three minutes, long enough
// for the work the browser does only after a while in a city to be under way at the close).
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/on_screen.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

namespace {

using vektest::ScreenWindow;
using vektest::XScreen;

// The processes whose environment names `home` as VEK_HOME: the browser and what it started.
std::vector<std::string> ProcessesOfHome(const std::filesystem::path& home) {
  std::vector<std::string> found;
  const std::string wanted = "VEK_HOME=" + home.string();
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string environment = vektest::ReadFile(it->path() / "environ");
    for (std::size_t at = 0; at < environment.size();) {
      const std::size_t next = environment.find('\0', at);
      if (environment.compare(at, next - at, wanted) == 0) {
        found.push_back(it->path().filename().string() + " " + vektest::ReadFile(it->path() / "comm"));
        break;
      }
      at = next == std::string::npos ? environment.size() : next + 1;
    }
  }
  return found;
}

enum class Quit { CloseBox, FileExit, Interrupt };

const char* QuitName(Quit way) {
  switch (way) {
    case Quit::CloseBox: return "the close box";
    case Quit::FileExit: return "File > Exit";
    case Quit::Interrupt: return "an interrupt";
  }
  return "";
}

TEST(QuitWays, EachWayOfQuittingAfterUseEndsWithZeroAndLeavesNothingRunning) {
  if (!vektest::ProgramsBuilt({"program/vek", "renderer_host/vekc", "tests/service/vek-test-service",
                               "tools/sample-account/vek-sample-account"}))
    GTEST_SKIP() << "the browser and the service are not built here";
  const Quit ways[] = {Quit::CloseBox, Quit::FileExit, Quit::Interrupt};
  const char* asked = std::getenv("VEK_QUIT_RUNS");
  const int runs = asked ? std::max(1, std::atoi(asked)) : 3;
  const char* dwellAsked = std::getenv("VEK_QUIT_DWELL");
  const int dwell = dwellAsked ? std::max(0, std::atoi(dwellAsked)) : 0;
  if (vektest::RunUnderXvfb((300 + dwell) * runs)) return;
  XScreen screen;
  ASSERT_TRUE(screen.Open());
  int clean = 0;
  for (int run = 0; run < runs; ++run) {
    const Quit way = ways[run % 3];
    SCOPED_TRACE(std::string("run ") + std::to_string(run + 1) + ", quit by " + QuitName(way));
    vektest::TempDir dir;
    // Dialogs on the screen: the suite's own environment would have `vek` answer them unseen.
    const pid_t runner = vektest::LaunchSample(dir, "VEK_TEST=0");
    ASSERT_NE(runner, 0);
    const auto log = [&dir] { return vektest::ReadFile(dir / "run.log"); };
    ASSERT_TRUE(vektest::WaitUntil([&] { return log().find("entered at monotonic") != std::string::npos; },
                                   std::chrono::seconds(180), std::chrono::milliseconds(500)))
        << log();
    std::optional<ScreenWindow> main;
    ASSERT_TRUE(vektest::WaitUntil([&] { return (main = screen.Named(" Vek ")).has_value(); }, std::chrono::seconds(30)));

    // A walk, a click on the view, About opened and closed.
    screen.Click(main->x + main->width / 2, main->y + main->height - 60);
    screen.Key(XK_Up, std::chrono::milliseconds(800));
    ASSERT_TRUE(vektest::OpenAndCloseAbout(screen, *main)) << log();
    // The time in the city is what this run is about: a plain wait, with the browser at work.
    if (dwell > 0) std::this_thread::sleep_for(std::chrono::seconds(dwell));

    switch (way) {
      case Quit::CloseBox: screen.Click(main->x + main->width - 18, main->y + 16); break;
      case Quit::FileExit: {
        const std::optional<ScreenWindow> menu = vektest::OpenMenu(screen, main->x + 17, main->y + 44);
        ASSERT_TRUE(menu.has_value()) << log();
        // "Exit" is its last item.
        screen.Click(menu->x + 30, menu->y + menu->height - 12);
        break;
      }
      case Quit::Interrupt: ::kill(runner, SIGINT); break;
    }
    const int status = vektest::WaitForExitCode(runner, std::chrono::seconds(90));
    EXPECT_EQ(status, 0) << log();
    // The helpers end after the browser, on its word or on finding it gone.
    std::vector<std::string> left;
    EXPECT_TRUE(vektest::WaitUntil([&] { return (left = ProcessesOfHome(dir / "run-home")).empty(); },
                                   std::chrono::seconds(60), std::chrono::milliseconds(250)))
        << left.size() << " processes left, the first " << (left.empty() ? "" : left.front());
    clean += status == 0 && left.empty();
    std::printf("quit-check: run %d by %s: status %d, %zu processes left\n", run + 1, QuitName(way), status, left.size());
    std::fflush(stdout);
  }
  std::printf("quit-check: %d of %d runs ended with 0 and left nothing running\n", clean, runs);
}

}  // namespace
