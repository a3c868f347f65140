/*
 * Runs the user's side of a group session: it keeps the member records, switches the own mode,
 * sends the own changes and follows the connection. Events enter through two static callbacks, one
 * for the session's own ids and one that forwards events to the group. m_members owns the records
 * and m_order keeps their order, whose front decides the leader, so the two change together. Own
 * changes are queued as packets and also written to the own record. DoFrameUpdate drives the
 * connection, the follower and catch-up agents and the members, while DoResetGroup clears the
 * session.
 */
#include "groups/groups.h"

#include <algorithm>

#include "avatars/avatar_hooks.h"
#include "core/url_utils.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "groups/buddy_data_mgr.h"
#include "groups/group_events.h"
#include "groups/group_pkts.h"
#include "groups/groups_param_table.h"
#include "net/login_mgr.h"
#include "net/universe.h"

namespace Vekra {

namespace {

using GroupEvents::Post;
using GroupEvents::Dispatch;
using GroupEvents::Cancel;

constexpr std::int32_t kOldClientVersion = 230100;

// The session's own events; the rest reach it through the external listener.
const std::int32_t kSessionEvents[] = {
    HLE_Int_CreateGroupTimeout, HLE_Int_GroupConnectingTimeout, HLE_Int_JoinGroupTimeout,
    HLE_Int_MsgPacketReceived,  HLE_Int_InModalDialogOn,        HLE_Int_InModalDialogOff,
    HLE_Int_InFocus,            HLE_Int_OutOfFocus,             HLE_Int_CityLoaded,
    HLE_Int_PositionChanged,    Whisper_Send,                   GoToUser,
    GoToOtherGroup,             ObjectUpdateSend,
};

}  // namespace

CGroups::CGroups() {
  CHLEventsMgr* events = CHLEventsMgr::GetInstance();
  for (const std::int32_t id : kSessionEvents) events->AddListener(&CGroups::OnHLEvent, id);
  events->AddListenerForAll(&CGroups::OnExternalHLEventCallback, true);
  // The lookups search the records on each call, so the agent gets null when the own user or
  // leader has no record instead of keeping an old pointer.
  m_behaviourAgent.SetLookups([this] { return static_cast<CGroupUserData*>(FindMember(m_userId)); },
                              [this] { return static_cast<CGroupUserData*>(FindMember(GetLeaderId())); });
  DoResetState();
}

CGroups::~CGroups() {
  // The agents point into the member records: they stop before the records go.
  if (CHLEventsMgr::HasInstance()) {
    m_behaviourAgent.Stop();
    m_catchupAgent.Reset();
  }
  m_order.clear();
  m_members.clear();
  m_addressRecord.reset();
  m_packetsMgr.Disconnect();
  // The events manager may be gone before the session at shutdown. DoResetState cancels events and
  // tooltips through it, so it too runs only while the manager exists.
  if (CHLEventsMgr::HasInstance()) {
    CHLEventsMgr::GetInstance()->RemoveListener(&CGroups::OnHLEvent);
    CHLEventsMgr::GetInstance()->RemoveListener(&CGroups::OnExternalHLEventCallback);
    DoResetState();
  }
}

void CGroups::OnHLEvent(CHLEvent* event) {
  // A callback is static and has no object of its own; with no session the event is dropped.
  if (HasInstance()) GetInstance()->DoProcessHLEvent(event);
}

void CGroups::OnExternalHLEventCallback(CHLEvent* event) {
  if (HasInstance()) GetInstance()->OnExternalHLEvent(event);
}

void CGroups::DoProcessHLEvent(CHLEvent* event) {
  switch (event->GetId()) {
    case HLE_Int_CreateGroupTimeout: OnCreateTimeout(); break;
    case HLE_Int_GroupConnectingTimeout: OnConnectingTimeout(); break;
    case HLE_Int_JoinGroupTimeout: OnJoinTimeout(); break;
    case HLE_Int_MsgPacketReceived: DoProcessReceivedPackets(); break;
    case HLE_Int_InModalDialogOn:
      if (m_inGroup) m_packetsMgr.SendInModalDlg();
      break;
    case HLE_Int_InModalDialogOff:
      // A waiting status event is cancelled before a new one is dispatched. SendStatusPacket posts
      // the next round itself, so leaving the old one in place would start a second chain.
      Cancel(HLE_Int_SendStatusPacket);
      if (m_inGroup) Dispatch(HLE_Int_SendStatusPacket);
      break;
    case HLE_Int_InFocus: SetOutOfFocus(false); break;
    case HLE_Int_OutOfFocus: SetOutOfFocus(true); break;
    case HLE_Int_CityLoaded:
      if (m_inGroup) {
        // The new city is reported without waiting out the rest of the status interval.
        Cancel(HLE_Int_SendStatusPacket);
        Post(HLE_Int_SendStatusPacket);
        if (m_ownMode == Mode_Follower)
          m_behaviourAgent.OnCityLoaded();
        else if (m_ownMode == Mode_Catchup)
          m_catchupAgent.OnCityLoaded();
      }
      break;
    case HLE_Int_PositionChanged: {
      std::int32_t id = 0;
      // Placing a member raises this event with its id in SatId, which is how new positions reach
      // the leader distances. Without the parameter the event is ignored.
      if (event->GetParamInt(L"SatId", &id)) OnPositionChanged(id);
      break;
    }
    case GoToUser: OnGoToUser(event); break;
    case GoToOtherGroup: OnGoToOtherGroup(); break;
    case ObjectUpdateSend: DoSendObject(event); break;
    default: break;  // Whisper_Send: the chat sends whispers itself
  }
}

// ---- queries ----

std::int32_t CGroups::GetLeaderId() const {
  if (m_order.empty()) return 0;
  const CGroupMember* first = FindMember(m_order.front());
  // Being first is not enough: the front member must also be in leader mode. Otherwise the answer
  // is 0, as it is for an empty group.
  return first && first->GetMode() == Mode_Leader ? m_order.front() : 0;
}

bool CGroups::GetJoinTarget(CString& address, std::uint16_t& port, CString& name, std::int32_t& groupId) const {
  // An empty address means there is no join target; the output arguments then stay untouched.
  if (m_joinTarget.address.IsEmpty()) return false;
  address = m_joinTarget.address;
  port = m_joinTarget.port;
  name = m_joinTarget.name;
  groupId = m_joinTarget.groupId;
  return true;
}

bool CGroups::GetMember(std::int32_t userId, CGroupUserData& out) const {
  const CGroupMember* member = FindMember(userId);
  if (!member) return false;
  // Only the CGroupUserData part is copied, and its assignment asks the limits again. For an
  // unknown id the caller's record is left as it was.
  out = *member;
  return true;
}

CGroupMember* CGroups::FindMember(std::int32_t userId) const {
  const auto found = m_members.find(userId);
  return found == m_members.end() ? nullptr : found->second.get();
}

std::int32_t CGroups::GetMemberMode(std::int32_t userId) const {
  const CGroupMember* member = FindMember(userId);
  return member ? member->GetMode() : kGroupModeNone;
}

bool CGroups::IsMemberShown(std::int32_t userId) const {
  const CGroupMember* member = FindMember(userId);
  return member && !member->m_currentStatus.loading && member->m_here;
}

bool CGroups::IsMemberMarked(std::int32_t userId) const {
  const CGroupMember* member = FindMember(userId);
  return member && member->m_serverMark;
}

CString CGroups::GetMemberNickName(std::int32_t userId) const {
  const CGroupMember* member = FindMember(userId);
  return member ? member->GetNickName() : CString();
}

CString CGroups::GetMemberDisplayName(std::int32_t userId) const {
  // Special targets come first because they are not members; then the nickname, and last the id as
  // digits, so member 1234 without a nickname shows as "1234".
  if (IsSpecialTargetId(userId)) return GetGroupTargetName(userId);
  const CString nick = GetMemberNickName(userId);
  if (!nick.IsEmpty()) return nick;
  return CString(std::to_wstring(userId));
}

int CGroups::CountFollowers(bool includeCatchup) const {
  int n = 0;
  for (const auto& [id, member] : m_members)
    n += member->GetMode() == Mode_Follower || (includeCatchup && member->GetMode() == Mode_Catchup);
  return n;
}

// Counts followers and members catching up, but leaves out those whose current status has the
// adult flag.
int CGroups::CountActiveFollowers() const {
  int n = 0;
  for (const auto& [id, member] : m_members)
    n += (member->GetMode() == Mode_Follower || member->GetMode() == Mode_Catchup) && !member->m_currentStatus.adult;
  return n;
}

// The limit is inclusive: version 230100 counts as old, 230101 does not. A record still at the
// default version 0 counts as old too.
int CGroups::CountOldClientFollowers() const {
  int n = 0;
  for (const auto& [id, member] : m_members)
    n += (member->GetMode() == Mode_Follower || member->GetMode() == Mode_Catchup) &&
         member->m_clientVersion <= kOldClientVersion;
  return n;
}

bool CGroups::IsLeaderWithoutPlace() const {
  const CGroupMember* leader = FindMember(GetLeaderId());
  if (!leader || leader->m_currentStatus.loading || leader->m_currentStatus.cityId != 0) return false;
  // The status reports no city here, which is normal for a village or page. With city 0 and a URL
  // on the record the answer is false; with city 5 on the record, or neither city nor URL, it is
  // true.
  return leader->m_cityId != 0 || leader->m_locationUrl.IsEmpty();
}

bool CGroups::IsOwnAvatarTextMissing() const {
  if (!IsOnlineInGroup()) return false;
  const CGroupMember* own = FindMember(m_userId);
  return own && own->m_appearanceText.IsEmpty();
}

bool CGroups::IsCurrentGroupServer(const CString& address, std::uint16_t port) const {
  // Inside a group the current server is compared, during a connection attempt the one being
  // connected to; with neither there is nothing to match.
  const CGroupInfo* group = m_inGroup ? &m_current : m_connectPurpose != 0 ? &m_connecting : nullptr;
  if (!group) return false;
  const std::uint32_t ip = CGroupPacketsMgr::ResolveHostAddress(address);
  // The given address is resolved first, so a host name can match a stored IP. One that fails to
  // resolve matches nothing.
  return ip != kGroupNoAddress && ip == group->ip && port == group->port;
}

bool CGroups::AnyFollowerOrCatchup() const { return CountFollowers(true) > 0; }

// ---- notifications and tooltips ----

void CGroups::DoAddLogBookLine(const CString& text, const CString& name) { DoHLNotifyLogBookChange(text, name); }

void CGroups::CancelTooltip(std::int32_t kind) {
  auto event = std::make_unique<CHLCancelTooltipEvent>();
  (void)event->SetTooltipType(kind);
  (void)CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

void CGroups::CancelLeaderNotResponding() {
  if (!m_leaderNotRespondingShown) return;
  // Both the pending show event and the tooltip are withdrawn; cancelling the tooltip alone would
  // let a waiting event bring it up afterwards.
  Cancel(HLE_Int_ShowLeaderNotResponding);
  CancelTooltip(Tooltip_LeaderNotResponding);
  m_leaderNotRespondingShown = false;
}

void CGroups::CancelLeaderOutOfFocus() {
  if (!m_leaderOutOfFocusShown) return;
  Cancel(HLE_Int_ShowLeaderOutOfFocus);
  CancelTooltip(Tooltip_LeaderOutOfFocus);
  m_leaderOutOfFocusShown = false;
}

void CGroups::CloseAvatarWindows() {
  CHLCloseAvatarSelect select(true);
  CHLEventsMgr::GetInstance()->DispatchEvent(&select);
  CHLCloseAvatarCreate create(true);
  CHLEventsMgr::GetInstance()->DispatchEvent(&create);
}

void CGroups::RestartStatusCadence() {
  Cancel(HLE_Int_SendStatusPacket);
  Dispatch(HLE_Int_SendStatusPacket);
}

void CGroups::CheckNobodyFollowing() {
  // A follower removes the tooltip at once, while its appearance is only posted with a delay.
  if (AnyFollowerOrCatchup()) {
    CHLCancelTooltipEvent cancel;
    (void)cancel.SetTooltipType(Tooltip_NobodyIsFollowing);
    CHLEventsMgr::GetInstance()->DispatchEvent(&cancel);
  } else {
    Post(HLE_Int_ShowNobodyIsFollowingTooltip, 10);
  }
}

// ---- modes ----

void CGroups::DoSendModeChange(std::int32_t mode, bool leaderFlag) {
  auto packet = std::make_unique<CUserDataPkt>();
  packet->SetMode(mode, leaderFlag);
  (void)QueueUserData(std::move(packet));
  // The own record takes m_ownMode, not the argument, so a caller that switches modes sets
  // m_ownMode first, as DoStartCatchup does.
  if (CGroupMember* own = FindMember(m_userId)) own->SetMode(m_ownMode);
}

void CGroups::DoSetLeaderMode() {
  m_ownMode = Mode_Leader;
  // The group info carries the mode along: DoLeaveForRelogin saves it and DoRetryAfterLogin
  // rejoins with that kind.
  m_current.kind = m_ownMode;
  if (CGroupMember* own = FindMember(m_userId)) {
    own->SetMode(Mode_Leader);
    // The leader is the point distances are measured from, so its own time and distance are 0.
    own->m_timeToLeader = 0.0f;
    own->m_distanceToLeader = 0.0f;
    DoHLNotify(NotifyType_MemberChange, m_userId);
  }
  CancelTooltip(Tooltip_FollowerInactiveInterface);
}

void CGroups::DoSetFollowerMode() {
  m_ownMode = Mode_Follower;
  m_current.kind = m_ownMode;
  if (CGroupMember* own = FindMember(m_userId)) {
    // Starting values from before any measurement, the same as in a new record; they also replace
    // the zeros a former leader holds.
    own->m_timeToLeader = 100.0f;
    own->m_distanceToLeader = 100.0f;
    own->SetMode(Mode_Follower);
    DoHLNotify(NotifyType_MemberChange, m_userId);
  }
  m_awaitingLeaderStatus = true;
  m_behaviourAgent.Stop();  // starts again with the next own status
  CancelLeaderNotResponding();
  CancelLeaderOutOfFocus();
  CancelTooltip(Tooltip_WaitingForLeaderInWebView);
  CloseAvatarWindows();
}

void CGroups::DoSetDetachedMode() {
  m_ownMode = Mode_Detached;
  m_current.kind = m_ownMode;
  if (CGroupMember* own = FindMember(m_userId)) own->SetMode(Mode_Detached);
  m_followRequested = false;
  CancelLeaderNotResponding();
  CancelLeaderOutOfFocus();
  CancelTooltip(Tooltip_WaitingForLeaderInWebView);
  CancelTooltip(Tooltip_FollowerInactiveInterface);
}

void CGroups::DoStartCatchup(std::int32_t targetId) {
  m_ownMode = Mode_Catchup;
  m_current.kind = m_ownMode;
  if (CGroupMember* own = FindMember(m_userId)) {
    own->SetMode(Mode_Catchup);
    DoHLNotify(NotifyType_MemberChange, m_userId);
  }
  DoSendModeChange(Mode_Catchup, AmILeader());
  m_awaitingLeaderStatus = true;
  (void)m_catchupAgent.Start(targetId, m_current.flagB);
  // The own record may not exist yet, in which case null is passed and SendStatusPacket tries
  // again with the next own status.
  if (!m_catchupAgent.HasOwnData()) m_catchupAgent.SetOwnData(FindMember(m_userId));
  CancelLeaderNotResponding();
  CancelLeaderOutOfFocus();
  CancelTooltip(Tooltip_WaitingForLeaderInWebView);
  CloseAvatarWindows();
  // A target whose status is already known is handed over at once, so the agent need not wait for
  // another packet. The record goes in before OnTargetStatus is called. With no status yet,
  // m_awaitingLeaderStatus stays true.
  if (CGroupMember* target = FindMember(targetId)) {
    m_catchupAgent.OnTargetData(target);
    if (target->m_statusReceived) {
      m_awaitingLeaderStatus = false;
      m_catchupAgent.OnTargetStatus();
    }
  }
}

// ---- the own status and announcements ----

void CGroups::SendStatusPacket(const CGroupUserStatus& status) {
  // Outside a group nothing is sent and no next round is posted, so the cadence ends here.
  if (!m_inGroup) return;
  // DoSetFollowerMode stopped the agent; the first own status after that starts it, so it begins
  // from fresh own data.
  if (m_ownMode == Mode_Follower && !m_behaviourAgent.IsStarted()) m_behaviourAgent.Start(status, true);
  if (CGroupMember* own = FindMember(m_userId)) {
    if (m_ownMode == Mode_Catchup && !m_catchupAgent.HasOwnData()) m_catchupAgent.SetOwnData(own);
    own->SetMode(m_ownMode);
    // The status is stored before OnStatusApplied, whose base version places the member from the
    // current status.
    own->SetStatus(status);
    if (AmILeader()) {
      own->m_timeToLeader = 0.0f;
      own->m_distanceToLeader = 0.0f;
    }
    own->OnStatusApplied(false);
  }
  auto packet = std::make_unique<CStatusPkt>();
  packet->SetFromStatus(status);
  if (status.loading) packet->AddFlags(PktFlag_Loading);
  (void)m_packetsMgr.QueuePacket(std::move(packet));
  // Each status schedules the next one, which keeps the cadence running. Code that wants a status
  // sooner cancels this event first.
  Post(HLE_Int_SendStatusPacket, GroupParamInt(GP_StatusInterval));
  DoHLNotify(NotifyType_MemberChange, m_userId);
}

bool CGroups::QueueUserData(std::unique_ptr<CGroupPkt> packet) {
  // The cast is unchecked, so the packet must be a CUserDataPkt. The adult flag is set here so
  // that every user data packet passing through carries it.
  static_cast<CUserDataPkt&>(*packet).SetAdultFlag(m_adultAllowed);
  // The packet is destroyed when the connection is not running. The senders here ignore the result
  // and update the own record anyway.
  if (!m_packetsMgr.IsRunning()) return false;
  return m_packetsMgr.QueuePacket(std::move(packet));
}

// Removes the first auth part of a location and tells whether there was one: "a;auth=x;b" becomes
// "a;b", and "a;auth=x" at the end becomes "a;". Without a match, out holds the text unchanged and
// the result is false.
bool CGroups::StripAuthParam(const CString& text, CString& out) {
  out = text;
  std::wstring& s = out.str();
  const std::size_t at = s.find(L";auth=");
  if (at == std::wstring::npos) return false;
  // The opening ";" stays, so what followed the part joins it directly.
  const std::size_t next = s.find(L';', at + 1);
  s.erase(at + 1, next == std::wstring::npos ? std::wstring::npos : next - at);
  return true;
}

void CGroups::DoSendLocationChange(std::uint32_t cityId, const CString& location) {
  // A server URL is neither sent nor stored, so the own record keeps its previous location.
  if (CUniverse::GetInstance()->GetGroupsParams().IsServerUrl(location)) return;
  CString stripped;
  const bool removed = StripAuthParam(location, stripped);
  auto packet = std::make_unique<CUserDataPkt>();
  packet->SetLocation(cityId, stripped, removed);
  // SetLocation empties the room name in the own record; the empty name in the packet tells the
  // others the same.
  packet->SetRoomName(CString());
  (void)QueueUserData(std::move(packet));
  if (CGroupMember* own = FindMember(m_userId)) {
    own->SetLocation(cityId, stripped, removed);
    DoHLNotify(NotifyType_UserDataChange, m_userId);
  }
}

// A null pointer means that part is unchanged: it is left out of the packet and the own record
// keeps its value.
void CGroups::DoSendCityVillageData(std::uint32_t cityId, const CString* location, const CString* roomName) {
  if (location && !location->IsEmpty() && CUniverse::GetInstance()->GetGroupsParams().IsServerUrl(*location)) return;
  auto packet = std::make_unique<CUserDataPkt>();
  CString stripped;
  bool removed = false;
  if (location) {
    removed = StripAuthParam(*location, stripped);
    packet->SetLocation(cityId, stripped, removed);
  }
  if (roomName) packet->SetRoomName(*roomName);
  (void)QueueUserData(std::move(packet));
  if (CGroupMember* own = FindMember(m_userId)) {
    if (location) own->SetLocation(cityId, stripped, removed);
    // Must come after SetLocation, which empties the room name.
    if (roomName) own->m_roomName = *roomName;
    DoHLNotify(NotifyType_UserDataChange, m_userId);
  }
}

void CGroups::DoSendRoomName(const CString* roomName) {
  auto packet = std::make_unique<CUserDataPkt>();
  // With null the packet goes out without a name and the own record keeps the one it has.
  if (roomName) packet->SetRoomName(*roomName);
  (void)QueueUserData(std::move(packet));
  if (CGroupMember* own = FindMember(m_userId)) {
    if (roomName) own->m_roomName = *roomName;
    DoHLNotify(NotifyType_UserDataChange, m_userId);
  }
}

void CGroups::DoSendWebViewUrl(const CString* url) {
  auto packet = std::make_unique<CUserDataPkt>();
  if (url) packet->SetWebViewUrl(*url);
  (void)QueueUserData(std::move(packet));
}

void CGroups::DoSendAvatarChange(const CString* appearance, bool avatarFlag) {
  if (!appearance) return;
  auto packet = std::make_unique<CUserDataPkt>();
  packet->SetAppearance(*appearance, avatarFlag);
  (void)QueueUserData(std::move(packet));
  if (CGroupMember* own = FindMember(m_userId)) {
    own->m_appearanceText = *appearance;
    own->m_appearanceFlag = avatarFlag;
    DoHLNotify(NotifyType_MemberAvatarChange, m_userId);
  }
}

void CGroups::DoSendChatMsg(const CString& text, std::int32_t target) {
  if (text.IsEmpty()) return;
  auto packet = std::make_unique<CChatMsgPkt>();
  // Longer text is cut to the configured maximum. A negative setting counts as 0, because Left
  // needs a usable length.
  packet->SetText(text.Left(std::max(0, GroupParamInt(GP_ChatMsgMaxLength))));
  packet->SetTargetId(static_cast<std::uint32_t>(target));
  (void)m_packetsMgr.QueuePacket(std::move(packet));
}

// Either reason is enough: getting the focus back while the groups are hidden still leaves the
// user away.
void CGroups::UpdateAwayFlag() { m_packetsMgr.SetAway(m_outOfFocus || m_groupsHidden); }

void CGroups::SetOutOfFocus(bool outOfFocus) {
  m_outOfFocus = outOfFocus;
  UpdateAwayFlag();
}

void CGroups::SetGroupsHidden(bool hidden) {
  m_groupsHidden = hidden;
  UpdateAwayFlag();
}

// ---- frame work ----

void CGroups::DoFrameUpdate() {
  if (m_inGroup || m_awaitingReply != 0) {
    m_packetsMgr.CheckConnection();
    // A connection that is neither running nor stopping has been lost. One that is stopping was
    // ended on purpose and raises no disconnect notice.
    if (!m_packetsMgr.IsRunning() && !m_packetsMgr.IsStopping()) {
      // The state is cleared before the notice, so its receivers find the user outside the group.
      // The return skips the steps below, whose records are gone.
      DoResetGroup();
      DoHLNotifyDisconnected(CString(), true);
      return;
    }
  } else if (m_connectPurpose != 0) {
    m_packetsMgr.CheckConnection();
    // DoOnConnectFinished runs once the attempt is over, whether or not it succeeded.
    if (!m_packetsMgr.IsConnecting()) DoOnConnectFinished();
    return;
  }
  // While a reply is awaited the connection is watched above, but agents and members wait until
  // the user is in the group.
  if (!m_inGroup) return;
  if (m_ownMode == Mode_Follower || m_ownMode == Mode_Catchup) {
    if (m_ownMode == Mode_Follower)
      m_behaviourAgent.Update();
    else
      m_catchupAgent.Update();
    DoCheckLeaderOutOfFocus();
    DoCheckLeaderNotResponding();
  }
  // An Update must not remove members, since this loop is walking the map that owns them.
  for (const auto& [id, member] : m_members) member->Update();
}

// ---- members ----

bool CGroups::DoAddMember(std::int32_t userId, const CString& nickName, std::int32_t clientVersion) {
  // A second add for the same id changes nothing, not even the nickname or version.
  if (HasMember(userId)) return false;
  auto member = std::make_unique<CGroupMember>(static_cast<std::uint32_t>(userId), nickName);
  member->m_clientVersion = clientVersion;
  if (userId == m_userId) {
    member->SetOwnMember(true);
    // The own user leads when first in the group. The record is not in the map yet, so
    // DoSetLeaderMode cannot find it; the SetMode call below gives it the mode.
    if (m_order.empty() && m_ownMode != Mode_Leader) DoSetLeaderMode();
    member->SetMode(m_ownMode);
  } else {
    // The first member added leads and later ones start detached: adding 7 and then 9 to an empty
    // group makes 7 the leader.
    member->SetMode(m_order.empty() ? Mode_Leader : Mode_Detached);
  }
  m_members.emplace(userId, std::move(member));
  m_order.push_back(userId);
  return true;
}

bool CGroups::DoRemoveMember(std::int32_t userId) {
  const auto it = m_members.find(userId);
  if (it == m_members.end()) return false;
  // Both agents may point at the record, so they let go of it before the erase destroys it.
  m_behaviourAgent.ForgetRecord(it->second.get());
  m_catchupAgent.ForgetRecord(it->second.get());
  m_members.erase(it);
  // When the leader goes, the next id moves to the front, but GetLeaderId answers 0 until that
  // member is put in leader mode.
  m_order.remove(userId);
  return true;
}

void CGroups::DoUpdateMemberMarks(std::int32_t userId) {
  CGroupMember* member = FindMember(userId);
  const CGroupMember* own = FindMember(m_userId);
  // The own record serves as the reference and is not compared with itself.
  if (!member || !own || member == own) return;
  const bool was = member->m_here;
  // Different city ids mean elsewhere, and equal non-zero ids mean here. With 0 on both sides the
  // URLs decide, and an empty own URL matches nobody, so two members without any place do not
  // count as together.
  if (member->m_cityId != own->m_cityId)
    member->m_here = false;
  else if (member->m_cityId != 0)
    member->m_here = true;
  else
    member->m_here = !own->m_locationUrl.IsEmpty() && own->m_locationUrl == member->m_locationUrl;
  // Only a member who has just come here is placed again; the position event this posts then
  // refreshes the distance to the leader.
  if (member->m_here && !was) member->DoSetPosAndLookatFromCurrentStatus(false);
}

void CGroups::OnPositionChanged(std::int32_t userId) {
  const std::int32_t leaderId = GetLeaderId();
  const CGroupMember* leaderMember = FindMember(leaderId);
  if (!leaderMember) return;
  // One copy of the leader serves the whole calculation, so it does not change while notifications
  // go out.
  const CGroupUserData leader = *leaderMember;
  // When the leader moves, the distances of the others all change; when someone else moves, only
  // that member's does.
  if (userId == leaderId) {
    DoUpdateLeaderDistances(leader);
  } else if (CGroupMember* member = FindMember(userId)) {
    if (member->UpdateLeaderDistance(leader)) DoHLNotify(NotifyType_MemberChange, userId);
  }
}

void CGroups::DoUpdateLeaderDistances(const CGroupUserData& leader) {
  // Distances the leader set out from are measured at the quickest pace, loading or not.
  const float speed = CBehaviourAgent::RequestMaxSpeed();
  for (const auto& [id, member] : m_members) {
    // The leader has no distance to itself, and a member who is still loading keeps the last one
    // stored.
    if (member->GetMode() == Mode_Leader || member->m_currentStatus.loading) continue;
    if (member->StoreLeaderDistance(leader, speed)) DoHLNotify(NotifyType_MemberChange, id);
  }
}

// ---- leaving ----

void CGroups::DoDisconnect(const CString& reason) {
  // The timeouts are cancelled first, so none of them fires for an attempt that has been given up.
  Cancel(HLE_Int_CreateGroupTimeout);
  Cancel(HLE_Int_GroupConnectingTimeout);
  Cancel(HLE_Int_JoinGroupTimeout);
  m_connectAttempts = 0;
  m_leaderOutOfFocusSince = 0;
  CancelLeaderOutOfFocus();
  DropAddressRecord(true, RRobinAddress::kSuccess);
  m_packetsMgr.SetStopping();
  // The goodbye has to be queued before DoResetGroup, which disconnects the packets manager.
  auto packet = std::make_unique<CDisconnectPkt>();
  packet->SetText(reason);
  (void)m_packetsMgr.QueuePacket(std::move(packet));
  DoResetGroup();
  // DoResetState leaves the connect purpose alone, so it is cleared here; otherwise DoFrameUpdate
  // would go on checking for a connection attempt.
  m_connectPurpose = 0;
  DoNotifyType(NotifyType_GroupStateChange);
}

void CGroups::DoLeaveForRelogin() {
  if (!m_inGroup) return;
  // Saved before leaving, together with the own mode in its kind, for DoRetryAfterLogin to use.
  m_retry = m_current;
  m_retryKind = Retry_Rejoin;
  DoLeaveGroup();
}

void CGroups::DoResetGroup() {
  // Asked before DoResetState clears the own id and mode.
  if (AmILeader()) CancelTooltip(Tooltip_NewLeader);
  Cancel(HLE_Int_SendStatusPacket);
  m_packetsMgr.Disconnect();
  DoResetState();
  m_order.clear();
  // The agents are stopped before the records they may point to are destroyed. The list change is
  // announced last, when the list is already empty.
  m_behaviourAgent.Stop();
  m_catchupAgent.Reset();
  m_members.clear();
  DoNotifyType(NotifyType_GroupListChange);
}

// Clears the session's flags, own id and pending data, but not the member records, which are left
// to DoResetGroup. m_current and the saved retry also survive, because a later rejoin needs them.
void CGroups::DoResetState() {
  m_handOverOffered = false;
  m_followRequested = false;
  m_inGroup = false;
  m_leadershipOffered = false;
  m_leaderRequestSent = false;
  m_awaitingLeaderStatus = false;
  m_onlineConfirmed = false;
  m_awaitingReply = 0;
  m_connecting.Reset();
  m_userId = 0;
  // The packets manager has its own setting for the user id, so both are reset together.
  m_packetsMgr.SetOwnUserId(0);
  m_ownMode = kGroupModeNone;
  m_homeText.Empty();
  CancelLeaderNotResponding();
  CancelLeaderOutOfFocus();
  m_leaderOutOfFocusSince = 0;
  if (CBuddyDataMgr::HasInstance()) CBuddyDataMgr::GetInstance()->ClearEntries();
  m_pendingAppearance.Empty();
  m_pendingLimits.Empty();
  m_pendingServerMark = false;
}

void CGroups::DoRetryAfterLogin(const CString& text1, const CString& text2) {
  if (m_retryKind == Retry_None) return;
  // A session or attempt already under way takes precedence, and the saved retry is dropped rather
  // than kept for the next login.
  if (m_connectPurpose != 0 || m_inGroup) {
    m_retryKind = Retry_None;
    return;
  }
  const std::int32_t kind = m_retryKind;
  // Local copies are used because the saved retry is cleared before the attempt starts, which
  // keeps it from being used twice.
  const CGroupInfo retry = m_retry;
  m_retryKind = Retry_None;
  m_retry.Reset();
  if (kind == Retry_Join) {
    (void)DoJoinTarget(text1, text2, retry.kind == kGroupModeNone ? 3 : retry.kind, retry.flagB);
  } else {
    // A saved group without an address must not overwrite m_current, which may still hold a group
    // to rejoin.
    if (retry.ip != 0) m_current = retry;
    (void)DoRejoinCurrentGroup(text1, text2, retry.kind == kGroupModeNone ? 3 : retry.kind);
  }
  // Cleared once more, so that a retry armed during the attempt itself does not remain.
  m_retryKind = Retry_None;
}

// ---- forwarding the leader's events ----

void CGroups::OnExternalHLEvent(CHLEvent* event) {
  if (!m_inGroup || !event) return;
  const std::int32_t id = event->GetId();
  // Help and about windows concern only the own user and are not forwarded.
  if (id == HLE_ShowHelp || id == HLE_ShowAbout) return;
  const bool leads = AmILeader();
  // The leader's events go to the group; from anyone else only position and stopped events do.
  if (!leads && id != HLE_UserPosition && id != HLE_UserStopped) return;
  std::unique_ptr<CHLEventPkt> packet;
  if (leads && id == HLE_RequestVillage) {
    CString location;
    (void)event->GetParamString(L"VillageUrl", &location);
    if (CUniverse::GetInstance()->GetGroupsParams().IsServerUrl(location)) return;
    CString stripped;
    if (StripAuthParam(location, stripped)) {
      // The auth part is removed in a copy, because the original event is still in use on this
      // machine and needs its full URL.
      CHLEvent copy(*event);
      (void)copy.SetParamString(L"VillageUrl", stripped);
      packet = std::make_unique<CHLEventPkt>(copy);
    }
  }
  // Reached with no packet for events other than a village request and for village URLs without an
  // auth part; these are packed as they are.
  if (!packet) packet = std::make_unique<CHLEventPkt>(*event);
  packet->SetOrigin(HLE_ORIGIN_GROUP);
  // View changes, taxi start and stop and the return from the web view are flagged to be kept
  // under congestion; other events go without the flag.
  if (id == HLE_ChangeView || id == HLE_StartTaxi || id == HLE_StopTaxi || id == HLE_ReturnFromWebView)
    packet->AddFlags(PktFlag_KeepWhenCongested);
  // A non-leader's movement is addressed to the others in the same place, while the leader's
  // packets keep their default target.
  if (!leads) packet->SetTargetId(static_cast<std::uint32_t>(kTargetAllOthersHere));
  (void)m_packetsMgr.QueuePacket(std::move(packet));
}

// ---- hooks ----

void RegisterGroupsLoginHooks() {
  // The hooks capture nothing and look up the session on each call, so they hold no pointer to it.
  LoginGroupHooks hooks;
  hooks.isActive = [] { return CGroups::GetInstance()->IsActive(); };
  hooks.userId = [] { return CGroups::GetInstance()->GetUserId(); };
  hooks.retryAfterLogin = [](const CString& email, const CString& password) {
    CGroups::GetInstance()->DoRetryAfterLogin(email, password);
  };
  SetLoginGroupHooks(std::move(hooks));
}

void RegisterGroupsEventHooks() {
  HLEventGroupHooks hooks;
  hooks.isFollowerMode = [] { return CGroups::GetInstance()->IsFollowerMode(); };
  hooks.isCatchupMode = [] { return CGroups::GetInstance()->IsCatchupMode(); };
  hooks.doFrameStep = [] { CGroups::GetInstance()->DoFrameUpdate(); };
  SetHLEventGroupHooks(hooks);
  // The avatar hooks are registered along with these, so one call covers both.
  RegisterGroupsAvatarHooks();
}

namespace {

class SessionAvatarHost final : public avatars::GroupHost {
public:
  std::int32_t OwnUserId() override { return CGroups::GetInstance()->GetUserId(); }
  bool GetMember(std::int32_t userId, AvatarMemberReport& out) override {
    // The report is filled from a copy, so the avatar side gets plain values and no pointer into
    // the session's records. An unknown id returns false and leaves the report untouched.
    CGroupUserData member;
    if (!CGroups::GetInstance()->GetMember(userId, member)) return false;
    out.position = member.GetPosition();
    out.lookAt = member.GetLookAt();
    out.in3DView = member.m_in3DView;
    out.inWebView = member.m_inWebView;
    out.away = member.m_away;
    return true;
  }
};

// The avatar side is given this object's address, so it has static storage and is not tied to a
// session.
SessionAvatarHost g_sessionAvatarHost;

}  // namespace

void RegisterGroupsAvatarHooks() { avatars::SetGroupHost(&g_sessionAvatarHost); }

}  // namespace Vekra
