// The tab control: one row of tabs above a framed body, the selection changed by click or arrow
// keys with TCN_SELCHANGING (which the parent may refuse) and TCN_SELCHANGE.
#include <algorithm>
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
namespace tabctl {

// One tab: its label, kept with its mnemonic marks, and the value the program attached to it.
struct Item {
  std::wstring text;
  LPARAM param = 0;
};

// What one control remembers between messages. An index of -1 in current or focus means no tab;
// the code that changes one sets the other to the same value, so TCM_GETCURFOCUS and TCM_GETCURSEL
// agree.
struct State {
  std::vector<Item> items;
  int current = -1;
  int focus = -1;
};

// Guards the map and the states in it. It is not recursive, so code holding it must not send
// messages: a parent answering with a TCM_ message on the same thread would come back here and
// block.
std::mutex g_mutex;
// State lives beside the window, keyed by its handle. The map is allocated once and not deleted,
// so it stays usable while other statics are being destroyed.
std::map<HWND, State>& States() {
  static auto* states = new std::map<HWND, State>();
  return *states;
}

// Hands out a copy, so measuring, painting and notifying can go on without the lock. The index
// operator creates a default state for a handle seen for the first time, which is why there is no
// separate creation step.
State Get(HWND h) {
  std::scoped_lock lock(g_mutex);
  return States()[h];
}

// Runs f on the live state under the lock and passes its result back. Keep f short and free of
// window calls.
template <typename F>
auto Update(HWND h, F f) {
  std::scoped_lock lock(g_mutex);
  return f(States()[h]);
}

int TabHeight() { return plat::ui::MeasureText(L"Ag").cy + 6; }

// Tabs sit side by side from the left; the selected one is drawn 2 pixels taller.
RECT ItemRect(const State& s, int index) {
  // Widths are summed from the left, at least 40 pixels each. With labels 20 and 50 pixels wide
  // the tabs become 40 (20 + 12 is too narrow) and 62 wide, spanning x 2 to 42 and 42 to 104. An
  // index outside the list yields an empty rectangle.
  int x = 2;
  const int height = TabHeight();
  for (int i = 0; i < static_cast<int>(s.items.size()); ++i) {
    const int width = std::max<int>(40, plat::ui::MeasureText(plat::ui::StripMnemonic(s.items[i].text)).cx + 12);
    if (i == index) return RECT{x, 2, x + width, 2 + height};
    x += width;
  }
  return RECT{0, 0, 0, 0};
}

// Tests the unselected rectangles, which touch but do not overlap, so a point belongs to at most
// one tab. The vertical test starts at 0 rather than r.top, so the two rows above a tab count as
// part of it.
int HitTest(const State& s, POINT p) {
  for (int i = 0; i < static_cast<int>(s.items.size()); ++i) {
    const RECT r = ItemRect(s, i);
    if (p.x >= r.left && p.x < r.right && p.y >= 0 && p.y < r.bottom) return i;
  }
  return -1;
}

// Sends synchronously, so the header may live on the stack and the parent's answer comes back as
// the result. Without a parent the answer is 0, which Choose takes as consent.
LRESULT Notify(HWND h, UINT code) {
  HWND parent = GetParent(h);
  if (!parent) return 0;
  NMHDR header{h, static_cast<UINT_PTR>(GetWindowLongPtrW(h, GWLP_ID)), code};
  return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// A change the user makes: the parent may refuse it before it happens.
void Choose(HWND h, int index) {
  // Works on a snapshot so that no lock is held while the parent handles either notification. An
  // index out of range, or the tab already selected, ends here without notifying; the key handler
  // relies on this at both ends of the row.
  const State s = Get(h);
  if (index < 0 || index >= static_cast<int>(s.items.size()) || index == s.current) return;
  if (Notify(h, TCN_SELCHANGING)) return;
  // The new index is stored before TCN_SELCHANGE goes out, so a parent that asks for the selection
  // in its handler gets the new tab.
  Update(h, [&](State& st) { st.current = st.focus = index; });
  InvalidateRect(h, nullptr, FALSE);
  Notify(h, TCN_SELCHANGE);
}

// Draws one-pixel edges, light at the top and left, dark at the right and bottom. The dark strips
// come later and therefore win the shared corner pixels.
void Frame(HDC dc, const RECT& r, bool openBottom) {
  HBRUSH light = GetSysColorBrush(COLOR_WINDOW), dark = GetSysColorBrush(COLOR_BTNSHADOW);
  const RECT top{r.left, r.top, r.right, r.top + 1}, left{r.left, r.top, r.left + 1, r.bottom},
      right{r.right - 1, r.top, r.right, r.bottom}, bottom{r.left, r.bottom - 1, r.right, r.bottom};
  FillRect(dc, &top, light);
  FillRect(dc, &left, light);
  FillRect(dc, &right, dark);
  if (!openBottom) FillRect(dc, &bottom, dark);
}

void Paint(HWND h) {
  HDC dc = GetDC(h);
  if (!dc) return;
  RECT client;
  GetClientRect(h, &client);
  const State s = Get(h);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  // The body frame is drawn before the tabs so that the selected tab can cover part of its top
  // edge. With a TabHeight of 20 that edge is row 21, while the enlarged selected tab fills rows 0
  // to 23 and its open bottom leaves no line between tab and page.
  const RECT body{0, TabHeight() + 1, client.right, client.bottom};
  Frame(dc, body, false);
  HGDIOBJ oldFont = SelectObject(dc, plat::ui::UiFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  for (int i = 0; i < static_cast<int>(s.items.size()); ++i) {
    RECT r = ItemRect(s, i);
    if (i == s.current) {
      r = RECT{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};  // joins the body
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    }
    Frame(dc, r, i == s.current);
    const std::wstring shown = plat::ui::StripMnemonic(s.items[i].text);
    const SIZE size = plat::ui::MeasureText(shown);
    TextOutW(dc, r.left + (r.right - r.left - size.cx) / 2, r.top + (r.bottom - r.top - size.cy) / 2, shown.c_str(),
             static_cast<int>(shown.size()));
  }
  // The old font goes back before the DC is released, so the shared UI font is not left selected
  // in it.
  SelectObject(dc, oldFont);
  ReleaseDC(h, dc);
  // Painting went through GetDC, which does not clear the update region as BeginPaint would;
  // without this WM_PAINT would keep coming.
  ValidateRect(h, nullptr);
}

// Fills in just the fields the caller's mask asks for. cchTextMax counts the terminator, so a
// buffer of 4 receives "Gen" and a null from "General".
void CopyItem(const Item& item, TCITEMW* out) {
  if ((out->mask & TCIF_TEXT) && out->pszText && out->cchTextMax > 0) {
    const std::size_t n = std::min<std::size_t>(item.text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
    std::copy_n(item.text.begin(), n, out->pszText);
    out->pszText[n] = L'\0';
  }
  if (out->mask & TCIF_PARAM) out->lParam = item.param;
}

// Fields outside the mask keep their value, and a null text pointer leaves the label as it was.
void ApplyItem(const TCITEMW& in, Item* item) {
  if ((in.mask & TCIF_TEXT) && in.pszText) item->text = in.pszText;
  if (in.mask & TCIF_PARAM) item->param = in.lParam;
}

}  // namespace tabctl
}  // namespace

namespace plat::detail {

// Changes from the mouse, the arrow keys and TCM_SETCURFOCUS go through Choose and notify the
// parent; the other messages edit or read the state directly and stay silent.
LRESULT CALLBACK TabControlProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace tabctl;
  switch (message) {
    case WM_PAINT: Paint(h); return 0;
    // Paint fills the whole client area itself, so erasing first would just add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return 0x0001;  // DLGC_WANTARROWS
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      Choose(h, HitTest(Get(h), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
      return 0;
    }
    case WM_KEYDOWN: {
      // With nothing selected current is -1: right then asks for tab 0, and left for -2, which
      // Choose ignores.
      const int current = Get(h).current;
      if (wParam == static_cast<WPARAM>(VK_LEFT)) Choose(h, current - 1);
      if (wParam == static_cast<WPARAM>(VK_RIGHT)) Choose(h, current + 1);
      return 0;
    }
    case TCM_GETITEMCOUNT: return static_cast<LRESULT>(Get(h).items.size());
    case TCM_INSERTITEMW: {
      if (!lParam) return -1;
      Item item;
      ApplyItem(*reinterpret_cast<const TCITEMW*>(lParam), &item);
      const LRESULT at = Update(h, [&](State& s) {
        // A position past the end appends. Inserting at or before the selected tab shifts it: with
        // tab 1 selected, an insert at 1 makes it tab 2, so the same page stays selected.
        const auto index = std::min<std::size_t>(static_cast<std::size_t>(wParam), s.items.size());
        s.items.insert(s.items.begin() + static_cast<std::ptrdiff_t>(index), item);
        // The first tab is selected; later ones keep the selected tab selected.
        if (s.current < 0) s.current = s.focus = 0;
        else if (static_cast<int>(index) <= s.current) ++s.current, s.focus = s.current;
        return static_cast<LRESULT>(index);
      });
      InvalidateRect(h, nullptr, FALSE);
      return at;
    }
    case TCM_DELETEITEM: {
      const bool done = Update(h, [&](State& s) {
        if (wParam >= s.items.size()) return false;
        const int index = static_cast<int>(wParam);
        s.items.erase(s.items.begin() + index);
        // Removing a tab before the selected one moves the index down, from 2 to 1 for example.
        // Removing the selected tab leaves none selected, and the parent is not told.
        if (index < s.current) --s.current;
        else if (index == s.current) s.current = -1;
        s.focus = s.current;
        return true;
      });
      InvalidateRect(h, nullptr, FALSE);
      return done ? TRUE : FALSE;
    }
    case TCM_DELETEALLITEMS:
      Update(h, [](State& s) { s = State{}; });
      InvalidateRect(h, nullptr, FALSE);
      return TRUE;
    case TCM_GETITEMW:
    case TCM_SETITEMW: {
      if (!lParam) return FALSE;
      return Update(h, [&](State& s) {
        if (wParam >= s.items.size()) return FALSE;
        if (message == TCM_GETITEMW) CopyItem(s.items[wParam], reinterpret_cast<TCITEMW*>(lParam));
        else ApplyItem(*reinterpret_cast<const TCITEMW*>(lParam), &s.items[wParam]);
        return TRUE;
      });
    }
    case TCM_GETITEMRECT: {
      const State s = Get(h);
      if (wParam >= s.items.size() || !lParam) return FALSE;
      *reinterpret_cast<RECT*>(lParam) = ItemRect(s, static_cast<int>(wParam));
      return TRUE;
    }
    case TCM_GETCURSEL: return Get(h).current;
    case TCM_SETCURSEL: {
      // The program's own change: no notification.
      const LRESULT previous = Update(h, [&](State& s) -> LRESULT {
        // The cast catches -1, and the second test catches indices past the end. The result is -1
        // both for a refused index and when no tab was selected before.
        if (static_cast<int>(wParam) < 0 || wParam >= s.items.size()) return -1;
        const int old = s.current;
        s.current = s.focus = static_cast<int>(wParam);
        return old;
      });
      InvalidateRect(h, nullptr, FALSE);
      return previous;
    }
    case TCM_GETCURFOCUS: return Get(h).focus;
    // Unlike TCM_SETCURSEL this takes the user's path, so the parent is notified and may refuse.
    case TCM_SETCURFOCUS: Choose(h, static_cast<int>(wParam)); return 0;
    case TCM_ADJUSTRECT: {
      // Window area <-> display area of the pages.
      if (!lParam) return 0;
      auto* r = reinterpret_cast<RECT*>(lParam);
      // The two directions are exact inverses. With a TabHeight of 20, top is 24, and a window
      // area of {0, 0, 200, 100} gives a display area of {4, 24, 196, 96}; a nonzero wParam turns
      // that back into the first.
      const int top = TabHeight() + 4, side = 4;
      if (wParam) *r = RECT{r->left - side, r->top - top, r->right + side, r->bottom + side};
      else *r = RECT{r->left + side, r->top + top, r->right - side, r->bottom - side};
      return 0;
    }
    // Drops the state with the window, so a later window given the same handle value starts empty.
    case WM_NCDESTROY: {
      std::scoped_lock lock(g_mutex);
      States().erase(h);
      return 0;
    }
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}

}  // namespace plat::detail
