// The history drop-down on an X server: its lists, painted through the view's DC as the view
// paints them, show over the 3D viewport (the view's child from y 93 down) that a device presents
// into, read back from the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "app/history_drop_down.h"
#include "core/settings.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/device_gl.h"
#include "platform/gdi/gdiplus.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/xvfb_child.h"

// Last: the X headers define names (None, Bool, Status) that others use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr DWORD kDeviceBlue = 0x0000FF, kListBackground = 0xFFFFFF, kBorder = 0xA2A2A2, kHighlight = 0xEBEBEB;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class HistoryDropDownE2e : public ::testing::Test {
protected:
  void TearDown() override {
    CHistoryDropDown::DestroyInstance();
    SetAppHistoryServices({});
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (frame) DestroyWindow(frame);
    if (display) XCloseDisplay(display);
    if (plat::screen::IsOpen()) {
      PumpOnce();
      plat::screen::Close();
    }
  }

  // The main window's frame, the view filling it and the 3D viewport at (0, 93) of the view, with
  // a device presenting blue into it.
  bool OpenView() {
    if (!plat::screen::Open()) return false;
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = L"vekhistorye2e";
    if (RegisterClassW(&wc) == 0) return false;
    frame = CreateWindowExW(0, L"vekhistorye2e", L"Vek", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1024, 721, nullptr,
                            nullptr, nullptr, nullptr);
    view = CreateWindowExW(0, L"vekhistorye2e", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1024, 687, frame, nullptr, nullptr,
                           nullptr);
    viewport = CreateWindowExW(0, L"vekhistorye2e", L"", WS_CHILD | WS_VISIBLE, 0, 93, 1020, 570, view,
                               reinterpret_cast<HMENU>(1050), nullptr, nullptr);
    if (!viewport) return false;
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d) return false;
    plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Window));
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 1020;
    pp.BackBufferHeight = 570;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = viewport;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    const HRESULT made =
        d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, frame, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
    plat::d3d8::SetBackendFactory({});
    display = XOpenDisplay(nullptr);
    origin = POINT{0, 0};
    ClientToScreen(view, &origin);
    return made == D3D_OK && display != nullptr;
  }

  void PumpOnce() {
    plat::screen::Pump();
    loop.PumpPending();
    usleep(5000);
  }

  // A frame of the device, shown.
  void PresentFrame() {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kDeviceBlue, 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }

  // The drop-down painted as the view paints it: through a graphics on the view's DC.
  bool Paint(POINT mouse, bool force) {
    HDC dc = GetDC(view);
    bool drew = false;
    {
      Gdiplus::Graphics graphics(dc);
      graphics.ResetClip();
      drew = CHistoryDropDown::GetInstance()->Paint(&graphics, mouse, force);
    }
    ReleaseDC(view, dc);
    return drew;
  }

  // The screen's pixel at view point (x, y) once it is `expected`, pumping the screen meanwhile;
  // else, after a bound far beyond any wait here, the pixel as it is.
  DWORD Shown(int x, int y, DWORD expected) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const DWORD pixel = OnScreen(x, y);
      if (pixel == expected || std::chrono::steady_clock::now() > giveUp) return pixel;
      PumpOnce();
    }
  }

  // The screen's pixel at view point (x, y).
  DWORD OnScreen(int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), origin.x + x, origin.y + y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<DWORD>(p & 0xFFFFFF);
  }

  plat::MessageLoop loop;
  HWND frame = nullptr, view = nullptr, viewport = nullptr;
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  Display* display = nullptr;
  POINT origin{};
};

// A view y in the middle of first-level row `row`.
int RowY(int row) { return CHistoryDropDown::kListY + row * CHistoryDropDown::kRowHeight + 8; }

TEST_F(HistoryDropDownE2e, TheListsRowsShowOverTheViewportBelowY93) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(OpenView());
  CVekSettings::GetInstance()->SetValue(VS_IsAdult, 0.0f);
  std::vector<HistoryListEntry> history;
  for (int i = 0; i < 46; ++i) {
    HistoryListEntry entry;
    entry.name = L"City";
    entry.heading = L"Go to the city";
    entry.cityId = i + 1;
    entry.places = {{L"Gallery", 41}, {L"Market", 42}, {L"Harbour", 43}};
    history.push_back(entry);
  }
  SetAppHistoryServices({[history] { return history; }});
  CHistoryDropDown* dropDown = CHistoryDropDown::GetInstance();
  ASSERT_TRUE(dropDown->Toggle());
  PresentFrame();
  // Right of the row texts, inside the list; row 20 lies far below y 93, over the viewport.
  const int x = CHistoryDropDown::kListX + 240;
  ASSERT_EQ(Shown(x, RowY(20), kDeviceBlue), kDeviceBlue);

  ASSERT_TRUE(Paint(POINT{0, 0}, true));
  for (const int row : {0, 3, 20, 35}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Shown(x, RowY(row), kListBackground), kListBackground);
    EXPECT_EQ(Shown(CHistoryDropDown::kListX, RowY(row), kBorder), kBorder);
  }
  EXPECT_EQ(Shown(CHistoryDropDown::kListX - 10, RowY(20), kDeviceBlue), kDeviceBlue);

  // The pointer on row 20 highlights it; a click there opens its places beside it.
  ASSERT_TRUE(Paint(POINT{x, RowY(20)}, false));
  EXPECT_EQ(Shown(x, RowY(20), kHighlight), kHighlight);
  EXPECT_EQ(Shown(x, RowY(21), kListBackground), kListBackground);
  int cityId = 0, placeId = 0;
  CString url;
  bool adult = false;
  EXPECT_FALSE(dropDown->OnClick(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(RowY(20)), cityId, url,
                                 placeId, adult));
  ASSERT_TRUE(dropDown->HasSubList());
  const RECT sub = dropDown->GetSubListRect();
  ASSERT_GT(sub.top, 93);
  ASSERT_TRUE(Paint(POINT{x, RowY(20)}, true));
  EXPECT_EQ(Shown(sub.left + 200, sub.top + 3 * CHistoryDropDown::kRowHeight + 8, kListBackground), kListBackground);

  // The device's next frame covers the lists below y 93 (the view stops drawing frames while the
  // drop-down is open); above it the view's own pixels stay.
  PresentFrame();
  EXPECT_EQ(Shown(x, RowY(20), kDeviceBlue), kDeviceBlue);
  EXPECT_EQ(Shown(x, RowY(1), kListBackground), kListBackground);
}

}  // namespace
