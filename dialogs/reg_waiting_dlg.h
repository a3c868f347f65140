// The modeless box that stays up while a request to the registration server runs. It shows the
// program text whose index it was given, loading it each time it is shown. Escape or the close
// box ask whether to exit without a login; OK gives the login up.
#pragma once

#include <functional>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

class CRegWaitingDlg {
public:
  static constexpr UINT kTemplateId = 27;
  static constexpr int kTextControlId = 1326;

  CRegWaitingDlg() = default;
  ~CRegWaitingDlg();
  CRegWaitingDlg(const CRegWaitingDlg&) = delete;
  CRegWaitingDlg& operator=(const CRegWaitingDlg&) = delete;

  // The hidden window, top-most tool window captioned "Registration"; false when it cannot be made.
  bool Create(HWND owner);
  BOOL DestroyWindow();
  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetTextControl() const { return m_text; }

  // What OK to the exit question does: the login manager's give-up, installed at start-up.
  static void SetGiveUpHandler(std::function<void()> handler);

  void SetTextIndex(int index) { m_textIndex = index; }
  int GetTextIndex() const { return m_textIndex; }
  const CString& GetWaitText() const { return m_waitText; }

private:
  static void RegisterClasses();
  static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnShow();
  void OnAskExit();

  HWND m_hWnd = nullptr;
  HWND m_text = nullptr;
  CString m_waitText;
  int m_textIndex = 0;
};
