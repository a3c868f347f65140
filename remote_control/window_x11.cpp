#include "remote_control/window_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>

namespace lumo {

namespace {

// One connection per call: the calls are rare and come from one thread at a time.
class Display_ {
public:
  Display_() {
    const char* name = std::getenv("DISPLAY");
    if (name && *name) m_display = XOpenDisplay(name);
  }
  ~Display_() {
    if (m_display) XCloseDisplay(m_display);
  }
  Display_(const Display_&) = delete;
  Display_& operator=(const Display_&) = delete;
  Display* get() const { return m_display; }

private:
  Display* m_display = nullptr;
};

bool WindowPid(Display* display, Window window, Atom pidAtom, pid_t& pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success) {
    return false;
  }
  const bool found = data && type == XA_CARDINAL && format == 32 && count == 1;
  if (found) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return found;
}

// Looks through the root's children and, for a window manager's frames, their children.
Window FindBrowserWindow(Display* display, pid_t browser) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return None;
  Window best = None;
  long bestArea = 0;
  const std::function<void(Window, int)> visit = [&](Window parent, int depth) {
    Window root = None, up = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
      pid_t pid = 0;
      if (attributes.map_state == IsViewable && WindowPid(display, children[i], pidAtom, pid) && pid == browser) {
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > bestArea) {
          bestArea = area;
          best = children[i];
        }
      } else if (depth < 1) {
        visit(children[i], depth + 1);
      }
    }
    if (children) XFree(children);
  };
  visit(DefaultRootWindow(display), 0);
  return best;
}

// Runs `act` on the browser's window over a connection of its own; false when there is no display
// or no window.
bool OnBrowserWindow(pid_t browser, const std::function<void(Display*, Window)>& act) {
  if (browser <= 0) return false;
  Display_ display;
  if (!display.get()) return false;
  const Window window = FindBrowserWindow(display.get(), browser);
  if (window == None) return false;
  act(display.get(), window);
  XSync(display.get(), False);
  return true;
}

}  // namespace

bool PlaceBrowserWindow(pid_t browser, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  return OnBrowserWindow(browser, [&](Display* display, Window window) {
    // A window manager may honour a position only when the hints say the program asked for it.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, window, &hints);
    XMoveResizeWindow(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  });
}

bool RaiseBrowserWindow(pid_t browser) {
  return OnBrowserWindow(browser, [](Display* display, Window window) {
    XMapRaised(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  });
}

}  // namespace lumo
