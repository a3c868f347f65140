#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/sanitizers.h"
#include "platform/nspr/thread.h"
#include "tests/platform/nspr/child_process.h"

#if defined(VEK_THREAD_SANITIZER)
// NSPR sends its deferred notifies after it unlocks, so at shutdown it destroys a condition that
// an ending thread may still be notifying: a race inside NSPR, not in what is tested here.
extern "C" const char* __tsan_default_suppressions() { return "race:PR_DestroyCondVar\n"; }
#endif

namespace {

std::atomic<bool> g_finished{false};

class LateThread : public RCThread {
public:
  LateThread() : RCThread(global, unjoinable) {}

protected:
  void RootFunction() override {
    RCThread::Sleep(RCInterval::FromMilliseconds(50));
    g_finished = true;
  }
};

}  // namespace

// Run in a child of its own: the cleanup ends NSPR for the whole process.
TEST(PrimordialThread, CleanupWaitsForTheOtherThreadsToEnd) {
  const int status = vektest::RunChild([] {
    static LateThread thread;  // outlives the cleanup
    if (thread.Start() != PR_SUCCESS) return 2;
    if (RCPrimordialThread::Cleanup() != PR_SUCCESS) return 3;
    return g_finished ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
}
