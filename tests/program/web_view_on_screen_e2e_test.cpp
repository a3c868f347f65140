// The outside 2D web view as a user meets it: `tools/run-sample` enters the sample city, Help >
// Help asks for the help page in the web view, whose browser window then shows over the main
// window, which hides behind it. Driven with XTest; the windows found with XQueryTree.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

// Last, and its macros undefined at the end of the file: the suite compiles its files as one.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using WvClock = std::chrono::steady_clock;

bool WvProgramsBuilt() {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "program/vekwebview", "program/liblumoRemoteControl.so",
                              "renderer_host/vekc", "tests/service/vek-test-service",
                              "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), R_OK) != 0) return false;
  return true;
}

pid_t WvStartSample(const vektest::TempDir& dir) {
  std::filesystem::create_directories(dir / "user");
  const std::string command = "HOME='" + (dir / "user").string() + "' exec python3 '" +
                              (vektest::SourceDir() / "tools" / "run-sample").string() + "' --build '" +
                              vektest::BinaryDir().string() + "' --home '" + (dir / "run-home").string() +
                              "' > '" + (dir / "run.log").string() + "' 2>&1";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t runner = 0;
  return posix_spawnp(&runner, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 ? runner : 0;
}

void WvStop(pid_t runner) {
  ::kill(runner, SIGTERM);
  for (auto end = WvClock::now() + std::chrono::seconds(60); WvClock::now() < end;) {
    if (::waitpid(runner, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ::kill(runner, SIGKILL);
  (void)::waitpid(runner, nullptr, 0);
}

int WvIgnoreErrors(Display*, XErrorEvent*) { return 0; }

struct WvWindow {
  Window id = 0;
  std::string name;
  std::string wmClass;
  int x = 0, y = 0, width = 0, height = 0;
};

// The viewable top-level windows, bottom to top.
std::vector<WvWindow> WvWindows(Display* display) {
  std::vector<WvWindow> found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    WvWindow w{children[i], "", "", attributes.x, attributes.y, attributes.width, attributes.height};
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) && title) {
      w.name = title;
      XFree(title);
    }
    XClassHint hint{};
    if (XGetClassHint(display, children[i], &hint)) {
      w.wmClass = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    std::transform(w.wmClass.begin(), w.wmClass.end(), w.wmClass.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    found.push_back(w);
  }
  if (children) XFree(children);
  return found;
}

std::optional<WvWindow> WvMain(Display* display) {
  for (const WvWindow& w : WvWindows(display))
    if (w.name == " Vek ") return w;
  return std::nullopt;
}

// The web view's browser window: the largest viewable window of the page engine.
std::optional<WvWindow> WvBrowser(Display* display) {
  std::optional<WvWindow> best;
  for (const WvWindow& w : WvWindows(display))
    if (w.wmClass.find("firefox") != std::string::npos && w.width > 200 && w.height > 200 &&
        (!best || w.width * w.height > best->width * best->height))
      best = w;
  return best;
}

void WvClick(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  XTestFakeButtonEvent(display, 1, 1, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(display, 1, 0, 0);
  XFlush(display);
}

void WvKey(Display* display, KeySym key, std::chrono::milliseconds held, KeySym modifier = 0) {
  const KeyCode code = XKeysymToKeycode(display, key);
  const KeyCode with = modifier ? XKeysymToKeycode(display, modifier) : 0;
  if (with) XTestFakeKeyEvent(display, with, 1, 0);
  XTestFakeKeyEvent(display, code, 1, 0);
  XFlush(display);
  std::this_thread::sleep_for(held);
  XTestFakeKeyEvent(display, code, 0, 0);
  if (with) XTestFakeKeyEvent(display, with, 0, 0);
  XFlush(display);
}

TEST(WebViewOnScreen, HelpOpensItsPageInTheWebViewOverTheMainWindow) {
  if (!WvProgramsBuilt()) GTEST_SKIP() << "the browser, its web view and the service are not built here";
  if (vektest::RunUnderXvfb(480)) return;
  vektest::TempDir dir;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(WvIgnoreErrors);
  const pid_t runner = WvStartSample(dir);
  ASSERT_NE(runner, 0);
  const auto log = [&dir] { return vektest::ReadFile(dir / "run.log"); };
  ASSERT_TRUE(vektest::WaitUntil([&] { return log().find("first page bitmap") != std::string::npos; },
                                 std::chrono::seconds(240), std::chrono::milliseconds(500)))
      << log();
  std::optional<WvWindow> main;
  ASSERT_TRUE(vektest::WaitUntil([&] { return (main = WvMain(display)).has_value(); }, std::chrono::seconds(30)));
  // The web view started with the browser, its window hidden.
  EXPECT_FALSE(WvBrowser(display).has_value());

  // Help > Help, the first of the menu's six items. A busy machine may open the menu after the
  // second click has gone: the pair is tried again while the main window stays.
  std::optional<WvWindow> browser;
  for (int attempt = 0; attempt < 3 && !browser; ++attempt) {
    XTestFakeMotionEvent(display, -1, main->x + 328, main->y + 44, 0);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    WvClick(display, main->x + 328, main->y + 44);
    std::optional<WvWindow> menu;
    (void)vektest::WaitUntil(
        [&] {
          for (const WvWindow& w : WvWindows(display))
            if (w.name.empty() && w.width < 400 && w.height > 100) menu = w;
          return menu.has_value();
        },
        std::chrono::seconds(20));
    if (menu) WvClick(display, menu->x + 30, menu->y + 12);
    (void)vektest::WaitUntil([&] { return (browser = WvBrowser(display)).has_value(); }, std::chrono::seconds(60),
                             std::chrono::milliseconds(250));
    if (!browser && WvMain(display)) WvKey(display, XK_Escape, std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(browser.has_value()) << "no web view window after Help > Help\n" << log();
  // It lies over the main window, which hides behind it.
  EXPECT_TRUE(vektest::WaitUntil([&] { return !WvMain(display).has_value(); }, std::chrono::seconds(30)));
  EXPECT_LT(std::abs(browser->x - main->x), 64);
  EXPECT_LT(std::abs(browser->y - main->y), 64);

  XCloseDisplay(display);
  WvStop(runner);
}

}  // namespace

#include "tests/support/x11_macros_end.h"
