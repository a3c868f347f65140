/*
 * Carries out the menu commands for the service's pages, bookmarks, the demo, the home room and
 * the party. OnPartyCommand mostly posts events, and the handlers registered by
 * InstallPartyCommandHandlers do the work when those arrive, so they test the party state again at
 * that moment. Party state lives in the CGroups singleton, while windows and login are reached
 * through a shared struct of callbacks that may be unset. Where a party is left, the leave comes
 * first, then the windows close and then the menus are refreshed.
 */
#include "app/party_commands.h"

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/city_search.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/vek_menu.h"
#include "app/view_switching.h"
#include "core/url_utils.h"
#include "core/time_utils.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "events/stats_manager.h"
#include "groups/group_member.h"
#include "groups/groups_param_table.h"
#include "net/login_mgr.h"
#include "net/reg_endpoint.h"
#include "net/universe.h"
#include "platform/text/format.h"
#include "platform/ui/answerer.h"
#include "groups/groups.h"

namespace {

// Given to the events that toggle the party windows, list the parties or stop following; the other
// events here are posted with no delay.
constexpr std::int64_t kPartyEventDelayMs = 10;
constexpr BYTE kStatBookmarkRoom = 25;
constexpr BYTE kStatSortBookmarks = 26;
constexpr BYTE kStatPlainCommand = 0;
// How the web view opens the home room.
constexpr std::int32_t kGoHomeWebBrowserKind = 11;

// Empty until SetAppPartyServices is called, so callers test a callback before using it.
AppPartyServices g_partyServices;
constexpr int kLeavePartyText = 247;
constexpr int kClearLoginText = 289;

// A task-modal Yes/No question (No the default) between the modal-dialog events; true for Yes.
bool AskYesNo(const CString& text, const CString& caption) {
  // The On and Off events must stay paired around the blocking box; a return between them would
  // leave listeners believing a dialog is still open.
  DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
  const int answer = ::MessageBoxW(nullptr, text.GetString(), caption.GetString(),
                                   MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_TASKMODAL);
  DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
  // Anything but Yes counts as No, including the 0 that MessageBoxW returns when it fails.
  return answer == IDYES;
}

// UpdateMenusForLoading is given this value, which is true when nothing is loading.
bool NoLoadActive() { return !GetLoadingState().IsActive(); }

// Takes over the event. The trace records this helper's own line, not that of the caller.
void PostParty(std::unique_ptr<Vekra::CHLEvent> event, std::int64_t delayMs) {
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), L"CAppForm::OnPartyCommand", __LINE__,
                                                      delayMs);
}

void PostParty(std::int32_t id, std::int64_t delayMs) { PostParty(std::make_unique<Vekra::CHLEvent>(id), delayMs); }

// Catching up counts as following, so a user still on the way to the leader can stop as well.
bool Follows(const Vekra::CGroups& groups) { return groups.IsFollowerMode() || groups.IsCatchupMode(); }

// A follower stops: the first in the order leads again, any other goes its own way.
void StopFollowing(Vekra::CGroups& groups) {
  if (groups.IsLeader(groups.GetUserId()))
    groups.DoResumeLeadership();
  else
    groups.DoDetach();
}

}  // namespace

// The event itself must not be null. A negative value also reads as true, since the test is for
// anything but 0.
bool EventBool(const Vekra::CHLEvent* event, const wchar_t* name) {
  std::int32_t value = 0;
  return event->GetParamInt(name, &value) && value != 0;
}

// The event carries the key, not an address.
void OpenLookupPage(const wchar_t* key) {
  auto event = std::make_unique<Vekra::CHLEvent>(Vekra::WebviewOpenFromLookup);
  event->SetParamString(L"LookupUrl", key);
  PostParty(std::move(event), 0);
}

// The target is stored in CGroups and the event carries just the two flags.
// DoProcessIntHLEvent_JoinGroupAvailable reads the target back, so it has to be set before the
// event is posted.
void JoinRandomGroup(bool joinWithoutAsking, bool joinHere) {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  if (groups->IsInGroup() || app::CL(CLOp::PartyJoining)) return;
  // The port is cut to 16 bits, so the parameter must lie within 0 to 65535.
  groups->SetJoinTarget(GroupParamText(Vekra::GP_RandomAddress), static_cast<std::uint16_t>(GroupParamInt(Vekra::GP_RandomPort)),
                        GroupParamText(Vekra::GP_RandomName), GroupParamInt(Vekra::GP_RandomGroupId), 0);
  auto event = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_JoinGroupAvailable);
  event->SetParamInt(L"JoinHere", joinHere ? 1 : 0);
  event->SetParamInt(L"JoinWithoutAsking", joinWithoutAsking ? 1 : 0);
  PostParty(std::move(event), 0);
}

// A leader or a user on their own way is not a follower, so for them this asks to start following.
void DoStopOrStartFollowing() {
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  if (!groups.IsInGroup()) return;
  if (Follows(groups))
    StopFollowing(groups);
  else
    groups.DoStartFollowing();
}

void DoTryStartFollowing() {
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  // The test is for follower mode alone: a user who is catching up still reaches DoStartFollowing.
  if (!groups.IsInGroup() || app::CL(CLOp::InterfaceModalOpen) || groups.IsFollowerMode()) return;
  groups.DoStartFollowing();
}

// Does nothing for a user who is not following, so callers can post its event without checking
// first.
void DoTryStopFollowing() {
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  if (!groups.IsInGroup() || !Follows(groups)) return;
  StopFollowing(groups);
}

void SetAppPartyServices(AppPartyServices services) { g_partyServices = std::move(services); }
// Lets the party event handlers close the same windows through the same callbacks.
const AppPartyServices& PartyServices() { return g_partyServices; }

void DoProcessIntHLEvent_StartDemoIfAvailable() {
  int demoId = 0;
  // The id is used only after the call returned true; on false nothing is posted.
  if (!g_partyServices.takeNamedDemo || !g_partyServices.takeNamedDemo(demoId)) return;
  auto play = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_PlayDemoNum);
  play->SetParamInt(L"DemoId", demoId);
  PostParty(std::move(play), 0);
}

void DoShowLeaveGroupDialog() {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  // A join in progress is treated like membership: it gets the question and can be given up here.
  if (!groups->IsInGroup() && !app::CL(CLOp::PartyJoining)) {
    if (g_partyServices.closePartyAndBuddiesWindows) g_partyServices.closePartyAndBuddiesWindows();
    return;
  }
  if (!AskYesNo(ProgramText(kLeavePartyText), ProgramText(kPartyCaptionText))) return;
  groups->DoLeaveGroup();
  if (g_partyServices.closePartyWindows) g_partyServices.closePartyWindows();
  // Comes after the leave so that the menus are built from the new party state.
  UpdateMenusForLoading(NoLoadActive());
}

// Ids not listed fall through to the default and do nothing.
void CAppForm::OnPartyCommand(UINT id) {
  CStatsManager* stats = CStatsManager::GetInstance();
  switch (id) {
    case kCmdLoginAsDifferentUser: {
      const CString text = plat::Format(ProgramText(kClearLoginText).GetString(), L"Vek").c_str();
      if (!AskYesNo(text, kMainWindowTitle)) break;
      // The party is left under the old account before the login manager starts the new user.
      Vekra::CGroups::GetInstance()->DoLeaveGroup();
      if (g_partyServices.closePartyWindows) g_partyServices.closePartyWindows();
      UpdateMenusForLoading(NoLoadActive());
      if (g_partyServices.startNewUser) g_partyServices.startNewUser();
      break;
    }
    case kCmdChangePassword: OpenLookupPage(L"ChangePasswordURL"); break;
    case kCmdCreateRoom: OpenLookupPage(L"CreateRoomURL"); break;
    case kCmdEditMyRooms: OpenLookupPage(L"EditRoomsURL"); break;
    case kCmdMyScreenGrabs: OpenLookupPage(L"ViewScreengrabsURL"); break;
    case kCmdGotoRandomCity: OpenLookupPage(L"GoRandomPlaceURL"); break;
    case kCmdGoHome: PostParty(Vekra::GoHome, 0); break;
    case kCmdBookmarkRoom: {
      stats->AddMenuSelect(kStatBookmarkRoom);
      CString room;
      // The address is fetched just to learn whether a room is open; the event goes out without
      // it.
      if (app::CurrentRoomUrl(room)) {
        PostParty(Vekra::HLE_AddMyPlaces, 0);
        break;
      }
      // Nothing to bookmark outside a room: the user hears why rather than nothing.
      DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
      (void)::MessageBoxW(nullptr,
                          L"Only a room can be bookmarked, and no room is open. Open a room with File > Open "
                          L"(a room file or its Internet address), then bookmark it.",
                          L"Vek Message", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
      DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
      break;
    }
    case kCmdSortBookmarks:
      stats->AddMenuSelect(kStatSortBookmarks);
      PostParty(Vekra::HLE_OrganiseMyPlaces, 0);
      break;
    case kCmdViewDemo:
      stats->AddMenuSelect(kStatPlainCommand);
      PostParty(Vekra::HLE_PlayDefaultDemo, 0);
      break;
    case kCmdShowGroups:
    case kCmdShowParties:
      stats->AddMenuSelect(kStatPlainCommand);
      PostParty(Vekra::HLE_Int_ToggleGroups, kPartyEventDelayMs);
      break;
    case kCmdActiveParties: PostParty(Vekra::HLE_Int_ShowGroupListing, kPartyEventDelayMs); break;
    case kCmdJoinRandomParty: JoinRandomGroup(false, false); break;
    case kCmdCustomizeAvatar:
      // Posted first but due 10 ms later than the two events below. DoTryStopFollowing looks at
      // the mode when it runs, so a user who is not following is left alone.
      PostParty(Vekra::HLE_Int_TryStopFollowing, kPartyEventDelayMs);
      PostParty(Vekra::HideMainOptionsWnd, 0);
      PostParty(Vekra::HLE_Int_OpenAvatarSelectWnd, 0);
      break;
    default: break;
  }
}

// With "go/%s/%s" and the nickname "ann", the first "%s" is found at 3 and the text becomes
// "go/ann/%s"; the search goes on from 6 and finds the second at 7 for the e-mail. A text with
// fewer places simply leaves the later values out.
CString BuildGoHomeAddress(const CString& gohome, const CString& nickName, const CString& email,
                           const CString& password) {
  // If either the e-mail or the password is missing, the other is inserted unencoded.
  const bool encode = !email.IsEmpty() && !password.IsEmpty();
  const CString values[] = {nickName, encode ? EncodeAllPercent(email) : email,
                            encode ? EncodeAllPercent(password) : password};
  // A server text: replaced literally, never used as a format.
  std::wstring text = gohome.str();
  std::size_t from = 0;
  for (const CString& value : values) {
    const std::size_t at = text.find(L"%s", from);
    if (at == std::wstring::npos) break;
    text.replace(at, 2, value.str());
    // Continuing behind the inserted value keeps a "%s" inside a nickname from being taken for the
    // next place.
    from = at + value.str().size();
  }
  return CString(text);
}

// Needs a party, the user's nickname, a login and the server's home text, tested in that order.
// Apart from the login, a missing one ends the call without a message.
void DoGoHome(const Vekra::CHLEvent& event) {
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  if (!groups.IsInGroup()) return;
  const CString nick = groups.GetMemberNickName(groups.GetUserId());
  if (nick.IsEmpty()) return;
  const AppViewServices& view = ViewServices();
  if (!(view.loggedIn && view.loggedIn())) {
    // The same event is handed over to run after the login, which starts the checks from the top.
    if (view.executeAfterLogin) view.executeAfterLogin(event);
    return;
  }
  const CString gohome = CUniverse::GetInstance()->GetGeneralParams().GetStringParam(Vekra::GUP_Gohome);
  if (gohome.IsEmpty()) return;
  // Done before the room opens, so that the user is no longer following the leader when going
  // elsewhere.
  if (Follows(groups)) StopFollowing(groups);
  CLoginMgr* login = CLoginMgr::GetInstance();
  const CString email = login->GetEmail();
  const CString password = login->GetPassword();
  const CString address = BuildGoHomeAddress(gohome, nick, email, password);
  if (!email.IsEmpty() && !password.IsEmpty() && !IsCredentialEndpointAllowed(address)) {
    // The account's e-mail and password go only to a secure address.
    ShowVekErrorBox(L"The home room was not opened: its address is not secure.", MB_ICONHAND);
    return;
  }
  auto go = std::make_unique<Vekra::CHLGoToWebBrowser>();
  go->SetUrl(address.GetString());
  go->SetEnumGoToWebBrowser(kGoHomeWebBrowserKind);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::move(go), L"CAppForm::DoGoHome", __LINE__);
}

void InstallPartyCommandHandlers() {
  SetMainViewHLHandler(Vekra::HLE_Int_StartDemoIfAvailable,
                       [](Vekra::CHLEvent*) { DoProcessIntHLEvent_StartDemoIfAvailable(); });
  SetMainViewHLHandler(Vekra::HLE_Int_ShowLeaveGroupDlg, [](Vekra::CHLEvent*) { DoShowLeaveGroupDialog(); });
  SetMainViewHLHandler(Vekra::GoHome, [](Vekra::CHLEvent* event) {
    // DoGoHome takes a reference, so a null event has to stop here.
    if (event) DoGoHome(*event);
  });
  SetMainViewHLHandler(Vekra::HLE_Int_ShowGroupListing, [](Vekra::CHLEvent*) {
    const CString url = GroupParamText(Vekra::GP_ListedGroupsUrl);
    // Without a listing address among the group parameters the command does nothing.
    if (!url.IsEmpty()) SendSearchUrlRequest(url);
  });
  SetMainViewHLHandler(Vekra::HLE_Int_ShowGroupsWnd, [](Vekra::CHLEvent*) {
    // Inside a party, or while joining one, this handler does nothing; otherwise it asks for the
    // random party with the JoinHere flag set.
    if (!Vekra::CGroups::GetInstance()->IsInGroup() && !app::CL(CLOp::PartyJoining)) JoinRandomGroup(false, true);
  });
  SetMainViewHLHandler(Vekra::HLE_Int_JoinRandom, [](Vekra::CHLEvent* event) {
    JoinRandomGroup(EventBool(event, L"JoinWithoutAsking"), EventBool(event, L"JoinHere"));
  });
  SetMainViewHLHandler(Vekra::HLE_Int_StopOrStartFollowing, [](Vekra::CHLEvent*) { DoStopOrStartFollowing(); });
  SetMainViewHLHandler(Vekra::HLE_Int_TryStartFollowing, [](Vekra::CHLEvent*) { DoTryStartFollowing(); });
  SetMainViewHLHandler(Vekra::HLE_Int_TryStopFollowing, [](Vekra::CHLEvent*) { DoTryStopFollowing(); });
  SetMainViewHLHandler(Vekra::HLE_Int_Request_MainWindowMinimizedState, [](Vekra::CHLEvent*) {
    CWnd* main = AfxGetMainWnd();
    // A main window that is missing or has no handle yet is reported as not minimised.
    const bool minimised = main && main->GetSafeHwnd() && main->IsIconic();
    Vekra::CHLRequestResult::GetInstance()->SetMainWindowMinimized(minimised ? 1 : 0,
                                                                   static_cast<std::int64_t>(GetTimeMs64()));
  });
}
