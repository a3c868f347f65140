// The main program's entry into the bridge's multi-process machinery. Built so far: the
// suspension hand-shake with the suspender and timer threads, the single instance and its
// heartbeat, the registry of the bridge's joinable threads, and the quit that ends them.
//
// Not built yet: init (component registration, renderer processes and their images), the 2D web
// view and the proxy settings; StartSuspender and StartHeartbeatThread stand for init's steps.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>

#include "core/singleton.h"
#include "platform/nspr/lock.h"
#include "webview/thread_context.h"

class ClientWatcherInterface;
class HeartBeatThrobber;
class SuspenderThread;
class UpdateTimer;

class BitmapSourceProxy : public LumoSingleton<BitmapSourceProxy> {
public:
  // The program's context, timer and network lock.
  BitmapSourceProxy();
  BitmapSourceProxy(ThreadContext& context, UpdateTimer& timer, NetworkLock& network,
                    Context<ThreadContext>& folders);
  ~BitmapSourceProxy() override;
  BitmapSourceProxy(const BitmapSourceProxy&) = delete;
  BitmapSourceProxy& operator=(const BitmapSourceProxy&) = delete;

  // Starts the suspender (once).
  void StartSuspender();

  // On the user-interface thread when the system asks to suspend: true when the network is held.
  // Answers within the attempt's bound (19000 ms unless the context says otherwise); false at once
  // while the suspender is still blocked in an earlier attempt.
  bool preSuspend(int reason);
  // The system resumed.
  void EndSuspend();
  void fireSuspendTimeoutReached(int attempt);
  void doPreSuspend();
  void suspendAttemptDone(int attempt);

  // False at once after init; otherwise true when this process owns the single-instance segment.
  bool StartHeartBeat(ClientWatcherInterface* watcher, const std::wstring& commandLineUrl);
  // Starts the heartbeat thread when this process owns the segment.
  void StartHeartbeatThread();

  // Once per process: clears appRunning, marks the heartbeat owner as quitting and waits for the joinable threads (at most 20 s).
  void quit();

  void addJoinableThread(const void* thread, const std::string& name);
  void removeJoinableThread(const void* thread);
  std::size_t joinableThreadCount();
  void waitForAllJoinableThreads();

  NetworkLock& network() { return m_network; }
  ThreadContext& context() { return m_context; }

private:
  ThreadContext& m_context;
  UpdateTimer& m_timer;
  NetworkLock& m_network;
  Context<ThreadContext>& m_folders;

  std::mutex m_threadsLock;
  std::map<const void*, std::string> m_joinableThreads;
  std::once_flag m_quitOnce;

  RCLock m_suspendLock;
  std::atomic<int> m_attempt{0};
  bool mTimeOutOnSuspend = false;       // under the suspend lock
  bool mSucceededInSuspending = false;  // under the suspend lock
  std::counting_semaphore<> m_suspendSemaphore{0};
  std::unique_ptr<SuspenderThread> m_suspender;
  bool m_suspenderStarted = false;

  bool m_initialised = false;
  bool m_heartbeatOwner = false;
  ClientWatcherInterface* m_watcher = nullptr;
  std::unique_ptr<HeartBeatThrobber> m_heartbeat;
  bool m_heartbeatStarted = false;
};
