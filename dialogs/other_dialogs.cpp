/*
 * Registers dialog templates built in code, fills them at run time and turns the user's choice
 * into a result. Registration has to come before creation, so each dialog constructor and each
 * function that runs a plain template starts with it. The class-based dialogs get their input
 * through public members set before the modal run and leave their answers there, while the plain
 * ones use a dialog procedure and return the pressed button's id. Shell-specific work, such as
 * opening an address or supplying the warning text, goes through the installed host.
 */
#include "dialogs/other_dialogs.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "app/main_view_utils.h"
#include "dialogs/dialog_template.h"
#include "dialogs/dialog_texts.h"
#include "dialogs/folder_services.h"
#include "events/hl_events_mgr.h"
#include "platform/text/convert.h"

// Handed to posix_spawnp so that the child inherits this process's environment, where xdg-open
// finds the desktop session.
extern char** environ;

namespace {

// Passes a single string argument, so a format from the text table may hold at most one %s and no
// other placeholder; a second one would read an argument that does not exist.
CString Formatted(const CString& format, const wchar_t* value) {
  CString text;
  text.Format(format.GetString(), value);
  return text;
}

bool IsWebAddress(const CString& address) {
  std::wstring text = address.GetString();
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text.rfind(L"http://", 0) == 0 || text.rfind(L"https://", 0) == 0;
}

// The once flag lets each user of a template call this freely; later calls return without
// registering again. The numeric control ids here must stay equal to those the dialog procedures
// below use.
void RegisterOtherTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;
    RegisterDialogTemplate(CPostScreenshotDlg::kTemplateId, L"Uploading Screenshot", 186, 70, {
        {WC_BUTTON, L"Sending data", IDC_STATIC, WS_VISIBLE | BS_GROUPBOX, 7, 4, 172, 36},
        {WC_STATIC, L"Starting post...", CPostScreenshotDlg::IDC_STATUS, WS_VISIBLE, 14, 18, 158, 10},
        {WC_BUTTON, L"Cancel Send", IDCANCEL, kButton | BS_DEFPUSHBUTTON, 63, 48, 60, 14},
    });
    RegisterDialogTemplate(CSearchRedirectDlg::kTemplateId, L"Search redirect", 220, 80, {
        {WC_STATIC, L"", CSearchRedirectDlg::IDC_MESSAGE, WS_VISIBLE, 7, 7, 206, 24},
        {WC_BUTTON, L"Don't show me these adult searches again.", CSearchRedirectDlg::IDC_DONT_SHOW,
         kButton | BS_AUTOCHECKBOX, 7, 38, 206, 10},
        {WC_BUTTON, L"Take me there", IDOK, kButton | BS_DEFPUSHBUTTON, 50, 58, 60, 14},
        {WC_BUTTON, L"Cancel", IDCANCEL, kButton, 114, 58, 60, 14},
    });
    RegisterDialogTemplate(CDriverCheckDlg::kTemplateId, L"Graphics Driver Error", 240, 90, {
        {WC_STATIC, L"Warning message set at runtime.", CDriverCheckDlg::IDC_MESSAGE, WS_VISIBLE, 7, 7, 226, 50},
        {WC_BUTTON, L"OK", CDriverCheckDlg::IDC_OK, kButton | BS_DEFPUSHBUTTON, 60, 68, 50, 14},
        {WC_BUTTON, L"Fix", CDriverCheckDlg::IDC_FIX, kButton, 130, 68, 50, 14},
    });
    // The title and the texts are placeholders that OnInitDialog replaces from the text table
    // before the question is shown.
    RegisterDialogTemplate(CDisplaySettingsWaitToKeep::kTemplateId, L"Dialog Double Message", 220, 76, {
        {WC_STATIC, L"", CDisplaySettingsWaitToKeep::IDC_QUESTION, WS_VISIBLE, 7, 7, 206, 26},
        {WC_STATIC, L"", CDisplaySettingsWaitToKeep::IDC_COUNTDOWN, WS_VISIBLE | SS_CENTER, 7, 36, 206, 10},
        {WC_BUTTON, L"OK", CDisplaySettingsWaitToKeep::IDC_YES, kButton | BS_DEFPUSHBUTTON, 50, 54, 50, 14},
        {WC_BUTTON, L"Cancel", CDisplaySettingsWaitToKeep::IDC_NO, kButton, 120, 54, 50, 14},
    });
    RegisterDialogTemplate(kContentWarningTemplate, L"Dialog", 240, 130, {
        {WC_BUTTON, L"Warning", 1194, WS_VISIBLE | BS_GROUPBOX, 7, 4, 226, 98},
        {WC_EDIT, L"", 1191, WS_VISIBLE | ES_MULTILINE | ES_READONLY, 14, 16, 212, 80},
        {WC_BUTTON, L"Enter", 1192, kButton | BS_DEFPUSHBUTTON, 60, 110, 50, 14},
        {WC_BUTTON, L"Cancel", 1193, kButton, 130, 110, 50, 14},
    });
    // The demonstration's two questions share their frame.
    RegisterDialogTemplate(kDemoInterruptedTemplate, L"%s demonstration", 220, 70, {
        {WC_STATIC, L"", 1332, WS_VISIBLE, 7, 7, 206, 30},
        {WC_BUTTON, L"Continue", 1260, kButton | BS_DEFPUSHBUTTON, 20, 48, 50, 14},
        {WC_BUTTON, L"Go back", 1259, kButton, 85, 48, 50, 14},
        {WC_BUTTON, L"Stop", 1251, kButton, 150, 48, 50, 14},
    });
    RegisterDialogTemplate(kDemoEndedTemplate, L"%s demonstration", 220, 70, {
        {WC_STATIC, L"", 1264, WS_VISIBLE, 7, 7, 206, 30},
        {WC_BUTTON, L"Resume", 1261, kButton, 50, 48, 50, 14},
        {WC_BUTTON, L"Stay here", 1262, kButton | BS_DEFPUSHBUTTON, 120, 48, 50, 14},
    });
  });
}

// GetWindowRect answers in screen coordinates, but MoveWindow on a child expects the parent's
// client coordinates. With the client origin at screen (100, 200), a control at (110, 220)-(170,
// 240) becomes (10, 20)-(70, 40).
RECT ClientRectOf(HWND dialog, HWND control) {
  RECT r{};
  ::GetWindowRect(control, &r);
  POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
  ::ScreenToClient(dialog, &topLeft);
  ::ScreenToClient(dialog, &bottomRight);
  return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void MoveControl(HWND control, const RECT& r) {
  ::MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Splits at the two characters backslash and n, not at a real newline. For "one\ntwo" in that
// spelling the separator is found at 3, "one" is stored and the search resumes at 5 for "two".
// Adjacent or trailing separators yield empty lines, while an empty text yields no lines at all.
std::vector<std::wstring> SplitAtBackslashN(const std::wstring& text) {
  std::vector<std::wstring> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(L"\\n", start);
    lines.push_back(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
    if (at == std::wstring::npos) break;
    start = at + 2;
  }
  return lines;
}

}  // namespace

// The child is reaped in the background.
bool OpenAddressOnDesktop(const CString& address) {
  // Must outlive the spawn call, because argv points into this string's buffer.
  const std::string url = plat::WideToUtf8(address.GetString());
  // The address is one argv entry and no shell parses a command line here, so blanks or ampersands
  // in it do not split it. The null pointer ends the list.
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns an error number, so 0 means started. A true result says nothing about
  // whether xdg-open then managed to open the address.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
  // waitpid blocks until the child ends, hence a thread of its own; without the wait the child
  // would remain as a zombie. The pid is captured by value because the thread outlives this
  // function.
  std::thread([pid] {
    int status = 0;
    (void)waitpid(pid, &status, 0);
  }).detach();
  return true;
}

// ---- upload progress ----

BEGIN_MESSAGE_MAP(CPostScreenshotDlg, CDialog)
  ON_BN_CLICKED(IDCANCEL, OnCancelSend)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CPostScreenshotDlg::CPostScreenshotDlg() : CDialog(kTemplateId) { RegisterOtherTemplates(); }

// Besides exchanging the status text, this starts the one-second timer and sets the title. It can
// run more than once, in either direction, so a running timer is stopped before a new one replaces
// it.
void CPostScreenshotDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_STATUS, m_strStatus);
  if (m_nTimer != -1) KillTimer(static_cast<UINT_PTR>(m_nTimer));
  m_nTimer = static_cast<int>(SetTimer(kTimerId, 1000, nullptr));
  SetWindowText(DialogStringById(m_nKind == 1 ? 62646 : 62647));
}

// The timer id is not looked at: each timer message that arrives here pumps the events once.
void CPostScreenshotDlg::OnTimer(UINT_PTR) {
  Vekra::CHLEventMsgFlow::GetInstance()->PumpEvents();
  Default();
}

// The last stop for the timer: a data exchange after DoClose would have started it again.
// Resetting the field to -1 marks that nothing is left to kill.
void CPostScreenshotDlg::OnDestroy() {
  if (m_nTimer != -1) KillTimer(static_cast<UINT_PTR>(m_nTimer));
  m_nTimer = -1;
  Default();
}

// Maps an upload state to a text id; the ids do not follow the order of the states, for example 11
// gives 62643 and 4 gives 62644. State 6 ends the dialog and returns before the text is touched.
void CPostScreenshotDlg::SetStatus(int state) {
  UINT id = 0;
  switch (state) {
    case -1: id = 62640; break;
    case 1: id = 62641; break;
    case 2: id = 62642; break;
    case 4: id = 62644; break;
    case 11: id = 62643; break;
    case 6: OnOK(); return;
    default: return;
  }
  m_strStatus = DialogStringById(id);
  // The member is updated along with the control, so a later data exchange writes the same text
  // back instead of an old one.
  SetDlgItemText(IDC_STATUS, m_strStatus);
  // Paints the new text at once instead of waiting for the message loop to become idle.
  if (CWnd* status = GetDlgItem(IDC_STATUS)) status->RedrawWindow();
}

void CPostScreenshotDlg::DoClose() {
  if (m_nTimer != -1) KillTimer(static_cast<UINT_PTR>(m_nTimer));
  m_nTimer = -1;
  OnOK();
}

// Queues the cancel event before closing, so the upload's side learns of it through the event
// manager. The box does not wait for the upload to stop.
void CPostScreenshotDlg::OnCancelSend() {
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<Vekra::CHLEvent>(kCancelEventId), 0);
  OnCancel();
}

// ---- search redirect ----

CSearchRedirectDlg::CSearchRedirectDlg() : CDialog(kTemplateId) { RegisterOtherTemplates(); }

// Measures the message in the control's own font, then enlarges the window and shifts the controls
// by the excess. The message, target and check box flag must therefore be set before the modal
// run. Without a target, the go button is hidden and Cancel is centred alone.
BOOL CSearchRedirectDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  const HWND text = ::GetDlgItem(m_hWnd, IDC_MESSAGE);
  const HWND check = ::GetDlgItem(m_hWnd, IDC_DONT_SHOW);
  const HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
  const HWND go = ::GetDlgItem(m_hWnd, IDOK);
  // These rectangles are taken before anything moves and serve as the base for the new positions.
  // The window's top left corner stays put when it is resized, so they remain valid client
  // coordinates.
  const RECT cancelRect = ClientRectOf(m_hWnd, cancel);
  const RECT checkRect = ClientRectOf(m_hWnd, check);
  const RECT textRect = ClientRectOf(m_hWnd, text);

  const std::vector<std::wstring> lines = SplitAtBackslashN(m_strMessage.GetString());
  int w = 0, h = 0;
  // If no device context is available, the width and height stay 0, both differences come out
  // negative for a normal control, and the template's layout is kept.
  if (HDC dc = ::GetDC(text)) {
    // A fresh device context holds the system font; without selecting the control's font the
    // measured size would not match what is drawn.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(text, WM_GETFONT, 0, 0)));
    for (const std::wstring& line : lines) {
      SIZE size{};
      // An empty line still takes a line's height.
      const std::wstring measured = line.empty() ? std::wstring(L" ") : line;
      ::GetTextExtentPoint32W(dc, measured.c_str(), static_cast<int>(measured.size()), &size);
      w = std::max<int>(w, line.empty() ? 0 : size.cx);
      h += size.cy;
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(text, dc);
  }
  // The excess over the template's text area: a text 300 pixels wide in a control of 260 gives 40.
  const int dx = w - (textRect.right - textRect.left);
  const int dy = h - (textRect.bottom - textRect.top);
  // Works from the original Cancel rectangle plus a downward shift. In a client area 440 wide, a
  // button of 120 gets its left edge at (440 - 120) / 2 = 160.
  auto centreCancel = [&](int clientWidth, int down) {
    ::ShowWindow(go, SW_HIDE);
    const int width = cancelRect.right - cancelRect.left;
    const int left = (clientWidth - width) / 2;
    MoveControl(cancel, RECT{left, cancelRect.top + down, left + width, cancelRect.bottom + down});
  };
  if (dx > 0 || dy > 0) {
    ::MoveWindow(m_hWnd, window.left, window.top, window.right - window.left + dx, window.bottom - window.top + dy, TRUE);
    MoveControl(text, RECT{textRect.left, textRect.top, textRect.left + w, textRect.top + h});
    if (m_bShowCheckBox) MoveControl(check, RECT{checkRect.left, checkRect.top + dy, checkRect.right, checkRect.bottom + dy});
    else ::ShowWindow(check, SW_HIDE);
    if (!m_strTarget.IsEmpty()) {
      // Half the added width keeps the pair centred: with 40 pixels more, both buttons move 20 to
      // the right, and down by the full added height.
      for (HWND button : {go, cancel}) {
        const RECT r = ClientRectOf(m_hWnd, button);
        MoveControl(button, RECT{r.left + dx / 2, r.top + dy, r.right + dx / 2, r.bottom + dy});
      }
    } else {
      // Read after the window was resized, so the centring uses the new width.
      RECT client{};
      ::GetClientRect(m_hWnd, &client);
      centreCancel(client.right, dy);
    }
  } else if (m_strTarget.IsEmpty()) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    centreCancel(client.right, 0);
  }
  // Puts real newlines where the two-character separators were, with one after the last line too.
  // The lines are passed as arguments, so a percent sign in the message is shown as it is.
  CString shown;
  for (const std::wstring& line : lines) shown.AppendFormat(L"%s\n", line.c_str());
  ::SetWindowTextW(text, shown);
  return TRUE;
}

void CSearchRedirectDlg::OnOK() {
  UpdateData(TRUE);
  m_bDontShowAgain = IsDlgButtonChecked(IDC_DONT_SHOW) ? 1 : 0;
  CDialog::OnOK();
}

// The check box is read on cancelling as well as on accepting, so the wish not to be asked again
// survives either answer. It is read before the base call ends the dialog.
void CSearchRedirectDlg::OnCancel() {
  UpdateData(TRUE);
  m_bDontShowAgain = IsDlgButtonChecked(IDC_DONT_SHOW) ? 1 : 0;
  CDialog::OnCancel();
}

// ---- graphics driver warning ----

BEGIN_MESSAGE_MAP(CDriverCheckDlg, CDialog)
  ON_BN_CLICKED(IDC_OK, OnOkButton)
  ON_BN_CLICKED(IDC_FIX, OnFix)
END_MESSAGE_MAP()

CDriverCheckDlg::CDriverCheckDlg() : CDialog(kTemplateId) { RegisterOtherTemplates(); }

// Null keeps the earlier message. If it is still empty when the dialog opens, the template's own
// text stays visible.
void CDriverCheckDlg::SetMessage(const wchar_t* message) {
  if (message) m_strMessage = message;
}

void CDriverCheckDlg::SetFixTarget(const wchar_t* target) {
  if (target) m_strFixTarget = target;
}

// The offset is added to the position the window received on creation, in screen coordinates, and
// the size is unchanged. Hiding OK leaves Fix in place.
BOOL CDriverCheckDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_OK), m_nShowOk ? SW_SHOW : SW_HIDE);
  if (!m_strMessage.IsEmpty()) SetDlgItemText(IDC_MESSAGE, m_strMessage);
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  ::MoveWindow(m_hWnd, r.left + m_dx, r.top + m_dy, r.right - r.left, r.bottom - r.top, TRUE);
  return TRUE;
}

// Both buttons end through OnCancel, so the modal result does not tell them apart; a press of Fix
// is reported through the host's flag.
void CDriverCheckDlg::OnOkButton() { OnCancel(); }

void CDriverCheckDlg::OnFix() {
  OtherDialogsHost& host = TheOtherDialogsHost();
  // The target comes from the server's driver rules: only a web address is handed to the desktop,
  // never a file or a command.
  if (!m_strFixTarget.IsEmpty() && IsWebAddress(m_strFixTarget)) (void)host.OpenAddress(m_strFixTarget);
  // Set even when the address was empty, refused or could not be opened: the flag records the
  // press, not its success.
  host.SetDriverFixFlag();
  OnCancel();
}

// ---- display mode ----

BEGIN_MESSAGE_MAP(CDisplaySettingsWaitToKeep, CDialog)
  ON_WM_TIMER()
  ON_BN_CLICKED(IDC_YES, OnYes)
  ON_BN_CLICKED(IDC_NO, OnNo)
END_MESSAGE_MAP()

CDisplaySettingsWaitToKeep::CDisplaySettingsWaitToKeep(int remainingMs, int stepMs)
    : CDialog(kTemplateId), m_nRemainingMs(remainingMs), m_nStepMs(stepMs) {
  RegisterOtherTemplates();
}

// Whole seconds by integer division: 15000 shows 15, and 1500 would show 1. The table text must
// hold one integer placeholder.
void CDisplaySettingsWaitToKeep::ShowRemaining() {
  CString text;
  text.Format(DialogStringById(62222).GetString(), m_nRemainingMs / 1000);
  SetDlgItemText(IDC_COUNTDOWN, text);
  if (CWnd* item = GetDlgItem(IDC_COUNTDOWN)) item->RedrawWindow();
}

BOOL CDisplaySettingsWaitToKeep::OnInitDialog() {
  CDialog::OnInitDialog();
  SetTimer(kTimerId, static_cast<UINT>(m_nStepMs), nullptr);
  SetDlgItemText(IDC_QUESTION, Formatted(DialogStringById(62188), kProductName));
  SetDlgItemText(IDC_YES, DialogStringById(62190));
  SetDlgItemText(IDC_NO, DialogStringById(62191));
  SetWindowText(Formatted(DialogStringById(62189), kProductName));
  // Shows the full time at once; otherwise the countdown would stay blank until the first tick.
  ShowRemaining();
  RedrawWindow();
  return TRUE;
}

void CDisplaySettingsWaitToKeep::OnTimer(UINT_PTR id) {
  if (id != kTimerId) {
    Default();
    return;
  }
  m_nRemainingMs -= m_nStepMs;
  ShowRemaining();
  // Tests for exactly 0, so the starting time must be a positive multiple of the step. With 15000
  // and 1000 the fifteenth tick ends the dialog, and m_bKeep is left at false unless Yes was
  // pressed.
  if (m_nRemainingMs == 0) {
    KillTimer(kTimerId);
    EndDialog(IDOK);
  }
}

// The answer travels in m_bKeep, since Yes, No and the timeout all end the dialog with IDOK.
void CDisplaySettingsWaitToKeep::OnYes() {
  m_bKeep = true;
  KillTimer(kTimerId);
  EndDialog(IDOK);
}

void CDisplaySettingsWaitToKeep::OnNo() {
  KillTimer(kTimerId);
  EndDialog(IDOK);
}

void CDisplaySettingsWaitToKeep::OnCancel() {
  KillTimer(kTimerId);
  m_bKeep = false;
  CDialog::OnCancel();
}

bool AskKeepDisplayMode() {
  CDisplaySettingsWaitToKeep dialog(15000, 1000);
  dialog.m_bKeep = false;
  (void)dialog.DoModal();
  // The modal result is ignored because it does not separate yes from no. A dialog that could not
  // be created also gives false here.
  return dialog.m_bKeep;
}

// ---- content warning and demonstration questions ----

namespace {

// Lives on the caller's stack for the length of the modal run; the dialog procedure receives its
// address and reads it during initialisation.
struct WarningRun {
  bool village = false;
  CString text;
};

// Fills in the text and caption, then raises the box above other windows without activating it
// through that call. The pressed button's id becomes the result of DialogBoxParamW.
INT_PTR CALLBACK WarningProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* run = reinterpret_cast<const WarningRun*>(lParam);
    ::SetDlgItemTextW(dialog, 1191, run->text);
    const CString warning = DialogTextByIndex(95);
    CString caption;
    // With the warning word "Warning" and a village named "Oak", the caption reads "Warning from
    // Village|Oak"; without a name it stops after "Village".
    if (run->village) {
      const CString name = CurrentVillageName();
      if (name.IsEmpty()) caption.Format(L"%s from Village", warning.GetString());
      else caption.Format(L"%s from Village|%s", warning.GetString(), name.GetString());
    } else {
      CString place;
      (void)GetCurrentPlaceName(place, static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID)), false,
                                DialogTextByIndex(121), DialogTextByIndex(1));
      caption.Format(L"%s from %s", warning.GetString(), place.GetString());
    }
    ::SetWindowTextW(dialog, caption);
    ::SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == 1192 || LOWORD(wParam) == 1193)) {
    ::EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// The 3D view behind is drawn by the engine: the main window is marked valid, never repainted
// through GDI, before the dialog paints itself.
void ValidateMainWindow() {
  if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
    ::RedrawWindow(main->m_hWnd, nullptr, nullptr,
                   RDW_VALIDATE | RDW_NOINTERNALPAINT | RDW_NOERASE | RDW_NOCHILDREN | RDW_NOFRAME);
}

// Serves both demonstration templates; the creation parameter carries the template id and selects
// which controls get texts. Button 1259 keeps the label from its template.
INT_PTR CALLBACK DemoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      ::SetWindowTextW(dialog, Formatted(DialogTextByIndex(140), kProductName));
      if (lParam == static_cast<LPARAM>(kDemoInterruptedTemplate)) {
        ::SetDlgItemTextW(dialog, 1332, DialogTextByIndex(139));
        ::SetDlgItemTextW(dialog, 1260, DialogTextByIndex(145));
        ::SetDlgItemTextW(dialog, 1251, DialogTextByIndex(144));
      } else {
        ::SetDlgItemTextW(dialog, 1264, DialogTextByIndex(143));
        ::SetDlgItemTextW(dialog, 1261, DialogTextByIndex(148));
        ::SetDlgItemTextW(dialog, 1262, DialogTextByIndex(147));
      }
      return TRUE;
    }
    case WM_PAINT:
    case WM_ERASEBKGND:
      // Validating comes first, and FALSE then lets the default dialog handling do the actual
      // erasing and painting.
      ValidateMainWindow();
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        // The ids of both templates together. IDCANCEL is not among them, so Escape does not end
        // the question.
        case 1251: case 1259: case 1260: case 1261: case 1262:
          ::EndDialog(dialog, LOWORD(wParam));
          return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

bool ShowVillageWarningDialog(bool village) {
  RegisterOtherTemplates();
  WarningRun run{village, TheOtherDialogsHost().WarningText(village)};
  // With nothing to warn about, the place may open without a window being created.
  if (run.text.IsEmpty()) return true;
  CWnd* main = AfxGetMainWnd();
  const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kContentWarningTemplate), main ? main->m_hWnd : nullptr,
                                         &WarningProc, reinterpret_cast<LPARAM>(&run));
  // Anything but Enter counts as refusal, including the values DialogBoxParamW returns when the
  // dialog cannot be created.
  return result == 1192;
}

// Besides the three button ids, the caller can receive DialogBoxParamW's failure value, -1, which
// matches none of them.
INT_PTR RunDemoInterruptedDialog(HWND owner) {
  RegisterOtherTemplates();
  return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDemoInterruptedTemplate), owner, &DemoProc,
                         static_cast<LPARAM>(kDemoInterruptedTemplate));
}

INT_PTR RunDemoEndedDialog(HWND owner) {
  RegisterOtherTemplates();
  return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDemoEndedTemplate), owner, &DemoProc,
                         static_cast<LPARAM>(kDemoEndedTemplate));
}
