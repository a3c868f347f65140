/*
 * Holds a group member's record and turns its flat status into 3D points. A new status moves
 * through SetStatus into the current slot, and placement then reads that slot together with the
 * record's height and announces the result with HLE_Int_PositionChanged. Height and speed limits
 * are asked from the world on construction and after each real copy, so they are not simply
 * inherited from the source record.
 */
#include "groups/group_user_data.h"

#include <memory>

#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"

namespace Vekra {

namespace {

constexpr float kMemberHeight = 0.01f;
constexpr float kDefaultWalkSpeed = 1.5f;
constexpr float kDefaultTaxiSpeed = 2.0f;
// Members may move a little faster than the user, so a follower can catch up.
constexpr float kSpeedMargin = 1.1f;

}  // namespace

CGroupUserData::CGroupUserData() { RequestLimits(); }

CGroupUserData::CGroupUserData(std::uint32_t userId, const CString& nickName) : m_userId(userId), m_nickName(nickName) {
  RequestLimits();
}

CGroupUserData::CGroupUserData(const CGroupUserData& other) { *this = other; }

CGroupUserData& CGroupUserData::operator=(const CGroupUserData& other) {
  // Self-assignment returns before the limits are asked again.
  if (this == &other) return *this;
  m_userId = other.m_userId;
  m_cityId = other.m_cityId;
  m_locationUrl = other.m_locationUrl;
  m_roomName = other.m_roomName;
  m_locationFlag = other.m_locationFlag;
  m_webViewUrl = other.m_webViewUrl;
  m_appearanceText = other.m_appearanceText;
  m_appearanceFlag = other.m_appearanceFlag;
  m_nickName = other.m_nickName;
  m_alwaysRefuse = other.m_alwaysRefuse;
  m_ignored = other.m_ignored;
  m_timeToLeader = other.m_timeToLeader;
  m_distanceToLeader = other.m_distanceToLeader;
  m_lastStatusTime = other.m_lastStatusTime;
  m_statusReceived = other.m_statusReceived;
  m_currentStatus = other.m_currentStatus;
  m_previousStatus = other.m_previousStatus;
  m_here = other.m_here;
  m_ownMember = other.m_ownMember;
  m_away = other.m_away;
  m_serverMark = other.m_serverMark;
  m_clientVersion = other.m_clientVersion;
  m_position = other.m_position;
  m_lookAt = other.m_lookAt;
  m_in3DView = other.m_in3DView;
  m_inWebView = other.m_inWebView;
  m_fadedIn = other.m_fadedIn;
  m_height = other.m_height;
  m_walkSpeedLimit = other.m_walkSpeedLimit;
  m_taxiSpeedLimit = other.m_taxiSpeedLimit;
  m_limits = other.m_limits;
  // Replaces the height and speeds just copied. It has to follow the copy of m_ownMember, which
  // decides the height; the copied points keep their old height until the next placement.
  RequestLimits();
  return *this;
}

void CGroupUserData::RequestLimits() {
  RequestDefaultHeight();
  RequestWalkSpeed();
  RequestTaxiSpeed();
}

void CGroupUserData::OnStatusApplied(bool /*refresh*/) { DoSetPosAndLookatFromCurrentStatus(false); }

void CGroupUserData::RequestDefaultHeight() {
  const float answered = AskDefHeight();
  m_height = m_ownMember ? answered : kMemberHeight;
}

void CGroupUserData::RequestWalkSpeed() {
  const float answered = AskMaxSpeed();
  // The margin applies to the fallback too: an answer of 0 gives 1.5 × 1.1 = 1.65, an answer of 3
  // gives 3.3.
  m_walkSpeedLimit = (answered == 0.0f ? kDefaultWalkSpeed : answered) * kSpeedMargin;
}

void CGroupUserData::RequestTaxiSpeed() {
  const float answered = AskMaxTaxiSpeed();
  m_taxiSpeedLimit = (answered == 0.0f ? kDefaultTaxiSpeed : answered) * kSpeedMargin;
}

void CGroupUserData::SetStatus(const CGroupUserStatus& status) {
  m_previousStatus = m_currentStatus;
  m_currentStatus = status;
  m_lastStatusTime = HLEventClockNow();
  // Runs after m_currentStatus is stored, because placement reads it. Later statuses are not
  // placed here; SendStatusPacket, for one, calls OnStatusApplied for that.
  if (!m_statusReceived) DoSetPosAndLookatFromCurrentStatus(false);
  m_statusReceived = true;
}

void CGroupUserData::DoSetPosAndLookatFromCurrentStatus(bool now) {
  // Ground y becomes world z: posX 3 and posY 7 at height 0.01 give the point (3, 0.01, 7).
  m_position = CVector3(m_currentStatus.posX, m_height, m_currentStatus.posY);
  m_lookAt = CVector3(m_currentStatus.lookAtX, m_height, m_currentStatus.lookAtY);
  // Map views and the none view match neither value, so both flags end up false.
  m_in3DView = m_currentStatus.view == 0;
  m_inWebView = m_currentStatus.view == 1;
  auto event = std::make_unique<CHLEvent>(HLE_Int_PositionChanged);
  (void)event->AddParamInt(L"SatId", static_cast<std::int32_t>(m_userId));
  if (now)
    CHLEventsMgr::GetInstance()->DispatchEvent(event.get());
  else
    (void)CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

void CGroupUserData::SetLocation(std::uint32_t cityId, const CString& url, bool flag) {
  if (!url.IsEmpty()) {
    m_cityId = 0;
    m_locationUrl = url;
  } else {
    m_cityId = cityId;
    m_locationUrl.Empty();
  }
  m_roomName.Empty();
  m_locationFlag = flag;
}

void CGroupUserData::SetLimitsText(const CString& text) { (void)m_limits.AddLimits(text.str()); }

void CGroupUserData::SetOwnMember(bool own) {
  // The flag goes first, since RequestDefaultHeight picks the height by it. Points already derived
  // keep the old height.
  m_ownMember = own;
  RequestDefaultHeight();
}

}  // namespace Vekra
