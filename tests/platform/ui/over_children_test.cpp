// A window without WS_CLIPCHILDREN drawing through its DC over its shown children, headless: what
// it draws shows above them until they draw again, and its paint stays under all but a device's
// frame.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/gdi/gdiplus.h"
#include "platform/gdi/wingdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

constexpr DWORD kGrey = 0x808080, kGreen = 0x00C000, kRed = 0xFF0000, kYellow = 0xFFFF00;

LRESULT CALLBACK OverChildrenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    // The view's paint: yellow over its whole client area.
    HDC dc = GetDC(hwnd);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH brush = CreateSolidBrush(RGB(0xFF, 0xFF, 0x00));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
    ValidateRect(hwnd, nullptr);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class OverChildren : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = OverChildrenProc;
    wc.lpszClassName = L"vekoverchildren";
    RegisterClassW(&wc);
  }
  // A captioned frame at (0, 0), its view filling the client area, and a pane child of the view
  // at (50, 60), 150 x 80.
  void Make(DWORD viewStyle = 0) {
    m_frame = CreateWindowExW(0, L"vekoverchildren", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 250, nullptr,
                              nullptr, nullptr, nullptr);
    m_view = CreateWindowExW(0, L"vekoverchildren", L"", WS_CHILD | WS_VISIBLE | viewStyle, 0, 0, 300, 216, m_frame,
                             nullptr, nullptr, nullptr);
    m_pane = CreateWindowExW(0, L"vekoverchildren", L"", WS_CHILD | WS_VISIBLE, 50, 60, 150, 80, m_view, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(m_pane, nullptr);
    ValidateRect(m_frame, nullptr);
    ValidateRect(m_view, nullptr);
    ValidateRect(m_pane, nullptr);
    Fill(m_view, kGrey);
    Fill(m_pane, kGreen);
  }
  void TearDown() override {
    if (m_frame) DestroyWindow(m_frame);
    EXPECT_EQ(plat::LiveWindowCount(), m_before);
  }
  static void Fill(HWND hwnd, DWORD colour) {
    auto surface = plat::GetWindowSurface(hwnd);
    std::fill(surface->pixels.begin(), surface->pixels.end(), colour);
  }
  // One drawing call through the window's DC, outside its paint.
  static void Draw(HWND hwnd, RECT r, COLORREF colour) {
    HDC dc = GetDC(hwnd);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
  }
  // A pixel of the view as the screen shows it (the caption is 34 high).
  DWORD At(int x, int y) {
    std::vector<DWORD> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(plat::screen::ComposedPixels(m_frame, &pixels, &w, &h));
    return pixels[static_cast<std::size_t>(y + 34) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] &
           0xFFFFFF;
  }

  std::size_t m_before = plat::LiveWindowCount();
  HWND m_frame = nullptr;
  HWND m_view = nullptr;
  HWND m_pane = nullptr;
};

// The red band crosses the pane's top left corner: (60, 70) is in both, (150, 120) in the pane
// only, (45, 55) in the band only.
constexpr RECT kBand{40, 50, 120, 100};

TEST_F(OverChildren, TheViewsDrawingShowsOverItsChildUnlessItClipsItsChildren) {
  for (const DWORD style : {DWORD{0}, WS_CLIPCHILDREN}) {
    SCOPED_TRACE(style);
    Make(style);
    Draw(m_view, kBand, RGB(0xFF, 0, 0));
    EXPECT_EQ(At(60, 70), style ? kGreen : kRed);
    EXPECT_EQ(At(150, 120), kGreen);
    EXPECT_EQ(At(45, 55), kRed);
    DestroyWindow(m_frame);
    m_frame = nullptr;
  }
}

TEST_F(OverChildren, WhateverDrewLastShows) {
  Make();
  Draw(m_view, kBand, RGB(0xFF, 0, 0));
  ASSERT_EQ(At(60, 70), kRed);
  // The pane draws one pixel in its far corner: it has repainted, the band is gone from it.
  Draw(m_pane, RECT{140, 70, 141, 71}, RGB(0, 0xC0, 0));
  EXPECT_EQ(At(60, 70), kGreen);
  EXPECT_EQ(At(45, 55), kRed);
  // The same band again, pixel for pixel as the view's surface already holds it, shows again.
  Draw(m_view, kBand, RGB(0xFF, 0, 0));
  EXPECT_EQ(At(60, 70), kRed);
  // A call that draws elsewhere leaves the band over the pane, and the view's own pixels under
  // the pane as they were.
  Draw(m_view, RECT{0, 0, 10, 10}, RGB(0, 0, 0xFF));
  EXPECT_EQ(At(60, 70), kRed);
  EXPECT_EQ(At(150, 120), kGreen);
  const auto view = plat::ReadWindowSurface(m_view).surface;
  EXPECT_EQ(view->pixels[120 * 300 + 150] & 0xFFFFFF, kGrey);
  EXPECT_EQ(view->pixels[70 * 300 + 60] & 0xFFFFFF, kRed);
  // Handing out the pane's surface counts as its drawing too.
  Fill(m_pane, kGreen);
  EXPECT_EQ(At(60, 70), kGreen);
}

TEST_F(OverChildren, ABlitOfTheViewOntoItselfCopiesThePaneAreasPixelsAsTheyAre) {
  Make();
  // From under the pane to below it, where nothing gives the pixels back.
  HDC dc = GetDC(m_view);
  ASSERT_TRUE(BitBlt(dc, 0, 150, 100, 50, dc, 60, 70, SRCCOPY));
  ReleaseDC(m_view, dc);
  const auto view = plat::ReadWindowSurface(m_view).surface;
  EXPECT_EQ(view->pixels[160 * 300 + 10] & 0xFFFFFF, kGrey);
}

TEST_F(OverChildren, ACallThatCannotReachThePaneCopiesNothingOfIt) {
  Make();
  Draw(m_view, kBand, RGB(0xFF, 0, 0));
  HDC dc = GetDC(m_view);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0xFF));
  const RECT corner{0, 0, 10, 10};
  const Gdiplus::SolidBrush blue(Gdiplus::Color(255, 0, 0, 255));
  const Gdiplus::Pen pen(Gdiplus::Color(255, 0, 0, 255), 3.f);
  const Gdiplus::Font font(L"Sans", 10.f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  struct Case {
    const char* name;
    bool reachesPane;
    std::function<void()> draw;
  };
  const std::vector<Case> cases{
      {"FillRect", false, [&] { FillRect(dc, &corner, brush); }},
      {"FillRect reversed", false, [&] { const RECT r{10, 10, 0, 0}; FillRect(dc, &r, brush); }},
      {"Rectangle", false, [&] { Rectangle(dc, 210, 150, 290, 200); }},
      {"SetPixel", false, [&] { SetPixel(dc, 5, 5, RGB(0, 0, 0xFF)); }},
      {"BitBlt", false, [&] { BitBlt(dc, 0, 150, 40, 40, dc, 0, 0, SRCCOPY); }},
      {"TextOutW", false, [&] { TextOutW(dc, 210, 170, L"ab", 2); }},
      {"Graphics FillRectangle", false, [&] { Gdiplus::Graphics(dc).FillRectangle(&blue, 210.f, 150.f, 50.f, 40.f); }},
      {"Graphics DrawRectangle", false, [&] { Gdiplus::Graphics(dc).DrawRectangle(&pen, 220.f, 150.f, 50.f, 40.f); }},
      {"Graphics DrawString", false,
       [&] { Gdiplus::Graphics(dc).DrawString(L"ab", 2, &font, Gdiplus::RectF(210.f, 150.f, 80.f, 40.f), nullptr, &blue); }},
      {"SetPixel in the pane", true, [&] { SetPixel(dc, 100, 100, RGB(0, 0, 0xFF)); }},
      {"Graphics DrawRectangle round the pane", true,
       [&] { Gdiplus::Graphics(dc).DrawRectangle(&pen, 45.f, 55.f, 160.f, 90.f); }},
      {"TextOutW into the pane", true, [&] { TextOutW(dc, 60, 100, L"ab", 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = plat::detail::DcDrawingsOverChildren();
    c.draw();
    EXPECT_EQ(plat::detail::DcDrawingsOverChildren() - before, c.reachesPane ? 1u : 0u);
    EXPECT_EQ(At(60, 70), kRed);
  }
  DeleteObject(brush);
  ReleaseDC(m_view, dc);
}

TEST_F(OverChildren, TheViewsPaintStaysUnderItsChildrenButADevicesFrame) {
  Make();
  InvalidateRect(m_view, nullptr, FALSE);
  UpdateWindow(m_view);
  EXPECT_EQ(At(60, 70), kGreen);
  EXPECT_EQ(At(45, 55), kYellow);
  // Nothing but the device draws again over a device's frame: the paint shows over it until the
  // device's next frame.
  plat::detail::NoteDeviceFrame(m_pane, true);
  InvalidateRect(m_view, nullptr, FALSE);
  UpdateWindow(m_view);
  EXPECT_EQ(At(60, 70), kYellow);
  plat::detail::NoteDeviceFrame(m_pane, true);
  EXPECT_EQ(At(60, 70), kGreen);
  plat::detail::NoteDeviceFrame(m_pane, false);
}

}  // namespace
