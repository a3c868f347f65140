/*
 * Turns group happenings into events for the interface and reads them back on the receiving side.
 * Each notification is one HLE_Int_UserGroupNotification event whose NotifyType parameter tells
 * the kinds apart, with further parameters added by name before it is posted. The static getters
 * take such an event, check its kind and copy the parameters out, returning false when the kind is
 * wrong or a required value is absent. Writers and readers share nothing but the parameter names,
 * so a name changed on one side must be changed on the other.
 */
#include <memory>

#include "events/hl_events_mgr.h"
#include "groups/group_events.h"
#include "groups/groups.h"

namespace Vekra {

namespace {

using GroupEvents::Post;

// Indexed by the notify type itself, so the names must stand in the order of the enumerators.
const wchar_t* const kNotifyTypeNames[] = {
    L"NotifyType_GroupListChange",    L"NotifyType_GroupStateChange",     L"NotifyType_MemberChange",
    L"NotifyType_MemberAvatarChange", L"NotifyType_UserDataChange",       L"NotifyType_LogBookChange",
    L"NotifyType_LeaderRequest",      L"NotifyType_TakeLeadership",       L"NotifyType_LeaderRequestRejected",
    L"NotifyType_CreateGroupError",   L"NotifyType_JoinGroupError",       L"NotifyType_Disconnected",
    L"NotifyType_ErrorResponse",      L"NotifyType_NewLeader",            L"NotifyType_NewChatMessage",
    L"NotifyType_NewUserJoined",      L"NotifyType_LoginFailedError",
};
// This catches a missing or surplus name, but not two names in swapped places.
static_assert(std::size(kNotifyTypeNames) == NotifyType_None);

// Common start of the notifications: the type goes in here, and the caller adds its own parameters
// before posting.
std::unique_ptr<CHLEvent> Notification(std::int32_t type) {
  auto event = std::make_unique<CHLEvent>(HLE_Int_UserGroupNotification);
  (void)event->AddParamInt(L"NotifyType", type);
  return event;
}

// GetNotifyType answers NotifyType_None for null or for another event, so callers asking for a
// real type get false and need no null check of their own.
bool IsOfType(const CHLEvent* event, std::int32_t type) { return CGroups::GetNotifyType(event) == type; }

// Reads into a local first, so the caller's value changes only when the parameter is there.
bool ReadInt(const CHLEvent* event, const wchar_t* name, std::int32_t& out) {
  std::int32_t value = out;
  if (!event->GetParamInt(name, &value)) return false;
  out = value;
  return true;
}

// Flags travel as integers. Anything but 0 reads as true, and a missing flag leaves the caller's
// value alone.
bool ReadFlag(const CHLEvent* event, const wchar_t* name, bool& out) {
  std::int32_t value = out ? 1 : 0;
  if (!event->GetParamInt(name, &value)) return false;
  out = value != 0;
  return true;
}

bool ReadText(const CHLEvent* event, CString& text) { return event->GetParamString(L"TxtMsg", &text); }

// The type is tested first, so an event of another kind leaves id untouched.
bool ReadId(const CHLEvent* event, std::int32_t type, std::int32_t& id) {
  return IsOfType(event, type) && ReadInt(event, L"SatId", id);
}

bool ReadTextOf(const CHLEvent* event, std::int32_t type, CString& text) {
  return IsOfType(event, type) && ReadText(event, text);
}

// The text is optional and comes back empty when absent. Once the type fits, the WasRequested flag
// alone decides the result.
bool ReadTextAndRequested(const CHLEvent* event, std::int32_t type, CString& text, bool& wasRequested) {
  if (!IsOfType(event, type)) return false;
  text.Empty();
  (void)ReadText(event, text);
  return ReadFlag(event, L"WasRequested", wasRequested);
}

}  // namespace

CString GetNotifyTypeName(std::int32_t type) {
  // With 17 names, 0 to 16 give a name, while 17, which is NotifyType_None, and negative values
  // give an empty string.
  return type >= 0 && type < NotifyType_None ? CString(kNotifyTypeNames[type]) : CString();
}

void CGroups::DoNotifyType(std::int32_t type) { Post(Notification(type)); }

// The id goes under SatId, where GetMemberChangeId, GetAvatarChangeId and GetUserDataChangeId look
// for it.
void CGroups::DoHLNotify(std::int32_t type, std::int32_t userId) {
  auto event = Notification(type);
  (void)event->AddParamInt(L"SatId", userId);
  Post(std::move(event));
}

// Serves the kinds that carry only a text, such as an offer of leadership, a rejected request or a
// failed login.
void CGroups::DoHLNotifyText(std::int32_t type, const CString& text) {
  auto event = Notification(type);
  (void)event->AddParamString(L"TxtMsg", text);
  Post(std::move(event));
}

// Both flags are written even when false, because GetJoinGroupError fails if either is absent.
void CGroups::DoHLNotifyJoinGroupError(bool groupInvalid, bool localFile) {
  auto event = Notification(NotifyType_JoinGroupError);
  (void)event->AddParamInt(L"IsGroupInvalid", groupInvalid ? 1 : 0);
  (void)event->AddParamInt(L"IsLocalFile", localFile ? 1 : 0);
  Post(std::move(event));
}

// WasRequested tells the receiver whether the new leader had asked for the role.
void CGroups::DoHLNotifyNewLeader(const CString& text, bool wasRequested) {
  auto event = Notification(NotifyType_NewLeader);
  (void)event->AddParamString(L"TxtMsg", text);
  (void)event->AddParamInt(L"WasRequested", wasRequested ? 1 : 0);
  Post(std::move(event));
}

void CGroups::DoHLNotifyDisconnected(const CString& text, bool wasRequested) {
  auto event = Notification(NotifyType_Disconnected);
  (void)event->AddParamString(L"TxtMsg", text);
  (void)event->AddParamInt(L"WasRequested", wasRequested ? 1 : 0);
  Post(std::move(event));
}

void CGroups::DoHLNotifyLogBookChange(const CString& text, const CString& nickName) {
  auto event = Notification(NotifyType_LogBookChange);
  (void)event->AddParamString(L"TxtMsg", text);
  (void)event->AddParamString(L"Nickname", nickName);
  Post(std::move(event));
}

void CGroups::DoHLNotifyNewChatMessage(const CString& text, std::int32_t fromId, std::int32_t toId,
                                       std::int32_t whisperState) {
  auto event = Notification(NotifyType_NewChatMessage);
  (void)event->AddParamString(L"TxtMsg", text);
  (void)event->AddParamInt(L"FromId", fromId);
  (void)event->AddParamInt(L"ToId", toId);
  (void)event->AddParamInt(L"WhisperState", whisperState);
  Post(std::move(event));
}

void CGroups::DoHLNotifyLeaderRequest(const CString& text, std::int32_t userId) {
  auto event = Notification(NotifyType_LeaderRequest);
  (void)event->AddParamString(L"TxtMsg", text);
  (void)event->AddParamInt(L"SatId", userId);
  Post(std::move(event));
}

void CGroups::DoHLNotifyErrorResponse(const CString& text, std::int32_t msgType, std::int32_t errorCode) {
  auto event = Notification(NotifyType_ErrorResponse);
  (void)event->AddParamString(L"TxtMsg", text);
  (void)event->AddParamInt(L"MsgType", msgType);
  (void)event->AddParamInt(L"ErrorCode", errorCode);
  Post(std::move(event));
}

std::int32_t CGroups::GetNotifyType(const CHLEvent* event) {
  // The NotifyType parameter is only read from a notification event, so an unrelated event cannot
  // pass for one.
  if (!event || event->GetId() != HLE_Int_UserGroupNotification) return NotifyType_None;
  std::int32_t type = NotifyType_None;
  (void)event->GetParamInt(L"NotifyType", &type);
  return type;
}

bool CGroups::GetMemberChangeId(const CHLEvent* event, std::int32_t& id) {
  return ReadId(event, NotifyType_MemberChange, id);
}

bool CGroups::GetAvatarChangeId(const CHLEvent* event, std::int32_t& id) {
  return ReadId(event, NotifyType_MemberAvatarChange, id);
}

bool CGroups::GetUserDataChangeId(const CHLEvent* event, std::int32_t& id) {
  return ReadId(event, NotifyType_UserDataChange, id);
}

bool CGroups::GetLeaderRequest(const CHLEvent* event, CString& text, std::int32_t& id) {
  // The id is read before the text, so it may already be set when a missing text makes the result
  // false.
  if (!ReadId(event, NotifyType_LeaderRequest, id)) return false;
  return ReadText(event, text);
}

bool CGroups::GetTakeLeadershipText(const CHLEvent* event, CString& text) {
  return ReadTextOf(event, NotifyType_TakeLeadership, text);
}

bool CGroups::GetRequestRejectedText(const CHLEvent* event, CString& text) {
  return ReadTextOf(event, NotifyType_LeaderRequestRejected, text);
}

bool CGroups::GetLoginFailedText(const CHLEvent* event, CString& text) {
  return ReadTextOf(event, NotifyType_LoginFailedError, text);
}

bool CGroups::GetJoinGroupError(const CHLEvent* event, bool& groupInvalid, bool& localFile) {
  if (!IsOfType(event, NotifyType_JoinGroupError)) return false;
  // Both flags are read before the result is formed, so one that is present reaches the caller
  // even if the other is missing.
  const bool invalidThere = ReadFlag(event, L"IsGroupInvalid", groupInvalid);
  const bool localThere = ReadFlag(event, L"IsLocalFile", localFile);
  return invalidThere && localThere;
}

bool CGroups::GetDisconnected(const CHLEvent* event, CString& text, bool& wasRequested) {
  return ReadTextAndRequested(event, NotifyType_Disconnected, text, wasRequested);
}

bool CGroups::GetNewLeader(const CHLEvent* event, CString& text, bool& wasRequested) {
  return ReadTextAndRequested(event, NotifyType_NewLeader, text, wasRequested);
}

bool CGroups::GetErrorResponse(const CHLEvent* event, CString& text, std::int32_t& msgType, std::int32_t& errorCode) {
  if (!IsOfType(event, NotifyType_ErrorResponse)) return false;
  // Both numbers are tried before either absence is judged, and the text is read only when both
  // are there.
  const bool typeThere = ReadInt(event, L"MsgType", msgType);
  const bool codeThere = ReadInt(event, L"ErrorCode", errorCode);
  if (!typeThere || !codeThere) return false;
  return ReadText(event, text);
}

bool CGroups::GetNewChatMessage(const CHLEvent* event, CString& text, std::int32_t& fromId, std::int32_t& toId,
                                std::int32_t& whisperState) {
  if (!IsOfType(event, NotifyType_NewChatMessage)) return false;
  // Text and whisper state get defaults here because neither is required, unlike the two ids
  // below.
  whisperState = 0;
  text.Empty();
  (void)ReadText(event, text);
  const bool fromThere = ReadInt(event, L"FromId", fromId);
  const bool toThere = ReadInt(event, L"ToId", toId);
  if (!fromThere || !toThere) return false;
  std::int32_t state = 0;
  // Only the three known states pass: a stored 2 comes back as 2, while a stored 3 or -1 comes
  // back as 0.
  if (event->GetParamInt(L"WhisperState", &state) && state >= 0 && state < 3) whisperState = state;
  return true;
}

}  // namespace Vekra
