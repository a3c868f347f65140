/*
 * Defines the four modal party dialogs and registers the templates they are built from.
 * Constructing one of them registers all four templates, so the template is there before DoModal
 * needs it. OnInitDialog then puts indexed texts over most template captions, limits an edit where
 * there is one and sets the starting state. The handlers turn the user's choice into public
 * members and an EndDialog result, which the caller reads once DoModal returns.
 */
#include "dialogs/party_dialogs.h"

#include <mutex>

#include "dialogs/dialog_template.h"
#include "dialogs/dialog_texts.h"
#include "platform/gdi/wingdi.h"
#include "platform/ui/window.h"

namespace {

// The four constructors all come here, and call_once makes the later calls do nothing, so a
// template id is registered a single time however many dialogs are created.
void RegisterPartyTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;
    // ES_AUTOHSCROLL lets the text run past the visible width of the box; without it typing would
    // stop at the box edge, well before the EM_LIMITTEXT limits.
    constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    RegisterDialogTemplate(CCreateGroupDlg::kTemplateId, L"Create party", 186, 76, {
        {WC_STATIC, L"Party name:", CCreateGroupDlg::IDC_LABEL, WS_VISIBLE, 7, 9, 50, 10},
        {WC_EDIT, L"", CCreateGroupDlg::IDC_NAME, kEdit, 60, 7, 119, 14},
        {WC_BUTTON, L"Listed party", CCreateGroupDlg::IDC_LISTED, kButton | BS_AUTOCHECKBOX, 60, 28, 119, 10},
        {WC_BUTTON, L"Create", IDOK, kButton | BS_DEFPUSHBUTTON, 60, 52, 55, 14},
        {WC_BUTTON, L"Cancel", IDCANCEL, kButton, 124, 52, 55, 14},
    });
    // Neither button uses IDOK or IDCANCEL. Their own ids, 6 and 7, become the DoModal result
    // through EndDialog.
    RegisterDialogTemplate(CLeaderAloneInGroupDlg::kTemplateId, L"Party", 186, 62, {
        {WC_STATIC, L"", CLeaderAloneInGroupDlg::IDC_TEXT, WS_VISIBLE | SS_CENTER, 7, 10, 172, 10},
        {WC_BUTTON, L"Join random group", CLeaderAloneInGroupDlg::IDC_JOIN_RANDOM, kButton | BS_DEFPUSHBUTTON, 20,
         38, 70, 14},
        {WC_BUTTON, L"Leave group", CLeaderAloneInGroupDlg::IDC_LEAVE, kButton, 96, 38, 70, 14},
    });
    RegisterDialogTemplate(CLeaderRequestDlg::kTemplateId, L"Party", 220, 104, {
        {WC_STATIC, L"", CLeaderRequestDlg::IDC_WHO, WS_VISIBLE, 7, 7, 206, 10},
        {WC_STATIC, L"", CLeaderRequestDlg::IDC_MESSAGE, WS_VISIBLE, 7, 20, 206, 10},
        {WC_STATIC, L"Your response:", CLeaderRequestDlg::IDC_LABEL, WS_VISIBLE, 7, 38, 206, 10},
        {WC_EDIT, L"", CLeaderRequestDlg::IDC_RESPONSE, kEdit, 7, 50, 206, 14},
        {WC_BUTTON, L"Accept", IDOK, kButton | BS_DEFPUSHBUTTON, 20, 80, 55, 14},
        {WC_BUTTON, L"Reject", IDCANCEL, kButton, 82, 80, 55, 14},
        {WC_BUTTON, L"Reject and ignore", CLeaderRequestDlg::IDC_REJECT_AND_IGNORE, kButton, 144, 80, 66, 14},
    });
    RegisterDialogTemplate(CRequestToBeLeaderDlg::kTemplateId, L"Request to be leader", 220, 76, {
        {WC_STATIC, L"", CRequestToBeLeaderDlg::IDC_LABEL, WS_VISIBLE, 7, 7, 206, 18},
        {WC_EDIT, L"", CRequestToBeLeaderDlg::IDC_MESSAGE, kEdit, 7, 28, 206, 14},
        {WC_BUTTON, L"Request", IDOK, kButton | BS_DEFPUSHBUTTON, 94, 52, 55, 14},
        {WC_BUTTON, L"Cancel", IDCANCEL, kButton, 158, 52, 55, 14},
    });
  });
}

void SetItemTextByIndex(HWND dialog, int id, int textIndex) {
  ::SetDlgItemTextW(dialog, id, DialogTextByIndex(textIndex));
}

// The looked-up text is itself the format string, so the texts used here (222 and 223) must hold
// no placeholder beyond one string for the name.
CString FormatWithName(int textIndex, const CString& name) {
  CString text;
  text.Format(DialogTextByIndex(textIndex).GetString(), name.GetString());
  return text;
}

// The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the stacking
// order changes, and SWP_NOACTIVATE leaves the activation alone.
void MakeTopMost(HWND dialog) {
  ::SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// GetWindowRect answers in screen coordinates, but MoveWindow on a child expects the parent's
// client coordinates, so both corners are converted before a control is moved.
RECT ItemRectInDialog(HWND dialog, HWND item) {
  RECT r{};
  ::GetWindowRect(item, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ::ScreenToClient(dialog, &a);
  ::ScreenToClient(dialog, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

}  // namespace

// ---- create a party ----

BEGIN_MESSAGE_MAP(CCreateGroupDlg, CDialog)
  ON_BN_CLICKED(IDC_LISTED, OnListedClicked)
  ON_EN_CHANGE(IDC_NAME, OnNameChanged)
END_MESSAGE_MAP()

CCreateGroupDlg::CCreateGroupDlg() : CDialog(kTemplateId) { RegisterPartyTemplates(); }

// DDX_Check works on an int while the member is a BYTE, hence the local copy. It is written back
// only when saving, so filling the controls leaves m_bListed alone.
void CCreateGroupDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_NAME, m_strName);
  int listed = m_bListed ? 1 : 0;
  DDX_Check(dx, IDC_LISTED, listed);
  if (dx->m_bSaveAndValidate) m_bListed = listed ? 1 : 0;
}

BOOL CCreateGroupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ::SetWindowTextW(m_hWnd, DialogTextByIndex(214));
  SetItemTextByIndex(m_hWnd, IDC_LABEL, 215);
  SetItemTextByIndex(m_hWnd, IDCANCEL, 217);
  SetItemTextByIndex(m_hWnd, IDOK, 218);
  // EM_LIMITTEXT restricts typing, not text set by the program, so a preset name that is too long
  // has to be cut here before UpdateData puts it in the edit.
  if (m_strName.GetLength() > kMaxNameLength) m_strName = m_strName.Left(kMaxNameLength);
  ::SendDlgItemMessageW(m_hWnd, IDC_NAME, EM_LIMITTEXT, kMaxNameLength, 0);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), !m_strName.IsEmpty());
  UpdateData(FALSE);
  ::SetFocus(::GetDlgItem(m_hWnd, IDC_NAME));
  // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the first
  // tab stop.
  return FALSE;
}

void CCreateGroupDlg::OnListedClicked() { m_bListed = IsDlgButtonChecked(IDC_LISTED) ? 1 : 0; }

// Keeps m_strName in step with the edit and allows IDOK only while it is not empty. The count
// passed, 26, includes the terminator, so up to 25 characters are read. A name made of spaces
// counts as not empty.
void CCreateGroupDlg::OnNameChanged() {
  // Only the name: the check box is read by its own handler, and this also runs while the
  // controls are being filled.
  wchar_t name[kMaxNameLength + 2] = {};
  ::GetDlgItemTextW(m_hWnd, IDC_NAME, name, kMaxNameLength + 1);
  m_strName = name;
  ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), !m_strName.IsEmpty());
}

// ---- alone in the party ----

BEGIN_MESSAGE_MAP(CLeaderAloneInGroupDlg, CDialog)
  ON_BN_CLICKED(IDC_JOIN_RANDOM, OnJoinRandom)
  ON_BN_CLICKED(IDC_LEAVE, OnLeave)
END_MESSAGE_MAP()

CLeaderAloneInGroupDlg::CLeaderAloneInGroupDlg() : CDialog(kTemplateId) { RegisterPartyTemplates(); }

BOOL CLeaderAloneInGroupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  MakeTopMost(m_hWnd);
  ::SetWindowTextW(m_hWnd, DialogTextByIndex(177));
  SetItemTextByIndex(m_hWnd, IDC_TEXT, 253);
  SetItemTextByIndex(m_hWnd, IDC_LEAVE, 267);
  SetItemTextByIndex(m_hWnd, IDC_JOIN_RANDOM, 266);
  return TRUE;
}

// ---- someone asks to lead ----

BEGIN_MESSAGE_MAP(CLeaderRequestDlg, CDialog)
  ON_BN_CLICKED(IDCANCEL, OnReject)
  ON_BN_CLICKED(IDC_REJECT_AND_IGNORE, OnRejectAndIgnore)
  ON_WM_CLOSE()
END_MESSAGE_MAP()

CLeaderRequestDlg::CLeaderRequestDlg() : CDialog(kTemplateId) { RegisterPartyTemplates(); }

// Transfers in the saving direction only: filling the controls does not show an earlier
// m_strResponse, and the box starts empty as in the template.
void CLeaderRequestDlg::DoDataExchange(CDataExchange* dx) {
  if (dx->m_bSaveAndValidate) DDX_Text(dx, IDC_RESPONSE, m_strResponse);
}

// Text 222 introduces a request that comes with a message and text 223 one without; both take the
// user name.
BOOL CLeaderRequestDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  MakeTopMost(m_hWnd);
  ::SetWindowTextW(m_hWnd, DialogTextByIndex(177));
  ::SetDlgItemTextW(m_hWnd, IDC_WHO, FormatWithName(m_strMessage.IsEmpty() ? 223 : 222, m_strUserName));
  ::SetDlgItemTextW(m_hWnd, IDC_MESSAGE, m_strMessage);
  SetItemTextByIndex(m_hWnd, IDC_LABEL, 225);
  SetItemTextByIndex(m_hWnd, IDOK, 175);
  SetItemTextByIndex(m_hWnd, IDCANCEL, 176);
  SetItemTextByIndex(m_hWnd, IDC_REJECT_AND_IGNORE, 224);
  m_bIgnore = 0;
  ::SendDlgItemMessageW(m_hWnd, IDC_RESPONSE, EM_LIMITTEXT, kMaxResponseLength, 0);

  // A message wider than its line widens the dialog by the difference; the buttons follow by half.
  const HWND line = ::GetDlgItem(m_hWnd, IDC_MESSAGE);
  // Stays zero if no device context is available; grow is then negative and the dialog keeps its
  // template width.
  SIZE size{};
  if (HDC dc = ::GetDC(line)) {
    // A fresh device context has the system font selected, so the control's own font goes in first
    // or the measured width would not match what is drawn. The old font is put back before the
    // release.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(line, WM_GETFONT, 0, 0)));
    ::GetTextExtentPoint32W(dc, m_strMessage.GetString(), m_strMessage.GetLength(), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(line, dc);
  }
  const RECT lineRect = ItemRectInDialog(m_hWnd, line);
  // With a 200 pixel line and a 260 pixel message grow is 60: the dialog gets 60 pixels wider and
  // each button moves 30 to the right, so the row keeps its place relative to the centre.
  const int grow = size.cx - (lineRect.right - lineRect.left);
  if (grow > 0) {
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    ::MoveWindow(m_hWnd, window.left, window.top, window.right - window.left + grow, window.bottom - window.top, TRUE);
    ::MoveWindow(line, lineRect.left, lineRect.top, size.cx, lineRect.bottom - lineRect.top, TRUE);
    for (int id : {IDOK, IDCANCEL, IDC_REJECT_AND_IGNORE}) {
      const HWND button = ::GetDlgItem(m_hWnd, id);
      const RECT r = ItemRectInDialog(m_hWnd, button);
      ::MoveWindow(button, r.left + grow / 2, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
  }
  ::SetFocus(::GetDlgItem(m_hWnd, IDC_RESPONSE));
  return FALSE;
}

// UpdateData(TRUE) has to run before EndDialog, because it is what copies the typed response into
// m_strResponse. After OnClose the m_closed check keeps a late IDCANCEL from reading it after all.
void CLeaderRequestDlg::OnReject() {
  if (m_closed) return;
  UpdateData(TRUE);
  EndDialog(IDCANCEL);
}

// The result is IDCANCEL as for a plain rejection, so the caller can tell the two apart only by
// m_bIgnore.
void CLeaderRequestDlg::OnRejectAndIgnore() {
  m_bIgnore = 1;
  OnReject();
}

// Closing the window rejects without reading the response.
void CLeaderRequestDlg::OnClose() {
  // Set before EndDialog so that OnReject already sees it. It is not reset, which fits an object
  // used for one DoModal.
  m_closed = true;
  EndDialog(IDCANCEL);
}

// ---- ask to lead ----

CRequestToBeLeaderDlg::CRequestToBeLeaderDlg() : CDialog(kTemplateId) { RegisterPartyTemplates(); }

// Runs in both directions, so a message preset by the caller would appear in the edit.
void CRequestToBeLeaderDlg::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_MESSAGE, m_strMessage); }

BOOL CRequestToBeLeaderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ::SetWindowTextW(m_hWnd, DialogTextByIndex(248));
  SetItemTextByIndex(m_hWnd, IDC_LABEL, 249);
  SetItemTextByIndex(m_hWnd, IDOK, 250);
  ::SendDlgItemMessageW(m_hWnd, IDC_MESSAGE, EM_LIMITTEXT, kMaxMessageLength, 0);
  ::SetFocus(::GetDlgItem(m_hWnd, IDC_MESSAGE));
  return FALSE;
}
