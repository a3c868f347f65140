/*
 * Keeps one modeless dialog in g_waitDialog and lets the clean-up code drive it through free
 * functions. Showing it sets the pointer, ticks are forwarded through it, and closing clears it,
 * so ticking or closing without a dialog does nothing. The pointer has no lock, so these calls
 * belong on one thread.
 */
#include "zudo/wait_dlg.h"

#include <mutex>
#include <string>

#include "core/time_utils.h"
#include "platform/ui/dialog.h"
#include "zudo/pins.h"

namespace {

CWaitDlg* g_waitDialog = nullptr;

void RegisterWaitTemplate() {
  static std::once_flag once;
  // Showing the dialog again later must not register the template a second time.
  std::call_once(once, [] {
    plat::DialogTemplate t;
    t.caption = L"IDS_DefaultTitle";
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    t.cx = 150;
    t.cy = 25;
    t.items = {
        {WC_STATIC, L"IDS_WaitFewMoments", CWaitDlg::IDC_WaitText, WS_CHILD | WS_VISIBLE | SS_CENTER, 7, 3, 136, 8},
        {WC_STATIC, L"Dots", CWaitDlg::IDC_Dots, WS_CHILD | WS_VISIBLE | SS_LEFT, 65, 14, 19, 8},
    };
    plat::RegisterDialogResource(CWaitDlg::kTemplateId, std::move(t));
  });
}

}  // namespace

CWaitDlg::CWaitDlg() : CDialog(kTemplateId) {}

BOOL CWaitDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(PinsString(IDS_DefaultTitle));
  SetDlgItemText(IDC_WaitText, PinsString(IDS_WaitFewMoments));
  // Zero lets the Tick below pass the one-second test once the clock reads 1000 or more, so the
  // first dot appears immediately.
  m_lastTickMs = 0;
  Tick();
  return TRUE;
}

void CWaitDlg::Tick() {
  ++m_tickCalls;
  const ULONGLONG now = GetTimeMs64();
  if (now - m_lastTickMs < 1000) return;
  m_lastTickMs = now;
  // Cycles 1, 2, 3, 1: from 0 it gives 1, and from 3 it returns to 1.
  m_dotCount = m_dotCount % 3 + 1;
  SetDlgItemText(IDC_Dots, std::wstring(static_cast<std::size_t>(m_dotCount), L'.').c_str());
  Invalidate();
  // Invalidate only marks the window; this call paints it now.
  UpdateWindow();
}

CWaitDlg* ShowWaitDialog() {
  RegisterWaitTemplate();
  auto* dialog = new CWaitDlg();
  if (!dialog->Create(CWaitDlg::kTemplateId, nullptr)) {
    // The global pointer is not set on this path, so later ticks do nothing.
    delete dialog;
    return nullptr;
  }
  dialog->ShowWindow(SW_SHOW);
  dialog->UpdateWindow();
  g_waitDialog = dialog;
  return dialog;
}

void TickWaitDialog() {
  if (g_waitDialog) g_waitDialog->Tick();
}

void CloseWaitDialog() {
  if (!g_waitDialog) return;
  g_waitDialog->ShowWindow(SW_HIDE);
  // The window must be destroyed while its object still exists.
  g_waitDialog->DestroyWindow();
  delete g_waitDialog;
  g_waitDialog = nullptr;
}

CWaitDlg* CurrentWaitDialog() { return g_waitDialog; }
