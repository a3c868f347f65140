// The modal login dialog (template 26) and the modal registration dialog (template 246). They
// collect what the user enters and check it; the login manager fills them before DoModal and reads
// them after. Run without a screen, the process's answerer is shown their controls by id (the
// password edits never: they are masked).
#pragma once

#include "dialogs/web_link.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "platform/ui/afxwin.h"

class CLoginDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 26;
  enum : int {
    IDC_EMAIL = 1316,
    IDC_EMAIL_LABEL = 1318,
    IDC_PASSWORD = 1308,
    IDC_PASSWORD_LABEL = 1321,
    IDC_REMIND = 1251,
    IDC_LOGIN = 1320,
    IDC_REGISTER_LINK = 1327,
    IDC_STATUS = 1323,
  };

  CLoginDlg();

  BYTE m_bRegister = 0;  // "Register"
  BYTE m_bRemind = 0;    // "Email me password"
  CFont m_fontBold;
  CString m_strEmail;
  CString m_strPassword;
  CString m_strStatus;
  HWND m_pReferenceWnd = nullptr;
  CWebLink m_link;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnEmailChanged();
  void OnPasswordChanged();
  void OnLogin();
  void OnRemind();
  void OnRegister();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  void ApplyEnableRules();
  DECLARE_MESSAGE_MAP()

private:
  bool m_started = false;  // the change handlers wait until the controls are filled
};

class CRegistrationDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 246;
  enum : int {
    IDC_EMAIL = 1205,
    IDC_PASSWORD = 1308,
    IDC_FIRST_NAME = 1288,
    IDC_LAST_NAME = 1329,
    IDC_NICKNAME = 1207,
    IDC_DAY = 1217,
    IDC_MONTH = 1216,
    IDC_YEAR = 1208,
    IDC_YEAR_LABEL = 1313,
    IDC_GENDER = 1209,
    IDC_COUNTRY = 1210,
    IDC_NEWSLETTER = 1214,
    IDC_UNDER14 = 1251,
    IDC_GO = 1199,
    IDC_EXISTING_LINK = 1328,
    IDC_STATUS = 1325,
  };
  // The year list: "required", then the current year down to this one.
  static constexpr int kFirstYear = 1901;

  CRegistrationDlg();

  CString m_strStatus;
  CString m_strEmail;
  CString m_strNickname;
  CString m_strPassword;
  CString m_strFirstName;
  CString m_strLastName;
  BYTE m_bExistingUser = 0;  // "Existing user login"
  BYTE m_bUnder14 = 0;
  int m_nDay = 0;
  int m_nMonth = 0;
  int m_nYear = 0;
  int m_nCountry = 0;
  int m_nGender = 0;
  int m_nNewsletter = 0;
  HWND m_pReferenceWnd = nullptr;
  CFont m_fontBold;
  CWebLink m_link;

  // The year the list starts with (the current year), fixed when the dialog starts.
  int GetLatestYear() const { return m_latestYear; }

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnDaySelected();
  void OnMonthSelected();
  void OnYearSelected();
  void OnCountrySelected();
  void OnGenderSelected();
  void OnTextChanged();
  void OnUnder14();
  void OnGo();
  void OnExistingUser();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  DECLARE_MESSAGE_MAP()

private:
  int Selection(int id) const;
  void Select(int id, int index);
  void SetUnder14Mode(bool on);

  bool m_started = false;
  int m_latestYear = 0;
};

// The current year of the wall clock (local time).
int CurrentLocalYear();
