/*
 * Drives the city resource loader frame by frame with no network, parser or thread behind it. A
 * test fills a fake request and starts a load on it; FrameMove then takes resources from the
 * request's queues and passes them to fake targets that note what they got. Events the loader
 * posts go through the real event manager into a log, which is drained after a frame to compare
 * codes and order. The event managers, skin table, settings and scene globals are shared by the
 * process, so the fixture or the test puts them back. A request is passed by pointer and must live
 * as long as the loader runs on it.
 */
#include "city/city_resource_loader.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "city/skin_table.h"
#include "core/settings.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"

namespace {

using namespace Vekra;

// A load request whose queues, flags and summary the test sets.
class FakeLoadRequest : public CLoadRequest {
public:
  // Stores the type number directly and raises the arrival count together with the queue. The
  // default text is a minimal XML document, enough for types that are handed to a parse.
  void Queue(ResourceType type, LONG id = 1, const std::string& data = "<?xml version=\"1.0\"?><x/>") {
    auto resource = std::make_unique<ResourceCPS>();
    resource->type = type;
    resource->id = id;
    resource->data.Assign(data.data(), static_cast<LONG>(data.size()));
    queues[type].push_back(std::move(resource));
    ++arrived[type];
    hasData = true;
  }
  bool SummaryReceived() override { return summary; }
  bool Ended() override { return ended; }
  bool FailedFlag() override { return failed; }
  // Gives out the oldest resource first and null for an empty queue. `arrived` stays as it is,
  // because it counts what came in and not what still waits.
  std::unique_ptr<ResourceCPS> TakeResource(ResourceType type) override {
    auto& queue = queues[type];
    if (queue.empty()) return nullptr;
    auto first = std::move(queue.front());
    queue.pop_front();
    return first;
  }
  std::size_t QueueLength(ResourceType type) override { return queues[type].size(); }
  LONG ArrivedCount(ResourceType type) override { return arrived[type]; }
  bool HasSplashDescription() override { return false; }
  // Until `typeList` is set this answers false and leaves the outputs alone, as when no summary
  // can be read yet. It is independent of `summary`, which says that the request has delivered its
  // resources.
  bool ResourceSummary(std::vector<LONG>& codesOut, std::vector<LONG>& countsOut) override {
    if (!typeList) return false;
    codesOut = codes;
    countsOut = counts;
    return true;
  }
  bool HasData() override { return hasData; }
  bool TakePendingReply(std::string&) override { return false; }

  std::map<ResourceType, std::deque<std::unique_ptr<ResourceCPS>>> queues;
  std::map<ResourceType, LONG> arrived;
  bool summary = false;
  bool ended = false;
  bool failed = false;
  bool hasData = false;
  bool typeList = false;
  std::vector<LONG> codes, counts;
};

// Records what the loader hands over; parses finish at once unless `parseRunning` is set.
class FakeTargets : public CCityLoadTargets {
public:
  // True means the parse was started. With `parseRunning` false it counts as finished by the next
  // question, so a load needs no thread.
  bool StartParse(const std::string& text, ResourceType type) override {
    parsed.push_back(type);
    lastText = text;
    return true;
  }
  bool ParseRunning() override { return parseRunning; }
  bool ParseThreadExists() override { return threadExists; }
  void ResetXmlReplyBuffer() override { ++bufferResets; }
  // Id 404 is the one object without a description; QueueCity uses it to test that such an object
  // is dropped.
  bool HasObjectDescription(LONG id) override { return id != 404; }
  // Only type and id are kept; the resource itself is destroyed when the call returns.
  void AddCityResource(ResourceType type, std::unique_ptr<ResourceCPS> resource) override {
    managed.push_back({type, resource->id});
  }
  void BuildWalkBitmap(const BYTE*, std::size_t length) override { walkBytes = length; }
  void ApplyThumbnail(std::unique_ptr<ResourceCPS> resource) override { thumbnails.push_back(resource->id); }
  void InterfaceResource(ResourceType type, std::unique_ptr<ResourceCPS>, bool announce) override {
    interfaces.push_back({type, announce});
  }
  void AnnounceObjectInterface(ResourceType type) override { objectInterfaces.push_back(type); }
  void AvatarResource(std::unique_ptr<ResourceCPS>) override { ++avatars; }
  void SetWelcomeScreenPresent() override { welcome = true; }
  void ClearContentChangePending() override { ++contentChangeCleared; }
  bool MayBuildUserInterface() override { return mayBuild; }
  bool LoadUserInterfaces() override {
    ++interfacesLoaded;
    return true;
  }
  void CancelPendingRequests() override { ++cancelled; }
  void VillageFileStep() override { ++villageSteps; }
  void StartupPageTestStep() override { ++startupSteps; }

  std::vector<ResourceType> parsed;
  std::string lastText;
  bool parseRunning = false;
  // A running parse whose thread does not exist could never finish; tests set `parseRunning` and
  // clear this flag to produce that case.
  bool threadExists = true;
  int bufferResets = 0;
  std::vector<std::pair<ResourceType, LONG>> managed;
  std::size_t walkBytes = 0;
  std::vector<LONG> thumbnails;
  std::vector<std::pair<ResourceType, bool>> interfaces;
  std::vector<ResourceType> objectInterfaces;
  int avatars = 0;
  bool welcome = false;
  int contentChangeCleared = 0;
  bool mayBuild = true;
  int interfacesLoaded = 0;
  int cancelled = 0;
  int villageSteps = 0;
  int startupSteps = 0;
};

// Takes every due low-level event and notes its code.
class EventLog : public CVekEventProcessCallback {
public:
  bool ProcessEvent(std::int32_t code) override {
    codes.push_back(code);
    return true;
  }
  // The log is cleared first, so the result holds just the events posted since the last drain.
  std::vector<std::int32_t> Drain() {
    codes.clear();
    CVekEventMgr::GetInstance()->ProcessEvents(100000.0f);
    return codes;
  }
  std::vector<std::int32_t> codes;
};

// Gives each test a new loader over the fakes and empty event managers. The loader is the last
// member, so it is destroyed before the targets and the request it points to.
class CityResourceLoaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    CSkinTable::GetInstance()->Clear();
    // Set after the old manager was destroyed, because GetInstance creates a new one that knows no
    // callback.
    CVekEventMgr::GetInstance()->SetEventProcessCallback(&log);
  }
  void TearDown() override {
    // The log is a member of the fixture, and the manager must not keep a pointer to it.
    CVekEventMgr::GetInstance()->SetEventProcessCallback(nullptr);
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
  }

  // Runs frames until the loader is idle (at most `limit`); the events of each frame in order.
  std::vector<std::vector<std::int32_t>> RunFrames(int limit = 50) {
    std::vector<std::vector<std::int32_t>> frames;
    // The limit lets a load that waits for more data return to the test, which then checks that
    // the phase is not idle. Draining after each FrameMove ties the events to the frame that
    // posted them.
    for (int i = 0; i < limit && loader.Phase() != CCityResourceLoader::kPhaseIdle; ++i) {
      loader.FrameMove();
      frames.push_back(log.Drain());
    }
    return frames;
  }
  static std::vector<std::int32_t> Flatten(const std::vector<std::vector<std::int32_t>>& frames) {
    std::vector<std::int32_t> all;
    for (const auto& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
    return all;
  }
  // Asks by cancelling, so a positive answer also removes the event, and a later one needs a new
  // post.
  static bool SplashPosted() { return CHLEventsMgr::GetInstance()->CancelEvents(HLE_Int_CitySplashDownloaded); }

  // Queues what a small city needs: types 0 to 8 and the walk data of type 12. Type 1 is there
  // twice, once with the id that has no description.
  void QueueCity() {
    request.Queue(0);
    request.Queue(1, 11);
    request.Queue(1, 404);  // no description
    request.Queue(2, 21);
    request.Queue(3, 31);
    request.Queue(4, 41);
    for (ResourceType type = 5; type <= 8; ++type) request.Queue(type);
    request.Queue(12, 1, "walk");
  }

  EventLog log;
  FakeLoadRequest request;
  FakeTargets targets;
  CCityResourceLoader loader{targets, 1, [](CSkinInfo&, int, int, BYTE) { return false; }};
};

// Status 0 marks a type the load still takes and 2 one that is finished or not part of this load.
// A city load therefore starts with type 14 at 2 and type 0 at 0, and a universe load with the two
// reversed.
TEST_F(CityResourceLoaderTest, RequestStartsSetTheTypeStates) {
  EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseIdle);
  EXPECT_TRUE(loader.CityLoadFlag());
  loader.BeginCityLoad(&request, 3);
  EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseTemplateCity);
  EXPECT_EQ(loader.TypeStatus(14), 2);
  EXPECT_EQ(loader.TypeStatus(0), 0);
  EXPECT_EQ(loader.TypeStatus(57), 0);
  EXPECT_TRUE(loader.SplashPhase());

  loader.BeginUniverseLoad(&request);
  EXPECT_FALSE(loader.CityLoadFlag());
  EXPECT_EQ(loader.TypeStatus(14), 0);
  EXPECT_EQ(loader.TypeStatus(0), 2);

  // Each start replaces the states of the load before, so no reset is needed in between: type 14
  // was open for the universe and is closed again for the refresh.
  loader.BeginContentChangeLoad(&request);
  EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseRefresh);
  EXPECT_EQ(loader.TypeStatus(9), 0);
  EXPECT_EQ(loader.TypeStatus(14), 2);

  loader.BeginOtherLoad(&request, 7);
  EXPECT_EQ(loader.TypeStatus(9), 2);
  loader.FrameMove();  // the upload has no steps here
  EXPECT_EQ(loader.Phase(), 7);

  // A reset returns to the state of a new loader, including the city flag, which the universe load
  // had cleared, and also opens type 14.
  loader.ResetLoadRequest();
  EXPECT_EQ(loader.Request(), nullptr);
  EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseIdle);
  EXPECT_TRUE(loader.CityLoadFlag());
  EXPECT_EQ(loader.TypeStatus(14), 0);
}

// The summary is there from the start, so the load can run to its end in one call of RunFrames.
// Five documents are parsed, but just four Loaded events appear before the two closing ones.
TEST_F(CityResourceLoaderTest, CityLoadHandsEveryResourceOnAndEndsWithCityLoaded) {
  QueueCity();
  request.summary = true;
  loader.BeginCityLoad(&request, 1);
  const auto frames = RunFrames();
  ASSERT_EQ(loader.Phase(), CCityResourceLoader::kPhaseIdle);
  EXPECT_EQ(Flatten(frames), (std::vector<std::int32_t>{Loaded_CityData, Loaded_ContentList, Loaded_LocationList,
                                                        Loaded_PathData, CityLoaded_NoThumbnails, CityLoaded}));
  // 34 and 35 in the same frame when no thumbnails wait.
  ASSERT_GE(frames.back().size(), 2u);
  EXPECT_EQ(std::vector<std::int32_t>(frames.back().end() - 2, frames.back().end()),
            (std::vector<std::int32_t>{CityLoaded_NoThumbnails, CityLoaded}));
  EXPECT_EQ(targets.parsed, (std::vector<ResourceType>{0, 5, 6, 7, 8}));
  // The object without a description is dropped; the light is consumed like the others.
  EXPECT_EQ(targets.managed, (std::vector<std::pair<ResourceType, LONG>>{{1, 11}, {3, 31}, {2, 21}, {4, 41}}));
  // Both objects of type 1 left the queue; the one without a description was taken and dropped, so
  // it cannot hold up the load.
  EXPECT_EQ(request.QueueLength(1), 0u);
  // The text "walk" has four bytes, so the whole resource was passed on.
  EXPECT_EQ(targets.walkBytes, 4u);
  EXPECT_EQ(loader.TypeStatus(4), 2);
}

// Two thumbnails wait and the summary is held back, which separates the two closing events that
// otherwise come in one frame. CityLoaded_NoThumbnails must come once, however many frames the
// loader then waits.
TEST_F(CityResourceLoaderTest, QueuedThumbnailsAnnounceTheCityOnceBeforeItIsLoaded) {
  QueueCity();
  request.Queue(13, 501);
  request.Queue(13, 502);
  loader.BeginCityLoad(&request, 1);
  // Thirty frames are far more than the queued resources need, so a repeated announcement would
  // show up in the count.
  auto frames = RunFrames(30);
  // The summary has not come: the city waits, announced once as loaded without thumbnails.
  EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseCity);
  auto all = Flatten(frames);
  EXPECT_EQ(std::count(all.begin(), all.end(), CityLoaded_NoThumbnails), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), CityLoaded), 0);

  // With an argument of 1 one thumbnail is applied and the other stays queued; the older, 501,
  // goes first.
  EXPECT_EQ(loader.ApplyQueuedThumbnails(1), 1);
  EXPECT_EQ(targets.thumbnails, (std::vector<LONG>{501}));
  request.summary = true;
  frames = RunFrames();
  all = Flatten(frames);
  // The early announcement is not repeated, and thumbnail 502, still in its queue, does not keep
  // the city from being completed.
  EXPECT_EQ(all, (std::vector<std::int32_t>{CityLoaded}));
  EXPECT_EQ(loader.ApplyQueuedThumbnails(0), 1);
  EXPECT_EQ(targets.thumbnails, (std::vector<LONG>{501, 502}));
}

// The mode decides the names of the closing events: 3 gives the template city's and 1 the city's.
// A request that ended with failure gives the connection error alone in the last frame, even
// though its summary has come.
TEST_F(CityResourceLoaderTest, TemplateCityAndFailureEvents) {
  struct Case {
    int mode;
    bool ended, failed;
    std::vector<std::int32_t> last;
  } cases[] = {
      {3, false, false, {TemplateCityLoaded_NoThumbnails, TemplateCityLoaded}},
      {3, true, true, {TemplateCityConnectionError}},
      {1, true, true, {CityConnectionError}},
      {1, true, false, {CityLoaded_NoThumbnails, CityLoaded}},  // ended without failure is no failure
  };
  // Each case has its own request, and RunFrames brings the loader to idle before that request
  // goes out of scope.
  for (const Case& c : cases) {
    FakeLoadRequest fresh;
    fresh.Queue(0);
    fresh.summary = true;
    fresh.ended = c.ended;
    fresh.failed = c.failed;
    loader.BeginCityLoad(&fresh, c.mode);
    const auto frames = RunFrames();
    EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseIdle);
    EXPECT_EQ(frames.back(), c.last) << c.mode << c.ended << c.failed;
  }
  // Having ended is not a failure in itself; with the failed flag added it is. No request at all
  // does not count as failed.
  FakeLoadRequest both;
  both.ended = true;
  EXPECT_FALSE(RequestFailed(&both));
  both.failed = true;
  EXPECT_TRUE(RequestFailed(&both));
  EXPECT_FALSE(RequestFailed(nullptr));
}

// A parse that is marked as running but has no thread would keep the loader waiting for ever. The
// loader must give up in the first frame, with an event that depends on the phase: StopLoading for
// the city, a connection error for the universe and a failed refresh for the content change.
TEST_F(CityResourceLoaderTest, AMissingParseThreadEndsThePhase) {
  targets.parseRunning = true;
  targets.threadExists = false;
  struct Case {
    int phase;
    std::int32_t event;
  } cases[] = {{1, StopLoading}, {0, UniverseConnectionError}, {5, CityRefreshLoadFailed}};
  for (const Case& c : cases) {
    FakeLoadRequest fresh;
    if (c.phase == 0) loader.BeginUniverseLoad(&fresh);
    else if (c.phase == 5) loader.BeginContentChangeLoad(&fresh);
    else loader.BeginCityLoad(&fresh, 1);
    loader.FrameMove();
    EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseIdle) << c.phase;
    EXPECT_EQ(log.Drain(), (std::vector<std::int32_t>{c.event})) << c.phase;
  }
  // One reset for each of the three abandoned parses, so that half a reply does not remain for the
  // next load.
  EXPECT_EQ(targets.bufferResets, 3);

  // With its thread the parse is waited for.
  targets.threadExists = true;
  loader.BeginCityLoad(&request, 1);
  loader.FrameMove();
  EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseCity);
  // False means the caller must not go on. While the thread exists this is plain waiting, and no
  // event is posted.
  EXPECT_FALSE(loader.ContinueLoading(false));
  targets.threadExists = false;
  // With the argument true the lost thread also gives false but stays silent; the same state with
  // false posts StopLoading two lines further on.
  EXPECT_FALSE(loader.ContinueLoading(true));
  EXPECT_TRUE(log.Drain().empty());
  EXPECT_FALSE(loader.ContinueLoading(false));
  EXPECT_EQ(log.Drain(), (std::vector<std::int32_t>{StopLoading}));
  // Once no parse is running the load may go on, even though the thread is still reported as gone.
  targets.parseRunning = false;
  EXPECT_TRUE(loader.ContinueLoading(false));
}

// Runs four universe loads on one loader: without type 44, with it, with it but no permission to
// build the interface, and with a failed request. Only the second ends in UniverseLoaded.
TEST_F(CityResourceLoaderTest, UniverseNeedsTheAvatarSelectionInterface) {
  // Without type 44.
  request.Queue(14);
  request.Queue(54);
  request.summary = true;
  loader.BeginUniverseLoad(&request);
  auto all = Flatten(RunFrames());
  EXPECT_EQ(all, (std::vector<std::int32_t>{UniverseConnectionError}));
  // The universe document was parsed and type 54 announced, so the missing interface is found at
  // the end of the load and does not stop the other resources.
  EXPECT_EQ(targets.parsed, (std::vector<ResourceType>{14}));
  EXPECT_EQ(targets.objectInterfaces, (std::vector<ResourceType>{54}));
  EXPECT_EQ(targets.cancelled, 1);

  // With it, and the interface may be built.
  FakeLoadRequest second;
  second.Queue(14);
  second.Queue(44);
  second.Queue(45);
  second.Queue(37);
  second.summary = true;
  loader.BeginUniverseLoad(&second);
  all = Flatten(RunFrames());
  EXPECT_EQ(all, (std::vector<std::int32_t>{UniverseLoaded}));
  EXPECT_EQ(targets.interfacesLoaded, 1);
  // Type 37 counts as a taken interface type but is passed to AvatarResource, so it is absent from
  // the list of interfaces checked next. The universe document, type 14, is not in the set.
  EXPECT_EQ(loader.TakenInterfaceTypes(), (std::set<ResourceType>{37, 44, 45}));
  // The type 44 document is announced, the type 45 that follows it is not.
  EXPECT_EQ(targets.interfaces, (std::vector<std::pair<ResourceType, bool>>{{44, true}, {45, false}}));
  EXPECT_EQ(targets.avatars, 1);

  // The user interface may not be built.
  FakeLoadRequest third;
  third.Queue(44);
  third.summary = true;
  // Type 44 is present this time, so the error comes from the refusal alone. The cancel count
  // rises from 1 to 2.
  targets.mayBuild = false;
  loader.BeginUniverseLoad(&third);
  EXPECT_EQ(Flatten(RunFrames()), (std::vector<std::int32_t>{UniverseConnectionError}));
  EXPECT_EQ(targets.cancelled, 2);

  // A failed universe request.
  FakeLoadRequest failed;
  failed.ended = failed.failed = true;
  loader.BeginUniverseLoad(&failed);
  EXPECT_EQ(Flatten(RunFrames()), (std::vector<std::int32_t>{UniverseConnectionError}));
}

// Takes a refresh through its three frames: the first starts the parse and clears the pending
// change, the second announces the parsed document, and the third completes once the summary is
// there. A failed request ends the refresh in its first frame.
TEST_F(CityResourceLoaderTest, RefreshParsesTheContentChange) {
  request.Queue(9);
  loader.BeginContentChangeLoad(&request);
  loader.FrameMove();
  EXPECT_EQ(targets.parsed, (std::vector<ResourceType>{9}));
  EXPECT_EQ(targets.contentChangeCleared, 1);
  loader.FrameMove();  // announced; waits for the summary
  EXPECT_EQ(log.Drain(), (std::vector<std::int32_t>{Loaded_ContentChange}));
  EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseRefresh);
  request.summary = true;
  loader.FrameMove();
  EXPECT_EQ(log.Drain(), (std::vector<std::int32_t>{CityRefreshLoadCompleted}));
  EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseIdle);

  FakeLoadRequest failed;
  failed.ended = failed.failed = true;
  loader.BeginContentChangeLoad(&failed);
  loader.FrameMove();
  EXPECT_EQ(log.Drain(), (std::vector<std::int32_t>{CityRefreshLoadFailed}));
}

// Type states alone do not post anything: status 1 is turned into an event and set to 2 only while
// arrivals are pending. Here two types are set to 1 by hand without a parse, and they stay at 1.
TEST_F(CityResourceLoaderTest, ArrivedResourcesPostOnlyWhilePending) {
  loader.BeginCityLoad(&request, 1);
  loader.SetTypeStatus(5, 1);
  loader.SetTypeStatus(9, 1);
  loader.ProcessArrivedResources();
  EXPECT_TRUE(log.Drain().empty());
  EXPECT_EQ(loader.TypeStatus(5), 1);

  request.Queue(6);
  ASSERT_TRUE(loader.DoProcessResource(6));  // a parse starts: arrivals pending
  // Type 6 is closed by hand so that its own event does not mix with the two expected ones.
  loader.SetTypeStatus(6, 2);
  loader.SetTypeStatus(5, 1);
  loader.ProcessArrivedResources();
  EXPECT_EQ(log.Drain(), (std::vector<std::int32_t>{Loaded_CityData, Loaded_ContentChange}));
  EXPECT_EQ(loader.TypeStatus(5), 2);
  EXPECT_EQ(loader.TypeStatus(9), 2);
  // The pass that posts the events also clears the pending mark, so a further pass without a new
  // parse would again do nothing.
  EXPECT_FALSE(loader.ArrivalsPending());
}

// A missing type 39 does not count against completeness, but a missing type 40 does, also when
// both are in the set.
TEST_F(CityResourceLoaderTest, AvatarResourcesCompleteIgnoresTheAnimations) {
  EXPECT_TRUE(loader.AvatarResourcesComplete());
  loader.MissingTypes() = {39};
  EXPECT_TRUE(loader.AvatarResourcesComplete());
  loader.MissingTypes() = {39, 40};
  EXPECT_FALSE(loader.AvatarResourcesComplete());
}

TEST_F(CityResourceLoaderTest, SplashCheckWithAndWithoutSummary) {
  loader.BeginCityLoad(&request, 1);
  // No summary and no data yet.
  EXPECT_EQ(loader.DoCheckSplashLoaded(), 0);
  // Without a summary the answer is the length of the first splash queue still holding resources.
  request.Queue(17);
  request.Queue(17, 2);
  // Two resources of type 17 wait and the other splash queues are empty, so the answer is 2.
  EXPECT_EQ(loader.DoCheckSplashLoaded(), 2);
  EXPECT_FALSE(SplashPosted());

  // The splash phase takes the splash resources and ends with 131, not while a queue still waits.
  request.Queue(16);
  loader.FrameMove();
  EXPECT_TRUE(loader.SplashPhase());
  loader.FrameMove();
  // One splash resource is taken per frame, type 16 first. After two frames the 16 and one 17 are
  // gone, and the remaining 17 gives the 1 and keeps the phase open.
  EXPECT_EQ(loader.DoCheckSplashLoaded(), 1);
  EXPECT_TRUE(loader.SplashPhase());
  loader.FrameMove();
  EXPECT_FALSE(loader.SplashPhase());
  EXPECT_TRUE(SplashPosted());
  // The first of each definition is announced: the type 16 document with true, both type 17
  // resources with false.
  EXPECT_EQ(targets.interfaces, (std::vector<std::pair<ResourceType, bool>>{{16, true}, {17, false}, {17, false}}));

  // With a summary: each splash type needs its count.
  FakeLoadRequest summed;
  summed.typeList = true;
  // The summary carries type codes, while `arrived` is asked by type number. Type 18 needs 2
  // resources and has none, so it is not ready; type 19 is not announced and therefore ready at
  // once.
  summed.codes = {GetResourceTypeCode(18)};
  summed.counts = {2};
  loader.BeginCityLoad(&summed, 1);
  EXPECT_FALSE(loader.ResourceTypeReady(18));
  EXPECT_TRUE(loader.ResourceTypeReady(19));
  // The count is raised without queueing anything, which shows that readiness goes by what has
  // arrived and not by what still waits. The loader may already have taken some of it.
  summed.arrived[18] = 2;
  EXPECT_TRUE(loader.ResourceTypeReady(18));
  // With a summary the answer is a plain yes and no longer a queue length.
  EXPECT_EQ(loader.DoCheckSplashLoaded(), 1);
  EXPECT_TRUE(SplashPosted());

  loader.ResetLoadRequest();
  // Without a request there is nothing to compare with, so the answer is no, even for a type that
  // was ready before.
  EXPECT_FALSE(loader.ResourceTypeReady(18));
}

// Calls DoProcessResource directly to see the result for single types. It returns true when a
// resource was taken and false when the queue is empty, the type is already done or nothing was
// queued for it.
TEST_F(CityResourceLoaderTest, OtherTypesAreHandedToTheirConsumers) {
  loader.BeginCityLoad(&request, 1);
  request.Queue(10);
  request.Queue(48);
  request.Queue(52);
  request.Queue(55);
  request.Queue(30);
  EXPECT_TRUE(loader.DoProcessResource(10));
  EXPECT_EQ(loader.TypeStatus(10), 2);
  EXPECT_TRUE(loader.DoProcessResource(48));
  EXPECT_TRUE(targets.welcome);
  EXPECT_EQ(loader.TypeStatus(48), 2);
  EXPECT_TRUE(loader.DoProcessResource(52));
  EXPECT_TRUE(loader.DoProcessResource(55));
  // Types 10 and 48 are closed after one resource, but 55 stays open and can take more.
  EXPECT_EQ(loader.TypeStatus(55), 0);
  EXPECT_TRUE(loader.DoProcessResource(30));
  EXPECT_FALSE(loader.DoProcessResource(30));  // empty queue
  EXPECT_FALSE(loader.DoProcessResource(52));  // done
  EXPECT_FALSE(loader.DoProcessResource(58));
}

// The phase selects the step a frame makes: phase 2 calls the village step and phase 6 the startup
// step. The second half shows that a failed request ends the startup test only if its timer event
// is in the queue.
TEST_F(CityResourceLoaderTest, StartupPageTestAndVillageStepsBelongToTheirPhases) {
  loader.BeginOtherLoad(&request, 2);
  loader.FrameMove();
  EXPECT_EQ(targets.villageSteps, 1);
  loader.BeginOtherLoad(&request, 6);
  loader.FrameMove();
  EXPECT_EQ(targets.startupSteps, 1);

  request.ended = request.failed = true;
  loader.CheckStartupPageTest();
  EXPECT_EQ(loader.Phase(), 6);  // the timer is not queued
  // With the timer queued the same check now ends the phase and posts the event for a failed
  // connection.
  CVekEventMgr::GetInstance()->PostEvent(TimerTestStartupWebPage, true, 30, 30, VEK_LIST_BOTH);
  loader.CheckStartupPageTest();
  EXPECT_EQ(loader.Phase(), CCityResourceLoader::kPhaseIdle);
  CVekEventMgr::GetInstance()->PromotePending();
  // The queue is searched and not drained, so the timer event and its handling do not enter the
  // check.
  EXPECT_TRUE(CVekEventMgr::GetInstance()->FindEvent(CannotConnectTestStartupWebPage, nullptr, nullptr, VEK_LIST_BOTH));
}

// A text set for the language in use stops the city load and replaces its events with StopLoading.
// The same steps run first in the alternative mode, where the text is ignored, so the mode is the
// one difference between the two halves.
TEST_F(CityResourceLoaderTest, TheCityLanguageTextStopsTheLoad) {
  CVekSettings::GetInstance()->SetValue(VS_LanguageLCID, 1031);
  // The text is found by its language number, so this number must equal the one just stored in the
  // settings.
  loader.SetLanguageText(1031, L"Nur auf Deutsch", L"", L"");
  loader.BeginCityLoad(&request, 1);
  // The alternative mode skips the look-up: the load goes on.
  CitySceneGlobals().alternativeMode = true;
  request.Queue(5);
  ASSERT_TRUE(loader.DoProcessResource(5));
  loader.ProcessArrivedResources();
  // The scene globals are shared, so the mode is switched off before the second half and before
  // later tests.
  CitySceneGlobals().alternativeMode = false;
  EXPECT_FALSE(loader.LanguageStopped());
  EXPECT_EQ(log.Drain(), (std::vector<std::int32_t>{Loaded_CityData}));

  // Type 5 was finished by the first load; the new start opens it again, otherwise
  // DoProcessResource would refuse it.
  loader.BeginCityLoad(&request, 1);
  request.Queue(5);
  ASSERT_TRUE(loader.DoProcessResource(5));
  loader.ProcessArrivedResources();
  EXPECT_TRUE(loader.LanguageStopped());
  EXPECT_EQ(loader.LanguageStopText(), L"Nur auf Deutsch");
  EXPECT_EQ(log.Drain(), (std::vector<std::int32_t>{StopLoading}));  // the stop resets the queue
  // The settings object outlives the test, and a language left in it would also apply to the tests
  // that follow.
  CVekSettings::GetInstance()->SetValue(VS_LanguageLCID, 0);
}

}  // namespace
