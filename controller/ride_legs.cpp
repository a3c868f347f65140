// The taxi ride: its legs built between the windows of the ride path, the turn onto the first
// leg, the travel along the legs and the arrival at a quad or a point.
#include "controller/ride_legs.h"

#include "controller/controller_host.h"
#include "controller/quad_tooltip.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "app/main_view_2d.h"
#include "city/city3d.h"
#include "city/error_box.h"
#include "city/route_search.h"
#include "city/skin_table.h"
#include "city/thumbnail.h"
#include "city/world.h"
#include "controller/focus_detection.h"
#include "controller/main_controller.h"
#include "controller/quad_tooltip.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "events/stats_manager.h"
#include "engine/camera.h"
#include "engine/d3d_app.h"
#include "engine/particles.h"

namespace {

// Stands for no leg started yet: it differs from leg 0, so DoFollowRoute starts the camera turn on
// the first leg too.
constexpr std::uint16_t kRideNoSegmentShown = 34463;
constexpr float kRideTiny = 0.0001f;
constexpr float kRideParticleSize = 0.05f;
constexpr float kRideParticleSpacing = 0.24f;
constexpr int kRideMissingLinkMinor = 6181;
constexpr int kRideSameWindowsMinor = 5796;
constexpr int kRideArrivedReason = 100;
constexpr int kRideStatusEnded = 2;
constexpr std::uint32_t kQuadFlagSeenOnce = 0x100;  // a quad the statistics saw

float RideTaxiSpeed() { return CVekSettings::GetInstance()->GetValue(VS_TaxiMoveSpeed); }

// The window positions and link vectors taken from the city in this file have a height of 0, so
// route points must be lifted before the camera uses them.
CVector3 RideAtEyeHeight(CVector3 point) {
  point.y = ViewDistances.eyeHeight;
  return point;
}

CVector3 RideFromD3DX(const D3DXVECTOR3& v) { return CVector3(v.x, v.y, v.z); }

void RideEndFlags() {
  TaxiRideActive = false;
  TaxiRidePaused = false;
  RideFlags.userRide = false;
}

}  // namespace

bool CMainController::FindNearestWindow(int* outWindowId, std::int32_t quadId) {
  return FindNearestWindow(outWindowId, quadId, m_viewpoint.GetEye());
}

bool CMainController::FindNearestWindow(int* outWindowId, std::int32_t quadId, const CVector3& eye) {
  controller::RideLegHost& host = controller::TheRideLegHost();
  std::vector<CWindowPlace> windows;
  if (!host.QuadWindows(quadId, &windows) || windows.empty()) return false;
  CVector3 corners[3];
  if (!host.QuadCorners(quadId, corners)) return false;
  return ChooseNearestWindow(windows, QuadWindowReference(corners[0], corners[1], corners[2]), eye, outWindowId);
}

bool CMainController::IsWindowOfQuad(std::int32_t quadId, int windowId) {
  std::vector<std::int32_t> quads;
  if (!controller::TheRideLegHost().WindowQuads(windowId, &quads)) return false;
  return std::find(quads.begin(), quads.end(), quadId) != quads.end();
}

// Old legs and particles go first, so a failed build leaves m_rideSegmentCount at 0 and none of
// the previous route's particles. A failed build also shows the error box.
bool CMainController::BuildTaxiLegs(const std::vector<CVector3>& points, const std::vector<int>& windows,
                                    int count) {
  ClearTaxiLegs();
  ClearParticles();
  const CTaxiLegs::EmitParticles emit = [](const CBezierPath& curve) {
    controller::TheRideLegHost().EmitRouteParticles(curve, kRideParticleSize, kRideParticleSpacing);
  };
  const CTaxiLegs::FindLink findLink = [](int a, int b, CPathLinkEnds* link) {
    return controller::TheRideLegHost().FindPathLink(a, b, link);
  };
  if (!m_taxiLegs.Build(points, windows, count, findLink, RideTaxiSpeed(), emit)) {
    ShowErrorBox(kErrorTextCityData, 0, kRideMissingLinkMinor);
    return false;
  }
  // The ride ends when the leg after the current one reaches this count (one past the last leg).
  m_rideSegmentCount = static_cast<std::uint16_t>(m_taxiLegs.Count() + 1);
  return true;
}

std::vector<std::array<CVector3, 4>> CMainController::GetRouteSegments() const {
  std::vector<std::array<CVector3, 4>> segments;
  for (int i = 0; i < m_taxiLegs.Count(); ++i) {
    const CTaxiLeg* leg = m_taxiLegs.Leg(i);
    if (leg == nullptr) continue;
    segments.push_back({leg->curve.start, leg->curve.control1, leg->curve.control2, leg->curve.end});
  }
  return segments;
}

void CMainController::ClearTaxiLegs() {
  m_taxiLegs.Clear();
  m_rideSegmentCount = 0;
}

void CMainController::ClearParticles() {
  if (m_particleSystem) m_particleSystem->Clear();
}

// TaxiState runs from 0 start through 1 turn onto the first leg and 2 travel to 3 arrival at a
// quad or 4 arrival at a point, then 5, in which nothing happens here. A call handles one state,
// so a new state first acts on the next call. The arrival states repeat until the closing camera
// move has run out.
void CMainController::DoTaxiStep(float dt) {
  switch (TaxiState) {
    case 0:
      m_routeDistance = 0.0f;
      m_taxiTurnElapsed = 0.0f;
      m_routeSegmentShown = kRideNoSegmentShown;
      TaxiState = 1;
      ControllerShared.lastTaxiPosition = m_viewpoint.GetEye();
      // Sets m_taxiTurnDuration, which state 1 reads on the next step; when it stays 0, state 1
      // passes straight on to 2.
      DoStartRouteTurn();
      break;
    case 1:
      m_taxiTurnElapsed += dt;
      if (m_taxiTurnElapsed >= m_taxiTurnDuration) {
        m_taxiTurnElapsed = m_taxiTurnDuration;
        TaxiState = 2;
      }
      break;
    case 2: DoFollowRoute(dt); break;
    case 3: {
      // Done once per arrival, because m_taxiDestination is cleared inside; m_rideEndQuad keeps
      // the quad for the later steps that finish the ride.
      if (m_taxiDestination != nullptr) {
        FocusQuad = m_taxiDestination;
        m_viewpoint.moved = true;
        (void)MoveToFocusQuadFront(true);
        m_rideEndQuad = m_taxiDestination;
        // The city no longer looks toward the quad the ride was headed for.
        controller::TheQuadMoveHost().SetApproachTarget(nullptr);
        m_taxiDestination = nullptr;
        RememberCurrentPage(m_rideEndQuad);
      }
      // The ride stays open while the closing camera move has active time: at 0.4 finalApproach is
      // dropped and the step breaks off, at 0 the ride is finished.
      const float active = CFrameRate::GetInstance()->GetActiveTime();
      if (active <= 0.5f) RideFlags.finalApproach = false;
      if (active > 0.0f) break;
      if (!StatsSessionPrivate() && m_rideEndQuad != nullptr) {
        // Must be set before RecordTaxiEnd, as the statistics events read it from ClickStats.
        ClickStats.rideStopReason = kRideArrivedReason;
        controller::TheQuadMoveHost().RecordTaxiEnd(m_rideEndQuad);
      }
      ClearParticles();
      TaxiState = 5;
      if (m_rideEndQuad != nullptr) std::fprintf(stderr, "vek: the ride arrived at quad %d\n", m_rideEndQuad->quadId);
      controller::TheHost().SetStatusMessage(kRideStatusEnded);
      RouteEndedRequest = true;  // the view hears the ride ended
      ControllerShared.lastWalkPosition = m_viewpoint.GetEye();
      RideEndFlags();
      // The quad enters the history just when the focus is still on it, and kinds 1 and 3 are left
      // out.
      if (FocusQuad != nullptr && FocusQuad == m_rideEndQuad) {
        CMoveQuadInfo info;
        const bool known = controller::TheQuadMoveHost().QuadInfo(FocusQuad, info);
        if (known && info.kind != 1 && info.kind != 3) controller::TheRideLegHost().AddToHistory(FocusQuad);
      }
      PreviousFocusQuad = FocusQuad;
      DoHLSignalStopTaxi(false, false);
      break;
    }
    case 4: {
      // DoFollowRoute chooses this state for kind 1. Changing it to 2 makes MoveUserTo start once,
      // while later steps wait for that move to end.
      if (m_pendingMoveKind != 2) {
        m_pendingMoveKind = 2;
        (void)MoveUserTo(m_pendingMoveEye, m_pendingMoveTarget, true);
      }
      const float active = CFrameRate::GetInstance()->GetActiveTime();
      if (active <= 0.5f) {
        RideFlags.finalApproach = false;
        m_viewpoint.moved = true;
      }
      if (active > 0.0f) break;
      RouteEndedRequest = true;
      ControllerShared.lastWalkPosition = m_viewpoint.GetEye();
      RideEndFlags();
      ClearParticles();
      m_viewpoint.moved = true;
      TaxiState = 5;
      break;
    }
    default: break;
  }
}

// Turns the camera to face along the first leg while bringing it to the leg's start. p1 lies one
// unit ahead of p0 toward the leg's end and serves as the look target.
void CMainController::DoStartRouteTurn() {
  m_taxiTurnDuration = 0.0f;
  const CTaxiLeg* leg = m_taxiLegs.Leg(0);
  if (leg == nullptr) return;
  CVector3 p0 = leg->curve.points.empty() ? leg->curve.start : leg->curve.points.front();
  CVector3 ahead = TaxiLegEnd(*leg) - p0;
  CVector3 p1 = p0 + Normalize(ahead);
  C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  const float u = GetDistance(m_viewpoint.GetEye(), p0);
  const float t = GetDistance(RideFromD3DX(camera.m_target), p1);
  if (u < kRideTiny && t < kRideTiny) return;
  const float speed = RideTaxiSpeed();
  if (speed <= 0.0f) return;
  // The longer of the two distances sets the time at taxi speed: 2 units for the eye and 6 for the
  // target at a speed of 4 take 1.5 seconds.
  m_taxiTurnDuration = std::max(u, t) / speed;
  p0 = RideAtEyeHeight(p0);
  p1 = RideAtEyeHeight(p1);
  CameraStartMoveTo(camera, ShortestTurnTo(camera, p0, p1), p0, m_taxiTurnDuration);
}

// Despite its name m_routeDistance counts seconds: dt is added to it, and the remainder found from
// it is divided by a leg's duration.
void CMainController::DoFollowRoute(float dt) {
  m_routeDistance += dt;
  int n = 0;
  float remainder = 0.0f;
  const bool onRoute = m_taxiLegs.Locate(m_routeDistance, &n, &remainder);
  // With three legs m_rideSegmentCount is 4, so the second test catches n = 3, one past the last
  // index 2. A pending move of kind 1 ends at a point (state 4), anything else goes to state 3.
  if (!onRoute || n + 1 == static_cast<int>(m_rideSegmentCount)) {
    TaxiState = m_pendingMoveKind == 1 ? 4 : 3;
    return;
  }
  const CTaxiLeg* leg = m_taxiLegs.Leg(n);
  // A leg without duration would divide by zero below; the eye stays put for this step while the
  // ride time runs on.
  if (leg == nullptr || leg->duration <= 0.0f) return;
  // Started once per leg and lasting as long as the leg, so the camera comes to face the way the
  // leg ends as the eye gets there. Without this test each step would begin the turn anew.
  if (n != static_cast<int>(m_routeSegmentShown)) {
    m_routeSegmentShown = static_cast<std::uint16_t>(n);
    const CVector3 end = TaxiLegEnd(*leg);
    const CVector3 lookAhead = RideAtEyeHeight(end + TaxiLegEndDirection(*leg));
    C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
    CameraStartTurn(camera, ShortestTurnTo(camera, RideAtEyeHeight(end), lookAhead), leg->duration);
  }
  // A remainder of 1.5 in a 3 second leg asks for the curve point at 0.5. Just the eye is placed,
  // since the turn above steers the direction.
  m_viewpoint.SetEyeKeepDirection(RideAtEyeHeight(TaxiLegPoint(*leg, remainder / leg->duration)));
}

// Picks the point as DoStartRouteTurn does, falling back to the curve's start when it has no
// sampled points. Without a first leg, point is left unchanged.
bool RideFirstLegPoint(CVector3& point) {
  const CTaxiLeg* leg = CMainController::GetInstance()->GetTaxiLegs().Leg(0);
  if (leg == nullptr) return false;
  point = leg->curve.points.empty() ? leg->curve.start : leg->curve.points.front();
  return true;
}

namespace controller::RideLegOwn {

// Looks through the connections listed under a and accepts either direction. The ends come back in
// stored order: asked for 7 and 3 with a connection from 3 to 7, firstWindow is 3 and firstVector
// comes from x1 and z1, so the caller must compare firstWindow with a.
bool FindPathLink(C3DCity* c, int a, int b, CPathLinkEnds* link) {
  if (c == nullptr) return false;
  const auto& byNode = c->GetNodeConnections();
  const auto& connections = c->GetPathConnections();
  const auto [first, last] = byNode.equal_range(a);
  for (auto it = first; it != last; ++it) {
    const auto found = connections.find(it->second);
    if (found == connections.end()) continue;
    const CPathConnection& connection = found->second;
    if (!((connection.startId == a && connection.endId == b) || (connection.startId == b && connection.endId == a)))
      continue;
    link->firstWindow = connection.startId;
    link->firstVector = CVector3(connection.x1, 0.0f, connection.z1);
    link->secondVector = CVector3(connection.x2, 0.0f, connection.z2);
    return true;
  }
  return false;
}

// Goes through the path nodes one by one, looking for the quad among their links. Results are
// appended, so the vector must come in empty, or old entries would make the answer true for a quad
// without windows.
bool QuadWindows(C3DCity* c, std::int32_t quadId, std::vector<CWindowPlace>* windows) {
  if (c == nullptr) return false;
  for (const auto& [id, node] : c->GetPathNodes())
    if (std::find(node.links.begin(), node.links.end(), quadId) != node.links.end())
      windows->push_back({id, CVector3(node.x, 0.0f, node.z)});
  return !windows->empty();
}

bool WindowQuads(C3DCity* c, int windowId, std::vector<std::int32_t>* quads) {
  if (c == nullptr) return false;
  const auto found = c->GetPathNodes().find(windowId);
  if (found == c->GetPathNodes().end() || found->second.links.empty()) return false;
  quads->assign(found->second.links.begin(), found->second.links.end());
  return true;
}

// CMainController::FindNearestWindow relies on the order top left, top right, bottom left, as it
// hands the three to QuadWindowReference by position.
bool QuadCorners(C3DCity* c, std::int32_t quadId, CVector3 corners[3]) {
  const CCityQuad* quad = c != nullptr ? c->FindQuad(quadId) : nullptr;
  if (quad == nullptr) return false;
  corners[0] = quad->topLeft;
  corners[1] = quad->topRight;
  corners[2] = quad->bottomLeft;
  return true;
}

}  // namespace controller::RideLegOwn

namespace controller::QuadMoveOwn {

bool FindNearestWindow(CCityQuad* quad, const CVector3& point, int* windowId) {
  const std::int32_t id = quad != nullptr ? quad->quadId : 0;
  return id != 0 && CMainController::GetInstance()->FindNearestWindow(windowId, id, point);
}

// The two ids swap places on the way, and as both are integers the compiler would not notice a
// wrong order.
bool IsWindowOfQuad(int windowId, std::int32_t quadId) {
  return CMainController::GetInstance()->IsWindowOfQuad(quadId, windowId);
}

bool BuildTaxiLegs(const std::vector<CVector3>& points, const std::vector<int>& windows, int count) {
  return CMainController::GetInstance()->BuildTaxiLegs(points, windows, count);
}

void ClearParticles() { CMainController::GetInstance()->ClearParticles(); }

// The search is built from the city's path network at each ride request, so it never outlives a
// city load.
bool FindPath(C3DCity* city, int start, int end, std::vector<CVector3>* points, std::vector<int>* windows) {
  if (city == nullptr || points == nullptr || windows == nullptr) return false;
  if (start == end) {
    ShowErrorBox(kErrorTextCityData, 0, kRideSameWindowsMinor);
    return false;
  }
  CCityRouteSearch search;
  search.Build(*city);
  std::vector<std::uint32_t> ids;
  points->clear();
  if (!search.FindRoute(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), *points, ids))
    return false;
  // Written after success alone: a failed search leaves windows as it was, although points has
  // already been cleared.
  windows->assign(ids.begin(), ids.end());
  return true;
}

void SetApproachTarget(C3DCity* city, const CVector3* point) {
  if (city == nullptr) return;
  const float centre[3] = {point ? point->x : 0.0f, point ? point->y : 0.0f, point ? point->z : 0.0f};
  city->SetApproachTarget(point ? centre : nullptr);
}

}  // namespace controller::QuadMoveOwn

void InstallRideLegLinks(std::function<C3DCity*()> source) {
  auto city = std::make_shared<std::function<C3DCity*()>>(std::move(source));
  const auto current = [city]() -> C3DCity* { return *city ? (*city)() : nullptr; };

  // The octree holds the quads' objects; the city maps quads to objects only, so the way back is
  // made again whenever the city or any of its quad objects changes. The count alone did not
  // do: the next place is read into the same city, over the same quad ids.
  struct ObjectIndex {
    const C3DCity* city = nullptr;
    std::uint32_t stamp = 0;
    // The addresses are compared as keys and not followed, and the map does not keep the objects
    // alive.
    std::unordered_map<const C3DObject*, int> quads;
  };
  auto index = std::make_shared<ObjectIndex>();
  FocusLinks.quadOfObject = [current, index](C3DObject* object) -> CCityQuad* {
    C3DCity* c = current();
    if (c == nullptr || object == nullptr) return nullptr;
    const auto& objects = c->GetQuadObjects();
    if (index->city != c || index->stamp != c->GetQuadObjectsStamp()) {
      index->city = c;
      index->stamp = c->GetQuadObjectsStamp();
      index->quads.clear();
      for (const auto& [id, weak] : objects)
        if (const auto shared = weak.lock()) index->quads[shared.get()] = id;
    }
    const auto found = index->quads.find(object);
    // The map yields an id and the city is asked for its record at each call, so no record pointer
    // is kept between calls.
    return found == index->quads.end() ? nullptr : c->FindQuad(found->second);
  };
  FocusLinks.quadGeometry = [](CCityQuad* record, CFocusQuadGeometry& out) {
    const auto* quad = record;
    if (quad == nullptr) return false;
    out.id = quad->quadId;
    out.secondId = quad->contentId;
    out.centre = (quad->topLeft + quad->bottomRight) * 0.5f;
    out.normal = quad->normal;
    out.lowerA = quad->bottomLeft;
    out.lowerB = quad->bottomRight;
    return true;
  };
  // Answers true on the first sighting alone; the flag stays in the quad's record, so later calls
  // answer false while it is set.
  FocusLinks.markSeen = [](CCityQuad* record) {
    auto* quad = record;
    if (quad == nullptr || (quad->flags & kQuadFlagSeenOnce) != 0) return false;
    quad->flags |= kQuadFlagSeenOnce;
    return true;
  };
  FocusLinks.recordView = [](const CFocusQuadGeometry& view, std::int32_t previousId) {
    CStatsManager::GetInstance()->RecordQuadView(view.id, view.secondId, view.centre.x, view.centre.y,
                                                 view.centre.z, previousId);
  };
}

CVector3 controller::QuadHighlightOwn::Eye() { return CMainController::GetInstance()->GetViewpoint().GetEye(); }

CCityQuad* controller::QuadHighlightOwn::QuadUnderPoint(int x, int y) {
  return CMainController::GetInstance()->QuadUnderPoint(x, y);
}

void CMainController::DoMarkPageTexturesStale() {
  // Held through the whole pass, because the skins' flags are changed in place.
  CSingleLock lock(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kCityItems), TRUE);
  CSkinTable::GetInstance()->ForEach([](CSkinInfo& skin) {
    // Skins with a thumbnail or a timestamp of 0 keep their flags and are not refreshed by this
    // pass.
    if ((skin.flags & kItemFlagHasThumbnail) != 0 || skin.timestamp == 0) return;
    skin.flags &= ~kSkinFlagMarked;
    skin.flags |= kSkinFlagForcedRefresh | kSkinFlagRefresh;
  });
}

CCityQuad* controller::QuadTooltipOwn::HighlightedQuad() {
  return CMainController::GetInstance()->GetQuadHighlight().GetQuad();
}

bool controller::QuadTooltipOwn::CursorOverFocusQuad(int x, int y) { return CQuadHighlight::IsCursorOverFocusQuad(x, y); }
