/*
 * Wraps one NSPR thread in an object: Start creates the thread, which enters through the static
 * Root and calls the subclass's RootFunction. m_thread and m_joined record how far the object has
 * come, and Join, SetPriority and the destructor consult them before they touch the NSPR thread.
 */
#include "platform/nspr/thread.h"

#include <prerror.h>
#include <prinit.h>

namespace {

PRThreadPriority ToNspr(RCThread::Priority priority) {
  switch (priority) {
    case RCThread::low: return PR_PRIORITY_LOW;
    case RCThread::normal: return PR_PRIORITY_NORMAL;
    case RCThread::high: return PR_PRIORITY_HIGH;
    case RCThread::urgent: return PR_PRIORITY_URGENT;
  }
  return PR_PRIORITY_NORMAL;
}

PRThreadScope ToNspr(RCThread::Scope scope) {
  switch (scope) {
    case RCThread::local: return PR_LOCAL_THREAD;
    case RCThread::global: return PR_GLOBAL_THREAD;
    case RCThread::bound: return PR_GLOBAL_BOUND_THREAD;
  }
  return PR_GLOBAL_THREAD;
}

}  // namespace

RCThread::RCThread(Scope scope, State state, PRUint32 stackSize)
    : m_scope(scope), m_state(state), m_stackSize(stackSize) {}

RCThread::~RCThread() {
  if (m_thread && m_state == joinable && !m_joined) Join();
}

void RCThread::Root(void* self) { static_cast<RCThread*>(self)->RootFunction(); }

PRStatus RCThread::Start() {
  if (m_thread) {
    PR_SetError(PR_INVALID_STATE_ERROR, 0);
    return PR_FAILURE;
  }
  // The new thread may enter RootFunction before m_thread is assigned here, so the subclass must
  // be fully constructed before Start is called.
  m_thread = PR_CreateThread(PR_USER_THREAD, &RCThread::Root, this, ToNspr(m_priority), ToNspr(m_scope),
                             m_state == joinable ? PR_JOINABLE_THREAD : PR_UNJOINABLE_THREAD, m_stackSize);
  return m_thread ? PR_SUCCESS : PR_FAILURE;
}

PRStatus RCThread::Join() {
  if (!m_thread || m_state != joinable || m_joined) {
    PR_SetError(PR_INVALID_STATE_ERROR, 0);
    return PR_FAILURE;
  }
  // Set before the wait, so a later Join is refused and SetPriority leaves the handle alone: a
  // joined thread's handle is no longer valid.
  m_joined = true;
  return PR_JoinThread(m_thread);
}

void RCThread::SetPriority(Priority priority) {
  m_priority = priority;
  // An unjoinable thread may be gone already, taking its NSPR record with it.
  if (m_thread && m_state == joinable && !m_joined) PR_SetThreadPriority(m_thread, ToNspr(priority));
}

PRStatus RCThread::Sleep(const RCInterval& ticks) { return PR_Sleep(ticks); }

PRStatus RCPrimordialThread::Cleanup() { return PR_Cleanup(); }

PRStatus RCPrimordialThread::SetVirtualProcessors(PRIntn count) {
  // Checked before the cast, since -1 would become a huge unsigned count.
  if (count < 1) {
    PR_SetError(PR_INVALID_ARGUMENT_ERROR, 0);
    return PR_FAILURE;
  }
  PR_SetConcurrency(static_cast<PRUintn>(count));
  return PR_SUCCESS;
}
