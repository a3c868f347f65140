// The wait dialog shown while the uninstall clean-up deletes: a line of text and a row of dots that
// grows by one each second the clean-up ticks it. Nothing runs a message loop meanwhile; each tick
// repaints the dialog itself.
#pragma once

#include "platform/ui/afxwin.h"

class CWaitDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 2003;
  static constexpr int IDC_WaitText = 1005;
  static constexpr int IDC_Dots = 2006;

  CWaitDlg();
  BOOL OnInitDialog() override;
  // Advances the dots when a second has passed since the last advance.
  void Tick();

  int GetDotCount() const { return m_dotCount; }
  // How often Tick was called, advancing or not.
  int GetTickCalls() const { return m_tickCalls; }

private:
  int m_dotCount = 0;
  int m_tickCalls = 0;
  ULONGLONG m_lastTickMs = 0;
};

// The one wait dialog of the run: created modeless, shown and painted; null when it cannot be.
CWaitDlg* ShowWaitDialog();
// Ticks the wait dialog when there is one.
void TickWaitDialog();
// Hides, destroys and deletes it.
void CloseWaitDialog();
CWaitDlg* CurrentWaitDialog();
