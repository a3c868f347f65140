// Links the program installs, seen in the real browser on the sample city under Xvfb: the
// once-a-second frame-rate line bench/first_light reads, and the light frame around the wall the
// mouse rests on.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

// Last, and its macros undefined at the end of the file: the suite compiles its files as one.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

bool LinkProgramsBuilt() {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "renderer_host/vekc", "tests/service/vek-test-service",
                              "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), X_OK) != 0) return false;
  return true;
}

// `tools/run-sample` with a home of its own under the test's folder, its output in run.log.
pid_t StartLinkRun(const vektest::TempDir& dir, const std::string& options) {
  const auto userHome = dir / "user";
  std::filesystem::create_directories(userHome);
  const std::string tool = (vektest::SourceDir() / "tools" / "run-sample").string();
  // The frame-rate line is a debug line.
  const std::string command = "HOME='" + userHome.string() + "' VEK_LOG_LEVEL=debug exec python3 '" + tool + "' --build '" +
                              vektest::BinaryDir().string() + "' --home '" + (dir / "run-home").string() + "' " +
                              options + " > '" + (dir / "run.log").string() + "' 2>&1";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t runner = 0;
  if (posix_spawnp(&runner, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
  return runner;
}

// The run's exit status; a run that does not end within a minute of SIGTERM is killed (-1).
int StopLinkRun(pid_t runner) {
  ::kill(runner, SIGTERM);
  int status = -1;
  for (int i = 0; i < 120 && ::waitpid(runner, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (::waitpid(runner, nullptr, WNOHANG) == 0) {
    ::kill(runner, SIGKILL);
    ::waitpid(runner, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgramLinks, TheBrowserWritesItsFrameRateOnceASecond) {
  if (!LinkProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(240)) return;
  vektest::TempDir dir;
  constexpr int kLinger = 8;
  const auto started = std::chrono::steady_clock::now();
  const pid_t runner = StartLinkRun(dir, "--exit-after-first-page --first-page-linger " + std::to_string(kLinger));
  ASSERT_NE(runner, 0);
  int status = -1;
  (void)::waitpid(runner, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vektest::ReadFile(dir / "run.log");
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

// The controller's per-frame steps the program answers, each run by the browser in the sample
// city: the counts they log at exit at the debug log level. (The arrival records, the render
// failure and the clearing after a device loss run only on those events.)
TEST(ProgramLinks, EachPerFrameStepOfTheControllerRuns) {
  if (!LinkProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(300)) return;
  vektest::TempDir dir;
  ::setenv("VEK_LOG_LEVEL", "debug", 1);
  // Twenty seconds in the city is the run asked of the steps.
  const pid_t runner = StartLinkRun(dir, "--exit-after-first-page --first-page-linger 20");
  ::unsetenv("VEK_LOG_LEVEL");
  ASSERT_NE(runner, 0);
  int status = -1;
  (void)::waitpid(runner, &status, 0);
  const std::string log = vektest::ReadFile(dir / "run.log");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(log, counts, std::regex(R"(vek: controller steps:([^\n]*))"))) << log;
  const std::string line = counts[1].str();
  for (const char* step : {"tour", "music", "skipped-time", "recorder", "city-hint", "load-state-reset", "group-players"}) {
    std::smatch count;
    ASSERT_TRUE(std::regex_search(line, count, std::regex(std::string(" ") + step + "=([0-9]+)"))) << step << ": " << line;
    EXPECT_GT(std::stol(count[1].str()), 0) << step << " never ran: " << line;
  }
}

struct ScreenBox {
  int minX = 0, minY = 0, maxX = -1, maxY = -1;
  bool Empty() const { return maxX < minX; }
  bool operator==(const ScreenBox&) const = default;
};

// The root window's pixels as 0xRRGGBB.
std::vector<unsigned long> ReadRoot(Display* display, int* width, int* height) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
  *width = attributes.width;
  *height = attributes.height;
  std::vector<unsigned long> pixels;
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(*width),
                            static_cast<unsigned>(*height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(static_cast<std::size_t>(*width) * *height);
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
  XDestroyImage(image);
  return pixels;
}

// The grid page's red top-left cell on the screen (each channel within 12 of pure red).
ScreenBox RedCell(const std::vector<unsigned long>& pixels, int width, int height) {
  ScreenBox box{width, height, -1, -1};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long p = pixels[static_cast<std::size_t>(y) * width + x];
      if (((p >> 16) & 0xFF) >= 243 && ((p >> 8) & 0xFF) <= 12 && (p & 0xFF) <= 12) {
        box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
      }
    }
  return box;
}

// Pixels within the box that differ from the reference screen by more than 40 in a channel.
long ChangedIn(const std::vector<unsigned long>& pixels, const std::vector<unsigned long>& reference, int width,
               int height, const ScreenBox& box) {
  if (pixels.size() != reference.size()) return 0;
  long count = 0;
  for (int y = std::max(0, box.minY); y <= std::min(height - 1, box.maxY); ++y)
    for (int x = std::max(0, box.minX); x <= std::min(width - 1, box.maxX); ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * width + x;
      for (int shift : {0, 8, 16}) {
        const long a = static_cast<long>((pixels[at] >> shift) & 0xFF), b = static_cast<long>((reference[at] >> shift) & 0xFF);
        if (std::abs(a - b) > 40) {
          ++count;
          break;
        }
      }
    }
  return count;
}

// The mouse resting on the grid wall lights a frame along its edges (the screen changes around
// the wall and nowhere the page could); moved off the wall, the frame goes.
TEST(ProgramLinks, TheWallUnderTheRestingMouseIsFramed) {
  if (!LinkProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(240)) return;
  vektest::TempDir dir;
  const pid_t runner = StartLinkRun(dir, "");
  ASSERT_NE(runner, 0);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
  // Away from the walls: near the window's top-left corner, by the 3D view's edge.
  const int offX = 20, offY = 110;
  XTestFakeMotionEvent(display, -1, offX, offY, 0);
  XFlush(display);
  int width = 0, height = 0;
  std::vector<unsigned long> screen;
  ScreenBox red, previous;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
       std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    screen = ReadRoot(display, &width, &height);
    if (screen.empty()) continue;
    red = RedCell(screen, width, height);
    if (!red.Empty() && red.maxX - red.minX >= 8 && red == previous) break;
    previous = red;
  }
  ASSERT_FALSE(red.Empty()) << "the grid wall never showed\n" << vektest::ReadFile(dir / "run.log");
  // The wall holds four cells across and two down; its frame lies along its edges.
  const int cellW = red.maxX - red.minX + 1, cellH = red.maxY - red.minY + 1;
  const ScreenBox wall{red.minX - cellW / 2, red.minY - cellH / 2, red.minX + 4 * cellW + cellW / 2,
                       red.minY + 2 * cellH + cellH / 2};
  const std::vector<unsigned long> before = screen;
  // The cells themselves keep their colours: the frame lies outside the page's inner area.
  const ScreenBox inner{red.minX + cellW / 4, red.minY + cellH / 4, red.minX + 4 * cellW - cellW / 4,
                        red.minY + 2 * cellH - cellH / 4};

  XTestFakeMotionEvent(display, -1, red.minX + 2 * cellW, red.minY + cellH, 0);
  XFlush(display);
  long changedOn = 0, innerOn = 0;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < end && changedOn < 150;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen = ReadRoot(display, &width, &height);
    changedOn = ChangedIn(screen, before, width, height, wall);
    innerOn = ChangedIn(screen, before, width, height, inner);
  }
  EXPECT_GE(changedOn, 150) << "pixels around the wall changed by the resting mouse: " << changedOn << "\n"
                            << vektest::ReadFile(dir / "run.log");
  EXPECT_LT(innerOn, changedOn / 4) << "the page's inner area changed: " << innerOn;

  XTestFakeMotionEvent(display, -1, offX, offY, 0);
  XFlush(display);
  long changedOff = changedOn;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < end && changedOff > 20;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen = ReadRoot(display, &width, &height);
    changedOff = ChangedIn(screen, before, width, height, wall);
  }
  EXPECT_LE(changedOff, 20) << "the frame stayed after the mouse left the wall";
  XCloseDisplay(display);
  EXPECT_EQ(StopLinkRun(runner), 0) << vektest::ReadFile(dir / "run.log");
}

}  // namespace

#include "tests/support/x11_macros_end.h"
