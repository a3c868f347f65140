// Room loads: a load target that is a URL-command file, a room file or a room address takes its
// road through the process events, with a scripted room reader in place of the city's.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "city/city3d.h"
#include "city/city_xml_errors.h"
#include "city/village.h"
#include "city/xml_name_tables.h"
#include "tests/controller/comm_layer_test_host.h"
#include "controller/city_scene_links.h"
#include "controller/command_urls.h"
#include "controller/controller_input.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/place_categories.h"
#include "controller/room_loads.h"
#include "core/settings.h"
#include "core/url_utils.h"
#include "core/vek_xml_parser.h"
#include "dialogs/tooltips_mgr.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "platform/text/convert.h"
#include "platform/ui/answerer.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/room_load_state.h"
#include "tests/support/test_support.h"
#include "tests/controller/room_load_test_host.h"

using namespace Vekra;

namespace {

// Both tables run text helpers that change their CString argument in place, so the expected text
// is compared after the call. No fixture is needed, since nothing here touches process state.
TEST(RoomUrlText, FilePrefixUrlTestAndNormalising) {
  struct Strip {
    const wchar_t* in;
    const wchar_t* out;
  } strips[] = {
      {L"file:\\\\\\C:\\r.vkx", L"C:\\r.vkx"}, {L"FILE:///home/u/r.vkx", L"/home/u/r.vkx"},
      {L"file://host/r.vkx", L"host/r.vkx"},   {L"file:/tmp/r.vkx", L"/tmp/r.vkx"},
      {L"/tmp/r.vkx", L"/tmp/r.vkx"},          {L"filex:/r", L"filex:/r"},
  };
  for (const Strip& s : strips) {
    CString path(s.in);
    StripFileUrlPrefix(path);
    EXPECT_EQ(path, CString(s.out)) << s.in;
  }

  // The out column is the text after the call even where the address is refused, and wellFormed is
  // asked of that resulting text. The two answers are independent: the row with leading blanks is
  // accepted but not well formed.
  struct Normalise {
    const wchar_t* in;
    bool accepted;
    const wchar_t* out;
    bool wellFormed;
  } cases[] = {
      {L"example.com/room", true, L"http://example.com/room", true},
      {L"HTTPS://Example.com/Room", true, L"HTTPS://Example.com/Room", true},
      {L"http://example.com/r.vkx?id=2", true, L"http://example.com/r.vkx?id=2", true},
      {L"  http://example.com/", true, L"  http://example.com/", false},  // the blanks stay in the text
      {L"localhost/room", false, L"localhost/room", false},
      {L"", false, L"", false},
  };
  for (const Normalise& c : cases) {
    CString url(c.in);
    EXPECT_EQ(CInterfaceCommunicationLayer::NormaliseRoomUrl(url), c.accepted) << c.in;
    EXPECT_EQ(url, CString(c.out)) << c.in;
    EXPECT_EQ(IsWellFormedUrl(url), c.wellFormed) << c.in;
  }
}

// Runs the layer's load steps one at a time against scripted hooks. A test sets a load target,
// calls a step, then looks at the event that step queued for the next one. The hooks read the
// fixture's fields through this, so a test changes their answers simply by assigning a field.
class RoomLoadTest : public ::testing::Test {
protected:
  void SetUp() override {
    // If city 5 can't be added, the assertion ends the set-up and the test body is skipped. The
    // hooks below are set after this call because it also assigns host members.
    ASSERT_TRUE(vektest::StartRoomLoadState(dir.path() / "cache"));
    vektest::TestCommLayerHost().groupState = [this] { return group; };
    vektest::TestCommLayerHost().groupAction = [this](CommGroupAction action, std::uint32_t, const CString& text) {
      groupActions.push_back(action);
      groupTexts.push_back(CString(text));
    };
    // Counts the calls that enable the menus; calls that disable them leave no trace.
    vektest::TestCommLayerHost().updateMenusForLoading = [this](bool enabled) { menusEnabled += enabled ? 1 : 0; };
    // The code given here is the one the connection error box must quote as 0x800c0007.
    vektest::TestCommLayerHost().loaderResult = [](std::uint32_t* code, std::uint32_t* detail) {
      *code = 0x800C0007u;
      *detail = 0;
      return true;
    };
    // The default is to stand in no city. Tests whose command names city 5 override this with 5
    // and set InCity, so the command finds itself in its own city.
    vektest::TestControllerHost().currentCityId = [] { return 0; };
    // The scripted reader: a URL-command document names a command, a room document a template.
    vektest::TestRoomLoadHost().readerBusy = [this] { return readerBusy; };
    vektest::TestRoomLoadHost().readerHasParser = [] { return true; };
    // Reads in the caller's thread, so its results are in place when the call returns. In command
    // mode cmd:VekCity:5/RefreshCity:0 leaves VekCity:5/RefreshCity:0 as the pending command. A
    // room: document met in that mode leaves nothing, which lets the same file be tried as a
    // command first and as a room afterwards.
    vektest::TestRoomLoadHost().startReader = [this](const std::string& document) {
      documents.push_back(document);
      const int mode = RoomReaderMode;
      // A find that may begin only at position 0 is a starts-with test.
      if (mode == kRoomReaderUrlCommand && document.rfind("cmd:", 0) == 0) {
        PendingLoadData.commandUrl = std::make_unique<CString>(plat::Utf8ToWide(document.substr(4)).c_str());
        PendingLoadData.commandPresent = true;
      }
      if (mode == kRoomReaderRoom && document.rfind("room:", 0) == 0) RoomLoadFlags.templateCity = true;
      // The idle mode is how a waiting step learns that the read has ended. A hanging reader
      // leaves the mode set, so the waiter has to use up its whole time limit.
      if (!readerHangs) RoomReaderMode = kRoomReaderIdle;
      return true;
    };
    vektest::TestRoomLoadHost().roomTemplateCityId = [] { return 77; };
    vektest::TestRoomLoadHost().roomIsAdult = [this] { return roomAdult; };
    vektest::TestRoomLoadHost().sendVillageRequest = [this](const std::wstring& url) {
      villageRequests.push_back(url);
      return true;
    };
    // Adds up the requested time instead of spending it, so a wait limit can be checked exactly
    // and at once.
    vektest::TestRoomLoadHost().sleep = [this](int ms) { slept += ms; };
  }
  void TearDown() override { vektest::EndRoomLoadState(); }

  static CInterfaceCommunicationLayer& Layer() { return *g_interfaceCommunicationLayer; }
  // Searches the process events of CVekEventMgr. The events of CHLEventsMgr are in a separate
  // queue, which tests check by its count or by a listener.
  static bool Queued(std::int32_t code) {
    return CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, VEK_LIST_BOTH);
  }
  // Drops the manager with its queue; the next GetInstance starts an empty one. Called before a
  // step, it makes sure that a later Queued answer comes from that step and not from an earlier
  // one.
  static void FreshQueue() { CVekEventMgr::DestroyInstance(); }
  // Binary mode keeps line ends and marker bytes exactly as given. The stream is a temporary,
  // closed at the end of its statement, so the file is complete before its path is returned.
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  vektest::TempDir dir;
  CCommGroupState group;
  // Filled together with groupTexts, one entry in both for a group call, so equal indexes belong
  // to the same call.
  std::vector<CommGroupAction> groupActions;
  std::vector<CString> groupTexts;
  // Documents handed to the scripted reader, in order. Its size tells how often a file was read.
  std::vector<std::string> documents;
  std::vector<std::wstring> villageRequests;
  int menusEnabled = 0;
  bool readerBusy = false;
  // Makes the scripted reader start but never report its end.
  bool readerHangs = false;
  bool roomAdult = false;
  int slept = 0;
};

// Unfinished start-up work or login state 2 makes the step return false. With login state 7 the
// empty target is dealt with and the step returns true, although the load has failed. The return
// value therefore says that the step ran, and LoadFailed with StopLoading tells the outcome.
TEST_F(RoomLoadTest, WaitsForStartUpAndRefusesAnEmptyTarget) {
  StartUpStepsDone = false;
  EXPECT_FALSE(Layer().DoRequestLoad());
  StartUpStepsDone = true;
  vektest::TestCommLayerHost().loginState = [] { return 2; };
  EXPECT_FALSE(Layer().DoRequestLoad());
  vektest::TestCommLayerHost().loginState = [] { return 7; };
  EXPECT_TRUE(Layer().DoRequestLoad());
  EXPECT_TRUE(LoadFailed);
  EXPECT_TRUE(Queued(StopLoading));
}

TEST_F(RoomLoadTest, UrlCommandFileNeverBecomesARoomLoad) {
  const std::string path = WriteFile("command.vkx", "cmd:VekCity:5/RefreshCity:0");
  // The command names city 5 and the controller reports city 5 as current, so refreshing it is a
  // restart in place and not a request for another city.
  InCity = true;
  vektest::TestControllerHost().currentCityId = [] { return 5; };
  GetLoadingState().SetType3Url(plat::Utf8ToWide("file://" + path).c_str());
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestLoad());
  // One read is enough, because the first try as a command succeeds. A room file is read twice.
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_TRUE(Queued(CityRestart));
  EXPECT_FALSE(Queued(RequestVillageFile));
  EXPECT_NE(GetLoadingState().Type(), CLoadingState::kVillageFile);
  InCity = false;
}

// Follows the whole chain: RequestVillageFile, VillageFileLoading, VillageLoaded,
// PreRequestVillageTemplateCityLoad, RequestVillageTemplateCityLoad. The test calls the steps
// itself and does not dispatch the queue, emptying it between them so that the next event found is
// a new one.
TEST_F(RoomLoadTest, RoomFileTakesItsRoadToTheTemplateCity) {
  const std::string path = WriteFile("room.vkx", "room:<Village/>");
  GetLoadingState().SetType3Url(plat::Utf8ToWide(path).c_str());
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestLoad());
  EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kVillageFile);
  EXPECT_TRUE(Queued(RequestVillageFile));

  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestVillageFile());
  ASSERT_EQ(documents.size(), 2u);  // first as a command document, then as the room
  EXPECT_EQ(documents[1], "room:<Village/>");
  EXPECT_TRUE(RoomDocumentFromFile);
  // For a room file the current room's name is its full path as given, and the same text goes into
  // the settings.
  EXPECT_EQ(CurrentRoomName, CString(plat::Utf8ToWide(path).c_str()));
  EXPECT_EQ(CVekSettings::GetInstance()->GetText(VS_DefaultXMLPath), CurrentRoomName);
  EXPECT_EQ(MainViewState, 8);
  EXPECT_TRUE(Queued(VillageFileLoading));

  // While the reader works the check comes back; then the room is loaded.
  readerBusy = true;
  FreshQueue();
  ASSERT_TRUE(Layer().DoVillageFileLoading());
  EXPECT_TRUE(Queued(VillageFileLoading));
  EXPECT_FALSE(Queued(VillageLoaded));
  readerBusy = false;
  FreshQueue();
  ASSERT_TRUE(Layer().DoVillageFileLoading());
  EXPECT_TRUE(Queued(VillageLoaded));

  FreshQueue();
  ASSERT_TRUE(Layer().DoVillageLoaded());
  EXPECT_TRUE(Queued(PreRequestVillageTemplateCityLoad));
  // The flag set by the reader is used up by this step, so it can't send a later load to a
  // template city.
  EXPECT_FALSE(RoomLoadFlags.templateCity);

  // The view shows the room's adult content; online, the party hears the room's name.
  bool adultDisplay = false;
  std::vector<CString> namesSent;
  vektest::RoomLoadTestHost& host = vektest::TestRoomLoadHost();
  host.setAdultDisplay = [&](bool adult) { adultDisplay = adult; };
  host.sendRoomNameToGroup = [&](const CString& name) { namesSent.push_back(name); };
  host.roomName = [] { return CString(L"Lobby"); };
  roomAdult = true;
  group.online = true;
  FreshQueue();
  ASSERT_TRUE(Layer().DoPreRequestVillageTemplateCity());
  // 77 is the scripted room's answer, carried into the process value that the city load reads.
  EXPECT_EQ(TemplateCityId, 77);
  EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kRoomId);
  EXPECT_TRUE(Queued(RequestVillageTemplateCityLoad));
  EXPECT_TRUE(adultDisplay);
  EXPECT_EQ(namesSent, (std::vector<CString>{CString(L"Lobby")}));
  roomAdult = false;
  group.online = false;
  // Runs the same step again with both answers reversed. The display was left on by the first run,
  // so finding it off proves that the step passes on false as well as true.
  ASSERT_TRUE(Layer().DoPreRequestVillageTemplateCity());
  EXPECT_FALSE(adultDisplay);
  EXPECT_EQ(namesSent.size(), 1u) << "offline: no name sent";
}

// A type 4 target starts at the file step, without the earlier try as a command. The scripted
// answerer records the message box in place of showing it, and the step still returns true
// although the load has failed.
TEST_F(RoomLoadTest, RoomFileThatCannotBeOpenedShowsTheError) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  GetLoadingState().SetType4FileUrl(plat::Utf8ToWide((dir.path() / "missing.vkx").string()).c_str());
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestVillageFile());
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_TRUE(answerer->Boxes()[0].box.text.str().ends_with(L"( 9.3845 )")) << answerer->Boxes()[0].box.text.GetString();
  EXPECT_TRUE(LoadFailed);
  EXPECT_TRUE(Queued(StopLoading));
  // The open fails before the reader is involved.
  EXPECT_TRUE(documents.empty());
}

// The file exists and can be read, so the busy reader is the only cause for the refusal. The step
// gives the load up at once and queues no later try.
TEST_F(RoomLoadTest, BusyReaderRefusesANewRoomFile) {
  const std::string path = WriteFile("room.vkx", "room:<Village/>");
  GetLoadingState().SetType4FileUrl(plat::Utf8ToWide(path).c_str());
  readerBusy = true;
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestVillageFile());
  EXPECT_TRUE(LoadFailed);
  EXPECT_TRUE(Queued(StopLoading));
  EXPECT_FALSE(Queued(VillageFileLoading));
}

TEST_F(RoomLoadTest, RoomAddressIsRequestedAndItsFailureReported) {
  GetLoadingState().SetType3Url(L"example.com/rooms/r.vkx");
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestLoad());
  EXPECT_TRUE(documents.empty());  // not a file, not a command
  EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kVillageUrl);
  EXPECT_TRUE(Queued(RequestVillageURL));

  group.online = true;
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestVillageURL());
  ASSERT_EQ(villageRequests.size(), 1u);
  EXPECT_EQ(villageRequests[0], L"http://example.com/rooms/r.vkx");
  EXPECT_EQ(CurrentRoomName, CString(L"http://example.com/rooms/r.vkx"));
  EXPECT_TRUE(Queued(TimerVillageRequestResponce));
  ASSERT_EQ(groupActions.size(), 1u);
  EXPECT_EQ(groupTexts[0], CString(L"http://example.com/rooms/r.vkx"));

  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  // Set only now, after the address went out, because the connection error step asks for the group
  // state again and must end with a detach.
  group.mode = 1;
  ASSERT_TRUE(Layer().DoVillageConnectionError());
  // The queue was not emptied since the request, so the missing event shows that the error step
  // took the pending response timer out. Left in, it would still fire for a load that is over.
  EXPECT_FALSE(Queued(TimerVillageRequestResponce));
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  const auto box = answerer->Boxes()[0].box;
  EXPECT_EQ(box.caption, CString(L"Vek Error"));
  // Position 0 means that the text starts with this sentence; the next check accepts the loader's
  // code anywhere after it.
  EXPECT_EQ(box.text.str().find(L"Room not found. Check Internet connection or \r\n"), 0u);
  EXPECT_NE(box.text.str().find(L"(UnknownError 0x800c0007)"), std::wstring::npos);
  EXPECT_TRUE(LoadFailed);
  EXPECT_EQ(groupActions.back(), CommGroupAction::Detach);
  EXPECT_EQ(CHLEventsMgr::GetInstance()->QueuedCount(), 1u);  // HLE_StopLoading
}

// The refusal comes from NormaliseRoomUrl, which turns down localhost for want of a dot, so the
// load ends before an address is requested.
TEST_F(RoomLoadTest, AddressWithoutADotStopsTheLoad) {
  GetLoadingState().SetType3Url(L"localhost");
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestLoad());
  EXPECT_TRUE(Queued(StopLoading));
  EXPECT_FALSE(Queued(RequestVillageURL));
}

TEST_F(RoomLoadTest, EmptyCommandRestartsAtTheSavedCamera) {
  UserEye = CVector3(3, 0.32f, 4);
  ViewDirection = CVector3(1, 0, 0);
  PendingRunDemo = true;
  // A command that is there but has no text differs from a null pointer. The empty text means a
  // restart where the user stands, so the eye (3, 0.32, 4) and the direction (1, 0, 0) become the
  // start values.
  PendingLoadData.commandUrl = std::make_unique<CString>();
  FreshQueue();
  ASSERT_TRUE(Layer().DoRunPendingCommandUrl());
  EXPECT_EQ(CityStartMode, 1);
  EXPECT_FLOAT_EQ(CityStartEye.x, 3.0f);
  EXPECT_FLOAT_EQ(CityStartDirection.x, 1.0f);
  EXPECT_FALSE(PendingRunDemo);
  EXPECT_TRUE(Queued(CityRestart));

  // A reported command without any text runs nothing.
  ClearPendingLoadData();
  FreshQueue();
  EXPECT_FALSE(Layer().DoRunPendingCommandUrl());
  EXPECT_FALSE(Queued(CityRestart));
}

// The sum of the sleeps has to equal the limit exactly, so the polling interval must divide it
// without a rest. Giving up returns false and queues nothing in either manager.
TEST_F(RoomLoadTest, CommandDocumentWaitIsBounded) {
  readerHangs = true;
  EXPECT_FALSE(Layer().DoParseCommandDocument("cmd:VekCity:5"));
  EXPECT_EQ(slept, kCommandDocumentWaitMs);
  EXPECT_EQ(CHLEventsMgr::GetInstance()->QueuedCount(), 0u);
  EXPECT_FALSE(Queued(CityRestart));
}

// The state set up for the test does not turn adult content on. The template flag is set on
// purpose: without the adult check this room would go on to its template city.
TEST_F(RoomLoadTest, AdultRoomWithAdultContentOffGoesToTheAirport) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  roomAdult = true;
  RoomLoadFlags.templateCity = true;
  FreshQueue();
  ASSERT_TRUE(Layer().DoVillageLoaded());
  EXPECT_TRUE(Queued(StopLoading));
  EXPECT_FALSE(Queued(PreRequestVillageTemplateCityLoad));
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_NE(answerer->Boxes()[0].box.type & MB_ICONERROR, 0u);
  EXPECT_EQ(answerer->Boxes()[0].box.caption, CString(L"Vek Message"));
  EXPECT_EQ(answerer->Boxes()[0].box.text.str().find(L"This room didn't load because adult content is disabled."), 0u);
}

// Joining takes the place of a template city here. The step clears the flag, enables the menus
// once and puts two events into the CHLEventsMgr queue.
TEST_F(RoomLoadTest, LoadedRoomThatAsksToJoinAGroup) {
  RoomLoadFlags.joinGroup = true;
  FreshQueue();
  ASSERT_TRUE(Layer().DoVillageLoaded());
  EXPECT_FALSE(RoomLoadFlags.joinGroup);
  EXPECT_EQ(menusEnabled, 1);
  EXPECT_EQ(CHLEventsMgr::GetInstance()->QueuedCount(), 2u);
}


// Ids in the order they were delivered. The listener is a plain function and can't carry a fixture
// pointer, so the list is global and has to be cleared before it is used.
std::vector<std::int32_t> g_readerSeenIds;
void ReaderRecordEvent(CHLEvent* event) { g_readerSeenIds.push_back(event->GetId()); }

// The city's reader installed by the comm layer, on real documents through the main parser.
class RoomReaderTest : public RoomLoadTest {
protected:
  void SetUp() override {
    // Must run first, because it sets the scripted hooks that are taken away below.
    RoomLoadTest::SetUp();
    RegisterCityXmlNameTables();
    CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
    CVillage::GetInstance()->Clear();
    city = std::make_unique<C3DCity>(1);
    // An empty hook makes the host fall back to the controller's own reader and room. The village
    // request hook stays scripted, so no test here asks the network for a room.
    vektest::TestRoomLoadHost().readerBusy = nullptr;
    vektest::TestRoomLoadHost().readerHasParser = nullptr;
    vektest::TestRoomLoadHost().startReader = nullptr;
    vektest::TestRoomLoadHost().roomTemplateCityId = nullptr;
    vektest::TestRoomLoadHost().roomIsAdult = nullptr;
    vektest::TestRoomLoadHost().sleep = nullptr;
    InstallCommunicationLayerServices();
  }
  void TearDown() override {
    // The read runs on its own thread and may still be using the city, the document reader and the
    // village. Waiting comes before all of them are taken away.
    EXPECT_TRUE(WaitForRoomReader(10000));
    city.reset();
    CVekXMLParser::SetDocumentReader(nullptr);
    CVillage::GetInstance()->Clear();
    ResetPlaceCategoryState();
    RoomLoadTest::TearDown();
  }
  // The load step polls the reader as the view's queue would, at most ten seconds.
  void FinishReading() {
    // Waiting first lets a single call of the load step find the reader finished. A failed
    // assertion in this helper leaves only the helper, and the test body goes on.
    ASSERT_TRUE(WaitForRoomReader(10000));
    FreshQueue();
    ASSERT_TRUE(Layer().DoVillageFileLoading());
    ASSERT_TRUE(Queued(VillageLoaded));
  }
  std::unique_ptr<C3DCity> city;
};

// The same road as the scripted command test, with a real document read by the city's reader. The
// address for the web view is opened during the load step, and OpenWebViewAfterEntry is left set
// for the time after the restart.
TEST_F(RoomReaderTest, UrlCommandFileRunsItsCommand) {
  const std::string path = WriteFile("command.vkx", R"(<?xml version="1.0"?>
<!DOCTYPE URLCommand>
<URLCommand URL="VekCity:5/RefreshCity:0" GotoWebViewURL="http://pages.test/after.html"/>)");
  InCity = true;
  vektest::TestControllerHost().currentCityId = [] { return 5; };
  CString opened;
  vektest::TestRoomLoadHost().openInWebView = [&opened](const CString& url) { opened = url; };
  GetLoadingState().SetType3Url(plat::Utf8ToWide("file://" + path).c_str());
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestLoad());
  EXPECT_TRUE(Queued(CityRestart));
  EXPECT_FALSE(Queued(RequestVillageFile));
  EXPECT_EQ(opened, CString(L"http://pages.test/after.html"));
  EXPECT_TRUE(OpenWebViewAfterEntry);
  EXPECT_EQ(RoomReaderMode.load(), kRoomReaderIdle);
  InCity = false;
}

TEST_F(RoomReaderTest, AUrlCommandsMessageShowsOnceWhenThePlaceShows) {
  const std::string path = WriteFile("message.vkx", R"(<?xml version="1.0"?>
<!DOCTYPE URLCommand>
<URLCommand URL="VekCity:5/RefreshCity:0" Message="Welcome to the harbour"/>)");
  CWnd main;
  // The tooltips need a real parent window, so one is made for this test.
  ASSERT_TRUE(main.CreateEx(0, nullptr, L"Main", WS_POPUP | WS_VISIBLE, CRect(100, 50, 1124, 818), nullptr, 0));
  // Starts from a new manager, so no tooltip or parent window of an earlier test is carried over.
  Vekra::CTooltipsMgr::DestroyInstance();
  Vekra::CTooltipsMgr& tooltips = *Vekra::CTooltipsMgr::GetInstance();
  tooltips.SetParentWindow(&main);
  InCity = true;
  vektest::TestControllerHost().currentCityId = [] { return 5; };
  GetLoadingState().SetType3Url(plat::Utf8ToWide("file://" + path).c_str());
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestLoad());
  ASSERT_TRUE(Queued(CityRestart));
  EXPECT_FALSE(tooltips.IsShown(19)) << "not before the place shows";

  // The view's pending-start step, once the restarted place shows.
  const auto pendingStart = [] {
    int value = 0;
    bool handled = false;
    (void)HandleControllerOperation(CLOp::TakePendingStart, 0, &value, &handled);
    EXPECT_TRUE(handled);
  };
  pendingStart();
  ASSERT_TRUE(tooltips.IsShown(19));
  ASSERT_NE(tooltips.FindShown(19, 0), nullptr);
  EXPECT_EQ(tooltips.FindShown(19, 0)->text, CString(L"Welcome to the harbour"));
  // Hiding it before the second call makes the last check meaningful: the tooltip could come back
  // only if the message were still stored.
  tooltips.HideTooltip(19);
  pendingStart();
  EXPECT_FALSE(tooltips.IsShown(19)) << "shown once";

  tooltips.HideAll(true);
  // The manager holds the window as its parent, so it goes before the window does.
  Vekra::CTooltipsMgr::DestroyInstance();
  main.DestroyWindow();
  InCity = false;
}

TEST_F(RoomReaderTest, RoomFileLeadsToItsTemplateCity) {
  // As the room writer stores it: a marker byte before the declaration. A room file need not name
  // an address of its own. The controller, whose village takes the room, exists as in the program.
  CMainController::GetInstance();
  // The first round names an address, the second leaves the attribute out, and both must reach the
  // same template city.
  for (const char* refresh : {" RefreshURL=\"http://rooms.test/hall.vkx\"", ""}) {
    SCOPED_TRACE(refresh);
    // The escape for the marker byte ends at the angle bracket, which is no hex digit, so the file
    // starts with the single byte 2 followed by the declaration.
    const std::string path = WriteFile("room.vkx", std::string("\x02<?xml version=\"1.0\"?>\r\n"
                                                               "<Village TemplateCityId=\"77\" IsAdult=\"0\" "
                                                               "DisplayName=\"Hall\"") +
                                                       refresh + "/>\r\n");
    GetLoadingState().SetType4FileUrl(plat::Utf8ToWide(path).c_str());
    FreshQueue();
    ASSERT_TRUE(Layer().DoRequestVillageFile());
    ASSERT_TRUE(Queued(VillageFileLoading));
    FinishReading();
    EXPECT_TRUE(RoomLoadFlags.templateCity);
    EXPECT_FALSE(PendingLoadData.commandPresent);

    FreshQueue();
    ASSERT_TRUE(Layer().DoVillageLoaded());
    EXPECT_TRUE(Queued(PreRequestVillageTemplateCityLoad));
    FreshQueue();
    ASSERT_TRUE(Layer().DoPreRequestVillageTemplateCity());
    EXPECT_EQ(TemplateCityId, 77);
    EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kRoomId);
    EXPECT_EQ(CMainController::GetInstance()->GetVillage().m_displayName, CString(L"Hall"));
    // Clears the first round's 77, which would otherwise satisfy the check in the second round
    // even if that load set nothing.
    TemplateCityId = 0;
  }
}

TEST_F(RoomReaderTest, RoomFileWithACommandRunsTheCommandAndAGroupDocumentJoins) {
  InCity = true;
  vektest::TestControllerHost().currentCityId = [] { return 5; };
  const std::string path = WriteFile("cmd-room.vkx", R"(<?xml version="1.0"?>
<URLCommand URL="VekCity:5/RefreshCity:0"/>)");
  GetLoadingState().SetType4FileUrl(plat::Utf8ToWide(path).c_str());
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestVillageFile());
  FinishReading();
  // The file was read in room mode, yet its root element decides: the command is stored and no
  // template city is asked for.
  EXPECT_TRUE(PendingLoadData.commandPresent);
  ASSERT_TRUE(PendingLoadData.commandUrl);
  EXPECT_EQ(*PendingLoadData.commandUrl, CString(L"VekCity:5/RefreshCity:0"));
  EXPECT_FALSE(RoomLoadFlags.templateCity);
  // The room load has left the city, so the command asks for city 5 afresh.
  CHLEventsMgr* mgr = CHLEventsMgr::GetInstance();
  // Both managers are emptied, so the ids recorded below come from this one step.
  mgr->ClearQueue();
  FreshQueue();
  ASSERT_TRUE(Layer().DoVillageLoaded());
  g_readerSeenIds.clear();
  mgr->AddListenerForAll(&ReaderRecordEvent, false);
  mgr->ProcessDueEvents(HLE_FILTER_NORMAL, true);
  mgr->RemoveListener(&ReaderRecordEvent);
  mgr->ClearQueue();
  // The order matters here: the running load is stopped before the city is requested.
  EXPECT_EQ(g_readerSeenIds, (std::vector<std::int32_t>{HLE_StopLoading, HLE_RequestCity}));
  InCity = false;

  // A user-group document read as a room: the join is asked for.
  const std::string group = WriteFile("group.vkx", R"(<?xml version="1.0"?>
<UserGroup IP="127.0.0.1" Port="7100" GroupName="G" GroupId="1" JoinUid="2"/>)");
  GetLoadingState().SetType4FileUrl(plat::Utf8ToWide(group).c_str());
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestVillageFile());
  FinishReading();
  // This is the flag that makes DoVillageLoaded ask for the join.
  EXPECT_TRUE(RoomLoadFlags.joinGroup);
}

TEST_F(RoomReaderTest, CommandGroupsBecomeThePlacesCategoriesAndTour) {
  // Creates quads 1 to 3. The document also names quad 9, which the city lacks, to show what
  // becomes of an entry without a quad.
  for (int id : {1, 2, 3}) {
    city->GetOrCreateQuad(id);
    city->FinishQuad();
  }
  // The city's own category has the highest id before the load, 10, and the new ones are numbered
  // on from there.
  CWindowCategory own;
  own.id = 10;
  own.shortName = L"city ten";
  city->SetWindowCategory(own);
  const std::string path = WriteFile("tour.vkx", R"(<?xml version="1.0"?>
<URLCommand URL="" TakeSelectQuadGroupTour="40">
  <SelectQuadGroup DisplayName="Shops" SortOrder="2" SelectQuadGroupId="40">
    <SelectQuad QuadId="2" SortOrder="1" DisplayName="Baker"/><SelectQuad QuadId="9" SortOrder="2"/>
    <SelectQuad QuadId="1" SortOrder="3"/>
  </SelectQuadGroup>
  <SelectQuadGroup DisplayName="Cafes" SortOrder="1" SelectQuadGroupId="41"><SelectQuad QuadId="1" SortOrder="1"/></SelectQuadGroup>
</URLCommand>)");
  GetLoadingState().SetType4FileUrl(plat::Utf8ToWide(path).c_str());
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestVillageFile());
  FinishReading();
  // The changes keep the order of the document, Shops before Cafes. The sort order counts only
  // when the categories are registered.
  ASSERT_EQ(PendingPlace.contentChanges.size(), 2u);
  EXPECT_EQ(PendingPlace.pendingTourId, 40);
  const CPlaceContentChange& shops = PendingPlace.contentChanges[0];
  EXPECT_EQ(shops.name, CString(L"Shops"));
  EXPECT_EQ(shops.localId, 2);
  EXPECT_EQ(shops.tourId, 40);
  // Quad 9 is still listed here, since reading does not compare the entries with the city.
  ASSERT_EQ(shops.quads.size(), 3u);
  EXPECT_EQ(shops.quads[0].quadKey, 2);
  EXPECT_EQ(shops.quads[0].step, 1);
  EXPECT_EQ(shops.quads[0].text, CString(L"Baker"));

  // The installed category city is the scene's: categories after the city's own, tour by steps.
  InstallCitySceneLinks({[this]() -> C3DCity* { return city.get(); }, {}});
  ASSERT_EQ(GetPlaceCategoryCity(), &ScenePlaceCategoryCity());
  CHLEventsMgr::GetInstance()->ClearQueue();
  CMainController* controller = CMainController::GetInstance();
  // Registering twice must still give three categories, one of the city's own and two from the
  // document, so a repeated load replaces its categories and does not add them again.
  for (int load = 0; load < 2; ++load) {
    controller->DoRegisterPlaceCategories(true);
    EXPECT_EQ(CategoryBase, 10);
    ASSERT_EQ(city->GetWindowCategories().size(), 3u) << load;
  }
  // Ids follow the sort order above the base of 10: Cafes with 1 becomes 11, and Shops with 2
  // becomes 12.
  ASSERT_NE(city->FindWindowCategory(11), nullptr);
  EXPECT_EQ(city->FindWindowCategory(11)->shortName, CString(L"Cafes"));
  EXPECT_EQ(city->FindWindowCategory(12)->displayName, CString(L"Shops"));
  EXPECT_EQ(city->FindWindowCategory(12)->sortOrder, 12);
  // Quad 1 is in both groups and quad 2 in Shops alone. The quad has four slots, and unused ones
  // hold 0.
  EXPECT_EQ(city->FindQuad(1)->categories, (std::array<BYTE, 4>{11, 12, 0, 0}));
  EXPECT_EQ(city->FindQuad(2)->categories, (std::array<BYTE, 4>{12, 0, 0, 0}));
  controller->DoStartPlaceTour();
  // The map goes from step to quad. Step 1 is quad 2 and step 3 is quad 1; step 2 named the absent
  // quad 9 and is left out, without renumbering the others.
  EXPECT_EQ(TourMap, (std::map<std::int32_t, std::int32_t>{{1, 2}, {3, 1}}));
  EXPECT_EQ(LastToolbarAction, 1);
  // The link's function reaches the city through the fixture, so it is removed before the
  // tear-down destroys that city.
  InstallCitySceneLinks({});
  CHLEventsMgr::GetInstance()->ClearQueue();
  ResetPlaceCategoryState();
}

TEST_F(RoomReaderTest, RoomAddressReplyTakesTheRoomOrTheWebPageRoad) {
  // The village reply as the download hands it to the city, read on the city's reply thread.
  auto deliver = [this](const std::string& data) {
    C3DCity::VillageReply reply;
    reply.data = data;
    reply.url = L"http://rooms.test/hall.vkx";
    city->OnVillageReply(reply);
    // The parse runs on another thread. Its results have to be complete before the closing reply
    // below reports the end.
    ASSERT_TRUE(city->WaitForReplyParse(std::chrono::seconds(10)));
    C3DCity::VillageReply ended;
    // The data and the end arrive as two replies. VillageLoaded is expected after this second one,
    // which carries no data.
    ended.finished = true;
    city->OnVillageReply(ended);
    ASSERT_TRUE(Queued(VillageLoaded));
  };
  GetLoadingState().SetType3Url(L"rooms.test/hall.vkx");
  GetLoadingState().SetType5VillageUrl(L"http://rooms.test/hall.vkx");
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestVillageURL());
  ASSERT_EQ(villageRequests.size(), 1u);
  // Clears what the request step queued, so the VillageLoaded that deliver finds was queued by the
  // reply.
  FreshQueue();
  deliver(R"(<?xml version="1.0"?><Village TemplateCityId="78" DisplayName="Hall" RefreshURL="http://rooms.test/hall.vkx"/>)");
  FreshQueue();
  ASSERT_TRUE(Layer().DoVillageLoaded());
  EXPECT_TRUE(Queued(PreRequestVillageTemplateCityLoad));
  FreshQueue();
  ASSERT_TRUE(Layer().DoPreRequestVillageTemplateCity());
  EXPECT_EQ(TemplateCityId, 78);

  // A page instead of a room: shown in the web view, no template city.
  CHLEventsMgr* mgr = CHLEventsMgr::GetInstance();
  // Removes the first load's events, because the check at the end looks at the very first id
  // delivered.
  mgr->ClearQueue();
  GetLoadingState().SetType3Url(L"http://rooms.test/page.html");
  GetLoadingState().SetType5VillageUrl(L"http://rooms.test/page.html");
  FreshQueue();
  ASSERT_TRUE(Layer().DoRequestVillageURL());
  FreshQueue();
  C3DCity::VillageReply page;
  page.data = "<html><body>a page</body></html>";
  city->OnVillageReply(page);
  C3DCity::VillageReply ended;
  ended.finished = true;
  city->OnVillageReply(ended);
  FreshQueue();
  ASSERT_TRUE(Layer().DoVillageLoaded());
  EXPECT_FALSE(Queued(PreRequestVillageTemplateCityLoad));
  EXPECT_FALSE(RoomLoadFlags.openWebView);
  g_readerSeenIds.clear();
  mgr->AddListenerForAll(&ReaderRecordEvent, false);
  mgr->ProcessDueEvents(HLE_FILTER_NORMAL, true);
  mgr->RemoveListener(&ReaderRecordEvent);
  mgr->ClearQueue();
  ASSERT_FALSE(g_readerSeenIds.empty());
  // Only the first event is fixed; others may follow it.
  EXPECT_EQ(g_readerSeenIds[0], HLE_Int_RedrawOnFinishLoadingVillageURLHTML);
}

// The city's reader behind a gate the test opens; it may throw in place of reading.
class CGatedDocumentReader final : public IVekXMLDocumentReader {
public:
  bool CanParse() override { return GetCityDocumentReader().CanParse(); }
  // Called on the reading thread. It reports its arrival, then sleeps until the gate opens. The
  // wait tests the flag itself, so a gate opened beforehand lets the read pass straight through.
  // The throw comes after the gate, at the point where the real handler would have been made.
  std::unique_ptr<sax2handler_c> CreateHandler() override {
    std::unique_lock guard(lock);
    entered = true;
    changed.notify_all();
    changed.wait(guard, [this] { return open; });
    if (throws) throw std::runtime_error("unreadable");
    return GetCityDocumentReader().CreateHandler();
  }
  // The flag changes under the lock, so a reader about to sleep can't miss it. Nothing shuts the
  // gate again.
  void Open() {
    {
      std::scoped_lock guard(lock);
      open = true;
    }
    changed.notify_all();
  }
  // Returns false if no read has reached the gate within ten seconds, so a test fails instead of
  // hanging.
  bool WaitEntered() {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [this] { return entered; });
  }
  // Guards entered and open between the test and the reading thread. The throws flag is set before
  // a read can start and does not change during it.
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
  bool throws = false;
};

const char kCommandDocument[] = R"(<?xml version="1.0"?>
<!DOCTYPE URLCommand>
<URLCommand URL="VekCity:5/RefreshCity:0"/>)";

// A throw out of the parse must not end the program: the read ends with nothing, the reader is free.
TEST_F(RoomReaderTest, AParseThatThrowsFreesTheReader) {
  CGatedDocumentReader gated;
  // With the gate open from the start, the read does not wait but goes directly to the throw.
  gated.open = gated.throws = true;
  CVekXMLParser::SetDocumentReader(&gated);
  EXPECT_FALSE(Layer().DoParseCommandDocument(kCommandDocument));
  EXPECT_EQ(RoomReaderMode.load(), kRoomReaderIdle);
  EXPECT_FALSE(vektest::TestRoomLoadHost().ReaderBusy());
  // The gated reader is a local object, so the reading thread must be finished with it before the
  // city's reader takes its place and this body ends.
  ASSERT_TRUE(WaitForRoomReader(10000));
  CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());

  // The same document now succeeds, which shows that the failed read left the reader fit for use
  // and that the throw alone was the cause.
  ASSERT_TRUE(StartRoomRead(kRoomReaderUrlCommand, kCommandDocument));
  ASSERT_TRUE(WaitForRoomRead(kRoomReaderUrlCommand, 10));
  EXPECT_TRUE(PendingLoadData.commandPresent);
  ASSERT_TRUE(PendingLoadData.commandUrl);
  EXPECT_EQ(*PendingLoadData.commandUrl, CString(L"VekCity:5/RefreshCity:0"));
}

// A read the layer gave up on writes nothing under it when it ends late, and while it runs no
// other document takes the reader or its mode.
TEST_F(RoomReaderTest, AReadGivenUpOnLeavesNoResultsAndKeepsTheReader) {
  CGatedDocumentReader gated;
  CVekXMLParser::SetDocumentReader(&gated);
  int slept = 0;
  // The limit runs out at once in counted time while the gate keeps the read alive. The local
  // counter hides the fixture's own.
  vektest::TestRoomLoadHost().sleep = [&slept](int ms) { slept += ms; };
  EXPECT_FALSE(Layer().DoParseCommandDocument(kCommandDocument));
  EXPECT_EQ(slept, kCommandDocumentWaitMs);
  // No real time passed during the wait, so the reading thread may not have got as far as the gate
  // yet. From here on the read is known to be under way.
  ASSERT_TRUE(gated.WaitEntered());
  ASSERT_TRUE(vektest::TestRoomLoadHost().ReaderBusy());

  const std::string group = WriteFile("group.vkx", R"(<?xml version="1.0"?>
<!DOCTYPE UserGroup>
<UserGroup IP="127.0.0.1" Port="7100" GroupName="G" GroupId="1" JoinUid="2"/>)");
  // Both calls are refused while the old read holds the reader. The mode must stay that of the old
  // read, since the group file would otherwise change it.
  EXPECT_FALSE(Layer().DoParseCommandDocument(kCommandDocument));
  EXPECT_FALSE(Layer().DoTryProcessFileAsUserGroupOrURLCommand(CString(plat::Utf8ToWide(group).c_str())));
  EXPECT_EQ(RoomReaderMode.load(), kRoomReaderUrlCommand);

  // The order is fixed: open the gate, wait for the thread to end, and only then exchange the
  // local reader.
  gated.Open();
  ASSERT_TRUE(WaitForRoomReader(10000));
  CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
  EXPECT_EQ(RoomReaderMode.load(), kRoomReaderIdle);
  // Once let through, the read goes over the same valid document that sets these values in the
  // test above. Finding them unset shows that the late results were dropped.
  EXPECT_FALSE(PendingLoadData.commandPresent);
  EXPECT_FALSE(PendingLoadData.commandUrl);
  EXPECT_FALSE(RoomLoadFlags.joinGroup);
}

}  // namespace
