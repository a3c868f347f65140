// The quad tooltip's timing, its test of when it may appear and what it shows.
#include "controller/quad_tooltip.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "platform/ui/window.h"


namespace {

constexpr float kTooltipPickLength = 100.0f;
constexpr std::int32_t kTooltipTypeQuad = 18;
constexpr int kTooltipYOffset = 93;
constexpr int kTooltipBelow = 26;
constexpr int kTooltipAbove = 20;
constexpr int kTooltipMaxScreenY = 738;
constexpr int kTooltipMaxScreenX = 1024;
constexpr int kInterfaceGroups = 1;
constexpr int kInterfaceBuddies = 5;
constexpr int kInCityState = 26;

}  // namespace

std::int64_t CQuadTooltip::Now() const {
  return controller::TheQuadTooltipHost().ClockMs();
}

// A steady clock does not jump when the system time is set, so the intervals taken from it stay
// true.
std::int64_t controller::QuadTooltipOwn::ClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The start value -1 of m_lastTick makes the first interval 0, so time before the first tick is
// not charged to the countdown.
void CQuadTooltip::Tick() {
  const std::int64_t now = Now();
  m_interval = m_lastTick < 0 ? 0 : now - m_lastTick;
  m_lastTick = now;
}

// Ticks before the test, so time during which the tooltip may not show is not charged in one lump
// afterwards. With updates 16 ms apart the 1 second countdown runs out on the 63rd (63 * 0.016 =
// 1.008).
void CQuadTooltip::DoUpdate() {
  Tick();
  if (CanShow()) {
    if (m_shown) return;
    m_countdown -= static_cast<float>(m_interval) * 0.001f;
    if (m_countdown <= 0.0f) {
      DoShowTooltip();
      // Refilled whether or not DoShowTooltip showed something, so a refused attempt is repeated
      // after another full delay.
      m_countdown = m_delay;
    }
  } else if (m_shown) {
    DoCancel();
  }
}

bool CQuadTooltip::CanShow() {
  if (!m_enabled || !InCity || MovementKeyDown) return false;
  if (controller::TheHost().ApplicationState() != kInCityState) return false;
  if (controller::TheQuadTooltipHost().BlockingWindowOpen()) return false;
  return controller::TheQuadMoveHost().ViewType() == 0;
}

void CQuadTooltip::DoShowTooltip() {
  if (!m_enabled) return;
  CMainController* controller = CMainController::GetInstance();
  controller::QuadTooltipHost& host = controller::TheQuadTooltipHost();
  const bool highlighted = host.HighlightedQuad() != nullptr;
  if (!highlighted && !controller->IsUserAtFocusQuad()) return;
  if (host.MouseOverInterface(kInterfaceGroups) || host.MouseOverInterface(kInterfaceBuddies)) return;
  POINT screen{0, 0};
  POINT client{0, 0};
  if (!host.Cursor(&screen, &client)) return;
  CVector3 origin;
  CVector3 direction;
  if (!controller::TheQuadMoveHost().PickRay(client.x, client.y, &origin, &direction)) return;
  const CPickResult pick = controller::TheQuadMoveHost().PickSegment(origin, origin + direction * kTooltipPickLength);
  if (!pick.itemHit || pick.quad == nullptr) return;
  CMoveQuadInfo info;
  if (!controller::TheQuadMoveHost().QuadInfo(pick.quad, info)) return;
  CQuadLinkHit link;
  (void)controller::TheQuadMoveHost().QuadHitInfo(pick.quad, false, client.x, client.y, &link);
  const bool mediaLink = link.hit && link.kind == 1;
  // Comes before the text is chosen, so a quad without a name, which returns below, can still
  // start its video.
  DoVideoStartCheck(pick.quad, mediaLink, link.pixelX, link.pixelY);

  CString text;
  if (link.hit) {
    text = link.alt;
  } else if (info.name.IsEmpty()) {
    return;
  } else if (IsUsablePageQuad(info)) {
    text = info.name;
    if (CVekSettings::GetInstance()->GetValue(VS_ShowWallNumbers) == 1.0f && !info.wallNumber.IsEmpty())
      text.Format(L"%s%s", info.wallNumber.GetString(), info.name.GetString());
    const int viewing = host.ViewingState();
    CQuadMoveState& moves = controller->GetQuadMoveState();
    if (viewing == 1 && host.CursorOverFocusQuad(moves.lastClickX, moves.lastClickY))
      text.Format(L"Click again to view %s", info.name.GetString());
  } else {
    text = L"This display wall is not clickable";
  }
  // Set for a media link too, although that returns before the event is sent: m_shown stops
  // DoUpdate from asking for the video again until DoCancel clears it.
  m_shown = 1;
  m_shownX = screen.x;
  m_shownY = screen.y;

  const int frameX = GetSystemMetrics(SM_CXDLGFRAME);
  const int x = client.x + frameX;
  int y = static_cast<std::uint16_t>(client.y + GetSystemMetrics(SM_CYMENUSIZE) + GetSystemMetrics(SM_CYCAPTION) +
                                     GetSystemMetrics(SM_CYDLGFRAME) + kTooltipYOffset);
  const bool atFocus = controller->IsUserAtFocusQuad();
  // A y of 692 or less moves down, so 692 becomes 718, still under the 738 limit, while 693 moves
  // up to 673. On the focus quad the user stands at, it moves down at any height.
  if ((atFocus && pick.quad == FocusQuad) || y <= kLowestUnmovedY)
    y += kTooltipBelow;
  else
    y -= kTooltipAbove;
  m_atFocus = atFocus ? 1 : 0;
  if (mediaLink) return;
  auto show = std::make_unique<Vekra::CHLShowQuadTooltip>();
  show->SetMsg(text.GetString());
  show->SetPosX(x);
  show->SetPosY(y);
  show->SetMinScreenY(0);
  show->SetMaxScreenY(kTooltipMaxScreenY);
  show->SetMinScreenX(0);
  show->SetMaxScreenX(kTooltipMaxScreenX - frameX);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::move(show), L"CQuadTooltip::DoShowTooltip", __LINE__);
}

// Measures the cursor against the place DoShowTooltip stored. The tolerance holds per axis and
// includes its bound: from (500, 300) a move to (510, 310) keeps the tooltip, an x of 511 cancels
// it. A movement key, an unpaused ride or a change from the focus state in m_atFocus cancels it as
// well.
void CQuadTooltip::DoCheckHide() {
  if (!m_enabled || !m_shown) return;
  POINT screen{m_shownX, m_shownY};
  POINT client{0, 0};
  const bool cursorKnown = controller::TheQuadTooltipHost().Cursor(&screen, &client);
  const bool stays = cursorKnown && !MovementKeyDown && !(TaxiRideActive && !TaxiRidePaused) &&
                     std::abs(screen.x - m_shownX) <= m_tolerance && std::abs(screen.y - m_shownY) <= m_tolerance &&
                     CMainController::GetInstance()->IsUserAtFocusQuad() == (m_atFocus != 0);
  if (!stays) DoCancel();
}

// A media link starts at the given pixel unless its area has media with a mode set. Elsewhere on
// the quad the default video is requested, at pixel 0, 0, when the area holds media with no mode
// set. Without a quad area nothing is posted.
void CQuadTooltip::DoVideoStartCheck(CCityQuad* quad, bool mediaLink, int px, int py) {
  CMoveQuadInfo info;
  if (quad == nullptr || !controller::TheQuadMoveHost().QuadInfo(quad, info)) return;
  bool hasMedia = false;
  bool modeSet = false;
  if (!controller::TheQuadTooltipHost().QuadArea(info.areaId, &hasMedia, &modeSet)) return;
  if (mediaLink) {
    if (!(hasMedia && modeSet)) PostPlayQAVideo(info.id, px, py, false, false);
  } else if (hasMedia && !modeSet) {
    PostPlayQAVideo(info.id, 0, 0, false, true);
  }
}

// Restarts the wait even when nothing is shown, and the tick keeps the time up to this call out of
// the next countdown. The cancel event is sent just when m_shown was set.
void CQuadTooltip::DoCancel() {
  Tick();
  m_countdown = m_delay;
  if (!m_shown) return;
  m_shown = 0;
  auto cancel = std::make_unique<Vekra::CHLCancelTooltipEvent>();
  cancel->SetTooltipType(kTooltipTypeQuad);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::move(cancel), L"CQuadTooltip::DoCancel", __LINE__);
}

// Forbidding goes through DoCancel, so the countdown is full when the tooltip is allowed again.
void CQuadTooltip::SetShowAllowed(bool allowed) {
  if ((m_enabled != 0) == allowed) return;
  m_enabled = allowed ? 1 : 0;
  if (!allowed) DoCancel();
}
