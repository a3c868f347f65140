// The splash screen on an X server: its thread's window shown through the display thread and read
// back from the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/skin_images.h"
#include "app/splash.h"
#include "core/settings.h"
#include "net/request_ids.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/screen.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

// Last: the X headers define names (None, Bool, Status) that others use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Reads the root window, so the colour is the one really on the screen. A failed read gives
// 0xFFFFFFFF, which Near sees as white: 20 away from the band's 235, beyond the tolerance of 16.
DWORD ScreenPixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<DWORD>(p & 0xFFFFFF);
}

bool Near(DWORD rgb, int r, int g, int b, int tolerance = 16) {
  return std::abs(static_cast<int>((rgb >> 16) & 0xFF) - r) <= tolerance &&
         std::abs(static_cast<int>((rgb >> 8) & 0xFF) - g) <= tolerance &&
         std::abs(static_cast<int>(rgb & 0xFF) - b) <= tolerance;
}

TEST(SplashE2e, TheSlideShowWithHalfTheBarAppearsOnScreen) {
  if (vektest::RunUnderXvfb()) return;
  CVekSettings::GetInstance()->SetText(VS_ProgramFolder,
                                       CString(((vektest::SourceDir() / "data").wstring() + L"\\").c_str()));
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  // The test's own connection, used only to read pixels back.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  const LONG id = NextRequestId();
  CRequestState* request = RIdMgr::GetInstance()->GetState(id);
  request->AddExpected(200);
  // 100 of 200 received makes half the bar.
  request->AddReceived(100);
  request->SetState(CRequestState::kReceiving);
  StartSplash();
  SetSplashTrackedRequestId(id);
  ShowBigSplash();

  CSplashThread* thread = g_pSplashThread.load();
  ASSERT_NE(thread, nullptr);
  HWND hwnd = nullptr;
  RECT r{};
  bool barShown = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end && !barShown) {
    // The window belongs to the splash thread, but this thread still has to serve the screen and
    // its own messages while it waits.
    plat::screen::Pump();
    loop.PumpPending();
    hwnd = thread->Splash().Created();
    // The window may still be missing or at its small size. The width test keeps the pixel from
    // being read until the slide show is on; column 100 of the bar lies well inside the 223 that
    // half fills.
    if (hwnd && ::GetWindowRect(hwnd, &r) && r.right - r.left == 480)
      barShown = Near(ScreenPixel(display, r.left + 17 + 100, r.top + 380), 40, 170, 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(barShown) << std::hex << ScreenPixel(display, r.left + 117, r.top + 380);
  EXPECT_EQ(r.bottom - r.top, 440);
  // Half the bar: its 223 columns end at x 239; the plain band follows.
  EXPECT_TRUE(Near(ScreenPixel(display, r.left + 17 + 221, r.top + 380), 40, 170, 60));
  EXPECT_TRUE(Near(ScreenPixel(display, r.left + 17 + 240, r.top + 380), 235, 235, 240))
      << std::hex << ScreenPixel(display, r.left + 257, r.top + 380);

  EndSplash();
  EXPECT_FALSE(::IsWindow(hwnd));
  // The wait has a limit, so a thread that never ends fails the count below instead of hanging the
  // run.
  for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       LiveSplashThreads() > 0 && std::chrono::steady_clock::now() < giveUp;) {
    plat::screen::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(LiveSplashThreads(), 0);
  plat::screen::Pump();
  plat::screen::Close();
  XCloseDisplay(display);
  // Released only after the splash threads are gone, since they paint with these pictures.
  ReleaseAllSkinImages();
  RIdMgr::GetInstance()->Remove(id);
}

}  // namespace
