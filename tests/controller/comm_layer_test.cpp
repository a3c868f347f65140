// The communication layer's roads against fakes of the parts above it: the listener, the city
// request series, stall detection, the universe request and its checks, navigation and the
// Preferences' proxy rules.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include <boost/make_shared.hpp>

#include "app/app_resources.h"
#include "app/app_services.h"
#include "app/keyboard_input.h"
#include "app/view_input.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/view_switching.h"
#include "app/vek_menu.h"
#include "city/city.h"
#include "tests/controller/comm_layer_test_host.h"
#include "tests/controller/controller_test_host.h"
#include "controller/city_entry.h"
#include "controller/controller_input.h"
#include "controller/controller_state.h"
#include "controller/demo_handover.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/stats_posting.h"
#include "core/settings.h"
#include "dialogs/preferences.h"
#include "events/demo_player.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "net/request_ids.h"
#include "net/request_layer.h"
#include "net/request_record.h"
#include "net/res_man.h"
#include "net/universe.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "platform/ui/menu.h"
#include "platform/ui/answerer.h"
#include "serialization/connection_manager_wrapper.h"
#include "tests/net/res_man_test_util.h"
#include "tests/service/resource_server.h"
#include "tests/support/test_support.h"

using namespace Vekra;

namespace {

// Every high-level event the pump delivers, by id.
std::vector<std::int32_t> g_commSeenIds;
// Holds only the city ids of delivered HLE_RequestCity events, in delivery order, so an empty list
// means that no city was requested this way. Requests that a test makes by calling DoRequestCity
// directly do not show up here.
std::vector<std::int32_t> g_commSeenCities;
// A plain function with no object behind it, which is why it writes to globals; SetUp empties them
// before each test.
void CommRecordEvent(CHLEvent* event) {
  g_commSeenIds.push_back(event->GetId());
  std::int32_t city = 0;
  // The id test comes first, so the parameter is read only from city requests. A request without a
  // CityId adds nothing to the list rather than a 0.
  if (event->GetId() == HLE_RequestCity && event->GetParamInt(L"CityId", &city)) g_commSeenCities.push_back(city);
}
// Starts each test from reset process state and puts lambdas in place of the services the layer
// calls. Those lambdas capture the fixture, so what the layer does can be read from the requests,
// groupActions and stopRequests members, and changes a test makes to group are seen on the layer's
// next query. A test overrides a single hook by assigning it again after SetUp.
class CommLayerTest : public ::testing::Test {
protected:
  // The resets come before the fakes, settings and listeners are put in place, so that nothing a
  // previous test left can mix with them. A derived fixture has to run this first and add its own
  // hooks afterwards.
  void SetUp() override {
    ResetCommLayerProcessState();
    ResetControllerProcessState();
    CVekEventMgr::DestroyInstance();
    // A fresh manager with the layer's own listener, as the program's start leaves it: other
    // suites of this program end theirs, and the layer registers only once, when it is made.
    CHLEventsMgr::DestroyInstance();
    CHLEventsMgr::GetInstance()->AddListenerForAll(&CInterfaceCommunicationLayer::OnHLEvent, false);
    // Registered beside the layer's own listener, so it records the events a test dispatches as
    // well as those the layer posts in answer. Tests that check positions in the list must allow
    // for the first kind.
    CHLEventsMgr::GetInstance()->AddListenerForAll(&CommRecordEvent, false);
    g_commSeenIds.clear();
    g_commSeenCities.clear();
    // With the universe emptied, the only cities known are those a test adds with AddCity. The
    // unknown-city test depends on id 99 being absent.
    CUniverse::GetInstance()->Clear();
    CUniverse::GetInstance()->ClearFlagsAndDriverRules();
    CVekSettings* settings = CVekSettings::GetInstance();
    settings->Reset();
    // 1033 is the locale id of US English; the universe request test expects this same number as
    // the language it is sent with.
    settings->SetValue(VS_LanguageLCID, 1033);
    // Points the cache at the test's own temporary folder, so the disk checks can delete and
    // recreate it without touching a real cache.
    settings->SetText(VS_CachePath, plat::Utf8ToWide((dir.path() / "cache").string()).c_str());
    std::filesystem::create_directories(dir.path() / "cache");  // as the start-up work leaves it
    GetLoadingState() = CLoadingState();
    MainViewState = 0;
    stopRequests = 0;
    vektest::TestCommLayerHost().stopCityRequests = [this] { ++stopRequests; };
    // State 8 counts as logged in. The login tests replace this hook: 7 is also enough for a city
    // request, 3 is not, and at 2 a lookup is put off.
    vektest::TestCommLayerHost().loginState = [] { return 8; };
    vektest::TestCommLayerHost().setTextureCacheBounds = [](std::uint64_t, std::uint64_t) {};
    // 2^21 KB is 2,097,152 KB, or 2 GB, far above the 192000 KB limit, so the memory question does
    // not get in the way of tests about other things.
    vektest::TestCommLayerHost().totalPhysicalKB = [] { return std::uint64_t{1} << 21; };
    // 600 << 20 is 629,145,600 bytes, or 600 MB, more than the 500 MB the disk message asks for.
    // The disk tests return 0 instead, so that their outcome turns on the cache folder.
    vektest::TestCommLayerHost().textureCacheBytes = [] { return std::uint64_t{600} << 20; };
    // Records the request instead of sending it. Returning true reports it as sent, which lets the
    // layer go on to arm its timer; the unnamed numbers are not checked by these tests.
    vektest::TestCommLayerHost().sendCityRequest = [this](bool templateCity, const std::wstring& url, const std::wstring& key,
                                            LONG cityId, LONG, LONG, LONG, bool cachedOnly) {
      requests.push_back({templateCity, url, key, cityId, cachedOnly});
      return true;
    };
    // Hands out the member's value at the moment of the call, so a test can change the group
    // halfway and the next decision follows it.
    vektest::TestCommLayerHost().groupState = [this] { return group; };
    vektest::TestCommLayerHost().groupAction = [this](CommGroupAction action, std::uint32_t city, const CString& text) {
      // The text arrives by reference, so a copy is kept that stays valid after the call.
      groupActions.push_back({action, city, CString(text)});
    };
    // A fixed loader failure. The retry tests look for 0x800C0007 to see whether the loader's code
    // was taken over or an earlier code was kept.
    vektest::TestCommLayerHost().loaderResult = [](std::uint32_t* code, std::uint32_t* detail) {
      *code = 0x800C0007u;
      *detail = 3;
      return true;
    };
  }
  // Drops events still queued in both event systems. An event left behind would otherwise be found
  // by the next test's Queued or delivered by its pump.
  void TearDown() override {
    ResetCommLayerProcessState();
    CHLEventsMgr::GetInstance()->ClearQueue();
    CVekEventMgr::DestroyInstance();
  }

  // Dereferences the global without a check, so it may be used only while the layer exists.
  static CInterfaceCommunicationLayer& Layer() { return *g_interfaceCommunicationLayer; }
  // Looks through both lists of the low-level event manager and removes nothing. High-level events
  // are kept elsewhere and become visible only through PumpHighLevel and the recorded ids.
  static bool Queued(std::int32_t code) {
    return CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, VEK_LIST_BOTH);
  }
  // Posted high-level events wait in their queue until this runs. An expectation on the recorded
  // ids or cities that skips the pump sees only events that were dispatched directly.
  static void PumpHighLevel() {
    CHLEventsMgr::GetInstance()->ProcessDueEvents(HLE_FILTER_NORMAL, true);
  }
  // A failed ASSERT in a helper leaves only the helper: the test is marked as failed, but its body
  // carries on without the city.
  static void AddCity(std::int32_t id, const wchar_t* url, const wchar_t* key, bool adult = false) {
    CUniverseCity city;
    city.CityId = id;
    city.URL = url;
    city.PublicKey = key;
    // A gated type of 1 is what makes the layer treat the city as adult; the default of 0 raises
    // no question.
    city.GatedType = adult ? 1 : 0;
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
  }

  // SetUp fills this by position in a braced list, so the order of the members must match the
  // order used there.
  struct Request {
    bool templateCity;
    std::wstring url;
    std::wstring key;
    LONG cityId;
    bool cachedOnly;
  };
  struct GroupCall {
    CommGroupAction action;
    std::uint32_t city;
    CString text;
  };
  // Being a member, it exists before SetUp runs and is destroyed after TearDown, so the cache path
  // stays valid for the whole test.
  vektest::TempDir dir;
  std::vector<Request> requests;
  std::vector<GroupCall> groupActions;
  CCommGroupState group;
  int stopRequests = 0;
};

// The accepted event comes first, then all state is cleared, so the checks that nothing happened
// cannot be confused by what the first event left. The last two parts differ only in origin: the
// same exit event is ignored from a group agent and obeyed when local.
TEST_F(CommLayerTest, ListenerActsOnItsIdsAndIgnoresTheRest) {
  CHLRequestCityEvent city;
  city.SetCityId(42);
  // Dispatching calls the listeners at once with this stack object, without the queue, so the
  // effects can be checked on the next line.
  CHLEventsMgr::GetInstance()->DispatchEvent(&city);
  EXPECT_EQ(GetLoadingState().CityId(), 42);
  EXPECT_TRUE(Queued(RequestCityLoad));

  // An id outside the eight changes nothing.
  CVekEventMgr::DestroyInstance();
  // Replaced with a fresh state so that a type of kNone further down shows that neither of the
  // next two events started a load.
  GetLoadingState() = CLoadingState();
  CHLEvent other(HLE_ChangeSpeed);
  CHLEventsMgr::GetInstance()->DispatchEvent(&other);
  CHLEvent exitFromGroup(HLE_ExitApp);
  // Origin 2 marks an event that came from a group agent. An event whose origin is not set counts
  // as local.
  exitFromGroup.SetOrigin(2);
  CHLEventsMgr::GetInstance()->DispatchEvent(&exitFromGroup);
  EXPECT_EQ(stopRequests, 0);  // a group agent cannot end the program
  EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kNone);

  CHLEvent exitLocal(HLE_ExitApp);
  CHLEventsMgr::GetInstance()->DispatchEvent(&exitLocal);
  EXPECT_EQ(stopRequests, 1);
}

// Three requests, judged by where they came from. A local one with the calling-app flag is
// dropped, the same one with origin 1, a replay, is followed, and a file path from a group agent
// with origin 2 is dropped while the group is online.
TEST_F(CommLayerTest, VillageRequestIgnoredByTheCallingAppOnlyWhenLocal) {
  CHLRequestVillageEvent local;
  local.SetVillageUrl(L"http://rooms/a.vkx");
  local.SetCallingAppIgnore(true);
  CHLEventsMgr::GetInstance()->DispatchEvent(&local);
  EXPECT_FALSE(GetLoadingState().HasUrl());

  CHLRequestVillageEvent replayed;
  replayed.SetVillageUrl(L"http://rooms/a.vkx");
  replayed.SetCallingAppIgnore(true);
  // The origin is the only difference from the event above, so it alone explains why this one is
  // followed in spite of the flag.
  replayed.SetOrigin(1);
  CHLEventsMgr::GetInstance()->DispatchEvent(&replayed);
  CString url;
  GetLoadingState().GetUrl(&url);
  EXPECT_EQ(url, CString(L"http://rooms/a.vkx"));

  // Online in a party, a group agent's file address is ignored; an http one is followed.
  GetLoadingState() = CLoadingState();
  group.online = true;
  CHLRequestVillageEvent file;
  file.SetVillageUrl(L"/home/u/room.vkx");
  file.SetOrigin(2);
  CHLEventsMgr::GetInstance()->DispatchEvent(&file);
  EXPECT_FALSE(GetLoadingState().HasUrl());
  // The ignored file address is not passed on to the party either.
  EXPECT_TRUE(groupActions.empty());
}

// DoRequestCity returns false while the login is not far enough, sends nothing and makes the
// caller wait a little on each pass. Once the state reaches 7 the same call sends one request and
// sets up everything that belongs to a running load.
TEST_F(CommLayerTest, CityRequestWaitsForLoginOnEveryPass) {
  AddCity(7, L"http://cities/seven/", L"key7");
  GetLoadingState().SetType1CityId(7);
  // The hook captures this variable by reference, so assigning to it later changes the state the
  // layer sees without installing a new hook.
  int login = 3;
  vektest::TestCommLayerHost().loginState = [&login] { return login; };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Layer().DoRequestCity(false, false));
  EXPECT_FALSE(Layer().DoRequestCity(false, false));
  // Two refusals together must take at least 30 ms, about 15 ms each, which keeps a repeating
  // queue from spinning. Only a lower bound is checked, so a slow machine cannot fail it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_TRUE(requests.empty());

  login = 7;
  EXPECT_TRUE(Layer().DoRequestCity(false, false));
  ASSERT_EQ(requests.size(), 1u);
  // The address requested is the city's own address with "server" appended, so the stored city
  // address has to end in a slash.
  EXPECT_EQ(requests[0].url, L"http://cities/seven/server");
  EXPECT_EQ(requests[0].key, L"key7");
  EXPECT_EQ(requests[0].cityId, 7);
  EXPECT_FALSE(requests[0].cachedOnly);
  EXPECT_EQ(MainViewState, 8);
  EXPECT_EQ(LoadingCityId, 7);
  EXPECT_TRUE(Layer().CityRequestActive());
  EXPECT_EQ(Layer().RequestUrl(), CString(L"http://cities/seven/server"));
  EXPECT_TRUE(Queued(TimerCityRequestResourceSummary));
  EXPECT_EQ(FrameCap.waitStepCount, CFrameCapValues::kStepCountReduced);
  // The first city request of the run opens the groups window.
  EXPECT_TRUE(FirstCityRequested);
  // The groups window is asked for through the high-level queue, so the event is recorded only
  // after a pump.
  PumpHighLevel();
  EXPECT_NE(std::find(g_commSeenIds.begin(), g_commSeenIds.end(), HLE_Int_ShowGroupsWnd), g_commSeenIds.end());
}

// A new request series posts the statistics of the city requested before it; a re-request of the
// same series does not.
TEST_F(CommLayerTest, ANewCityRequestPostsThePreviousCitysStatistics) {
  AddCity(7, L"http://cities/seven/", L"key7");
  AddCity(8, L"http://cities/eight/", L"key8");
  // This object is shared by the whole process. It is reset here and again at the end, so no city
  // id crosses into or out of this test.
  CStatsPosting& posting = GetStatsPosting();
  posting.Reset();
  GetLoadingState().SetType1CityId(7);
  ASSERT_TRUE(Layer().DoRequestCity(false, false));
  EXPECT_EQ(posting.StatsCityId(), 0);  // no city before the first
  GetLoadingState().SetType1CityId(8);
  ASSERT_TRUE(Layer().DoRequestCity(false, false));
  EXPECT_EQ(posting.StatsCityId(), 7);

  posting.Reset();
  // The first argument marks a re-request. City 8 is already the current series, so after the
  // reset the id has to stay 0; a new series would have set it to 8.
  ASSERT_TRUE(Layer().DoRequestCity(true, false));
  EXPECT_EQ(posting.StatsCityId(), 0);
  posting.Reset();
}

// The call returns true although nothing is sent: true means the event was dealt with and need not
// come round again. Only the wait for login returns false, because only that can succeed on a
// later pass.
TEST_F(CommLayerTest, UnknownCityShowsItsBoxAndRequestsNothing) {
  plat::ScopedAnswerer scoped(std::make_shared<plat::ScriptedAnswerer>());
  auto answerer = std::static_pointer_cast<plat::ScriptedAnswerer>(plat::CurrentAnswerer());
  GetLoadingState().SetType1CityId(99);
  // Throws away what setting the city queued, so the StopLoading found below must come from the
  // failed request.
  CVekEventMgr::DestroyInstance();
  EXPECT_TRUE(Layer().DoRequestCity(false, false));
  EXPECT_TRUE(requests.empty());
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.text, CString(L"Cannot find City or Room to load."));
  EXPECT_TRUE(Queued(StopLoading));
}

// Traces one whole series of unforced failures: numbers 1 to 4 post an ordinary re-request, number
// 5 a request limited to cached resources, and number 6 asks the user and sets the counter back to
// 0.
TEST_F(CommLayerTest, RetrySeriesOutsideAGroup) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  AddCity(7, L"http://cities/seven/", L"key7");
  GetLoadingState().SetType1CityId(7);
  ASSERT_TRUE(Layer().DoRequestCity(false, false));

  const std::int32_t expected[] = {ReRequestCityLoad, ReRequestCityLoad, ReRequestCityLoad, ReRequestCityLoad,
                                   ReRequestCityUseCachedResourceCPSOnly};
  for (std::int32_t code : expected) {
    // A new event manager for each failure, because an event left from the failure before would
    // satisfy the check by itself.
    CVekEventMgr::DestroyInstance();
    EXPECT_TRUE(Layer().DoCityConnectionError(false));
    EXPECT_TRUE(Queued(code)) << code;
  }
  EXPECT_EQ(Layer().LastErrorCode(), 0x800C0007u);  // copied from the loader at the fall-back

  // The sixth asks; Cancel away from the airport goes to the airport.
  answerer->QueueBoxAnswer(IDCANCEL);
  CVekEventMgr::DestroyInstance();
  EXPECT_TRUE(Layer().DoCityConnectionError(false));
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  const auto box = answerer->Boxes()[0].box;
  EXPECT_EQ(box.caption, CString(L"Vek Error"));
  // The box type also carries icon and default-button bits; the mask leaves only the set of
  // buttons.
  EXPECT_EQ(box.type & MB_TYPEMASK, MB_RETRYCANCEL);
  const std::wstring text = box.text.GetString();
  EXPECT_EQ(text.find(L"Your city connection failed.\r\nIf you press cancel you will return to the Airport\r\n"), 0u);
  EXPECT_NE(text.find(L"(UnknownError 0x800c0007)"), std::wstring::npos);
  // With the counter at 0 the next request gets a full series of retries again.
  EXPECT_EQ(Layer().CityRetries(), 0);
  EXPECT_TRUE(LoadFailed);
  PumpHighLevel();
  ASSERT_EQ(g_commSeenCities.size(), 1u);
  EXPECT_EQ(g_commSeenCities[0], 1000);
}

// The same series with two differences. In a group there is no cached-only step, so the question
// comes at failure 5 and not at 6; and since the city is already the airport, Cancel has no
// airport to go to and posts no city request.
TEST_F(CommLayerTest, RetrySeriesInAGroupAndAtTheAirport) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  AddCity(1000, L"http://cities/airport/", L"keyA");
  GetLoadingState().SetType1CityId(1000);
  group.online = true;
  // Mode 1 is a follower. That is why Cancel is worded as leaving the party and why the layer
  // detaches.
  group.mode = 1;
  ASSERT_TRUE(Layer().DoRequestCity(false, false));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Layer().DoCityConnectionError(false));
  EXPECT_TRUE(answerer->Boxes().empty());
  // In a group the fifth failure asks at once (no cached-only request).
  answerer->QueueBoxAnswer(IDCANCEL);
  CVekEventMgr::DestroyInstance();
  // Forgets the group calls made by the request and the four silent retries, so the count of two
  // below belongs to the question alone.
  groupActions.clear();
  EXPECT_TRUE(Layer().DoCityConnectionError(false));
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(std::wstring(answerer->Boxes()[0].box.text.GetString())
                .find(L"Your city connection failed.\r\nIf you press cancel you will stop following the party.\r\n"),
            0u);
  EXPECT_FALSE(Queued(ReRequestCityUseCachedResourceCPSOnly));
  // A follower is detached; at the airport nothing more is requested but the empty location.
  ASSERT_EQ(groupActions.size(), 2u);
  EXPECT_EQ(groupActions[0].action, CommGroupAction::Detach);
  EXPECT_EQ(groupActions[1].action, CommGroupAction::SendLocation);
  EXPECT_EQ(groupActions[1].city, 0u);
  PumpHighLevel();
  EXPECT_TRUE(g_commSeenCities.empty());
}

// With the argument true the failure was decided by the layer and not by the loader, so an error
// code set beforehand must survive up to the question, where the unforced series would have taken
// the loader's code. Answering the question clears it.
TEST_F(CommLayerTest, ForcedErrorKeepsTheStallCodeForTheQuestion) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  AddCity(7, L"http://cities/seven/", L"key7");
  GetLoadingState().SetType1CityId(7);
  ASSERT_TRUE(Layer().DoRequestCity(false, false));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Layer().DoCityConnectionError(true));
  // Set just before failure 5, the step at which the unforced series copies 0x800C0007 from the
  // loader. Finding another code afterwards proves that the copy was left out.
  Layer().SetLastError(CInterfaceCommunicationLayer::kDownloadFailure, 0);
  ASSERT_TRUE(Layer().DoCityConnectionError(true));  // the fall-back does not overwrite it
  EXPECT_EQ(Layer().LastErrorCode(), CInterfaceCommunicationLayer::kDownloadFailure);
  answerer->QueueBoxAnswer(IDRETRY);
  ASSERT_TRUE(Layer().DoCityConnectionError(true));
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  // The kept code ends in 8 while the loader's fixed one ends in 7, so the text shows which of the
  // two was used.
  EXPECT_NE(std::wstring(answerer->Boxes()[0].box.text.GetString()).find(L"(GenericReceivedDataError 0x800c0008)"), std::wstring::npos);
  EXPECT_EQ(Layer().LastErrorCode(), 0u);
  // Retry sets the same city again.
  EXPECT_EQ(GetLoadingState().CityId(), 7);
}

// The timer's three outcomes in turn: progress since the last check re-arms it, no progress posts
// the failure with no delay, and a reply already in the queue makes it do nothing.
TEST_F(CommLayerTest, StallDetectionPostsTheFailureOrWatchesOn) {
  // The progress counters belong to the process and not to the layer. Resetting them makes the
  // bytes reported below the movement that the timer sees.
  ResetDownloadProgress();
  AddCity(7, L"http://cities/seven/", L"key7");
  GetLoadingState().SetType1CityId(7);
  ASSERT_TRUE(Layer().DoRequestCity(false, false));
  CVekEventMgr::DestroyInstance();
  // Counters moved: the timer goes back into the pending list.
  auto listener = boost::make_shared<CConnectionListener>();
  listener->OnBytesReceived(1, 10);
  EXPECT_TRUE(Layer().DoCityRequestTimer());
  EXPECT_TRUE(CVekEventMgr::GetInstance()->FindEvent(TimerCityRequestResourceSummary, nullptr, nullptr, VEK_LIST_PENDING));
  EXPECT_FALSE(Queued(CityConnectionError));
  // Unchanged since that check: the failure at once.
  CVekEventMgr::DestroyInstance();
  EXPECT_TRUE(Layer().DoCityRequestTimer());
  // Starts at a value the event cannot have, so the 0 found below was really written by FindEvent.
  float timer = -1;
  ASSERT_TRUE(CVekEventMgr::GetInstance()->FindEvent(CityConnectionError, &timer, nullptr, VEK_LIST_BOTH));
  EXPECT_EQ(timer, 0.0f);
  // A reply already queued: nothing is done.
  CVekEventMgr::DestroyInstance();
  // The counters still have not moved, so without this queued reply the timer would post a
  // failure, as it just did. The queued reply has to win over the stall.
  CVekEventMgr::GetInstance()->PostEvent(CityReplyResourceSummary, false, 0, 0, VEK_LIST_BOTH);
  EXPECT_TRUE(Layer().DoCityRequestTimer());
  EXPECT_FALSE(Queued(CityConnectionError));
  EXPECT_FALSE(Queued(TimerCityRequestResourceSummary));
}

// Without the request layer the setting is refused, and both the layer's mode and the shared flag
// stay off. Once the layer is up, the two change together.
TEST_F(CommLayerTest, CacheBypassNeedsTheResourceManager) {
  // The request layer is shared with other tests. Whether it was up is noted here, because this
  // test shuts it down in any case and has to bring it back at the end.
  const bool hadLayer = GetConnectionListener() != nullptr;
  ShutdownRequestLayer();
  Layer().SetCacheBypassMode(1);
  EXPECT_EQ(Layer().CacheBypassMode(), 0);
  EXPECT_FALSE(CacheBypassFlag.load());
  InitRequestLayer();
  Layer().SetCacheBypassMode(1);
  EXPECT_EQ(Layer().CacheBypassMode(), 1);
  EXPECT_TRUE(CacheBypassFlag.load());
  Layer().SetCacheBypassMode(0);
  EXPECT_FALSE(CacheBypassFlag.load());
  ShutdownRequestLayer();
  // The main controller's layer, when an earlier test made one, stays for the later tests.
  if (hadLayer) InitRequestLayer();
}

// A numbered demo asked for by its event (a command URL's RunDemo, the party's leader) is written
// from the city's cached recorder file into the cache folder and played; with none cached, nothing
// starts.
TEST_F(CommLayerTest, ANumberedDemosEventPlaysTheCitysCachedRecording) {
  // Remembers what already existed, so the end of the test takes down only what the test itself
  // made and later tests find the layer and the controller as before.
  const bool hadLayer = GetConnectionListener() != nullptr;
  if (!hadLayer) InitRequestLayer();
  const bool hadController = CMainController::HasInstance();
  (void)CMainController::GetInstance();  // made first: its start-up work sets the cache folders
  // This key must be the partner of the private test key that signs the recording's envelope
  // below.
  CpsSetPublicKey(restest::TestKeyText());
  const std::filesystem::path cache = dir.path() / "cache";
  CVekSettings::GetInstance()->SetText(VS_CacheFolder, CString(plat::Utf8ToWide(cache.string()).c_str()));
  GetRequestResMan()->SetCacheFolder(plat::Utf8ToWide(cache.string()));
  InCity = true;
  vektest::TestControllerHost().currentCityId = [] { return 12; };
  CDemoHandover& handover = GetDemoHandover();
  handover.Reset();
  // The order matters: the pass without a cached file has to come first, because the second pass
  // leaves both the cached recording and the written demo behind.
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    if (cached) {
      ResourceCPS recording;
      recording.type = 10005;
      recording.id = 2;
      const std::string bytes = "a recording";
      recording.data.Assign(bytes.data(), static_cast<LONG>(bytes.size()));
      // The path holds everything the lookup goes by: city 12 gives the folder r12, and the type
      // 10005 and id 2 set above appear in the file name. If one of them differs from the event or
      // the current city, the recording is not found.
      vektest::WriteFile(cache / "r12" / "Lang0_Type10005_Res2.cr",
                         vektest::ResourceEnvelope(recording, vektest::FixturePath("keys/test_private.pem")));
    }
    CHLPlayDemoNum play;
    play.SetParamInt(L"DemoId", 2);
    CHLEventsMgr::GetInstance()->DispatchEvent(&play);
    EXPECT_EQ(std::filesystem::exists(cache / "Demo_2.rec"), cached);
    EXPECT_EQ(handover.ResumeFlag(), cached) << "the playback was started";
  }
  // Reads only when the file is there; a missing file has already been reported inside the loop.
  if (std::filesystem::exists(cache / "Demo_2.rec")) EXPECT_EQ(vektest::ReadFile(cache / "Demo_2.rec"), "a recording");
  handover.Reset();
  RecorderMode = 0;
  InCity = false;
  CVekSettings::GetInstance()->ClearText(VS_CacheFolder);
  GetRequestResMan()->SetCacheFolder(L"");
  // Taken down in the reverse order of making: the controller first, then the request layer it was
  // made on top of.
  if (!hadController) CMainController::DestroyInstance();
  if (!hadLayer) ShutdownRequestLayer();
}

// Six failures in a row: four plain retries, one limited to cached resources, then an event that
// leads to the connection problem dialog. Unlike the city series, the last step only posts an
// event; the dialog is run separately by DoShowUniverseConnectionError.
TEST_F(CommLayerTest, UniverseFailuresRetryThenFallBackThenAsk) {
  const std::int32_t expected[] = {ReRequestUniverse,
                                   ReRequestUniverse,
                                   ReRequestUniverse,
                                   ReRequestUniverse,
                                   ReRequestUniverseUseCachedResourceCPSOnly,
                                   GoingToStartInVek_UniverseConnectionError};
  for (std::int32_t code : expected) {
    CVekEventMgr::DestroyInstance();
    EXPECT_TRUE(Layer().DoUniverseConnectionError());
    EXPECT_TRUE(Queued(code)) << code;
  }
  EXPECT_EQ(Layer().UniverseRetries(), 0);
  int dialogs = 0;
  vektest::TestCommLayerHost().runConnectionProblemDialog = [&dialogs] { ++dialogs; };
  Layer().DoShowUniverseConnectionError();
  EXPECT_EQ(dialogs, 1);
}

// Runs the request twice. The first does the once-only work, counting the use and starting the
// page renderers; the repeat only sends again, this time limited to cached resources. The
// expectations inside the hook are checked for both sends.
TEST_F(CommLayerTest, UniverseRequestChecksThenSends) {
  int sent = 0;
  bool cached = false;
  vektest::TestCommLayerHost().requestUniverse = [&](LONG language, LONG timeout, bool cachedOnly) {
    EXPECT_EQ(language, 1033);
    EXPECT_EQ(timeout, 300);
    cached = cachedOnly;
    ++sent;
    return true;
  };
  int renderers = 0;
  // Counts the call and returns true in one expression, since the count is at least 1 after the
  // increment.
  vektest::TestCommLayerHost().startPageRenderers = [&renderers] { return ++renderers > 0; };
  PageRenderersToBeStarted = true;
  // A first start: the cache folder does not exist yet; it is made and no disk message shows.
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  EXPECT_TRUE(Layer().DoRequestUniverse(false, false));
  EXPECT_TRUE(answerer->Boxes().empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "cache"));
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(renderers, 1);
  EXPECT_EQ(MainViewState, 6);
  EXPECT_TRUE(Layer().UniverseRequestActive());
  EXPECT_TRUE(Queued(TimerUniverseRequestResourceSummary));
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_UsedCount), 1.0f);
  // The renderers start once per run.
  EXPECT_TRUE(Layer().DoRequestUniverse(true, true));
  EXPECT_EQ(renderers, 1);
  EXPECT_TRUE(cached);
  EXPECT_TRUE(Layer().UniverseCachedOnly());
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_UsedCount), 1.0f);
}

// Tests the limit from both sides: 191999 KB raises the question, 192000 KB passes. On Cancel the
// call still returns true, as the event is finished with, but no request goes out and the program
// starts to quit.
TEST_F(CommLayerTest, TooLittleMemoryAsksAndCancelQuits) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  vektest::TestCommLayerHost().totalPhysicalKB = [] { return std::uint64_t{191999}; };
  int sent = 0;
  vektest::TestCommLayerHost().requestUniverse = [&sent](LONG, LONG, bool) { return ++sent > 0; };
  answerer->QueueBoxAnswer(IDCANCEL);
  EXPECT_TRUE(Layer().DoRequestUniverse(false, false));
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.type & MB_DEFMASK, MB_DEFBUTTON2);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(stopRequests, 1);  // the quit stops the city requests
  // 192000 KB passes.
  vektest::TestCommLayerHost().totalPhysicalKB = [] { return std::uint64_t{192000}; };
  EXPECT_TRUE(Layer().DoCheckMemory());
}

// The check, the question and the Preferences form a loop. The first visit leaves the folder
// missing, so the question returns; the second visit creates it, and the third check passes
// without a box. That makes two boxes and two visits.
TEST_F(CommLayerTest, ShortDiskAsksAndOkOpensPreferencesWithCacheLimits) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  vektest::TestCommLayerHost().textureCacheBytes = [] { return std::uint64_t{0}; };
  // A missing cache folder fails the check (it is not made here), and the question comes back
  // after each visit to the Preferences until the check passes.
  std::filesystem::remove(dir.path() / "cache");
  int preferences = 0;
  vektest::TestCommLayerHost().runPreferences = [&](PreferencesValues& values) {
    ++preferences;
    EXPECT_TRUE(values.lowDiskMode);
    EXPECT_TRUE(values.openOnAdvanced);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cache"));
    // Creating the folder during the second visit is what ends the loop. Were it never created,
    // the questions would outnumber the two queued answers.
    if (preferences == 2) std::filesystem::create_directories(dir.path() / "cache");
  };
  answerer->QueueBoxAnswer(IDOK);
  answerer->QueueBoxAnswer(IDOK);
  EXPECT_TRUE(Layer().DoEnsureFreeDiskSpace());
  EXPECT_EQ(preferences, 2);
  ASSERT_EQ(answerer->Boxes().size(), 2u);
  EXPECT_EQ(std::wstring(answerer->Boxes()[1].box.text.GetString()),
            L"There is insufficient free disk space for Vek.\r\nPlease free up at least 500MB of space.");
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_CacheSizeLimit), 500.0f);
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_CacheSizeReduction), 75.0f);
}

// A cache folder that cannot be written to (here one nobody may write to, the process table) is
// told, not passed over with no page ever shown.
TEST_F(CommLayerTest, ACacheFolderThatCannotBeWrittenIsToldAndOkOpensThePreferences) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  vektest::TestCommLayerHost().textureCacheBytes = [] { return std::uint64_t{0}; };
  // This directory exists, so the failure comes from writing to it and not from a missing folder,
  // as in the test before. Creating files there fails even for root.
  CVekSettings::GetInstance()->SetText(VS_CachePath, L"/proc");
  int preferences = 0;
  vektest::TestCommLayerHost().runPreferences = [&](PreferencesValues& values) {
    ++preferences;
    EXPECT_TRUE(values.openOnAdvanced);
  };
  answerer->QueueBoxAnswer(IDOK);
  // A single check asks once and does not loop. It returns 1 after OK and a visit to the
  // Preferences and 2 after Cancel, which lets a caller choose between checking again and giving
  // up.
  EXPECT_EQ(Layer().DoCheckFreeDiskSpace(), 1);
  EXPECT_EQ(preferences, 1);
  answerer->QueueBoxAnswer(IDCANCEL);
  EXPECT_EQ(Layer().DoCheckFreeDiskSpace(), 2);
  ASSERT_EQ(answerer->Boxes().size(), 2u);
  EXPECT_EQ(std::wstring(answerer->Boxes()[0].box.text.GetString()).find(L"Vek cannot write to its cache folder:\r\n/proc\r\n"),
            0u);
}

TEST_F(CommLayerTest, UpgradeOpensOnlyWebAddresses) {
  std::vector<CString> opened;
  vektest::TestCommLayerHost().openExternalUrl = [&opened](const CString& url) { opened.push_back(url); };
  EXPECT_FALSE(CInterfaceCommunicationLayer::OpenUpgradeUrl(L"file:///bin/sh"));
  EXPECT_FALSE(CInterfaceCommunicationLayer::OpenUpgradeUrl(L"javascript:alert(1)"));
  EXPECT_FALSE(CInterfaceCommunicationLayer::OpenUpgradeUrl(L""));
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(CInterfaceCommunicationLayer::OpenUpgradeUrl(L"HTTPS://vek.example/upgrade"));
  ASSERT_EQ(opened.size(), 1u);
}

// The header gives its times in milliseconds and the limits are kept in seconds, so 60000 becomes
// 60 and 12000 becomes 12.0, while the attempts are copied as they are.
TEST_F(CommLayerTest, UniverseLoadedAppliesLimitsAndStartsAtTheDefaultCity) {
  CUniverseHeader& header = CUniverse::GetInstance()->GetHeader();
  header.CityRequestAttempts = 2;
  header.CityRequestTotalTimeout = 60000;
  header.CityRequestSummaryTimeout = 12000;
  CVekSettings::GetInstance()->SetValue(VS_DefaultCityID, 7);
  // Marks the default city as the user's own choice, so the start takes city 7. That city is not
  // in the universe here: the start only sets the id, and looking it up is left to the request
  // that follows.
  CVekSettings::GetInstance()->SetValue(VS_UserSelectedDefaultCity, 1);
  int ended = 0;
  vektest::TestCommLayerHost().endSplash = [&ended] { ++ended; };
  vektest::TestCommLayerHost().closeUniverseRequest = [] {};
  vektest::TestCommLayerHost().rebuildBookmarkMenus = [] {};
  EXPECT_TRUE(Layer().DoUniverseLoaded());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(CityRequestLimits.attempts, 2);
  EXPECT_EQ(CityRequestLimits.timeoutSeconds, 60);
  EXPECT_FLOAT_EQ(CityRequestLimits.summaryDelaySeconds, 12.0f);
  EXPECT_EQ(header.ThumbnailProcessingPerSecond, 12);
  EXPECT_EQ(header.ThumbnailProcessingSleep, 25);
  EXPECT_EQ(GetLoadingState().CityId(), 7);
  EXPECT_TRUE(Queued(GoingToStartInVek));
  EXPECT_TRUE(StartUpStepsDone);
}

// The default place is kept in two forms, a city id and a room address, and both must go. If one
// stayed, the next start would still find a place to load. With neither left, the view goes to
// state 1 and no load begins.
TEST_F(CommLayerTest, StartAtHomeClearsAnAdultDefaultForANonAdultUser) {
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_Flags, 2);
  settings->SetValue(VS_DefaultCityID, 7);
  settings->SetText(VS_DefaultCityURLPath, L"http://rooms/r.vkx");
  Layer().DoStartAtHome(true);
  EXPECT_EQ(settings->GetValue(VS_DefaultCityID), 0.0f);
  EXPECT_TRUE(settings->GetText(VS_DefaultCityURLPath).IsEmpty());
  EXPECT_EQ(MainViewState, 1);
  EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kNone);
}

// From 1 the counter goes to 2, 3 and 4, and each step posts the event for the next slide. The
// step to 5 posts nothing, which ends the chain, and a stray further call leaves the counter at 5
// instead of running on.
TEST_F(CommLayerTest, InstallerSlidesStopAfterTheLast) {
  InstallerSlideCounter = 1;
  for (int slide = 2; slide <= 4; ++slide) {
    CVekEventMgr::DestroyInstance();
    EXPECT_TRUE(Layer().DoChangeInstallerSlide());
    EXPECT_EQ(InstallerSlideCounter, slide);
    EXPECT_TRUE(Queued(ChangeInstallerSlide));
  }
  CVekEventMgr::DestroyInstance();
  EXPECT_TRUE(Layer().DoChangeInstallerSlide());
  EXPECT_EQ(InstallerSlideCounter, 5);
  EXPECT_FALSE(Queued(ChangeInstallerSlide));
  EXPECT_TRUE(Layer().DoChangeInstallerSlide());
  EXPECT_EQ(InstallerSlideCounter, 5);
}

// The question appears only when the city is adult and the user leads an online group with active
// followers. "No" is the default button; choosing it returns false and posts no city request.
TEST_F(CommLayerTest, AdultCityAskedOnlyOfALeaderWithActiveFollowers) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  AddCity(66, L"http://cities/adult/", L"k", true);
  group.online = true;
  group.mode = 0;
  group.leader = true;
  group.activeFollowers = 2;
  answerer->QueueBoxAnswer(IDNO);
  EXPECT_FALSE(Layer().DoHLGotoCity(66));
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.type & MB_TYPEMASK, MB_YESNO);
  EXPECT_EQ(answerer->Boxes()[0].box.type & MB_DEFMASK, MB_DEFBUTTON2);
  PumpHighLevel();
  EXPECT_TRUE(g_commSeenCities.empty());
  // No active followers: no question.
  group.activeFollowers = 0;
  EXPECT_TRUE(Layer().DoHLGotoCity(66));
  // The count is still 1, so the second call went ahead without a box; no answer was queued for
  // one.
  EXPECT_EQ(answerer->Boxes().size(), 1u);
  PumpHighLevel();
  ASSERT_EQ(g_commSeenCities.size(), 1u);
  EXPECT_EQ(g_commSeenCities[0], 66);
}

// A path on this machine means nothing to the other members, so it becomes an internal file
// request. The http address becomes an ordinary village request and is the only one passed to the
// group. The two events arrive in the order of the calls.
TEST_F(CommLayerTest, RoomFileInAGroupBecomesAFileRequest) {
  group.online = true;
  Layer().DoHLGotoVillage(L"/home/u/room.vkx", false);
  Layer().DoHLGotoVillage(L"http://rooms/r.vkx", true);
  PumpHighLevel();
  ASSERT_GE(g_commSeenIds.size(), 2u);
  EXPECT_EQ(g_commSeenIds[0], HLE_Int_RequestVillageFile);
  EXPECT_EQ(g_commSeenIds[1], HLE_RequestVillage);
  ASSERT_EQ(groupActions.size(), 1u);
  EXPECT_EQ(groupActions[0].text, CString(L"http://rooms/r.vkx"));
}

TEST_F(CommLayerTest, GoToAirportStopsThenRequestsTheAirport) {
  CHLEvent airport(HLE_Int_GotoAirport);
  CHLEventsMgr::GetInstance()->DispatchEvent(&airport);
  // The dispatch itself was recorded, so the list is emptied here. Index 0 is then the first event
  // the layer posted, and the checks below show that the stop comes before the request.
  g_commSeenIds.clear();
  PumpHighLevel();
  ASSERT_GE(g_commSeenIds.size(), 2u);
  EXPECT_EQ(g_commSeenIds[0], HLE_StopLoading);
  EXPECT_EQ(g_commSeenIds[1], HLE_RequestCity);
  ASSERT_EQ(g_commSeenCities.size(), 1u);
  EXPECT_EQ(g_commSeenCities[0], 1000);
}

// The name "mail" is translated to an address through the universe's parameters, and that address
// matches the pattern for pages that need a login. At login state 2 the event is handed over for
// later; at state 8 the same event changes the view.
TEST_F(CommLayerTest, LookupThatNeedsLoginRunsAfterLogin) {
  CUniverse* universe = CUniverse::GetInstance();
  universe->BeginUniverseParams(L"UrlLookup");
  universe->AddUniverseParam(L"mail", L"https://mail.example/inbox");
  universe->EndUniverseParams();
  universe->BeginUniverseParams(L"General");
  // The doubled backslash is C++ escaping; the pattern itself holds "\." and so matches a literal
  // dot.
  universe->AddUniverseParam(L"AutoLoginMatch", L"https://mail\\.example/.*");
  universe->EndUniverseParams();
  int deferred = 0;
  // The hook receives ownership of the event. This fake counts it and lets it be freed, so it
  // never runs later, and the single view change counted at the end must come from the second
  // dispatch.
  vektest::TestCommLayerHost().executeAfterLogin = [&deferred](std::unique_ptr<CHLEvent, void (*)(CHLEvent*)> event) {
    EXPECT_EQ(event->GetId(), WebviewOpenFromLookup);
    ++deferred;
  };
  vektest::TestCommLayerHost().loginState = [] { return 2; };
  CHLWebviewOpenFromLookupEvent lookup;
  lookup.SetLookupUrl(L"mail");
  CHLEventsMgr::GetInstance()->DispatchEvent(&lookup);
  EXPECT_EQ(deferred, 1);
  PumpHighLevel();
  EXPECT_EQ(std::count(g_commSeenIds.begin(), g_commSeenIds.end(), HLE_ChangeView), 0);
  // Logged in: the web view opens it.
  vektest::TestCommLayerHost().loginState = [] { return 8; };
  CHLEventsMgr::GetInstance()->DispatchEvent(&lookup);
  EXPECT_EQ(deferred, 1);
  PumpHighLevel();
  EXPECT_EQ(std::count(g_commSeenIds.begin(), g_commSeenIds.end(), HLE_ChangeView), 1);
}

// The shell's dispatcher in small: each code to the operation the main view hands it.
class CommFakeDispatcher : public CVekEventProcessCallback {
public:
  // The operation's own result is passed back, and the queue acts on it: false keeps the event for
  // the next pass, true removes it. Codes other than RequestCityLoad count as done.
  bool ProcessEvent(std::int32_t code) override {
    ++offered;
    if (code == RequestCityLoad) return app::CL(CLOp::DoRequestCity, 0);
    return true;
  }
  int offered = 0;
};

// Calls each operation through the program's call table instead of on the layer, and tells by the
// event it posts that the right handler ran. The rows share one state and run in order.
TEST_F(CommLayerTest, OperationsReachTheirHandlers) {
  InstallCommunicationLayerServices();
  AddCity(7, L"http://cities/seven/", L"key7");
  AddCity(8, L"http://cities/eight/", L"key8");
  GetLoadingState().SetType1CityId(7);
  // The template city is kept apart from the loading state's city, so both request series can run
  // side by side in this test.
  TemplateCityId = 8;
  vektest::TestCommLayerHost().requestUniverse = [](LONG, LONG, bool) { return true; };
  vektest::TestCommLayerHost().sendTestPageRequest = [](const std::wstring&) { return true; };
  vektest::TestCommLayerHost().runPreferences = [](PreferencesValues&) {};
  struct Case {
    CLOp op;
    int argument;
    std::int32_t posted;
  };
  // Both connection-error rows for a city expect a plain re-request because each is the first
  // failure of its series; another failure row placed ahead of them would move them along the
  // retry series.
  const Case cases[] = {
      {CLOp::DoRequestUniverse, 0, TimerUniverseRequestResourceSummary},
      {CLOp::DoUniverseRequestTimeout, 0, UniverseConnectionError},
      {CLOp::DoUniverseConnectionError, 0, ReRequestUniverse},
      {CLOp::DoUniverseConnectionErrorSetProxy, 0, RequestUniverse},
      {CLOp::DoRequestCity, 0, TimerCityRequestResourceSummary},
      {CLOp::DoCityReply, 0, TimerInDelayUpdateOnDataCheck},
      {CLOp::DoCityRequestTimeout, 0, CityConnectionError},
      {CLOp::DoCityConnectionError, 0, ReRequestCityLoad},
      {CLOp::DoRequestVillageTemplateCity, 0, TimerTemplateCityRequestResourceSummary},
      {CLOp::DoTemplateCityReply, 0, TimerInDelayUpdateOnDataCheck},
      {CLOp::DoTemplateCityRequestTimeout, 0, TemplateCityConnectionError},
      {CLOp::DoTemplateCityConnectionError, 0, ReRequestVillageTemplateCityLoad},
      {CLOp::DoChangeInstallerSlide, 0, ChangeInstallerSlide},
      {CLOp::DoTestStartupWebPage, 0, TimerTestStartupWebPage},
  };
  for (const Case& c : cases) {
    CVekEventMgr::DestroyInstance();
    // Clears the download counters so that no progress is seen, since the timeout rows expect the
    // failure and not a re-armed timer.
    ResetDownloadProgress();
    EXPECT_TRUE(CInterfaceCommunicationLayer::Handles(c.op)) << CLOpName(c.op);
    EXPECT_TRUE(app::CL(c.op, c.argument)) << CLOpName(c.op);
    EXPECT_TRUE(Queued(c.posted)) << CLOpName(c.op);
  }
  EXPECT_TRUE(app::CL(CLOp::SetInterfaceScreenState, 9));
  // The status code is the state plus 10: 9 gives 19 here, and state 6 gives 16 in the menu test.
  EXPECT_EQ(StatusCode, 19);
  // Not the layer's: no handler answers.
  EXPECT_FALSE(CInterfaceCommunicationLayer::Handles(CLOp::DoPlaybackStopped));
  EXPECT_FALSE(app::CL(CLOp::DoPlaybackStopped));
  // Takes the layer out of the call table again, so tests that follow do not reach it by way of
  // this one.
  SetAppCommunicationServices({});
}

// The menus' "starting places", "refresh places" and "go to airport" reach the layer's
// navigation through the program's call table.
TEST_F(CommLayerTest, TheMenusNavigationReachesTheLayer) {
  InstallCommunicationLayerServices();
  AddCity(1000, L"http://cities/airport/", L"key");
  AddCity(7, L"http://cities/seven/", L"key7");
  CVekSettings::GetInstance()->SetValue(VS_DefaultCityID, 7);
  vektest::TestControllerHost().currentCityId = [] { return 12; };
  // "answer" is what the call table returns and "cities" the exact list requested by that row; an
  // empty list means that nothing was requested.
  struct Case {
    CLOp op;
    bool inCity;
    bool answer;
    std::vector<std::int32_t> cities;
  };
  const Case cases[] = {
      {CLOp::GotoDefaultCity, false, true, {7}},
      {CLOp::ReloadCurrentCity, true, true, {12}},
      {CLOp::ReloadCurrentCity, false, false, {}},  // nothing to reload outside a city
      {CLOp::GoToAirport, false, true, {1000}},
  };
  for (const Case& c : cases) {
    // Emptied for each row, because the comparison is with the whole list and not with its last
    // entry.
    g_commSeenCities.clear();
    InCity = c.inCity;
    EXPECT_EQ(app::CL(c.op), c.answer) << CLOpName(c.op);
    PumpHighLevel();
    EXPECT_EQ(g_commSeenCities, c.cities) << CLOpName(c.op);
  }
  InCity = false;
  SetAppCommunicationServices({});
}

TEST_F(CommLayerTest, RefusedCityRequestStaysQueuedUntilLogin) {
  InstallCommunicationLayerServices();
  AddCity(7, L"http://cities/seven/", L"key7");
  int login = 3;
  vektest::TestCommLayerHost().loginState = [&login] { return login; };
  CommFakeDispatcher dispatcher;
  CVekEventMgr::GetInstance()->SetEventProcessCallback(&dispatcher);
  // Setting the city is what queues RequestCityLoad; nothing else in this test posts it.
  GetLoadingState().SetType1CityId(7);
  // Three refused passes show that the event survives more than one return of false. No time
  // passes between them, so the event has to stay due.
  for (int pass = 0; pass < 3; ++pass) CVekEventMgr::GetInstance()->ProcessEvents(0.0f);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(Queued(RequestCityLoad));
  login = 8;
  CVekEventMgr::GetInstance()->ProcessEvents(0.0f);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_FALSE(Queued(RequestCityLoad));
  // The dispatcher is a local object, so the manager must let go of it before the test returns.
  CVekEventMgr::GetInstance()->SetEventProcessCallback(nullptr);
  SetAppCommunicationServices({});
}

// Adds what the Preferences need: a record of applied proxies and known starting levels. Each test
// plays the user by making its changes inside the dialog hook, and DoPreferences then acts on what
// differs.
class CommPreferencesTest : public CommLayerTest {
protected:
  void SetUp() override {
    // Must run first: it resets the process state, and hooks set before it could be lost or
    // replaced.
    CommLayerTest::SetUp();
    vektest::TestCommLayerHost().setTextureCacheBounds = [](std::uint64_t, std::uint64_t) {};
    vektest::TestCommLayerHost().applyProxy = [this](const CProxyChoice& choice) { applied.push_back(choice); };
    vektest::TestCommLayerHost().pageRendererCount = [] { return 3; };
    GetPreferencesValues().networkLevel = 2;
    GetPreferencesValues().compressedTextures = true;
  }
  // The change runs while the dialog is open, between the layer's look at the old values and its
  // look at the new ones; made before the call, it would not count as a change. The function is
  // captured by value, so the hook remains usable after this returns.
  void RunWith(std::function<void(CVekSettings*, PreferencesValues&)> change) {
    vektest::TestCommLayerHost().runPreferences = [change](PreferencesValues& values) {
      change(CVekSettings::GetInstance(), values);
    };
    Layer().DoPreferences();
  }
  static void ManualProxy(CVekSettings* settings, float port) {
    settings->SetValue(VS_UseProxy, 1);
    settings->SetValue(VS_UseProxyConfigFileUrl, 0);
    settings->SetValue(VS_ProxyAddress1, 127);
    settings->SetValue(VS_ProxyAddress4, 1);
    settings->SetValue(VS_ProxyPort, port);
  }
  std::vector<CProxyChoice> applied;
};

// 65535 is the highest port accepted. With 65536 the whole manual proxy is dropped: use, address
// and port go back to 0, and "no proxy" is applied in place of the earlier one.
TEST_F(CommPreferencesTest, ManualProxyPortLimit) {
  // Needed for the apply step: before the renderers have started, a proxy change only alters the
  // settings, as the script address test shows.
  PageRenderersStarted = true;
  RunWith([](CVekSettings* settings, PreferencesValues&) { ManualProxy(settings, 65535); });
  CVekSettings* settings = CVekSettings::GetInstance();
  EXPECT_EQ(settings->GetValue(VS_UseProxy), 1.0f);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].kind, CProxyChoice::Manual);
  EXPECT_EQ(applied[0].port, 65535);
  EXPECT_EQ(applied[0].parts[0], 127);

  applied.clear();
  RunWith([](CVekSettings* s, PreferencesValues&) { ManualProxy(s, 65536); });
  EXPECT_EQ(settings->GetValue(VS_UseProxy), 0.0f);
  EXPECT_EQ(settings->GetValue(VS_ProxyPort), 0.0f);
  EXPECT_EQ(settings->GetValue(VS_ProxyAddress1), 0.0f);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].kind, CProxyChoice::None);

  // Closing without changes applies nothing.
  applied.clear();
  RunWith([](CVekSettings*, PreferencesValues&) {});
  EXPECT_TRUE(applied.empty());
  EXPECT_FALSE(PreferencesRestartNeeded);
}

// The on-screen movement buttons follow the Preferences choice, shown or hidden, each time the
// dialog closes.
TEST_F(CommPreferencesTest, TheMovementButtonsChoiceReachesTheButtons) {
  std::vector<bool> shown;
  vektest::TestControllerHost().showMovementButtons = [&shown](bool show) { shown.push_back(show); };
  for (const float choice : {0.0f, 1.0f}) {
    RunWith([choice](CVekSettings* s, PreferencesValues&) { s->SetValue(VS_Show3DMovementButtons, choice); });
  }
  EXPECT_EQ(shown, (std::vector<bool>{false, true}));
}

// The same kind of change before and after the renderers start. Before, it is merely stored, since
// nothing is running with the old proxy; after, it is applied, a box tells the user, and the
// program is marked to quit.
TEST_F(CommPreferencesTest, ScriptAddressBeforeTheRenderersOnlyChangesTheSettings) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  RunWith([](CVekSettings* s, PreferencesValues&) {
    s->SetValue(VS_UseProxy, 1);
    s->SetValue(VS_UseProxyConfigFileUrl, 1);
    s->SetText(VS_ProxyConfigFileUrl, L"http://proxy.example/p.pac");
  });
  EXPECT_TRUE(applied.empty());
  EXPECT_TRUE(answerer->Boxes().empty());
  EXPECT_FALSE(QuitMarked);
  EXPECT_EQ(stopRequests, 0);

  // Once the renderers run, the same change is applied, announced and ends the program.
  PageRenderersStarted = true;
  answerer->QueueBoxAnswer(IDOK);
  RunWith([](CVekSettings* s, PreferencesValues&) { s->SetText(VS_ProxyConfigFileUrl, L"http://proxy.example/q.pac"); });
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].kind, CProxyChoice::Script);
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.caption, CString(L" Vek"));
  EXPECT_TRUE(QuitMarked);
  EXPECT_EQ(stopRequests, 1);
}

// The level goes from the 2 that SetUp left to 3. The new values are written to the settings when
// the dialog closes, and the restart flag tells that the running program does not take them up
// yet.
TEST_F(CommPreferencesTest, NetworkLevelChangesTheRendererCountAndNeedsARestart) {
  RunWith([](CVekSettings*, PreferencesValues& values) {
    values.networkLevel = 3;
    values.displayWallResolutionLevel = 0;
  });
  CVekSettings* settings = CVekSettings::GetInstance();
  EXPECT_EQ(settings->GetValue(VS_Xs), 4.0f);
  EXPECT_EQ(settings->GetValue(VS_NetworkProcessing), 3.0f);
  EXPECT_EQ(settings->GetValue(VS_Xa), 1.0f);
  EXPECT_TRUE(PreferencesRestartNeeded);
}

// The change flag works once: the layer refreshes the menus and clears it, so the third visit,
// which changes nothing, leaves the count at 1. The first visit shows that another kind of change
// does not refresh them.
TEST_F(CommPreferencesTest, OnlyAnAdultContentChangeRefreshesTheMenus) {
  int refreshes = 0;
  vektest::TestCommLayerHost().refreshMenus = [&refreshes] { ++refreshes; };
  RunWith([](CVekSettings*, PreferencesValues& values) { values.networkLevel = 4; });
  EXPECT_EQ(refreshes, 0);
  RunWith([](CVekSettings*, PreferencesValues& values) { values.adultContentChanged = true; });
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(GetPreferencesValues().adultContentChanged);
  RunWith([](CVekSettings*, PreferencesValues&) {});
  EXPECT_EQ(refreshes, 1);
}

// The pool depends on both the level and the texture mode and is not simply the level: level 3
// gives 3 uncompressed but 5 compressed, and uncompressed level 7 gives 6. The stored graphics
// setting remains the level itself.
TEST_F(CommPreferencesTest, GraphicsLevelPicksThePoolOfTheTextureMode) {
  struct Case {
    int level;
    bool compressed;
    float pool;
  };
  const Case cases[] = {{3, false, 3}, {3, true, 5}, {5, false, 5}, {6, true, 8}, {7, false, 6}};
  for (const Case& c : cases) {
    // Puts the level back to 1, which no row uses, so each row is a real change and cannot pass on
    // the value left by the row before.
    GetPreferencesValues().displayWallResolutionLevel = 1;
    RunWith([c](CVekSettings*, PreferencesValues& values) {
      values.displayWallResolutionLevel = c.level;
      values.compressedTextures = c.compressed;
    });
    EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_Xt), c.pool) << c.level << c.compressed;
    EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_GFXSetting), static_cast<float>(c.level));
  }
}

}  // namespace

// Follows the loading page's numbers through one load: zero until the reply's summary, then the
// loader's counts, then the request's progress, and all back to zero when the next load is
// prepared. The loader fake answers 20 from the start, so the early zeros come from the layer.
TEST_F(CommLayerTest, LoadingPageValuesFollowOneLoad) {
  InstallCommunicationLayerServices();
  int announced = 20;
  int taken = 0;
  vektest::TestCommLayerHost().loaderAnnouncedItems = [&announced] { return announced; };
  vektest::TestCommLayerHost().loaderItemsTaken = [&taken] { return taken; };
  AddCity(7, L"http://cities/seven/", L"key7");
  GetLoadingState().SetType1CityId(7);
  ASSERT_TRUE(Layer().DoRequestCity(false, false));
  // Nothing is known before the reply's summary.
  EXPECT_EQ(app::CLValue(CLOp::LoadItemsToLoad), 0);
  EXPECT_EQ(app::CLValue(CLOp::LoadItemsLoaded), 0);
  ASSERT_TRUE(Layer().DoCityReplyResourceSummary());
  EXPECT_EQ(app::CLValue(CLOp::LoadItemsToLoad), 20);
  // The number loaded is held between 0 and the 20 announced: 10 stays 10, 25 becomes 20 and -3
  // becomes 0, so the page cannot show more than all or less than nothing.
  for (const auto& [takenNow, loaded] : {std::pair{10, 10}, {25, 20}, {-3, 0}}) {
    taken = takenNow;
    EXPECT_EQ(app::CLValue(CLOp::LoadItemsLoaded), loaded) << takenNow;
  }

  // The request's record on the progress board, in thousandths; its removal at close keeps what
  // was reached.
  const LONG id = NextRequestId();
  Layer().SetLoadRequestId(id);
  // The record belongs to the manager, so this pointer must not be used after the Remove below.
  CRequestState* state = RIdMgr::GetInstance()->GetState(id);
  state->SetState(CRequestState::kFirstBytes);
  // 250 of 1000 expected units gives 250 thousandths. The done state further down gives 1000
  // whatever the counts say, although only 250 units were ever received.
  state->AddExpected(1000);
  (void)state->AddReceived(250);
  EXPECT_EQ(app::CLValue(CLOp::LoadRequestProgress), 250);
  state->SetState(CRequestState::kDone);
  EXPECT_EQ(app::CLValue(CLOp::LoadRequestProgress), 1000);
  RIdMgr::GetInstance()->Remove(id);
  EXPECT_EQ(app::CLValue(CLOp::LoadRequestProgress), 1000);

  EXPECT_FALSE(Layer().LoadMayFinish());
  EXPECT_TRUE(app::CL(CLOp::SetLoadMayFinish));
  EXPECT_TRUE(Layer().LoadMayFinish());

  // The next load starts from nothing.
  Layer().DoPrepareForNewLoad(false);
  // The loader now has a count to give, yet the page must still show 0, because the new load has
  // not had its summary.
  taken = 5;
  EXPECT_EQ(app::CLValue(CLOp::LoadItemsToLoad), 0);
  EXPECT_EQ(app::CLValue(CLOp::LoadItemsLoaded), 0);
  EXPECT_EQ(app::CLValue(CLOp::LoadRequestProgress), 0);
  EXPECT_FALSE(Layer().LoadMayFinish());
  SetAppCommunicationServices({});
}

// There is one slot, not a queue: the second search replaces the first, and taking it empties the
// slot. When nothing is waiting, the caller's text is left as it was.
TEST_F(CommLayerTest, PendingSearchIsTakenOnce) {
  CString text(L"before");
  EXPECT_FALSE(Layer().TakePendingSearch(text));
  EXPECT_EQ(text, CString(L"before"));
  Layer().SetPendingSearch(L"shoes");
  Layer().SetPendingSearch(L"red shoes");
  EXPECT_TRUE(Layer().TakePendingSearch(text));
  EXPECT_EQ(text, CString(L"red shoes"));
  EXPECT_FALSE(Layer().TakePendingSearch(text));
}

// Compares state 1 with state 6, the universe request, for a user who follows a group and for one
// who does not. State 6 greys the same items for both, while in state 1 only the follower lacks
// the Options item.
TEST_F(CommLayerTest, UniverseRequestStateRestrictsTheMenusAsForALoad) {
  RegisterAppResources();
  HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_MAINFRAME));
  ASSERT_NE(menu, nullptr);
  CVekMenu::SetMenuOverride(menu);
  const auto enabled = [menu](UINT id) { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) == 0; };
  int toolbarMarks = 0;
  vektest::TestCommLayerHost().markToolbarDirty = [&toolbarMarks] { ++toolbarMarks; };
  // 164 Open, 239 Stop loading, 206 an Options item that a follower cannot choose.
  for (const bool following : {false, true}) {
    group.online = following;
    group.mode = following ? 1 : 2;
    Layer().UpdateMenusForState(1);
    EXPECT_TRUE(enabled(164));
    EXPECT_EQ(enabled(206), !following);
    Layer().SetApplicationState(6, false, false, 0);
    EXPECT_FALSE(enabled(164));
    EXPECT_TRUE(enabled(239));
    EXPECT_FALSE(enabled(206));
  }
  // Two passes with two menu updates each, and each update marks the toolbar once.
  EXPECT_EQ(toolbarMarks, 4);
  EXPECT_EQ(StatusCode, 16);
  // The override is removed before the menu is destroyed, so the menu code is not left with a dead
  // handle.
  CVekMenu::SetMenuOverride(nullptr);
  ::DestroyMenu(menu);
}

// States 2, 4 and 5 must send off an open search themselves, so the flush that follows finds
// nothing and returns false. State 9 leaves the search open, and the same flush returns true,
// which shows that the check can tell the two apart.
TEST_F(CommLayerTest, LoadingStatesQueueTheOpenSearchStatistic) {
  CStatsManager* stats = CStatsManager::GetInstance();
  stats->SetEnabledEvents({52});
  for (const int state : {2, 4, 5}) {
    stats->AddSearch("shoes");
    Layer().SetApplicationState(state, false, false, 0);
    EXPECT_FALSE(stats->FlushPendingEvent()) << "state " << state << " left the search open";
  }
  stats->AddSearch("shoes");
  Layer().SetApplicationState(9, false, false, 0);
  EXPECT_TRUE(stats->FlushPendingEvent()) << "state 9 flushes nothing";
  // Removes the enabled event list along with the manager, so it does not reach later tests.
  CStatsManager::DestroyInstance();
}

// Each state change tells the view that the state changed and which refreshes it asks for,
// unless the caller keeps the view's flags; state 3 returns before that step.
TEST_F(CommLayerTest, StateChangesSetTheViewsRefreshFlagsUnlessKept) {
  // The first two flags are the arguments after the state; the last three are the expected view
  // flags, with "first" and "second" standing for ViewPendingRefresh[0] and [1].
  struct Row {
    int state;
    bool setPending, keepFlags;
    bool changed, first, second;
  };
  // The second refresh follows setPending, while the first depends on the state: 4 asks for it, 8
  // and 9 do not. The row that keeps the flags and the row for state 3 leave all three untouched,
  // even with setPending on.
  const Row rows[] = {
      {4, false, false, true, true, false},  {4, true, false, true, true, true},
      {8, true, false, true, false, true},   {9, false, false, true, false, false},
      {4, true, true, false, false, false},  {3, true, false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    ViewStateChanged = false;
    ViewPendingRefresh[0] = ViewPendingRefresh[1] = false;
    Layer().SetApplicationState(row.state, row.setPending, row.keepFlags, 0);
    EXPECT_EQ(ViewStateChanged, row.changed);
    EXPECT_EQ(ViewPendingRefresh[0], row.first);
    EXPECT_EQ(ViewPendingRefresh[1], row.second);
  }
  // A stop while another city request waits keeps the city's view asking for both refreshes.
  ViewStateChanged = false;
  ViewPendingRefresh[0] = ViewPendingRefresh[1] = false;
  InCity = true;
  // A city request due in five seconds is the waiting one. Together with InCity it makes the stop
  // return to the city in state 8.
  CVekEventMgr::GetInstance()->PostEvent(RequestCityLoad, false, 5.0f, 0.0f, VEK_LIST_PENDING);
  EXPECT_TRUE(Layer().DoStopLoading());
  EXPECT_EQ(MainViewState, 8);
  EXPECT_TRUE(ViewStateChanged);
  EXPECT_TRUE(ViewPendingRefresh[0]);
  EXPECT_TRUE(ViewPendingRefresh[1]);
  InCity = false;
}

// A new load ends the ride the user was on, forgets the destination and the room mode, and the
// entry ticks start again from nothing.
TEST_F(CommLayerTest, ANewLoadEndsTheRideAndTheRoomMode) {
  // Every value is first set to the opposite of what is expected, so each check can only be met by
  // the call itself.
  TaxiRideActive = true;
  TaxiRidePaused = true;
  RideFlags.userRide = true;
  DestinationQuadId = 12;
  EntryTickTotal = 40;
  RoomMode = true;
  ViewRoomModeDisplay = true;
  InCity = true;
  MapRepaintNow = MapDirty = false;
  Layer().DoPrepareForNewLoad(false);
  EXPECT_TRUE(MapRepaintNow);  // the map drops the route it showed
  EXPECT_TRUE(MapDirty);
  EXPECT_FALSE(TaxiRideActive);
  EXPECT_FALSE(TaxiRidePaused);
  EXPECT_FALSE(RideFlags.userRide);
  EXPECT_EQ(DestinationQuadId, 0);
  EXPECT_EQ(EntryTickTotal, 0);
  EXPECT_FALSE(RoomMode);
  EXPECT_FALSE(ViewRoomModeDisplay);
  EXPECT_FALSE(InCity);
}

// The universe reply's server time reaches the statistics header when the universe is taken, and
// every later batch header keeps it: the service's clock at the program's start and the local
// clock's lead over it, which is also saved.
TEST_F(CommLayerTest, UniverseLoadedGivesTheStatisticsHeaderTheServersClock) {
  vektest::TestCommLayerHost().endSplash = [] {};
  vektest::TestCommLayerHost().closeUniverseRequest = [] {};
  vektest::TestCommLayerHost().rebuildBookmarkMenus = [] {};
  plat::ManualClock clock(1'800'000'000'000LL);
  plat::ScopedClock scoped(clock);
  // Five seconds pass, so the local time becomes 1,800,000,005,000 ms and the program start lies
  // 5,000 ms before the server's reply.
  clock.AdvanceMs(5'000);
  // Any manager from an earlier test is dropped, so this one is made under the manual clock and
  // starts with no offset.
  CStatsManager::DestroyInstance();
  CStatsManager::GetInstance()->SetDataFolder(dir.path().wstring());
  EXPECT_EQ(CStatsManager::GetInstance()->HeaderSnapshot().timeOffsetMs, 0);

  if (GetConnectionListener() == nullptr) InitRequestLayer();
  CRequestRecord* record = nullptr;
  const LONG handle = CreateRequestHandle(&record);
  ASSERT_NE(handle, 0);
  record->SetKind(RK_Universe);
  record->SetRequestId(77);
  // The reply below is matched by the number 77, so the record has to be registered under it
  // before the reply is delivered.
  GetConnectionListener()->Register(record, 77);
  record->MarkSent();
  auto reply = std::make_unique<ResourceReplyCPS>();
  constexpr LONGLONG kServerMs = 1'700'000'000'000LL;
  reply->checkpointTime = kServerMs;
  // The reply is moved away here, so its time is kept in a constant of its own for the checks that
  // follow.
  GetConnectionListener()->OnReplyObject(77, std::move(reply));
  ASSERT_EQ(GetLastServerTime(), kServerMs);

  ASSERT_TRUE(Layer().DoUniverseLoaded());
  // The local clock's lead is kept in the settings' store as well.
  ASSERT_TRUE(CVekSettings::GetInstance()->LoadSettingFromHive(VS_TimestampDiffServerToClient, HKEY_LOCAL_MACHINE));
  // The value was read back from the store just before, so this proves it was saved and not only
  // held in memory: 1,800,000,005,000 - 1,700,000,000,000 = 100,000,005,000 ms.
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_TimestampDiffServerToClient), 1'800'000'005'000LL - kServerMs);
  // The server's clock at the program's start: 1,700,000,000,000 - 5,000 = 1,699,999,995,000 ms.
  // The header's lead is measured from this base, so it is 100,000,010,000 ms, 5,000 more than the
  // saved difference.
  const LONGLONG base = kServerMs - 5'000;
  InitStats header = CStatsManager::GetInstance()->HeaderSnapshot();
  EXPECT_EQ(header.timeOffsetMs, base);
  EXPECT_EQ(header.stamp2, 1'800'000'005'000LL - base);
  std::vector<BYTE> batch;
  // Taking a batch starts a new header, and the checks after it make sure that the offset is
  // carried over.
  ASSERT_TRUE(CStatsManager::GetInstance()->Harvest(3, batch));
  header = CStatsManager::GetInstance()->HeaderSnapshot();
  EXPECT_EQ(header.timeOffsetMs, base) << "the next batch's header";
  EXPECT_EQ(header.stamp2, 1'800'000'005'000LL - base);
  // The listener gives up the record before its handle is closed, so it is not left holding a
  // closed one.
  GetConnectionListener()->Unregister(77);
  (void)CloseRequestHandle(handle, true);
  CStatsManager::DestroyInstance();
}

// The universe's arrival hands it to the city (a user at no quad stands at the universe level)
// and turns a recorder mode asked for before it into the recorder mode: recording writes the
// "RecFile" file, playback plays the "PlayFile" file, and a play file that cannot be loaded leaves
// the recorder idle with the keyboard read live.
TEST_F(CommLayerTest, UniverseLoadedTakesTheUniverseAndStartsThePendingRecorder) {
  vektest::TestCommLayerHost().endSplash = [] {};
  vektest::TestCommLayerHost().closeUniverseRequest = [] {};
  vektest::TestCommLayerHost().rebuildBookmarkMenus = [] {};
  CVekSettings* settings = CVekSettings::GetInstance();
  const CString made = (dir.path() / "made.rec").wstring().c_str();
  settings->SetText(VS_RecFile, made);
  CKeyboardInput& keyboard = GetKeyboardInput();

  CCity city;
  city.Data().welcomeScreenFlags = 2;
  int quad = -1;
  // Before the universe is taken, this user has no quad, not even 0, so the call fails; after the
  // load it succeeds and gives 0.
  EXPECT_FALSE(city.GetCurrentQuadId(quad));
  RecorderMode = 0;
  PendingRecorderMode = 1;
  ASSERT_TRUE(Layer().DoUniverseLoaded());
  EXPECT_TRUE(CUniverse::GetInstance()->IsUniverseLevelPosition());
  EXPECT_TRUE(city.GetCurrentQuadId(quad));
  EXPECT_EQ(quad, 0);
  EXPECT_EQ(RecorderMode, 1);
  EXPECT_EQ(PendingRecorderMode, 0);
  EXPECT_EQ(GetDemoRecorder().GetFileName(), made);
  // Ends the recording so that made.rec is complete: the playback half below uses it as its valid
  // file.
  GetDemoRecorder().StopRecording();
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "made.rec"));

  struct Case {
    const char* playFile;
    std::int32_t mode;
    bool liveInput;
  };
  // The view's display flags reach the controller's cap through the view's services.
  const AppCommunicationServices savedServices = CommunicationServices();
  AppCommunicationServices capOnly;
  // Lets through only the frame cap operation. Others are reported as not handled, so nothing else
  // of the controller runs in this test.
  capOnly.handle = [](CLOp op, int argument, int* value) {
    bool handled = false;
    return op == CLOp::SetFrameCapEnabled && HandleControllerOperation(op, argument, value, &handled);
  };
  SetAppCommunicationServices(std::move(capOnly));
  for (const Case& c : {Case{"made.rec", 2, false}, Case{"missing.rec", 0, true}}) {
    SCOPED_TRACE(c.playFile);
    settings->SetText(VS_PlayFile, (dir.path() / c.playFile).wstring().c_str());
    // Set to the opposite of the expected result, so the load has to change it. The frame cap and
    // recorder mode are likewise reset for each row.
    keyboard.SetLiveInput(!c.liveInput);
    FrameCapEnabled = true;
    RecorderMode = 0;
    PendingRecorderMode = 2;
    ASSERT_TRUE(Layer().DoUniverseLoaded());
    EXPECT_EQ(RecorderMode, c.mode);
    EXPECT_EQ(PendingRecorderMode, 0);
    EXPECT_EQ(keyboard.IsLiveInput(), c.liveInput);
    EXPECT_EQ(GetPlayBack().IsPlaying(), c.mode == 2);
    EXPECT_EQ(FrameCapEnabled, c.mode == 0);
    EXPECT_EQ(FrameCapSuspended, c.mode == 2);
    // Playback and its display flags are shared, so they are put back before the next row; the
    // missing file would otherwise be judged with the first row's playback still on.
    GetPlayBack().Stop();
    ResetPlaybackDisplayFlags();
  }
  SetAppCommunicationServices(savedServices);
  // Nothing pending: the recorder is left as it is.
  RecorderMode = 0;
  ASSERT_TRUE(Layer().DoUniverseLoaded());
  EXPECT_EQ(RecorderMode, 0);
  keyboard.SetLiveInput(true);
}

// The start page that answered in time becomes the view's start-in-web-view address; one that
// answers after its timer has gone hands the view nothing.
TEST_F(CommLayerTest, AnsweringStartPageIsHandedToTheViewForTheWebView) {
  vektest::TestCommLayerHost().closeTestPageRequest = [] {};
  StartInWebViewAddress.Empty();
  StartInWebViewFlag = false;
  // No timer is queued yet, so the first answer counts as too late and must leave the address and
  // the flag empty.
  StartPageAddress = L"https://start.example/page";
  Layer().DoRespondingTestStartupWebPage();
  EXPECT_FALSE(StartInWebViewFlag);
  EXPECT_TRUE(StartInWebViewAddress.IsEmpty());

  // The waiting timer is what makes the second answer count as in time. The layer then removes it,
  // so a timeout cannot follow a page that has already answered.
  CVekEventMgr::GetInstance()->PostEvent(TimerTestStartupWebPage, false, 5.0f, 0.0f, VEK_LIST_PENDING);
  Layer().DoRespondingTestStartupWebPage();
  EXPECT_TRUE(StartInWebViewFlag);
  EXPECT_EQ(StartInWebViewAddress, CString(L"https://start.example/page"));
  EXPECT_TRUE(Queued(GoingToStartInWebView));
  EXPECT_FALSE(Queued(TimerTestStartupWebPage));
  StartInWebViewAddress.Empty();
  StartInWebViewFlag = false;
}
