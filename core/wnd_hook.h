// Window hooks: an object sees the messages of another object's window before the window's own
// procedure does, without deriving from that window's class. The hooks of one window form a
// chain, newest first; the manager puts one shared procedure into the window when its first hook
// arrives and restores the window's own procedure when its last hook leaves or the window gets
// WM_NCDESTROY (which the hooks never see).
// No lock: hooks are added, removed and called on the thread that owns the window.
#pragma once

#include <unordered_map>

#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/base/messages.h"
#include "platform/ui/window.h"

class CWndHook {
public:
  CWndHook() = default;
  CWndHook(const CWndHook&) = delete;
  CWndHook& operator=(const CWndHook&) = delete;
  // Unhooks.
  virtual ~CWndHook();

  // A derived hook handles the messages it wants and calls this for the rest: it passes the
  // message to the next hook, or after the last one to the window's own procedure.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The next hook's answer, or true after the last one.
  virtual bool PreTranslate(MSG* msg);

  // Hooks into `hwnd` at the head of its chain, first leaving the window it was in (also when it
  // is the same one). A null handle only unhooks and gives false.
  bool HookWindow(HWND hwnd);
  // False when not hooked (or not found in its window's chain); the hook is unhooked either way.
  bool Unhook();

  HWND GetHookedWindow() const { return m_hWnd; }

protected:
  HWND m_hWnd = nullptr;

private:
  friend class CWndHookManager;

  void Clear();

  WNDPROC m_oldWndProc = nullptr;  // the window's own procedure, the same in every hook of a chain
  CWndHook* m_next = nullptr;
};

class CWndHookManager : public CTVekSingleton<CWndHookManager> {
public:
  // Puts the hook at the head of the window's chain; the first hook subclasses the window.
  void Add(HWND hwnd, CWndHook* hook);
  // Takes the hook out of its window's chain; the last one out restores the window's procedure.
  bool Remove(CWndHook* hook);
  // Unhooks every hook of the window.
  void RemoveAll(HWND hwnd);
  // False when the window has no hooks, else the first hook's answer.
  bool PreTranslate(HWND hwnd, MSG* msg);

  // The procedure shared by every hooked window.
  static LRESULT CALLBACK HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
  CWndHook* FirstHook(HWND hwnd) const;

  std::unordered_map<HWND, CWndHook*> m_hooks;  // window -> first hook of its chain
};
