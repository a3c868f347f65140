// The browser's dialogs as a user meets them on the screen of an X server: `tools/run-sample` with
// the universe's address answering 404 ends in the "Connection problem" dialog; its "Proxy
// settings" opens the Preferences. The screen is driven with XTest and read with XGetImage; the
// windows are found by their names with XQueryTree.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

using DlgClock = std::chrono::steady_clock;

bool DlgProgramsBuilt() {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "tests/service/vek-test-service", "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), X_OK) != 0) return false;
  return true;
}

// `tools/run-sample` with dialogs on the screen (the suite's own environment would have `vek`
// answer them unseen) and, with `refuseUniverse`, the universe's address answering 404.
pid_t DlgStartSample(const vektest::TempDir& dir, bool refuseUniverse) {
  std::filesystem::create_directories(dir / "user");
  const std::string command =
      "VEK_TEST=0 HOME='" + (dir / "user").string() + "' exec python3 '" +
      (vektest::SourceDir() / "tools" / "run-sample").string() + "' --build '" + vektest::BinaryDir().string() +
      "' --home '" + (dir / "run-home").string() + "'" +
      (refuseUniverse ? " --service-arg=--not-found --service-arg=/UniverseFES/server" : "") + " > '" +
      (dir / "run.log").string() + "' 2>&1";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t runner = 0;
  return posix_spawnp(&runner, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 ? runner : 0;
}

void DlgStop(pid_t runner) {
  ::kill(runner, SIGTERM);
  for (auto end = DlgClock::now() + std::chrono::seconds(30); DlgClock::now() < end;) {
    if (::waitpid(runner, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ::kill(runner, SIGKILL);
  (void)::waitpid(runner, nullptr, 0);
}

// Windows come and go while they are listed.
int DlgIgnoreErrors(Display*, XErrorEvent*) { return 0; }

struct DlgWindow {
  Window id = 0;
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
};

// The viewable top-level windows, named or not, bottom to top.
std::vector<DlgWindow> DlgWindows(Display* display) {
  std::vector<DlgWindow> found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    DlgWindow w{children[i], "", attributes.x, attributes.y, attributes.width, attributes.height};
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) && title) {
      w.name = title;
      XFree(title);
    }
    found.push_back(w);
  }
  if (children) XFree(children);
  return found;
}

std::optional<DlgWindow> DlgNamed(Display* display, const std::string& name) {
  for (const DlgWindow& w : DlgWindows(display))
    if (w.name == name) return w;
  return std::nullopt;
}

// Polls the windows until `done` holds of them, calling `seen` with each look; false at the limit.
bool DlgWaitFor(Display* display, const std::function<bool(const std::vector<DlgWindow>&)>& done,
                std::chrono::seconds limit, const std::function<void(const std::vector<DlgWindow>&)>& seen = {}) {
  for (auto end = DlgClock::now() + limit; DlgClock::now() < end;) {
    const std::vector<DlgWindow> windows = DlgWindows(display);
    if (seen) seen(windows);
    if (done(windows)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool DlgHas(const std::vector<DlgWindow>& windows, const std::string& name) {
  for (const DlgWindow& w : windows)
    if (w.name == name) return true;
  return false;
}

struct DlgRgb {
  int r = 0, g = 0, b = 0;
};

std::vector<DlgRgb> DlgPixels(Display* display, const DlgWindow& w) {
  std::vector<DlgRgb> out;
  XImage* image = XGetImage(display, DefaultRootWindow(display), w.x, w.y, static_cast<unsigned>(w.width),
                            static_cast<unsigned>(w.height), AllPlanes, ZPixmap);
  if (!image) return out;
  out.reserve(static_cast<std::size_t>(w.width) * w.height);
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      out.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)});
    }
  XDestroyImage(image);
  return out;
}

void DlgClick(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XTestFakeButtonEvent(display, 1, 1, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(display, 1, 0, 0);
  XFlush(display);
}

void DlgKey(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, 1, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  XTestFakeKeyEvent(display, code, 0, 0);
  XFlush(display);
}

Window DlgTransientFor(Display* display, Window w) {
  Window owner = 0;
  return XGetTransientForHint(display, w, &owner) ? owner : 0;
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
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(DlgIgnoreErrors);
  const pid_t runner = DlgStartSample(dir, true);
  ASSERT_NE(runner, 0);
  const auto log = [&dir] { return vektest::ReadFile(dir / "run.log"); };

  ASSERT_TRUE(DlgWaitFor(display, [](const auto& w) { return DlgHas(w, "Connection problem") && DlgHas(w, " Vek "); },
                         std::chrono::seconds(180)))
      << log();
  const DlgWindow main = *DlgNamed(display, " Vek ");
  const DlgWindow problem = *DlgNamed(display, "Connection problem");
  EXPECT_EQ(DlgTransientFor(display, problem.id), main.id);

  // "File" on the menu bar, below the caption band; then the dialog's "Proxy settings", the
  // second of its three buttons along its bottom.
  DlgClick(display, main.x + 17, main.y + 44);
  DlgClick(display, problem.x + problem.width / 2, problem.y + problem.height - 28);
  std::size_t mostWindows = 0;
  const bool preferences = DlgWaitFor(
      display, [](const auto& w) { return DlgHas(w, "Preferences"); }, std::chrono::seconds(60),
      [&](const auto& w) {
        if (!DlgHas(w, "Preferences")) mostWindows = std::max(mostWindows, w.size());
      });
  ASSERT_TRUE(preferences) << "no Preferences after \"Proxy settings\"\n" << log();
  EXPECT_LE(mostWindows, 2u) << "a menu opened over the disabled main window";

  // The Preferences' face shows inside its group boxes: nearly all of the window is light.
  const DlgWindow prefs = *DlgNamed(display, "Preferences");
  EXPECT_EQ(DlgTransientFor(display, prefs.id), main.id);
  std::vector<DlgRgb> pixels;
  long dark = 0;
  ASSERT_TRUE(vektest::WaitUntil(
      [&] {
        pixels = DlgPixels(display, prefs);
        dark = 0;
        for (const DlgRgb& p : pixels) dark += p.r < 40 && p.g < 40 && p.b < 40;
        // Drawn at all: the caption band is dark blue, the face light grey.
        return !pixels.empty() && pixels[pixels.size() / 2].r > 100;
      },
      std::chrono::seconds(30)));
  EXPECT_LT(dark, static_cast<long>(pixels.size()) / 20) << "dark pixels in the Preferences";

  // Escape closes it; nothing changed, so the next window is the retried connection's dialog,
  // never the restart notice.
  DlgKey(display, XK_Escape);
  bool notice = false;
  EXPECT_TRUE(DlgWaitFor(
      display, [](const auto& w) { return !DlgHas(w, "Preferences") && DlgHas(w, "Connection problem"); },
      std::chrono::seconds(90), [&](const auto& w) { notice = notice || DlgHas(w, "Vek Message"); }))
      << log();
  EXPECT_FALSE(notice) << "the restart notice came with no change made";
  XCloseDisplay(display);
  DlgStop(runner);
}

// The unnamed viewable windows: the open menus (the main window and the dialogs have names).
std::size_t DlgMenus(const std::vector<DlgWindow>& windows) {
  std::size_t menus = 0;
  for (const DlgWindow& w : windows) menus += w.name.empty() && w.width < 400;
  return menus;
}

// Rows of a window's area with dark (text) pixels in them.
int DlgTextRows(const std::vector<DlgRgb>& pixels, int width, int x0, int y0, int x1, int y1) {
  int rows = 0;
  for (int y = y0; y < y1; ++y) {
    bool dark = false;
    for (int x = x0; x < x1 && !dark; ++x) {
      const DlgRgb& p = pixels[static_cast<std::size_t>(y) * width + x];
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
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(DlgIgnoreErrors);
  const pid_t runner = DlgStartSample(dir, false);
  ASSERT_NE(runner, 0);
  const auto log = [&dir] { return vektest::ReadFile(dir / "run.log"); };
  ASSERT_TRUE(vektest::WaitUntil([&] { return log().find("entered at monotonic") != std::string::npos; },
                                 std::chrono::seconds(180), std::chrono::milliseconds(500)))
      << log();
  const DlgWindow main = *DlgNamed(display, " Vek ");

  // The "3D view" tab at the toolbar's right end, below the menu bar: no solid white bar.
  const DlgWindow tab{0, "", main.x + 886 + 4, main.y + 51 + 4, 134 - 8, 31 - 8};
  const std::vector<DlgRgb> tabPixels = DlgPixels(display, tab);
  ASSERT_FALSE(tabPixels.empty());
  int widestWhiteRun = 0;
  for (int y = 0; y < tab.height; ++y)
    for (int x = 0, run = 0; x < tab.width; ++x) {
      const DlgRgb& p = tabPixels[static_cast<std::size_t>(y) * tab.width + x];
      run = (p.r > 225 && p.g > 225 && p.b > 225) ? run + 1 : 0;
      widestWhiteRun = std::max(widestWhiteRun, run);
    }
  EXPECT_LT(widestWhiteRun, 20) << "a white bar on the 3D view tab";

  // "Options", then the pointer resting on "Movement speed" with small moves; one Escape closes
  // its submenu and leaves the Options menu.
  DlgClick(display, main.x + 280, main.y + 44);
  ASSERT_TRUE(DlgWaitFor(display, [](const auto& w) { return DlgMenus(w) == 1; }, std::chrono::seconds(30)));
  for (int dx = 0; dx < 8; dx += 2) {
    XTestFakeMotionEvent(display, -1, main.x + 320 + dx, main.y + 64, 0);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(DlgWaitFor(display, [](const auto& w) { return DlgMenus(w) >= 2; }, std::chrono::seconds(30)));
  DlgKey(display, XK_Escape);
  EXPECT_TRUE(DlgWaitFor(display, [](const auto& w) { return DlgMenus(w) == 1; }, std::chrono::seconds(30)))
      << DlgMenus(DlgWindows(display)) << " menus open after Escape";
  // The keyboard still reaches the menus: a second Escape closes the Options menu, a third
  // leaves the menu bar.
  DlgKey(display, XK_Escape);
  EXPECT_TRUE(DlgWaitFor(display, [](const auto& w) { return DlgMenus(w) == 0; }, std::chrono::seconds(30)));
  DlgKey(display, XK_Escape);
  if (DlgMenus(DlgWindows(display)) != 0) {
    DlgClick(display, main.x + 280, main.y + 44);
    ASSERT_TRUE(DlgWaitFor(display, [](const auto& w) { return DlgMenus(w) == 0; }, std::chrono::seconds(30)));
  }

  // Help > About: many lines of text in its text box.
  DlgClick(display, main.x + 328, main.y + 44);
  ASSERT_TRUE(DlgWaitFor(display, [](const auto& w) { return DlgMenus(w) == 1; }, std::chrono::seconds(30)));
  const std::vector<DlgWindow> open = DlgWindows(display);
  DlgWindow helpMenu;
  for (const DlgWindow& w : open)
    if (w.name.empty() && w.width < 400) helpMenu = w;
  // "About" is the last of its six items.
  DlgClick(display, helpMenu.x + 30, helpMenu.y + helpMenu.height - 12);
  std::optional<DlgWindow> about;
  ASSERT_TRUE(DlgWaitFor(
      display,
      [&](const auto& w) {
        for (const DlgWindow& one : w)
          if (one.name.rfind("About Vek", 0) == 0) about = one;
        return about.has_value();
      },
      std::chrono::seconds(30)))
      << log();
  std::vector<DlgRgb> aboutPixels;
  int lines = 0;
  // The text box: below the copyright group, above the buttons (30 px of caption band first).
  EXPECT_TRUE(vektest::WaitUntil(
      [&] {
        aboutPixels = DlgPixels(display, *about);
        if (aboutPixels.empty()) return false;
        lines = DlgTextRows(aboutPixels, about->width, 16, 30 + 86, about->width - 30, 30 + 220);
        return lines > 60;
      },
      std::chrono::seconds(20)))
      << lines << " rows of text in the About box";

  // "System Info", the right one of its two buttons.
  DlgClick(display, about->x + about->width - 45, about->y + about->height - 20);
  bool warning = false;
  ASSERT_TRUE(DlgWaitFor(display, [](const auto& w) { return DlgHas(w, "Vek System Information"); },
                         std::chrono::seconds(30), [&](const auto& w) { warning = warning || DlgHas(w, "Vek Warning"); }));
  EXPECT_FALSE(warning) << "a warning instead of the machine description";

  // Enter closes it (its text box is read-only) and About shows again where it lay: its "OK"
  // button, where the closed window had none (before, its pixels stayed on the screen).
  DlgKey(display, XK_Return);
  ASSERT_TRUE(DlgWaitFor(display, [](const auto& w) { return !DlgHas(w, "Vek System Information"); },
                         std::chrono::seconds(30)));
  const int okLeft = 146 * 6 / 4, okTop = 30 + 148 * 13 / 8;
  int okDark = 0;
  EXPECT_TRUE(vektest::WaitUntil(
      [&] {
        aboutPixels = DlgPixels(display, *about);
        okDark = aboutPixels.empty() ? 0 : DlgTextRows(aboutPixels, about->width, okLeft + 4, okTop + 4, okLeft + 70, okTop + 18);
        return okDark > 4;
      },
      std::chrono::seconds(20)))
      << "About's OK button not shown again";
  XCloseDisplay(display);
  DlgStop(runner);
}

}  // namespace

#include "tests/support/x11_macros_end.h"
