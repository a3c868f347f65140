#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/main_view_state.h"
#include "controller/main_controller.h"
#include "controller/request_hooks.h"
#include "controller/stats_posting.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/net/res_man_test_util.h"
#include "tests/service/pump.h"
#include "tests/service/resource_server.h"
#include "tests/service/test_service.h"

namespace {

// The city's statistics travel to the loopback service on the city's request.
TEST(StatsPostingE2E, TheSecondTickPostsTheCitysStatisticsToTheService) {
  plat::MessageLoop loop;
  vektest::TestService service;
  auto setup = std::make_shared<vektest::ResourceServerSetup>();
  vektest::TempDir cache;
  CMainController* controller = CMainController::GetInstance();  // opens the request layer
  InstallRequestLayerHooks();
  setup->privateKey = vektest::FixturePath("keys/test_private.pem");
  setup->resources = {{1, 7, 0, 100, "city data"}};
  vektest::AddResourceServer(service, "/res", setup);
  GetRequestResMan()->SetCacheFolder(plat::Utf8ToWide(cache.str()));
  CStatsManager::GetInstance()->SetDataFolder(plat::Utf8ToWide(cache.str()));

  LONG id = 0;
  ASSERT_TRUE(controller->SendCityRequest(plat::Utf8ToWide(service.Url("/res")), restest::TestKeyText(), 4, 1, 0, 0,
                                          false, &id));
  CRequestRecord* city = FindRequestRecord(controller->CityHandle());
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return city->IsDone(); }));

  CStatsPosting& posting = GetStatsPosting();
  posting.Reset();
  posting.Links().currentCityId = [] { return 12; };
  InCity = true;
  posting.DoStatsTimer();
  EXPECT_EQ(posting.StatsBlock(), nullptr);
  posting.DoStatsTimer();
  ASSERT_NE(posting.StatsBlock(), nullptr);
  EXPECT_EQ(posting.StatsSequence(), 2);
  CRequestRecord* post = FindRequestRecord(controller->DataHandle());
  ASSERT_NE(post, nullptr);
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return post->IsDone(); }));
  EXPECT_EQ(post->GetStatus(), 0);
  {
    std::lock_guard lock(setup->mutex);
    ASSERT_EQ(setup->requests.size(), 2u);
    EXPECT_EQ(setup->requests[1]->sequence, 2);
  }
  posting.DoPostStatsCompleted();
  EXPECT_EQ(posting.StatsBlock(), nullptr);
  EXPECT_EQ(controller->DataHandle(), 0);

  InCity = false;
  posting.Reset();
  posting.Links() = StatsPostingLinks();
  SetRequestLayerHooks({});
  Vekra::CVekEventMgr::DestroyInstance();
}

}  // namespace
