// The window model: windows are objects behind HWND handles, each with a class, a window
// procedure, a parent (or owner), a rectangle, a text, a style and the thread that created it.
// The model is the truth; the on-screen layer (platform/ui/screen.h) shows its top-level windows.
//
// Implemented: window classes, create/destroy with the creation and destruction messages,
// subclassing through GWLP_WNDPROC, SendMessage (directly on the window's own thread, else as a
// sent message that the owner runs while it pumps), the default procedure (text, close, paint,
// caption hit-test), rectangles with caption and menu bands, visibility, parents, posted messages
// (through the creating thread's message loop), z-order, activation and focus, minimised windows,
// update areas painted by the loop, dropped files.
// Not yet: maximised windows, update regions beyond one rectangle; the windows of a thread that
// ends stay until destroyed, and get no more messages from other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/base/messages.h"
#include "platform/thread/message_loop.h"

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// ---- styles ----
inline constexpr DWORD WS_OVERLAPPED = 0x00000000u;
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_MINIMIZE = 0x20000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_DISABLED = 0x08000000u;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000u;
inline constexpr DWORD WS_CAPTION = 0x00C00000u;
inline constexpr DWORD WS_BORDER = 0x00800000u;
inline constexpr DWORD WS_DLGFRAME = 0x00400000u;
inline constexpr DWORD WS_VSCROLL = 0x00200000u;
inline constexpr DWORD WS_HSCROLL = 0x00100000u;
inline constexpr DWORD WS_SYSMENU = 0x00080000u;
inline constexpr DWORD WS_THICKFRAME = 0x00040000u;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010u;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080u;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000u;

// ---- window classes ----
struct WNDCLASSW {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCWSTR lpszMenuName = nullptr;
  LPCWSTR lpszClassName = nullptr;
};
using WNDCLASS = WNDCLASSW;

// Class names compare without regard to case. Registering a name twice fails with
// ERROR_CLASS_ALREADY_EXISTS; a class with live windows cannot be unregistered (ERROR_CLASS_HAS_WINDOWS).
ATOM RegisterClassW(const WNDCLASSW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount);

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;

// ---- create and destroy ----
// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCTW {
  LPVOID lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  LPCWSTR lpszName = nullptr;
  LPCWSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};
using CREATESTRUCT = CREATESTRUCTW;
using LPCREATESTRUCTW = CREATESTRUCTW*;
using LPCREATESTRUCT = CREATESTRUCTW*;

// Creates a window of a registered class, owned by the calling thread. With WS_CHILD the parent is
// required and x, y are in its client coordinates; otherwise a parent is the owner and x, y are
// screen coordinates. For a child, `menu` is its id. Sends WM_NCCREATE (FALSE fails the creation),
// WM_CREATE (-1 fails it and destroys the window), then WM_SIZE and WM_MOVE; WS_VISIBLE shows the
// window afterwards. Returns null on failure, with the last error set.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY, destroys the child and owned windows, then sends WM_NCDESTROY, after which the
// handle is dead for good (handles are never reused). False for a dead handle or a window already
// being destroyed.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

// ---- procedures and messages ----
// Calls the window's current procedure and returns its result. On the window's own thread the
// call is direct. From another thread the message waits, ahead of posted ones, until the owner
// pumps its message loop or itself waits in a send; the caller blocks meanwhile but keeps handling
// messages sent to its own windows. A send to a thread that never pumps waits until that thread
// ends. A dead handle, a window destroyed before its thread handled the message, or an owner
// thread that has ended gives 0 and ERROR_INVALID_WINDOW_HANDLE.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// TRUE inside a procedure that runs for a message sent from another thread.
inline BOOL InSendMessage() { return plat::InSendMessage() ? TRUE : FALSE; }
// Answers the sending thread now, while the procedure goes on; FALSE outside another thread's send.
inline BOOL ReplyMessage(LRESULT result) { return plat::ReplyMessage(result) ? TRUE : FALSE; }
// Queues the message on the message loop of the thread that created the window; it is sent to the
// window when that thread pumps. FALSE for a dead handle or a thread without a loop.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The creating thread's id (plat::GetCurrentThreadId); 0 for a dead handle.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
// Calls `proc` (typically the procedure a subclass replaced); a null procedure gives 0.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The default handling: keeps the text (WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH), destroys on
// WM_CLOSE, turns SC_CLOSE into WM_CLOSE, accepts WM_NCCREATE, erases with the class's brush,
// answers WM_CTLCOLOR* with the system colours; everything else gives 0.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- window data ----
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
// Set return the previous value. An unknown index gives 0 and ERROR_INVALID_INDEX. A procedure
// set with GWLP_WNDPROC takes effect from the next message. Setting GWL_STYLE changes visibility
// with WS_VISIBLE but sends nothing.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// The 32-bit forms serve the indexes whose values fit (styles, id, user data); a pointer never fits
// a LONG here, so GWLP_WNDPROC and GWLP_HINSTANCE fail with ERROR_INVALID_INDEX.
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LONG GetWindowLongW(HWND hwnd, int index);

// ---- text ----
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// Copies at most maxCount - 1 characters and a terminator; returns the characters copied.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);

// ---- geometry and visibility ----
// Windows have no side frames. A WS_CAPTION window has a caption band of SM_CYCAPTION pixels at
// its top and, when it is top-level with a menu, a menu bar of SM_CYMENUSIZE pixels under it; the
// client area is the rest. Other windows' client area is the whole window. A child's position is
// in its parent's client coordinates.
BOOL GetWindowRect(HWND hwnd, LPRECT rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, LPRECT rect);  // (0, 0, width, height)
// Position and size changes send WM_SIZE (SIZE_RESTORED, width, height) and WM_MOVE (x, y), each
// only when that part changed. Negative sizes become 0.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(LONG_PTR{1});
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(LONG_PTR{-1});
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(LONG_PTR{-2});
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
// Only the top-most flag of the z-order is kept (HWND_TOPMOST / HWND_NOTOPMOST).
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;
// SW_HIDE hides, every other command shows; WM_SHOWWINDOW is sent when visibility changes, and a
// window coming into view is invalidated. The minimising commands set WS_MINIMIZE and send WM_SIZE
// SIZE_MINIMIZED; SW_RESTORE, SW_SHOWNORMAL and SW_SHOWMAXIMIZED clear it (WM_SIZE SIZE_RESTORED).
// SW_SHOW, SW_SHOWNORMAL, SW_RESTORE and SW_SHOWMAXIMIZED activate a top-level window.
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int command);
// True when the window and every parent up its chain of child windows are visible.
BOOL IsWindowVisible(HWND hwnd);
// The parent of a child window, the owner of a pop-up window, else null.
HWND GetParent(HWND hwnd);

// The names callers write without the width suffix.
inline ATOM RegisterClass(const WNDCLASSW* wc) { return RegisterClassW(wc); }
inline HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance,
                         param);
}
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageW(h, m, w, l); }
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageW(h, m, w, l); }
inline LRESULT CallWindowProc(WNDPROC p, HWND h, UINT m, WPARAM w, LPARAM l) {
  return CallWindowProcW(p, h, m, w, l);
}
inline LRESULT DefWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
inline LONG_PTR SetWindowLongPtr(HWND h, int i, LONG_PTR v) { return SetWindowLongPtrW(h, i, v); }
inline LONG_PTR GetWindowLongPtr(HWND h, int i) { return GetWindowLongPtrW(h, i); }
inline LONG SetWindowLong(HWND h, int i, LONG v) { return SetWindowLongW(h, i, v); }
inline LONG GetWindowLong(HWND h, int i) { return GetWindowLongW(h, i); }
inline BOOL SetWindowText(HWND h, LPCWSTR t) { return SetWindowTextW(h, t); }
inline int GetWindowText(HWND h, LPWSTR b, int n) { return GetWindowTextW(h, b, n); }
inline int GetWindowTextLength(HWND h) { return GetWindowTextLengthW(h); }

// ---- the thread's queue, under the names callers use ----
inline void PostQuitMessage(int exitCode) { plat::PostQuitMessage(exitCode); }
// Window timers are keyed by (window, id) on the calling thread's loop; WM_TIMER goes to the window.
inline UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  return plat::SetTimer(hwnd, id, elapseMs, proc);
}
inline BOOL KillTimer(HWND hwnd, UINT_PTR id) { return plat::KillTimer(hwnd, id) ? TRUE : FALSE; }

// ---- control colours: wParam the control's DC, lParam the control; the result is a brush ----
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT CTLCOLOR_MSGBOX = 0;
inline constexpr UINT CTLCOLOR_EDIT = 1;
inline constexpr UINT CTLCOLOR_LISTBOX = 2;
inline constexpr UINT CTLCOLOR_BTN = 3;
inline constexpr UINT CTLCOLOR_DLG = 4;
inline constexpr UINT CTLCOLOR_SCROLLBAR = 5;
inline constexpr UINT CTLCOLOR_STATIC = 6;

// ---- system metrics ----
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_MOUSEPRESENT = 19;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CMOUSEBUTTONS = 43;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CXMENUSIZE = 54;
inline constexpr int SM_CYMENUSIZE = 55;
inline constexpr int SM_CXMAXIMIZED = 61;
inline constexpr int SM_CYMAXIMIZED = 62;
inline constexpr int SM_MOUSEWHEELPRESENT = 75;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;
namespace plat {
// Chosen so that the main frame's layout comes out at its default sizes.
inline constexpr int kCaptionHeight = 34;
inline constexpr int kMenuBarHeight = 19;
}  // namespace plat
// The screen comes from plat::SetScreenSize (the display's size once one is open); dialog frames
// are 0, the caption 34, the menu bar 19. Unknown indexes give 0.
int GetSystemMetrics(int index);

// ---- coordinates, menus, z-order ----
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// From one client area to another (null: the screen). Returns the offset, x in the low word.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// A top-level window's menu bar; setting or removing it changes the client area (WM_SIZE).
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);
BOOL IsIconic(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
// Top-level windows, nearest the top first (top-most ones first); a FALSE from `proc` stops.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
// Every descendant, depth first.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
// The deepest visible window under a screen point, in z-order; null over no window.
HWND WindowFromPoint(POINT point);
BOOL BringWindowToTop(HWND hwnd);

// ---- activation and focus (one active window and one focus per process) ----
// Activating brings the window to the top of its band, sends WM_ACTIVATE (WA_INACTIVE to the
// window losing it, WA_ACTIVE to the new one) and gives it the focus when no window has it. A
// child activates its top-level window. Returns the previous active window.
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
// Activates and raises the window on screen.
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
// Sends WM_KILLFOCUS to the window losing the focus, WM_SETFOCUS to the new one.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
// The visible pop-up owned by `hwnd` that was active last, else `hwnd` itself.
HWND GetLastActivePopup(HWND hwnd);

// ---- painting ----
// The update area is kept as one rectangle in client coordinates. A visible window with an update
// area gets WM_PAINT from its thread's loop when nothing else is waiting, pass after pass until it
// is validated (DefWindowProc validates on WM_PAINT).
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;
inline constexpr UINT RDW_NOFRAME = 0x0800;
// A null rectangle means the whole client area.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Validates the update area when `rect` is null or covers it.
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// TRUE when there is an update area; `rect` gets it (empty when none).
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// Sends WM_PAINT now when the visible window has an update area.
BOOL UpdateWindow(HWND hwnd);
// RDW_INVALIDATE, RDW_VALIDATE, RDW_ALLCHILDREN and RDW_UPDATENOW; regions are not kept (null only).
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);

// ---- dropped files ----
struct HDROP__ {
  int unused;
};
using HDROP = HDROP__*;
// Sets or clears WS_EX_ACCEPTFILES; only such windows get WM_DROPFILES (wParam: the HDROP).
void DragAcceptFiles(HWND hwnd, BOOL accept);
// Index 0xFFFFFFFF gives the count; a null buffer gives the length of the path at `index`;
// otherwise copies at most count - 1 characters and a terminator and returns the characters copied.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT count);
inline UINT DragQueryFile(HDROP d, UINT i, LPWSTR b, UINT c) { return DragQueryFileW(d, i, b, c); }
// The drop point in the client coordinates of the window.
BOOL DragQueryPoint(HDROP drop, LPPOINT point);
// Frees the drop; a stale or foreign handle is ignored.
void DragFinish(HDROP drop);

namespace plat {

void SetScreenSize(int width, int height);
// A drop record for WM_DROPFILES, and a drop posted to a window that accepts files (false when it
// does not or the handle is dead). The receiver frees it with DragFinish.
HDROP MakeDrop(const std::vector<std::wstring>& files, POINT clientPoint);
bool PostDrop(HWND hwnd, const std::vector<std::wstring>& files, POINT clientPoint);
// Sends WM_PAINT to one visible window of the thread that has an update area; false when none.
// An update area invalidated with erasing gets WM_ERASEBKGND (wParam: a DC of the window) first.
bool PaintOnePending(DWORD thread);
// WM_ERASEBKGND now when the window's update area asks for it.
void EraseIfAsked(HWND hwnd);
// Top-level windows, nearest the top first.
std::vector<HWND> TopLevelWindows();

namespace detail {
// The on-screen layer raises its windows when asked to.
void SetRaiseHook(void (*hook)(HWND));
void RaiseOnScreen(HWND hwnd);
// WM_SYSCOMMAND SC_MOVE (with HTCAPTION in its low bits) starts a drag of the window with the
// pointer; the on-screen layer does it, headless there is nothing to drag.
void SetMoveDragHook(void (*hook)(HWND));
void StartMoveDrag(HWND hwnd);
// The on-screen layer's pump, run by every thread's loop before its paints (see plat::LoopWork).
void SetScreenPump(LoopWork pump);
}  // namespace detail

// The thread that created the window (plat::GetCurrentThreadId), 0 for a dead handle.
DWORD GetWindowThread(HWND hwnd);
// The off-screen pixels a window's DC draws into: 32-bit 0x00RRGGBB words, top row first, the
// size of the client area. The same surface comes back until the window's size changes; a window
// shown on screen later presents it.
struct WindowSurface {
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;
  // For the screen, which shows it again only when it may have changed: the DCs that hold it, and
  // a count their drawing calls raise as each starts and ends.
  std::atomic<int> dcs{0};
  std::atomic<std::uint64_t> drawn{0};
  // What the window's DC drew over its shown children (see BeginDcDrawing): per pixel the drawing's
  // sequence number, 0 where none; empty while there is none. Guarded by overMutex.
  std::mutex overMutex;
  std::vector<std::uint64_t> over;
  std::uint64_t overNewest = 0;  // the newest sequence number in `over`
  std::atomic<bool> overBusy{false};  // a drawing call is finding what it draws over the children
};
// Null for a dead handle.
std::shared_ptr<WindowSurface> GetWindowSurface(HWND hwnd);
// The surface for the screen, which only reads it. `handedOut` counts the GetWindowSurface calls
// (anyone may draw into what they got); `held`: someone besides the window and its DCs holds it
// now, maybe drawing. With the same count and `drawn`, and nothing held, its pixels are as when
// last read.
struct SurfaceReading {
  std::shared_ptr<WindowSurface> surface;  // null for a dead handle
  std::uint64_t handedOut = 0;
  bool held = false;
};
SurfaceReading ReadWindowSurface(HWND hwnd);
namespace detail {
// The surface a window's DC draws into, counted in its `dcs` until ReleaseDcSurface; null for a
// dead handle.
std::shared_ptr<WindowSurface> AcquireDcSurface(HWND hwnd);
void ReleaseDcSurface(std::shared_ptr<WindowSurface>& surface);

// A window without WS_CLIPCHILDREN draws through its DC over its children: what one drawing call
// puts into the areas of its shown children is shown above them until they draw again (whatever
// is drawn last wins). A child draws when its DC draws, its surface is handed out, its device
// presents a new frame, or its parent's paint is done: the platform repaints a parent's children
// after the parent, so a parent's WM_PAINT and WM_ERASEBKGND stay under them, except under a
// device's frame, which only its device draws again. The GDI layer brackets each drawing call on a
// window's DC with these two.
struct DcDrawing {
  HWND window = nullptr;
  std::shared_ptr<WindowSurface> surface;
  std::vector<RECT> areas;    // the children's areas, disjoint, in client coordinates
  std::vector<DWORD> before;  // their pixels before the call, area by area, row by row
};
// `bounds`: the client rectangle the call may draw in, null when not known.
void BeginDcDrawing(HWND hwnd, const std::shared_ptr<WindowSurface>& surface, DcDrawing& drawing,
                    const RECT* bounds = nullptr);
// How many drawing calls so far had pixels of children in reach (and so copied them).
std::uint64_t DcDrawingsOverChildren();
void EndDcDrawing(DcDrawing& drawing) noexcept;
// A present of the device presenting into `hwnd` (the on-screen layer tells); `shown` false: it is gone.
void NoteDeviceFrame(HWND hwnd, bool shown);
// The window's newest drawing (its own, or of a window inside it), as a sequence number.
std::uint64_t LastDrawnWithin(HWND hwnd);
}  // namespace detail

// A window's shape (what SetWindowRgn gives it): one byte per pixel of its window rectangle, row by
// row, non-zero inside. Outside it the window is neither drawn nor hit by the pointer. An owned
// pop-up with a shape is drawn over its owner's window on screen, not as a window of its own.
struct WindowShape {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> inside;
  bool Contains(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           inside[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] != 0;
  }
};
// Null (or a shape without pixels) makes the window rectangular again. False for a dead handle.
bool SetWindowShape(HWND hwnd, std::shared_ptr<const WindowShape> shape);
std::shared_ptr<const WindowShape> GetWindowShape(HWND hwnd);

}  // namespace plat

// The region (window coordinates) becomes the window's shape, and the window owns it: the handle
// is deleted here and must not be used again. Null makes the window rectangular. 0 for a dead
// window or a bad region, which then stays the caller's.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);

namespace plat {

// A picture laid over a window's client area on screen, above its children and any device frame:
// 0xAARRGGBB words, top row first, at (left, top) of the client area. Alpha 0 leaves what lies
// under it; it draws no window of its own and takes no pointer input.
struct WindowOverlay {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;
};
// One per window; null removes it. False for a dead handle.
bool SetWindowOverlay(HWND hwnd, std::shared_ptr<const WindowOverlay> overlay);
std::shared_ptr<const WindowOverlay> GetWindowOverlay(HWND hwnd);

// How many windows are alive in the process (for leak checks).
std::size_t LiveWindowCount();

}  // namespace plat
