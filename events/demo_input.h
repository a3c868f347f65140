// What the demo recorder reads of the main view and the main controller, and what the demo player
// writes back: the input state of one frame. The view and the controller own these values and
// keep them here; the tooltip window is reached through a hook the dialogs install.
#pragma once

#include <array>
#include <cstdint>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

inline constexpr int kDemoKeyCount = 68;
// The demo author's keys while recording.
inline constexpr int kDemoKeyShowTooltip = 36;
inline constexpr int kDemoKeyHideTooltip = 37;

struct CDemoInputState {
  // The controller's key flags, indexed by its key ids.
  std::array<std::uint8_t, kDemoKeyCount> keyFlags{};
  // The main window's rectangle on the screen; without a main window positions are taken as
  // they stand.
  bool hasMainWindow = false;
  RECT mainWindowRect{};
  // The cursor position the player last set, relative to the main window.
  std::int32_t playedCursorX = 0;
  std::int32_t playedCursorY = 0;
  // When the player last placed the cursor (tick count, ms): the user's moves count after a grace.
  ULONGLONG playedCursorAtMs = 0;
  // The click of this frame (kind 0: none), in client coordinates, and the pending click kind.
  std::int32_t clickKind = 0;
  std::int32_t clickX = 0;
  std::int32_t clickY = 0;
  std::int32_t pendingClickKind = 0;
  std::int32_t playedClickKind = 0;
  // A click on an item of a list of found items: reported by the view while recording, requested
  // of it while playing.
  bool foundClickReport = false;
  CString foundClickReportText;
  bool foundClickRequest = false;
  CString foundClickRequestText;
  std::int32_t menuCommand = 0;  // of this frame; 0: none
  // The demo author's tooltip toggle and where the tooltip goes.
  bool tooltipToggleRequest = false;
  std::int32_t tooltipX = 0;
  std::int32_t tooltipY = 0;
  // Both set when the user came back from the web view in this frame.
  bool returnFromWebView = false;
  bool returnFromWebViewConfirmed = false;
  CString pendingUrlCommand;
  // The city a queued city load request asks for.
  std::int32_t requestedCityId = 0;
};

// The one input state of the program (user-interface thread only).
CDemoInputState& DemoInput();

// The tooltip window of the tooltip manager, as the demo records drive it.
class CDemoTooltipWindow {
public:
  virtual ~CDemoTooltipWindow() = default;
  virtual void DoHide() = 0;
  virtual void SetFont(const CString& family, std::int32_t size) = 0;
  virtual void SetText(const CString& text) = 0;
  virtual void SetColors(std::uint32_t fill, std::uint32_t text, std::uint32_t border) = 0;
  virtual void SetTextRect(POINT pos, SIZE size) = 0;
  virtual void SetPointer(bool on, const POINT points[3]) = 0;
  virtual void SetPointerVisible(bool on) = 0;
  // 1 centred, else left with margins.
  virtual void SetTextAlignment(std::int32_t alignment) = 0;
  virtual void DoShow() = 0;
};

// Installed by the dialogs and the main view. Unset, there is no tooltip window and the view's
// web-view state is left alone.
struct DemoViewHooks {
  // The tooltip window, or null while there is none (or it has no window yet).
  CDemoTooltipWindow* (*tooltipWindow)() = nullptr;
  void (*resetWebViewState)() = nullptr;
};
void SetDemoViewHooks(const DemoViewHooks& hooks);
const DemoViewHooks& GetDemoViewHooks();
