// City request series against the test service: a server that fails every request (the program's
// loader reports each failure, the layer re-requests, falls back to cached data once, then asks;
// Cancel leads to the airport) and one that never answers (the stall check fails it).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app_services.h"
#include "app/loading_state.h"
#include "city/city3d.h"
#include "controller/city_load.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/request_hooks.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/request_layer.h"
#include "net/universe.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/answerer.h"
#include "program/city_load_services.h"
#include "tests/controller/room_load_state.h"
#include "tests/net/res_man_test_util.h"
#include "tests/program/loader_controller.h"
#include "tests/service/pump.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

using namespace Vekra;

constexpr std::int32_t kFailingCityId = 31;

class CityRetryE2E : public ::testing::Test {
protected:
  void SetUp() override {
    service.RouteStatus("/failing/server", 500);
    service.RouteSilent("/silent/server");
    ASSERT_TRUE(vektest::StartRoomLoadState(dir.path() / "cache"));
    vektest::StartLoaderController();
  }
  void TearDown() override {
    if (CMainController::HasInstance()) CMainController::GetInstance()->CloseCityRequest();
    vektest::EndLoaderController();
    vektest::EndRoomLoadState();
  }
  // The city's server is the service's folder.
  void RequestFrom(const std::string& folder) {
    CUniverseCity city;
    city.CityId = kFailingCityId;
    city.URL = plat::Utf8ToWide(service.Url(folder)).c_str();
    city.PublicKey = restest::TestKeyText().c_str();
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
    GetLoadingState().SetType1CityId(kFailingCityId);
  }

  vektest::TempDir dir;
  plat::MessageLoop loop;
  vektest::TestService service;
};

TEST_F(CityRetryE2E, FailuresReRequestThenFallBackThenAskAndCancelGoesToTheAirport) {
  RequestFrom("/failing/");
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  answerer->QueueBoxAnswer(IDCANCEL);

  CInterfaceCommunicationLayer& layer = *g_interfaceCommunicationLayer;
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  GetLoadingState().SetType1CityId(kFailingCityId);
  const auto failed = [&] {
    return vektest::PumpUntil(loop, [&] {
      (void)app::ControllerFrameMove(0.0f);
      return events->FindEvent(CityConnectionError, nullptr, nullptr, VEK_LIST_BOTH);
    });
  };
  // The request each failure asks for next, then the question.
  const struct {
    bool re, cachedOnly;
    std::int32_t next;
  } rows[] = {
      {false, false, ReRequestCityLoad}, {true, false, ReRequestCityLoad},
      {true, false, ReRequestCityLoad},  {true, false, ReRequestCityLoad},
      {true, false, ReRequestCityUseCachedResourceCPSOnly}, {true, true, 0},
  };
  std::size_t served = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.next);
    CVekEventMgr::DestroyInstance();
    events = CVekEventMgr::GetInstance();
    ASSERT_TRUE(layer.DoRequestCity(row.re, row.cachedOnly));
    ASSERT_TRUE(failed());
    served = service.Requests().size();
    CVekEventMgr::DestroyInstance();
    events = CVekEventMgr::GetInstance();
    ASSERT_TRUE(layer.DoCityConnectionError(false));
    if (row.next != 0) {
      EXPECT_TRUE(events->FindEvent(row.next, nullptr, nullptr, VEK_LIST_BOTH));
    }
  }
  EXPECT_EQ(served, 5u);  // the cached-only request asks no server
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  const std::wstring text = answerer->Boxes()[0].box.text.str();
  EXPECT_EQ(text.find(L"Your city connection failed.\r\nIf you press cancel you will return to the Airport\r\n"), 0u);
  EXPECT_NE(text.find(L"(GenericReceivedDataError 0x800c"), std::wstring::npos) << text;  // the loader's error
  EXPECT_EQ(layer.CityRetries(), 0);
  EXPECT_TRUE(LoadFailed);
  EXPECT_EQ(CHLEventsMgr::GetInstance()->QueuedCountOf(HLE_RequestCity), 1u);  // the airport
}

// A server that takes the request and never answers: the summary timer finds the counters still
// and declares the failure.
TEST_F(CityRetryE2E, AStalledRequestIsDeclaredFailedByItsTimer) {
  RequestFrom("/silent/");
  CInterfaceCommunicationLayer& layer = *g_interfaceCommunicationLayer;
  CVekEventMgr::DestroyInstance();
  ASSERT_TRUE(layer.DoRequestCity(false, false));
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] {
    (void)app::ControllerFrameMove(0.0f);
    return !service.Requests().empty();
  }));
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  EXPECT_TRUE(events->FindEvent(TimerCityRequestResourceSummary, nullptr, nullptr, VEK_LIST_BOTH));
  events->RemoveEvents(TimerCityRequestResourceSummary);
  ASSERT_TRUE(layer.DoCityRequestTimer());
  EXPECT_TRUE(events->FindEvent(CityConnectionError, nullptr, nullptr, VEK_LIST_BOTH));
}

}  // namespace
