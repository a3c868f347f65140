/*
 * Runs the login and registration dialogs modally against a scripted driver, and checks their
 * controls, messages and results. A test first queues steps, then calls DoModal. Each time the
 * dialog waits for input, the next step can look at its controls and answers with a button and
 * values to enter. An answer that doesn't close the dialog leads to the next step. After DoModal
 * returns, the outcome is read from the dialog's members. The last test sends key and close
 * messages to the modeless wait box instead.
 */
#include "dialogs/login_dlg.h"

#include <gtest/gtest.h>

#include <memory>

#include "dialogs/dialogs_mgr.h"
#include "dialogs/reg_waiting_dlg.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"
#include "tests/dialogs/dialog_driver.h"

namespace {

using R = CRegistrationDlg;
using vektest::ComboEntry;
using vektest::ComboSelection;
using vektest::ItemEnabled;
using vektest::ItemText;

// The driver is installed as the answerer for the life of the test, so it must be in place before
// a dialog is opened.
class LoginDlgTest : public ::testing::Test {
protected:
  std::shared_ptr<vektest::DialogDriver> driver = std::make_shared<vektest::DialogDriver>();
  plat::ScopedAnswerer scoped{driver};
};

// Values in requests and answers are keyed by the control id written as text: 1205 becomes
// L"1205".
CString Key(int id) { return CString(std::to_wstring(id).c_str()); }

TEST_F(LoginDlgTest, LoginIsEnabledOnlyWithEmailAndPasswordAndThePasswordIsNeverShown) {
  driver->Then([](HWND dialog, const plat::DialogRequest& request) {
    EXPECT_EQ(request.templateId, 26u);
    // The password field is left out of the request altogether, not passed as an empty text.
    EXPECT_EQ(request.shown.texts.count(Key(CLoginDlg::IDC_PASSWORD)), 0u);
    EXPECT_EQ(request.shown.texts.at(Key(CLoginDlg::IDC_STATUS)), L"Refused");
    // A reminder needs just the e-mail address, which is preset here; logging in needs the
    // password too.
    EXPECT_TRUE(ItemEnabled(dialog, CLoginDlg::IDC_REMIND));
    EXPECT_FALSE(ItemEnabled(dialog, CLoginDlg::IDC_LOGIN));
    // "Login" is the default button, but a disabled one takes no Enter.
    return plat::DialogAnswer{CLoginDlg::IDC_LOGIN, {}};
  });
  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    EXPECT_TRUE(IsWindow(dialog));
    SetDlgItemTextW(dialog, CLoginDlg::IDC_PASSWORD, L"typed");
    EXPECT_TRUE(ItemEnabled(dialog, CLoginDlg::IDC_LOGIN));
    // Without an address both buttons go off, though the password is still filled in.
    SetDlgItemTextW(dialog, CLoginDlg::IDC_EMAIL, L"");
    EXPECT_FALSE(ItemEnabled(dialog, CLoginDlg::IDC_LOGIN));
    EXPECT_FALSE(ItemEnabled(dialog, CLoginDlg::IDC_REMIND));
    // The values are entered before the button is pressed, so the new address enables Login again
    // in time.
    return plat::DialogAnswer{CLoginDlg::IDC_LOGIN, {{{Key(CLoginDlg::IDC_EMAIL), L"c@d"}}, {}}};
  });
  CLoginDlg dialog;
  dialog.m_strEmail = L"a@b";
  dialog.m_strStatus = L"Refused";
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_strEmail, L"c@d");
  EXPECT_EQ(dialog.m_strPassword, L"typed");
  EXPECT_EQ(dialog.m_bRemind, 0);
  EXPECT_EQ(dialog.m_bRegister, 0);
  // No step left means that the refused press really led to the second step.
  EXPECT_EQ(driver->StepsLeft(), 0u);
}

// Both links end with IDOK like a login, so the caller has to look at the flags to tell them
// apart.
TEST_F(LoginDlgTest, TheLinksSetTheirFlagsAndClosingCancels) {
  struct Case {
    INT_PTR button;
    INT_PTR result;
    BYTE remind, reg;
  };
  const Case cases[] = {
      {CLoginDlg::IDC_REMIND, IDOK, 1, 0},
      {CLoginDlg::IDC_REGISTER_LINK, IDOK, 0, 1},
      {IDCANCEL, IDCANCEL, 0, 0},
  };
  for (const Case& c : cases) {
    driver->Press(c.button);
    CLoginDlg dialog;
    // The reminder link is disabled without an address, so one is preset.
    dialog.m_strEmail = L"a@b";
    EXPECT_EQ(dialog.DoModal(), c.result) << c.button;
    EXPECT_EQ(dialog.m_bRemind, c.remind) << c.button;
    EXPECT_EQ(dialog.m_bRegister, c.reg) << c.button;
  }
}

// Each press adds one value and the earlier ones stay, so the message moves on from e-mail to
// password, nickname and year. The fifth press passes.
TEST_F(LoginDlgTest, GoReportsTheFirstMissingFieldInOrderAndSpacesCountAsText) {
  auto press = [&](plat::DialogValues values) { driver->Press(R::IDC_GO, std::move(values)); };
  press({});
  press({{{Key(R::IDC_EMAIL), L" "}}, {}});
  press({{{Key(R::IDC_PASSWORD), L"pw"}}, {}});
  press({{{Key(R::IDC_NICKNAME), L"nick"}}, {}});
  press({{}, {{Key(R::IDC_YEAR), 2}}});
  R dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ASSERT_EQ(driver->requests.size(), 5u);
  const wchar_t* expected[] = {L"Please enter an email address", L"Please enter a password", L"Please enter a nickname",
                               L"Please enter your year of birth"};
  // Request 0 shows the dialog before the first press, so the message caused by press i is found
  // in request i + 1.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(driver->requests[i + 1].shown.texts.at(Key(R::IDC_STATUS)), expected[i]) << i;
  EXPECT_EQ(dialog.m_strEmail, L" ");
  // Entry 0 is the "required" line and entry 1 the latest year, so entry 2 is the year before it.
  EXPECT_EQ(dialog.m_nYear, dialog.GetLatestYear() - 1);
  EXPECT_EQ(dialog.m_nNewsletter, 1);
}

TEST_F(LoginDlgTest, TheListsStartAsPresetAndOutOfRangeValuesShowTheFirstEntry) {
  // The year list depends on the current date, so the clock is fixed before the dialog is made.
  plat::ManualClock clock{1797336000000LL};  // 15 December 2026, noon UTC
  plat::ScopedClock scopedClock{clock};
  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    EXPECT_EQ(ComboEntry(dialog, R::IDC_YEAR, 0), L"required");
    EXPECT_EQ(ComboEntry(dialog, R::IDC_YEAR, 1), L"2026");
    EXPECT_EQ(ComboEntry(dialog, R::IDC_YEAR, 2026 - 1901 + 1), L"1901");
    // The 126 years from 1901 to 2026 plus the "required" line make 127 entries.
    EXPECT_EQ(SendDlgItemMessageW(dialog, R::IDC_YEAR, CB_GETCOUNT, 0, 0), 2026 - 1901 + 2);
    EXPECT_EQ(ComboSelection(dialog, R::IDC_YEAR), 0);  // 1900 is outside the list
    EXPECT_EQ(ComboSelection(dialog, R::IDC_DAY), 31);
    EXPECT_EQ(ComboEntry(dialog, R::IDC_DAY, 31), L"31");
    // Month 13 is past December and falls back to the first entry.
    EXPECT_EQ(ComboSelection(dialog, R::IDC_MONTH), 0);
    EXPECT_EQ(ComboEntry(dialog, R::IDC_MONTH, 12), L"December");
    // The gender list has no blank line at its head: the preset value 2 is entry 1.
    EXPECT_EQ(ComboSelection(dialog, R::IDC_GENDER), 1);
    EXPECT_EQ(SendDlgItemMessageW(dialog, R::IDC_COUNTRY, CB_GETCOUNT, 0, 0), 240);
    EXPECT_EQ(ComboEntry(dialog, R::IDC_COUNTRY, 0), L" ");
    EXPECT_EQ(ComboEntry(dialog, R::IDC_COUNTRY, 1), L"Afghanistan");
    EXPECT_EQ(ComboEntry(dialog, R::IDC_COUNTRY, 239), L"Zimbabwe");
    EXPECT_EQ(ComboSelection(dialog, R::IDC_COUNTRY), 239);
    EXPECT_EQ(IsDlgButtonChecked(dialog, R::IDC_NEWSLETTER), BST_CHECKED);
    EXPECT_EQ(ItemText(dialog, R::IDC_UNDER14), L"I'm under 14");
    return plat::DialogAnswer{IDCANCEL, {}};
  });
  R dialog;
  dialog.m_nDay = 31;
  dialog.m_nMonth = 13;
  dialog.m_nYear = 1900;
  dialog.m_nGender = 2;
  dialog.m_nCountry = 239;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // Out-of-range presets are set to 0 in the members too, even though the dialog was cancelled,
  // while the valid day 31 is kept.
  EXPECT_EQ(dialog.m_nYear, 0);
  EXPECT_EQ(dialog.m_nMonth, 0);
  EXPECT_EQ(dialog.m_nDay, 31);
  EXPECT_EQ(driver->StepsLeft(), 0u);
}

TEST_F(LoginDlgTest, UnderFourteenEmptiesAndDisablesAndASecondClickRestoresAllButTheYear) {
  // Button 0 presses nothing: this step just enters a name, a year and a country for the later
  // steps to compare with.
  driver->Press(0, {{{Key(R::IDC_FIRST_NAME), L"First"}}, {{Key(R::IDC_YEAR), 20}, {Key(R::IDC_COUNTRY), 5}}});
  driver->Press(R::IDC_UNDER14);
  driver->Then([](HWND dialog, const plat::DialogRequest& request) {
    // Selection -1 means that nothing is selected, not even the first entry. The country list
    // shows its blank entry 0 instead.
    for (int id : {R::IDC_DAY, R::IDC_MONTH, R::IDC_YEAR, R::IDC_GENDER}) EXPECT_EQ(ComboSelection(dialog, id), -1) << id;
    EXPECT_EQ(ComboSelection(dialog, R::IDC_COUNTRY), 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog, R::IDC_NEWSLETTER), BST_UNCHECKED);
    EXPECT_EQ(ItemText(dialog, R::IDC_FIRST_NAME), L"");
    EXPECT_EQ(request.shown.texts.at(Key(R::IDC_YEAR_LABEL)), L"Year");
    EXPECT_EQ(ItemText(dialog, R::IDC_UNDER14), L"I'm not under 14");
    for (int id : {R::IDC_DAY, R::IDC_MONTH, R::IDC_YEAR, R::IDC_GENDER, R::IDC_COUNTRY, R::IDC_NEWSLETTER,
                   R::IDC_FIRST_NAME, R::IDC_LAST_NAME})
      EXPECT_FALSE(ItemEnabled(dialog, id)) << id;
    return plat::DialogAnswer{R::IDC_UNDER14, {}};
  });
  driver->Then([](HWND dialog, const plat::DialogRequest& request) {
    EXPECT_EQ(request.shown.texts.at(Key(R::IDC_YEAR_LABEL)), L"Year*");
    EXPECT_EQ(ItemText(dialog, R::IDC_UNDER14), L"I'm under 14");
    // Year entry 20 was chosen before the first click, yet the list comes back at entry 0.
    for (int id : {R::IDC_DAY, R::IDC_MONTH, R::IDC_YEAR}) EXPECT_EQ(ComboSelection(dialog, id), 0) << id;
    for (int id : {R::IDC_DAY, R::IDC_YEAR, R::IDC_COUNTRY, R::IDC_NEWSLETTER, R::IDC_FIRST_NAME})
      EXPECT_TRUE(ItemEnabled(dialog, id)) << id;
    // The required texts are entered here and stay through the next toggle, so the last GO finds
    // them.
    return plat::DialogAnswer{
        R::IDC_GO, {{{Key(R::IDC_EMAIL), L"e"}, {Key(R::IDC_PASSWORD), L"p"}, {Key(R::IDC_NICKNAME), L"n"}}, {}}};
  });
  // The year stays 0 after leaving the mode, so GO asks for it; then under 14 again, and GO passes.
  driver->Then([](HWND, const plat::DialogRequest& request) {
    EXPECT_EQ(request.shown.texts.at(Key(R::IDC_STATUS)), L"Please enter your year of birth");
    return plat::DialogAnswer{R::IDC_UNDER14, {}};
  });
  // Under 14 no year is asked for, so GO closes the dialog with the year still 0.
  driver->Press(R::IDC_GO);
  R dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_bUnder14, 1);
  EXPECT_EQ(dialog.m_nYear, 0);
  EXPECT_EQ(dialog.m_nCountry, 5);  // the members keep their values across the toggle
  EXPECT_EQ(dialog.m_strFirstName, L"");
  EXPECT_EQ(dialog.m_nNewsletter, 0);
  EXPECT_EQ(driver->StepsLeft(), 0u);
}

TEST_F(LoginDlgTest, ExistingUserLoginEndsWithOkWithoutChecks) {
  driver->Press(R::IDC_EXISTING_LINK);
  R dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_bExistingUser, 1);
  EXPECT_TRUE(dialog.m_strEmail.IsEmpty());
  EXPECT_EQ(driver->requests.size(), 1u);
}

TEST_F(LoginDlgTest, EscapeOnTheWaitBoxAsksTheExitQuestionAndOkGivesTheLoginUp) {
  int givenUp = 0;
  // The handler refers to a local counter, so it has to be taken out again before the test ends.
  CRegWaitingDlg::SetGiveUpHandler([&] { ++givenUp; });
  CRegWaitingDlg* box = CDialogsMgr::GetInstance()->DoCreateRegWaitingDialog();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(CDialogsMgr::GetInstance()->DoPositionDialog(CDialogsMgr::kRegWaitingDialog, nullptr));
  // Answers are used in the order they are queued: Escape gets Cancel, the later close message
  // gets OK.
  driver->QueueBoxAnswer(IDCANCEL);
  driver->QueueBoxAnswer(IDOK);
  // Enter asks no question. Had it used up an answer, Escape would have got the OK and given the
  // login up.
  SendMessageW(box->GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0);
  SendMessageW(box->GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(givenUp, 0);
  EXPECT_TRUE(IsWindowVisible(box->GetSafeHwnd()));
  // Closing the window asks the same question as Escape. OK runs the handler and hides the box.
  SendMessageW(box->GetSafeHwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(givenUp, 1);
  EXPECT_FALSE(IsWindowVisible(box->GetSafeHwnd()));
  const auto boxes = driver->Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].box.text, L"You are not registered/logged in so Vek will exit now.");
  EXPECT_EQ(boxes[0].box.caption, L"Vek Warning");
  CRegWaitingDlg::SetGiveUpHandler(nullptr);
  CDialogsMgr::DestroyInstance();
}

}  // namespace
