// The hover pick: the quad under a resting mouse is highlighted, and a mouse that has rested
// over nothing hands the highlight back to the focus quad.
#include <cstdint>

#include "controller/controller_host.h"
#include "controller/main_controller.h"

namespace {

// Decides which quad is highlighted from the mouse position and the time since a stored anchor
// point was set. The first call after a reset only stores the anchor; later calls either wait, or
// pick with a ray and highlight the picked quad, nothing, or FocusQuad. Falling back to FocusQuad
// drops the anchor, so the cycle begins again.
constexpr int kHoverRestRadiusPx = 50;
constexpr std::int64_t kHoverRestMs = 250;
constexpr int kHoverTooltipQuadKind = 2;

void HoverHighlight(CCityQuad* quad, int visibility) {
  controller::TheHost().HighlightQuad(quad, visibility);
}

}  // namespace

void CMainController::DoHoverStep(int x, int y, int visibility, std::int64_t nowMs) {
  if (controller::TheHost().HoverOverGroupsInterface()) return;
  const auto toFocus = [&] {
    m_hoverForced = true;
    HoverHighlight(FocusQuad, visibility);
    m_hoverStored = false;
  };
  if (MovementKeyDown) {
    toFocus();
    return;
  }
  bool restart = m_hoverForced;
  m_hoverForced = false;
  if ((visibility == 1) != (m_hoverVisibility == 1)) restart = true;
  m_hoverVisibility = visibility;
  const auto x16 = static_cast<std::int16_t>(x);
  const auto y16 = static_cast<std::int16_t>(y);
  if (!m_hoverStored) {
    m_hoverStored = true;
    m_hoverX = x16;
    m_hoverY = y16;
    m_hoverTime = nowMs;
    return;
  }
  const std::int64_t dx = x16 - m_hoverX;
  const std::int64_t dy = y16 - m_hoverY;
  bool rested = false;
  // Distances are compared squared: an offset of 30 and 40 gives 2500 and still counts as resting,
  // 30 and 41 gives 2581 and picks at once.
  if (dx * dx + dy * dy > static_cast<std::int64_t>(kHoverRestRadiusPx) * kHoverRestRadiusPx || restart) {
    m_hoverX = x16;
    m_hoverY = y16;
    m_hoverTime = nowMs;
  } else {
    if (nowMs - m_hoverTime <= kHoverRestMs) return;
    rested = true;
    m_hoverTime = nowMs;
  }
  bool hit = false;
  CCityQuad* quad = nullptr;
  bool clickable = false;
  int kind = 0;
  const bool ray = controller::TheHost().HoverPick(x16, y16, &hit, &quad, &clickable, &kind);
  if (ray && hit) {
    if (!clickable) {
      HoverHighlight(nullptr, visibility);
      return;
    }
    // A clickable quad of kind 2 is highlighted only until the mouse has rested; then FocusQuad
    // takes over.
    if (!(rested && kind == kHoverTooltipQuadKind)) {
      HoverHighlight(quad, visibility);
      return;
    }
  } else if (!rested) {
    HoverHighlight(nullptr, visibility);
    return;
  }
  toFocus();
}
