/*
 * Draws search and category marks, the highlighted area with its popup list and the taxi button,
 * and turns a chosen legend result into a destination or a category. The parts meet in globals:
 * LayOutPopup fills the rows and the rectangle that DrawPopup paints and TestPopupHover tests, so
 * it has to run first. SetDestination stores the quad, posts the route and button events and asks
 * for a placing, which the next DrawTaxiButton carries out. Painting therefore also changes state.
 */
#include "app/map_marks.h"

#include <algorithm>
#include <memory>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/main_view_state.h"
#include "app/map_painters.h"
#include "app/movement.h"
#include "app/skin_images.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "platform/ui/cursor.h"
#include "platform/ui/afxwin.h"

using namespace Gdiplus;

MapMarkSet SearchMarks;
MapMarkSet CategoryMarks;
bool SearchMarksShown = false;
bool CategoryMarksShown = false;
std::vector<LegendResult> LegendResults;
// 0 stands for no selection in MapMarksShown and in the view-switch path of ApplySelectedResult.
std::uint16_t SelectedResultIndex = 0;
bool ResultSelectionPending = false;
bool LegendApplyRequest = false;
bool SearchKeepsMarks = false;

bool PopupLayoutPending = false;
bool PopupChanged = false;
PopupRectangle PopupRect;
// Runs parallel to PopupEntries: item i is the quad of row i, so both have to be rebuilt together
// and in the same order.
std::vector<int> PopupQuadIds;
std::uint16_t PopupQuadCount = 0;
std::vector<PopupEntry> PopupEntries;
std::uint16_t PopupHoverRow = kNoPopupRow;
std::uint16_t PopupPrevHoverRow = kNoPopupRow;
bool PopupHoverFromMap = false;
int MapHoverQuadId = 0;
int HoveredQuadId = 0;

namespace {

PopupTextMeasurer g_popupMeasurer = nullptr;

std::unique_ptr<Font> PopupFont() {
  return std::make_unique<Font>(InterfaceFontFamily(), InterfaceFontSize(), FontStyleRegular, UnitPixel);
}

float MeasurePopupText(Graphics* graphics, const Font* font, const CString& text) {
  if (g_popupMeasurer) return g_popupMeasurer(graphics, text);
  RectF box;
  graphics->MeasureString(text, text.GetLength(), font, PointF(0.0f, 0.0f), &box);
  return box.Width;
}

// Normal map: every quad but kind 2; subway map: page quads only.
bool PassesPopupKindFilter(const MapQuad& quad) { return SubwayMapShown ? quad.kind == 1 : quad.kind != 2; }

void MarksPost(std::unique_ptr<Vekra::CHLEvent> event, const wchar_t* trace, int line) {
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), trace, line, 0);
}

}  // namespace

MapMark& InitMapMarkRecord(MapMark& record, int key, int quadId, std::uint8_t kind, bool ownColour, ARGB colour,
                           bool suppressed) {
  record = MapMark{key, quadId, kind, ownColour, colour, suppressed};
  return record;
}

MapMark& CopyMapMarkRecord(MapMark& destination, const MapMark& source) {
  destination = source;
  return destination;
}

bool MapMarksShown() { return SearchMarksShown || SelectedResultIndex != 0 || CategoryMarksShown; }

void SetPopupTextMeasurer(PopupTextMeasurer measurer) { g_popupMeasurer = measurer; }

CString PopupRowText(const MapQuad& quad) {
  if (static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_ShowWallNumbers)) == 1 && !quad.wallLabel.IsEmpty()) {
    return quad.wallLabel + quad.name;
  }
  return quad.name;
}

// The normal's z is subtracted because map y grows downwards. With wall ends at (10, 20) and (13,
// 20) and a normal of x 0, z 1, the shifted middle is (11.5, 19.5), cut to pixel (11, 19). A wall
// on the same line that faces the other way gets y 20.5 and so pixel (11, 20).
Point QuadPixel(const MapQuad& quad, float originX, float originY) {
  const MapPoint a = WorldToMap(quad.x1, quad.z1, originX, originY);
  const MapPoint b = WorldToMap(quad.x2, quad.z2, originX, originY);
  return Point(static_cast<INT>((a.x + b.x) / 2.0f + 0.5f * quad.normal.x),
               static_cast<INT>((a.y + b.y) / 2.0f - 0.5f * quad.normal.z));
}

// Pixel mode sets one pixel per mark on the bitmap and leaves the graphics object and the pens
// alone; line mode draws the quad's wall. Culling applies to lines and drops a wall as soon as one
// end lies outside.
void DrawMarkSet(const MapMarkSet& marks, Graphics* graphics, const Pen* kindOnePen, const Pen* otherPen, float originX,
                 float originY, int width, int height, bool pixelMode, ARGB kindOnePixel, ARGB otherPixel,
                 Bitmap* target, bool cull) {
  for (const auto& [key, mark] : marks) {
    const MapQuad* quad = app::FindMapQuad(mark.quadId);
    if (!quad || quad->kind == 2) continue;
    if (pixelMode) {
      if (!target) continue;
      const Point p = QuadPixel(*quad, originX, originY);
      const ARGB colour = mark.ownColour ? mark.colour : (mark.kind == 1 ? kindOnePixel : otherPixel);
      target->SetPixel(p.X, p.Y, Color(colour));
      continue;
    }
    Point a, b;
    QuadSegment(*quad, originX, originY, a, b);
    if (cull && !SegmentInside(a, b, 0, 0, width, height)) continue;
    if (mark.ownColour) {
      // The width comes from the kind-one pen whatever the mark's kind, so that pen must not be
      // null even without kind 1 marks.
      Pen own(Color(mark.colour), kindOnePen->GetWidth());
      graphics->DrawLine(&own, a, b);
    } else {
      graphics->DrawLine(mark.kind == 1 ? kindOnePen : otherPen, a, b);
    }
  }
}

void DrawMarks(Graphics* graphics, const Pen* kindOnePen, const Pen* otherPen, float originX, float originY, int width,
               int height, bool pixelMode, ARGB kindOnePixel, ARGB otherPixel, Bitmap* target, bool cull) {
  // Category marks come second, so they cover a search mark of the same quad.
  DrawMarkSet(SearchMarks, graphics, kindOnePen, otherPen, originX, originY, width, height, pixelMode, kindOnePixel,
              otherPixel, target, cull);
  DrawMarkSet(CategoryMarks, graphics, kindOnePen, otherPen, originX, originY, width, height, pixelMode, kindOnePixel,
              otherPixel, target, cull);
}

// Paints from the bottom up: white outline, fill, grey outline, then the single walls, which the
// polygon would otherwise cover.
void DrawAreaHighlight(Graphics* graphics) {
  if (PopupAreaId == 0) return;
  std::vector<int> ids;
  (void)GetAreaQuadIds(PopupAreaId, ids);
  // False keeps areas with raised quads, which the plain area painters leave out.
  const std::vector<Point> polygon = BuildAreaPolygon(ids, MapOriginX, MapOriginY, false);
  Pen white(Color(255, 255, 255, 255), 4.0f);
  Pen grey(Color(255, 164, 162, 161), 4.0f);
  if (!polygon.empty()) {
    graphics->DrawPolygon(&white, polygon.data(), static_cast<INT>(polygon.size()));
    if (!SubwayMapShown) {
      SolidBrush fill(Color(255, 229, 226, 245));
      graphics->FillPolygon(&fill, polygon.data(), static_cast<INT>(polygon.size()), FillModeAlternate);
    }
    graphics->DrawPolygon(&grey, polygon.data(), static_cast<INT>(polygon.size()));
  }
  Pen route(Color(RouteColour), 4.0f);
  Pen green(Color(255, 0, 126, 102), 4.0f);
  for (const int id : ids) {
    const MapQuad* quad = app::FindMapQuad(id);
    if (!quad) continue;
    Point a, b;
    QuadSegment(*quad, MapOriginX, MapOriginY, a, b);
    if (!SegmentInside(a, b, 0, 0, MapWidth, MapHeight)) continue;
    // Tested before the kind, so a destination of kind 1 shows in the route colour and not in
    // green.
    if (quad->quadId == DestinationQuadId) {
      graphics->DrawLine(&route, a, b);
    } else if (quad->kind == 1) {
      graphics->DrawLine(&green, a, b);
    }
  }
}

// Collects the area's quads that pass the kind filter and lie inside the map, sorts them into rows
// and finds a place for the list. The rectangle is in map coordinates; TestPopupHover adds the
// window offsets.
void LayOutPopup(Graphics* graphics) {
  PopupQuadCount = 0;
  std::vector<int> ids;
  (void)GetAreaQuadIds(PopupAreaId, ids);
  float largestX = 0.0f, smallestX = 9999999.0f, largestZ = 0.0f;
  PopupEntries.clear();
  for (const int id : ids) {
    const MapQuad* quad = app::FindMapQuad(id);
    if (!quad || !PassesPopupKindFilter(*quad) || !IsQuadInsideMap(*quad)) continue;
    for (const CVector3& corner : quad->corners) {
      largestX = std::max(largestX, corner.x);
      smallestX = std::min(smallestX, corner.x);
      largestZ = std::max(largestZ, corner.z);
    }
    PopupEntries.push_back(PopupEntry{id, quad->position, quad});
  }
  PopupQuadCount = static_cast<std::uint16_t>(PopupEntries.size());
  PopupRect.height = static_cast<std::uint16_t>(PopupRowHeight * PopupQuadCount);
  // Has to come before PopupQuadIds is filled, since a hovered row number indexes both lists.
  std::sort(PopupEntries.begin(), PopupEntries.end(),
            [](const PopupEntry& a, const PopupEntry& b) { return a.position < b.position; });
  PopupQuadIds.clear();
  for (const PopupEntry& entry : PopupEntries) PopupQuadIds.push_back(entry.quadId);

  int right = static_cast<int>(WorldToMap(largestX, 0.0f).x);
  const int left = static_cast<int>(WorldToMap(smallestX, 0.0f).x);
  // The largest z gives the top edge, because map y falls as z rises.
  int top = static_cast<int>(WorldToMap(0.0f, largestZ).y);
  if (right <= 0) right = 0;
  if (top < 0) top = 0;
  int x = static_cast<std::uint16_t>(6 + right);
  int y = static_cast<std::uint16_t>(top - 2);

  const auto font = PopupFont();
  float widest = 0.0f;
  for (const PopupEntry& entry : PopupEntries) {
    widest = std::max(widest, MeasurePopupText(graphics, font.get(), PopupRowText(*entry.quad)));
  }
  int width = static_cast<int>(widest + 1.0f);
  const int height = PopupRect.height;
  if (y >= MapHeight - MapInset - height - 10) y = MapHeight - MapInset - height - 10;
  const int limit = width >= MapWidth ? 0 : MapWidth - MapInset - width;
  // With a map 400 wide, an inset of 10 and an area from x 250 to 350, x starts at 356. A list 120
  // wide has the limit 270 and moves left, to 250 - 6 - 120 = 124. A list 300 wide fits on neither
  // side; the left has more room (50 < 250), so it starts at 10 and is narrowed to 250 - 10 - 6 =
  // 234. DrawPopup then trims long texts.
  if (limit < x) {
    if (width + 6 < left) {
      x = left - 6 - width;
    } else if (MapWidth - right < left) {
      x = MapInset;
      width = left - MapInset - 6;
    } else {
      x = 6 + right;
      width = MapWidth - MapInset - right - 6;
    }
  }
  PopupRect.x = static_cast<std::uint16_t>(x);
  PopupRect.y = static_cast<std::uint16_t>(y);
  PopupRect.width = static_cast<std::uint16_t>(width);
}

// Uses the place and row order that the last LayOutPopup left, but finds the quads again by id.
// While a row is hovered it also writes HoveredQuadId, which the last step needs to blacken that
// quad's wall on the map.
void DrawPopup(Graphics* graphics) {
  const float x = PopupRect.x, y = PopupRect.y, w = PopupRect.width, h = PopupRect.height;
  Pen border(Color(255, 35, 35, 35), 1.0f);
  graphics->DrawLine(&border, x, y - 1, x, y + h + 1);
  graphics->DrawLine(&border, x + w + 1, y - 1, x + w + 1, y + h + 1);
  graphics->DrawLine(&border, x - 1, y, x + w + 1, y);
  graphics->DrawLine(&border, x - 1, y + h + 1, x + w + 1, y + h + 1);
  CVekSettings* settings = CVekSettings::GetInstance();
  SolidBrush background(Color(ColourFromSettings(settings->GetValue(VS_MacroMapPopupAlpha),
                                                 settings->GetValue(VS_MacroMapPopupRed),
                                                 settings->GetValue(VS_MacroMapPopupGreen),
                                                 settings->GetValue(VS_MacroMapPopupBlue))));
  graphics->FillRectangle(&background, x, y, w, h);
  // The size test guards the lookup below: a row left over from a longer list paints no bar and
  // leaves HoveredQuadId as it was.
  if (PopupRowHovered && PopupHoverRow < PopupQuadIds.size()) {
    SolidBrush black(Color(255, 0, 0, 0));
    graphics->FillRectangle(&black, x, y + static_cast<float>(PopupRowHeight * PopupHoverRow), w,
                            static_cast<float>(PopupRowHeight));
    HoveredQuadId = PopupQuadIds[PopupHoverRow];
  }
  const auto font = PopupFont();
  StringFormat format;
  format.SetTrimming(StringTrimmingEllipsisCharacter);
  for (std::size_t i = 0; i < PopupEntries.size(); ++i) {
    const PopupEntry& entry = PopupEntries[i];
    const MapQuad* quad = app::FindMapQuad(entry.quadId);
    // A skipped quad leaves its row blank, so the other rows stay in line with the numbers from
    // TestPopupHover.
    if (!quad || !PassesPopupKindFilter(*quad)) continue;
    ARGB colour = Color::MakeARGB(255, 0, 0, 0);
    const auto mark = SearchMarks.find(entry.quadId);
    if (PopupRowHovered && i == PopupHoverRow) {
      colour = Color::MakeARGB(255, 235, 235, 235);
    } else if (entry.quadId == DestinationQuadId || (mark != SearchMarks.end() && !mark->second.suppressed)) {
      colour = Color::MakeARGB(255, 255, 0, 0);
    } else if (quad->kind == 1) {
      colour = Color::MakeARGB(255, 0, 126, 102);
    }
    // The braces matter: with parentheses this line would declare a function named text instead of
    // a brush.
    SolidBrush text(Color{colour});
    const CString row = PopupRowText(*quad);
    graphics->DrawString(row, row.GetLength(), font.get(),
                         RectF(x + 2, y + static_cast<float>(PopupRowHeight * i), w, PopupRowHeight), &format, &text);
  }
  if ((PopupRowHovered || PopupHoverFromMap) && HoveredQuadId != 0) {
    if (const MapQuad* quad = app::FindMapQuad(HoveredQuadId)) {
      Point a, b;
      QuadSegment(*quad, MapOriginX, MapOriginY, a, b);
      if (SegmentInside(a, b, 0, 0, MapWidth, MapHeight)) {
        Pen black(Color(255, 0, 0, 0), 4.0f);
        graphics->DrawLine(&black, a, b);
      }
    }
  }
}

// The old row is read before hoveredRow is written, so a caller may pass PopupHoverRow itself for
// it. The pointer alone sets pointerInside; a quad hovered on the map can set rowHovered too. True
// means that the row changed.
bool TestPopupHover(int x, int y, std::uint16_t& previousRow, std::uint16_t& hoveredRow, bool& rowHovered,
                    bool& pointerInside) {
  previousRow = PopupHoverRow;
  hoveredRow = kNoPopupRow;
  rowHovered = pointerInside = false;
  const int left = MapLeft + PopupRect.x;
  const int top = MapWindowTop + PopupRect.y;
  // The edges do not count as inside, which also keeps the division within the rows. With
  // PopupRect.y at 10 the list starts at 113 + 10 = 123, so y 155 gives 32 / 15 = row 2, the
  // third.
  if (x > left && x < left + PopupRect.width && y > top && y < top + PopupRect.height) {
    hoveredRow = static_cast<std::uint16_t>((y - MapWindowTop - PopupRect.y) / PopupRowHeight);
    rowHovered = pointerInside = true;
  } else if (PopupHoverFromMap) {
    const auto found = std::find(PopupQuadIds.begin(), PopupQuadIds.end(), MapHoverQuadId);
    if (found != PopupQuadIds.end()) {
      hoveredRow = static_cast<std::uint16_t>(found - PopupQuadIds.begin());
      rowHovered = true;
    }
  }
  return hoveredRow != previousRow;
}

// Settles the button's place once after SetDestination; later paints reuse it. Without a picture
// the place is still worked out from the fallback size, but nothing is drawn.
void DrawTaxiButton(Graphics* graphics, int offsetX, int offsetY) {
  graphics->ResetTransform();
  const std::shared_ptr<Image> picture = GetSkinImage(kSkinTaxiButton);
  if (TaxiButtonPlace) {
    const int width = picture ? static_cast<int>(picture->GetWidth()) : TaxiButtonWidth();
    const int height = picture ? static_cast<int>(picture->GetHeight()) : TaxiButtonHeight();
    int x = TaxiButtonX, y = TaxiButtonY;
    const int limit = MapLeft + MapWidth - width - MapInset;
    // Two tests in a row, not an either-or, because the 5 pixel gap can itself push x past the
    // limit. With a limit of 300 and a width of 40, x 100 becomes 105, but x 298 becomes 303 and
    // then 303 - 40 - 5 = 258.
    if (x <= limit) x += 5;
    if (x > limit) x = x - width - 5;
    // The button stays below the point only near the top of the map.
    if (y > MapHeight + MapWindowTop - height - MapInset || y > height + MapWindowTop + MapInset) y -= height;
    TaxiButtonX = static_cast<std::uint16_t>(x);
    TaxiButtonY = static_cast<std::uint16_t>(y);
    if (!TaxiButtonKeepCursor && picture) {
      if (CWnd* main = AfxGetMainWnd()) {
        POINT point{x + width / 4, height / 2 + y - 20};
        main->ClientToScreen(&point);
        MovePointer(point.x, point.y);
      }
    }
    // Both flags serve one placing. With TaxiButtonPlace still set, the next paint would shift the
    // button again.
    TaxiButtonKeepCursor = TaxiButtonPlace = false;
  }
  graphics->TranslateTransform(static_cast<REAL>(TaxiButtonX - offsetX),
                               static_cast<REAL>(TaxiButtonY - MapWindowTop - offsetY));
  if (picture) {
    graphics->DrawImage(picture.get(), 0, 0, static_cast<INT>(picture->GetWidth()),
                        static_cast<INT>(picture->GetHeight()));
  }
  graphics->ResetTransform();
}

// Passes the quad on through CL before it posts the route and button events. The button's final
// position is left to DrawTaxiButton, which knows the picture's size.
void SetDestination(int quadId, int buttonX, int buttonY) {
  DestinationQuadId = quadId;
  (void)app::CL(CLOp::SetPendingTargetQuad, quadId);
  (void)app::CL(CLOp::ContinuePendingMove, 1);
  auto path = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_DrawPath);
  path->SetParamInt(L"QuadId", quadId);
  MarksPost(std::move(path), L"DoHLSignalDrawPath", __LINE__);
  TaxiButtonTime = kTaxiButtonSeconds;
  // The anchor keeps the requested point, since DrawTaxiButton overwrites TaxiButtonX and
  // TaxiButtonY with the adjusted one.
  TaxiButtonX = TaxiButtonAnchorX = static_cast<std::uint16_t>(buttonX);
  TaxiButtonY = TaxiButtonAnchorY = static_cast<std::uint16_t>(buttonY);
  TaxiButtonShown = TaxiButtonActive = TaxiButtonPlace = true;
  auto button = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_DrawGoByTaxiBtn);
  button->SetParamInt(L"StunTaxiX", buttonX);
  button->SetParamInt(L"StunTaxiY", buttonY);
  MarksPost(std::move(button), L"DoHLSignalDrawGoByTaxiBtn", __LINE__);
  PopupRowHovered = false;
  MapDirty = true;
}

namespace {

// Key and quad id are the same, as DrawPopup's lookup by quad id needs. Without an own colour the
// mark takes the kind-one pen, so the black given here is not drawn.
void MarkDestination(int quadId) {
  MapMark mark;
  SearchMarks[quadId] = InitMapMarkRecord(mark, quadId, quadId, 1, false, Color::MakeARGB(255, 0, 0, 0), false);
}

// Centred above the map.
int ResultButtonX() { return MapLeft + MapOriginX - TaxiButtonWidth() / 2; }
// Lies more than a button height below the map's top, so DrawTaxiButton can lift the button by its
// height and stay on the map.
int ResultButtonY() { return TaxiButtonHeight() + MapWindowTop + 2; }

void SelectCategory(int categoryId) {
  app::TheMapHost().LegendSelectCategory(categoryId);
}

}  // namespace

// A direct call applies the selection at once, index 0 included. A view switch applies it if a
// request is waiting, the normal map is wanted and the index is not 0. Flag 0x1 is tested first in
// both, so flags 3 does nothing; otherwise 0x2 leads to a destination and the rest to a category.
void ApplySelectedResult(bool fromViewSwitch) {
  if (!fromViewSwitch) {
    SearchMarksShown = false;
    MapDirty = true;
    // Cleared before the range test, so an index outside the list still ends without search marks.
    SearchMarks.clear();
    if (SelectedResultIndex >= LegendResults.size()) return;
    const LegendResult& entry = LegendResults[SelectedResultIndex];
    if (entry.flags & 0x1) return;
    if (entry.flags & 0x2) {
      MarkDestination(entry.quadId);
      DestinationQuadId = entry.quadId;
      SetDestination(entry.quadId, ResultButtonX(), ResultButtonY());
    } else {
      SelectCategory(entry.categoryId);
    }
    return;
  }
  if (PreviousView == 2 && !LegendApplyRequest) return;
  if (SearchKeepsMarks) SearchKeepsMarks = false;
  if (!SubwayMapRequested && LegendApplyRequest && SelectedResultIndex != 0 &&
      SelectedResultIndex < LegendResults.size()) {
    const LegendResult& entry = LegendResults[SelectedResultIndex];
    if (entry.flags & 0x1) {
    } else if (entry.flags & 0x2) {
      SearchMarks.clear();
      // A direct call keeps these; here they go, as DrawMarks paints them over the search marks.
      CategoryMarks.clear();
      MarkDestination(entry.quadId);
      SetDestination(entry.quadId, ResultButtonX(), ResultButtonY());
      // While NoDestination is set DrawRoute paints nothing, so it has to fall for the new route
      // to show.
      if (DestinationQuadId != 0) NoDestination = false;
    } else {
      SelectCategory(entry.categoryId);
    }
  }
  // Used up even if the entry could not be chosen, so a later switch does not apply it again.
  LegendApplyRequest = false;
}

// Notes the choice without applying it. The index is not checked here; ApplySelectedResult tests
// it against the list.
void SelectLegendResult(std::uint16_t index) {
  SelectedResultIndex = index;
  ResultSelectionPending = true;
  (void)app::CL(CLOp::ClearTaxiDestination);
  MapDirty = true;
}

void ResetCategorySelection() {
  CategoryMarksShown = false;
  SearchMarks.clear();
}

bool LegendBlocked = false;
int MapMode = 0;
int MapCurrentCategory = 0;
int MapPointerState = 0;
int LegendListRow = 0;

void SetMapMode(int mode, int currentCategoryId) {
  MapMode = mode;
  MapCurrentCategory = currentCategoryId;
}

void SetLegendListPosition(int categoryId) {
  int item = 0;
  LegendListRow = categoryId == 0 ? 0 : CAppForm::FindLegendItem(categoryId, item);
}

// PopupEntries holds pointers to map quads, so they must not outlive those quads. The destination,
// the taxi button and the text measurer are left as they are.
void ResetMapMarks() {
  LegendBlocked = false;
  MapMode = MapCurrentCategory = MapPointerState = LegendListRow = 0;
  SearchMarks.clear();
  CategoryMarks.clear();
  SearchMarksShown = CategoryMarksShown = false;
  LegendResults.clear();
  SelectedResultIndex = 0;
  ResultSelectionPending = LegendApplyRequest = SearchKeepsMarks = false;
  PopupLayoutPending = PopupChanged = false;
  PopupRect = PopupRectangle{};
  PopupQuadIds.clear();
  PopupQuadCount = 0;
  PopupEntries.clear();
  PopupHoverRow = PopupPrevHoverRow = kNoPopupRow;
  PopupHoverFromMap = false;
  MapHoverQuadId = HoveredQuadId = 0;
  NoDestination = false;
}
