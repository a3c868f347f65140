/*
 * Creates NSPR's lock and condition variable in constructors and destroys them in destructors.
 * RCEnter keeps only a pointer, so its lock must outlive it.
 */
#include "platform/nspr/lock.h"

#include <new>

RCLock::RCLock() : m_lock(PR_NewLock()) {
  if (!m_lock) throw std::bad_alloc();
}

RCLock::~RCLock() { PR_DestroyLock(m_lock); }

void RCLock::Acquire() { PR_Lock(m_lock); }

void RCLock::Release() { PR_Unlock(m_lock); }

RCEnter::RCEnter(RCLock* lock) : m_lock(lock) { m_lock->Acquire(); }

RCEnter::~RCEnter() { m_lock->Release(); }

RCCondition::RCCondition(RCLock* lock) : m_condition(PR_NewCondVar(lock->m_lock)) {
  if (!m_condition) throw std::bad_alloc();
}

RCCondition::~RCCondition() { PR_DestroyCondVar(m_condition); }

// The time-out is read as the wait starts, so a later SetTimeout does not alter a wait under way.
PRStatus RCCondition::Wait() { return PR_WaitCondVar(m_condition, m_timeout); }

PRStatus RCCondition::Notify() { return PR_NotifyCondVar(m_condition); }

PRStatus RCCondition::NotifyAll() { return PR_NotifyAllCondVar(m_condition); }
