/*
 * Reacts to the party's events: joining and rejoining, notifications about members and leaders,
 * the party menu and the location sent to the party. A join that cannot go ahead yet is posted
 * again with a short delay or handed to the login, and then passes all its checks anew.
 * DoProcessIntHLEvent_UserGroupNotification sorts the notifications by type and passes the longer
 * cases to helpers. Party state is kept in CGroups, windows and tooltips are reached through a
 * shared struct of callbacks, and menus are refreshed after the party state has changed. Several
 * paths end with the airport check, so that a user without a place is not left there.
 */
#include "app/party_handlers.h"

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/party_chat.h"
#include "app/party_commands.h"
#include "app/vek_menu.h"
#include "app/view_switching.h"
#include "city/screen.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "groups/group_member.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "net/login_mgr.h"
#include "platform/strings/lingvex.h"
#include "platform/text/format.h"
#include "platform/gdi/gdiplus.h"
#include "platform/ui/afxwin.h"

namespace {

// Shared by the handlers here and readable elsewhere through PartyHandlerServices; its callbacks
// are empty until the program registers them.
AppPartyHandlerServices g_handlerServices;

// These numbers are indexes for ProgramText. Some of the texts are formats, so their placeholders
// must match the arguments given where they are used.
constexpr int kPartyErrorCaption = 178;
constexpr int kDisconnectedWithReason = 180;
constexpr int kDisconnected = 181;
constexpr int kDefaultPartyName = 184;
constexpr int kHangOutCaption = 203;
constexpr int kJoinFailedText = 208;
constexpr int kJoiningText = 209;
constexpr int kRejoiningText = 210;
constexpr int kPartyInvalidText = 211;
constexpr int kRoomIncompatibleText = 212;
constexpr int kLeaveForOtherPartyText = 213;
constexpr int kNewLeaderText = 226;
constexpr int kLeaderAgreedText = 227;
constexpr int kChosenLeaderText = 228;
constexpr int kShowChatText = 236;
constexpr int kHideChatText = 237;
constexpr int kStopFollowingText = 238;
constexpr int kStartFollowingText = 239;
constexpr int kStopLeadingText = 240;
constexpr int kCreatePartyText = 241;
constexpr int kSendInviteText = 242;
constexpr int kLeaderAgreedSaidText = 257;
constexpr int kBecomeLeaderText = 270;

// The handlers never wait in place: they post the event again after this many milliseconds and
// return, which keeps the event queue running.
constexpr std::int64_t kStartUpRetryMs = 200;
constexpr std::int64_t kWaitRetryMs = 100;
constexpr std::int64_t kAvatarCheckRetryMs = 200;
constexpr std::int64_t kMenuEventDelayMs = 10;
// The initial mode of a join or rejoin: catching up with the leader.
constexpr std::int32_t kJoinAsCatchup = 3;
constexpr int kOwnAvatarTextFromMember = 1;
// This and the next number select which tooltip the hideTooltip callback removes.
constexpr int kKindMemberTooltips = 12;
constexpr int kKindLeaderEntering = 3;
constexpr std::int32_t kConnectForCreate = 1;

// Nothing sets it (no path asks for the random party this way), so HLE 54 has no effect.
bool g_joinRandomPending = false;

Vekra::CGroups& Groups() { return *Vekra::CGroups::GetInstance(); }

bool LoadActive() { return GetLoadingState().IsActive(); }
// UpdateMenusForLoading expects true when no load is running, hence the negation.
void UpdateMenusForLoadState() { UpdateMenusForLoading(!LoadActive()); }

// With no login callback registered the user counts as logged out, and a join is then passed to
// RunAfterLogin.
bool LoggedIn() {
  const AppViewServices& view = ViewServices();
  return view.loggedIn && view.loggedIn();
}

// Takes over the event, so a handler that wants to try again must pass a copy of the one it was
// given.
void Post(std::unique_ptr<Vekra::CHLEvent> event, std::int64_t delayMs) {
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), L"CAppForm::PartyHandler", __LINE__, delayMs);
}
void Post(std::int32_t id, std::int64_t delayMs) { Post(std::make_unique<Vekra::CHLEvent>(id), delayMs); }

// Without the callback the request is dropped.
void RunAfterLogin(const Vekra::CHLEvent& event) {
  if (ViewServices().executeAfterLogin) ViewServices().executeAfterLogin(event);
}

// A bracketed box announces itself with the modal-dialog events, which must stay paired around the
// blocking call. The return value is that of MessageBoxW, so a failed box gives 0 and does not
// count as OK.
int Box(const CString& text, int caption, UINT type, bool bracketed) {
  if (bracketed) DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
  const int answer = ::MessageBoxW(nullptr, text.GetString(), ProgramText(caption).GetString(), type);
  if (bracketed) DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
  return answer;
}

// Fills a program text that has two placeholders, in the order a, then b.
CString Formatted(int index, const CString& a, const CString& b) {
  return CString(plat::Format(ProgramText(index).GetString(), a.GetString(), b.GetString()).c_str());
}

bool AvatarWindowOpen() { return CallHook(g_handlerServices.avatarWindowOpen); }

// To be called after the party has been left, since the menus read the party state.
void ResetAfterLeaving() {
  const AppPartyServices& party = PartyServices();
  if (party.closePartyWindows) party.closePartyWindows();
  UpdateMenusForLoadState();
}

// Leaves the current party for another one, with the reason the party manager sends.
void LeaveForAnotherParty() {
  CString reason;
  (void)CLingvex::GetString(LS_GroupLeftForAnother, reason);
  // The party is left whether or not the reason text was found.
  Groups().DoDisconnect(reason);
}

void CloseWindowsAndRefreshBuddies() {
  const AppPartyServices& party = PartyServices();
  if (party.closePartyAndBuddiesWindows) party.closePartyAndBuddiesWindows();
}


// The join target is the party the user is in or is joining already.
bool TargetIsCurrent(const CString& address, std::uint16_t port, const CString& name, std::int32_t id) {
  // Address, port, name and id must all agree: another party on the same server is a different
  // target.
  Vekra::CGroups& groups = Groups();
  return groups.IsCurrentGroupServer(address, port) && name == groups.GetGroupName() && id == groups.GetGroupId();
}

// The work depends on whose record changed. The user's own change refreshes toolbar, menus and
// chat buttons, the user's or the leader's may show or hide the leader-entering tooltip, and any
// member's change refreshes that player and tooltip.
void DoMemberChange(std::int32_t member) {
  Vekra::CGroups& groups = Groups();
  const std::int32_t self = groups.GetUserId();
  const std::int32_t leader = groups.GetLeaderId();
  if (member == self) {
    Post(Vekra::HLE_Int_Request_ToolbarRefresh, 0);
    UpdateMenusForLoadState();
    // Once the user's own load has begun, the hint that the leader is entering a city no longer
    // applies.
    if (UserFollowsLeader() && LoadActive() && g_handlerServices.hideTooltip) g_handlerServices.hideTooltip(kKindLeaderEntering);
    CallHook(g_handlerServices.updateChatFollowButtons);
  }
  if (member == self || member == leader) {
    Vekra::CGroupUserData own;
    Vekra::CGroupUserData lead;
    // Shown when a following user has finished loading and the leader is still loading the same
    // city. With both in city 7, the leader loading and the user not, it appears; if the leader's
    // city is 8 it does not.
    if (groups.GetMember(self, own) && groups.GetMember(leader, lead) && UserFollowsLeader() && !own.m_currentStatus.loading &&
        own.m_currentStatus.cityId == lead.m_currentStatus.cityId && lead.m_currentStatus.loading)
      CallHook(g_handlerServices.showLeaderEnteringCityTooltip);
    // The leader has arrived, so the hint goes away whether or not the user is following.
    if (member == leader && groups.GetMember(leader, lead) && !lead.m_currentStatus.loading && g_handlerServices.hideTooltip)
      g_handlerServices.hideTooltip(kKindLeaderEntering);
  }
  if (g_handlerServices.refreshPlayer) g_handlerServices.refreshPlayer(member);
  if (g_handlerServices.updateMemberTooltip) g_handlerServices.updateMemberTooltip(member);
}

// Windows, menus and tooltips are cleared first, because the box at the end blocks until the user
// answers it.
void DoDisconnected(const CString& reason, bool wasRequested) {
  CloseWindowsAndRefreshBuddies();
  UpdateMenusForLoadState();
  CallHook(g_handlerServices.hideGroupTooltips);
  CallHook(g_handlerServices.hidePartyDialog);
  if (ShowsNoPlace()) RefreshOutOfCityScreen();
  // Two wordings of one message: the box puts the quoted reason on a second line, the tooltip
  // keeps it on the same line after a colon. Without a reason both are the plain disconnected
  // text.
  CString boxText = ProgramText(kDisconnected);
  CString rejoinText = boxText;
  if (!reason.IsEmpty()) {
    boxText.Format(L"%s\n\"%s\"", ProgramText(kDisconnectedWithReason).GetString(), reason.GetString());
    rejoinText.Format(L"%s: \"%s\"", ProgramText(kDisconnectedWithReason).GetString(), reason.GetString());
  }
  // With WasRequested set there is no box: a rejoin starts and the reason appears in its tooltip.
  if (wasRequested)
    DoTryToRejoinGroup(&rejoinText);
  else
    (void)Box(boxText, kPartyCaptionText, MB_TASKMODAL, true);
}

// The text has three parts when the change was requested and the old leader sent a message,
// otherwise two. The second part is then the message itself or, if that is empty, a standard
// sentence chosen by wasRequested.
void DoNewLeader(const CString& message, bool wasRequested) {
  CallHook(g_handlerServices.hideOpenTooltips);
  if (ShowsNoPlace()) RefreshOutOfCityScreen();
  CString text;
  if (wasRequested && !message.IsEmpty()) {
    text.Format(L"%s\\n%s\\n\"%s\"", ProgramText(kNewLeaderText).GetString(),
                ProgramText(kLeaderAgreedSaidText).GetString(), message.GetString());
  } else {
    const CString line =
        !message.IsEmpty() ? message : ProgramText(wasRequested ? kLeaderAgreedText : kChosenLeaderText);
    text.Format(L"%s\\n%s", ProgramText(kNewLeaderText).GetString(), line.GetString());
  }
  if (g_handlerServices.showNewLeaderTooltip) g_handlerServices.showNewLeaderTooltip(text);
}

void DoJoinGroupError(const Vekra::CHLEvent* event) {
  CallHook(g_handlerServices.hideAllTooltips);
  UpdateMenusForLoadState();
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  // An avatar selection still waiting in the queue is cancelled and opened directly, ahead of the
  // blocking box below. Cancelling it keeps the selection from being opened a second time.
  if (Vekra::GetHLEventQueuedCount(Vekra::HLE_Int_OpenAvatarSelectWnd) > 0) {
    (void)events->CancelEvents(Vekra::HLE_Int_OpenAvatarSelectWnd);
    if (CAppForm* view = CAppForm::Instance()) (void)view->OpenAvatarSelection();
  }
  // An invalid party takes precedence over an incompatible room when both flags are set; with
  // neither, the general failure text is used.
  const int text = EventBool(event, L"IsGroupInvalid") ? kPartyInvalidText
                   : EventBool(event, L"IsLocalFile")  ? kRoomIncompatibleText
                                                       : kJoinFailedText;
  (void)Box(ProgramText(text), kPartyErrorCaption, MB_OK, false);
  (void)CAppForm::DoProcessIntHLEvent_GoToAirportIfInBadState();
}

}  // namespace

void SetAppPartyHandlerServices(AppPartyHandlerServices services) { g_handlerServices = std::move(services); }
const AppPartyHandlerServices& PartyHandlerServices() { return g_handlerServices; }

// Works through the obstacles in order: start-up, open windows, login, a target that is already
// current, and the party the user would have to leave. The event must not be null; the registered
// handler checks that. The target comes from CGroups, the event adds only the JoinHere flag.
void DoProcessIntHLEvent_JoinGroupAvailable(Vekra::CHLEvent* event) {
  if (!CallHook(g_handlerServices.startUpComplete)) {
    // A copy is posted because the caller keeps the original; it preserves the JoinHere flag for
    // the next try.
    Post(std::make_unique<Vekra::CHLEvent>(*event), kStartUpRetryMs);
    return;
  }
  // A join now would run into the avatar choice or a login that is still under way, so it is tried
  // again 100 ms later.
  if (AvatarWindowOpen() || CallHook(g_handlerServices.loginInProgress)) {
    Post(std::make_unique<Vekra::CHLEvent>(*event), kWaitRetryMs);
    return;
  }
  Vekra::CGroups& groups = Groups();
  if (!LoggedIn()) {
    // The current party is left before the login, as the join that follows would replace it
    // anyway.
    if (groups.IsInGroup()) {
      LeaveForAnotherParty();
      ResetAfterLeaving();
    }
    RunAfterLogin(*event);
    return;
  }
  const bool joinHere = EventBool(event, L"JoinHere");
  CString address;
  std::uint16_t port = 0;
  CString name;
  std::int32_t id = 0;
  (void)groups.GetJoinTarget(address, port, name, id);
  // A second request for the party already being joined is ignored instead of starting the
  // connection over. The next line does the same for the party the user is in.
  if (groups.GetConnectPurpose() != 0 && TargetIsCurrent(address, port, name, id)) return;
  if (groups.IsInGroup() && TargetIsCurrent(address, port, name, id)) return;
  CLoginMgr* login = CLoginMgr::GetInstance();
  const CString email = login->GetEmail();
  const CString password = login->GetPassword();
  if (groups.IsInGroup()) {
    // The question names the new party first and the current one second.
    const CString question = Formatted(kLeaveForOtherPartyText, name, groups.GetGroupName());
    // Anything but OK keeps the current party. The airport check still runs, since the user may
    // have no place on the screen.
    if (Box(question, kHangOutCaption, MB_OKCANCEL, true) != IDOK) {
      (void)CAppForm::DoProcessIntHLEvent_GoToAirportIfInBadState();
      return;
    }
    LeaveForAnotherParty();
    CallHook(g_handlerServices.hidePartyDialog);
  }
  // Set before the join so that the request already goes out with the user's current setting.
  groups.SetAdultContentAllowed(CVekSettings::GetInstance()->IsAdult());
  // True means the join has started, not that it has succeeded; a later failure arrives as a
  // JoinGroupError notification.
  if (groups.DoJoinTarget(email, password, kJoinAsCatchup, joinHere)) {
    if (g_handlerServices.showJoiningTooltip) g_handlerServices.showJoiningTooltip(ProgramText(kJoiningText));
    return;
  }
  (void)Box(ProgramText(kJoinFailedText), kPartyErrorCaption, MB_OK, false);
  Post(Vekra::HLE_Int_HideGroupsWnd, 0);
  // Dispatched at once, while the groups window's event above is queued, so the buddies list is
  // refreshed after its window was told to hide.
  Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_HideBuddiesWnd),
                                                          L"CAppForm::DoProcessIntHLEvent_JoinGroupAvailable", __LINE__);
  CallHook(g_handlerServices.refreshBuddiesList);
  (void)CAppForm::DoProcessIntHLEvent_GoToAirportIfInBadState();
}

// The text is an optional reason for the tooltip. A retry through the queue or after a login
// carries no text, so the tooltip then shows the plain joining text.
void DoTryToRejoinGroup(const CString* text) {
  if (CallHook(g_handlerServices.loginInProgress)) {
    Post(Vekra::HLE_Int_TryToRejoinGroup, kWaitRetryMs);
    return;
  }
  Vekra::CGroups& groups = Groups();
  if (!LoggedIn()) {
    if (groups.IsInGroup()) {
      // The party is given up before the login, and the rejoin event runs afterwards.
      groups.DoLeaveGroup();
      ResetAfterLeaving();
    }
    RunAfterLogin(Vekra::CHLEvent(Vekra::HLE_Int_TryToRejoinGroup));
    return;
  }
  bool started = false;
  // The attempts follow one another without a pause and stop at the first that starts.
  for (int attempt = 0; attempt < kRejoinAttempts && !started; ++attempt) {
    // Each attempt reads the account again: a login may have changed it meanwhile.
    CLoginMgr* login = CLoginMgr::GetInstance();
    started = groups.DoRejoinCurrentGroup(login->GetEmail(), login->GetPassword(), kJoinAsCatchup);
  }
  // No attempt could be started, so the user gets the failure box and no tooltip.
  if (!started) {
    (void)Box(ProgramText(kJoinFailedText), kPartyErrorCaption, MB_OK, false);
    return;
  }
  CString tooltip = ProgramText(kJoiningText);
  if (text && !text->IsEmpty()) tooltip.Format(L"%s\\n%s", ProgramText(kRejoiningText).GetString(), text->GetString());
  if (g_handlerServices.showJoiningTooltip) g_handlerServices.showJoiningTooltip(tooltip);
}

// Keeps posting itself every 200 ms while a connection is being made or the member is not yet
// online. It ends when the user is in no party, has an avatar text, or has the avatar window open.
void DoProcessIntHLEvent_AvatarCheck() {
  Vekra::CGroups& groups = Groups();
  if (groups.GetConnectPurpose() != 0) {
    Post(Vekra::HLE_Int_AvatarCheck, kAvatarCheckRetryMs);
    return;
  }
  if (!groups.IsInGroup()) return;
  if (!groups.IsOnlineInGroup()) {
    Post(Vekra::HLE_Int_AvatarCheck, kAvatarCheckRetryMs);
    return;
  }
  if (!groups.IsOwnAvatarTextMissing() || AvatarWindowOpen()) return;
  // Posts the same three events, with the same delays, as the menu command for customizing the
  // avatar.
  Post(Vekra::HLE_Int_TryStopFollowing, kMenuEventDelayMs);
  Post(Vekra::HideMainOptionsWnd, 0);
  Post(Vekra::HLE_Int_OpenAvatarSelectWnd, 0);
}

void DoProcessIntHLEvent_ShowJoinRandom() {
  if (!g_joinRandomPending || AvatarWindowOpen()) return;
  g_joinRandomPending = false;
  JoinRandomGroup(false, false);
}

// The id is checked as well as the pointer, because the fields read below belong to this one kind
// of event.
void DoProcessIntHLEvent_UserGroupNotification(Vekra::CHLEvent* event) {
  if (event == nullptr || event->GetId() != Vekra::HLE_Int_UserGroupNotification) return;
  Vekra::CGroups& groups = Groups();
  const std::int32_t member = HLEventInt(event, L"SatId");
  switch (HLEventInt(event, L"NotifyType")) {
    case Vekra::NotifyType_GroupListChange: {
      // The player list is refreshed and a frame rendered before the member tooltips go away; the
      // chat title is emptied outside a party.
      CallHook(g_handlerServices.refreshPlayers);
      CallHook(g_handlerServices.renderFrameNow);
      if (g_handlerServices.hideTooltip) g_handlerServices.hideTooltip(kKindMemberTooltips);
      if (g_handlerServices.setChatTitle) g_handlerServices.setChatTitle(groups.IsInGroup() ? groups.GetGroupName() : CString());
      break;
    }
    case Vekra::NotifyType_GroupStateChange:
      CallHook(g_handlerServices.onGroupStateChange);
      Post(Vekra::HLE_Int_Request_ToolbarRefresh, 0);
      // The windows are opened only when they are not open yet, so repeated state changes do not
      // open them again.
      if (groups.IsInGroup() && !CallHook(g_handlerServices.groupsWindowOpen)) CallHook(g_handlerServices.showGroupsWindow);
      CallHook(g_handlerServices.updateChatInviteButton);
      if (groups.IsInGroup() && !CallHook(g_handlerServices.buddiesWindowOpen)) CallHook(g_handlerServices.showBuddiesWindow);
      UpdateMenusForLoadState();
      // A user on their own way has no leader to bring them to a place, so a missing place leads
      // to the airport.
      if (groups.IsDetachedMode()) (void)CAppForm::DoProcessIntHLEvent_GoToAirportIfInBadState();
      break;
    case Vekra::NotifyType_MemberChange: DoMemberChange(member); break;
    case Vekra::NotifyType_MemberAvatarChange:
      // Only a change of the user's own avatar can call for the avatar check; for other members
      // refreshing the player is enough.
      if (member == groups.GetUserId()) {
        DoProcessIntHLEvent_AvatarCheck();
        if (g_handlerServices.updateOwnAvatarText) g_handlerServices.updateOwnAvatarText(kOwnAvatarTextFromMember);
      }
      if (g_handlerServices.refreshPlayer) g_handlerServices.refreshPlayer(member);
      break;
    case Vekra::NotifyType_UserDataChange:
      if (g_handlerServices.updateMemberTooltip) g_handlerServices.updateMemberTooltip(member);
      break;
    // The leader request, leadership offer, rejected request and creation error are asked by the
    // party questions, which listen to this event themselves.
    case Vekra::NotifyType_JoinGroupError: DoJoinGroupError(event); break;
    case Vekra::NotifyType_Disconnected:
      DoDisconnected(HLEventText(event, L"TxtMsg"), EventBool(event, L"WasRequested"));
      break;
    case Vekra::NotifyType_ErrorResponse:
    case Vekra::NotifyType_LoginFailedError: {
      // Both errors share the box, so the type is read again to tell which of them also has to
      // close the windows and start a login.
      const bool loginFailed = HLEventInt(event, L"NotifyType") == Vekra::NotifyType_LoginFailedError;
      if (loginFailed) {
        CloseWindowsAndRefreshBuddies();
        CallHook(g_handlerServices.hideAllTooltips);
        UpdateMenusForLoadState();
      }
      (void)Box(HLEventText(event, L"TxtMsg"), kPartyErrorCaption, MB_TASKMODAL, true);
      // Waits until the box has been closed, so the login does not open behind it.
      if (loginFailed) CallHook(g_handlerServices.startLogin);
      break;
    }
    case Vekra::NotifyType_NewLeader: DoNewLeader(HLEventText(event, L"TxtMsg"), EventBool(event, L"WasRequested")); break;
    case Vekra::NotifyType_NewChatMessage: DoNotifyNewChatMessage(event); break;
    case Vekra::NotifyType_NewUserJoined:
      // The setting is stored as a float and counts as on at exactly 1.0. The window is not
      // restored while CurrentView is 1.
      if (CVekSettings::GetInstance()->GetValue(VS_InformAboutNewGroupJoiner) == 1.0f && CurrentView != 1) {
        if (CAppForm* view = CAppForm::Instance()) view->RestoreMainWindow();
      }
      break;
    default: break;
  }
}

// Does nothing while a place is shown, so it can be called without a test. Otherwise loading
// stops, the view is redrawn if that was requested and the movement buttons are set to 0; the
// frame is rendered last so that it shows the result.
void RefreshOutOfCityScreen() {
  if (!ShowsNoPlace()) return;
  (void)app::CL(CLOp::DoStopLoading);
  CAppForm* view = CAppForm::Instance();
  if (view && view->RepaintRequested()) view->RedrawView(true);
  (void)app::CL(CLOp::ShowMovementButtons, 0);
  CallHook(g_handlerServices.renderFrameNow);
}

// Only posts events. The party may change during the 10 ms before they arrive, so the handlers for
// leaving and for following check it again.
void DoPartyMenuCommand(UINT id) {
  Vekra::CGroups& groups = Groups();
  const bool inParty = groups.IsInGroup();
  switch (id) {
    case kCmdSendInvite:
      if (inParty)
        Post(Vekra::HLE_Int_ShowInvitationDlg, kMenuEventDelayMs);
      else if (groups.GetConnectPurpose() == 0)
        Post(Vekra::HLE_Int_CreateGroupRequest, kMenuEventDelayMs);
      break;
    case kCmdBecomeLeader:
      if (inParty) Post(Vekra::HLE_Int_ShowRequestToBeLeaderDlg, kMenuEventDelayMs);
      break;
    case kCmdStopFollowing:
      if (inParty) Post(Vekra::HLE_Int_TryStopFollowing, kMenuEventDelayMs);
      break;
    case kCmdLeaveParty:
      // A join still waiting for its reply can be given up too.
      if (inParty || groups.GetAwaitingReply() != 0) Post(Vekra::HLE_Int_ShowLeaveGroupDlg, kMenuEventDelayMs);
      break;
    default: break;
  }
}

// The conditions for the invite item match those of DoPartyMenuCommand; a change to one should be
// made to the other.
void UpdatePartyMenuItem(CCmdUI* item) {
  if (item == nullptr) return;
  Vekra::CGroups& groups = Groups();
  const bool inParty = groups.IsInGroup();
  // Removes the leading blanks of a program text before it becomes a menu label.
  const auto trimmed = [](int index) {
    CString text = ProgramText(index);
    text.TrimLeft();
    return text;
  };
  switch (item->m_nID) {
    case kCmdShowGroups:
    case kCmdShowParties: {
      // Without the callback, parties count as enabled when the group parameters name a server
      // address.
      const bool enabled = g_handlerServices.partiesEnabled ? g_handlerServices.partiesEnabled()
                                                     : !GroupParamText(Vekra::GP_ServerAddress).IsEmpty();
      item->Enable(enabled);
      item->SetText(ProgramText(CallHook(g_handlerServices.groupsWindowOpen) ? kHideChatText : kShowChatText).GetString());
      break;
    }
    case kCmdSendInvite:
      item->Enable(inParty || groups.GetConnectPurpose() == 0);
      item->SetText(trimmed(inParty ? kSendInviteText : kCreatePartyText).GetString());
      break;
    case kCmdBecomeLeader:
      item->Enable(inParty);
      item->SetText(trimmed(groups.AmILeader() ? kStopLeadingText : kBecomeLeaderText).GetString());
      break;
    case kCmdStopFollowing: {
      const bool detached = groups.IsDetachedMode();
      // The item is grey outside a party, and also for a user on their own way whose request to
      // follow has not been answered yet.
      item->Enable(inParty && !(detached && groups.IsFollowRequestPending()));
      const bool start = detached || groups.AmILeader();
      item->SetText(ProgramText(start ? kStartFollowingText : kStopFollowingText).GetString());
      break;
    }
    case kCmdLeaveParty: item->Enable(inParty || groups.GetConnectPurpose() != 0); break;
    case kCmdCustomizeAvatar: item->Enable(UniverseAccepted); break;
    default: break;
  }
}

// Finds the place the user is in or heading for. A pending load counts before the current place,
// so the party learns of the destination while it is still loading.
PartyLocation CurrentPartyLocation() {
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  const auto pending = [events](std::int32_t code) {
    return events->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH);
  };
  const bool cityPending = pending(Vekra::RequestCityLoad) || pending(Vekra::ReRequestCityLoad);
  const bool roomPending = pending(Vekra::ReRequestVillageTemplateCityLoad) ||
                           pending(Vekra::ReRequestVillageTemplateCityUseCachedResourceCPSOnly);
  const CLoadingState& loading = GetLoadingState();
  PartyLocation place;
  // A pending room load always wins. A pending city load overrides a loading record that still
  // names a room; with nothing pending the record decides.
  place.room = roomPending || (!cityPending && loading.IsRoomTarget());
  if (place.room) {
    // The sources are tried in order until one gives an address: the village callback, the
    // record's two kinds of address and last the current room.
    if (g_handlerServices.villageUrl) place.url = g_handlerServices.villageUrl();
    // The loading record counts only while it names a target of that kind.
    if (place.url.IsEmpty() && loading.Type() == CLoadingState::kUrl) loading.GetUrl(&place.url);
    if (place.url.IsEmpty() && loading.Type() == CLoadingState::kVillageUrl) loading.GetVillageUrl(&place.url);
    if (place.url.IsEmpty() && g_handlerServices.currentRoomUrl) place.url = g_handlerServices.currentRoomUrl();
    if (g_handlerServices.villageName) place.roomName = g_handlerServices.villageName();
  } else {
    // The record's city counts only when the record is of the city kind. An id of 0 falls back to
    // the current city, and stays 0 if there is none.
    if (loading.Type() == CLoadingState::kCityId) place.cityId = loading.CityId();
    if (place.cityId == 0 && g_handlerServices.currentCityId) place.cityId = g_handlerServices.currentCityId();
  }
  return place;
}

void SendPartyLocation() {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  if (!groups->IsActive()) return;
  const PartyLocation place = CurrentPartyLocation();
  if (place.room)
    groups->DoSendCityVillageData(0, &place.url, &place.roomName);
  else
    groups->DoSendCityVillageData(static_cast<std::uint32_t>(place.cityId), nullptr, nullptr);
}

void InstallPartyHandlers() {
  SetMainViewHLHandler(Vekra::HLE_Int_SendCityVillageData, [](Vekra::CHLEvent*) { SendPartyLocation(); });
  // The null test is needed because the function reads the event at once and copies it for a
  // retry; the notification handler below makes its own test.
  SetMainViewHLHandler(Vekra::HLE_Int_JoinGroupAvailable, [](Vekra::CHLEvent* event) {
    if (event) DoProcessIntHLEvent_JoinGroupAvailable(event);
  });
  SetMainViewHLHandler(Vekra::HLE_Int_ShowJoinRandom, [](Vekra::CHLEvent*) { DoProcessIntHLEvent_ShowJoinRandom(); });
  SetMainViewHLHandler(Vekra::HLE_Int_UserGroupNotification, DoProcessIntHLEvent_UserGroupNotification);
  SetMainViewHLHandler(Vekra::HLE_Int_TryToRejoinGroup, [](Vekra::CHLEvent*) { DoTryToRejoinGroup(nullptr); });
  SetMainViewHLHandler(Vekra::HLE_Int_AvatarCheck, [](Vekra::CHLEvent*) { DoProcessIntHLEvent_AvatarCheck(); });
}

void CAppForm::OnPartyMenuCommand(UINT id) { DoPartyMenuCommand(id); }
void CAppForm::OnUpdatePartyItem(CCmdUI* item) { UpdatePartyMenuItem(item); }

// Puts a darkened still of the 3D view behind the avatar selection, then opens it. A failed
// capture leaves out the still but does not stop the selection.
bool CAppForm::OpenAvatarSelection() {
  C3DScreenCurrent* screen = C3DScreenCurrent::GetInstance();
  // While a still is already shown no new one is captured, so repeated calls do not replace or
  // darken it again.
  if (!screen->m_captureShown && m_viewCapture.CaptureView(true, false)) {
    m_viewCapture.DarkenCapture();
    // Without a device (lost, or not yet made) the still has nowhere to go; the selection opens all the same.
    if (m_pd3dDevice) {
      screen->SetImage(m_pd3dDevice, m_viewCapture.Capture());
      // Set together with the image, so the flag stays off when there was no device to take the
      // still.
      screen->m_captureShown = true;
    }
    // Released after SetImage has used the picture, and also when there was no device for it.
    m_viewCapture.ReleaseCapture();
  }
  return app::CL(CLOp::OpenAvatarSelection);
}
