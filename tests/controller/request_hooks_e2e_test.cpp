/*
 * Sends real requests from a main controller to a local test service and checks that the installed
 * hooks turn the replies into low-level events. CityRequest sends and pumps the message loop until
 * the record is done; the tests then look at the event queue, the record and the requests the
 * server noted. Hooks and queue belong to the process, so TearDown clears both.
 */
#include "controller/request_hooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controller/main_controller.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/net/res_man_test_util.h"
#include "tests/service/pump.h"
#include "tests/service/resource_server.h"
#include "tests/service/test_service.h"

namespace {

// The values a city request asks for; a reply must carry the same cache set and language to be
// accepted.
constexpr LONG kCacheSet = 4;
constexpr LONG kLanguage = 1;
constexpr LONG kCityDataCode = 1;

// Searches both lists of the event manager, so an event counts whichever one it was posted to.
bool Queued(LONG code) {
  return Vekra::CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH);
}

class RequestHooksE2E : public ::testing::Test {
protected:
  void SetUp() override {
    InstallRequestLayerHooks();
    setup->privateKey = vektest::FixturePath("keys/test_private.pem");
    setup->resources = {{kCityDataCode, 7, 0, 100, "city data"}};
    vektest::AddResourceServer(service, "/res", setup);
    // A temporary folder for each test, so a cache-only request cannot find what another test
    // stored.
    GetRequestResMan()->SetCacheFolder(plat::Utf8ToWide(cache.str()));
  }
  void TearDown() override {
    // Empty hooks go in before the queue is destroyed, so no later reply can post through them.
    SetRequestLayerHooks({});
    Vekra::CVekEventMgr::DestroyInstance();  // the queue is the process's: no events for the next test
  }

  std::wstring Url(const std::string& path) const { return plat::Utf8ToWide(service.Url(path)); }
  // Sends a city request and pumps until it ended.
  CRequestRecord* CityRequest(const std::string& path) {
    LONG id = 0;
    EXPECT_TRUE(controller.SendCityRequest(Url(path), restest::TestKeyText(), kCacheSet, kLanguage, 0, 0, false, &id));
    EXPECT_GT(id, 0);
    CRequestRecord* record = FindRequestRecord(controller.CityHandle());
    // A timeout only records a failure and the record is still returned, so callers go on to their
    // own checks.
    EXPECT_TRUE(vektest::PumpUntil(loop, [&] { return record->IsDone(); }));
    return record;
  }

  // Members are destroyed in reverse order: the controller goes first, while the cache folder,
  // service and loop it works with still exist.
  plat::MessageLoop loop;
  vektest::TestService service;
  std::shared_ptr<vektest::ResourceServerSetup> setup = std::make_shared<vektest::ResourceServerSetup>();
  vektest::TempDir cache;
  CMainController controller;
};

}  // namespace

TEST_F(RequestHooksE2E, CityReplyPostsItsLowLevelEvent) {
  EXPECT_EQ(controller.CityHandle(), 0);
  CRequestRecord* record = CityRequest("/res");
  EXPECT_EQ(controller.CityHandle(), 1);
  EXPECT_TRUE(Queued(RLE_CityReplyResourceSummary));
  EXPECT_FALSE(Queued(RLE_CityConnectionError));
  EXPECT_TRUE(record->HasReply());
  std::unique_ptr<ResourceCPS> object = record->TakeResourceObject(FindResourceTypeByCode(kCityDataCode));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->id, 7);
  EXPECT_EQ(restest::DataOf(*object), "city data");
}

TEST_F(RequestHooksE2E, ReplyWithOtherParametersPostsNothing) {
  struct Case {
    LONG cacheSet;
    LONG language;
  };
  // Each case is wrong in one value only, (5, 1) and then (4, 2), against a request for (4, 1).
  // Both replies are marked valid, so the mismatch alone explains the refusal.
  for (const Case c : {Case{kCacheSet + 1, kLanguage}, Case{kCacheSet, kLanguage + 1}}) {
    ResourceReplyCPS reply;
    reply.cacheSet = c.cacheSet;
    reply.language = c.language;
    reply.replyFlags = ResourceReplyCPS::kReplyValid;
    service.RouteFixed("/other", vektest::ResourceEnvelope(reply, setup->privateKey), "application/binary");
    CRequestRecord* record = CityRequest("/other");
    EXPECT_FALSE(record->HasReply()) << c.cacheSet << " " << c.language;
    EXPECT_FALSE(Queued(RLE_CityReplyResourceSummary)) << c.cacheSet << " " << c.language;
  }
}

TEST_F(RequestHooksE2E, StatisticsPostNamesTheGroupUserId) {
  Vekra::CGroups::GetInstance()->SetUserId(4242);
  CityRequest("/res");
  const std::string stats = "stats";
  // 5 is the length of "stats". The result 2 is the request's number after the city's 1, and the
  // server sees it again as the sequence.
  EXPECT_EQ(controller.SendStatsPost(reinterpret_cast<const BYTE*>(stats.data()), 5, 0), 2);
  CRequestRecord* post = FindRequestRecord(controller.DataHandle());
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return post->IsDone(); }));
  // The post carries the city's key: its summary passes the same demand as the city's.
  EXPECT_EQ(post->GetStatus(), 0);
  EXPECT_TRUE(post->HasReply());
  // The request list is shared with the server, so it is read under its mutex.
  std::lock_guard lock(setup->mutex);
  ASSERT_EQ(setup->requests.size(), 2u);
  EXPECT_EQ(setup->requests[1]->userId, 4242);
  EXPECT_EQ(setup->requests[1]->sequence, 2);
  EXPECT_EQ(setup->requests[0]->cacheSet, kCacheSet);
  EXPECT_EQ(setup->requests[0]->language, kLanguage);
}

TEST_F(RequestHooksE2E, CacheOnlyCityRequestAnswersFromWhatTheFirstOneStored) {
  LONG id = 0;
  // Nothing stored yet: the send fails and says so.
  EXPECT_FALSE(controller.SendCityRequest(Url("/res"), restest::TestKeyText(), kCacheSet, kLanguage, 0, 0, true, &id));
  EXPECT_TRUE(Queued(RLE_CityConnectionError));

  CityRequest("/res");
  // Removes the first reply's event; otherwise the check after the cache-only send would pass
  // without a new one.
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(RLE_CityReplyResourceSummary);
  ASSERT_TRUE(controller.SendCityRequest(Url("/res"), restest::TestKeyText(), kCacheSet, kLanguage, 0, 0, true, &id));
  CRequestRecord* record = FindRequestRecord(controller.CityHandle());
  // Done without any pumping: a cache-only request is answered within the send.
  EXPECT_TRUE(record->IsDone());
  EXPECT_TRUE(Queued(RLE_CityReplyResourceSummary));
  const ResourceType cityData = FindResourceTypeByCode(kCityDataCode);
  // An object taken from the cache does not count as new, yet it can still be taken from the
  // record.
  EXPECT_EQ(record->NewObjectCount(cityData), 0);
  std::unique_ptr<ResourceCPS> object = record->TakeResourceObject(cityData);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(restest::DataOf(*object), "city data");
  // Of the three sends, only the middle one reached the server.
  EXPECT_EQ(setup->RequestCount(), 1u);
}
