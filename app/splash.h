// The splash screen: a borderless picture window on a user-interface thread of its own, so that
// it stays painted while the main thread starts up. Small mode shows one picture; big mode a
// slide show with the status and progress of one tracked server request.
#pragma once

#include <atomic>

#include "platform/ui/afxwin.h"

class CSplashWnd : public CWnd {
public:
  static constexpr int kSlideCount = 5;
  static constexpr LONGLONG kSlideMs = 15000;

  CSplashWnd();
  ~CSplashWnd() override;

  // Makes the owner window and the splash window on the calling thread. FALSE when the splash
  // window could not be made.
  BOOL CreateSplash();
  // Switches to the slide show (one way). False while the picture of the first slide is missing or
  // the window does not exist yet (it then takes the slide size when it is made or first painted).
  bool EnterSlideShow();
  // Moves the window to the new size around its current centre; false for a size below 1.
  bool ResizeAroundCentre(int width, int height);
  // Status index and progress from the tracked request's state.
  void UpdateRequestStatus();
  // Advances the slide when the current one has been shown more than 15 s at `nowMs`.
  void StepSlide(LONGLONG nowMs);

  // The window once CreateSplash has made it, null before and after; readable from any thread.
  HWND Created() const { return m_created.load(); }
  bool IsBigMode() const { return m_bigMode.load(); }
  int SlideIndex() const { return m_slideIndex; }
  int StatusIndex() const { return m_statusIndex.load(); }
  float Progress() const { return m_progress; }
  int Width() const { return m_width.load(); }
  int Height() const { return m_height.load(); }
  void SetTrackedRequestId(LONG id) { m_trackedRequestId.store(id); }
  void AllowClose() { m_closeAllowed.store(1); }
  // The thread waiting for the window (0: none), woken once it is made.
  void SetCreationWaiter(DWORD threadId) { m_creationWaiter.store(threadId); }

protected:
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnClose();
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

private:
  void PaintSlides(HDC dc);

  // Shared with the main thread, which switches the mode, writes the tracked id and closes.
  std::atomic<bool> m_bigMode{false};
  std::atomic<bool> m_resizePending{false};
  std::atomic<LONG> m_trackedRequestId{-1};
  float m_progress = 0.0f;
  std::atomic<int> m_statusIndex{0};
  LONGLONG m_slideTimestamp = 0;
  int m_slideIndex = 0;
  std::atomic<int> m_height{256};
  std::atomic<int> m_width{256};
  std::atomic<int> m_closeAllowed{0};
  CWnd m_owner;
  std::atomic<HWND> m_created{nullptr};
  std::atomic<DWORD> m_creationWaiter{0};
};

class CSplashThread : public CWinThread {
public:
  CSplashThread();
  ~CSplashThread() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  // Waits at most 5 s for the splash window, then closes it (returning once it is gone); without
  // a window by then, asks the thread to quit and returns. Do not touch the object afterwards:
  // the thread deletes it when it ends.
  void CloseSplash();

  CSplashWnd& Splash() { return m_splash; }

private:
  CSplashWnd m_splash;
};

// The running splash thread; null when no splash runs.
extern std::atomic<CSplashThread*> g_pSplashThread;

// Starts the splash unless one runs, with its pictures loaded before its thread goes.
void StartSplash();
// Starts the splash when needed and switches it to the slide show; the result of EnterSlideShow.
bool ShowBigSplash();
// Closes the running splash, if any.
void EndSplash();
// The tracked request of the running splash (-1 for none); nothing when no splash runs.
void SetSplashTrackedRequestId(LONG id);

// Splash threads whose objects still exist (for shut-down and tests).
int LiveSplashThreads();
// Waits at most `timeoutMs` for every splash thread asked to end to have ended, its object and
// windows gone; true when none is left. The application object must outlive them.
bool WaitForSplashThreadsEnded(DWORD timeoutMs);
// Test hook run on the splash thread before it makes its window.
void SetSplashBeforeCreateHook(void (*hook)());
