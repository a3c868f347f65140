// OnIFManagerEvent: what a click on a link of one of the main view's in-scene interfaces, or a
// key or selection in their edit and list boxes, does. Most links post a high-level event with a
// short delay, so that it runs after the current input has been handled.
#include <cwchar>
#include <cctype>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "if3d/buddies_interface.h"
#include "if3d/dialog.h"
#include "if3d/group_chat.h"
#include "if3d/interface_manager.h"
#include "if3d/strings.h"
#include "ifd/items.h"
#include "net/universe.h"
#include "platform/text/convert.h"
#include "platform/input/input.h"

namespace {

// Handed to the events manager with each event as the name of its source.
constexpr const wchar_t* kTrace = L"OnIFManagerEvent";
// The chat side's captions and texts (the program's string table 62659, 62701, 62673).
constexpr const wchar_t* kToParty = L"To party";
constexpr const wchar_t* kToWorld = L"To world";
constexpr const wchar_t* kPleaseHelp = L"Please help me";
constexpr const wchar_t* kBuddyInvited = L"You have invited %s to be your buddy";
constexpr std::int32_t kUserLocationTooltipType = 12;
constexpr std::int64_t kFocusChatDelayMs = 100;

// Notification codes of the edit and list boxes.
enum : std::int32_t {
  // These codes arrive in the same argument as link ids. OnIFManagerEvent catches them first, so a
  // link must not be numbered 0x601 to 0x604 or 0x703 to 0x707.
  kEditEnter = 0x601,
  kEditChanged = 0x602,
  kEditUp = 0x603,
  kEditDown = 0x604,
  kListUp = 0x703,
  kListDown = 0x704,
  kListLeft = 0x705,
  kListRight = 0x706,
  kListClick = 0x707,
};

const InterfaceManagerHooks& H() { return GetInterfaceManagerHooks(); }
// A hook that is not set answers no, so a link that needs a yes does nothing until the hook is
// installed.
bool Ask(bool (*query)()) { return query != nullptr && query(); }
bool InGroup() { return Ask(H().isInGroup); }

// Ownership of the event passes to the manager; a caller has to fill in all its fields before
// posting.
void Post(std::unique_ptr<Vekra::CHLEvent> event, std::int64_t delayMs) {
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), kTrace, __LINE__, delayMs);
}
void Post(std::int32_t id, std::int64_t delayMs) { Post(std::make_unique<Vekra::CHLEvent>(id), delayMs); }
// Takes no delay, unlike Post. The tooltip and popup menu links use it.
void Dispatch(std::unique_ptr<Vekra::CHLEvent> event) {
  Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::move(event), kTrace, __LINE__);
}

// Two near twins exist because the event classes name their setter differently, SetUserId or
// SetSatId; the wrong one for a class does not compile.
template <class Event>
std::unique_ptr<Event> WithUserId(std::int32_t id) {
  auto event = std::make_unique<Event>();
  event->SetUserId(id);
  return event;
}
template <class Event>
std::unique_ptr<Event> WithSatId(std::int32_t id) {
  auto event = std::make_unique<Event>();
  event->SetSatId(id);
  return event;
}

// Before a dialog opens: the in-scene interface loses the keyboard focus and the mouse capture.
void ReleaseFocus() {
  C3DInterfaceDialog::KillFocus();
  ReleaseCapture();
}

// On false `out` keeps its old value. A parameter that is present but empty counts as found, so
// callers that need text must test for that themselves.
bool FindText(const boost::shared_ptr<IFD::CLink>& link, const wchar_t* name, CString& out) {
  IFD::Param param;
  if (!link || !link->FindParam(name, param)) return false;
  out = CString(param.String.c_str());
  return true;
}

// The parameter as a decimal number; missing, not a number or 0 gives 0.
std::int32_t FindNumber(const boost::shared_ptr<IFD::CLink>& link, const wchar_t* name) {
  CString text;
  if (!FindText(link, name, text)) return 0;
  // The copy has to outlive the parse, since `end` points into it.
  const std::wstring value(text.GetString());
  wchar_t* end = nullptr;
  const long number = std::wcstol(value.c_str(), &end, 10);
  // An unmoved `end` means no digits were read. Trailing text is tolerated: "12abc" gives 12,
  // "abc" gives 0, "-5" gives -5.
  if (end == value.c_str()) return 0;
  return static_cast<std::int32_t>(number);
}

// Used to drop a repeated click while the event of the first one is still waiting.
bool IsQueued(std::int32_t id) { return Vekra::GetHLEventQueuedCount(id) > 0; }

CGroupChat* Chat() { return CGroupChat::GetInstance(); }
// Mode 0 addresses one person by id and name. Mode 1 is used with id 0 for both party and world,
// so there the caption is all that differs.
void SetChatTarget(int mode, std::int32_t id, const CString& name) { Chat()->DoSetRecipient(mode, id, name); }
// The recipient is chosen in a popup menu, which keeps the chat's controls disabled until it
// closes: the edit box takes the focus a moment later, as for a buddy.
void FocusChat() { Post(Vekra::SetChatEditToHaveFocus, kFocusChatDelayMs); }

void ShowBuddyInviteSent(const CString& name) {
  // Without a name the line would have a gap in its middle, so none is written.
  if (name.IsEmpty()) return;
  CString line;
  line.Format(kBuddyInvited, name.GetString());
  Chat()->AddGroupChatLine(line);
}

// Id 0 stands for a missing parameter and never reaches the hook. On true `name` is what the hook
// found.
bool PlayerName(std::int32_t userId, CString& name) {
  return userId != 0 && H().findPlayerName != nullptr && H().findPlayerName(userId, name);
}

// Needs the universe for the address pattern and the hook for the jump. An empty result from
// FormatHomeUrl means there is nowhere to go, and the current page stays.
void GoToHomeOf(const CString& nickName) {
  if (!CUniverse::HasInstance() || H().setUrlLoadTarget == nullptr) return;
  const CString format = CUniverse::GetInstance()->GetGeneralParams().GetStringParam(Vekra::GUP_Gohome);
  const CString url = FormatHomeUrl(format, nickName);
  if (!url.IsEmpty()) H().setUrlLoadTarget(url);
}

void OnLink(std::int32_t id, const boost::shared_ptr<IFD::CLink>& link, C3DInterfaceControl* control) {
  using namespace Vekra;
  CString name;
  CString linkName;
  CString* resolved = nullptr;
  // An id without a name in the string table is no known link and is dropped here.
  if (!IF3D::CStrings::GetInstance()->GetLinkName(static_cast<unsigned>(id), resolved) || resolved == nullptr) return;
  linkName = *resolved;
  const std::wstring n(linkName.GetString());

  // The names are compared whole and with case, and one that matches no branch does nothing. Where
  // several names share a branch, it compares again to tell them apart.
  if (n == L"group_chat_send") {
    Chat()->DoSendEditText();
  } else if (n == L"group_send_invite") {
    // The focus goes even when the user is in no group and no dialog follows; group_become_leader
    // checks the group first and then leaves the focus alone.
    ReleaseFocus();
    if (InGroup()) Post(HLE_Int_ShowInvitationDlg, 10);
  } else if (n == L"group_create") {
    ReleaseFocus();
    Post(HLE_Int_CreateGroupRequest, 10);
  } else if (n == L"join_random" || n == L"main_options_close" || n == L"main_options_join_random") {
    // Three links end in the same join. The two main_options ones close that window first and join
    // without delay, join_random waits 50 ms, and only main_options_close asks to join here.
    const bool fromWelcome = n != L"join_random";
    if (fromWelcome) Post(HideMainOptionsWnd, 0);
    auto event = std::make_unique<CHLJoinRandom>();
    event->SetJoinWithoutAsking(false);
    event->SetJoinHere(n == L"main_options_close");
    Post(std::move(event), fromWelcome ? 0 : 50);
  } else if (n == L"listed_groups") {
    Post(HLE_Int_ShowGroupListing, 10);
  } else if (n == L"group_switch") {
    ReleaseFocus();
    Post(GoToOtherGroup, 0);
  } else if (n == L"group_leave") {
    ReleaseFocus();
    Post(HLE_Int_ShowLeaveGroupDlg, 10);
  } else if (n == L"group_hide") {
    ReleaseFocus();
    Post(HLE_Int_HideGroupsWnd, 10);
  } else if (n == L"group_become_leader") {
    if (!InGroup()) return;
    ReleaseFocus();
    Post(HLE_Int_ShowRequestToBeLeaderDlg, 10);
  } else if (n == L"group_help") {
    Post(HLE_Int_GroupsHelp, 10);
  } else if (n == L"group_close") {
    Post(HLE_Int_HideGroupsWnd, 10);
  } else if (n == L"group_follow" || n == L"group_start_following" || n == L"group_stop_following") {
    // Following makes sense only within a group and while not detached. The check comes before
    // ReleaseFocus, so a refused click changes nothing.
    if (!InGroup() || Ask(H().isDetachedWithStatus)) return;
    ReleaseFocus();
    Post(n == L"group_follow"            ? HLE_Int_StopOrStartFollowing
         : n == L"group_start_following" ? HLE_Int_TryStartFollowing
                                         : HLE_Int_TryStopFollowing,
         10);
  } else if (n == L"group_stop_leading") {
    // Opens the same dialog as group_become_leader, but only for the present leader.
    if (InGroup() && Ask(H().isOwnLeader)) Post(HLE_Int_ShowRequestToBeLeaderDlg, 10);
  } else if (n == L"group_player_tooltip_on") {
    // A reporting control counts only while the pointer is over it.
    if (!InGroup() || !link || (control != nullptr && !control->m_hovered)) return;
    const std::int32_t userId = FindNumber(link, L"player_id");
    if (userId == 0) return;
    auto event = std::make_unique<CHLShowUserLocationTooltip>();
    event->SetUserID(static_cast<std::uint32_t>(userId));
    // The tooltip goes just right of the control: at x 100 with width 80 it lands at 182, which
    // leaves a gap of 2. Without a control no position is set.
    if (control != nullptr) {
      event->SetPosX(control->GetScreenX() + control->m_width + 2);
      event->SetPosY(control->GetScreenY());
    }
    Dispatch(std::move(event));
  } else if (n == L"group_player_tooltip_off") {
    if (!InGroup()) return;
    auto event = std::make_unique<CHLCancelTooltipEvent>();
    // Cancelled by type and not by player, so the link needs no player_id here.
    event->SetTooltipType(kUserLocationTooltipType);
    Dispatch(std::move(event));
  } else if (n == L"avatar_style_item") {
    const std::int32_t sortOrder = FindNumber(link, L"item_sortorder");
    // This return also covers a null link, for which FindNumber gives 0; the direct use of `link`
    // below depends on it.
    if (sortOrder == 0) return;
    IFD::Param next;
    // Only the presence of style_next counts and its value is not read.
    Post(std::make_unique<CHLAvatarStyleChange>(sortOrder, link->FindParam(L"style_next", next)), 10);
  } else if (n == L"avatar_color_item") {
    const std::int32_t sortOrder = FindNumber(link, L"item_sortorder");
    const std::int32_t palette = FindNumber(link, L"colorpalette_sortorder");
    // Both numbers must be nonzero, so 0 cannot serve as a sort order for an item or a palette.
    if (sortOrder == 0 || palette == 0) return;
    Post(std::make_unique<CHLAvatarColorChange>(sortOrder, palette), 10);
  } else if (n == L"avatar_selection_close" || n == L"avatar_random") {
    // The text number tells how the selection ended, 3 for random and 2 for closing. The avatar
    // creation links below use 1 for close and 4 for finish.
    if (C3DInterfaceManager::HasInstance())
      C3DInterfaceManager::GetInstance()->DoUpdateOwnAvatarText(n == L"avatar_random" ? 3 : 2);
    Post(std::make_unique<CHLCloseAvatarSelect>(true), n == L"avatar_random" ? 0 : 10);
  } else if (n == L"select_avatar") {
    // While the selection window's closing is still queued, a second click must not start another
    // avatar creation.
    if (IsQueued(HLE_Int_CloseAvatarSelectWnd) || !link) return;
    const std::int32_t model = FindNumber(link, L"model_num");
    CString baseMesh;
    // FindText only makes sure that the mesh parameter exists; the value sent further down is the
    // number parsed from it.
    if (model == 0 || !FindText(link, L"model_base_mesh", baseMesh)) return;
    // The closing is posted before the creation window's opening, both without delay, so that one
    // window makes way for the other. The flag is false here and true when the selection is closed
    // or ends at random.
    Post(std::make_unique<CHLCloseAvatarSelect>(false), 0);
    auto show = std::make_unique<CHLShowAvatarCreate>();
    show->SetModelNum(model);
    show->SetModelBaseMesh(FindNumber(link, L"model_base_mesh"));
    Post(std::move(show), 0);
  } else if (n == L"change_avatar") {
    // The delays set the order, not the lines: the options window hides at 0 ms, following stops
    // at 10 and the selection opens at 100.
    Post(HLE_Int_TryStopFollowing, 10);
    Post(HideMainOptionsWnd, 0);
    Post(HLE_Int_OpenAvatarSelectWnd, 100);
  } else if (n == L"hide_avatar") {
    Post(HLE_Int_AvatarHide, 0);
  } else if (n == L"hide_avatar_others") {
    Post(HLE_Int_AvatarHideOthers, 0);
  } else if (n == L"show_avatar") {
    Post(HLE_Int_AvatarShow, 0);
  } else if (n == L"show_avatar_others") {
    Post(HLE_Int_AvatarShowOthers, 0);
  } else if (n == L"avatar_create_close" || n == L"avatar_create_finish") {
    if (C3DInterfaceManager::HasInstance())
      C3DInterfaceManager::GetInstance()->DoUpdateOwnAvatarText(n == L"avatar_create_close" ? 1 : 4);
    Post(std::make_unique<CHLCloseAvatarCreate>(true), 10);
  } else if (n == L"avatar_create_back") {
    Post(HLE_Int_OpenAvatarSelectWnd, 0);
  } else if (n == L"avatar_save_picture") {
    Post(HLE_Int_SaveAvatarPicture, 0);
  } else if (n == L"avatar_rotate_left") {
    Post(HLE_Int_AvatarRotateLeft, 0);
  } else if (n == L"avatar_rotate_right") {
    Post(HLE_Int_AvatarRotateRight, 0);
  } else if (n == L"avatar_rotate_stop") {
    Post(HLE_Int_AvatarRotateStop, 0);
  } else if (n == L"change_attitude" || n == L"change_action") {
    CString emote;
    CString text;
    // The parameter has the same name as the link, so `n` serves for both. The hook turns the
    // emote into chat text, and the attitude or action then goes out as an ordinary chat message.
    if (FindText(link, n.c_str(), emote) && H().emoteChatText != nullptr && H().emoteChatText(emote, text))
      (void)Chat()->DoSendText(text);
  } else if (n == L"popup_menu") {
    // The popup events carry no data from the link, just their id.
    Dispatch(std::make_unique<CHLEvent>(HLE_Int_ShowPopupMenu));
  } else if (n == L"show_pull_right") {
    Dispatch(std::make_unique<CHLEvent>(HLE_Int_ShowPopupMenuPullRight));
  } else if (n == L"popup_next") {
    Dispatch(std::make_unique<CHLEvent>(HLE_Int_ShowPopupMenuNext));
  } else if (n == L"popup_prev") {
    Dispatch(std::make_unique<CHLEvent>(HLE_Int_ShowPopupMenuPrev));
  } else if (n == L"join_user") {
    const std::int32_t userId = FindNumber(link, L"player_id");
    // The player_id travels in the event's sat id field, as it does for the two ignore links.
    if (userId != 0) Post(WithSatId<CHLJoinUser>(userId), 0);
  } else if (n == L"go_home") {
    const std::int32_t userId = FindNumber(link, L"player_id");
    // The nick name comes from the group member hook here, while buddy_goto_home_room asks the
    // buddy hook.
    if (userId != 0 && H().memberNickName != nullptr) GoToHomeOf(H().memberNickName(userId));
  } else if (n == L"go_my_home") {
    Post(GoHome, 0);
  } else if (n == L"customize_object") {
    if (Ask(H().isInOwnVillage) && H().moveToFirstRoomObject != nullptr) H().moveToFirstRoomObject();
  } else if (n == L"add_as_buddy") {
    const std::int32_t userId = FindNumber(link, L"player_id");
    // A player whose name cannot be found gets no invitation, since the confirmation in the chat
    // needs the name.
    if (!PlayerName(userId, name)) return;
    Post(WithUserId<CHLUserAddBuddy>(userId), 0);
    ShowBuddyInviteSent(name);
  } else if (n == L"ask_for_help") {
    const std::int32_t userId = FindNumber(link, L"player_id");
    if (!PlayerName(userId, name)) return;
    // The message follows the current recipient, so the player is selected just for this one text.
    // Afterwards the party is set, whatever the recipient was before.
    SetChatTarget(0, userId, name);
    (void)Chat()->DoSendText(CString(kPleaseHelp));
    SetChatTarget(1, 0, CString(kToParty));
  } else if (n == L"ignore_user") {
    const std::int32_t userId = FindNumber(link, L"player_id");
    if (userId != 0) Post(WithSatId<CHLIgnoreUser>(userId), 0);
  } else if (n == L"stop_ignore_user") {
    const std::int32_t userId = FindNumber(link, L"player_id");
    if (userId != 0) Post(WithSatId<CHLStopIgnoreUser>(userId), 0);
  } else if (n == L"chat_to_user") {
    const std::int32_t userId = FindNumber(link, L"player_id");
    if (!PlayerName(userId, name)) return;
    SetChatTarget(0, userId, name);
    FocusChat();
  } else if (n == L"chat_to_friend") {
    const std::int32_t buddyId = FindNumber(link, L"player_satid");
    if (buddyId == 0) return;
    // Only the id is at hand here, so the chat takes the recipient from its own recent partners
    // instead of a name lookup.
    Chat()->DoSetRecipientFromPartner(buddyId);
    FocusChat();
  } else if (n == L"chat_to_group") {
    SetChatTarget(1, 0, CString(kToParty));
    FocusChat();
  } else if (n == L"chat_to_world") {
    SetChatTarget(1, 0, CString(kToWorld));
    FocusChat();
  } else if (n == L"post_screenshot") {
    // At most one screenshot request waits at a time; further clicks are dropped until it has been
    // taken from the queue.
    if (!IsQueued(HLE_Int_PostScreenShot)) Post(HLE_Int_PostScreenShot, 0);
  } else if (n == L"post_avatar_screenshot") {
    if (!IsQueued(HLE_Int_PostAvatarImage)) Post(HLE_Int_PostAvatarImage, 0);
  } else if (n == L"main_options_open_url") {
    // The options window closes even if the link has no address to open.
    Post(HideMainOptionsWnd, 0);
    CString url;
    if (!FindText(link, L"main_options_url", url)) return;
    auto event = std::make_unique<CHLOpenFileOrUrlEvent>();
    event->SetUrl(url.GetString());
    Post(std::move(event), 0);
  } else if (n == L"main_options_checkbutton") {
    CVekSettings* settings = CVekSettings::GetInstance();
    // The setting is a float used as a switch: 1 minus the value turns 0 into 1 and 1 into 0. It
    // is saved at once so that the next start sees it.
    settings->SetValue(VS_DontShowMainOptionsOnStart, 1.0f - settings->GetValue(VS_DontShowMainOptionsOnStart));
    (void)settings->SaveSetting(VS_DontShowMainOptionsOnStart);
  } else if (n == L"object_editing_question_close") {
    Post(HideObjectEditingQuestionWnd, 0);
  } else if (n == L"object_editing_question_edit") {
    Post(HideObjectEditingQuestionWnd, 0);
    if (H().moveToFirstRoomObject != nullptr) H().moveToFirstRoomObject();
  } else if (n == L"webview_open_url") {
    Post(HideMainOptionsWnd, 0);
    CString url;
    // An empty address is refused, as FindText also succeeds for a parameter without text.
    if (FindText(link, L"url", url) && !url.IsEmpty() && H().sendUrlRequest != nullptr) H().sendUrlRequest(url);
  } else if (n == L"webview_open_fromlookup") {
    Post(HideMainOptionsWnd, 0);
    CString lookup;
    if (!FindText(link, L"lookup_url", lookup)) return;
    auto event = std::make_unique<CHLWebviewOpenFromLookupEvent>();
    event->SetLookupUrl(lookup.GetString());
    Post(std::move(event), 0);
  } else if (n == L"chat_to_buddy") {
    const std::int32_t buddyId = FindNumber(link, L"buddy_id");
    // The buddy hook supplies the name, so this works for buddies outside the group, where
    // chat_to_user relies on the player lookup.
    if (buddyId == 0 || H().findBuddyName == nullptr || !H().findBuddyName(buddyId, name)) return;
    SetChatTarget(0, buddyId, name);
    FocusChat();
  } else if (n == L"join_buddy") {
    const std::int32_t buddyId = FindNumber(link, L"buddy_id");
    if (buddyId != 0) Post(WithUserId<CHLGoToUser>(buddyId), 0);
  } else if (n == L"block_buddy") {
    const std::int32_t buddyId = FindNumber(link, L"buddy_id");
    if (buddyId != 0) Post(WithUserId<CHLUserSetBlocked>(buddyId), 0);
  } else if (n == L"remove_buddy") {
    const std::int32_t buddyId = FindNumber(link, L"buddy_id");
    if (buddyId != 0) Post(WithUserId<CHLUserRemovesBuddy>(buddyId), 0);
  } else if (n == L"blocked_buddy_add_as_buddy") {
    const std::int32_t buddyId = FindNumber(link, L"buddy_id");
    if (buddyId == 0) return;
    // The request goes out before the name is known; a failed lookup costs only the chat line. In
    // add_as_buddy the name is a condition instead.
    Post(WithUserId<CHLUserAddBuddy>(buddyId), 0);
    if (H().findBuddyName != nullptr && H().findBuddyName(buddyId, name)) ShowBuddyInviteSent(name);
  } else if (n == L"buddy_goto_home_room") {
    const std::int32_t buddyId = FindNumber(link, L"buddy_id");
    if (buddyId != 0 && H().findBuddyName != nullptr && H().findBuddyName(buddyId, name)) GoToHomeOf(name);
  } else if (n == L"buddies_hide") {
    ReleaseFocus();
    Post(HLE_Int_HideBuddiesWnd, 10);
  }
}

}  // namespace

// Builds a home address from a pattern: "home/%s?x=1" with nick name "A b" gives "home/A%20b". An
// empty pattern or nick name gives an empty string, which GoToHomeOf takes as no destination.
CString FormatHomeUrl(const CString& format, const CString& nickName) {
  std::wstring cut(format.GetString());
  // Everything from the first question mark on is dropped, so a "%s" standing after it is lost as
  // well.
  const std::size_t question = cut.find(L'?');
  if (question != std::wstring::npos) cut.erase(question);
  if (cut.empty() || nickName.IsEmpty()) return CString();
  // The nick name is another user's text: it goes in percent-encoded and only where "%s" stands.
  std::wstring encoded;
  // Encoding works on UTF-8 bytes, so one character can give several groups: U+00E9 becomes
  // %C3%A9. The byte must be unsigned, because isalnum is undefined for negative values other than
  // EOF.
  for (unsigned char byte : plat::WideToUtf8(nickName.GetString())) {
    if (std::isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      encoded += static_cast<wchar_t>(byte);
    } else {
      static const wchar_t kHex[] = L"0123456789ABCDEF";
      encoded += L'%';
      // The high half comes first: byte 0x20 gives "2" and then "0".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  // A plain replacement and not a format call, so other percent signs in the pattern stay as they
  // are. Only the first "%s" is filled; without one the address is returned without the nick name.
  const std::size_t slot = cut.find(L"%s");
  if (slot != std::wstring::npos) cut.replace(slot, 2, encoded);
  return CString(cut.c_str());
}

// Sorts what the interface reports: box notifications go straight to the chat or buddies code, and
// other ids are taken as links. The result is 0 on every path.
std::int32_t OnIFManagerEvent(std::int32_t id, void* data, std::int32_t /*linkId*/, C3DInterfaceControl* control,
                              std::uint32_t /*user*/) {
  switch (id) {
    case kEditEnter:
      // The text is sent first, and only then does the chat let go of the capture.
      Chat()->DoSendChatFromEdit(control);
      Chat()->DoReleaseCapture();
      return 0;
    case kEditChanged:
      Chat()->OnEditActivity();
      return 0;
    case kEditUp:
    case kEditDown:
    case kListUp:
    case kListDown:
      Chat()->OnUpDownKey();
      return 0;
    case kListLeft:
    case kListRight:
      Chat()->OnListFocusOut();
      return 0;
    case kListClick:
      // The one list notification that goes to the buddies interface instead of the chat.
      CBuddiesInterface::GetInstance()->OnListItemClicked(control);
      return 0;
    default:
      break;
  }
  boost::shared_ptr<IFD::CLink> link;
  // For links `data` must point to a boost::shared_ptr<IFD::CLink>, as the cast cannot check it.
  // The copy keeps the link alive while OnLink runs, even if an action drops the interface that
  // owned it. Null data gives an empty link, which the lookups treat as having no parameters.
  if (data != nullptr) link = *static_cast<boost::shared_ptr<IFD::CLink>*>(data);
  OnLink(id, link, control);
  return 0;
}
