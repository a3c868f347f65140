// Leave and hover notices through the thread's loop, headless: the pointer position is the kept
// one (SetCursorPos) and mouse moves are posted as the screen layer posts them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/input.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/mouse_track.h"
#include "platform/ui/window.h"

namespace {

std::vector<std::pair<HWND, UINT>> g_trackSeen;

LRESULT CALLBACK TrackTestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEHOVER || message == WM_MOUSELEAVE) g_trackSeen.emplace_back(hwnd, message);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class MouseTrack : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = TrackTestProc;
    wc.lpszClassName = L"vektracktest";
    RegisterClassW(&wc);
  }
  void SetUp() override {
    g_trackSeen.clear();
    m_frame = CreateWindowExW(0, L"vektracktest", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                              nullptr);
    m_a = CreateWindowExW(0, L"vektracktest", L"", WS_CHILD | WS_VISIBLE, 10, 10, 40, 20, m_frame, nullptr, nullptr,
                          nullptr);
    m_b = CreateWindowExW(0, L"vektracktest", L"", WS_CHILD | WS_VISIBLE, 100, 10, 40, 20, m_frame, nullptr, nullptr,
                          nullptr);
  }
  void TearDown() override { DestroyWindow(m_frame); }
  // Runs the loop for `ms` milliseconds.
  void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      m_loop.PumpPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  static BOOL Request(HWND hwnd, DWORD flags, DWORD hoverMs = 1) {
    TRACKMOUSEEVENT request;
    request.dwFlags = flags;
    request.hwndTrack = hwnd;
    request.dwHoverTime = hoverMs;
    return TrackMouseEvent(&request);
  }
  plat::MessageLoop m_loop;
  HWND m_frame = nullptr, m_a = nullptr, m_b = nullptr;
};

TEST_F(MouseTrack, HoverComesWhileThePointerRestsAndLeaveWhenItMovesOnOnce) {
  SetCursorPos(20, 15);
  ASSERT_TRUE(Request(m_a, TME_LEAVE | TME_HOVER));
  TRACKMOUSEEVENT query;
  query.dwFlags = TME_QUERY;
  query.hwndTrack = m_a;
  ASSERT_TRUE(TrackMouseEvent(&query));
  EXPECT_EQ(query.dwFlags, TME_LEAVE | TME_HOVER);
  EXPECT_EQ(query.dwHoverTime, 1u);
  Pump(60);
  ASSERT_EQ(g_trackSeen.size(), 1u);
  EXPECT_EQ(g_trackSeen[0], std::make_pair(m_a, WM_MOUSEHOVER));

  // Moves within the window change nothing; the first move over another window leaves, once.
  PostMessageW(m_a, WM_MOUSEMOVE, 0, 0);
  Pump(20);
  EXPECT_EQ(g_trackSeen.size(), 1u);
  PostMessageW(m_b, WM_MOUSEMOVE, 0, 0);
  PostMessageW(m_b, WM_MOUSEMOVE, 0, 0);
  Pump(20);
  ASSERT_EQ(g_trackSeen.size(), 2u);
  EXPECT_EQ(g_trackSeen[1], std::make_pair(m_a, WM_MOUSELEAVE));
  query.dwFlags = TME_QUERY;
  ASSERT_TRUE(TrackMouseEvent(&query));
  EXPECT_EQ(query.dwFlags, 0u);
}

TEST_F(MouseTrack, APointerElsewhereGetsNoHoverAndCancelledRequestsNothing) {
  SetCursorPos(110, 15);  // over b
  ASSERT_TRUE(Request(m_a, TME_HOVER));
  ASSERT_TRUE(Request(m_b, TME_LEAVE));
  ASSERT_TRUE(Request(m_b, TME_CANCEL | TME_LEAVE));
  plat::detail::NotePointerLeft();
  Pump(60);
  EXPECT_TRUE(g_trackSeen.empty());
  // Leaving the screen's windows answers every leave request.
  ASSERT_TRUE(Request(m_a, TME_LEAVE));
  ASSERT_TRUE(Request(m_b, TME_LEAVE));
  plat::detail::NotePointerLeft();
  Pump(20);
  EXPECT_EQ(g_trackSeen.size(), 2u);
  TRACKMOUSEEVENT dead;
  dead.dwFlags = TME_LEAVE;
  dead.hwndTrack = reinterpret_cast<HWND>(0x1);
  EXPECT_FALSE(TrackMouseEvent(&dead));
  EXPECT_FALSE(TrackMouseEvent(nullptr));
}

}  // namespace
