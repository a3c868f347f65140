/*
 * Reacts to window messages on behalf of the main window and the view: most messages are acted on
 * and then passed to CWndHook, while the cursor message is answered here. A menu selection makes
 * CMenuToolTip ask for a text, find the open menu and hand a rectangle to CMenuToolTipWnd, which
 * appears after a timer. CMenuLoop keeps the global menu and power state that other code reads.
 * Calls into other folders go through g_hookServices, whose functions may be unset and are tested
 * before use. A suspend takes the controller lock and the matching resume gives it back, so the
 * two have to stay paired.
 */
#include "app/menu_hooks.h"

#include <algorithm>

#include "app/cursors.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/vek_menu.h"
#include "core/global_locks.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "platform/gdi/wingdi.h"
#include "platform/input/input.h"
#include "platform/time/time.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

bool MenuActivitySeen = false;
bool InMenuLoop = false;
ULONGLONG MenuLoopStartTime = 0;
LONG MenuTimeTotalMs = 0;
LONG MenuTimeSessionMs = 0;
bool PowerSuspended = false;
bool PowerResumed = false;
bool SuspendGranted = false;

namespace {

AppHookServices g_hookServices;

constexpr int kHookColourInfoText = 23;
constexpr int kHookColourInfoBack = 24;
constexpr UINT kHookTipShowMs = 1000;
constexpr UINT kHookDrawCalcRect = 0x400;
constexpr WPARAM kHookQuerySuspend = 0, kHookQueryStandby = 1;
constexpr WPARAM kHookResumeCritical = 6, kHookResumeSuspend = 7, kHookResumeStandby = 8;
constexpr UINT kHookDropPathChars = 2048;

// The trace gets this helper's line whoever calls it, so only the event id tells the callers
// apart.
void HookDispatch(std::int32_t id) {
  Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::make_unique<Vekra::CHLEvent>(id), L"MenuLoop",
                                                          __LINE__);
}

// Lock on suspend and Unlock on resume or reset have to reach the same section, so they fetch it
// here.
CCriticalSection& HookControllerSection() {
  return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kController);
}

}  // namespace

// Replaces the whole set: a function left unset in the argument is unset afterwards, even if an
// earlier call had given it.
void SetAppHookServices(AppHookServices services) { g_hookServices = std::move(services); }
const AppHookServices& HookServices() { return g_hookServices; }

void CloseTooltipsAtExit() {
  if (g_hookServices.closeTooltips) g_hookServices.closeTooltips();
}

// ---- the tip window ----

BOOL CMenuToolTipWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // The assignment replaces the style that Create passes, WS_VISIBLE included, so the window stays
  // hidden until ShowNow.
  cs.style = WS_POPUP | WS_BORDER;
  // A tool window gets no taskbar button.
  cs.dwExStyle |= WS_EX_TOOLWINDOW;
  return TRUE;
}

BOOL CMenuToolTipWnd::Create(CWnd* parent) {
  NONCLIENTMETRICSW metrics{};
  // The system tells the layout of the structure by cbSize, so it must be set before the call.
  metrics.cbSize = 500;
  // A font made earlier is kept. If the metrics can't be read there is no font, and DrawTipText
  // uses the one already in the device context.
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0) && !m_font.m_hObject)
    m_font.CreateFontIndirect(&metrics.lfMenuFont);
  const RECT empty{};
  return CreateEx(0, WC_STATIC, L"", WS_POPUP | WS_VISIBLE, empty, parent, 0);
}

void CMenuToolTipWnd::ShowTip(const RECT& rect, const CString& text, UINT delayMs) {
  if (!GetSafeHwnd()) return;
  // The place and height must be set before the text: SetWindowText sends WM_SETTEXT, whose
  // handler reads the window's present height and keeps it.
  SetWindowPos(CWnd::FromHandle(HWND_TOPMOST), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOACTIVATE);
  SetWindowText(text);
  ShowAfter(delayMs);
}

// Zero shows the tip at once. Otherwise a timer is set, and setting it again under the same id
// restarts the wait.
void CMenuToolTipWnd::ShowAfter(UINT delayMs) {
  if (delayMs == 0) {
    ShowNow();
    return;
  }
  ::SetTimer(GetSafeHwnd(), kTimerId, delayMs, nullptr);
}

// SW_SHOWNA shows the window without activating it, since a change of activation would close the
// menu. The timer is killed because a window timer repeats until then.
void CMenuToolTipWnd::ShowNow() {
  m_visible = true;
  ShowWindow(SW_SHOWNA);
  ::InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
  ::UpdateWindow(GetSafeHwnd());
  ::KillTimer(GetSafeHwnd(), kTimerId);
}

// The timer is killed before m_visible is tested: a tip still waiting is not visible yet, and
// would otherwise appear after it was hidden.
void CMenuToolTipWnd::Hide() {
  if (!GetSafeHwnd()) return;
  ::KillTimer(GetSafeHwnd(), kTimerId);
  if (!m_visible) return;
  m_visible = false;
  ShowWindow(SW_HIDE);
}

void CMenuToolTipWnd::DrawTipText(HDC dc, const CString& text, RECT& rect, UINT format) {
  HGDIOBJ old = m_font.m_hObject ? ::SelectObject(dc, m_font.m_hObject) : nullptr;
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text, text.GetLength(), &size);
  // Only this bit of the format is looked at; without it the text is drawn.
  if (format & kHookDrawCalcRect) {
    rect.right = rect.left + size.cx;
    rect.bottom = rect.top + size.cy;
  } else {
    HBRUSH back = ::GetSysColorBrush(kHookColourInfoBack);
    // GetSysColorBrush gives null for a colour the system doesn't have, hence the second choice.
    if (!back) back = ::GetSysColorBrush(COLOR_WINDOW);
    ::FillRect(dc, &rect, back);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(kHookColourInfoText));
    // One line, centred both ways.
    const int x = rect.left + (rect.right - rect.left - size.cx) / 2;
    // With a rectangle 20 high and a text 14 high, the text starts 3 below the top.
    const int y = rect.top + (rect.bottom - rect.top - size.cy) / 2;
    ::TextOutW(dc, x, y, text, text.GetLength());
  }
  // The font is taken out again before the caller releases the device context.
  if (old) ::SelectObject(dc, old);
}

LRESULT CMenuToolTipWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kTimerId) ShowNow();
      return 0;
    // Fits the window to the new text, then lets the base class store it. The text comes from
    // lParam because the window still holds the old one. A text 100 wide gives 100 + 2 * 4 = 108;
    // with kMarginY at 0 the height stays.
    case WM_SETTEXT: {
      RECT window{};
      GetWindowRect(&window);
      const CString text(reinterpret_cast<const wchar_t*>(lParam));
      RECT measured{};
      if (HDC dc = ::GetDC(GetSafeHwnd())) {
        DrawTipText(dc, text, measured, kHookDrawCalcRect);
        ::ReleaseDC(GetSafeHwnd(), dc);
      }
      const int width = measured.right - measured.left + 2 * kMarginX;
      const int height = kMarginY == 0 ? window.bottom - window.top : measured.bottom - measured.top + 2 * kMarginY;
      SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    // Painting uses GetDC, not BeginPaint, so the window has to be validated by hand; otherwise
    // WM_PAINT would keep coming.
    case WM_PAINT: {
      RECT client{};
      GetClientRect(&client);
      CString text;
      GetWindowText(text);
      if (HDC dc = ::GetDC(GetSafeHwnd())) {
        DrawTipText(dc, text, client, 0x25);
        ::ReleaseDC(GetSafeHwnd(), dc);
      }
      ::ValidateRect(GetSafeHwnd(), nullptr);
      return 0;
    }
    default: break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// ---- the menu tooltip ----

void CMenuToolTip::DoHideTip() {
  // Clearing the item as well lets the same item start a new tip when it is highlighted again.
  m_tip.Hide();
  m_currentItem = 0;
}

// Takes the first top-level window of class #32768, the system's class for menus, and stops the
// enumeration there. Gives null if no menu is open.
HWND CMenuToolTip::FindMenuWindow() {
  struct Search {
    HWND found = nullptr;
  } search;
  ::EnumWindows(
      [](HWND hwnd, LPARAM lParam) -> BOOL {
        wchar_t name[32] = {};
        ::GetClassNameW(hwnd, name, 32);
        if (std::wstring(name) != L"#32768") return TRUE;
        reinterpret_cast<Search*>(lParam)->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// WM_MENUSELECT names an item by id but GetMenuItemRect wants its position, so the loop looks the
// position up. An id that isn't in the menu gives an empty rectangle.
RECT CMenuToolTip::GetItemTipRect(HWND menuWindow, HMENU menu, UINT item) {
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (::GetMenuItemID(menu, i) != item) continue;
    RECT itemRect{}, windowRect{};
    ::GetMenuItemRect(nullptr, menu, static_cast<UINT>(i), &itemRect);
    ::GetWindowRect(menuWindow, &windowRect);
    // The tip sets its own width from its text.
    return RECT{windowRect.right, itemRect.top, 300, itemRect.bottom};
  }
  return RECT{};
}

// For MSGF_MENU lParam is the menu's window. The tip goes when the pointer leaves that window, but
// only after a mouse selection: with the keyboard the pointer may rest anywhere.
void CMenuToolTip::OnEnterIdle(WPARAM wParam, LPARAM lParam) {
  if (wParam != MSGF_MENU || !m_mouseSelection) return;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  if (::WindowFromPoint(cursor) != reinterpret_cast<HWND>(lParam)) DoHideTip();
}

LRESULT CMenuToolTip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ENTERMENULOOP:
      m_inMenuLoop = true;
      m_currentItem = 0;
      break;
    case WM_EXITMENULOOP:
      m_inMenuLoop = false;
      DoHideTip();
      break;
    case WM_ENTERIDLE: OnEnterIdle(wParam, lParam); break;
    case WM_MENUSELECT: {
      // The tip window is made at the first selection, with the hooked window as its parent.
      if (!m_tip.GetSafeHwnd()) m_tip.Create(CWnd::FromHandle(m_hWnd));
      const UINT item = LOWORD(wParam);
      const UINT flags = HIWORD(wParam);
      if (flags == 0xFFFF) m_mouseSelection = false;
      // Flags of 0xFFFF tell that the menu was closed. For a submenu the low word is a position
      // and not an id, so no text can be looked up.
      if (flags == 0xFFFF || (flags & (MF_SEPARATOR | MF_POPUP))) {
        DoHideTip();
        break;
      }
      // The same item highlighted again keeps its timer.
      if (item == m_currentItem) break;
      const CString text = g_hookServices.menuTipText ? g_hookServices.menuTipText(item) : CString();
      // Without a text the search through the windows is spared.
      HWND menuWindow = text.IsEmpty() ? nullptr : FindMenuWindow();
      if (!menuWindow) {
        DoHideTip();
        break;
      }
      m_mouseSelection = (flags & MF_MOUSESELECT) != 0;
      const RECT rect = GetItemTipRect(menuWindow, reinterpret_cast<HMENU>(lParam), item);
      // Hiding first stops the previous item's timer, so the new tip waits its full delay instead
      // of jumping from item to item.
      m_tip.Hide();
      m_currentItem = item;
      m_tip.ShowTip(rect, text, kHookTipShowMs);
      break;
    }
    default: break;
  }
  return CWndHook::WindowProc(message, wParam, lParam);
}

// ---- the menu loop ----

LRESULT CMenuLoop::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MENUSELECT: MenuActivitySeen = RedrawNeeded = InMenuLoop = true; break;
    case WM_ENTERMENULOOP: {
      MenuLoopStartTime = plat::TickCount64();
      // The flags are set before the events go out, so a handler already finds InMenuLoop true.
      MenuActivitySeen = RedrawNeeded = InMenuLoop = true;
      CVekMenu::EnableRefreshWall(MenuServices().focusQuadLinkable && MenuServices().focusQuadLinkable());
      HookDispatch(Vekra::HLE_Int_InModalDialogOn);
      HookDispatch(Vekra::InMenu);
      break;
    }
    case WM_EXITMENULOOP: {
      MenuActivitySeen = RedrawNeeded = true;
      InMenuLoop = false;
      // Entered at 10000 and left at 12500, the loop adds 2500 to both times.
      const auto elapsed = static_cast<LONG>(plat::TickCount64() - MenuLoopStartTime);
      MenuTimeTotalMs += elapsed;
      MenuTimeSessionMs += elapsed;
      HookDispatch(Vekra::HLE_Int_InModalDialogOff);
      break;
    }
    case WM_MOVE:
    case WM_MOVING:
      if (g_hookServices.mainWindowMoved) g_hookServices.mainWindowMoved();
      break;
    case WM_POWERBROADCAST:
      if (wParam == kHookQuerySuspend || wParam == kHookQueryStandby) {
        // A second query while suspended must not lock again, as a resume unlocks once.
        if (!PowerSuspended) {
          HookControllerSection().Lock();
          PowerSuspended = true;
          PowerResumed = false;
          // Granted unless a started bridge refuses in preSuspend, which runs with the lock held.
          SuspendGranted = true;
          if (g_hookServices.bridgeStarted && g_hookServices.bridgeStarted() && g_hookServices.preSuspend)
            SuspendGranted = g_hookServices.preSuspend(static_cast<int>(wParam));
        }
      } else if (wParam == kHookResumeCritical || wParam == kHookResumeSuspend || wParam == kHookResumeStandby) {
        // A resume without a suspend before it is passed over; unlocking then would release a lock
        // that was not taken.
        if (PowerSuspended) {
          HookControllerSection().Unlock();
          if (g_hookServices.bridgeStarted && g_hookServices.bridgeStarted() && g_hookServices.endSuspend)
            g_hookServices.endSuspend();
          PowerResumed = true;
          PowerSuspended = false;
        }
      }
      break;
    case WM_DROPFILES: {
      Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::StopLoading, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
      // Only the first dropped file is used, and a path is cut at 2047 characters to leave room
      // for the final zero.
      wchar_t path[kHookDropPathChars] = {};
      ::DragQueryFileW(reinterpret_cast<HDROP>(wParam), 0, path, kHookDropPathChars);
      CString file(path);
      file.Remove(L'"');
      // With no path the loading state is left alone, though StopLoading has been posted by then.
      if (!file.IsEmpty()) GetLoadingState().SetType3Url(file);
      break;
    }
    default: break;
  }
  return CWndHook::WindowProc(message, wParam, lParam);
}

// Returning 1 ends the handling, so the window class's cursor isn't put back. An index out of
// range, such as -1, shows cursor 0.
LRESULT CSetCursor::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETCURSOR) {
    ::SetCursor(CursorOfIndex(CursorIndex >= 0 && CursorIndex < kCursorCount ? CursorIndex : 0));
    return 1;
  }
  return CWndHook::WindowProc(message, wParam, lParam);
}

// Each hook is built at its first use and lives until the program ends.
CMenuToolTip& MenuToolTipHook() {
  static CMenuToolTip hook;
  return hook;
}
CMenuLoop& MenuLoopHook() {
  static CMenuLoop hook;
  return hook;
}
CSetCursor& SetCursorHook() {
  static CSetCursor hook;
  return hook;
}

bool IsInterfaceDialogCapturing() {
  return g_hookServices.interfaceCapturing && g_hookServices.interfaceCapturing();
}

// The control hears of the loss before the system capture is released, which happens even when no
// service is set.
void ReleaseInterfaceDialogCapture() {
  if (g_hookServices.releaseInterfaceCapture) g_hookServices.releaseInterfaceCapture();
  ::ReleaseCapture();
}

void ResetMenuHookState() {
  MenuActivitySeen = InMenuLoop = false;
  MenuLoopStartTime = 0;
  MenuTimeTotalMs = MenuTimeSessionMs = 0;
  // Must come before the flag is cleared: PowerSuspended is the only record that the section is
  // still locked.
  if (PowerSuspended) HookControllerSection().Unlock();
  PowerSuspended = PowerResumed = SuspendGranted = false;
}
