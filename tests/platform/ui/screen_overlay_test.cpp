// What the screen shows of a window beyond its surfaces, headless: overlays laid over a window's
// client area and shaped pop-ups drawn over their owner through their shape.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

LRESULT CALLBACK OverlayTestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class ScreenOverlay : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = OverlayTestProc;
    wc.lpszClassName = L"vekoverlaytest";
    RegisterClassW(&wc);
  }
  void SetUp() override {
    // A captioned frame at (100, 50) without a menu; its view child 20 pixels down.
    m_frame = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 50, 400, 300}, nullptr);
    m_view = Make(WS_CHILD | WS_VISIBLE, {0, 20, 300, 216}, m_frame);
    Fill(m_frame, 0x101010);
    Fill(m_view, 0x808080);
  }
  void TearDown() override {
    DestroyWindow(m_frame);
    EXPECT_EQ(plat::LiveWindowCount(), m_before);
  }

  static HWND Make(DWORD style, RECT r, HWND parent, DWORD ex = 0) {
    return CreateWindowExW(ex, L"vekoverlaytest", L"", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent, nullptr, nullptr, nullptr);
  }
  static void Fill(HWND hwnd, DWORD colour) {
    auto surface = plat::GetWindowSurface(hwnd);
    std::fill(surface->pixels.begin(), surface->pixels.end(), colour);
  }
  // A pixel of the frame as the screen shows it, in window coordinates (the caption is 34 high).
  DWORD At(int x, int y) {
    std::vector<DWORD> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(plat::screen::ComposedPixels(m_frame, &pixels, &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 250);
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] & 0xFFFFFF;
  }

  std::size_t m_before = plat::LiveWindowCount();
  HWND m_frame = nullptr;
  HWND m_view = nullptr;
};

TEST_F(ScreenOverlay, AnOverlayBlendsOverItsWindowsClientAreaAndIsClippedToIt) {
  // Three columns (opaque red, clear, half green) at (290, 10) of the view: the part past the
  // view's right edge at 300 is cut off.
  auto overlay = std::make_shared<plat::WindowOverlay>();
  overlay->left = 290;
  overlay->top = 10;
  overlay->width = 14;
  overlay->height = 2;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 14; ++x) overlay->pixels.push_back(x < 4 ? 0xFFFF0000u : x < 8 ? 0x0000FF00u : 0x8000FF00u);
  ASSERT_TRUE(plat::SetWindowOverlay(m_view, overlay));
  const int top = 34 + 20 + 10;
  struct Case {
    int x, y;
    DWORD colour;
  } cases[] = {
      {290, top, 0xFF0000},     {293, top + 1, 0xFF0000},  // opaque
      {294, top, 0x808080},     {297, top, 0x808080},      // alpha 0 leaves the view's grey
      {298, top, 0x40C040},     {299, top + 1, 0x40C040},  // half green over grey
      {290, top + 2, 0x808080}, {290, top - 1, 0x808080},  // above and below
  };
  for (const Case& c : cases) EXPECT_EQ(At(c.x, c.y), c.colour) << c.x << "," << c.y;
  // The window's other children stay above its overlay (a text box on a toolbar), its owner-drawn
  // buttons below it (their owner draws their look).
  HWND box = Make(WS_CHILD | WS_VISIBLE, {290, 10, 291, 11}, m_view);
  Fill(box, 0x0000FF);
  HWND button = CreateWindowExW(0, WC_BUTTON, L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 291, 10, 1, 1, m_view,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  Fill(button, 0x00FF00);
  EXPECT_EQ(At(290, top), 0x0000FFu);
  EXPECT_EQ(At(291, top), 0xFF0000u);
  DestroyWindow(box);
  DestroyWindow(button);

  // A wrong pixel count is refused; null takes the overlay away.
  auto broken = std::make_shared<plat::WindowOverlay>(*overlay);
  broken->pixels.pop_back();
  EXPECT_FALSE(plat::SetWindowOverlay(m_view, broken));
  EXPECT_EQ(plat::GetWindowOverlay(m_view), overlay);
  ASSERT_TRUE(plat::SetWindowOverlay(m_view, nullptr));
  EXPECT_EQ(At(290, top), 0x808080u);
  // A hidden window's overlay is not shown.
  ASSERT_TRUE(plat::SetWindowOverlay(m_view, overlay));
  ShowWindow(m_view, SW_HIDE);
  EXPECT_EQ(At(290, top), 0x101010u);
}

TEST_F(ScreenOverlay, AShapedOwnedPopupShowsOverItsOwnerThroughItsShapeWithoutTakingTheFocus) {
  SetActiveWindow(m_frame);
  // A 10 x 4 pop-up whose shape is its left half, at screen (150, 120).
  HWND bubble = Make(WS_POPUP, {150, 120, 160, 124}, m_frame);
  Fill(bubble, 0x00FF00);
  auto shape = std::make_shared<plat::WindowShape>();
  shape->width = 10;
  shape->height = 4;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) shape->inside.push_back(x < 5 ? 1 : 0);
  ASSERT_TRUE(plat::SetWindowShape(bubble, shape));
  // Hidden: nothing.
  EXPECT_EQ(At(50, 70), 0x808080u);
  ShowWindow(bubble, SW_SHOWNOACTIVATE);
  EXPECT_EQ(GetActiveWindow(), m_frame);
  EXPECT_EQ(At(50, 70), 0x00FF00u);
  EXPECT_EQ(At(54, 73), 0x00FF00u);
  EXPECT_EQ(At(55, 70), 0x808080u);  // outside the shape
  EXPECT_EQ(At(50, 74), 0x808080u);  // below the window
  // The pointer finds the pop-up only inside its shape.
  EXPECT_EQ(WindowFromPoint(POINT{152, 121}), bubble);
  EXPECT_EQ(WindowFromPoint(POINT{157, 121}), m_view);

  // Without a shape it is a window of its own again, not part of its owner's pixels.
  ASSERT_TRUE(plat::SetWindowShape(bubble, nullptr));
  EXPECT_EQ(At(50, 70), 0x808080u);
  EXPECT_EQ(WindowFromPoint(POINT{157, 121}), bubble);
  // A shape whose pixels do not cover its size counts as none.
  shape->inside.pop_back();
  ASSERT_TRUE(plat::SetWindowShape(bubble, shape));
  EXPECT_EQ(plat::GetWindowShape(bubble), nullptr);
}

TEST_F(ScreenOverlay, AWindowRegionBecomesItsShapeAndTheWindowOwnsIt) {
  // A 10 x 4 pop-up at screen (150, 120) whose region is its left half and one pixel at (7, 1).
  HWND bubble = Make(WS_POPUP, {150, 120, 160, 124}, m_frame);
  Fill(bubble, 0x00FF00);
  HRGN region = CreateRectRgn(0, 0, 5, 4);
  HRGN dot = CreateRectRgn(7, 1, 8, 2);
  ASSERT_EQ(CombineRgn(region, region, dot, RGN_OR), COMPLEXREGION);
  DeleteObject(dot);
  EXPECT_EQ(SetWindowRgn(bubble, region, FALSE), 1);
  EXPECT_EQ(GetObjectType(ToGdiObject(region)), 0u);  // the window's now, freed with it
  ShowWindow(bubble, SW_SHOWNOACTIVATE);
  struct Probe {
    int x, y;
    bool inside;
  };
  for (const Probe p : {Probe{0, 0, true}, Probe{4, 3, true}, Probe{7, 1, true}, Probe{5, 0, false},
                        Probe{6, 1, false}, Probe{8, 1, false}, Probe{7, 2, false}, Probe{9, 3, false}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(At(50 + p.x, 70 + p.y), p.inside ? 0x00FF00u : 0x808080u);
    EXPECT_EQ(WindowFromPoint(POINT{150 + p.x, 120 + p.y}), p.inside ? bubble : m_view);
  }
  // An empty region leaves nothing of the window; null makes it rectangular again.
  EXPECT_EQ(SetWindowRgn(bubble, CreateRectRgn(0, 0, 0, 0), TRUE), 1);
  EXPECT_EQ(At(50, 70), 0x808080u);
  EXPECT_EQ(WindowFromPoint(POINT{150, 120}), m_view);
  EXPECT_EQ(SetWindowRgn(bubble, nullptr, FALSE), 1);
  EXPECT_EQ(plat::GetWindowShape(bubble), nullptr);
  EXPECT_EQ(WindowFromPoint(POINT{159, 123}), bubble);
  // A region reaching far beyond any window is cut, not turned into a mask of its whole extent.
  EXPECT_EQ(SetWindowRgn(bubble, CreateRectRgn(0, 0, 1 << 20, 1 << 20), FALSE), 1);
  EXPECT_LE(plat::GetWindowShape(bubble)->inside.size(), std::size_t{4096} * 4096);
  EXPECT_EQ(WindowFromPoint(POINT{159, 123}), bubble);
  // A dead window takes nothing: the region stays the caller's.
  DestroyWindow(bubble);
  HRGN kept = CreateRectRgn(0, 0, 2, 2);
  EXPECT_EQ(SetWindowRgn(bubble, kept, FALSE), 0);
  EXPECT_TRUE(DeleteObject(kept));
}

TEST_F(ScreenOverlay, OnlyTopLevelWindowsAreComposed) {
  std::vector<DWORD> pixels;
  EXPECT_FALSE(plat::screen::ComposedPixels(m_view, &pixels, nullptr, nullptr));
  EXPECT_FALSE(plat::screen::ComposedPixels(reinterpret_cast<HWND>(0x1), &pixels, nullptr, nullptr));
}

}  // namespace
