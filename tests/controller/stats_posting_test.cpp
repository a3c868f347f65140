/*
 * Exercises the statistics posting where no city request is open, so a post cannot succeed. One
 * timer tick arms, the next builds a block and tries to send it, and a block that fails is written
 * to a spool file for its city. The tests call the failure handler themselves and then compare
 * block sizes with the spool file, the event queue and the controller's data handle.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/main_view_state.h"
#include "controller/main_controller.h"
#include "controller/stats_posting.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/stats_posting_test_host.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class StatsPostingTest : public ::testing::Test {
protected:
  void SetUp() override {
    Vekra::CVekEventMgr::DestroyInstance();
    // A new folder for each test lets the spool sizes start from nothing.
    CStatsManager::GetInstance()->SetDataFolder(plat::Utf8ToWide(dir.str()));
    posting.Reset();
    // Both hooks capture this and read the fields when called, so a test changes the answer by
    // plain assignment.
    vektest::TestControllerHost().currentCityId = [this] { return city; };
    vektest::TestStatsPostingHost().cityOpenRequestKind = [this] { return openKind; };
    InCity = true;
  }
  void TearDown() override {
    InCity = false;
    posting.Reset();
    Vekra::CVekEventMgr::DestroyInstance();
  }

  static bool Queued(std::int32_t code) {
    return Vekra::CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH);
  }
  // A missing file counts as 0, so sizes can be compared without asking first whether anything was
  // spooled.
  std::uintmax_t SpoolSize(std::int32_t id) const {
    const fs::path spool = plat::NativePath(CStatsManager::GetInstance()->SpoolPath(id));
    return fs::exists(spool) ? fs::file_size(spool) : 0;
  }

  vektest::TempDir dir;
  CStatsPosting& posting = GetStatsPosting();
  std::int32_t city = 5;
  int openKind = 8;
};

TEST_F(StatsPostingTest, TheFirstTickArmsTheSecondPostsAndAFailureSpoolsTheBlock) {
  posting.DoStatsTimer();
  EXPECT_TRUE(posting.TickFlag());
  EXPECT_EQ(posting.StatsBlock(), nullptr);
  float delay = 0.0f;
  ASSERT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::TimerInCityStatsUpdate, nullptr, &delay, Vekra::VEK_LIST_BOTH));
  // The interval hook is not set yet and answers 0, which the posting replaces with its default of
  // 60 seconds.
  EXPECT_EQ(delay, 60.0f);

  // Set between the two ticks: the second timer event carries 15, so the interval is asked for
  // again and not kept from the first tick.
  vektest::TestStatsPostingHost().cityStatsInterval = [] { return 15.0f; };
  posting.DoStatsTimer();
  EXPECT_FALSE(posting.TickFlag());
  ASSERT_NE(posting.StatsBlock(), nullptr);
  // Taken now because the failure handler drops the block; the spool file must later have exactly
  // this size, with nothing added around the data.
  const std::size_t blockSize = posting.StatsBlock()->size();
  EXPECT_GT(blockSize, 0u);
  EXPECT_EQ(posting.StatsCityId(), 5);
  // No city request is open, so the post fails at once.
  EXPECT_EQ(posting.StatsSequence(), 0);
  ASSERT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::TimerInCityStatsUpdate, nullptr, &delay, Vekra::VEK_LIST_BOTH));
  EXPECT_EQ(delay, 15.0f);

  posting.DoPostStatsFailed();
  EXPECT_EQ(posting.StatsBlock(), nullptr);
  EXPECT_EQ(SpoolSize(5), blockSize);
}

TEST_F(StatsPostingTest, LeavingDuringAPostKeepsTheNewDataUntilTheAnswer) {
  posting.DoStatsTimer();
  posting.DoStatsTimer();
  ASSERT_NE(posting.StatsBlock(), nullptr);
  // The failed post has already queued its event. Removing it before the queue is processed keeps
  // the post unsettled, as if its answer were still awaited.
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::PostStatsFailed);
  Vekra::CVekEventMgr::GetInstance()->ProcessEvents(0.0f);
  const std::size_t blockSize = posting.StatsBlock()->size();
  const LONG dataHandle = CMainController::GetInstance()->DataHandle();

  // Leaving city 5 while its block is outstanding puts the newer data in the extra block;
  // replacing the first block would lose data that has not been delivered.
  posting.DoPostPreviousCityStats(5, CString(L"http://127.0.0.1:1/stats"), 1033);
  ASSERT_NE(posting.StatsExtraBlock(), nullptr);
  EXPECT_EQ(CMainController::GetInstance()->DataHandle(), dataHandle);  // nothing new posted
  const std::size_t extraSize = posting.StatsExtraBlock()->size();

  // One failure settles both blocks: 300 bytes in the first and 40 in the extra one would make a
  // spool file of 340.
  posting.DoPostStatsFailed();
  EXPECT_EQ(posting.StatsExtraBlock(), nullptr);
  EXPECT_EQ(SpoolSize(5), blockSize + extraSize);
}

TEST_F(StatsPostingTest, NothingIsPostedWithoutAPreviousCityOrWhileTheCityLoads) {
  const LONG dataHandle = CMainController::GetInstance()->DataHandle();
  posting.DoPostPreviousCityStats(0, CString(L"http://127.0.0.1:1/stats"), 1033);
  EXPECT_EQ(posting.StatsBlock(), nullptr);
  EXPECT_EQ(CMainController::GetInstance()->DataHandle(), dataHandle);

  openKind = 2;  // the city loader has a request open
  // Two ticks would otherwise end in a post. The flag alone cannot show the difference, since it
  // is false again after a posting tick, so the block is checked too.
  posting.DoStatsTimer();
  posting.DoStatsTimer();
  EXPECT_FALSE(posting.TickFlag());
  EXPECT_EQ(posting.StatsBlock(), nullptr);

  // Outside a city nothing runs.
  InCity = false;
  posting.DoStatsTimer();
  EXPECT_FALSE(posting.TickFlag());
}

TEST_F(StatsPostingTest, TheViewsTeardownSpoolsTheRequestedCity) {
  // City 9 is not the current city 5, so the spool file must be chosen by the argument.
  posting.DoFlushStats(9);
  EXPECT_EQ(posting.StatsBlock(), nullptr);
  EXPECT_GT(SpoolSize(9), 0u);
}

}  // namespace
