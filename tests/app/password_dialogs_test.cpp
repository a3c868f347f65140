// The adult-content password dialogs under the scripted answerer, the stored digest and the
// request error text.
#include "app/password_dialogs.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/main_view_state.h"
#include "core/settings.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/answerer.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace {

// Runs the dialogs against scripted answers and looks at three results: the boxes shown, the
// stored texts and PasswordAccepted. Answers are queued first and used up in order, a dialog
// answer for each dialog and a box answer for each error box. Both password settings are emptied
// before and after a test, because the settings object is shared and a password left in it would
// make the next test start with the current-password question.
class PasswordTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    settings = CVekSettings::GetInstance();
    settings->SetText(VS_Password, L"");
    settings->SetText(VS_PasswordHint, L"");
    PasswordAccepted = false;
  }
  void TearDown() override {
    settings->SetText(VS_Password, L"");
    settings->SetText(VS_PasswordHint, L"");
    ResetShellState();
  }
  // Fills the two password fields and the hint field of the new-password dialog by their control
  // ids.
  static plat::DialogValues NewPassword(const wchar_t* password, const wchar_t* repeated, const wchar_t* hint) {
    plat::DialogValues values;
    values.texts[L"1169"] = password;
    values.texts[L"1170"] = repeated;
    values.texts[L"1171"] = hint;
    return values;
  }
  // The texts of the error boxes that were shown.
  static std::vector<CString> BoxTexts(const plat::ScriptedAnswerer& answerer) {
    std::vector<CString> texts;
    for (const auto& box : answerer.Boxes()) texts.push_back(box.box.text);
    return texts;
  }
  CVekSettings* settings = nullptr;
};

// One call of ShowNewPasswordDialog uses up all five queued answers: after an error box the dialog
// comes again, until an entry passes. The checks run in the order length, equality, hint present,
// hint different from the password.
TEST_F(PasswordTest, ANewPasswordIsCheckedInOrderAndStoredAsADigest) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  // Seven characters and also unequal to the repetition, yet the first box speaks of the length,
  // which shows that length is checked first.
  answerer->QueueDialogAnswer(IDOK, NewPassword(L"seven77", L"different", L"a hint"));
  answerer->QueueBoxAnswer(IDOK);
  answerer->QueueDialogAnswer(IDOK, NewPassword(L"eight888", L"eight889", L"a hint"));
  answerer->QueueBoxAnswer(IDOK);
  answerer->QueueDialogAnswer(IDOK, NewPassword(L"eight888", L"eight888", L""));
  answerer->QueueBoxAnswer(IDOK);
  answerer->QueueDialogAnswer(IDOK, NewPassword(L"eight888", L"eight888", L"eight888"));
  answerer->QueueBoxAnswer(IDOK);
  answerer->QueueDialogAnswer(IDOK, NewPassword(L"eight888", L"eight888", L"my number"));
  EXPECT_TRUE(ShowNewPasswordDialog());
  EXPECT_TRUE(PasswordAccepted);
  EXPECT_EQ(BoxTexts(*answerer),
            (std::vector<CString>{L"Password minimum eight characters. Please re-enter password.",
                                  L"Passwords do not match. Please re-enter password twice.",
                                  L"Forgot your password? A hint will remind you. Please enter hint.",
                                  L"Do not use password as hint. Please re-enter hint as a reminder only."}));
  EXPECT_EQ(answerer->Boxes()[0].box.caption, CString(L"Invalid password."));
  const CString stored = settings->GetText(VS_Password);
  EXPECT_TRUE(IsPasswordDigest(stored));
  EXPECT_EQ(stored.Find(L"eight888"), -1);
  EXPECT_TRUE(PasswordMatches(stored, L"eight888"));
  // The comparison tells upper from lower case.
  EXPECT_FALSE(PasswordMatches(stored, L"Eight888"));
  EXPECT_EQ(settings->GetText(VS_PasswordHint), CString(L"my number"));
  // A fresh salt each time: the same password never gives the same text.
  EXPECT_NE(MakePasswordDigest(L"eight888"), MakePasswordDigest(L"eight888"));
}

TEST_F(PasswordTest, TheCurrentPasswordIsAskedBeforeANewOneAndAClearTextBecomesADigest) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  // With no password set the new-password dialog comes at once.
  answerer->QueueDialogAnswer(IDCANCEL);
  OnSetPassword();
  ASSERT_EQ(answerer->Dialogs().size(), 1u);
  EXPECT_EQ(answerer->Dialogs()[0].dialog.templateId, 231u);

  // An earlier clear text: a wrong entry is refused, the right one accepted and digested.
  settings->SetText(VS_Password, L"oldsecret");
  settings->SetText(VS_PasswordHint, L"the old one");
  plat::DialogValues wrong, right;
  // Differs from the stored text only in case, so it must be refused.
  wrong.texts[L"1166"] = L"OLDSECRET";
  right.texts[L"1166"] = L"oldsecret";
  answerer->QueueDialogAnswer(IDOK, wrong);
  answerer->QueueBoxAnswer(IDOK);
  answerer->QueueDialogAnswer(IDOK, right);
  answerer->QueueDialogAnswer(IDCANCEL);  // the new-password dialog
  OnSetPassword();
  const auto dialogs = answerer->Dialogs();
  // One dialog from the first call, then the wrong entry, the right entry and the new-password
  // dialog, which makes four. Index 1 is therefore the first time the current password is asked.
  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_EQ(dialogs[1].dialog.templateId, 230u);
  EXPECT_EQ(dialogs[1].dialog.shown.texts.at(L"1168"), CString(L"the old one"));
  EXPECT_EQ(dialogs[3].dialog.templateId, 231u);
  EXPECT_EQ(BoxTexts(*answerer).back(), CString(L"Password not correct. Please re-enter password."));
  // The new-password dialog was cancelled, so this digest comes from accepting the old clear text,
  // not from a new password.
  EXPECT_TRUE(IsPasswordDigest(settings->GetText(VS_Password)));
  EXPECT_TRUE(PasswordMatches(settings->GetText(VS_Password), L"oldsecret"));

  // Cancelled, the current password stops the change.
  answerer->QueueDialogAnswer(IDCANCEL);
  OnSetPassword();
  EXPECT_FALSE(PasswordAccepted);
  // One more than before: the new-password dialog did not follow the cancelled question.
  EXPECT_EQ(answerer->Dialogs().size(), 5u);
}

TEST_F(PasswordTest, MalformedDigestsAreClearTexts) {
  // The samples lack their tail, have a count of zero, hold letters that are not hex, have the
  // full layout with short fields, or give a count too large for 32 bits.
  for (const wchar_t* text : {L"pbkdf2-sha256$", L"pbkdf2-sha256$0$00$00", L"pbkdf2-sha256$10$zz$00",
                              L"pbkdf2-sha256$10$0011$0011", L"pbkdf2-sha256$99999999999$00$00"}) {
    EXPECT_FALSE(IsPasswordDigest(text)) << text;
    // A text refused as a digest is compared as it stands, so a password that merely begins like a
    // digest still opens.
    EXPECT_TRUE(PasswordMatches(text, text)) << text;
  }
}

// The code is appended to the text already there, here "x", as a name and eight lower-case hex
// digits. Two codes share one name, and 0x800c0006 stands for those that fall through to
// UnknownError.
TEST(RequestErrorText, EachCodeNamesItsText) {
  struct Case {
    HRESULT code;
    const wchar_t* expected;
  } cases[] = {
      {static_cast<HRESULT>(0x800C0004), L"x(GenericReceivedDataError 0x800c0004)"},
      {static_cast<HRESULT>(0x80004004), L"x(GenericReceivedDataError 0x80004004)"},
      {static_cast<HRESULT>(0x800C000E), L"x(DataInadequateSecurity 0x800c000e)"},
      {static_cast<HRESULT>(0x800C0014), L"x(NoRouteToServer 0x800c0014)"},
      {static_cast<HRESULT>(0x800C0006), L"x(UnknownError 0x800c0006)"},
  };
  for (const Case& c : cases) {
    CString text = L"x";
    AppendRequestErrorText(text, c.code);
    EXPECT_EQ(text, CString(c.expected));
  }
}

}  // namespace
