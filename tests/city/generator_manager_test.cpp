// The page generator's bridge: requests built from quads, and the page-ready handler against
// fake page-texture records.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "city/generator_manager.h"
#include "webview/vekc_client.h"

namespace {

// What the fake knows of one page texture. Record{7, 3} leaves waiting at true, so a test has to
// clear it to play a dropped record.
struct Record {
  int quadId = 0;
  int state = 0;
  bool waiting = true;
};

// Stands in for the city's side of the bridge. OnPageLoaded asks it whether a page is still wanted
// and reports back through it; the fake answers from its records and logs each report, so tests
// can compare states, results and ended slots in order.
class FakePageData : public CGeneratorManager::PageData {
public:
  bool IsSlotCancelled(int slotNumber) override { return cancelled.count(slotNumber) != 0; }
  // 0 means no record, so no test may file a record under key 0.
  std::uint32_t FindPageTextureKey(int quadId) override {
    for (const auto& [key, record] : records)
      if (record.quadId == quadId) return key;
    return 0;
  }
  // States 0 to 4 still take a page; 6, a finished one, does not. An unknown key throws from at(),
  // so the key must come from FindPageTextureKey.
  bool IsStillWaiting(std::uint32_t key, int quadId) override {
    const Record& r = records.at(key);
    return r.waiting && r.quadId == quadId && r.state >= 0 && r.state <= 4;
  }
  int PageTextureState(std::uint32_t key) override {
    ++stateReads;
    // While stuckReads lasts, the key reports being prepared whatever its record says. With 1, the
    // first read gets that answer and the second gets the record's real state.
    if (key == stuckKey && stuckReads > 0) {
      --stuckReads;
      // Runs on the thread that reads the state, which lets a test learn that the manager has seen
      // the unfinished record.
      if (onStuckRead) onStuckRead();
      return CGeneratorManager::kBeingPrepared;
    }
    auto it = records.find(key);
    return it == records.end() ? CGeneratorManager::kNoRecord : it->second.state;
  }
  void SetPageTextureState(std::uint32_t key, int state) override {
    records.at(key).state = state;
    states.push_back(state);
  }
  bool ApplyPageResult(std::uint32_t key, const PageResult& result) override {
    applied.push_back({key, result.status});
    return applyAnswer;
  }
  void AddFailedPage(int quadId) override { failed.insert(quadId); }
  void RaiseFrameUpdate() override { ++frameUpdates; }
  void PageRequestEnded(int slotNumber, std::int32_t quadId) override { ended.emplace_back(slotNumber, quadId); }

  std::map<std::uint32_t, Record> records;
  std::set<int> cancelled;
  std::set<int> failed;
  std::vector<int> states;
  std::vector<std::pair<int, int>> ended;  // slot, quad
  std::vector<std::pair<std::uint32_t, HRESULT>> applied;
  // False plays a page whose copy into the texture failed.
  bool applyAnswer = true;
  int frameUpdates = 0;
  int stateReads = 0;
  std::uint32_t stuckKey = 0;
  int stuckReads = 0;
  std::function<void()> onStuckRead;
};

class GeneratorManagerTest : public ::testing::Test {
protected:
  // Also called by hand between table cases, so it has to restore whatever a case may change in
  // the flags and in record 0x51.
  void SetUp() override {
    manager.SetPageData(&data);
    manager.SetClient(&client);
    // Sleeps are only noted, so a wait of 121 seconds costs the test no time.
    manager.SetSleep([this](unsigned ms) { slept.push_back(ms); });
    manager.SetHostPriorityAction([this] { ++priorityChanges; });
    // These flags are global and keep their values from one test to the next.
    PageGeneration::generationRunning = true;
    PageGeneration::texturesChanged = false;
    PageGeneration::rendererReady = false;
    data.records[0x51] = Record{7, 1};
  }
  // The default response 200 means the server answered, so a failing status counts as final.
  // Passing 0 plays a page lost without an answer.
  void Deliver(int slot, HRESULT status, int quadId = 7, std::int32_t httpResponse = 200) {
    PageResult result;
    result.status = status;
    result.httpResponse = httpResponse;
    result.loadingId = quadId;
    PageRequest request;
    request.id = quadId;
    manager.OnPageLoaded(&result, &request, slot);
  }

  // Declared before the manager, which is given its address, so it is destroyed after it.
  CVekcClient client;
  CGeneratorManager manager;
  int priorityChanges = 0;
  FakePageData data;
  std::vector<unsigned> slept;
};

TEST_F(GeneratorManagerTest, ResultsThatNoLongerBelongChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(FakePageData&)> arrange;
    int slot;
    int quadId;
  } cases[] = {
      {"slot 0", [](auto&) {}, 0, 7},
      {"run stopped", [](auto&) { PageGeneration::generationRunning = false; }, 1, 7},
      {"slot cancelled", [](FakePageData& d) { d.cancelled.insert(1); }, 1, 7},
      {"quad 0", [](auto&) {}, 1, 0},
      {"no record", [](auto&) {}, 1, 8},
      {"record dropped", [](FakePageData& d) { d.records[0x51].waiting = false; }, 1, 7},
      {"record done", [](FakePageData& d) { d.records[0x51].state = 6; }, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings back the running flag and the record that the case before may have changed. It does
    // not touch the cancelled slots, hence the clear that follows.
    SetUp();
    data.cancelled.clear();
    c.arrange(data);
    // Success and failure are both tried, which is why two ended entries are expected below, such
    // as {1, 8} twice for "no record".
    for (HRESULT status : {S_OK, E_FAIL}) Deliver(c.slot, status, c.quadId);
    EXPECT_TRUE(data.applied.empty());
    EXPECT_TRUE(data.failed.empty());
    EXPECT_TRUE(data.states.empty());
    EXPECT_FALSE(PageGeneration::texturesChanged);
    // The renderer is done with the slot all the same (slot 0 is none).
    const std::vector<std::pair<int, int>> ended =
        c.slot == 0 ? std::vector<std::pair<int, int>>() : std::vector<std::pair<int, int>>(2, {c.slot, c.quadId});
    EXPECT_EQ(data.ended, ended);
    data.ended.clear();
  }
}

TEST_F(GeneratorManagerTest, SuccessFillsTheRecordAndFailureIsRemembered) {
  struct Case {
    HRESULT status;
    bool applyAnswer;
    std::vector<int> states;
    bool failed;
  } cases[] = {
      {S_OK, true, {5, 6}, false},
      {S_FALSE, true, {5, 6}, false},
      {S_OK, false, {5, 0}, false},  // the copy failed: the quad needs a page again
      {E_FAIL, true, {}, true},
      {static_cast<HRESULT>(0x80040000u), true, {}, true},
      {2, true, {}, true},  // a success code other than S_OK and S_FALSE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Assigning a fresh fake clears all logs but keeps the object's address, so the manager's
    // pointer stays good.
    data = FakePageData{};
    data.records[0x51] = Record{7, 3};
    data.applyAnswer = c.applyAnswer;
    PageGeneration::texturesChanged = false;
    Deliver(1, c.status);
    EXPECT_EQ(data.states, c.states);
    EXPECT_EQ(data.failed.count(7) == 1, c.failed);
    // A case with states is one where the page was applied. The failed copy {5, 0} counts too: it
    // still has one applied result, one frame update and the changed flag.
    EXPECT_EQ(data.applied.size(), c.states.empty() ? 0u : 1u);
    EXPECT_EQ(data.frameUpdates, c.states.empty() ? 0 : 1);
    EXPECT_EQ(PageGeneration::texturesChanged.load(), !c.states.empty());
  }
}

// A page the renderer lost without an answer of the server keeps its slot and is sent again once
// the renderer is available, three times at most (this client takes none); a page the server
// refused ends at once.
TEST_F(GeneratorManagerTest, LostPagesAreAskedForAgainAFewTimes) {
  data.records[0x51] = Record{7, 3};
  Deliver(1, E_FAIL, 7, 0);
  // Neither failed nor ended: the page is held back with its slot until the renderer reports
  // itself available.
  EXPECT_TRUE(data.failed.empty());
  EXPECT_TRUE(data.ended.empty());
  // The page is offered again here. The client was never started and refuses it, so the quad is
  // now marked as failed and the slot is given up.
  manager.OnAvailabilityChanged(true);
  EXPECT_EQ(data.failed, std::set<int>{7});
  EXPECT_EQ(data.ended, (std::vector<std::pair<int, int>>{{1, 7}}));

  data.records[0x52] = Record{8, 3};
  PageResult refused;
  refused.status = E_FAIL;
  refused.httpResponse = 404;
  PageRequest request;
  request.id = 8;
  // With a 404 the failure and the ended slot are there at once, without a further availability
  // call.
  manager.OnPageLoaded(&refused, &request, 1);
  EXPECT_EQ(data.failed, (std::set<int>{7, 8}));
  EXPECT_EQ(data.ended, (std::vector<std::pair<int, int>>{{1, 7}, {1, 8}}));
}

TEST_F(GeneratorManagerTest, RecordBeingPreparedIsWaitedForUntilItsWorkerIsDone) {
  // The worker finishes the record on another thread while the page waits; the page is applied
  // once it says so, however long the wait's limit.
  data.records[0x51].state = 1;
  data.stuckKey = 0x51;
  data.stuckReads = 1;
  // Holds the worker back until the manager has read the state once, so the signal cannot come
  // before the manager has met the unfinished record.
  std::atomic<bool> waiting{false};
  std::thread worker([&] {
    while (!waiting.load()) std::this_thread::yield();
    PageGeneration::PreparedStateChanged();
  });
  data.onStuckRead = [&] { waiting = true; };
  // Far beyond any sensible test run, so a pass can only come from the worker's signal and not
  // from the limit running out.
  manager.SetPreparedWait(600000);
  Deliver(1, S_OK);
  worker.join();
  EXPECT_EQ(data.states, (std::vector<int>{5, 6}));
  EXPECT_EQ(data.applied.size(), 1u);
  // The wait for a prepared record does not go through the sleep function.
  EXPECT_TRUE(slept.empty());

  // Never done: the page is dropped once the limit has passed, the record untouched.
  data.states.clear();
  data.records[0x51].state = 1;
  // The state was set back to 1 because the first delivery left it at 6, which no longer takes a
  // page. A thousand stuck reads with a limit of 0 mean the limit always comes first.
  data.stuckReads = 1000;
  data.onStuckRead = nullptr;
  manager.SetPreparedWait(0);
  Deliver(1, S_OK);
  EXPECT_TRUE(data.states.empty());
  EXPECT_EQ(data.applied.size(), 1u);  // only the first delivery's
  // The slot is ended for the dropped page as well as for the applied one.
  EXPECT_EQ(data.ended, (std::vector<std::pair<int, int>>{{1, 7}, {1, 7}}));
}

TEST_F(GeneratorManagerTest, AvailabilityAloneSetsTheRendererReadyFlag) {
  EXPECT_TRUE(manager.firstAvailability());
  // An unavailability before the first availability does not use up the first one.
  manager.OnAvailabilityChanged(false);
  EXPECT_FALSE(PageGeneration::rendererReady);
  EXPECT_TRUE(manager.firstAvailability());
  manager.OnAvailabilityChanged(true);
  EXPECT_TRUE(PageGeneration::rendererReady);
  EXPECT_TRUE(manager.rendererAvailable());
  EXPECT_FALSE(manager.firstAvailability());
  manager.OnAvailabilityChanged(false);
  EXPECT_TRUE(PageGeneration::rendererReady);  // an unavailability changes no city flag
  EXPECT_FALSE(manager.rendererAvailable());
  manager.OnAvailabilityChanged(true);
  // Availability came twice, but only the first ran the priority action.
  EXPECT_EQ(priorityChanges, 1);  // the host is lowered once only
}

TEST_F(GeneratorManagerTest, RequestsAreRefusedBeforeTheClientIsAsked) {
  CGeneratorManager::QuadPage quad{7, L"http://example.test/", 256, 256, 0, 0};
  CGeneratorManager::QuadPage noUrl = quad;
  noUrl.pageUrl.clear();
  EXPECT_FALSE(manager.RequestPageTexture(1, 1000, nullptr));
  EXPECT_FALSE(manager.RequestPageTexture(1, 1000, &noUrl));
  // The quad is good here, so the refusal comes from the second argument, which must be above 0.
  EXPECT_FALSE(manager.RequestPageTexture(1, 0, &quad));
  EXPECT_FALSE(manager.RequestPageTexture(1, -5, &quad));
  // A client that is not ready refuses the rest.
  EXPECT_FALSE(manager.RequestPageTexture(1, 1000, &quad));
  // None of the refused requests started the client as a side effect.
  EXPECT_EQ(client.state(), CVekcClient::kNotStarted);
}

// The limits are set on the user-interface thread while the city worker reads them for its
// requests (the thread-sanitizer run checks the two never meet unsynchronised).
TEST_F(GeneratorManagerTest, LimitsSetWhileTheWorkerRequestsPages) {
  const CGeneratorManager::QuadPage quad{7, L"http://example.test/", 256, 256, 0, 0};
  std::atomic<bool> done{false};
  // The client refuses each request; the loop is only there to read the limits while Init writes
  // them.
  std::thread worker([&] {
    while (!done) (void)manager.RequestPageTexture(1, 1000, &quad);
  });
  for (std::uint32_t ms = 1; ms <= 2000; ++ms) manager.Init(ms, ms + 1000);
  done = true;
  worker.join();
  // The last call had ms = 2000, so the limits are 2000 and 2000 + 1000.
  EXPECT_EQ(manager.quietTimeMs(), 2000u);
  EXPECT_EQ(manager.maxTimeMs(), 3000u);
}

// Logs the calls in order as one string. Shutdown is only counted, because the stop wait repeats
// it on every round.
class FakeControl final : public CGeneratorManager::ClientControl {
public:
  void Poll() override { calls += "poll "; }
  void Stop() override { calls += "stop "; }
  // A negative stoppedAfter means never stopped, and checks then stays as it is. With 2, the
  // checks numbered 0 and 1 say no and the third says yes.
  bool IsStopped() override { return stoppedAfter >= 0 && checks++ >= stoppedAfter; }
  void Shutdown() override { ++shutdowns; }
  void Close() override { calls += "close "; }
  void Restart() override { calls += "restart "; }
  std::string calls;
  int stoppedAfter = -1;
  int checks = 0;
  int shutdowns = 0;
};

TEST_F(GeneratorManagerTest, LimitsStopResumeAndTheStopWait) {
  manager.Init(0, 0);
  EXPECT_EQ(manager.quietTimeMs(), 2000u);
  EXPECT_EQ(manager.maxTimeMs(), 3000u);
  // A 0 is not taken as a limit: the quiet time changes while the maximum stays at 3000.
  manager.Init(500, 0);
  EXPECT_EQ(manager.quietTimeMs(), 500u);
  EXPECT_EQ(manager.maxTimeMs(), 3000u);

  FakeControl control;
  manager.SetClientControl(&control);
  // Nothing was stopped, so resuming touches no client. After a stop, only the first of two
  // resumes closes and restarts it.
  manager.ResumeGeneration();
  EXPECT_EQ(control.calls, "");
  manager.StopGeneration();
  EXPECT_TRUE(manager.stopped());
  manager.ResumeGeneration();
  manager.ResumeGeneration();
  EXPECT_FALSE(manager.stopped());
  EXPECT_EQ(control.calls, "close restart ");

  // Never available: asked to stop, not waited for.
  control.calls.clear();
  manager.WaitForClientStop();
  EXPECT_EQ(control.calls, "poll stop ");
  EXPECT_TRUE(slept.empty());

  manager.OnAvailabilityChanged(true);
  manager.WaitForClientStop();
  // This control never reports a stop, so the wait gives up by itself after 121 rounds of one
  // second, each with one Shutdown.
  EXPECT_EQ(slept.size(), 121u);
  EXPECT_EQ(slept.front(), 1000u);
  EXPECT_EQ(control.shutdowns, 121);

  slept.clear();
  control.checks = 0;
  // Two checks say no and cost one sleep each; the third ends the wait.
  control.stoppedAfter = 2;
  manager.WaitForClientStop();
  EXPECT_EQ(slept.size(), 2u);
  // The control is a local that dies before the manager, so it is detached first.
  manager.SetClientControl(nullptr);
}

TEST(PageGenerationReset, WaitsForTheClientOnlyWhenAsked) {
  FakeControl control;
  // StopCityRequests and ResetPageGeneration take no manager, so the test has to plug its control
  // into the shared one. That one has no fake sleep: the test stays quick because the renderer was
  // never reported available to it.
  CGeneratorManager& manager = *CGeneratorManager::GetInstance();
  manager.SetClientControl(&control);
  PageGeneration::proxyActive = false;
  StopCityRequests(false);
  EXPECT_EQ(control.calls, "");
  StopCityRequests(true);
  EXPECT_EQ(control.calls, "poll stop ");
  control.calls.clear();
  // Resetting asks the client to stop just as StopCityRequests(true) does.
  ResetPageGeneration();
  EXPECT_EQ(control.calls, "poll stop ");
  // The shared manager outlives this local control.
  manager.SetClientControl(nullptr);
}

}  // namespace
