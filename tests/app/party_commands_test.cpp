// The page, bookmark and party commands with a view that has no window: what they post, the random
// party's join target and following.
#include "app/party_commands.h"
#include "tests/app/app_controller_test_host.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/main_view_state.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"
#include "platform/ui/answerer.h"

namespace {

// Runs the page, bookmark, avatar, party and login commands against a CAppForm without a window
// and checks what they leave behind: queued events, the state of the party manager, message boxes
// and service calls. Menu commands enter through OnPartyCommand, events through the handler that
// FindMainViewHLHandler returns, and the rest by direct calls. Being in a party is faked by
// writing the shared manager's fields, so no server takes part. The go-home address is checked
// separately as a plain function of its four texts.
class PartyCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    Vekra::CHLEventsMgr::DestroyInstance();  // no event queued by an earlier suite
    AppCommunicationServices communication;
    // Answers true to each op but these two, so a command that asks about a join under way or an
    // open modal window is not held back.
    communication.handle = [](CLOp op, int, int*) { return op != CLOp::PartyJoining && op != CLOp::InterfaceModalOpen; };
    SetAppCommunicationServices(std::move(communication));
    view = std::make_unique<CAppForm>();
    // The tests dereference the result of FindMainViewHLHandler without a null check, so the
    // handlers have to be in place first.
    InstallPartyCommandHandlers();
  }
  void TearDown() override {
    view.reset();
    Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
    // The party manager is not destroyed here, so a faked membership or mode would carry over into
    // the next test unless it is written back.
    groups.m_inGroup = false;
    groups.m_ownMode = Vekra::kGroupModeNone;
    SetAppCommunicationServices({});
    vektest::TestAppControllerHost().Reset();
    Vekra::CHLEventsMgr::DestroyInstance();
    CUniverse::DestroyInstance();
    ResetShellState();
  }
  static int Queued(std::int32_t id) { return Vekra::GetHLEventQueuedCount(id); }
  std::unique_ptr<CAppForm> view;
};

TEST_F(PartyCommandTest, PageCommandsPostTheirLookupKey) {
  static std::vector<CString>* s_keys = nullptr;
  std::vector<CString> keys;
  s_keys = &keys;
  // Captures nothing and records through the static pointer. The same listener is passed to
  // AddListener and later to RemoveListener.
  auto listener = [](Vekra::CHLEvent* event) {
    CString key;
    (void)event->GetParamString(L"LookupUrl", &key);
    s_keys->push_back(key);
  };
  Vekra::CHLEventsMgr* hle = Vekra::CHLEventsMgr::GetInstance();
  hle->AddListener(listener, Vekra::WebviewOpenFromLookup);
  for (UINT id : {kCmdChangePassword, kCmdCreateRoom, kCmdEditMyRooms, kCmdMyScreenGrabs, kCmdGotoRandomCity})
    view->OnPartyCommand(id);
  // The commands only queue their events; this call delivers those with the lookup id to the
  // listener. The keys arrive in the order the commands were given.
  hle->ProcessDueEventsOfId(Vekra::HLE_FILTER_NORMAL, true, Vekra::WebviewOpenFromLookup);
  EXPECT_EQ(keys, (std::vector<CString>{L"ChangePasswordURL", L"CreateRoomURL", L"EditRoomsURL",
                                        L"ViewScreengrabsURL", L"GoRandomPlaceURL"}));
  // Taken off before the local vector goes away, since the static pointer would otherwise dangle.
  hle->RemoveListener(listener);

  // A bookmark only in a room.
  view->OnPartyCommand(kCmdBookmarkRoom);
  // The controller host has no room address yet, so the command queues nothing. Once an address is
  // supplied, the same command queues one event.
  EXPECT_EQ(Queued(Vekra::HLE_AddMyPlaces), 0);
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.currentRoomUrl = [](CString& url) {
    url = L"https://rooms.example/r.vkx";
    return true;
  };
  view->OnPartyCommand(kCmdBookmarkRoom);
  EXPECT_EQ(Queued(Vekra::HLE_AddMyPlaces), 1);
  view->OnPartyCommand(kCmdCustomizeAvatar);
  // One avatar command queues three events: stop following, hide the options window and open the
  // avatar selection.
  EXPECT_EQ(Queued(Vekra::HLE_Int_TryStopFollowing), 1);
  EXPECT_EQ(Queued(Vekra::HideMainOptionsWnd), 1);
  EXPECT_EQ(Queued(Vekra::HLE_Int_OpenAvatarSelectWnd), 1);
}

TEST_F(PartyCommandTest, ARandomPartyIsJoinedOnlyOutsideAParty) {
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  groups.m_inGroup = true;
  view->OnPartyCommand(kCmdJoinRandomParty);
  EXPECT_EQ(Queued(Vekra::HLE_Int_JoinGroupAvailable), 0);
  groups.m_inGroup = false;
  Vekra::RegisterGroupsParamTable();
  // The table is registered before the defaults are set, and both come before the random join is
  // handled.
  CUniverse::GetInstance()->GetGroupsParams().SetDefaults();
  Vekra::CHLEvent join(Vekra::HLE_Int_JoinRandom);
  join.SetParamInt(L"JoinHere", 1);
  (*FindMainViewHLHandler(Vekra::HLE_Int_JoinRandom))(&join);
  EXPECT_EQ(groups.GetJoinTargetName(), L"random");
  // Exactly one: the command refused while in the party added none, and the handler queues the
  // join itself after naming the target "random".
  EXPECT_EQ(Queued(Vekra::HLE_Int_JoinGroupAvailable), 1);
}

TEST_F(PartyCommandTest, AFollowerWhoIsNotFirstStopsFollowingByGoingItsOwnWay) {
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  DoTryStopFollowing();  // not in a party: nothing
  groups.m_inGroup = true;
  groups.m_ownMode = Vekra::Mode_Follower;
  // The mode is already follower, so starting again leaves it as it is; the next call is the one
  // that ends it.
  DoTryStartFollowing();
  EXPECT_TRUE(groups.IsFollowerMode());
  DoTryStopFollowing();
  EXPECT_FALSE(groups.IsFollowerMode());
}

// The "%s" marks are filled in order with name, email and password. The name goes in as it is,
// while each UTF-8 byte of the other two becomes a percent sign and two hex digits, letters
// included: "a@b" gives "%61%40%62", and the accented letter gives the two bytes "%c3%a9".
TEST(GoHomeAddress, TheServerTextIsFilledLiterallyWithTheEncodedAccount) {
  const struct {
    const wchar_t* gohome;
    const wchar_t* email;
    // Empty here switches the encoding off for the email as well: "e" stays "e" instead of
    // becoming "%65".
    const wchar_t* password;
    const wchar_t* address;
  } cases[] = {
      {L"https://h.example/%s/.vkx?email=%s;pass=%s", L"a@b", L"p\u00e9",
       L"https://h.example/Ann/.vkx?email=%61%40%62;pass=%70%c3%a9"},
      // A fourth "%s" and a "%n" stay text.
      {L"https://h/%s?e=%s&p=%s&x=%s%n", L"e", L"p", L"https://h/Ann?e=%65&p=%70&x=%s%n"},
      // Without both parts of the account nothing is encoded.
      {L"https://h/%s?e=%s&p=%s", L"e", L"", L"https://h/Ann?e=e&p="},
      {L"https://h/home", L"e", L"p", L"https://h/home"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BuildGoHomeAddress(c.gohome, L"Ann", c.email, c.password), c.address) << c.gohome;
}

TEST_F(PartyCommandTest, GoHomeOutsideAPartyDoesNothing) {
  static int s_opened = 0;
  // A static initializer runs only once per process, so a repeated run of the test needs this
  // reset.
  s_opened = 0;
  auto listener = [](Vekra::CHLEvent*) { ++s_opened; };
  Vekra::CHLEventsMgr::GetInstance()->AddListener(listener, Vekra::GoToWebBrowser);
  Vekra::CHLEvent home(Vekra::GoHome);
  (*FindMainViewHLHandler(Vekra::GoHome))(&home);
  EXPECT_EQ(s_opened, 0);
  Vekra::CHLEventsMgr::GetInstance()->RemoveListener(listener);
}

}  // namespace

namespace {

TEST_F(PartyCommandTest, LeavingAPartyAsksFirstAndOutsideOneOnlyClosesTheWindows) {
  // The service lambdas below hold references to these counters, which limits how long the
  // services may stay installed.
  int closedAll = 0, closedWindows = 0, newUsers = 0;
  AppPartyServices services;
  services.closePartyWindows = [&] { ++closedAll; };
  services.closePartyAndBuddiesWindows = [&] { ++closedWindows; };
  services.startNewUser = [&] { ++newUsers; };
  SetAppPartyServices(services);
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scope(answerer);
  DoShowLeaveGroupDialog();
  // Outside a party the windows close at once, with no question asked.
  EXPECT_EQ(closedWindows, 1);
  EXPECT_TRUE(answerer->Boxes().empty());

  Vekra::CGroups::GetInstance()->m_inGroup = true;
  answerer->QueueBoxAnswer(IDNO);
  DoShowLeaveGroupDialog();
  // The list keeps each box shown, so a size of 1 also confirms that the first call asked nothing.
  // It must hold before element 0 is read.
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.text, L"Do you really want to leave the party?");
  EXPECT_EQ(answerer->Boxes()[0].box.caption, L"Party");
  // No leaves the party windows alone; the Yes queued next raises this count to 1.
  EXPECT_EQ(closedAll, 0);
  answerer->QueueBoxAnswer(IDYES);
  DoShowLeaveGroupDialog();
  EXPECT_EQ(closedAll, 1);

  // "Login as different user..." answered No changes nothing.
  answerer->QueueBoxAnswer(IDNO);
  view->OnPartyCommand(kCmdLoginAsDifferentUser);
  // Two leave questions are already in the list, so the newest box is taken from the back.
  EXPECT_EQ(answerer->Boxes().back().box.text,
            L"This will clear your Vek login setting on this machine, are you sure?");
  EXPECT_EQ(newUsers, 0);
  answerer->QueueBoxAnswer(IDYES);
  view->OnPartyCommand(kCmdLoginAsDifferentUser);
  EXPECT_EQ(newUsers, 1);

  // A demo named by a command address plays once.
  bool named = true;
  services.takeNamedDemo = [&](int& id) {
    id = 4;
    // exchange returns the old value and stores false: the first call reports demo 4 as available,
    // the second reports none. Two start requests therefore queue one play event.
    return std::exchange(named, false);
  };
  SetAppPartyServices(services);
  DoProcessIntHLEvent_StartDemoIfAvailable();
  DoProcessIntHLEvent_StartDemoIfAvailable();
  EXPECT_EQ(Queued(Vekra::HLE_PlayDemoNum), 1);
  // The fixture's TearDown does not clear the party services, and these refer to locals of this
  // test, so they must go before it returns.
  SetAppPartyServices({});
}

}  // namespace
