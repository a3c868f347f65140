/*
 * Models Win32 windows inside one process: classes and windows are records in a single registry
 * behind one mutex, and a handle is a key into it. CreateWindowExW adds the record and then runs
 * the creation messages through SendMessageW, which calls the procedure directly on the window's
 * own thread or hands the call to that thread. Functions copy what they need under the lock and
 * release it before sending. InvalidateRect gathers one update rectangle per window, and
 * UpdateWindow or a thread's idle message loop turns it into WM_PAINT. Destroy takes children and
 * owned windows down too and erases the record last.
 */
#include "platform/ui/window.h"

#include "platform/gdi/wingdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_internal.h"
#include "platform/ui/mouse_track.h"
#include "platform/ui/over_children.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/input/input.h"
#include "platform/thread/message_loop.h"

namespace {

// windows counts the live windows of the class: CreateWindowExW raises it, Destroy lowers it, and
// UnregisterClassW refuses while it is above zero.
struct WindowClass {
  std::wstring name;  // as registered
  WNDPROC proc = nullptr;
  HBRUSH background = nullptr;
  int windows = 0;
};

// Lives inside the registry's map, so a pointer or reference to it holds only while the registry
// lock is held; another thread may erase it as soon as the lock is free.
struct Window {
  // The lower-cased key finds the class again; className keeps the spelling it was registered
  // with.
  std::wstring classKey;
  std::wstring className;
  // Copied from the class at creation, so replacing it through SetWindowLongPtrW affects this
  // window alone.
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // the parent of a child, the owner of any other window
  RECT rect;              // in the parent's client coordinates for a child, else on the screen
  std::wstring text;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  LONG_PTR extra0 = 0;  // the first extra slot: a dialog's message result (DWLP_MSGRESULT)
  HINSTANCE instance = nullptr;
  DWORD thread = 0;  // the creating thread (plat::GetCurrentThreadId)
  bool destroying = false;
  std::shared_ptr<plat::WindowSurface> surface;  // made on the first request for it
  std::uint64_t surfaceHandedOut = 0;  // how often the surface went to someone who may draw
  std::shared_ptr<const plat::WindowShape> shape;      // null: rectangular
  std::shared_ptr<const plat::WindowOverlay> overlay;  // drawn over it on screen
  HMENU menu = nullptr;  // a top-level window's menu bar
  RECT invalid;          // client coordinates; meaningful while hasInvalid
  bool hasInvalid = false;
  bool erase = false;    // the next paint erases the background first
  std::uint64_t zOrder = 0;  // higher is nearer the top, among windows of the same top-most flag
  std::uint64_t activated = 0;  // when it last became the active window

  bool IsChild() const { return (style & WS_CHILD) != 0; }
  // The caption band and the menu bar above the client area.
  int NonClientTop() const {
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared: a
    // border alone gives no caption.
    int top = (style & WS_CAPTION) == WS_CAPTION ? plat::kCaptionHeight : 0;
    if (!IsChild() && menu) top += plat::kMenuBarHeight;
    return top;
  }
  int Width() const { return std::max(0, static_cast<int>(rect.right - rect.left)); }
  int Height() const { return std::max(0, static_cast<int>(rect.bottom - rect.top)); }
  // A window lower than its caption and menu bar has a client height of 0, not a negative one.
  int ClientHeight() const { return std::max(0, Height() - NonClientTop()); }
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
  std::uint64_t nextZ = 1;
  // One active window and one focus window for the whole process, not one per thread.
  HWND active = nullptr;
  HWND focus = nullptr;
};

void InstallWindowDispatcher();

Registry& Reg() {
  static Registry* registry = new Registry();  // outlives windows destroyed from static destructors
  return *registry;
}

std::uintptr_t Key(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

// Class names are matched without regard to case: "BUTTON" and "Button" give the same key.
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

// For calls that must report a bad handle through GetLastError. Plain Find is used where a
// vanished window is an ordinary outcome.
Window* FindOrFail(Registry& reg, HWND hwnd) {
  Window* w = Find(reg, hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

POINT ClientOrigin(Registry& reg, const Window& w);

// The window's top-left corner on the screen; a child's rectangle is in its parent's client area.
POINT ScreenOrigin(Registry& reg, const Window& w) {
  // A child at (10, 20) whose parent's client area starts at (100, 130) on the screen gives (110,
  // 150). This recurses through ClientOrigin up to the first window that is not a child, whose
  // rectangle is already in screen coordinates.
  POINT p{w.rect.left, w.rect.top};
  if (w.IsChild()) {
    if (const Window* parent = Find(reg, w.parent)) {
      const POINT o = ClientOrigin(reg, *parent);
      p.x += o.x;
      p.y += o.y;
    }
  }
  return p;
}

// Only the top differs from the window's corner: the model has no side or bottom frame.
POINT ClientOrigin(Registry& reg, const Window& w) {
  POINT p = ScreenOrigin(reg, w);
  p.y += w.NonClientTop();
  return p;
}

BOOL ShowVisible(HWND hwnd, int command);

// Each coordinate keeps its low 16 bits, so a negative one must be read back as signed: -5 travels
// as 0xFFFB.
LPARAM PackPoint(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// The order is WM_DESTROY to the window, then its dependents, then WM_NCDESTROY, the menu bar and
// at last the record. sendDestroy is false only for a window whose WM_NCCREATE was refused.
BOOL Destroy(HWND hwnd, bool sendDestroy) {
  Registry& reg = Reg();
  {
    std::scoped_lock lock(reg.mutex);
    Window* w = FindOrFail(reg, hwnd);
    if (!w || w->destroying) return FALSE;
    // Set under the lock, so a second call, for instance from the window's own WM_DESTROY handler,
    // returns FALSE instead of starting over.
    w->destroying = true;
  }
  if (sendDestroy) SendMessageW(hwnd, WM_DESTROY, 0, 0);
  // Gathered after WM_DESTROY, since its handler may have created or destroyed windows. The parent
  // field covers both children and owned windows.
  std::vector<HWND> dependents;
  {
    std::scoped_lock lock(reg.mutex);
    for (auto& [key, w] : reg.windows)
      if (w.parent == hwnd && !w.destroying) dependents.push_back(reinterpret_cast<HWND>(key));
  }
  for (HWND d : dependents) Destroy(d, true);
  // The record must still exist here, or the message could not be delivered. Controls drop their
  // per-window state on it.
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  HMENU menu = nullptr;
  {
    std::scoped_lock lock(reg.mutex);
    auto it = reg.windows.find(Key(hwnd));
    if (it != reg.windows.end() && !it->second.IsChild()) menu = it->second.menu;
  }
  // A window's menu bar goes with it.
  if (menu && IsMenu(menu)) DestroyMenu(menu);
  std::scoped_lock lock(reg.mutex);
  // Looked up afresh, because procedures ran with the lock released and earlier iterators can no
  // longer be relied on.
  auto it = reg.windows.find(Key(hwnd));
  if (it != reg.windows.end()) {
    auto cls = reg.classes.find(it->second.classKey);
    if (cls != reg.classes.end()) --cls->second.windows;
    reg.windows.erase(it);
    // No other window is activated or focused in its place; both stay null until someone sets
    // them.
    if (reg.active == hwnd) reg.active = nullptr;
    if (reg.focus == hwnd) reg.focus = nullptr;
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
  // try_emplace leaves an existing entry untouched, so registering a name twice fails and the
  // first class keeps its procedure.
  auto [it, added] = reg.classes.try_emplace(ClassKey(wc->lpszClassName));
  if (!added) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  it->second.name = wc->lpszClassName;
  it->second.proc = wc->lpfnWndProc;
  it->second.background = wc->hbrBackground;
  // The atom is not stored with the class; windows are created by class name.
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
  // Live windows still look up their class, for example for the background brush in
  // DefWindowProcW.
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
  // maxCount includes the terminator: "Button" with a maxCount of 4 gives "But" and returns 3.
  const int n = std::min(static_cast<int>(w->className.size()), maxCount - 1);
  std::copy_n(w->className.data(), n, buffer);
  buffer[n] = L'\0';
  return n;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Has to come before the lock below, because RegisterClassW takes the same lock.
  plat::EnsureControlClasses();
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
    // The reference is used only inside this block. Everything after it goes through the handle,
    // since the messages sent below may destroy the window.
    Window& w = reg.windows[Key(hwnd)];
    w.classKey = cls->first;
    w.className = cls->second.name;
    w.proc = cls->second.proc;
    w.parent = parent;
    w.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w.style = style & ~WS_VISIBLE;  // shown after creation, as ShowWindow would
    w.exStyle = exStyle;
    // The menu argument has two meanings: the control id of a child, or the menu bar of any other
    // window.
    w.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    w.menu = (style & WS_CHILD) ? nullptr : menu;
    w.zOrder = reg.nextZ++;
    w.instance = instance;
    w.thread = plat::GetCurrentThreadId();
    ++cls->second.windows;
  }
  plat::EnsureSendQueue();  // other threads' sends wait in it
  InstallWindowDispatcher();
  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  // The handlers see the style as the caller gave it, WS_VISIBLE included, although the stored
  // style does not have that bit yet.
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    // The window never got WM_CREATE, so it gets no WM_DESTROY either, only WM_NCDESTROY. The
    // error is set afterwards because the teardown may change it.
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
  RECT client{};
  GetClientRect(hwnd, &client);
  // The first size and position are reported even though nothing changed, so that handlers can lay
  // out their contents before the window is shown.
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(client.right, client.bottom));
  SendMessageW(hwnd, WM_MOVE, 0, PackPoint(x, y));
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  // The size, move and show handlers may also have destroyed the window; the caller then gets
  // null, not a dead handle.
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
    // Copied under the lock and called after it is released. A procedure replaced during the call
    // takes effect with the next message.
    proc = w->proc;
  }
  const LRESULT result = proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_PAINT || message == WM_ERASEBKGND) plat::detail::NoteParentPainted(hwnd);
  return result;
}

}  // namespace

// Blocks until the window's own thread has run the procedure. No lock of the registry may be held
// by the caller, as the procedure takes it again.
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
  // Empty means the window was unknown at the start or gone by the time its thread ran the call. A
  // procedure that returned 0 does not set the error.
  if (!result) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return result.value_or(0);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Handles what a procedure passes on: text storage, closing, default painting and colours, hit
// testing and the menu commands. Messages not listed here return 0.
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
    case WM_PAINT:
      // A window that does not paint itself must still be validated, or the message loop would
      // send it WM_PAINT without end.
      ValidateRect(hwnd, nullptr);
      return 0;
    case WM_ERASEBKGND: {
      // The class's brush, when it has one, fills the client area.
      HBRUSH brush = nullptr;
      {
        std::scoped_lock lock(reg.mutex);
        Window* w = Find(reg, hwnd);
        if (w)
          if (auto it = reg.classes.find(w->classKey); it != reg.classes.end()) brush = it->second.background;
      }
      // Without a class brush or a device context nothing is filled, and 0 says that the
      // background was not erased.
      if (!brush || !wParam) return 0;
      RECT client;
      GetClientRect(hwnd, &client);
      ::FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC: {
      // The system's colours: window colours for what the user types into, the face elsewhere.
      auto dc = reinterpret_cast<HDC>(wParam);
      const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
      if (dc) {
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(dc, ::GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE));
      }
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(field ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_NCHITTEST: {
      // The point is in screen coordinates and may be negative, hence the signed halves.
      POINT p{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
              static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
      std::scoped_lock lock(reg.mutex);
      Window* w = Find(reg, hwnd);
      if (!w) return 0;
      const POINT o = ScreenOrigin(reg, *w);
      const bool caption = (w->style & WS_CAPTION) == WS_CAPTION && p.y >= o.y && p.y < o.y + plat::kCaptionHeight;
      return caption ? HTCAPTION : HTCLIENT;
    }
    case WM_SYSCOMMAND:
      // The low four bits of a system command are not part of it: 0xF012, sent for a drag by the
      // caption, is masked to SC_MOVE, 0xF010.
      if ((wParam & 0xFFF0) == SC_MOVE) plat::detail::StartMoveDrag(hwnd);
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
      if ((wParam & 0xFFF0) == SC_MOUSEMENU) {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (const int item = plat::menu::BarItemAtPoint(hwnd, p); item >= 0)
          plat::menu::RunMenuLoop(hwnd, item, true, true);
      }
      if ((wParam & 0xFFF0) == SC_KEYMENU) {
        // Without a letter the menu loop starts at the first item of the bar. With one it starts
        // at the item whose mnemonic matches, and nothing opens when none does.
        if (lParam == 0) {
          plat::menu::RunMenuLoop(hwnd, 0, false, false);
        } else if (const int item = plat::menu::BarItemForMnemonic(hwnd, static_cast<wchar_t>(lParam)); item >= 0) {
          plat::menu::RunMenuLoop(hwnd, item, false, true);
        }
      }
      return 0;
    case WM_SYSKEYDOWN: {
      // Alt with a letter opens the menu of the top-level window the key came to.
      HWND top = hwnd;
      while (top && (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
      const bool letter = (wParam >= 'A' && wParam <= 'Z') || (wParam >= '0' && wParam <= '9');
      // The InMenuLoop test keeps a key pressed inside an open menu from starting a second loop
      // within the first.
      if (top && letter && GetMenu(top) && !plat::menu::InMenuLoop())
        SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
      return 0;
    }
    default:
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w) return 0;
  // Stores the new value and returns the old one, casting by the field's type: pointers need
  // reinterpret_cast, numbers static_cast.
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
    // Only the bits change: no message is sent and nothing is invalidated, so setting WS_VISIBLE
    // here does not request a paint as ShowWindow does.
    case GWL_STYLE: return swap(w->style);
    case GWL_EXSTYLE: return swap(w->exStyle);
    case GWLP_USERDATA: return swap(w->userData);
    case 0: return swap(w->extra0);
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
    case 0: return w->extra0;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  // These two are pointers and would not fit a 32-bit LONG; callers use SetWindowLongPtrW for
  // them.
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
  // Checked first so that a dead handle reports its error. The text itself goes through
  // WM_SETTEXT, so a control's own procedure can act on it.
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) != 0;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  // Terminated up front, so the buffer holds an empty string when the window is gone or its
  // procedure writes nothing.
  buffer[0] = L'\0';
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w || !rect) return FALSE;
  // The stored rectangle of a child is relative to its parent, so the corner is converted and the
  // size added to it.
  const POINT origin = ScreenOrigin(reg, *w);
  *rect = RECT{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left),
               origin.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

// The result starts at (0, 0) and leaves out the caption and the menu bar.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->Width(), w->ClientHeight()};
  return TRUE;
}

// The repaint argument is not used; SetWindowPos invalidates a visible window whose rectangle
// changed.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  Registry& reg = Reg();
  RECT before, after;
  int clientWidth = 0, clientHeight = 0;
  {
    std::scoped_lock lock(reg.mutex);
    Window* w = FindOrFail(reg, hwnd);
    if (!w) return FALSE;
    before = after = w->rect;
    // A move keeps the size and a resize keeps the corner. With neither flag set, the size below
    // is measured from the new corner.
    if (!(flags & SWP_NOMOVE)) after = RECT{x, y, x + (before.right - before.left), y + (before.bottom - before.top)};
    if (!(flags & SWP_NOSIZE)) {
      after.right = after.left + std::max(0, width);
      after.bottom = after.top + std::max(0, height);
    }
    w->rect = after;
    if (!(flags & SWP_NOZORDER)) {
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      // The counter starts at 1, so the 0 given for HWND_BOTTOM sorts below each value it hands
      // out.
      if (insertAfter != HWND_BOTTOM) w->zOrder = reg.nextZ++;
      else w->zOrder = 0;
    }
    clientWidth = w->Width();
    clientHeight = w->ClientHeight();
    // A moved or resized window repaints its whole client area; a hidden one is invalidated when
    // it is shown.
    if (after != before && (w->style & WS_VISIBLE)) {
      w->hasInvalid = true;
      w->invalid = RECT{0, 0, clientWidth, clientHeight};
    }
  }
  const int newWidth = after.right - after.left, newHeight = after.bottom - after.top;
  // Sent only for real changes, after the lock is released and with the size before the position.
  // WM_SIZE carries the client size, WM_MOVE the window's corner.
  if (newWidth != before.right - before.left || newHeight != before.bottom - before.top)
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(clientWidth, clientHeight));
  if (after.left != before.left || after.top != before.top) SendMessageW(hwnd, WM_MOVE, 0, PackPoint(after.left, after.top));
  if (flags & SWP_SHOWWINDOW) ShowVisible(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowVisible(hwnd, SW_HIDE);
  return TRUE;
}

namespace {

// Switches WS_VISIBLE without touching activation or z-order and returns the earlier state. Each
// command other than SW_HIDE counts as showing.
BOOL ShowVisible(HWND hwnd, int command) {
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
  // Looked up again, since the WM_SHOWWINDOW handler may have destroyed the window.
  if (Window* w = Find(reg, hwnd)) {
    w->style = show ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
    // A window coming into view needs painting.
    if (show) {
      w->hasInvalid = true;
      w->invalid = RECT{0, 0, w->Width(), w->ClientHeight()};
    }
  }
  return wasVisible;
}

}  // namespace

// Minimizing only sets the WS_MINIMIZE bit: the rectangle stays and the window keeps WS_VISIBLE.
// The result is the visibility from before the call.
BOOL ShowWindow(HWND hwnd, int command) {
  Registry& reg = Reg();
  const bool minimize = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
  const bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_SHOWDEFAULT ||
                       command == SW_SHOWMAXIMIZED;
  bool wasIconic = false, child = false;
  {
    std::scoped_lock lock(reg.mutex);
    Window* w = FindOrFail(reg, hwnd);
    if (!w) return FALSE;
    wasIconic = (w->style & WS_MINIMIZE) != 0;
    child = w->IsChild();
    if (minimize) w->style |= WS_MINIMIZE;
    if (restore) w->style &= ~WS_MINIMIZE;
  }
  const BOOL wasVisible = ShowVisible(hwnd, command);
  // WM_SIZE follows only a real change of the minimized state, so repeating the command does not
  // repeat the message.
  if (minimize && !wasIconic) SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
  if (restore && wasIconic) {
    RECT client{};
    GetClientRect(hwnd, &client);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(client.right, client.bottom));
  }
  const bool activates = command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE ||
                         command == SW_SHOWDEFAULT || command == SW_SHOWMAXIMIZED;
  // Children are left out because SetActiveWindow would activate their top-level window instead.
  // The handlers above may have destroyed the window, hence the IsWindow test.
  if (!child && activates && IsWindow(hwnd)) SetActiveWindow(hwnd);
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  // A child is visible only when its ancestors are too. The walk ends at the first window that is
  // not a child, so a hidden owner does not hide its pop-up.
  for (const Window* w = Find(reg, hwnd); w; w = w->IsChild() ? Find(reg, w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  // An unknown handle skips the loop altogether and must still give FALSE.
  return Find(reg, hwnd) != nullptr;
}

HWND GetParent(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w) return nullptr;
  // The field also holds the owner of a window that is neither a child nor a pop-up; for such a
  // window the result is null.
  return (w->IsChild() || (w->style & WS_POPUP)) ? w->parent : nullptr;
}

namespace plat {

// Returns 0 for an unknown window, which SendMessageW and PostMessageW use as their test for a
// dead handle.
DWORD GetWindowThread(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = Find(reg, hwnd);
  return w ? w->thread : 0;
}

// A resized window gets a new surface; a DC still drawing into the old one keeps it alive.
static void EnsureSurface(Window& w) {
  const int width = w.Width();
  const int height = w.ClientHeight();
  if (w.surface && w.surface->width == width && w.surface->height == height) return;
  auto surface = std::make_shared<WindowSurface>();
  surface->width = width;
  surface->height = height;
  surface->pixels.assign(static_cast<std::size_t>(width) * height, 0);
  w.surface = std::move(surface);
  // Replacing the pixels counts like handing them out, so the count moves on even when nobody has
  // asked to draw yet.
  ++w.surfaceHandedOut;
}

namespace {

// The window with its surface made; null for an unknown window. The caller holds the registry.
Window* FindWithSurface(Registry& reg, HWND hwnd) {
  Window* w = Find(reg, hwnd);
  if (w) EnsureSurface(*w);
  return w;
}

}  // namespace

std::shared_ptr<WindowSurface> GetWindowSurface(HWND hwnd) {
  std::shared_ptr<WindowSurface> surface;
  {
    Registry& reg = Reg();
    std::scoped_lock lock(reg.mutex);
    Window* w = FindWithSurface(reg, hwnd);
    if (!w) return nullptr;
    // The caller gets a shared pointer and may draw long after this returns, so each call is
    // counted as a possible change.
    ++w->surfaceHandedOut;
    surface = w->surface;
  }
  // Whoever takes it may draw into it.
  detail::NoteDrawn(hwnd);
  return surface;
}

// held tells whether anyone besides the window and the counted DCs has the surface. With a use
// count of 3 and one DC, 3 - 1 = 2 is more than 1, so it is held; with a use count of 2 and one DC
// it is not.
SurfaceReading ReadWindowSurface(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindWithSurface(reg, hwnd);
  if (!w) return {};
  // A DC counts itself after taking its pointer and before letting it go: either way round a
  // reading in between sees the surface held.
  const bool held = w->surface.use_count() - 1 > w->surface->dcs.load();
  return {w->surface, w->surfaceHandedOut, held};
}

namespace detail {

// A DC is counted in dcs and leaves surfaceHandedOut alone, unlike GetWindowSurface. Each
// successful call needs one ReleaseDcSurface.
std::shared_ptr<WindowSurface> AcquireDcSurface(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindWithSurface(reg, hwnd);
  if (!w) return nullptr;
  std::shared_ptr<WindowSurface> surface = w->surface;
  surface->dcs.fetch_add(1);
  return surface;
}

void ReleaseDcSurface(std::shared_ptr<WindowSurface>& surface) {
  if (!surface) return;
  surface->dcs.fetch_sub(1);
  // Clearing the caller's pointer after the count makes a second release with it do nothing.
  surface.reset();
}

}  // namespace detail

bool SetWindowShape(HWND hwnd, std::shared_ptr<const WindowShape> shape) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = Find(reg, hwnd);
  if (!w) return false;
  // A shape with an empty side or a mask too short for its size is dropped: the window becomes
  // rectangular, and the call still succeeds.
  if (shape && (shape->width <= 0 || shape->height <= 0 ||
                shape->inside.size() < static_cast<std::size_t>(shape->width) * static_cast<std::size_t>(shape->height)))
    shape = nullptr;
  w->shape = std::move(shape);
  return true;
}

std::shared_ptr<const WindowShape> GetWindowShape(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = Find(reg, hwnd);
  return w ? w->shape : nullptr;
}

}  // namespace plat

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::shared_ptr<plat::WindowShape> shape;
  // A null region leaves shape null, which makes the window rectangular again.
  if (region) {
    RECT box{};
    if (GetRgnBox(region, &box) == RGN_ERROR) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    // The mask reaches from the window's corner to the region's far edges (within a bound no
    // window of the screen model reaches); what lies beyond them is outside the region however
    // large the window grows. An empty region hides the whole window.
    constexpr LONG kMaxShapeSide = 4096;
    shape = std::make_shared<plat::WindowShape>();
    // The lower bound of 1 matters for an empty region: its box is 0 by 0, which SetWindowShape
    // would treat as no shape. A 1 by 1 mask with nothing inside hides the window instead.
    shape->width = static_cast<int>(std::clamp<LONG>(box.right, 1, kMaxShapeSide));
    shape->height = static_cast<int>(std::clamp<LONG>(box.bottom, 1, kMaxShapeSide));
    shape->inside = plat::gdi::RegionPixels(region, shape->width, shape->height);
    // The region passes to this function and is freed once the mask exists. After the failure
    // above it still belongs to the caller.
    DeleteObject(region);
  }
  if (!plat::SetWindowShape(hwnd, std::move(shape))) return 0;
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
  return 1;
}

namespace plat {

bool SetWindowOverlay(HWND hwnd, std::shared_ptr<const WindowOverlay> overlay) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = Find(reg, hwnd);
  if (!w) return false;
  // An overlay with too few pixels for its size is refused and the earlier one stays. Null removes
  // the overlay.
  if (overlay && overlay->pixels.size() < static_cast<std::size_t>(std::max(0, overlay->width)) *
                                              static_cast<std::size_t>(std::max(0, overlay->height)))
    return false;
  w->overlay = std::move(overlay);
  return true;
}

std::shared_ptr<const WindowOverlay> GetWindowOverlay(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = Find(reg, hwnd);
  return w ? w->overlay : nullptr;
}

// Windows in the middle of their destruction still count until their record is erased.
std::size_t LiveWindowCount() {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  return reg.windows.size();
}

}  // namespace plat

namespace {

LRESULT DispatchToWindow(const MSG& msg) {
  // The key table follows key messages as they are delivered, as GetKeyState reports them.
  plat::input::NoteMessage(msg.message, msg.wParam);
  if (msg.message == WM_MOUSEMOVE) plat::detail::NoteMouseMove(msg.hwnd);
  return SendMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

// Null until SetScreenPump installs one; until then the loop work is painting alone. Atomic,
// because several threads' loops may read it.
std::atomic<plat::LoopWork> g_screenPump{nullptr};

// What a thread's loop does when it has nothing else: the screen's input first, then one paint.
bool WindowLoopWork(DWORD thread, DWORD* pollMs) {
  // While the pump reports work, painting waits, so pending input is handled before the next
  // paint.
  if (const plat::LoopWork pump = g_screenPump.load(); pump && pump(thread, pollMs)) return true;
  return plat::PaintOnePending(thread);
}

// Posted and timer messages that name a window reach it through the thread queues.
void InstallWindowDispatcher() {
  // Both CreateWindowExW and PostMessageW call this, and whichever comes first installs the hooks.
  static std::once_flag once;
  std::call_once(once, [] {
    plat::SetWindowMessageDispatcher(&DispatchToWindow);
    plat::SetLoopWork(&WindowLoopWork);
  });
}

}  // namespace

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  InstallWindowDispatcher();
  const DWORD thread = plat::GetWindowThread(hwnd);
  // Only the state at posting time is checked. If the window dies while the message is queued,
  // SendMessageW finds no owner at delivery and returns 0.
  if (!thread) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return plat::PostWindowMessage(thread, hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  const DWORD thread = plat::GetWindowThread(hwnd);
  // All windows of the registry live in this process, so its own id is the answer for any known
  // window.
  if (processId) *processId = thread ? static_cast<DWORD>(getpid()) : 0;
  if (!thread) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return thread;
}

// ---- non-client area, coordinates, z-order ----

namespace {

std::atomic<int> g_screenWidth{1280};
std::atomic<int> g_screenHeight{1024};

// Top-level windows, nearest the top first: top-most ones ahead of the others.
std::vector<HWND> TopLevelInZOrder(Registry& reg) {
  std::vector<std::pair<std::pair<bool, std::uint64_t>, HWND>> order;
  for (auto& [key, w] : reg.windows)
    if (!w.IsChild() && !w.destroying)
      order.push_back({{(w.exStyle & WS_EX_TOPMOST) != 0, w.zOrder}, reinterpret_cast<HWND>(key)});
  // Pairs compare by the top-most flag first and by zOrder only within the same flag: a top-most
  // window with order 3 comes before an ordinary one with order 9.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<HWND> out;
  for (auto& o : order) out.push_back(o.second);
  return out;
}

// The same walk as IsWindowVisible for callers that already hold the registry lock, which that
// function would try to take again.
bool Visible(Registry& reg, const Window& w) {
  for (const Window* c = &w; c; c = c->IsChild() ? Find(reg, c->parent) : nullptr)
    if (!(c->style & WS_VISIBLE)) return false;
  return true;
}

// The right and bottom edges lie outside, so of two windows side by side only one contains a point
// on their common edge.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

RECT ScreenRect(Registry& reg, const Window& w) {
  const POINT o = ScreenOrigin(reg, w);
  return RECT{o.x, o.y, o.x + w.Width(), o.y + w.Height()};
}

}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: case SM_CXFULLSCREEN: case SM_CXVIRTUALSCREEN: case SM_CXMAXIMIZED: return g_screenWidth;
    case SM_CYSCREEN: case SM_CYVIRTUALSCREEN: case SM_CYMAXIMIZED: return g_screenHeight;
    case SM_CYFULLSCREEN: return g_screenHeight - plat::kCaptionHeight;
    case SM_CYCAPTION: return plat::kCaptionHeight;
    case SM_CYMENU: case SM_CYMENUSIZE: return plat::kMenuBarHeight;
    case SM_CXMENUSIZE: return plat::kMenuBarHeight;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    // Zero, in agreement with the geometry above: the client area is as wide as the window and
    // reaches down to its lower edge.
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: case SM_CXFRAME: case SM_CYFRAME: return 0;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CMONITORS: case SM_CMOUSEBUTTONS: return index == SM_CMONITORS ? 1 : 3;
    case SM_MOUSEWHEELPRESENT: return 1;
    default: return 0;
  }
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w || !point) return FALSE;
  // ClientOrigin is used rather than ScreenOrigin because point (0, 0) lies below the caption and
  // the menu bar.
  const POINT o = ClientOrigin(reg, *w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w || !point) return FALSE;
  const POINT o = ClientOrigin(reg, *w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  POINT a{}, b{};
  if (from) {
    Window* w = FindOrFail(reg, from);
    if (!w) return 0;
    a = ClientOrigin(reg, *w);
  }
  if (to) {
    Window* w = FindOrFail(reg, to);
    if (!w) return 0;
    b = ClientOrigin(reg, *w);
  }
  // A null window stands for the screen with its origin at (0, 0). From an origin at (100, 130) to
  // one at (40, 50) the offsets are 60 and 80, so point (5, 5) becomes (65, 85).
  const LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // The offsets are returned in the low and high words. A failure also returns 0, so windows with
  // equal origins can be told from it only through the last error.
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

HMENU GetMenu(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  return (w && !w->IsChild()) ? w->menu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  RECT client{};
  {
    Registry& reg = Reg();
    std::scoped_lock lock(reg.mutex);
    Window* w = FindOrFail(reg, hwnd);
    if (!w || w->IsChild()) return FALSE;
    if (w->menu == menu) return TRUE;
    w->menu = menu;
    // Measured after the menu is set, because the bar takes its height from the client area. The
    // menu that was replaced is not destroyed here.
    client = RECT{0, 0, w->Width(), w->ClientHeight()};
  }
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(client.right, client.bottom));
  return TRUE;
}

BOOL IsIconic(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE; }

BOOL IsChild(HWND parent, HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  // Finds ancestors at any depth but not the window itself. The walk stops at a window that is not
  // a child, so owned pop-ups are not counted.
  for (const Window* w = Find(reg, hwnd); w && w->IsChild(); w = Find(reg, w->parent))
    if (w->parent == parent) return TRUE;
  return FALSE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  // A snapshot, since the callback may create, destroy or reorder windows. Handles that died in
  // the meantime are skipped below.
  std::vector<HWND> order;
  {
    Registry& reg = Reg();
    std::scoped_lock lock(reg.mutex);
    order = TopLevelInZOrder(reg);
  }
  for (HWND h : order)
    if (IsWindow(h) && !proc(h, lParam)) break;
  return TRUE;
}

namespace {

// False once the callback asked to stop: a stop deep in the tree ends the whole walk.
bool EnumDescendants(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> children;
  {
    Registry& reg = Reg();
    std::scoped_lock lock(reg.mutex);
    for (auto& [key, w] : reg.windows)
      if (w.IsChild() && !w.destroying && w.parent == parent) children.push_back(reinterpret_cast<HWND>(key));
  }
  for (HWND h : children) {
    if (!IsWindow(h)) continue;
    // Each child is reported before its own children, and siblings in creation order. If the
    // callback destroys the child, the recursion finds nothing under it.
    if (!proc(h, lParam) || !EnumDescendants(h, proc, lParam)) return false;
  }
  return true;
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  (void)EnumDescendants(parent, proc, lParam);
  return TRUE;
}

HWND WindowFromPoint(POINT point) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  for (HWND top : TopLevelInZOrder(reg)) {
    Window* w = Find(reg, top);
    if (!Visible(reg, *w) || !Contains(ScreenRect(reg, *w), point)) continue;
    if (w->shape) {
      const RECT r = ScreenRect(reg, *w);
      // The mask is relative to the window's corner. A point in a cut-out part goes on to the
      // window below.
      if (!w->shape->Contains(point.x - r.left, point.y - r.top)) continue;
    }
    // The deepest visible child under the point; later children lie above earlier ones.
    HWND found = top;
    // Each pass goes down one level, and the search ends when no child of the window found so far
    // contains the point.
    for (bool deeper = true; deeper;) {
      deeper = false;
      // Backwards through the handles, so the child created last is tried first.
      for (auto it = reg.windows.rbegin(); it != reg.windows.rend(); ++it) {
        const Window& c = it->second;
        if (!c.IsChild() || c.parent != found || c.destroying || !(c.style & WS_VISIBLE)) continue;
        // A group box is a frame: the pointer reaches what lies inside it.
        if (c.className == WC_BUTTON && (c.style & BS_TYPEMASK) == BS_GROUPBOX) continue;
        if (Contains(ScreenRect(reg, c), point)) {
          found = reinterpret_cast<HWND>(it->first);
          deeper = true;
          break;
        }
      }
    }
    return found;
  }
  return nullptr;
}

// Takes the next z-order number without activating the window.
BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---- activation and focus ----

namespace {

// The windows a window owns stay above it, in their order among themselves, as on the system the
// program was made for; the screen keeps them there too, so a click on a modeless dialog over its
// activated owner reaches the dialog.
void RaiseOwnedWindows(Registry& reg, HWND owner) {
  std::vector<std::pair<std::uint64_t, HWND>> owned;
  for (auto& [key, w] : reg.windows)
    if (!w.IsChild() && !w.destroying && w.parent == owner) owned.push_back({w.zOrder, reinterpret_cast<HWND>(key)});
  // Lowest first, so the order among them survives the renumbering: after an owner raised to 10,
  // owned windows with orders 4 and 7 become 11 and 12 when they own none themselves.
  std::sort(owned.begin(), owned.end());
  for (const auto& [z, h] : owned) {
    Find(reg, h)->zOrder = reg.nextZ++;
    // Windows owned by this one follow at once and so end up above it.
    RaiseOwnedWindows(reg, h);
  }
}

}  // namespace

HWND SetActiveWindow(HWND hwnd) {
  Registry& reg = Reg();
  HWND previous;
  {
    std::scoped_lock lock(reg.mutex);
    Window* w = FindOrFail(reg, hwnd);
    if (!w) return nullptr;
    // A child activates its top-level window.
    while (w->IsChild()) {
      Window* p = Find(reg, w->parent);
      if (!p) break;
      hwnd = w->parent;
      w = p;
    }
    previous = reg.active;
    // A window that is already active gets no message and is not raised again.
    if (previous == hwnd) return previous;
    reg.active = hwnd;
    // The z counter doubles as a clock: a later activation has a larger number, which
    // GetLastActivePopup compares.
    w->activated = reg.nextZ;
    w->zOrder = reg.nextZ++;
    RaiseOwnedWindows(reg, hwnd);
  }
  // The window losing activation hears of it first. The registry already names the new one, so
  // GetActiveWindow gives it in both handlers.
  if (previous) SendMessageW(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd) ? 1 : 0), reinterpret_cast<LPARAM>(previous));
  // The activation handlers may have placed the focus themselves, for example in a control, or
  // destroyed the window. Only an empty focus is filled.
  if (IsWindow(hwnd) && !GetFocus()) SetFocus(hwnd);
  return previous;
}

HWND GetActiveWindow() {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  return reg.active;
}

// Does what SetActiveWindow does and also asks the screen, through the raise hook, to bring the
// window forward.
BOOL SetForegroundWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  SetActiveWindow(hwnd);
  plat::detail::RaiseOnScreen(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetFocus(HWND hwnd) {
  Registry& reg = Reg();
  HWND previous;
  {
    std::scoped_lock lock(reg.mutex);
    if (hwnd && !FindOrFail(reg, hwnd)) return nullptr;
    previous = reg.focus;
    if (previous == hwnd) return previous;
    // Changed before either message is sent, so GetFocus called in a handler returns the new
    // window. Null takes the focus away from all windows.
    reg.focus = hwnd;
  }
  if (previous && IsWindow(previous)) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  return reg.focus;
}

HWND GetLastActivePopup(HWND hwnd) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* owner = FindOrFail(reg, hwnd);
  if (!owner) return nullptr;
  // The window itself is the answer when none of its visible owned windows was activated later.
  // Only directly owned windows are considered.
  HWND best = hwnd;
  std::uint64_t when = owner->activated;
  for (auto& [key, w] : reg.windows) {
    if (w.IsChild() || w.parent != hwnd || w.destroying || !(w.style & WS_VISIBLE)) continue;
    if (w.activated > when) {
      when = w.activated;
      best = reinterpret_cast<HWND>(key);
    }
  }
  return best;
}

// ---- painting ----

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w) return FALSE;
  if (erase) w->erase = true;
  RECT r = rect ? *rect : RECT{0, 0, w->Width(), w->ClientHeight()};
  // Clipped to the client area; a rectangle wholly outside adds nothing to the update area.
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, w->Width());
  r.bottom = std::min<LONG>(r.bottom, w->ClientHeight());
  if (r.left >= r.right || r.top >= r.bottom) return TRUE;
  if (!w->hasInvalid) {
    w->invalid = r;
    w->hasInvalid = true;
  } else {
    // Grows to the box around both: (0, 0, 10, 10) and (50, 50, 60, 60) become (0, 0, 60, 60), so
    // the space between is repainted as well.
    w->invalid = RECT{std::min(w->invalid.left, r.left), std::min(w->invalid.top, r.top),
                      std::max(w->invalid.right, r.right), std::max(w->invalid.bottom, r.bottom)};
  }
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w) return FALSE;
  // The update area is kept as one rectangle: validating part of it validates it only when the
  // part covers it.
  if (!rect || (rect->left <= w->invalid.left && rect->top <= w->invalid.top && rect->right >= w->invalid.right &&
                rect->bottom >= w->invalid.bottom)) {
    w->hasInvalid = false;
    w->erase = false;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  Window* w = FindOrFail(reg, hwnd);
  if (!w) return FALSE;
  // A null rect just asks whether an update is pending. Unlike painting, the query leaves the area
  // as it is.
  if (rect) *rect = w->hasInvalid ? w->invalid : RECT{};
  return w->hasInvalid ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  RECT r;
  // Paints at once on behalf of the caller instead of waiting for the message loop; a hidden
  // window keeps its update area for later.
  if (IsWindowVisible(hwnd) && GetUpdateRect(hwnd, &r, FALSE)) {
    plat::EraseIfAsked(hwnd);
    SendMessageW(hwnd, WM_PAINT, 0, 0);
  }
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::vector<HWND> targets{hwnd};
  if (flags & RDW_ALLCHILDREN) {
    Registry& reg = Reg();
    std::scoped_lock lock(reg.mutex);
    // The list grows while it is walked, so children of children are found too. It is indexed
    // because push_back may move the elements.
    for (std::size_t i = 0; i < targets.size(); ++i)
      for (auto& [key, w] : reg.windows)
        if (w.IsChild() && w.parent == targets[i]) targets.push_back(reinterpret_cast<HWND>(key));
  }
  for (HWND h : targets) {
    // The rectangle is in the named window's coordinates and applies to it alone; descendants are
    // invalidated or validated whole.
    const RECT* r = h == hwnd ? rect : nullptr;
    if (flags & RDW_INVALIDATE) InvalidateRect(h, r, (flags & RDW_ERASE) != 0);
    if (flags & RDW_VALIDATE) ValidateRect(h, r);
  }
  // A separate pass, so all targets are invalidated before the first of them paints.
  if (flags & RDW_UPDATENOW)
    for (HWND h : targets) UpdateWindow(h);
  return TRUE;
}

// ---- dropped files ----

namespace {

// The files of one drop and the point in client coordinates. An HDROP is the address of such a
// record, which lives until DragFinish.
struct DropRecord {
  std::vector<std::wstring> files;
  POINT point;
};

std::mutex& DropMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}

// The live records. A drop handle is looked up here before it is dereferenced, so a finished one
// is refused. DropMutex guards the set and the records in it.
std::set<DropRecord*>& Drops() {
  static auto* drops = new std::set<DropRecord*>();
  return *drops;
}

}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~static_cast<LONG_PTR>(WS_EX_ACCEPTFILES)));
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT count) {
  std::scoped_lock lock(DropMutex());
  auto* record = reinterpret_cast<DropRecord*>(drop);
  if (!Drops().count(record)) return 0;
  // This index asks for the number of files.
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(record->files.size());
  if (index >= record->files.size()) return 0;
  const std::wstring& file = record->files[index];
  // A null buffer asks for the length, which leaves out the terminator, so the caller's buffer
  // needs one place more.
  if (!buffer) return static_cast<UINT>(file.size());
  if (count == 0) return 0;
  const std::size_t n = std::min<std::size_t>(file.size(), count - 1);
  std::copy_n(file.data(), n, buffer);
  buffer[n] = L'\0';
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, LPPOINT point) {
  std::scoped_lock lock(DropMutex());
  auto* record = reinterpret_cast<DropRecord*>(drop);
  if (!Drops().count(record) || !point) return FALSE;
  *point = record->point;
  return TRUE;
}

void DragFinish(HDROP drop) {
  std::scoped_lock lock(DropMutex());
  auto* record = reinterpret_cast<DropRecord*>(drop);
  // Only a record still in the set is deleted, so finishing a drop twice does nothing the second
  // time.
  if (Drops().erase(record)) delete record;
}

namespace plat {

// Changes what GetSystemMetrics reports; windows are neither moved nor told.
void SetScreenSize(int width, int height) {
  g_screenWidth = width;
  g_screenHeight = height;
}

// The record belongs to whoever receives the handle, and DragFinish frees it.
HDROP MakeDrop(const std::vector<std::wstring>& files, POINT clientPoint) {
  auto* record = new DropRecord{files, clientPoint};
  std::scoped_lock lock(DropMutex());
  Drops().insert(record);
  return reinterpret_cast<HDROP>(record);
}

bool PostDrop(HWND hwnd, const std::vector<std::wstring>& files, POINT clientPoint) {
  if (!(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) return false;
  HDROP drop = MakeDrop(files, clientPoint);
  if (PostMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) return true;
  // The message was not queued, so no receiver will ever finish the drop and it is freed here.
  DragFinish(drop);
  return false;
}

// Paints at most one window per call, which lets the loop look at input between paints. Handles
// are walked in creation order, so a parent is painted before its children. A procedure must
// validate its window, or the same one is picked each time.
bool PaintOnePending(DWORD thread) {
  HWND target = nullptr;
  {
    Registry& reg = Reg();
    std::scoped_lock lock(reg.mutex);
    for (auto& [key, w] : reg.windows)
      if (w.thread == thread && w.hasInvalid && !w.destroying && Visible(reg, w)) {
        target = reinterpret_cast<HWND>(key);
        break;
      }
  }
  if (!target) return false;
  EraseIfAsked(target);
  SendMessageW(target, WM_PAINT, 0, 0);
  return true;
}

void EraseIfAsked(HWND hwnd) {
  {
    Registry& reg = Reg();
    std::scoped_lock lock(reg.mutex);
    Window* w = Find(reg, hwnd);
    if (!w || !w->erase) return;
    // Cleared before the message goes out, so a request made by the handler itself is kept for the
    // next paint.
    w->erase = false;
  }
  HDC dc = ::GetDC(hwnd);
  if (!dc) return;
  SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  ::ReleaseDC(hwnd, dc);
}

std::vector<HWND> TopLevelWindows() {
  Registry& reg = Reg();
  std::scoped_lock lock(reg.mutex);
  return TopLevelInZOrder(reg);
}

namespace detail {
namespace {
// Both hooks are null until the screen side sets them, and the calls below then do nothing.
std::atomic<void (*)(HWND)> g_raise{nullptr};
std::atomic<void (*)(HWND)> g_drag{nullptr};
}
void SetScreenPump(LoopWork pump) { g_screenPump = pump; }
void SetMoveDragHook(void (*hook)(HWND)) { g_drag = hook; }
void StartMoveDrag(HWND hwnd) {
  // Loaded once into a local, so the pointer tested is the one called even if another thread
  // changes the hook.
  if (auto hook = g_drag.load()) hook(hwnd);
}
void SetRaiseHook(void (*hook)(HWND)) { g_raise = hook; }
void RaiseOnScreen(HWND hwnd) {
  if (auto hook = g_raise.load()) hook(hwnd);
}
}  // namespace detail

}  // namespace plat
