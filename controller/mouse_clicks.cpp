// A click in the 3D view goes to the movement buttons, then to the quad under the cursor (its
// links, its page, or carrying the user to it), then to the ground (walking there).
#include <array>
#include <memory>

#include "city/city.h"
#include "city/quad_area_db.h"
#include "city/skin_table.h"
#include "controller/main_controller.h"
#include "controller/picking.h"
#include "controller/quad_movement.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"

namespace {

// Clicking and hovering both search with this factor, so the pointer feedback and the click reach
// equally far. It multiplies an unnormalised direction: a ray from ComputePickRay has depth 1
// along the camera's axis, so the segment ends at depth 1000 and not at distance 1000.
constexpr float kPickLength = 1000.0f;
constexpr int kShiftSlot = 23;
// Unlike the kinds in IsVideoLink, this kind plays only on a click at the quad the user already
// stands at; from elsewhere the click carries the user there first.
constexpr int kMediaLink = 1;

bool IsVideoLink(int kind) { return kind >= 3 && kind <= 6; }

// The corners in the order the picking helpers take them.
std::array<CVector3, 4> PickCorners(const CCityQuad& quad) {
  return {quad.topLeft, quad.topRight, quad.bottomLeft, quad.bottomRight};
}

// A null link sends the event without link data, for the quad's page itself; otherwise href and
// alt travel with it. The events manager takes ownership of the event.
void DispatchGoToFocusQuad(const CQuadLinkHit* link) {
  auto go = std::make_unique<Vekra::CHLGotoFocusQuad>();
  if (link != nullptr) {
    go->SetUseQA(true);
    go->SetQAHref(link->href.GetString());
    go->SetQAAlt(link->alt.GetString());
  }
  Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::move(go), L"CMainController::DoActOnMouseClick",
                                                         __LINE__);
}

}  // namespace

// Copies the current state to m_keyWasDown before zeroing it, so that a held key appears as just
// released. The click handler calls this after sending the user to a page or the map, where a key
// still marked as down would otherwise go on counting as pressed.
void CMainController::ClearKeyStates() {
  controller::TheQuadMoveHost().ClearRawKeys();
  for (std::size_t i = 0; i < m_keyDown.size(); ++i) {
    m_keyWasDown[i] = m_keyDown[i];
    m_keyDown[i] = 0;
    m_keyHeld[i] = 0.0f;
  }
}

// Works as a chain of early returns in which the first taker ends the click. Without a ready
// scene, a cursor point or a pick ray nothing happens at all.
void CMainController::DoActOnMouseClick(bool right) {
  if (!controller::TheQuadMoveHost().SceneReadyForInput()) return;
  controller::TheQuadMoveHost().CancelTooltip();
  ClickStats.lastSelectionInput = 2;
  int x = 0;
  int y = 0;
  if (!controller::TheQuadMoveHost().CursorPoint(&x, &y)) return;
  m_quadMove.lastClickX = x;
  m_quadMove.lastClickY = y;
  CVector3 origin;
  CVector3 direction;
  if (!controller::TheQuadMoveHost().PickRay(x, y, &origin, &direction)) return;
  // DoClickOnGround has no ray parameter and rebuilds its segment from m_pickRay, so both entries
  // must be set before it is called.
  m_pickRay[0] = origin;
  m_pickRay[1] = direction;
  const CPickResult pick =
      controller::TheQuadMoveHost().PickSegment(origin, origin + direction * kPickLength);
  if (!pick.itemHit) {
    DoClickOnGround(right);
    return;
  }
  if (DoActOnUserInterface(0.0f, true, right, false)) return;
  // A hit on an item that is no clickable quad ends here; the click does not fall through to the
  // ground behind it.
  CMoveQuadInfo info;
  if (pick.quad == nullptr || !controller::TheQuadMoveHost().QuadInfo(pick.quad, info) || !info.clickable)
    return;
  // A running or paused ride is stopped before the link is looked up, so even a click that only
  // plays a video ends the ride. Setting moved keeps the test further down true even if the stop
  // calls clear userRide, and the click then carries the user to the quad instead of opening its
  // page.
  if (TaxiRideActive || TaxiRidePaused) {
    ClickStats.rideStopReason = 2;
    if (RideFlags.userRide) m_viewpoint.moved = true;
    DoStopUserMovement();
    DoHLSignalStopTaxi(false, true);
    ClearStopFlag();
    TaxiRidePaused = false;
  }
  // The return value can be ignored because link.hit stays false when no link is found. The true
  // argument makes this lookup count in the click statistics.
  CQuadLinkHit link;
  (void)controller::TheQuadMoveHost().QuadHitInfo(pick.quad, true, x, y, &link);
  if (link.hit && IsVideoLink(link.kind)) {
    PostPlayQAVideo(info.id, link.pixelX, link.pixelY, true, false);
    return;
  }
  // The page or a link opens only when the user is at rest at this very quad. A ride under way, a
  // moved viewpoint or another quad turns the click into a ride to it.
  if (RideFlags.userRide || m_viewpoint.moved || pick.quad != FocusQuad) {
    FocusQuad = pick.quad;
    SetPendingTargetQuad(info.id);
    RideFlags.rideRequested = true;
    RideFlags.rideStats = true;
    DoMoveUserToFocusWindowCheckAll();
    m_viewpoint.cameraFollowPending = false;
    m_quadMove.approachTimer = 0.5f;
    PreviousFocusQuad = FocusQuad;
    if (TaxiRideActive) RideFlags.clickedRide = true;
    return;
  }
  // A second click on the quad the user stands at.
  if (!link.hit) {
    // Quads of kind 1 open no page: they open the city map if actionByte is set, and otherwise the
    // click only clears the keys.
    if (info.kind != 1) {
      StatsActionKind = 4;
      DispatchGoToFocusQuad(nullptr);
    } else if (info.actionByte) {
      controller::TheQuadMoveHost().OpenCityMap();
    }
    ClearKeyStates();
    return;
  }
  if (link.kind == kMediaLink) {
    PostPlayQAVideo(info.id, link.pixelX, link.pixelY, true, false);
    return;
  }
  StatsActionKind = 4;
  DispatchGoToFocusQuad(&link);
  ClearKeyStates();
}

int CMainController::GetMovementCursor() const {
  return GetMoveCursor(m_userInterface.GetArea(), m_userInterface.forwardFactor, m_userInterface.leftAmount,
                       m_userInterface.rightAmount);
}

// Reports what a click at the cursor would meet, without starting a move or a page. It does
// overwrite lastClickX and lastClickY, so these also follow the hovering pointer. Each failed step
// returns what was gathered so far.
CPointerPick CMainController::PickUnderPointer() {
  CPointerPick result;
  int x = 0;
  int y = 0;
  if (!controller::TheQuadMoveHost().CursorPoint(&x, &y)) return result;
  m_quadMove.lastClickX = x;
  m_quadMove.lastClickY = y;
  // Tested before the scene check, so panels are still recognised while the scene is not ready for
  // input.
  result.overPanel = m_userInterface.HitsPanel(static_cast<float>(x), static_cast<float>(y));
  if (!controller::TheQuadMoveHost().SceneReadyForInput()) return result;
  CVector3 origin;
  CVector3 direction;
  if (!controller::TheQuadMoveHost().PickRay(x, y, &origin, &direction)) return result;
  const CVector3 end = origin + direction * kPickLength;
  const CPickResult pick = controller::TheQuadMoveHost().PickSegment(origin, end);
  if (!pick.itemHit) {
    CVector3 point;
    result.walkableFloor = controller::TheQuadMoveHost().GroundHit(origin, end, &point) > 0;
    return result;
  }
  if (pick.quad == nullptr) return result;
  result.focusQuad = pick.quad == FocusQuad;
  CQuadLinkHit link;
  // No statistics: hovering is not a selection.
  if (controller::TheQuadMoveHost().QuadHitInfo(pick.quad, false, x, y, &link))
    result.mediaLink = link.hit && (link.kind == kMediaLink || IsVideoLink(link.kind));
  return result;
}

// GroundHit has three outcomes here: a negative result drops the click, zero passes it to the
// interface with a false last argument, and a positive one passes true or, with the slot
// kShiftSlot down, moves the user to the point.
void CMainController::DoClickOnGround(bool right) {
  CVector3 point;
  const int hit = controller::TheQuadMoveHost().GroundHit(m_pickRay[0], m_pickRay[0] + m_pickRay[1] * kPickLength, &point);
  if (hit < 0) return;
  if (hit > 0 && m_keyDown[kShiftSlot]) {
    // Only x and z come from the hit; y is the camera height setting. With a height of 1.5, a hit
    // at (10, 0, 5) gives the target (10, 1.5, 5).
    const CVector3 target(point.x, CVekSettings::GetInstance()->GetValue(VS_CameraHeight), point.z);
    // The look-at point lies one unit past the target on the line from the present eye, so the
    // user arrives facing the way of travel. A zero vector has no direction to normalise, hence
    // the check.
    CVector3 direction = target - m_viewpoint.GetEye();
    if (!direction.IsZero()) Normalize(direction);
    SetPendingTargetPosition(target, target + direction);
    (void)DoContinuePendingMove(0);
    (void)DoActOnUserInterface(0.0f, true, right, false);
    return;
  }
  (void)DoActOnUserInterface(0.0f, true, right, hit > 0);
}

// Goes from the hit point to u and v, then to a page pixel, then to the link area there. False
// means no link, yet pixelX and pixelY may already be filled; hit, kind, href and alt are written
// only on success, so callers pass a fresh info.
bool CMainController::GetQuadHitInfo(CCityQuad* record, const CVector3& hit, CQuadLinkHit* info, bool recordStats) {
  if (record == nullptr || info == nullptr) return false;
  const CCityQuad& quad = *record;
  float u = 0.0f;
  float v = 0.0f;
  QuadHitUV(PickCorners(quad).data(), hit, &u, &v);
  const bool stats = recordStats && !StatsSessionPrivate();
  // Recorded before the lookups that can fail, so a click beside the links still leaves its
  // position, with linkId 0.
  if (stats) {
    ClickStats.clickU = u;
    ClickStats.clickV = v;
    ClickStats.linkId = 0;
  }
  CQuadAreaMgr* areas = nullptr;
  if (quad.quadAreaId <= 0 ||
      !CQuadAreaMgrDB::GetInstance()->GetManagers().Get(static_cast<unsigned>(quad.quadAreaId), areas) ||
      areas == nullptr)
    return false;
  // Hovering over a page without areas stops here and saves the skin lookup. A click goes on, so
  // that its pixel position is still filled in.
  if (!recordStats && areas->GetAreas().GetCount() == 0) return false;
  CSkinInfo* item = nullptr;
  if (!FindLoadedCityItem(quad.skinId, item) || item == nullptr) return false;
  // The laid-out page size, else the size the page is rendered at.
  const int width = item->contentWidth != 0 ? item->contentWidth : static_cast<int>(item->width);
  const int height = item->contentHeight != 0 ? item->contentHeight : static_cast<int>(item->height);
  if (width == 0 || height == 0) return false;
  // On a 1000 by 800 page, u = 0.25 and v = 0.75 give pixel (250, 200), since v grows upward and
  // rows count downward.
  QuadHitPixel(u, v, width, height, &info->pixelX, &info->pixelY);
  boost::shared_ptr<CQuadArea> link;
  // Negative pixels must be refused before the casts, which would turn -1 into 4294967295.
  if (info->pixelX < 0 || info->pixelY < 0 ||
      !areas->FindAreaAt(static_cast<std::uint32_t>(info->pixelX), static_cast<std::uint32_t>(info->pixelY), link) ||
      !link)
    return false;
  if (stats) ClickStats.linkId = static_cast<std::int32_t>(link->GetId());
  info->hit = true;
  info->kind = link->GetActionKind();
  info->href = link->GetFirstText();
  info->alt = link->GetSecondText();
  return true;
}

// Meets the ray with the quad's unbounded plane and does not test the edges, so the caller must
// already know that the point lies on this quad.
bool QuadHitInfoAtPoint(CCityQuad* quad, bool recordStats, int x, int y, CQuadLinkHit* info) {
  if (quad == nullptr) return false;
  CVector3 origin;
  CVector3 direction;
  if (!controller::TheQuadMoveHost().PickRay(x, y, &origin, &direction)) return false;
  CVector3 hit;
  if (!RayQuadPlaneHit(PickCorners(*quad).data(), origin, direction, &hit)) return false;
  return CMainController::GetInstance()->GetQuadHitInfo(quad, hit, info, recordStats);
}
