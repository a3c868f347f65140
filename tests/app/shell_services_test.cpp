/*
 * Checks the shell's message boxes and the hooks it registers for the login manager. Box answers
 * are queued in a scripted answerer before the call, and the boxes it recorded are read
 * afterwards. The login tests use the real managers and settings, so an effect shows as a queued
 * event or a stored value.
 */
#include "app/shell_services.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "platform/ui/answerer.h"

namespace {

class ShellServicesTest : public ::testing::Test {
protected:
  // Hooks, queued events and settings are shared by the process. Without this, an event left in
  // the queue by one test would break the exact count another expects.
  void TearDown() override {
    SetLoginShellHooks({});
    SetLoginGroupHooks({});
    Vekra::CHLEventsMgr::DestroyInstance();
    CVekSettings::DestroyInstance();
  }

  std::shared_ptr<plat::ScriptedAnswerer> script = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{script};
};

TEST_F(ShellServicesTest, TheExitQuestionDefaultsToCancel) {
  script->QueueBoxAnswer(IDOK);
  script->QueueBoxAnswer(IDCANCEL);
  EXPECT_TRUE(ConfirmExitWithoutLogin());
  EXPECT_FALSE(ConfirmExitWithoutLogin());
  const auto boxes = script->Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].box.caption, L"Vek Warning");
  EXPECT_EQ(boxes[0].box.text, L"You are not registered/logged in so Vek will exit now.");
  EXPECT_EQ(boxes[0].box.type, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING);
  EXPECT_EQ(plat::MessageBoxDefaultButton(boxes[0].box.type), IDCANCEL);
}

TEST_F(ShellServicesTest, TheSecurityErrorNamesTheProductTwice) {
  ShowSecurityUpdateError();
  const auto boxes = script->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].box.caption, L"Vek Error");
  EXPECT_EQ(boxes[0].box.text, L"To register for Vek please run Windows Update first. Vek will exit");
  EXPECT_EQ(boxes[0].box.type, MB_OK | MB_ICONERROR);
}

TEST_F(ShellServicesTest, ALoggedInUsersEventGoesToTheEventManager) {
  RegisterLoginShellServices();
  // Starts from fresh settings, then stores an email, a password and a non-zero user id so that
  // the manager counts the user as logged in.
  CVekSettings::DestroyInstance();
  CVekSettings::GetInstance()->Reset();
  CVekSettings::GetInstance()->SetText(VS_REmail, L"a@b");
  CVekSettings::GetInstance()->SetText(VS_RPassword, L"pw");
  CVekSettings::GetInstance()->SetValue64(VS_RUID, 3);
  boost::shared_ptr<CLoginMgr> mgr(new CLoginMgr());
  EXPECT_TRUE(mgr->ExecuteAfterLogin(ToPendingHLEvent(std::make_unique<Vekra::CHLEvent>(51))));
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCount(), 1u);
}

TEST_F(ShellServicesTest, TheGroupUidEventReachesTheLoginManager) {
  RegisterLoginShellServices();
  LoginGroupHooks groups;
  // An active group that reports user 77; the event below must carry that id into both the manager
  // and the settings.
  groups.isActive = [] { return true; };
  groups.userId = [] { return 77; };
  SetLoginGroupHooks(groups);
  // A manager listens from its construction on (the program's one may exist already).
  boost::shared_ptr<CLoginMgr> made(new CLoginMgr());
  Vekra::CHLEvent event(kHLEGroupUIDAvailable);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&event);
  EXPECT_EQ(CLoginMgr::GetInstance()->GetUserId(), 77);
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_RUID), 77);
}

}  // namespace
