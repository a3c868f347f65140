// The follower's agent.
#include "groups/behaviour_agent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/debug_log.h"
#include "core/time_utils.h"
#include "core/url_utils.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/group_events.h"
#include "groups/group_pkts.h"
#include "groups/group_user_data.h"

namespace Vekra {

namespace {

using GroupEvents::Now;
using GroupEvents::Post;

constexpr std::int64_t kMapHoldMs = 5000;
// How long the follower's own position may stand still during a catch-up taxi ride before the ride
// is given up.
constexpr std::int64_t kTaxiPatienceMs = 15000;
constexpr std::int64_t kSpeedAdjustEveryMs = 10000;
// Used twice: a catch-up walk longer than this is timed at the taxi limit instead, and a curve
// with less than this left is not re-timed.
constexpr float kWalkTaxiThresholdMs = 2000.0f;

// These are view numbers of the user status; the ChangeView event numbers its views differently,
// see DoSendChangeView.
bool IsMapView(std::int32_t view) { return view == 2 || view == 3 || view == 64; }

std::unique_ptr<CHLEvent> Command(std::int32_t id) {
  auto event = std::make_unique<CHLEvent>(id);
  event->SetOrigin(HLE_ORIGIN_GROUP);
  return event;
}

// Place changes steer the user, so only web addresses from a peer are taken.
bool IsAcceptableAddress(const CString& url) {
  if (IsHttpUrl(url.GetString())) return true;
  CVekDebugLog::GetInstance()->Write(L"Vekra::CBehaviourAgent: dropped a leader address that is not http(s)");
  return false;
}

// The cast goes through CHLEventPkt because the event is another part of that object than the
// packet, so the pointer may need adjusting. Other packet types give null, so callers that
// dereference the result check the type first.
CHLEvent* AsEvent(CGroupPkt& packet) {
  return packet.GetType() == MSGT_HLEvent ? static_cast<CHLEvent*>(static_cast<CHLEventPkt*>(&packet)) : nullptr;
}

bool IsLeaderPosition(const CGroupPkt& packet) {
  if (packet.GetType() != MSGT_HLEvent) return false;
  const std::int32_t id = static_cast<const CHLEventPkt&>(packet).GetId();
  return id == HLE_UserPosition || id == HLE_UserStopped;
}

}  // namespace

const wchar_t* GetBehStateName(std::int32_t state) {
  // Indexed by the state value, so the order must match the state numbers, with BehState_InMapView
  // as the highest.
  static const wchar_t* const kNames[] = {
      L"BehState_Wait",        L"BehState_FollowDelay",       L"BehState_FollowWalking",
      L"BehState_FollowInTaxi", L"BehState_CatchUpInTaxi",    L"BehState_MoveBlindly",
      L"BehState_FollowBlindDelay", L"BehState_LoadingCity", L"BehState_InMapView",
  };
  return state >= 0 && state <= BehState_InMapView ? kNames[state] : L"";
}

// The height is asked at Start, when it is first used: asking here would dispatch a request
// while the session that owns the agent is still being built.
CBehaviourAgent::CBehaviourAgent() { DoResetMovement(); }

CBehaviourAgent::~CBehaviourAgent() = default;

void CBehaviourAgent::SetLookups(GroupDataLookup own, GroupDataLookup leader) {
  m_ownLookup = std::move(own);
  m_leaderLookup = std::move(leader);
  // Dropping the cached pointer makes the next DoResolveOwnData ask the new lookup.
  m_own = nullptr;
}

float CBehaviourAgent::RequestMaxSpeed() {
  const float answered = AskMaxSpeed();
  // Zero counts as no answer; 1.5 then gives Start a walk limit of 1.65.
  return answered == 0.0f ? 1.5f : answered;
}

void CBehaviourAgent::DoResolveOwnData() {
  if (!m_own && m_ownLookup) m_own = m_ownLookup();
}

// ---- start and stop ----

void CBehaviourAgent::Start(const CGroupUserStatus& ownStatus, bool pruneQueue) {
  // Stop clears the queue and the cached own data, so it has to come before the data is resolved
  // and the new status applied.
  if (m_started) Stop();
  DoResolveOwnData();
  if (m_own) {
    m_own->SetStatus(ownStatus);
    m_own->OnStatusApplied(false);
  }
  // Both limits lie ten per cent above the reported speeds. Without answers they are 1.65 for
  // walking and 2.2 for the taxi.
  m_walkLimit = 1.1f * RequestMaxSpeed();
  const float taxi = AskMaxTaxiSpeed();
  m_taxiLimit = 1.1f * (taxi == 0.0f ? 2.0f : taxi);
  m_avatarHeight = AskDefHeight();
  m_averageLeaderInterval = 0;
  m_lastSpeedAdjustment = 0;
  m_pruneQueue = pruneQueue;
  m_started = true;
}

void CBehaviourAgent::Stop() {
  m_queue.clear();
  // It may point at a packet that was just freed with the queue.
  m_actedOn = nullptr;
  // Runs while m_own is still set, because the stop-taxi event takes its position from there.
  DoResetMovement();
  CHLEvent stop(HLE_Int_StopAnyUserMovement);
  CHLEventsMgr::GetInstance()->DispatchEvent(&stop);
  m_leaderStatusSeen = false;
  m_own = nullptr;
  m_started = false;
}

void CBehaviourAgent::AddPacket(std::unique_ptr<CGroupPkt> packet) {
  if (packet) m_queue.push_back(std::move(packet));
}

// ---- events sent ----

void CBehaviourAgent::DoResetMovement() {
  // Leaves m_state alone, so callers choose the next state themselves. The event carries the own
  // position as stored at this moment, which makes it matter whether a caller updates that
  // position before or after the reset.
  DoSendStopTaxiInCurrentPos();
  m_curve.Clear();
  m_leaderMoving = false;
}

void CBehaviourAgent::DoSendStopTaxiInCurrentPos() {
  auto event = std::make_unique<CHLStopTaxiEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  CVector3 position, lookAt;
  if (m_own) {
    position = To3D(m_own->m_currentStatus.posX, m_own->m_currentStatus.posY);
    lookAt = To3D(m_own->m_currentStatus.lookAtX, m_own->m_currentStatus.lookAtY);
  }
  (void)event->SetPos(position);
  (void)event->SetLookAt(lookAt);
  Post(std::move(event));
}

void CBehaviourAgent::DoSendPositionEvent(const CVector3& position, const CVector3& lookAt, bool now) {
  auto event = std::make_unique<CHLUserPositionEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  (void)event->SetPos(position);
  (void)event->SetLookAt(lookAt);
  // DispatchEvent borrows the event, which this method still frees, whereas Post takes it over.
  // DoJumpTo uses the direct way; the steps of a walk are posted.
  if (now)
    CHLEventsMgr::GetInstance()->DispatchEvent(event.get());
  else
    Post(std::move(event));
}

void CBehaviourAgent::DoSendChangeView(std::int32_t view, const CVector3& position, const CVector3& lookAt,
                                       const CString& url) {
  auto event = std::make_unique<CHLChangeViewEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  // Status views become event views: 0 stays 0, the web view 1 becomes 2, and the map views 2, 3
  // and 64 all become 1. DoSendChangeZoom then tells the map views apart.
  const std::int32_t wire = view == 0 ? 0 : view == 1 ? 2 : 1;
  (void)event->SetView(wire);
  (void)event->SetPos(position);
  (void)event->SetLookAt(lookAt);
  (void)event->SetQuadId(0);
  if (wire == 2) {
    if (!url.IsEmpty()) (void)event->SetWebViewUrl(url.GetString());
    m_followedIntoWebView = true;
  }
  Post(std::move(event));
}

void CBehaviourAgent::DoSendChangeZoom(std::int32_t view, std::int32_t zoom) {
  auto event = std::make_unique<CHLChangeZoomEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  if (view == 2) {
    (void)event->SetZoom(1);
  } else if (view == 64) {
    (void)event->SetZoom(2);
    std::uint16_t column = 0, row = 0;
    // The range is checked before the cast, since 65536 would otherwise wrap to district 0. When
    // the district has no known position, the event goes out with district type 0 and no
    // coordinates.
    if (zoom >= 0 && zoom <= 0xFFFF && AskDistrictPosition(static_cast<std::uint16_t>(zoom), &column, &row)) {
      (void)event->SetDistrictType(1);
      (void)event->SetDistrict(column, row);
    } else {
      (void)event->SetDistrictType(0);
    }
  } else {
    (void)event->SetZoom(0);
  }
  Post(std::move(event));
}

void CBehaviourAgent::DoChangeCityTo(std::int32_t cityId) {
  // Shared by the status path alone; a RequestCity event from the leader sets the same state in
  // DoProcessHLEvent and forwards the leader's own event.
  m_state = BehState_LoadingCity;
  DoResetMovement();
  auto event = std::make_unique<CHLRequestCityEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  (void)event->SetCityId(cityId);
  Post(std::move(event));
  if (m_own) {
    // Set at once, without waiting for the next status refresh, so that packets handled in the
    // meantime already see a load under way.
    m_own->m_currentStatus.loading = true;
    m_own->m_currentStatus.cityId = cityId;
  }
}

void CBehaviourAgent::DoChangeToVillage(const CString& url) {
  m_state = BehState_LoadingCity;
  DoResetMovement();
  auto event = std::make_unique<CHLRequestVillageEvent>();
  event->SetOrigin(HLE_ORIGIN_GROUP);
  (void)event->SetVillageUrl(url.GetString());
  Post(std::move(event));
  if (m_own) {
    m_own->m_currentStatus.loading = true;
    // City id 0 marks a place that is not a city; DoProcessStatusPacket then compares villages by
    // their location text.
    m_own->m_currentStatus.cityId = 0;
  }
}

// A copy is posted because the packet that holds the event is freed once DoProcessQueue is done
// with it.
void CBehaviourAgent::DoPostCopy(const CHLEvent& event) { Post(std::make_unique<CHLEvent>(event)); }

// ---- requests ----

bool CBehaviourAgent::IsMainWindowVisible() const {
  // Starts at 0, so the window counts as visible when the request leaves the value untouched.
  std::int32_t minimized = 0;
  std::int64_t time = 0;
  AskMainWindowMinimized(&minimized, &time);
  return minimized == 0;
}

bool CBehaviourAgent::IsVisible(const CVector3& source, const CVector3& target) const {
  bool visible = false;
  // An unanswered test counts as blocked, which sends DoCatchUpPosition to the taxi and ends blind
  // walking.
  return AskVisibilityTest(source, target, &visible) && visible;
}

// ---- own status ----

void CBehaviourAgent::DoApplyOwnStatus() {
  if (m_own) m_own->OnStatusApplied(false);
}

void CBehaviourAgent::DoStoreOwnPosition(const CVector3& position, const CVector3& lookAt) {
  if (!m_own) return;
  // The status holds ground-plane coordinates: x and z of the 3D vector are stored as posX and
  // posY, and the height is left out.
  m_own->m_currentStatus.posX = position.x;
  m_own->m_currentStatus.posY = position.z;
  m_own->m_currentStatus.lookAtX = lookAt.x;
  m_own->m_currentStatus.lookAtY = lookAt.z;
}

void CBehaviourAgent::DoRefreshOwnStatus() {
  CGroupUserStatus answer;
  if (!AskUserStatus(&answer)) return;
  const std::int64_t now = Now();
  DoResolveOwnData();
  if (!m_own) return;
  // This is a reference into the live status, so the comparison must be made before SetStatus
  // overwrites it. The time recorded here is what the taxi patience in DoAdvanceState is measured
  // from.
  const CGroupUserStatus& old = m_own->m_currentStatus;
  if (m_lastOwnMovementTime == 0 || answer.posX != old.posX || answer.posY != old.posY ||
      answer.lookAtX != old.lookAtX || answer.lookAtY != old.lookAtY)
    m_lastOwnMovementTime = now;
  m_own->SetStatus(answer);
  DoApplyOwnStatus();
}

// ---- the queue ----

void CBehaviourAgent::DoPruneQueue() {
  // Drops what later packets have made pointless, going from oldest to newest. UserPosition,
  // ChangeView, RequestCity, StartTaxi shrinks to RequestCity, StartTaxi: ChangeView removes the
  // position, RequestCity removes ChangeView, and StartTaxi may not remove the city request it
  // depends on.
  bool stopLoadingMet = false;
  bool requestCityMet = false;
  auto dropBefore = [this](std::list<std::unique_ptr<CGroupPkt>>::iterator it) { m_queue.erase(m_queue.begin(), it); };
  for (auto it = m_queue.begin(); it != m_queue.end();) {
    if (!*it) {
      it = m_queue.erase(it);
      continue;
    }
    const std::int32_t type = (*it)->GetType();
    if (type != MSGT_Status && type != MSGT_HLEvent) {
      it = m_queue.erase(it);
      continue;
    }
    if (type == MSGT_Status) {
      // Until a first leader status has been handled nothing before it can be used, so the queue
      // is cut to start there and the rest is left as it is.
      if (!m_leaderStatusSeen) {
        dropBefore(it);
        return;
      }
      ++it;
      continue;
    }
    const std::int32_t id = AsEvent(**it)->GetId();
    if ((id == HLE_ChangeView || id == HLE_StartTaxi || id == HLE_ReturnFromWebView) && !stopLoadingMet &&
        !requestCityMet)
      dropBefore(it);
    // The follower is still in the web view, so this event has to be carried out; pruning stops
    // before a later packet can remove it.
    if (id == HLE_ReturnFromWebView && m_own && m_own->m_currentStatus.view == 1) return;
    if (id == HLE_StopLoading) {
      // A stop cancels even an earlier city request, while a city request after the stop no longer
      // removes anything. RequestCity, StopLoading, RequestCity becomes StopLoading, RequestCity.
      dropBefore(it);
      stopLoadingMet = true;
    } else if (id == HLE_RequestCity && !stopLoadingMet) {
      dropBefore(it);
      requestCityMet = true;
    }
    ++it;
  }
}

void CBehaviourAgent::DoProcessQueue() {
  DoResolveOwnData();
  while (!m_queue.empty()) {
    // Taken off the list before it is handled. A handler that answers false gets the packet back
    // at the front, so it is tried again in a later frame and everything behind it waits, which
    // keeps the leader's order.
    std::unique_ptr<CGroupPkt> packet = std::move(m_queue.front());
    m_queue.pop_front();
    if (!packet) continue;
    bool done = true;
    if (packet->GetType() == MSGT_Status)
      done = DoProcessStatusPacket(*packet);
    else if (packet->GetType() == MSGT_HLEvent)
      done = DoProcessHLEvent(*packet);
    if (!done) {
      m_queue.push_front(std::move(packet));
      return;
    }
    // Cleared before the packet is freed, so that a new packet at the same address is not mistaken
    // for one already acted on.
    if (m_actedOn == packet.get()) m_actedOn = nullptr;
  }
}

bool CBehaviourAgent::DoProcessStatusPacket(CGroupPkt& packet) {
  DoResolveOwnData();
  // Without own data there is nothing to compare with the leader, so the packet waits.
  if (!m_own) return false;
  CGroupUserStatus leader;
  static_cast<const CStatusPkt&>(packet).GetStatus(leader);
  if (!m_leaderStatusSeen) {
    if (leader.view == 1) m_followedIntoWebView = true;
    m_leaderStatusSeen = true;
  }
  // The status carries no text on the wire: the leader's web-view URL is the one it reported.
  leader.text = m_leaderUrl;
  const CGroupUserData* leaderData = m_leaderLookup ? m_leaderLookup() : nullptr;
  const CString leaderVillage = leaderData ? leaderData->GetLocationText() : CString();
  const CString ownVillage = m_own->GetLocationText();
  const CGroupUserStatus& own = m_own->m_currentStatus;
  // Equal non-zero city ids are the same place. When both ids are 0 the village texts decide,
  // ignoring case, and an empty leader village matches nothing.
  const bool samePlace = leader.cityId == own.cityId &&
                         (leader.cityId != 0 || (!leaderVillage.IsEmpty() && leaderVillage.CompareNoCase(ownVillage.GetString()) == 0));
  if (!samePlace) {
    if (leader.cityId != 0) {
      // The packet stays at the front until the follower has arrived, so it comes through here
      // again each time the queue is processed; m_actedOn keeps the city request from being posted
      // again.
      if (m_actedOn != &packet) DoChangeCityTo(leader.cityId);
      m_actedOn = &packet;
      return false;
    }
    if (!leaderVillage.IsEmpty()) {
      if (m_actedOn != &packet) {
        // Returning true drops the status, so a refused address does not block the queue.
        if (!IsAcceptableAddress(leaderVillage)) return true;
        DoChangeToVillage(leaderVillage);
      }
      m_actedOn = &packet;
      return false;
    }
    // The leader is in neither a city nor a village, which leaves nothing to load.
    Post(Command(HLE_StopLoading));
    return true;
  }
  if (leader.loading) {
    // The leader's position means nothing while it loads, so a follower that is already there goes
    // to the city's start position.
    if (!own.loading) DoGoToCityStartPos(leader.cityId);
    return true;
  }
  if (own.loading) return false;
  const std::int32_t o = own.view;
  const std::int32_t l = leader.view;
  const CVector3 position = To3D(leader.posX, leader.posY);
  const CVector3 lookAt = To3D(leader.lookAtX, leader.lookAtY);
  if (o == 0 && l == 0) {
    m_leaderMoving = false;
    // With both sides in view 0 no view change is needed and the follower just moves to the
    // leader's position.
    DoCatchUpTo(position, lookAt);
    return true;
  }
  // During the map hold a leader in view 0 or 1 has to wait, while a change to another map view
  // goes through at once. The window test below is reached only outside the hold.
  if (IsMapView(o) && m_mapHoldDeadline > Now()) {
    if (l == 0 || l == 1) return false;
  } else if ((l == 1 || o == 1) && !IsMainWindowVisible()) {
    return false;
  }
  DoChangeViewTo(l, leader.zoomIndex, leader.text, position, lookAt);
  return true;
}

bool CBehaviourAgent::DoProcessHLEvent(CGroupPkt& packet) {
  // Events from before the first status have no known starting point and are dropped.
  if (!m_leaderStatusSeen) return true;
  const CHLEvent& event = *AsEvent(packet);
  const bool loading = m_own && m_own->m_currentStatus.loading;
  // While the hold runs, events that would take the follower out of the map view answer false and
  // stay queued.
  const bool mapHold = m_own && IsMapView(m_own->m_currentStatus.view) && m_mapHoldDeadline > Now();
  const std::int32_t id = event.GetId();
  switch (id) {
    case HLE_ChangeSpeed:
    case HLE_AutoFocusQuad:
    case HLE_PlayDefaultDemo:
    case HLE_ExitApp:
    case HLE_MousePointerPosition:
    case HLE_PlayDemoNum: return true;
    case HLE_ChangeView: {
      std::int32_t view = 0;
      (void)event.GetParamInt(L"View", &view);
      if (view == 2) m_followedIntoWebView = true;
      // Here view uses the event's numbers, where 1 is the map and 2 the web view, so a further
      // map change is not held back.
      if (loading || (mapHold && view != 1)) return false;
      if (view == 2 && !IsMainWindowVisible()) return false;
      if (view == 2) {
        CString url;
        if (event.GetParamString(L"WebViewUrl", &url) && !url.IsEmpty() && !IsAcceptableAddress(url)) return true;
      }
      DoResetMovement();
      // The reverse of the mapping in DoSendChangeView. Event view 1 becomes status view 3, the
      // map at zoom 0; a ChangeMapZoom event refines it later.
      if (m_own) m_own->m_currentStatus.view = view == 0 ? 0 : view == 1 ? 3 : 1;
      if (view == 1) {
        m_state = BehState_InMapView;
        // The map stays up for at least five seconds, even if the leader has already moved on.
        m_mapHoldDeadline = Now() + kMapHoldMs;
      } else {
        m_state = BehState_Wait;
        m_mapHoldDeadline = 0;
      }
      DoPostCopy(event);
      return true;
    }
    case HLE_ChangeMapZoom:
    case HLE_SelectCategory:
    case HLE_RolloverCategory:
    case HLE_ResetCategorySelection:
    case HLE_SearchTerm:
    case HLE_TypingInSearch:
    case HLE_DropDownCategoryLandmark:
    case HLE_DrawGoByTaxiBtn:
    case HLE_DrawPath:
      if (loading) return false;
      DoResetMovement();
      if (id == HLE_ChangeMapZoom && m_own) {
        std::int32_t zoom = 0;
        (void)event.GetParamInt(L"Zoom", &zoom);
        // Matches DoSendChangeZoom: zoom 1 is view 2, zoom 2 is view 64 and zoom 0 is view 3.
        m_own->m_currentStatus.view = zoom == 0 ? 3 : zoom == 1 ? 2 : 64;
      }
      DoPostCopy(event);
      return true;
    case HLE_StartTour:
    case HLE_StartTaxi:
      if (mapHold || loading) return false;
      DoResetMovement();
      DoPostCopy(event);
      // In this state DoProcessLeaderPosition adds no curve points, so the ride is not disturbed
      // by the leader's positions.
      m_state = BehState_FollowInTaxi;
      m_taxiStarted = true;
      return true;
    case HLE_StopTaxi:
      if (mapHold || loading) return false;
      DoResetMovement();
      DoPostCopy(event);
      // Closes the gap to the place where the leader's ride ended. Passing false treats the leader
      // as not yet stopped, so more positions may follow.
      DoCatchUpPosition(event, false);
      return true;
    case HLE_StopLoading:
      // Does not wait for a running load, unlike its neighbours, because ending that load is its
      // purpose.
      if (mapHold) return false;
      DoResetMovement();
      m_state = BehState_Wait;
      DoPostCopy(event);
      return true;
    case HLE_RequestCity: {
      if (mapHold) return false;
      std::int32_t cityId = 0;
      (void)event.GetParamInt(L"CityId", &cityId);
      if (m_own) m_own->m_currentStatus.cityId = cityId;
      DoResetMovement();
      m_state = BehState_LoadingCity;
      DoPostCopy(event);
      return true;
    }
    case HLE_RequestVillage:
    case HLE_Int_RequestVillageFile: {
      if (mapHold) return false;
      // The typed copy gives access to the address, and the same object is posted once the address
      // is accepted. A missing or refused address drops the event before any own state has
      // changed.
      auto copy = std::make_unique<CHLRequestVillageEvent>(event);
      CString url;
      if (!copy->GetVillageUrl(&url) || !IsAcceptableAddress(url)) return true;
      if (m_own) m_own->m_currentStatus.cityId = 0;
      DoResetMovement();
      m_state = BehState_LoadingCity;
      Post(std::move(copy));
      return true;
    }
    case HLE_AddMyPlaces:
    case HLE_OrganiseMyPlaces:
    case HLE_ShowHelp:
    case HLE_ShowAbout:
      if (mapHold || loading) return false;
      DoResetMovement();
      m_state = BehState_Wait;
      DoPostCopy(event);
      return true;
    case HLE_UserPosition:
    case HLE_UserStopped: DoProcessLeaderPosition(event); return true;
    case HLE_ReturnFromWebView:
      // Leaving the web view needs a visible window, so the event stays queued while the window is
      // minimised.
      if (mapHold || loading || !IsMainWindowVisible()) return false;
      m_state = BehState_Wait;
      m_followedIntoWebView = false;
      DoPostCopy(event);
      return true;
    default:
      // Other events below HLE_EXTMAX are passed on unchanged, but dropped during a city load or
      // in the map view, since they are not kept for later.
      if (id < HLE_EXTMAX && m_state != BehState_LoadingCity && m_state != BehState_InMapView) DoPostCopy(event);
      return true;
  }
}

// ---- walking ----

void CBehaviourAgent::DoAddCurvePoint(const CVector3& position, const CVector3& lookAt, float durationMs) {
  // The curve works on the ground plane, so the 3D z becomes the curve's y.
  m_curve.AddPoint(CCurvePoint{CVector2(position.x, position.z), CVector2(lookAt.x, lookAt.z), durationMs});
}

void CBehaviourAgent::DoProcessLeaderPosition(const CHLEvent& event) {
  const bool stopped = event.GetId() == HLE_UserStopped;
  CVector3 position, lookAt;
  std::int64_t eta = 0;
  const CHLEventPosInterface reader(event);
  (void)reader.GetPosLookAtETA(&position, &lookAt, &eta);
  // A peer's ETA is bounded before it enters the running average, which must not overflow.
  eta = std::clamp<std::int64_t>(eta, 0, std::numeric_limits<std::int32_t>::max());
  // A running average with weight 9 to 1: an average of 500 and a new interval of 1000 give 550.
  // When either one is 0 the new value is taken as it is, so an ETA of 0 restarts the average.
  // DoAdjustCurveSpeed derives its speed from it.
  m_averageLeaderInterval =
      m_averageLeaderInterval != 0 && eta != 0 ? (9 * m_averageLeaderInterval + eta) / 10 : eta;
  m_leaderMoving = !stopped;
  switch (m_state) {
    case BehState_Wait:
    case BehState_MoveBlindly: DoCatchUpPosition(event, stopped); break;
    case BehState_FollowWalking: DoAddCurvePoint(position, lookAt, static_cast<float>(eta)); break;
    case BehState_CatchUpInTaxi:
      DoAddCurvePoint(position, lookAt, static_cast<float>(eta));
      // No time passes in this call; it checks at once whether the taxi has arrived instead of
      // waiting for the next frame.
      DoAdvanceState(0.0f);
      break;
    case BehState_FollowDelay:
    case BehState_FollowBlindDelay:
      DoAddCurvePoint(position, lookAt, static_cast<float>(eta));
      // Walking starts with some points in reserve. DoCatchUpPosition puts two on an empty curve,
      // so the leader's next position is the third and ends the delay. A stopped leader sends no
      // more, so the walk starts right away.
      if (stopped || m_curve.GetPointCount() > 2) m_state = BehState_FollowWalking;
      break;
    default: break;
  }
}

// Walks to the target when it can be seen and takes the taxi otherwise. The next state depends on
// the current one: from Wait it is FollowDelay, from MoveBlindly FollowBlindDelay and from the
// others FollowWalking, where a stopped leader also skips the delay from Wait.
void CBehaviourAgent::DoCatchUpPosition(const CHLEvent& target, bool stopped) {
  if (!m_own) {
    m_state = BehState_Wait;
    return;
  }
  const CVector3 p = To3D(m_own->m_currentStatus.posX, m_own->m_currentStatus.posY);
  const CVector3 l = To3D(m_own->m_currentStatus.lookAtX, m_own->m_currentStatus.lookAtY);
  CVector3 t, u;
  std::int64_t eta = 0;
  const CHLEventPosInterface reader(target);
  (void)reader.GetPosLookAtETA(&t, &u, &eta);
  if (IsVisible(p, t)) {
    LONGLONG walk = GetTravelTimeMs(p, l, t, u, m_walkLimit, nullptr);
    // Still a walk along the curve, only timed with the higher limit so that the follower does not
    // fall far behind.
    if (static_cast<float>(walk) > kWalkTaxiThresholdMs) walk = GetTravelTimeMs(p, l, t, u, m_taxiLimit, nullptr);
    // The first point is the own position with duration 0, so the curve starts where the follower
    // stands.
    DoAddCurvePoint(p, l, 0.0f);
    DoAddCurvePoint(t, u, static_cast<float>(walk));
    if (stopped)
      m_state = m_state == BehState_MoveBlindly ? BehState_FollowBlindDelay : BehState_FollowWalking;
    else
      m_state = m_state == BehState_Wait          ? BehState_FollowDelay
                : m_state == BehState_MoveBlindly ? BehState_FollowBlindDelay
                                                  : BehState_FollowWalking;
    return;
  }
  // Kept for the arrival test in DoAdvanceState. The target also goes onto the curve, so walking
  // can continue from it when the ride ends.
  m_taxiTargetPos = CVector2(t.x, t.z);
  m_taxiTargetLookAt = CVector2(u.x, u.z);
  DoAddCurvePoint(t, u, static_cast<float>(eta));
  auto taxi = std::make_unique<CHLStartTaxiEvent>();
  taxi->SetOrigin(HLE_ORIGIN_GROUP);
  (void)taxi->SetPos(p);
  (void)taxi->SetLookAt(l);
  (void)taxi->SetTarget(t, u);
  Post(std::move(taxi));
  m_state = BehState_CatchUpInTaxi;
  // Restarts the patience period, as the follower may have been standing still long before the
  // ride.
  m_lastOwnMovementTime = Now();
}

void CBehaviourAgent::DoCatchUpTo(const CVector3& position, const CVector3& lookAt) {
  // Wraps the position in a local event so that status packets and position events share the same
  // catch-up code.
  CHLUserPositionEvent target;
  (void)target.SetPosLookAtETA(position, lookAt, 0);
  DoCatchUpPosition(target, true);
}

void CBehaviourAgent::DoGoToCityStartPos(std::int32_t cityId) {
  CVector3 position, lookAt;
  if (!AskCityStartPos(cityId, &position, &lookAt)) return;
  m_leaderMoving = false;
  DoCatchUpTo(position, lookAt);
}

void CBehaviourAgent::DoChangeViewTo(std::int32_t view, std::int32_t zoom, const CString& url,
                                     const CVector3& position, const CVector3& lookAt) {
  DoResetMovement();
  // Read before the own status is overwritten at the end, because leaving the web view and
  // starting the hold depend on the old view.
  const std::int32_t own = m_own ? m_own->m_currentStatus.view : 0;
  auto returnFromWebView = [this] {
    auto event = std::make_unique<CHLReturnFromWebviewEvent>();
    event->SetOrigin(HLE_ORIGIN_GROUP);
    (void)event->SetUseDefault(true);
    Post(std::move(event));
    m_followedIntoWebView = false;
  };
  if (view == 0 || view == 1) {
    m_state = BehState_Wait;
    if (own == 1) returnFromWebView();
    // A peer's page address is opened only when it is a web address.
    const CString safeUrl = url.IsEmpty() || IsAcceptableAddress(url) ? url : CString();
    DoSendChangeView(view, position, lookAt, safeUrl);
  } else {
    m_state = BehState_InMapView;
    // Starts the hold only when the map is entered from view 0 or 1; moving between map views does
    // not extend it.
    if (own == 0 || own == 1) m_mapHoldDeadline = Now() + kMapHoldMs;
    if (own == 1) returnFromWebView();
    // The view change goes out before the zoom, which applies to the map that it opens.
    DoSendChangeView(view, position, lookAt, CString());
    DoSendChangeZoom(view, zoom);
  }
  if (m_own) {
    // Recorded at once, so that later packets in the same frame are compared with the new view.
    m_own->m_currentStatus.view = view;
    m_own->m_currentStatus.zoomIndex = zoom;
    DoStoreOwnPosition(position, lookAt);
    DoApplyOwnStatus();
  }
}

void CBehaviourAgent::DoAdjustCurveSpeed() {
  if (m_curve.IsFinished() || m_curve.GetPointCount() < 3) return;
  if (m_curve.GetTotal() - m_curve.GetElapsed() < kWalkTaxiThresholdMs) return;
  const int p1 = m_curve.GetP1();
  const int p2 = m_curve.GetP2();
  // Needs at least one point beyond the segment being walked, because only the part after p2 is
  // re-timed and the current segment keeps its pace.
  if (p2 == p1 || p2 >= m_curve.GetPointCount() - 1) return;
  const std::int64_t now = Now();
  if (now - m_lastSpeedAdjustment < kSpeedAdjustEveryMs) return;
  // Set before the tests below, so an attempt that finds nothing left to adjust also uses up the
  // ten-second interval.
  m_lastSpeedAdjustment = now;
  float durations = 0.0f, lengths = 0.0f;
  m_curve.GetRemaining(p2, durations, lengths);
  if (durations == 0.0f || lengths == 0.0f) return;
  // Without an average interval yet, walk rather than divide by zero.
  const float v = m_averageLeaderInterval == 0
                      ? m_walkLimit
                      : lengths / (4.0f * static_cast<float>(m_averageLeaderInterval) * 0.001f);
  // The wanted speed covers the remaining length in four average leader intervals: length 6 at
  // 1000 ms gives 1.5. With limits of 1.65 and 2.2, that stays 1.5, a length of 8 gives 2.0 and is
  // cut to 1.65, and a length of 10 gives 2.5 and is cut to 2.2.
  float speed = v;
  if (v >= m_taxiLimit)
    speed = m_taxiLimit;
  else if (v >= m_walkLimit)
    speed = m_walkLimit;
  m_curve.SetSpeedFrom(p2, speed);
}

void CBehaviourAgent::DoAdvanceState(float elapsedMs) {
  switch (m_state) {
    case BehState_FollowWalking: {
      if (m_curve.GetPointCount() == 0) {
        m_state = BehState_Wait;
        return;
      }
      CVector2 position2, lookAt2;
      if (!m_curve.Evaluate(elapsedMs, position2, lookAt2)) return;
      const CVector3 position = To3D(position2.x, position2.y);
      const CVector3 lookAt = To3D(lookAt2.x, lookAt2.y);
      DoSendPositionEvent(position, lookAt, false);
      if (m_curve.IsFinished()) {
        m_curve.Clear();
        // The curve has run out while the leader is still on the move, so the follower carries on
        // in its direction until the next position arrives.
        if (m_leaderMoving) {
          m_state = BehState_MoveBlindly;
          m_blindSpeed = 0.0f;
          if (elapsedMs > 0.0f && m_own) {
            const CVector3 previous = To3D(m_own->m_currentStatus.posX, m_own->m_currentStatus.posY);
            // Distance per millisecond of this last step. It needs the previous own position, so
            // it must come before DoStoreOwnPosition; the time test above prevents a division by
            // zero.
            m_blindSpeed = GetLength(position - previous) / elapsedMs;
          }
        } else {
          m_state = BehState_Wait;
        }
      }
      DoStoreOwnPosition(position, lookAt);
      DoApplyOwnStatus();
      return;
    }
    case BehState_CatchUpInTaxi: {
      if (!m_own) return;
      const CGroupUserStatus& own = m_own->m_currentStatus;
      const float dp = (own.posX - m_taxiTargetPos.x) * (own.posX - m_taxiTargetPos.x) +
                       (own.posY - m_taxiTargetPos.y) * (own.posY - m_taxiTargetPos.y);
      const float dl = (own.lookAtX - m_taxiTargetLookAt.x) * (own.lookAtX - m_taxiTargetLookAt.x) +
                       (own.lookAtY - m_taxiTargetLookAt.y) * (own.lookAtY - m_taxiTargetLookAt.y);
      // These are squared distances, so 0.001 means about 0.03 units for both the position and the
      // look-at point.
      const bool arrived = dp < 0.001f && dl < 0.001f;
      if (!arrived && Now() - m_lastOwnMovementTime <= kTaxiPatienceMs) return;
      DoSendStopTaxiInCurrentPos();
      // The curve already holds the target and any positions received during the ride, so a ride
      // given up early is finished on foot.
      m_state = BehState_FollowWalking;
      m_taxiStarted = false;
      return;
    }
    case BehState_MoveBlindly:
    case BehState_FollowBlindDelay: {
      // Speed 0 means the blind walk is over; the follower stands until a leader position changes
      // the state.
      if (m_blindSpeed == 0.0f || !m_own) return;
      const CVector3 p = To3D(m_own->m_currentStatus.posX, m_own->m_currentStatus.posY);
      const CVector3 l = To3D(m_own->m_currentStatus.lookAtX, m_own->m_currentStatus.lookAtY);
      const CVector3 d = l - p;
      CVector3 flat(d.x, 0.0f, d.z);
      const CVector3 dir = Normalize(flat);
      const float s = m_blindSpeed * elapsedMs;
      const CVector3 q(p.x + dir.x * s, p.y, p.z + dir.z * s);
      // The step is tested before it is taken, and a blocked one ends the blind walk.
      if (!IsVisible(p, q)) {
        m_blindSpeed = 0.0f;
        return;
      }
      // The look-at point moves along by the same offset, so the viewing direction stays the same.
      const CVector3 lookAt(q.x + d.x, q.y, q.z + d.z);
      DoSendPositionEvent(q, lookAt, false);
      // Halving lets the walk fade out quickly: 0.003 drops to 0.0015 after the first step, and
      // after the second to 0.00075, which counts as 0.
      m_blindSpeed *= 0.5f;
      if (m_blindSpeed < 0.001f) m_blindSpeed = 0.0f;
      DoStoreOwnPosition(q, lookAt);
      return;
    }
    case BehState_InMapView:
      if (m_mapHoldDeadline != 0 && Now() >= m_mapHoldDeadline) m_mapHoldDeadline = 0;
      return;
    default: return;
  }
}

// ---- the frame ----

void CBehaviourAgent::Update() {
  if (!m_started) return;
  if (m_pruneQueue) DoPruneQueue();
  // The fresh status has to be in place before the queue is handled, since the handlers decide by
  // the own place, view and loading flag. Movement comes last, so it uses the state and curve
  // points that this frame's packets produced.
  DoRefreshOwnStatus();
  if (!m_own) return;
  DoProcessQueue();
  DoAdjustCurveSpeed();
  const std::int64_t now = Now();
  // The first frame counts as 0 ms, because there is no earlier time to measure from.
  const float elapsed = m_lastUpdateTime == 0 ? 0.0f : static_cast<float>(now - m_lastUpdateTime);
  m_lastUpdateTime = now;
  DoAdvanceState(elapsed);
}

// ---- after a city load ----

void CBehaviourAgent::OnCityLoaded() {
  m_state = BehState_Wait;
  if (!m_started) return;
  if (m_pruneQueue) DoPruneQueue();
  DoRefreshOwnStatus();
  if (!m_own) return;
  DoResumeAfterCityLoaded();
  // Keeps the time spent loading out of the next frame's elapsed time, which would otherwise rush
  // the follower along its curve.
  m_lastUpdateTime = Now();
}

void CBehaviourAgent::DoJumpTo(const CVector3& position, const CVector3& lookAt) {
  DoSendPositionEvent(position, lookAt, true);
  // Stored before the reset, because the stop-taxi event sent there carries the stored position
  // and would otherwise name the place left behind.
  DoStoreOwnPosition(position, lookAt);
  DoResetMovement();
  m_state = BehState_Wait;
}

bool CBehaviourAgent::DoTakeLatestQueuedPosition(CVector3& position, CVector3& lookAt) {
  // Finds the newest leader position and removes it together with everything older. From position
  // a, ChangeSpeed, position b, StartTour it returns b and leaves StartTour. Without a position
  // the queue stays untouched.
  auto latest = m_queue.end();
  for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
    if (*it && IsLeaderPosition(**it)) latest = it;
  if (latest == m_queue.end()) return false;
  const CHLEventPosInterface reader(*AsEvent(**latest));
  (void)reader.GetPos(&position);
  (void)reader.GetLookAt(&lookAt);
  m_queue.erase(m_queue.begin(), std::next(latest));
  return true;
}

void CBehaviourAgent::DoResumeAfterCityLoaded() {
  while (!m_queue.empty() && !m_queue.front()) m_queue.pop_front();
  // Used when no newer position is queued: the last curve point is then the latest known target.
  // The point is converted to 3D values before DoJumpTo clears the curve that holds it.
  auto jumpToCurveEnd = [this] {
    if (m_curve.GetPointCount() == 0) return;
    const CCurvePoint& last = m_curve.GetPoint(m_curve.GetPointCount() - 1);
    DoJumpTo(To3D(last.position.x, last.position.y), To3D(last.lookAt.x, last.lookAt.y));
  };
  if (m_queue.empty()) {
    jumpToCurveEnd();
    return;
  }
  std::unique_ptr<CGroupPkt> front = std::move(m_queue.front());
  m_queue.pop_front();
  CVector3 position, lookAt;
  if (front->GetType() == MSGT_Status) {
    CGroupUserStatus leader;
    static_cast<const CStatusPkt&>(*front).GetStatus(leader);
    // The status is freed when this method returns, so the marker must not outlive it.
    if (m_actedOn == front.get()) m_actedOn = nullptr;
    if (leader.loading) return;
    // A queued position is newer than the status and wins over both its view and its position.
    if (DoTakeLatestQueuedPosition(position, lookAt)) {
      DoJumpTo(position, lookAt);
    } else if (leader.view != 0) {
      // With the window minimised, a web view is not opened and the status is simply dropped.
      if (!(leader.view == 1 && !IsMainWindowVisible()))
        DoChangeViewTo(leader.view, leader.zoomIndex, m_leaderUrl, To3D(leader.posX, leader.posY),
                       To3D(leader.lookAtX, leader.lookAtY));
    } else {
      DoJumpTo(To3D(leader.posX, leader.posY), To3D(leader.lookAtX, leader.lookAtY));
    }
    return;
  }
  if (front->GetType() != MSGT_HLEvent) return;
  const std::int32_t id = AsEvent(*front)->GetId();
  if (id == HLE_ChangeView || id == HLE_StartTaxi || id == HLE_ReturnFromWebView) {
    // The jump comes first and the event is handled afterwards, so a view change or taxi ride
    // starts from the leader's latest position.
    if (DoTakeLatestQueuedPosition(position, lookAt)) DoJumpTo(position, lookAt);
  } else if (id != HLE_StopLoading && id != HLE_RequestCity) {
    if (DoTakeLatestQueuedPosition(position, lookAt)) {
      DoJumpTo(position, lookAt);
      return;  // the event was older than the position: it is dropped
    }
    jumpToCurveEnd();
  }
  m_queue.push_front(std::move(front));
  DoResetMovement();
  m_state = BehState_Wait;
  // The load is over, so the flag is cleared by hand; otherwise handlers that wait for loading
  // would send the packet straight back to the queue.
  if (m_own) m_own->m_currentStatus.loading = false;
  DoProcessQueue();
}

}  // namespace Vekra
