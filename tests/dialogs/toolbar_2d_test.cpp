/*
 * Tests the 2D toolbar and its buttons against real windows and real bitmaps. The fixture resets
 * the toolbar's global state, writes a four-band picture to a temporary folder and opens a visible
 * parent window. A test then adds buttons whose command is a fake it can steer. Input arrives as
 * window messages, sent directly or pumped through the loop. Results are read from the button's
 * state, the shared globals, the fake's counter and pixels, where the band colour tells which
 * state image was drawn.
 */
#include "dialogs/toolbar_2d.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include "platform/input/input.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/screen.h"
#include "tests/support/test_support.h"

namespace {

// Indexed by state image: 0 normal, 1 checked, 2 hover, 3 pressed. Alpha is FF, so a pixel read
// back from a bitmap compares equal to the whole value.
constexpr std::uint32_t kBands[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

// A 24-bit bottom-up BMP of four equal horizontal bands (normal, checked, hover, pressed).
void WriteStripBmp(const std::filesystem::path& path, int w, int h) {
  // BMP rows are padded to a multiple of four bytes: w = 40 gives 120, already aligned, while w =
  // 30 would give 90 and be padded to 92.
  const int rowBytes = (w * 3 + 3) & ~3;
  const std::uint32_t dataSize = static_cast<std::uint32_t>(rowBytes * h);
  // 54 is the 14-byte file header plus the 40-byte info header. The zero fill supplies the fields
  // not written below, among them compression 0, which means uncompressed.
  std::vector<std::uint8_t> f(54 + dataSize, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<std::uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  f[26] = 1;
  f[28] = 24;
  put32(34, dataSize);
  // y counts from the top of the picture, but the file stores the bottom row first, hence h - 1 -
  // y. The height must be a multiple of four, at least 4, to keep the band index within 0 to 3:
  // with h = 80 each band has 20 rows, and y = 79 gives 3.
  for (int y = 0; y < h; ++y) {
    const std::uint32_t c = kBands[y / (h / 4)];
    const std::size_t row = 54 + static_cast<std::size_t>((h - 1 - y) * rowBytes);
    for (int x = 0; x < w; ++x) {
      // Pixels are stored blue, green, red; the alpha byte of the band colour is dropped.
      f[row + static_cast<std::size_t>(x * 3)] = static_cast<std::uint8_t>(c);
      f[row + static_cast<std::size_t>(x * 3 + 1)] = static_cast<std::uint8_t>(c >> 8);
      f[row + static_cast<std::size_t>(x * 3 + 2)] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // button loads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                               static_cast<std::streamsize>(f.size()));
}

// Stands in for a real command. A test sets the fields and calls DoRedrawItems to make the toolbar
// read them; changing a field alone does not touch the button.
class FakeToolbarCommand : public CCommand {
public:
  int DoAction() override {
    ++actions;
    return 0;
  }
  int GetState() override { return state; }
  bool IsAvailable() override { return available; }
  int actions = 0;
  // As the tests below show, 0 leaves the button plain, 1 checks it, and 2 disables and hides it.
  int state = 0;
  // False silences the tooltip only; the button stays visible.
  bool available = true;
};

std::uint32_t ToolbarPixel(Gdiplus::Bitmap* bitmap, int x, int y) {
  Gdiplus::Color c;
  bitmap->GetPixel(x, y, &c);
  return c.GetValue();
}

// Packs a point for a mouse message, in client coordinates of the window that receives it: (60, 5)
// sent to a 40-wide button lies outside it.
LPARAM ToolbarAt(int x, int y) { return MAKELPARAM(x, y); }

class Toolbar2DTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The globals outlive a test. Without the reset, ids would run on from earlier tests and a
    // leftover click or press could be taken for a new one.
    Toolbar2DState() = Toolbar2DGlobals{};
    Toolbar2DState().nextControlId = kFirstControlIdBase;
    // A folder of this process's own: the suite's tests run in parallel and rewrite their picture.
    dir = folder.path();
    strip = dir / "strip.bmp";
    // 40 x 80 is cut into four state images of 40 x 20.
    WriteStripBmp(strip, 40, 80);
    // A borderless popup at 0, 0 has the same client and screen coordinates, which the pointer
    // test relies on. It must be visible, since a child of a hidden window never counts as
    // visible.
    ASSERT_TRUE(parent.CreateEx(0, nullptr, L"View", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 100), nullptr, 0));
    toolbar.SetRect(0, 0, 200, 40);
  }
  void TearDown() override {
    // The buttons go before the window they were created in.
    toolbar.ReleaseAll();
    parent.DestroyWindow();
  }
  // Returns the id that AddButton wrote into the descriptor. The result is checked with EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  int AddStripButton(int left, FakeToolbarCommand* command, bool inPlace = false, const CString& tip = CString(L"Tip")) {
    CButton2DDesc desc;
    desc.left = left;
    desc.imagePath = strip.wstring().c_str();
    desc.tooltip = tip;
    desc.command = command;
    desc.inPlace = inPlace;
    EXPECT_EQ(toolbar.AddButton(&parent, desc, false), S_OK);
    return desc.controlId;
  }
  // Null when the child found is not a button.
  CButton2D* Button(int id) { return dynamic_cast<CButton2D*>(toolbar.FindChild(id)); }

  vektest::TempDir folder{"vek-toolbar-"};
  std::filesystem::path dir, strip;
  CWnd parent;
  CToolbar2D toolbar;
};

TEST_F(Toolbar2DTest, AStripGivesFourStateImagesAndTheButtonItsSize) {
  FakeToolbarCommand command;
  const int first = AddStripButton(0, &command);
  const int second = AddStripButton(40, &command);
  EXPECT_EQ(first, 40001);
  EXPECT_EQ(second, 40002);
  CButton2D* button = Button(first);
  ASSERT_TRUE(button);
  // Image i holds rows 20 * i to 20 * i + 19 of the strip, so its centre must show band i.
  for (int i = 0; i < 4; ++i) {
    Gdiplus::Bitmap* image = button->StateImage(i).Get();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 40u);
    EXPECT_EQ(image->GetHeight(), 20u);
    EXPECT_EQ(ToolbarPixel(image, 20, 10), kBands[i]);
  }
  EXPECT_EQ(button->GetSize().cx, 40);
  EXPECT_EQ(button->GetSize().cy, 20);
  RECT r{};
  GetWindowRect(button->m_hWnd, &r);
  EXPECT_EQ(r.right - r.left, 40);
  EXPECT_EQ(button->GetDlgCtrlID(), first);
  EXPECT_TRUE(button->Tip().active);
  EXPECT_EQ(button->Tip().maxWidth, 400);
  EXPECT_EQ(button->Tip().autoPopMs, 20000);

  // A type other than 0 and 1 is refused; a missing picture keeps the default 30 x 20.
  CButton2DDesc bad;
  bad.type = 2;
  EXPECT_EQ(toolbar.AddButton(&parent, bad, false), E_FAIL);
  CButton2DDesc missing;
  missing.imagePath = (dir / "none.png").wstring().c_str();
  ASSERT_EQ(toolbar.AddButton(&parent, missing, false), S_OK);
  EXPECT_EQ(missing.controlId, 40003);  // the refused descriptor took no id
  EXPECT_EQ(Button(missing.controlId)->GetSize().cx, 30);
  EXPECT_EQ(Button(missing.controlId)->GetSize().cy, 20);
}

TEST_F(Toolbar2DTest, AClickRunsTheCommandOnlyWhenReleasedInside) {
  FakeToolbarCommand command;
  const int id = AddStripButton(0, &command);
  const HWND hwnd = Button(id)->m_hWnd;

  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, ToolbarAt(5, 5));
  EXPECT_EQ(Toolbar2DState().pressedId, id);
  // x = 60 is beyond the 40-wide button: the release ends the press without recording a click.
  SendMessageW(hwnd, WM_LBUTTONUP, 0, ToolbarAt(60, 5));  // outside
  EXPECT_EQ(Toolbar2DState().pressedId, 0);
  EXPECT_FALSE(toolbar.ProcessClick());
  EXPECT_EQ(command.actions, 0);

  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, ToolbarAt(5, 5));
  // (39, 19) is the last pixel inside 40 x 20. The release leaves the id in clickedId;
  // ProcessClick consumes it, so a second call finds nothing to run.
  SendMessageW(hwnd, WM_LBUTTONUP, 0, ToolbarAt(39, 19));
  EXPECT_EQ(Toolbar2DState().clickedId, id);
  EXPECT_TRUE(toolbar.ProcessClick());
  EXPECT_EQ(command.actions, 1);
  EXPECT_EQ(Toolbar2DState().clickedId, 0);
  EXPECT_FALSE(toolbar.ProcessClick());

  // A checked button records the checked-item id and runs nothing.
  Button(id)->SetChecked(true);
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, ToolbarAt(5, 5));
  EXPECT_EQ(Toolbar2DState().pressedId, 0);
  SendMessageW(hwnd, WM_LBUTTONUP, 0, ToolbarAt(5, 5));
  EXPECT_EQ(Toolbar2DState().clickedCheckedId, id);
  EXPECT_FALSE(toolbar.ProcessClick());
  EXPECT_EQ(command.actions, 1);
}

// LastDrawPath tells how a draw was done: 0 with nothing changed since the rebuild, 1 for a single
// in-place button, 2 for changes drawn through the cache, 3 for a full rebuild.
TEST_F(Toolbar2DTest, TwoChangedButtonsTakeTheSlowPathThroughTheCache) {
  FakeToolbarCommand a, b;
  const int first = AddStripButton(0, &a, true);
  const int second = AddStripButton(40, &b, true);
  ASSERT_EQ(toolbar.Rebuild(), S_OK);
  Gdiplus::Bitmap target(200, 40, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics g(&target);
  ASSERT_TRUE(toolbar.DoDraw(&g));
  EXPECT_EQ(toolbar.LastDrawPath(), 0);
  EXPECT_EQ(ToolbarPixel(&target, 10, 10), kBands[0]);

  // One in-place button: drawn straight into the target and the cache.
  Button(first)->SetChecked(true);
  EXPECT_TRUE(toolbar.IsDirty());
  ASSERT_TRUE(toolbar.DoDraw(&g));
  EXPECT_EQ(toolbar.LastDrawPath(), 1);
  EXPECT_EQ(ToolbarPixel(&target, 10, 10), kBands[1]);
  EXPECT_EQ(ToolbarPixel(toolbar.Cache(), 10, 10), kBands[1]);

  // Two buttons change before one draw, which withdraws the in-place permission; the draw then
  // grants it again.
  Button(first)->SetChecked(false);
  Button(second)->SetChecked(true);
  EXPECT_FALSE(toolbar.IsInPlaceAllowed());
  Gdiplus::Bitmap* cacheBefore = toolbar.Cache();
  ASSERT_TRUE(toolbar.DoDraw(&g));
  EXPECT_EQ(toolbar.LastDrawPath(), 2);
  EXPECT_EQ(toolbar.Cache(), cacheBefore);  // no rebuild
  EXPECT_EQ(ToolbarPixel(&target, 10, 10), kBands[0]);
  // x = 50 is 10 pixels into the second button, which starts at 40.
  EXPECT_EQ(ToolbarPixel(&target, 50, 10), kBands[1]);
  EXPECT_TRUE(toolbar.IsInPlaceAllowed());
  EXPECT_EQ(toolbar.NotifyCount(), 0);

  // A button that is not in place turns in place off.
  FakeToolbarCommand c;
  const int third = AddStripButton(80, &c, false);
  // This draw also clears the pending change, so the next one has a single changed button and path
  // 2 can only come from its not being in place.
  ASSERT_TRUE(toolbar.DoDraw(&g));  // the new button made the toolbar dirty: drawn through the cache
  Button(third)->SetChecked(true);
  ASSERT_TRUE(toolbar.DoDraw(&g));
  EXPECT_EQ(toolbar.LastDrawPath(), 2);
}

TEST_F(Toolbar2DTest, CommandStatesDisableCheckAndSilenceTheButtons) {
  FakeToolbarCommand command;
  const int id = AddStripButton(0, &command);
  CButton2D* button = Button(id);
  ASSERT_TRUE(toolbar.Rebuild() == S_OK);

  command.state = 2;
  ASSERT_TRUE(toolbar.DoRedrawItems());
  EXPECT_TRUE(button->IsDisabled());
  EXPECT_FALSE(button->IsWindowVisible());
  EXPECT_FALSE(button->IsTooltipActive());
  EXPECT_EQ(button->State(), 5);
  EXPECT_TRUE(toolbar.IsFullRebuild());
  Gdiplus::Bitmap target(200, 40, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics g(&target);
  ASSERT_TRUE(toolbar.DoDraw(&g));
  EXPECT_EQ(toolbar.LastDrawPath(), 3);
  // The shift leaves the alpha byte; 0 means the cache is transparent there.
  EXPECT_EQ(ToolbarPixel(toolbar.Cache(), 10, 10) >> 24, 0u);  // a disabled button is not drawn

  command.state = 1;
  command.available = false;
  ASSERT_TRUE(toolbar.DoRedrawItems());
  EXPECT_TRUE(button->IsWindowVisible());
  EXPECT_TRUE(button->IsChecked());
  EXPECT_FALSE(button->IsTooltipActive());
  EXPECT_EQ(button->State(), 1);

  command.state = 0;
  command.available = true;
  ASSERT_TRUE(toolbar.DoRedrawItems());
  EXPECT_FALSE(button->IsChecked());
  EXPECT_TRUE(button->IsTooltipActive());

  // No command: state 3 changes nothing; running it fails.
  CControl2D bare(nullptr, false);
  EXPECT_EQ(bare.GetCommandState(), 3);
  EXPECT_EQ(bare.RunCommand(), E_FAIL);
  EXPECT_TRUE(bare.IsCommandTooltipActive());
}

TEST_F(Toolbar2DTest, HoverAndLeaveTrackTheButtonAndItsTip) {
  FakeToolbarCommand command;
  const int id = AddStripButton(0, &command);
  CButton2D* button = Button(id);
  const HWND hwnd = button->m_hWnd;
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, ToolbarAt(3, 3));
  EXPECT_TRUE(button->IsTracking());
  // The same point gives 0 after the leave below, so this answer follows the pointer's tracking
  // and not just the button's rectangle.
  EXPECT_EQ(toolbar.HitTest(3, 3, false), id);
  SendMessageW(hwnd, WM_MOUSEHOVER, 0, ToolbarAt(3, 3));
  EXPECT_TRUE(button->IsHovered());
  EXPECT_EQ(button->State(), 2);
  EXPECT_TRUE(button->Tip().visible);
  SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(button->IsTracking());
  EXPECT_FALSE(button->IsHovered());
  EXPECT_FALSE(button->Tip().visible);
  EXPECT_TRUE(Toolbar2DState().fullRedraw);
  EXPECT_EQ(button->State(), 0);
  EXPECT_EQ(toolbar.HitTest(3, 3, false), 0);
}

// Through the loop, as on screen: a move over the button asks for the notices, the pointer resting
// there gives the hover look, a move over another window the leave.
TEST_F(Toolbar2DTest, TheLoopBringsHoverAndLeaveToTheButton) {
  // Declared before the lambda that captures it by reference.
  plat::MessageLoop loop;
  // Runs the loop until `done`; false only after a bound far beyond any wait here.
  const auto pumpUntil = [&loop](const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      // Pending messages are handled before the condition is tested, so one already posted can
      // satisfy it without a wait.
      loop.PumpPending();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      loop.WaitForWork(20);
    }
  };
  FakeToolbarCommand command;
  CButton2D* button = Button(AddStripButton(0, &command));
  RECT r;
  ::GetWindowRect(button->m_hWnd, &r);
  // The pointer is moved as well as the message posted, because hover and leave go by where the
  // pointer really is.
  SetCursorPos(r.left + 3, r.top + 3);
  PostMessageW(button->m_hWnd, WM_MOUSEMOVE, 0, ToolbarAt(3, 3));
  // The result is ignored on purpose: after a timeout the checks below show which condition
  // failed.
  pumpUntil([&] { return button->IsHovered() && button->State() == 2; });
  EXPECT_TRUE(button->IsHovered());
  EXPECT_EQ(button->State(), 2);
  // Relayed moves resting over the button show its tip after the initial 500 ms, below the
  // pointer, drawn over the window the button lies in.
  const CToolTipCtrl* tip = button->TipControl();
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->MaxTipWidth(), 400);
  EXPECT_EQ(tip->GetDelayTime(TTDT_AUTOPOP), 20000);
  const HWND active = GetActiveWindow();
  MSG move{button->m_hWnd, WM_MOUSEMOVE, 0, ToolbarAt(3, 3), 0, {}};
  button->PreTranslateMessage(&move);
  // Pumping at once must not show the tip, which proves that the delay is kept.
  loop.PumpPending();
  EXPECT_FALSE(tip->IsShown());
  ASSERT_TRUE(pumpUntil([&] { return tip->IsShown(); }));
  EXPECT_EQ(std::wstring(tip->Text().GetString()), L"Tip");
  EXPECT_EQ(GetActiveWindow(), active);
  std::vector<DWORD> pixels;
  int w = 0;
  ASSERT_TRUE(plat::screen::ComposedPixels(parent.m_hWnd, &pixels, &w, nullptr));
  // Row r.top + 24 is below the 20-high button, so the tip's pale yellow is found where otherwise
  // only the parent would show. The mask drops the alpha byte.
  EXPECT_EQ(pixels[static_cast<std::size_t>(r.top + 3 + 21) * static_cast<std::size_t>(w) + static_cast<std::size_t>(r.left + 5)] &
                0xFFFFFFu,
            0xFFFFE1u);
  // (300, 50) is off the button but still inside the 400 x 100 parent, which receives the move.
  SetCursorPos(300, 50);
  PostMessageW(parent.m_hWnd, WM_MOUSEMOVE, 0, ToolbarAt(300, 50));
  pumpUntil([&] { return !button->IsHovered() && !button->IsTracking() && button->State() == 0 && !tip->IsShown(); });
  EXPECT_FALSE(button->IsHovered());
  EXPECT_FALSE(button->IsTracking());
  EXPECT_EQ(button->State(), 0);
  EXPECT_FALSE(tip->IsShown());
}

TEST_F(Toolbar2DTest, ABackgroundFillsTheToolbarAndAMissingOneIsRefused) {
  EXPECT_EQ(toolbar.LoadBackground(CString()), E_FAIL);
  EXPECT_EQ(toolbar.LoadBackground(CString((dir / "none.bmp").wstring().c_str())), E_FAIL);
  ASSERT_EQ(toolbar.LoadBackground(CString(strip.wstring().c_str())), S_OK);
  ASSERT_TRUE(toolbar.Cache());
  // Stretched over 200 x 40: the first band covers the top quarter.
  EXPECT_EQ(ToolbarPixel(toolbar.Cache(), 100, 4), kBands[0]);
  // The 80 rows shrink to 40, ten for each band: row 4 is in the first and row 35 in the last,
  // both clear of the edges where scaling may blend colours.
  EXPECT_EQ(ToolbarPixel(toolbar.Cache(), 100, 35), kBands[3]);
}

}  // namespace
