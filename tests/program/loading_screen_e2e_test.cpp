// The loading screen as `make run` shows it: while the sample city loads, the 3D viewport is the
// grey background with the splash picture centred in it, read from the X server with XGetImage;
// then the court takes its place. The loading screen seen is kept as a PNG under the build
// folder's test-pictures/program/.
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
#include <string>
#include <thread>

#include "platform/d3d8/png_file.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

// Last, and its macros undefined at the end of the file: the suite compiles its files as one.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using plat::d3d8::RgbaImage;

constexpr BYTE kLoadingGrey = 0xA3;
// The viewport's size in the default settings ("3DViewportWidth", "3DViewportHeight").
constexpr int kViewportWidth = 1020, kViewportHeight = 570;
// The controller's clear colour: the court's sky.
constexpr BYTE kSky[3] = {0x35, 0xB1, 0xFF};

bool LoadingNear(const BYTE* pixel, const BYTE* rgb, int tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(pixel[c] - rgb[c]) > tolerance) return false;
  return true;
}

bool LoadingIsGrey(const BYTE* pixel) {
  const BYTE grey[3] = {kLoadingGrey, kLoadingGrey, kLoadingGrey};
  return LoadingNear(pixel, grey, 2);
}

std::optional<RgbaImage> LoadingScreen(Display* display) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  RgbaImage out{static_cast<UINT>(attributes.width), static_cast<UINT>(attributes.height), {}};
  out.pixels.reserve(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      out.pixels.insert(out.pixels.end(), {static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p), 255});
    }
  XDestroyImage(image);
  return out;
}

struct LoadingBox {
  int x = 0, y = 0, width = 0, height = 0;
};

// The grey part of the screen: the box of the rows that are mostly grey (every row of the loading
// screen is, the splash picture being 400 of its 1020 pixels), so stray grey pixels of the
// toolbar do not count.
std::optional<LoadingBox> GreyBox(const RgbaImage& screen) {
  int minX = static_cast<int>(screen.width), minY = -1, maxX = -1, maxY = -1;
  for (UINT y = 0; y < screen.height; ++y) {
    int count = 0, first = -1, last = -1;
    for (UINT x = 0; x < screen.width; ++x)
      if (LoadingIsGrey(screen.At(x, y))) {
        ++count;
        if (first < 0) first = static_cast<int>(x);
        last = static_cast<int>(x);
      }
    if (count < 500) continue;
    if (minY < 0) minY = static_cast<int>(y);
    maxY = static_cast<int>(y);
    minX = std::min(minX, first), maxX = std::max(maxX, last);
  }
  if (minY < 0) return std::nullopt;
  return LoadingBox{minX, minY, maxX + 1 - minX, maxY + 1 - minY};
}

// How many pixels of the picture, drawn unscaled with its top-left at (x, y) over the grey, are off
// by more than `tolerance` in a channel, and how many of the ring of pixels just around it are not
// grey: a shifted, scaled or missing picture fails both.
std::pair<long, long> PictureOff(const RgbaImage& screen, const RgbaImage& picture, int x, int y, int tolerance) {
  long off = 0, ringOff = 0;
  for (UINT py = 0; py < picture.height; ++py)
    for (UINT px = 0; px < picture.width; ++px) {
      const BYTE* source = picture.At(px, py);
      BYTE expected[3];
      for (int c = 0; c < 3; ++c)
        expected[c] = static_cast<BYTE>((source[c] * source[3] + kLoadingGrey * (255 - source[3]) + 127) / 255);
      if (!LoadingNear(screen.At(static_cast<UINT>(x) + px, static_cast<UINT>(y) + py), expected, tolerance)) ++off;
    }
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  for (int i = -1; i <= w; ++i)
    for (int j : {-1, h}) ringOff += !LoadingIsGrey(screen.At(static_cast<UINT>(x + i), static_cast<UINT>(y + j)));
  for (int j = 0; j < h; ++j)
    for (int i : {-1, w}) ringOff += !LoadingIsGrey(screen.At(static_cast<UINT>(x + i), static_cast<UINT>(y + j)));
  return {off, ringOff};
}

long SkyPixels(const RgbaImage& screen, const LoadingBox& box) {
  long count = 0;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x)
      count += LoadingNear(screen.At(static_cast<UINT>(x), static_cast<UINT>(y)), kSky, 3);
  return count;
}

TEST(LoadingScreen, TheSampleCityLoadsBehindTheGreyBackgroundWithTheSplashPictureThenTheCourtShows) {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "renderer_host/vekc", "tests/service/vek-test-service",
                              "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built here";
  if (vektest::RunUnderXvfb(240)) return;
  RgbaImage splash;
  ASSERT_TRUE(plat::d3d8::ReadPng((build / "program" / "interface" / "splashscreen.png").string(), &splash));

  vektest::TempDir dir;
  std::filesystem::create_directories(dir / "user");
  const std::string command = "HOME='" + (dir / "user").string() + "' exec python3 '" +
                              (vektest::SourceDir() / "tools" / "run-sample").string() + "' --build '" +
                              build.string() + "' --home '" + (dir / "run-home").string() +
                              "' --exit-after-first-page --first-page-linger 30 > '" + (dir / "run.log").string() +
                              "' 2>&1";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t runner = 0;
  ASSERT_EQ(posix_spawnp(&runner, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  // The loading screen, then the court: its sky over most of the viewport and no splash picture.
  std::optional<LoadingBox> viewport;
  std::optional<RgbaImage> loading;
  std::pair<long, long> splashOff{-1, -1};
  long sky = 0;
  bool courtShown = false;
  // A run that ended (vek gave up or crashed) shows nothing more.
  const auto runnerEnded = [runner] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(runner), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == runner;
  };
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
       std::chrono::steady_clock::now() < end && !courtShown && !runnerEnded();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::optional<RgbaImage> screen = LoadingScreen(display);
    if (!screen) continue;
    if (!loading) {
      viewport = GreyBox(*screen);
      if (!viewport || viewport->width < kViewportWidth || viewport->height < kViewportHeight) continue;
      const int x = viewport->x + viewport->width / 2 - static_cast<int>(splash.width) / 2;
      const int y = viewport->y + viewport->height / 2 - static_cast<int>(splash.height) / 2;
      splashOff = PictureOff(*screen, splash, x, y, 6);
      loading = screen;
      continue;
    }
    sky = SkyPixels(*screen, *viewport);
    courtShown = sky > kViewportWidth * kViewportHeight / 10 && !GreyBox(*screen);
  }
  XCloseDisplay(display);
  ::kill(runner, SIGTERM);
  int status = -1;
  (void)::waitpid(runner, &status, 0);
  const std::string log = vektest::ReadFile(dir / "run.log");

  ASSERT_TRUE(loading) << "no loading screen seen\n" << log;
  const auto pictures = build / "test-pictures" / "program";
  std::filesystem::create_directories(pictures);
  EXPECT_TRUE(plat::d3d8::WritePng((pictures / "loading_screen.png").string(), *loading));
  EXPECT_EQ(viewport->width, kViewportWidth);
  EXPECT_EQ(viewport->height, kViewportHeight);
  EXPECT_EQ(splashOff.first, 0) << "pixels of the splash picture not where the loading screen centres it";
  EXPECT_EQ(splashOff.second, 0) << "pixels around the splash picture that are not grey";
  EXPECT_TRUE(courtShown) << sky << " sky pixels in the viewport\n" << log;
}

}  // namespace

#include "tests/support/x11_macros_end.h"
