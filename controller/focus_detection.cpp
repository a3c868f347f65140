/*
 * Keeps the user clear of walls and objects and decides which quad is in focus. DoDetectFocusQuad
 * drives each pass: one probe ahead, seven around, the nearest vertex, then the walk-by zones.
 * Every correction goes straight into m_viewpoint, so later steps start from the eye the earlier
 * ones left. The quad ahead also feeds the focus times, and quads met are reported through
 * FocusLinks. A pass that changes nothing is remembered, and following frames skip the probes
 * until one of their inputs differs.
 */
#include "controller/focus_detection.h"

#include <array>
#include <cmath>

#include "city/city_rmi.h"
#include "city/error_box.h"
#include "city/walk_by_objects.h"
#include "city/world.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "engine/bounding.h"
#include "engine/entity_object.h"
#include "core/settings.h"
#include "engine/octree.h"

CFocusLinks FocusLinks;

namespace {

constexpr float kFocusForwardProbe = 6.2f;
constexpr float kFocusSideProbe = 4.2f;
constexpr float kFocusProbeStartHeight = 0.01f;
// Handed to the octree query as the starting distance, far beyond the length of either probe.
constexpr float kFocusDistanceLimit = 1000000.0f;
constexpr float kFocusNearestBend = 0.005f;
// These two numbers go to the error box and tell whether the forward or a side probe hit an object
// without a quad.
constexpr int kFocusForwardMinor = 2618;
constexpr int kFocusSideMinor = 2732;
// Steps of an eighth turn. Angle 0 is left out because the forward probe covers it; entry i
// belongs to probe index i + 1.
constexpr std::array<float, 7> kFocusSideAngles = {kPi / 4, kPi / 2, 3 * kPi / 4, kPi, 5 * kPi / 4, 3 * kPi / 2,
                                                  7 * kPi / 4};
constexpr std::array<float, 8> kWalkByBoxAngles = {0, kPi / 4, kPi / 2, 3 * kPi / 4, kPi, 5 * kPi / 4, 3 * kPi / 2,
                                                   7 * kPi / 4};
// Bounds the work of one frame and sizes the list of zones whose bit must be restored.
constexpr std::size_t kWalkByZonesPerFrame = 6;
constexpr float kWalkByKeepShare = 0.75f;
// Indexed by probe: 0 is the forward one, 1 to 7 follow kFocusSideAngles. The bend is the same on
// both sides and weakest straight behind, at index 4.
constexpr std::array<float, 8> kFocusBends = {0.075f, 0.025f, 0.01f, 0.005f, 0.001f, 0.005f, 0.01f, 0.025f};

D3DXVECTOR3 FocusD3DX(const CVector3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

// Turns about the vertical axis and returns a unit vector: (0, 0, 1) turned by a quarter becomes
// (1, 0, 0).
CVector3 FocusTurned(const CVector3& v, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  CVector3 out(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
  return Normalize(out);
}

CVector3 FromD3DX(const D3DXVECTOR3& v) { return CVector3(v.x, v.y, v.z); }

// `from` pushed out to `distance` across the ground along from − centre, at `height`; the centre
// itself when they stand on one spot.
CVector3 PushedOut(const CVector3& centre, const CVector3& from, float distance, float height) {
  CVector3 away(from.x - centre.x, 0, from.z - centre.z);
  away = Normalize(away);
  return CVector3(centre.x + away.x * distance, height, centre.z + away.z * distance);
}

float GroundDistance(const CVector3& a, const CVector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

int FindNearestItems(const CVector3& point, float radius, CNearItem items[3]) {
  C3DOctree& octree = C3DWorld::GetInstance()->GetOctree();
  std::array<C3DObject*, 3> found{};
  int count = 0;
  for (; count < 3; ++count) {
    // The first round excludes nothing, the second the first find, the third both, so no object is
    // returned twice.
    octree.SetExcludedObjects(found[0], found[1]);
    D3DXVECTOR3 vertex;
    C3DObject* object = octree.QueryRadiusVertex(FocusD3DX(point), &vertex, radius, 0);
    if (object == nullptr) break;
    found[static_cast<std::size_t>(count)] = object;
    CNearItem& item = items[count];
    // Clears what the caller left in the entry; facing and centre keep their defaults for an
    // object that is no quad. Entries past the returned count are not touched.
    item = CNearItem{};
    item.nearest = FromD3DX(vertex);
    item.quad = FocusLinks.quadOfObject ? FocusLinks.quadOfObject(object) : nullptr;
    CFocusQuadGeometry geometry;
    if (item.quad != nullptr && FocusLinks.quadGeometry && FocusLinks.quadGeometry(item.quad, geometry)) {
      item.facing = geometry.normal;
      item.centre = geometry.centre;
    }
  }
  // The octree is shared, so exclusions left behind would hide these objects from later queries.
  octree.SetExcludedObjects(nullptr, nullptr);
  return count;
}

bool WalkByCorrection(const CWalkByObject& object, const CVector3& lastProbe, const CVector3& point, float userRadius,
                      float eyeHeight, CVector3* corrected) {
  // With a user radius of 1 the user is kept 0.75 away, and a cylinder of radius 2 gets a reach of
  // 2.75.
  const float keep = kWalkByKeepShare * userRadius;
  // Both ends are put at eye height, so the test between them runs level.
  const CVector3 from(lastProbe.x, eyeHeight, lastProbe.z);
  const CVector3 to(point.x, eyeHeight, point.z);
  switch (object.GetKind()) {
    case CWalkByObject::kCylinder: {
      const CVector3 centre = FromD3DX(object.GetCentre());
      const float reach = object.GetRadius() + keep;
      if (GroundDistance(to, centre) <= reach) {
        *corrected = PushedOut(centre, to, reach, eyeHeight);
        return true;
      }
      D3DXVECTOR3 hit, normal;
      // The new point is outside the reach, but the step may have passed through the cylinder. A
      // hit puts the user back at the side where the path entered; otherwise the new point stands.
      if (!object.RayTest(FocusD3DX(from), FocusD3DX(to), &hit, &normal)) {
        *corrected = point;
        return true;
      }
      *corrected = PushedOut(centre, FromD3DX(hit), reach, eyeHeight);
      return true;
    }
    case CWalkByObject::kBox: {
      CVector3 heading = to - from;
      heading = Normalize(heading);
      // Carried from one direction to the next, so in a corner the second wall corrects the
      // position the first one left.
      CVector3 working = point;
      bool candidate = false;
      for (float angle : kWalkByBoxAngles) {
        const CVector3 direction = FocusTurned(heading, angle);
        D3DXVECTOR3 hit, wallNormal;
        if (!object.RayTest(FocusD3DX(working), FocusD3DX(working + direction * keep), &hit, &wallNormal)) continue;
        // The first ray may meet the wall at a slant. This second one runs straight against the
        // wall's normal and finds the point opposite the user, from which the distance is
        // measured.
        const CVector3 back = working - FromD3DX(wallNormal) * keep;
        D3DXVECTOR3 wall, normal;
        if (!object.RayTest(FocusD3DX(working), FocusD3DX(back), &wall, &normal)) continue;
        working = FromD3DX(wall) + FromD3DX(normal) * keep;
        candidate = true;
      }
      // Catches what the eight rays can miss, such as a box corner lying between two directions.
      const CVector3 nearest = FromD3DX(object.NearestPoint(FocusD3DX(working)));
      if (GroundDistance(working, nearest) < keep) {
        working = PushedOut(nearest, working, keep, eyeHeight);
      } else if (!candidate) {
        return false;
      }
      *corrected = CVector3(working.x, eyeHeight, working.z);
      return true;
    }
    default: return false;
  }
}

bool CMainController::DoWalkByAdjust(const CVector3& point, C3DObject** outObject) {
  // An eye that has not moved since the last pass needs no zone search.
  if (point == m_lastProbePosition) return false;
  C3DBoundingSphere sphere;
  sphere.Set(ViewDistances.keepOff, D3DXVECTOR3(0, 0, 0));
  sphere.MoveTo(FocusD3DX(point));
  CWalkByObject object;
  if (!GetCityRMI().FindWalkByObject(sphere, CWalkByObject::kZoneMask, &object)) return false;
  CVector3 corrected;
  if (WalkByCorrection(object, m_lastProbePosition, point, ViewDistances.keepOff, ViewDistances.eyeHeight, &corrected))
    m_viewpoint.SetEyeKeepDirection(corrected);
  // Returning true means a zone was found, even if the viewpoint was left alone. DoWalkByZones
  // relies on this to exclude that zone and search on.
  if (outObject != nullptr) *outObject = object.object();
  return true;
}

void CMainController::DoWalkByZones() {
  // Each zone found is left out of the next search; the zone bits come back afterwards.
  std::array<C3DBounding*, kWalkByZonesPerFrame> found{};
  std::size_t count = 0;
  while (count < found.size()) {
    C3DObject* object = nullptr;
    // The eye is read anew each round because the previous zone may have moved it. An object
    // without a bounding volume ends the loop: its zone bit could not be cleared, so the search
    // could keep finding it.
    if (!DoWalkByAdjust(m_viewpoint.GetEye(), &object) || object == nullptr || object->m_bounding == nullptr) break;
    C3DBounding* volume = object->m_bounding;
    volume->SetFlags(volume->GetFlags() & ~CWalkByObject::kZoneBit);
    found[count++] = volume;
  }
  for (std::size_t i = 0; i < count; ++i) found[i]->SetFlags(found[i]->GetFlags() | CWalkByObject::kZoneBit);
}

// For a wall along z = 0 with normal (0, 0, 1), a start at x 1, z 0.3 and radius 0.5, the segment
// reaches z -0.2, crosses at x 1 and yields z 0.5. A start at z 0.8 stops short and needs no
// correction. The 2D hit carries z in its y.
bool FocusProbeCorrection(const CVector3& start, const CFocusQuadGeometry& quad, float radius, CVector3* corrected) {
  const CVector3 back = start - quad.normal * radius;
  CVector2 hit;
  if (!IntersectSegments2D(start.x, start.z, back.x, back.z, quad.lowerA.x, quad.lowerA.z, quad.lowerB.x,
                           quad.lowerB.z, hit))
    return false;
  *corrected = CVector3(hit.x + quad.normal.x * radius, ViewDistances.eyeHeight, hit.y + quad.normal.z * radius);
  return true;
}

// The probe index must be 0 to 7; it is used on the table unchecked.
float FocusBendFactor(int probe, bool walking) {
  if (walking) return 0.005f;
  return kFocusBends[static_cast<std::size_t>(probe)];
}

// Has three outcomes: nothing hit, an object hit without a usable quad (hit set, quad null), or a
// quad with its geometry. ApplyFocusProbe treats them differently, so hit must be set before the
// quad is looked up.
CMainController::FocusProbe CMainController::ProbeQuads(const CVector3& start, const CVector3& end) {
  FocusProbe probe;
  C3DObject* object = nullptr;
  D3DXVECTOR3 hit;
  float distance = kFocusDistanceLimit;
  C3DWorld::GetInstance()->GetOctree().QuerySegment(&object, FocusD3DX(start), FocusD3DX(end), &hit, &distance);
  if (object == nullptr) return probe;
  probe.hit = true;
  probe.quad = FocusLinks.quadOfObject ? FocusLinks.quadOfObject(object) : nullptr;
  if (probe.quad == nullptr || !FocusLinks.quadGeometry || !FocusLinks.quadGeometry(probe.quad, probe.geometry)) {
    probe.quad = nullptr;
    return probe;
  }
  probe.corrected = FocusProbeCorrection(start, probe.geometry, ViewDistances.keepOff, &probe.point);
  return probe;
}

// Shows the box once while the city stays the same, not on every frame. The false result makes the
// caller end the pass.
bool CMainController::ReportFocusProbeWithoutQuad(int minor) {
  const std::int32_t city = controller::TheHost().CurrentCityId();
  if (m_focusBoxShownForCity != city) {
    m_focusBoxShownForCity = city;
    ShowErrorBox(kErrorTextCityData, 0, minor);
  }
  return false;
}

void CMainController::RecordFocusView(CCityQuad* quad, const CFocusQuadGeometry& geometry) {
  if (FocusLinks.markSeen && FocusLinks.markSeen(quad)) m_statsFirstView = true;
  // A quad that several probes meet, or that stays in view, is recorded once. The previous id is
  // handed on before it is overwritten.
  if (geometry.id == m_statsFocusId) return;
  if (FocusLinks.recordView) FocusLinks.recordView(geometry, m_statsFocusId);
  m_statsFocusId = geometry.id;
}

bool CMainController::ApplyFocusProbe(const FocusProbe& probe, int index, int minor) {
  if (probe.hit && probe.quad == nullptr) return ReportFocusProbeWithoutQuad(minor);
  if (probe.quad == nullptr) return true;
  const CVector3 eye = m_viewpoint.GetEye();
  // Moves and bends only when the ground position really changes, so a user already at the right
  // distance is not turned further each frame.
  if (probe.corrected && (probe.point.x != eye.x || probe.point.z != eye.z)) {
    const bool walking = m_userInterface.GetArea() != 6 && m_userInterface.forwardFactor > 0.35f;
    CVector3 direction = m_viewpoint.GetDirection() + probe.geometry.normal * FocusBendFactor(index, walking);
    m_viewpoint.SetEyeLookingAlong(probe.point, Normalize(direction));
  }
  RecordFocusView(probe.quad, probe.geometry);
  return true;
}

// Everything the probes depend on must appear here. An input left out could change while the
// snapshots still compare equal, and the frame would wrongly be taken as steady.
CMainController::FocusInputs CMainController::CurrentFocusInputs() const {
  FocusInputs inputs;
  inputs.eye = m_viewpoint.GetEye();
  inputs.direction = m_viewpoint.GetDirection();
  inputs.lastProbe = m_lastProbePosition;
  inputs.statsFocusId = m_statsFocusId;
  inputs.focusQuadId = m_focusQuadId;
  inputs.focusQuad = FocusQuad;
  inputs.keepOff = ViewDistances.keepOff;
  inputs.eyeHeight = ViewDistances.eyeHeight;
  // The statistics record views only outside a private session.
  inputs.statsPrivate = CVekSettings::GetInstance()->GetValue(VS_SessionPrivate) == 1.0f;
  inputs.octree = C3DWorld::GetInstance()->GetOctree().GetRoot();
  inputs.geometry = C3DEntity::GeometryStamp();
  return inputs;
}

void CMainController::DoDetectFocusQuad(float dt) {
  const FocusInputs before = CurrentFocusInputs();
  // A user standing still before an unchanged scene: the probes would find and leave all as it
  // is; only the focus quad's time goes on.
  if (m_focusSteady && before == m_focusSteadyInputs) {
    if (m_focusQuadId != 0) {
      CQuadFocusTimes& times = m_quadFocusTimes[m_focusQuadId];
      times.total += dt;
      times.current += dt;
    }
    return;
  }
  // Set again only at the end of a complete pass, so a pass that ends early is followed by a full
  // one.
  m_focusSteady = false;
  CVector3 start = m_viewpoint.GetEye();
  start.y = kFocusProbeStartHeight;
  const FocusProbe ahead = ProbeQuads(start, start + m_viewpoint.GetDirection() * kFocusForwardProbe);
  if (!ApplyFocusProbe(ahead, 0, kFocusForwardMinor)) return;

  if (ahead.quad != nullptr) {
    FocusQuad = ahead.quad;
    CQuadFocusTimes& times = m_quadFocusTimes[ahead.geometry.id];
    // A newly focused quad counts one more visit and restarts its current time; its total runs on
    // across visits.
    if (ahead.geometry.id != m_focusQuadId) {
      m_focusQuadId = ahead.geometry.id;
      times.count += 1;
      times.current = 0.0f;
      ControllerShared.focusChanged = true;
    }
    times.total += dt;
    times.current += dt;
  } else {
    if (m_focusQuadId != 0) ControllerShared.focusChanged = true;
    m_focusQuadId = 0;
    FocusQuad = nullptr;
  }

  bool quadNear = ahead.quad != nullptr;
  for (std::size_t i = 0; i < kFocusSideAngles.size(); ++i) {
    // Read again for each side probe, since the one before may have moved the eye and bent the
    // direction.
    start = m_viewpoint.GetEye();
    start.y = kFocusProbeStartHeight;
    const CVector3 direction = FocusTurned(m_viewpoint.GetDirection(), kFocusSideAngles[i]);
    const FocusProbe side = ProbeQuads(start, start + direction * kFocusSideProbe);
    if (!ApplyFocusProbe(side, static_cast<int>(i) + 1, kFocusSideMinor)) return;
    quadNear = quadNear || side.quad != nullptr;
  }

  DoProbeNearest(quadNear);
  DoWalkByZones();
  // The walk-by test of the next pass takes this as the start of the user's step.
  m_lastProbePosition = m_viewpoint.GetEye();
  m_viewpoint.ClampToCity();
  m_focusSteadyInputs = CurrentFocusInputs();
  // Steady means that the whole pass, corrections included, left every input as it was.
  m_focusSteady = m_focusSteadyInputs == before;
}

void CMainController::DoProbeNearest(bool quadNear) {
  CVector3 position = m_viewpoint.GetEye();
  D3DXVECTOR3 vertex;
  C3DObject* object = C3DWorld::GetInstance()->GetOctree().QueryRadiusVertex(
      D3DXVECTOR3(position.x, 0.0f, position.z), &vertex, ViewDistances.keepOff, 0);
  if (object == nullptr) {
    // Only when no probe met a quad either: otherwise the quad ahead, still in view, would be
    // recorded as a new view every frame.
    if (!quadNear) m_statsFocusId = 0;
    return;
  }
  CCityQuad* quad = FocusLinks.quadOfObject ? FocusLinks.quadOfObject(object) : nullptr;
  CFocusQuadGeometry geometry;
  const bool known = quad != nullptr && FocusLinks.quadGeometry && FocusLinks.quadGeometry(quad, geometry);
  // Taken at the eye's height, which keeps the push level. With the vertex at the origin, the user
  // at x 0.3, z 0.4 and a keep-off of 1, the user lands at x 0.6, z 0.8.
  const CVector3 nearest(vertex.x, position.y, vertex.z);
  CVector3 push = position - nearest;
  // A user exactly on the vertex has no direction away from it, so the quad's normal supplies one.
  if (push.IsZero()) push = geometry.normal;
  Normalize(push);
  const CVector3 moved = nearest + push * ViewDistances.keepOff;
  if (moved.x != position.x || moved.z != position.z) {
    CVector3 direction = m_viewpoint.GetDirection() + (known ? geometry.normal : push) * kFocusNearestBend;
    m_viewpoint.SetEyeLookingAlong(moved, Normalize(direction));
  }
  if (known) RecordFocusView(quad, geometry);
}
