// The program's city resource loader on the main controller's requests against the test
// service: a city request ends in CityLoaded with the city's description parsed into the loader
// and its 3D resources in the city's managers. (The universe's road through the loader is
// covered with a request record in tests/city/city_resource_loader_request_test.cpp.)
#include "controller/city_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "city/city_rmi.h"
#include "controller/city_entry.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/request_hooks.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/request_ids.h"
#include "net/server_key.h"
#include "net/universe.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/net/res_man_test_util.h"
#include "tests/service/pump.h"
#include "tests/service/resource_server.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

using namespace Vekra;

// The request tests send this id, and it matches the CityId of the one city in the universe
// document below.
constexpr LONG kCityLoadCityId = 31;
constexpr LONG kCityLoadLanguage = 1033;

// Records the event codes in the order they are delivered, repeats included, so that a test can
// ask both whether a code came and how many times. The codes stay until a test clears them.
class CityLoadEvents : public CVekEventProcessCallback {
public:
  bool ProcessEvent(std::int32_t code) override {
    codes.push_back(code);
    return true;
  }
  bool Seen(std::int32_t code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
  std::vector<std::int32_t> codes;
};

// The two raw strings are adjacent literals and join into one document. It lists the single city
// 31, and SetUp serves it as the universe's resource of type 14.
std::string CityLoadUniverseDocument() {
  return R"(<?xml version="1.0"?><Universe ShortName="loop"><CityList>)"
         R"(<City CityId="31" ShortName="harbour"/></CityList></Universe>)";
}

// Wires a controller and a loader of its own to a loopback service with two resource servers, one
// for the universe and one for the city. The setups are shared with the service, so a test can
// still add resources after SetUp, as long as it does so before sending its request. Members are
// destroyed in reverse order: the loader goes before the controller it is attached to, and the
// message loop goes last.
class CityLoadE2E : public ::testing::Test {
protected:
  void SetUp() override {
    // Drops the events an earlier test may have left queued; the later GetInstance call makes a
    // new manager.
    Vekra::CVekEventMgr::DestroyInstance();
    InstallRequestLayerHooks();
    InstallCityDocumentReader();
    CUniverse::GetInstance()->Clear();
    CVekSettings::GetInstance()->SetValue(VS_LanguageLCID, kCityLoadLanguage);
    // The city's 3D types are asked for only on a card that can show them.
    CVekSettings::GetInstance()->SetGraphicsSupported(true);
    // The universe travels signed with the sample key pair, the default server key.
    const std::filesystem::path keys = vektest::SourceDir() / "data" / "sample" / "keys";
    // The key file ends in a line break that is not part of the hex text, so trailing CR and LF
    // are cut before the key is set.
    std::string spki = vektest::ReadFile(keys / "sample_public_spki.hex");
    while (!spki.empty() && (spki.back() == '\n' || spki.back() == '\r')) spki.pop_back();
    ASSERT_TRUE(SetServerPublicKey(plat::Utf8ToWide(spki)));
    // Must be the private half of the public key set just above, because the universe's answer is
    // checked against that key.
    universe->privateKey = keys / "sample_private.pem";
    universe->resources.push_back({GetResourceTypeCode(14), 1, 0, 100, CityLoadUniverseDocument()});
    for (LONG code : {20005, 20006, 20008, 20011, 20012, 20013, 20014})
      universe->resources.push_back({code, 1, 0, 100, "<?xml version=\"1.0\"?><Interface/>"});
    vektest::AddResourceServer(service, "/UniverseFES/server", universe);

    city->privateKey = vektest::FixturePath("keys/test_private.pem");
    // One resource each of types 0, 1 and 2. The second value is the resource's id, as in object
    // 12 and texture 501. The first test's manager counts of one each follow from this list.
    city->resources = {
        {GetResourceTypeCode(0), 1, 0, 100, vektest::ReadFile(vektest::FixturePath("city/description_small.xml"))},
        {GetResourceTypeCode(1), 12, 0, 100, "object twelve"},
        {GetResourceTypeCode(2), 501, 0, 100, "texture five hundred one"},
    };
    vektest::AddResourceServer(service, "/city", city);
    // A temporary folder of this fixture keeps resources cached by other runs from answering in
    // place of the service.
    GetRequestResMan()->SetCacheFolder(plat::Utf8ToWide(cache.str()));

    // The program finds the universe's service through these registry values. The port is known
    // only once the test service runs, so it is written here and not fixed in the code.
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::Hive::LocalMachine, CVekSettings::kKeyPath), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"UniverseHost", L"127.0.0.1"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"UniversePort", std::to_wstring(service.Port())), ERROR_SUCCESS);

    CCityLoadHooks hooks;
    hooks.loadUserInterfaces = [] { return true; };
    // Notes only the type; the resource itself is destroyed when the hook returns, since the hook
    // owns it.
    hooks.interfaceResource = [this](ResourceType type, std::unique_ptr<ResourceCPS>, bool) {
      interfaces.push_back(type);
    };
    load.SetHooks(hooks);
    load.Attach(controller);
    // The manager keeps a bare pointer to a fixture member, so TearDown has to take it back before
    // the fixture is destroyed.
    CVekEventMgr::GetInstance()->SetEventProcessCallback(&events);
  }
  // GoogleTest runs this even when an assertion in SetUp failed, so it must cope with a half-built
  // fixture: the key is opened, not created, and the results are ignored.
  void TearDown() override {
    plat::RegKey key;
    if (key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath) == ERROR_SUCCESS) {
      (void)key.SetString(L"UniverseHost", L"");
      (void)key.SetString(L"UniversePort", L"");
    }
    (void)SetServerPublicKey(L"");
    // The requests are closed while the hooks, the callback and the event manager are still in
    // place; those are removed only afterwards.
    controller.CloseCityRequest();
    controller.CloseUniverseRequest();
    // The limits are process-wide, and the trickle test lowers the time-out to 2 seconds, so the
    // defaults are put back for the tests that follow.
    CityRequestLimits = CCityRequestLimits();
    CVekEventMgr::GetInstance()->SetEventProcessCallback(nullptr);
    SetRequestLayerHooks({});
    CVekEventMgr::DestroyInstance();
    CUniverse::GetInstance()->Clear();
  }

  // Frames of the loader until one of the events is posted.
  bool RunUntil(std::initializer_list<std::int32_t> ends) {
    // Each round steps the loader first and then delivers the queue, so an event posted by the
    // step can be seen in the same round. Seen looks at the whole record: a code left from an
    // earlier wait would end this one at once, so a test that waits twice clears the codes in
    // between.
    return vektest::PumpUntil(loop, [&] {
      load.FrameStep();
      CVekEventMgr::GetInstance()->ProcessEvents(100000.0f);
      return std::any_of(ends.begin(), ends.end(), [&](std::int32_t code) { return events.Seen(code); });
    });
  }
  std::size_t RequestsTo(const std::string& path) const {
    std::size_t count = 0;
    // Matches by prefix, so a path with a query or a longer tail is counted too.
    for (const auto& request : service.Requests())
      if (request.path.rfind(path, 0) == 0) ++count;
    return count;
  }

  plat::MessageLoop loop;
  vektest::TestService service;
  std::shared_ptr<vektest::ResourceServerSetup> universe = std::make_shared<vektest::ResourceServerSetup>();
  std::shared_ptr<vektest::ResourceServerSetup> city = std::make_shared<vektest::ResourceServerSetup>();
  vektest::TempDir cache;
  CMainController controller;
  CCityLoad load;
  CityLoadEvents events;
  std::vector<ResourceType> interfaces;
};

TEST_F(CityLoadE2E, CityRequestEndsInTheCityLoadedWithItsResources) {
  LONG id = 0;
  ASSERT_TRUE(controller.SendCityRequest(plat::Utf8ToWide(service.Url("/city")), restest::TestKeyText(),
                                         kCityLoadCityId, kCityLoadLanguage, 0, 0, false, &id));
  // The failure codes are in the list so that a failed load ends the wait at once and is reported
  // below with its status.
  ASSERT_TRUE(RunUntil({CityLoaded, CityConnectionError, StopLoading}));
  CRequestRecord* record = FindRequestRecord(controller.CityHandle());
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(events.Seen(CityLoaded)) << "status " << record->GetStatus();
  // The early announcement comes first, once.
  EXPECT_EQ(std::count(events.codes.begin(), events.codes.end(), CityLoaded_NoThumbnails), 1);
  // A single request brings the description, the object and the texture.
  EXPECT_EQ(RequestsTo("/city"), 1u);
  CCityResourceLoader* loader = load.Loader();
  ASSERT_NE(loader, nullptr);
  EXPECT_TRUE(loader->IsResourceParsed(0));
  // Object 77 and quad 5, checked further down, come from description_small.xml; a change to that
  // fixture must keep them.
  EXPECT_EQ(loader->Replies().objects.count(77), 1u);
  EXPECT_EQ(GetCityRMI().GetResourceCount(1), 1);
  EXPECT_EQ(GetCityRMI().GetResourceCount(2), 1);
  ASSERT_NE(loader->FindQuad(5), nullptr) << loader->GetQuads().size() << " quads";
  EXPECT_EQ(loader->FindQuad(5)->url, CString(L"http://pages.test/five.html"));
}

// The time-out a request is sent with bounds its whole answer: the universe's (here 2 s instead of
// its 300) and the city's (the universe's CityRequestTotalTimeout). An answer that keeps trickling
// in, never idle, ends as the request's connection error once that time has passed.
TEST_F(CityLoadE2E, AnAnswerThatKeepsTricklingEndsAtTheRequestsTimeout) {
  // Promises 100000 bytes and sends one every 100 ms. The whole body would take 100000 x 0.1 s =
  // 10000 s, far beyond the 2 s bound, while no gap is long enough to look idle. The loop stops as
  // soon as a write fails.
  const auto trickle = [](const vektest::ServiceRequest&, vektest::ServiceResponse& response) {
    response.raw = [](vektest::RawConnection& connection) {
      if (!connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
      for (int i = 0; i < 100000 && connection.Write("x"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
  };
  service.Route("/UniverseFES/server", trickle);
  service.Route("/trickle", trickle);
  // SendCityRequest takes no time-out argument, so the city's bound is set here; the universe's 2
  // seconds are passed directly to RequestUniverse.
  CityRequestLimits.timeoutSeconds = 2;
  // The handle is a function and not a value because it exists only after the case's request has
  // been sent.
  struct Case {
    const char* what;
    std::function<bool()> send;
    std::function<LONG()> handle;
    std::int32_t failure;
  } cases[] = {
      {"universe", [&] { return controller.RequestUniverse(kCityLoadLanguage, 2, false); },
       [&] { return controller.UniverseHandle(); }, UniverseConnectionError},
      {"city",
       [&] {
         LONG id = 0;
         return controller.SendCityRequest(plat::Utf8ToWide(service.Url("/trickle")), restest::TestKeyText(),
                                           kCityLoadCityId, kCityLoadLanguage, 0, 0, false, &id);
       },
       [&] { return controller.CityHandle(); }, CityConnectionError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the city's case would start with the events of the universe's case still on
    // record.
    events.codes.clear();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.send());
    // The success codes also end the wait, so an answer wrongly taken as complete fails at the
    // next check instead of running to the pump's limit.
    ASSERT_TRUE(RunUntil({c.failure, UniverseLoaded, CityLoaded, StopLoading})) << "the request ran on past its bound";
    EXPECT_TRUE(events.Seen(c.failure));
    // The lower bound: the failure must not come before the 2 seconds are over. The clock starts
    // before the send, so the measured time includes the whole wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    CRequestRecord* record = FindRequestRecord(c.handle());
    ASSERT_NE(record, nullptr);
    // The same event could stand for another connection failure; the status shows that it was the
    // time-out.
    EXPECT_EQ(record->GetStatus(), INET_E_CONNECTION_TIMEOUT);
  }
}

TEST_F(CityLoadE2E, TheCitysThumbnailsAreCountedAndAppliedByTheEntryTicks) {
  // Adds thumbnails 701, 702 and 703 before the request is sent.
  for (LONG item = 1; item <= 3; ++item)
    city->resources.push_back({GetResourceTypeCode(13), 700 + item, 0, 100, "thumbnail"});
  // Takes the place of the hooks from SetUp; this set has no interfaceResource and counts each
  // applied thumbnail.
  CCityLoadHooks hooks;
  hooks.loadUserInterfaces = [] { return true; };
  int applied = 0;
  hooks.applyThumbnail = [&applied](std::unique_ptr<ResourceCPS>) { ++applied; };
  load.SetHooks(hooks);
  LONG id = 0;
  ASSERT_TRUE(controller.SendCityRequest(plat::Utf8ToWide(service.Url("/city")), restest::TestKeyText(),
                                         kCityLoadCityId, kCityLoadLanguage, 0, 0, false, &id));
  CInterfaceCommunicationLayer& layer = *g_interfaceCommunicationLayer;
  // Tells the layer which request its progress is about; LoadRequestProgress is checked against it
  // below.
  layer.SetLoadRequestId(id);
  ASSERT_TRUE(RunUntil({CityLoaded, CityConnectionError, StopLoading}));
  ASSERT_TRUE(events.Seen(CityLoaded));
  CLoadRequest* request = load.Loader()->Request();
  EXPECT_EQ(CityLoaderOpenRequestKind(load.Loader()), CCityResourceLoader::kPhaseIdle) << "the city's reply has ended";
  EXPECT_EQ(ThumbnailsAnnounced(request), 3);
  EXPECT_EQ(ThumbnailsTaken(request), 0) << "nothing has applied them yet";
  // The entry delay's ticks apply them; the load is idle once none waits.
  EXPECT_TRUE(CityLoaderDataComplete(request));
  EXPECT_FALSE(CityLoaderIdle(request));
  EXPECT_TRUE(CityThumbnailsQueued(request));
  // The entry countdown goes down only at ticks of an entry load.
  EntryCountdown = kEntryCountdownStart;
  load.Loader()->SetEntryLoading(true);
  EXPECT_EQ(CityLoaderSteps(load.Loader(), 0), 0);
  EXPECT_EQ(EntryCountdown, kEntryCountdownStart) << "a tick without steps does no work";
  // Two of the three thumbnails are applied. The countdown falls by one for the call, not by one
  // for each step.
  EXPECT_EQ(CityLoaderSteps(load.Loader(), 2), 2);
  EXPECT_EQ(EntryCountdown, kEntryCountdownStart - 1);
  EXPECT_EQ(ThumbnailsTaken(request), 2);
  EXPECT_EQ(applied, 2);
  EXPECT_FALSE(CityLoaderIdle(request));
  load.Loader()->SetEntryLoading(false);
  // Five steps are asked for but only one thumbnail still waits, so the result is 1: the return
  // value counts the work done, not the steps allowed.
  EXPECT_EQ(CityLoaderSteps(load.Loader(), 5), 1);
  EXPECT_EQ(EntryCountdown, kEntryCountdownStart - 1) << "outside an entry load";
  EntryCountdown = 0;
  EXPECT_TRUE(CityLoaderCanStop(load.Loader())) << "no reply parse runs";
  EXPECT_TRUE(CityLoaderCanStop(nullptr));
  EXPECT_TRUE(CityLoaderIdle(request));
  EXPECT_FALSE(CityThumbnailsQueued(request));
  EXPECT_EQ(applied, 3);
  // The entry's generation start and the stop's end of it, on the same loader.
  CGeneratorManager& generator = *CGeneratorManager::GetInstance();
  CPageSlotTable& slots = load.Loader()->Slots();
  // The slots must know that a renderer is available before one can be found free. After that,
  // only StopCityGeneration stands between the two searches, so it accounts for their different
  // results.
  slots.RendererAvailabilityChanged(true);
  int free = -1;
  StartCityGeneration(load.Loader());
  EXPECT_FALSE(generator.stopped());
  EXPECT_TRUE(slots.FindFreeSlot(free));
  StopCityGeneration(load.Loader());
  EXPECT_TRUE(generator.stopped());
  EXPECT_FALSE(slots.FindFreeSlot(free)) << "the loader's slots stopped";
  // A null loader is accepted: the generator runs again although there are no slots to start.
  StartCityGeneration(nullptr);
  EXPECT_FALSE(generator.stopped());
  slots.ResetSlots();
  EXPECT_EQ(layer.LoadRequestProgress(), 1000);
  controller.CloseCityRequest();
  // The request is fetched from the loader again, because the earlier pointer need not hold after
  // the close. The count falls from 3 to 0.
  EXPECT_EQ(ThumbnailsAnnounced(load.Loader()->Request()), 0);
  EXPECT_EQ(layer.LoadRequestProgress(), 1000) << "the record went with the request";
  // The layer is global, so the request id set above must not stay in it for other tests.
  layer.ResetLoadValues();
  // Without a request the loader is idle, with nothing to apply and no data.
  EXPECT_TRUE(CityLoaderIdle(nullptr));
  EXPECT_FALSE(CityLoaderDataComplete(nullptr));
  EXPECT_EQ(CityLoaderSteps(nullptr, 3), 0);
  EXPECT_EQ(CityLoaderOpenRequestKind(nullptr), CCityResourceLoader::kPhaseIdle);
}

// Sends a data request to the same address on the same controller, right after the city's, and
// checks that the loader still follows the city's record.
TEST_F(CityLoadE2E, DataRequestsLeaveTheLoadersRequestAlone) {
  LONG id = 0;
  ASSERT_TRUE(controller.SendCityRequest(plat::Utf8ToWide(service.Url("/city")), restest::TestKeyText(),
                                         kCityLoadCityId, kCityLoadLanguage, 0, 0, false, &id));
  (void)controller.SendDataRequest(plat::Utf8ToWide(service.Url("/city")), 0, 0, 1, nullptr, 0, 0);
  load.FrameStep();
  EXPECT_EQ(load.CurrentRecord(), FindRequestRecord(controller.CityHandle()));
  ASSERT_NE(load.Loader(), nullptr);
  EXPECT_EQ(load.Loader()->Phase(), CCityResourceLoader::kPhaseCity);
  EXPECT_EQ(CityLoaderOpenRequestKind(load.Loader()), CCityResourceLoader::kPhaseCity);
  // No FrameStep follows: the close itself must reach the attached loader, take its record away
  // and return it to idle.
  controller.CloseCityRequest();
  EXPECT_EQ(load.CurrentRecord(), nullptr);
  EXPECT_EQ(load.Loader()->Phase(), CCityResourceLoader::kPhaseIdle);
}

}  // namespace
