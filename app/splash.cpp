#include "app/splash.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "app/main_view_utils.h"
#include "app/skin_images.h"
#include "net/request_ids.h"
#include "platform/gdi/gdiplus.h"
#include "platform/input/input.h"
#include "platform/thread/message_loop.h"
#include "platform/time/time.h"

std::atomic<CSplashThread*> g_pSplashThread{nullptr};

namespace {

constexpr const wchar_t* kOwnerClass = L"VekSplashOwner";
constexpr const wchar_t* kSplashClass = L"VekSplash";
constexpr UINT kFirstStatusString = 62615;  // status index 1; 2..5 follow
constexpr int kBarX = 17;
constexpr int kBarY = 375;
constexpr int kStatusCentreY = 407;
constexpr DWORD kStatusColour = 0xFF72718C;
constexpr auto kCloseWait = std::chrono::seconds(5);

std::atomic<int> g_liveThreads{0};

// Handles of splash threads asked to end and not yet seen ended.
std::mutex g_splashEndingMutex;
std::vector<HANDLE> g_splashEndingThreads;

void KeepEndingSplashThread(HANDLE thread) {
  if (!thread) return;
  std::lock_guard lock(g_splashEndingMutex);
  g_splashEndingThreads.push_back(thread);
}
std::atomic<void (*)()> g_beforeCreate{nullptr};

void RegisterClasses() {
  // A second registration fails harmlessly: the classes live for the process.
  WNDCLASSW owner{};
  owner.lpfnWndProc = &DefWindowProcW;
  owner.lpszClassName = kOwnerClass;
  RegisterClassW(&owner);
  WNDCLASSW splash{};
  splash.lpfnWndProc = &DefWindowProcW;
  splash.hCursor = LoadCursorW(nullptr, IDC_WAIT);
  splash.lpszClassName = kSplashClass;
  RegisterClassW(&splash);
}

int ImageWidth(const std::shared_ptr<Gdiplus::Image>& image) {
  return image ? static_cast<int>(image->GetWidth()) : 0;
}
int ImageHeight(const std::shared_ptr<Gdiplus::Image>& image) {
  return image ? static_cast<int>(image->GetHeight()) : 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSplashWnd::CSplashWnd() = default;

CSplashWnd::~CSplashWnd() {
  if (m_hWnd) DestroyWindow();
  if (m_owner.m_hWnd) m_owner.DestroyWindow();
  m_slideTimestamp = 0;
}

BOOL CSplashWnd::CreateSplash() {
  RegisterClasses();
  m_owner.CreateEx(0, kOwnerClass, L"", WS_POPUP, CRect(0, 0, 0, 0), nullptr, 0);

  const auto small = GetSkinImage(kSkinSplashSmall);
  const auto first = GetSkinImage(kSkinSlideFirst);
  int width = m_width.load();
  int height = m_height.load();
  if (small && !m_bigMode.load()) {
    width = ImageWidth(small);
    height = ImageHeight(small);
  } else if (first) {
    width = ImageWidth(first);
    height = ImageHeight(first);
  }
  if (width < 1 || height < 1) width = height = 256;
  m_width.store(width);
  m_height.store(height);
  // The size is already the slide size when the slide show was asked for first.
  if (m_bigMode.load() && first) m_resizePending.store(false);

  if (!CreateEx(0, kSplashClass, L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, width, height),
                m_owner.m_hWnd ? &m_owner : nullptr, 0))
    return FALSE;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  ::SetWindowPos(m_hWnd, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
  m_statusIndex.store(1);
  m_created.store(m_hWnd);
  if (const DWORD waiter = m_creationWaiter.load()) plat::WakeSentCallWait(waiter);
  return TRUE;
}

bool CSplashWnd::EnterSlideShow() {
  if (m_bigMode.load()) return true;
  const auto first = GetSkinImage(kSkinSlideFirst);
  if (!first) return false;
  m_bigMode.store(true);
  m_resizePending.store(true);
  const HWND hwnd = m_created.load();
  if (!hwnd || !m_owner.m_hWnd) return false;
  const bool ok = ResizeAroundCentre(ImageWidth(first), ImageHeight(first));
  if (ok) m_resizePending.store(false);
  return ok;
}

bool CSplashWnd::ResizeAroundCentre(int width, int height) {
  if (width < 1 || height < 1) return false;
  const HWND hwnd = m_created.load();
  RECT client{};
  ::GetClientRect(hwnd, &client);
  POINT centre{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
  ::ClientToScreen(hwnd, &centre);
  m_width.store(width);
  m_height.store(height);
  ::SetWindowPos(hwnd, nullptr, centre.x - width / 2, centre.y - height / 2, width, height, SWP_NOZORDER);
  return true;
}

void CSplashWnd::UpdateRequestStatus() {
  const LONG id = m_trackedRequestId.load();
  if (id == -1) return;
  const CRequestState* request = RIdMgr::GetInstance()->GetState(id);
  switch (request->GetState()) {
    case CRequestState::kSent: m_statusIndex.store(2); break;
    case CRequestState::kFirstBytes: m_statusIndex.store(3); break;
    case CRequestState::kReceiving: m_statusIndex.store(4); break;
    case CRequestState::kDone: m_statusIndex.store(5); break;
    default: break;
  }
  m_progress = request->GetRatio();
}

void CSplashWnd::StepSlide(LONGLONG nowMs) {
  if (m_slideTimestamp == 0) {
    m_slideTimestamp = nowMs;
  } else if (nowMs - m_slideTimestamp > kSlideMs) {
    m_slideIndex = (m_slideIndex + 1) % kSlideCount;
    m_slideTimestamp = nowMs;
  }
}

void CSplashWnd::OnPaint() {
  // The window is left invalid on purpose: the loop keeps painting, which drives the slide
  // change and the progress bar without a timer.
  const bool big = m_bigMode.load();
  const auto small = GetSkinImage(kSkinSplashSmall);
  const auto first = GetSkinImage(kSkinSlideFirst);
  if ((!big && !small) || (big && !first)) return;
  HDC dc = ::GetDC(m_hWnd);
  if (!big) {
    Gdiplus::Graphics graphics(dc);
    graphics.DrawImage(small.get(), 0, 0, m_width.load(), m_height.load());
  } else {
    if (m_resizePending.load() && m_owner.m_hWnd && ResizeAroundCentre(ImageWidth(first), ImageHeight(first)))
      m_resizePending.store(false);
    PaintSlides(dc);
  }
  ::ReleaseDC(m_hWnd, dc);
  plat::Sleep(50);
}

void CSplashWnd::PaintSlides(HDC dc) {
  const int width = m_width.load();
  const int height = m_height.load();
  Gdiplus::Bitmap frame(width, height, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&frame);

  StepSlide(plat::WallMilliseconds());
  auto slide = GetSkinImage(kSkinSlideFirst + m_slideIndex);
  if (!slide) slide = GetSkinImage(kSkinSlideFirst);
  if (slide) graphics.DrawImage(slide.get(), 0, 0, width, height);

  UpdateRequestStatus();
  const auto bar = GetSkinImage(kSkinProgressBar);
  const int barWidth = ImageWidth(bar);
  const int status = m_statusIndex.load();
  if (status != 0) {
    CString text;
    LoadStringById(kFirstStatusString + static_cast<UINT>(status - 1), text);
    if (!text.IsEmpty()) {
      Gdiplus::Font font(InterfaceFontFamily(), InterfaceFontSize(), Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
      Gdiplus::SolidBrush brush{Gdiplus::Color(kStatusColour)};
      Gdiplus::RectF box;
      graphics.MeasureString(text.GetString(), text.GetLength(), &font, Gdiplus::PointF(0, 0), &box);
      // Centred on the middle of the progress bar, not of the window.
      const Gdiplus::PointF at(static_cast<float>(barWidth / 2) - box.Width / 2,
                               static_cast<float>(kStatusCentreY) - box.Height / 2);
      graphics.DrawString(text.GetString(), text.GetLength(), &font, at, &brush);
    }
  }
  if (m_trackedRequestId.load() != -1 && bar) {
    const int w = static_cast<int>(static_cast<float>(barWidth) * m_progress);
    if (w > 0) {
      // Cropped, not stretched: the bar's left w columns at their own size.
      graphics.DrawImage(bar.get(), Gdiplus::Rect(kBarX, kBarY, w, ImageHeight(bar)), 0, 0, w, ImageHeight(bar),
                         Gdiplus::UnitPixel);
    }
  }

  Gdiplus::Graphics window(dc);
  window.DrawImage(&frame, 0, 0, width, height);
}

void CSplashWnd::OnLButtonDown(UINT, CPoint) {
  // Pressing anywhere on the picture drags the window.
  SendMessage(WM_LBUTTONUP, 0, 0);
  SendMessage(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

void CSplashWnd::OnClose() {
  if (m_closeAllowed.load()) Default();
}

void CSplashWnd::OnDestroy() {
  m_created.store(nullptr);
  Default();
  // The splash window is its thread's main window: its end ends the thread's loop.
  PostQuitMessage(0);
}

CSplashThread::CSplashThread() { g_liveThreads.fetch_add(1); }

CSplashThread::~CSplashThread() {
  m_splash.DestroyWindow();
  g_liveThreads.fetch_sub(1);
}

BOOL CSplashThread::InitInstance() {
  if (auto hook = g_beforeCreate.load()) hook();
  m_splash.CreateSplash();
  m_pMainWnd = &m_splash;
  return TRUE;
}

int CSplashThread::ExitInstance() {
  m_pMainWnd = nullptr;
  return CWinThread::ExitInstance();
}

void CSplashThread::CloseSplash() {
  // The thread deletes this object as it ends; a copy of its handle outlives it, so the caller can
  // know the thread (and the windows its object destroys) is gone.
  HANDLE ended = plat::DuplicateHandle(m_hThread);
  // Showing its window, the splash thread sends to this thread's windows (their deactivation)
  // and waits for the answer: those calls are run while this thread waits for the window.
  m_splash.SetCreationWaiter(plat::GetCurrentThreadId());
  const bool created = plat::WaitHandlingSentCalls([this] { return m_splash.Created() != nullptr; },
                                                   std::chrono::steady_clock::now() + kCloseWait);
  m_splash.SetCreationWaiter(0);
  const HWND hwnd = m_splash.Created();
  if (!created || hwnd == nullptr) {
    // The thread is stuck before its window; it quits once it reaches its loop.
    PostThreadMessage(WM_QUIT, 0, 0);
    KeepEndingSplashThread(ended);
    return;
  }
  m_splash.AllowClose();
  // Returns once the splash thread has handled it and the window is gone; the thread may have
  // deleted this object by then.
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  KeepEndingSplashThread(ended);
  WaitForSplashThreadsEnded(static_cast<DWORD>(std::chrono::milliseconds(kCloseWait).count()));
}

void StartSplash() {
  if (g_pSplashThread.load()) return;
  auto* thread = AfxBeginThread<CSplashThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  if (!thread) return;
  g_pSplashThread.store(thread);
  for (int index = kSkinSplashSmall; index <= kSkinProgressBar; ++index)
    if (!GetSkinImage(index)) LoadSkinImage(index);
  thread->ResumeThread();
}

bool ShowBigSplash() {
  if (!g_pSplashThread.load()) StartSplash();
  CSplashThread* thread = g_pSplashThread.load();
  return thread && thread->Splash().EnterSlideShow();
}

void EndSplash() {
  if (CSplashThread* thread = g_pSplashThread.exchange(nullptr)) thread->CloseSplash();
}

void SetSplashTrackedRequestId(LONG id) {
  if (CSplashThread* thread = g_pSplashThread.load()) thread->Splash().SetTrackedRequestId(id);
}

int LiveSplashThreads() { return g_liveThreads.load(); }

bool WaitForSplashThreadsEnded(DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::lock_guard lock(g_splashEndingMutex);
  while (!g_splashEndingThreads.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    if (plat::WaitForSingleObject(g_splashEndingThreads.back(), wait) == WAIT_TIMEOUT) return false;
    plat::CloseHandle(g_splashEndingThreads.back());
    g_splashEndingThreads.pop_back();
  }
  return true;
}

void SetSplashBeforeCreateHook(void (*hook)()) { g_beforeCreate.store(hook); }
