// Switching views: the requests post ChangeView and ChangeMapZoom, the apply handlers change the
// view and the map's district, the web-view chain picks a target and opens the address.
#include "app/view_switching.h"
#include "tests/app/app_controller_test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/app_form.h"
#include "app/app_resources.h"
#include "app/app_services.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "app/vek_menu.h"
#include "app/view_input.h"
#include "core/group_user_status.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "events/stats_manager.h"
#include "platform/time/time.h"
#include "platform/ui/menu.h"

using namespace Vekra;

namespace {

// The listener is a plain function without a context, so it finds the running test's list through
// this pointer.
std::vector<std::unique_ptr<CHLEvent>>* g_switchEvents = nullptr;
// Keeps a copy, which stays valid whatever becomes of the sent event. Only the CHLEvent part is
// copied, so a test that wants a derived type builds one from it, as with CHLChangeViewEvent
// below.
void RecordSwitchEvent(CHLEvent* event) { g_switchEvents->push_back(std::make_unique<CHLEvent>(*event)); }

// What the controller and the dialogs were asked.
struct SwitchCalls {
  // setFocusQuad writes this as well, so a handler that sets a quad reads the same one back; 0 is
  // no quad.
  int focusQuad = 0;
  bool focusQuadHasPage = false;
  std::vector<int> focusQuadsSet;
  int movedTo = 0;
  CVector3 movedPosition;
  std::vector<int> openKinds;
  std::vector<CString> openUrls;
  // What openAddress replies. The tests use 0 for a page, 2 for a place whose address is in
  // openResult, and 3 for an address that puts a flag on the focus quad.
  int openAnswer = 0;
  CString openResult;
  int visited = 0;
  // Flags gathered with OR, so a flag added once stays visible.
  std::uint32_t quadFlags = 0;
  int toolbarRedraws = 0;
  bool loggedIn = true;
  int waitingForLogin = 0;
  std::vector<CString> villages;
  std::vector<CLOp> layerCalls;
};
SwitchCalls* g_switchCalls = nullptr;

// Request functions post events, which Posted collects; the apply handlers are called directly
// with an event. In place of the controller, the communication layer and the dialogs stand lambdas
// that note each call in SwitchCalls or give fixed answers, so a test can follow a request from
// the menu command to the address it opens.
class ViewSwitchTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    CHLEventsMgr::DestroyInstance();  // no event queued by an earlier suite
    g_switchEvents = &events;
    g_switchCalls = &calls;
    CurrentView = 0;
    vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
    // A city of 3 x 2 districts of 16 units.
    controller.cityBounds = [](float& minX, float& minZ, float& maxX, float& maxZ) {
      minX = 0;
      minZ = 0;
      maxX = 48;
      maxZ = 32;
      return true;
    };
    controller.userPosition = [](CVector3& position, CVector3& lookAt) {
      position = CVector3(1, 2, 3);
      lookAt = CVector3(4, 5, 6);
      return true;
    };
    // Quad 0 means that there is no station.
    controller.nearestSubwayQuadId = [](const CVector3&) { return 0; };
    controller.arrivalQuadId = [] { return 31; };
    AppCommunicationServices communication;
    communication.doHLGotoVillage = [](const CString& url, int) { g_switchCalls->villages.push_back(url); };
    communication.handle = [](CLOp op, int, int*) {
      g_switchCalls->layerCalls.push_back(op);
      return true;
    };
    SetAppCommunicationServices(std::move(communication));

    AppViewServices view;
    view.focusQuadId = [] { return g_switchCalls->focusQuad; };
    view.hasFocusQuadUrl = [] { return g_switchCalls->focusQuadHasPage; };
    view.setFocusQuad = [](int quad) {
      g_switchCalls->focusQuadsSet.push_back(quad);
      g_switchCalls->focusQuad = quad;
      return true;
    };
    view.quadCentre = [](int quad, float& x, float& z) {
      // Only quad 500 has a place on the map; another id fails as an unknown destination would.
      if (quad != 500) return false;
      x = 40;
      z = 20;
      return true;
    };
    view.moveUserTo = [](const CVector3& position, const CVector3&) {
      ++g_switchCalls->movedTo;
      g_switchCalls->movedPosition = position;
    };
    view.openAddress = [](int kind, const CString& url, bool, CString& result) {
      g_switchCalls->openKinds.push_back(kind);
      g_switchCalls->openUrls.push_back(url);
      result = g_switchCalls->openResult;
      return g_switchCalls->openAnswer;
    };
    view.focusQuadVisited = [] { ++g_switchCalls->visited; };
    view.addFocusQuadFlags = [](std::uint32_t flags) { g_switchCalls->quadFlags |= flags; };
    view.redrawToolbars = [](bool, bool) { ++g_switchCalls->toolbarRedraws; };
    view.loggedIn = [] { return g_switchCalls->loggedIn; };
    view.executeAfterLogin = [](const CHLEvent&) { ++g_switchCalls->waitingForLogin; };
    SetAppViewServices(std::move(view));
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0.0f);
    // Registered on the new instance made after the destroy above, and it hears every event, so
    // the tests see the complete order of what was sent.
    CHLEventsMgr::GetInstance()->AddListenerForAll(&RecordSwitchEvent, false);
  }
  void TearDown() override {
    vektest::TestAppControllerHost().Reset();
    SetAppCommunicationServices({});
    SetAppViewServices({});
    // The listener reads g_switchEvents, so the manager that holds it goes before the pointers are
    // cleared.
    CHLEventsMgr::DestroyInstance();
    CHLRequestResult::DestroyInstance();
    ResetShellState();
    g_switchEvents = nullptr;
    g_switchCalls = nullptr;
  }
  // Delivers what is due now, which fills the list through the listener, then hands the list over
  // and leaves it empty. Each call therefore gives only what came since the last one; events with
  // a later due time stay queued.
  std::vector<std::unique_ptr<CHLEvent>> Posted() {
    CHLEventsMgr::GetInstance()->ProcessDueEvents(HLE_FILTER_NORMAL, true);
    return std::move(events);
  }
  static int Int(const CHLEvent& event, const wchar_t* name) {
    // Starts from -1, so a parameter that was not read can't pass for a 0.
    std::int32_t value = -1;
    (void)event.GetParamInt(name, &value);
    return value;
  }
  static std::vector<int> Ids(const std::vector<std::unique_ptr<CHLEvent>>& list) {
    std::vector<int> ids;
    for (const auto& event : list) ids.push_back(event->GetId());
    return ids;
  }
  // Applies a ChangeView to the web view and answers the target of the GoToWebBrowser it hands on.
  int WebTargetOf(std::unique_ptr<CHLChangeViewEvent> change) {
    DoProcessHLEvent_ChangeView(change.get());
    // Looks at the list without calling Posted, so it relies on GoToWebBrowser being sent during
    // the handler. The first match counts, and -1 means that none was sent.
    for (const auto& event : events)
      if (event->GetId() == GoToWebBrowser) return Int(*event, L"EnumGoToWebBrowser");
    return -1;
  }

  std::vector<std::unique_ptr<CHLEvent>> events;
  SwitchCalls calls;
};

// A map request is two events, the view first and the zoom after it. The position and look-at
// point are those of the controller, (1, 2, 3) and (4, 5, 6), not of the UserPosition global.
TEST_F(ViewSwitchTest, TheMapRequestsCarryThePositionAndTheSubwayMapIsNotAskedForTwice) {
  DoHLSwitchToMapCity();
  auto posted = Posted();
  ASSERT_EQ(Ids(posted), (std::vector<int>{HLE_ChangeView, HLE_ChangeMapZoom}));
  CHLChangeViewEvent view(*posted[0]);
  CVector3 position, lookAt;
  ASSERT_TRUE(view.GetPos(&position));
  ASSERT_TRUE(view.GetLookAt(&lookAt));
  EXPECT_EQ(position.z, 3.0f);
  EXPECT_EQ(lookAt.x, 4.0f);
  // The event numbers the views differently from CurrentView: here 1 is the map and 2 the web
  // view, while CurrentView uses 1 for the web view and 2 for the map.
  EXPECT_EQ(Int(*posted[0], L"View"), 1);
  EXPECT_EQ(Int(*posted[1], L"Zoom"), 0);

  // The command still answers true, as it was handled, but posts nothing while the map is already
  // up.
  SubwayMapShown = true;
  EXPECT_TRUE(DoViewMenuCommand(kCmdSubwayMap));
  EXPECT_TRUE(Posted().empty());
  SubwayMapShown = false;
  EXPECT_TRUE(DoViewMenuCommand(kCmdSubwayMap));
  posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(Int(*posted[1], L"Zoom"), 1);
  EXPECT_EQ(MenuOptionCode, 11);

  // On the loading screen the view requests are dropped; the web view is not checked.
  CurrentView = 3;
  DoHLSwitchToMapView();
  DoHLSwitchToMapCity();
  DoHLSwitchToVekWorld();
  EXPECT_TRUE(Posted().empty());
  DoHLSwitchToWebView(5);
  EXPECT_EQ(Posted().size(), 1u);
}

// First the request, which turns the destination's position into a district, 40 / 16 = 2 and 20 /
// 16 = 1. Then the handler alone, with a column that the city of 3 doesn't have.
TEST_F(ViewSwitchTest, ADestinationDistrictBeyondTheLastColumnShowsTheLastDistrict) {
  UserPosition = CVector3(20, 0, 4);  // district (1, 0)
  DestinationQuadId = 500;            // its centre (40, 20): district (2, 1)
  DoHLSwitchToDestinationDistrict();
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  std::uint16_t x = 0, z = 0;
  ASSERT_TRUE(GetHLEventU16(posted[1].get(), L"DistrictX", &x));
  // DistrictY carries the row along the world's z axis.
  ASSERT_TRUE(GetHLEventU16(posted[1].get(), L"DistrictY", &z));
  EXPECT_EQ(x, 2);
  EXPECT_EQ(z, 1);

  CHLChangeZoomEvent zoom;
  zoom.SetZoom(2);
  zoom.SetDistrictType(1);
  // Column 9 is brought back to the last one, 2. The map keeps it as a distance from the user's
  // own column: 2 - 1 = 1.
  zoom.SetDistrict(9, 0);
  DoProcessHLEvent_ChangeMapZoom(&zoom);
  EXPECT_TRUE(DistrictMapShown);
  EXPECT_TRUE(DistrictBaseStale);
  EXPECT_TRUE(ViewChangePending);
  EXPECT_EQ(MapDistrictOffsetX, 1);  // column 2 of 3, the user in column 1
  EXPECT_EQ(MapDistrictOffsetZ, 0);
  // The arrows follow the column shown: nothing lies beyond the last one, but there are columns to
  // its left.
  EXPECT_FALSE(MapArrowRight);
  EXPECT_TRUE(MapArrowLeft);
  EXPECT_EQ(StatsMapZoomCode, 5);
  EXPECT_EQ(StatsMapFromKey, 1);
  EXPECT_EQ(StatsMapToKey, 2);

  // The subway zoom asks the map and the route service; the whole city clears the district.
  zoom.SetZoom(1);
  DoProcessHLEvent_ChangeMapZoom(&zoom);
  EXPECT_TRUE(SubwayMapRequested);
  EXPECT_TRUE(RouteClearRequest);
  EXPECT_FALSE(DistrictMapShown);
  EXPECT_EQ(MapDistrictOffsetX, 0);

  // No destination, or one the quad map lacks: nothing.
  DestinationQuadId = 0;
  DoHLSwitchToDestinationDistrict();
  // quadCentre fails for 7, so there is no district to ask for and not even the ChangeView is
  // posted.
  DestinationQuadId = 7;
  DoHLSwitchToDestinationDistrict();
  EXPECT_TRUE(Posted().empty());
}

TEST_F(ViewSwitchTest, TheWebViewTargetOfAChangeView) {
  struct Case {
    // Needed because 0 is a real target, straight ahead: an event without a target must not be
    // taken for one with target 0.
    bool withTarget;
    int target;
    int quad;
    const wchar_t* url;
    bool page;
    int expected;
  } cases[] = {
      {false, 0, 0, L"", false, 4},               // nothing: ready to load a city
      {false, 0, 0, L"https://a/", false, 11},    // an address
      {true, 5, 0, L"", false, 5},                // support
      {true, 5, 0, L"https://a/", false, 11},     // an address wins over a fixed page
      {true, 14, 0, L"https://a/", false, 14},    // forced stays forced
      {true, 0, 9, L"", true, 0},                 // straight ahead to a quad with a page
      {true, 0, 9, L"", false, 4},                // a quad without a page
      {true, 1, 9, L"https://qa/", false, 1},     // the image area
  };
  for (const Case& c : cases) {
    // WebTargetOf answers the first match, so the events of the row before have to go.
    events.clear();
    calls.focusQuadHasPage = c.page;
    // Cleared for each row, because the handler sets it only for targets 0 and 1, the quad's page
    // and its image area, and an earlier true would hide a failure.
    WebRequestPending = false;
    auto change = std::make_unique<CHLChangeViewEvent>();
    change->SetView(2);
    if (c.withTarget) change->SetWebViewTarget(c.target);
    if (c.quad != 0) change->SetQuadId(c.quad);
    change->SetWebViewUrl(c.url);
    EXPECT_EQ(WebTargetOf(std::move(change)), c.expected) << c.target << " " << c.url;
    EXPECT_EQ(WebRequestPending, c.expected == 0 || c.expected == 1) << c.target;
  }
  // The quad named in the event becomes the focus quad before its page is looked up, which is how
  // rows with quad 9 find or miss a page.
  EXPECT_EQ(calls.focusQuadsSet.back(), 9);
}

// The same event is applied twice and only its origin differs. A local one carries the position
// the user already has, so nobody is moved; one from the recorder has to put the user there before
// the view changes.
TEST_F(ViewSwitchTest, AReplayedChangeViewMovesTheUserFirstAndALocalOneDoesNot) {
  CurrentView = 2;
  CHLChangeViewEvent change;
  change.SetView(0);
  change.SetPos(CVector3(7, 0, 8));
  change.SetLookAt(CVector3(7, 0, 9));
  DoProcessHLEvent_ChangeView(&change);
  EXPECT_EQ(calls.movedTo, 0);
  EXPECT_EQ(CurrentView, 0);
  EXPECT_EQ(PreviousView, 2);
  change.SetOrigin(HLE_ORIGIN_RECORDER);
  CurrentView = 2;
  // Map state left over from before, which the change to the world view has to clear.
  MapDistrictOffsetX = 3;
  SubwayMapShown = true;
  DoProcessHLEvent_ChangeView(&change);
  EXPECT_EQ(calls.movedTo, 1);
  EXPECT_EQ(calls.movedPosition.z, 8.0f);
  EXPECT_EQ(CurrentView, 0);
  EXPECT_EQ(MapDistrictOffsetX, 0);
  EXPECT_FALSE(SubwayMapShown);
  // Every ChangeView cancels the tooltips of type 16.
  auto posted = Posted();
  // Checked first because the next line reads element 0.
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted[0]->GetId(), HLE_Int_CancelTooltip);
  EXPECT_EQ(Int(*posted[0], L"TooltipType"), 16);

  // The loading screen is left only by a load.
  CurrentView = 3;
  DoProcessHLEvent_ChangeView(&change);
  EXPECT_EQ(CurrentView, 3);
}

// The menu command stays silent when the quad has no page, whereas the event answers with status
// 27, the wall that is not clickable, and a delayed notice.
TEST_F(ViewSwitchTest, StraightAheadWithoutAPageDoesNothingAndTheEventShowsTheNoticeAfterTenMs) {
  plat::ManualClock clock;
  // In place before the event is posted, so its due time is counted on this clock.
  plat::ScopedClock scoped(clock);
  calls.focusQuad = 12;
  EXPECT_TRUE(DoViewMenuCommand(kCmdStraightAhead));
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(StatusLineState, 0);

  CHLEvent goTo(HLE_Int_GoToFocusQuad);
  DoHLGoToFocusQuad(&goTo);
  EXPECT_EQ(StatusLineState, 27);
  // At 9 ms the notice isn't due and stays queued; one more millisecond reaches the delay of 10
  // and the next Posted delivers it.
  clock.AdvanceMs(9);
  EXPECT_TRUE(Posted().empty());
  clock.AdvanceMs(1);
  EXPECT_EQ(Ids(Posted()), (std::vector<int>{HLE_Int_ShowNonWindowQuad}));

  // A question-and-answer link opens even without a page, as target 1.
  goTo.SetParamInt(L"UseQA", 1);
  goTo.SetParamString(L"QAHref", L"https://qa/1");
  DoHLGoToFocusQuad(&goTo);
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(Int(*posted[0], L"WebViewTarget"), 1);
  EXPECT_EQ(Int(*posted[0], L"QuadId"), 12);
}

// The kind passed to openAddress separates the cases: 1 for the focus quad, 2 for its image area,
// 0 for an ordinary address. Support, FAQ and forum replace the empty address with their own page,
// and target 0 passes it on empty.
TEST_F(ViewSwitchTest, TheWebBrowserTargetsOpenTheirAddresses) {
  struct Case {
    int target;
    const wchar_t* url;
    int kind;
    const wchar_t* opened;
  } cases[] = {
      {0, L"", 1, L""},
      {1, L"https://img/", 2, L"https://img/"},
      {5, L"", 0, kSupportPageUrl},
      {12, L"", 0, kSupportPageUrl},
      {6, L"", 0, kFaqPageUrl},
      {8, L"", 0, kForumPageUrl},
      {11, L"https://x/", 0, L"https://x/"},
  };
  // The main view's dispatcher is not here: its handler of 166 is reached directly.
  CHLEventsMgr::GetInstance()->AddListener([](CHLEvent* event) { CAppForm::DoTryGoToUrl(event); }, DoTryGoToUrl);
  for (const Case& c : cases) {
    calls.openKinds.clear();
    calls.openUrls.clear();
    CHLGoToWebBrowser go;
    go.SetUrl(c.url);
    go.SetEnumGoToWebBrowser(c.target);
    DoGotoWebBrowser(&go);
    // Ends the test on a mismatch, as the next checks read element 0.
    ASSERT_EQ(calls.openKinds.size(), 1u) << c.target;
    EXPECT_EQ(calls.openKinds[0], c.kind) << c.target;
    EXPECT_EQ(calls.openUrls[0], CString(c.opened)) << c.target;
    EXPECT_EQ(LastWebViewTarget, c.target);
    EXPECT_EQ(CurrentView, 1);
  }
  // Only targets 0 and 1 count as a visit to the quad; the five others leave the number alone.
  EXPECT_EQ(calls.visited, 2);  // the focus quad and its image area were shown
  // Unused targets open nothing.
  calls.openKinds.clear();
  CHLGoToWebBrowser unused;
  unused.SetEnumGoToWebBrowser(7);
  DoGotoWebBrowser(&unused);
  EXPECT_TRUE(calls.openKinds.empty());
}

// Answers 2 and 3 both leave the user in the world view. With 2 the result string, not the address
// asked for, goes to the communication layer as the place to visit.
TEST_F(ViewSwitchTest, AnAddressThatIsNoPageReturnsToTheWorld) {
  CurrentView = 0;
  CHLDoTryGoToUrl request;
  request.SetUrl(L"vek://room/5");
  calls.openAnswer = 2;
  calls.openResult = L"rooms/5.vkx";
  CAppForm::DoTryGoToUrl(&request);
  EXPECT_EQ(CurrentView, 0);
  ASSERT_EQ(calls.villages.size(), 1u);
  EXPECT_EQ(calls.villages[0], CString(L"rooms/5.vkx"));

  calls.openAnswer = 3;
  // The flag needs a quad to go on, so one is put in focus first.
  calls.focusQuad = 4;
  CAppForm::DoTryGoToUrl(&request);
  EXPECT_EQ(calls.quadFlags, 0x80u);
  EXPECT_EQ(CurrentView, 0);

  // An address of the service that needs a login waits for it.
  calls.loggedIn = false;
  calls.openKinds.clear();
  request.SetUrl(L"https://rooms.vek.example/x?autologin=1");
  CAppForm::DoTryGoToUrl(&request);
  EXPECT_EQ(calls.waitingForLogin, 1);
  EXPECT_TRUE(calls.openKinds.empty());
}

// Go > Starting places goes to the user's default city through the communication layer.
TEST_F(ViewSwitchTest, StartingPlacesGoesToTheDefaultCity) {
  EXPECT_TRUE(DoViewMenuCommand(kCmdStartingPlaces));
  EXPECT_EQ(MenuOptionCode, 2);
  EXPECT_EQ(calls.layerCalls, std::vector<CLOp>{CLOp::GotoDefaultCity});
}

// The option code is recorded even when the ride can't start: with station 0 it becomes 8 and no
// event follows. The gateway takes the controller's arrival quad, 31, as the taxi's destination.
TEST_F(ViewSwitchTest, TheGatewayAndNearestSubwayMenusRideByTaxi) {
  EXPECT_TRUE(DoViewMenuCommand(kCmdNearestSubway));
  EXPECT_EQ(MenuOptionCode, 8);
  EXPECT_TRUE(Posted().empty());  // no station
  EXPECT_TRUE(DoViewMenuCommand(kCmdMainGateway));
  EXPECT_EQ(MenuOptionCode, 7);
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]->GetId(), HLE_StartTaxi);
  EXPECT_EQ(Int(*posted[0], L"QuadId"), 31);
  // An id that is no view command answers false, so the caller can tell that it was not handled.
  EXPECT_FALSE(DoViewMenuCommand(4242));
}

// Speed 2 belongs to menu item 204. The menu must be loaded and set as the override before the
// change is applied, since ApplyMoveSpeed checks the item straight away.
TEST_F(ViewSwitchTest, TheSpeedChangeChecksItsMenuItemAndRedrawsTheToolbar) {
  CHLEvent speed(HLE_ChangeSpeed);
  speed.SetParamInt(L"Speed", 2);
  RegisterAppResources();
  HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_MAINFRAME));
  ASSERT_NE(menu, nullptr);
  CVekMenu::SetMenuOverride(menu);
  ApplyMoveSpeed(&speed);
  EXPECT_EQ(::GetMenuState(menu, 204, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(::GetMenuState(menu, 203, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(calls.toolbarRedraws, 1);
  // The override is taken out while the handle is still valid. This fixture has no menu of its
  // own, so the test does it here.
  CVekMenu::SetMenuOverride(nullptr);
  ::DestroyMenu(menu);
}

// The own status is built from the shell's globals and the focus quad. The second half sends the
// same status through the request board and reads it back from there.
TEST_F(ViewSwitchTest, TheOwnStatusOfADistrictMapAndTheRequestBoard) {
  InCity = true;
  MainViewState = 26;
  CurrentView = 2;
  DistrictMapShown = true;
  MapDistrictOffsetX = 2;
  MapDistrictOffsetZ = 1;
  UserPosition = CVector3(10, 0, 20);
  UserDirection = CVector3(1, 0, -1);
  calls.focusQuad = 66;
  CGroupUserStatus status;
  BuildOwnStatus(status);
  // 64 is the view number of a district map.
  EXPECT_EQ(status.view, 64);
  // Column and row share one number with 16 columns to a row: column 2 of row 1 gives 2 + 16 = 18.
  EXPECT_EQ(status.zoomIndex, 2 + 1 * 16);
  EXPECT_EQ(status.quadId, 66);
  EXPECT_FALSE(status.loading);
  // The status is flat, so its Y values hold the world's z. The look-at point is position plus
  // direction: 10 + 1 = 11 and 20 - 1 = 19.
  EXPECT_EQ(status.posY, 20.0f);
  EXPECT_EQ(status.lookAtX, 11.0f);
  EXPECT_EQ(status.lookAtY, 19.0f);

  // DistrictMapShown is still true, yet the view becomes 2: the subway map goes before the
  // district.
  SubwayMapShown = true;
  DoAnswerUserStatusRequest();
  CGroupUserStatus stored;
  std::int64_t at = 0;
  CHLRequestResult::GetInstance()->GetUserStatus(&stored, &at);
  EXPECT_EQ(stored.view, 2);
  EXPECT_GT(at, 0);
}

}  // namespace
