#include "platform/ui/screen.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/text/convert.h"
#include "platform/ui/power.h"
#include "platform/ui/window.h"

namespace {

struct Shown {
  SDL_Window* window = nullptr;
  RECT rect;
  bool iconic = false;
};

struct Screen {
  std::atomic<bool> open{false};
  DWORD thread = 0;
  std::map<HWND, Shown> shown;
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
  Uint32 lastPresent = 0;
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
  if (!target) return false;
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
  if (!target) return false;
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
  if (!target || !vk) return false;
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
  if (!target) return false;
  // Ctrl+letter came as its control code already.
  if (SDL_GetModState() & KMOD_CTRL) return false;
  for (wchar_t c : plat::Utf8ToWide(e.text)) PostMessageW(target, WM_CHAR, static_cast<WPARAM>(c), 1);
  return true;
}

bool HandleWindowEvent(const SDL_WindowEvent& e) {
  HWND top = TopLevelOfId(e.windowID);
  if (!top) return false;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: PostMessageW(top, WM_CLOSE, 0, 0); return true;
    case SDL_WINDOWEVENT_EXPOSED: InvalidateRect(top, nullptr, FALSE); return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (GetActiveWindow() != top) SetActiveWindow(top);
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

void Blit(SDL_Surface* target, const plat::WindowSurface& src, int x0, int y0, const RECT& clip) {
  auto* base = static_cast<Uint8*>(target->pixels);
  for (int y = 0; y < src.height; ++y) {
    const int ty = y0 + y;
    if (ty < clip.top || ty >= clip.bottom || ty < 0 || ty >= target->h) continue;
    auto* row = reinterpret_cast<Uint32*>(base + static_cast<std::size_t>(ty) * target->pitch);
    for (int x = 0; x < src.width; ++x) {
      const int tx = x0 + x;
      if (tx < clip.left || tx >= clip.right || tx < 0 || tx >= target->w) continue;
      row[tx] = 0xFF000000u | src.pixels[static_cast<std::size_t>(y) * src.width + x];
    }
  }
}

void FillRect(SDL_Surface* target, const RECT& r, DWORD colour) {
  SDL_Rect sr{r.left, r.top, r.right - r.left, r.bottom - r.top};
  SDL_FillRect(target, &sr, 0xFF000000u | colour);
}

// A window's client surface and, above it, its visible children's, clipped to each parent.
void Compose(SDL_Surface* target, HWND hwnd, POINT topOrigin, const RECT& clip) {
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  origin.x -= topOrigin.x;
  origin.y -= topOrigin.y;
  RECT client;
  GetClientRect(hwnd, &client);
  const RECT own{std::max(clip.left, origin.x), std::max(clip.top, origin.y),
                 std::min(clip.right, origin.x + client.right), std::min(clip.bottom, origin.y + client.bottom)};
  if (own.left >= own.right || own.top >= own.bottom) return;
  if (auto surface = plat::GetWindowSurface(hwnd)) Blit(target, *surface, origin.x, origin.y, own);
  std::vector<HWND> children;
  EnumChildWindows(hwnd, [](HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&children));
  for (HWND c : children)
    if (GetParent(c) == hwnd && IsWindowVisible(c)) Compose(target, c, topOrigin, own);
}

void Present(HWND hwnd, SDL_Window* window) {
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (!target || target->format->BytesPerPixel != 4) return;
  SDL_LockSurface(target);
  RECT wr;
  GetWindowRect(hwnd, &wr);
  const int width = wr.right - wr.left;
  const int caption = CaptionHeight(hwnd);
  if (caption) {
    FillRect(target, RECT{0, 0, width, caption}, plat::screen::kCaptionColour);
    // The close box.
    FillRect(target, RECT{width - caption + 8, 8, width - 8, caption - 8}, 0xC84040);
  }
  if (GetMenu(hwnd)) FillRect(target, RECT{0, caption, width, caption + plat::kMenuBarHeight}, plat::screen::kMenuBarColour);
  Compose(target, hwnd, POINT{wr.left, wr.top}, RECT{0, 0, target->w, target->h});
  SDL_UnlockSurface(target);
  SDL_UpdateWindowSurface(window);
}

void Sync() {
  Screen& s = Scr();
  const std::vector<HWND> tops = plat::TopLevelWindows();
  for (auto it = s.shown.begin(); it != s.shown.end();) {
    if (std::find(tops.begin(), tops.end(), it->first) == tops.end() || !IsWindowVisible(it->first)) {
      SDL_DestroyWindow(it->second.window);
      it = s.shown.erase(it);
    } else {
      ++it;
    }
  }
  for (HWND h : tops) {
    if (!IsWindowVisible(h)) continue;
    RECT r;
    GetWindowRect(h, &r);
    const int w = std::max<LONG>(1, r.right - r.left), ht = std::max<LONG>(1, r.bottom - r.top);
    auto [it, added] = s.shown.try_emplace(h);
    Shown& sh = it->second;
    if (added) {
      wchar_t title[256];
      GetWindowTextW(h, title, 256);
      Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN;
      if (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
      sh.window = SDL_CreateWindow(plat::WideToUtf8(title).c_str(), r.left, r.top, w, ht, flags);
      if (!sh.window) {
        s.shown.erase(it);
        continue;
      }
      sh.rect = r;
      continue;
    }
    if (r.left != sh.rect.left || r.top != sh.rect.top) SDL_SetWindowPosition(sh.window, r.left, r.top);
    if (r.right - r.left != sh.rect.right - sh.rect.left || r.bottom - r.top != sh.rect.bottom - sh.rect.top)
      SDL_SetWindowSize(sh.window, w, ht);
    sh.rect = r;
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
    if (auto it = s.shown.find(h); it != s.shown.end()) SDL_RaiseWindow(it->second.window);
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
  plat::power::StartWatch();
  return true;
}

void Close() {
  Screen& s = Scr();
  if (!s.open) return;
  plat::power::StopWatch();
  plat::detail::SetScreenPump(nullptr);
  plat::detail::SetRaiseHook(nullptr);
  plat::detail::SetMoveDragHook(nullptr);
  plat::input::SetCursorChangedHook(nullptr);
  plat::input::SetPointerMover(nullptr);
  for (auto& [h, sh] : s.shown) SDL_DestroyWindow(sh.window);
  s.shown.clear();
  if (s.sdlCursor) SDL_FreeCursor(std::exchange(s.sdlCursor, nullptr));
  SDL_StopTextInput();
  // SDL's video stays initialised for the process: quitting it unloads the X libraries it loaded
  // and strands what they allocated.
  s.open = false;
}

bool IsOpen() { return Scr().open; }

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
  const Uint32 now = SDL_GetTicks();
  if (now - s.lastPresent >= 15) {
    s.lastPresent = now;
    for (auto& [h, sh] : s.shown)
      if (!sh.iconic) Present(h, sh.window);
  }
  return posted;
}

void InjectPowerNotice(UINT event) {
  for (HWND h : plat::TopLevelWindows()) PostMessageW(h, WM_POWERBROADCAST, event, 0);
}

}  // namespace plat::screen
