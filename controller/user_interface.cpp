// The movement buttons: the hit tests, the walk that follows the mouse, the viewing state and the
// camera moves the buttons start.
#include "controller/user_interface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <boost/make_shared.hpp>

#include "app/view_input.h"
#include "avatars/avatar.h"
#include "avatars/interface_manager_avatars.h"
#include "city/world.h"
#include "groups/group_member.h"
#include "if3d/group_player.h"
#include "groups/groups.h"
#include "if3d/group_chat.h"
#include "if3d/interface_manager.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "core/settings.h"
#include "engine/camera.h"
#include "engine/d3d_app.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "engine/render_queue.h"
#include "engine/panel.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"


namespace {

constexpr float kStepBackHalfWidth = 32.0f;
constexpr float kStepBackHeight = 30.0f;
constexpr float kBackwardBand = 50.0f;
// Factor for each pixel into the backward band: the full 50 pixels come to 50 * -0.016 = -0.8.
constexpr float kBackwardRate = -0.016f;
constexpr float kForwardShare = 0.6f;
constexpr float kDeadZoneLeft = 40.0f;
constexpr float kDeadZoneRight = 80.0f;
constexpr float kTiny = 0.00001f;
constexpr float kButtonTurnRate = 0.8f;  // look-at travel per second
constexpr float kStepBackSeconds = 0.4f;
constexpr float kStepBackDistance = 0.2f;
constexpr std::int32_t kTooltipTypeButtons = 16;
constexpr float kHalfPi = 1.5707963f;

CVector3 CameraTarget(const C3DCamera& camera) {
  return CVector3(camera.m_target.x, camera.m_target.y, camera.m_target.z);
}
CVector3 CameraDirection(const C3DCamera& camera) {
  return CVector3(camera.m_direction.x, camera.m_direction.y, camera.m_direction.z);
}

// Where the button glides leave the frame-rate governor and the flags.
void AfterButtonMove(CUserViewpoint& viewpoint) {
  ControllerShared.returnedFromWebView = false;
  CFrameRate::GetInstance()->WakeUp();
  // UpdateViewingState reads this flag: once it is set, the viewing state ends and a pending walk
  // counts as begun.
  viewpoint.moved = true;
  viewpoint.cameraFollowPending = true;
}

}  // namespace

CUserInterface::CUserInterface() {
  for (int i = 0; i < kRowCount; ++i) m_rows[static_cast<std::size_t>(i)].textureId = 32 + i;
  Reset();
}

bool CUserInterface::Foreground() const { return controller::TheUserInterfaceHost().Foreground(); }

bool CUserInterface::ButtonsOn() const {
  return CVekSettings::GetInstance()->GetValue(VS_Show3DMovementButtons) == 1.0f;
}

namespace {

// Whether the render list still holds this panel under the id and layer it was given.
bool PanelInRenderList(CRenderQueue& queue, const boost::shared_ptr<C3DInterfacePanel>& panel) {
  C3DVisibleEntity* item = nullptr;
  // The pointer is compared as well, so a different item filed under the same id and key does not
  // pass for this panel.
  return queue.GetItem(panel->GetQueueId(), panel->GetQueueKey(), &item) && item == panel.get();
}

void SetButtonLayersVisible(bool visible) { controller::TheUserInterfaceHost().LayersVisible(visible); }

}  // namespace

void controller::UserInterfaceOwn::LayersVisible(bool visible) {
  if (!C3DWorld::HasInstance()) return;
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  (void)queue.SetLayerVisible(UserInterfaceLayers::kFirst, visible);
  (void)queue.SetLayerVisible(UserInterfaceLayers::kSecond, visible);
}

std::int64_t controller::UserInterfaceOwn::ClockMs() {
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

namespace {

// The pointer is dropped last, because the id and key that find the list entry are read from the
// panel. The entry is removed just when it is this very panel, and without a world that step is
// skipped.
void ReleasePanel(boost::shared_ptr<C3DInterfacePanel>& panel) {
  if (!panel) return;
  (void)panel->Delete(nullptr);
  if (C3DWorld::HasInstance()) {
    CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
    if (PanelInRenderList(queue, panel)) (void)queue.RemoveItem(panel->GetQueueId(), panel->GetQueueKey());
  }
  panel.reset();
}

}  // namespace

void CUserInterface::CreatePanels(IDirect3DDevice8* device, float backBufferWidth, float backBufferHeight) {
  if (backBufferWidth == 0.0f || backBufferHeight == 0.0f) {
    width = backBufferWidth;
    height = backBufferHeight;
    return;
  }
  C3DWorld& world = *C3DWorld::GetInstance();
  CRenderQueue& queue = world.GetRenderQueue();
  C3DMaterialManager* materials = world.GetMaterialManagers().GetManager(0);
  std::array<C3DMaterial*, kRowCount> textures{};
  // A row without a texture keeps size 0, so PlaceRows leaves it unplaced and the building loop
  // passes over it.
  std::array<float, kRowCount> widths{}, heights{};
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    C3DMaterial* texture = nullptr;
    if (materials == nullptr || !materials->Get(static_cast<std::uint32_t>(m_rows[i].textureId), &texture) ||
        texture == nullptr)
      continue;
    textures[i] = texture;
    widths[i] = static_cast<float>(texture->GetImageInfo().Width);
    heights[i] = static_cast<float>(texture->GetImageInfo().Height);
  }
  PlaceRows(backBufferWidth, backBufferHeight, widths, heights);
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    Row& row = m_rows[i];
    if (!row.placed) continue;
    // Releasing a panel the list has lost empties the pointer, which makes the next lines build
    // and add a new one.
    if (row.panel && !PanelInRenderList(queue, row.panel)) ReleasePanel(row.panel);
    // A panel still in the list keeps its place there; only a new one is added.
    const bool added = !row.panel;
    if (added) row.panel = boost::make_shared<C3DInterfacePanel>(false);
    row.panel->SetMaterial(textures[i]);
    (void)row.panel->CreateQuad(device, row.w, row.h);
    (void)row.panel->SetSize(row.w, row.h);
    (void)row.panel->SetCentre(row.x + row.w / 2, row.y + row.h / 2);
    row.panel->SetDefaultRenderFlags();
    row.panel->m_shown = true;  // the default flags show it
    if (added) (void)queue.AddItem(row.panel, i < 4 ? UserInterfaceLayers::kFirst : UserInterfaceLayers::kSecond);
  }
  for (std::size_t i : {std::size_t{4}, std::size_t{5}})
    if (m_rows[i].panel) m_rows[i].panel->SetShown(false);
  SetViewingState(0);
}

void CUserInterface::Reset() {
  for (Row& row : m_rows) {
    ReleasePanel(row.panel);
    row.placed = false;
    row.x = row.y = row.w = row.h = 0.0f;
  }
  width = height = 0.0f;
  forwardFactor = leftAmount = rightAmount = 0.0f;
  // Written directly, so no slide or fade starts for panels that were just released.
  m_requestedState = m_previousState = 0;
  walkPending = false;
  m_area = kAreaNone;
}

// With an 800 x 600 buffer and 64 x 32 textures, row 4 gets x = 400 - 64 = 336 and row 5 gets x =
// 400, both at y = 568, so the lower turn buttons meet at the middle. The stored positions serve
// both the panels and the hit tests.
void CUserInterface::PlaceRows(float w, float h, const std::array<float, kRowCount>& textureWidths,
                               const std::array<float, kRowCount>& textureHeights) {
  width = w;
  height = h;
  if (w == 0.0f || h == 0.0f) return;
  for (int i = 0; i < kRowCount; ++i) {
    Row& row = m_rows[static_cast<std::size_t>(i)];
    row.w = textureWidths[static_cast<std::size_t>(i)];
    row.h = textureHeights[static_cast<std::size_t>(i)];
    row.placed = row.w > 0.0f && row.h > 0.0f;
    switch (i) {
      case 0: row.x = -1.0f, row.y = h / 2 - row.h / 2; break;
      case 1: row.x = w - row.w, row.y = h / 2 - row.h / 2; break;
      case 2: row.x = w / 2 - row.w / 2, row.y = -1.0f; break;
      case 3: row.x = w / 2 - row.w / 2, row.y = h - row.h; break;
      case 4: row.x = w / 2 - row.w, row.y = h - row.h; break;
      default: row.x = w / 2, row.y = h - row.h; break;
    }
  }
  SetViewingState(0);
}

bool CUserInterface::HitPanelRow(int index, float x, float y) const {
  // The test uses the stored rectangle, edges included, and does not ask whether the panel is
  // shown. DoActOnMouseClick therefore tries rows 4 and 5 in the viewing state alone.
  if (!ButtonsOn() || index < 0 || index >= kRowCount) return false;
  const Row& row = m_rows[static_cast<std::size_t>(index)];
  if (!row.placed) return false;
  const float cx = row.x + row.w / 2;
  const float cy = row.y + row.h / 2;
  return cx - row.w / 2 <= x && x <= cx + row.w / 2 && cy - row.h / 2 <= y && y <= cy + row.h / 2;
}

bool CUserInterface::HitStepBack(float x, float y) const {
  if (!ButtonsOn() || y > height) return false;
  const float dx = (x - width / 2) / kStepBackHalfWidth;
  const float dy = (height - y) / kStepBackHeight;
  return dx * dx + dy * dy <= 1.0f;
}

bool CUserInterface::HitsPanel(float x, float y) const {
  for (int i = 0; i < kRowCount; ++i)
    if (HitPanelRow(i, x, y)) return true;
  return false;
}

// Decides which button a press means and stores it as the area;
// CMainController::DoActOnUserInterface then starts the movement. False means there is nothing to
// start: a right click, a miss, a press during a user's taxi ride, or the press that ends a walk.
bool CUserInterface::DoActOnMouseClick(float x, float y, bool right, bool forceWalk) {
  if (right) return false;
  const auto now = [] { return controller::TheUserInterfaceHost().ClockMs(); };
  int area = kAreaNone;
  const bool viewing = m_previousState == 1;
  if (viewing) {
    if (TaxiRideActive && !TaxiRidePaused && RideFlags.userRide) return false;
    auto cancel = std::make_unique<Vekra::CHLCancelTooltipEvent>();
    cancel->SetTooltipType(kTooltipTypeButtons);
    (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::move(cancel), 0);
    // The step-back ellipse goes first because it can overlap the lower turn buttons. At 800 x 600
    // with 64-pixel textures, row 4 covers x 320 to 384 here and the ellipse reaches from 368 to
    // 432.
    if (HitStepBack(x, y))
      area = kAreaStepBack;
    else if (HitPanelRow(4, x, y) || HitPanelRow(0, x, y))
      area = kAreaTurnLeft;
    else if (HitPanelRow(5, x, y) || HitPanelRow(1, x, y))
      area = kAreaTurnRight;
    else if (HitPanelRow(2, x, y) || forceWalk)
      area = kAreaWalk;
    else
      return false;
  } else {
    lastClickX = x;
    lastClickY = y;
    // A walk lasts until the next left press, wherever that lands, and that press does nothing
    // else.
    if (m_area == kAreaWalk) {
      ClearArea();
      return false;
    }
    if (HitStepBack(x, y))
      area = kAreaStepBack;
    else if (HitPanelRow(0, x, y))
      area = kAreaTurnLeft;
    else if (HitPanelRow(1, x, y))
      area = kAreaTurnRight;
    else if (HitPanelRow(2, x, y) || forceWalk)
      area = kAreaWalk;
    else
      return false;
    if (area == kAreaWalk && controller::TheUserInterfaceHost().ClickToStopHintPending())
      Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::ShowClickToStopToolTip, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
  }
  // Must come before the area is stored: a change of state clears m_area, and the press would be
  // lost.
  SetViewingState(0);
  m_area = area;
  if (area == kAreaWalk) {
    walkPressTime = now();
    // The camera has not moved yet, so the next UpdateViewingState would go back to the viewing
    // state and clear the walk area. The pending flag holds that off until the viewpoint reports a
    // move.
    if (viewing) walkPending = true;
  }
  return true;
}

void CUserInterface::UpdateWalkFactors(float x, float y) {
  if (!Foreground()) {
    ClearArea();
    return;
  }
  if (y >= height || y <= 0.0f || x >= width || x <= 0.0f) {
    // Leaving through the top ends the walk. Past the other edges the area stays, so the walk
    // pauses and goes on when the mouse returns.
    if (x > 0.0f && x < width && y <= 0.0f) m_area = kAreaNone;  // left through the top edge
    forwardFactor = leftAmount = rightAmount = 0.0f;
    return;
  }
  if (m_area != kAreaWalk) return;
  // At height 600, m = 360 - 50 = 310. Down to y = 360 the factor is 1, y = 400 gives 1 - 90 / 310
  // = about 0.71, and y = 575 lies in the backward band and gives 25 * -0.016 = -0.4. The test for
  // a tiny m prevents a division by zero.
  const float m = kForwardShare * height - kBackwardBand;
  if (y > height - kBackwardBand)
    forwardFactor = (y - (height - kBackwardBand)) * kBackwardRate;
  else if (y <= kForwardShare * height || std::fabs(m) < kTiny)
    forwardFactor = 1.0f;
  else
    forwardFactor = 1.0f - (y - m) / m;
  leftAmount = rightAmount = 0.0f;
  // At width 800, l = 360 and r = 480, and between them the walk goes straight. x = 180 gives left
  // 1 - 180 / 360 = 0.5, and x = 660 gives right 180 / 360 = 0.5. Both sides divide by l, so at
  // this width the right amount stays below 0.89 while the left one nears 1.
  const float l = width / 2 - kDeadZoneLeft;
  const float r = width / 2 + kDeadZoneRight;
  if (x < l)
    leftAmount = std::fabs(l) < kTiny ? 1.0f : 1.0f - x / l;
  else if (x > r)
    rightAmount = std::fabs(l) < kTiny ? 0.0f : (x - r) / l;
}

void CUserInterface::ShowRows(bool show) {
  for (Row& row : m_rows)
    if (row.panel) row.panel->SetShown(show);
}

void ApplyViewingFade(bool viewing) {
  constexpr float kFadeSeconds = 0.5f;
  const Vekra::CGroups* groups = Vekra::CGroups::HasInstance() ? Vekra::CGroups::GetInstance() : nullptr;
  const bool inGroup = groups != nullptr && groups->IsInGroup();
  // Entering without a group changes nothing. Leaving goes on without one, so a chat made
  // transparent earlier turns opaque again even if the group has ended meanwhile.
  if (viewing && !inGroup) return;
  if (inGroup && C3DInterfaceManager::HasInstance()) {
    CTMap<CGroupPlayer>& players = C3DInterfaceManager::GetInstance()->GetPlayers();
    boost::shared_ptr<CGroupPlayer> player;
    for (bool more = players.GetFirstShared(player); more; more = players.GetNextShared(player)) {
      if (!player || !player->avatar || static_cast<std::int32_t>(player->userId) == groups->GetUserId()) continue;
      if (viewing) {
        (void)player->avatar->DoFadeOut(kFadeSeconds, true);
        continue;
      }
      // Fading back in must not show an avatar the distance fade keeps out.
      const Vekra::CGroupMember* member = groups->FindMember(static_cast<std::int32_t>(player->userId));
      if (member == nullptr || member->m_fadedIn) (void)player->avatar->DoFadeIn(kFadeSeconds);
    }
  }
  if (CGroupChat::HasInstance()) {
    if (viewing) CGroupChat::GetInstance()->DoMakeTransparent();
    else CGroupChat::GetInstance()->DoMakeOpaque();
  }
}

void CUserInterface::FinishPanelAnimations() {
  for (Row& row : m_rows)
    if (row.panel) row.panel->FinishAnimations();
}

// In the background or with the buttons off, the request is dropped entirely. A repeated state
// ends at the early return, which keeps the 16-pixel shift from adding up. A real change clears
// the area, so a caller that wants one must set it afterwards.
void CUserInterface::SetViewingState(int state) {
  if (!Foreground() || !ButtonsOn()) return;
  m_requestedState = state;
  if (state == m_previousState) return;
  m_area = kAreaNone;
  FinishPanelAnimations();
  Row& left = m_rows[4];
  Row& rightRow = m_rows[5];
  const float shift = state == 1 ? kSlidePixels : -kSlidePixels;
  // The row moves at once and the panel glides after it, so hits count at the final place from the
  // start. With row 4 at 336, state 1 takes it to 320 and state 0 back to 336.
  left.x -= shift;
  rightRow.x += shift;
  for (Row* row : {&left, &rightRow}) {
    if (!row->panel) continue;
    if (state == 1) row->panel->SetShown(true);
    row->panel->StartMove(kSlideSeconds, row->x + row->w / 2, row->y + row->h / 2, state != 1);
  }
  controller::TheUserInterfaceHost().ViewingFade(state == 1);
  m_previousState = state;
  CFrameRate::GetInstance()->WakeUp();
  ControllerShared.pendingFullRateTime = kSlideSeconds + kSlideExtraFullRate;
}

// Derives the state from the viewpoint on each DoFrameMove: standing still outside a ride leads to
// 1, while a move, a user's ride or a paused ride leads to 0.
void CUserInterface::UpdateViewingState(const CUserViewpoint& viewpoint) {
  if (!Foreground()) {
    ClearArea();
    return;
  }
  if (walkPending) {
    if (viewpoint.moved) walkPending = false;
    if (m_previousState == 1) SetViewingState(0);
    return;
  }
  if ((TaxiRideActive && RideFlags.userRide) || TaxiRidePaused || viewpoint.moved) {
    if (m_previousState == 1) SetViewingState(0);
  } else if (m_previousState != 1) {
    SetViewingState(1);
  }
}

void CUserInterface::DoFrameMove(const CUserViewpoint& viewpoint, float dt, float /*x*/, float /*y*/) {
  if (Foreground() && ButtonsOn()) {
    for (Row& row : m_rows) {
      if (!row.panel) continue;
      (void)row.panel->StepMove(dt);
      (void)row.panel->StepScaleAnimation(dt);
      (void)row.panel->StepCornerAnimation(dt);
    }
  }
  // Comes after the animation steps, so a slide started here makes its first step on the next
  // frame.
  UpdateViewingState(viewpoint);
}

void CUserInterface::HideAll() {
  ClearArea();
  ShowRows(false);
}

void CUserInterface::ShowAll() { ShowRows(ButtonsOn()); }

void CUserInterface::ClearArea() {
  m_area = kAreaNone;
  forwardFactor = leftAmount = rightAmount = 0.0f;
}

// ---- the controller's side ----

bool CMainController::DoActOnUserInterface(float dt, bool click, bool right, bool forceWalk) {
  if (click && !m_userInterface.DoActOnMouseClick(static_cast<float>(m_quadMove.lastClickX),
                                                  static_cast<float>(m_quadMove.lastClickY), right, forceWalk))
    return false;
  if (TaxiRideActive && !TaxiRidePaused && RideFlags.userRide) {
    // The ride stops first; the button's own move follows.
    const int area = m_userInterface.GetArea();
    DoHLSignalStopTaxi(true, false);
    DoStopAnyUserMovement(true);
    m_userInterface.SetArea(area);
  }
  switch (m_userInterface.GetArea()) {
    case CUserInterface::kAreaTurnLeft:
    case CUserInterface::kAreaTurnRight:
    case CUserInterface::kAreaStepBack:
      if (m_userInterface.GetArea() == CUserInterface::kAreaStepBack)
        DoStepBack(kStepBackSeconds, kStepBackDistance);
      else
        DoTurnByAngle(m_userInterface.GetArea() == CUserInterface::kAreaTurnLeft, kHalfPi);
      // A turn or step back is a single glide, so its area is cleared to keep it from starting
      // again.
      m_userInterface.ClearArea();
      break;
    case CUserInterface::kAreaWalk: {
      // Without elapsed time there is no step, but the area stays and a later frame begins the
      // walk.
      if (dt == 0.0f) break;
      const float left = m_userInterface.leftAmount;
      const float rightAmount = m_userInterface.rightAmount;
      controller::TheHost().SelectCityUpdatePeriods(std::max(std::fabs(left), std::fabs(rightAmount)) > 0.5f);
      const int direction = left > 0.0f ? 0 : rightAmount > 0.0f ? 1 : 2;
      const float amount = direction == 0 ? left : direction == 1 ? rightAmount : 0.0f;
      // With an amount of 0.5, a turn speed of 1 and a dt of 0.02, the heading changes by 0.01. A
      // negative forward factor makes the distance negative, which walks backward.
      DoWalkStep(direction, amount * m_userInterface.turnSpeed * dt,
                 dt * m_userInterface.walkSpeed * m_userInterface.forwardFactor, dt);
      break;
    }
    default: break;
  }
  return true;
}

void CMainController::DoTurnByAngle(bool left, float angle) {
  C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  const CVector3 eye(camera.m_eye.x, camera.m_eye.y, camera.m_eye.z);
  const float heading = GetHeading(eye, CameraTarget(camera)) + (left ? -angle : angle);
  CVector3 unit;
  unit.SetFromHeading(heading, 1.0f);
  // Measured from the eye: from the look-at point the turn would fall short of the angle.
  const CVector3 lookAt = eye + unit;
  // A quarter turn takes 1.5708 / 0.8 = about 1.96 seconds.
  const float duration = angle / kButtonTurnRate;
  CameraStartTurn(camera, ShortestTurnTo(camera, eye, lookAt), duration);
  // Reads the web-view flag before AfterButtonMove clears it, so the 7.5 extra seconds go to a
  // turn that is the first button move after the return.
  CFrameRate::GetInstance()->SetActiveTime(duration + (ControllerShared.returnedFromWebView ? 7.5f : 1.0f));
  AfterButtonMove(m_viewpoint);
}

void CMainController::DoStepBack(float duration, float distance) {
  C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  const CVector3 direction = CameraDirection(camera);
  const CVector3 destination = m_viewpoint.GetEye() - direction * distance;
  const CVector3 lookAt = destination + direction;
  CameraStartMoveTo(camera, ShortestTurnTo(camera, destination, lookAt), destination, duration);
  CFrameRate* rate = CFrameRate::GetInstance();
  // The active time is raised when too short but not cut down, so a longer one set earlier stays.
  if (rate->GetActiveTime() < duration) rate->SetActiveTime(duration);
  AfterButtonMove(m_viewpoint);
}

void CMainController::DoWalkStep(int direction, float turn, float distance, float dt) {
  C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  // The camera takes over the viewpoint first, because the heading and direction below are read
  // from the camera.
  m_viewpoint.ApplyToCamera(camera, false);
  PlacePreviewBeforeCamera();
  const CVector3 eye = m_viewpoint.GetEye();
  const float heading = GetHeading(eye, CameraTarget(camera));
  CVector3 destination;
  CVector3 lookAt;
  if (direction == 0 || direction == 1) {
    CVector3 unit;
    unit.SetFromHeading(direction == 1 ? heading + turn : heading - turn, 1.0f);
    destination = eye + unit * distance;
    lookAt = destination + unit;
  } else {
    const CVector3 along = CameraDirection(camera);
    destination = eye + along * distance;
    lookAt = destination + along;
  }
  // A blocked path drops the whole step, turn included, and skips AfterButtonMove. The area stays,
  // so the next frame tries again.
  if (!IsSegmentFree(eye, destination)) return;
  CameraStartMoveTo(camera, ShortestTurnTo(camera, destination, lookAt), destination, dt);
  CFrameRate* rate = CFrameRate::GetInstance();
  if (rate->GetActiveTime() < dt) rate->SetActiveTime(dt + 1.0f);
  AfterButtonMove(m_viewpoint);
}

void CMainController::RestoreFrameCapping() {
  // A demo's frames stay uncapped through its city entries and view switches.
  FrameCapEnabled = !(controller::TheHost().NoCapping()) && !FrameCapSuspended;
  FrameCap.waitStepCount = CFrameCapValues::kStepCount3D;
}

void CMainController::DoCreateUserInterfacePanels() {
  if (m_device == nullptr) return;
  IDirect3DSurface8* backBuffer = nullptr;
  D3DSURFACE_DESC desc{};
  if (FAILED(m_device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) || backBuffer == nullptr) return;
  const HRESULT read = backBuffer->GetDesc(&desc);
  // GetBackBuffer hands out a reference that must be given back whether or not GetDesc succeeded;
  // the description is a copy and outlives the surface.
  backBuffer->Release();
  if (FAILED(read)) return;
  m_userInterface.CreatePanels(m_device, static_cast<float>(desc.Width), static_cast<float>(desc.Height));
}

void CMainController::OnEnter3DView() {
  RestoreFrameCapping();
  ResetGenerationRadius();
  m_userInterface.ShowAll();
  SetButtonLayersVisible(true);
}

void CMainController::OnEnterWebView() {
  RestoreFrameCapping();
  m_keepPosition = false;
  // Ends a walk on the way into the web view; the panels themselves are not hidden here.
  m_userInterface.ClearArea();
  SetButtonLayersVisible(true);
}

void CMainController::OnEnterMapView() {
  // The reduced count stays until the 3D or web view is entered and RestoreFrameCapping sets the
  // 3D count again.
  FrameCap.waitStepCount = CFrameCapValues::kStepCountReduced;
  m_userInterface.HideAll();
  SetButtonLayersVisible(false);
}

// Refreshes the walk factors alone; DoUpdateMouse takes the step that uses them. If the mouse
// cannot be read, the last factors stay in force.
void CMainController::DoTrackMouse() {
  if (controller::TheQuadMoveHost().ViewType() == 1) return;
  int x = 0;
  int y = 0;
  if (!controller::TheUserInterfaceHost().MouseClientPoint(&x, &y)) return;
  m_userInterface.UpdateWalkFactors(static_cast<float>(x), static_cast<float>(y));
}

void CMainController::DoUpdateMouse(float dt) {
  if (controller::TheQuadMoveHost().ViewType() == 1) return;
  const int area = m_userInterface.GetArea();
  int x = 0;
  int y = 0;
  if ((area == CUserInterface::kAreaWalk || area == 3) && controller::TheUserInterfaceHost().MouseClientPoint(&x, &y)) {
    // The frame move goes first: in the background it clears the area, and the call below then
    // takes no walk step.
    m_userInterface.DoFrameMove(m_viewpoint, dt, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    (void)DoActOnUserInterface(dt, false, false, false);
    return;
  }
  // Also reached during a walk when the mouse cannot be read: the panels still animate, but no
  // step is taken.
  m_userInterface.DoFrameMove(m_viewpoint, dt, 0.0f, 0.0f);
}
