// The map screen: when it repaints, the whole-city and district maps painted from their bases,
// and the small map on the toolbar in both forms.
#include <gtest/gtest.h>

#include "app/app_form.h"
#include "app/main_view_2d.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/map_painters.h"
#include "app/map_pick.h"
#include "app/map_screen.h"
#include "app/map_transform.h"
#include "app/movement.h"
#include "app/skin_images.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "tests/app/map_test_base.h"
#include "tests/support/test_support.h"

namespace {

using namespace Gdiplus;
using maptest::Near;
using maptest::PixelAt;
using maptest::kWhite;
using maptest::kAreaFill;
using maptest::kPageGreen;
using maptest::kDotGrey;

class MapScreenTest : public maptest::MapTest {
protected:
  void SetUp() override {
    MapTest::SetUp();
    city.AddBlock(1, 1, 10, 5, 10);
    city.Install();
    InCity = true;
    UserPosition = CVector3(30, 0, 10);
    UserDirection = CVector3(0, 0, 1);
  }
  CMapScreen& screen() { return CMapScreen::Get(); }
  ARGB Screen(int x, int y) { return PixelAt(screen().ScreenImage(), MapLeft + x, MapTop + y); }
};

TEST_F(MapScreenTest, TheRepaintIsThrottledUntilTheUserMovesOrTurns) {
  CurrentView = 0;
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Hide);
  EXPECT_EQ(LastMapPaintKind, 1);
  const int first = screen().RepaintCount();
  // Standing still paints nothing, however long.
  city.clockMs += 5000;
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::None);
  // A turn repaints once 200 ms have passed since the last repaint, not before.
  UserDirection = CVector3(0.1f, 0, 0.99f);
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Hide);
  UserDirection = CVector3(0.2f, 0, 0.98f);
  city.clockMs += 199;
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::None);
  city.clockMs += 1;
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Hide);
  // MapRepaintNow paints at once, once.
  MapRepaintNow = true;
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Hide);
  EXPECT_FALSE(MapRepaintNow);
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::None);
  // The tooltip hidden in the 3D world changes nothing; hidden on the map, every check paints
  // from then on, also back in the 3D world.
  CAppForm view;
  EXPECT_TRUE(view.ProcessEvent(Vekra::TooltipWasHidden));
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::None);
  CurrentView = 2;
  EXPECT_TRUE(view.ProcessEvent(Vekra::TooltipWasHidden));
  CurrentView = 0;
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Hide);
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Hide);
  EXPECT_EQ(screen().RepaintCount(), first + 5);
  // Nothing without a city or on the loading screen.
  InCity = false;
  EXPECT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::None);
}

// Outside a city the small-map button shows a placeholder: "No city loaded" before any load and
// after a failed one, "Loading" while a place loads; each picture is made once.
TEST_F(MapScreenTest, TheSmallMapButtonShowsThePlaceholderOfTheLoadingState) {
  Gdiplus::Image*& shown = city.smallMapButtonImage;  // the fixture city is the installed map host
  shown = nullptr;
  CAppForm view;
  MainViewState = 1;
  view.UpdateLoadingScreen(false);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown, NoCityMapImage());
  EXPECT_EQ(PixelAt(NoCityMapImage(), 1, 1), 0xFFCCCCCCu);
  MainViewState = 9;
  view.UpdateLoadingScreen(false);
  EXPECT_EQ(shown, LoadingMapImage());
  Gdiplus::Bitmap* loading = LoadingMapImage();
  shown = nullptr;
  view.UpdateLoadingScreen(true);
  EXPECT_EQ(shown, nullptr) << "the toolbar is left alone";
  view.UpdateLoadingScreen(false);
  EXPECT_EQ(LoadingMapImage(), loading) << "kept";
  ReleaseSmallMapImages();
}

TEST_F(MapScreenTest, TheCityMapIsCentredWithAreasPageQuadsRouteAndUser) {
  CurrentView = 2;
  PreviousView = 0;
  MapDirty = true;
  city.AddRouteSegment(CVector3(2, 0, 2), CVector3(12, 0, 2), CVector3(22, 0, 2), CVector3(38, 0, 2));
  ASSERT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Show);
  EXPECT_EQ(LastMapPaintKind, 3);
  EXPECT_EQ(MapScale, 11.0f);
  EXPECT_FALSE(MapDirty);
  // The black screen image around the white map square.
  EXPECT_EQ(PixelAt(screen().ScreenImage(), 10, 300), 0xFF000000u);
  EXPECT_EQ(Screen(5, 5), kWhite);
  // The block's inside, its page quad (bottom wall, y 312), the route (z 2 at y 345), the user.
  EXPECT_TRUE(Near(Screen(37 + 165, 367 - 110), kAreaFill));
  EXPECT_EQ(Screen(37 + 165, 312), kPageGreen);
  EXPECT_TRUE(Near(Screen(257, 345), RouteColour, 24));
  EXPECT_TRUE(Near(Screen(37 + 330, 367 - 110), kDotGrey));
  EXPECT_LT(maptest::GoldenMismatch(screen().ScreenImage(), vektest::SourceDir() / "tests/fixtures/app/city_map.png"),
            0.005);
  // The small map was painted first, for the return to the 3D world.
  EXPECT_NE(screen().CityMiniPicture(), nullptr);
  // The base is kept: a repaint with the user moved only moves the marker.
  Bitmap* base = screen().CityBase();
  UserPosition = CVector3(35, 0, 17);
  MapRepaintNow = true;
  MapDirty = true;
  ASSERT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Show);
  EXPECT_EQ(screen().CityBase(), base);
  EXPECT_EQ(Screen(37 + 330, 367 - 110), kWhite);
  EXPECT_TRUE(Near(Screen(37 + 385, 367 - 187), kDotGrey));
}

TEST_F(MapScreenTest, AHoveredBlockOpensItsPopupAndAPickedRowDrawsTheRoute) {
  CurrentView = 2;
  PreviousView = 0;
  MapDirty = true;
  ASSERT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Show);
  const MapPoint onRoute = WorldToMap(25, 10);
  const auto routeX = static_cast<int>(onRoute.x), routeY = static_cast<int>(onRoute.y);
  EXPECT_FALSE(Near(Screen(routeX, routeY), RouteColour, 24));

  city.InstallQuadsNear();

  // Resting inside the block opens its popup with a row per page quad.
  const MapPoint inside = WorldToMap(15, 10);
  MousePos = POINT{MapLeft + static_cast<LONG>(inside.x), MapWindowTop + static_cast<LONG>(inside.y)};
  // The frame's hover service: the dwell opens the popup, its expiry asks for the repaint.
  for (int i = 0; i < 12 && !PopupChanged; ++i) DoMapHoverService(0.05f);
  ASSERT_EQ(PopupAreaId, 1);
  ASSERT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Show);
  ASSERT_EQ(PopupQuadIds.size(), 4u);
  const ARGB popupBackground = Screen(PopupRect.x + 2, PopupRect.y + PopupRect.height - 2);

  EXPECT_NE(popupBackground, kWhite);
  EXPECT_NE(popupBackground, kAreaFill);

  // The pointer on the first row darkens it; a click picks its quad and asks for the route.
  MousePos = POINT{MapLeft + PopupRect.x + 3, MapWindowTop + PopupRect.y + PopupRowHeight / 2};
  MapDirty = MapRepaintNow = true;
  ASSERT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Show);
  EXPECT_TRUE(PopupRowHovered);
  EXPECT_TRUE(Near(Screen(PopupRect.x + 1, PopupRect.y + 1), 0xFF000000u, 16));
  const int picked = PopupQuadIds[0];
  OnMapClick(MousePos.x, MousePos.y);
  EXPECT_EQ(DestinationQuadId, picked);
  EXPECT_EQ(PopupAreaId, 0);
  ASSERT_EQ(Vekra::GetHLEventQueuedCount(Vekra::HLE_DrawPath), 1);

  // The controller answers with the route to the block's east wall; the map draws it.
  city.AddRouteSegment(CVector3(30, 0, 10), CVector3(27, 0, 10), CVector3(23, 0, 10), CVector3(20, 0, 10));
  MapDirty = MapRepaintNow = true;
  ASSERT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Show);
  EXPECT_TRUE(Near(Screen(routeX, routeY), RouteColour, 24));
  // The popup is closed: none of its background is left where it stood.
  int popupPixels = 0;
  for (int y = PopupRect.y; y < PopupRect.y + PopupRect.height; ++y)
    for (int x = PopupRect.x; x < PopupRect.x + PopupRect.width; ++x) popupPixels += Screen(x, y) == popupBackground;
  EXPECT_EQ(popupPixels, 0);
}

TEST_F(MapScreenTest, TheDistrictMapHasItsFrameArrowsAndInset) {
  LoadSkinImage(kSkinAllInterface);
  CurrentView = 2;
  PreviousView = 0;
  DistrictMapShown = true;
  DistrictWidth = DistrictDepth = 10;
  DistrictViewSpan = 24;
  UserPosition = CVector3(5, 0, 5);
  MapDirty = true;
  ASSERT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Show);
  EXPECT_EQ(LastMapPaintKind, 2);
  EXPECT_FLOAT_EQ(MapScale, 515.0f / 24.0f);
  // Column 0 of four: no left arrow, a right one; row 0 of two: up only.
  EXPECT_FALSE(MapArrowLeft);
  EXPECT_TRUE(MapArrowRight);
  EXPECT_TRUE(MapArrowUp);
  EXPECT_FALSE(MapArrowDown);
  // The frame band is not white; inside the inset the district's centre shows the user.
  EXPECT_NE(Screen(8, 100), kWhite);
  EXPECT_TRUE(Near(Screen(257, 257), kDotGrey));
  // The left arrow's place shows the frame, the right arrow's its picture: they differ.
  EXPECT_NE(Screen(10, 257), Screen(MapWidth - 11, 257));
  EXPECT_LT(
      maptest::GoldenMismatch(screen().ScreenImage(), vektest::SourceDir() / "tests/fixtures/app/district_map.png"),
      0.005);
  // Walking into the next district moves the centre and rebuilds the base.
  UserPosition = CVector3(35, 0, 5);
  city.clockMs += 1000;
  ASSERT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Show);
  EXPECT_FALSE(MapArrowRight);
  EXPECT_TRUE(MapArrowLeft);
  EXPECT_FLOAT_EQ(LastDistrictCentrePxX, MapScale * 35.0f);
}

TEST_F(MapScreenTest, TheSmallCityMapAtScaleOneDrawsQuadsAsSinglePixels) {
  city = maptest::FakeCity{};
  city.minX = city.minZ = 0;
  city.maxX = 200;
  city.maxZ = 100;
  city.AddBlock(1, 1, 90, 40, 20, 0);
  city.Install();
  UserPosition = CVector3(20, 0, 20);
  CurrentView = 0;
  ASSERT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Hide);
  EXPECT_EQ(MapScale, 1.0f);
  Bitmap* picture = screen().CityMiniPicture();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(city.smallMapButtonImage, picture);
  EXPECT_EQ(picture->GetWidth(), 80u);
  // The block's bottom wall: its middle (100, 40) is the pixel (40, 50); the rest of the wall
  // has no outline.
  EXPECT_EQ(PixelAt(picture, 40, 50), 0xFFA4A2A1u);
  EXPECT_NE(PixelAt(picture, 34, 50), 0xFFA4A2A1u);
  EXPECT_NE(PixelAt(picture, 30, 45), 0xFFA4A2A1u);
}

TEST_F(MapScreenTest, TheSmallDistrictMapKeepsTheUserInItsMiddle) {
  CurrentView = 0;
  DistrictMapShown = true;  // the big map was left on the district zoom
  DistrictViewSpan = 24;
  for (const CVector3& position : {CVector3(5, 0, 5), CVector3(12, 0, 7), CVector3(33, 0, 16)}) {
    UserPosition = position;
    MapRepaintNow = true;
    ASSERT_EQ(screen().RepaintMapScreen(), CMapScreen::Result::Hide);
    EXPECT_EQ(LastMapPaintKind, 0);
    Bitmap* picture = screen().DistrictMiniPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(city.smallMapButtonImage, picture);
    EXPECT_TRUE(Near(PixelAt(picture, 40, 40), kDotGrey, 24)) << position.x;
    // Only one marker: the last position's is not left on the picture's base.
    EXPECT_FALSE(Near(PixelAt(screen().DistrictMiniBase(), 40, 40), kDotGrey, 24));
  }
}

}  // namespace
