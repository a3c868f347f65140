/*
 * Runs suspension attempts one at a time on its own thread. RequestSuspend leaves an attempt
 * number under the request lock; the loop takes it, drops that lock, runs the proxy's pre-suspend
 * step and reports the number back. Only after that report is the next request taken, and the
 * proxy must outlive the thread, which calls it to the end.
 */
#include "webview/suspender_thread.h"

#include "webview/bitmap_source_proxy.h"
#include "webview/thread_context.h"

SuspenderThread::SuspenderThread(BitmapSourceProxy& proxy, ThreadContext& context)
    : RCThread(global, joinable, 0), m_proxy(proxy), m_context(context) {
  // Clearing appRunning notifies nobody here, so the timed wait is what lets the loop see it.
  m_condition.SetTimeout(RCInterval::FromSeconds(2));
}

SuspenderThread::~SuspenderThread() {
  bool blocked = false;
  {
    RCEnter enter(&m_requestLock);
    m_stop = true;
    blocked = m_inWork;
    m_condition.NotifyAll();
  }
  // A suspender waiting for the lock its own earlier attempt holds would never end otherwise.
  if (blocked) m_proxy.network().ReleaseWrite();
  Join();
}

bool SuspenderThread::Running() const { return m_context.appRunning && !m_stop; }

bool SuspenderThread::RequestSuspend(int attempt) {
  RCEnter enter(&m_requestLock);
  if (m_work || !Running()) return false;
  m_attempt = attempt;
  m_work = true;
  m_condition.Notify();
  return true;
}

bool SuspenderThread::Idle() {
  RCEnter enter(&m_requestLock);
  return !m_work;
}

void SuspenderThread::RootFunction() {
  for (;;) {
    int attempt = 0;
    {
      RCEnter enter(&m_requestLock);
      while (!m_work && Running()) m_condition.Wait();
      if (!Running()) break;
      attempt = m_attempt;
      m_inWork = true;
    }
    {
      RCEnter work(&m_workLock);
      m_proxy.doPreSuspend();
    }
    m_proxy.suspendAttemptDone(attempt);
    RCEnter enter(&m_requestLock);
    m_work = false;
    m_inWork = false;
  }
  m_proxy.removeJoinableThread(this);
}
