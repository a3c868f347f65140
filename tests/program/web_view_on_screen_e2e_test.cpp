// The outside 2D web view as a user meets it: `tools/run-sample` enters the sample city, Help >
// Help asks for the help page in the web view, whose browser window then shows over the main
// window, which hides behind it. Going back from the help page leads to the page that returns to
// the city at the place it was left (before, that page came from the engine's page cache and its
// buttons reached nothing). Driven with XTest.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/on_screen.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

namespace {

using vektest::Rgb;
using vektest::ScreenWindow;
using vektest::XScreen;

// The web view's browser window: the largest viewable window of the page engine.
std::optional<ScreenWindow> WvBrowser(const XScreen& screen) { return screen.LargestOfClass("firefox"); }

// The back page's face: its dark blue background (#102030).
bool WvBackPageFace(const Rgb& p) { return std::abs(p.r - 0x10) < 12 && std::abs(p.g - 0x20) < 12 && std::abs(p.b - 0x30) < 12; }

// The city's sky (#35B1FF).
bool WvSky(const Rgb& p) { return std::abs(p.r - 0x35) < 12 && std::abs(p.g - 0xB1) < 12 && std::abs(p.b - 0xFF) < 12; }

// How many of the pixels are of a kind.
template <typename Kind>
std::size_t WvShare(const std::vector<Rgb>& pixels, Kind kind) {
  std::size_t of = 0;
  for (const Rgb& p : pixels) of += kind(p);
  return of;
}

// Whether most of the pixels are of a kind.
template <typename Kind>
bool WvMostly(const std::vector<Rgb>& pixels, Kind kind) {
  return !pixels.empty() && WvShare(pixels, kind) * 2 > pixels.size();
}

// The middle of the back page's first button: the first wide run of light pixels on its dark face,
// below the browser's own bars.
std::optional<std::pair<int, int>> WvFirstButton(const XScreen& screen, const ScreenWindow& browser) {
  const std::vector<Rgb> pixels = screen.Pixels(browser);
  for (int y = 100; y < browser.height; ++y)
    for (int x = 0, run = 0; x < browser.width; ++x) {
      const Rgb& p = pixels[static_cast<std::size_t>(y) * browser.width + x];
      run = p.r > 200 && p.g > 200 && p.b > 200 ? run + 1 : 0;
      if (run < 60) continue;
      int right = x;
      while (right + 1 < browser.width && pixels[static_cast<std::size_t>(y) * browser.width + right + 1].r > 200) ++right;
      return std::make_pair(browser.x + (x - run + 1 + right) / 2, browser.y + y + 20);
    }
  return std::nullopt;
}

// Help > Help in the web view over the main window; with `andBack`, its back page then returns to
// the city.
void HelpInTheWebView(bool andBack) {
  if (!vektest::ProgramsBuilt({"program/vek", "program/vekwebview", "program/liblumoRemoteControl.so",
                               "renderer_host/vekc", "tests/service/vek-test-service",
                               "tools/sample-account/vek-sample-account"}))
    GTEST_SKIP() << "the browser, its web view and the service are not built here";
  if (vektest::RunUnderXvfb(480)) return;
  vektest::TempDir dir;
  XScreen screen;
  ASSERT_TRUE(screen.Open());
  const pid_t runner = vektest::LaunchSample(dir);
  ASSERT_NE(runner, 0);
  const auto log = [&dir] { return vektest::ReadFile(dir / "run.log"); };
  // A page on its wall and the city entered: the first page may reach its wall while the loading
  // screen still covers the city, longest in the slower sanitizer build.
  ASSERT_TRUE(vektest::WaitUntil(
      [&] {
        const std::string text = log();
        return text.find("first page bitmap") != std::string::npos && text.find("entered at monotonic") != std::string::npos;
      },
      std::chrono::seconds(240), std::chrono::milliseconds(500)))
      << log();
  std::optional<ScreenWindow> main;
  ASSERT_TRUE(vektest::WaitUntil([&] { return (main = screen.Named(" Vek ")).has_value(); }, std::chrono::seconds(30)));
  // The web view started with the browser, its window hidden.
  EXPECT_FALSE(WvBrowser(screen).has_value());
  // The city as it stands: the wall above its pages, below the toolbar (the pages may still come
  // in, and the one under the pointer is framed), the pointer away from them, its sky showing
  // (before, a slow build could keep the loading screen here and find the city after the return).
  const int viewTop = 150, viewHeight = 170;
  const auto pointerAway = [&] { screen.MoveTo(main->x + main->width + 100, main->y + main->height + 100); };
  pointerAway();
  std::vector<Rgb> city;
  ASSERT_TRUE(vektest::WaitUntil(
      [&] {
        city = screen.Pixels(main->x, main->y + viewTop, main->width, viewHeight);
        return WvShare(city, WvSky) * 10 > city.size();
      },
      std::chrono::seconds(60)))
      << "no sky over the city\n" << log();

  // Help > Help, the first of the menu's six items. A busy machine may open the menu after the
  // click on its item has gone: the pair is tried again while the main window stays.
  std::optional<ScreenWindow> browser;
  for (int attempt = 0; attempt < 3 && !browser; ++attempt) {
    screen.Click(main->x + 328, main->y + 44);
    std::optional<ScreenWindow> menu;
    (void)screen.WaitFor(
        [&](const std::vector<ScreenWindow>& windows) {
          for (const ScreenWindow& w : windows)
            if (w.name.empty() && w.width < 400 && w.height > 100) menu = w;
          return menu.has_value();
        },
        std::chrono::seconds(20));
    if (menu) screen.Click(menu->x + 30, menu->y + 12);
    (void)vektest::WaitUntil([&] { return (browser = WvBrowser(screen)).has_value(); }, std::chrono::seconds(60),
                             std::chrono::milliseconds(250));
    if (!browser && screen.Named(" Vek ")) screen.Key(XK_Escape);
  }
  ASSERT_TRUE(browser.has_value()) << "no web view window after Help > Help\n" << log();
  // It lies over the main window, which hides behind it.
  EXPECT_TRUE(vektest::WaitUntil([&] { return !screen.Named(" Vek ").has_value(); }, std::chrono::seconds(30)));
  EXPECT_LT(std::abs(browser->x - main->x), 64);
  EXPECT_LT(std::abs(browser->y - main->y), 64);
  // The web view has the keyboard.
  EXPECT_TRUE(vektest::WaitUntil([&] { return screen.Focus() == browser->id; }, std::chrono::seconds(30)));
  if (!andBack) {
    vektest::StopLaunchedSample(runner);
    return;
  }

  // The help page, which the sample cannot serve: the engine's error page. Going back from it
  // shows the back page.
  std::string titles;
  const auto title = [&] {
    browser = WvBrowser(screen);
    std::string t = browser ? browser->name : std::string();
    if (titles.size() < t.size() || titles.compare(titles.size() - t.size(), t.size(), t) != 0) titles += " | " + t;
    return t;
  };
  ASSERT_TRUE(vektest::WaitUntil([&] { return title().find("Problem loading page") != std::string::npos; },
                                 std::chrono::seconds(60)))
      << "the help page did not show: " << title() << "\n"
      << log();
  const auto page = [&] {
    browser = WvBrowser(screen);
    return browser ? screen.Pixels(browser->x, browser->y + browser->height / 2, browser->width, browser->height / 4)
                   : std::vector<Rgb>{};
  };
  const auto backPage = [&] { return title().find("Back to Vek") != std::string::npos && WvMostly(page(), WvBackPageFace); };
  // The engine's Back button, at the left end of its address bar; a click the engine takes before
  // its page is ready is made again while the help page stays. (Without a window manager the
  // engine takes the keyboard's focus but not always its keys, so its Alt+Left is not used.)
  ASSERT_TRUE(vektest::WaitUntil(
      [&] {
        if (title().find("Problem loading page") != std::string::npos) {
          titles += " back";
          screen.Click(browser->x + 24, browser->y + 64);
        }
        return vektest::WaitUntil(backPage, std::chrono::seconds(5));
      },
      std::chrono::seconds(60)))
      << "the back page did not show: " << titles << "\n"
      << log();

  // Its first button returns to the city: the main window shows again where the web view lay,
  // with the city as it was.
  const std::optional<std::pair<int, int>> button = WvFirstButton(screen, *browser);
  ASSERT_TRUE(button.has_value()) << "no button on the back page";
  screen.Click(button->first, button->second);
  std::optional<ScreenWindow> back;
  ASSERT_TRUE(vektest::WaitUntil([&] { return (back = screen.Named(" Vek ")).has_value(); }, std::chrono::seconds(60)))
      << "the main window did not come back\n"
      << log();
  EXPECT_TRUE(vektest::WaitUntil([&] { return !WvBrowser(screen).has_value(); }, std::chrono::seconds(30)));
  EXPECT_EQ(back->x, main->x);
  EXPECT_EQ(back->y, main->y);
  pointerAway();
  long changed = 0;
  EXPECT_TRUE(vektest::WaitUntil(
      [&] {
        changed = vektest::ChangedPixels(city, screen.Pixels(back->x, back->y + viewTop, back->width, viewHeight));
        return changed * 10 < static_cast<long>(city.size());
      },
      std::chrono::seconds(60)))
      << changed << " of " << city.size() << " pixels of the city differ after the return";
  // The keyboard is the city's again: a walk forward changes the view.
  EXPECT_TRUE(vektest::WaitUntil(
      [&] {
        screen.Key(XK_Up, std::chrono::milliseconds(800));
        changed = vektest::ChangedPixels(city, screen.Pixels(back->x, back->y + viewTop, back->width, viewHeight));
        return changed * 4 > static_cast<long>(city.size());
      },
      std::chrono::seconds(60)))
      << "no walk after the return";
  vektest::StopLaunchedSample(runner);
}

TEST(WebViewOnScreen, HelpOpensItsPageInTheWebViewOverTheMainWindow) { HelpInTheWebView(false); }

TEST(WebViewOnScreen, ItsBackPageReturnsToTheCity) { HelpInTheWebView(true); }

}  // namespace
