// CQuadTooltip: after the mouse has rested over a wall panel for a second, the tooltip manager is
// asked to show the quad's name, the link's text, a prompt to click again, or that the wall
// cannot be clicked. A resting mouse over a video link starts the video instead.
#pragma once

#include <cstdint>

#include "core/host_slot.h"
#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

struct CCityQuad;

namespace controller {

// What the quad tooltip reads of the view, the 3D interface and the city. The program answers
// every method (program/idle_wiring.h).
class QuadTooltipHost {
public:
  // Milliseconds of a steady clock.
  virtual std::int64_t ClockMs() = 0;
  // The avatar-create, avatar-select or main-options window is open.
  virtual bool BlockingWindowOpen() = 0;
  virtual CCityQuad* HighlightedQuad() = 0;
  // The mouse is over a control of the shown in-scene interface of the kind (1 groups, 5 buddies).
  virtual bool MouseOverInterface(int kind) = 0;
  // The cursor in screen and in view client coordinates.
  virtual bool Cursor(POINT* screen, POINT* client) = 0;
  // The movement buttons' viewing state (1 while the user stands in front of the focus quad).
  virtual int ViewingState() = 0;
  virtual bool CursorOverFocusQuad(int x, int y) = 0;
  // The quad area of the id: false when there is none; whether it holds a media (kind-1) link
  // and whether one of those has mode 1, 2 or 3.
  virtual bool QuadArea(std::int32_t areaId, bool* hasMediaLink, bool* mediaModeSet) = 0;

protected:
  ~QuadTooltipHost() = default;
};

inline QuadTooltipHost* InstallQuadTooltipHost(QuadTooltipHost& host) { return HostSlot<QuadTooltipHost>::Install(host); }
inline QuadTooltipHost& TheQuadTooltipHost() { return HostSlot<QuadTooltipHost>::Get("the quad tooltip"); }

// The controller's own answers.
namespace QuadTooltipOwn {
// The process's steady clock.
std::int64_t ClockMs();
// The controller's highlighted quad and its focus-quad test.
CCityQuad* HighlightedQuad();
bool CursorOverFocusQuad(int x, int y);
// Whether a quad's page holds a video area, and one loading, playing or paused (the city's quad
// area managers).
bool QuadArea(std::int32_t areaId, bool* hasVideo, bool* videoActive);
}  // namespace QuadTooltipOwn

}  // namespace controller

class CQuadTooltip : public CTVekSingleton<CQuadTooltip> {
public:
  static constexpr float kDelaySeconds = 1.0f;
  static constexpr int kHoldTolerancePx = 10;
  static constexpr int kLowestUnmovedY = 692;

  void DoUpdate();
  bool CanShow();
  void DoShowTooltip();
  void DoCheckHide();
  void DoVideoStartCheck(CCityQuad* quad, bool mediaLink, int px, int py);
  void DoCancel();
  // The view forbids the tooltip while the keyboard goes to the history drop-down; it asks every
  // frame, so only a change acts.
  void SetShowAllowed(bool allowed);
  bool IsShowAllowed() const { return m_enabled != 0; }
  bool IsShown() const { return m_shown != 0; }
  float GetCountdown() const { return m_countdown; }

private:
  std::int64_t Now() const;
  void Tick();

  float m_delay = kDelaySeconds;
  float m_countdown = kDelaySeconds;
  BYTE m_atFocus = 0;
  BYTE m_enabled = 1;
  BYTE m_shown = 0;
  int m_shownX = 0;
  int m_shownY = 0;
  int m_tolerance = kHoldTolerancePx;
  // The frame timer: the interval between the last two ticks (0 until there are two).
  std::int64_t m_lastTick = -1;
  std::int64_t m_interval = 0;
};
