/*
 * Shows a small text popup near the pointer after it has rested over one registered tool window.
 * The tool's messages must be passed to RelayEvent, which arms a timer on mouse moves; when it
 * fires, WindowProc checks the pointer and calls Show, which sizes, paints and reveals the tip and
 * starts a second timer to hide it. Pop is the common way out, for clicks, timeout and
 * deactivation. Create and AddTool must both have succeeded before relayed messages have an
 * effect. Show and Paint both wrap the text through Lines, so the size and the drawing agree.
 */
#include "platform/ui/tooltip_ctrl.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

// The window may already be gone, since an owned popup is destroyed with its owner, hence the
// check on the handle.
CToolTipCtrl::~CToolTipCtrl() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// Climbs from a child to its top-level window, because a popup is owned by a top-level window. The
// tip starts with no size and hidden; Show gives it both place and size.
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  if (!parent || !parent->GetSafeHwnd()) return FALSE;
  HWND owner = parent->GetSafeHwnd();
  while (owner && (GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  CWnd* ownerWnd = CWnd::FromHandle(owner);
  (void)style;
  return CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, nullptr, L"", WS_POPUP, CRect(0, 0, 0, 0), ownerWnd, 0);
}

// Switching off also cancels a pending tip. Switching on shows nothing until the next relayed
// mouse move.
void CToolTipCtrl::Activate(BOOL active) {
  m_active = active != FALSE;
  if (!m_active) Pop();
}

int CToolTipCtrl::SetMaxTipWidth(int width) {
  const int previous = m_maxWidth;
  m_maxWidth = width;
  return previous;
}

// There is one tool slot: a second call replaces the first tool and its text. The rectangle and id
// are ignored, so the whole window is the tool. Empty text keeps the tip from being armed.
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
    // One value sets all three: 500 gives 500 ms initial, 5000 ms auto-pop and 100 ms reshow.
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

// A visible tip goes through Show again, which refits it to the new text, moves it to the current
// pointer position and restarts its hide timer.
void CToolTipCtrl::UpdateTipText(LPCTSTR text, CWnd*, UINT_PTR) {
  m_text = text ? text : L"";
  if (IsShown()) Show();
}

void CToolTipCtrl::RelayEvent(const MSG* msg) {
  if (!msg || !m_hWnd || !m_hasTool || msg->hwnd != m_tool) return;
  switch (msg->message) {
    case WM_MOUSEMOVE:
      // Setting a timer with the same id restarts it, so the delay counts from the last move. The
      // lower bound of 1 keeps a negative delay from turning into a huge unsigned one.
      if (m_active && !m_text.IsEmpty() && !IsShown()) SetTimer(kShowTimer, static_cast<UINT>(std::max(1, m_initialMs)), nullptr);
      break;
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_MOUSELEAVE: Pop(); break;
    default: break;
  }
}

// Kills the show timer as well, so a click during the delay prevents the tip from appearing
// afterwards.
void CToolTipCtrl::Pop() {
  if (!m_hWnd) return;
  KillTimer(kShowTimer);
  KillTimer(kPopTimer);
  if (IsWindowVisible()) ShowWindow(SW_HIDE);
}

std::vector<std::wstring> CToolTipCtrl::Lines() const {
  // Words go on a line while it stays within the maximum width; a longer word stands alone.
  std::vector<std::wstring> lines;
  std::wstring line;
  const std::wstring text = m_text.GetString();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(L' ', at);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring word = text.substr(at, end - at);
    const std::wstring longer = line.empty() ? word : line + L' ' + word;
    // If "one two" fits but "one two three" does not, the result is "one two" and "three". A
    // maximum of zero or less turns wrapping off.
    if (!line.empty() && m_maxWidth > 0 && plat::ui::MeasureText(longer).cx > m_maxWidth) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    at = end + 1;
  }
  // Empty text still yields one empty line, so callers can count on at least one.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

void CToolTipCtrl::Show() {
  const std::vector<std::wstring> lines = Lines();
  int textWidth = 0, lineHeight = 0;
  for (const std::wstring& line : lines) {
    const SIZE size = plat::ui::MeasureText(line);
    textWidth = std::max<int>(textWidth, size.cx);
    lineHeight = std::max<int>(lineHeight, size.cy);
  }
  // A single word wider than the maximum does not widen the tip.
  if (m_maxWidth > 0) textWidth = std::min(textWidth, m_maxWidth);
  // Each line gets the height of the tallest. Two lines, 80 pixels wide and 14 high, give a tip of
  // 86 by 34.
  const int w = textWidth + 2 * kPadding, h = lineHeight * static_cast<int>(lines.size()) + 2 * kPadding;
  POINT at{0, 0};
  GetCursorPos(&at);
  ::SetWindowPos(m_hWnd, nullptr, at.x, at.y + kBelowPointer, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  // Marks each pixel as inside, making the shape the full rectangle. It has to be rebuilt here
  // because its size must match the new window size.
  auto shape = std::make_shared<plat::WindowShape>();
  shape->width = w;
  shape->height = h;
  shape->inside.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 1);
  (void)plat::SetWindowShape(m_hWnd, std::move(shape));
  // Painted after sizing, as Paint takes its dimensions from the window's surface, and before
  // showing, so old contents do not appear first.
  Paint();
  ShowWindow(SW_SHOWNOACTIVATE);
  // A delay of zero or less leaves the tip up until something else calls Pop.
  if (m_autoPopMs > 0) SetTimer(kPopTimer, static_cast<UINT>(m_autoPopMs), nullptr);
}

// Writes the surface's pixels directly, row by row, with the outermost pixel on each side as the
// border.
void CToolTipCtrl::Paint() {
  const auto surface = plat::GetWindowSurface(m_hWnd);
  if (!surface || surface->width <= 0 || surface->height <= 0) return;
  const int w = surface->width, h = surface->height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      surface->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
          (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? kTipBorder : kTipBackground;
  std::vector<plat::ui::TextRun> runs;
  int y = 0;
  for (const std::wstring& line : Lines()) {
    runs.push_back({0, y, line, RGB(0, 0, 0), false});
    // Advances by each line's own height, which cannot exceed the height Show reserved per line,
    // so the text fits vertically.
    y += plat::ui::MeasureText(line).cy;
  }
  plat::ui::DrawRuns(surface->pixels.data(), w, h, RECT{kPadding, kPadding, w - kPadding, h - kPadding}, runs);
}

LRESULT CToolTipCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kShowTimer) {
        // Window timers repeat, so this one is stopped to make it fire once per arming.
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
