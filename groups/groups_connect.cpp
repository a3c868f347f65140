// Getting into a group: choosing the server, connecting, the join packet and its answer.
#include <arpa/inet.h>

#include <algorithm>

#include "core/url_utils.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/group_events.h"
#include "groups/group_pkts.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "platform/strings/lingvex.h"
#include "platform/text/convert.h"

namespace Vekra {

namespace {

using GroupEvents::Post;
using GroupEvents::Dispatch;
using GroupEvents::Cancel;

// Turns the resolver's kGroupNoAddress into 0, the value CGroupInfo::ip uses for an unknown
// address, so callers need only one test.
std::uint32_t Resolve(const CString& address) {
  const std::uint32_t ip = CGroupPacketsMgr::ResolveHostAddress(address);
  return ip == kGroupNoAddress ? 0 : ip;
}

std::uint32_t FromDotted(const std::wstring& dotted) { return Resolve(CString(dotted)); }

}  // namespace

// Replaces the whole record, so ip, flags, texts and kind from an earlier target cannot leak into
// the next join. The ip stays 0 until DoJoinByAddress resolves the address.
void CGroups::SetJoinTarget(const CString& address, std::uint16_t port, const CString& name, std::int32_t groupId,
                            std::int32_t targetUserId) {
  m_joinTarget.Reset();
  m_joinTarget.address = address;
  m_joinTarget.port = port;
  m_joinTarget.name = name;
  m_joinTarget.groupId = groupId;
  m_joinTarget.targetUserId = targetUserId;
}

// ---- joining ----

void CGroups::PrepareJoin(bool rejoin) {
  // A rejoin keeps m_current, so the group's address and id are still there to try again if this
  // attempt fails.
  if (!rejoin) m_current.Reset();
  m_connectAttempts = 0;
  m_connectPurpose = 2;
  CancelLeaderOutOfFocus();
  CancelTooltip(Tooltip_NewLeader);
  CancelLeaderNotResponding();
  // The join target must be complete by now: this copy is what ConnectGroup takes over into
  // m_connecting, and later edits to m_joinTarget do not reach the connection.
  m_connectRequest = m_joinTarget;
}

// True means only that connecting has begun; the outcome arrives later through DoOnConnectFinished
// or a timeout. On failure the purpose goes back to 0, so IsConnectPending answers false again.
bool CGroups::StartJoin() {
  if (ConnectGroup()) return true;
  DoResetState();
  m_connectPurpose = 0;
  return false;
}

bool CGroups::DoJoinTarget(const CString& text1, const CString& text2, std::int32_t kind, bool joinHere) {
  return DoJoinByAddress(text1, text2, kind, joinHere);
}

bool CGroups::DoJoinByAddress(const CString& text1, const CString& text2, std::int32_t kind, bool joinHere) {
  if (m_joinTarget.address.IsEmpty()) return false;
  m_current.Reset();
  m_rejoin = false;
  m_joinTarget.text1 = text1;
  m_joinTarget.text2 = text2;
  m_joinTarget.flagB = joinHere;
  m_joinTarget.kind = kind;
  // Resolved anew for each join, because SetJoinTarget leaves ip at 0 and ConnectGroup connects by
  // number, not by name.
  m_joinTarget.ip = Resolve(m_joinTarget.address);
  if (m_packetsMgr.IsStopping()) return false;
  PrepareJoin(false);
  return StartJoin();
}

bool CGroups::DoRejoinCurrentGroup(const CString& text1, const CString& text2, std::int32_t kind) {
  return DoJoinResolved(text1, text2, kind, m_current);
}

bool CGroups::DoJoinResolved(const CString& text1, const CString& text2, std::int32_t kind, const CGroupInfo& target) {
  // The party the user is in is not joined a second time (a rejoin is for after a disconnect or
  // a new login); a refusal leaves the join target and the retry state as they were.
  if (m_inGroup && target.ip == m_current.ip && target.port == m_current.port) return false;
  if (m_packetsMgr.IsStopping()) return false;
  // The target may be a reference to m_current itself (see DoRejoinCurrentGroup), so it is copied
  // before any later step can change that record.
  m_joinTarget = target;
  m_joinTarget.text1 = text1;
  m_joinTarget.text2 = text2;
  // Kind 0 would mark a create. With 0 turned into 3, ConnectGroup sets purpose 2 and the packet
  // goes out without the create flag; left at 0, the purpose would become 1 and a rejoin would ask
  // for a new group.
  m_joinTarget.kind = kind == 0 ? 3 : kind;
  m_connectAttempts = 0;
  m_rejoin = true;
  PrepareJoin(true);
  return StartJoin();
}

bool CGroups::DoJoinUsersGroup(std::int32_t targetUserId, bool otherGroup) {
  if (!m_inGroup) return false;
  // Starts from the current group, so server address, resolved ip and account texts carry over
  // without a new lookup. The copy has to come first, because DoJoinTargetResolved clears
  // m_current.
  m_joinTarget = m_current;
  m_joinTarget.flagC = otherGroup;
  m_joinTarget.targetUserId = targetUserId;
  m_joinTarget.flagB = false;
  m_joinTarget.kind = 3;
  return DoJoinTargetResolved();
}

bool CGroups::DoJoinTargetResolved() {
  m_current.Reset();
  m_rejoin = false;
  m_connectAttempts = 0;
  if (m_joinTarget.ip == 0 || m_packetsMgr.IsStopping()) return false;
  PrepareJoin(false);
  return StartJoin();
}

// A user in the own group is reached by a catch-up with no new connection; any other id means
// asking the server for the group that user is in. The own id is ignored.
void CGroups::OnGoToUser(CHLEvent* event) {
  if (!m_inGroup) return;
  std::int32_t id = 0;
  if (!event->GetParamInt(L"UserId", &id)) return;
  if (CGroupMember* member = FindMember(id)) {
    if (id == m_userId) return;
    m_current.flagB = false;
    if (member->GetMode() != Mode_Leader && !IsMemberShown(id)) member->DoSetPosAndLookatFromCurrentStatus(false);
    DoStartCatchup(id);
    return;
  }
  if (!DoJoinUsersGroup(id, false)) {
    DoHLNotifyJoinGroupError(false, false);
    m_connectPurpose = 0;
  }
}

void CGroups::OnGoToOtherGroup() {
  if (!m_inGroup) return;
  // Target user 0 names nobody; flagC alone asks the server for another of its groups.
  if (!DoJoinUsersGroup(0, true)) {
    DoHLNotifyJoinGroupError(false, false);
    m_connectPurpose = 0;
  }
}

// ---- creating ----

bool CGroups::DoCreateGroup(const CString& text1, const CString& text2, const CString& name, bool listed) {
  // The configured server is read only while no address is stored. DoCreateGroupAt stores the
  // address it is given, so later calls here go to that one.
  if (m_createTarget.address.IsEmpty()) {
    m_createTarget.address = GroupParamText(GP_ServerAddress);
    m_createTarget.port = static_cast<std::uint16_t>(GroupParamInt(GP_ServerPort));
  }
  return DoCreateGroupAt(text1, text2, m_createTarget.address, m_createTarget.port, name, listed);
}

bool CGroups::DoCreateGroupAt(const CString& text1, const CString& text2, const CString& address,
                              std::uint16_t port, const CString& name, bool listed) {
  if (address.IsEmpty()) return false;
  m_current.Reset();
  m_rejoin = false;
  m_connectAttempts = 0;
  // Fields are overwritten one by one, without a Reset, because DoCreateGroup passes
  // m_createTarget's own address by reference and a Reset would empty it before use.
  m_createTarget.name = name;
  m_createTarget.groupId = 0;
  m_createTarget.text1 = text1;
  m_createTarget.text2 = text2;
  m_createTarget.address = address;
  m_createTarget.port = port;
  m_createTarget.flagA = listed;
  CancelLeaderOutOfFocus();
  CancelLeaderNotResponding();
  CancelTooltip(Tooltip_NewLeader);
  if (m_packetsMgr.IsStopping()) return false;
  m_connectPurpose = 1;
  if (DoConnectForCreate()) return true;
  DoResetState();
  m_connectPurpose = 0;
  return false;
}

// Ends the use of the address picked by the round robin, first giving it the outcome and time if
// asked. Without a record, as when the host was resolved directly, nothing is reported.
void CGroups::DropAddressRecord(bool report, LONG state) {
  if (!m_addressRecord) return;
  if (report) {
    m_addressRecord->state = state;
    m_addressRecord->time = HLEventClockNow();
    m_rrobin.SetAddressState(*m_addressRecord);
  }
  m_addressRecord.reset();
}

// Tries servers until a connection starts or the attempts run out. m_connectAttempts survives
// between calls, so with a limit of 3 and connections that start but then fail, this call and two
// from DoNextCreateAttempt use them up.
bool CGroups::DoConnectForCreate() {
  const std::int32_t attempts = GroupParamInt(GP_CreateConnectAttempts);
  if (m_connectAttempts >= attempts) return false;
  DropAddressRecord(false, 0);
  // Starting at 10, ten calls count down to 0 and the eleventh purges expired addresses and sets
  // 10 again.
  if (m_refreshCountdown < 1) {
    m_refreshCountdown = 10;
    m_rrobin.PurgeExpired();
  } else {
    --m_refreshCountdown;
  }
  while (m_connectAttempts < attempts) {
    ++m_connectAttempts;
    const std::wstring chosen = m_rrobin.ChooseAddressForHost(m_createTarget.address.str());
    if (!chosen.empty()) {
      m_addressRecord = std::make_unique<RRobinAddress>();
      m_addressRecord->address = chosen;
      m_addressRecord->port = m_createTarget.port;
      m_addressRecord->time = HLEventClockNow();
    }
    m_connectRequest.Reset();
    m_connectRequest.address = m_createTarget.address;
    // When the round robin offers nothing, the host name is resolved directly; no record exists
    // then, so a failure of this address is not noted.
    m_connectRequest.ip = chosen.empty() ? Resolve(m_createTarget.address) : FromDotted(chosen);
    m_connectRequest.port = m_createTarget.port;
    m_connectRequest.text1 = m_createTarget.text1;
    m_connectRequest.text2 = m_createTarget.text2;
    m_connectRequest.name = m_createTarget.name;
    // Kind 0 makes ConnectGroup set purpose 1, which in turn sets the create flag in the join
    // packet.
    m_connectRequest.kind = 0;
    m_connectRequest.flagA = m_createTarget.flagA;
    if (ConnectGroup()) return true;
    DropAddressRecord(true, RRobinAddress::kFailure);
  }
  return false;
}

// Shared end of each failed create attempt: marks the address as failed, then moves on to another.
// The interface hears of an error only when no further connection could be started.
void CGroups::DoNextCreateAttempt() {
  DropAddressRecord(true, RRobinAddress::kFailure);
  if (m_connectAttempts < GroupParamInt(GP_CreateConnectAttempts)) {
    if (DoConnectForCreate()) return;
  } else {
    DoResetGroup();
  }
  m_connectPurpose = 0;
  DoNotifyType(NotifyType_CreateGroupError);
}

// ---- connecting ----

bool CGroups::ConnectGroup() {
  // Each new attempt drops the join remembered for a login, so a later login does not repeat an
  // outdated one.
  m_retryKind = Retry_None;
  if (m_inGroup) {
    CString reason;
    (void)CLingvex::GetString(LS_GroupLeftForAnother, reason);
    DoDisconnect(reason);
  }
  // A create whose reply timed out comes back here with the wait still set; the old exchange is
  // reset before the next server is tried.
  if (m_awaitingReply != 0) DoResetGroup();
  // Set after the leave and the reset above, so that neither can disturb the new connection's data
  // and purpose.
  m_connecting = m_connectRequest;
  m_connectPurpose = m_connecting.kind != 0 ? 2 : 1;
  if (!m_packetsMgr.Connect(m_connecting.ip, m_connecting.port, true)) return false;
  Post(HLE_Int_GroupConnectingTimeout, GroupParamInt(GP_ConnectTimeout));
  return true;
}

void CGroups::OnConnectingTimeout() {
  // A timeout that fires after the join, during the wait for a reply, or with nothing pending is
  // out of date and ignored.
  if (m_inGroup || m_awaitingReply != 0 || m_connectPurpose == 0) return;
  m_packetsMgr.CheckConnection();
  // The connection may have ended just before the timeout was handled; its real result is then
  // used instead of counting it as too slow.
  if (!m_packetsMgr.IsConnecting()) {
    DoOnConnectFinished();
    return;
  }
  m_packetsMgr.StopConnectThread();
  m_packetsMgr.Disconnect();
  if (m_connectPurpose == 1) {
    DoNextCreateAttempt();
  } else {
    DoHLNotifyJoinGroupError(false, false);
    m_connectPurpose = 0;
  }
}

void CGroups::DoOnConnectFinished() {
  Cancel(HLE_Int_GroupConnectingTimeout);
  if (m_packetsMgr.CompleteConnect(m_connecting.ip, m_connecting.port)) {
    if (DoSendJoinPacket()) return;
    if (m_connectPurpose == 0) return;  // the join packet reported its own error
    // Purpose still set means the packet could not be queued: a create goes on to the next
    // attempt, while a join reports the error and ends.
    if (m_connectPurpose == 1) {
      DoNextCreateAttempt();
    } else {
      DoHLNotifyJoinGroupError(false, false);
      m_connectPurpose = 0;
    }
    return;
  }
  if (m_connectPurpose == 1) {
    // With both ip and port 0 there was no server to connect to, so the create ends here instead
    // of using up its attempts.
    if (m_connecting.ip != 0 || m_connecting.port != 0) {
      DoNextCreateAttempt();
    } else {
      DoResetGroup();
      m_connectPurpose = 0;
      DoNotifyType(NotifyType_CreateGroupError);
    }
    return;
  }
  // Read before Disconnect, so that closing cannot change the error. A refusal is reported as an
  // invalid group, other failures as a plain join error.
  const bool refused = m_packetsMgr.GetConnectError() == kGroupConnectRefused;
  m_packetsMgr.Disconnect();
  DoHLNotifyJoinGroupError(refused, false);
  m_connectPurpose = 0;
}

bool CGroups::IsTrustedJoinAddress(std::uint32_t ip, std::uint16_t port) const {
  // Zero stands for a failed lookup. Without this test it would equal an unset m_trustedGroupIp or
  // a configured host that does not resolve.
  if (ip == 0) return false;
  if (ip == m_trustedGroupIp && port == m_trustedGroupPort) return true;
  for (const int row : {GP_ServerAddress, GP_RandomAddress}) {
    const CString host = GroupParamText(row);
    if (host.IsEmpty()) continue;
    // The configured hosts are matched by ip alone, on whatever port; only the remembered group
    // address above needs its port to match too.
    if (Resolve(host) == ip) return true;
    in_addr dotted{};
    if (::inet_pton(AF_INET, plat::WideToUtf8(host.view()).c_str(), &dotted) == 1) continue;
    // A host name can have several addresses while Resolve gives one. If it gives the first and
    // the round robin chose the second, only this full list lets the create through. Dotted hosts
    // have no such list and were skipped above.
    if (const auto addresses = RRobin::ResolveAddresses(host.str()))
      for (const std::wstring& address : *addresses)
        if (FromDotted(address) == ip) return true;
  }
  return false;
}

bool CGroups::DoSendJoinPacket() {
  if (!m_packetsMgr.IsRunning() || m_connectPurpose == 0) return false;
  std::int64_t browserId = 0, time = 0;
  std::int32_t cityId = 0;
  CString location;
  Dispatch(HLE_Int_Request_ExtJoinGroupData);
  AskExtJoinGroupData(&browserId, &cityId, &location, &time);
  if (!location.IsEmpty() && !IsHttpUrl(location)) {
    // A room loaded from a local file cannot be shared with a group.
    m_packetsMgr.Disconnect();
    DoHLNotifyJoinGroupError(false, true);
    // Purpose 0 tells DoOnConnectFinished that the error is already reported. Left at 1, a create
    // would go through its remaining attempts with the same local room.
    m_connectPurpose = 0;
    return false;
  }
  if (!IsTrustedJoinAddress(m_connecting.ip, m_connecting.port)) {
    // The join packet carries the account's password: only servers the universe names get it.
    m_packetsMgr.Disconnect();
    DoAddLogBookLine(L"Nothing was sent: the party server is not one this service names.",
                     GetMemberDisplayName(kTargetServer));
    DoHLNotifyJoinGroupError(false, false);
    m_connectPurpose = 0;
    return false;
  }
  // The location is sent without its ";auth=" part; whether there was one makes no difference
  // here, so the result is dropped.
  CString stripped;
  (void)StripAuthParam(location, stripped);
  auto packet = std::make_unique<CJoinGroupPkt>();
  packet->m_clientVersion = kGroupClientVersion;
  packet->m_groupId = static_cast<std::uint32_t>(m_connecting.groupId);
  packet->m_browserId = browserId;
  packet->SetMode(m_connecting.kind);
  packet->SetJoinFlag(kJoinFlagCreate, m_connectPurpose == 1);
  packet->SetJoinFlag(kJoinFlagListed, m_connecting.flagA);
  packet->SetJoinFlag(kJoinFlagJoinHere, m_connecting.flagB);
  packet->SetJoinFlag(kJoinFlagOtherGroup, m_connecting.flagC);
  packet->SetJoinFlag(kJoinFlagAdult, m_adultAllowed);
  packet->m_cityId = static_cast<std::uint32_t>(cityId);
  packet->m_targetUserId = static_cast<std::uint32_t>(m_connecting.targetUserId);
  packet->m_villageUrl = stripped;
  packet->SetText(m_connecting.name);
  packet->m_email = m_connecting.text1;
  packet->m_password = m_connecting.text2;
  if (!m_packetsMgr.QueuePacket(std::move(packet))) {
    m_packetsMgr.Disconnect();
    return false;
  }
  // From here OnConnectingTimeout stands back, and the reply timeout posted below decides how long
  // to wait.
  if (m_connectPurpose == 1) {
    m_awaitingReply = 1;
    Post(HLE_Int_CreateGroupTimeout, GroupParamInt(GP_CreateReplyTimeout));
  } else {
    m_awaitingReply = 2;
    Post(HLE_Int_JoinGroupTimeout, GroupParamInt(GP_JoinReplyTimeout));
  }
  return true;
}

void CGroups::OnCreateTimeout() {
  if (m_inGroup || m_awaitingReply == 0) return;
  // A server that connects but never answers counts as a failed attempt, so the create moves on; a
  // join has one fixed target and gives up in OnJoinTimeout.
  DoNextCreateAttempt();
}

void CGroups::OnJoinTimeout() {
  if (m_inGroup || m_awaitingReply == 0) return;
  DoResetGroup();
  m_connectPurpose = 0;
  DoHLNotifyJoinGroupError(false, false);
}

void CGroups::DoProcessJoinGroupResponsePkt(const CGroupPkt& pkt) {
  // A late or repeated answer, with no attempt pending or the group already entered, must not
  // overwrite the session.
  if (m_connectPurpose == 0 || m_inGroup) return;
  const auto& packet = static_cast<const CJoinGroupResponsePkt&>(pkt);
  Cancel(HLE_Int_CreateGroupTimeout);
  Cancel(HLE_Int_JoinGroupTimeout);
  // Remembered now because the purpose is cleared below, before the choice between invitation
  // dialog and airport is made.
  const bool created = m_connectPurpose == 1;
  m_connectAttempts = 0;
  DropAddressRecord(true, RRobinAddress::kSuccess);
  m_userId = static_cast<std::int32_t>(packet.m_ownUserId);
  m_packetsMgr.SetOwnUserId(packet.m_ownUserId);
  if (packet.m_leaderId == packet.m_ownUserId)
    DoSetLeaderMode();
  else
    DoSetDetachedMode();
  m_invitationLink = packet.m_invitationLink;
  m_awaitingReply = 0;
  m_inGroup = true;
  m_connectPurpose = 0;
  // Listeners can already read the user id and the in-group state, but m_current is filled only
  // afterwards, so the group's name and id are not yet valid here.
  Dispatch(GroupUIDAvailable);
  m_homeText = packet.m_homeText;
  const CGroupInfo connecting = m_connecting;
  m_current.Reset();
  m_current.address = packet.GetServerAddressText();
  m_current.ip = packet.m_serverAddress;
  m_current.port = packet.m_serverPort;
  m_current.name = packet.m_groupName;
  m_current.groupId = static_cast<std::int32_t>(packet.m_groupId);
  // The mode the server's answer led to, which may differ from the one the join asked for.
  m_current.kind = m_ownMode;
  m_current.flagB = connecting.flagB;
  // The account texts are taken from the request, because DoJoinUsersGroup later copies them from
  // m_current to sign in again.
  m_current.text1 = connecting.text1;
  m_current.text2 = connecting.text2;
  m_current.flagC = connecting.flagC;
  m_current.targetUserId = connecting.targetUserId;
  m_current.flagA = packet.IsListed();
  m_current.flag4 = packet.GetFourthFlag();
  // Only a server that was trusted with the join gets here, so the group it names is trusted too.
  m_trustedGroupIp = m_current.ip;
  m_trustedGroupPort = m_current.port;
  m_connecting.Reset();
  m_connectRequest.Reset();
  m_pendingAppearance = packet.m_appearanceText;
  m_pendingLimits = packet.m_limitsText;
  m_pendingServerMark = packet.GetServerMark();
  Dispatch(HLE_Int_SendCityVillageData);
  RestartStatusCadence();
  Post(HLE_Int_GroupEstablished);
  DoNotifyType(NotifyType_GroupStateChange);
  if (created)
    Post(HLE_Int_ShowInvitationDlg);
  else if (m_ownMode == Mode_Leader)
    Post(HLE_Int_GoToAirportIfInBadState);
}

}  // namespace Vekra
