// The menu bar's layout and the modal menu loop: popups open as windows of class "#32768" owned
// by the frame; the owner hears WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT,
// WM_ENTERIDLE (MSGF_MENU) and WM_EXITMENULOOP, and gets the chosen command as a posted WM_COMMAND.
#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/input/input.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/menu_internal.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"

namespace plat::menu {
namespace {

constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 8;
constexpr int kBarPadding = 8;
constexpr wchar_t kPopupClass[] = L"#32768";

int CaptionOf(HWND hwnd) {
  // WS_CAPTION is made of two style bits, so both must be set; a window with only WS_BORDER has no
  // caption and gets 0.
  return (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & WS_CAPTION) == WS_CAPTION ? plat::kCaptionHeight : 0;
}

// One open popup. In LoopState::open the first level hangs from the bar, and each later one is a
// submenu of the level before it; `hot` is -1 while nothing is lit.
struct Level {
  HMENU menu = nullptr;
  HWND window = nullptr;
  int hot = -1;
};

// State of one run of the loop, living on the stack of RunMenuLoop. Handlers do not leave the loop
// themselves: they set `done`, and `command` stays 0 unless an item was chosen.
struct LoopState {
  HWND owner = nullptr;
  HMENU bar = nullptr;
  int barHot = -1;
  std::vector<Level> open;
  bool done = false;
  UINT command = 0;
  // Limits WM_ENTERIDLE to one per quiet spell; a pass that handled input clears it again.
  bool idleSent = false;
  // Set by PreTranslate when it takes mouse or key-down input, and cleared before each pump.
  bool busy = false;
};

LoopState* g_loop = nullptr;  // the running loop (menus run on one thread at a time)

struct Entry {
  std::wstring text;
  UINT flags = 0;
  UINT id = 0;
  HMENU sub = nullptr;
};

// Returns a copy so that callers can send messages and draw without the store's lock. A handler in
// the owner may well call EnableMenuItem or the like, which would deadlock if the lock were still
// held. An unknown handle gives an empty list.
std::vector<Entry> Entries(HMENU h) {
  std::vector<Entry> out;
  Menus& m = All();
  std::scoped_lock lock(m.mutex);
  if (Menu* menu = Find(m, h))
    for (const Item& it : menu->items) out.push_back({it.text, it.flags, it.id, it.sub});
  return out;
}

// Item rectangles of a popup in its client coordinates, and the popup's size.
std::vector<RECT> PopupRects(HMENU h, SIZE* size) {
  const std::vector<Entry> entries = Entries(h);
  // The width is the widest text plus 48 for the check mark, arrow and margins, but at least 120.
  // A widest text of 100 gives 148; one of 50 still gives 120.
  int width = 120;
  for (const Entry& e : entries)
    if (!(e.flags & MF_SEPARATOR)) width = std::max<int>(width, plat::ui::MeasureText(e.text).cx + 48);
  std::vector<RECT> rects;
  // Items stack from y = 2. A command, a separator and a command take 2 to 22, 22 to 30 and 30 to
  // 50, and the height comes to 52.
  int y = 2;
  for (const Entry& e : entries) {
    const int h2 = (e.flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
    rects.push_back(RECT{2, y, width - 2, y + h2});
    y += h2;
  }
  if (size) *size = SIZE{width, y + 2};
  return rects;
}

// Grayed items count as selectable: they can be lit and reported to the owner, but Choose refuses
// them.
bool Selectable(const Entry& e) { return !(e.flags & MF_SEPARATOR); }
bool Enabled(const Entry& e) { return !(e.flags & (MF_GRAYED | MF_DISABLED)); }

// The pointer goes into the `open` vector, so it must not be kept across opening or closing a
// popup.
Level* LevelOfWindow(HWND hwnd) {
  if (!g_loop) return nullptr;
  for (Level& l : g_loop->open)
    if (l.window == hwnd) return &l;
  return nullptr;
}

void PaintPopup(HWND hwnd) {
  Level* level = LevelOfWindow(hwnd);
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  RECT client;
  GetClientRect(hwnd, &client);
  HBRUSH face = GetSysColorBrush(COLOR_MENU);
  FillRect(dc, &client, face);
  // There is no level yet while CreateWindowExW is still running, because OpenPopup adds it
  // afterwards; a paint at that moment fills only the background.
  if (level) {
    const std::vector<Entry> entries = Entries(level->menu);
    const std::vector<RECT> rects = PopupRects(level->menu, nullptr);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, plat::ui::UiFont());
    // Entries and rectangles come from two separate snapshots of the menu, hence the bound on both
    // sizes.
    for (std::size_t i = 0; i < entries.size() && i < rects.size(); ++i) {
      const Entry& e = entries[i];
      const RECT& r = rects[i];
      if (e.flags & MF_SEPARATOR) {
        const RECT line{r.left + 4, (r.top + r.bottom) / 2, r.right - 4, (r.top + r.bottom) / 2 + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
        continue;
      }
      const bool hot = static_cast<int>(i) == level->hot;
      if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, !Enabled(e) ? GetSysColor(COLOR_GRAYTEXT)
                                   : GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
      const std::wstring shown = plat::ui::StripMnemonic(e.text);
      const SIZE size = plat::ui::MeasureText(e.text);
      const int ty = r.top + (kItemHeight - size.cy) / 2;
      TextOutW(dc, r.left + 20, ty, shown.c_str(), static_cast<int>(shown.size()));
      if (e.flags & MF_CHECKED) TextOutW(dc, r.left + 6, ty, L"\u2713", 1);
      if (e.sub) TextOutW(dc, r.right - 14, ty, L"\u25B8", 1);
    }
    SelectObject(dc, oldFont);
  }
  ReleaseDC(hwnd, dc);
  // Drawing goes through GetDC rather than BeginPaint, so the update region has to be cleared by
  // hand or the window would keep asking for WM_PAINT.
  ValidateRect(hwnd, nullptr);
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: PaintPopup(hwnd); return 0;
    case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void RegisterPopupClass() {
  static const bool registered = [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = kPopupClass;
    RegisterClassW(&wc);
    return true;
  }();
  (void)registered;
}

// Takes the lock itself, and does nothing if a handler has destroyed the menu in the meantime.
void SetMenuWindow(HMENU h, HWND window) {
  Menus& m = All();
  std::scoped_lock lock(m.mutex);
  if (Menu* menu = Find(m, h)) menu->window = window;
}

void Select(LoopState& st, HMENU menu, int index, bool mouse) {
  const std::vector<Entry> entries = Entries(menu);
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return;
  const Entry& e = entries[index];
  UINT flags = (e.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR)) | MF_HILITE;
  if (mouse) flags |= MF_MOUSESELECT;
  // WM_MENUSELECT names a popup by its index and a command by its id. A plain popup at index 2
  // sends item 2 with flags 0x0090, or 0x8090 when the mouse selected it.
  const UINT item = e.sub ? static_cast<UINT>(index) : e.id;
  SendMessageW(st.owner, WM_MENUSELECT, MAKEWPARAM(static_cast<WORD>(item), static_cast<WORD>(flags)),
               reinterpret_cast<LPARAM>(menu));
}

void Repaint(HWND hwnd) {
  if (!hwnd) return;
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
}

// `depth` is the number of levels that stay open, so 0 closes them all. The innermost goes first,
// and each is taken off the list before its window is destroyed, so messages sent during the
// destruction no longer find it.
void CloseLevelsFrom(LoopState& st, std::size_t depth) {
  while (st.open.size() > depth) {
    Level l = st.open.back();
    st.open.pop_back();
    SetMenuWindow(l.menu, nullptr);
    if (l.window) DestroyWindow(l.window);
  }
}

// Opens `menu` as a popup at the screen point.
void OpenPopup(LoopState& st, HMENU menu, int index, POINT at) {
  // Sent before anything is measured, so that the owner can still change the items; the size and
  // the drawing then reflect those changes.
  SendMessageW(st.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
               MAKELPARAM(static_cast<WORD>(index), FALSE));
  RegisterPopupClass();
  SIZE size;
  PopupRects(menu, &size);
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPopupClass, L"", WS_POPUP | WS_BORDER, at.x, at.y,
                                size.cx, size.cy, st.owner, nullptr, nullptr, nullptr);
  // The level is added even if the window could not be created; code that uses `window` therefore
  // has to cope with null.
  st.open.push_back(Level{menu, window, -1});
  SetMenuWindow(menu, window);
  if (window) {
    // Shown without activation, so the owner stays the active window while its menu is open.
    ShowWindow(window, SW_SHOWNA);
    Repaint(window);
  }
}

void OpenBarItem(LoopState& st, int index, bool mouse) {
  CloseLevelsFrom(st, 0);
  st.barHot = index;
  DrawMenuBar(st.owner);
  Select(st, st.bar, index, mouse);
  const std::vector<RECT> items = BarItemRects(st.owner);
  HMENU sub = GetSubMenu(st.bar, index);
  // A bar item without a popup is still lit and reported; there is just nothing to open.
  if (!sub || static_cast<std::size_t>(index) >= items.size()) return;
  RECT wr;
  GetWindowRect(st.owner, &wr);
  // Bar rectangles are relative to the window's top left corner, not its client area. With the
  // owner at (100, 50), an item with left 40 and bottom 45 opens its popup at (140, 95).
  OpenPopup(st, sub, index, POINT{wr.left + items[index].left, wr.top + items[index].bottom});
}

void Choose(LoopState& st, const Entry& e) {
  // A disabled item leaves the menu open and the loop running.
  if (!Enabled(e)) return;
  st.command = e.id;
  st.done = true;
}

void SetHot(LoopState& st, std::size_t depth, int index, bool mouse) {
  Level& level = st.open[depth];
  // Returning early on the same index keeps mouse moves within one item from closing its submenu
  // or repeating WM_MENUSELECT.
  if (level.hot == index) return;
  // Only deeper levels are removed, so the `level` reference stays valid.
  CloseLevelsFrom(st, depth + 1);
  level.hot = index;
  Repaint(level.window);
  if (index < 0) return;
  Select(st, level.menu, index, mouse);
}

int Step(const std::vector<Entry>& entries, int from, int direction);

// A submenu opened from the keyboard comes with its first item lit, so the next Down moves on
// from it; one the pointer opens lights nothing.
void OpenSubOfHot(LoopState& st, std::size_t depth, bool keyboard = false) {
  Level& level = st.open[depth];
  const std::vector<Entry> entries = Entries(level.menu);
  if (level.hot < 0 || !entries[level.hot].sub || !Enabled(entries[level.hot])) return;
  // The pointer resting on the item opens its submenu once; each further move there must not
  // stack another copy, or Escape closes one copy at a time and seems to do nothing.
  if (st.open.size() > depth + 1 && st.open[depth + 1].menu == entries[level.hot].sub) return;
  CloseLevelsFrom(st, depth + 1);
  const std::vector<RECT> rects = PopupRects(level.menu, nullptr);
  RECT wr;
  GetWindowRect(level.window, &wr);
  const HMENU sub = entries[level.hot].sub;
  // Copied out because OpenPopup appends to `st.open`, which may move the vector's elements and
  // leave `level` dangling.
  const int hot = level.hot;
  OpenPopup(st, sub, hot, POINT{wr.right - 4, wr.top + rects[hot].top});
  if (keyboard && st.open.size() == depth + 2) SetHot(st, depth + 1, Step(Entries(sub), -1, 1), false);
}

int Step(const std::vector<Entry>& entries, int from, int direction) {
  const int n = static_cast<int>(entries.size());
  if (n == 0) return -1;
  int i = from;
  for (int tries = 0; tries < n; ++tries) {
    // Wraps at both ends and treats -1 as just outside the list. With four entries, 3 going down
    // gives (3 + 1 + 4) % 4 = 0, and -1 going up starts from 4 and gives 3. Separators are stepped
    // over, and after n tries without a selectable entry the result is -1.
    i = ((i < 0 ? (direction > 0 ? -1 : n) : i) + direction + n) % n;
    if (Selectable(entries[i])) return i;
  }
  return -1;
}

void HandleKey(LoopState& st, WPARAM key) {
  const int vk = static_cast<int>(key);
  const int bars = GetMenuItemCount(st.bar);
  switch (vk) {
    case VK_ESCAPE:
      if (!st.open.empty()) {
        // Escape peels off one level at a time. Closing the last popup leaves the bar item lit and
        // reports it to the owner again; the next Escape ends the loop.
        CloseLevelsFrom(st, st.open.size() - 1);
        if (st.open.empty() && st.barHot >= 0) Select(st, st.bar, st.barHot, false);
        else if (!st.open.empty()) Repaint(st.open.back().window);
      } else {
        st.done = true;
      }
      return;
    case VK_LEFT: case VK_RIGHT:
      // Left inside a submenu only goes back to its parent; from a first-level popup it moves
      // along the bar.
      if (st.open.size() > 1 && vk == VK_LEFT) {
        CloseLevelsFrom(st, st.open.size() - 1);
        return;
      }
      if (vk == VK_RIGHT && !st.open.empty()) {
        const std::size_t depth = st.open.size() - 1;
        const std::vector<Entry> entries = Entries(st.open[depth].menu);
        if (st.open[depth].hot >= 0 && entries[st.open[depth].hot].sub) {
          OpenSubOfHot(st, depth, true);
          return;
        }
      }
      if (bars > 0) {
        // Adding bars - 1 is a step back without a negative remainder: with three items, Left from
        // 0 gives (0 + 2) % 3 = 2.
        const int next = ((st.barHot < 0 ? 0 : st.barHot) + (vk == VK_RIGHT ? 1 : bars - 1)) % bars;
        if (st.open.empty()) {
          st.barHot = next;
          DrawMenuBar(st.owner);
          Select(st, st.bar, next, false);
        } else {
          OpenBarItem(st, next, false);
        }
      }
      return;
    case VK_UP: case VK_DOWN: {
      if (st.open.empty()) {
        // With only the bar lit, the arrow first opens the popup and then lights its first or last
        // item in the same key press. A bar item without a popup leaves the list empty, and the
        // key ends there.
        if (st.barHot >= 0) OpenBarItem(st, st.barHot, false);
        if (st.open.empty()) return;
      }
      const std::size_t depth = st.open.size() - 1;
      const std::vector<Entry> entries = Entries(st.open[depth].menu);
      SetHot(st, depth, Step(entries, st.open[depth].hot, vk == VK_DOWN ? 1 : -1), false);
      return;
    }
    case VK_RETURN: {
      if (st.open.empty()) {
        if (st.barHot >= 0) OpenBarItem(st, st.barHot, false);
        return;
      }
      const std::size_t depth = st.open.size() - 1;
      const std::vector<Entry> entries = Entries(st.open[depth].menu);
      const int hot = st.open[depth].hot;
      if (hot < 0) return;
      if (entries[hot].sub) OpenSubOfHot(st, depth, true);
      else Choose(st, entries[hot]);
      return;
    }
    default: break;
  }
  // A mnemonic letter: of the open popup, else of the bar.
  const wchar_t letter = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(vk)));
  // Virtual key codes of letters and digits equal their uppercase characters, so the key-down
  // message is enough for the match. The first entry with the letter wins; entries without a
  // mnemonic leave `m` at 0 and are passed over.
  auto match = [&](const std::vector<Entry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      wchar_t m = 0;
      plat::ui::StripMnemonic(entries[i].text, &m);
      if (m && static_cast<wchar_t>(std::towupper(static_cast<wint_t>(m))) == letter) return static_cast<int>(i);
    }
    return -1;
  };
  // While a popup is open, a letter it does not know is dropped rather than tried on the bar.
  if (!st.open.empty()) {
    const std::size_t depth = st.open.size() - 1;
    const std::vector<Entry> entries = Entries(st.open[depth].menu);
    if (const int i = match(entries); i >= 0) {
      SetHot(st, depth, i, false);
      if (entries[i].sub) OpenSubOfHot(st, depth, true);
      else Choose(st, entries[i]);
    }
    return;
  }
  std::vector<Entry> bar = Entries(st.bar);
  if (const int i = match(bar); i >= 0) OpenBarItem(st, i, false);
}

// Uses nothing of the state but `owner`, which BarItemAtPoint relies on. Right and bottom edges
// are exclusive, so neighbouring items do not both claim a point.
int BarItemAt(LoopState& st, POINT screen) {
  RECT wr;
  GetWindowRect(st.owner, &wr);
  const std::vector<RECT> items = BarItemRects(st.owner);
  const POINT p{screen.x - wr.left, screen.y - wr.top};
  for (std::size_t i = 0; i < items.size(); ++i)
    if (p.x >= items[i].left && p.x < items[i].right && p.y >= items[i].top && p.y < items[i].bottom)
      return static_cast<int>(i);
  return -1;
}

// The open level under a screen point and the item there (-1 between items).
int PopupItemAt(LoopState& st, POINT screen, std::size_t* depth) {
  // Searched from the innermost level outwards, because a submenu overlaps the right edge of its
  // parent by a few pixels and lies on top there.
  for (std::size_t d = st.open.size(); d-- > 0;) {
    RECT wr;
    if (!st.open[d].window || !GetWindowRect(st.open[d].window, &wr)) continue;
    if (screen.x < wr.left || screen.x >= wr.right || screen.y < wr.top || screen.y >= wr.bottom) continue;
    *depth = d;
    const std::vector<RECT> rects = PopupRects(st.open[d].menu, nullptr);
    const std::vector<Entry> entries = Entries(st.open[d].menu);
    POINT c = screen;
    ScreenToClient(st.open[d].window, &c);
    // Only y is compared, as the point is already known to be inside the window. A separator or
    // the margin gives -1, which callers must tell apart from -2.
    for (std::size_t i = 0; i < rects.size(); ++i)
      if (c.y >= rects[i].top && c.y < rects[i].bottom) return Selectable(entries[i]) ? static_cast<int>(i) : -1;
    return -1;
  }
  return -2;  // over no popup
}

void HandleMouse(LoopState& st, UINT message, POINT screen) {
  std::size_t depth = 0;
  const int item = PopupItemAt(st, screen, &depth);
  if (item != -2) {
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN) {
      // A submenu that Escape closed stays closed while the pointer stays on its item.
      const bool moved = st.open[depth].hot != item;
      SetHot(st, depth, item, true);
      if (item >= 0 && (moved || message == WM_LBUTTONDOWN) && Entries(st.open[depth].menu)[item].sub)
        OpenSubOfHot(st, depth);
    } else if (message == WM_LBUTTONUP && item >= 0) {
      // A release picks the command, so pressing on the bar, dragging down and letting go works as
      // well as two clicks. On a popup item the release does nothing, the press having opened it.
      const Entry e = Entries(st.open[depth].menu)[item];
      if (!e.sub) Choose(st, e);
    }
    return;
  }
  const int bar = BarItemAt(st, screen);
  if (bar >= 0) {
    if (message == WM_LBUTTONDOWN) {
      // A second press on the bar item whose popup is open closes the whole menu.
      if (bar == st.barHot && !st.open.empty()) st.done = true;
      else OpenBarItem(st, bar, true);
    } else if (message == WM_MOUSEMOVE && !st.open.empty() && bar != st.barHot) {
      OpenBarItem(st, bar, true);
    }
    return;
  }
  // A press outside the menu ends the loop. PreTranslate still reports it as handled, so that
  // click does not reach the window under the pointer.
  if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) st.done = true;
}

bool IsMouse(UINT m) {
  return m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_LBUTTONDBLCLK ||
         m == WM_RBUTTONDOWN || m == WM_RBUTTONUP;
}

// Takes the input the loop owns; everything else is delivered as usual.
bool PreTranslate(MSG& msg) {
  LoopState* st = g_loop;
  // Once the loop is done, the messages left in this pump go to their windows as usual.
  if (!st || st->done) return false;
  if (IsMouse(msg.message)) {
    st->busy = true;
    POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    // Mouse messages carry client coordinates of whichever window received them, so they are
    // brought to screen coordinates, the common ground for popups and bar.
    ClientToScreen(msg.hwnd, &p);
    // The second press of a quick pair arrives as a double click; treated as a plain press, it is
    // not lost.
    HandleMouse(*st, msg.message == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : msg.message, p);
    return true;
  }
  if (msg.message == WM_SYSCOMMAND && (msg.wParam & 0xFFF0) == SC_MOUSEMENU && msg.hwnd == st->owner) {
    st->busy = true;
    // This command's point is already in screen coordinates and needs no conversion. The low four
    // bits of wParam were masked off before the comparison.
    HandleMouse(*st, WM_LBUTTONDOWN, POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)});
    return true;
  }
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
    st->busy = true;
    HandleKey(*st, msg.wParam);
    return true;
  }
  // Swallowed so that keys used in the menu do not leave stray releases or characters for the
  // focused window.
  if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP || msg.message == WM_CHAR) return true;
  return false;
}

}  // namespace

std::vector<RECT> BarItemRects(HWND hwnd) {
  std::vector<RECT> rects;
  HMENU bar = GetMenu(hwnd);
  if (!bar || !IsMenu(bar)) return rects;
  const int top = CaptionOf(hwnd);
  int x = 0;
  for (const Entry& e : Entries(bar)) {
    // Each item is its text width plus 8 on either side: texts 24 and 30 wide span 0 to 40 and 40
    // to 86.
    const int w = plat::ui::MeasureText(e.text).cx + 2 * kBarPadding;
    rects.push_back(RECT{x, top, x + w, top + plat::kMenuBarHeight});
    x += w;
  }
  return rects;
}

int HotBarItem(HWND hwnd) { return g_loop && g_loop->owner == hwnd ? g_loop->barHot : -1; }

UINT RunMenuLoop(HWND owner, int barItem, bool mouse, bool openPopup) {
  HMENU bar = GetMenu(owner);
  // A menu loop cannot be nested: a call made while one is running returns 0 at once.
  if (g_loop || !bar || !IsMenu(bar)) return 0;
  plat::MessageLoop* loop = plat::MessageLoop::Current();
  if (!loop) return 0;
  LoopState st;
  st.owner = owner;
  st.bar = bar;
  // Set before the first message, so the owner's handlers already see InMenuLoop return true.
  g_loop = &st;
  SendMessageW(owner, WM_ENTERMENULOOP, FALSE, 0);
  SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  if (barItem >= 0) {
    if (openPopup) {
      OpenBarItem(st, barItem, mouse);
    } else {
      st.barHot = barItem;
      Select(st, bar, barItem, mouse);
    }
  }
  const DWORD thread = plat::GetCurrentThreadId();
  // A handler may destroy the owner during the loop, so its handle is checked on every pass and
  // again before the closing messages.
  while (!st.done && IsWindow(owner)) {
    plat::screen::Pump();
    st.busy = false;
    if (!loop->PumpPending(&PreTranslate)) break;  // a quit ends the menu too; it stays pending
    while (plat::PaintOnePending(thread)) {
    }
    if (st.done) break;
    if (!st.busy && !st.idleSent) {
      st.idleSent = true;
      HWND shown = st.open.empty() ? nullptr : st.open.back().window;
      SendMessageW(owner, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(shown));
    } else if (st.busy) {
      st.idleSent = false;
    }
    // Only a pass without input waits; after input the loop goes round again at once.
    if (!st.busy) loop->WaitForWork(10);
  }
  CloseLevelsFrom(st, 0);
  st.barHot = -1;
  // Cleared before the owner hears of the end, so its handlers find no loop running and no bar
  // item lit.
  g_loop = nullptr;
  if (IsWindow(owner)) {
    DrawMenuBar(owner);
    // Flags 0xFFFF with a null menu are the usual sign in WM_MENUSELECT that the menu has closed.
    SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageW(owner, WM_EXITMENULOOP, FALSE, 0);
    // Posted rather than sent, so the command runs after this function has unwound; a dialog
    // opened by it does not sit inside the menu loop.
    if (st.command) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(st.command), 0), 0);
  }
  return st.command;
}

bool InMenuLoop() { return g_loop != nullptr; }

int BarItemAtPoint(HWND owner, POINT screen) {
  LoopState probe;
  probe.owner = owner;
  return BarItemAt(probe, screen);
}

int BarItemForMnemonic(HWND owner, wchar_t letter) {
  HMENU bar = GetMenu(owner);
  if (!bar || !IsMenu(bar)) return -1;
  const std::vector<Entry> entries = Entries(bar);
  const auto upper = [](wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    wchar_t m = 0;
    plat::ui::StripMnemonic(entries[i].text, &m);
    // Both sides are uppercased, so "f" finds "&File" as well as "F" does.
    if (m && upper(m) == upper(letter)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace plat::menu

BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, LPRECT rect) {
  if (!rect) return FALSE;
  // The bar is tried first. Its rectangles are in window coordinates and are shifted by the
  // window's corner, whereas those of a popup are client coordinates and go through
  // ClientToScreen, which accounts for the border.
  if (hwnd && GetMenu(hwnd) == menu) {
    const std::vector<RECT> items = plat::menu::BarItemRects(hwnd);
    if (position >= items.size()) return FALSE;
    RECT wr;
    GetWindowRect(hwnd, &wr);
    *rect = RECT{items[position].left + wr.left, items[position].top + wr.top, items[position].right + wr.left,
                 items[position].bottom + wr.top};
    return TRUE;
  }
  HWND window = plat::MenuWindow(menu);
  if (!window) return FALSE;
  const std::vector<RECT> rects = plat::menu::PopupRects(menu, nullptr);
  if (position >= rects.size()) return FALSE;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  *rect = RECT{rects[position].left + origin.x, rects[position].top + origin.y, rects[position].right + origin.x,
               rects[position].bottom + origin.y};
  return TRUE;
}
