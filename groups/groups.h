// The group session: the user's group, its own mode in it, and the per-frame step.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "core/singleton.h"
#include "groups/behaviour_agent.h"
#include "groups/catchup_agent.h"
#include "groups/group_member.h"
#include "groups/group_packets_mgr.h"
#include "groups/group_pkt.h"
#include "net/rrobin.h"
#include "platform/text/cstring.h"

namespace Vekra {

// What a login that succeeds repeats: nothing, the join of the join target, or a rejoin of the
// current group.
enum RetryKind : std::int32_t { Retry_None = 0, Retry_Join = 2, Retry_Rejoin = 3 };

// A group as the session knows it: where its server is, what it is called, and what a join of it
// sends. Text 1 and text 2 are the account's e-mail and password.
struct CGroupInfo {
  CString address;           // as given: a host name or a dotted address
  std::uint32_t ip = 0;      // resolved (GroupAddressFromBytes form); 0 when unknown
  std::uint16_t port = 0;
  bool flagA = false;        // listed
  bool flagB = false;        // join here
  bool flagC = false;        // any other group of the server
  bool flag4 = false;        // bit 5 of the join response, kept only
  CString name;
  std::int32_t groupId = 0;
  std::int32_t targetUserId = 0;
  CString text1;
  CString text2;
  std::int32_t kind = kGroupModeNone;  // 0 marks a create; for a join the mode asked for

  void Reset() { *this = CGroupInfo(); }
};

// Tooltip kinds the session withdraws.
enum GroupTooltipKind : std::int32_t {
  Tooltip_WaitingForLeaderInWebView = 4,
  Tooltip_LeaderNotResponding = 6,
  Tooltip_FollowerInactiveInterface = 8,
  Tooltip_LeaderOutOfFocus = 9,
  Tooltip_NobodyIsFollowing = 10,
  Tooltip_NewLeader = 15,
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
  // Registers the session's listeners.
  CGroups();
  ~CGroups() override;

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

  // ---- queries: cheap, for every frame ----
  bool IsFollowerMode() const { return m_inGroup && m_ownMode == Mode_Follower; }
  bool IsCatchupMode() const { return m_inGroup && m_ownMode == Mode_Catchup; }
  bool IsDetachedMode() const { return m_inGroup && m_ownMode == Mode_Detached; }
  bool IsLeaderMode() const { return m_inGroup && m_ownMode == Mode_Leader; }
  bool IsInGroup() const { return m_inGroup; }
  bool IsOnlineInGroup() const { return m_inGroup && m_onlineConfirmed; }
  bool IsConnectPending() const { return m_connectPurpose != 0; }
  bool IsFollowRequestPending() const {
    return m_followRequested && (m_ownMode == Mode_Detached || m_ownMode == Mode_Leader);
  }
  bool AmILeader() const { return IsLeader(m_userId); }
  bool IsLeader(std::int32_t userId) const { return !m_order.empty() && m_order.front() == userId; }
  std::int32_t GetLeaderId() const;
  bool GetLeaderData(CGroupUserData& out) const { return GetMember(GetLeaderId(), out); }
  CString GetGroupName() const { return m_inGroup ? m_current.name : CString(); }
  std::int32_t GetGroupId() const { return m_inGroup ? m_current.groupId : 0; }
  CString GetGroupHomeText() const { return m_homeText; }
  CString GetInvitationLink() const { return m_invitationLink; }
  CString GetJoinTargetName() const { return m_joinTarget.name; }
  bool GetJoinTarget(CString& address, std::uint16_t& port, CString& name, std::int32_t& groupId) const;
  bool HasMember(std::int32_t userId) const { return m_members.count(userId) != 0; }
  bool GetMember(std::int32_t userId, CGroupUserData& out) const;
  CGroupMember* FindMember(std::int32_t userId) const;
  std::int32_t GetMemberMode(std::int32_t userId) const;
  bool IsMemberShown(std::int32_t userId) const;
  bool IsMemberMarked(std::int32_t userId) const;
  CString GetMemberNickName(std::int32_t userId) const;
  // A special target's name, the nick name, or the id in decimal.
  CString GetMemberDisplayName(std::int32_t userId) const;
  int CountFollowers(bool includeCatchup) const;
  int CountActiveFollowers() const;
  int CountOldClientFollowers() const;
  bool IsLeaderWithoutPlace() const;
  bool IsOwnAvatarTextMissing() const;
  bool IsCurrentGroupServer(const CString& address, std::uint16_t port) const;
  void CopyMemberOrder(std::list<std::int32_t>& out) const { out = m_order; }
  std::int32_t GetOwnMode() const { return m_ownMode; }
  std::int32_t GetAwaitingReply() const { return m_awaitingReply; }
  std::int32_t GetConnectPurpose() const { return m_connectPurpose; }
  std::int32_t GetConnectAttempts() const { return m_connectAttempts; }
  const CGroupInfo& GetCurrentGroup() const { return m_current; }
  const CGroupInfo& GetConnectingIdentity() const { return m_connecting; }

  // Assigned by the group server; 0 when not in a group. Read from the login manager's threads.
  std::int32_t GetUserId() const { return m_userId; }
  void SetUserId(std::int32_t userId) { m_userId = userId; }
  // In a group: the login manager then takes the group's user id.
  bool IsActive() const { return m_inGroup; }

  // ---- commands, main thread only ----
  // The own status: stores it, sends it and re-arms the status timer.
  void SendStatusPacket(const CGroupUserStatus& status);
  void DoSendChatText(const CString& text, std::int32_t target) { DoSendChatMsg(text, target); }
  void DoSendChatMsg(const CString& text, std::int32_t target);
  void DoSendLocationChange(std::uint32_t cityId, const CString& location);
  // A null text leaves that field out.
  void DoSendCityVillageData(std::uint32_t cityId, const CString* location, const CString* roomName);
  void DoSendRoomName(const CString* roomName);
  void DoSendWebViewUrl(const CString* url);
  void DoSendAvatarChange(const CString* appearance, bool avatarFlag);
  void SetOutOfFocus(bool outOfFocus);
  void SetGroupsHidden(bool hidden);
  void SetAdultContentAllowed(bool allowed) { m_adultAllowed = allowed; }
  bool IsAdultContentAllowed() const { return m_adultAllowed; }
  void DoLeaveGroup() { DoDisconnect(CString()); }
  void DoDisconnect(const CString& reason);
  void DoLeaveForRelogin();
  // Remembered by a join that failed for want of a login, or by a leave for a new login.
  void SetRetryAfterLogin(std::int32_t kind) { m_retryKind = kind; }
  std::int32_t GetRetryKind() const { return m_retryKind; }
  // After a successful login, with the account's e-mail (text 1) and password (text 2): repeats
  // the remembered join once. Nothing when none waits; while connecting or in a group, the
  // remembered join is dropped.
  void DoRetryAfterLogin(const CString& text1, const CString& text2);
  // Once per frame, from the high-level event pump.
  void DoFrameUpdate();

  // Leadership and following, asked by the user.
  void DoStartFollowing();
  void DoDetach();
  void DoResumeLeadership();
  void AcceptLeadership();
  void DeclineLeadership();
  void DoOfferLeadership(const CString& text, std::int32_t userId);
  void DoSendLeaderRequest(const CString& text);
  // With `always`, the member's later requests are refused at once.
  void DoRejectLeaderRequest(const CString& text, std::int32_t userId, bool always);
  bool IsLeadershipOffered() const { return m_leadershipOffered; }
  // The behaviour agent took the own user into the web view after the leader.
  bool IsFollowedIntoWebView() const { return m_behaviourAgent.IsFollowedIntoWebView(); }
  CBehaviourAgent& GetBehaviourAgent() { return m_behaviourAgent; }
  CCatchupAgent& GetCatchupAgent() { return m_catchupAgent; }
  bool IsHandOverOffered() const { return m_handOverOffered; }
  // The follower's watch on its leader, every frame.
  void DoCheckLeaderOutOfFocus();
  void DoCheckLeaderNotResponding();

  // Mode changes (also the server's new leader).
  void DoSetLeaderMode();
  void DoSetFollowerMode();
  void DoSetDetachedMode();
  void DoStartCatchup(std::int32_t targetId);
  void DoSendModeChange(std::int32_t mode, bool leaderFlag);

  // ---- connecting, creating, joining ----
  void SetJoinTarget(const CString& address, std::uint16_t port, const CString& name, std::int32_t groupId,
                     std::int32_t targetUserId);
  bool DoCreateGroup(const CString& text1, const CString& text2, const CString& name, bool listed);
  bool DoCreateGroupAt(const CString& text1, const CString& text2, const CString& address, std::uint16_t port,
                       const CString& name, bool listed);
  bool DoJoinTarget(const CString& text1, const CString& text2, std::int32_t kind, bool joinHere);
  bool DoRejoinCurrentGroup(const CString& text1, const CString& text2, std::int32_t kind);
  bool DoJoinUsersGroup(std::int32_t targetUserId, bool otherGroup);
  bool ConnectGroup();
  bool DoSendJoinPacket();

  // ---- packets ----
  // The HLE_Int_MsgPacketReceived handler: one packet from the connection.
  void DoProcessReceivedPackets();
  // True when the caller must delete the packet.
  bool DoDispatchGroupPacket(std::unique_ptr<CGroupPkt>& packet);

  // The location without its ";auth=" part; true when there was one.
  static bool StripAuthParam(const CString& text, CString& out);

  // The connection to the group server.
  CGroupPacketsMgr& GetPacketsMgr() { return m_packetsMgr; }

  // Set by the join and leave handling of the session.
  bool m_inGroup = false;
  std::int32_t m_ownMode = kGroupModeNone;

private:
  static void OnHLEvent(CHLEvent* event);
  static void OnExternalHLEventCallback(CHLEvent* event);
  void DoProcessHLEvent(CHLEvent* event);
  void OnExternalHLEvent(CHLEvent* event);

  void DoResetGroup();
  void DoResetState();
  bool DoAddMember(std::int32_t userId, const CString& nickName, std::int32_t clientVersion);
  bool DoRemoveMember(std::int32_t userId);
  void DoAddLogBookLine(const CString& text, const CString& name);
  void CancelTooltip(std::int32_t kind);
  void CancelLeaderNotResponding();
  void CancelLeaderOutOfFocus();
  void CloseAvatarWindows();
  void RestartStatusCadence();
  void CheckNobodyFollowing();
  bool AnyFollowerOrCatchup() const;
  bool QueueUserData(std::unique_ptr<CGroupPkt> packet);
  void DoUpdateMemberMarks(std::int32_t userId);
  void DoUpdateLeaderDistances(const CGroupUserData& leader);
  void OnPositionChanged(std::int32_t userId);
  void UpdateAwayFlag();

  // Connecting.
  void PrepareJoin(bool rejoin);
  bool DoJoinByAddress(const CString& text1, const CString& text2, std::int32_t kind, bool joinHere);
  bool DoJoinResolved(const CString& text1, const CString& text2, std::int32_t kind, const CGroupInfo& target);
  bool DoJoinTargetResolved();
  bool StartJoin();
  bool DoConnectForCreate();
  void DoNextCreateAttempt();
  void DropAddressRecord(bool report, LONG state);
  void DoOnConnectFinished();
  void OnConnectingTimeout();
  void OnCreateTimeout();
  void OnJoinTimeout();
  void OnGoToUser(CHLEvent* event);
  void OnGoToOtherGroup();
  // Whether credentials may go to the connecting address: one the universe names for groups, or
  // the current group that such a server gave.
  bool IsTrustedJoinAddress(std::uint32_t ip, std::uint16_t port) const;

  // Handlers by packet type.
  void DoProcessJoinGroupResponsePkt(const CGroupPkt& packet);
  void DoProcessDisconnectPkt(const CGroupPkt& packet);
  void DoProcessUserOnlinePkt(const CGroupPkt& packet);
  void DoProcessUserOfflinePkt(const CGroupPkt& packet);
  void DoProcessLoginFailedPkt(const CGroupPkt& packet);
  void DoProcessErrorResponsePkt(const CGroupPkt& packet);
  void DoProcessChangeOfLeaderPkt(const CGroupPkt& packet);
  void DoProcessNewLeaderPkt(const CGroupPkt& packet);
  void DoProcessLeaderRequestPkt(const CGroupPkt& packet);
  void DoProcessRejectLeaderRequestPkt(const CGroupPkt& packet);
  bool DoProcessStatusPkt(std::unique_ptr<CGroupPkt>& packet);
  bool DoProcessHLEventPkt(std::unique_ptr<CGroupPkt>& packet);
  void DoProcessChatMsgPkt(const CGroupPkt& packet);
  void DoProcessUserDataPkt(const CGroupPkt& packet);
  void DoProcessChatServerMsgPkt(const CGroupPkt& packet);
  void DoProcessCatchupPkt(const CGroupPkt& packet);
  void DoProcessObjectPkt(const CGroupPkt& packet);
  void DoSendObject(CHLEvent* event);
  void DoSendRejectLeaderRequest(const CString& text, std::int32_t userId);

  CGroupPacketsMgr m_packetsMgr;
  CBehaviourAgent m_behaviourAgent;
  CCatchupAgent m_catchupAgent;

  std::atomic<std::int32_t> m_userId{0};
  CString m_homeText;
  bool m_onlineConfirmed = false;
  std::int32_t m_awaitingReply = 0;
  std::int32_t m_connectPurpose = 0;
  bool m_adultAllowed = false;
  bool m_awaitingLeaderStatus = false;
  bool m_leadershipOffered = false;
  bool m_leaderRequestSent = false;
  bool m_handOverOffered = false;
  bool m_followRequested = false;
  CString m_invitationLink;
  CString m_pendingAppearance;
  CString m_pendingLimits;
  bool m_pendingServerMark = false;
  bool m_outOfFocus = false;
  bool m_groupsHidden = false;
  std::int64_t m_leaderOutOfFocusSince = 0;
  bool m_leaderNotRespondingShown = false;
  bool m_leaderOutOfFocusShown = false;

  std::map<std::int32_t, std::unique_ptr<CGroupMember>> m_members;
  std::list<std::int32_t> m_order;

  CGroupInfo m_createTarget;
  CGroupInfo m_current;
  CGroupInfo m_joinTarget;
  CGroupInfo m_connecting;
  CGroupInfo m_connectRequest;
  CGroupInfo m_retry;
  std::int32_t m_retryKind = Retry_None;
  bool m_rejoin = false;
  // The group a trusted server's join response named: rejoins and moves within it may go there.
  std::uint32_t m_trustedGroupIp = 0;
  std::uint16_t m_trustedGroupPort = 0;

  RRobin m_rrobin;
  std::unique_ptr<RRobinAddress> m_addressRecord;
  std::int32_t m_connectAttempts = 0;
  std::int32_t m_refreshCountdown = 10;
};

// Lets the high-level event pump ask the session whether the user follows a leader and run its
// frame step, and the members' avatars follow their records. Called once at start-up.
void RegisterGroupsEventHooks();
// Lets avatars read the own user id and a member's last report.
void RegisterGroupsAvatarHooks();
// Lets the login manager read the group connection's user id and active flag and run the join
// that waits for the login. Called once at start-up.
void RegisterGroupsLoginHooks();

}  // namespace Vekra
