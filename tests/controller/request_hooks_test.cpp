#include "controller/request_hooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/request_layer.h"
#include "platform/time/time.h"

namespace {

struct Delivered {
  std::int32_t id = 0;
  std::int32_t requestId = -1;
  std::int32_t code = -1;
};
std::vector<Delivered> g_delivered;

void OnProgress(Vekra::CHLEvent* event) {
  Delivered d;
  d.id = event->GetId();
  event->GetParamInt(L"RequestID", &d.requestId);
  event->GetParamInt(L"Code", &d.code);
  g_delivered.push_back(d);
}

bool Queued(LONG code) { return Vekra::CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH); }

class RequestHooksTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_delivered.clear();
    // Only the events these cases post.
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    Vekra::CVekEventMgr::DestroyInstance();
    InstallRequestLayerHooks();
    hadLayer = GetConnectionListener() != nullptr;
    ShutdownRequestLayer();  // a fresh layer: no reply of an earlier suite is remembered
    InitRequestLayer();
  }
  void TearDown() override {
    ShutdownRequestLayer();
    // A main controller made by an earlier test keeps a layer for the tests after this one.
    if (hadLayer) InitRequestLayer();
    SetRequestLayerHooks({});
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(OnProgress);
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    Vekra::CVekEventMgr::DestroyInstance();  // the queue is the process's: no events for the next test
  }

  bool hadLayer = false;

  // A record of `kind` sent under `requestId`, expecting replies for cache set 4 in language 2.
  CRequestRecord* Sent(RequestKind kind, LONG requestId) {
    CRequestRecord* record = nullptr;
    EXPECT_NE(CreateRequestHandle(&record), 0);
    record->SetKind(kind);
    record->SetRequestData(L"http://127.0.0.1:1/", L"", 4, 2, nullptr, 0);
    record->SetRequestId(requestId);
    GetConnectionListener()->Register(record, requestId);
    record->MarkSent();
    return record;
  }
  static std::unique_ptr<ResourceReplyCPS> Reply(LONG cacheSet, LONG language, LONGLONG time) {
    auto reply = std::make_unique<ResourceReplyCPS>();
    reply->cacheSet = cacheSet;
    reply->language = language;
    reply->checkpointTime = time;
    reply->replyFlags = ResourceReplyCPS::kReplyValid;
    return reply;
  }

  plat::ManualClock clock;
  plat::ScopedClock scopedClock{clock};
};

}  // namespace

TEST_F(RequestHooksTest, ProgressBecomesAHighLevelEventWithItsParameters) {
  Vekra::CHLEventsMgr* hl = Vekra::CHLEventsMgr::GetInstance();
  hl->AddListener(OnProgress, RLH_SimpleRequestOnProgress);
  GetConnectionListener()->OnSimpleConnectionProgress(17, 10, 100, 404, L"status");
  EXPECT_EQ(hl->QueuedCount(), 1u);
  hl->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].id, RLH_SimpleRequestOnProgress);
  EXPECT_EQ(g_delivered[0].requestId, 17);
  EXPECT_EQ(g_delivered[0].code, 404);
}

TEST_F(RequestHooksTest, RepliesPostLowLevelEventsOnceAndEndsCancelTheDataCheckTimer) {
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  Sent(RK_TemplateCity, 501);
  GetConnectionListener()->OnReplyObject(501, Reply(4, 3, 0));  // another language: refused
  EXPECT_FALSE(Queued(RLE_TemplateCityReplyResourceSummary));
  GetConnectionListener()->OnReplyObject(501, Reply(4, 2, 0));
  GetConnectionListener()->OnReplyObject(501, Reply(4, 2, 0));
  EXPECT_TRUE(Queued(RLE_TemplateCityReplyResourceSummary));

  // Only one of the code waits: the layer posts in the mode that checks both lists.
  struct Count : Vekra::CVekEventProcessCallback {
    bool ProcessEvent(std::int32_t code) override {
      seen.push_back(code);
      return true;
    }
    std::vector<std::int32_t> seen;
  } count;
  events->PostEvent(RLE_TimerInDelayUpdateOnDataCheck, false, 0, 0, Vekra::VEK_LIST_BOTH);
  GetConnectionListener()->OnRequestEnded(501, false, 200, 0);
  EXPECT_FALSE(Queued(RLE_TimerInDelayUpdateOnDataCheck));
  events->SetEventProcessCallback(&count);
  events->ProcessEvents(0.0f);
  events->SetEventProcessCallback(nullptr);
  EXPECT_EQ(count.seen, (std::vector<std::int32_t>{RLE_TemplateCityReplyResourceSummary, Vekra::None}));
}

TEST_F(RequestHooksTest, TheUniverseReplyServerTimeIsStoredAsLastFromServer) {
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue64(VS_LastFromServer, 5);
  SaveLastFromServerSetting();  // no universe reply yet
  EXPECT_EQ(settings->GetValue64(VS_LastFromServer), 5);

  Sent(RK_Universe, 600);
  // A universe reply is not bound to the request's parameters.
  GetConnectionListener()->OnReplyObject(600, Reply(0, 9, 1'765'000'000'123LL));
  EXPECT_TRUE(Queued(RLE_UniverseReplyResourceSummary));
  SaveLastFromServerSetting();
  EXPECT_EQ(settings->GetValue64(VS_LastFromServer), 1'765'000'000'123LL);
  settings->SetValue64(VS_LastFromServer, 0);
  ASSERT_TRUE(settings->LoadSettingFromHive(VS_LastFromServer, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(settings->GetValue64(VS_LastFromServer), 1'765'000'000'123LL);
}
