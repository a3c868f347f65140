#include "controller/vek_toolbars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/map_services.h"
#include "app/view_switching.h"
#include "controller/controller_state.h"
#include "controller/system/applied_settings.h"
#include "controller/toolbar_services.h"
#include "controller/web_tab_ctrl.h"
#include "core/settings.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "if3d/interface_manager.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/controller/controller_test_host.h"
#include "tests/support/reference_picture.h"
#include "tests/support/test_support.h"

namespace {

std::vector<int> Warnings;
void RecordWarning(Vekra::CHLEvent* event) { Warnings.push_back(event->GetId()); }

std::uint32_t Pixel(Gdiplus::Bitmap* bitmap, int x, int y) {
  Gdiplus::Color c;
  bitmap->GetPixel(x, y, &c);
  return c.GetValue();
}

plat::d3d8::RgbaImage ToRgba(Gdiplus::Bitmap* bitmap) {
  plat::d3d8::RgbaImage image;
  image.width = bitmap->GetWidth();
  image.height = bitmap->GetHeight();
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (UINT y = 0; y < image.height; ++y)
    for (UINT x = 0; x < image.width; ++x) {
      Gdiplus::Color c;
      bitmap->GetPixel(static_cast<INT>(x), static_cast<INT>(y), &c);
      image.pixels.insert(image.pixels.end(), {c.GetR(), c.GetG(), c.GetB(), c.GetA()});
    }
  return image;
}

// The view's picture over the main toolbar, as a test sets it.
class TestToolbarCover final : public ToolbarCoverHost {
public:
  CToolbar2D::WindowCover Cover() override { return cover; }
  CToolbar2D::WindowCover cover;
};

class VekToolbarsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    cover.cover = {};
    InstallToolbarCoverHost(cover);
    // The buttons' looks follow the interface manager's windows (a groups window an earlier test
    // left open checks the chat button): the toolbar starts from a fresh manager.
    if (C3DInterfaceManager::HasInstance()) C3DInterfaceManager::DestroyInstance();
    SpeedLevel = 1;  // the program's start level: both speed buttons usable
    Toolbar2DState() = Toolbar2DGlobals{};
    Toolbar2DState().nextControlId = kFirstControlIdBase;
    ToolbarCommandLinks = CToolbarCommandLinks{};
    ToolbarCommandLinks.fill = [this](CToolbarContext& c) {
      c.applicationState = context.applicationState;
      c.viewType = context.viewType;
      c.follower = context.follower;
    };
    vektest::TestControllerHost().applicationState = [this] { return context.applicationState; };
    CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString((vektest::SourceDir() / "data").wstring().c_str()) + L"/");
    Warnings.clear();
    Vekra::CHLEventsMgr::GetInstance()->AddListener(&RecordWarning, Vekra::HLE_Int_ShowFollowerInactiveInterfaceWarning);
    ASSERT_TRUE(parent.CreateEx(0, nullptr, L"View", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 700), nullptr, 0));
  }
  // Lives as long as the process: the slot keeps it after the test.
  static inline TestToolbarCover cover;
  void TearDown() override {
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&RecordWarning);
    CVekToolbar::DestroyInstance();
    parent.DestroyWindow();
    ToolbarCommandLinks = CToolbarCommandLinks{};
    ResetControllerProcessState();
  }
  void State(int applicationState) {
    context.applicationState = applicationState;
    InCity = applicationState == 26;
  }
  // A main window of 1024 x 721 with its view, and the main toolbar of a city made on the view.
  CVekToolbar* ToolbarOnScreen(CWnd& frame, CWnd& view) {
    EXPECT_TRUE(frame.CreateEx(0, nullptr, L" Vek ", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 1024, 721), nullptr, 0));
    EXPECT_TRUE(view.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 1024, 687), &frame, 1));
    State(26);
    CVekToolbar* toolbar = CVekToolbar::GetInstance();
    toolbar->SetRefreshable(true);
    EXPECT_TRUE(toolbar->DoCreateButtons(&view));
    toolbar->DoUpdateBackground();
    return toolbar;
  }
  // A full click (press and release inside) on the button of a row.
  static void Click(CToolbar2D& toolbar, int buttonId) {
    auto* button = dynamic_cast<CButton2D*>(toolbar.FindChild(buttonId));
    ASSERT_TRUE(button);
    SendMessageW(button->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(button->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  }
  CToolbarContext context;
  CWnd parent;
};

TEST_F(VekToolbarsTest, MainToolbarMakesItsSeventeenButtonsFromTheTable) {
  CVekToolbar* toolbar = CVekToolbar::GetInstance();
  RECT r = toolbar->GetRect();
  EXPECT_EQ(r.right, 1020);
  EXPECT_EQ(r.bottom, 93);
  ASSERT_TRUE(toolbar->DoCreateButtons(&parent));
  EXPECT_EQ(toolbar->ChildCount(), 17u);
  // The increase-speed row comes first but lies to the right of the decrease-speed row.
  EXPECT_EQ(toolbar->Row(5).x, 363);
  EXPECT_EQ(toolbar->Row(6).x, 332);
  for (int i = 0; i < CVekToolbar::kRowCount; ++i) {
    const CToolbarButtonRow& row = toolbar->Row(i);
    EXPECT_NE(row.buttonId, 0) << i;
    // The drawn areas keep an empty picture path; the others point into the program folder.
    if (row.kind == 1) {
      EXPECT_TRUE(row.picture.IsEmpty()) << i;
    } else {
      EXPECT_TRUE(std::filesystem::exists(row.picture.GetString())) << i;
    }
  }
  EXPECT_EQ(std::filesystem::path(toolbar->BackgroundPath(0).GetString()).filename(), "toolbar_nosearch.png");
  EXPECT_TRUE(toolbar->BackgroundPath(3).IsEmpty());

  // Sizes come from the pictures unless the row gives them.
  const auto* group = dynamic_cast<CButton2D*>(toolbar->FindChild(toolbar->Row(0).buttonId));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->GetSize().cx, 32);
  EXPECT_EQ(group->GetSize().cy, 28);
  EXPECT_EQ(std::wstring(group->Tip().text.GetString()), L"Show &chat");
  const auto* miniMap = dynamic_cast<CButton2D*>(toolbar->FindChild(toolbar->Row(9).buttonId));
  ASSERT_TRUE(miniMap);
  EXPECT_EQ(miniMap->GetSize().cx, 80);
  EXPECT_EQ(std::wstring(miniMap->Tip().text.GetString()), L"Switch to Map View");
  const auto* status = dynamic_cast<CButton2D*>(toolbar->FindChild(toolbar->Row(12).buttonId));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Tip().text.IsEmpty());
}

TEST_F(VekToolbarsTest, BackgroundFollowsTheCityStateAndShoppingMode) {
  State(1);
  CVekToolbar* toolbar = CVekToolbar::GetInstance();
  ASSERT_TRUE(toolbar->DoCreateButtons(&parent));
  ASSERT_TRUE(toolbar->Cache());
  const std::uint32_t field = Pixel(toolbar->Cache(), 400, 30);
  EXPECT_NE(field, 0xFFFFFFFFu);
  toolbar->DoUpdateBackground();
  EXPECT_EQ(toolbar->Background(), 0);

  State(26);
  toolbar->DoUpdateBackground();
  EXPECT_EQ(toolbar->Background(), 1);
  EXPECT_EQ(Pixel(toolbar->Cache(), 400, 30), 0xFFFFFFFFu);  // the search field
  ShoppingMode = 1;
  toolbar->DoUpdateBackground();
  EXPECT_EQ(toolbar->Background(), 2);
  State(9);
  toolbar->DoUpdateBackground();
  EXPECT_EQ(toolbar->Background(), 0);
}

// The main toolbar as the view shows it outside a city (state 1) and in one (state 26).
TEST_F(VekToolbarsTest, MainToolbarDrawsAsTheReferencePictures) {
  for (const int state : {1, 26}) {
    SCOPED_TRACE(state);
    CVekToolbar::DestroyInstance();
    Toolbar2DState().nextControlId = kFirstControlIdBase;
    State(state);
    CVekToolbar* toolbar = CVekToolbar::GetInstance();
    toolbar->SetRefreshable(true);
    ASSERT_TRUE(toolbar->DoCreateButtons(&parent));
    toolbar->DoUpdateBackground();
    Gdiplus::Bitmap view(1020, 93, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&view);
    bool shown = false, redrawn = false;
    ASSERT_TRUE(toolbar->DoUpdate(&graphics, &shown, &redrawn));
    EXPECT_TRUE(shown);
    // The search field (white) belongs to the city's background only.
    EXPECT_EQ(Pixel(&view, 400, 30) == 0xFFFFFFFFu, state == 26);
    // The refresh button: its second look (grey) outside a city, usable in one.
    EXPECT_EQ(Pixel(&view, 227 + 3, 59 + 3), state == 26 ? 0xFF3278C8u : 0xFF969696u);
    EXPECT_TRUE(vektest::MatchesReferencePicture(ToRgba(&view), "controller",
                                                 "main_toolbar_state" + std::to_string(state) + ".png", 2, 0));
  }
}

// The top 93 rows of `view` as the screen composes them (its overlay and children included).
plat::d3d8::RgbaImage ComposedBand(CWnd& frame, CWnd& view) {
  POINT origin{0, 0};
  ClientToScreen(view.m_hWnd, &origin);
  std::vector<DWORD> pixels;
  int w = 0, h = 0;
  EXPECT_TRUE(plat::screen::ComposedPixels(frame.m_hWnd, &pixels, &w, &h));
  plat::d3d8::RgbaImage image;
  image.width = 1020;
  image.height = 93;
  for (int y = 0; y < 93; ++y)
    for (int x = 0; x < 1020; ++x) {
      const DWORD p = pixels[static_cast<std::size_t>(origin.y + y) * static_cast<std::size_t>(w) +
                             static_cast<std::size_t>(origin.x + x)];
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                               static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
    }
  return image;
}

DWORD PixelAt(const plat::d3d8::RgbaImage& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4];
  return static_cast<DWORD>(p[0]) << 16 | static_cast<DWORD>(p[1]) << 8 | p[2];
}

// Handed no graphics, the toolbar draws over the window of its buttons as the screen shows it:
// above the view's own pixels and the buttons' windows, following a button's change, gone when
// the toolbar is hidden.
TEST_F(VekToolbarsTest, MainToolbarDrawsOverTheMainWindowOnScreen) {
  CWnd frame, view;
  CVekToolbar* toolbar = ToolbarOnScreen(frame, view);
  auto surface = plat::GetWindowSurface(view.m_hWnd);
  std::fill(surface->pixels.begin(), surface->pixels.end(), 0x00123456u);
  auto band = [&] { return ComposedBand(frame, view); };
  auto at = PixelAt;
  bool shown = false, redrawn = false;
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(redrawn);
  EXPECT_TRUE(vektest::MatchesReferencePicture(band(), "controller", "main_toolbar_state26.png", 2, 0));
  // Nothing changed: nothing drawn again.
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_FALSE(redrawn);
  // A button's new look reaches the screen at the next update.
  EXPECT_EQ(at(band(), 230, 62), 0x3278C8u);
  toolbar->SetRefreshable(false);
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_TRUE(redrawn);
  EXPECT_EQ(at(band(), 230, 62), 0x969696u);
  // Hidden, the view's own pixels show again (away from the buttons' windows).
  EXPECT_NE(at(band(), 600, 5), 0x123456u);
  toolbar->SetShown(false);
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_FALSE(shown);
  EXPECT_EQ(at(band(), 600, 5), 0x123456u);
  EXPECT_EQ(plat::GetWindowOverlay(view.m_hWnd), nullptr);
  CVekToolbar::DestroyInstance();
  frame.DestroyWindow();
}

// A list the owner opens across the toolbar (its cover) shows over the toolbar and over the
// buttons' windows where it is not see-through; elsewhere the toolbar stays. A new generation is
// shown at the next update, and without a cover the buttons show again.
TEST_F(VekToolbarsTest, TheOwnersCoverGoesOverTheToolbarAndItsButtons) {
  CWnd frame, view;
  CVekToolbar* toolbar = ToolbarOnScreen(frame, view);
  bool shown = false, redrawn = false;
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  const DWORD button = PixelAt(ComposedBand(frame, view), 230, 62);
  const DWORD beside = PixelAt(ComposedBand(frame, view), 230, 40);

  // A white list from (150, 47), 278 x 34, see-through elsewhere.
  Gdiplus::Bitmap list(500, 100, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics graphics(&list);
    graphics.Clear(Gdiplus::Color(0, 0, 0, 0));
    Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
    graphics.FillRectangle(&white, 150, 47, 278, 34);
  }
  cover.cover = {&list, 1};
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_TRUE(redrawn) << "a new cover is shown though the toolbar did not change";
  EXPECT_EQ(PixelAt(ComposedBand(frame, view), 230, 62), 0xFFFFFFu) << "over the button's window";
  EXPECT_EQ(PixelAt(ComposedBand(frame, view), 160, 50), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(ComposedBand(frame, view), 230, 40), beside) << "above the list the toolbar stays";
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_FALSE(redrawn) << "the same generation is not laid again";

  {
    Gdiplus::Graphics graphics(&list);
    Gdiplus::SolidBrush grey(Gdiplus::Color(255, 235, 235, 235));
    graphics.FillRectangle(&grey, 150, 47, 278, 34);
  }
  cover.cover.generation = 2;
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_EQ(PixelAt(ComposedBand(frame, view), 230, 62), 0xEBEBEBu) << "the new generation shows";

  cover.cover = {};
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_EQ(PixelAt(ComposedBand(frame, view), 230, 62), button) << "the list gone, the button shows again";
  CVekToolbar::DestroyInstance();
  frame.DestroyWindow();
}

TEST_F(VekToolbarsTest, AClickOnABlockedButtonWarnsAFollowerOnce) {
  State(26);
  CVekToolbar* toolbar = CVekToolbar::GetInstance();
  ASSERT_TRUE(toolbar->DoCreateButtons(&parent));
  CVekMapView mapView;
  ASSERT_TRUE(mapView.DoCreateButtons(&parent));
  context.follower = true;
  context.viewType = 2;
  toolbar->MarkDirty();
  bool shown = false, redrawn = false;
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));  // the refresh gives the blocked looks

  Click(*toolbar, toolbar->Row(5).buttonId);  // increase speed: blocked for a follower
  EXPECT_NE(Toolbar2DState().clickedCheckedId, 0);
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_EQ(Warnings, std::vector<int>{Vekra::HLE_Int_ShowFollowerInactiveInterfaceWarning});
  EXPECT_EQ(Toolbar2DState().clickedCheckedId, 0);
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_EQ(Warnings.size(), 1u);

  // No longer a follower: the pending click is dropped without a warning.
  Click(*toolbar, toolbar->Row(5).buttonId);
  context.follower = false;
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));
  EXPECT_EQ(Warnings.size(), 1u);
  EXPECT_EQ(Toolbar2DState().clickedCheckedId, 0);

  // The map view's zoom-out button at the widest zoom (level 0) has its second look.
  context.follower = true;
  mapView.SetRefreshPending();
  ASSERT_TRUE(mapView.DoUpdate(&shown, &redrawn));
  EXPECT_FALSE(shown);
  EXPECT_FALSE(redrawn);
  Click(mapView, mapView.Row(1).buttonId);
  ASSERT_TRUE(toolbar->DoUpdate(nullptr, &shown, &redrawn));  // not the main toolbar's click
  EXPECT_EQ(Warnings.size(), 1u);
  ASSERT_TRUE(mapView.DoUpdate(&shown, &redrawn));
  EXPECT_EQ(Warnings.size(), 2u);
  EXPECT_EQ(Toolbar2DState().clickedCheckedId, 0);
  mapView.ReleaseAll();
}

TEST_F(VekToolbarsTest, RefreshableAirportAndTheRefreshEventRedrawTheButtons) {
  State(26);
  CVekToolbar* toolbar = CVekToolbar::GetInstance();
  ASSERT_TRUE(toolbar->DoCreateButtons(&parent));
  auto* refresh = dynamic_cast<CButton2D*>(toolbar->FindChild(toolbar->Row(2).buttonId));
  ASSERT_TRUE(refresh);
  EXPECT_TRUE(refresh->IsChecked());  // not refreshable: the second look
  toolbar->SetRefreshable(true);
  EXPECT_TRUE(toolbar->RefreshCommand().IsRefreshable());
  EXPECT_TRUE(refresh->IsChecked());  // until the next refresh
  Vekra::CHLEvent event(Vekra::HLE_Int_Request_ToolbarRefresh);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&event);
  EXPECT_FALSE(refresh->IsChecked());

  toolbar->SetAtAirport(true);
  EXPECT_TRUE(toolbar->AirportCommand().IsAtAirport());
  // SetButtonImage on a drawn area; a row without button is ignored.
  Gdiplus::Bitmap map(80, 80, Gdiplus::PixelFormat32bppARGB);
  toolbar->SetButtonImage(9, &map, 0);
  auto* miniMap = dynamic_cast<CButton2D*>(toolbar->FindChild(toolbar->Row(9).buttonId));
  ASSERT_TRUE(miniMap);
  EXPECT_FALSE(miniMap->IsSingleImageFailed());
  toolbar->SetButtonImage(40, &map, 0);
}

// The main view's services reach the toolbars: the small map's picture, the redraw on a view
// switch, the map-view toolbar drawn into the map screen.
TEST_F(VekToolbarsTest, InstalledServicesReachTheToolbars) {
  State(26);
  CVekToolbar* toolbar = CVekToolbar::GetInstance();
  ASSERT_TRUE(toolbar->DoCreateButtons(&parent));
  CVekMapView& mapView = VekMapView();
  ASSERT_TRUE(mapView.DoCreateButtons(&parent));
  const auto fixtureFill = ToolbarCommandLinks.fill;
  InstallToolbarServices();
  EXPECT_TRUE(ToolbarCommandLinks.fill && ToolbarCommandLinks.stopLoadingWork);
  // The looks below follow the fixture's state, not the view's.
  ToolbarCommandLinks.fill = fixtureFill;

  Gdiplus::Bitmap map(80, 80, Gdiplus::PixelFormat32bppARGB);
  SetSmallMapButtonImage(&map);
  auto* miniMap = dynamic_cast<CButton2D*>(toolbar->FindChild(toolbar->Row(9).buttonId));
  ASSERT_TRUE(miniMap);
  EXPECT_FALSE(miniMap->IsSingleImageFailed());

  auto* refresh = dynamic_cast<CButton2D*>(toolbar->FindChild(toolbar->Row(2).buttonId));
  ASSERT_TRUE(refresh);
  toolbar->RefreshCommand().SetRefreshable(true);
  EXPECT_TRUE(refresh->IsChecked());
  ViewServices().redrawToolbars(true, false);
  EXPECT_FALSE(refresh->IsChecked());

  // In the map view at the widest zoom: zoom-in normal, zoom-out in its second look.
  context.viewType = 2;
  ViewServices().redrawToolbars(false, true);
  Gdiplus::Bitmap screen(1020, 700, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&screen);
  DrawMapViewToolbar(&graphics);
  EXPECT_EQ(Pixel(&screen, 471 + 3, 549 + 3), 0xFF1E1E1Eu);
  EXPECT_EQ(Pixel(&screen, 522 + 3, 549 + 3), 0xFF969696u);
  mapView.ReleaseAll();
  SetAppViewServices({});
}

TEST(VekInterfaceDefsTest, FontValues) {
  CVekInterfaceDefs* defs = CVekInterfaceDefs::GetInstance();
  EXPECT_EQ(std::wstring(defs->FontFace()), L"Microsoft Sans Serif");
  EXPECT_EQ(defs->TextSize(), 12);
  EXPECT_EQ(defs->LargeTextSize(), 16);
}

// The web tab's picture: fitted into the canvas by the smaller ratio, centred, on white.
TEST(WebTabPictureTest, PictureIsFittedAndCentredOnWhite) {
  constexpr std::uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u;
  auto redPicture = [](int w, int h) {
    auto* bitmap = new Gdiplus::Bitmap(w, h, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(bitmap);
    g.Clear(Gdiplus::Color(255, 255, 0, 0));
    return bitmap;
  };
  CWebTabWindowCtrl tab(6, 26, 126, 80);
  tab.SetPicture(redPicture(200, 100));
  tab.DoPaint();
  EXPECT_EQ(tab.Canvas(), nullptr);  // not shown
  tab.SetShown(true);
  tab.DoPaint();
  Gdiplus::Bitmap* canvas = tab.Canvas();
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->GetWidth(), 126u);
  EXPECT_EQ(canvas->GetHeight(), 80u);
  // 200 x 100 at 0.63: 126 x 63, at y (80 - 63) / 2 = 8.
  for (const int x : {0, 63, 125}) {
    EXPECT_EQ(Pixel(canvas, x, 7), kWhite) << x;
    EXPECT_EQ(Pixel(canvas, x, 8), kRed) << x;
    EXPECT_EQ(Pixel(canvas, x, 70), kRed) << x;
    EXPECT_EQ(Pixel(canvas, x, 71), kWhite) << x;
  }
  // A tall picture is centred across: 50 x 100 at 0.8 gives 40 x 80 at x 43.
  tab.SetPicture(redPicture(50, 100));
  tab.DoPaint();
  EXPECT_EQ(Pixel(canvas, 42, 40), kWhite);
  EXPECT_EQ(Pixel(canvas, 43, 40), kRed);
  EXPECT_EQ(Pixel(canvas, 82, 40), kRed);
  EXPECT_EQ(Pixel(canvas, 83, 40), kWhite);
  // The canvas's own aspect fills it.
  tab.SetPicture(redPicture(252, 160));
  tab.DoPaint();
  EXPECT_EQ(Pixel(canvas, 0, 0), kRed);
  EXPECT_EQ(Pixel(canvas, 125, 79), kRed);
}

}  // namespace
