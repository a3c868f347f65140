/*
 * Sends the controller's universe request over HTTP to a service on this machine and checks both
 * ends of the exchange. The address comes from the registry, which SetUp points at the service's
 * port. RequestUniverse starts the request, its handle finds the record, and the message loop is
 * pumped until the record is done. Only then are the request seen by the server, the kept server
 * time or the final status compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controller/controller_messages.h"
#include "controller/main_controller.h"
#include "controller/request_hooks.h"
#include "core/settings.h"
#include "events/vek_event_mgr.h"
#include "net/request_layer.h"
#include "net/res_man.h"
#include "net/resource_types.h"
#include "net/server_key.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/service/pump.h"
#include "tests/service/resource_server.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

class UniverseRequestE2E : public ::testing::Test {
protected:
  void SetUp() override {
    InstallRequestLayerHooks();
    setup->privateKey = vektest::FixturePath("keys/test_private.pem");
    // The setup is shared with the server, which adds each request it receives to it for the tests
    // to read.
    vektest::AddResourceServer(service, "/UniverseFES/server", setup);
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::Hive::LocalMachine, CVekSettings::kKeyPath), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"UniverseHost", L"127.0.0.1"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"UniversePort", std::to_wstring(service.Port())), ERROR_SUCCESS);
  }
  // The registry and the settings outlast the fixture, so the host, the port of a service about to
  // end and the private session value are all overwritten.
  void TearDown() override {
    plat::RegKey key;
    if (key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath) == ERROR_SUCCESS) {
      (void)key.SetString(L"UniverseHost", L"");
      (void)key.SetString(L"UniversePort", L"");
    }
    SetRequestLayerHooks({});
    Vekra::CVekEventMgr::DestroyInstance();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  }

  // Members are destroyed in reverse order: the controller goes first, the service and the message
  // loop after it.
  plat::MessageLoop loop;
  vektest::TestService service;
  std::shared_ptr<vektest::ResourceServerSetup> setup = std::make_shared<vektest::ResourceServerSetup>();
  CMainController controller;
};

TEST_F(UniverseRequestE2E, RequestCarriesTheUniverseCodesAndThePrivateValue) {
  EXPECT_EQ(CMainController::UniverseServerAddress(),
            L"http://127.0.0.1:" + std::to_wstring(service.Port()) + L"/UniverseFES/server");
  // The universe code, then the codes of the sets the universe delivers (their order is pinned
  // by the controller's unit test).
  std::vector<LONG> expected;
  for (const ResRequestItem& item : UniverseRequestItems()) expected.push_back(item.type);
  // Has to come before front(), which needs a list that is not empty.
  ASSERT_GT(expected.size(), 20u);
  EXPECT_EQ(expected.front(), 6);

  for (float privateSession : {0.0f, 1.0f}) {
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, privateSession);
    // Requests pile up over both rounds, so the second round must wait for a count above this one
    // and not merely above zero.
    const std::size_t before = setup->RequestCount();
    EXPECT_TRUE(controller.RequestUniverse(1033, 30, false));
    ASSERT_NE(controller.UniverseHandle(), 0);
    CRequestRecord* record = FindRequestRecord(controller.UniverseHandle());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Kind(), RK_Universe);
    // Waits for both ends: the server must have noted the request and the browser must have
    // finished with the answer.
    ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return setup->RequestCount() > before && record->IsDone(); }));
    // The list of requests is shared with the server, so its mutex is held while the last entry is
    // read, until the round ends.
    std::lock_guard<std::mutex> guard(setup->mutex);
    const RequestedResourceCPS& request = *setup->requests.back();
    ASSERT_TRUE(request.types.has_value());
    EXPECT_EQ(*request.types, expected);
    EXPECT_EQ(request.language, 1033);
    // A private session sends 0, an ordinary one -1.
    EXPECT_EQ(request.identify, privateSession == 1.0f ? 0 : -1);
  }
}

// The universe request travels without a key, yet its summary must carry the server key's
// signature: one that does not cannot set the server time the browser keeps.
TEST_F(UniverseRequestE2E, OnlyASignedSummarySetsTheServerTime) {
  std::string keyText = vektest::ReadFile(vektest::FixturePath("keys/test_public_spki.hex"));
  // Cuts the line end off the key text. Were there nothing but line ends, find_last_not_of would
  // give npos, and npos + 1 is 0, so the whole text would go.
  keyText.erase(keyText.find_last_not_of("\r\n") + 1);
  ASSERT_TRUE(SetServerPublicKey(plat::Utf8ToWide(keyText)));
  // A second service, because the fixture's own already answers this path with the resource
  // server. The port in the registry is moved to it below.
  vektest::TestService answering;
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(L"UniversePort", std::to_wstring(answering.Port())), ERROR_SUCCESS);
  ResourceReplyCPS summary;
  summary.replyFlags = ResourceReplyCPS::kReplyValid;
  summary.checkpointTime = 4'102'444'800'000LL;  // the year 2100
  // The accepted case has to be last: once the time from 2100 is kept, the check that the earlier
  // time differs from the summary's would fail in any later round.
  const struct {
    vektest::EnvelopeSecurity security;
    bool taken;
  } cases[] = {{vektest::EnvelopeSecurity::RawOnly, false},
               {vektest::EnvelopeSecurity::Unsigned, false},
               {vektest::EnvelopeSecurity::WronglySigned, false},
               {vektest::EnvelopeSecurity::SignedAndEncrypted, true}};
  for (const auto& c : cases) {
    answering.RouteFixed("/UniverseFES/server", vektest::ResourceEnvelope(summary, setup->privateKey, c.security),
                         "application/binary");
    const LONGLONG before = GetLastServerTime();
    ASSERT_NE(before, summary.checkpointTime);
    (void)controller.RequestUniverse(1033, 30, false);
    CRequestRecord* record = FindRequestRecord(controller.UniverseHandle());
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return record->IsDone(); }));
    // For a refused summary the time must be exactly the one read before the request; the security
    // value is printed to tell the cases apart.
    EXPECT_EQ(GetLastServerTime(), c.taken ? summary.checkpointTime : before) << static_cast<int>(c.security);
  }
  // The cache now holds a summary from 2100: later tests start afresh.
  GetRequestResMan()->ClearDefaultCacheSet();
  (void)SetServerPublicKey(L"");
}

// Names ending in .invalid are reserved and do not resolve, so the request fails without reaching
// a server. It must still become done, or the pump would run into its limit, and must end with a
// status other than 0.
TEST_F(UniverseRequestE2E, UnreachableServiceEndsTheRequestWithAFailure) {
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(L"UniverseHost", L"nosuchhost.invalid"), ERROR_SUCCESS);
  (void)controller.RequestUniverse(1033, 30, false);
  CRequestRecord* record = FindRequestRecord(controller.UniverseHandle());
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return record->IsDone(); }));
  EXPECT_NE(record->GetStatus(), 0);
}

}  // namespace
