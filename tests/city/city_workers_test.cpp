// City worker threads against the process-wide page records: which states each type takes, the
// start hand-over, pausing, and a job that throws.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "city/city_workers.h"
#include "city/page_pool.h"
#include "city/skin_table.h"
#include "tests/support/test_support.h"

namespace {

class CityWorkersTest : public ::testing::Test {
protected:
  void SetUp() override {
    CityWorkers::quitting = false;
    CityWorkers::paused = false;
    CityWorkers::AcquireRecords();
    Pool().Clear();
    CityWorkers::SetJobs({[this](CGenerateQuadSlot&) { return ++loads, true; },
                          [this](CGenerateQuadSlot& item) {
                            ++builds;
                            if (item.value < 0) throw std::runtime_error("bad page");
                            return true;
                          }});
    Pool().storePage = [this](CGenerateQuadSlot&) { return ++stores, true; };
  }
  void TearDown() override {
    CCityLoaderWorker* all[] = {&workers[0], &workers[1], &workers[2]};
    StopCityWorkers(all, 3, 5000);
    for (auto& worker : workers) EXPECT_FALSE(worker.IsRunning());
    CityWorkers::ReleaseRecords();
    CityWorkers::SetJobs({});
    CSingleLock lock(&ItemLock(), TRUE);
    Pool().storePage = nullptr;
    Pool().Clear();
  }

  static CGenerateQuadPool& Pool() { return *CGenerateQuadPool::GetInstance(); }

  void Add(int id, int state, float value = 1.0f) {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadSlot& slot = Pool().Insert(id);
    skins[id].skinId = 100 + id;
    skins[id].jobId = id;
    slot.item = &skins[id];
    slot.value = value;
    slot.state = state;
  }
  int State(int id) {
    CSingleLock lock(&ItemLock(), TRUE);
    return Pool().GetItemState(id);
  }
  void StartTypes(int a, int b, int c) {
    workers[0].Start(a);
    workers[1].Start(b);
    workers[2].Start(c);
    ASSERT_TRUE(vektest::WaitUntil([&] { return workers[0].type() && workers[1].type() && workers[2].type(); }));
  }

  CCityLoaderWorker workers[3];
  CSkinInfo skins[16];
  std::atomic<int> loads{0}, builds{0}, stores{0};
};

TEST_F(CityWorkersTest, EachTypeTakesItsStates) {
  Add(1, 1);
  Add(2, 6);
  Add(3, 12);
  Add(4, 9);
  workers[0].Start(1);
  ASSERT_TRUE(vektest::WaitUntil([&] { return State(4) == 11; }));
  // Asleep again: it looked at every item left and took none.
  ASSERT_TRUE(vektest::WaitUntil([&] { return workers[0].Waiting(); }));
  EXPECT_EQ(State(1), 1);  // a finishing worker leaves loads and builds alone
  EXPECT_EQ(State(2), 6);
  EXPECT_EQ(State(3), 12);
  EXPECT_EQ(stores, 1);

  workers[1].Start(2);
  ASSERT_TRUE(vektest::WaitUntil([&] { return State(1) == 3 && State(3) == 14; }));
  EXPECT_EQ(State(2), 6);

  // The build worker sleeps until the pending wake names it.
  workers[2].Start(3);
  ASSERT_TRUE(vektest::WaitUntil([&] { return workers[2].type() == 3 && workers[2].Waiting(); }));
  Pool().AskWake(kJobBuild);
  CityWorkers::WakePending();
  ASSERT_TRUE(vektest::WaitUntil([&] { return State(2) == 8; }));
  EXPECT_EQ(Pool().pendingWakes.load(), 0u);
}

// Between two frames a shown page finishes (its thumbnail is to be stored) and the next page's
// picture arrives (its texture is to be built): the one frame's wake reaches both workers.
TEST_F(CityWorkersTest, WakesAskedForTwoTypesBeforeAFrameReachBoth) {
  Add(1, 17);
  skins[1].flags |= kSkinFlagImageArrived;
  workers[0].Start(1);
  workers[1].Start(3);
  ASSERT_TRUE(vektest::WaitUntil([&] { return workers[0].Waiting() && workers[1].Waiting(); }));
  Add(2, 6);
  {
    CSingleLock lock(&ItemLock(), TRUE);
    Pool().Find(1)->finishDeferred = 1;
    Pool().FinishDeferred(*Pool().Find(1));
    Pool().AskWake(kJobBuild);
  }
  EXPECT_EQ(State(1), 9);
  CityWorkers::WakePending();
  ASSERT_TRUE(vektest::WaitUntil([&] { return State(1) == 11 && State(2) == 8; }))
      << "finish " << State(1) << ", build " << State(2);
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(builds, 1);
}

TEST_F(CityWorkersTest, BackToBackStartsGetDistinctTypes) {
  StartTypes(2, 1, 3);
  std::set<int> types = {workers[0].type(), workers[1].type(), workers[2].type()};
  EXPECT_EQ(types, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(workers[0].type(), 2);
  EXPECT_EQ(workers[1].type(), 1);
  EXPECT_EQ(workers[2].type(), 3);
}

TEST_F(CityWorkersTest, PausedWorkerTakesNothingUntilResumed) {
  StartTypes(2, 1, 3);
  ASSERT_TRUE(vektest::WaitUntil([&] { return workers[0].Waiting(); }));
  CityWorkers::Pause(true);
  Add(1, 1);
  const int before = workers[0].Turns();
  CCityLoaderWorker::WakeCityWorker(kJobLoad);
  // Two looks since the wake: both began after the pause, and the first has ended.
  ASSERT_TRUE(vektest::WaitUntil([&] { return workers[0].Turns() >= before + 2; }));
  EXPECT_EQ(State(1), 1);
  CityWorkers::Resume();
  CCityLoaderWorker::WakeCityWorker(kJobLoad);
  EXPECT_TRUE(vektest::WaitUntil([&] { return State(1) == 3; }));
}

TEST_F(CityWorkersTest, ThrowingJobFailsTheItemOnly) {
  StartTypes(2, 1, 3);
  Add(1, 6, -1.0f);
  CCityLoaderWorker::WakeCityWorker(kJobBuild);
  ASSERT_TRUE(vektest::WaitUntil([&] { return State(1) == 20; }));
  Add(2, 6);
  CCityLoaderWorker::WakeCityWorker(kJobBuild);
  EXPECT_TRUE(vektest::WaitUntil([&] { return State(2) == 8; }));
  EXPECT_TRUE(workers[2].IsRunning());
}

TEST_F(CityWorkersTest, StoredImagesAreBuiltOnTheCallingThread) {
  // No workers: the calling thread builds.
  Add(1, 6, 1.0f);
  Add(2, 6, 5.0f);
  Add(3, 1, 9.0f);
  Pool().BuildBestStoredImage();
  EXPECT_EQ(State(2), 8);
  EXPECT_EQ(State(1), 6);
  EXPECT_EQ(builds, 1);
  Add(4, 6, 2.0f);
  Pool().BuildAllStoredImages();
  EXPECT_EQ(State(1), 8);
  EXPECT_EQ(State(4), 8);
  EXPECT_EQ(State(3), 1);
  EXPECT_EQ(builds, 3);
  Pool().BuildBestStoredImage();  // nothing left in 6
  EXPECT_EQ(builds, 3);
}

}  // namespace
