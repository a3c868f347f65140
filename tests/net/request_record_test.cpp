/*
 * Exercises a single request record on its own: the list of types it asks for, the queues of
 * received objects, the parsed reply, the raw result and the reset. What arrives is handed over
 * with its ownership, and taking it moves it out of the record, so a second take finds nothing.
 * Both the kind and the request data must be set before a reply is offered, because they decide
 * whether it is kept.
 */
#include "net/request_record.h"

#include <gtest/gtest.h>

#include "core/settings.h"

namespace {

std::unique_ptr<ResourceCPS> Resource(LONG typeCode, LONG id) {
  auto object = std::make_unique<ResourceCPS>();
  object->type = typeCode;
  object->id = id;
  return object;
}

std::unique_ptr<ResourceReplyCPS> RecordReply(LONG param1, LONG param2) {
  auto reply = std::make_unique<ResourceReplyCPS>();
  reply->cacheSet = param1;
  reply->language = param2;
  return reply;
}

}  // namespace

TEST(RequestRecordTest, FreshRecordHasNoKindAndSequenceOne) {
  CRequestRecord record;
  EXPECT_EQ(record.Kind(), RK_None);
  EXPECT_EQ(record.ProgressMark(), RK_None);
  EXPECT_EQ(record.Sequence(), 1);
  EXPECT_FALSE(record.IsDone());
  record.SetKind(RK_City);
  // Until the record is marked as sent, the progress mark simply repeats its kind.
  EXPECT_EQ(record.ProgressMark(), RK_City);
  record.MarkSent();
  EXPECT_EQ(record.ProgressMark(), CRequestRecord::kSentMark);
}

TEST(RequestRecordTest, TypeListLengthAndOrderFollowTheRuntimeFlag) {
  CVekSettings* settings = CVekSettings::GetInstance();
  const std::vector<LONG> head = {2003, 2004, 2005, 2006, 1, 2, 3, 4, 5, 10001, 1};
  for (bool flag : {false, true}) {
    // The settings object is shared by the process, so the flag is put back to false after the
    // loop for the tests that follow.
    settings->SetGraphicsSupported(flag);
    CRequestRecord record;
    record.BuildTypeList(7, -3);
    std::vector<LONG> expected = head;
    if (flag) expected.insert(expected.end(), {10000, 10003, 10004, 10002});
    expected.insert(expected.end(), {10005, 20015, 20016, 1001});
    std::vector<LONG> codes;
    for (const RequestTypeItem& item : record.TypeList()) codes.push_back(item.type);
    EXPECT_EQ(codes, expected) << "flag " << flag;
    // The head has 11 codes and the tail 4, which makes 15; the flag inserts 4 more between them,
    // which makes 19.
    EXPECT_EQ(codes.size(), flag ? 19u : 15u);
    // Both arguments travel in the last item, code 1001, while the first item keeps 0.
    EXPECT_EQ(record.TypeList().back().value1, 7);
    EXPECT_EQ(record.TypeList().back().value2, -3);
    EXPECT_EQ(record.TypeList().front().value1, 0);
    // Rebuilding replaces rather than appends.
    record.BuildTypeList(0, 0);
    EXPECT_EQ(record.TypeList().size(), expected.size());
  }
  settings->SetGraphicsSupported(false);

  CRequestRecord stats;
  stats.SetStatsTypeList();
  ASSERT_EQ(stats.TypeList().size(), 1u);
  EXPECT_EQ(stats.ResManTypeList()[0].type, 5);
}

TEST(RequestRecordTest, ObjectsAreQueuedPerTypeInArrivalOrderAndUnknownTypesDropped) {
  CRequestRecord record;
  // Type codes are mapped to queue numbers: 20015 goes to 48 and 20016 to 49. The second argument
  // marks an object that came from the cache.
  record.AddResourceObject(Resource(20015, 1), false);
  record.AddResourceObject(Resource(20015, 2), true);
  record.AddResourceObject(Resource(20016, 3), false);
  record.AddResourceObject(Resource(987654, 4), false);
  record.AddResourceObject(nullptr, false);

  EXPECT_EQ(record.NewObjectCount(48), 1);  // the cached one is not counted
  EXPECT_EQ(record.NewObjectCount(49), 1);
  auto first = record.TakeResourceObject(48);
  auto second = record.TakeResourceObject(48);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(second->id, 2);
  // An empty queue, the none type and a negative type all give null, so callers can take objects
  // in a loop until null.
  EXPECT_EQ(record.TakeResourceObject(48), nullptr);
  EXPECT_EQ(record.TakeResourceObject(ResourceTypeNone), nullptr);
  EXPECT_EQ(record.TakeResourceObject(-1), nullptr);
  for (ResourceType type = 0; type < ResourceTypeCount; ++type) {
    // The object in queue 49 is left in place on purpose, so that the reset below has something to
    // free.
    if (type == 49) continue;
    EXPECT_EQ(record.TakeResourceObject(type), nullptr) << type;
  }

  record.Reset();  // frees what was not taken
  EXPECT_EQ(record.TakeResourceObject(49), nullptr);
  EXPECT_EQ(record.NewObjectCount(49), 0);
}

TEST(RequestRecordTest, ReplyParametersMustMatchForBoundKinds) {
  struct Case {
    RequestKind kind;
    LONG replyParam1, replyParam2;
    bool kept;
  };
  const Case cases[] = {
      {RK_City, 4, 9, true},         {RK_City, 5, 9, false},         {RK_TemplateCity, 4, 8, false},
      {RK_StatsPost, 4, 9, true},    {RK_StatsPost, 4, 0, false},    {RK_Universe, 1, 1, true},
      {RK_Data, 0, 0, true},
  };
  for (const Case& c : cases) {
    CRequestRecord record;
    record.SetKind(c.kind);
    record.SetRequestData(L"http://127.0.0.1/", L"key", 4, 9, nullptr, 0);
    // The request holds 4 and 9. The city, template city and stats post kinds need both to match,
    // while RK_Universe keeps a reply with 1 and 1, and RK_Data one with 0 and 0.
    EXPECT_EQ(record.SetReply(RecordReply(c.replyParam1, c.replyParam2)), c.kept) << c.kind;
    EXPECT_EQ(record.HasReply(), c.kept) << c.kind;
  }

  CRequestRecord record;
  record.SetKind(RK_City);
  record.SetRequestData(L"a", L"k", 1, 2, nullptr, 0);
  ASSERT_TRUE(record.SetReply(RecordReply(1, 2)));
  EXPECT_FALSE(record.SetReply(RecordReply(3, 2)));  // a refused reply also drops the one kept
  EXPECT_FALSE(record.HasReply());
  ASSERT_TRUE(record.SetReply(RecordReply(1, 2)));
  EXPECT_FALSE(record.SetReply(nullptr));
  EXPECT_FALSE(record.HasReply());
}

TEST(RequestRecordTest, RawResultIsTakenOnceAndEndsTheRequest) {
  CRequestRecord record;
  std::unique_ptr<BYTE[]> block;
  ULONG length = 99;
  EXPECT_FALSE(record.TakeResult(block, length));
  // A take that finds no result leaves the caller's variables as they were.
  EXPECT_EQ(length, 99u);

  auto body = std::make_unique<BYTE[]>(3);
  body[0] = 'a';
  body[1] = 'b';
  body[2] = 'c';
  record.SetResult(200, 0, std::move(body), 3);
  EXPECT_TRUE(record.IsDone());
  EXPECT_EQ(record.HttpStatus(), 200);
  ASSERT_TRUE(record.TakeResult(block, length));
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.get()), 3), "abc");
  EXPECT_FALSE(record.TakeResult(block, length));

  record.SetResult(500, static_cast<LONG>(0x80004005), nullptr, 7);  // a failure has no body
  // A failure still counts as a result that can be taken once. The block is null, and the length
  // is 0 although 7 was passed in.
  ASSERT_TRUE(record.TakeResult(block, length));
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(record.GetStatus(), static_cast<LONG>(0x80004005));
}

TEST(RequestRecordTest, RequestDataIsCopiedAndResetRestoresAFreshRecord) {
  CRequestRecord record;
  BYTE body[] = {1, 2, 0};
  record.SetKind(RK_Data);
  record.SetRequestData(L"http://127.0.0.1:1/", L"key", 3, 4, body, sizeof body);
  body[0] = 9;
  // The caller's buffer changed after the call, so the 1 still found here shows that the record
  // owns its copy.
  EXPECT_EQ(record.Body(), (std::vector<BYTE>{1, 2, 0}));
  // The length decides, not the pointer: a length of 0 replaces the old body with an empty one.
  record.SetRequestData(L"b", L"", 0, 0, body, 0);
  EXPECT_TRUE(record.Body().empty());
  EXPECT_EQ(record.Address(), L"b");

  record.NextSequence();
  record.SetRequestId(17);
  record.SetResponseCode(404);
  record.MarkEnded(404, 5);
  record.Reset();
  EXPECT_EQ(record.Kind(), RK_None);
  EXPECT_EQ(record.Sequence(), 1);
  EXPECT_EQ(record.RequestId(), 0);
  EXPECT_EQ(record.ResponseCode(), 0);
  EXPECT_EQ(record.GetStatus(), 0);
  EXPECT_FALSE(record.IsDone());
  EXPECT_TRUE(record.Address().empty());
}
