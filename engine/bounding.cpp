/*
 * Answers segment, culling and overlap queries for boxes and spheres. A volume keeps local points
 * from Set, and Transform carries them into world space, which is what the queries read; the box's
 * Set runs Transform itself when given a matrix. A box and the view frustum share one form of
 * corners, planes, faces and edges, so the same solid test serves culling and box against box.
 * Planes face inwards: a negative distance means outside.
 */
#include "engine/bounding.h"

#include <atomic>
#include <vector>

#include "core/geometry.h"
#include "engine/line_manager.h"
#include "engine/vector_d3dx.h"

namespace {

std::atomic<std::uint32_t> g_volumeCounter{0};
// While this is null, IsInFrustum answers true for both kinds of volume, so nothing is culled.
C3DFrustum* g_currentFrustum = nullptr;
C3DLineManager* g_boundingLines = nullptr;


bool ThreeDistinct(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  return !(a == b) && !(a == c) && !(b == c);
}

// Outcode of a point: one bit per plane on whose negative side it lies.
unsigned Outcode(const D3DXPLANE (&planes)[6], const D3DXVECTOR3& p) {
  unsigned code = 0;
  for (int i = 0; i < 6; ++i) {
    // A point exactly on a plane gets no bit and so counts as inside; one outside planes 0 and 2
    // gets 1 | 4 = 5.
    if (D3DXPlaneDotCoord(&planes[i], &p) < 0.0f) code |= 1u << i;
  }
  return code;
}

// Whether the box meets the solid: a corner inside, all corners outside one plane, edges across
// faces either way, or else the solid lying inside the box.
bool BoxMeetsSolid(const C3DFrustum& box, const C3DFrustum& solid) {
  // Starts with all six bits, and each corner keeps only the planes it is outside of: codes 1, 5
  // and 3 leave 1, so plane 0 has all three on its outer side.
  unsigned shared = 0x3F;
  for (const D3DXVECTOR3& corner : box.corners) {
    const unsigned code = Outcode(solid.planes, corner);
    if (code == 0) return true;
    shared &= code;
  }
  if (shared != 0) return false;
  // No corner is inside and no single plane separates the two, yet a long box can still pass right
  // through the solid.
  for (const auto& edge : box.edges) {
    for (int f = 0; f < 6; ++f) {
      if (IntersectSegmentQuad(edge, solid.faces[f], solid.planes[f])) return true;
    }
  }
  // The reverse case: an edge of the solid may pierce a box face while no box edge touches the
  // solid.
  for (const auto& edge : solid.edges) {
    for (int f = 0; f < 6; ++f) {
      if (IntersectSegmentQuad(edge, box.faces[f], box.planes[f])) return true;
    }
  }
  // With no edges crossing, the solid is either wholly inside the box or apart from it, so one
  // corner outside settles it.
  for (const D3DXVECTOR3& corner : solid.corners) {
    if (Outcode(box.planes, corner) != 0) return false;
  }
  return true;
}

}  // namespace

C3DFrustum* GetCurrentFrustum() { return g_currentFrustum; }
void SetCurrentFrustum(C3DFrustum* frustum) { g_currentFrustum = frustum; }
C3DLineManager* GetBoundingLineManager() { return g_boundingLines; }
void SetBoundingLineManager(C3DLineManager* manager) { g_boundingLines = manager; }

// Fills planes, faces and edges from the eight corners through index tables, so callers must store
// the corners in the order those tables expect.
bool C3DFrustum::BuildFromCorners() {
  bool allBuilt = true;
  for (int i = 0; i < 6; ++i) {
    const D3DXVECTOR3& a = corners[kBoxPlaneCorners[i][0]];
    const D3DXVECTOR3& b = corners[kBoxPlaneCorners[i][1]];
    const D3DXVECTOR3& c = corners[kBoxPlaneCorners[i][2]];
    if (ThreeDistinct(a, b, c)) {
      D3DXPlaneFromPoints(&planes[i], &a, &b, &c);
    } else {
      allBuilt = false;
    }
    for (int k = 0; k < 4; ++k) faces[i][k] = corners[kBoxFaceCorners[i][k]];
  }
  for (int e = 0; e < 12; ++e) {
    edges[e][0] = corners[kBoxEdgeCorners[e][0]];
    edges[e][1] = corners[kBoxEdgeCorners[e][1]];
  }
  return allBuilt;
}

bool IsPointInPolygon(const D3DXVECTOR3& point, const D3DXVECTOR3* points, int count) {
  if (points == nullptr || count <= 0) return false;
  CVector3 corePoints[8];
  std::vector<CVector3> many;
  CVector3* target = corePoints;
  if (count > 8) {
    many.resize(static_cast<std::size_t>(count));
    target = many.data();
  }
  for (int i = 0; i < count; ++i) target[i] = FromD3DX(points[i]);
  return IsPointInPolygon(FromD3DX(point), target, count);
}

bool IntersectSegmentQuad(const D3DXVECTOR3* segment, const D3DXVECTOR3* quad, const D3DXPLANE& plane) {
  const float s = D3DXPlaneDotCoord(&plane, &segment[0]);
  const float e = D3DXPlaneDotCoord(&plane, &segment[1]);
  // A segment ending on the plane goes on: distances 2 and 0 pass, 2 and 1 do not. The
  // intersection below works on the endless line, so this test confines it to the segment.
  if ((s > 0.0f && e > 0.0f) || (s < 0.0f && e < 0.0f)) return false;
  D3DXVECTOR3 crossing;
  // Null means the line runs parallel to the plane, as when both ends lie in it.
  if (D3DXPlaneIntersectLine(&crossing, &plane, &segment[0], &segment[1]) == nullptr) return false;
  return IsPointInPolygon(crossing, quad, 4);
}

C3DBounding::C3DBounding(int kind) : m_kind(kind), m_number(++g_volumeCounter) {}

// ---- box ----

C3DBoundingBox::C3DBoundingBox() : C3DBounding(kBox) {}

void C3DBoundingBox::Set(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, const D3DXMATRIX* world) {
  if (minimum == maximum) {
    m_flags &= static_cast<std::uint8_t>(~(kTested | kFacesValid));
    return;
  }
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the maximum for x, y and z: i = 5 gives maximum x, minimum y, maximum z.
    // The camera lists its frustum corners in the same order.
    m_local[i] = D3DXVECTOR3((i & 1) ? maximum.x : minimum.x, (i & 2) ? maximum.y : minimum.y,
                             (i & 4) ? maximum.z : minimum.z);
  }
  m_set = true;
  Transform(world);
}

void C3DBoundingBox::Transform(const D3DXMATRIX* world) {
  if (world == nullptr || !m_set) return;
  // Starts from the local corners each time, so repeated calls do not add up.
  for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&m_world.corners[i], &m_local[i], world);
  if (!m_world.BuildFromCorners()) m_flags &= static_cast<std::uint8_t>(~kFacesValid);
}

bool C3DBoundingBox::IntersectSegment(D3DXVECTOR3* hit, D3DXVECTOR3* normal, const D3DXVECTOR3& start,
                                      const D3DXVECTOR3& end) {
  if (start == end) return false;
  bool found = false;
  float best = 0.0f;
  for (int i = 0; i < 6; ++i) {
    const D3DXPLANE& plane = m_world.planes[i];
    CVector3 point;
    bool within = false;
    if (!IntersectSegmentWithPlane(FromD3DX(start), FromD3DX(end), plane.a, plane.b, plane.c, plane.d, point, within) ||
        !within) {
      continue;
    }
    const D3DXVECTOR3 candidate = ToD3DX(point);
    bool inside = true;
    // The crossing belongs to the face only if it is also within the other five planes; its own is
    // skipped, as rounding may put the point just outside it.
    for (int j = 0; j < 6 && inside; ++j) {
      if (j != i && D3DXPlaneDotCoord(&m_world.planes[j], &candidate) < 0.0f) inside = false;
    }
    if (!inside) continue;
    const float distance = GetDistanceSquared(FromD3DX(start), point);
    // Keeps the crossing nearest to start; from a start inside the box that is the exit point.
    // Without a hit, both outputs stay untouched.
    if (!found || distance < best) {
      found = true;
      best = distance;
      if (hit != nullptr) *hit = candidate;
      if (normal != nullptr) *normal = D3DXVECTOR3(-plane.a, -plane.b, -plane.c);
    }
  }
  return found;
}

bool C3DBoundingBox::IsInFrustum() {
  const C3DFrustum* frustum = GetCurrentFrustum();
  // A new box lacks the tested bit, so it is not culled until SetFlags adds it.
  if (frustum == nullptr || (m_flags & kTested) == 0) return true;
  return BoxMeetsSolid(m_world, *frustum);
}

bool C3DBoundingBox::Intersects(C3DBounding* other) {
  if (other == nullptr) return false;
  switch (other->GetKind()) {
    case kBox: return IntersectsBox(*static_cast<C3DBoundingBox*>(other));
    case kSphere: return static_cast<C3DBoundingSphere*>(other)->IntersectsBox(*this);
    default: return true;
  }
}

bool C3DBoundingBox::IntersectsBox(const C3DBoundingBox& other) const { return BoxMeetsSolid(m_world, other.m_world); }

void C3DBoundingBox::NearestEdgePoint(const D3DXVECTOR3& point, D3DXVECTOR3* out) const {
  if (out == nullptr) return;
  const CVector3 p = FromD3DX(point);
  float best = 0.0f;
  for (int e = 0; e < 12; ++e) {
    const CVector3 candidate = GetClosestPointOnSegment(FromD3DX(m_world.edges[e][0]), FromD3DX(m_world.edges[e][1]), p);
    const float distance = GetDistanceSquared(candidate, p);
    if (e == 0 || distance < best) {
      best = distance;
      *out = ToD3DX(candidate);
    }
  }
}

// ---- sphere ----

C3DBoundingSphere::C3DBoundingSphere() : C3DBounding(kSphere) {}

void C3DBoundingSphere::Set(float radius, const D3DXVECTOR3& centre) {
  // The negated comparison refuses NaN as well.
  if (!(radius > 0.0f)) {
    m_flags &= static_cast<std::uint8_t>(~(kTested | kFacesValid));
    return;
  }
  m_radius = radius;
  m_radiusSquared = radius * radius;
  m_enabled = true;
  // Only the local centre changes here; the queries read the world centre, so Transform or MoveTo
  // must follow.
  m_localCentre = centre;
  // A point one radius along x, from which Transform measures the scaled radius.
  m_localSurface = centre + D3DXVECTOR3(radius, 0.0f, 0.0f);
  m_flags |= kTested;
}

void C3DBoundingSphere::MoveTo(const D3DXVECTOR3& point) {
  if (!m_enabled) return;
  D3DXMATRIX translation;
  D3DXMatrixTranslation(&translation, point.x, point.y, point.z);
  Transform(&translation);
}

void C3DBoundingSphere::Transform(const D3DXMATRIX* world) {
  if (!m_enabled || world == nullptr) return;
  D3DXVec3TransformCoord(&m_surface, &m_localSurface, world);
  D3DXVec3TransformCoord(&m_centre, &m_localCentre, world);
  m_surfaceCopy = m_surface;
  // A radius of 2 under a scale of 3 becomes 6. Only the scale along local x counts, since the
  // surface point lies on that axis.
  m_radius = GetDistance(FromD3DX(m_surface), FromD3DX(m_centre));
  m_radiusSquared = m_radius * m_radius;
}

bool C3DBoundingSphere::IntersectSegment(D3DXVECTOR3* hit, D3DXVECTOR3* normal, const D3DXVECTOR3& start,
                                         const D3DXVECTOR3& end) {
  if (!m_enabled) return false;
  D3DXVECTOR3 point;
  if (start == end) {
    CVector3 direction = FromD3DX(start - m_centre);
    Normalize(direction);
    point = m_centre + ToD3DX(direction) * m_radius;
  } else {
    CVector3 first, second;
    bool firstIn = false, secondIn = false;
    const int count =
        IntersectLineWithSphere(FromD3DX(start), FromD3DX(end), FromD3DX(m_centre), m_radius, first, second, firstIn, secondIn);
    if (count == 0) return false;
    if (count == 1) {
      if (!firstIn) return false;
      point = ToD3DX(first);
    } else if (firstIn && secondIn) {
      const CVector3 s = FromD3DX(start);
      point = ToD3DX(GetDistanceSquared(s, first) <= GetDistanceSquared(s, second) ? first : second);
    } else if (firstIn || secondIn) {
      point = ToD3DX(firstIn ? first : second);
    } else {
      return false;
    }
  }
  if (hit != nullptr) *hit = point;
  // Points outwards with the radius as its length, not 1.
  if (normal != nullptr) *normal = point - m_centre;
  return true;
}

bool C3DBoundingSphere::IsInFrustum() {
  const C3DFrustum* frustum = GetCurrentFrustum();
  if (frustum == nullptr || (m_flags & kTested) == 0) return true;
  if (!m_enabled) return false;
  for (const D3DXPLANE& plane : frustum->planes) {
    // With unit plane normals this is a distance: at radius 2 a centre 3 outside is culled, one 1
    // outside still reaches in.
    if (D3DXPlaneDotCoord(&plane, &m_centre) < -m_radius) return false;
  }
  return true;
}

bool C3DBoundingSphere::Intersects(C3DBounding* other) {
  if (!m_enabled || other == nullptr) return false;
  switch (other->GetKind()) {
    case kBox: return IntersectsBox(*static_cast<C3DBoundingBox*>(other));
    case kSphere: return IntersectsSphere(*static_cast<C3DBoundingSphere*>(other));
    default: return true;
  }
}

bool C3DBoundingSphere::IntersectsBox(const C3DBoundingBox& box) const {
  if (!m_enabled) return false;
  for (const D3DXPLANE& plane : box.GetWorld().planes) {
    if (D3DXPlaneDotCoord(&plane, &m_centre) < -m_radius) return false;
  }
  return true;
}

bool C3DBoundingSphere::IntersectsSphere(const C3DBoundingSphere& other) const {
  if (!m_enabled) return false;
  // Strict: radii 1 and 2 with centres 3 apart only touch and do not meet.
  return GetDistance(FromD3DX(m_centre), FromD3DX(other.m_centre)) < m_radius + other.m_radius;
}

// ---- outline ----

HRESULT C3DBoundingRenderObject::FrameMove(IDirect3DDevice8*, float) {
  C3DLineManager* lines = GetBoundingLineManager();
  if (m_volume == nullptr || (m_flags & kEnabled) == 0 || lines == nullptr) return S_OK;
  const bool valid = (m_volume->GetFlags() & C3DBounding::kFacesValid) != 0;
  if (m_volume->GetKind() == C3DBounding::kBox) {
    const C3DFrustum& world = static_cast<C3DBoundingBox*>(m_volume)->GetWorld();
    const std::uint32_t colour = valid ? 0xFFFF00u : 0x00FF00u;
    for (const auto& face : world.faces) {
      for (int k = 0; k < 4; ++k) {
        const D3DXVECTOR3& a = face[k];
        // The modulo joins the last corner to the first, closing the face's outline.
        const D3DXVECTOR3& b = face[(k + 1) % 4];
        (void)lines->AddLine(a.x, a.y, a.z, b.x, b.y, b.z, colour, 0, true, 0);
      }
    }
  } else if (m_volume->GetKind() == C3DBounding::kSphere) {
    const auto* sphere = static_cast<C3DBoundingSphere*>(m_volume);
    (void)lines->AddSphere(sphere->GetCentre(), sphere->GetRadius(), valid ? 0x4BFFFF00u : 0x4B00FF00u, 0, true,
                           false, false);
  }
  return S_OK;
}
