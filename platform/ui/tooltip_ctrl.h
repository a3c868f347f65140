// The common-controls tooltip as far as the program's buttons use it: one tool covering its
// control, shown below the pointer (cut into lines at spaces to fit the maximum width) once
// relayed mouse moves rest over the tool for the initial delay, taken away on a click, when the
// pointer leaves, on TTM_POP or after the auto-pop delay.
// The tip is an owned pop-up with a shape, so the screen draws it over its owner's window; it is
// never activated.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/afxwin.h"

inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOANIMATE = 0x10;
inline constexpr DWORD TTS_NOFADE = 0x20;
inline constexpr DWORD TTDT_AUTOMATIC = 0;
inline constexpr DWORD TTDT_RESHOW = 1;
inline constexpr DWORD TTDT_AUTOPOP = 2;
inline constexpr DWORD TTDT_INITIAL = 3;

class CToolTipCtrl : public CWnd {
public:
  ~CToolTipCtrl() override;
  using CWnd::Create;
  // The tip window, owned by `parent`'s top-level window, hidden and inactive.
  BOOL Create(CWnd* parent, DWORD style = 0);
  void Activate(BOOL active);
  int SetMaxTipWidth(int width);
  // One tool: the control `wnd` (its client rectangle when `rect` is null) with its text.
  BOOL AddTool(CWnd* wnd, LPCTSTR text, LPCRECT rect = nullptr, UINT_PTR id = 0);
  int GetToolCount() const { return m_hasTool ? 1 : 0; }
  void SetDelayTime(DWORD which, int ms);
  int GetDelayTime(DWORD which) const;
  void UpdateTipText(LPCTSTR text, CWnd* wnd, UINT_PTR id = 0);
  // A message of the tool's window (TTM_RELAYEVENT).
  void RelayEvent(const MSG* msg);
  // Hides the tip now (TTM_POP).
  void Pop();

  bool IsActive() const { return m_active; }
  bool IsShown() const { return m_hWnd && IsWindowVisible(); }
  const CString& Text() const { return m_text; }
  int MaxTipWidth() const { return m_maxWidth; }

protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
  void Show();
  void Paint();
  // The text cut into lines at spaces to fit the maximum width.
  std::vector<std::wstring> Lines() const;

  HWND m_tool = nullptr;
  bool m_hasTool = false;
  bool m_active = true;
  int m_maxWidth = -1;
  int m_initialMs = 500, m_autoPopMs = 5000, m_reshowMs = 100;
  CString m_text;
};
