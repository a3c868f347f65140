// The drop-down-list combo box: a closed box showing the selected entry. Up and Down (and a click,
// which steps to the next entry) change the selection and tell the parent with CBN_SELCHANGE; the
// program's own CB_SETCURSEL does not notify.
#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/input/input.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/paint.h"

namespace {
namespace combo {

// What one combo box remembers, keyed by its window handle. `current` is -1 for no selection and
// otherwise an index into `items`, so code that adds or removes entries has to adjust it in the
// same update.
struct ComboState {
  std::vector<std::wstring> items;
  int current = -1;
  HFONT font = nullptr;
};

// Guards the map below. It is not recursive: code that holds it must not call Get or Update, nor
// send a message that could come back to a combo box.
std::mutex g_mutex;
std::map<HWND, ComboState>& States() {
  static auto* states = new std::map<HWND, ComboState>();
  return *states;
}

// Returns a copy, so that callers can paint or send messages without holding the lock. Looking up
// a window that has no entry yet creates one with the defaults.
ComboState Get(HWND h) {
  std::scoped_lock lock(g_mutex);
  return States()[h];
}

// Runs `f` on the live state under the lock and passes on its result, so a check and the change
// that depends on it happen as one step.
template <typename F>
auto Update(HWND h, F f) {
  std::scoped_lock lock(g_mutex);
  return f(States()[h]);
}

// The size test has to come first, because std::equal reads as many characters from `b` as `a`
// has.
bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// Sends synchronously: the parent's handler runs before this returns and may query the box, so the
// lock must not be held here. The low word carries the control's id, the high word the code.
void Notify(HWND h, UINT code) {
  if (HWND parent = GetParent(h))
    SendMessageW(parent, WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(GetWindowLongPtrW(h, GWLP_ID)), static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(h));
}

// The window text follows the selection, as the closed box shows it.
void ShowSelection(HWND h) {
  const ComboState s = Get(h);
  const std::wstring text = s.current >= 0 ? s.items[static_cast<std::size_t>(s.current)] : std::wstring();
  DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(h, nullptr, FALSE);
}

// Selects an entry on behalf of the user, clamped to the list. With five entries, index 5 becomes
// 4, and -2 (Up with nothing selected) becomes 0. An empty list or an unchanged index ends without
// a notification. Otherwise the window text is updated before the parent hears of the change, so
// its handler reads the new entry.
void Choose(HWND h, int index) {
  const bool changed = Update(h, [&](ComboState& s) {
    if (s.items.empty()) return false;
    index = std::clamp(index, 0, static_cast<int>(s.items.size()) - 1);
    if (index == s.current) return false;
    s.current = index;
    return true;
  });
  if (!changed) return;
  ShowSelection(h);
  Notify(h, CBN_SELCHANGE);
}

// Draws through GetDC instead of BeginPaint, so the window has to be validated by hand at the end
// or it would stay marked for painting.
void Paint(HWND h) {
  HDC dc = GetDC(h);
  if (!dc) return;
  RECT r;
  GetClientRect(h, &r);
  const ComboState s = Get(h);
  FillRect(dc, &r, GetSysColorBrush(IsWindowEnabled(h) ? COLOR_WINDOW : COLOR_BTNFACE));
  HBRUSH dark = GetSysColorBrush(COLOR_BTNSHADOW);
  const RECT sides[4] = {{r.left, r.top, r.right, r.top + 1}, {r.left, r.bottom - 1, r.right, r.bottom},
                         {r.left, r.top, r.left + 1, r.bottom}, {r.right - 1, r.top, r.right, r.bottom}};
  for (const RECT& side : sides) FillRect(dc, &side, dark);
  // The arrow button takes 16 pixels but at most a third of the box: a box 30 pixels wide gives it
  // 10.
  const int arrow = std::min<int>(16, r.right / 3);
  const RECT button{r.right - arrow, r.top + 1, r.right - 1, r.bottom - 1};
  FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
  // Four one-pixel rows, 7, 5, 3 and 1 pixels wide, form the downward arrow.
  for (int row = 0; row < 4; ++row) {
    const int cx = (button.left + button.right) / 2, cy = (r.bottom - r.top) / 2 - 2 + row;
    const RECT line{cx - 3 + row, cy, cx + 4 - row, cy + 1};
    FillRect(dc, &line, GetSysColorBrush(COLOR_WINDOWTEXT));
  }
  HGDIOBJ oldFont = SelectObject(dc, s.font ? s.font : plat::ui::UiFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  if (s.current >= 0) {
    const std::wstring& text = s.items[static_cast<std::size_t>(s.current)];
    const SIZE size = plat::ui::MeasureText(text);
    TextOutW(dc, 3, (r.bottom - size.cy) / 2, text.c_str(), static_cast<int>(text.size()));
  }
  SelectObject(dc, oldFont);
  ReleaseDC(h, dc);
  ValidateRect(h, nullptr);
}

}  // namespace combo
}  // namespace

namespace plat::detail {

LRESULT CALLBACK ComboBoxProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace combo;
  switch (message) {
    case WM_PAINT: Paint(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return 0x0001;  // DLGC_WANTARROWS
    case WM_SETFONT:
      Update(h, [&](ComboState& s) { s.font = reinterpret_cast<HFONT>(wParam); });
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(Get(h).font);
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      const ComboState s = Get(h);
      if (!s.items.empty()) {
        const int count = static_cast<int>(s.items.size());
        // A click wraps round, unlike the arrow keys, which stop at the ends: with three entries,
        // index 2 is followed by 0.
        Choose(h, s.current < 0 ? 0 : (s.current + 1) % count);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      const ComboState s = Get(h);
      // For an empty list this is -1, which Choose ignores along with every other index.
      const int last = static_cast<int>(s.items.size()) - 1;
      switch (static_cast<int>(wParam)) {
        case VK_UP: case VK_LEFT: Choose(h, s.current - 1); break;
        case VK_DOWN: case VK_RIGHT: Choose(h, s.current + 1); break;
        case VK_HOME: Choose(h, 0); break;
        case VK_END: Choose(h, last); break;
        default: break;
      }
      return 0;
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      const LRESULT at = Update(h, [&](ComboState& s) -> LRESULT {
        std::size_t index = s.items.size();
        // A negative index appends, as CB_ADDSTRING does. An index equal to the count also
        // appends, and a larger one is refused.
        if (message == CB_INSERTSTRING && static_cast<int>(wParam) >= 0) {
          if (wParam > s.items.size()) return CB_ERR;
          index = wParam;
        }
        s.items.insert(s.items.begin() + static_cast<std::ptrdiff_t>(index), text ? text : L"");
        // Keeps the same entry selected when the new one lands at or before it: with index 2
        // selected, inserting at 1 makes it 3. No selection (-1) stays as it is.
        if (s.current >= static_cast<int>(index)) ++s.current;
        return static_cast<LRESULT>(index);
      });
      InvalidateRect(h, nullptr, FALSE);
      return at;
    }
    case CB_DELETESTRING: {
      const LRESULT left = Update(h, [&](ComboState& s) -> LRESULT {
        if (wParam >= s.items.size()) return CB_ERR;
        const int index = static_cast<int>(wParam);
        s.items.erase(s.items.begin() + index);
        // Deleting the selected entry clears the selection. Deleting an earlier one moves the
        // index down with its entry, so 2 becomes 1.
        if (index == s.current) s.current = -1;
        else if (index < s.current) --s.current;
        return static_cast<LRESULT>(s.items.size());
      });
      ShowSelection(h);
      return left;
    }
    case CB_RESETCONTENT:
      Update(h, [](ComboState& s) {
        s.items.clear();
        s.current = -1;
      });
      ShowSelection(h);
      return 0;
    case CB_GETCOUNT: return static_cast<LRESULT>(Get(h).items.size());
    case CB_GETCURSEL: return Get(h).current;
    case CB_SETCURSEL: {
      // -1 clears the selection; an index outside the list clears it too and reports CB_ERR.
      const LRESULT r = Update(h, [&](ComboState& s) -> LRESULT {
        const int index = static_cast<int>(wParam);
        if (index < 0 || index >= static_cast<int>(s.items.size())) {
          s.current = -1;
          return CB_ERR;
        }
        s.current = index;
        return index;
      });
      ShowSelection(h);
      return r;
    }
    case CB_GETLBTEXTLEN: {
      const ComboState s = Get(h);
      return wParam < s.items.size() ? static_cast<LRESULT>(s.items[wParam].size()) : CB_ERR;
    }
    case CB_GETLBTEXT: {
      const ComboState s = Get(h);
      // The caller's buffer must hold the text and a terminating null, one character more than
      // CB_GETLBTEXTLEN reports.
      if (wParam >= s.items.size() || !lParam) return CB_ERR;
      const std::wstring& text = s.items[wParam];
      std::copy(text.begin(), text.end(), reinterpret_cast<wchar_t*>(lParam));
      reinterpret_cast<wchar_t*>(lParam)[text.size()] = L'\0';
      return static_cast<LRESULT>(text.size());
    }
    case CB_FINDSTRINGEXACT: {
      const ComboState s = Get(h);
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      if (!text) return CB_ERR;
      // The search begins after the given entry and wraps, so that entry is tried last: with three
      // entries and wParam 1, the order is 2, 0, 1. A negative wParam starts at the top. With an
      // empty list the loop does not run, so the remainder is never taken by zero.
      const std::size_t start = static_cast<int>(wParam) < 0 ? 0 : wParam + 1;
      for (std::size_t i = 0; i < s.items.size(); ++i) {
        const std::size_t at = (start + i) % s.items.size();
        if (SameIgnoringCase(s.items[at], text)) return static_cast<LRESULT>(at);
      }
      return CB_ERR;
    }
    case WM_NCDESTROY: {
      std::scoped_lock lock(g_mutex);
      // Drops the state with the window, so that a later window given the same handle value starts
      // from the defaults.
      States().erase(h);
      return 0;
    }
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}

}  // namespace plat::detail
