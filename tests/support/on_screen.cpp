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

extern char** environ;

namespace vektest {

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

bool ProgramsBuilt(std::initializer_list<const char*> programs) {
  for (const char* program : programs)
    if (::access((BinaryDir() / program).c_str(), R_OK) != 0) return false;
  return true;
}

pid_t LaunchSample(const TempDir& dir, const std::string& environment, const std::string& arguments) {
  std::filesystem::create_directories(dir / "user");
  const std::string command = environment + " HOME=" + Quoted(dir / "user") + " exec python3 " +
                              Quoted(SourceDir() / "tools" / "run-sample") + " --build " + Quoted(BinaryDir()) +
                              " --home " + Quoted(dir / "run-home") + " " + arguments + " > " +
                              Quoted(dir / "run.log") + " 2>&1";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t runner = 0;
  return posix_spawnp(&runner, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 ? runner : 0;
}

int StopLaunchedSample(pid_t runner, std::chrono::seconds grace) {
  ::kill(runner, SIGTERM);
  return WaitForExitCode(runner, grace);
}

XScreen::XScreen() {
  m_display = XOpenDisplay(nullptr);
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
  if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    ScreenWindow w{children[i], "", "", attributes.x, attributes.y, attributes.width, attributes.height};
    // As set, in any encoding: a page engine's titles are UTF-8, which XFetchName refuses.
    XTextProperty title{};
    if (XGetWMName(m_display, children[i], &title) && title.value) {
      w.name.assign(reinterpret_cast<const char*>(title.value), title.nitems);
      XFree(title.value);
    }
    XClassHint hint{};
    if (XGetClassHint(m_display, children[i], &hint)) {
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
  return focus == PointerRoot ? 0 : focus;
}

std::vector<Rgb> XScreen::Pixels(int x, int y, int width, int height) const {
  std::vector<Rgb> out;
  if (!m_display || width <= 0 || height <= 0) return out;
  XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return out;
  out.reserve(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const unsigned long p = XGetPixel(image, column, row);
      out.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)});
    }
  XDestroyImage(image);
  return out;
}

void XScreen::MoveTo(int x, int y) const {
  if (!m_display) return;
  XTestFakeMotionEvent(m_display, -1, x, y, 0);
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
  const KeyCode with = modifier ? XKeysymToKeycode(m_display, modifier) : 0;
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
  return std::any_of(windows.begin(), windows.end(),
                     [](const ScreenWindow& w) { return w.name.rfind("About Vek", 0) == 0; });
}

}  // namespace

std::optional<ScreenWindow> OpenMenu(const XScreen& screen, int x, int y) {
  std::optional<ScreenWindow> menu;
  (void)WaitUntil(
      [&] {
        screen.Click(x, y);
        return WaitUntil([&] { return (menu = ShownMenu(screen)).has_value(); }, std::chrono::seconds(10));
      },
      std::chrono::seconds(60));
  return menu;
}

bool OpenAndCloseAbout(const XScreen& screen, const ScreenWindow& main) {
  // Help is the menu bar's last title, About its last entry.
  const std::optional<ScreenWindow> menu = OpenMenu(screen, main.x + 328, main.y + 44);
  if (!menu) return false;
  screen.Click(menu->x + 30, menu->y + menu->height - 12);
  if (!screen.WaitFor(AboutShown, std::chrono::seconds(30))) return false;
  screen.Key(XK_Escape);
  return screen.WaitFor([](const std::vector<ScreenWindow>& w) { return !AboutShown(w); }, std::chrono::seconds(30));
}

long ChangedPixels(const std::vector<Rgb>& before, const std::vector<Rgb>& after, int tolerance) {
  if (before.size() != after.size()) return static_cast<long>(std::max(before.size(), after.size()));
  long changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i)
    changed += std::abs(before[i].r - after[i].r) > tolerance || std::abs(before[i].g - after[i].g) > tolerance ||
               std::abs(before[i].b - after[i].b) > tolerance;
  return changed;
}

}  // namespace vektest
