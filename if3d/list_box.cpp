/*
 * Runs a scrolling list of rows, from hit testing and keys to drawing, and builds such a list from
 * the parameters of a trigger link. The builder reads and checks the settings first, has the
 * dialog create the control, then adds rows for the entries; child areas are bound in a separate,
 * later call. Inside the control the scroll bar holds the first visible row and the page size, and
 * layout and hit testing read both from it. Input changes the focused row and the hover and
 * pressed flags, and changes are reported to the dialog as events.
 */
#include "if3d/list_box.h"

#include <algorithm>
#include <string>

#include <boost/make_shared.hpp>

#include "engine/font.h"
#include "if3d/dialog.h"
#include "if3d/image.h"
#include "if3d/image_manager.h"
#include "if3d/strings.h"
#include "if3d/text.h"
#include "if3d/text_manager.h"
#include "if3d/trigger.h"
#include "if3d/trigger_manager.h"
#include "ifd/items.h"
#include "platform/input/input.h"
#include "platform/text/convert.h"

namespace {

constexpr int kListWheelDelta = 120;

// The right and bottom edges are outside, so neighbouring rectangles never share a point: with
// left 0 and right 10, x may be 0 to 9.
bool ListInside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

C3DListBoxControl::C3DListBoxControl(C3DInterfaceDialog* dialog, int scrollWidth, int border, int margin,
                                     int sectionWidth)
    : m_scrollWidth(scrollWidth), m_border(border), m_margin(margin), m_sectionWidth(sectionWidth) {
  m_kind = kKindListBox;
  m_dialog = dialog;
  // Created here because AddRow, UpdateRows and others use the scroll bar without testing for it.
  m_scrollBar = boost::make_shared<C3DScrollBarControl>(dialog);
}

C3DListBoxControl::~C3DListBoxControl() {
  m_rows.clear();
  m_hoveredRow.reset();
  m_pressedRow.reset();
  m_scrollBar.reset();
}

void C3DListBoxControl::Report(std::int32_t event) {
  if (m_dialog != nullptr) m_dialog->Notify(event, nullptr, true, this);
}

void C3DListBoxControl::ApplyScrollBarTemplate() {
  if (m_dialog != nullptr && m_scrollBar) m_dialog->ApplyFaceTemplate(m_scrollBar);
}

// Looks first at the fixed height, then at the height stored by Render, then at the font of the
// first face. The result can be 0 when there is no face yet, so callers test it before they
// divide.
int C3DListBoxControl::GetEffectiveRowHeight() const {
  if (m_rowHeight != 0) return m_rowHeight;
  if (m_effectiveRowHeight != 0) return m_effectiveRowHeight;
  return m_face0 ? m_face0->GetFontHeight() : 0;
}

// The returned key is the row's position plus one, read after trimming, because RemoveRow
// renumbers the rows that are left. With a maximum of 100 the hundredth row pushes out the oldest
// and comes back with key 99.
std::uint32_t C3DListBoxControl::AddRow(const CString& text, void* userData, std::uint32_t childAreaId) {
  auto row = boost::make_shared<CListBoxRow>();
  m_rows.push_back(row);
  row->id = static_cast<std::uint32_t>(m_rows.size());
  row->userData = userData;
  row->sections.resize(1);
  if (!text.IsEmpty()) row->sections[0].text = text;
  row->sections[0].childAreaId = childAreaId;
  // The list keeps at most max − 1 rows after an add; with a maximum of 1 that would drop the new
  // row itself, so the newest row stays alone.
  if (m_maxEntries > 0 && GetRowCount() >= m_maxEntries && GetRowCount() > 1) RemoveRow(1);
  m_scrollBar->SetRange(0, GetRowCount());
  // Following the newest row pauses during a drag, since DragSelect turns the pointer position
  // into a row through the scroll position. Otherwise the position is set to the row count, and
  // ClampPosition is left to bring it into range before the thumb is updated.
  if (m_showLastAdded && !m_dragging) {
    m_scrollBar->SetPosition(GetRowCount());
    m_scrollBar->ClampPosition();
    m_scrollBar->UpdateThumb();
  }
  UpdateRows();
  return row->id;
}

// Breaks text into rows at spaces, filling a row with words until the next one no longer fits.
// Nothing is added without text, a face or a live font, because widths come from measuring with
// that font.
void C3DListBoxControl::AddText(const CString& text, bool keepFirstWords) {
  if (text.IsEmpty() || !m_face0) return;
  const boost::shared_ptr<C2DFont> font = m_face0->GetFont().lock();
  if (!font) return;
  std::vector<std::wstring> words;
  const std::wstring all(text.GetString());
  std::size_t start = 0;
  // The loop also runs with start equal to the length, which happens when the text ends in a
  // space; the word is then empty and is dropped. Runs of spaces vanish the same way, so two words
  // with three spaces between them stay two words.
  while (start <= all.size()) {
    const std::size_t space = all.find(L' ', start);
    const std::wstring word = all.substr(start, space == std::wstring::npos ? std::wstring::npos : space - start);
    if (!word.empty()) words.push_back(word);
    if (space == std::wstring::npos) break;
    start = space + 1;
  }
  const int width = m_textRect.right - m_textRect.left;
  std::wstring line;
  std::size_t next = 0;
  // Up to two leading words go on the first row unmeasured, so they stay together even when they
  // are wider than the row.
  if (keepFirstWords) {
    for (; next < words.size() && next < 2; ++next) line += words[next] + L" ";
  }
  for (; next < words.size(); ++next) {
    SIZE size{0, 0};
    if (!font->MeasureText(CString((line + words[next] + L" ").c_str()), &size)) {
      // Nothing is lost: what could not be measured becomes one row.
      for (; next < words.size(); ++next) line += words[next] + L" ";
      break;
    }
    // The measured string ends in a space and must be narrower than the row, not equal to it. With
    // a width of 100, a line that would grow to exactly 100 is finished as it stands and the word
    // opens the next row.
    if (size.cx < width) {
      line += words[next] + L" ";
    } else {
      // An empty line here means the first word alone is too wide: it starts a row of its own,
      // without a blank row before it.
      if (!line.empty()) AddRow(CString(line.c_str()), nullptr, 0);
      line = words[next] + L" ";
    }
  }
  if (!line.empty()) AddRow(CString(line.c_str()), nullptr, 0);
}

// The key is a one-based position, not a lasting id. Removing key 2 of three rows turns the old
// key 3 into 2, so a key kept by a caller may name another row afterwards.
bool C3DListBoxControl::RemoveRow(std::uint32_t key) {
  if (key == 0 || key > m_rows.size()) return false;
  // Hover and press hold shared references to rows; they are dropped here so that neither keeps a
  // row that has left the list.
  if (m_rows[key - 1] == m_hoveredRow) m_hoveredRow.reset();
  if (m_rows[key - 1] == m_pressedRow) m_pressedRow.reset();
  m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(key - 1));
  for (std::size_t i = 0; i < m_rows.size(); ++i) m_rows[i]->id = static_cast<std::uint32_t>(i + 1);
  m_scrollBar->SetRange(0, GetRowCount());
  // When the last remaining row goes, a focus on it becomes -1, the same value ClearSelection uses
  // for no focus.
  if (m_focused_row >= GetRowCount()) m_focused_row = GetRowCount() - 1;
  UpdateRows();
  Report(kEventChanged);
  return true;
}

void C3DListBoxControl::Clear() {
  m_rows.clear();
  m_hoveredRow.reset();
  m_pressedRow.reset();
  if (m_scrollBar) m_scrollBar->SetRange(0, 1);
  Report(kEventChanged);
}

// Zero or less means no limit. Up to n existing rows stay here, whereas AddRow trims as soon as
// the count reaches the maximum. Rows go one at a time through RemoveRow, so each removal sends
// its own change event.
void C3DListBoxControl::SetMaxEntries(int n) {
  m_maxEntries = n;
  if (n <= 0) return;
  while (GetRowCount() > n) RemoveRow(1);
}

void C3DListBoxControl::ClearSelection() {
  for (const auto& row : m_rows) row->selected = false;
  m_focused_row = -1;
}

// A row height of 0 cannot be divided by, so the page then becomes the height in pixels. With 96
// pixels and rows of 20 the page is 4, as a partly visible row does not count.
void C3DListBoxControl::UpdatePageSize() {
  const int height = m_textRect.bottom - m_textRect.top;
  const int row = GetEffectiveRowHeight();
  m_scrollBar->SetPage(row != 0 ? height / row : height);
  m_scrollBar->ClampPosition();
  m_scrollBar->UpdateThumb();
}

// Places the child controls of visible rows over their sections and disables those of the other
// rows. It has to run after a change of scroll position, page or rows, because the children keep
// the place they were given here.
void C3DListBoxControl::UpdateRows() {
  const int first = m_scrollBar->GetPosition();
  const int end = std::min(GetRowCount(), first + m_scrollBar->GetPage());
  const int rowHeight = GetEffectiveRowHeight();
  for (int i = 0; i < GetRowCount(); ++i) {
    for (const CListBoxSection& section : m_rows[static_cast<std::size_t>(i)]->sections) {
      const boost::shared_ptr<C3DInterfaceControl> child = section.child.lock();
      if (!child) continue;
      // With position 5, page 10 and at least 15 rows, rows 5 to 14 are visible; row 7 then sits
      // two row heights below the top of the row area.
      if (i >= first && i < end) {
        child->SetEnabled(true);
        child->SetPosition(m_rowArea.left + section.x, (i - first) * rowHeight + m_rowArea.top);
        // A section width of 0 stands for the full text width, here as in hit testing and drawing.
        child->SetSize(section.width != 0 ? section.width : m_textRect.right - m_textRect.left, rowHeight);
      } else {
        child->SetEnabled(false);
      }
    }
  }
  Report(kEventLaidOut);
}

// Indexes start at 0 here, while AddRow returns and RemoveRow takes keys that start at 1. On
// failure out keeps its old value.
bool C3DListBoxControl::GetRow(int index, boost::shared_ptr<CListBoxRow>& out) const {
  if (index < 0 || index >= GetRowCount()) return false;
  out = m_rows[static_cast<std::size_t>(index)];
  return true;
}

// Copies just the first section of the focused row. The row and its text are checked before the
// clipboard is opened, since EmptyClipboard discards what it held and an empty row should not cost
// the user that content.
void C3DListBoxControl::Copy() {
  boost::shared_ptr<CListBoxRow> row;
  if (!GetRow(m_focused_row, row) || row->sections.empty() || row->sections[0].text.IsEmpty()) return;
  if (!OpenClipboard(m_dialog != nullptr ? m_dialog->GetCaptureWindow() : nullptr)) return;
  EmptyClipboard();
  (void)plat::SetClipboardUnicodeText(row->sections[0].text.GetString());
  CloseClipboard();
}

HRESULT C3DListBoxControl::Relayout() {
  C3DInterfaceControl::Relayout();
  // The row area leaves out the border and the scroll bar, and the text area also leaves out the
  // side margins. For a control from 0 to 200 with a scroll width of 16, border 2 and margin 3,
  // rows span 2 to 182 and text 5 to 179.
  m_rowArea = RECT{m_rect.left + m_border, m_rect.top + m_border, m_rect.right - m_scrollWidth - m_border,
                   m_rect.bottom - m_border};
  m_textRect = RECT{m_rowArea.left + m_margin, m_rowArea.top, m_rowArea.right - m_margin, m_rowArea.bottom};
  if (m_scrollBar) {
    m_scrollBar->SetPosition(m_rect.right - m_scrollWidth, m_rect.top);
    m_scrollBar->SetSize(m_scrollWidth, m_height);
    const int height = m_textRect.bottom - m_textRect.top;
    // The page stays as it was when neither a fixed height nor a font height is known.
    if (m_rowHeight != 0) {
      m_scrollBar->SetPage(height / m_rowHeight);
    } else if (m_face0) {
      const int font = m_face0->GetFontHeight();
      if (font != 0) m_scrollBar->SetPage(height / font);
    }
    // Runs after the page has been set. UpdateRows follows last, because it places the children by
    // the final scroll position and page.
    m_scrollBar->EnsureVisible(m_focused_row);
    UpdateRows();
  }
  return S_OK;
}

// Maps a point to a row index, or to -1 when no row is there. The page limit keeps a cut-off strip
// at the bottom from counting as a row: with rows of 20 pixels and a page of 4, a point 85 pixels
// down falls in slot 4 and gives -1.
int C3DListBoxControl::RowAt(int x, int y) const {
  const int height = GetEffectiveRowHeight();
  if (height == 0 || !ListInside(m_rowArea, x, y)) return -1;
  const int first = m_scrollBar->GetPosition();
  const int index = first + (y - m_textRect.top) / height;
  if (index < first || index >= std::min(GetRowCount(), first + m_scrollBar->GetPage())) return -1;
  return index;
}

// Sections are tried in order and the first one that covers x wins, so an earlier section takes
// the point where two overlap.
int C3DListBoxControl::SectionAt(const CListBoxRow& row, int x) const {
  for (std::size_t i = 0; i < row.sections.size(); ++i) {
    const CListBoxSection& s = row.sections[i];
    const int width = s.width != 0 ? s.width : m_textRect.right - m_textRect.left;
    const int left = m_rowArea.left + s.x;
    if (x >= left && x < left + width) return static_cast<int>(i);
  }
  return -1;
}

// Searches the focused row alone, so a child gets keys and mouse messages from the list only while
// its row has the focus. Children are held weakly: an expired one gives null, and the pointer
// returned carries no ownership.
C3DInterfaceControl* C3DListBoxControl::ChildAt(int x) const {
  boost::shared_ptr<CListBoxRow> row;
  if (!GetRow(m_focused_row, row)) return nullptr;
  const int section = SectionAt(*row, x);
  if (section < 0) return nullptr;
  return row->sections[static_cast<std::size_t>(section)].child.lock().get();
}

// Targets are clamped, so the key handling can add and subtract without range checks: with no
// focus, at -1, a step up or down lands on row 0. The anchor moves along, so a later shift-click
// starts from the row reached by keyboard.
void C3DListBoxControl::MoveFocus(int target) {
  if (m_rows.empty()) return;
  target = std::clamp(target, 0, GetRowCount() - 1);
  if (target == m_focused_row) return;
  m_focused_row = target;
  m_anchorRow = target;
  m_scrollBar->EnsureVisible(target);
  UpdateRows();
  Report(kEventChanged);
}

bool C3DListBoxControl::OnKey(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_visible || !m_enabled) return false;
  // A child in the section at the left edge of the focused row sees the key first; the list acts
  // only when the child does not take it.
  if (C3DInterfaceControl* child = ChildAt(m_rowArea.left); child != nullptr && child->OnKey(message, wParam, lParam))
    return true;
  if (message != WM_KEYDOWN) return false;
  const int page = m_scrollBar->GetPage();
  switch (wParam) {
    case VK_LEFT:
      // Left and right are reported but returned as unhandled, which lets the caller still act on
      // them.
      Report(kEventLeft);
      return false;
    case VK_RIGHT:
      Report(kEventRight);
      return false;
    case VK_UP:
      Report(kEventUp);
      MoveFocus(m_focused_row - 1);
      return true;
    case VK_DOWN:
      Report(kEventDown);
      MoveFocus(m_focused_row + 1);
      return true;
    case VK_PRIOR:
      // Paging moves one row less than the page: with a page of 10 and the focus on row 20, page
      // up goes to row 11 and page down to row 29.
      MoveFocus(m_focused_row - page + 1);
      return true;
    case VK_NEXT:
      MoveFocus(m_focused_row + page - 1);
      return true;
    case VK_HOME:
      MoveFocus(0);
      return true;
    case VK_END:
      MoveFocus(GetRowCount() - 1);
      return true;
    default:
      return false;
  }
}

bool C3DListBoxControl::PreviewKey(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  // Both accepted characters copy the focused row; neither removes it.
  if (message != WM_CHAR || (wParam != 3 && wParam != 24)) return false;
  Copy();
  return true;
}

bool C3DListBoxControl::MouseDown(UINT message, int x, int y, WPARAM wParam) {
  // A press left over from before is ended first, so at most one row carries the pressed flag.
  if (m_pressedRow) {
    m_pressedRow->pressed = false;
    m_pressedRow.reset();
  }
  if (m_rows.empty() || !ListInside(m_rowArea, x, y)) return false;
  const int index = RowAt(x, y);
  if (index < 0) return false;
  // With the capture, moves and the button release still arrive when the pointer leaves the
  // window. MouseUp and OnLostFocus give it back.
  if (m_dialog != nullptr) SetCapture(m_dialog->GetCaptureWindow());
  m_mouseCapture = true;
  m_dragging = true;
  // A double click only reports: the focus and anchor stay as the first click left them, while the
  // capture taken above is still held until the button is released.
  if (message == WM_LBUTTONDBLCLK) {
    Report(kEventDoubleClick);
    return true;
  }
  m_focused_row = index;
  m_pressedRow = m_rows[static_cast<std::size_t>(index)];
  m_pressedRow->pressed = true;
  m_pressedRow->hovered = true;
  // With shift held the anchor stays where the last plain click or key move put it.
  if ((wParam & MK_SHIFT) == 0) m_anchorRow = m_focused_row;
  Report(kEventChanged);
  return true;
}

// Ends the drag and settles the selection. Letting go anywhere but over the focused row reports
// the release and leaves the selected flags as they were.
bool C3DListBoxControl::MouseUp(int x, int y) {
  if (m_mouseCapture) ReleaseCapture();
  m_mouseCapture = false;
  m_dragging = false;
  if (m_pressedRow) {
    m_pressedRow->pressed = false;
    m_pressedRow.reset();
  }
  if (m_focused_row < 0 || !ListInside(m_rect, x, y) || RowAt(x, y) != m_focused_row) {
    Report(kEventReleased);
    return false;
  }
  // After this reset the toggles below can only set a flag, so no selection from an earlier click
  // survives.
  for (const auto& row : m_rows) row->selected = false;
  const int low = std::min(m_anchorRow, m_focused_row);
  const int high = std::max(m_anchorRow, m_focused_row);
  for (int i = low + 1; i < high; ++i) m_rows[static_cast<std::size_t>(i)]->selected ^= true;
  m_rows[static_cast<std::size_t>(m_focused_row)]->selected ^= true;
  Report(kEventReleased);
  return true;
}

// Over a row, the focus follows the pointer. Above or below the page, a mouse move scrolls by one
// row and puts the focus on the row at that edge. Scrolling happens only when a move message
// arrives, so a pointer held still does not scroll on.
void C3DListBoxControl::DragSelect(int x, int y) {
  const int page = m_scrollBar->GetPage();
  const int height = GetEffectiveRowHeight();
  const int index = RowAt(x, y);
  if (index >= 0) {
    if (index != m_focused_row) {
      m_focused_row = index;
      Report(kEventChanged);
    }
    return;
  }
  if (height != 0 && y >= m_textRect.top) {
    const int slot = (y - m_textRect.top) / height;
    if (slot < page) return;  // below the rows, inside the page
    m_scrollBar->ScrollBy(1);
    UpdateRows();
    // This is the last visible row, or the last row of a list shorter than the page: 50 rows, a
    // page of 10 and a new position of 6 give row 15.
    m_focused_row = std::min(GetRowCount(), m_scrollBar->GetPosition() + page) - 1;
    Report(kEventChanged);
    return;
  }
  m_scrollBar->ScrollBy(-1);
  UpdateRows();
  m_focused_row = m_scrollBar->GetPosition();
  Report(kEventChanged);
}

void C3DListBoxControl::UpdateHover(int x, int y) {
  if (ListInside(m_rect, x, y) && x < m_rect.right - m_scrollWidth) {
    // The old row is unmarked before the lookup, so moving to an empty part of the list leaves no
    // row marked as hovered.
    if (m_hoveredRow) m_hoveredRow->hovered = false;
    if (m_pressedRow) m_pressedRow->hovered = false;
    m_hoveredRow.reset();
    const int index = RowAt(x, y);
    if (index < 0) return;
    m_hoveredRow = m_rows[static_cast<std::size_t>(index)];
    m_hoveredRow->hovered = true;
    const int section = SectionAt(*m_hoveredRow, x);
    if (section >= 0) {
      // These are the normal and selected faces of the section under the pointer; Render sets the
      // row's hover or pressed state on them.
      m_hoveredRow->currentNormal = m_hoveredRow->sections[static_cast<std::size_t>(section)].normalFace;
      m_hoveredRow->currentSelected = m_hoveredRow->sections[static_cast<std::size_t>(section)].selectedFace;
    }
  } else if (m_hoveredRow) {
    m_hoveredRow->hovered = false;
    m_hoveredRow.reset();
  }
}

bool C3DListBoxControl::OnMouse(UINT message, int x, int y, WPARAM wParam, LPARAM lParam) {
  if (!m_visible || !m_enabled) return false;
  if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) && C3DInterfaceDialog::GetFocusControl() != this)
    C3DInterfaceDialog::SetFocusControl(this);
  // The scroll bar is asked first. A message it takes may have moved the position, so the children
  // are placed again.
  if (m_scrollBar && m_scrollBar->OnMouse(message, x, y, wParam, lParam)) {
    UpdateRows();
    return true;
  }
  bool handled = false;
  switch (message) {
    case WM_MOUSEMOVE:
      if (m_dragging)
        DragSelect(x, y);
      else
        UpdateHover(x, y);
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      handled = MouseDown(message, x, y, wParam);
      break;
    case WM_LBUTTONUP:
      handled = MouseUp(x, y);
      break;
    case WM_MOUSEWHEEL: {
      // Three lines are used when the system setting cannot be read.
      UINT lines = 3;
      SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
      const auto delta = static_cast<short>(HIWORD(wParam));
      // Turning the wheel away from the user gives a positive delta and has to scroll towards the
      // first row, hence the negative divisor: a delta of 120 with three lines gives -3.
      m_scrollBar->ScrollBy(delta / -kListWheelDelta * static_cast<int>(lines));
      UpdateRows();
      return true;
    }
    default:
      break;
  }
  // Runs after the list's own handling, so a press that has just moved the focus reaches the child
  // of the new row with the same message.
  if (C3DInterfaceControl* child = ChildAt(x); child != nullptr && child->OnMouse(message, x, y, wParam, lParam))
    handled = true;
  return handled;
}

void C3DListBoxControl::OnMouseLeave() {
  m_hovered = false;
  if (m_hoveredRow) {
    m_hoveredRow->hovered = false;
    m_hoveredRow.reset();
  }
}

void C3DListBoxControl::OnLostFocus() {
  m_focused = false;
  if (m_pressedRow) m_pressedRow->pressed = false;
  m_pressedRow.reset();
  if (m_hoveredRow) m_hoveredRow->hovered = false;
  m_hoveredRow.reset();
  // The capture is released only if this list took it; otherwise another control could lose its
  // own.
  if (m_mouseCapture) {
    ReleaseCapture();
    m_mouseCapture = false;
  }
  m_dragging = false;
  if (m_scrollBar) m_scrollBar->OnLostFocus();
  // This also sets the focused row to -1, so Copy finds nothing until a row is focused again.
  ClearSelection();
}

HRESULT C3DListBoxControl::Render(IDirect3DDevice8* device) {
  // Until the dialog and both faces exist nothing is drawn, the scroll bar included, and that
  // still counts as success.
  if (!m_visible || !m_face0 || !m_face1 || m_dialog == nullptr) return S_OK;
  m_face0->SetState(FaceState::Normal, false);
  m_face1->SetState(FaceState::Normal, false);
  m_dialog->DrawFace(device, m_face0.get(), &m_rect);
  if (!m_rows.empty()) {
    // Stored for GetEffectiveRowHeight, which layout and hit testing call between frames.
    m_effectiveRowHeight = m_rowHeight != 0 ? m_rowHeight : m_face0->GetFontHeight();
    // Page and children depend on the row height, which has just been stored, so they are settled
    // once here before the rows are drawn.
    if (!m_laidOut) {
      m_laidOut = true;
      UpdatePageSize();
      UpdateRows();
    }
    const int height = m_effectiveRowHeight;
    RECT rowRect{m_textRect.left, m_textRect.top, m_textRect.right, m_textRect.top + height};
    // Only rows that fit whole are drawn: 96 pixels and rows of 20 give four. A height of 0 skips
    // the loop, since the rectangle would then never move down.
    for (int i = m_scrollBar->GetPosition(); height > 0 && i < GetRowCount() && rowRect.bottom <= m_textRect.bottom;
         ++i) {
      const CListBoxRow& row = *m_rows[static_cast<std::size_t>(i)];
      RECT highlight{m_rowArea.left, rowRect.top, m_rowArea.right, rowRect.bottom};
      // Plain rows show the focus by switching to the second face. Rows with sections use the
      // faces of their sections and show the selected flag instead.
      if (!row.hasSections) {
        const CString& text = row.sections.empty() ? CString() : row.sections[0].text;
        if (i == m_focused_row) {
          m_dialog->DrawFace(device, m_face1.get(), &highlight);
          m_dialog->DrawText(device, text, m_face1.get(), &rowRect, false);
        } else {
          m_dialog->DrawText(device, text, m_face0.get(), &rowRect, false);
        }
      } else {
        // The pressed look needs both flags; hover alone gives the mouse-over look, and a press
        // without hover looks normal.
        const FaceState state =
            row.pressed && row.hovered ? FaceState::Pressed : row.hovered ? FaceState::MouseOver : FaceState::Normal;
        if (row.currentNormal) row.currentNormal->SetState(state, false);
        if (row.currentSelected) row.currentSelected->SetState(state, false);
        for (const CListBoxSection& section : row.sections) {
          const C3DInterfaceFace* face = row.selected ? section.selectedFace.get() : section.normalFace.get();
          const int width = section.width != 0 ? section.width : m_textRect.right - m_textRect.left;
          RECT part{highlight.left + section.x, highlight.top, highlight.left + section.x + width, highlight.bottom};
          m_dialog->DrawFace(device, face, &part);
          if (!section.text.IsEmpty()) {
            // The face above starts at the row area and the text at the text area, so the text
            // sits one margin further right.
            RECT textPart{rowRect.left + section.x, rowRect.top, rowRect.left + section.x + width, rowRect.bottom};
            m_dialog->DrawText(device, section.text, face, &textPart, false);
          }
        }
      }
      rowRect.top += height;
      rowRect.bottom += height;
    }
  }
  if (m_scrollBar) m_scrollBar->Render(device);
  return S_OK;
}

namespace IF3D {

namespace {

// Parameter-table ids of an entry's sub-parameter names.
enum ListEntryName : unsigned {
  kListChildArea = 53,
  kListText = 54,
  kListTextSelected = 55,
  kListTextMouseOver = 56,
  kListTextClicked = 57,
  kListImage = 58,
  kListImageMouseOver = 59,
  kListImageClicked = 60,
  kListImageSelected = 61,
  kListImageSelectedMouseOver = 62,
  kListImageSelectedClicked = 63,
  kListCount = 82,
  kListWidth = 83,
};

// In the order of the owner's scroll image ids.
constexpr const wchar_t* kListScrollNames[16] = {
    L"scroll_up_image",          L"scroll_up_image_disable",      L"scroll_up_image_mouseover",
    L"scroll_up_image_clicked",  L"scroll_down_image",            L"scroll_down_image_disable",
    L"scroll_down_image_mouseover", L"scroll_down_image_clicked", L"scroll_track_image",
    L"scroll_track_image_disable", L"scroll_track_image_mouseover", L"scroll_track_image_clicked",
    L"scroll_thumb_image",       L"scroll_thumb_image_disable",   L"scroll_thumb_image_mouseover",
    L"scroll_thumb_image_clicked",
};

// The sub-parameter itself, with its own is-set flags (a copy found by name has them all set).
const IFD::CSubParam* ListSub(const IFD::Param& entry, const std::wstring& name) {
  if (name.empty()) return nullptr;
  for (const IFD::CSubParam& sub : entry.SubParams)
    if (sub.HasValue(name.c_str())) return &sub;
  return nullptr;
}

// The fallback serves only when the name is missing: a sub-parameter that is present decides, even
// if its id is 0.
std::uint32_t ListSubTextId(const IFD::Param& entry, const std::wstring& name, std::uint32_t fallback) {
  const IFD::CSubParam* sub = ListSub(entry, name);
  return sub != nullptr ? static_cast<std::uint32_t>(sub->TextId) : fallback;
}

std::uint32_t ListSubImageId(const IFD::Param& entry, const std::wstring& name, std::uint32_t fallback) {
  const IFD::CSubParam* sub = ListSub(entry, name);
  return sub != nullptr ? static_cast<std::uint32_t>(sub->ImageId) : fallback;
}

// The fallback covers both a missing sub-parameter and one without a String; a String without
// digits still gives 0.
std::int32_t ListSubNumber(const IFD::Param& entry, const std::wstring& name, std::int32_t fallback) {
  const IFD::CSubParam* sub = ListSub(entry, name);
  return sub != nullptr ? ParamNumber(*sub, fallback) : fallback;
}

// A scroll part's face: the normal look of its image, and the other looks whose images exist.
std::unique_ptr<C3DInterfaceFace> ListScrollFace(std::uint32_t interfaceId, const std::uint32_t* ids) {
  CImageManager* images = CImageManager::GetInstance();
  const int normal = static_cast<int>(FaceState::Normal);
  const auto look = [&](std::uint32_t id) -> const C3DInterfaceFace* {
    const CImage* image = id != 0 ? images->GetImage(interfaceId, id) : nullptr;
    return image != nullptr ? image->GetImageFace() : nullptr;
  };
  // Without a normal look there is no face, and the list box constructor stops. The other three
  // looks are optional and are left out when their image or its face is missing.
  const C3DInterfaceFace* base = look(ids[CListBox::kLookNormal]);
  if (base == nullptr) return nullptr;
  auto face = std::make_unique<C3DInterfaceFace>();
  face->m_controlKind = C3DInterfaceControl::kKindListBox;
  RECT source = base->GetSourceRect();
  // Each look takes the Normal colour of its own image, whatever state the look is for.
  face->SetNormalLook(base->GetTexture().lock(), &source, base->m_imageColors.states[normal]);
  if (const C3DInterfaceFace* other = look(ids[CListBox::kLookDisabled])) {
    source = other->GetSourceRect();
    face->SetDisabledLook(other->GetTexture().lock(), &source, other->m_imageColors.states[normal]);
  }
  if (const C3DInterfaceFace* other = look(ids[CListBox::kLookMouseOver])) {
    source = other->GetSourceRect();
    face->SetMouseOverLook(other->GetTexture().lock(), &source, other->m_imageColors.states[normal]);
  }
  if (const C3DInterfaceFace* other = look(ids[CListBox::kLookClicked])) {
    source = other->GetSourceRect();
    face->SetPressedLook(other->GetTexture().lock(), &source, other->m_imageColors.states[normal]);
  }
  return face;
}

}  // namespace

CListBox::CListBox(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, std::int32_t linkId,
                   const boost::shared_ptr<IFD::CLink>& link, int x, int y, int width, int height)
    : m_dialog(dialog), m_interfaceId(interfaceId) {
  // Construction can stop at several points before there is a control, so the other methods test
  // m_control before they use it.
  if (dialog == nullptr || !ReadParams(link) || !ResolveItems()) return;
  const std::unique_ptr<C3DInterfaceFace> rowFace =
      MakeItemFace(C3DInterfaceControl::kKindListBox, m_items.normalText, m_items.normalImage);
  const std::unique_ptr<C3DInterfaceFace> focusFace =
      MakeItemFace(C3DInterfaceControl::kKindListBox, m_items.selectionText, m_items.selectionImage);
  if (!rowFace || !focusFace) return;
  std::unique_ptr<C3DInterfaceFace> scrollFaces[4];
  for (int part = 0; part < 4; ++part) {
    // The ids are stored four to a part: part 2 starts at index 8, which is the place of
    // scroll_track_image in the name table.
    scrollFaces[part] = ListScrollFace(interfaceId, &m_scrollImageIds[part * 4]);
    if (!scrollFaces[part]) return;
  }
  m_renderLayer = m_items.normalImage->GetCurrentLayer();
  // The faces belong to this constructor and are freed when it ends, so the dialog gets plain
  // pointers without ownership. The render item id is passed by address and used again by the
  // destructor.
  dialog->AddListBox(linkId, x, y, width, height, 0, m_scrollWidth, m_border, m_margin, m_defaultSectionWidth,
                     &m_control, rowFace.get(), focusFace.get(), scrollFaces[kScrollUp].get(),
                     scrollFaces[kScrollDown].get(), scrollFaces[kScrollTrack].get(),
                     scrollFaces[kScrollThumb].get(), m_renderLayer, &m_renderItemId);
  if (m_control == nullptr) return;
  // Settings go in before the rows, because AddRow applies the maximum and the follow-newest
  // setting as rows arrive.
  m_control->SetMaxEntries(m_maxEntries);
  if (m_autoShowLastAdded) m_control->SetShowLastAdded(true);
  m_control->SetRowHeight(m_defaultHeight);
  ReadEntries(link);
}

CListBox::~CListBox() { ReleaseRenderItem(m_renderItemId, m_renderLayer); }

bool CListBox::ReadParams(const boost::shared_ptr<IFD::CLink>& link) {
  if (!link) return false;
  // The numbers passed to ParamNumber apply when a setting is named but has no String; a setting
  // that is absent leaves its member untouched.
  ForEachNamedParam(*link, [this](const IFD::CParamData& p) {
    if (m_items.Take(p)) return;
    for (int i = 0; i < 16; ++i) {
      if (p.Value == kListScrollNames[i]) {
        m_scrollImageIds[i] = static_cast<std::uint32_t>(p.ImageId);
        return;
      }
    }
    if (p.Value == L"scroll_width")
      m_scrollWidth = ParamNumber(p, 16);
    else if (p.Value == L"max_entries")
      m_maxEntries = ParamNumber(p, 100);
    else if (p.Value == L"auto_show_last_added")
      m_autoShowLastAdded = true;
    else if (p.Value == L"border")
      m_border = ParamNumber(p, 0);
    else if (p.Value == L"margin")
      m_margin = ParamNumber(p, 2);
    else if (p.Value == L"default_section_width")
      m_defaultSectionWidth = ParamNumber(p, 60);
    else if (p.Value == L"section_spacing")
      m_sectionSpacing = ParamNumber(p, 0);
    else if (p.Value == L"default_height")
      m_defaultHeight = ParamNumber(p, 0);
  });
  // Of the sixteen scroll images only the normal one of each part is required, together with the
  // four text and image ids.
  for (int part = 0; part < 4; ++part)
    if (m_scrollImageIds[part * 4 + kLookNormal] == 0) return false;
  return m_items.HasIds();
}

// All lookups happen before the dialog is asked for a control, so a missing item ends construction
// with nothing registered.
bool CListBox::ResolveItems() {
  if (!m_items.Resolve(m_interfaceId)) return false;
  CImageManager* images = CImageManager::GetInstance();
  for (int part = 0; part < 4; ++part) {
    const CImage* image = images->GetImage(m_interfaceId, m_scrollImageIds[part * 4 + kLookNormal]);
    if (image == nullptr || image->GetImageFace() == nullptr) return false;
    m_scrollFaces[part] = image->GetImageFace();
  }
  return true;
}

int CListBox::CountListParams(unsigned index, const boost::shared_ptr<IFD::CLink>& link) {
  if (!link) return 0;
  const std::wstring name = CStrings::GetInstance()->GetParamWString(index);
  int count = 0;
  ForEachNamedParam(*link, [&](const IFD::CParamData& p) {
    if (p.Value == name) ++count;
  });
  return count;
}

void CListBox::ReadEntries(const boost::shared_ptr<IFD::CLink>& link) {
  CStrings* strings = CStrings::GetInstance();
  if (!link || m_control == nullptr || strings->GetParamWString(kListWidth).empty() ||
      strings->GetParamWString(kListCount).empty())
    return;
  // Entries become rows in the order of the link. One without sub-parameters is a plain row, drawn
  // with the list's own two faces.
  for (const auto& param : link->Params) {
    if (!param || !param->HasValue(L"entry")) continue;
    if (param->SubParams.empty())
      m_control->AddRow(CString(param->String.c_str()), nullptr, 0);
    else
      AddEntryRow(*param);
  }
}

void CListBox::AddEntryRow(const IFD::Param& entry) {
  CStrings* strings = CStrings::GetInstance();
  CTextManager* texts = CTextManager::GetInstance();
  CImageManager* images = CImageManager::GetInstance();
  // A count from outside does not size a row beyond the cap.
  const int count = std::min(ListSubNumber(entry, strings->GetParamWString(kListCount), 1), kMaxColumns);
  boost::shared_ptr<CListBoxRow> row;
  for (int column = 1; column <= count; ++column) {
    // Column 1 uses the bare names and later columns add their number, so column 2 looks for its
    // text under the name followed by "_2".
    const std::wstring suffix = column == 1 ? std::wstring() : L"_" + std::to_wstring(column);
    const auto name = [&](ListEntryName id) { return strings->GetParamWString(id) + suffix; };

    // A column without its own text or image uses that of the list, and its mouse-over and clicked
    // looks fall back to its own normal one.
    const std::uint32_t text = ListSubTextId(entry, name(kListText), m_items.normalTextId);
    const std::uint32_t image = ListSubImageId(entry, name(kListImage), m_items.normalImageId);
    const std::uint32_t imageOver = ListSubImageId(entry, name(kListImageMouseOver), image);
    const std::uint32_t imageClicked = ListSubImageId(entry, name(kListImageClicked), image);
    auto normal = boost::make_shared<C3DInterfaceFace>();
    normal->m_controlKind = C3DInterfaceControl::kKindListBox;
    texts->CopyTextLooks(normal.get(), m_interfaceId, text, ListSubTextId(entry, name(kListTextMouseOver), text),
                         ListSubTextId(entry, name(kListTextClicked), text));
    images->CopyImageLooks(normal.get(), m_interfaceId, image, imageOver, imageClicked);

    const std::uint32_t selectedText = ListSubTextId(entry, name(kListTextSelected), m_items.selectionTextId);
    const std::uint32_t selectedImage = m_items.selectionImageId != 0 ? m_items.selectionImageId : image;
    auto selected = boost::make_shared<C3DInterfaceFace>();
    selected->m_controlKind = C3DInterfaceControl::kKindListBox;
    texts->CopyTextLooks(selected.get(), m_interfaceId, selectedText, selectedText, selectedText);
    images->CopyImageLooks(selected.get(), m_interfaceId,
                           ListSubImageId(entry, name(kListImageSelected), selectedImage),
                           ListSubImageId(entry, name(kListImageSelectedMouseOver), imageOver),
                           ListSubImageId(entry, name(kListImageSelectedClicked), imageClicked));

    const auto childArea = static_cast<std::uint32_t>(ListSubNumber(entry, name(kListChildArea), 0));
    if (column == 1) {
      // The row is made once, with the first column, and fetched by index: key 5 is row 4. The
      // shared reference then serves the later columns.
      const std::uint32_t key = m_control->AddRow(CString(entry.String.c_str()), nullptr, childArea);
      if (key == 0 || !m_control->GetRow(static_cast<int>(key) - 1, row)) return;
    }
    const auto index = static_cast<std::size_t>(column - 1);
    if (row->sections.size() <= index) row->sections.resize(index + 1);
    CListBoxSection& section = row->sections[index];
    // Widths carry the number even for column 1, unlike the other names, so the first one ends in
    // "_1".
    section.width = ListSubNumber(entry, strings->GetParamWString(kListWidth) + L"_" + std::to_wstring(column), 0);
    section.childAreaId = childArea;
    section.normalFace = normal;
    section.selectedFace = selected;
    // Sections lie side by side: widths of 60 and 40 put the first three at 0, 60 and 100.
    if (index > 0) section.x = row->sections[index - 1].x + row->sections[index - 1].width;
    row->hasSections = true;
    if (IsSafeFontMode()) {
      normal->CloneFonts();
      selected->CloneFonts();
    }
  }
}

// Finds the areas through the ids stored while the rows were built, so it has to follow
// construction, and the trigger manager must already know the areas. An id of 0 means the section
// has no child.
void CListBox::BindChildAreas(std::uint32_t interfaceId) {
  if (m_control == nullptr) return;
  CTriggerManager* triggers = CTriggerManager::GetInstance();
  boost::shared_ptr<CListBoxRow> row;
  for (int i = 0; m_control->GetRow(i, row); ++i) {
    for (CListBoxSection& section : row->sections) {
      if (section.childAreaId == 0) continue;
      // Empty when the interface is known but the area is not; an unknown interface keeps the child.
      boost::shared_ptr<CTriggerArea> area;
      if (triggers->GetTriggerAreaShared(interfaceId, section.childAreaId, area)) section.child = area;
    }
  }
  // The page goes first, since UpdateRows reads it to decide which of the newly bound children are
  // enabled.
  m_control->UpdatePageSize();
  m_control->UpdateRows();
}

void CListBox::ClearListBox() {
  if (m_control != nullptr) m_control->Clear();
}

void CListBox::AddListText(const CString& text, bool keepFirstWords) {
  if (m_control != nullptr) m_control->AddText(text, keepFirstWords);
}

// Returns the focused row and does not look at the selected flags; without a control the answer is
// 0.
int CListBox::GetSelectedIndex() const { return m_control != nullptr ? m_control->GetFocusedRow() : 0; }

}  // namespace IF3D
