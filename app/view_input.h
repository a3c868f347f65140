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

void ResetViewInputState();
