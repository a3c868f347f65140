// Room addresses against the loopback test service: the program's controller downloads the room
// address, the city reads the reply, and the communication layer takes the road the reply names.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "city/city3d.h"
#include "city/village.h"
#include "city/xml_name_tables.h"
#include "controller/city_load.h"
#include "controller/command_urls.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/place_categories.h"
#include "controller/request_hooks.h"
#include "controller/room_loads.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/request_layer.h"
#include "net/universe.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/answerer.h"
#include "program/city_load_services.h"
#include "tests/program/loader_controller.h"
#include "tests/service/pump.h"
#include "tests/service/test_service.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/room_load_state.h"
#include "tests/support/test_support.h"
#include "tests/controller/room_load_test_host.h"

namespace {

using namespace Vekra;

// Takes room addresses from typed text to the event that settles them, with a live controller and
// city talking to a loopback service. LoadAddress walks the communication layer through its steps
// by calling each handler directly, then pumps until the city posts its outcome; the tests call
// the handler for that outcome and look at what it queued. The event queue, village, loading state
// and controller are shared by the whole process, so the fixture resets what it uses on both sides
// of a case, and the queue is emptied between steps so that each check sees only its own step's
// events.
class RoomAddressE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(vektest::StartRoomLoadState(dir.path() / "cache"));
    CVillage::GetInstance()->Clear();
    vektest::TestControllerHost().currentCityId = [] { return vektest::kRoomTestCityId; };
    vektest::TestRoomLoadHost().postPreviousCityStats = [] {};

    service.RouteFixed("/rooms/hall.vkx",
                       R"(<?xml version="1.0"?><Village TemplateCityId="78" DisplayName="Hall" IsAdult="0"/>)",
                       "text/xml");
    service.RouteFixed("/rooms/restart.vkx", R"(<?xml version="1.0"?><URLCommand URL="VekCity:5/RefreshCity:0"/>)",
                       "text/xml");
    service.RouteFixed("/rooms/page.html", "<html><body>a page, not a room</body></html>", "text/html");

    // The name tables and the document reader are in place before the city is made and before any
    // reply can arrive to be parsed.
    RegisterCityXmlNameTables();
    CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
    vektest::StartLoaderController();
    InstallCommunicationLayerServices();
    city = std::make_unique<C3DCity>(1);
  }
  void TearDown() override {
    // Waiting for the reader comes first, so that no read is still going on when the city and
    // controller it works with are taken down. EXPECT, unlike ASSERT, lets the rest of the cleanup
    // run after a timeout.
    EXPECT_TRUE(WaitForRoomReader(10000));
    // TearDown also runs when SetUp stopped at its ASSERT, so there may be no controller yet to
    // close a request on.
    if (CMainController::HasInstance()) CMainController::GetInstance()->CloseVillageRequest();
    city.reset();
    vektest::EndLoaderController();
    CVekXMLParser::SetDocumentReader(nullptr);
    CVillage::GetInstance()->Clear();
    ResetPlaceCategoryState();
    vektest::EndRoomLoadState();
  }

  static CInterfaceCommunicationLayer& Layer() { return *g_interfaceCommunicationLayer; }
  static bool Queued(std::int32_t code) {
    return CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, VEK_LIST_BOTH);
  }
  std::wstring Address(const std::string& path) const {
    return plat::Utf8ToWide("127.0.0.1:" + std::to_string(service.Port()) + path);
  }
  // The user's address as typed: sorted by the layer, downloaded by the controller, read by the
  // city; ends with the event the city posts (VillageLoaded or VillageConnectionError).
  std::int32_t LoadAddress(const std::string& path) {
    GetLoadingState().SetType3Url(Address(path).c_str());
    // Dropping the event manager discards its queue; the next GetInstance starts an empty one, so
    // the RequestVillageURL found below can only come from DoRequestLoad.
    CVekEventMgr::DestroyInstance();
    EXPECT_TRUE(Layer().DoRequestLoad());
    EXPECT_TRUE(Queued(RequestVillageURL)) << path;
    EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kVillageUrl);
    CVekEventMgr::DestroyInstance();
    EXPECT_TRUE(Layer().DoRequestVillageURL());
    EXPECT_TRUE(Queued(TimerVillageRequestResponce));
    std::int32_t told = 0;
    const bool ended = vektest::PumpUntil(loop, [&] {
      (void)app::ControllerFrameMove(0.0f);
      // Either outcome ends the wait, so a failed load returns at once instead of running into the
      // time limit. If neither came, `told` stays 0 and the caller's comparison fails.
      for (std::int32_t code : {VillageLoaded, VillageConnectionError})
        if (Queued(code)) told = code;
      return told != 0;
    });
    EXPECT_TRUE(ended) << path;
    CVekEventMgr::DestroyInstance();
    return told;
  }

  vektest::TempDir dir;
  plat::MessageLoop loop;
  vektest::TestService service;
  // Held by pointer because it can only be built once SetUp has prepared the parser, and must go
  // before the loader controller ends.
  std::unique_ptr<C3DCity> city;
};

// A room without a refresh address of its own still names its template city, which is requested.
TEST_F(RoomAddressE2E, ARoomAddressLeadsToItsTemplateCity) {
  ASSERT_EQ(LoadAddress("/rooms/hall.vkx"), VillageLoaded);
  ASSERT_TRUE(Layer().DoVillageLoaded());
  EXPECT_TRUE(Queued(PreRequestVillageTemplateCityLoad));
  CVekEventMgr::DestroyInstance();
  // This step moves the reply's TemplateCityId, 78, into the global and turns the loading state
  // from a village URL into a room id.
  ASSERT_TRUE(Layer().DoPreRequestVillageTemplateCity());
  EXPECT_EQ(TemplateCityId, 78);
  EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kRoomId);
  EXPECT_TRUE(Queued(RequestVillageTemplateCityLoad));
  EXPECT_EQ(CMainController::GetInstance()->GetVillage().m_displayName, CString(L"Hall"));
  // The last request is still the room document: the template city has been queued, not yet
  // fetched.
  EXPECT_EQ(service.Requests().back().path, "/rooms/hall.vkx");
}

// A URL-command document runs its command (the shown city restarts in place); a web page goes to
// the web view; a missing room tells the user with the error's name.
TEST_F(RoomAddressE2E, ACommandAPageAndAMissingRoomTakeTheirRoads) {
  InCity = true;
  ASSERT_EQ(LoadAddress("/rooms/restart.vkx"), VillageLoaded);
  ASSERT_TRUE(Layer().DoVillageLoaded());
  EXPECT_TRUE(Queued(CityRestart));
  EXPECT_FALSE(Queued(PreRequestVillageTemplateCityLoad));
  InCity = false;

  CHLEventsMgr* events = CHLEventsMgr::GetInstance();
  // These events have a queue of their own, which LoadAddress does not empty, so it is cleared
  // here for the counts below to be exact.
  events->ClearQueue();
  // A web page is a completed download, hence VillageLoaded and not an error; only DoVillageLoaded
  // tells it from a room.
  ASSERT_EQ(LoadAddress("/rooms/page.html"), VillageLoaded);
  ASSERT_TRUE(Layer().DoVillageLoaded());
  EXPECT_FALSE(Queued(PreRequestVillageTemplateCityLoad));
  EXPECT_EQ(events->QueuedCountOf(HLE_Int_RedrawOnFinishLoadingVillageURLHTML), 1u);
  EXPECT_EQ(events->QueuedCountOf(HLE_ChangeView), 1u);  // the page in the web view
  events->ClearQueue();

  // Takes the error box in place of a user and keeps its text for the checks.
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  ASSERT_EQ(LoadAddress("/rooms/missing.vkx"), VillageConnectionError);
  ASSERT_TRUE(Layer().DoVillageConnectionError());
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  const std::wstring text = answerer->Boxes()[0].box.text.str();
  // Position 0 means the message opens with these words; the error code is matched only by its
  // leading digits.
  EXPECT_EQ(text.find(L"Room not found."), 0u) << text;
  EXPECT_NE(text.find(L"(GenericReceivedDataError 0x800c"), std::wstring::npos) << text;
  EXPECT_TRUE(LoadFailed);
  events->ClearQueue();
}

}  // namespace
