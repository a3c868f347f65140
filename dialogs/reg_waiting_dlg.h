// The modeless box that stays up while a request to the registration server runs. It shows the
// program text whose index it was given, loading it each time it is shown.
#pragma once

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

  void SetTextIndex(int index) { m_textIndex = index; }
  int GetTextIndex() const { return m_textIndex; }
  const CString& GetWaitText() const { return m_waitText; }

private:
  static void RegisterClasses();
  static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnShow();

  HWND m_hWnd = nullptr;
  HWND m_text = nullptr;
  CString m_waitText;
  int m_textIndex = 0;
};
