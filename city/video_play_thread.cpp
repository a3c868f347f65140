/*
 * Runs a worker thread that opens and stops videos, so that callers only post a request and
 * return. A request overwrites one shared state under a lock and signals; the worker turns it into
 * its in-progress state, calls the player with the lock released, and looks again if the state
 * changed meanwhile. An opening reaches the callback only if no newer request replaced it. A quit
 * is final: later plays and stops are ignored.
 */
#include "city/video_play_thread.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "city/media_players.h"
#include "city/world.h"

struct CVideoPlayThread::Shared {
  PlayerGetter player;
  OpenedCallback opened;
  mutable std::mutex lock;
  mutable std::condition_variable changed;
  bool signalled = false;
  int state = kIdle;
  std::wstring file;
  bool loop = false;
  HWND notify = nullptr;
  // Set with a quit: breaks an opening that waits on the network.
  std::atomic<bool> quitting{false};

  // Looked up for each step instead of being kept. On null an opening fails with
  // kVideoResultNotOpened and a stop does nothing.
  CVideoGraphPlayer* Player() const {
    if (player) return player();
    return C3DWorld::HasInstance() ? &C3DWorld::GetInstance()->GetVideoPlayer() : nullptr;
  }

  // The caller holds the lock. The worker and WaitIdle share one condition, so all waiters are
  // woken.
  void Signal() {
    signalled = true;
    changed.notify_all();
  }

  void Loop() {
    for (;;) {
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return signalled; });
        // Cleared before the state is read, so a request made from here on is either seen below or
        // wakes another pass.
        signalled = false;
      }
      for (;;) {
        int step;
        std::wstring openFile;
        bool openLoop = false;
        HWND window = nullptr;
        {
          std::scoped_lock guard(lock);
          if (state == kPlayRequested) {
            state = kOpening;
            openFile = file;
            openLoop = loop;
            window = notify;
          } else if (state == kStopRequested) {
            state = kStopping;
          } else if (state == kQuitRequested) {
            state = kQuitting;
          }
          step = state;
        }
        int code = kVideoResultNotOpened;
        bool success = false;
        if (step == kOpening) {
          if (CVideoGraphPlayer* p = Player()) success = p->Open(window, openFile, openLoop, &code, &quitting);
        } else if (step == kStopping) {
          if (CVideoGraphPlayer* p = Player()) (void)p->Stop();
        } else if (step == kQuitting) {
          return;
        }
        bool again = false;
        bool report = false;
        {
          std::scoped_lock guard(lock);
          if (state == kOpening) {
            report = true;
            state = kIdle;
          } else if (state == kStopping) {
            state = kIdle;
          } else if (state != kIdle) {
            again = true;  // a new request arrived meanwhile
          }
          // Also reached when the pass found nothing to do, so WaitIdle sees the signal cleared.
          changed.notify_all();
        }
        // Reported outside the lock: the receiver takes its own.
        if (report && opened) opened(openFile, success, code);
        if (!again) break;
      }
    }
  }
};

CVideoPlayThread::CVideoPlayThread(PlayerGetter player, OpenedCallback opened) : m_shared(std::make_shared<Shared>()) {
  m_shared->player = std::move(player);
  m_shared->opened = std::move(opened);
}

CVideoPlayThread::~CVideoPlayThread() {
  RequestQuit();
  // Joined, never left behind: the thread drives a player that may not outlive its owner.
  if (m_thread.joinable()) m_thread.join();
}

bool CVideoPlayThread::Start() {
  if (m_thread.joinable()) return true;
  try {
    std::shared_ptr<Shared> shared = m_shared;
    m_thread = std::thread([shared] { shared->Loop(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CVideoPlayThread::RequestPlay(HWND notifyWindow, const std::wstring& file, bool loop) {
  std::scoped_lock guard(m_shared->lock);
  if (m_shared->state == kQuitRequested || m_shared->state == kQuitting) return;
  m_shared->notify = notifyWindow;
  m_shared->file = file;
  m_shared->loop = loop;
  m_shared->state = kPlayRequested;
  m_shared->Signal();
}

void CVideoPlayThread::RequestStop() {
  std::scoped_lock guard(m_shared->lock);
  if (m_shared->state == kQuitRequested || m_shared->state == kQuitting) return;
  // A play not yet taken up is dropped; an opening already running finishes first.
  m_shared->state = kStopRequested;
  m_shared->Signal();
}

void CVideoPlayThread::RequestQuit() {
  m_shared->quitting = true;
  std::scoped_lock guard(m_shared->lock);
  if (m_shared->state == kQuitting) return;
  m_shared->state = kQuitRequested;
  m_shared->Signal();
}

int CVideoPlayThread::GetState() const {
  std::scoped_lock guard(m_shared->lock);
  return m_shared->state;
}

bool CVideoPlayThread::WaitIdle(int milliseconds) const {
  std::unique_lock guard(m_shared->lock);
  // A raised signal means a pass is still due, even if the state reads idle. After a quit the
  // state stays kQuitting, so this runs to its limit and returns false.
  return m_shared->changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                    [&] { return m_shared->state == kIdle && !m_shared->signalled; });
}
