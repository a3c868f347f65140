#include "platform/ui/window.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/thread/message_loop.h"

namespace {

struct WindowClass {
  std::wstring name;  // as registered
  WNDPROC proc = nullptr;
  int windows = 0;
};

struct Window {
  std::wstring classKey;
  std::wstring className;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // the parent of a child, the owner of any other window
  RECT rect;              // in the parent's client coordinates for a child, else on the screen
  std::wstring text;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  DWORD thread = 0;  // the creating thread (plat::GetCurrentThreadId)
  bool destroying = false;
  std::shared_ptr<plat::WindowSurface> surface;  // made on the first request for it

  bool IsChild() const { return (style & WS_CHILD) != 0; }
};

// One lock guards every window and class. Procedures are always called with it released, since
// they re-enter the model (send messages, create and destroy windows).
struct Registry {
  std::mutex mutex;
  std::map<std::uintptr_t, Window> windows;  // ordered by handle, which is creation order
  std::map<std::wstring, WindowClass> classes;
  // Handles only grow, so a stale handle can never name a newer window.
  std::uintptr_t nextHandle = 0x10010;
  ATOM nextAtom = 0xC000;
};

Registry& Reg() {
  static Registry* registry = new Registry();  // outlives windows destroyed from static destructors
  return *registry;
}

std::uintptr_t Key(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

std::wstring ClassKey(const wchar_t* name) {
  std::wstring key = name ? name : L"";
  for (auto& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return key;
}

// Callers hold the registry lock.
Window* Find(Registry& reg, HWND hwnd) {
  auto it = reg.windows.find(Key(hwnd));
  return it == reg.windows.end() ? nullptr : &it->second;
}

Window* FindOrFail(Registry& reg, HWND hwnd) {
  Window* w = Find(reg, hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

POINT ScreenOrigin(Registry& reg, const Window& w) {
  POINT p{w.rect.left, w.rect.top};
  for (const Window* c = &w; c->IsChild();) {
    c = Find(reg, c->parent);
    if (!c) break;
    p.x += c->rect.left;
    p.y += c->rect.top;
  }
  return p;
}

LPARAM PackPoint(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

BOOL Destroy(HWND hwnd, bool sendDestroy) {
  Registry& reg = Reg();
  {
    std::scoped_lock lock(reg.mutex);
    Window* w = FindOrFail(reg, hwnd);
    if (!w || w->destroying) return FALSE;
    w->destroying = true;
  }
  if (sendDestroy) SendMessageW(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> dependents;
  {
    std::scoped_lock lock(reg.mutex);
    for (auto& [key, w] : reg.windows)
      if (w.parent == hwnd && !w.destroying) dependents.push_back(reinterpret_cast<HWND>(key));
  }
  for (HWND d : dependents) Destroy(d, true);
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  std::scoped_lock lock(reg.mutex);
  auto it = reg.windows.find(Key(hwnd));
  if (it != reg.windows.end()) {
    auto cls = reg.classes.find(it->second.classKey);
    if (cls != reg.classes.end()) --cls->second.windows;
    reg.windows.erase(it);
  }
  return TRUE;
}

}  // namespace

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  auto [it, added] = reg.classes.try_emplace(ClassKey(wc->lpszClassName));
  if (!added) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  it->second.name = wc->lpszClassName;
  it->second.proc = wc->lpfnWndProc;
  return reg.nextAtom++;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  auto it = reg.classes.find(ClassKey(className));
  if (it == reg.classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (it->second.windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  reg.classes.erase(it);
  return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w || !buffer || maxCount <= 0) return 0;
  const int n = std::min(static_cast<int>(w->className.size()), maxCount - 1);
  std::copy_n(w->className.data(), n, buffer);
  buffer[n] = L'\0';
  return n;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  Registry& reg = Reg();
  HWND hwnd = nullptr;
  {
    std::scoped_lock lock(reg.mutex);
    auto cls = reg.classes.find(ClassKey(className));
    if (cls == reg.classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (parent && !Find(reg, parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if ((style & WS_CHILD) && !parent) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    hwnd = reinterpret_cast<HWND>(reg.nextHandle);
    reg.nextHandle += 4;
    Window& w = reg.windows[Key(hwnd)];
    w.classKey = cls->first;
    w.className = cls->second.name;
    w.proc = cls->second.proc;
    w.parent = parent;
    w.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w.style = style & ~WS_VISIBLE;  // shown after creation, as ShowWindow would
    w.exStyle = exStyle;
    w.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    w.instance = instance;
    w.thread = plat::GetCurrentThreadId();
    ++cls->second.windows;
  }
  plat::EnsureSendQueue();  // other threads' sends wait in it
  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    Destroy(hwnd, false);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;  // destroyed by its own creation handlers
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(std::max(0, width), std::max(0, height)));
  SendMessageW(hwnd, WM_MOVE, 0, PackPoint(x, y));
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) { return Destroy(hwnd, true); }

BOOL IsWindow(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  return Find(reg, hwnd) != nullptr;
}

namespace {

// Calls the window's current procedure on the calling thread; null for a dead handle.
std::optional<LRESULT> CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Registry& reg = Reg();
  WNDPROC proc = nullptr;
  {
    std::scoped_lock lock(reg.mutex);
    Window* w = Find(reg, hwnd);
    if (!w) return std::nullopt;
    proc = w->proc;
  }
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD owner = plat::GetWindowThread(hwnd);
  std::optional<LRESULT> result;
  if (owner == plat::GetCurrentThreadId()) {
    plat::detail::OwnThreadCall own;
    result = CallProcedure(hwnd, message, wParam, lParam);
  } else if (owner != 0) {
    // The window may die while the call waits in its thread's queue: looked up again there.
    result = plat::SendToThread(owner, [=] { return CallProcedure(hwnd, message, wParam, lParam); });
  }
  if (!result) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return result.value_or(0);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Registry& reg = Reg();
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      std::scoped_lock lock(reg.mutex);
      Window* w = Find(reg, hwnd);
      if (w && cs && cs->lpszName) w->text = cs->lpszName;
      return w ? TRUE : FALSE;
    }
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      std::scoped_lock lock(reg.mutex);
      Window* w = Find(reg, hwnd);
      if (!w) return FALSE;
      w->text = text ? text : L"";
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<wchar_t*>(lParam);
      const auto maxCount = static_cast<std::size_t>(wParam);
      if (!buffer || maxCount == 0) return 0;
      std::scoped_lock lock(reg.mutex);
      Window* w = Find(reg, hwnd);
      const std::size_t n = w ? std::min(w->text.size(), maxCount - 1) : 0;
      if (w) std::copy_n(w->text.data(), n, buffer);
      buffer[n] = L'\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::scoped_lock lock(reg.mutex);
      Window* w = Find(reg, hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w) return 0;
  auto swap = [value](auto& field) {
    using Field = std::remove_reference_t<decltype(field)>;
    LONG_PTR previous;
    if constexpr (std::is_pointer_v<Field>) {
      previous = reinterpret_cast<LONG_PTR>(field);
      field = reinterpret_cast<Field>(value);
    } else {
      previous = static_cast<LONG_PTR>(field);
      field = static_cast<Field>(value);
    }
    return previous;
  };
  switch (index) {
    case GWLP_WNDPROC: return swap(w->proc);
    case GWLP_HINSTANCE: return swap(w->instance);
    case GWLP_ID: return swap(w->id);
    case GWL_STYLE: return swap(w->style);
    case GWL_EXSTYLE: return swap(w->exStyle);
    case GWLP_USERDATA: return swap(w->userData);
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  // Styles are DWORDs: keep the bits, not the sign, when widening.
  const LONG_PTR wide = (index == GWL_STYLE || index == GWL_EXSTYLE) ? static_cast<LONG_PTR>(static_cast<DWORD>(value))
                                                                     : static_cast<LONG_PTR>(value);
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, wide));
}

LONG GetWindowLongW(HWND hwnd, int index) {
  if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) != 0;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  buffer[0] = L'\0';
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w || !rect) return FALSE;
  const POINT origin = ScreenOrigin(reg, *w);
  *rect = RECT{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left),
               origin.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  Registry& reg = Reg();
  RECT before, after;
  {
    std::scoped_lock lock(reg.mutex);
    Window* w = FindOrFail(reg, hwnd);
    if (!w) return FALSE;
    before = after = w->rect;
    if (!(flags & SWP_NOMOVE)) after = RECT{x, y, x + (before.right - before.left), y + (before.bottom - before.top)};
    if (!(flags & SWP_NOSIZE)) {
      after.right = after.left + std::max(0, width);
      after.bottom = after.top + std::max(0, height);
    }
    w->rect = after;
    if (!(flags & SWP_NOZORDER)) {
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    }
  }
  const int newWidth = after.right - after.left, newHeight = after.bottom - after.top;
  if (newWidth != before.right - before.left || newHeight != before.bottom - before.top)
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(newWidth, newHeight));
  if (after.left != before.left || after.top != before.top) SendMessageW(hwnd, WM_MOVE, 0, PackPoint(after.left, after.top));
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int command) {
  Registry& reg = Reg();
  const bool show = command != SW_HIDE;
  bool wasVisible;
  {
    std::scoped_lock lock(reg.mutex);
    Window* w = FindOrFail(reg, hwnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
  }
  if (wasVisible == show) return wasVisible;
  // Sent before the change: the window learns it is about to be shown or hidden.
  SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  std::scoped_lock lock(reg.mutex);
  if (Window* w = Find(reg, hwnd)) w->style = show ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  for (const Window* w = Find(reg, hwnd); w; w = w->IsChild() ? Find(reg, w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return Find(reg, hwnd) != nullptr;
}

HWND GetParent(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w) return nullptr;
  return (w->IsChild() || (w->style & WS_POPUP)) ? w->parent : nullptr;
}

namespace plat {

DWORD GetWindowThread(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = Find(reg, hwnd);
  return w ? w->thread : 0;
}

std::shared_ptr<WindowSurface> GetWindowSurface(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = Find(reg, hwnd);
  if (!w) return nullptr;
  const int width = std::max(0, static_cast<int>(w->rect.right - w->rect.left));
  const int height = std::max(0, static_cast<int>(w->rect.bottom - w->rect.top));
  // A resized window gets a new surface; a DC still drawing into the old one keeps it alive.
  if (!w->surface || w->surface->width != width || w->surface->height != height) {
    auto surface = std::make_shared<WindowSurface>();
    surface->width = width;
    surface->height = height;
    surface->pixels.assign(static_cast<std::size_t>(width) * height, 0);
    w->surface = std::move(surface);
  }
  return w->surface;
}

std::size_t LiveWindowCount() {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  return reg.windows.size();
}

}  // namespace plat

namespace {

LRESULT DispatchToWindow(const MSG& msg) { return SendMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam); }

// Posted and timer messages that name a window reach it through the thread queues.
void InstallWindowDispatcher() {
  static std::once_flag once;
  std::call_once(once, [] { plat::SetWindowMessageDispatcher(&DispatchToWindow); });
}

}  // namespace

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  InstallWindowDispatcher();
  const DWORD thread = plat::GetWindowThread(hwnd);
  if (!thread) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return plat::PostWindowMessage(thread, hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  const DWORD thread = plat::GetWindowThread(hwnd);
  if (processId) *processId = thread ? static_cast<DWORD>(getpid()) : 0;
  if (!thread) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return thread;
}
