#include "app/view_input.h"
#include "app/map_pick.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/app_form.h"
#include "app/app_resources.h"
#include "app/app_services.h"
#include "app/cursors.h"
#include "app/keyboard_input.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/skin_images.h"
#include "app/view_switching.h"
#include "engine/d3d_app.h"
#include "events/demo_input.h"
#include "events/demo_player.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "platform/time/time.h"
#include "groups/groups.h"
#include "platform/input/input.h"
#include "platform/ui/cursor.h"

PendingClickState PendingClick;
std::uint16_t FrameClick = 0;
bool ContextMenuRequest = false;
POINT ContextMenuPoint{};
bool LeftButtonHeld = false;
POINT MouseScreenPos{};
int MenuOptionCode = 0;
int PendingMenuOption = 0;
ULONGLONG PlaybackStartMs = 0;
bool PlaybackStartPending = false;
bool UseHLEventsRecorder = false;
bool PlaybackStopOnR = false;
bool FrameCapSuspended = false;
float RecorderFrameStepSeconds = 1.0f / 30.0f;
bool MouseMoving = false;
bool MouseSignalRequest = false;

POINT PointerScreenPos() {
  POINT at{};
  (void)::GetCursorPos(&at);
  return at;
}

void MovePointer(int x, int y) {
  (void)::SetCursorPos(x, y);
  plat::SetCursorPos(x, y);
}

void SetPlaybackDisplayFlags() {
  FrameCapSuspended = true;
  (void)app::CL(CLOp::SetFrameCapEnabled, 0);
}

void ResetPlaybackDisplayFlags() {
  FrameCapSuspended = false;
  (void)app::CL(CLOp::SetFrameCapEnabled, 1);
  ClearPlayedKeys();
}
POINT MouseSignalPos{};
float TaxiButtonTime = 0.0f;
std::uint16_t TaxiButtonX = 0, TaxiButtonY = 0;
std::uint16_t TaxiButtonAnchorX = 0, TaxiButtonAnchorY = 0;
bool TaxiButtonShown = false;
bool TaxiButtonActive = false;
bool TaxiButtonPlace = false;
bool TaxiButtonKeepCursor = false;
bool PopupRowHovered = false;

namespace {
ClickRouter g_clickRouter = nullptr;
// The user was asked about the cursor; the next move away only puts it back.
bool g_cursorStopAsked = false;
// The user's wheel turned during a demo, until the frame's watch has seen it.
short g_playbackWheel = 0;
constexpr int kCursorStopDistanceSq = 50;

// The player owns the cursor: a move by the user asks whether to stop (once the player's own
// placing has settled) and is undone.
void DoWatchPlaybackCursor(const RECT& window, POINT& screenPos, POINT& clientPos, CWnd& view) {
  const CDemoInputState& demo = DemoInput();
  const int x = demo.playedCursorX, y = demo.playedCursorY;
  if (x == screenPos.x && y == screenPos.y) {
    g_cursorStopAsked = false;
    return;
  }
  if ((x == 0 && y == 0) || x == screenPos.x || y == screenPos.y) return;
  if (plat::TickCount64() >= demo.playedCursorAtMs + kPlaybackResumeDelayMs) {
    const int dx = x - screenPos.x, dy = y - screenPos.y;
    if (dx * dx + dy * dy > kCursorStopDistanceSq) {
      if (!g_cursorStopAsked) PostProcessEvent(Vekra::AskUserStopPlayback);
      g_cursorStopAsked = !g_cursorStopAsked;
    }
  }
  const POINT screen{window.left + x, window.top + y};
  MovePointer(screen.x, screen.y);
  screenPos = POINT{x, y};
  clientPos = screen;
  view.ScreenToClient(&clientPos);
}
}  // namespace

void SetClickRouter(ClickRouter router) { g_clickRouter = router; }

void ResetViewInputState() {
  PendingClick = PendingClickState{};
  FrameClick = 0;
  ContextMenuRequest = false;
  ContextMenuPoint = POINT{};
  LeftButtonHeld = false;
  MouseScreenPos = POINT{};
  MenuOptionCode = 0;
  PendingMenuOption = 0;
  PlaybackStartMs = 0;
  PlaybackStartPending = false;
  PlaybackStopOnR = false;
  FrameCapSuspended = false;
  g_cursorStopAsked = false;
  MouseMoving = MouseSignalRequest = false;
  MouseSignalPos = POINT{};
  TaxiButtonTime = 0.0f;
  TaxiButtonX = TaxiButtonY = TaxiButtonAnchorX = TaxiButtonAnchorY = 0;
  TaxiButtonShown = TaxiButtonActive = TaxiButtonPlace = TaxiButtonKeepCursor = PopupRowHovered = false;
}

void CAppForm::OnLButtonDown(UINT flags, CPoint point) {
  PendingClick = PendingClickState{kClickLeft, 0, 0};
  SetCapture();
  CFormView::OnLButtonDown(flags, point);
}

void CAppForm::OnLButtonUp(UINT flags, CPoint point) {
  LeftButtonHeld = false;
  ReleaseCapture();
  CFormView::OnLButtonUp(flags, point);
}

void CAppForm::OnRButtonDown(UINT flags, CPoint point) {
  PendingClick = PendingClickState{kClickRight, 0, 0};
  CFormView::OnRButtonDown(flags, point);
}

void CAppForm::OnRButtonUp(UINT flags, CPoint point) {
  POINT screen{point.x, point.y};
  ClientToScreen(&screen);
  ContextMenuRequest = true;
  ContextMenuPoint = screen;
  CFormView::OnRButtonUp(flags, point);
}

void CAppForm::OnViewportClicked() { PendingClick = PendingClickState{kClickLeft, 0, 0}; }

BOOL CAppForm::OnMouseWheel(UINT flags, short delta, CPoint point) {
  // During a demo the user's wheel does not act: it may only ask to stop the demo (the frame's
  // playback watch).
  if (RecorderMode == 2) {
    if (delta != 0) g_playbackWheel = delta;
    return CFormView::OnMouseWheel(flags, delta, point);
  }
  const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  // A follower's wheel sets no option: the option step shows the follower warning instead.
  if (!(groups->IsFollowerMode() || groups->IsCatchupMode()) && CurrentView == 0)
    MenuOptionCode = (static_cast<unsigned short>(delta) & 0x8000) ? kMenuOptionWheelTowards : kMenuOptionWheelAway;
  return CFormView::OnMouseWheel(flags, delta, point);
}

void CAppForm::OnNcMouseMove(UINT, CPoint) {
  if (CursorIndex == kCursorHand) SetCursorIndex(kCursorArrow);
}

BOOL CAppForm::OnSetCursor(CWnd*, UINT, UINT) {
  SetCursor(CursorOfIndex(CursorIndex));
  return TRUE;
}

void CAppForm::OnMenuSelect(UINT item, UINT flags, HMENU menu) {
  CFormView::OnMenuSelect(item, flags, menu);
  RedrawNeeded = true;
}

void CAppForm::OnSetFocus(CWnd* old) {
  CFormView::OnSetFocus(old);
  m_viewCapture.MarkScreenshotSaved();
  MapRepaintNow = true;
}

void CAppForm::DoInputFrame(CWnd* mainWindow) {
  CKeyboardInput& keyboard = GetKeyboardInput();
  // A minimised playback waits with the keyboard live; restored, it gives the user two seconds
  // before a click or key counts as wanting to stop it.
  const bool minimised = mainWindow && mainWindow->IsIconic();
  if (RecorderMode == 2 && minimised) {
    GetPlayBack().SetPaused(true);
    RecorderMode = 4;
    keyboard.SetLiveInput(true);
  } else if (RecorderMode == 4 && !minimised) {
    GetPlayBack().SetPaused(false);
    RecorderMode = 2;
    keyboard.SetLiveInput(false);
    PlaybackStartMs = plat::TickCount64() + kPlaybackResumeDelayMs;
    PlaybackStartPending = true;
  }

  const POINT cursor = PointerScreenPos();
  RECT window{};
  if (mainWindow) mainWindow->GetWindowRect(&window);
  MouseScreenPos = POINT{cursor.x - window.left, cursor.y - window.top};
  POINT client = cursor;
  ScreenToClient(&client);
  MousePos = client;

  if (RecorderMode == 2)
    DoWatchPlaybackCursor(window, MouseScreenPos, MousePos, *this);
  else
    g_cursorStopAsked = false;

  if (RecorderMode == 2) {
    CDemoInputState& demo = DemoInput();
    const bool watching = plat::TickCount64() >= PlaybackStartMs;
    if (watching) PlaybackStartPending = false;
    if (watching && PendingClick.button != demo.pendingClickKind) PostProcessEvent(Vekra::AskUserStopPlayback);
    // The recorded click is the one the frame acts on; the user's own is not replayed.
    PendingClick = PendingClickState{static_cast<std::uint16_t>(demo.pendingClickKind),
                                     static_cast<std::uint16_t>(demo.clickX), static_cast<std::uint16_t>(demo.clickY)};
    demo.pendingClickKind = 0;
    // A turn of the user's wheel asks once the player's own cursor placing is two seconds old.
    if (g_playbackWheel != 0 && plat::TickCount64() >= demo.playedCursorAtMs + kPlaybackResumeDelayMs)
      PostProcessEvent(Vekra::AskUserStopPlayback);
    g_playbackWheel = 0;
    if (watching) {
      const int key = keyboard.FirstLiveKey();
      if (key == kPlaybackStopKey && PlaybackStopOnR) {
        // Through the player, so its stop event hands the view back to the user; the display
        // flags go back here as well, with or without a listener for it.
        GetPlayBack().Stop();
        ResetPlaybackDisplayFlags();
        keyboard.SetLiveInput(true);
      } else if (key != CKeyboardInput::kNoKey) {
        PostProcessEvent(Vekra::AskUserStopPlayback);
      }
    }
    keyboard.Clear();
  }

  if (RecorderMode != 0) {
    // Recorded and replayed frames have the same length.
    if (FrameDeltaSeconds < RecorderFrameStepSeconds) {
      plat::Sleep(static_cast<DWORD>((RecorderFrameStepSeconds - FrameDeltaSeconds) * 1000.0f));
      (void)AppTimer(TIMER_GETELAPSEDTIME);
    }
    FrameDeltaSeconds = RecorderFrameStepSeconds;
  }

  FrameClick = PendingClick.button;
  PendingMenuOption = MenuOptionCode;
  if (PendingClick.button != kClickNone && PendingClick.x == 0 && PendingClick.y == 0) {
    PendingClick.x = static_cast<std::uint16_t>(MousePos.x);
    PendingClick.y = static_cast<std::uint16_t>(MousePos.y);
  }

  CDemoInputState& demo = DemoInput();
  if (RecorderMode == 1) {
    demo.clickKind = FrameClick;
    demo.clickX = PendingClick.x;
    demo.clickY = PendingClick.y;
    demo.menuCommand = PendingMenuOption;
    // A city load asked for in this frame is recorded as the command that asks for that city.
    demo.requestedCityId = GetLoadingState().CityId();
  }
  RecorderFrameTick();
  // A played Menu record is the option this frame performs.
  if (RecorderMode == 2 && demo.menuCommand != 0) PendingMenuOption = demo.menuCommand;
  demo.menuCommand = 0;
  // A web-view return is recorded once.
  demo.returnFromWebView = demo.returnFromWebViewConfirmed = false;
  if (RecorderMode == 2) {
    const POINT played{demo.playedCursorX, demo.playedCursorY};
    MouseScreenPos = played;
    POINT at{window.left + played.x, window.top + played.y};
    ScreenToClient(&at);
    MousePos = at;
  }
}

void CAppForm::DoCheckIfSignalMousePosition(CWnd* mainWindow) {
  if (MouseMoving && !MouseSignalRequest) return;
  const POINT cursor = PointerScreenPos();
  RECT window{};
  if (mainWindow) mainWindow->GetWindowRect(&window);
  const POINT at{cursor.x - window.left, cursor.y - window.top};
  if (at.x == MouseSignalPos.x && at.y == MouseSignalPos.y) {
    MouseMoving = false;
    if (MouseSignalRequest) {
      MouseSignalRequest = false;
      DoHLSignalMousePointerPos(at);
    }
    return;
  }
  MouseSignalPos = at;
  MouseSignalRequest = false;
  MouseMoving = true;
  DoHLSignalMousePointerPos(at);
  std::int32_t interval = CUniverse::GetInstance()->GetGroupsParams().GetIntParam(kMousePositionIntervalRow);
  if (interval <= 0) interval = kMousePositionIntervalMs;
  Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_Timer_MousePosition),
                                                interval);
}

void CAppForm::DoHLSignalMousePointerPos(POINT at) {
  auto event = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_MousePointerPosition);
  event->SetParamInt(L"MouseX", at.x);
  event->SetParamInt(L"MouseY", at.y);
  Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

void DoDrawGoByTaxiButton(int x, int y) {
  TaxiButtonTime = kTaxiButtonSeconds;
  TaxiButtonPlace = TaxiButtonShown = TaxiButtonActive = true;
  TaxiButtonX = TaxiButtonAnchorX = static_cast<std::uint16_t>(x);
  TaxiButtonY = TaxiButtonAnchorY = static_cast<std::uint16_t>(y);
  MapDirty = true;
  PopupRowHovered = false;
  TaxiButtonKeepCursor = true;
}

void DoTaxiButtonHover(float elapsedSeconds) {
  if (TaxiButtonTime > 0.0f) {
    TaxiButtonTime = std::max(TaxiButtonTime - elapsedSeconds, 0.0f);
    return;
  }
  if (!TaxiButtonShown) return;
  const int x = MousePos.x;
  const int y = MousePos.y;
  const int left = TaxiButtonX;
  const int top = TaxiButtonY - 20;
  const bool nearButton = x >= left - kTaxiButtonActiveMargin && x <= left + TaxiButtonWidth() + kTaxiButtonActiveMargin &&
                          y >= top - kTaxiButtonActiveMargin && y <= top + TaxiButtonHeight() + kTaxiButtonActiveMargin;
  const bool nearAnchor = std::abs(x - TaxiButtonAnchorX) <= kTaxiButtonStayMargin &&
                          std::abs(y - TaxiButtonAnchorY) <= kTaxiButtonStayMargin;
  if (TaxiButtonActive && !nearButton) {
    TaxiButtonActive = false;
    MapDirty = true;
  }
  TaxiButtonShown = (TaxiButtonActive && nearButton) || nearAnchor;
}

void CAppForm::DoRouteClick() {
  MouseOver2DActive = MouseOver2DTextField = false;
  app::SetInterfaceControllerState6(app::CursorControllerState() == 6);
  // The map square takes the mouse only in the map view; the search box is the one text field;
  // the legend's list and the frame band beside the map are not active.
  const int area = Find2DArea(MousePos.x, MousePos.y);
  MouseOver2DActive = (area == 0 && CurrentView == 2) || (area >= 1 && area <= 5);
  MouseOver2DTextField = area == 1;
  if (PendingMenuOption != 0) {
    DoActOnPendingMenuOption();
    MenuOptionCode = 0;
    PendingMenuOption = 0;
  }
  if (FrameClick != kClickNone) {
    if (g_clickRouter) g_clickRouter(FrameClick, PendingClick.x, PendingClick.y);
    PendingClick = PendingClickState{};
    FrameClick = kClickNone;
  }
}
