/*
 * Runs the modal login and registration dialogs, which share their placing, fonts and colours.
 * Callers fill the public members before DoModal; the dialogs move them to the controls, keep them
 * current through change handlers and leave the answers there, with flags for the other ways out.
 * In both, m_started holds back the text handlers until the controls are filled. Registration also
 * turns list positions into numbers and refuses to close while a required field is missing.
 */
#include "dialogs/login_dlg.h"

#include <mutex>

#include "dialogs/dialog_template.h"
#include "dialogs/dialog_texts.h"
#include "dialogs/dialogs_mgr.h"
#include "platform/time/time.h"

namespace {

constexpr DWORD kEditStyle = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;

void RegisterLoginTemplate() {
  RegisterDialogTemplate(CLoginDlg::kTemplateId, L"User login", 200, 118, {
      {WC_STATIC, L"", CLoginDlg::IDC_STATUS, WS_VISIBLE, 7, 6, 186, 10},
      {WC_STATIC, L"Email address", CLoginDlg::IDC_EMAIL_LABEL, WS_VISIBLE, 7, 22, 60, 10},
      {WC_EDIT, L"", CLoginDlg::IDC_EMAIL, kEditStyle, 70, 20, 123, 13},
      {WC_STATIC, L"Password", CLoginDlg::IDC_PASSWORD_LABEL, WS_VISIBLE, 7, 40, 60, 10},
      {WC_EDIT, L"", CLoginDlg::IDC_PASSWORD, kEditStyle | ES_PASSWORD, 70, 38, 123, 13},
      {WC_BUTTON, L"Login", CLoginDlg::IDC_LOGIN, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 70, 58, 60, 14},
      {WC_BUTTON, L"Email me password", CLoginDlg::IDC_REMIND, WS_VISIBLE | WS_TABSTOP, 70, 78, 90, 14},
      {WC_STATIC, L"Register", CLoginDlg::IDC_REGISTER_LINK, WS_VISIBLE | SS_NOTIFY, 7, 100, 60, 10},
  });
}

// The status line in red and the link in blue (dark blue while hovered), both over the dialog.
HBRUSH LinkColours(CDC* dc, CWnd* wnd, int statusId, const CWebLink& link) {
  // A null result means the control is neither the status line nor the link, and the callers then
  // use the base class's colours.
  if (!wnd || !dc) return nullptr;
  if (wnd->GetDlgCtrlID() == statusId) {
    dc->SetTextColor(RGB(255, 0, 0));
  } else if (wnd->m_hWnd == link.m_hWnd) {
    dc->SetTextColor(link.m_bHover ? RGB(0, 0, 128) : RGB(0, 0, 255));
  } else {
    return nullptr;
  }
  // A transparent text background and the hollow brush let the dialog show through. The brush is a
  // stock object, so nobody has to delete it.
  dc->SetBkMode(TRANSPARENT);
  return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

// Placed over the reference window when one is given, else over the dialog's parent, one third down.
void PlaceLoginDialog(HWND dialog, HWND reference) {
  // Either branch settles the position; the call after it changes only the stacking order, as its
  // flags keep place, size and activation.
  if (reference) CDialogsMgr::DoCentreDialog(dialog, reference);
  else CDialogsMgr::DoPlaceDialog(dialog, 0, 0, nullptr);
  ::SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Needs the link already attached to its control, which DoDataExchange does. A control does not
// copy the font it is given, so the fonts live in the dialog and the link and must last as long as
// the controls use them.
void PrepareFonts(CDialog& dialog, int statusId, CFont& bold, CWebLink& link) {
  const HWND status = ::GetDlgItem(dialog.m_hWnd, statusId);
  MakeDerivedFont(status, bold, true, false);
  if (status) ::SendMessageW(status, WM_SETFONT, reinterpret_cast<WPARAM>(bold.m_hObject), TRUE);
  MakeDerivedFont(status, link.m_fontNormal, true, true);
  MakeDerivedFont(status, link.m_fontHover, true, true);
  link.SetFont(&link.m_fontNormal);
  link.m_hCursor = LoadCursorW(nullptr, IDC_HAND);
}

}  // namespace

// The register link is a static control with SS_NOTIFY. Its click code, STN_CLICKED, has the same
// value as BN_CLICKED, so the button macro serves it too.
BEGIN_MESSAGE_MAP(CLoginDlg, CDialog)
  ON_EN_CHANGE(IDC_EMAIL, OnEmailChanged)
  ON_EN_CHANGE(IDC_PASSWORD, OnPasswordChanged)
  ON_BN_CLICKED(IDC_LOGIN, OnLogin)
  ON_BN_CLICKED(IDC_REMIND, OnRemind)
  ON_BN_CLICKED(IDC_REGISTER_LINK, OnRegister)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CLoginDlg::CLoginDlg() : CDialog(kTemplateId) {
  static std::once_flag once;
  std::call_once(once, RegisterLoginTemplate);
}

// Runs in both directions, and again on each edit, so the link is attached only while it has no
// window yet.
void CLoginDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_EMAIL, m_strEmail);
  DDX_Text(dx, IDC_PASSWORD, m_strPassword);
  DDX_Text(dx, IDC_STATUS, m_strStatus);
  if (!m_link.m_hWnd) m_link.SubclassDlgItem(IDC_REGISTER_LINK, this);
}

BOOL CLoginDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  PlaceLoginDialog(m_hWnd, m_pReferenceWnd);
  PrepareFonts(*this, IDC_STATUS, m_fontBold, m_link);
  // Set once the boxes are filled. A change notice from the email box during filling could
  // otherwise read the still empty password box back into m_strPassword.
  m_started = true;
  ApplyEnableRules();
  return TRUE;
}

// Works from the members and not the controls, so UpdateData(TRUE) must come first. With an email
// but no password, only the reminder button is enabled.
void CLoginDlg::ApplyEnableRules() {
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_LOGIN), !m_strEmail.IsEmpty() && !m_strPassword.IsEmpty());
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_REMIND), !m_strEmail.IsEmpty());
}

void CLoginDlg::OnEmailChanged() {
  if (!m_started) return;
  UpdateData(TRUE);
  ApplyEnableRules();
}

void CLoginDlg::OnPasswordChanged() {
  if (!m_started) return;
  UpdateData(TRUE);
  ApplyEnableRules();
}

// A disabled button takes no input, also when Enter picks it as the default.
void CLoginDlg::OnLogin() {
  if (::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_LOGIN))) OnOK();
}

// Needs just the email address. The flag is set before OnOK because the dialog closes there as it
// does for a login.
void CLoginDlg::OnRemind() {
  if (!::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_REMIND))) return;
  m_bRemind = 1;
  OnOK();
}

// Has no enable check, so the link works with both boxes empty.
void CLoginDlg::OnRegister() {
  m_bRegister = 1;
  OnOK();
}

HBRUSH CLoginDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  if (kind == CTLCOLOR_STATIC)
    if (HBRUSH brush = LinkColours(dc, wnd, IDC_STATUS, m_link)) return brush;
  return CDialog::OnCtlColor(dc, wnd, kind);
}

// ---- registration ----

namespace {

void RegisterRegistrationTemplate() {
  using R = CRegistrationDlg;
  // The user can only pick from these lists, and without CBS_SORT the entries stay in the order
  // they were added. The conversions between list index and value rely on both.
  constexpr DWORD kList = WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST;
  RegisterDialogTemplate(R::kTemplateId, L"User Registration", 260, 250, {
      {WC_BUTTON, L"User Registration", 1198, WS_VISIBLE | BS_GROUPBOX, 4, 2, 252, 244},
      {WC_STATIC, L"Please take a moment to register", 1200, WS_VISIBLE, 10, 14, 200, 10},
      {WC_STATIC, L"", R::IDC_STATUS, WS_VISIBLE, 10, 26, 240, 10},
      {WC_STATIC, L"Email address*", IDC_STATIC, WS_VISIBLE, 10, 42, 70, 10},
      {WC_EDIT, L"", R::IDC_EMAIL, kEditStyle, 85, 40, 160, 13},
      {WC_STATIC, L"Password*", IDC_STATIC, WS_VISIBLE, 10, 58, 70, 10},
      {WC_EDIT, L"", R::IDC_PASSWORD, kEditStyle | ES_PASSWORD, 85, 56, 160, 13},
      {WC_STATIC, L"First name", IDC_STATIC, WS_VISIBLE, 10, 74, 70, 10},
      {WC_EDIT, L"", R::IDC_FIRST_NAME, kEditStyle, 85, 72, 160, 13},
      {WC_STATIC, L"Last name", IDC_STATIC, WS_VISIBLE, 10, 90, 70, 10},
      {WC_EDIT, L"", R::IDC_LAST_NAME, kEditStyle, 85, 88, 160, 13},
      {WC_STATIC, L"Nickname*", IDC_STATIC, WS_VISIBLE, 10, 106, 70, 10},
      {WC_EDIT, L"", R::IDC_NICKNAME, kEditStyle, 85, 104, 160, 13},
      {WC_STATIC, L"Date of birth", 1202, WS_VISIBLE, 10, 124, 70, 10},
      {WC_STATIC, L"Day", IDC_STATIC, WS_VISIBLE, 85, 120, 40, 8},
      {WC_COMBOBOX, L"", R::IDC_DAY, kList, 85, 130, 45, 14},
      {WC_STATIC, L"Month", IDC_STATIC, WS_VISIBLE, 134, 120, 40, 8},
      {WC_COMBOBOX, L"", R::IDC_MONTH, kList, 134, 130, 60, 14},
      {WC_STATIC, L"Year*", R::IDC_YEAR_LABEL, WS_VISIBLE, 198, 120, 40, 8},
      {WC_COMBOBOX, L"", R::IDC_YEAR, kList, 198, 130, 50, 14},
      {WC_STATIC, L"Gender", IDC_STATIC, WS_VISIBLE, 10, 150, 70, 10},
      {WC_COMBOBOX, L"", R::IDC_GENDER, kList, 85, 148, 60, 14},
      {WC_STATIC, L"Country", IDC_STATIC, WS_VISIBLE, 10, 168, 70, 10},
      {WC_COMBOBOX, L"", R::IDC_COUNTRY, kList, 85, 166, 160, 14},
      {WC_BUTTON, L"", R::IDC_NEWSLETTER, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 186, 10, 10},
      {WC_STATIC, L"I would like to receive an email about new features", 1212, WS_VISIBLE, 24, 186, 225, 10},
      {WC_STATIC, L"Your email will not be shared with other organizations", 1213, WS_VISIBLE, 24, 198, 225, 10},
      {WC_STATIC, L"* means required", IDC_STATIC, WS_VISIBLE, 10, 212, 80, 10},
      {WC_BUTTON, L"I'm under 14", R::IDC_UNDER14, WS_VISIBLE | WS_TABSTOP, 10, 226, 70, 14},
      {WC_BUTTON, L"GO", R::IDC_GO, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 100, 226, 50, 14},
      {WC_STATIC, L"Existing user login", R::IDC_EXISTING_LINK, WS_VISIBLE | SS_NOTIFY, 170, 230, 80, 10},
  });
}

}  // namespace

// The full four-digit year, which becomes the newest entry of the birth year list.
int CurrentLocalYear() { return plat::LocalTime().wYear; }

BEGIN_MESSAGE_MAP(CRegistrationDlg, CDialog)
  ON_CBN_SELCHANGE(IDC_DAY, OnDaySelected)
  ON_CBN_SELCHANGE(IDC_MONTH, OnMonthSelected)
  ON_CBN_SELCHANGE(IDC_YEAR, OnYearSelected)
  ON_CBN_SELCHANGE(IDC_COUNTRY, OnCountrySelected)
  ON_CBN_SELCHANGE(IDC_GENDER, OnGenderSelected)
  ON_EN_CHANGE(IDC_EMAIL, OnTextChanged)
  ON_EN_CHANGE(IDC_NICKNAME, OnTextChanged)
  ON_EN_CHANGE(IDC_PASSWORD, OnTextChanged)
  ON_BN_CLICKED(IDC_UNDER14, OnUnder14)
  ON_BN_CLICKED(IDC_GO, OnGo)
  ON_BN_CLICKED(IDC_EXISTING_LINK, OnExistingUser)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CRegistrationDlg::CRegistrationDlg() : CDialog(kTemplateId) {
  static std::once_flag once;
  std::call_once(once, RegisterRegistrationTemplate);
}

// The lists are not exchanged here; their handlers keep the matching members. The two name boxes
// have no change handler, so their text arrives with the next exchange.
void CRegistrationDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_STATUS, m_strStatus);
  DDX_Text(dx, IDC_EMAIL, m_strEmail);
  DDX_Text(dx, IDC_NICKNAME, m_strNickname);
  DDX_Text(dx, IDC_PASSWORD, m_strPassword);
  DDX_Text(dx, IDC_FIRST_NAME, m_strFirstName);
  DDX_Text(dx, IDC_LAST_NAME, m_strLastName);
  DDX_Check(dx, IDC_NEWSLETTER, m_nNewsletter);
  if (!m_link.m_hWnd) m_link.SubclassDlgItem(IDC_EXISTING_LINK, this);
}

// Gives -1 (CB_ERR) when nothing is selected.
int CRegistrationDlg::Selection(int id) const {
  return static_cast<int>(::SendDlgItemMessageW(m_hWnd, id, CB_GETCURSEL, 0, 0));
}

// An index of -1 clears the selection. Selecting from code sends no CBN_SELCHANGE, so the handlers
// do not run and the members keep their values.
void CRegistrationDlg::Select(int id, int index) {
  ::SendDlgItemMessageW(m_hWnd, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

BOOL CRegistrationDlg::OnInitDialog() {
  PlaceLoginDialog(m_hWnd, m_pReferenceWnd);
  m_latestYear = CurrentLocalYear();
  auto add = [this](int id, const CString& text) {
    ::SendDlgItemMessageW(m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
  };
  // This list has no extra first entry, so index 0 stands for gender 1 and index 1 for gender 2.
  add(IDC_GENDER, DialogTextByIndex(103));
  add(IDC_GENDER, DialogTextByIndex(104));
  // The extra entry at index 0 means no choice and makes the index equal to the day; the month
  // list works the same way.
  add(IDC_DAY, DialogStringById(62634));
  for (int day = 1; day <= 31; ++day) add(IDC_DAY, CString(std::to_wstring(day).c_str()));
  add(IDC_MONTH, DialogStringById(62634));
  // Relies on the twelve month texts having consecutive ids, 62622 to 62633.
  for (UINT month = 0; month < 12; ++month) add(IDC_MONTH, DialogStringById(62622 + month));
  add(IDC_YEAR, DialogStringById(62635));
  // Newest year first, after the extra entry: with 2024 as the latest year, 2024 is at index 1 and
  // 2000 at index 25.
  for (int year = m_latestYear; year >= kFirstYear; --year) add(IDC_YEAR, CString(std::to_wstring(year).c_str()));
  Select(IDC_DAY, 0);
  Select(IDC_MONTH, 0);
  Select(IDC_YEAR, 0);
  for (int i = 0; i < kCountryListSize; ++i) add(IDC_COUNTRY, DialogStringById(kFirstCountryString + static_cast<UINT>(i)));
  Select(IDC_COUNTRY, 0);

  m_nNewsletter = 1;
  ::SetDlgItemTextW(m_hWnd, IDC_UNDER14, DialogStringById(62637));
  m_bUnder14 = 0;

  // From here on, values handed in by the caller are selected only when in range; others become 0,
  // which stands for no choice, so that member and list agree.
  if (m_nDay >= 1 && m_nDay <= 31) Select(IDC_DAY, m_nDay);
  else m_nDay = 0;
  if (m_nMonth >= 1 && m_nMonth <= 12) Select(IDC_MONTH, m_nMonth);
  else m_nMonth = 0;
  // The reverse of OnYearSelected: 2024 + 1 - 2000 = 25.
  if (m_nYear >= kFirstYear && m_nYear <= m_latestYear) Select(IDC_YEAR, m_latestYear + 1 - m_nYear);
  else m_nYear = 0;
  if (m_nCountry >= 1 && m_nCountry < kCountryListSize) Select(IDC_COUNTRY, m_nCountry);
  else m_nCountry = 0;
  if (m_nGender == 1 || m_nGender == 2) Select(IDC_GENDER, m_nGender - 1);
  else m_nGender = 0;

  // Fills the boxes and attaches the link, so it has to come before PrepareFonts sets the link's
  // font.
  UpdateData(FALSE);
  PrepareFonts(*this, IDC_STATUS, m_fontBold, m_link);
  ::SendDlgItemMessageW(m_hWnd, IDC_NICKNAME, EM_LIMITTEXT, 10, 0);
  ::SendDlgItemMessageW(m_hWnd, IDC_PASSWORD, EM_LIMITTEXT, 40, 0);
  m_started = true;
  return TRUE;
}

void CRegistrationDlg::OnDaySelected() { m_nDay = Selection(IDC_DAY); }
void CRegistrationDlg::OnMonthSelected() { m_nMonth = Selection(IDC_MONTH); }

void CRegistrationDlg::OnYearSelected() {
  const int index = Selection(IDC_YEAR);
  // Index 25 with 2024 as the latest year gives 2024 + 1 - 25 = 2000. The extra entry and an empty
  // selection both give 0.
  m_nYear = index <= 0 ? 0 : m_latestYear + 1 - index;
}

// An empty selection (-1) counts as 0, the first entry.
void CRegistrationDlg::OnCountrySelected() { m_nCountry = std::max(0, Selection(IDC_COUNTRY)); }

void CRegistrationDlg::OnGenderSelected() {
  const int index = Selection(IDC_GENDER);
  // Shifts the index by one so that 0 is left to mean no choice.
  m_nGender = index < 0 ? 0 : index + 1;
}

// Keeps the email, password and nickname members current, because OnOK checks them before the base
// class does its own exchange.
void CRegistrationDlg::OnTextChanged() {
  if (m_started) UpdateData(TRUE);
}

// Switches the optional personal fields off or on. Both directions clear the gender and return the
// country to its first entry. The newsletter box is unticked on entering the mode and is not
// ticked again on leaving it.
void CRegistrationDlg::SetUnder14Mode(bool on) {
  for (int id : {IDC_DAY, IDC_MONTH, IDC_YEAR}) Select(id, on ? -1 : 0);
  Select(IDC_GENDER, -1);
  Select(IDC_COUNTRY, 0);
  if (on) {
    ::CheckDlgButton(m_hWnd, IDC_NEWSLETTER, BST_UNCHECKED);
    ::SetDlgItemTextW(m_hWnd, IDC_FIRST_NAME, L"");
    ::SetDlgItemTextW(m_hWnd, IDC_LAST_NAME, L"");
    // Select does not run OnYearSelected, so the member is cleared by hand; after the mode is
    // left, OnOK asks for a year again.
    m_nYear = 0;
    ::SetDlgItemTextW(m_hWnd, IDC_YEAR_LABEL, DialogTextByIndex(280));
    ::SetDlgItemTextW(m_hWnd, IDC_UNDER14, DialogStringById(62638));
  } else {
    // The star marks the year as required, which OnOK enforces only outside the under-14 mode.
    CString label;
    label.Format(L"%s*", DialogTextByIndex(280).GetString());
    ::SetDlgItemTextW(m_hWnd, IDC_YEAR_LABEL, label);
    ::SetDlgItemTextW(m_hWnd, IDC_UNDER14, DialogStringById(62637));
  }
  for (int id : {IDC_DAY, IDC_MONTH, IDC_YEAR, IDC_GENDER, IDC_COUNTRY, IDC_NEWSLETTER, IDC_FIRST_NAME, IDC_LAST_NAME})
    ::EnableWindow(::GetDlgItem(m_hWnd, id), on ? FALSE : TRUE);
}

void CRegistrationDlg::OnUnder14() {
  m_bUnder14 = m_bUnder14 ? 0 : 1;
  SetUnder14Mode(m_bUnder14 != 0);
}

void CRegistrationDlg::OnGo() { OnOK(); }

// The flag must be set before OnOK, which then skips the required-field checks.
void CRegistrationDlg::OnExistingUser() {
  m_bExistingUser = 1;
  OnOK();
}

// Reports the first missing field in the order email, password, nickname, year: with only the
// email given, text 291 appears. The early return keeps the dialog open, since only the base OnOK
// closes it.
void CRegistrationDlg::OnOK() {
  if (!m_bExistingUser) {
    int missing = 0;
    if (m_strEmail.IsEmpty()) missing = 290;
    else if (m_strPassword.IsEmpty()) missing = 291;
    else if (m_strNickname.IsEmpty()) missing = 292;
    else if (!m_bUnder14 && m_nYear == 0) missing = 293;
    if (missing != 0) {
      // Stored in the member as well as shown, so a later exchange finds the same text in both.
      m_strStatus = DialogTextByIndex(missing);
      ::SetDlgItemTextW(m_hWnd, IDC_STATUS, m_strStatus);
      return;
    }
  }
  // The base class does a last exchange before closing, which brings in the first and last name
  // and the newsletter tick.
  CDialog::OnOK();
}

HBRUSH CRegistrationDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  if (kind == CTLCOLOR_STATIC)
    if (HBRUSH brush = LinkColours(dc, wnd, IDC_STATUS, m_link)) return brush;
  return CDialog::OnCtlColor(dc, wnd, kind);
}
