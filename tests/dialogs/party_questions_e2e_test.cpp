// The party questions against the test service's group server: the create question makes the
// party the user named; a member's request to lead reaches the leader as a question whose answer
// goes back to the server, and a leader asked to lead stops leading instead of being asked.
#include "dialogs/party_questions.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/app_form.h"
#include "app/main_view_state.h"
#include "app/vek_menu.h"
#include "dialogs/party_dialogs.h"
#include "dialogs/tooltips_mgr.h"
#include "tests/app/scoped_main_menu.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/groups/group_session_fixture.h"

namespace {

using namespace Vekra;
using namespace grouptest;
using vektest::ItemText;

// A group session with the question listener on top. The listener is registered once the base
// session is up and removed before that session is torn down, so it does not hear events from a
// session that is half gone.
class PartyQuestionsSession : public GroupSession {
protected:
  void SetUp() override {
    GroupSession::SetUp();
    RegisterPartyQuestionListener();
  }
  void TearDown() override {
    RemovePartyQuestionListener();
    // The tooltips manager is a singleton that would otherwise carry over into the next test.
    Vekra::CTooltipsMgr::DestroyInstance();
    GroupSession::TearDown();
  }
  // Bob asks the own user, the leader, to let him lead.
  void BobAsks(const std::string& message) {
    std::string payload;
    vektest::PutText(payload, message);
    // 2000 is the id under which the tests bring bob online, so a test calls Online with it before
    // using this helper.
    Send(MSGT_LeaderRequest, payload, 2000, 0xFFFFFFFE);
  }

  std::shared_ptr<vektest::DialogDriver> driver = std::make_shared<vektest::DialogDriver>();
  plat::ScopedAnswerer scoped{driver};
};

TEST_F(PartyQuestionsSession, TheCreateQuestionMakesThePartyTheUserNamed) {
  // Queues a bare button press with no checks, for steps where only the outcome matters.
  driver->Press(IDCANCEL);
  EXPECT_FALSE(DoCreatePartyFromDialog(L"a@b", L"pw"));
  EXPECT_FALSE(Groups().IsConnectPending()) << "cancelled: nothing started";

  driver->Then([](HWND dialog, const plat::DialogRequest& request) {
    EXPECT_EQ(request.name, L"Create party");
    EXPECT_EQ(ItemText(dialog, CCreateGroupDlg::IDC_NAME), L"a party");
    return plat::DialogAnswer{IDOK, {{{L"1278", L"explorers"}}, {{L"1268", 0}}}};
  });
  EXPECT_TRUE(DoCreatePartyFromDialog(L"a@b", L"pw"));
  // Joining goes on after the question has returned true, so messages are pumped until the party
  // is online; only then is it useful to look at what the server got.
  ASSERT_TRUE(Pump([] { return CGroups::GetInstance()->IsOnlineInGroup(); }));
  const auto joins = ServerGot(MSGT_JoinGroup);
  ASSERT_EQ(joins.size(), 1u);
  // The mask keeps bits 6 and 7, and only bit 6 may be set: 64 out of 192. Leaving the box for
  // 1268 ticked would be expected to give another value.
  EXPECT_EQ(U32(joins[0].payload, 16) & ((1u << 6) | (1u << 7)), 1u << 6) << "create, not listed";
  // The texts start at offset 28, and the party's name is the second of them.
  EXPECT_EQ(Texts(joins[0].payload, 28)[1], "explorers");
}

TEST_F(PartyQuestionsSession, AMembersRequestIsAnsweredToTheServer) {
  Create();
  Online(2000, 391100, "bob");
  auto view = std::make_unique<CAppForm>();
  // Set to true first, so that the false seen inside the question and the true seen after it are
  // both real changes.
  ApplicationHasFocus = true;
  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    EXPECT_FALSE(ApplicationHasFocus) << "the question has the focus, not the 3D view";
    EXPECT_EQ(ItemText(dialog, CLeaderRequestDlg::IDC_WHO), L"User bob requested to become leader:");
    EXPECT_EQ(ItemText(dialog, CLeaderRequestDlg::IDC_MESSAGE), L"\"me?\"");
    return plat::DialogAnswer{CLeaderRequestDlg::IDC_REJECT_AND_IGNORE, {{{L"1284", L"not now"}}, {}}};
  });
  BobAsks("me?");
  ASSERT_TRUE(ServerWaits(MSGT_RejectLeaderRequest));
  const auto refusals = ServerGot(MSGT_RejectLeaderRequest, 1000);
  // Waiting only proves that a refusal came; the count proves that one answer did not send two.
  ASSERT_EQ(refusals.size(), 1u);
  // The refusal goes to the member who asked, not to the whole party.
  EXPECT_EQ(refusals[0].target, 2000u);
  EXPECT_EQ(Texts(refusals[0].payload, 0)[0], "not now");
  EXPECT_EQ(driver->StepsLeft(), 0u);
  EXPECT_TRUE(ApplicationHasFocus) << "given back once answered";

  // Ignored from now on: the session refuses by itself and nobody is asked.
  BobAsks("please");
  ASSERT_TRUE(ServerWaits(MSGT_RejectLeaderRequest, 2));
  // Still the one request from before: the second message opened no dialog.
  EXPECT_EQ(driver->requests.size(), 1u);
}

TEST_F(PartyQuestionsSession, AnAcceptedRequestHandsTheLeadershipOver) {
  Create();
  Online(2000, 391100, "bob");
  driver->Press(IDOK, {{{L"1284", L"all yours"}}, {}});
  BobAsks("");
  ASSERT_TRUE(ServerWaits(MSGT_ChangeOfLeader));
  const auto offers = ServerGot(MSGT_ChangeOfLeader, 1000);
  // Accepting sends a single offer, and the session remembers it as pending.
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_TRUE(Groups().IsHandOverOffered());
}

// A request that was already on its way when the leader offered the leadership to someone else
// is refused without a question.
TEST_F(PartyQuestionsSession, ALeaderWhoOfferedTheLeadershipIsNotAskedAgain) {
  Create();
  Online(2000, 391100, "bob");
  // Carol has to be a known member, because a request from an unknown one gets no answer at all
  // and the refusal below would not come.
  Online(2001, 391100, "carol");
  driver->Press(IDOK, {{{L"1284", L"all yours"}}, {}});
  BobAsks("");
  ASSERT_TRUE(ServerWaits(MSGT_ChangeOfLeader));
  ASSERT_TRUE(Groups().IsHandOverOffered());
  // The notification is built by hand and dispatched directly, which puts it after the offer for
  // certain; sent through the server, its order would depend on timing.
  CHLEvent late(HLE_Int_UserGroupNotification);
  late.SetParamInt(L"NotifyType", NotifyType_LeaderRequest);
  late.SetParamInt(L"SatId", 2001);
  late.SetParamString(L"TxtMsg", L"me too");
  CHLEventsMgr::GetInstance()->DispatchEvent(&late);
  EXPECT_EQ(driver->requests.size(), 1u) << "only bob's request was asked";
  ASSERT_TRUE(ServerWaits(MSGT_RejectLeaderRequest));
  const auto refusals = ServerGot(MSGT_RejectLeaderRequest, 1000);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].target, 2001u);
  // No dialog ran, so there is no response text and the reason goes out empty.
  EXPECT_EQ(Texts(refusals[0].payload, 0)[0], "");
}

TEST_F(PartyQuestionsSession, TheLeaderAskingToLeadStopsLeadingInstead) {
  Create();
  Online(2000, 391100, "bob");
  // Without leader mode beforehand, the check after the call would pass for nothing.
  ASSERT_TRUE(Groups().IsLeaderMode());
  DoShowRequestToBeLeaderDlg();
  EXPECT_TRUE(driver->requests.empty()) << "nobody is asked";
  EXPECT_FALSE(Groups().IsLeaderMode());
  EXPECT_TRUE(ServerWaits(MSGT_UserData));
}

TEST_F(PartyQuestionsSession, ALeaderLeftAloneLeavesOrLooksForAnotherParty) {
  // One event object serves all three dispatches; what changes between them is the session's state
  // and the queued answer.
  CHLEvent alone(HLE_Int_LeaderAloneInGroupDlg);
  CHLEventsMgr::GetInstance()->DispatchEvent(&alone);
  EXPECT_TRUE(driver->requests.empty()) << "not in a party: nothing asked";

  Create();
  driver->Press(CLeaderAloneInGroupDlg::IDC_JOIN_RANDOM);
  CHLEventsMgr::GetInstance()->DispatchEvent(&alone);
  ASSERT_TRUE(Pump([] { return Heard(HLE_Int_JoinRandom) == 1; }));
  // Choosing a random party only raises the event; the present party is not left at this point.
  EXPECT_TRUE(Groups().IsInGroup());

  // The menus follow: Open, greyed as during a load, comes back once the question is answered.
  vektest::ScopedMainMenu menu;
  ASSERT_TRUE(menu.Loaded());
  UpdateFileAndOptionsMenus(false);
  driver->Press(CLeaderAloneInGroupDlg::IDC_LEAVE);
  CHLEventsMgr::GetInstance()->DispatchEvent(&alone);
  // Three dispatches but two questions, as the first one came outside a party.
  EXPECT_EQ(driver->requests.size(), 2u);
  EXPECT_FALSE(Groups().IsInGroup());
  EXPECT_TRUE(menu.Enabled(164));
}

TEST_F(PartyQuestionsSession, DecliningTheLeadershipTellsTheServer) {
  Create();
  // This answers a message box; dialog steps are queued separately.
  driver->QueueBoxAnswer(IDNO);
  CHLEvent offer(HLE_Int_UserGroupNotification);
  offer.SetParamInt(L"NotifyType", NotifyType_TakeLeadership);
  CHLEventsMgr::GetInstance()->DispatchEvent(&offer);
  const auto boxes = driver->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].box.text, CString(L"You were asked to be leader of current party.\nDo you accept that offer?"));
  // The type is masked because it may carry other flags, such as an icon, next to the buttons.
  EXPECT_EQ(boxes[0].box.type & MB_YESNO, UINT(MB_YESNO));
  ASSERT_TRUE(ServerWaits(MSGT_ChangeOfLeader));
  // Indexing is valid only because the wait above has already seen such a message. The string is
  // copied out of the temporary list.
  const std::string payload = ServerGot(MSGT_ChangeOfLeader, 1000)[0].payload;
  // The declined text travels as UTF-8 inside a larger payload, so it is searched for instead of
  // being compared at a fixed offset.
  EXPECT_NE(payload.find(Utf8(Lingvex(LS_LeadershipDeclined))), std::string::npos);
}

}  // namespace
