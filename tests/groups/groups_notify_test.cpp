/*
 * Tests the group notifications as a round trip between the writers and the static readers of
 * CGroups. The DoNotifyType and DoHLNotify calls queue events of one id, told apart by their
 * "NotifyType" parameter, and a listener keeps copies when Pump delivers them. The readers then
 * take the values back out of those copies. The second test skips the queue and builds incomplete
 * events by hand, to see which gaps a reader refuses and which it fills with a default.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "events/hl_events_mgr.h"
#include "groups/groups.h"

namespace {

using namespace Vekra;

// Owns copies of the delivered events, so the readers can run on them after the pump has finished.
std::vector<std::unique_ptr<CHLEvent>> g_heard;

void KeepNotifyEvent(CHLEvent* event) { g_heard.push_back(std::make_unique<CHLEvent>(*event)); }

class GroupsNotify : public testing::Test {
protected:
  void SetUp() override {
    // The list outlives a test, so it is emptied before and after each one.
    g_heard.clear();
    CHLEventsMgr::GetInstance()->AddListener(KeepNotifyEvent, HLE_Int_UserGroupNotification);
  }
  void TearDown() override {
    g_heard.clear();
    CHLEventsMgr::DestroyInstance();
    CGroups::DestroyInstance();
  }
  static void Pump() { CHLEventsMgr::GetInstance()->ProcessDueEvents(HLE_FILTER_NORMAL, true); }

  // Makes a notification with nothing but its type; each case adds just the parameters it wants
  // present.
  static std::unique_ptr<CHLEvent> Event(std::int32_t type) {
    auto event = std::make_unique<CHLEvent>(HLE_Int_UserGroupNotification);
    (void)event->AddParamInt(L"NotifyType", type);
    return event;
  }
};

TEST_F(GroupsNotify, RaisedInOneFrameHeardAtTheNextPumpInOrder) {
  CGroups& groups = *CGroups::GetInstance();
  groups.DoNotifyType(NotifyType_GroupListChange);
  groups.DoHLNotify(NotifyType_MemberChange, 1001);
  groups.DoHLNotifyText(NotifyType_TakeLeadership, L"lead?");
  groups.DoHLNotifyJoinGroupError(true, false);
  groups.DoHLNotifyNewLeader(L"you", true);
  groups.DoHLNotifyDisconnected(L"bye", false);
  groups.DoHLNotifyLogBookChange(L"line", L"nick");
  groups.DoHLNotifyNewChatMessage(L"hi", 1001, -6, 2);
  groups.DoHLNotifyLeaderRequest(L"me", 1002);
  groups.DoHLNotifyErrorResponse(L"err", 0, 404);
  // Nothing is delivered from inside the calls; a writer that called its listeners directly would
  // fail here.
  EXPECT_TRUE(g_heard.empty());
  Pump();
  ASSERT_EQ(g_heard.size(), 10u);

  // Plain numbers instead of the enumerators, so renumbering the enum fails the test. They follow
  // the order of the calls above: the fourth, the join error, is 10.
  const std::int32_t types[] = {0, 2, 7, 10, 13, 11, 5, 14, 6, 12};
  for (std::size_t i = 0; i < g_heard.size(); ++i) {
    EXPECT_EQ(g_heard[i]->GetOrigin(), HLE_ORIGIN_LOCAL);
    EXPECT_EQ(CGroups::GetNotifyType(g_heard[i].get()), types[i]) << i;
  }

  // Each reader takes back what its writer put in.
  std::int32_t id = 0, from = 0, to = 0, whisper = 0, msgType = -1, code = 0;
  // Start values are the opposite of what the join error carries, and msgType starts at -1 because
  // 0 is expected, so a reader that leaves its outputs alone is caught.
  bool a = false, b = true;
  CString text;
  EXPECT_TRUE(CGroups::GetMemberChangeId(g_heard[1].get(), id));
  EXPECT_EQ(id, 1001);
  EXPECT_FALSE(CGroups::GetAvatarChangeId(g_heard[1].get(), id));  // another type
  EXPECT_TRUE(CGroups::GetTakeLeadershipText(g_heard[2].get(), text));
  EXPECT_EQ(text, L"lead?");
  EXPECT_TRUE(CGroups::GetJoinGroupError(g_heard[3].get(), a, b));
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_TRUE(CGroups::GetNewLeader(g_heard[4].get(), text, a));
  EXPECT_EQ(text, L"you");
  EXPECT_TRUE(a);
  EXPECT_TRUE(CGroups::GetDisconnected(g_heard[5].get(), text, a));
  EXPECT_EQ(text, L"bye");
  // The new leader check left this true, so false proves that the reader wrote it.
  EXPECT_FALSE(a);
  CString nick;
  // Read by parameter name, straight from the event.
  EXPECT_TRUE(g_heard[6]->GetParamString(L"Nickname", &nick));
  EXPECT_EQ(nick, L"nick");
  EXPECT_TRUE(CGroups::GetNewChatMessage(g_heard[7].get(), text, from, to, whisper));
  EXPECT_EQ(text, L"hi");
  EXPECT_EQ(from, 1001);
  // A negative target has to come back with its sign.
  EXPECT_EQ(to, -6);
  EXPECT_EQ(whisper, 2);
  EXPECT_TRUE(CGroups::GetLeaderRequest(g_heard[8].get(), text, id));
  EXPECT_EQ(text, L"me");
  EXPECT_EQ(id, 1002);
  EXPECT_TRUE(CGroups::GetErrorResponse(g_heard[9].get(), text, msgType, code));
  EXPECT_EQ(msgType, 0);
  EXPECT_EQ(code, 404);
}

TEST_F(GroupsNotify, ReadersRefuseWhatIsMissing) {
  // Not a notification, or one without a type.
  CHLEvent other(HLE_Int_PositionChanged);
  (void)other.AddParamInt(L"NotifyType", 2);
  (void)other.AddParamInt(L"SatId", 1);
  // Has the right event id but no type, while `other` has a type and a "SatId" under the wrong
  // event id. Each therefore fails for a single reason.
  CHLEvent untyped(HLE_Int_UserGroupNotification);
  (void)untyped.AddParamInt(L"SatId", 1);
  std::int32_t id = 0;
  // The casts give the braced list one element type; without them nullptr would keep its own and
  // the list would not compile.
  for (const CHLEvent* event : {static_cast<const CHLEvent*>(&other), static_cast<const CHLEvent*>(&untyped),
                                static_cast<const CHLEvent*>(nullptr)}) {
    EXPECT_EQ(CGroups::GetNotifyType(event), NotifyType_None);
    EXPECT_FALSE(CGroups::GetMemberChangeId(event, id));
  }
  // The temporary event lives until the end of the full expression, so the pointer from get() is
  // valid throughout the call.
  EXPECT_FALSE(CGroups::GetMemberChangeId(Event(NotifyType_MemberChange).get(), id));  // no "SatId"

  // A whisper state of 5 reads 0; without "FromId" the chat line is refused.
  auto chat = Event(NotifyType_NewChatMessage);
  (void)chat->AddParamInt(L"FromId", 1);
  (void)chat->AddParamInt(L"ToId", 2);
  (void)chat->AddParamInt(L"WhisperState", 5);
  // Stale values show that the reader overwrites its outputs: the absent text must come back empty
  // and the 9 must be replaced.
  CString text = L"stale";
  std::int32_t from = 0, to = 0, whisper = 9;
  EXPECT_TRUE(CGroups::GetNewChatMessage(chat.get(), text, from, to, whisper));
  EXPECT_EQ(whisper, 0);
  EXPECT_TRUE(text.IsEmpty());
  auto noFrom = Event(NotifyType_NewChatMessage);
  (void)noFrom->AddParamInt(L"ToId", 2);
  EXPECT_FALSE(CGroups::GetNewChatMessage(noFrom.get(), text, from, to, whisper));

  // A disconnection without "TxtMsg" reads an empty text; without "WasRequested" it is refused.
  auto disconnected = Event(NotifyType_Disconnected);
  (void)disconnected->AddParamInt(L"WasRequested", 1);
  bool requested = false;
  // Set again, because the chat reader has just emptied it.
  text = L"stale";
  EXPECT_TRUE(CGroups::GetDisconnected(disconnected.get(), text, requested));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_TRUE(requested);
  EXPECT_FALSE(CGroups::GetDisconnected(Event(NotifyType_Disconnected).get(), text, requested));

  // The text readers answer whether the text was there.
  EXPECT_FALSE(CGroups::GetLoginFailedText(Event(NotifyType_LoginFailedError).get(), text));
  auto joinError = Event(NotifyType_JoinGroupError);
  (void)joinError->AddParamInt(L"IsGroupInvalid", 7);
  bool invalid = false, local = false;
  // One of the two flags is not enough: the first test's event, which carried both, was accepted.
  EXPECT_FALSE(CGroups::GetJoinGroupError(joinError.get(), invalid, local));
  auto error = Event(NotifyType_ErrorResponse);
  (void)error->AddParamInt(L"MsgType", 1);
  (void)error->AddParamInt(L"ErrorCode", 2);
  std::int32_t msgType = 0, code = 0;
  EXPECT_FALSE(CGroups::GetErrorResponse(error.get(), text, msgType, code));  // no text
  // The code is filled in although the reader answered false, so a refusal doesn't mean that the
  // outputs are untouched.
  EXPECT_EQ(code, 2);

  // A type's name is spelled like its enumerator, prefix included, and NotifyType_None has an
  // empty one.
  EXPECT_EQ(GetNotifyTypeName(NotifyType_LoginFailedError), L"NotifyType_LoginFailedError");
  EXPECT_TRUE(GetNotifyTypeName(NotifyType_None).IsEmpty());
}

}  // namespace
