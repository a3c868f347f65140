// The map on an X server: the map screen image shown through the third screen overlay of a
// windowed device, read back from the screen while a hovered block opens its popup and a picked
// row draws the route.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "app/cursors.h"
#include "app/main_view_2d.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/map_pick.h"
#include "app/map_screen.h"
#include "app/map_transform.h"
#include "app/movement.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "city/screen.h"
#include "city/world.h"
#include "engine/material.h"
#include "events/hl_events_mgr.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/device_gl.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/app/map_test_base.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

// Last: the X headers define names (None, Bool, Status) that others use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using maptest::Near;
using maptest::PixelAt;

constexpr int kViewWidth = 1020, kViewHeight = 570;

LRESULT CALLBACK MapHostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class MapScreenE2e : public maptest::MapTest {
protected:
  // The main window's frame and its 3D view control with a device presenting into it.
  bool OpenView() {
    if (!plat::screen::Open()) return false;
    WNDCLASSW wc{};
    wc.lpfnWndProc = MapHostProc;
    wc.lpszClassName = L"vekmape2e";
    if (RegisterClassW(&wc) == 0) return false;
    frame = CreateWindowExW(0, L"vekmape2e", L"Vek", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1024, 721, nullptr,
                            nullptr, nullptr, nullptr);
    view = CreateWindowExW(0, L"vekmape2e", L"", WS_CHILD | WS_VISIBLE, 0, 93, kViewWidth, kViewHeight, frame,
                           reinterpret_cast<HMENU>(1050), nullptr, nullptr);
    if (!frame || !view) return false;
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d) return false;
    plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Window));
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kViewWidth;
    pp.BackBufferHeight = kViewHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = view;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    const HRESULT made =
        d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, frame, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
    plat::d3d8::SetBackendFactory({});
    if (made != D3D_OK) return false;
    SetTextureTempFolder((temp.path() / "textures").wstring().c_str());
    world = C3DWorld::GetInstance();
    display = XOpenDisplay(nullptr);
    origin = POINT{0, 0};
    ClientToScreen(view, &origin);
    return display != nullptr;
  }

  void TearDown() override {
    if (world) {
      C3DScreenThird::GetInstance()->Clear();
      world->GetLineManager().Invalidate();
      C3DWorld::DestroyInstance();
    }
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (display) XCloseDisplay(display);
    maptest::MapTest::TearDown();
  }

  // A repaint as the view makes it: the map screen image into the third overlay, one frame drawn
  // and presented, and the screen pumped until it shows that image (give or take a few pixels).
  void ShowMap() {
    ASSERT_EQ(CMapScreen::Get().RepaintMapScreen(), CMapScreen::Result::Show);
    C3DScreenThird::GetInstance()->SetImage(device, CMapScreen::Get().ScreenImage());
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(world->RestoreRenderStates(device), S_OK);
    ASSERT_EQ(world->RenderFrame(device), S_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    PumpUntil([&] { return ScreenMismatch() < 0.01; });
  }

  // Pumps the screen until `done`; false only after a bound far beyond any wait here.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      plat::screen::Pump();
      loop.PumpPending();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      usleep(5000);
    }
  }

  // The screen's pixel at map point (x, y) once it is near `expected` (a small change of the image
  // may reach the screen after the rest looks alike); else, after the bound, as it is.
  Gdiplus::ARGB ShownNear(int x, int y, Gdiplus::ARGB expected, int tolerance) {
    PumpUntil([&] { return Near(OnScreen(x, y), expected, tolerance); });
    return OnScreen(x, y);
  }

  // The screen's pixel at map point (x, y), as ARGB.
  Gdiplus::ARGB OnScreen(int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), origin.x + MapLeft + x, origin.y + MapTop + y, 1, 1,
                              AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return 0xFF000000u | static_cast<Gdiplus::ARGB>(p & 0xFFFFFF);
  }

  // The share of the map square whose screen pixels differ from the map screen image.
  double ScreenMismatch() {
    XImage* image = XGetImage(display, DefaultRootWindow(display), origin.x + MapLeft, origin.y + MapTop, MapWidth,
                              MapHeight, AllPlanes, ZPixmap);
    if (!image) return 1.0;
    int differing = 0;
    for (int y = 0; y < MapHeight; ++y)
      for (int x = 0; x < MapWidth; ++x) {
        const Gdiplus::ARGB shown = 0xFF000000u | static_cast<Gdiplus::ARGB>(XGetPixel(image, x, y) & 0xFFFFFF);
        differing += Near(shown, PixelAt(CMapScreen::Get().ScreenImage(), MapLeft + x, MapTop + y), 16) ? 0 : 1;
      }
    XDestroyImage(image);
    return static_cast<double>(differing) / (MapWidth * MapHeight);
  }

  vektest::TempDir temp;
  plat::MessageLoop loop;
  HWND frame = nullptr, view = nullptr;
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  C3DWorld* world = nullptr;
  Display* display = nullptr;
  POINT origin{};
};

TEST_F(MapScreenE2e, AHoveredBlockShowsItsPopupAndAPickedRowShowsTheRoute) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(OpenView());
  city.AddBlock(1, 1, 10, 5, 10);
  city.Install();
  InCity = true;
  UserPosition = CVector3(30, 0, 10);
  UserDirection = CVector3(0, 0, 1);
  CurrentView = 2;
  PreviousView = 0;
  MapDirty = true;
  city.InstallQuadsNear();

  ShowMap();
  EXPECT_LT(ScreenMismatch(), 0.01);
  const MapPoint onRoute = WorldToMap(25, 10);
  const auto routeX = static_cast<int>(onRoute.x), routeY = static_cast<int>(onRoute.y);
  EXPECT_FALSE(Near(OnScreen(routeX, routeY), RouteColour, 24));

  // Resting inside the block opens its popup; the screen shows it.
  const MapPoint inside = WorldToMap(15, 10);
  MousePos = POINT{MapLeft + static_cast<LONG>(inside.x), MapWindowTop + static_cast<LONG>(inside.y)};
  for (int i = 0; i < 12 && !PopupChanged; ++i) DoMapHoverService(0.05f);
  ASSERT_EQ(PopupAreaId, 1);
  ShowMap();
  ASSERT_EQ(PopupQuadIds.size(), 4u);
  const Gdiplus::ARGB popupBackground = PixelAt(CMapScreen::Get().ScreenImage(), MapLeft + PopupRect.x + 2,
                                                MapTop + PopupRect.y + PopupRect.height - 2);
  EXPECT_TRUE(Near(ShownNear(PopupRect.x + 2, PopupRect.y + PopupRect.height - 2, popupBackground, 16),
                   popupBackground, 16));
  EXPECT_FALSE(Near(OnScreen(PopupRect.x + 2, PopupRect.y + PopupRect.height - 2), maptest::kAreaFill, 4));
  EXPECT_LT(ScreenMismatch(), 0.01);

  // The pointer on the first row darkens it on the screen; the click asks for the route.
  MousePos = POINT{MapLeft + PopupRect.x + 3, MapWindowTop + PopupRect.y + PopupRowHeight / 2};
  MapDirty = MapRepaintNow = true;
  ShowMap();
  EXPECT_TRUE(Near(ShownNear(PopupRect.x + 1, PopupRect.y + 1, 0xFF000000u, 16), 0xFF000000u, 16));
  OnMapClick(MousePos.x, MousePos.y);
  ASSERT_EQ(Vekra::GetHLEventQueuedCount(Vekra::HLE_DrawPath), 1);
  const PopupRectangle popup = PopupRect;

  // The controller's route is drawn and the popup is gone from the screen.
  city.AddRouteSegment(CVector3(30, 0, 10), CVector3(27, 0, 10), CVector3(23, 0, 10), CVector3(20, 0, 10));
  MapDirty = MapRepaintNow = true;
  ShowMap();
  const Gdiplus::ARGB route = 0xFF000000u | (RouteColour & 0xFFFFFF);
  EXPECT_TRUE(Near(ShownNear(routeX, routeY, route, 24), route, 24)) << std::hex << OnScreen(routeX, routeY);
  EXPECT_FALSE(Near(OnScreen(popup.x + 2, popup.y + popup.height - 2), popupBackground, 4));
  EXPECT_LT(ScreenMismatch(), 0.01);
}

}  // namespace
