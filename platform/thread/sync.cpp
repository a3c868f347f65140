/*
 * Blocking locks on a mutex and condition variable, with a scope holder for them. The critical
 * section guards its owner and depth with a mutex held only for bookkeeping, so a contended wait
 * can time out. The event forwards to an EventObject that it shares with its handle.
 */
#include "platform/thread/sync.h"

#include <chrono>

BOOL CCriticalSection::Lock(DWORD dwTimeout) {
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(m_mutex);
  if (m_depth > 0 && m_owner == me) {
    ++m_depth;
    return TRUE;
  }
  const auto free = [this] { return m_depth == 0; };
  if (dwTimeout == INFINITE) {
    m_released.wait(lock, free);
  } else if (!m_released.wait_for(lock, std::chrono::milliseconds(dwTimeout), free)) {
    return FALSE;
  }
  m_owner = me;
  m_depth = 1;
  return TRUE;
}

BOOL CCriticalSection::Unlock() {
  {
    std::lock_guard lock(m_mutex);
    // m_owner keeps its old value at depth 0, so the depth is tested first. Of two nested locks,
    // the first unlock leaves depth 1 and wakes nobody.
    if (m_depth == 0 || m_owner != std::this_thread::get_id()) return FALSE;
    if (--m_depth > 0) return TRUE;
  }
  m_released.notify_one();
  return TRUE;
}

CEvent::CEvent(BOOL bInitiallyOwn, BOOL bManualReset)
    : m_event(std::make_shared<plat::EventObject>(bManualReset != FALSE, bInitiallyOwn != FALSE)) {
  m_hObject = plat::NewHandle(m_event);
}

CEvent::~CEvent() { plat::CloseHandle(m_hObject); }

BOOL CEvent::SetEvent() {
  m_event->Set();
  return TRUE;
}

BOOL CEvent::ResetEvent() {
  m_event->Reset();
  return TRUE;
}

BOOL CEvent::Lock(DWORD dwTimeout) { return m_event->Wait(dwTimeout) ? TRUE : FALSE; }

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock) : m_pObject(pObject) {
  if (bInitialLock) Lock();
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD dwTimeout) {
  if (!m_bAcquired && m_pObject) m_bAcquired = m_pObject->Lock(dwTimeout);
  return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
  // A failed unlock leaves m_bAcquired set; with nothing held the result is TRUE.
  if (m_bAcquired && m_pObject) m_bAcquired = !m_pObject->Unlock();
  return !m_bAcquired;
}
