// The browser's top-level window on the X server: the largest viewable window whose _NET_WM_PID is
// the browser's process. Without a display, or without such a window, the calls do nothing.
#pragma once

#include <sys/types.h>

namespace lumo {

// Moves and sizes the window (screen pixels); false when there is no display or no window.
bool PlaceBrowserWindow(pid_t browser, int x, int y, int width, int height);
// Maps and raises the window and gives it the input focus; false when there is no display or no
// window.
bool RaiseBrowserWindow(pid_t browser);

}  // namespace lumo
