/*
 * Checks that named semaphores carry posts between processes and that a wait in a second process
 * can time out. The parent creates the semaphores, then a forked child opens them by name and
 * reports through its exit status: 0 is success, and each other number it returns marks the step
 * that failed.
 */
#include <gtest/gtest.h>
#include <prerror.h>
#include <pripcsem.h>

#include "platform/nspr/named_semaphore.h"
#include "tests/platform/nspr/child_process.h"

namespace {

using plat::NamedSemaphore;
using vektest::RunChild;

}  // namespace

TEST(NamedSemaphoreAcrossProcesses, APostInOneProcessReleasesAWaitInAnother) {
  // Fresh semaphores, whatever an earlier run in this process left.
  NamedSemaphore::Delete("semServerMemoryWritten0");
  NamedSemaphore::Delete("semServerMemoryRead0");
  auto written = NamedSemaphore::Open("semServerMemoryWritten0", PR_SEM_CREATE, 0);
  auto read = NamedSemaphore::Open("semServerMemoryRead0", PR_SEM_CREATE, 0);
  ASSERT_NE(written, nullptr);
  ASSERT_NE(read, nullptr);
  // This post has to come before RunChild, which blocks until the child has ended; the child would
  // otherwise wait its ten seconds for nothing.
  ASSERT_EQ(read->Post(), PR_SUCCESS);

  // The peer waits for the go, then posts: each side waits on the other's post.
  const int status = RunChild([] {
    // Flags of 0 open without creating, so a name that does not exist gives null here and exit
    // status 2.
    auto peerRead = NamedSemaphore::Open("semServerMemoryRead0", 0, 0);
    auto peerWritten = NamedSemaphore::Open("semServerMemoryWritten0", 0, 0);
    if (!peerRead || !peerWritten) return 2;
    if (peerRead->TimedWait(PR_SecondsToInterval(10)) != PR_SUCCESS) return 3;
    return peerWritten->Post() == PR_SUCCESS ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(written->TimedWait(PR_SecondsToInterval(10)), PR_SUCCESS);
  EXPECT_EQ(read->TimedWait(PR_INTERVAL_NO_WAIT), PR_FAILURE) << "the peer took the post";
}

TEST(NamedSemaphoreAcrossProcesses, AWaitInAnotherProcessTimesOut) {
  NamedSemaphore::Delete("semClientCheckInfo");
  auto sem = NamedSemaphore::Open("semClientCheckInfo", PR_SEM_CREATE, 0);
  ASSERT_NE(sem, nullptr);
  const int status = RunChild([] {
    auto peer = NamedSemaphore::Open("semClientCheckInfo", 0, 0);
    if (!peer) return 2;
    if (peer->TimedWait(PR_MillisecondsToInterval(30)) != PR_FAILURE) return 3;
    // NSPR keeps its error code per thread, so it is read in the child, right after the failed
    // wait.
    return PR_GetError() == PR_IO_TIMEOUT_ERROR ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
}
