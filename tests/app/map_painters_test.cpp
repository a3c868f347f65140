// The map's layer painters, marks, popup list and taxi button, drawn into bitmaps with the GDI
// platform and checked pixel by pixel on a small fixture city (40 x 20 units at 11 px per unit:
// world x maps to 37 + 11 x, world z to 367 - 11 z).
#include <gtest/gtest.h>

#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/map_painters.h"
#include "app/movement.h"
#include "app/skin_images.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "tests/app/map_test_base.h"
#include "tests/support/test_support.h"

namespace {

using namespace Gdiplus;
using maptest::Near;
using maptest::PixelAt;
using maptest::kWhite;
using maptest::kAreaFill;
using maptest::kDotGrey;

float FixedWidth(Graphics*, const CString& text) { return 6.0f * static_cast<float>(text.GetLength()); }

class MapPaintersTest : public maptest::MapTest {
protected:
  void SetUp() override {
    MapTest::SetUp();
    city.Install();
    SetCityMapTransform(city.minX, city.minZ, city.maxX, city.maxZ);
    ASSERT_EQ(MapScale, 11.0f);
    bitmap = std::make_unique<Bitmap>(MapWidth, MapHeight, PixelFormat32bppARGB);
    graphics = std::make_unique<Graphics>(bitmap.get());
    SolidBrush white(Color{kWhite});
    graphics->FillRectangle(&white, 0, 0, MapWidth, MapHeight);
    SetPopupTextMeasurer(FixedWidth);
  }
  void TearDown() override {
    graphics.reset();
    SetPopupTextMeasurer(nullptr);
    MapTest::TearDown();
  }
  ARGB At(int x, int y) { return PixelAt(bitmap.get(), x, y); }

  std::unique_ptr<Bitmap> bitmap;
  std::unique_ptr<Graphics> graphics;
};

TEST_F(MapPaintersTest, AnAreaPolygonStopsAtTheFirstQuadWithoutPositionAndARaisedAreaIsNotDrawn) {
  city.AddQuad(1, 1, 1, 10, 5, 20, 5);
  city.AddQuad(2, 1, 2, 20, 5, 20, 15);
  city.AddQuad(3, 1, 0, 20, 15, 10, 15);
  std::vector<int> ids;
  ASSERT_TRUE(GetAreaQuadIds(1, ids));
  const std::vector<Point> polygon = BuildAreaPolygon(ids, MapOriginX, MapOriginY, true);
  ASSERT_EQ(polygon.size(), 4u);
  EXPECT_EQ(polygon[0].X, 147);
  EXPECT_EQ(polygon[0].Y, 312);
  EXPECT_EQ(polygon[3].X, 257);
  EXPECT_EQ(polygon[3].Y, 202);
  EXPECT_FALSE(GetAreaQuadIds(42, ids));

  // A whole block is filled; the same block with one raised quad is neither filled nor outlined.
  city.AddBlock(2, 10, 22, 5, 10);
  city.AddBlock(3, 20, 2, 2, 6);
  city.quads[21].height = 2.0f;
  FillAreaPolygons(graphics.get(), MapOriginX, MapOriginY);
  Pen outline(Color(255, 164, 162, 161), 4.0f);
  OutlineAreaPolygons(graphics.get(), &outline, MapOriginX, MapOriginY);
  EXPECT_TRUE(Near(At(37 + 11 * 27, 367 - 11 * 10), kAreaFill));
  EXPECT_EQ(At(37 + 11 * 5, 367 - 11 * 5), kWhite);
  EXPECT_EQ(At(37 + 11 * 2, 367 - 11 * 5), kWhite);
}

TEST_F(MapPaintersTest, CategoryLabelsSplitOnlyAtABackslashAndN) {
  EXPECT_EQ(SplitLabelLines(L"Two\\nLines").size(), 2u);
  EXPECT_EQ(SplitLabelLines(L"One\nline").size(), 1u);
  EXPECT_EQ(SplitLabelLines(L"").size(), 1u);
  // The box grows by one line height per line: measure the red box down from the item's point.
  const auto boxHeight = [&](const wchar_t* text, float x) {
    city.items.clear();
    MapItem item;
    item.kind = 3;
    item.x = x, item.z = 15;
    item.text = text;
    item.colour = 0xFFFF0000;
    item.visibility = 2;
    city.items.push_back(item);
    DrawCategoryLabels(graphics.get(), 0, kMapViewCity, MapOriginX, MapOriginY, MapWidth, MapHeight);
    // The first row and column are the box's blended edge.
    const int px = 37 + static_cast<int>(11 * x) + 1, py = 367 - 11 * 15 + 1;
    int rows = 0;
    while (Near(At(px, py + rows), 0xFFFF0000, 40)) ++rows;
    return rows;
  };
  const int one = boxHeight(L"Abc", 2);
  const int two = boxHeight(L"Abc\\nDef", 20);
  // Rows counted below the edge: one line gives line height + 1, two lines 2 x line height + 1.
  ASSERT_GT(one, 4);
  EXPECT_NEAR(two, 2 * one - 1, 1);
  // An item not visible on this map is not drawn.
  city.items[0].visibility = 1;
  city.items[0].x = 30;
  DrawCategoryLabels(graphics.get(), 0, kMapViewCity, MapOriginX, MapOriginY, MapWidth, MapHeight);
  EXPECT_EQ(At(37 + 11 * 30 + 1, 367 - 11 * 15), kWhite);
}

TEST_F(MapPaintersTest, IconsTakeTheSizeOfTheirViewAndTheirOwnSizeWithoutAnItemSize) {
  MapItem item;
  item.icon = 5;
  item.x = 10, item.z = 10;
  item.visibility = 7;
  city.items.push_back(item);
  for (const auto& [kind, number] : {std::pair{kMapViewSmall, 54}, {kMapViewCity, 55}, {kMapViewDistrict, 56}}) {
    city.iconRequests.clear();
    DrawMapIcons(graphics.get(), 0, kind, MapOriginX, MapOriginY, MapWidth, MapHeight);
    ASSERT_EQ(city.iconRequests.size(), 1u);
    EXPECT_EQ(city.iconRequests[0], number);
  }
  // A 10 x 6 blue icon drawn at its own size, then at 2 x 2 world units (22 px).
  auto icon = std::make_unique<Bitmap>(10, 6, PixelFormat32bppARGB);
  {
    Graphics g(icon.get());
    SolidBrush blue(Color(255, 0, 0, 255));
    g.FillRectangle(&blue, 0, 0, 10, 6);
  }
  city.icons[55] = std::move(icon);
  DrawMapIcons(graphics.get(), 0, kMapViewCity, MapOriginX, MapOriginY, MapWidth, MapHeight);
  const int px = 37 + 110, py = 367 - 110;
  EXPECT_EQ(At(px, py), 0xFF0000FFu);
  EXPECT_EQ(At(px + 8, py), kWhite);
  city.items[0].width = city.items[0].height = 2;
  DrawMapIcons(graphics.get(), 0, kMapViewCity, MapOriginX, MapOriginY, MapWidth, MapHeight);
  EXPECT_EQ(At(px + 8, py), 0xFF0000FFu);
  // Outside the margin nothing is drawn.
  city.iconRequests.clear();
  DrawMapIcons(graphics.get(), 300, kMapViewCity, MapOriginX, MapOriginY, MapWidth, MapHeight);
  EXPECT_TRUE(city.iconRequests.empty());
}

TEST_F(MapPaintersTest, TheUserMarkerDrawsPartyMembersButNoneAtTheOrigin) {
  UserPosition = CVector3(15, 0, 10);
  UserDirection = CVector3(0, 0, 1);
  city.inActiveParty = true;
  city.partyMembers = {CVector3(0, 0, 0), CVector3(30, 0, 10)};
  DrawUserMarker(graphics.get(), false, 0, 0, MapOriginX, MapOriginY, 25, 8, true);
  EXPECT_TRUE(Near(At(37 + 165, 367 - 110), kDotGrey));
  // The fan lies ahead (up the map), not behind.
  EXPECT_FALSE(Near(At(37 + 165, 367 - 110 - 15), kWhite, 2));
  EXPECT_EQ(At(37 + 165, 367 - 110 + 15), kWhite);
  EXPECT_TRUE(Near(At(37 + 330, 367 - 110), kDotGrey));
  EXPECT_EQ(At(37, 367), kWhite);
}

TEST_F(MapPaintersTest, TheRouteAndTheDestinationAreHiddenWithNoDestination) {
  city.AddQuad(1, 1, 1, 10, 5, 20, 5);
  city.AddRouteSegment(CVector3(5, 0, 2), CVector3(15, 0, 2), CVector3(25, 0, 2), CVector3(35, 0, 2));
  DestinationQuadId = 1;
  Pen pen(Color(RouteColour), 6.0f);
  NoDestination = true;
  DrawRoute(graphics.get(), &pen, MapOriginX, MapOriginY, 257, 257);
  EXPECT_EQ(At(37 + 11 * 20, 367 - 22), kWhite);
  EXPECT_EQ(At(37 + 11 * 15, 367 - 55), kWhite);
  NoDestination = false;
  DrawRoute(graphics.get(), &pen, MapOriginX, MapOriginY, 257, 257);
  EXPECT_TRUE(Near(At(37 + 11 * 20, 367 - 22), RouteColour));
  EXPECT_TRUE(Near(At(37 + 11 * 15, 367 - 55), RouteColour));
}

TEST_F(MapPaintersTest, ACategoryMarkCoversASearchMarkAndAMarkWithoutQuadIsSkipped) {
  city.AddQuad(1, 1, 1, 10, 5, 20, 5);
  MapMark mark;
  SearchMarks[1] = InitMapMarkRecord(mark, 1, 1, 1, false, 0, false);
  CategoryMarks[1] = InitMapMarkRecord(mark, 1, 1, 3, false, 0, false);
  SearchMarks[99] = InitMapMarkRecord(mark, 99, 99, 1, false, 0, false);
  Pen kindOne(Color(RouteColour), 4.0f);
  Pen other(Color(255, 192, 91, 91), 4.0f);
  DrawMarks(graphics.get(), &kindOne, &other, MapOriginX, MapOriginY, MapWidth, MapHeight, false, 0, 0, nullptr, false);
  EXPECT_EQ(At(200, 312), Color::MakeARGB(255, 192, 91, 91));
  // A mark's own colour wins; pixel mode sets the single pixel beside the wall's middle.
  CategoryMarks[1] = InitMapMarkRecord(mark, 1, 1, 3, true, 0xFF00FF00, false);
  MapMark copy;
  EXPECT_EQ(CopyMapMarkRecord(copy, CategoryMarks[1]).colour, 0xFF00FF00u);
  DrawMarks(graphics.get(), &kindOne, &other, MapOriginX, MapOriginY, MapWidth, MapHeight, true, RouteColour, 0, bitmap.get(),
            true);
  const Point p = QuadPixel(city.quads[1], MapOriginX, MapOriginY);
  EXPECT_EQ(p.X, 202);
  EXPECT_EQ(p.Y, 312);
  EXPECT_EQ(At(202, 312), 0xFF00FF00u);
}

TEST_F(MapPaintersTest, ThePopupListsAnAreaByPositionAndFitsBesideIt) {
  struct Case {
    float x, width;
    int nameLength;
    int listX, listWidth;
  } cases[] = {
      {5, 3, 4, 37 + 11 * 8 + 6, 25},     // room on the right
      {36, 3, 14, 37 + 11 * 36 - 6 - 85, 85},  // at the right edge: to the left of the area
      {20, 4, 50, MapInset, 257 - MapInset - 6},  // no room either side: squeezed to the wider (left)
  };
  for (const Case& c : cases) {
    city.quads.clear();
    city.areas.clear();
    city.AddQuad(2, 1, 2, c.x + c.width, 8, c.x + c.width, 11).name = CString(L'b', c.nameLength);
    city.AddQuad(1, 1, 1, c.x, 8, c.x + c.width, 8).name = CString(L'a', c.nameLength);
    PopupAreaId = 1;
    LayOutPopup(graphics.get());
    ASSERT_EQ(PopupQuadCount, 2);
    EXPECT_EQ(PopupQuadIds, (std::vector<int>{1, 2}));
    EXPECT_EQ(PopupRect.height, 30);
    EXPECT_EQ(PopupRect.x, c.listX) << c.x;
    EXPECT_EQ(PopupRect.width, c.listWidth) << c.x;
    EXPECT_EQ(PopupRect.y, 367 - 11 * 11 - 2);
  }
  // An area of undrawn quads lists nothing: height 0 and only the border.
  city.quads.clear();
  city.areas.clear();
  city.AddBlock(1, 1, 10, 5, 5, 2);
  LayOutPopup(graphics.get());
  EXPECT_EQ(PopupQuadCount, 0);
  EXPECT_EQ(PopupRect.height, 0);
  DrawPopup(graphics.get());
  EXPECT_EQ(At(PopupRect.x, PopupRect.y), 0xFF232323u);
}

TEST_F(MapPaintersTest, AHoveredRowTakesTheHoveredColourEvenForTheDestination) {
  city.AddQuad(1, 1, 1, 5, 8, 8, 8).name = L"WWWWWWWW";
  PopupAreaId = 1;
  LayOutPopup(graphics.get());
  DestinationQuadId = 1;
  PopupRowHovered = true;
  PopupHoverRow = 0;
  DrawPopup(graphics.get());
  EXPECT_EQ(HoveredQuadId, 1);
  bool light = false, red = false;
  for (int y = PopupRect.y; y < PopupRect.y + PopupRowHeight; ++y) {
    for (int x = PopupRect.x; x < PopupRect.x + PopupRect.width; ++x) {
      const ARGB c = At(x, y);
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF;
      light = light || (r > 150 && g > 150);
      red = red || (r > 150 && g < 60);
    }
  }
  EXPECT_TRUE(light);
  EXPECT_FALSE(red);
}

TEST_F(MapPaintersTest, ThePopupHoverTestExcludesTheListBorders) {
  PopupRect = PopupRectangle{10, 10, 100, 60};
  PopupQuadIds = {5, 6, 7, 8};
  std::uint16_t previous = 0, row = 0;
  bool hovered = false, inside = false;
  struct Case {
    int x, y;
    bool inside;
    std::uint16_t row;
  } cases[] = {{258, 130, false, kNoPopupRow}, {259, 124, true, 0}, {259, 123, false, kNoPopupRow},
               {357, 182, true, 3},            {358, 130, false, kNoPopupRow}, {300, 183, false, kNoPopupRow}};
  for (const Case& c : cases) {
    (void)TestPopupHover(c.x, c.y, previous, row, hovered, inside);
    EXPECT_EQ(inside, c.inside) << c.x << "," << c.y;
    EXPECT_EQ(row, c.row) << c.x << "," << c.y;
  }
  // Resting on the map over a listed quad hovers its row without the pointer inside.
  PopupHoverFromMap = true;
  MapHoverQuadId = 7;
  PopupHoverRow = 0;
  EXPECT_TRUE(TestPopupHover(10, 10, previous, row, hovered, inside));
  EXPECT_EQ(row, 2);
  EXPECT_TRUE(hovered);
  EXPECT_FALSE(inside);
}

TEST_F(MapPaintersTest, TheTaxiButtonStaysBelowAPointNearTheTopAndIsLiftedElsewhere) {
  LoadSkinImage(kSkinTaxiButton);
  ASSERT_EQ(TaxiButtonHeight(), 28);
  struct Case {
    int x, y, placedX, placedY;
  } cases[] = {{300, MapWindowTop + 10, 305, MapWindowTop + 10},
               {300, 400, 305, 400 - 28},
               {MapLeft + MapWidth - 96 - 18 + 1, 400, MapLeft + MapWidth - 96 - 18 + 1 - 96 - 5, 372}};
  for (const Case& c : cases) {
    TaxiButtonX = static_cast<std::uint16_t>(c.x);
    TaxiButtonY = static_cast<std::uint16_t>(c.y);
    TaxiButtonPlace = TaxiButtonKeepCursor = true;
    DrawTaxiButton(graphics.get(), MapLeft, MapTop);
    EXPECT_EQ(TaxiButtonX, c.placedX) << c.x << "," << c.y;
    EXPECT_EQ(TaxiButtonY, c.placedY) << c.x << "," << c.y;
    EXPECT_FALSE(TaxiButtonPlace);
  }
  // The picture is drawn where the button now covers the window (y from Y - 20).
  const int left = TaxiButtonX - MapLeft, top = TaxiButtonY - MapWindowTop - MapTop;
  EXPECT_NE(At(left + 48, top + 14), kWhite);
}

TEST_F(MapPaintersTest, ALegendResultAppliesToTheMapByItsFlags) {
  city.AddQuad(7, 1, 1, 10, 5, 20, 5);
  LegendResults = {LegendResult{}, LegendResult{0x1, 0, 0}, LegendResult{0x2, 0, 7}, LegendResult{0, 4, 0}};
  MapMark mark;
  SearchMarks[3] = InitMapMarkRecord(mark, 3, 3, 1, false, 0, false);

  SelectLegendResult(1);
  MapDirty = false;
  ApplySelectedResult(false);
  EXPECT_TRUE(SearchMarks.empty());
  EXPECT_TRUE(MapDirty);
  EXPECT_EQ(DestinationQuadId, 0);
  EXPECT_FALSE(TaxiButtonShown);

  SelectLegendResult(2);
  ApplySelectedResult(false);
  EXPECT_EQ(DestinationQuadId, 7);
  ASSERT_EQ(SearchMarks.count(7), 1u);
  EXPECT_EQ(SearchMarks[7].kind, 1);
  EXPECT_TRUE(TaxiButtonShown && TaxiButtonPlace);
  EXPECT_EQ(TaxiButtonX, MapLeft + MapOriginX - TaxiButtonWidth() / 2);
  EXPECT_EQ(TaxiButtonY, TaxiButtonHeight() + MapWindowTop + 2);

  // A category re-posts its selection on every frame until the legend deselects it.
  SelectLegendResult(3);
  ApplySelectedResult(false);
  EXPECT_EQ(city.selectedCategory, 4);
  city.selectedCategory = 0;
  ApplySelectedResult(false);
  EXPECT_EQ(city.selectedCategory, 4);
  EXPECT_TRUE(ResultSelectionPending);

  // From the view switch only when the legend asked (or the map was not shown before).
  PreviousView = 2;
  LegendApplyRequest = false;
  city.selectedCategory = 0;
  ApplySelectedResult(true);
  EXPECT_EQ(city.selectedCategory, 0);
  LegendApplyRequest = true;
  ApplySelectedResult(true);
  EXPECT_EQ(city.selectedCategory, 4);
  EXPECT_FALSE(LegendApplyRequest);
}

}  // namespace
