// The party questions as the group session asks them: the dialogs run between the modal events,
// the message quoted, the answers handed back; outside a party, for an unknown member or without
// an invitation link nothing is asked.
#include "dialogs/party_questions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <boost/make_shared.hpp>

#include "app/loading_state.h"
#include "app/vek_menu.h"
#include "dialogs/dialogs_mgr.h"
#include "dialogs/party_dialogs.h"
#include "dialogs/tooltips_mgr.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"
#include "tests/app/scoped_main_menu.h"
#include "tests/dialogs/dialog_driver.h"

namespace {

using vektest::ItemText;

// Ids of the modal events in the order they were heard. It is a global because the listener is a
// plain function with no place for a pointer to the fixture.
std::vector<std::int32_t> g_modal;
void RecordModal(Vekra::CHLEvent* event) { g_modal.push_back(event->GetId()); }

// Records the modal events around each question and answers the dialogs from a queue. The tests
// share process-wide singletons, so what they create has to be destroyed again for the next test
// to start from nothing.
class PartyQuestionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The list outlives each fixture, so it is emptied before the listeners go in.
    g_modal.clear();
    Vekra::CHLEventsMgr::GetInstance()->AddListener(&RecordModal, Vekra::HLE_Int_InModalDialogOn);
    Vekra::CHLEventsMgr::GetInstance()->AddListener(&RecordModal, Vekra::HLE_Int_InModalDialogOff);
  }
  void TearDown() override {
    // The question listener is removed while the events manager still exists; RecordModal is not
    // removed by itself and goes with the manager below.
    RemovePartyQuestionListener();
    C3DInterfaceManager::DestroyInstance();
    IF3D::CManager::DestroyInstance();
    // These counts are kept outside the manager, and one test leaves a create request queued on
    // purpose.
    ResetHLEventQueuedCounts();
    Vekra::CGroups::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
  }

  std::shared_ptr<vektest::DialogDriver> driver = std::make_shared<vektest::DialogDriver>();
  plat::ScopedAnswerer scoped{driver};
};

TEST_F(PartyQuestionsTest, TheLeaderRequestIsAskedBetweenTheModalEventsWithTheMessageQuoted) {
  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    // While the dialog is open only the On event has been heard; Off follows after it closes, as
    // the comparison after the call shows.
    EXPECT_TRUE((g_modal == std::vector<std::int32_t>{Vekra::HLE_Int_InModalDialogOn}));
    EXPECT_EQ(ItemText(dialog, CLeaderRequestDlg::IDC_WHO), L"User bob requested to become leader:");
    EXPECT_EQ(ItemText(dialog, CLeaderRequestDlg::IDC_MESSAGE), L"\"let me\"");
    return plat::DialogAnswer{CLeaderRequestDlg::IDC_REJECT_AND_IGNORE, {{{L"1284", L"no"}}, {}}};
  });
  CString response;
  bool ignore = false;
  // False means rejected. The text and the ignore flag come back through the reference arguments,
  // and both are filled on a rejection too.
  EXPECT_FALSE(RunLeaderRequestDialog(L"bob", L"let me", response, ignore));
  EXPECT_TRUE(ignore);
  EXPECT_EQ(response, CString(L"no"));
  EXPECT_EQ(g_modal, (std::vector<std::int32_t>{Vekra::HLE_Int_InModalDialogOn, Vekra::HLE_Int_InModalDialogOff}));

  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    EXPECT_EQ(ItemText(dialog, CLeaderRequestDlg::IDC_WHO), L"User bob requested to become leader");
    EXPECT_EQ(ItemText(dialog, CLeaderRequestDlg::IDC_MESSAGE), L"") << "no quotes around nothing";
    return plat::DialogAnswer{IDOK, {{{L"1284", L"go ahead"}}, {}}};
  });
  // response and ignore still hold "no" and true from the first run, so this call has to overwrite
  // both, not just leave them alone.
  EXPECT_TRUE(RunLeaderRequestDialog(L"bob", L"", response, ignore));
  EXPECT_FALSE(ignore);
  EXPECT_EQ(response, CString(L"go ahead"));
}

TEST_F(PartyQuestionsTest, LeavingClearsThePlayersAndClosesThePartyWindows) {
  C3DInterfaceManager* manager = C3DInterfaceManager::GetInstance();
  auto player = boost::make_shared<CGroupPlayer>();
  // GetPlayer finds the player by this id below.
  player->userId = 5;
  (void)manager->GetPlayers().AddShared(player);
  manager->DoShowGroups();
  manager->DoShowBuddies();
  DoClosePartyAndBuddiesWindows();
  EXPECT_FALSE(manager->IsWindowShown(C3DInterfaceManager::WGroups));
  EXPECT_FALSE(manager->IsWindowShown(C3DInterfaceManager::WBuddies));
  EXPECT_TRUE(manager->GetPlayer(5)) << "closing the windows keeps the players";

  // The first half closed this window, so it is opened again; otherwise finding it closed would
  // prove nothing.
  manager->DoShowGroups();
  DoResetAfterLeavingParty();
  EXPECT_FALSE(manager->IsWindowShown(C3DInterfaceManager::WGroups));
  EXPECT_FALSE(manager->GetPlayer(5)) << "leaving forgets them";
  EXPECT_EQ(manager->GetPlayers().GetCount(), 0u);
  // These two are not covered by TearDown, so the test that brings them up ends them itself.
  CDialogsMgr::DestroyInstance();
  Vekra::CTooltipsMgr::DestroyInstance();
}

TEST_F(PartyQuestionsTest, ARequestToLeadIsSentOnlyWhenNotCancelled) {
  // Text is entered and then cancelled: the caller's string has to keep its old value, not take
  // the typed one.
  driver->Press(IDCANCEL, {{{L"1285", L"typed"}}, {}});
  CString message = L"old";
  EXPECT_FALSE(RunRequestToBeLeaderDialog(message));
  EXPECT_EQ(message, CString(L"old"));
  driver->Press(IDOK, {{{L"1285", L"let me lead"}}, {}});
  EXPECT_TRUE(RunRequestToBeLeaderDialog(message));
  EXPECT_EQ(message, CString(L"let me lead"));
  // Two runs with an On and an Off each make 4, so the cancelled run closes its pair as well.
  EXPECT_EQ(g_modal.size(), 4u);
}

TEST_F(PartyQuestionsTest, OutsideAPartyNothingIsAsked) {
  RegisterPartyQuestionListener();
  RegisterPartyQuestionListener();  // once only
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  Vekra::CHLEvent toLead(Vekra::HLE_Int_ShowRequestToBeLeaderDlg);
  events->DispatchEvent(&toLead);
  Vekra::CHLEvent invite(Vekra::HLE_Int_ShowInvitationDlg);
  events->DispatchEvent(&invite);
  // A request from a member the session does not know gets no question (and no answer).
  auto request = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_UserGroupNotification);
  request->SetParamInt(L"NotifyType", Vekra::NotifyType_LeaderRequest);
  // No member with id 7 was ever added.
  request->SetParamInt(L"SatId", 7);
  request->SetParamString(L"TxtMsg", L"me");
  events->DispatchEvent(request.get());
  // No step was queued either; a dialog opened by any of the three events would show up in this
  // list.
  EXPECT_TRUE(driver->requests.empty());
  EXPECT_TRUE(g_modal.empty());
}

TEST_F(PartyQuestionsTest, ACreateRequestWaitsWhileAnAvatarWindowIsOpen) {
  // The open window is what holds the request back, so the test makes sure it is really there.
  C3DInterfaceManager::GetInstance()->DoOpenAvatarCreateWindow();
  ASSERT_TRUE(C3DInterfaceManager::GetInstance()->IsAvatarCreateWindowOpen());
  RegisterPartyQuestionListener();
  Vekra::CHLEvent create(Vekra::HLE_Int_CreateGroupRequest);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&create);
  // The request is put back in the queue instead of being dropped, and it is queued once.
  EXPECT_EQ(Vekra::GetHLEventQueuedCount(Vekra::HLE_Int_CreateGroupRequest), 1) << "asked again later";
  EXPECT_TRUE(driver->requests.empty());
}

TEST_F(PartyQuestionsTest, ARejectedRequestShowsTheLeadersReasonQuoted) {
  RegisterPartyQuestionListener();
  // The empty reason takes the other branch: the colon, the line break and the quotes all go.
  for (const wchar_t* reason : {L"busy", L""}) {
    Vekra::CHLEvent rejected(Vekra::HLE_Int_UserGroupNotification);
    rejected.SetParamInt(L"NotifyType", Vekra::NotifyType_LeaderRequestRejected);
    rejected.SetParamString(L"TxtMsg", reason);
    Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&rejected);
  }
  const auto boxes = driver->Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].box.caption, CString(L"Party"));
  EXPECT_EQ(boxes[0].box.text, CString(L"Your request to become leader was rejected:\n\"busy\""));
  EXPECT_EQ(boxes[1].box.text, CString(L"Your request to become leader was rejected"));
  // Two boxes with an On and an Off each.
  EXPECT_EQ(g_modal.size(), 4u) << "each box between the modal events";

  Vekra::CHLEvent failed(Vekra::HLE_Int_UserGroupNotification);
  failed.SetParamInt(L"NotifyType", Vekra::NotifyType_CreateGroupError);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&failed);
  // The driver keeps every box it has seen, so the new one is the third, at index 2.
  ASSERT_EQ(driver->Boxes().size(), 3u);
  EXPECT_EQ(driver->Boxes()[2].box.caption, CString(L"Party error"));
  EXPECT_EQ(driver->Boxes()[2].box.text, CString(L"Party creation failed because of a network connection problem"));
}

// The creation greyed the File menu's Open as a load does; its failure gives the menus back.
TEST_F(PartyQuestionsTest, AFailedCreationGivesTheMenusBack) {
  vektest::ScopedMainMenu menu;
  ASSERT_TRUE(menu.Loaded());
  UpdateFileAndOptionsMenus(false);
  ASSERT_FALSE(menu.Enabled(164));
  // No load is running, so the greyed entry comes from the call above alone, and nothing but the
  // failure handling can bring it back.
  ASSERT_FALSE(GetLoadingState().IsActive());
  RegisterPartyQuestionListener();
  Vekra::CHLEvent failed(Vekra::HLE_Int_UserGroupNotification);
  failed.SetParamInt(L"NotifyType", Vekra::NotifyType_CreateGroupError);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&failed);
  // The box has been answered by the time DispatchEvent returns, so the menu can be checked
  // straight away.
  ASSERT_EQ(driver->Boxes().size(), 1u);
  EXPECT_TRUE(menu.Enabled(164));
  Vekra::CTooltipsMgr::DestroyInstance();
}

}  // namespace
