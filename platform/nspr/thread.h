// NSPR threads as objects: a subclass gives RootFunction, Start runs it on a new NSPR user thread.
// Threads end by themselves (their owner clears a running flag and notifies); none is killed.
#pragma once

#include <prthread.h>

#include "platform/nspr/interval.h"

class RCThread {
public:
  enum State { joinable, unjoinable };
  enum Scope { local, global, bound };
  enum Priority { low, normal, high, urgent, first = low, last = urgent };

  // A joinable thread that was started and not joined is joined here. RootFunction must be over
  // by then: a subclass ends and joins its thread in its own destructor.
  virtual ~RCThread();
  RCThread(const RCThread&) = delete;
  RCThread& operator=(const RCThread&) = delete;

  // Once per object; PR_FAILURE when started before or NSPR cannot create the thread.
  PRStatus Start();
  // Waits for the end of a started joinable thread, once; PR_FAILURE otherwise.
  PRStatus Join();

  // Before Start the priority is kept for the new thread.
  void SetPriority(Priority priority);
  Priority GetPriority() const { return m_priority; }
  Scope GetScope() const { return m_scope; }
  State GetState() const { return m_state; }

  // Sleeps the calling thread.
  static PRStatus Sleep(const RCInterval& ticks);

protected:
  // A stack size of 0 takes NSPR's default.
  explicit RCThread(Scope scope = global, State state = joinable, PRUint32 stackSize = 0);
  virtual void RootFunction() = 0;

private:
  static void Root(void* self);

  PRThread* m_thread = nullptr;
  const Scope m_scope;
  const State m_state;
  const PRUint32 m_stackSize;
  Priority m_priority = normal;
  bool m_joined = false;
};

// What the first thread of the process does for NSPR as a whole.
class RCPrimordialThread {
public:
  RCPrimordialThread() = delete;
  // Waits until every other NSPR user thread has ended, then shuts NSPR down. Only the thread
  // that first used NSPR may call it.
  static PRStatus Cleanup();
  // A hint of how many processors to use; PR_FAILURE for a count below 1.
  static PRStatus SetVirtualProcessors(PRIntn count);
};
