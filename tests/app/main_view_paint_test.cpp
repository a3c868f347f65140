// The loading screen over the 3D view: the main view's repaint puts the loading background into
// the second screen overlay, drawn headless through the OpenGL backend and read back.
#include <gtest/gtest.h>

#include <vector>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/history_drop_down.h"
#include "app/movement.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/view_switching.h"
#include "app/main_view_2d.h"
#include "app/skin_images.h"
#include "city/screen.h"
#include "city/world.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "platform/gdi/gdiplus.h"
#include "platform/gdi/wingdi.h"
#include "platform/ui/window.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace d3d8gltest;

// The view with a device of the test's making.
class PaintedForm : public CAppForm {
public:
  void UseDevice(IDirect3DDevice8* device) { m_pd3dDevice = device; }
  ~PaintedForm() override { m_pd3dDevice = nullptr; }
};

class MainViewPaintTest : public GlDeviceTest {
protected:
  void SetUp() override {
    UseSoftwareRasterizer();
    plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Headless));
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    pp = SmallParameters(1024, 640);
    pp.BackBufferFormat = targetFormat;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device),
              D3D_OK);
    SetTextureTempFolder((tmp.path() / "textures").wstring().c_str());
    // Overlays an earlier view left hold sprites of another world.
    C3DScreenSecond::DestroyInstance();
    C3DScreenThird::DestroyInstance();
    world = C3DWorld::GetInstance();

    ResetShellState();
    ReleaseAllSkinImages();
    CVekSettings* settings = CVekSettings::GetInstance();
    settings->SetText(VS_ProgramFolder, CString(((vektest::SourceDir() / "data").wstring() + L"\\").c_str()));
    settings->SetValue(VS_3DViewportWidth, 1020);
    settings->SetValue(VS_3DViewportHeight, 570);
    // No in-scene loading page opens: the splash picture shows.
    AppCommunicationServices services;
    services.handle = [](CLOp, int, int*) { return false; };
    SetAppCommunicationServices(std::move(services));
    view = new PaintedForm;
    view->UseDevice(device);
  }

  void TearDown() override {
    delete view;
    SetAppCommunicationServices({});
    C3DScreenSecond::GetInstance()->Clear();
    C3DScreenThird::GetInstance()->Clear();
    C3DScreenSecond::DestroyInstance();
    C3DScreenThird::DestroyInstance();
    world->GetLineManager().Invalidate();
    C3DWorld::DestroyInstance();
    Vekra::CVekEventMgr::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    ReleaseAllSkinImages();
    ResetShellState();
    GlDeviceTest::TearDown();
  }

  plat::d3d8::RgbaImage Draw() {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(world->RestoreRenderStates(device), S_OK);
    EXPECT_EQ(world->RenderFrame(device), S_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    return Capture();
  }

  vektest::TempDir tmp;
  C3DWorld* world = nullptr;
  PaintedForm* view = nullptr;
};

TEST_F(MainViewPaintTest, TheLoadingScreenShowsTheBackgroundAndTheWorldHidesIt) {
  CurrentView = 3;
  MainViewState = 9;
  view->RepaintMainView(true, true);

  const plat::d3d8::RgbaImage loading = Draw();
  const Rgba grey{0xA3, 0xA3, 0xA3, 255};
  for (const auto& [x, y] : {std::pair{2u, 2u}, std::pair{1010u, 300u}, std::pair{500u, 560u}, std::pair{20u, 600u}}) {
    EXPECT_TRUE(ColorNear(PixelAt(loading, x, y), grey, 2)) << x << "," << y;
  }
  // The splash picture's own middle pixel at the middle of the viewport.
  std::shared_ptr<Gdiplus::Image> splash = GetSkinImage(kSkinSplashSmall);
  ASSERT_TRUE(splash);
  const INT w = static_cast<INT>(splash->GetWidth()), h = static_cast<INT>(splash->GetHeight());
  Gdiplus::Bitmap alone(w, h, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&alone);
    g.DrawImage(splash.get(), 0, 0, w, h);
  }
  Gdiplus::Color middle;
  alone.GetPixel(w / 2, h / 2, &middle);
  ASSERT_EQ(middle.GetA(), 255);
  const UINT mx = static_cast<UINT>(1020 / 2 - w / 2 + w / 2), my = static_cast<UINT>(570 / 2 - h / 2 + h / 2);
  EXPECT_TRUE(ColorNear(PixelAt(loading, mx, my), Rgba{middle.GetR(), middle.GetG(), middle.GetB(), 255}, 3));

  // Into the city: the 3D world's repaint takes the overlay away.
  CurrentView = 0;
  view->RepaintMainView(false, false);
  const plat::d3d8::RgbaImage world3d = Draw();
  EXPECT_TRUE(ColorNear(PixelAt(world3d, 2, 2), Rgba{0, 0, 0, 255}, 2));
  EXPECT_TRUE(ColorNear(PixelAt(world3d, mx, my), Rgba{0, 0, 0, 255}, 2));
}

TEST_F(MainViewPaintTest, BehindTheWebViewNothingIsRepaintedElseTheToolbarIsDrawnAgain) {
  static int s_toolbarRedraws = 0;
  s_toolbarRedraws = 0;
  AppViewServices services;
  services.redrawToolbars = [](bool mainToolbar, bool) { s_toolbarRedraws += mainToolbar; };
  SetAppViewServices(std::move(services));
  CurrentView = 3;
  MainViewState = 9;
  MainViewHidden = true;
  WebViewOpen = true;
  view->RepaintMainView(true, true);
  EXPECT_EQ(s_toolbarRedraws, 0);
  EXPECT_TRUE(ColorNear(PixelAt(Draw(), 2, 2), Rgba{0, 0, 0, 255}, 2)) << "no loading picture behind the web view";
  WebViewOpen = false;
  view->RepaintMainView(true, true);
  EXPECT_EQ(s_toolbarRedraws, 1);
  EXPECT_TRUE(ColorNear(PixelAt(Draw(), 2, 2), Rgba{0xA3, 0xA3, 0xA3, 255}, 2));
  SetAppViewServices({});
}

TEST_F(MainViewPaintTest, EnteringTheCityAsksForTheRepaintThatHidesTheBackground) {
  CurrentView = 3;
  MainViewState = 25;
  view->RepaintMainView(true, false);
  view->DoDeferredRepaint();  // what the state change asked for; no window: it stays asked
  CurrentView = 0;
  view->OnCityEntered();
  EXPECT_TRUE(view->RepaintRequested());
  view->RepaintMainView(false, false);
  const plat::d3d8::RgbaImage city = Draw();
  EXPECT_TRUE(ColorNear(PixelAt(city, 2, 2), Rgba{0, 0, 0, 255}, 2));
}

TEST_F(MainViewPaintTest, StateChangesAskForARepaintThatWaitsForTheViewport) {
  // Without the 3D control's window the request stays for a later frame.
  view->SetInterfaceScreenState(9, 0, 0);
  EXPECT_TRUE(view->RepaintRequested());
  view->DoDeferredRepaint();
  EXPECT_TRUE(view->RepaintRequested());
  EXPECT_FALSE(C3DScreenSecond::GetInstance()->GetUpperSprite());
}

TEST_F(MainViewPaintTest, AFailedLoadOnTheLoadingScreenFallsBackToTheAirportOnce) {
  CLoadingState& loading = GetLoadingState();
  struct Case {
    const char* name;
    int failedId;
    bool userStopped;
    bool fallsBack;
  } cases[] = {{"failed city", 5, false, true}, {"the airport itself", 1000, false, false},
               {"stopped by the user", 5, true, false}};
  for (const Case& c : cases) {
    loading.Clear();
    loading.SetFailed(c.failedId);
    loading.SetUserStopped(c.userStopped);
    loading.SetFallbackStarted(false);
    CurrentView = 3;
    MainViewState = 1;
    view->DoOutOfCityUpdate(0.0f);
    EXPECT_EQ(loading.IsFallbackStarted(), c.fallsBack) << c.name;
    EXPECT_EQ(loading.CityId() == 1000 && loading.IsActive(), c.fallsBack) << c.name;
    if (c.fallsBack) {
      EXPECT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::RequestCityLoad, nullptr, nullptr,
                                                                 Vekra::VEK_LIST_BOTH))
          << c.name;
      // Once started, a failure of the fall-back itself is left alone.
      Vekra::CVekEventMgr::DestroyInstance();
      loading.SetFailed(9);
      view->DoOutOfCityUpdate(0.0f);
      EXPECT_FALSE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::RequestCityLoad, nullptr, nullptr,
                                                                  Vekra::VEK_LIST_BOTH))
          << c.name;
    }
    Vekra::CVekEventMgr::DestroyInstance();
  }
  loading.Clear();
}

// The toolbar as the program draws it through the view's graphics: it fills all it may, and
// notes what the view showed inside the drop-down's list and beside it right after.
struct ToolbarProbe {
  static inline HWND window = nullptr;
  static inline POINT inside{}, outside{};
  static inline COLORREF seenInside = 0, seenOutside = 0;
  static inline std::vector<COLORREF> insides;
  static inline int draws = 0;
  static bool Draw(Gdiplus::Graphics* graphics, bool, float) {
    ++draws;
    Gdiplus::SolidBrush green(Gdiplus::Color(0xFF00C000u));
    graphics->FillRectangle(&green, 0, 0, 1024, 700);
    graphics->Flush();
    HDC dc = ::GetDC(window);
    seenInside = ::GetPixel(dc, inside.x, inside.y);
    seenOutside = ::GetPixel(dc, outside.x, outside.y);
    insides.push_back(seenInside);
    ::ReleaseDC(window, dc);
    return false;
  }
};

LRESULT CALLBACK PlainViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(MainViewPaintTest, TheToolbarRedrawnWithTheViewLeavesTheOpenDropDownAlone) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainViewProc;
  wc.lpszClassName = L"vekpainttestview";
  (void)RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, L"vekpainttestview", L"", WS_POPUP, 0, 0, 1024, 700, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(view->Attach(hwnd));
  HistoryListEntry entry;
  entry.name = L"Oldtown";
  entry.heading = L"Go to Oldtown";
  entry.cityId = 3;
  entry.places = {{L"Gallery", 41}};
  SetAppHistoryServices({[entry] { return std::vector<HistoryListEntry>{entry, entry}; }});
  CHistoryDropDown* dropDown = CHistoryDropDown::GetInstance();
  ASSERT_TRUE(dropDown->Toggle());
  const RECT list = dropDown->GetListRect();
  ToolbarProbe::window = hwnd;
  ToolbarProbe::inside = POINT{(list.left + list.right) / 2, (list.top + list.bottom) / 2};
  ToolbarProbe::outside = POINT{list.right + 5, list.top + 2};
  ToolbarProbe::draws = 0;
  AppOverlayServices overlay;
  overlay.drawMainToolbar = ToolbarProbe::Draw;
  SetAppOverlayServices(std::move(overlay));
  CurrentView = 0;
  auto paintBlack = [&] {
    HDC dc = ::GetDC(hwnd);
    Gdiplus::Graphics graphics(dc);
    graphics.Clear(Gdiplus::Color(0xFF000000u));
    graphics.Flush();
    ::ReleaseDC(hwnd, dc);
  };

  // Focus on the drop-down: the toolbar's paint stops at its list, which is then drawn whole; the
  // toolbar is laid once more around the painted list (the list its cover), again leaving it.
  KeyboardFocusTarget = 3;
  paintBlack();
  ToolbarProbe::insides.clear();
  view->RepaintMainView(true, false);
  ASSERT_EQ(ToolbarProbe::draws, 2);
  EXPECT_EQ(ToolbarProbe::seenOutside, RGB(0, 0xC0, 0));
  HDC dc = ::GetDC(hwnd);
  const COLORREF listPixel = ::GetPixel(dc, ToolbarProbe::inside.x, ToolbarProbe::inside.y);
  ::ReleaseDC(hwnd, dc);
  EXPECT_NE(listPixel, RGB(0, 0xC0, 0));
  EXPECT_NE(listPixel, RGB(0, 0, 0));
  EXPECT_EQ(ToolbarProbe::insides, (std::vector<COLORREF>{RGB(0, 0, 0), listPixel}));

  // Without the focus the toolbar paints everywhere.
  KeyboardFocusTarget = 0;
  paintBlack();
  view->RepaintMainView(true, false);
  EXPECT_EQ(ToolbarProbe::seenInside, RGB(0, 0xC0, 0));

  // The frame's toolbar step draws through the view's graphics as well, not beside it.
  ToolbarProbe::draws = 0;
  paintBlack();
  view->DoToolbarStep();
  EXPECT_EQ(ToolbarProbe::draws, 1);
  EXPECT_EQ(ToolbarProbe::seenInside, RGB(0, 0xC0, 0));
  // Behind the open drop-down it draws nothing (its list keeps the focus).
  KeyboardFocusTarget = 3;
  view->DoToolbarStep();
  EXPECT_EQ(ToolbarProbe::draws, 1);

  SetAppOverlayServices({});
  CHistoryDropDown::DestroyInstance();
  SetAppHistoryServices({});
  view->Detach();
  DestroyWindow(hwnd);
}

}  // namespace
