// The main view's mouse state: the message handlers only store what happened; the frame's input
// step turns it into this frame's click, which the click router then hands on.
#pragma once

#include <cstdint>

#include "platform/base/base.h"

// A click stored by the message handlers: 0 none, 1 left, 2 right; its position (0, 0) until the
// frame step gives it the mouse position of that frame.
struct PendingClickState {
  std::uint16_t button = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};
inline constexpr std::uint16_t kClickNone = 0;
inline constexpr std::uint16_t kClickLeft = 1;
inline constexpr std::uint16_t kClickRight = 2;

extern PendingClickState PendingClick;
// The button of the click to route in this frame.
extern std::uint16_t FrameClick;
// A right-button release asks for the context menu at this screen point.
extern bool ContextMenuRequest;
extern POINT ContextMenuPoint;
extern bool LeftButtonHeld;
// The cursor relative to the main window's top-left corner.
extern POINT MouseScreenPos;
// The menu option the frame acts on (26 the wheel towards the user, 27 away), and its copy for
// this frame.
extern int MenuOptionCode;
extern int PendingMenuOption;
inline constexpr int kMenuOptionWheelTowards = 26;
inline constexpr int kMenuOptionWheelAway = 27;

// Where the frame's click goes: the map view, a party window or the controller (the map input's
// router registers itself); none drops the click.
using ClickRouter = void (*)(std::uint16_t button, int x, int y);
void SetClickRouter(ClickRouter router);

// The real pointer in screen coordinates, as the platform's input last saw it.
POINT PointerScreenPos();
// Moves the real pointer and the position the input recorder keeps.
void MovePointer(int x, int y);

// ---- input playback ----
// The player's watch for the user begins at this tick (2 s after a restored playback).
extern ULONGLONG PlaybackStartMs;
extern bool PlaybackStartPending;
// Recording and playback go through the high-level-event recorder instead of the input recorder.
extern bool UseHLEventsRecorder;
// The player's stop-on-R option: R ends a playback at once instead of asking.
extern bool PlaybackStopOnR;
// The view's frame-cap suspended flag: set while a demo records or plays, so its frames run
// uncapped; a place load, a city entry or a view switch keeps the cap off while it is set.
extern bool FrameCapSuspended;
// Before the demo recorder or player starts: the cap suspended and the controller's cap off.
void SetPlaybackDisplayFlags();
// When a recording or playback ends or fails: both flags back and the played keys cleared.
void ResetPlaybackDisplayFlags();
// Recorded and replayed frames all last this long.
extern float RecorderFrameStepSeconds;
inline constexpr int kPlaybackStopKey = 21;  // R
inline constexpr ULONGLONG kPlaybackResumeDelayMs = 2000;

// ---- the mouse-position signal ----
// The mouse moved in an earlier frame; the timer event asks to signal the position again.
extern bool MouseMoving;
extern bool MouseSignalRequest;
// The last position read, relative to the main window.
extern POINT MouseSignalPos;
inline constexpr int kMousePositionIntervalRow = 9;
inline constexpr int kMousePositionIntervalMs = 250;

// ---- the go-by-taxi button ----
// Seconds left of the button's countdown after it was drawn.
extern float TaxiButtonTime;
// Position (window client coordinates) of the button; it covers x from X to X + width and y from
// Y - 20 to Y - 20 + height (the size of its picture).
extern std::uint16_t TaxiButtonX, TaxiButtonY;
// Where the button was placed, before the paint moved it beside the point.
extern std::uint16_t TaxiButtonAnchorX, TaxiButtonAnchorY;
extern bool TaxiButtonShown;
extern bool TaxiButtonActive;
extern bool TaxiButtonPlace;
extern bool TaxiButtonKeepCursor;
extern bool PopupRowHovered;
inline constexpr float kTaxiButtonSeconds = 2.5f;
// The pointer may leave the button by this much before it stops taking clicks, and may stray this
// far from the point where it was placed before the button goes.
inline constexpr int kTaxiButtonActiveMargin = 10;
inline constexpr int kTaxiButtonStayMargin = 20;

// Counts the taxi button down and keeps it shown while the pointer stays near it.
void DoTaxiButtonHover(float elapsedSeconds);
// HLE_DrawGoByTaxiBtn: the button at "StunTaxiX", "StunTaxiY" for 2.5 s.
void DoDrawGoByTaxiButton(int x, int y);

void ResetViewInputState();
