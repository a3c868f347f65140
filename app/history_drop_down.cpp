/*
 * Draws the history list and its place list into bitmaps and turns hovering and clicks into a
 * chosen target. Toggle opens by building the main list and closes by dropping the bitmaps and
 * resetting the mouse state. OnMouseHover and OnClick open a row's sub-list through BuildSubList;
 * Paint closes it again when the mouse moves to another row, refreshes the highlights and draws
 * everything twice, into the view and into the cover. Rows are positions among the visible
 * entries, so they are not indexes into the full history. Geometry, painting and hit tests share
 * m_listRect and m_subRect.
 */
#include "app/history_drop_down.h"

#include <algorithm>

#include "app/movement.h"
#include "app/skin_images.h"
#include "core/settings.h"

using namespace Gdiplus;

namespace {

AppHistoryServices g_historyServices;

constexpr ARGB kBorderColour = 0xFFA2A2A2;
constexpr ARGB kBackgroundColour = 0xFFFFFFFF;
constexpr ARGB kHighlightColour = 0xFFEBEBEB;
constexpr ARGB kTextColour = 0xFF72718C;

// The right and bottom edges are outside, so an empty rectangle holds no point; resetting
// m_subRect is therefore enough to stop hits on a closed sub-list.
bool DropDownHolds(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// A list bitmap: the border colour with the background (or highlight) inside.
std::unique_ptr<Bitmap> ListBitmap(int width, int height, ARGB inside, int insideTop, int insideHeight) {
  auto bitmap = std::make_unique<Bitmap>(width, height, PixelFormat32bppARGB);
  Graphics graphics(bitmap.get());
  SolidBrush border{Color(kBorderColour)};
  SolidBrush fill{Color(inside)};
  graphics.FillRectangle(&border, 0, 0, width, height);
  // The left and right columns keep the border colour. A list passes 1 and height - 2 and so gets
  // a line at top and bottom too; a highlight passes 0 and the full row height and gets none.
  graphics.FillRectangle(&fill, 1, insideTop, width - 2, insideHeight);
  return bitmap;
}

void DrawRowText(Graphics& graphics, const CString& text, bool bold, float y) {
  Font font(InterfaceFontFamily(), InterfaceFontSize(), bold ? FontStyleBold : FontStyleRegular, UnitPixel);
  SolidBrush brush{Color(kTextColour)};
  graphics.DrawString(text.GetString(), text.GetLength(), &font, PointF(0.0f, y), &brush);
}

// Heights compared unsigned, as the list's row count may not fit.
int ListHeight(std::size_t lines) {
  // The extra 2 are the top and bottom border: 3 lines give 50 pixels, while 46 lines would give
  // 738 and are cut to 727.
  const std::size_t height = lines * CHistoryDropDown::kRowHeight + 2;
  return static_cast<int>(std::min<std::size_t>(height, CHistoryDropDown::kMaxListHeight));
}

}  // namespace

void SetAppHistoryServices(AppHistoryServices services) { g_historyServices = std::move(services); }

CHistoryDropDown::CHistoryDropDown() { m_timer.Tick(); }

CHistoryDropDown::~CHistoryDropDown() = default;

// The 2 skips the border. With top 47, y 49 to 64 gives row 0 and y 65 gives row 1. Only y counts
// and there is no upper limit, so callers test the rectangle or the row count themselves.
int CHistoryDropDown::RowAt(int y, int top) { return std::max(0, (y - top - 2) / kRowHeight); }

std::vector<std::pair<int, HistoryListEntry>> CHistoryDropDown::VisibleEntries() const {
  std::vector<std::pair<int, HistoryListEntry>> visible;
  if (!g_historyServices.entries) return visible;
  const bool adult = static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_IsAdult)) == 1;
  int index = 0;
  for (HistoryListEntry& entry : g_historyServices.entries()) {
    // The index also counts the skipped entries, so it stays the position in the full history: of
    // A, an adult B and C, a user who may not see B gets (0, A) and (2, C).
    if (!entry.adult || adult) visible.emplace_back(index, std::move(entry));
    ++index;
  }
  return visible;
}

// Gives the time since the previous call and starts a new interval, so each call uses up the time
// it reports.
LONGLONG CHistoryDropDown::TickMs() {
  if (m_clock) {
    const LONGLONG now = m_clock();
    const LONGLONG interval = now - m_lastTick;
    m_lastTick = now;
    return interval;
  }
  m_timer.Tick();
  return m_timer.GetInterval(0);
}

void CHistoryDropDown::DropBitmaps() {
  m_cover.reset();
  // Dropping the cover counts as a change too, so whoever compares generations notices that the
  // old picture is gone.
  ++m_coverGeneration;
  m_mainList.reset();
  m_mainHighlight.reset();
  m_subList.reset();
  m_subHighlight.reset();
}

bool CHistoryDropDown::Toggle() {
  m_shown = !m_shown;
  if (m_shown) {
    (void)TickMs();
    m_mouseEntered = false;
    return BuildMainList();
  }
  DropBitmaps();
  m_mainHighlightRow = m_subHighlightRow = m_openRow = m_openEntry = m_hoverRow = -1;
  m_lastMouse = POINT{-1, -1};
  m_hoverTime = 0.0f;
  m_mouseEntered = false;
  m_subRect = RECT{};
  return true;
}

// The first Toggle closes and clears the state, the second builds from the current entries; an
// open sub-list does not survive this.
void CHistoryDropDown::Rebuild() {
  if (!m_shown) return;
  (void)Toggle();
  (void)Toggle();
}

bool CHistoryDropDown::BuildMainList() {
  const auto visible = VisibleEntries();
  if (visible.empty()) return false;
  const int height = ListHeight(visible.size());
  m_mainList = ListBitmap(kListWidth, height, kBackgroundColour, 1, height - 2);
  m_mainHighlight.reset();
  m_mainHighlightRow = -1;
  Graphics graphics(m_mainList.get());
  if (m_arrow) {
    graphics.SetSmoothingMode(SmoothingModeNone);
    graphics.SetPixelOffsetMode(PixelOffsetModeNone);
    for (std::size_t row = 0; row < visible.size(); ++row)
      graphics.DrawImage(m_arrow.get(), kArrowX, static_cast<INT>(row) * kRowHeight + 1);
  }
  graphics.SetSmoothingMode(SmoothingModeHighQuality);
  // Text is clipped to x 1 to 259, so a long name ends before the arrow at 262.
  graphics.SetClip(Rect(1, 1, kArrowX - 3, height - 2));
  for (std::size_t row = 0; row < visible.size(); ++row)
    DrawRowText(graphics, visible[row].second.name, true, static_cast<float>(row * kRowHeight + 1));
  m_listRect = RECT{kListX, kListY, kListX + kListWidth, kListY + height};
  m_subRect = RECT{};
  m_dirty = true;
  return true;
}

// Also resets the hover time, so the delay starts afresh for the next row. The list is placed
// level with its row: row 2 gives x 423 and y 79, and an entry with 4 places is 5 lines or 82
// pixels high.
bool CHistoryDropDown::BuildSubList(int row) {
  m_openRow = row;
  m_hoverTime = 0.0f;
  m_hoverRow = -1;
  m_subHighlightRow = -1;
  const auto visible = VisibleEntries();
  if (row < 0 || static_cast<std::size_t>(row) >= visible.size()) {
    m_openEntry = -1;
    return false;
  }
  m_openEntry = visible[static_cast<std::size_t>(row)].first;
  // Kept as a copy, so a later click is resolved against the lines on the screen even if the
  // history has changed since.
  m_openEntryData = visible[static_cast<std::size_t>(row)].second;
  const std::size_t lines = m_openEntryData.places.size() + 1;
  const int height = ListHeight(lines);
  m_subHighlight.reset();
  m_subList = ListBitmap(kSubListWidth, height, kBackgroundColour, 1, height - 2);
  Graphics graphics(m_subList.get());
  graphics.SetSmoothingMode(SmoothingModeHighQuality);
  graphics.SetClip(Rect(1, 1, kSubListWidth - 2, height - 2));
  DrawRowText(graphics, m_openEntryData.heading, false, 1.0f);
  for (std::size_t j = 1; j < lines; ++j)
    DrawRowText(graphics, m_openEntryData.places[j - 1].name, false, static_cast<float>(j * kRowHeight + 1));
  const int x = m_listRect.left + (m_listRect.right - m_listRect.left) - kSubListOverlap;
  const int y = m_listRect.top + row * kRowHeight;
  m_subRect = RECT{x, y, x + kSubListWidth, y + height};
  m_dirty = true;
  return true;
}

void CHistoryDropDown::BuildMainHighlight(int row) {
  m_mainHighlight.reset();
  m_mainHighlightRow = row;
  const auto visible = VisibleEntries();
  if (row < 0 || static_cast<std::size_t>(row) >= visible.size()) return;
  m_mainHighlight = ListBitmap(kListWidth, kRowHeight, kHighlightColour, 0, kRowHeight);
  Graphics graphics(m_mainHighlight.get());
  if (m_arrow) {
    graphics.SetSmoothingMode(SmoothingModeNone);
    graphics.SetPixelOffsetMode(PixelOffsetModeNone);
    graphics.DrawImage(m_arrow.get(), kArrowX, 0);
  }
  graphics.SetSmoothingMode(SmoothingModeHighQuality);
  graphics.SetClip(Rect(1, 1, kArrowX - 3, kRowHeight - 2));
  // Drawn at 0 because DrawLists puts this bitmap at row * 16 + 1, exactly where the list has the
  // same text.
  DrawRowText(graphics, visible[static_cast<std::size_t>(row)].second.name, true, 0.0f);
}

void CHistoryDropDown::BuildSubHighlight(int row) {
  m_subHighlight.reset();
  m_subHighlightRow = row;
  // A row equal to the number of places is still valid, as row 0 is the heading: 4 places give
  // rows 0 to 4.
  if (m_openEntry < 0 || row < 0 || static_cast<std::size_t>(row) > m_openEntryData.places.size()) return;
  m_subHighlight = ListBitmap(kSubListWidth, kRowHeight, kHighlightColour, 0, kRowHeight);
  Graphics graphics(m_subHighlight.get());
  graphics.SetSmoothingMode(SmoothingModeHighQuality);
  graphics.SetClip(Rect(1, 0, kSubListWidth - 2, kRowHeight));
  const CString& text =
      row == 0 ? m_openEntryData.heading : m_openEntryData.places[static_cast<std::size_t>(row - 1)].name;
  DrawRowText(graphics, text, false, 0.0f);
}

bool CHistoryDropDown::Paint(Graphics* graphics, POINT mouse, bool force) {
  // A last mouse x of -1 means that no position has been painted yet, and it forces a repaint even
  // if the mouse has not moved.
  if (!force && !m_dirty && m_lastMouse.x != -1 && m_lastMouse.x == mouse.x && m_lastMouse.y == mouse.y) return false;
  // Cleared before the work below, so that closing the sub-list further down can ask for one more
  // paint.
  m_dirty = false;
  if (!graphics || !m_mainList) return false;
  m_lastMouse = mouse;
  const bool inMain = DropDownHolds(m_listRect, mouse);
  const bool inSub = DropDownHolds(m_subRect, mouse);
  const int mouseRow = RowAt(mouse.y, m_listRect.top);
  // Only the height is compared with the open row, so the sub-list stays while the mouse moves
  // sideways along that row, even outside both lists.
  if (m_openRow >= 0 && !inSub && mouseRow != m_openRow) {
    m_openRow = m_openEntry = -1;
    m_subList.reset();
    m_subHighlight.reset();
    m_subRect = RECT{};
    m_dirty = true;
  }
  // While a sub-list is open its row stays highlighted, although the mouse may be over the
  // sub-list.
  const int highlightRow = m_openRow >= 0 ? m_openRow : (inMain ? mouseRow : -1);
  if (highlightRow >= 0 && (highlightRow != m_mainHighlightRow || !m_mainHighlight)) BuildMainHighlight(highlightRow);
  const int subRow = m_subList && inSub ? RowAt(mouse.y, m_subRect.top) : -1;
  if (subRow >= 0 && (subRow != m_subHighlightRow || !m_subHighlight)) BuildSubHighlight(subRow);
  DrawLists(*graphics, highlightRow, subRow);
  // The same picture for what lies above the view's own pixels (the toolbar and its buttons).
  const int width = std::max(m_listRect.right, m_subRect.right), height = std::max(m_listRect.bottom, m_subRect.bottom);
  // The cover starts at the view's origin and reaches to the furthest edges, so no offset is
  // needed to lay it over the view: 428 pixels wide with the main list alone, 750 with a sub-list.
  if (!m_cover || static_cast<int>(m_cover->GetWidth()) != width || static_cast<int>(m_cover->GetHeight()) != height)
    m_cover = std::make_unique<Bitmap>(width, height, PixelFormat32bppARGB);
  if (m_cover->GetLastStatus() == Ok) {
    Graphics cover(m_cover.get());
    (void)cover.Clear(Color(0, 0, 0, 0));
    DrawLists(cover, highlightRow, subRow);
  }
  ++m_coverGeneration;
  return true;
}

void CHistoryDropDown::DrawLists(Graphics& graphics, int highlightRow, int subRow) const {
  graphics.ResetTransform();
  graphics.TranslateTransform(static_cast<REAL>(kListX), static_cast<REAL>(kListY));
  graphics.DrawImage(m_mainList.get(), 0, 0);
  if (highlightRow >= 0 && m_mainHighlight) {
    // Added to the list's own offset; the 1 steps over the border, so row 2 of the main list lands
    // at y 80.
    graphics.TranslateTransform(0.0f, static_cast<REAL>(highlightRow * kRowHeight + 1));
    graphics.DrawImage(m_mainHighlight.get(), 0, 0);
  }
  graphics.ResetTransform();
  if (m_subList) {
    graphics.TranslateTransform(static_cast<REAL>(m_subRect.left), static_cast<REAL>(m_subRect.top));
    graphics.DrawImage(m_subList.get(), 0, 0);
    if (subRow >= 0 && m_subHighlight) {
      graphics.TranslateTransform(0.0f, static_cast<REAL>(subRow * kRowHeight + 1));
      graphics.DrawImage(m_subHighlight.get(), 0, 0);
    }
  }
  graphics.ResetTransform();
}

void CHistoryDropDown::OnMouseHover(POINT mouse) {
  if (!m_shown) return;
  // Taken before the test of the rectangle, so time spent off the list is used up and never
  // credited to a row.
  const LONGLONG interval = TickMs();
  if (!DropDownHolds(m_listRect, mouse)) {
    m_hoverTime = 0.0f;
    m_hoverRow = -1;
    return;
  }
  if (!m_mouseEntered) {
    m_mouseEntered = true;
    m_dirty = true;
  }
  const int row = RowAt(mouse.y, m_listRect.top);
  if (row == m_openRow) return;
  if (row == m_hoverRow) {
    m_hoverTime += static_cast<float>(interval) * 0.001f;
  } else {
    m_hoverTime = 0.0f;
    m_hoverRow = row;
  }
  // The first call on a row only sets the time to zero. At 16 ms a frame, 62 more calls give 0.992
  // seconds and the 63rd passes the delay and opens the row.
  if (m_hoverTime > kHoverDelaySeconds) (void)BuildSubList(m_hoverRow);
}

bool CHistoryDropDown::OnClick(std::uint16_t x, std::uint16_t y, int& cityId, CString& url, int& placeId,
                               bool& adult) {
  const POINT at{x, y};
  const bool inMain = DropDownHolds(m_listRect, at);
  const bool inSub = DropDownHolds(m_subRect, at);
  if (!inMain && !inSub) {
    (void)Toggle();
    return false;
  }
  // Makes the next Paint draw even if the mouse stays where it was clicked.
  m_lastMouse = POINT{-1, -1};
  // The main list is asked first, so a click on the 5 pixels where the lists overlap opens a row
  // and does not choose a place.
  if (inMain) {
    (void)BuildSubList(RowAt(at.y, m_listRect.top));
    return false;
  }
  return SelectSubItem(RowAt(at.y, m_subRect.top), cityId, url, placeId, adult);
}

// Writes either cityId or url, never both. Row 0 chooses the entry itself and leaves placeId as
// the caller set it; row 3 takes places[2]. The drop-down closes after a choice.
bool CHistoryDropDown::SelectSubItem(int row, int& cityId, CString& url, int& placeId, bool& adult) {
  if (m_openEntry < 0) return false;
  const HistoryListEntry entry = m_openEntryData;
  adult = entry.adult;
  if (entry.cityId != 0)
    cityId = entry.cityId;
  else
    url = entry.url;
  if (row > 0) {
    const auto index = static_cast<std::size_t>(row - 1);
    placeId = index < entry.places.size() ? entry.places[index].quadId : 0;
  }
  (void)Toggle();
  return true;
}

// The shown flag stays as it is; with the main list gone Paint draws nothing until the list is
// built again.
void CHistoryDropDown::ReleaseImages() {
  m_arrow.reset();
  DropBitmaps();
  m_subRect = RECT{};
}

void ExcludeHistoryDropDown(Graphics* graphics) {
  if (!graphics || KeyboardFocusTarget != 3 || !CHistoryDropDown::HasInstance()) return;
  const CHistoryDropDown* dropDown = CHistoryDropDown::GetInstance();
  auto rectOf = [](const RECT& r) { return Rect(r.left, r.top, r.right - r.left, r.bottom - r.top); };
  Region region(rectOf(dropDown->GetListRect()));
  // The two rectangles overlap, so they are joined into one region and taken out of the clip
  // together.
  if (dropDown->HasSubList()) region.Union(rectOf(dropDown->GetSubListRect()));
  (void)graphics->ExcludeClip(&region);
}
