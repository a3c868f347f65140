#include "platform/ui/screen.h"

#include <SDL2/SDL.h>

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/text/convert.h"
#include "platform/gdi/wingdi.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu_internal.h"
#include "platform/ui/mouse_track.h"
#include "platform/ui/over_children.h"
#include "platform/ui/paint.h"
#include "platform/ui/power.h"
#include "platform/ui/window.h"

namespace {

// The caption and menu bands as last drawn, with what they were drawn from: their text goes
// through GDI, which is too slow to repeat each frame while a device presents.
struct Bands {
  struct Item {
    RECT rect;
    std::wstring text;
    UINT state;
    bool operator==(const Item& o) const {
      return std::memcmp(&rect, &o.rect, sizeof rect) == 0 && text == o.text && state == o.state;
    }
  };
  int width = -1;
  int height = 0;
  int caption = 0;
  std::wstring title;
  bool menu = false;
  int hot = -1;
  std::vector<Item> items;
  std::vector<Uint32> pixels;  // rows 0 to the bands' bottom

  bool operator==(const Bands& o) const {
    return width == o.width && height == o.height && caption == o.caption && title == o.title && menu == o.menu &&
           hot == o.hot && items == o.items;
  }
};

// What a canvas was composed from (CanvasKey).
struct CanvasKeyData {
  std::vector<std::uintptr_t> numbers;
  std::vector<std::shared_ptr<const void>> kept;
};

// One top-level window on screen: an SDL window with its own GL context, which the devices that
// present into it (or into its children) share. GDI pixels reach the window through a texture.
struct Shown {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  RECT rect;
  bool iconic = false;
  bool mapped = false;
  GLuint texture = 0;
  GLuint framebuffer = 0;
  int textureWidth = 0;
  int textureHeight = 0;
  std::vector<Uint32> canvas;
  std::vector<Uint32> shownCanvas;  // what the last present showed, to skip unchanged ones
  // What shownCanvas was composed from; empty numbers: compose again.
  CanvasKeyData shownKey;
  Uint32 lastPresent = 0;
  // The X server lost the window's pixels (mapped late by a window manager, uncovered by a
  // closed window above it): the next present shows them again, changed or not.
  bool exposed = false;
  bool deviceShown = false;
  std::wstring title;
  std::vector<RECT> overlaid;  // canvas rectangles that lie above any device frame
  Bands bands;
  // What the window's drawable holds besides its colours, for devices that draw straight into it.
  int depthBits = 0;
  int stencilBits = 0;
  int alphaBits = 0;
  bool keepsBackBuffer = false;  // what the back buffer holds survives a swap
  bool probed = false;           // keepsBackBuffer was found for the drawable's present size
  int probes = 0;                // how often it was looked for
  // A frame drawn into the drawable: its pixels that what lies above it covered, kept in a
  // texture of the drawable's size so a present without a new frame can put them back.
  GLuint underTexture = 0;
  GLuint underFramebuffer = 0;
  int underWidth = 0;
  int underHeight = 0;
  std::vector<RECT> under;  // canvas rectangles
  // The bands around a direct frame that the back buffer still holds from the last present (the
  // frame's rectangle and the drawable's size they were copied for): with an unchanged canvas they
  // need no copy again.
  bool bandsKept = false;
  RECT bandsFrame{};
  int bandsWidth = 0;
  int bandsHeight = 0;
};

// What a device shows over its presentation window: a framebuffer of the top-level's context.
struct DeviceFrame {
  GLuint framebuffer = 0;
  int width = 0;
  int height = 0;
  bool direct = false;  // drawn straight into the window's drawable
  bool drawn = false;   // a direct frame the drawable's back buffer holds, not shown yet
};

struct Screen {
  std::atomic<bool> open{false};
  DWORD thread = 0;
  std::map<HWND, Shown> shown;
  std::map<HWND, DeviceFrame> frames;  // by presentation window
  std::vector<std::wstring> drops;
  // A window dragged by its caption or by SC_MOVE: the pointer's offset from its corner.
  HWND dragging = nullptr;
  POINT dragOffset;
  std::mutex pendingMutex;  // what other threads ask of the display thread
  std::vector<HWND> raise;
  std::vector<HWND> drag;
  bool cursorChanged = false;
  HCURSOR cursor = nullptr;
  SDL_Cursor* sdlCursor = nullptr;
};

Screen& Scr() {
  static auto* screen = new Screen();
  return *screen;
}

HWND TopLevelOf(SDL_Window* window) {
  for (auto& [hwnd, s] : Scr().shown)
    if (s.window == window) return hwnd;
  return nullptr;
}

HWND TopLevelOfId(Uint32 id) { return TopLevelOf(SDL_GetWindowFromID(id)); }

WPARAM MouseKeys() {
  const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
  WPARAM mk = 0;
  if (buttons & SDL_BUTTON_LMASK) mk |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) mk |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) mk |= MK_MBUTTON;
  const SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) mk |= MK_SHIFT;
  if (mod & KMOD_CTRL) mk |= MK_CONTROL;
  return mk;
}

LPARAM Pack(LONG x, LONG y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

int CaptionHeight(HWND hwnd) {
  return (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & WS_CAPTION) == WS_CAPTION ? plat::kCaptionHeight : 0;
}

// The window that takes mouse input at a screen point: the capture, else the window under it.
HWND MouseTarget(POINT screen) {
  if (HWND capture = GetCapture(); capture && IsWindow(capture)) return capture;
  return WindowFromPoint(screen);
}

HWND TopOf(HWND hwnd) {
  while (hwnd && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

// A window disabled under a modal dialog takes no input, as on the system the program was made
// for: otherwise its menus and keys start commands (another dialog, a nested loop) that wait for
// the dialog's end.
bool Disabled(HWND hwnd) {
  const HWND top = TopOf(hwnd);
  return top && !IsWindowEnabled(top);
}

// A press on a disabled window brings forward the dialog that disabled it.
void BringModalForward(HWND top) {
  const HWND popup = GetLastActivePopup(top);
  if (!popup || popup == top || !IsWindowEnabled(popup)) return;
  SetActiveWindow(popup);
  plat::detail::RaiseOnScreen(popup);
}

void PostMouse(UINT message, POINT screen, WPARAM wParam) {
  HWND target = MouseTarget(screen);
  if (!target) return;
  POINT client = screen;
  ScreenToClient(target, &client);
  PostMessageW(target, message, wParam, Pack(client.x, client.y));
}

// ---- events ----

bool HandleButton(const SDL_MouseButtonEvent& e, bool down) {
  Screen& s = Scr();
  HWND top = TopLevelOfId(e.windowID);
  if (!top) return false;
  RECT wr;
  GetWindowRect(top, &wr);
  const POINT screen{wr.left + e.x, wr.top + e.y};
  plat::input::NotePointer(screen.x, screen.y);
  if (e.button == SDL_BUTTON_LEFT && !down && s.dragging) {
    s.dragging = nullptr;
    return true;
  }
  if (!GetCapture() && Disabled(top)) {
    if (down) BringModalForward(TopOf(top));
    return true;
  }
  // The caption band: the close box at its right end closes, the rest drags the window.
  if (down && e.button == SDL_BUTTON_LEFT && !GetCapture() && e.y < CaptionHeight(top)) {
    if (e.x >= (wr.right - wr.left) - plat::kCaptionHeight) {
      PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, Pack(screen.x, screen.y));
    } else {
      s.dragging = top;
      s.dragOffset = POINT{e.x, e.y};
    }
    return true;
  }
  // The menu bar: the window's thread runs the menu loop.
  if (down && e.button == SDL_BUTTON_LEFT && !GetCapture() && GetMenu(top) && e.y >= CaptionHeight(top) &&
      e.y < CaptionHeight(top) + plat::kMenuBarHeight) {
    PostMessageW(top, WM_SYSCOMMAND, SC_MOUSEMENU, Pack(screen.x, screen.y));
    return true;
  }
  UINT message = 0;
  switch (e.button) {
    case SDL_BUTTON_LEFT: message = down ? (e.clicks == 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    default: return false;
  }
  HWND target = MouseTarget(screen);
  if (down && target) {
    HWND activate = target;
    while (GetWindowLongPtrW(activate, GWL_STYLE) & WS_CHILD) activate = GetParent(activate);
    if (GetActiveWindow() != activate) SetActiveWindow(activate);
  }
  PostMouse(message, screen, MouseKeys());
  return true;
}

bool HandleMotion(const SDL_MouseMotionEvent& e) {
  Screen& s = Scr();
  HWND top = TopLevelOfId(e.windowID);
  if (!top) return false;
  RECT wr;
  GetWindowRect(top, &wr);
  const POINT screen{wr.left + e.x, wr.top + e.y};
  plat::input::NotePointer(screen.x, screen.y);
  if (s.dragging) return false;  // the drag follows the global pointer in Pump
  HWND target = MouseTarget(screen);
  if (!target || (!GetCapture() && Disabled(target))) return false;
  if (!GetCapture()) {
    const bool caption = target == top && e.y < CaptionHeight(top);
    PostMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<WORD>(caption ? HTCAPTION : HTCLIENT), WM_MOUSEMOVE));
    if (caption) {
      PostMessageW(target, WM_NCMOUSEMOVE, HTCAPTION, Pack(screen.x, screen.y));
      return true;
    }
  }
  PostMouse(WM_MOUSEMOVE, screen, MouseKeys());
  return true;
}

bool HandleWheel(const SDL_MouseWheelEvent& e) {
  int steps = e.y;
  if (e.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
  if (steps == 0) return false;
  POINT screen;
  GetCursorPos(&screen);
  HWND target = GetFocus();
  if (!target) target = MouseTarget(screen);
  if (!target || Disabled(target)) return false;
  // The wheel's point is in screen coordinates.
  PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(MouseKeys()), static_cast<WORD>(steps * WHEEL_DELTA)),
               Pack(screen.x, screen.y));
  return true;
}

HWND KeyTarget() {
  if (HWND f = GetFocus(); f && IsWindow(f)) return f;
  return GetActiveWindow();
}

bool HandleKey(const SDL_KeyboardEvent& e, bool down) {
  plat::input::SetScancodeDown(e.keysym.scancode, down);
  HWND target = KeyTarget();
  const int vk = plat::input::VirtualKeyFromScancode(e.keysym.scancode);
  if (!target || !vk || Disabled(target)) return false;
  const bool alt = (e.keysym.mod & KMOD_ALT) != 0;
  LPARAM l = 1 | (static_cast<LPARAM>(plat::input::DikFromScancode(e.keysym.scancode)) << 16);
  if (!down) l |= (LPARAM{3} << 30);
  if (e.repeat) l |= (LPARAM{1} << 30);
  PostMessageW(target, alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP),
               static_cast<WPARAM>(vk), l);
  if (!down) return true;
  // Characters SDL does not give as text: the control codes.
  int ch = 0;
  const bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
  if (ctrl && !alt && vk >= 'A' && vk <= 'Z') ch = vk - 'A' + 1;
  else if (vk == VK_BACK) ch = 8;
  else if (vk == VK_TAB) ch = 9;
  else if (vk == VK_RETURN) ch = 13;
  else if (vk == VK_ESCAPE) ch = 27;
  if (ch) PostMessageW(target, WM_CHAR, static_cast<WPARAM>(ch), l);
  return true;
}

bool HandleText(const SDL_TextInputEvent& e) {
  HWND target = KeyTarget();
  if (!target || Disabled(target)) return false;
  // Ctrl+letter came as its control code already.
  if (SDL_GetModState() & KMOD_CTRL) return false;
  for (wchar_t c : plat::Utf8ToWide(e.text)) PostMessageW(target, WM_CHAR, static_cast<WPARAM>(c), 1);
  return true;
}

// SDL turns SIGINT and SIGTERM into this event: the program closes as by its main window's close
// box, so it ends cleanly (its helper processes with it) rather than running on.
bool HandleQuit() {
  CWnd* main = AfxGetMainWnd();
  HWND h = main ? main->GetSafeHwnd() : nullptr;
  if (!h || !IsWindow(h)) return false;
  PostMessageW(h, WM_CLOSE, 0, 0);
  return true;
}

bool HandleWindowEvent(const SDL_WindowEvent& e) {
  HWND top = TopLevelOfId(e.windowID);
  if (!top) return false;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: PostMessageW(top, WM_CLOSE, 0, 0); return true;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
      if (auto it = Scr().shown.find(top); it != Scr().shown.end()) it->second.exposed = true;
      InvalidateRect(top, nullptr, FALSE);
      return true;
    case SDL_WINDOWEVENT_LEAVE: plat::detail::NotePointerLeft(); return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // A menu or a tip that the X server focused on showing it is never the active window: the
      // keyboard goes back to the one that is (else it is lost when the menu closes).
      if (GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) {
        if (auto it = Scr().shown.find(TopOf(GetActiveWindow())); it != Scr().shown.end() && it->first != top &&
                                                                  it->second.mapped)
          SDL_SetWindowInputFocus(it->second.window);
        return true;
      }
      if (!IsWindowEnabled(top)) BringModalForward(top);
      else if (GetActiveWindow() != top) SetActiveWindow(top);
      return true;
    default: return false;
  }
}

bool HandleDrop(const SDL_DropEvent& e) {
  Screen& s = Scr();
  if (e.type == SDL_DROPFILE && e.file) {
    s.drops.push_back(plat::Utf8ToWide(e.file));
    return false;
  }
  if (e.type != SDL_DROPCOMPLETE || s.drops.empty()) return false;
  HWND top = TopLevelOfId(e.windowID);
  POINT p;
  GetCursorPos(&p);
  if (top) {
    ScreenToClient(top, &p);
    plat::PostDrop(top, s.drops, p);
  }
  s.drops.clear();
  return top != nullptr;
}

// ---- the windows ----

constexpr DWORD kBorderColour = 0x404040;

struct Canvas {
  std::vector<Uint32>& pixels;
  int width;
  int height;
  // Where window surfaces are not copied: a device's frame covers them and nothing is laid over
  // them (on a software renderer the frame's whole area would otherwise be copied twice a frame).
  std::vector<RECT> holes;
};

// A plain loop over its own pointers, so the compiler vectorises it: the canvas takes whole
// surfaces every present.
void OpaqueCopy(Uint32* __restrict to, const DWORD* __restrict from, int count) {
  for (int i = 0; i < count; ++i) to[i] = 0xFF000000u | from[i];
}

void Blit(Canvas& target, const plat::WindowSurface& src, int x0, int y0, const RECT& clip) {
  const int left = std::max<int>({clip.left, x0, 0});
  const int right = std::min<int>({clip.right, x0 + src.width, target.width});
  if (left >= right) return;
  std::vector<std::pair<int, int>> cuts;
  for (int y = 0; y < src.height; ++y) {
    const int ty = y0 + y;
    if (ty < clip.top || ty >= clip.bottom || ty < 0 || ty >= target.height) continue;
    Uint32* row = target.pixels.data() + static_cast<std::size_t>(ty) * target.width;
    const DWORD* from = src.pixels.data() + static_cast<std::size_t>(y) * src.width;
    cuts.clear();
    for (const RECT& h : target.holes)
      if (ty >= h.top && ty < h.bottom && h.left < right && h.right > left) cuts.emplace_back(h.left, h.right);
    std::sort(cuts.begin(), cuts.end());
    int tx = left;
    for (const auto& [cutLeft, cutRight] : cuts) {
      const int end = std::min(cutLeft, right);
      if (tx < end) OpaqueCopy(row + tx, from + (tx - x0), end - tx);
      tx = std::max(tx, std::min<int>(cutRight, right));
    }
    if (tx < right) OpaqueCopy(row + tx, from + (tx - x0), right - tx);
  }
}

void FillCanvas(Canvas& target, const RECT& r, DWORD colour) {
  for (int y = std::max<int>(0, r.top); y < std::min<int>(target.height, r.bottom); ++y)
    for (int x = std::max<int>(0, r.left); x < std::min<int>(target.width, r.right); ++x)
      target.pixels[static_cast<std::size_t>(y) * target.width + x] = 0xFF000000u | colour;
}

// A window's overlay laid with its client area's corner at (x0, y0) of the canvas, inside `clip`.
void LayOverlay(Canvas& target, HWND hwnd, int x0, int y0, const RECT& clip, std::vector<RECT>& over);

// The parts of the rectangles outside `cut`.
std::vector<RECT> Subtract(const std::vector<RECT>& rects, const RECT& cut) {
  return plat::detail::SubtractRect(rects, cut);
}

// An owner-drawn button whose owner draws its look: it lies under the owner's overlay.
bool IsOwnerDrawnButton(HWND hwnd) {
  wchar_t name[16];
  return GetClassNameW(hwnd, name, 16) > 0 && std::wstring(name) == WC_BUTTON &&
         (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & BS_TYPEMASK) == BS_OWNERDRAW;
}

bool IsGroupBox(HWND hwnd) {
  wchar_t name[16];
  return GetClassNameW(hwnd, name, 16) > 0 && std::wstring(name) == WC_BUTTON &&
         (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & BS_TYPEMASK) == BS_GROUPBOX;
}

// Whether a device's frame is shown over the window.
bool HasDeviceFrame(HWND hwnd) {
  const auto& frames = Scr().frames;
  const auto it = frames.find(hwnd);
  return it != frames.end() && it->second.framebuffer != 0;
}

// The rows of pixels drawn above everything, gathered as rectangles: a row's runs, each grown
// downwards while the next row has the same run.
class Runs {
public:
  void Add(int x0, int x1, int y) {
    for (RECT& r : m_open)
      if (r.left == x0 && r.right == x1 && r.bottom == y) {
        r.bottom = y + 1;
        m_next.push_back(r);
        r.right = r.left;  // taken
        return;
      }
    m_next.push_back(RECT{x0, y, x1, y + 1});
  }
  void EndRow() {
    for (const RECT& r : m_open)
      if (r.right > r.left) m_done.push_back(r);
    m_open.swap(m_next);
    m_next.clear();
  }
  void Finish(std::vector<RECT>& out) {
    EndRow();
    EndRow();
    out.insert(out.end(), m_done.begin(), m_done.end());
    m_done.clear();
  }

private:
  std::vector<RECT> m_open, m_next, m_done;
};

// What the window's DC drew over `child` after the child last drew, laid over the child's part of
// `clip`; `surface` is the window's, with its client corner at `origin` of the canvas. True when
// anything was laid.
bool LayOverChild(Canvas& target, plat::WindowSurface& surface, POINT origin, HWND child, POINT topOrigin,
                  const RECT& clip, std::vector<RECT>& over) {
  RECT r;
  GetWindowRect(child, &r);
  const RECT area{std::max<LONG>({clip.left, r.left - topOrigin.x, origin.x, 0}),
                  std::max<LONG>({clip.top, r.top - topOrigin.y, origin.y, 0}),
                  std::min<LONG>({clip.right, r.right - topOrigin.x, origin.x + surface.width, target.width}),
                  std::min<LONG>({clip.bottom, r.bottom - topOrigin.y, origin.y + surface.height, target.height})};
  if (area.left >= area.right || area.top >= area.bottom) return false;
  const std::uint64_t since = plat::detail::LastDrawnWithin(child);
  std::scoped_lock lock(surface.overMutex);
  if (surface.over.empty() || surface.overNewest <= since) return false;
  bool laid = false;
  Runs runs;
  for (LONG ty = area.top; ty < area.bottom; ++ty) {
    const std::size_t from = static_cast<std::size_t>(ty - origin.y) * surface.width - origin.x;
    Uint32* row = target.pixels.data() + static_cast<std::size_t>(ty) * target.width;
    int start = -1;
    for (LONG tx = area.left; tx <= area.right; ++tx) {
      if (tx < area.right && surface.over[from + tx] > since) {
        row[tx] = 0xFF000000u | surface.pixels[from + tx];
        if (start < 0) start = tx;
      } else if (start >= 0) {
        runs.Add(start, tx, ty);
        start = -1;
        laid = true;
      }
    }
    runs.EndRow();
  }
  runs.Finish(over);
  return laid;
}

// A window's client surface and, above it, its visible children's, clipped to each parent. The
// window's overlay lies above its owner-drawn buttons and below its other children (a text box
// on a toolbar stays visible).
void Compose(Canvas& target, HWND hwnd, POINT topOrigin, const RECT& clip, std::vector<RECT>& over) {
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  origin.x -= topOrigin.x;
  origin.y -= topOrigin.y;
  RECT client;
  GetClientRect(hwnd, &client);
  const RECT own{std::max(clip.left, origin.x), std::max(clip.top, origin.y),
                 std::min(clip.right, origin.x + client.right), std::min(clip.bottom, origin.y + client.bottom)};
  if (own.left >= own.right || own.top >= own.bottom) return;
  const std::shared_ptr<plat::WindowSurface> surface = plat::ReadWindowSurface(hwnd).surface;
  // A device's frame covers the window's own surface.
  if (surface && !HasDeviceFrame(hwnd)) Blit(target, *surface, origin.x, origin.y, own);
  std::uint64_t marks = 0;  // the newest drawing over the children, 0 for none
  if (surface) {
    std::scoped_lock lock(surface->overMutex);
    marks = surface->over.empty() ? 0 : surface->overNewest;
  }
  bool laid = false;
  std::vector<HWND> children;
  EnumChildWindows(hwnd, [](HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&children));
  std::erase_if(children, [hwnd](HWND c) { return GetParent(c) != hwnd || !IsWindowVisible(c); });
  // A group box lies under the controls it frames, wherever the template lists it.
  std::stable_partition(children.begin(), children.end(), [](HWND c) { return IsGroupBox(c); });
  std::vector<RECT> overlaid;
  for (HWND c : children)
    if (IsOwnerDrawnButton(c)) {
      Compose(target, c, topOrigin, own, over);
      if (marks) laid |= LayOverChild(target, *surface, origin, c, topOrigin, own, overlaid);
    }
  LayOverlay(target, hwnd, origin.x, origin.y, own, overlaid);
  for (HWND c : children) {
    if (IsOwnerDrawnButton(c)) continue;
    Compose(target, c, topOrigin, own, over);
    // What the child covers of the overlay is no longer above anything.
    RECT r;
    GetWindowRect(c, &r);
    overlaid = Subtract(overlaid, RECT{r.left - topOrigin.x, r.top - topOrigin.y, r.right - topOrigin.x,
                                       r.bottom - topOrigin.y});
    if (marks) laid |= LayOverChild(target, *surface, origin, c, topOrigin, own, overlaid);
  }
  over.insert(over.end(), overlaid.begin(), overlaid.end());
  if (marks && !laid) {
    // Every child has drawn over it since (or is gone): it never shows again.
    std::scoped_lock lock(surface->overMutex);
    if (surface->overNewest == marks) {
      surface->over = {};
      surface->overNewest = 0;
    }
  }
}

HWND TopLevelAncestor(HWND hwnd) {
  while (hwnd && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

// An owned pop-up with a shape (a bubble) has no window of its own on screen: its owner's window
// shows it.
bool DrawnOverOwner(HWND hwnd) {
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  return (style & WS_CHILD) == 0 && (style & WS_POPUP) != 0 && (style & WS_CAPTION) != WS_CAPTION &&
         GetParent(hwnd) != nullptr && plat::GetWindowShape(hwnd) != nullptr;
}

Uint32 BlendOver(Uint32 under, DWORD argb) {
  const Uint32 a = argb >> 24;
  if (a == 255) return 0xFF000000u | argb;
  Uint32 out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const Uint32 s = (argb >> shift) & 0xFF, d = (under >> shift) & 0xFF;
    out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

// Lays a w x h picture with its top left at (x0, y0) of the canvas, inside `clip`: `pixel(x, y)`
// gives 0xAARRGGBB, alpha 0 where nothing is drawn. `over` gets what it covers.
template <class Pixel>
void Lay(Canvas& target, int x0, int y0, int w, int h, const RECT& clip, Pixel pixel, std::vector<RECT>& over) {
  const RECT r{std::max<LONG>({clip.left, 0}), std::max<LONG>({clip.top, 0}),
               std::min<LONG>(clip.right, target.width), std::min<LONG>(clip.bottom, target.height)};
  Runs runs;
  for (int y = 0; y < h; ++y) {
    const int ty = y0 + y;
    if (ty < r.top || ty >= r.bottom) continue;
    int start = -1;
    for (int x = 0; x <= w; ++x) {
      const int tx = x0 + x;
      const DWORD argb = x < w && tx >= r.left && tx < r.right ? pixel(x, y) : 0;
      if (argb >> 24) {
        Uint32& to = target.pixels[static_cast<std::size_t>(ty) * target.width + tx];
        to = BlendOver(to, argb);
        if (start < 0) start = tx;
      } else if (start >= 0) {
        runs.Add(start, tx, ty);
        start = -1;
      }
    }
    runs.EndRow();
  }
  runs.Finish(over);
}

// The drawn runs of an overlay's rows (alpha above 0), found once per overlay: an overlay never
// changes, a new one replaces it, and most of a toolbar's layer is see-through.
struct OverlayRuns {
  struct Run {
    int x0, x1;
    bool opaque;  // every pixel of it has alpha 255
  };
  std::weak_ptr<const plat::WindowOverlay> of;
  std::vector<Run> runs;
  std::vector<std::size_t> rowStart;  // runs of row y: [rowStart[y], rowStart[y + 1])
};

const OverlayRuns& RunsOf(const std::shared_ptr<const plat::WindowOverlay>& overlay) {
  // Per thread: the display thread presents, any thread may ask for composed pixels.
  thread_local std::map<const plat::WindowOverlay*, OverlayRuns> cache;
  auto& entry = cache[overlay.get()];
  if (entry.of.lock() == overlay) return entry;
  entry = OverlayRuns{};
  entry.of = overlay;
  const int w = overlay->width, h = overlay->height;
  entry.rowStart.reserve(static_cast<std::size_t>(std::max(h, 0)) + 1);
  for (int y = 0; y < h; ++y) {
    entry.rowStart.push_back(entry.runs.size());
    const DWORD* row = overlay->pixels.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w;) {
      if (!(row[x] >> 24)) {
        ++x;
        continue;
      }
      OverlayRuns::Run run{x, x, true};
      for (; x < w && (row[x] >> 24); ++x) run.opaque &= (row[x] >> 24) == 255;
      run.x1 = x;
      entry.runs.push_back(run);
    }
  }
  entry.rowStart.push_back(entry.runs.size());
  // Overlays replaced long ago go.
  if (cache.size() > 64) std::erase_if(cache, [](const auto& e) { return e.second.of.expired(); });
  return cache[overlay.get()];
}

void LayOverlay(Canvas& target, HWND hwnd, int x0, int y0, const RECT& clip, std::vector<RECT>& over) {
  const auto overlay = plat::GetWindowOverlay(hwnd);
  if (!overlay || overlay->width <= 0 || overlay->height <= 0 ||
      overlay->pixels.size() < static_cast<std::size_t>(overlay->width) * static_cast<std::size_t>(overlay->height))
    return;
  const OverlayRuns& drawn = RunsOf(overlay);
  const int left = x0 + overlay->left, top = y0 + overlay->top;
  const RECT r{std::max<LONG>({clip.left, 0}), std::max<LONG>({clip.top, 0}),
               std::min<LONG>(clip.right, target.width), std::min<LONG>(clip.bottom, target.height)};
  Runs runs;
  for (int y = 0; y < overlay->height; ++y) {
    const int ty = top + y;
    if (ty < r.top || ty >= r.bottom) continue;
    const DWORD* from = overlay->pixels.data() + static_cast<std::size_t>(y) * overlay->width;
    Uint32* to = target.pixels.data() + static_cast<std::size_t>(ty) * target.width;
    for (std::size_t i = drawn.rowStart[y]; i < drawn.rowStart[y + 1]; ++i) {
      const OverlayRuns::Run& run = drawn.runs[i];
      const int tx0 = std::max<int>(left + run.x0, r.left), tx1 = std::min<int>(left + run.x1, r.right);
      if (tx0 >= tx1) continue;
      if (run.opaque) {
        std::copy(from + (tx0 - left), from + (tx1 - left), to + tx0);
      } else {
        for (int tx = tx0; tx < tx1; ++tx) to[tx] = BlendOver(to[tx], from[tx - left]);
      }
      runs.Add(tx0, tx1, ty);
    }
    runs.EndRow();
  }
  runs.Finish(over);
}

// The visible shaped pop-ups that `top` owns, the lowest first, through their shapes.
void ComposeOwnedPopups(Canvas& target, HWND top, POINT topOrigin, std::vector<RECT>& over) {
  std::vector<HWND> tops = plat::TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    HWND h = *it;
    if (!IsWindowVisible(h) || !DrawnOverOwner(h)) continue;
    HWND owner = GetParent(h);
    while (owner && (GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
    if (owner != top) continue;
    const auto shape = plat::GetWindowShape(h);
    const auto surface = plat::ReadWindowSurface(h).surface;
    if (!shape || !surface) continue;
    RECT r;
    GetWindowRect(h, &r);
    const int w = std::min<int>({shape->width, surface->width, r.right - r.left});
    const int ht = std::min<int>({shape->height, surface->height, r.bottom - r.top});
    Lay(target, r.left - topOrigin.x, r.top - topOrigin.y, w, ht, RECT{0, 0, target.width, target.height},
        [&](int x, int y) -> DWORD {
          return shape->Contains(x, y) ? 0xFF000000u | surface->pixels[static_cast<std::size_t>(y) * surface->width + x]
                                       : 0;
        },
        over);
  }
}

// A device frame shown over a window of top-level window `top`, placed in `top`'s window rectangle.
struct Placed {
  DeviceFrame* frame;
  int x0, y0, w, h;
};

std::vector<Placed> PlacedFrames(HWND top) {
  RECT wr;
  GetWindowRect(top, &wr);
  std::vector<Placed> placed;
  for (auto& [target, frame] : Scr().frames) {
    if (!frame.framebuffer || !IsWindow(target) || !IsWindowVisible(target) || TopLevelAncestor(target) != top)
      continue;
    RECT r;
    GetWindowRect(target, &r);
    const int x0 = r.left - wr.left, y0 = r.top - wr.top, w = r.right - r.left, h = r.bottom - r.top;
    if (w > 0 && h > 0) placed.push_back({&frame, x0, y0, w, h});
  }
  return placed;
}

// What of the device frames over `top` no overlay or bubble can be laid over, in canvas
// coordinates: those blend with the pixels under them, which must stay.
std::vector<RECT> FrameHoles(HWND top, POINT topOrigin) {
  std::vector<RECT> holes;
  for (const Placed& p : PlacedFrames(top)) holes.push_back(RECT{p.x0, p.y0, p.x0 + p.w, p.y0 + p.h});
  if (holes.empty()) return holes;
  std::vector<HWND> windows{top};
  EnumChildWindows(top, [](HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&windows));
  for (HWND h : windows) {
    const auto overlay = plat::GetWindowOverlay(h);
    if (!overlay) continue;
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    const LONG left = origin.x - topOrigin.x + overlay->left, top0 = origin.y - topOrigin.y + overlay->top;
    holes = Subtract(holes, RECT{left, top0, left + overlay->width, top0 + overlay->height});
  }
  for (HWND h : plat::TopLevelWindows()) {
    if (!IsWindowVisible(h) || !DrawnOverOwner(h)) continue;
    RECT r;
    GetWindowRect(h, &r);
    holes = Subtract(holes, RECT{r.left - topOrigin.x, r.top - topOrigin.y, r.right - topOrigin.x,
                                 r.bottom - topOrigin.y});
  }
  return holes;
}

// Draws the caption band and the menu bar of `key` (filled in by the caller) into the canvas.
void DrawBands(Canvas& target, const Bands& key) {
  const int width = target.width, height = target.height, caption = key.caption;
  if (caption) {
    FillCanvas(target, RECT{0, 0, width, caption}, plat::screen::kCaptionColour);
    // The close box.
    FillCanvas(target, RECT{width - caption + 8, 8, width - 8, caption - 8}, 0xC84040);
    if (!key.title.empty()) {
      const SIZE size = plat::ui::MeasureText(key.title.c_str(), true);
      plat::ui::DrawRuns(reinterpret_cast<DWORD*>(target.pixels.data()), width, height,
                         RECT{0, 0, width - caption, caption},
                         {{10, (caption - size.cy) / 2, key.title, plat::screen::kCaptionTextColour, true}});
    }
  }
  if (key.menu) {
    const RECT band{0, caption, width, caption + plat::kMenuBarHeight};
    FillCanvas(target, band, plat::screen::kMenuBarColour);
    std::vector<plat::ui::TextRun> runs;
    for (std::size_t i = 0; i < key.items.size(); ++i) {
      const RECT& r = key.items[i].rect;
      const UINT state = key.items[i].state;
      if (static_cast<int>(i) == key.hot) FillCanvas(target, r, plat::screen::kMenuHotColour);
      const COLORREF colour = static_cast<int>(i) == key.hot              ? RGB(255, 255, 255)
                              : (state & (MF_GRAYED | MF_DISABLED)) ? RGB(128, 128, 128) : RGB(0, 0, 0);
      runs.push_back({r.left + 8, r.top + 3 - caption, key.items[i].text, colour, false});
    }
    plat::ui::DrawRuns(reinterpret_cast<DWORD*>(target.pixels.data()), width, height, band, runs);
  }
}

// What the bands of `hwnd` are drawn from, without their pixels.
Bands BandsKey(HWND hwnd, int width, int height) {
  Bands key;
  key.width = width;
  key.height = height;
  key.caption = CaptionHeight(hwnd);
  if (key.caption) {
    wchar_t title[256];
    GetWindowTextW(hwnd, title, 256);
    key.title = title;
  }
  if (HMENU menu = GetMenu(hwnd)) {
    key.menu = true;
    key.hot = plat::menu::HotBarItem(hwnd);
    const std::vector<RECT> items = plat::menu::BarItemRects(hwnd);
    for (std::size_t i = 0; i < items.size(); ++i)
      key.items.push_back({items[i], plat::MenuItemText(menu, static_cast<UINT>(i)),
                           GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION)});
  }
  return key;
}

// Everything besides the bands that composing top-level window `top` reads of the model, as
// numbers: the windows in their order with their places, styles, overlays and shapes, the
// surfaces' hand-out counts, the device frames. The same key twice gives the same canvas. False
// while someone holds a surface to draw into it: its pixels may change at any time.
bool CanvasKey(HWND top, int width, int height, CanvasKeyData& out) {
  out.numbers.clear();
  out.kept.clear();
  auto& key = out.numbers;
  const auto add = [&key](auto v) { key.push_back(static_cast<std::uintptr_t>(v)); };
  const auto addRect = [&](const RECT& r) {
    add(r.left);
    add(r.top);
    add(r.right);
    add(r.bottom);
  };
  bool steady = true;
  const auto addWindow = [&](HWND h) {
    add(reinterpret_cast<std::uintptr_t>(h));
    add(reinterpret_cast<std::uintptr_t>(GetParent(h)));
    add(IsWindowVisible(h));
    add(static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)));
    RECT r;
    GetWindowRect(h, &r);
    addRect(r);
    GetClientRect(h, &r);
    addRect(r);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    add(origin.x);
    add(origin.y);
    const plat::SurfaceReading read = plat::ReadWindowSurface(h);
    add(reinterpret_cast<std::uintptr_t>(read.surface.get()));
    add(read.handedOut);
    add(read.surface ? read.surface->drawn.load() : 0);
    steady &= !read.held;
    // What the window drew over its children shows until they draw again.
    std::uint64_t marks = 0;
    if (read.surface) {
      std::scoped_lock lock(read.surface->overMutex);
      marks = read.surface->over.empty() ? 0 : read.surface->overNewest;
    }
    add(marks);
    if (marks)
      for (HWND c : plat::detail::ShownChildren(h)) add(plat::detail::LastDrawnWithin(c));
    // Overlays and shapes never change; kept, their addresses cannot come back for others.
    if (auto overlay = plat::GetWindowOverlay(h)) {
      add(reinterpret_cast<std::uintptr_t>(overlay.get()));
      out.kept.push_back(std::move(overlay));
    } else {
      add(0);
    }
    if (auto shape = plat::GetWindowShape(h)) {
      add(reinterpret_cast<std::uintptr_t>(shape.get()));
      out.kept.push_back(std::move(shape));
    } else {
      add(0);
    }
  };
  add(width);
  add(height);
  addWindow(top);
  std::vector<HWND> windows;
  EnumChildWindows(top, [](HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&windows));
  for (HWND h : windows) addWindow(h);
  add(-1);
  for (HWND h : plat::TopLevelWindows())
    if (h != top && DrawnOverOwner(h)) addWindow(h);
  add(-2);
  for (const auto& [target, frame] : Scr().frames) {
    add(reinterpret_cast<std::uintptr_t>(target));
    add(frame.framebuffer);
    add(IsWindow(target) && IsWindowVisible(target));
    RECT r{};
    GetWindowRect(target, &r);
    addRect(r);
  }
  return steady;
}

// The window's bands and GDI pixels, composed in memory, with its overlays and the bubbles it owns;
// `over` gets the rectangles those cover, which stay above the device frames. For the screen
// (`bands` set: the bands last drawn for it), what the device frames cover and nothing lies over
// is left out, and unchanged bands are copied from `bands`.
void ComposeWindow(HWND hwnd, std::vector<Uint32>& canvas, int width, int height, std::vector<RECT>& over,
                   Bands* bands) {
  canvas.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
  over.clear();
  RECT wr;
  GetWindowRect(hwnd, &wr);
  Canvas target{canvas, width, height, bands ? FrameHoles(hwnd, POINT{wr.left, wr.top}) : std::vector<RECT>{}};
  Bands key = BandsKey(hwnd, width, height);
  const std::size_t bandPixels =
      static_cast<std::size_t>(std::clamp(key.caption + (key.menu ? plat::kMenuBarHeight : 0), 0, height)) * width;
  if (bands && *bands == key && bands->pixels.size() == bandPixels) {
    std::copy(bands->pixels.begin(), bands->pixels.end(), canvas.begin());
  } else {
    DrawBands(target, key);
    if (bands) {
      key.pixels.assign(canvas.begin(), canvas.begin() + static_cast<std::ptrdiff_t>(bandPixels));
      *bands = std::move(key);
    }
  }
  Compose(target, hwnd, POINT{wr.left, wr.top}, RECT{0, 0, width, height}, over);
  // A bordered pop-up without a caption (a tool window, a popup menu) gets a one-pixel frame.
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  if ((style & WS_BORDER) && (style & WS_CAPTION) != WS_CAPTION) {
    FillCanvas(target, RECT{0, 0, width, 1}, kBorderColour);
    FillCanvas(target, RECT{0, height - 1, width, height}, kBorderColour);
    FillCanvas(target, RECT{0, 0, 1, height}, kBorderColour);
    FillCanvas(target, RECT{width - 1, 0, width, height}, kBorderColour);
  }
  ComposeOwnedPopups(target, hwnd, POINT{wr.left, wr.top}, over);
}

// Binds the window's context, remembering what was bound before.
class ContextScope {
public:
  explicit ContextScope(const Shown& sh)
      : m_window(SDL_GL_GetCurrentWindow()), m_context(SDL_GL_GetCurrentContext()) {
    m_ok = sh.gl && SDL_GL_MakeCurrent(sh.window, sh.gl) == 0;
  }
  ~ContextScope() {
    if (m_context) SDL_GL_MakeCurrent(m_window, m_context);
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  explicit operator bool() const { return m_ok; }

private:
  SDL_Window* m_window;
  SDL_GLContext m_context;
  bool m_ok = false;
};

// Copies the pixels of a frame drawn into the window's back buffer that the overlaid rectangles
// will cover into the window's keeping texture.
void KeepUnderOverlays(Shown& sh, const RECT& frame, int width, int height) {
  sh.under.clear();
  for (const RECT& o : sh.overlaid) {
    const RECT r{std::max(o.left, frame.left), std::max(o.top, frame.top), std::min(o.right, frame.right),
                 std::min(o.bottom, frame.bottom)};
    if (r.left < r.right && r.top < r.bottom) sh.under.push_back(r);
  }
  if (sh.under.empty()) return;
  if (!sh.underTexture) glGenTextures(1, &sh.underTexture);
  if (!sh.underFramebuffer) glGenFramebuffers(1, &sh.underFramebuffer);
  if (sh.underWidth != width || sh.underHeight != height) {
    glBindTexture(GL_TEXTURE_2D, sh.underTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sh.underFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sh.underTexture, 0);
    sh.underWidth = width;
    sh.underHeight = height;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sh.underFramebuffer);
  for (const RECT& r : sh.under)
    glBlitFramebuffer(r.left, height - r.bottom, r.right, height - r.top, r.left, height - r.bottom, r.right,
                      height - r.top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void PutBackUnderOverlays(const Shown& sh, int width, int height) {
  if (sh.under.empty() || sh.underWidth != width || sh.underHeight != height) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, sh.underFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  for (const RECT& r : sh.under)
    glBlitFramebuffer(r.left, height - r.bottom, r.right, height - r.top, r.left, height - r.bottom, r.right,
                      height - r.top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// Whole-pixel copies between framebuffers, maybe in the middle of a device's work: the bindings,
// scissor and colour mask they change come back as they were.
class CopyScope {
public:
  CopyScope() {
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_readFb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_drawFb);
    m_scissor = glIsEnabled(GL_SCISSOR_TEST);
    glGetBooleanv(GL_COLOR_WRITEMASK, m_colourMask);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  ~CopyScope() {
    glColorMask(m_colourMask[0], m_colourMask[1], m_colourMask[2], m_colourMask[3]);
    // What ran inside may have turned it on (the back-buffer probe does).
    if (m_scissor) glEnable(GL_SCISSOR_TEST);
    else glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_readFb));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_drawFb));
  }
  CopyScope(const CopyScope&) = delete;
  CopyScope& operator=(const CopyScope&) = delete;

private:
  GLint m_readFb = 0;
  GLint m_drawFb = 0;
  GLboolean m_scissor = GL_FALSE;
  GLboolean m_colourMask[4] = {};
};

// Lays composed pixels into the bound draw framebuffer with glDrawPixels: a software renderer
// draws them in the same pass as the frame around them, where a framebuffer copy ends that pass
// and starts more, each waking all its threads. The state drawn pixels go through is set neutral
// here and comes back as it was; the caller's CopyScope covers bindings, scissor and colour mask.
class DrawPixelsScope {
public:
  DrawPixelsScope() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
    glGetIntegerv(GL_CLIP_ORIGIN, &m_clipOrigin);
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &m_clipDepth);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &m_skipPixels);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &m_skipRows);
    glGetFloatv(GL_ZOOM_X, &m_zoomX);
    glGetFloatv(GL_ZOOM_Y, &m_zoomY);
    glGetFloatv(GL_CURRENT_RASTER_POSITION, m_rasterPosition);
    for (std::size_t i = 0; i < kCapabilities.size(); ++i) m_enabled[i] = glIsEnabled(kCapabilities[i]);
    glUseProgram(0);
    if (m_clipOrigin != GL_LOWER_LEFT) glClipControl(GL_LOWER_LEFT, static_cast<GLenum>(m_clipDepth));
    for (GLenum capability : kCapabilities) glDisable(capability);
    glPixelZoom(1.0f, -1.0f);
  }
  ~DrawPixelsScope() {
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, m_skipPixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, m_skipRows);
    glPixelZoom(m_zoomX, m_zoomY);
    glWindowPos3f(m_rasterPosition[0], m_rasterPosition[1], m_rasterPosition[2]);
    for (std::size_t i = 0; i < kCapabilities.size(); ++i)
      if (m_enabled[i]) glEnable(kCapabilities[i]);
    if (m_clipOrigin != GL_LOWER_LEFT)
      glClipControl(static_cast<GLenum>(m_clipOrigin), static_cast<GLenum>(m_clipDepth));
    glUseProgram(static_cast<GLuint>(m_program));
  }
  DrawPixelsScope(const DrawPixelsScope&) = delete;
  DrawPixelsScope& operator=(const DrawPixelsScope&) = delete;

  // Canvas rectangle (left, top, right, bottom) of the `width` x `height` canvas, top row first,
  // to the same place in the drawable, whose rows run from the bottom; unpack alignment 4, row
  // length 0 and no unpack buffer.
  static void Lay(const std::vector<Uint32>& pixels, int width, int height, int left, int top, int right, int bottom) {
    if (left >= right || top >= bottom) return;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, left);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, top);
    // Zoomed by -1 upwards, the first row lands just below the raster position.
    glWindowPos2i(left, height - top);
    glDrawPixels(right - left, bottom - top, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }

private:
  static constexpr std::array<GLenum, 7> kCapabilities{GL_DEPTH_TEST, GL_STENCIL_TEST, GL_BLEND,       GL_ALPHA_TEST,
                                                       GL_FOG,        GL_COLOR_LOGIC_OP, GL_TEXTURE_2D};
  GLint m_program = 0;
  GLint m_clipOrigin = GL_LOWER_LEFT;
  GLint m_clipDepth = GL_NEGATIVE_ONE_TO_ONE;
  GLint m_skipPixels = 0;
  GLint m_skipRows = 0;
  GLfloat m_zoomX = 1.0f;
  GLfloat m_zoomY = 1.0f;
  GLfloat m_rasterPosition[4] = {};
  std::array<GLboolean, kCapabilities.size()> m_enabled{};
};

// Shows the composed pixels, then each device's frame over its window. Runs with the context
// bound, maybe in the middle of a device's work: what it changes in GL it puts back.
// `pixels`: the composed canvas; `changed`: not what the window's texture holds.
void ShowComposed(HWND hwnd, Shown& sh, const std::vector<Uint32>& pixels, int width, int height, bool changed) {
  const CopyScope copying;
  GLint texture = 0, alignment = 4, rowLength = 0, unpackBuffer = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);

  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  if (!sh.texture) glGenTextures(1, &sh.texture);
  if (!sh.framebuffer) glGenFramebuffers(1, &sh.framebuffer);
  glBindTexture(GL_TEXTURE_2D, sh.texture);
  if (sh.textureWidth != width || sh.textureHeight != height) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    sh.textureWidth = width;
    sh.textureHeight = height;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sh.framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sh.texture, 0);
    sh.bandsKept = false;
  } else if (changed) {
    // The texture still holds the pixels shown last.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    sh.bandsKept = false;
  }

  const std::vector<Placed> placed = PlacedFrames(hwnd);

  glBindFramebuffer(GL_READ_FRAMEBUFFER, sh.framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The canvas's top row is the texture's first; the window's rows run from the bottom.
  const auto showCanvas = [height](int left, int top, int right, int bottom) {
    if (left < right && top < bottom)
      glBlitFramebuffer(left, top, right, bottom, left, height - top, right, height - bottom, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
  };
  if (placed.size() == 1) {
    // Only the bands around the device's frame, which covers the rest (what lies above the frame
    // is copied again after it): on a software renderer every copied pixel counts.
    const int left = std::clamp(placed[0].x0, 0, width), right = std::clamp(placed[0].x0 + placed[0].w, left, width);
    const int top = std::clamp(placed[0].y0, 0, height), bottom = std::clamp(placed[0].y0 + placed[0].h, top, height);
    const RECT frameRect{left, top, right, bottom};
    // A direct frame leaves the bands alone, and a back buffer that survives swaps still holds them.
    const bool kept = sh.bandsKept && placed[0].frame->direct && sh.bandsWidth == width &&
                      sh.bandsHeight == height && std::memcmp(&sh.bandsFrame, &frameRect, sizeof frameRect) == 0;
    if (!kept && placed[0].frame->direct) {
      // Drawn in the frame's own pass. A frame of its own framebuffer is copied in below, which
      // ends the pass anyway; for it the canvas texture, already sent, is the cheaper source.
      const DrawPixelsScope drawing;
      DrawPixelsScope::Lay(pixels, width, height, 0, 0, width, top);
      DrawPixelsScope::Lay(pixels, width, height, 0, bottom, width, height);
      DrawPixelsScope::Lay(pixels, width, height, 0, top, left, bottom);
      DrawPixelsScope::Lay(pixels, width, height, right, top, width, bottom);
    } else if (!kept) {
      showCanvas(0, 0, width, top);
      showCanvas(0, bottom, width, height);
      showCanvas(0, top, left, bottom);
      showCanvas(right, top, width, bottom);
    }
    sh.bandsKept = placed[0].frame->direct && sh.keepsBackBuffer;
    sh.bandsFrame = frameRect;
    sh.bandsWidth = width;
    sh.bandsHeight = height;
  } else {
    // A frame drawn straight into the drawable before another device's frame came is there
    // until its device draws again: the composed pixels go round it.
    std::vector<RECT> shown{RECT{0, 0, width, height}};
    for (const Placed& p : placed)
      if (p.frame->direct) shown = Subtract(shown, RECT{p.x0, p.y0, p.x0 + p.w, p.y0 + p.h});
    for (const RECT& r : shown) showCanvas(r.left, r.top, r.right, r.bottom);
    sh.bandsKept = false;
  }

  sh.deviceShown = false;
  for (const Placed& p : placed) {
    DeviceFrame& frame = *p.frame;
    const int x0 = p.x0, y0 = p.y0, w = p.w, h = p.h;
    if (frame.direct) {
      // The back buffer holds the frame (it survives swaps) but for what the last present laid
      // over it: an old frame gets those pixels back. Then the pixels under what lies above it
      // now are kept, as the overlays may have moved since.
      if (!frame.drawn) PutBackUnderOverlays(sh, width, height);
      KeepUnderOverlays(sh, RECT{x0, y0, x0 + w, y0 + h}, width, height);
      frame.drawn = false;
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    } else {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.framebuffer);
      // The device keeps its top row first, as the window's composed pixels.
      const bool same = w == frame.width && h == frame.height;
      glBlitFramebuffer(0, 0, frame.width, frame.height, x0, height - y0, x0 + w, height - y0 - h,
                        GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    }
    sh.deviceShown = true;
    // What lies above the device's frame comes back over it from the composed pixels.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sh.framebuffer);
    for (const RECT& o : sh.overlaid) {
      const int left = std::max<int>(o.left, x0), right = std::min<int>(o.right, x0 + w);
      const int top = std::max<int>(o.top, y0), bottom = std::min<int>(o.bottom, y0 + h);
      if (left >= right || top >= bottom) continue;
      glBlitFramebuffer(left, top, right, bottom, left, height - top, right, height - bottom, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    }
  }
  SDL_GL_SwapWindow(sh.window);

  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
}

// The part of top-level window `hwnd`'s drawable that presents fill: no more than the window.
void PresentedSize(HWND hwnd, const Shown& sh, int* width, int* height) {
  SDL_GL_GetDrawableSize(sh.window, width, height);
  RECT wr;
  GetWindowRect(hwnd, &wr);
  *width = std::min<int>(*width, wr.right - wr.left);
  *height = std::min<int>(*height, wr.bottom - wr.top);
}

// `force`: a device's new frame; otherwise the window is shown again only when its pixels changed.
void Present(HWND hwnd, Shown& sh, bool force) {
  int width = 0, height = 0;
  PresentedSize(hwnd, sh, &width, &height);
  if (width <= 0 || height <= 0) return;
  // Composing and comparing the whole canvas costs more than a software renderer's frame of a
  // small scene: a model as it was at the last present gives the pixels shown then.
  CanvasKeyData key;
  const bool steady = CanvasKey(hwnd, width, height, key);
  const bool same = steady && !sh.shownCanvas.empty() && !sh.shownKey.numbers.empty() &&
                    key.numbers == sh.shownKey.numbers && BandsKey(hwnd, width, height) == sh.bands;
  bool changed = false;
  if (!same) {
    ComposeWindow(hwnd, sh.canvas, width, height, sh.overlaid, &sh.bands);
    changed = sh.canvas != sh.shownCanvas;
  }
  if (!force && !sh.deviceShown && !changed) {
    if (!same) sh.shownKey = steady ? std::move(key) : CanvasKeyData{};
    return;
  }
  ContextScope scope(sh);
  if (!scope) return;
  ShowComposed(hwnd, sh, same ? sh.shownCanvas : sh.canvas, width, height, changed);
  if (!same) {
    sh.shownCanvas.swap(sh.canvas);
    sh.shownKey = steady ? std::move(key) : CanvasKeyData{};
  }
  sh.lastPresent = SDL_GetTicks();
}

// `depth`: ask for depth and stencil bits, which devices drawing straight into the drawable use.
void SetGlAttributes(bool depth) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth ? 24 : 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, depth ? 8 : 0);
  // A device lets the context go between the calls of a frame; that must not cut its work in two.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RELEASE_BEHAVIOR, SDL_GL_CONTEXT_RELEASE_BEHAVIOR_NONE);
}

// Whether what the drawable's back buffer holds survives a swap (a software renderer's does; the
// swap leaves it undefined elsewhere): two near-black marks in the corner pixel, which then gets
// its colour back, so next to nothing shows. The window's context is current; what of its state
// this changes (bindings, scissor, colour mask, clear colour) its caller puts back.
bool KeepsBackBuffer(Shown& sh) {
  ++sh.probes;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 1, 1);
  GLubyte corner[4] = {};
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
  bool keeps = true;
  for (const GLubyte mark : {GLubyte{1}, GLubyte{2}}) {
    glClearColor(0.0f, 0.0f, mark / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(sh.window);
    GLubyte pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    keeps = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == mark;
    if (!keeps) break;
  }
  // A frame drawn over the last one finds that pixel as it left it.
  if (keeps) {
    glClearColor(corner[0] / 255.0f, corner[1] / 255.0f, corner[2] / 255.0f, corner[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  return keeps;
}

// Finds out, at a device's first wish to draw straight into the window and again after the
// window's size changed, whether the drawable keeps its back buffer: windows no device draws
// into never swap for it. The probe's swaps show the back buffer, so the next present copies
// the whole window again. The context's state is as it was.
void ProbeBackBuffer(Shown& sh) {
  if (sh.probed) return;
  const CopyScope copying;
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  GLint scissor[4] = {};
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  sh.keepsBackBuffer = KeepsBackBuffer(sh);
  glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  sh.probed = true;
  sh.bandsKept = false;
  sh.shownCanvas.clear();
}

void DestroyShown(Shown& sh) {
  if (sh.gl) {
    if (SDL_GL_GetCurrentContext() == sh.gl) SDL_GL_MakeCurrent(sh.window, nullptr);
    // The context's objects go with it.
    SDL_GL_DeleteContext(sh.gl);
  }
  SDL_DestroyWindow(sh.window);
  sh = Shown{};
}

// The SDL window of a top-level window, made hidden when the model does not show it yet (a device
// can be made before its frame is shown).
Shown* EnsureShown(HWND h) {
  Screen& s = Scr();
  if (auto it = s.shown.find(h); it != s.shown.end()) return &it->second;
  RECT r;
  if (!GetWindowRect(h, &r)) return nullptr;
  const int w = std::max<LONG>(1, r.right - r.left), ht = std::max<LONG>(1, r.bottom - r.top);
  wchar_t title[256];
  GetWindowTextW(h, title, 256);
  const bool visible = IsWindowVisible(h);
  Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_OPENGL | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
  const LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  if (ex & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (ex & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
  SetGlAttributes(true);
  Shown sh;
  sh.window = SDL_CreateWindow(plat::WideToUtf8(title).c_str(), r.left, r.top, w, ht, flags);
  if (!sh.window) {
    // Without such a visual the window still shows; devices then keep their own framebuffers.
    SetGlAttributes(false);
    sh.window = SDL_CreateWindow(plat::WideToUtf8(title).c_str(), r.left, r.top, w, ht, flags);
  }
  if (!sh.window) return nullptr;
  // An owned window (a dialog, a menu) stays above its owner, as the system's owned windows do:
  // a window manager told nothing may stack a dialog under its owner, unseen, while its modal
  // loop waits for it.
  if (HWND owner = GetParent(h); owner && !(GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD))
    if (auto it = s.shown.find(TopLevelAncestor(owner)); it != s.shown.end())
      SDL_SetWindowModalFor(sh.window, it->second.window);
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previous = SDL_GL_GetCurrentContext();
  sh.gl = SDL_GL_CreateContext(sh.window);
  if (!sh.gl) {
    std::fprintf(stderr, "vek: no OpenGL context for a window: %s\n", SDL_GetError());
    SDL_DestroyWindow(sh.window);
    return nullptr;
  }
  // Presents never wait for the display's refresh.
  SDL_GL_SetSwapInterval(0);
  // The new context is current with its window's drawable bound.
  glGetIntegerv(GL_DEPTH_BITS, &sh.depthBits);
  glGetIntegerv(GL_STENCIL_BITS, &sh.stencilBits);
  glGetIntegerv(GL_ALPHA_BITS, &sh.alphaBits);
  if (previous) SDL_GL_MakeCurrent(previousWindow, previous);
  else SDL_GL_MakeCurrent(sh.window, nullptr);
  sh.rect = r;
  sh.mapped = visible;
  sh.title = title;
  return &s.shown.emplace(h, std::move(sh)).first->second;
}

void Sync() {
  Screen& s = Scr();
  std::vector<HWND> tops = plat::TopLevelWindows();
  tops.erase(std::remove_if(tops.begin(), tops.end(), DrawnOverOwner), tops.end());
  bool destroyed = false;
  for (auto it = s.shown.begin(); it != s.shown.end();) {
    if (std::find(tops.begin(), tops.end(), it->first) == tops.end()) {
      DestroyShown(it->second);
      it = s.shown.erase(it);
      destroyed = true;
    } else {
      ++it;
    }
  }
  // The X server gives the keyboard to nobody when the window that had it goes (a closed dialog):
  // the active window takes it.
  if (destroyed)
    if (auto it = s.shown.find(TopLevelAncestor(GetActiveWindow())); it != s.shown.end() && it->second.mapped)
      SDL_SetWindowInputFocus(it->second.window);
  for (auto it = s.frames.begin(); it != s.frames.end();)
    it = IsWindow(it->first) ? std::next(it) : s.frames.erase(it);
  for (HWND h : tops) {
    const bool visible = IsWindowVisible(h);
    auto found = s.shown.find(h);
    if (found == s.shown.end()) {
      if (visible) EnsureShown(h);
      continue;
    }
    Shown& sh = found->second;
    if (visible != sh.mapped) {
      if (visible) SDL_ShowWindow(sh.window);
      else SDL_HideWindow(sh.window);
      sh.mapped = visible;
      sh.shownCanvas.clear();
    }
    if (!visible) continue;
    RECT r;
    GetWindowRect(h, &r);
    const int w = std::max<LONG>(1, r.right - r.left), ht = std::max<LONG>(1, r.bottom - r.top);
    if (r.left != sh.rect.left || r.top != sh.rect.top) SDL_SetWindowPosition(sh.window, r.left, r.top);
    if (r.right - r.left != sh.rect.right - sh.rect.left || r.bottom - r.top != sh.rect.bottom - sh.rect.top) {
      SDL_SetWindowSize(sh.window, w, ht);
      // A drawable of another size may keep its back buffer differently.
      sh.probed = false;
    }
    sh.rect = r;
    // A window made before its final text (a device's window) takes the text it shows with.
    wchar_t title[256];
    GetWindowTextW(h, title, 256);
    if (sh.title != title) {
      sh.title = title;
      SDL_SetWindowTitle(sh.window, plat::WideToUtf8(sh.title).c_str());
    }
    const bool iconic = IsIconic(h);
    if (iconic != sh.iconic) {
      if (iconic) SDL_MinimizeWindow(sh.window);
      else SDL_RestoreWindow(sh.window);
      sh.iconic = iconic;
    }
  }
}

void ApplyPending() {
  Screen& s = Scr();
  std::vector<HWND> raise, drag;
  bool cursorChanged;
  HCURSOR cursor;
  {
    std::scoped_lock lock(s.pendingMutex);
    raise.swap(s.raise);
    drag.swap(s.drag);
    cursorChanged = std::exchange(s.cursorChanged, false);
    cursor = s.cursor;
  }
  for (HWND h : raise)
    if (auto it = s.shown.find(h); it != s.shown.end()) {
      SDL_RaiseWindow(it->second.window);
      // A raised window is the active one: it takes the keyboard too.
      if (it->second.mapped) SDL_SetWindowInputFocus(it->second.window);
    }
  for (HWND h : drag) {
    RECT r;
    POINT p;
    if (!GetWindowRect(h, &r) || !GetCursorPos(&p)) continue;
    s.dragging = h;
    s.dragOffset = POINT{p.x - r.left, p.y - r.top};
  }
  if (cursorChanged) {
    SDL_Cursor* made = nullptr;
    if (const auto* image = plat::input::GetCursorImage(cursor)) {
      if (image->systemId) {
        SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
        switch (image->systemId) {
          case 32513: id = SDL_SYSTEM_CURSOR_IBEAM; break;
          case 32514: id = SDL_SYSTEM_CURSOR_WAIT; break;
          case 32515: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
          case 32646: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
          case 32648: id = SDL_SYSTEM_CURSOR_NO; break;
          case 32649: id = SDL_SYSTEM_CURSOR_HAND; break;
          case 32650: id = SDL_SYSTEM_CURSOR_WAITARROW; break;
          default: break;
        }
        made = SDL_CreateSystemCursor(id);
      } else if (SDL_Surface* pic = SDL_CreateRGBSurfaceWithFormatFrom(
                     const_cast<BYTE*>(image->bgra.data()), image->width, image->height, 32, image->width * 4,
                     SDL_PIXELFORMAT_BGRA32)) {
        made = SDL_CreateColorCursor(pic, image->hotSpot.x, image->hotSpot.y);
        SDL_FreeSurface(pic);
      }
    }
    if (made) SDL_SetCursor(made);
    if (s.sdlCursor) SDL_FreeCursor(s.sdlCursor);
    s.sdlCursor = made;
  }
}

bool DisplayPump(DWORD thread, DWORD* pollMs) {
  Screen& s = Scr();
  if (!s.open || thread != s.thread) return false;
  *pollMs = 10;  // SDL events do not wake the loop: look again soon
  return plat::screen::Pump();
}

}  // namespace

namespace plat::screen {

bool Open() {
  Screen& s = Scr();
  if (s.open) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Closing a window is the window's own message; only a termination signal asks the program to quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) plat::SetScreenSize(mode.w, mode.h);
  SDL_StartTextInput();
  s.thread = plat::GetCurrentThreadId();
  s.open = true;
  plat::detail::SetRaiseHook([](HWND h) {
    std::scoped_lock lock(Scr().pendingMutex);
    Scr().raise.push_back(h);
  });
  plat::detail::SetMoveDragHook([](HWND h) {
    std::scoped_lock lock(Scr().pendingMutex);
    Scr().drag.push_back(h);
  });
  plat::input::SetCursorChangedHook([](HCURSOR c) {
    std::scoped_lock lock(Scr().pendingMutex);
    Scr().cursorChanged = true;
    Scr().cursor = c;
  });
  plat::input::SetPointerMover([](int x, int y) { SDL_WarpMouseGlobal(x, y); });
  plat::detail::SetScreenPump(&DisplayPump);
  plat::SetInteractiveAnswerer(plat::ScreenAnswerer());
  plat::power::StartWatch();
  return true;
}

void Close() {
  Screen& s = Scr();
  if (!s.open) return;
  plat::power::StopWatch();
  plat::detail::SetScreenPump(nullptr);
  plat::SetInteractiveAnswerer(nullptr);
  plat::detail::SetRaiseHook(nullptr);
  plat::detail::SetMoveDragHook(nullptr);
  plat::input::SetCursorChangedHook(nullptr);
  plat::input::SetPointerMover(nullptr);
  for (auto& [h, sh] : s.shown) DestroyShown(sh);
  s.shown.clear();
  s.frames.clear();
  if (s.sdlCursor) SDL_FreeCursor(std::exchange(s.sdlCursor, nullptr));
  SDL_StopTextInput();
  // SDL's video stays initialised for the process: quitting it unloads the X libraries it loaded
  // and strands what they allocated.
  s.open = false;
}

bool IsOpen() { return Scr().open; }

bool ComposedPixels(HWND hwnd, std::vector<DWORD>* pixels, int* width, int* height) {
  if (!pixels || !IsWindow(hwnd) || (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) return false;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  const int w = wr.right - wr.left, h = wr.bottom - wr.top;
  if (w <= 0 || h <= 0) return false;
  std::vector<Uint32> canvas;
  std::vector<RECT> over;
  ComposeWindow(hwnd, canvas, w, h, over, nullptr);
  pixels->assign(canvas.begin(), canvas.end());
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

bool Pump() {
  Screen& s = Scr();
  if (!s.open || plat::GetCurrentThreadId() != s.thread) return false;
  Sync();
  ApplyPending();
  bool posted = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_MOUSEBUTTONDOWN: posted |= HandleButton(e.button, true); break;
      case SDL_MOUSEBUTTONUP: posted |= HandleButton(e.button, false); break;
      case SDL_MOUSEMOTION: posted |= HandleMotion(e.motion); break;
      case SDL_MOUSEWHEEL: posted |= HandleWheel(e.wheel); break;
      case SDL_KEYDOWN: posted |= HandleKey(e.key, true); break;
      case SDL_KEYUP: posted |= HandleKey(e.key, false); break;
      case SDL_TEXTINPUT: posted |= HandleText(e.text); break;
      case SDL_WINDOWEVENT: posted |= HandleWindowEvent(e.window); break;
      case SDL_QUIT: posted |= HandleQuit(); break;
      case SDL_DROPFILE: case SDL_DROPCOMPLETE:
        posted |= HandleDrop(e.drop);
        if (e.type == SDL_DROPFILE) SDL_free(e.drop.file);
        break;
      default: break;
    }
  }
  if (s.dragging) {
    int x = 0, y = 0;
    const Uint32 buttons = SDL_GetGlobalMouseState(&x, &y);
    if (!(buttons & SDL_BUTTON_LMASK) || !IsWindow(s.dragging)) {
      s.dragging = nullptr;
    } else {
      RECT r;
      GetWindowRect(s.dragging, &r);
      const int nx = x - s.dragOffset.x, ny = y - s.dragOffset.y;
      if (nx != r.left || ny != r.top) SetWindowPos(s.dragging, nullptr, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
  }
  Sync();
  // Windows whose device presents on its own are left to it while it does.
  const Uint32 now = SDL_GetTicks();
  for (auto& [h, sh] : s.shown) {
    const Uint32 wait = sh.deviceShown ? 200 : 30;
    if (sh.mapped && !sh.iconic && (sh.exposed || now - sh.lastPresent >= wait)) {
      Present(h, sh, sh.deviceShown || sh.exposed);
      sh.exposed = false;
    }
  }
  return posted;
}

bool MakeWindowContextCurrent(HWND hwnd) {
  Screen& s = Scr();
  if (!s.open || plat::GetCurrentThreadId() != s.thread) return false;
  HWND top = TopLevelAncestor(hwnd);
  if (!top || !IsWindow(top)) return false;
  Shown* sh = EnsureShown(top);
  return sh && SDL_GL_MakeCurrent(sh->window, sh->gl) == 0;
}

void ReleaseWindowContext(HWND hwnd) {
  Screen& s = Scr();
  if (!s.open || plat::GetCurrentThreadId() != s.thread) return;
  if (auto it = s.shown.find(TopLevelAncestor(hwnd)); it != s.shown.end() && SDL_GL_GetCurrentContext() == it->second.gl)
    SDL_GL_MakeCurrent(it->second.window, nullptr);
}

void SetDeviceFrame(HWND hwnd, unsigned framebuffer, int width, int height, FrameSource source) {
  Screen& s = Scr();
  if (!s.open || plat::GetCurrentThreadId() != s.thread) return;
  if (framebuffer == 0) {
    s.frames.erase(hwnd);
    plat::detail::NoteDeviceFrame(hwnd, false);
    return;
  }
  // Each present covers whatever was drawn over the window since.
  plat::detail::NoteDeviceFrame(hwnd, true);
  DeviceFrame& frame = s.frames[hwnd];
  // A frame drawn into the drawable stays there until a present shows it.
  const bool unshown = frame.direct && frame.drawn && source == FrameSource::ShownDrawable;
  frame = DeviceFrame{framebuffer, width, height, source != FrameSource::Framebuffer,
                      source == FrameSource::Drawable || unshown};
}

bool DirectFrameArea(HWND hwnd, int width, int height, const DrawableNeeds& needs, int* left, int* bottom) {
  Screen& s = Scr();
  if (!s.open || plat::GetCurrentThreadId() != s.thread || !IsWindow(hwnd) || !IsWindowVisible(hwnd)) return false;
  const HWND top = TopLevelAncestor(hwnd);
  const auto it = s.shown.find(top);
  if (it == s.shown.end()) return false;
  Shown& sh = it->second;
  if (SDL_GL_GetCurrentContext() != sh.gl) return false;
  if (sh.depthBits < needs.depthBits || sh.stencilBits < needs.stencilBits ||
      (sh.alphaBits > 0) != needs.alpha)
    return false;
  // Frames of two devices overlap in one drawable: each keeps its own framebuffer.
  for (const auto& [target, frame] : s.frames)
    if (target != hwnd && frame.framebuffer && IsWindow(target) && TopLevelAncestor(target) == top) return false;
  RECT wr, r;
  GetWindowRect(top, &wr);
  GetWindowRect(hwnd, &r);
  if (r.right - r.left != width || r.bottom - r.top != height) return false;
  // The drawable's rows as Present places them.
  int drawableWidth = 0, drawableHeight = 0;
  PresentedSize(top, sh, &drawableWidth, &drawableHeight);
  const int x0 = r.left - wr.left, y0 = r.top - wr.top;
  if (x0 < 0 || y0 < 0 || x0 + width > drawableWidth || y0 + height > drawableHeight) return false;
  ProbeBackBuffer(sh);
  if (!sh.keepsBackBuffer) return false;
  *left = x0;
  *bottom = drawableHeight - y0 - height;
  return true;
}

int BackBufferProbes(HWND hwnd) {
  Screen& s = Scr();
  if (!s.open || plat::GetCurrentThreadId() != s.thread) return 0;
  const auto it = s.shown.find(TopLevelAncestor(hwnd));
  return it == s.shown.end() ? 0 : it->second.probes;
}

void RestoreDirectFrame(HWND hwnd) {
  Screen& s = Scr();
  if (!s.open || plat::GetCurrentThreadId() != s.thread) return;
  const auto frame = s.frames.find(hwnd);
  // A frame not shown yet has nothing laid over it.
  if (frame == s.frames.end() || !frame->second.direct || frame->second.drawn) return;
  const HWND top = TopLevelAncestor(hwnd);
  const auto it = s.shown.find(top);
  if (it == s.shown.end() || SDL_GL_GetCurrentContext() != it->second.gl) return;
  int width = 0, height = 0;
  PresentedSize(top, it->second, &width, &height);
  const CopyScope copying;
  PutBackUnderOverlays(it->second, width, height);
  // Nothing lies over the frame now: a device drawing on must not get these pixels again.
  it->second.under.clear();
}

bool ClearWholeDrawable(HWND hwnd) {
  Screen& s = Scr();
  if (!s.open || plat::GetCurrentThreadId() != s.thread) return false;
  const auto it = s.shown.find(TopLevelAncestor(hwnd));
  if (it == s.shown.end() || SDL_GL_GetCurrentContext() != it->second.gl) return false;
  it->second.bandsKept = false;
  return true;
}

bool PresentWindow(HWND hwnd) {
  Screen& s = Scr();
  if (!s.open || plat::GetCurrentThreadId() != s.thread) return false;
  auto it = s.shown.find(TopLevelAncestor(hwnd));
  if (it == s.shown.end()) return false;
  if (!it->second.mapped || it->second.iconic) return true;
  Present(it->first, it->second, true);
  return true;
}

void InjectPowerNotice(UINT event) {
  for (HWND h : plat::TopLevelWindows()) PostMessageW(h, WM_POWERBROADCAST, event, 0);
}

}  // namespace plat::screen
