// The application framework the shell derives from: run-time classes with dynamic creation,
// command targets with message maps, windows bound to HWNDs, the application object whose Run is
// the thread's message loop, and the single-document set (document, frame, form view, template).
//
// Commands (WM_COMMAND) go view → document → frame → application; so do the update handlers
// (ON_UPDATE_COMMAND_UI) that a CCmdUI runs for each item of a menu about to open. Device contexts
// reach handlers as CDC objects over the GDI layer's DCs.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/base.h"
#include "platform/gdi/wingdi.h"
#include "platform/input/input.h"
#include "platform/text/cstring.h"
#include "platform/thread/win_thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

class CObject;
class CWnd;
class CDocument;
class CView;
class CFrameWnd;
class CDocTemplate;
class CDC;
class CDataExchange;
class CFont;
class CPropertySheet;

// ---- geometry helpers ----
class CPoint : public POINT {
public:
  CPoint() = default;
  CPoint(int x_, int y_) : POINT{x_, y_} {}
  CPoint(POINT p) : POINT(p) {}
  explicit CPoint(LPARAM l)
      : POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(l))), static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(l)))} {}
};
class CSize : public SIZE {
public:
  CSize() = default;
  CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
};
class CRect : public RECT {
public:
  CRect() = default;
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRectEmpty() { left = top = right = bottom = 0; }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};

// ---- device contexts ----
// A wrapper over a GDI DC; FromHandle gives one for a DC the framework did not make, kept for the
// thread's life (a DC handle that comes back gets the same wrapper).
class CDC {
public:
  CDC() = default;
  virtual ~CDC() = default;
  HDC m_hDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  static CDC* FromHandle(HDC hdc);

  COLORREF SetTextColor(COLORREF colour);
  COLORREF GetTextColor() const;
  COLORREF SetBkColor(COLORREF colour);
  COLORREF GetBkColor() const;
  int SetBkMode(int mode);
  int GetBkMode() const;
  // Bounds accumulation is not kept: the previous state reads DCB_RESET | DCB_DISABLE.
  UINT SetBoundsRect(LPCRECT bounds, UINT flags);
  void FillSolidRect(LPCRECT rect, COLORREF colour);
  BOOL TextOut(int x, int y, const CString& text);
  HGDIOBJ SelectObject(HGDIOBJ object);
};
inline constexpr UINT DCB_RESET = 0x0001;
inline constexpr UINT DCB_ACCUMULATE = 0x0002;
inline constexpr UINT DCB_ENABLE = 0x0004;
inline constexpr UINT DCB_DISABLE = 0x0008;

// ---- run-time classes ----
struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;
  CObject* (*m_pfnCreateObject)();
  CRuntimeClass* m_pBaseClass;

  // Null for a class without dynamic creation.
  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)              \
public:                                          \
  static CRuntimeClass* GetThisClass();          \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define VEK_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, creator)                                     \
  CRuntimeClass* class_name::GetThisClass() {                                                              \
    static CRuntimeClass rc{#class_name, static_cast<int>(sizeof(class_name)), 0xFFFF, creator,              \
                            RUNTIME_CLASS(base_class_name)};                                               \
    return &rc;                                                                                            \
  }                                                                                                        \
  CRuntimeClass* class_name::GetRuntimeClass() const { return class_name::GetThisClass(); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  VEK_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                 \
  CObject* class_name::CreateObject() { return new class_name; }         \
  VEK_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, &class_name::CreateObject)

class CObject {
public:
  virtual ~CObject() = default;
  static CRuntimeClass* GetThisClass();
  virtual CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* cls) const;

protected:
  CObject() = default;
};

// ---- message maps ----
class CCmdTarget;
using AFX_PMSG_INVOKE = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // WM_COMMAND for commands and control notifications
  UINT nCode;     // the notification code of a WM_COMMAND entry
  UINT nID;       // first command id
  UINT nLastID;   // last command id of a range
  AFX_PMSG_INVOKE pfn;  // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget = nullptr;
};

#define DECLARE_MESSAGE_MAP()                   \
protected:                                      \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                 \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                            \
    using ThisClass [[maybe_unused]] = theClass;                               \
    using TheBaseClass = baseClass;                                            \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                          \
  {0, 0, 0, 0, nullptr}                                                            \
  }                                                                                \
  ;                                                                                \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                              \
  }

// Handlers are members of ThisClass; each entry adapts the message to the handler's parameters.
#define VEK_ON_MSG(msg, body) \
  {msg, 0, 0, 0, [](CCmdTarget* t_, WPARAM wParam, LPARAM lParam) -> LRESULT { auto* self = static_cast<ThisClass*>(t_); (void)self; (void)wParam; (void)lParam; body }},
#define VEK_LP_POINT CPoint(lParam)

#define ON_WM_CREATE() VEK_ON_MSG(WM_CREATE, return self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));)
#define ON_WM_DESTROY() VEK_ON_MSG(WM_DESTROY, self->OnDestroy(); return 0;)
#define ON_WM_CLOSE() VEK_ON_MSG(WM_CLOSE, self->OnClose(); return 0;)
#define ON_WM_PAINT() VEK_ON_MSG(WM_PAINT, self->OnPaint(); return 0;)
#define ON_WM_SIZE() VEK_ON_MSG(WM_SIZE, self->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_MOVE() \
  VEK_ON_MSG(WM_MOVE, self->OnMove(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))); return 0;)
#define ON_WM_MOVING() VEK_ON_MSG(WM_MOVING, self->OnMoving(static_cast<UINT>(wParam), reinterpret_cast<LPRECT>(lParam)); return TRUE;)
#define ON_WM_TIMER() VEK_ON_MSG(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)
#define ON_WM_SHOWWINDOW() VEK_ON_MSG(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return 0;)
#define ON_WM_LBUTTONDOWN() VEK_ON_MSG(WM_LBUTTONDOWN, self->OnLButtonDown(static_cast<UINT>(wParam), VEK_LP_POINT); return 0;)
#define ON_WM_LBUTTONUP() VEK_ON_MSG(WM_LBUTTONUP, self->OnLButtonUp(static_cast<UINT>(wParam), VEK_LP_POINT); return 0;)
#define ON_WM_LBUTTONDBLCLK() VEK_ON_MSG(WM_LBUTTONDBLCLK, self->OnLButtonDblClk(static_cast<UINT>(wParam), VEK_LP_POINT); return 0;)
#define ON_WM_RBUTTONDOWN() VEK_ON_MSG(WM_RBUTTONDOWN, self->OnRButtonDown(static_cast<UINT>(wParam), VEK_LP_POINT); return 0;)
#define ON_WM_RBUTTONUP() VEK_ON_MSG(WM_RBUTTONUP, self->OnRButtonUp(static_cast<UINT>(wParam), VEK_LP_POINT); return 0;)
#define ON_WM_MOUSEMOVE() VEK_ON_MSG(WM_MOUSEMOVE, self->OnMouseMove(static_cast<UINT>(wParam), VEK_LP_POINT); return 0;)
#define ON_WM_NCMOUSEMOVE() VEK_ON_MSG(WM_NCMOUSEMOVE, self->OnNcMouseMove(static_cast<UINT>(wParam), VEK_LP_POINT); return 0;)
// The wheel's point is in screen coordinates, as the message carries it.
#define ON_WM_MOUSEWHEEL()                                                                                  \
  VEK_ON_MSG(WM_MOUSEWHEEL, return self->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), \
                                                      VEK_LP_POINT);)
#define ON_WM_SETCURSOR()                                                                                   \
  VEK_ON_MSG(WM_SETCURSOR, return self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),    \
                                                    LOWORD(lParam), HIWORD(lParam));)
#define ON_WM_MOUSEACTIVATE()                                                                               \
  VEK_ON_MSG(WM_MOUSEACTIVATE, return self->OnMouseActivate(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), \
                                                            LOWORD(lParam), HIWORD(lParam));)
#define ON_WM_SETFOCUS() VEK_ON_MSG(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_KILLFOCUS() VEK_ON_MSG(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_ACTIVATE()                                                                                    \
  VEK_ON_MSG(WM_ACTIVATE, self->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), \
                                           HIWORD(wParam)); return 0;)
#define ON_WM_ACTIVATEAPP() VEK_ON_MSG(WM_ACTIVATEAPP, self->OnActivateApp(static_cast<BOOL>(wParam), static_cast<DWORD>(lParam)); return 0;)
#define ON_WM_KEYDOWN() \
  VEK_ON_MSG(WM_KEYDOWN, self->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_KEYUP() VEK_ON_MSG(WM_KEYUP, self->OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_CHAR() VEK_ON_MSG(WM_CHAR, self->OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_SYSCOMMAND() VEK_ON_MSG(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)
#define ON_WM_DROPFILES() VEK_ON_MSG(WM_DROPFILES, self->OnDropFiles(reinterpret_cast<HDROP>(wParam)); return 0;)
#define ON_WM_POWERBROADCAST() \
  VEK_ON_MSG(WM_POWERBROADCAST, return static_cast<LRESULT>(self->OnPowerBroadcast(static_cast<UINT>(wParam), lParam));)
#define ON_WM_MENUSELECT() \
  VEK_ON_MSG(WM_MENUSELECT, self->OnMenuSelect(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam)); return 0;)
#define ON_WM_ERASEBKGND() \
  VEK_ON_MSG(WM_ERASEBKGND, return self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));)
// Every WM_CTLCOLOR* message, with the control kind (CTLCOLOR_EDIT, ...) as the message's offset.
#define VEK_ON_CTLCOLOR(msg)                                                                               \
  VEK_ON_MSG(msg, return reinterpret_cast<LRESULT>(self->OnCtlColor(                                     \
                      CDC::FromHandle(reinterpret_cast<HDC>(wParam)), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), \
                      msg - WM_CTLCOLORMSGBOX));)
#define ON_WM_CTLCOLOR()                                                                                   \
  VEK_ON_CTLCOLOR(WM_CTLCOLORMSGBOX) VEK_ON_CTLCOLOR(WM_CTLCOLOREDIT) VEK_ON_CTLCOLOR(WM_CTLCOLORLISTBOX) \
  VEK_ON_CTLCOLOR(WM_CTLCOLORBTN) VEK_ON_CTLCOLOR(WM_CTLCOLORDLG) VEK_ON_CTLCOLOR(WM_CTLCOLORSCROLLBAR)   \
  VEK_ON_CTLCOLOR(WM_CTLCOLORSTATIC)
#define ON_MESSAGE(message, memberFxn) VEK_ON_MSG(message, return self->memberFxn(wParam, lParam);)
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), [](CCmdTarget* t_, WPARAM, LPARAM) -> LRESULT { static_cast<ThisClass*>(t_)->memberFxn(); return 0; }},
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                             \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(idLast),                                        \
   [](CCmdTarget* t_, WPARAM wParam, LPARAM) -> LRESULT { static_cast<ThisClass*>(t_)->memberFxn(static_cast<UINT>(wParam)); return 0; }},
#define ON_CONTROL(code, id, memberFxn) \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), [](CCmdTarget* t_, WPARAM, LPARAM) -> LRESULT { static_cast<ThisClass*>(t_)->memberFxn(); return 0; }},
// The notification code under which update handlers sit in the maps; their LPARAM is the CCmdUI.
inline constexpr UINT CN_COMMAND = 0;
inline constexpr UINT CN_UPDATE_COMMAND_UI = 0xFFFFFFFFu;
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                                                 \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(id),                         \
   [](CCmdTarget* t_, WPARAM, LPARAM lParam) -> LRESULT { static_cast<ThisClass*>(t_)->memberFxn(reinterpret_cast<CCmdUI*>(lParam)); return 0; }},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn)                                                   \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(idLast),                     \
   [](CCmdTarget* t_, WPARAM, LPARAM lParam) -> LRESULT { static_cast<ThisClass*>(t_)->memberFxn(reinterpret_cast<CCmdUI*>(lParam)); return 0; }},
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT STN_CLICKED = 0;
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
// The scrolling control comes as a window (a trackbar or a scroll bar).
#define ON_WM_HSCROLL()                                                                                     \
  VEK_ON_MSG(WM_HSCROLL, self->OnHScroll(LOWORD(wParam), HIWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); return 0;)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)

inline constexpr UINT PBT_APMQUERYSUSPEND = 0x0000;
inline constexpr UINT PBT_APMRESUMESUSPEND = 0x0007;
inline constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
inline constexpr UINT ID_FILE_NEW = 0xE100;
inline constexpr UINT ID_FILE_OPEN = 0xE101;
inline constexpr UINT ID_APP_EXIT = 0xE141;
inline constexpr UINT ID_APP_ABOUT = 0xE140;

class CCmdTarget : public CObject {
public:
  static CRuntimeClass* GetThisClass();
  CRuntimeClass* GetRuntimeClass() const override;

  // Runs the handler for command `nID` with notification `nCode` from this target's map (and its
  // bases'); TRUE when one was found. With pHandlerInfo, only reports whether one exists.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
  // The first entry of the map chain for the message (and, for WM_COMMAND, code and id).
  const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT code, UINT id) const;
};

// A menu handle's object. FromHandle gives a wrapper kept for the handle's life in the process.
class CMenu {
public:
  CMenu() = default;
  virtual ~CMenu() = default;
  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }
  static CMenu* FromHandle(HMENU menu);
  BOOL Attach(HMENU menu) {
    m_hMenu = menu;
    return menu != nullptr;
  }
  HMENU Detach() { return std::exchange(m_hMenu, nullptr); }
  BOOL CreateMenu() { return Attach(::CreateMenu()); }
  BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
  BOOL LoadMenu(UINT id) { return Attach(::LoadMenuW(nullptr, MAKEINTRESOURCEW(id))); }
  BOOL DestroyMenu() { return ::DestroyMenu(Detach()); }
  CMenu* GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
  UINT GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
  UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
  UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
  UINT EnableMenuItem(UINT item, UINT flags) { return ::EnableMenuItem(m_hMenu, item, flags); }
  UINT CheckMenuItem(UINT item, UINT flags) { return ::CheckMenuItem(m_hMenu, item, flags); }
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr) {
    return ::ModifyMenuW(m_hMenu, position, flags, id, text);
  }
  BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
  BOOL RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr) {
    return ::InsertMenuW(m_hMenu, position, flags, id, text);
  }
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr) { return ::AppendMenuW(m_hMenu, flags, id, text); }
  int GetMenuString(UINT item, CString& text, UINT flags) const;
};

// The state of one menu item (or other user-interface element) as its update handler sets it.
// For a menu item, m_hMenu and m_nIndex name it and each call changes the item at once.
class CCmdUI {
public:
  virtual ~CCmdUI() = default;
  UINT m_nID = 0;
  UINT m_nIndex = 0;
  HMENU m_hMenu = nullptr;
  UINT m_nIndexMax = 0;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  virtual void Enable(BOOL on = TRUE);
  // 0 unchecked, 1 checked (2, indeterminate, shows as checked).
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE) { SetCheck(on ? 1 : 0); }
  virtual void SetText(LPCTSTR text);
  void ContinueRouting() { m_bContinueRouting = TRUE; }
  // Runs the update handler of m_nID on the target's command route. Without one, and when
  // `disableIfNoHandler`, the item is enabled exactly when a command handler exists.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

// ---- windows ----
class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The window object bound to a handle; for a window created outside the framework, a wrapper
  // kept until the window is destroyed. Null for a null or dead handle.
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Binds the object to an existing window and routes the window's messages through its message
  // map first; what the map leaves goes to the window's own procedure.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);

  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  // Creates the window on the framework's window class (or `className`) and binds it to this object.
  virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT nID, LPVOID param = nullptr);
  virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT nID,
                      void* context = nullptr);
  virtual BOOL DestroyWindow();

  // The message path: OnWndMsg looks up the map (commands go through OnCommand); what nothing
  // handles goes to DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // A notification the parent did not handle itself comes back to the control that sent it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Called after the last message; the framework's own windows that own themselves delete here.
  virtual void PostNcDestroy();
  const MSG* GetCurrentMessage() const;
  LRESULT Default();

  LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hWnd, m, w, l); }
  BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, m, w, l); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  int SetWindowRgn(HRGN region, BOOL redraw) { return ::SetWindowRgn(m_hWnd, region, redraw); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
  void ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
  BOOL RedrawWindow(LPCRECT r = nullptr, HRGN rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, r, rgn, flags);
  }
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  void MoveWindow(LPCRECT r, BOOL repaint = TRUE) { MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint); }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
  }
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* GetDlgItem(int id) const;
  CMenu* GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
  BOOL SetMenu(CMenu* menu) { return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr); }
  void DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
  void SetFont(CFont* font, BOOL redraw = TRUE);
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  void SetDlgItemText(int id, LPCTSTR text) { ::SetDlgItemTextW(m_hWnd, id, text); }
  int GetDlgItemText(int id, CString& text) const;
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  LRESULT SendDlgItemMessage(int id, UINT m, WPARAM w = 0, LPARAM l = 0) const {
    return ::SendDlgItemMessageW(m_hWnd, id, m, w, l);
  }
  int GetDlgCtrlID() const { return static_cast<int>(::GetWindowLongPtrW(m_hWnd, GWLP_ID)); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
  CWnd* GetLastActivePopup() const { return FromHandle(::GetLastActivePopup(m_hWnd)); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  void DragAcceptFiles(BOOL accept = TRUE) { ::DragAcceptFiles(m_hWnd, accept); }
  void SetWindowText(LPCTSTR text) { ::SetWindowTextW(m_hWnd, text); }
  void GetWindowText(CString& text) const;
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
  CFrameWnd* GetParentFrame() const;
  static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  static CWnd* GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  static CWnd* GetCapture() { return FromHandle(::GetCapture()); }

protected:
  // Default handlers: the default window procedure.
  int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
  void OnDestroy() { Default(); }
  void OnClose() { Default(); }
  void OnPaint() { Default(); }
  void OnSize(UINT, int, int) { Default(); }
  void OnMove(int, int) { Default(); }
  void OnMoving(UINT, LPRECT) { Default(); }
  void OnTimer(UINT_PTR) { Default(); }
  void OnShowWindow(BOOL, UINT) { Default(); }
  void OnLButtonDown(UINT, CPoint) { Default(); }
  void OnLButtonUp(UINT, CPoint) { Default(); }
  void OnLButtonDblClk(UINT, CPoint) { Default(); }
  void OnRButtonDown(UINT, CPoint) { Default(); }
  void OnRButtonUp(UINT, CPoint) { Default(); }
  void OnMouseMove(UINT, CPoint) { Default(); }
  void OnNcMouseMove(UINT, CPoint) { Default(); }
  BOOL OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
  BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
  int OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
  void OnSetFocus(CWnd*) { Default(); }
  void OnKillFocus(CWnd*) { Default(); }
  void OnActivate(UINT, CWnd*, BOOL) { Default(); }
  void OnActivateApp(BOOL, DWORD) { Default(); }
  void OnKeyDown(UINT, UINT, UINT) { Default(); }
  void OnKeyUp(UINT, UINT, UINT) { Default(); }
  void OnChar(UINT, UINT, UINT) { Default(); }
  void OnSysCommand(UINT, LPARAM) { Default(); }
  void OnDropFiles(HDROP drop) { ::DragFinish(drop); }
  UINT OnPowerBroadcast(UINT, LPARAM) { return static_cast<UINT>(Default()); }
  void OnMenuSelect(UINT, UINT, HMENU) { Default(); }
  BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
  void OnHScroll(UINT, UINT, CWnd*) { Default(); }
  HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }

  DECLARE_MESSAGE_MAP()

  WNDPROC m_pfnSuper = nullptr;

private:
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  MSG m_current{};
};

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- controls, fonts and dialogs ----

// A GDI font owned by the object (deleted with it).
class CFont {
public:
  CFont() = default;
  virtual ~CFont() { DeleteObject(); }
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;
  HFONT m_hObject = nullptr;
  operator HFONT() const { return m_hObject; }
  BOOL CreateFontIndirect(const LOGFONTW* font);
  // Tenths of a point at 96 dpi.
  BOOL CreatePointFont(int pointSizeTenths, LPCTSTR face);
  BOOL DeleteObject();
  static CFont* FromHandle(HFONT font);
};

class CStatic : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF) {
    return CreateEx(0, WC_STATIC, text, style, rect, parent, id);
  }
};

class CEdit : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CreateEx(0, WC_EDIT, L"", style, rect, parent, id); }
  void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
  void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
  UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
  void SetSel(int start, int end, BOOL = FALSE) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
  BOOL SetReadOnly(BOOL on = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, on)); }
};

class CButton : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, WC_BUTTON, text, style, rect, parent, id);
  }
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // An owner-drawn button paints itself here: its parent passes WM_DRAWITEM back to it.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}

protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// A drop-down-list combo box.
class CComboBox : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, WC_COMBOBOX, L"", style, rect, parent, id);
  }
  int AddString(LPCTSTR text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int InsertString(int index, LPCTSTR text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  void GetLBText(int index, CString& text) const;
};

// A trackbar (slider).
class CSliderCtrl : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, TRACKBAR_CLASS, L"", style, rect, parent, id);
  }
  void SetRange(int low, int high, BOOL redraw = FALSE) {
    SendMessage(TBM_SETRANGEMIN, FALSE, low);
    SendMessage(TBM_SETRANGEMAX, redraw, high);
  }
  int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
  void SetTicFreq(int frequency) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(frequency)); }
  int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
  int GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
  int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
  int GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
  int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
};

// The exchange between a dialog's members and its controls: to the controls when
// m_bSaveAndValidate is false, back from them when true. A failed validation (Fail) makes
// UpdateData return FALSE.
class CDataExchange {
public:
  CDataExchange(CWnd* dialog, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  BOOL m_bFailed = FALSE;
  HWND PrepareCtrl(int id);
  void Fail() { m_bFailed = TRUE; }
};
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The radio group that starts at `id`: the index of the checked button, -1 for none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// A dialog from a registered template (plat::RegisterDialogResource). DoModal runs it as
// DialogBoxParam does, on screen or through the answerer.
class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
public:
  CDialog() = default;
  explicit CDialog(UINT nIDTemplate, CWnd* parent = nullptr) : m_nIDHelp(nIDTemplate), m_pParentWnd(parent) {}
  explicit CDialog(LPCTSTR templateName, CWnd* parent = nullptr)
      : m_nIDHelp(static_cast<UINT>(reinterpret_cast<UINT_PTR>(templateName))), m_pParentWnd(parent) {}
  virtual INT_PTR DoModal();
  // Modeless; the window stays until DestroyWindow.
  using CWnd::Create;
  virtual BOOL Create(UINT nIDTemplate, CWnd* parent = nullptr);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result) { ::EndDialog(m_hWnd, result); }
  BOOL UpdateData(BOOL save = TRUE);
  virtual void DoDataExchange(CDataExchange*) {}
  void NextDlgCtrl() const { ::SetFocus(::GetNextDlgTabItem(m_hWnd, ::GetFocus(), FALSE)); }
  void GotoDlgCtrl(CWnd* control) {
    if (control) ::SetFocus(control->m_hWnd);
  }
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;

protected:
  friend class CPropertySheet;
  // `asChild`: a page inside `parent` (no frame or caption, at the template's position).
  BOOL CreateFromTemplate(UINT nIDTemplate, CWnd* parent, bool asChild = false);
  DECLARE_MESSAGE_MAP()
};

// A page of a property sheet: a dialog from its own template.
class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
public:
  explicit CPropertyPage(UINT nIDTemplate, UINT captionId = 0) : CDialog(nIDTemplate), m_nCaptionId(captionId) {}
  virtual BOOL OnSetActive() { return TRUE; }
  virtual BOOL OnKillActive() { return UpdateData(TRUE); }
  virtual BOOL OnApply() { return TRUE; }
  void SetModified(BOOL = TRUE) {}
  UINT m_nCaptionId;
};

// The pages as tabs of one dialog with OK and Cancel. Leaving a page asks its OnKillActive (a
// refusal keeps it); OK asks the shown page, then runs every opened page's OnApply.
class CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)
public:
  explicit CPropertySheet(LPCTSTR caption = nullptr, CWnd* parent = nullptr, UINT selectPage = 0)
      : m_strCaption(caption ? caption : L""), m_pParentWnd(parent), m_nSelect(selectPage) {}
  void AddPage(CPropertyPage* page) { m_pages.push_back(page); }
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int index) const { return m_pages.at(static_cast<std::size_t>(index)); }
  int GetActiveIndex() const { return m_active; }
  virtual INT_PTR DoModal();
  CString m_strCaption;
  static constexpr int kTabControlId = 0x3020;

protected:
  CWnd* m_pParentWnd;
  UINT m_nSelect;
  std::vector<CPropertyPage*> m_pages;

private:
  static INT_PTR CALLBACK SheetProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
  bool Activate(HWND sheet, int index);
  int m_active = -1;
};

// The tab control of the framework.
class CTabCtrl : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, WC_TABCONTROL, L"", style, rect, parent, id);
  }
  LONG InsertItem(int index, LPCTSTR text) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(text);
    return InsertItem(index, &item);
  }
  LONG InsertItem(int index, TCITEMW* item) {
    return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
  BOOL GetItem(int index, TCITEMW* item) const {
    return static_cast<BOOL>(SendMessage(TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL GetItemRect(int index, LPRECT rect) const {
    return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
  }
  int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
  int GetCurFocus() const { return static_cast<int>(SendMessage(TCM_GETCURFOCUS)); }
  void SetCurFocus(int index) { SendMessage(TCM_SETCURFOCUS, static_cast<WPARAM>(index)); }
  void AdjustRect(BOOL larger, LPRECT rect) { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(rect)); }
};

// A file dialog with an MFC filter ("Room files (*.vkx)|*.vkx|All files (*.*)|*.*||").
class CFileDialog : public CDialog {
public:
  explicit CFileDialog(BOOL openFileDialog, LPCTSTR defExt = nullptr, LPCTSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                       CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  CString GetFileTitle() const;
  OPENFILENAMEW m_ofn;

private:
  BOOL m_bOpenFileDialog;
  std::wstring m_filter;
  std::wstring m_defExt;
  std::vector<wchar_t> m_file;
};

// ---- the single-document set ----
using POSITION = void*;

struct CCreateContext {
  CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)
public:
  CDocument() = default;
  ~CDocument() override;
  void AddView(CView* view);
  void RemoveView(CView* view);
  POSITION GetFirstViewPosition() const;
  CView* GetNextView(POSITION& pos) const;
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
  virtual BOOL OnNewDocument();
  virtual void OnCloseDocument();
  virtual void OnChangedViewList();
  const CString& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(LPCTSTR title);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  BOOL m_bAutoDelete = TRUE;
  CDocTemplate* m_pDocTemplate = nullptr;

protected:
  CString m_strTitle;
  std::list<CView*> m_viewList;
};

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)
public:
  CDocument* GetDocument() const { return m_pDocument; }
  virtual void OnInitialUpdate();
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
  virtual void OnDraw(CDC*) {}
  // The frame's activation changed (WA_INACTIVE when it loses it).
  virtual void OnActivateFrame(UINT /*state*/, CFrameWnd* /*frame*/) {}
  // The view's own map, then its document's.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT nID,
              void* context = nullptr) override;
  void PostNcDestroy() override;
  ~CView() override;

protected:
  CView() = default;
  int OnCreate(LPCREATESTRUCT cs);
  DECLARE_MESSAGE_MAP()

  CDocument* m_pDocument = nullptr;
  friend class CDocument;
};

// The view's controls come from the dialog template registered under its id
// (plat::RegisterDialogResource); it navigates among them with IsDialogMessage.
class CFormView : public CView {
  DECLARE_DYNAMIC(CFormView)
public:
  explicit CFormView(UINT nIDTemplate) : m_nIDHelp(nIDTemplate) {}
  UINT GetTemplateId() const { return m_nIDHelp; }
  virtual void DoDataExchange(CDataExchange*) {}
  BOOL UpdateData(BOOL save = TRUE);
  BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT nID,
              void* context = nullptr) override;
  void OnInitialUpdate() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // Keeps the control that holds the focus when the frame is deactivated (a dialog opens over it).
  void OnActivateFrame(UINT state, CFrameWnd* frame) override;

protected:
  // The focus comes back to the control that had it, or stays on the form.
  void OnSetFocus(CWnd* old);
  DECLARE_MESSAGE_MAP()

  UINT m_nIDHelp;
  HWND m_hWndFocus = nullptr;
};

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
public:
  CFrameWnd() = default;
  // Creates the frame (WS_OVERLAPPEDWINDOW by default) with the menu bar of resource `nIDResource`
  // and, from the context, its view as child AFX_IDW_PANE_FIRST filling the client area.
  virtual BOOL LoadFrame(UINT nIDResource, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                         CCreateContext* context = nullptr);
  virtual void ActivateFrame(int nCmdShow = -1);
  virtual void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view, BOOL notify = TRUE);
  virtual CDocument* GetActiveDocument();
  virtual void RecalcLayout(BOOL notify = TRUE);
  // The active view, then the frame itself, then the application.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

protected:
  void OnClose();
  void OnDestroy();
  void OnSize(UINT type, int cx, int cy);
  // Runs the update handlers (ON_UPDATE_COMMAND_UI) of the popup's items on the command route;
  // an item without one is enabled exactly when some target handles its command.
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
  // The active view hears of the frame's deactivation; the focus given to the frame goes on to it.
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnSetFocus(CWnd* old);
  DECLARE_MESSAGE_MAP()

  CView* m_pViewActive = nullptr;
};

class CDocTemplate : public CCmdTarget {
  DECLARE_DYNAMIC(CDocTemplate)
public:
  ~CDocTemplate() override = default;
  virtual CDocument* OpenDocumentFile(LPCTSTR path, BOOL makeVisible = TRUE) = 0;
  virtual void CloseAllDocuments(BOOL endSession) = 0;
  virtual void RemoveDocument(CDocument* doc) = 0;
  UINT m_nIDResource;
  CString m_strDocStrings;

protected:
  CDocTemplate(UINT nIDResource, CRuntimeClass* docClass, CRuntimeClass* frameClass, CRuntimeClass* viewClass);
  CRuntimeClass* m_pDocClass;
  CRuntimeClass* m_pFrameClass;
  CRuntimeClass* m_pViewClass;
};

class CSingleDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CSingleDocTemplate)
public:
  CSingleDocTemplate(UINT nIDResource, CRuntimeClass* docClass, CRuntimeClass* frameClass, CRuntimeClass* viewClass);
  ~CSingleDocTemplate() override;
  // Creates the document, the frame and its view, then the initial update; null on failure.
  CDocument* OpenDocumentFile(LPCTSTR path, BOOL makeVisible = TRUE) override;
  void CloseAllDocuments(BOOL endSession) override;
  void RemoveDocument(CDocument* doc) override;
  CDocument* GetOnlyDocument() const { return m_pOnlyDoc; }

protected:
  CDocument* m_pOnlyDoc = nullptr;
};

// ---- the application ----
class CCommandLineInfo : public CObject {
public:
  enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
  ~CCommandLineInfo() override = default;
  // One argument: `flag` when it starts with '/' or '-' (given without it); `last` for the last one.
  virtual void ParseParam(const wchar_t* param, BOOL flag, BOOL last);
  virtual void ParseParam(const char* param, BOOL flag, BOOL last);

  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  int m_nShellCommand = FileNew;
  CString m_strFileName;
};

// A command target too: its map is the last stop of command routing.
class CWinApp : public CWinThread, public CCmdTarget {
public:
  explicit CWinApp(LPCTSTR appName = nullptr);
  ~CWinApp() override;

  BOOL InitInstance() override;
  // The thread's message loop with OnIdle passes (CWinThread::Run); ends on WM_QUIT.
  int Run() override;
  BOOL OnIdle(LONG count) override;
  // The target window's and its parents' PreTranslateMessage, innermost first.
  BOOL PreTranslateMessage(MSG* msg) override;
  int ExitInstance() override;

  void AddDocTemplate(CDocTemplate* tmpl);
  // Arguments from plat::SetCommandLine (the program's argv after its name).
  void ParseCommandLine(CCommandLineInfo& info);
  // FileNew opens a new document through the first template; FileNothing does nothing.
  BOOL ProcessShellCommand(CCommandLineInfo& info);
  virtual void OnFileNew();
  virtual CDocument* OpenDocumentFile(LPCTSTR path);

  LPCTSTR m_pszAppName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  std::vector<CDocTemplate*> m_templates;

protected:
  CString m_appName;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
void AfxPostQuitMessage(int exitCode);

namespace plat {
// The program's arguments after its name, for ParseCommandLine.
void SetCommandLine(int argc, const char* const* argv);
// The arguments as one text, as the system hands a program its command line: separated by
// blanks, an argument with a blank (and no quote of its own) in double quotes.
std::wstring RawCommandLine();
}  // namespace plat
