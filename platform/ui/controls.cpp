/*
 * Draws and runs the static, edit, button, progress bar and address controls, and registers their
 * window classes along with those of the tab, combo box and trackbar controls. Each window
 * procedure handles its own messages and hands the rest to Common, which covers painting, fonts,
 * text and teardown before falling back to DefWindowProcW. What a control remembers sits in one
 * locked map keyed by window handle, while its text and style stay with the window. User input
 * changes that state first and then reports to the parent through WM_COMMAND. EnsureControlClasses
 * has to run before these controls are created by class name.
 */
#include "platform/ui/controls.h"

#include <algorithm>
#include <array>
#include <vector>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/input/input.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/paint.h"

namespace {

// One record serves every kind of control here, and each kind uses only its own fields. The
// defaults matter, because a record comes into being at the first lookup of its window.
struct ControlState {
  UINT check = BST_UNCHECKED;
  UINT limit = 30000;  // an edit's limit
  // The anchor is the fixed end and the caret the moving one, so the anchor may lie after the
  // caret. Equal values mean that nothing is selected.
  std::size_t anchor = 0, caret = 0;  // an edit's selection runs between them
  int low = 0, high = 100, pos = 0, step = 10;  // a progress bar
  bool pressed = false;
  HFONT font = nullptr;
  int ipField = 0;          // the address field that typing goes to
  bool ipSelected = true;   // its text is selected: the next digit replaces it
  bool ipAdvanced = false;  // reached by filling the one before, so a "." there moves no further
  int topLine = 0;          // a multi-line edit's first shown line
};

// Guards the map below and is not recursive. Code that holds it must not call Get or Update, nor
// send a message that could come back to one of these controls.
std::mutex g_mutex;
std::map<HWND, ControlState>& States() {
  // Allocated once and not deleted, so the map still exists if a window gets a message while
  // statics are being destroyed.
  static auto* states = new std::map<HWND, ControlState>();
  return *states;
}

// Hands out a copy, which callers can use without the lock. The copy goes stale as soon as an
// Update runs, so code that needs the new values has to call Get again.
ControlState Get(HWND h) {
  std::scoped_lock lock(g_mutex);
  return States()[h];
}

template <typename F>
void Update(HWND h, F f) {
  std::scoped_lock lock(g_mutex);
  f(States()[h]);
}

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); }
int Id(HWND h) { return static_cast<int>(GetWindowLongPtrW(h, GWLP_ID)); }

// The parent's handler runs to its end before this returns, and it may change or even destroy the
// control. Callers therefore finish their state changes first. The low word carries the id, the
// high word the code.
void Notify(HWND h, UINT code) {
  HWND parent = GetParent(h);
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(Id(h)), static_cast<WORD>(code)),
                           reinterpret_cast<LPARAM>(h));
}

std::wstring Text(HWND h) {
  // Makes room for the terminating null that GetWindowTextW writes, then shrinks the string to the
  // number of characters actually copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The parent's colours for the control (WM_CTLCOLOR*): the brush it returns fills the background.
HBRUSH AskColours(HWND h, HDC dc, UINT message) {
  // The defaults go into the device context before the parent is asked, so its handler can
  // override them. With no parent, or a null brush in reply, the matching system brush is used.
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE));
  HWND parent = GetParent(h);
  LRESULT brush = parent ? SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)) : 0;
  if (!brush) brush = reinterpret_cast<LRESULT>(GetSysColorBrush(message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE));
  return reinterpret_cast<HBRUSH>(brush);
}

// Draws a one-pixel border as four filled strips. Right and bottom edges of a RECT are exclusive,
// hence the `- 1` on those sides.
void Frame(HDC dc, const RECT& r, int colourIndex) {
  HBRUSH b = GetSysColorBrush(colourIndex);
  const RECT sides[4] = {{r.left, r.top, r.right, r.top + 1}, {r.left, r.bottom - 1, r.right, r.bottom},
                         {r.left, r.top, r.left + 1, r.bottom}, {r.right - 1, r.top, r.right, r.bottom}};
  for (const RECT& s : sides) FillRect(dc, &s, b);
}

void DrawText(HDC dc, const std::wstring& text, int x, int y) {
  const std::wstring shown = plat::ui::StripMnemonic(text);
  TextOutW(dc, x, y, shown.c_str(), static_cast<int>(shown.size()));
}

// Paints a control of the class named by `kind` from a copy of its state. The lock is free
// throughout, which it must be, because asking the parent for colours can send messages back here.
// As GetDC is used rather than BeginPaint, the window is validated by hand at the end.
void Paint(HWND h, const wchar_t* kind) {
  HDC dc = GetDC(h);
  if (!dc) return;
  RECT r;
  GetClientRect(h, &r);
  const DWORD style = Style(h);
  // Held as a std::wstring so that the comparisons below look at the characters and not at the
  // pointers.
  const std::wstring cls = kind;
  const ControlState st = Get(h);
  HGDIOBJ oldFont = SelectObject(dc, st.font ? st.font : plat::ui::UiFont());
  const std::wstring text = Text(h);
  const SIZE size = plat::ui::MeasureText(text);
  const bool enabled = IsWindowEnabled(h);
  if (cls == WC_STATIC) {
    HBRUSH brush = AskColours(h, dc, WM_CTLCOLORSTATIC);
    // The parent signals a see-through control by setting the background mode to TRANSPARENT in
    // its colour handler, so this test must come before the mode is set below.
    if (GetBkMode(dc) != TRANSPARENT) {
      FillRect(dc, &r, brush);
    } else {
      // The control's surface is laid opaque over its parent: "transparent" text needs the parent's
      // own background under it, or it stands on black.
      const COLORREF textColour = GetTextColor(dc);
      HWND parent = GetParent(h);
      const LRESULT under = parent ? SendMessageW(parent, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(parent)) : 0;
      FillRect(dc, &r, under ? reinterpret_cast<HBRUSH>(under) : GetSysColorBrush(COLOR_BTNFACE));
      // The parent's WM_CTLCOLORDLG handler works on the same device context and may have changed
      // the text colour chosen for this control.
      SetTextColor(dc, textColour);
    }
    SetBkMode(dc, TRANSPARENT);
    // A static's text wraps to its width, as the system's statics do.
    SIZE line{0, 0};
    GetTextExtentPoint32W(dc, L"Ag", 2, &line);
    int y = 0;
    for (const std::wstring& shown : plat::ui::WrapText(dc, plat::ui::StripMnemonic(text), r.right)) {
      SIZE extent{0, 0};
      GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
      int x = 0;
      // Each wrapped line is aligned by its own width: a line of 40 pixels in a control of 100
      // starts at 30 when centred and at 60 when set to the right.
      if ((style & 0x3) == SS_CENTER) x = (r.right - extent.cx) / 2;
      if ((style & 0x3) == SS_RIGHT) x = r.right - extent.cx;
      TextOutW(dc, x, y, shown.c_str(), static_cast<int>(shown.size()));
      y += line.cy > 0 ? line.cy : 13;
    }
  } else if (cls == WC_EDIT) {
    // A read-only edit asks for the colours of a static, so by default it has the dialog's face
    // behind it instead of the window colour.
    HBRUSH brush = AskColours(h, dc, (style & ES_READONLY) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    if (GetBkMode(dc) != TRANSPARENT) FillRect(dc, &r, brush);
    SetBkMode(dc, TRANSPARENT);
    Frame(dc, r, COLOR_BTNSHADOW);
    const std::wstring shown = (style & ES_PASSWORD) ? std::wstring(text.size(), L'*') : text;
    if (style & ES_MULTILINE) {
      // Lines wrap to the box (not with ES_AUTOHSCROLL); the wheel and the arrow keys scroll them.
      SIZE ag{0, 0};
      GetTextExtentPoint32W(dc, L"Ag", 2, &ag);
      const int lineHeight = ag.cy > 0 ? ag.cy : 13;
      // Leaves a margin of 3 pixels on each side and 12 more for the scroll track. With
      // ES_AUTOHSCROLL the width is so large that lines hardly ever wrap. ScrollLines repeats this
      // sum, and the two must agree or scrolling would count other lines than the ones drawn.
      const int wrapWidth = (style & ES_AUTOHSCROLL) ? 1 << 20 : r.right - 6 - ((style & WS_VSCROLL) ? 12 : 0);
      const std::vector<std::wstring> lines = plat::ui::WrapText(dc, shown, wrapWidth);
      int y = 2;
      for (std::size_t i = static_cast<std::size_t>(std::max(0, st.topLine)); i < lines.size() && y < r.bottom; ++i) {
        TextOutW(dc, 3, y, lines[i].c_str(), static_cast<int>(lines[i].size()));
        y += lineHeight;
      }
      const int visible = std::max(1, (r.bottom - 4) / lineHeight);
      if ((style & WS_VSCROLL) && static_cast<int>(lines.size()) > visible) {
        // A thumb shows where the shown lines lie in the text.
        const RECT track{r.right - 10, 1, r.right - 1, r.bottom - 1};
        FillRect(dc, &track, GetSysColorBrush(COLOR_BTNFACE));
        const int span = track.bottom - track.top;
        const int total = static_cast<int>(lines.size());
        const int top = track.top + span * std::max(0, st.topLine) / total;
        const int height = std::max(8, span * visible / total);
        const RECT thumb{track.left + 1, top, track.right - 1, std::min<LONG>(track.bottom, top + height)};
        FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNSHADOW));
      }
    } else {
      const int y = (r.bottom - size.cy) / 2;
      // Here `lo` is the anchor and `hi` the caret, in either order; `from` and `to` are the
      // sorted pair. Both are clamped, since the stored positions may lie past the end of a text
      // that has become shorter.
      const std::size_t lo = std::min(st.anchor, shown.size()), hi = std::min(st.caret, shown.size());
      const auto [from, to] = std::minmax(lo, hi);
      const bool focused = GetFocus() == h;
      if (focused && from != to) {
        const int x0 = 3 + plat::ui::MeasureText(shown.substr(0, from)).cx;
        const int x1 = 3 + plat::ui::MeasureText(shown.substr(0, to)).cx;
        const RECT sel{x0, y, x1, y + size.cy};
        FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      TextOutW(dc, 3, y, shown.c_str(), static_cast<int>(shown.size()));
      if (focused) {
        // The caret is drawn at the moving end of the selection, which is its left end after
        // selecting backwards.
        const int x = 3 + plat::ui::MeasureText(shown.substr(0, hi)).cx;
        const RECT caret{x, y, x + 1, y + (size.cy ? size.cy : 13)};
        FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
      }
    }
  } else if (cls == WC_BUTTON && (style & BS_TYPEMASK) == BS_OWNERDRAW) {
    // The parent paints it; the control only says its state.
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(Id(h));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = (st.pressed ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) | (GetFocus() == h ? ODS_FOCUS : 0);
    item.hwndItem = h;
    item.hDC = dc;
    item.rcItem = r;
    if (HWND parent = GetParent(h)) SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
  } else if (cls == WC_BUTTON) {
    const DWORD type = style & BS_TYPEMASK;
    HBRUSH brush = AskColours(h, dc, WM_CTLCOLORBTN);
    SetBkMode(dc, TRANSPARENT);
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (type == BS_GROUPBOX) {
      // The box is a frame: inside it the dialog's face shows, under the controls it groups.
      FillRect(dc, &r, brush);
      // The top edge of the frame runs through the middle of the label's height. The label's own
      // background then covers that stretch of the line before the text is drawn.
      const RECT box{r.left, r.top + size.cy / 2, r.right, r.bottom};
      Frame(dc, box, COLOR_BTNSHADOW);
      const RECT label{r.left + 6, r.top, r.left + 10 + size.cx, r.top + size.cy};
      FillRect(dc, &label, brush);
      DrawText(dc, text, r.left + 8, r.top);
    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
               type == BS_AUTORADIOBUTTON) {
      FillRect(dc, &r, brush);
      const int box = 13, top = (r.bottom - box) / 2;
      const RECT mark{0, top, box, top + box};
      FillRect(dc, &mark, GetSysColorBrush(COLOR_WINDOW));
      Frame(dc, mark, COLOR_BTNSHADOW);
      if (st.check) {
        const RECT dot{3, top + 3, box - 3, top + box - 3};
        FillRect(dc, &dot, GetSysColorBrush(COLOR_WINDOWTEXT));
      }
      DrawText(dc, text, box + 4, (r.bottom - size.cy) / 2);
    } else {
      FillRect(dc, &r, GetSysColorBrush(st.pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
      Frame(dc, r, type == BS_DEFPUSHBUTTON ? COLOR_WINDOWTEXT : COLOR_BTNSHADOW);
      DrawText(dc, text, (r.right - size.cx) / 2, (r.bottom - size.cy) / 2);
    }
  } else if (cls == PROGRESS_CLASS) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    Frame(dc, r, COLOR_BTNSHADOW);
    // Both values are widened before subtracting, so a range wider than an int does not overflow
    // where long is the larger type.
    const long range = static_cast<long>(st.high) - st.low;
    const long done = std::clamp<long>(static_cast<long>(st.pos) - st.low, 0, std::max<long>(range, 0));
    // An empty or reversed range shows no fill, which also keeps the division below away from
    // zero. For 0 to 100 at position 25, a bar 200 pixels wide is filled for 50.
    if (range > 0) {
      const RECT fill{r.left, r.top, r.left + static_cast<LONG>((r.right - r.left) * done / range), r.bottom};
      FillRect(dc, &fill, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
  } else if (cls == WC_IPADDRESS) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    Frame(dc, r, COLOR_BTNSHADOW);
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 3, (r.bottom - size.cy) / 2, text.c_str(), static_cast<int>(text.size()));
  }
  SelectObject(dc, oldFont);
  ReleaseDC(h, dc);
  ValidateRect(h, nullptr);
}

void Redraw(HWND h) { InvalidateRect(h, nullptr, FALSE); }

// Checks a radio button and clears the others of its group (the run of radio buttons between
// WS_GROUP marks).
void CheckRadio(HWND h) {
  HWND parent = GetParent(h);
  std::vector<HWND> siblings;
  // The callback is a plain function pointer and can capture nothing, so the vector travels
  // through the LPARAM.
  EnumChildWindows(parent, [](HWND c, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(c);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&siblings));
  auto self = std::find(siblings.begin(), siblings.end(), h);
  if (self == siblings.end()) return;
  // Goes back to the nearest control marked WS_GROUP, this one included, or to the first child
  // when no mark is found.
  auto first = self;
  while (first != siblings.begin() && !(Style(*first) & WS_GROUP)) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    // The first control of the group carries the mark itself and must not end the loop; the next
    // marked one does. Controls of other kinds in between are skipped without ending the group.
    if (it != first && (Style(*it) & WS_GROUP)) break;
    const DWORD type = Style(*it) & BS_TYPEMASK;
    if (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) continue;
    Update(*it, [&](ControlState& s) { s.check = *it == h ? BST_CHECKED : BST_UNCHECKED; });
    Redraw(*it);
  }
}

// Performs a completed click. Only the AUTO types change their check mark here; for the plain
// types the parent has to send BM_SETCHECK. The mark is set before the notification, so a handler
// that asks for BM_GETCHECK gets the new value. The notification comes last because the handler
// may close the dialog.
void Click(HWND h) {
  const DWORD type = Style(h) & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX) Update(h, [](ControlState& s) { s.check = s.check ? BST_UNCHECKED : BST_CHECKED; });
  if (type == BS_AUTORADIOBUTTON) CheckRadio(h);
  Redraw(h);
  Notify(h, 0);  // BN_CLICKED
}

// Handles what all the controls share; `kind` is the class name that tells Paint what to draw.
LRESULT Common(const wchar_t* kind, HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: Paint(h, kind); return 0;
    // Claims the background as erased, because Paint fills it in the same pass as the content and
    // a separate erase could flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      Update(h, [&](ControlState& s) { s.font = reinterpret_cast<HFONT>(wParam); });
      if (lParam) Redraw(h);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(Get(h).font);
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(h, message, wParam, lParam);
      Redraw(h);
      return r;
    }
    case WM_NCDESTROY: {
      std::scoped_lock lock(g_mutex);
      // Removes the state with the window, so a new window that gets the same handle value does
      // not inherit a check mark or a selection.
      States().erase(h);
      return 0;
    }
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}

LRESULT CALLBACK StaticProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without SS_NOTIFY a click is not reported and the message goes on to the default handling.
  if (message == WM_LBUTTONUP && (Style(h) & SS_NOTIFY)) {
    Notify(h, 0);  // STN_CLICKED
    return 0;
  }
  return Common(WC_STATIC, h, message, wParam, lParam);
}

// Stores text that the user edited. It calls the default procedure directly, because sending
// WM_SETTEXT to the control would run EditProc's handler, which puts the caret and the scroll
// position back to 0.
void SetEditText(HWND h, const std::wstring& text) {
  DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  Redraw(h);
  Notify(h, EN_CHANGE);
}

// Returns the positions sorted and by value. std::minmax yields references into the state, and
// callers often pass the temporary that Get returns.
std::pair<std::size_t, std::size_t> Selection(const ControlState& s) { return std::minmax(s.anchor, s.caret); }

// Clamps both ends to the present text length, so callers may pass positions beyond it. The order
// of anchor and caret is kept.
void Select(HWND h, std::size_t anchor, std::size_t caret) {
  const std::size_t length = static_cast<std::size_t>(GetWindowTextLengthW(h));
  Update(h, [&](ControlState& s) {
    s.anchor = std::min(anchor, length);
    s.caret = std::min(caret, length);
  });
  Redraw(h);
}

// Puts `insert` in place of the selection, within the limit; the caret ends after it.
void ReplaceSelection(HWND h, std::wstring insert) {
  std::wstring text = Text(h);
  const ControlState st = Get(h);
  auto [from, to] = Selection(st);
  from = std::min(from, text.size());
  to = std::min(to, text.size());
  // The room is the limit less what remains after the selection is removed: with a limit of 10 and
  // 8 characters, 3 of them selected, 5 may be inserted. The comparison comes first because the
  // subtraction is unsigned and would wrap when the text is already over the limit.
  const std::size_t room = st.limit > text.size() - (to - from) ? st.limit - (text.size() - (to - from)) : 0;
  const bool cut = insert.size() > room;
  if (cut) insert.resize(insert == L"\r\n" ? 0 : room);  // a line break is never split
  if (!insert.empty() || from != to) {
    text.replace(from, to - from, insert);
    SetEditText(h, text);
    // Runs after the EN_CHANGE that SetEditText sends. Select reads the length again, so the caret
    // stays within the text even if the parent's handler has shortened it.
    Select(h, from + insert.size(), from + insert.size());
  }
  if (cut) Notify(h, EN_MAXTEXT);
}

// The character position nearest to x in a single-line edit.
std::size_t PositionAt(HWND h, int x) {
  const std::wstring text = Text(h);
  const std::wstring shown = (Style(h) & ES_PASSWORD) ? std::wstring(text.size(), L'*') : text;
  int previous = 3;
  for (std::size_t i = 1; i <= shown.size(); ++i) {
    const int edge = 3 + plat::ui::MeasureText(shown.substr(0, i)).cx;
    if (x < (previous + edge) / 2) return i - 1;
    previous = edge;
  }
  return shown.size();
}

// Scrolls a multi-line edit by `lines`, keeping its last line in view.
void ScrollLines(HWND h, int lines) {
  HDC dc = GetDC(h);
  if (!dc) return;
  const ControlState st = Get(h);
  HGDIOBJ oldFont = SelectObject(dc, st.font ? st.font : plat::ui::UiFont());
  RECT r;
  GetClientRect(h, &r);
  SIZE ag{0, 0};
  GetTextExtentPoint32W(dc, L"Ag", 2, &ag);
  const DWORD style = Style(h);
  const int wrapWidth = (style & ES_AUTOHSCROLL) ? 1 << 20 : r.right - 6 - ((style & WS_VSCROLL) ? 12 : 0);
  const int count = static_cast<int>(plat::ui::WrapText(dc, Text(h), wrapWidth).size());
  SelectObject(dc, oldFont);
  ReleaseDC(h, dc);
  const int visible = std::max(1, (r.bottom - 4) / std::max<int>(1, ag.cy > 0 ? ag.cy : 13));
  // The top line may go no further than the line count less the visible lines: 50 lines with 10
  // visible stop at 40. A text that fits stays at 0.
  const int top = std::clamp(st.topLine + lines, 0, std::max(0, count - visible));
  if (top == st.topLine) return;
  Update(h, [&](ControlState& s) { s.topLine = top; });
  Redraw(h);
}

// Handles the keys that arrive as WM_KEYDOWN; typed characters and Backspace come through WM_CHAR.
// In a multi-line edit the vertical keys scroll the view and leave the caret where it is.
LRESULT EditKey(HWND h, int key) {
  const ControlState st = Get(h);
  if (Style(h) & ES_MULTILINE) {
    switch (key) {
      case VK_UP: ScrollLines(h, -1); return 0;
      case VK_DOWN: ScrollLines(h, 1); return 0;
      case VK_PRIOR: ScrollLines(h, -8); return 0;
      case VK_NEXT: ScrollLines(h, 8); return 0;
      default: break;
    }
  }
  const std::size_t length = static_cast<std::size_t>(GetWindowTextLengthW(h));
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const auto [from, to] = Selection(st);
  std::size_t caret = st.caret;
  switch (key) {
    case VK_LEFT:
      // Without Shift, an arrow key first collapses a selection to its edge on that side instead
      // of moving by a character.
      if (!shift && from != to) caret = from;
      else if (caret > 0) --caret;
      break;
    case VK_RIGHT:
      if (!shift && from != to) caret = to;
      else if (caret < length) ++caret;
      break;
    case VK_HOME: caret = 0; break;
    case VK_END: caret = length; break;
    case VK_DELETE:
      if (Style(h) & ES_READONLY) return 0;
      // With nothing selected, Delete selects the next character and then removes the selection,
      // so both cases end in ReplaceSelection. At the end of the text there is nothing to delete.
      if (from == to) {
        if (from >= length) return 0;
        Select(h, from, from + 1);
      }
      ReplaceSelection(h, L"");
      return 0;
    default: return 0;
  }
  // Shift keeps the anchor, so the selection grows or shrinks with the caret. Without it the
  // anchor follows and nothing stays selected.
  Select(h, shift ? st.anchor : caret, caret);
  return 0;
}

LRESULT CALLBACK EditProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE: return 0x0089;  // DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS
    case WM_LBUTTONDOWN:
      SetFocus(h);
      if (!(Style(h) & ES_MULTILINE)) {
        const std::size_t at = PositionAt(h, GET_X_LPARAM(lParam));
        Select(h, at, at);
      }
      return 0;
    case WM_MOUSEWHEEL:
      // One wheel notch of 120 scrolls three lines, and turning it away from the user (positive)
      // scrolls up. The cast to short keeps the sign. Deltas below 40 round to 0 and do not
      // scroll.
      if (Style(h) & ES_MULTILINE) ScrollLines(h, -3 * static_cast<short>(HIWORD(wParam)) / 120);
      return 0;
    case WM_SETFOCUS: Redraw(h); Notify(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: Redraw(h); Notify(h, EN_KILLFOCUS); return 0;
    // Zero lifts the limit to the largest value used here. The limit applies to insertions through
    // ReplaceSelection, not to WM_SETTEXT.
    case EM_LIMITTEXT: Update(h, [&](ControlState& s) { s.limit = wParam ? static_cast<UINT>(wParam) : 0x7FFFFFFE; }); return 0;
    case EM_GETLIMITTEXT: return Get(h).limit;
    case EM_SETREADONLY: {
      const DWORD style = Style(h);
      // Read-only is kept as a style bit, which WM_CHAR and the Delete key test. EM_REPLACESEL
      // does not look at it, so the program can still insert text.
      SetWindowLongPtrW(h, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      Redraw(h);
      return TRUE;
    }
    case EM_SETSEL: {
      // A start of -1 removes the selection; an end of -1 means the end of the text.
      const auto start = static_cast<std::ptrdiff_t>(static_cast<int>(wParam));
      const auto end = static_cast<std::ptrdiff_t>(static_cast<int>(lParam));
      const std::size_t length = static_cast<std::size_t>(GetWindowTextLengthW(h));
      if (start < 0) {
        const std::size_t caret = Get(h).caret;
        Select(h, caret, caret);
      } else {
        // The start becomes the anchor and the end the caret, even if the end comes first. Select
        // clamps positions beyond the text.
        Select(h, static_cast<std::size_t>(start), end < 0 ? length : static_cast<std::size_t>(end));
      }
      return 0;
    }
    case EM_GETSEL: {
      const auto [from, to] = Selection(Get(h));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(from);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(to);
      // Each half of the packed result has only 16 bits, so larger positions are capped: 70000
      // reads as 65535. The two optional pointers receive the uncapped values.
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(std::min<std::size_t>(from, 0xFFFF)),
                                           static_cast<WORD>(std::min<std::size_t>(to, 0xFFFF))));
    }
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      ReplaceSelection(h, text ? text : L"");
      return 0;
    }
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(h, message, wParam, lParam);
      // The old positions mean nothing in the new text. They are reset before EN_CHANGE, so the
      // parent's handler already finds the caret at the start.
      Update(h, [](ControlState& s) { s.anchor = s.caret = s.topLine = 0; });
      Redraw(h);
      Notify(h, EN_CHANGE);
      return r;
    }
    case WM_KEYDOWN: return EditKey(h, static_cast<int>(wParam));
    case WM_CHAR: {
      if (Style(h) & ES_READONLY) return 0;
      const auto c = static_cast<wchar_t>(wParam);
      // Backspace, which with nothing selected first selects the character before the caret and
      // then removes it, mirroring the Delete key.
      if (c == 8) {
        const auto [from, to] = Selection(Get(h));
        if (from == to) {
          if (from == 0) return 0;
          Select(h, from - 1, from);
        }
        ReplaceSelection(h, L"");
      } else if (c == 13 && (Style(h) & ES_MULTILINE)) {
        ReplaceSelection(h, L"\r\n");
      } else if (c >= 32) {
        // ES_NUMBER filters typed characters only; text put in by WM_SETTEXT or EM_REPLACESEL is
        // not checked.
        if ((Style(h) & ES_NUMBER) && (c < L'0' || c > L'9')) return 0;
        ReplaceSelection(h, std::wstring(1, c));
      }
      return 0;
    }
    default: return Common(WC_EDIT, h, message, wParam, lParam);
  }
}

LRESULT CALLBACK ButtonProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD type = Style(h) & BS_TYPEMASK;
  switch (message) {
    case WM_GETDLGCODE:
      return type == BS_DEFPUSHBUTTON ? 0x0010 : (type == BS_PUSHBUTTON ? 0x0020 : 0);  // DLGC_DEFPUSHBUTTON / UNDEF
    case BM_GETCHECK: return Get(h).check;
    case BM_SETCHECK:
      // Sets this button alone. Clearing the rest of a radio group happens in CheckRadio, which
      // only a click reaches.
      Update(h, [&](ControlState& s) { s.check = static_cast<UINT>(wParam); });
      Redraw(h);
      return 0;
    case BM_SETSTYLE:
      // Replaces the type bits and leaves the others, such as WS_DISABLED and WS_GROUP, as they
      // were.
      SetWindowLongPtrW(h, GWL_STYLE, (Style(h) & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK));
      Redraw(h);
      return 0;
    case BM_CLICK: Click(h); return 0;
    case WM_LBUTTONDOWN:
      if (type == BS_GROUPBOX) return 0;
      Update(h, [](ControlState& s) { s.pressed = true; });
      // With the capture, the release reaches this button even when the mouse has left it, so it
      // does not stay drawn as pressed.
      SetCapture(h);
      Redraw(h);
      return 0;
    case WM_LBUTTONUP: {
      // A release that did not begin with a press on this button is no click.
      if (!Get(h).pressed) return 0;
      // Cleared before Click, since the parent may run a long handler or close the dialog from
      // inside it.
      Update(h, [](ControlState& s) { s.pressed = false; });
      if (GetCapture() == h) ReleaseCapture();
      RECT r;
      GetClientRect(h, &r);
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Letting go outside the button cancels the click, so only the pressed look has to be
      // undone.
      if (p.x >= 0 && p.y >= 0 && p.x < r.right && p.y < r.bottom) Click(h);
      else Redraw(h);
      return 0;
    }
    case WM_CHAR:
      if (wParam == L' ' && type != BS_GROUPBOX) Click(h);
      return 0;
    default: return Common(WC_BUTTON, h, message, wParam, lParam);
  }
}

LRESULT CALLBACK ProgressProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  // Taken before the message changes anything, so the setters can answer with the previous
  // position, range or step.
  ControlState st = Get(h);
  // Stores range and position together, so that a new range also pulls the position inside it.
  // Taking the smaller and larger end gives std::clamp ordered bounds even for a reversed range.
  auto set = [&](int low, int high, int pos) {
    Update(h, [&](ControlState& s) {
      s.low = low;
      s.high = high;
      s.pos = std::clamp(pos, std::min(low, high), std::max(low, high));
    });
    Redraw(h);
  };
  switch (message) {
    case PBM_SETRANGE:
      set(LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)), st.pos);
      return MAKELONG(static_cast<WORD>(st.low), static_cast<WORD>(st.high));
    case PBM_SETRANGE32:
      set(static_cast<int>(wParam), static_cast<int>(lParam), st.pos);
      return MAKELONG(static_cast<WORD>(st.low), static_cast<WORD>(st.high));
    case PBM_SETPOS: set(st.low, st.high, static_cast<int>(wParam)); return st.pos;
    case PBM_DELTAPOS: set(st.low, st.high, st.pos + static_cast<int>(wParam)); return st.pos;
    case PBM_SETSTEP: Update(h, [&](ControlState& s) { s.step = static_cast<int>(wParam); }); return st.step;
    case PBM_STEPIT: {
      // Stepping past the end wraps to the start.
      int pos = st.pos + st.step;
      // The overshoot is counted from the low end: in a range of 0 to 100, position 95 with step
      // 10 reaches 105 and becomes 5.
      if (pos > st.high) pos = st.low + (pos - st.high);
      set(st.low, st.high, pos);
      return st.pos;
    }
    // A nonzero wParam asks for the low end, zero for the high end.
    case PBM_GETRANGE: return wParam ? st.low : st.high;
    case PBM_GETPOS: return st.pos;
    default: return Common(PROGRESS_CLASS, h, message, wParam, lParam);
  }
}

// The four fields' texts as typed, between the dots.
std::array<std::wstring, 4> Parts(HWND h) {
  std::array<std::wstring, 4> parts;
  const std::wstring text = Text(h);
  std::size_t start = 0;
  for (int i = 0; i < 4 && start <= text.size(); ++i) {
    std::size_t end = text.find(L'.', start);
    if (end == std::wstring::npos) end = text.size();
    parts[i] = text.substr(start, end - start);
    start = end + 1;
  }
  return parts;
}

// Calls the default procedure directly, because a WM_SETTEXT sent to the control would make IpProc
// restart typing in the first field after each digit. It does not notify the parent.
void SetParts(HWND h, const std::array<std::wstring, 4>& parts) {
  const std::wstring text = parts[0] + L'.' + parts[1] + L'.' + parts[2] + L'.' + parts[3];
  DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  Redraw(h);
}

// A field's value, capped at 255; -1 when it is blank or not up to three digits (text set on the
// box from outside may hold anything).
int FieldValue(const std::wstring& part) {
  // The limit of three digits also keeps the sum below from overflowing.
  if (part.empty() || part.size() > 3 || part.find_first_not_of(L"0123456789") != std::wstring::npos) return -1;
  int value = 0;
  for (wchar_t c : part) value = value * 10 + (c - L'0');
  return std::min(255, value);
}

// The four fields, -1 for a blank one.
std::array<int, 4> Fields(HWND h) {
  std::array<int, 4> f{-1, -1, -1, -1};
  const std::array<std::wstring, 4> parts = Parts(h);
  for (int i = 0; i < 4; ++i) f[i] = FieldValue(parts[i]);
  return f;
}

// Typing starts again in the first field, its text selected.
void RestartTyping(HWND h) {
  Update(h, [](ControlState& s) {
    s.ipField = 0;
    s.ipSelected = true;
    s.ipAdvanced = false;
  });
}

// Sets the address for the program: negative values leave a field blank, typing starts over, and
// no EN_CHANGE is sent.
void SetFields(HWND h, const std::array<int, 4>& f) {
  std::array<std::wstring, 4> parts;
  for (int i = 0; i < 4; ++i)
    if (f[i] >= 0) parts[i] = std::to_wstring(f[i]);
  SetParts(h, parts);
  RestartTyping(h);
}

// One typed character: digits fill the current field left to right and a full field (three
// digits) hands on to the next; "." moves on; Backspace edits back across the fields.
void TypeIntoAddress(HWND h, wchar_t c) {
  std::array<std::wstring, 4> parts = Parts(h);
  const std::array<std::wstring, 4> before = parts;
  const ControlState st = Get(h);
  int i = std::clamp(st.ipField, 0, 3);
  bool selected = st.ipSelected, advanced = false;
  if (c >= L'0' && c <= L'9') {
    if (selected || FieldValue(parts[i]) < 0) {
      // The digit begins the field anew if the field is selected, blank or unreadable.
      parts[i].clear();  // a field that is no number is typed over
    } else if (parts[i].size() >= 3) {
      if (i == 3) return;  // the last field is full
      parts[++i].clear();
    }
    selected = false;
    parts[i] += c;
    // Writes the cap back into the text: typing 3, 0, 0 gives "300", which FieldValue caps at 255,
    // so the field shows "255".
    if (FieldValue(parts[i]) == 255) parts[i] = L"255";
    // After 1, 9, 2 the next digit goes to the next field. `advanced` remembers that this happened
    // without a dot, so a dot typed out of habit is swallowed and does not skip a field.
    if (parts[i].size() == 3 && i < 3) {
      ++i;
      selected = advanced = true;
    }
  } else if (c == L'.') {
    // Right after a field filled itself, the dot the user types to end it is already done.
    if (st.ipAdvanced || parts[i].empty() || i == 3) return;
    ++i;
    selected = true;
  } else if (c == 8) {  // Backspace
    // A selected field is emptied as a whole. Otherwise one digit goes, and from a blank field it
    // is the last digit of the field before: with "12" and then a blank field, "1" is left and
    // typing continues there.
    if (selected && !parts[i].empty()) {
      parts[i].clear();
    } else {
      if (parts[i].empty() && i > 0) --i;
      if (!parts[i].empty()) parts[i].pop_back();
    }
    selected = false;
  } else {
    return;
  }
  // Stored before the text comparison, because a dot moves to the next field without changing any
  // text. Each accepted character other than one that fills a field also clears `ipAdvanced`.
  Update(h, [&](ControlState& s) {
    s.ipField = i;
    s.ipSelected = selected;
    s.ipAdvanced = advanced;
  });
  // EN_CHANGE is sent only for a real change, so a dot, or Backspace in a blank first field, stays
  // silent.
  if (parts == before) return;
  SetParts(h, parts);
  Notify(h, EN_CHANGE);
}

LRESULT CALLBACK IpProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: SetFields(h, {-1, -1, -1, -1}); return 0;
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_SETFOCUS: RestartTyping(h); return 0;
    case WM_SETTEXT: {
      const LRESULT r = Common(WC_IPADDRESS, h, message, wParam, lParam);
      // Text set from outside is stored as it comes. The typing position is reset because it
      // referred to the old text.
      RestartTyping(h);
      return r;
    }
    case IPM_CLEARADDRESS: SetFields(h, {-1, -1, -1, -1}); return 0;
    case IPM_SETADDRESS: {
      const auto a = static_cast<DWORD>(lParam);
      // The first field is the highest byte: 0x01020304 fills the fields with 1, 2, 3 and 4.
      SetFields(h, {static_cast<int>(a >> 24), static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 8) & 0xFF),
                    static_cast<int>(a & 0xFF)});
      return TRUE;
    }
    case IPM_GETADDRESS: {
      // Answers how many fields are filled; a blank one reads as 0.
      const std::array<int, 4> f = Fields(h);
      DWORD address = 0;
      int filled = 0;
      for (int v : f) {
        // Fields 1, blank, 3 and 4 give 0x01000304 and a count of 3, so only the count tells a
        // blank field from a typed 0.
        address = (address << 8) | static_cast<DWORD>(std::max(v, 0));
        filled += v >= 0;
      }
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = address;
      return filled;
    }
    case IPM_ISBLANK: {
      const std::array<int, 4> f = Fields(h);
      return std::all_of(f.begin(), f.end(), [](int v) { return v < 0; });
    }
    case WM_CHAR: TypeIntoAddress(h, static_cast<wchar_t>(wParam)); return 0;
    default: return Common(WC_IPADDRESS, h, message, wParam, lParam);
  }
}

// The font starts zeroed, which also leaves the copied face name terminated. Negative heights ask
// for a character height instead of a cell height.
LOGFONTW UiLogFont(LONG height, LONG weight) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = weight;
  const std::wstring face = L"MS Shell Dlg";
  std::copy(face.begin(), face.end(), font.lfFaceName);
  return font;
}

// Answers one query, the non-client metrics, and returns FALSE for any other. The caller must have
// filled in `cbSize` beforehand, and `param` has to be 0 or that same size. Nothing is written to
// the caller's struct unless these checks pass.
BOOL UiSystemParameters(UINT action, UINT param, PVOID pvParam) {
  if (action != SPI_GETNONCLIENTMETRICS) return FALSE;
  auto* metrics = static_cast<NONCLIENTMETRICSW*>(pvParam);
  const UINT size = metrics->cbSize;
  if (size != sizeof(NONCLIENTMETRICSW) && size != 500 && size != 504) return FALSE;
  if (param != 0 && param != size) return FALSE;
  NONCLIENTMETRICSW m;
  m.cbSize = size;
  m.iBorderWidth = 1;
  m.iScrollWidth = m.iScrollHeight = 17;
  m.iCaptionWidth = m.iCaptionHeight = plat::kCaptionHeight;
  m.lfCaptionFont = UiLogFont(-13, FW_BOLD);
  m.iSmCaptionWidth = m.iSmCaptionHeight = 17;
  m.lfSmCaptionFont = UiLogFont(-11, FW_BOLD);
  m.iMenuWidth = m.iMenuHeight = plat::kMenuBarHeight;
  m.lfMenuFont = UiLogFont(-11, FW_NORMAL);
  m.lfStatusFont = UiLogFont(-11, FW_NORMAL);
  m.lfMessageFont = UiLogFont(-11, FW_NORMAL);
  *metrics = m;
  return TRUE;
}

// The variable exists only so that its initialiser runs, which installs the handler while statics
// are being set up.
const bool g_systemParametersRegistered = [] {
  plat::input::SetSystemParameterHandler(&UiSystemParameters);
  return true;
}();

}  // namespace

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  if (!IsWindow(hwnd)) return FALSE;
  const DWORD style = Style(hwnd);
  const BOOL wasDisabled = (style & WS_DISABLED) ? TRUE : FALSE;
  // The style changes before WM_ENABLE is sent, so a handler that calls IsWindowEnabled gets the
  // new state.
  SetWindowLongPtrW(hwnd, GWL_STYLE, enable ? (style & ~WS_DISABLED) : (style | WS_DISABLED));
  // True only for a real change: disabled and now enabled, or enabled and now disabled. Repeating
  // the current state sends no message and causes no repaint.
  if (wasDisabled == (enable ? TRUE : FALSE)) {
    SendMessageW(hwnd, WM_ENABLE, enable, 0);
    InvalidateRect(hwnd, nullptr, FALSE);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) { return IsWindow(hwnd) && !(Style(hwnd) & WS_DISABLED) ? TRUE : FALSE; }

namespace plat {

// May be called any number of times and from several threads: the first call registers the
// classes, and concurrent callers wait until it has finished.
void EnsureControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::pair<const wchar_t*, WNDPROC> classes[] = {{WC_STATIC, StaticProc},   {WC_EDIT, EditProc},
                                                          {WC_BUTTON, ButtonProc},   {PROGRESS_CLASS, ProgressProc},
                                                          {WC_IPADDRESS, IpProc},
                                                          {WC_TABCONTROL, plat::detail::TabControlProc},
                                                          {WC_COMBOBOX, plat::detail::ComboBoxProc},
                                                          {TRACKBAR_CLASS, plat::detail::TrackbarProc}};
    for (const auto& [name, proc] : classes) {
      WNDCLASSW wc;
      wc.lpfnWndProc = proc;
      wc.lpszClassName = name;
      RegisterClassW(&wc);
    }
  });
}

}  // namespace plat
