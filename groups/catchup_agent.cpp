// The catch-up agent.
#include "groups/catchup_agent.h"

#include "core/debug_log.h"
#include "core/time_utils.h"
#include "core/url_utils.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/group_events.h"
#include "groups/group_user_data.h"

namespace Vekra {

namespace {

using GroupEvents::Now;
using GroupEvents::Post;

constexpr float kNearBySeconds = 2.0f;
constexpr float kCatchUpTaxiThresholdMs = 2000.0f;
// Means that no travel time is known. It is 20000 as a start value and becomes 20 through the
// scaling in DoUpdateEstimate; both exceed kNearBySeconds, so neither counts as near.
constexpr float kUnknownEstimate = 20000.0f;
constexpr std::int64_t kDelayedMs = 10;

bool SameText(const CString& a, const CString& b) { return a.CompareNoCase(b.GetString()) == 0; }

}  // namespace

// A status holds flat x and y; y becomes the world's z, and the height is that of the own user,
// for target positions too.
CVector3 CCatchupAgent::To3D(float x, float y) const { return CVector3(x, m_own ? m_own->m_height : 0.0f, y); }

// ---- the session's calls ----

void CCatchupAgent::SetOwnData(CGroupUserData* own) {
  // The record is taken only once it has a status, and is not exchanged during a running catch-up.
  if (!own || IsRunning() || !own->m_statusReceived) return;
  m_own = own;
  m_estimate = kUnknownEstimate;
  m_ownDataSet = true;
  if (m_state == CatchState_WaitTarget)
    DoTryAdvance();
  else
    m_state = CatchState_Ready;
}

// Begins a wait for two records, the own one from SetOwnData and the target's from OnTargetData.
// They may come in either order, and DoTryAdvance goes on when both are there.
bool CCatchupAgent::Start(std::int32_t targetId, bool stayInPlace) {
  if (targetId == 0) return false;
  m_ownDataSet = false;
  m_targetDataSet = false;
  m_statusPending = false;
  if (m_state == CatchState_WaitTarget) return true;
  // Must come before the new target is stored, since Cancel clears the target id and the
  // stay-in-place flag.
  if (IsRunning()) Cancel();
  // An own record kept from an earlier run counts at once, so only the target's data is still
  // awaited.
  if (m_state == CatchState_Ready && m_own) m_ownDataSet = true;
  m_targetId = targetId;
  m_stayInPlace = stayInPlace;
  m_state = CatchState_WaitTarget;
  return true;
}

void CCatchupAgent::OnTargetData(CGroupUserData* target) {
  if (m_state != CatchState_WaitTarget || !target || !target->m_statusReceived ||
      static_cast<std::int32_t>(target->m_userId) != m_targetId)
    return;
  m_target = target;
  m_targetDataSet = true;
  DoTryAdvance();
}

// A status that comes too early is remembered for DoTryAdvance, the first one in the deciding
// state is evaluated in any case, and later ones only when the target has changed.
void CCatchupAgent::OnTargetStatus() {
  if (m_state == CatchState_WaitTarget)
    m_statusPending = true;
  else if (m_state == CatchState_Decide)
    DoUpdateTarget(true);
  else if (IsRunning())
    DoUpdateTarget(false);
}

void CCatchupAgent::Update() {
  if (m_state != CatchState_InTaxi && m_state != CatchState_Walking) return;
  // Arrival is tested only when the estimate has changed. In a taxi nothing more is done here; on
  // foot the next curve step is sent instead.
  if (DoUpdateEstimate() && m_estimate < kNearBySeconds)
    DoStopNearBy();
  else if (m_state == CatchState_Walking)
    DoWalkStep();
}

void CCatchupAgent::OnCityLoaded() {
  if (!IsRunning() || !m_own) return;
  // With a known target position the user is put there at once, by a dispatched event instead of a
  // posted one. The own record is changed too, because the stop-taxi and view events of
  // DoStopNearBy read their position from it.
  if (!m_targetNoPosition) {
    DoSendPositionEvent(m_targetPos, m_targetLookAt, true);
    m_own->m_position = m_targetPos;
    m_own->m_lookAt = m_targetLookAt;
  } else {
    const CGroupUserStatus& own = m_own->m_currentStatus;
    m_own->m_position = To3D(own.posX, own.posY);
    m_own->m_lookAt = To3D(own.lookAtX, own.lookAtY);
  }
  DoStopNearBy();
}

// The taxi is stopped before the target is forgotten. The state ends as Ready even without an own
// record, so Reset and ForgetRecord set Idle after calling this.
void CCatchupAgent::Cancel() {
  if (IsRunning()) DoStopTaxi();
  Post(std::make_unique<CHLEvent>(HLE_Int_TryStopFollowing));
  DoForgetTarget();
  m_state = CatchState_Ready;
}

void CCatchupAgent::Reset() {
  // Has to run while the own record is still set, since DoStopTaxi sends nothing without it.
  Cancel();
  m_own = nullptr;
  m_ownDataSet = false;
  m_state = CatchState_Idle;
  m_walkStartTime = 0;
}

void CCatchupAgent::ForgetRecord(const CGroupUserData* record) {
  if (!record) return;
  if (record == m_target) {
    // The pointer is cleared before cancelling so that nothing reads the record that is going
    // away. The same order below means that losing the own record sends no stop-taxi event.
    m_target = nullptr;
    if (IsRunning() || m_state == CatchState_WaitTarget) Cancel();
  }
  if (record == m_own) {
    m_own = nullptr;
    m_ownDataSet = false;
    if (IsRunning() || m_state == CatchState_WaitTarget) Cancel();
    m_state = CatchState_Idle;
  }
}

void CCatchupAgent::DoForgetTarget() {
  m_target = nullptr;
  m_targetId = 0;
  m_stayInPlace = false;
  m_targetDataSet = false;
  m_statusPending = false;
  m_estimate = kUnknownEstimate;
}

// ---- deciding ----

void CCatchupAgent::DoTryAdvance() {
  if (m_state != CatchState_WaitTarget || !m_ownDataSet || !m_targetDataSet) return;
  if (!m_own || !m_target) {
    Cancel();
    return;
  }
  m_state = CatchState_Decide;
  // Without a remembered status the agent stays in the deciding state until OnTargetStatus is
  // called.
  if (m_statusPending) DoUpdateTarget(true);
}

void CCatchupAgent::DoUpdateTarget(bool forced) {
  m_statusPending = false;
  if (!IsRunning()) return;
  if (!m_own || !m_target) {
    Cancel();
    return;
  }
  // A forced update skips the comparison, as the stored values may not describe this target yet.
  if (!forced && !HasTargetChanged()) return;
  const CGroupUserStatus& status = m_target->m_currentStatus;
  m_targetCityId = status.cityId;
  m_targetLocation = m_target->GetLocationText();
  // While the target is loading, or has neither a city nor an address, its coordinates are not
  // read and the old ones stay stored.
  m_targetNoPosition = status.loading || (status.cityId == 0 && m_targetLocation.IsEmpty());
  if (!m_targetNoPosition) {
    // Coordinates of exactly 0, 0 count as no usable position and end the catch-up.
    if (status.posX == 0.0f && status.posY == 0.0f) {
      Cancel();
      return;
    }
    m_targetPos = To3D(status.posX, status.posY);
    m_targetLookAt = To3D(status.lookAtX, status.lookAtY);
  }
  DoAdjustBehaviour();
}

bool CCatchupAgent::HasTargetChanged() const {
  const CGroupUserStatus& status = m_target->m_currentStatus;
  const CString location = m_target->GetLocationText();
  if (status.cityId != m_targetCityId) return true;
  if (status.cityId == 0 && !SameText(location, m_targetLocation)) return true;
  if (!m_targetNoPosition) {
    const CVector3 pos = To3D(status.posX, status.posY);
    const CVector3 lookAt = To3D(status.lookAtX, status.lookAtY);
    return status.loading || !(pos == m_targetPos) || !(lookAt == m_targetLookAt);
  }
  // No position was stored last time. A target still loading is therefore no news, but one that
  // has finished loading in a city is; in city 0 it also needs an address.
  if (status.loading) return false;
  if (status.cityId != 0) return true;
  return !location.IsEmpty();
}

// Chooses the next step from the stored target, in this order: give up, change place, wait for
// loading, finish near by, walk, or take a taxi.
void CCatchupAgent::DoAdjustBehaviour() {
  if (!IsRunning() || !m_own || !m_target) return;
  const CGroupUserStatus& own = m_own->m_currentStatus;
  if (m_targetCityId == 0 && m_targetLocation.IsEmpty()) {
    Post(std::make_unique<CHLEvent>(HLE_Int_ShowCatchupCancelUserInNonCityState), kDelayedMs);
    Cancel();
    return;
  }
  // A target in a city is compared by city id; in city 0 the address text decides, ignoring case.
  const bool elsewhere = m_targetCityId != 0 ? own.cityId != m_targetCityId
                                             : !SameText(m_own->GetLocationText(), m_targetLocation);
  if (elsewhere) {
    if (m_stayInPlace) {
      Cancel();
      return;
    }
    if (m_targetCityId == 0) {
      // A peer's address steers the user only when it is a web address.
      if (!IsHttpUrl(m_targetLocation.GetString())) {
        CVekDebugLog::GetInstance()->Write(L"Vekra::CCatchupAgent: dropped a target address that is not http(s)");
        Cancel();
        return;
      }
      DoGoToVillage(m_targetLocation);
    } else {
      DoGoToCity(m_targetCityId);
    }
    m_state = CatchState_ChangingPlace;
    return;
  }
  // The place is already right but the user is still loading, so the rest is left to OnCityLoaded.
  if (own.loading) {
    m_state = CatchState_ChangingPlace;
    return;
  }
  (void)DoUpdateEstimate();
  if (m_estimate < kNearBySeconds) {
    DoStopNearBy();
    return;
  }
  const CVector3 p = To3D(own.posX, own.posY);
  const CVector3 l = To3D(own.lookAtX, own.lookAtY);
  const bool visible = DoCheckIfPositionVisible(p, m_targetPos);
  LONGLONG eta = 0;
  // A walk of up to 2000 ms keeps its time. A longer one, say 6000 ms, is timed again with the
  // taxi speed limit, yet still runs along the curve without a taxi.
  if (visible) {
    eta = GetTravelTimeMs(p, l, m_targetPos, m_targetLookAt, m_own->m_walkSpeedLimit, nullptr);
    if (static_cast<float>(eta) > kCatchUpTaxiThresholdMs)
      eta = GetTravelTimeMs(p, l, m_targetPos, m_targetLookAt, m_own->m_taxiSpeedLimit, nullptr);
  }
  // A ride under way still heads for the earlier target, so it is ended before a new walk or ride
  // begins.
  if (m_state == CatchState_InTaxi) DoStopTaxi();
  if (visible) {
    m_curve.Clear();
    // Start and target are each added twice. Only the first target point carries a time, so the
    // durations add up to eta.
    const CCurvePoint start{CVector2(p.x, p.z), CVector2(l.x, l.z), 0.0f};
    m_curve.AddPoint(start);
    m_curve.AddPoint(start);
    const CVector2 tp(m_targetPos.x, m_targetPos.z), tl(m_targetLookAt.x, m_targetLookAt.z);
    m_curve.AddPoint(CCurvePoint{tp, tl, static_cast<float>(eta)});
    m_curve.AddPoint(CCurvePoint{tp, tl, 0.0f});
    m_walkStartTime = Now();
    m_state = CatchState_Walking;
    DoWalkStep();
  } else {
    DoTakeTaxiToTarget(p, l);
    m_state = CatchState_InTaxi;
  }
}

bool CCatchupAgent::DoUpdateEstimate() {
  if (!IsRunning() || !m_own || !m_target) return false;
  const CGroupUserStatus& own = m_own->m_currentStatus;
  const CGroupUserStatus& target = m_target->m_currentStatus;
  // The old estimate stays while either side is loading, and false tells Update that there is
  // nothing new.
  if (own.loading || target.loading) return false;
  float t = kUnknownEstimate;
  // Two users in city 0 are together only if their addresses match as well. In different places
  // the estimate becomes 20 seconds; a travel time of 1500 ms becomes 1.5 and counts as near.
  if (own.cityId == target.cityId &&
      (own.cityId != 0 || SameText(m_own->GetLocationText(), m_target->GetLocationText())))
    t = static_cast<float>(GetTravelTimeMs2D(CVector2(target.posX, target.posY), CVector2(target.lookAtX, target.lookAtY),
                                             CVector2(own.posX, own.posY), CVector2(own.lookAtX, own.lookAtY),
                                             m_own->m_walkSpeedLimit, nullptr));
  const float estimate = t * 0.001f;
  const bool changed = estimate != m_estimate;
  m_estimate = estimate;
  return changed;
}

void CCatchupAgent::DoWalkStep() {
  const std::int64_t now = Now();
  // The time since the last step, not since the start of the walk, because the start time is moved
  // to now after each step.
  const float elapsed = m_walkStartTime == 0 ? 0.0f : static_cast<float>(now - m_walkStartTime);
  if (m_state != CatchState_Walking) return;
  if (m_curve.GetPointCount() > 0) {
    CVector2 position, lookAt;
    if (m_curve.Evaluate(elapsed, position, lookAt))
      DoSendPositionEvent(To3D(position.x, position.y), To3D(lookAt.x, lookAt.y), false);
    if (m_curve.IsFinished()) m_curve.Clear();
    m_walkStartTime = now;
    return;
  }
  m_walkStartTime = 0;
  // Reached when the curve is used up: a new route is planned only if the target has changed in
  // the meantime.
  DoUpdateTarget(false);
}

void CCatchupAgent::DoStopNearBy() {
  if (!IsRunning() || !m_own) return;
  if (m_own->m_currentStatus.view != 0) {
    // View 1 first gets a return-from-web-view event; any view other than 0 is then switched to
    // view 0.
    if (m_own->m_currentStatus.view == 1) {
      auto back = std::make_unique<CHLReturnFromWebviewEvent>();
      back->SetOrigin(HLE_ORIGIN_GROUP);
      (void)back->SetUseDefault(true);
      Post(std::move(back));
    }
    DoSwitchToVek();
  }
  DoStopTaxi();
  Post(std::make_unique<CHLEvent>(HLE_Int_TryStopFollowing));
  m_random.seed(static_cast<std::uint32_t>(Now() & 0xFFFFFFFF));
  // Gives one to three random moves, for example 7 % 3 + 1 = 2. They are posted with a delay,
  // unlike the stop events before them.
  const int steps = static_cast<int>(m_random() % 3) + 1;
  for (int i = 0; i < steps; ++i) Post(std::make_unique<CHLEvent>(HLE_Int_MoveInRandomDirection), kDelayedMs);
  DoForgetTarget();
  m_state = CatchState_Ready;
}

// ---- events sent ----

void CCatchupAgent::DoGoToCity(std::int32_t cityId) {
  if (!m_own) return;
  auto event = std::make_unique<CHLRequestCityEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  (void)event->SetCityId(cityId);
  Post(std::move(event));
}

void CCatchupAgent::DoGoToVillage(const CString& location) {
  if (!m_own) return;
  auto event = std::make_unique<CHLRequestVillageEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  (void)event->SetVillageUrl(location.GetString());
  Post(std::move(event));
}

// The taxi stops at the position in the own record, so a caller that moves the user must update
// that record first.
void CCatchupAgent::DoStopTaxi() {
  if (!m_own) return;
  auto event = std::make_unique<CHLStopTaxiEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  (void)event->SetPos(m_own->m_position);
  (void)event->SetLookAt(m_own->m_lookAt);
  Post(std::move(event));
}

void CCatchupAgent::DoSwitchToVek() {
  if (!m_own) return;
  auto event = std::make_unique<CHLChangeViewEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  (void)event->SetView(0);
  (void)event->SetPos(m_own->m_position);
  (void)event->SetLookAt(m_own->m_lookAt);
  (void)event->SetQuadId(0);
  Post(std::move(event));
}

// The start comes from the caller but the goal from the stored target position, which
// DoUpdateTarget must have set before.
void CCatchupAgent::DoTakeTaxiToTarget(const CVector3& position, const CVector3& lookAt) {
  if (!m_own) return;
  auto event = std::make_unique<CHLStartTaxiEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  (void)event->SetPos(position);
  (void)event->SetLookAt(lookAt);
  (void)event->SetTarget(m_targetPos, m_targetLookAt);
  Post(std::move(event));
}

void CCatchupAgent::DoSendPositionEvent(const CVector3& position, const CVector3& lookAt, bool now) {
  if (!m_own) return;
  auto event = std::make_unique<CHLUserPositionEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  (void)event->SetPos(position);
  (void)event->SetLookAt(lookAt);
  // A dispatched event stays owned here and is destroyed on return, while a posted one is handed
  // over.
  if (now)
    CHLEventsMgr::GetInstance()->DispatchEvent(event.get());
  else
    Post(std::move(event));
}

bool CCatchupAgent::DoCheckIfPositionVisible(const CVector3& source, const CVector3& target) const {
  bool visible = false;
  // An unanswered test counts as not visible, which makes DoAdjustBehaviour choose the taxi.
  return AskVisibilityTest(source, target, &visible) && visible;
}

}  // namespace Vekra
