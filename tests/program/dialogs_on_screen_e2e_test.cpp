// The browser's dialogs as a user meets them on the screen of an X server: `tools/run-sample` with
// the universe's address answering 404 ends in the "Connection problem" dialog; its "Proxy
// settings" opens the Preferences. The screen is driven with XTest and read back; the windows are
// found by their names.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/on_screen.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

namespace {

using vektest::Rgb;
using vektest::ScreenWindow;
using vektest::XScreen;

bool DlgProgramsBuilt() {
  return vektest::ProgramsBuilt({"program/vek", "tests/service/vek-test-service", "tools/sample-account/vek-sample-account"});
}

// `tools/run-sample` with dialogs on the screen (the suite's own environment would have `vek`
// answer them unseen) and, with `refuseUniverse`, the universe's address answering 404.
pid_t DlgStartSample(const vektest::TempDir& dir, bool refuseUniverse) {
  return vektest::LaunchSample(dir, "VEK_TEST=0",
                              refuseUniverse ? "--service-arg=--not-found --service-arg=/UniverseFES/server" : "");
}

// While a modal dialog is up, the main window takes no input: a click on its menu bar opens no
// menu (before, it did, and its commands started further dialogs that waited behind the first).
// The dialog is kept above its owner by the window manager's transient hint. The Preferences it
// opens draws its group boxes as frames (before, each was filled black), and closing it without
// a change asks for no restart (before, the restart notice came after every close).
TEST(DialogsOnScreen, AModalDialogOwnsTheInputAndThePreferencesCloseQuietly) {
  if (!DlgProgramsBuilt()) GTEST_SKIP() << "the browser and the service are not built here";
  if (vektest::RunUnderXvfb(240)) return;
  vektest::TempDir dir;
  XScreen screen;
  ASSERT_TRUE(screen.Open());
  const pid_t runner = DlgStartSample(dir, true);
  ASSERT_NE(runner, 0);
  const auto log = [&dir] { return vektest::ReadFile(dir / "run.log"); };

  ASSERT_TRUE(screen.WaitFor([](const auto& w) { return vektest::HasWindow(w, "Connection problem") && vektest::HasWindow(w, " Vek "); },
                         std::chrono::seconds(180)))
      << log();
  const ScreenWindow main = *screen.Named(" Vek ");
  const ScreenWindow problem = *screen.Named("Connection problem");
  EXPECT_EQ(screen.TransientFor(problem.id), main.id);

  // "File" on the menu bar, below the caption band; then the dialog's "Proxy settings", the
  // second of its three buttons along its bottom.
  screen.Click(main.x + 17, main.y + 44);
  screen.Click(problem.x + problem.width / 2, problem.y + problem.height - 28);
  std::size_t mostWindows = 0;
  std::string seen;
  const bool preferences = screen.WaitFor([](const auto& w) { return vektest::HasWindow(w, "Preferences"); }, std::chrono::seconds(60),
      [&](const auto& w) {
        if (vektest::HasWindow(w, "Preferences") || w.size() <= mostWindows) return;
        mostWindows = w.size();
        seen.clear();
        for (const ScreenWindow& window : w)
          seen += "\"" + window.name + "\" (" + window.wmClass + ") " + std::to_string(window.width) + "x" +
                  std::to_string(window.height) + "+" + std::to_string(window.x) + "+" + std::to_string(window.y) + "\n";
      });
  ASSERT_TRUE(preferences) << "no Preferences after \"Proxy settings\"\n" << log();
  EXPECT_LE(mostWindows, 2u) << "a menu opened over the disabled main window:\n" << seen;

  // The Preferences' face shows inside its group boxes: nearly all of the window is light.
  const ScreenWindow prefs = *screen.Named("Preferences");
  EXPECT_EQ(screen.TransientFor(prefs.id), main.id);
  std::vector<Rgb> pixels;
  long dark = 0;
  // A window not yet wholly painted is black where it is not: the look waits for the paint.
  EXPECT_TRUE(vektest::WaitUntil(
      [&] {
        pixels = screen.Pixels(prefs);
        dark = 0;
        for (const Rgb& p : pixels) dark += p.r < 40 && p.g < 40 && p.b < 40;
        return !pixels.empty() && dark < static_cast<long>(pixels.size()) / 20;
      },
      std::chrono::seconds(30)))
      << dark << " dark pixels of " << pixels.size() << " in the Preferences";

  // Escape closes it; nothing changed, so the next window is the retried connection's dialog,
  // never the restart notice.
  screen.Key(XK_Escape);
  bool notice = false;
  EXPECT_TRUE(screen.WaitFor([](const auto& w) { return !vektest::HasWindow(w, "Preferences") && vektest::HasWindow(w, "Connection problem"); },
      std::chrono::seconds(90), [&](const auto& w) { notice = notice || vektest::HasWindow(w, "Vek Message"); }))
      << log();
  EXPECT_FALSE(notice) << "the restart notice came with no change made";
  vektest::StopLaunchedSample(runner);
}

// The unnamed viewable windows: the open menus (the main window and the dialogs have names).
std::size_t DlgMenus(const std::vector<ScreenWindow>& windows) {
  std::size_t menus = 0;
  for (const ScreenWindow& w : windows) menus += w.name.empty() && w.width < 400;
  return menus;
}

// Rows of a window's area with dark (text) pixels in them.
int DlgTextRows(const std::vector<Rgb>& pixels, int width, int x0, int y0, int x1, int y1) {
  int rows = 0;
  for (int y = y0; y < y1; ++y) {
    bool dark = false;
    for (int x = x0; x < x1 && !dark; ++x) {
      const Rgb& p = pixels[static_cast<std::size_t>(y) * width + x];
      dark = p.r < 90 && p.g < 90 && p.b < 90;
    }
    rows += dark;
  }
  return rows;
}

// The browser in the sample city: a submenu that the pointer opened closes with one Escape (before,
// each small move of the pointer over its item stacked another copy of it); the toolbar's view
// tabs show their names (before, a white bar each); About shows the licence text shipped beside
// the program (before, "Error reading file"), and its "System Info" the machine description
// (before, a warning that a tool of another system cannot be found).
TEST(DialogsOnScreen, MenusToolbarAndAboutInTheSampleCity) {
  if (!DlgProgramsBuilt()) GTEST_SKIP() << "the browser and the service are not built here";
  if (vektest::RunUnderXvfb(240)) return;
  vektest::TempDir dir;
  XScreen screen;
  ASSERT_TRUE(screen.Open());
  const pid_t runner = DlgStartSample(dir, false);
  ASSERT_NE(runner, 0);
  const auto log = [&dir] { return vektest::ReadFile(dir / "run.log"); };
  ASSERT_TRUE(vektest::WaitUntil([&] { return log().find("entered at monotonic") != std::string::npos; },
                                 std::chrono::seconds(180), std::chrono::milliseconds(500)))
      << log();
  const ScreenWindow main = *screen.Named(" Vek ");

  // The "3D view" tab at the toolbar's right end, below the menu bar: no solid white bar.
  const ScreenWindow tab{0, "", "", main.x + 886 + 4, main.y + 51 + 4, 134 - 8, 31 - 8};
  const std::vector<Rgb> tabPixels = screen.Pixels(tab);
  ASSERT_FALSE(tabPixels.empty());
  int widestWhiteRun = 0;
  for (int y = 0; y < tab.height; ++y)
    for (int x = 0, run = 0; x < tab.width; ++x) {
      const Rgb& p = tabPixels[static_cast<std::size_t>(y) * tab.width + x];
      run = (p.r > 225 && p.g > 225 && p.b > 225) ? run + 1 : 0;
      widestWhiteRun = std::max(widestWhiteRun, run);
    }
  EXPECT_LT(widestWhiteRun, 20) << "a white bar on the 3D view tab";

  // "Options", then the pointer resting on "Movement speed" with small moves; one Escape closes
  // its submenu and leaves the Options menu.
  screen.Click(main.x + 280, main.y + 44);
  ASSERT_TRUE(screen.WaitFor([](const auto& w) { return DlgMenus(w) == 1; }, std::chrono::seconds(30)));
  screen.MoveTo(main.x + 320, main.y + 64);
  ASSERT_TRUE(screen.WaitFor([](const auto& w) { return DlgMenus(w) >= 2; }, std::chrono::seconds(30)));
  for (int dx = 2; dx < 8; dx += 2) screen.MoveTo(main.x + 320 + dx, main.y + 64);
  screen.Key(XK_Escape);
  EXPECT_TRUE(screen.WaitFor([](const auto& w) { return DlgMenus(w) == 1; }, std::chrono::seconds(30)))
      << DlgMenus(screen.Windows()) << " menus open after Escape";
  // The keyboard still reaches the menus: a second Escape closes the Options menu, a third
  // leaves the menu bar.
  screen.Key(XK_Escape);
  EXPECT_TRUE(screen.WaitFor([](const auto& w) { return DlgMenus(w) == 0; }, std::chrono::seconds(30)));
  screen.Key(XK_Escape);
  if (DlgMenus(screen.Windows()) != 0) {
    screen.Click(main.x + 280, main.y + 44);
    ASSERT_TRUE(screen.WaitFor([](const auto& w) { return DlgMenus(w) == 0; }, std::chrono::seconds(30)));
  }

  // Help > About: many lines of text in its text box.
  screen.Click(main.x + 328, main.y + 44);
  ASSERT_TRUE(screen.WaitFor([](const auto& w) { return DlgMenus(w) == 1; }, std::chrono::seconds(30)));
  const std::vector<ScreenWindow> open = screen.Windows();
  ScreenWindow helpMenu;
  for (const ScreenWindow& w : open)
    if (w.name.empty() && w.width < 400) helpMenu = w;
  // "About" is the last of its six items.
  screen.Click(helpMenu.x + 30, helpMenu.y + helpMenu.height - 12);
  std::optional<ScreenWindow> about;
  ASSERT_TRUE(screen.WaitFor([&](const auto& w) {
        for (const ScreenWindow& one : w)
          if (one.name.rfind("About Vek", 0) == 0) about = one;
        return about.has_value();
      },
      std::chrono::seconds(30)))
      << log();
  std::vector<Rgb> aboutPixels;
  int lines = 0;
  // The text box: below the copyright group, above the buttons (30 px of caption band first).
  EXPECT_TRUE(vektest::WaitUntil(
      [&] {
        aboutPixels = screen.Pixels(*about);
        if (aboutPixels.empty()) return false;
        lines = DlgTextRows(aboutPixels, about->width, 16, 30 + 86, about->width - 30, 30 + 220);
        return lines > 60;
      },
      std::chrono::seconds(20)))
      << lines << " rows of text in the About box";

  // "System Info", the right one of its two buttons.
  screen.Click(about->x + about->width - 45, about->y + about->height - 20);
  bool warning = false;
  ASSERT_TRUE(screen.WaitFor([](const auto& w) { return vektest::HasWindow(w, "Vek System Information"); },
                         std::chrono::seconds(30), [&](const auto& w) { warning = warning || vektest::HasWindow(w, "Vek Warning"); }));
  EXPECT_FALSE(warning) << "a warning instead of the machine description";

  // Enter closes it (its text box is read-only) and About shows again where it lay: its "OK"
  // button, where the closed window had none (before, its pixels stayed on the screen).
  screen.Key(XK_Return);
  ASSERT_TRUE(screen.WaitFor([](const auto& w) { return !vektest::HasWindow(w, "Vek System Information"); },
                         std::chrono::seconds(30)));
  const int okLeft = 146 * 6 / 4, okTop = 30 + 148 * 13 / 8;
  int okDark = 0;
  EXPECT_TRUE(vektest::WaitUntil(
      [&] {
        aboutPixels = screen.Pixels(*about);
        okDark = aboutPixels.empty() ? 0 : DlgTextRows(aboutPixels, about->width, okLeft + 4, okTop + 4, okLeft + 70, okTop + 18);
        return okDark > 4;
      },
      std::chrono::seconds(20)))
      << "About's OK button not shown again";
  vektest::StopLaunchedSample(runner);
}

// File > Save screenshot in the sample city asks where to save the picture and writes it there as
// the kind its name gives, here a PNG of the 3D view that python3 reads back.
TEST(DialogsOnScreen, SaveScreenshotWritesThePngTheUserNamed) {
  if (!DlgProgramsBuilt()) GTEST_SKIP() << "the browser and the service are not built here";
  if (vektest::RunUnderXvfb(240)) return;
  vektest::TempDir dir;
  XScreen screen;
  ASSERT_TRUE(screen.Open());
  const pid_t runner = DlgStartSample(dir, false);
  ASSERT_NE(runner, 0);
  const auto log = [&dir] { return vektest::ReadFile(dir / "run.log"); };
  ASSERT_TRUE(vektest::WaitUntil([&] { return log().find("entered at monotonic") != std::string::npos; },
                                 std::chrono::seconds(180), std::chrono::milliseconds(500)))
      << log();
  const ScreenWindow main = *screen.Named(" Vek ");

  // "File", then its "&Save screenshot" by its letter.
  screen.Click(main.x + 17, main.y + 44);
  ASSERT_TRUE(screen.WaitFor([](const auto& w) { return DlgMenus(w) == 1; }, std::chrono::seconds(30)));
  screen.Key(XK_s);
  std::optional<ScreenWindow> save;
  ASSERT_TRUE(screen.WaitFor([&](const auto&) { return (save = screen.Named("Save As")).has_value(); },
                             std::chrono::seconds(30)))
      << log();
  // The name box holds "*.jpg" at first: it is emptied and the path typed in its place.
  const std::filesystem::path picture = dir / "shot.png";
  screen.Key(XK_End);
  for (int i = 0; i < 8; ++i) screen.Key(XK_BackSpace);
  screen.Type(picture.string());
  screen.Key(XK_Return);
  ASSERT_TRUE(vektest::WaitUntil([&] { return std::filesystem::exists(picture) && !screen.Named("Save As"); },
                                 std::chrono::seconds(30)))
      << log();
  // Written whole: a PNG as wide as the main window's view, with more than one colour in it.
  const std::string check =
      "python3 -c \"import struct,sys,zlib\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "assert d[:8]==b'\\\\x89PNG\\\\r\\\\n\\\\x1a\\\\n'\n"
      "w,h,depth,kind=struct.unpack('>IIBB',d[16:26])\n"
      "i,raw=8,b''\n"
      "while i<len(d):\n"
      " n=struct.unpack('>I',d[i:i+4])[0];t=d[i+4:i+8]\n"
      " assert zlib.crc32(d[i+4:i+8+n])==struct.unpack('>I',d[i+8+n:i+12+n])[0]\n"
      " raw+=d[i+8:i+8+n] if t==b'IDAT' else b'';i+=12+n\n"
      "px=zlib.decompress(raw)\n"
      "print(w,h,len(set(px[1:w*3])))\" '" +
      picture.string() + "' > '" + (dir / "check.txt").string() + "' 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << vektest::ReadFile(dir / "check.txt");
  int width = 0, height = 0, values = 0;
  std::sscanf(vektest::ReadFile(dir / "check.txt").c_str(), "%d %d %d", &width, &height, &values);
  EXPECT_GT(width, main.width / 2);
  EXPECT_GT(height, 200);
  EXPECT_GT(values, 2) << "a picture of one colour";
  vektest::StopLaunchedSample(runner);
}

}  // namespace

