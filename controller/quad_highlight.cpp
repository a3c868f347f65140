/*
 * Keeps a light frame around the quad under the mouse and finds the quad that a screen point or
 * ray hits. DoHighlightQuad signals changes, decides whether a frame is due and builds its strip
 * for the current eye; the installed host draws it. For picking, QuadUnderPoint turns a client
 * point into a ray and QuadUnderRay asks the world's octree for the item it meets.
 */
#include "controller/quad_highlight.h"

#include "city/city.h"
#include "city/quad_view.h"
#include "city/world.h"
#include "controller/controller_state.h"
#include "controller/focus_detection.h"
#include "controller/main_controller.h"
#include "engine/camera.h"
#include "engine/octree.h"
#include "groups/groups.h"

namespace {
constexpr float kPickLength = 1000.0f;
constexpr float kPickDistanceLimit = 999999.0f;
}  // namespace

CHighlightQuadFacts HighlightFactsOf(const CCityQuad& quad) {
  CHighlightQuadFacts facts;
  facts.id = quad.quadId;
  facts.kind = quad.kind;
  facts.corners[0] = quad.topLeft;
  facts.corners[1] = quad.topRight;
  facts.corners[2] = quad.bottomLeft;
  facts.corners[3] = quad.bottomRight;
  facts.facing = quad.normal;
  return facts;
}

CQuadHighlight::CQuadHighlight() { Reset(false); }

// State 2 equals neither resting nor moving, so the next DoHighlightQuad call with either of them
// signals. m_hasFrame is kept unless the frame is removed, because the frame object then still
// exists.
void CQuadHighlight::Reset(bool removeFromScene) {
  m_quad = nullptr;
  m_state = 2;
  if (removeFromScene && m_hasFrame) {
    controller::TheQuadHighlightHost().RemoveFrame();
    m_hasFrame = false;
  }
  m_hoverX = 0;
  m_hoverY = 0;
  m_hoverFlagA = true;
  m_hoverFlagB = true;
}

void CQuadHighlight::HideFrame() {
  if (m_hasFrame) controller::TheQuadHighlightHost().HideFrame();
}

void CQuadHighlight::DoHighlightQuad(CCityQuad* quad, int state) {
  const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  // Returning here leaves the frame, quad and state as they were.
  if (groups->IsFollowerMode() || groups->IsCatchupMode() || !InCity) return;
  const bool known = quad != nullptr;
  const CHighlightQuadFacts facts = known ? HighlightFactsOf(*quad) : CHighlightQuadFacts{};
  // Must come before m_state and m_quad are overwritten, as it compares the new values with the
  // old. No quad is signalled as id 0.
  if (quad != m_quad || state != m_state) DoHLSignalHighlightOnQuad(known ? facts.id : 0, state);
  m_state = state;

  // The focus quad gets no frame while the user rests, but it does while moving.
  if (known && !(state == 1 && quad == FocusQuad) && facts.kind != 2) {
    const CVector3 eye = controller::TheQuadHighlightHost().Eye();
    // The strip depends on the eye, so the same quad is rebuilt only when the eye has moved enough
    // from where it was built.
    if (quad == m_quad && !HighlightNeedsRebuild(m_builtAt, eye)) return;
    if (facts.kind == 3) {
      HideFrame();
      // The quad is remembered although its frame is hidden, so repeated calls with the same state
      // do not signal again.
      m_quad = quad;
      return;
    }
    m_strip = BuildHighlightFrame(facts.corners, facts.facing, eye);
    m_builtAt = eye;
    controller::TheQuadHighlightHost().ShowFrame(m_strip);
    m_hasFrame = true;
    m_quad = quad;
    return;
  }
  HideFrame();
  m_quad = nullptr;
}

bool CQuadHighlight::IsCursorOverFocusQuad(int x, int y) {
  CCityQuad* quad = controller::TheQuadHighlightHost().QuadUnderPoint(x & 0xFFFF, y & 0xFFFF);
  return quad != nullptr && quad == FocusQuad;
}

// The hit flag and the result differ on purpose: an item that belongs to no quad sets the flag and
// still returns null. The segment ends at 1000 times the direction, which is 1000 units for a unit
// vector.
CCityQuad* CMainController::QuadUnderRay(const CVector3& origin, const CVector3& direction, bool* hit) {
  if (hit) *hit = false;
  if (!C3DWorld::HasInstance()) return nullptr;
  const CVector3 end = origin + direction * kPickLength;
  C3DObject* object = nullptr;
  D3DXVECTOR3 point;
  float distance = kPickDistanceLimit;
  C3DWorld::GetInstance()->GetOctree().QuerySegment(&object, D3DXVECTOR3(origin.x, origin.y, origin.z),
                                                    D3DXVECTOR3(end.x, end.y, end.z), &point, &distance);
  if (object == nullptr) return nullptr;
  if (hit) *hit = true;
  return FocusLinks.quadOfObject ? FocusLinks.quadOfObject(object) : nullptr;
}

CCityQuad* CMainController::QuadUnderPoint(int x, int y, bool* hit) {
  if (hit) *hit = false;
  if (!C3DWorld::HasInstance()) return nullptr;
  C3DWorld* world = C3DWorld::GetInstance();
  IDirect3DDevice8* device = world->GetDevice();
  D3DVIEWPORT8 viewport;
  if (device == nullptr || FAILED(device->GetViewport(&viewport))) return nullptr;
  CVector3 direction, origin;
  const C3DCamera& camera = world->GetCamera();
  // The point is scaled by the device's current viewport, and only the low 16 bits of each
  // coordinate are used.
  if (!ComputePickRay(x & 0xFFFF, y & 0xFFFF, static_cast<int>(viewport.Width), static_cast<int>(viewport.Height),
                      camera.m_projection, camera.m_view, &direction, &origin))
    return nullptr;
  return QuadUnderRay(origin, direction, hit);
}
