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

// The city's sky (#35B1FF).
bool WvSky(const Rgb& p) { return std::abs(p.r - 0x35) < 12 && std::abs(p.g - 0xB1) < 12 && std::abs(p.b - 0xFF) < 12; }

// How many of the pixels are of a kind.
template <typename Kind>
std::size_t WvShare(const std::vector<Rgb>& pixels, Kind kind) {
  std::size_t of = 0;
  for (const Rgb& p : pixels) of += kind(p);
  return of;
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
  EXPECT_FALSE(vektest::WebViewWindow(screen).has_value());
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

  // Help > Help, the first of the menu's six items.
  std::optional<ScreenWindow> browser = vektest::OpenHelpInWebView(screen, *main);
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
  // shows the back page, whose first button returns to the city: the main window shows again where
  // the web view lay, with the city as it was.
  std::string why;
  const std::optional<ScreenWindow> back = vektest::ReturnFromWebView(screen, &why);
  ASSERT_TRUE(back.has_value()) << why << "\n" << log();
  EXPECT_TRUE(vektest::WaitUntil([&] { return !vektest::WebViewWindow(screen).has_value(); }, std::chrono::seconds(30)));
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
