/*
 * Binds window handles to C++ objects and builds message dispatch, command routing, documents,
 * views and dialogs on top of the platform's window calls. AfxWndProc finds the object for a
 * handle, and WindowProc tries the message map before the previous or default procedure. Commands
 * go on through OnCmdMsg: a frame asks its active view, that view's document, itself, then the
 * application. The application pointer and the handle maps are shared by the process, while the
 * object awaiting its window is kept per thread. On WM_NCDESTROY an object is unbound before
 * PostNcDestroy, where frames and views delete themselves.
 */
#include "platform/ui/afxwin.h"

#include "platform/gdi/wingdi.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "platform/text/convert.h"
#include "platform/ui/dialog_internal.h"

// ---- run-time classes ----

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// Classes are compared by descriptor address, starting with this one, so a class counts as derived
// from itself. A null base gives FALSE, because the walk ends before null is compared.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

// The function-local static gives the class one descriptor address, which is what IsDerivedFrom
// compares. Its null base pointer ends that walk.
CRuntimeClass* CObject::GetThisClass() {
  static CRuntimeClass rc{"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
  return &rc;
}
CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }
BOOL CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

// ---- message maps ----

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The entry with the null function ends the inner loop of FindEntry, and the null base-map
  // getter in the next line ends the outer one.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Searches from the most derived map to the base and takes the first match, so a derived handler
// hides a base one. For WM_COMMAND the code must match and the id must lie in the entry's
// inclusive range: an entry for 100 to 105 takes 103 but not 106. For other messages code and id
// are ignored.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
      if (e->nMessage != message) continue;
      if (message == WM_COMMAND && (e->nCode != code || id < e->nID || id > e->nLastID)) continue;
      return e;
    }
  }
  return nullptr;
}

// Does two jobs. With pHandlerInfo it merely reports whether a handler exists and runs nothing;
// CCmdUI::DoUpdate relies on that to probe a command without executing it. Without it the handler
// runs, and TRUE means an entry was found, whatever the handler returned.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  const AFX_MSGMAP_ENTRY* e = FindEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
  if (!e) return FALSE;
  if (pHandlerInfo) {
    pHandlerInfo->pTarget = this;
    return TRUE;
  }
  // Update handlers find their CCmdUI in the LPARAM.
  e->pfn(this, nID, reinterpret_cast<LPARAM>(pExtra));
  return TRUE;
}

// ---- device contexts ----

CDC* CDC::FromHandle(HDC hdc) {
  if (!hdc) return nullptr;
  // Wrappers are kept per thread, so no lock is needed. The map owns them: callers must not delete
  // the result or keep it beyond the life of the thread.
  thread_local std::map<HDC, std::unique_ptr<CDC>> wrappers;
  auto& dc = wrappers[hdc];
  if (!dc) {
    dc = std::make_unique<CDC>();
    dc->m_hDC = hdc;
  }
  return dc.get();
}

COLORREF CDC::SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
COLORREF CDC::GetTextColor() const { return ::GetTextColor(m_hDC); }
COLORREF CDC::SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
COLORREF CDC::GetBkColor() const { return ::GetBkColor(m_hDC); }
int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
int CDC::GetBkMode() const { return ::GetBkMode(m_hDC); }
// No bounds are accumulated, so both arguments are ignored and the answer is constant: empty
// rectangle, accumulation off.
UINT CDC::SetBoundsRect(LPCRECT, UINT) { return DCB_RESET | DCB_DISABLE; }

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
  if (!rect) return;
  // A temporary brush fills the area, so neither the background colour nor the brush selected in
  // the context changes.
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FillRect(m_hDC, rect, brush);
  ::DeleteObject(brush);
}

BOOL CDC::TextOut(int x, int y, const CString& text) {
  return ::TextOutW(m_hDC, x, y, text.GetString(), text.GetLength());
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }

// ---- menus ----

CMenu* CMenu::FromHandle(HMENU menu) {
  if (!menu) return nullptr;
  static std::mutex lock;
  // Unlike the device context wrappers, these are shared by all threads, hence the lock. A
  // returned pointer stays good until its menu is destroyed and a later call sweeps the map. The
  // map itself is not freed, so it can still be used while statics are torn down.
  static auto* wrappers = new std::map<HMENU, std::unique_ptr<CMenu>>();
  std::scoped_lock guard(lock);
  // Handles are never reused, so a wrapper of a destroyed menu is only dropped when found dead.
  for (auto it = wrappers->begin(); it != wrappers->end();)
    it = ::IsMenu(it->first) ? std::next(it) : wrappers->erase(it);
  auto& w = (*wrappers)[menu];
  if (!w) {
    w = std::make_unique<CMenu>();
    w->m_hMenu = menu;
  }
  return w.get();
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  // The call without a buffer yields the length; the second one copies. For "Open" the length is
  // 4, so the buffer holds 5 characters and 5 is passed as its size, leaving room for the
  // terminator.
  const int length = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetMenuStringW(m_hMenu, item, buffer.data(), length + 1, flags);
  buffer.resize(static_cast<std::size_t>(copied));
  text = buffer.c_str();
  return copied;
}

// ---- command user-interface updates ----

void CCmdUI::Enable(BOOL on) {
  // Set even when there is no menu, because DoUpdate reads it to learn that the enabled state has
  // already been decided.
  m_bEnableChanged = TRUE;
  if (m_hMenu) ::EnableMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
}

void CCmdUI::SetCheck(int check) {
  if (m_hMenu) ::CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetText(LPCTSTR text) {
  if (!m_hMenu) return;
  // ModifyMenuW replaces the item's state along with its text, so the grayed, disabled and checked
  // bits are read first and passed back in. Without this a new caption would drop the check mark.
  const UINT state = ::GetMenuState(m_hMenu, m_nIndex, MF_BYPOSITION);
  ::ModifyMenuW(m_hMenu, m_nIndex, MF_BYPOSITION | MF_STRING | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)), m_nID,
                text);
}

// Offers the target an update notification with this object as the extra argument, so the handler
// can call Enable, SetCheck or SetText on it. The return value tells whether an update handler was
// found, not whether the item ended up enabled. Id 0 names no command and is treated as done.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (!target || m_nID == 0) return TRUE;
  m_bEnableChanged = FALSE;
  const BOOL handled = target->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
  if (!handled && disableIfNoHandler && !m_bEnableChanged) {
    // Passing a handler info turns this call into a question: the command is not run, and the item
    // is enabled exactly when some object on the route has a handler for it.
    AFX_CMDHANDLERINFO info;
    Enable(target->OnCmdMsg(m_nID, static_cast<int>(CN_COMMAND), this, &info));
  }
  return handled;
}

// ---- windows ----

namespace {

CWinApp* g_app = nullptr;

// The permanent map points to objects owned elsewhere, which are the ones that receive messages.
// The temporary map owns plain wrappers made by FromHandle for windows without such an object. One
// non-recursive mutex guards both, so no code holding it may call a function that locks it again.
struct HandleMaps {
  std::mutex mutex;
  std::map<HWND, CWnd*> permanent;
  std::map<HWND, std::unique_ptr<CWnd>> temporary;
};

HandleMaps& Maps() {
  // Allocated once and not freed, so a CWnd destroyed during static destruction can still
  // unregister itself.
  static auto* maps = new HandleMaps();
  return *maps;
}

// The object whose CreateWindowExW call is running on this thread. Messages arrive before that
// call returns the handle, and AfxWndProc uses this pointer to bind the object on the first of
// them.
thread_local CWnd* t_creating = nullptr;

constexpr wchar_t kFrameworkClass[] = L"VekAfxWnd";

void RegisterFrameworkClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = &AfxWndProc;
    wc.lpszClassName = kFrameworkClass;
    RegisterClassW(&wc);
  });
}

std::vector<std::wstring>& CommandLine() {
  static auto* args = new std::vector<std::wstring>();
  return *args;
}

}  // namespace

// Entry point for windows of the framework class and for subclassed ones. A handle without an
// object falls through to the default procedure, which also covers messages that arrive after
// Detach.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (!wnd && t_creating) {
    // Cleared as it is taken, so windows created from inside a handler of this one cannot claim
    // the same object.
    wnd = std::exchange(t_creating, nullptr);
    wnd->Attach(hwnd);
  }
  if (!wnd) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Handlers may send further messages to the same window and re-enter this function. Saving the
  // outer message and putting it back keeps Default() replaying the right one after a nested call
  // returns.
  const MSG previous = wnd->m_current;
  wnd->m_current = MSG{hwnd, message, wParam, lParam, 0, POINT{}};
  const LRESULT result = wnd->WindowProc(message, wParam, lParam);
  // A handler that destroyed the window may have deleted the object with it (PostNcDestroy).
  if (message != WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) != wnd) return result;
  wnd->m_current = previous;
  if (message == WM_NCDESTROY) {
    // The main window's end is the application's.
    if (g_app && g_app->m_pMainWnd == wnd) {
      g_app->m_pMainWnd = nullptr;
      AfxPostQuitMessage(0);
    }
    // Detach must come before PostNcDestroy, which may delete the object. With the handle already
    // cleared, the destructor does not try to destroy the window again. Nothing may touch wnd
    // after the next line.
    wnd->Detach();
    wnd->PostNcDestroy();
  }
  return result;
}

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
  if (m_hWnd) {
    // An object that dies with its window still alive lets the window go first.
    HWND hwnd = m_hWnd;
    // Unbinding first keeps the messages sent by DestroyWindow away from this object, whose
    // derived parts are already destroyed by the time this destructor runs.
    Detach();
    ::DestroyWindow(hwnd);
  }
}

// Returns null for handles without a bound object. The lock covers the lookup alone, so it does
// not keep the returned object alive.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  HandleMaps& m = Maps();
  std::scoped_lock lock(m.mutex);
  auto it = m.permanent.find(hwnd);
  return it == m.permanent.end() ? nullptr : it->second;
}

// Prefers the bound object and otherwise hands out a plain wrapper owned by the temporary map.
// Such a wrapper can be used to call the window but receives none of its messages. Do not store
// it: once the window is dead, a later call frees it.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd || !::IsWindow(hwnd)) return nullptr;
  if (CWnd* w = FromHandlePermanent(hwnd)) return w;
  HandleMaps& m = Maps();
  std::scoped_lock lock(m.mutex);
  // Wrappers of windows that died since are dropped as new ones are asked for.
  for (auto it = m.temporary.begin(); it != m.temporary.end();) {
    if (!::IsWindow(it->first)) {
      // The handle is cleared before erasing because ~CWnd would otherwise call Detach, which
      // locks the mutex already held here, and then DestroyWindow on a dead window.
      it->second->m_hWnd = nullptr;
      it = m.temporary.erase(it);
    } else {
      ++it;
    }
  }
  auto& slot = m.temporary[hwnd];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hwnd;
  }
  return slot.get();
}

// Records the binding but leaves the window procedure alone, so an attached window does not send
// its messages here; SubclassWindow adds that. Fails for a null handle or an object that already
// has a window.
BOOL CWnd::Attach(HWND hwnd) {
  if (!hwnd || m_hWnd) return FALSE;
  HandleMaps& m = Maps();
  std::scoped_lock lock(m.mutex);
  m.permanent[hwnd] = this;
  m_hWnd = hwnd;
  return TRUE;
}

// The object is registered before the procedure is switched, so the first message to reach
// AfxWndProc finds it. The old procedure is kept as the default for whatever the object does not
// handle.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!Attach(hwnd)) return FALSE;
  m_pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  return parent ? SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id))) : FALSE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd) {
    HandleMaps& m = Maps();
    std::scoped_lock lock(m.mutex);
    auto it = m.permanent.find(hwnd);
    // A later Attach of the same handle replaces the map entry, so it is removed just when it
    // still belongs to this object.
    if (it != m.permanent.end() && it->second == this) m.permanent.erase(it);
  }
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT nID, LPVOID param) {
  if (m_hWnd) return FALSE;
  RegisterFrameworkClass();
  CREATESTRUCT cs;
  cs.dwExStyle = exStyle;
  cs.lpszClass = className ? className : kFrameworkClass;
  cs.lpszName = windowName;
  cs.style = static_cast<LONG>(style);
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = rect.right - rect.left;
  cs.cy = rect.bottom - rect.top;
  cs.hwndParent = parent ? parent->m_hWnd : nullptr;
  // For a child window the menu field carries the control id instead of a menu. Other windows
  // start without a menu, and nID is dropped.
  cs.hMenu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)) : nullptr;
  cs.lpCreateParams = param;
  if (!PreCreateWindow(cs)) return FALSE;
  // Tested after PreCreateWindow, which may have replaced the class name in cs. The comparison is
  // by text, so naming the framework class explicitly works too.
  const bool ownClass = std::wstring(cs.lpszClass) == kFrameworkClass;
  // Creation can nest, for example when a handler creates children, so the outer pending object is
  // saved and put back afterwards. For a foreign class the slot is emptied, so that a framework
  // window created inside the call cannot bind to the wrong object.
  CWnd* outer = std::exchange(t_creating, ownClass ? this : nullptr);
  HWND hwnd = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                              cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  t_creating = outer;
  if (!hwnd) return FALSE;
  // Windows of a foreign class are bound after creation, so their object does not see messages
  // sent during it, such as WM_CREATE. Framework windows were bound by AfxWndProc on their first
  // message.
  if (!ownClass) {
    // A window of another class: bound now, its procedure kept as the default.
    Attach(hwnd);
    m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  }
  return m_hWnd == hwnd ? TRUE : FALSE;
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT nID,
                  void*) {
  // WS_CHILD is forced on, which makes CreateEx use nID as the control id. The context argument is
  // not passed to the window; CView::Create deals with it once the window exists.
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, nID);
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

// FALSE means nobody handled the message, and WindowProc then calls the default procedure.
// Commands leave the message map of this class aside here and go through OnCommand, so overrides
// of OnCmdMsg can route them to other objects.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    if (pResult) *pResult = 0;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* e = FindEntry(message, 0, 0);
  if (!e) {
    // An owner-drawn control's parent gets WM_DRAWITEM. When the parent has no entry for it, the
    // message is handed back to the control's own object, which is how CButton::DrawItem gets
    // called. The control needs a permanent object, though it need not be subclassed.
    if (message == WM_DRAWITEM && lParam) {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      CWnd* child = FromHandlePermanent(item->hwndItem);
      if (child && child != this) return child->OnChildNotify(message, wParam, lParam, pResult);
    }
    return FALSE;
  }
  const LRESULT r = e->pfn(this, wParam, lParam);
  if (pResult) *pResult = r;
  return TRUE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (pResult) *pResult = TRUE;
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  // The low word is the command id and the high word the notification code: 0x00010064 gives id
  // 100 and code 1. The null handler info makes OnCmdMsg run the handler rather than look it up.
  return OnCmdMsg(LOWORD(wParam), static_cast<int>(HIWORD(wParam)), nullptr, nullptr);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A subclassed window continues with the procedure it had before, so a button or edit keeps its
  // built-in behaviour; a window of the framework class has none and gets the system default.
  return m_pfnSuper ? CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam)
                    : DefWindowProcW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::PostNcDestroy() {}

const MSG* CWnd::GetCurrentMessage() const { return &m_current; }

// Replays the message AfxWndProc stored for this window, with its original parameters, so it is
// meant to be called from within a handler.
LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

CWnd* CWnd::GetDlgItem(int id) const {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(m_hWnd, [](HWND h, LPARAM l) {
    auto* s = reinterpret_cast<Search*>(l);
    if (::GetParent(h) && GetWindowLongPtrW(h, GWLP_ID) == s->id && !s->found) s->found = h;
    return TRUE;
  }, reinterpret_cast<LPARAM>(&search));
  // Only direct children count.
  if (search.found && ::GetParent(search.found) != m_hWnd) search.found = nullptr;
  // Yields the control's bound object if there is one, else a temporary wrapper. A null search
  // result passes through as null.
  return FromHandle(search.found);
}

void CComboBox::GetLBText(int index, CString& text) const {
  const LRESULT length = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  // A negative length is the combo box's error answer, for instance for an index out of range; the
  // text is emptied so that no old value remains.
  if (length < 0) {
    text.Empty();
    return;
  }
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<std::size_t>(length));
  text = buffer.c_str();
}

void CWnd::GetWindowText(CString& text) const {
  const int n = GetWindowTextLengthW(m_hWnd);
  std::wstring buffer(static_cast<std::size_t>(n) + 1, L'\0');
  ::GetWindowTextW(m_hWnd, buffer.data(), n + 1);
  text = buffer.c_str();
}

CFrameWnd* CWnd::GetParentFrame() const {
  // The walk starts at the parent, so a frame does not find itself. Temporary wrappers are skipped
  // because they are plain CWnd objects and could not pass the class test.
  for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h)) {
    CWnd* w = FromHandlePermanent(h);
    if (w && w->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(w);
  }
  return nullptr;
}

// ---- documents and views ----

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

CDocument::~CDocument() {
  // Views may outlive the document. Clearing their back pointers stops ~CView from calling
  // RemoveView on a destroyed object.
  for (CView* v : m_viewList) v->m_pDocument = nullptr;
}

void CDocument::AddView(CView* view) {
  // Adding a view twice changes nothing and sends no second notification, which keeps the list
  // free of duplicates.
  if (std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end()) return;
  m_viewList.push_back(view);
  view->m_pDocument = this;
  OnChangedViewList();
}

void CDocument::RemoveView(CView* view) {
  m_viewList.remove(view);
  view->m_pDocument = nullptr;
  OnChangedViewList();
}

POSITION CDocument::GetFirstViewPosition() const {
  // A POSITION here is a one-based index in pointer form, not a list node, so null can mean the
  // end.
  return m_viewList.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(1));
}

// Returns the view at pos and advances it. With two views, position 1 returns the first and
// becomes 2; position 2 returns the second and becomes null. An index beyond the list returns
// null, but removing views during a walk shifts the later ones.
CView* CDocument::GetNextView(POSITION& pos) const {
  auto index = reinterpret_cast<std::uintptr_t>(pos);
  if (index == 0 || index > m_viewList.size()) {
    pos = nullptr;
    return nullptr;
  }
  auto it = std::next(m_viewList.begin(), static_cast<std::ptrdiff_t>(index - 1));
  pos = index < m_viewList.size() ? reinterpret_cast<POSITION>(index + 1) : nullptr;
  return *it;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
  // The sender is skipped because it made the change and shows it already. With a null sender each
  // view is updated.
  for (CView* v : m_viewList)
    if (v != sender) v->OnUpdate(sender, hint, hintObject);
}

BOOL CDocument::OnNewDocument() { return TRUE; }

void CDocument::OnCloseDocument() {
  // Closing the document closes the frames showing it; the template keeps or frees the document.
  std::vector<CFrameWnd*> frames;
  // Frames are gathered before any is destroyed, because destroying one deletes its view, and
  // ~CView removes itself from the list being walked here.
  for (CView* v : m_viewList)
    if (CFrameWnd* f = v->GetParentFrame()) frames.push_back(f);
  for (CFrameWnd* f : frames) f->DestroyWindow();
}

void CDocument::OnChangedViewList() {}

void CDocument::SetTitle(LPCTSTR title) { m_strTitle = title ? title : L""; }

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
END_MESSAGE_MAP()

CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT nID,
                   void* context) {
  if (!CWnd::Create(className, windowName, style, rect, parent, nID, context)) return FALSE;
  // The document is linked after the window exists, so GetDocument() cannot yet return it while
  // the view handles its creation messages.
  if (auto* ctx = static_cast<CCreateContext*>(context); ctx && ctx->m_pCurrentDoc) ctx->m_pCurrentDoc->AddView(this);
  return TRUE;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The view's own handlers win over the document's. CFrameWnd::OnCmdMsg calls this first, which
  // is how menu commands reach documents.
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// The object goes with its window, so a view must be allocated on the heap, as
// CRuntimeClass::CreateObject is used to do in LoadFrame. Nobody else may delete it once the
// window exists.
void CView::PostNcDestroy() { delete this; }

int CView::OnCreate(LPCREATESTRUCT cs) { return CWnd::OnCreate(cs); }

IMPLEMENT_DYNAMIC(CFormView, CView)

// ---- frames ----

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  VEK_ON_MSG(WM_INITMENUPOPUP, self->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)),
                                                     LOWORD(lParam), HIWORD(lParam)); return 0;)
  ON_WM_CLOSE()
  ON_WM_DESTROY()
  ON_WM_SIZE()
  ON_WM_ACTIVATE()
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

namespace plat::detail {
// A frame's menu bar when no menu template is registered under its resource id: a token handle.
HMENU MenuToken(UINT id) { return id ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(0x7E000000u | id)) : nullptr; }
}  // namespace plat::detail

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD style, CWnd* parent, CCreateContext* context) {
  const wchar_t* title = g_app && g_app->m_pszAppName ? g_app->m_pszAppName : L"";
  // The frame is created hidden whatever style asks for; ActivateFrame shows it after the view has
  // been filled, so no empty frame appears first.
  if (!CreateEx(0, nullptr, title, style & ~WS_VISIBLE, CRect(0, 0, 800, 600), parent, 0)) return FALSE;
  ::SetMenu(m_hWnd, plat::HasMenuResource(nIDResource) ? LoadMenuW(nullptr, MAKEINTRESOURCEW(nIDResource))
                                                        : plat::detail::MenuToken(nIDResource));
  if (context && context->m_pNewViewClass) {
    CObject* object = context->m_pNewViewClass->CreateObject();
    auto* view = dynamic_cast<CWnd*>(object);
    if (!view) {
      delete object;
      // Destroying the window ends in PostNcDestroy, which deletes this frame. Return at once and
      // touch no member afterwards.
      DestroyWindow();
      return FALSE;
    }
    CRect client;
    GetClientRect(&client);
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, AFX_IDW_PANE_FIRST, context)) {
      delete view;
      DestroyWindow();
      return FALSE;
    }
  }
  return TRUE;
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
  // With -1 a minimised frame is restored and any other is shown in its present size; other values
  // go to ShowWindow unchanged.
  if (nCmdShow == -1) nCmdShow = ::IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW;
  ShowWindow(nCmdShow);
  BringWindowToTop();
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible) {
  if (CWnd* pane = GetDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST)); pane && pane->IsKindOf(RUNTIME_CLASS(CView))) {
    auto* view = static_cast<CView*>(pane);
    // The view is made active before its first update, so commands and GetActiveDocument already
    // work from inside OnInitialUpdate.
    SetActiveView(view, FALSE);
    view->OnInitialUpdate();
  }
  // Showing comes last, when the view has its contents. The main window uses the show command held
  // by the application; other frames pass -1.
  if (makeVisible) ActivateFrame(g_app && g_app->m_pMainWnd == this ? g_app->m_nCmdShow : -1);
}

void CFrameWnd::SetActiveView(CView* view, BOOL) { m_pViewActive = view; }

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::RecalcLayout(BOOL) {
  CWnd* pane = GetDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST));
  if (!pane) return;
  CRect client;
  GetClientRect(&client);
  pane->MoveWindow(0, 0, client.Width(), client.Height());
}

// The search order is active view, that view's document, this frame, then the application, and the
// first handler found ends it. Menu updates travel the same route, so an item is enabled according
// to the object that would run it.
BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return g_app && static_cast<CCmdTarget*>(g_app)->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) { return CWnd::OnCommand(wParam, lParam); }

void CFrameWnd::OnClose() { DestroyWindow(); }

void CFrameWnd::OnActivate(UINT state, CWnd*, BOOL) {
  // Deactivation is passed to the view so it can note which control had the focus; CFormView saves
  // it here and restores it in OnSetFocus when the frame gets the focus back.
  if (state == WA_INACTIVE && m_pViewActive && ::IsWindow(m_pViewActive->GetSafeHwnd()))
    m_pViewActive->OnActivateFrame(state, this);
  Default();
}

void CFrameWnd::OnSetFocus(CWnd*) {
  if (m_pViewActive && ::IsWindow(m_pViewActive->GetSafeHwnd()))
    ::SetFocus(m_pViewActive->GetSafeHwnd());
  else
    Default();
}

void CFrameWnd::OnInitMenuPopup(CMenu* popup, UINT, BOOL sysMenu) {
  if (sysMenu || !popup) return;
  CCmdUI state;
  state.m_hMenu = popup->m_hMenu;
  // GetMenuItemCount returns -1 on failure. Without the lower bound of 0 the cast would turn that
  // into a huge unsigned count.
  state.m_nIndexMax = static_cast<UINT>(std::max(0, ::GetMenuItemCount(popup->m_hMenu)));
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = ::GetMenuItemID(popup->m_hMenu, static_cast<int>(state.m_nIndex));
    // Separators (0) and popups (0xFFFFFFFF) have no command to update.
    if (state.m_nID == 0 || state.m_nID == 0xFFFFFFFFu) continue;
    state.DoUpdate(this, TRUE);
  }
}

void CFrameWnd::OnDestroy() {
  // Child windows are destroyed after the parent's WM_DESTROY, and the view deletes itself then,
  // so the pointer is dropped before it can dangle.
  m_pViewActive = nullptr;
  Default();
}

void CFrameWnd::OnSize(UINT type, int, int) {
  // A minimised frame has no useful client area, so the pane keeps its size until the frame is
  // restored.
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::PostNcDestroy() { delete this; }

// ---- templates ----

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT nIDResource, CRuntimeClass* docClass, CRuntimeClass* frameClass,
                           CRuntimeClass* viewClass)
    : m_nIDResource(nIDResource), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass) {}

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, CRuntimeClass* docClass, CRuntimeClass* frameClass,
                                       CRuntimeClass* viewClass)
    : CDocTemplate(nIDResource, docClass, frameClass, viewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() { delete std::exchange(m_pOnlyDoc, nullptr); }

// Holds one document at a time. If one is open it is reset in place and its frame and view stay.
// Otherwise document, frame and view are created in that order, and each failure path releases
// what was made so far and returns null.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCTSTR, BOOL makeVisible) {
  if (m_pOnlyDoc) return m_pOnlyDoc->OnNewDocument() ? m_pOnlyDoc : nullptr;
  CObject* docObject = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
  auto* doc = dynamic_cast<CDocument*>(docObject);
  if (!doc) {
    delete docObject;
    return nullptr;
  }
  doc->m_pDocTemplate = this;
  CObject* frameObject = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
  auto* frame = dynamic_cast<CFrameWnd*>(frameObject);
  if (!frame) {
    delete frameObject;
    delete doc;
    return nullptr;
  }
  CCreateContext context;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pCurrentDoc = doc;
  context.m_pNewDocTemplate = this;
  context.m_pCurrentFrame = frame;
  if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW, nullptr, &context)) {
    if (!frame->m_hWnd) delete frame;  // a frame that made its window deletes itself with it
    delete doc;
    return nullptr;
  }
  m_pOnlyDoc = doc;
  if (!doc->OnNewDocument()) {
    // The frame goes first: its view unregisters from the document while that still exists. The
    // frame and view delete themselves, the document must be deleted here.
    frame->DestroyWindow();
    delete std::exchange(m_pOnlyDoc, nullptr);
    return nullptr;
  }
  // Must precede InitialUpdateFrame, which compares the frame with the main window to choose the
  // show command.
  if (g_app && !g_app->m_pMainWnd) g_app->m_pMainWnd = frame;
  frame->InitialUpdateFrame(doc, makeVisible);
  return doc;
}

void CSingleDocTemplate::CloseAllDocuments(BOOL) {
  if (m_pOnlyDoc) m_pOnlyDoc->OnCloseDocument();
  // If closing has already led to RemoveDocument, the pointer is null and nothing is deleted.
  // Otherwise it is cleared before the destructor runs, so code called from there sees no open
  // document.
  delete std::exchange(m_pOnlyDoc, nullptr);
}

void CSingleDocTemplate::RemoveDocument(CDocument* doc) {
  // Forgets the document without deleting it; ownership passes to the caller.
  if (doc == m_pOnlyDoc) m_pOnlyDoc = nullptr;
}

// ---- the application ----

void CCommandLineInfo::ParseParam(const wchar_t* param, BOOL flag, BOOL) {
  if (!param) return;
  // Switch names are compared without regard to case, and unknown ones are ignored.
  if (flag) {
    CString p = param;
    if (p.CompareNoCase(L"RegServer") == 0 || p.CompareNoCase(L"Register") == 0) m_nShellCommand = AppRegister;
    else if (p.CompareNoCase(L"UnregServer") == 0 || p.CompareNoCase(L"Unregister") == 0) m_nShellCommand = AppUnregister;
    else if (p.CompareNoCase(L"Embedding") == 0) {
      m_bRunEmbedded = TRUE;
      m_bShowSplash = FALSE;
    } else if (p.CompareNoCase(L"Automation") == 0) {
      m_bRunAutomated = TRUE;
      m_bShowSplash = FALSE;
    }
    return;
  }
  // The first plain argument becomes the file name and later ones are ignored. The command turns
  // into FileOpen only from its FileNew state, so an earlier registration switch keeps its effect.
  if (m_strFileName.IsEmpty()) {
    m_strFileName = param;
    if (m_nShellCommand == FileNew) m_nShellCommand = FileOpen;
  }
}

void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL last) {
  if (param) ParseParam(plat::Utf8ToWide(param).c_str(), flag, last);
}

CWinApp::CWinApp(LPCTSTR appName) : m_appName(appName ? appName : L"") {
  g_app = this;
  // Points into m_appName, so that string must not change while the pointer is in use. It stays
  // null when no name was given, which LoadFrame turns into an empty title.
  m_pszAppName = appName ? static_cast<LPCTSTR>(m_appName) : nullptr;
  m_nThreadID = plat::GetCurrentThreadId();
  m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp() {
  // AddDocTemplate hands ownership to the application, so templates must be allocated with new and
  // not deleted elsewhere.
  for (CDocTemplate* t : m_templates) delete t;
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() { return CWinThread::Run(); }

BOOL CWinApp::OnIdle(LONG) { return FALSE; }

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
  // Asks each bound window from the message's target upwards until one consumes it. The main
  // window is still asked before the walk stops. A key pressed in a form's edit control thus
  // reaches CFormView::PreTranslateMessage on the way.
  for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
    if (CWnd* w = CWnd::FromHandlePermanent(h); w && w->PreTranslateMessage(msg)) return TRUE;
    if (m_pMainWnd && h == m_pMainWnd->m_hWnd) break;
  }
  return FALSE;
}

int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

void CWinApp::AddDocTemplate(CDocTemplate* tmpl) {
  if (tmpl) m_templates.push_back(tmpl);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  const auto& args = CommandLine();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    // An absolute path is not a switch: a switch has no second slash.
    const bool flag = !a.empty() && (a[0] == L'-' || (a[0] == L'/' && a.find(L'/', 1) == std::wstring::npos));
    // Drops the one leading mark of a switch: "/Embedding" arrives as "Embedding". "/home/a.txt"
    // has a second slash, so it is passed whole as a file name.
    info.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag ? TRUE : FALSE, i + 1 == args.size() ? TRUE : FALSE);
  }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      // An ID_FILE_NEW entry in the application's message map takes precedence over the built-in
      // OnFileNew. Neither reports a result, so the existence of a main window afterwards is taken
      // as success.
      if (!static_cast<CCmdTarget*>(this)->OnCmdMsg(ID_FILE_NEW, 0, nullptr, nullptr)) OnFileNew();
      return m_pMainWnd ? TRUE : FALSE;
    case CCommandLineInfo::FileOpen:
      return OpenDocumentFile(info.m_strFileName) ? TRUE : FALSE;
    case CCommandLineInfo::FileNothing:
      return TRUE;
    default:
      return FALSE;  // registration switches end the program
  }
}

void CWinApp::OnFileNew() {
  if (!m_templates.empty()) m_templates.front()->OpenDocumentFile(nullptr);
}

CDocument* CWinApp::OpenDocumentFile(LPCTSTR path) {
  return m_templates.empty() ? nullptr : m_templates.front()->OpenDocumentFile(path);
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : nullptr; }
void AfxPostQuitMessage(int exitCode) { plat::PostQuitMessage(exitCode); }

namespace plat {
void SetCommandLine(int argc, const char* const* argv) {
  auto& args = CommandLine();
  // Replaces any earlier list. ParseCommandLine goes through the entries from index 0, so each
  // string given here is treated as a parameter. Null entries become empty strings.
  args.clear();
  for (int i = 0; i < argc; ++i) args.push_back(Utf8ToWide(argv[i] ? argv[i] : ""));
}

std::wstring RawCommandLine() {
  std::wstring raw;
  for (const std::wstring& a : CommandLine()) {
    if (!raw.empty()) raw += L' ';
    // Quotes are added to an argument that has a space and no quote of its own: the arguments a b
    // and c are joined as "a b" c.
    if (a.find(L' ') != std::wstring::npos && a.find(L'"') == std::wstring::npos) {
      raw += L'"' + a + L'"';
    } else {
      raw += a;
    }
  }
  return raw;
}
}  // namespace plat

// ---- controls, fonts and dialogs ----

void CWnd::SetFont(CFont* font, BOOL redraw) {
  // A null font selects the system default. The window does not take ownership, so the CFont must
  // live as long as the window uses it.
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  HWND c = ::GetDlgItem(m_hWnd, id);
  if (!c) {
    text = L"";
    return 0;
  }
  std::wstring buffer(static_cast<std::size_t>(::GetWindowTextLengthW(c)) + 1, L'\0');
  // The size passed includes the terminator, and the returned count does not, so the buffer
  // shrinks to the characters copied.
  buffer.resize(static_cast<std::size_t>(::GetWindowTextW(c, buffer.data(), static_cast<int>(buffer.size()))));
  text = buffer.c_str();
  return static_cast<int>(buffer.size());
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) {
  // The old font is released first, so the object holds at most one. A null description therefore
  // just empties it and returns FALSE.
  DeleteObject();
  m_hObject = font ? ::CreateFontIndirectW(font) : nullptr;
  return m_hObject != nullptr;
}

BOOL CFont::CreatePointFont(int pointSizeTenths, LPCTSTR face) {
  LOGFONTW font{};
  // Converts tenths of a point to pixels at 96 per inch, with 720 tenths to the inch: 90 gives 90
  // * 96 / 720 = 12. The negative sign asks for character height rather than cell height.
  font.lfHeight = -::MulDiv(pointSizeTenths, 96, 720);
  font.lfWeight = FW_NORMAL;
  // Copies at most 31 characters, so the last element of the zeroed 32-character field stays as
  // the terminator.
  if (face) std::wcsncpy(font.lfFaceName, face, 31);
  return CreateFontIndirect(&font);
}

BOOL CFont::DeleteObject() {
  if (!m_hObject) return FALSE;
  ::DeleteObject(std::exchange(m_hObject, nullptr));
  return TRUE;
}

CFont* CFont::FromHandle(HFONT font) {
  if (!font) return nullptr;
  // Wrappers of fonts made elsewhere never delete them.
  struct Borrowed : CFont {
    ~Borrowed() override { m_hObject = nullptr; }
  };
  // One wrapper per font and thread, owned by this map; callers must not delete it.
  thread_local std::map<HFONT, std::unique_ptr<Borrowed>> wrappers;
  auto& w = wrappers[font];
  if (!w) {
    w = std::make_unique<Borrowed>();
    w->m_hObject = font;
  }
  return w.get();
}

// Looks up the control for the DDX functions. A missing one is reported through Fail and returned
// as null, whereupon they leave the bound value untouched.
HWND CDataExchange::PrepareCtrl(int id) {
  HWND c = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (!c) Fail();
  return c;
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND c = dx->PrepareCtrl(id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) dx->m_pDlgWnd->GetDlgItemText(id, value);
  else ::SetWindowTextW(c, value.GetString());
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  if (!dx->PrepareCtrl(id)) return;
  if (!dx->m_bSaveAndValidate) {
    ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, static_cast<UINT>(value), TRUE);
    return;
  }
  BOOL ok = FALSE;
  const UINT v = ::GetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, &ok, TRUE);
  // The member changes just when the text is a valid number. Otherwise it keeps its old value and
  // the exchange is marked through Fail.
  if (ok) value = static_cast<int>(v);
  else dx->Fail();
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  if (!dx->PrepareCtrl(id)) return;
  if (!dx->m_bSaveAndValidate) {
    ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, value, FALSE);
    return;
  }
  BOOL ok = FALSE;
  const UINT v = ::GetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, &ok, FALSE);
  if (ok) value = v;
  else dx->Fail();
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND c = dx->PrepareCtrl(id);
  if (!c) return;
  // The value is the button's check state, so a three-state box can also yield 2 for
  // indeterminate.
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(c, BM_GETCHECK, 0, 0));
  else ::SendMessageW(c, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// Maps a radio group to a zero-based index, with -1 for no selection. If A, B and C form the group
// and B is checked, saving gives 1; loading 1 checks B and clears the others. The control
// following the last button needs WS_GROUP, or it is counted in.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  if (!first) return;
  // The group: the first button and the radio buttons after it, up to the next WS_GROUP.
  std::vector<HWND> all;
  ::EnumChildWindows(dx->m_pDlgWnd->m_hWnd, [](HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&all));
  auto it = std::find(all.begin(), all.end(), first);
  std::vector<HWND> group;
  for (; it != all.end(); ++it) {
    // The first button normally carries WS_GROUP itself, so the style ends the group only once
    // something has been collected.
    if (!group.empty() && (::GetWindowLongPtrW(*it, GWL_STYLE) & WS_GROUP)) break;
    group.push_back(*it);
  }
  if (dx->m_bSaveAndValidate) {
    value = -1;
    for (std::size_t i = 0; i < group.size(); ++i)
      if (::SendMessageW(group[i], BM_GETCHECK, 0, 0)) value = static_cast<int>(i);
  } else {
    for (std::size_t i = 0; i < group.size(); ++i)
      ::SendMessageW(group[i], BM_SETCHECK, static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // UpdateData runs many times, so a control that is already bound is left alone. The direction of
  // the exchange does not matter. Attach does not subclass: the object can draw itself through
  // OnChildNotify but gets no other messages.
  if (control.m_hWnd) return;
  if (HWND c = dx->PrepareCtrl(id)) control.Attach(c);
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  VEK_ON_MSG(WM_INITDIALOG, return self->OnInitDialog();)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

BOOL CDialog::CreateFromTemplate(UINT nIDTemplate, CWnd* parent, bool asChild) {
  plat::DialogTemplate dialog;
  if (!plat::detail::TemplateOf(MAKEINTRESOURCEW(nIDTemplate), &dialog)) return FALSE;
  // A null parent keeps the one given earlier, which is what DoModal relies on.
  if (parent) m_pParentWnd = parent;
  if (asChild) {
    // As a property page the dialog loses its own frame, caption and popup style. It also starts
    // hidden, because CPropertySheet::Activate shows it after placing it.
    dialog.style = (dialog.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_BORDER | WS_VISIBLE)) | WS_CHILD;
    dialog.x = dialog.y = 0;
  }
  // Without a parent the application's main window becomes the owner, if there is one.
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
  HWND h = plat::detail::CreateDialogWindow(dialog, owner, nullptr, 0, [this](HWND created) {
    // The object takes the dialog's messages before WM_INITDIALOG, the class's procedure after it.
    Attach(created);
    m_pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(created, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  });
  return h != nullptr;
}

INT_PTR CDialog::DoModal() {
  if (!CreateFromTemplate(m_nIDHelp, nullptr)) return -1;
  // The owner is read back from the window because CreateFromTemplate may have chosen the main
  // window instead of the stored parent.
  HWND owner = ::GetParent(m_hWnd);
  return plat::RunDialogModal(m_hWnd, owner, m_nIDHelp);
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* parent) {
  m_nIDHelp = nIDTemplate;
  return CreateFromTemplate(nIDTemplate, parent);
}

BOOL CDialog::OnInitDialog() {
  // Copies members into the controls, which exist by the time WM_INITDIALOG arrives. An override
  // that skips this base call shows the template's initial contents instead.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // If the exchange fails, the dialog stays open so the user can correct the input.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// TRUE copies controls into members, FALSE the other way round. DoDataExchange lists the DDX calls
// for both directions.
BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return dx.m_bFailed ? FALSE : TRUE;
}

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

INT_PTR CPropertySheet::DoModal() {
  if (m_pages.empty()) return IDCANCEL;
  // Room for the largest page under the tabs, with OK and Cancel below.
  short cx = 0, cy = 0;
  // Each template is checked here before anything is created, so SheetProc can load the captions
  // later without testing again.
  for (CPropertyPage* page : m_pages) {
    plat::DialogTemplate t;
    if (!plat::detail::TemplateOf(MAKEINTRESOURCEW(page->m_nIDHelp), &t)) return -1;
    cx = std::max(cx, t.cx);
    cy = std::max(cy, t.cy);
  }
  plat::DialogTemplate sheet;
  sheet.caption = m_strCaption.GetString();
  // For a largest page of 200 by 100 dialog units the sheet is 214 by 148. The tab control is 206
  // by 125, and the buttons start at 134, with OK at x 104 and Cancel at 158, both 50 wide.
  sheet.cx = static_cast<short>(cx + 14);
  sheet.cy = static_cast<short>(cy + 48);
  const short tabBottom = static_cast<short>(cy + 25);
  sheet.items = {
      {WC_TABCONTROL, L"", kTabControlId, WS_VISIBLE | WS_TABSTOP, 4, 4, static_cast<short>(cx + 6), tabBottom},
      {WC_BUTTON, L"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, static_cast<short>(sheet.cx - 110),
       static_cast<short>(tabBottom + 9), 50, 14},
      {WC_BUTTON, L"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, static_cast<short>(sheet.cx - 56),
       static_cast<short>(tabBottom + 9), 50, 14},
  };
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
  m_active = -1;
  HWND h = plat::CreateDialogFromTemplate(sheet, owner, &SheetProc, reinterpret_cast<LPARAM>(this));
  if (!h) return -1;
  const INT_PTR result = plat::RunDialogModal(h, owner, 0);
  m_active = -1;
  m_hWnd = nullptr;  // never attached: the sheet's window was the dialog layer's
  return result;
}

// Switches the sheet to a page, creating its window on the first visit. FALSE means a bad index or
// a page that could not be created; the previous page is then still active and visible.
bool CPropertySheet::Activate(HWND sheet, int index) {
  if (index < 0 || index >= GetPageCount()) return false;
  CPropertyPage* page = m_pages[static_cast<std::size_t>(index)];
  if (!page->m_hWnd) {
    if (!page->CreateFromTemplate(page->m_nIDHelp, this, true)) return false;
    // The page fills the tab control's display area.
    HWND tabs = ::GetDlgItem(sheet, kTabControlId);
    RECT area;
    ::GetWindowRect(tabs, &area);
    POINT corner{area.left, area.top};
    ::ScreenToClient(sheet, &corner);
    // Moves the tab control's screen rectangle into the sheet's client coordinates, keeping its
    // size. With the corner at (8, 30), a control of 200 by 120 gives (8, 30, 208, 150).
    // TCM_ADJUSTRECT then shrinks this to the area inside the tabs.
    area = RECT{corner.x, corner.y, corner.x + (area.right - area.left), corner.y + (area.bottom - area.top)};
    ::SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    ::MoveWindow(page->m_hWnd, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
  }
  // The old page is hidden after the new one is known to exist, so a failed creation does not
  // leave the sheet blank.
  if (m_active >= 0 && m_active != index) ::ShowWindow(m_pages[static_cast<std::size_t>(m_active)]->m_hWnd, SW_HIDE);
  m_active = index;
  page->OnSetActive();
  ::ShowWindow(page->m_hWnd, SW_SHOW);
  ::SendDlgItemMessageW(sheet, kTabControlId, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  return true;
}

INT_PTR CALLBACK CPropertySheet::SheetProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the pointer. Messages can arrive earlier, so the other cases
  // test it first.
  auto* self = reinterpret_cast<CPropertySheet*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG: {
      self = reinterpret_cast<CPropertySheet*>(lParam);
      ::SetWindowLongPtrW(h, GWLP_USERDATA, lParam);
      self->m_hWnd = h;  // the pages' parent
      for (int i = 0; i < self->GetPageCount(); ++i) {
        plat::DialogTemplate t;
        plat::detail::TemplateOf(MAKEINTRESOURCEW(self->m_pages[static_cast<std::size_t>(i)]->m_nIDHelp), &t);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        // The text belongs to the local template, which lives until the insert call below has
        // returned. Tabs are added in page order, so a tab index is also a page index.
        item.pszText = t.caption.data();
        ::SendDlgItemMessageW(h, kTabControlId, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      }
      // Clamps a start page past the end to the last one: 5 with three pages becomes 2. DoModal
      // has already refused an empty sheet.
      self->Activate(h, std::min(static_cast<int>(self->m_nSelect), self->GetPageCount() - 1));
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!self || !header || header->idFrom != static_cast<UINT_PTR>(kTabControlId)) return FALSE;
      if (header->code == TCN_SELCHANGING) {
        // A page whose input does not validate keeps the tab.
        const bool refuse = self->m_active >= 0 && !self->m_pages[static_cast<std::size_t>(self->m_active)]->OnKillActive();
        ::SetWindowLongPtrW(h, DWLP_MSGRESULT, refuse ? TRUE : FALSE);
        // A dialog procedure's return value just says the message was handled. The answer itself
        // travels in DWLP_MSGRESULT, where TRUE refuses the tab change.
        return TRUE;
      }
      if (header->code == TCN_SELCHANGE) {
        self->Activate(h, static_cast<int>(::SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        ::SetWindowLongPtrW(h, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (!self) return FALSE;
      if (LOWORD(wParam) == IDOK) {
        // OK validates the active page first, and a refusal keeps the sheet open. OnApply then
        // runs for pages that have a window; pages not visited have no controls to read.
        if (self->m_active >= 0 && !self->m_pages[static_cast<std::size_t>(self->m_active)]->OnKillActive()) return TRUE;
        for (CPropertyPage* page : self->m_pages)
          if (page->m_hWnd) page->OnApply();
        ::EndDialog(h, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(h, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defExt, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                         CWnd* parent)
    : CDialog(0u, parent), m_bOpenFileDialog(openFileDialog), m_file(4096, L'\0') {
  // MFC writes filters with '|' where the system call wants '\0'.
  if (filter) {
    m_filter = filter;
    std::replace(m_filter.begin(), m_filter.end(), L'|', L'\0');
    // The list must end with two nulls. The extra one here guarantees that even if the filter ends
    // with a single bar.
    m_filter.push_back(L'\0');
  }
  if (defExt) m_defExt = defExt;
  if (fileName) {
    const std::wstring name = fileName;
    // Copies at most 4095 of the 4096 characters, so the buffer stays terminated however long the
    // proposed name is.
    std::copy_n(name.begin(), std::min(name.size(), m_file.size() - 1), m_file.begin());
  }
  m_ofn.Flags = flags;
  // The structure points into this object's own strings, so they must not be resized or reassigned
  // while it is in use.
  m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
  m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
  m_ofn.lpstrFile = m_file.data();
  m_ofn.nMaxFile = static_cast<DWORD>(m_file.size());
}

INT_PTR CFileDialog::DoModal() {
  m_ofn.hwndOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
  const BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
  // A failed system call is reported as IDCANCEL too, so callers cannot tell it from the user
  // cancelling.
  return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const { return CString(m_ofn.lpstrFile); }
CString CFileDialog::GetFileName() const { return CString(m_ofn.lpstrFile + m_ofn.nFileOffset); }
CString CFileDialog::GetFileExt() const {
  // An offset of 0 means the chosen name has no extension. For "/tmp/a.txt" the name starts at 5
  // and the extension at 7, without the dot.
  return m_ofn.nFileExtension ? CString(m_ofn.lpstrFile + m_ofn.nFileExtension) : CString();
}
CString CFileDialog::GetFileTitle() const {
  std::wstring name = m_ofn.lpstrFile + m_ofn.nFileOffset;
  // Cuts at the last dot, so "a.tar.gz" becomes "a.tar".
  if (const std::size_t dot = name.rfind(L'.'); dot != std::wstring::npos) name.resize(dot);
  return CString(name.c_str());
}

// ---- form views ----

BEGIN_MESSAGE_MAP(CFormView, CView)
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

void CFormView::OnActivateFrame(UINT state, CFrameWnd*) {
  if (state != WA_INACTIVE) return;
  const HWND focus = ::GetFocus();
  // Focus outside the form is not recorded, so the control remembered earlier stays the one to
  // return to.
  if (focus && ::IsChild(m_hWnd, focus)) m_hWndFocus = focus;
}

void CFormView::OnSetFocus(CWnd*) {
  // The control may have been destroyed or moved elsewhere since it was remembered, so it is
  // checked again before it gets the focus.
  if (m_hWndFocus && ::IsWindow(m_hWndFocus) && ::IsChild(m_hWnd, m_hWndFocus))
    ::SetFocus(m_hWndFocus);
  else
    Default();
}

BOOL CFormView::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT nID,
                       void* context) {
  if (!CView::Create(className, windowName, style, rect, parent, nID, context)) return FALSE;
  plat::DialogTemplate form;
  // The template's controls are created directly inside the view's window. If no template is
  // found, the view still succeeds but has no controls.
  if (plat::detail::TemplateOf(MAKEINTRESOURCEW(m_nIDHelp), &form)) plat::detail::CreateTemplateControls(m_hWnd, form);
  return TRUE;
}

void CFormView::OnInitialUpdate() {
  // Loads the controls, which Create has made by now, before the base class triggers the first
  // OnUpdate.
  UpdateData(FALSE);
  CView::OnInitialUpdate();
}

BOOL CFormView::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return dx.m_bFailed ? FALSE : TRUE;
}

BOOL CFormView::PreTranslateMessage(MSG* msg) {
  if (CView::PreTranslateMessage(msg)) return TRUE;
  // Keys for the form's controls only; the view's own keys stay its own.
  if (!msg || msg->hwnd == m_hWnd || !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
  // Gives the form dialog-style keyboard handling, such as Tab between controls. TRUE means the
  // message was consumed and must not be dispatched again.
  return ::IsDialogMessageW(m_hWnd, msg);
}
