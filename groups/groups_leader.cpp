// Leadership and following as the user asks for them, and the follower's watch on its leader.
#include "events/hl_events_mgr.h"
#include "groups/group_pkts.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "platform/strings/lingvex.h"

namespace Vekra {

namespace {

// Posts the warning unless one is already waiting.
void PostOnce(std::int32_t id) {
  if (GetHLEventQueuedCount(id) == 0) (void)CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<CHLEvent>(id), 0);
}

}  // namespace

void CGroups::DoStartFollowing() {
  // Being outside a group, alone in it or already following leaves nothing to ask for.
  if (!m_inGroup || m_order.size() == 1 || m_ownMode == Mode_Follower) return;
  // The own mode changes when the server names the next leader.
  DoSendModeChange(Mode_Follower, AmILeader());
  // DoProcessNewLeaderPkt reads this wish, then clears it. With it set, an outgoing leader or a
  // detached user becomes a follower there.
  m_followRequested = true;
}

void CGroups::DoDetach() {
  if (!m_inGroup || m_order.size() == 1) return;
  if (AmILeader()) CancelTooltip(Tooltip_NewLeader);
  // The mode is set first because the next call sends whatever m_ownMode holds by then.
  DoSetDetachedMode();
  DoSendModeChange(m_ownMode, false);
  DoHLNotify(NotifyType_MemberChange, m_userId);
}

void CGroups::DoResumeLeadership() {
  if (!AmILeader()) return;
  DoSetLeaderMode();
  DoSendModeChange(m_ownMode, true);
}

void CGroups::AcceptLeadership() {
  if (!m_leadershipOffered) return;
  // An offer can be taken once. A second call returns above until DoProcessChangeOfLeaderPkt sets
  // the flag again.
  m_leadershipOffered = false;
  DoSetLeaderMode();
  DoSendModeChange(m_ownMode, AmILeader());
}

void CGroups::DeclineLeadership() {
  m_leadershipOffered = false;
  CString text;
  (void)CLingvex::GetString(LS_LeadershipDeclined, text);
  auto packet = std::make_unique<CChangeOfLeaderPkt>();
  // A refusal carries the server's target in the value, where DoOfferLeadership puts the id of the
  // chosen user.
  packet->SetValue(static_cast<std::uint32_t>(kTargetServer));
  packet->SetText(text);
  packet->SetTargetId(static_cast<std::uint32_t>(kTargetServer));
  (void)m_packetsMgr.QueuePacket(std::move(packet));
}

void CGroups::DoOfferLeadership(const CString& text, std::int32_t userId) {
  // While this is set, DoProcessLeaderRequestPkt refuses requests unasked, and
  // DoProcessNewLeaderPkt does not report the leadership as lost.
  if (AmILeader()) m_handOverOffered = true;
  auto packet = std::make_unique<CChangeOfLeaderPkt>();
  packet->SetValue(static_cast<std::uint32_t>(userId));
  packet->SetText(text);
  packet->SetTargetId(static_cast<std::uint32_t>(kTargetServer));
  (void)m_packetsMgr.QueuePacket(std::move(packet));
}

void CGroups::DoSendLeaderRequest(const CString& text) {
  // Kept so that DoProcessNewLeaderPkt can report the leadership as requested. A rejection clears
  // it.
  m_leaderRequestSent = true;
  auto packet = std::make_unique<CLeaderRequestPkt>();
  packet->SetText(text);
  packet->SetTargetId(static_cast<std::uint32_t>(kTargetLeader));
  (void)m_packetsMgr.QueuePacket(std::move(packet));
}

void CGroups::DoRejectLeaderRequest(const CString& text, std::int32_t userId, bool always) {
  // The mark makes DoProcessLeaderRequestPkt refuse this member's later requests without telling
  // the user.
  if (always)
    if (CGroupMember* member = FindMember(userId)) member->m_alwaysRefuse = true;
  DoSendRejectLeaderRequest(text, userId);
}

void CGroups::DoCheckLeaderOutOfFocus() {
  // A leader reading a page with its followers is not away.
  if (m_leaderOutOfFocusSince != 0 && IsFollowedIntoWebView()) m_leaderOutOfFocusSince = 0;
  // DoDispatchGroupPacket stores the time of the first away packet, and 0 means the leader is
  // present.
  if (m_leaderOutOfFocusSince != 0 &&
      HLEventClockNow() - m_leaderOutOfFocusSince >= GroupParamInt(GP_LeaderOutOfFocusTime)) {
    if (!m_leaderOutOfFocusShown) {
      PostOnce(HLE_Int_ShowLeaderOutOfFocus);
      m_leaderOutOfFocusShown = true;
    }
    return;
  }
  CancelLeaderOutOfFocus();
}

void CGroups::DoCheckLeaderNotResponding() {
  if (AmILeader()) {
    CancelLeaderNotResponding();
    return;
  }
  if (m_order.empty()) return;
  CGroupMember* leader = FindMember(m_order.front());
  if (!leader) return;
  // The front of m_order counts as the leader. A differing mode is corrected first, and the
  // silence is judged on a later call.
  if (leader->GetMode() != Mode_Leader) {
    leader->SetMode(Mode_Leader);
    return;
  }
  // With a time of 0, the silence computed below would be as long as the clock itself.
  if (leader->m_lastStatusTime == 0 && leader->m_statusReceived) return;
  if (HLEventClockNow() - leader->m_lastStatusTime < GroupParamInt(GP_LeaderNotRespondingTime)) {
    CancelLeaderNotResponding();
    return;
  }
  if (!m_leaderNotRespondingShown) {
    PostOnce(HLE_Int_ShowLeaderNotResponding);
    m_leaderNotRespondingShown = true;
  }
}

}  // namespace Vekra
