// Leave and hover notices through the thread's loop, headless: the pointer position is the kept
// one (SetCursorPos) and mouse moves are posted as the screen layer posts them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/mouse_track.h"
#include "platform/ui/window.h"

namespace {

std::vector<std::pair<HWND, UINT>> g_trackSeen;
bool g_witnessFired = false;

void CALLBACK WitnessDue(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  g_witnessFired = true;
}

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
  // Runs the loop until `done`; false only after a bound far beyond any wait here.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      m_loop.PumpPending();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      m_loop.WaitForWork(50);
    }
  }
  // Handles what is posted now, then what that posted in turn (a leave answers a move).
  void PumpPosted() {
    m_loop.PumpPending();
    m_loop.PumpPending();
  }
  // Runs the loop until every timer set before now with `ms` or less has fired: a witness timer of
  // `ms` set now falls due last.
  void PumpPastTimers(UINT ms) {
    g_witnessFired = false;
    SetTimer(m_frame, 0x7E57, ms, &WitnessDue);
    ASSERT_TRUE(PumpUntil([] { return g_witnessFired; }));
    PumpPosted();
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
  ASSERT_TRUE(PumpUntil([] { return !g_trackSeen.empty(); }));
  PumpPastTimers(1);
  ASSERT_EQ(g_trackSeen.size(), 1u);
  EXPECT_EQ(g_trackSeen[0], std::make_pair(m_a, WM_MOUSEHOVER));

  // Moves within the window change nothing; the first move over another window leaves, once.
  PostMessageW(m_a, WM_MOUSEMOVE, 0, 0);
  PumpPosted();
  EXPECT_EQ(g_trackSeen.size(), 1u);
  PostMessageW(m_b, WM_MOUSEMOVE, 0, 0);
  PostMessageW(m_b, WM_MOUSEMOVE, 0, 0);
  PumpPosted();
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
  PumpPastTimers(1);
  EXPECT_TRUE(g_trackSeen.empty());
  // Leaving the screen's windows answers every leave request.
  ASSERT_TRUE(Request(m_a, TME_LEAVE));
  ASSERT_TRUE(Request(m_b, TME_LEAVE));
  plat::detail::NotePointerLeft();
  PumpPosted();
  EXPECT_EQ(g_trackSeen.size(), 2u);
  TRACKMOUSEEVENT dead;
  dead.dwFlags = TME_LEAVE;
  dead.hwndTrack = reinterpret_cast<HWND>(0x1);
  EXPECT_FALSE(TrackMouseEvent(&dead));
  EXPECT_FALSE(TrackMouseEvent(nullptr));
}

}  // namespace
