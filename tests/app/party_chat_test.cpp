// The party chat's lines and emotes with a fake emote table, the join's data on the request-result
// board and the airport fall-back.
#include "app/party_chat.h"
#include "tests/app/app_controller_test_host.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "events/hl_event.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/group_user_data.h"
#include "groups/groups.h"

namespace {

// Drives the party chat's line text, emotes, member-hiding rule, join data and airport fall-back
// through CAppForm's static functions and one installed event handler. The fixture replaces the
// chat services with lambdas that reach the running test through s_test: finished lines land in a
// vector, and the emote lookup answers to "wave". The services, the user id, the event manager and
// the shell state are shared by the whole process, so SetUp prepares them and TearDown clears them
// again. Effects other than lines are read as queued-event counts, recorded loader ops or values
// on the request-result board.
class PartyChatTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    // The service lambdas capture nothing and find the fixture through this pointer, so it must be
    // set before a chat call runs one of them.
    s_test = this;
    AppPartyChatServices services;
    services.addGroupChatLine = [](const CString& line) { s_test->lines.push_back(line); };
    services.findEmote = [](const CString& message, int, ChatEmote& emote, CString& word) {
      // Find gives -1 when the text is absent, so "wave" matches anywhere in the message. On a
      // miss neither emote nor word is written.
      if (message.Find(L"wave") < 0) return false;
      // The returned word keeps the way it was typed: "/wave" for a command, "wave" for a plain
      // word. The chat treats the two differently.
      word = message.Left(1) == L"/" ? CString(L"/wave") : CString(L"wave");
      emote.animationExportName = L"wave_anim";
      emote.messageSelf = L"You wave";
      emote.messageOthers = L"%1 waves";
      // Read at lookup time, so a test can switch the emote to an attitude between two messages
      // without installing the services again.
      emote.attitude = s_test->attitude;
      return true;
    };
    SetAppPartyChatServices(services);
    // Id 5 is the user in these tests and 9 is someone else; that decides between messageSelf and
    // messageOthers.
    Vekra::CGroups::GetInstance()->SetUserId(5);
    InstallPartyChatHandlers();
  }
  void TearDown() override {
    // The lambdas dereference s_test, so they are removed before it becomes null at the end.
    SetAppPartyChatServices({});
    SetAppCommunicationServices({});
    vektest::TestAppControllerHost().Reset();
    Vekra::CGroups::GetInstance()->SetUserId(0);
    Vekra::CHLEventsMgr::DestroyInstance();
    ResetShellState();
    s_test = nullptr;
  }
  static int Queued(std::int32_t id) { return Vekra::GetHLEventQueuedCount(id); }

public:
  static inline PartyChatTest* s_test = nullptr;
  std::vector<CString> lines;
  bool attitude = false;
};

// State 0 gives "name: text", 1 a sent whisper "to{name} text" and 2 a received one "{name} text".
// An empty name drops the whole prefix, so state 2 with no name leaves just "psst".
TEST_F(PartyChatTest, LinesNameTheSenderOrTheWhisperSide) {
  const struct {
    const wchar_t* name;
    const wchar_t* message;
    int state;
    const wchar_t* line;
  } cases[] = {
      {L"Ann", L"hello", 0, L"Ann: hello"},  {L"", L"hello", 0, L"hello"},
      {L"Bob", L"psst", 1, L"to{Bob} psst"}, {L"Bob", L"psst", 2, L"{Bob} psst"},
      {L"", L"psst", 2, L"psst"},
  };
  for (const auto& c : cases) CAppForm::AddChatMessage(9, c.name, 5, c.message, c.state);
  // An assertion that stops the test, because the loop below uses the line index on the case table
  // and a surplus line would read past its end.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].line) << i;

  // A received whisper event: states above 2 are plain lines.
  Vekra::CHLEvent whisper(Vekra::Whisper_Received);
  whisper.SetParamInt(L"SenderId", 9);
  whisper.SetParamInt(L"ReceiverId", 5);
  whisper.SetParamString(L"Nickname", L"Cy");
  whisper.SetParamString(L"ChatMsg", L"hi");
  whisper.SetParamInt(L"WhisperState", 7);
  (*FindMainViewHLHandler(Vekra::Whisper_Received))(&whisper);
  EXPECT_EQ(lines.back(), L"Cy: hi");
}

TEST_F(PartyChatTest, EmoteWordsPlayOrSetTheAttitudeAndACommandShowsItsMessage) {
  // A member not shown here plays nothing; the line stays as typed.
  CAppForm::AddChatMessage(9, L"Ann", 5, L"wave", 0);
  EXPECT_EQ(Queued(Vekra::HLE_Int_PlayAvatarAction), 0);
  EXPECT_EQ(lines.back(), L"Ann: wave");
  // An attitude is set for anyone; typed as a command the line is the emote's message.
  attitude = true;
  CAppForm::AddChatMessage(5, L"Me", 5, L"/wave", 0);
  EXPECT_EQ(Queued(Vekra::HLE_Int_SetAvatarAttitude), 1);
  // The emote's text replaces the typed "/wave" entirely, so the "Me: " prefix is gone too.
  EXPECT_EQ(lines.back(), L"You wave");
  // Another member's message whose place is hidden shows nothing.
  AppPartyChatServices services;
  services.addGroupChatLine = [](const CString& line) { s_test->lines.push_back(line); };
  services.isMemberPlaceHidden = [](int, bool) { return true; };
  SetAppPartyChatServices(services);
  // Starts non-empty so that an empty result proves the call cleared it and did not just leave it
  // alone.
  CString line = L"x";
  ChatEmote emote;
  emote.messageOthers = L"%1 waves";
  CAppForm::GetEmoteChatText(emote, 9, line);
  EXPECT_TRUE(line.IsEmpty());
}

TEST_F(PartyChatTest, AMemberIsHiddenOutsideTheWorldOrBeyondTheEmoteRange) {
  Vekra::CGroupUserData own(5);
  own.m_position = CVector3(10.0f, 0.0f, 10.0f);
  own.m_lookAt = CVector3(10.0f, 0.0f, 11.0f);
  enum View { kNone, k3D, kWeb, kBoth };
  const struct {
    const char* name;
    int cityId;
    const wchar_t* room;
    View view;
    float away;  // along x from the user
    // With speed 0 the range no longer hides a member: the row 50 away at 1.65 is hidden, the one
    // at 0 is shown.
    float speed;
    // False passes null for the user's own record. There is then no distance to measure, and even
    // a member 50 away is shown.
    bool withOwn;
    bool flag;
    bool hidden;
  } rows[] = {
      {"nowhere", 0, L"", k3D, 0.0f, 1.65f, true, false, true},
      {"nowhere with the flag", 0, L"", kNone, 0.0f, 1.65f, true, true, false},
      {"in a room, near", 0, L"r.vkx", k3D, 1.0f, 1.65f, true, false, false},
      {"web view", 3, L"", kWeb, 0.0f, 1.65f, true, false, true},
      {"both bytes", 3, L"", kBoth, 50.0f, 1.65f, true, false, false},
      {"map or loading", 3, L"", kNone, 0.0f, 1.65f, true, false, true},
      {"inside the range", 3, L"", k3D, 1.99f, 1.65f, true, false, false},
      {"beyond the range", 3, L"", k3D, 2.01f, 1.65f, true, false, true},
      {"beyond, standing (speed 0)", 3, L"", k3D, 50.0f, 0.0f, true, false, false},
      {"beyond, no own record", 3, L"", k3D, 50.0f, 1.65f, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Vekra::CGroupUserData member(9);
    member.m_cityId = static_cast<std::uint32_t>(row.cityId);
    member.m_locationUrl = row.room;
    // kBoth sets this flag and the next, kNone neither. A member in a city with neither set counts
    // as hidden.
    member.m_in3DView = row.view == k3D || row.view == kBoth;
    member.m_inWebView = row.view == kWeb || row.view == kBoth;
    member.m_position = own.m_position + CVector3(row.away, 0.0f, 0.0f);
    // Shifted by the same offset as the position, so the member faces the same way as the user and
    // only the distance differs.
    member.m_lookAt = own.m_lookAt + CVector3(row.away, 0.0f, 0.0f);
    member.m_walkSpeedLimit = row.speed;
    // Each row passes the same 200. An offset of 1.99 is shown and 2.01 is hidden, so the limit
    // lies between them.
    EXPECT_EQ(MemberPlaceHidden(member, row.withOwn ? &own : nullptr, row.flag, 200), row.hidden);
  }

  // Unset, the chat asks the party itself: the user's own message shows, a stranger's does not.
  SetAppPartyChatServices({});
  ChatEmote emote;
  emote.messageSelf = L"You wave";
  emote.messageOthers = L"%1 waves";
  CString line;
  CAppForm::GetEmoteChatText(emote, 5, line);
  EXPECT_EQ(line, L"You wave");
  CAppForm::GetEmoteChatText(emote, 9, line);
  EXPECT_TRUE(line.IsEmpty());
  EXPECT_FALSE(CAppForm::IsMemberPlaceHidden(5, false));
  // The flag shows a member without a place in the table above, but it does not help an id the
  // party doesn't know.
  EXPECT_TRUE(CAppForm::IsMemberPlaceHidden(9, true));
}

TEST_F(PartyChatTest, TheJoinCarriesTheLoadTargetOrTheRoomAndTheAirportWaitsForNoPlace) {
  // The op recorder captures nothing and writes through this static pointer. It points at a local
  // vector, so no op may be handled after the test body ends.
  static std::vector<CLOp>* s_ops = nullptr;
  std::vector<CLOp> ops;
  s_ops = &ops;
  AppCommunicationServices communication;
  communication.handle = [](CLOp op, int, int*) {
    s_ops->push_back(op);
    return true;
  };
  SetAppCommunicationServices(std::move(communication));
  EXPECT_TRUE(CAppForm::DoProcessIntHLEvent_GoToAirportIfInBadState());
  EXPECT_EQ(ops, (std::vector<CLOp>{CLOp::GoToAirport}));
  InCity = true;
  // In a city the function returns false and asks for nothing, so the op count stays at the 1 from
  // the first call.
  EXPECT_FALSE(CAppForm::DoProcessIntHLEvent_GoToAirportIfInBadState());
  EXPECT_EQ(ops.size(), 1u);

  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.currentCityId = [] { return 12; };
  std::int64_t browser = 0, timeMs = 0;
  // Both this -1 and the "x" below are values the board should overwrite, so a read that wrote
  // nothing would fail the checks.
  std::int32_t cityId = -1;
  CString place = L"x";
  CAppForm::DoProcessIntHLEvent_RequestExtJoinGroupData();
  Vekra::CHLRequestResult::GetInstance()->GetExtJoinGroupData(&browser, &cityId, &place, &timeMs);
  EXPECT_EQ(cityId, 12);
  EXPECT_TRUE(place.IsEmpty());
  EXPECT_GT(timeMs, 0);

  vektest::AppControllerTestHost& room = vektest::TestAppControllerHost();
  room.currentCityId = [] { return 12; };
  room.currentRoomUrl = [](CString& url) {
    url = L"https://rooms.example/r.vkx";
    return true;
  };
  CAppForm::DoProcessIntHLEvent_RequestExtJoinGroupData();
  Vekra::CHLRequestResult::GetInstance()->GetExtJoinGroupData(&browser, &cityId, &place, &timeMs);
  // The room wins over the city: the host still reports city 12, yet the board gets 0 plus the
  // room's address. Without a room it was 12 and an empty place.
  EXPECT_EQ(cityId, 0);
  EXPECT_EQ(place, L"https://rooms.example/r.vkx");
}

}  // namespace
