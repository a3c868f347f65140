#include "app/view_input.h"

#include "app/app_form.h"
#include "app/app_resources.h"
#include "app/cursors.h"
#include "app/main_view_state.h"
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

namespace {
ClickRouter g_clickRouter = nullptr;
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

void CAppForm::DoInputFrame(CWnd* mainWindow) {
  const POINT cursor = plat::GetCursorPos();
  RECT window{};
  if (mainWindow) mainWindow->GetWindowRect(&window);
  MouseScreenPos = POINT{cursor.x - window.left, cursor.y - window.top};
  POINT client = cursor;
  ScreenToClient(&client);
  MousePos = client;

  FrameClick = PendingClick.button;
  PendingMenuOption = MenuOptionCode;
  if (PendingClick.button != kClickNone && PendingClick.x == 0 && PendingClick.y == 0) {
    PendingClick.x = static_cast<std::uint16_t>(MousePos.x);
    PendingClick.y = static_cast<std::uint16_t>(MousePos.y);
  }
}

void CAppForm::DoRouteClick() {
  MouseOver2DActive = MouseOver2DTextField = false;
  if (PendingMenuOption != 0) {
    MenuOptionCode = 0;
    PendingMenuOption = 0;
  }
  if (FrameClick != kClickNone) {
    if (g_clickRouter) g_clickRouter(FrameClick, PendingClick.x, PendingClick.y);
    PendingClick = PendingClickState{};
    FrameClick = kClickNone;
  }
}
