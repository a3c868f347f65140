/*
 * Drives the splash window in two ways: directly on the test's thread, and through StartSplash,
 * ShowBigSplash and EndSplash, which run it on a thread of its own. Direct tests send WM_PAINT and
 * read the window's surface, so the status, progress and slide are up to date as soon as Paint
 * returns. Threaded tests poll with a limit where the window appears some time after StartSplash.
 * Where the order matters, g_release and the create hook hold the thread back before its window
 * exists.
 */
#include "app/splash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/skin_images.h"
#include "core/settings.h"
#include "net/request_ids.h"
#include "platform/thread/message_loop.h"
#include "platform/time/time.h"
#include "tests/app/splash_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using splashtest::g_release;
using splashtest::HoldBeforeCreate;
using splashtest::WaitFor;

// The surface is stored row by row, width pixels to a row; the top byte is dropped. A missing
// surface or a point outside gives 0xFFFFFFFF.
DWORD WindowPixel(HWND hwnd, int x, int y) {
  auto surface = plat::GetWindowSurface(hwnd);
  if (!surface || x < 0 || y < 0 || x >= surface->width || y >= surface->height) return 0xFFFFFFFF;
  return surface->pixels[static_cast<std::size_t>(y) * surface->width + x] & 0xFFFFFF;
}

bool Near(DWORD rgb, int r, int g, int b, int tolerance = 12) {
  return std::abs(static_cast<int>((rgb >> 16) & 0xFF) - r) <= tolerance &&
         std::abs(static_cast<int>((rgb >> 8) & 0xFF) - g) <= tolerance &&
         std::abs(static_cast<int>(rgb & 0xFF) - b) <= tolerance;
}

class Splash : public splashtest::SplashFixture {
protected:
  void Paint(CSplashWnd& splash) { ::SendMessageW(splash.Created(), WM_PAINT, 0, 0); }
};

TEST_F(Splash, SmallModeShowsTheSplashPictureAndIgnoresCloseUntilAllowed) {
  plat::MessageLoop loop;
  CSplashWnd splash;
  ASSERT_TRUE(splash.CreateSplash());
  const HWND hwnd = splash.Created();
  EXPECT_EQ(splash.Width(), 400);
  EXPECT_EQ(splash.Height(), 250);
  EXPECT_EQ(splash.StatusIndex(), 1);
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 400) / 2);
  Paint(splash);
  EXPECT_TRUE(Near(WindowPixel(hwnd, 80, 80), 43 + 10, 58 + 10, 110)) << std::hex << WindowPixel(hwnd, 80, 80);

  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);  // Alt+F4
  EXPECT_TRUE(::IsWindow(hwnd));
  splash.AllowClose();
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(splash.Created(), nullptr);
}

TEST_F(Splash, SlideShowDrawsTheStatusAndTheCroppedBarOfTheTrackedRequest) {
  plat::MessageLoop loop;
  CSplashWnd splash;
  ASSERT_TRUE(splash.CreateSplash());
  const HWND hwnd = splash.Created();
  RECT before{};
  ::GetWindowRect(hwnd, &before);
  ASSERT_TRUE(splash.EnterSlideShow());
  EXPECT_TRUE(splash.EnterSlideShow());  // already on
  RECT after{};
  ::GetWindowRect(hwnd, &after);
  EXPECT_EQ(after.right - after.left, 480);
  EXPECT_EQ(after.bottom - after.top, 440);
  // The centre stays put: half of 400 is 200 and half of 480 is 240, so the left edge moves 40 to
  // the left and the top 220 - 125 = 95 up.
  EXPECT_EQ(after.left, before.left + 200 - 240);
  EXPECT_EQ(after.top, before.top + 125 - 220);

  const LONG id = NextRequestId();
  CRequestState* request = RIdMgr::GetInstance()->GetState(id);
  request->AddExpected(200);
  request->AddReceived(100);
  request->SetState(CRequestState::kReceiving);
  splash.SetTrackedRequestId(id);
  Paint(splash);
  EXPECT_EQ(splash.StatusIndex(), 4);
  EXPECT_FLOAT_EQ(splash.Progress(), 0.5f);
  // 446 * 0.5 = 223 columns of the bar from x 17, its own colours (green 150 + 4 per row).
  for (const int x : {17, 120, 239}) EXPECT_TRUE(Near(WindowPixel(hwnd, x, 380), 40, 170, 60)) << x;
  // The bar fills x 17 to 239. One column before it, one just past it and one far right must show
  // the plain band; 240, the edge itself, is not checked.
  for (const int x : {16, 241, 400}) EXPECT_TRUE(Near(WindowPixel(hwnd, x, 380), 235, 235, 240)) << x;
  // "DOWNLOADING..." in 0x72718C, centred on x 223 (half the bar), around row 407.
  int text = 0, farRight = 0;
  // Counts pixels near the text colour, split at x 300: enough on the left show that the text is
  // there, none on the right bound its end.
  for (int y = 396; y < 420; ++y)
    for (int x = 0; x < 480; ++x)
      if (Near(WindowPixel(hwnd, x, y), 0x72, 0x71, 0x8C, 40)) (x < 300 ? text : farRight)++;
  EXPECT_GT(text, 40);
  EXPECT_EQ(farRight, 0);

  // Done fills the whole bar, although only 100 of 200 arrived: x 457 lies near the end of its 446
  // columns.
  request->SetState(CRequestState::kDone);
  Paint(splash);
  EXPECT_EQ(splash.StatusIndex(), 5);
  EXPECT_TRUE(Near(WindowPixel(hwnd, 17 + 440, 380), 40, 170, 60));
  RIdMgr::GetInstance()->Remove(id);
}

TEST_F(Splash, ASlideStaysFor15000MsAndChangesAt15001) {
  plat::MessageLoop loop;
  // A clock set by hand makes the 15 second limit exact and costs no waiting.
  plat::ManualClock clock(1'800'000'000'000LL);
  plat::ScopedClock useClock(clock);
  CSplashWnd splash;
  ASSERT_TRUE(splash.CreateSplash());
  ASSERT_TRUE(splash.EnterSlideShow());
  const HWND hwnd = splash.Created();
  const LONGLONG start = 1'800'000'000'000LL;
  clock.SetWallMs(start);
  Paint(splash);
  EXPECT_EQ(splash.SlideIndex(), 0);
  EXPECT_TRUE(Near(WindowPixel(hwnd, 0, 100), 60, 105, 140, 16)) << std::hex << WindowPixel(hwnd, 0, 100);
  clock.SetWallMs(start + 15000);
  Paint(splash);
  EXPECT_EQ(splash.SlideIndex(), 0);
  clock.SetWallMs(start + 15001);
  Paint(splash);
  EXPECT_EQ(splash.SlideIndex(), 1);
  EXPECT_TRUE(Near(WindowPixel(hwnd, 0, 100), 140, 60, 105, 16)) << std::hex << WindowPixel(hwnd, 0, 100);
  // Cycles 0..4 and back to 0.
  LONGLONG now = start + 15001;
  // The time grows before each call, so each step is 1 ms over the limit: from slide 1 to 2, 3, 4
  // and then 0.
  for (int i = 0; i < 4; ++i) splash.StepSlide(now += 15001);
  EXPECT_EQ(splash.SlideIndex(), 0);
}

TEST_F(Splash, WithoutTheFirstSlideTheSlideShowIsRefused) {
  plat::MessageLoop loop;
  vektest::TempDir dir;
  vektest::WriteFile(dir / "textures" / "black.png", vektest::ReadFile(vektest::SourceDir() / "data/textures/black.png"));
  CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString((dir.path().wstring() + L"\\").c_str()));
  // The fixture has loaded the slides already; without this release the slide show would find
  // them.
  ReleaseSkinImages();
  LoadSkinImage(kSkinSplashSmall);  // the fallback picture
  CSplashWnd splash;
  ASSERT_TRUE(splash.CreateSplash());
  EXPECT_FALSE(splash.EnterSlideShow());
  EXPECT_FALSE(splash.IsBigMode());
  // The window takes its size from the picture, here the 8 wide fallback, and the refused slide
  // show leaves it so.
  EXPECT_EQ(splash.Width(), 8);
}

TEST_F(Splash, RunsOnItsOwnThreadAndEndsOnRequest) {
  StartSplash();
  CSplashThread* thread = g_pSplashThread.load();
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(WaitFor([&] { return thread->Splash().Created() != nullptr; }));
  const HWND hwnd = thread->Splash().Created();
  EXPECT_NE(plat::GetWindowThread(hwnd), plat::GetCurrentThreadId());
  StartSplash();  // one runs: nothing new
  EXPECT_EQ(g_pSplashThread.load(), thread);
  EXPECT_EQ(LiveSplashThreads(), 1);

  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindow(hwnd));

  EXPECT_TRUE(ShowBigSplash());
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right - r.left, 480);
  // The thread keeps painting: the slide's lower band shows up without being asked for.
  EXPECT_TRUE(WaitFor([&] { return Near(WindowPixel(hwnd, 300, 430), 235, 235, 240); }));

  EndSplash();
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(g_pSplashThread.load(), nullptr);
  // Returned only once the thread has ended, its object and windows gone.
  EXPECT_EQ(LiveSplashThreads(), 0);
  EndSplash();  // nothing runs: nothing to do
}

TEST_F(Splash, TheSlideShowAskedBeforeTheWindowExistsMakesItAtSlideSize) {
  // Must be false before the thread starts, or the hook would let it straight through.
  g_release = false;
  SetSplashBeforeCreateHook(&HoldBeforeCreate);
  StartSplash();
  CSplashThread* thread = g_pSplashThread.load();
  ASSERT_NE(thread, nullptr);
  // No window yet, so false, but the wish is kept: once released, the thread makes its window at
  // 480 x 440.
  EXPECT_FALSE(ShowBigSplash());
  g_release = true;
  ASSERT_TRUE(WaitFor([&] { return thread->Splash().Created() != nullptr; }));
  RECT r{};
  ::GetWindowRect(thread->Splash().Created(), &r);
  EXPECT_EQ(r.right - r.left, 480);
  EXPECT_EQ(r.bottom - r.top, 440);
  EndSplash();
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Shown while a window of this thread is active, the splash deactivates that window through this
// thread: an end asked meanwhile answers it, and returns once the splash thread has ended.
TEST_F(Splash, AnEndAskedWhileTheWindowIsMadeAnswersItsActivationAndEndsTheThread) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = L"veksplashowner";
  (void)RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, L"veksplashowner", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  ::SetActiveWindow(owner);
  // The splash needs an active window to take over from, or this case would not be met.
  ASSERT_EQ(::GetActiveWindow(), owner);
  g_release = false;
  SetSplashBeforeCreateHook(&HoldBeforeCreate);
  StartSplash();
  ASSERT_NE(g_pSplashThread.load(), nullptr);
  // Released just before EndSplash, so the window can be made while EndSplash waits. Its
  // activation sends messages to this thread; a wait that did not answer them would leave both
  // threads blocked.
  g_release = true;
  EndSplash();
  EXPECT_EQ(LiveSplashThreads(), 0);
  ::DestroyWindow(owner);
}

}  // namespace
