/*
 * Lets hook objects see a window's messages before its own procedure does. HookWndProc looks up
 * the window's first hook, and each hook's WindowProc passes the message along m_next until the
 * last one calls the saved procedure. The manager's map holds only the head of each chain and does
 * not own the hooks, so a hook takes itself out when it is destroyed.
 */
#include "core/wnd_hook.h"

// ---- CWndHook ----

CWndHook::~CWndHook() { Unhook(); }

LRESULT CWndHook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_next) return m_next->WindowProc(message, wParam, lParam);
  return CallWindowProcW(m_oldWndProc, m_hWnd, message, wParam, lParam);
}

bool CWndHook::PreTranslate(MSG* msg) { return m_next ? m_next->PreTranslate(msg) : true; }

bool CWndHook::HookWindow(HWND hwnd) {
  if (m_hWnd) {
    // Remove needs m_hWnd to find the chain and m_next to close the gap, so Clear must come after
    // it.
    CWndHookManager::GetInstance()->Remove(this);
    Clear();
  }
  if (!hwnd) return false;
  CWndHookManager::GetInstance()->Add(hwnd, this);
  m_hWnd = hwnd;
  return true;
}

bool CWndHook::Unhook() {
  bool removed = false;
  if (m_hWnd) removed = CWndHookManager::GetInstance()->Remove(this);
  Clear();
  return removed;
}

void CWndHook::Clear() {
  m_hWnd = nullptr;
  m_oldWndProc = nullptr;
  m_next = nullptr;
}

// ---- CWndHookManager ----

CWndHook* CWndHookManager::FirstHook(HWND hwnd) const {
  auto it = m_hooks.find(hwnd);
  return it == m_hooks.end() ? nullptr : it->second;
}

void CWndHookManager::Add(HWND hwnd, CWndHook* hook) {
  CWndHook* previous = FirstHook(hwnd);
  hook->m_next = previous;
  m_hooks[hwnd] = hook;
  if (previous) {
    // The window already runs HookWndProc here. Reading the procedure from the window again would
    // save HookWndProc as its own, and the last hook would call back into the chain without end.
    hook->m_oldWndProc = previous->m_oldWndProc;
  } else {
    hook->m_oldWndProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookWndProc)));
  }
}

bool CWndHookManager::Remove(CWndHook* hook) {
  if (!hook->m_hWnd) return false;
  auto it = m_hooks.find(hook->m_hWnd);
  if (it == m_hooks.end()) return false;
  CWndHook* first = it->second;
  if (first == hook) {
    if (hook->m_next) {
      // The window keeps HookWndProc while other hooks remain; only the head changes.
      it->second = hook->m_next;
    } else {
      m_hooks.erase(it);
      SetWindowLongPtrW(hook->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook->m_oldWndProc));
    }
    return true;
  }
  // The head was ruled out above, so the walk looks for the hook's predecessor.
  for (CWndHook* p = first; p->m_next; p = p->m_next) {
    if (p->m_next == hook) {
      p->m_next = hook->m_next;
      return true;
    }
  }
  return false;
}

void CWndHookManager::RemoveAll(HWND hwnd) {
  while (CWndHook* first = FirstHook(hwnd)) {
    first->HookWindow(nullptr);
    // A first hook that could not take itself out (it names another window) would loop forever.
    if (FirstHook(hwnd) == first) m_hooks.erase(hwnd);
  }
}

bool CWndHookManager::PreTranslate(HWND hwnd, MSG* msg) {
  CWndHook* first = FirstHook(hwnd);
  return first ? first->PreTranslate(msg) : false;
}

LRESULT CALLBACK CWndHookManager::HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWndHookManager* manager = GetInstance();
  CWndHook* first = manager->FirstHook(hwnd);
  // Only a window subclassed again after us, or one whose chain was dropped without restoring
  // its procedure, gets here unknown; its own procedure is lost, so the default handling answers.
  if (!first) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message != WM_NCDESTROY) return first->WindowProc(message, wParam, lParam);
  // Read before RemoveAll, which clears this field in the hooks it takes out; the window's own
  // procedure must still receive WM_NCDESTROY.
  const WNDPROC own = first->m_oldWndProc;
  manager->RemoveAll(hwnd);
  return CallWindowProcW(own, hwnd, message, wParam, lParam);
}
