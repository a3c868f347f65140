#include "dialogs/login_dlg.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/answerer.h"

namespace {

class LoginDlgTest : public ::testing::Test {
protected:
  std::shared_ptr<plat::ScriptedAnswerer> script = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{script};
};

TEST_F(LoginDlgTest, ThePasswordIsNeverShownAndStaysUnlessTheUserTypesOne) {
  script->QueueDialogAnswer(IDOK);
  script->QueueDialogAnswer(IDOK, {{{L"password", L"typed"}}, {{L"remind", 1}}});
  CLoginDlg dialog;
  dialog.m_strEmail = L"a@b";
  dialog.m_strPassword = L"preset";
  dialog.m_strStatus = L"Refused";
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_strPassword, L"preset");
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_strPassword, L"typed");
  EXPECT_EQ(dialog.m_bRemind, 1);
  const auto dialogs = script->Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].dialog.name, L"CLoginDlg");
  EXPECT_EQ(dialogs[0].dialog.templateId, 26u);
  EXPECT_EQ(dialogs[0].dialog.shown.texts.count(L"password"), 0u);
  EXPECT_EQ(dialogs[0].dialog.shown.texts.at(L"status"), L"Refused");
  EXPECT_EQ(dialogs[0].dialog.shown.texts.at(L"email"), L"a@b");
}

TEST_F(LoginDlgTest, TheRegistrationDialogGivesBackWhatTheUserLeft) {
  script->QueueDialogAnswer(IDOK, {{{L"email", L"e"}, {L"password", L"p"}}, {{L"year", 1990}, {L"under14", 1}}});
  script->QueueDialogAnswer(IDCANCEL, {{{L"email", L"ignored"}}, {}});
  CRegistrationDlg dialog;
  dialog.m_strPassword = L"preset";
  dialog.m_nCountry = 13;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_strEmail, L"e");
  EXPECT_EQ(dialog.m_strPassword, L"p");
  EXPECT_EQ(dialog.m_nYear, 1990);
  EXPECT_EQ(dialog.m_bUnder14, 1);
  EXPECT_EQ(dialog.m_nCountry, 13);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_strEmail, L"e");
  const auto dialogs = script->Dialogs();
  EXPECT_EQ(dialogs[0].dialog.templateId, 246u);
  EXPECT_EQ(dialogs[0].dialog.shown.texts.count(L"password"), 0u);
  EXPECT_EQ(dialogs[0].dialog.shown.choices.at(L"country"), 13);
}

}  // namespace
