// The per-frame update, the frame cap and the render step of the main controller.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/view_input.h"
#include "city/city.h"
#include "city/media_players.h"
#include "city/world.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "core/global_locks.h"
#include "dialogs/history_manager.h"
#include "core/settings.h"
#include "engine/d3d_app.h"
#include "engine/entity_object.h"
#include "events/recorder_mode.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "if3d/interface_manager.h"
#include "platform/thread/sync.h"
#include "platform/time/time.h"
#include "net/universe.h"

namespace {

constexpr float kIdleStatsSeconds = 10.0f;
constexpr std::int32_t kSendStatsNowIfReady = 68;
// The key slots that keep the frame rate up while held: Space, the grave accent, Page Up and
// Page Down, C, R, P, F, H, M and Enter.
constexpr int kActiveKeySlots[] = {8, 17, 18, 19, 20, 24, 25, 26, 27, 28, 29};

bool FrameSessionIsPrivate() { return CVekSettings::GetInstance()->GetValue(VS_SessionPrivate) == 1.0f; }

D3DXVECTOR3 ToD3DX(const CVector3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

// Keeps the length of the vector; callers that need a unit vector pass the result through
// Normalised.
CVector3 RotateAboutY(const CVector3& v, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

CVector3 Normalised(CVector3 v) {
  Normalize(v);
  return v;
}

}  // namespace

// Timing, the frame cap and the idle wait all come before the frame section is entered, so other
// threads can hold it while this one sleeps. The update then runs with the section locked until
// the return.
HRESULT CMainController::DoFrameMove() {
  const float elapsed = GetFrameElapsed();
  // After an idle wait this starts at minus the time waited. The next elapsed time spans that
  // wait, so the sum leaves it out.
  m_unthrottledTime += elapsed;
  if (m_actionKeyCooldown > 0.0f) m_actionKeyCooldown = std::max(0.0f, m_actionKeyCooldown - elapsed);
  DoUpdateTimers(elapsed);

  float deadline = CRenderQueue::kNoEvent;
  (void)C3DWorld::GetInstance()->GetRenderQueue().NextPureEventBefore(1.0f, &deadline);
  // The 1 ms yields pace the frames like the cap does: with the cap off frames run back to back.
  const bool paced = FrameCapEnabled && !controller::TheHost().NoCapping();
  // An event of the render queue falls due within the time of one frame, so there is no idle wait.
  if (elapsed > deadline) {
    if (paced) plat::Sleep(1);
  } else {
    // The wait ends at the next event or after one second: with the event 0.25 s away and 0.05 s
    // elapsed, it lasts at most 0.2 s.
    const float maxWait = (deadline < 1.0f && deadline > elapsed) ? deadline - elapsed : 1.0f;
    if (DoThrottleIfIdle(maxWait) == 0.0f && paced) plat::Sleep(1);
  }

  CCriticalSection& frame = CGlobalLocks::GetInstance()->Section(CGlobalLocks::kFrame);
  CSingleLock lock(&frame, TRUE);
  return DoUpdateUnderLock();
}

// Returns the frame's time in seconds and applies the frame cap. The cap adjusts itself:
// m_idleSleep grows by 1 ms after each frame that is fast enough and shrinks by 1 ms after a slow
// one. At a cap of 50 the target is 20 ms, so a 15 ms frame with a sleep of 2 now sleeps 3. The
// next interval contains that sleep, which settles the length near the target.
float CMainController::GetFrameElapsed() {
  m_frameTimer.Tick();
  const LONGLONG ms = m_frameTimer.GetInterval(0);
  // An interval below the timer's resolution returns before the cap and leaves the sleep length
  // alone.
  if (ms == 0) return 0.0f;
  const float dt = static_cast<float>(ms) * 0.001f;
  const bool noCapping = controller::TheHost().NoCapping();
  if (noCapping || !FrameCapEnabled || m_loadingLock) return dt;
  // Compared in milliseconds, so a frame of exactly the cap target counts as fast.
  const double targetMs = 1000.0 / static_cast<double>(FrameCap.capFps);
  if (static_cast<double>(ms) <= targetMs) {
    m_idleSleep += 1;
    plat::Sleep(static_cast<DWORD>(m_idleSleep));
    return dt + static_cast<float>(m_idleSleep) * 0.001f;
  }
  if (m_idleSleep > 0) m_idleSleep -= 1;
  return dt;
}

// Splits time into active and idle by the same test the throttle uses, asked quietly so that the
// accounting itself does not count as activity.
void CMainController::DoAccountActiveTime(float t) {
  bool keepTooltip = true;
  if (!CanThrottle(true, &keepTooltip)) {
    m_activeSeconds += t;
    // Frames are estimated from the last measured rate: 0.02 s at 50 frames per second adds one.
    m_activeFrames += t * m_framesPerSecond;
    ControllerShared.idleStatsTime = 0.0f;
    return;
  }
  ControllerShared.idleStatsTime += t;
  // The idle time restarts at zero with any active frame, so the event is posted only after more
  // than ten seconds of unbroken idling.
  if (ControllerShared.statsSendPending && ControllerShared.idleStatsTime > kIdleStatsSeconds) {
    Vekra::CVekEventMgr::GetInstance()->PostEvent(kSendStatsNowIfReady, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
    ++ControllerShared.statsSendCount;
  }
}

void CMainController::DoApplyRequestedActiveTime() {
  if (ControllerShared.pendingFullRateTime == 0.0f) return;
  CFrameRate* rate = CFrameRate::GetInstance();
  // A request can lengthen the remaining full-rate time but not shorten it: with 2 s left, a
  // request for 1 s changes nothing. It is used up either way.
  if (rate->GetActiveTime() < ControllerShared.pendingFullRateTime)
    rate->SetActiveTime(ControllerShared.pendingFullRateTime);
  ControllerShared.pendingFullRateTime = 0.0f;
}

void CMainController::DoUpdateTimers(float elapsed) {
  // The accounting comes before the requested active time is applied. A new request therefore
  // counts from the throttle decision later in this frame, not in the accounting of the time just
  // passed.
  DoAccountActiveTime(elapsed);
  controller::TheHost().TooltipCheckHide();
  controller::TheHost().GroupPlayersTick(elapsed);
  controller::TheHost().VideoQuadsFrameMove(controller::TheHost().GraphNotifyWindow(), FocusQuad, elapsed);
  DoApplyRequestedActiveTime();
  controller::TheHost().TrackMouse(elapsed);
}

// True when nothing needs the full frame rate. Unless quiet, a captured mouse or a held key sets
// m_activitySeen, which makes DoUpdateUnderLock refresh the page textures without waiting for
// their interval. keepTooltip turns false only when the remaining active time is the reason, and
// DoThrottleIfIdle then updates the tooltip itself.
bool CMainController::CanThrottle(bool quiet, bool* keepTooltip) {
  *keepTooltip = true;
  if (controller::TheHost().MouseCaptured()) {
    if (!quiet) m_activitySeen = 1;
    return false;
  }
  const int area = controller::TheHost().UserInterfaceActiveArea();
  if (area == 2 || area == 3) return false;
  for (int slot : kActiveKeySlots) {
    if (m_keyDown[static_cast<std::size_t>(slot)]) {
      if (!quiet) m_activitySeen = 1;
      return false;
    }
  }
  // The view's no-capping switch holds here too: a place load turns `FrameCapEnabled` back on.
  const bool noCapping = controller::TheHost().NoCapping();
  // A running taxi ride needs every frame; a paused one may idle.
  if (noCapping || !FrameCapEnabled || m_loadingLock || (TaxiRideActive && !TaxiRidePaused)) return false;
  if (CFrameRate::GetInstance()->GetActiveTime() > 0.0f) {
    *keepTooltip = false;
    return false;
  }
  return true;
}

// Returns the measured seconds spent waiting, or 0 when the frame may not be throttled.
// DoFrameMove adds its 1 ms yield on a 0.
float CMainController::DoThrottleIfIdle(float maxWait) {
  bool keepTooltip = true;
  if (CanThrottle(false, &keepTooltip)) {
    controller::TheHost().TooltipUpdate();
    m_waitTimer.Tick();
    DoIdleWait(maxWait);
    m_waitTimer.Tick();
    // The wait is disarmed only when a movement key ends it; in that case DoIdleWait has already
    // decided about the activity mark.
    if (ControllerShared.waitArmed) m_activitySeen = 1;
    return static_cast<float>(m_waitTimer.GetInterval(0)) * 0.001f;
  }
  if (!keepTooltip) controller::TheHost().TooltipUpdate();
  return 0.0f;
}

// Sleeps in short steps until a movement key, a wake request, the step limit or maxWait ends it.
// The time slept is reported to the city as skipped and taken out of the unthrottled time.
void CMainController::DoIdleWait(float maxWait) {
  CFrameRate* rate = CFrameRate::GetInstance();
  // Cleared before the first step, so only a wake that arrives from here on ends the wait.
  rate->ClearWake();
  const DWORD start = plat::TickCount();
  DWORD now = start;
  bool first = true;
  int count = 0;
  float waited = 0.0f;
  const DWORD step = FrameCap.waitStepMs;
  // The 32-bit tick count can wrap to a value below the start, which ends the loop. The unsigned
  // subtraction at the end still gives the right span: from 4294967290 to 10 is 16 ms.
  while (now >= start) {
    if (MovementKeyDown) {
      // A key already down at entry means nothing was waited, so there is no skipped time to
      // report.
      if (first) {
        plat::Sleep(1);
      } else if (count > 0) {
        const float seconds = static_cast<float>(now - start) * 0.001f;
        m_unthrottledTime = -seconds;
        controller::TheHost().CitySkippedTime(seconds);
        m_activitySeen = 1;
      }
      ControllerShared.waitArmed = false;
      return;
    }
    // An unarmed wait is only armed here, so a full frame still runs before the sleeping starts.
    if (!ControllerShared.waitArmed) {
      ControllerShared.waitArmed = true;
      return;
    }
    plat::Sleep(step);
    ++count;
    first = false;
    // Adds the nominal step, not the measured time; the real duration is taken from the tick count
    // afterwards.
    waited += static_cast<float>(step) * 0.001f;
    controller::TheHost().RecorderStep();
    const bool polling = controller::TheHost().KeyPollingDuringWait();
    const bool keysTo2D = controller::TheHost().KeysTo2D();
    if (polling && !keysTo2D) {
      controller::TheHost().PollKeyboard(0.0005f);
      controller::TheHost().PollKeySlots();
    }
    // The count is tested after the step, so a limit of 5 allows six steps: 60 ms with steps of 10
    // ms.
    if (count > FrameCap.waitStepCount || rate->IsAwake() || waited >= maxWait) break;
    now = plat::TickCount();
  }
  now = plat::TickCount();
  const float w = static_cast<float>(static_cast<DWORD>(now - start)) * 0.001f;
  m_unthrottledTime = -w;
  controller::TheHost().CitySkippedTime(w);
  m_activitySeen = 1;
}

void CMainController::DoUpdateActiveTime(float dt) {
  CFrameRate* rate = CFrameRate::GetInstance();
  const float owed = rate->GetActiveTime();
  // While full-rate time remains, it is only counted down. An arrival is therefore handled in the
  // first frame that starts with none left.
  if (owed > 0.0f) {
    rate->SetActiveTime(std::max(0.0f, owed - dt));
    return;
  }
  if (!InCity || !ControllerShared.arrivalPending) return;
  // Cleared before the work, so one arrival is accounted and entered in the history once.
  ControllerShared.arrivalPending = false;
  if (!FrameSessionIsPrivate()) controller::TheHost().AccountArrival(dt);
  PreviousFocusQuad = FocusQuad;
  CString name, tooltip;
  std::int32_t quadId = 0;
  if (FocusQuad != nullptr && controller::TheHost().HistoryPlace(FocusQuad, name, tooltip, quadId))
    CHistoryManager::GetInstance()->DoAddPlace(name, tooltip, quadId);
}

// Runs with the frame section held by DoFrameMove. Two time steps are in use: raw drives the music
// and the world, while dt, held to a ceiling, moves the user, so that a long stall does not carry
// the user far in one step.
HRESULT CMainController::DoUpdateUnderLock() {
  m_updateTimer.Tick();
  const float raw = static_cast<float>(m_updateTimer.GetInterval(0)) * 0.001f;
  float dt = std::min(raw, kUpdateStepCeiling);
  // A recorded frame and its played twin move the user by the same step, whatever the machine's
  // pace, so a demo ends where its recording did.
  if (RecorderMode == 1 || RecorderMode == 2) dt = RecorderFrameStepSeconds;
  DoUpdateActiveTime(dt);
  if (InCity) {
    // Tour, mouse and keys come first because DoUpdateUser moves the viewpoint by the state they
    // leave.
    controller::TheHost().TourStep(dt);
    controller::TheHost().UpdateMouse(dt);
    DoProcessKeys();
    DoUpdateUser(dt);
  }
  controller::TheHost().MusicAdvance(raw);
  C3DWorld* world = C3DWorld::GetInstance();
  // A failure returns before the activity marks are cleared, so they still hold for the next
  // frame.
  if (FAILED(world->FrameMove(m_device, std::min(raw, 600.0f)))) return E_FAIL;
  const D3DXVECTOR3& direction = world->GetCamera().m_direction;
  ViewDirection = CVector3(direction.x, direction.y, direction.z);
  UserEye = m_viewpoint.GetEye();
  // Both marks last for one update: they are read here, then reset, and force the texture update
  // below.
  const bool force = m_activitySeen || m_loadingLock;
  m_activitySeen = 0;
  m_loadingLock = 0;
  if (InCity) {
    m_pageTextureTime += dt;
    // The interval limits the work at high rates: steps of 0.01 s lead to an update about every
    // fifth frame. The accumulated time is passed on before it is reset.
    if (m_pageTextureTime >= 0.05f || force) {
      controller::TheHost().UpdatePageTextures(m_device, m_pageTextureTime);
      m_pageTextureTime = 0.0f;
    }
  }
  return S_OK;
}

// An open modal window stops all movement. Otherwise the eye is moved first, the focus detection
// corrects it, and the camera receives the result last, so the picture shows the corrected
// position.
void CMainController::DoUpdateUser(float dt) {
  if (C3DInterfaceManager::GetInstance()->IsModalWindowOpen()) return;
  C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  // A glide or turn the camera runs by itself carries the viewpoint along.
  if (!m_userTargetPending && camera.Animate(m_device, dt)) {
    (void)m_viewpoint.SyncFromCamera(camera);
    // A step of zero lets the probes run while adding nothing to the focus times.
    controller::TheHost().DetectFocus(0.0f);
    m_viewpoint.ApplyToCamera(camera, false);
  }
  // A pending target replaces this frame's keys and taxi step, which would otherwise move the user
  // away from it.
  if (!m_userTargetPending) {
    if (TaxiRideActive && !TaxiRidePaused) {
      // The ride moves in the same frame in which the delay reaches zero: 0.05 s at steps of 0.02
      // s holds it for two frames, and the third moves.
      if (m_taxiStartDelay > 0.0f) m_taxiStartDelay = std::max(0.0f, m_taxiStartDelay - dt);
      if (m_taxiStartDelay <= 0.0f) {
        m_viewpoint.MoveByKeys(camera, m_keyDown.data(), dt);
        controller::TheHost().TaxiStep(dt);
      }
    } else {
      m_viewpoint.MoveByKeys(camera, m_keyDown.data(), dt);
    }
  }
  // Tested again instead of using an else, so a target set during the movement above takes effect
  // in this frame.
  if (m_userTargetPending) {
    m_userTargetPending = 0;
    m_viewpoint.SetEyeAndTarget(m_userTargetPosition, m_userTargetLookAt);
    UserEye = m_viewpoint.GetEye();
    ViewDirection = m_viewpoint.GetDirection();
  }
  controller::TheHost().DetectFocus(dt);
  if (m_interfaceViewFlags[3])
    controller::TheHost().HoverReset();
  else if (!ControllerShared.hoverSuppressed)
    controller::TheHost().Hover(dt);
  m_viewpoint.ApplyToCamera(camera, true);
  // Riding and walking keep separate distances and separate last positions, so a step is measured
  // from the last place reached in the same way of moving.
  const bool riding = TaxiRideActive && !TaxiRidePaused;
  CVector3& last = riding ? ControllerShared.lastTaxiPosition : ControllerShared.lastWalkPosition;
  (riding ? ControllerShared.taxiDistance : ControllerShared.walkDistance) += GetDistance(UserEye, last);
  last = UserEye;
  DoUpdateStatusHint();
  controller::TheHost().TrackQuadViews(dt);
  controller::TheHost().CheckSignalUserPosition();
}

// Replaces hints 1 and 2 with message 0 once a movement key has been pressed, provided the action
// key is still unused, no taxi ride is active and neither of the two camera flags is set.
void CMainController::DoUpdateStatusHint() {
  const int drawn = controller::TheHost().StatusMessageLastDrawn();
  const std::uint32_t cameraFlags = C3DWorld::GetInstance()->GetCamera().m_flags;
  if ((drawn == 1 || drawn == 2) && ControllerShared.movementKeyPressed && !ControllerShared.actionKeyUsed &&
      !TaxiRideActive && (cameraFlags & (8u | 32u)) == 0 && TaxiState == 5)
    controller::TheHost().SetStatusMessage(0);
}

std::int32_t CMainController::GetAvatarValue(std::int32_t userId) {
  return C3DInterfaceManager::GetInstance()->GetAvatarValue(userId);
}

void CMainController::ClearCityItemFlags(std::uint32_t mask, bool takeLock) {
  controller::TheHost().ClearCityItemFlagsMask(mask, takeLock);
}

// Holds the same frame section as DoFrameMove, so the scene cannot be updated while it is drawn. A
// missing device or a failed BeginScene still returns S_OK.
HRESULT CMainController::DoRender() {
  CCriticalSection& frame = CGlobalLocks::GetInstance()->Section(CGlobalLocks::kFrame);
  CSingleLock lock(&frame, TRUE);
  const DWORD now = plat::TickCount();
  m_fpsSampleTime = now;
  // The first window opens at the first frame: from the clock's zero it would span the machine's
  // uptime and report a rate near 0. Like every window start, that frame is not counted.
  const bool opening = m_fpsWindowStart == 0 && m_fpsFrameCount == 0;
  if (opening) m_fpsWindowStart = now;
  else ++m_fpsFrameCount;
  const DWORD window = now - m_fpsWindowStart;
  // The rate is the average over a window of more than one second: 61 frames in 1016 ms give about
  // 60. The frame that closes a window is counted in it and starts the next one.
  if (static_cast<double>(window) > 1000.0) {
    m_framesPerSecond = static_cast<float>(m_fpsFrameCount) / static_cast<float>(window) * 1000.0f;
    ControllerShared.visitFramesPerSecond = m_framesPerSecond;
    m_fpsWindowStart = now;
    m_fpsFrameCount = 0;
  }
  IDirect3DDevice8* device = m_device;
  if (device == nullptr) return S_OK;
  // Levels up to 5, which includes the one given to machines with little memory, are drawn without
  // antialiasing.
  device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS,
                         (GetMultisampleGranted() && m_levels.graphicsLevel > 5) ? TRUE : FALSE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_skyColour, 1.0f, 0);
  // Must return here: EndScene may only follow a BeginScene that succeeded.
  if (FAILED(device->BeginScene())) {
    controller::TheHost().RenderFailed();
    return S_OK;
  }
  device->SetRenderState(D3DRS_ZENABLE, 1);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // Visibility and hidden avatars are settled before the world is rendered.
  if (InCity) DoPrepareView();
  C3DWorld* world = C3DWorld::GetInstance();
  world->SetDevice(device);
  (void)world->Render(device);
  device->SetRenderState(D3DRS_ZENABLE, 1);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  device->EndScene();
  return S_OK;
}

void CMainController::DoPrepareView() {
  DoUpdateViewCone();
  DoCullAvatars();
}

// Builds the corners of the view from a point just ahead of the eye and lets the octree mark what
// lies inside. The field of view is turned to both sides in full, so the left and right corners
// are twice that angle apart.
void CMainController::DoUpdateViewCone() {
  const CVekSettings* settings = CVekSettings::GetInstance();
  C3DWorld* world = C3DWorld::GetInstance();
  C3DCamera& camera = world->GetCamera();
  const CVector3 eye(camera.m_eye.x, camera.m_eye.y, camera.m_eye.z);
  const CVector3 direction = m_viewpoint.GetDirection();
  // The apex moves forward by the distance kept from quads, less 0.001, so it stays just in front
  // of a wall the user stands against.
  const float userRadius = settings->GetValue(VS_DistanceOffQuads);
  const CVector3 forward = eye + CVector3(camera.m_direction.x, camera.m_direction.y, camera.m_direction.z) *
                                     (userRadius - 0.001f);
  const float fov = settings->GetValue(VS_FOV) * 3.14159265f / 180.0f;
  // The city's own far plane takes the setting's place when it gives one.
  const float far =
      (ControllerShared.cityFarPlane ? ControllerShared.farPlane : settings->GetValue(VS_FarPlane)) + 3.0f;
  m_viewRotation = CMatrix3x3(std::cos(-fov), 0, -std::sin(-fov), 0, 1, 0, std::sin(-fov), 0, std::cos(-fov));
  const CVector3 left = forward + Normalised(RotateAboutY(direction, -fov)) * far;
  const CVector3 right = forward + Normalised(RotateAboutY(direction, fov)) * far;
  const CVector3 base = forward + CVector3(0.0f, 1.0f, 0.0f);
  const CVector3 top =
      base + Normalised(CVector3(direction.x * far, std::sin(fov * 0.5f) * far, direction.z * far)) * far;
  const float c = std::cos(fov * 0.5f);
  // Lengthens the far distance for the tilt of the upper edge: 100 at a field of view of 60
  // degrees gives about 115.5. The test avoids dividing by a cosine near zero.
  const float k = std::fabs(c) > 0.00001f ? far / c : 0.0f;
  const CVector3 centre = base + direction * k;
  m_viewCorners[0] = left;
  m_viewCorners[1] = right;
  m_viewCorners[2] = top;

  C3DOctree& tree = world->GetOctree();
  // Without a tree there is nothing to mark, but the corners are already stored.
  if (tree.GetRoot() == nullptr) return;
  tree.LocateViewer(ToD3DX(forward));
  {
    // Page-generation and selection records report the viewer's cell of the walk-map grid.
    StatsState& stats = CStatsManager::GetInstance()->State();
    std::scoped_lock guard(stats.lock);
    stats.gridLeaf = static_cast<SHORT>(tree.m_currentCellKey);
  }
  // Visible quads are recorded when the viewer enters another leaf, not every frame. The leaf is
  // remembered in a private session too.
  if (tree.m_currentLeaf != m_lastOctreeCell) {
    m_lastOctreeCell = tree.m_currentLeaf;
    if (!FrameSessionIsPrivate()) DoRecordVisibleQuads();
  }
  CStatsManager::GetInstance()->UpdateLeaf(UserEye.x, UserEye.z);
  if (m_interfaceViewFlags[0]) {
    tree.SetObjectFlags(C3DObjectRenderFlags::kHidden);
  } else {
    tree.UpdateVisibility(ToD3DX(forward), ToD3DX(left), ToD3DX(right), ToD3DX(base), top.y,
                          ToD3DX(top - centre), ControllerShared.fineSubdivision, true);
  }
  controller::TheHost().CityHint(m_interfaceViewFlags[2] != 0);
}

// Hides avatars that reach the plane one unit in front of the eye or lie behind it. Looking along
// z from the origin, an avatar at z 1.5 with radius 0.6 is 0.5 past the plane and hidden; at z 2
// it is shown if its member is.
void CMainController::DoCullAvatars() {
  C3DInterfaceManager* interfaces = C3DInterfaceManager::GetInstance();
  const bool hideAll = m_interfaceViewFlags[1] != 0;
  const CVector3 eye = m_viewpoint.GetEye();
  const CVector3 normal = m_viewpoint.GetDirection();
  const CVector3 planePoint = eye + normal;
  interfaces->ForEachAvatar([&](C3DInterfaceManager::AvatarView& avatar) {
    if (hideAll) {
      avatar.hidden = true;
      return;
    }
    const float distance = DotProduct(normal, avatar.position - planePoint);
    avatar.hidden = !avatar.memberShown || distance < 0.0f || avatar.radius > distance;
  });
}

// The device pointer is kept here, unlike in DoDeleteDeviceObjects; RestoreDeviceObjects sets the
// valid mark again.
void CMainController::DoInvalidateDeviceObjects() {
  controller::TheHost().ReleaseLoadQueues();
  (void)C3DWorld::GetInstance()->InvalidateDeviceObjects(m_device);
  m_deviceObjectsValid = 0;
  ClearCityItemFlags(kSkinFlagInTexture, true);  // the page textures went with the device
  controller::TheHost().StopVideo();
}

void CMainController::DoDeleteDeviceObjects() {
  if (InCity) controller::TheHost().ReleaseLoadQueues();
  C3DInterfaceManager::GetInstance()->CloseAllInterfaceSlots();
  // RestoreDeviceObjects checks for the particle system before giving it a material, so leaving it
  // empty is allowed.
  m_particleSystem.reset();
  controller::TheHost().StopVideo();
  C3DWorld* world = C3DWorld::GetInstance();
  (void)world->DeleteDeviceObjects(m_device);
  // The frame releases the device right after this (at exit, or when a start-up restore failed):
  // a later frame step must find no device rather than the freed one.
  if (world->GetDevice() == m_device) world->SetDevice(nullptr);
  m_device = nullptr;
}

void CMainController::DoEnterCityView() {
  // The load requests may be absent; the host's load state is reset either way.
  if (m_loadRequests != nullptr) m_loadRequests->ResetLoadRequest();
  controller::TheHost().ResetLoadState();
  controller::TheHost().ShowMovementButtons(true);
  CHistoryManager::GetInstance()->AddCurrentCity();
  // The universe's video buffering: the first pause, the longest and the growth between them.
  Vekra::CGeneralUniParams& params = CUniverse::GetInstance()->GetGeneralParams();
  C3DWorld::GetInstance()->GetVideoPlayer().SetBufferingTimes(params.GetIntParam(Vekra::GUP_VideoBufferMinSecs),
                                                              params.GetIntParam(Vekra::GUP_VideoBufferMaxSecs),
                                                              params.GetIntParam(Vekra::GUP_VideoBufferMultiple));
}
