/*
 * Turns party chat and whispers into lines for the chat window and plays the avatar emote that a
 * plain chat line names. Whispers arrive through the handler registered at the end, other messages
 * through DoNotifyNewChatMessage; both end in AddChatMessage, which builds the line, may run an
 * emote and passes the result to the registered chat window callback. The callbacks sit in one
 * shared struct and are tested before use, so the code also runs with none registered. The
 * remaining handlers fill in the data for a party join and request the airport when no place is
 * shown.
 */
#include "app/party_chat.h"

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "core/time_utils.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/group_pkt.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"
#include "platform/text/format.h"

namespace {

AppPartyChatServices g_chatServices;

// Both texts are used as formats that take the name first and the message second.
constexpr int kSentWhisperText = 294;
constexpr int kReceivedWhisperText = 295;
constexpr int kWhisperSent = 1;
constexpr int kWhisperReceived = 2;

// Whisper states outside 0-2 are plain chat lines.
int WhisperState(int state) { return state < 0 || state > kWhisperReceived ? 0 : state; }

// Attitudes and actions carry the same two parameters, so the event id alone tells them apart.
void PostAvatarEvent(std::int32_t id, int userId, const CString& emoteName) {
  auto event = std::make_unique<Vekra::CHLEvent>(id);
  event->SetParamInt(L"SatId", userId);
  event->SetParamString(L"EmoteName", emoteName.GetString());
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), L"CAppForm::DoExecuteEmote", __LINE__, 0);
}

}  // namespace

// Replaces the whole set: a callback left empty here is unset even if an earlier call had given
// one.
void SetAppPartyChatServices(AppPartyChatServices services) { g_chatServices = std::move(services); }

// State 0 with name "Ann" and message "hi" gives "Ann: hi"; an empty name leaves the bare message.
// Whispers take their wording from the program texts and are not searched for emotes.
void CAppForm::AddChatMessage(int senderId, const CString& name, int receiverId, const CString& message, int state) {
  (void)receiverId;
  CString line;
  if (state == kWhisperSent || state == kWhisperReceived) {
    line = name.IsEmpty()
               ? message
               : CString(plat::Format(ProgramText(state == kWhisperSent ? kSentWhisperText : kReceivedWhisperText)
                                          .GetString(),
                                      name.GetString(), message.GetString())
                             .c_str());
  } else {
    line = name.IsEmpty() ? message : name + L": " + message;
    ChatEmote emote;
    CString word;
    if (g_chatServices.findEmote && g_chatServices.findEmote(message, senderId, emote, word)) {
      // An emote word starting with "/" is a command. That matters twice: a command can play for a
      // follower, and the emote's own text replaces the chat line.
      const bool command = word.Left(1) == L"/";
      DoExecuteEmote(emote, senderId, command);
      if (command) GetEmoteChatText(emote, senderId, line);
    }
  }
  // A command whose emote text came back empty leaves an empty line, which is dropped here
  // although its animation may have been played.
  if (!line.IsEmpty() && g_chatServices.addGroupChatLine) g_chatServices.addGroupChatLine(line);
}

void CAppForm::DoExecuteEmote(const ChatEmote& emote, int userId, bool command) {
  // Attitudes return before the member checks below, so they are also sent for a follower or for a
  // member who is not shown.
  if (emote.attitude) {
    PostAvatarEvent(Vekra::HLE_Int_SetAvatarAttitude, userId, emote.animationExportName);
    return;
  }
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  if (!groups->IsMemberShown(userId)) return;
  const int mode = groups->GetMemberMode(userId);
  if (mode == Vekra::Mode_Follower || mode == Vekra::Mode_Catchup) {
    // A follower's avatar moves with its leader: only an emote typed as a command plays, and the
    // user stops following for it.
    if (!command) return;
    // Another member's command just plays the animation; the user's own following changes only for
    // the user's own command.
    if (userId == groups->GetUserId()) {
      if (groups->IsLeader(userId))
        groups->DoResumeLeadership();
      else
        groups->DoDetach();
    }
  }
  PostAvatarEvent(Vekra::HLE_Int_PlayAvatarAction, userId, emote.animationExportName);
}

// Overwrites the line in both cases, with empty text when there is nothing to show. A text "%1
// waves" for the nickname "Ann" becomes "Ann waves".
void CAppForm::GetEmoteChatText(const ChatEmote& emote, int userId, CString& line) {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  CString text;
  if (userId == groups->GetUserId()) {
    text = emote.messageSelf;
  } else {
    text = emote.messageOthers;
    if (!text.IsEmpty()) {
      const bool hidden = g_chatServices.isMemberPlaceHidden ? g_chatServices.isMemberPlaceHidden(userId, emote.attitude)
                                                             : IsMemberPlaceHidden(userId, emote.attitude);
      if (hidden) text.Empty();
    }
  }
  if (!text.IsEmpty()) text.Replace(L"%1", groups->GetMemberNickName(userId).GetString());
  line = text;
}

// The order of the tests decides: the flag shows the member whatever the place, then come the
// missing place, the view bytes and last the distance.
bool MemberPlaceHidden(const Vekra::CGroupUserData& member, const Vekra::CGroupUserData* own, bool flag,
                       int rangeHundredths) {
  if (flag) return false;
  if (member.m_cityId == 0 && member.GetLocationText().IsEmpty()) return true;
  // The member's two view bytes: in the 3D world, in the web view.
  const bool in3D = member.m_in3DView;
  // A member with both view bytes set counts as visible here, without a distance test.
  if (member.m_inWebView) return !in3D;
  if (!in3D) return true;
  if (!own) return false;
  // The call is made for the distance and its travel time is dropped.
  float distance = 0.0f;
  (void)GetTravelTimeMs(own->GetPosition(), own->GetLookAt(), member.GetPosition(), member.GetLookAt(),
                        member.m_walkSpeedLimit, &distance);
  // A range of 1500 means 15.0 units; a member at exactly 15.0 is still in range.
  return distance > 0.01f * static_cast<float>(rangeHundredths);
}

bool CAppForm::IsMemberPlaceHidden(int memberId, bool flag) {
  const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  if (memberId == groups->GetUserId()) return false;
  Vekra::CGroupUserData member;
  // This comes before the flag is looked at, so an unknown member is hidden even for an attitude.
  if (!groups->GetMember(memberId, member)) return true;
  Vekra::CGroupUserData own;
  const bool hasOwn = groups->GetMember(groups->GetUserId(), own);
  const int range = CUniverse::GetInstance()->GetGroupsParams().GetIntParam(Vekra::GP_Avatar_EmoteRangeRadius);
  return MemberPlaceHidden(member, hasOwn ? &own : nullptr, flag, range);
}

void DoNotifyNewChatMessage(Vekra::CHLEvent* event) {
  const int state = WhisperState(HLEventInt(event, L"WhisperState"));
  const int from = HLEventInt(event, L"FromId");
  const int to = HLEventInt(event, L"ToId");
  // For a whisper sent from 5 to 9 the name shown is that of 9, while 5 stays the sender for the
  // emote. Otherwise the name is the sender's.
  const int other = state == kWhisperSent ? to : from;
  CString name = ::GetGroupTargetName(other);
  if (name.IsEmpty()) name = Vekra::CGroups::GetInstance()->GetMemberNickName(other);
  if (name.IsEmpty() && g_chatServices.buddyName) name = g_chatServices.buddyName(other);
  CAppForm::AddChatMessage(from, name, to, HLEventText(event, L"TxtMsg"), state);
}

bool CAppForm::DoProcessIntHLEvent_GoToAirportIfInBadState() {
  if (!ShowsNoPlace()) return false;
  (void)app::CL(CLOp::GoToAirport);
  return true;
}

void CAppForm::DoProcessIntHLEvent_RequestExtJoinGroupData() {
  int cityId = 0;
  bool loading = false;
  // A pending load names the place the user is heading for, so its city wins over the current one.
  GetLoadingState().GetPending(&cityId, nullptr, &loading);
  if (!loading) cityId = InCity ? app::CurrentCityId() : 0;
  CString place;
  // An open room clears the city id, so a join travels with a room or a city but not both.
  if (app::CurrentRoomUrl(place)) cityId = 0;
  Vekra::CHLRequestResult::GetInstance()->SetExtJoinGroupData(GetBrowserId(), cityId, place,
                                                              static_cast<std::int64_t>(GetTimeMs64()));
}

void InstallPartyChatHandlers() {
  SetMainViewHLHandler(Vekra::Whisper_Received, [](Vekra::CHLEvent* event) {
    CAppForm::AddChatMessage(HLEventInt(event, L"SenderId"), HLEventText(event, L"Nickname"),
                             HLEventInt(event, L"ReceiverId"), HLEventText(event, L"ChatMsg"),
                             WhisperState(HLEventInt(event, L"WhisperState")));
  });
  SetMainViewHLHandler(Vekra::HLE_Int_Request_ExtJoinGroupData,
                       [](Vekra::CHLEvent*) { CAppForm::DoProcessIntHLEvent_RequestExtJoinGroupData(); });
  SetMainViewHLHandler(Vekra::HLE_Int_GoToAirportIfInBadState,
                       [](Vekra::CHLEvent*) { (void)CAppForm::DoProcessIntHLEvent_GoToAirportIfInBadState(); });
}
