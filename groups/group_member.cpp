/*
 * Glides another member's avatar along a curve and fades it by its distance to the leader. A
 * status goes through OnStatusApplied, which stops the avatar, jumps it to the reported place or
 * hands over to DoMoveTo; a relayed event goes to OnPositionEvent; both extend the same curve
 * through AddMovePoint. Update, called repeatedly, then corrects the curve's speed, moves the
 * avatar by the time since the last call and runs the fade check if nothing else has run it. Moves
 * and fades are announced as posted events. For the own member the curve stays unused and just the
 * distance and fade parts apply.
 */
#include "groups/group_member.h"

#include <memory>

#include "core/time_utils.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"

namespace Vekra {

namespace {

constexpr std::int32_t kPositionEventsFrom = 240101;  // such clients report their moves themselves
constexpr float kTaxiAfterMs = 2000.0f;
constexpr std::int64_t kMemberSpeedAdjustEveryMs = 10000;
// Stands in for a travel time when member and leader are in different places; StoreLeaderDistance
// then stores 20 seconds.
constexpr float kOtherPlaceMs = 20000.0f;
constexpr std::size_t kMaxCurvePoints = 10;

// Statuses and curve points are flat, with their y running along the world's z axis: (5, 7)
// becomes (5, 0, 7).
CVector3 Ground(float x, float y) { return CVector3(x, 0.0f, y); }

}  // namespace

CString GetAvatarStateName(std::int32_t state) {
  switch (state) {
    case AvatarState_Wait: return L"AvatarState_Wait";
    case AvatarState_Moving: return L"AvatarState_Moving";
    case AvatarState_MovingDelay: return L"AvatarState_MovingDelay";
    default: return CString();
  }
}

std::int32_t GroupParamInt(int row) { return CUniverse::GetInstance()->GetGroupsParams().GetIntParam(row); }

CString GroupParamText(int row) { return CUniverse::GetInstance()->GetGroupsParams().GetStringParam(row); }

CGroupMember::CGroupMember() { ResetMovement(); }

CGroupMember::CGroupMember(std::uint32_t userId, const CString& nickName) : CGroupUserData(userId, nickName) {
  ResetMovement();
}

CGroupMember::CGroupMember(const CGroupMember& other) : CGroupUserData(other) { ResetMovement(); }

void CGroupMember::ResetMovement() {
  m_mode = Mode_Detached;
  m_state = AvatarState_Wait;
  m_moving = false;
  m_fadeChecked = false;
  m_lastUpdate = 0;
  m_lastSpeedAdjustment = 0;
  m_averageInterval = 0;
}

float CGroupMember::MoveTime(const CVector3& fromPos, const CVector3& fromLookAt, const CVector3& toPos,
                             const CVector3& toLookAt) const {
  float ms = static_cast<float>(GetTravelTimeMs(fromPos, fromLookAt, toPos, toLookAt, m_walkSpeedLimit, nullptr));
  // A walk of exactly 2000 ms keeps its time; one of 5000 ms is timed again at the taxi limit, and
  // that result is returned even if it is below 2000.
  if (ms > kTaxiAfterMs)
    ms = static_cast<float>(GetTravelTimeMs(fromPos, fromLookAt, toPos, toLookAt, m_taxiSpeedLimit, nullptr));
  return ms;
}

// Used where a glide makes no sense. Clearing the curve together with the state keeps the rule
// that a waiting member has an empty curve, which OnPositionEvent relies on.
void CGroupMember::Jump() {
  m_curve.Clear();
  m_moving = false;
  m_state = AvatarState_Wait;
  DoSetPosAndLookatFromCurrentStatus(false);
}

void CGroupMember::OnStatusApplied(bool refresh) {
  m_in3DView = m_currentStatus.view == 0;
  m_inWebView = m_currentStatus.view == 1;
  if (m_ownMember) return;
  const bool somewhere = m_currentStatus.cityId != 0 || !m_locationUrl.IsEmpty();
  if (m_currentStatus.loading || !somewhere) {
    m_curve.Clear();
    m_state = AvatarState_Wait;
    m_moving = false;
    return;
  }
  // A member that has just finished loading or changed city has no usable path from its old
  // position, so the avatar is placed, not moved.
  if (m_currentStatus.flag4 || m_previousStatus.loading || m_currentStatus.cityId != m_previousStatus.cityId) {
    Jump();
    return;
  }
  // Without this return, the status and the client's own position events would both add points for
  // the same move. A refresh still goes through.
  if (m_clientVersion >= kPositionEventsFrom && !refresh) return;
  DoMoveTo(CVector3(m_currentStatus.posX, m_height, m_currentStatus.posY),
           CVector3(m_currentStatus.lookAtX, m_height, m_currentStatus.lookAtY),
           static_cast<float>(GroupParamInt(GP_StatusInterval)), !m_currentStatus.moving);
}

void CGroupMember::DoMoveTo(const CVector3& target, const CVector3& lookAt, float etaMs, bool stopped) {
  (void)etaMs;  // re-timed below from the distance
  if (!m_moving && stopped) {
    Jump();
    return;
  }
  m_moving = !stopped;
  CVector3 startPos = m_position, startLookAt = m_lookAt;
  // Points may still be waiting on the curve, so the new stretch is measured from the last of them
  // and not from where the avatar is now.
  if (m_curve.GetPointCount() > 0) {
    const CCurvePoint& last = m_curve.GetPoint(m_curve.GetPointCount() - 1);
    startPos = Ground(last.position.x, last.position.y);
    startLookAt = Ground(last.lookAt.x, last.lookAt.y);
  }
  // The straight way is blocked, or the visibility question got no answer; gliding could then lead
  // through an obstacle.
  if (!IsVisible(startPos, target)) {
    Jump();
    return;
  }
  const float eta = MoveTime(startPos, startLookAt, target, lookAt);
  switch (m_state) {
    case AvatarState_Moving: break;
    case AvatarState_MovingDelay: m_state = AvatarState_Moving; break;
    default:
      m_curve.Clear();
      m_curve.AddPoint(CCurvePoint{CVector2(m_position.x, m_position.z), CVector2(m_lookAt.x, m_lookAt.z), 0.0f});
      m_state = AvatarState_Moving;
      break;
  }
  AddMovePoint(target, lookAt, eta);
}

void CGroupMember::OnPositionEvent(const CHLEvent& event) {
  if (event.GetId() != HLE_UserPosition && event.GetId() != HLE_UserStopped) return;
  const bool stopped = event.GetId() == HLE_UserStopped;
  CVector3 target, lookAt;
  std::int64_t eta = 0;
  const CHLEventPosInterface reader(event);
  (void)reader.GetPosLookAtETA(&target, &lookAt, &eta);
  const std::uint64_t interval = eta > 0 ? static_cast<std::uint64_t>(eta) : 0;
  // A running average that gives the newest interval one tenth: 1000 followed by 2000 gives (9000
  // + 2000) / 10 = 1100. The first interval is taken as it is, and an interval of 0 resets the
  // average, so AdjustCurveSpeed falls back to the walking limit.
  m_averageInterval =
      m_averageInterval == 0 || interval == 0 ? interval : (9 * m_averageInterval + interval) / 10;
  m_moving = !stopped;
  switch (m_state) {
    case AvatarState_Moving: AddMovePoint(target, lookAt, static_cast<float>(eta)); break;
    case AvatarState_MovingDelay:
      AddMovePoint(target, lookAt, static_cast<float>(eta));
      // The third point (start, first target, second target) gives the curve its direction; a stop
      // ends the delay at once because no further point is coming.
      if (stopped || m_curve.GetPointCount() > 2) m_state = AvatarState_Moving;
      break;
    default: {
      // The reported time belongs to the member's own last step, while the avatar may stand
      // elsewhere, so the first stretch is timed from the avatar's position.
      const float walk = MoveTime(m_position, m_lookAt, target, lookAt);
      m_curve.AddPoint(CCurvePoint{CVector2(m_position.x, m_position.z), CVector2(m_lookAt.x, m_lookAt.z), 0.0f});
      AddMovePoint(target, lookAt, walk);
      // A moving member waits for another point, so the curve has a direction to follow.
      m_state = stopped ? AvatarState_Moving : AvatarState_MovingDelay;
      break;
    }
  }
}

void CGroupMember::AddMovePoint(const CVector3& target, const CVector3& lookAt, float etaMs) {
  // A full curve gives up its last point for the new one, so it stays at ten points and still ends
  // at the latest report.
  if (static_cast<std::size_t>(m_curve.GetPointCount()) >= kMaxCurvePoints) m_curve.RemovePoint(m_curve.GetPointCount() - 1);
  m_curve.AddPoint(CCurvePoint{CVector2(target.x, target.z), CVector2(lookAt.x, lookAt.z), etaMs});
}

void CGroupMember::Update() {
  m_fadeChecked = false;
  const std::int64_t now = HLEventClockNow();
  if (!m_ownMember) {
    AdjustCurveSpeed();
    // The first update has no earlier time to subtract, and taking the whole clock value as a step
    // would run through the curve at once.
    Advance(m_lastUpdate == 0 ? 0.0f : static_cast<float>(now - m_lastUpdate));
  }
  m_lastUpdate = now;
  if (!m_fadeChecked) OnDistanceChanged();
}

void CGroupMember::Advance(float stepMs) {
  if (m_state != AvatarState_Moving) return;
  // Reached when the curve ran out while the member was still moving: the end of this method left
  // the state at Moving, and the next update returns it to Wait.
  if (m_curve.GetPointCount() == 0) {
    m_state = AvatarState_Wait;
    return;
  }
  CVector2 position, lookAt;
  (void)m_curve.Evaluate(stepMs, position, lookAt);
  m_position = CVector3(position.x, m_height, position.y);
  m_lookAt = CVector3(lookAt.x, m_height, lookAt.y);
  DoSendPositionChangedEvent();
  if (m_curve.IsFinished()) {
    m_curve.Clear();
    if (!m_moving) m_state = AvatarState_Wait;
  }
}

void CGroupMember::AdjustCurveSpeed() {
  if (m_curve.IsFinished() || m_curve.GetPointCount() < 3) return;
  if (m_curve.GetTotal() - m_curve.GetElapsed() < 2000.0f) return;
  const int p2 = m_curve.GetP2();
  if (p2 == m_curve.GetP1() || p2 == m_curve.GetPointCount() - 1) return;
  const std::int64_t now = HLEventClockNow();
  if (m_lastSpeedAdjustment != 0 && now - m_lastSpeedAdjustment < kMemberSpeedAdjustEveryMs) return;
  // Set before the lengths are known, so an attempt that finds nothing to adjust also uses up the
  // ten seconds.
  m_lastSpeedAdjustment = now;
  float durations = 0.0f, lengths = 0.0f;
  m_curve.GetRemaining(p2, durations, lengths);
  if (durations == 0.0f || lengths == 0.0f) return;
  // Without a measured report interval the walking pace is the only sound choice.
  float speed = m_walkSpeedLimit;
  // Spreads the remaining length over four report intervals: a length of 12 with an average of
  // 1500 ms gives 12 / 6 = 2 per second.
  if (m_averageInterval != 0) speed = lengths / (4.0f * static_cast<float>(m_averageInterval) * 0.001f);
  if (speed >= m_walkSpeedLimit) speed = m_walkSpeedLimit < m_taxiSpeedLimit ? m_walkSpeedLimit : m_taxiSpeedLimit;
  m_curve.SetSpeedFrom(p2, speed);
}

bool CGroupMember::UpdateLeaderDistance(const CGroupUserData& leader) {
  if (leader.m_currentStatus.loading || m_mode == Mode_Leader || m_currentStatus.loading) return false;
  return StoreLeaderDistance(leader, m_walkSpeedLimit);
}

bool CGroupMember::StoreLeaderDistance(const CGroupUserData& leader, float speed) {
  const CGroupUserStatus& theirs = leader.m_currentStatus;
  const CGroupUserStatus& mine = m_currentStatus;
  float timeMs = kOtherPlaceMs, distance = 0.0f;
  // City 0 means no city, so two members there share a place just when their location URLs are
  // equal.
  const bool samePlace = mine.cityId == theirs.cityId && (mine.cityId != 0 || m_locationUrl == leader.m_locationUrl);
  if (samePlace)
    timeMs = static_cast<float>(GetTravelTimeMs(Ground(mine.posX, mine.posY), Ground(mine.lookAtX, mine.lookAtY),
                                                Ground(theirs.posX, theirs.posY),
                                                Ground(theirs.lookAtX, theirs.lookAtY), speed, &distance));
  if (distance == m_distanceToLeader) return false;
  m_timeToLeader = timeMs * 0.001f;
  m_distanceToLeader = distance;
  OnDistanceChanged();
  return true;
}

void CGroupMember::OnDistanceChanged() {
  m_fadeChecked = true;
  if (m_currentStatus.loading || !m_here) {
    if (m_fadedIn) DoRequestToFadeOutAvatar(0.0f);
    m_fadedIn = false;
    return;
  }
  const float seconds = static_cast<float>(GroupParamInt(GP_Avatar_FullFadeMsTime)) * 0.001f;
  if (m_mode == Mode_Follower || m_mode == Mode_Catchup) {
    const float out = static_cast<float>(GroupParamInt(GP_Avatar_FadeOutDistance)) * 0.01f;
    const float in = static_cast<float>(GroupParamInt(GP_Avatar_FadeInDistance)) * 0.01f;
    // Two thresholds keep the avatar from flickering at the edge. With settings of 150 and 200, it
    // fades out below 1.5 and in above 2.0, and at 1.7 it stays as it is. m_fadedIn makes sure
    // each change is requested once.
    if (m_fadedIn && m_distanceToLeader < out) {
      DoRequestToFadeOutAvatar(seconds);
      m_fadedIn = false;
    } else if (!m_fadedIn && m_distanceToLeader > in) {
      DoRequestToFadeInAvatar(seconds);
      m_fadedIn = true;
    }
  } else if (!m_fadedIn) {
    DoRequestToFadeInAvatar(seconds);
    m_fadedIn = true;
  }
}

void CGroupMember::DoSendPositionChangedEvent() {
  auto event = std::make_unique<CHLPositionChanged>();
  (void)event->SetSatId(static_cast<std::int32_t>(m_userId));
  (void)CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

void CGroupMember::DoRequestToFadeInAvatar(float seconds) {
  auto event = std::make_unique<CHLFadeAvatarIn>();
  (void)event->SetPlayerID(static_cast<std::int32_t>(m_userId));
  (void)event->SetTime(seconds);
  (void)CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

void CGroupMember::DoRequestToFadeOutAvatar(float seconds) {
  auto event = std::make_unique<CHLFadeAvatarOut>();
  (void)event->SetPlayerID(static_cast<std::int32_t>(m_userId));
  (void)event->SetTime(seconds);
  (void)CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

bool CGroupMember::IsVisible(const CVector3& from, const CVector3& to) {
  bool visible = false;
  // A question that could not be asked counts as not visible, which makes DoMoveTo jump.
  return AskVisibilityTest(from, to, &visible) && visible;
}

}  // namespace Vekra
