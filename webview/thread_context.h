// What the bridge's worker threads share: whether the application still runs and whether a
// system suspension holds the network; the folders the bridge works in; and the network lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/singleton.h"

class ThreadContext : public LumoSingleton<ThreadContext> {
public:
  ThreadContext() = default;
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  bool ShouldQuit() const { return !appRunning; }

  // Every worker loop of the bridge runs only while it is set; cleared once, at the bridge's quit.
  std::atomic<bool> appRunning{true};
  // Set just before the suspender takes the network lock for writing, cleared when the
  // suspension ends.
  std::atomic<bool> networkWriteLocked{false};
};

// The folders of the bridge, set from the settings by the interface communication layer: the
// cache folder and the web-view folder (empty until then). The suspend attempt's bound is kept
// here too, so that it can be shortened.
template <class T>
class Context : public LumoSingleton<Context<T>> {
public:
  Context() = default;
  std::wstring rootPath;
  std::wstring webviewPath;
  std::atomic<unsigned> suspendAttemptMs{19000};
};

class QuitListener {
public:
  virtual ~QuitListener() = default;
  virtual void quit() {}
};

// A read-write lock named "networklock": network users read, a suspension writes. Unlike a mutex,
// the write hold may be released by another thread than the one that took it (a suspension is
// ended by whoever sees the system resume).
class NetworkLock : public QuitListener, public LumoSingleton<NetworkLock> {
public:
  NetworkLock() = default;
  NetworkLock(const NetworkLock&) = delete;
  NetworkLock& operator=(const NetworkLock&) = delete;

  void AcquireRead();
  void ReleaseRead();
  void AcquireWrite();
  void ReleaseWrite();

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_readers = 0;
  bool m_writer = false;
};
