/*
 * Finds, hides and shows the top-level X11 windows of registered child processes. A pid enters
 * through RegisterProcess, ProcessesNamed filters out the ended ones, and a CMainWindowIterator
 * widens each live pid to its process tree and keeps the windows whose _NET_WM_PID lies in it.
 * collectLocked sorts those windows into browser windows and others, and ShowWebview maps or
 * unmaps both lists. The public calls take m_lock and some then reach ProcessesNamed, which takes
 * it again, so the lock has to be recursive.
 */
#include "webview/client_utilities.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "webview/child_process.h"

// Last: the X headers define names (None, Bool, Status) that others use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr std::size_t kWindowCapacity = 1024;
const char* const kNotMainPrefixes[] = {"NetscapeDispatch", "DDE Server", "XPCOM:EventRec"};

// One connection for the bridge's window work; every use is under CClientUtilities' lock or
// X's own lock (XInitThreads).
std::mutex g_displayLock;
Display* g_display = nullptr;
bool g_displayTried = false;

Display* TheDisplay() {
  std::scoped_lock lock(g_displayLock);
  // The connection is tried once: a missing DISPLAY or a failed open is remembered, and every
  // later call returns null.
  if (!g_displayTried) {
    g_displayTried = true;
    const char* name = std::getenv("DISPLAY");
    if (name && *name) {
      // Xlib requires this before its other calls when several threads use it.
      XInitThreads();
      g_display = XOpenDisplay(nullptr);
    }
  }
  return g_display;
}

// Windows may go away between listing and use: their errors are expected, not fatal.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Swaps in the ignoring error handler for the length of a block. The handler belongs to the whole
// process, and nested scopes put the earlier one back in reverse order.
class ErrorScope {
public:
  ErrorScope() : m_old(XSetErrorHandler(IgnoreErrors)) {}
  ~ErrorScope() {
    // X reports errors late, so the queue is flushed while the ignoring handler is still set;
    // otherwise they would reach the restored one.
    if (Display* d = TheDisplay()) XSync(d, False);
    XSetErrorHandler(m_old);
  }

private:
  int (*m_old)(Display*, XErrorEvent*);
};

bool CardinalProperty(Display* d, Window w, const char* name, unsigned long* value) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom atom = XInternAtom(d, name, False);
  const bool ok = XGetWindowProperty(d, w, atom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                                     &data) == Success &&
                  data && count == 1 && format == 32;
  // Xlib delivers format 32 items as longs, even where a long has 64 bits, hence the cast.
  if (ok) *value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return ok;
}

std::string TextProperty(Display* d, Window w, const char* name, const char* type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  // The length counts 4-byte units, so 2048 reads at most 8192 bytes.
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 2048, False,
                         type ? XInternAtom(d, type, False) : AnyPropertyType, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return text;
}

std::string Title(Display* d, Window w) {
  std::string title = TextProperty(d, w, "_NET_WM_NAME", "UTF8_STRING");
  if (title.empty()) title = TextProperty(d, w, "WM_NAME", nullptr);
  return title.size() > 2048 ? title.substr(0, 2048) : title;
}

bool Viewable(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// WM_STATE is both the property's name and its type, so the same atom is passed twice; the first
// item is the state. Without the property state stays 0, which is not iconic.
bool Iconic(Display* d, Window w) {
  unsigned long state = 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom atom = XInternAtom(d, "WM_STATE", False);
  if (XGetWindowProperty(d, w, atom, 0, 2, False, atom, &type, &format, &count, &after, &data) == Success && data &&
      count >= 1 && format == 32)
    state = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return state == IconicState;
}

bool IsBrowserWindow(Display* d, Window w) { return TextProperty(d, w, "WM_WINDOW_ROLE", nullptr) == "browser"; }

pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // A program name may itself hold spaces or ')', so the last ')' ends it. For "42 (my app) S 7"
  // the rest is "S 7" and the parent is 7.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// `root` and every process below it.
std::set<pid_t> ProcessTree(pid_t root) {
  std::set<pid_t> tree{root};
  std::vector<std::pair<pid_t, pid_t>> all;
  if (DIR* dir = ::opendir("/proc")) {
    while (dirent* e = ::readdir(dir)) {
      // Entries that are not numbers give 0 and are left out.
      const pid_t pid = std::atoi(e->d_name);
      if (pid > 0) all.emplace_back(pid, ParentOf(pid));
    }
    ::closedir(dir);
  }
  // The listing may name a child before its parent, so passes repeat until one adds nothing. With
  // root 10 and the pairs (30,20), (20,10), the first pass adds 20, the second 30, and the third
  // ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, parent] : all)
      if (tree.count(parent) && tree.insert(pid).second) grew = true;
  }
  return tree;
}

// The client windows at the top of the tree: root's children, or the child a window manager's
// frame holds.
std::vector<Window> TopLevelWindows(Display* d) {
  std::vector<Window> out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  // Stacking order is bottom first; the top comes first here.
  for (unsigned i = count; i-- > 0;) {
    const Window w = children[i];
    XWindowAttributes a{};
    // Override-redirect windows, such as menus and tooltips, bypass the window manager and are no
    // client windows.
    if (!XGetWindowAttributes(d, w, &a) || a.override_redirect) continue;
    unsigned long pid = 0;
    // A pid on the child itself marks an unframed client. Otherwise it may be a frame, and its
    // direct children are searched instead.
    if (CardinalProperty(d, w, "_NET_WM_PID", &pid)) {
      out.push_back(w);
      continue;
    }
    Window r2 = 0, p2 = 0, *inner = nullptr;
    unsigned n2 = 0;
    if (XQueryTree(d, w, &r2, &p2, &inner, &n2)) {
      for (unsigned j = 0; j < n2; ++j)
        if (CardinalProperty(d, inner[j], "_NET_WM_PID", &pid)) out.push_back(inner[j]);
      if (inner) XFree(inner);
    }
  }
  if (children) XFree(children);
  return out;
}

// A frame's client is viewable only while its frame is; the client's own state is what counts.
bool Visible(Display* d, Window w) { return Viewable(d, w) && !Iconic(d, w); }

}  // namespace

// ---- iterators ----

WebviewWindow CWindowIterator::First() {
  m_position = 0;
  return Next();
}

// 0 is no valid window id, so it marks the end of the list.
WebviewWindow CWindowIterator::Next() { return m_position < m_windows.size() ? m_windows[m_position++] : 0; }

void CWindowIterator::push(WebviewWindow window) {
  // Windows beyond the capacity are dropped; as the top ones come first, the lowest are lost.
  if (m_windows.size() < m_capacity) m_windows.push_back(window);
}

void CWindowIterator::Collect() {
  Display* d = TheDisplay();
  if (!d) return;
  ErrorScope errors;
  for (Window w : TopLevelWindows(d))
    if (accept(w)) push(w);
}

CMainWindowIterator::CMainWindowIterator(pid_t processId, std::size_t capacity, bool hiddenOnly)
    : CWindowIterator(capacity), m_processes(ProcessTree(processId)), m_hiddenOnly(hiddenOnly) {
  // Runs here and not in the base constructor, because accept is virtual and needs m_processes and
  // m_hiddenOnly already set.
  Collect();
}

bool CMainWindowIterator::accept(WebviewWindow window) {
  Display* d = TheDisplay();
  Window owner = 0;
  // A window that is transient for another, such as a dialog, is not a main window.
  if (XGetTransientForHint(d, window, &owner) && owner) return false;
  unsigned long pid = 0;
  if (!CardinalProperty(d, window, "_NET_WM_PID", &pid) || !m_processes.count(static_cast<pid_t>(pid))) return false;
  // With m_hiddenOnly set only windows that are not visible pass, without it only visible ones.
  return Visible(d, window) != m_hiddenOnly;
}

// ---- utilities ----

CClientUtilities::~CClientUtilities() = default;

void CClientUtilities::RegisterProcess(const std::string& name, pid_t pid) {
  std::scoped_lock lock(m_lock);
  if (pid > 0) m_children.push_back({name, pid, false});
}

std::vector<pid_t> CClientUtilities::ProcessesNamed(const std::string& name) {
  std::scoped_lock lock(m_lock);
  std::vector<pid_t> out;
  for (Child& c : m_children) {
    if (c.ended || c.name != name) continue;
    // The check reaps an ended child and frees its pid for reuse, so the ended flag keeps that
    // number from being asked about again.
    if (webview::ChildRunning(c.pid))
      out.push_back(c.pid);
    else
      c.ended = true;
  }
  return out;
}

bool CClientUtilities::KillProcessesByName(const std::string& name) {
  std::scoped_lock lock(m_lock);
  bool any = false;
  for (const Child& c : m_children) {
    if (c.name != name || c.ended) continue;
    // A child that still counts as running has not been reaped, so its pid cannot belong to
    // another process when it is killed.
    if (webview::ChildRunning(c.pid)) {
      any = true;
      webview::KillChild(c.pid);
    }
  }
  std::erase_if(m_children, [&](const Child& c) { return c.name == name; });
  return any;
}

// Rebuilds the browser windows from nothing for either the visible or the hidden ones, and returns
// whether there were any. The caller holds m_lock.
bool CClientUtilities::collectLocked(bool hidden) {
  m_webviewWindows.clear();
  Display* d = TheDisplay();
  if (!d) return false;
  for (pid_t pid : ProcessesNamed(kWebviewName)) {
    CMainWindowIterator it(pid, kWindowCapacity, hidden);
    std::vector<WebviewWindow> others;
    ErrorScope errors;
    for (WebviewWindow w = it.First(); w; w = it.Next()) {
      if (IsBrowserWindow(d, w))
        m_webviewWindows.push_back(w);
      else
        others.push_back(w);
    }
    // Windows hidden earlier stay listed until they are shown again: a later hide that finds
    // nothing visible must not make them forgotten, hidden for good.
    if (!hidden)
      for (WebviewWindow w : others)
        if (std::find(m_otherWindows.begin(), m_otherWindows.end(), w) == m_otherWindows.end())
          m_otherWindows.push_back(w);
  }
  return !m_webviewWindows.empty();
}

bool CClientUtilities::CollectWebviewWindows(bool hidden) {
  std::scoped_lock lock(m_lock);
  return collectLocked(hidden);
}

// With skipCollect the lists of the last collection are used as they are. Without it, finding no
// browser window returns false and changes no window.
bool CClientUtilities::ShowWebview(bool show, bool skipCollect) {
  std::scoped_lock lock(m_lock);
  if (!skipCollect) {
    bool found = false;
    if (show) {
      found = collectLocked(true);
    } else {
      collectLocked(false);
      found = collectLocked(false);
    }
    if (!found) return false;
  }
  Display* d = TheDisplay();
  if (!d) return false;
  ErrorScope errors;
  if (show) {
    // The lists run from top to bottom, so mapping backwards brings up the topmost window last.
    for (auto it = m_otherWindows.rbegin(); it != m_otherWindows.rend(); ++it) XMapWindow(d, *it);
    m_otherWindows.clear();
    // Stops before index 0, which is raised separately below. With three windows it maps 2 and
    // then 1; with none or one it does nothing.
    for (std::size_t i = m_webviewWindows.size(); i-- > 1;) XMapWindow(d, m_webviewWindows[i]);
    if (!m_webviewWindows.empty()) {
      const Window first = m_webviewWindows.front();
      XMapRaised(d, first);
      XSync(d, False);
      // X refuses focus for a window that is not viewable, so the map request is synced first and
      // the result checked.
      if (Viewable(d, first)) XSetInputFocus(d, first, RevertToParent, CurrentTime);
    }
  } else {
    for (auto it = m_webviewWindows.rbegin(); it != m_webviewWindows.rend(); ++it) XUnmapWindow(d, *it);
    for (auto it = m_otherWindows.rbegin(); it != m_otherWindows.rend(); ++it) XUnmapWindow(d, *it);
  }
  XSync(d, False);
  return true;
}

bool CClientUtilities::HasWebviewWindow() {
  std::scoped_lock lock(m_lock);
  // The hidden windows are searched only when no visible one is found, and the list then holds the
  // result of that second search.
  return collectLocked(false) || collectLocked(true);
}

int CClientUtilities::CountWebviewWindows() {
  std::scoped_lock lock(m_lock);
  // Counts visible browser windows only; hidden ones are not included.
  collectLocked(false);
  return static_cast<int>(m_webviewWindows.size());
}

WebviewWindow CClientUtilities::FindMainWindow(const std::string& processName) {
  std::scoped_lock lock(m_lock);
  Display* d = TheDisplay();
  if (!d) return 0;
  WebviewWindow found = 0;
  for (pid_t pid : ProcessesNamed(processName)) {
    CMainWindowIterator it(pid, kWindowCapacity, false);
    ErrorScope errors;
    for (WebviewWindow w = it.First(); w; w = it.Next()) {
      const std::string title = Title(d, w);
      if (title.empty()) continue;
      bool skip = false;
      for (const char* prefix : kNotMainPrefixes)
        if (title.rfind(prefix, 0) == 0) skip = true;
      if (skip) continue;
      found = w;  // the last process's wins
      // Leaves only the window loop, so a later process with a match overrides this one. Within a
      // process the topmost suitable window is taken.
      break;
    }
  }
  return found;
}

bool CClientUtilities::WindowRect(WebviewWindow window, RECT* rect) {
  std::scoped_lock lock(m_lock);
  Display* d = TheDisplay();
  if (!d || !window || !rect) return false;
  ErrorScope errors;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, window, &a)) return false;
  int x = 0, y = 0;
  Window child = 0;
  // A window's own x and y are relative to its parent, which may be a frame, so its origin is
  // translated to the root. A client at (4, 24) inside a borderless frame at (100, 50) gives (104,
  // 74), and a width of 800 puts the right edge at 904.
  if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return false;
  *rect = RECT{x, y, x + a.width, y + a.height};
  return true;
}
