// Command URLs: the parser's table, the room-document test, the command runner's start modes
// against a universe of two cities, and the choice between command, room document and web page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_view_state.h"
#include "app/view_switching.h"
#include "controller/command_urls.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/stats_records.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "tests/controller/controller_test_host.h"

using namespace Vekra;

namespace {

// Rows show the parser's rules: keys match in any case, empty segments between slashes are
// skipped, and a city id of 0 or none refuses the command. The Page value, unlike the keys, is
// case-sensitive: "http" refuses a command that "HTTP" lets through.
TEST(ParseVekCommand, AcceptsAndRefuses) {
  struct Case {
    const wchar_t* text;
    bool accepted;
    std::int32_t cityId;
    std::int32_t refreshCity;
  } cases[] = {
      {L"vekcity:5", true, 5, 1},
      {L"VekCity:", false, 0, 1},
      {L"VekCity: /", false, 0, 1},
      {L"RefreshCity:0/VekCity:5", true, 5, 0},
      {L"VekCity:5/foo/RefreshCity:0", true, 5, 0},
      {L"//VekCity::7//", true, 7, 1},
      {L"VekCity:5/Page:http", false, 0, 1},
      {L"VekCity:5/Page:HTTP", true, 5, 1},
      {L"VekCity 5", false, 0, 1},
      {L"", false, 0, 1},
      {L"RefreshCity:0", false, 0, 0},
  };
  for (const Case& c : cases) {
    VekCommandData data;
    EXPECT_EQ(ParseVekCommand(c.text, &data), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(data.cityId, c.cityId) << c.text;
    }
    // A refused command can still have written to the record: "RefreshCity:0" fails for want of a
    // city, yet refreshCity is 0. So callers must go by the return value, not by the fields.
    // Refused rows that expect the default 1 are not compared.
    if (c.accepted || c.refreshCity == 0) {
      EXPECT_EQ(data.refreshCity, c.refreshCity) << c.text;
    }
  }
  // Only the syntax: a null record always fails.
  EXPECT_FALSE(ParseVekCommand(L"VekCity:5", nullptr));
}

// The adjacent literals join into one command, so each piece but the last must end in a slash. The
// spellings CamStartQuadID and camquadid mix case on purpose of the lookup, and -1 and -2.25 show
// that signs survive both the integer and the float keys.
TEST(ParseVekCommand, ReadsEveryKey) {
  VekCommandData data;
  ASSERT_TRUE(ParseVekCommand(L"VekCity:12/TaxiPath:1/TaxiPathQuadId:44/Shopping:1/CamPosUse:4/CamStartQuadID:3/"
                              L"camquadid:9/RunDemo:2/JoinRandom:-1/RefreshOnReturn:1/CamPosX:1.5/CamPosZ:-2.25/"
                              L"CamTargetX:3/CamTargetZ:abc/Cookie:a&b/Cookie:second",
                              &data));
  EXPECT_EQ(data.kind, 0);
  EXPECT_EQ(data.cityId, 12);
  EXPECT_EQ(data.taxiPath, 1);
  EXPECT_EQ(data.taxiPathQuadId, 44);
  EXPECT_EQ(data.shopping, 1);
  EXPECT_EQ(data.camPosUse, 4);
  EXPECT_EQ(data.camStartQuadId, 3);
  EXPECT_EQ(data.camQuadId, 9);
  EXPECT_EQ(data.runDemo, 2);
  EXPECT_EQ(data.joinRandom, -1);
  EXPECT_EQ(data.refreshOnReturn, 1);
  EXPECT_FLOAT_EQ(data.camPosX, 1.5f);
  EXPECT_FLOAT_EQ(data.camPosZ, -2.25f);
  EXPECT_FLOAT_EQ(data.camTargetX, 3.0f);
  EXPECT_FLOAT_EQ(data.camTargetZ, 0.0f);  // not a number
  ASSERT_TRUE(data.cookie);
  EXPECT_EQ(*data.cookie, CString(L"second"));  // a later cookie replaces the first
}

// The ending is matched with case, unlike the command keys, and has to close the address or stand
// directly before a '?'. A ".vkx" inside the query, as in "page?x=a.vkx", does not count.
TEST(IsVekDocumentUrl, RoomDocumentsAndOtherAddresses) {
  struct Case {
    const wchar_t* address;
    bool document;
  } cases[] = {
      {L"C:\\rooms\\mine.vkx", true},
      {L"http://host/rooms/a.vkx", true},
      {L"http://host/rooms/a.vkx?", true},
      {L"http://host/rooms/a.vkx?id=3", true},
      {L"http://host/rooms/a.VKX", false},
      {L"http://host/page?x=a.vkx", false},
      {L"?a.vkx?", true},  // a '?' after the first character, and ".vkx?" after it too
      {L"http://host/page.html", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    // A new string for each row, so that a refused address is seen to leave it empty and no
    // accepted address carries over from the row before.
    CString out;
    EXPECT_EQ(IsVekDocumentUrl(c.address, &out), c.document) << c.address;
    EXPECT_EQ(out, c.document ? CString(c.address) : CString()) << c.address;
  }
}

// Global because the event manager is given a plain function, which has no object of its own to
// write into. QueuedHighLevel clears it before each use.
std::vector<std::int32_t> g_cmdSeenIds;
void CmdRecordEvent(CHLEvent* event) { g_cmdSeenIds.push_back(event->GetId()); }

// Gives each test two known cities and a clean set of process-wide state. The command runner
// leaves its results in globals and in two event managers, so a test calls Try and then reads the
// CityStart and Pending globals, QueuedHighLevel and RestartQueued. City 5 allows a start location
// and city 6 does not.
class CommandUrlTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetCommLayerProcessState();
    ResetControllerProcessState();
    ResetCommandUrlState();
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::GetInstance()->ClearQueue();
    CUniverse::GetInstance()->Clear();
    CVekSettings::GetInstance()->Reset();
    // A command carries only x and z, so the height of each start position comes from this
    // setting; the tests expect 0.32 as y.
    CVekSettings::GetInstance()->SetValue(VS_CameraHeight, 0.32f);
    AddCity(5, true);
    AddCity(6, false);
    // The member is read at each call, so a test changes the shown city by assigning currentCity.
    // The lambda holds this and must not be called once the fixture is gone.
    vektest::TestControllerHost().currentCityId = [this] { return currentCity; };
    InCity = false;
    // Known camera values for CamPosUse:1, which copies them: the test expects x 1 from the eye
    // and z 1 from the direction.
    UserEye = CVector3(1, 0.32f, 2);
    ViewDirection = CVector3(0, 0, 1);
  }
  void TearDown() override {
    ResetCommandUrlState();
    ResetCommLayerProcessState();  // the room mode a case set
    ResetControllerProcessState();
    CHLEventsMgr::GetInstance()->ClearQueue();
    CVekEventMgr::DestroyInstance();
    InCity = false;
  }
  // ASSERT needs a function returning void, and its failure leaves only this helper: SetUp would
  // go on without the city.
  static void AddCity(std::int32_t id, bool startLocation) {
    CUniverseCity city;
    city.CityId = id;
    city.URL = L"http://cities/";
    city.PublicKey = L"key";
    city.SetStartLocation = startLocation;
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
  }
  // Delivers the queued events to a recorder and returns their ids in delivery order. This empties
  // the queue, so a second call sees only what was posted since, and a test that needs the ids
  // twice must keep the result.
  static std::vector<std::int32_t> QueuedHighLevel() {
    g_cmdSeenIds.clear();
    CHLEventsMgr* mgr = CHLEventsMgr::GetInstance();
    const std::size_t count = mgr->QueuedCount();
    mgr->AddListenerForAll(&CmdRecordEvent, false);
    mgr->ProcessDueEvents(HLE_FILTER_NORMAL, true);
    mgr->RemoveListener(&CmdRecordEvent);
    // What the listeners raised in turn is not the command's.
    mgr->ClearQueue();
    // The count taken before delivery must equal the number recorded. An event held back, or one
    // raised by a listener and delivered in the same pass, would show here instead of passing as
    // the command's.
    EXPECT_EQ(g_cmdSeenIds.size(), count);
    return g_cmdSeenIds;
  }
  // A restart goes to CVekEventMgr, not to the queue that QueuedHighLevel empties. The two helpers
  // together tell a restart in place from a fresh city request.
  static bool RestartQueued() {
    return CVekEventMgr::GetInstance()->FindEvent(CityRestart, nullptr, nullptr, VEK_LIST_BOTH);
  }
  static bool Try(const wchar_t* command, bool* unknown = nullptr) {
    // Starts false, so a true handed back to the caller can only come from this command.
    bool flag = false;
    const bool result = CMainController::GetInstance()->DoTryVekCommand(command, &flag);
    if (unknown) *unknown = flag;
    return result;
  }

  std::int32_t currentCity = 0;
};

// CamPosUse and the resulting mode are different numberings: 2 with a quad gives mode 3, 3 gives
// mode 2, and 9 falls to mode 6. CamPosUse:1 gives mode 1 only when the named city is the one
// shown, otherwise 0. RefreshOnReturn is kept in the rows for modes 0 and 3 but dropped in the row
// for mode 4.
TEST_F(CommandUrlTest, StartModesByCameraUse) {
  struct Case {
    const wchar_t* command;
    bool accepted;
    std::int32_t mode;
    std::int32_t quad;
    std::int32_t fromQuad;
    std::int32_t refreshOnReturn;
  } cases[] = {
      {L"VekCity:5/CamPosUse:0/RefreshOnReturn:1", true, 0, 0, 0, 1},
      {L"VekCity:5/CamPosUse:1", true, 0, 0, 0, 0},  // another city shown: the saved camera is not used
      {L"VekCity:5/CamPosUse:2/CamQuadId:8/RefreshOnReturn:1", true, 3, 8, 0, 1},
      {L"VekCity:5/CamPosUse:2", true, 6, 0, 0, 0},  // no quad: nothing pending
      {L"VekCity:5/CamPosUse:3/CamQuadId:9/CamPosX:4/CamPosZ:7", true, 2, 9, 0, 0},
      {L"VekCity:5/CamPosUse:4/CamPosX:1/CamPosZ:2/CamTargetX:3/CamTargetZ:4/RefreshOnReturn:1", true, 4, 0, 0, 0},
      {L"VekCity:5/CamPosUse:5/CamQuadId:9/CamStartQuadID:4", true, 5, 9, 4, 0},
      {L"VekCity:5/CamPosUse:9", true, 6, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Clears the previous row's start values, so that a quad of 8 left by one row cannot satisfy
    // or spoil the next.
    ResetCommandUrlState();
    vektest::TestControllerHost().currentCityId = [this] { return currentCity; };
    EXPECT_EQ(Try(c.command), c.accepted) << c.command;
    EXPECT_EQ(CityStartMode, c.mode) << c.command;
    EXPECT_EQ(CityStartQuadId, c.quad) << c.command;
    EXPECT_EQ(CityStartFromQuadId, c.fromQuad) << c.command;
    EXPECT_EQ(CityStartRefreshOnReturn, c.refreshOnReturn) << c.command;
  }
  // The table compares only the numbers; these two commands check the vectors. Mode 2 fills the
  // eye from CamPosX and CamPosZ, mode 4 fills a position and a target.
  ResetCommandUrlState();
  ASSERT_TRUE(Try(L"VekCity:5/CamPosUse:3/CamQuadId:9/CamPosX:4/CamPosZ:7"));
  EXPECT_FLOAT_EQ(CityStartEye.x, 4.0f);
  EXPECT_FLOAT_EQ(CityStartEye.y, 0.32f);
  EXPECT_FLOAT_EQ(CityStartEye.z, 7.0f);
  ASSERT_TRUE(Try(L"VekCity:5/CamPosUse:4/CamPosX:1/CamPosZ:2/CamTargetX:3/CamTargetZ:4"));
  EXPECT_FLOAT_EQ(CityStartPosition.x, 1.0f);
  EXPECT_FLOAT_EQ(CityStartTarget.z, 4.0f);
  EXPECT_FLOAT_EQ(CityStartTarget.y, 0.32f);

  // The same city shown: the saved camera is taken.
  InCity = true;
  // Both InCity and the host's city id are needed for the command to count as naming the city
  // already shown.
  currentCity = 5;
  ASSERT_TRUE(Try(L"VekCity:5/CamPosUse:1"));
  EXPECT_EQ(CityStartMode, 1);
  EXPECT_FLOAT_EQ(CityStartEye.x, 1.0f);
  EXPECT_FLOAT_EQ(CityStartDirection.z, 1.0f);
}

// A camera request that cannot be met refuses the whole command instead of entering the city at
// its default place. Quad 0 counts as no quad, and CamPosUse:5 needs the start quad as well as the
// end quad.
TEST_F(CommandUrlTest, RefusedCameraRequestsPostNothing) {
  const wchar_t* refused[] = {
      L"VekCity:5/CamPosUse:3/CamQuadId:0",
      L"VekCity:5/CamPosUse:5/CamQuadId:9",
      L"VekCity:6/CamPosUse:2/CamQuadId:8",  // the city allows no start location
      L"VekCity:6/CamPosUse:3/CamQuadId:8",
  };
  for (const wchar_t* command : refused) {
    EXPECT_FALSE(Try(command)) << command;
    // Both event managers are checked, since a refusal must leave neither a city request nor a
    // restart behind.
    EXPECT_TRUE(QueuedHighLevel().empty()) << command;
    EXPECT_FALSE(RestartQueued()) << command;
  }
  // In shopping mode the city's rule does not apply.
  EXPECT_TRUE(Try(L"VekCity:6/CamPosUse:3/CamQuadId:8/Shopping:1"));
  EXPECT_EQ(ShoppingMode, 1);
  // Shopping without a Cookie key still gets a cookie text; an empty one is left for commands
  // outside shopping mode.
  EXPECT_EQ(ShoppingCookie, CString(L"NoCookie"));
}

TEST_F(CommandUrlTest, SameCityRestartsInPlaceOnlyWithoutRefresh) {
  InCity = true;
  currentCity = 5;
  // RefreshCity:0 must be spelled out to restart in place. Left out, it counts as 1, and the same
  // city is requested again, as the next step shows.
  ASSERT_TRUE(Try(L"VekCity:5/RefreshCity:0"));
  EXPECT_TRUE(RestartQueued());
  EXPECT_TRUE(QueuedHighLevel().empty());

  // Drops the restart posted by the first step, so that the check below sees only what the second
  // command posts.
  CVekEventMgr::DestroyInstance();
  ASSERT_TRUE(Try(L"VekCity:5"));
  EXPECT_FALSE(RestartQueued());
  // The comparison includes the order: the running load is stopped before the new city is
  // requested.
  EXPECT_EQ(QueuedHighLevel(), (std::vector<std::int32_t>{HLE_StopLoading, HLE_RequestCity}));

  // A room on the city's template is not the city itself.
  RoomMode = true;
  // City 5 is still the current id and RefreshCity is 0, so RoomMode alone turns the restart into
  // a full request.
  ASSERT_TRUE(Try(L"VekCity:5/RefreshCity:0"));
  EXPECT_FALSE(RestartQueued());
  EXPECT_EQ(QueuedHighLevel(), (std::vector<std::int32_t>{HLE_StopLoading, HLE_RequestCity}));
}

// Actions that can only run inside the city are parked in the Pending globals while the command
// itself only asks for the city. Each command rewrites them, so an action left over from an
// earlier link cannot fire after a later one.
TEST_F(CommandUrlTest, PendingActionsAfterEntry) {
  ASSERT_TRUE(Try(L"VekCity:5/TaxiPath:1/TaxiPathQuadId:12/RunDemo:3/JoinRandom:2/Shopping:1/Cookie:abc"));
  EXPECT_TRUE(PendingTaxiPath);
  EXPECT_EQ(PendingTaxiPathQuadId, 12);
  EXPECT_TRUE(PendingRunDemo);
  EXPECT_EQ(PendingDemoNumber, 3);
  EXPECT_EQ(PendingJoinRandom, 2);
  EXPECT_TRUE(PendingAfterEntryAction);
  EXPECT_EQ(ShoppingCookie, CString(L"abc"));
  // The next command starts from nothing.
  ASSERT_TRUE(Try(L"VekCity:5/TaxiPath:1"));
  // TaxiPath:1 alone sets nothing pending, because this command names no TaxiPathQuadId; the 12 of
  // the first command is not reused.
  EXPECT_FALSE(PendingTaxiPath);
  EXPECT_FALSE(PendingRunDemo);
  EXPECT_FALSE(PendingAfterEntryAction);
  EXPECT_EQ(ShoppingMode, 0);
  EXPECT_TRUE(ShoppingCookie.IsEmpty());
}

TEST_F(CommandUrlTest, UnknownCityOpensNothing) {
  bool unknown = false;
  EXPECT_FALSE(Try(L"VekCity:77", &unknown));
  EXPECT_TRUE(unknown);
  CString document;
  // The answer 3 keeps an unknown city apart from 0, the web page: a well-formed command must not
  // be opened as an address when its city is missing.
  EXPECT_EQ(CMainController::GetInstance()->DoOpenUrlOrCommand(L"VekCity:77", &document, false), 3);
  EXPECT_FALSE(WebViewOpenPending);
  EXPECT_EQ(WebVisitCount, 0);
  EXPECT_TRUE(QueuedHighLevel().empty());
}

// The answers are 2 for a room document, which is handed back for the caller to open, 1 for a
// command that ran, and 0 for a web page. Only the last touches the web view.
TEST_F(CommandUrlTest, OpenUrlOrCommandChoosesTheRoad) {
  CMainController* controller = CMainController::GetInstance();
  CString document;
  EXPECT_EQ(controller->DoOpenUrlOrCommand(L"http://host/r.vkx", &document, false), 2);
  EXPECT_EQ(document, CString(L"http://host/r.vkx"));
  EXPECT_FALSE(WebViewOpenPending);
  EXPECT_EQ(controller->DoOpenUrlOrCommand(L"VekCity:5", &document, false), 1);
  EXPECT_FALSE(WebViewOpenPending);

  // webOnly opens even a room document as a page.
  EXPECT_EQ(controller->DoOpenUrlOrCommand(L"http://host/r.vkx", &document, true), 0);
  EXPECT_TRUE(WebViewOpenPending);
  EXPECT_TRUE(WebViewOpen);
  EXPECT_EQ(StatusCode, 26);
  EXPECT_EQ(WebViewTargetUrl, CString(L"http://host/r.vkx"));
  // One visit after three calls: neither the room document nor the command was counted.
  EXPECT_EQ(WebVisitCount, 1);

  // The prefix has 12 characters, so 1012 more make exactly 1024, the longest address opened as
  // given. One more character, 1025, leads to the error page instead.
  const std::wstring longest = L"http://host/" + std::wstring(1024 - 12, L'a');
  EXPECT_EQ(controller->DoOpenUrlOrCommand(longest.c_str(), &document, false), 0);
  EXPECT_EQ(WebViewTargetUrl, CString(longest.c_str()));
  const std::wstring tooLong = longest + L"a";
  EXPECT_EQ(controller->DoOpenUrlOrCommand(tooLong.c_str(), &document, false), 0);
  EXPECT_TRUE(WebViewTargetUrl.str().ends_with(L"/utility/urltoolong.html")) << WebViewTargetUrl.GetString();
  // The webOnly page, the longest address and the error page make three; an address that is too
  // long still counts as a visit.
  EXPECT_EQ(WebVisitCount, 3);
}

// An opened page records the web entry of the visit's statistics, unless the session is private.
TEST_F(CommandUrlTest, AnOpenedPageRecordsTheWebEntry) {
  CMainController* controller = CMainController::GetInstance();
  // A fixed clock makes the recorded entry recognisable: 777 if the page wrote it, 0 if it did
  // not.
  StatsRecordLinks.clock = [] { return std::int64_t{777}; };
  CString document;
  for (const bool isPrivate : {true, false}) {
    StatsRecords = CStatsRecordValues();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, isPrivate ? 1.0f : 0.0f);
    ASSERT_EQ(controller->DoOpenUrlOrCommand(L"http://host/page.html", &document, false), 0);
    EXPECT_EQ(StatsRecords.webEntryClock, isPrivate ? 0 : 777) << isPrivate;
  }
  // The links and records are process-wide, so the fake clock is taken out again for the tests
  // that follow.
  StatsRecordLinks = CStatsRecordLinks();
  StatsRecords = CStatsRecordValues();
}

TEST_F(CommandUrlTest, CredentialsOnlyToPrivateAddresses) {
  CUniverse* universe = CUniverse::GetInstance();
  universe->BeginUniverseParams(L"General");
  // The pattern matches both http and https, so the plain http address below goes without
  // credentials because of its scheme, not for want of a match. The other host has the scheme but
  // not the match.
  universe->AddUniverseParam(L"AutoLoginMatch", L"https?://shop\\.example/.*");
  universe->EndUniverseParams();
  CMainController* controller = CMainController::GetInstance();
  CString document;
  ASSERT_EQ(controller->DoOpenUrlOrCommand(L"https://shop.example/cart", &document, false), 0);
  // No login is set up here, so both values are empty; the appended keys alone show that the
  // address was given credentials.
  EXPECT_EQ(WebViewTargetUrl, CString(L"https://shop.example/cart;email=;pass="));
  ASSERT_EQ(controller->DoOpenUrlOrCommand(L"http://shop.example/cart", &document, false), 0);
  EXPECT_EQ(WebViewTargetUrl, CString(L"http://shop.example/cart"));
  ASSERT_EQ(controller->DoOpenUrlOrCommand(L"https://other.example/cart", &document, false), 0);
  EXPECT_EQ(WebViewTargetUrl, CString(L"https://other.example/cart"));
}

}  // namespace

namespace {

// The recorder copies the parameters out of the event, so the checks can run after delivery
// without holding on to the event itself.
struct SignalledReturn {
  std::int32_t action;
  CString url;
};
std::vector<SignalledReturn> g_signalledReturns;
void RecordSignalledReturn(CHLEvent* event) {
  if (event->GetId() != HLE_ReturnFromWebView) return;
  // Starts at -1, so an event without an Action parameter is not mistaken for action 0.
  std::int32_t action = -1;
  CString url;
  (void)event->GetParamInt(L"Action", &action);
  (void)event->GetParamString(L"LastUrl", &url);
  g_signalledReturns.push_back({action, url});
}

// The return is raised for the recorder and the group whether or not a page is open, with 4 as 0;
// a web view opened as kind 5 or 12 keeps the address it was given.
TEST_F(CommandUrlTest, ReturnFromTheWebViewIsSignalledAndKeepsTheAddressOfKinds5And12) {
  CMainController* controller = CMainController::GetInstance();
  CHLEventsMgr* events = CHLEventsMgr::GetInstance();
  g_signalledReturns.clear();
  events->AddListenerForAll(&RecordSignalledReturn, false);
  RECT rect{0, 0, 800, 600};
  WebViewOpen = false;
  controller->DoReturnToVekBrowser(1, L"http://first/", &rect);
  WebViewOpen = true;
  controller->DoReturnToVekBrowser(4, nullptr, &rect);
  for (const int kind : {5, 12, 0}) {
    LastWebViewTarget = kind;
    // Set again for each kind, since the pass before may have replaced it. Kinds 5 and 12 must
    // leave it alone, while kind 0 takes the address passed in the call.
    WebViewReturnValues.lastUrl = L"http://given/";
    controller->DoReturnToVekBrowser(0, L"http://left/", &rect);
    EXPECT_EQ(WebViewReturnValues.lastUrl, CString(kind == 0 ? L"http://left/" : L"http://given/")) << kind;
  }
  events->ProcessDueEvents(HLE_FILTER_NORMAL, true);
  events->RemoveListener(&RecordSignalledReturn);
  // One call with the page closed, one with action 4 and three for the kinds. Index 4 is therefore
  // the pass for kind 0.
  ASSERT_EQ(g_signalledReturns.size(), 5u);
  EXPECT_EQ(g_signalledReturns[0].action, 1);
  EXPECT_EQ(g_signalledReturns[0].url, CString(L"http://first/"));
  EXPECT_EQ(g_signalledReturns[1].action, 0);
  // A null address is signalled as an empty string.
  EXPECT_TRUE(g_signalledReturns[1].url.IsEmpty());
  EXPECT_EQ(g_signalledReturns[4].url, CString(L"http://left/"));
  LastWebViewTarget = 0;
  WebViewOpen = false;
  WebViewReturnRequested = false;
}

TEST_F(CommandUrlTest, ReturnFromTheWebViewKeepsASaneRectangle) {
  CMainController* controller = CMainController::GetInstance();
  WebViewOpen = false;
  WebViewReturnRequested = false;
  // Each edge is judged alone: left 2000 is replaced by 0 while top 10 is kept.
  RECT rect{2000, 10, 800, 600};
  controller->DoReturnToVekBrowser(1, L"http://page/", &rect);
  // With no page open the values are still stored and marked whileClosed, but no return is
  // requested, as there is no view to come back from.
  EXPECT_TRUE(WebViewReturnValues.whileClosed);
  EXPECT_FALSE(WebViewReturnRequested);

  WebViewOpen = true;
  controller->DoReturnToVekBrowser(4, L"http://page/", &rect);
  EXPECT_EQ(WebViewReturnValues.rect.left, 0);
  EXPECT_EQ(WebViewReturnValues.rect.top, 10);
  EXPECT_EQ(WebViewReturnValues.rect.right, 800);
  EXPECT_EQ(WebViewReturnValues.rect.bottom, 600);
  EXPECT_EQ(WebViewReturnValues.action, 0);  // 4 is handled as 0
  EXPECT_EQ(WebViewReturnValues.lastUrl, CString(L"http://page/"));
  EXPECT_TRUE(WebViewReturnRequested);
  // -512 is the lowest edge kept. -513 becomes 0, not -512: an edge out of range is replaced, not
  // moved to the nearest limit.
  const RECT low = ClampWebViewReturnRect(RECT{-512, -513, 0, 0});
  EXPECT_EQ(low.left, -512);
  EXPECT_EQ(low.top, 0);

  // A replayed return takes its action; a local one is ignored.
  WebViewReturnRequested = false;
  // An event made here without SetOrigin counts as local. The return it reports was already
  // carried out by DoReturnToVekBrowser, so acting on it would handle the same return twice.
  CHLEvent local(HLE_ReturnFromWebView);
  local.SetParamInt(L"Action", 6);
  controller->DoProcessReturnFromWebviewEvent(&local);
  EXPECT_FALSE(WebViewReturnRequested);
  CHLEvent replayed(HLE_ReturnFromWebView);
  replayed.SetOrigin(1);
  replayed.SetParamInt(L"Action", 6);
  replayed.SetParamString(L"LastUrl", L"http://other/");
  controller->DoProcessReturnFromWebviewEvent(&replayed);
  EXPECT_TRUE(WebViewReturnRequested);
  EXPECT_EQ(WebViewReturnValues.action, 6);
  EXPECT_EQ(WebViewReturnValues.lastUrl, CString(L"http://other/"));
  WebViewOpen = false;
  WebViewReturnRequested = false;
}

}  // namespace
