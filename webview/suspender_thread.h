// The thread that takes the network lock for writing when the system asks to suspend, so that no
// network user runs while the machine sleeps.
#pragma once

#include "platform/nspr/lock.h"
#include "platform/nspr/thread.h"

class BitmapSourceProxy;
class ThreadContext;

class SuspenderThread : public RCThread {
public:
  SuspenderThread(BitmapSourceProxy& proxy, ThreadContext& context);
  // Ends and joins the thread, letting a suspender still waiting for the network lock through.
  ~SuspenderThread() override;

  // Never waits: false, with nothing queued, while an earlier attempt still runs (its suspender
  // may be blocked on the network lock without end).
  bool RequestSuspend(int attempt);
  // No attempt runs: the next request is taken.
  bool Idle();

protected:
  void RootFunction() override;

private:
  bool Running() const;

  BitmapSourceProxy& m_proxy;
  ThreadContext& m_context;
  RCLock m_requestLock;
  RCLock m_workLock;
  RCCondition m_condition{&m_requestLock};
  bool m_work = false;
  int m_attempt = 0;
  bool m_stop = false;  // under the request lock
  bool m_inWork = false;
};
