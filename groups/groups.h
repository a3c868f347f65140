// The group session: the user's group, its own mode in it, and the per-frame step.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/singleton.h"
#include "groups/group_packets_mgr.h"
#include "groups/group_pkt.h"
#include "platform/text/cstring.h"

namespace Vekra {

// What a login that succeeds repeats: nothing, the join of the join target, or a rejoin of the
// current group.
enum RetryKind : std::int32_t { Retry_None = 0, Retry_Join = 2, Retry_Rejoin = 3 };

// A join the connection is to make; text 1 and text 2 go to the server in the join packet.
struct CGroupJoinRequest {
  std::int32_t retryKind = Retry_None;
  CString text1;
  CString text2;
};

class CHLEvent;

// What a group notification (HLE_Int_UserGroupNotification) tells the interface.
enum NotifyType : std::int32_t {
  NotifyType_GroupListChange = 0,
  NotifyType_GroupStateChange,
  NotifyType_MemberChange,
  NotifyType_MemberAvatarChange,
  NotifyType_UserDataChange,
  NotifyType_LogBookChange,
  NotifyType_LeaderRequest,
  NotifyType_TakeLeadership,
  NotifyType_LeaderRequestRejected,
  NotifyType_CreateGroupError,
  NotifyType_JoinGroupError,
  NotifyType_Disconnected,
  NotifyType_ErrorResponse,
  NotifyType_NewLeader,
  NotifyType_NewChatMessage,
  NotifyType_NewUserJoined,
  NotifyType_LoginFailedError,
  NotifyType_None,  // not a notification
};
// The type's name, for traces; empty outside 0 to 16.
CString GetNotifyTypeName(std::int32_t type);

class CGroups : public CTVekSingleton<CGroups> {
public:
  // Notifications: each posts one HLE_Int_UserGroupNotification with no delay, so the interface
  // hears them at the next pump, in the order raised.
  void DoNotifyType(std::int32_t type);
  void DoHLNotify(std::int32_t type, std::int32_t userId);
  void DoHLNotifyText(std::int32_t type, const CString& text);
  void DoHLNotifyJoinGroupError(bool groupInvalid, bool localFile);
  void DoHLNotifyNewLeader(const CString& text, bool wasRequested);
  void DoHLNotifyDisconnected(const CString& text, bool wasRequested);
  void DoHLNotifyLogBookChange(const CString& text, const CString& nickName);
  void DoHLNotifyNewChatMessage(const CString& text, std::int32_t fromId, std::int32_t toId, std::int32_t whisperState);
  void DoHLNotifyLeaderRequest(const CString& text, std::int32_t userId);
  void DoHLNotifyErrorResponse(const CString& text, std::int32_t msgType, std::int32_t errorCode);

  // Readers for the notification's handler. Each answers false for another event or another
  // type, or when a parameter it needs is missing.
  // "NotifyType", or NotifyType_None.
  static std::int32_t GetNotifyType(const CHLEvent* event);
  static bool GetMemberChangeId(const CHLEvent* event, std::int32_t& id);
  static bool GetAvatarChangeId(const CHLEvent* event, std::int32_t& id);
  static bool GetUserDataChangeId(const CHLEvent* event, std::int32_t& id);
  // Needs "SatId"; the result says whether the text was there.
  static bool GetLeaderRequest(const CHLEvent* event, CString& text, std::int32_t& id);
  // The result says whether the text was there.
  static bool GetTakeLeadershipText(const CHLEvent* event, CString& text);
  static bool GetRequestRejectedText(const CHLEvent* event, CString& text);
  static bool GetLoginFailedText(const CHLEvent* event, CString& text);
  // Both must be there; any non-zero value is true.
  static bool GetJoinGroupError(const CHLEvent* event, bool& groupInvalid, bool& localFile);
  // Needs "WasRequested"; a missing text reads empty.
  static bool GetDisconnected(const CHLEvent* event, CString& text, bool& wasRequested);
  static bool GetNewLeader(const CHLEvent* event, CString& text, bool& wasRequested);
  // Needs "MsgType" and "ErrorCode"; the result says whether the text was there.
  static bool GetErrorResponse(const CHLEvent* event, CString& text, std::int32_t& msgType, std::int32_t& errorCode);
  // Needs "FromId" and "ToId"; a missing text reads empty; a whisper state outside 0 to 2 reads 0.
  static bool GetNewChatMessage(const CHLEvent* event, CString& text, std::int32_t& fromId, std::int32_t& toId,
                                std::int32_t& whisperState);

  bool IsFollowerMode() const { return m_inGroup && m_ownMode == Mode_Follower; }
  bool IsCatchupMode() const { return m_inGroup && m_ownMode == Mode_Catchup; }
  // Once per frame, from the high-level event pump.
  void DoFrameStep();

  // Assigned by the group server; 0 until known.
  std::int32_t GetUserId() const { return m_userId; }
  void SetUserId(std::int32_t userId) { m_userId = userId; }
  bool IsActive() const { return m_active; }
  void SetActive(bool active) { m_active = active; }

  // Remembered by a join that failed for want of a login, or by a leave for a new login.
  void SetRetryAfterLogin(std::int32_t kind) { m_retryKind = kind; }
  std::int32_t GetRetryKind() const { return m_retryKind; }
  // After a successful login, with the account's e-mail (text 1) and password (text 2): repeats
  // the remembered join once. Nothing when none waits; when the connection is already active or
  // the user is in a group, the remembered join is dropped.
  void DoRetryAfterLogin(const CString& text1, const CString& text2);
  // The join handed to the connection, until the connection takes it.
  std::optional<CGroupJoinRequest> TakeJoinRequest();

  // The connection to the group server.
  CGroupPacketsMgr& GetPacketsMgr() { return m_packetsMgr; }

  // Set by the join and leave handling of the session.
  bool m_inGroup = false;
  std::int32_t m_ownMode = kGroupModeNone;

private:
  CGroupPacketsMgr m_packetsMgr;
  std::int32_t m_retryKind = Retry_None;
  std::optional<CGroupJoinRequest> m_joinRequest;
  // Read from the request and login threads too.
  std::atomic<std::int32_t> m_userId{0};
  std::atomic<bool> m_active{false};
};

// Lets the high-level event pump ask the session whether the user follows a leader and run its
// frame step. Called once at start-up.
void RegisterGroupsEventHooks();
// Lets the login manager read the group connection's user id and active flag and run the join
// that waits for the login. Called once at start-up.
void RegisterGroupsLoginHooks();

}  // namespace Vekra
