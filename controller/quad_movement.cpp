// Moving the user to a quad: a glide when the user's window is the quad's, otherwise a ride along
// the window path the city finds, shortened where the way ahead is already in sight.
#include "controller/quad_movement.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "app/main_view_state.h"
#include "city/city_tour.h"
#include "city/world.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "controller/place_categories.h"
#include "core/settings.h"
#include "engine/camera.h"
#include "engine/d3d_app.h"
#include "events/hl_event.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"

CClickStatsValues ClickStats;
std::int32_t StatsActionKind = 0;
CRideFlags RideFlags;

// The setting is stored as a float and only exactly 1 means private. The ride code asks this
// before it records taxi rides and quad selections.
bool StatsSessionPrivate() { return CVekSettings::GetInstance()->GetValue(VS_SessionPrivate) == 1.0f; }

void PostPlayQAVideo(std::int32_t quadId, int x, int y, bool click, bool playDefault) {
  auto play = std::make_unique<Vekra::CHLPlayVideo>();
  play->SetQuadID(quadId);
  play->SetPosX(x);
  play->SetPosY(y);
  play->SetClick(click ? 1 : 0);
  play->SetPlayDefault(playDefault ? 1 : 0);
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::move(play), 0);
}

// All three conditions must hold. Flags 0x01 pass, 0x81 do not.
bool IsUsablePageQuad(const CMoveQuadInfo& quad) { return quad.kind == 0 && quad.hasUrl && (quad.flags & 0x80) == 0; }

void ResetQuadMoveProcessState() {
  ClickStats = CClickStatsValues{};
  StatsActionKind = 0;
  RideFlags = CRideFlags{};
}

namespace {

constexpr float kWindowSearchRadius = 5.0f;
constexpr int kMessageRideStarts = 1;
constexpr int kMessageRideTo = 3;
constexpr int kMessageRidePlanned = 4;
constexpr int kMessageArriving = 28;

// For a null quad the result is false and the caller's info keeps its initial values, which
// several callers use without testing the result.
bool QuadInfo(CCityQuad* quad, CMoveQuadInfo& info) {
  return quad != nullptr && controller::TheQuadMoveHost().QuadInfo(quad, info);
}

void MoveStatus(int message, CCityQuad* quad) {
  CMoveQuadInfo info;
  (void)QuadInfo(quad, info);
  controller::TheQuadMoveHost().StatusMessage(message, info.name);
}

void ClearRouteParticles() {
  controller::TheQuadMoveHost().ClearParticles();
}

void ClearApproachTarget() {
  controller::TheQuadMoveHost().SetApproachTarget(nullptr);
}

void PostHidePath() {
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<Vekra::CHLEvent>(Vekra::HLE_HidePath), 0);
}

// Measures to the window's nearest point shifted by its facing, so of two windows back to back the
// one facing the user scores lower. With the user 3 units in front of the wall and unit facings,
// the front window scores 2 squared, 4, and the back one 4 squared, 16.
float WindowScore(const CVector3& point, const CNearItem& item) {
  return GetDistanceSquared(point, item.nearest + item.facing);
}

}  // namespace

// Returns the index of the window the user stands at, or -1 when the first item is no quad. A
// second item that is no quad ends the search with index 0, so a third is not looked at.
int ChooseUserWindowQuad(const CVector3& point, const CNearItem* items, int count) {
  if (count <= 0 || items[0].quad == nullptr) return -1;
  if (count < 2 || items[1].quad == nullptr) return 0;
  const float s0 = WindowScore(point, items[0]);
  const float s1 = WindowScore(point, items[1]);
  if (s0 == s1) {
    // A tie is settled by the nearer quad centre, the second on a second tie; no third look.
    const float c0 = GetDistanceSquared(point, items[0].centre);
    const float c1 = GetDistanceSquared(point, items[1].centre);
    return c0 < c1 ? 0 : 1;
  }
  const int best = s0 < s1 ? 0 : 1;
  // The third item must beat both others outright. Scores 9, 4, 3 give index 2, but 9, 4, 4 give
  // index 1.
  if (count >= 3 && items[2].quad != nullptr && WindowScore(point, items[2]) < std::min(s0, s1)) return 2;
  return best;
}

// The result is 0, 1 or the full length. For four points the target is tested from points 2, 1 and
// 0 in turn, and one blocked line returns 4. When all are free, 0 means the eye sees the target
// too and can glide straight there, and 1 means riding to the first point.
int RideNodesForPosition(const std::vector<CVector3>& points, const CVector3& eye, const CVector3& target,
                         const std::function<bool(const CVector3&, const CVector3&)>& isFree) {
  int n = static_cast<int>(points.size());
  if (n < 2) return 0;
  while (n > 1) {
    if (!isFree(points[static_cast<std::size_t>(n - 2)], target)) return static_cast<int>(points.size());
    --n;
  }
  return isFree(eye, target) ? 0 : 1;
}

// Sets the quad and clears the position, as SetPendingTargetPosition does the other way round, so
// a target of one kind leaves nothing of the other behind.
void CMainController::SetPendingTargetQuad(std::int32_t id) {
  m_pendingMoveKind = 0;
  m_pendingMoveQuad = id;
  m_pendingMoveEye = m_pendingMoveTarget = CVector3();
}

void CMainController::SetPendingTargetPosition(const CVector3& position, const CVector3& lookAt) {
  m_pendingMoveKind = 1;
  m_pendingMoveQuad = 0;
  m_pendingMoveEye = position;
  m_pendingMoveTarget = lookAt;
}

// Mode 0 moves to the pending target now, mode 1 plans the ride to a pending quad without starting
// it, and mode 2 turns towards the first leg. When a move fails in mode 0 or 1 the target is
// dropped, so it is not tried again.
bool CMainController::DoContinuePendingMove(int mode) {
  switch (mode) {
    case 0:
      if (m_pendingMoveKind == 0 && m_pendingMoveQuad != 0) {
        if (DoMoveToQuad(m_pendingMoveQuad, true)) return true;
        m_pendingMoveQuad = 0;
        return false;
      }
      if (m_pendingMoveKind == 1) {
        // A zero eye or look-at point counts as not set: no move starts, and the target stays
        // pending.
        if (m_pendingMoveEye.IsZero() || m_pendingMoveTarget.IsZero()) return true;
        if (DoMoveToPendingPosition()) return true;
        // Kind 2 matches no branch here, so the failed position is finished until a new target is
        // set.
        m_pendingMoveKind = 2;
        m_pendingMoveEye = m_pendingMoveTarget = CVector3();
        return false;
      }
      return false;
    case 1:
      RideFlags.rideRequested = false;
      if (m_pendingMoveKind == 0 && m_pendingMoveQuad != 0) {
        if (!DoMoveToQuad(m_pendingMoveQuad, false)) {
          m_pendingMoveQuad = 0;
          return false;
        }
        controller::TheQuadMoveHost().SetRepaintRequest();
        return true;
      }
      return false;
    case 2:
      return m_pendingMoveKind == 0 && m_pendingMoveQuad != 0 && DoTurnToFirstLeg();
    default: return false;
  }
}

// There are two ways to have no window: false when nothing lies within the search radius, and true
// with id 0 when the nearest item is no quad. Callers therefore test both the result and the id.
bool CMainController::FindUserWindow(int* windowId, const CVector3& point) {
  *windowId = 0;
  CNearItem items[3];
  const int count = std::min(controller::TheQuadMoveHost().NearestItems(point, kWindowSearchRadius, items), 3);
  if (count <= 0) return false;
  const int winner = ChooseUserWindowQuad(point, items, count);
  if (winner < 0) return true;  // the nearest item is no quad: no window
  return controller::TheQuadMoveHost().FindNearestWindow(items[winner].quad, point, windowId);
}

// Compares the user's window with the quad's. Different windows need a planned ride; the same
// window needs just a glide to the quad's front. False means that one of the two windows was not
// found, and the focus is then unchanged.
bool CMainController::DoMoveToQuad(std::int32_t id, bool goNow) {
  int start = 0;
  if (!FindUserWindow(&start, m_viewpoint.GetEye()) || start == 0) return false;
  CCityQuad* quad = controller::TheHost().FindQuad(id);
  int end = 0;
  if (controller::TheQuadMoveHost().IsWindowOfQuad(start, id)) {
    // The user's window already belongs to the quad, so no other is looked up. The quad may still
    // be null on this road, hence the test further down.
    end = start;
  } else if (quad == nullptr || !controller::TheQuadMoveHost().FindNearestWindow(quad, m_viewpoint.GetEye(), &end) || end == 0) {
    return false;
  }
  // Must be set before planning, because DoPlanTaxiRide gives up on a quad target without a
  // destination.
  m_taxiDestination = quad;
  FocusQuad = quad;
  if (start != end) {
    DoPlanTaxiRide(start, end, goNow, true);
    m_viewpoint.moved = true;
    return true;
  }
  if (goNow) {
    BeginFinalGlide(3);
    if (RideFlags.rideStats && !StatsSessionPrivate())
      controller::TheQuadMoveHost().RecordQuadSelectStart(FocusQuad);
    (void)DoUpdateFocusStatusText();
    // If the front cannot be reached by gliding, the quad's window nearest to the eye is tried,
    // and a ride is planned when it differs from the user's own.
    if (!MoveToFocusQuadFront(false)) {
      int window = 0;
      if (quad != nullptr && controller::TheQuadMoveHost().FindNearestWindow(quad, m_viewpoint.GetEye(), &window) && window != 0 && window != start)
        DoPlanTaxiRide(start, window, true, true);
    }
  }
  return true;
}

// Sets the ride flags for a last glide without a taxi route. Callers pass 3 for a quad and 4 for a
// position, and start the movement itself afterwards.
void CMainController::BeginFinalGlide(int taxiState) {
  m_quadMove.rideCounters[0] = m_quadMove.rideCounters[1] = 0;
  m_viewpoint.moved = true;
  TaxiState = taxiState;
  TaxiRideActive = true;
  RideFlags.userRide = true;
  TaxiRidePaused = false;
  RideFlags.clickedRide = false;
}

// The same choice as in DoMoveToQuad, with the end window searched around the pending eye point
// instead of taken from a quad.
bool CMainController::DoMoveToPendingPosition() {
  int start = 0;
  int end = 0;
  if (!FindUserWindow(&start, m_viewpoint.GetEye()) || start == 0) return false;
  if (!FindUserWindow(&end, m_pendingMoveEye) || end == 0) return false;
  if (start != end) {
    DoPlanTaxiRide(start, end, true, false);
    return true;
  }
  BeginFinalGlide(4);
  (void)MoveUserTo(m_pendingMoveEye, m_pendingMoveTarget, true);
  return true;
}

// Finds the window path, shortens it at both ends and builds the legs. The old ride is cleared
// before the search, so a search that fails leaves no route and no active ride. startNow sets the
// ride going; without it the route is kept and a status message is shown.
void CMainController::DoPlanTaxiRide(int startWindow, int endWindow, bool startNow, bool targetIsQuad) {
  TaxiRideActive = false;
  RideFlags.userRide = false;
  TaxiRidePaused = false;
  m_quadMove.legIndex = 0;
  m_quadMove.rideCounters[0] = m_quadMove.rideCounters[1] = 0;
  ClearRouteParticles();
  m_quadMove.pathPoints.clear();
  m_quadMove.pathWindows.clear();
  m_quadMove.nodeCount = m_quadMove.nodesToRide = 0;
  std::vector<CVector3> points;
  std::vector<int> windows;
  // Points and windows are matched by index from here on, so lists of unequal length are refused.
  if (!controller::TheQuadMoveHost().FindPath(startWindow, endWindow, &points, &windows) ||
      points.empty() || windows.size() != points.size())
    return;
  // The steps below need the user's end first: index 0 is the point nearest the start, the last
  // one the destination.
  std::reverse(points.begin(), points.end());
  std::reverse(windows.begin(), windows.end());
  const CVector3 eye = m_viewpoint.GetEye();
  const auto isFree = [this](const CVector3& a, const CVector3& b) { return IsSegmentFree(a, b); };
  // With the second point in free sight the first would be a detour. At least two points remain,
  // and both lists lose the same entry to stay matched.
  if (points.size() > 2 && isFree(eye, points[1])) {
    points.erase(points.begin());
    windows.erase(windows.begin());
  }
  int nodes = static_cast<int>(points.size());
  if (targetIsQuad) {
    if (m_taxiDestination == nullptr) return;
    // The last node is left out when the quad's front can be reached from the node before it. Of
    // five points four are then ridden, while nodeCount stays 5 and nodesToRide becomes 4.
    if (nodes > 2 && controller::TheQuadMoveHost().IsQuadFrontReachable(points[points.size() - 2], m_taxiDestination, ViewDistances.viewing))
      nodes -= 1;
  } else {
    nodes = RideNodesForPosition(points, eye, m_pendingMoveEye, isFree);
  }
  m_quadMove.pathPoints = std::move(points);
  m_quadMove.pathWindows = std::move(windows);
  m_quadMove.nodeCount = static_cast<std::uint16_t>(m_quadMove.pathPoints.size());
  m_quadMove.nodesToRide = static_cast<std::uint16_t>(nodes);
  if (nodes > 0) {
    // Without legs there is nothing to ride, so the ride flags are cleared again and the focus
    // quad also becomes the previous one.
    if (!controller::TheQuadMoveHost().BuildTaxiLegs(m_quadMove.pathPoints, m_quadMove.pathWindows, nodes)) {
      TaxiRideActive = false;
      RideFlags.userRide = false;
      TaxiRidePaused = false;
      TaxiState = 5;
      PreviousFocusQuad = FocusQuad;
      return;
    }
    if (startNow) {
      TaxiRideActive = true;
      RideFlags.userRide = true;
      TaxiRidePaused = false;
      TaxiState = 0;
      if (m_pendingMoveKind == 0 && m_pendingMoveQuad != 0) (void)DoPreStartMovementToQuad();
    } else {
      MoveStatus(kMessageRidePlanned, m_taxiDestination);
    }
    return;
  }
  if (targetIsQuad) return;
  // No node to ride: the user glides straight to the pending position. This happens whatever
  // startNow says.
  BeginFinalGlide(4);
  (void)MoveUserTo(m_pendingMoveEye, m_pendingMoveTarget, true);
}

// Run when a ride to a quad starts: it shows the status, saves the eye and direction at the start,
// records the ride unless the session is private, and makes room for the page. The result is that
// of making room, or false for an unknown quad.
bool CMainController::DoPreStartMovementToQuad() {
  CCityQuad* quad = controller::TheHost().FindQuad(m_pendingMoveQuad);
  if (quad == nullptr) return false;
  MoveStatus(kMessageRideTo, quad);
  UserEye = m_viewpoint.GetEye();
  ViewDirection = m_viewpoint.GetDirection();
  CMoveQuadInfo info;
  (void)QuadInfo(quad, info);
  if (!StatsSessionPrivate()) {
    if (RideFlags.rideStats) {
      controller::TheQuadMoveHost().RecordQuadSelectStart(quad);
    } else {
      controller::TheQuadMoveHost().RecordTaxiStart(quad, info.centre);
    }
  }
  // The request counts once. DoMoveUserToFocusWindowCheckAll sets it, and clearing it here keeps
  // the next ride from being taken for a clicked one.
  if (RideFlags.rideRequested) {
    RideFlags.rideRequested = false;
    RideFlags.startedByClick = true;
    ClearRouteParticles();
    PostHidePath();
    RideFlags.pathHidden = true;
    MoveStatus(kMessageRideStarts, quad);
  }
  controller::TheQuadMoveHost().SetApproachTarget(&info.centre);
  const bool result = controller::TheQuadMoveHost().MakeRoomForPage(quad);
  controller::TheQuadMoveHost().AdvanceCityTimers(0.25f);
  return result;
}

// Tries a direct glide to the front of the focus quad and otherwise makes it the pending target
// and rides there. Both ways count as a quad selection and record the wall.
void CMainController::DoMoveUserToFocusWindowCheckAll() {
  if (FocusQuad == nullptr) return;
  // A copy is kept because the move below can assign FocusQuad.
  CCityQuad* focus = FocusQuad;
  if (MoveToFocusQuadFront(false)) {
    (void)DoUpdateFocusStatusText();
    if (controller::TheQuadMoveHost().QuadItemReady(focus)) {
      (void)controller::TheQuadMoveHost().MakeRoomForPage(focus);
      controller::TheQuadMoveHost().AdvanceCityTimers(0.25f);
    }
    m_quadMove.approachTimer = 1.0f;
    if (RideFlags.rideStats && !StatsSessionPrivate())
      controller::TheQuadMoveHost().RecordQuadSelectStart(focus);
    ClearRouteParticles();
    RideFlags.pathHidden = true;
    PostHidePath();
    RideFlags.finalApproach = true;
  } else {
    // Must be set before the move is continued, since DoPreStartMovementToQuad reads it within
    // that call.
    RideFlags.rideRequested = true;
    CMoveQuadInfo info;
    (void)QuadInfo(focus, info);
    SetPendingTargetQuad(info.id);
    (void)DoContinuePendingMove(0);
    m_quadMove.approachTimer = 0.5f;
  }
  ++m_quadMove.quadSelections;
  CMoveQuadInfo info;
  if (QuadInfo(focus, info)) controller::TheQuadMoveHost().RecordWallSelect(info.statsWallId);
}

// Ends the movement altogether: ride, tour and glide flags, camera animation, route particles and
// approach target. It also locks the viewpoint, so a caller that wants the user to move on must
// call ClearStopFlag afterwards.
void CMainController::DoStopUserMovement() {
  if (TaxiRideActive && !TaxiRidePaused && !StatsSessionPrivate())
    controller::TheQuadMoveHost().RecordTaxiEnd(m_taxiDestination);
  // Has to read both flags before the next two lines clear them. A stopped ride is marked as
  // paused.
  TaxiRidePaused = TaxiRideActive ? true : RideFlags.userRide;
  TaxiRideActive = false;
  RideFlags.userRide = RideFlags.tour = RideFlags.clickedRide = RideFlags.finalApproach = false;
  ControllerShared.tourRunning = false;
  m_viewpoint.flags |= CUserViewpoint::kLocked;
  (void)CameraStopAnimation(C3DWorld::GetInstance()->GetCamera());
  controller::TheQuadMoveHost().LeaveStatusMessage(kMessageArriving);
  ClearApproachTarget();
  ClearRouteParticles();
  m_userInterface.ClearArea();
}

// Pauses instead of ending: TaxiRideActive, the route and its particles stay, unlike in
// DoStopUserMovement. The eye and direction are saved at the point of the pause.
void CMainController::DoStopTaxiRide() {
  if (TaxiRideActive) {
    TaxiRidePaused = true;
    RideFlags.finalApproach = false;
    controller::TheQuadMoveHost().LeaveStatusMessage(kMessageArriving);
    UserEye = m_viewpoint.GetEye();
    ViewDirection = m_viewpoint.GetDirection();
    RideFlags.pausePoint = UserEye;
    if (!StatsSessionPrivate() && !RideFlags.pauseStatsMark)
      controller::TheQuadMoveHost().RecordTaxiEnd(m_taxiDestination);
    ClearApproachTarget();
  }
  (void)CameraStopAnimation(C3DWorld::GetInstance()->GetCamera());
}

void CMainController::ClearStopFlag() {
  // While the avatar window is open the viewpoint stays locked.
  if (controller::TheQuadMoveHost().AvatarWindowOpen()) return;
  m_viewpoint.flags &= ~CUserViewpoint::kLocked;
}

void CMainController::DoStopAnyUserMovement(bool markMoved) {
  DoStopUserMovement();
  // Comes after the stop, which has just set the lock.
  ClearStopFlag();
  CFrameRate::GetInstance()->SetActiveTime(0.0f);
  if (markMoved) {
    m_viewpoint.moved = true;
    RideFlags.rideRequested = false;
  }
}

namespace {

// The stops of the tour under way: the place's tour when the place gave one, else the city's own
// (its description's Tour), which stays at each stop for the tour's delay.
std::map<std::int32_t, std::int32_t> g_tourStops;

// Works on a copy, so a new TourMap does not change a tour under way. The interval is replaced
// only for the city's own tour and only by a positive delay; a place's tour keeps the current one.
void TakeTourStops() {
  g_tourStops = TourMap;
  if (!g_tourStops.empty()) return;
  const CityTour& city = GetCityTour();
  for (const auto& [order, quadId] : city.CityTourQuadMap)
    g_tourStops.emplace(static_cast<std::int32_t>(order), static_cast<std::int32_t>(quadId));
  if (!g_tourStops.empty() && city.TourDelayTime > 0.0f) ControllerShared.tourInterval = city.TourDelayTime;
}

}  // namespace

bool TourAvailable() { return !TourMap.empty() || !GetCityTour().CityTourQuadMap.empty(); }

// Stopping the movement clears both tour flags, so they are set only afterwards, and just when
// there are stops. Step 0 lets the first DoTourStep move on without waiting.
void CMainController::DoStartTour() {
  ClickStats.rideStopReason = 6;
  DoStopUserMovement();
  ClearStopFlag();
  ControllerShared.tourStep = 0;
  ControllerShared.tourTime = 0.0f;
  TakeTourStops();
  RideFlags.tour = !g_tourStops.empty();
  ControllerShared.tourRunning = RideFlags.tour;
  if (!RideFlags.tour) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CMainController::DoTourStep(float dt) {
  // Time spent riding is not counted, so the wait at a stop begins once the ride is over.
  if (TaxiRideActive || !ControllerShared.tourRunning) return;
  ControllerShared.tourTime += dt;
  // With an interval of 5 seconds, step 0 goes on at once and later steps wait until more than 5
  // have passed.
  if (ControllerShared.tourTime <= ControllerShared.tourInterval && ControllerShared.tourStep != 0) return;
  ControllerShared.tourTime = 0.0f;
  ++ControllerShared.tourStep;
  // Steps are looked up by consecutive numbers from 1, so the first gap ends the tour: stops 1, 2
  // and 4 end it after 2.
  const auto stop = g_tourStops.find(ControllerShared.tourStep);
  if (stop == g_tourStops.end()) {
    ControllerShared.tourRunning = false;
    ControllerShared.tourStep = 0;
    std::fprintf(stderr, "vek: the tour ended\n");
    return;
  }
  std::fprintf(stderr, "vek: tour stop %d: quad %d\n", static_cast<int>(stop->first), static_cast<int>(stop->second));
  // A stop that cannot be reached does not end the tour; its result is ignored and the next step
  // follows after the interval.
  SetPendingTargetQuad(stop->second);
  (void)DoContinuePendingMove(0);
  // The view ignores clicks until it has redrawn; the tour rides in the 3D view.
  RedrawNeeded = true;
  CurrentView = 0;
}

// A new glide sets the moved flag and a new target changes FocusQuad, and either one makes this
// false.
bool CMainController::IsUserAtFocusQuad() {
  const int area = controller::TheHost().UserInterfaceActiveArea();
  return FocusQuad != nullptr && !m_viewpoint.moved && FocusQuad == PreviousFocusQuad && area == 6;
}

void CMainController::DoRefreshFocusQuad() {
  if (FocusQuad != nullptr) controller::TheQuadMoveHost().RegeneratePage(FocusQuad);
}

// Returns true only when a page was regenerated; with no focus quad it returns false.
bool CMainController::DoRefreshFocusQuadIfFlagged() {
  CMoveQuadInfo info;
  if (!QuadInfo(FocusQuad, info) || !info.refreshOnReturn) return false;
  DoRefreshFocusQuad();
  return true;
}
