// The loader over a real request record: the record's queues, reply and end read as a load
// request, and the program's consumers (the city's parse and resource managers) behind it.
#include "city/city_resource_loader_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "city/city_resource_loader_targets.h"
#include "city/city_rmi.h"
#include "city/city3d.h"
#include "city/skin_table.h"
#include "city/visibility_table.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"

namespace {

using namespace Vekra;

// Builds a resource as a record receives it: `type` holds the code from GetResourceTypeCode, while
// the request and the loader are asked by the plain type number. A test that adds type 16 here and
// reads queue 16 therefore covers the translation too.
std::unique_ptr<ResourceCPS> RecordLoadResource(ResourceType type, LONG id, const std::string& data) {
  auto resource = std::make_unique<ResourceCPS>();
  resource->type = GetResourceTypeCode(type);
  resource->id = id;
  resource->data.Assign(data.data(), static_cast<LONG>(data.size()));
  return resource;
}

// Status 0 together with the valid flag makes a good reply. Both lists hold type codes: `entries`
// names a type once, while `announced` repeats it for each resource, so two splash descriptions
// and one image are {splash, splash, image}.
std::unique_ptr<ResourceReplyCPS> RecordLoadReply(LONG status, bool valid, std::vector<LONG> entries,
                                            std::vector<LONG> announced) {
  auto reply = std::make_unique<ResourceReplyCPS>();
  reply->status = status;
  reply->replyFlags = valid ? ResourceReplyCPS::kReplyValid : 0;
  reply->entryTypes = std::move(entries);
  reply->announcedTypes = std::move(announced);
  return reply;
}

// A mode of -1 marks a kind the loader has no load for. Modes 4 and 5 come from none of the kinds
// listed here.
TEST(RecordLoadRequest, KindsMapToLoaderModes) {
  const std::vector<std::pair<RequestKind, int>> table = {
      {RK_Universe, 0}, {RK_City, 1}, {RK_Village, 2},   {RK_TemplateCity, 3}, {RK_Data, -1},
      {RK_StatsPost, -1}, {RK_TestPage, 6}, {RK_ScreenshotUpload, 7}, {RK_None, -1}};
  for (const auto& [kind, mode] : table) EXPECT_EQ(LoaderModeOfRequestKind(kind), mode) << kind;
}

// Follows one record from empty to ended through the same request object. The request is made
// before anything arrives, so the later answers show that it reads the record's current state and
// not a snapshot.
TEST(RecordLoadRequest, ReadsQueuesSummaryAndEndOfTheRecord) {
  CRequestRecord record;
  record.SetKind(RK_Universe);
  CRecordLoadRequest request(record);
  EXPECT_FALSE(request.HasData());
  EXPECT_FALSE(request.SummaryReceived());
  std::vector<LONG> codes, counts;
  EXPECT_FALSE(request.ResourceSummary(codes, counts));

  // The two resources differ in the last argument but enter the same queue and the same arrival
  // count.
  record.AddResourceObject(RecordLoadResource(16, 1, "a"), true);
  record.AddResourceObject(RecordLoadResource(16, 2, "b"), false);
  EXPECT_TRUE(request.HasData());
  EXPECT_EQ(request.QueueLength(16), 2u);
  EXPECT_EQ(request.ArrivedCount(16), 2);  // the cached one counts too
  // Taking a resource shortens the queue from 2 to 1 but leaves the arrival count at 2. The count
  // can thus still be compared with the announced number after resources have been consumed.
  EXPECT_EQ(request.TakeResource(16)->id, 1);
  EXPECT_EQ(request.QueueLength(16), 1u);
  EXPECT_EQ(request.ArrivedCount(16), 2);

  const LONG splash = GetResourceTypeCode(16), image = GetResourceTypeCode(17);
  // The counts are tallied from the announced list in the order of the entry types: splash occurs
  // twice and image once, which gives {2, 1}.
  ASSERT_TRUE(record.SetReply(RecordLoadReply(0, true, {splash, image}, {splash, splash, image})));
  EXPECT_FALSE(request.SummaryReceived()) << "the resources after the summary are still on the way";
  ASSERT_TRUE(request.ResourceSummary(codes, counts));
  EXPECT_EQ(codes, (std::vector<LONG>{splash, image}));
  EXPECT_EQ(counts, (std::vector<LONG>{2, 1}));
  EXPECT_FALSE(request.Ended());
  EXPECT_FALSE(request.FailedFlag());
  EXPECT_FALSE(RequestFailed(&request));

  // The end of the record also settles SummaryReceived, which the reply alone did not. Ending with
  // 200 and 0 is a success; ending with 0 and 5 turns the same request into a failed one.
  record.MarkEnded(200, 0);
  EXPECT_TRUE(request.Ended());
  EXPECT_TRUE(request.SummaryReceived());
  EXPECT_FALSE(RequestFailed(&request));
  record.MarkEnded(0, 5);
  EXPECT_TRUE(RequestFailed(&request));
}

// Both records end with 200 and 0, so the failure comes from the reply alone: once from status 2
// in a valid reply, once from status 0 without the valid flag.
TEST(RecordLoadRequest, AnErrorReplyFailsTheRequestAndRawResultsAreTakenOnce) {
  for (const auto& [status, valid] : {std::pair{LONG{2}, true}, std::pair{LONG{0}, false}}) {
    CRequestRecord record;
    record.SetKind(RK_Universe);
    CRecordLoadRequest request(record);
    ASSERT_TRUE(record.SetReply(RecordLoadReply(status, valid, {}, {})));
    record.MarkEnded(200, 0);
    EXPECT_TRUE(RequestFailed(&request)) << status << valid;
  }
  CRequestRecord record;
  record.SetKind(RK_Village);
  CRecordLoadRequest request(record);
  std::string data;
  EXPECT_FALSE(request.TakePendingReply(data));
  // The raw result has no terminating zero; its end is known from the length 3 passed along with
  // the block, whose ownership moves to the record.
  auto block = std::make_unique<BYTE[]>(3);
  std::memcpy(block.get(), "abc", 3);
  record.SetResult(200, 0, std::move(block), 3);
  ASSERT_TRUE(request.TakePendingReply(data));
  EXPECT_EQ(data, "abc");
  // The first take used the result up, so a loader that asks again in a later frame does not get
  // the same bytes twice.
  EXPECT_FALSE(request.TakePendingReply(data));
}

// Takes every due low-level event and notes its code.
class RecordLoaderEvents : public CVekEventProcessCallback {
public:
  bool ProcessEvent(std::int32_t code) override {
    codes.push_back(code);
    return true;
  }
  std::vector<std::int32_t> codes;
};

// Puts the loader between a real request record and the real targets of the city. The managers
// behind them are process-wide, so each test starts and ends by clearing them.
class RecordLoaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Event managers of an earlier test may still hold events, which would appear among the codes
    // this test compares. Destroying them comes before the callback is set, because the callback
    // belongs to the new instance.
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    CSkinTable::GetInstance()->Clear();
    RegisterCityXmlNameTables();
    // The resource texts go through the real parser, which needs the document reader and the
    // registered name tables before a load starts.
    CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
    CUniverse::GetInstance()->Clear();
    CVekEventMgr::GetInstance()->SetEventProcessCallback(&events);
    // The callback given to the loader refuses by returning false for whatever skin it is asked
    // about.
    loader = std::make_unique<CCityResourceLoader>(targets, 1, [](CSkinInfo&, int, int, BYTE) { return false; });
    // Loader and targets refer to each other: the loader takes the targets in its constructor, so
    // the targets can learn of the loader only afterwards.
    targets.SetCity(loader.get());
  }
  void TearDown() override {
    // The loader goes first, while the targets and the managers it works with still exist.
    loader.reset();
    // GetCityRMI is shared between tests; this undoes the type set that the city test switches on.
    GetCityRMI().InitTypeSet(false, ResourceTypeSetEnd);
    CVekXMLParser::SetDocumentReader(nullptr);
    CUniverse::GetInstance()->Clear();
    // `events` is a member of the fixture, so the manager must drop its pointer before the fixture
    // is destroyed.
    CVekEventMgr::GetInstance()->SetEventProcessCallback(nullptr);
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
  }
  // Frames until the loader is idle or the time is up; the events posted meanwhile.
  std::vector<std::int32_t> RunUntilIdle() {
    // The deadline turns a load that never becomes idle into a failed comparison instead of a
    // hanging test. The pause of one millisecond per frame leaves a parse thread time to finish.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loader->Phase() != CCityResourceLoader::kPhaseIdle && std::chrono::steady_clock::now() < end) {
      loader->FrameMove();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Events pile up in the manager during the frames and are processed here in one go, so the
    // result covers the load from start to idle.
    events.codes.clear();
    CVekEventMgr::GetInstance()->ProcessEvents(100000.0f);
    return events.codes;
  }

  // The loader is declared after the targets it refers to, so it is also destroyed before them.
  RecordLoaderEvents events;
  CCityLoadTargetsOfCity targets{GetCityRMI()};
  std::unique_ptr<CCityResourceLoader> loader;
};

// A good universe load: type 14 goes to the parser and type 44 to the interface hook, and the load
// ends with one UniverseLoaded event and no cancelled requests.
TEST_F(RecordLoaderTest, UniverseOfARecordIsParsedAndAnnounced) {
  CRequestRecord record;
  record.SetKind(RK_Universe);
  CRecordLoadRequest request(record);
  int cancelled = 0;
  CCityLoadHooks hooks;
  hooks.cancelPendingRequests = [&cancelled] { ++cancelled; };
  hooks.loadUserInterfaces = [] { return true; };
  std::vector<ResourceType> interfaces;
  hooks.interfaceResource = [&interfaces](ResourceType type, std::unique_ptr<ResourceCPS>, bool) {
    interfaces.push_back(type);
  };
  targets.SetHooks(hooks);
  loader->BeginUniverseLoad(&request);

  // The record is filled after the load has begun, as with a request that is still receiving.
  record.AddResourceObject(
      RecordLoadResource(14, 1, R"(<?xml version="1.0"?><Universe ShortName="u"><CityList><City CityId="7" ShortName="c"/></CityList></Universe>)"),
      false);
  record.AddResourceObject(RecordLoadResource(44, 1, "<?xml version=\"1.0\"?><i/>"), false);
  ASSERT_TRUE(record.SetReply(RecordLoadReply(0, true, {GetResourceTypeCode(14), GetResourceTypeCode(44)}, {})));
  record.MarkEnded(200, 0);

  EXPECT_EQ(RunUntilIdle(), std::vector<std::int32_t>{UniverseLoaded});
  EXPECT_EQ(interfaces, std::vector<ResourceType>{44});
  EXPECT_EQ(cancelled, 0);
  // The city with id 7 stands in the XML alone, so finding it shows that the parsed document
  // reached the shared universe object.
  EXPECT_EQ(CUniverse::GetInstance()->GetCities().count(7), 1u);
}

// The request itself succeeds, with status 0 and a normal end, but no resource of type 44 arrives.
// The load must then end in a connection error and run the cancel hook exactly once.
TEST_F(RecordLoaderTest, UniverseWithoutTheSelectionInterfaceFailsAndCancels) {
  CRequestRecord record;
  record.SetKind(RK_Universe);
  CRecordLoadRequest request(record);
  int cancelled = 0;
  CCityLoadHooks hooks;
  hooks.cancelPendingRequests = [&cancelled] { ++cancelled; };
  targets.SetHooks(hooks);
  loader->BeginUniverseLoad(&request);
  record.AddResourceObject(RecordLoadResource(14, 1, R"(<?xml version="1.0"?><Universe ShortName="u"/>)"), false);
  ASSERT_TRUE(record.SetReply(RecordLoadReply(0, true, {GetResourceTypeCode(14)}, {})));
  record.MarkEnded(200, 0);
  EXPECT_EQ(RunUntilIdle(), std::vector<std::int32_t>{UniverseConnectionError});
  EXPECT_EQ(cancelled, 1);
}

// What a recording interface intake saw, one line per call ("start 0", "add 0 16 <bytes>").
struct RecordedIntake {
  std::vector<std::string> calls;
  // The callbacks capture `this`, so the recorder must outlive the intake and whatever consumer is
  // built from it.
  CInterfaceIntake Intake() {
    CInterfaceIntake intake;
    intake.startDefinition = [this](CInterfaceIntake::Definition definition) {
      calls.push_back("start " + std::to_string(definition));
    };
    intake.addResource = [this](CInterfaceIntake::Definition definition, ResourceType type,
                                std::unique_ptr<CompleteResourceCPS> resource) {
      // A null resource or one without data is recorded with empty bytes, not dereferenced.
      std::string bytes;
      if (resource && resource->data.data)
        bytes.assign(reinterpret_cast<const char*>(resource->data.data.get()),
                     static_cast<std::size_t>(resource->data.length));
      calls.push_back("add " + std::to_string(definition) + " " + std::to_string(type) + " " + bytes);
    };
    return intake;
  }
};

// A visibility table of 2 rows of 3 bytes (header of seven little-endian words, then the rows).
std::string WalkMapBlob(std::uint32_t version) {
  // The blob is 28 header bytes (seven words of four) plus 6 row bytes, which gives the 34 passed
  // to LoadWalkMap below. The second word is the row count and the third the bytes per row.
  const std::uint32_t header[7] = {version, 2, 3, 0, 0, 0, 0};
  std::string blob(reinterpret_cast<const char*>(header), sizeof header);
  blob += std::string("\x01\x02\x03\x04\x05\x06", 6);
  return blob;
}

// Types 16, 17, 20 and 23 belong to definition 0, 44 and 45 to definition 1, 46 and 47 to
// definition 2. In the table 16, 20, 44 and 46 start their definition before they are added, and
// the others are added to the one already started. Types 37 and 54 reach no definition, even with
// the announce flag set.
TEST(InterfaceResourceConsumer, EachTypeFeedsItsDefinitionAndTheXmlStartsItAnew) {
  RecordedIntake recorded;
  auto consume = InterfaceResourceConsumer(recorded.Intake());
  const struct {
    ResourceType type;
    bool announce;
    std::vector<std::string> calls;
  } cases[] = {
      {16, true, {"start 0", "add 0 16 x"}},  {20, true, {"start 0", "add 0 20 x"}},
      {17, false, {"add 0 17 x"}},            {23, false, {"add 0 23 x"}},
      {44, true, {"start 1", "add 1 44 x"}},  {45, false, {"add 1 45 x"}},
      {46, true, {"start 2", "add 2 46 x"}},  {47, false, {"add 2 47 x"}},
      {37, false, {}},                        {54, true, {}},
  };
  for (const auto& c : cases) {
    recorded.calls.clear();
    consume(c.type, RecordLoadResource(c.type, 3, "x"), c.announce);
    EXPECT_EQ(recorded.calls, c.calls) << c.type;
  }
  // A resource that already is complete is handed on as it is.
  auto complete = std::make_unique<CompleteResourceCPS>();
  complete->id = 9;
  complete->name = "kept";
  // The address is noted before the move empties `complete`; comparing it afterwards shows that
  // the same object came back and not a copy.
  CompleteResourceCPS* raw = complete.get();
  std::unique_ptr<CompleteResourceCPS> out = CompleteResourceOf(std::move(complete));
  EXPECT_EQ(out.get(), raw);
  EXPECT_EQ(CompleteResourceOf(nullptr), nullptr);
}

// Runs the consumer behind the real loader: two interface documents and their images arrive in one
// universe load. Each definition must be started before its image is added, and the type 45 image
// must go to definition 1 although definition 2 follows in the same load.
TEST_F(RecordLoaderTest, TheUniversesAvatarInterfacesReachTheirDefinitions) {
  CRequestRecord record;
  record.SetKind(RK_Universe);
  CRecordLoadRequest request(record);
  RecordedIntake recorded;
  CCityLoadHooks hooks;
  hooks.loadUserInterfaces = [] { return true; };
  hooks.interfaceResource = InterfaceResourceConsumer(recorded.Intake());
  targets.SetHooks(hooks);
  loader->BeginUniverseLoad(&request);
  record.AddResourceObject(RecordLoadResource(14, 1, R"(<?xml version="1.0"?><Universe ShortName="u"/>)"), false);
  record.AddResourceObject(RecordLoadResource(44, 1, "<s/>"), false);
  record.AddResourceObject(RecordLoadResource(45, 2, "select png"), false);
  record.AddResourceObject(RecordLoadResource(46, 3, "<c/>"), false);
  record.AddResourceObject(RecordLoadResource(47, 4, "create png"), false);
  // The reply lists no types at all; the resources queued in the record are handed on regardless.
  ASSERT_TRUE(record.SetReply(RecordLoadReply(0, true, {}, {})));
  record.MarkEnded(200, 0);

  EXPECT_EQ(RunUntilIdle(), std::vector<std::int32_t>{UniverseLoaded});
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"start 1", "add 1 44 <s/>", "add 1 45 select png", "start 2",
                                                      "add 2 46 <c/>", "add 2 47 create png"}));
  // Nothing in this list means that each type that arrived found a consumer.
  EXPECT_TRUE(targets.DroppedTypes().empty());
}

// One city load with resources for several consumers: the city's resource manager, the visibility
// table, the interface definitions and the welcome flag. State of an earlier city is planted
// first, to show that the new load clears it before its own resources come in.
TEST_F(RecordLoaderTest, CityResourcesReachTheirConsumers) {
  CRequestRecord record;
  record.SetKind(RK_City);
  CRecordLoadRequest request(record);
  // The types must be set up before the load so that the counts below can grow; TearDown switches
  // them off again.
  GetCityRMI().InitTypeSet(true, ResourceTypeSetEnd);
  RecordedIntake recorded;
  CCityLoadHooks hooks;
  hooks.interfaceResource = InterfaceResourceConsumer(recorded.Intake());
  targets.SetHooks(hooks);
  // What an earlier city left.
  loader->welcomeScreenPresent = true;
  // The blob is a temporary that lives until the call returns, so the loader can read the pointer
  // only during the call.
  ASSERT_TRUE(loader->LoadWalkMap(reinterpret_cast<const BYTE*>(WalkMapBlob(10150).data()), 34));
  // The start of the load, not the arrival of a new map, drops the old state. Without that a city
  // that sends no map would be drawn with the visibility of the one before.
  loader->BeginCityLoad(&request, CCityResourceLoader::kPhaseCity);
  EXPECT_FALSE(loader->welcomeScreenPresent);
  EXPECT_FALSE(loader->IsWalkMapUsable());
  EXPECT_EQ(GetVisibilityTable().GetVersion(), 0u);
  record.AddResourceObject(RecordLoadResource(2, 21, "texture bytes"), false);
  record.AddResourceObject(RecordLoadResource(4, 41, "light"), false);
  record.AddResourceObject(RecordLoadResource(12, 1, WalkMapBlob(10100)), false);
  record.AddResourceObject(RecordLoadResource(13, 5, "thumb"), false);
  record.AddResourceObject(RecordLoadResource(16, 6, "<splash/>"), false);
  record.AddResourceObject(RecordLoadResource(17, 7, "splash png"), false);
  record.AddResourceObject(RecordLoadResource(48, 8, "<welcome/>"), false);
  ASSERT_TRUE(record.SetReply(RecordLoadReply(0, true, {}, {})));
  record.MarkEnded(200, 0);

  const std::vector<std::int32_t> posted = RunUntilIdle();
  // An empty list would make back() below undefined, so the test stops here if nothing was posted.
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back(), CityLoaded);
  EXPECT_EQ(GetCityRMI().GetResourceCount(2), 1);
  EXPECT_EQ(GetCityRMI().GetResourceCount(4), 1);
  EXPECT_TRUE(loader->IsWalkMapUsable());
  EXPECT_EQ(GetVisibilityTable().GetRowCount(), 2u);
  // Row 1 starts at byte 3; byte 4 is 0x05: cell 8 visible, cell 9 not.
  EXPECT_EQ(IsCellVisible(GetVisibilityTable(), 1, 8), 1);
  // Bits count from the lowest: cell 8 is bit 0 and cell 9 bit 1 of the row's second byte, and
  // 0x05 is binary 101. In row 0 the same place holds 0x02, which would give the opposite answers,
  // so a wrong row offset is noticed.
  EXPECT_EQ(IsCellVisible(GetVisibilityTable(), 1, 9), 0);
  EXPECT_TRUE(loader->welcomeScreenPresent);
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"start 0", "add 0 16 <splash/>", "add 0 17 splash png"}));
  EXPECT_TRUE(targets.DroppedTypes().empty());
  // Thumbnails wait for the build's thumbnail step.
  EXPECT_EQ(loader->ApplyQueuedThumbnails(0), 1);
  // No hook for thumbnails is set, so the applied one is noted as dropped. Before this call it was
  // still queued, which is why the list was empty above.
  EXPECT_EQ(targets.DroppedTypes().count(13), 1u);

  // Releasing must reset both the loader's flag and the shared table, whose version 0 stands for
  // no map.
  loader->ReleaseWalkMap();
  EXPECT_FALSE(loader->IsWalkMapUsable());
  EXPECT_EQ(GetVisibilityTable().GetVersion(), 0u);
}

// The two blobs differ only in the version word: 10200 is accepted and 10201 refused. A refused
// map must not leave the previous one usable, since that would belong to another city. A null
// pointer with length 0 is refused as well.
TEST_F(RecordLoaderTest, ARefusedWalkMapLeavesNoneFromTheCityBefore) {
  ASSERT_TRUE(loader->LoadWalkMap(reinterpret_cast<const BYTE*>(WalkMapBlob(10200).data()), 34));
  const std::string refused = WalkMapBlob(10201);
  EXPECT_FALSE(loader->LoadWalkMap(reinterpret_cast<const BYTE*>(refused.data()), refused.size()));
  EXPECT_FALSE(loader->IsWalkMapUsable());
  EXPECT_EQ(GetVisibilityTable().GetVersion(), 0u);
  EXPECT_FALSE(loader->LoadWalkMap(nullptr, 0));
}

}  // namespace
