/*
 * Drives the connection listener by hand, without any network, and checks which events the request
 * layer raises and what reaches the request records. A test makes a handle with its record,
 * registers the record under a request id and then calls the listener as a connection would. The
 * listener finds the record by that id, stores the answer in it and raises the event for its kind
 * through the hooks. Handles and request ids are separate numbers: callers hold the handle,
 * connections know only the id.
 */
#include "net/request_layer.h"

#include <gtest/gtest.h>

namespace {

// Records what the layer raises, and shuts the layer down whatever a test left.
class RequestLayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    RequestLayerHooks hooks;
    hooks.postEvent = [this](LONG code) { events.push_back(code); };
    hooks.cancelEvents = [this](LONG code) { cancelled.push_back(code); };
    hooks.postHLEvent = [this](LONG id, const std::vector<std::pair<std::wstring, LONG>>& params) {
      hlEvents.push_back(id);
      hlParams = params;
    };
    SetRequestLayerHooks(hooks);
    InitRequestLayer();
  }
  void TearDown() override {
    // Shutting down comes before the hooks are cleared, so events raised on the way out still
    // reach a living fixture.
    ShutdownRequestLayer();
    SetRequestLayerHooks({});
  }

  // A record of the kind, registered under the request id as a send would.
  CRequestRecord* Sent(RequestKind kind, LONG requestId, LONG* handle = nullptr) {
    CRequestRecord* record = nullptr;
    const LONG h = CreateRequestHandle(&record);
    record->SetKind(kind);
    record->SetRequestId(requestId);
    // Registration is what lets a listener callback find the record; setting the id on the record
    // alone would not be enough.
    GetConnectionListener()->Register(record, requestId);
    record->MarkSent();
    if (handle) *handle = h;
    return record;
  }

  std::vector<LONG> events, cancelled, hlEvents;
  std::vector<std::pair<std::wstring, LONG>> hlParams;
};

std::unique_ptr<ResourceReplyCPS> Reply(LONG param1, LONG param2, LONGLONG time = 0) {
  auto reply = std::make_unique<ResourceReplyCPS>();
  // These two fields are what a reply is matched on against the two parameters of the request.
  reply->cacheSet = param1;
  reply->language = param2;
  reply->checkpointTime = time;
  return reply;
}

}  // namespace

TEST_F(RequestLayerTest, HandlesStartAtOneAndRestartAfterShutdown) {
  CRequestRecord* record = nullptr;
  EXPECT_EQ(CreateRequestHandle(&record), 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(FindRequestRecord(1), record);
  EXPECT_EQ(CreateRequestHandle(nullptr), 2);
  EXPECT_EQ(FindRequestRecord(3), nullptr);
  // The shutdown takes the listener and the records with it, so pointers obtained earlier must not
  // be used after this line.
  ShutdownRequestLayer();
  EXPECT_EQ(FindRequestRecord(1), nullptr);
  EXPECT_EQ(GetConnectionListener(), nullptr);
  InitRequestLayer();
  EXPECT_EQ(CreateRequestHandle(nullptr), 1);
}

TEST_F(RequestLayerTest, RepliesPostTheirKindsEventOnlyWhenKept) {
  CRequestRecord* city = Sent(RK_City, 101);
  // The reply must repeat 4 and 9. The first one below carries 4 and 8, so it is refused and posts
  // nothing.
  city->SetRequestData(L"a", L"k", 4, 9, nullptr, 0);
  CRequestRecord* templ = Sent(RK_TemplateCity, 102);
  templ->SetRequestData(L"a", L"k", 1, 1, nullptr, 0);
  Sent(RK_Universe, 103);
  Sent(RK_Data, 104);
  CConnectionListener* listener = GetConnectionListener();

  listener->OnReplyObject(101, Reply(4, 8));  // parameters differ
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(city->HasReply());
  listener->OnReplyObject(101, Reply(4, 9));
  listener->OnReplyObject(102, Reply(1, 1));
  listener->OnReplyObject(103, Reply(0, 0, 1234567));
  listener->OnReplyObject(104, Reply(0, 0));
  listener->OnReplyObject(999, Reply(0, 0));  // not registered
  // Five replies follow the refused one but only three events appear: the RK_Data reply posts
  // none, and id 999 has no record.
  EXPECT_EQ(events, (std::vector<LONG>{RLE_CityReplyResourceSummary, RLE_TemplateCityReplyResourceSummary,
                                       RLE_UniverseReplyResourceSummary}));
  // The RK_Data reply came later with time 0, and the time from the universe reply still stands.
  EXPECT_EQ(GetLastServerTime(), 1234567);
  EXPECT_TRUE(city->HasReply());
}

TEST_F(RequestLayerTest, SimpleRequestStartsAndCompletionsPostTheirEvents) {
  struct Case {
    RequestKind kind;
    LONG code;
    std::vector<LONG> events, hlEvents;
  };
  // RK_Village posts the same event even for a 404, RK_TestPage picks its event by the status, and
  // a failed upload raises two events in this order.
  const Case cases[] = {
      {RK_Village, 404, {RLE_VillageResponce}, {}},
      {RK_TestPage, 200, {RLE_RespondingTestStartupWebPage}, {}},
      {RK_TestPage, 404, {RLE_CannotConnectTestStartupWebPage}, {}},
      {RK_ScreenshotUpload, 200, {}, {RLH_PostScreenShotResponding}},
      {RK_ScreenshotUpload, 500, {}, {RLH_PostScreenShotFailed, RLH_PostScreenShotResponding}},
  };
  LONG id = 200;
  for (const Case& c : cases) {
    events.clear();
    hlEvents.clear();
    // A new id for each case keeps the callbacks away from the records of earlier cases, which
    // stay registered.
    CRequestRecord* record = Sent(c.kind, ++id);
    GetConnectionListener()->OnSimpleConnectionStarted(id, c.code);
    auto body = std::make_unique<BYTE[]>(2);
    GetConnectionListener()->OnSimpleConnectionCompleted(id, c.code, S_OK, std::move(body), 2);
    EXPECT_EQ(events, c.events) << c.kind << " " << c.code;
    EXPECT_EQ(hlEvents, c.hlEvents) << c.kind << " " << c.code;
    EXPECT_EQ(record->ResponseCode(), c.code);
    EXPECT_TRUE(record->IsDone());
  }
  GetConnectionListener()->OnSimpleConnectionProgress(7, 1, 2, 33, L"x");
  EXPECT_EQ(hlEvents.back(), RLH_SimpleRequestOnProgress);
  // No record has id 7, yet the progress event is raised. Its code is the fourth argument, 33; the
  // counts 1 and 2 are not passed on.
  EXPECT_EQ(hlParams, (std::vector<std::pair<std::wstring, LONG>>{{L"RequestID", 7}, {L"Code", 33}}));
}

TEST_F(RequestLayerTest, ClosedRequestsDropLateAnswers) {
  LONG handle = 0;
  CRequestRecord* record = Sent(RK_City, 301, &handle);
  EXPECT_TRUE(CloseRequestHandle(handle, false));  // cancels only; the record stays
  EXPECT_EQ(FindRequestRecord(handle), record);
  EXPECT_TRUE(CloseRequestHandle(handle, true));
  // The first closing with true removed the record, so the handle is unknown by now and closing it
  // again reports false.
  EXPECT_FALSE(CloseRequestHandle(handle, true));
  EXPECT_FALSE(GetConnectionListener()->IsRegistered(301));

  CConnectionListener* listener = GetConnectionListener();
  auto resource = std::make_unique<ResourceCPS>();
  resource->type = 1;
  // From here each callback a late connection could still make is tried with the closed id; none
  // may raise an event.
  listener->OnResource(301, std::move(resource), false);
  listener->OnReplyObject(301, Reply(0, 0));
  listener->OnRequestEnded(301, false, 200, 0);
  listener->OnSimpleConnectionStarted(301, 200);
  listener->OnSimpleConnectionCompleted(301, 200, S_OK, std::make_unique<BYTE[]>(4), 4);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(hlEvents.empty());
}

TEST_F(RequestLayerTest, RequestEndMarksOnlyTheRecordOfItsLastSend) {
  CRequestRecord* record = Sent(RK_Data, 401);
  // A second send on the same record leaves the old id registered until it is reused.
  record->SetRequestId(402);
  GetConnectionListener()->Register(record, 402);
  GetConnectionListener()->OnRequestEnded(401, false, 200, 0);
  // Both ids lead to the same record, but it now carries 402. The end of send 401 must not finish
  // the newer request.
  EXPECT_FALSE(record->IsDone());
  GetConnectionListener()->OnRequestEnded(402, true, 503, 2);
  EXPECT_TRUE(record->IsDone());
  EXPECT_EQ(record->HttpStatus(), 503);
  EXPECT_EQ(record->GetStatus(), 2);
  // The parentheses matter: they build three copies of one code, while braces would build a list
  // of two numbers.
  EXPECT_EQ(cancelled, (std::vector<LONG>(3, RLE_TimerInDelayUpdateOnDataCheck)));
}

TEST_F(RequestLayerTest, ResourcesAndByteNotificationsReachTheRecord) {
  CRequestRecord* record = Sent(RK_City, 501);
  // The count is kept outside the record, so it starts from zero here whatever ran before.
  ResetReplyNotificationCount();
  auto resource = std::make_unique<ResourceCPS>();
  resource->type = 20015;
  GetConnectionListener()->OnResource(501, std::move(resource), true);
  GetConnectionListener()->OnResource(501, nullptr, false);
  GetConnectionListener()->OnBytesReceived(501, 10);
  GetConnectionListener()->OnBytesReceived(999, 10);
  // Type code 20015 is queued under resource type 48, and the null resource sent after it does no
  // harm.
  EXPECT_NE(record->TakeResourceObject(48), nullptr);
  EXPECT_EQ(GetReplyNotificationCount(), 2);
}

TEST_F(RequestLayerTest, StatsPostsTakeTheCityRequestsNextSequence) {
  LONG cityHandle = 0;
  CRequestRecord* city = Sent(RK_City, 601, &cityHandle);
  city->SetRequestData(L"", L"k", 4, 9, nullptr, 0);
  CRequestRecord* post = nullptr;
  const LONG postHandle = CreateRequestHandle(&post);
  const BYTE body[] = {1, 2, 3};
  // A record starts with sequence 1 and the number is advanced before use, so the first post gets
  // 2 and the next 3. The sequence belongs to the city request, not to the record of the post.
  EXPECT_EQ(SendStatsPost(cityHandle, postHandle, body, sizeof body, 0), 2);
  EXPECT_EQ(SendStatsPost(cityHandle, postHandle, body, sizeof body, 0), 3);
  EXPECT_EQ(post->Kind(), RK_StatsPost);
  // The parameters 4 and 9 were set on the city request only; sending copies them to the post.
  EXPECT_EQ(post->Param1(), 4);
  EXPECT_EQ(post->Param2(), 9);
  ASSERT_EQ(post->TypeList().size(), 1u);

  events.clear();
  // An unknown post handle gives 0, which no successful post above returned, and raises the
  // failure event.
  EXPECT_EQ(SendStatsPost(cityHandle, 999, body, sizeof body, 0), 0);
  EXPECT_EQ(events, std::vector<LONG>{RLE_PostStatsFailed});
  EXPECT_FALSE(SendDataRequest(999, L"x", 0, 0, 1, nullptr, 0, 0));
  EXPECT_FALSE(SendVillageRequest(999, L"x"));
  EXPECT_EQ(SendScreenshotUpload(999, L"x", L"y"), -1);
}
