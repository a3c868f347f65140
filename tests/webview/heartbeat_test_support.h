// The bridge objects of the heartbeat tests, and a watcher that records what reaches it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "webview/bitmap_source_proxy.h"
#include "webview/heartbeat.h"
#include "webview/thread_context.h"
#include "webview/update_timer.h"

namespace webviewtest {

// Records the calls made on it under one mutex and signals each change, so a test thread can wait
// for work done on other threads. WaitUrls blocks until enough OpenUrl calls have arrived or the
// limit passes, and the getters return copies taken under the lock. The bridge struct below wires
// a proxy, timer and contexts together for one test.
class RecordingWatcher : public ClientWatcherInterface {
public:
  void BringToFront() override {
    std::scoped_lock lock(m_lock);
    ++m_fronts;
    m_changed.notify_all();
  }
  void OpenUrl(const wchar_t* url, int count) override {
    std::scoped_lock lock(m_lock);
    m_urls.emplace_back(url, count);
    m_changed.notify_all();
  }
  bool WaitUrls(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, limit, [&] { return m_urls.size() >= n; });
  }
  std::vector<std::pair<std::wstring, int>> urls() {
    std::scoped_lock lock(m_lock);
    return m_urls;
  }
  int fronts() {
    std::scoped_lock lock(m_lock);
    return m_fronts;
  }

private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::pair<std::wstring, int>> m_urls;
  int m_fronts = 0;
};

struct Bridge {
  Bridge() { folders.suspendAttemptMs = 300; }
  // The body runs before members are destroyed, so quit() is called while the proxy, timer and
  // contexts it was built from still exist.
  ~Bridge() { proxy.quit(); }
  ThreadContext context;
  NetworkLock network;
  Context<ThreadContext> folders;
  UpdateTimer timer{context};
  BitmapSourceProxy proxy{context, timer, network, folders};
  RecordingWatcher watcher;
};

}  // namespace webviewtest
