// The communication layer's universe request against the loopback test service: the request
// reaches the service and the bytes that come back keep the stall check watching; an unreachable service leaves the counters still, and the stall check declares the
// request failed.
#include <filesystem>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/controller/comm_layer_test_host.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/request_hooks.h"
#include "core/settings.h"
#include "events/vek_event_mgr.h"
#include "net/login_mgr.h"
#include "net/reg_endpoint.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/service/pump.h"
#include "tests/service/registration_server.h"
#include "tests/service/resource_server.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

using namespace Vekra;

// Drives the process-wide communication layer and main controller against a loopback resource
// server. No test here delivers events: they call the layer's handlers directly and then look at
// what is queued. Since the layer, the controller, the event manager and the settings outlive a
// fixture, SetUp and TearDown both reset what they can.
class CommUniverseE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ResetCommLayerProcessState();
    CVekEventMgr::DestroyInstance();
    InstallRequestLayerHooks();
    setup->privateKey = vektest::FixturePath("keys/test_private.pem");
    vektest::AddResourceServer(service, "/UniverseFES/server", setup);
    SetUniverseHost(L"127.0.0.1");
    CVekSettings* settings = CVekSettings::GetInstance();
    settings->SetValue(VS_LanguageLCID, 1033);
    settings->SetText(VS_CachePath, plat::Utf8ToWide((dir.path() / "cache").string()).c_str());
    std::filesystem::create_directories(dir.path() / "cache");  // as the start-up work leaves it
    // The shift gives 4194304 KB, which is 4 GB of memory; the next line gives a texture cache of
    // 600 MB. Fixed values keep the tests independent of the machine they run on.
    vektest::TestCommLayerHost().totalPhysicalKB = [] { return std::uint64_t{1} << 22; };
    vektest::TestCommLayerHost().textureCacheBytes = [] { return std::uint64_t{600} << 20; };
    vektest::TestCommLayerHost().setTextureCacheBounds = [](std::uint64_t, std::uint64_t) {};
    PageRenderersToBeStarted = false;
  }
  // The order matters in the registry part: SetUniverseHost writes the service's port again along
  // with the host, so the port can be blanked only after it.
  void TearDown() override {
    SetUniverseHost(L"");
    plat::RegKey key;
    if (key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath) == ERROR_SUCCESS) (void)key.SetString(L"UniversePort", L"");
    SetRequestLayerHooks({});
    CVekEventMgr::DestroyInstance();
    CMainController::DestroyInstance();
    ResetCommLayerProcessState();
  }
  // Writes the service's port with whatever host is given. The assertions leave only this helper
  // when they fail, not the caller. A test that wants another host calls this before it sends the
  // request.
  void SetUniverseHost(const wchar_t* host) {
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::Hive::LocalMachine, CVekSettings::kKeyPath), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"UniverseHost", host), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"UniversePort", std::to_wstring(service.Port())), ERROR_SUCCESS);
  }
  // Only looks an event up, in both of the manager's lists, and delivers nothing.
  static bool Queued(std::int32_t code) {
    return CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, VEK_LIST_BOTH);
  }

  vektest::TempDir dir;
  plat::MessageLoop loop;
  vektest::TestService service;
  std::shared_ptr<vektest::ResourceServerSetup> setup = std::make_shared<vektest::ResourceServerSetup>();
};

TEST_F(CommUniverseE2E, RequestReachesTheServiceAndTheSummaryComesBack) {
  CInterfaceCommunicationLayer& layer = *g_interfaceCommunicationLayer;
  ASSERT_TRUE(layer.DoRequestUniverse(false, false));
  EXPECT_TRUE(layer.UniverseRequestActive());
  EXPECT_TRUE(Queued(TimerUniverseRequestResourceSummary));
  CMainController* controller = CMainController::GetInstance();
  ASSERT_NE(controller->UniverseHandle(), 0);
  CRequestRecord* record = FindRequestRecord(controller->UniverseHandle());
  ASSERT_NE(record, nullptr);
  // Both conditions are needed: a record is also done when its connection failed, as the next test
  // shows, so IsDone alone would not prove that the service was reached.
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return setup->RequestCount() > 0 && record->IsDone(); }));
  {
    // The service adds to the list while it handles requests, so the list is read under its mutex.
    std::lock_guard<std::mutex> guard(setup->mutex);
    EXPECT_EQ(setup->requests.back()->language, 1033);
  }
  // Bytes arrived: the stall check watches on instead of declaring a failure.
  EXPECT_GT(DownloadProgress(), 0);
  // Removes the timer event that the request itself queued. If one is found below, the stall check
  // must have posted it.
  CVekEventMgr::GetInstance()->RemoveEvents(TimerUniverseRequestResourceSummary);
  // Called directly, so the test need not wait for the timer to run out.
  EXPECT_TRUE(layer.DoUniverseRequestTimer());
  EXPECT_FALSE(Queued(UniverseConnectionError));
  // Either outcome is right: the summary is already announced, or the check has queued itself to
  // look again.
  EXPECT_TRUE(Queued(UniverseReplyResourceSummary) ||
              CVekEventMgr::GetInstance()->FindEvent(TimerUniverseRequestResourceSummary, nullptr, nullptr, VEK_LIST_PENDING));
}

TEST_F(CommUniverseE2E, UnreachableServiceIsDeclaredFailedByTheStallCheck) {
  // The .invalid domain is reserved and never resolves, so the request fails without a byte
  // arriving.
  SetUniverseHost(L"nosuchhost.invalid");
  CInterfaceCommunicationLayer& layer = *g_interfaceCommunicationLayer;
  ASSERT_TRUE(layer.DoRequestUniverse(false, false));
  CRequestRecord* record = FindRequestRecord(CMainController::GetInstance()->UniverseHandle());
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return record->IsDone(); }));
  EXPECT_FALSE(Queued(UniverseReplyResourceSummary));
  // With the counters unmoved, the same check that watched on in the test above now posts the
  // connection error.
  EXPECT_TRUE(layer.DoUniverseRequestTimer());
  EXPECT_TRUE(Queued(UniverseConnectionError));
  // The error series: re-requests, then cached only, then the connection question at start.
  CVekEventMgr::DestroyInstance();
  EXPECT_TRUE(layer.DoUniverseConnectionError());
  EXPECT_TRUE(Queued(ReRequestUniverse));
}

// A manual proxy from the settings reaches the program's network users: the universe request of
// the resource manager and the user login both pass through the recording proxy.
TEST_F(CommUniverseE2E, AManualProxyCarriesTheResourceAndLoginRequests) {
  // A second service stands in as the proxy and keeps its own records, apart from the service that
  // answers the universe and login requests.
  vektest::TestService proxy;
  proxy.SetProxyMode(true);
  vektest::RegistrationServer registration{service};
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_UseProxy, 1);
  // Turned off so that the address and port below decide, which makes the choice a manual one.
  settings->SetValue(VS_UseProxyConfigFileUrl, 0);
  const int parts[4] = {127, 0, 0, 1};
  for (int i = 0; i < 4; ++i) settings->SetValue(VS_ProxyAddress1 + i, static_cast<float>(parts[i]));
  settings->SetValue(VS_ProxyPort, static_cast<float>(proxy.Port()));
  const CProxyChoice choice = ReadProxyChoice(false);
  ASSERT_EQ(choice.kind, CProxyChoice::Manual);
  // As in the program, the controller's request layer exists when the choice is applied.
  ASSERT_NE(CMainController::GetInstance(), nullptr);
  ApplyProxyToNetworkUsers(choice);
  vektest::TestCommLayerHost().startPageRenderers = [] { return true; };
  // Searches within the target because a proxy is sent the full URL of a plain HTTP request, not
  // just its path.
  const auto proxied = [&proxy](const std::string& path) {
    for (const vektest::ProxyRecord& record : proxy.ProxyRecords())
      if (record.target.find(path) != std::string::npos) return true;
    return false;
  };

  CInterfaceCommunicationLayer& layer = *g_interfaceCommunicationLayer;
  ASSERT_TRUE(layer.DoRequestUniverse(false, false));
  CRequestRecord* record = FindRequestRecord(CMainController::GetInstance()->UniverseHandle());
  ASSERT_NE(record, nullptr);
  // The resource server must have been reached as well: the proxy has to pass the request on, not
  // just record it.
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return setup->RequestCount() > 0 && record->IsDone(); }));
  EXPECT_TRUE(proxied("/UniverseFES/server"));

  ASSERT_TRUE(SetRegistrationServer(plat::Utf8ToWide(registration.ServerUrl())));
  settings->SetText(VS_REmail, L"a@b.example");
  settings->SetText(VS_RPassword, L"s3cret");
  // The reply has to be queued before the flow starts, so that it is there when the login request
  // arrives.
  registration.QueueReply(vektest::LoginReply({{"Success", "1"}, {"UID", "42"}}));
  CLoginMgr* login = CLoginMgr::GetInstance();
  login->RunLoginFlow(nullptr);
  // Waits only for the login to leave the sent state; the next check tells success from failure.
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return login->GetLoginState() != LS_LoginSent; }));
  EXPECT_EQ(login->GetLoginState(), LS_LoggedIn);
  EXPECT_TRUE(proxied("/register"));

  // The proxy is a local of this test and is gone before TearDown, which does not touch these
  // settings. Left in place, they would send later requests to a closed port.
  ApplyProxyToNetworkUsers(CProxyChoice{});
  settings->SetValue(VS_UseProxy, 0);
  settings->ClearText(VS_REmail);
  settings->ClearText(VS_RPassword);
  (void)SetRegistrationServer(L"");
  vektest::TestCommLayerHost().startPageRenderers = nullptr;
}

}  // namespace
