// The modal login dialog (template 26) and the modal registration dialog (template 246). They
// collect what the user enters; the login manager fills them before DoModal and reads them after.
// Until the dialogs have a face of their own, the process's answerer answers them: it is shown
// the members by name and gives back the ending button and the values the user left. The
// password is never shown to it (the edit masks it): an answer that names no password leaves the
// preset one as it was.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

class CLoginDlg {
public:
  static constexpr UINT kTemplateId = 26;

  INT_PTR DoModal();

  BYTE m_bRegister = 0;  // "Register"
  BYTE m_bRemind = 0;    // "Email me password"
  CString m_strEmail;
  CString m_strPassword;
  CString m_strStatus;
  HWND m_pReferenceWnd = nullptr;
};

class CRegistrationDlg {
public:
  static constexpr UINT kTemplateId = 246;

  INT_PTR DoModal();

  CString m_strStatus;
  CString m_strEmail;
  CString m_strNickname;
  CString m_strPassword;
  CString m_strFirstName;
  CString m_strLastName;
  BYTE m_bExistingUser = 0;  // "Existing user login"
  BYTE m_bUnder14 = 0;       // the year is withheld
  int m_nDay = 0;
  int m_nMonth = 0;
  int m_nYear = 0;
  int m_nCountry = 0;
  int m_nGender = 0;
  int m_nNewsletter = 0;
  HWND m_pReferenceWnd = nullptr;
};
