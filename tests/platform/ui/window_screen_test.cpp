// The window model's screen side, headless: non-client bands, coordinates, z-order, activation,
// painting passes and dropped files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/thread/message_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

// Filled by ScreenWindowProc and read by the tests. Creating or activating a window adds entries
// too, so a test clears the log again just before the step it wants to check.
std::vector<std::string> g_screenLog;
// Counts the WM_PAINT messages the procedure still has to swallow. SetUp does not reset it, so a
// test that sets it must also use it up, or the next test's paints go unanswered.
int g_paintsToIgnore = 0;

LRESULT CALLBACK ScreenWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      // Logged before the choice below, so swallowed paints appear in the log as well.
      g_screenLog.push_back("paint");
      // Left invalid on purpose: the loop must come back to it.
      if (g_paintsToIgnore > 0) {
        --g_paintsToIgnore;
        return 0;
      }
      break;
    case WM_POWERBROADCAST: g_screenLog.push_back("power " + std::to_string(wParam)); return TRUE;
    case WM_ACTIVATE: g_screenLog.push_back(LOWORD(wParam) == WA_INACTIVE ? "inactive" : "active"); break;
    // The handle in wParam is the handler's to release, and DragFinish does that. The checks here
    // expect a drop of exactly three files whose first path has 10 characters.
    case WM_DROPFILES: {
      auto drop = reinterpret_cast<HDROP>(wParam);
      wchar_t first[64];
      // Index 0xFFFFFFFF asks for the number of files instead of a name.
      g_screenLog.push_back(std::to_string(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0)));
      DragQueryFileW(drop, 0, first, 64);
      g_screenLog.push_back(std::string(first, first + wcslen(first)));
      // Without a buffer the call returns the length needed, not counting the terminator:
      // "/tmp/a.vkx" is 10.
      EXPECT_EQ(DragQueryFileW(drop, 0, nullptr, 0), 10u);
      // Room for 4 holds 3 characters and the terminator, and the result counts only the
      // characters.
      EXPECT_EQ(DragQueryFileW(drop, 0, first, 4), 3u);
      // The indexes of three files run from 0 to 2, so 3 is the first one out of range.
      EXPECT_EQ(DragQueryFileW(drop, 3, first, 64), 0u);
      DragFinish(drop);
      EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Every test has to destroy the windows it makes, because TearDown compares the number of live
// windows with the number at the start.
class WindowScreen : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = ScreenWindowProc;
    wc.lpszClassName = L"vekscreentest";
    RegisterClassW(&wc);
  }
  void SetUp() override { g_screenLog.clear(); }
  void TearDown() override { EXPECT_EQ(plat::LiveWindowCount(), m_before); }

  // Takes edges and passes on a size: {0, 93, 1020, 663} becomes 1020 wide and 570 high. For a
  // child the edges count from the parent's client area, and the menu argument carries its control
  // id.
  static HWND Make(DWORD style, RECT r, HWND parent = nullptr, HMENU menu = nullptr, DWORD ex = 0) {
    return CreateWindowExW(ex, L"vekscreentest", L"", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent, menu, nullptr, nullptr);
  }

  // Initialised when the fixture object is built, before the test body runs, so windows that
  // already existed are not held against the test.
  std::size_t m_before = plat::LiveWindowCount();
};

TEST_F(WindowScreen, CaptionAndMenuBarPushTheClientAreaDown) {
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 34);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENUSIZE), 19);
  EXPECT_EQ(GetSystemMetrics(SM_CXDLGFRAME), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CYDLGFRAME), 0);

  auto menu = reinterpret_cast<HMENU>(0x77);
  HWND frame = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 1024, 721}, nullptr, menu);
  HWND view = Make(WS_CHILD | WS_VISIBLE, {0, 0, 1024, 668}, frame, reinterpret_cast<HMENU>(1));
  HWND viewport = Make(WS_CHILD | WS_VISIBLE, {0, 93, 1020, 663}, view, reinterpret_cast<HMENU>(1050));
  RECT r;
  ASSERT_TRUE(GetClientRect(frame, &r));
  // The caption's 34 and the menu bar's 19 pixels make 53, which leaves 668 of the 721, just the
  // height of the view.
  EXPECT_EQ(r, (RECT{0, 0, 1024, 721 - 53}));
  POINT p{0, 0};
  ASSERT_TRUE(ClientToScreen(viewport, &p));
  // The frame's bands give 53, the view starts at 0 below them and the viewport at 93 in the view:
  // 53 + 0 + 93 = 146.
  EXPECT_EQ(p, (POINT{0, 146}));
  ASSERT_TRUE(GetWindowRect(viewport, &r));
  EXPECT_EQ(r, (RECT{0, 146, 1020, 716}));
  POINT q{10, 200};
  ASSERT_TRUE(ScreenToClient(view, &q));
  // The view's client area starts at 53 on the screen, so 200 becomes 147.
  EXPECT_EQ(q, (POINT{10, 147}));
  POINT m{5, 5};
  // The result packs the shift that was applied, x in the low word and y in the high one. Bands
  // play no part, since both sides are client areas.
  EXPECT_EQ(MapWindowPoints(viewport, frame, &m, 1), MAKELONG(0, 93));
  EXPECT_EQ(m, (POINT{5, 98}));

  // Hit-testing the screen: the caption is the frame's, below it the deepest child.
  EXPECT_EQ(WindowFromPoint({10, 10}), frame);
  // The viewport covers 146 to 716 on the screen. At 100 only the view is there, at 200 the
  // viewport lies over it.
  EXPECT_EQ(WindowFromPoint({10, 100}), view);
  EXPECT_EQ(WindowFromPoint({10, 200}), viewport);
  EXPECT_EQ(WindowFromPoint({2000, 10}), nullptr);
  EXPECT_EQ(SendMessageW(frame, WM_NCHITTEST, 0, MAKELPARAM(10, 10)), HTCAPTION);
  EXPECT_EQ(SendMessageW(frame, WM_NCHITTEST, 0, MAKELPARAM(10, 60)), HTCLIENT);

  // Without its menu bar the client area grows by 19 pixels.
  EXPECT_EQ(GetMenu(frame), menu);
  ASSERT_TRUE(SetMenu(frame, nullptr));
  p = POINT{0, 0};
  ClientToScreen(viewport, &p);
  // Only the caption is left above the client area: 34 + 93 = 127.
  EXPECT_EQ(p, (POINT{0, 127}));

  // A caption-less pop-up keeps client = window.
  HWND splash = Make(WS_POPUP | WS_VISIBLE, {100, 100, 500, 400});
  ASSERT_TRUE(GetClientRect(splash, &r));
  EXPECT_EQ(r, (RECT{0, 0, 400, 300}));
  p = POINT{0, 0};
  ClientToScreen(splash, &p);
  EXPECT_EQ(p, (POINT{100, 100}));
  EXPECT_EQ(WindowFromPoint({110, 110}), splash);  // shown last: on top
  DestroyWindow(splash);
  // The view and the viewport go down with the frame, which brings the live count back.
  DestroyWindow(frame);
}

TEST_F(WindowScreen, ZOrderActivationAndPopups) {
  HWND a = Make(WS_OVERLAPPED | WS_VISIBLE, {0, 0, 50, 50});
  HWND b = Make(WS_OVERLAPPED | WS_VISIBLE, {0, 0, 50, 50});
  HWND top = Make(WS_OVERLAPPED | WS_VISIBLE, {0, 0, 50, 50}, nullptr, nullptr, WS_EX_TOPMOST);
  EXPECT_EQ(GetActiveWindow(), top);
  std::vector<HWND> order;
  // The walk runs from the top window down. A lambda used as a callback cannot capture, so the
  // vector travels through the LPARAM.
  EnumWindows([](HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&order));
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], top);
  EXPECT_EQ(order[1], b);
  EXPECT_EQ(order[2], a);

  g_screenLog.clear();
  EXPECT_TRUE(SetForegroundWindow(a));
  EXPECT_EQ(GetForegroundWindow(), a);
  // The window that loses activation hears of it before the one that gains it.
  EXPECT_EQ(g_screenLog, (std::vector<std::string>{"inactive", "active"}));
  EXPECT_EQ(WindowFromPoint({1, 1}), top) << "the top-most band stays above";
  SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(plat::TopLevelWindows()[0], top);

  // Owned pop-ups: the one active last.
  HWND p1 = Make(WS_POPUP | WS_VISIBLE, {0, 0, 10, 10}, a);
  HWND p2 = Make(WS_POPUP | WS_VISIBLE, {0, 0, 10, 10}, a);
  EXPECT_EQ(GetLastActivePopup(a), p2);
  SetActiveWindow(p1);
  EXPECT_EQ(GetLastActivePopup(a), p1);
  // A window that owns no pop-ups is its own answer.
  EXPECT_EQ(GetLastActivePopup(b), b);
  DestroyWindow(p1);
  EXPECT_EQ(GetLastActivePopup(a), p2);

  // Activating an owner keeps the windows it owns above it, the one active last on top (before,
  // the owner rose over its modeless dialog and took the clicks meant for it).
  HWND owner = Make(WS_OVERLAPPED | WS_VISIBLE, {100, 100, 200, 200});
  HWND d1 = Make(WS_POPUP | WS_VISIBLE, {110, 110, 150, 150}, owner);
  HWND d2 = Make(WS_POPUP | WS_VISIBLE, {120, 120, 160, 160}, owner);
  // Makes d1 the pop-up active last, although d2 was created later, so the two orders can be told
  // apart.
  SetActiveWindow(d1);
  SetActiveWindow(owner);
  EXPECT_EQ(GetActiveWindow(), owner);
  // This point lies in all three windows. The next one is past d1's edge at 150 but inside d2 and
  // the owner, and the last is in the owner alone.
  EXPECT_EQ(WindowFromPoint({125, 125}), d1);
  EXPECT_EQ(WindowFromPoint({155, 155}), d2);
  EXPECT_EQ(WindowFromPoint({105, 105}), owner);
  for (HWND h : {d1, d2, owner}) DestroyWindow(h);

  // Minimising and restoring.
  EXPECT_TRUE(ShowWindow(b, SW_MINIMIZE));
  EXPECT_TRUE(IsIconic(b));
  ShowWindow(b, SW_RESTORE);
  EXPECT_FALSE(IsIconic(b));
  // The pop-up p2 is still alive here and goes down with its owner a.
  for (HWND h : {a, b, top}) DestroyWindow(h);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowScreen, AWindowLeftInvalidIsPaintedAgainOnTheNextPass) {
  plat::MessageLoop loop;
  HWND w = Make(WS_POPUP, {0, 0, 40, 40});
  EXPECT_FALSE(plat::PaintOnePending(plat::GetCurrentThreadId())) << "hidden windows are not painted";
  ShowWindow(w, SW_SHOWNA);
  RECT r;
  EXPECT_TRUE(GetUpdateRect(w, &r, FALSE));
  EXPECT_EQ(r, (RECT{0, 0, 40, 40}));

  // The handler ignores two paints; the loop keeps coming back before it idles.
  g_paintsToIgnore = 2;
  g_screenLog.clear();
  int idles = 0;
  loop.PostTask([] {});
  // The idle callback ends the loop, and the code it posts becomes Run's result. Had the loop
  // idled before the window was valid, fewer paints would be in the log.
  const int code = loop.Run([&](LONG) {
    ++idles;
    PostQuitMessage(5);
    return false;
  });
  EXPECT_EQ(code, 5);
  // Two swallowed paints and a third that reaches DefWindowProcW, which validates the window and
  // so ends the series.
  EXPECT_EQ(g_screenLog, (std::vector<std::string>{"paint", "paint", "paint"}));
  EXPECT_EQ(idles, 1);
  EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));

  // Parts join into one rectangle; validating it all ends the paints.
  RECT a{1, 2, 5, 6}, b{10, 0, 20, 4};
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  EXPECT_TRUE(GetUpdateRect(w, &r, FALSE));
  // The smallest left and top with the largest right and bottom: 1 and 0, 20 and 6.
  EXPECT_EQ(r, (RECT{1, 0, 20, 6}));
  // The first part covers only a corner of the joined area, so something stays invalid.
  ValidateRect(w, &a);
  EXPECT_TRUE(GetUpdateRect(w, &r, FALSE));
  RedrawWindow(w, nullptr, nullptr, RDW_VALIDATE);
  EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
  g_screenLog.clear();
  // RDW_UPDATENOW paints before the call returns; no loop runs here.
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(g_screenLog, (std::vector<std::string>{"paint"}));
  DestroyWindow(w);
}

TEST_F(WindowScreen, DroppedFilesAndPowerNoticesArrivePosted) {
  plat::MessageLoop loop;
  HWND w = Make(WS_POPUP, {0, 0, 40, 40});
  EXPECT_FALSE(plat::PostDrop(w, {L"/tmp/a.vkx"}, {1, 1})) << "not accepting files yet";
  DragAcceptFiles(w, TRUE);
  ASSERT_TRUE(plat::PostDrop(w, {L"/tmp/a.vkx", L"/tmp/b.vkx", L"/tmp/c.vkx"}, {3, 4}));
  loop.PumpPending();
  // The refused drop left nothing in the queue, so the log holds one drop: its file count, then
  // its first path.
  EXPECT_EQ(g_screenLog, (std::vector<std::string>{"3", "/tmp/a.vkx"}));

  // Suspend and resume notices reach every top-level window.
  g_screenLog.clear();
  plat::screen::InjectPowerNotice(0);
  plat::screen::InjectPowerNotice(7);
  loop.PumpPending();
  EXPECT_EQ(g_screenLog, (std::vector<std::string>{"power 0", "power 7"}));
  DestroyWindow(w);
}

}  // namespace
