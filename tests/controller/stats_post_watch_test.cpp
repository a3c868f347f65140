/*
 * Drives CStatsPostWatch by hand: a fake request supplies the done flag and the status, and a call
 * of Check stands for one frame. Watch puts the object in kWaiting; the Check that finds the
 * request done posts one completed or failed event and moves to kIdle. The events travel through
 * the shared event manager to the fixture's recorder, so a case can compare the posted codes as
 * well as the state.
 */
#include "controller/stats_post_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "events/vek_event_mgr.h"

namespace {

using Codes = std::vector<std::int32_t>;

// Stands in for the request record of the request layer.
struct FakeRequest : IRequestStatus {
  bool IsDone() const override { return done; }
  LONG GetStatus() const override { return status; }
  bool done = false;
  LONG status = 0;
};

struct Recorder : Vekra::CVekEventProcessCallback {
  bool ProcessEvent(std::int32_t code) override {
    offered.push_back(code);
    return true;
  }
  Codes offered;
};

class StatsPostWatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    Vekra::CVekEventMgr::DestroyInstance();  // only the events these cases post
    // The manager is handed the address of a fixture member; TearDown destroys the manager while
    // that member still exists.
    Vekra::CVekEventMgr::GetInstance()->SetEventProcessCallback(&recorder);
  }
  void TearDown() override { Vekra::CVekEventMgr::DestroyInstance(); }
  // The low-level events posted since the last call.
  Codes Posted() {
    recorder.offered.clear();
    Vekra::CVekEventMgr::GetInstance()->ProcessEvents(0);
    return recorder.offered;
  }
  Recorder recorder;
};

TEST_F(StatsPostWatchTest, ReportsTheEndOfTheWatchedPostOnce) {
  constexpr LONG kDownloadFailure = static_cast<LONG>(0x800C0008);
  struct Case {
    const char* what;
    bool done;
    LONG status;
    Codes posted;
    LONG state;
  } cases[] = {
      {"still running", false, 0, {}, CStatsPostWatch::kWaiting},
      {"a status without the done flag is still running", false, kDownloadFailure, {}, CStatsPostWatch::kWaiting},
      {"ended with an error", true, kDownloadFailure, {Vekra::PostStatsFailed}, CStatsPostWatch::kIdle},
      {"completed", true, 0, {Vekra::PostStatsCompleted}, CStatsPostWatch::kIdle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRequest request;
    request.done = c.done;
    request.status = c.status;
    CStatsPostWatch watch;
    watch.Watch(&request);
    watch.Check();
    EXPECT_EQ(Posted(), c.posted);
    EXPECT_EQ(watch.GetState(), c.state);
    // The request stays readable after its end was reported; just the state goes back to kIdle.
    EXPECT_EQ(watch.GetRequest(), &request);
    // Later frames post nothing more while nothing changes.
    watch.Check();
    // The running rows come here with the watch waiting, the ended rows with it idle, and both
    // must stay silent.
    EXPECT_EQ(Posted(), Codes{});
  }
}

TEST_F(StatsPostWatchTest, WaitsFrameAfterFrameUntilThePostEnds) {
  FakeRequest request;
  CStatsPostWatch watch;
  watch.Watch(&request);
  for (int frame = 0; frame < 3; ++frame) watch.Check();
  EXPECT_EQ(Posted(), Codes{});
  request.done = true;
  watch.Check();
  EXPECT_EQ(Posted(), Codes{Vekra::PostStatsCompleted});
  // Idle now: a later failure of the same request is not reported.
  request.status = 1;
  watch.Check();
  EXPECT_EQ(Posted(), Codes{});
}

TEST_F(StatsPostWatchTest, IdleOrEmptyWatchDoesNothing) {
  FakeRequest request;
  // Already done, so the silence below comes from the watch's state and not from a request that is
  // still running.
  request.done = true;
  CStatsPostWatch fresh;
  fresh.Check();
  EXPECT_EQ(fresh.GetState(), CStatsPostWatch::kIdle);

  CStatsPostWatch reset;
  reset.Watch(&request);
  reset.Reset();
  reset.Check();
  EXPECT_EQ(reset.GetRequest(), nullptr);
  EXPECT_EQ(reset.GetState(), CStatsPostWatch::kIdle);

  CStatsPostWatch noRequest;
  // A null request is accepted and still gives kWaiting; Check then posts nothing and leaves the
  // state alone.
  noRequest.Watch(nullptr);
  noRequest.Check();
  EXPECT_EQ(noRequest.GetState(), CStatsPostWatch::kWaiting);
  EXPECT_EQ(Posted(), Codes{});
}

}  // namespace
