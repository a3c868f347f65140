/*
 * Starts a detached pthread for a thread object and carries it through to its exit code.
 * CreateThread passes a StartRecord to ThreadMain, which takes on the id, priority and message
 * loop, waits at the gate in ThreadState, then runs the worker function or InitInstance and Run.
 * ThreadState is shared by the object, its handle and the running thread, so the end can still be
 * reported after the object has deleted itself.
 */
#include "platform/thread/win_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace plat::detail {

// What outlives the thread object: the end signal and exit code behind m_hThread, and what the
// starting thread and the new one share before it runs.
struct ThreadState : EventObject {
  // Manual reset keeps the end signal set, so a wait begun after the thread ended still succeeds.
  ThreadState() : EventObject(/*manualReset=*/true, /*initiallySet=*/false) {}

  std::atomic<DWORD> exitCode{STILL_ACTIVE};
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  std::atomic<pid_t> osThread{0};

  std::mutex gateMutex;
  std::condition_variable gateOpened;
  bool suspended = false;
  bool abandoned = false;  // the object went away before its thread ran

  // True when the thread may run its work; false when its object was deleted while suspended.
  bool AwaitResume() {
    std::unique_lock lock(gateMutex);
    gateOpened.wait(lock, [this] { return !suspended; });
    return !abandoned;
  }
  DWORD Resume() {
    std::lock_guard lock(gateMutex);
    // Suspension is a flag, not a count: the first resume of a held thread returns 1, a second
    // returns 0.
    const DWORD previous = suspended ? 1 : 0;
    suspended = false;
    gateOpened.notify_all();
    return previous;
  }
  void Abandon() {
    std::lock_guard lock(gateMutex);
    // Once the gate is open the thread may already be using its object, so it can no longer be
    // called off.
    if (!suspended) return;
    abandoned = true;
    suspended = false;
    gateOpened.notify_all();
  }
};

}  // namespace plat::detail

namespace {

using plat::detail::ThreadState;

// Owned by the creating thread until pthread_create succeeds, then by ThreadMain.
struct StartRecord {
  CWinThread* thread;
  std::shared_ptr<ThreadState> state;
  DWORD threadId;
  std::unique_ptr<plat::MessageLoop> loop;  // null for a worker
};

// Nice offsets from the process's own nice value. Raising needs a privilege the process may lack;
// the request then changes nothing.
std::optional<int> NiceOffset(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_NORMAL: return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    default: return std::nullopt;
  }
}

void ApplyPriority(pid_t osThread, int priority) {
  // Read once, before the first change made here, so later changes to the main thread's nice value
  // do not shift the base.
  static const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  // With a process nice value of 5, IDLE gives 24, clamped to 19, and TIME_CRITICAL gives -15.
  const int nice = std::clamp(processNice + NiceOffset(priority).value_or(0), -20, 19);
  setpriority(PRIO_PROCESS, static_cast<id_t>(osThread), nice);
}

}  // namespace

CWinThread::CWinThread() : m_state(std::make_shared<ThreadState>()) {}

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam), m_state(std::make_shared<ThreadState>()) {}

CWinThread::~CWinThread() {
  // A thread still held at the gate is released as abandoned and ends with code 0 without touching
  // this object.
  m_state->Abandon();
  if (m_hThread) plat::CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize) {
  // The handle stays set after the thread ends, so an object runs at most one thread; a failed
  // start clears it and may be retried.
  if (m_hThread) return FALSE;
  const DWORD id = plat::detail::NewThreadId();
  auto start = std::make_unique<StartRecord>(StartRecord{this, m_state, id, nullptr});
  // The queue is created under the new id before the thread exists, so posting need not wait for
  // the thread to get going.
  if (!m_pfnThreadProc) start->loop.reset(new plat::MessageLoop(id));
  m_state->suspended = (dwCreateFlags & CREATE_SUSPENDED) != 0;
  m_nThreadID = id;
  m_hThread = plat::NewHandle(m_state);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins the thread; its end is seen through m_hThread.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Zero keeps the system's default size; pthreads refuses sizes below its minimum, so smaller
  // requests are raised to it.
  if (nStackSize != 0) pthread_attr_setstacksize(&attr, std::max<std::size_t>(nStackSize, PTHREAD_STACK_MIN));
  pthread_t thread;
  const int error = pthread_create(&thread, &attr, &CWinThread::ThreadMain, start.get());
  pthread_attr_destroy(&attr);
  if (error != 0) {
    plat::CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_nThreadID = 0;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // After a successful create only locals may be used here: an unsuspended thread may already have
  // finished and deleted this object.
  start.release();  // the thread owns it now
  return TRUE;
}

void* CWinThread::ThreadMain(void* startRecord) {
  std::unique_ptr<StartRecord> start(static_cast<StartRecord*>(startRecord));
  const std::shared_ptr<ThreadState> state = start->state;
  plat::detail::AdoptThreadId(start->threadId);
  // Published before the priority is read. In the reverse order, a SetThreadPriority call falling
  // between the two would find no thread to apply its value to, and the thread would use the old
  // one.
  state->osThread = gettid();
  ApplyPriority(gettid(), state->priority);
  if (start->loop) start->loop->MakeCurrent();

  DWORD exitCode = 0;
  if (state->AwaitResume()) {
    CWinThread* self = start->thread;
    if (self->m_pfnThreadProc) {
      exitCode = self->m_pfnThreadProc(self->m_pThreadParams);
    } else if (!self->InitInstance()) {
      // Run is skipped, and the default ExitInstance then returns the wParam of m_msgCur, 0 unless
      // something has set it.
      exitCode = static_cast<DWORD>(self->ExitInstance());
    } else {
      exitCode = static_cast<DWORD>(self->Run());
    }
    start->loop.reset();  // nothing reaches the queue of an ended thread
    self->Delete();
  }
  // Still set here only when the thread was abandoned at the gate.
  start->loop.reset();
  // Stored before the signal, so a waiter released by Set reads the final code and not
  // STILL_ACTIVE.
  state->exitCode = exitCode;
  state->Set();
  return nullptr;
}

DWORD CWinThread::ResumeThread() { return m_hThread ? m_state->Resume() : 0xFFFFFFFFu; }

int CWinThread::GetThreadPriority() const { return m_state->priority; }

BOOL CWinThread::SetThreadPriority(int nPriority) {
  if (!NiceOffset(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  m_state->priority = nPriority;
  // A thread not running yet applies it itself when it starts.
  if (const pid_t osThread = m_state->osThread) ApplyPriority(osThread, nPriority);
  return TRUE;
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return plat::PostThreadMessage(m_nThreadID, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::Run() {
  plat::MessageLoop* loop = plat::MessageLoop::Current();
  std::optional<plat::MessageLoop> own;  // a thread that did not come with a queue, such as main
  // Lives until Run returns, so ExitInstance still has a queue to work with.
  if (!loop) loop = &own.emplace();
  const int code = loop->Run([this](LONG count) { return OnIdle(count) != FALSE; },
                             [this](MSG& msg) {
                               // The handler gets the copy in m_msgCur; changes it makes there do
                               // not go back into the loop's own MSG.
                               m_msgCur = msg;
                               return PreTranslateMessage(&m_msgCur) != FALSE;
                             });
  // Carries the quit code to the default ExitInstance: a quit with 3 puts 3 in wParam, which
  // becomes the result.
  m_msgCur = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0, 0, POINT{}};
  return ExitInstance();
}

BOOL CWinThread::OnIdle(LONG) { return FALSE; }

BOOL CWinThread::PreTranslateMessage(MSG*) { return FALSE; }

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

void CWinThread::Delete() {
  // The object may be gone after this call, so ThreadMain goes on with only its locals.
  if (m_bAutoDelete) delete this;
}

CWinThread* plat::detail::BeginThread(CWinThread* thread, int nPriority, UINT nStackSize, DWORD dwCreateFlags) {
  if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize)) {
    delete thread;
    return nullptr;
  }
  thread->SetThreadPriority(nPriority);
  // From here an auto-deleting thread may end and free the object at any moment. A caller that
  // needs the object later creates it suspended and clears m_bAutoDelete before resuming.
  if (!(dwCreateFlags & CREATE_SUSPENDED)) thread->ResumeThread();
  return thread;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags) {
  return plat::detail::BeginThread(new CWinThread(pfnThreadProc, pParam), nPriority, nStackSize, dwCreateFlags);
}

bool plat::SetCurrentThreadPriority(int nPriority) {
  if (!NiceOffset(nPriority)) return false;
  ApplyPriority(gettid(), nPriority);
  return true;
}

bool plat::GetExitCodeThread(HANDLE hThread, DWORD* exitCode) {
  // The cast yields null for a handle to another kind of object, such as a plain event.
  const auto state = std::dynamic_pointer_cast<ThreadState>(ObjectOf(hThread));
  if (!state || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  *exitCode = state->exitCode;
  return true;
}
