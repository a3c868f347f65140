/*
 * Admits many readers or one writer by a count and a flag under one mutex. A waiting writer does
 * not bar new readers; it enters once none is left.
 */
#include "webview/thread_context.h"

void NetworkLock::AcquireRead() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_writer; });
  ++m_readers;
}

void NetworkLock::ReleaseRead() {
  std::scoped_lock lock(m_mutex);
  if (m_readers > 0) --m_readers;
  m_changed.notify_all();
}

void NetworkLock::AcquireWrite() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_writer && m_readers == 0; });
  m_writer = true;
}

void NetworkLock::ReleaseWrite() {
  std::scoped_lock lock(m_mutex);
  m_writer = false;
  m_changed.notify_all();
}
