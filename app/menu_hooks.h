// The hooks of the main window and the view: the menu item's tooltip, the menu loop (modal-state
// events, menu times, power suspend and resume, dropped files) and the 3D surface's cursor.
#pragma once

#include <functional>

#include "core/wnd_hook.h"
#include "platform/ui/afxwin.h"

// ---- the menu loop's state, read by the view's frame update ----
extern bool MenuActivitySeen;
extern bool InMenuLoop;
extern ULONGLONG MenuLoopStartTime;
// Milliseconds spent in menus, as the statistics report them.
extern LONG MenuTimeTotalMs;
extern LONG MenuTimeSessionMs;
extern bool PowerSuspended;
extern bool PowerResumed;
extern bool SuspendGranted;

// What the hooks need of other folders. Unset, a fact reads false and a step does nothing.
struct AppHookServices {
  // The tip text of a menu item (My Places and history entries); empty for none.
  std::function<CString(UINT item)> menuTipText;
  // The renderer bridge has been started: it is told of a suspend and of its end.
  std::function<bool()> bridgeStarted;
  std::function<bool(int reason)> preSuspend;
  std::function<void()> endSuspend;
  // An in-scene interface control holds the mouse capture; tells it that it loses it.
  std::function<bool()> interfaceCapturing;
  std::function<void()> releaseInterfaceCapture;
  // The main window moved (the tooltips and the party dialogs follow it), and the program ends
  // (every tooltip is hidden and its window closed).
  std::function<void()> mainWindowMoved;
  std::function<void()> closeTooltips;
};
// The program's end: closes the tooltips.
void CloseTooltipsAtExit();
void SetAppHookServices(AppHookServices services);
const AppHookServices& HookServices();

// The small borderless window beside the open menu.
class CMenuToolTipWnd : public CWnd {
public:
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr int kMarginX = 4;
  static constexpr int kMarginY = 0;

  using CWnd::Create;
  BOOL Create(CWnd* parent);
  void ShowTip(const RECT& rect, const CString& text, UINT delayMs);
  void ShowAfter(UINT delayMs);
  void Hide();
  bool IsTipVisible() const { return m_visible; }

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
  void ShowNow();
  // Fills the rectangle and draws the text; with DT_CALCRECT only measures it into `rect`.
  void DrawTipText(HDC dc, const CString& text, RECT& rect, UINT format);
  CFont m_font;
  bool m_visible = false;
};

class CMenuToolTip : public CWndHook {
public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DoHideTip();
  static HWND FindMenuWindow();
  static RECT GetItemTipRect(HWND menuWindow, HMENU menu, UINT item);
  void OnEnterIdle(WPARAM wParam, LPARAM lParam);

  UINT CurrentItem() const { return m_currentItem; }
  CMenuToolTipWnd& TipWindow() { return m_tip; }

private:
  bool m_inMenuLoop = false;
  bool m_mouseSelection = false;
  CMenuToolTipWnd m_tip;
  UINT m_currentItem = 0;
};

class CMenuLoop : public CWndHook {
public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CSetCursor : public CWndHook {
public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The three hooks of the run.
CMenuToolTip& MenuToolTipHook();
CMenuLoop& MenuLoopHook();
CSetCursor& SetCursorHook();

bool IsInterfaceDialogCapturing();
void ReleaseInterfaceDialogCapture();

// Puts the menu-loop and power state back to its start (tests).
void ResetMenuHookState();
