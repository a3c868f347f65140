/*
 * Drives the sample from outside, through a shell and an X server, and reports what shows on the
 * screen. Window lists, pixel readings and fake input share the one connection an XScreen holds,
 * and without a connection its readings come back empty and its input does nothing. The menu and
 * web view helpers repeat one cycle: list the windows, work out a click from a window's position,
 * send it, then poll until the expected window or title appears. Positions are root coordinates
 * throughout, so a listed window's x and y can be added straight to a click offset.
 */
#include "tests/support/on_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

extern char** environ;

namespace vektest {

namespace {

// Xlib's default handler ends the process on a protocol error. With this one, a window destroyed
// between being listed and being queried only makes that query return zero.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Single quotes keep spaces and dollar signs literal in the shell command; the path itself must
// not contain a single quote.
std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// Checks that each file can be read, not that it can be executed; an empty list gives true.
bool ProgramsBuilt(std::initializer_list<const char*> programs) {
  for (const char* program : programs)
    if (::access((BinaryDir() / program).c_str(), R_OK) != 0) return false;
  return true;
}

pid_t LaunchSample(const TempDir& dir, const std::string& environment, const std::string& arguments) {
  std::filesystem::create_directories(dir / "user");
  // `exec` replaces the shell with python3, so the process id returned is the runner's own and a
  // signal sent to it is not left with a shell in between. `environment` and `arguments` go in
  // unquoted so that the shell splits them into words. HOME is assigned after `environment` and
  // therefore wins over a HOME given there.
  const std::string command = environment + " HOME=" + Quoted(dir / "user") + " exec python3 " +
                              Quoted(SourceDir() / "tools" / "run-sample") + " --build " + Quoted(BinaryDir()) +
                              " --home " + Quoted(dir / "run-home") + " " + arguments + " > " +
                              Quoted(dir / "run.log") + " 2>&1";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t runner = 0;
  // posix_spawnp returns an error number, 0 for success. Only a failure to start the shell gives 0
  // here; a python3 that fails afterwards shows in the exit code and in run.log.
  return posix_spawnp(&runner, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 ? runner : 0;
}

// `runner` must be a real process id, not the 0 of a failed launch: kill with 0 signals the
// caller's whole process group.
int StopLaunchedSample(pid_t runner, std::chrono::seconds grace) {
  ::kill(runner, SIGTERM);
  return WaitForExitCode(runner, grace);
}

XScreen::XScreen() {
  m_display = XOpenDisplay(nullptr);
  // The handler belongs to the process, not to this connection, and stays in place after the
  // object is gone.
  XSetErrorHandler(IgnoreErrors);
}

XScreen::~XScreen() {
  if (m_display) XCloseDisplay(m_display);
}

std::vector<ScreenWindow> XScreen::Windows() const {
  std::vector<ScreenWindow> found;
  if (!m_display) return found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // The server lists the root's children in stacking order, lowest first; the searches below
  // depend on that order when several windows match.
  if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // Skips windows that have vanished since the listing as well as unmapped ones.
    if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    ScreenWindow w{children[i], "", "", attributes.x, attributes.y, attributes.width, attributes.height};
    // As set, in any encoding: a page engine's titles are UTF-8, which XFetchName refuses.
    XTextProperty title{};
    // A window without a title keeps an empty name, which is how the menu searches recognise a
    // menu.
    if (XGetWMName(m_display, children[i], &title) && title.value) {
      w.name.assign(reinterpret_cast<const char*>(title.value), title.nitems);
      XFree(title.value);
    }
    XClassHint hint{};
    if (XGetClassHint(m_display, children[i], &hint)) {
      // Either half of the hint may be null. "Main" and "App" become "main/app" after the lowering
      // below; without a hint the class stays empty.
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

std::optional<ScreenWindow> XScreen::Named(const std::string& name) const {
  for (const ScreenWindow& w : Windows())
    if (w.name == name) return w;
  return std::nullopt;
}

// Both bounds are strict, so a window 200 wide fails a minimum of 200. Equal areas keep the lower
// window, and `wmClass` must be given in lower case because the listed classes are.
std::optional<ScreenWindow> XScreen::LargestOfClass(const std::string& wmClass, int minimum) const {
  std::optional<ScreenWindow> best;
  for (const ScreenWindow& w : Windows())
    if (w.wmClass.find(wmClass) != std::string::npos && w.width > minimum && w.height > minimum &&
        (!best || w.width * w.height > best->width * best->height))
      best = w;
  return best;
}

bool XScreen::WaitFor(const std::function<bool(const std::vector<ScreenWindow>&)>& done, std::chrono::seconds limit,
                      const std::function<void(const std::vector<ScreenWindow>&)>& seen) const {
  // The time is checked before each look, so a limit of zero returns false without calling `done`.
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    const std::vector<ScreenWindow> windows = Windows();
    if (seen) seen(windows);
    if (done(windows)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

unsigned long XScreen::TransientFor(unsigned long window) const {
  Window owner = 0;
  return m_display && XGetTransientForHint(m_display, window, &owner) ? owner : 0;
}

unsigned long XScreen::Focus() const {
  Window focus = 0;
  int revert = 0;
  if (!m_display) return 0;
  XGetInputFocus(m_display, &focus, &revert);
  // PointerRoot is a special value meaning that focus follows the pointer, not a window id.
  return focus == PointerRoot ? 0 : focus;
}

std::vector<Rgb> XScreen::Pixels(int x, int y, int width, int height) const {
  std::vector<Rgb> out;
  if (!m_display || width <= 0 || height <= 0) return out;
  // Reading from the root takes what is on the screen there, overlapping windows included. A
  // rectangle reaching off the screen is refused by the server and ends as an empty result.
  XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return out;
  out.reserve(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      // Expects red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x102030 gives 16, 32,
      // 48.
      const unsigned long p = XGetPixel(image, column, row);
      out.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)});
    }
  XDestroyImage(image);
  return out;
}

void XScreen::MoveTo(int x, int y) const {
  if (!m_display) return;
  XTestFakeMotionEvent(m_display, -1, x, y, 0);
  // XSync waits for the server to process the event, not for the program under the pointer to
  // react to it.
  XSync(m_display, False);
}

void XScreen::Click(int x, int y, int button) const {
  if (!m_display) return;
  MoveTo(x, y);
  XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), True, 0);
  XSync(m_display, False);
  XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), False, 0);
  XSync(m_display, False);
}

void XScreen::Key(unsigned long keysym, std::chrono::milliseconds held, unsigned long modifier) const {
  if (!m_display) return;
  const KeyCode code = XKeysymToKeycode(m_display, keysym);
  // A modifier the keyboard map lacks yields code 0 and is not pressed.
  const KeyCode with = modifier ? XKeysymToKeycode(m_display, modifier) : 0;
  // The modifier goes down before the key and comes up after it, so the key is modified at both
  // its press and its release.
  if (with) XTestFakeKeyEvent(m_display, with, True, 0);
  XTestFakeKeyEvent(m_display, code, True, 0);
  XSync(m_display, False);
  // How long a key is held is what it does (a walk's length), not a wait for the program.
  std::this_thread::sleep_for(held);
  XTestFakeKeyEvent(m_display, code, False, 0);
  if (with) XTestFakeKeyEvent(m_display, with, False, 0);
  XSync(m_display, False);
}

void XScreen::Type(const std::string& text) const {
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Letters and digits have keysyms equal to their ASCII codes, so 'A' is sent as Shift with
    // 'a'. Characters matched by no branch are skipped silently.
    if (std::isupper(u)) Key(static_cast<unsigned long>(std::tolower(u)), std::chrono::milliseconds(10), XK_Shift_L);
    else if (std::isalnum(u)) Key(u, std::chrono::milliseconds(10));
    else if (c == '/') Key(XK_slash, std::chrono::milliseconds(10));
    else if (c == '.') Key(XK_period, std::chrono::milliseconds(10));
    else if (c == '-') Key(XK_minus, std::chrono::milliseconds(10));
    else if (c == '_') Key(XK_minus, std::chrono::milliseconds(10), XK_Shift_L);
  }
}

bool HasWindow(const std::vector<ScreenWindow>& windows, const std::string& name) {
  return std::any_of(windows.begin(), windows.end(), [&](const ScreenWindow& w) { return w.name == name; });
}

namespace {

// A menu is the one untitled, narrow window that is taller than a tooltip.
std::optional<ScreenWindow> ShownMenu(const XScreen& screen) {
  for (const ScreenWindow& w : screen.Windows())
    if (w.name.empty() && w.width < 400 && w.height > 40) return w;
  return std::nullopt;
}

bool AboutShown(const std::vector<ScreenWindow>& windows) {
  // A prefix test, so whatever follows in the title may vary.
  return std::any_of(windows.begin(), windows.end(),
                     [](const ScreenWindow& w) { return w.name.rfind("About Vek", 0) == 0; });
}

}  // namespace

std::optional<ScreenWindow> OpenMenu(const XScreen& screen, int x, int y) {
  std::optional<ScreenWindow> menu;
  (void)WaitUntil(
      [&] {
        screen.Click(x, y);
        // Looks for up to ten seconds after a click before clicking again. Each look overwrites
        // `menu`, so after a failure it is empty and the outer result is not needed.
        return WaitUntil([&] { return (menu = ShownMenu(screen)).has_value(); }, std::chrono::seconds(10));
      },
      std::chrono::seconds(60));
  return menu;
}

bool OpenAndCloseAbout(const XScreen& screen, const ScreenWindow& main) {
  // Help is the menu bar's last title, About its last entry.
  const std::optional<ScreenWindow> menu = OpenMenu(screen, main.x + 328, main.y + 44);
  if (!menu) return false;
  // Counts up from the bottom edge to hit the last entry however long the menu is: at y 60 and
  // height 200 the click lands at 248.
  screen.Click(menu->x + 30, menu->y + menu->height - 12);
  // Escape must wait for the box, or it would go to whichever window has the focus before it.
  if (!screen.WaitFor(AboutShown, std::chrono::seconds(30))) return false;
  screen.Key(XK_Escape);
  return screen.WaitFor([](const std::vector<ScreenWindow>& w) { return !AboutShown(w); }, std::chrono::seconds(30));
}

std::optional<ScreenWindow> WebViewWindow(const XScreen& screen) { return screen.LargestOfClass("firefox"); }

std::optional<ScreenWindow> OpenHelpInWebView(const XScreen& screen, const ScreenWindow& main) {
  std::optional<ScreenWindow> browser;
  for (int attempt = 0; attempt < 3 && !browser; ++attempt) {
    // Help's first item.
    screen.Click(main.x + 328, main.y + 44);
    std::optional<ScreenWindow> menu;
    (void)screen.WaitFor(
        [&](const std::vector<ScreenWindow>& windows) {
          // There is no break, so the topmost matching window is taken, unlike in ShownMenu, which
          // takes the lowest.
          for (const ScreenWindow& w : windows)
            if (w.name.empty() && w.width < 400 && w.height > 100) menu = w;
          return menu.has_value();
        },
        std::chrono::seconds(20));
    if (menu) screen.Click(menu->x + 30, menu->y + 12);
    (void)WaitUntil([&] { return (browser = WebViewWindow(screen)).has_value(); }, std::chrono::seconds(60),
                    std::chrono::milliseconds(250));
    // With the main window still showing, Escape dismisses a menu left open so that the next
    // attempt starts from a closed one.
    if (!browser && screen.Named(" Vek ")) screen.Key(XK_Escape);
  }
  return browser;
}

namespace {

// The back page's face: its dark blue background (#102030).
bool BackPageFace(const Rgb& p) { return std::abs(p.r - 0x10) < 12 && std::abs(p.g - 0x20) < 12 && std::abs(p.b - 0x30) < 12; }

// The middle of the back page's first button: the first wide run of light pixels on its dark face,
// below the browser's own bars.
std::optional<std::pair<int, int>> FirstButton(const XScreen& screen, const ScreenWindow& browser) {
  const std::vector<Rgb> pixels = screen.Pixels(browser);
  // Pixels returns nothing when the window cannot be read in full; the indexing below needs the
  // complete rectangle.
  if (pixels.size() != static_cast<std::size_t>(browser.width) * browser.height) return std::nullopt;
  for (int y = 100; y < browser.height; ++y)
    for (int x = 0, run = 0; x < browser.width; ++x) {
      const Rgb& p = pixels[static_cast<std::size_t>(y) * browser.width + x];
      // Counts adjacent light pixels, and a darker one resets it. If light starts at column 300,
      // the run reaches 60 at x 359; with `right` extended to 499 the middle is (300 + 499) / 2 =
      // 399, plus the window's x. The row is the first light one found, so 20 is added to move
      // down from the button's edge.
      run = p.r > 200 && p.g > 200 && p.b > 200 ? run + 1 : 0;
      if (run < 60) continue;
      int right = x;
      while (right + 1 < browser.width && pixels[static_cast<std::size_t>(y) * browser.width + right + 1].r > 200) ++right;
      return std::make_pair(browser.x + (x - run + 1 + right) / 2, browser.y + y + 20);
    }
  return std::nullopt;
}

}  // namespace

std::optional<ScreenWindow> ReturnFromWebView(const XScreen& screen, std::string* why) {
  std::string titles, last;
  std::optional<ScreenWindow> browser;
  // Each call also refreshes `browser` and logs the title if it changed, so coordinates used right
  // after a call belong to the window just seen.
  const auto title = [&] {
    browser = WebViewWindow(screen);
    std::string t = browser ? browser->name : std::string("(no web view window)");
    if (t != last) titles += " | " + t;
    last = t;
    return t;
  };
  const auto fail = [&](const char* step) {
    if (why) {
      *why = std::string(step) + ": " + titles + "; windows:";
      for (const ScreenWindow& w : screen.Windows())
        *why += " '" + w.name + "' " + w.wmClass + " " + std::to_string(w.width) + "x" + std::to_string(w.height) + ";";
    }
    return std::nullopt;
  };
  if (!WaitUntil([&] { return title().find("Problem loading page") != std::string::npos; }, std::chrono::seconds(60)))
    return fail("the help page did not show");
  // The title alone can change before the page is painted, so a strip from mid-height, a quarter
  // of the window high, must also be more than half background. For 1000x800 that is over 100000
  // of 200000 pixels, each with red 5 to 27, green 21 to 43 and blue 37 to 59.
  const auto backPage = [&] {
    if (title().find("Back to Vek") == std::string::npos || !browser) return false;
    const std::vector<Rgb> page =
        screen.Pixels(browser->x, browser->y + browser->height / 2, browser->width, browser->height / 4);
    const auto face = static_cast<std::size_t>(std::count_if(page.begin(), page.end(), BackPageFace));
    return !page.empty() && face * 2 > page.size();
  };
  // The engine's Back button, at the left end of its address bar; a click the engine takes before
  // its page is ready is made again while the help page stays. (Without a window manager the
  // engine takes the keyboard's focus but not always its keys, so its Alt+Left is not used.)
  if (!WaitUntil(
          [&] {
            // Clicks only while the error page's title is still there, so a slow back page is
            // waited for and not clicked past.
            if (title().find("Problem loading page") != std::string::npos && browser) {
              titles += " back";
              screen.Click(browser->x + 24, browser->y + 64);
            }
            return WaitUntil(backPage, std::chrono::seconds(5));
          },
          std::chrono::seconds(60)))
    return fail("the back page did not show");
  // Uses the window from the last look of `backPage`, after its face was seen, so the light run is
  // searched on a painted page.
  const std::optional<std::pair<int, int>> button = browser ? FirstButton(screen, *browser) : std::nullopt;
  if (!button) return fail("no button on the back page");
  screen.Click(button->first, button->second);
  std::optional<ScreenWindow> main;
  if (!WaitUntil([&] { return (main = screen.Named(" Vek ")).has_value(); }, std::chrono::seconds(60)))
    return fail("the main window did not come back");
  return main;
}

long ChangedPixels(const std::vector<Rgb>& before, const std::vector<Rgb>& after, int tolerance) {
  // Readings of different size count as wholly changed. Two empty ones give 0, so a caller must
  // check separately that the screen could be read.
  if (before.size() != after.size()) return static_cast<long>(std::max(before.size(), after.size()));
  long changed = 0;
  // Each comparison adds 0 or 1, so a pixel counts once however many channels differ. At tolerance
  // 24 a difference of 24 is ignored and 25 counts.
  for (std::size_t i = 0; i < before.size(); ++i)
    changed += std::abs(before[i].r - after[i].r) > tolerance || std::abs(before[i].g - after[i].g) > tolerance ||
               std::abs(before[i].b - after[i].b) > tolerance;
  return changed;
}

}  // namespace vektest
