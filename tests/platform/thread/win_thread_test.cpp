#include "platform/thread/win_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kThreadPatienceMs = 10'000;
constexpr UINT WM_TEST_END = WM_USER + 1;

// Ends its thread when told to, with the code it is told.
class EndOnRequestThread : public CWinThread {
public:
  static inline std::atomic<int> s_destroyed{0};
  ~EndOnRequestThread() override { ++s_destroyed; }
  BOOL InitInstance() override { return TRUE; }
  BOOL PreTranslateMessage(MSG* pMsg) override {
    if (pMsg->message != WM_TEST_END) return FALSE;
    plat::PostQuitMessage(static_cast<int>(pMsg->wParam));
    return TRUE;
  }
};

// Works in its idle passes, as the downloader threads do, and ends itself.
class IdleWorker : public CWinThread {
public:
  IdleWorker() { m_bAutoDelete = FALSE; }
  BOOL InitInstance() override { return TRUE; }
  BOOL OnIdle(LONG lCount) override {
    counts.push_back(lCount);
    if (lCount < 3) return TRUE;
    plat::PostQuitMessage(9);
    return FALSE;
  }
  int ExitInstance() override { return CWinThread::ExitInstance() + 100; }
  std::vector<LONG> counts;
};

class FailingInit : public CWinThread {
public:
  FailingInit() { m_bAutoDelete = FALSE; }
  BOOL InitInstance() override { return FALSE; }
  int Run() override {
    ran = true;
    return 1;
  }
  int ExitInstance() override { return 33; }
  std::atomic<bool> ran{false};
};

struct WorkerArgs {
  std::atomic<int> nice{-100};
  std::atomic<DWORD> threadId{0};
};

UINT NoteAndReturn(LPVOID param) {
  auto* args = static_cast<WorkerArgs*>(param);
  args->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  args->threadId = plat::GetCurrentThreadId();
  return 21;
}

// Waits for the end of the thread behind `handle` and returns its exit code.
DWORD AwaitEnd(HANDLE handle) {
  EXPECT_EQ(plat::WaitForSingleObject(handle, kThreadPatienceMs), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(plat::GetExitCodeThread(handle, &code));
  return code;
}

}  // namespace

TEST(WinThread, PostQuitMessageEndsTheThreadAndItsOwnerSeesIt) {
  EndOnRequestThread::s_destroyed = 0;
  auto* thread = AfxBeginThread<EndOnRequestThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  // The thread deletes itself when it ends: keep a handle of our own.
  const HANDLE ended = plat::DuplicateHandle(thread->m_hThread);
  ASSERT_NE(ended, nullptr);
  // The queue exists before the thread runs.
  ASSERT_TRUE(thread->PostThreadMessage(WM_USER + 7, 0, 0));
  EXPECT_EQ(plat::WaitForSingleObject(ended, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(plat::GetExitCodeThread(ended, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  EXPECT_EQ(thread->ResumeThread(), 1u);
  const DWORD threadId = thread->m_nThreadID;
  ASSERT_TRUE(plat::PostThreadMessage(threadId, WM_TEST_END, 42, 0));
  EXPECT_EQ(AwaitEnd(ended), 42u);
  EXPECT_EQ(EndOnRequestThread::s_destroyed, 1);
  EXPECT_FALSE(plat::PostThreadMessage(threadId, WM_USER, 0, 0));
  EXPECT_TRUE(plat::CloseHandle(ended));
}

TEST(WinThread, IdlePassesDriveAThreadUntilItQuits) {
  IdleWorker worker;
  ASSERT_TRUE(worker.CreateThread());
  EXPECT_EQ(AwaitEnd(worker.m_hThread), 109u);  // ExitInstance saw the code of the quit
  EXPECT_EQ(worker.counts, (std::vector<LONG>{0, 1, 2, 3}));
  EXPECT_FALSE(worker.CreateThread());  // one thread per object
}

TEST(WinThread, FailedInitInstanceEndsWithExitInstanceWithoutRunning) {
  FailingInit thread;
  ASSERT_TRUE(thread.CreateThread());
  EXPECT_EQ(AwaitEnd(thread.m_hThread), 33u);
  EXPECT_FALSE(thread.ran);
}

TEST(WinThread, WorkerRunsItsFunctionAtTheAskedPriority) {
  errno = 0;
  const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  struct Case {
    int priority;
    int lowestNice;  // the nice value the worker may end up with
    int highestNice;
  } cases[] = {
      // Lowering is always allowed.
      {THREAD_PRIORITY_LOWEST, std::min(processNice + 10, 19), std::min(processNice + 10, 19)},
      {THREAD_PRIORITY_NORMAL, processNice, processNice},
      // Raising needs a privilege: with it the worker is raised, without it runs as before.
      {THREAD_PRIORITY_HIGHEST, std::max(processNice - 10, -20), processNice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    WorkerArgs args;
    CWinThread* thread = AfxBeginThread(&NoteAndReturn, &args, c.priority, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetThreadPriority(), c.priority);
    EXPECT_FALSE(thread->PostThreadMessage(WM_USER, 0, 0));  // a worker has no queue
    const HANDLE ended = plat::DuplicateHandle(thread->m_hThread);
    const DWORD threadId = thread->m_nThreadID;
    thread->ResumeThread();
    EXPECT_EQ(AwaitEnd(ended), 21u);
    EXPECT_EQ(args.threadId, threadId);
    EXPECT_GE(args.nice, c.lowestNice);
    EXPECT_LE(args.nice, c.highestNice);
    plat::CloseHandle(ended);
  }
}

TEST(WinThread, PriorityOutsideTheKnownLevelsIsRefused) {
  WorkerArgs args;
  CWinThread thread(&NoteAndReturn, &args);
  thread.m_bAutoDelete = FALSE;
  SetLastError(0);
  EXPECT_FALSE(thread.SetThreadPriority(3));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(thread.GetThreadPriority(), THREAD_PRIORITY_NORMAL);
  ASSERT_TRUE(thread.CreateThread());
  EXPECT_EQ(AwaitEnd(thread.m_hThread), 21u);
}

TEST(WinThread, DeletingASuspendedThreadEndsItWithoutRunningIt) {
  auto* thread = new FailingInit;
  ASSERT_TRUE(thread->CreateThread(CREATE_SUSPENDED));
  const HANDLE ended = plat::DuplicateHandle(thread->m_hThread);
  delete thread;
  EXPECT_EQ(AwaitEnd(ended), 0u);  // had it run, its ExitInstance would have given 33
  plat::CloseHandle(ended);
}

TEST(WinThread, ExitCodeOfAHandleThatIsNoThread) {
  DWORD code = 0;
  EXPECT_FALSE(plat::GetExitCodeThread(nullptr, &code));
  const HANDLE event = plat::NewHandle(std::make_shared<plat::EventObject>(true, true));
  EXPECT_FALSE(plat::GetExitCodeThread(event, &code));
  plat::CloseHandle(event);
}

TEST(WinThread, SendsReachTheThreadFromItsStartUntilItEnds) {
  auto* thread = AfxBeginThread<EndOnRequestThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  const DWORD threadId = thread->m_nThreadID;
  HANDLE handle = plat::DuplicateHandle(thread->m_hThread);
  // Queued while the thread is held, handled once its loop runs.
  std::optional<LRESULT> result;
  std::thread sender([&] {
    result = plat::SendToThread(threadId, [] { return std::optional<LRESULT>(plat::GetCurrentThreadId()); });
  });
  thread->ResumeThread();
  sender.join();
  EXPECT_EQ(result, static_cast<LRESULT>(threadId));
  ASSERT_TRUE(plat::PostThreadMessage(threadId, WM_TEST_END, 4, 0));
  EXPECT_EQ(AwaitEnd(handle), 4u);
  plat::CloseHandle(handle);
  EXPECT_EQ(plat::SendToThread(threadId, [] { return std::optional<LRESULT>(1); }), std::nullopt);
}
