// Locks and signals of the framework (critical section, event, single lock) and the interlocked
// operations on 32-bit counters.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/base.h"
#include "platform/thread/handle.h"

class CSyncObject {
public:
  virtual ~CSyncObject() = default;
  // TRUE when acquired (a lock taken, a signal received) within the time-out.
  virtual BOOL Lock(DWORD dwTimeout = INFINITE) = 0;
  virtual BOOL Unlock() = 0;
};

// Recursive: the owning thread may lock again, and must unlock as often. Unlock by a thread that
// does not own it fails and changes nothing.
class CCriticalSection : public CSyncObject {
public:
  BOOL Lock(DWORD dwTimeout = INFINITE) override;
  BOOL Unlock() override;

private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  std::thread::id m_owner;
  unsigned m_depth = 0;
};

class CEvent : public CSyncObject {
public:
  explicit CEvent(BOOL bInitiallyOwn = FALSE, BOOL bManualReset = FALSE);
  ~CEvent() override;
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  BOOL SetEvent();
  BOOL ResetEvent();
  // Waits for the signal; an auto-reset event is cleared by the wait that receives it.
  BOOL Lock(DWORD dwTimeout = INFINITE) override;
  BOOL Unlock() override { return TRUE; }
  operator HANDLE() const { return m_hObject; }

  HANDLE m_hObject;

private:
  std::shared_ptr<plat::EventObject> m_event;
};

// Holds one sync object for a scope; released on destruction when still held.
class CSingleLock {
public:
  explicit CSingleLock(CSyncObject* pObject, BOOL bInitialLock = FALSE);
  ~CSingleLock();
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;

  // Locking a lock already held by this object keeps it held once.
  BOOL Lock(DWORD dwTimeout = INFINITE);
  BOOL Unlock();
  BOOL IsLocked() const { return m_bAcquired; }

private:
  CSyncObject* m_pObject;
  BOOL m_bAcquired = FALSE;
};

namespace plat {

// The interlocked operations wrap around at 32 bits as the callers expect, and return the new
// value (Increment, Decrement) or the previous one (Exchange, CompareExchange, ExchangeAdd).
namespace detail {
inline std::atomic_ref<LONG> AtomicLong(volatile LONG* target) { return std::atomic_ref<LONG>(*const_cast<LONG*>(target)); }
inline LONG Wrap(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b)); }
}  // namespace detail

inline LONG InterlockedIncrement(volatile LONG* target) { return detail::Wrap(detail::AtomicLong(target).fetch_add(1), 1); }
inline LONG InterlockedDecrement(volatile LONG* target) { return detail::Wrap(detail::AtomicLong(target).fetch_sub(1), -1); }
inline LONG InterlockedExchange(volatile LONG* target, LONG value) { return detail::AtomicLong(target).exchange(value); }
inline LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) { return detail::AtomicLong(target).fetch_add(value); }
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  detail::AtomicLong(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}

}  // namespace plat
