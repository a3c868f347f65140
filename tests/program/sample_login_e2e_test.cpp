// The sample data of `make run` as the browser's login sees it: the test service on data/sample
// logs the sample account in, and refuses another password.
#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>
#include <fstream>
#include <string>

#include "core/settings.h"
#include "net/login_mgr.h"
#include "net/reg_endpoint.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/service/data_folder.h"
#include "tests/service/pump.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

// Logs in to a test service that serves data/sample, with credentials read from that folder's own
// account file, so the expected values follow the sample data. The fixture points the registration
// server at the service; LogIn puts the email and password into the shared settings, starts the
// flow and pumps until an answer changes its state. Both logins of the test use the same manager
// and settings.
std::string SampleAccountValue(const std::string& key) {
  std::ifstream in(vektest::SourceDir() / "data" / "sample" / "account.txt");
  std::string line;
  while (std::getline(in, line)) {
    // A match at position 0 including the "=" keeps a longer key from matching; for "uid", the
    // line "uid=42" gives "42".
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

class SampleLogin : public ::testing::Test {
protected:
  void SetUp() override {
    CVekSettings::DestroyInstance();
    CVekSettings::GetInstance()->Reset();
    (void)vektest::AddDataFolder(service, vektest::SourceDir() / "data" / "sample");
    ASSERT_TRUE(SetRegistrationServer(plat::Utf8ToWide(service.Url(""))));
  }
  void TearDown() override {
    mgr.reset();
    CVekSettings::DestroyInstance();
  }

  // The state the flow ends in once its request is answered.
  std::int32_t LogIn(const std::string& email, const std::string& password) {
    CVekSettings::GetInstance()->SetText(VS_REmail, CString(plat::Utf8ToWide(email).c_str()));
    CVekSettings::GetInstance()->SetText(VS_RPassword, CString(plat::Utf8ToWide(password).c_str()));
    mgr->RunLoginFlow(nullptr);
    // Were the request not out yet, the wait below would end at once and return a state no answer
    // had set.
    EXPECT_EQ(mgr->GetLoginState(), LS_LoginSent);
    EXPECT_TRUE(vektest::PumpUntil(loop, [&] { return mgr->GetLoginState() != LS_LoginSent; }));
    return mgr->GetLoginState();
  }

  plat::MessageLoop loop;
  vektest::TestService service;
  boost::shared_ptr<CLoginMgr> mgr{new CLoginMgr()};
};

TEST_F(SampleLogin, TheSampleAccountLogsInAndAWrongPasswordDoesNot) {
  const std::string email = SampleAccountValue("email");
  ASSERT_FALSE(email.empty());
  EXPECT_EQ(LogIn(email, SampleAccountValue("password")), LS_LoggedIn);
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_RUID), std::stoll(SampleAccountValue("uid")));

  // Clears the id left by the first login before the refused one.
  CVekSettings::GetInstance()->SetValue64(VS_RUID, 0);
  // The prefix makes the password wrong whatever the account file holds.
  EXPECT_EQ(LogIn(email, "not-" + SampleAccountValue("password")), LS_NeedLogin);
}

}  // namespace
