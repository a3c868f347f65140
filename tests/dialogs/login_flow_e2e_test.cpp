// The login flow with the program's own dialogs, shell services and group session installed, its
// dialogs answered by a script and its requests answered by the test service.
#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>
#include <memory>
#include <string>

#include "app/shell_services.h"
#include "core/settings.h"
#include "dialogs/dialogs_mgr.h"
#include "dialogs/login_dialogs.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "net/login_mgr.h"
#include "net/reg_endpoint.h"
#include "platform/input/input.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"
#include "platform/ui/window.h"
#include "tests/service/pump.h"
#include "tests/service/registration_server.h"
#include "tests/service/test_service.h"

namespace {

using vektest::LoginReply;
using vektest::PumpUntil;

// Puts the real login manager, dialogs and group session together, with two replacements: a script
// that answers the dialogs and a local server that answers the requests. Time comes from a manual
// clock, so the tests decide when a request counts as unanswered.
class LoginFlowE2E : public ::testing::Test {
protected:
  void SetUp() override {
    // Settings are made afresh, since a stored address and password would turn the first start
    // into a login.
    CVekSettings::DestroyInstance();
    CVekSettings::GetInstance()->Reset();
    ASSERT_TRUE(SetRegistrationServer(plat::Utf8ToWide(registration.ServerUrl())));
    RegisterLoginShellServices();
    RegisterLoginDialogs();
    Vekra::RegisterGroupsLoginHooks();
    mgr.reset(new CLoginMgr());
  }
  // The manager goes first, while its hooks and the singletons are still there. The hooks are
  // global and are emptied so that nothing from this test is called later.
  void TearDown() override {
    mgr.reset();
    SetLoginShellHooks({});
    SetLoginDialogHooks({});
    SetLoginGroupHooks({});
    CDialogsMgr::DestroyInstance();
    Vekra::CGroups::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    CVekSettings::DestroyInstance();
  }

  // Null until the box has been created, so tests check it before asking whether it is visible.
  HWND WaitBox() const {
    CRegWaitingDlg* box = CDialogsMgr::GetInstance()->GetRegWaitingDialog();
    return box ? box->GetSafeHwnd() : nullptr;
  }

  plat::ManualClock clock;
  plat::ScopedClock scopedClock{clock};
  plat::MessageLoop loop;
  vektest::TestService service;
  // Built on the service declared above it, so the order of these two members matters.
  vektest::RegistrationServer registration{service};
  std::shared_ptr<plat::ScriptedAnswerer> script = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scopedAnswerer{script};
  boost::shared_ptr<CLoginMgr> mgr;
};

TEST_F(LoginFlowE2E, AFirstStartRegistersThroughTheDialogAndRunsWhatWaited) {
  // A join that waits for the login, to a port where nothing listens: the retry starts connecting.
  Vekra::CGroups::GetInstance()->SetJoinTarget(L"127.0.0.1", 1, L"party", 7, 0);
  // After a successful login the join is tried again with the new account.
  Vekra::CGroups::GetInstance()->SetRetryAfterLogin(Vekra::Retry_Join);
  // The registration dialog's controls: e-mail, nickname, password, names; day, month, year (the
  // year list runs from the current year down), country, gender and newsletter; then "GO".
  const int yearEntry = plat::LocalTime().wYear + 1 - 1990;
  // Entry 0 of the year list is not a year and entry 1 is the current one, so 1990 stands at the
  // current year + 1 - 1990; in 2026 that is entry 37.
  script->QueueDialogAnswer(1199, {{{L"1205", L"ab-1@x"},
                                    {L"1207", L"nick"},
                                    {L"1308", L"p\u00e4ss word"},
                                    {L"1288", L"F"},
                                    {L"1329", L""}},
                                   {{L"1217", 3}, {L"1216", 2}, {L"1208", yearEntry}, {L"1210", 13}, {L"1209", 0},
                                    {L"1214", 1}}});
  // The UID is larger than 32 bits, so it would not survive being stored in a plain int.
  registration.QueueReply(LoginReply({{"Success", "1"}, {"UID", "123456789012"}, {"YOB", "1990"}, {"MOB", "2"},
                                      {"DOB", "3"}, {"Gender", "M"}, {"FirstName", "F"}}));

  // Capturing starts before the flow does, so the password check at the end covers what is logged
  // on the way.
  testing::internal::CaptureStderr();
  // With no account stored the event can't run yet. It is kept and the state asks for a
  // registration.
  EXPECT_TRUE(mgr->ExecuteAfterLogin(ToPendingHLEvent(std::make_unique<Vekra::CHLEvent>(51))));
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedRegistration);
  ASSERT_NE(WaitBox(), nullptr);
  EXPECT_FALSE(IsWindowVisible(WaitBox()));
  // This step runs the dialog and sends the request. The wait box appears with the step after it.
  mgr->LoginStep();
  ASSERT_EQ(mgr->GetLoginState(), LS_RegistrationSent);
  mgr->LoginStep();
  EXPECT_TRUE(IsWindowVisible(WaitBox()));
  EXPECT_EQ(CDialogsMgr::GetInstance()->GetRegWaitingDialog()->GetWaitText(),
            L"Please wait for the server to register your details...");
  // The reply comes in through the message loop, so the state can't change unless the loop is
  // pumped.
  ASSERT_TRUE(PumpUntil(loop, [&] { return mgr->GetLoginState() != LS_RegistrationSent; }));
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(mgr->GetLoginState(), LS_LoggedIn);
  EXPECT_FALSE(IsWindowVisible(WaitBox()));
  const auto requests = registration.Requests();
  ASSERT_EQ(requests.size(), 1u);
  std::string keys;
  // Joining the keys checks their order as well as their presence. The last name is sent although
  // it was left empty.
  for (const auto& [key, value] : requests[0].fields) keys += key + " ";
  EXPECT_EQ(keys, "action browserv yob gender postme email nickname pass country yobmonth yobday firstname lastname ");
  EXPECT_EQ(requests[0].Field("action"), "register");
  EXPECT_EQ(requests[0].Field("browserv"), "391100");
  EXPECT_EQ(requests[0].Field("yob"), "1990");
  EXPECT_EQ(requests[0].Field("gender"), "M");
  EXPECT_EQ(requests[0].Field("postme"), "1");
  EXPECT_EQ(requests[0].Field("email"), "ab-1@x");
  // The password goes out as UTF-8, where the a with umlaut takes the two bytes C3 A4.
  EXPECT_EQ(requests[0].Field("pass"), "p\xc3\xa4ss word");
  EXPECT_EQ(requests[0].Field("country"), "AU");
  EXPECT_EQ(requests[0].Field("yobmonth"), "2");
  EXPECT_EQ(requests[0].Field("yobday"), "3");
  // Even plain letters and digits are percent-encoded: a becomes %61 and 1 becomes %31.
  EXPECT_NE(requests[0].query.find("email=%61%62%2d%31%40%78&"), std::string::npos);

  CVekSettings& settings = *CVekSettings::GetInstance();
  EXPECT_EQ(settings.GetValue64(VS_RUID), 123456789012LL);
  EXPECT_EQ(settings.GetText(VS_REmail), L"ab-1@x");
  EXPECT_EQ(settings.GetText(VS_UserNickname), L"nick");
  EXPECT_EQ(Vekra::GetHLEventQueuedCount(51), 1);  // the event that waited for the login
  EXPECT_EQ(Vekra::CGroups::GetInstance()->GetRetryKind(), Vekra::Retry_None);
  ASSERT_TRUE(Vekra::CGroups::GetInstance()->IsConnectPending());
  // The waiting join carries the address and password just typed in, and keeps the group id 7 it
  // was given.
  const Vekra::CGroupInfo& join = Vekra::CGroups::GetInstance()->GetConnectingIdentity();
  EXPECT_EQ(join.text1, L"ab-1@x");
  EXPECT_EQ(join.text2, L"p\u00e4ss word");
  EXPECT_EQ(join.groupId, 7);

  // Neither the dialog's question nor anything logged showed the password.
  EXPECT_EQ(script->Dialogs()[0].dialog.shown.texts.count(L"1308"), 0u);
  // The search leaves out the umlaut, whose bytes depend on the encoding of the log. %70 is the
  // percent-encoded p that starts the password.
  EXPECT_EQ(log.find("ss word"), std::string::npos);
  EXPECT_EQ(log.find("%70"), std::string::npos);
}

// A stored address and password make the flow send a login at once, without a dialog. The first
// request gets no reply and the second a refusal.
TEST_F(LoginFlowE2E, AnUnansweredLoginIsSentAgainAndARefusalShowsTheLoginDialog) {
  CVekSettings::GetInstance()->SetText(VS_REmail, L"a@b");
  CVekSettings::GetInstance()->SetText(VS_RPassword, L"pw");
  registration.QueueSilence();
  registration.QueueReply(LoginReply({{"Success", "0"}, {"Show", "login"}, {"Message", "Wrong password"}}));

  mgr->RunLoginFlow(nullptr);
  ASSERT_EQ(mgr->GetLoginState(), LS_LoginSent);
  mgr->LoginStep();
  EXPECT_EQ(CDialogsMgr::GetInstance()->GetRegWaitingDialog()->GetWaitText(), L"Please wait for login confirmation...");
  // The first request must have arrived before the clock moves, or the count of two below would
  // not show a repeat.
  ASSERT_TRUE(PumpUntil(loop, [&] { return registration.RequestCount() == 1; }));
  const LONG first = mgr->GetRequestId();
  // At exactly 30000 ms the request is still waited for and its id is unchanged. One millisecond
  // more and the next step sends it again.
  clock.AdvanceMs(30000);
  mgr->LoginStep();
  EXPECT_EQ(mgr->GetRequestId(), first);
  clock.AdvanceMs(1);
  mgr->LoginStep();
  ASSERT_TRUE(PumpUntil(loop, [&] { return mgr->GetLoginState() != LS_LoginSent; }));
  EXPECT_EQ(registration.RequestCount(), 2u);
  EXPECT_EQ(registration.Requests()[1].Field("action"), "login");
  // The refusal asks for the login dialog, but the dialog opens with the next LoginStep, so its
  // answers can still be queued here.
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedLogin);

  // The login dialog shows the server's text; cancelling and confirming the exit ends the flow.
  script->QueueDialogAnswer(IDCANCEL);
  script->QueueBoxAnswer(IDOK);
  mgr->LoginStep();
  const auto dialogs = script->Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].dialog.name, L"User login");
  EXPECT_EQ(dialogs[0].dialog.templateId, 26u);
  EXPECT_EQ(dialogs[0].dialog.shown.texts.at(L"1323"), L"Wrong password");
  ASSERT_EQ(script->Boxes().size(), 1u);
  EXPECT_EQ(script->Boxes()[0].box.text, L"You are not registered/logged in so Vek will exit now.");
  EXPECT_EQ(mgr->GetLoginState(), LS_Declined);
}

TEST_F(LoginFlowE2E, ClosingTheWaitBoxAndConfirmingGivesTheLoginUpAndALateReplyChangesNothing) {
  // Connects the wait box to the manager: confirming the exit question calls DoGiveUpLogin.
  CRegWaitingDlg::SetGiveUpHandler([this] { mgr->DoGiveUpLogin(); });
  CVekSettings::GetInstance()->SetText(VS_REmail, L"a@b");
  CVekSettings::GetInstance()->SetText(VS_RPassword, L"pw");
  registration.QueueReply(LoginReply({{"Success", "1"}, {"UID", "5"}}));
  mgr->RunLoginFlow(nullptr);
  ASSERT_EQ(mgr->GetLoginState(), LS_LoginSent);
  mgr->LoginStep();
  ASSERT_TRUE(IsWindowVisible(WaitBox()));

  // Cancelling the question leaves the request running and the box on screen.
  script->QueueBoxAnswer(IDCANCEL);
  SendMessageW(WaitBox(), WM_CLOSE, 0, 0);
  EXPECT_EQ(mgr->GetLoginState(), LS_LoginSent);
  EXPECT_TRUE(IsWindowVisible(WaitBox()));
  script->QueueBoxAnswer(IDOK);
  SendMessageW(WaitBox(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(mgr->GetLoginState(), LS_Declined);
  EXPECT_FALSE(IsWindowVisible(WaitBox()));
  ASSERT_EQ(script->Boxes().size(), 2u);
  EXPECT_EQ(script->Boxes()[1].box.text, L"You are not registered/logged in so Vek will exit now.");

  // The reply to the forgotten request, should it still come, is not taken.
  for (int i = 0; i < 20; ++i) loop.PumpPending();
  // There is no change to wait for, so the loop is pumped a fixed 20 times to give a late reply
  // its chance.
  EXPECT_EQ(mgr->GetLoginState(), LS_Declined);
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_RUID), 0);
  // The handler holds a pointer to this fixture and must not outlive it.
  CRegWaitingDlg::SetGiveUpHandler(nullptr);
}

}  // namespace
