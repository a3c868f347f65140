// NSPR's lock and condition variable as objects. The lock is not recursive: a thread that holds it
// must not acquire it again.
#pragma once

#include <prcvar.h>
#include <prlock.h>

#include "platform/nspr/interval.h"

class RCLock {
public:
  RCLock();  // std::bad_alloc when NSPR has no lock to give
  ~RCLock();
  RCLock(const RCLock&) = delete;
  RCLock& operator=(const RCLock&) = delete;

  void Acquire();
  void Release();

private:
  friend class RCCondition;
  PRLock* m_lock;
};

// Holds a lock for a scope; released however the scope is left, by an exception too.
class RCEnter {
public:
  explicit RCEnter(RCLock* lock);
  ~RCEnter();
  RCEnter(const RCEnter&) = delete;
  RCEnter& operator=(const RCEnter&) = delete;

private:
  RCLock* m_lock;
};

// A condition bound to a lock, waited on with the lock held. Each wait lasts at most the
// condition's time-out (no time-out at first) and may also end early: callers check what they
// wait for in a loop.
class RCCondition {
public:
  explicit RCCondition(RCLock* lock);
  ~RCCondition();
  RCCondition(const RCCondition&) = delete;
  RCCondition& operator=(const RCCondition&) = delete;

  void SetTimeout(const RCInterval& timeout) { m_timeout = timeout; }
  RCInterval GetTimeout() const { return m_timeout; }

  // PR_FAILURE when the caller does not hold the lock or the thread was interrupted.
  PRStatus Wait();
  PRStatus Notify();
  PRStatus NotifyAll();

private:
  PRCondVar* m_condition;
  RCInterval m_timeout = RCInterval::NoTimeout;
};
