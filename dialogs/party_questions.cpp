/*
 * Turns party events into questions for the user and the answers into calls on the group session.
 * RegisterPartyQuestionListener attaches OnPartyQuestionEvent to five event ids, and that function
 * picks the handler by event id and, for group notifications, by notification type. Most handlers
 * check the state of the party first, then run a dialog or message box between the modal On and
 * Off events, and finally act on CGroups. Creating a party can go round more than once: a request
 * that comes too early is posted again or kept until after the login.
 */
#include "dialogs/party_questions.h"

#include "app/app_form.h"
#include "app/loading_state.h"
#include "app/vek_menu.h"
#include "core/settings.h"

#include "dialogs/dialog_texts.h"
#include "dialogs/dialogs_mgr.h"
#include "dialogs/party_dialogs.h"
#include "dialogs/tooltips_mgr.h"
#include "events/hl_event.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "if3d/buddies_interface.h"
#include "if3d/interface_manager.h"
#include "net/login_mgr.h"
#include "platform/strings/lingvex.h"

namespace {

constexpr int kDefaultPartyName = 184;
constexpr int kPartyErrorCaption = 178;
constexpr int kCreateFailedText = 219;
constexpr int kPartyCaption = 177;
constexpr int kTakeLeadershipText = 179;
constexpr int kRequestRejectedWithReason = 182;
constexpr int kRequestRejected = 183;
// Delay before a creation request that came at a bad moment is tried again.
constexpr std::int64_t kRetryMs = 100;
// The group session's connect purpose while a creation is under way.
constexpr std::int32_t kConnectForCreate = 1;
// True while OnPartyQuestionEvent is attached; it keeps the register and remove calls paired.
bool g_listening = false;

// The trace line is the one in this helper, so it is the same for the On and the Off event and
// does not identify the caller.
void DispatchModal(std::int32_t id) {
  Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::make_unique<Vekra::CHLEvent>(id), L"PartyQuestion",
                                                          __LINE__);
}

// The dialog's one DoModal between the modal events.
INT_PTR RunBracketed(CDialog& dialog) {
  // The two events must stay paired around DoModal: a return added between them would leave
  // listeners believing that a dialog is still open.
  DispatchModal(Vekra::HLE_Int_InModalDialogOn);
  const INT_PTR result = dialog.DoModal();
  DispatchModal(Vekra::HLE_Int_InModalDialogOff);
  return result;
}

// Without an interface manager there can be no avatar window, so the answer is false and
// GetInstance is not called.
bool AvatarWindowOpen() {
  if (!C3DInterfaceManager::HasInstance()) return false;
  const C3DInterfaceManager* manager = C3DInterfaceManager::GetInstance();
  return manager->IsAvatarCreateWindowOpen() || manager->IsAvatarSelectWindowOpen();
}

void ShowCreateFailedBox() {
  (void)MessageBoxW(nullptr, DialogTextByIndex(kCreateFailedText).GetString(),
                    DialogTextByIndex(kPartyErrorCaption).GetString(), MB_OK);
}

// The result of the text lookup is ignored on purpose: the party is left whether or not a reason
// could be fetched.
void LeaveForAnotherParty() {
  CString reason;
  (void)CLingvex::GetString(LS_GroupLeftForAnother, reason);
  Vekra::CGroups::GetInstance()->DoDisconnect(reason);
}

}  // namespace

void DoClosePartyAndBuddiesWindows() {
  if (C3DInterfaceManager::HasInstance()) {
    C3DInterfaceManager* manager = C3DInterfaceManager::GetInstance();
    manager->DoHideGroups();
    manager->DoHideBuddies();
  }
  if (CBuddiesInterface::HasInstance()) CBuddiesInterface::GetInstance()->DoRefresh();
}

// Dialog 0 is the invitation dialog, the same number DoShowInvitationDlg positions.
void DoResetAfterLeavingParty() {
  CDialogsMgr::GetInstance()->DoHideDialog(0);
  if (C3DInterfaceManager::HasInstance()) C3DInterfaceManager::GetInstance()->DoClearPlayers();
  DoClosePartyAndBuddiesWindows();
  Vekra::CTooltipsMgr::GetInstance()->DoHideGroupTooltips();
}

void ShowCreateGroupError() {
  Vekra::CTooltipsMgr::GetInstance()->HideAll(false);
  // The creation counted as a load for the menus; they show the state the user is back in.
  UpdateMenusForLoading(!GetLoadingState().IsActive());
  ShowCreateFailedBox();
}

bool DoCreatePartyFromDialog(const CString& email, const CString& password) {
  CCreateGroupDlg dialog;
  dialog.m_strName = DialogTextByIndex(kDefaultPartyName);
  dialog.m_bListed = 1;
  // The current party is left only after this point, so cancelling the question keeps the user in
  // it.
  if (RunBracketed(dialog) == IDCANCEL) return false;
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  if (groups->IsInGroup()) {
    LeaveForAnotherParty();
    CDialogsMgr::GetInstance()->DoHideDialog(0);
  }
  // Set before DoCreateGroup, so the session already has the user's adult setting when the
  // creation starts.
  groups->SetAdultContentAllowed(CVekSettings::GetInstance()->IsAdult());
  // Success only means that the creation has started. A later failure arrives as a
  // CreateGroupError notification and ends in ShowCreateGroupError.
  if (groups->DoCreateGroup(email, password, dialog.m_strName, dialog.m_bListed != 0)) {
    Vekra::CTooltipsMgr::GetInstance()->ShowGroupCreatingTooltip();
  } else {
    ShowCreateFailedBox();
  }
  // True says that the question was not cancelled, even when the creation could not start and the
  // error box was shown.
  return true;
}

void DoCreateUserGroup() {
  CLoginMgr* login = CLoginMgr::GetInstance();
  // Checked first because a login in progress also fails the logged-in test below, and would
  // otherwise make the user leave the party.
  if (AvatarWindowOpen() || login->IsLoginInProgress()) {
    // Posts the event that led here, so the listener calls this function again after the delay,
    // and this repeats until the avatar window is closed and the login is over.
    Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(
        std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_CreateGroupRequest), L"DoCreateUserGroup", __LINE__, kRetryMs);
    return;
  }
  if (login->GetLoginState() != LS_LoggedIn) {
    // The old party is left before the login is requested. The pending event then brings the
    // request back here, and the pointer carries its own deleter for the case that it is dropped.
    if (Vekra::CGroups::GetInstance()->IsInGroup()) {
      LeaveForAnotherParty();
      DoResetAfterLeavingParty();
    }
    (void)login->ExecuteAfterLogin(PendingHLEvent(new Vekra::CHLEvent(Vekra::HLE_Int_CreateGroupRequest),
                                                  [](Vekra::CHLEvent* event) { delete event; }));
    return;
  }
  // A second request during a creation ends here, so the question is not asked twice for one
  // party.
  if (Vekra::CGroups::GetInstance()->GetConnectPurpose() == kConnectForCreate) return;
  (void)DoCreatePartyFromDialog(login->GetEmail(), login->GetPassword());
}

void AskTakeLeadership() {
  // MessageBoxW is not a CDialog, so RunBracketed cannot be used and the events are sent by hand.
  DispatchModal(Vekra::HLE_Int_InModalDialogOn);
  const int answer =
      MessageBoxW(nullptr, DialogTextByIndex(kTakeLeadershipText).GetString(),
                  DialogTextByIndex(kPartyCaption).GetString(), MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO);
  DispatchModal(Vekra::HLE_Int_InModalDialogOff);
  // Everything but IDYES declines, including the 0 returned when the box cannot be shown.
  if (answer == IDYES)
    Vekra::CGroups::GetInstance()->AcceptLeadership();
  else
    Vekra::CGroups::GetInstance()->DeclineLeadership();
}

void ShowLeaderRequestRejected(const CString& reason) {
  CString text = DialogTextByIndex(kRequestRejected);
  // With the reason "busy" the box shows text 182, a line break and then "busy" in double quotes;
  // without a reason text 183 stands alone.
  if (!reason.IsEmpty())
    text.Format(L"%s\n\"%s\"", DialogTextByIndex(kRequestRejectedWithReason).GetString(), reason.GetString());
  DispatchModal(Vekra::HLE_Int_InModalDialogOn);
  (void)MessageBoxW(nullptr, text.GetString(), DialogTextByIndex(kPartyCaption).GetString(), MB_TASKMODAL);
  DispatchModal(Vekra::HLE_Int_InModalDialogOff);
}

void DoLeaderAloneInGroup() {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  // By the time the event is handled the party may be gone; with no party and no connection
  // pending there is nothing to ask.
  if (!groups->IsInGroup() && !groups->IsConnectPending()) return;
  Vekra::CTooltipsMgr::GetInstance()->HideAll(false);
  if (C3DInterfaceManager::HasInstance()) C3DInterfaceManager::GetInstance()->UpdatePlayersList();
  CLeaderAloneInGroupDlg dialog;
  const INT_PTR result = RunBracketed(dialog);
  // A result other than the two buttons changes nothing in the party; only the menus are brought
  // up to date below.
  if (result == CLeaderAloneInGroupDlg::IDC_LEAVE) {
    groups->DoLeaveGroup();
    CDialogsMgr::GetInstance()->DoHideDialog(0);
    if (C3DInterfaceManager::HasInstance()) C3DInterfaceManager::GetInstance()->DoClearPlayers();
    Vekra::CTooltipsMgr::GetInstance()->DoHideGroupTooltips();
  } else if (result == CLeaderAloneInGroupDlg::IDC_JOIN_RANDOM) {
    auto join = std::make_unique<Vekra::CHLJoinRandom>();
    join->SetJoinWithoutAsking(false);
    join->SetJoinHere(false);
    Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(join), L"DoLeaderAloneInGroup", __LINE__, 0);
  }
  UpdateMenusForLoading(!GetLoadingState().IsActive());
}

// `message` is written only on true; after a cancel it still holds what the caller had in it.
bool RunRequestToBeLeaderDialog(CString& message) {
  CRequestToBeLeaderDlg dialog;
  if (RunBracketed(dialog) == IDCANCEL) return false;
  message = dialog.m_strMessage;
  return true;
}

bool RunLeaderRequestDialog(const CString& nickName, const CString& message, CString& response, bool& ignore) {
  CLeaderRequestDlg dialog;
  dialog.m_strUserName = nickName;
  // Without a message m_strMessage stays empty rather than becoming a pair of quotes, since the
  // dialog chooses its introduction by whether it is empty.
  if (!message.IsEmpty()) dialog.m_strMessage.Format(L"\"%s\"", message.GetString());
  const bool accepted = RunBracketed(dialog) == IDOK;
  // Copied for a rejection too, because the response goes out with either answer. After the window
  // was closed it is empty.
  response = dialog.m_strResponse;
  ignore = dialog.m_bIgnore != 0;
  return accepted;
}

void DoShowRequestToBeLeaderDlg() {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  if (!groups->IsOnlineInGroup()) return;
  // The leader has nobody to ask, so the same command makes the leader detach instead.
  if (groups->AmILeader()) {
    groups->DoDetach();
    return;
  }
  CString message;
  if (RunRequestToBeLeaderDialog(message)) groups->DoSendLeaderRequest(message);
}

void DoProcessLeaderRequest(const CString& message, std::int32_t memberId) {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  // Having offered the leadership to someone, the leader is not asked about another taker: the
  // request may have been queued before the offer went out.
  if (groups->IsHandOverOffered()) {
    // An empty response and a false ignore flag: this automatic rejection does not shut out the
    // member's later requests.
    groups->DoRejectLeaderRequest(CString(), memberId, false);
    return;
  }
  const CString nickName = groups->GetMemberNickName(memberId);
  if (nickName.IsEmpty()) return;  // no answer is sent
  CString response;
  bool ignore = false;
  // The question takes the focus from the 3D view while it is open.
  CAppForm* view = CAppForm::Instance();
  // The view may be missing, so both calls test it. The focus goes back only after the answer has
  // been passed on.
  if (view) view->SetApplicationFocus(false);
  if (RunLeaderRequestDialog(nickName, message, response, ignore))
    groups->DoOfferLeadership(response, memberId);
  else
    groups->DoRejectLeaderRequest(response, memberId, ignore);
  if (view) view->SetApplicationFocus(true);
}

void DoShowInvitationDlg() {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  const CString link = groups->GetInvitationLink();
  if (link.IsEmpty()) return;
  CString name = groups->GetGroupName();
  if (name.IsEmpty()) name = DialogTextByIndex(kDefaultPartyName);
  CDialogsMgr* dialogs = CDialogsMgr::GetInstance();
  // The link and the name are handed over before the dialog is positioned, so it does not come up
  // with those of an earlier party.
  dialogs->SetInvitationLink(link, name);
  (void)dialogs->DoPositionDialog(0, nullptr);
}

// The single listener for the five registered ids. Handlers run their modal dialogs from inside
// this call, so it may not return until the user has answered.
void OnPartyQuestionEvent(Vekra::CHLEvent* event) {
  if (event == nullptr) return;
  switch (event->GetId()) {
    case Vekra::HLE_Int_CreateGroupRequest: DoCreateUserGroup(); break;
    case Vekra::HLE_Int_LeaderAloneInGroupDlg: DoLeaderAloneInGroup(); break;
    case Vekra::HLE_Int_ShowRequestToBeLeaderDlg: DoShowRequestToBeLeaderDlg(); break;
    case Vekra::HLE_Int_ShowInvitationDlg: DoShowInvitationDlg(); break;
    case Vekra::HLE_Int_UserGroupNotification:
    {
      // The results of the parameter lookups are ignored: an event without them goes on with the
      // starting values, an empty message and member id 0.
      CString message;
      (void)event->GetParamString(L"TxtMsg", &message);
      switch (Vekra::CGroups::GetNotifyType(event)) {
        case Vekra::NotifyType_LeaderRequest: {
          std::int32_t memberId = 0;
          (void)event->GetParamInt(L"SatId", &memberId);
          DoProcessLeaderRequest(message, memberId);
          break;
        }
        case Vekra::NotifyType_TakeLeadership: AskTakeLeadership(); break;
        case Vekra::NotifyType_LeaderRequestRejected: ShowLeaderRequestRejected(message); break;
        case Vekra::NotifyType_CreateGroupError: ShowCreateGroupError(); break;
        default: break;
      }
      break;
    }
    default: break;
  }
}

void RegisterPartyQuestionListener() {
  if (g_listening) return;
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  for (std::int32_t id : {Vekra::HLE_Int_CreateGroupRequest, Vekra::HLE_Int_LeaderAloneInGroupDlg,
                          Vekra::HLE_Int_ShowRequestToBeLeaderDlg, Vekra::HLE_Int_ShowInvitationDlg,
                          Vekra::HLE_Int_UserGroupNotification})
    events->AddListener(&OnPartyQuestionEvent, id);
  g_listening = true;
}

void RemovePartyQuestionListener() {
  if (!g_listening) return;
  // The manager may already be gone at shutdown. The flag is cleared in that case as well, so a
  // later registration works again.
  if (Vekra::CHLEventsMgr::HasInstance()) Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&OnPartyQuestionEvent);
  g_listening = false;
}
