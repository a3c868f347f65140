/*
 * Drives the login manager against a test registration server over loopback. The fixture starts
 * from fresh settings that hold an e-mail and a password but no user id, so a flow has to ask the
 * server. A test names the server, queues its reply, runs the flow and then pumps the message loop
 * until the state leaves LS_LoginSent; without pumping the answer would not be handled. The
 * results are read from the manager's state, the settings and the requests the server recorded.
 */
#include "net/login_mgr.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "core/settings.h"
#include "net/reg_endpoint.h"
#include "net/url_downloader.h"
#include "platform/dns/dns.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/service/pump.h"
#include "tests/service/registration_server.h"
#include "tests/service/test_service.h"

namespace {

using vektest::LoginReply;
using vektest::PumpUntil;

// Maps the registration server's name to the test service's address.
class RegistrationNameResolver : public plat::DnsResolver {
public:
  bool QueryA(const std::string& name, std::vector<plat::DnsRecord>& records) override {
    records.clear();
    if (name != "register.vek.test") return false;
    records.push_back(plat::DnsRecord{name, DNS_TYPE_A, plat::DnsSection::Answer, {127, 0, 0, 1}});
    return true;
  }
};

class Ended : public HTTPRequestListener {
public:
  void OnData(const BYTE*, ULONG) override {}
  void OnStarted(LONG) override {}
  // The status is dropped, so this flag says only that the transfer ended; whether it arrived is
  // read from the server's request count.
  void OnComplete(LONG, HRESULT) override { done = true; }
  void OnProgress(ULONG, ULONG, ULONG, const wchar_t*) override {}
  bool done = false;
};

class LoginMgrE2E : public ::testing::Test {
protected:
  void SetUp() override {
    CVekSettings::DestroyInstance();
    CVekSettings::GetInstance()->Reset();
    CVekSettings::GetInstance()->SetText(VS_REmail, L"a@b.example");
    CVekSettings::GetInstance()->SetText(VS_RPassword, L"s3cret");
  }
  void TearDown() override {
    // The manager goes before the settings singleton, so its destructor still runs with the
    // settings it was used with. Left to the fixture's own destruction, it would outlive them.
    mgr.reset();
    CVekSettings::DestroyInstance();
  }

  plat::MessageLoop loop;
  vektest::TestService service;
  vektest::RegistrationServer registration{service};
  boost::shared_ptr<CLoginMgr> mgr{new CLoginMgr()};
};

TEST_F(LoginMgrE2E, StoredCredentialsLogInOverLoopback) {
  ASSERT_TRUE(SetRegistrationServer(plat::Utf8ToWide(registration.ServerUrl())));
  registration.QueueReply(LoginReply({{"Success", "1"}, {"UID", "123456789012"}}));
  mgr->RunLoginFlow(nullptr);
  ASSERT_EQ(mgr->GetLoginState(), LS_LoginSent);
  ASSERT_TRUE(PumpUntil(loop, [&] { return mgr->GetLoginState() != LS_LoginSent; }));
  EXPECT_EQ(mgr->GetLoginState(), LS_LoggedIn);
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_RUID), 123456789012LL);
  const auto requests = registration.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Each byte of a value is percent-encoded, letters included: "a" is 0x61 and becomes %61, "@"
  // becomes %40.
  EXPECT_EQ(requests[0].query, "action=login&email=%61%40%62%2e%65%78%61%6d%70%6c%65&pass=%73%33%63%72%65%74");
  EXPECT_EQ(requests[0].Field("email"), "a@b.example");
  EXPECT_EQ(requests[0].Field("pass"), "s3cret");
}

TEST_F(LoginMgrE2E, APlainHttpNameThatWouldReachTheServiceIsRefused) {
  RegistrationNameResolver resolver;
  plat::ScopedDnsResolver scopedResolver(resolver);
  const std::string server = "http://register.vek.test:" + std::to_string(service.Port());

  // The name does lead to the service: a transfer to the address it resolves to gets there.
  std::vector<plat::DnsRecord> records;
  ASSERT_TRUE(plat::CurrentDnsResolver().QueryA("register.vek.test", records));
  // Declared outside the block so that it outlives the downloader that holds its address.
  Ended ended;
  {
    CUrlDownloader control(&ended);
    control.SetConnectAddress("127.0.0.1");
    ASSERT_EQ(control.Start((server + "/register?action=control").c_str(), nullptr, 0, nullptr), MK_S_ASYNCHRONOUS);
    ASSERT_TRUE(PumpUntil(loop, [&] { return ended.done; }));
  }
  // This one control request is the baseline: the counts after the refused flow must still be 1.
  ASSERT_EQ(registration.RequestCount(), 1u);

  ASSERT_TRUE(SetRegistrationServer(plat::Utf8ToWide(server)));
  mgr->RunLoginFlow(nullptr);
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedLogin);
  EXPECT_EQ(mgr->GetRequestId(), 0);
  EXPECT_NE(mgr->GetMessage().str().find(L"not a secure"), std::wstring::npos);
  EXPECT_EQ(registration.RequestCount(), 1u);
  EXPECT_EQ(service.Requests().size(), 1u);

  // The same service written as a loopback address is used.
  ASSERT_TRUE(SetRegistrationServer(plat::Utf8ToWide("http://127.0.0.1:" + std::to_string(service.Port()))));
  // Only the host's spelling differs from the refused attempt, so this login brings the count from
  // 1 to 2.
  registration.QueueReply(LoginReply({{"Success", "1"}, {"UID", "8"}}));
  mgr->RunLoginFlow(nullptr);
  ASSERT_EQ(mgr->GetLoginState(), LS_LoginSent);
  ASSERT_TRUE(PumpUntil(loop, [&] { return mgr->GetLoginState() != LS_LoginSent; }));
  EXPECT_EQ(mgr->GetLoginState(), LS_LoggedIn);
  EXPECT_EQ(registration.RequestCount(), 2u);
}

}  // namespace
