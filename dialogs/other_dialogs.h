// The remaining dialogs of the program, each run by its owner in the shell or the controller: the
// upload progress box, the adult-search redirect question, the graphics-driver warning, the
// question whether to keep a changed display mode, the content warning before a place opens and
// the two demonstration questions.
#pragma once

#include "core/host_slot.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "platform/ui/afxwin.h"

// What these dialogs need of the shell, which installs it at start-up.
class OtherDialogsHost {
public:
  // The driver check's Fix was pressed.
  virtual void SetDriverFixFlag() = 0;
  // Opens an http or https address in the user's browser; true when started.
  virtual bool OpenAddress(const CString& address) = 0;
  // The warning text of the loaded village (true) or of the current city (false); empty: none.
  virtual CString WarningText(bool village) = 0;

protected:
  ~OtherDialogsHost() = default;
};
inline OtherDialogsHost* InstallOtherDialogsHost(OtherDialogsHost& host) {
  return HostSlot<OtherDialogsHost>::Install(host);
}
inline OtherDialogsHost& TheOtherDialogsHost() { return HostSlot<OtherDialogsHost>::Get("the other dialogs"); }

// xdg-open with the address as its one argument; false when it cannot be started.
bool OpenAddressOnDesktop(const CString& address);

// The upload progress box (template 25); its timer keeps the high-level events flowing while its
// own loop runs.
class CPostScreenshotDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 25;
  static constexpr int IDC_STATUS = 1314;
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr int kCancelEventId = 160;  // HLE_Int_PostScreenShot_UserCancel

  CPostScreenshotDlg();
  // The upload's state: a text of the table, 6 closes the box, any other state changes nothing.
  void SetStatus(int state);
  // Closes the box after a failed upload.
  void DoClose();

  int m_nKind = 0;  // 0 screenshot, 1 avatar image
  int m_nTimer = -1;
  CString m_strStatus{L"Starting post..."};

protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnCancelSend();
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

// The adult-search redirect question (template 21). The message's lines are separated by the two
// characters backslash and "n"; the dialog grows to fit them.
class CSearchRedirectDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 21;
  static constexpr int IDC_MESSAGE = 1301;
  static constexpr int IDC_DONT_SHOW = 1302;

  CSearchRedirectDlg();

  CString m_strMessage;
  CString m_strTarget;  // empty: nothing to go to
  BYTE m_bShowCheckBox = 0;
  BYTE m_bDontShowAgain = 0;

protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
};

// The graphics-driver warning (template 13). "Fix" opens only an http or https address.
class CDriverCheckDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 13;
  static constexpr int IDC_OK = 1291;
  static constexpr int IDC_FIX = 1290;
  static constexpr int IDC_MESSAGE = 1292;

  CDriverCheckDlg();
  void SetMessage(const wchar_t* message);
  void SetFixTarget(const wchar_t* target);
  void SetShowOk(int show) { m_nShowOk = show; }
  void SetOffset(int dx, int dy) {
    m_dx = dx;
    m_dy = dy;
  }

  CString m_strMessage;
  CString m_strFixTarget;
  int m_nShowOk = 1;
  int m_dx = 0;
  int m_dy = 0;

protected:
  BOOL OnInitDialog() override;
  void OnOkButton();
  void OnFix();
  DECLARE_MESSAGE_MAP()
};

// Whether to keep a changed display mode (template 248): counts down and reverts at 0.
class CDisplaySettingsWaitToKeep : public CDialog {
public:
  static constexpr UINT kTemplateId = 248;
  static constexpr UINT_PTR kTimerId = 62611;
  static constexpr int IDC_QUESTION = 1222;
  static constexpr int IDC_COUNTDOWN = 1223;
  static constexpr int IDC_YES = 1224;
  static constexpr int IDC_NO = 1225;

  CDisplaySettingsWaitToKeep(int remainingMs, int stepMs);

  int m_nRemainingMs;
  int m_nStepMs;
  bool m_bKeep = false;

protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id);
  void OnYes();
  void OnNo();
  void OnCancel() override;
  void ShowRemaining();
  DECLARE_MESSAGE_MAP()
};

// Runs the display-mode question (15 s, one-second steps); true = keep the new mode.
bool AskKeepDisplayMode();

// The content warning (dialog 243) before a place opens: true when there is no warning text or
// the user pressed "Enter".
inline constexpr UINT kContentWarningTemplate = 243;
bool ShowVillageWarningDialog(bool village);

// The demonstration questions: 249 gives 1260 "Continue", 1259 "Go back" or 1251 "Stop", 250
// gives 1261 "Resume" or 1262 "Stay here".
inline constexpr UINT kDemoInterruptedTemplate = 249;
inline constexpr UINT kDemoEndedTemplate = 250;
INT_PTR RunDemoInterruptedDialog(HWND owner);
INT_PTR RunDemoEndedDialog(HWND owner);
