// What the session does with each packet the group server sends.
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "groups/buddy_data_mgr.h"
#include "groups/group_events.h"
#include "groups/group_pkts.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "platform/strings/lingvex.h"

namespace Vekra {

namespace {

using GroupEvents::Post;
using GroupEvents::Dispatch;
using GroupEvents::Cancel;

CString Lingvex(enumLangStringTable id) {
  CString text;
  (void)CLingvex::GetString(id, text);
  return text;
}

// Packets hold ids unsigned, while special targets are negative. The cast makes them comparable,
// so 0xFFFFFFFF becomes -1.
std::int32_t Signed(std::uint32_t id) { return static_cast<std::int32_t>(id); }

// 2: a private line to the own user; 1: a private line the own user sent; 0: a line to the group.
std::int32_t WhisperState(std::int32_t sender, std::int32_t target, std::int32_t own) {
  // The target is tested first, so a line the own user sends to itself is 2, not 1.
  if (target == own || target == kTargetSelf) return 2;
  // Targets from -8 to -1 stand for no single user, so a line sent there is not private. With own
  // id 5, a line from 5 to 7 gives 1.
  if ((sender == own || sender == kTargetSelf) && !(target >= -8 && target <= -1)) return 1;
  return 0;
}

}  // namespace

// Takes one packet per call. A queue with several needs as many calls.
void CGroups::DoProcessReceivedPackets() {
  std::unique_ptr<CGroupPkt> packet = m_packetsMgr.TakeReceivedPacket();
  if (!packet) return;
  if (DoDispatchGroupPacket(packet)) packet.reset();
}

// Returns true when the caller still owns the packet. False means that the status or event handler
// has moved it into m_behaviourAgent and the pointer is empty.
bool CGroups::DoDispatchGroupPacket(std::unique_ptr<CGroupPkt>& packet) {
  if (!packet) return true;
  // The buddy manager is asked first, and a packet it takes changes nothing in the group.
  if (CBuddyDataMgr::GetInstance()->DispatchBuddyPacket(*packet)) return true;
  // Must be noted before the sender id is replaced below, as the slot can no longer be recognised
  // afterwards.
  const bool fromLeaderSlot = Signed(packet->GetSenderId()) == kTargetLeader;
  // Every handler below reads the leader's own id.
  if (fromLeaderSlot) packet->SetSenderId(static_cast<std::uint32_t>(GetLeaderId()));
  const std::int32_t sender = Signed(packet->GetSenderId());
  const bool away = (packet->GetFlags() & PktFlag_SenderAway) != 0;
  // The away flag comes with every packet, so whatever a member sends refreshes it.
  if (CGroupMember* member = FindMember(sender)) member->m_away = away;
  // Keeps the time that DoCheckLeaderOutOfFocus measures from. The leader's slot counts even while
  // no leader id is known.
  if (IsFollowerMode() && (fromLeaderSlot || (sender != 0 && sender == GetLeaderId()))) {
    if (!away) {
      m_leaderOutOfFocusSince = 0;
      CancelLeaderOutOfFocus();
    } else if (m_leaderOutOfFocusSince == 0) {
      // Only the first away packet starts the clock. Later ones leave it, or the absence would
      // never grow long enough for a warning.
      m_leaderOutOfFocusSince = HLEventClockNow();
    }
  }
  // This refers to the packet itself. The two cases that may give the packet away return at once,
  // so the reference is not used after that.
  const CGroupPkt& p = *packet;
  switch (p.GetType()) {
    case MSGT_JoinGroupResponse: DoProcessJoinGroupResponsePkt(p); break;
    case MSGT_Disconnect: DoProcessDisconnectPkt(p); break;
    case MSGT_UserOnline: DoProcessUserOnlinePkt(p); break;
    case MSGT_UserOffline: DoProcessUserOfflinePkt(p); break;
    case MSGT_LoginFailed: DoProcessLoginFailedPkt(p); break;
    case MSGT_ErrorResponse: DoProcessErrorResponsePkt(p); break;
    case MSGT_ChangeOfLeader: DoProcessChangeOfLeaderPkt(p); break;
    case MSGT_NewLeader: DoProcessNewLeaderPkt(p); break;
    case MSGT_LeaderRequest: DoProcessLeaderRequestPkt(p); break;
    case MSGT_RejectLeaderRequest: DoProcessRejectLeaderRequestPkt(p); break;
    case MSGT_Status: return DoProcessStatusPkt(packet);
    case MSGT_HLEvent: return DoProcessHLEventPkt(packet);
    case MSGT_ChatMsg: DoProcessChatMsgPkt(p); break;
    case MSGT_UserData: DoProcessUserDataPkt(p); break;
    case MSGT_ChatServer: DoProcessChatServerMsgPkt(p); break;
    case MSGT_Catchup: DoProcessCatchupPkt(p); break;
    case MSGT_Object: DoProcessObjectPkt(p); break;
    default: break;
  }
  return true;
}

void CGroups::DoProcessUserOnlinePkt(const CGroupPkt& pkt) {
  if (!m_inGroup) return;
  const auto& packet = static_cast<const CUserOnlinePkt&>(pkt);
  const std::int32_t id = Signed(packet.GetValue());
  (void)DoRemoveMember(id);
  // Any entry with this id was removed just above, so a repeated online packet builds the member
  // afresh.
  if (!DoAddMember(id, packet.GetText(), static_cast<std::int32_t>(packet.m_clientVersion))) return;
  DoAddLogBookLine(Lingvex(LS_GroupMemberOnline), packet.GetText());
  DoNotifyType(NotifyType_NewUserJoined);
  DoNotifyType(NotifyType_GroupListChange);
  // The rest concerns only the own entry, whose data had to wait in the pending fields until the
  // server confirmed the user.
  if (id != m_userId) return;
  CGroupMember* own = FindMember(id);
  own->m_appearanceText = m_pendingAppearance;
  own->m_appearanceFlag = false;
  own->SetLimitsText(m_pendingLimits);
  own->m_serverMark = m_pendingServerMark;
  m_pendingAppearance.Empty();
  m_pendingLimits.Empty();
  m_pendingServerMark = false;
  m_onlineConfirmed = true;
  DoHLNotify(NotifyType_MemberAvatarChange, id);
  Dispatch(HLE_Int_SendCityVillageData);
}

void CGroups::DoProcessUserOfflinePkt(const CGroupPkt& pkt) {
  if (!m_inGroup) return;
  const auto& packet = static_cast<const CUserOfflinePkt&>(pkt);
  const std::int32_t id = Signed(packet.GetValue());
  // The name is fetched before the removal, because the log line below still needs it.
  const CString nick = GetMemberNickName(id);
  // A catch-up towards someone who has left cannot finish. An id of 0 is no user and must not
  // match an agent without a target.
  if (id != 0 && id == m_catchupAgent.GetTargetId()) m_catchupAgent.Cancel();
  if (DoRemoveMember(id)) {
    // The server's own wording wins, and the local text fills in when it sent none.
    DoAddLogBookLine(packet.GetText().IsEmpty() ? Lingvex(LS_GroupMemberOffline) : packet.GetText(), nick);
    DoNotifyType(NotifyType_GroupListChange);
  }
  // The departed member may have been the last follower, so a leader with others still in the
  // group is told.
  if (AmILeader() && m_order.size() > 1 && !AnyFollowerOrCatchup()) {
    auto event = std::make_unique<CHLEvent>(HLE_Int_ShowNobodyIsFollowingTooltip);
    Post(std::move(event), 10);
  }
}

void CGroups::DoProcessUserDataPkt(const CGroupPkt& pkt) {
  if (!m_inGroup) return;
  const auto& packet = static_cast<const CUserDataPkt&>(pkt);
  const std::int32_t sender = Signed(packet.GetSenderId());
  CGroupMember* member = FindMember(sender);
  if (!member) return;
  // The mask tells which fields the packet really carries. Several bits may be set, so each is
  // tested on its own and unmarked fields keep their old values.
  if (packet.m_mask & kUserDataLocation) {
    member->SetLocation(packet.m_cityId, packet.GetText(), packet.GetLocationFlag());
    DoHLNotify(NotifyType_UserDataChange, sender);
  }
  if (packet.m_mask & kUserDataRoomName) {
    member->m_roomName = packet.m_roomName;
    DoHLNotify(NotifyType_UserDataChange, sender);
  }
  if (packet.m_mask & kUserDataWebViewUrl) {
    member->m_webViewUrl = packet.m_webViewUrl;
    // Only a follower has to go where the leader's page is, and an empty address gives nothing to
    // open.
    if (sender == GetLeaderId() && IsFollowerMode() && !packet.m_webViewUrl.IsEmpty())
      m_behaviourAgent.SetLeaderUrl(packet.m_webViewUrl);
  }
  // The own appearance is not taken from the server, and an empty one does not wipe what is known
  // of another member.
  if ((packet.m_mask & kUserDataAppearance) && !packet.m_appearanceText.IsEmpty() && sender != m_userId) {
    member->m_appearanceText = packet.m_appearanceText;
    member->m_appearanceFlag = packet.GetAppearanceFlag();
    DoHLNotify(NotifyType_MemberAvatarChange, sender);
  }
  const std::int32_t mode = packet.GetMode();
  // kGroupModeNone means the packet says nothing about the mode, so the known one stays.
  if (mode != kGroupModeNone) {
    member->SetMode(mode);
    DoHLNotify(NotifyType_MemberChange, sender);
    // A member's new mode may leave the leader without followers.
    if (AmILeader()) CheckNobodyFollowing();
  }
  member->m_serverMark = packet.GetServerMark();
}

// Returns false only when the packet went to the behaviour agent. All reading from it has to be
// done before that.
bool CGroups::DoProcessStatusPkt(std::unique_ptr<CGroupPkt>& packet) {
  if (!m_inGroup) return true;
  const auto& status = static_cast<const CStatusPkt&>(*packet);
  const std::int32_t sender = Signed(status.GetSenderId());
  CGroupMember* member = FindMember(sender);
  if (!member) return true;
  CGroupUserStatus received;
  status.GetStatus(received);
  // Only noted here and acted on at the end, since status still refers to the packet further down.
  bool giveToAgent = false;
  member->SetStatus(received);
  // Clients up to 230100 get their city from the status. A 230101 client keeps the location from
  // its user data.
  if (member->m_clientVersion <= 230100) member->SetLocation(received.cityId, CString(), false);
  if (member->GetMode() == Mode_Leader) {
    CancelLeaderNotResponding();
    // The leader is at no distance from itself, so values left from its time as a follower are
    // cleared.
    if (member->m_timeToLeader != 0.0f) {
      member->m_timeToLeader = 0.0f;
      member->m_distanceToLeader = 0.0f;
      DoHLNotify(NotifyType_MemberChange, sender);
    }
    if (IsFollowerMode()) {
      const bool congested = (status.GetFlags() & PktFlag_CongestedRefresh) != 0;
      // The agent needs a full status to start from, or again after a congested refresh. Other
      // leader statuses update only the member.
      if (m_awaitingLeaderStatus || congested) {
        // From here on DoProcessHLEventPkt lets the leader's events through to the agent.
        m_awaitingLeaderStatus = false;
        giveToAgent = true;
      }
    }
  }
  DoUpdateMemberMarks(sender);
  member->OnStatusApplied((status.GetFlags() & PktFlag_CongestedRefresh) != 0);
  DoHLNotify(NotifyType_MemberChange, sender);
  if (IsCatchupMode() && sender != 0 && sender == m_catchupAgent.GetTargetId()) {
    // The target's data is handed over once, with the first status awaited, while OnTargetStatus
    // follows each one.
    if (m_awaitingLeaderStatus) m_catchupAgent.OnTargetData(member);
    m_catchupAgent.OnTargetStatus();
    m_awaitingLeaderStatus = false;
  }
  if (giveToAgent) m_behaviourAgent.AddPacket(std::move(packet));
  return !giveToAgent;
}

bool CGroups::DoProcessHLEventPkt(std::unique_ptr<CGroupPkt>& packet) {
  const auto& event = static_cast<const CHLEventPkt&>(*packet);
  const std::int32_t sender = Signed(event.GetSenderId());
  // The own position is already known here, so the user's own events coming back are not applied.
  if (sender != m_userId)
    if (CGroupMember* member = FindMember(sender)) member->OnPositionEvent(event);
  // Events before the awaited leader status are not passed on, because the agent has no starting
  // point for them yet.
  if (sender != 0 && sender == GetLeaderId() && IsFollowerMode() && !m_awaitingLeaderStatus) {
    m_behaviourAgent.AddPacket(std::move(packet));
    // An event shows that the leader is alive just as a status does.
    CancelLeaderNotResponding();
    return false;
  }
  return true;
}

void CGroups::DoProcessCatchupPkt(const CGroupPkt& pkt) {
  if (!m_inGroup) return;
  const std::int32_t id = Signed(static_cast<const CCatchupPkt&>(pkt).m_userId);
  // The user cannot catch up with itself, nor with someone who is not in the group.
  if (id != m_userId && HasMember(id)) DoStartCatchup(id);
}

void CGroups::DoProcessChatMsgPkt(const CGroupPkt& pkt) {
  const auto& packet = static_cast<const CChatMsgPkt&>(pkt);
  const std::int32_t sender = Signed(packet.GetSenderId());
  const std::int32_t target = Signed(packet.GetTargetId());
  // An ignored member's line reaches neither the interface nor the log book.
  if (const CGroupMember* member = FindMember(sender); member && member->m_ignored) return;
  DoHLNotifyNewChatMessage(packet.GetText(), sender, target, WhisperState(sender, target, m_userId));
  DoAddLogBookLine(packet.GetText(), GetMemberDisplayName(sender));
}

void CGroups::DoProcessChatServerMsgPkt(const CGroupPkt& pkt) {
  const auto& packet = static_cast<const CChatServerPkt&>(pkt);
  const std::int32_t sender = Signed(packet.GetSenderId());
  const std::int32_t target = Signed(packet.GetTargetId());
  const CGroupMember* member = FindMember(sender);
  // Members are judged by their ignore mark, and senders outside the group by a blocked entry in
  // the buddy list.
  if (member) {
    if (member->m_ignored) return;
  } else if (const CBuddyEntry* entry = CBuddyDataMgr::GetInstance()->FindEntry(static_cast<std::uint32_t>(sender));
             entry && entry->m_type == BuddyType_Blocked) {
    return;
  }
  std::int32_t whisper = 0;
  // Same three states as in WhisperState above, but with the special targets recognised by
  // IsSpecialTargetId.
  if (target == m_userId || target == kTargetSelf)
    whisper = 2;
  else if ((sender == m_userId || sender == kTargetSelf) && !IsSpecialTargetId(target))
    whisper = 1;
  // In this packet the text field holds a name, and the line itself is in m_chatLine.
  CString name = packet.GetText();
  // A private line the own user sent is listed under its receiver: if 5 is the own id and writes
  // to 7, the name is that of 7.
  if (name.IsEmpty()) name = GetMemberDisplayName(whisper == 1 ? target : sender);
  // A sender outside the group has no member entry to look up, so that event carries the nickname
  // itself.
  if (member) {
    DoHLNotifyNewChatMessage(packet.m_chatLine, sender, target, whisper);
  } else {
    auto event = std::make_unique<CHLEvent>(Whisper_Received);
    (void)event->AddParamString(L"ChatMsg", packet.m_chatLine);
    (void)event->AddParamInt(L"SenderId", sender);
    (void)event->AddParamInt(L"ReceiverId", target);
    (void)event->AddParamString(L"Nickname", name);
    (void)event->AddParamInt(L"WhisperState", whisper);
    Post(std::move(event));
  }
  DoAddLogBookLine(packet.m_chatLine, name);
}

// Used both for the user's own refusal and for the automatic one in DoProcessLeaderRequestPkt.
void CGroups::DoSendRejectLeaderRequest(const CString& text, std::int32_t userId) {
  auto packet = std::make_unique<CRejectLeaderRequestPkt>();
  packet->SetText(text);
  packet->SetTargetId(static_cast<std::uint32_t>(userId));
  (void)m_packetsMgr.QueuePacket(std::move(packet));
}

void CGroups::DoProcessLeaderRequestPkt(const CGroupPkt& pkt) {
  if (!m_inGroup || !AmILeader()) return;
  const auto& packet = static_cast<const CLeaderRequestPkt&>(pkt);
  const std::int32_t sender = Signed(packet.GetSenderId());
  const CGroupMember* member = FindMember(sender);
  if (!member || sender == m_userId) return;
  // Members marked for refusal, and anyone asking while a hand-over is under way, get an answer
  // without the user being disturbed.
  if (member->m_alwaysRefuse || m_handOverOffered) {
    DoSendRejectLeaderRequest(Lingvex(LS_LeaderRequestRefused), sender);
    return;
  }
  DoAddLogBookLine(packet.GetText(), GetMemberDisplayName(sender));
  DoHLNotifyLeaderRequest(packet.GetText(), sender);
}

void CGroups::DoProcessRejectLeaderRequestPkt(const CGroupPkt& pkt) {
  if (!m_inGroup || AmILeader()) return;
  const auto& packet = static_cast<const CRejectLeaderRequestPkt&>(pkt);
  DoAddLogBookLine(packet.GetText(), GetMemberDisplayName(Signed(packet.GetSenderId())));
  // Otherwise a leadership given later for another reason would be reported as requested.
  m_leaderRequestSent = false;
  DoHLNotifyText(NotifyType_LeaderRequestRejected, packet.GetText());
}

void CGroups::DoProcessChangeOfLeaderPkt(const CGroupPkt& pkt) {
  if (!m_inGroup) return;
  const auto& packet = static_cast<const CChangeOfLeaderPkt&>(pkt);
  DoAddLogBookLine(packet.GetText(), GetMemberDisplayName(Signed(packet.GetSenderId())));
  // Opens the way for AcceptLeadership, which does nothing without this flag.
  m_leadershipOffered = true;
  DoHLNotifyText(NotifyType_TakeLeadership, packet.GetText());
}

void CGroups::DoProcessNewLeaderPkt(const CGroupPkt& pkt) {
  if (!m_inGroup) return;
  const auto& packet = static_cast<const CNewLeaderPkt&>(pkt);
  const std::int32_t leader = Signed(packet.GetValue());
  // The watch starts anew, since earlier absence or silence belonged to the former leader.
  m_leaderOutOfFocusSince = 0;
  CancelLeaderOutOfFocus();
  CancelLeaderNotResponding();
  // Four cases follow: the user gains the lead, loses it, stays detached, or follows the new
  // leader.
  const bool becameLeader = leader == m_userId;
  if (becameLeader) {
    DoSetLeaderMode();
    RestartStatusCadence();
  } else if (AmILeader()) {
    CancelTooltip(Tooltip_NewLeader);
    RestartStatusCadence();
    // A leader who offered the role expects to lose it, so only an unannounced loss is reported.
    if (!m_handOverOffered) Post(std::make_unique<CHLEvent>(HLE_Int_ShowLeadershipLostTimeOuted));
    if (m_followRequested)
      DoSetFollowerMode();
    else if (m_ownMode != Mode_Catchup)
      DoSetDetachedMode();
  } else if (!m_followRequested && m_ownMode == Mode_Detached) {
    // A detached user who did not ask to follow stays detached whoever leads.
    DoSetDetachedMode();
  } else if (m_ownMode != Mode_Catchup) {
    // This includes a detached user who called DoStartFollowing. Someone catching up is left to
    // finish.
    DoSetFollowerMode();
  }
  // Cleared only after the choice above, which depends on both flags.
  m_handOverOffered = false;
  m_followRequested = false;
  for (const auto& [id, member] : m_members)
    if (member->GetMode() == Mode_Leader && id != m_userId) member->SetMode(Mode_Catchup);
  // Removing before adding keeps the leader in the list once and at its front: 3, 5, 7 with new
  // leader 7 becomes 7, 3, 5. An unknown leader is not added.
  m_order.remove(leader);
  if (CGroupMember* member = FindMember(leader)) {
    member->SetMode(Mode_Leader);
    m_order.push_front(leader);
    DoAddLogBookLine(packet.GetText(), GetMemberDisplayName(Signed(packet.GetSenderId())));
  }
  // Sent after the order and modes are settled, so the server hears the final state.
  DoSendModeChange(m_ownMode, AmILeader());
  DoNotifyType(NotifyType_GroupListChange);
  // A leader alone in the group needs neither the announcement nor the hint that nobody follows.
  if (becameLeader && m_order.size() != 1) {
    DoHLNotifyNewLeader(packet.GetText(), m_leaderRequestSent);
    if (!AnyFollowerOrCatchup()) Post(std::make_unique<CHLEvent>(HLE_Int_ShowNobodyIsFollowingTooltip), 10);
  }
  // Must stay below the notification, which passes this flag on as WasRequested.
  m_leaderRequestSent = false;
}

void CGroups::DoProcessDisconnectPkt(const CGroupPkt& pkt) {
  const auto& packet = static_cast<const CDisconnectPkt&>(pkt);
  DoAddLogBookLine(packet.GetText(), GetMemberDisplayName(Signed(packet.GetSenderId())));
  Cancel(HLE_Int_GroupConnectingTimeout);
  Cancel(HLE_Int_CreateGroupTimeout);
  Cancel(HLE_Int_JoinGroupTimeout);
  // A reply still awaited for creating a group means this address failed, so another may be tried
  // before giving up.
  if (m_awaitingReply == 1) {
    DropAddressRecord(true, RRobinAddress::kFailure);
    // Quietly: the next address is tried without telling the interface.
    m_packetsMgr.Disconnect();
    m_awaitingReply = 0;
    // With a limit of 3, a count of 2 allows another try and a count of 3 does not. A connection
    // that cannot be started also ends in the error below.
    if (m_connectAttempts < GroupParamInt(GP_CreateConnectAttempts) && DoConnectForCreate()) return;
    DoResetGroup();
    m_connectPurpose = 0;
    DoNotifyType(NotifyType_CreateGroupError);
    return;
  }
  DoResetGroup();
  m_connectPurpose = 0;
  DoHLNotifyDisconnected(packet.GetText(), true);
}

void CGroups::DoProcessErrorResponsePkt(const CGroupPkt& pkt) {
  const auto& packet = static_cast<const CErrorResponsePkt&>(pkt);
  DoAddLogBookLine(packet.GetText(), GetMemberDisplayName(Signed(packet.GetSenderId())));
  // An error during connecting ends the attempt. In a running group it is only logged and
  // reported.
  if (m_awaitingReply != 0) {
    Cancel(HLE_Int_GroupConnectingTimeout);
    Cancel(HLE_Int_CreateGroupTimeout);
    Cancel(HLE_Int_JoinGroupTimeout);
    m_connectAttempts = 0;
    DoResetGroup();
    // The server did answer, so the address is recorded as kSuccess, unlike in
    // DoProcessDisconnectPkt.
    DropAddressRecord(true, RRobinAddress::kSuccess);
    DoHLNotifyDisconnected(packet.GetText(), false);
  }
  DoHLNotifyErrorResponse(packet.GetText(), packet.m_msgType, static_cast<std::int32_t>(packet.m_errorCode));
}

void CGroups::DoProcessLoginFailedPkt(const CGroupPkt& pkt) {
  // A refusal that arrives when no reply is awaited has no attempt to end.
  if (m_awaitingReply == 0) return;
  const auto& packet = static_cast<const CLoginFailedPkt&>(pkt);
  m_retry.Reset();
  m_retryKind = Retry_None;
  // Only purpose 2 leaves something to retry, and m_rejoin chooses between the two kinds.
  if (m_connectPurpose == 2) {
    m_retryKind = m_rejoin ? Retry_Rejoin : Retry_Join;
    // The original request is preferred, and the address being connected stands in when the
    // request has no ip.
    m_retry = m_connectRequest.ip != 0 ? m_connectRequest : m_connecting;
  }
  // Held in a local across DoLeaveGroup and written back after it, so the retry kind survives the
  // leaving.
  const std::int32_t retryKind = m_retryKind;
  DoAddLogBookLine(packet.GetText(), GetMemberDisplayName(Signed(packet.GetSenderId())));
  DoLeaveGroup();
  m_retryKind = retryKind;
  DoHLNotifyText(NotifyType_LoginFailedError, packet.GetText());
}

// Repacks the object's state as an event for the rest of the program. No group membership is
// checked here.
void CGroups::DoProcessObjectPkt(const CGroupPkt& pkt) {
  const auto& packet = static_cast<const CObjectPkt&>(pkt);
  auto event = std::make_unique<CHLObjectUpdateEvent>();
  event->SetId(ObjectUpdateReceived);
  (void)event->SetRoomId(packet.m_roomId);
  (void)event->SetObjectId(static_cast<std::int32_t>(packet.m_objectId));
  (void)event->SetOwnerUID(packet.m_ownerId);
  (void)event->SetPos(CVector3(packet.m_pos[0], packet.m_pos[1], packet.m_pos[2]));
  (void)event->SetRot(CVector3(packet.m_rot[0], packet.m_rot[1], packet.m_rot[2]));
  (void)event->SetScale(CVector3(packet.m_scale[0], packet.m_scale[1], packet.m_scale[2]));
  (void)event->SetObjectMDS(packet.m_description);
  Post(std::move(event));
}

void CGroups::DoSendObject(CHLEvent* event) {
  // The cast is unchecked, so the caller must pass an existing event of this class.
  const CHLObjectUpdateEvent& in = static_cast<const CHLObjectUpdateEvent&>(*event);
  std::int64_t room = 0, owner = 0;
  std::int32_t object = 0;
  // Scale starts at 1 on each axis, as a scale of 0 would make the object vanish.
  CVector3 pos, rot, scale(1, 1, 1);
  CString description;
  (void)in.GetRoomId(&room);
  (void)in.GetObjectId(&object);
  (void)in.GetOwnerUID(&owner);
  (void)in.GetPos(&pos);
  (void)in.GetRot(&rot);
  (void)in.GetScale(&scale);
  (void)in.GetObjectMDS(&description);
  auto packet = std::make_unique<CObjectPkt>();
  // Room and owner are 64 bits wide in the event, and the packet gets their low 32 bits.
  packet->m_roomId = static_cast<std::uint32_t>(room);
  packet->m_objectId = static_cast<std::uint32_t>(object);
  packet->m_ownerId = static_cast<std::uint32_t>(owner);
  // The two arrays pair up by index, so position, rotation and scale must keep the same order in
  // both.
  const CVector3* from[3] = {&pos, &rot, &scale};
  float* to[3] = {packet->m_pos, packet->m_rot, packet->m_scale};
  for (int i = 0; i < 3; ++i) {
    to[i][0] = from[i]->x;
    to[i][1] = from[i]->y;
    to[i][2] = from[i]->z;
  }
  packet->m_description = description;
  (void)m_packetsMgr.QueuePacket(std::move(packet));
}

}  // namespace Vekra
