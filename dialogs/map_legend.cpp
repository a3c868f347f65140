/*
 * Shows the map's category legend, lets the pointer hover and click its rows, and keeps the map's
 * markers in step with them. CMapLegend fills a MapCategories model from the host; the model sorts
 * the entries by name, turns them into typed lines and hands those to the renderer, which draws
 * them into an off-screen bitmap and keeps the hovered and selected row. A hover or click changes
 * the row at once and is posted as an event; OnHLEvent receives it, marks the row again without
 * posting, and only then updates markers, filter and map mode through the host. The model must be
 * laid out before rows can be hit, so its drawing, pointer and marking calls go through
 * BringUpToDate first.
 */
#include "dialogs/map_legend.h"

#include <algorithm>
#include <cmath>

#include "dialogs/dialog_texts.h"
#include "events/hl_event.h"
#include "events/hl_events_mgr.h"

namespace {

// Entries 0 to 5 have set uses in the drawing code: 0 and 1 for text, 2 for the background, 3 for
// the selected row, 4 for the title bar, the hovered row and idle markers, 5 for the markers of
// the fixed rows. Category colours come from entry 6 on, picked through PaletteOrders.
constexpr std::uint32_t kLegendPalette[kLegendPaletteSize] = {
    0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF72718C, 0xFFFFFFFF, 0xFF660066, 0xFF663399,
    0xFF996699, 0xFFCC66CC, 0xFFCC33CC, 0xFFFF0099, 0xFF089308, 0xFFFF6633, 0xFFFF9933, 0xFFFFFF33,
    0xFF99CC66, 0xFF86A047, 0xFF00FF00, 0xFF336565, 0xFF339999, 0xFF66CCCC, 0xFF6666CC, 0xFF333399,
    0xFF336765, 0xFF9D7544, 0xFF6C3D23, 0xFFCACACA, 0xFFFF0042, 0xFF383637,
};

// Row k holds k + 3 palette indices, from 3 in the first row to 23 in the last. BuildPaletteOrder
// relies on this, so a row added or removed in the middle would give legends the wrong number of
// colours.
const std::vector<std::vector<std::uint32_t>>& PaletteOrders() {
  static const std::vector<std::vector<std::uint32_t>> orders = {
      {11, 15, 23},
      {11, 15, 18, 23},
      {11, 14, 15, 18, 23},
      {7, 11, 14, 15, 18, 23},
      {7, 11, 14, 15, 18, 12, 23},
      {7, 11, 13, 14, 15, 18, 12, 23},
      {7, 11, 13, 14, 15, 18, 12, 22, 23},
      {7, 11, 13, 14, 15, 16, 18, 12, 22, 23},
      {7, 11, 13, 14, 15, 16, 18, 12, 21, 22, 23},
      {7, 8, 11, 13, 14, 15, 16, 18, 12, 21, 22, 23},
      {7, 8, 10, 11, 13, 14, 15, 16, 18, 12, 21, 22, 23},
      {6, 7, 8, 10, 11, 13, 14, 15, 16, 18, 12, 21, 22, 23},
      {6, 7, 8, 10, 11, 13, 14, 15, 16, 17, 18, 12, 21, 22, 23},
      {6, 7, 8, 10, 11, 13, 14, 15, 16, 17, 18, 12, 20, 21, 22, 23},
      {6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 12, 20, 21, 22, 23},
      {6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 24, 12, 20, 21, 22, 23},
      {6, 7, 8, 9, 10, 11, 13, 14, 25, 15, 16, 17, 18, 24, 12, 20, 21, 22, 23},
      {6, 7, 8, 9, 10, 11, 13, 14, 25, 26, 15, 16, 17, 18, 24, 12, 20, 21, 22, 23},
      {6, 7, 8, 9, 10, 11, 13, 14, 25, 26, 15, 16, 17, 18, 24, 12, 20, 27, 21, 22, 23},
      {6, 7, 8, 9, 10, 11, 28, 13, 14, 25, 26, 15, 16, 17, 18, 24, 12, 20, 27, 21, 22, 23},
      {6, 7, 8, 9, 10, 11, 28, 13, 14, 25, 26, 15, 16, 17, 18, 24, 12, 20, 27, 21, 29, 22, 23},
  };
  return orders;
}

CColorARGB LegendArgb(std::uint32_t v) {
  CColorARGB c;
  c.SetARGB(v);
  return c;
}

Gdiplus::Color LegendGdiColour(const CColorARGB& c) { return Gdiplus::Color(c.argb); }

// Both parameters are added for each line type, so a receiver can read the same two names whatever
// was hit. The line number passed on is the one in this helper, the same for each caller, so the
// trace text is what tells the callers apart.
void PostLegendEvent(std::int32_t id, int lineType, int categoryId, const wchar_t* trace) {
  auto event = std::make_unique<Vekra::CHLEvent>(id);
  (void)event->AddParamInt(L"LineType", lineType);
  (void)event->AddParamInt(L"CategoryId", categoryId);
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), trace, __LINE__, 0);
}

}  // namespace

// An index outside the palette gives a default-constructed colour instead of reading past the
// array.
CColorARGB GetLegendPaletteColour(int index) {
  if (index < 0 || index >= kLegendPaletteSize) return CColorARGB();
  return LegendArgb(kLegendPalette[index]);
}

// Picks the order whose length equals the count: 7 categories take orders[4], which has 7 indices.
// One or two categories share the three-colour order, and a count of 0 or above 22 gets the last
// one with 23 indices, so the result can be longer or shorter than the count.
std::vector<std::uint32_t> BuildPaletteOrder(std::size_t count) {
  const auto& orders = PaletteOrders();
  if (count >= 1 && count <= 3) return orders[0];
  if (count >= 4 && count <= 22) return orders[count - 3];
  return orders.back();
}

// ---- actions ----

void MapCategoriesOnClickHandler::OnAction(int lineType, int categoryId) {
  // The click is sent out as an event instead of being applied to the host here. OnHLEvent picks
  // it up, so a click and a selection event posted from elsewhere take the same path.
  CMapLegend::DoHLReactOnSelection(lineType, categoryId);
}

void MapCategoriesOnHoverHandler::OnAction(int lineType, int categoryId) {
  CMapLegend::DoHLReactOnHighlighting(lineType, categoryId);
}

// ---- the renderer base ----

void MapCategoriesRenderer::ClearSelection() {
  if (m_selected == -1) return;
  m_selected = -1;
  m_needsRedraw = true;
  Render();
}

// m_selected is an index into m_lines, with -1 for no selection, so the range is checked before
// the line is read.
bool MapCategoriesRenderer::IsShowLabelsSelected() const {
  return m_selected >= 0 && m_selected < static_cast<int>(m_lines.size()) && m_lines[m_selected].lineType == 3;
}

bool MapCategoriesRenderer::IsAllCategoriesSelected() const {
  return m_selected >= 0 && m_selected < static_cast<int>(m_lines.size()) && m_lines[m_selected].lineType == 2;
}

void MapCategoriesRenderer::Reset() {
  m_fontSize = 0;
  m_fontName.Empty();
  m_inset = 0;
  m_rightMargin = 0;
  m_rendered = false;
  m_hoveredClickable = false;
  m_width = m_height = m_lineHeight = 0;
  m_selected = m_hovered = -1;
  m_lines.clear();
}

// ---- the GDI+ renderer ----

MapCategoriesGDIRenderer::~MapCategoriesGDIRenderer() { MapCategoriesGDIRenderer::Reset(); }

// Needs both a name and a size, so the first of the two setters called after a Reset leaves no
// font and the second one builds it. A font GDI+ cannot provide is dropped, and without a font
// SetLines measures nothing and Render makes no bitmap.
void MapCategoriesGDIRenderer::MakeFont() {
  m_font.reset();
  if (m_fontName.IsEmpty() || m_fontSize == 0) return;
  auto font = std::make_unique<Gdiplus::Font>(m_fontName.GetString(), static_cast<Gdiplus::REAL>(m_fontSize),
                                              Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
  if (font->IsAvailable()) m_font = std::move(font);
}

void MapCategoriesGDIRenderer::SetFontSize(unsigned size) {
  m_fontSize = size;
  MakeFont();
}

void MapCategoriesGDIRenderer::SetFontName(const CString& name) {
  m_fontName = name;
  MakeFont();
}

void MapCategoriesGDIRenderer::Reset() {
  MapCategoriesRenderer::Reset();
  m_left = m_top = m_requestedWidth = 0;
  m_target = nullptr;
  m_bitmap.reset();
  m_font.reset();
}

void MapCategoriesGDIRenderer::SetLines(const std::vector<MapCategoryLine>& lines) {
  // The old indices point into the lines about to be replaced, so hover and selection are dropped
  // with each new layout. The sizes go to 0 as well, so if measuring fails below, HitTest accepts
  // no point.
  m_selected = m_hovered = -1;
  m_hoveredClickable = false;
  m_width = m_height = m_lineHeight = 0;
  m_lines = lines;
  if (!m_font) MakeFont();
  if (!m_font) return;
  // The small bitmap is never shown; it only provides a Graphics to measure text with before the
  // real size is known.
  Gdiplus::Bitmap scratch(10, 10, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics g(&scratch);
  if (g.GetLastStatus() != Gdiplus::Ok) return;
  int widest = 0, tallest = m_inset;
  for (const MapCategoryLine& line : m_lines) {
    Gdiplus::RectF box;
    // A layout rectangle of zero size sets no limit, so the full unwrapped width of the text is
    // measured.
    g.MeasureString(line.text.GetString(), line.text.GetLength(), m_font.get(), Gdiplus::RectF(0, 0, 0, 0), &box);
    widest = std::max(widest, static_cast<int>(std::ceil(box.Width)));
    tallest = std::max(tallest, static_cast<int>(std::ceil(box.Height)));
  }
  m_lineHeight = tallest + 2 * m_inset;
  m_height = m_lineHeight * static_cast<int>(m_lines.size());
  // One line height is added to the text width because the marker sits in a square column at the
  // left of the row.
  const int natural = widest + m_lineHeight + static_cast<int>(m_rightMargin);
  // The requested width can only narrow the legend, and only while it leaves more than two line
  // heights. With rows 18 high, a widest text of 200 and a right margin of 2, the natural width is
  // 220; a request of 186 is above 36 and below 220, so it is used and long names end in an
  // ellipsis. With a widest text of 100 the natural 120 is kept.
  m_width = (m_requestedWidth > 2 * m_lineHeight && m_requestedWidth < natural) ? m_requestedWidth : natural;
  for (std::size_t i = 0; i < m_lines.size(); ++i) m_lines[i].top = static_cast<int>(i) * m_lineHeight;
  m_needsRedraw = true;
  Render();
}

// Rebuilds the whole bitmap from the lines and the current hover and selection. The old bitmap is
// dropped first and m_rendered is set only at the end, so after a failure Draw tries again instead
// of showing an outdated picture.
void MapCategoriesGDIRenderer::Render() {
  m_rendered = false;
  m_bitmap.reset();
  if (!m_font) MakeFont();
  if (!m_font || IsEmpty()) return;
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(m_width, m_height, Gdiplus::PixelFormat32bppARGB);
  if (bitmap->GetLastStatus() != Gdiplus::Ok) return;
  {
    // The inner block ends the life of this Graphics before the finished bitmap is handed to
    // m_bitmap.
    Gdiplus::Graphics g(bitmap.get());
    if (g.GetLastStatus() != Gdiplus::Ok) return;
    g.Clear(LegendGdiColour(GetLegendPaletteColour(2)));
    const bool allSelected = IsAllCategoriesSelected();
    for (int i = 0; i < static_cast<int>(m_lines.size()); ++i) {
      const MapCategoryLine& line = m_lines[static_cast<std::size_t>(i)];
      const bool marked = i == m_selected || i == m_hovered;
      switch (line.lineType) {
        case 0: break;
        case 1: DrawTitleLine(g, line); break;
        case 2:
        case 3: DrawMarkedLine(g, true, marked, line, i); break;
        // A category row normally has a round marker, grey unless the row is hovered or selected.
        // While the all-categories row is selected, each category shows its own colour as a
        // square, except the hovered one, which turns round to stand out.
        case 4: DrawMarkedLine(g, allSelected && i != m_hovered, marked || allSelected, line, i); break;
        default: break;
      }
    }
  }
  m_bitmap = std::move(bitmap);
  m_rendered = true;
}

void MapCategoriesGDIRenderer::DrawTitleLine(Gdiplus::Graphics& g, const MapCategoryLine& line) {
  if (!m_font) return;
  Gdiplus::SolidBrush back(LegendGdiColour(GetLegendPaletteColour(4)));
  g.FillRectangle(&back, 0, line.top, m_width, m_lineHeight);
  Gdiplus::SolidBrush text(LegendGdiColour(GetLegendPaletteColour(0)));
  Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap);
  format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  const Gdiplus::RectF box(0, static_cast<Gdiplus::REAL>(line.top + m_inset),
                           static_cast<Gdiplus::REAL>(m_width - static_cast<int>(m_rightMargin)),
                           static_cast<Gdiplus::REAL>(m_lineHeight));
  g.DrawString(line.text.GetString(), line.text.GetLength(), m_font.get(), box, &format, &text);
}

void MapCategoriesGDIRenderer::DrawMarkedLine(Gdiplus::Graphics& g, bool square, bool showsColour,
                                              const MapCategoryLine& line, int i) {
  if (!m_font) return;
  const CColorARGB marker = showsColour ? line.colour : GetLegendPaletteColour(4);
  g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  if (i == m_hovered) {
    Gdiplus::SolidBrush back(LegendGdiColour(GetLegendPaletteColour(4)));
    g.FillRectangle(&back, 0, line.top, m_width, m_lineHeight);
  } else if (i == m_selected) {
    // Entry 3 has the same value as the background entry 2, so a selected row differs from its
    // neighbours by its marker and not by its backdrop. Hover is tested first and wins when a row
    // is both.
    Gdiplus::SolidBrush back(LegendGdiColour(GetLegendPaletteColour(3)));
    g.FillRectangle(&back, 0, line.top, m_width, m_lineHeight);
  }
  // Centres the marker in a square of one line height. For a height of 18 the offset is 18 / 4 + 1
  // = 5 and the size 9 - 1 = 8, leaving 5 pixels on both sides; an odd height of 19 gives 5 and 9,
  // with 5 left over.
  const int offset = m_lineHeight / 4 + 1;
  const int size = m_lineHeight / 2 - (m_lineHeight % 2 == 0 ? 1 : 0);
  Gdiplus::SolidBrush markerBrush(LegendGdiColour(marker));
  if (square)
    g.FillRectangle(&markerBrush, offset, line.top + offset, size, size);
  else
    g.FillEllipse(&markerBrush, offset, line.top + offset, size, size);
  Gdiplus::SolidBrush text(LegendGdiColour(GetLegendPaletteColour(1)));
  Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap);
  format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  const Gdiplus::RectF box(static_cast<Gdiplus::REAL>(m_lineHeight), static_cast<Gdiplus::REAL>(line.top + m_inset),
                           static_cast<Gdiplus::REAL>(m_width - m_lineHeight - static_cast<int>(m_rightMargin)),
                           static_cast<Gdiplus::REAL>(m_lineHeight));
  g.DrawString(line.text.GetString(), line.text.GetLength(), m_font.get(), box, &format, &text);
}

// Copies the prepared bitmap to the target. The redraw flag is cleared only after the copy, so a
// call without a target or bitmap leaves the request standing.
void MapCategoriesGDIRenderer::Draw() {
  if (!m_rendered) Render();
  if (!m_bitmap || !m_target) return;
  m_target->DrawImage(m_bitmap.get(), m_left, m_top);
  m_needsRedraw = false;
}

// Takes coordinates of the target, not of the bitmap. It fails while the height is 0, so a point
// that passes also means m_lineHeight is not 0, which OnHover and OnClick need for their division.
bool MapCategoriesGDIRenderer::HitTest(int x, int y) const {
  if (IsEmpty()) return false;
  const int dx = x - m_left, dy = y - m_top;
  return dx >= 0 && dx <= m_width - 1 && dy >= 0 && dy <= m_height - 1;
}

// An unchanged row returns early, so moving the pointer within one row neither posts events nor
// renders again. Any index outside the lines ends the hover, and the action is then told line type
// 0. The title and the blank row can be hovered too; they are just not clickable.
void MapCategoriesGDIRenderer::SetHovered(int i, MapCategoriesAction* action) {
  if (i >= 0 && i < static_cast<int>(m_lines.size())) {
    if (i == m_hovered) return;
    m_hovered = i;
    m_hoveredClickable = m_lines[static_cast<std::size_t>(i)].clickable;
    if (action) action->OnAction(m_lines[static_cast<std::size_t>(i)].lineType,
                                 m_lines[static_cast<std::size_t>(i)].categoryId);
  } else {
    if (m_hovered == -1) return;
    m_hovered = -1;
    m_hoveredClickable = false;
    if (action) action->OnAction(0, 0);
  }
  m_needsRedraw = true;
  Render();
}

// A row that is not clickable leaves the current selection as it was, while an index outside the
// lines clears it. The action runs after m_selected has changed, so a receiver that reads the
// selection finds the new row.
void MapCategoriesGDIRenderer::SetSelected(int i, MapCategoriesAction* action) {
  if (i >= 0 && i < static_cast<int>(m_lines.size())) {
    if (i == m_selected || !m_lines[static_cast<std::size_t>(i)].clickable) return;
    m_selected = i;
    if (action) action->OnAction(m_lines[static_cast<std::size_t>(i)].lineType,
                                 m_lines[static_cast<std::size_t>(i)].categoryId);
  } else {
    if (m_selected == -1) return;
    m_selected = -1;
    if (action) action->OnAction(0, 0);
  }
  m_needsRedraw = true;
  Render();
}

// A point outside the legend becomes row -1, which ends the hover. OnClick differs: a click
// outside returns early and keeps the selection.
void MapCategoriesGDIRenderer::OnHover(int x, int y, MapCategoriesAction* action) {
  const int row = HitTest(x, y) ? (y - m_top) / m_lineHeight : -1;
  SetHovered(row, action);
}

void MapCategoriesGDIRenderer::OnClick(int x, int y, MapCategoriesAction* action) {
  if (!HitTest(x, y)) return;
  const int row = (y - m_top) / m_lineHeight;
  if (row < 0 || row >= static_cast<int>(m_lines.size())) return;
  SetSelected(row, action);
}

// Searches only category lines, because the fixed rows carry category id 0 and could otherwise be
// taken for a real category 0. An id that is not found clears the hover or the selection.
void MapCategoriesGDIRenderer::MarkCategory(int categoryId, bool select, MapCategoriesAction* action) {
  int found = -1;
  for (std::size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].lineType == 4 && m_lines[i].categoryId == categoryId) {
      found = static_cast<int>(i);
      break;
    }
  if (select)
    SetSelected(found, action);
  else
    SetHovered(found, action);
}

// Leaves the current mark alone when no line has this type, unlike MarkCategory.
void MapCategoriesGDIRenderer::MarkFirstOfType(int lineType, bool select, MapCategoriesAction* action) {
  for (std::size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].lineType == lineType) {
      if (select)
        SetSelected(static_cast<int>(i), action);
      else
        SetHovered(static_cast<int>(i), action);
      return;
    }
}

void MapCategoriesGDIRenderer::MarkAllCategories(bool select, MapCategoriesAction* action) {
  MarkFirstOfType(2, select, action);
}

void MapCategoriesGDIRenderer::MarkShowLabels(bool select, MapCategoriesAction* action) {
  MarkFirstOfType(3, select, action);
}

// ---- the model ----

std::uint32_t MapCategories::s_entryCounter = 0;

MapCategories::MapCategories() {
  Clear();
  SetDefaultTexts();
  m_useAutomatic = false;
}

MapCategories::~MapCategories() = default;

void MapCategories::Clear() {
  // Clearing leaves the model not dirty, so the renderer keeps its old lines until Layout is
  // called or a later change marks the model dirty.
  m_dirty = false;
  m_entries.clear();
  s_entryCounter = 0;
  m_order.clear();
  m_paletteOrder.clear();
}

void MapCategories::SetDefaultTexts() {
  m_showLabels = L"Show labels";
  m_allCategories = L"All categories";
  m_title = L"CATEGORIES";
}

bool MapCategories::AddCategory(const wchar_t* name, std::int32_t categoryId, const CColorARGB& colour) {
  if (!name) return false;
  ++s_entryCounter;
  auto entry = std::make_unique<MapCategoryEntry>();
  entry->name = name;
  entry->categoryId = categoryId;
  entry->colour = colour;
  m_entries[s_entryCounter] = std::move(entry);
  m_dirty = true;
  return true;
}

void MapCategories::SetUseAutomaticColours(bool use) {
  if (use == m_useAutomatic) return;
  m_useAutomatic = use;
  // Colours are fixed into the lines during Layout, so a switch takes effect only with a new
  // layout.
  m_dirty = true;
}

// Does not mark the model dirty: the new texts appear with the next layout. CMapLegend sets them
// right after SetRenderer, whose dirty flag is still pending then.
void MapCategories::SetTexts(const CString& showLabels, const CString& allCategories, const CString& title) {
  m_showLabels = showLabels;
  m_allCategories = allCategories;
  m_title = title;
}

// The pointer is not owned, so the owner has to pass null before the renderer goes away. The model
// becomes dirty because a new renderer has no lines of this model yet.
void MapCategories::SetRenderer(MapCategoriesRenderer* renderer) {
  if (renderer == m_renderer) return;
  m_renderer = renderer;
  if (renderer) {
    renderer->SetFontName(L"Microsoft Sans Serif");
    renderer->SetFontSize(12);
    renderer->SetInset(1);
    renderer->SetRightMargin(2);
  }
  m_dirty = true;
}

void MapCategories::SortByName() {
  m_order.clear();
  m_dirty = false;
  if (m_entries.empty()) return;
  // The map does the sorting, by plain wide-character comparison, so upper and lower case sort
  // apart. For equal names emplace keeps the entry met first.
  std::map<std::wstring, std::uint32_t> byName;
  for (const auto& [key, entry] : m_entries) byName.emplace(entry->name.GetString(), key);
  for (const auto& [name, key] : byName) m_order.push_back(key);
}

// Sorts and lays out again only when something changed, because a layout drops the hover and the
// selection. The result tells whether there is a renderer to call.
bool MapCategories::BringUpToDate() {
  if (m_dirty || m_order.size() != m_entries.size()) {
    SortByName();
    Layout();
  }
  return m_renderer != nullptr;
}

// The position is the rank in name order, not the entry key. With 5 entries the order is 11, 14,
// 15, 18, 23, so position 1 gets palette entry 14. Positions past the longest order, from the 24th
// category on, get a default-constructed colour.
CColorARGB MapCategories::GetAutomaticColour(std::size_t position) {
  if (m_paletteOrder.size() != m_entries.size()) m_paletteOrder = BuildPaletteOrder(m_entries.size());
  if (position >= m_paletteOrder.size()) return CColorARGB();
  return GetLegendPaletteColour(static_cast<int>(m_paletteOrder[position]));
}

void MapCategories::Layout() {
  if (!m_renderer) return;
  if (m_dirty || m_order.size() != m_entries.size()) SortByName();
  std::vector<MapCategoryLine> lines;
  const CColorARGB fixed = GetLegendPaletteColour(5);
  // Line types: 1 is the title, 2 all categories, 3 show labels, 0 a blank spacer and 4 a
  // category. The renderer, the events and the legend's handlers all switch on these numbers, so
  // they must change together.
  lines.push_back({1, m_title, fixed, 0, 0, false});
  lines.push_back({2, m_allCategories, fixed, 0, 0, true});
  lines.push_back({3, m_showLabels, fixed, 0, 0, true});
  lines.push_back({0, CString(), fixed, 0, 0, false});
  for (std::size_t i = 0; i < m_order.size(); ++i) {
    const auto it = m_entries.find(m_order[i]);
    if (it == m_entries.end()) continue;
    const CColorARGB colour = m_useAutomatic ? GetAutomaticColour(i) : it->second->colour;
    lines.push_back({4, it->second->name, colour, it->second->categoryId, 0, true});
  }
  m_renderer->SetLines(lines);
}

void MapCategories::Draw() {
  if (BringUpToDate()) m_renderer->Draw();
}

void MapCategories::Hover(int x, int y) {
  if (BringUpToDate()) m_renderer->OnHover(x, y, m_hover);
}

void MapCategories::Click(int x, int y) {
  if (BringUpToDate()) m_renderer->OnClick(x, y, m_click);
}

void MapCategories::MarkCategory(int categoryId, bool select) {
  // The null action keeps marking silent. These calls apply events that have already arrived, and
  // a real action would post them again.
  if (BringUpToDate()) m_renderer->MarkCategory(categoryId, select, nullptr);
}

void MapCategories::MarkAllCategories(bool select) {
  if (BringUpToDate()) m_renderer->MarkAllCategories(select, nullptr);
}

void MapCategories::MarkShowLabels(bool select) {
  if (BringUpToDate()) m_renderer->MarkShowLabels(select, nullptr);
}

void MapCategories::ClearSelection() {
  if (BringUpToDate()) m_renderer->ClearSelection();
}

// Gives -1 for no row, since the index is then -1, and for the fixed rows. The colour is written
// only for a category line, so the caller's value stays otherwise.
int MapCategories::LineCategory(int index, CColorARGB* colour) const {
  if (!m_renderer || index < 0 || index >= static_cast<int>(m_renderer->Lines().size())) return -1;
  const MapCategoryLine& line = m_renderer->Lines()[static_cast<std::size_t>(index)];
  if (line.lineType != 4) return -1;
  if (colour) *colour = line.colour;
  return line.categoryId;
}

int MapCategories::GetSelectedCategory(CColorARGB* colour) {
  return m_renderer ? LineCategory(m_renderer->Selected(), colour) : -1;
}

int MapCategories::GetHoveredCategory(CColorARGB* colour) {
  return m_renderer ? LineCategory(m_renderer->Hovered(), colour) : -1;
}

// Reads the order as it stands without sorting. MarkAllCategories of the legend can rely on it
// because it marks through the model first, which brings the order up to date.
int MapCategories::GetCategoryIdAt(std::size_t position) const {
  if (position >= m_order.size()) return -1;
  const auto it = m_entries.find(m_order[position]);
  return it == m_entries.end() ? -1 : it->second->categoryId;
}

CColorARGB MapCategories::GetLineColourAt(std::size_t position) {
  if (m_useAutomatic) return GetAutomaticColour(position);
  if (position >= m_order.size()) return CColorARGB();
  const auto it = m_entries.find(m_order[position]);
  return it == m_entries.end() ? CColorARGB() : it->second->colour;
}

// ---- the legend ----

CMapLegend::CMapLegend()
    : m_renderer(std::make_unique<MapCategoriesGDIRenderer>()),
      m_clickAction(std::make_unique<MapCategoriesOnClickHandler>()),
      m_hoverAction(std::make_unique<MapCategoriesOnHoverHandler>()) {
  m_renderer->SetPlace(808, 121, 186);
  m_model.SetClickHandler(m_clickAction.get());
  m_model.SetHoverHandler(m_hoverAction.get());
  m_model.SetRenderer(m_renderer.get());
  m_model.SetTexts(DialogTextByIndex(172), DialogTextByIndex(173), DialogTextByIndex(174));
  // The listener is a static function, so OnHLEvent has to look up the legend itself and ignores
  // events while there is no instance.
  Vekra::CHLEventsMgr::GetInstance()->AddListenerForAll(&CMapLegend::OnHLEvent, false);
}

CMapLegend::~CMapLegend() {
  if (Vekra::CHLEventsMgr::HasInstance()) Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&CMapLegend::OnHLEvent);
  // The model holds plain pointers to the renderer and the two actions, which this class owns, so
  // they are taken out before the members are destroyed.
  m_model.SetRenderer(nullptr);
  m_model.SetClickHandler(nullptr);
  m_model.SetHoverHandler(nullptr);
}

bool CMapLegend::CanDraw() const {
  MapLegendHost& host = TheMapLegendHost();
  return host.IsMapViewCurrent() && !host.IsLegendBlocked() && m_model.EntryCount() > 0;
}

bool CMapLegend::DoDrawCategories(Gdiplus::Graphics* graphics, bool force) {
  if (!CanDraw() || !graphics) return false;
  if (!m_renderer->NeedsRedraw() && !force) return false;
  // The target is set for this one call only, so the renderer does not keep a pointer to a
  // Graphics that the caller may destroy afterwards.
  m_renderer->SetTarget(graphics);
  m_model.Draw();
  m_renderer->SetTarget(nullptr);
  return true;
}

bool CMapLegend::DoHoverCategories(Gdiplus::Graphics* graphics, int x, int y) {
  if (!CanDraw()) return false;
  m_model.Hover(x, y);
  if (!m_renderer->NeedsRedraw()) return false;
  return DoDrawCategories(graphics, false);
}

// A click has no Graphics to draw on, so a changed row only asks the host for a redraw.
void CMapLegend::DoClickCategories(int x, int y) {
  MapLegendHost& host = TheMapLegendHost();
  if (host.IsLegendBlocked() || m_model.EntryCount() == 0) return;
  m_model.Click(x, y);
  if (m_renderer->NeedsRedraw()) host.SetRedrawRequested();
}

void CMapLegend::RebuildCategories() {
  m_model.Clear();
  bool automatic = false;
  MapLegendHost& host = TheMapLegendHost();
  CString name;
  std::uint8_t id = 0;
  std::uint32_t argb = 0;
  for (std::size_t i = 0; host.MapCategoryAt(i, name, id, argb); ++i) {
    // A single category without a colour switches the whole legend to automatic colours. If the
    // second of three has argb 0, all three take palette entries 11, 15 and 23 in name order, and
    // the colours the host gave are not shown.
    if (argb == 0) automatic = true;
    (void)m_model.AddCategory(name.GetString(), id, LegendArgb(argb));
  }
  m_model.SetUseAutomaticColours(automatic);
  // Called directly because Clear leaves the model not dirty: with no categories and the same
  // colour mode, nothing else would replace the old rows.
  m_model.Layout();
}

void CMapLegend::DoResetSelection() {
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<Vekra::CHLEvent>(Vekra::HLE_ResetCategorySelection),
                                                      0);
  MapLegendHost& host = TheMapLegendHost();
  host.SetCategoryFilter(false);
  m_model.ClearSelection();
  host.EmptyMarkers(true);
}

void CMapLegend::DoHLSelectCategory(int categoryId) {
  PostLegendEvent(Vekra::HLE_SelectCategory, 4, categoryId, L"CMapLegend::DoHLSelectCategory");
}

void CMapLegend::DoHLReactOnSelection(int lineType, int categoryId) {
  PostLegendEvent(Vekra::HLE_SelectCategory, lineType, categoryId, L"CMapLegend::DoHLReactOnSelection");
}

void CMapLegend::DoHLReactOnHighlighting(int lineType, int categoryId) {
  PostLegendEvent(Vekra::HLE_RolloverCategory, lineType, categoryId, L"CMapLegend::DoHLReactOnHighlighting");
}

// Receives all events and acts on three. A row clicked here is already selected when its event
// arrives, so the marking changes nothing in the renderer and the handlers' work is the update of
// the host.
void CMapLegend::OnHLEvent(Vekra::CHLEvent* event) {
  if (!event || !HasInstance()) return;
  CMapLegend* legend = GetInstance();
  switch (event->GetId()) {
    case Vekra::HLE_SelectCategory: legend->OnHLSelectCategory(event); break;
    case Vekra::HLE_RolloverCategory: legend->OnHLRolloverCategory(event); break;
    case Vekra::HLE_ResetCategorySelection: legend->OnHLResetCategorySelection(event); break;
    default: break;
  }
}

bool CMapLegend::IsHoveredLineClickable() const { return m_renderer && m_renderer->IsHoveredLineClickable(); }

bool CMapLegend::IsShowLabelsSelected() const { return m_renderer && m_renderer->IsShowLabelsSelected(); }

void CMapLegend::OnHLSelectCategory(const Vekra::CHLEvent* event) {
  std::int32_t lineType = 0;
  (void)event->GetParamInt(L"LineType", &lineType);
  MapLegendHost& host = TheMapLegendHost();
  host.SetPointerState(0);
  switch (lineType) {
    case 2: MarkAllCategories(true); break;
    case 3: MarkShowLabels(true); break;
    case 4: {
      std::int32_t id = -1;
      (void)event->GetParamInt(L"CategoryId", &id);
      MarkCategory(true, id);
      break;
    }
    default: break;
  }
}

void CMapLegend::OnHLRolloverCategory(const Vekra::CHLEvent* event) {
  std::int32_t lineType = 0;
  (void)event->GetParamInt(L"LineType", &lineType);
  switch (lineType) {
    case 2: MarkAllCategories(false); break;
    case 3: MarkShowLabels(false); break;
    case 4: {
      std::int32_t id = -1;
      (void)event->GetParamInt(L"CategoryId", &id);
      MarkCategory(false, id);
      break;
    }
    // Line types 0 and 1, the end of a hover, the blank row and the title, all count as leaving
    // the rows that affect the map.
    default: OnRolloverEnded(lineType); break;
  }
}

void CMapLegend::OnHLResetCategorySelection(const Vekra::CHLEvent* event) {
  // DoResetSelection does these same steps itself after posting, so an event of local origin is
  // not applied a second time.
  if (event->GetOrigin() == Vekra::HLE_ORIGIN_LOCAL) return;
  MapLegendHost& host = TheMapLegendHost();
  host.SetCategoryFilter(false);
  m_model.ClearSelection();
  host.EmptyMarkers(true);
}

void CMapLegend::MarkCategory(bool select, int categoryId) {
  MapLegendHost& host = TheMapLegendHost();
  m_model.MarkCategory(categoryId, select);
  host.SetCategoryFilter(true);
  CColorARGB colour;
  const int found = select ? m_model.GetSelectedCategory(&colour) : m_model.GetHoveredCategory(&colour);
  const bool colourFound = found != -1;
  // With all categories selected, their markers are emptied so that the hovered category stands
  // alone. OnRolloverEnded brings them back.
  if (!select && m_renderer->IsAllCategoriesSelected()) host.EmptyMarkers(true);
  host.FillCategoryMarkers(select, categoryId, true, colourFound, colour.argb, 0);
  // A hover changes only markers and filter; the report, the list position and the map mode belong
  // to a real selection.
  if (!select) return;
  host.ReportCategorySelect(categoryId);
  host.SetListPosition(categoryId);
  host.SetMapMode(10, categoryId);
}

void CMapLegend::MarkShowLabels(bool select) {
  MapLegendHost& host = TheMapLegendHost();
  m_model.MarkShowLabels(select);
  host.EmptyMarkers(select);
  host.SetCategoryFilter(true);
  if (!select) return;
  host.SetListPosition(0);
  host.SetMapMode(5, 0);
}

void CMapLegend::MarkAllCategories(bool select) {
  MapLegendHost& host = TheMapLegendHost();
  m_model.MarkAllCategories(select);
  // Emptied once before the loop, because the fills below add up category by category.
  host.EmptyMarkers(select);
  bool filter = false;
  // The filter starts off and is switched on only once a category is found, so an empty legend
  // leaves it off and does not touch the list or the map mode.
  host.SetCategoryFilter(false);
  for (std::size_t i = 0; i < m_model.Order().size(); ++i) {
    const int id = m_model.GetCategoryIdAt(i);
    if (id == -1) continue;
    const CColorARGB colour = m_model.GetLineColourAt(i);
    host.FillCategoryMarkers(select, id, false, true, colour.argb, 1);
    filter = true;
    host.SetCategoryFilter(true);
    if (select) host.ReportCategorySelect(id);
  }
  if (filter && select) {
    host.SetListPosition(0);
    host.SetMapMode(5, 0);
  }
}

void CMapLegend::OnRolloverEnded(int) {
  MapLegendHost& host = TheMapLegendHost();
  // Category ids come from the host as 8-bit values, so -1 matches no line and the call simply
  // clears the hover.
  m_model.MarkCategory(-1, false);
  host.EmptyMarkers(false);
  host.SetCategoryFilter(true);
  // Posts the all-categories selection again to refill the markers that MarkCategory emptied
  // during the hover. The handler is called directly because SetSelected would return early for a
  // row that is already selected.
  if (m_renderer->IsAllCategoriesSelected() && m_model.ClickHandler()) m_model.ClickHandler()->OnAction(2, 0);
}
