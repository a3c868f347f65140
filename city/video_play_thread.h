// CVideoPlayThread: opens and stops videos off the user-interface thread. Requests are collapsed:
// the thread is woken through one auto-reset signal and acts on the last request it finds.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/base.h"

class CVideoGraphPlayer;

class CVideoPlayThread {
public:
  // Request states.
  static constexpr int kPlayRequested = 0;
  static constexpr int kOpening = 1;
  static constexpr int kIdle = 2;
  static constexpr int kStopRequested = 3;
  static constexpr int kStopping = 4;
  static constexpr int kQuitRequested = 5;
  static constexpr int kQuitting = 6;

  // The outcome of an opening: the file, whether it opened and its result code.
  using OpenedCallback = std::function<void(const std::wstring& file, bool success, int code)>;
  // The player to drive; null means the world's.
  using PlayerGetter = std::function<CVideoGraphPlayer*()>;

  CVideoPlayThread(PlayerGetter player, OpenedCallback opened);
  // Asks the thread to quit, breaking an opening that waits on the network, and joins it.
  ~CVideoPlayThread();
  CVideoPlayThread(const CVideoPlayThread&) = delete;
  CVideoPlayThread& operator=(const CVideoPlayThread&) = delete;

  // False when the thread could not be started.
  bool Start();

  void RequestPlay(HWND notifyWindow, const std::wstring& file, bool loop);
  void RequestStop();
  void RequestQuit();
  int GetState() const;
  // Waits until the thread is idle with no request pending; false on the limit.
  bool WaitIdle(int milliseconds) const;

  struct Shared;

private:
  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
};
