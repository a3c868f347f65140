// The tooltip control on its own, headless: the delays, the wrapping at the maximum width, where
// it shows and what takes it away.
#include "platform/ui/tooltip_ctrl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/input/input.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

bool g_tipWitnessFired = false;

void CALLBACK TipWitnessDue(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  g_tipWitnessFired = true;
}

class TooltipCtrl : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_frame.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
    ASSERT_TRUE(m_tool.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 50, 30), &m_frame, 7));
    ASSERT_TRUE(m_tip.Create(&m_tool, TTS_ALWAYSTIP));
    ASSERT_TRUE(m_tip.AddTool(&m_tool, L"Decrease movement speed"));
    m_tip.SetDelayTime(TTDT_INITIAL, 1);
    SetCursorPos(20, 15);
  }
  void TearDown() override {
    m_tip.DestroyWindow();
    m_frame.DestroyWindow();
  }
  // Runs the loop until every timer set before now with the initial delay or less has fired (a
  // witness timer of that delay set now falls due last), then handles what they posted.
  void PumpPastTheInitialDelay() {
    g_tipWitnessFired = false;
    ::SetTimer(m_frame.m_hWnd, 0x7E58, 1, &TipWitnessDue);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_tipWitnessFired && std::chrono::steady_clock::now() < end) {
      m_loop.PumpPending();
      m_loop.WaitForWork(20);
    }
    ASSERT_TRUE(g_tipWitnessFired);
    m_loop.PumpPending();
  }
  // Pumps until the tip shows or hides as asked; false after 10 s.
  bool PumpUntilShown(bool shown) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_tip.IsShown() != shown) {
      if (std::chrono::steady_clock::now() > end) return false;
      m_loop.PumpPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void Move() {
    MSG move{m_tool.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 5), 0, {}};
    m_tip.RelayEvent(&move);
  }
  plat::MessageLoop m_loop;
  CWnd m_frame, m_tool;
  CToolTipCtrl m_tip;
};

TEST_F(TooltipCtrl, AMoveRestingOnTheToolShowsTheTipBelowThePointerWrappedToTheMaximumWidth) {
  EXPECT_EQ(m_tip.GetToolCount(), 1);
  Move();
  ASSERT_TRUE(PumpUntilShown(true));
  RECT one;
  ::GetWindowRect(m_tip.m_hWnd, &one);
  EXPECT_EQ(one.left, 20);
  EXPECT_EQ(one.top, 35);
  // Drawn over the frame: its info colour inside the border.
  std::vector<DWORD> pixels;
  int w = 0;
  ASSERT_TRUE(plat::screen::ComposedPixels(m_frame.m_hWnd, &pixels, &w, nullptr));
  EXPECT_EQ(pixels[static_cast<std::size_t>(one.top + 1) * static_cast<std::size_t>(w) + 21] & 0xFFFFFFu, 0xFFFFE1u);

  // A narrower maximum gives more lines, none wider than it.
  m_tip.Pop();
  EXPECT_FALSE(m_tip.IsShown());
  m_tip.SetMaxTipWidth(80);
  Move();
  ASSERT_TRUE(PumpUntilShown(true));
  RECT wrapped;
  ::GetWindowRect(m_tip.m_hWnd, &wrapped);
  EXPECT_LE(wrapped.right - wrapped.left, 80 + 6);
  EXPECT_GE(wrapped.bottom - wrapped.top, 2 * (one.bottom - one.top) - 6);
}

TEST_F(TooltipCtrl, ClicksLeavingTheAutoPopDelayAndAnInactiveTipTakeItAway) {
  // Long enough to see the tip shown on a busy machine; nothing but the delay takes it away.
  m_tip.SetDelayTime(TTDT_AUTOPOP, 500);
  Move();
  ASSERT_TRUE(PumpUntilShown(true));
  EXPECT_TRUE(PumpUntilShown(false));
  for (UINT message : {WM_LBUTTONDOWN, WM_MOUSELEAVE}) {
    m_tip.SetDelayTime(TTDT_AUTOPOP, 20000);
    Move();
    ASSERT_TRUE(PumpUntilShown(true)) << message;
    MSG msg{m_tool.m_hWnd, message, 0, 0, 0, {}};
    m_tip.RelayEvent(&msg);
    EXPECT_FALSE(m_tip.IsShown()) << message;
  }
  // Inactive, or with the pointer gone from the tool by the time the delay ends: nothing.
  m_tip.Activate(FALSE);
  Move();
  PumpPastTheInitialDelay();
  EXPECT_FALSE(m_tip.IsShown());
  m_tip.Activate(TRUE);
  Move();
  SetCursorPos(300, 200);
  PumpPastTheInitialDelay();
  EXPECT_FALSE(m_tip.IsShown());
}

}  // namespace
