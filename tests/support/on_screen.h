// The running browser as a user meets it on an X server: `tools/run-sample` started and stopped,
// the top-level windows listed, pixels read back, pointer and keys sent with XTest. The X headers
// stay in the library, so the test files that use it need none of their macros.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

struct _XDisplay;

namespace vektest {

// Whether each of the build folder's `programs` is there.
bool ProgramsBuilt(std::initializer_list<const char*> programs);

// `tools/run-sample` on the build folder with `dir`/run-home as its home and `dir`/user as HOME,
// its output in `dir`/run.log; `environment` ("NAME=value ...") and `arguments` (shell words)
// are added. The runner's process id, 0 when it could not start.
pid_t LaunchSample(const TempDir& dir, const std::string& environment = {}, const std::string& arguments = {});

// Ends a runner with SIGTERM, as a user's interrupt would, and SIGKILL after `grace`. Its exit code
// as WaitForExitCode gives it (-1 when killed).
int StopLaunchedSample(pid_t runner, std::chrono::seconds grace = std::chrono::seconds(60));

struct ScreenWindow {
  unsigned long id = 0;
  std::string name;
  std::string wmClass;  // "name/class", lower case
  int x = 0, y = 0, width = 0, height = 0;
};

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// One connection to the X server of DISPLAY; its errors (windows that go while listed) ignored.
class XScreen {
public:
  XScreen();
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;
  bool Open() const { return m_display != nullptr; }
  _XDisplay* Display() const { return m_display; }

  // The viewable top-level windows, bottom to top.
  std::vector<ScreenWindow> Windows() const;
  std::optional<ScreenWindow> Named(const std::string& name) const;
  // The largest viewable window whose class has `wmClass` in it, larger than `minimum` each way.
  std::optional<ScreenWindow> LargestOfClass(const std::string& wmClass, int minimum = 200) const;
  // Polls the windows until `done` holds of them, calling `seen` with each look; false at the limit.
  bool WaitFor(const std::function<bool(const std::vector<ScreenWindow>&)>& done, std::chrono::seconds limit,
               const std::function<void(const std::vector<ScreenWindow>&)>& seen = {}) const;
  unsigned long TransientFor(unsigned long window) const;
  // The window that has the keyboard, 0 for none or the pointer's.
  unsigned long Focus() const;

  // The screen's pixels of a rectangle, row by row; empty when it cannot be read.
  std::vector<Rgb> Pixels(int x, int y, int width, int height) const;
  std::vector<Rgb> Pixels(const ScreenWindow& w) const { return Pixels(w.x, w.y, w.width, w.height); }

  // Each input is flushed and handled by the server before the call returns.
  void MoveTo(int x, int y) const;
  void Click(int x, int y, int button = 1) const;
  // A key by its keysym (X11/keysym.h), pressed for `held` with `modifier` down, if any.
  void Key(unsigned long keysym, std::chrono::milliseconds held = std::chrono::milliseconds(50),
           unsigned long modifier = 0) const;
  // Types letters, digits and "/._-" as keys (Shift for capitals and "_").
  void Type(const std::string& text) const;

private:
  _XDisplay* m_display = nullptr;
};

bool HasWindow(const std::vector<ScreenWindow>& windows, const std::string& name);

// Clicks a menu bar's title at (x, y) until its menu shows (a busy program may take the first click
// as the end of an earlier one); the menu's window, or none within a minute.
std::optional<ScreenWindow> OpenMenu(const XScreen& screen, int x, int y);
// Help > About on the main window `main`: the box shows, Escape closes it; false when either does not.
bool OpenAndCloseAbout(const XScreen& screen, const ScreenWindow& main);

// The web view's browser window: the largest viewable window of the page engine.
std::optional<ScreenWindow> WebViewWindow(const XScreen& screen);
// Help > Help on the main window `main` until the web view's window shows (tried three times: a
// busy program may open the menu after the click on its item has gone); that window, or none.
std::optional<ScreenWindow> OpenHelpInWebView(const XScreen& screen, const ScreenWindow& main);
// From the help page the sample cannot serve (the engine's error page): the engine's Back button to
// the back page, whose first button returns to the city. The main window as it shows again, or none
// with `why` saying which step did not come (the titles seen on the way).
std::optional<ScreenWindow> ReturnFromWebView(const XScreen& screen, std::string* why);

// How many pixels differ between two readings of one rectangle by more than `tolerance` in a channel.
long ChangedPixels(const std::vector<Rgb>& before, const std::vector<Rgb>& after, int tolerance = 24);

}  // namespace vektest
