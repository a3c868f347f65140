// First light: `vek` on the sample data shows the grid and split pages on the court's walls as the
// pages' own pictures show them. The reference is firefox-esr's headless screenshot of the same
// page at 1024 x 768, independent of the page renderer; the screen is read with XGetImage.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/image.h"
#include "tests/service/data_folder.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

// Last, and its macros undefined at the end of the file: the suite compiles its files as one.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

struct LightRgb {
  int r = 0, g = 0, b = 0;
};

// The grid page's cells by rows, left to right (data/sample/pages/grid.html).
constexpr std::array<LightRgb, 12> kGridCells = {{{0xFF, 0x00, 0x00}, {0x00, 0xC0, 0x00}, {0x00, 0x00, 0xFF},
                                                  {0xFF, 0xFF, 0x00}, {0xFF, 0x80, 0x00}, {0x80, 0x00, 0xFF},
                                                  {0x80, 0x40, 0x00}, {0x80, 0x80, 0x80}, {0xFF, 0xFF, 0xFF},
                                                  {0x80, 0x00, 0x00}, {0x00, 0x80, 0x80}, {0x00, 0x00, 0x80}}};
constexpr LightRgb kMagenta{0xFF, 0x00, 0xFF};
constexpr LightRgb kCyan{0x00, 0xFF, 0xFF};
// Unfogged, fully lit pages: each channel within this of the page's own picture.
constexpr int kLightTolerance = 24;

// A screen or screenshot as RGB rows.
struct LightImage {
  int width = 0, height = 0;
  std::vector<LightRgb> pixels;
  const LightRgb& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

bool LightNear(const LightRgb& a, const LightRgb& b, int tolerance = kLightTolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// (Error{} is Error::None, which the X headers' macro would hide.)
std::optional<LightImage> LightFromPng(const std::filesystem::path& file) {
  plat::image::Picture picture;
  if (plat::image::DecodeFile(file.string(), &picture) != plat::image::Error{}) return std::nullopt;
  LightImage image{static_cast<int>(picture.width), static_cast<int>(picture.height), {}};
  image.pixels.reserve(picture.bgra.size() / 4);
  for (std::size_t i = 0; i + 3 < picture.bgra.size(); i += 4)
    image.pixels.push_back({picture.bgra[i + 2], picture.bgra[i + 1], picture.bgra[i]});
  return image;
}

// The mean colour over the inner half of a rectangle (a quarter of its area, centred).
LightRgb LightInnerMean(const LightImage& image, double x0, double y0, double x1, double y1) {
  const int ix0 = static_cast<int>(x0 + (x1 - x0) / 4), ix1 = static_cast<int>(x1 - (x1 - x0) / 4);
  const int iy0 = static_cast<int>(y0 + (y1 - y0) / 4), iy1 = static_cast<int>(y1 - (y1 - y0) / 4);
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = std::max(iy0, 0); y < std::min(iy1, image.height); ++y)
    for (int x = std::max(ix0, 0); x < std::min(ix1, image.width); ++x) {
      const LightRgb& p = image.At(x, y);
      r += p.r, g += p.g, b += p.b, ++n;
    }
  if (n == 0) return {-1000, -1000, -1000};
  return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

// The grid wall: the bounding box of the pixels that match one of the twelve cell colours,
// divided into 4 x 3 cells; each cell's inner mean equals `expected` in the page's order. A
// missing, mirrored, flipped or shifted page fails.
// `rows`: how many of the grid's rows the picture holds from the top (a wall shows a page's top
// 512 rows, the grid's first two).
// The bounding box of the solid areas of the grid's first `rows` rows of cells: min x, min y, max
// x, max y; max x is -1 when none is on the picture.
std::array<int, 4> GridWallBox(const LightImage& image, int rows) {
  int minX = image.width, minY = image.height, maxX = -1, maxY = -1;
  const auto shown = std::span(kGridCells).first(static_cast<std::size_t>(rows) * 4);
  // A cell is a solid area: a pixel counts when a 5 x 5 block from it has the colour at its corners,
  // so lone pixels of the same colour elsewhere (anti-aliased text) do not widen the wall.
  auto solid = [&](int x, int y, const LightRgb& cell) {
    return LightNear(image.At(x, y), cell, 8) && LightNear(image.At(x + 4, y), cell, 8) &&
           LightNear(image.At(x, y + 4), cell, 8) && LightNear(image.At(x + 4, y + 4), cell, 8);
  };
  for (int y = 0; y + 4 < image.height; ++y)
    for (int x = 0; x + 4 < image.width; ++x)
      for (const LightRgb& cell : shown)
        if (solid(x, y, cell)) {
          minX = std::min(minX, x), maxX = std::max(maxX, x + 4), minY = std::min(minY, y), maxY = std::max(maxY, y + 4);
          break;
        }
  return {minX, minY, maxX, maxY};
}

::testing::AssertionResult GridWallMatches(const LightImage& image, const std::array<LightRgb, 12>& expected,
                                           int rows = 3) {
  const auto [minX, minY, maxX, maxY] = GridWallBox(image, rows);
  if (maxX < 0) return ::testing::AssertionFailure() << "no grid colour on the screen";
  const double w = (maxX + 1 - minX) / 4.0, h = (maxY + 1 - minY) / static_cast<double>(rows);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < 4; ++column) {
      const LightRgb mean =
          LightInnerMean(image, minX + column * w, minY + row * h, minX + (column + 1) * w, minY + (row + 1) * h);
      const LightRgb& want = expected[static_cast<std::size_t>(row * 4 + column)];
      if (!LightNear(mean, want))
        return ::testing::AssertionFailure() << "cell " << row << "," << column << " is " << mean.r << " " << mean.g
                                             << " " << mean.b << ", the page's " << want.r << " " << want.g << " "
                                             << want.b;
    }
  return ::testing::AssertionSuccess();
}

// Pixels within the tolerance of the colour, and their mean x.
std::pair<long, double> LightRegion(const LightImage& image, const LightRgb& colour) {
  long count = 0;
  double sumX = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (LightNear(image.At(x, y), colour)) ++count, sumX += x;
  return {count, count ? sumX / count : -1.0};
}

// How long a run may take to do what a quiet machine does in 25 s (its first grid wall) or 15 s
// (its close): ten times that, for a loaded machine. The run's child gets them all and the
// reference pictures; `make test` gives a case 600 s.
constexpr std::chrono::seconds kFirstPageLimit{250};
constexpr std::chrono::seconds kCloseLimit{150};
constexpr int kChildSeconds = 590;

// firefox-esr's own picture of a page at 1024 x 768, in a profile of the test's own.
std::optional<LightImage> FirefoxScreenshot(const std::string& url, const std::filesystem::path& folder) {
  const auto profile = folder / "profile";
  std::filesystem::create_directories(profile);
  const auto shot = folder / "shot.png";
  std::filesystem::remove(shot);
  const std::string command = "HOME='" + folder.string() + "' MOZ_HEADLESS=1 timeout -k 5 240 firefox-esr --headless"
                              " --no-remote --profile '" + profile.string() + "' --window-size=1024,768 --screenshot '" +
                              shot.string() + "' '" + url + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(shot)) return std::nullopt;
  return LightFromPng(shot);
}

// Whether the child has ended, leaving it to be reaped.
bool LightEnded(pid_t child) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// The programs `tools/run-sample` runs; a build folder for one suite alone (the thread
// sanitizer's) holds none of them.
bool SampleProgramsBuilt() {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "renderer_host/vekc", "tests/service/vek-test-service",
                              "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), X_OK) != 0) return false;
  return true;
}

// Runs `tools/run-sample` with a home of its own under the test's folder (the user's own home is
// a folder there too), its output in run.log.
pid_t StartSample(const vektest::TempDir& dir, const std::string& options = "") {
  const auto userHome = dir / "user";
  std::filesystem::create_directories(userHome);
  const std::string tool = (vektest::SourceDir() / "tools" / "run-sample").string();
  const std::string command = "HOME='" + userHome.string() + "' exec python3 '" + tool + "' --build '" +
                              vektest::BinaryDir().string() + "' --home '" + (dir / "run-home").string() + "' " +
                              options + " > '" + (dir / "run.log").string() + "' 2>&1";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t runner = 0;
  if (posix_spawnp(&runner, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
  return runner;
}

class FirstLight : public ::testing::Test {
protected:
  void SetUp() override { (void)vektest::AddDataFolder(service, vektest::SourceDir() / "data" / "sample"); }

  vektest::TestService service;
  vektest::TempDir dir;
};

// The reference side on its own: firefox-esr shows the grid and split pages as they say, so the
// grid check finds the twelve cells in order and rejects a mirrored grid.
TEST_F(FirstLight, ReferenceScreenshotsShowTheSamplePages) {
  const auto grid = FirefoxScreenshot(service.Url("/pages/grid.html"), dir.path());
  ASSERT_TRUE(grid) << "firefox-esr made no screenshot";
  ASSERT_EQ(grid->width, 1024);
  ASSERT_EQ(grid->height, 768);
  EXPECT_TRUE(GridWallMatches(*grid, kGridCells));
  std::array<LightRgb, 12> mirrored{};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      mirrored[static_cast<std::size_t>(row * 4 + column)] = kGridCells[static_cast<std::size_t>(row * 4 + 3 - column)];
  EXPECT_FALSE(GridWallMatches(*grid, mirrored));

  const auto split = FirefoxScreenshot(service.Url("/pages/split.html"), dir.path());
  ASSERT_TRUE(split);
  const auto [magentaCount, magentaX] = LightRegion(*split, kMagenta);
  const auto [cyanCount, cyanX] = LightRegion(*split, kCyan);
  EXPECT_GT(magentaCount, 1024 * 768 / 2 - 1024);
  EXPECT_GT(cyanCount, 1024 * 768 / 2 - 1024);
  EXPECT_LT(magentaX, cyanX) << "magenta on the left";
}

// The screen of the X server as RGB.
std::optional<LightImage> LightScreen(Display* display) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  LightImage out{attributes.width, attributes.height, {}};
  out.pixels.reserve(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      out.pixels.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                            static_cast<int>(p & 0xFF)});
    }
  XDestroyImage(image);
  return out;
}

// The whole milestone: `tools/run-sample --exit-after-first-page` with a home of its own shows
// the grid wall (the 4 x 2 cells a wall holds of the page, each matching the page's own
// picture), the split wall magenta left of cyan and both side walls, ends with 0 and leaves the
// user's own home untouched.
TEST_F(FirstLight, TheSampleCityShowsThePagesOnItsWalls) {
  if (!SampleProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(kChildSeconds)) return;
  const auto reference = FirefoxScreenshot(service.Url("/pages/grid.html"), dir.path());
  ASSERT_TRUE(reference);
  std::array<LightRgb, 12> cells{};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      cells[static_cast<std::size_t>(row * 4 + column)] =
          LightInnerMean(*reference, column * 256.0, row * 256.0, (column + 1) * 256.0, (row + 1) * 256.0);

  const auto userHome = dir / "user";
  const pid_t runner = StartSample(dir, "--exit-after-first-page --first-page-linger 60 --first-page-timeout " +
                                             std::to_string(kFirstPageLimit.count()));
  ASSERT_NE(runner, 0);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The grid wall and the split wall with both side walls, each seen on some screen: the pages
  // reach their walls one after the other.
  bool gridShown = false, splitShown = false;
  std::string seenMessage = "no grid colour on the screen", splitMessage = "no screen read";
  for (auto end = std::chrono::steady_clock::now() + kFirstPageLimit;
       std::chrono::steady_clock::now() < end && !(gridShown && splitShown) && !LightEnded(runner);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto screen = LightScreen(display);
    if (!screen) continue;
    if (!gridShown) {
      const auto match = GridWallMatches(*screen, cells, 2);
      gridShown = match;
      if (std::string(match.message()) != "no grid colour on the screen") seenMessage = match.message();
    }
    if (!splitShown) {
      // Left of the grid wall's right edge the split page cannot start: magenta left of cyan.
      const auto [magentaCount, magentaX] = LightRegion(*screen, kMagenta);
      const auto [cyanCount, cyanX] = LightRegion(*screen, kCyan);
      splitShown = magentaCount >= 400 && cyanCount >= 400 && magentaX < cyanX;
      splitMessage = "magenta " + std::to_string(magentaCount) + " px at x " + std::to_string(magentaX) + ", cyan " +
                     std::to_string(cyanCount) + " px at x " + std::to_string(cyanX);
    }
  }
  EXPECT_TRUE(gridShown) << seenMessage << "\n"
                         << vektest::ReadFile(dir / "run.log");
  EXPECT_TRUE(splitShown) << splitMessage;
  XCloseDisplay(display);
  // The tool lingers on the first page; stopped now, it ends vek and itself with 0.
  ::kill(runner, SIGTERM);
  int status = -1;
  for (auto end = std::chrono::steady_clock::now() + kCloseLimit;
       std::chrono::steady_clock::now() < end && ::waitpid(runner, &status, WNOHANG) == 0;)
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  if (::waitpid(runner, nullptr, WNOHANG) == 0) {
    ::kill(runner, SIGTERM);
    ::waitpid(runner, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vektest::ReadFile(dir / "run.log");
  EXPECT_FALSE(std::filesystem::exists(userHome / ".local/share/vek"));
}

// The processes below `root` now (its children, theirs, ...), with their names.
std::vector<std::pair<pid_t, std::string>> LightDescendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  std::vector<std::pair<pid_t, std::string>> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = vektest::ReadFile(entry.path() / "stat");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    pid_t parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) != 1) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    parents.emplace_back(pid, parent);
    names.emplace_back(pid, stat.substr(open + 1, close - open - 1));
  }
  std::vector<std::pair<pid_t, std::string>> out;
  std::vector<pid_t> frontier{root};
  while (!frontier.empty()) {
    const pid_t parent = frontier.back();
    frontier.pop_back();
    for (std::size_t i = 0; i < parents.size(); ++i)
      if (parents[i].second == parent) {
        out.push_back(names[i]);
        frontier.push_back(parents[i].first);
      }
  }
  return out;
}

bool LightProcessAlive(pid_t pid) {
  const std::string stat = vektest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::size_t LightCount(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The user id of the sample account (data/sample/account.txt, "uid=").
std::string SampleAccountUid() {
  const std::string text = vektest::ReadFile(vektest::SourceDir() / "data" / "sample" / "account.txt");
  const std::size_t at = text.find("uid=");
  if (at == std::string::npos) return {};
  return text.substr(at + 4, text.find_first_of("\r\n", at) - at - 4);
}

// The user id the browser stored in the current user's hive of `home`, as the sqlite3 shell reads it.
std::string StoredUserId(const std::filesystem::path& home) {
  const std::string command = "sqlite3 -readonly '" + (home / "registry" / "current_user.db").string() +
                              "' \"SELECT data FROM reg_value WHERE name = 'RUID'\" 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// With the service answering 404 for the four pages, no page colour reaches a wall and each load
// ends in the page renderer's load error with the server's 404; the service saw the universe and
// city requests, one fetch of each page and one login, which logged the sample account in.
// Closing (the tool's stop, a close of the window) ends `vek` with 0 and leaves none of the run's
// page-renderer or firefox-esr processes behind.
TEST_F(FirstLight, PagesTheServerRefusesStayOffTheWallsAndEndInItsStatus) {
  if (!SampleProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  // A refused page gives its place among the pages being made to the next one at the renderer's
  // answer: with fewer renderers than refused pages all four are asked for well before a request's
  // own wait (four minutes) would have freed a place. The wait is for all four, under an outer
  // bound below that wait that leaves the run time to close.
  constexpr std::chrono::seconds kRefusedLimit{200};
  if (vektest::RunUnderXvfb(static_cast<int>((kRefusedLimit + kCloseLimit * 2).count()) + 60)) return;
  const std::array<const char*, 4> pages = {"/pages/grid.html", "/pages/split.html", "/pages/magenta.html",
                                            "/pages/cyan.html"};
  std::string serviceArguments = " --service-arg=--log";
  for (const char* page : pages) serviceArguments += std::string(" --service-arg=--not-found --service-arg=") + page;
  const pid_t runner = StartSample(dir, serviceArguments);
  ASSERT_NE(runner, 0);

  constexpr const char* kRefused = "not shown: the server answered ";
  std::string log;
  for (auto end = std::chrono::steady_clock::now() + kRefusedLimit;
       std::chrono::steady_clock::now() < end && !LightEnded(runner);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    log = vektest::ReadFile(dir / "run.log");
    if (LightCount(log, kRefused) >= pages.size() && log.find(" entered at monotonic") != std::string::npos) break;
  }
  log = vektest::ReadFile(dir / "run.log");
  EXPECT_EQ(LightCount(log, kRefused), pages.size()) << log;
  EXPECT_EQ(LightCount(log, "the server answered 404 (status 0x80040001)"), pages.size()) << log;

  // The refused walls stay as the court draws them: the page colours that the court itself never
  // shows are absent (white and grey are the window's and the ground's own).
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto screen = LightScreen(display);
  XCloseDisplay(display);
  ASSERT_TRUE(screen);
  for (const LightRgb& colour : {kMagenta, kCyan, kGridCells[0], kGridCells[1], kGridCells[2], kGridCells[3],
                                 kGridCells[4], kGridCells[5], kGridCells[6]}) {
    EXPECT_LT(LightRegion(*screen, colour).first, 400) << colour.r << " " << colour.g << " " << colour.b;
  }

  const auto processes = LightDescendants(runner);
  const auto named = [&](const std::string& name) {
    return std::any_of(processes.begin(), processes.end(), [&](const auto& p) { return p.second == name; });
  };
  EXPECT_TRUE(named("vekc")) << "the run started no page renderer";
  EXPECT_TRUE(named("firefox-esr")) << "the page renderer started no firefox-esr";
  ::kill(runner, SIGTERM);
  int status = -1;
  for (auto end = std::chrono::steady_clock::now() + kCloseLimit;
       std::chrono::steady_clock::now() < end && ::waitpid(runner, &status, WNOHANG) == 0;)
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  if (::waitpid(runner, nullptr, WNOHANG) == 0) {
    ADD_FAILURE() << "the run did not end within " << kCloseLimit.count() << " s of its stop";
    ::kill(runner, SIGKILL);
    ::waitpid(runner, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vektest::ReadFile(dir / "run.log");
  std::vector<std::string> left;
  // The renderer ends its firefox-esr and itself once the browser has gone: as long as the close.
  for (auto end = std::chrono::steady_clock::now() + kCloseLimit; std::chrono::steady_clock::now() < end;) {
    left.clear();
    for (const auto& [pid, name] : processes)
      if (LightProcessAlive(pid)) left.push_back(name + " " + std::to_string(pid));
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  for (const std::string& process : left) ADD_FAILURE() << "left running: " << process;
  for (auto& [pid, name] : processes)
    if (LightProcessAlive(pid)) ::kill(pid, SIGKILL);

  log = vektest::ReadFile(dir / "run.log");
  EXPECT_EQ(LightCount(log, "GET /UniverseFES/server"), 1u) << log;
  EXPECT_EQ(LightCount(log, "GET /CityFES/server"), 1u) << log;
  for (const char* page : pages) EXPECT_EQ(LightCount(log, std::string("GET ") + page + "\n"), 1u) << page;

  // The remembered account logged in (state 8) with one request: only the login's answer stores
  // the account's user id, which run-sample leaves unset (read with the sqlite3 shell).
  EXPECT_EQ(LightCount(log, " /register\n"), 1u) << log;
  EXPECT_EQ(SampleAccountUid(), "1001");
  EXPECT_EQ(StoredUserId(dir / "run-home"), SampleAccountUid());
}

// A left click at a screen point, as the X server's test extension makes it.
void LeftClickAt(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XTestFakeButtonEvent(display, 1, 1, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(display, 1, 0, 0);
  XFlush(display);
}

// A click on a wall of the sample court carries the user to it: the grid wall, seen across the
// court beside the split wall, grows to fill the view and the split wall leaves it.
TEST_F(FirstLight, AClickOnAWallCarriesTheUserThere) {
  if (!SampleProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(kChildSeconds)) return;
  const pid_t runner = StartSample(dir);
  ASSERT_NE(runner, 0);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
  // The grid wall's box once it has stood still for a second (pages and fog settle first).
  std::array<int, 4> before{0, 0, -1, -1};
  std::optional<LightImage> screen;
  for (auto end = std::chrono::steady_clock::now() + kFirstPageLimit;
       std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    screen = LightScreen(display);
    if (!screen) continue;
    const std::array<int, 4> box = GridWallBox(*screen, 2);
    if (box[2] >= 0 && box == before) break;
    before = box;
  }
  ASSERT_GE(before[2], 0) << "the grid wall never showed\n" << vektest::ReadFile(dir / "run.log");
  const long splitBefore = LightRegion(*screen, kMagenta).first + LightRegion(*screen, kCyan).first;
  ASSERT_GE(splitBefore, 400) << "the split wall is in view at the start";
  const int widthBefore = before[2] - before[0];

  LeftClickAt(display, (before[0] + before[2]) / 2, (before[1] + before[3]) / 2);
  bool arrived = false;
  int widthAfter = widthBefore;
  long splitAfter = splitBefore;
  for (auto end = std::chrono::steady_clock::now() + kFirstPageLimit;
       std::chrono::steady_clock::now() < end && !arrived;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen = LightScreen(display);
    if (!screen) continue;
    const std::array<int, 4> box = GridWallBox(*screen, 2);
    widthAfter = box[2] < 0 ? 0 : box[2] - box[0];
    splitAfter = LightRegion(*screen, kMagenta).first + LightRegion(*screen, kCyan).first;
    arrived = widthAfter > widthBefore * 3 / 2 && splitAfter < splitBefore / 4;
  }
  EXPECT_TRUE(arrived) << "grid wall " << widthBefore << " px wide before the click, " << widthAfter
                       << " after; split wall pixels " << splitBefore << " before, " << splitAfter << " after\n"
                       << vektest::ReadFile(dir / "run.log");
  XCloseDisplay(display);
  ::kill(runner, SIGTERM);
  int status = -1;
  for (auto end = std::chrono::steady_clock::now() + kCloseLimit;
       std::chrono::steady_clock::now() < end && ::waitpid(runner, &status, WNOHANG) == 0;)
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  if (::waitpid(runner, nullptr, WNOHANG) == 0) {
    ::kill(runner, SIGKILL);
    ::waitpid(runner, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vektest::ReadFile(dir / "run.log");
}

}  // namespace

#include "tests/support/x11_macros_end.h"
