// The trackbar (slider): a horizontal groove with a thumb over a range. Keys and clicks move the
// thumb first and then tell the parent through WM_HSCROLL (the code in the low word, the thumb's
// position in the high word for TB_THUMBPOSITION and TB_THUMBTRACK), followed by TB_ENDTRACK.
#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/gdi/wingdi.h"
#include "platform/input/input.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_internal.h"

namespace {
namespace trackbar {

// pos stays within low to high: MoveBy and the range setters clamp it, and PositionAt yields only
// values in the range. When high is below low, low also serves as the upper bound, so pos equals
// low.
struct TrackbarState {
  int low = 0, high = 100, pos = 0;
  int line = 1, page = 20, ticFrequency = 1;
};

std::mutex g_mutex;
// The map is never deleted, so it outlives static destruction. Callers hold g_mutex for as long as
// they use the reference.
std::map<HWND, TrackbarState>& States() {
  static auto* states = new std::map<HWND, TrackbarState>();
  return *states;
}

// Returns a copy, so painting and hit testing can call window functions without holding g_mutex. A
// handle not seen before gets an entry with the defaults.
TrackbarState Get(HWND h) {
  std::scoped_lock lock(g_mutex);
  return States()[h];
}

// Runs f on the window's state under g_mutex and passes on its result. The mutex is not recursive,
// so f must not call Get or Update, nor send a message that comes back to this control.
template <typename F>
auto Update(HWND h, F f) {
  std::scoped_lock lock(g_mutex);
  return f(States()[h]);
}

constexpr int kMargin = 8;

// Both messages are sent synchronously and must go out with g_mutex released, because the parent
// may answer with TBM_GETPOS. Only the low 16 bits of the position fit: 70000 arrives as 4464.
void Scroll(HWND h, int code, int pos) {
  if (HWND parent = GetParent(h)) {
    SendMessageW(parent, WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)),
                 reinterpret_cast<LPARAM>(h));
    SendMessageW(parent, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(h));
  }
}

void MoveBy(HWND h, int code) {
  const int pos = Update(h, [&](TrackbarState& s) {
    switch (code) {
      case TB_LINEUP: s.pos -= s.line; break;
      case TB_LINEDOWN: s.pos += s.line; break;
      case TB_PAGEUP: s.pos -= s.page; break;
      case TB_PAGEDOWN: s.pos += s.page; break;
      case TB_TOP: s.pos = s.low; break;
      case TB_BOTTOM: s.pos = s.high; break;
      default: break;
    }
    // With the range 0 to 100, a page of 20 moves 95 to 115, which is cut back to 100. std::max
    // keeps the bounds in order, as std::clamp requires.
    s.pos = std::clamp(s.pos, s.low, std::max(s.low, s.high));
    return s.pos;
  });
  InvalidateRect(h, nullptr, FALSE);
  Scroll(h, code, pos);
}

int PositionAt(HWND h, int x) {
  RECT r;
  GetClientRect(h, &r);
  const TrackbarState s = Get(h);
  const int width = std::max<int>(1, r.right - 2 * kMargin);
  const int range = std::max(0, s.high - s.low);
  const int offset = std::clamp<int>(x - kMargin, 0, width);
  // Adding half the width rounds to the nearest position. In a client area 216 wide the groove is
  // 200; a click at x 59 with the range 0 to 100 gives offset 51 and (5100 + 100) / 200 = 26.
  return s.low + (offset * range + width / 2) / width;
}

void Paint(HWND h) {
  HDC dc = GetDC(h);
  if (!dc) return;
  RECT r;
  GetClientRect(h, &r);
  const TrackbarState s = Get(h);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  const int mid = (r.bottom - r.top) / 2 - 4;
  const int width = std::max<int>(1, r.right - 2 * kMargin);
  const RECT groove{kMargin, mid, r.right - kMargin, mid + 4};
  FillRect(dc, &groove, GetSysColorBrush(COLOR_BTNSHADOW));
  // At least 1, because it divides below and low may equal high.
  const int range = std::max(1, s.high - s.low);
  // A frequency of zero or less draws no ticks; the loop would never reach its end with it.
  if (s.ticFrequency > 0)
    for (int v = s.low; v <= s.high; v += s.ticFrequency) {
      const int x = kMargin + (v - s.low) * width / range;
      const RECT tick{x, mid + 12, x + 1, mid + 16};
      FillRect(dc, &tick, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
  const int x = kMargin + (s.pos - s.low) * width / range;
  const RECT thumb{x - 4, mid - 6, x + 5, mid + 10};
  FillRect(dc, &thumb, GetSysColorBrush(IsWindowEnabled(h) ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
  ReleaseDC(h, dc);
  ValidateRect(h, nullptr);
}

}  // namespace trackbar
}  // namespace

namespace plat::detail {

// State changes go through Update; redrawing and notifying follow once the lock is free.
LRESULT CALLBACK TrackbarProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace trackbar;
  switch (message) {
    case WM_PAINT: Paint(h); return 0;
    // Paint fills the whole client area itself, so nothing needs erasing first.
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return 0x0001;  // DLGC_WANTARROWS
    case WM_KEYDOWN:
      switch (static_cast<int>(wParam)) {
        case VK_LEFT: case VK_UP: MoveBy(h, TB_LINEUP); break;
        case VK_RIGHT: case VK_DOWN: MoveBy(h, TB_LINEDOWN); break;
        case VK_PRIOR: MoveBy(h, TB_PAGEUP); break;
        case VK_NEXT: MoveBy(h, TB_PAGEDOWN); break;
        case VK_HOME: MoveBy(h, TB_TOP); break;
        case VK_END: MoveBy(h, TB_BOTTOM); break;
        default: break;
      }
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      const int pos = PositionAt(h, GET_X_LPARAM(lParam));
      // Stored before Scroll, so a parent that asks for the position while handling the
      // notification gets the new one.
      Update(h, [&](TrackbarState& s) { s.pos = pos; });
      InvalidateRect(h, nullptr, FALSE);
      Scroll(h, TB_THUMBPOSITION, pos);
      return 0;
    }
    case TBM_GETPOS: return Get(h).pos;
    case TBM_GETRANGEMIN: return Get(h).low;
    case TBM_GETRANGEMAX: return Get(h).high;
    case TBM_SETPOS:
    case TBM_SETRANGE:
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
      // The program's own changes: the position stays inside the range, nothing is notified.
      Update(h, [&](TrackbarState& s) {
        if (message == TBM_SETPOS) s.pos = static_cast<int>(lParam);
        if (message == TBM_SETRANGE) {
          // Both ends travel as signed 16-bit halves of lParam, so a low word of 0xFFF6 means -10.
          s.low = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam)));
          s.high = static_cast<SHORT>(HIWORD(static_cast<DWORD>(lParam)));
        }
        if (message == TBM_SETRANGEMIN) s.low = static_cast<int>(lParam);
        if (message == TBM_SETRANGEMAX) s.high = static_cast<int>(lParam);
        s.pos = std::clamp(s.pos, s.low, std::max(s.low, s.high));
      });
      if (wParam) InvalidateRect(h, nullptr, FALSE);
      return 0;
    case TBM_SETTICFREQ: Update(h, [&](TrackbarState& s) { s.ticFrequency = static_cast<int>(wParam); }); return 0;
    case TBM_SETPAGESIZE: return Update(h, [&](TrackbarState& s) { return std::exchange(s.page, static_cast<int>(lParam)); });
    case TBM_GETPAGESIZE: return Get(h).page;
    case TBM_SETLINESIZE: return Update(h, [&](TrackbarState& s) { return std::exchange(s.line, static_cast<int>(lParam)); });
    case TBM_GETLINESIZE: return Get(h).line;
    case WM_NCDESTROY: {
      std::scoped_lock lock(g_mutex);
      // Without this the map would keep an entry for each destroyed trackbar.
      States().erase(h);
      return 0;
    }
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}

}  // namespace plat::detail
