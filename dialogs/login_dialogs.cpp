/*
 * Connects the login manager's hooks to the real dialogs. The wait box hooks go through the
 * dialogs manager, while the login and registration hooks each build a dialog on the stack, copy
 * the data in, run it modally and copy the results back. In the other direction, giving up in the
 * wait box calls the login manager.
 */
#include "dialogs/login_dialogs.h"

#include "dialogs/dialogs_mgr.h"
#include "dialogs/login_dlg.h"
#include "net/login_mgr.h"

void RegisterLoginDialogs() {
  LoginDialogHooks hooks;
  hooks.createWaitingDialog = [] { (void)CDialogsMgr::GetInstance()->DoCreateRegWaitingDialog(); };
  hooks.destroyWaitingDialog = [] { CDialogsMgr::GetInstance()->DoCloseDialog(CDialogsMgr::kRegWaitingDialog); };
  hooks.showWaitingDialog = [](HWND parent) {
    (void)CDialogsMgr::GetInstance()->DoPositionDialog(CDialogsMgr::kRegWaitingDialog, parent);
  };
  hooks.hideWaitingDialog = [] { CDialogsMgr::GetInstance()->DoHideDialog(CDialogsMgr::kRegWaitingDialog); };
  hooks.setWaitingText = [](int textIndex) { CDialogsMgr::GetInstance()->SetRegWaitingText(textIndex); };
  hooks.runLoginDialog = [](LoginDialogData& data) {
    CLoginDlg dialog;
    dialog.m_pReferenceWnd = data.parent;
    dialog.m_strStatus = data.message;
    dialog.m_strEmail = data.email;
    dialog.m_strPassword = data.password;
    // Blocks until the dialog closes. The fields are copied back whatever the result, so the
    // caller must check the returned value before using them.
    const INT_PTR result = dialog.DoModal();
    data.email = dialog.m_strEmail;
    data.password = dialog.m_strPassword;
    // Asking for a reminder or for registration also closes the dialog through OnOK; these two
    // flags tell such an exit from a plain login.
    data.remind = dialog.m_bRemind != 0;
    data.newUser = dialog.m_bRegister != 0;
    return result;
  };
  hooks.runRegistrationDialog = [](RegistrationDialogData& data) {
    CRegistrationDlg dialog;
    dialog.m_pReferenceWnd = data.parent;
    dialog.m_strStatus = data.message;
    dialog.m_strEmail = data.email;
    dialog.m_strNickname = data.nickname;
    dialog.m_strPassword = data.password;
    dialog.m_strFirstName = data.firstName;
    dialog.m_strLastName = data.lastName;
    dialog.m_nDay = data.day;
    dialog.m_nMonth = data.month;
    dialog.m_nYear = data.year;
    dialog.m_nCountry = data.country;
    dialog.m_nGender = data.gender;
    dialog.m_nNewsletter = data.postMe ? 1 : 0;
    const INT_PTR result = dialog.DoModal();
    data.email = dialog.m_strEmail;
    data.nickname = dialog.m_strNickname;
    data.password = dialog.m_strPassword;
    data.firstName = dialog.m_strFirstName;
    data.lastName = dialog.m_strLastName;
    data.day = dialog.m_nDay;
    data.month = dialog.m_nMonth;
    data.year = dialog.m_nYear;
    // Set when the dialog was left in its under-14 mode, where the year is 0.
    data.withholdYear = dialog.m_bUnder14 != 0;
    data.country = dialog.m_nCountry;
    data.gender = dialog.m_nGender;
    data.postMe = dialog.m_nNewsletter != 0;
    // The registration checks are skipped on this exit, so required fields may be empty.
    data.existingUser = dialog.m_bExistingUser != 0;
    return result;
  };
  SetLoginDialogHooks(std::move(hooks));
  CRegWaitingDlg::SetGiveUpHandler([] { CLoginMgr::GetInstance()->DoGiveUpLogin(); });
}
