/*
 * Runs RCThread through a probe that records, from inside the new thread, which NSPR thread it is
 * and at what priority it runs. The probe's fields have no lock, so a test reads them only after a
 * join or once the `finished` future is ready. Joinable threads are checked through start, join
 * and the refused repeats of both; an unjoinable one has just the future to tell that its work is
 * done.
 */
#include "platform/nspr/thread.h"

#include <gtest/gtest.h>
#include <prerror.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace {

class ProbeThread : public RCThread {
public:
  ProbeThread(Scope scope, State state, PRUint32 stackSize) : RCThread(scope, state, stackSize) {}
  // The join has to happen here, because the probe's own members are destroyed before the base
  // destructor runs and the thread may still be using them. After an earlier join, or without a
  // start, it merely returns PR_FAILURE.
  ~ProbeThread() override {
    if (GetState() == joinable) Join();
  }

  // Evaluated while the probe is constructed, so it holds the creating thread, which `ranOn` must
  // differ from.
  PRThread* starter = PR_GetCurrentThread();
  PRThread* ranOn = nullptr;
  PRThreadPriority priority = PR_PRIORITY_FIRST;
  int work = 0;  // written by the thread, read after Join
  std::promise<void> finished;

protected:
  void RootFunction() override {
    ranOn = PR_GetCurrentThread();
    priority = PR_GetThreadPriority(ranOn);
    RCThread::Sleep(RCInterval::FromMilliseconds(10));
    work = 42;
    // Comes last, so whoever finds the future ready also sees the fields written above, even
    // without a join.
    finished.set_value();
  }
};

}  // namespace

TEST(Thread, StartRunsTheRootFunctionOnANewThreadThatJoinWaitsFor) {
  struct Case {
    RCThread::Scope scope;
    RCThread::Priority priority;
    PRUint32 stackSize;
    PRThreadPriority expected;
  } cases[] = {
      {RCThread::global, RCThread::high, 100'000, PR_PRIORITY_HIGH},
      {RCThread::local, RCThread::low, 0, PR_PRIORITY_LOW},
      {RCThread::bound, RCThread::urgent, 0, PR_PRIORITY_URGENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    ProbeThread thread(c.scope, RCThread::joinable, c.stackSize);
    EXPECT_EQ(thread.Join(), PR_FAILURE);  // not started
    thread.SetPriority(c.priority);
    EXPECT_EQ(thread.GetPriority(), c.priority);
    EXPECT_EQ(thread.GetScope(), c.scope);
    ASSERT_EQ(thread.Start(), PR_SUCCESS);
    EXPECT_EQ(thread.Start(), PR_FAILURE);
    EXPECT_EQ(PR_GetError(), PR_INVALID_STATE_ERROR);
    // Join takes no timeout, so this bounded wait comes first and reports a root function that
    // does not finish.
    ASSERT_EQ(thread.finished.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(thread.Join(), PR_SUCCESS);
    EXPECT_EQ(thread.Join(), PR_FAILURE);  // once only
    EXPECT_EQ(thread.work, 42);
    EXPECT_NE(thread.ranOn, nullptr);
    EXPECT_NE(thread.ranOn, thread.starter);
    EXPECT_EQ(thread.priority, c.expected);
  }
}

TEST(Thread, AnUnjoinableThreadRunsButCannotBeJoined) {
  // Nothing tells when an unjoinable thread has left its object: these are never destroyed.
  static auto* kept = new std::vector<ProbeThread*>;
  // The vector is never freed either, so the probe stays reachable until the process ends and leak
  // checkers do not count it as lost.
  auto* thread = kept->emplace_back(new ProbeThread(RCThread::global, RCThread::unjoinable, 0));
  auto finished = thread->finished.get_future();
  ASSERT_EQ(thread->Start(), PR_SUCCESS);
  EXPECT_EQ(thread->Join(), PR_FAILURE);
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(thread->work, 42);
}

TEST(Thread, VirtualProcessorsNeedAPositiveCount) {
  EXPECT_EQ(RCPrimordialThread::SetVirtualProcessors(0), PR_FAILURE);
  EXPECT_EQ(PR_GetError(), PR_INVALID_ARGUMENT_ERROR);
  EXPECT_EQ(RCPrimordialThread::SetVirtualProcessors(2), PR_SUCCESS);
}
