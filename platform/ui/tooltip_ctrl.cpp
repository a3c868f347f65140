#include "platform/ui/tooltip_ctrl.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/input/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace {

constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr DWORD kTipBackground = 0xFFFFE1;  // the system's info colour
constexpr DWORD kTipBorder = 0x767676;
constexpr int kPadding = 3;
// The tip sits this far below the pointer, clear of the cursor.
constexpr int kBelowPointer = 20;

}  // namespace

CToolTipCtrl::~CToolTipCtrl() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  if (!parent || !parent->GetSafeHwnd()) return FALSE;
  HWND owner = parent->GetSafeHwnd();
  while (owner && (GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  CWnd* ownerWnd = CWnd::FromHandle(owner);
  (void)style;
  return CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, nullptr, L"", WS_POPUP, CRect(0, 0, 0, 0), ownerWnd, 0);
}

void CToolTipCtrl::Activate(BOOL active) {
  m_active = active != FALSE;
  if (!m_active) Pop();
}

int CToolTipCtrl::SetMaxTipWidth(int width) {
  const int previous = m_maxWidth;
  m_maxWidth = width;
  return previous;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCTSTR text, LPCRECT, UINT_PTR) {
  if (!wnd || !wnd->GetSafeHwnd()) return FALSE;
  m_tool = wnd->GetSafeHwnd();
  m_text = text ? text : L"";
  m_hasTool = true;
  return TRUE;
}

void CToolTipCtrl::SetDelayTime(DWORD which, int ms) {
  switch (which) {
    case TTDT_AUTOPOP: m_autoPopMs = ms; break;
    case TTDT_INITIAL: m_initialMs = ms; break;
    case TTDT_RESHOW: m_reshowMs = ms; break;
    case TTDT_AUTOMATIC:
      m_initialMs = ms;
      m_autoPopMs = ms * 10;
      m_reshowMs = ms / 5;
      break;
    default: break;
  }
}

int CToolTipCtrl::GetDelayTime(DWORD which) const {
  switch (which) {
    case TTDT_AUTOPOP: return m_autoPopMs;
    case TTDT_RESHOW: return m_reshowMs;
    default: return m_initialMs;
  }
}

void CToolTipCtrl::UpdateTipText(LPCTSTR text, CWnd*, UINT_PTR) {
  m_text = text ? text : L"";
  if (IsShown()) Show();
}

void CToolTipCtrl::RelayEvent(const MSG* msg) {
  if (!msg || !m_hWnd || !m_hasTool || msg->hwnd != m_tool) return;
  switch (msg->message) {
    case WM_MOUSEMOVE:
      if (m_active && !m_text.IsEmpty() && !IsShown()) SetTimer(kShowTimer, static_cast<UINT>(std::max(1, m_initialMs)), nullptr);
      break;
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_MOUSELEAVE: Pop(); break;
    default: break;
  }
}

void CToolTipCtrl::Pop() {
  if (!m_hWnd) return;
  KillTimer(kShowTimer);
  KillTimer(kPopTimer);
  if (IsWindowVisible()) ShowWindow(SW_HIDE);
}

void CToolTipCtrl::Show() {
  const std::wstring text = m_text.GetString();
  SIZE size = plat::ui::MeasureText(text);
  if (m_maxWidth >= 0) size.cx = std::min<LONG>(size.cx, m_maxWidth);
  const int w = size.cx + 2 * kPadding, h = size.cy + 2 * kPadding;
  POINT at{0, 0};
  GetCursorPos(&at);
  ::SetWindowPos(m_hWnd, nullptr, at.x, at.y + kBelowPointer, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  auto shape = std::make_shared<plat::WindowShape>();
  shape->width = w;
  shape->height = h;
  shape->inside.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 1);
  (void)plat::SetWindowShape(m_hWnd, std::move(shape));
  Paint();
  ShowWindow(SW_SHOWNOACTIVATE);
  if (m_autoPopMs > 0) SetTimer(kPopTimer, static_cast<UINT>(m_autoPopMs), nullptr);
}

void CToolTipCtrl::Paint() {
  const auto surface = plat::GetWindowSurface(m_hWnd);
  if (!surface || surface->width <= 0 || surface->height <= 0) return;
  const int w = surface->width, h = surface->height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      surface->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
          (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? kTipBorder : kTipBackground;
  plat::ui::DrawRuns(surface->pixels.data(), w, h, RECT{kPadding, kPadding, w - kPadding, h - kPadding},
                     {{0, 0, std::wstring(m_text.GetString()), RGB(0, 0, 0), false}});
}

LRESULT CToolTipCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kShowTimer) {
        KillTimer(kShowTimer);
        // Only while the pointer still rests over the tool.
        POINT p{0, 0};
        GetCursorPos(&p);
        if (m_active && ::WindowFromPoint(p) == m_tool) Show();
        return 0;
      }
      if (wParam == kPopTimer) {
        Pop();
        return 0;
      }
      break;
    case WM_PAINT:
      Paint();
      ValidateRect(nullptr);
      return 0;
    case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
    default: break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
