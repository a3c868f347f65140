// What the map shows of the user's work: the marks of a search and of a legend category, the
// highlighted area with its popup list of pages, the go-by-taxi button beside a destination, and
// the legend result applied to the map.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "app/map_services.h"
#include "platform/gdi/gdiplus.h"

// y of the map square in the map screen image and in the window's client area.
inline constexpr int MapTop = 20;
inline constexpr int MapWindowTop = MapTop + 93;

struct MapMark {
  int key = 0;
  int quadId = 0;
  // 1 a destination-like mark, any other value a category mark.
  std::uint8_t kind = 0;
  bool ownColour = false;
  Gdiplus::ARGB colour = 0;
  // The mark does not colour its quad's row in the popup list.
  bool suppressed = false;
};
MapMark& InitMapMarkRecord(MapMark& record, int key, int quadId, std::uint8_t kind, bool ownColour,
                           Gdiplus::ARGB colour, bool suppressed);
MapMark& CopyMapMarkRecord(MapMark& destination, const MapMark& source);

using MapMarkSet = std::map<int, MapMark>;
extern MapMarkSet SearchMarks;
extern MapMarkSet CategoryMarks;
extern bool SearchMarksShown;
extern bool CategoryMarksShown;
// Marks are drawn after a search, with a legend result selected or a category shown.
bool MapMarksShown();

// ---- legend results ----
struct LegendResult {
  // 0x1 an entry that cannot be chosen, 0x2 a quad entry.
  std::uint16_t flags = 0;
  std::uint8_t categoryId = 0;
  std::int32_t quadId = 0;
};
extern std::vector<LegendResult> LegendResults;
extern std::uint16_t SelectedResultIndex;
extern bool ResultSelectionPending;
extern bool LegendApplyRequest;
extern bool SearchKeepsMarks;

// ---- what the map legend reads and sets of the map view ----
// While set the legend neither draws nor takes pointer input.
extern bool LegendBlocked;
// 10 after a category was chosen (its entry current), 5 after "All categories" or "Show labels".
extern int MapMode;
extern int MapCurrentCategory;
// The map's pointer state; the legend resets it to 0 when it takes a category selection.
extern int MapPointerState;
// The current row of the list of categories and landmarks.
extern int LegendListRow;
void SetMapMode(int mode, int currentCategoryId);
// Makes the category's row of the list current and scrolls the list to it (row 0 when the
// category is not listed).
void SetLegendListPosition(int categoryId);

// ---- the popup list ----
struct PopupRectangle {
  std::uint16_t x = 10, y = 10, width = 100, height = 60;
};
struct PopupEntry {
  int quadId = 0;
  std::uint32_t position = 0;
  const MapQuad* quad = nullptr;
};
inline constexpr int PopupRowHeight = 15;
inline constexpr std::uint16_t kNoPopupRow = 9999;
extern bool PopupLayoutPending;
extern bool PopupChanged;
extern PopupRectangle PopupRect;
extern std::vector<int> PopupQuadIds;
extern std::uint16_t PopupQuadCount;
extern std::vector<PopupEntry> PopupEntries;
extern std::uint16_t PopupHoverRow;
extern std::uint16_t PopupPrevHoverRow;
extern bool PopupHoverFromMap;
extern int MapHoverQuadId;
extern int HoveredQuadId;

// Measures a text in the popup font; the painters use the graphics' own measuring unless a test
// puts a fixed one in.
using PopupTextMeasurer = float (*)(Gdiplus::Graphics* graphics, const CString& text);
void SetPopupTextMeasurer(PopupTextMeasurer measurer);
// The row text of a quad: its name, after its wall label when "ShowWallNumbers" is 1.
CString PopupRowText(const MapQuad& quad);

void DrawMarks(Gdiplus::Graphics* graphics, const Gdiplus::Pen* kindOnePen, const Gdiplus::Pen* otherPen, float originX,
               float originY, int width, int height, bool pixelMode, Gdiplus::ARGB kindOnePixel,
               Gdiplus::ARGB otherPixel, Gdiplus::Bitmap* target, bool cull);
void DrawMarkSet(const MapMarkSet& marks, Gdiplus::Graphics* graphics, const Gdiplus::Pen* kindOnePen,
                 const Gdiplus::Pen* otherPen, float originX, float originY, int width, int height, bool pixelMode,
                 Gdiplus::ARGB kindOnePixel, Gdiplus::ARGB otherPixel, Gdiplus::Bitmap* target, bool cull);
// The pixel of a quad on the small map at scale 1: the middle of its wall moved half a pixel out.
Gdiplus::Point QuadPixel(const MapQuad& quad, float originX, float originY);
void DrawAreaHighlight(Gdiplus::Graphics* graphics);
void LayOutPopup(Gdiplus::Graphics* graphics);
void DrawPopup(Gdiplus::Graphics* graphics);
bool TestPopupHover(int x, int y, std::uint16_t& previousRow, std::uint16_t& hoveredRow, bool& rowHovered,
                    bool& pointerInside);
void DrawTaxiButton(Gdiplus::Graphics* graphics, int offsetX, int offsetY);

// Sets the destination, announces the route and places the taxi button at the window point.
void SetDestination(int quadId, int buttonX, int buttonY);
void ApplySelectedResult(bool fromViewSwitch);
void SelectLegendResult(std::uint16_t index);
// The legend's reset of its selection (high-level event 5 with a selection).
void ResetCategorySelection();

// Puts the marks, the legend results and the popup back to their start (a new city, tests).
void ResetMapMarks();
