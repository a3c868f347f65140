#include "program/map_view_wiring.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/app_resources.h"
#include "app/history_drop_down.h"
#include "app/main_view_2d.h"
#include "app/map_pick.h"
#include "app/movement.h"
#include "controller/inactivity.h"
#include "controller/toolbar_commands.h"
#include "controller/vek_toolbars.h"
#include "core/settings.h"
#include "dialogs/toolbar_2d.h"
#include "platform/gdi/gdiplus.h"
#include "platform/gdi/wingdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/test_support.h"

namespace {

// A main window with its view, and in the view the 3D viewport below the toolbar band, as the
// view lays them out.
class MapViewWiring : public ::testing::Test {
protected:
  void SetUp() override {
    CVekSettings::GetInstance()->SetText(VS_ProgramFolder,
                                         CString((vektest::SourceDir() / "data").wstring().c_str()) + L"/");
    ASSERT_TRUE(frame.CreateEx(0, nullptr, L" Vek ", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 1024, 721), nullptr, 0));
    ASSERT_TRUE(view.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 1024, 687), &frame, 1));
  }
  void TearDown() override {
    VekMapView().ReleaseAll();
    if (CVekToolbar::HasInstance()) CVekToolbar::DestroyInstance();
    SetAppOverlayServices({});
    if (frame.GetSafeHwnd()) frame.DestroyWindow();
  }
  bool MakeViewport() {
    return viewport.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 93, 1020, 663), &view, IDC_3D_VIEWPORT);
  }
  CWnd frame, view, viewport;
};

// The map screen, which holds the toolbar's picture at the rows' places, covers the viewport from
// its corner: each zoom button's window lies on its picture there, not 93 px above it.
TEST_F(MapViewWiring, TheZoomButtonsLieOnTheirPictureOverTheViewport) {
  EXPECT_FALSE(CreateMapViewToolbar(nullptr));
  EXPECT_FALSE(CreateMapViewToolbar(&view));  // no viewport yet: no buttons anywhere
  EXPECT_EQ(VekMapView().FindChild(VekMapView().Row(0).buttonId), nullptr);

  ASSERT_TRUE(MakeViewport());
  // The zoom buttons show in the map view only: the commands read that view.
  const CToolbarCommandLinks saved = ToolbarCommandLinks;
  ToolbarCommandLinks.fill = [](CToolbarContext& c) {
    c.applicationState = 26;
    c.inCity = true;
    c.viewType = 2;
  };
  const bool created = CreateMapViewToolbar(&view);
  ToolbarCommandLinks = saved;
  ASSERT_TRUE(created);
  // The toolbar's picture as the map screen gets it (the image starts at the viewport's corner).
  Gdiplus::Bitmap screen(1024, 570, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics graphics(&screen);
    graphics.Clear(Gdiplus::Color(0u));
    ASSERT_TRUE(VekMapView().DoDraw(&graphics));
  }
  POINT corner{0, 0};
  ClientToScreen(viewport.m_hWnd, &corner);
  for (int row = 0; row < CVekMapView::kRowCount; ++row) {
    SCOPED_TRACE(row);
    auto* button = dynamic_cast<CButton2D*>(VekMapView().FindChild(VekMapView().Row(row).buttonId));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(::GetParent(button->m_hWnd), viewport.m_hWnd);
    RECT r;
    ::GetWindowRect(button->m_hWnd, &r);
    const POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    EXPECT_EQ(::WindowFromPoint(middle), button->m_hWnd);
    Gdiplus::Color seen;
    screen.GetPixel(middle.x - corner.x, middle.y - corner.y, &seen);
    EXPECT_NE(seen.GetA(), 0) << "no picture under the button";
    // The band above, where the buttons stood on the view, holds no picture.
    screen.GetPixel(middle.x - corner.x, middle.y - corner.y - 93, &seen);
    EXPECT_EQ(seen.GetA(), 0);
  }
}

// The main toolbar drawn through the view's graphics: what the clip keeps out (the history
// drop-down's list) shows the view's own pixels on screen, but for its buttons; the next draw
// without that clip covers it again although the toolbar itself did not change.
TEST_F(MapViewWiring, TheMainToolbarKeepsOutOfWhatTheViewsClipExcludes) {
  auto surface = plat::GetWindowSurface(view.m_hWnd);
  std::fill(surface->pixels.begin(), surface->pixels.end(), 0x00123456u);
  ASSERT_TRUE(CVekToolbar::GetInstance()->DoCreateButtons(&view));
  InstallMapViewWiring();
  ASSERT_TRUE(OverlayServices().drawMainToolbar);
  POINT origin{0, 0};
  ClientToScreen(view.m_hWnd, &origin);
  const auto shown = [&](int x, int y) {
    std::vector<DWORD> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(plat::screen::ComposedPixels(frame.m_hWnd, &pixels, &w, &h));
    return pixels[static_cast<std::size_t>(origin.y + y) * static_cast<std::size_t>(w) +
                  static_cast<std::size_t>(origin.x + x)] & 0xFFFFFFu;
  };
  const auto draw = [&](const Gdiplus::Rect* keepOut) {
    HDC dc = ::GetDC(view.m_hWnd);
    bool changed = false;
    {
      Gdiplus::Graphics graphics(dc);
      if (keepOut) graphics.ExcludeClip(*keepOut);
      changed = OverlayServices().drawMainToolbar(&graphics, false, 0.1f);
    }
    ::ReleaseDC(view.m_hWnd, dc);
    return changed;
  };

  EXPECT_TRUE(draw(nullptr));
  EXPECT_NE(shown(500, 30), 0x123456u);
  const Gdiplus::Rect list(450, 20, 100, 30);
  EXPECT_TRUE(draw(&list));
  EXPECT_EQ(shown(500, 30), 0x123456u);
  EXPECT_EQ(shown(549, 49), 0x123456u);
  EXPECT_NE(shown(550, 30), 0x123456u);  // beside the list: still the toolbar
  EXPECT_NE(shown(500, 50), 0x123456u);
  EXPECT_FALSE(draw(&list));  // the same clip again: nothing to show anew
  EXPECT_TRUE(draw(nullptr));
  EXPECT_NE(shown(500, 30), 0x123456u);

  // Over a shown button the picture stays: the button's own window would show there, not the list.
  const DWORD onButton = shown(160, 65);
  const Gdiplus::Rect overButtons(150, 47, 278, 46);
  EXPECT_TRUE(draw(&overButtons));
  EXPECT_EQ(shown(160, 65), onButton);
  EXPECT_EQ(shown(152, 50), 0x123456u);
}

// The view change's demo flags are the start tooltip's two bytes the idle demo arms; the install
// keeps the click services made before it.
TEST_F(MapViewWiring, TheViewChangeClearsTheStartTooltipTheDemoArmed) {
  int worldClicks = 0;
  AppClickServices clicks;
  clicks.actOnMouseClick = [&](int) { ++worldClicks; };
  SetAppClickServices(clicks);
  InstallMapViewWiring();
  ASSERT_TRUE(ClickServices().clearDemoFlags);
  ASSERT_TRUE(ClickServices().actOnMouseClick);
  StartTooltipPending = 1;
  StartTooltipShown = 1;
  ClickServices().clearDemoFlags();
  EXPECT_EQ(StartTooltipPending, 0);
  EXPECT_EQ(StartTooltipShown, 0);
  SetAppClickServices({});
}

// The main toolbar's cover is the history drop-down's picture while it is open and holds the
// keyboard focus (target 3); otherwise nothing covers the toolbar.
TEST_F(MapViewWiring, TheOpenHistoryDropDownCoversTheMainToolbar) {
  InstallMapViewWiring();
  HistoryListEntry harbour;
  harbour.name = L"Harbour";
  harbour.cityId = 2;
  SetAppHistoryServices({[harbour] { return std::vector<HistoryListEntry>{harbour}; }});
  CHistoryDropDown* dropDown = CHistoryDropDown::GetInstance();
  ASSERT_TRUE(dropDown->Toggle());
  Gdiplus::Bitmap canvas(800, 300, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  ASSERT_TRUE(dropDown->Paint(&graphics, POINT{0, 0}, true));
  ASSERT_NE(dropDown->Cover(), nullptr);

  const int savedFocus = KeyboardFocusTarget;
  KeyboardFocusTarget = 3;
  CToolbar2D::WindowCover cover = TheToolbarCoverHost().Cover();
  EXPECT_EQ(cover.picture, dropDown->Cover());
  EXPECT_EQ(cover.generation, dropDown->CoverGeneration());
  KeyboardFocusTarget = 0;
  EXPECT_EQ(TheToolbarCoverHost().Cover().picture, nullptr) << "the focus elsewhere";
  KeyboardFocusTarget = 3;
  ASSERT_TRUE(dropDown->Toggle());
  EXPECT_EQ(TheToolbarCoverHost().Cover().picture, nullptr) << "closed";
  KeyboardFocusTarget = savedFocus;
  CHistoryDropDown::DestroyInstance();
  SetAppHistoryServices({});
}

}  // namespace
